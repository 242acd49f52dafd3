#include "libplinth/KVX_FolderLock.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <climits>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

namespace {

// Tries at a lock file that a clean-up removes between its open and its lock.
constexpr int kLockTries = 10;

int Fail(uint32_t* error, int code) {
  if (error != nullptr) *error = static_cast<uint32_t>(code);
  return 0;
}

std::string UserName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

// Names this process as the holder, for whoever looks at the file. Written
// over the old id in place, so a full disk rarely refuses it.
void WriteHolder(int fd) {
  char text[32];
  const int length = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
  if (pwrite(fd, text, static_cast<size_t>(length), 0) != length || ftruncate(fd, length) != 0)
    (void)!ftruncate(fd, 0);  // an old id would name the wrong process
}

// The lock file at name in the folder: made when missing, a regular file of
// this process's user only. Never followed, never waited on.
// Only asking (probe): opened to read, never made. *made says whether this
// open made it.
int OpenLockFile(int dirFd, const char* name, int probe, int* made, uint32_t* error) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = probe ? -1 : openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
  *made = fd >= 0 ? 1 : 0;
  if (fd < 0 && (probe || errno == EEXIST)) fd = openat(dirFd, name, (probe ? O_RDONLY : O_RDWR) | kFlags);
  if (fd < 0) return Fail(error, errno == ELOOP ? static_cast<int>(KVX_ERR_NOT_REGULAR) : errno) - 1;
  struct stat st;
  int code = fstat(fd, &st) == 0 ? 0 : errno;
  if (code == 0 && !S_ISREG(st.st_mode)) code = KVX_ERR_NOT_REGULAR;
  if (code == 0 && st.st_uid != geteuid()) code = KVX_ERR_NOT_OWNER;
  if (code != 0) {
    close(fd);
    return Fail(error, code) - 1;
  }
  return fd;
}


// One held flock of /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234
// fe:00:10954774 0 EOF"); a waiter's line (with "->") and other kinds of
// lock are none. 1 with the holder's pid, the device and the inode.
int ParseFlockLine(const char* line, long* pid, unsigned int* major, unsigned int* minor,
                   unsigned long long* inode) {
  if (strstr(line, "->") != nullptr || strstr(line, " FLOCK ") == nullptr) return 0;
  char kind[16], mode[16], access[16];
  return sscanf(line, "%*[^:]: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, pid, major, minor, inode) == 7;
}

}  // namespace

KVX_FolderLock::~KVX_FolderLock() { Release(); }

uint32_t KVX_FolderLock::FindHolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  FILE* locks = fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  uint32_t exact = 0, byInode = 0;
  int inodeMatches = 0;
  char line[256];
  while (fgets(line, sizeof(line), locks) != nullptr) {
    long pid = 0;
    unsigned int major = 0, minor = 0;
    unsigned long long inode = 0;
    if (!ParseFlockLine(line, &pid, &major, &minor, &inode)) continue;
    if (inode != st.st_ino || pid <= 0 || pid > 0x7FFFFFFFl) continue;
    if (major == major(st.st_dev) && minor == minor(st.st_dev)) exact = static_cast<uint32_t>(pid);
    byInode = static_cast<uint32_t>(pid);
    ++inodeMatches;
  }
  fclose(locks);
  // A file system that shows another device number than its locks (an
  // overlay) is matched by its inode alone, when that is unique.
  return exact != 0 ? exact : inodeMatches == 1 ? byInode : 0;
}

uint32_t KVX_FolderLock::FindHolderOfFolder(int dirFd) {
  struct stat folder;
  if (fstat(dirFd, &folder) != 0) return 0;
  std::set<long> lockers;
  if (FILE* locks = fopen("/proc/locks", "re")) {
    char line[256];
    while (fgets(line, sizeof(line), locks) != nullptr) {
      long pid = 0;
      unsigned int major = 0, minor = 0;
      unsigned long long inode = 0;
      if (!ParseFlockLine(line, &pid, &major, &minor, &inode)) continue;
      if (pid > 0 && pid != static_cast<long>(getpid()) && major == major(folder.st_dev) &&
          minor == minor(folder.st_dev))
        lockers.insert(pid);
    }
    fclose(locks);
  }
  for (long pid : lockers) {
    uint32_t uid = 0;
    if (ProcessUser(static_cast<uint32_t>(pid), &uid).empty() || uid != geteuid()) continue;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) continue;
    uint32_t found = 0;
    while (struct dirent* entry = readdir(dir)) {
      struct stat st;
      if (entry->d_name[0] == '.' || fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) continue;
      if (S_ISDIR(st.st_mode) && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) {
        found = static_cast<uint32_t>(pid);
        break;
      }
    }
    closedir(dir);
    if (found != 0) return found;
  }
  return 0;
}

std::string KVX_FolderLock::ProcessUser(uint32_t pid, uint32_t* uid) {
  struct stat st;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (pid == 0 || stat(proc.c_str(), &st) != 0) return std::string();
  if (uid != nullptr) *uid = st.st_uid;
  return UserName(st.st_uid);
}

int KVX_FolderLock::Acquire(const char* folder, const char* name, uint32_t* holder, uint32_t* error) {
  if (holder != nullptr) *holder = 0;
  if (error != nullptr) *error = 0;
  if (m_fileFd >= 0) return 1;
  if (folder == nullptr || name == nullptr || folder[0] == 0 || name[0] == 0) return Fail(error, EINVAL);
  const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Fail(error, errno);
  // A holder whose lock file went still holds the folder: a process of this
  // user that does refuses this one before anything is written. Another
  // user's lock on the folder decides nothing.
  std::string passedOver;
  if (flock(dirFd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    const uint32_t other = code == EWOULDBLOCK ? FindHolder(dirFd) : 0;
    uint32_t uid = 0;
    const std::string user = other != 0 ? ProcessUser(other, &uid) : std::string();
    if (code != EWOULDBLOCK || (!user.empty() && uid == geteuid())) {
      if (holder != nullptr) *holder = other;
      close(dirFd);
      return Fail(error, code);
    }
    // The folder lock says nothing now; a holder of this user whose lock
    // file was removed still has the folder open.
    if (const uint32_t server = FindHolderOfFolder(dirFd)) {
      if (holder != nullptr) *holder = server;
      close(dirFd);
      return Fail(error, EWOULDBLOCK);
    }
    char text[KVX_NAME_SIZE];
    if (!user.empty())
      snprintf(text, sizeof(text), "process %" PRIu32 " of user %s", other, user.c_str());
    else
      snprintf(text, sizeof(text), "a process that could not be found");
    passedOver = text;
  }
  int fileFd = -1;
  int made = 0;
  for (int attempt = 0; attempt < kLockTries && fileFd < 0; ++attempt) {
    uint32_t code = 0;
    const int fd = OpenLockFile(dirFd, name, m_probe, &made, &code);
    if (fd < 0) {
      close(dirFd);
      // No lock file: nobody holds it through one (the folder's own lock said no).
      if (m_probe && code == ENOENT) return 1;
      return Fail(error, static_cast<int>(code));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      if (holder != nullptr && code == EWOULDBLOCK) *holder = FindHolder(fd);
      close(fd);
      close(dirFd);
      return Fail(error, code);
    }
    // Still the file at the name: one removed meanwhile locks nothing.
    struct stat held, now;
    if (fstat(fd, &held) == 0 && fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino)
      fileFd = fd;
    else
      close(fd);
  }
  if (fileFd < 0) {
    close(dirFd);
    return Fail(error, EAGAIN);
  }
  if (m_probe) {
    close(fileFd);
    close(dirFd);
    return 1;
  }
  if (!passedOver.empty())
    KVX_REPORT(KVX_LEVEL_WARNING, "The folder %s is locked by %s; it is held by %s/%s.", folder, passedOver.c_str(),
               folder, name);
  WriteHolder(fileFd);
  m_fileFd = fileFd;
  m_dirFd = dirFd;
  m_made = made;
  m_folder = folder;
  m_name = name;
  return 1;
}

int KVX_FolderLock::IsStillHeld(std::string* why) const {
  if (m_fileFd < 0) return 1;
  struct stat dir, named, held, now;
  std::string problem;
  if (fstat(m_dirFd, &dir) != 0 || stat(m_folder.c_str(), &named) != 0 || dir.st_dev != named.st_dev ||
      dir.st_ino != named.st_ino) {
    problem = "the folder " + m_folder + " is no longer the folder it locked (it was moved or replaced)";
  } else if (fstatat(m_dirFd, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    problem = "the lock file " + m_folder + "/" + m_name +
              (errno == ENOENT ? std::string(" was removed") : " cannot be looked at: " + std::string(strerror(errno)));
  } else if (fstat(m_fileFd, &held) != 0 || held.st_dev != now.st_dev || held.st_ino != now.st_ino) {
    problem = "the lock file " + m_folder + "/" + m_name + " was replaced by another file";
  }
  if (problem.empty()) return 1;
  if (why != nullptr) *why = problem;
  return 0;
}

int KVX_FolderLock::Probe(const char* folder, const char* name, uint32_t* holder, uint32_t* error) {
  KVX_FolderLock asking;
  asking.m_probe = 1;
  return asking.Acquire(folder, name, holder, error);
}

void KVX_FolderLock::Release() {
  // The lock file stays: the next holder writes its own id over it.
  if (m_fileFd >= 0) close(m_fileFd);
  if (m_dirFd >= 0) close(m_dirFd);
  m_fileFd = -1;
  m_dirFd = -1;
  m_made = 0;
  m_folder.clear();
  m_name.clear();
}

void KVX_FolderLock::Leave() {
  // Removed while still locked, and only while the name is still the file
  // held: whoever opened it meanwhile finds it gone when he gets the lock,
  // and tries again at the name.
  struct stat held, now;
  if (m_fileFd >= 0 && m_made && fstat(m_fileFd, &held) == 0 &&
      fstatat(m_dirFd, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == now.st_dev &&
      held.st_ino == now.st_ino)
    unlinkat(m_dirFd, m_name.c_str(), 0);
  Release();
}

void KVX_FolderLock::MoveTo(KVX_FolderLock* other) {
  if (other == this) return;
  other->Release();
  other->m_fileFd = m_fileFd;
  other->m_dirFd = m_dirFd;
  other->m_made = m_made;
  other->m_folder = m_folder;
  other->m_name = m_name;
  m_fileFd = -1;
  m_dirFd = -1;
  m_made = 0;
  m_folder.clear();
  m_name.clear();
}

int KVX_FolderLock::IsFolder(const char* path) const {
  struct stat held, other;
  if (m_dirFd < 0 || path == nullptr || fstat(m_dirFd, &held) != 0 || stat(path, &other) != 0) return 0;
  return held.st_dev == other.st_dev && held.st_ino == other.st_ino ? 1 : 0;
}

namespace {

std::string ModeText(mode_t mode) {
  char text[16];
  snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string GroupName(gid_t gid) {
  struct group entry;
  struct group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(gid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

// A folder above the one judged, or a link on the way: root's or this
// user's, and writable by others only with the sticky bit, which keeps
// them from moving or replacing what they do not own in it. Strict (the
// way to a program): writable by no one else, sticky or not.
std::string JudgeAbove(const std::string& folder, const std::string& path, int strict = 0) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return folder + ": " + path + ": " + strerror(errno);
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return folder + " lies in " + path + ", which is owned by user " + UserName(st.st_uid) + " (mode " +
           ModeText(st.st_mode) + ")";
  if (S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) && (strict || !(st.st_mode & S_ISVTX)))
    return folder + " lies in " + path + ", which " + KVX_FolderWriters(st) + " may write (mode " + ModeText(st.st_mode) + ")";
  return std::string();
}

// The way to path as named, from "/" down: every folder passed through and
// every link on the way (and then the way that link leads, part by part, as
// the system takes it). The last folder itself is the caller's to judge. A
// part not there yet ends the walk with *missing set, when the caller makes
// what is missing (as this user, so it is this user's); else it is said.
// Strict: as JudgeAbove's; *reached (when asked): the last part's real path.
std::string JudgeWay(const std::string& subject, const std::string& path, int* missing, int strict = 0,
                     std::string* reached = nullptr) {
  if (missing != nullptr) *missing = 0;
  std::string problem = JudgeAbove(subject, "/", strict);
  if (!problem.empty()) return problem;
  std::deque<std::string> parts;
  auto push = [&parts](const std::string& text) {
    std::vector<std::string> split;
    for (size_t begin = 0; begin <= text.size();) {
      const size_t slash = std::min(text.find('/', begin), text.size());
      if (slash > begin) split.push_back(text.substr(begin, slash - begin));
      begin = slash + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
  };
  push(path);
  // The folder reached so far, a real path ("" is "/"): ".." is its parent.
  std::string at;
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      at = at.substr(0, at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
      continue;
    }
    const std::string next = at + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT && missing != nullptr) {
        *missing = 1;
        return std::string();
      }
      return subject + ": " + next + ": " + strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != 0 && st.st_uid != geteuid()) {
        // The folder named is itself another user's link.
        if (parts.empty() && links == 0) return subject + " is a link of user " + UserName(st.st_uid);
        return JudgeAbove(subject, next, strict);
      }
      if (++links > 40) return subject + ": " + next + ": " + strerror(ELOOP);
      char target[4096];
      const ssize_t length = readlink(next.c_str(), target, sizeof(target) - 1);
      if (length <= 0) return subject + ": " + next + ": " + strerror(length < 0 ? errno : ENOENT);
      const std::string to(target, static_cast<size_t>(length));
      if (to[0] == '/') at.clear();
      push(to);
      continue;
    }
    // The folder itself: its owner and mode are the caller's to judge.
    if (parts.empty()) {
      if (reached != nullptr) *reached = next;
      return std::string();
    }
    if (!S_ISDIR(st.st_mode)) return subject + ": " + next + ": " + strerror(ENOTDIR);
    problem = JudgeAbove(subject, next, strict);
    if (!problem.empty()) return problem;
    at = next;
  }
  return std::string();
}

// folder as an absolute path: a relative one is taken from the working folder.
std::string Absolute(const char* folder) {
  if (folder[0] == '/') return folder;
  char* cwd = getcwd(nullptr, 0);
  std::string path = cwd != nullptr ? std::string(cwd) + "/" + folder : std::string("/") + folder;
  free(cwd);
  return path;
}

}  // namespace

std::string KVX_UserNameOf(uid_t uid) { return UserName(uid); }

std::string KVX_FolderWriters(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return "other users";
  return "group " + GroupName(st.st_gid);
}

int KVX_CheckOwnFolder(const char* folder, std::string* why) {
  struct stat st;
  if (folder == nullptr || folder[0] == 0 || stat(folder, &st) != 0) {
    if (why != nullptr) *why = std::string(folder != nullptr ? folder : "") + ": " + strerror(folder ? errno : EINVAL);
    return 0;
  }
  const std::string mode = ModeText(st.st_mode);
  std::string problem;
  if (!S_ISDIR(st.st_mode))
    problem = std::string(folder) + " is not a folder";
  else if (st.st_uid != geteuid())
    problem = std::string(folder) + " is owned by user " + UserName(st.st_uid) + ", not by " + UserName(geteuid()) +
              " (mode " + mode + ")";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    problem = std::string(folder) + " is writable by " + KVX_FolderWriters(st) + " (mode " + mode + ")";
  // The path as named, its links included, and where they lead.
  if (problem.empty()) problem = JudgeWay(folder, Absolute(folder), nullptr);
  if (problem.empty()) return 1;
  if (why != nullptr) *why = problem;
  return 0;
}

int KVX_CheckFolderSetting(const char* folder, int* exists, std::string* why) {
  if (exists != nullptr) *exists = 0;
  if (folder == nullptr || folder[0] != '/') {
    if (why != nullptr) *why = "\"" + std::string(folder != nullptr ? folder : "") + "\" is no absolute path";
    return 0;
  }
  int missing = 0;
  const std::string problem = JudgeWay(folder, folder, &missing);
  if (!problem.empty()) {
    if (why != nullptr) *why = problem;
    return 0;
  }
  if (missing) return 1;
  if (!KVX_CheckOwnFolder(folder, why)) return 0;
  if (exists != nullptr) *exists = 1;
  return 1;
}

int KVX_CheckDataFolder(const char* root, std::string* why) {
  // Relative, it would name another folder from every working folder.
  if (root == nullptr || root[0] != '/') {
    if (why != nullptr)
      *why = std::string("the data folder \"") + (root != nullptr ? root : "") +
             "\" is no absolute path (QUORVELLA_HOME); nothing is made there.";
    return 0;
  }
  std::string problem;
  if (KVX_CheckFolderSetting(root, nullptr, &problem)) return 1;
  if (why != nullptr) *why = "the data folder " + problem + ".";
  return 0;
}

namespace {

// The folder the kernel reaches by that name, as a path without links or
// "..": what a writer is handed is the folder judged, read the way the
// kernel reads it. The name as it is when it is not there (yet).
std::string RealFolder(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return folder;
  std::string path = real;
  free(real);
  return path;
}

}  // namespace

namespace {

std::mutex g_reservedLock;
std::vector<std::pair<std::string, std::string>> g_reserved;  // under g_reservedLock

}  // namespace

void KVX_SetReservedFolders(const std::vector<std::pair<std::string, std::string>>& folders) {
  std::lock_guard<std::mutex> hold(g_reservedLock);
  g_reserved = folders;
}

int KVX_JudgeReservedFolder(const char* folder, const char* subject, std::string* why,
                            const std::vector<std::pair<std::string, std::string>>* extra) {
  std::vector<std::pair<std::string, std::string>> reserved;
  {
    std::lock_guard<std::mutex> hold(g_reservedLock);
    reserved = g_reserved;
  }
  if (extra != nullptr) reserved.insert(reserved.end(), extra->begin(), extra->end());
  struct Held {
    dev_t dev;
    ino_t ino;
    const std::pair<std::string, std::string>* folder;
  };
  std::vector<Held> held;
  for (const auto& entry : reserved) {
    struct stat st;
    if (!entry.second.empty() && stat(entry.second.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      held.push_back({st.st_dev, st.st_ino, &entry});
  }
  if (held.empty() || folder == nullptr || folder[0] == 0) return 1;
  // The folder and every folder above it, as the kernel reaches them: a
  // part not there yet is passed over (a folder made there lies in its parent).
  std::string at = RealFolder(Absolute(folder));
  for (;;) {
    struct stat st;
    if (stat(at.c_str(), &st) == 0) {
      for (const Held& one : held) {
        if (one.dev != st.st_dev || one.ino != st.st_ino) continue;
        if (why != nullptr)
          *why = std::string(subject != nullptr && subject[0] != 0 ? subject : folder) + " lies in " +
                 one.folder->first + " " + one.folder->second + ", whose files are the server's own";
        return 0;
      }
    }
    if (at == "/" || at.empty()) return 1;
    const size_t slash = at.rfind('/');
    at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
  }
}

int KVX_CheckFileSetting(const char* path, std::string* target, std::string* why) {
  std::string problem;
  auto refuse = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return 0;
  };
  if (path == nullptr || path[0] == 0) return refuse("no file is named");
  std::string at = Absolute(path);
  for (int links = 0;; ++links) {
    if (links > 40) return refuse(std::string(path) + ": " + strerror(ELOOP));
    const int folderNamed = at.back() == '/';
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    struct stat st;
    const int there = lstat(at.c_str(), &st) == 0;
    if (!there && errno != ENOENT) return refuse(at + ": " + strerror(errno));
    if (folderNamed || (there && S_ISDIR(st.st_mode))) {
      // A folder: the file gets a made-up name there.
      if (!KVX_CheckFolderSetting(at.c_str(), nullptr, &problem)) return refuse(problem);
      if (!KVX_JudgeReservedFolder(at.c_str(), at.c_str(), &problem)) return refuse(problem);
      const std::string real = RealFolder(at);
      if (target != nullptr) *target = real == "/" ? real : real + "/";
      return 1;
    }
    const size_t slash = at.rfind('/');
    const std::string folder = slash == 0 ? "/" : at.substr(0, slash);
    if (!KVX_CheckFolderSetting(folder.c_str(), nullptr, &problem)) return refuse(problem);
    // In a folder no other user may write, what is at the name was put there
    // by root or this user, unless it was given away since.
    if (there && st.st_uid != 0 && st.st_uid != geteuid()) {
      const char* kind = S_ISLNK(st.st_mode) ? "a link" : S_ISREG(st.st_mode) ? "a file" : S_ISFIFO(st.st_mode) ? "a FIFO"
                                                                                                                   : "a device or socket";
      return refuse(at + " is " + kind + " of user " + UserName(st.st_uid));
    }
    if (there && S_ISLNK(st.st_mode)) {
      char to[4096];
      const ssize_t length = readlink(at.c_str(), to, sizeof(to) - 1);
      if (length <= 0) return refuse(at + ": " + strerror(length < 0 ? errno : ENOENT));
      const std::string next(to, static_cast<size_t>(length));
      at = next[0] == '/' ? next : (folder == "/" ? "" : folder) + "/" + next;
      continue;
    }
    // Where the file goes, not where a link at its name was.
    if (!KVX_JudgeReservedFolder(folder.c_str(), at.c_str(), &problem)) return refuse(problem);
    if (target != nullptr) {
      const std::string real = RealFolder(folder);
      *target = (real == "/" ? "" : real) + at.substr(slash);
    }
    return 1;
  }
}

namespace {

// Reads up to size bytes of fd from offset; the count read, or -1.
ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  size_t length = 0;
  while (length < size) {
    const ssize_t got =
        pread(fd, static_cast<char*>(buffer) + length, size - length, offset + static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(length);
}

// The program interpreter an ELF file names (its PT_INTERP entry), which the
// kernel loads and runs with it: "" in *interpreter for none; 0 when the
// entry is one the kernel refuses to run.
template <typename Header, typename ProgramHeader>
int ReadElfInterpreter(int fd, std::string* interpreter) {
  Header header;
  if (ReadAt(fd, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) return 1;
  if (header.e_phentsize != sizeof(ProgramHeader)) return 1;
  for (unsigned index = 0; index < header.e_phnum; ++index) {
    ProgramHeader entry;
    const off_t at = static_cast<off_t>(header.e_phoff + static_cast<uint64_t>(index) * sizeof(ProgramHeader));
    if (ReadAt(fd, &entry, sizeof(entry), at) != static_cast<ssize_t>(sizeof(entry))) return 1;
    if (entry.p_type != PT_INTERP) continue;
    // As the kernel takes it: the first entry, a name ending in its NUL.
    if (entry.p_filesz < 2 || entry.p_filesz > PATH_MAX) return 0;
    std::string name(entry.p_filesz, '\0');
    if (ReadAt(fd, &name[0], name.size(), static_cast<off_t>(entry.p_offset)) != static_cast<ssize_t>(name.size()) ||
        name.back() != 0)
      return 0;
    interpreter->assign(name.c_str());
    return 1;
  }
  return 1;
}

// What the kernel runs with a program file besides the file itself: a
// script's "#!" interpreter (*script 1), read as the kernel reads it, or the
// program interpreter an ELF file names (*script 0). "" in *interpreter
// when the file names neither; 0 with *why when the kernel would refuse to
// run the file for what it names (a "#!" line without a name, a name cut
// off by the kernel's buffer, a broken interpreter entry), or it cannot be
// read.
int ReadInterpreter(const std::string& file, const std::string& named, std::string* interpreter, int* script,
                    std::string* why) {
  interpreter->clear();
  *script = 0;
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = named + ": " + strerror(errno);
    return 0;
  }
  // The kernel reads no more of the line than this, the rest of its buffer
  // zero when the file is shorter.
  char head[256] = {};
  const ssize_t length = ReadAt(fd, head, sizeof(head), 0);
  if (length >= SELFMAG && memcmp(head, ELFMAG, SELFMAG) == 0) {
    const int read = head[EI_CLASS] == ELFCLASS64 ? ReadElfInterpreter<Elf64_Ehdr, Elf64_Phdr>(fd, interpreter)
                     : head[EI_CLASS] == ELFCLASS32 ? ReadElfInterpreter<Elf32_Ehdr, Elf32_Phdr>(fd, interpreter)
                                                    : 1;
    close(fd);
    if (!read) *why = named + " has a program interpreter entry the system cannot run";
    return read;
  }
  close(fd);
  if (length < 2 || head[0] != '#' || head[1] != '!') return 1;
  *script = 1;
  const size_t size = sizeof(head);
  // The line ends at its line break, or where the buffer ends; a name
  // that reaches the buffer's end without a blank or a zero is cut off.
  size_t end = 2;
  while (end < size && head[end] != '\n' && head[end] != 0) ++end;
  if (end == size || head[end] == 0) {
    end = size - 1;
    size_t first = 2;
    while (first < end && (head[first] == ' ' || head[first] == '\t')) ++first;
    size_t stop = first;
    while (stop < end && head[stop] != ' ' && head[stop] != '\t' && head[stop] != 0) ++stop;
    if (first == end || stop == end) {
      *why = named + " has a \"#!\" line the system cannot run";
      return 0;
    }
  }
  size_t at = 2;
  while (at < end && (head[at] == ' ' || head[at] == '\t')) ++at;
  const size_t begin = at;
  while (at < end && head[at] != ' ' && head[at] != '\t' && head[at] != 0) ++at;
  if (at == begin) {
    *why = named + " has a \"#!\" line the system cannot run";
    return 0;
  }
  interpreter->assign(head + begin, at - begin);
  return 1;
}

// The way to path and the file it reaches, as KVX_CheckProgramFile judges
// them; *reached its real path. "" when it may be run.
std::string JudgeProgram(const std::string& path, std::string* reached) {
  const std::string problem = JudgeWay(path, path, nullptr, 1, reached);
  if (!problem.empty()) return problem;
  struct stat st;
  if (reached->empty() || lstat(reached->c_str(), &st) != 0) return path + ": " + strerror(errno);
  const std::string named = *reached == path ? path : path + " (" + *reached + ")";
  if (!S_ISREG(st.st_mode)) return named + " is not a file";
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return named + " is a file of user " + UserName(st.st_uid) + " (mode " + ModeText(st.st_mode) + ")";
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return named + " is writable by " + KVX_FolderWriters(st) + " (mode " + ModeText(st.st_mode) + ")";
  return std::string();
}

}  // namespace

int KVX_CheckProgramFile(const char* path, std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return 0;
  };
  if (path == nullptr || path[0] != '/') return refuse("\"" + std::string(path != nullptr ? path : "") + "\" is no absolute path");
  // A script runs its "#!" interpreter, and that one its own, as the kernel
  // follows them; the ELF program they end in runs the program interpreter
  // it names (the kernel loads that one as it is, naming nothing further):
  // each is run as root as much as the script is.
  constexpr int kScriptLevels = 5;
  std::string at = path;
  std::string runner;
  int script = 1;
  for (int level = 0;; ++level) {
    std::string reached;
    const std::string problem = JudgeProgram(at, &reached);
    if (!problem.empty()) return refuse(level == 0 ? problem : runner + " runs the interpreter " + at + ": " + problem);
    if (!script) return 1;
    const std::string named = reached == at ? at : at + " (" + reached + ")";
    runner = named;
    std::string interpreter, unread;
    if (!ReadInterpreter(reached, named, &interpreter, &script, &unread)) return refuse(unread);
    if (interpreter.empty()) return 1;
    if (interpreter[0] != '/')
      return refuse(named + " names the interpreter \"" + interpreter + "\", which is no absolute path");
    if (script && level == kScriptLevels)
      return refuse(std::string(path) + " runs more than " + std::to_string(kScriptLevels) +
                    " script interpreters, one through another, which the system does not run");
    at = interpreter;
  }
}

int KVX_OpenOwnFolder(const char* folder, std::string* why) {
  if (folder == nullptr || folder[0] == 0) {
    if (why != nullptr) *why = "no folder is named";
    return -1;
  }
  // Held first, judged by its name, then compared: the folder judged is the
  // one read, and no other user can put another at its name since.
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (why != nullptr) *why = std::string(folder) + ": " + strerror(errno);
    return -1;
  }
  std::string problem;
  struct stat held, named;
  if (!KVX_CheckOwnFolder(folder, &problem)) {
    // *why says it.
  } else if (fstat(fd, &held) != 0 || stat(folder, &named) != 0)
    problem = std::string(folder) + ": " + strerror(errno);
  else if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
    problem = std::string(folder) + " was replaced while it was looked at";
  else if (held.st_uid != geteuid() || (held.st_mode & (S_IWGRP | S_IWOTH)))
    problem = std::string(folder) + " changed its owner or mode while it was looked at";
  if (problem.empty()) return fd;
  close(fd);
  if (why != nullptr) *why = problem;
  return -1;
}

namespace {

// What a held file is when it is no regular file ("a FIFO").
const char* KindOf(mode_t mode) {
  return S_ISFIFO(mode) ? "a FIFO" : S_ISDIR(mode) ? "a folder" : S_ISSOCK(mode) ? "a socket" : S_ISLNK(mode) ? "a link" : "a device";
}

// The judge of a file held open as fd, as every reader takes it: a regular
// file of root's or this user's that no one else may write. subject names
// it in the text ("it", or its path), what and use say what it is taken
// for ("command file", "run"). "" when it is taken; st gets its status.
std::string JudgeHeldFile(int fd, const std::string& subject, const char* what, const char* use, struct stat* st) {
  if (fstat(fd, st) != 0) return subject + ": " + strerror(errno);
  if (!S_ISREG(st->st_mode)) return subject + " is " + KindOf(st->st_mode) + ", not a regular file";
  if (st->st_uid != 0 && st->st_uid != geteuid())
    return subject + " is a file of user " + UserName(st->st_uid) + " (mode " + ModeText(st->st_mode) + "); only a " +
           what + " of your own or of root's is " + use;
  if (st->st_mode & (S_IWGRP | S_IWOTH))
    return subject + " is writable by " + KVX_FolderWriters(*st) + " (mode " + ModeText(st->st_mode) + "); only a " +
           what + " no one else may write is " + use;
  return std::string();
}

// folder held for a reader: its way judged as KVX_CheckOwnFolder judges a
// way, the folder itself root's or this user's and writable by no one
// else; the descriptor, or -1 with *why. *st gets its status.
int OpenReaderFolder(const std::string& folder, const char* what, std::string* why, struct stat* st) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = folder + ": " + strerror(errno);
    return -1;
  }
  std::string problem = JudgeWay(folder, folder, nullptr);
  struct stat named;
  if (!problem.empty()) {
    // *why says it.
  } else if (fstat(fd, st) != 0 || stat(folder.c_str(), &named) != 0)
    problem = folder + ": " + strerror(errno);
  else if (st->st_dev != named.st_dev || st->st_ino != named.st_ino)
    problem = folder + " was replaced while it was looked at";
  else if (st->st_uid != 0 && st->st_uid != geteuid())
    problem = folder + " is owned by user " + UserName(st->st_uid) + " (mode " + ModeText(st->st_mode) + ")";
  else if (st->st_mode & (S_IWGRP | S_IWOTH))
    problem = folder + " is writable by " + KVX_FolderWriters(*st) + " (mode " + ModeText(st->st_mode) + ")";
  if (problem.empty()) return fd;
  close(fd);
  *why = problem + "; a " + what + " is read only from a folder no one else may write";
  return -1;
}

}  // namespace

int KVX_OpenOwnFileAt(int dirFd, const char* name, std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return -1;
  };
  struct stat link;
  if (fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return refuse(strerror(errno));
  const int trustedLink = S_ISLNK(link.st_mode) && (link.st_uid == 0 || link.st_uid == geteuid());
  if (S_ISLNK(link.st_mode) && !trustedLink) return refuse("it is a link that another user made; it is not followed");
  // Never waited on: a FIFO is refused for what it is, not read.
  const int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (trustedLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return refuse(strerror(errno));
  struct stat st;
  const std::string problem = JudgeHeldFile(fd, "it", "command file", "run", &st);
  if (problem.empty()) return fd;
  close(fd);
  return refuse(problem);
}

int KVX_OpenOwnLockFile(const char* path, std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return -1;
  };
  if (path == nullptr || path[0] == 0) return refuse("no lock file is named");
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    const int error = errno;
    struct stat at;
    if (error != ELOOP || lstat(path, &at) != 0 || !S_ISLNK(at.st_mode))
      return refuse(std::string(path) + ": " + strerror(error));
    char target[KVX_PATH_SIZE] = "";
    const ssize_t length = readlink(path, target, sizeof(target) - 1);
    if (length > 0) target[length] = 0;
    return refuse(std::string(path) + " is a link" + (length > 0 ? std::string(" (to ") + target + ")" : "") +
                  "; a lock file is used only as the file itself, never through a link");
  }
  struct stat st;
  const std::string problem = JudgeHeldFile(fd, path, "lock file", "used", &st);
  if (problem.empty()) return fd;
  close(fd);
  return refuse(problem);
}

int KVX_OpenOwnFile(const char* path, const KVX_OwnFileRule& rule, std::string* why) {
  const char* what = rule.what != nullptr ? rule.what : "file";
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return -1;
  };
  if (path == nullptr || path[0] == 0) return refuse(std::string("no ") + what + " is named");
  const std::string whole = Absolute(path);
  const size_t slash = whole.rfind('/');
  const std::string folder = slash == 0 ? "/" : whole.substr(0, slash);
  const std::string name = whole.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return refuse(std::string(path) + " is not a regular file");
  std::string problem;
  struct stat folderStatus;
  const int dirFd = OpenReaderFolder(folder, what, &problem, &folderStatus);
  if (dirFd < 0) return refuse(problem);
  struct stat at;
  if (fstatat(dirFd, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    close(dirFd);
    return refuse(std::string(path) + ": " + strerror(error));
  }
  if (S_ISLNK(at.st_mode)) {
    close(dirFd);
    return refuse(std::string(path) + " is a link; a " + what + " is read only from the file itself, never through a link");
  }
  // Opened once, never waited on, never through a link put there since.
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  const int error = errno;
  close(dirFd);
  if (fd < 0) return refuse(std::string(path) + ": " + strerror(error));
  struct stat st;
  problem = JudgeHeldFile(fd, path, what, "read", &st);
  // A secret no other user may read: by its mode, or because no one but
  // its folder's owner may pass that folder and it has no other name.
  const int folderClosed = !(folderStatus.st_mode & (S_IXGRP | S_IXOTH)) && st.st_nlink == 1;
  if (problem.empty() && rule.secret && (st.st_mode & (S_IRGRP | S_IROTH)) && !folderClosed)
    problem = std::string(path) + " is readable by " + (st.st_mode & S_IROTH ? "other users" : "group " + GroupName(st.st_gid)) +
              " (mode " + ModeText(st.st_mode) + "); a " + what + " must be readable by its owner alone";
  if (problem.empty() && rule.maxBytes != 0 && static_cast<uint64_t>(st.st_size) > rule.maxBytes)
    problem = std::string(path) + " holds " + std::to_string(st.st_size) + " bytes, more than a " + what + " may (" +
              std::to_string(rule.maxBytes) + ")";
  if (problem.empty()) return fd;
  close(fd);
  return refuse(problem);
}

int KVX_CheckOwnFile(const char* path, const char* what, std::string* why) {
  KVX_OwnFileRule rule;
  rule.what = what;
  const int fd = KVX_OpenOwnFile(path, rule, why);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int KVX_ReadSecretFile(const char* path, std::string* line, std::string* why) {
  constexpr uint64_t kSecretBytes = 64 * 1024;
  line->clear();
  KVX_OwnFileRule rule;
  rule.what = "password file";
  rule.secret = 1;
  rule.maxBytes = kSecretBytes;
  const int fd = KVX_OpenOwnFile(path, rule, why);
  if (fd < 0) return 0;
  char buffer[4096];
  int ended = 0;
  while (!ended && line->size() < kSecretBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      explicit_bzero(buffer, sizeof buffer);
      if (why != nullptr) *why = std::string(path) + ": " + strerror(error);
      return 0;
    }
    if (got == 0) break;
    const char* end = static_cast<const char*>(memchr(buffer, '\n', static_cast<size_t>(got)));
    line->append(buffer, end != nullptr ? static_cast<size_t>(end - buffer) : static_cast<size_t>(got));
    ended = end != nullptr;
  }
  close(fd);
  explicit_bzero(buffer, sizeof buffer);
  if (line->size() > kSecretBytes) line->resize(kSecretBytes);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return 1;
}

int KVX_MakeOwnFolder(const char* folder, uint32_t* error) {
  if (folder == nullptr || folder[0] != '/') return Fail(error, EINVAL);
  const std::string path = folder;
  struct stat st;
  if (stat(folder, &st) == 0) return S_ISDIR(st.st_mode) ? 1 : Fail(error, ENOTDIR);
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, errno);
    if (slash == std::string::npos) break;
  }
  if (stat(folder, &st) != 0) return Fail(error, errno);
  return S_ISDIR(st.st_mode) ? 1 : Fail(error, ENOTDIR);
}

int KVX_CheckStoreName(const char* path, std::string* what) {
  struct stat st;
  if (path == nullptr || path[0] == 0) return 1;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) return 1;
    if (what != nullptr) *what = std::string("cannot be looked at: ") + strerror(errno);
    return 0;
  }
  std::string problem;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t length = readlink(path, target, sizeof(target) - 1);
    problem = "is a link";
    if (length > 0) problem += " to " + std::string(target, static_cast<size_t>(length));
    if (st.st_uid != geteuid()) problem += " of user " + UserName(st.st_uid);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "is a folder";
  } else if (S_ISFIFO(st.st_mode)) {
    problem = "is a FIFO of user " + UserName(st.st_uid);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "is a device or socket of user " + UserName(st.st_uid);
  } else if (st.st_uid != geteuid()) {
    problem = "is a file of user " + UserName(st.st_uid);
  }
  if (problem.empty()) return 1;
  if (what != nullptr) *what = problem;
  return 0;
}

namespace {
std::atomic<KVX_StoreSaveJudge> g_storeSaveJudge{nullptr};
}  // namespace

void KVX_SetStoreSaveJudge(KVX_StoreSaveJudge judge) { g_storeSaveJudge.store(judge); }

int KVX_JudgeStoreRead(const char* path, std::string* why) {
  const KVX_StoreSaveJudge judge = g_storeSaveJudge.load();
  std::string problem;
  if (judge == nullptr || judge(path != nullptr ? path : "", &problem)) return 1;
  if (why != nullptr) *why = problem;
  return 0;
}

int KVX_JudgeStoreSave(const char* path, std::string* why) {
  const KVX_StoreSaveJudge judge = g_storeSaveJudge.load();
  std::string problem;
  if (judge == nullptr || judge(path != nullptr ? path : "", &problem)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "Nothing is written to %s: %s.", path != nullptr ? path : "", problem.c_str());
  if (why != nullptr) *why = problem;
  return 0;
}
