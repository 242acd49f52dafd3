#include "libplinth/KVX_OthersRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

namespace {

// As the kernel's own bound on links in one lookup.
constexpr int kMaxLinks = 40;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

int Fail(uint32_t* error, int code) {
  *error = static_cast<uint32_t>(code);
  return 0;
}

// The names of path in order, after those already in names.
void PushFront(std::deque<std::string>* names, const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.emplace_back(path, start, end - start);
    start = end + 1;
  }
  names->insert(names->begin(), parts.begin(), parts.end());
}

// The root folder, when others may search it.
int OpenRoot(Fd* folder, uint32_t* error) {
  folder->Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (folder->Get() < 0 || fstat(folder->Get(), &st) != 0) return Fail(error, errno);
  return (st.st_mode & S_IXOTH) != 0 ? 1 : Fail(error, EACCES);
}

}  // namespace

int KVX_OpenForOthers(const char* path, int followLast, int* fd, uint32_t* error) {
  *fd = -1;
  *error = 0;
  if (path == nullptr || path[0] != '/') return Fail(error, EINVAL);
  std::deque<std::string> names;
  PushFront(&names, path);
  Fd folder;
  if (!OpenRoot(&folder, error)) return 0;
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    const bool last = names.empty();
    // The folder holding name let others search it: what it holds is theirs to look up.
    Fd entry(openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.Get() < 0 || fstat(entry.Get(), &st) != 0) return Fail(error, errno);
    if (S_ISLNK(st.st_mode)) {
      if (last && !followLast) return Fail(error, ELOOP);
      if (++links > kMaxLinks) return Fail(error, ELOOP);
      char target[4096];
      const ssize_t length = readlinkat(entry.Get(), "", target, sizeof(target));
      if (length < 0) return Fail(error, errno);
      if (static_cast<size_t>(length) >= sizeof(target)) return Fail(error, ENAMETOOLONG);
      const std::string to(target, static_cast<size_t>(length));
      if (to.empty()) return Fail(error, ENOENT);
      if (to[0] == '/' && !OpenRoot(&folder, error)) return 0;
      PushFront(&names, to);
      continue;
    }
    if (!last || S_ISDIR(st.st_mode)) {
      if (!S_ISDIR(st.st_mode)) return Fail(error, ENOTDIR);
      if ((st.st_mode & S_IXOTH) == 0) {
        // A folder at the end is reached, not searched.
        if (last) return 1;
        return Fail(error, EACCES);
      }
      if (last) return 1;
      folder.Reset(entry.Release());
      continue;
    }
    // Devices, FIFOs and sockets are never opened: opening some of them has
    // effects of its own.
    if (!S_ISREG(st.st_mode)) return 1;
    if ((st.st_mode & S_IROTH) == 0) return Fail(error, EACCES);
    Fd file(openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Judged again on what was opened: the name may have changed meanwhile.
    if (file.Get() < 0 || fstat(file.Get(), &st) != 0) return Fail(error, errno == ELOOP ? EACCES : errno);
    if (!S_ISREG(st.st_mode)) return 1;
    if ((st.st_mode & S_IROTH) == 0) return Fail(error, EACCES);
    *fd = file.Release();
    return 1;
  }
  // The path named the root folder, or ended in "." or a link to a folder.
  return 1;
}
