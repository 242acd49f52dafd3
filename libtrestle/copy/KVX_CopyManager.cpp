/*
 * Runs a copy or move on several threads. Init pairs the command's inputs with destinations as
 * roots; StartProcess resets the counters, holds the destination, fills a task pool and starts the
 * workers, then the manager's own thread. That thread checks the roots against the listing, has
 * the scanner walk the accepted ones, waits for the workers and makes the last pass over
 * directories. The scanner takes task objects from a free queue and hands them on through a work
 * queue. Counters and flags are atomics for pollers, while shared sets and lists have mutexes.
 * Init must succeed before StartProcess.
 */
#include "libtrestle/copy/KVX_CopyManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestle/copy/KVX_CopyWorker.h"

namespace {

// StartProcess caps the task pool at this size, so the tasks in circulation do not outnumber the
// slots asked for in either queue.
constexpr uint32_t kQueueCapacity = 1024;
constexpr uint32_t kTasksPerWorker = 4;

// With "/home" as working directory, "a/b" becomes "/home/a/b" before it is normalised. If the
// working directory or the normal form cannot be had, the text so far is returned, so callers get
// no sign of failure.
std::string AbsoluteNormal(const char* path) {
  std::string location = path != nullptr ? path : "";
  if (!location.empty() && location[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) location = std::string(cwd) + "/" + location;
  }
  std::vector<char> normal(location.size() + 2);
  if (KVX_NormalizePath(location.c_str(), normal.data(), normal.size())) location = normal.data();
  return location;
}

// Expects normalised paths, as it compares text alone. "/data" holds "/data/x" but not
// "/database": the character after the prefix, at index 5, has to be a slash. The root directory
// has no such extra slash and is answered first.
int IsInside(const std::string& path, const std::string& dir) {
  if (path == dir) return 1;
  if (dir == "/") return 1;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// Gives a copied directory its source's metadata by the rules of a file's
// copy; failures go to the manager's log.
class DirCopier : public KVX_FileCopier {
 public:
  explicit DirCopier(KVX_CopyManager* manager) : KVX_FileCopier(manager->GetCopyCommand()), m_manager(manager) {
    SetListing(manager->GetListing());
    SetDestRoot(manager->GetDestRoot());
  }

 protected:
  void CopyError(const char* path, const char* what, uint32_t code) override { m_manager->AddError(path, what, code); }
  // Progress measures file content against the selection, so what a directory's metadata adds is
  // dropped.
  void CopyProgress(uint64_t /*bytes*/) override {}
  int CopyStopping() override { return m_manager->IsStopping(); }
  // CopyDirectoryTree has made the directory through CreateDestDir before it uses this object, so
  // no parent is left to make.
  int MakeDestParent(const char* /*dest*/) override { return 1; }

 private:
  KVX_CopyManager* m_manager;
};

}  // namespace

KVX_CopyManager::KVX_CopyManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config),
      m_user(user),
      m_options(options),
      m_results("Results"),
      m_freeTasks(kQueueCapacity),
      m_workTasks(kQueueCapacity),
      m_scanner(user),
      m_command(user),
      m_log(config, user) {}

// StopProcess(0) returns at once when the status is already final, though the thread may still be
// returning; the second Wait covers that. The workers go last because the manager's thread walks
// their list until it ends.
KVX_CopyManager::~KVX_CopyManager() {
  StopProcess(0);
  Unlock("~KVX_CopyManager");
  Wait(KVX_INFINITE);
  StopThreads();
}

int KVX_CopyManager::Init(KVX_CopyCommand* command, KVX_ConfigObj* options, KVX_Listing listing) {
  const uint32_t status = m_processStatus.load();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED || command == nullptr) return 0;
  if (options != nullptr) m_options = options;
  m_command = *command;
  // From here on a failing Init leaves m_roots empty, and StartProcess refuses to run without
  // roots. The command itself has been replaced by then.
  m_roots.clear();
  if (m_command.GetInputs()->Count() == 0 || m_command.GetDestDir()[0] == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_CopyManager::Init: no input or no destination directory");
    return 0;
  }
  // Files the rules turn away are left where they are.
  m_rules.reset();
  if (m_command.GetSearchRules() != nullptr && m_command.GetSearchRules()->GetRuleCount() > 0) {
    m_rules.reset(new (std::nothrow) KVX_SearchRuleList(m_user));
    if (!m_rules || !m_rules->SetContent(m_command.GetSearchRules()) || !m_rules->Init(m_config, m_user, m_options)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_CopyManager::Init: the command's rules cannot be read");
      m_rules.reset();
      return 0;
    }
  }
  const std::string destDir = AbsoluteNormal(m_command.GetDestDir());
  for (auto* item = m_command.GetInputs()->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetName() == nullptr || item->GetName()[0] == 0) continue;
    InputRoot root;
    root.source = AbsoluteNormal(item->GetName());
    // Its kind as the walk reaches it; the run reaches it again, compared
    // with the listing and with this kind, before anything of it is copied.
    KVX_SafePath kind;
    root.isDir = kind.OpenDir(root.source.c_str());
    root.dest = destDir;
    const char* last = KVX_GetFileName(root.source.c_str());
    // With the flag set, "/src/photos" copied to "/backup" goes to "/backup/photos"; without it
    // the folder's content lands in "/backup" itself.
    if (root.isDir && (m_command.GetCopyMetaData() & KVX_COPY_META_INPUT_DIR) != 0 && last != nullptr && last[0] != 0)
      root.dest = destDir == "/" ? "/" + std::string(last) : destDir + "/" + last;
    // A copy into its own source would walk what it writes.
    if (root.isDir && IsInside(root.dest, root.source)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_CopyManager::Init: destination is inside the source - %s",
                 root.source.c_str());
      m_roots.clear();
      return 0;
    }
    m_roots.push_back(root);
  }
  // Two inputs whose destinations overlap may send two files to one place.
  m_trackDests = 0;
  // Where a root can write: the whole tree below a directory's destination, or one exact path for
  // a file. "/a/x.txt" and "/b/x.txt" sent to "/dst" both give "/dst/x.txt", so their destinations
  // have to be tracked.
  auto region = [](const InputRoot& root) {
    return root.isDir ? root.dest : root.dest + "/" + KVX_GetFileName(root.source.c_str());
  };
  for (size_t i = 0; i < m_roots.size() && !m_trackDests; ++i)
    for (size_t j = i + 1; j < m_roots.size() && !m_trackDests; ++j) {
      const std::string a = region(m_roots[i]);
      const std::string b = region(m_roots[j]);
      if ((m_roots[i].isDir && IsInside(b, a)) || (m_roots[j].isDir && IsInside(a, b)) || a == b) m_trackDests = 1;
    }
  if (m_roots.empty()) return 0;
  std::vector<std::string> sources;
  for (const InputRoot& root : m_roots) sources.push_back(root.source);
  // The listing is asked about the absolute, normalised sources, the same strings the run later
  // opens. It is stored after it accepts, so a refused request leaves the earlier m_listing and
  // m_destDir in place.
  if (!listing.AcceptsRequest(sources)) {
    m_roots.clear();
    return 0;
  }
  m_listing = std::move(listing);
  m_destDir = destDir;
  return 1;
}

// The list holds bare pointers, so each worker is destroyed before Clear drops the last reference
// to it.
void KVX_CopyManager::StopThreads() {
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_workers.Clear();
  m_scanner.Stop();
}

// The queues hold bare pointers to tasks that m_taskPool owns, so both are drained, without
// waiting, before the pool is released. No scanner or worker may still be using a task: callers
// stop the threads first or have not started them yet.
void KVX_CopyManager::FreeTasks() {
  KVX_FileTask* task = nullptr;
  while (m_freeTasks.Get(&task, 0) == KVX_WAIT_OK) {
  }
  while (m_workTasks.Get(&task, 0) == KVX_WAIT_OK) {
  }
  m_taskPool.clear();
}

// The steady clock has no fixed epoch but does not jump when the system time is set, so the values
// are good for differences.
uint64_t KVX_CopyManager::NowMs() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int KVX_CopyManager::StartProcess() {
  const uint32_t status = m_processStatus.load();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED || m_roots.empty()) return 0;
  Wait(KVX_INFINITE);  // a thread of an earlier copy has ended
  StopThreads();
  FreeTasks();
  m_log.ClearAll();
  m_results.GetFieldList()->Clear();
  // One Init can serve several starts, so marks from an earlier run are taken off the roots.
  for (InputRoot& root : m_roots) {
    root.failed = 0;
    root.refused = 0;
  }
  m_totalDirs = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_copyFiles = 0;
  m_copySpace = 0;
  m_processTime = 0;
  m_mbPerSec = 0;
  m_filesPerSec = 0;
  m_errorFiles = 0;
  m_progress = 0;
  m_progressBytes = 0;
  m_canceled = 0;
  m_scanDone = 0;
  m_stopping = 0;
  m_paused = 0;
  m_pausedMs = 0;
  m_statusString[0] = 0;
  {
    std::lock_guard<std::mutex> guard(m_claimLock);
    m_claimed.clear();
  }
  {
    std::lock_guard<std::mutex> hold(m_movedLock);
    m_movedPaths.clear();
  }
  {
    std::lock_guard<std::mutex> guard(m_dirLock);
    m_madeDirs.clear();
  }

  // The destination is held once, as it was chosen, before any worker
  // starts: every file and folder is written below that descriptor.
  m_destError = 0;
  m_destRefusal.clear();
  auto owners = [this] {
    std::vector<std::string> inputs;
    for (auto* item = m_command.GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetName() != nullptr) inputs.emplace_back(item->GetName());
    return KVX_SafePath::OwnersOf(inputs);
  };
  // A failure does not end the start: m_destRoot stays null, and ThreadFunc logs the kept reason
  // and refuses the roots, so it shows in the process log.
  m_destRoot = KVX_SafePath::HoldRunDest(m_command.GetHeldDest(), m_destDir, owners, &m_destError, &m_destRefusal, 1);
  const uint32_t workers = m_command.GetStreamCount() == 0 ? 1 : m_command.GetStreamCount();
  // Four streams give 4 * 4 + 16 = 32 tasks, and 252 streams reach the cap of 1024. The fixed pool
  // bounds how far the scan can run ahead of the copying.
  const uint32_t tasks = std::min<uint32_t>(workers * kTasksPerWorker + 16, kQueueCapacity);
  for (uint32_t i = 0; i < tasks; ++i) {
    m_taskPool.emplace_back(new (std::nothrow) KVX_FileTask(KVX_TASK_CANCEL));
    // The pool owns the task and the queue borrows it. On failure here no thread has been started
    // and the status is not yet running, so emptying the pool is all the undoing needed.
    if (!m_taskPool.back() || !m_freeTasks.Put(m_taskPool.back().get())) {
      FreeTasks();
      return 0;
    }
  }
  m_scanner.SetInputQueue(&m_freeTasks);
  m_scanner.SetOutputQueue(&m_workTasks);
  m_scanner.SetCommand(&m_command);
  m_scanner.SetParams(m_options);
  m_scanner.SetProcessLog(&m_log);
  m_scanner.SetRules(m_rules.get());
  m_scanner.SetDirScanThreads(m_command.GetMaxScanThreads());

  // Set before any thread starts: ThreadFunc writes the final status as its last step, and a very
  // short run could otherwise have its result overwritten with running.
  m_processStatus = KVX_PROC_RUNNING;
  m_startMs = NowMs();
  for (uint32_t i = 0; i < workers; ++i) {
    auto* worker = new (std::nothrow) KVX_CopyWorker(this, i);
    uint32_t error = 0;
    // A worker that could not be added is not in the list, so StopThreads would miss it and it is
    // deleted here; deleting null does nothing.
    if (worker == nullptr || !m_workers.AddItemToTail(worker)) {
      delete worker;
      break;
    }
    if (!worker->Lock(&error)) break;
  }
  uint32_t error = 0;
  if (m_workers.Count() != workers || !Lock(&error)) {
    // Workers already started can see the stop before they are destroyed. The status then has to
    // leave running, or every later Init and StartProcess would be refused.
    m_stopping = 1;
    StopThreads();
    FreeTasks();
    m_processStatus = KVX_PROC_FAILED;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_CopyManager::StartProcess: cannot start the copy threads");
    return 0;
  }
  return 1;
}

void KVX_CopyManager::ThreadFunc() {
  KVX_List<uint32_t> inputs;
  // With the roots refused, no inputs are gathered and the scan is skipped, but the run still
  // passes through the steps below so that the workers are told to end and are waited for.
  if (!m_destRoot) {
    AddError(m_destDir.c_str(), m_destRefusal.c_str(), m_destError != 0 ? m_destError : EINVAL);
    for (InputRoot& root : m_roots) root.refused = 1;
  }
  for (InputRoot& root : m_roots) {
    if (root.refused) continue;
    // A selected folder is reached and compared with the listing once, before
    // anything of it is walked: one that another took the place of is
    // refused as a whole.
    KVX_SafePath check(&m_listing);
    if (root.isDir && !check.OpenDir(root.source.c_str())) {
      AddError(root.source.c_str(), check.GetRefusal().c_str(), check.GetError());
      root.refused = 1;
      continue;
    }
    // A selected file is reached the same way and compared with what the
    // listing says of it, so a refusal gives its reason (as a delete does),
    // not the walk's failure to read what another user's folder hides.
    if (!root.isDir) {
      struct stat st;
      KVX_Listing::Verdict verdict;
      // The parent is opened and the name is then looked up without following a link, so a link
      // put in the file's place is compared as a link, not as its target.
      if (!check.OpenParent(root.source.c_str())) {
        verdict.code = check.GetError();
        verdict.reason = check.GetRefusal();
      } else if (fstatat(check.GetFd(), check.GetName(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        verdict = m_listing.Compare(root.source, st);
        // A folder now where a file was chosen is not what was chosen.
        if (verdict.code == 0 && S_ISDIR(st.st_mode)) {
          verdict.code = KVX_ERR_KIND_CHANGED;
          verdict.reason = "Chosen as a file, now a directory";
        }
      }
      if (verdict.code != 0) {
        AddError(root.source.c_str(), verdict.reason.c_str(), verdict.code);
        root.refused = 1;
        continue;
      }
    }
    struct stat held;
    // The device is read from the descriptor just checked, not from the path again. IsAcrossMount
    // later needs it to tell a mount point below this folder.
    root.hasDev = root.isDir && fstat(check.GetFd(), &held) == 0;
    if (root.hasDev) root.dev = held.st_dev;
    inputs.AddItemToTail(KVX_INPUT_DIRECTORY, root.source.c_str());
  }
  uint32_t error = 0;
  if (inputs.Count() == 0) {
    // Nothing left to walk.
  } else if (!m_scanner.Start(&inputs, &error)) {
    AddError(m_roots.front().source.c_str(), "Cannot start the scan", error);
  } else {
    // The window shows the folders the walk has met so far.
    while (!m_stopping.load() && m_scanner.WaitDone(100) != KVX_WAIT_OK) m_totalDirs = m_scanner.GetTotalDirs();
    // Also ends a walk still under way when the loop above was left because of a stop.
    m_scanner.Stop();
  }
  // The loop polls every 100 ms and can miss the last folders, so the count is taken once more.
  m_totalDirs = m_scanner.GetTotalDirs();
  // Raised after the scanner has stopped, so a worker that sees it can rely on no further tasks
  // being queued. Raised earlier, workers could leave with files still to come.
  m_scanDone = 1;
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Wait(KVX_INFINITE);
  if (!m_stopping.load()) FinishDirectories();
  // A stopped run names nothing: what it left half done is not known.
  if (!m_stopping.load() && !m_canceled.load()) FillResults();
  ComputeRates();
  UpdateStatusString();
  // The running updates stop at 99, so 100 is reached here and means the directories' pass is over
  // too. A stopped run keeps the share it had.
  m_progress = m_stopping.load() ? m_progress.load() : 100;
  // Stays last, since a final status lets another Init or StartProcess begin and tells pollers
  // that the results can be read. A stop that did not set m_canceled ends as completed.
  m_processStatus = m_canceled.load() ? KVX_PROC_CANCELED : KVX_PROC_COMPLETED;
}

// No thread is suspended by force: the flag holds callers at their next WaitIfPaused, so a step
// already begun can still finish, while the scanner is paused by its own call.
int KVX_CopyManager::Pause() {
  if (m_processStatus.load() != KVX_PROC_RUNNING) return 0;
  m_paused = 1;
  m_pauseStartMs = NowMs();
  m_scanner.Pause(1000);
  m_processStatus = KVX_PROC_PAUSED;
  return 1;
}

int KVX_CopyManager::Continue() {
  if (m_processStatus.load() != KVX_PROC_PAUSED) return 0;
  // Pauses add up over the run: one from 10 s to 25 s adds 15000 ms, which ComputeRates takes off
  // the elapsed time.
  m_pausedMs += NowMs() - m_pauseStartMs;
  m_scanner.Resume();
  m_paused = 0;
  m_processStatus = KVX_PROC_RUNNING;
  return 1;
}

// Returns 1 with nothing to stop as well. It waits for the manager's thread, which in turn waits
// for the workers, so neither may call it.
int KVX_CopyManager::StopProcess(int stopped) {
  const uint32_t status = m_processStatus.load();
  if (status != KVX_PROC_RUNNING && status != KVX_PROC_PAUSED) return 1;
  // Set before m_stopping, so that a thread ending because of the stop also finds the
  // cancellation.
  if (stopped) m_canceled = 1;
  m_stopping = 1;
  // A paused scanner is set going again so that it can come to its end; the wait below has no time
  // limit.
  if (m_paused.load()) m_scanner.Resume();
  m_paused = 0;
  Wait(KVX_INFINITE);
  return 1;
}

int KVX_CopyManager::WaitIfPaused() {
  while (m_paused.load() && !m_stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return m_stopping.load() ? 0 : 1;
}

// The deepest selected folder holding the file decides. With "/a" and "/a/b" both selected,
// "/a/b/c" is judged from the device of "/a/b", so a mounted folder that was itself selected can
// be moved. Single files and copies give 0.
int KVX_CopyManager::IsAcrossMount(const std::string& source) {
  if (!m_command.IsMove()) return 0;
  const InputRoot* root = nullptr;
  for (const InputRoot& candidate : m_roots)
    if (candidate.isDir && candidate.hasDev && IsInside(source, candidate.source) &&
        (root == nullptr || candidate.source.size() > root->source.size()))
      root = &candidate;
  if (root == nullptr) return 0;
  const std::string mount = KVX_SafePath::MountPointBelow(root->source, root->dev, source);
  if (mount.empty()) return 0;
  // Every file below the mount gets 1, but only the insertion of a new mount point logs it.
  // AddError takes m_failLock while this lock is held, so the two must not be taken in the
  // opposite order.
  std::lock_guard<std::mutex> guard(m_mountLock);
  if (m_mountsSaid.insert(mount).second)
    AddError(mount.c_str(), "Not moved: another file system is mounted here; a move never crosses a mount point",
             0);
  return 1;
}

// The longest matching root wins, so a folder selected along with its parent keeps its own
// destination.
int KVX_CopyManager::BuildDestPath(const char* source, std::string* dest) const {
  const std::string path = source != nullptr ? source : "";
  const InputRoot* best = nullptr;
  for (const InputRoot& root : m_roots) {
    const int match = root.isDir ? IsInside(path, root.source) : path == root.source;
    if (match && (best == nullptr || root.source.size() > best->source.size())) best = &root;
  }
  if (best == nullptr) return 0;
  if (!best->isDir) {
    *dest = best->dest + "/" + KVX_GetFileName(path.c_str());
  } else {
    // For root "/src" going to "/dst", "/src/a/b.txt" leaves "/a/b.txt" and, without its slash,
    // becomes "/dst/a/b.txt". For root "/" the cut already takes the slash, hence the test before
    // erasing.
    std::string relative = path.substr(best->source.size());
    if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    *dest = best->dest == "/" ? "/" + relative : best->dest + "/" + relative;
  }
  return 1;
}

int KVX_CopyManager::ClaimDest(const std::string& dest) {
  // When Init found no overlap, two files cannot meet at one destination, and the set, which would
  // grow by a path for each file, is not kept.
  if (!m_trackDests) return 1;
  std::lock_guard<std::mutex> guard(m_claimLock);
  return m_claimed.insert(dest).second ? 1 : 0;
}

int KVX_CopyManager::CreateDestDir(const char* /*source*/, const char* dest, uint32_t* error) {
  // Held over the whole walk: workers often need the same missing parents, and m_madeDirs must
  // match what was made.
  std::lock_guard<std::mutex> guard(m_dirLock);
  // Reached name by name, never through another user's link; made closed,
  // the source folder's mode comes once its content is there.
  if (!m_destRoot) {
    if (error != nullptr) *error = EBADF;
    return 0;
  }
  KVX_SafePath walk;
  const int made = walk.MakeDirsBeneath(*m_destRoot, dest, 0700);
  // Recorded even when the walk failed, because parents made before the failure belong to this run
  // and still need their metadata.
  m_madeDirs.insert(walk.GetMade().begin(), walk.GetMade().end());
  if (made) return 1;
  if (error != nullptr) *error = walk.GetError();
  return 0;
}

void KVX_CopyManager::FinishDirectories() {
  for (const InputRoot& root : m_roots)
    if (root.isDir && !root.refused) CopyDirectoryTree(root.source, root.dest);
}

void KVX_CopyManager::CopyDirectoryTree(const std::string& source, const std::string& dest) {
  uint32_t error = 0;
  // Also makes the empty directories that no file asked for. If it fails, the whole subtree is
  // left out of this pass.
  if (!CreateDestDir(source.c_str(), dest.c_str(), &error)) {
    AddError(dest.c_str(), "Cannot create directory", error);
    return;
  }
  KVX_SafePath walk(&m_listing);
  const int listFd = walk.OpenDir(source.c_str()) ? walk.OpenReadable() : -1;
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  // fdopendir takes over the descriptor when it succeeds, and closedir then closes it; after a
  // failure it is still ours to close.
  if (dir == nullptr && listFd >= 0) close(listFd);
  if (dir != nullptr) {
    // Names are gathered and the stream closed before descending, as a move removes subdirectories
    // during the recursion and would change the directory while it is being read.
    std::vector<std::string> subdirs;
    while (struct dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      struct stat st;
      // Without following links, a link to a directory does not count as one, so the recursion
      // cannot leave the tree or circle through it.
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        subdirs.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : subdirs) CopyDirectoryTree(source + "/" + name, dest + "/" + name);
  }
  // Metadata after the content, so writing the content does not change it.
  // The workers are done: this pass alone adds to m_madeDirs now.
  DirCopier(this).CopyDirMetadata(source.c_str(), dest.c_str(), m_madeDirs);
  // A move leaves no empty source directory behind; one still holding
  // something that was not moved stays.
  if (m_command.IsMove()) {
    KVX_SafePath parent(&m_listing);
    struct stat st;
    // The descriptor is closed by now; its number just tells that the folder could be opened.
    // Subdirectories were handled first, so emptied trees vanish from the bottom up. The removal's
    // result is ignored because a directory with content left is expected to stay.
    if (listFd >= 0 && parent.OpenParent(source.c_str()) && parent.StatListed(source.c_str(), &st) &&
        S_ISDIR(st.st_mode))
      parent.UnlinkName(st, AT_REMOVEDIR);
  }
}

void KVX_CopyManager::AddTotalSpace(uint64_t bytes) {
  m_counterLock.Wait(KVX_INFINITE);
  m_totalSpace += bytes;
  m_counterLock.Release();
}

void KVX_CopyManager::AddCopySpace(uint64_t bytes) {
  m_counterLock.Wait(KVX_INFINITE);
  m_copySpace += bytes;
  m_counterLock.Release();
}

// The lock orders writers; readers load the atomics without it and may see a file counted before
// its bytes. With 1000 empty files selected, 250 handed over show 25. The product is taken in 64
// bits, as 50 million files times 100 exceeds 32.
void KVX_CopyManager::AddTotalFile(uint64_t bytes) {
  m_counterLock.Wait(KVX_INFINITE);
  m_totalFiles += 1;
  m_totalSpace += bytes;
  m_counterLock.Release();
  // A selection of empty files has no bytes to count: its files tell.
  if (m_selectionFiles != 0 && m_selectionSpace == 0)
    m_progress = static_cast<uint32_t>(std::min<uint64_t>(99, uint64_t{m_totalFiles.load()} * 100 / m_selectionFiles));
}

void KVX_CopyManager::AddCopiedFile(uint64_t bytes, const std::string& source) {
  m_counterLock.Wait(KVX_INFINITE);
  m_copyFiles += 1;
  m_copySpace += bytes;
  m_counterLock.Release();
  // Paths are kept in the order in which files finish, which with several workers need not be the
  // scan's order.
  if (!m_keepMoved || !m_command.IsMove()) return;
  std::lock_guard<std::mutex> hold(m_movedLock);
  m_movedPaths.push_back(source);
}

void KVX_CopyManager::AddProgressBytes(uint64_t bytes) {
  // fetch_add returns the value before the addition, so this call's bytes are added again to get
  // the total it produced.
  const uint64_t done = m_progressBytes.fetch_add(bytes) + bytes;
  // What the scan handed over so far is no whole: only a known selection
  // gives the share done.
  if (m_selectionFiles == 0 || m_selectionSpace == 0) return;
  // 300 MB of a 1200 MB selection gives 25. The cap at 99 leaves 100 to the end of ThreadFunc and
  // holds if files grew after they were selected.
  m_progress = static_cast<uint32_t>(std::min<uint64_t>(99, done * 100 / m_selectionSpace));
}

// A code of 0 means there is no system error to describe, and the text is logged as it stands.
// Workers and the manager's thread both call this, so the roots' flags are changed under
// m_failLock.
void KVX_CopyManager::AddError(const char* path, const char* what, uint32_t code) {
  char reason[KVX_NAME_SIZE] = "";
  std::string description = what != nullptr ? what : "";
  if (code != 0) description += std::string(" - ") + KVX_GetErrorDescr(code, reason, sizeof(reason));
  m_log.AddOperation(path != nullptr ? path : "", description.c_str());
  m_errorFiles.fetch_add(1);
  // The input holding the path (the longest that does) is not done; an
  // error of a destination path counts for the input written there.
  const std::string location = path != nullptr ? path : "";
  std::lock_guard<std::mutex> guard(m_failLock);
  InputRoot* best = nullptr;
  size_t bestLength = 0;
  for (InputRoot& root : m_roots) {
    const std::string region = root.isDir ? root.dest : root.dest + "/" + KVX_GetFileName(root.source.c_str());
    size_t length = 0;
    if (root.isDir ? IsInside(location, root.source) : location == root.source)
      length = root.source.size();
    else if (root.isDir ? IsInside(location, region) : location == region)
      length = region.size();
    // Length 0 stands for no match. An error under "/src/a" goes to the root "/src/a" rather than
    // "/src", so the outer input is not marked for it.
    if (length != 0 && length > bestLength) {
      best = &root;
      bestLength = length;
    }
  }
  if (best != nullptr) best->failed = 1;
}

void KVX_CopyManager::FillResults() {
  // Which inputs the rules left files of behind is not known: then none
  // counts as done whole.
  if (m_scanner.GetExcludedFiles() != 0) return;
  std::lock_guard<std::mutex> guard(m_failLock);
  for (const InputRoot& root : m_roots)
    if (!root.failed) m_results.AddField(root.source.c_str(), "1", 0);
}

void KVX_CopyManager::ComputeRates() {
  const uint64_t start = m_startMs.load();
  // Nothing has been started yet, so there is no time to measure.
  if (start == 0) return;
  const uint64_t now = NowMs();
  const uint64_t paused = m_pausedMs.load() + (m_paused.load() ? now - m_pauseStartMs : 0);
  // The comparison comes first because the unsigned subtraction would wrap. Started at 1000 with
  // now at 11000 and 2000 paused, 8000 ms remain, and 16 files make 2 files per second.
  const uint64_t elapsed = now > start + paused ? now - start - paused : 0;
  m_processTime = elapsed;
  const double seconds = elapsed > 0 ? static_cast<double>(elapsed) / 1000.0 : 0.0;
  m_filesPerSec = seconds > 0 ? static_cast<double>(m_copyFiles.load()) / seconds : 0.0;
  m_mbPerSec = seconds > 0 ? static_cast<double>(m_copySpace.load()) / (1024.0 * 1024.0) / seconds : 0.0;
}

int KVX_CopyManager::UpdateStatusString() {
  // Once a run has ended or is paused, the stored rates are shown unchanged.
  if (m_processStatus.load() == KVX_PROC_RUNNING) ComputeRates();
  char size[64];
  KVX_FormatSize(m_totalSpace.load(), size, sizeof(size));
  // The same size as the member, so the whole array can be copied. Formatting into a local keeps
  // the lock short.
  char text[sizeof(m_statusString)];
  if (m_selectionFiles != 0) {
    char done[64];
    KVX_FormatSize(m_copySpace.load(), done, sizeof(done));
    // Overwrites the handed-over total formatted above, as the line now measures against the
    // selection.
    KVX_FormatSize(m_selectionSpace, size, sizeof(size));
    snprintf(text, sizeof(text), "%s: %" PRIu32 " of %" PRIu32 " Files, %s of %s, Perf: %.2f MB/sec",
             m_command.IsMove() ? "Moved" : "Copied", m_copyFiles.load(), m_selectionFiles, done, size,
             m_mbPerSec.load());
  } else {
    snprintf(text, sizeof(text), "Total: %s, Files: %" PRIu32 ", Perf: %.0f Files/Sec, %.2f MB/sec", size,
             m_totalFiles.load(), m_filesPerSec.load(), m_mbPerSec.load());
  }
  // The window's timer and the engine's own thread both refresh the line.
  std::lock_guard<std::mutex> hold(m_statusLock);
  memcpy(m_statusString, text, sizeof(text));
  return 1;
}

int KVX_CopyManager::BuildProgressString(char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  const uint32_t files = m_totalFiles.load();
  int written = snprintf(buffer, length, "%s: %" PRIu32 " File%s, ", m_command.IsMove() ? "Moved" : "Copied", files,
                         files == 1 ? "" : "s");
  // snprintf returns the length it wanted, so a value at or past the room means the text was cut
  // and nothing is left for the size. "Copied: 1 File, " takes 16 characters, leaving 16 of a
  // 32-byte buffer.
  if (written < 0 || static_cast<uint32_t>(written) >= length) return 1;
  KVX_FormatSize(m_totalSpace.load(), buffer + written, length - static_cast<uint32_t>(written));
  return 1;
}

int KVX_CopyManager::IsDiskRoot(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  // Each character is read after the one before it is known not to end the string. "C:" and "C:\"
  // give 1, "C:\x" and "/" give 0; the first character is not checked to be a letter.
  if (path[1] != ':') return 0;
  return path[2] == 0 || (path[2] == '\\' && path[3] == 0) ? 1 : 0;
}

uint32_t KVX_CopyManager::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  static const uint32_t kDefault[] = {KVX_STATUS_TOTAL_DIRS,   KVX_STATUS_TOTAL_FILES, KVX_STATUS_TOTAL_SPACE,
                                      KVX_STATUS_PROCESS_TIME, KVX_STATUS_PERFORMANCE, KVX_STATUS_ERRORS};
  return CopyStatusIds(ids, capacity, kDefault, sizeof(kDefault) / sizeof(kDefault[0]));
}

const char* KVX_CopyManager::GetStatusName(uint32_t id) {
  // The id must be one supported bit: 2 & 1 is 0 and passes, while 6 & 5 is 4, two statuses at
  // once, and gives "NA". Zero would pass both mask tests and is excluded by itself.
  return (GetSupportedStatuses() & id) == id && id != 0 && (id & (id - 1)) == 0 ? GetItemName(id) : "NA";
}

const char* KVX_CopyManager::GetStatusIcon(uint32_t id) {
  return (GetSupportedStatuses() & id) == id && id != 0 && (id & (id - 1)) == 0 ? GetItemIcon(id) : "ask_16px.png";
}

int KVX_CopyManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  char text[KVX_NAME_SIZE];
  int known = 1;
  switch (id) {
    case KVX_STATUS_TOTAL_DIRS:
      snprintf(text, sizeof(text), "%" PRIu32, m_totalDirs.load());
      break;
    case KVX_STATUS_TOTAL_FILES:
      snprintf(text, sizeof(text), "%" PRIu32, GetTotalFiles());
      break;
    case KVX_STATUS_TOTAL_SPACE:
      KVX_FormatSize(GetTotalSpace(), text, sizeof(text));
      break;
    case KVX_STATUS_PROCESS_TIME:
      // Brings the time up to date on each request during a run. The performance case below shows
      // the rate last stored, by this or by UpdateStatusString.
      if (m_processStatus.load() == KVX_PROC_RUNNING) ComputeRates();
      KVX_FormatTime(m_processTime.load(), text, sizeof(text));
      break;
    case KVX_STATUS_PERFORMANCE:
      snprintf(text, sizeof(text), "%.2f MB/Sec", m_mbPerSec.load());
      break;
    case KVX_STATUS_ERRORS:
      snprintf(text, sizeof(text), "%" PRIu32, m_log.GetErrorCount());
      break;
    default:
      // An unknown id still fills the buffer, and the return value of 0 tells the caller that the
      // text is no real value.
      snprintf(text, sizeof(text), "NA");
      known = 0;
      break;
  }
  CopyStatusText(buffer, length, text);
  return known;
}
