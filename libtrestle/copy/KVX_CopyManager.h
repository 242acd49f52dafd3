#pragma once
// Copy and move of files and directory trees. The engine's scanner walks the
// inputs in task mode and feeds as many copy workers as the command's stream
// count; each file is written under a temporary name in its destination
// directory and renamed when complete, so a failed copy never leaves a
// partial file. Directories are made as the files need them and by a last
// pass that also gives them their metadata, after their content.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/copy/KVX_FileCopier.h"
#include "libtrestle/scan/KVX_FileScanner.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CopyWorker;

class KVX_CopyManager : public KVP_ProcManager, public KVX_ThreadObj {
 public:
  KVX_CopyManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Stops a running copy and joins every thread.
  ~KVX_CopyManager() override;
  // A running engine owns threads; it is never copied.
  KVX_CopyManager(const KVX_CopyManager&) = delete;
  KVX_CopyManager& operator=(const KVX_CopyManager&) = delete;

  // Takes a copy of the command and the listing its selection came from
  // (see KVX_Listing). 0 while a copy runs, without inputs, with an input
  // the report does not list or without a destination directory.
  int Init(KVX_CopyCommand* command, KVX_ConfigObj* options, KVX_Listing listing);

  // The selection's totals, when the caller knows them (a results window
  // does): then the run's totals are these from the start, its progress is
  // the share copied of them, and a stopped run can say how much of them it
  // did. Set before the start; 0 files: not known.
  void SetSelection(uint32_t files, uint64_t space) {
    m_selectionFiles = files;
    m_selectionSpace = space;
  }
  uint32_t GetSelectionFiles() const { return m_selectionFiles; }
  uint64_t GetSelectionSpace() const { return m_selectionSpace; }
  // What the request's listing says of the inputs and the folders on the
  // way to them: a source that differs is refused.
  const KVX_Listing* GetListing() const { return &m_listing; }
  // The destination folder held for the run (from the start on; null when
  // it could not be held, and then nothing is copied).
  const KVX_SafePath* GetDestRoot() const { return m_destRoot.get(); }
  // Keeps the source path of every file a move takes away, in order, for a
  // window that takes them out of its view. Set before the start.
  void SetKeepMoved(int keep) { m_keepMoved = keep; }
  // The kept paths; read once the run has ended.
  const std::vector<std::string>& GetMovedPaths() const { return m_movedPaths; }

  int StartProcess() override;
  int Pause() override;
  int Continue() override;
  // Ends the copy where it is (17 when stopped is 1) and waits for it.
  int StopProcess(int stopped) override;
  // Only a known selection gives a share done to show.
  int IsProgressReported() override { return m_command.GetShowProgress() && m_selectionFiles != 0 ? 1 : 0; }
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  const char* GetStatusString() override { return m_statusString; }
  // "Total: %s, Files: %ld, Perf: %.0f Files/Sec, %.2f MB/sec"; with a known
  // selection "Copied: %ld of %ld Files, %s of %s, Perf: %.2f MB/sec" (or
  // "Moved").
  int UpdateStatusString() override;
  KVX_ProcessLog* GetProcessLog() override { return &m_log; }
  KVP_Command* GetCommand() override { return &m_command; }
  KVX_ConfigObj* GetResults() override { return &m_results; }
  // The selection's totals when known, else what was handed over so far.
  uint32_t GetTotalFiles() override { return m_selectionFiles != 0 ? m_selectionFiles : m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_selectionFiles != 0 ? m_selectionSpace : m_totalSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 0x20C0E; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  const char* GetStatusName(uint32_t id) override;
  const char* GetStatusIcon(uint32_t id) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;
  void Destroy() override { delete this; }

  // Makes the destination directory of a source directory (and its missing
  // parents); source names the directory whose metadata it takes later.
  virtual int CreateDestDir(const char* source, const char* dest, uint32_t* error);
  // "Copied: %ld File%s, " (or "Moved") and the total space.
  virtual int BuildProgressString(char* buffer, uint32_t length);

  void ThreadFunc() override;

  // 1 for a drive designator alone: "X:" or "X:\".
  static int IsDiskRoot(const char* path);

  uint32_t GetTotalDirs() const { return m_totalDirs.load(); }
  void SetTotalDirs(uint32_t n) { m_totalDirs.store(n); }
  void AddTotalSpace(uint64_t bytes);
  uint32_t GetCopyFiles() const { return m_copyFiles.load(); }
  uint64_t GetCopySpace() const { return m_copySpace.load(); }
  void AddCopySpace(uint64_t bytes);
  uint64_t GetProcessTime() const { return m_processTime.load(); }
  double GetMBPerSec() const { return m_mbPerSec.load(); }
  double GetFilesPerSec() const { return m_filesPerSec.load(); }
  uint32_t GetErrorFiles() const { return m_errorFiles.load(); }
  int IsCanceled() const { return m_canceled.load(); }
  void SetCanceled(int flag) { m_canceled.store(flag); }

  KVX_FileScanner* GetFileScanner() { return &m_scanner; }
  KVX_CopyCommand* GetCopyCommand() { return &m_command; }

  // ---- for the workers

  // 1 when a move must leave source where it is: it lies on another file
  // system mounted inside the selected folder it belongs to (a move never
  // crosses a mount point, as a delete never does). The mount point is
  // logged once, with its reason, and its input is not done whole.
  int IsAcrossMount(const std::string& source);
  // Where the file of a task goes; 0 when it belongs to no input.
  int BuildDestPath(const char* source, std::string* dest) const;
  // 1 when dest is not yet taken by another file of this run, and takes it;
  // 0 when an earlier file of another input goes there (the caller skips).
  int ClaimDest(const std::string& dest);
  // Counts a file handed to the workers.
  void AddTotalFile(uint64_t bytes);
  // Counts a file written (or moved) completely; source is the file copied.
  void AddCopiedFile(uint64_t bytes, const std::string& source);
  // A failure: one process log entry and one error file.
  void AddError(const char* path, const char* what, uint32_t code);
  // Bytes read or written so far, for the progress.
  void AddProgressBytes(uint64_t bytes);
  int IsScanDone() const { return m_scanDone.load(); }
  int IsStopping() const { return m_stopping.load(); }
  // Holds the caller while the copy is paused; 0 when it should stop.
  int WaitIfPaused();
  KVX_FastDataQueue<KVX_FileTask*>* GetFreeQueue() { return &m_freeTasks; }
  KVX_FastDataQueue<KVX_FileTask*>* GetWorkQueue() { return &m_workTasks; }

 private:
  struct InputRoot {
    std::string source;  // absolute, normalised
    std::string dest;    // where its content goes
    int isDir = 0;
    int failed = 0;  // an error was logged for something below it
    int refused = 0;  // not the folder the listing names: nothing of it is walked
    int hasDev = 0;   // dev is the device of the folder reached
    dev_t dev = 0;
  };

  void StopThreads();
  void FreeTasks();
  void FinishDirectories();
  // Makes the destination directories of the tree below source (depth
  // first) and gives each its metadata after its content.
  void CopyDirectoryTree(const std::string& source, const std::string& dest);
  void ComputeRates();
  uint64_t NowMs() const;
  // Names each input nothing failed for in the results, with "1".
  void FillResults();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_ConfigObj m_results;
  KVX_Mutex m_counterLock;

  std::atomic<uint32_t> m_totalDirs{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_copyFiles{0};
  std::atomic<uint64_t> m_copySpace{0};
  std::atomic<uint64_t> m_processTime{0};
  std::atomic<double> m_mbPerSec{0};
  std::atomic<double> m_filesPerSec{0};
  std::atomic<uint32_t> m_errorFiles{0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_processStatus{KVX_PROC_IDLE};
  char m_statusString[KVX_NAME_SIZE] = {};
  std::atomic<int> m_canceled{0};
  uint32_t m_selectionFiles = 0;
  uint64_t m_selectionSpace = 0;
  int m_keepMoved = 0;
  std::mutex m_movedLock;
  std::vector<std::string> m_movedPaths;

  KVX_FastDataQueue<KVX_FileTask*> m_freeTasks;
  KVX_FastDataQueue<KVX_FileTask*> m_workTasks;
  std::vector<std::unique_ptr<KVX_FileTask>> m_taskPool;
  KVX_FileScanner m_scanner;
  KVX_List<KVX_CopyWorker*> m_workers;
  KVX_CopyCommand m_command;
  KVX_ProcessLog m_log;
  KVX_Listing m_listing;

  std::vector<InputRoot> m_roots;
  std::string m_destDir;  // absolute, normalised
  std::shared_ptr<KVX_SafePath> m_destRoot;
  uint32_t m_destError = 0;
  std::string m_destRefusal;
  std::atomic<int> m_scanDone{0};
  std::atomic<int> m_stopping{0};
  std::atomic<int> m_paused{0};
  std::atomic<uint64_t> m_progressBytes{0};
  std::atomic<uint64_t> m_startMs{0};
  std::atomic<uint64_t> m_pausedMs{0};
  uint64_t m_pauseStartMs = 0;
  std::mutex m_dirLock;  // directories made by several workers at once
  // The directories this run made: only they get their source's metadata.
  std::set<KVX_SafePath::DirId> m_madeDirs;
  // Destinations written by this run, kept only when two inputs can map
  // onto the same place (files of several folders copied flat).
  int m_trackDests = 0;
  std::mutex m_claimLock;
  std::mutex m_statusLock;  // writers of the status line
  std::mutex m_failLock;    // the inputs' failed flags
  // The command's rules, ready to evaluate; null when it has none.
  std::unique_ptr<KVX_SearchRuleList> m_rules;
  std::unordered_set<std::string> m_claimed;
  std::mutex m_mountLock;
  std::set<std::string> m_mountsSaid;  // mount points a move logged
};
