#pragma once
// The network proxy of the operations: each call sends one named request
// over the client's own connection and reads the one reply to it. One call
// at a time per client; objects handed back belong to the caller, objects
// passed in stay the caller's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetLink.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"

class KVX_QuorvellaClient : public KVX_QuorvellaVirtual {
 public:
  KVX_QuorvellaClient();
  // Closes the connection; there is no other way to disconnect.
  ~KVX_QuorvellaClient() override;

  int IsInProcess() override { return 0; }

#define KVX_OP(name, guard, grant, ...) int name(KVX_OP_DECL_PARAMS(__VA_ARGS__)) override;
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

  // Connects the transport (TCP, TLS, pinned certificate, set-up) within
  // timeoutMs. On success host, port and full name change; on failure
  // nothing of the client changes and *status holds the cause.
  int Connect(const char* host, uint16_t port, uint32_t timeoutMs, uint32_t* status);

  const char* GetName() const { return m_hostName; }
  // "host:port" of the last successful Connect.
  const char* GetFullName() const { return m_fullName; }
  // 65535 until the first successful Connect.
  uint16_t GetPort() const { return m_port; }
  // The transport's status of the last failed send or wait.
  uint32_t GetStatusCode() const { return m_statusCode; }
  // Why the server refused the last call or its check failed ("" unsaid).
  const std::string& GetRefusalReason() const { return m_refusalReason; }
  // ": <reason>" to end a line about the refusal, or "" when none was given.
  std::string GetRefusalSuffix() const { return m_refusalReason.empty() ? std::string() : ": " + m_refusalReason; }
  // 1 when the last call was refused because what it sent back was read
  // before another change of it (the window reads it again).
  int IsStaleCopyRefused() const;
  // What a person is told of report reportId of this server, downloaded and
  // then refused by the loader with failure (code's words when it gave no
  // reason): the report, the server and the reason, in one line.
  std::string RefusedReportText(uint32_t reportId, const std::string& failure, uint32_t code) const;
  // The connection itself, for file transfers between calls.
  KVX_NetTransport* GetNetTransport() { return &m_transport; }

  // A bound on each reply (ms; 0: none, the call waits 60 s and the
  // connection stays for a late reply). With a bound, a server that has not
  // answered within it (a reply held back or cut short) is named with the
  // operation in one level 5 line and the connection is closed; a blocked
  // send and a file transfer's next frame wait as long. Clients made later
  // start with the process's bound.
  void SetReplyBound(uint32_t ms);
  uint32_t GetReplyBound() const { return m_replyBound; }
  static void SetDefaultReplyBound(uint32_t ms);
  static uint32_t GetDefaultReplyBound();
  // 1 when a call closed the connection for want of a reply (until the
  // next Connect).
  int IsSilenceClosed() const { return m_silenceClosed; }
  // 1 while a call of this client runs (see KVX_NetTransport::IsBusy).
  int IsBusy() const { return m_inExchange || m_transport.IsBusy(); }
  // 1 while the line naming a server that did not answer is being said: a
  // window that swallows messages of a lost connection lets this one pass.
  int IsReportingSilence() const { return m_reportingSilence; }

  // Whether the lines of a server that did not answer are reported (level
  // 5; default on). A program that says them itself turns them off and
  // reads TakeLastLinkFailure.
  static void SetLinkFailureReports(int on);
  // What the last call of this thread that failed for want of a whole
  // answer met, naming the server and what the call was doing ("Quorvella
  // Server @ h:p closed the connection while listing the reports"); "" when
  // none since the last take.
  static std::string TakeLastLinkFailure();
  // A wait on fd ran past its bound while a window's own event loop held it
  // (see KVX_NetLink::SetWaitExpiredHook): the call waiting on fd is given
  // up now.
  static void WaitExpired(int fd);
  // A file transfer of this connection failed with status while doing
  // activity ("receiving the report file"): with a bound, a stalled one is
  // named and the connection closed as a silent answer is; else what it met
  // is kept for TakeLastLinkFailure.
  void GiveUpTransfer(const char* activity, uint32_t status);

 protected:
  // One request and its reply for operation op with the caller's arguments.
  int Exchange(uint32_t op, tagKVX_OP_ARG* args);

 private:
  int BuildRequest(const tagKVX_OP_DESCR& op, tagKVX_OP_ARG* args);
  int ReadReply(const tagKVX_OP_DESCR& op, tagKVX_OP_ARG* args);
  // Takes the caller's objects back out of the request.
  void UnlinkArguments(const tagKVX_OP_DESCR& op, tagKVX_OP_ARG* args);

  // Ends the connection after a wait for op's reply ran out (with a bound).
  void CloseSilent(uint32_t op);
  void CloseSilent(const char* activity, uint32_t waitedMs);
  // Keeps what a call of op met when its connection failed (status).
  void NoteLinkFailure(uint32_t op, uint32_t status);

  uint32_t m_replyTimeout = 60000;
  uint32_t m_replyBound = 0;
  int m_silenceClosed = 0;
  int m_reportingSilence = 0;
  int m_inExchange = 0;
  KVX_NetTransport m_transport;
  KVX_NetMessage m_request;
  KVX_NetMessage m_reply;
  char m_hostName[KVX_NET_HOST_SIZE] = {};
  char m_fullName[KVX_NET_HOST_SIZE + 8] = {};
  uint16_t m_port = 65535;
  uint32_t m_statusCode = 0;
  std::string m_refusalReason;
};
