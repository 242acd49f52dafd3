#include "libplinth/KVX_AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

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

}  // namespace

KVX_AtomicFile::~KVX_AtomicFile() { Abort(); }

int KVX_AtomicFile::Open(const char* path, uint32_t* error) {
  Abort();
  if (path == nullptr || path[0] == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  m_path = path;
  std::string dir;
  std::string name = m_path;
  size_t slash = m_path.rfind('/');
  if (slash != std::string::npos) {
    dir = m_path.substr(0, slash + 1);
    name = m_path.substr(slash + 1);
  }
  if (name.empty()) {
    SetError(error, EISDIR);
    return 0;
  }
  // Short enough for any file system that holds the target's name.
  if (name.size() > 200) name.resize(200);
  std::string pattern = dir + "." + name + ".XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return 0;
  }
  m_fd = fd;
  m_tempPath = pattern;
  m_error = 0;
  m_buffer.clear();
  m_buffer.reserve(kBufferSize);
  return 1;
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

int KVX_AtomicFile::Commit(uint32_t* error) {
  if (m_fd < 0) {
    SetError(error, EBADF);
    return 0;
  }
  Flush();
  if (m_error == 0 && fsync(m_fd) != 0) Fail(errno);
  if (m_error == 0 && fchmod(m_fd, 0666 & ~CurrentUmask()) != 0) Fail(errno);
  if (close(m_fd) != 0 && m_error == 0) Fail(errno);
  m_fd = -1;
  if (m_error == 0 && rename(m_tempPath.c_str(), m_path.c_str()) != 0) Fail(errno);
  if (m_error != 0) {
    int code = m_error;
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
    SetError(error, code);
    return 0;
  }
  m_tempPath.clear();
  size_t slash = m_path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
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
