#include "common/source_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local bool t_bound = false;
thread_local in_addr t_source = {};

}  // namespace

QvSourceAddress::QvSourceAddress(const char* address) {
  in_addr parsed = {};
  if (address == nullptr || inet_pton(AF_INET, address, &parsed) != 1) return;
  if ((ntohl(parsed.s_addr) >> 24) != 127) return;
  t_source = parsed;
  t_bound = true;
  m_ready = true;
}

QvSourceAddress::~QvSourceAddress() {
  if (m_ready) t_bound = false;
}

// Takes the place of the C library's connect() in the program: the client
// library has no source address setting, and needs none outside tests.
extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
  if (t_bound && address != nullptr && address->sa_family == AF_INET) {
    sockaddr_in source = {};
    source.sin_family = AF_INET;
    source.sin_addr = t_source;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) return -1;
  }
  return static_cast<int>(syscall(SYS_connect, fd, address, length));
}
