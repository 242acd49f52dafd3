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
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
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

// The thread's socket of the kernel's socket table, kept open: a churn of
// connects asks once a connection, and a socket opened and closed for each
// question would cost more than the question.
struct DiagSocket {
  int fd = -1;
  uint32_t sequence = 0;
  ~DiagSocket() {
    if (fd >= 0) close(fd);
  }
  int Open() {
    if (fd >= 0) return 1;
    fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return 0;
    // The kernel answers while the request is sent; the time-out only
    // guards against a kernel that never does.
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return 1;
  }
  void Drop() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

thread_local DiagSocket t_diag;

// The table's entry of the socket whose own end is peer and other end
// local: KVX_PEER_OWNED and its owner, KVX_PEER_GONE when no process holds
// such a socket, KVX_PEER_UNTOLD when the table cannot be asked.
int AskOwner(const Endpoint& peer, const Endpoint& local, uint32_t* uid) {
  if (!t_diag.Open()) return KVX_PEER_UNTOLD;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  static_assert(sizeof(message) == NLMSG_LENGTH(sizeof(inet_diag_req_v2)));
  const uint32_t sequence = ++t_diag.sequence;
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, by its four numbers
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = static_cast<uint8_t>(peer.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = peer.port;
  message.request.id.idiag_dport = local.port;
  memcpy(message.request.id.idiag_src, peer.address, sizeof(peer.address));
  memcpy(message.request.id.idiag_dst, local.address, sizeof(local.address));
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(t_diag.fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof(message))) {
    t_diag.Drop();
    return KVX_PEER_UNTOLD;
  }
  // One answer a question: the entry, or an error (no such socket). An
  // answer to an earlier question that timed out is passed over.
  alignas(nlmsghdr) char answer[8192];
  for (int round = 0; round < 4; ++round) {
    ssize_t got;
    do {
      got = recv(t_diag.fd, answer, sizeof(answer), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    size_t left = static_cast<size_t>(got);
    auto* first = reinterpret_cast<nlmsghdr*>(answer);
    if (!NLMSG_OK(first, left) || first->nlmsg_seq != sequence) continue;
    if (first->nlmsg_type == NLMSG_ERROR) {
      // No socket at those numbers (ENOENT); anything else is a table that
      // does not answer.
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(first));
      return first->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT ? KVX_PEER_GONE
                                                                                          : KVX_PEER_UNTOLD;
    }
    for (auto* h = first; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Only a socket a process still holds has an owner: one in TIME_WAIT,
      // or one its process closed while the kernel finishes it, reads as
      // root's (uid 0) with no inode, and must not pass for root's own.
      if (entry->idiag_inode == 0 || entry->idiag_state == TCP_TIME_WAIT || entry->idiag_state == TCP_LISTEN ||
          entry->idiag_state == TCP_CLOSE)
        continue;
      if (entry->id.idiag_sport != peer.port || entry->id.idiag_dport != local.port) continue;
      *uid = entry->idiag_uid;
      return KVX_PEER_OWNED;
    }
    return KVX_PEER_GONE;
  }
  // No answer within the time: what comes later is another question's.
  t_diag.Drop();
  return KVX_PEER_UNTOLD;
}

// Names of local users by uid, kept for a while: a churn of one user's
// connects asks for the same name again and again.
struct NameCache {
  std::mutex lock;
  std::unordered_map<uint32_t, std::pair<std::string, std::chrono::steady_clock::time_point>> names;
};

NameCache& Names() {
  static NameCache* cache = new NameCache;
  return *cache;
}

constexpr size_t kNamesKept = 256;
constexpr std::chrono::seconds kNameKeptFor(60);

// uid's account name, plain characters only, or its number.
std::string UserName(uint32_t uid) {
  const auto now = std::chrono::steady_clock::now();
  NameCache& cache = Names();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto found = cache.names.find(uid);
    if (found != cache.names.end() && now - found->second.second < kNameKeptFor) return found->second.first;
  }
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
  try {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.names.size() >= kNamesKept) cache.names.clear();
    cache.names[uid] = {name, now};
  } catch (const std::bad_alloc&) {
  }
  return name;
}

}  // namespace

int KVX_LocalPeerOwner(int fd, uint32_t* uid) {
  sockaddr_storage localStorage{};
  sockaddr_storage peerStorage{};
  socklen_t localSize = sizeof(localStorage);
  socklen_t peerSize = sizeof(peerStorage);
  Endpoint local;
  Endpoint peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&localStorage), &localSize) != 0 ||
      !ReadEndpoint(localStorage, &local))
    return KVX_PEER_NOT_LOCAL;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peerStorage), &peerSize) != 0) {
    // Reset before it was looked at: on a loopback address only this
    // machine's processes connect, and none holds its end any more.
    const int reset = errno == ENOTCONN;
    int type = 0;
    socklen_t typeSize = sizeof(type);
    const int stream = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_STREAM;
    return reset && stream && IsLoopback(local) ? KVX_PEER_GONE : KVX_PEER_NOT_LOCAL;
  }
  if (!ReadEndpoint(peerStorage, &peer)) return KVX_PEER_NOT_LOCAL;
  if (local.family != peer.family || !IsLoopback(peer) || !IsLoopback(local)) return KVX_PEER_NOT_LOCAL;
  uint32_t owner = 0;
  const int told = AskOwner(peer, local, &owner);
  if (told == KVX_PEER_OWNED && uid != nullptr) *uid = owner;
  return told;
}

int KVX_LocalPeerUid(int fd, uint32_t* uid) {
  if (uid == nullptr) return 0;
  return KVX_LocalPeerOwner(fd, uid) == KVX_PEER_OWNED ? 1 : 0;
}

std::string KVX_PeerSourceOf(const std::string& address, uint32_t uid) {
  if (uid == 0 || uid == static_cast<uint32_t>(geteuid())) return address;
  return address + " (local user " + UserName(uid) + ")";
}

std::string KVX_PeerSource(int fd, const std::string& address) {
  uint32_t uid = 0;
  const int owner = KVX_LocalPeerOwner(fd, &uid);
  if (owner == KVX_PEER_OWNED) return KVX_PeerSourceOf(address, uid);
  if (owner == KVX_PEER_GONE) return KVX_PeerSourceUnknown(address);
  return address;
}

std::string KVX_PeerSourceUnknown(const std::string& address) { return address + " (local user unknown)"; }

int KVX_IsLoopbackPeer(const struct sockaddr* address) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
  if (address->sa_family != AF_INET6) return 0;
  const in6_addr* v6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(v6)) return 1;
  return IN6_IS_ADDR_V4MAPPED(v6) && v6->s6_addr[12] == 127;
}
