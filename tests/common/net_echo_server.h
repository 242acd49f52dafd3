#pragma once
// A control server for transport tests. Requests by name:
//   "Echo"          copies the request's fields into an "OK" reply
//   "Fail"          the handler returns 0
//   "NotOk"         the handler returns 1 with a reply named "Maybe"
//   "Sleep"         waits "Ms" milliseconds, then echoes
//   "Login"         sets the connection's authenticated flag
//   "AllowDownload" / "AllowUpload"  records "Path" for this connection
//   "Huge"          answers "OK" with a field over the frame cap
//   "OutOfMemory"   the handler's allocation fails (std::bad_alloc)
//   "Times"         answers the four session times and the login mode
//                   as the server's end holds them
// Every event is journalled as "connect <id>", "<name> <id>", "disconnect <id>".
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"

// Holds the construction error: a base, so it exists before the server's
// constructor writes it.
struct NetErrorHolder {
  uint32_t m_error = 0;
};

class NetEchoServer : private NetErrorHolder, public KVX_VirtualCmdServer {
 public:
  // Listens on a free loopback port; Lock has been called when IsValid.
  explicit NetEchoServer(uint16_t port = 0, uint32_t loginMode = 1);
  ~NetEchoServer() override;

  int DoCommand(KVX_NetServerAgent* connection, KVX_NetMessage* request, KVX_NetMessage* reply) override;
  int ConnectEvent(KVX_NetServerAgent* connection) override;
  int DisconnectEvent(KVX_NetServerAgent* connection) override;
  uint32_t GetServerLoginMode() override { return m_loginMode; }

  std::vector<std::string> Journal();
  // Waits (bounded) until no connection is alive; false when some still are.
  bool WaitIdle();
  uint32_t GetError() const { return m_error; }

 private:
  void Note(const std::string& line);
  uint32_t m_loginMode;
  std::mutex m_lock;
  std::vector<std::string> m_journal;
};

// Fields of at least bytes value bytes in all.
void NetAddBulk(KVX_ConfigObj* data, uint64_t bytes);

// A connected client transport, or a failed test.
bool NetConnect(KVX_NetTransport* transport, uint16_t port, uint32_t* status = nullptr);

// One request and its reply; false when either leg fails.
bool NetCall(KVX_NetTransport* transport, KVX_NetMessage* request, KVX_NetMessage* reply,
             uint32_t* status = nullptr, uint32_t timeoutMs = 20000);
// Sends "name" with one text field "Path" (empty path: no field).
bool NetCallPath(KVX_NetTransport* transport, const char* name, const std::string& path);

// Progress that remembers every value; onProgress runs inside SetProgress.
class NetProgress : public KVX_ProgressObj {
 public:
  uint32_t GetProgress() override { return m_values.empty() ? 0 : m_values.back(); }
  void SetProgress(uint32_t progress) override;
  uint32_t GetProcessStatus() override { return 0; }
  const char* GetStatusString() override { return ""; }

  std::vector<uint32_t> m_values;
  uint32_t m_triggerAt = 1000;  // onProgress runs once when a value reaches it
  void (*m_onProgress)(void* context) = nullptr;
  void* m_context = nullptr;
};
