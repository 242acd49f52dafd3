#include "libplinth/KVX_AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Path.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// Links followed before a path counts as a loop, as the kernel counts.
constexpr int kMaxLinks = 40;
// Numbered names tried before a made-up name gives up.
constexpr uint32_t kMaxNumber = 100000;

// The process's file mode mask, read without changing it.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    FILE* status = fopen("/proc/self/status", "re");
    mode_t value = 022;
    if (status != nullptr) {
      char line[256];
      while (fgets(line, sizeof(line), status) != nullptr) {
        unsigned int parsed = 0;
        if (sscanf(line, "Umask: %o", &parsed) == 1) {
          value = static_cast<mode_t>(parsed);
          break;
        }
      }
      fclose(status);
    }
    return value;
  }();
  return mask;
}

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

// The folder of path with its links resolved, or "" when it cannot be.
std::string CanonicalFolder(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(FolderOf(path).c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// What a path names for a writer.
struct Target {
  std::string path;  // the file to write
  int direct = 0;    // written in place: no file to make or replace
  int ownFd = -1;    // this process's descriptor the path names, or -1
};

// Follows path's links to what is written. 0 with errno: EISDIR for a
// folder, ELOOP for too many links, or why a name could not be read.
int ResolveTarget(const std::string& path, Target* target) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return 0;
      target->path = current;  // a new file, maybe at the end of a dangling link
      return 1;
    }
    const std::string folder = CanonicalFolder(current);
    // Names under /proc are open files and process data: a link there names
    // no path to follow, and nothing there can be replaced.
    if (folder == "/proc" || folder.compare(0, 6, "/proc/") == 0) {
      struct stat followed;
      if (stat(current.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode)) {
        errno = EISDIR;
        return 0;
      }
      target->path = current;
      target->direct = 1;
      const std::string ownFds = "/proc/" + std::to_string(getpid()) + "/fd";
      const std::string name = NameOf(current);
      if (folder == ownFds && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
          name.size() < 10)
        target->ownFd = atoi(name.c_str());
      return 1;
    }
    if (S_ISLNK(info.st_mode)) {
      char link[PATH_MAX];
      const ssize_t length = readlink(current.c_str(), link, sizeof(link) - 1);
      if (length < 0) return 0;
      link[length] = 0;
      current = link[0] == '/' ? std::string(link) : FolderOf(current) + "/" + link;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return 0;
    }
    target->path = current;
    target->direct = S_ISREG(info.st_mode) ? 0 : 1;
    return 1;
  }
  errno = ELOOP;
  return 0;
}

int CopyAll(int from, int to) {
  char chunk[kBufferSize];
  for (;;) {
    ssize_t n = read(from, chunk, sizeof(chunk));
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    ssize_t done = 0;
    while (done < n) {
      ssize_t wrote = write(to, chunk + done, static_cast<size_t>(n - done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += wrote;
    }
  }
}

void SyncFolder(const std::string& path) {
  int dirFd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace

int KVX_RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  // The file system lacks the flag: a hard link fails on a taken name too.
  if (link(from, to) == 0) {
    if (unlink(from) == 0) return 1;
    int saved = errno;
    unlink(to);
    errno = saved;
    return 0;
  }
  if (errno == EEXIST) return 0;
  // No hard links either (some network and FAT file systems).
  struct stat info;
  if (lstat(to, &info) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return 0;
  }
  return rename(from, to) == 0 ? 1 : 0;
}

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

KVX_AtomicFile::~KVX_AtomicFile() { Abort(); }

int KVX_AtomicFile::Resolve(const char* path, std::string* target, int* direct, uint32_t* error) {
  Target resolved;
  if (path == nullptr || path[0] == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  if (!ResolveTarget(path, &resolved)) {
    SetError(error, errno);
    return 0;
  }
  if (target != nullptr) *target = resolved.path;
  if (direct != nullptr) *direct = resolved.direct;
  SetError(error, 0);
  return 1;
}

int KVX_AtomicFile::Open(const char* path, uint32_t* error, uint32_t flags) {
  Abort();
  m_direct = 0;
  m_flags = flags;
  if (path == nullptr || path[0] == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  const std::string given = path;
  if (NameOf(given).empty()) {
    SetError(error, EISDIR);
    return 0;
  }
  Target target;
  if (flags & KVX_ATOMIC_NEW_NAME) {
    target.path = given;  // whatever is at a made-up name is someone else's: never followed
  } else if (!ResolveTarget(given, &target)) {
    SetError(error, errno);
    return 0;
  }
  m_path = target.path;
  m_error = 0;
  m_buffer.clear();
  m_buffer.reserve(kBufferSize);

  if (target.direct) {
    const int fd = target.ownFd >= 0 ? fcntl(target.ownFd, F_DUPFD_CLOEXEC, 0)
                                     : open(m_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      SetError(error, errno);
      return 0;
    }
    m_fd = fd;
    m_direct = 1;
    return 1;
  }

  std::string name = NameOf(m_path);
  // Short enough for any file system that holds the target's name.
  if (name.size() > 200) name.resize(200);
  const std::string folder = m_path.find('/') == std::string::npos ? "" : FolderOf(m_path) + "/";
  std::string pattern = (flags & KVX_ATOMIC_TMP_SUFFIX) ? folder + name + ".tmp-XXXXXX"
                                                        : folder + "." + name + ".XXXXXX";
  if (folder == "//") pattern.erase(0, 1);
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return 0;
  }
  m_fd = fd;
  m_tempPath = pattern;
  return 1;
}

const char* KVX_AtomicFile::GetTempPath() {
  if (m_direct && m_tempPath.empty() && m_fd >= 0) {
    char dir[KVX_PATH_SIZE];
    if (KVX_GetTempDir(dir, sizeof(dir))) {
      std::string pattern = std::string(dir) + "/direct-XXXXXX";
      int fd = mkostemp(pattern.data(), O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        m_tempPath = pattern;
      }
    }
  }
  return m_tempPath.c_str();
}

int KVX_AtomicFile::Fail(int code) {
  if (m_error == 0) m_error = code != 0 ? code : EIO;
  return 0;
}

int KVX_AtomicFile::Flush() {
  if (m_fd < 0) return Fail(EBADF);
  if (m_error != 0) return 0;
  size_t done = 0;
  while (done < m_buffer.size()) {
    ssize_t n = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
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
  if (m_error == 0 && !m_tempPath.empty()) {
    int staged = open(m_tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (staged < 0) {
      Fail(errno);
    } else {
      const int code = CopyAll(staged, m_fd);
      if (code != 0) Fail(code);
      close(staged);
    }
  }
  if (close(m_fd) != 0 && m_error == 0) Fail(errno);
  m_fd = -1;
  if (!m_tempPath.empty()) {
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
  return m_error == 0 ? 1 : 0;
}

int KVX_AtomicFile::Publish() {
  if (!(m_flags & KVX_ATOMIC_NEW_NAME)) return rename(m_tempPath.c_str(), m_path.c_str()) == 0 ? 1 : Fail(errno);
  for (uint32_t n = 1; n <= kMaxNumber; ++n) {
    const std::string name = KVX_NumberedName(m_path, n);
    if (KVX_RenameNoReplace(m_tempPath.c_str(), name.c_str())) {
      m_path = name;
      return 1;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

int KVX_AtomicFile::Commit(uint32_t* error) {
  if (m_fd < 0) {
    SetError(error, EBADF);
    return 0;
  }
  if (m_direct) {
    const int ok = CommitDirect();
    SetError(error, m_error);
    return ok;
  }
  Flush();
  if (m_error == 0 && fsync(m_fd) != 0) Fail(errno);
  if (m_error == 0 && !(m_flags & KVX_ATOMIC_PRIVATE) && fchmod(m_fd, 0666 & ~CurrentUmask()) != 0) Fail(errno);
  if (close(m_fd) != 0 && m_error == 0) Fail(errno);
  m_fd = -1;
  if (m_error == 0) Publish();
  if (m_error != 0) {
    int code = m_error;
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
    SetError(error, code);
    return 0;
  }
  m_tempPath.clear();
  SyncFolder(m_path);
  SetError(error, 0);
  return 1;
}

void KVX_AtomicFile::Abort() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_tempPath.empty()) {
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
  m_buffer.clear();
  m_error = 0;
}
