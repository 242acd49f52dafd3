#pragma once
// The parallel directory walk of every engine. A pool of workers takes
// directories and chunks of directory entries from one shared queue (newest
// first, so the walk stays deep and few directories are open at once), reads
// each directory with getdents64 relative to its parent's descriptor and
// stats each entry with statx without following links.
//
// Tree mode (a size report is set) builds the report's size tree directly:
// the worker that reads a directory appends its entries from its own arena,
// without a lock, in the order the directory lists them; each gets its
// size, dates, attributes, owner and group; Finish then numbers the
// directories depth first and computes every total. Task mode (no report)
// hands every file to the engine as a file task: taken from the input queue,
// filled, put on the output queue.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libtrestle/scan/KVX_ExcludeDirs.h"
#include "libtrestle/scan/KVX_FileScanTask.h"
#include "libtrestle/scan/KVX_FileScannerW.h"

class KVP_Command;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_ProcessLog;
class KVX_SearchRuleList;
class KVX_SizeReport;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;


// Directory scan modes.
constexpr uint32_t KVX_SCAN_MODE_FT = 0;  // fault tolerant: a failed read or stat is tried once more
constexpr uint32_t KVX_SCAN_MODE_HP = 1;  // high performance

// Size of a file in the tree (DSC mode).
constexpr uint32_t KVX_DSC_EXACT = 0;  // st_size
constexpr uint32_t KVX_DSC_DISK = 1;   // st_blocks * 512

typedef int (*KVX_FileScanCallback)(KVX_FileScanTask* task, uint32_t status, void* data);
// Called from the walking threads for every file the scan keeps, with the
// worker's file task filled; the result is not used.
typedef int (*KVX_ScanFileCallback)(KVX_FileTask* task, void* context);

class KVX_FileScanner : public KVX_Object {
 public:
  explicit KVX_FileScanner(KVP_ConfigUser* user = nullptr);
  // Stops and joins the workers.
  ~KVX_FileScanner() override;
  // A scanner owns threads and open directories; it is never copied.
  KVX_FileScanner(const KVX_FileScanner&) = delete;
  KVX_FileScanner& operator=(const KVX_FileScanner&) = delete;

  int IsValid() const { return m_valid; }

  // The name of the kernel file system (proc, sysfs, ...) the directory path
  // lies on, or null: such an input is left out of a scan, as it describes
  // the running system and holds no stored files.
  static const char* KernelFileSystemOf(const char* path);

  KVX_List<KVX_FileScanTask*>* GetTaskList() { return &m_tasks; }
  KVX_List<KVX_FileScannerW*>* GetScannerList() { return &m_workers; }
  KVX_ExcludeDirs* GetExcludeDirs() { return &m_exclude; }
  uint32_t GetExcludedDirs() const { return m_excludedDirs.load(std::memory_order_relaxed); }
  void AddExcludedDir() { m_excludedDirs.fetch_add(1, std::memory_order_relaxed); }
  uint32_t GetTotalSubTasks() const { return m_totalSubTasks; }
  void SetTotalSubTasks(uint32_t n) { m_totalSubTasks = n; }
  uint32_t GetPendingSubTasks() const { return m_pendingSubTasks; }
  void SetPendingSubTasks(uint32_t n) { m_pendingSubTasks = n; }
  uint32_t GetMaxPendingSubTasks() const { return m_maxPendingSubTasks; }
  void SetMaxPendingSubTasks(uint32_t n) { m_maxPendingSubTasks = n; }
  KVX_FastDataQueue<KVX_FileTask*>* GetInputQueue() const { return m_inputQueue; }
  void SetInputQueue(KVX_FastDataQueue<KVX_FileTask*>* queue) { m_inputQueue = queue; }
  KVX_FastDataQueue<KVX_FileTask*>* GetOutputQueue() const { return m_outputQueue; }
  void SetOutputQueue(KVX_FastDataQueue<KVX_FileTask*>* queue) { m_outputQueue = queue; }
  KVP_ConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_params; }
  void SetParams(KVX_ConfigObj* params) { m_params = params; }
  KVP_Command* GetCommand() const { return m_command; }
  void SetCommand(KVP_Command* command) { m_command = command; }
  KVX_ProcessLog* GetProcessLog() const { return m_log; }
  void SetProcessLog(KVX_ProcessLog* log);
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  uint32_t GetDirScanThreads() const { return m_dirScanThreads; }
  void SetDirScanThreads(uint32_t n) { m_dirScanThreads = n; }
  // Workers beyond GetDirScanThreads() whose threads start only when the
  // stats of a walk at full speed wait for the disk (a cold cache): then
  // they join in, so more requests are in flight than there are processors.
  // Within KVP_GetMaxProcThreads with the others; 0: none.
  uint32_t GetIoThreads() const { return m_ioThreads; }
  void SetIoThreads(uint32_t n) { m_ioThreads = n; }
  // 1 once the extra workers joined in during this walk.
  int IsIoBoosted() const { return m_ioBoost.load(); }
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }
  uint32_t GetParseDirFlags() const { return m_parseDirFlags; }
  void SetParseDirFlags(uint32_t flags) { m_parseDirFlags = flags; }
  uint32_t GetProgress() const { return m_progress; }
  // Directories read so far.
  uint32_t GetScanTasks() const { return m_scanTasks.load(std::memory_order_relaxed); }
  // Directories that could not be read.
  uint32_t GetErrorTasks() const { return m_errorTasks.load(std::memory_order_relaxed); }
  uint32_t GetScanErrors() const { return m_scanErrors.load(std::memory_order_relaxed); }
  void AddScanError() { m_scanErrors.fetch_add(1, std::memory_order_relaxed); }
  uint32_t GetTotalDirs() const { return m_totalDirs.load(std::memory_order_relaxed); }
  void SetTotalDirs(uint32_t n) { m_totalDirs.store(n, std::memory_order_relaxed); }
  void AddTotalDirs() { m_totalDirs.fetch_add(1, std::memory_order_relaxed); }
  int IsAborted() const { return m_aborted.load(); }
  uint32_t GetAbortStatusCode() const { return m_abortCode.load(); }
  int GetSubmitDirs() const { return m_submitDirs; }
  void SetSubmitDirs(int flag) { m_submitDirs = flag; }
  int GetSubmitDirsComp() const { return m_submitDirsComp; }
  void SetSubmitDirsComp(int flag) { m_submitDirsComp = flag; }
  int GetUpdateSizeOnDisk() const { return m_updateSizeOnDisk; }
  void SetUpdateSizeOnDisk(int flag) { m_updateSizeOnDisk = flag; }
  int GetUpdateUserNames() const { return m_updateUserNames; }
  void SetUpdateUserNames(int flag) { m_updateUserNames = flag; }
  int GetUpdateDirUserNames() const { return m_updateDirUserNames; }
  void SetUpdateDirUserNames(int flag) { m_updateDirUserNames = flag; }
  // Workers write it while the scan runs; read it with CopyCurrentDir.
  const char* GetCurrentDir() const { return m_currentDir; }
  void SetCurrentDir(const char* path);
  void CopyCurrentDir(char* buffer, size_t size);
  const char* GetScanDescription() const { return m_scanDescription; }
  void SetScanDescription(const char* text);
  void SetTaskCallback(KVX_FileScanCallback callback, void* data) {
    m_taskCallback = callback;
    m_callbackData = data;
  }

  // The command's file delay, 0 without a command.
  uint32_t GetFileDelay() const;
  uint32_t GetBlockDelay() const;
  // Sum of the workers' task counts.
  uint32_t GetTaskCount();
  // Sleeps of the walk: file delay ms per 256 entries, block delay ms per 64
  // directories. Start takes the command's; a running walk follows changes.
  void SetDelays(uint32_t fileDelay, uint32_t blockDelay) {
    m_fileDelay.store(fileDelay);
    m_blockDelay.store(blockDelay);
  }

  // ---- the walk

  // Tree mode target (null: task mode) and its settings.
  void SetSizeReport(KVX_SizeReport* report) { m_report = report; }
  KVX_SizeReport* GetSizeReport() const { return m_report; }
  void SetDscMode(uint32_t mode) { m_dscMode = mode; }
  uint32_t GetDscMode() const { return m_dscMode; }
  // Files that fail the rules are left out (counted as excluded). Not owned.
  void SetRules(KVX_SearchRuleList* rules) { m_rules = rules; }
  // Tree mode: below the inputs named (as Start is given them) the files
  // meet these rules instead, read as any local user may; null for none.
  // Not owned.
  void SetRulesAsOthers(KVX_SearchRuleList* rules, std::set<std::string> inputs) {
    m_rulesAsOthers = rules;
    m_asOthersInputs = std::move(inputs);
  }
  void SetFileCallback(KVX_ScanFileCallback callback, void* context) {
    m_fileCallback = callback;
    m_fileContext = context;
  }

  // Starts a scan of inputs (item name = location, payload = input kind) on
  // GetDirScanThreads() workers (0: one per processor). 0 when a scan runs
  // or no worker can be started.
  int Start(const KVX_List<uint32_t>* inputs, uint32_t* error);
  // 1 once every worker has ended (the walk is complete or stopped).
  int IsDone();
  // 1 when done within ms, 15 otherwise.
  uint32_t WaitDone(uint32_t ms);
  // Holds every worker between two steps; returns once none is busy (or
  // after waitMs). Resume lets them go on.
  int Pause(uint32_t waitMs);
  int Resume();
  int IsPaused() const { return m_paused.load() ? 1 : 0; }
  // How many workers may work (the others wait); at least 1.
  void SetActiveThreads(uint32_t count);
  uint32_t GetActiveThreads() const { return m_activeLimit.load(); }
  // Ends the walk where it is and joins the workers.
  int Stop();
  // Asks the walk to end without waiting for it: the workers leave at their
  // next step (a worker waiting for a free file task within 100 ms); Stop
  // joins them. Safe from any thread while the walk runs.
  void Cancel();
  // Tree mode, after the walk: drops entries that were never read or were
  // left out, decides which link of a hard-linked file counts, numbers the
  // directories depth first and computes every total. Owners and groups get
  // ids in name order.
  int Finish();

  // Counters of the walk so far (files and space count each hard-linked
  // file once).
  uint64_t GetTotalFiles() const { return m_totalFiles.load(std::memory_order_relaxed); }
  uint64_t GetTotalSpace() const { return m_totalSpace.load(std::memory_order_relaxed); }
  uint32_t GetExcludedFiles() const { return m_excludedFiles.load(std::memory_order_relaxed); }
  uint64_t GetExcludedSpace() const { return m_excludedSpace.load(std::memory_order_relaxed); }
  uint32_t GetReadableInputs() const { return m_readableInputs.load(); }
  int IsFileLimitHit() const { return m_fileLimit.load(); }
  uint32_t GetQueuedJobs();
  uint32_t GetOpenDirs() const { return m_openDirs.load(std::memory_order_relaxed); }
  uint32_t GetHardLinkCount() const { return m_hardLinks; }
  // Tree mode, after Finish: the KVX_SAT_ bits of the totals that stopped at
  // the top of their type (libplinth/KVX_Saturate.h), 0 when none did.
  uint32_t GetSaturated() const { return m_saturated; }

  // Run by each worker's thread.
  void RunWorker(KVX_FileScannerW* worker);
  // Where each worker thread still running is ("" for none), for a run
  // that gives them up. Safe from any thread.
  std::string DescribeWaits();

 private:
  // An open directory; its entries' stats and its subdirectories' opens are
  // made relative to fd. Freed (and closed) when the last user lets go.
  // A directory of the walk and those above it, by device and inode: a
  // folder equal to one of them closes a loop (a bind mount of a folder
  // below itself) and is not entered. Held by the directory's handle and its
  // subdirectories' jobs and lineages; freed with the last of them.
  struct Lineage {
    std::atomic<uint32_t> refs{1};
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint32_t depth = 0;  // as DirHandle::depth
    Lineage* up = nullptr;
  };
  static Lineage* NewLineage(Lineage* up, uint64_t dev, uint64_t ino, uint32_t depth);
  static void ReleaseLineage(Lineage* line);
  struct DirHandle {
    std::atomic<uint32_t> refs{1};
    Lineage* line = nullptr;
    int fd = -1;
    uint64_t dev = 0;
    uint32_t depth = 0;  // level in the tree: an input is 1
    KVX_SizeTree* node = nullptr;
    KVX_FileScanTask* input = nullptr;
    int asOthers = 0;  // below an input whose files meet m_rulesAsOthers
    std::string path;
  };
  // Entries of one directory to stat, in listing order.
  struct Entry {
    tagKVX_SIZE_LIST_ITEM* item;  // tree mode
    uint32_t nameOffset;          // into Chunk::names
    uint32_t isDir;
  };
  struct Chunk {
    DirHandle* dir = nullptr;
    std::vector<Entry> entries;
    std::string names;
    int shared = 0;  // handed to the other workers while its directory is read
  };
  struct Job {
    Chunk* chunk = nullptr;        // a chunk of entries to stat, else a directory to read:
    DirHandle* parent = nullptr;   // its parent (null for an input)
    tagKVX_SIZE_LIST_ITEM* item = nullptr;
    KVX_SizeTree* node = nullptr;
    KVX_FileScanTask* input = nullptr;
    uint64_t dev = 0;
    Lineage* line = nullptr;  // the directory's own, for its handle
    uint32_t depth = 0;
    int crossDev = 0;
    std::string name;  // an input's path; a subdirectory's name in task mode
    // Task mode: file inputs [fileFirst, fileFirst + fileCount) of
    // m_fileInputs to hand on (a job of its own, so whoever started the
    // walk never waits for a free file task).
    uint32_t fileFirst = 0;
    uint32_t fileCount = 0;
  };

  // Each may hand back one subdirectory for the same worker to read next.
  int RunJob(Job& job, KVX_FileScannerW* worker, Job* next);
  int ReadDirectory(Job& job, KVX_FileScannerW* worker, Job* next);
  int StatChunk(Chunk* chunk, KVX_FileScannerW* worker, Job* next);
  // 1 when the directory st of name in dir is dir or one above it: it is
  // logged once and not entered.
  int IsLoop(const DirHandle* dir, const struct statx& st, const char* name);
  // Queues jobs (all but the first when keep is given: that one is the caller's).
  void PushJobs(std::vector<Job>& jobs, Job* keep);
  void ReleaseDir(DirHandle* dir);
  void DropJob(Job& job);
  int ParkIfPaused(KVX_FileScannerW* worker);
  // Lets the extra workers in (once a walk, at full speed only).
  void BoostIo();
  // Starts the threads of workers [first, first + count), already counted
  // as running; those that cannot start (or come after Stop) are uncounted.
  void StartWorkers(uint32_t first, uint32_t count);
  void FlushCounters(uint64_t* files, uint64_t* space);
  int StartInput(KVX_FileScanTask* task, std::vector<Job>* jobs);
  void Fail(const std::string& path, const char* what, uint32_t code);
  void Abort(uint32_t code);
  void SetInputStatus(KVX_FileScanTask* task, uint32_t status, uint32_t code);
  uint32_t OwnerId(KVX_FileScannerW* worker, uint32_t uid);
  uint32_t GroupId(KVX_FileScannerW* worker, uint32_t gid);
  int EmitTask(KVX_FileScannerW* worker, const std::string& dir, const char* name, const struct statx* st);
  // Runs a job of file inputs (task mode).
  int EmitFileInputs(Job& job, KVX_FileScannerW* worker);
  void ClearWalk();

  int m_valid = 1;
  KVX_List<KVX_FileScanTask*> m_tasks;
  // Task mode: the file inputs of the walk, handed on by the workers.
  std::vector<KVX_FileScanTask*> m_fileInputs;
  KVX_List<KVX_FileScannerW*> m_workers;
  // Held while the worker list changes, so another thread may read it.
  std::mutex m_workersLock;
  KVX_ExcludeDirs m_exclude;
  std::atomic<uint32_t> m_excludedDirs{0};
  uint32_t m_totalSubTasks = 0;
  uint32_t m_pendingSubTasks = 0;
  uint32_t m_maxPendingSubTasks = 0;
  KVX_FastDataQueue<KVX_FileTask*>* m_inputQueue = nullptr;
  KVX_FastDataQueue<KVX_FileTask*>* m_outputQueue = nullptr;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params = nullptr;
  KVP_Command* m_command = nullptr;
  KVX_ProcessLog* m_log = nullptr;
  KVX_Mutex m_lock;
  std::atomic<uint32_t> m_processStatus{10};
  uint32_t m_dirScanThreads = 0;
  uint32_t m_ioThreads = 0;
  uint32_t m_baseThreads = 0;  // the walk's workers without the extra ones
  uint32_t m_extraThreads = 0;
  uint32_t m_startedBase = 0;  // workers of the base ones started so far (the lowest indexes)
  std::atomic<int> m_ioBoost{0};
  std::mutex m_startLock;  // starting the extra workers against Stop
  int m_startsClosed = 0;
  uint32_t m_dirScanMode = KVX_SCAN_MODE_FT;
  uint32_t m_parseDirFlags = 0;
  uint32_t m_progress = 0;
  std::atomic<uint32_t> m_scanTasks{0};
  std::atomic<uint32_t> m_errorTasks{0};
  std::atomic<uint32_t> m_scanErrors{0};
  std::atomic<uint32_t> m_totalDirs{0};
  std::atomic<int> m_aborted{0};
  std::atomic<uint32_t> m_abortCode{0};
  int m_submitDirs = 0;
  int m_submitDirsComp = 0;
  int m_updateSizeOnDisk = 0;
  int m_updateUserNames = 0;
  int m_updateDirUserNames = 0;
  char m_currentDir[KVX_PATH_SIZE] = {};
  char m_scanDescription[KVX_NAME_SIZE] = {};
  KVX_FileScanCallback m_taskCallback = nullptr;
  void* m_callbackData = nullptr;

  // Walk settings.
  KVX_SizeReport* m_report = nullptr;
  uint32_t m_dscMode = KVX_DSC_EXACT;
  KVX_SearchRuleList* m_rules = nullptr;
  KVX_SearchRuleList* m_rulesAsOthers = nullptr;
  std::set<std::string> m_asOthersInputs;
  KVX_ScanFileCallback m_fileCallback = nullptr;
  void* m_fileContext = nullptr;
  std::atomic<uint32_t> m_fileDelay{0};
  std::atomic<uint32_t> m_blockDelay{0};

  // The shared queue and the workers' states.
  std::mutex m_queueLock;
  std::condition_variable m_queueWake;  // workers waiting for a job
  std::condition_variable m_parkWake;   // workers held by a pause or the thread limit
  std::condition_variable m_idleWake;   // Pause and WaitDone
  uint32_t m_waiting = 0;               // workers waiting for a job
  std::vector<Job> m_jobs;
  uint32_t m_pendingJobs = 0;  // queued and running
  uint32_t m_busy = 0;         // workers inside a job
  uint32_t m_running = 0;      // workers whose thread has not ended
  // Read for every entry: kept off the lines the queue and counters change.
  alignas(64) std::atomic<int> m_stopping{0};
  std::atomic<int> m_paused{0};
  std::atomic<uint32_t> m_activeLimit{UINT32_MAX};

  alignas(64) std::mutex m_ownerLock;
  std::vector<std::pair<uint32_t, uint32_t>> m_ownerIds;
  std::vector<std::pair<uint32_t, uint32_t>> m_groupIds;
  // Files with more than one link met so far, by (device, inode), in shards
  // of their own lock so workers seldom wait for each other.
  struct LinkKeyHash {
    size_t operator()(unsigned __int128 key) const noexcept {
      return static_cast<size_t>(static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(key >> 64));
    }
  };
  static constexpr size_t kLinkShards = 64;
  struct alignas(64) LinkShard {
    std::mutex lock;
    std::unordered_set<unsigned __int128, LinkKeyHash> seen;
  };
  LinkShard m_linkShards[kLinkShards];
  std::mutex m_dirLock;
  std::atomic<uint64_t> m_dirShownAt{0};

  alignas(64) std::atomic<uint64_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_excludedFiles{0};
  std::atomic<uint64_t> m_excludedSpace{0};
  std::atomic<uint32_t> m_readableInputs{0};
  std::atomic<int> m_fileLimit{0};
  std::atomic<uint32_t> m_openDirs{0};
  uint32_t m_hardLinks = 0;
  uint32_t m_saturated = 0;
};
