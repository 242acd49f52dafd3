#pragma once
// State kept for writing a crash record: an event that marks a record in
// progress and the record's text.
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_CrashLog : public KVX_Object {
 public:
  KVX_CrashLog();
  ~KVX_CrashLog() override;
  KVX_CrashLog(const KVX_CrashLog&) = delete;
  KVX_CrashLog& operator=(const KVX_CrashLog&) = delete;

  int IsValid() const { return m_valid; }

 private:
  int m_valid = 0;
  KVX_Event m_event;
  char m_text[KVX_PATH_SIZE] = {};
};
