#include "libplinth/KVX_AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_SaveTemp.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// Numbered names tried before a made-up name gives up.
constexpr uint32_t kMaxNumber = 100000;
// Tries at a free temporary name.
constexpr int kTempTries = 100;
// A reader that takes nothing for this long is given up on (a process that
// never waits); looked at every slice, so a stop is seen at once.
constexpr int kStallLimitMs = 10000;
constexpr int kPollSliceMs = 100;
// A FIFO nobody reads yet is tried again this often where the process may
// wait: an open that blocks could not be ended by a stop.
constexpr int kReaderRetryMs = 50;
// How long a process that may wait waits for a FIFO's reader at all.
constexpr int kReaderWaitMs = 10000;

std::atomic<int> g_mayWait{0};
std::atomic<int> g_stopWaiting{0};
std::atomic<int> g_abandoned{0};
thread_local const std::atomic<int>* t_stop = nullptr;

void SetError(uint32_t* error, int code) {
  if (error != nullptr) *error = static_cast<uint32_t>(code);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// folder + "/" + name, as the name is shown and passed to other writers.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

// The descriptor a shell-style name of this process's own output gives:
// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N"; else -1.
int OwnDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string number;
  if (path.compare(0, 8, "/dev/fd/") == 0) {
    number = path.substr(8);
  } else if (path.compare(0, 14, "/proc/self/fd/") == 0) {
    number = path.substr(14);
  } else {
    return -1;
  }
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  return atoi(number.c_str());
}

int SameFile(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

// The standard output or error this file is, or -1.
int StandardStream(const struct stat& file) {
  for (int stream = 1; stream <= 2; ++stream) {
    struct stat info;
    if (fstat(stream, &info) == 0 && SameFile(info, file.st_dev, file.st_ino)) return stream;
  }
  return -1;
}

// What stands at the last name of a path, in the folder held, judged as every
// writer judges it (*found its status, *exists 0 when nothing is there):
// nothing, or a regular file of this process's user, may be written; a link
// is never followed (KVX_ERR_NOT_REGULAR), a folder is refused (EISDIR); a
// file of another user's is his and kept (KVX_ERR_NOT_OWNER). A FIFO, device
// or socket is written only at a given name and only when it is this user's
// own or root's (a node another user made is his to read). A store or
// made-up name holds only a regular file. 0 or the refusal.
int JudgeName(int dirFd, const std::string& name, uint32_t flags, struct stat* found, int* exists) {
  *exists = 0;
  if (fstatat(dirFd, name.c_str(), found, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  *exists = 1;
  if (S_ISDIR(found->st_mode)) return EISDIR;
  if (S_ISLNK(found->st_mode)) return static_cast<int>(KVX_ERR_NOT_REGULAR);
  const int given = !(flags & (KVX_ATOMIC_STORE | KVX_ATOMIC_MADE_UP | KVX_ATOMIC_NEW_NAME));
  if (!S_ISREG(found->st_mode) && !given) return static_cast<int>(KVX_ERR_NOT_REGULAR);
  const int ownerTrusted = found->st_uid == geteuid() || (!S_ISREG(found->st_mode) && found->st_uid == 0);
  if (!ownerTrusted) return static_cast<int>(KVX_ERR_NOT_OWNER);
  // A file this user keeps from his own writes stays so, as a shell's
  // redirection leaves it.
  if (given && faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

// A random name for a temporary: the pattern with its trailing X's replaced.
std::string TempName(const std::string& name, uint32_t flags) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6];
  if (getrandom(noise, sizeof(noise), 0) != static_cast<ssize_t>(sizeof(noise))) {
    const uint64_t mix = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(clock());
    for (size_t i = 0; i < sizeof(noise); ++i) noise[i] = static_cast<unsigned char>(mix >> (i * 8));
  }
  std::string suffix;
  for (unsigned char byte : noise) suffix += kLetters[byte % (sizeof(kLetters) - 1)];
  std::string base = name;
  // Short enough for any file system that holds the target's name.
  if (base.size() > 200) base.resize(200);
  if (flags & KVX_ATOMIC_TMP_SUFFIX) return base + ".tmp-" + suffix;
  // Every temporary carries a mark of its own, so that a start removes only
  // what a save cut short left, never a file of the same look.
  return "." + base + ".tmp-" + suffix;
}

// 1 when name in the folder is the file fd holds.
int IsHeld(int dirFd, const std::string& name, int fd) {
  struct stat held;
  struct stat now;
  return !name.empty() && fstat(fd, &held) == 0 && fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(now.st_mode) && SameFile(now, held.st_dev, held.st_ino)
             ? 1
             : 0;
}

// Links the file fd holds at name in the folder: only that file can ever
// be what the name then holds. 0 with errno set.
int LinkHeld(int fd, int dirFd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 1 : 0;
}

// 1 when a user other than this process's may rename in the folder, so
// that a name there may hold another file between two calls: others may
// write it without the sticky bit, or it is another user's.
int OthersMayRename(int dirFd) {
  struct stat folder;
  if (fstat(dirFd, &folder) != 0) return 1;
  const int ownedSafely = folder.st_uid == geteuid() || folder.st_uid == 0;
  if (!ownedSafely) return 1;
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(folder.st_mode & S_ISVTX) ? 1 : 0;
}

// Renames the file fd holds over name from a folder of this user's own,
// made beside it (".<name>.tmp-XXXXXX", 0700) and reached by descriptor;
// a named temporary is taken in first. 0, or the error.
int PublishPrivately(int dirFd, int fd, const std::string& name, uint32_t flags, int noReplace,
                     std::string* tempName) {
  std::string folder;
  int privateFd = -1;
  for (int attempt = 0; attempt < kTempTries && privateFd < 0; ++attempt) {
    folder = TempName(name, flags);
    if (mkdirat(dirFd, folder.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    privateFd = openat(dirFd, folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (privateFd < 0) return KVX_ERR_TEMP_SWAPPED;
  }
  if (privateFd < 0) return EEXIST;
  struct stat made;
  if (fstat(privateFd, &made) != 0 || made.st_uid != geteuid() || (made.st_mode & 0077) != 0) {
    // Another's folder was put at the name: nothing goes in there.
    close(privateFd);
    return KVX_ERR_TEMP_SWAPPED;
  }
  static const char kInner[] = "file";
  int code = 0;
  if (tempName->empty()) {
    if (!LinkHeld(fd, privateFd, kInner)) code = errno;
  } else {
    // A named temporary: taken in, and looked at there, where only this
    // user may change what a name holds.
    if (renameat(dirFd, tempName->c_str(), privateFd, kInner) != 0) {
      code = errno == ENOENT ? static_cast<int>(KVX_ERR_TEMP_SWAPPED) : errno;
    } else if (!IsHeld(privateFd, kInner, fd)) {
      renameat(privateFd, kInner, dirFd, tempName->c_str());
      code = KVX_ERR_TEMP_SWAPPED;
    }
    tempName->clear();
  }
  if (code == 0 && renameat2(privateFd, kInner, dirFd, name.c_str(), noReplace ? RENAME_NOREPLACE : 0) != 0) {
    code = errno;
    // A file system without the flag: a hard link fails on a taken name too.
    if (code == EINVAL && noReplace && linkat(privateFd, kInner, dirFd, name.c_str(), 0) == 0) {
      unlinkat(privateFd, kInner, 0);
      code = 0;
    } else if (code == EINVAL && noReplace) {
      code = errno;
    }
  }
  if (code != 0) unlinkat(privateFd, kInner, 0);
  // The private folder goes if its name still holds it; an empty folder of
  // this user's is left where someone moved it.
  struct stat now;
  if (fstatat(dirFd, folder.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, made.st_dev, made.st_ino))
    unlinkat(dirFd, folder.c_str(), AT_REMOVEDIR);
  close(privateFd);
  return code;
}

// The folder a path names, held: a folder this process holds already
// ("/proc/self/fd/N", as the engines hand their destination over) is that
// very folder; any other is reached by the held walk (a link on the way
// only where its maker may lead this user, see KVX_SafePath). Opened for
// reading where this user may (its sync), else as a path. The descriptor,
// or minus the error.
int HoldFolder(const std::string& folder) {
  int fd = -1;
  if (OwnDescriptor(folder) >= 0) {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  KVX_SafePath walk;
  if (!walk.OpenDir(folder.c_str())) return -(walk.GetError() != 0 ? static_cast<int>(walk.GetError()) : ENOENT);
  fd = openat(walk.GetFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = fcntl(walk.GetFd(), F_DUPFD_CLOEXEC, 0);
  return fd >= 0 ? fd : -errno;
}

}  // namespace

int KVX_RenameNoReplaceAt(int dirFd, const char* from, const char* to) {
  if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  // The file system lacks the flag: a hard link fails on a taken name too.
  if (linkat(dirFd, from, dirFd, to, 0) == 0) {
    if (unlinkat(dirFd, from, 0) == 0) return 1;
    int saved = errno;
    unlinkat(dirFd, to, 0);
    errno = saved;
    return 0;
  }
  if (errno == EEXIST) return 0;
  // No hard links either (some network and FAT file systems).
  struct stat info;
  if (fstatat(dirFd, to, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return 0;
  }
  return renameat(dirFd, from, dirFd, to) == 0 ? 1 : 0;
}

int KVX_IsSaveTempName(const char* name, const char* base) {
  static const char kMark[] = ".tmp-";
  constexpr size_t kMarkLength = sizeof(kMark) - 1;
  constexpr size_t kSuffix = 6;
  const size_t length = name != nullptr ? strlen(name) : 0;
  if (length < kMarkLength + kSuffix + 1) return 0;
  for (size_t i = length - kSuffix; i < length; ++i)
    if (!isalnum(static_cast<unsigned char>(name[i]))) return 0;
  const size_t stem = length - kSuffix - kMarkLength;
  if (strncmp(name + stem, kMark, kMarkLength) != 0) return 0;
  if (base == nullptr) return 1;
  // A long name's temporary carries only its first 200 bytes (TempName).
  const std::string wanted = std::string(base).substr(0, 200);
  const std::string found(name, stem);
  return found == wanted || found == "." + wanted ? 1 : 0;
}

std::vector<std::string> KVX_RemoveSaveLeftovers(const char* folder, int (*isLeftover)(const char* name)) {
  std::vector<std::string> removed;
  DIR* dir = folder != nullptr ? opendir(folder) : nullptr;
  if (dir == nullptr) return removed;
  while (struct dirent* entry = readdir(dir)) {
    if (!isLeftover(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) removed.push_back(Join(folder, entry->d_name));
  }
  closedir(dir);
  if (removed.empty()) return removed;
  std::string names;
  for (size_t i = 0; i < removed.size(); ++i)
    names += (i == 0 ? "" : i + 1 == removed.size() ? " and " : ", ") + removed[i];
  KVX_REPORT(KVX_LEVEL_WARNING, "Removed %s, left by %s cut short.", names.c_str(),
             removed.size() == 1 ? "a save that was" : "saves that were");
  return removed;
}

int KVX_RenameNoReplace(const char* from, const char* to) { return KVX_RenameNoReplaceAt(AT_FDCWD, from, to); }

std::string KVX_NumberedName(const std::string& path, uint32_t n) {
  if (n <= 1) return path;
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > nameAt && path.size() - dot == 4 &&
      strcasecmp(path.c_str() + dot, ".zip") == 0) {
    const size_t inner = path.rfind('.', dot - 1);
    if (inner != std::string::npos && inner > nameAt) dot = inner;
  }
  if (dot == std::string::npos || dot <= nameAt) dot = path.size();  // no extension, or a hidden name's dot
  return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

int KVX_OpenToRead(const char* path, uint32_t flags, uint32_t* error) {
  if (path == nullptr || path[0] == 0) {
    SetError(error, EINVAL);
    return -1;
  }
  const int noFollow = (flags & KVX_ATOMIC_STORE) ? O_NOFOLLOW : 0;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow);
  if (fd < 0) {
    SetError(error, errno == ELOOP && noFollow ? static_cast<int>(KVX_ERR_NOT_REGULAR) : errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = S_ISDIR(info.st_mode) ? EISDIR : static_cast<int>(KVX_ERR_NOT_REGULAR);
    close(fd);
    SetError(error, code);
    return -1;
  }
  // What another user put at a store name decides nothing the store does.
  if ((flags & KVX_ATOMIC_STORE) && info.st_uid != geteuid()) {
    close(fd);
    SetError(error, KVX_ERR_NOT_OWNER);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SetError(error, 0);
  return fd;
}

void KVX_AtomicFile::SetMayWait(int mayWait) { g_mayWait = mayWait ? 1 : 0; }
int KVX_AtomicFile::GetMayWait() { return g_mayWait.load(); }
void KVX_AtomicFile::StopWaiting() { g_stopWaiting = 1; }
void KVX_AtomicFile::AbandonSaves() {
  g_abandoned = 1;
  g_stopWaiting = 1;
}
int KVX_AtomicFile::IsAbandoned() { return g_abandoned.load(); }
void KVX_AtomicFile::SetThreadStop(const std::atomic<int>* stop) { t_stop = stop; }
const std::atomic<int>* KVX_AtomicFile::GetThreadStop() { return t_stop; }

int KVX_AtomicFile::Stopped() const {
  return g_stopWaiting.load() || g_abandoned.load() || (m_stop != nullptr && m_stop->load());
}

std::string KVX_DescribeStat(const struct stat& info) {
  const char* kind = S_ISLNK(info.st_mode)    ? "a link"
                     : S_ISFIFO(info.st_mode) ? "a FIFO"
                     : S_ISREG(info.st_mode)  ? "a file"
                     : S_ISDIR(info.st_mode)  ? "a folder"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                                              : "a device";
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  std::string owner;
  if (getpwuid_r(info.st_uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
    owner = found->pw_name;
  else
    owner = "user " + std::to_string(info.st_uid);
  return std::string(kind) + " of " + owner;
}

std::string KVX_DescribeName(const char* path) {
  struct stat info;
  if (path == nullptr || lstat(path, &info) != 0) return std::string();
  return KVX_DescribeStat(info);
}

int KVX_OpenSaveTemp(KVX_AtomicFile* file, int flags) {
  const char* path = file != nullptr ? file->GetTempPath() : nullptr;
  if (path == nullptr || path[0] == 0) {
    errno = EBADF;
    return -1;
  }
  // "/proc/self/fd/N" of the temporary held, or the staging file in this
  // process's own temporary folder (never a link).
  return open(path, flags | O_CLOEXEC | (file->IsDirect() ? O_NOFOLLOW : 0));
}

std::string KVX_DescribeRefusal(const char* path) {
  const std::string what = KVX_DescribeName(path);
  if (what.empty()) return what;
  // Never "chown it": that would make this user trust another's content.
  return std::string(path) + " is there already (" + what + "), which is kept as it is";
}

std::string KVX_DescribeSaveFailure(const char* path, uint32_t error) {
  if (error == KVX_ERR_NOT_OWNER || error == KVX_ERR_NOT_REGULAR || error == EEXIST) {
    const std::string kept = KVX_DescribeRefusal(path);
    if (!kept.empty()) return kept;
  }
  char reason[KVX_NAME_SIZE];
  return KVX_GetErrorDescr(error, reason, sizeof(reason));
}

int KVX_IsSharedFolder(const char* folder) {
  struct stat info;
  return folder != nullptr && stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) &&
                 (info.st_mode & S_IWOTH)
             ? 1
             : 0;
}

KVX_AtomicFile::~KVX_AtomicFile() { Abort(); }

int KVX_AtomicFile::Resolve(const char* path, std::string* target, int* direct, uint32_t* error, uint32_t flags) {
  if (path == nullptr || path[0] == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  const std::string given = path;
  int special = 0;
  if (OwnDescriptor(given) >= 0) {
    special = 1;
  } else if (NameOf(given).empty()) {
    SetError(error, EISDIR);
    return 0;
  } else {
    // Judged in the folder Open would hold, as Open judges it, without
    // opening what is there (a FIFO's open would reach its reader).
    const int folder = HoldFolder(FolderOf(given));
    if (folder < 0) {
      SetError(error, -folder);
      return 0;
    }
    struct stat info;
    int exists = 0;
    const int code = JudgeName(folder, NameOf(given), flags, &info, &exists);
    close(folder);
    if (code != 0) {
      SetError(error, code);
      return 0;
    }
    special = exists && !S_ISREG(info.st_mode);
  }
  if (target != nullptr) *target = given;
  if (direct != nullptr) *direct = special;
  SetError(error, 0);
  return 1;
}

int KVX_AtomicFile::OpenFolder(const std::string& folder) {
  m_dirFd = HoldFolder(folder);
  return m_dirFd >= 0 ? 0 : -m_dirFd;
}

// The temporary beside name in the open folder: a file without a name
// where the file system makes one (m_tempName stays empty until Commit
// links it), else a new name of its own. Writers that take a path reach it
// through the held descriptor.
int KVX_AtomicFile::Stage(const std::string& folder, const std::string& name) {
  m_name = name;
  m_path = Join(folder, name);
  int fd = openat(m_dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, KVX_NEW_FILE_MODE);
  if (fd < 0) {
    // Without O_TMPFILE here the kernel says one of these; anything else
    // (no room, no right) a named temporary would meet too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
    for (int attempt = 0; attempt < kTempTries && fd < 0; ++attempt) {
      const std::string temp = TempName(name, m_flags);
      fd = openat(m_dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, KVX_NEW_FILE_MODE);
      if (fd >= 0)
        m_tempName = temp;
      else if (errno != EEXIST)
        return errno;
    }
    if (fd < 0) return EEXIST;
  }
  m_fd = fd;
  m_tempPath = "/proc/self/fd/" + std::to_string(fd);
  return 0;
}

// A device, FIFO or socket at the last name in the folder held: opened for
// writing through the descriptor that holds it, never waiting in the open.
// Where this process may wait, a FIFO's reader is waited for up to a bound
// (and a stop); else a FIFO nobody reads is refused at once.
int KVX_AtomicFile::OpenDirect(int pathFd, mode_t kind) {
  char self[64];
  snprintf(self, sizeof(self), "/proc/self/fd/%d", pathFd);
  const int wait = g_mayWait.load();
  // A FIFO is opened without blocking even where the process waits for its
  // reader, so that a stop ends the wait on any thread.
  const int block = wait && !S_ISFIFO(kind);
  int fd = -1;
  int waited = 0;
  for (;;) {
    fd = open(self, O_WRONLY | O_NOCTTY | O_CLOEXEC | (block ? 0 : O_NONBLOCK));
    if (fd >= 0) break;
    if (errno == EINTR && !Stopped()) continue;
    if (errno == EINTR) return KVX_ERR_STOPPED;
    if (errno != ENXIO || !S_ISFIFO(kind)) return errno;
    if (!wait || waited >= kReaderWaitMs) return KVX_ERR_NO_READER;
    if (Stopped()) return KVX_ERR_STOPPED;
    poll(nullptr, 0, kReaderRetryMs);
    waited += kReaderRetryMs;
  }
  m_fd = fd;
  m_direct = 1;
  return 0;
}

int KVX_AtomicFile::OpenGiven(const std::string& path) {
  const int own = OwnDescriptor(path);
  if (own >= 0) {
    m_fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) return errno;
    m_direct = 1;
    m_path = path;
    return 0;
  }
  if (int code = OpenFolder(FolderOf(path))) return code;
  const std::string name = NameOf(path);
  struct stat info;
  int exists = 0;
  if (int code = JudgeName(m_dirFd, name, m_flags, &info, &exists)) return code;
  // Nothing there: a new file of this user's own.
  if (!exists) return Stage(FolderOf(path), NameOf(path));
  if (S_ISREG(info.st_mode)) {
    const int output = StandardStream(info);
    if (output >= 0) {
      // This process's own output: written on, as the stream it is, never
      // replaced under the process.
      m_fd = fcntl(output, F_DUPFD_CLOEXEC, 0);
      if (m_fd < 0) return errno;
      m_direct = 1;
      m_path = path;
      return 0;
    }
    // This user's own file: replaced by a new one with its mode and group.
    m_replacing = 1;
    m_keepMode = info.st_mode & 0777;
    m_keepUid = info.st_uid;
    m_keepGid = info.st_gid;
    m_targetDev = info.st_dev;
    m_targetIno = info.st_ino;
    return Stage(FolderOf(path), NameOf(path));
  }
  // A FIFO or device of this user's own (or root's): held by its name in
  // the folder, never through a link, and written as it is.
  const int pathFd = openat(m_dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pathFd < 0) return errno;
  struct stat now;
  int code = fstat(pathFd, &now) == 0 ? 0 : errno;
  if (code == 0 && !SameFile(now, info.st_dev, info.st_ino)) code = EAGAIN;
  if (code == 0) code = OpenDirect(pathFd, info.st_mode);
  close(pathFd);
  m_path = path;
  return code;
}

int KVX_AtomicFile::OpenStore(const std::string& path) {
  if (int code = OpenFolder(FolderOf(path))) return code;
  struct stat info;
  int exists = 0;
  if (int code = JudgeName(m_dirFd, NameOf(path), m_flags, &info, &exists)) return code;
  // The store's own file is replaced by a new one of this process's user,
  // private as every new file; a made-up name in a folder someone gave
  // keeps the mode its owner chose.
  if (exists && (m_flags & KVX_ATOMIC_MADE_UP)) {
    m_replacing = 1;
    m_keepMode = info.st_mode & 0777;
    m_keepUid = info.st_uid;
    m_keepGid = info.st_gid;
  }
  return Stage(FolderOf(path), NameOf(path));
}

int KVX_AtomicFile::Open(const char* path, uint32_t* error, uint32_t flags) {
  Abort();
  m_flags = flags;
  if (path == nullptr || path[0] == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  const std::string given = path;
  m_asked = given;
  m_path = given;
  m_stop = t_stop;
  if (NameOf(given).empty()) {
    SetError(error, EISDIR);
    return 0;
  }
  m_buffer.reserve(kBufferSize);
  int code = 0;
  if (g_abandoned.load()) {
    code = KVX_ERR_STOPPED;
  } else if ((flags & KVX_ATOMIC_STORE) && !KVX_JudgeStoreSave(path, nullptr)) {
    // Its folder is no longer the store's own: nothing is made there.
    code = KVX_ERR_FOLDER_REFUSED;
  } else if (flags & KVX_ATOMIC_NEW_NAME) {
    // Whatever is at a made-up name is someone else's: never followed.
    code = OpenFolder(FolderOf(given));
    if (code == 0) code = Stage(FolderOf(given), NameOf(given));
  } else if (flags & (KVX_ATOMIC_STORE | KVX_ATOMIC_MADE_UP)) {
    code = OpenStore(given);
  } else {
    code = OpenGiven(given);
  }
  if (code != 0) {
    Abort();
    SetError(error, code);
    return 0;
  }
  SetError(error, 0);
  return 1;
}

int KVX_AtomicFile::StatHeld(struct stat* out) const {
  if (out == nullptr || m_fd < 0 || m_direct) return 0;
  return fstat(m_fd, out) == 0 ? 1 : 0;
}

const char* KVX_AtomicFile::GetTempPath() { return m_direct ? GetStagePath() : m_tempPath.c_str(); }

const char* KVX_AtomicFile::GetStagePath() {
  if (m_stagePath.empty() && m_fd >= 0) {
    char dir[KVX_PATH_SIZE];
    if (KVX_GetTempDir(dir, sizeof(dir))) {
      std::string pattern = std::string(dir) + "/direct-XXXXXX";
      int fd = mkostemp(pattern.data(), O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        m_stagePath = pattern;
      }
    }
  }
  return m_stagePath.c_str();
}

int KVX_AtomicFile::Fail(int code) {
  if (m_error == 0) m_error = code != 0 ? code : EIO;
  return 0;
}

// Writes everything to the target. A descriptor opened without waiting is
// given the time its reader needs while it keeps taking bytes.
int KVX_AtomicFile::SendAll(const char* data, size_t length) {
  int stalled = 0;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(m_fd, data + done, length - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      stalled = 0;
      continue;
    }
    if (errno != EINTR && errno != EAGAIN) return Fail(errno);
    if (Stopped()) return Fail(KVX_ERR_STOPPED);
    if (errno == EINTR) continue;
    // At the prompt a slow reader is waited for, as by a shell; a stop ends it.
    if (!g_mayWait.load() && stalled >= kStallLimitMs) return Fail(KVX_ERR_NO_READER);
    pollfd ready{m_fd, POLLOUT, 0};
    poll(&ready, 1, kPollSliceMs);
    stalled += kPollSliceMs;
  }
  return 1;
}

int KVX_AtomicFile::Flush() {
  if (m_fd < 0) return Fail(EBADF);
  if (m_error != 0) return 0;
  if (g_abandoned.load()) return Fail(KVX_ERR_STOPPED);
  if (!SendAll(m_buffer.data(), m_buffer.size())) return 0;
  m_buffer.clear();
  return 1;
}

int KVX_AtomicFile::Write(const void* data, size_t length, uint32_t* error) {
  if (m_fd < 0) Fail(EBADF);
  if (m_error == 0 && length > 0) {
    const char* bytes = static_cast<const char*>(data);
    if (m_buffer.size() + length > kBufferSize) Flush();
    if (m_error == 0) {
      m_buffer.append(bytes, length);
      if (m_buffer.size() >= kBufferSize) Flush();
    }
  }
  SetError(error, m_error);
  return m_error == 0 ? 1 : 0;
}

int KVX_AtomicFile::WriteLine(const char* text, size_t length, uint32_t* error) {
  if (!Write(text, length, error)) return 0;
  return Write("\r\n", 2, error);
}

int KVX_AtomicFile::CopyFrom(int fd, uint32_t* error) {
  if (m_error == 0 && !Flush()) {
    SetError(error, m_error);
    return 0;
  }
  char chunk[kBufferSize];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      break;
    }
    if (!Write(chunk, static_cast<size_t>(n), error)) break;
  }
  SetError(error, m_error);
  return m_error == 0 ? 1 : 0;
}

int KVX_AtomicFile::CommitDirect() {
  Flush();
  if (g_abandoned.load()) Fail(KVX_ERR_STOPPED);
  if (m_error == 0 && !m_stagePath.empty()) {
    int staged = open(m_stagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (staged < 0) {
      Fail(errno);
    } else {
      char chunk[kBufferSize];
      for (;;) {
        const ssize_t n = read(staged, chunk, sizeof(chunk));
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          Fail(errno);
          break;
        }
        if (!SendAll(chunk, static_cast<size_t>(n))) break;
      }
      close(staged);
    }
  }
  if (close(m_fd) != 0 && m_error == 0 && errno != EINTR) Fail(errno);
  m_fd = -1;
  if (!m_stagePath.empty()) {
    unlink(m_stagePath.c_str());
    m_stagePath.clear();
  }
  return m_error == 0 ? 1 : 0;
}

// Puts the held file at the target's name. A name in the folder may hold
// someone else's file by the time of a rename where others may rename there:
// the file then goes through a private folder made beside the target, from
// which only this save's file can be renamed, whatever its names hold.
int KVX_AtomicFile::Publish() {
  auto swapped = [this]() {
    m_tempName.clear();  // whatever is there now is not the held file
    return Fail(KVX_ERR_TEMP_SWAPPED);
  };
  if (m_flags & KVX_ATOMIC_NEW_NAME) {
    for (uint32_t n = 1; n <= kMaxNumber; ++n) {
      const std::string name = KVX_NumberedName(m_name, n);
      // Made through the folder's descriptor, a name the system would take
      // by no path (a longer numbered one) is refused, never made.
      if (name.size() > KVX_NAME_MAX_BYTES || Join(FolderOf(m_path), name).size() > KVX_PATH_MAX_BYTES)
        return Fail(ENAMETOOLONG);
      if (m_tempName.empty()) {
        // A file without a name is linked at the free name itself.
        if (LinkHeld(m_fd, m_dirFd, name)) {
          m_path = Join(FolderOf(m_path), name);
          return 1;
        }
        if (errno != EEXIST) return Fail(errno);
        continue;
      }
      if (!IsHeld(m_dirFd, m_tempName, m_fd)) return swapped();
      if (KVX_RenameNoReplaceAt(m_dirFd, m_tempName.c_str(), name.c_str())) {
        if (!IsHeld(m_dirFd, name, m_fd)) {
          // Someone else's file, taken to the name: back where it was found.
          KVX_RenameNoReplaceAt(m_dirFd, name.c_str(), m_tempName.c_str());
          return swapped();
        }
        m_tempName.clear();
        m_path = Join(FolderOf(m_path), name);
        return 1;
      }
      if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
  }
  if (OthersMayRename(m_dirFd)) {
    const int code = PublishPrivately(m_dirFd, m_fd, m_name, m_flags, !m_replacing && !(m_flags & KVX_ATOMIC_STORE),
                                      &m_tempName);
    return code == 0 ? 1 : Fail(code);
  }
  if (m_tempName.empty()) {
    // A name beside the target, made only now, for the rename over it.
    for (int attempt = 0; attempt < kTempTries && m_tempName.empty(); ++attempt) {
      const std::string temp = TempName(m_name, m_flags);
      if (LinkHeld(m_fd, m_dirFd, temp))
        m_tempName = temp;
      else if (errno != EEXIST)
        return Fail(errno);
    }
    if (m_tempName.empty()) return Fail(EEXIST);
  }
  if (!IsHeld(m_dirFd, m_tempName, m_fd)) return swapped();
  // A name that held nothing takes no file put there since: only this
  // user's own file, judged at Open, is ever replaced.
  const int noReplace = !m_replacing && !(m_flags & KVX_ATOMIC_STORE);
  if (noReplace ? !KVX_RenameNoReplaceAt(m_dirFd, m_tempName.c_str(), m_name.c_str())
                : renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_name.c_str()) != 0)
    return Fail(errno);
  m_tempName.clear();
  return 1;
}

int KVX_AtomicFile::Commit(uint32_t* error) {
  if (m_fd < 0) {
    SetError(error, EBADF);
    return 0;
  }
  if (m_direct) {
    const int ok = CommitDirect();
    SetError(error, m_error);
    if (ok) m_error = 0;
    return ok;
  }
  if (m_error == 0 && !m_stagePath.empty()) {
    const int staged = open(m_stagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (staged < 0) {
      Fail(errno);
    } else {
      CopyFrom(staged);
      close(staged);
    }
  }
  Flush();
  if (g_abandoned.load()) Fail(KVX_ERR_STOPPED);
  if (m_error == 0 && fsync(m_fd) != 0) Fail(errno);
  mode_t mode = KVX_NEW_FILE_MODE;
  if (m_replacing) {
    // Only this user's own file is ever replaced: its mode, and its group
    // where this user may give it.
    mode = m_keepMode;
    if (m_error == 0) fchown(m_fd, static_cast<uid_t>(-1), m_keepGid);
  }
  if (m_error == 0 && fchmod(m_fd, mode) != 0) Fail(errno);
  // Published from the held descriptor, which stays open until then; its
  // bytes are on disk already (fsync), so its close decides nothing.
  if (m_error == 0) Publish();
  if (m_error != 0) {
    const int code = m_error;
    Abort();
    SetError(error, code);
    return 0;
  }
  close(m_fd);
  m_fd = -1;
  m_tempName.clear();
  m_tempPath.clear();
  if (!m_stagePath.empty()) unlink(m_stagePath.c_str());
  m_stagePath.clear();
  fsync(m_dirFd);
  close(m_dirFd);
  m_dirFd = -1;
  SetError(error, 0);
  return 1;
}

void KVX_AtomicFile::Abort() {
  // Only the temporary this save made: what another put at its name stays.
  if (m_fd >= 0 && m_dirFd >= 0 && IsHeld(m_dirFd, m_tempName, m_fd)) unlinkat(m_dirFd, m_tempName.c_str(), 0);
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_stagePath.empty()) unlink(m_stagePath.c_str());
  if (m_dirFd >= 0) close(m_dirFd);
  m_dirFd = -1;
  m_tempName.clear();
  m_tempPath.clear();
  m_stagePath.clear();
  m_buffer.clear();
  m_error = 0;
  m_direct = 0;
  m_replacing = 0;
}
