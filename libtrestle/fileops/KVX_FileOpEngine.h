#pragma once
// The frame every file-operation engine (delete, zip, compression preview,
// signatures) runs on. It owns the run's life: status 10 until a start, 11
// while it runs (12 paused), then 1 (done), 22 (done with errors), 17
// (stopped) or 0 (failed); pause and continue on a condition variable; a
// stop flag that StopProcess sets before it joins; the process time in ms;
// counters the readers take without a lock; the status text under a small
// mutex. Engines that walk trees take their files from the frame's scanner
// (task mode) through NextFile, which applies the command's rules, never
// follows a symbolic link and skips devices, sockets and FIFOs with a log
// entry. The results object names each input the run processed wholly
// (field = input path, value "1").
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_FileOpCommand.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libtrestle/fileops/KVX_DirScout.h"
#include "libtrestle/fileops/KVX_RunCoverage.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/scan/KVX_FileScanner.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SearchRuleList;

class KVX_FileOpEngine : public KVP_ProcManager, public KVX_ThreadObj {
 public:
  // One regular file handed out by NextFile: reached through the walk from
  // its input down, compared with the listing, and held. Engines read it
  // through fd and act on it through dirFd and name, never by its path
  // (the path is for the log and the report).
  struct FileItem {
    std::string path;
    uint64_t size = 0;
    uint32_t input = 0;  // index of the input it belongs to
    int fd = -1;         // the file itself, opened for reading (when asked)
    int dirFd = -1;      // the folder holding it (O_PATH)
    std::string name;    // its name in that folder
    struct stat st = {};  // the status of what was compared and opened
    FileItem() = default;
    FileItem(const FileItem&) = delete;
    FileItem& operator=(const FileItem&) = delete;
    ~FileItem() { Release(); }
    void Release();
  };

  KVX_FileOpEngine(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Stops a running engine and joins its threads.
  ~KVX_FileOpEngine() override;
  KVX_FileOpEngine(const KVX_FileOpEngine&) = delete;
  KVX_FileOpEngine& operator=(const KVX_FileOpEngine&) = delete;

  // 0 before Init succeeded or while a run is going on.
  int StartProcess() override;
  int Pause() override;
  int Continue() override;
  // Sets the stop flag and joins the run; stopped 1 ends it with 17.
  int StopProcess(int stopped) override;
  // Sets the stop flag, ends the walk of the scanner and returns at once;
  // the run ends (WaitForEnd, GetProcessStatus) as soon as its threads have
  // left their current file. For windows: the caller never waits.
  int RequestStop(int stopped) override;
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  // The text as last written; readers on another thread than the one that
  // calls UpdateStatusString use CopyStatusString.
  const char* GetStatusString() override { return m_statusString; }
  KVX_ProcessLog* GetProcessLog() override { return &m_log; }
  KVX_ConfigObj* GetResults() override { return &m_results; }
  const char* GetStatusName(uint32_t id) override;
  const char* GetStatusIcon(uint32_t id) override;
  void Destroy() override { delete this; }
  void ThreadFunc() override;

  // Copies the status text under its lock (cut at a UTF-8 boundary).
  void CopyStatusString(char* buffer, uint32_t length);
  // Waits until the run has ended (status 1, 22, 17 or 0): 1, or 0 after ms
  // (KVX_INFINITE waits for good). 1 at once when nothing runs.
  int WaitForEnd(uint32_t ms);
  int IsRunning() const;

  uint32_t GetTotalDirs() const { return m_totalDirs.load(); }
  void SetTotalDirs(uint32_t n) { m_totalDirs.store(n); }
  uint64_t GetProcessTime() const { return m_processTime.load(); }
  double GetMBPerSec() const { return m_mbPerSec.load(); }
  double GetFilesPerSec() const { return m_filesPerSec.load(); }
  uint32_t GetErrorFiles() const { return m_errorFiles.load(); }
  void SetProgress(uint32_t progress) { m_progress.store(progress); }
  int IsCanceled() const { return m_canceled.load(); }
  void SetCanceled(int flag) { m_canceled.store(flag); }
  KVX_FileScanner* GetFileScanner() { return &m_scanner; }
  // File tasks the walk and the engine's threads pass between them (0: the
  // default, four per stream plus 16). Read by the next start.
  void SetTaskPoolSize(uint32_t tasks) { m_poolSize = tasks; }
  uint32_t GetTaskPoolSize();
  // Called on the engine's threads for every file the run takes on (the
  // rules passed), with its file task; the result is not used. Set it before
  // the start.
  void SetFileCallback(KVX_ScanFileCallback callback, void* context) {
    m_fileCallback = callback;
    m_fileContext = context;
  }
  // The walk hands files over only as fast as they are worked on: the
  // selection's totals come from the count started with the walk (links and
  // devices counted too), never below what was handed over.
  uint32_t SelectionFiles(uint32_t handedOver) const {
    return handedOver > m_scout.GetTotalFiles() ? handedOver : m_scout.GetTotalFiles();
  }
  uint64_t SelectionSpace(uint64_t handedOver) const {
    return handedOver > m_scout.GetTotalSpace() ? handedOver : m_scout.GetTotalSpace();
  }
  // 1 once the count of the selection is whole (a stop may cut it short).
  int IsSelectionCounted() const { return m_scout.GetProcessStatus() == 1; }
  // For the report at the end of a run: stopped or not, and the selection
  // as counted (with at least the files and bytes handed over).
  KVX_RunCoverage GetCoverage(uint32_t handedOver, uint64_t bytes) const {
    KVX_RunCoverage coverage;
    coverage.stopped = IsStopping();
    if (IsSelectionCounted()) {
      coverage.selectionFiles = SelectionFiles(handedOver);
      coverage.selectionSpace = SelectionSpace(bytes);
    }
    return coverage;
  }
  // Start and stop of the last run (steady clock, ms; stop 0 while it runs).
  uint64_t GetStartTime() const { return m_startMs.load(); }
  uint64_t GetStopTime() const { return m_stopMs.load(); }
  // Plain writes, for whoever fills an engine's figures by hand.
  void SetStartTime(uint64_t ms) { m_startMs.store(ms); }
  void SetStopTime(uint64_t ms) { m_stopMs.store(ms); }
  void SetProcessTime(uint64_t ms) { m_processTime.store(ms); }
  void SetFilesPerSec(double rate) { m_filesPerSec.store(rate); }
  void SetErrorFiles(uint32_t n) { m_errorFiles.store(n); }
  // One more error file, under the counter lock.
  void AddErrorFiles() {
    m_counterLock.Wait(KVX_INFINITE);
    m_errorFiles.fetch_add(1);
    m_counterLock.Release();
  }

  // ---- for the engines' threads

  int IsStopping() const { return m_stopping.load(); }
  // Holds the caller while the run is paused; 0 when it should stop.
  int WaitIfPaused();
  // The command's delays, slept after a file and after a buffer block; a
  // stop cuts them short.
  void SleepFileDelay();
  void SleepBlockDelay();
  // Waits ms, or less when the run is stopped.
  void SleepFor(uint32_t ms);
  // A block of bytes of the current file was worked on (the progress of
  // engines that show it moves within big files too).
  virtual void AddBlockBytes(uint64_t bytes) { (void)bytes; }
  // A failure: one process log entry, one error file, and the input it
  // belongs to (when known) is no longer whole.
  void AddError(const char* path, const char* what, uint32_t code);
  // A log entry for something passed over on purpose (a link, a device);
  // the input stays whole.
  void AddSkipped(const char* path, const char* what);
  // A log entry for a file the command's options keep as it is (an existing
  // destination): listed as skipped, no error.
  void AddKept(const char* path, const char* what);
  // The next regular file of the walk that passes the rules; 0 when the walk
  // is over or the run stops. With read 1 the file comes opened (item->fd);
  // a file that cannot be opened is logged and passed over.
  int NextFile(FileItem* item, int read = 1);
  // 1 when the command has rules.
  int HasRules() const { return m_rules != nullptr; }
  // 1 when the file named dir + "/" + name passes the command's rules (or
  // there are none); task is the caller's scratch task.
  int PassesRules(const char* dir, const char* name, const struct statx* st, KVX_FileTask* task);
  // Index of the input holding path, or UINT32_MAX.
  uint32_t FindInput(const char* path) const;
  uint32_t GetInputCount() const { return static_cast<uint32_t>(m_inputs.size()); }
  const std::string& GetInputPath(uint32_t index) const { return m_inputs[index].path; }
  int IsInputDir(uint32_t index) const { return m_inputs[index].isDir; }
  // What the request's listing says of the inputs and the folders on the
  // way to them (absolute normalised paths): each is compared with what the
  // run reaches, and what differs is refused. Handed over with the request.
  const KVX_Listing* GetListing() const { return &m_listing; }
  // 1 when the listing gave the input as a file (a folder found there now
  // is not what was listed).
  int IsInputListedFile(uint32_t index) const { return m_inputs[index].listedFile; }
  void MarkInputFailed(uint32_t index);

  // Cuts text into buffer at a UTF-8 character boundary; 1.
  static int CopyText(char* buffer, uint32_t length, const char* text) {
    return CopyStatusText(buffer, length, text);
  }
  // The default list bounded by capacity; returns the full count.
  static uint32_t CopyIds(uint32_t* ids, uint32_t capacity, const uint32_t* list, uint32_t count) {
    return CopyStatusIds(ids, capacity, list, count);
  }

 protected:
  struct Input {
    std::string path;  // absolute, normalised
    int isDir = 0;
    int listedFile = 0;
    std::atomic<int> failed{0};
    Input() = default;
    Input(const Input& other)
        : path(other.path), isDir(other.isDir), listedFile(other.listedFile), failed(other.failed.load()) {}
  };

  // Shared part of Init: takes the inputs of command (absolute and
  // normalised) and prepares its rules. 0 with a log line when there is no
  // input or the rules cannot be read.
  int InitInputs(KVX_FileOpCommand* command);
  // For the engines that change, copy or pack files: takes the request's
  // listing after InitInputs. A report's listing must name every input
  // (what it does not list is not acted on); 0 with a log line otherwise.
  // more: paths the engine acts on besides its inputs.
  int TakeListing(KVX_Listing&& listing, const std::vector<std::string>& more = {});
  // The engine's work, on the frame's thread; 0 when the run failed as a
  // whole. Counters are reset by ResetCounters before.
  virtual int Run() = 0;
  virtual void ResetCounters() = 0;
  // The command whose delays, rules and scanner settings apply.
  virtual KVX_FileOpCommand* GetOpCommand() = 0;
  // The bytes and files the rates are taken from.
  virtual uint64_t GetRateBytes() = 0;
  virtual uint32_t GetRateFiles() = 0;
  // The ids this engine names; the frame answers "NA" for the rest.
  virtual uint32_t GetNamedStatuses() { return GetSupportedStatuses(); }

  // Starts the scanner over the inputs in task mode, and the count of the
  // whole selection beside it; 0 when it cannot.
  int StartScan();
  // Ends the walk (after NextFile gave 0 or on a stop).
  void StopScan();
  // Writes text as the status text, under its lock.
  void SetStatusText(const char* text);
  void ComputeRates();
  // Writes a count, size or time value bounded by length.
  int WriteCount(char* buffer, uint32_t length, uint64_t count);
  int WriteSize(char* buffer, uint32_t length, uint64_t bytes);
  int WriteTime(char* buffer, uint32_t length);
  // "%.2f MB/Sec" (megabytes 1) or "%.0f Files/Sec".
  int WriteRate(char* buffer, uint32_t length, int megabytes);
  int WriteNA(char* buffer, uint32_t length);
  // The rows every engine shows alike: total dirs, total files and space
  // (GetTotalFiles, GetTotalSpace), process time, performance (MB/Sec when
  // m_rateInMB, else Files/Sec) and errors; "NA" for any other id. Engines
  // answer their own rows and leave the rest to it.
  int WriteCommonStatus(uint32_t id, char* buffer, uint32_t length);
  int m_rateInMB = 1;
  // Field per whole input into the results object.
  void FillResults();
  static uint64_t NowMs();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_ConfigObj m_results;
  KVX_ProcessLog m_log;
  KVX_Mutex m_counterLock;
  std::vector<Input> m_inputs;
  std::unordered_map<std::string, uint32_t> m_inputIndex;  // path -> first input of that path
  KVX_Listing m_listing;
  int m_ready = 0;

  std::atomic<uint32_t> m_totalDirs{0};
  std::atomic<uint64_t> m_processTime{0};
  std::atomic<double> m_mbPerSec{0};
  std::atomic<double> m_filesPerSec{0};
  std::atomic<uint32_t> m_errorFiles{0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_processStatus{KVX_PROC_IDLE};
  std::atomic<int> m_canceled{0};

 private:
  std::mutex m_textLock;
  char m_statusString[KVX_NAME_SIZE] = {};

  std::mutex m_runLock;
  std::condition_variable m_runWake;  // pause, continue, stop, end
  std::atomic<int> m_stopping{0};
  std::atomic<int> m_paused{0};
  std::atomic<uint64_t> m_startMs{0};
  std::atomic<uint64_t> m_stopMs{0};
  uint32_t m_poolSize = 0;
  KVX_ScanFileCallback m_fileCallback = nullptr;
  void* m_fileContext = nullptr;
  std::atomic<uint64_t> m_pausedMs{0};
  std::atomic<uint64_t> m_pauseStartMs{0};

  std::unique_ptr<KVX_SearchRuleList> m_rules;
  KVX_FastDataQueue<KVX_FileTask*> m_freeTasks;
  KVX_FastDataQueue<KVX_FileTask*> m_workTasks;
  std::vector<std::unique_ptr<KVX_FileTask>> m_taskPool;
  KVX_FileScanner m_scanner;
  std::atomic<int> m_scanRunning{0};
  KVX_DirScout m_scout;
};
