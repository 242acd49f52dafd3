/*
 * Runs a TLS session over a non-blocking socket. Connect or Accept sets up the session, after
 * which Read and Write repeat their TLS call for as long as Drive returns 1. Drive turns the TLS
 * layer's wish to read or write into one WaitSocket call, which keeps the deadline and books the
 * time spent on the peer. The socket callbacks record traffic in m_side, from which other threads
 * judge idleness. m_broken ends the session for all of them, and m_fdLock keeps the descriptor
 * from being closed while another thread is using it.
 */
#include "libplinth/net/KVX_NetLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetTls.h"

namespace {

// The largest value, so it also wins when Connect picks the later of two deadlines.
constexpr uint64_t kNoDeadline = UINT64_MAX;

std::atomic<KVX_NetWaitFn> g_wait{nullptr};
std::atomic<KVX_NetLink::WaitExpiredFn> g_waitExpired{nullptr};

// Returns 0 so that a failing method can set its status and return in one statement; status may be
// null.
int Fail(uint32_t* status, uint32_t code) {
  if (status) *status = code;
  return 0;
}

// Socket BIO that sends with MSG_NOSIGNAL: a peer that went away must give an
// error here, not a SIGPIPE that ends the whole process.
int BioWrite(BIO* bio, const char* data, int length) {
  auto* side = static_cast<KVX_NetLink::tagSOCKET_SIDE*>(BIO_get_data(bio));
  int fd = side->fd;
  BIO_clear_retry_flags(bio);
  ssize_t n = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n < 0) {
    // The retry flag makes SSL_get_error answer WANT_WRITE, which Drive turns into a wait. Without
    // it a full send buffer would count as a broken connection.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
    return -1;
  }
  // What was sent is the peer's to answer: its silence counts from here.
  if (n > 0) side->heardMs.store(KVX_NetLink::NowMs());
  return static_cast<int>(n);
}

// Counts raw socket bytes, so handshake records count as received too, before any application data
// exists. A return of 0 is the end of the stream and sets no retry flag.
int BioRead(BIO* bio, char* data, int length) {
  auto* side = static_cast<KVX_NetLink::tagSOCKET_SIDE*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(side->fd, data, static_cast<size_t>(length), 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
    return -1;
  }
  if (n > 0) {
    side->received.fetch_add(static_cast<uint64_t>(n));
    side->heardMs.store(KVX_NetLink::NowMs());
  }
  return static_cast<int>(n);
}

// The TLS handshake flushes its BIO and fails unless that reports success. Nothing is buffered
// here, so 1 is the true answer.
long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that is not marked initialised.
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketMethod() {
  // Built once per process, since each method takes a new BIO type index; the static initialiser
  // also makes the first use by several threads safe.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qv socket");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

// The BIO borrows side and has no destroy callback, so freeing the SSL leaves the descriptor open
// for Close. side must outlive the SSL.
int AttachSocket(SSL* ssl, KVX_NetLink::tagSOCKET_SIDE* side, int fd) {
  BIO_METHOD* method = SocketMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return 0;
  side->fd = fd;
  BIO_set_data(bio, side);
  SSL_set_bio(ssl, bio, bio);  // the SSL owns it now
  return 1;
}

int IsNumericHost(const char* host) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host, buffer) == 1 || inet_pton(AF_INET6, host, buffer) == 1;
}

}  // namespace

KVX_NetWaitFn KVX_NetLink::SetWaitFunction(KVX_NetWaitFn wait) { return g_wait.exchange(wait); }

void KVX_NetLink::SetWaitExpiredHook(WaitExpiredFn hook) { g_waitExpired.store(hook); }

void KVX_NetLink::NotifyWaitExpired(int fd) {
  if (const WaitExpiredFn hook = g_waitExpired.load(); hook != nullptr) hook(fd);
}

int KVX_NetLink::PollWait(int fd, int forWrite, int timeoutMs) {
  struct pollfd pfd = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  return poll(&pfd, 1, timeoutMs);
}

uint64_t KVX_NetLink::NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t KVX_NetLink::DeadlineAfter(uint32_t timeoutMs) {
  return timeoutMs == KVX_INFINITE ? kNoDeadline : NowMs() + timeoutMs;
}

KVX_NetLink::KVX_NetLink() = default;

KVX_NetLink::KVX_NetLink(int fd, ssl_ctx_st* context, const char* peerAddress) : m_fd(fd) {
  // Quiet time counts from the accept; a zero here would make a new peer look idle since the clock
  // began.
  m_side.heardMs.store(NowMs());
  // Takes a reference of its own, which the destructor releases. If that fails m_context stays
  // null and Accept refuses.
  if (context && SSL_CTX_up_ref(context)) m_context = context;
  KVX_StrnCpy(m_peer, peerAddress, sizeof(m_peer));
}

KVX_NetLink::~KVX_NetLink() {
  Close();
  if (m_context) SSL_CTX_free(m_context);
}

// Returns 1 when the TLS call is worth repeating, not when data is certain. The time left is
// worked out anew on each round: with a deadline at 5000, a wait begun at 4200 gets 800 ms, and
// one interrupted at 4500 goes on with 500. A wait that runs out comes back to the top, where the
// deadline check reports ETIMEDOUT.
int KVX_NetLink::WaitSocket(int forWrite, uint64_t deadline, uint32_t* status) {
  for (;;) {
    if (m_broken.load()) return Fail(status, KVX_ERR_NET_CLOSED);
    int timeout = -1;
    if (deadline != kNoDeadline) {
      uint64_t now = NowMs();
      if (now >= deadline) return Fail(status, ETIMEDOUT);
      uint64_t left = deadline - now;
      // poll takes an int; a longer wait is cut to INT_MAX and the loop asks for the rest.
      timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    const KVX_NetWaitFn wait = g_wait.load();
    const uint64_t began = NowMs();
    m_waitingSince.store(began);
    int n = wait != nullptr ? wait(m_fd, forWrite, timeout) : PollWait(m_fd, forWrite, timeout);
    m_waitingSince.store(0);
    m_owedMs.fetch_add(NowMs() - began);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(status, static_cast<uint32_t>(errno));
    }
    if (n > 0) return 1;  // ready, or an error / hang-up the next call reports
  }
}

// Returns 1 to repeat the same TLS call, or -1 with *status set. The direction comes from the TLS
// layer, as a read may need to send and a write to receive. A failed wait does not set m_broken
// here, so a Read that timed out may be tried again; Write breaks the link itself.
int KVX_NetLink::Drive(int result, uint64_t deadline, uint32_t* status) {
  // result is what the TLS call returned; the caller retries it after a 1.
  int error = SSL_get_error(m_ssl, result);
  switch (error) {
    case SSL_ERROR_WANT_READ: return WaitSocket(0, deadline, status) ? 1 : -1;
    case SSL_ERROR_WANT_WRITE: return WaitSocket(1, deadline, status) ? 1 : -1;
    case SSL_ERROR_ZERO_RETURN:
      m_goodbye.store(1);
      m_broken.store(1);
      Fail(status, KVX_ERR_NET_CLOSED);
      return -1;
    case SSL_ERROR_SYSCALL: {
      // Saved first, because clearing the error queue may change errno.
      int saved = errno;
      ERR_clear_error();
      m_broken.store(1);
      // Zero or a leftover EAGAIN names no real failure, so both are reported as a closed
      // connection.
      Fail(status, saved && saved != EAGAIN ? static_cast<uint32_t>(saved) : KVX_ERR_NET_CLOSED);
      return -1;
    }
    default: {
      unsigned long reason = ERR_peek_error();
      // The queue belongs to the thread, and an entry left in it would make SSL_get_error misjudge
      // a later call.
      ERR_clear_error();
      m_broken.store(1);
      // An end of stream without the TLS goodbye is just a closed connection.
      int eof = ERR_GET_LIB(reason) == ERR_LIB_SSL && ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
      Fail(status, eof ? KVX_ERR_NET_CLOSED : KVX_ERR_NET_TLS);
      return -1;
    }
  }
}

int KVX_NetLink::ConnectTcp(const char* host, uint16_t port, uint64_t deadline, uint32_t* status) {
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  char service[8];
  snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
  struct addrinfo* list = nullptr;
  int rc = getaddrinfo(host, service, &hints, &list);
  if (rc != 0 && IsNumericHost(host)) {
    // AI_ADDRCONFIG hides loopback addresses on a host without other interfaces.
    hints.ai_flags = 0;
    rc = getaddrinfo(host, service, &hints, &list);
  }
  if (rc != 0 || !list) return Fail(status, KVX_ERR_NET_HOST);

  // Holds the latest failure, so when no address answers the caller gets the error of the last one
  // tried.
  uint32_t last = ECONNREFUSED;
  for (struct addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = static_cast<uint32_t>(errno);
      continue;
    }
    int connected = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      // WaitSocket polls m_fd, so the socket on trial is lent to it. It is taken back after the
      // wait, as a failed socket is closed below and must not be closed again by Close.
      m_fd = fd;
      uint32_t waitStatus = 0;
      if (WaitSocket(1, deadline, &waitStatus)) {
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int soError = 0;
        socklen_t length = sizeof(soError);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        connected = soError == 0;
        if (!connected) last = static_cast<uint32_t>(soError);
      } else {
        last = waitStatus;
      }
      m_fd = -1;
    } else if (!connected) {
      last = static_cast<uint32_t>(errno);
    }
    if (connected) {
      int one = 1;
      // Sends small requests at once instead of holding them until earlier data is acknowledged.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      char address[INET6_ADDRSTRLEN] = {};
      const void* raw = ai->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
      inet_ntop(ai->ai_family, raw, address, sizeof(address));
      snprintf(m_peer, sizeof(m_peer), "%s:%u", address, static_cast<unsigned>(port));
      // Other threads read m_fd under this lock in Shutdown and IsPeerGone.
      std::lock_guard<std::mutex> guard(m_fdLock);
      m_fd = fd;
      freeaddrinfo(list);
      return 1;
    }
    close(fd);
    if (last == ETIMEDOUT) break;  // the time is spent; later addresses get none
  }
  freeaddrinfo(list);
  return Fail(status, last);
}

int KVX_NetLink::StoreFingerprint() {
  // This call hands over a reference, which X509_free must return.
  X509* cert = SSL_get1_peer_certificate(m_ssl);
  if (!cert) return 0;
  const int ok = KVX_NetTlsFingerprint(cert, m_fingerprint, sizeof(m_fingerprint));
  X509_free(cert);
  return ok;
}

int KVX_NetLink::Connect(const char* host, uint16_t port, uint64_t deadline, uint32_t* status) {
  uint64_t handshakeDeadline = 0;
  return Connect(host, port, deadline, 0, &handshakeDeadline, status);
}

// Close comes first so that a link can be connected again, and m_broken is reset after it because
// Close sets it. With a deadline at 10000, TCP standing at 9000 and handshakeMs 5000, the
// handshake may last until 14000. A failure after the TCP connect closes the link.
int KVX_NetLink::Connect(const char* host, uint16_t port, uint64_t deadline, uint32_t handshakeMs,
                         uint64_t* handshakeDeadline, uint32_t* status) {
  Close();
  m_broken.store(0);
  m_fingerprint[0] = '\0';
  if (!m_context) {
    if (!KVX_NetTlsClientContext(&m_context, status)) return 0;
  }
  if (!ConnectTcp(host, port, deadline, status)) return 0;
  const uint64_t handshakeEnd = DeadlineAfter(handshakeMs);
  if (handshakeEnd > deadline) deadline = handshakeEnd;
  *handshakeDeadline = deadline;
  ERR_clear_error();
  m_ssl = SSL_new(m_context);
  if (!m_ssl || !AttachSocket(m_ssl, &m_side, m_fd)) {
    Close();
    return Fail(status, KVX_ERR_NET_TLS);
  }
  // The TLS server name extension carries DNS names only, so a literal address is not sent.
  if (!IsNumericHost(host)) SSL_set_tlsext_host_name(m_ssl, host);
  for (;;) {
    int r = SSL_connect(m_ssl);
    if (r == 1) break;
    if (Drive(r, deadline, status) < 0) {
      Close();
      return 0;
    }
  }
  if (!StoreFingerprint()) {
    Close();
    return Fail(status, KVX_ERR_NET_TLS);
  }
  return 1;
}

// Good for one handshake per link, since an existing m_ssl is refused. On failure the socket stays
// with the link until Close or the destructor.
int KVX_NetLink::Accept(uint64_t deadline, uint32_t* status) {
  if (m_fd < 0 || !m_context || m_ssl) return Fail(status, KVX_ERR_NET_NOT_CONNECTED);
  int flags = fcntl(m_fd, F_GETFL);
  // The deadlines need this: on a blocking socket the TLS call itself would wait, out of
  // WaitSocket's reach.
  if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) return Fail(status, static_cast<uint32_t>(errno));
  int one = 1;
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  ERR_clear_error();
  m_ssl = SSL_new(m_context);
  if (!m_ssl || !AttachSocket(m_ssl, &m_side, m_fd)) return Fail(status, KVX_ERR_NET_TLS);
  for (;;) {
    int r = SSL_accept(m_ssl);
    if (r == 1) return 1;
    if (Drive(r, deadline, status) < 0) return 0;
  }
}

int KVX_NetLink::Read(void* buffer, size_t size, size_t* got, uint64_t deadline, uint32_t* status) {
  if (!m_ssl || m_fd < 0 || m_broken.load()) return Fail(status, KVX_ERR_NET_CLOSED);
  if (size > INT_MAX) size = INT_MAX;
  // With nothing buffered, wait for the socket first: a read on an idle
  // connection would make TLS allocate its record buffer and keep it while
  // the connection waits.
  if (!SSL_has_pending(m_ssl)) {
    struct pollfd pfd = {m_fd, POLLIN, 0};
    // The poll without waiting lets bytes that have already arrived be read even when the deadline
    // has passed, as WaitSocket would report ETIMEDOUT without looking.
    if (poll(&pfd, 1, 0) == 0 && !WaitSocket(0, deadline, status)) return 0;
  }
  for (;;) {
    ERR_clear_error();
    int r = SSL_read(m_ssl, buffer, static_cast<int>(size));
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return 1;
    }
    if (Drive(r, deadline, status) < 0) return 0;
  }
}

int KVX_NetLink::Write(const void* buffer, size_t size, uint32_t stallMs, uint32_t* status) {
  if (!m_ssl || m_fd < 0 || m_broken.load()) return Fail(status, KVX_ERR_NET_CLOSED);
  const char* data = static_cast<const char*>(buffer);
  while (size > 0) {
    int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    ERR_clear_error();
    int r = SSL_write(m_ssl, data, piece);
    // Set anew after each attempt, so stallMs bounds one wait and not the whole write. After a
    // wait the same data and piece are passed again, as OpenSSL requires of a repeated write.
    uint64_t deadline = DeadlineAfter(stallMs);
    if (r > 0) {
      data += r;
      size -= static_cast<size_t>(r);
      continue;
    }
    if (Drive(r, deadline, status) < 0) {
      // A frame cut in the middle cannot be resumed.
      m_broken.store(1);
      return 0;
    }
  }
  return 1;
}

int KVX_NetLink::IsPeerGone() const {
  std::lock_guard<std::mutex> guard(m_fdLock);
  if (m_fd < 0 || m_broken.load()) return 1;
  // POLLRDHUP reports that the peer closed its sending side even while its last bytes are still
  // unread.
  pollfd watch = {m_fd, POLLRDHUP, 0};
  if (poll(&watch, 1, 0) <= 0) return 0;
  return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Unread bytes in the socket mean this end is behind, so the peer is not idle. With quietMs 30000,
// last traffic at 10000 and now 45000, the 35000 ms of silence give 1.
int KVX_NetLink::IsPeerIdle(uint64_t quietMs, int* sentNothing) const {
  const uint64_t received = m_side.received.load();
  const uint64_t heard = m_side.heardMs.load();
  int unread = 0;
  {
    std::lock_guard<std::mutex> guard(m_fdLock);
    if (m_fd >= 0 && !m_broken.load() && ioctl(m_fd, FIONREAD, &unread) != 0) unread = 0;
  }
  if (sentNothing != nullptr) *sentNothing = received == 0 && unread == 0;
  if (unread > 0) return 0;
  const uint64_t now = NowMs();
  return now >= heard && now - heard >= quietMs ? 1 : 0;
}

uint64_t KVX_NetLink::GetPeerOwedMs() const {
  const uint64_t since = m_waitingSince.load();
  const uint64_t owed = m_owedMs.load();
  const uint64_t now = NowMs();
  // With 400 ms of ended waits and one begun at 1000, a call at 1250 gives 650.
  return owed + (since != 0 && now > since ? now - since : 0);
}

// Leaves m_ssl alone, because the owner thread may be inside a TLS call on it. Shutting the socket
// down makes a poll on it return, and m_broken stops the next wait.
void KVX_NetLink::Shutdown() {
  std::lock_guard<std::mutex> guard(m_fdLock);
  m_broken.store(1);
  if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

// The session ends before the descriptor closes, since the goodbye is sent through it. A broken
// link skips the goodbye. A second call finds nothing left to free.
void KVX_NetLink::Close() {
  if (m_ssl) {
    if (!m_broken.load()) {
      // One try at the TLS goodbye; the socket is non-blocking, so this never waits.
      ERR_clear_error();
      SSL_shutdown(m_ssl);
    }
    ERR_clear_error();
    SSL_free(m_ssl);
    m_ssl = nullptr;
  }
  std::lock_guard<std::mutex> guard(m_fdLock);
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  m_broken.store(1);
}
