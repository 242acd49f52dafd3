#pragma once
// Classification of the files under a command's inputs by a plug-in module.
// The frame's scanner walks the inputs (task mode, the command's rules
// applied); every regular file is matched against the module's classes in
// module order and goes to the first class it passes. Each class's files
// are kept in the report (names in its memory pool, directories in its
// path dictionary) and counted up through every group that lists the class.
// Limits: a file beyond the command's file limit or one that would carry
// the total space beyond the space limit is not classified and counted as
// a limit hit. Modules: the built-in plug-in, or a module read from
// plugins/<name>.qvx under the data root.
#include <atomic>
#include <cstdint>
#include <string>

#include "libqvmodel/classes/KVX_ClsModule.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"

class KVX_ClsManager : public KVX_FileOpEngine {
 public:
  KVX_ClsManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_ClsManager() override;

  // Takes a copy of the command and readies its module (see above). 0, with
  // a level 5 line, when the module cannot be read or there is no input.
  int Init(KVX_ClsCommand* command);
  // Where plugins/<name>.qvx is looked for; empty: the product
  // configuration's folder.
  void SetDataRoot(const char* path) { m_dataRoot = path != nullptr ? path : ""; }
  // Classifications stop at these (0: no limit).
  void SetFileLimit(uint32_t files) { m_fileLimit = files; }
  void SetSpaceLimit(uint64_t bytes) { m_spaceLimit = bytes; }

  int IsProgressReported() override { return 0; }
  uint32_t GetProgress() override { return 0; }
  // "Total Files %ld, Total Space %s".
  int UpdateStatusString() override;
  KVP_Command* GetCommand() override { return &m_command; }
  KVX_ConfigObj* GetResults() override { return m_report.GetResults(); }
  uint32_t GetTotalFiles() override { return m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 0x327C7F; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;

  KVX_ClsReport* GetClsReport() { return &m_report; }
  KVX_ClsModule* GetModule() { return &m_module; }
  KVX_ClsCommand* GetClsCommand() { return &m_command; }
  int GetDebugLevel() const { return m_debugLevel; }
  void SetDebugLevel(int level) { m_debugLevel = level; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int flag) { m_showUsers = flag; }
  int GetCanceled() const { return IsCanceled(); }
  uint32_t GetSkippedFiles() const { return m_skippedFiles.load(); }
  int32_t GetFileLimitHit() const { return static_cast<int32_t>(m_fileLimitHit.load()); }
  int32_t GetSpaceLimitHit() const { return static_cast<int32_t>(m_spaceLimitHit.load()); }
  uint32_t GetDoneFiles() const { return m_doneFiles.load(); }
  uint64_t GetDoneSpace() const { return m_doneSpace.load(); }
  uint32_t GetProcessedDirs() const { return m_processedDirs.load(); }
  uint32_t GetProcessedFiles() const { return m_processedFiles.load(); }
  uint64_t GetProcessedSpace() const { return m_processedSpace.load(); }
  uint32_t GetExcludedDirs() const { return m_excludedDirs.load(); }
  uint32_t GetExcludedFiles() const { return m_excludedFiles.load(); }
  uint64_t GetExcludedSpace() const { return m_excludedSpace.load(); }
  uint32_t GetAbortStatusCode() const { return m_abortStatusCode; }

  // Plain writes of the figures above (no lock); the Add members marked
  // locked take the counter lock.
  void SetSkippedFiles(uint32_t n) { m_skippedFiles = n; }
  void AddSkippedFile() { m_skippedFiles.fetch_add(1); }
  void SetFileLimitHit(int32_t n) { m_fileLimitHit = static_cast<uint32_t>(n); }
  void SetSpaceLimitHit(int32_t n) { m_spaceLimitHit = static_cast<uint32_t>(n); }
  void SetDoneFiles(uint32_t n) { m_doneFiles = n; }
  void AddDoneFiles() { LockedAdd(&m_doneFiles, 1); }  // locked
  void SetDoneSpace(uint64_t bytes) { m_doneSpace = bytes; }
  void AddDoneSpace(uint64_t bytes) { LockedAdd(&m_doneSpace, bytes); }  // locked
  void SetTotalFiles(uint32_t n) { m_totalFiles = n; }
  void SetTotalSpace(uint64_t bytes) { m_totalSpace = bytes; }
  void SetProcessedDirs(uint32_t n) { m_processedDirs = n; }
  void SetProcessedFiles(uint32_t n) { m_processedFiles = n; }
  void SetProcessedSpace(uint64_t bytes) { m_processedSpace = bytes; }
  void SetExcludedDirs(uint32_t n) { m_excludedDirs = n; }
  void SetExcludedFiles(uint32_t n) { m_excludedFiles = n; }
  void SetExcludedSpace(uint64_t bytes) { m_excludedSpace = bytes; }
  void SetAbortStatusCode(uint32_t code) { m_abortStatusCode = code; }

 protected:
  int Run() override;
  void ResetCounters() override;
  KVX_FileOpCommand* GetOpCommand() override;
  uint64_t GetRateBytes() override { return m_totalSpace.load(); }
  uint32_t GetRateFiles() override { return m_totalFiles.load(); }

 private:
  template <typename T, typename V>
  void LockedAdd(std::atomic<T>* counter, V value) {
    m_counterLock.Wait(KVX_INFINITE);
    counter->fetch_add(static_cast<T>(value));
    m_counterLock.Release();
  }
  struct ScanCommand;
  int LoadModule(const char* name);
  int BuildResults();
  // The class index of a file, or UINT32_MAX when no class takes it.
  uint32_t MatchFile(const char* dir, const char* name, const struct statx* st, KVX_FileTask* task);
  int AddFile(uint32_t classIndex, const std::string& path, uint64_t size);

  KVX_ClsCommand m_command;
  ScanCommand* m_scan = nullptr;
  KVX_ClsModule m_module;
  KVX_ClsReport m_report;
  std::string m_dataRoot;
  uint32_t m_fileLimit = 0;
  uint64_t m_spaceLimit = 0;
  int m_debugLevel = 0;
  int m_showUsers = 0;
  uint32_t m_abortStatusCode = 0;
  struct ClassSlot;
  ClassSlot* m_slots = nullptr;
  uint32_t m_slotCount = 0;

  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_skippedFiles{0};
  std::atomic<uint32_t> m_fileLimitHit{0};
  std::atomic<uint32_t> m_spaceLimitHit{0};
  std::atomic<uint32_t> m_doneFiles{0};
  std::atomic<uint64_t> m_doneSpace{0};
  std::atomic<uint32_t> m_processedDirs{0};
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<uint64_t> m_processedSpace{0};
  std::atomic<uint32_t> m_excludedDirs{0};
  std::atomic<uint32_t> m_excludedFiles{0};
  std::atomic<uint64_t> m_excludedSpace{0};
};
