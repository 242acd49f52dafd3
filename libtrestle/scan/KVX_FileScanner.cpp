/*
 * Walks directory trees with a pool of worker threads, and either fills a report's size tree or
 * hands each file on as a task through a pair of queues. Start turns the inputs into jobs. A
 * worker lists a directory into chunks of names, stats them, and pushes the subdirectories as new
 * jobs. One queue lock guards the job stack and the counts of running, busy and pending work. Open
 * directories are shared by reference count. Finish may run only after the last worker has ended;
 * it removes unread entries and adds up the totals.
 */
#include "libtrestle/scan/KVX_FileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Volumes.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_FillFileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/net/KVX_NetShareCtrl.h"
#include "libtrestle/scan/KVP_ProcManager.h"

namespace {

// Entries statted by one job: big directories are split so every worker helps.
constexpr size_t kChunkEntries = 1024;
constexpr size_t kReadBuffer = 32768;
// Entry states while the walk runs (the item's filter flag is free until the
// walk ends): listed but not yet statted, or to be dropped by Finish.
constexpr uint32_t kEntryPending = 2;
constexpr uint32_t kEntryDropped = 1;
// Close-on-exec keeps a directory's descriptor out of any program the process starts meanwhile.
constexpr uint32_t kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Looking at an automount point must not mount what lies behind it.
constexpr int kStatFlags = AT_NO_AUTOMOUNT;
// The margin below the 32-bit maximum is 1048576 files. Workers number at most 128 and each may
// hold up to 256 files not yet added to the shared total, which is 32768 together.
constexpr uint64_t kFileLimit = UINT32_MAX - (1u << 20);
// Stats are timed in batches: a batch slower than this waited for the disk
// (from the cache a stat takes a few microseconds). When enough of a
// worker's batches in a row did, the cache is cold.
constexpr uint32_t kStatBatch = 16;
// Spread over the 16 stats of a batch, this is about 62 microseconds each.
constexpr uint64_t kSlowBatchUs = 1000;
constexpr uint32_t kBatchWindow = 16;
constexpr uint32_t kSlowBatchesForIo = 6;

// The record layout the getdents64 system call fills in. Records vary in length, so d_reclen leads
// from one to the next.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// A steady clock, so that a change of the system time cannot distort a measured span.
uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void SleepMs(uint32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Kernel file systems that describe the running system, not stored data:
// their name, or null.
const char* PseudoFileSystemName(int fd) {
  struct statfs fs;
  // A failed query counts as an ordinary file system, and the directory is then scanned.
  if (fstatfs(fd, &fs) != 0) return nullptr;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sysfs";
    case CGROUP_SUPER_MAGIC: return "cgroup";
    case CGROUP2_SUPER_MAGIC: return "cgroup2";
    case DEVPTS_SUPER_MAGIC: return "devpts";
    case DEBUGFS_MAGIC: return "debugfs";
    case TRACEFS_MAGIC: return "tracefs";
    case BPF_FS_MAGIC: return "bpf";
    default: return nullptr;
  }
}

int IsPseudoFileSystem(int fd) { return PseudoFileSystemName(fd) != nullptr ? 1 : 0; }

// Failures worth a second try in fault tolerant mode: the ones a moment can
// change (a missing or forbidden entry stays so).
int IsRetryWorth(int code) {
  return code != ENOENT && code != ENOTDIR && code != EACCES && code != EPERM && code != ELOOP &&
         code != ENAMETOOLONG;
}

// Joins the two halves statx reports into one number that can be compared and used as a key.
uint64_t DevOf(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

std::string JoinPath(const std::string& dir, const char* name) {
  std::string path;
  path.reserve(dir.size() + 1 + strlen(name));
  path = dir;
  // Avoids a double slash below the root: "/" and "etc" give "/etc".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

const char* KVX_FileScanner::KernelFileSystemOf(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A path that cannot be opened gives the same null as an ordinary file system.
  if (fd < 0) return nullptr;
  const char* name = PseudoFileSystemName(fd);
  close(fd);
  return name;
}

KVX_FileScanner::KVX_FileScanner(KVP_ConfigUser* user) : m_user(user) {
  m_valid = m_exclude.IsValid() && m_lock.IsValid();
}

KVX_FileScanner::~KVX_FileScanner() {
  // The workers are joined before ClearWalk destroys them.
  Stop();
  ClearWalk();
}

void KVX_FileScanner::SetProcessLog(KVX_ProcessLog* log) {
  m_log = log;
  // The exclusion set writes its own message about a pattern's match limit, so it needs the same
  // log.
  m_exclude.SetProcessLog(log);
}

void KVX_FileScanner::SetCurrentDir(const char* path) {
  std::lock_guard<std::mutex> guard(m_dirLock);
  KVX_StrnCpy(m_currentDir, path, sizeof(m_currentDir));
}

void KVX_FileScanner::CopyCurrentDir(char* buffer, size_t size) {
  std::lock_guard<std::mutex> guard(m_dirLock);
  KVX_StrnCpy(buffer, m_currentDir, size);
}

void KVX_FileScanner::SetScanDescription(const char* text) {
  KVX_StrnCpy(m_scanDescription, text, sizeof(m_scanDescription));
}

uint32_t KVX_FileScanner::GetFileDelay() const { return m_command != nullptr ? m_command->GetFileDelay() : 0; }

uint32_t KVX_FileScanner::GetBlockDelay() const { return m_command != nullptr ? m_command->GetBlockDelay() : 0; }

uint32_t KVX_FileScanner::GetTaskCount() {
  uint32_t total = 0;
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext())
    total += item->GetPayload()->GetTaskCount();
  return total;
}

uint32_t KVX_FileScanner::GetQueuedJobs() {
  std::lock_guard<std::mutex> guard(m_queueLock);
  return static_cast<uint32_t>(m_jobs.size());
}

// Destroys everything the last walk left behind. No worker thread may be running: the jobs, tasks
// and id tables are cleared without the queue lock.
void KVX_FileScanner::ClearWalk() {
  {
    // DescribeWaits may go through the workers at the same time from another thread.
    std::lock_guard<std::mutex> hold(m_workersLock);
    for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
    m_workers.Clear();
  }
  for (Job& job : m_jobs) DropJob(job);
  m_jobs.clear();
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_tasks.Clear();
  m_fileInputs.clear();
  m_ownerIds.clear();
  m_groupIds.clear();
  for (LinkShard& shard : m_linkShards) shard.seen.clear();
}

// ---- starting and controlling the walk

int KVX_FileScanner::Start(const KVX_List<uint32_t>* inputs, uint32_t* error) {
  // Resets the counters, builds the first jobs from the inputs and starts the first workers.
  // Returns 1 once at least one worker runs, even if some inputs could not be read; those carry
  // their own status. On failure error receives the reason.
  auto fail = [error](uint32_t code) {
    if (error != nullptr) *error = code;
    return 0;
  };
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_running > 0) return fail(EBUSY);
  }
  if (inputs == nullptr) return fail(EINVAL);
  // A report selects the tree mode. Without one, both queues are needed to pass file tasks to the
  // consumer.
  if (m_report == nullptr && (m_inputQueue == nullptr || m_outputQueue == nullptr)) return fail(EINVAL);
  ClearWalk();
  m_excludedDirs = 0;
  m_scanTasks = 0;
  m_errorTasks = 0;
  m_scanErrors = 0;
  m_totalDirs = 0;
  m_aborted = 0;
  m_abortCode = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_excludedFiles = 0;
  m_excludedSpace = 0;
  m_readableInputs = 0;
  m_fileLimit = 0;
  m_openDirs = 0;
  m_hardLinks = 0;
  m_saturated = 0;
  m_progress = 0;
  m_stopping = 0;
  m_currentDir[0] = 0;
  m_exclude.ResetLimitLog();
  SetDelays(GetFileDelay(), GetBlockDelay());

  uint32_t threads = m_dirScanThreads;
  if (threads == 0) threads = KVX_GetCpuCount();
  const uint32_t most = KVP_GetMaxProcThreads(0);
  threads = std::min(threads, most);
  // A limit set before the start is kept, but cut to the number of base workers.
  m_activeLimit = std::clamp<uint32_t>(m_activeLimit.load(), 1, threads);
  m_baseThreads = threads;
  // Extra workers only fill what the overall maximum leaves. With 16 processors the maximum is 64;
  // if all 16 serve as base workers, at most 48 extra ones remain, however many were asked for.
  m_extraThreads = std::min(m_ioThreads, most - threads);
  m_ioBoost = 0;

  std::vector<Job> jobs;
  for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetName() == nullptr || item->GetName()[0] == 0) continue;
    auto* task = new (std::nothrow) KVX_FileScanTask(item->GetName(), item->GetPayload());
    if (task == nullptr || !m_tasks.AddItemToTail(task)) {
      delete task;
      // The jobs already built hold lineage references that nothing else would release.
      for (Job& job : jobs) DropJob(job);
      return fail(ENOMEM);
    }
    // Looked up by the name as given; StartInput replaces the task's location with the normalised
    // one.
    task->SetReadsAsOthers(m_rulesAsOthers != nullptr && m_asOthersInputs.count(item->GetName()) != 0);
    StartInput(task, &jobs);
    if (m_aborted) break;
  }
  // File inputs go to the workers in chunks: emitting them here would wait
  // for free file tasks that only the caller itself gives back.
  for (size_t first = 0; first < m_fileInputs.size(); first += kChunkEntries) {
    Job job;
    job.fileFirst = static_cast<uint32_t>(first);
    // 2500 file inputs become three jobs of 1024, 1024 and 452.
    job.fileCount = static_cast<uint32_t>(std::min(kChunkEntries, m_fileInputs.size() - first));
    jobs.push_back(std::move(job));
  }

  // Held until the first workers are started. They need this lock for their first step, so none of
  // them sees a half-built pool or half-set counts.
  std::unique_lock<std::mutex> lock(m_queueLock);
  // Newest first: the first input is taken first.
  for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) m_jobs.push_back(std::move(*it));
  m_pendingJobs = static_cast<uint32_t>(m_jobs.size());
  m_processStatus = KVX_PROC_RUNNING;
  uint32_t lastError = 0;
  {
    std::lock_guard<std::mutex> guard(m_startLock);
    m_startsClosed = 0;
  }
  // The extra workers come last, their indexes past the active limit; their
  // threads start only when a cold cache calls them in.
  uint32_t created = 0;
  for (uint32_t i = 0; i < threads + m_extraThreads; ++i) {
    auto* worker = new (std::nothrow) KVX_FileScannerW(this, i);
    std::unique_lock<std::mutex> listing(m_workersLock);
    // The list lock is taken for each worker anew, so DescribeWaits waits only briefly.
    if (worker == nullptr || !m_workers.AddItemToTail(worker)) {
      delete worker;
      lastError = ENOMEM;
      break;
    }
    // Each worker gets an arena of its own and can add entries without a lock shared with the
    // others.
    if (m_report != nullptr && (worker->m_arena = m_report->NewArena()) == nullptr) {
      lastError = ENOMEM;
      break;
    }
    ++created;
  }
  // If fewer workers could be made, the base is filled first: of 16 base and 48 extra, 20 created
  // give 16 and 4, and 10 created give 10 and 0.
  m_baseThreads = std::min(threads, created);
  m_extraThreads = created - m_baseThreads;
  // One worker for each input to begin with; the others start as the walk
  // hands out more work than the running ones take (PushJobs), so a small
  // tree starts few threads.
  m_startedBase = std::clamp<uint32_t>(static_cast<uint32_t>(m_jobs.size()), 1, std::max<uint32_t>(m_baseThreads, 1));
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_FileScannerW* worker = item->GetPayload();
    if (worker->GetIndex() >= m_startedBase) break;
    // Counted before the thread starts and taken back if it does not.
    ++m_running;
    uint32_t code = 0;
    if (!worker->Lock(&code)) {
      --m_running;
      lastError = code;
      break;
    }
  }
  if (m_running == 0) {
    lock.unlock();
    m_processStatus = KVX_PROC_FAILED;
    // No thread has started, so the jobs can be dropped without the lock.
    for (Job& job : m_jobs) DropJob(job);
    m_jobs.clear();
    m_pendingJobs = 0;
    return fail(lastError != 0 ? lastError : EAGAIN);
  }
  if (error != nullptr) *error = 0;
  return 1;
}

// Resolves one input, checks that it can be read, and adds a job for a directory or records a
// file. An input that cannot be read returns 0 with its status set and leaves the others alone;
// only a failure to add it to the tree aborts the scan.
int KVX_FileScanner::StartInput(KVX_FileScanTask* task, std::vector<Job>* jobs) {
  std::string location = task->GetLocation();
  std::string source;
  if (KVX_IsNetworkShareName(location.c_str())) {
    // A network share is read where it is mounted: where it already is, or
    // mounted read-only for this scan with the profile's login for it (else
    // as guest), until the scan stops.
    char share[KVX_PATH_SIZE];
    if (KVX_NormalizeShareName(location.c_str(), share, sizeof(share))) location = share;
    char user[KVX_NAME_SIZE];
    char password[KVX_NAME_SIZE];
    char path[KVX_PATH_SIZE];
    uint32_t code = 0;
    // The result is not needed: for a share the profile does not list, both texts come back empty,
    // and the mount is tried as guest.
    KVX_NetShareCtrl::GetShareLogin(m_user, location.c_str(), user, sizeof(user), password, sizeof(password));
    const int mounted = KVX_AcquireScanShare(location.c_str(), user, password, this, path, sizeof(path), &code);
    // Wiped right after its last use, with a call the compiler may not drop as it could a plain
    // memset.
    explicit_bzero(password, sizeof(password));
    if (!mounted) {
      Fail(location,
           code == EPERM ? "Network share is not mounted (Mounting network shares needs the server to run as root)"
                         : "Network share is not mounted",
           code);
      SetInputStatus(task, 0, code);
      return 0;
    }
    source = path;
  } else {
    // A relative input starts from the process's working directory: "data" in "/srv" becomes
    // "/srv/data".
    if (location[0] != '/') {
      char cwd[KVX_PATH_SIZE];
      if (getcwd(cwd, sizeof(cwd)) == nullptr) {
        Fail(location, "Cannot read input", static_cast<uint32_t>(errno));
        SetInputStatus(task, 0, static_cast<uint32_t>(errno));
        return 0;
      }
      location = JoinPath(cwd, location.c_str());
    }
    std::vector<char> normal(location.size() + 2);
    if (KVX_NormalizePath(location.c_str(), normal.data(), normal.size())) location = normal.data();
    source = location;
  }
  task->SetLocation(location.c_str());
  task->SetSourcePath(source.c_str());
  SetInputStatus(task, KVX_PROC_RUNNING, 0);

  // The input itself is what the user named: a link to it is followed.
  struct statx st;
  int ok = 0;
  int code = 0;
  for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
    ok = statx(AT_FDCWD, source.c_str(), kStatFlags, KVX_STATX_MASK, &st) == 0;
    code = ok ? 0 : errno;
    // Only the fault tolerant mode tries again, once, and only for errors that may pass.
    if (ok || m_dirScanMode != KVX_SCAN_MODE_FT || !IsRetryWorth(code)) break;
    SleepMs(100);
  }
  if (!ok) {
    Fail(location, "Cannot read input", static_cast<uint32_t>(code));
    SetInputStatus(task, 0, static_cast<uint32_t>(code));
    return 0;
  }
  const int isDir = S_ISDIR(st.stx_mode);
  tagKVX_FILE_DATE dates;
  KVX_GetStatxDates(&st, &dates);
  uint32_t attributes = KVX_GetStatxAttributes(&st, location.c_str());
  if (m_report != nullptr) {
    uint32_t owner = OwnerId(nullptr, st.stx_uid);
    uint32_t group = GroupId(nullptr, st.stx_gid);
    // Inputs are added before the workers start.
    KVX_SizeTree* root = m_report->GetSizeTree();
    KVX_SizeTree* node = nullptr;
    int added = isDir ? m_report->AddTreeDir(nullptr, location.c_str(), &dates, attributes, owner, group, &node)
                      : m_report->AddTreeFile(nullptr, location.c_str(),
                                              m_dscMode == KVX_DSC_DISK ? st.stx_blocks * 512 : st.stx_size,
                                              &dates, attributes, owner, group);
    if (!added) {
      Abort(ENOMEM);
      return 0;
    }
    if (isDir) {
      Job job;
      // The entry just added is the last in the root's list. This holds because no worker runs yet
      // and nobody else appends.
      job.item = root->GetItemList()->last;
      job.node = node;
      job.input = task;
      job.dev = DevOf(st);
      // The input itself starts the chain of ancestors at depth 1; every directory below it links
      // back to this record.
      job.line = NewLineage(nullptr, job.dev, st.stx_ino, 1);
      job.depth = 1;
      // An input has no parent descriptor, so its job carries the full path to open.
      job.name = source;
      jobs->push_back(std::move(job));
    }
  } else if (isDir) {
    Job job;
    job.input = task;
    job.dev = DevOf(st);
    job.line = NewLineage(nullptr, job.dev, st.stx_ino, 1);
    job.depth = 1;
    job.name = source;
    jobs->push_back(std::move(job));
  }
  if (isDir) {
    AddTotalDirs();
    return 1;
  }
  m_totalFiles.fetch_add(1);
  // statx counts blocks in units of 512 bytes whatever the file system's block size: a 10-byte
  // file that occupies 8 blocks counts as 4096 bytes in disk mode and 10 otherwise.
  KVX_SatAddTo(&m_totalSpace, m_dscMode == KVX_DSC_DISK ? st.stx_blocks * 512 : st.stx_size);
  m_readableInputs.fetch_add(1);
  // In task mode a file input is handed on by a worker (EmitFileInputs).
  if (m_report == nullptr) {
    m_fileInputs.push_back(task);
    return 1;
  }
  // A file input is complete as it is.
  SetInputStatus(task, KVX_PROC_COMPLETED, 0);
  return 1;
}

void KVX_FileScanner::SetInputStatus(KVX_FileScanTask* task, uint32_t status, uint32_t code) {
  task->SetStatus(status);
  task->SetErrorCode(code);
  // Called after both fields are set, so the callback can read them from the task. It runs on
  // whichever thread reports the change, often a worker.
  if (m_taskCallback != nullptr) m_taskCallback(task, status, m_callbackData);
}

int KVX_FileScanner::IsDone() {
  std::lock_guard<std::mutex> guard(m_queueLock);
  return m_running == 0 ? 1 : 0;
}

uint32_t KVX_FileScanner::WaitDone(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_queueLock);
  // The walk counts as done when its last worker has left, whether it finished, was stopped or was
  // aborted.
  auto done = [this] { return m_running == 0; };
  if (ms == KVX_INFINITE) {
    m_idleWake.wait(lock, done);
    return KVX_WAIT_OK;
  }
  return m_idleWake.wait_for(lock, std::chrono::milliseconds(ms), done) ? KVX_WAIT_OK : KVX_WAIT_TIMEOUT;
}

// Stops new work and waits up to waitMs for the busy workers to reach a holding point. It returns
// 1 even when the time runs out first, and workers still busy then hold later.
int KVX_FileScanner::Pause(uint32_t waitMs) {
  std::unique_lock<std::mutex> lock(m_queueLock);
  m_paused = 1;
  m_idleWake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_busy == 0; });
  return 1;
}

int KVX_FileScanner::Resume() {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_paused = 0;
  }
  // Wakes the held workers as well as those waiting for jobs.
  m_parkWake.notify_all();
  m_queueWake.notify_all();
  return 1;
}

// Changes how many workers may work at once, at least one and at most as many as exist. Workers
// with an index at or above the limit hold at their next check and go on when it is raised. A
// limit other than the base count also keeps BoostIo from calling in the extra workers.
void KVX_FileScanner::SetActiveThreads(uint32_t count) {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    uint32_t workers = m_workers.Count() > 0 ? m_workers.Count() : count;
    m_activeLimit = std::clamp<uint32_t>(count, 1, std::max<uint32_t>(workers, 1));
  }
  m_parkWake.notify_all();
  m_queueWake.notify_all();
}

// Asks the walk to end and returns without waiting; Stop is still needed to join the threads.
void KVX_FileScanner::Cancel() {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_stopping = 1;
  }
  m_parkWake.notify_all();
  m_queueWake.notify_all();
}

int KVX_FileScanner::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_stopping = 1;
  }
  {
    std::lock_guard<std::mutex> guard(m_startLock);
    // Set under the lock that StartWorkers holds while it starts threads. Either a start is
    // finished before this point and its thread is joined below, or it is refused.
    m_startsClosed = 1;
  }
  m_parkWake.notify_all();
  m_queueWake.notify_all();
  // Workers' stop events end a rule that reads a file's content.
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Unlock("KVX_FileScanner::Stop");
  // Waits only after every worker has been told to stop, so they wind down side by side instead of
  // one after another.
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Wait(KVX_INFINITE);
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Jobs left on the stack still hold open directories and lineage records.
    for (Job& job : m_jobs) DropJob(job);
    m_jobs.clear();
    m_pendingJobs = 0;
    // A pause asked for before the walk started holds it from its first
    // step; one left over from an ended walk holds nothing.
    m_paused = 0;
  }
  // The walk is over: shares mounted for it are let go.
  KVX_ReleaseScanShares(this);
  return 1;
}

std::string KVX_FileScanner::DescribeWaits() {
  std::lock_guard<std::mutex> hold(m_workersLock);
  std::string text;
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) {
    const std::string place = item->GetPayload()->DescribePlace();
    // A worker with no place to tell adds nothing, not even a separator.
    if (place.empty()) continue;
    if (!text.empty()) text += "; ";
    text += place;
  }
  return text;
}

void KVX_FileScanner::Abort(uint32_t code) {
  uint32_t none = 0;
  // Only the first code is kept, since later failures are often consequences of it.
  m_abortCode.compare_exchange_strong(none, code);
  m_aborted = 1;
  {
    // Does not join the workers: it is called on their own threads, and a thread cannot wait for
    // itself.
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_stopping = 1;
  }
  m_parkWake.notify_all();
  m_queueWake.notify_all();
}

void KVX_FileScanner::Fail(const std::string& path, const char* what, uint32_t code) {
  // Counted even without a log, so the number of errors stays right.
  AddScanError();
  if (m_log == nullptr) return;
  char reason[KVX_NAME_SIZE];
  char text[KVX_PATH_SIZE];
  snprintf(text, sizeof(text), "%s: %s", what, KVX_GetErrorDescr(code, reason, sizeof(reason)));
  m_log->AddOperation(path.c_str(), text);
}

// ---- the workers

void KVX_FileScanner::RunWorker(KVX_FileScannerW* worker) {
  // The loop every worker runs. The lock is held for each decision and released only while a job
  // runs. A job counts as pending from the moment it is pushed until it has been run, so a zero
  // count means that no job waits and none is running that could add more.
  std::unique_lock<std::mutex> lock(m_queueLock);
  Job job;
  int have = 0;
  for (;;) {
    if (m_stopping || (!have && m_pendingJobs == 0)) break;
    if (m_paused || worker->GetIndex() >= m_activeLimit) {
      if (have) {
        // Held: the job it was about to start goes back for the others.
        m_jobs.push_back(std::move(job));
        have = 0;
        m_queueWake.notify_one();
      }
      // Woken by a resume, a changed limit, a stop or the end of the walk; the loop then tests all
      // conditions again.
      m_parkWake.wait(lock);
      continue;
    }
    if (!have) {
      if (m_jobs.empty()) {
        if (m_pendingJobs == 0) break;
        // PushJobs reads this count to decide how many workers to wake and whether to start new
        // ones.
        ++m_waiting;
        m_queueWake.wait(lock);
        --m_waiting;
        continue;
      }
      // Taking the newest job makes the walk go deep before it goes wide, which keeps the stack
      // short.
      job = std::move(m_jobs.back());
      m_jobs.pop_back();
    }
    ++m_busy;
    lock.unlock();
    Job next;
    // A worker may keep one of the subdirectories it found and go on with it directly, without a
    // trip through the stack. That job is already counted as pending.
    have = RunJob(job, worker, &next);
    worker->AddTask();
    if (have) job = std::move(next);
    lock.lock();
    --m_busy;
    // Subdirectories were added to the count while the job ran, so it cannot touch zero between a
    // directory and its children.
    if (--m_pendingJobs == 0) {
      // The walk is complete: held workers end too.
      m_queueWake.notify_all();
      m_parkWake.notify_all();
      m_idleWake.notify_all();
    } else if (m_busy == 0 && m_paused) {
      m_idleWake.notify_all();
    }
  }
  // Only a stop leaves the loop with a job still in hand.
  if (have) DropJob(job);
  if (--m_running == 0) m_idleWake.notify_all();
  m_queueWake.notify_all();
}

void KVX_FileScanner::BoostIo() {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Calls in the extra workers at most once a walk, and not while it is paused or stopping. A
    // limit that differs from the base count was set from outside and is respected.
    if (m_ioBoost || m_paused || m_stopping || m_extraThreads == 0 || m_activeLimit != m_baseThreads) return;
    m_ioBoost = 1;
    m_activeLimit = m_baseThreads + m_extraThreads;
    // Counted before they start, so the walk cannot be taken for done.
    m_running += m_extraThreads;
  }
  StartWorkers(m_baseThreads, m_extraThreads);
}

// Holds the calling worker while the walk is paused or its index is over the limit; returns 0 when
// the walk is stopping. The caller must be counted as busy. The first test reads the flags without
// the lock, so calling this often costs little, and a hold is confirmed under the lock.
int KVX_FileScanner::ParkIfPaused(KVX_FileScannerW* worker) {
  if (!m_paused.load(std::memory_order_relaxed) && worker->GetIndex() < m_activeLimit.load(std::memory_order_relaxed))
    return !m_stopping.load(std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(m_queueLock);
  if ((m_paused || worker->GetIndex() >= m_activeLimit) && !m_stopping) {
    // A held worker is not busy, which is what Pause waits for. It counts itself again before it
    // goes on.
    if (--m_busy == 0 && m_paused) m_idleWake.notify_all();
    m_parkWake.wait(lock, [&] { return (!m_paused && worker->GetIndex() < m_activeLimit) || m_stopping; });
    ++m_busy;
  }
  return !m_stopping;
}

// Puts jobs on the stack and empties the vector. With keep, the first job goes to the caller
// instead of the stack but is still counted as pending, because the caller will run it.
void KVX_FileScanner::PushJobs(std::vector<Job>& jobs, Job* keep) {
  if (jobs.empty()) return;
  size_t queued = 0;
  uint32_t firstStart = 0;
  uint32_t starts = 0;
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_pendingJobs += static_cast<uint32_t>(jobs.size());
    // Reversed, so the first listed is taken first.
    const size_t first = keep != nullptr ? 1 : 0;
    // For A, B, C with A kept, C is pushed before B, so B is on top and is taken first.
    for (size_t i = jobs.size(); i-- > first;) m_jobs.push_back(std::move(jobs[i]));
    queued = jobs.size() - first;
    // More work waits than idle workers can take: workers not yet started
    // join in. Counted as running before they start, so the walk cannot be
    // taken for done.
    if (m_jobs.size() > m_waiting && m_startedBase < m_baseThreads && !m_stopping) {
      // With 8 base workers of which 2 are started, 10 jobs on the stack and 1 idle worker, the
      // smaller of 6 and 9 are started: the remaining 6.
      starts = static_cast<uint32_t>(std::min<size_t>(m_baseThreads - m_startedBase, m_jobs.size() - m_waiting));
      firstStart = m_startedBase;
      m_startedBase += starts;
      m_running += starts;
    }
    // Waking more workers than are waiting would have no effect.
    queued = std::min<size_t>(queued, m_waiting);
  }
  if (keep != nullptr) *keep = std::move(jobs[0]);
  for (size_t i = 0; i < queued; ++i) m_queueWake.notify_one();
  jobs.clear();
  // Called after the queue lock is released, since StartWorkers takes it again when a start fails.
  if (starts > 0) StartWorkers(firstStart, starts);
}

// Starts the workers with indexes from first to first + count - 1. The caller has already added
// them to the running count, so each one that does not start is subtracted again, and whoever
// waits for the end is woken if none is left.
void KVX_FileScanner::StartWorkers(uint32_t first, uint32_t count) {
  uint32_t failed = 0;
  {
    // Stop closes the starts first: every thread started here is one it joins.
    std::lock_guard<std::mutex> guard(m_startLock);
    for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_FileScannerW* worker = item->GetPayload();
      if (worker->GetIndex() < first || worker->GetIndex() >= first + count) continue;
      uint32_t code = 0;
      if (m_startsClosed || !worker->Lock(&code)) ++failed;
    }
  }
  if (failed > 0) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_running -= failed;
    if (m_running == 0) m_idleWake.notify_all();
  }
}

KVX_FileScanner::Lineage* KVX_FileScanner::NewLineage(Lineage* up, uint64_t dev, uint64_t ino, uint32_t depth) {
  auto* line = new (std::nothrow) Lineage;
  if (line == nullptr) return nullptr;
  line->dev = dev;
  line->ino = ino;
  line->depth = depth;
  line->up = up;
  // The new record keeps its parent alive; releasing it gives that reference back.
  if (up != nullptr) up->refs.fetch_add(1, std::memory_order_relaxed);
  return line;
}

void KVX_FileScanner::ReleaseLineage(Lineage* line) {
  // Up the chain without recursion: a chain may be thousands deep.
  while (line != nullptr && line->refs.fetch_sub(1) == 1) {
    Lineage* up = line->up;
    delete line;
    line = up;
  }
}

void KVX_FileScanner::ReleaseDir(DirHandle* dir) {
  // The last holder closes the descriptor. Listed chunks and jobs for subdirectories each hold a
  // reference, because they open or stat relative to it.
  if (dir == nullptr || dir->refs.fetch_sub(1) != 1) return;
  if (dir->fd >= 0) {
    close(dir->fd);
    m_openDirs.fetch_sub(1, std::memory_order_relaxed);
  }
  ReleaseLineage(dir->line);
  delete dir;
}

void KVX_FileScanner::DropJob(Job& job) {
  // A chunk job holds its directory through the chunk, any other job through its parent. The
  // pointers are cleared afterwards, so dropping the same job again does nothing.
  if (job.chunk != nullptr) {
    ReleaseDir(job.chunk->dir);
    delete job.chunk;
    job.chunk = nullptr;
  } else {
    ReleaseDir(job.parent);
  }
  job.parent = nullptr;
  ReleaseLineage(job.line);
  job.line = nullptr;
}

// Runs one job and uses up the references it holds. Returns 1 when next was filled with a job the
// worker should go on with.
int KVX_FileScanner::RunJob(Job& job, KVX_FileScannerW* worker, Job* next) {
  if (m_stopping.load(std::memory_order_relaxed)) {
    DropJob(job);
    return 0;
  }
  if (job.chunk != nullptr) {
    Chunk* chunk = job.chunk;
    job.chunk = nullptr;
    return StatChunk(chunk, worker, next);
  }
  if (job.fileCount > 0) return EmitFileInputs(job, worker);
  return ReadDirectory(job, worker, next);
}

// Opens and lists one directory. Full chunks are shared with the other workers while the listing
// goes on, and this worker stats the last one itself. The parent and lineage references move out
// of the job at once, so from here each way out has to release them.
int KVX_FileScanner::ReadDirectory(Job& job, KVX_FileScannerW* worker, Job* next) {
  DirHandle* parent = job.parent;
  job.parent = nullptr;
  Lineage* line = job.line;
  job.line = nullptr;
  // Below an input the setting comes from the parent directory, so it holds for the whole tree.
  const int asOthers = parent != nullptr ? parent->asOthers : job.input != nullptr && job.input->GetReadsAsOthers();
  const char* name = parent == nullptr ? job.name.c_str() : (m_report != nullptr ? job.node->GetName() : job.name.c_str());
  std::string path = parent == nullptr ? job.name : JoinPath(parent->path, name);

  int fd = -1;
  int code = 0;
  // Noted before a call that may block, so DescribeWaits can tell where a worker hangs.
  worker->SetPlace(parent != nullptr ? parent->path : path);
  worker->SetDoing("opening a directory");
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Below an input nothing is followed: a directory swapped for a link is refused.
    fd = parent != nullptr ? openat(parent->fd, name, kOpenFlags | O_NOFOLLOW) : open(path.c_str(), kOpenFlags);
    code = fd >= 0 ? 0 : errno;
    if (fd >= 0 || m_dirScanMode != KVX_SCAN_MODE_FT || !IsRetryWorth(code)) break;
    SleepMs(100);
  }
  // With the child open, or given up, the parent's descriptor is no longer needed here.
  ReleaseDir(parent);
  if (fd < 0) {
    ReleaseLineage(line);
    m_errorTasks.fetch_add(1, std::memory_order_relaxed);
    Fail(path, "Cannot open directory", static_cast<uint32_t>(code));
    if (job.input != nullptr) SetInputStatus(job.input, 0, static_cast<uint32_t>(code));
    return 0;
  }
  // A kernel file system can begin only at an input or where the device changes, so the other
  // directories are spared the query.
  if ((parent == nullptr || job.crossDev) && IsPseudoFileSystem(fd)) {
    close(fd);
    ReleaseLineage(line);
    if (job.item != nullptr) job.item->selected = kEntryDropped;
    // The directory was counted when it was found, before its job was queued; it now moves to the
    // excluded ones.
    m_totalDirs.fetch_sub(1, std::memory_order_relaxed);
    AddExcludedDir();
    if (job.input != nullptr) {
      // An input of this kind was opened without trouble, so it is completed and not failed.
      m_readableInputs.fetch_add(1);
      SetInputStatus(job.input, KVX_PROC_COMPLETED, 0);
    }
    return 0;
  }
  if (job.input != nullptr) {
    m_readableInputs.fetch_add(1);
    SetInputStatus(job.input, KVX_PROC_COMPLETED, 0);
  }
  m_openDirs.fetch_add(1, std::memory_order_relaxed);
  m_scanTasks.fetch_add(1, std::memory_order_relaxed);
  auto* dir = new (std::nothrow) DirHandle;
  if (dir == nullptr) {
    close(fd);
    ReleaseLineage(line);
    m_openDirs.fetch_sub(1, std::memory_order_relaxed);
    Abort(ENOMEM);
    return 0;
  }
  dir->fd = fd;
  dir->line = line;
  dir->dev = job.dev;
  dir->depth = job.depth;
  dir->node = job.node;
  dir->input = job.input;
  dir->asOthers = asOthers;
  dir->path = std::move(path);

  const uint64_t now = NowMs();
  uint64_t shown = m_dirShownAt.load(std::memory_order_relaxed);
  // The directory shown changes at most every 100 ms, and the exchange lets one worker win, so the
  // others skip the lock.
  if (now >= shown + 100 && m_dirShownAt.compare_exchange_strong(shown, now)) SetCurrentDir(dir->path.c_str());
  if ((++worker->m_dirTick % 64) == 0) SleepMs(m_blockDelay.load(std::memory_order_relaxed));

  const int needPath = m_exclude.GetCount() > 0 && m_exclude.NeedsPath();
  const uint32_t childLevel = dir->depth + 1;
  std::vector<Chunk*> ready;
  auto* chunk = new (std::nothrow) Chunk;
  if (chunk == nullptr) {
    ReleaseDir(dir);
    Abort(ENOMEM);
    return 0;
  }
  chunk->dir = dir;
  // The chunk holds a reference of its own beside the one this method keeps until its end.
  dir->refs.fetch_add(1);
  std::string childPath;
  int retried = 0;
  int failed = 0;
  // Taken when first needed: a worker that never reads costs no buffer.
  if (worker->m_buffer.size() < kReadBuffer) worker->m_buffer.resize(kReadBuffer);
  worker->SetPlace(dir->path);
  for (;;) {
    if (!ParkIfPaused(worker)) break;
    worker->SetDoing("reading a directory");
    // Read through the system call itself, which returns as many records as fit the buffer at
    // once. 0 bytes mean the end of the directory.
    long bytes = syscall(SYS_getdents64, fd, worker->m_buffer.data(), worker->m_buffer.size());
    if (bytes < 0) {
      code = errno;
      // One second chance for the whole directory, not one for each read.
      if (!retried && m_dirScanMode == KVX_SCAN_MODE_FT && IsRetryWorth(code)) {
        retried = 1;
        SleepMs(100);
        continue;
      }
      m_errorTasks.fetch_add(1, std::memory_order_relaxed);
      Fail(dir->path, "Cannot read directory", static_cast<uint32_t>(code));
      break;
    }
    if (bytes == 0) break;
    for (long offset = 0; offset < bytes;) {
      auto* entry = reinterpret_cast<LinuxDirent64*>(worker->m_buffer.data() + offset);
      offset += entry->d_reclen;
      const char* entryName = entry->d_name;
      if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0))) continue;
      int isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        // The file system does not say: ask it.
        worker->SetDoing("getting file status");
        struct statx st;
        if (statx(fd, entryName, kStatFlags | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0) {
          Fail(JoinPath(dir->path, entryName), "Cannot get file status", static_cast<uint32_t>(errno));
          continue;
        }
        isDir = S_ISDIR(st.stx_mode);
      }
      if (isDir && m_exclude.GetCount() > 0) {
        const char* full = nullptr;
        size_t fullLength = 0;
        if (needPath) {
          childPath = JoinPath(dir->path, entryName);
          full = childPath.c_str();
          fullLength = childPath.size();
        }
        worker->SetDoing("matching the exclude patterns");
        // Excluded here, at listing time, a directory gets no entry in the tree and is not opened.
        if (m_exclude.IsExcluded(full, fullLength, entryName, &m_stopping)) {
          AddExcludedDir();
          continue;
        }
      }
      const size_t nameLength = strlen(entryName);
      if (chunk->names.size() > UINT32_MAX / 2) continue;
      tagKVX_SIZE_LIST_ITEM* item = nullptr;
      if (m_report != nullptr) {
        // The report's format has a depth limit and its writer refuses a deeper tree, so the entry
        // is left out here and logged.
        if (isDir && childLevel > KVX_QVR_MAX_DEPTH) {
          Fail(JoinPath(dir->path, entryName), "Directory too deep to be recorded", ELOOP);
          continue;
        }
        // Only this worker appends to this directory's list: no lock.
        item = KVX_SizeReport::AddArenaEntry(worker->m_arena, dir->node, entryName, nameLength, isDir);
        if (item == nullptr) {
          failed = 1;
          break;
        }
        // Stays set if the walk stops before the entry is statted; Finish then removes it.
        item->selected = kEntryPending;
        // The arena hands its memory out in order: the lines the next
        // entries and names will take are asked for ahead, so a big
        // directory's reader does not wait on each fresh line.
        __builtin_prefetch(reinterpret_cast<const char*>(item) + 512, 1);
        __builtin_prefetch(item->name + 256, 1);
      }
      // The stats read the names from the chunk's own buffer (memory the
      // process reuses) rather than from the tree's fresh pages.
      chunk->entries.push_back({item, static_cast<uint32_t>(chunk->names.size()), static_cast<uint32_t>(isDir)});
      // The terminator is copied too, so each name can be passed to a system call as it lies
      // there. Entries keep an offset and not a pointer, because the buffer may move as it grows.
      chunk->names.append(entryName, nameLength + 1);
      if (chunk->entries.size() >= kChunkEntries) {
        ready.push_back(chunk);
        const size_t namesBefore = chunk->names.size();
        chunk = new (std::nothrow) Chunk;
        if (chunk == nullptr) {
          failed = 1;
          break;
        }
        chunk->dir = dir;
        dir->refs.fetch_add(1);
        // A big directory: its next chunk is as big.
        try {
          chunk->entries.reserve(kChunkEntries);
          chunk->names.reserve(namesBefore);
        } catch (const std::bad_alloc&) {
        }
      }
    }
    if (failed) {
      Abort(ENOMEM);
      break;
    }
    if (!ready.empty()) {
      // Other workers stat these while this one reads on.
      std::vector<Job> jobs(ready.size());
      for (size_t i = 0; i < ready.size(); ++i) {
        // Tells StatChunk that other workers may be using the same directory descriptor.
        ready[i]->shared = 1;
        jobs[i].chunk = ready[i];
      }
      ready.clear();
      PushJobs(jobs, nullptr);
    }
  }
  // Reached with chunks left only when memory ran out before they could be handed out.
  for (Chunk* left : ready) {
    ReleaseDir(left->dir);
    delete left;
  }
  int kept = 0;
  if (chunk != nullptr) {
    if (!chunk->entries.empty() && !m_stopping.load(std::memory_order_relaxed)) {
      // Statting the last chunk here avoids a trip through the queue, and most small directories
      // have no other.
      kept = StatChunk(chunk, worker, next);
    } else {
      ReleaseDir(chunk->dir);
      delete chunk;
    }
  }
  ReleaseDir(dir);
  return kept;
}

// Returns 1 when the folder is the same directory, by device and inode, as one of its own
// ancestors, and logs it. Entering it would repeat the walk without end.
int KVX_FileScanner::IsLoop(const DirHandle* dir, const struct statx& st, const char* name) {
  // Two places of one directory are a bind mount, whose root is a mount
  // root: only those are looked up the lineage, the other folders cost
  // nothing. A kernel that does not say which are looks up every folder.
  if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && !(st.stx_attributes & STATX_ATTR_MOUNT_ROOT)) return 0;
  const uint64_t dev = DevOf(st);
  const Lineage* same = dir->line;
  while (same != nullptr && (same->dev != dev || same->ino != st.stx_ino)) same = same->up;
  if (same == nullptr) return 0;
  // The ancestor's path: the directory's, less the names below that level.
  std::string above = dir->path;
  // Cuts one name per level: from "/data/x/y" at depth 3 to an ancestor at depth 1 two names go
  // and "/data" remains. The root keeps its slash.
  for (uint32_t level = dir->depth; level > same->depth; --level) {
    const size_t cut = above.rfind('/');
    if (cut == std::string::npos) break;
    above.resize(cut == 0 ? 1 : cut);
  }
  const std::string path = JoinPath(dir->path, name);
  AddScanError();
  if (m_log != nullptr) {
    const std::string text = "File system loop detected; '" + path + "' is part of the same file system loop as '" +
                             above + "'";
    m_log->AddOperation(path.c_str(), text.c_str());
  }
  return 1;
}

// Stats every name of a chunk, fills in or emits the files and collects the subdirectories as
// jobs. It takes over the chunk and its reference to the directory. Returns 1 when next holds a
// subdirectory for this worker.
int KVX_FileScanner::StatChunk(Chunk* chunk, KVX_FileScannerW* worker, Job* next) {
  DirHandle* dir = chunk->dir;
  const int treeMode = m_report != nullptr;
  const int needTask = !treeMode || m_rules != nullptr || m_fileCallback != nullptr;
  // Made once for each worker and filled anew for each file.
  if (needTask && !worker->m_task) worker->m_task.reset(new (std::nothrow) KVX_FileTask(KVX_TASK_SCAN));
  std::vector<Job> subdirs;
  uint64_t files = 0;
  uint64_t space = 0;
  uint32_t dirs = 0;
  // Totals are gathered locally and added now and then, so the workers do not contend for the
  // shared counters on every file.
  auto flush = [&] {
    if (files != 0) m_totalFiles.fetch_add(files, std::memory_order_relaxed);
    if (space != 0) KVX_SatAddTo(&m_totalSpace, space);
    if (dirs != 0) m_totalDirs.fetch_add(dirs, std::memory_order_relaxed);
    files = space = dirs = 0;
  };
  // Chunks of one big directory are statted by every worker at once. Each
  // stat takes a reference on the descriptor it is relative to, so sharing
  // the directory's descriptor would make the workers fight over one
  // counter: each opens the directory anew for its chunk.
  int fd = dir->fd;
  int ownFd = -1;
  if (chunk->shared) {
    ownFd = openat(dir->fd, ".", kOpenFlags);
    // If the directory cannot be opened anew, the shared descriptor still works and is only
    // slower.
    if (ownFd >= 0) fd = ownFd;
  }
  uint32_t done = 0;
  worker->SetPlace(dir->path);
  // Timed only while extra workers could still help.
  const int timed = m_extraThreads > 0 && !m_ioBoost.load(std::memory_order_relaxed);
  uint64_t batchStart = timed ? NowUs() : 0;
  for (Entry& entry : chunk->entries) {
    // A full chunk of 1024 entries holds 63 timed batches, which makes three windows of 16 and 15
    // batches towards the next. The counts stay with the worker, so a window may span several
    // chunks. Six slow batches within one window call in the extra workers.
    if (timed && done > 0 && done % kStatBatch == 0) {
      const uint64_t now = NowUs();
      if (now - batchStart > kSlowBatchUs) ++worker->m_slowBatches;
      batchStart = now;
      if (++worker->m_batches == kBatchWindow) {
        if (worker->m_slowBatches >= kSlowBatchesForIo) BoostIo();
        worker->m_batches = 0;
        worker->m_slowBatches = 0;
      }
    }
    // The shared totals and the hold check come once per 256 entries; a stop is looked at on every
    // entry.
    if ((++done & 255) == 0) {
      flush();
      if (!ParkIfPaused(worker)) break;
    } else if (m_stopping.load(std::memory_order_relaxed)) {
      break;
    }
    tagKVX_SIZE_LIST_ITEM* item = entry.item;
    const char* name = chunk->names.data() + entry.nameOffset;
    struct statx st;
    int ok = 0;
    int code = 0;
    worker->SetDoing("getting file status");
    for (int attempt = 0; attempt < 2; ++attempt) {
      ok = statx(fd, name, kStatFlags | AT_SYMLINK_NOFOLLOW, KVX_STATX_MASK, &st) == 0;
      code = ok ? 0 : errno;
      if (ok || m_dirScanMode != KVX_SCAN_MODE_FT || !IsRetryWorth(code)) break;
      SleepMs(100);
    }
    if (!ok) {
      Fail(JoinPath(dir->path, name), "Cannot get file status", static_cast<uint32_t>(code));
      if (treeMode) item->selected = kEntryDropped;
      continue;
    }
    const int isDir = S_ISDIR(st.stx_mode);
    // The tree entry was made as a file or a directory when it was listed and cannot change its
    // kind now.
    if (treeMode && isDir != static_cast<int>(entry.isDir)) {
      Fail(JoinPath(dir->path, name), "Replaced while the scan read its directory", ENOENT);
      item->selected = kEntryDropped;
      continue;
    }
    if (isDir && IsLoop(dir, st, name)) {
      if (treeMode) item->selected = kEntryDropped;
      continue;
    }
    if (isDir) {
      if (treeMode) {
        KVX_GetStatxDates(&st, &item->dates);
        item->attributes = KVX_GetStatxAttributes(&st, name);
        item->owner = OwnerId(worker, st.stx_uid);
        item->group = GroupId(worker, st.stx_gid);
        item->selected = 0;
      }
      ++dirs;
      Job job;
      job.parent = dir;
      // The job opens the subdirectory relative to this one, so the descriptor has to stay open
      // until then.
      dir->refs.fetch_add(1);
      job.item = item;
      job.node = treeMode ? item->subtree : nullptr;
      job.dev = DevOf(st);
      job.depth = dir->depth + 1;
      job.line = NewLineage(dir->line, job.dev, st.stx_ino, job.depth);
      // A change of device marks a mount point, which ReadDirectory checks for a kernel file
      // system.
      job.crossDev = job.dev != dir->dev;
      if (!treeMode) job.name = name;
      subdirs.push_back(std::move(job));
      continue;
    }

    const uint64_t size = m_dscMode == KVX_DSC_DISK ? st.stx_blocks * 512 : st.stx_size;
    KVX_FileTask* task = needTask ? worker->m_task.get() : nullptr;
    if (treeMode && task != nullptr) {
      uint32_t fillError = 0;
      if (KVX_FillFileTask(task, dir->path.c_str(), name, &st, &fillError)) {
        task->SetScanRoot(dir->input != nullptr ? dir->input->GetSourcePath() : "");
        if (m_rules != nullptr) {
          uint32_t ruleError = 0;
          worker->SetDoing("applying the rules");
          // Falls back to the ordinary rules when no second list was given.
          KVX_SearchRuleList* rules = dir->asOthers && m_rulesAsOthers != nullptr ? m_rulesAsOthers : m_rules;
          int passed = rules->Evaluate(task, worker->GetStopEvent(), 0, &ruleError);
          // A stop that interrupts a rule is not an error of the file and is not logged.
          if (!passed && ruleError != 0 && ruleError != KVX_ERR_STOPPED)
            Fail(JoinPath(dir->path, name), "Cannot apply the rules", ruleError);
          if (!passed) {
            // In tree mode a file the rules turn away counts only among the excluded ones, not in
            // the totals.
            m_excludedFiles.fetch_add(1, std::memory_order_relaxed);
            KVX_SatAddTo(&m_excludedSpace, size);
            item->selected = kEntryDropped;
            continue;
          }
        }
        if (m_fileCallback != nullptr) m_fileCallback(task, m_fileContext);
      } else if (m_rules != nullptr) {
        // Kept: a file the rules cannot see is not left out silently.
        Fail(JoinPath(dir->path, name), "Cannot apply the rules", fillError);
      }
    }

    // The report counts files in 32 bits; checked while the count is flushed
    // (a worker adds at most 256 before that), with room for every worker.
    if (files == 0 && m_totalFiles.load(std::memory_order_relaxed) >= kFileLimit) {
      m_fileLimit = 1;
      if (treeMode) item->selected = kEntryDropped;
      Abort(EOVERFLOW);
      break;
    }
    uint64_t counted = size;
    // A file with several names is counted once in the running space: the first worker to insert
    // its device and inode adds the size, later ones add 0. Each name still counts as a file.
    if (st.stx_nlink > 1) {
      const uint64_t dev = DevOf(st);
      const unsigned __int128 key = (static_cast<unsigned __int128>(dev) << 64) | st.stx_ino;
      // The seen keys are spread over several sets, each with its own lock, so two workers collide
      // only when their keys fall into the same one.
      LinkShard& shard = m_linkShards[LinkKeyHash()(key) % kLinkShards];
      {
        std::lock_guard<std::mutex> guard(shard.lock);
        if (!shard.seen.insert(key).second) counted = 0;
      }
      // Which link was met first depends on thread timing, so all of them are kept for Finish to
      // choose from.
      if (treeMode) worker->m_links.push_back({dev, st.stx_ino, item, dir->node});
    }
    ++files;
    KVX_SatAddTo(&space, counted);
    if (treeMode) {
      item->size = size;
      KVX_GetStatxDates(&st, &item->dates);
      item->attributes = KVX_GetStatxAttributes(&st, name);
      item->owner = OwnerId(worker, st.stx_uid);
      item->group = GroupId(worker, st.stx_gid);
      item->selected = 0;
    } else if (!EmitTask(worker, dir->path, name, &st)) {
      break;
    }
    // Sleeps after every 256 files this worker handles, counted across chunks.
    if ((++worker->m_fileTick % 256) == 0) SleepMs(m_fileDelay.load(std::memory_order_relaxed));
  }
  // The subdirectories must be in the total before their jobs are pushed, because ReadDirectory
  // may subtract one again.
  flush();
  if (ownFd >= 0) close(ownFd);
  const int kept = !subdirs.empty() && !m_stopping.load(std::memory_order_relaxed);
  // When stopping, nothing is kept; all jobs go to the stack and are dropped from there.
  PushJobs(subdirs, kept ? next : nullptr);
  ReleaseDir(dir);
  delete chunk;
  return kept;
}

// Hands on a range of the inputs that are single files. Each is statted again, since some time may
// have passed since Start. When the walk stops, the inputs not reached keep their running status.
int KVX_FileScanner::EmitFileInputs(Job& job, KVX_FileScannerW* worker) {
  const uint32_t end = std::min<uint32_t>(job.fileFirst + job.fileCount, static_cast<uint32_t>(m_fileInputs.size()));
  for (uint32_t i = job.fileFirst; i < end; ++i) {
    if ((i - job.fileFirst + 1) % 256 == 0) {
      if (!ParkIfPaused(worker)) break;
      SleepMs(m_fileDelay.load(std::memory_order_relaxed));
    } else if (m_stopping.load(std::memory_order_relaxed)) {
      break;
    }
    KVX_FileScanTask* input = m_fileInputs[i];
    const std::string source = input->GetSourcePath();
    // As in StartInput: the input itself is what the user named.
    struct statx st;
    if (statx(AT_FDCWD, source.c_str(), kStatFlags, KVX_STATX_MASK, &st) != 0) {
      const uint32_t code = static_cast<uint32_t>(errno);
      Fail(source, "Cannot read input", code);
      SetInputStatus(input, 0, code);
      continue;
    }
    const size_t cut = source.rfind('/');
    // "/etc/hosts" is split into "/etc" and "hosts"; a file directly below the root gets "/" as
    // its directory.
    const std::string dir = cut == 0 || cut == std::string::npos ? std::string("/") : source.substr(0, cut);
    if (!EmitTask(worker, dir, KVX_GetFileName(source.c_str()), &st)) break;
    SetInputStatus(input, KVX_PROC_COMPLETED, 0);
  }
  job.fileCount = 0;
  return 0;
}

// Takes a free task from the input queue, describes the file in it and puts it on the output
// queue. Returns 0 only when the walk is stopping; a file that is turned away or cannot be
// described returns 1, so the walk goes on.
int KVX_FileScanner::EmitTask(KVX_FileScannerW* worker, const std::string& dir, const char* name,
                              const struct statx* st) {
  KVX_FileTask* task = nullptr;
  // Waits in steps of 100 ms, so a stop is noticed even when the consumer gives no task back.
  while (m_inputQueue->Get(&task, 100) != KVX_WAIT_OK || task == nullptr) {
    if (m_stopping.load()) return 0;
  }
  task->Reset(KVX_TASK_SCAN);
  uint32_t code = 0;
  if (!KVX_FillFileTask(task, dir.c_str(), name, st, &code)) {
    Fail(JoinPath(dir, name), "Cannot describe file", code);
    // The task goes back to the free ones; if it were kept, the pool would shrink with each such
    // file.
    m_inputQueue->Put(task);
    return 1;
  }
  // A file the rules turn away is not handed on.
  if (m_rules != nullptr) {
    uint32_t ruleError = 0;
    const int passed = m_rules->Evaluate(task, worker != nullptr ? worker->GetStopEvent() : nullptr, 0, &ruleError);
    if (!passed && ruleError != 0 && ruleError != KVX_ERR_STOPPED)
      Fail(JoinPath(dir, name), "Cannot apply the rules", ruleError);
    if (!passed) {
      m_excludedFiles.fetch_add(1, std::memory_order_relaxed);
      KVX_SatAddTo(&m_excludedSpace, m_dscMode == KVX_DSC_DISK ? st->stx_blocks * 512 : st->stx_size);
      m_inputQueue->Put(task);
      return 1;
    }
  }
  // The output queue may be full; the task is offered again every millisecond until it is taken or
  // the walk stops.
  while (!m_outputQueue->Put(task)) {
    if (m_stopping.load()) {
      m_inputQueue->Put(task);
      return 0;
    }
    SleepMs(1);
  }
  return 1;
}

// ---- owners and groups

uint32_t KVX_FileScanner::OwnerId(KVX_FileScannerW* worker, uint32_t uid) {
  // Looks in the worker's own small cache first, which needs no lock; neighbouring files mostly
  // share an owner. A null worker, as used while the inputs are added, goes straight to the shared
  // table.
  if (worker != nullptr)
    for (uint32_t i = 0; i < worker->m_ownerCount; ++i)
      if (worker->m_owners[i].key == uid) return worker->m_owners[i].value;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(m_ownerLock);
    auto found = std::find_if(m_ownerIds.begin(), m_ownerIds.end(), [uid](auto& p) { return p.first == uid; });
    if (found != m_ownerIds.end()) {
      id = found->second;
    } else {
      char name[KVX_NAME_SIZE];
      // Without a name, or when names are not wanted, the number itself becomes the name.
      if (!m_updateUserNames || !KVX_GetUserNameById(uid, name, sizeof(name)))
        snprintf(name, sizeof(name), "%" PRIu32, uid);
      KVX_UserInfo* info = nullptr;
      if (m_report->GetUserList()->AddUser(name, &info) && info != nullptr) id = info->GetUserId();
      // Remembered even when no record could be made and id is 0, so the lookup is not repeated
      // for every file.
      m_ownerIds.emplace_back(uid, id);
    }
  }
  // The first four ids fill the cache; after that the turn counter, cut to 0 to 3, picks the one
  // to replace.
  if (worker != nullptr) {
    // Four recent ids, replaced in turn.
    worker->m_owners[worker->m_ownerCount < 4 ? worker->m_ownerCount++ : (worker->m_cacheTurn++ & 3)] = {uid, id};
  }
  return id;
}

// Works as OwnerId does, for groups, under the same lock and with the same turn counter.
uint32_t KVX_FileScanner::GroupId(KVX_FileScannerW* worker, uint32_t gid) {
  if (worker != nullptr)
    for (uint32_t i = 0; i < worker->m_groupCount; ++i)
      if (worker->m_groups[i].key == gid) return worker->m_groups[i].value;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(m_ownerLock);
    auto found = std::find_if(m_groupIds.begin(), m_groupIds.end(), [gid](auto& p) { return p.first == gid; });
    if (found != m_groupIds.end()) {
      id = found->second;
    } else {
      char name[KVX_NAME_SIZE];
      if (!m_updateUserNames || !KVX_GetGroupNameById(gid, name, sizeof(name)))
        snprintf(name, sizeof(name), "%" PRIu32, gid);
      KVX_UserInfo* info = nullptr;
      if (m_report->GetGroupList()->AddUser(name, &info) && info != nullptr) id = info->GetUserId();
      m_groupIds.emplace_back(gid, id);
    }
  }
  if (worker != nullptr) {
    // Four recent ids, replaced in turn.
    worker->m_groups[worker->m_groupCount < 4 ? worker->m_groupCount++ : (worker->m_cacheTurn++ & 3)] = {gid, id};
  }
  return id;
}

// ---- after the walk

namespace {

std::string FullPathOf(const KVX_SizeTree* parent, const char* name) {
  std::string path(256, '\0');
  uint32_t length = 0;
  // Tries a buffer of 256 bytes first and repeats with the length the failed call reported. If
  // that fails too, the path is empty.
  if (!parent->BuildFullName(path.data(), static_cast<uint32_t>(path.size()), &length)) {
    path.assign(static_cast<size_t>(length) + 1, '\0');
    if (!parent->BuildFullName(path.data(), static_cast<uint32_t>(path.size()), &length)) return std::string();
  }
  path.resize(length);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

// Gives the records ids in name order, so a report does not depend on which
// worker met an owner first. Returns old id -> new id.
std::vector<uint32_t> RenumberUsers(KVX_UserList* list, std::vector<KVX_UserInfo*>* byId) {
  std::vector<std::pair<std::string, uint32_t>> users;
  uint32_t highest = 0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    users.emplace_back(item->GetPayload()->GetUserName(), item->GetPayload()->GetUserId());
    highest = std::max(highest, item->GetPayload()->GetUserId());
  }
  // Sorted by name, so adding the users in this order gives ids that follow the names.
  std::sort(users.begin(), users.end());
  std::vector<uint32_t> map(static_cast<size_t>(highest) + 1, 0);
  // The names were copied above because clearing the list ends the records they came from.
  list->ClearAll();
  byId->assign(users.size() + 1, nullptr);
  for (auto& user : users) {
    KVX_UserInfo* info = nullptr;
    // An id whose user cannot be added keeps the 0 already in the map, meaning no owner.
    if (!list->AddUser(user.first.c_str(), &info) || info == nullptr) continue;
    map[user.second] = info->GetUserId();
    if (info->GetUserId() < byId->size()) (*byId)[info->GetUserId()] = info;
  }
  return map;
}

}  // namespace

// Turns the raw tree of a finished walk into the final one: settles hard links, renumbers owners
// and groups, removes unread entries, and computes the totals. Returns 0 while workers still run,
// because it changes the lists they write to without a lock. In task mode there is nothing to do.
int KVX_FileScanner::Finish() {
  if (m_report == nullptr) return 1;
  if (!IsDone()) return 0;
  KVX_SizeTree* root = m_report->GetSizeTree();

  // Of the links of one file met by the walk, the one whose path sorts
  // first carries the space; the others keep their size but add nothing.
  std::vector<tagKVX_SCAN_LINK> links;
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) {
    auto& own = item->GetPayload()->m_links;
    links.insert(links.end(), own.begin(), own.end());
    own.clear();
    own.shrink_to_fit();
  }
  // Brings the links of one file together. Their order within a group does not matter, since the
  // path decides below.
  std::sort(links.begin(), links.end(), [](const tagKVX_SCAN_LINK& a, const tagKVX_SCAN_LINK& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
  });
  m_hardLinks = 0;
  for (size_t first = 0; first < links.size();) {
    size_t end = first + 1;
    while (end < links.size() && links[end].dev == links[first].dev && links[end].ino == links[first].ino) ++end;
    if (end - first > 1) {
      size_t keep = links.size();
      std::string keepPath;
      for (size_t i = first; i < end; ++i) {
        if (links[i].item->selected != 0) continue;
        // Comparing paths makes the choice the same on every run, however the threads were timed.
        // Of "/a/x", "/b/x" and "/c/x" with 100 bytes each, "/a/x" carries the 100, the other two
        // are marked, and the total grows by 100.
        std::string path = FullPathOf(links[i].parent, links[i].item->name);
        if (keep == links.size() || path < keepPath) {
          keep = i;
          keepPath = std::move(path);
        }
      }
      for (size_t i = first; i < end; ++i) {
        if (i == keep || links[i].item->selected != 0) continue;
        links[i].item->attributes |= KVX_ATTR_SCAN_HARDLINK;
        ++m_hardLinks;
      }
    }
    first = end;
  }
  links.clear();
  links.shrink_to_fit();

  // Has to come before the pass below, which maps each entry's old ids through these tables and
  // adds its size to the new records.
  std::vector<KVX_UserInfo*> owners;
  std::vector<KVX_UserInfo*> groups;
  std::vector<uint32_t> ownerMap = RenumberUsers(m_report->GetUserList(), &owners);
  std::vector<uint32_t> groupMap = RenumberUsers(m_report->GetGroupList(), &groups);

  // Depth first, in one pass over the entries: drop what the walk left out
  // or never read, number the directories in visiting order, and add up
  // each directory's own files.
  struct Visit {
    KVX_SizeTree* node;
    tagKVX_SIZE_LIST_ITEM* item;  // its entry in the parent (null for the root)
  };
  std::vector<Visit> order;
  std::vector<Visit> stack(1, Visit{root, nullptr});
  std::vector<Visit> children;
  uint32_t nextId = 1;
  uint32_t saturated = 0;  // KVX_SAT_ bits of the totals that stopped at the top
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    order.push_back(visit);
    KVX_SizeTree* node = visit.node;
    // Numbers follow the visiting order: for a root holding A and B, with A1 inside A, A gets 1,
    // A1 gets 2 and B gets 3. The root's own number is left alone.
    if (node != root) node->SetTreeId(nextId++);
    tagKVX_SIZE_LIST* list = node->GetItemList();
    tagKVX_SIZE_LIST_ITEM* last = nullptr;
    uint32_t count = 0;
    uint32_t fileCount = 0;
    uint64_t space = 0;
    children.clear();
    for (tagKVX_SIZE_LIST_ITEM** link = &list->first; *link != nullptr;) {
      tagKVX_SIZE_LIST_ITEM* item = *link;
      // Covers dropped entries as well as pending ones from a stopped walk. Unlinking a directory
      // also keeps its subtree from being visited.
      if (item->selected != 0) {
        *link = item->next;
        continue;
      }
      // Ids outside the table become 0, and 0 itself maps to 0 because no old record fills that
      // place.
      item->owner = item->owner < ownerMap.size() ? ownerMap[item->owner] : 0;
      item->group = item->group < groupMap.size() ? groupMap[item->group] : 0;
      if (item->subtree != nullptr) {
        children.push_back(Visit{item->subtree, item});
      } else {
        // A marked link still counts as a file for its directory, owner and group, but with no
        // space.
        const uint64_t counted = (item->attributes & KVX_ATTR_SCAN_HARDLINK) ? 0 : item->size;
        ++fileCount;
        if (KVX_SatAddTo(&space, counted)) saturated |= KVX_SAT_SPACE;
        if (item->owner != 0 && item->owner < owners.size() && owners[item->owner] != nullptr &&
            KVX_SatAddFile(owners[item->owner], counted))
          saturated |= KVX_SAT_OWNERS;
        if (item->group != 0 && item->group < groups.size() && groups[item->group] != nullptr &&
            KVX_SatAddFile(groups[item->group], counted))
          saturated |= KVX_SAT_GROUPS;
      }
      last = item;
      ++count;
      link = &item->next;
    }
    // Unlinking may have removed the old last entry, so both fields are set anew from what was
    // kept.
    list->last = last;
    list->count = count;
    node->SetFileCount(fileCount);
    node->SetTotalDirs(0);
    node->SetTotalFiles(fileCount);
    node->SetTotalSpace(space);
    // Pushed in reverse, so the first directory listed is popped first and the numbers follow the
    // listing.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }

  // Children come after their parent in visiting order: backwards, every
  // subtree is complete before it is added to its parent.
  for (size_t i = order.size(); i-- > 1;) {
    // For the order root, A, A1, B this handles B, A1, A: A receives A1's totals before it passes
    // its own on to the root. Index 0, the root, has no parent and is left out.
    KVX_SizeTree* node = order[i].node;
    KVX_SizeTree* parent = node->GetParentTree();
    order[i].item->size = node->GetTotalSpace();
    // The counts stay below the file limit; the space may not.
    parent->SetTotalDirs(parent->GetTotalDirs() + 1 + node->GetTotalDirs());
    parent->SetTotalFiles(parent->GetTotalFiles() + node->GetTotalFiles());
    uint64_t space = parent->GetTotalSpace();
    if (KVX_SatAddTo(&space, node->GetTotalSpace())) saturated |= KVX_SAT_SPACE;
    parent->SetTotalSpace(space);
  }
  m_saturated = saturated;
  // The running totals of the walk give way to the ones from the tree, which no longer contain
  // removed entries.
  m_totalDirs = root->GetTotalDirs();
  m_totalFiles = root->GetTotalFiles();
  m_totalSpace = root->GetTotalSpace();
  m_processStatus = KVX_PROC_COMPLETED;
  return 1;
}
