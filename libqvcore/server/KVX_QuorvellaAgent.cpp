/*
 * Turns each control protocol request into a call on the part of the agent that answers it. The
 * methods generated at the end pack their parameters into one argument array, ask the login
 * whether the operation may run, and hand the array to Serve, which offers it to the operation
 * groups in turn. The groups hold a reference to this agent and reach the shared configuration,
 * user profile and control object through it. EndConnection and the destructor cover the end of a
 * connection.
 */
#include "libqvcore/server/KVX_QuorvellaAgent.h"

#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

// The operation groups are declared after the other members, so the pointers and m_login are
// already set when each group receives *this.
KVX_QuorvellaAgent::KVX_QuorvellaAgent(KVP_Config* config, KVX_SizeConfigUser* user, KVX_DebugLog* debugLog,
                                       KVX_Event* stopEvent, KVX_QuorvellaServer* server,
                                       KVX_NetServerAgent* connection, KVX_QuorvellaCtrl* ctrl)
    : m_config(config),
      m_user(user),
      m_commands(user != nullptr ? user->GetCommandList() : nullptr),
      m_debugLog(debugLog),
      m_stopEvent(stopEvent),
      m_server(server),
      m_connection(connection),
      m_ctrl(ctrl),
      m_taskManager(ctrl != nullptr ? ctrl->GetTaskManager() : nullptr),
      m_batchCommands(ctrl != nullptr ? ctrl->GetBatchCommandList() : nullptr),
      m_login(user, ctrl != nullptr ? ctrl->GetStateLock() : nullptr, connection,
              ctrl != nullptr ? ctrl->GetAccountCheck() : nullptr) {
  m_valid = 1;
}

void KVX_QuorvellaAgent::EndConnection() {
  // Told apart by the TLS goodbye: a client that closes its connection says
  // it; a cut line, a killed process or a reset never does.
  const KVX_NetTransport* transport = m_connection != nullptr ? m_connection->GetTransport() : nullptr;
  // Without a connection or transport the end counts as a cut line, so 0 is passed.
  m_commandOps.UndoUnfinishedAdds(transport != nullptr && transport->IsPeerGoodbye());
}

// The body runs before the members are destroyed, so m_login can still give its names here.
KVX_QuorvellaAgent::~KVX_QuorvellaAgent() {
  // A connection that never logged in was logged as refused, if at all.
  if (m_login.HasLoggedIn() && m_login.GetUserName()[0] != 0 && m_login.GetHostName()[0] != 0)
    KVX_RefusalLog::Server()->NoteAccepted(KVX_LoginBackoff::AddressKey(m_login.PeerAddress()),
                                           m_login.GetUserName(),
                                           std::string("Disconnected: ") + m_login.GetUserName() + "@" +
                                               m_login.GetHostName());
}

void KVX_QuorvellaAgent::RefusePeerValue(const char* operation, const std::string& why) {
  KVX_REPORT(KVX_LEVEL_WARNING, "%s: refused from %s@%s: %s", operation, m_login.GetUserName(),
             m_login.PeerAddress().c_str(), why.c_str());
  KVX_SetRefusalReason(why.c_str());
}

// Login goes straight to m_login, as no group handles it. For the rest, served is kept apart from
// result because 0 is also a valid answer: a group that takes an operation and fails it sets
// served, and no later group is tried. An operation that no group takes returns 0.
int KVX_QuorvellaAgent::Serve(uint32_t op, tagKVX_OP_ARG* args) {
  if (op == KVX_OPID_LoginEx2) return m_login.LoginEx2(args[0].obj, args[1].outObj);
  int served = 0;
  int result = m_statusOps.Serve(op, args, &served);
  if (!served) result = m_commandOps.Serve(op, args, &served);
  if (!served) result = m_reportOps.Serve(op, args, &served);
  if (!served) result = m_configOps.Serve(op, args, &served);
  if (!served) result = m_jobOps.Serve(op, args, &served);
  if (!served) result = m_monitorOps.Serve(op, args, &served);
  return served ? result : 0;
}

// Each entry of the .def file becomes one method here, matching the override the header declares
// from the same entry. The guard and grant columns are not used in this expansion; ApplyGuard gets
// only the operation's id.
#define KVX_OP(name, guard, grant, ...)                            \
  int KVX_QuorvellaAgent::name(KVX_OP_PARAMS(__VA_ARGS__)) {       \
    KVX_OP_PACK(args, __VA_ARGS__);                                \
    if (!m_login.ApplyGuard(KVX_OPID_##name)) return 0;            \
    return Serve(KVX_OPID_##name, args);                              \
  }
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP
