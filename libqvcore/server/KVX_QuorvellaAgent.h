#pragma once
// The server side of one control connection: made by the agent factory when
// a connection is accepted, called by the protocol server for each request,
// destroyed when the connection closes. Every operation first passes its
// guard (KVX_AgentLogin::ApplyGuard), then one of the operation groups
// (KVX_Agent*Ops) serves it.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Types.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"
#include "libqvcore/server/KVX_AgentCommandOps.h"
#include "libqvcore/server/KVX_AgentConfigOps.h"
#include "libqvcore/server/KVX_AgentJobOps.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_AgentMonitorOps.h"
#include "libqvcore/server/KVX_AgentReportOps.h"
#include "libqvcore/server/KVX_AgentStatusOps.h"

class KVP_Config;
class KVX_BatchCommandList;
class KVX_DebugLog;
class KVX_Event;
class KVX_NetServerAgent;
class KVX_QuorvellaCtrl;
class KVX_QuorvellaServer;
class KVX_SizeCommandList;
class KVX_SizeConfigUser;
class KVX_SizeTaskManager;

class KVX_QuorvellaAgent : public KVX_QuorvellaVirtual {
 public:
  // Nothing is owned. ctrl may be null (then no task manager or batch list).
  KVX_QuorvellaAgent(KVP_Config* config, KVX_SizeConfigUser* user, KVX_DebugLog* debugLog, KVX_Event* stopEvent,
                     KVX_QuorvellaServer* server, KVX_NetServerAgent* connection, KVX_QuorvellaCtrl* ctrl);
  // Reports "Disconnected: user@host" for a connection that had logged in.
  ~KVX_QuorvellaAgent() override;
  // The connection ended: undoes what it left half made (a command added
  // and never set). Called without the factory's lock.
  void EndConnection();

  int IsInProcess() override { return 1; }

#define KVX_OP(name, guard, grant, ...) int name(KVX_OP_DECL_PARAMS(__VA_ARGS__)) override;
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

  uint32_t GetConnectionId() const { return m_connectionId; }
  void SetConnectionId(uint32_t id) { m_connectionId = id; }
  uint32_t GetClientUserId() const { return m_login.GetClientUserId(); }
  int IsLoggedIn() const { return m_login.IsLoggedIn(); }
  const char* GetHostName() const { return m_login.GetHostName(); }
  const char* GetUserName() const { return m_login.GetUserName(); }
  int CheckLogin() { return m_login.CheckLogin(); }
  int CheckPermission(uint32_t bit) { return m_login.CheckPermission(bit); }
  int HoldsPermission(uint32_t bit) { return m_login.HoldsPermission(bit); }
  KVX_NetServerAgent* GetConnection() const { return m_connection; }
  KVX_AgentLogin* GetLogin() { return &m_login; }
  // A value the peer sent that the server does not take, refused by name:
  // a warning naming operation and peer (never the server's error), and
  // why in the "ERR" reply.
  void RefusePeerValue(const char* operation, const std::string& why);

  KVP_Config* GetConfig() const { return m_config; }
  KVX_SizeConfigUser* GetUserConfig() const { return m_user; }
  KVX_SizeCommandList* GetCommandList() const { return m_commands; }
  KVX_DebugLog* GetDebugLog() const { return m_debugLog; }
  KVX_Event* GetStopEvent() const { return m_stopEvent; }
  KVX_QuorvellaServer* GetServer() const { return m_server; }
  // May be null (an agent made without a control object).
  KVX_QuorvellaCtrl* GetCtrl() const { return m_ctrl; }
  KVX_SizeTaskManager* GetTaskManager() const { return m_taskManager; }
  KVX_BatchCommandList* GetBatchCommandList() const { return m_batchCommands; }

 private:
  // Hands a guarded operation to its group.
  int Serve(uint32_t op, tagKVX_OP_ARG* args);

  uint32_t m_connectionId = KVX_NO_ID;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_SizeCommandList* m_commands;
  KVX_DebugLog* m_debugLog;
  KVX_Event* m_stopEvent;
  KVX_QuorvellaServer* m_server;
  KVX_NetServerAgent* m_connection;
  KVX_QuorvellaCtrl* m_ctrl;
  KVX_SizeTaskManager* m_taskManager;
  KVX_BatchCommandList* m_batchCommands;
  KVX_AgentLogin m_login;
  KVX_AgentStatusOps m_statusOps{*this};
  KVX_AgentCommandOps m_commandOps{*this};
  KVX_AgentReportOps m_reportOps{*this};
  KVX_AgentConfigOps m_configOps{*this};
  KVX_AgentJobOps m_jobOps{*this};
  KVX_AgentMonitorOps m_monitorOps{*this};
};
