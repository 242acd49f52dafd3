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
  if (why != nullptr) why->clear();
  std::string refused;
  {
    Fd diag;
    diag.fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag.fd < 0) refused = std::string("a netlink socket is refused: ") + strerror(errno);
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
  // Asked quietly: the start says it in a sentence of its own.
  std::string untold;
  if (server.fd >= 0 && KVX_LocalPeerOwner(server.fd, &uid, &untold) == KVX_PEER_OWNED &&
      uid == static_cast<uint32_t>(geteuid())) {
    // Told from the text tables: said, so the administrator knows how.
    if (!refused.empty() && why != nullptr)
      *why = "the kernel's socket table is read from /proc/net/tcp and /proc/net/tcp6 (" + refused + ")";
    return 1;
  }
  if (why == nullptr) return 0;
  const int readable = access("/proc/net/tcp", R_OK) == 0;
  const std::string cause = readable ? std::string() : std::string(" (") + strerror(errno) + ")";
  if (!refused.empty())
    *why = "the kernel's socket table can be neither asked (" + refused + ") nor read from /proc/net/tcp" + cause;
  else
    *why = "the kernel's socket table did not name the owner of a loopback connection (its socket "
           "diagnostics, inet_diag and tcp_diag, may be missing" +
           std::string(readable ? "" : ", and /proc/net/tcp cannot be read") + ")";
  return 0;
}
