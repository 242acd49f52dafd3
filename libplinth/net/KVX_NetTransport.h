#pragma once
// The control transport: named messages and file transfers over one TLS
// connection.
//
// Client:
//   KVX_NetTransport t(nullptr);
//   t.Connect("host", port, 10000, &status);   // TCP + TLS + pinning + set-up
//   msg.Init("GetStatus"); ...fields...;
//   t.SendMessageA(0, &msg, &status);          // numbered by the transport
//   t.WaitForMessage(60000, &reply, &status);  // only the reply to that number
//   t.DownloadFile(serverPath, localPath, 1, &status, progress);
// The server's certificate is pinned per "host:port" in "known_servers" of
// the client's configuration folder: the first connect stores it, a changed
// one fails Connect before anything is sent.
//
// Server: KVX_VirtualCmdServer listens and makes one KVX_NetServerAgent per
// accepted connection. The agent's thread runs Accept (handshake and
// set-up), then takes each request with WaitForMessage, has the server's
// DoCommand fill a fresh reply and sends it with SendMessageA(request's
// number, ...). File transfer requests are served by the agent itself, and
// only for paths that a handler allowed on that connection after login
// (KVX_NetServerAgent::AllowDownload / AllowUpload).
//
// Wire: after the handshake each message is one frame: a 88-byte header
// ("QVNM", version, sequence number, control code, control flags, payload
// length, 64-byte zero-padded name), then the payload: the data node in the
// configuration-object codec (raw bytes for file chunks). Payloads over
// 64 MiB are never sent and close the connection when announced. A server
// end takes at most KVX_NET_LOGIN_MAX_PAYLOAD bytes per frame until its
// owner raises the limit after a login: before it, only the set-up and the
// login (and the few requests that need none) are expected. The read
// buffer grows with the bytes that have arrived, never to a length that was
// only announced.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_NetFrameBudget;
class KVX_NetLink;
class KVX_NetMessage;
class KVX_NetServerAgent;
class KVX_ProgressObj;

constexpr uint32_t KVX_NET_MAX_PAYLOAD = 64u * 1024 * 1024;
// Largest payload a server takes before a login: a set-up, or a login with
// names of at most 259 bytes and a password of at most 4,095 characters of
// up to four bytes, sealed in hex (about 34 KiB at the most).
constexpr uint32_t KVX_NET_LOGIN_MAX_PAYLOAD = 40 * 1024;
// File bytes per data frame.
constexpr uint32_t KVX_NET_CHUNK_SIZE = 1024 * 1024;
// Largest file a transfer may declare, either way, until the owner sets its
// own bound (SetTransferLimit): every file that travels is a report file.
constexpr uint64_t KVX_NET_TRANSFER_MAX = 4ull << 30;
// Free space the receiving side of a transfer keeps on the file system it
// writes to: a transfer that would leave less is refused at once, and its
// writes stop when others' leave less meanwhile.
constexpr uint64_t KVX_NET_TRANSFER_KEEP_FREE = 64ull << 20;
// How often a download looks at its progress object's cancel.
constexpr uint32_t KVX_NET_CANCEL_POLL_MS = 200;
// Fields of a request decoded without drawing on the budget (about a MiB
// of fields): every request of a client's usual work stays within them.
constexpr uint64_t KVX_NET_FREE_FIELDS = 8192;
// What one decoded field holds in memory, its texts apart.
constexpr uint64_t KVX_NET_FIELD_COST = 128;
// A request's bytes arrive whole within this time, and a second more for
// each 256 KiB it announces; else its connection is closed.
constexpr uint32_t KVX_NET_REQUEST_RECEIVE_MS = 60000;
constexpr uint64_t KVX_NET_REQUEST_RECEIVE_RATE = 256 * 1024;

// Login modes the server announces in the set-up.
constexpr uint32_t KVX_NET_LOGIN_CLIENT_CHECKED = 0;
constexpr uint32_t KVX_NET_LOGIN_PASSWORD = 1;
constexpr uint32_t KVX_NET_LOGIN_SIGNATURE = 2;

class KVX_NetTransport : public KVX_Object {
 public:
  // Takes link (the server end of an accepted connection); a client passes
  // null and connects with Connect.
  explicit KVX_NetTransport(KVX_NetLink* link);
  // Closes the connection.
  ~KVX_NetTransport() override;
  KVX_NetTransport(const KVX_NetTransport&) = delete;
  KVX_NetTransport& operator=(const KVX_NetTransport&) = delete;

  // Opens the connection to host (up to 255 bytes, else ENAMETOOLONG) and
  // port within timeoutMs, then checks the pinned certificate and runs the
  // TLS handshake and the session set-up within the later of that and 5 s. A connection already open is closed first. 1, or 0
  // with *status.
  int Connect(const char* host, uint16_t port, uint32_t timeoutMs, uint32_t* status);
  // Closes the connection now; Connect may open it again. Called while a
  // call of this transport waits (a window's events run during waits), it
  // only shuts the connection down: the waiting call fails and the owner
  // closes it once that call has returned.
  void Close();
  // 1 while a call of this transport runs. A call made meanwhile on the same
  // thread (from a window's event handled during the wait) fails at once
  // with EBUSY and leaves the connection as it is.
  int IsBusy() const { return m_busy; }
  // The connection's socket, -1 when none (to match a wait to it).
  int GetSocketFd() const;

  // Sends name, control code and flags, and data of message. replyTo 0: a new
  // request, numbered by the transport (the number is written into message);
  // else the number of the request this message answers. A message whose
  // payload would pass 64 MiB is not sent (KVX_ERR_NET_TOO_LARGE, the
  // connection stays), nor one the codec refuses (KVX_ERR_NET_BAD_FRAME). A message is sent in one piece or the connection is
  // closed. Blocked writes wait at most the block retry count in seconds.
  int SendMessageA(uint32_t replyTo, KVX_NetMessage* message, uint32_t* status);

  // Waits up to timeoutMs for the peer's next message and stores it into
  // message. A client takes only the reply to its last request: replies to
  // earlier requests (that timed out) are read and dropped. A frame cut by
  // the time-out is kept and completed by the next wait. 1, or 0 with *status
  // (ETIMEDOUT; a bad frame, which also closes the connection).
  int WaitForMessage(uint32_t timeoutMs, KVX_NetMessage* message, uint32_t* status);

  // Copies serverPath of the server to localPath here, in chunks, through a
  // temporary file beside localPath renamed when complete: a failure leaves
  // no partial file. replace 1 replaces an existing localPath; 0 refuses it
  // (EEXIST). progress (may be null) goes from 0 to 100 by bytes, and its
  // IsCancelRequested ends the download within KVX_NET_CANCEL_POLL_MS (ECANCELED).
  // A size the server declares past the transfer limit
  // (KVX_ERR_NET_TRANSFER_TOO_LARGE) or past the local free space it would
  // leave KVX_NET_TRANSFER_KEEP_FREE of (ENOSPC) is refused before anything
  // is written; those refusals, a cancel and free space running short
  // meanwhile close the connection, as the server's data would follow.
  int DownloadFile(const char* serverPath, const char* localPath, uint32_t replace,
                   uint32_t* status, KVX_ProgressObj* progress);
  // Copies localPath (a regular file) to serverPath on the server. The server
  // creates its target as a new file: an existing target is refused whatever
  // replace says. progress goes from 0 to 100 by bytes. A file past the
  // transfer limit is refused here (KVX_ERR_NET_TRANSFER_TOO_LARGE); the
  // server refuses one past its own limit or its free space the same way.
  int UploadFile(const char* localPath, const char* serverPath, uint32_t replace,
                 uint32_t* status, KVX_ProgressObj* progress);

  // Server end: TLS handshake and set-up within timeoutMs, announcing the
  // server's start time and login mode. The payload limit is
  // KVX_NET_LOGIN_MAX_PAYLOAD from here on. 1, or 0 with *status. With
  // refusal (KVX_ERR_NET_ADDRESS_FULL or KVX_ERR_NET_SERVER_FULL), the
  // set-up is answered with that refusal alone, which the client's Connect
  // fails with, and 0 is returned with *status = refusal.
  int Accept(uint32_t timeoutMs, uint64_t serverStartTime, uint32_t loginMode, uint32_t* status,
             uint32_t refusal = 0);

  // Largest payload the peer may announce (at most KVX_NET_MAX_PAYLOAD); a
  // larger one closes the connection (KVX_ERR_NET_TOO_LARGE).
  uint32_t GetPayloadLimit() const { return m_payloadLimit; }
  void SetPayloadLimit(uint32_t bytes) { m_payloadLimit = bytes < KVX_NET_MAX_PAYLOAD ? bytes : KVX_NET_MAX_PAYLOAD; }

  // Server end: the budget its read buffer draws on beyond its own small
  // share (KVX_NetFrameBudget); null (the default) draws on none. A frame
  // whose growth finds the budget spent is read past without being held:
  // WaitForMessage then fails with KVX_ERR_NET_BUDGET, the message holding
  // the refused frame's name, control code and number (no data).
  void SetFrameBudget(KVX_NetFrameBudget* budget);
  // Whose requests this connection's budget draws are (an account, and
  // whether it is an administrator's): its share and the administrators'
  // room are judged by it (KVX_NetFrameBudget). "" before a login.
  void SetBudgetHolder(const std::string& account, int administrator);
  const std::string& GetBudgetHolder() const { return m_holder; }
  // What the last request decoded to beyond the connection's free fields,
  // drawn on the budget until given back here (once it is answered and
  // freed) or at the next request.
  uint64_t GetDecodedCharge() const { return m_decodedCharge; }
  void ReleaseDecoded();
  // How long the bytes of an unfinished request have been arriving (0 when
  // none are) and the length its header announced (0 before the header).
  uint64_t GetUnfinishedMs() const;
  // The account that held the most of the budget when this connection's
  // last request was refused for want of it, and how much ("" when none).
  const std::string& GetRefusalHolder(uint64_t* bytes) const {
    if (bytes != nullptr) *bytes = m_refusalHeld;
    return m_refusalHolder;
  }
  uint32_t GetUnfinishedLength() const { return m_unfinishedLength; }

  // Largest file a transfer may declare, either way (KVX_NET_TRANSFER_MAX
  // until set).
  uint64_t GetTransferLimit() const { return m_transferLimit; }
  void SetTransferLimit(uint64_t bytes) { m_transferLimit = bytes; }

  int IsConnected() const;
  // 1 when there is no connection or its peer has closed it, without a
  // read (KVX_NetLink::IsPeerGone). Safe from any thread.
  int IsPeerGone() const;
  // 1 when the peer ended the connection in order (KVX_NetLink::PeerSaidGoodbye).
  int IsPeerGoodbye() const;
  // KVX_NetLink::IsPeerIdle. Safe from any thread.
  int IsPeerIdle(uint64_t quietMs, int* sentNothing) const;
  // KVX_NetLink::GetPeerOwedMs (0 without a link). Safe from any thread.
  uint64_t GetPeerOwedMs() const;
  // Wakes a thread waiting on this connection and fails every later call; the
  // connection is closed by its owner. Safe from any thread.
  void Shutdown();
  // The peer's address as "address:port" ("" when unconnected).
  const char* GetPeerAddress() const;

  uint64_t GetClientStartTime() const { return m_clientStartTime; }
  void SetClientStartTime(uint64_t time) { m_clientStartTime = time; }
  uint64_t GetClientConnectTime() const { return m_clientConnectTime; }
  void SetClientConnectTime(uint64_t time) { m_clientConnectTime = time; }
  uint64_t GetServerStartTime() const { return m_serverStartTime; }
  void SetServerStartTime(uint64_t time) { m_serverStartTime = time; }
  uint64_t GetServerConnectTime() const { return m_serverConnectTime; }
  void SetServerConnectTime(uint64_t time) { m_serverConnectTime = time; }
  uint32_t GetServerLoginMode() const { return m_serverLoginMode; }
  void SetServerLoginMode(uint32_t mode) { m_serverLoginMode = mode; }
  // Seconds a blocked send waits for the peer to read, and a file transfer
  // for the peer's next frame (default 60).
  uint32_t GetBlockRetryCount() const { return m_blockRetryCount; }
  void SetBlockRetryCount(uint32_t count) { m_blockRetryCount = count; }
  // Kept for callers; the transport does not read them.
  uint32_t GetMsgControlFlags() const { return m_msgControlFlags; }
  void SetMsgControlFlags(uint32_t flags) { m_msgControlFlags = flags; }

 private:
  struct Frame;
  // Marks the transport busy for one public call.
  class BusyScope;

  // Sends one frame; payload is sent as it is.
  int SendFrame(uint32_t sequence, uint32_t code, uint32_t flags, const char* name,
                const void* payload, size_t length, uint32_t* status);
  // Sends a frame whose payload is the codec of message's data.
  int SendEncoded(uint32_t sequence, KVX_NetMessage* message, uint32_t* status);
  // Tells the peer a transfer under sequence ends with error; 0 with *status set to it.
  int AbortTransfer(uint32_t sequence, uint32_t error, uint32_t* status);
  // Reads the next whole frame before deadline into *frame.
  int ReadFrame(uint64_t deadline, Frame* frame, uint32_t* status);
  // The payload bytes read so far of a frame not yet whole.
  uint64_t PendingPayload() const;
  // Reads frames until one carries sequence (0: any), before deadline.
  int ReadFrameFor(uint32_t sequence, uint64_t deadline, Frame* frame, uint32_t* status);
  // Connect's set-up exchange on the secure link: the session's times.
  int SetUp(uint64_t startTime, uint64_t connectTime, uint64_t deadline, uint32_t* status);
  // Decodes frame's payload into message (name, code, flags, number, data).
  int DecodeFrame(Frame* frame, KVX_NetMessage* message, uint32_t* status);
  // Fails and drops the connection after a broken stream.
  int Fail(uint32_t code, uint32_t* status);
  uint32_t NextSequence();
  uint32_t StallMs() const;
  // Drops the read buffer of an idle connection once a large frame is done.
  void TrimInput();
  // Draws on the budget for a read buffer of size bytes: 1, or 0 when it has no room.
  int ChargeInput(size_t size);
  // Frees the read buffer and gives its draw back.
  void ReleaseInput();
  // Remembers who holds the most of the budget as a request is refused.
  void NoteRefusalHolder();

  // Server end of the transfers; the agent has checked the request and
  // opened the file (fd) or the target's folder (dirFd).
  int ServeDownload(uint32_t sequence, int fd, uint64_t size, uint32_t* status);
  int ServeUpload(uint32_t sequence, int dirFd, const char* name, uint64_t size,
                  uint32_t* status);
  int RefuseTransfer(uint32_t sequence, uint32_t code, uint32_t* status);
  friend class KVX_NetServerAgent;

  std::unique_ptr<KVX_NetLink> m_link;
  std::vector<char> m_input;  // bytes read and not yet taken as frames
  size_t m_inputStart = 0;     // first unread byte of m_input
  size_t m_inputEnd = 0;       // end of the bytes read
  KVX_NetFrameBudget* m_budget = nullptr;
  uint64_t m_charged = 0;      // bytes of m_input drawn on m_budget
  uint64_t m_decodedCharge = 0;  // drawn on m_budget for the last request's fields
  std::string m_holder;          // account the draws are made for
  int m_holderAdmin = 1;
  uint64_t m_unfinishedSince = 0;  // when the unfinished frame's first bytes came (monotonic ms)
  uint32_t m_unfinishedLength = 0;
  std::string m_refusalHolder;  // who held the most at the last refusal
  uint64_t m_refusalHeld = 0;
  uint64_t m_discardLeft = 0;  // bytes of a refused frame still to read past
  std::unique_ptr<Frame> m_refusedFrame;
  std::string m_output;        // small frame being sent (reused)
  uint32_t m_lastSequence = 0;  // last request sent (client) or 0
  uint32_t m_payloadLimit = KVX_NET_MAX_PAYLOAD;
  uint64_t m_transferLimit = KVX_NET_TRANSFER_MAX;
  int m_isClient = 0;
  uint64_t m_clientStartTime = 0;
  uint64_t m_clientConnectTime = 0;
  uint64_t m_serverStartTime = 0;
  uint64_t m_serverConnectTime = 0;
  uint32_t m_serverLoginMode = 0;
  uint32_t m_blockRetryCount = 60;
  uint32_t m_msgControlFlags = 0;
  int m_busy = 0;
};
