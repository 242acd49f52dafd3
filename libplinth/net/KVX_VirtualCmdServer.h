#pragma once
// The listening control server: opens the port when constructed, accepts on
// the thread that Lock starts, and runs one KVX_NetServerAgent per
// connection. A derived server supplies DoCommand, the connection events
// and the login mode, fills its tables before Lock, and must call StopAll
// in its own destructor (agents call those virtual members until then).
//
// The certificate lives in "tls/" of the data root: server.key (0600) and
// server.crt, a self-signed EC P-256 pair made at first start. A pair that
// fails to load is kept aside as ".corrupt-<time>" and a new one made.
//
// A connection beyond the limit of its peer address (IPv6: its /64) takes
// the place of one of that address that makes no progress (as below;
// 127.0.0.1 and a NAT address are many users'), else it is closed at
// accept, before any thread or TLS state is made. While the server is
// full, one that has sent nothing yet waits at accept, without a thread,
// for its first bytes (KVX_NET_SETUP_STALL); it is closed when they do not
// come. One beyond the server's limit takes the place of a connection that
// makes no progress (GivesWay): first the oldest that has sent nothing at
// all (a plain TCP connect holds no place against anyone); else one whose
// TLS handshake or set-up is unfinished and has kept the server waiting
// for the stall in all, trickled or not; else one set up that has not
// logged in and idles (nothing sent for the stall while none of its
// requests is being answered) or has kept the server waiting for its login
// grace (KVX_NET_LOGIN_GRACE). Only the peer's time counts: a client whose
// server is slow to answer (a loaded machine) keeps its place. Within a kind, one from the address
// holding the most places (the oldest of that address), and, when the
// newcomer's address holds places already, only from an address holding
// at least two more. So churn cannot evict clients that are logging in,
// and addresses of equal share do not evict each other. With none such,
// one that has spoken waits at accept too, without a thread, in the order
// they came, for a place to end or give way (KVX_NET_PLACE_WAIT), and only
// then is refused: a flood that keeps every place young takes no place
// from a client that came before its next connection. The handshake and set-up have a whole deadline
// (GetSetupTimeout), however slowly their bytes come.
// A login takes a place of its account: an account holds at most
// KVX_NET_MAX_ACCOUNT_CONNECTIONS logged-in connections, administrators'
// excepted, and a login over that is refused (no connection in use is
// closed to make room); the last places (GetAdminPlaces) are kept for
// administrators' logins.
// Refusals and displacements are reported (at most one line a second, with
// the count of those left unreported).
// What the read buffers of all connections hold together beyond each one's
// own small share is bounded by one budget (KVX_NetFrameBudget,
// SetFrameBudget): a request whose frame finds it spent is read past and
// answered "ERR" saying so, whatever account sent it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "libplinth/KVX_HabitCount.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetFrameBudget.h"
#include "libplinth/net/KVX_NetTransport.h"

// The least pace a request being received keeps, in bytes a second, once
// its first bytes have come (about 4 kbit/s: far below any line a person
// uploads over, far above a trickle that only holds the server's memory).
constexpr uint64_t KVX_NET_REQUEST_RECEIVE_FLOOR = 512;

class KVX_NetMessage;
class KVX_NetServerAgent;
struct pollfd;
struct ssl_ctx_st;

constexpr size_t KVX_NET_VERSION_SIZE = 64;
// Defaults of the connection limits: the time to log in (ms), and the most
// connections in all and from one address (one user's clients, viewers and
// scripts stay far below its share).
constexpr uint32_t KVX_NET_DEFAULT_LOGIN_TIMEOUT = 30000;
constexpr uint32_t KVX_NET_DEFAULT_MAX_CONNECTIONS = 512;
constexpr uint32_t KVX_NET_DEFAULT_MAX_PEER_CONNECTIONS = 128;
// Time a new connection keeps its place before a newcomer may take it (ms):
// a slow handshake, or a client that pauses before its login, gets in.
constexpr uint32_t KVX_NET_LOGIN_GRACE = 5000;
// A connection still in its TLS handshake or set-up that has sent nothing
// for this long (ms, at most the grace) idles: it gives way to a newcomer.
constexpr uint32_t KVX_NET_SETUP_STALL = 1000;
// The longest a connection that has spoken waits at accept, without a
// thread, for a place (ms): twice the stall, so that a place taken just
// before it came has idled out by then.
constexpr uint32_t KVX_NET_PLACE_WAIT = 2 * KVX_NET_SETUP_STALL;
// The whole time for the TLS handshake and the set-up exchange (ms, at most
// the login timeout): a real client needs a few round trips.
constexpr uint32_t KVX_NET_SETUP_TIMEOUT = 10000;
// A connection refused for want of a place is told why when it speaks:
// at most KVX_NET_REFUSALS_TOLD at once and KVX_NET_REFUSALS_TOLD_PER_SECOND
// a second (the rest are closed unanswered, as before), each within
// KVX_NET_REFUSAL_TIMEOUT ms.
constexpr uint32_t KVX_NET_REFUSALS_TOLD = 8;
constexpr uint32_t KVX_NET_REFUSALS_TOLD_PER_SECOND = 16;
constexpr uint32_t KVX_NET_REFUSAL_TIMEOUT = 2000;
// Requests that need a login, refused before one, after which the
// connection is closed.
constexpr uint32_t KVX_NET_REFUSALS_BEFORE_LOGIN = 3;
// Logged-in connections of one account, as the web keeps sessions.
constexpr uint32_t KVX_NET_MAX_ACCOUNT_CONNECTIONS = 16;
// Places kept for administrators' logins (at most a quarter of the limit).
constexpr uint32_t KVX_NET_ADMIN_PLACES = 16;
// Why TakeLoginPlace refused a login.
constexpr uint32_t KVX_NET_PLACE_ACCOUNT_FULL = 1;
constexpr uint32_t KVX_NET_PLACE_ADMIN_ONLY = 2;

class KVX_VirtualCmdServer : public KVX_ThreadObj {
 public:
  // Loads or makes the certificate and listens on port (0: any free port,
  // see GetListenPort) at listenAddress (null or "": every IPv4 and IPv6
  // address). Valid (IsValid) on success; else *error holds the errno code
  // of the failed call or a transport status.
  KVX_VirtualCmdServer(const char* version, uint16_t port, uint32_t* error,
                       const char* listenAddress = nullptr);
  ~KVX_VirtualCmdServer() override;

  // 1 when the port is open and nothing failed since.
  int IsValid() const { return KVX_ThreadObj::IsValid() && m_serverValid; }

  // Accept loop; ends on Unlock or StopAll.
  void ThreadFunc() override;
  // Asks the accept loop to stop (it wakes at once).
  int Unlock(const char* source) override;

  // Called from the connection threads.
  virtual int DoCommand(KVX_NetServerAgent* connection, KVX_NetMessage* request,
                        KVX_NetMessage* reply) = 0;
  virtual int ConnectEvent(KVX_NetServerAgent* connection) = 0;
  virtual int DisconnectEvent(KVX_NetServerAgent* connection) = 0;
  virtual uint32_t GetServerLoginMode() = 0;

  // Stops accepting, closes every connection and joins its thread. 1.
  int StopAll();

  const char* GetServerVersion() const { return m_version; }
  const char* GetServerHostName() const { return m_hostName; }
  // Connections whose agent is alive (reaped ones are not counted).
  uint32_t GetAgentCount();
  // The port actually listened on.
  uint16_t GetListenPort() const { return m_listenPort; }
  uint64_t GetServerStartTime() const { return m_startTime; }
  // Time one connection has for its TLS handshake, set-up and login
  // (default 30000 ms); it is closed when no login is accepted by then.
  uint32_t GetHandshakeTimeout() const { return m_handshakeTimeout.load(); }
  void SetHandshakeTimeout(uint32_t ms) { m_handshakeTimeout.store(ms); }
  // Time one connection has for its TLS handshake and set-up: the lesser of
  // the handshake limit and SetSetupTimeout's (default
  // KVX_NET_SETUP_TIMEOUT).
  uint32_t GetSetupTimeout() const;
  void SetSetupTimeout(uint32_t ms) { m_setupTimeout.store(ms); }
  // The stall after which an unfinished set-up, or a set-up connection
  // that sends nothing, gives way (default KVX_NET_SETUP_STALL; never more
  // than the login grace).
  void SetSetupStall(uint32_t ms) { m_setupStall.store(ms); }
  // Time a logged-in connection may go without a request before it is
  // closed; 0 (the default) keeps it open.
  uint32_t GetIdleTimeout() const { return m_idleTimeout.load(); }
  void SetIdleTimeout(uint32_t ms) { m_idleTimeout.store(ms); }
  // Most connections open at once, in all and from one peer address; 0 is
  // no limit. Applies to connections accepted from then on.
  uint32_t GetMaxConnections() const { return m_maxConnections.load(); }
  uint32_t GetMaxPeerConnections() const { return m_maxPeerConnections.load(); }
  void SetConnectionLimits(uint32_t total, uint32_t perAddress) {
    m_maxConnections.store(total);
    m_maxPeerConnections.store(perAddress);
  }
  // The bytes all connections' unfinished frames may hold together beyond
  // their own shares (default KVX_NET_FRAME_BUDGET_MIB MiB).
  void SetFrameBudget(uint64_t bytes) { m_frameBudget.SetLimit(bytes); }
  KVX_NetFrameBudget* GetFrameBudget() { return &m_frameBudget; }
  // Largest file an upload may declare on connections accepted from then on
  // (KVX_NetTransport::SetTransferLimit).
  void SetTransferLimit(uint64_t bytes) { m_transferLimit.store(bytes); }

  // How far a request held half-sent may fall behind before its connection
  // is closed: the time without a byte of it, or the time it lags behind
  // KVX_NET_REQUEST_RECEIVE_FLOOR bytes a second (default
  // KVX_NET_REQUEST_RECEIVE_MS). Not a time for the whole request.
  uint32_t GetRequestReceiveTime() const { return m_requestReceive.load(); }
  void SetRequestReceiveTime(uint32_t ms) { m_requestReceive.store(ms); }

  // The login grace (default KVX_NET_LOGIN_GRACE), within the handshake
  // limit.
  uint32_t GetLoginGrace() const;
  void SetLoginGrace(uint32_t ms) { m_loginGrace.store(ms); }
  // Places that only administrators' logins take: KVX_NET_ADMIN_PLACES,
  // at most a quarter of the limit in all; 0 without a limit.
  uint32_t GetAdminPlaces() const;

  // A login of account is accepted on connection: 1 when it holds a place
  // now, 0 when the account holds its most connections or the places left
  // are the administrators' (reported; *why, may be null, says which:
  // KVX_NET_PLACE_...). Connection threads.
  int TakeLoginPlace(KVX_NetServerAgent* connection, const char* account, int administrator,
                     uint32_t* why = nullptr);
  // The connection logged out: its place is free.
  void ReleaseLoginPlace(KVX_NetServerAgent* connection);

 protected:
  void SetServerValid(int valid) { m_serverValid = valid; }

 private:
  friend class KVX_NetServerAgent;
  int OpenListener(const char* listenAddress, uint16_t port, uint32_t* error);
  // Accepts what waits at listenFd (at most KVX_ACCEPT_BURST); those whose peer
  // has gone already are closed (Left), the others placed (AcceptOne).
  void AcceptBurst(int listenFd);
  void AcceptOne(int fd, const struct sockaddr_storage& address);
  // A connection whose peer closed before it said anything is closed
  // (NoteEnded).
  void Left(int fd, const struct sockaddr_storage& address);
  // A connection of source ended before its set-up: its peer left, reset
  // it, or broke the TLS handshake off. A few are no one's concern (a port
  // check); a churn of them from one source is written, summed with its
  // count (m_ended). Any thread.
  void NoteEnded(const std::string& source);
  // Makes the accepted fd a connection, within the limits. One that has
  // spoken and finds no place waits for one from spokeSince (0: now) until
  // KVX_NET_PLACE_WAIT has passed. 1 when it was made a connection or
  // refused; else it waits (a newcomer in m_waiting, one that waited
  // already where the caller keeps it): -1 when the server is full, 0 when
  // its address is.
  int Admit(int fd, const struct sockaddr_storage& address, uint64_t spokeSince = 0);
  // The waiting connections that spoke, left or waited out their time, and
  // those waiting for a place (fds from first on are theirs, as polled;
  // ended: a connection has ended since the last round).
  void ServeWaiting(const std::vector<struct pollfd>& fds, size_t first, int ended);
  // 1 when the connections alive hold every place.
  int IsFull();
  // Whether agent gives its place to a newcomer, and as what: kKeeps, or
  // the kind of connection it is, those to go first the lowest. Under
  // m_agentLock.
  enum : int { kKeeps = 0, kSentNothing = 1, kSetUpUnfinished = 2, kNoLogin = 3 };
  static int GivesWay(KVX_NetServerAgent* agent, uint64_t grace, uint64_t stall);
  // 1 when a connection from address (no port) is within the limits, or
  // has made room by dropping a connection that makes no progress (see
  // above; at its address's limit only one that spoke makes room); else
  // gives the refusal's kind in *refusal (KVX_ERR_NET_ADDRESS_FULL or
  // KVX_ERR_NET_SERVER_FULL) and, when report is set, reports it. Accept
  // thread only.
  int WithinLimits(const char* address, int spoke, uint32_t* refusal, int report = 1);
  // 1 when a refused connection may be told why now (see
  // KVX_NET_REFUSALS_TOLD). Accept thread only.
  int MayTellRefusal();
  // A warning for a refused or displaced connection, summed up in the
  // refusal log by address (IPv6 by its /64) and kind.
  void ReportLimit(const char* kind, const char* address, const char* line);
  // Destroys agents whose thread has ended (all of them with all set).
  void ReapAgents(int all);
  // An agent's thread has ended; wakes the accept loop to reap it.
  void NotifyFinished();
  ssl_ctx_st* GetContext() const { return m_context; }

  int m_serverValid = 0;
  char m_version[KVX_NET_VERSION_SIZE] = {};
  char m_hostName[KVX_NAME_SIZE] = {};
  uint16_t m_listenPort = 0;
  uint64_t m_startTime = 0;
  std::atomic<uint32_t> m_handshakeTimeout{KVX_NET_DEFAULT_LOGIN_TIMEOUT};
  std::atomic<uint32_t> m_idleTimeout{0};
  std::atomic<uint32_t> m_loginGrace{KVX_NET_LOGIN_GRACE};
  std::atomic<uint32_t> m_setupTimeout{KVX_NET_SETUP_TIMEOUT};
  std::atomic<uint32_t> m_setupStall{KVX_NET_SETUP_STALL};
  std::atomic<uint32_t> m_requestReceive{KVX_NET_REQUEST_RECEIVE_MS};
  std::atomic<uint32_t> m_maxConnections{KVX_NET_DEFAULT_MAX_CONNECTIONS};
  std::atomic<uint32_t> m_maxPeerConnections{KVX_NET_DEFAULT_MAX_PEER_CONNECTIONS};
  std::atomic<uint64_t> m_transferLimit{KVX_NET_TRANSFER_MAX};
  KVX_NetFrameBudget m_frameBudget{static_cast<uint64_t>(KVX_NET_FRAME_BUDGET_MIB) * 1024 * 1024};
  std::vector<int> m_listenFds;
  // Accepted while the server was full, before they said anything, or
  // waiting for a place since they spoke (accept thread only; the oldest
  // first).
  struct tagWAITING {
    int fd;
    uint64_t since;
    struct sockaddr_storage address;
    // Refused for want of a place: waits only to be told why.
    int refused;
    // It has spoken and waits for a place since then (0: not yet spoken).
    uint64_t spokeSince;
  };
  static constexpr size_t kWaitingRoom = 1024;
  // Connections ended before their set-up, by source: written from the
  // habit on.
  static constexpr uint32_t kEndedHabit = 60;
  KVX_HabitCount m_ended{kEndedHabit};
  std::vector<tagWAITING> m_waiting;
  // Those waiting for a place are tried every kPlaceRetryMs, at most
  // kPlaceTries of them a round (accept thread only).
  static constexpr int kPlaceRetryMs = 20;
  static constexpr uint32_t kPlaceTries = 8;
  uint64_t m_placesTriedAt = 0;
  // Since when the ports wait for a descriptor to come back (0: they do
  // not): until a connection ends, or kShortageRetryMs.
  static constexpr int kShortageRetryMs = 1000;
  uint64_t m_acceptPausedAt = 0;
  int m_wakeFd = -1;  // eventfd: stop and reap requests
  // Refusals told in the current second (accept thread only).
  uint64_t m_toldSecond = 0;
  uint32_t m_toldInSecond = 0;
  ssl_ctx_st* m_context = nullptr;
  std::mutex m_agentLock;
  std::vector<std::unique_ptr<KVX_NetServerAgent>> m_agents;
  uint32_t m_nextId = 1;
  std::atomic<int> m_stopping{0};
};
