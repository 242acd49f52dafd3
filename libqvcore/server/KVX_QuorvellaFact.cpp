/*
 * Makes, finds and removes the agents that serve the connections of the control port, each kept
 * under its connection's id. An agent is built from the shared settings, the stop event and the
 * control object, and belongs to the list from CreateAgent until DeleteAgent or the destructor
 * deletes it. One mutex guards both the list and the server pointer, so an agent gets whatever
 * server SetServer stored before it was made.
 */
#include "libqvcore/server/KVX_QuorvellaFact.h"

#include <cinttypes>
#include <memory>
#include <new>

#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

KVX_QuorvellaFact::KVX_QuorvellaFact(KVP_Config* config, KVX_SizeConfigUser* user, KVX_DebugLog* debugLog,
                                     KVX_QuorvellaCtrl* ctrl)
    : m_stopEvent(1, 0), m_config(config), m_user(user), m_debugLog(debugLog), m_ctrl(ctrl) {
  // A constructor returns nothing, so a stop event that could not be made is reported through
  // IsConstructed().
  m_constructed = m_stopEvent.IsValid() ? 1 : 0;
}

KVX_QuorvellaFact::~KVX_QuorvellaFact() {
  std::lock_guard<std::mutex> hold(m_agentLock);
  // The list holds plain pointers: the agents go first, while their entries can still be walked.
  for (auto* item = m_agents.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  m_agents.Clear();
}

void KVX_QuorvellaFact::SetServer(KVX_QuorvellaServer* server) {
  std::lock_guard<std::mutex> hold(m_agentLock);
  m_server = server;
}

uint32_t KVX_QuorvellaFact::GetAgentCount() {
  std::lock_guard<std::mutex> hold(m_agentLock);
  return m_agents.Count();
}

void KVX_QuorvellaFact::VisitAgents(const std::function<void(KVX_QuorvellaAgent&)>& visit) {
  std::lock_guard<std::mutex> hold(m_agentLock);
  for (auto* item = m_agents.GetHead(); item != nullptr; item = item->GetNext()) visit(*item->GetPayload());
}

KVX_QuorvellaVirtual* KVX_QuorvellaFact::CreateAgent(KVX_NetServerAgent* connection) {
  if (connection == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(m_agentLock);
  // Held here until the list has taken it, so both error returns below delete the agent.
  std::unique_ptr<KVX_QuorvellaAgent> agent(new (std::nothrow) KVX_QuorvellaAgent(
      m_config, m_user, m_debugLog, &m_stopEvent, m_server, connection, m_ctrl));
  if (!agent || !agent->IsValid()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create KVX_QuorvellaAgent");
    return nullptr;
  }
  const uint32_t id = connection->GetId();
  if (!m_agents.AddItemToTail(agent.get(), id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create KVX_QuorvellaAgent");
    return nullptr;
  }
  // Still under the lock: no other thread can find the agent before it knows its id.
  agent->SetConnectionId(id);
  return agent.release();
}

KVX_QuorvellaVirtual* KVX_QuorvellaFact::GetAgent(uint32_t connectionId) {
  std::lock_guard<std::mutex> hold(m_agentLock);
  KVX_QuorvellaAgent* agent = nullptr;
  // The lock ends with this call, so the pointer is good only until DeleteAgent runs for the same
  // id.
  if (!m_agents.GetItem(connectionId, &agent) || agent == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Invalid agent Id - %" PRIu32, connectionId);
    return nullptr;
  }
  return agent;
}

int KVX_QuorvellaFact::DeleteAgent(uint32_t connectionId) {
  KVX_QuorvellaAgent* agent = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_agentLock);
    // Lookup and removal share one lock, so of two calls for the same id one gets the agent to
    // delete and the other returns 0.
    if (!m_agents.GetItem(connectionId, &agent)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Invalid agent Id - %" PRIu32, connectionId);
      return 0;
    }
    m_agents.DeleteItem(connectionId);
  }
  // Out of the list, the agent is its ending connection's alone: what the
  // connection left half made is undone (a change saved to the profile)
  // without the agents' lock held.
  if (!m_closing.load()) agent->EndConnection();
  delete agent;
  if (m_ctrl != nullptr) {
    m_ctrl->ReleaseAgentTasks(connectionId);
    // What the connection staged for an import that never came.
    m_ctrl->GetReportManager()->ClearUploads(connectionId);
    // Its report views end with it.
    m_ctrl->GetReportManager()->DeleteReportViews(connectionId);
  }
  return 1;
}

uint32_t KVX_QuorvellaFact::GetLoginMode() { return KVX_AgentLogin::GetAnnouncedLoginMode(m_user); }
