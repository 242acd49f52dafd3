#pragma once
// Operations of a control connection: Space monitors and user accounts.
// Called by KVX_QuorvellaAgent after the operation's guard passed.
//
// Every operation works under the server-state mutex; every change is made
// on a copy of the user configuration and saved before it is in use
// (KVX_AgentConfigChange), so a save that fails fails the operation ("Cannot
// save user configuration file.") and changes nothing. User objects leave
// with an empty password and "PasswordSet"; passwords arrive as clear text
// and are kept as verifiers only.
#include <cstdint>
#include <functional>
#include <mutex>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_ConfigObj;
class KVX_KvpUserList;
class KVX_SizeConfigUser;
class KVX_QuorvellaAgent;
class KVX_SpaceMonList;

class KVX_AgentMonitorOps {
 public:
  explicit KVX_AgentMonitorOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);

 private:
  int GetSpaceMonitorListObj(KVX_ConfigObj** list, uint32_t addRunTimeData);
  int GetSpaceMonitorsStatusObj(KVX_ConfigObj** status);
  int AddSpaceMonitorObj(KVX_ConfigObj* monitor);
  int SetSpaceMonitorObj(uint32_t monitorId, KVX_ConfigObj* monitor);
  int GetSpaceMonitorObj(uint32_t monitorId, uint32_t addRuntimeData, KVX_ConfigObj** monitor);
  int EnableSpaceMonitor(uint32_t monitorId, uint32_t status);
  int EnableAllSpaceMonitors(uint32_t status, uint32_t* monitorCount);
  int MoveSpaceMonitor(uint32_t monitorId, int up);
  int DeleteSpaceMonitor(uint32_t monitorId);
  int DeleteAllSpaceMonitors();
  int GetUserListObj(KVX_ConfigObj** users);
  int IsUserExists(const char* userName, uint32_t* status);
  int AddUser(const char* userName, const char* password, uint32_t permissions, uint32_t* userId);
  int GetUserObj(const char* userName, KVX_ConfigObj** user);
  int SetUserObj(const char* userName, KVX_ConfigObj* user);
  int MoveUser(const char* userName, int up);
  int DeleteUser(const char* userName);
  int DeleteAllUsers();

  // The server-state mutex, held for the scope (none without a control object).
  std::unique_lock<std::mutex> LockState();
  // 1 when the name (the path of the monitor object) holds a control
  // character: refused with the reason, as every door refuses it.
  int RefuseName(const char* operation, const char* what, const char* name);
  int RefusePath(const char* operation, const KVX_ConfigObj* monitor);
  // A change of the monitors, made again on those in use once saved (they
  // keep their readings); the caller holds the state mutex, which is let go
  // while the copy is changed, judged and saved: change reads nothing but
  // the list it is given. A command an action starts is named by id from
  // then on. stale, when given, says (1, with the refusal) that the copy the
  // change was sent on was read before another change; asked before and
  // after the copy.
  int ChangeMonitors(const std::function<int(KVX_SpaceMonList* monitors)>& change,
                     const std::function<int(KVX_SizeConfigUser* live)>& stale = nullptr);
  // A change of the accounts, whose saved list then replaces the one in
  // use; the caller holds the state mutex, let go as above: change reads
  // nothing but the configuration and list it is given; stale as above.
  int ChangeUsers(const std::function<int(KVX_SizeConfigUser* user, KVX_KvpUserList* users)>& change,
                  const std::function<int(KVX_SizeConfigUser* live)>& stale = nullptr);

  KVX_QuorvellaAgent& m_agent;
};
