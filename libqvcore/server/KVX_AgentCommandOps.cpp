/*
 * Answers a connected peer's operations on commands and their tasks: Serve maps an operation id
 * and its arguments to one member, which answers 1 for success and 0 for a refusal or failure.
 * Reads work on the live command list under the agent's state lock and copy what the reply needs.
 * Edits go through ChangeCommands, which commits a change to a user configuration, so checks made
 * beforehand are repeated inside the change. Starts, controls, results and the logs of ended runs
 * go through Request, which posts to the task manager and waits, and the state lock is let go
 * before that wait.
 */
#include "libqvcore/server/KVX_AgentCommandOps.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_ObjectMark.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_AgentStateLock.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_ReplyObjectDeleter.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

// Statuses of a task whose scan has not finished.
bool IsUnfinished(int status) {
  // Idle and pending count as unfinished too: a task that has not begun its scan has no report of
  // its own, so GetRunStatus gives KVX_NO_ID for it and GetCommandErrorsObj an empty log.
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

// Whether a control changes a task in status: a pause acts on a running
// task, a resume on a paused one, a stop where stoppable says so.
bool ControlActs(uint32_t code, int status, bool stoppable) {
  // When this says no, the callers return 1 without posting anything, so pausing a task that is
  // already paused counts as success.
  if (code == KVX_TASK_CMD_PAUSE) return status == KVX_TASK_RUNNING;
  if (code == KVX_TASK_CMD_RESUME) return status == KVX_TASK_PAUSED;
  // Codes other than pause and resume are taken as a stop. ControlCommand passes true for each
  // unfinished status, ControlTask only for running and paused, so a pending task is stopped
  // through its command and not by its task id.
  return stoppable;
}

// Errors of a task: the live process log while it runs, the kept one after.
uint32_t TaskErrorCount(KVX_SizeTask* task) {
  // The live log belongs to the task's engine and keeps its own error count; in the kept log each
  // field counts as one error.
  if (IsUnfinished(task->GetStatus())) return task->GetSizeManager()->GetProcessLog()->GetErrorCount();
  return task->GetKeptProcessLog()->GetFieldCount();
}

// The verb for the error messages. As in ControlActs, a code that is neither pause nor resume
// reads as a stop.
const char* ControlName(uint32_t code) {
  switch (code) {
    case KVX_TASK_CMD_PAUSE:
      return "Pause";
    case KVX_TASK_CMD_RESUME:
      return "Resume";
    default:
      return "Stop";
  }
}

}  // namespace

// Returns the member's own result, and served tells two kinds of zero apart: with served 1 the
// operation was handled and failed, with served 0 the operation is not one of this class and the
// caller may look elsewhere. The caller must have laid out args in the order and with the kinds of
// value that the case for op reads.
int KVX_AgentCommandOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  *served = 1;
  switch (op) {
    case KVX_OPID_GetCommandCount:
      return GetCommandCount(args[0].outU32);
    case KVX_OPID_GetCommandInfo:
      return GetCommandInfo(args[0].u32, args[1].outU32, args[2].outText, args[3].outU32);
    case KVX_OPID_GetCommandInfoByName:
      return GetCommandInfoByName(args[0].text, args[1].outU32, args[2].outU32);
    case KVX_OPID_GetCommandStatus:
      return GetCommandStatus(args[0].u32, args[1].outU32, args[2].outU32, args[3].u32);
    case KVX_OPID_GetCommandStatusEx:
      // The last argument may name one run. With an id the answer is about that run, even if its
      // command was started again since; KVX_NO_ID asks for the command as it stands now.
      if (args[6].u32 != KVX_NO_ID)
        return GetRunStatus(args[0].u32, args[6].u32, args[1].outU32, args[2].outU32, args[3].outU32,
                            args[4].outU32, args[5].outU32);
      // With full 0 the two null pointers are never written through.
      return GetCommandStatusFull(args[0].u32, args[1].outU32, args[2].outU32, args[3].outU32, args[4].outU32,
                                  args[5].outU32, nullptr, nullptr, 0);
    case KVX_OPID_GetCommandStatusFull:
      return GetCommandStatusFull(args[0].u32, args[1].outU32, args[2].outU32, args[3].outU32, args[4].outU32,
                                  args[5].outU32, args[6].outU32, args[7].outObj, 1);
    case KVX_OPID_GetCommandDebugStatus:
      return GetCommandDebugStatus(args[0].u32, args[1].outObj);
    case KVX_OPID_IsCommandExists:
      return IsCommandExists(args[0].text, args[1].outU32, args[2].outU32);
    case KVX_OPID_CopyCommand:
      return CopyCommand(args[0].u32, args[1].text, args[2].outU32);
    case KVX_OPID_RenameCommand:
      return RenameCommand(args[0].u32, args[1].text);
    case KVX_OPID_GetCommandList:
      return GetCommandList(args[0].outObj);
    case KVX_OPID_AddCommand:
      return AddCommand(args[0].text, args[1].outU32);
    case KVX_OPID_DeleteCommand:
      return DeleteCommand(args[0].u32);
    case KVX_OPID_MoveCommandUp:
      return MoveCommand(args[0].u32, 1);
    case KVX_OPID_MoveCommandDown:
      return MoveCommand(args[0].u32, 0);
    case KVX_OPID_GetCommandObj:
      return GetCommandObj(args[0].u32, args[1].outObj);
    case KVX_OPID_SetCommandObj:
      return SetCommandObj(args[0].u32, args[1].obj);
    case KVX_OPID_StartCommand:
      return StartCommand(args[0].u32, args[1].u32, args[2].outU32);
    case KVX_OPID_PauseCommand:
      return ControlCommand(args[0].u32, KVX_TASK_CMD_PAUSE);
    case KVX_OPID_ResumeCommand:
      return ControlCommand(args[0].u32, KVX_TASK_CMD_RESUME);
    case KVX_OPID_StopCommand:
      return ControlCommand(args[0].u32, KVX_TASK_CMD_STOP);
    case KVX_OPID_SetCommandPerfMode:
      return SetCommandPerfMode(args[0].u32, args[1].u32);
    // The short form passes a mask only to fill the parameter: with extended 0 the engine's
    // default list is used and the mask is not read.
    case KVX_OPID_GetTaskStatusLabels:
      return GetTaskStatusLabels(args[0].u32, 0xFFFFFFFFu, 0, args[1].outObj);
    case KVX_OPID_GetTaskStatusLabelsEx:
      return GetTaskStatusLabels(args[0].u32, args[1].u32, 1, args[2].outObj);
    case KVX_OPID_PauseTask:
      return ControlTask(args[0].u32, KVX_TASK_CMD_PAUSE);
    case KVX_OPID_ResumeTask:
      return ControlTask(args[0].u32, KVX_TASK_CMD_RESUME);
    case KVX_OPID_StopTask:
      return ControlTask(args[0].u32, KVX_TASK_CMD_STOP);
    case KVX_OPID_StopAllTasks:
      return StopAllTasks();
    case KVX_OPID_GetCommandResultsObj:
      return GetCommandResultsObj(args[0].u32, args[1].outObj, args[2].u32);
    case KVX_OPID_GetCommandErrorsObj:
      return GetCommandErrorsObj(args[0].u32, args[1].outObj, args[2].u32);
    default:
      *served = 0;
      return 0;
  }
}

// ---- helpers

KVX_AgentCommandOps::RequestEnd KVX_AgentCommandOps::Request(uint32_t code, uint32_t value, uint32_t callerId,
                                                             int startNow, KVX_ConfigObj* output, uint32_t waitMs,
                                                             std::shared_ptr<KVX_SizeTaskData>* record) {
  // Takes over output at once, so the early returns free it and callers must not touch it after
  // the call, whatever the result. Once it is handed to the task record, the only way back to it
  // is TakeOutputObj on that record.
  KVX_ReplyObject owned(output);
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  std::shared_ptr<KVX_SizeTaskData> data;
  // callerId selects the record the answer comes back in. Requests made for a connection pass its
  // connection id, StopAllTasks passes 0.
  if (manager == nullptr || !manager->GetTaskData(callerId, &data)) return kNoRecord;
  data->SetStartNow(startNow);
  // The record must be complete before it is posted, since the task manager may begin on the
  // request at once.
  if (owned) data->SetOutputObj(owned.release());
  if (!manager->SendCommand(code, value, data)) return kNotPosted;
  // A late answer lands in this record, which nobody reads again.
  if (data->Wait(waitMs) != KVX_WAIT_OK) {
    // What the server does meanwhile, and what becomes of the request.
    const std::string text = "the server's task manager did not answer in time: it is " + manager->GetActivity() +
                             "; the request stays queued and is carried out after that";
    KVX_SetRefusalReason(text.c_str());
    // Kept apart from kFailed because the request may still take effect later. The members that
    // pause, resume and stop report it as queued, not as an error.
    return kTimedOut;
  }
  // A result other than 1 means that the manager answered and did not do it. Its reason is passed
  // on only when it gave one, so an empty refusal does not overwrite a reason set before.
  if (data->GetResult() != 1) {
    if (!data->GetRefusal().empty()) KVX_SetRefusalReason(data->GetRefusal().c_str());
    return kFailed;
  }
  // Filled on success only: a caller may use its record after kDone and after no other result.
  if (record != nullptr) *record = data;
  return kDone;
}

// The pointer leads into the command list in use. Callers take it under the state lock and copy
// out the name or id they need before they let the lock go.
KVX_SizeCommand* KVX_AgentCommandOps::FindCommand(uint32_t commandId) const {
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_SizeCommand* command = nullptr;
  if (commands == nullptr || !commands->GetCommand(commandId, &command)) return nullptr;
  return command;
}

// FindCommand with a warning for an unknown id. Members that word this warning in their own way
// call FindCommand directly.
KVX_SizeCommand* KVX_AgentCommandOps::KnownCommand(uint32_t commandId) const {
  KVX_SizeCommand* command = FindCommand(commandId);
  if (command == nullptr) KVX_REPORT(KVX_LEVEL_WARNING, "Invalid command ID - %" PRIu32, commandId);
  return command;
}

// KVX_NO_ID is answered with null here, without asking the manager, so an id that was never set
// cannot match a task.
KVX_SizeTask* KVX_AgentCommandOps::FindTask(uint32_t taskId) const {
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  return manager != nullptr && taskId != KVX_NO_ID ? manager->GetTask(taskId) : nullptr;
}

// A task stays attached to its command after its scan has ended. A non-null answer therefore does
// not mean that the command is running; callers look at the task's status for that.
KVX_SizeTask* KVX_AgentCommandOps::TaskOf(const KVX_SizeCommand* command) const {
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  return manager != nullptr ? manager->GetCommandTask(command) : nullptr;
}

// The status shown for a command: its task's when it has one, else completed with errors when the
// manager knows errors of its stored run, else idle. errors may be null. It gets the stored count
// in the second case and 0 in the others, so for a live task the caller counts with
// TaskErrorCount.
uint32_t KVX_AgentCommandOps::StatusOf(const KVX_SizeCommand* command, const KVX_SizeTask* task,
                                      uint32_t* errors) const {
  uint32_t stored = 0;
  if (errors != nullptr) *errors = 0;
  if (task != nullptr) return static_cast<uint32_t>(task->GetStatus());
  // After a restart a command whose last run ended with errors says so, as
  // its stored report does.
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  if (manager == nullptr || !manager->GetStoredRunErrors(command, &stored)) return KVX_TASK_IDLE;
  if (errors != nullptr) *errors = stored;
  return KVX_TASK_COMPLETED_ERRORS;
}

// Checks that taskId is a run of this command and copies the command's name, for which name must
// have room for KVX_NAME_SIZE characters. With unfinished null only a completed current run is
// accepted; with a pointer a run that is still going passes too, and the pointer says which it is.
int KVX_AgentCommandOps::RunOfCommand(uint32_t commandId, uint32_t taskId, char* name, int* unfinished) {
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = KnownCommand(commandId);
  if (command == nullptr) return 0;
  KVX_StrnCpy(name, command->GetName(), KVX_NAME_SIZE);
  KVX_SizeTask* task = TaskOf(command);
  // The current task is compared first. Another id can only be an earlier run, which the manager
  // may still remember.
  if (task != nullptr && task->GetTaskId() == taskId) {
    const int status = task->GetStatus();
    if (unfinished != nullptr) {
      *unfinished = IsUnfinished(status) ? 1 : 0;
    } else if (!KVX_IsTaskCompleted(status)) {
      KVX_REPORT(KVX_LEVEL_WARNING, "%s - command is not ready", name);
      return 0;
    }
    return 1;
  }
  int status = 0;
  uint32_t reportId = KVX_NO_ID;
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  if (manager == nullptr || !manager->GetEndedRun(commandId, taskId, &status, &reportId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s - run %" PRIu32 " of the command is no longer held", name, taskId);
    return 0;
  }
  // A run remembered as ended cannot be going any more, so the flag is 0 without looking at its
  // status.
  if (unfinished != nullptr) *unfinished = 0;
  return 1;
}

// Commits one edit of the commands and returns 0 when it did not take place. The change may meet
// commands other than those the caller has just looked at, so it has to find its command by id in
// the list it is given, repeat the caller's checks there and hold no pointer from the list in use.
int KVX_AgentCommandOps::ChangeCommands(
    const std::function<int(KVX_SizeConfigUser* user, KVX_SizeCommandList* commands)>& change, uint32_t saved,
    const std::function<int(KVX_SizeConfigUser* live)>& precondition) {
  KVX_AgentConfigChange commit(m_agent);
  // An id is passed where an edit confirms one command: when its settings are saved and when an
  // unfinished add is kept. Deletes pass KVX_NO_ID, as no command remains to confirm.
  if (saved != KVX_NO_ID) commit.ConfirmCommand(saved);
  // As the state lock does not cover the change, a command pointer taken earlier may be stale once
  // the commit returns. Take the name for a message before, or look the command up again after.
  commit.JudgeOutsideLock();
  if (precondition) commit.SetPrecondition(precondition);
  const int done = commit.CommitReplayed(
      [&change](KVX_SizeConfigUser* user) { return change(user, user->GetCommandList()); });
  // A change the configuration file cannot keep is refused with the cause.
  if (!done && !commit.GetSaveFailure().empty()) KVX_SetRefusalReason(commit.GetSaveFailure().c_str());
  return done;
}

// The precondition of a delete, judged on the live commands: it refuses when the command has a
// task, which a start may have given it after the caller's own check. A command that is already
// gone passes, since nothing can be running for it.
std::function<int(KVX_SizeConfigUser* live)> KVX_AgentCommandOps::NoTaskOf(uint32_t commandId) {
  return [this, commandId](KVX_SizeConfigUser*) {
    KVX_SizeCommand* command = FindCommand(commandId);
    if (command == nullptr || TaskOf(command) == nullptr) return 1;
    KVX_REPORT(KVX_LEVEL_WARNING, "Cannot delete active command - %s", command->GetName());
    return 0;
  };
}

// ---- reading

int KVX_AgentCommandOps::GetCommandCount(uint32_t* count) {
  // Without a command list the answer is 0 commands, not a failure.
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_AgentStateLock hold(m_agent);
  *count = commands != nullptr ? commands->Count() : 0;
  return 1;
}

// index is a position in the list, which moves and deletes shift, while the id returned stays with
// the command. With 3 commands the positions 0 to 2 are found and 3 is refused. name must have
// room for KVX_NAME_SIZE characters.
int KVX_AgentCommandOps::GetCommandInfo(uint32_t index, uint32_t* commandId, char* name, uint32_t* status) {
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_AgentStateLock hold(m_agent);
  const uint32_t count = commands != nullptr ? commands->Count() : 0;
  // The index is a signed position: "no index" passes this check and finds nothing.
  const int32_t position = static_cast<int32_t>(index);
  if (position >= static_cast<int32_t>(count)) {
    KVX_REPORT(KVX_LEVEL_WARNING, "Invalid command index - %" PRId32, position);
    return 0;
  }
  KVX_SizeCommand* command = nullptr;
  if (commands == nullptr || !commands->GetItemByPos(index, &command) || command == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command by index - %" PRId32, position);
    return 0;
  }
  KVX_SizeTask* task = TaskOf(command);
  *commandId = command->GetId();
  KVX_StrnCpy(name, command->GetName(), KVX_NAME_SIZE);
  *status = StatusOf(command, task, nullptr);
  return 1;
}

int KVX_AgentCommandOps::GetCommandInfoByName(const char* name, uint32_t* commandId, uint32_t* status) {
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = nullptr;
  // Two commands may hold the same name in older data. Such a name is refused with the reason, as
  // either command could be meant.
  const std::string ambiguous = commands != nullptr ? commands->WhyAmbiguous(name) : std::string();
  if (!ambiguous.empty()) {
    m_agent.RefusePeerValue("GetCommandInfoByName", ambiguous);
    return 0;
  }
  if (commands == nullptr || !commands->GetCommand(name, &command) || command == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "Invalid command name - %s", name);
    return 0;
  }
  KVX_SizeTask* task = TaskOf(command);
  *commandId = command->GetId();
  *status = StatusOf(command, task, nullptr);
  return 1;
}

int KVX_AgentCommandOps::GetCommandStatus(uint32_t commandId, uint32_t* status, uint32_t* lastTaskId,
                                          uint32_t taskId) {
  // GetRunStatus also yields a report id, a file count and an error count; this operation has no
  // place for them, so they are dropped.
  if (taskId != KVX_NO_ID) {
    uint32_t reportId = KVX_NO_ID;
    uint32_t files = 0;
    uint32_t errors = 0;
    return GetRunStatus(commandId, taskId, status, lastTaskId, &reportId, &files, &errors);
  }
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = KnownCommand(commandId);
  if (command == nullptr) return 0;
  // With no task the last task id is KVX_NO_ID. A status of completed with errors that comes with
  // that id therefore describes the stored run, not one the server still holds.
  KVX_SizeTask* task = TaskOf(command);
  *status = StatusOf(command, task, nullptr);
  *lastTaskId = task != nullptr ? task->GetTaskId() : KVX_NO_ID;
  return 1;
}

// The state of one run, either the command's current task or an earlier run the manager still
// remembers. For the current one the counts come from the command and its task. For an earlier one
// the status and report id come from GetEndedRun, and the file and error counts are given as 0.
int KVX_AgentCommandOps::GetRunStatus(uint32_t commandId, uint32_t taskId, uint32_t* status, uint32_t* lastTaskId,
                                      uint32_t* reportId, uint32_t* totalFiles, uint32_t* errorCount) {
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = KnownCommand(commandId);
  if (command == nullptr) return 0;
  *lastTaskId = taskId;
  KVX_SizeTask* task = TaskOf(command);
  if (task != nullptr && task->GetTaskId() == taskId) {
    *status = static_cast<uint32_t>(task->GetStatus());
    // The command's last report is this run's once it has ended.
    *reportId = IsUnfinished(task->GetStatus()) ? KVX_NO_ID : task->GetReportId();
    *totalFiles = command->GetTotalFiles();
    *errorCount = TaskErrorCount(task);
    return 1;
  }
  // The run ended and its command was started again.
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  // GetEndedRun writes the status as an int, so it goes through a local before it is stored as
  // unsigned.
  int ended = 0;
  if (manager == nullptr || !manager->GetEndedRun(commandId, taskId, &ended, reportId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s - run %" PRIu32 " of the command is no longer held", command->GetName(), taskId);
    return 0;
  }
  *status = static_cast<uint32_t>(ended);
  *totalFiles = 0;
  *errorCount = 0;
  return 1;
}

// Serves two operations. With full 0, perfMode and statusList may be null and are left alone. With
// full 1 both are set on success, and statusList becomes an object that the caller owns, with one
// field for each status the engine supports.
int KVX_AgentCommandOps::GetCommandStatusFull(uint32_t commandId, uint32_t* status, uint32_t* lastTaskId,
                                              uint32_t* lastReportId, uint32_t* totalFiles, uint32_t* errorCount,
                                              uint32_t* perfMode, KVX_ConfigObj** statusList, int full) {
  KVX_ReplyObject list;
  if (full) {
    list = KVX_NewReplyObject("StatusList");
    if (!list) return 0;
  }
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = FindCommand(commandId);
  if (command == nullptr) {
    if (full)
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::GetCommandStatusFull: Invalid command ID - %" PRIu32,
                 commandId);
    else
      KVX_REPORT(KVX_LEVEL_WARNING, "Invalid command ID - %" PRIu32, commandId);
    return 0;
  }
  *lastReportId = command->GetLastReportId();
  *totalFiles = command->GetTotalFiles();
  KVX_SizeTask* task = TaskOf(command);
  // Without a task there is no engine to ask: the error count is that of the stored run, the
  // performance mode is 0 and the status list goes out empty.
  if (task == nullptr) {
    *status = StatusOf(command, nullptr, errorCount);
    *lastTaskId = KVX_NO_ID;
    if (full) *perfMode = 0;
  } else {
    KVX_SizeManager* engine = task->GetSizeManager();
    *status = static_cast<uint32_t>(task->GetStatus());
    *lastTaskId = task->GetTaskId();
    *errorCount = TaskErrorCount(task);
    if (full) {
      *perfMode = engine->GetPerfMode();
      const uint32_t supported = engine->GetSupportedStatuses();
      // The largest id is 2147483648, ten digits and the closing null, so 16 characters are
      // enough.
      char name[16];
      char value[KVX_NAME_SIZE];
      // Each set bit of the mask is one status, and its field is named by the bit's value in
      // decimal. A mask of 5 has bits 0 and 2 set and gives the fields "1" and "4".
      for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t id = 1u << bit;
        if ((supported & id) == 0) continue;
        snprintf(name, sizeof(name), "%" PRIu32, id);
        // Emptied for each status, so that one the engine writes no value for does not show the
        // text of the status before it.
        value[0] = 0;
        engine->GetStatusValue(id, value, sizeof(value));
        if (!list->AddField(name, value, 0)) {
          KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandStatusFull: Cannot add status value - %" PRIu32,
                     bit);
          return 0;
        }
      }
    }
  }
  if (full) *statusList = list.release();
  return 1;
}

int KVX_AgentCommandOps::GetCommandDebugStatus(uint32_t commandId, KVX_ConfigObj** status) {
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = KnownCommand(commandId);
  if (command == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("Status");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create status object for command - %s", command->GetName());
    return 0;
  }
  KVX_SizeTask* task = TaskOf(command);
  // The first field that cannot be added ends the chain, and ok carries the failure past the later
  // steps to the one check below. The object is released to the caller only when every step
  // succeeded.
  int ok = object->AddField("Id", command->GetId(), 0) && object->AddField("Name", command->GetName(), 0) &&
           object->AddField("InputDirs", command->GetInputs()->Count(), 0) &&
           object->AddField("LastTaskId", command->GetLastTaskId(), 0) &&
           object->AddField("LastReportId", command->GetLastReportId(), 0);
  const std::string unknown = command->UnknownSetterNote();
  if (!unknown.empty()) ok = ok && object->AddField("ReadsAsOthers", unknown.c_str(), 0);
  if (task != nullptr)
    ok = ok && object->AddField("TaskStatus", static_cast<uint32_t>(task->GetStatus()), 0) &&
         task->GetSizeManager()->GetDebugStatus(object.get());
  else
    ok = ok && object->AddField("TaskStatus", static_cast<uint32_t>(KVX_TASK_IDLE), 0);
  if (!ok) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create status object for command - %s", command->GetName());
    return 0;
  }
  *status = object.release();
  return 1;
}

// A name that is not found is an answer, not a failure: the result is 1, with status 0 and the id
// KVX_NO_ID.
int KVX_AgentCommandOps::IsCommandExists(const char* name, uint32_t* status, uint32_t* commandId) {
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = nullptr;
  if (commands != nullptr && commands->GetCommand(name, &command) && command != nullptr) {
    *status = 1;
    *commandId = command->GetId();
  } else {
    *status = 0;
    *commandId = KVX_NO_ID;
  }
  return 1;
}

namespace {

// A command's actions (the programs, files and mail they name) go only to a
// login that may edit commands, as on the web; others get the command
// without them.
void DropActions(KVX_ConfigObj* command) {
  // The lookup leaves the field in the command object. Only after RemoveField has let it go may it
  // be destroyed here, otherwise the object would still hold a destroyed field.
  KVX_Field* actions = nullptr;
  if (command->GetFieldByName(KVX_KEY_ACTION_LIST, &actions) && command->RemoveField(KVX_KEY_ACTION_LIST))
    actions->Destroy();
}

}  // namespace

// An administrator passes without the permission bit; other logins need
// KVP_PERMISSION_EDIT_COMMANDS.
int KVX_AgentCommandOps::MayReadActions() {
  return m_agent.GetLogin()->IsAdministrator() ||
         (m_agent.GetLogin()->GetPermissions() & KVP_PERMISSION_EDIT_COMMANDS) != 0;
}

int KVX_AgentCommandOps::GetCommandList(KVX_ConfigObj** list) {
  KVX_ReplyObject object = KVX_NewReplyObject("CommandListObj");
  if (!object) return 0;
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  {
    KVX_AgentStateLock hold(m_agent);
    if (commands == nullptr || !commands->Serialize(object.get())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandList: Cannot serialize command list");
      return 0;
    }
    // The commands the start set aside are named beside the list, with why:
    // they stand in the profile, not in use.
    KVX_SizeConfigUser* user = m_agent.GetUserConfig();
    if (user != nullptr && !user->GetSetAside().AddCommandsTo(object.get())) return 0;
  }
  // By now the object is this call's own copy, so the actions are taken out after the state lock
  // is gone and the live commands keep theirs. Only fields of node type are command objects; the
  // cast would be wrong for a plain field, so those are passed over.
  if (!MayReadActions())
    for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext())
      if (field->GetType() == KVX_FIELD_TYPE_NODE) DropActions(static_cast<KVX_ConfigObj*>(field));
  *list = object.release();
  return 1;
}

int KVX_AgentCommandOps::GetCommandObj(uint32_t commandId, KVX_ConfigObj** command) {
  KVX_ReplyObject object = KVX_NewReplyObject("Command");
  if (!object) return 0;
  {
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeCommand* found = FindCommand(commandId);
    if (found == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "Invalid command ID - %" PRIu32, commandId);
      return 0;
    }
    // Lists stored deeper than its message carries (its data and the
    // command above the top list) are said by name, not failed without a word.
    const std::string uncarried = KVX_CommandCarryRefusal(found, 2);
    if (!uncarried.empty()) {
      // Nothing of the live command is needed from here on, as the reason is a text of its own, so
      // the refusal is reported without keeping others from the lock.
      hold.Unlock();
      KVX_REPORT(KVX_LEVEL_WARNING, "GetCommandObj: %s", uncarried.c_str());
      KVX_SetRefusalReason(uncarried.c_str());
      return 0;
    }
    // The mark of what the window reads: its save is refused once the
    // command changed since (a rename, another window's save).
    if (!found->Serialize(object.get()) ||
        !object->AddField(KVX_KEY_DEFINITION_MARK, KVX_AgentConfigChange::DefinitionMark(found).c_str(), 0)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandObj: Cannot serialize command - %s",
                 found->GetName());
      return 0;
    }
  }
  if (!MayReadActions()) {
    DropActions(object.get());
    // A mark covers only what its reader sees: one over the actions left
    // out would tell their values apart (and no such reader saves them).
    KVX_Field* field = nullptr;
    if (object->GetFieldByName(KVX_KEY_DEFINITION_MARK, &field) && object->RemoveField(KVX_KEY_DEFINITION_MARK))
      field->Destroy();
    // Taken once the actions and the first mark are both out, so it covers exactly the fields that
    // are sent. When no mark can be made the request fails, as the reader would otherwise get a
    // command without one.
    const std::string seen = KVX_ObjectMark(*object);
    if (seen.empty() || !object->AddField(KVX_KEY_DEFINITION_MARK, seen.c_str(), 0)) return 0;
  }
  *command = object.release();
  return 1;
}

// Two forms of one list, each field holding a status icon. The plain form takes the engine's
// default statuses and names each field by the status name. The extended form takes the supported
// statuses that statusMask also selects and puts the id before the name, as in "4 " followed by
// the name.
int KVX_AgentCommandOps::GetTaskStatusLabels(uint32_t taskId, uint32_t statusMask, int extended,
                                             KVX_ConfigObj** labels) {
  const char* member = extended ? "GetTaskStatusLabelsEx" : "GetTaskStatusLabels";
  KVX_ReplyObject object = KVX_NewReplyObject("StatusList");
  if (!object) return 0;
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeTask* task = FindTask(taskId);
  if (task == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::%s: invalid task id - %" PRIu32, member, taskId);
    return 0;
  }
  KVX_SizeManager* engine = task->GetSizeManager();
  if (!extended) {
    uint32_t ids[32] = {};
    // At most 24 ids are asked for, and the returned count is cut to 24 as well, so the loop reads
    // only the part of the array that was offered to the engine.
    uint32_t count = engine->GetDefaultStatusList(ids, 24);
    if (count > 24) count = 24;
    for (uint32_t i = 0; i < count; ++i)
      if (!object->AddField(engine->GetStatusName(ids[i]), engine->GetStatusIcon(ids[i]), 0)) return 0;
  } else {
    // A status must be both supported and asked for: supported 7 with a mask of 6 leaves 6, that
    // is the ids 2 and 4.
    const uint32_t mask = engine->GetSupportedStatuses() & statusMask;
    char name[KVX_NAME_SIZE + 16];
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t id = 1u << bit;
      if ((mask & id) == 0) continue;
      snprintf(name, sizeof(name), "%" PRIu32 " %s", id, engine->GetStatusName(id));
      if (!object->AddField(name, engine->GetStatusIcon(id), 0)) return 0;
    }
  }
  *labels = object.release();
  return 1;
}

// Fetches the results of a completed run through the task manager. A given runId is checked by
// RunOfCommand; without one the command's current task is used and must be completed. The name is
// copied in both cases, because the messages after the request still need it when the lock is
// gone.
int KVX_AgentCommandOps::GetCommandResultsObj(uint32_t commandId, KVX_ConfigObj** results, uint32_t runId) {
  char name[KVX_NAME_SIZE];
  uint32_t taskId = KVX_NO_ID;
  if (runId != KVX_NO_ID && !RunOfCommand(commandId, runId, name, nullptr)) return 0;
  if (runId != KVX_NO_ID) {
    taskId = runId;
  } else {
    // The lock lasts for this block only, so that the request below can wait up to
    // KVX_TASK_WAIT_LONG without holding up the agent's other work.
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeCommand* command = FindCommand(commandId);
    if (command == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "Invalid command name - %" PRIu32, commandId);
      return 0;
    }
    KVX_StrnCpy(name, command->GetName(), sizeof(name));
    KVX_SizeTask* task = TaskOf(command);
    if (task == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "%s - command is not active", name);
      return 0;
    }
    if (!KVX_IsTaskCompleted(task->GetStatus())) {
      KVX_REPORT(KVX_LEVEL_WARNING, "%s - command is not ready", name);
      return 0;
    }
    taskId = task->GetTaskId();
  }
  // A plain pointer, because Request owns the object from the call on; the returns below have
  // nothing to free.
  KVX_ConfigObj* output = new (std::nothrow) KVX_ConfigObj("SizeResults");
  if (output == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandResultsObj: Cannot allocate results config object");
    return 0;
  }
  std::shared_ptr<KVX_SizeTaskData> record;
  switch (Request(KVX_TASK_CMD_RESULTS, taskId, m_agent.GetConnectionId(), 0, output, KVX_TASK_WAIT_LONG, &record)) {
    // The object passes from the record to the caller here. A request that was done but left no
    // object counts as a failure.
    case kDone:
      *results = record->TakeOutputObj();
      return *results != nullptr ? 1 : 0;
    case kNoRecord:
    case kNotPosted:
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get results for command: %s", name);
      return 0;
    // A timeout and a failed request share this message; the refusal reason, where Request has set
    // one, tells them apart.
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get report for command: %s", name);
      return 0;
  }
}

// The error log comes from one of three places: the manager's log of an ended run, an empty log
// while a run is unfinished, or the stored report's log when the command has no task. taskId is
// set in the first case only, and the code after the lock branches on that.
int KVX_AgentCommandOps::GetCommandErrorsObj(uint32_t commandId, KVX_ConfigObj** errors, uint32_t runId) {
  char name[KVX_NAME_SIZE];
  uint32_t taskId = KVX_NO_ID;
  uint32_t storedReport = KVX_NO_ID;
  KVX_ReplyObject empty;
  int unfinished = 0;
  if (runId != KVX_NO_ID && !RunOfCommand(commandId, runId, name, &unfinished)) return 0;
  if (runId != KVX_NO_ID) {
    if (unfinished)
      empty = KVX_NewReplyObject("ProcessLog");
    else
      taskId = runId;
  } else {
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeCommand* command = KnownCommand(commandId);
    if (command == nullptr) return 0;
    KVX_StrnCpy(name, command->GetName(), sizeof(name));
    KVX_SizeTask* task = TaskOf(command);
    uint32_t stored = 0;
    // The log is given out once the run has ended. Until then the reply is an empty log, and only
    // the error count of the status operations follows the live one.
    if (task == nullptr || IsUnfinished(task->GetStatus())) {
      empty = KVX_NewReplyObject("ProcessLog");
      KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
      if (task == nullptr && manager != nullptr && manager->GetStoredRunErrors(command, &stored))
        storedReport = command->GetLastReportId();
    } else {
      taskId = task->GetTaskId();
    }
  }
  if (taskId == KVX_NO_ID) {
    // Each way to leave taskId unset has asked for the empty log, so a null one here means that
    // its allocation failed.
    if (!empty) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandErrorsObj: Cannot allocate process log config object");
      return 0;
    }
    // After a restart the errors of the last run are its stored report's.
    if (storedReport != KVX_NO_ID) {
      // Read into a local first and assigned only when the whole copy succeeded: a failed read
      // gives the caller an empty log, not a partial one.
      KVX_ConfigObj log("ProcessLog");
      KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
      if (manager != nullptr && manager->CopyStoredRunLog(storedReport, &log)) *empty = log;
    }
    *errors = empty.release();
    return 1;
  }
  KVX_ConfigObj* output = new (std::nothrow) KVX_ConfigObj("ProcessLog");
  if (output == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandErrorsObj: Cannot allocate process log config object");
    return 0;
  }
  std::shared_ptr<KVX_SizeTaskData> record;
  switch (
      Request(KVX_TASK_CMD_PROCESS_LOG, taskId, m_agent.GetConnectionId(), 0, output, KVX_TASK_WAIT_LONG, &record)) {
    case kDone:
      *errors = record->TakeOutputObj();
      return *errors != nullptr ? 1 : 0;
    case kNoRecord:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandErrorsObj: Cannot get task data");
      return 0;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get process log for command: %s", name);
      return 0;
  }
}

// ---- editing

int KVX_AgentCommandOps::RefuseName(const char* operation, const char* name, const char* what) {
  // Returns 1 when the name is refused, the other way round from the operations, so callers answer
  // 0 on a non-zero result. what names the judged text in the reason, as SetCommandObj does for
  // the report title.
  const std::string why = KVX_JudgeName(what, name);
  if (why.empty()) return 0;
  m_agent.RefusePeerValue(operation, why);
  return 1;
}

// Adds a command that has only a name; its settings are expected from SetCommandObj afterwards.
// The limit and the duplicate check run on the list in use first, so an ordinary refusal never
// starts a commit. commandId is written only after the change went through.
int KVX_AgentCommandOps::AddCommand(const char* name, uint32_t* commandId) {
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  if (m_agent.GetUserConfig() == nullptr || commands == nullptr) return 0;
  if (RefuseName("AddCommand", name)) return 0;
  KVX_AgentStateLock hold(m_agent);
  // The reason gives the count the add would have led to, one more than the commands there are
  // now.
  if (commands->Count() >= KVX_MAX_COMMANDS) {
    m_agent.RefusePeerValue("AddCommand", KVX_CountRefusal("commands", commands->Count() + 1u, KVX_MAX_COMMANDS,
                                                           "a configuration"));
    return 0;
  }
  if (commands->IsCommandExists(name)) {
    KVX_REPORT(KVX_LEVEL_WARNING, "Duplicate command name - %s", name);
    KVX_SetRefusalReason("a command of that name exists");
    return 0;
  }
  uint32_t id = KVX_NO_ID;
  const int done = ChangeCommands([this, name, &id](KVX_SizeConfigUser* user, KVX_SizeCommandList* list) {
    // Judged again on the commands the change is made to: another change may
    // have come since.
    if (list->Count() >= KVX_MAX_COMMANDS) {
      m_agent.RefusePeerValue("AddCommand", KVX_CountRefusal("commands", list->Count() + 1u, KVX_MAX_COMMANDS,
                                                             "a configuration"));
      return 0;
    }
    if (list->IsCommandExists(name)) {
      KVX_REPORT(KVX_LEVEL_WARNING, "Duplicate command name - %s", name);
      KVX_SetRefusalReason("a command of that name exists");
      return 0;
    }
    std::unique_ptr<KVX_SizeCommand> command(new (std::nothrow) KVX_SizeCommand(user));
    if (!command) return 0;
    command->SetName(name);
    // Its settings come in a second request: until then a stop of the
    // server leaves it to be removed at the next start.
    command->SetAddedUnset(1);
    // The list takes the command over only when it returns success. Until then the unique pointer
    // frees it, so the release has to come after this check.
    if (!list->AddCommand(command.get(), &id)) return 0;
    command.release();
    return 1;
  });
  if (!done) return 0;
  *commandId = id;
  // Remembers how the command looked when it was added. UndoUnfinishedAdds compares against this
  // image to tell whether anything has changed it since.
  m_unfinishedAdds[id] = StoredForm(FindCommand(id));
  KVX_REPORT(KVX_LEVEL_INFO, "Add Command: %s", name);
  return 1;
}

// The command's whole definition as one string, made to be compared. It is empty when the command
// is missing or cannot be encoded, and UndoUnfinishedAdds then leaves the command alone, as it
// cannot tell whether it was changed.
std::string KVX_AgentCommandOps::StoredForm(KVX_SizeCommand* command) {
  std::string image;
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  if (command == nullptr || !command->Serialize(&object) ||
      !object.EncodeRecord(&image))
    image.clear();
  return image;
}

// Settles the commands that this connection added and never set. With goodbye they are kept and
// lose the mark that would have them removed at the next start; without it they are deleted. A
// command still counts as unfinished only if it has no task and its stored form equals the one
// noted when it was added.
void KVX_AgentCommandOps::UndoUnfinishedAdds(int goodbye) {
  if (m_unfinishedAdds.empty() || m_agent.GetCommandList() == nullptr) return;
  KVX_AgentStateLock hold(m_agent);
  for (const auto& [id, image] : m_unfinishedAdds) {
    KVX_SizeCommand* command = FindCommand(id);
    // Set by another connection meanwhile, renamed, or run: no longer half made.
    if (command == nullptr || image.empty() || TaskOf(command) != nullptr || StoredForm(command) != image) continue;
    if (goodbye) {
      // Kept by choice: kept across a restart too.
      ChangeCommands(
          [id = id](KVX_SizeConfigUser*, KVX_SizeCommandList* list) {
            KVX_SizeCommand* kept = nullptr;
            if (!list->GetCommand(id, &kept) || kept == nullptr) return 0;
            kept->SetAddedUnset(0);
            return 1;
          },
          id);
      KVX_REPORT(KVX_LEVEL_INFO,
                 "Command kept as added: %s (added by %s@%s, who closed the connection without setting the "
                 "command's settings)",
                 command->GetName(), m_agent.GetLogin()->GetUserName(), m_agent.GetLogin()->PeerAddress().c_str());
      continue;
    }
    // Said once it is so: the change is made without the state lock.
    const std::string name = command->GetName();
    // The precondition looks for a task once more, as the command may have been started since the
    // check above; then it is kept and nothing is logged as deleted.
    if (ChangeCommands(
            [id = id](KVX_SizeConfigUser*, KVX_SizeCommandList* list) {
              list->DeleteCommand(id);
              return 1;
            },
            KVX_NO_ID, NoTaskOf(id)))
      KVX_REPORT(KVX_LEVEL_INFO,
                 "Delete Command: %s (added by %s@%s, whose connection ended before it set the command's settings)",
                 name.c_str(), m_agent.GetLogin()->GetUserName(), m_agent.GetLogin()->PeerAddress().c_str());
  }
  // Cleared whatever became of each entry, so an add is settled once and a second call returns at
  // the top.
  m_unfinishedAdds.clear();
}

namespace {

// What of command only the administrator sets ("" when nothing): the
// first such action by its place, or its "Always Save" file.
std::string AdministratorsPart(const KVX_SizeCommand* command) {
  // Places count from 1, and an entry without an action still takes one, so the number fits the
  // position in the list: when the third entry is the first to need the administrator, the text
  // begins with "action 3".
  uint32_t place = 0;
  for (auto* entry = command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const KVX_SizeAction* action = entry->GetPayload();
    ++place;
    std::string what;
    if (action != nullptr && action->NeedsAdministrator(&what))
      return "action " + std::to_string(place) + ", " + action->GetActionValue() + " (" + what + ")";
  }
  // The file counts only when it would be written: saving is on, the format is not SQL and a file
  // name is set.
  if (command->GetSaveReport() && command->GetSaveReportFormat() != KVP_REPORT_FORMAT_SQL &&
      command->GetSaveReportFile()[0] != 0)
    return std::string("the \"Always Save\" file ") + command->GetSaveReportFile();
  return std::string();
}

}  // namespace

int KVX_AgentCommandOps::CopyCommand(uint32_t commandId, const char* newName, uint32_t* newCommandId) {
  if (RefuseName("CopyCommand", newName)) return 0;
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  if (commands != nullptr && commands->Count() >= KVX_MAX_COMMANDS) {
    m_agent.RefusePeerValue("CopyCommand", KVX_CountRefusal("commands", commands->Count() + 1u, KVX_MAX_COMMANDS,
                                                            "a configuration"));
    return 0;
  }
  KVX_SizeCommand* source = FindCommand(commandId);
  if (source == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::CopyCommand: invalid command ID - %" PRIu32, commandId);
    return 0;
  }
  // A copy's actions are its maker's: what only the administrator sets is
  // his alone to copy, said as such rather than as an action the maker set.
  const std::string his = m_agent.GetLogin()->IsAdministrator() ? std::string() : AdministratorsPart(source);
  if (!his.empty()) {
    m_agent.RefusePeerValue("CopyCommand", std::string("the command \"") + source->GetName() + "\" holds " + his +
                                               ", which only the administrator sets: only he may copy it");
    return 0;
  }
  // Named as it is now: the source may change while the copy is saved.
  const std::string sourceName = source->GetName();
  const int administrator = m_agent.GetLogin()->IsAdministrator();
  uint32_t copyId = KVX_NO_ID;
  const int done = ChangeCommands([this, commandId, newName, administrator, &copyId](KVX_SizeConfigUser*,
                                                                                    KVX_SizeCommandList* list) {
    // Reset whenever the change runs, so an id from an earlier pass that came to nothing cannot be
    // taken for the copy.
    copyId = KVX_NO_ID;
    // Judged again on the commands the copy is made of.
    if (list->Count() >= KVX_MAX_COMMANDS) {
      m_agent.RefusePeerValue("CopyCommand", KVX_CountRefusal("commands", list->Count() + 1u, KVX_MAX_COMMANDS,
                                                              "a configuration"));
      return 0;
    }
    // Without a source in this list there is nothing to judge. The case is left to the list's
    // CopyCommand below, whose refusal ends the change.
    KVX_SizeCommand* from = nullptr;
    const std::string his =
        administrator || !list->GetCommand(commandId, &from) || from == nullptr ? std::string() : AdministratorsPart(from);
    if (!his.empty()) {
      m_agent.RefusePeerValue("CopyCommand", std::string("the command \"") + from->GetName() + "\" holds " + his +
                                                 ", which only the administrator sets: only he may copy it");
      return 0;
    }
    KVX_SizeCommand* copy = nullptr;
    if (!list->CopyCommand(commandId, newName, &copyId) || !list->GetCommand(copyId, &copy) || copy == nullptr)
      return 0;
    copy->SetCopiedFrom(commandId);
    return 1;
  });
  // A refused change said why already.
  if (!done) return 0;
  // Looked up again by id in the list in use. The pointer inside the change belonged to the list
  // the change was given and must not be kept beyond it.
  KVX_SizeCommand* copy = copyId != KVX_NO_ID ? FindCommand(copyId) : nullptr;
  if (copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::CopyCommand: Cannot get command copy - %" PRIu32, copyId);
    return 0;
  }
  KVX_REPORT(KVX_LEVEL_INFO, "Copy Command: '%s' to '%s'", sourceName.c_str(), copy->GetName());
  *newCommandId = copy->GetId();
  return 1;
}

int KVX_AgentCommandOps::RenameCommand(uint32_t commandId, const char* newName) {
  if (RefuseName("RenameCommand", newName)) return 0;
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = FindCommand(commandId);
  if (command == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::RenameCommand: invalid command ID - %" PRIu32, commandId);
    return 0;
  }
  // Copied before the change, as the command carries the new name afterwards and the log gives
  // both.
  char oldName[KVX_NAME_SIZE];
  KVX_StrnCpy(oldName, command->GetName(), sizeof(oldName));
  // By id: another command may hold the same name in older data.
  if (!ChangeCommands([commandId, newName](KVX_SizeConfigUser*, KVX_SizeCommandList* list) {
        return list->RenameCommand(commandId, newName);
      }))
    return 0;
  KVX_REPORT(KVX_LEVEL_INFO, "Rename Command: '%s' to '%s'", oldName, newName);
  return 1;
}

// The list's own answer is passed on, so whatever it says of a command that cannot move further
// becomes the result of the operation.
int KVX_AgentCommandOps::MoveCommand(uint32_t commandId, int up) {
  if (m_agent.GetCommandList() == nullptr) return 0;
  KVX_AgentStateLock hold(m_agent);
  return ChangeCommands([commandId, up](KVX_SizeConfigUser*, KVX_SizeCommandList* list) {
    return up ? list->MoveCommandUp(commandId) : list->MoveCommandDown(commandId);
  });
}

// Three cases lead to a delete. A command that was set aside at the start is dropped from the
// profile by its stored id. One without a task is removed from the configuration. One whose task
// is neither running nor paused first has that task deleted by the manager and is then removed in
// the same way.
int KVX_AgentCommandOps::DeleteCommand(uint32_t commandId) {
  KVX_AgentStateLock hold(m_agent);
  // One the start set aside is held by its stored id (the command list
  // names it with it): deleted from the profile as any other.
  std::string heldName;
  if (FindCommand(commandId) == nullptr && m_agent.GetUserConfig() != nullptr &&
      m_agent.GetUserConfig()->GetSetAside().HeldName(KVX_KEY_COMMAND_LIST, commandId, &heldName)) {
    if (!ChangeCommands([commandId](KVX_SizeConfigUser* user, KVX_SizeCommandList*) {
          user->DropSetAside(KVX_KEY_COMMAND_LIST, commandId);
          return 1;
        }))
      return 0;
    KVX_REPORT(KVX_LEVEL_INFO, "Delete Command: %s (set aside at the start)", heldName.c_str());
    return 1;
  }
  KVX_SizeCommand* command = KnownCommand(commandId);
  if (command == nullptr) return 0;
  KVX_SizeTask* task = TaskOf(command);
  if (task != nullptr) {
    const int status = task->GetStatus();
    // Only a running or paused task refuses the delete; an idle, pending or ended one is deleted
    // before its command.
    if (status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED) {
      KVX_REPORT(KVX_LEVEL_WARNING, "Cannot delete active command - %s", command->GetName());
      return 0;
    }
    // The id is copied because the lock is let go for the request, which waits for the manager.
    // command and task may be gone afterwards, so neither pointer may be used until the command
    // has been looked up again.
    const uint32_t taskId = task->GetTaskId();
    hold.Unlock();
    // A timeout ends the delete too. The command then stays, while the queued request may still
    // remove its task later.
    if (Request(KVX_TASK_CMD_DELETE, taskId, m_agent.GetConnectionId(), 0, nullptr, KVX_TASK_WAIT_SHORT, nullptr) !=
        kDone) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot delete task - %" PRIu32, taskId);
      return 0;
    }
    hold.Lock();
    // Another connection may have deleted it meanwhile.
    command = KnownCommand(commandId);
    if (command == nullptr) return 0;
  }
  // Said once it is so: the change is made without the state lock.
  const std::string name = command->GetName();
  // A command only the list in use holds (one made for a task) is not in the saved copy.
  if (!ChangeCommands(
          [commandId](KVX_SizeConfigUser*, KVX_SizeCommandList* list) {
            // The answer of the list is not looked at, so a command missing from this list does
            // not fail the delete.
            list->DeleteCommand(commandId);
            return 1;
          },
          KVX_NO_ID, NoTaskOf(commandId)))
    return 0;
  KVX_REPORT(KVX_LEVEL_INFO, "Delete Command: %s", name.c_str());
  return 1;
}

int KVX_AgentCommandOps::SetCommandObj(uint32_t commandId, KVX_ConfigObj* object) {
  // What the object holds is counted before anything of it is read and
  // before the server lock is taken: one oversized request costs only its
  // own connection, never another's login or answers.
  const std::string over = KVX_JudgeCommandObject(object);
  if (!over.empty()) {
    m_agent.RefusePeerValue("SetCommandObj", over);
    return 0;
  }
  // Its texts and size too; a command stored past those bounds before they
  // held is judged rule by rule with the change (KVX_AgentConfigChange).
  const std::string oversized = KVX_JudgeCommandObject(object, 1);
  // An object over the text and size bounds goes on only when the stored command is itself over
  // them, so a command from before the bounds can still be edited while one within them cannot
  // grow past them. When the stored command cannot be serialized for the comparison, the object is
  // refused.
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* stored = KnownCommand(commandId);
  if (stored == nullptr) return 0;
  if (!oversized.empty()) {
    KVX_ConfigObj was(KVX_KEY_COMMAND_OBJ);
    if (!stored->Serialize(&was) || KVX_JudgeCommandObject(&was, 1).empty()) {
      hold.Unlock();
      m_agent.RefusePeerValue("SetCommandObj", oversized);
      return 0;
    }
  }
  // A window's copy read before another change of the command would undo
  // that change: refused, the window reads the command again.
  // (One read from another command is no copy of this one: set from it, the
  // command takes what it holds.)
  char basedOn[KVX_NAME_SIZE] = "";
  uint32_t readFrom = KVX_NO_ID;
  // The mark counts only when the object also names this command as the one it was read from. An
  // object read from command 7 and saved to command 9 is not compared, and neither is one without
  // a mark.
  const bool marked = object != nullptr && object->GetField(KVX_KEY_BASED_ON_MARK, basedOn, sizeof(basedOn)) &&
                      object->GetField(KVX_KEY_ID, &readFrom) && readFrom == commandId;
  auto stale = [&](KVX_SizeCommand* command) {
    return KVX_AgentConfigChange::ChangedElsewhere(std::string("command \"") + command->GetName() + "\"");
  };
  // The mark is made anew from the stored command, so any edit that changed its definition since
  // the window read it shows up as a difference.
  if (marked && KVX_AgentConfigChange::DefinitionMark(stored) != basedOn) {
    const std::string why = stale(stored);
    hold.Unlock();
    m_agent.RefusePeerValue("SetCommandObj", why);
    return 0;
  }
  const std::string mark = marked ? std::string(basedOn) : std::string();
  const int done = ChangeCommands([this, commandId, object, &mark, &stale](KVX_SizeConfigUser*,
                                                                           KVX_SizeCommandList* list) {
    KVX_SizeCommand* command = nullptr;
    // Found again by id, since list need not be the one that stored came from; a command deleted
    // meanwhile ends the change here.
    if (!list->GetCommand(commandId, &command) || command == nullptr) return 0;
    // Judged again on what the change is made to: made without the lock, it
    // may meet a change that came after the check above.
    if (!mark.empty() && KVX_AgentConfigChange::DefinitionMark(command) != mark) {
      m_agent.RefusePeerValue("SetCommandObj", stale(command));
      return 0;
    }
    // Read into a copy, so an object that cannot be read leaves the command whole.
    std::unique_ptr<KVX_SizeCommand> read(command->Clone());
    if (!read || object == nullptr || !read->Deserialize(object)) return 0;
    read->ForgetReadMark();
    // The settings have arrived, so the command is no longer one to be removed at the next start.
    read->SetAddedUnset(0);
    // Judged on what was read, before SetContent, so a refused name or title never reaches the
    // command.
    if (RefuseName("SetCommandObj", read->GetName()) ||
        RefuseName("SetCommandObj", read->GetReportTitle(), "The report title"))
      return 0;
    // The task the command runs is the server's to track: an edit made from
    // an older copy must not point it at a task gone or another's.
    read->SetLastTaskId(command->GetLastTaskId());
    // SetContent keeps the addressed command's id.
    if (!command->SetContent(read.get())) return 0;
    // Lookups by name go through the list item's own copy of the name.
    KVX_SizeCommandList::Item* item = list->GetListItem(commandId);
    // Tested for null before the comparison, as strcmp must not be given a null pointer. An item
    // without a name counts as different and is named anew; an empty command name leaves the item
    // without one.
    const char* itemName = item != nullptr ? item->GetName() : nullptr;
    if (item != nullptr && (itemName == nullptr || strcmp(itemName, command->GetName()) != 0)) {
      item->SetName(command->GetName()[0] != 0 ? command->GetName() : nullptr);
      list->UpdateCommandsStatus();
    }
    return 1;
  }, commandId);
  if (!done) return 0;
  // Reached only after a successful save: the end of this connection then no longer undoes the
  // add. A refused save leaves the entry, and the command still counts as unfinished.
  m_unfinishedAdds.erase(commandId);
  KVX_SizeCommand* command = FindCommand(commandId);
  KVX_REPORT(KVX_LEVEL_INFO, "Save Command: %s", command != nullptr ? command->GetName() : "");
  return 1;
}

// ---- task control

int KVX_AgentCommandOps::StartCommand(uint32_t commandId, uint32_t startMode, uint32_t* taskId) {
  // Starts the command through the task manager and gives back the id of its run. The lock is held
  // only to check the id and copy the name, as the start may take up to KVX_TASK_WAIT_LONG. A
  // startMode of 1 asks to start now; other values are passed on as 0.
  char name[KVX_NAME_SIZE];
  {
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeCommand* command = KnownCommand(commandId);
    if (command == nullptr) return 0;
    KVX_StrnCpy(name, command->GetName(), sizeof(name));
  }
  std::shared_ptr<KVX_SizeTaskData> record;
  const RequestEnd end = Request(KVX_TASK_CMD_START, commandId, m_agent.GetConnectionId(), startMode == 1 ? 1 : 0,
                                 nullptr, KVX_TASK_WAIT_LONG, &record);
  if (end != kDone) {
    // A start that meets the server's stop is told so, and is no error of the server's.
    KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
    // Only a request that could not be posted is put down to the stop of the server. A start that
    // failed or timed out is logged as an error even if the server is stopping by then.
    if (end == kNotPosted && manager != nullptr && manager->HasStopped())
      KVX_REPORT(KVX_LEVEL_INFO, "Cannot Start Command: %s - the server is stopping", name);
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot Start Command: %s", name);
    return 0;
  }
  uint32_t id = record->GetTaskId();
  if (id == KVX_NO_ID) {
    // A start that went on with the command's existing task names no new one.
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeCommand* command = FindCommand(commandId);
    KVX_SizeTask* task = command != nullptr ? TaskOf(command) : nullptr;
    // When the command has no task by now, the id stays KVX_NO_ID and the start still counts as
    // done.
    if (task != nullptr) id = task->GetTaskId();
  }
  *taskId = id;
  return 1;
}

int KVX_AgentCommandOps::ControlCommand(uint32_t commandId, uint32_t code) {
  // Pauses, resumes or stops the command's current task. The status is checked and the task id and
  // name are copied under the lock; the request follows without it, so the task pointer must not
  // be used after the block.
  const char* member = code == KVX_TASK_CMD_PAUSE ? "PauseCommand"
                       : code == KVX_TASK_CMD_RESUME ? "ResumeCommand"
                                                     : "StopCommand";
  uint32_t taskId = KVX_NO_ID;
  std::string name;
  {
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeCommand* command = FindCommand(commandId);
    if (command == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::%s: Invalid command ID - %" PRIu32, member, commandId);
      return 0;
    }
    KVX_SizeTask* task = TaskOf(command);
    if (task == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::%s: Command is not active - %s", member, command->GetName());
      KVX_SetRefusalReason("the command is not active");
      return 0;
    }
    const int status = task->GetStatus();
    if (!ControlActs(code, status, IsUnfinished(status))) return 1;
    taskId = task->GetTaskId();
    name = command->GetName();
  }
  const RequestEnd end = Request(code, taskId, m_agent.GetConnectionId(), 0, nullptr, KVX_TASK_WAIT_SHORT, nullptr);
  // A timeout can only come after Request found a task manager, which is why the message can ask
  // it for its activity without a test for null.
  if (end == kTimedOut) {
    // Not the server's error: it is busy, and the request waits its turn.
    KVX_REPORT(KVX_LEVEL_WARNING, "%s - the %s is queued: the server's task manager is %s", name.c_str(),
               code == KVX_TASK_CMD_STOP ? "stop" : code == KVX_TASK_CMD_PAUSE ? "pause" : "resume",
               m_agent.GetTaskManager()->GetActivity().c_str());
    return 0;
  }
  if (end != kDone) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot %s Task - %" PRIu32, ControlName(code), taskId);
    return 0;
  }
  return 1;
}

int KVX_AgentCommandOps::ControlTask(uint32_t taskId, uint32_t code) {
  // Like ControlCommand, but addressed by the id of a run. An id the manager no longer holds is
  // refused, not turned into a control of the run its command has now.
  const char* member = code == KVX_TASK_CMD_PAUSE ? "PauseTask" : code == KVX_TASK_CMD_RESUME ? "ResumeTask" : "StopTask";
  {
    KVX_AgentStateLock hold(m_agent);
    KVX_SizeTask* task = FindTask(taskId);
    if (task == nullptr) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::%s: invalid task id - %" PRIu32, member, taskId);
      KVX_SetRefusalReason("the server holds no run of that id (it has ended)");
      return 0;
    }
    const int status = task->GetStatus();
    if (!ControlActs(code, status, status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED)) return 1;
  }
  const RequestEnd end = Request(code, taskId, m_agent.GetConnectionId(), 0, nullptr, KVX_TASK_WAIT_SHORT, nullptr);
  if (end == kTimedOut) {
    KVX_REPORT(KVX_LEVEL_WARNING, "Run %" PRIu32 " - the %s is queued: the server's task manager is %s", taskId,
               code == KVX_TASK_CMD_STOP ? "stop" : code == KVX_TASK_CMD_PAUSE ? "pause" : "resume",
               m_agent.GetTaskManager()->GetActivity().c_str());
    return 0;
  }
  if (end != kDone) {
    if (code == KVX_TASK_CMD_STOP)
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot Stop Task: %" PRIu32, taskId);
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot %s Task - %" PRIu32, ControlName(code), taskId);
    return 0;
  }
  return 1;
}

int KVX_AgentCommandOps::StopAllTasks() {
  // Names no task and uses record 0 instead of the connection's own. A timeout is a warning here,
  // as the stop stays queued and will still be carried out; a request that was not posted or that
  // failed falls to the error below.
  switch (Request(KVX_TASK_CMD_STOP_ALL, KVX_NO_ID, 0, 0, nullptr, KVX_TASK_WAIT_SHORT, nullptr)) {
    case kDone:
      return 1;
    case kNoRecord:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::StopAllTasks: Cannot get task data");
      return 0;
    case kTimedOut:
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::StopAllTasks: the stop of every run is queued: the server's "
                 "task manager is %s",
                 m_agent.GetTaskManager()->GetActivity().c_str());
      return 0;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::StopAllTasks: Cannot Stop Running Tasks");
      return 0;
  }
}

int KVX_AgentCommandOps::SetCommandPerfMode(uint32_t commandId, uint32_t perfMode) {
  // Unlike the controls this makes no request to the task manager: the mode is set on the task's
  // engine directly, and the state lock is held throughout so that the task stays valid meanwhile.
  KVX_AgentStateLock hold(m_agent);
  KVX_SizeCommand* command = FindCommand(commandId);
  if (command == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetCommandPerfMode: Invalid command ID - %" PRIu32, commandId);
    return 0;
  }
  KVX_SizeTask* task = TaskOf(command);
  if (task == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetCommandPerfMode: Command is not active - %s",
               command->GetName());
    return 0;
  }
  // A task whose scan has ended is left as it is, and the call still succeeds; only a command
  // without a task is refused.
  if (IsUnfinished(task->GetStatus())) task->GetSizeManager()->SetPerfMode(perfMode);
  return 1;
}
