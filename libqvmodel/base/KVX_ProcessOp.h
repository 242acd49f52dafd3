#pragma once
// One entry of an error log: when, what (a file or an operation) and why;
// or an entry of something the run passed over on purpose.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ProcessOp : public KVX_Object {
 public:
  KVX_ProcessOp() = default;
  ~KVX_ProcessOp() override;
  KVX_ProcessOp(const KVX_ProcessOp&) = delete;
  KVX_ProcessOp& operator=(const KVX_ProcessOp&) = delete;

  int IsValid() const { return m_valid; }
  const char* GetDate() const { return m_date; }
  void SetDate(const char* date);
  const char* GetTime() const { return m_time; }
  void SetTime(const char* time);
  // "" when none is set.
  const char* GetName() const { return m_name != nullptr ? m_name : ""; }
  const char* GetDescription() const { return m_description != nullptr ? m_description : ""; }
  // A null or empty name leaves none. With mask nonzero every ASCII letter is
  // stored as "X" (names of files the reader may not see).
  void SetName(const char* name, int mask);
  void SetDescription(const char* text);
  // 1 for something passed over on purpose: listed, not counted as an error.
  int IsSkipped() const { return m_skipped; }
  void SetSkipped(int flag) { m_skipped = flag != 0 ? 1 : 0; }

 private:
  static char* Copy(const char* text, int mask);

  int m_valid = 1;
  char m_date[12] = {};
  char m_time[12] = {};
  char* m_name = nullptr;
  char* m_description = nullptr;
  int m_skipped = 0;
};
