#pragma once
// The agent factory of the control port: one agent per open connection, kept
// under the connection's id, and the server stop event that the control
// object's run loop waits on. Connection threads call it at once, so the
// agent list locks itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtualFactory.h"

class KVP_Config;
class KVX_DebugLog;
class KVX_NetServerAgent;
class KVX_QuorvellaAgent;
class KVX_QuorvellaCtrl;
class KVX_QuorvellaServer;
class KVX_SizeConfigUser;

class KVX_QuorvellaFact : public KVX_QuorvellaVirtualFactory {
 public:
  // Nothing is owned but the agents. ctrl may be null (then no request
  // records or upload folders are cleared when an agent goes).
  KVX_QuorvellaFact(KVP_Config* config, KVX_SizeConfigUser* user, KVX_DebugLog* debugLog, KVX_QuorvellaCtrl* ctrl);
  // Deletes the agents left; the protocol server is gone by then.
  ~KVX_QuorvellaFact() override;
  KVX_QuorvellaFact(const KVX_QuorvellaFact&) = delete;
  KVX_QuorvellaFact& operator=(const KVX_QuorvellaFact&) = delete;

  int IsConstructed() const { return m_constructed; }
  KVX_Event* GetStopEvent() { return &m_stopEvent; }
  // The protocol server, handed to agents made from now on.
  void SetServer(KVX_QuorvellaServer* server);
  uint32_t GetAgentCount();
  // Calls visit for every agent, under the list's lock: none goes meanwhile.
  // visit must not call the factory. The caller may hold the server-state
  // mutex: the list is locked after it, never before.
  void VisitAgents(const std::function<void(KVX_QuorvellaAgent&)>& visit);

  KVX_QuorvellaVirtual* CreateAgent(KVX_NetServerAgent* connection) override;
  KVX_QuorvellaVirtual* GetAgent(uint32_t connectionId) override;
  int DeleteAgent(uint32_t connectionId) override;
  // The server stops: its connections end by its hand, not their clients',
  // so what a connection left unfinished stays as the client left it.
  void SetClosing() { m_closing.store(1); }
  // The mode clients log in with (KVX_AgentLogin::GetAnnouncedLoginMode).
  uint32_t GetLoginMode() override;

 private:
  int m_constructed = 0;
  KVX_Event m_stopEvent;
  KVX_QuorvellaServer* m_server = nullptr;
  std::mutex m_agentLock;
  std::atomic<int> m_closing{0};
  KVX_List<KVX_QuorvellaAgent*> m_agents;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_DebugLog* m_debugLog;
  KVX_QuorvellaCtrl* m_ctrl;
};
