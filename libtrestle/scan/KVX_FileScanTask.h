#pragma once
// One input of a scan: the location asked for, where it is read from (a
// mounted share's mount point), and how its scan went.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_FileScanTask : public KVX_Object {
 public:
  KVX_FileScanTask(const char* location, uint32_t inputType);
  ~KVX_FileScanTask() override;
  KVX_FileScanTask(const KVX_FileScanTask&) = default;
  KVX_FileScanTask& operator=(const KVX_FileScanTask&) = default;

  // The name the report shows: the normalised absolute input.
  const char* GetLocation() const { return m_location.c_str(); }
  void SetLocation(const char* location) { m_location = location != nullptr ? location : ""; }
  // Where it is opened: the location itself, or a share's mount point.
  const char* GetSourcePath() const { return m_source.c_str(); }
  void SetSourcePath(const char* path) { m_source = path != nullptr ? path : ""; }
  // 0 directory (or disk), 1 file: the input kind the command gave.
  uint32_t GetInputType() const { return m_inputType; }
  // 10 waiting, 11 being scanned, 1 read, 0 could not be read.
  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  uint32_t GetErrorCode() const { return m_errorCode; }
  void SetErrorCode(uint32_t code) { m_errorCode = code; }
  // Whether the rules read what lies below it as any local user may
  // (KVX_FileScanner::SetRulesAsOthers).
  int GetReadsAsOthers() const { return m_readsAsOthers; }
  void SetReadsAsOthers(int flag) { m_readsAsOthers = flag ? 1 : 0; }

 private:
  std::string m_location;
  std::string m_source;
  uint32_t m_inputType;
  uint32_t m_status = 10;
  uint32_t m_errorCode = 0;
  int m_readsAsOthers = 0;
};
