/*
 * Serves the periodic job and batch command requests of a control connection: Serve picks a
 * handler by operation id and hands it the arguments. Handlers that read fill a reply object and
 * give it to the caller only once it is complete. Changes are callbacks, run against the user
 * configuration for periodic jobs and against the batch list with its own file for batch commands.
 * What a peer sends to add or set is judged before it is applied. Starting and stopping a batch
 * goes through the task manager, and these handlers wait for its answer with the state lock
 * released.
 */
#include "libqvcore/server/KVX_AgentJobOps.h"

#include <cinttypes>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchCommandList.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentStateLock.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_ReplyObjectDeleter.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"

namespace {

// Process status of a batch that must be stopped before it may leave the list; the delete handlers
// test it before and after the stop.
constexpr uint32_t kBatchRunning = 11;

}  // namespace

// A return of 0 alone is ambiguous, so the caller must look at served as well: a handler that
// fails gives 0 with served 1, an operation of another group gives 0 with served 0.
int KVX_AgentJobOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  *served = 1;
  // The caller must have filled args in the order and of the kind each case reads, since a handler
  // gets its values straight from these places.
  switch (op) {
    case KVX_OPID_IsPeriodicJobExists:
      return IsPeriodicJobExists(args[0].text, args[1].outU32);
    case KVX_OPID_GetPeriodicJobsObj:
      return GetPeriodicJobsObj(args[0].outObj);
    case KVX_OPID_AddPeriodicJobObj:
      return AddPeriodicJobObj(args[0].text, args[1].obj);
    case KVX_OPID_GetPeriodicJobObj:
      return GetPeriodicJobObj(args[0].u32, args[1].outObj);
    case KVX_OPID_SetPeriodicJobObj:
      return SetPeriodicJobObj(args[0].u32, args[1].obj);
    case KVX_OPID_DeletePeriodicJob:
      return DeletePeriodicJob(args[0].u32);
    case KVX_OPID_DeleteAllPeriodicJobs:
      return DeleteAllPeriodicJobs();
    case KVX_OPID_GetBatchCommandsIndex:
      return GetBatchCommandsIndex(args[0].outObj);
    case KVX_OPID_IsBatchCommandExists:
      return IsBatchCommandExists(args[0].text, args[1].outU32);
    case KVX_OPID_AddBatchCommandObj:
      return AddBatchCommandObj(args[0].text, args[1].obj);
    case KVX_OPID_GetBatchCommandObj:
      return GetBatchCommandObj(args[0].text, args[1].outObj);
    case KVX_OPID_SetBatchCommandObj:
      return SetBatchCommandObj(args[0].text, args[1].obj);
    case KVX_OPID_StartBatchCommand:
      return StartBatchCommand(args[0].text, args[1].outObj);
    case KVX_OPID_StopBatchCommand:
      return StopBatchCommand(args[0].text);
    case KVX_OPID_GetBatchCommandTasks:
      return GetBatchCommandTasks(args[0].text, args[1].outObj);
    case KVX_OPID_GetBatchCommandStatus:
      // The handler writes six counters, so args[1] to args[6] must all carry an output pointer;
      // its counters[0] is args[1] here.
      return GetBatchCommandStatus(args[0].text, args + 1);
    case KVX_OPID_DeleteBatchCommand:
      return DeleteBatchCommand(args[0].text);
    case KVX_OPID_DeleteAllBatchCommands:
      return DeleteAllBatchCommands();
    default:
      *served = 0;
      return 0;
  }
}

// Runs change on the job list of the configuration the commit hands over. A callback must
// therefore look its job up in that list, by id or name, and not use a pointer found earlier in
// the live one. A stale function, when given, is asked about the live configuration, which may
// have changed while the copy was saved without the lock.
int KVX_AgentJobOps::ChangeJobs(const std::function<int(KVX_PeriodicJobs* jobs)>& change, const Stale& stale) {
  KVX_AgentConfigChange commit(m_agent);
  // The change reads only the list it is given: copied, judged and saved
  // without the state lock.
  commit.JudgeOutsideLock();
  // The two answers are opposite: stale gives 1 for a change that must not go on, the precondition
  // gives 1 for one that may. An empty stale sets no precondition. The reference stays good
  // because commit ends within this call.
  if (stale) commit.SetPrecondition([&stale](KVX_SizeConfigUser* live) { return stale(live) ? 0 : 1; });
  return commit.CommitReplayed([&change](KVX_SizeConfigUser* user) { return change(user->GetPeriodicJobs()); });
}

// Runs change twice: on a copy, which is saved, then on the live list. The callback must do the
// same both times, and a result it stores outside, such as read, ends up as the second run left
// it. The caller holds the state lock throughout, or the live list could differ from what was just
// saved.
int KVX_AgentJobOps::ChangeBatchCommands(const std::function<int(KVX_BatchCommandList* list)>& change) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  if (list == nullptr) return 0;
  KVX_BatchCommandList copy(*list);
  // A callback that refuses does so here, before the file or the live list is touched.
  if (!change(&copy)) return 0;
  char path[KVX_PATH_SIZE];
  uint32_t error = 0;
  if (!KVX_BatchCommandList::BuildFileName(path, sizeof(path)) || !copy.SaveFile(path, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save batch commands file.");
    return 0;
  }
  // The live list is changed in place, not replaced by the copy, so batches the change leaves
  // alone stay the same objects with their run state and tasks.
  return change(list);
}

// ---- periodic jobs

int KVX_AgentJobOps::IsPeriodicJobExists(const char* name, uint32_t* status) {
  KVX_AgentStateLock lock(m_agent);
  *status = m_agent.GetUserConfig()->GetPeriodicJobs()->IsJobExists(name) ? 1 : 0;
  // A missing job is an answer and no failure: status is 0 and the operation still succeeds.
  return 1;
}

int KVX_AgentJobOps::GetPeriodicJobsObj(KVX_ConfigObj** out) {
  KVX_ReplyObject object = KVX_NewReplyObject("PeriodicJobs");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetPeriodicJobsObj: cannot create periodic jobs config object");
    return 0;
  }
  // Taken only after the reply object exists, and held while the live jobs are read. An early
  // return frees the object; out is set on success only.
  KVX_AgentStateLock lock(m_agent);
  if (!m_agent.GetUserConfig()->GetPeriodicJobs()->Serialize(object.get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetPeriodicJobsObj: cannot serialize periodic jobs");
    return 0;
  }
  *out = object.release();
  return 1;
}

// Returns 1 when the name is refused, the reverse of the handlers, where 1 is success. An empty
// judgement means the name is fine; otherwise its text is the reason given to the peer.
int KVX_AgentJobOps::RefuseName(const char* operation, const char* what, const char* name) {
  const std::string why = KVX_JudgeName(what, name);
  if (why.empty()) return 0;
  m_agent.RefusePeerValue(operation, why);
  return 1;
}

// Judges the sent batch as a whole, then its host names and the share names of each host, and
// stops at the first one refused. Returns 1 when refused. It works on a scratch batch and touches
// no shared state, so callers run it before they take the lock.
int KVX_AgentJobOps::RefuseHostNames(const char* operation, KVX_ConfigObj* object) {
  // Counted before anything is read or locked.
  const std::string over = KVX_BatchCommand::JudgeDefinition(object);
  if (!over.empty()) {
    m_agent.RefusePeerValue(operation, over);
    return 1;
  }
  // Each host names a command of its own while the batch runs, and each
  // share an input folder of it.
  KVX_BatchCommand read("");
  // An object that is null or cannot be read is not refused here: the handler goes on, and reports
  // it when its own reading of the definition fails.
  if (object == nullptr || !read.DeserializeDefinition(object)) return 0;
  for (auto* item = read.GetHostList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_BatchHost* host = item->GetPayload();
    if (host == nullptr) continue;
    if (RefuseName(operation, "A host name", host->GetHostName())) return 1;
    for (auto* share = host->GetShareList()->GetHead(); share != nullptr; share = share->GetNext())
      if (RefuseName(operation, "A share name", share->GetName())) return 1;
  }
  return 0;
}

// Judges the commands of the batch as sent and, on a change, as it was. Both count: if a batch
// starts an administrator's command A and another user sends it with only B, the sent side passes
// but the stored side still refuses. Needs the state lock, as it reads the live command list.
// Returns 1 when refused; was is null for a new batch.
int KVX_AgentJobOps::RefuseNamedCommands(const char* operation, const char* name, KVX_ConfigObj* object,
                                         const KVX_BatchCommand* was) {
  const int administrator = m_agent.GetLogin()->IsAdministrator();
  // Gives 1 so that a check can return it directly. The reason goes both to the log, with the user
  // and the peer address, and to the refusal reason.
  auto refuse = [&](const std::string& why) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::%s: %s@%s: %s.", operation, m_agent.GetLogin()->GetUserName(),
               m_agent.GetLogin()->PeerAddress().c_str(), why.c_str());
    KVX_SetRefusalReason(why.c_str());
    return 1;
  };
  const std::string which = std::string("batch command \"") + (name != nullptr ? name : "") + "\" is refused: ";
  KVX_SizeCommandList* commands = m_agent.GetUserConfig()->GetCommandList();
  KVX_BatchCommand read("");
  // When the object cannot be read, sent is 0 and only the stored batch is judged.
  const bool sent = object != nullptr && read.DeserializeDefinition(object);
  if (sent) read.TieCommands(*commands, was);
  const KVX_BatchCommand* batches[] = {sent ? &read : nullptr, was};
  for (const KVX_BatchCommand* batch : batches) {
    if (batch == nullptr) continue;
    // A batch starts its commands by id (one stored before by name).
    for (auto* item = batch->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
      if (item->GetName() == nullptr) continue;
      // The id and name are worked on as copies because TieReference takes both by address, while
      // the batch being walked is const and must stay as it is.
      uint32_t id = item->GetPayload();
      char shown[KVX_NAME_SIZE];
      KVX_StrnCpy(shown, item->GetName(), sizeof(shown));
      KVX_SizeCommand* command = nullptr;
      const int found = commands->TieReference(&id, shown, sizeof(shown)) &&
                        commands->GetStandingCommand(id, &command) && command != nullptr;
      // Only what is sent now: a batch as it was may name a command whose
      // name a copy holds for a while.
      if (batch == &read && !found && commands->IsRunCopyName(item->GetName()))
        return refuse(which + "\"" + item->GetName() +
                      "\" is a copy the server makes of a command for a batch's run, which no one may name");
      std::string what;
      // This refusal and the one for run copies come before the administrator is let through, so
      // they hold for him too. They apply to the sent batch only.
      if (batch == &read && found && command->IsMadeByServer())
        return refuse(which + "\"" + command->GetName() +
                      "\" is a command the server made for a space monitor, which no one may name");
      // A reference that leads to no standing command is passed over, so a batch naming a command
      // that is gone can still be saved.
      if (administrator || !found || !KVX_AgentConfigChange::IsAdministrators(command, &what)) continue;
      return refuse(which + "only the administrator may set what starts command \"" + command->GetName() + "\" (" +
                    what + ")");
    }
  }
  return 0;
}

// The name and the object are judged before the lock is taken, so refused input never holds up
// other operations.
int KVX_AgentJobOps::AddPeriodicJobObj(const char* name, KVX_ConfigObj* object) {
  if (RefuseName("AddPeriodicJobObj", "The periodic job name", name)) return 0;
  const std::string over = KVX_PeriodicJob::JudgeObject(object);
  if (!over.empty()) {
    m_agent.RefusePeerValue("AddPeriodicJobObj", over);
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  // Kept apart from the callback's result: the callback returns 1 even when the object could not
  // be read, so that the job is saved, and read carries that failure out.
  int read = 0;
  // Added either way: the defaults are kept too.
  const int done = ChangeJobs([name, object, &read](KVX_PeriodicJobs* jobs) {
    KVX_PeriodicJob* job = nullptr;
    if (!jobs->AddJobA(name, &job) || job == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddPeriodicJobObj: cannot add periodic job - %s", name);
      return 0;
    }
    // Reading the object may overwrite the id, so the one the list gave is put back. If the list
    // gave 7 and the object carries 3, the job stays 7.
    const uint32_t id = job->GetJobId();
    read = job->Deserialize(object);
    job->SetJobId(id);
    return 1;
  });
  if (!done) return 0;
  // The caller gets 0 although the job now exists and is saved, so a 0 from this operation does
  // not prove that nothing was added.
  if (!read) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddPeriodicJobObj: cannot update periodic job - %s", name);
    return 0;
  }
  return 1;
}

int KVX_AgentJobOps::GetPeriodicJobObj(uint32_t jobId, KVX_ConfigObj** out) {
  // Held to the end, because job points into the live list.
  KVX_AgentStateLock lock(m_agent);
  KVX_PeriodicJob* job = nullptr;
  if (!m_agent.GetUserConfig()->GetPeriodicJobs()->GetJobA(jobId, &job) || job == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::GetPeriodicJobObj: invalid periodic job ID - %" PRIu32, jobId);
    return 0;
  }
  KVX_ReplyObject object = KVX_NewReplyObject("PeriodicJob");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetPeriodicJobObj: cannot create periodic job config object");
    return 0;
  }
  // The mark of what the window reads: its save is refused once the job
  // changed since.
  const std::string mark = job->DefinitionMark();
  // An empty mark fails the whole read: without it a later save could not be judged against
  // changes made in between.
  if (!job->Serialize(object.get()) || mark.empty() || !object->AddField(KVX_KEY_DEFINITION_MARK, mark.c_str(), 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetPeriodicJobObj: cannot serialize periodic job - %" PRIu32,
               jobId);
    return 0;
  }
  *out = object.release();
  return 1;
}

int KVX_AgentJobOps::SetPeriodicJobObj(uint32_t jobId, KVX_ConfigObj* object) {
  const std::string over = KVX_PeriodicJob::JudgeObject(object);
  if (!over.empty()) {
    m_agent.RefusePeerValue("SetPeriodicJobObj", over);
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  // An early answer for an unknown id. The change looks the job up again, since the list it gets
  // need not be the one seen here.
  if (m_agent.GetUserConfig()->GetPeriodicJobs()->GetListItem(jobId) == nullptr) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetPeriodicJobObj: invalid periodic job ID - %" PRIu32, jobId);
    return 0;
  }
  // A window's copy read before another change of the job (disabled, set to
  // another command) would undo that change: refused, the window reads the
  // job again.
  auto stale = [this, jobId, object](KVX_SizeConfigUser* live) {
    // A job that is gone is not called stale; that case is left to the change, which returns 0
    // when it does not find the id.
    KVX_PeriodicJob* now = nullptr;
    if (!live->GetPeriodicJobs()->GetJobA(jobId, &now) || now == nullptr ||
        !KVX_AgentConfigChange::ReadBeforeAnotherChange(object, now->DefinitionMark()))
      return 0;
    m_agent.RefusePeerValue("SetPeriodicJobObj", KVX_AgentConfigChange::ChangedElsewhere(
                                                     std::string("periodic job \"") + now->GetJobName() + "\""));
    return 1;
  };
  int read = 0;
  // Saved either way, as the job is left.
  const int done = ChangeJobs(
      [jobId, object, &read](KVX_PeriodicJobs* jobs) {
        KVX_PeriodicJob* job = nullptr;
        if (!jobs->GetJobA(jobId, &job) || job == nullptr) return 0;
        read = job->Deserialize(object);
        // The job keeps the id it was addressed by, whatever the object carries.
        job->SetJobId(jobId);
        return 1;
      },
      stale);
  if (!done) return 0;
  if (!read) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetPeriodicJobObj: cannot deserialize periodic job - %" PRIu32,
               jobId);
    return 0;
  }
  return 1;
}

int KVX_AgentJobOps::DeletePeriodicJob(uint32_t jobId) {
  KVX_AgentStateLock lock(m_agent);
  // One the start set aside is held by its stored id: deleted from the
  // profile as any other.
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  KVX_PeriodicJob* job = nullptr;
  std::string held;
  // The set-aside jobs are asked only when the live list lacks the id. An id found in neither
  // place goes on to the plain deletion below.
  if (user != nullptr && !user->GetPeriodicJobs()->GetJobA(jobId, &job) &&
      user->GetSetAside().HeldName(KVX_KEY_PERIODIC_JOBS, jobId, &held)) {
    KVX_AgentConfigChange commit(m_agent);
    commit.JudgeOutsideLock();
    if (!commit.CommitReplayed([jobId](KVX_SizeConfigUser* changed) {
          changed->DropSetAside(KVX_KEY_PERIODIC_JOBS, jobId);
          return 1;
        }))
      return 0;
    KVX_REPORT(KVX_LEVEL_INFO, "Delete Periodic Job: %s (set aside at the start)", held.c_str());
    return 1;
  }
  // What DeleteJob finds is not looked at, so deleting a job that is already gone also succeeds
  // once the configuration is saved.
  return ChangeJobs([jobId](KVX_PeriodicJobs* jobs) {
    jobs->DeleteJob(jobId);
    return 1;
  });
}

int KVX_AgentJobOps::DeleteAllPeriodicJobs() {
  KVX_AgentStateLock lock(m_agent);
  // Those the start set aside too.
  KVX_AgentConfigChange commit(m_agent);
  // The commit is used directly because ChangeJobs passes on only the job list, while the
  // set-aside entries belong to the user configuration. One commit clears both, so neither is
  // saved without the other.
  commit.JudgeOutsideLock();
  return commit.CommitReplayed([](KVX_SizeConfigUser* user) {
    user->GetPeriodicJobs()->ClearAll();
    user->ForgetSetAside(KVX_CFG_PART_PERIODIC_JOBS);
    return 1;
  });
}

// ---- batch commands

KVX_BatchCommand* KVX_AgentJobOps::FindBatchCommand(KVX_BatchCommandList* list, const char* name,
                                                    const char* operation) {
  // The pointer returned leads into the list given, so it is good only while the state lock is
  // held and the batch is not deleted. Callers that wait for the task manager copy the id first.
  // The name must not be null, as it goes into the refusal text.
  KVX_BatchCommand* command = nullptr;
  if (list == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::%s: the server has no batch commands", operation);
    return nullptr;
  }
  // A name the peer sent that names no batch: its mistake, not the server's.
  if (!list->GetCommand(name, &command) || command == nullptr) {
    m_agent.RefusePeerValue(operation, std::string("no batch command of this name - ") + name);
    return nullptr;
  }
  return command;
}

// Runs inside a ChangeBatchCommands callback, so once on the copy and once on the live batch. It
// reads the definition, keeps the id and settles who counts as the setter of the commands and of
// the shares.
int KVX_AgentJobOps::ReadBatchCommand(KVX_BatchCommand* command, KVX_ConfigObj* object) {
  const uint32_t id = command->GetCommandId();
  // Copied before the object is read, since the comparisons below need the batch as it stood.
  const KVX_BatchCommand was(*command);
  const int read = command->DeserializeDefinition(object);
  command->SetCommandId(id);
  // The commands it starts go by id from now on, the names only shown.
  command->TieCommands(*m_agent.GetUserConfig()->GetCommandList(), &was);
  // Whoever sent it set what it changed, whatever the object says: its
  // commands and its shares each keep their setter while they stay as they
  // were (a save of the mode lends an account's shares nothing of his).
  const char* sender = m_agent.GetLogin()->GetUserName();
  const int administrator = m_agent.GetLogin()->IsAdministrator();
  // No setter is recorded yet, as for a batch just added: the sender becomes the setter of both
  // parts. Otherwise each part is judged alone. If A set everything and B changes only a share,
  // the shares become B's and the commands stay A's; if B changes only the mode, both stay A's.
  const int fresh = was.GetSetBy()[0] == 0 && !was.IsSetByAdministrator();
  if (fresh || !command->SameCommands(was))
    command->SetSetBy(sender, administrator);
  else
    command->SetSetBy(was.GetSetBy(), was.IsSetByAdministrator());
  if (fresh || !command->SameShares(was))
    command->SetSharesSetBy(sender, administrator);
  else
    command->SetSharesSetBy(was.GetSharesSetBy(), was.IsSharesSetByAdministrator());
  // A failed read is only passed on; the id, the command ties and the setters have been settled
  // all the same, as the batch is saved either way.
  return read;
}

int KVX_AgentJobOps::GetBatchCommandsIndex(KVX_ConfigObj** out) {
  KVX_ReplyObject object = KVX_NewReplyObject("BatchCommands");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetBatchCommandsIndex: cannot create batch commands index object");
    return 0;
  }
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  // Without a list there is no index to send, so this fails, while the existence check below
  // answers the same state with a plain no.
  if (list == nullptr) return 0;
  KVX_AgentStateLock lock(m_agent);
  if (!list->GetCommandsInfo(object.get())) return 0;
  *out = object.release();
  return 1;
}

int KVX_AgentJobOps::IsBatchCommandExists(const char* name, uint32_t* status) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  KVX_AgentStateLock lock(m_agent);
  *status = list != nullptr && list->IsCommandExists(name) ? 1 : 0;
  return 1;
}

int KVX_AgentJobOps::AddBatchCommandObj(const char* name, KVX_ConfigObj* object) {
  if (RefuseName("AddBatchCommandObj", "The batch command name", name) ||
      RefuseHostNames("AddBatchCommandObj", object))
    return 0;
  KVX_AgentStateLock lock(m_agent);
  // Judged under the same lock the change then runs under, so the commands cannot change between
  // this check and the save.
  if (RefuseNamedCommands("AddBatchCommandObj", name, object, nullptr)) return 0;
  int read = 0;
  // Added and saved either way, with what could be read.
  const int done = ChangeBatchCommands([this, name, object, &read](KVX_BatchCommandList* list) {
    KVX_BatchCommand* command = nullptr;
    // Found on the first run, against the copy, so a taken name is refused before anything is
    // saved. With the lock held, the live list gives the same answer on the second run.
    if (list->IsCommandExists(name)) {
      // The peer's choice of name, not a fault of the server.
      m_agent.RefusePeerValue("AddBatchCommandObj", std::string("the batch command name is taken - ") + name);
      return 0;
    }
    if (!list->AddCommand(name, &command) || command == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddBatchCommandObj: cannot add batch command - %s", name);
      return 0;
    }
    read = ReadBatchCommand(command, object);
    return 1;
  });
  if (!done) return 0;
  // As with periodic jobs, the batch is in the list and in the file although the caller gets 0.
  if (!read) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddBatchCommandObj: cannot update batch command - %s", name);
    return 0;
  }
  return 1;
}

int KVX_AgentJobOps::GetBatchCommandObj(const char* name, KVX_ConfigObj** out) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  KVX_AgentStateLock lock(m_agent);
  KVX_BatchCommand* command = FindBatchCommand(list, name,
                                               "GetBatchCommandObj");
  if (command == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("BatchCommand");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetBatchCommandObj: cannot create batch command config object");
    return 0;
  }
  // Its commands show their names as they are now; the mark is of the
  // batch as stored, which a window's save is judged by.
  KVX_BatchCommand shown(*command);
  // Only the copy is tied, so showing current names does not alter the stored batch. The save
  // compares with the mark of the stored batch, so a mark taken from the copy could refuse a
  // window's save merely because a command was renamed.
  shown.TieCommands(*m_agent.GetUserConfig()->GetCommandList(), command);
  const std::string mark = command->DefinitionMark();
  if (!shown.IsValid() || !shown.Serialize(object.get()) || mark.empty() ||
      !object->AddField(KVX_KEY_DEFINITION_MARK, mark.c_str(), 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetBatchCommandObj: cannot serialize batch command - %s", name);
    return 0;
  }
  *out = object.release();
  return 1;
}

int KVX_AgentJobOps::SetBatchCommandObj(const char* name, KVX_ConfigObj* object) {
  // Done before the lock, as it needs only the sent object.
  if (RefuseHostNames("SetBatchCommandObj", object)) return 0;
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  KVX_AgentStateLock lock(m_agent);
  // This is the live batch itself; it serves the two checks below and must not be used inside the
  // change, which first works on a copy.
  const KVX_BatchCommand* was = FindBatchCommand(list, name, "SetBatchCommandObj");
  if (was == nullptr) return 0;
  // A window's copy read before another change of the batch (a share
  // replaced, a command set) would undo that change: refused, the window
  // reads the batch again. The lock is held to the change's end.
  if (KVX_AgentConfigChange::ReadBeforeAnotherChange(object, was->DefinitionMark())) {
    m_agent.RefusePeerValue("SetBatchCommandObj", KVX_AgentConfigChange::ChangedElsewhere(
                                                      std::string("batch command \"") + was->GetCommandName() + "\""));
    return 0;
  }
  // Passing was makes the commands the batch starts now count too, so an administrator's command
  // cannot be taken out by someone else.
  if (RefuseNamedCommands("SetBatchCommandObj", name, object, was)) return 0;
  int read = 0;
  // Saved either way, as the command is left.
  const int done = ChangeBatchCommands([this, name, object, &read](KVX_BatchCommandList* target) {
    KVX_BatchCommand* command = nullptr;
    // Looked up by name in the list given, as that is the copy on the first run and the live list
    // on the second.
    if (!target->GetCommand(name, &command) || command == nullptr) return 0;
    read = ReadBatchCommand(command, object);
    return 1;
  });
  if (!done) return 0;
  if (!read) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetBatchCommandObj: cannot deserialize batch command - %s", name);
    return 0;
  }
  return 1;
}

int KVX_AgentJobOps::StartBatchCommand(const char* name, KVX_ConfigObj** out) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  uint32_t batchId = KVX_NO_ID;
  {
    // The lock covers only the lookup. Holding it through the wait would keep other operations out
    // for as long as KVX_TASK_WAIT_LONG allows.
    KVX_AgentStateLock lock(m_agent);
    KVX_BatchCommand* command = FindBatchCommand(list, name,
                                                 "StartBatchCommand");
    if (command == nullptr) return 0;
    batchId = command->GetCommandId();
  }
  KVX_ReplyObject object = KVX_NewReplyObject("TaskList");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::StartBatchCommand: cannot create task list object");
    return 0;
  }
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  std::shared_ptr<KVX_SizeTaskData> record;
  if (manager == nullptr || !manager->GetTaskData(m_agent.GetConnectionId(), &record)) return 0;
  // The record owns the object until the answer: a late answer never writes into a freed one.
  record->SetBatchOutputObj(object.release());
  // Success needs all three: the start accepted, an answer in time and a result of 1. On failure
  // the object stays with the record and is not taken back here.
  if (!manager->StartBatchCommand(batchId, record) || record->Wait(KVX_TASK_WAIT_LONG) != KVX_WAIT_OK ||
      record->GetResult() != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::StartBatchCommand: Cannot start batch command - %s", name);
    return 0;
  }
  *out = record->TakeBatchOutputObj();
  // Ownership passes to the caller; a record that has no object to give makes the start fail.
  return *out != nullptr ? 1 : 0;
}

// Asks the task manager to stop a batch and waits for its answer; 1 means it reported the stop as
// done. The state lock must not be held by the caller during the wait. The name and member serve
// the reports only, member being the operation that asked.
int KVX_AgentJobOps::PostBatchStop(uint32_t batchId, const char* name, const char* member) {
  KVX_SizeTaskManager* manager = m_agent.GetTaskManager();
  std::shared_ptr<KVX_SizeTaskData> record;
  if (manager == nullptr || !manager->GetTaskData(m_agent.GetConnectionId(), &record)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::%s: Cannot get task data", member);
    return 0;
  }
  if (!manager->StopBatchCommand(batchId, record) || record->Wait(KVX_TASK_WAIT_LONG) != KVX_WAIT_OK ||
      record->GetResult() != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::%s: Cannot stop batch command - %s", member, name);
    return 0;
  }
  return 1;
}

int KVX_AgentJobOps::StopBatchCommand(const char* name) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  uint32_t batchId = KVX_NO_ID;
  {
    // Ends with this block, so that the wait in PostBatchStop runs without the lock.
    KVX_AgentStateLock lock(m_agent);
    KVX_BatchCommand* command = FindBatchCommand(list, name,
                                                 "StopBatchCommand");
    if (command == nullptr) return 0;
    batchId = command->GetCommandId();
  }
  return PostBatchStop(batchId, name, "StopBatchCommand");
}

int KVX_AgentJobOps::GetBatchCommandTasks(const char* name, KVX_ConfigObj** out) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  // Kept until the tasks are serialized, as the task list belongs to the live batch.
  KVX_AgentStateLock lock(m_agent);
  KVX_BatchCommand* command = FindBatchCommand(list, name,
                                               "GetBatchCommandTasks");
  if (command == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("TaskList");
  if (!object) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetBatchCommandTasks: cannot create task list object");
    return 0;
  }
  if (!command->GetTaskList()->Serialize(object.get(), 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetBatchCommandTasks: cannot serialize batch command tasks for - %s",
               name);
    return 0;
  }
  *out = object.release();
  return 1;
}

int KVX_AgentJobOps::GetBatchCommandStatus(const char* name, tagKVX_OP_ARG* counters) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  // The six values are read under one lock, so they describe the same moment. When the batch is
  // not found none of them is written.
  KVX_AgentStateLock lock(m_agent);
  KVX_BatchCommand* command = FindBatchCommand(list, name,
                                               "GetBatchCommandTasks");
  if (command == nullptr) return 0;
  *counters[0].outU32 = command->GetSessionId();
  *counters[1].outU32 = command->GetProcessStatus();
  *counters[2].outU32 = command->GetTasksStatus();
  *counters[3].outU32 = command->GetSubmittedTasks();
  *counters[4].outU32 = command->GetCompletedTasks();
  *counters[5].outU32 = command->GetErrorTasks();
  return 1;
}

int KVX_AgentJobOps::DeleteBatchCommand(const char* name) {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  // Deleting what is not there is success, here and at both lookups below, unlike stopping or
  // reading, where an unknown name is refused.
  if (list == nullptr) return 1;
  uint32_t batchId = KVX_NO_ID;
  int running = 0;
  {
    KVX_AgentStateLock lock(m_agent);
    KVX_BatchCommand* command = nullptr;
    if (!list->GetCommand(name, &command) || command == nullptr) return 1;
    batchId = command->GetCommandId();
    running = command->GetProcessStatus() == kBatchRunning;
  }
  // Its tasks are in the task manager's lists until the stop has taken them out.
  if (running && !PostBatchStop(batchId, name, "DeleteBatchCommand")) return 0;
  // The lock was free during the stop, so the batch is looked up afresh: another connection may
  // have deleted it or started it again.
  KVX_AgentStateLock lock(m_agent);
  KVX_BatchCommand* command = nullptr;
  if (!list->GetCommand(name, &command) || command == nullptr) return 1;
  // Still running, or running again: it is left in the list, since its tasks may be in use.
  if (command->GetProcessStatus() == kBatchRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::DeleteBatchCommand: Cannot stop batch command - %s", name);
    return 0;
  }
  return ChangeBatchCommands([name](KVX_BatchCommandList* target) {
    target->DeleteCommand(name);
    return 1;
  });
}

int KVX_AgentJobOps::DeleteAllBatchCommands() {
  KVX_BatchCommandList* list = m_agent.GetBatchCommandList();
  if (list == nullptr) return 1;
  // Ids and names are copied out, because the list may change once the lock is released for the
  // stops.
  std::vector<std::pair<uint32_t, std::string>> running;
  {
    KVX_AgentStateLock lock(m_agent);
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetProcessStatus() == kBatchRunning)
        running.emplace_back(item->GetPayload()->GetCommandId(), item->GetPayload()->GetCommandName());
  }
  // The first stop that fails ends the operation with nothing deleted. With five batches of which
  // two run, a failed second stop leaves all five in the list, the first already stopped.
  for (const auto& command : running)
    if (!PostBatchStop(command.first, command.second.c_str(), "DeleteAllBatchCommands")) return 0;
  KVX_AgentStateLock lock(m_agent);
  // A batch may have been started while the lock was free; a single running one keeps the whole
  // list as it is.
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload()->GetProcessStatus() != kBatchRunning) continue;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::DeleteAllBatchCommands: Cannot stop batch command - %s",
               item->GetPayload()->GetCommandName());
    return 0;
  }
  // The list is emptied in one change, so the file is written once and a failed save leaves the
  // live batches in place.
  return ChangeBatchCommands([](KVX_BatchCommandList* target) {
    target->ClearAll();
    return 1;
  });
}
