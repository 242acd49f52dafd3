#include "libplinth/net/KVX_LocalPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_RefusalLog.h"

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

int SameEnd(const Endpoint& a, const Endpoint& b) {
  if (a.family != b.family || a.port != b.port) return 0;
  return memcmp(a.address, b.address, a.family == AF_INET ? 4 : 16) == 0;
}

// Only a socket a process still holds has an owner: one in TIME_WAIT, or one
// its process closed while the kernel finishes it, reads as root's (uid 0)
// with no inode, and must not pass for root's own.
int IsHeld(uint32_t state, uint64_t inode) {
  return inode != 0 && state != TCP_TIME_WAIT && state != TCP_LISTEN && state != TCP_CLOSE;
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
      if (!IsHeld(entry->idiag_state, entry->idiag_inode)) continue;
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

// Where netlink is refused (a sandbox allowing only AF_UNIX, AF_INET and
// AF_INET6), the same table is read as text from /proc/net/tcp and
// /proc/net/tcp6, readable by every user. A read costs the whole table, so
// each thread keeps its last one, of held loopback connections only: a burst
// of accepted connections is told from one read. A kept table tells of a
// connection only when it holds this server's own end of it, by its inode:
// then it was read after the accept, and the other end it holds is this
// connection's, not an earlier one's on the same ports.
constexpr char kTextTables[2][16] = {"/proc/net/tcp", "/proc/net/tcp6"};
// The tables are read whole, however long another user makes them (his
// listening sockets come first, a churn's TIME_WAIT ends are many): what
// bounds a read is its time, so a table the kernel writes slower than this
// leaves the connections past what was read untold (and said so).
constexpr auto kTextTableTime = std::chrono::milliseconds(1000);

struct TextEntry {
  Endpoint local;
  Endpoint remote;
  uint32_t state = 0;
  uint32_t uid = 0;
  uint64_t inode = 0;
};

struct TextTable {
  std::vector<TextEntry> entries;
  // Both files were read whole.
  bool whole = false;
  // A read was made.
  bool made = false;
  // Why the last read was not whole ("" when it was).
  std::string why;
};

thread_local TextTable t_text;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// count hex digits at *at as a number; moves past them.
int ReadHex(const char** at, const char* end, int count, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) {
    if (*at >= end) return 0;
    const int digit = HexDigit(**at);
    if (digit < 0) return 0;
    v = v * 16 + static_cast<uint64_t>(digit);
    ++*at;
  }
  *value = v;
  return 1;
}

void SkipSpaces(const char** at, const char* end) {
  while (*at < end && **at == ' ') ++*at;
}

void SkipField(const char** at, const char* end) {
  SkipSpaces(at, end);
  while (*at < end && **at != ' ') ++*at;
}

// A decimal number at *at; moves past it.
int ReadDecimal(const char** at, const char* end, uint64_t* value) {
  SkipSpaces(at, end);
  const char* digits = *at;
  uint64_t v = 0;
  while (*at < end && **at >= '0' && **at <= '9' && v < (UINT64_MAX - 9) / 10)
    v = v * 10 + static_cast<uint64_t>(*(*at)++ - '0');
  *value = v;
  return *at != digits;
}

// "ADDRESS:PORT" as the kernel writes it: the address as 32-bit words of
// this machine's byte order, each as 8 hex digits (one word for IPv4,
// four for IPv6), the port as a number. An IPv4-mapped address is read as
// IPv4, as ReadEndpoint does.
int ReadTextEnd(const char** at, const char* end, int words, Endpoint* out) {
  SkipSpaces(at, end);
  uint32_t address[4] = {};
  for (int i = 0; i < words; ++i) {
    uint64_t word = 0;
    if (!ReadHex(at, end, 8, &word)) return 0;
    address[i] = static_cast<uint32_t>(word);
  }
  uint64_t port = 0;
  if (*at >= end || **at != ':') return 0;
  ++*at;
  if (!ReadHex(at, end, 4, &port)) return 0;
  out->port = htons(static_cast<uint16_t>(port));
  in6_addr six;
  memcpy(&six, address, sizeof(six));
  if (words == 1 || IN6_IS_ADDR_V4MAPPED(&six)) {
    out->family = AF_INET;
    out->address[0] = words == 1 ? address[0] : address[3];
  } else {
    out->family = AF_INET6;
    memcpy(out->address, address, sizeof(address));
  }
  return 1;
}

// One line of a table: "sl: local remote st tx:rx tr:when retrnsmt uid
// timeout inode ...". 0 for the heading or a line it cannot read.
int ReadTextLine(const char* at, const char* end, int words, TextEntry* out) {
  SkipField(&at, end);  // "sl:"
  if (!ReadTextEnd(&at, end, words, &out->local) || !ReadTextEnd(&at, end, words, &out->remote)) return 0;
  SkipSpaces(&at, end);
  uint64_t state = 0;
  if (!ReadHex(&at, end, 2, &state)) return 0;
  out->state = static_cast<uint32_t>(state);
  SkipField(&at, end);  // tx_queue:rx_queue
  SkipField(&at, end);  // tr:tm->when
  SkipField(&at, end);  // retrnsmt
  uint64_t uid = 0;
  if (!ReadDecimal(&at, end, &uid) || uid > UINT32_MAX) return 0;
  SkipField(&at, end);  // timeout
  if (!ReadDecimal(&at, end, &out->inode)) return 0;
  out->uid = static_cast<uint32_t>(uid);
  return 1;
}

// Reads both files into table (held loopback connections only); 0 when
// neither can be read.
int ReadTextTables(TextTable* table) {
  table->entries.clear();
  table->whole = true;
  table->why.clear();
  int opened = 0;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + kTextTableTime;
  for (int file = 0; file < 2; ++file) {
    const int words = file == 0 ? 1 : 4;
    int fd;
    do {
      fd = open(kTextTables[file], O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // A machine without IPv6 has no tcp6.
      if (errno != ENOENT || file == 0) {
        if (table->whole) table->why = std::string(kTextTables[file]) + " cannot be read: " + strerror(errno);
        table->whole = false;
      }
      continue;
    }
    opened = 1;
    size_t kept = 0;
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) {
        if (table->whole) table->why = "the kernel's socket table took longer than a second to read";
        table->whole = false;
        break;
      }
      ssize_t got;
      do {
        got = read(fd, buffer + kept, sizeof(buffer) - kept);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        if (table->whole) table->why = std::string(kTextTables[file]) + " cannot be read: " + strerror(errno);
        table->whole = false;
      }
      if (got <= 0) break;
      const char* start = buffer;
      const char* end = buffer + kept + static_cast<size_t>(got);
      for (const char* newline; (newline = static_cast<const char*>(memchr(start, '\n', end - start))) != nullptr;
           start = newline + 1) {
        TextEntry entry;
        // Only a socket a process holds is either end asked for: listeners
        // and TIME_WAIT ends, however many, are passed over.
        if (!ReadTextLine(start, newline, words, &entry) || !IsHeld(entry.state, entry.inode) ||
            !IsLoopback(entry.local) || !IsLoopback(entry.remote))
          continue;
        try {
          table->entries.push_back(entry);
        } catch (const std::bad_alloc&) {
          if (table->whole) table->why = "no memory for the kernel's socket table";
          table->whole = false;
        }
      }
      kept = static_cast<size_t>(end - start);
      // A line longer than the buffer is none the kernel writes.
      if (kept == sizeof(buffer)) kept = 0;
      memmove(buffer, start, kept);
    }
    close(fd);
  }
  table->made = opened != 0;
  return opened;
}

// What the text tables tell of the connection whose end in this process is
// inode, local to peer (as AskOwner answers).
int ReadOwner(const Endpoint& peer, const Endpoint& local, uint64_t inode, uint32_t* uid) {
  for (int fresh = t_text.made ? 0 : 1; fresh < 2; ++fresh) {
    if (fresh && !ReadTextTables(&t_text)) return KVX_PEER_UNTOLD;
    bool ours = false;
    const TextEntry* theirs = nullptr;
    for (const TextEntry& entry : t_text.entries) {
      if (entry.inode == inode && SameEnd(entry.local, local) && SameEnd(entry.remote, peer)) ours = true;
      if (SameEnd(entry.local, peer) && SameEnd(entry.remote, local) && IsHeld(entry.state, entry.inode))
        theirs = &entry;
    }
    // Read before this connection was accepted: read again.
    if (!ours && !fresh) continue;
    if (ours && theirs != nullptr) {
      *uid = theirs->uid;
      return KVX_PEER_OWNED;
    }
    // Not read whole: the end may be past what was read.
    return t_text.whole ? KVX_PEER_GONE : KVX_PEER_UNTOLD;
  }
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

int KVX_LocalPeerOwner(int fd, uint32_t* uid, std::string* untold) {
  if (untold != nullptr) untold->clear();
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
  int told = AskOwner(peer, local, &owner);
  struct stat self {};
  if (told == KVX_PEER_UNTOLD && fstat(fd, &self) == 0) told = ReadOwner(peer, local, self.st_ino, &owner);
  if (told == KVX_PEER_OWNED && uid != nullptr) *uid = owner;
  if (told == KVX_PEER_UNTOLD && untold != nullptr)
    *untold = !t_text.made   ? std::string("neither netlink nor /proc/net/tcp answers")
              : t_text.why.empty() ? std::string("its end is in neither /proc/net/tcp nor /proc/net/tcp6")
                                   : t_text.why;
  return told;
}

int KVX_LocalPeerOwner(int fd, uint32_t* uid) {
  std::string untold;
  const int told = KVX_LocalPeerOwner(fd, uid, &untold);
  if (told == KVX_PEER_UNTOLD) {
    // Said when it happens, not only at the start: from here this peer is
    // counted with every local user the server cannot tell, the
    // administrator's own connections among them.
    sockaddr_storage storage{};
    socklen_t size = sizeof(storage);
    char host[INET6_ADDRSTRLEN] = "127.0.0.1";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &size) == 0) {
      if (storage.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, host, sizeof(host));
      else if (storage.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, host, sizeof(host));
    }
    const std::string source = KVX_PeerSourceUnknown(host);
    KVX_RefusalLog::Server()->Note("local-user-untold", KVX_LoginBackoff::AddressKey(source),
                                   "the local user of a connection from " + std::string(host) +
                                       " cannot be told (" + untold + "): it counts as " + source +
                                       ", with every local user not told apart");
  }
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
  if (owner == KVX_PEER_GONE || owner == KVX_PEER_UNTOLD) return KVX_PeerSourceUnknown(address);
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
