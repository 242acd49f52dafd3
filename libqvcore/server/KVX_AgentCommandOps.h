#pragma once
// Operations of a control connection: Analysis commands and the control of their tasks.
// Called by KVX_QuorvellaAgent after the operation's guard passed.
//
// Commands and tasks are read and changed under the server-state lock; a
// request to the task manager is posted and awaited with the lock let go.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_ConfigObj;
class KVX_QuorvellaAgent;
class KVX_SizeCommand;
class KVX_SizeCommandList;
class KVX_SizeConfigUser;
class KVX_SizeTask;
class KVX_SizeTaskData;

class KVX_AgentCommandOps {
 public:
  explicit KVX_AgentCommandOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);
  // The connection ends: a command it added and never set (its settings
  // come in a second request that the cut connection never brought) is
  // removed, when it is still as it was added and no task runs it. A peer
  // that said goodbye (goodbye 1: it closed the connection in order) chose
  // to leave it as added: it stays, and that is logged.
  void UndoUnfinishedAdds(int goodbye);

 private:
  // How a request to the task manager ended.
  enum RequestEnd { kNoRecord, kNotPosted, kFailed, kTimedOut, kDone };
  // Commands this connection added and has not set, each with its stored
  // form as added.
  std::map<uint32_t, std::string> m_unfinishedAdds;
  static std::string StoredForm(KVX_SizeCommand* command);
  // Posts code with value under a fresh record of callerId (owning output,
  // when given) and waits up to waitMs; the answered record comes back in
  // *record on kDone.
  RequestEnd Request(uint32_t code, uint32_t value, uint32_t callerId, int startNow, KVX_ConfigObj* output,
                     uint32_t waitMs, std::shared_ptr<KVX_SizeTaskData>* record);

  // Under the state lock.
  KVX_SizeCommand* FindCommand(uint32_t commandId) const;
  // FindCommand, reporting "Invalid command ID - <id>" when there is none.
  KVX_SizeCommand* KnownCommand(uint32_t commandId) const;
  KVX_SizeTask* FindTask(uint32_t taskId) const;
  // The command's last task while the task manager lists it.
  KVX_SizeTask* TaskOf(const KVX_SizeCommand* command) const;
  // The status a client reads for the command: its run's, else "Idle", or
  // "Completed With Errors" with its error count when the last stored run
  // ended so (errors may be null).
  uint32_t StatusOf(const KVX_SizeCommand* command, const KVX_SizeTask* task, uint32_t* errors) const;
  // 1 when taskId is the command's current run or an ended run of it still
  // held, with the command's name. unfinished null: the run must have
  // completed (said when not); else it tells whether the run still goes on.
  int RunOfCommand(uint32_t commandId, uint32_t taskId, char* name, int* unfinished);
  // A change of the commands: made on a copy of the user configuration,
  // saved, then made on the commands in use (their tasks know them by id).
  // The caller holds the state lock.
  // 1 when the login may read commands' actions (it may edit commands).
  int MayReadActions();
  // saved: the command the author saves by itself (KVX_AgentConfigChange::ConfirmCommand), or none.
  // The change reads nothing but the copy it is given: it is made, judged
  // and saved with the state lock let go (JudgeOutsideLock). precondition,
  // when given, is what must still hold of the configuration in use
  // (KVX_AgentConfigChange::SetPrecondition).
  int ChangeCommands(const std::function<int(KVX_SizeConfigUser* user, KVX_SizeCommandList* commands)>& change,
                     uint32_t saved = KVX_NO_ID,
                     const std::function<int(KVX_SizeConfigUser* live)>& precondition = nullptr);
  // A precondition of a deletion of command commandId: no task of it runs
  // (one may have started while the change was saved); 0 logged.
  std::function<int(KVX_SizeConfigUser* live)> NoTaskOf(uint32_t commandId);

  int GetCommandCount(uint32_t* count);
  int GetCommandInfo(uint32_t index, uint32_t* commandId, char* name, uint32_t* status);
  int GetCommandInfoByName(const char* name, uint32_t* commandId, uint32_t* status);
  // With a task id (not KVX_NO_ID): the status of that run of the command,
  // also after the command was started again.
  int GetCommandStatus(uint32_t commandId, uint32_t* status, uint32_t* lastTaskId, uint32_t taskId = KVX_NO_ID);
  // Status, report id (KVX_NO_ID until it ends) and totals of run taskId of
  // the command, the current run or an ended one its command replaced.
  int GetRunStatus(uint32_t commandId, uint32_t taskId, uint32_t* status, uint32_t* lastTaskId, uint32_t* reportId,
                   uint32_t* totalFiles, uint32_t* errorCount);
  int GetCommandStatusFull(uint32_t commandId, uint32_t* status, uint32_t* lastTaskId, uint32_t* lastReportId,
                           uint32_t* totalFiles, uint32_t* errorCount, uint32_t* perfMode,
                           KVX_ConfigObj** statusList, int full);
  int GetCommandDebugStatus(uint32_t commandId, KVX_ConfigObj** status);
  int IsCommandExists(const char* name, uint32_t* status, uint32_t* commandId);
  int CopyCommand(uint32_t commandId, const char* newName, uint32_t* newCommandId);
  int RenameCommand(uint32_t commandId, const char* newName);
  int GetCommandList(KVX_ConfigObj** list);
  // 1 when name (a command's, or the text what names) holds a control
  // character: refused under operation with the reason.
  int RefuseName(const char* operation, const char* name, const char* what = "The command name");
  int AddCommand(const char* name, uint32_t* commandId);
  int DeleteCommand(uint32_t commandId);
  int MoveCommand(uint32_t commandId, int up);
  int GetCommandObj(uint32_t commandId, KVX_ConfigObj** command);
  int SetCommandObj(uint32_t commandId, KVX_ConfigObj* object);
  int StartCommand(uint32_t commandId, uint32_t startMode, uint32_t* taskId);
  // code: pause, resume or stop.
  int ControlCommand(uint32_t commandId, uint32_t code);
  int SetCommandPerfMode(uint32_t commandId, uint32_t perfMode);
  int GetTaskStatusLabels(uint32_t taskId, uint32_t statusMask, int extended, KVX_ConfigObj** labels);
  int ControlTask(uint32_t taskId, uint32_t code);
  int StopAllTasks();
  // runId, when not KVX_NO_ID, names the run asked of (its task id).
  int GetCommandResultsObj(uint32_t commandId, KVX_ConfigObj** results, uint32_t runId = KVX_NO_ID);
  int GetCommandErrorsObj(uint32_t commandId, KVX_ConfigObj** errors, uint32_t runId = KVX_NO_ID);

  KVX_QuorvellaAgent& m_agent;
};
