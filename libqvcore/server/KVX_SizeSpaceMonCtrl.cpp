/*
 * Turns a space monitor's actions into analysis runs. Each of the two execute methods finds its
 * command under the state mutex, or makes it there, and keeps only the id and name once the mutex
 * is released. StartCommand then puts these into a request for the task manager and waits in short
 * slices for the answer. A command the server made for a monitor and a command named by an action
 * take separate paths, and each path turns away what belongs to the other.
 */
#include "libqvcore/server/KVX_SizeSpaceMonCtrl.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"

namespace {

// The request record of the server's own callers (no connection).
constexpr uint32_t kCallerId = 0;
// Bounds how late a stop is noticed: IsStopping is read before each slice, so a stopping engine
// waits about 100 ms more at most. With a limit of 60000 ms the loop makes up to 600 waits.
constexpr uint32_t kWaitSliceMs = 100;

}  // namespace

KVX_SizeSpaceMonCtrl::KVX_SizeSpaceMonCtrl(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                                           KVX_QuorvellaCtrl* ctrl)
    : KVX_SizeSpaceMonCtrl(config, user, options, ctrl != nullptr ? ctrl->GetTaskManager() : nullptr,
                           ctrl != nullptr ? ctrl->GetStateLock() : nullptr) {
  // Set in the body because a delegating constructor can have no other initializers; the
  // constructor it delegates to has already set the member to null.
  m_ctrl = ctrl;
}

KVX_SizeSpaceMonCtrl::KVX_SizeSpaceMonCtrl(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* /*options*/,
                                           KVX_SizeTaskManager* taskManager, std::mutex* stateLock)
    : KVX_SpaceMonCtrl(config, user, user != nullptr ? user->GetSpaceMonitors() : nullptr, stateLock),
      m_ctrl(nullptr),
      m_sizeUser(user),
      m_commands(user != nullptr ? user->GetCommandList() : nullptr),
      m_taskManager(taskManager) {}

// Stopping has to happen here: once the base destructor runs, virtual calls no longer reach this
// class's overrides.
KVX_SizeSpaceMonCtrl::~KVX_SizeSpaceMonCtrl() { StopAll(); }

void KVX_SizeSpaceMonCtrl::AlertStateChanged() {
  if (m_sizeUser == nullptr) return;
  uint32_t error = 0;
  // A failed save is reported and nothing more; the alert state in memory stays as it is.
  if (!m_sizeUser->SaveConfig(&error))
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_AgentConfigChange::SaveFailureText(m_sizeUser, error).c_str());
}

int KVX_SizeSpaceMonCtrl::StartCommand(uint32_t commandId, const char* name, int own) {
  if (m_taskManager == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot Start Command: %s", name);
    return 0;
  }
  std::shared_ptr<KVX_SizeTaskData> request;
  // The record is shared with the queued command, so returning early below leaves it alive for a
  // late answer.
  if (!m_taskManager->GetTaskData(kCallerId, &request)) return 0;
  request->SetStartNow(1);
  request->SetMonitorStart(own);
  int answered = 0;
  if (m_taskManager->StartTask(commandId, request)) {
    // Never under the state mutex: the task manager needs it to answer.
    for (uint32_t waited = 0; waited < KVX_TASK_WAIT_LONG && !IsStopping(); waited += kWaitSliceMs) {
      if (request->Wait(kWaitSliceMs) == KVX_WAIT_OK) {
        answered = 1;
        break;
      }
    }
  }
  // Covers a request that was not accepted, a time-out, a stop and a refusal (result 0). After a
  // time-out, 0 means that no answer came, not that the command did not start: the posted request
  // is not withdrawn here.
  if (!answered || request->GetResult() != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot Start Command: %s", name);
    return 0;
  }
  return 1;
}

int KVX_SizeSpaceMonCtrl::ExecuteCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action) {
  if (m_sizeUser == nullptr) return 0;
  uint32_t commandId = KVX_NO_ID;
  char name[KVX_NAME_SIZE];
  {
    // The command pointer is used only inside this block; the id and name copied out of it are
    // what StartCommand gets after the release.
    std::lock_guard<std::mutex> hold(*StateMutex());
    KVX_SizeCommand* command = nullptr;
    // The action starts its command by id: a rename follows it, and a
    // command another adds under the old name is not it. One stored before
    // actions held ids (not tied yet) goes by its name. A copy made for a
    // batch's run is no one's to name.
    uint32_t id = action->GetCommandId();
    KVX_StrnCpy(name, action->GetCommandName(), sizeof(name));
    // Works on local copies of the id and name, so the action is not altered by the lookup. The
    // second test relies on the id the first one settled.
    if (!m_sizeUser->GetCommandList()->TieReference(&id, name, sizeof(name)) ||
        !m_sizeUser->GetCommandList()->GetStandingCommand(id, &command) || command == nullptr) {
      // Picks the message by what the action holds: an id means its command is gone, a name alone
      // may fit several commands, and otherwise the name is simply unknown.
      const std::string why = m_sizeUser->GetCommandList()->WhyAmbiguous(action->GetCommandName());
      if (action->GetCommandId() != KVX_NO_ID)
        KVX_REPORT(KVX_LEVEL_ERROR,
                   "Space monitor %s: Cannot Start Command: the command its action starts (\"%s\", id %" PRIu32
                   ") was deleted; the action starts nothing until it names another",
                   monitor->GetPath(), action->GetCommandName(), action->GetCommandId());
      else if (!why.empty())
        KVX_REPORT(KVX_LEVEL_ERROR, "Space monitor %s: Cannot Start Command: %s", monitor->GetPath(), why.c_str());
      else
        KVX_REPORT(KVX_LEVEL_ERROR, "Invalid command name - %s", action->GetCommandName());
      return 0;
    }
    // Nor is the command the server made for a monitor, which starts with it alone.
    if (command->IsMadeByServer()) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "Cannot Start Command: %s - a command the server made for a space monitor starts with its monitor "
                 "alone",
                 action->GetCommandName());
      return 0;
    }
    commandId = command->GetId();
  }
  return StartCommand(commandId, name);
}

// The caller owns the returned command. Until the release at the end a unique_ptr holds it, so
// each early return frees a half-built one.
KVX_SizeCommand* KVX_SizeSpaceMonCtrl::MakeDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action,
                                                         const char* name) {
  std::unique_ptr<KVX_SizeCommand> made(new (std::nothrow) KVX_SizeCommand(m_sizeUser));
  if (!made || !made->IsValid() || made->GetSearchRules() == nullptr) return nullptr;
  made->SetName(name);
  made->SetReportTitle((std::string("Disk Space Monitor Report - ") + monitor->GetPath()).c_str());
  if (!made->AddInputDir(monitor->GetPath())) return nullptr;
  KVX_SearchRuleList* rules = made->GetSearchRules();
  rules->SetRuleLogic(0);
  KVX_SearchRuleFactory factory(m_sizeUser, 1);
  // Files created or changed today.
  for (uint32_t ruleType : {9u, 10u}) {
    KVX_SearchRule* rule = nullptr;
    if (!rules->AddRule(&factory, ruleType, &rule, KVX_NO_ID, KVX_NO_ID)) return nullptr;
    auto* time = dynamic_cast<KVX_SearchRuleTime*>(rule);
    // The factory hands back the base rule type; without a time rule the operator could not be
    // set, so the whole command is given up.
    if (time == nullptr) return nullptr;
    time->SetOperator(KVX_OP_TODAY);
    time->SetValue(0);
    time->SetUnit(0);
  }
  if (action->GetSendEmail()) {
    made->SetSendReport(1);
    made->SetSendReportAddress(action->GetEmailAddress());
    made->SetSendReportFormat(action->GetEmailFormat());
  }
  // This mark makes ExecuteCommand refuse the command and lets ExecuteDefaultCommand reuse it
  // without comparing definitions.
  made->SetMadeByServer(1);
  return made.release();
}

// Three cases: no command of the name, and one is made; a marked one, started as it stands; an
// unmarked one, started only if it equals a freshly made one.
int KVX_SizeSpaceMonCtrl::ExecuteDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action) {
  if (m_sizeUser == nullptr) return 0;
  // One name for each path, whole or marked, never cut into another's.
  char name[KVX_NAME_SIZE];
  KVX_StrnCpy(name, KVX_SizeCommandList::MonitorCommandName(monitor->GetPath()).c_str(), sizeof(name));
  uint32_t commandId = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*StateMutex());
    KVX_SizeCommand* command = nullptr;
    if (m_sizeUser->GetCommandList()->GetStandingCommand(name, &command) && command != nullptr &&
        !command->IsMadeByServer()) {
      // Stored by a server that did not mark what it made: its own only when
      // it is exactly what it makes, never what another set under the name.
      std::unique_ptr<KVX_SizeCommand> fresh(MakeDefaultCommand(monitor, action, name));
      if (fresh) {
        // The id and the mark are made equal first, so that neither can count as a difference in
        // the comparison.
        fresh->SetId(command->GetId());
        fresh->SetMadeByServer(0);
      }
      if (!fresh || !KVX_AgentConfigChange::SameDefinition(fresh.get(), command)) {
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "Space monitor %s: command \"%s\" was not made by the server and is not started; the monitor "
                   "starts only the command it makes itself (delete that one, and the monitor makes its own)",
                   monitor->GetPath(), name);
        return 0;
      }
      command->SetMadeByServer(1);
      command->SetSetBy("", 0);
      command->ClearInputSetters();
      uint32_t error = 0;
      if (!m_sizeUser->SaveConfig(&error))
        KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_AgentConfigChange::SaveFailureText(m_sizeUser, error).c_str());
    }
    if (command == nullptr) {
      std::unique_ptr<KVX_SizeCommand> made(MakeDefaultCommand(monitor, action, name));
      if (!made) return 0;
      uint32_t id = KVX_NO_ID;
      // Ownership passes to the list only on success, hence the release after the check; on
      // failure the unique_ptr still frees the command.
      if (!m_commands->AddCommand(made.get(), &id)) return 0;
      made.release();
      if (!m_sizeUser->GetCommand(id, &command) || command == nullptr) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeSpaceMonCtrl::ExecuteDefaultCommand: cannot get command - %s", name);
        return 0;
      }
      // Kept at once, like every other change of the server's lists.
      uint32_t error = 0;
      // A failed save does not stop the run: the command is in the list in memory and is started
      // all the same.
      if (!m_sizeUser->SaveConfig(&error))
        KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_AgentConfigChange::SaveFailureText(m_sizeUser, error).c_str());
    }
    commandId = command->GetId();
  }
  // The last argument marks this as the monitor's own start, the only kind a command made by the
  // server takes.
  return StartCommand(commandId, name, 1);
}
