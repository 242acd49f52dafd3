#include "libqvcore/server/KVX_AgentMonitorOps.h"

#include <cinttypes>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_ObjectMark.h"
#include "libqvmodel/base/KVX_ReadKeyedList.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

namespace {

constexpr char kPassword[] = "Password";

// A user leaves with an empty password; "PasswordSet" tells whether it has one.
void BlankPassword(KVX_ConfigObj* user) {
  KVX_KvpUser::StripSecrets(user);
  user->AddField(kPassword, "", 0);
}

// The mark of an account as it goes to a peer (no password): an older copy
// sent back is refused once it differs.
std::string UserMark(const KVX_KvpUser* user) {
  KVX_ConfigObj object("User");
  if (!user->Serialize(&object)) return std::string();
  BlankPassword(&object);
  return KVX_ObjectMark(object);
}

void BlankPasswords(KVX_ConfigObj* users) {
  for (KVX_Field* field = users->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE) BlankPassword(static_cast<KVX_ConfigObj*>(field));
}

// Holds the monitor list's own lock (after the state mutex) while monitors
// change outside the list's members, for readers that take only that lock.
class ListLock {
 public:
  explicit ListLock(KVX_SpaceMonList* list) : m_ready(list->GetReady()) {
    m_held = m_ready->Wait(KVX_INFINITE) == KVX_WAIT_OK;
  }
  ~ListLock() {
    if (m_held) m_ready->Set();
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
  bool Held() const { return m_held; }

 private:
  KVX_Event* m_ready;
  bool m_held;
};

}  // namespace

int KVX_AgentMonitorOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  *served = 1;
  switch (op) {
    case KVX_OPID_GetSpaceMonitorListObj:
      return GetSpaceMonitorListObj(args[0].outObj, args[1].u32);
    case KVX_OPID_GetSpaceMonitorsStatusObj:
      return GetSpaceMonitorsStatusObj(args[0].outObj);
    case KVX_OPID_AddSpaceMonitorObj:
      if (RefusePath("AddSpaceMonitorObj", args[0].obj)) return 0;
      return AddSpaceMonitorObj(args[0].obj);
    case KVX_OPID_SetSpaceMonitorObj:
      if (RefusePath("SetSpaceMonitorObj", args[1].obj)) return 0;
      return SetSpaceMonitorObj(args[0].u32, args[1].obj);
    case KVX_OPID_GetSpaceMonitorObj:
      return GetSpaceMonitorObj(args[0].u32, args[1].u32, args[2].outObj);
    case KVX_OPID_EnableSpaceMonitor:
      return EnableSpaceMonitor(args[0].u32, args[1].u32);
    case KVX_OPID_EnableAllSpaceMonitors:
      return EnableAllSpaceMonitors(args[0].u32, args[1].outU32);
    case KVX_OPID_MoveSpaceMonitorUp:
      return MoveSpaceMonitor(args[0].u32, 1);
    case KVX_OPID_MoveSpaceMonitorDown:
      return MoveSpaceMonitor(args[0].u32, 0);
    case KVX_OPID_DeleteSpaceMonitor:
      return DeleteSpaceMonitor(args[0].u32);
    case KVX_OPID_DeleteAllSpaceMonitors:
      return DeleteAllSpaceMonitors();
    case KVX_OPID_GetUserListObj:
      return GetUserListObj(args[0].outObj);
    case KVX_OPID_IsUserExists:
      return IsUserExists(args[0].text, args[1].outU32);
    case KVX_OPID_AddUser:
      if (RefuseName("AddUser", "The user name", args[0].text)) return 0;
      return AddUser(args[0].text, args[1].text, args[2].u32, args[3].outU32);
    case KVX_OPID_GetUserObj:
      return GetUserObj(args[0].text, args[1].outObj);
    case KVX_OPID_SetUserObj:
      return SetUserObj(args[0].text, args[1].obj);
    case KVX_OPID_MoveUserUp:
      return MoveUser(args[0].text, 1);
    case KVX_OPID_MoveUserDown:
      return MoveUser(args[0].text, 0);
    case KVX_OPID_DeleteUser:
      return DeleteUser(args[0].text);
    case KVX_OPID_DeleteAllUsers:
      return DeleteAllUsers();
    default:
      *served = 0;
      return 0;
  }
}

int KVX_AgentMonitorOps::RefuseName(const char* operation, const char* what, const char* name) {
  const std::string why = KVX_JudgeName(what, name);
  if (why.empty()) return 0;
  m_agent.RefusePeerValue(operation, why);
  return 1;
}

int KVX_AgentMonitorOps::RefusePath(const char* operation, const KVX_ConfigObj* monitor) {
  // The path goes into the monitor's alerts and the log: judged whole.
  KVX_Field* path = nullptr;
  if (monitor == nullptr || !monitor->GetFieldByName("Path", &path) || path == nullptr ||
      path->GetType() != KVX_FIELD_TYPE_LEAF)
    return 0;
  return RefuseName(operation, "The monitored path", path->GetValue());
}

std::unique_lock<std::mutex> KVX_AgentMonitorOps::LockState() {
  KVX_QuorvellaCtrl* ctrl = m_agent.GetCtrl();
  if (ctrl == nullptr) return std::unique_lock<std::mutex>();
  return std::unique_lock<std::mutex>(*ctrl->GetStateLock());
}

int KVX_AgentMonitorOps::ChangeMonitors(const std::function<int(KVX_SpaceMonList* monitors)>& change,
                                        const std::function<int(KVX_SizeConfigUser* live)>& stale) {
  KVX_AgentConfigChange commit(m_agent);
  // The change reads only the list it is given: copied, judged and saved
  // without the state lock.
  commit.JudgeOutsideLock();
  if (stale) commit.SetPrecondition([&stale](KVX_SizeConfigUser* live) { return stale(live) ? 0 : 1; });
  return commit.CommitReplayed([&change](KVX_SizeConfigUser* user) {
    // The monitors the change set name their commands by id from now on;
    // the others stay as they were.
    std::map<uint32_t, std::string> before;
    for (auto* item = user->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr) before[item->GetId()] = item->GetPayload()->DefinitionMark();
    if (!change(user->GetSpaceMonitors())) return 0;
    for (auto* item = user->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext()) {
      const auto was = before.find(item->GetId());
      if (item->GetPayload() != nullptr &&
          (was == before.end() || was->second != item->GetPayload()->DefinitionMark()))
        user->TieMonitor(item->GetPayload(), 0);
    }
    return 1;
  });
}

int KVX_AgentMonitorOps::ChangeUsers(
    const std::function<int(KVX_SizeConfigUser* user, KVX_KvpUserList* users)>& change,
    const std::function<int(KVX_SizeConfigUser* live)>& stale) {
  KVX_AgentConfigChange commit(m_agent);
  commit.JudgeOutsideLock();
  if (stale) commit.SetPrecondition([&stale](KVX_SizeConfigUser* live) { return stale(live) ? 0 : 1; });
  return commit.Commit([&change](KVX_SizeConfigUser* user) { return change(user, user->GetUserList()); },
                       KVX_CFG_PART_USERS);
}

// ---- space monitors

int KVX_AgentMonitorOps::GetSpaceMonitorListObj(KVX_ConfigObj** list, uint32_t addRunTimeData) {
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("SpaceMonList"));
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaAgent::GetSpaceMonListObj: cannot create space monitor list config object");
    return 0;
  }
  auto lock = LockState();
  if (!m_agent.GetUserConfig()->GetSpaceMonitors()->Serialize(object.get(), addRunTimeData != 0 ? 1 : 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetSpaceMonListObj: cannot serialize space monitor list");
    return 0;
  }
  *list = object.release();
  return 1;
}

int KVX_AgentMonitorOps::GetSpaceMonitorsStatusObj(KVX_ConfigObj** status) {
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("MonitorsStatus"));
  if (!object) return 0;
  auto lock = LockState();
  if (!m_agent.GetUserConfig()->GetSpaceMonitors()->BuildStatusList(object.get())) return 0;
  *status = object.release();
  return 1;
}

int KVX_AgentMonitorOps::AddSpaceMonitorObj(KVX_ConfigObj* monitor) {
  const std::string over = KVX_SpaceMon::JudgeObject(monitor);
  if (!over.empty()) {
    m_agent.RefusePeerValue("AddSpaceMonitorObj", over);
    return 0;
  }
  auto lock = LockState();
  return ChangeMonitors([monitor](KVX_SpaceMonList* monitors) { return monitors->AddMonitorA(monitor); });
}

int KVX_AgentMonitorOps::SetSpaceMonitorObj(uint32_t monitorId, KVX_ConfigObj* monitor) {
  const std::string over = KVX_SpaceMon::JudgeObject(monitor);
  if (!over.empty()) {
    m_agent.RefusePeerValue("SetSpaceMonitorObj", over);
    return 0;
  }
  auto lock = LockState();
  // A window's copy read before another change of the monitor would undo
  // that change (an address removed, a command replaced): refused, the
  // window reads the monitor again.
  auto stale = [this, monitorId, monitor](KVX_SizeConfigUser* live) {
    KVX_SpaceMon* now = nullptr;
    if (!live->GetSpaceMonitors()->GetMonitor(monitorId, &now) || now == nullptr ||
        !KVX_AgentConfigChange::ReadBeforeAnotherChange(monitor, now->DefinitionMark()))
      return 0;
    m_agent.RefusePeerValue("SetSpaceMonitorObj", KVX_AgentConfigChange::ChangedElsewhere(
                                                      std::string("space monitor ") + now->GetPath()));
    return 1;
  };
  return ChangeMonitors(
      [monitorId, monitor](KVX_SpaceMonList* monitors) { return monitors->SetMonitor(monitorId, monitor); }, stale);
}

int KVX_AgentMonitorOps::GetSpaceMonitorObj(uint32_t monitorId, uint32_t addRuntimeData, KVX_ConfigObj** monitor) {
  auto lock = LockState();
  KVX_SpaceMon* found = nullptr;
  if (!m_agent.GetUserConfig()->GetSpaceMonitors()->GetMonitor(monitorId, &found) || found == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::GetSpaceMonitorObj: invalid monitor id - %" PRIu32, monitorId);
    return 0;
  }
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("SpaceMon"));
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetSpaceMonitorObj: cannot create space monitor config object");
    return 0;
  }
  // Its actions show the names of the commands they start as they are now;
  // the mark is of the monitor as stored, which a window's save is judged by.
  KVX_SpaceMon shown(*found);
  m_agent.GetUserConfig()->TieMonitor(&shown, 1);
  const std::string mark = found->DefinitionMark();
  if (!shown.IsValid() || !shown.Serialize(object.get(), addRuntimeData != 0 ? 1 : 0) || mark.empty() ||
      !object->AddField(KVX_KEY_DEFINITION_MARK, mark.c_str(), 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetSpaceMonitorObj: cannot serialize space monitor - %" PRIu32,
               monitorId);
    return 0;
  }
  *monitor = object.release();
  return 1;
}

int KVX_AgentMonitorOps::EnableSpaceMonitor(uint32_t monitorId, uint32_t status) {
  auto lock = LockState();
  // An unknown id is no failure, and no change either.
  if (m_agent.GetUserConfig()->GetSpaceMonitors()->GetListItem(monitorId) == nullptr) return 1;
  return ChangeMonitors([monitorId, status](KVX_SpaceMonList* monitors) {
    KVX_SpaceMon* monitor = nullptr;
    if (!monitors->GetMonitor(monitorId, &monitor) || monitor == nullptr) return 0;
    ListLock list(monitors);
    monitor->SetEnabled(status != 0 ? 1 : 0);
    if (status == 0) monitor->SetStatus(10);
    monitors->UpdateMonitorsStatus();
    return 1;
  });
}

int KVX_AgentMonitorOps::EnableAllSpaceMonitors(uint32_t status, uint32_t* monitorCount) {
  auto lock = LockState();
  // The reply carries the field; no count is reported.
  *monitorCount = 0;
  return ChangeMonitors([status](KVX_SpaceMonList* monitors) {
    ListLock list(monitors);
    for (auto* item = monitors->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_SpaceMon* monitor = item->GetPayload();
      monitor->SetEnabled(status != 0 ? 1 : 0);
      if (status == 0) monitor->SetStatus(10);
    }
    monitors->UpdateMonitorsStatus();
    return 1;
  });
}

int KVX_AgentMonitorOps::MoveSpaceMonitor(uint32_t monitorId, int up) {
  auto lock = LockState();
  int held = 1;
  int moved = 0;
  const int done = ChangeMonitors([monitorId, up, &held, &moved](KVX_SpaceMonList* monitors) {
    ListLock list(monitors);
    held = list.Held() ? 1 : 0;
    if (!held) return 0;
    moved = up ? monitors->MoveItemUp(monitorId) : monitors->MoveItemDown(monitorId);
    if (!moved) return 0;
    monitors->UpdateMonitorsStatus();
    return 1;
  });
  // A monitor that cannot move further is no failure, and no change either.
  return done || (held && !moved) ? 1 : 0;
}

int KVX_AgentMonitorOps::DeleteSpaceMonitor(uint32_t monitorId) {
  auto lock = LockState();
  if (m_agent.GetUserConfig()->GetSpaceMonitors()->GetListItem(monitorId) == nullptr) return 1;
  return ChangeMonitors([monitorId](KVX_SpaceMonList* monitors) { return monitors->DeleteMonitorA(monitorId); });
}

int KVX_AgentMonitorOps::DeleteAllSpaceMonitors() {
  auto lock = LockState();
  // Those the start set aside too, as Delete All of the periodic jobs does.
  KVX_AgentConfigChange commit(m_agent);
  commit.JudgeOutsideLock();
  return commit.CommitReplayed([](KVX_SizeConfigUser* user) {
    user->GetSpaceMonitors()->ClearAll();
    user->ForgetSetAside(KVX_CFG_PART_SPACE_MONITORS);
    return 1;
  });
}

// ---- users

int KVX_AgentMonitorOps::GetUserListObj(KVX_ConfigObj** users) {
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("UserList"));
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetUserListObj: cannot create user list config object");
    return 0;
  }
  {
    auto lock = LockState();
    if (!m_agent.GetUserConfig()->GetUserList()->Serialize(object.get())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetUserListObj: cannot serialize user list");
      return 0;
    }
  }
  BlankPasswords(object.get());
  *users = object.release();
  return 1;
}

int KVX_AgentMonitorOps::IsUserExists(const char* userName, uint32_t* status) {
  auto lock = LockState();
  *status = m_agent.GetUserConfig()->GetUserList()->IsUserExists(userName) ? 1 : 0;
  return 1;
}

int KVX_AgentMonitorOps::AddUser(const char* userName, const char* password, uint32_t permissions,
                                 uint32_t* userId) {
  // A password past its limit is the request's fault, not the server's:
  // refused in one line, before the list would report it for each copy.
  // Each refusal goes to the account that asked, with the reason.
  if (password != nullptr && !KVX_PasswordFits(password)) {
    m_agent.RefusePeerValue("AddUser", KVX_PasswordTooLongText("The password") + " (" + userName + ")");
    return 0;
  }
  auto lock = LockState();
  // A taken name, or one that reads as another account's, is the request's
  // fault: refused to the account that asked, with the reason. Judged on
  // the configuration the account is added to.
  auto taken = [&](KVX_SizeConfigUser* config) {
    std::vector<std::string> others{config->GetServerUserName()};
    for (auto* item = config->GetUserList()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr) others.push_back(item->GetPayload()->GetUserNameA());
    const std::string why = KVX_JudgeNewAccountName(userName, others);
    if (!why.empty()) m_agent.RefusePeerValue("AddUser", why);
    return !why.empty();
  };
  if (taken(m_agent.GetUserConfig())) return 0;
  uint32_t id = KVX_NO_ID;
  const int done = ChangeUsers([&](KVX_SizeConfigUser* config, KVX_KvpUserList* users) {
    if (taken(config)) return 0;
    if (users->Count() >= KVX_KEYED_LIST_MAX_ITEMS) {
      m_agent.RefusePeerValue("AddUser", KVX_CountRefusal("accounts", users->Count() + 1u, KVX_KEYED_LIST_MAX_ITEMS,
                                                          "a server"));
      return 0;
    }
    KVX_KvpUser* user = nullptr;
    // The list keeps a verifier of the password, never the password.
    if (!users->AddUser(userName, password, permissions, &user) || user == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddUser: cannot add user - %s", userName);
      KVX_SetRefusalReason("the server could not make the account (its log says why)");
      return 0;
    }
    id = user->GetUserId();
    return 1;
  });
  if (!done) return 0;
  *userId = id;
  return 1;
}

int KVX_AgentMonitorOps::GetUserObj(const char* userName, KVX_ConfigObj** user) {
  std::unique_ptr<KVX_ConfigObj> object;
  {
    auto lock = LockState();
    KVX_KvpUser* found = nullptr;
    if (!m_agent.GetUserConfig()->GetUserList()->GetUser(userName, &found) || found == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::GetUserObj: invalid user name - %s", userName);
      return 0;
    }
    object.reset(new (std::nothrow) KVX_ConfigObj("User"));
    if (!object) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetUserObj: cannot create user config object");
      return 0;
    }
    if (!found->Serialize(object.get())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetUserObj: cannot serialize user - %s", userName);
      return 0;
    }
  }
  BlankPassword(object.get());
  // The mark of what the peer reads: its save is refused once the account
  // changed since (bits taken away, a password set).
  const std::string mark = KVX_ObjectMark(*object);
  if (mark.empty() || !object->AddField(KVX_KEY_DEFINITION_MARK, mark.c_str(), 0)) return 0;
  *user = object.release();
  return 1;
}

int KVX_AgentMonitorOps::SetUserObj(const char* userName, KVX_ConfigObj* user) {
  auto lock = LockState();
  // A copy read before another change of the account would bring back what
  // that change took away: refused, the peer reads the account again.
  auto stale = [this, userName, user](KVX_SizeConfigUser* live) {
    KVX_KvpUser* now = nullptr;
    if (!live->GetUserList()->GetUser(userName, &now) || now == nullptr ||
        !KVX_AgentConfigChange::ReadBeforeAnotherChange(user, UserMark(now)))
      return 0;
    m_agent.RefusePeerValue("SetUserObj", KVX_AgentConfigChange::ChangedElsewhere(std::string("account \"") +
                                                                                   now->GetUserNameA() + "\""));
    return 1;
  };
  return ChangeUsers([&](KVX_SizeConfigUser*, KVX_KvpUserList* users) {
    KVX_KvpUser* found = nullptr;
    if (!users->GetUser(userName, &found) || found == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::GetUserObj: invalid user name - %s", userName);
      return 0;
    }
    // Keeps its id and name; an empty password keeps the verifier, a new one is hashed.
    if (!found->Deserialize(user)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetUserObj: cannot deserialize user - %s", userName);
      return 0;
    }
    return 1;
  }, stale);
}

int KVX_AgentMonitorOps::MoveUser(const char* userName, int up) {
  auto lock = LockState();
  int moved = 0;
  const int done = ChangeUsers([&](KVX_SizeConfigUser*, KVX_KvpUserList* users) {
    moved = up ? users->MoveItemUp(userName) : users->MoveItemDown(userName);
    return moved;
  });
  // A user that cannot move further is no failure, and no change either.
  return done || !moved ? 1 : 0;
}

int KVX_AgentMonitorOps::DeleteUser(const char* userName) {
  auto lock = LockState();
  if (!m_agent.GetUserConfig()->GetUserList()->IsUserExists(userName)) return 1;
  return ChangeUsers(
      [userName](KVX_SizeConfigUser*, KVX_KvpUserList* users) { return users->DeleteUser(userName); });
}

int KVX_AgentMonitorOps::DeleteAllUsers() {
  auto lock = LockState();
  return ChangeUsers([](KVX_SizeConfigUser*, KVX_KvpUserList* users) {
    users->ClearAll();
    return 1;
  });
}
