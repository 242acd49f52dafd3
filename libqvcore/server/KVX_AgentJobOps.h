#pragma once
// Operations of a control connection: Periodic jobs and batch commands.
// Called by KVX_QuorvellaAgent after the operation's guard passed.
//
// Lists are read and changed under the server-state mutex; every change is
// made on a copy and written (jobs with the user configuration, batch
// commands to their own file) before it is made on the lists in use, so an
// acknowledged change survives a crash and one that cannot be written
// changes nothing. Batch starts
// and stops go through the task manager, never waited on under the mutex.
#include <cstdint>
#include <functional>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_BatchCommand;
class KVX_BatchCommandList;
class KVX_ConfigObj;
class KVX_PeriodicJobs;
class KVX_SizeConfigUser;
class KVX_QuorvellaAgent;

class KVX_AgentJobOps {
 public:
  explicit KVX_AgentJobOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);

 private:
  // The caller holds the state mutex: change runs on a copy of the list,
  // the copy is written (the mutex let go meanwhile: change reads nothing
  // but the list it is given), then change runs on the list in use. 0 when
  // change refuses or (reported) the file cannot be written. stale, when
  // given, says (1, with the refusal) that the copy the change was sent on
  // was read before another change; asked before and after the copy.
  using Stale = std::function<int(KVX_SizeConfigUser* live)>;
  int ChangeJobs(const std::function<int(KVX_PeriodicJobs* jobs)>& change, const Stale& stale = nullptr);
  int ChangeBatchCommands(const std::function<int(KVX_BatchCommandList* list)>& change);

  int IsPeriodicJobExists(const char* name, uint32_t* status);
  int GetPeriodicJobsObj(KVX_ConfigObj** out);
  // 1 when name holds a control character: refused under operation with the
  // reason, naming what it is.
  int RefuseName(const char* operation, const char* what, const char* name);
  // 1 when a host of the batch command object holds a control character:
  // refused as RefuseName refuses it.
  // A batch runs its commands over its own hosts' shares: one that runs (or
  // ran) the administrator's command is his to set, as that command is
  // (KVX_AgentConfigChange::IsAdministrators), and a copy the server makes
  // of a command for a run is no one's to name. 1 when the account is
  // refused, with the reason naming batch name; was: the batch as it is
  // (null for a new one). The task manager judges the same again as the
  // batch starts, with the rights of the account that set it.
  int RefuseNamedCommands(const char* operation, const char* name, KVX_ConfigObj* object,
                          const KVX_BatchCommand* was);
  int RefuseHostNames(const char* operation, KVX_ConfigObj* object);
  int AddPeriodicJobObj(const char* name, KVX_ConfigObj* object);
  int GetPeriodicJobObj(uint32_t jobId, KVX_ConfigObj** out);
  int SetPeriodicJobObj(uint32_t jobId, KVX_ConfigObj* object);
  int DeletePeriodicJob(uint32_t jobId);
  int DeleteAllPeriodicJobs();

  int GetBatchCommandsIndex(KVX_ConfigObj** out);
  int IsBatchCommandExists(const char* name, uint32_t* status);
  int AddBatchCommandObj(const char* name, KVX_ConfigObj* object);
  int GetBatchCommandObj(const char* name, KVX_ConfigObj** out);
  int SetBatchCommandObj(const char* name, KVX_ConfigObj* object);
  int StartBatchCommand(const char* name, KVX_ConfigObj** out);
  int StopBatchCommand(const char* name);
  int GetBatchCommandTasks(const char* name, KVX_ConfigObj** out);
  int GetBatchCommandStatus(const char* name, tagKVX_OP_ARG* counters);
  int DeleteBatchCommand(const char* name);
  int DeleteAllBatchCommands();
  // The batch command of that name (state mutex held); null when there is
  // none, refused to the peer as a warning naming operation and peer.
  KVX_BatchCommand* FindBatchCommand(KVX_BatchCommandList* list, const char* name, const char* operation);
  // Reads a definition (only: the tasks and counters of a run belong to the
  // task manager) into command, keeping its id, and records this session's
  // account as who set it; 0 when it cannot be read.
  int ReadBatchCommand(KVX_BatchCommand* command, KVX_ConfigObj* object);
  // Posts a stop (code 10) for the batch command and waits for it; the
  // state mutex must not be held. member names the operation in reports.
  int PostBatchStop(uint32_t batchId, const char* name, const char* member);

  KVX_QuorvellaAgent& m_agent;
};
