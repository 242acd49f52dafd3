#include "libqvcore/server/KVX_AgentConfigChange.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_QuorvellaFact.h"

KVX_AgentConfigChange::KVX_AgentConfigChange(KVX_QuorvellaAgent& agent)
    : m_agent(&agent), m_user(agent.GetUserConfig()), m_ctrl(agent.GetCtrl()) {}

KVX_AgentConfigChange::KVX_AgentConfigChange(KVX_QuorvellaCtrl* ctrl)
    : m_agent(nullptr), m_user(ctrl != nullptr ? ctrl->GetUserConfig() : nullptr), m_ctrl(ctrl) {}

int KVX_AgentConfigChange::Commit(const Change& change, uint32_t parts) {
  return Run(change, [parts](KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved) {
    return live->TakeSaved(saved, parts);
  });
}

int KVX_AgentConfigChange::CommitReplayed(const Change& change) {
  return Run(change, [&change](KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved) {
    return change(live) && live->TakeSaved(saved, 0);
  });
}

int KVX_AgentConfigChange::Run(const Change& change, const Adopt& adopt) {
  KVX_SizeConfigUser* live = m_user;
  if (live == nullptr) return 0;
  // On the heap: a profile is large for a connection thread's stack.
  std::unique_ptr<KVX_SizeConfigUser> copy(new (std::nothrow)
                                               KVX_SizeConfigUser(live->GetProductConfig(), live->GetOptions()));
  if (!copy || !copy->CopyStored(live)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot copy the user configuration.");
    return 0;
  }
  const std::string verifier = live->GetServerPassword();
  if (!change(copy.get())) return 0;
  // A reports folder the next start would refuse is refused now, whichever
  // door set it, with the reason; one that may be used is held from now on.
  if (m_ctrl != nullptr &&
      strcmp(copy->GetConfiguredReportsDirectory(), live->GetConfiguredReportsDirectory()) != 0) {
    std::string why;
    if (!m_ctrl->ReserveReportsFolder(copy->GetConfiguredReportsDirectory(), &why)) {
      m_refusal = "The configuration is not saved: " + why;
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", m_refusal.c_str());
      if (m_agent != nullptr) KVX_SetRefusalReason(m_refusal.c_str());
      return 0;
    }
  }
  uint32_t error = 0;
  if (!copy->SaveConfig(&error)) {
    m_saveFailure = SaveFailureText(copy.get(), error);
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", m_saveFailure.c_str());
    return 0;
  }
  // A new administrator password makes the first one's file stale.
  if (verifier != copy->GetServerPassword()) KVX_AgentLogin::ForgetChangedInitialPassword(copy.get());
  if (!adopt(live, copy.get())) {
    // The file holds the change; the server takes it at its next start.
    KVX_REPORT(KVX_LEVEL_ERROR, "The saved user configuration cannot be put in use.");
    SettleSessions();
    return 0;
  }
  SettleSessions();
  return 1;
}

void KVX_AgentConfigChange::SettleSessions() {
  if (m_agent != nullptr) m_agent->GetLogin()->FollowAccount();
  KVX_QuorvellaFact* factory = m_ctrl != nullptr ? m_ctrl->GetFactory() : nullptr;
  if (factory == nullptr) return;
  factory->VisitAgents([this](KVX_QuorvellaAgent& other) {
    if (&other != m_agent) other.GetLogin()->CutIfAccountChanged();
  });
}

std::string KVX_AgentConfigChange::SaveFailureText(const KVX_SizeConfigUser* user, uint32_t error) {
  char reason[KVX_ERROR_TEXT_SIZE];
  return std::string("Cannot save user configuration file. ") + user->GetConfigFileName() + ": " +
         KVX_GetErrorDescr(error != 0 ? error : EIO, reason, sizeof(reason));
}
