/*
 * Deletes the command's inputs, files as well as directory trees, on the calling thread or
 * together with workers. The threads draw input numbers from one shared counter, and each has its
 * own cache of the last opened parent folder. DeleteInput checks an entry against the listing and
 * passes it to DeleteFileAt or DeleteTree, which work relative to open descriptors and not by full
 * path. Parent folders of deleted inputs are noted on the way, and RemoveEmptied looks at them
 * after the inputs are done, because other inputs may still lie in them.
 */
#include "libtrestle/fileops/KVX_DelManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestle/fileops/KVX_DelWorker.h"

namespace {

constexpr size_t kWipeBlock = 1 << 16;
// A link is described itself and not its target, and looking at an automount point does not mount
// it.
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
// Must cover the fields read later, among them the owner for OpenSameDir, the link count for the
// wipe decision and the size for the counters.
constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK | STATX_UID |
                               STATX_GID | STATX_MTIME | STATX_ATIME | STATX_CTIME | STATX_BTIME | STATX_BLOCKS;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// Packs both halves into one number for comparison: major 8, minor 1 gives 0x800000001. This is
// not the dev_t layout, so compare it just with other DevOf results.
uint64_t DevOf(const struct statx& st) { return (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor; }

int IsMountRoot(const struct statx& st) {
#ifdef STATX_ATTR_MOUNT_ROOT
  // The mask tells whether the attribute is reported at all; without this test a missing answer
  // would look like "not a mount root".
  if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  (void)st;
  return -1;  // unknown: the caller compares devices
}

}  // namespace

void KVX_DelWorker::ThreadFunc() {
  // One cache per thread, since its path and open folder change with the inputs and have no lock.
  KVX_DelManager::ParentCache cache(m_manager->GetListing());
  for (;;) {
    // The atomic step gives an input to one thread at most. The counter may run past the end,
    // which the next test catches.
    const uint32_t index = m_manager->m_nextInput.fetch_add(1);
    if (index >= m_manager->GetInputCount() || m_manager->IsStopping()) break;
    m_manager->DeleteInput(index, &cache);
  }
}

KVX_DelManager::KVX_DelManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_FileOpEngine(config, user, options), m_command(user) {
  m_rateInMB = 0;
}

KVX_DelManager::~KVX_DelManager() { StopProcess(0); }

int KVX_DelManager::Init(KVX_DelCommand* command, KVX_ConfigObj* options, KVX_Listing listing) {
  if (IsRunning() || command == nullptr) return 0;
  if (options != nullptr) m_options = options;
  m_command = *command;
  // Works on the member copy, so the inputs do not depend on the caller's command object after
  // Init. The listing is taken only if the inputs were accepted.
  m_ready = InitInputs(&m_command) && TakeListing(std::move(listing));
  return m_ready;
}

void KVX_DelManager::ResetCounters() {
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_completedTasks = 0;
  // Left at its old value, the counter would be past the last input and a run with several streams
  // would find nothing to do.
  m_nextInput = 0;
  std::lock_guard<std::mutex> hold(m_deletedLock);
  m_deletedPaths.clear();
  m_emptied.clear();
}

void KVX_DelManager::KeepDeleted(const std::string& path) {
  if (!m_keepDeleted) return;
  std::lock_guard<std::mutex> hold(m_deletedLock);
  m_deletedPaths.push_back(path);
}

// Without a known selection size the base class's progress counts. The result is capped at 100, as
// more files than expected may be deleted; 3 of 7 gives 42.
uint32_t KVX_DelManager::GetProgress() {
  if (m_selectionFiles == 0) return KVX_FileOpEngine::GetProgress();
  const uint64_t done = m_totalFiles.load();
  return done >= m_selectionFiles ? 100 : static_cast<uint32_t>(done * 100 / m_selectionFiles);
}

void KVX_DelManager::AddCounters(uint32_t tasks, uint32_t files, uint64_t space) {
  m_counterLock.Wait(KVX_INFINITE);
  m_completedTasks += tasks;
  m_totalFiles += files;
  m_totalSpace += space;
  m_counterLock.Release();
}

int KVX_DelManager::Run() {
  const uint32_t inputs = GetInputCount();
  // A stream count of 0 means one. More streams than inputs would have nothing to take, so 8
  // streams for 3 inputs become 3, and no inputs end in the single-thread branch.
  uint32_t streams = m_command.GetStreamCount() == 0 ? 1 : m_command.GetStreamCount();
  if (streams > inputs) streams = inputs;
  ParentCache cache(GetListing());
  if (streams <= 1) {
    for (uint32_t i = 0; i < inputs && !IsStopping(); ++i) DeleteInput(i, &cache);
    RemoveEmptied();
    return 1;
  }
  for (uint32_t i = 0; i < streams; ++i) {
    auto* worker = new (std::nothrow) KVX_DelWorker(this, i);
    uint32_t error = 0;
    // A worker that cannot be made or listed ends the set-up but not the run, as the loop below
    // draws from the same counter. Deleting a null pointer is harmless.
    if (worker == nullptr || !m_workers.AddItemToTail(worker)) {
      delete worker;
      break;
    }
    // The worker is already in the list here, so it is destroyed below even when this step fails.
    if (!worker->Lock(&error)) break;
  }
  // Whatever no worker took is done here.
  for (;;) {
    const uint32_t index = m_nextInput.fetch_add(1);
    if (index >= inputs || IsStopping()) break;
    DeleteInput(index, &cache);
  }
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_workers.Clear();
  // Comes after the workers are destroyed, because it takes the noted folders in one swap and
  // would miss those added later.
  RemoveEmptied();
  return 1;
}

void KVX_DelManager::DeleteInput(uint32_t index, ParentCache* cache) {
  const std::string path = GetInputPath(index);
  if (path == "/") {
    AddError(path.c_str(), "The root directory is never deleted", EPERM);
    return;
  }
  // The folder is reached name by name from "/", never through a link that
  // another user made, each folder on the way compared with the listing:
  // what goes is the entry the listing named. The next input in the same
  // folder is taken from the folder already held.
  const size_t cut = path.rfind('/');
  // "/a" splits into "/" and "a", "/d/a" into "/d" and "a". A path without a slash gets an empty
  // parent, and "/d/" an empty name; both are refused below.
  const std::string parentPath = cut == 0 ? "/" : cut == std::string::npos ? "" : path.substr(0, cut);
  const std::string entryName = cut == std::string::npos ? "" : path.substr(cut + 1);
  if (parentPath.empty() || entryName.empty() || entryName == "." || entryName == "..") {
    AddError(path.c_str(), "Not a path to a file or directory", EINVAL);
    return;
  }
  if (cache->walk.GetFd() < 0 || cache->path != parentPath) {
    // Cleared before the attempt, so that after a failed open the next input cannot match a folder
    // that is not held.
    cache->path.clear();
    if (!cache->walk.OpenDir(parentPath.c_str())) {
      AddError(path.c_str(), cache->walk.GetRefusal().c_str(), cache->walk.GetError());
      return;
    }
    cache->path = parentPath;
  }
  // Borrowed from the cache, which keeps it open for the next input; it must not be closed here.
  const int parentFd = cache->walk.GetFd();
  const char* name = entryName.c_str();
  struct statx st;
  if (statx(parentFd, name, kStatFlags, kStatMask, &st) != 0) {
    AddError(path.c_str(), "Cannot get file status", static_cast<uint32_t>(errno));
    return;
  }
  // Without this test, an input chosen as one file would take a whole tree with it.
  if (IsInputListedFile(index) && S_ISDIR(st.stx_mode)) {
    AddError(path.c_str(), "Listed as a file, now a directory", KVX_ERR_KIND_CHANGED);
    return;
  }
  const KVX_Listing::Verdict verdict = GetListing()->Compare(path, st);
  if (verdict.code != 0) {
    AddError(path.c_str(), verdict.reason.c_str(), verdict.code);
    return;
  }
  struct stat root;
  KVX_SafePath top;
  // The text comparison above knows just the name "/". Device and inode also recognise the root
  // under another path, such as a bind mount.
  if (S_ISDIR(st.stx_mode) && top.OpenDir("/") && fstat(top.GetFd(), &root) == 0 &&
      root.st_dev == makedev(st.stx_dev_major, st.stx_dev_minor) && root.st_ino == st.stx_ino) {
    AddError(path.c_str(), "The root directory is never deleted", EPERM);
    return;
  }
  if (!S_ISDIR(st.stx_mode)) {
    if (DeleteFileAt(parentFd, name, path, st, index)) KeepEmptied(parentPath);
    return;
  }
  struct statx up;
  int mountRoot = IsMountRoot(st);
  // Used when the mount attribute is not reported: an entry on another device than its parent, or
  // with its parent's own inode number, counts as a mount point.
  if (mountRoot < 0) mountRoot = statx(parentFd, ".", kStatFlags, STATX_TYPE | STATX_INO, &up) == 0 &&
                                 (DevOf(up) != DevOf(st) || up.stx_ino == st.stx_ino);
  if (mountRoot) {
    AddError(path.c_str(), "A mount point is never deleted", EBUSY);
    return;
  }
  const int fd = OpenSameDir(parentFd, name, st);
  if (fd < 0) {
    AddError(path.c_str(), "Cannot open directory", static_cast<uint32_t>(errno));
    return;
  }
  m_totalDirs.fetch_add(1);
  // DeleteTree takes over fd and closes it on each return. The device number keeps it from
  // entering another file system.
  const int empty = DeleteTree(fd, path, DevOf(st), index);
  if (empty && m_command.GetDeleteEmptyDirs() && !IsStopping()) {
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
      AddError(path.c_str(), "Cannot delete directory", static_cast<uint32_t>(errno));
    } else {
      KeepDeleted(path);
      KeepEmptied(parentPath);
    }
  }
  AddCompletedTasks();
}

// Notes a candidate, not a decision: RemoveEmptied checks whether the folder may go. Several
// inputs from one folder leave a single entry.
void KVX_DelManager::KeepEmptied(const std::string& folder) {
  if (!m_command.GetDeleteEmptyDirs()) return;
  std::lock_guard<std::mutex> hold(m_deletedLock);
  m_emptied.insert(folder);
}

void KVX_DelManager::RemoveEmptied() {
  std::set<std::string> folders;
  {
    std::lock_guard<std::mutex> hold(m_deletedLock);
    // The set is taken out under the lock and worked on without it. KeepDeleted locks the same
    // mutex, which is not recursive, so holding it through the loop would deadlock.
    folders.swap(m_emptied);
  }
  // Deepest first, so a folder that held only emptied folders is empty by
  // its turn. Only a folder the listing names as a folder goes, never one
  // of its inputs, nor a mount point: what the user analysed stays.
  for (auto it = folders.rbegin(); it != folders.rend() && !IsStopping(); ++it) {
    const std::string& folder = *it;
    const KVX_Listing::Entry* listed = GetListing()->Find(folder);
    if (folder == "/" || listed == nullptr || !listed->isDir || listed->isInput || FindInput(folder.c_str()) != UINT32_MAX)
      continue;
    KVX_SafePath walk(GetListing());
    struct statx st;
    // A folder that fails one of these checks just stays, with no error logged, since nobody asked
    // for it by name.
    if (!walk.OpenParent(folder.c_str()) ||
        statx(walk.GetFd(), walk.GetName(), kStatFlags, kStatMask, &st) != 0 || !S_ISDIR(st.stx_mode) ||
        GetListing()->Compare(folder, st).code != 0 || IsMountRoot(st) == 1)
      continue;
    struct statx up;
    // Covers the case where IsMountRoot answers -1, which the test for 1 above lets through.
    if (statx(walk.GetFd(), ".", kStatFlags, STATX_TYPE | STATX_INO, &up) != 0 || DevOf(up) != DevOf(st)) continue;
    // Whatever is in it now keeps it: it was not left empty.
    if (unlinkat(walk.GetFd(), walk.GetName(), AT_REMOVEDIR) == 0) KeepDeleted(folder);
  }
}

// Returns a descriptor the caller must close, or -1 with errno set for the caller's log.
int KVX_DelManager::OpenSameDir(int dirFd, const char* name, const struct statx& compared) {
  // Opened, then known by the descriptor: a folder exchanged for another
  // between the check and the open is not the one compared.
  const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != makedev(compared.stx_dev_major, compared.stx_dev_minor) ||
      st.st_ino != compared.stx_ino ||
      st.st_uid != compared.stx_uid) {
    close(fd);
    // Set after close, which may change errno itself.
    errno = static_cast<int>(KVX_ERR_KIND_CHANGED);
    return -1;
  }
  return fd;
}

// Returns 1 only if nothing is left in the folder and no stop was asked for; the caller then
// decides about the folder itself. Each level of nesting keeps one descriptor open during the
// recursion.
int KVX_DelManager::DeleteTree(int fd, const std::string& path, uint64_t device, uint32_t index) {
  Fd guard(fd);
  std::vector<std::string> names;
  {
    // closedir closes the descriptor it was given, while fd is still needed for the calls relative
    // to this folder. The names are read in full first, so deleting does not disturb the reading.
    const int listFd = dup(fd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
      if (listFd >= 0) close(listFd);
      AddError(path.c_str(), "Cannot read directory", static_cast<uint32_t>(errno));
      return 0;
    }
    while (struct dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  int empty = 1;
  for (const std::string& name : names) {
    if (!WaitIfPaused()) return 0;
    const std::string child = path == "/" ? "/" + name : path + "/" + name;
    struct statx st;
    if (statx(fd, name.c_str(), kStatFlags, kStatMask, &st) != 0) {
      // An entry that has vanished does not count against the folder being empty.
      if (errno == ENOENT) continue;  // gone meanwhile
      AddError(child.c_str(), "Cannot get file status", static_cast<uint32_t>(errno));
      empty = 0;
      continue;
    }
    if (!S_ISDIR(st.stx_mode)) {
      if (!DeleteFileAt(fd, name.c_str(), child, st, index)) empty = 0;
      continue;
    }
    // Another file system mounted inside the tree is left alone.
    if (DevOf(st) != device || IsMountRoot(st) == 1) {
      AddError(child.c_str(), "A mount point is never deleted", EBUSY);
      empty = 0;
      continue;
    }
    const int sub = OpenSameDir(fd, name.c_str(), st);
    if (sub < 0) {
      AddError(child.c_str(), "Cannot open directory", static_cast<uint32_t>(errno));
      empty = 0;
      continue;
    }
    m_totalDirs.fetch_add(1);
    // A 0 passes upwards, so each folder above something that was left stays as well.
    if (!DeleteTree(sub, child, device, index)) {
      empty = 0;
      continue;
    }
    // With folder deletion off, the files below still go, but the remaining folder means that this
    // one is not empty.
    if (!m_command.GetDeleteEmptyDirs()) {
      empty = 0;
      continue;
    }
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
      AddError(child.c_str(), "Cannot delete directory", static_cast<uint32_t>(errno));
      empty = 0;
    } else {
      KeepDeleted(child);
    }
  }
  return empty && !IsStopping();
}

// Returns 1 when the name is gone. A file that the rules exclude gives 0 without an error, which
// keeps its folder in place.
int KVX_DelManager::DeleteFileAt(int dirFd, const char* name, const std::string& path, const struct statx& st,
                                 uint32_t /*index*/) {
  if (HasRules()) {
    // Made once per thread and used again for later files, so threads do not share a task.
    thread_local std::unique_ptr<KVX_FileTask> task;
    if (!task) task.reset(new KVX_FileTask(KVX_TASK_SCAN));
    char dir[KVX_PATH_SIZE];
    if (!KVX_GetDirName(path.c_str(), dir, sizeof(dir))) dir[0] = 0;
    if (!PassesRules(dir, name, &st, task.get())) return 0;
  }
  // A link, a device, a socket or a FIFO goes as a directory entry: only
  // its name is removed, nothing it points to is opened.
  if (m_command.GetWipe() && S_ISREG(st.stx_mode)) {
    // Bytes that another name outside the selection still shows are not
    // overwritten: only this name goes.
    if (st.stx_nlink > 1)
      AddSkipped(path.c_str(), "Not overwritten: the file has other names (hard links); only this name is deleted");
    else if (!WipeFileAt(dirFd, name, path, &st))
      return 0;
  }
  // Comes after the wipe, which opens the file by this name; a failed wipe has already returned,
  // so that file keeps its name.
  if (unlinkat(dirFd, name, 0) != 0) {
    AddError(path.c_str(), "Cannot delete file", static_cast<uint32_t>(errno));
    return 0;
  }
  // Just regular files add to the space, with the size read before the deletion.
  AddCounters(0, 1, S_ISREG(st.stx_mode) ? st.stx_size : 0);
  KeepDeleted(path);
  SleepFileDelay();
  return 1;
}

int KVX_DelManager::WipeFileAt(int dirFd, const char* name, const std::string& path, const struct statx* listed) {
  // Opened without O_TRUNC, so the existing bytes are written over in place. O_NONBLOCK keeps the
  // open from hanging if the name has become a FIFO, and the device and inode test below refuses
  // another file under this name.
  Fd file(openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      makedev(listed->stx_dev_major, listed->stx_dev_minor) != st.st_dev || listed->stx_ino != st.st_ino) {
    AddError(path.c_str(), "Cannot open the file to overwrite it", static_cast<uint32_t>(file.Get() < 0 ? errno : EINVAL));
    return 0;
  }
  // Starts as zeros and stays so unless the random mode refills it for each write.
  std::vector<unsigned char> block(kWipeBlock, 0);
  uint64_t left = static_cast<uint64_t>(st.st_size);
  off_t at = 0;
  while (left > 0) {
    if (!WaitIfPaused()) return 0;
    // The last block is cut to what is left: 70000 bytes go out as 65536 and 4464.
    const size_t size = left < block.size() ? static_cast<size_t>(left) : block.size();
    if (m_command.GetWipeMode() == KVX_WIPE_RANDOM && RAND_bytes(block.data(), static_cast<int>(size)) != 1) {
      AddError(path.c_str(), "Cannot make random bytes", EIO);
      return 0;
    }
    const ssize_t put = pwrite(file.Get(), block.data(), size, at);
    // A write of 0 bytes is treated as an I/O error, because repeating it could loop forever. An
    // interrupted one is repeated at the same offset, and a short one moves on by what was
    // written.
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      AddError(path.c_str(), "Cannot overwrite file", static_cast<uint32_t>(put < 0 ? errno : EIO));
      return 0;
    }
    at += put;
    left -= static_cast<uint64_t>(put);
    SleepBlockDelay();
  }
  // Flushed before the caller removes the name; otherwise the new bytes could be dropped from the
  // page cache with the file and not reach the disk.
  if (fsync(file.Get()) != 0) {
    AddError(path.c_str(), "Cannot flush the overwritten file", static_cast<uint32_t>(errno));
    return 0;
  }
  return 1;
}

int KVX_DelManager::UpdateStatusString() {
  // Rates are computed just while running, so a finished run keeps its last figure.
  if (IsRunning()) ComputeRates();
  char size[KVX_NAME_SIZE];
  KVX_FormatSize(m_totalSpace.load(), size, sizeof(size));
  char text[3 * KVX_NAME_SIZE];
  if (m_selectionFiles != 0) {
    char whole[KVX_NAME_SIZE];
    KVX_FormatSize(m_selectionSpace, whole, sizeof(whole));
    snprintf(text, sizeof(text), "Deleted: %" PRIu32 " of %" PRIu32 " Files, %s of %s, Perf: %.2f MB/sec",
             m_totalFiles.load(), m_selectionFiles, size, whole, m_mbPerSec.load());
  } else {
    snprintf(text, sizeof(text), "Total: %s, Files: %" PRIu32 ", Perf: %.2f MB/sec", size, m_totalFiles.load(),
             m_mbPerSec.load());
  }
  SetStatusText(text);
  return 1;
}

int KVX_DelManager::BuildProgressString(char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  const uint32_t files = m_totalFiles.load();
  char size[KVX_NAME_SIZE];
  KVX_FormatSize(m_totalSpace.load(), size, sizeof(size));
  char text[2 * KVX_NAME_SIZE];
  // One file reads "1 File", any other count, 0 included, "Files".
  snprintf(text, sizeof(text), "Deleted: %" PRIu32 " File%s, %s", files, files == 1 ? "" : "s", size);
  return CopyText(buffer, length, text);
}

uint32_t KVX_DelManager::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  static const uint32_t kDefault[] = {KVX_STATUS_TOTAL_DIRS,   KVX_STATUS_TOTAL_FILES, KVX_STATUS_TOTAL_SPACE,
                                      KVX_STATUS_PROCESS_TIME, KVX_STATUS_PERFORMANCE, KVX_STATUS_ERRORS};
  return CopyIds(ids, capacity, kDefault, sizeof(kDefault) / sizeof(kDefault[0]));
}

int KVX_DelManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  return WriteCommonStatus(id, buffer, length);
}
