#include "libplinth/net/KVX_AcceptBurst.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "libplinth/KVX_RefusalLog.h"

int KVX_AcceptedGone(const tagKVX_ACCEPTED& accepted, int halfCloseEnds) {
  if (accepted.events & (POLLHUP | POLLERR)) return 1;
  if (!(accepted.events & POLLRDHUP)) return 0;
  return halfCloseEnds || !(accepted.events & POLLIN) ? 1 : 0;
}

size_t KVX_AcceptBurst(int listenFd, int flags, tagKVX_ACCEPTED* out, size_t max, int* shortage) {
  *shortage = 0;
  size_t count = 0;
  while (count < max) {
    tagKVX_ACCEPTED& accepted = out[count];
    accepted = tagKVX_ACCEPTED();
    accepted.length = sizeof accepted.address;
    accepted.fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&accepted.address), &accepted.length,
                          flags | SOCK_CLOEXEC);
    if (accepted.fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) *shortage = errno;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    ++count;
  }
  if (count == 0) return 0;
  std::vector<struct pollfd> looked(count);
  for (size_t i = 0; i < count; ++i) looked[i] = {out[i].fd, POLLIN | POLLRDHUP, 0};
  if (poll(looked.data(), count, 0) >= 0)
    for (size_t i = 0; i < count; ++i) out[i].events = looked[i].revents;
  return count;
}

void KVX_NoteAcceptShortage(const char* kind, const char* port, int error) {
  const std::string line = std::string("the ") + port + " port cannot accept a connection (ERR:" +
                           std::to_string(error) +
                           "): the server has no descriptor left; connections wait at the port until one is"
                           " given back";
  KVX_RefusalLog::Server()->Note(kind, port, line);
}
