// The bare parallel walker: what reading the directories and statting each
// entry costs with nothing else. getdents64 and one fstatat per entry, a
// (dev, ino) set for hard links, a shared queue of directories.
//   qvfloor [-t threads] PATH...
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Matches the record layout getdents64 fills in; d_name runs past the fixed part, so d_reclen
// gives the distance to the next record.
struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Multiplies the low half of the key (the inode) to spread it, then xors in the high half (the
// device).
struct KeyHash {
  size_t operator()(unsigned __int128 k) const noexcept {
    return static_cast<size_t>(static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k >> 64));
  }
};

std::mutex g_lock;
std::condition_variable g_wake;
std::vector<std::string> g_queue;
// Directories queued or still being read, guarded by g_lock like g_queue. An empty queue alone
// does not end the walk, since a busy thread may still add subdirectories.
unsigned g_pending = 0;
std::mutex g_linkLock;
std::unordered_set<unsigned __int128, KeyHash> g_links;
std::atomic<uint64_t> g_dirs{0}, g_files{0}, g_space{0}, g_errors{0};

void Walk() {
  std::vector<char> buffer(32768);
  std::vector<std::string> found;
  std::unique_lock<std::mutex> lock(g_lock);
  for (;;) {
    if (g_queue.empty()) {
      if (g_pending == 0) return;
      // May wake with nothing to take, so the loop checks the queue and the count again.
      g_wake.wait(lock);
      continue;
    }
    std::string path = std::move(g_queue.back());
    g_queue.pop_back();
    lock.unlock();
    uint64_t files = 0, dirs = 0, space = 0;
    // O_NOFOLLOW makes a symbolic link given as a PATH count as an error instead of being walked.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      g_errors.fetch_add(1);
    } else {
      for (;;) {
        long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (long off = 0; off < n;) {
          auto* d = reinterpret_cast<Dirent64*>(buffer.data() + off);
          off += d->d_reclen;
          if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
          struct stat st;
          // Links are not followed: a symbolic link counts as a file with its own blocks.
          if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            g_errors.fetch_add(1);
            continue;
          }
          if (S_ISDIR(st.st_mode)) {
            ++dirs;
            found.push_back(path + "/" + d->d_name);
            continue;
          }
          ++files;
          // Allocated space, not length: st_blocks is in units of 512 bytes, so 8 blocks give
          // 4096.
          uint64_t size = static_cast<uint64_t>(st.st_blocks) * 512;
          if (st.st_nlink > 1) {
            unsigned __int128 key = (static_cast<unsigned __int128>(st.st_dev) << 64) | st.st_ino;
            std::lock_guard<std::mutex> guard(g_linkLock);
            // The first name of a hard-linked file carries its space; later ones add 0 but still
            // count as files.
            if (!g_links.insert(key).second) size = 0;
          }
          space += size;
        }
      }
      close(fd);
    }
    g_dirs.fetch_add(dirs);
    g_files.fetch_add(files);
    g_space.fetch_add(space);
    lock.lock();
    for (auto& one : found) g_queue.push_back(std::move(one));
    // The children join the count under the same lock that drops this directory: 1 pending with 3
    // found becomes 4, then 3, so no waiting thread sees 0 too early.
    g_pending += static_cast<unsigned>(found.size());
    found.clear();
    if (--g_pending == 0) g_wake.notify_all();
    else g_wake.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::thread::hardware_concurrency();
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(strtoul(argv[++i], nullptr, 10));
      continue;
    }
    std::string path = argv[i];
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // No lock is needed here, as the threads start only after the queue is filled.
    g_queue.push_back(path);
    ++g_pending;
    // Walk counts a directory when its parent lists it, so the starting paths are counted here.
    g_dirs.fetch_add(1);
  }
  if (g_queue.empty()) {
    fprintf(stderr, "usage: qvfloor [-t threads] PATH...\n");
    return 2;
  }
  // hardware_concurrency may return 0, and so does strtoul for text that is no number; with no
  // thread nothing would be walked.
  if (threads == 0) threads = 1;
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(Walk);
  for (auto& t : pool) t.join();
  printf("dirs %" PRIu64 " files %" PRIu64 " space %" PRIu64 " errors %" PRIu64 " threads %u\n", g_dirs.load(),
         g_files.load(), g_space.load(), g_errors.load(), threads);
  return 0;
}
