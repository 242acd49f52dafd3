#pragma once
// One TLS stream over a TCP socket: the byte pipe under a KVX_NetTransport.
// The socket is non-blocking; every wait has a deadline on the monotonic
// clock (milliseconds, see NowMs), so a silent peer never blocks a thread for
// good. A link is used by one thread at a time; Shutdown may be called from
// any thread to wake that thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

struct ssl_st;
struct ssl_ctx_st;

// Lower-case hex SHA-256 of a certificate (64 digits and a terminator).
constexpr size_t KVX_NET_FINGERPRINT_SIZE = 65;
// Longest host name a client connects to.
constexpr size_t KVX_NET_HOST_SIZE = 256;

// Stands in for poll(2) on one socket: waits up to timeoutMs (-1: without
// end) until fd can read (forWrite 0) or write. >0 ready, 0 timed out, <0
// with errno (EINTR: asked again; any other ends the wait with that code).
using KVX_NetWaitFn = int (*)(int fd, int forWrite, int timeoutMs);

class KVX_NetLink : public KVX_Object {
 public:
  // Sets the wait of every link of this process (null: poll) and returns the
  // one it replaces. A program with a window sets one that keeps the
  // window's events going while its thread waits on a server.
  static KVX_NetWaitFn SetWaitFunction(KVX_NetWaitFn wait);
  // The plain wait: poll(2) on fd.
  static int PollWait(int fd, int forWrite, int timeoutMs);
  // Called by a wait function whose time for fd ran out while it could not
  // return (an event loop opened above it holds it): the owner of the call
  // on fd gives it up now instead of when that loop ends. One hook per
  // process (null: none).
  using WaitExpiredFn = void (*)(int fd);
  static void SetWaitExpiredHook(WaitExpiredFn hook);
  static void NotifyWaitExpired(int fd);

  // An unconnected link; Connect makes it a client.
  KVX_NetLink();
  // The server end of an accepted socket: takes fd, shares context (the
  // server's certificate). Accept performs the handshake.
  KVX_NetLink(int fd, ssl_ctx_st* context, const char* peerAddress);
  ~KVX_NetLink() override;
  KVX_NetLink(const KVX_NetLink&) = delete;
  KVX_NetLink& operator=(const KVX_NetLink&) = delete;

  // Monotonic milliseconds; deadlines are NowMs() + a time-out.
  static uint64_t NowMs();
  // A deadline timeoutMs from now (KVX_INFINITE: never).
  static uint64_t DeadlineAfter(uint32_t timeoutMs);

  // TCP connect to host:port (every address the name resolves to, in turn),
  // then the TLS 1.2+ client handshake, all before deadline. The server's
  // certificate fingerprint is then available. 1, or 0 with *status.
  int Connect(const char* host, uint16_t port, uint64_t deadline, uint32_t* status);
  // The same with the TCP connect bound by deadline and the handshake by the
  // later of deadline and handshakeMs after the TCP connection stood; that
  // later deadline is written to *handshakeDeadline.
  int Connect(const char* host, uint16_t port, uint64_t deadline, uint32_t handshakeMs, uint64_t* handshakeDeadline,
              uint32_t* status);
  // Server TLS handshake before deadline. 1, or 0 with *status.
  int Accept(uint64_t deadline, uint32_t* status);

  // Reads up to size bytes (at least one) before deadline: 1 and *got, or 0
  // with *status (ETIMEDOUT, connection closed, TLS failure).
  int Read(void* buffer, size_t size, size_t* got, uint64_t deadline, uint32_t* status);
  // Writes all size bytes; each wait for the peer to take more lasts at
  // most stallMs. 1, or 0 with *status; a write cut in the middle breaks the link.
  int Write(const void* buffer, size_t size, uint32_t stallMs, uint32_t* status);

  int IsOpen() const { return m_ssl != nullptr && m_fd >= 0 && !m_broken; }
  // The socket (-1 when none); for matching a wait to its link only.
  int GetFd() const { return m_fd; }
  // 1 when the peer has closed its end or the socket failed, seen without
  // reading or writing: a peer that went away while nothing was asked of it.
  // Safe from any thread.
  int IsPeerGone() const;
  // 1 once the peer ended the session in order (its TLS goodbye came), as a
  // program closing its connection does; a line cut, a process killed or a
  // socket reset never says it. Any thread.
  int PeerSaidGoodbye() const { return m_goodbye.load(); }
  // The peer's certificate fingerprint after the handshake ("" before).
  const char* GetPeerFingerprint() const { return m_fingerprint; }
  const char* GetPeerAddress() const { return m_peer; }

  // 1 when the peer has sent nothing for quietMs since this end last read or
  // wrote, and nothing it sent waits unread: a peer that idles, not one
  // waiting on this end. *sentNothing (may be null): it has sent no byte at
  // all. Any thread.
  int IsPeerIdle(uint64_t quietMs, int* sentNothing) const;
  // Milliseconds this end has spent waiting on the peer, its wait under way
  // included: what a slow or trickling peer costs, never this end's own
  // delays (a busy machine that takes long to answer adds nothing). Any
  // thread.
  uint64_t GetPeerOwedMs() const;

  // What the socket's reads saw (kept by the TLS layer's socket calls).
  struct tagSOCKET_SIDE {
    int fd = -1;
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> heardMs{0};  // last byte read or written (NowMs)
  };

  // Wakes a thread blocked in this link's Read or Write and fails every later
  // call; the socket stays allocated until Close. Safe from any thread.
  void Shutdown();
  // Ends the session and frees the socket. Owner thread only.
  void Close();

 private:
  // Waits until the socket can read (or write) before deadline.
  int WaitSocket(int forWrite, uint64_t deadline, uint32_t* status);
  // Drives a TLS call that may want to read or write until it completes.
  int Drive(int result, uint64_t deadline, uint32_t* status);
  int ConnectTcp(const char* host, uint16_t port, uint64_t deadline, uint32_t* status);
  int StoreFingerprint();

  int m_fd = -1;
  ssl_st* m_ssl = nullptr;
  ssl_ctx_st* m_context = nullptr;
  std::atomic<int> m_broken{0};
  std::atomic<int> m_goodbye{0};
  tagSOCKET_SIDE m_side;
  std::atomic<uint64_t> m_owedMs{0};        // waits on the peer that have ended
  std::atomic<uint64_t> m_waitingSince{0};  // the wait under way began (0: none)
  char m_fingerprint[KVX_NET_FINGERPRINT_SIZE] = {};
  char m_peer[KVX_NET_HOST_SIZE + 8] = {};
  mutable std::mutex m_fdLock;  // Shutdown and IsPeerGone against Close
};
