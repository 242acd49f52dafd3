#include "libplinth/net/KVX_NetServerAgent.h"

#include <fcntl.h>
#include <malloc.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetLink.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"

namespace {

// Idle wake-up of a connection thread, to look at its stop event.
constexpr uint32_t kPollMs = 1000;
// A request that decoded to this much beyond the free fields gives its
// memory back to the system once answered, not only to the allocator.
constexpr uint64_t kTrimAfter = 8u << 20;

// Opens path with no symbolic link in any component.
int OpenNoLinks(const char* path, uint64_t flags) {
  struct open_how how = {};
  how.flags = flags | O_CLOEXEC | O_NOCTTY;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof(how));
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// A link met on the way is a refusal, not a missing file.
uint32_t OpenError() { return errno == ELOOP || errno == EXDEV ? KVX_ERR_NET_TRANSFER_REFUSED : errno; }

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

KVX_NetServerAgent::KVX_NetServerAgent(KVX_VirtualCmdServer* server, KVX_NetLink* link, uint32_t id,
                                       const char* host)
    : m_server(server),
      m_transport(new (std::nothrow) KVX_NetTransport(link)),
      m_id(id),
      m_host(host != nullptr ? host : ""),
      m_placeKey(KVX_LoginBackoff::AddressKey(m_host)),
      m_acceptTime(KVX_NetLink::NowMs()),
      m_lastRequest(m_acceptTime),
      m_startEvent(1, 0) {
  if (!m_transport) delete link;
}

void KVX_NetServerAgent::SetAuthenticated(int authenticated) {
  m_authenticated.store(authenticated ? 1 : 0);
  if (!authenticated && m_server != nullptr) m_server->ReleaseLoginPlace(this);
}

void KVX_NetServerAgent::RefuseBeforeLogin(const char* what) {
  const int closing = ++m_refusedBeforeLogin >= KVX_NET_REFUSALS_BEFORE_LOGIN;
  std::string line = "Quorvella Server authentication failed. Please, login with a valid user name and password. ";
  line += what != nullptr && *what != 0 ? what : "A request";
  line += " from ";
  line += m_transport ? m_transport->GetPeerAddress() : m_host.c_str();
  line += " came before a login";
  line += closing ? ": the connection is closed." : ".";
  KVX_RefusalLog::Server()->Note("control-before-login", m_placeKey, line);
  // The answer goes out first; the thread then ends the connection.
  if (closing) Unlock("KVX_NetServerAgent::RefuseBeforeLogin");
}

int KVX_NetServerAgent::TakeLoginPlace(const char* account, int administrator, uint32_t* why) {
  if (why != nullptr) *why = 0;
  const int taken = m_server != nullptr ? m_server->TakeLoginPlace(this, account, administrator, why) : 1;
  // Called on the connection's own thread, by its login: from here on its
  // requests draw on the budget as that account's.
  if (taken && m_transport) m_transport->SetBudgetHolder(account != nullptr ? account : "", administrator);
  return taken;
}

KVX_NetServerAgent::~KVX_NetServerAgent() {
  // The thread uses the transport and the server: stop it before they go.
  Unlock("KVX_NetServerAgent::~KVX_NetServerAgent");
  Shutdown();
  m_startEvent.Set();
  Wait(KVX_INFINITE);
}

int KVX_NetServerAgent::Start() {
  m_startEvent.Set();
  return 1;
}

void KVX_NetServerAgent::Shutdown() {
  if (KVX_Event* stop = GetStopEvent()) stop->Set();
  if (m_transport) m_transport->Shutdown();
}

int KVX_NetServerAgent::Canonicalize(const char* path, std::string* out) {
  if (!path || path[0] != '/') return 0;
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetDirName(path, folder, sizeof(folder))) return 0;
  const char* name = KVX_GetFileName(path);
  if (!KVX_ValidateFileName(name)) return 0;
  char* resolved = realpath(folder, nullptr);
  if (!resolved) return 0;
  try {
    *out = resolved;
  } catch (const std::bad_alloc&) {
    free(resolved);
    return 0;
  }
  free(resolved);
  if (out->size() > 1) *out += '/';
  *out += name;
  return out->size() < KVX_PATH_SIZE ? 1 : 0;
}

int KVX_NetServerAgent::AllowDownload(const char* path) {
  std::string canonical;
  if (!Canonicalize(path, &canonical)) return 0;
  std::lock_guard<std::mutex> guard(m_allowLock);
  m_downloads.insert(canonical);
  return 1;
}

int KVX_NetServerAgent::AllowUpload(const char* path) {
  std::string canonical;
  if (!Canonicalize(path, &canonical)) return 0;
  std::lock_guard<std::mutex> guard(m_allowLock);
  m_uploads.insert(canonical);
  return 1;
}

int KVX_NetServerAgent::IsAllowed(const std::set<std::string>& allowed, const char* path) {
  // Requests are compared as written, tidied only of repeated "/" and "."
  // parts; ".." is refused. The allowed forms hold no link, and the file is
  // opened without following any, so the name compared is the file opened.
  char normal[KVX_PATH_SIZE];
  if (!path || path[0] != '/' || !KVX_NormalizePath(path, normal, sizeof(normal))) return 0;
  if (strstr(normal, "/../") || (strlen(normal) >= 3 && strcmp(normal + strlen(normal) - 3, "/..") == 0)) return 0;
  std::lock_guard<std::mutex> guard(m_allowLock);
  return allowed.count(normal) ? 1 : 0;
}

void KVX_NetServerAgent::ServeTransfer(KVX_NetMessage* request) {
  KVX_NetTransport* transport = m_transport.get();
  uint32_t code = request->GetControlCode();
  if (code != KVX_NETCTL_DOWNLOAD && code != KVX_NETCTL_UPLOAD) return;  // stray frame of an ended transfer
  uint32_t sequence = request->GetSequence();
  uint32_t status = 0;
  char path[KVX_PATH_SIZE] = {};
  const char* what = code == KVX_NETCTL_DOWNLOAD ? "download" : "upload";
  // Before a login a transfer is one more request an anonymous peer may not
  // make: refused through the refusal log, and a few close the connection.
  if (!IsAuthenticated()) {
    transport->RefuseTransfer(sequence, KVX_ERR_NET_TRANSFER_REFUSED, &status);
    RefuseBeforeLogin(code == KVX_NETCTL_DOWNLOAD ? "A download" : "An upload");
    return;
  }
  auto refuse = [&](uint32_t reason) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_NetServerAgent::ServeTransfer: %s of %s refused for connection %" PRIu32
               " (%" PRIu32 ")", what, path, m_id, reason);
    transport->RefuseTransfer(sequence, reason, &status);
  };
  // The path travels in a 4096-byte field: a longer one is refused, never
  // cut. The probe is larger so that a cut (at a character boundary) shows.
  char probe[KVX_PATH_SIZE + 8] = {};
  if (!request->GetData()->GetField("Path", probe, sizeof(probe)) || strlen(probe) >= KVX_PATH_SIZE)
    return refuse(KVX_ERR_NET_TRANSFER_REFUSED);
  memcpy(path, probe, strlen(probe) + 1);

  if (code == KVX_NETCTL_DOWNLOAD) {
    if (!IsAllowed(m_downloads, path)) return refuse(KVX_ERR_NET_TRANSFER_REFUSED);
    char normal[KVX_PATH_SIZE];
    KVX_NormalizePath(path, normal, sizeof(normal));
    // O_NONBLOCK: opening a fifo must not hang the connection; it is refused below.
    FdCloser file{OpenNoLinks(normal, O_RDONLY | O_NONBLOCK)};
    if (file.fd < 0) return refuse(OpenError());
    struct stat st;
    if (fstat(file.fd, &st) != 0) return refuse(static_cast<uint32_t>(errno));
    if (!S_ISREG(st.st_mode)) return refuse(KVX_ERR_NET_TRANSFER_REFUSED);
    // What the server hands out is its own: a file another user put at a
    // granted name is theirs, never sent as the server's.
    if (st.st_uid != geteuid()) return refuse(KVX_ERR_NOT_OWNER);
    if (!transport->ServeDownload(sequence, file.fd, static_cast<uint64_t>(st.st_size), &status))
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_NetServerAgent::ServeTransfer: download of %s failed (%" PRIu32 ")", path,
                 status);
    return;
  }

  uint64_t size = 0;
  if (!request->GetData()->GetField("Size", &size)) return refuse(KVX_ERR_NET_BAD_FRAME);
  if (!IsAllowed(m_uploads, path)) return refuse(KVX_ERR_NET_TRANSFER_REFUSED);
  char normal[KVX_PATH_SIZE];
  char folder[KVX_PATH_SIZE];
  KVX_NormalizePath(path, normal, sizeof(normal));
  if (!KVX_GetDirName(normal, folder, sizeof(folder))) return refuse(KVX_ERR_NET_TRANSFER_REFUSED);
  const char* name = KVX_GetFileName(normal);
  FdCloser dir{OpenNoLinks(folder, O_RDONLY | O_DIRECTORY)};
  if (dir.fd < 0) return refuse(OpenError());
  // Uploads only make new files.
  struct stat st;
  if (fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return refuse(EEXIST);
  if (!transport->ServeUpload(sequence, dir.fd, name, size, &status))
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_NetServerAgent::ServeTransfer: upload to %s failed (%" PRIu32 ")", path,
               status);
}

void KVX_NetServerAgent::AnswerOverBudget(KVX_NetMessage* request) {
  KVX_NetFrameBudget* budget = m_server->GetFrameBudget();
  // Who asked and who held the most when it was refused: the line names
  // the holder, not only the one who found the budget spent.
  uint64_t topBytes = 0;
  const std::string top = m_transport->GetRefusalHolder(&topBytes);
  const std::string& asker = m_transport->GetBudgetHolder();
  std::string line = std::string("request ") + request->GetCommandName() + " from " + m_transport->GetPeerAddress();
  if (!asker.empty()) line += " (account " + asker + ")";
  line += " refused: the requests being received from all connections hold the server's budget of " +
          std::to_string(budget->GetLimit() / (1024 * 1024)) + " MiB, or the account's share of it";
  if (!top.empty())
    line += "; the account holding the most is " + top + " with " + std::to_string((topBytes + (1 << 20) - 1) >> 20) +
            " MiB";
  KVX_RefusalLog::Server()->Note("control-frame-budget", m_placeKey, line);
  // Only a request is answered; a stray frame of a transfer is dropped.
  if (request->GetControlCode() != KVX_NETCTL_MESSAGE) return;
  char reason[200];
  snprintf(reason, sizeof(reason), "the server holds the most request bytes it takes from all its connections "
           "together (%" PRIu64 " MiB): the request was not read; try again once the others' requests are done",
           budget->GetLimit() / (1024 * 1024));
  KVX_NetMessage reply;
  reply.Init("ERR");
  reply.GetData()->AddField(KVX_NETMSG_REASON, reason, 0);
  uint32_t status = 0;
  m_transport->SendMessageA(request->GetSequence(), &reply, &status);
  request->Init("");
}

void KVX_NetServerAgent::ThreadFunc() {
  // What the peer makes this thread write goes through its source's budget.
  KVX_PeerLines peerLines(m_placeKey);
  KVX_Event* stop = GetStopEvent();
  auto stopped = [stop] { return stop->Wait(0) == KVX_WAIT_OK; };
  while (!stopped() && m_startEvent.Wait(kPollMs) != KVX_WAIT_OK) {
  }
  uint32_t status = 0;
  if (m_refusal != 0) {
    // Told why, within a short time of its own; written up at accept.
    if (!stopped() && m_transport)
      m_transport->Accept(std::min(m_server->GetSetupTimeout(), KVX_NET_REFUSAL_TIMEOUT),
                          m_server->GetServerStartTime(), m_server->GetServerLoginMode(), &status, m_refusal);
    m_finished.store(1);
    m_server->NotifyFinished();
    return;
  }
  // The handshake limit runs on until a login is accepted; the handshake
  // and set-up have a shorter whole deadline of their own.
  const uint32_t loginMs = m_server->GetHandshakeTimeout();
  const uint32_t setupMs = m_server->GetSetupTimeout();
  uint64_t loginDeadline = KVX_NetLink::DeadlineAfter(loginMs);
  if (stopped() || !m_transport ||
      !m_transport->Accept(setupMs, m_server->GetServerStartTime(), m_server->GetServerLoginMode(), &status)) {
    // One that gave its place was written up as such.
    if (m_transport && !IsDropped() && !stopped() && status == ETIMEDOUT) {
      // Summed up by address, as trickled handshakes come by the hundred.
      char line[KVX_NET_HOST_SIZE + 120];
      snprintf(line, sizeof(line), "connection from %s closed: its TLS set-up did not finish within %" PRIu32 " ms",
               m_transport->GetPeerAddress(), setupMs);
      KVX_RefusalLog::Server()->Note("control-no-setup", m_placeKey, line);
    } else if (m_transport && !IsDropped()) {
      KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_NetServerAgent::ThreadFunc: connection %" PRIu32 " from %s not set up (%" PRIu32
                 ")", m_id, m_transport->GetPeerAddress(), status);
      // A churn of such is written, summed by source.
      if (!stopped()) m_server->NoteEnded(m_host);
    }
    m_finished.store(1);
    m_server->NotifyFinished();
    return;
  }

  m_setUp.store(1);
  m_server->ConnectEvent(this);
  KVX_NetMessage request;
  int loggedIn = 0;
  uint64_t lastRequest = KVX_NetLink::NowMs();
  while (!stopped()) {
    if (IsAuthenticated() != loggedIn) {
      loggedIn = IsAuthenticated();
      m_transport->SetPayloadLimit(loggedIn ? KVX_NET_MAX_PAYLOAD : KVX_NET_LOGIN_MAX_PAYLOAD);
      // Logged out by a new login that failed: it gets the time of a new connection.
      if (!loggedIn) loginDeadline = KVX_NetLink::DeadlineAfter(loginMs);
    }
    const uint64_t now = KVX_NetLink::NowMs();
    const uint32_t idleMs = m_server->GetIdleTimeout();
    uint64_t closeAt = UINT64_MAX;
    if (!loggedIn) closeAt = loginDeadline;
    else if (idleMs != 0) closeAt = lastRequest + idleMs;
    if (now >= closeAt) {
      if (!loggedIn) {
        // As many as connect without logging in: summed up by address.
        char line[KVX_NET_HOST_SIZE + 120];
        snprintf(line, sizeof(line), "connection from %s closed: no login within %" PRIu32 " ms",
                 m_transport->GetPeerAddress(), loginMs);
        KVX_RefusalLog::Server()->Note("control-no-login", m_placeKey, line);
      } else {
        KVX_REPORT(KVX_LEVEL_INFO, "KVX_NetServerAgent::ThreadFunc: connection %" PRIu32 " from %s closed: no"
                   " request for %" PRIu32 " ms", m_id, m_transport->GetPeerAddress(), idleMs);
      }
      break;
    }
    const uint32_t waitMs = closeAt - now < kPollMs ? static_cast<uint32_t>(closeAt - now) : kPollMs;
    if (!m_transport->WaitForMessage(waitMs, &request, &status)) {
      if (status == ETIMEDOUT) {
        // A request held half-sent holds what it drew on the budget: its
        // bytes keep coming at the least pace a request keeps, with no
        // pause past the bound, or its connection ends. A slow line takes
        // as long as it needs (the transport's clock of the request is
        // moved on by what arrives).
        const uint32_t announced = m_transport->GetUnfinishedLength();
        const uint64_t behindMs = m_transport->GetUnfinishedMs();
        if (behindMs > m_server->GetRequestReceiveTime()) {
          const std::string& holder = m_transport->GetBudgetHolder();
          std::string line = std::string("connection from ") + m_transport->GetPeerAddress();
          if (!holder.empty()) line += " (account " + holder + ")";
          // Its length is known once its header has come.
          line += " closed: its request" + (announced != 0 ? " of " + std::to_string(announced) + " bytes" : "");
          char tail[160];
          snprintf(tail, sizeof(tail), " stopped arriving or came slower than %" PRIu64 " bytes a second (%.1f s behind)",
                   KVX_NET_REQUEST_RECEIVE_FLOOR, behindMs / 1000.0);
          line += tail;
          KVX_RefusalLog::Server()->Note("control-slow-request", m_placeKey, line);
          break;
        }
        continue;
      }
      if (status == KVX_ERR_NET_BUDGET) {
        AnswerOverBudget(&request);
        if (!m_transport->IsConnected()) break;
        lastRequest = KVX_NetLink::NowMs();
        m_lastRequest.store(lastRequest);
        continue;
      }
      if (status == KVX_ERR_NET_BAD_FRAME) {
        // Said, a line a minute per source at most: a message past the
        // codec's bounds (a field, a name, a nesting, a count) ends its
        // connection.
        char line[KVX_NET_HOST_SIZE + 200];
        snprintf(line, sizeof(line), "connection from %s closed: its message cannot be read (a field, name, nesting "
                 "or count past the message's bounds, or a damaged frame)", m_transport->GetPeerAddress());
        KVX_RefusalLog::Server()->Note("control-bad-message", m_placeKey, line);
      }
      break;
    }
    if (IsInternalCommand(request.GetControlCode())) {
      ServeTransfer(&request);
      if (!m_transport->IsConnected()) break;
      lastRequest = KVX_NetLink::NowMs();
      m_lastRequest.store(lastRequest);
      continue;
    }
    KVX_NetMessage reply;
    reply.Init("ERR");
    m_inRequest.store(1);
    KVX_TakeRefusalReason();
    int result = 0;
    std::string reason;
    try {
      result = m_server->DoCommand(this, &request, &reply);
      // Only a handler's "OK" is an answer; everything else goes out as an
      // "ERR" that holds at most the reason the handler gave.
      reason = KVX_TakeRefusalReason();
    } catch (const std::bad_alloc&) {
      // An allocation the system refused ends this request, not the server:
      // what the handler held is given back as its frames unwind.
      KVX_TakeRefusalReason();
      result = 0;
      reason = "the server has no memory left for this request";
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetServerAgent::ThreadFunc: request %s from %s ended: out of memory",
                 request.GetCommandName(), m_transport->GetPeerAddress());
    }
    if (!result || strcmp(reply.GetCommandName(), "OK") != 0) {
      reply.Init("ERR");
      if (!reason.empty()) reply.GetData()->AddField(KVX_NETMSG_REASON, reason.c_str(), 0);
    } else if (!reason.empty()) {
      // An answer whose check failed says why beside its results.
      reply.GetData()->AddField(KVX_NETMSG_REASON, reason.c_str(), 0);
    }
    if (!m_transport->SendMessageA(request.GetSequence(), &reply, &status)) {
      if (!m_transport->IsConnected()) break;
      // Not sent, but the connection stands: the client still gets its answer.
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetServerAgent::ThreadFunc: the answer to %s cannot be sent (%" PRIu32 ")",
                 request.GetCommandName(), status);
      reply.Init("ERR");
      if (!m_transport->SendMessageA(request.GetSequence(), &reply, &status)) break;
    }
    // The answer is out: from here on the peer has the next word.
    m_inRequest.store(0);
    // The request's objects go now, not at the next request, and what they
    // drew on the budget with them; a large one's pages go back to the system.
    request.Init("");
    const uint64_t decoded = m_transport->GetDecodedCharge();
    m_transport->ReleaseDecoded();
    if (decoded >= kTrimAfter) malloc_trim(0);
    lastRequest = KVX_NetLink::NowMs();
    m_lastRequest.store(lastRequest);
  }
  m_server->DisconnectEvent(this);
  m_finished.store(1);
  m_server->NotifyFinished();
}
