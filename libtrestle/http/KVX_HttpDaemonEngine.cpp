// The web server's HTTP library (KVX_HttpEngine.h): libmicrohttpd, with
// GnuTLS for HTTPS. Linked as the object library qvweb by the programs that
// serve web pages; entering its factory as they start is all they do.
//
// A few polling threads hold every connection (a slow client costs memory
// within the connection's bound, never a thread). When a request's headers
// are in, a body it brings is admitted or refused from them; when the whole
// request is in, the connection is suspended and the request goes to a
// worker, which builds the answer and resumes the connection to send it;
// a request the server calls quick is answered on the polling thread, and
// one that checks a password goes to password workers of its own: one of
// them takes only those ranked first (from an address without failed
// logins, and none of its own already waiting), so such a login never
// waits for a guesser's check to end.
// A sweep closes connections whose request is not in within its deadline.
// The engine accepts connections itself, in bursts (KVX_AcceptBurst): one
// whose peer has closed or reset its end already is closed there, before
// the library makes anything for it, so a churn of such costs one look
// each; the others are handed to the library. The library starts a handed
// connection later, on a polling thread, and never after that thread is at
// its own connection limit (the installed library keeps its lock held where
// it refuses one then, and the thread stops for good): so no more are held
// at once, handed or started, than one polling thread's limit, and the
// accept waits for one to close when that many are. A burst leaves the
// process's last descriptors to the rest of the server; when its own
// closes gave none back, it waits for a connection to close too (or a
// second), and says so once a minute.
// Connections are counted by source: the address, and for a peer on this
// machine the local user owning its socket (asked as it is accepted,
// outside any lock; its own limit is kept as the library starts it, not at
// the library's accept). Another local user's connections
// from any loopback address are one source; one whose end no process holds
// any more is an unknown user's, never the administrator's.
// What the library or the sweep refuses or ends is logged by source
// (KVX_HttpRefusals): a connection over its source's limit (it takes the
// place of one of that source's connections not in use: one whose answer
// is not read, else the one held longest without a request; else it is
// refused), one over the limit in all (it takes the place of an idle
// connection of the address holding the most, when its own address holds
// none or that address holds at least two more; else it is refused),
// request headers or a request line over the connection's
// memory (the library answers 431 or 414 and says so to its logger on the
// connection's polling thread, just before the connection closes), a
// request past its deadline, and a connection the library closes after the
// inactivity limit before it finished a request, and a churn of connections
// whose peers close them before a request (KVX_HttpRefusals::kLeft).
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_AcceptBurst.h"
#include "libplinth/net/KVX_LocalPeer.h"
#include "libtrestle/http/KVX_HttpEngine.h"
#include "libtrestle/http/KVX_HttpServer.h"
#include "libtrestle/http/KVX_HttpSocket.h"

namespace {

// TLS 1.2 and 1.3, forward-secret key exchange and AEAD ciphers only; no
// SHA-1 signatures.
const char kPriorities[] =
    "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-SIGN-RSA-SHA1:-SIGN-ECDSA-SHA1:-SIGN-DSA-SHA1:"
    "%SAFE_RENEGOTIATION";

// The library's own refusal of a request (414 or 431) on this polling
// thread, for the connection that closes next on it; 0 none.
thread_local int t_refusedStatus = 0;

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The peer's address without port; an IPv4 peer of a dual-stack socket
// written as IPv4, so it is keyed as on the control port.
std::string PeerAddress(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return std::string();
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr* v6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(v6))
      inet_ntop(AF_INET, &v6->s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, v6, text, sizeof text);
  }
  return text;
}

// The peer as address and port, to know a connection again between the
// library's callbacks.
std::string PeerWithPort(const sockaddr* address) {
  if (address == nullptr) return std::string();
  unsigned port = 0;
  if (address->sa_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return PeerAddress(address) + " " + std::to_string(port);
}

// What the places of a source are counted by: another local user's
// connections from any loopback address are that user's one source, as on
// the control port (KVX_LoginBackoff::AddressKey); any other source is its
// own.
std::string SourceKey(const std::string& source) {
  return source.find(" (local user ") != std::string::npos ? KVX_LoginBackoff::AddressKey(source) : source;
}

// A sending connection whose peer has taken nothing for this long while
// answers wait for room at its end does not read.
constexpr uint64_t kStallMs = 1000;

class DaemonEngine;

// One request, from its first line to its answer (the request's context
// in the library).
struct tagREQUEST {
  DaemonEngine* engine = nullptr;
  struct MHD_Connection* connection = nullptr;
  KVX_HttpRequest request;
  std::string body;
  size_t bodyLimit = 0;
  // Bytes of a form body past bodyLimit, read and dropped.
  size_t dropped = 0;
  // 0 reading, 1 with a worker, 2 answer ready.
  std::atomic<int> stage{0};
  // The library has shown the request to OnRequest.
  int started = 0;
  tagKVX_HTTP_REPLY reply;
  // Body bytes held against a source's or an account's bound (its key in
  // the engine's table), given back when the body is read or dropped.
  std::string heldBy;
  uint64_t held = 0;
  ~tagREQUEST();
};

// One connection as the sweep sees it.
struct tagCONNECTION {
  int fd = -1;
  // The socket's inode as it started: the descriptor is this connection's
  // only while it names that socket (Owns).
  uint64_t inode = 0;
  // The peer's address without port, and its source: the address with the
  // local user owning the peer's socket when it is on this machine (the
  // places of an address are counted by source).
  // The places of a source are counted by its key (SourceKey).
  std::string address;
  std::string source;
  std::string key;
  // Requests answered on it.
  uint32_t answered = 0;
  // Start of the request being received: the connection's start or the
  // previous answer's end.
  uint64_t since = 0;
  // A request is with a worker or being built: not swept, never closed.
  int busy = 0;
  // Its answer is being sent since then (0: none): not swept; it gives way
  // only when its peer does not read (Stalled).
  uint64_t sendingSince = 0;
  // The peer's acknowledged bytes when last looked at, and since when they
  // have not grown.
  uint64_t acked = 0;
  uint64_t ackedSince = 0;
  // Closed by the sweep, or given up (a refused one being told why).
  int closing = 0;
  // Refused at accept for want of a place: its first request is answered
  // 503 with the reason (KVX_ERR_NET_ADDRESS_FULL or KVX_ERR_NET_SERVER_FULL).
  uint32_t refusal = 0;
  // The request whose line is in but that OnRequest has not seen yet: the
  // connection's to delete when it closes, unless OnCompleted has.
  tagREQUEST* pending = nullptr;
};

// A live connection as it was accepted, for the library's start of it: whose
// it is was asked then.
struct tagARRIVAL {
  // The peer's address and port (PeerWithPort): the descriptor is this
  // connection's only while they match.
  std::string peer;
  int local = 0;
  int owner = KVX_PEER_NOT_LOCAL;
  uint32_t uid = 0;
};

class DaemonEngine : public KVX_HttpEngine {
 public:
  ~DaemonEngine() override {
    Teardown();
    if (!m_key.empty()) OPENSSL_cleanse(m_key.data(), m_key.size());
    if (m_listenFd >= 0) close(m_listenFd);
    if (m_wakeFd >= 0) close(m_wakeFd);
    if (m_roomFd >= 0) close(m_roomFd);
  }

  int Create(KVX_HttpServer* owner, const std::string& certificatePem, const std::string& keyPem,
             const tagKVX_HTTP_LIMITS& limits) override {
    if (certificatePem.empty() != keyPem.empty()) return 0;
    m_owner = owner;
    m_limits = limits;
    m_certificate = certificatePem;
    m_key = keyPem;
    if (!m_key.empty() && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) return 0;
    return 1;
  }

  int Bind(const std::string& host, uint16_t port) override {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr) {
      errno = resolved == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
      return 0;
    }
    const addrinfo* address = found;
    const int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int saved = errno;
    int bound = 0;
    if (fd >= 0) {
      // Address reuse lets a restart bind over its own closing connections;
      // port sharing is never asked for, so the port is this server's alone.
      const int on = 1;
      const int off = 0;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (address->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, 4096) == 0) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
          bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
      }
      saved = errno;
      if (bound == 0) close(fd);
    }
    freeaddrinfo(found);
    if (bound == 0) {
      errno = saved;
      return 0;
    }
    m_listenFd = fd;
    if (!Start()) {
      saved = errno != 0 ? errno : EINVAL;
      close(m_listenFd);
      m_listenFd = -1;
      errno = saved;
      return 0;
    }
    return bound;
  }

  void Listen() override {
    {
      std::unique_lock<std::mutex> hold(m_stopLock);
      m_stopSignal.wait(hold, [this] { return m_stopAsked; });
    }
    Teardown();
  }

  void Stop() override {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stopAsked = true;
    m_stopSignal.notify_all();
  }

 private:
  int Start() {
    // Connections come from the engine's own accept (Accept), never from a
    // socket of the library's.
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                         MHD_USE_ERROR_LOG | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
    if (!m_key.empty()) flags |= MHD_USE_TLS;
    // The limits are kept at accept (OnAccept), where a refusal can be
    // logged and a place made; the library's own, higher, only back them
    // up: against accepts made at once on several polling threads, places
    // given up but not yet closed, and its share of the limit in all per
    // polling thread.
    // The library counts by address alone: 127.0.0.1 is every local user's,
    // each with places of its own (OnConnection), so its backup there is
    // the limit in all.
    const uint32_t perAddress = 0;
    const uint32_t pollers = m_limits.pollers > 0 ? m_limits.pollers : 1;
    m_heldCap = m_limits.connections != 0 ? m_limits.connections + m_limits.connections / 4 + 16 * pollers
                                          : kUnlimitedHeld;
    // Each polling thread's share is the whole of what Accept ever has held
    // at once, and some more for those being counted over from handed to
    // started or from started to closed.
    const uint32_t connections = (m_heldCap + kHeldSlack) * pollers;
    std::vector<MHD_OptionItem> options = {
        // First, so that every message of the library comes here.
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&DaemonEngine::OnLibraryMessage), this},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(pollers), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(connections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(perAddress), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(m_limits.connectionMemory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(m_limits.ioTimeoutS), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&DaemonEngine::OnRequestLine), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&DaemonEngine::OnCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&DaemonEngine::OnConnection), this},
    };
    if (!m_key.empty()) {
      options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_certificate.c_str())});
      options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_key.c_str())});
      options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kPriorities)});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) return 0;
    m_roomFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_roomFd < 0) return 0;
    m_workersRun = true;
    for (uint32_t i = 0; i < (m_limits.workers > 0 ? m_limits.workers : 1); ++i)
      m_workers.emplace_back([this] { Work(0); });
    const uint32_t passwordWorkers = m_limits.passwordWorkers > 0 ? m_limits.passwordWorkers : 1;
    for (uint32_t i = 0; i < passwordWorkers; ++i)
      m_workers.emplace_back([this, i, passwordWorkers] { Work(i == 0 && passwordWorkers > 1 ? kFirstOnly : kPassword); });
    m_daemon = MHD_start_daemon(flags, 0, &DaemonEngine::OnAccept, this, &DaemonEngine::OnRequest, this,
                                MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (m_daemon == nullptr) {
      StopWorkers();
      errno = EINVAL;
      return 0;
    }
    m_sweepRun = true;
    m_sweeper = std::thread([this] { Sweep(); });
    m_acceptor = std::thread([this] { Accept(); });
    return 1;
  }

  // Pages in progress finish and resume their connections; then the daemon
  // ends every connection.
  void Teardown() {
    std::lock_guard<std::mutex> once(m_teardownLock);
    // No connection comes any more; the port is let go.
    if (m_acceptor.joinable()) {
      const uint64_t one = 1;
      ssize_t written = write(m_wakeFd, &one, sizeof one);
      (void)written;
      m_acceptor.join();
    }
    if (m_listenFd >= 0) {
      close(m_listenFd);
      m_listenFd = -1;
    }
    {
      std::lock_guard<std::mutex> hold(m_sweepLock);
      m_sweepRun = false;
      m_sweepSignal.notify_all();
    }
    if (m_sweeper.joinable()) m_sweeper.join();
    StopWorkers();
    if (m_daemon != nullptr) {
      MHD_stop_daemon(m_daemon);
      m_daemon = nullptr;
    }
  }

  void StopWorkers() {
    {
      std::lock_guard<std::mutex> hold(m_queueLock);
      m_workersRun = false;
      m_queueSignal.notify_all();
      m_passwordSignal.notify_all();
    }
    for (std::thread& worker : m_workers)
      if (worker.joinable()) worker.join();
    m_workers.clear();
  }

  // ---- accept

  // Until the stop: waits for connections at the port and takes them in
  // bursts, as many as the library may still be handed; when it holds all
  // it may, or no descriptor is left, the port is not looked at until a
  // connection closes (or, out of descriptors, a second passes: one may
  // come back elsewhere in the server).
  void Accept() {
    std::vector<tagKVX_ACCEPTED> accepted(KVX_ACCEPT_BURST);
    bool outOfDescriptors = false;
    for (;;) {
      size_t held = Held();
      if (held >= m_heldCap || outOfDescriptors) {
        // A close after this is told on m_roomFd; one before it is in Held.
        m_acceptWaits = true;
        held = Held();
      }
      const bool take = held < m_heldCap && !outOfDescriptors;
      if (take) m_acceptWaits = false;
      struct pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_roomFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
      const int ready = poll(fds, take ? 3 : 2, outOfDescriptors ? kShortageRetryMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        uint64_t count = 0;
        ssize_t got = read(m_roomFd, &count, sizeof count);
        (void)got;
      }
      if (outOfDescriptors) {
        outOfDescriptors = false;
        m_acceptWaits = false;
        continue;
      }
      if (!take || !(fds[2].revents & POLLIN)) {
        // A port in error is looked at again once a connection closes.
        if (take && (fds[2].revents & (POLLERR | POLLNVAL)) != 0) outOfDescriptors = true;
        continue;
      }
      int shortage = 0;
      const size_t room = std::min<size_t>(accepted.size(), m_heldCap - held);
      const size_t count = KVX_AcceptBurst(m_listenFd, SOCK_NONBLOCK, accepted.data(), room, &shortage);
      for (size_t i = 0; i < count; ++i) Arrive(accepted[i]);
      // The burst's own closes (ends already gone) give descriptors back:
      // the port goes on at once. Only when none is free below the spare
      // ones does it wait for a close elsewhere.
      if (shortage != 0 && !KVX_AcceptRoom(m_listenFd)) {
        outOfDescriptors = true;
        KVX_NoteAcceptShortage("web-descriptors", "web", shortage);
      }
    }
  }

  // Connections the library holds or has been handed and not started yet.
  size_t Held() {
    size_t held = 0;
    {
      std::lock_guard<std::mutex> hold(m_arrivalLock);
      held += m_arrivals.size();
    }
    std::lock_guard<std::mutex> table(m_connectionLock);
    return held + m_connections.size();
  }

  // An accepted connection: closed when its peer has gone already (a TLS
  // handshake needs more from the client than a closed end sends; a plain
  // request may have come whole before its sender's close), else asked whose
  // it is and handed to the library.
  void Arrive(const tagKVX_ACCEPTED& accepted) {
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&accepted.address);
    const int local = KVX_IsLoopbackPeer(address);
    if (KVX_AcceptedGone(accepted, m_key.empty() ? 0 : 1)) {
      close(accepted.fd);
      // Whose a closed end was the kernel no longer knows.
      const std::string peer = PeerAddress(address);
      m_owner->GetRefusals()->Note(KVX_HttpRefusals::kLeft, local ? KVX_PeerSourceUnknown(peer).c_str() : peer.c_str(),
                                   KVX_HttpRefusals::kLeftHabit);
      return;
    }
    tagARRIVAL arrival;
    arrival.peer = PeerWithPort(address);
    arrival.local = local;
    arrival.owner = local ? KVX_LocalPeerOwner(accepted.fd, &arrival.uid) : KVX_PEER_NOT_LOCAL;
    {
      std::lock_guard<std::mutex> hold(m_arrivalLock);
      // Handed before this one and not started yet: they take places too
      // (OnAccept, on this thread).
      m_handedBefore = m_arrivals.size();
      m_arrivals[accepted.fd] = std::move(arrival);
    }
    // The library closes the socket when it does not take it (OnAccept
    // refused it, or it is out of room).
    if (MHD_add_connection(m_daemon, accepted.fd, address, accepted.length) != MHD_YES) {
      std::lock_guard<std::mutex> hold(m_arrivalLock);
      m_arrivals.erase(accepted.fd);
    }
  }

  // What was learned of the connection on fd from peer as it was accepted;
  // 0 when nothing was.
  int TakeArrival(int fd, const std::string& peer, tagARRIVAL* arrival) {
    std::lock_guard<std::mutex> hold(m_arrivalLock);
    auto found = m_arrivals.find(fd);
    if (found == m_arrivals.end()) return 0;
    const int same = found->second.peer == peer;
    if (same) *arrival = std::move(found->second);
    m_arrivals.erase(found);
    return same;
  }

  // ---- workers

  // What a worker takes: pages; password checks, those ranked first before
  // the others; or only those ranked first.
  static constexpr int kPage = 0;
  static constexpr int kPassword = 1;
  static constexpr int kFirstOnly = 2;

  void Work(int kind) {
    std::condition_variable& signal = kind == kPage ? m_queueSignal : m_passwordSignal;
    for (;;) {
      tagREQUEST* job = nullptr;
      {
        std::unique_lock<std::mutex> hold(m_queueLock);
        std::deque<tagREQUEST*>* queue = nullptr;
        if (kind == kFirstOnly) m_firstOnlyIdle = true;
        signal.wait(hold, [&] {
          // A check ranked first is left to the worker kept for them while
          // that one is free, so the others stay for the rest.
          queue = kind == kPage                                                            ? &m_queue
                  : kind == kFirstOnly || (!m_passwordFirst.empty() && !m_firstOnlyIdle) ? &m_passwordFirst
                                                                                            : &m_passwordLater;
          return !queue->empty() || !m_workersRun;
        });
        if (kind == kFirstOnly) m_firstOnlyIdle = false;
        // The queues are emptied before the workers end: every suspended
        // connection is resumed.
        if (queue->empty()) return;
        job = queue->front();
        queue->pop_front();
      }
      // A login whose client has gone while it waited (a browser closed, a
      // tool timed out) makes no session for no one and costs no slow hash.
      if (kind != kPage && PeerGone(job->connection)) {
        m_owner->GetRefusals()->Note(KVX_HttpRefusals::kLoginLeft, job->request.GetSource(), 0);
        job->reply.status = 400;
        job->reply.body.clear();
        job->reply.headers.clear();
        KVX_HttpAddSecurityHeaders(&job->reply, 0);
        job->reply.headers.emplace_back("Connection", "close");
      } else {
        m_owner->HandleRequest(&job->request, &job->reply, 0);
      }
      if (kind != kPage) {
        std::lock_guard<std::mutex> hold(m_queueLock);
        auto found = m_passwordTries.find(SourceKey(job->request.GetSource()));
        if (found != m_passwordTries.end() && --found->second == 0) m_passwordTries.erase(found);
      }
      job->stage = 2;
      MHD_resume_connection(job->connection);
    }
  }

  // 1 when the peer of a suspended connection has closed or reset its end.
  static int PeerGone(struct MHD_Connection* connection) {
    const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info != nullptr ? KVX_SocketPeerGone(info->connect_fd) : 0;
  }

  // ---- the sweep

  void Sweep() {
    std::unique_lock<std::mutex> hold(m_sweepLock);
    std::vector<std::string> closed;
    while (m_sweepRun) {
      m_sweepSignal.wait_for(hold, std::chrono::milliseconds(500));
      if (!m_sweepRun) break;
      const uint64_t deadline = static_cast<uint64_t>(m_limits.requestS) * 1000;
      closed.clear();
      {
        std::lock_guard<std::mutex> table(m_connectionLock);
        // Read under the table's lock, and every wait measured by Elapsed: a
        // connection entered after the clock was read is no older than 0.
        const uint64_t now = NowMs();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
          tagCONNECTION& connection = it->second;
          // The socket stays open until the library has said it is closed
          // (the entry goes then, under the same lock). An entry whose
          // descriptor names another socket outlived its connection unsaid:
          // it goes, and the connection now on that descriptor, with a
          // deadline of its own from its own start, is left alone.
          if (!Owns(connection)) {
            Forget(it->second);
            it = m_connections.erase(it);
            continue;
          }
          ++it;
          if (connection.sendingSince != 0 && !connection.closing) Stalled(&connection, now);
          if (connection.busy || connection.sendingSince != 0 || connection.closing ||
              Elapsed(now, connection.since) < deadline)
            continue;
          connection.closing = 1;
          ++m_closing;
          shutdown(connection.fd, SHUT_RDWR);
          closed.push_back(connection.source);
        }
      }
      for (const std::string& address : closed)
        m_owner->GetRefusals()->Note(KVX_HttpRefusals::kDeadline, address.c_str(), m_limits.requestS);
    }
  }

  // 1 while entry's descriptor is still its own socket's.
  static int Owns(const tagCONNECTION& entry) {
    struct stat socketStat {};
    return entry.fd >= 0 && fstat(entry.fd, &socketStat) == 0 && socketStat.st_ino == entry.inode ? 1 : 0;
  }

  // What entry held in the counts, let go as it leaves the table. Under the
  // connection lock.
  void Forget(const tagCONNECTION& entry) {
    auto count = m_perAddress.find(entry.key);
    if (count != m_perAddress.end() && --count->second == 0) m_perAddress.erase(count);
    if (entry.closing && m_closing > 0) --m_closing;
    if (entry.refusal != 0 && m_telling > 0) --m_telling;
    delete entry.pending;
  }

  tagCONNECTION* Connection(struct MHD_Connection* connection) {
    auto found = m_connections.find(connection);
    return found == m_connections.end() ? nullptr : &found->second;
  }

  void SetBusy(struct MHD_Connection* connection, int busy) {
    std::lock_guard<std::mutex> table(m_connectionLock);
    if (tagCONNECTION* entry = Connection(connection)) {
      entry->busy = busy;
      if (!busy) {
        entry->since = NowMs();
        entry->sendingSince = 0;
      }
    }
  }

  // The answer is handed to the library: from here the connection is in use
  // only while its peer takes it.
  void SetSending(struct MHD_Connection* connection) {
    std::lock_guard<std::mutex> table(m_connectionLock);
    if (tagCONNECTION* entry = Connection(connection)) {
      entry->busy = 0;
      entry->sendingSince = NowMs();
      entry->ackedSince = entry->sendingSince;
      uint32_t unsent = 0;
      if (!KVX_HttpSendProgress(entry->fd, &entry->acked, &unsent)) entry->acked = 0;
    }
  }

  // 1 when the answer being sent on entry waits for room at a peer that
  // has taken nothing for kStallMs. Under the connection lock.
  int Stalled(tagCONNECTION* entry, uint64_t now) {
    uint64_t acked = 0;
    uint32_t unsent = 0;
    if (entry->sendingSince == 0 || !KVX_HttpSendProgress(entry->fd, &acked, &unsent)) return 0;
    if (acked != entry->acked) {
      entry->acked = acked;
      entry->ackedSince = now;
    }
    return unsent > 0 && Elapsed(now, entry->ackedSince) >= kStallMs ? 1 : 0;
  }

  // How long since then, at now; 0 for a time after now (set by another
  // thread after now was read).
  static uint64_t Elapsed(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

  // ---- bodies held

  // Holds bytes of an unfinished body for job against key's bound. 0 when
  // that would pass it.
  int HoldBody(tagREQUEST* job, const std::string& key, uint64_t bytes, uint64_t bound) {
    std::lock_guard<std::mutex> hold(m_bodyLock);
    uint64_t& held = m_bodyHeld[key];
    if (held + bytes > bound) {
      if (held == 0) m_bodyHeld.erase(key);
      return 0;
    }
    held += bytes;
    job->heldBy = key;
    job->held = bytes;
    return 1;
  }

 public:
  void ReleaseBody(tagREQUEST* job) {
    if (job->held == 0) return;
    std::lock_guard<std::mutex> hold(m_bodyLock);
    auto found = m_bodyHeld.find(job->heldBy);
    if (found != m_bodyHeld.end()) {
      found->second -= std::min(found->second, job->held);
      if (found->second == 0) m_bodyHeld.erase(found);
    }
    job->held = 0;
  }

 private:

  // ---- the library's callbacks

  // A new connection from address, before the library makes anything for
  // it: refused over its address's limit; over the limit in all, it takes
  // the place of another address's idle connection (the one quiet longest
  // of the address holding the most), or is refused.
  static enum MHD_Result OnAccept(void* cls, const struct sockaddr* address, socklen_t length) {
    (void)length;
    auto* self = static_cast<DaemonEngine*>(cls);
    const uint32_t limit = self->m_limits.perAddress;
    const uint32_t total = self->m_limits.connections;
    if (limit == 0 && total == 0) return MHD_YES;
    const std::string peer = PeerAddress(address);
    // A peer on this machine is counted by its local user, which only its
    // socket tells: its own places are kept as it starts (OnConnection).
    const bool local = KVX_IsLoopbackPeer(address);
    std::string gaveWay;
    {
      std::lock_guard<std::mutex> table(self->m_connectionLock);
      uint32_t own = 0;
      if (local) {
        // Counted only when the limit in all is reached.
        if (total != 0 && self->Taken() >= total) own = self->OpenOfAddress(peer);
      } else {
        auto found = self->m_perAddress.find(peer);
        own = found == self->m_perAddress.end() ? 0 : found->second;
        // Those given up but not closed yet hold no place.
        if (limit != 0 && own >= limit) own = self->OpenOf(peer);
      }
      if (!local && limit != 0 && own >= limit) {
        // A NAT address is many users': within the address, as across
        // addresses, one that is not being answered gives way.
        const int made = self->MakeRoomWithin(peer);
        gaveWay = made == 2 ? "!" : made == 1 ? "=" : "-";
      } else if (total == 0 || self->Taken() < total) {
        return MHD_YES;
      } else {
        gaveWay = self->MakeRoom(own);
      }
    }
    if (gaveWay == "-") {
      self->m_owner->GetRefusals()->Note(KVX_HttpRefusals::kAddressLimit, peer.c_str(), limit);
      return self->TellRefusal(address, KVX_ERR_NET_ADDRESS_FULL);
    }
    if (gaveWay == "=" || gaveWay == "!") {
      self->m_owner->GetRefusals()->Note(
          gaveWay == "!" ? KVX_HttpRefusals::kNotReading : KVX_HttpRefusals::kAddressGaveWay, peer.c_str(), limit);
      return MHD_YES;
    }
    if (gaveWay.empty()) {
      const enum MHD_Result told = self->TellRefusal(address, KVX_ERR_NET_SERVER_FULL);
      // A peer on this machine is named by its local user, which only its
      // socket tells: logged as it starts to be told (OnConnection).
      if (!local || told != MHD_YES)
        self->m_owner->GetRefusals()->Note(KVX_HttpRefusals::kTotalLimit,
                                           local ? (peer + " (local user unknown)").c_str() : peer.c_str(), total);
      return told;
    }
    self->m_owner->GetRefusals()->Note(KVX_HttpRefusals::kGaveWay, gaveWay.c_str(), total);
    return MHD_YES;
  }

  // A refused connection is let in to be told why at its first request
  // (then closed), while few are being told: the library's own limits keep
  // room above ours for them. MHD_NO when it is closed at once.
  enum MHD_Result TellRefusal(const struct sockaddr* address, uint32_t refusal) {
    std::lock_guard<std::mutex> table(m_connectionLock);
    if (m_telling >= kRefusalsTold) return MHD_NO;
    try {
      m_refused[PeerWithPort(address)] = refusal;
    } catch (const std::bad_alloc&) {
      return MHD_NO;
    }
    ++m_telling;
    return MHD_YES;
  }

  // Places taken in all: connections started and not given up, and those
  // handed before the one being accepted. Under the connection lock, on
  // the accepting thread.
  size_t Taken() const { return m_connections.size() - m_closing + m_handedBefore; }

  // Connections of a source (by its key) not given up. Under the connection lock.
  uint32_t OpenOf(const std::string& key) {
    uint32_t open = 0;
    for (const auto& entry : m_connections)
      if (!entry.second.closing && entry.second.key == key) ++open;
    return open;
  }

  // The same for every source of an address. Under the connection lock.
  uint32_t OpenOfAddress(const std::string& address) {
    uint32_t open = 0;
    for (const auto& entry : m_connections)
      if (!entry.second.closing && entry.second.address == address) ++open;
    return open;
  }

  // The source is at its limit: closes one of its connections that is not
  // in use. First one whose answer its peer does not read (Stalled), the one
  // stalled longest; else the one held longest without a request (since its
  // start, or its last answer when kept alive), so that the newest go last
  // and a newcomer is never pushed out by those that came before it. A
  // connection with a request being built, or whose answer is being taken,
  // is in use; one whose peer's bytes wait unread waits on this server, not
  // on its peer, and stays. 0 when every one is; 2 when one that did not read gave way,
  // else 1. Under the connection lock.
  int MakeRoomWithin(const std::string& key) {
    const uint64_t now = NowMs();
    tagCONNECTION* victim = nullptr;
    int victimStalled = 0;
    uint64_t victimQuiet = 0;
    for (auto& entry : m_connections) {
      tagCONNECTION& connection = entry.second;
      if (connection.busy || connection.closing || connection.fd < 0 || connection.key != key) continue;
      int stalled = 0;
      uint64_t quiet = 0;
      if (connection.sendingSince != 0) {
        if (!Stalled(&connection, now)) continue;
        stalled = 1;
        quiet = Elapsed(now, connection.ackedSince);
      } else {
        // What its peer sent waits unread: the server owes it a look (a
        // hello or a request it has not come to yet), however long ago it
        // came.
        int unread = 0;
        if (ioctl(connection.fd, FIONREAD, &unread) == 0 && unread > 0) continue;
        quiet = Elapsed(now, connection.since);
      }
      if (victim == nullptr || stalled > victimStalled || (stalled == victimStalled && quiet > victimQuiet)) {
        victim = &connection;
        victimStalled = stalled;
        victimQuiet = quiet;
      }
    }
    if (victim == nullptr) return 0;
    victim->closing = 1;
    ++m_closing;
    shutdown(victim->fd, SHUT_RDWR);
    return victimStalled ? 2 : 1;
  }

  // The limit in all is reached by a newcomer whose address holds own
  // connections: closes the idle connection quiet longest of the address
  // holding the most, when own is 0 or that holds at least own + 2 (so the
  // newcomer's address never ends up holding more). Its address; "" when
  // none gave way. Under the connection lock.
  std::string MakeRoom(uint32_t own) {
    const uint32_t least = own == 0 ? 1 : own + 2;
    const uint64_t now = NowMs();
    std::unordered_map<std::string, uint32_t> open;
    for (const auto& entry : m_connections)
      if (!entry.second.closing) ++open[entry.second.key];
    tagCONNECTION* victim = nullptr;
    uint32_t victimShare = 0;
    for (auto& entry : m_connections) {
      tagCONNECTION& connection = entry.second;
      if (connection.busy || connection.closing || connection.fd < 0) continue;
      if (connection.sendingSince != 0 && !Stalled(&connection, now)) continue;
      const uint32_t share = open[connection.key];
      if (share < least) continue;
      if (victim == nullptr || share > victimShare || (share == victimShare && connection.since < victim->since)) {
        victim = &connection;
        victimShare = share;
      }
    }
    if (victim == nullptr) return std::string();
    // Closed as the sweep closes: the library ends it on its thread.
    victim->closing = 1;
    ++m_closing;
    shutdown(victim->fd, SHUT_RDWR);
    return victim->source;
  }

  // The library's messages: only its refusal of a request is kept, for the
  // connection it closes next on this thread.
  static void OnLibraryMessage(void* cls, const char* format, va_list arguments) {
    (void)cls;
    char text[160];
    vsnprintf(text, sizeof text, format, arguments);
    static const char kRefused[] = "Error processing request (HTTP response code is ";
    if (strncmp(text, kRefused, sizeof kRefused - 1) != 0) return;
    const int status = atoi(text + sizeof kRefused - 1);
    if (status == MHD_HTTP_URI_TOO_LONG || status == MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE)
      t_refusedStatus = status;
  }

  // Why the library closed a connection that was not swept, as a refusal
  // to log; -1 when it is none (an answered connection, the client's own
  // close, a kept-alive connection left idle).
  int ClosedAs(const tagCONNECTION& entry) {
    const int refused = t_refusedStatus;
    t_refusedStatus = 0;
    if (entry.closing || entry.busy || entry.sendingSince != 0) return -1;
    if (refused == MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE) return KVX_HttpRefusals::kHeaders;
    if (refused == MHD_HTTP_URI_TOO_LONG) return KVX_HttpRefusals::kRequestLine;
    if (entry.answered != 0 && entry.pending == nullptr) return -1;
    // Closed by this side (the client had not closed its own) after the
    // inactivity limit without data.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(entry.fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
    const bool ours =
        info.tcpi_state != TCP_CLOSE_WAIT && info.tcpi_state != TCP_LAST_ACK && info.tcpi_state != TCP_CLOSE;
    const uint64_t limitMs = static_cast<uint64_t>(m_limits.ioTimeoutS) * 1000;
    // Its peer closed before it ever sent a request: a churn of such is written.
    if (!ours) return entry.answered == 0 ? KVX_HttpRefusals::kLeft : -1;
    if (limitMs == 0 || info.tcpi_last_data_recv + 1000 < limitMs) return -1;
    return KVX_HttpRefusals::kIdle;
  }

  static void OnConnection(void* cls, struct MHD_Connection* connection, void** socketContext,
                           enum MHD_ConnectionNotificationCode code) {
    (void)socketContext;
    auto* self = static_cast<DaemonEngine*>(cls);
    int kind = -1;
    std::string address;
    uint32_t detail = 0;
    // Who a peer on this machine is, asked before the table is locked: the
    // kernel's answer holds no other connection up.
    tagCONNECTION entry;
    const sockaddr* peerAddress = nullptr;
    bool local = false;
    bool gone = false;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      peerAddress = peer != nullptr ? peer->client_addr : nullptr;
      entry.fd = info != nullptr ? info->connect_fd : -1;
      entry.since = NowMs();
      struct stat socketStat {};
      if (entry.fd >= 0 && fstat(entry.fd, &socketStat) == 0) entry.inode = socketStat.st_ino;
      if (entry.fd >= 0) {
        const int on = 1;
        setsockopt(entry.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        entry.address = PeerAddress(peerAddress);
        // Asked as it was accepted; asked now only when that is not known.
        tagARRIVAL arrival;
        if (!self->TakeArrival(entry.fd, PeerWithPort(peerAddress), &arrival)) {
          arrival.local = KVX_IsLoopbackPeer(peerAddress);
          arrival.owner = arrival.local ? KVX_LocalPeerOwner(entry.fd, &arrival.uid) : KVX_PEER_NOT_LOCAL;
        }
        local = arrival.local != 0;
        const uint32_t uid = arrival.uid;
        const int owner = arrival.owner;
        // A peer whose user cannot be told is no one's known user, and
        // never the administrator's.
        entry.source = !local                   ? entry.address
                       : owner == KVX_PEER_OWNED ? KVX_PeerSourceOf(entry.address, uid)
                                                 : KVX_PeerSourceUnknown(entry.address);
        entry.key = SourceKey(entry.source);
        char byte = 0;
        gone = local && owner != KVX_PEER_OWNED && recv(entry.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
      }
    }
    {
      std::lock_guard<std::mutex> table(self->m_connectionLock);
      if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        if (entry.fd >= 0) {
          auto refused = self->m_refused.find(PeerWithPort(peerAddress));
          if (gone) {
            // Gone before it was taken from the queue (no owner is left to
            // tell): it holds no place and is closed at once. Refused as it
            // came, it is counted as told until it closes.
            entry.closing = 1;
            ++self->m_closing;
            shutdown(entry.fd, SHUT_RDWR);
            if (refused != self->m_refused.end()) {
              if (refused->second == KVX_ERR_NET_SERVER_FULL) {
                kind = KVX_HttpRefusals::kTotalLimit;
                address = entry.source;
                detail = self->m_limits.connections;
              }
              entry.refusal = refused->second;
              self->m_refused.erase(refused);
            } else {
              kind = KVX_HttpRefusals::kLeft;
              address = entry.source;
              detail = KVX_HttpRefusals::kLeftHabit;
            }
          } else if (refused != self->m_refused.end()) {
            // Holds no place: given up from the start.
            if (local && refused->second == KVX_ERR_NET_SERVER_FULL) {
              kind = KVX_HttpRefusals::kTotalLimit;
              address = entry.source;
              detail = self->m_limits.connections;
            }
            entry.refusal = refused->second;
            entry.closing = 1;
            ++self->m_closing;
            self->m_refused.erase(refused);
          } else if (local) {
            kind = self->AdmitLocal(&entry);
            address = entry.source;
            detail = self->m_limits.perAddress;
          }
          ++self->m_perAddress[entry.key];
          self->m_connections[connection] = std::move(entry);
        }
      } else {
        auto found = self->m_connections.find(connection);
        if (found != self->m_connections.end()) {
          kind = self->ClosedAs(found->second);
          address = found->second.source;
          self->Forget(found->second);
          self->m_connections.erase(found);
        }
      }
    }
    if (code != MHD_CONNECTION_NOTIFY_STARTED && self->m_acceptWaits) {
      const uint64_t one = 1;
      ssize_t written = write(self->m_roomFd, &one, sizeof one);
      (void)written;
    }
    if (kind < 0) return;
    const tagKVX_HTTP_LIMITS& limits = self->m_limits;
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
      detail = kind == KVX_HttpRefusals::kIdle   ? limits.ioTimeoutS
               : kind == KVX_HttpRefusals::kLeft ? KVX_HttpRefusals::kLeftHabit
                                                 : limits.connectionMemory;
    self->m_owner->GetRefusals()->Note(static_cast<KVX_HttpRefusals::Kind>(kind), address.c_str(), detail);
  }

  // A peer on this machine starts: its source (address and local user) is
  // at its limit? One of its own not in use gives way, else it is refused:
  // told why at its first request while few are being told, else closed at
  // once. What to log (a KVX_HttpRefusals kind), or -1. Under the
  // connection lock.
  int AdmitLocal(tagCONNECTION* entry) {
    const uint32_t limit = m_limits.perAddress;
    if (limit == 0) return -1;
    auto found = m_perAddress.find(entry->key);
    uint32_t own = found == m_perAddress.end() ? 0 : found->second;
    if (own >= limit) own = OpenOf(entry->key);
    if (own < limit) return -1;
    const int made = MakeRoomWithin(entry->key);
    if (made == 2) return KVX_HttpRefusals::kNotReading;
    if (made == 1) return KVX_HttpRefusals::kAddressGaveWay;
    entry->refusal = KVX_ERR_NET_ADDRESS_FULL;
    entry->closing = 1;
    ++m_closing;
    if (m_telling < kRefusalsTold) {
      ++m_telling;
    } else {
      entry->refusal = 0;
      shutdown(entry->fd, SHUT_RDWR);
    }
    return KVX_HttpRefusals::kAddressLimit;
  }

  // The whole request line, before the library splits it: the request
  // target is kept as sent.
  static void* OnRequestLine(void* cls, const char* uri, struct MHD_Connection* connection) {
    auto* job = new (std::nothrow) tagREQUEST;
    if (job == nullptr) return nullptr;
    auto* self = static_cast<DaemonEngine*>(cls);
    job->engine = self;
    job->connection = connection;
    job->request.SetUrl(uri);
    std::lock_guard<std::mutex> table(self->m_connectionLock);
    if (tagCONNECTION* entry = self->Connection(connection)) {
      delete entry->pending;
      entry->pending = job;
    }
    return job;
  }

  static void OnCompleted(void* cls, struct MHD_Connection* connection, void** context,
                          enum MHD_RequestTerminationCode code) {
    (void)code;
    auto* self = static_cast<DaemonEngine*>(cls);
    auto* job = static_cast<tagREQUEST*>(*context);
    {
      std::lock_guard<std::mutex> table(self->m_connectionLock);
      if (tagCONNECTION* entry = self->Connection(connection))
        if (entry->pending == job) entry->pending = nullptr;
    }
    delete job;
    *context = nullptr;
    // A kept-alive connection waits for its next request within the idle
    // limit, and that request within its deadline from now.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, self->m_limits.keepAliveS);
    {
      std::lock_guard<std::mutex> table(self->m_connectionLock);
      if (tagCONNECTION* entry = self->Connection(connection)) ++entry->answered;
    }
    self->SetBusy(connection, 0);
  }

  static enum MHD_Result CollectHeader(void* cls, enum MHD_ValueKind kind, const char* key, const char* value) {
    (void)kind;
    if (key != nullptr && value != nullptr && strcasecmp(key, "Cookie") == 0)
      static_cast<KVX_HttpRequest*>(cls)->AddCookieHeader(value);
    return MHD_YES;
  }

  static enum MHD_Result OnRequest(void* cls, struct MHD_Connection* connection, const char* url,
                                   const char* method, const char* version, const char* uploadData,
                                   size_t* uploadSize, void** context) {
    (void)url;
    (void)version;
    auto* self = static_cast<DaemonEngine*>(cls);
    auto* job = static_cast<tagREQUEST*>(*context);
    if (job == nullptr) return MHD_NO;
    if (!job->started) {
      job->started = 1;
      {
        std::lock_guard<std::mutex> table(self->m_connectionLock);
        if (tagCONNECTION* entry = self->Connection(connection))
          if (entry->pending == job) entry->pending = nullptr;
      }
      MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, self->m_limits.ioTimeoutS);
      uint32_t refusal = 0;
      {
        std::lock_guard<std::mutex> table(self->m_connectionLock);
        if (tagCONNECTION* entry = self->Connection(connection)) refusal = entry->refusal;
      }
      if (refusal != 0) {
        char reason[KVX_NAME_SIZE];
        self->m_owner->HandleRefusal(&job->request, &job->reply, KVX_GetErrorDescr(refusal, reason, sizeof reason),
                                     kRefusalWaitS);
        return self->Answer(job, connection);
      }
      return self->Begin(job, connection, method);
    }
    if (job->stage == 2) return self->Answer(job, connection);
    if (job->stage == 1) return MHD_YES;
    if (*uploadSize != 0) {
      // What is held against its bound is all the body may take.
      if (job->body.empty() && job->held != 0) job->body.reserve(job->held);
      const size_t room = job->body.size() < job->bodyLimit ? job->bodyLimit - job->body.size() : 0;
      if (*uploadSize > room) {
        // A form past its bound is kept to it and the rest dropped, so the
        // page can name the field it cut; anything else past it, or a form
        // far past it, ends the connection.
        if (!IsForm(job->request) || job->dropped + *uploadSize - room > DropLimit(job)) return MHD_NO;
        job->body.append(uploadData, room);
        job->dropped += *uploadSize - room;
        *uploadSize = 0;
        return MHD_YES;
      }
      job->body.append(uploadData, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    return self->Dispatch(job, connection);
  }

  // The headers are in: the request is filled, a body it brings admitted
  // or refused.
  enum MHD_Result Begin(tagREQUEST* job, struct MHD_Connection* connection, const char* method) {
    KVX_HttpRequest& request = job->request;
    request.SetMethodName(method);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    request.SetClientAddress(PeerAddress(peer != nullptr ? peer->client_addr : nullptr).c_str());
    {
      std::lock_guard<std::mutex> table(m_connectionLock);
      if (tagCONNECTION* entry = Connection(connection)) request.SetSource(entry->source);
    }
    request.SetSecure(m_key.empty() ? 0 : 1);
    auto header = [connection](const char* name) {
      const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
      return value != nullptr ? value : "";
    };
    request.SetUserAgent(header(MHD_HTTP_HEADER_USER_AGENT));
    request.SetHost(header(MHD_HTTP_HEADER_HOST));
    request.SetReferer(header(MHD_HTTP_HEADER_REFERER));
    request.SetContentType(header(MHD_HTTP_HEADER_CONTENT_TYPE));
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &DaemonEngine::CollectHeader, &request);

    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char* coding =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    const unsigned long long declared = length != nullptr ? strtoull(length, nullptr, 10) : 0;
    if (declared == 0 && coding == nullptr) return MHD_YES;  // no body
    job->bodyLimit = m_owner->AdmitBody(&request);
    if (job->bodyLimit == 0) {
      // The route, the session or the permission refuses: answered from the
      // headers, the body never read.
      m_owner->HandleRequest(&request, &job->reply, 0);
      job->reply.headers.emplace_back("Connection", "close");
      return Answer(job, connection);
    }
    if (declared > job->bodyLimit && (!IsForm(request) || declared - job->bodyLimit > DropLimit(job)))
      return RefuseTooLarge(job, connection, declared);
    // The body is held until it is whole: within what its account (with a
    // session) or its source (without) may have held at once.
    const bool account = request.GetAccount()[0] != 0;
    const uint64_t bound = account ? m_limits.accountBodyBytes : m_limits.sourceBodyBytes;
    const uint64_t bytes = declared != 0 ? std::min<uint64_t>(declared, job->bodyLimit) : job->bodyLimit;
    if (bound != 0 &&
        !HoldBody(job, account ? std::string("account ") + request.GetAccount() : "source " + SourceKey(request.GetSource()),
                  bytes, bound)) {
      m_owner->GetRefusals()->Note(KVX_HttpRefusals::kBodies, request.GetSource(), static_cast<uint32_t>(bound / 1024));
      m_owner->HandleRefusal(&request, &job->reply,
                             account ? "This account's unfinished uploads hold the most memory it may hold"
                                     : "The unfinished uploads from your address hold the most memory they may hold",
                             kRefusalWaitS);
      return Answer(job, connection);
    }
    return MHD_YES;
  }

  static bool IsForm(const KVX_HttpRequest& request) {
    return request.GetPartBoundary()[0] == 0 &&
           strncasecmp(request.GetContentType(), "application/x-www-form-urlencoded", 33) == 0;
  }

  static size_t DropLimit(const tagREQUEST* job) { return (KVX_HTTP_CUT_BODY_FACTOR - 1) * job->bodyLimit; }

  // The whole request is in: its body decoded, then answered here when
  // quick, else by a worker.
  enum MHD_Result Dispatch(tagREQUEST* job, struct MHD_Connection* connection) {
    KVX_HttpRequest& request = job->request;
    if (!job->body.empty()) {
      uint32_t error = 0;
      if (request.GetPartBoundary()[0] != 0) {
        if (!request.ParseMultipart(job->body, &error)) return Refuse(job, connection, 400);
      } else if (job->dropped != 0) {
        if (!request.ParseCutBody(job->body, &error)) return RefuseTooLarge(job, connection, job->body.size());
      } else if (!request.ParseBody(job->body, &error)) {
        return error == E2BIG ? RefuseTooLarge(job, connection, job->body.size()) : Refuse(job, connection, 400);
      }
      std::string().swap(job->body);
    }
    ReleaseBody(job);
    SetBusy(connection, 1);
    if (m_owner->IsQuickRequest(&request)) {
      m_owner->HandleRequest(&request, &job->reply, 0);
      job->stage = 2;
      return Answer(job, connection);
    }
    int rank = m_owner->PasswordCheckRank(&request);
    {
      std::lock_guard<std::mutex> hold(m_queueLock);
      if (!m_workersRun) {
        // Stopping: the page is not built any more.
        job->reply.status = 503;
        KVX_HttpAddSecurityHeaders(&job->reply, 0);
        job->reply.headers.emplace_back("Connection", "close");
        job->stage = 2;
      } else {
        if (rank != KVX_HTTP_NO_PASSWORD) {
          // An address goes first with one try at a time.
          uint32_t& tries = m_passwordTries[SourceKey(request.GetSource())];
          if (tries++ != 0) rank = KVX_HTTP_PASSWORD_LATER;
        }
        std::deque<tagREQUEST*>& queue = rank == KVX_HTTP_PASSWORD_FIRST   ? m_passwordFirst
                                         : rank == KVX_HTTP_PASSWORD_LATER ? m_passwordLater
                                                                           : m_queue;
        job->stage = 1;
        MHD_suspend_connection(connection);
        queue.push_back(job);
        // Not every password worker takes every rank: all of them look.
        if (rank == KVX_HTTP_NO_PASSWORD)
          m_queueSignal.notify_one();
        else
          m_passwordSignal.notify_all();
        return MHD_YES;
      }
    }
    return Answer(job, connection);
  }

  // A request the engine refuses itself; the rest of its body is not read.
  // 413, said in words on the page and in the log: what came, and what the
  // page takes.
  enum MHD_Result RefuseTooLarge(tagREQUEST* job, struct MHD_Connection* connection, uint64_t bytes) {
    const KVX_HttpRequest& request = job->request;
    // The page, without its query (which names the session).
    std::string page = request.GetUrl();
    page = KVX_VisibleText(page.substr(0, page.find('?')).c_str());
    const std::string words = "The request to " + page + " is " + std::to_string(bytes) +
                              " bytes, more than that page takes (at most " + std::to_string(job->bodyLimit) +
                              " bytes): nothing of it was used.";
    KVX_REPORT(KVX_LEVEL_WARNING, "Web request refused (413) from %s: %s", request.GetSource(), words.c_str());
    return Refuse(job, connection, 413, words);
  }

  enum MHD_Result Refuse(tagREQUEST* job, struct MHD_Connection* connection, int status,
                         const std::string& words = std::string()) {
    job->reply.body = words.empty() ? std::string() : "<html><body><p>" + KVX_HtmlText(words.c_str()) + "</p></body></html>";
    job->reply.status = status;
    job->reply.headers.clear();
    KVX_HttpAddSecurityHeaders(&job->reply, 0);
    if (!words.empty()) job->reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    job->reply.headers.emplace_back("Connection", "close");
    return Answer(job, connection);
  }

  static void FreeText(void* text) { delete static_cast<std::string*>(text); }

  enum MHD_Result Answer(tagREQUEST* job, struct MHD_Connection* connection) {
    tagKVX_HTTP_REPLY& reply = job->reply;
    ReleaseBody(job);
    SetSending(connection);
    struct MHD_Response* response = nullptr;
    if (reply.fileFd >= 0) {
      // The library closes the descriptor with the response.
      response = MHD_create_response_from_fd64(reply.fileSize, reply.fileFd);
      if (response != nullptr) reply.fileFd = -1;
    } else {
      auto* text = new (std::nothrow) std::string(std::move(reply.body));
      if (text != nullptr) {
        response = MHD_create_response_from_buffer_with_free_callback_cls(text->size(), text->data(),
                                                                          &DaemonEngine::FreeText, text);
        if (response == nullptr) delete text;
      }
    }
    if (response == nullptr) return MHD_NO;
    for (const auto& header : reply.headers) MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  KVX_HttpServer* m_owner = nullptr;
  tagKVX_HTTP_LIMITS m_limits;
  std::string m_certificate;
  std::string m_key;
  int m_listenFd = -1;
  struct MHD_Daemon* m_daemon = nullptr;
  // Wakes the acceptor to stop.
  int m_wakeFd = -1;
  std::thread m_acceptor;
  // The most connections held at once (Held); a close wakes the acceptor
  // on m_roomFd while it waits for one.
  static constexpr uint32_t kUnlimitedHeld = 4096;
  static constexpr uint32_t kHeldSlack = 64;
  static constexpr int kShortageRetryMs = 1000;
  uint32_t m_heldCap = kUnlimitedHeld;
  int m_roomFd = -1;
  std::atomic<bool> m_acceptWaits{false};
  // Accepted connections the library has not started yet, by descriptor.
  std::mutex m_arrivalLock;
  std::unordered_map<int, tagARRIVAL> m_arrivals;
  // Of those, how many were handed before the one being accepted.
  size_t m_handedBefore = 0;

  std::mutex m_stopLock;
  std::condition_variable m_stopSignal;
  bool m_stopAsked = false;
  std::mutex m_teardownLock;

  std::mutex m_queueLock;
  std::condition_variable m_queueSignal;
  std::deque<tagREQUEST*> m_queue;
  // Requests that check a password, for the password workers.
  std::condition_variable m_passwordSignal;
  std::deque<tagREQUEST*> m_passwordFirst;
  // The worker that takes only checks ranked first waits for one.
  bool m_firstOnlyIdle = false;
  std::deque<tagREQUEST*> m_passwordLater;
  // Password checks queued or running, by address.
  std::unordered_map<std::string, uint32_t> m_passwordTries;
  bool m_workersRun = false;
  std::vector<std::thread> m_workers;

  std::mutex m_sweepLock;
  std::condition_variable m_sweepSignal;
  bool m_sweepRun = false;
  std::thread m_sweeper;

  std::mutex m_connectionLock;
  std::unordered_map<struct MHD_Connection*, tagCONNECTION> m_connections;
  // Open connections of each address.
  std::unordered_map<std::string, uint32_t> m_perAddress;
  // Connections closed by this side that the library has not ended yet.
  size_t m_closing = 0;
  // Refused connections let in to be told why: by address and port until
  // the library shows them, and how many are being told.
  static constexpr size_t kRefusalsTold = 8;
  // The wait a refused browser is told before it tries again.
  static constexpr uint32_t kRefusalWaitS = 5;
  std::unordered_map<std::string, uint32_t> m_refused;
  size_t m_telling = 0;

  // Bytes of unfinished bodies held, by source or account.
  std::mutex m_bodyLock;
  std::unordered_map<std::string, uint64_t> m_bodyHeld;
};

tagREQUEST::~tagREQUEST() {
  if (engine != nullptr) static_cast<DaemonEngine*>(engine)->ReleaseBody(this);
}

KVX_HttpEngine* MakeEngine() { return new DaemonEngine; }

// Entered as the program starts: every object of qvweb is linked in.
const int kEntered = (KVX_SetHttpEngineFactory(&MakeEngine), 1);

}  // namespace
