#pragma once
// A batch command: named analysis commands run over a list of hosts and
// their shares, one task per host (mode 0) or per share (mode 1), with the
// tasks and counters of its current or last run.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"

class KVX_ConfigObj;
class KVX_SizeCommandList;

// Commands one batch names, hosts it reaches, and shares of one host.
constexpr uint32_t KVX_BATCH_MAX_COMMANDS = 4096;
constexpr uint32_t KVX_BATCH_MAX_HOSTS = 1024;
constexpr uint32_t KVX_BATCH_MAX_SHARES = 256;

class KVX_BatchCommand : public KVX_Object {
 public:
  // Idle (10), one task per host, no commands, hosts or tasks.
  explicit KVX_BatchCommand(const char* name = nullptr);
  ~KVX_BatchCommand() override;
  KVX_BatchCommand(const KVX_BatchCommand& other);
  KVX_BatchCommand& operator=(const KVX_BatchCommand& other);

  int IsValid() const { return m_valid; }
  const char* GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* name);
  uint32_t GetCommandId() const { return m_commandId; }
  void SetCommandId(uint32_t id) { m_commandId = id; }
  uint32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(uint32_t mode) { m_processMode = mode; }
  // Item name = analysis command name, item id = payload = its id.
  KVX_List<uint32_t>* GetCommandList() { return &m_commands; }
  const KVX_List<uint32_t>* GetCommandList() const { return &m_commands; }
  // Item name = host name; the command owns its hosts.
  KVX_List<KVX_BatchHost*>* GetHostList() { return &m_hosts; }
  const KVX_List<KVX_BatchHost*>* GetHostList() const { return &m_hosts; }
  KVX_BatchTaskList* GetTaskList() { return &m_tasks; }
  const KVX_BatchTaskList* GetTaskList() const { return &m_tasks; }
  // Who set the command last (an account's name, and whether it is the
  // administrator): what it starts is judged with that account's rights
  // when it starts. Stored with the definition; set by the server alone.
  const char* GetSetBy() const { return m_setBy; }
  int IsSetByAdministrator() const { return m_setByAdministrator; }
  void SetSetBy(const char* name, int administrator);
  // Who set its hosts and shares (the folders its runs read), kept apart
  // from who set its commands: a save that leaves them as they were keeps
  // their setter. A batch stored before they had one has the command's.
  const char* GetSharesSetBy() const { return m_sharesSetBy; }
  int IsSharesSetByAdministrator() const { return m_sharesSetByAdministrator; }
  void SetSharesSetBy(const char* name, int administrator);
  // 1 when both name the same commands (by id), or the same hosts and
  // shares, in the same order.
  int SameCommands(const KVX_BatchCommand& other) const;
  int SameShares(const KVX_BatchCommand& other) const;
  uint32_t GetSessionId() const { return m_sessionId; }
  void SetSessionId(uint32_t id) { m_sessionId = id; }
  void UpdateSessionId() { ++m_sessionId; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t status) { m_processStatus = status; }
  // Once every submitted task completed: 1 without errors, 22 with fewer
  // errors than tasks, 0 when all failed; otherwise nothing changes.
  void UpdateProcessStatus();
  uint32_t GetTasksStatus() const { return m_tasksStatus; }
  void SetTasksStatus(uint32_t status) { m_tasksStatus = status; }
  void UpdateTasksStatus() { ++m_tasksStatus; }
  uint32_t GetSubmittedTasks() const { return m_submittedTasks; }
  void SetSubmittedTasks(uint32_t count) { m_submittedTasks = count; }
  void AddSubmittedTask() { ++m_submittedTasks; }
  uint32_t GetCompletedTasks() const { return m_completedTasks; }
  void SetCompletedTasks(uint32_t count) { m_completedTasks = count; }
  void AddCompletedTask() { ++m_completedTasks; }
  uint32_t GetErrorTasks() const { return m_errorTasks; }
  void SetErrorTasks(uint32_t count) { m_errorTasks = count; }
  void AddErrorTask() { ++m_errorTasks; }

  int GetHost(uint32_t hostId, KVX_BatchHost** out) const { return m_hosts.GetItem(hostId, out); }
  // Exact, case-sensitive; a null name finds nothing.
  int GetHost(const char* name, KVX_BatchHost** out) const;
  int IsHostExists(const char* name) const { return GetHost(name, nullptr); }

  // Ties the analysis commands to commands' ids: the batch starts them by
  // id, the names are only shown (the names of the moment are written in).
  // A command the batch held before (was) keeps its id, renamed or deleted
  // since; one it did not, or every one of a batch stored before batches
  // went by id (was null, IsTied 0), is the command of its name when one
  // holds it, else keeps the id it came with. Marks the batch tied.
  void TieCommands(const KVX_SizeCommandList& commands, const KVX_BatchCommand* was);
  // 1 once its commands go by id (stored so); a batch stored before is tied
  // by name once, when read.
  int IsTied() const { return m_tied; }
  // Appends an analysis command; 0 for a null or empty name.
  int AddCommand(uint32_t commandId, const char* commandName);
  // A new host under the next host id; 0 for a null or empty name.
  int AddHost(const char* name, KVX_BatchHost** out);
  // Empties the task list and zeroes the submitted, completed and error
  // counts, so a new run settles on its own tasks.
  int ClearTasks();
  // Shares over all hosts.
  uint32_t GetShareCount() const;

  int Serialize(KVX_ConfigObj* object) const;
  // Reads from the defaults up; an id or name already held is not taken
  // over, and while the command runs (11) its tasks and counters stay.
  int Deserialize(const KVX_ConfigObj* object);
  // What a user defines (name, id, mode, commands, hosts) without the run:
  // edits and the stored file never touch tasks or counters.
  int SerializeDefinition(KVX_ConfigObj* object) const;
  int DeserializeDefinition(const KVX_ConfigObj* object);
  // "" when a stored definition stays within the bounds above; else the
  // sentence that refuses it. Counted on the object, before it is read.
  static std::string JudgeDefinition(const KVX_ConfigObj* object);

  // The server's mark of the definition (not of its runs): it changes with
  // every change a window could undo.
  std::string DefinitionMark() const;
  // The mark of the batch a window read ("DefinitionMark" of the reply); the
  // client sends it back with the batch ("BasedOnMark") and the server
  // refuses a batch read before another change of it. Never stored.
  const std::string& GetReadMark() const { return m_readMark; }
  void SetReadMark(const std::string& mark) { m_readMark = mark; }

 private:
  void SetDefaults();
  // The tasks and counters of a run back to idle.
  void ClearRun();
  void DestroyHosts();
  int CopyHostsFrom(const KVX_BatchCommand& other);

  int m_valid = 1;
  char m_commandName[KVX_NAME_SIZE];
  uint32_t m_commandId;
  uint32_t m_processMode;
  KVX_List<uint32_t> m_commands;
  KVX_List<KVX_BatchHost*> m_hosts;
  KVX_BatchTaskList m_tasks;
  char m_setBy[KVX_NAME_SIZE];
  int m_setByAdministrator;
  char m_sharesSetBy[KVX_NAME_SIZE];
  int m_sharesSetByAdministrator;
  uint32_t m_sessionId;
  uint32_t m_processStatus;
  uint32_t m_tasksStatus;
  uint32_t m_submittedTasks;
  uint32_t m_completedTasks;
  uint32_t m_errorTasks;
  int m_tied = 0;
  std::string m_readMark;
};
