/*
 * Takes waiting connections off a listening socket into the caller's array, then polls the whole
 * batch once without waiting, so that a peer already gone shows in the stored events. The burst
 * and the room check share one descriptor threshold, computed from the process's limit. The caller
 * owns each descriptor handed back, and the event test means something only after the burst has
 * filled the entry.
 */
#include "libplinth/net/KVX_AcceptBurst.h"
#include "libplinth/KVX_ReaderText.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libplinth/KVX_RefusalLog.h"

int KVX_AcceptedGone(const tagKVX_ACCEPTED& accepted, int halfCloseEnds) {
  // A hang-up or an error decides first, whatever halfCloseEnds says.
  if (accepted.events & (POLLHUP | POLLERR)) return 1;
  if (!(accepted.events & POLLRDHUP)) return 0;
  return halfCloseEnds || !(accepted.events & POLLIN) ? 1 : 0;
}

int KVX_SocketPeerGone(int fd) {
  if (fd < 0) return 0;
  // poll reports POLLHUP and POLLERR unasked, so only POLLRDHUP is requested.
  struct pollfd look = {fd, POLLRDHUP, 0};
  if (poll(&look, 1, 0) != 1) return 0;
  return (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

namespace {

// The first of the spare descriptors: a new descriptor takes the lowest
// number free, so one at or past it means those below are all taken.
int FirstSpare() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 30))
    return 1 << 30;
  const int last = static_cast<int>(limit.rlim_cur);
  // A limit of 1024 gives 1008; a limit of 20 gives 10, so a small limit still leaves numbers for
  // connections.
  return last > 2 * KVX_ACCEPT_SPARE ? last - KVX_ACCEPT_SPARE : last / 2;
}

}  // namespace

int KVX_AcceptRoom(int listenFd) {
  // Duplicating from 0 yields the lowest free number, which is given back before the comparison.
  const int probe = fcntl(listenFd, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) return 0;
  close(probe);
  return probe < FirstSpare() ? 1 : 0;
}

size_t KVX_AcceptBurst(int listenFd, int flags, tagKVX_ACCEPTED* out, size_t max, int* shortage) {
  *shortage = 0;
  size_t count = 0;
  const int firstSpare = FirstSpare();
  // Only the spare ones are left: none is taken.
  if (!KVX_AcceptRoom(listenFd)) {
    *shortage = EMFILE;
    return 0;
  }
  while (count < max) {
    tagKVX_ACCEPTED& accepted = out[count];
    accepted = tagKVX_ACCEPTED();
    accepted.length = sizeof accepted.address;
    accepted.fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&accepted.address), &accepted.length,
                          flags | SOCK_CLOEXEC);
    if (accepted.fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) *shortage = errno;
      // count has not moved, so the retry reuses the same slot.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    ++count;
    // With a threshold of 1008, descriptor 1007 is kept and ends the burst.
    if (accepted.fd + 1 >= firstSpare) {
      // The next would be a spare one: the burst ends here.
      *shortage = EMFILE;
      break;
    }
  }
  if (count == 0) return 0;
  std::vector<struct pollfd> looked(count);
  for (size_t i = 0; i < count; ++i) looked[i] = {out[i].fd, POLLIN | POLLRDHUP, 0};
  // If poll fails, events stay 0 and KVX_AcceptedGone answers 0 for the whole batch.
  if (poll(looked.data(), count, 0) >= 0)
    for (size_t i = 0; i < count; ++i) out[i].events = looked[i].revents;
  return count;
}

void KVX_NoteAcceptShortage(const char* kind, const char* port, int error) {
  const std::string line = std::string("the ") + port + " port cannot accept a connection (" +
                           KVX_ErrorWords(static_cast<uint32_t>(error)) +
                           "): the server has no descriptor left; connections wait at the port until one is"
                           " given back";
  KVX_RefusalLog::Server()->Note(kind, port, line);
}
