#include "libplinth/KVX_FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int Fail(uint32_t* error, int code) {
  if (error != nullptr) *error = static_cast<uint32_t>(code);
  return 0;
}

// The process id on the first line of the holder's file; 0 when there is
// none. Only a regular file is read, and opening it never waits.
uint32_t ReadHolder(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  char text[32] = {};
  ssize_t n = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, text, sizeof(text) - 1, 0);
  close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const unsigned long pid = strtoul(text, &end, 10);
  return (end != text && pid > 0 && pid <= 0x7FFFFFFFul) ? static_cast<uint32_t>(pid) : 0;
}

// Names this process as the holder. The lock holds either way: a folder that
// cannot take the file (read-only, full) only leaves the holder unnamed.
void WriteHolder(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Written over the old id in place, so a full disk rarely refuses it.
    char text[32];
    const int length = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
    if (pwrite(fd, text, static_cast<size_t>(length), 0) != length || ftruncate(fd, length) != 0)
      (void)!ftruncate(fd, 0);  // an old id would name the wrong process
  }
  close(fd);
}

int OpenFolder(const char* folder) { return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

KVX_FolderLock::~KVX_FolderLock() { Release(); }

int KVX_FolderLock::Acquire(const char* folder, const char* name, uint32_t* holder, uint32_t* error) {
  if (holder != nullptr) *holder = 0;
  if (error != nullptr) *error = 0;
  if (m_fd >= 0) return 1;
  if (folder == nullptr || name == nullptr || folder[0] == 0 || name[0] == 0) return Fail(error, EINVAL);
  const int fd = OpenFolder(folder);
  if (fd < 0) return Fail(error, errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (holder != nullptr && code == EWOULDBLOCK) *holder = ReadHolder(fd, name);
    close(fd);
    return Fail(error, code);
  }
  WriteHolder(fd, name);
  m_fd = fd;
  m_folder = folder;
  return 1;
}

void KVX_FolderLock::Release() {
  if (m_fd < 0) return;
  // The holder's file stays: it carries no lock, and the next holder writes
  // its own id over it.
  close(m_fd);
  m_fd = -1;
  m_folder.clear();
}

int KVX_FolderLock::IsFolder(const char* path) const {
  struct stat held, other;
  if (m_fd < 0 || path == nullptr || fstat(m_fd, &held) != 0 || stat(path, &other) != 0) return 0;
  return held.st_dev == other.st_dev && held.st_ino == other.st_ino ? 1 : 0;
}

int KVX_FolderLock::IsHeldByOther(const char* folder, const char* name, uint32_t* holder) {
  if (holder != nullptr) *holder = 0;
  if (folder == nullptr || folder[0] == 0) return 0;
  const int fd = OpenFolder(folder);
  if (fd < 0) return 0;
  int held = 0;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    held = 1;
    if (holder != nullptr && name != nullptr) *holder = ReadHolder(fd, name);
  }
  close(fd);
  return held;
}
