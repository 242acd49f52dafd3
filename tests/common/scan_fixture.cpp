/*
 * Builds directory trees full of awkward entries, counts them with a separate walk, and takes them
 * down again. The builders and the cleanup work relative to open directory descriptors wherever a
 * full path could grow too long for one system call, which is why descriptors are passed down and
 * closed level by level. The tree builders report 1 or 0, while the walk skips whatever it cannot
 * read. The rest runs work in other processes, a shell command or an unprivileged child, and hands
 * the output back as bytes.
 */
#include "common/scan_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <utility>

// The first literal is split after \xff because a hex escape takes every hex digit that follows,
// and the b of "byte" is one.
const char* const kQvOddNames[3] = {"name\xff"
                                    "byte",
                                    "new\nline", "ctl\x01char"};

namespace {

// Removes everything below the directory fd refers to; mode changes first so
// a 000 directory can be emptied.
void RemoveBelow(int fd) {
  // closedir closes the descriptor it was given, so the stream gets a duplicate and fd stays open
  // for the calls below and for the caller.
  DIR* dir = fdopendir(dup(fd));
  if (dir == nullptr) return;
  // The names are gathered first, so that nothing is removed while readdir is still going through
  // the directory.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    // Without following links, a link to ".." counts as a plain entry and is itself unlinked,
    // never descended into.
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(entry->d_name, S_ISDIR(st.st_mode));
  }
  closedir(dir);
  for (auto& entry : entries) {
    if (entry.second) {
      fchmodat(fd, entry.first.c_str(), 0700, 0);
      int sub = openat(fd, entry.first.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        RemoveBelow(sub);
        close(sub);
      }
      unlinkat(fd, entry.first.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(fd, entry.first.c_str(), 0);
    }
  }
}

// Returns 1 on success. The data goes out in blocks of at most 64 KiB: 150000 bytes become 65536,
// 65536 and 18928. A short write counts as failure, and size 0 just leaves an empty file.
int WriteAt(int dirfd, const char* name, size_t size) {
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::string block(size < 65536 ? size : 65536, 'q');
  size_t left = size;
  while (left > 0) {
    size_t n = left < block.size() ? left : block.size();
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      close(fd);
      return 0;
    }
    left -= n;
  }
  close(fd);
  return 1;
}

// A directory that already exists is accepted. When mkdirat fails, *out is not touched, so callers
// set it to -1 beforehand; on success the caller closes it.
int MakeDirAt(int dirfd, const char* name, int* out) {
  if (mkdirat(dirfd, name, 0755) != 0 && errno != EEXIST) return 0;
  *out = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return *out >= 0;
}

}  // namespace

// mkdtemp fills in the pattern in place and creates the folder with mode 0700, hence the chmod. If
// it fails, the path stays empty and the destructor does nothing.
QvScanTempDir::QvScanTempDir() {
  std::string pattern = "/tmp/qvscan.XXXXXX";
  char* made = mkdtemp(pattern.data());
  if (made != nullptr) {
    m_path = made;
    chmod(m_path.c_str(), 0755);
  }
}

QvScanTempDir::~QvScanTempDir() {
  if (m_path.empty()) return;
  int fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    RemoveBelow(fd);
    close(fd);
  }
  rmdir(m_path.c_str());
}

// Depth 2 gives "deep/d/d", matching the chain QvBuildOddTree makes; the two must change together.
std::string QvDeepPath(uint32_t depth) {
  std::string path = "deep";
  for (uint32_t i = 0; i < depth; ++i) path += "/d";
  return path;
}

int QvWriteFile(const std::string& path, size_t size) { return WriteAt(AT_FDCWD, path.c_str(), size); }

int QvBuildOddTree(const std::string& root, uint32_t depth) {
  int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return 0;
  int ok = 1;
  // Plain files.
  ok &= WriteAt(top, "plain.txt", 1000);
  ok &= WriteAt(top, "empty", 0);
  // A sparse file: 8 MiB long, one block written.
  {
    int fd = openat(top, "sparse.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ftruncate stretches the one-byte file to 8388608 bytes without writing the rest, so its
    // length and its disk usage differ widely.
    ok &= fd >= 0 && write(fd, "x", 1) == 1 && ftruncate(fd, 8 << 20) == 0;
    if (fd >= 0) close(fd);
  }
  // One file, three links in three directories.
  int a = -1, b = -1, c = -1;
  ok &= MakeDirAt(top, "links_a", &a) && MakeDirAt(top, "links_b", &b) && MakeDirAt(top, "links_c", &c);
  ok &= WriteAt(a, "data", 50000);
  ok &= linkat(a, "data", b, "same", 0) == 0 && linkat(a, "data", c, "copy", 0) == 0;
  // Links: one to "..", one dangling, one to a file.
  ok &= symlinkat("..", b, "up") == 0 && symlinkat("/nonexistent/target", b, "dangling") == 0 &&
        symlinkat("../plain.txt", c, "to_plain") == 0;
  if (a >= 0) close(a);
  if (b >= 0) close(b);
  if (c >= 0) close(c);
  // A FIFO and a socket.
  ok &= mkfifoat(top, "fifo", 0644) == 0;
  {
    // bind creates the socket's entry, which stays after the close. It takes a path, not a
    // directory descriptor, so root must be short enough for sun_path with its final NUL.
    std::string path = root + "/sock";
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ok &= s >= 0 && path.size() < sizeof(address.sun_path);
    if (s >= 0 && path.size() < sizeof(address.sun_path)) {
      memcpy(address.sun_path, path.c_str(), path.size() + 1);
      ok &= bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    if (s >= 0) close(s);
  }
  // Odd bytes in names.
  int odd = -1;
  ok &= MakeDirAt(top, "odd", &odd);
  for (const char* name : kQvOddNames) ok &= WriteAt(odd, name, 77);
  if (odd >= 0) close(odd);
  // 30 directories of 200-byte names: a path far beyond PATH_MAX.
  {
    // The loop closes each level once the next is open, so it starts from a duplicate to keep top
    // usable. The names alone add up to 6000 bytes, against a PATH_MAX of 4096.
    int fd = dup(top);
    for (int level = 0; level < 30 && fd >= 0; ++level) {
      std::string name(200, static_cast<char>('a' + level % 26));
      int sub = -1;
      ok &= MakeDirAt(fd, name.c_str(), &sub);
      close(fd);
      fd = sub;
    }
    if (fd >= 0) {
      ok &= WriteAt(fd, "far.txt", 300);
      close(fd);
    }
  }
  // The deep chain.
  {
    int fd = -1;
    ok &= MakeDirAt(top, "deep", &fd);
    for (uint32_t level = 0; level < depth && fd >= 0; ++level) {
      int sub = -1;
      ok &= MakeDirAt(fd, "d", &sub);
      close(fd);
      fd = sub;
    }
    if (fd >= 0) {
      ok &= WriteAt(fd, "leaf", 4321);
      close(fd);
    }
  }
  close(top);
  return ok;
}

int QvBuildWideTree(const std::string& root, uint32_t dirs, uint32_t filesPerDir, uint32_t seed) {
  // mt19937 yields the same sequence for a seed everywhere, so equal arguments give an equal tree.
  // Parents and sizes draw from it in turn; reordering the draws changes the tree.
  std::mt19937 random(seed);
  std::vector<std::string> made;
  made.push_back(root);
  for (uint32_t i = 0; i < dirs; ++i) {
    // Parents among the earlier directories: a few levels, uneven fan-out.
    const std::string& parent = made[random() % made.size()];
    // The path is built before push_back, which may reallocate the vector and leave parent
    // dangling.
    std::string path = parent + "/dir" + std::to_string(i);
    if (mkdir(path.c_str(), 0755) != 0) return 0;
    made.push_back(path);
    for (uint32_t f = 0; f < filesPerDir; ++f)
      if (!QvWriteFile(path + "/f" + std::to_string(f), random() % 5000)) return 0;
  }
  return 1;
}

QvScanTotals QvWalkTotals(const std::string& root) {
  QvScanTotals totals;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<int> stack;
  int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return totals;
  totals.dirs = 1;
  stack.push_back(top);
  while (!stack.empty()) {
    int fd = stack.back();
    stack.pop_back();
    // From here the stream owns fd and closedir releases it; only a failed fdopendir needs the
    // explicit close.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      continue;
    }
    while (dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // Counted before the open, so a directory that cannot be read still counts, though nothing
        // below it does.
        ++totals.dirs;
        int sub = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) stack.push_back(sub);
        continue;
      }
      ++totals.files;
      // Each hard link counts as a file, but its size only the first time: a 50000-byte file with
      // three links adds 3 files and 50000 bytes.
      if (st.st_nlink > 1 && !seen.insert({st.st_dev, st.st_ino}).second) continue;
      totals.bytes += static_cast<uint64_t>(st.st_size);
      totals.diskBytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    closedir(dir);
  }
  return totals;
}

std::string QvRun(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool QvRunAsNobody(const std::string& (*fn)(void*), void* context, std::string* result) {
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipes[0]);
    close(pipes[1]);
    return false;
  }
  if (pid == 0) {
    close(pipes[0]);
    // Groups and gid go before the uid, since after setuid the process may no longer change them.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::string& out = fn(context);
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(pipes[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see end of
  // file. Reading comes before waitpid because a child with more output than the pipe holds blocks
  // until someone reads.
  close(pipes[1]);
  result->clear();
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipes[0], buffer, sizeof(buffer))) > 0) result->append(buffer, static_cast<size_t>(n));
  close(pipes[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint32_t QvThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  uint32_t count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}
