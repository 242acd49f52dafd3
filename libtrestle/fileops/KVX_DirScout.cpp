/*
 * Adds up directories, files and bytes below a list of inputs on the object's own thread, in
 * atomic counters that can be read while the walk goes on. Start resets the counters and launches
 * the thread; ThreadFunc then takes the inputs one after another and hands each directory to
 * CountTree, which recurses through descriptors. The input list has to be filled before Start, as
 * the thread reads it without a lock.
 */
#include "libtrestle/fileops/KVX_DirScout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "libplinth/KVX_SafePath.h"

namespace {

// Deeper trees are counted no further (the descriptors would run out).
constexpr int kMaxDepth = 256;

}  // namespace

KVX_DirScout::KVX_DirScout() : m_ready(1, 0), m_results("Results") {}

KVX_DirScout::~KVX_DirScout() {
  Unlock("~KVX_DirScout");
  Wait(KVX_INFINITE);
}

int KVX_DirScout::Start() {
  if (m_processStatus.load() == 11) return 0;
  Wait(KVX_INFINITE);
  m_totalDirs = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_ready.Reset();
  // Stored before Lock, so that a late 11 cannot overwrite the final status of a thread that ends
  // quickly.
  m_processStatus = 11;
  uint32_t error = 0;
  if (!Lock(&error)) {
    m_processStatus = 10;
    // A failed start sets the event too, or a caller waiting on it would hang.
    m_ready.Set();
    return 0;
  }
  return 1;
}

void KVX_DirScout::ThreadFunc() {
  int stopped = 0;
  for (auto* item = m_inputs.GetHead(); item != nullptr && !stopped; item = item->GetNext()) {
    const char* path = item->GetName() != nullptr ? item->GetName() : "";
    struct stat st;
    int counted = 0;
    // Reached as the engines reach it: folder by folder, never through
    // another user's link.
    KVX_SafePath walk;
    if (walk.OpenParent(path) && fstatat(walk.GetFd(), walk.GetName(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      counted = 1;
      if (S_ISDIR(st.st_mode)) {
        const int fd = walk.OpenName(O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
          m_totalDirs.fetch_add(1);
          CountTree(fd, 0);
        } else {
          counted = 0;
        }
      } else {
        m_totalFiles.fetch_add(1);
        if (S_ISREG(st.st_mode)) m_totalSpace.fetch_add(static_cast<uint64_t>(st.st_size));
      }
    }
    if (m_callback != nullptr) m_callback(counted ? 1 : 0, path, m_callbackData);
    stopped = GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK;
  }
  m_processStatus = stopped ? 17 : 1;
  // The status is stored before the event is set, so whoever wakes on it reads 1 or 17, not 11.
  m_ready.Set();
}

// Takes fd over (closed here).
void KVX_DirScout::CountTree(int fd, int depth) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      m_totalDirs.fetch_add(1);
      // With the limit at 256, a directory found at depth 255 is counted but not entered.
      if (depth + 1 >= kMaxDepth) continue;
      if (GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
      const int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) CountTree(child, depth + 1);
    } else {
      m_totalFiles.fetch_add(1);
      if (S_ISREG(st.st_mode)) m_totalSpace.fetch_add(static_cast<uint64_t>(st.st_size));
    }
  }
  // Closes fd as well, which fdopendir took over.
  closedir(dir);
}
