#pragma once
// The analysis engine: runs one analysis command at a time on a thread of
// its own, walking the command's inputs with the file scanner into its
// size report, and answers for the run through KVP_ProcManager.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/scan/KVX_FileScanner.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchRuleList;

// Performance modes of a command.
constexpr uint32_t KVX_PERF_FULL = 0;
constexpr uint32_t KVX_PERF_MEDIUM = 1;
constexpr uint32_t KVX_PERF_LOW = 2;

class KVX_SizeManager : public KVP_ProcManager, public KVX_ThreadObj {
 public:
  KVX_SizeManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Stops a running or paused analysis and joins every thread.
  ~KVX_SizeManager() override;

  // Takes a copy of command and readies the report's header. 0 while an
  // analysis runs, for a command without inputs, or when an exclusion
  // pattern or the command's rules are invalid (reported). The rules'
  // pattern files are read as the run starts, on its own thread: one that
  // cannot be read ends the run as failed.
  int Init(KVX_SizeCommand* command);
  // For the runs Init readies from now on: the command's rules read only
  // what any local user may read (KVX_SearchRule::SetReadsAsOthers). The
  // server sets it for a command set below its administrator.
  void SetRulesReadAsOthers(int flag) { m_rulesReadAsOthers = flag ? 1 : 0; }
  // Each rule the administrator did not set reads as others (KVX_SearchRule::SetReadsPerSetter).
  void SetRulesReadPerSetter(int flag) { m_rulesReadPerSetter = flag ? 1 : 0; }
  // Below each folder the administrator did not set every rule reads as
  // others (KVX_SizeCommand::InputReadsAsOthers).
  void SetRulesReadPerFolder(int flag) { m_rulesReadPerFolder = flag ? 1 : 0; }

  int StartProcess() override;
  // 12 until Continue; the workers hold between two steps, so the counters hold.
  int Pause() override;
  int Continue() override;
  // Ends the run where it is (status 17) and waits for it; the tree holds
  // what was read. Nothing to do once the run has ended.
  int StopProcess(int stopped) override;
  // Asks the run to end where it is and returns at once: the walk's threads
  // leave at their next step (a rule between two patterns). The final
  // status shows once every thread has ended (HasEnded).
  int RequestStop(int stopped);
  // 1 once the engine's thread has returned (or never ran).
  int HasEnded() { return Wait(0) == KVX_WAIT_OK ? 1 : 0; }
  // Where the threads of a run that has not ended are: the engine's own and
  // each walking thread still running.
  std::string DescribeWaits();
  int IsProgressReported() override { return 0; }
  uint32_t GetProgress() override { return 0; }
  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  const char* GetStatusString() override { return m_statusString; }
  // "Total: %s, Files: %ld".
  int UpdateStatusString() override;
  // The report's process log: errors travel with the report.
  KVX_ProcessLog* GetProcessLog() override { return m_report.GetProcessLog(); }
  KVP_Command* GetCommand() override { return m_command.get(); }
  // "Command Name" ... "Status", filled when the run ends.
  KVX_ConfigObj* GetResults() override { return m_report.GetResults(); }
  uint32_t GetTotalFiles() override { return m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 0x327C7F; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  const char* GetStatusName(uint32_t id) override;
  const char* GetStatusIcon(uint32_t id) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;
  void Destroy() override { delete this; }

  void ThreadFunc() override;

  // Performance mode (0 full, 1 medium, 2 low): the threads at work and the
  // delays; takes effect at once on a running analysis.
  void SetPerfMode(uint32_t mode);
  uint32_t GetPerfMode() const { return m_perfMode.load(); }
  // Threads the command asks for: its scanner count (0: one per processor),
  // at most KVP_GetMaxProcThreads.
  uint32_t GetScanThreads() const;
  // Fields that help to follow a run ("Threads", "ActiveThreads", ...).
  int GetDebugStatus(KVX_ConfigObj* object);
  // Called from the walking threads for every file kept (see KVX_FileScanner).
  void SetFileCallback(KVX_ScanFileCallback callback, void* context);
  // Called once from the engine's thread right after a run has ended and its
  // final status is set, so an owner need not poll for the end. Set it
  // before StartProcess.
  using DoneCallback = void (*)(void* context);
  void SetDoneCallback(DoneCallback callback, void* context) {
    m_doneCallback = callback;
    m_doneContext = context;
  }

  KVX_FileScanner* GetFileScanner() { return &m_scanner; }
  KVX_SizeCommand* GetSizeCommand() { return m_command.get(); }
  KVX_SizeReport* GetSizeReport() { return &m_report; }
  KVX_SizeTree* GetSizeTree() { return m_report.GetSizeTree(); }
  // The directory being read (a copy; workers change it).
  void GetCurrentDir(char* buffer, size_t size) { m_scanner.CopyCurrentDir(buffer, size); }
  void SetStatusString(const char* text);
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }

  uint32_t GetTotalDirs() const { return m_totalDirs.load(); }
  void SetTotalDirs(uint32_t n) { m_totalDirs.store(n); }
  void SetTotalFiles(uint32_t n) { m_totalFiles.store(n); }
  void SetTotalSpace(uint64_t n) { m_totalSpace.store(n); }
  uint32_t GetProcessedDirs() const { return m_processedDirs.load(); }
  void SetProcessedDirs(uint32_t n) { m_processedDirs.store(n); }
  uint32_t GetProcessedFiles() const { return m_processedFiles.load(); }
  void SetProcessedFiles(uint32_t n) { m_processedFiles.store(n); }
  uint64_t GetProcessedSpace() const { return m_processedSpace.load(); }
  void SetProcessedSpace(uint64_t n) { m_processedSpace.store(n); }
  uint32_t GetExcludedDirs() const { return m_excludedDirs.load(); }
  void SetExcludedDirs(uint32_t n) { m_excludedDirs.store(n); }
  uint32_t GetExcludedFiles() const { return m_excludedFiles.load(); }
  void SetExcludedFiles(uint32_t n) { m_excludedFiles.store(n); }
  uint64_t GetExcludedSpace() const { return m_excludedSpace.load(); }
  void SetExcludedSpace(uint64_t n) { m_excludedSpace.store(n); }
  // Absolute times (100 ns since 1601).
  uint64_t GetStartTime() const { return m_startTime.load(); }
  void SetStartTime(uint64_t t) { m_startTime.store(t); }
  uint64_t GetStopTime() const { return m_stopTime.load(); }
  void SetStopTime(uint64_t t) { m_stopTime.store(t); }
  // Milliseconds of work, pauses left out.
  uint64_t GetProcessTime() const { return m_processTime.load(); }
  void SetProcessTime(uint64_t ms) { m_processTime.store(ms); }
  double GetFilesPerSec() const { return m_filesPerSec.load(); }
  void SetFilesPerSec(double rate) { m_filesPerSec.store(rate); }
  int GetFileLimitHit() const { return m_fileLimitHit.load(); }
  void SetFileLimitHit(int flag) { m_fileLimitHit.store(flag); }
  int GetSpaceLimitHit() const { return m_spaceLimitHit.load(); }
  void SetSpaceLimitHit(int flag) { m_spaceLimitHit.store(flag); }
  uint32_t GetSkippedFiles() const { return m_skippedFiles.load(); }
  void SetSkippedFiles(uint32_t n) { m_skippedFiles.store(n); }
  int GetCanceled() const { return m_canceled.load(); }
  void SetCanceled(int flag) { m_canceled.store(flag); }

 private:
  void ApplyPerfMode();
  // The wall clock's now, never before the run's start.
  uint64_t StopTimeNow() const;
  void TakeCounters(int final);
  uint64_t ElapsedMs();
  void FillResults(uint32_t status);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  std::unique_ptr<KVX_SizeCommand> m_command;
  std::unique_ptr<KVX_SearchRuleList> m_rules;
  KVX_SizeReport m_report;
  KVX_FileScanner m_scanner;
  KVX_ScanFileCallback m_fileCallback = nullptr;
  void* m_fileContext = nullptr;
  DoneCallback m_doneCallback = nullptr;
  void* m_doneContext = nullptr;

  std::atomic<uint32_t> m_processStatus{10};
  // What the engine's own thread does (a text that lives as long as the
  // program), and its id.
  std::atomic<const char*> m_doing{nullptr};
  std::atomic<int> m_threadId{0};
  std::atomic<uint32_t> m_perfMode{KVX_PERF_FULL};
  int m_rulesReadAsOthers = 0;
  int m_rulesReadPerSetter = 0;
  int m_rulesReadPerFolder = 0;
  // The rules over the folders that read as others, when not all do.
  std::unique_ptr<KVX_SearchRuleList> m_rulesAsOthers;
  std::set<std::string> m_asOthersInputs;
  std::atomic<int> m_stopRequested{0};
  char m_statusString[KVX_NAME_SIZE] = {};
  std::mutex m_timeLock;  // pause bookkeeping
  std::mutex m_counterLock;
  uint64_t m_startedAt = 0;
  uint64_t m_pausedAt = 0;
  uint64_t m_pausedMs = 0;

  std::atomic<uint32_t> m_totalDirs{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_processedDirs{0};
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<uint64_t> m_processedSpace{0};
  std::atomic<uint32_t> m_excludedDirs{0};
  std::atomic<uint32_t> m_excludedFiles{0};
  std::atomic<uint64_t> m_excludedSpace{0};
  std::atomic<uint64_t> m_startTime{0};
  std::atomic<uint64_t> m_stopTime{0};
  std::atomic<uint64_t> m_processTime{0};
  std::atomic<double> m_filesPerSec{0};
  std::atomic<int> m_fileLimitHit{0};
  std::atomic<int> m_spaceLimitHit{0};
  std::atomic<uint32_t> m_skippedFiles{0};
  std::atomic<int> m_canceled{0};
};
