#include "libplinth/net/KVX_LocalPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// One end of a TCP connection as the socket table keys it.
struct Endpoint {
  int family = 0;             // AF_INET or AF_INET6
  uint32_t address[4] = {};   // network order, as inet_diag_sockid holds it
  uint16_t port = 0;          // network order
};

// The end in storage, an IPv4-mapped IPv6 address read as IPv4 (a dual-stack
// listener's peer that connected over IPv4 owns an IPv4 socket). 0 when the
// family is not TCP/IP.
int ReadEndpoint(const sockaddr_storage& storage, Endpoint* end) {
  if (storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    end->family = AF_INET;
    end->address[0] = in->sin_addr.s_addr;
    end->port = in->sin_port;
    return 1;
  }
  if (storage.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    end->port = in6->sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      end->family = AF_INET;
      memcpy(&end->address[0], &in6->sin6_addr.s6_addr[12], 4);
    } else {
      end->family = AF_INET6;
      memcpy(end->address, &in6->sin6_addr, 16);
    }
    return 1;
  }
  return 0;
}

int IsLoopback(const Endpoint& end) {
  if (end.family == AF_INET) return (ntohl(end.address[0]) >> 24) == 127;
  in6_addr a;
  memcpy(&a, end.address, 16);
  return IN6_IS_ADDR_LOOPBACK(&a);
}

}  // namespace

int KVX_LocalPeerUid(int fd, uint32_t* uid) {
  if (uid == nullptr) return 0;
  sockaddr_storage localStorage{};
  sockaddr_storage peerStorage{};
  socklen_t localSize = sizeof(localStorage);
  socklen_t peerSize = sizeof(peerStorage);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&localStorage), &localSize) != 0) return 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peerStorage), &peerSize) != 0) return 0;
  Endpoint local;
  Endpoint peer;
  if (!ReadEndpoint(localStorage, &local) || !ReadEndpoint(peerStorage, &peer)) return 0;
  if (local.family != peer.family || !IsLoopback(peer) || !IsLoopback(local)) return 0;

  int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return 0;
  // The kernel answers while the request is sent; the time-out only guards
  // against a kernel that never does.
  timeval limit{1, 0};
  setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  static_assert(sizeof(message) == NLMSG_LENGTH(sizeof(inet_diag_req_v2)));
  const uint32_t sequence = 1;
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, by its four numbers
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = static_cast<uint8_t>(peer.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's socket: its own end is the peer's address, its other end ours.
  message.request.id.idiag_sport = peer.port;
  message.request.id.idiag_dport = local.port;
  memcpy(message.request.id.idiag_src, peer.address, sizeof(peer.address));
  memcpy(message.request.id.idiag_dst, local.address, sizeof(local.address));
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  int found = 0;
  ssize_t sent;
  do {
    sent = sendto(diag, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
  } while (sent < 0 && errno == EINTR);
  if (sent == static_cast<ssize_t>(sizeof(message))) {
    alignas(nlmsghdr) char answer[8192];
    ssize_t got;
    do {
      got = recv(diag, answer, sizeof(answer), 0);
    } while (got < 0 && errno == EINTR);
    size_t left = got > 0 ? static_cast<size_t>(got) : 0;
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != sequence || h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Only a socket a process still holds has an owner: one in TIME_WAIT,
      // or one its process closed while the kernel finishes it, reads as
      // root's (uid 0) with no inode, and must not pass for root's own.
      if (entry->idiag_inode == 0 || entry->idiag_state == TCP_TIME_WAIT || entry->idiag_state == TCP_LISTEN ||
          entry->idiag_state == TCP_CLOSE)
        continue;
      if (entry->id.idiag_sport != peer.port || entry->id.idiag_dport != local.port) continue;
      *uid = entry->idiag_uid;
      found = 1;
      break;
    }
  }
  close(diag);
  return found;
}

std::string KVX_PeerSourceOf(const std::string& address, uint32_t uid) {
  if (uid == 0 || uid == static_cast<uint32_t>(geteuid())) return address;
  std::string name;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
    name = found->pw_name;
  // A name is the system's, but is written into lines: only plain characters.
  bool plain = !name.empty();
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7F || c == '(' || c == ')') plain = false;
  if (!plain) name = std::to_string(uid);
  return address + " (local user " + name + ")";
}

std::string KVX_PeerSource(int fd, const std::string& address) {
  uint32_t uid = 0;
  if (!KVX_LocalPeerUid(fd, &uid)) return address;
  return KVX_PeerSourceOf(address, uid);
}
