#include "libqvcore/server/KVX_AgentConfigChange.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvcore/export/KVX_SizeActionsCtrl.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Text.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_QuorvellaFact.h"
#include "libqvcore/server/KVX_SettingJudge.h"

KVX_AgentConfigChange::KVX_AgentConfigChange(KVX_QuorvellaAgent& agent)
    : m_agent(&agent), m_user(agent.GetUserConfig()), m_ctrl(agent.GetCtrl()) {
  SetAuthor(agent.GetLogin()->GetUserName(), agent.GetLogin()->IsAdministrator(), agent.GetLogin()->GetPermissions(),
            agent.GetLogin()->PeerAddress().c_str());
}

void KVX_AgentConfigChange::SetAuthor(const char* name, int administrator, uint32_t permissions,
                                      const char* address) {
  m_authorName = name != nullptr ? name : "";
  m_authorAddress = address != nullptr ? address : "";
  m_authorAdministrator = administrator ? 1 : 0;
  m_authorPermissions = administrator ? 0xFFFFFFFFu : permissions;
}

KVX_AgentConfigChange::KVX_AgentConfigChange(KVX_QuorvellaCtrl* ctrl)
    : m_agent(nullptr), m_user(ctrl != nullptr ? ctrl->GetUserConfig() : nullptr), m_ctrl(ctrl) {}

int KVX_AgentConfigChange::Commit(const Change& change, uint32_t parts) {
  return CommitFrom([&change](KVX_SizeConfigUser* copy, KVX_SizeConfigUser*) { return change(copy); }, parts);
}

int KVX_AgentConfigChange::CommitFrom(const ChangeFrom& change, uint32_t parts) {
  return Run(change, [parts](KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved) {
    return live->TakeSaved(saved, parts);
  });
}

int KVX_AgentConfigChange::CommitReplayed(const Change& change) {
  return Run([&change](KVX_SizeConfigUser* copy, KVX_SizeConfigUser*) { return change(copy); },
             [&change](KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved) {
               return change(live) && live->TakeSaved(saved, 0);
             });
}

namespace {
std::mutex g_judgingHookLock;
std::function<void()> g_judgingHook;
// Changes judged outside the state lock, one at a time: only tried, never
// waited for, so no change waits for another's judge.
std::mutex g_outsideChanges;
// How many times a change is made again without the lock when another came
// between.
constexpr int kOutsideAttempts = 3;
}  // namespace

int KVX_AgentConfigChange::Holds(KVX_SizeConfigUser* live) {
  if (!m_precondition || m_precondition(live)) return 1;
  m_preconditionFailed = 1;
  return 0;
}

void KVX_AgentConfigChange::SetJudgingHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(g_judgingHookLock);
  g_judgingHook = std::move(hook);
}

std::string KVX_AgentConfigChange::JudgeCopy(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* before,
                                             std::vector<std::string>* notes) {
  // Each setting as its class says: the administrator's identity and the
  // folders the server writes are his; a secret follows its endpoint.
  KVX_SettingJudge::Author author;
  author.name = m_authorName;
  author.address = m_authorAddress;
  author.administrator = m_authorAdministrator;
  author.permissions = m_authorPermissions;
  author.secretsGiven = m_secretsGiven;
  std::string notSet = KVX_SettingJudge::Judge(author, copy, before, m_import, notes);
  // Who sets a program or a file to write is recorded, and only the
  // administrator sets those that reach beyond the reports folder.
  if (notSet.empty()) notSet = StampActions(copy, before);
  if (notSet.empty()) notSet = JudgeStarts(copy, before);
  if (notSet.empty()) notSet = JudgeShare(copy, before);
  if (notSet.empty()) notSet = JudgeLookAlikes(copy, before, notes);
  return notSet;
}

int KVX_AgentConfigChange::SaveCopy(KVX_SizeConfigUser* copy, uint64_t storedBefore) {
  uint32_t error = 0;
  // An account's change leaves the administrator room to change his.
  const uint64_t most =
      !m_authorName.empty() && !m_authorAdministrator ? KVX_MAX_CONFIG_BYTES_BELOW_ADMIN : KVX_MAX_CONFIG_BYTES;
  copy->SetGrowthBound(most, storedBefore);
  if (copy->SaveConfig(&error)) return 1;
  if (copy->GetRefusedBytes() != 0) {
    Refuse(KVX_ConfigBytesRefusal(copy->GetRefusedBytes(), most));
    return 0;
  }
  m_saveFailure = SaveFailureText(copy, error);
  KVX_REPORT(KVX_LEVEL_ERROR, "%s", m_saveFailure.c_str());
  return 0;
}

int KVX_AgentConfigChange::Run(const ChangeFrom& change, const Adopt& adopt) {
  KVX_SizeConfigUser* live = m_user;
  if (live == nullptr) return 0;
  if (m_outsideLock && m_ctrl != nullptr) {
    int again = 0;
    m_fileAhead = 0;
    const int done = RunOutsideLock(change, adopt, &again);
    if (!again && !done && m_fileAhead) {
      // The file holds a copy saved outside the lock that is not in use:
      // it is given back what is.
      uint32_t error = 0;
      if (!live->SaveConfig(&error)) KVX_REPORT(KVX_LEVEL_ERROR, "%s", SaveFailureText(live, error).c_str());
    }
    if (!again) return done;
    // Made under the lock: one met another being judged (1), or changes
    // kept coming between (2).
    m_outsideLock = 0;
    m_saveFailure.clear();
    m_refusal.clear();
    if (again == 2) {
      const int redone = Run(change, adopt);
      uint32_t error = 0;
      // The file holds the copy saved outside the lock: what is in use again.
      if (!redone && !live->SaveConfig(&error))
        KVX_REPORT(KVX_LEVEL_ERROR, "%s", SaveFailureText(live, error).c_str());
      return redone;
    }
  }
  if (!Holds(live)) return 0;
  // On the heap: a profile is large for a connection thread's stack.
  std::unique_ptr<KVX_SizeConfigUser> copy(new (std::nothrow)
                                               KVX_SizeConfigUser(live->GetProductConfig(), live->GetOptions()));
  if (!copy || !copy->CopyStored(live)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot copy the user configuration.");
    return 0;
  }
  const std::string verifier = live->GetServerPassword();
  m_notes.clear();
  if (!change(copy.get(), live)) return 0;
  std::vector<std::string> notes;
  const std::string notSet = JudgeCopy(copy.get(), live, &notes);
  if (!notSet.empty()) {
    Refuse(notSet);
    return 0;
  }
  // A reports folder the next start would refuse is refused now, whichever
  // door set it, with the reason; one that may be used is held from now on.
  if (m_ctrl != nullptr &&
      strcmp(copy->GetConfiguredReportsDirectory(), live->GetConfiguredReportsDirectory()) != 0) {
    std::string why;
    if (!m_ctrl->ReserveReportsFolder(copy->GetConfiguredReportsDirectory(), &why)) {
      Refuse(why);
      return 0;
    }
  }
  // So is a file or folder the server would write for a setting through
  // another user's folder or link.
  const std::vector<std::string> refused = RefusedFileSettings(copy.get(), live);
  if (!refused.empty()) {
    Refuse(refused.front());
    return 0;
  }
  if (!SaveCopy(copy.get(), live->GetStoredBytes())) return 0;
  return PutInUse(live, copy.get(), adopt, verifier, notes);
}

int KVX_AgentConfigChange::RunOutsideLock(const ChangeFrom& change, const Adopt& adopt, int* again) {
  KVX_SizeConfigUser* live = m_user;
  std::mutex* state = m_ctrl->GetStateLock();
  // One change at a time is judged without the lock. One that meets another
  // being judged is made whole under the lock, as every change was before,
  // and never waits for it (its judge may take a while); the other is made
  // again on top of it.
  std::unique_lock<std::mutex> oneAtATime(g_outsideChanges, std::try_to_lock);
  if (!oneAtATime.owns_lock()) {
    *again = 1;
    return 0;
  }
  // The caller's lock, let go here and held again on every way out.
  struct Relock {
    std::mutex* lock;
    bool held = true;
    void Take() {
      if (!held) lock->lock();
      held = true;
    }
    void Release() {
      if (held) lock->unlock();
      held = false;
    }
    ~Relock() { Take(); }
  } relock{state};
  // A change that came between is met by making this one again on the
  // configuration as it is then, without the lock, a few times; then
  // under it.
  for (int attempt = 0; attempt < kOutsideAttempts; ++attempt) {
    relock.Take();
    if (!Holds(live)) return 0;
    // What the change is made to, read under the lock: a snapshot of the
    // configuration in use and the mark of its last change. (A save of what
    // runs left changes no mark but its time: the file it wrote would be
    // written over.)
    const uint32_t version = live->GetChangeId();
    const uint64_t savedAt = live->GetSaveTime();
    const uint64_t storedBytes = live->GetStoredBytes();
    const std::string verifier = live->GetServerPassword();
    const std::string reportsInUse = live->GetReportsDirectory();
    KVX_SizeConfigUser::StoredSnapshot snapshot;
    if (!KVX_SizeConfigUser::ReadStored(live, &snapshot)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot copy the user configuration.");
      return 0;
    }
    m_notes.clear();
    m_saveFailure.clear();
    m_refusal.clear();
    relock.Release();
    // The configuration as it was (what the judges compare with) and the
    // copy the change is made on, both made of the snapshot without the lock.
    std::unique_ptr<KVX_SizeConfigUser> before(new (std::nothrow)
                                                   KVX_SizeConfigUser(live->GetProductConfig(), live->GetOptions()));
    std::unique_ptr<KVX_SizeConfigUser> copy(new (std::nothrow)
                                                 KVX_SizeConfigUser(live->GetProductConfig(), live->GetOptions()));
    if (!before || !before->CopyStored(&snapshot) || !copy || !copy->CopyStored(before.get())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot copy the user configuration.");
      return 0;
    }
    if (!change(copy.get(), before.get())) return 0;
    {
      std::lock_guard<std::mutex> hold(g_judgingHookLock);
      if (g_judgingHook) g_judgingHook();
    }
    std::vector<std::string> notes;
    const std::string notSet = JudgeCopy(copy.get(), before.get(), &notes);
    if (!notSet.empty()) {
      Refuse(notSet);
      return 0;
    }
    // A new reports folder is judged and held for the next start before the
    // change is saved, as under the lock; its disk is not waited for with
    // the lock held.
    if (strcmp(copy->GetConfiguredReportsDirectory(), before->GetConfiguredReportsDirectory()) != 0) {
      std::string why;
      if (!m_ctrl->ReserveReportsFolder(copy->GetConfiguredReportsDirectory(), reportsInUse, &why)) {
        Refuse(why);
        return 0;
      }
    }
    const std::vector<std::string> refused = RefusedFileSettings(copy.get(), before.get());
    if (!refused.empty()) {
      Refuse(refused.front());
      return 0;
    }
    if (!SaveCopy(copy.get(), storedBytes)) return 0;
    m_fileAhead = 1;
    relock.Take();
    if (live->GetChangeId() == version && live->GetSaveTime() == savedAt) {
      // What held when the copy was made may no longer hold (the caller
      // gives the file back what is in use).
      if (!Holds(live)) return 0;
      m_fileAhead = 0;
      return PutInUse(live, copy.get(), adopt, verifier, notes);
    }
    // Another change came between: the file holds this copy without it.
    KVX_REPORT(KVX_LEVEL_INFO, "The configuration changed while a change was judged: it is made again.%s",
               ByWhom().c_str());
  }
  // Made again under the lock, on the configuration as it is now, and saved
  // so (or the file given back what is in use).
  *again = 2;
  return 0;
}

int KVX_AgentConfigChange::PutInUse(KVX_SizeConfigUser* live, KVX_SizeConfigUser* copy, const Adopt& adopt,
                                    const std::string& verifier, const std::vector<std::string>& notes) {
  // What the judge kept or cleared is said once the change holds.
  for (const std::string& note : notes)
    KVX_REPORT(KVX_LEVEL_WARNING, "%s%s", note.c_str(), ByWhom().c_str());
  m_notes = notes;
  // A new administrator password makes the first one's file stale.
  if (verifier != copy->GetServerPassword()) KVX_AgentLogin::ForgetChangedInitialPassword(copy);
  const int adopted = adopt(live, copy);
  // Every copy a window read before this change is older now.
  live->NextChangeId();
  // A change made again on the configuration in use is not judged again:
  // it takes what the judge decided on the copy.
  KVX_SettingJudge::TakeJudged(live, copy);
  // A change made again on the configuration in use takes the authors the
  // copy was given.
  TakeAuthors(live, copy);
  if (!adopted) {
    // The file holds the change; the server takes it at its next start.
    KVX_REPORT(KVX_LEVEL_ERROR, "The saved user configuration cannot be put in use.");
    SettleSessions();
    return 0;
  }
  // Its folders as they are now: no report file is written into them.
  if (m_ctrl != nullptr) KVX_SetReservedFolders(ServerFolders(live));
  SettleSessions();
  return 1;
}

std::string KVX_AgentConfigChange::ByWhom() const {
  if (m_authorName.empty()) return std::string();
  return " User \"" + KVX_VisibleText(m_authorName.c_str()) + "\"" +
         (m_authorAddress.empty() ? std::string() : " from " + m_authorAddress) + ".";
}

void KVX_AgentConfigChange::Refuse(const std::string& why) {
  m_refusal = "The configuration is not saved: " + why;
  // The account's request, not the server's fault: a warning naming it.
  KVX_REPORT(KVX_LEVEL_WARNING, "%s%s", m_refusal.c_str(), ByWhom().c_str());
  if (m_agent != nullptr) KVX_SetRefusalReason(m_refusal.c_str());
}

void KVX_AgentConfigChange::SettleSessions() {
  if (m_agent != nullptr) m_agent->GetLogin()->FollowAccount();
  KVX_QuorvellaFact* factory = m_ctrl != nullptr ? m_ctrl->GetFactory() : nullptr;
  if (factory == nullptr) return;
  factory->VisitAgents([this](KVX_QuorvellaAgent& other) {
    if (&other != m_agent) other.GetLogin()->CutIfAccountChanged();
  });
}

namespace {

// The action of the same id in the same command of user, or null.
KVX_SizeAction* FindAction(KVX_SizeConfigUser* user, uint32_t commandId, uint32_t actionId) {
  KVX_SizeCommand* command = nullptr;
  KVX_SizeAction* action = nullptr;
  if (user == nullptr || !user->GetCommand(commandId, &command) || command == nullptr ||
      !command->GetActionList()->GetAction(actionId, &action))
    return nullptr;
  return action;
}

// Takes every field of that name out of object, and frees it.
void DropFields(KVX_ConfigObj* object, const char* key) {
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(key, &field) && object->RemoveField(key)) field->Destroy();
}

// Takes every field of those names out of object and every node below it.
void DropFieldsDeep(KVX_ConfigObj* object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) DropFields(object, key);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE) DropFieldsDeep(static_cast<KVX_ConfigObj*>(field), keys);
}

// The command's folders as its author sets them.
std::string InputsText(const KVX_SizeCommand* command) {
  std::string text;
  for (auto* item = command->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    text += std::to_string(item->GetPayload()) + ":" + (item->GetName() != nullptr ? item->GetName() : "") +
            std::string(1, '\0');
  return text;
}

// What a rule reads and how, whoever set it.
std::string RuleText(KVX_SearchRule* rule) {
  std::string descriptor;
  if (rule == nullptr || !rule->BuildDescriptorString(&descriptor)) return std::string();
  return std::to_string(rule->GetRuleType()) + ":" + descriptor;
}

// The command as its author defines it, in bytes: what its runs left
// (last task, report, start and totals), who set it and its actions, and
// whether the server made it are no part.
std::string Definition(KVX_SizeCommand* command) {
  KVX_ConfigObj object("Command");
  if (command == nullptr || !command->Serialize(&object)) return std::string();
  for (const char* key : {KVX_KEY_LAST_TASK_ID, KVX_KEY_LAST_REPORT_ID, KVX_KEY_LAST_START_DATE,
                          KVX_KEY_LAST_START_TIME, KVX_KEY_TOTAL_FILES, KVX_KEY_TOTAL_SPACE,
                          KVX_KEY_SAVE_REPORT_SET_BY, KVX_KEY_SAVE_REPORT_SET_BY_ADMIN, KVX_KEY_COMMAND_SET_BY,
                          KVX_KEY_COMMAND_SET_BY_ADMIN, KVX_KEY_INPUT_SETTERS, KVX_KEY_MADE_BY_SERVER,
                          KVX_KEY_ADDED_UNSET, KVX_KEY_BASED_ON_MARK, KVX_KEY_RULES_OF_OLDER_STAMP})
    DropFields(&object, key);
  KVX_ConfigObj* rules = nullptr;
  if (object.GetConfigObj(KVX_KEY_SEARCH_RULES, &rules))
    DropFieldsDeep(rules, {KVX_KEY_RULE_SET_BY, KVX_KEY_RULE_SET_BY_ADMIN});
  DropFields(&object, KVX_KEY_RULE_SETTERS);
  KVX_ConfigObj* actions = nullptr;
  if (object.GetConfigObj(KVX_KEY_ACTION_LIST, &actions))
    for (KVX_Field* field = actions->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      auto* action = static_cast<KVX_ConfigObj*>(field);
      for (const char* key : {KVX_KEY_ACTION_SET_BY, KVX_KEY_ACTION_SET_BY_ADMIN})
        DropFields(action, key);
    }
  std::string bytes;
  return object.EncodeRecord(&bytes) ? bytes : std::string();
}

// What a periodic job starts and when, as its author sets it.
std::string Definition(const KVX_PeriodicJob* job) {
  std::string text = std::to_string(job->IsEnabled()) + "|" + std::to_string(job->GetStartNow()) + "|" +
                     job->GetJobName() + "|" + std::to_string(job->GetTimeUnits()) + "|" +
                     std::to_string(job->GetTimeValue()) + "|" + std::to_string(job->GetDayOfWeek()) + "|" +
                     job->GetTimeOfDay() + "|" + std::to_string(job->GetStartMode());
  for (auto* item = job->GetScheduledCommands()->GetHead(); item != nullptr; item = item->GetNext())
    text += "|" + std::to_string(item->GetPayload());
  return text;
}

// A space monitor as its author sets it.
std::string Definition(const KVX_SpaceMon* monitor) {
  KVX_ConfigObj object("SpaceMon");
  std::string bytes;
  return monitor->Serialize(&object, KVX_SPACE_MON_DEFINITION) && object.EncodeRecord(&bytes) ? bytes : std::string();
}

// The name of the command a monitor's action starts ("" for none).
std::string StartedCommand(const KVX_SpaceMon* monitor, const KVX_SpaceMonAction* action) {
  if (action == nullptr || !action->GetExecuteCommand()) return std::string();
  if (action->GetCommandType() != KVX_SPACE_CMD_DEFAULT) return action->GetCommandName();
  // The command the monitor makes for its path, named as it is kept.
  char name[KVX_NAME_SIZE];
  KVX_StrnCpy(name, KVX_SizeCommandList::MonitorCommandName(monitor->GetPath()).c_str(), sizeof(name));
  return name;
}

// The command of the list a monitor's action starts: by its id, or by its
// name while it holds none (KVX_SizeCommandList::TieReference); null for
// none.
KVX_SizeCommand* NamedCommand(KVX_SizeConfigUser* user, const KVX_SpaceMonAction* action) {
  uint32_t id = action->GetCommandId();
  char name[KVX_NAME_SIZE];
  KVX_StrnCpy(name, action->GetCommandName(), sizeof(name));
  KVX_SizeCommand* command = nullptr;
  return user->GetCommandList()->TieReference(&id, name, sizeof(name)) &&
                 user->GetCommandList()->GetStandingCommand(id, &command)
             ? command
             : nullptr;
}

// 1 when a space monitor of user runs the command it makes, named name.
int StartsDefaultCommand(KVX_SizeConfigUser* user, const char* name) {
  for (auto* item = user->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SpaceMon* monitor = item->GetPayload();
    if (monitor == nullptr) continue;
    for (auto* entry = monitor->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext())
      if (entry->GetPayload() != nullptr && entry->GetPayload()->GetCommandType() == KVX_SPACE_CMD_DEFAULT &&
          StartedCommand(monitor, entry->GetPayload()) == name)
        return 1;
  }
  return 0;
}

// The file "Always Save" writes at a run's end ("" when none).
std::string AlwaysSaveTarget(const KVX_SizeCommand* command) {
  if (command == nullptr || !command->GetSaveReport() || command->GetSaveReportFormat() == KVP_REPORT_FORMAT_SQL)
    return std::string();
  return command->GetSaveReportFile();
}

// Why the file target names may not be written, "" when it may: also not
// into the folders the changed configuration gives the server (server).
std::string JudgeTarget(const std::string& target, const std::vector<std::pair<std::string, std::string>>& server) {
  if (target[0] != '/') return "\"" + target + "\" is no absolute path";
  std::string why, resolved;
  if (!KVX_CheckFileSetting(target.c_str(), &resolved, &why)) return why;
  const std::string folder = resolved.back() == '/' ? resolved : resolved.substr(0, resolved.rfind('/') + 1);
  return KVX_JudgeReservedFolder(folder.c_str(), target.c_str(), &why, &server) ? std::string() : why;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> KVX_AgentConfigChange::ServerFolders(KVX_SizeConfigUser* user) {
  std::vector<std::pair<std::string, std::string>> folders;
  char root[KVX_PATH_SIZE] = "";
  uint32_t error = 0;
  if (KVX_GetAppRootDir(root, sizeof(root), &error)) folders.emplace_back("the data folder", root);
  if (user == nullptr) return folders;
  folders.emplace_back("the reports folder", user->GetReportsDirectory());
  if (user->GetConfiguredReportsDirectory()[0] != 0)
    folders.emplace_back("the reports folder", user->GetConfiguredReportsDirectory());
  folders.emplace_back("the error log folder", user->GetErrorLogDirectory());
  folders.emplace_back("the task log folder", user->GetTaskLogDirectory());
  folders.emplace_back("the message log folder", user->GetMessageLogDirectory());
  return folders;
}

std::vector<std::string> KVX_AgentConfigChange::RefusedFileSettings(KVX_SizeConfigUser* now,
                                                                    KVX_SizeConfigUser* before) {
  std::vector<std::string> refused;
  if (now == nullptr) return refused;
  const std::vector<std::pair<std::string, std::string>> server = ServerFolders(now);
  const struct {
    const char* name;
    const char* (KVP_ConfigUser::*get)() const;
  } logs[] = {{"error log folder", &KVP_ConfigUser::GetErrorLogDirectory},
              {"task log folder", &KVP_ConfigUser::GetTaskLogDirectory},
              {"message log folder", &KVP_ConfigUser::GetMessageLogDirectory}};
  for (const auto& log : logs) {
    const char* folder = (now->*log.get)();
    if (folder[0] == 0 || (before != nullptr && strcmp(folder, (before->*log.get)()) == 0)) continue;
    std::string why;
    if (!KVX_CheckFolderSetting(folder, nullptr, &why))
      refused.push_back(std::string("the ") + log.name + " " + folder + " is refused: " + why + ".");
  }
  for (auto* item = now->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    if (command == nullptr) continue;
    KVX_SizeCommand* was = nullptr;
    if (before != nullptr && !before->GetCommand(command->GetId(), &was)) was = nullptr;
    const std::string file = AlwaysSaveTarget(command);
    if (!file.empty() && file != AlwaysSaveTarget(was)) {
      const std::string why = JudgeTarget(file, server);
      if (!why.empty())
        refused.push_back(std::string("command \"") + command->GetName() + "\": the \"Always Save\" file " + file +
                          " is refused: " + why + ".");
    }
    // Actions are told by their place in the list, as the pages show them.
    uint32_t place = 0;
    for (auto* entry = command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      const KVX_SizeAction* action = entry->GetPayload();
      ++place;
      if (action == nullptr) continue;
      const std::string target = action->GetWrittenTarget();
      if (target.empty()) continue;
      KVX_SizeAction* old = nullptr;
      if (was != nullptr && was->GetActionList()->GetAction(action->GetActionId(), &old) && old != nullptr &&
          old->GetWrittenTarget() == target)
        continue;
      const std::string why = JudgeTarget(target, server);
      if (!why.empty())
        refused.push_back(std::string("command \"") + command->GetName() + "\": the report file of action " +
                          std::to_string(place) + ", " + action->GetActionValue() +
                          ", is refused: " + why + ".");
    }
  }
  return refused;
}

std::string KVX_AgentConfigChange::StampActions(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before) {
  // How many standing commands hold each name, counted once it is asked.
  std::unordered_map<std::string, uint32_t> names;
  // What the standing commands' names read as, likewise.
  std::vector<KVX_NameKeys> alike;
  std::unordered_map<const KVX_SizeCommand*, size_t> alikePlace;
  for (auto* item = now->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    if (command == nullptr) continue;
    KVX_SizeCommand* was = nullptr;
    if (before == nullptr || !before->GetCommand(command->GetId(), &was)) was = nullptr;
    const std::string definition = Definition(command);
    const std::string stored = was != nullptr ? Definition(was) : std::string();
    const int changed = was == nullptr || definition != stored;
    // A changed command is held to what a change may set (its rules' depth
    // and texts, its size), whichever door it came by.
    if (changed) {
      const std::string over = KVX_JudgeCommandChange(command, definition.size(), was, stored.size());
      if (!over.empty()) return std::string("command \"") + command->GetName() + "\" is refused: " + over + ".";
    }
    // What root runs for the administrator's action (the folders it is
    // given, when and how it runs) is the whole command: his alone to change.
    std::string held;
    if (was != nullptr && !m_authorAdministrator && IsAdministrators(was, &held) && changed)
      return std::string("command \"") + was->GetName() + "\" is refused: only the administrator may change it (" +
             held + ").";
    // Only the server marks what it made, whatever a peer sent; what it made
    // is no one's to change (deleted, its monitor makes it anew).
    command->SetMadeByServer(was != nullptr ? was->IsMadeByServer() : 0);
    // The mark of a command added and not yet set is the add's: a change
    // may end it, never give it; an import brings none.
    command->SetAddedUnset(was != nullptr ? was->IsAddedUnset() && command->IsAddedUnset() && !changed
                                          : command->IsAddedUnset() && !m_import);
    if (was != nullptr && was->IsMadeByServer() && changed)
      return std::string("command \"") + was->GetName() +
             "\" is refused: the server made it for a space monitor, and no one changes it.";
    // A name the server gives its own commands is no one's to take, nor
    // one another command holds, whichever door names it.
    if (was == nullptr || strcmp(was->GetName(), command->GetName()) != 0) {
      std::string why = now->GetCommandList()->WhyServerName(command->GetName(), command);
      // A backup or export brings the command the server made for a space
      // monitor with that monitor: the monitor's own, taken unmarked (its
      // monitor marks it at its run only when it is exactly what it makes).
      // Without its monitor the name stays the server's.
      if (!why.empty() && m_import && StartsDefaultCommand(now, command->GetName())) why.clear();
      if (!why.empty()) return std::string("command name \"") + command->GetName() + "\" is refused: " + why + ".";
      if (names.empty())
        for (auto* other = now->GetCommandList()->GetHead(); other != nullptr; other = other->GetNext())
          if (other->GetPayload() != nullptr && !other->GetPayload()->IsTransient())
            ++names[other->GetPayload()->GetName()];
      if (names[command->GetName()] > 1)
        return std::string("command name \"") + command->GetName() +
               "\" is refused: another command has that name.";
      // Nor one that reads as another's, as account names are judged (a
      // monitor's own command an import brings is named after its path).
      const int monitors = m_import && StartsDefaultCommand(now, command->GetName());
      if (alike.empty() && !monitors)
        for (auto* other = now->GetCommandList()->GetHead(); other != nullptr; other = other->GetNext())
          if (other->GetPayload() != nullptr && !other->GetPayload()->IsTransient()) {
            alikePlace[other->GetPayload()] = alike.size();
            alike.push_back(KVX_KeysOfName(other->GetPayload()->GetName()));
          }
      const auto self = alikePlace.find(command);
      const std::string reads =
          monitors ? std::string()
                   : KVX_ReadsAlike(KVX_KeysOfName(command->GetName()), alike, "command",
                                    self != alikePlace.end() ? self->second : alike.size());
      if (!reads.empty())
        return std::string("command name \"") + command->GetName() + "\" is refused: it " + reads + ".";
      // A command set aside at the start keeps its name: it stands in the
      // profile as stored, for a later build or its deletion.
      for (const auto& held : now->GetSetAside().Commands())
        if (held.first == command->GetName())
          return std::string("command name \"") + command->GetName() +
                 "\" is refused: a command the server set aside at its start has that name (delete that one "
                 "first).";
    }
    // A copy's parts keep their setters as in the command it was made from.
    KVX_SizeCommand* origin = was;
    if (origin == nullptr && command->GetCopiedFrom() != KVX_NO_ID &&
        (before == nullptr || !before->GetCommand(command->GetCopiedFrom(), &origin)))
      origin = nullptr;
    const uint32_t originId = origin != nullptr ? origin->GetId() : command->GetId();
    // Who set what the command reads, whatever a peer sent: its folders and
    // each rule are the author's when he set them anew, else whose they were.
    // The administrator's save of the command by itself (not a rename or a
    // copy) makes its folders his, and its rules no one is known to have
    // set; an account's rules stay its own.
    const int confirms = m_authorAdministrator && was != nullptr && m_confirmedCommands.count(command->GetId()) != 0;
    // An import keeps who set what as its file says only when the
    // administrator imports it; anyone else's import is his own.
    const int keepsWhatItSays = m_import && m_authorAdministrator && changed;
    // A change below the administrator takes his reads from the whole
    // command: what his rules read as root it could point elsewhere (its
    // other rules, their logic, the folders).
    if (changed && !m_authorAdministrator) {
      command->SetSetBy(m_authorName.c_str(), 0);
      command->ClearInputSetters();
      if (command->GetSearchRules() != nullptr)
        command->GetSearchRules()->VisitRules(
            [this](KVX_SearchRule* rule) { rule->SetSetBy(m_authorName.c_str(), 0); });
    } else if (keepsWhatItSays && (command->GetSetBy()[0] != 0 || command->IsSetByAdministrator())) {
      // As the administrator's import says (what the command read names).
    } else if (command->GetInputs()->Count() == 0) {
      if (origin == nullptr || InputsText(command) != InputsText(origin))
        command->SetSetBy(m_authorName.c_str(), m_authorAdministrator);
      else if (confirms)
        command->SetSetBy(m_authorName.c_str(), 1);
      else
        command->SetSetBy(origin->GetSetBy(), origin->IsSetByAdministrator());
      command->ClearInputSetters();
    } else {
      StampInputs(command, origin, confirms);
    }
    if (!changed || m_authorAdministrator) StampRules(command, origin, confirms, keepsWhatItSays);
    const std::string file = AlwaysSaveTarget(command);
    if (was != nullptr && file == AlwaysSaveTarget(was)) {
      if (was->GetSaveReportSetBy()[0] == 0 && !was->IsSaveReportSetByAdministrator() &&
          m_confirmed.count({command->GetId(), kSaveReport}) != 0 && m_authorAdministrator)
        command->SetSaveReportSetBy(m_authorName.c_str(), 1);
      else
        command->SetSaveReportSetBy(was->GetSaveReportSetBy(), was->IsSaveReportSetByAdministrator());
    } else {
      command->SetSaveReportSetBy(m_authorName.c_str(), m_authorAdministrator);
      if (!file.empty() && !m_authorAdministrator)
        return std::string("command \"") + command->GetName() + "\": the \"Always Save\" file " + file +
               " is refused: only the administrator may set it (" + KVX_SizeAction::WritesText(file) + ").";
    }
    uint32_t place = 0;
    for (auto* entry = command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      KVX_SizeAction* action = entry->GetPayload();
      ++place;
      if (action == nullptr) continue;
      const KVX_SizeAction* old = FindAction(before, originId, action->GetActionId());
      if (old != nullptr && !action->SetsOtherThan(*old)) {
        // Kept as it was: its author stays, whatever a peer sent. One stored
        // before authors were recorded becomes the administrator's only when
        // he confirms it by itself, not with any save of its command.
        if (old->GetSetBy()[0] == 0 && !old->IsSetByAdministrator() && m_authorAdministrator &&
            m_confirmed.count({command->GetId(), action->GetActionId()}) != 0)
          action->SetSetBy(m_authorName.c_str(), 1);
        else
          action->SetSetBy(old->GetSetBy(), old->IsSetByAdministrator());
        continue;
      }
      action->SetSetBy(m_authorName.c_str(), m_authorAdministrator);
      const std::string which = std::string("command \"") + command->GetName() + "\": action " +
                                std::to_string(place) + ", " + action->GetActionValue();
      std::string what;
      if (!m_authorAdministrator && action->NeedsAdministrator(&what))
        return which + ", is refused: only the administrator may set it (" + what + ").";
      std::string program, problem;
      std::vector<std::string> words;
      if (KVX_SizeAction::IsProgramType(action->GetActionType()) &&
          !KVX_SizeActionsCtrl::FindCommandProgram(action->GetActionValue(), 1, &words, &program, &problem))
        return which + ", is refused: " + problem + ".";
    }
  }
  return std::string();
}

void KVX_AgentConfigChange::StampInputs(KVX_SizeCommand* command, KVX_SizeCommand* origin, int confirms) {
  // Each folder is whose it was in what the author saw, one he adds his;
  // a folder no one is known to have set becomes the administrator's when
  // he saves the command by itself.
  std::vector<std::pair<std::string, std::pair<std::string, int>>> setters;
  for (auto* item = command->GetInputs()->GetHead(); item != nullptr; item = item->GetNext()) {
    const std::string location = item->GetName() != nullptr ? item->GetName() : "";
    std::pair<std::string, int> who(m_authorName, m_authorAdministrator);
    int had = 0;
    if (origin != nullptr)
      for (auto* old = origin->GetInputs()->GetHead(); old != nullptr && !had; old = old->GetNext())
        had = location == (old->GetName() != nullptr ? old->GetName() : "");
    if (had) {
      who = origin->GetInputSetter(location.c_str());
      if (confirms && who.first.empty() && !who.second) who = {m_authorName, 1};
    }
    setters.emplace_back(location, who);
  }
  // The command's own setter is the administrator only when every folder is
  // his: a build that knows no folder's setter reads each as the command's.
  std::pair<std::string, int> most = setters.front().second;
  for (const auto& one : setters)
    if (!one.second.second) {
      most = one.second;
      break;
    }
  command->SetSetBy(most.first.c_str(), most.second);
  command->ClearInputSetters();
  for (const auto& one : setters) command->SetInputSetter(one.first.c_str(), one.second.first.c_str(), one.second.second);
}

void KVX_AgentConfigChange::StampRules(KVX_SizeCommand* command, KVX_SizeCommand* origin, int confirms,
                                       int keepsWhatItSays) {
  KVX_SearchRuleList* rules = command->GetSearchRules();
  if (rules == nullptr) return;
  // A rule is matched by what it reads, wherever it moved in the tree: the
  // same rule kept, however the rest changed, keeps its setter.
  std::multimap<std::string, std::pair<std::string, int>> setters;
  if (origin != nullptr && origin->GetSearchRules() != nullptr)
    origin->GetSearchRules()->VisitRules([&setters](KVX_SearchRule* rule) {
      setters.emplace(RuleText(rule), std::make_pair(std::string(rule->GetSetBy()), rule->IsSetByAdministrator()));
    });
  rules->VisitRules([&](KVX_SearchRule* rule) {
    auto kept = setters.find(RuleText(rule));
    if (kept == setters.end()) {
      if (!keepsWhatItSays || (rule->GetSetBy()[0] == 0 && !rule->IsSetByAdministrator()))
        rule->SetSetBy(m_authorName.c_str(), m_authorAdministrator);
      return;
    }
    if (confirms && kept->second.first.empty() && !kept->second.second)
      rule->SetSetBy(m_authorName.c_str(), 1);
    else
      rule->SetSetBy(kept->second.first.c_str(), kept->second.second);
    setters.erase(kept);
  });
}

std::string KVX_AgentConfigChange::DefinitionMark(KVX_SizeCommand* command) {
  const std::string bytes = Definition(command);
  char mark[65] = "";
  KVX_Sha256Hex(bytes.data(), bytes.size(), mark, sizeof(mark));
  return mark;
}

int KVX_AgentConfigChange::ReadBeforeAnotherChange(const KVX_ConfigObj* sent, const std::string& now) {
  // A peer that returns the object as it read it (a script) says its mark
  // as the server gave it.
  char basedOn[KVX_NAME_SIZE] = "";
  if (sent == nullptr || (!sent->GetField(KVX_KEY_BASED_ON_MARK, basedOn, sizeof(basedOn)) &&
                          !sent->GetField(KVX_KEY_DEFINITION_MARK, basedOn, sizeof(basedOn))))
    return 0;
  return now != basedOn ? 1 : 0;
}

std::string KVX_AgentConfigChange::ChangedElsewhere(const std::string& what, int plural) {
  if (plural)
    return what +
           " were changed elsewhere (another window, session or tool) after this window read them, and nothing was "
           "saved: open them again to see them as they are now";
  return what +
         " was changed elsewhere after this window read it, and nothing was saved: open it again to see it as it is "
         "now";
}

int KVX_AgentConfigChange::SameDefinition(KVX_SizeCommand* one, KVX_SizeCommand* other) {
  if (one == nullptr || other == nullptr) return 0;
  const std::string bytes = Definition(one);
  return !bytes.empty() && bytes == Definition(other) ? 1 : 0;
}

int KVX_AgentConfigChange::IsAdministrators(const KVX_SizeCommand* command, std::string* what) {
  if (command == nullptr) return 0;
  uint32_t place = 0;
  for (auto* entry = command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    ++place;
    std::string does;
    if (entry->GetPayload() == nullptr || !entry->GetPayload()->NeedsAdministrator(&does)) continue;
    // "it runs the program ..." said of the action.
    if (what != nullptr) *what = "action " + std::to_string(place) + does.substr(does.find(' '));
    return 1;
  }
  return 0;
}

std::string KVX_AgentConfigChange::JudgeStarts(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before) {
  // The command the server made for a space monitor starts with that
  // monitor alone: no job or other monitor action names it, whoever sets it.
  const std::string monitors =
      " is a command the server made for a space monitor, which starts with its monitor alone.";
  for (auto* item = now->GetPeriodicJobs()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_PeriodicJob* job = item->GetPayload();
    KVX_PeriodicJob* was = nullptr;
    if (job == nullptr ||
        (before != nullptr && before->GetPeriodicJobs()->GetJobA(job->GetJobId(), &was) && was != nullptr &&
         Definition(job) == Definition(was)))
      continue;
    for (auto* id = job->GetScheduledCommands()->GetHead(); id != nullptr; id = id->GetNext()) {
      KVX_SizeCommand* command = nullptr;
      if (now->GetCommand(id->GetPayload(), &command) && command != nullptr && command->IsMadeByServer())
        return std::string("periodic job \"") + job->GetJobName() + "\" is refused: \"" + command->GetName() + "\"" +
               monitors;
    }
  }
  for (auto* item = now->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SpaceMon* monitor = item->GetPayload();
    KVX_SpaceMon* was = nullptr;
    if (monitor == nullptr ||
        (before != nullptr && before->GetSpaceMonitors()->GetMonitor(monitor->GetMonitorId(), &was) &&
         was != nullptr && Definition(monitor) == Definition(was)))
      continue;
    for (auto* entry = monitor->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      const KVX_SpaceMonAction* action = entry->GetPayload();
      KVX_SizeCommand* command = nullptr;
      if (action == nullptr || !action->GetExecuteCommand() || action->GetCommandType() == KVX_SPACE_CMD_DEFAULT ||
          (command = NamedCommand(now, action)) == nullptr || !command->IsMadeByServer())
        continue;
      return std::string("space monitor ") + monitor->GetPath() + " is refused: \"" + command->GetName() + "\"" +
             monitors;
    }
  }
  if (m_authorAdministrator) return std::string();
  const std::string lacksRun = std::string("the account lacks the permission \"") +
                               KVP_GetUserPermissionName(KVP_PERMISSION_RUN_COMMANDS) + "\"";
  // The administrator's command among those of before and now of that id or name.
  auto held = [&](KVX_SizeCommand* (*find)(KVX_SizeConfigUser*, const void*), const void* key, std::string* why) {
    for (KVX_SizeConfigUser* user : {before, now}) {
      KVX_SizeCommand* command = user != nullptr ? find(user, key) : nullptr;
      std::string what;
      if (command != nullptr && IsAdministrators(command, &what)) {
        *why = "only the administrator may set what starts command \"" + std::string(command->GetName()) + "\" (" +
               what + ")";
        return 1;
      }
    }
    return 0;
  };
  auto byId = [](KVX_SizeConfigUser* user, const void* key) {
    KVX_SizeCommand* command = nullptr;
    return user->GetCommand(*static_cast<const uint32_t*>(key), &command) ? command : nullptr;
  };
  auto byName = [](KVX_SizeConfigUser* user, const void* key) {
    KVX_SizeCommand* command = nullptr;
    return user->GetCommand(static_cast<const std::string*>(key)->c_str(), &command) ? command : nullptr;
  };
  for (auto* item = now->GetPeriodicJobs()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_PeriodicJob* job = item->GetPayload();
    if (job == nullptr) continue;
    KVX_PeriodicJob* was = nullptr;
    if (before == nullptr || !before->GetPeriodicJobs()->GetJobA(job->GetJobId(), &was)) was = nullptr;
    if (was != nullptr && Definition(job) == Definition(was)) continue;
    const std::string which = std::string("periodic job \"") + job->GetJobName() + "\" is refused: ";
    if (job->IsEnabled() && job->GetScheduledCommands()->GetHead() != nullptr &&
        (m_authorPermissions & KVP_PERMISSION_RUN_COMMANDS) == 0)
      return which + lacksRun + " (it starts commands).";
    for (const KVX_PeriodicJob* one : {static_cast<const KVX_PeriodicJob*>(job), static_cast<const KVX_PeriodicJob*>(was)}) {
      if (one == nullptr) continue;
      for (auto* id = one->GetScheduledCommands()->GetHead(); id != nullptr; id = id->GetNext()) {
        const uint32_t commandId = id->GetPayload();
        std::string why;
        if (held(byId, &commandId, &why)) return which + why + ".";
      }
    }
  }
  for (auto* item = now->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SpaceMon* monitor = item->GetPayload();
    if (monitor == nullptr) continue;
    KVX_SpaceMon* was = nullptr;
    if (before == nullptr || !before->GetSpaceMonitors()->GetMonitor(monitor->GetMonitorId(), &was)) was = nullptr;
    if (was != nullptr && Definition(monitor) == Definition(was)) continue;
    const std::string which = std::string("space monitor ") + monitor->GetPath() + " is refused: ";
    for (const KVX_SpaceMon* one : {static_cast<const KVX_SpaceMon*>(monitor), static_cast<const KVX_SpaceMon*>(was)}) {
      if (one == nullptr) continue;
      for (auto* entry = one->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
        const KVX_SpaceMonAction* action = entry->GetPayload();
        const std::string started = StartedCommand(one, action);
        if (started.empty()) continue;
        if (one == monitor && monitor->IsEnabled() && (m_authorPermissions & KVP_PERMISSION_RUN_COMMANDS) == 0)
          return which + lacksRun + " (its action starts command \"" + started + "\").";
        std::string why;
        // A command of the list goes by its id (one deleted since, as before held it).
        const KVX_SizeCommand* named =
            action->GetCommandType() != KVX_SPACE_CMD_DEFAULT ? NamedCommand(now, action) : nullptr;
        const uint32_t id = named != nullptr ? named->GetId() : action->GetCommandId();
        if (action->GetCommandType() != KVX_SPACE_CMD_DEFAULT && id != KVX_NO_ID ? held(byId, &id, &why)
                                                                               : held(byName, &started, &why))
          return which + why + ".";
      }
    }
  }
  return std::string();
}

void KVX_AgentConfigChange::TakeAuthors(KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved) {
  for (auto* item = live->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    if (command == nullptr) continue;
    KVX_SizeCommand* stored = nullptr;
    if (saved->GetCommand(command->GetId(), &stored) && stored != nullptr) {
      command->SetSaveReportSetBy(stored->GetSaveReportSetBy(), stored->IsSaveReportSetByAdministrator());
      command->SetSetBy(stored->GetSetBy(), stored->IsSetByAdministrator());
      command->ClearInputSetters();
      for (auto* input = command->GetInputs()->GetHead(); input != nullptr; input = input->GetNext()) {
        const auto who = stored->GetInputSetter(input->GetName());
        command->SetInputSetter(input->GetName(), who.first.c_str(), who.second);
      }
      command->SetMadeByServer(stored->IsMadeByServer());
      command->SetAddedUnset(stored->IsAddedUnset());
      // The change made again gives the same tree: its rules in the same order.
      std::vector<KVX_SearchRule*> made, saved;
      if (command->GetSearchRules() != nullptr && stored->GetSearchRules() != nullptr) {
        command->GetSearchRules()->VisitRules([&made](KVX_SearchRule* rule) { made.push_back(rule); });
        stored->GetSearchRules()->VisitRules([&saved](KVX_SearchRule* rule) { saved.push_back(rule); });
      }
      for (size_t i = 0; i < made.size() && made.size() == saved.size(); ++i)
        made[i]->SetSetBy(saved[i]->GetSetBy(), saved[i]->IsSetByAdministrator());
    }
    for (auto* entry = command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      KVX_SizeAction* action = entry->GetPayload();
      const KVX_SizeAction* stamped =
          action != nullptr ? FindAction(saved, command->GetId(), action->GetActionId()) : nullptr;
      if (stamped != nullptr) action->SetSetBy(stamped->GetSetBy(), stamped->IsSetByAdministrator());
    }
  }
}

std::string KVX_AgentConfigChange::SaveFailureText(const KVX_SizeConfigUser* user, uint32_t error) {
  char reason[KVX_ERROR_TEXT_SIZE];
  return std::string("Cannot save user configuration file. ") + user->GetConfigFileName() + ": " +
         KVX_GetErrorDescr(error != 0 ? error : EIO, reason, sizeof(reason));
}

std::string KVX_AgentConfigChange::JudgeLookAlikes(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before,
                                                   std::vector<std::string>* notes) {
  // A monitor is named by its path: a new or moved one that looks like
  // another's is refused; what was stored so stays.
  std::vector<std::string> paths;
  for (auto* item = now->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) paths.emplace_back(item->GetPayload()->GetPath());
  for (auto* item = now->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SpaceMon* monitor = item->GetPayload();
    KVX_SpaceMon* was = nullptr;
    if (monitor == nullptr ||
        (before != nullptr && before->GetSpaceMonitors()->GetMonitor(monitor->GetMonitorId(), &was) &&
         was != nullptr && strcmp(was->GetPath(), monitor->GetPath()) == 0))
      continue;
    const std::string other = KVX_LooksLike(monitor->GetPath(), paths);
    if (!other.empty())
      return std::string("space monitor ") + monitor->GetPath() + " is refused: it looks like the monitor \"" + other +
             "\": names that read alike in any script are one name.";
  }
  // A report title names no object: one that looks like another command's
  // is taken, and said.
  std::vector<std::string> titles;
  for (auto* item = now->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr && !item->GetPayload()->IsTransient())
      titles.emplace_back(item->GetPayload()->GetReportTitle());
  for (auto* item = now->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    KVX_SizeCommand* was = nullptr;
    if (command == nullptr || command->IsTransient() ||
        (before != nullptr && before->GetCommand(command->GetId(), &was) && was != nullptr &&
         strcmp(was->GetReportTitle(), command->GetReportTitle()) == 0))
      continue;
    const std::string other = KVX_LooksLike(command->GetReportTitle(), titles);
    if (other.empty()) continue;
    std::string whose;
    for (auto* one = now->GetCommandList()->GetHead(); one != nullptr && whose.empty(); one = one->GetNext())
      if (one->GetPayload() != nullptr && other == one->GetPayload()->GetReportTitle())
        whose = one->GetPayload()->GetName();
    notes->push_back(std::string("The report title \"") + command->GetReportTitle() + "\" of command \"" +
                     command->GetName() + "\" looks like the report title \"" + other + "\" of command \"" + whose +
                     "\": the reports are told apart by their commands, not by their titles.");
  }
  return std::string();
}

std::string KVX_AgentConfigChange::JudgeShare(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before) {
  if (m_authorAdministrator || m_authorName.empty()) return std::string();
  // The stored bytes of the commands the author set, in a configuration.
  auto share = [this](KVX_SizeConfigUser* user) {
    uint64_t bytes = 0;
    for (auto* item = user->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_SizeCommand* command = item->GetPayload();
      if (command != nullptr && !command->IsSetByAdministrator() && m_authorName == command->GetSetBy())
        bytes += Definition(command).size();
    }
    return bytes;
  };
  const uint64_t after = share(now);
  if (after <= KVX_MAX_ACCOUNT_BYTES || after <= share(before)) return std::string();
  return KVX_AccountBytesRefusal(m_authorName.c_str(), after) + ".";
}
