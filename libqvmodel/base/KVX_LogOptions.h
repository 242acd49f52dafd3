#pragma once
// Options of one log (errors, tasks, messages): how it is kept, its file
// format and how many files are kept.
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVX_ConfigObj;

class KVX_LogOptions : public KVX_Object {
 public:
  KVX_LogOptions();
  ~KVX_LogOptions() override;

  int IsValid() const { return m_valid; }
  uint32_t GetMode() const { return m_mode; }
  void SetMode(uint32_t mode) { m_mode = mode; }
  uint32_t GetFormat() const { return m_format; }
  void SetFormat(uint32_t format) { m_format = format; }
  uint32_t GetHistory() const { return m_history; }
  void SetHistory(uint32_t history) { m_history = history; }

  // "html", "csv", "xml", "pdf" by format; "txt" for any other.
  const char* GetFileExtension() const;

  void SetDefaults();
  // Fields into object; reading sets the defaults first.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 0;
  uint32_t m_mode = 0;
  uint32_t m_format = 1;
  uint32_t m_history = 30;
};
