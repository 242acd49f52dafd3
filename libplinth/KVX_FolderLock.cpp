#include "libplinth/KVX_FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

int Fail(uint32_t* error, int code) {
  if (error != nullptr) *error = static_cast<uint32_t>(code);
  return 0;
}

// The process id on the file's first line; 0 when there is none.
uint32_t ReadHolder(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const unsigned long pid = strtoul(text, &end, 10);
  return (end != text && pid > 0 && pid <= 0x7FFFFFFFul) ? static_cast<uint32_t>(pid) : 0;
}

}  // namespace

KVX_FolderLock::~KVX_FolderLock() { Release(); }

int KVX_FolderLock::Acquire(const char* folder, const char* name, uint32_t* holder, uint32_t* error) {
  if (holder != nullptr) *holder = 0;
  if (error != nullptr) *error = 0;
  if (m_fd >= 0) return 1;
  if (folder == nullptr || name == nullptr || folder[0] == 0 || name[0] == 0) return Fail(error, EINVAL);
  std::string path = std::string(folder) + "/" + name;
  // Never truncated on open: the file of a running holder stays as it is.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(error, errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (holder != nullptr && code == EWOULDBLOCK) *holder = ReadHolder(fd);
    close(fd);
    return Fail(error, code);
  }
  // Written over the old id in place, so a full disk rarely refuses it; the
  // lock holds either way, only the name of its holder would be missing.
  char text[32];
  const int length = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
  if (pwrite(fd, text, static_cast<size_t>(length), 0) != length || ftruncate(fd, length) != 0)
    (void)!ftruncate(fd, 0);  // an old id would name the wrong process
  m_fd = fd;
  m_path = std::move(path);
  return 1;
}

void KVX_FolderLock::Release() {
  if (m_fd < 0) return;
  // The file stays: removing it would let a process that opened it before
  // the removal and one that opens a new one both hold "the" lock.
  close(m_fd);
  m_fd = -1;
  m_path.clear();
}
