/*
 * Forks a child that takes on another user's ids, watches a folder through inotify and swaps
 * matching new files for its own. Three pipes join the two processes: one byte says the watch is
 * set, a hangup asks the child to end, and the swap count comes back last. Start() returns true
 * only after that byte, so names made later are seen.
 */
#include "common/temp_swapper.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The child: only system calls from here on (a fork of a threaded process).
[[noreturn]] void Swap(const char* folder, const char* prefix, uid_t uid, gid_t gid, int stop, int ready, int result) {
  // Groups and gid go first: once the uid is no longer root's, the process may not change them.
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int watch = inotify_init1(IN_CLOEXEC);
  if (dir < 0 || watch < 0 || inotify_add_watch(watch, folder, IN_CREATE | IN_MOVED_TO) < 0) _exit(3);
  if (write(ready, "R", 1) != 1) _exit(4);
  close(ready);
  const size_t prefixLength = strlen(prefix);
  int swaps = 0;
  alignas(struct inotify_event) char events[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Nothing is written to this pipe; poll reports the parent's close as POLLHUP, even though
    // only POLLIN was asked for.
    if (fds[1].revents != 0) break;
    const ssize_t n = read(watch, events, sizeof(events));
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->len == 0 || strncmp(event->name, prefix, prefixLength) != 0) continue;
      struct stat found;
      // The openat below raises IN_CREATE for the same name; without the owner test the child
      // would keep swapping its own files.
      if (fstatat(dir, event->name, &found, AT_SYMLINK_NOFOLLOW) != 0 || found.st_uid == uid) continue;  // his own
      char aside[32];
      snprintf(aside, sizeof(aside), "aside-%d", swaps);
      if (renameat(dir, event->name, dir, aside) != 0) continue;  // already published or removed
      ++swaps;
      const int own = openat(dir, event->name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (own >= 0) {
        const ssize_t put = write(own, QvTempSwapper::kPlanted, strlen(QvTempSwapper::kPlanted));
        (void)put;
        // The umask may have cut the mode given to openat.
        fchmod(own, 0666);
        close(own);
      }
    }
  }
  const ssize_t told = write(result, &swaps, sizeof(swaps));
  _exit(told == sizeof(swaps) ? 0 : 5);
}

}  // namespace

bool QvTempSwapper::Start(const std::string& folder, const std::string& prefix, uid_t uid, gid_t gid) {
  int stop[2], ready[2], result[2];
  if (pipe2(stop, O_CLOEXEC) != 0) return false;
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) return false;
  m_pid = fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    // A write end left open here would hide the parent's close from the child.
    close(stop[1]);
    close(ready[0]);
    close(result[0]);
    Swap(folder.c_str(), prefix.c_str(), uid, gid, stop[0], ready[1], result[1]);
  }
  close(stop[0]);
  // With this copy closed, a child that exits early gives end of file below, not an endless wait.
  close(ready[1]);
  close(result[1]);
  m_stop = stop[1];
  m_result = result[0];
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return started;
}

int QvTempSwapper::Stop() {
  if (m_pid <= 0) return m_swaps;
  // Must precede the read, as the child sends its count only after leaving its loop.
  close(m_stop);
  int swaps = 0;
  if (read(m_result, &swaps, sizeof(swaps)) == static_cast<ssize_t>(sizeof(swaps))) m_swaps = swaps;
  close(m_result);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  return m_swaps;
}
