#pragma once
// One accepted control connection on the server, served by a thread of its
// own: the TLS handshake and set-up under the server's time limit, then
// ConnectEvent, one DoCommand per request with a fresh reply, file transfers,
// and DisconnectEvent after the last request.
//
// Until a handler marks the connection authenticated, the server's handshake
// limit keeps running (a connection that has not logged in when it ends is
// closed) and frames are held to KVX_NET_LOGIN_MAX_PAYLOAD. A logged-in
// connection may be closed after the server's idle limit without a request.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVX_NetLink;
class KVX_NetMessage;
class KVX_NetTransport;
class KVX_VirtualCmdServer;

class KVX_NetServerAgent : public KVX_ThreadObj {
 public:
  // Takes link (an accepted socket) from host (its address without port);
  // server outlives the agent.
  KVX_NetServerAgent(KVX_VirtualCmdServer* server, KVX_NetLink* link, uint32_t id, const char* host = "");
  // Stops and joins the thread, then closes the connection.
  ~KVX_NetServerAgent() override;

  uint32_t GetId() const { return m_id; }
  int SetId(uint32_t id) {
    m_id = id;
    return 1;
  }
  // Set by the login handler when a login is accepted (and cleared when a
  // new login begins); file transfers and frames over
  // KVX_NET_LOGIN_MAX_PAYLOAD are taken only while it is set.
  int IsAuthenticated() const { return m_authenticated.load(); }
  // Logging out also gives back the login's place.
  void SetAuthenticated(int authenticated);
  // Before a login is accepted: the place of account (the administrator's
  // when administrator is set) on the server (KVX_VirtualCmdServer::
  // TakeLoginPlace). 1 when it has one; 0 when the login must be refused.
  int TakeLoginPlace(const char* account, int administrator, uint32_t* why = nullptr);
  KVX_NetTransport* GetTransport() { return m_transport.get(); }
  // Lets the thread begin: handshake, set-up, then requests. 1.
  int Start();
  // 1 for the transport's own control codes (2 to 10).
  static int IsInternalCommand(uint32_t controlCode) {
    return controlCode >= 2 && controlCode <= 10 ? 1 : 0;
  }

  // Paths this connection may download from or upload to, recorded in
  // canonical form (the folder with every link resolved, then the file name
  // as given). A transfer of any other path is refused. 0 when the folder
  // does not exist or the path is not absolute.
  int AllowDownload(const char* path);
  int AllowUpload(const char* path);

  // Closes the connection under the thread and asks it to stop. Any thread.
  void Shutdown();
  // Shutdown, for a connection that gives its place to a new one: no longer
  // counted against the limits while its thread ends. Any thread.
  void Drop() {
    m_dropped.store(1);
    Shutdown();
  }
  int IsDropped() const { return m_dropped.load(); }
  // 1 once the thread has ended the connection (the server then reaps it).
  int IsFinished() const { return m_finished.load(); }
  // The peer's address without port.
  const std::string& GetHost() const { return m_host; }
  // What the server's places count by: the address, an IPv6 one by its /64.
  const std::string& GetPlaceKey() const { return m_placeKey; }
  // 1 once the TLS handshake and the set-up exchange are done.
  int IsSetUp() const { return m_setUp.load(); }
  // 1 while a request of the connection is being answered.
  int IsInRequest() const { return m_inRequest.load(); }
  // A connection the server refused (KVX_ERR_NET_ADDRESS_FULL or
  // KVX_ERR_NET_SERVER_FULL; 0 for one it serves): its thread answers the
  // set-up with the refusal and ends. It holds no place. Before Start.
  void SetRefusal(uint32_t refusal) {
    m_refusal = refusal;
    m_dropped.store(refusal != 0 ? 1 : 0);
  }
  uint32_t GetRefusal() const { return m_refusal; }

  // An operation (what) that needs a login, sent before one: written to the
  // server's refusal log; the connection is closed once it has been
  // answered, at the KVX_NET_REFUSALS_BEFORE_LOGIN-th such refusal. Its
  // thread only.
  void RefuseBeforeLogin(const char* what);
  // When the connection was accepted and last answered a request
  // (monotonic ms).
  uint64_t GetAcceptTime() const { return m_acceptTime; }
  uint64_t GetLastRequestTime() const { return m_lastRequest.load(); }

  void ThreadFunc() override;

 private:
  // Serves one file transfer request (control codes 4 and 5).
  void ServeTransfer(KVX_NetMessage* request);
  // A request read past for want of frame budget: logged by source and
  // answered "ERR" with the reason (a transfer's stray frame is dropped).
  void AnswerOverBudget(KVX_NetMessage* request);
  // Canonical form of path, as AllowDownload records it. 0 when it has none.
  static int Canonicalize(const char* path, std::string* out);
  int IsAllowed(const std::set<std::string>& allowed, const char* path);

  friend class KVX_VirtualCmdServer;

  KVX_VirtualCmdServer* m_server;
  std::unique_ptr<KVX_NetTransport> m_transport;
  uint32_t m_id;
  std::string m_host;
  std::string m_placeKey;
  std::atomic<int> m_setUp{0};
  std::atomic<int> m_inRequest{0};
  uint32_t m_refusal = 0;
  uint32_t m_refusedBeforeLogin = 0;
  uint64_t m_acceptTime = 0;
  std::atomic<uint64_t> m_lastRequest{0};
  // The login place held (under the server's agent lock): its account, and
  // whether it is the administrator's.
  int m_placeHeld = 0;
  int m_placeAdmin = 0;
  std::string m_placeAccount;
  std::atomic<int> m_authenticated{0};
  std::atomic<int> m_finished{0};
  std::atomic<int> m_dropped{0};
  KVX_Event m_startEvent;
  std::mutex m_allowLock;
  std::set<std::string> m_downloads;
  std::set<std::string> m_uploads;
};
