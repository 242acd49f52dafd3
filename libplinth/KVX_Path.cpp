/*
 * Builds and takes apart slash paths as text, checks names against the system's limits, makes and
 * deletes entries on disk, and keeps one private temporary folder per process. Functions that
 * write a path to a buffer build it in a std::string first and hand it to Put, which copies it
 * whole or refuses. The TempDir object outlives the calls: KVX_GetTempDir fills it under its mutex
 * and RemoveTempDir deletes its folder at exit. KVX_ClearLeftTempDirs finds folders whose process
 * ended without that, by trying the lock on their mark file.
 */
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_TempDirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_FileOps.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Text.h"

namespace {

void SetError(uint32_t* error, uint32_t code) {
  if (error) *error = code;
}

// Copies text whole or not at all.
int Put(const std::string& text, char* out, size_t size) {
  if (!out || size == 0) return 0;
  // The terminator needs a byte too: "/tmp" fits a size of 5 but not of 4, where out becomes ""
  // and the result is 0.
  if (text.size() >= size) {
    out[0] = 0;
    return 0;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Splits at "/" and joins again the parts that are neither empty nor ".", so "//host//a/./b/"
// gives "//host/a/b". ".." stays because dropping "a/.." would name another place when a is a
// link. A path with nothing left, such as "./", gives ".".
std::string Normalize(const char* path) {
  std::string in(path);
  std::string out;
  size_t i = 0;
  // Exactly two leading slashes are a root of their own; three or more mean the same as one, so
  // "///a" gives "/a".
  if (in.compare(0, 2, "//") == 0 && (in.size() == 2 || in[2] != '/')) {
    out = "//";
    i = 2;
  } else if (!in.empty() && in[0] == '/') {
    out = "/";
    while (i < in.size() && in[i] == '/') ++i;
  }
  size_t rootLength = out.size();
  while (i < in.size()) {
    size_t end = in.find('/', i);
    if (end == std::string::npos) end = in.size();
    std::string part = in.substr(i, end - i);
    if (!part.empty() && part != ".") {
      // The root already ends in a slash, so a separator is added only once a part follows it;
      // otherwise "/a" would come out as "//a".
      if (out.size() > rootLength) out += '/';
      out += part;
    }
    i = end + 1;
  }
  if (out.empty()) out = ".";
  return out;
}

// Held (flock) inside each process's temporary folder for its life: a
// folder whose mark nobody holds is left by an ended process.
constexpr const char* kTempOwnerMark = ".owner";
// KVX_GetTempDir and IsTempName must agree on this prefix, or left folders are no longer
// recognised.
constexpr const char* kTempPrefix = "quorvella-";

// The temporary folder of this process.
struct TempDir {
  std::mutex mutex;
  std::string path;
  // The process that made path. After a fork the child still has the parent's path here, and a pid
  // other than getpid() shows that the folder is not its own.
  pid_t owner = 0;
  // Descriptor of the locked mark, or -1. It stays open on purpose, as closing it would give up
  // the lock and let the folder pass for a left one.
  int mark = -1;
  bool cleanupRegistered = false;
};

std::string TempBase() {
  const char* base = getenv("TMPDIR");
  // A relative TMPDIR is ignored, since its meaning would change with the working directory.
  std::string folder = (base && base[0] == '/') ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// "quorvella-" and the six letters or digits mkdtemp adds.
bool IsTempName(const char* name) {
  const size_t prefix = strlen(kTempPrefix);
  if (strncmp(name, kTempPrefix, prefix) != 0 || strlen(name) != prefix + 6) return false;
  for (const char* p = name + prefix; *p != 0; ++p)
    if (!isalnum(static_cast<unsigned char>(*p))) return false;
  return true;
}

TempDir& Temp() {
  static TempDir* temp = new TempDir;  // never destroyed: used by the exit handler
  return *temp;
}

void RemoveTempDir() {
  TempDir& temp = Temp();
  // A forked child exiting must not take its parent's folder along.
  if (temp.path.empty() || temp.owner != getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(temp.path, ec);
}

}  // namespace

int KVX_GetTempDir(char* buf, size_t size, uint32_t /*flags*/) {
  TempDir& temp = Temp();
  std::lock_guard<std::mutex> lock(temp.mutex);
  if (temp.path.empty() || temp.owner != getpid()) {
    // mkdtemp writes the chosen letters over the X's, so it needs a writable, terminated copy.
    std::string pattern = TempBase() + "/" + kTempPrefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
      if (buf && size) buf[0] = 0;
      return 0;
    }
    temp.path = name.data();
    temp.owner = getpid();
    // A forked child's copy of its parent's mark is not its own.
    if (temp.mark >= 0) close(temp.mark);
    // Close-on-exec keeps a program started from here from holding the lock after this process has
    // ended. If the mark cannot be made, the folder is still used, and KVX_ClearLeftTempDirs
    // leaves a folder without a mark alone.
    temp.mark = open((temp.path + "/" + kTempOwnerMark).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
    if (temp.mark >= 0) flock(temp.mark, LOCK_EX | LOCK_NB);
    // A forked child inherits both the registered handler and this flag. The handler reads path
    // and owner only when it runs, so one registration also serves the folder a child makes later.
    if (!temp.cleanupRegistered) {
      atexit(RemoveTempDir);
      temp.cleanupRegistered = true;
    }
  }
  // With a buffer too small the result is 0, but the folder exists and is kept for the next call.
  return Put(temp.path, buf, size);
}

std::vector<std::string> KVX_ClearLeftTempDirs() {
  std::vector<std::string> removed;
  const std::string base = TempBase();
  const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return removed;
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so it gets a duplicate; baseFd is still needed to
  // open and remove the folders. Names are gathered first so that nothing is deleted while the
  // listing is being read.
  if (DIR* dir = fdopendir(dup(baseFd))) {
    while (struct dirent* entry = readdir(dir))
      if (IsTempName(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  for (const std::string& name : names) {
    const int fd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat folder;
    // This user's own private folder, as mkdtemp made it; another's is not looked into.
    if (fstat(fd, &folder) != 0 || folder.st_uid != geteuid() || (folder.st_mode & 077) != 0) {
      close(fd);
      continue;
    }
    // Its mark, free: the process that made it has ended. A folder without
    // one is kept (a program that marks none may still use it).
    const int mark = openat(fd, kTempOwnerMark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // flock also conflicts between two separate opens in one process, so this process's own marked
    // folder fails here and is kept.
    if (mark < 0 || fstat(mark, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        flock(mark, LOCK_EX | LOCK_NB) != 0) {
      if (mark >= 0) close(mark);
      close(fd);
      continue;
    }
    uint32_t error = 0;
    const int emptied = KVX_EmptyDirectoryFd(fd, &error);
    // Removed by its name only while the name is still the folder emptied.
    struct stat now;
    if (emptied && fstatat(baseFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == folder.st_dev &&
        now.st_ino == folder.st_ino && unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0)
      removed.push_back(base + "/" + name);
    // Held until the folder is gone, so that another process clearing at the same time cannot take
    // the same lock and work on it too.
    close(mark);
  }
  close(baseFd);
  return removed;
}

int KVX_NormalizePath(const char* path, char* out, size_t size, uint32_t /*flags*/) {
  if (!path || !*path) {
    if (out && size) out[0] = 0;
    return 0;
  }
  return Put(Normalize(path), out, size);
}

int KVX_JoinPath(const char* dir, const char* name, char* out, size_t size) {
  std::string d = dir ? dir : "";
  const char* n = name ? name : "";
  while (*n == '/') ++n;
  if (d.empty()) return Put(n, out, size);
  if (d.back() != '/') d += '/';
  return Put(d + n, out, size);
}

// out is emptied before path is read, so the two must not be the same buffer.
int KVX_GetDirName(const char* path, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!path) return 0;
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos || p == "/") return 0;
  size_t end = slash;
  while (end > 0 && p[end - 1] == '/') --end;
  // Only slashes before the name: "/a" lies in "/", "//host" in the network root "//".
  if (end == 0) return Put(slash == 1 ? "//" : "/", out, size);
  return Put(p.substr(0, end), out, size);
}

const char* KVX_GetFileName(const char* path) {
  if (!path) return "";
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Searching only the file name keeps a dot in a folder from counting: "/a.d/b" gives null.
// ".profile" gives "profile", and "a." gives an empty text rather than null.
const char* KVX_GetExtension(const char* path) {
  if (!path) return nullptr;
  const char* dot = strrchr(KVX_GetFileName(path), '.');
  return dot ? dot + 1 : nullptr;
}

int KVX_IsPathExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0;
}

int KVX_IsFileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Any run of slashes alone counts, so "//" gives 1 as well; "/." does not.
int KVX_IsDiskRoot(const char* path) {
  if (!path || *path != '/') return 0;
  for (const char* p = path; *p; ++p)
    if (*p != '/') return 0;
  return 1;
}

int KVX_ValidateFileName(const char* name) {
  if (!name || !*name || strlen(name) > 255) return 0;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  // Read as unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below
  // 0x20.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p == '/' || *p < 0x20 || *p == 0x7F) return 0;
  return 1;
}

int KVX_CheckFolderRoom(const char* folder, size_t longestName, std::string* why) {
  const std::string path = folder != nullptr ? folder : "";
  const char* reason = strerror(ENAMETOOLONG);
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // A name reaching this branch has at least 256 bytes, so looking at byte 40 stays inside it.
    // If that byte continues a letter, the cut moves back to where the letter starts.
    if (end - start > KVX_NAME_MAX_BYTES) {
      // Its start, enough to find it, never cut inside a letter.
      size_t shown = 40;
      while (shown > 0 && (static_cast<unsigned char>(path[start + shown]) & 0xC0) == 0x80) --shown;
      if (why != nullptr)
        *why = "the folder name \"" + path.substr(start, shown) + "...\" in it is " + std::to_string(end - start) +
               " bytes long, over the system's limit of 255 bytes for a name (" + reason + ")";
      return 0;
    }
    start = end + 1;
  }
  // The 1 is the slash between them: a folder of 4,000 bytes has room for names of 94 bytes (4,095
  // in all) but not of 95.
  const size_t made = path.size() + 1 + longestName;
  if (made > KVX_PATH_MAX_BYTES) {
    if (why != nullptr)
      *why = "it is " + std::to_string(path.size()) + " bytes long: with the names made in it (up to " +
             std::to_string(longestName) + " bytes) a path would pass the system's limit of 4,095 bytes (" + reason +
             ")";
    return 0;
  }
  return 1;
}

// Folders made before a failing step are left in place.
int KVX_CreateDirectory(const char* path, uint32_t* error) {
  if (!path || !*path) {
    SetError(error, ENOENT);
    return 0;
  }
  std::string full = Normalize(path);
  // Make each missing prefix, from the root down.
  size_t pos = full.compare(0, 2, "//") == 0 ? 2 : (full[0] == '/' ? 1 : 0);
  for (;;) {
    size_t slash = full.find('/', pos);
    std::string prefix = full.substr(0, slash);
    // For "/a/b" this makes "/a", then "/a/b". Trying mkdir first and looking at EEXIST afterwards
    // lets another process make the same folder meanwhile without an error here.
    if (!prefix.empty() && prefix != "/" && prefix != "//" && mkdir(prefix.c_str(), 0777) != 0) {
      int e = errno;
      struct stat st;
      // stat follows links, so a link to a folder serves as one; anything else under that name is
      // reported as ENOTDIR.
      if (e != EEXIST || stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetError(error, static_cast<uint32_t>(e == EEXIST ? ENOTDIR : e));
        return 0;
      }
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return 1;
}

int KVX_DeleteFile(const char* path, uint32_t* error) { return KVX_DeleteFileEx(path, 0, error); }

int KVX_DeleteFileEx(const char* path, uint32_t /*flags*/, uint32_t* error) {
  if (!path || !*path) {
    SetError(error, ENOENT);
    return 0;
  }
  // unlink removes a link itself, not what it points to.
  if (unlink(path) != 0) {
    SetError(error, static_cast<uint32_t>(errno));
    return 0;
  }
  return 1;
}

int KVX_GetFileUser(const char* path, char* name, size_t size, uint32_t* error) {
  if (name && size) name[0] = 0;
  if (!path || !name || size == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  struct stat st;
  if (lstat(path, &st) != 0) {
    SetError(error, static_cast<uint32_t>(errno));
    return 0;
  }
  return KVX_GetUserNameById(static_cast<uint32_t>(st.st_uid), name, size, error);
}

int KVX_GetUserDir(char* buf, size_t size) {
  if (buf && size) buf[0] = 0;
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return Put(Normalize(home), buf, size);
  std::vector<char> scratch(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // found texts lie in scratch, which must live until Put has copied.
  if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return 0;
  return Put(Normalize(found->pw_dir), buf, size);
}

int KVX_GetSystemDisk(char* buf, size_t size) { return Put("/", buf, size); }
