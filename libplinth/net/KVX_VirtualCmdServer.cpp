#include "libplinth/net/KVX_VirtualCmdServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/net/KVX_AcceptBurst.h"
#include "libplinth/net/KVX_LocalPeer.h"
#include "libplinth/net/KVX_NetLink.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace {

// Bursts of connects wait in the kernel's queue, not in SYN retries (the
// kernel caps it at net.core.somaxconn).
constexpr int kBacklog = 4096;

int ListenOn(const struct sockaddr* address, socklen_t length, int family, int dualStack, uint32_t* error) {
  int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = static_cast<uint32_t>(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (family == AF_INET6) {
    int v6only = dualStack ? 0 : 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only));
  }
  if (bind(fd, address, length) != 0 || listen(fd, kBacklog) != 0) {
    *error = static_cast<uint32_t>(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The peer as "address:port", and its address alone into host.
void FormatPeer(const struct sockaddr_storage& address, char* out, size_t size, char* host, size_t hostSize) {
  char text[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
    port = ntohs(in6->sin6_port);
  } else if (address.ss_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in4->sin_addr, text, sizeof(text));
    port = ntohs(in4->sin_port);
  }
  snprintf(out, size, "%s:%u", text, port);
  snprintf(host, hostSize, "%s", text);
}

}  // namespace

KVX_VirtualCmdServer::KVX_VirtualCmdServer(const char* version, uint16_t port, uint32_t* error,
                                           const char* listenAddress) {
  uint32_t local = 0;
  if (!error) error = &local;
  m_startTime = KVX_GetAbsTime();
  KVX_StrnCpy(m_version, version, sizeof(m_version));
  if (gethostname(m_hostName, sizeof(m_hostName) - 1) != 0) m_hostName[0] = '\0';

  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeFd < 0) {
    *error = static_cast<uint32_t>(errno);
    return;
  }
  char root[KVX_PATH_SIZE];
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetAppRootDir(root, sizeof(root), error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_VirtualCmdServer::KVX_VirtualCmdServer: no data folder (ERR:%" PRIu32 ")",
               *error);
    return;
  }
  if (!KVX_JoinPath(root, "tls", folder, sizeof(folder))) {
    *error = ENAMETOOLONG;
    return;
  }
  // These lines are read by the administrator on the server's console:
  // plain sentences, the cause as text.
  char reason[KVX_NAME_SIZE];
  if (!KVX_NetTlsServerContext(folder, &m_context, error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "No server certificate in %s: %s", folder,
               KVX_GetErrorDescr(*error, reason, sizeof(reason)));
    return;
  }
  if (!OpenListener(listenAddress, port, error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot listen on %s port %u: %s",
               listenAddress && *listenAddress ? listenAddress : "all addresses", static_cast<unsigned>(port),
               KVX_GetErrorDescr(*error, reason, sizeof(reason)));
    return;
  }
  // The fingerprint a client shows at its first contact, to compare with.
  char fingerprint[KVX_NET_FINGERPRINT_SIZE];
  if (KVX_NetTlsFingerprint(SSL_CTX_get0_certificate(m_context), fingerprint, sizeof(fingerprint)))
    KVX_REPORT(KVX_LEVEL_INFO, "The server certificate's SHA-256 fingerprint is %s", fingerprint);
  *error = 0;
  m_serverValid = 1;
}

KVX_VirtualCmdServer::~KVX_VirtualCmdServer() {
  StopAll();
  if (m_wakeFd >= 0) close(m_wakeFd);
  if (m_context) SSL_CTX_free(m_context);
}

int KVX_VirtualCmdServer::OpenListener(const char* listenAddress, uint16_t port, uint32_t* error) {
  int fd = -1;
  if (!listenAddress || !*listenAddress) {
    // One dual-stack socket serves IPv4 and IPv6; without IPv6, IPv4 alone.
    struct sockaddr_in6 any6 = {};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    any6.sin6_port = htons(port);
    fd = ListenOn(reinterpret_cast<sockaddr*>(&any6), sizeof(any6), AF_INET6, 1, error);
    if (fd < 0 && *error != EADDRINUSE && *error != EACCES) {
      struct sockaddr_in any4 = {};
      any4.sin_family = AF_INET;
      any4.sin_addr.s_addr = htonl(INADDR_ANY);
      any4.sin_port = htons(port);
      fd = ListenOn(reinterpret_cast<sockaddr*>(&any4), sizeof(any4), AF_INET, 0, error);
    }
  } else {
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    char service[8];
    snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    struct addrinfo* list = nullptr;
    if (getaddrinfo(listenAddress, service, &hints, &list) != 0 || !list) {
      *error = KVX_ERR_NET_HOST;
      return 0;
    }
    for (struct addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next)
      fd = ListenOn(ai->ai_addr, ai->ai_addrlen, ai->ai_family, 0, error);
    freeaddrinfo(list);
  }
  if (fd < 0) return 0;
  struct sockaddr_storage bound = {};
  socklen_t length = sizeof(bound);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    m_listenPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  m_listenFds.push_back(fd);
  return 1;
}

int KVX_VirtualCmdServer::Unlock(const char* source) {
  int result = KVX_ThreadObj::Unlock(source);
  NotifyFinished();
  return result;
}

void KVX_VirtualCmdServer::NotifyFinished() {
  if (m_wakeFd >= 0) {
    uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof(one));
    (void)n;  // a full counter already wakes the loop
  }
}

uint32_t KVX_VirtualCmdServer::GetAgentCount() {
  std::lock_guard<std::mutex> guard(m_agentLock);
  uint32_t count = 0;
  for (const auto& agent : m_agents)
    if (!agent->IsFinished() && agent->GetRefusal() == 0) ++count;
  return count;
}

void KVX_VirtualCmdServer::ThreadFunc() {
  KVX_Event* stop = GetStopEvent();
  std::vector<struct pollfd> fds;
  while (!m_stopping.load() && stop->Wait(0) != KVX_WAIT_OK) {
    fds.clear();
    fds.push_back({m_wakeFd, POLLIN, 0});
    const uint64_t now = KVX_NetLink::NowMs();
    // Out of descriptors, the ports wait until a connection ends (or a
    // while passes: one may come back elsewhere in the server).
    if (m_acceptPausedAt != 0 && now >= m_acceptPausedAt + kShortageRetryMs) m_acceptPausedAt = 0;
    if (m_acceptPausedAt == 0)
      for (int fd : m_listenFds) fds.push_back({fd, POLLIN, 0});
    const size_t firstWaiting = fds.size();
    int timeout = 1000;
    if (m_acceptPausedAt != 0) timeout = static_cast<int>(m_acceptPausedAt + kShortageRetryMs - now);
    for (const tagWAITING& waiting : m_waiting) {
      // One that spoke has its bytes waiting: only its leaving is news.
      if (waiting.spokeSince != 0) {
        fds.push_back({waiting.fd, POLLRDHUP, 0});
        timeout = std::min<int>(timeout, kPlaceRetryMs);
        continue;
      }
      fds.push_back({waiting.fd, POLLIN | POLLRDHUP, 0});
      const uint64_t due = waiting.since + KVX_NET_SETUP_STALL;
      timeout = std::min<int>(timeout, due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 1000)));
    }
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_VirtualCmdServer::ThreadFunc: poll failed (ERR:%d)", errno);
      break;
    }
    int ended = 0;
    if (n > 0 && fds[0].revents) {
      uint64_t count = 0;
      ssize_t r = read(m_wakeFd, &count, sizeof(count));
      (void)r;
      ReapAgents(0);
      ended = 1;
      m_acceptPausedAt = 0;
    }
    if (m_stopping.load() || stop->Wait(0) == KVX_WAIT_OK) break;
    // Those waiting that spoke (or left) first, in the order they came.
    ServeWaiting(fds, firstWaiting, ended);
    for (size_t i = 1; n > 0 && i < firstWaiting; ++i)
      if (fds[i].revents & POLLIN) AcceptBurst(fds[i].fd);
  }
}

void KVX_VirtualCmdServer::ServeWaiting(const std::vector<struct pollfd>& fds, size_t first, int ended) {
  const uint64_t now = KVX_NetLink::NowMs();
  // Those waiting for a place are tried when one ended, else now and then:
  // a place given way to is found by the first of them (those after it
  // wait on), and no flood of newcomers makes this loop judge them all.
  const int tryPlaces = ended || now >= m_placesTriedAt + kPlaceRetryMs;
  if (tryPlaces) m_placesTriedAt = now;
  uint32_t tries = 0;
  int serverFull = 0;
  // Admit may put a connection back to wait: it goes after these.
  std::vector<tagWAITING> current;
  current.swap(m_waiting);
  std::vector<tagWAITING> still;
  for (size_t i = 0; i < current.size(); ++i) {
    const tagWAITING waiting = current[i];
    const short events = first + i < fds.size() && fds[first + i].fd == waiting.fd ? fds[first + i].revents : 0;
    if (waiting.spokeSince != 0) {
      if (events != 0) {
        close(waiting.fd);  // it left (or failed) while it waited
        continue;
      }
      const int due = now >= waiting.spokeSince + KVX_NET_PLACE_WAIT;
      if (!due && (!tryPlaces || serverFull || tries >= kPlaceTries)) {
        still.push_back(waiting);
        continue;
      }
      ++tries;
      const int admitted = Admit(waiting.fd, waiting.address, waiting.spokeSince);
      if (admitted <= 0) still.push_back(waiting);
      if (admitted < 0) serverFull = 1;
      continue;
    }
    if (events == 0 && now < waiting.since + KVX_NET_SETUP_STALL) {
      still.push_back(waiting);
      continue;
    }
    int pending = 0;
    if (ioctl(waiting.fd, FIONREAD, &pending) != 0) pending = 0;
    if (pending > 0 || (!waiting.refused && events == 0 && !IsFull())) {
      // It spoke, or the server has room again: it is served as it comes
      // (a refused one is told why).
      Admit(waiting.fd, waiting.address);
    } else if (events != 0 && !waiting.refused) {
      Left(waiting.fd, waiting.address);
    } else {
      // A refused one was written up when it was refused.
      if (events == 0 && !waiting.refused) {
        char peer[KVX_NET_HOST_SIZE + 8];
        char host[INET6_ADDRSTRLEN];
        FormatPeer(waiting.address, peer, sizeof(peer), host, sizeof(host));
        const std::string source = KVX_PeerSource(waiting.fd, host);
        char line[KVX_NET_HOST_SIZE + 200];
        snprintf(line, sizeof(line),
                 "connection from %s closed: it sent nothing within %" PRIu32 " ms and the limit of %" PRIu32
                 " connections in all is reached",
                 source.c_str(), KVX_NET_SETUP_STALL, m_maxConnections.load());
        ReportLimit("control-total-limit", source.c_str(), line);
      }
      close(waiting.fd);
    }
  }
  still.insert(still.end(), m_waiting.begin(), m_waiting.end());
  m_waiting = std::move(still);
}

int KVX_VirtualCmdServer::IsFull() {
  const uint32_t maxTotal = m_maxConnections.load();
  if (maxTotal == 0) return 0;
  std::lock_guard<std::mutex> guard(m_agentLock);
  uint32_t total = 0;
  for (const auto& agent : m_agents)
    if (!agent->IsFinished() && !agent->IsDropped()) ++total;
  return total >= maxTotal ? 1 : 0;
}

void KVX_VirtualCmdServer::AcceptBurst(int listenFd) {
  // Those whose peer has closed or reset its end already cost one look for
  // the whole burst and are closed: the protocol's TLS set-up needs more
  // from the client than a closed end can send.
  tagKVX_ACCEPTED accepted[KVX_ACCEPT_BURST];
  int shortage = 0;
  const size_t count = KVX_AcceptBurst(listenFd, 0, accepted, KVX_ACCEPT_BURST, &shortage);
  for (size_t i = 0; i < count; ++i) {
    if (KVX_AcceptedGone(accepted[i], 1))
      Left(accepted[i].fd, accepted[i].address);
    else
      AcceptOne(accepted[i].fd, accepted[i].address);
  }
  // The burst's own closes (ends already gone) give descriptors back: the
  // port goes on at once. Only when none is free below the spare ones does
  // it wait for connections to end.
  if (shortage != 0 && !KVX_AcceptRoom(listenFd)) {
    KVX_NoteAcceptShortage("control-descriptors", "control", shortage);
    m_acceptPausedAt = KVX_NetLink::NowMs();
    if (m_acceptPausedAt == 0) m_acceptPausedAt = 1;
  }
}

void KVX_VirtualCmdServer::Left(int fd, const struct sockaddr_storage& address) {
  close(fd);
  char peer[KVX_NET_HOST_SIZE + 8];
  char host[INET6_ADDRSTRLEN];
  FormatPeer(address, peer, sizeof(peer), host, sizeof(host));
  // Whose a closed end was the kernel no longer knows: on this machine it
  // is an unknown local user's, never the administrator's.
  NoteEnded(KVX_IsLoopbackPeer(reinterpret_cast<const sockaddr*>(&address)) ? KVX_PeerSourceUnknown(host)
                                                                             : std::string(host));
}

void KVX_VirtualCmdServer::NoteEnded(const std::string& source) {
  const std::string key = KVX_LoginBackoff::AddressKey(source);
  if (!m_ended.Count(key, KVX_NetLink::NowMs())) return;
  char line[KVX_NET_HOST_SIZE + 200];
  snprintf(line, sizeof(line), "connection from %s closed: it ended before its set-up, one of at least %" PRIu32
           " within a minute", source.c_str(), m_ended.Habit());
  KVX_RefusalLog::Server()->Note("control-ended", key, line);
}

void KVX_VirtualCmdServer::AcceptOne(int fd, const struct sockaddr_storage& address) {
  // A full server gives no thread to a connection that has said nothing
  // yet: it waits here, without one, until it speaks (a client's greeting
  // comes at once) or its time is up; the oldest waiting make room.
  int pending = 0;
  if (ioctl(fd, FIONREAD, &pending) != 0) pending = 0;
  if (pending == 0 && IsFull()) {
    if (m_waiting.size() >= kWaitingRoom) {
      close(m_waiting.front().fd);
      m_waiting.erase(m_waiting.begin());
    }
    try {
      m_waiting.push_back({fd, KVX_NetLink::NowMs(), address, 0, 0});
    } catch (const std::bad_alloc&) {
      close(fd);
    }
    return;
  }
  Admit(fd, address);
}

int KVX_VirtualCmdServer::Admit(int fd, const struct sockaddr_storage& address, uint64_t spokeSince) {
  char peer[KVX_NET_HOST_SIZE + 8];
  char host[KVX_NET_HOST_SIZE];
  {
    char bare[INET6_ADDRSTRLEN];
    FormatPeer(address, peer, sizeof(peer), bare, sizeof(bare));
    // Another local user on 127.0.0.1 is a source of its own: its places,
    // budget and login waits are its own, and its lines name it.
    const std::string source = KVX_PeerSource(fd, bare);
    KVX_StrnCpy(host, source.c_str(), sizeof(host));
    if (source.size() > strlen(bare)) {
      const size_t used = strlen(peer);
      KVX_StrnCpy(peer + used, source.c_str() + strlen(bare), sizeof(peer) - used);
    }
  }
  // Only this thread adds connections: one within the limits stays within them.
  uint32_t refusal = 0;
  int pending = 0;
  if (ioctl(fd, FIONREAD, &pending) != 0) pending = 0;
  const uint64_t now = KVX_NetLink::NowMs();
  // One that has spoken waits for a place, in the order they came: a
  // newcomer goes after those already waiting at a full server.
  const int mayWait = pending > 0 && (spokeSince == 0 || now < spokeSince + KVX_NET_PLACE_WAIT);
  int queued = 0;
  if (mayWait && spokeSince == 0)
    for (const tagWAITING& waiting : m_waiting)
      if (waiting.spokeSince != 0) queued = 1;
  if ((queued && IsFull()) || !WithinLimits(host, pending > 0, &refusal, !mayWait)) {
    if (mayWait) {
      if (spokeSince != 0) return refusal == KVX_ERR_NET_ADDRESS_FULL ? 0 : -1;  // the caller keeps it
      if (m_waiting.size() < kWaitingRoom) {
        try {
          m_waiting.push_back({fd, now, address, 0, now});
          return queued || refusal != KVX_ERR_NET_ADDRESS_FULL ? -1 : 0;
        } catch (const std::bad_alloc&) {
        }
      }
      // No room to wait in: refused now, and said so.
      if (WithinLimits(host, 1, &refusal, 1)) refusal = 0;
    }
  }
  if (refusal != 0) {
    // One that speaks is told why, as far as that stays cheap; one that
    // has not spoken yet waits for its first bytes (a client's come at
    // once) without a thread, as at a full server.
    if (pending <= 0 && m_waiting.size() < kWaitingRoom) {
      try {
        m_waiting.push_back({fd, now, address, 1, 0});
        return 1;
      } catch (const std::bad_alloc&) {
      }
    }
    if (pending <= 0 || !MayTellRefusal()) {
      close(fd);
      return 1;
    }
  }
  KVX_NetLink* link = new (std::nothrow) KVX_NetLink(fd, m_context, peer);
  if (!link) {
    close(fd);
    return 1;
  }
  std::lock_guard<std::mutex> guard(m_agentLock);
  uint32_t id = m_nextId++;
  if (m_nextId == 0 || m_nextId == KVX_NO_ID) m_nextId = 1;
  std::unique_ptr<KVX_NetServerAgent> agent(new (std::nothrow) KVX_NetServerAgent(this, link, id, host));
  if (!agent) {
    delete link;
    return 1;
  }
  if (!agent->GetTransport()) return 1;
  agent->GetTransport()->SetFrameBudget(&m_frameBudget);
  agent->GetTransport()->SetTransferLimit(m_transferLimit.load());
  agent->SetRefusal(refusal);
  uint32_t error = 0;
  if (!agent->Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_VirtualCmdServer::ThreadFunc: cannot start the thread of connection %s (ERR:%"
               PRIu32 ")", peer, error);
    return 1;
  }
  agent->Start();
  try {
    m_agents.push_back(std::move(agent));
  } catch (const std::bad_alloc&) {
    // agent goes out of scope here: its destructor stops and joins the thread.
  }
  return 1;
}

uint32_t KVX_VirtualCmdServer::GetLoginGrace() const {
  const uint32_t handshake = m_handshakeTimeout.load();
  const uint32_t grace = m_loginGrace.load();
  return handshake != 0 && handshake < grace ? handshake : grace;
}

int KVX_VirtualCmdServer::MayTellRefusal() {
  const uint64_t second = KVX_NetLink::NowMs() / 1000;
  if (second != m_toldSecond) {
    m_toldSecond = second;
    m_toldInSecond = 0;
  }
  if (m_toldInSecond >= KVX_NET_REFUSALS_TOLD_PER_SECOND) return 0;
  uint32_t telling = 0;
  {
    std::lock_guard<std::mutex> guard(m_agentLock);
    for (const auto& agent : m_agents)
      if (agent->GetRefusal() != 0 && !agent->IsFinished()) ++telling;
  }
  if (telling >= KVX_NET_REFUSALS_TOLD) return 0;
  ++m_toldInSecond;
  return 1;
}

uint32_t KVX_VirtualCmdServer::GetSetupTimeout() const {
  const uint32_t handshake = m_handshakeTimeout.load();
  const uint32_t setup = m_setupTimeout.load();
  return handshake != 0 && (setup == 0 || handshake < setup) ? handshake : setup;
}

uint32_t KVX_VirtualCmdServer::GetAdminPlaces() const {
  const uint32_t total = m_maxConnections.load();
  return total / 4 < KVX_NET_ADMIN_PLACES ? total / 4 : KVX_NET_ADMIN_PLACES;
}

int KVX_VirtualCmdServer::GivesWay(KVX_NetServerAgent* agent, uint64_t grace, uint64_t stall) {
  if (agent->IsFinished() || agent->IsDropped() || agent->IsAuthenticated()) return kKeeps;
  KVX_NetTransport* transport = agent->GetTransport();
  if (!agent->IsSetUp()) {
    // A plain connect that has sent nothing (nor has anything waiting)
    // costs no one anything to close. A real client sends its greeting as
    // soon as it is connected.
    int nothing = 0;
    if (transport != nullptr && transport->IsPeerIdle(0, &nothing) && nothing) return kSentNothing;
    // A handshake takes a real client a few round trips, each answered at
    // once: one that has kept this end waiting for the stall in all is
    // trickling or idling, whatever it sends. The time this end takes (a
    // loaded machine, a thread not yet run) is not held against it.
    return transport != nullptr && transport->GetPeerOwedMs() >= stall ? kSetUpUnfinished : kKeeps;
  }
  // Set up: a client sends its login at once and then waits on the server.
  // One that has sent nothing since, while nothing of it is being
  // answered, idles; so does one that has kept this end waiting for its
  // login grace in all.
  if (transport != nullptr && transport->GetPeerOwedMs() >= grace) return kNoLogin;
  if (!agent->IsInRequest() && transport != nullptr && transport->IsPeerIdle(stall, nullptr)) return kNoLogin;
  return kKeeps;
}

int KVX_VirtualCmdServer::WithinLimits(const char* address, int spoke, uint32_t* refusal, int report) {
  *refusal = 0;
  const uint32_t maxTotal = m_maxConnections.load();
  const uint32_t maxPeer = m_maxPeerConnections.load();
  const uint64_t grace = GetLoginGrace();
  const uint64_t stall = std::min<uint64_t>(grace, m_setupStall.load());
  const std::string key = KVX_LoginBackoff::AddressKey(address != nullptr ? address : "");
  uint32_t total = 0;
  uint32_t fromPeer = 0;
  uint32_t victimShare = 0;
  int victimKind = kKeeps;
  int sameAddress = 0;  // the address's own limit made the room
  char victimPeer[KVX_NET_HOST_SIZE + 8] = "";
  {
    std::lock_guard<std::mutex> guard(m_agentLock);
    for (const auto& agent : m_agents) {
      if (agent->IsFinished() || agent->IsDropped()) continue;
      ++total;
      if (agent->GetPlaceKey() == key) ++fromPeer;
    }
    KVX_NetServerAgent* victim = nullptr;
    if (maxPeer != 0 && fromPeer >= maxPeer) {
      // A newcomer that has said nothing yet makes no room: it costs a
      // thread, and a silent churn would only trade places.
      // The address is full (127.0.0.1 and a NAT address are many users'):
      // within it, as across addresses, one that makes no progress gives
      // way; the one that gave least, the oldest of it, first.
      for (const auto& agent : m_agents) {
        if (!spoke) break;
        if (agent->GetPlaceKey() != key) continue;
        const int kind = GivesWay(agent.get(), grace, stall);
        if (kind == kKeeps || (victim != nullptr && kind >= victimKind)) continue;
        victim = agent.get();
        victimKind = kind;
      }
      sameAddress = victim != nullptr;
    } else if (maxTotal != 0 && total >= maxTotal) {
      // Those that have sent nothing go first, whoever comes; then an
      // unfinished set-up, then a connection that has not logged in. Within
      // a kind, the places each address holds decide: a newcomer holding
      // places takes one only from an address holding two more (it never
      // ends up holding more); one holding none, from any address; of
      // equal shares, the oldest.
      std::unordered_map<std::string, uint32_t> held;
      try {
        for (const auto& agent : m_agents)
          if (!agent->IsFinished() && !agent->IsDropped()) ++held[agent->GetPlaceKey()];
      } catch (const std::bad_alloc&) {
        held.clear();
      }
      const uint32_t least = fromPeer == 0 ? 1 : fromPeer + 2;
      for (const auto& agent : m_agents) {
        const int kind = GivesWay(agent.get(), grace, stall);
        if (kind == kKeeps || (victim != nullptr && kind > victimKind)) continue;
        if (kind == kSentNothing) {
          if (victim != nullptr && victimKind == kSentNothing) continue;
          victim = agent.get();
          victimKind = kind;
          victimShare = 1;
          continue;
        }
        const auto found = held.find(agent->GetPlaceKey());
        const uint32_t share = found != held.end() ? found->second : 0;
        if (share < least) continue;
        if (victim != nullptr && kind == victimKind && share <= victimShare) continue;
        victim = agent.get();
        victimKind = kind;
        victimShare = share;
      }
    }
    if (victim != nullptr) {
      KVX_NetTransport* transport = victim->GetTransport();
      KVX_StrnCpy(victimPeer, transport ? transport->GetPeerAddress() : victim->GetHost().c_str(),
                  sizeof(victimPeer));
      if (victimShare == 0) victimShare = 1;
      // Reaped when its thread has ended; only this thread adds agents,
      // so it stays in the table until then.
      victim->Drop();
    }
  }
  char line[3 * KVX_NET_HOST_SIZE + 200];
  const char* what = victimKind == kSentNothing       ? "that has sent nothing"
                     : victimKind == kSetUpUnfinished ? "that has not finished its set-up"
                                                      : "that has not logged in";
  if (maxPeer != 0 && fromPeer >= maxPeer) {
    if (sameAddress) {
      snprintf(line, sizeof(line),
               "KVX_VirtualCmdServer::ThreadFunc: connection from %s takes the place of a connection %s, from %s:"
               " the limit of %" PRIu32 " connections from that address is reached",
               address, what, victimPeer, maxPeer);
      ReportLimit("control-gave-way", address, line);
      return 1;
    }
    *refusal = KVX_ERR_NET_ADDRESS_FULL;
    if (!report) return 0;
    snprintf(line, sizeof(line),
             "KVX_VirtualCmdServer::ThreadFunc: connection from %s refused: the limit of %" PRIu32
             " connections from that address is reached",
             address, maxPeer);
    ReportLimit("control-address-limit", address, line);
    return 0;
  }
  if (maxTotal == 0 || total < maxTotal) return 1;
  if (victimKind == kKeeps) {
    *refusal = KVX_ERR_NET_SERVER_FULL;
    if (!report) return 0;
    snprintf(line, sizeof(line),
             "KVX_VirtualCmdServer::ThreadFunc: connection from %s refused: the limit of %" PRIu32
             " connections in all is reached",
             address, maxTotal);
    ReportLimit("control-total-limit", address, line);
    return 0;
  }
  if (victimKind == kSentNothing)
    snprintf(line, sizeof(line),
             "KVX_VirtualCmdServer::ThreadFunc: connection from %s takes the place of a connection that has sent"
             " nothing, from %s: the limit of %" PRIu32 " connections in all is reached",
             address, victimPeer, maxTotal);
  else
    snprintf(line, sizeof(line),
             "KVX_VirtualCmdServer::ThreadFunc: connection from %s takes the place of a connection %s, from %s"
             " (its source holds %" PRIu32 " %s): the limit of %" PRIu32 " connections in all is reached",
             address, what, victimPeer, victimShare, victimShare == 1 ? "place" : "places", maxTotal);
  ReportLimit("control-gave-way", address, line);
  return 1;
}

int KVX_VirtualCmdServer::TakeLoginPlace(KVX_NetServerAgent* connection, const char* account, int administrator,
                                         uint32_t* why) {
  if (why != nullptr) *why = 0;
  const uint32_t maxTotal = m_maxConnections.load();
  const uint32_t adminPlaces = GetAdminPlaces();
  const char* name = account != nullptr ? account : "";
  const char* host = connection->GetHost().c_str();
  char line[2 * KVX_NAME_SIZE + KVX_NET_HOST_SIZE + 200] = "";
  const char* kind = "control-account-limit";
  int taken = 1;
  {
    std::lock_guard<std::mutex> guard(m_agentLock);
    uint32_t ofAccount = 0;
    uint32_t others = 0;  // logged in, not as administrators
    for (const auto& agent : m_agents) {
      if (agent.get() == connection || !agent->m_placeHeld || agent->IsFinished() || agent->IsDropped()) continue;
      if (!agent->m_placeAdmin) ++others;
      if (agent->m_placeAccount == name) ++ofAccount;
    }
    // A connection in use is never closed to make room: the new login is
    // refused, and told why. Administrators' clients are not counted
    // against them.
    if (!administrator && ofAccount >= KVX_NET_MAX_ACCOUNT_CONNECTIONS) {
      snprintf(line, sizeof(line),
               "KVX_VirtualCmdServer::TakeLoginPlace: login of %s from %s refused: the account holds %" PRIu32
               " connections, the most one account may hold",
               name, host, ofAccount);
      if (why != nullptr) *why = KVX_NET_PLACE_ACCOUNT_FULL;
      taken = 0;
    } else if (!administrator && maxTotal != 0 && others + adminPlaces >= maxTotal) {
      snprintf(line, sizeof(line),
               "KVX_VirtualCmdServer::TakeLoginPlace: login of %s from %s refused: %" PRIu32
               " connections are logged in and the last %" PRIu32 " places are kept for administrators",
               name, host, others, adminPlaces);
      kind = "control-admin-places";
      if (why != nullptr) *why = KVX_NET_PLACE_ADMIN_ONLY;
      taken = 0;
    }
    if (taken) {
      try {
        connection->m_placeAccount = name;
        connection->m_placeAdmin = administrator ? 1 : 0;
        connection->m_placeHeld = 1;
      } catch (const std::bad_alloc&) {
        taken = 0;
      }
    }
  }
  if (line[0] != 0) ReportLimit(kind, host, line);
  return taken;
}

void KVX_VirtualCmdServer::ReleaseLoginPlace(KVX_NetServerAgent* connection) {
  std::lock_guard<std::mutex> guard(m_agentLock);
  connection->m_placeHeld = 0;
  connection->m_placeAdmin = 0;
  connection->m_placeAccount.clear();
}

void KVX_VirtualCmdServer::ReportLimit(const char* kind, const char* address, const char* line) {
  // A flood is summed up in the server's refusal log, not written once a
  // connection; the line says what happened, not where in the code.
  static const char kOwnName[] = "KVX_VirtualCmdServer::";
  if (strncmp(line, kOwnName, sizeof kOwnName - 1) == 0) {
    const char* rest = strstr(line, ": ");
    if (rest != nullptr) line = rest + 2;
  }
  KVX_RefusalLog::Server()->Note(kind, KVX_LoginBackoff::AddressKey(address != nullptr ? address : ""), line);
}

void KVX_VirtualCmdServer::ReapAgents(int all) {
  std::vector<std::unique_ptr<KVX_NetServerAgent>> ended;
  {
    std::lock_guard<std::mutex> guard(m_agentLock);
    for (auto it = m_agents.begin(); it != m_agents.end();) {
      if (all || (*it)->IsFinished()) {
        if (all) (*it)->Shutdown();
        ended.push_back(std::move(*it));
        it = m_agents.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock: an ending thread may still ask for the count.
  ended.clear();
}

int KVX_VirtualCmdServer::StopAll() {
  m_stopping.store(1);
  Unlock("KVX_VirtualCmdServer::StopAll");
  Wait(KVX_INFINITE);
  for (int fd : m_listenFds) close(fd);
  m_listenFds.clear();
  for (const tagWAITING& waiting : m_waiting) close(waiting.fd);
  m_waiting.clear();
  ReapAgents(1);
  return 1;
}
