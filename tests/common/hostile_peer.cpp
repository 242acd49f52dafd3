/*
 * Speaks the server's protocol by hand over one non-blocking socket, plain or under TLS, so that a
 * test decides each step and each byte. The order is ConnectTcp, StartTls where wanted, SetUp,
 * then Login or Call; SetUp stores the server's two times, from which the login keys are made.
 * Send and ReadSome choose TLS or the plain socket by m_ssl, and the other methods build on them
 * with one deadline for each wait. The free functions at the end prepare the test process: its
 * file limit, its process figures and a network of its own.
 */
#include "hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/net_raw_peer.h"
#include "libplinth/net/KVX_NetMessage.h"

namespace {

// Bytes before a frame's data: the data length is read at offset 20 and the name at 24, and its 64
// bytes end at 88.
constexpr size_t kHeader = 88;

// Monotonic, so setting the machine's clock does not move a deadline.
uint64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Lowest byte first: the bytes 10 01 00 00 (hex) give 0x110, which is 272. The caller makes sure
// that four bytes are there.
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// One client context for every peer: TLS 1.2 or later, no certificate check.
SSL_CTX* Context() {
  // Made once, on first use, and kept for the life of the program; a null context makes StartTls
  // fail.
  static SSL_CTX* context = [] {
    // TLS writes with write(): a server that closed first must give an
    // error, not a SIGPIPE that ends the test program.
    signal(SIGPIPE, SIG_IGN);
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c) {
      SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
      SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    }
    return c;
  }();
  return context;
}

// The decimal numbers run together without separators: 1, 2, 30, 40 give "123040". Four 64-bit
// values take at most 80 digits, so the buffer holds them. The order of the arguments is part of
// the key.
std::string SessionKey(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  char key[128];
  snprintf(key, sizeof(key), "%" PRIu64 "%" PRIu64 "%" PRIu64 "%" PRIu64, a, b, c, d);
  return key;
}

// The client's two session times, as the set-up sends them.
constexpr uint64_t kClientStart = 1;
constexpr uint64_t kClientConnect = 2;

}  // namespace

QvHostilePeer::~QvHostilePeer() { Close(); }

// The TLS session goes first because it still refers to the descriptor, which SSL_free leaves
// open. No TLS closing message is sent. Both members are reset, so a second call does nothing.
void QvHostilePeer::Close() {
  if (m_ssl) {
    SSL_free(m_ssl);
    m_ssl = nullptr;
  }
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}

// The deadline is a NowMs() time, so an interrupted poll goes on with only the time that is left.
// True can also mean an error or a hang-up; the caller's next read or write finds out which.
bool QvHostilePeer::WaitFor(short events, uint64_t deadline) {
  for (;;) {
    const uint64_t now = NowMs();
    if (now >= deadline) return false;
    struct pollfd pfd = {m_fd, events, 0};
    const int n = poll(&pfd, 1, static_cast<int>(deadline - now));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool QvHostilePeer::ConnectTcp(const char* source, uint16_t port, uint32_t timeoutMs) {
  Close();
  struct sockaddr_storage from = {};
  struct sockaddr_storage to = {};
  socklen_t length = 0;
  if (strchr(source, ':') != nullptr) {
    // An IPv6 source to ::1: one the machine routes to itself (a private
    // network's local route), taken without being an address of its own.
    auto* from6 = reinterpret_cast<sockaddr_in6*>(&from);
    auto* to6 = reinterpret_cast<sockaddr_in6*>(&to);
    from6->sin6_family = AF_INET6;
    to6->sin6_family = AF_INET6;
    to6->sin6_port = htons(port);
    to6->sin6_addr = in6addr_loopback;
    if (inet_pton(AF_INET6, source, &from6->sin6_addr) != 1) return false;
    length = sizeof(sockaddr_in6);
  } else {
    auto* from4 = reinterpret_cast<sockaddr_in*>(&from);
    auto* to4 = reinterpret_cast<sockaddr_in*>(&to);
    from4->sin_family = AF_INET;
    to4->sin_family = AF_INET;
    to4->sin_port = htons(port);
    if (inet_pton(AF_INET, source, &from4->sin_addr) != 1 || (ntohl(from4->sin_addr.s_addr) >> 24) != 127)
      return false;
    to4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  }
  m_fd = socket(from.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  if (from.ss_family == AF_INET6) {
    int one = 1;
    // Without this, bind refuses an address that no interface holds.
    setsockopt(m_fd, SOL_IP, IP_FREEBIND, &one, sizeof(one));
  }
  // The source port was left 0, so the system picks a free one.
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&from), length) != 0) return false;
  if (connect(m_fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
    // A non-blocking connect normally reports EINPROGRESS. Writable only means that the attempt
    // has ended; SO_ERROR tells whether it succeeded.
    if (errno != EINPROGRESS || !WaitFor(POLLOUT, NowMs() + timeoutMs)) return false;
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return true;
}

// Needs a connected socket without a TLS session. The whole handshake shares one deadline, however
// many rounds it takes.
bool QvHostilePeer::StartTls(uint32_t timeoutMs) {
  if (m_fd < 0 || m_ssl || !Context()) return false;
  m_ssl = SSL_new(Context());
  if (!m_ssl || SSL_set_fd(m_ssl, m_fd) != 1) return false;
  const uint64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an old entry there would turn a
    // plain "want read" into a failure.
    ERR_clear_error();
    const int r = SSL_connect(m_ssl);
    if (r == 1) return true;
    const int error = SSL_get_error(m_ssl, r);
    if (error == SSL_ERROR_WANT_READ && WaitFor(POLLIN, deadline)) continue;
    if (error == SSL_ERROR_WANT_WRITE && WaitFor(POLLOUT, deadline)) continue;
    return false;
  }
}

bool QvHostilePeer::Send(const std::string& bytes, uint32_t timeoutMs) {
  if (m_fd < 0) return false;
  const uint64_t deadline = NowMs() + timeoutMs;
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (m_ssl) {
      ERR_clear_error();
      // The cap keeps the length within an int. After a "want" answer, sent has not moved, so the
      // retry offers the same bytes, as SSL_write requires.
      const int r = SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20)));
      if (r > 0) {
        sent += static_cast<size_t>(r);
        continue;
      }
      const int error = SSL_get_error(m_ssl, r);
      if (error == SSL_ERROR_WANT_WRITE && WaitFor(POLLOUT, deadline)) continue;
      if (error == SSL_ERROR_WANT_READ && WaitFor(POLLIN, deadline)) continue;
      return false;
    }
    const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && WaitFor(POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Reads before it polls, because TLS may already hold decrypted bytes that poll on the socket
// would not show. False stands for a timeout, a close and an error alike. Bytes that are ready are
// returned even after the deadline, so callers that loop check the clock themselves.
bool QvHostilePeer::ReadSome(char* buffer, size_t size, size_t* got, uint64_t deadline) {
  for (;;) {
    if (m_ssl) {
      ERR_clear_error();
      const int r = SSL_read(m_ssl, buffer, static_cast<int>(size));
      if (r > 0) {
        *got = static_cast<size_t>(r);
        return true;
      }
      const int error = SSL_get_error(m_ssl, r);
      if (error == SSL_ERROR_WANT_READ && WaitFor(POLLIN, deadline)) continue;
      if (error == SSL_ERROR_WANT_WRITE && WaitFor(POLLOUT, deadline)) continue;
      return false;
    }
    const ssize_t n = recv(m_fd, buffer, size, 0);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && WaitFor(POLLIN, deadline)) continue;
    return false;
  }
}

bool QvHostilePeer::ReadFrame(std::string* frame, uint32_t timeoutMs) {
  if (m_fd < 0) return false;
  const uint64_t deadline = NowMs() + timeoutMs;
  frame->clear();
  size_t need = kHeader;
  char buffer[16384];
  while (frame->size() < need) {
    if (NowMs() >= deadline) return false;
    size_t got = 0;
    // Asks for no more than this frame still needs, so the start of the next frame stays unread
    // for the next call.
    if (!ReadSome(buffer, std::min(sizeof(buffer), need - frame->size()), &got, deadline)) return false;
    frame->append(buffer, got);
    // Once the header is in, the target grows by the data length: 40 bytes of data make it 128.
    // With no data it stays 88 and the loop ends.
    if (need == kHeader && frame->size() >= kHeader) need = kHeader + Get32(*frame, 20);
  }
  return true;
}

// Must come before a login: the two server times stored here go into both session keys.
bool QvHostilePeer::SetUp(uint32_t timeoutMs) {
  KVX_ConfigObj hello;
  hello.AddField("ClientStartTime", kClientStart, 0);
  hello.AddField("ClientConnectTime", kClientConnect, 0);
  std::string answer;
  KVX_ConfigObj data;
  if (!Send(NetRawFrame(m_sequence++, KVX_NETCTL_SETUP_REQUEST, "Setup", NetEncode(hello)), timeoutMs) ||
      !ReadFrame(&answer, timeoutMs) || !NetRawData(answer, &data))
    return false;
  return data.GetField("ServerStartTime", &m_serverStart) && data.GetField("ServerConnectTime", &m_serverConnect);
}

// Each of the up to 16 reads gets the full timeoutMs, so a call that keeps meeting other frames
// can last much longer than one timeout.
bool QvHostilePeer::Call(const char* name, const KVX_ConfigObj& data, std::string* answerName,
                         KVX_ConfigObj* answerData, uint32_t timeoutMs) {
  const uint32_t sequence = m_sequence++;
  std::string frame;
  if (!Send(NetRawFrame(sequence, KVX_NETCTL_MESSAGE, name, NetEncode(data)), timeoutMs)) return false;
  // Bounded: a server answers each request once, in order.
  for (int i = 0; i < 16; ++i) {
    if (!ReadFrame(&frame, timeoutMs)) return false;
    // An answer to an earlier request, left unread until now, is dropped here.
    if (NetRawSequence(frame) != sequence) continue;
    *answerName = std::string(frame.data() + 24, strnlen(frame.data() + 24, 64));
    answerData->Clear();
    // A frame of the header alone is a valid answer without data, so there is nothing to decode.
    return frame.size() == kHeader || NetRawData(frame, answerData);
  }
  return false;
}

// When given, refusal stays UINT32_MAX unless the server answered with a status other than 1 and a
// reason, so a broken exchange can be told from a refused login.
bool QvHostilePeer::Login(const char* user, const char* password, uint32_t timeoutMs, uint32_t* refusal) {
  if (refusal != nullptr) *refusal = UINT32_MAX;
  KVX_ConfigObj request;
  KVX_ConfigObj* login = request.AddConfigObj("LoginData");
  login->AddField("HostName", "hostile-peer", 0);
  login->AddField("UserName", user, 0);
  login->AddField("Password", password, 0);
  // Encrypted only after the fields are in. The request's key puts the client's times first, the
  // answer's key the server's: with server times 7 and 9 they are "1279" and "7912".
  if (!login->Encrypt(SessionKey(kClientStart, kClientConnect, m_serverStart, m_serverConnect).c_str(), 0, 0))
    return false;
  std::string name;
  KVX_ConfigObj answer;
  KVX_ConfigObj* results = nullptr;
  uint32_t status = 0;
  if (!Call("LoginEx2", request, &name, &answer, timeoutMs) || name != "OK" ||
      !answer.GetConfigObj("LoginResults", &results) ||
      !results->Decrypt(SessionKey(m_serverStart, m_serverConnect, kClientStart, kClientConnect).c_str(), 0, 0) ||
      !results->GetField("LoginStatus", &status))
    return false;
  if (status != 1 && refusal != nullptr) results->GetField("LoginRefusal", refusal);
  return status == 1;
}

// A null argument leaves its field out altogether, unlike an empty string. True only means that an
// answer came; answerName says which.
bool QvHostilePeer::SendLoginData(const char* host, const char* user, const char* password, std::string* answerName,
                                  uint32_t timeoutMs) {
  KVX_ConfigObj request;
  KVX_ConfigObj* login = request.AddConfigObj("LoginData");
  if (host != nullptr) login->AddField("HostName", host, 0);
  if (user != nullptr) login->AddField("UserName", user, 0);
  if (password != nullptr) login->AddField("Password", password, 0);
  if (!login->Encrypt(SessionKey(kClientStart, kClientConnect, m_serverStart, m_serverConnect).c_str(), 0, 0))
    return false;
  KVX_ConfigObj answer;
  return Call("LoginEx2", request, answerName, &answer, timeoutMs);
}

bool QvHostilePeer::ReadHttp(std::string* answer, uint32_t timeoutMs) {
  answer->clear();
  if (m_fd < 0) return false;
  const uint64_t deadline = NowMs() + timeoutMs;
  char buffer[16384];
  for (;;) {
    const size_t end = answer->find("\r\n\r\n");
    if (end != std::string::npos) {
      // An interim answer (100 Continue) has no body.
      if (answer->compare(0, 10, "HTTP/1.1 1") == 0) return true;
      // The header must begin before the blank line, so the same text in a body does not count.
      // Its name with the line break is 18 characters. With the head ending at 100 and a length of
      // 20, the answer is complete at 124 bytes.
      const size_t length = answer->find("\r\nContent-Length: ");
      if (length != std::string::npos && length < end &&
          answer->size() >= end + 4 + std::stoul(answer->substr(length + 18)))
        return true;
    }
    size_t got = 0;
    // Without a length the answer runs until the close or the deadline, and counts if its head had
    // arrived.
    if (!ReadSome(buffer, sizeof(buffer), &got, deadline)) return end != std::string::npos;
    answer->append(buffer, got);
  }
}

bool QvHostilePeer::SeesClose(uint32_t timeoutMs) {
  if (m_fd < 0) return true;
  const uint64_t deadline = NowMs() + timeoutMs;
  char buffer[16384];
  // A peer that keeps sending is not a closed one: the wait ends at the deadline.
  while (NowMs() < deadline) {
    size_t got = 0;
    // A failed read before the deadline is a close or a connection error; at the deadline it is
    // only the wait running out.
    if (!ReadSome(buffer, sizeof(buffer), &got, deadline)) return NowMs() < deadline;
  }
  return false;
}

bool QvRaiseFileLimit(uint64_t count) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= count) return true;
  // Only the soft limit is raised, and not beyond the hard one.
  if (limit.rlim_max < count) return false;
  limit.rlim_cur = count;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Gives the number after the field's name: "VmRSS:  1234 kB" gives 1234. A missing field or a
// process that has gone gives 0.
uint64_t QvProcStatus(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return strtoull(line.c_str() + prefix.size(), nullptr, 10);
  return 0;
}

bool QvEnterPrivateNetwork(const char* ipv6Prefix) {
  // Kept open as the way back: setns needs it if loopback does not come up.
  const int machine = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (machine < 0) return false;
  // Moves only the calling thread; threads and programs it starts afterwards inherit the new
  // network, so call this before starting them.
  if (unshare(CLONE_NEWNET) != 0) {
    close(machine);
    return false;
  }
  // Loopback up by hand: the new network must serve IPv4 whatever tools the
  // machine has; without it, back to the machine's.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq request = {};
  strcpy(request.ifr_name, "lo");
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    // Added to the flags just read, so the others stay as they were.
    request.ifr_flags |= IFF_UP;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) close(fd);
  if (!up) setns(machine, CLONE_NEWNET);
  close(machine);
  if (!up) return false;
  // Without IPv6 the private network still serves IPv4 (QvHasIpv6Route tells).
  const std::string route = std::string("ip -6 route add local ") + ipv6Prefix + " dev lo 2>/dev/null";
  // A local route makes the machine accept the whole prefix as its own, so peers can use many
  // sources from it.
  if (system(route.c_str()) != 0) fprintf(stderr, "no IPv6 route for %s\n", ipv6Prefix);
  return true;
}

bool QvHasIpv6Route(const char* ipv6Prefix) {
  const std::string probe = std::string("ip -6 route show table local ") + ipv6Prefix + " | grep -q .";
  // The pipe's status is grep's: 0 once a single route line was printed, so a missing ip tool also
  // reads as no route.
  return system(probe.c_str()) == 0;
}
