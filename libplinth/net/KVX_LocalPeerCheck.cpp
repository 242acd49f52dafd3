#include "libplinth/net/KVX_LocalPeerCheck.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libplinth/net/KVX_LocalPeer.h"

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int KVX_LocalPeerCheck(std::string* why) {
  std::string reason;
  Fd diag;
  diag.fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag.fd < 0) {
    reason = std::string("the kernel's socket table cannot be asked (a netlink socket is refused: ") +
             strerror(errno) + ")";
    if (why != nullptr) *why = reason;
    return 0;
  }
  // A loopback connection of this process to itself: its owner must be us.
  Fd listener, client, server;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  client.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd < 0 || client.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener.fd, 1) != 0 || getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      connect(client.fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    // No loopback here: no local peer comes from it either.
    return 1;
  }
  server.fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  uint32_t uid = 0;
  if (server.fd >= 0 && KVX_LocalPeerUid(server.fd, &uid) && uid == static_cast<uint32_t>(geteuid())) return 1;
  if (why != nullptr)
    *why = "the kernel's socket table did not name the owner of a loopback connection (its socket "
           "diagnostics, inet_diag and tcp_diag, may be missing)";
  return 0;
}
