#pragma once
// What a compression preview found: totals, and the files that would save
// the most, largest saving first.
#include <cstdint>
#include <string>

#include "libtrestle/fileops/KVX_RunCoverage.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_UserList.h"

constexpr uint32_t KVX_REPORT_TYPE_PZIP = 209;

// One file of the report.
struct tagKVX_PZIP_FILE {
  std::string path;
  uint64_t size = 0;        // bytes read
  uint64_t compressed = 0;  // raw deflate size at the command's level
  // size - compressed, 0 when deflating does not make it smaller.
  uint64_t GetSaved() const { return size > compressed ? size - compressed : 0; }
};

class KVX_PZipReport : public KVX_Object {
 public:
  KVX_PZipReport();
  ~KVX_PZipReport() override;
  KVX_PZipReport(const KVX_PZipReport& other) = delete;
  KVX_PZipReport& operator=(const KVX_PZipReport& other) = delete;

  uint32_t GetType() const { return KVX_REPORT_TYPE_PZIP; }
  // Empties the report for a new run.
  void ClearAll();

  const char* GetDate() const { return m_date.c_str(); }
  void SetDate(const char* text) { m_date = text != nullptr ? text : ""; }
  const char* GetTime() const { return m_time.c_str(); }
  void SetTime(const char* text) { m_time = text != nullptr ? text : ""; }
  const char* GetVersion() const { return m_version.c_str(); }
  void SetVersion(const char* text) { m_version = text != nullptr ? text : ""; }
  const char* GetHostName() const { return m_hostName.c_str(); }
  void SetHostName(const char* text) { m_hostName = text != nullptr ? text : ""; }
  const char* GetUserNameA() const { return m_userName.c_str(); }
  void SetUserName(const char* text) { m_userName = text != nullptr ? text : ""; }
  const char* GetReportTitle() const { return m_reportTitle.c_str(); }
  void SetReportTitle(const char* text) { m_reportTitle = text != nullptr ? text : ""; }
  const char* GetCommandName() const { return m_commandName.c_str(); }
  void SetCommandName(const char* text) { m_commandName = text != nullptr ? text : ""; }
  const char* GetLabel() const { return m_label.c_str(); }
  void SetLabel(const char* text) { m_label = text != nullptr ? text : ""; }
  const char* GetComment() const { return m_comment.c_str(); }
  void SetComment(const char* text) { m_comment = text != nullptr ? text : ""; }
  const char* GetInputSignature() const { return m_inputSignature.c_str(); }
  void SetInputSignature(const char* text) { m_inputSignature = text != nullptr ? text : ""; }
  const char* GetInputDescription() const { return m_inputDescription.c_str(); }
  void SetInputDescription(const char* text) { m_inputDescription = text != nullptr ? text : ""; }

  uint32_t GetTotalDirs() const { return m_totalDirs; }
  void AddTotalDirs() { ++m_totalDirs; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void AddTotalFiles() { ++m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void AddTotalSpace(uint64_t bytes) { m_totalSpace += bytes; }
  uint32_t GetCompressedFiles() const { return m_compressedFiles; }
  void AddCompressedFiles() { ++m_compressedFiles; }
  uint64_t GetCompressedSpace() const { return m_compressedSpace; }
  void AddCompressedSpace(uint64_t bytes) { m_compressedSpace += bytes; }
  // Stored when the run ends: total minus compressed space, or 0.
  uint64_t GetSavedDiskSpace() const { return m_savedDiskSpace; }
  void SetSavedDiskSpace(uint64_t bytes) { m_savedDiskSpace = bytes; }
  uint64_t GetProcessTime() const { return m_processTime; }
  void SetProcessTime(uint64_t ms) { m_processTime = ms; }
  double GetMBPerSec() const { return m_mbPerSec; }
  void SetMBPerSec(double rate) { m_mbPerSec = rate; }
  // Whether the run was stopped, and its whole selection.
  const KVX_RunCoverage& GetCoverage() const { return m_coverage; }
  void SetCoverage(const KVX_RunCoverage& coverage) { m_coverage = coverage; }

  KVX_List<uint32_t>* GetInputs() { return &m_inputs; }
  KVX_ConfigObj* GetResults() { return &m_results; }
  // The kept files, largest saving first; the report owns them.
  KVX_List<tagKVX_PZIP_FILE*>* GetFiles() { return &m_files; }
  uint32_t GetFileCount() const { return m_files.Count(); }
  KVX_UserList* GetUserList() { return &m_users; }

  // Keeps file among the max largest savings (ties: the earlier stays);
  // takes ownership. 0 when it was not kept (and freed).
  int AddFile(tagKVX_PZIP_FILE* file, uint32_t max);

 private:
  void FreeFiles();

  std::string m_date, m_time, m_version, m_hostName, m_userName, m_reportTitle, m_commandName, m_label, m_comment,
      m_inputSignature, m_inputDescription;
  uint32_t m_totalDirs = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_compressedFiles = 0;
  uint64_t m_compressedSpace = 0;
  uint64_t m_savedDiskSpace = 0;
  uint64_t m_processTime = 0;
  double m_mbPerSec = 0;
  KVX_RunCoverage m_coverage;
  KVX_List<uint32_t> m_inputs;
  KVX_ConfigObj m_results;
  KVX_List<tagKVX_PZIP_FILE*> m_files;
  KVX_UserList m_users;
};
