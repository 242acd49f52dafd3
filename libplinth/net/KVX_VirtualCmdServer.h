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
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVX_NetMessage;
class KVX_NetServerAgent;
struct ssl_ctx_st;

constexpr size_t KVX_NET_VERSION_SIZE = 64;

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
  // Time one connection has for its TLS handshake and set-up (default 10000 ms).
  uint32_t GetHandshakeTimeout() const { return m_handshakeTimeout.load(); }
  void SetHandshakeTimeout(uint32_t ms) { m_handshakeTimeout.store(ms); }

 protected:
  void SetServerValid(int valid) { m_serverValid = valid; }

 private:
  friend class KVX_NetServerAgent;
  int OpenListener(const char* listenAddress, uint16_t port, uint32_t* error);
  void AcceptOne(int listenFd);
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
  std::atomic<uint32_t> m_handshakeTimeout{10000};
  std::vector<int> m_listenFds;
  int m_wakeFd = -1;  // eventfd: stop and reap requests
  ssl_ctx_st* m_context = nullptr;
  std::mutex m_agentLock;
  std::vector<std::unique_ptr<KVX_NetServerAgent>> m_agents;
  uint32_t m_nextId = 1;
  std::atomic<int> m_stopping{0};
};
