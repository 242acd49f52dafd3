#include "libqvcore/server/KVX_SizeTaskManager.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_File.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_FileList.h"
#include "libplinth/KVX_LogFolder.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_VirtualFile.h"
#include "libplinth/sys/KVX_MemoryStatus.h"
#include "libqvcore/export/KVX_ReportMail.h"
#include "libqvcore/export/KVX_SizeActionsCtrl.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommandList.h"
#include "libqvmodel/jobs/KVX_InputStats.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/KVX_UserMail.h"
#include "libtrestle/scan/KVX_SizeAnalyzer.h"

namespace {

// File layer open modes of the task logs: continue an existing log at its
// end; make a new one, never overwriting another.
constexpr uint32_t kOpenAtEnd = KVX_FILE_AT_END | KVX_FILE_CREATE;  // 18
constexpr uint32_t kOpenNew = KVX_FILE_WRITE | KVX_FILE_CREATE;     // 20
constexpr uint32_t kLogsKept = 10;
// Loop passes without a running or pending task (each waits up to 100 ms for
// a command) before the memory of finished analyses goes back.
constexpr uint32_t kTrimIdlePasses = 10;

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// How long the manager's end gives the runs' threads before it leaves them.
constexpr uint64_t kEndWaitMs = 2000;
// Stopped runs whose threads the system still holds (a file system that
// does not answer) that the manager keeps beside new ones: past it, no run
// starts until one returns.
constexpr size_t kMostLeftBehind = 8;
// A report's store that has waited this long (s) is named in the status.
constexpr uint64_t kStoreWaitSaidAfterS = 2;
// Why the last start on this thread (the manager's) was refused, for its asker.
thread_local std::string t_startRefusal;

bool IsActive(int status) {
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

bool IsStored(int status) {
  return status == KVX_TASK_COMPLETED || status == KVX_TASK_CANCELED || status == KVX_TASK_COMPLETED_ERRORS;
}

// A batch task whose analysis ended otherwise failed.
bool IsSuccess(int status) {
  return status == KVX_TASK_COMPLETED || status == KVX_TASK_CANCELED || status == KVX_TASK_COMPLETED_ERRORS ||
         status == KVX_TASK_COMPLETED_CHANGES;
}

struct tm LocalNow() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local;
}

// Copies of the children of source appended to target.
int CopyChildren(const KVX_ConfigObj* source, KVX_ConfigObj* target) {
  for (KVX_Field* field = source->GetHead(); field != nullptr; field = field->GetNext()) {
    KVX_Field* copy = field->Clone();
    if (copy == nullptr) return 0;
    if (!target->AddField(copy)) {
      copy->Destroy();
      return 0;
    }
  }
  return 1;
}

}  // namespace

std::atomic<uint32_t> KVX_SizeTaskManager::s_abandonedRuns{0};

KVX_SizeTaskManager::KVX_SizeTaskManager(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                                         KVX_QuorvellaCtrl* ctrl, KVX_SizeReportManager* reports,
                                         std::mutex* stateLock)
    : m_config(config),
      m_user(user),
      m_options(options),
      m_ctrl(ctrl),
      m_reports(reports),
      m_stateLock(stateLock),
      m_queue(KVX_TASK_QUEUE_SIZE) {
  if (ctrl != nullptr) m_batchCommands = ctrl->GetBatchCommandList();
  m_constructed = KVX_ThreadObj::IsValid() && m_queue.IsValid() && m_stateLock != nullptr ? 1 : 0;
}

KVX_SizeTaskManager::~KVX_SizeTaskManager() {
  ClearTasks();
  // Database stores a stop gave up commit nothing: those the database still
  // keeps waiting are left to end with the process, never waited for.
  KVX_SqlStoreJob::LeaveAtEnd(0);
}

// ---- thread

int KVX_SizeTaskManager::Start() {
  // Under the state mutex alone: posting never nests the two.
  if (m_constructed) {
    StateLock lock(*m_stateLock);
    ContinueTaskIds();
    m_parkRuns = 1;
  }
  std::lock_guard<std::mutex> post(m_postLock);
  if (m_state.load() == KVX_TASK_RUNNING) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::Start: already running");
    return 0;
  }
  m_state.store(KVX_TASK_RUNNING);
  m_stopped.store(0);
  uint32_t error = 0;
  if (!m_constructed || !Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::Start: cannot start process thread (ERR:%" PRIu32 ")", error);
    m_state.store(0);
    return 0;
  }
  return 1;
}

int KVX_SizeTaskManager::Stop() {
  {
    std::lock_guard<std::mutex> post(m_postLock);
    if (m_state.load() != KVX_TASK_RUNNING) return 1;
    // From here posts are refused, so the drain below is the last word.
    m_state.store(KVX_TASK_IDLE);
    m_stopped.store(1);
  }
  Unlock("KVX_SizeTaskManager::Stop");
  Wait(KVX_INFINITE);
  std::lock_guard<std::mutex> post(m_postLock);
  m_state.store(KVX_TASK_IDLE);
  DrainQueue();
  return 1;
}

int KVX_SizeTaskManager::EndRunsAtStop() {
  if (!m_constructed || m_state.load() == KVX_TASK_RUNNING) return 1;
  StateLock lock(*m_stateLock);
  // The thread has ended: only this caller changes the task list now, and
  // nothing would go on with a run left to a worker.
  m_parkRuns = 0;
  std::vector<uint32_t> ended;
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeTask* task = item->GetPayload();
    if (task->GetStatus() != KVX_TASK_RUNNING) continue;
    // A run whose scan never started has no report to keep.
    if (task->GetSizeManager() == nullptr || task->GetSizeManager()->GetSizeCommand() == nullptr) continue;
    const uint32_t engineStatus = task->GetSizeManager()->GetProcessStatus();
    if (task->GetActions() != nullptr || (engineStatus != KVX_PROC_RUNNING && engineStatus != KVX_PROC_PAUSED))
      ended.push_back(task->GetTaskId());
  }
  for (uint32_t taskId : ended) {
    KVX_SizeTask* task = GetTask(taskId);
    if (task == nullptr || task->GetStatus() != KVX_TASK_RUNNING) continue;
    const int acting = task->GetActions() != nullptr;
    const int mailing = acting && task->GetEndStage() != KVX_END_SCANNED;
    const std::string name = task->GetCommandName();
    // What the work beside it was doing: its "Always Save" store, its mail or both.
    const KVX_SizeCommand* run = task->GetSizeManager()->GetSizeCommand();
    const int saving = run->GetSaveReport();
    const int sending = run->GetSendReport() && run->GetSendReportAddress()[0] != 0;
    // Actions are ended as a stop of the command ends them; mail has the
    // stop's bound; a scan that ended unnoticed starts none (the manager no
    // longer runs).
    FinishTask(task, acting, lock);
    const char* what = !mailing  ? (acting ? "the server's stop ended its post-analysis actions"
                                           : "its scan had ended as the server stopped")
                       : saving && sending ? "the server's stop came while it saved its report (Always Save) and mailed it"
                       : saving            ? "the server's stop came while it saved its report (Always Save)"
                                           : "the server's stop came while it mailed its report";
    // Errors of its end (an "Always Save" given up) show in its status.
    const char* status = task->GetStatus() == KVX_TASK_COMPLETED_ERRORS ? "Completed With Errors"
                                                                        : KVX_SizeTask::GetStatusName(task->GetStatus());
    if (task->GetReportId() != KVX_NO_ID)
      KVX_REPORT(KVX_LEVEL_INFO, "%s - %s; its report is stored as report %" PRIu32 " (%s)", name.c_str(), what,
                 task->GetReportId(), status);
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "%s - %s; its report was not kept (%s)", name.c_str(), what,
                 IsStored(task->GetStatus()) ? "the store refused it, see above" : "the run failed");
  }
  return 1;
}

void KVX_SizeTaskManager::DrainQueue() {
  tagKVX_SIZE_TASK_CMD* command = nullptr;
  while (m_queue.Get(&command, 0) == KVX_WAIT_OK) {
    std::unique_ptr<tagKVX_SIZE_TASK_CMD> hold(command);
    // Nobody will run it: tell the caller now rather than after its time-out.
    if (hold) ForgetStop(hold.get());
    if (hold && hold->request) hold->request->Answer(0);
    command = nullptr;
  }
}

void KVX_SizeTaskManager::ThreadFunc() {
  m_pass = 0;
  KVX_Event* stop = GetStopEvent();
  while (stop->Wait(0) != KVX_WAIT_OK) {
    tagKVX_SIZE_TASK_CMD* command = nullptr;
    if (m_queue.Get(&command, 100) == KVX_WAIT_OK && command != nullptr) {
      std::unique_ptr<tagKVX_SIZE_TASK_CMD> hold(command);
      int result;
      {
        StateLock lock(*m_stateLock);
        result = RunCommand(hold.get(), lock);
      }
      SetActivity(std::string());
      if (hold->request) hold->request->Answer(result);
      m_commandsProcessed.fetch_add(1);
      DropUnusedTaskData();
    }
    {
      StateLock lock(*m_stateLock);
      if (m_runningTasks.load() != 0) {
        ManageRunningTasks(lock);
        CheckFreeMemory(lock);
        SetActivity(std::string());
      }
      if (ScanningTasks() < m_user->GetMaxActiveTasks() && m_pendingTasks.load() != 0) StartPendingTask();
      RunPeriodicJobs(lock);
    }
    DropUnusedTaskData();
    TrimWhenIdle();
    if (m_pass % 10 == 0) {
      StateLock lock(*m_stateLock);
      ManageActiveTasks();
      ManagePendingTasks(lock);
    }
    // Refusals counted after an address's last line are written once it is quiet.
    if (m_pass % 10 == 0) KVX_RefusalLog::Server()->Flush();
    DropUnusedTaskData();
    ++m_pass;
  }
  int running = KVX_TASK_RUNNING;
  m_state.compare_exchange_strong(running, 1);
}

int KVX_SizeTaskManager::RunCommand(tagKVX_SIZE_TASK_CMD* command, StateLock& lock) {
  static const char* const kWhat[] = {"stopping a run",          "starting a command",   "pausing a run",
                                      "resuming a run",          "copying a run's results", "copying a run's report",
                                      "deleting a run",          "stopping every run",   "copying a run's errors",
                                      "starting a batch command", "stopping a batch command"};
  if (command->code < sizeof(kWhat) / sizeof(kWhat[0])) SetActivity(kWhat[command->code]);
  switch (command->code) {
    case KVX_TASK_CMD_STOP:
      ForgetStop(command);
      return DoStopTask(command->value, 1, lock);
    case KVX_TASK_CMD_START: {
      // A copy made for a batch's run starts only as its batch task.
      KVX_SizeCommand* started = nullptr;
      if (m_user->GetCommand(command->value, &started) && started != nullptr && started->IsTransient()) {
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "Cannot Start Command: %s - a copy made for a batch's run starts with its batch alone",
                   started->GetName());
        return 0;
      }
      // The command a space monitor made for itself starts with its monitor alone.
      if (started != nullptr && started->IsMadeByServer() &&
          (command->request == nullptr || !command->request->IsMonitorStart())) {
        const std::string why = std::string("\"") + started->GetName() +
                                "\" is a command the server made for a space monitor, which starts with its monitor "
                                "alone";
        KVX_REPORT(KVX_LEVEL_WARNING, "Cannot Start Command: %s", why.c_str());
        if (command->request) command->request->SetRefusal(why.c_str());
        return 0;
      }
      uint32_t taskId = KVX_NO_ID;
      const int startNow = command->request ? command->request->GetStartNow() : 0;
      t_startRefusal.clear();
      const int result = DoStartTask(command->value, startNow, &taskId, lock);
      if (result && command->request && taskId != KVX_NO_ID) command->request->SetTaskId(taskId);
      if (!result && command->request && !t_startRefusal.empty()) command->request->SetRefusal(t_startRefusal.c_str());
      return result;
    }
    case KVX_TASK_CMD_PAUSE:
      return DoPauseTask(command);
    case KVX_TASK_CMD_RESUME:
      return DoResumeTask(command);
    case KVX_TASK_CMD_RESULTS:
      return DoGetResults(command);
    case KVX_TASK_CMD_REPORT:
      return DoGetReport(command);
    case KVX_TASK_CMD_DELETE:
      return DoDeleteTask(command->value);
    case KVX_TASK_CMD_STOP_ALL:
      ForgetStop(command);
      return DoStopAllTasks(lock);
    case KVX_TASK_CMD_PROCESS_LOG:
      return DoGetProcessLog(command);
    case KVX_TASK_CMD_START_BATCH:
      return DoStartBatchCommand(command);
    case KVX_TASK_CMD_STOP_BATCH:
      return DoStopBatchCommand(command->value, lock);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ThreadFunc: Unsupported command code - %" PRIu32,
                 command->code);
      return 0;
  }
}

// ---- requests

int KVX_SizeTaskManager::GetTaskData(uint32_t callerId, std::shared_ptr<KVX_SizeTaskData>* out) {
  if (out == nullptr) return 0;
  out->reset();
  KVX_SizeTaskData* record = new (std::nothrow) KVX_SizeTaskData(callerId);
  if (record == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create task data object for agent - %" PRIu32, callerId);
    return 0;
  }
  try {
    out->reset(record);
  } catch (...) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create task data object for agent - %" PRIu32, callerId);
    return 0;
  }
  // A record without its event could never be waited on.
  if (!record->IsConstructed()) {
    out->reset();
    return 0;
  }
  return 1;
}

int KVX_SizeTaskManager::SendCommand(uint32_t code, uint32_t value, const std::shared_ptr<KVX_SizeTaskData>& request) {
  std::lock_guard<std::mutex> post(m_postLock);
  if (m_state.load() != KVX_TASK_RUNNING) {
    // A request that meets the server's stop is the caller's to hear, not
    // the server's error.
    if (m_stopped.load()) {
      KVX_SetRefusalReason("the server is stopping");
      return 0;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::SendCommand: Task manager is not running.");
    return 0;
  }
  auto* command = new (std::nothrow) tagKVX_SIZE_TASK_CMD{code, value, request};
  if (command == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::SendCommand: Cannot alloc command object");
    return 0;
  }
  // A stop is heard at once by a run this thread is finishing (its actions),
  // which the queued command would otherwise wait for. Marked before it is
  // queued: the thread may take it at once, and its handling clears the
  // mark; marked after, the mark would outlive it and every later run would
  // skip its actions.
  if (code == KVX_TASK_CMD_STOP) m_stopAskedTask.store(value);
  if (code == KVX_TASK_CMD_STOP_ALL) m_stopAllAsked.fetch_add(1);
  if (!m_queue.Put(command)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::SendCommand: command queue overflow");
    ForgetStop(command);
    delete command;
    return 0;
  }
  return 1;
}

void KVX_SizeTaskManager::ForgetStop(const tagKVX_SIZE_TASK_CMD* command) {
  if (command->code == KVX_TASK_CMD_STOP_ALL) Decrease(&m_stopAllAsked);
  if (command->code != KVX_TASK_CMD_STOP) return;
  uint32_t asked = command->value;
  m_stopAskedTask.compare_exchange_strong(asked, KVX_NO_ID);
}

int KVX_SizeTaskManager::StopTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_STOP, taskId, request);
}

int KVX_SizeTaskManager::StopAskedFor(uint32_t taskId) const {
  return m_stopAllAsked.load() != 0 || m_stopAskedTask.load() == taskId || GetState() != KVX_TASK_RUNNING;
}
int KVX_SizeTaskManager::StartTask(uint32_t commandId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_START, commandId, request);
}
int KVX_SizeTaskManager::PauseTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_PAUSE, taskId, request);
}
int KVX_SizeTaskManager::ResumeTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_RESUME, taskId, request);
}
int KVX_SizeTaskManager::GetResults(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_RESULTS, taskId, request);
}
int KVX_SizeTaskManager::DeleteTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_DELETE, taskId, request);
}
int KVX_SizeTaskManager::StopAllTasks(const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_STOP_ALL, KVX_NO_ID, request);
}
int KVX_SizeTaskManager::GetProcessLog(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_PROCESS_LOG, taskId, request);
}

int KVX_SizeTaskManager::StartBatchCommand(uint32_t batchCommandId,
                                           const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_START_BATCH, batchCommandId, request);
}
int KVX_SizeTaskManager::StopBatchCommand(uint32_t batchCommandId, const std::shared_ptr<KVX_SizeTaskData>& request) {
  return SendCommand(KVX_TASK_CMD_STOP_BATCH, batchCommandId, request);
}

int KVX_SizeTaskManager::ReleaseTaskData(uint32_t /*callerId*/) { return 1; }

int KVX_SizeTaskManager::DropUnusedTaskData() {
  std::vector<KVX_SizeTask*> retired;
  retired.swap(m_retired);
  // A task whose run's threads have not returned is kept until they have:
  // its engine is never waited for here.
  auto ended = [](KVX_SizeTask* task) {
    return task->GetSizeManager() == nullptr || task->GetSizeManager()->HasEnded();
  };
  for (KVX_SizeTask* task : retired) {
    if (ended(task)) {
      delete task;
      continue;
    }
    try {
      m_ending.push_back(task);
    } catch (const std::bad_alloc&) {
      // Never waited for: it stays with the process.
      s_abandonedRuns.fetch_add(1);
    }
  }
  for (size_t i = 0; i < m_ending.size();) {
    if (!ended(m_ending[i])) {
      ++i;
      continue;
    }
    delete m_ending[i];
    m_ending.erase(m_ending.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return 1;
}

void KVX_SizeTaskManager::SetActivity(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_activityLock);
  m_activity = text;
}

std::string KVX_SizeTaskManager::GetActivity() const {
  std::lock_guard<std::mutex> hold(m_activityLock);
  return m_activity.empty() ? std::string("serving other requests") : m_activity;
}

void KVX_SizeTaskManager::ContinueTaskIds() {
  // The profile keeps each command's last task id while the tasks go with
  // the process: ids of this run start above them.
  uint32_t next = m_tasks.GetNextItemId();
  for (auto* item = m_user->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t last = item->GetPayload()->GetLastTaskId();
    if (last != KVX_NO_ID && last + 1 != KVX_NO_ID && last + 1 > next) next = last + 1;
  }
  m_tasks.SetNextItemId(next);
}

// ---- reading

KVX_SizeTask* KVX_SizeTaskManager::GetTask(uint32_t taskId) const {
  KVX_SizeTask* task = nullptr;
  return m_tasks.GetItem(taskId, &task) ? task : nullptr;
}

KVX_SizeTask* KVX_SizeTaskManager::GetCommandTask(uint32_t commandId, uint32_t taskId) const {
  if (taskId == KVX_NO_ID) return nullptr;
  KVX_SizeTask* task = GetTask(taskId);
  return task != nullptr && task->GetCommandId() == commandId ? task : nullptr;
}

KVX_SizeTask* KVX_SizeTaskManager::GetCommandTask(const KVX_SizeCommand* command) const {
  return command != nullptr ? GetCommandTask(command->GetId(), command->GetLastTaskId()) : nullptr;
}

const KVX_SizeTaskManager::EndedRun* KVX_SizeTaskManager::FindEndedRun(uint32_t taskId) const {
  for (const EndedRun& run : m_endedRuns)
    if (run.taskId == taskId) return &run;
  return nullptr;
}

int KVX_SizeTaskManager::GetEndedRun(uint32_t commandId, uint32_t taskId, int* status, uint32_t* reportId) const {
  const EndedRun* run = taskId != KVX_NO_ID ? FindEndedRun(taskId) : nullptr;
  if (run == nullptr || run->commandId != commandId) return 0;
  *status = run->status;
  *reportId = run->reportId;
  return 1;
}

int KVX_SizeTaskManager::GetStoredRunErrors(const KVX_SizeCommand* command, uint32_t* errors) const {
  *errors = 0;
  if (command == nullptr || m_reports == nullptr || GetCommandTask(command) != nullptr) return 0;
  const uint32_t reportId = command->GetLastReportId();
  if (reportId == KVX_NO_ID) return 0;
  KVX_SizeReportManager::Guard guard = m_reports->GetGuard();
  KVX_SizeReportInfo* info = nullptr;
  if (!m_reports->GetReportInfo(0, reportId, &info) || info == nullptr ||
      info->GetProcessStatus() != static_cast<uint32_t>(KVX_TASK_COMPLETED_ERRORS))
    return 0;
  *errors = info->GetErrorCount();
  return 1;
}

int KVX_SizeTaskManager::CopyStoredRunLog(uint32_t reportId, KVX_ConfigObj* out) const {
  if (m_reports == nullptr || reportId == KVX_NO_ID) return 0;
  // Read without the store lock, pinned while its log is copied.
  KVX_SizeReportManager::ReportRef report;
  if (!m_reports->GetReport(0, reportId, &report) || report == nullptr) return 0;
  std::lock_guard<std::mutex> use(report->use);
  return report->report->GetProcessLog()->Serialize(out);
}

void KVX_SizeTaskManager::KeepEndedRun(const KVX_SizeTask* task) {
  EndedRun run;
  run.taskId = task->GetTaskId();
  run.commandId = task->GetCommandId();
  run.status = task->GetStatus();
  run.reportId = task->GetReportId();
  run.results.reset(new (std::nothrow) KVX_ConfigObj("SizeResults"));
  run.processLog.reset(new (std::nothrow) KVX_ConfigObj("ProcessLog"));
  // Without its results the run cannot answer its caller: not kept then.
  if (!run.results || !run.processLog || !CopyChildren(task->GetKeptResults(), run.results.get()) ||
      !CopyChildren(task->GetKeptProcessLog(), run.processLog.get()))
    return;
  try {
    m_endedRuns.push_back(std::move(run));
  } catch (const std::bad_alloc&) {
    return;
  }
  while (m_endedRuns.size() > kEndedRunsKept) m_endedRuns.pop_front();
}

int KVX_SizeTaskManager::GetTotals(uint32_t* errors, uint32_t* files, uint64_t* space) const {
  if (errors) *errors = m_totalErrors.load();
  if (files) *files = m_totalFiles.load();
  if (space) *space = m_totalSpace.load();
  return 1;
}

const char* KVX_SizeTaskManager::GetStatusName(int status) {
  switch (status) {
    case KVX_TASK_ERROR:
      return "Error";
    case KVX_TASK_COMPLETED:
      return "Completed";
    case KVX_TASK_IDLE:
      return "Idle";
    case KVX_TASK_RUNNING:
      return "Running";
    case KVX_TASK_PENDING:
      return "Pending";
    case KVX_TASK_CANCELED:
      return "Canceled";
    case KVX_TASK_COMPLETED_ERRORS:
      return "Completed With Errors";
    case KVX_TASK_COMPLETED_CHANGES:
      return "Completed With Changes";
    case KVX_TASK_ABORTED:
      return "Aborted";
    default:
      return "INV";
  }
}

void KVX_SizeTaskManager::Decrease(std::atomic<uint32_t>* counter) {
  uint32_t value = counter->load();
  while (value > 0 && !counter->compare_exchange_weak(value, value - 1)) {
  }
}

// ---- handlers

namespace {
// A run whose engine has not ended though its stop was asked longer ago
// than the stop's own wait (or never asked): the system holds its threads.
bool IsLeftBehind(KVX_SizeTask* task) {
  KVX_SizeManager* engine = task != nullptr ? task->GetSizeManager() : nullptr;
  return engine != nullptr && !engine->HasEnded() &&
         (task->GetStopAskedAt() == 0 || SteadyMs() - task->GetStopAskedAt() >= KVX_TASK_STOP_SETTLE_MS);
}

// The stopped run of that command (its own task last, or one given up
// since) whose threads the system holds past the stop's wait; null when none.
KVX_SizeTask* HeldRunOf(uint32_t commandId, KVX_SizeTask* last,
                        std::initializer_list<const std::vector<KVX_SizeTask*>*> given) {
  if (last != nullptr && last->GetStopAskedAt() != 0 && IsLeftBehind(last)) return last;
  for (const std::vector<KVX_SizeTask*>* kept : given)
    for (KVX_SizeTask* task : *kept)
      if (task->GetCommandId() == commandId && IsLeftBehind(task)) return task;
  return nullptr;
}

// The queue of this manager's thread waits for runs left behind: said once
// until it moves again.
thread_local int t_queueHeld = 0;
}  // namespace

uint32_t KVX_SizeTaskManager::CountLeftBehind() const {
  uint32_t count = 0;
  // A command's run left as canceled stays its task until it is replaced.
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr && item->GetPayload()->GetStopAskedAt() != 0 && IsLeftBehind(item->GetPayload()))
      ++count;
  for (const std::vector<KVX_SizeTask*>* kept : {&m_ending, &m_retired})
    for (KVX_SizeTask* task : *kept)
      if (IsLeftBehind(task)) ++count;
  return count;
}

uint32_t KVX_SizeTaskManager::MostLeftBehind() { return kMostLeftBehind; }

std::string KVX_SizeTaskManager::StoresWaitingText() const {
  std::string text;
  const uint64_t now = SteadyMs();
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeTask* task = item->GetPayload();
    if (task == nullptr || task->GetActions() == nullptr || task->GetEndStage() != KVX_END_REPORTED ||
        task->GetActions()->GetProcessStatus() != KVX_PROC_RUNNING)
      continue;
    const tagKVX_TASK_END& end = task->GetEnd();
    const uint64_t waited = now > end.storeSince ? (now - end.storeSince) / 1000 : 0;
    // A store ends within a moment on a disk that answers.
    if (waited < kStoreWaitSaidAfterS) continue;
    if (!text.empty()) text += "; ";
    text += "the run of command \"" + KVX_VisibleText(task->GetCommandName()) + "\" has waited " +
            std::to_string(waited) + " s for the reports folder " + KVX_VisibleText(end.reportsFolder.c_str()) +
            " to take its report";
  }
  return text;
}

std::string KVX_SizeTaskManager::LeftBehindText(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " stopped run still waits" : " stopped runs still wait") +
         " in the system (at most " + std::to_string(kMostLeftBehind) + " are left behind)";
}

int KVX_SizeTaskManager::DoStartTask(uint32_t commandId, int startNow, uint32_t* outTaskId, StateLock& lock) {
  KVX_SizeCommand* command = nullptr;
  // The last run's report going into the store beside this thread: once it
  // is listed a client may start the command again before the run's end
  // shows. Its store is waited for a moment (without the mutex) and the run
  // finished, so the start is a new run; one whose disk does not answer
  // refuses the start below.
  if (m_user->GetCommand(commandId, &command) && command != nullptr) {
    KVX_SizeTask* last = GetCommandTask(command);
    if (last != nullptr) SettleStores({last->GetTaskId()}, lock);
  }
  command = nullptr;
  if (!m_user->GetCommand(commandId, &command) || command == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStartTask: Invalid command ID - %" PRIu32, commandId);
    return 0;
  }
  if (command->GetInputs()->Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "No input directories specified for command - %s", command->GetName());
    return 0;
  }
  // Only a task made for this command is its own: a stale id may name
  // nothing or another command's task, which is left alone.
  KVX_SizeTask* last = GetCommandTask(command);
  // A run that was stopped and whose threads the system still holds past the
  // stop's own wait is not started again beside them: each start would leave
  // one more thread behind. Nor does any run start while the most runs are
  // left behind.
  KVX_SizeTask* holding = HeldRunOf(commandId, last, {&m_ending, &m_retired});
  // Those the commands' own tasks still are, and those given up since.
  const uint32_t leftBehind = CountLeftBehind();
  if (holding != nullptr || leftBehind >= kMostLeftBehind) {
    const std::string waits = holding != nullptr ? holding->GetSizeManager()->DescribeWaits() : std::string();
    t_startRefusal =
        holding != nullptr
            ? std::string("the last run of \"") + command->GetName() +
                  "\" was stopped and the system still holds its threads" + (waits.empty() ? "" : " (" + waits + ")") +
                  ": the command starts again once they return"
            : LeftBehindText(leftBehind) + ": no run starts until one returns";
    KVX_REPORT(KVX_LEVEL_WARNING, "Cannot Start Command: %s - %s", command->GetName(), t_startRefusal.c_str());
    return 0;
  }
  if (last != nullptr) {
    switch (last->GetStatus()) {
      case KVX_TASK_IDLE:
      case KVX_TASK_PENDING:
        return StartTaskProcess(last);
      case KVX_TASK_RUNNING:
        if (last->GetActions() != nullptr && last->GetEndStage() == KVX_END_REPORTED) {
          t_startRefusal = std::string("the last run of \"") + command->GetName() + "\" is storing its report in " +
                           last->GetEnd().reportsFolder + ": the command starts again once it is stored";
          KVX_REPORT(KVX_LEVEL_WARNING, "Cannot Start Command: %s - %s", command->GetName(), t_startRefusal.c_str());
          return 0;
        }
        // A run asked to stop is ending: the start makes a new one, and the
        // old one ends beside it.
        if (last->GetStopAskedAt() == 0) return 1;
        break;
      case KVX_TASK_PAUSED:
        return ResumeTaskProcess(last);
      default:
        break;
    }
  }

  if (m_tasks.GetNextItemId() == KVX_NO_ID) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add task to the task list");
    return 0;
  }
  std::unique_ptr<KVX_SizeTask> made(new (std::nothrow) KVX_SizeTask(m_config, m_user, m_options));
  if (!made || !made->IsConstructed()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create task object");
    return 0;
  }
  uint32_t taskId = KVX_NO_ID;
  if (!m_tasks.AddItemToTail(made.get(), &taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add task to the task list");
    return 0;
  }
  KVX_SizeTask* task = made.release();
  task->SetCommandName(command->GetName());
  task->SetCommandId(commandId);
  task->SetStatus(KVX_TASK_PENDING);
  task->SetTaskId(taskId);
  // A command keeps at most one task in the list: its finished one goes.
  // New ids never repeat in a run, so that is never the task just made.
  // Whoever started that run may not have read its end yet (a periodic
  // job can start the command again as it ends): its end is kept aside.
  if (last != nullptr && last != task) {
    if (KVX_IsTaskCompleted(last->GetStatus())) KeepEndedRun(last);
    DoDeleteTask(last->GetTaskId());
  }
  command->UpdateTaskData(taskId);
  // What an account below the administrator set reads no byte that a local
  // user without privileges could not: no rule over folders he chose, and
  // no rule he set.
  const std::string unknown = command->UnknownSetterNote();
  if (!unknown.empty()) KVX_REPORT(KVX_LEVEL_WARNING, "Command \"%s\": %s.", command->GetName(), unknown.c_str());
  task->GetSizeManager()->SetRulesReadAsOthers(command->ReadsAsOthers());
  task->GetSizeManager()->SetRulesReadPerSetter(!command->IsMadeByServer());
  task->GetSizeManager()->SetRulesReadPerFolder(!command->IsMadeByServer());
  if (!task->GetSizeManager()->Init(command)) {
    task->SetStatus(KVX_TASK_ERROR);
    return 0;
  }
  m_pendingTasks.fetch_add(1);
  if (ScanningTasks() == 0 || startNow == 1) {
    if (!StartTaskProcess(task)) return 0;
  }
  KVX_REPORT(KVX_LEVEL_INFO, "Start Command: %s", command->GetName());
  if (outTaskId) *outTaskId = taskId;
  return 1;
}

int KVX_SizeTaskManager::StartTaskProcess(KVX_SizeTask* task) {
  // Either way the task no longer waits: a failed start leaves the pending count too.
  Decrease(&m_pendingTasks);
  // The end of the run wakes the manager's loop, which stores the report at
  // once instead of at its next pass.
  task->GetSizeManager()->SetDoneCallback(
      [](void* manager) { static_cast<KVX_SizeTaskManager*>(manager)->m_queue.Put(nullptr); }, this);
  if (!task->GetSizeManager()->StartProcess()) {
    task->SetStatus(KVX_TASK_ERROR);
    return 0;
  }
  task->SetStatus(KVX_TASK_RUNNING);
  m_runningTasks.fetch_add(1);
  return 1;
}

int KVX_SizeTaskManager::ResumeTaskProcess(KVX_SizeTask* task) {
  task->GetSizeManager()->Continue();
  task->SetStatus(KVX_TASK_RUNNING);
  return 1;
}

uint32_t KVX_SizeTaskManager::ScanningTasks() const {
  const uint32_t running = m_runningTasks.load();
  const uint32_t acting = m_actionRuns.load();
  return running > acting ? running - acting : 0;
}

std::unique_ptr<KVX_SizeActionsCtrl> KVX_SizeTaskManager::TakeActions(KVX_SizeTask* task, tagKVX_TASK_END* end) {
  std::unique_ptr<KVX_SizeActionsCtrl> actions = task->TakeActions(end);
  if (actions) Decrease(&m_actionRuns);
  return actions;
}

int KVX_SizeTaskManager::StartPendingTask() {
  // Runs queued together were each taken while few runs were left behind;
  // each one that starts from the queue over a disk that does not answer
  // may be left too. Counted again here, before each start: past the bound
  // the queue waits until one returns.
  const uint32_t leftBehind = CountLeftBehind();
  if (leftBehind >= kMostLeftBehind) {
    if (!t_queueHeld)
      KVX_REPORT(KVX_LEVEL_WARNING, "%" PRIu32 " queued run%s wait%s to start - %s: no run starts until one returns",
                 m_pendingTasks.load(), m_pendingTasks.load() == 1 ? "" : "s", m_pendingTasks.load() == 1 ? "s" : "",
                 LeftBehindText(leftBehind).c_str());
    t_queueHeld = 1;
    return 1;
  }
  t_queueHeld = 0;
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeTask* task = item->GetPayload();
    if (task->GetStatus() != KVX_TASK_PENDING && task->GetStatus() != KVX_TASK_IDLE) continue;
    // Its command's stopped run still held: it waits for that one alone.
    if (HeldRunOf(task->GetCommandId(), nullptr, {&m_ending, &m_retired}) != nullptr) continue;
    return StartTaskProcess(task);
  }
  return 1;
}

int KVX_SizeTaskManager::DoPauseTask(tagKVX_SIZE_TASK_CMD* command) {
  KVX_SizeTask* task = GetTask(command->value);
  if (task == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Invalid task id - %" PRIu32, command->value);
    return 0;
  }
  if (task->GetStatus() != KVX_TASK_RUNNING && task->GetStatus() != KVX_TASK_PAUSED) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%" PRIu32 " - Task is not active.", command->value);
    if (command->request) command->request->SetRefusal("the run is not active");
    return 0;
  }
  // Its scan has ended; the actions, the mail and the store that follow it do not pause.
  if (task->GetActions() != nullptr && task->GetEndStage() == KVX_END_REPORTED) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%" PRIu32 " - Task is storing its report and cannot be paused.", command->value);
    if (command->request) command->request->SetRefusal("the run is storing its report, which does not pause");
    return 0;
  }
  if (task->GetActions() != nullptr && task->GetEndStage() != KVX_END_SCANNED) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%" PRIu32 " - Task is sending its mail and cannot be paused.", command->value);
    if (command->request) command->request->SetRefusal("the run is sending its mail, which does not pause");
    return 0;
  }
  if (task->GetActions() != nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%" PRIu32 " - Task is running its actions and cannot be paused.", command->value);
    if (command->request) command->request->SetRefusal("the run is running its actions, which do not pause");
    return 0;
  }
  task->GetSizeManager()->Pause();
  task->SetStatus(KVX_TASK_PAUSED);
  return 1;
}

int KVX_SizeTaskManager::DoResumeTask(tagKVX_SIZE_TASK_CMD* command) {
  KVX_SizeTask* task = GetTask(command->value);
  if (task == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Invalid task id - %" PRIu32, command->value);
    return 0;
  }
  if (task->GetStatus() != KVX_TASK_RUNNING && task->GetStatus() != KVX_TASK_PAUSED) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%" PRIu32 " - Task is not active.", command->value);
    return 0;
  }
  return ResumeTaskProcess(task);
}

int KVX_SizeTaskManager::DoStopTask(uint32_t taskId, int stopped, StateLock& lock) {
  KVX_SizeTask* task = GetTask(taskId);
  if (task == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStopTask: Invalid task id - %" PRIu32, taskId);
    return 0;
  }
  if (!IsActive(task->GetStatus())) return 1;
  const int asked = AskStop(task, stopped);
  // A stop already on its way (another client's) is not waited for again.
  if (asked == 2) return SettleStops({taskId}, lock);
  if (asked == 1) return 1;
  // A run whose report is going into the store, or goes there as the stop
  // ends its actions, is waited for a moment: on a disk that answers the
  // stop is answered with the run ended and its report listed.
  const int storing = task->GetActions() != nullptr && task->GetEndStage() == KVX_END_REPORTED;
  if (storing) {
    SettleStores({taskId}, lock);
    if (!IsActive(task->GetStatus())) return 1;
  }
  const int done = FinishTask(task, stopped, lock);
  if (!storing) SettleStores({taskId}, lock);
  return done;
}

int KVX_SizeTaskManager::SettleStops(const std::vector<uint32_t>& taskIds, StateLock& lock) {
  // Most scans end at once: waited for a moment (without the mutex), their
  // runs finish before the stop is answered, as a caller expects; a scan
  // that takes longer finishes later, or is left.
  std::vector<KVX_SizeManager*> engines;
  for (uint32_t taskId : taskIds) {
    KVX_SizeTask* task = GetTask(taskId);
    if (task != nullptr) engines.push_back(task->GetSizeManager());
  }
  lock.unlock();
  const uint64_t until = SteadyMs() + KVX_TASK_STOP_SETTLE_MS;
  for (KVX_SizeManager* engine : engines) {
    const uint64_t now = SteadyMs();
    if (now >= until || engine->Wait(static_cast<uint32_t>(until - now)) != KVX_WAIT_OK) break;
  }
  lock.lock();
  for (uint32_t taskId : taskIds) {
    KVX_SizeTask* task = GetTask(taskId);
    if (task == nullptr || task->GetStatus() != KVX_TASK_RUNNING || task->GetStopAskedAt() == 0) continue;
    const uint32_t engineStatus = task->GetSizeManager()->GetProcessStatus();
    if (engineStatus != KVX_PROC_RUNNING && engineStatus != KVX_PROC_PAUSED)
      FinishTask(task, task->GetStopAskedFlag(), lock);
  }
  SettleStores(taskIds, lock);
  return 1;
}

void KVX_SizeTaskManager::SettleStores(const std::vector<uint32_t>& taskIds, StateLock& lock) {
  // A report's store ends within a moment on a disk that answers; one that
  // does not is left to end beside this thread, and the run with it.
  const uint64_t until = SteadyMs() + KVX_TASK_STOP_SETTLE_MS;
  for (uint32_t taskId : taskIds) {
    KVX_SizeTask* task = GetTask(taskId);
    if (task == nullptr || task->GetStatus() != KVX_TASK_RUNNING || task->GetActions() == nullptr ||
        task->GetEndStage() != KVX_END_REPORTED)
      continue;
    KVX_SizeActionsCtrl* store = task->GetActions();
    const uint64_t now = SteadyMs();
    if (now < until) {
      lock.unlock();
      store->Wait(static_cast<uint32_t>(until - now));
      lock.lock();
    }
    // Only this thread finishes tasks: the task and its store are as they were.
    if (task->GetActions()->GetProcessStatus() != KVX_PROC_RUNNING) FinishTask(task, 0, lock);
  }
}

int KVX_SizeTaskManager::AskStop(KVX_SizeTask* task, int stopped) {
  const int status = task->GetStatus();
  if ((status != KVX_TASK_RUNNING && status != KVX_TASK_PAUSED) || task->GetActions() != nullptr) return 0;
  KVX_SizeManager* engine = task->GetSizeManager();
  const uint32_t engineStatus = engine->GetProcessStatus();
  if (engineStatus != KVX_PROC_RUNNING && engineStatus != KVX_PROC_PAUSED) return 0;
  // Asked once; a second stop (another client's) finds it on its way.
  if (task->GetStopAskedAt() != 0) return 1;
  engine->RequestStop(stopped);
  task->SetStopAsked(std::max<uint64_t>(SteadyMs(), 1), stopped);
  // A paused scan goes on to its end.
  if (status == KVX_TASK_PAUSED) task->SetStatus(KVX_TASK_RUNNING);
  KVX_REPORT(KVX_LEVEL_INFO, "Stopping Command: %s", task->GetCommandName());
  return 2;
}

void KVX_SizeTaskManager::LeaveRun(KVX_SizeTask* task) {
  std::string where = task->GetSizeManager()->DescribeWaits();
  if (where.empty()) where = "its threads were ending";
  KVX_REPORT(KVX_LEVEL_WARNING,
             "%s - the run is left as canceled: its scan did not end within %.1f s of the stop (%s). Those threads "
             "end alone when that returns; nothing waits for them, and no report is kept.",
             task->GetCommandName(), KVX_TASK_LEAVE_RUN_MS / 1000.0, where.c_str());
  task->SetLeft();
  task->SetStatus(KVX_TASK_CANCELED);
  Decrease(&m_runningTasks);
  m_completedTasks.fetch_add(1);
  m_user->AddTotalTasks();
}

int KVX_SizeTaskManager::DoStopAllTasks(StateLock& lock) {
  // The running batches first, so none of their pending tasks starts after
  // this stop: they end as stopped, and so does each batch.
  std::vector<uint32_t> batches;
  for (KVX_BatchTaskList* list : {&m_pendingBatchTasks, &m_activeBatchTasks})
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
      if (std::find(batches.begin(), batches.end(), item->GetPayload()->GetBatchCommandId()) == batches.end())
        batches.push_back(item->GetPayload()->GetBatchCommandId());
  for (uint32_t batch : batches) DoStopBatchCommand(batch, lock);
  std::vector<uint32_t> asked;
  std::vector<uint32_t> ended;
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    if (!IsActive(item->GetPayload()->GetStatus())) continue;
    const int stopping = AskStop(item->GetPayload(), 1);
    if (stopping == 2) {
      asked.push_back(item->GetPayload()->GetTaskId());
    } else if (stopping == 0) {
      FinishTask(item->GetPayload(), 1, lock);
      ended.push_back(item->GetPayload()->GetTaskId());
    }
  }
  if (!asked.empty()) SettleStops(asked, lock);
  SettleStores(ended, lock);
  return 1;
}

int KVX_SizeTaskManager::DoDeleteTask(uint32_t taskId) {
  KVX_SizeTask* task = GetTask(taskId);
  if (task == nullptr) return 0;
  KVX_SizeManager* engine = task->GetSizeManager();
  const int status = task->GetStatus();
  // Actions that went on after the scan end before the task goes.
  std::unique_ptr<KVX_SizeActionsCtrl> actions = TakeActions(task, nullptr);
  if (actions) actions->StopAll();
  if (status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED) {
    // Not waited for: the task is destroyed once its threads have returned.
    engine->RequestStop(1);
    Decrease(&m_runningTasks);
    KVX_SizeCommand* run = engine->GetSizeCommand();
    KVX_REPORT(KVX_LEVEL_INFO, "Cancel Command: %s", run != nullptr ? run->GetName() : task->GetCommandName());
  } else if (status == KVX_TASK_PENDING) {
    Decrease(&m_pendingTasks);
  }
  task->SetStatus(KVX_TASK_CANCELED);
  m_tasks.DeleteItem(taskId);
  // Off the list no other thread reaches it; it goes once the mutex is free.
  try {
    m_retired.push_back(task);
  } catch (const std::bad_alloc&) {
    delete task;
  }
  return 1;
}

KVX_ConfigObj* KVX_SizeTaskManager::ReadyTaskOutput(tagKVX_SIZE_TASK_CMD* command, const char* member,
                                                    int needsCompleted, KVX_SizeTask** task) {
  *task = GetTask(command->value);
  if (*task == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Invalid task id - %" PRIu32, command->value);
    return nullptr;
  }
  const int status = (*task)->GetStatus();
  if (needsCompleted ? !KVX_IsTaskCompleted(status) : IsActive(status)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::%s: task %" PRIu32 " is not ready", member, command->value);
    return nullptr;
  }
  KVX_ConfigObj* output = command->request ? command->request->GetOutputObj() : nullptr;
  if (output == nullptr)
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::%s: Invalid task output config object - %" PRIu32, member,
               command->value);
  return output;
}

KVX_ConfigObj* KVX_SizeTaskManager::EndedOutput(tagKVX_SIZE_TASK_CMD* command) {
  KVX_ConfigObj* output = command->request ? command->request->GetOutputObj() : nullptr;
  if (output == nullptr)
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager: Invalid task output config object - %" PRIu32, command->value);
  return output;
}

int KVX_SizeTaskManager::DoGetResults(tagKVX_SIZE_TASK_CMD* command) {
  KVX_SizeTask* task = nullptr;
  const EndedRun* ended = FindEndedRun(command->value);
  KVX_ConfigObj* output = ended != nullptr ? EndedOutput(command) : ReadyTaskOutput(command, "DoGetResults", 1, &task);
  if (output == nullptr) return 0;
  // The run's report was cleared when it finished; its results were kept.
  if (!CopyChildren(ended != nullptr ? ended->results.get() : task->GetKeptResults(), output)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoGetResults: Cannot serialize task results object - %" PRIu32,
               command->value);
    return 0;
  }
  return 1;
}

int KVX_SizeTaskManager::DoGetReport(tagKVX_SIZE_TASK_CMD* command) {
  KVX_SizeTask* task = nullptr;
  KVX_ConfigObj* output = ReadyTaskOutput(command, "DoGetReport", 1, &task);
  if (output == nullptr) return 0;
  if (!task->GetSizeManager()->GetSizeReport()->Save(output, nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoGetReport: Cannot serialize task report object - %" PRIu32,
               command->value);
    return 0;
  }
  return 1;
}

int KVX_SizeTaskManager::DoGetProcessLog(tagKVX_SIZE_TASK_CMD* command) {
  KVX_SizeTask* task = nullptr;
  const EndedRun* ended = FindEndedRun(command->value);
  KVX_ConfigObj* output =
      ended != nullptr ? EndedOutput(command) : ReadyTaskOutput(command, "DoGetProcessLog", 0, &task);
  if (output == nullptr) return 0;
  if (!CopyChildren(ended != nullptr ? ended->processLog.get() : task->GetKeptProcessLog(), output)) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_SizeTaskManager::DoGetProcessLog: Cannot serialize process log object - %" PRIu32,
               command->value);
    return 0;
  }
  return 1;
}

// ---- loop steps

int KVX_SizeTaskManager::ManageRunningTasks(StateLock& lock) {
  std::vector<uint32_t> drop;
  const uint64_t now = SteadyMs();
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeTask* task = item->GetPayload();
    if (task->GetStatus() != KVX_TASK_RUNNING) continue;
    if (task->GetActions() != nullptr) {
      if (task->GetActions()->GetProcessStatus() != KVX_PROC_RUNNING) FinishTask(task, 0, lock);
      continue;
    }
    const uint32_t engineStatus = task->GetSizeManager()->GetProcessStatus();
    const uint64_t asked = task->GetStopAskedAt();
    if (engineStatus != KVX_PROC_RUNNING && engineStatus != KVX_PROC_PAUSED) {
      // The run tells its end; a stop asked before it ends it as stopped.
      FinishTask(task, asked != 0 ? task->GetStopAskedFlag() : 0, lock);
    } else if (asked != 0 && now >= asked + KVX_TASK_LEAVE_RUN_MS) {
      LeaveRun(task);
    } else {
      continue;
    }
    if (task->GetDropWhenEnded()) drop.push_back(task->GetTaskId());
  }
  for (uint32_t taskId : drop) DoDeleteTask(taskId);
  return 1;
}

int KVX_SizeTaskManager::CheckFreeMemory(StateLock& lock) {
  if (!m_user->GetCheckFreeMemory() || m_pass % 10 != 0) return 1;
  uint64_t total = 0;
  uint64_t available = 0;
  uint32_t error = 0;
  if (!KVX_GetMemoryStatus(&total, &available, &error)) return 1;
  const uint32_t minimum = m_user->GetMinFreeMemory();
  if (available >= static_cast<uint64_t>(minimum) * 1048576ull) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "Not enough system memory (less than %" PRIu32 " MB)", minimum);
  KVX_REPORT(KVX_LEVEL_ERROR, "Canceling all running tasks ...");
  return DoStopAllTasks(lock);
}

int KVX_SizeTaskManager::FinishTask(KVX_SizeTask* task, int stopped, StateLock& lock) {
  KVX_SizeManager* engine = task->GetSizeManager();
  KVX_SizeReport* report = engine->GetSizeReport();
  if (task->GetStatus() == KVX_TASK_PENDING) {
    task->SetStatus(KVX_TASK_CANCELED);
    Decrease(&m_pendingTasks);
    report->ClearAll();
    KVX_REPORT(KVX_LEVEL_INFO, "Cancel Command: %s", task->GetCommandName());
    return 1;
  }
  // The scan has ended and its actions go on: the run finishes once they
  // end, or at once for a stop, which gives up what they still do.
  if (task->GetActions() != nullptr) {
    const int going = task->GetActions()->GetProcessStatus() == KVX_PROC_RUNNING;
    if (!stopped && going) return 1;
    // A report on its way into the store is not cut off: a stop leaves it
    // to end there (its disk may not answer for long) and answers now. The
    // server's own stop waits for it, as for mail.
    if (going && task->GetEndStage() == KVX_END_REPORTED && m_parkRuns) {
      KVX_REPORT(KVX_LEVEL_INFO, "Stopping Command: %s - its report is being stored in %s; the run ends once it is",
                 task->GetCommandName(), task->GetEnd().reportsFolder.c_str());
      return 1;
    }
    return FinishActions(task, lock);
  }

  // Only this thread changes the task list, so the task stays while the
  // mutex is let go; what agents may change meanwhile (the command list) is
  // looked up again afterwards, and the configuration is read while it is
  // held.
  tagKVX_TASK_END end;
  end.reportsFolder = m_user->GetReportsDirectory();
  end.keepReports = m_user->GetMaxReportsInDatabase();
  SetActivity(std::string("finishing the run of command ") + task->GetCommandName());
  lock.unlock();
  // Reached once the scan has ended (a stop of a running scan is asked
  // first, AskStop): this returns at once.
  engine->StopProcess(stopped);
  end.files = engine->GetTotalFiles();
  end.space = engine->GetTotalSpace();
  end.errors = engine->GetProcessLog()->GetErrorCount();
  end.finalStatus = static_cast<int>(engine->GetProcessStatus());
  m_totalFiles.fetch_add(end.files);
  m_totalSpace.fetch_add(end.space);
  m_totalErrors.fetch_add(end.errors);
  KVX_SizeCommand* run = engine->GetSizeCommand();
  KVX_REPORT(KVX_LEVEL_INFO, "Stop Command: %s", run->GetName());
  // Labelled before the actions, the mail and the store see the report.
  KVX_SizeReportManager::LabelReport(run, report);

  end.store = report->GetTotalFiles() > 0 && IsStored(end.finalStatus) ? 1 : 0;
  if (end.store && !stopped && run->GetActionList()->Count() > 0) {
    if (KVX_SizeAnalyzer::AnalyzeSizeTree(run, report) && report->GetActionCount() != 0 &&
        run->GetActionList()->GetActionsMode() == 1) {
      std::unique_ptr<KVX_SizeActionsCtrl> actions(new (std::nothrow) KVX_SizeActionsCtrl(m_config, m_user, m_options));
      if (actions) {
        actions->SetStateLock(m_stateLock);
        actions->SetServerRules();
        // Their end wakes the loop, which finishes the run at once.
        actions->SetDoneCallback(
            [](void* manager) { static_cast<KVX_SizeTaskManager*>(manager)->m_queue.Put(nullptr); }, this);
      }
      // A run stopped as it ended leaves its actions undone, and says so.
      const int stopAsked = StopAskedFor(task->GetTaskId());
      if (stopAsked)
        KVX_REPORT(KVX_LEVEL_INFO, "%s - its post-analysis actions were not run: a stop was asked", run->GetName());
      if (actions && !stopAsked && actions->ExecuteActions(report)) {
        // The actions may wait long (a database another program holds, a
        // slow reader): this thread serves other commands meanwhile, and the
        // run stays running until they end.
        lock.lock();
        task->SetActions(std::move(actions), end);
        // Its scan is done: the slot goes to the next run.
        m_actionRuns.fetch_add(1);
        return 1;
      }
    }
  }
  return EndRun(task, &end, lock);
}

int KVX_SizeTaskManager::FinishActions(KVX_SizeTask* task, StateLock& lock) {
  tagKVX_TASK_END end;
  std::unique_ptr<KVX_SizeActionsCtrl> actions = TakeActions(task, &end);
  lock.unlock();
  if (end.stage != KVX_END_SCANNED) {
    // The "Always Save" report and the mail of its end. The server's stop
    // for good bounds mail and the "Always Save" store and lets them finish
    // within that bound (a database another program holds past it is given
    // up); a stop of the command gives them up.
    if (!m_parkRuns) {
      KVX_SqlStoreJob::StopWaiting();
      actions->Wait(KVX_INFINITE);
    }
    actions->StopAll();
    actions.reset();
    CountEndErrors(task, &end);
    return EndRun(task, &end, lock);
  }
  // The actions' thread sets the final status before it ends; a stop of the
  // command gives up what they still do.
  const int cut = actions->GetProcessStatus() == KVX_PROC_RUNNING;
  actions->StopAll();
  // A failed action is the run's error, with its reason in the log.
  if (cut) {
    end.finalStatus = KVX_TASK_CANCELED;
  } else if (actions->GetProcessStatus() != KVX_PROC_COMPLETED &&
             (end.finalStatus == KVX_TASK_COMPLETED || end.finalStatus == KVX_TASK_COMPLETED_CHANGES)) {
    end.finalStatus = KVX_TASK_COMPLETED_ERRORS;
  }
  actions.reset();
  KVX_SizeManager* engine = task->GetSizeManager();
  const uint32_t now = engine->GetProcessLog()->GetErrorCount();
  m_totalErrors.fetch_add(now > end.errors ? now - end.errors : 0);
  end.errors = now;
  ShowRunErrors(engine, end.finalStatus);
  return EndRun(task, &end, lock);
}

int KVX_SizeTaskManager::MailBeside(KVX_SizeTask* task, const tagKVX_TASK_END& end, std::function<void()> mail,
                                    StateLock& lock) {
  // Once the thread has stopped (the server's stop) nothing would finish
  // the run afterwards: the mail is sent here, within the stop's bound.
  std::unique_ptr<KVX_SizeActionsCtrl> mailer;
  if (m_parkRuns) mailer.reset(new (std::nothrow) KVX_SizeActionsCtrl(m_config, m_user, m_options));
  if (mailer) {
    // Its end wakes the loop, which goes on with the run at once.
    mailer->SetDoneCallback(
        [](void* manager) { static_cast<KVX_SizeTaskManager*>(manager)->m_queue.Put(nullptr); }, this);
  }
  if (!mailer || !mailer->ExecuteWork(mail)) {
    mail();
    return 0;
  }
  lock.lock();
  task->SetActions(std::move(mailer), end);
  // Mail holds none of the slots of the scans.
  m_actionRuns.fetch_add(1);
  return 1;
}

int KVX_SizeTaskManager::EndRun(KVX_SizeTask* task, tagKVX_TASK_END* end, StateLock& lock) {
  KVX_SizeManager* engine = task->GetSizeManager();
  KVX_SizeReport* report = engine->GetSizeReport();
  KVX_SizeCommand* run = engine->GetSizeCommand();
  if (end->stage == KVX_END_SCANNED) {
    end->stage = KVX_END_MAILED;
    const int save = end->store && run->GetSaveReport();
    const int mail = end->store && run->GetSendReport() && run->GetSendReportAddress()[0] != 0;
    if (save || mail) {
      // A document of a big report, a database another program holds and a
      // mail server that does not answer can take long: the "Always Save"
      // report and the mail go on beside this thread, and the state lock
      // stays free meanwhile. The command is the run's own copy, which only
      // this work reads until it ends.
      const int stopping = !m_parkRuns;
      auto work = [config = m_config, user = m_user, stateLock = m_stateLock, report, run, save, mail, stopping,
                   format = run->GetSendReportFormat(), mode = run->GetSendReportMode(),
                   address = std::string(run->GetSendReportAddress()),
                   subject = std::string(run->GetSendReportOptions()->GetSubject()), name = std::string(run->GetName())] {
        std::string why;
        // The author's right is asked again: a file stored before authors
        // were recorded is no administrator's.
        const int allowed = run->IsSaveReportSetByAdministrator() || run->GetSaveReportFormat() == KVP_REPORT_FORMAT_SQL;
        if (save && !allowed) {
          const std::string text = std::string("Cannot save the report (Always Save): only the administrator may set this file (") +
                                   KVX_SizeAction::WritesText(run->GetSaveReportFile()) + "); " +
                                   (run->GetSaveReportSetBy()[0] != 0
                                        ? std::string("it was set by ") + run->GetSaveReportSetBy()
                                        : std::string("it was stored before the server recorded who set it"));
          KVX_REPORT(KVX_LEVEL_ERROR, "%s - %s", name.c_str(), text.c_str());
          report->GetProcessLog()->AddOperation(run->GetSaveReportFile(), text.c_str());
        } else if (save) {
          // Given up with the work. Sent in place at the server's stop, it
          // has the stop's bound: a free database is written, one another
          // program holds past the bound is given up.
          if (stopping) KVX_SqlStoreJob::StopWaiting();
          std::atomic<int> stopped{0};
          const std::atomic<int>* stop = KVX_AtomicFile::GetThreadStop();
          std::string path;
          if (!KVX_SaveCommandReport(config, user, stateLock, report, run, stop != nullptr ? stop : &stopped, &path,
                                     &why)) {
            // The run's error: its process log, status and task log say so.
            const std::string text = std::string(KVX_ALWAYS_SAVE_FAILURE_TEXT) + ": " + why;
            KVX_REPORT(KVX_LEVEL_ERROR, "%s - %s", name.c_str(), text.c_str());
            report->GetProcessLog()->AddOperation(run->GetSaveReportFile(), text.c_str());
          } else if (!path.empty()) {
            KVX_REPORT(KVX_LEVEL_INFO, "%s - report saved to %s", name.c_str(), path.c_str());
          } else {
            KVX_REPORT(KVX_LEVEL_INFO, "%s - report saved to the reports database", name.c_str());
          }
        }
        if (mail &&
            !KVX_MailReport(config, user, stateLock, report, format, mode, address.c_str(), subject.c_str(), &why))
          KVX_REPORT(KVX_LEVEL_ERROR, "Cannot send report of command %s - %s", name.c_str(), why.c_str());
      };
      if (MailBeside(task, *end, work, lock)) return 1;
      CountEndErrors(task, end);
    }
  }
  if (end->stage == KVX_END_MAILED) {
    end->stage = KVX_END_REPORTED;
    if (StoreBeside(task, end, lock)) return 1;
  }
  if (end->stage == KVX_END_REPORTED) {
    end->stage = KVX_END_STORED;
    if (StoreRun(task, end, lock)) return 1;
  }

  // The run's end shows at once: its report id, its command's totals, the
  // counters and its status.
  lock.lock();
  if (end->reportId != KVX_NO_ID) {
    task->SetReportId(end->reportId);
    KVX_SizeCommand* command = nullptr;
    if (m_user->GetCommand(run->GetId(), &command) && command != nullptr) {
      command->SetLastReportId(end->reportId);
      command->SetTotalFiles(report->GetTotalFiles());
      command->SetTotalSpace(report->GetTotalSpace());
    }
  }
  // The user's running totals stop at their top as every sum of sizes does.
  m_user->SetTotalTasks(KVX_SatAdd(m_user->GetTotalTasks(), 1u));
  m_user->SetTotalFiles(KVX_SatAdd(m_user->GetTotalFiles(), end->files));
  m_user->SetTotalSpace(KVX_SatAdd(m_user->GetTotalSpace(), end->space));
  UpdateInputStats(engine);
  task->SetStatus(end->finalStatus);
  Decrease(&m_runningTasks);
  if (IsStored(end->finalStatus))
    m_completedTasks.fetch_add(1);
  else
    m_failedTasks.fetch_add(1);
  lock.unlock();

  // The outputs were kept. Nothing else touches the report: requests for it
  // come through this thread.
  report->ClearAll();
  m_trimDue = 1;
  m_idlePasses = 0;
  lock.lock();
  return 1;
}

int KVX_SizeTaskManager::StoreBeside(KVX_SizeTask* task, tagKVX_TASK_END* end, StateLock& lock) {
  if (!end->store || m_reports == nullptr) return 0;
  // The report is stored (file, trimming, index) before anything shows the
  // run's end, so a client that sees the task finished can open its report;
  // and beside this thread, so a reports disk that does not answer holds
  // this run alone: other starts and stops, and the status, go on. The
  // store locks itself and gives ids in the order its stores come.
  KVX_SizeManager* engine = task->GetSizeManager();
  auto stored = std::make_shared<tagKVX_RUN_STORED>();
  end->stored = stored;
  end->storeSince = std::max<uint64_t>(SteadyMs(), 1);
  auto store = [reports = m_reports, run = engine->GetSizeCommand(), report = engine->GetSizeReport(), stored,
                keep = end->keepReports, flag = task->ReportStoredFlag()] {
    stored->saved = reports->AddReport(run, report, &stored->reportId, nullptr, &stored->error, keep, flag);
  };
  return MailBeside(task, *end, store, lock);
}

int KVX_SizeTaskManager::StoreRun(KVX_SizeTask* task, tagKVX_TASK_END* end, StateLock& lock) {
  KVX_SizeManager* engine = task->GetSizeManager();
  uint32_t& errors = end->errors;
  int& finalStatus = end->finalStatus;
  if (end->stored) {
    end->reportId = end->stored->reportId;
    // An id comes back once the report file is stored, even when the index
    // could not be saved after it: the report is listed.
    if (!end->stored->saved) {
      // The run's own error: its log, status, task logs and notification tell it.
      AddSaveFailure(task, end->reportsFolder.c_str(), end->reportId != KVX_NO_ID, end->stored->error,
                     &finalStatus);
      const uint32_t now = engine->GetProcessLog()->GetErrorCount();
      m_totalErrors.fetch_add(now > errors ? now - errors : 0);
      errors = now;
    }
  }

  // What the configuration asks for, read under the mutex; the logs and the
  // mail are written without it.
  lock.lock();
  int taskLog = m_user->GetSaveTaskLog() ? 1 : 0;
  int errorsLog = m_user->GetSaveErrorLog() ? 1 : 0;
  const std::string logFolder = m_user->GetTaskLogDirectory();
  lock.unlock();
  if (taskLog || (errorsLog && errors > 0)) {
    // The folder is judged as it is now: one that another user could change
    // since it was set takes no log, and that is the run's error (its
    // notification says so too).
    char directory[KVX_PATH_SIZE];
    std::string why;
    if (!LogDirectory(logFolder.c_str(), directory, sizeof(directory), &why)) {
      const std::string text =
          std::string(KVX_TASK_LOG_FAILURE_TEXT) + ": " + (why.empty() ? "no log folder is set" : why);
      engine->GetProcessLog()->AddOperation(logFolder.c_str(), text.c_str());
      CountEndErrors(task, end);
      taskLog = errorsLog = 0;
    }
  }
  errorsLog = errorsLog && errors > 0;
  lock.lock();
  std::string subject, body, recipients;
  const int notify = BuildErrorNotification(task, finalStatus, &recipients, &subject, &body);
  lock.unlock();
  if (taskLog) WriteTasksLogIn(logFolder.c_str(), task, end->reportId, finalStatus);
  if (errorsLog) WriteErrorsLogIn(logFolder.c_str(), task, end->reportId, finalStatus);
  task->KeepRunOutputs();
  if (!notify) return 0;
  // Sent before the final status shows, like a mailed report, and beside
  // this thread as well.
  auto mail = [user = m_user, stateLock = m_stateLock, recipients, subject, body,
               name = std::string(task->GetCommandName())] {
    std::string why;
    if (!KVX_SendUserMail(user, stateLock, recipients.c_str(), subject.c_str(), body.c_str(), 0, {}, &why) &&
        why != "E-Mail Notifications are disabled")
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot send error notification for command %s - %s", name.c_str(), why.c_str());
  };
  return MailBeside(task, *end, mail, lock);
}

void KVX_SizeTaskManager::TrimWhenIdle() {
  if (!m_trimDue) return;
  if (m_runningTasks.load() != 0 || m_pendingTasks.load() != 0) {
    m_idlePasses = 0;
    return;
  }
  if (++m_idlePasses < kTrimIdlePasses) return;
  // Finished trees go back to the machine, not just to the allocator: a
  // server runs many analyses, and big trees leave big free heaps. Trimming
  // holds each allocator arena in turn while it walks it, stalling every
  // thread that allocates there (requests being answered among them), so it
  // waits until the server has been idle a moment: analyses that follow each
  // other reuse the memory anyway.
  malloc_trim(0);
  m_trimDue = 0;
  m_idlePasses = 0;
}

void KVX_SizeTaskManager::AddSaveFailure(KVX_SizeTask* task, const char* reportsFolder, int listed, uint32_t error,
                                         int* finalStatus) {
  KVX_SizeManager* engine = task->GetSizeManager();
  char reason[KVX_NAME_SIZE];
  char text[KVX_PATH_SIZE];
  if (listed && error != 0)
    snprintf(text, sizeof(text), "%s index: %s", KVX_SAVE_FAILURE_TEXT, KVX_GetErrorDescr(error, reason, sizeof(reason)));
  else if (listed)
    snprintf(text, sizeof(text), "%s index", KVX_SAVE_FAILURE_TEXT);
  else if (error != 0)
    snprintf(text, sizeof(text), "%s: %s", KVX_SAVE_FAILURE_TEXT, KVX_GetErrorDescr(error, reason, sizeof(reason)));
  else
    snprintf(text, sizeof(text), "%s", KVX_SAVE_FAILURE_TEXT);
  KVX_REPORT(KVX_LEVEL_ERROR, "%s - %s", task->GetCommandName(), text);
  engine->GetProcessLog()->AddOperation(reportsFolder, text);
  // A run that would have completed now completes with errors; canceled and
  // failed runs keep their status.
  if (*finalStatus == KVX_TASK_COMPLETED || *finalStatus == KVX_TASK_COMPLETED_CHANGES)
    *finalStatus = KVX_TASK_COMPLETED_ERRORS;
  ShowRunErrors(engine, *finalStatus);
}

void KVX_SizeTaskManager::CountEndErrors(KVX_SizeTask* task, tagKVX_TASK_END* end) {
  KVX_SizeManager* engine = task->GetSizeManager();
  const uint32_t now = engine->GetProcessLog()->GetErrorCount();
  if (now <= end->errors) return;
  m_totalErrors.fetch_add(now - end->errors);
  end->errors = now;
  if (end->finalStatus == KVX_TASK_COMPLETED || end->finalStatus == KVX_TASK_COMPLETED_CHANGES)
    end->finalStatus = KVX_TASK_COMPLETED_ERRORS;
  ShowRunErrors(engine, end->finalStatus);
}

// The results a client reads afterwards: the run's errors and status.
void KVX_SizeTaskManager::ShowRunErrors(KVX_SizeManager* engine, int finalStatus) {
  KVX_ConfigObj* results = engine->GetResults();
  if (results == nullptr) return;
  char count[16];
  snprintf(count, sizeof(count), "%" PRIu32, engine->GetProcessLog()->GetErrorCount());
  KVX_Field* field = nullptr;
  if (results->GetFieldByName("Errors", &field) && field != nullptr)
    field->SetValueText(count, static_cast<uint32_t>(strlen(count)));
  const char* status = GetStatusName(finalStatus);
  if (results->GetFieldByName("Status", &field) && field != nullptr)
    field->SetValueText(status, static_cast<uint32_t>(strlen(status)));
  // Errors of the run's end (an "Always Save" given up, a failed action)
  // come after the scan set the report's own status: the stored report and
  // its listing show them too.
  KVX_SizeReport* report = engine->GetSizeReport();
  if (report != nullptr && finalStatus == KVX_TASK_COMPLETED_ERRORS) {
    report->SetProcessStatus(KVX_TASK_COMPLETED_ERRORS);
    report->SetErrorCount(engine->GetProcessLog()->GetErrorCount());
  }
}

int KVX_SizeTaskManager::BuildErrorNotification(KVX_SizeTask* task, int finalStatus, std::string* recipients,
                                                std::string* subject, std::string* body) {
  if (finalStatus != KVX_TASK_ERROR && finalStatus != KVX_TASK_COMPLETED_ERRORS && finalStatus != KVX_TASK_ABORTED)
    return 0;
  if (!m_user->GetSendErrorNotifications() || m_user->GetErrorNotificationsAddress()[0] == 0) return 0;
  *recipients = m_user->GetErrorNotificationsAddress();
  const char* statusName = GetStatusName(finalStatus);
  const char* chosen = m_user->GetErrorNotificationsOptions()->GetSubject();
  if (chosen != nullptr && chosen[0] != 0)
    *subject = chosen;
  else
    *subject = std::string(m_config->GetProductName()) + " - " + task->GetCommandName() + " - " + statusName;
  // The block of the tasks log, then the errors as the errors log lists them.
  KVX_SizeManager* engine = task->GetSizeManager();
  KVX_ProcessLog* log = engine->GetProcessLog();
  const uint32_t errors = log->GetErrorCount();
  char line[KVX_PATH_SIZE + 2 * KVX_NAME_SIZE];
  body->clear();
  auto add = [&](const char* name, const char* value) {
    snprintf(line, sizeof(line), "%-16s%s\r\n", name, value);
    *body += line;
  };
  KVX_ConfigObj* results = engine->GetResults();
  if (results != nullptr)
    for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext())
      add(field->GetName(), field->GetValue());
  char number[16];
  snprintf(number, sizeof(number), "%" PRIu32, errors);
  add("Error Count", number);
  snprintf(number, sizeof(number), "%" PRIu32, task->GetTaskId());
  add("Task Id", number);
  add("Task Status", statusName);
  snprintf(line, sizeof(line), "\r\n%" PRIu32 " Error%s:\r\n\r\n", errors, errors == 1 ? "" : "s");
  *body += line;
  // The engine has stopped: nobody adds to the log any more.
  for (auto* item = log->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    *body += std::string(op->GetDate()) + " " + op->GetTime() + " " + op->GetName() + " - " + op->GetDescription() +
             "\r\n";
  }
  return 1;
}

void KVX_SizeTaskManager::UpdateInputStats(KVX_SizeManager* engine) {
  m_user->GetInputStats()->Update(engine->GetSizeCommand()->GetInputs(), engine->GetTotalFiles(),
                                  engine->GetTotalSpace());
}

int KVX_SizeTaskManager::ClearTasks() {
  Stop();
  DropUnusedTaskData();
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeTask* task = item->GetPayload();
    // A run that had not ended goes with the server: its log says so.
    if (IsActive(task->GetStatus()))
      KVX_REPORT(KVX_LEVEL_WARNING, "Cancel Command: %s - the server ended %s; no report kept",
                 task->GetCommandName(),
                 task->GetStatus() == KVX_TASK_PENDING ? "before the run started"
                 : task->GetActions() != nullptr && task->GetEndStage() != KVX_END_SCANNED ? "while it mailed"
                 : task->GetActions() != nullptr      ? "during its post-analysis actions"
                                                      : "during its scan");
    // Its scan is asked to end; the task goes once it has.
    if (task->GetSizeManager() != nullptr) task->GetSizeManager()->RequestStop(1);
    m_retired.push_back(task);
  }
  m_tasks.Clear();
  // The scans' threads get a moment; one a file system holds is left with
  // the process, never waited for without a bound.
  const uint64_t until = SteadyMs() + kEndWaitMs;
  for (;;) {
    DropUnusedTaskData();
    if (m_ending.empty() || SteadyMs() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (KVX_SizeTask* task : m_ending) {
    const std::string where = task->GetSizeManager()->DescribeWaits();
    KVX_REPORT(KVX_LEVEL_WARNING, "%s - the threads of its scan did not end as the server stopped (%s); they are left "
               "with the process",
               task->GetCommandName(), where.empty() ? "they were ending" : where.c_str());
    s_abandonedRuns.fetch_add(1);
  }
  m_ending.clear();
  return 1;
}

// ---- periodic jobs

int KVX_SizeTaskManager::RunPeriodicJobs(StateLock& lock) {
  int changed = 0;
  // One reading of both clocks for the pass; a step of the wall clock is
  // said once, with how far it went.
  const KVX_PeriodicJob::Clock now = KVX_PeriodicJob::Now();
  KVX_PeriodicJob::Step step{};
  if (KVX_PeriodicJob::WatchClock(now, &step)) {
    const uint64_t by = static_cast<uint64_t>(step.by < 0 ? -step.by : step.by) / KVX_ABS_TIME_PER_SECOND;
    KVX_REPORT(KVX_LEVEL_WARNING,
               "The wall clock stepped %s by %" PRIu64 " s: periodic jobs of minutes and hours go on counting "
               "elapsed time, jobs of days and weeks keep to their calendar times on the clock as it is now",
               step.by < 0 ? "back" : "ahead", by);
  }
  KVX_PeriodicJobs* jobs = m_user->GetPeriodicJobs();
  for (auto* item = jobs->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_PeriodicJob* job = item->GetPayload();
    if (!job->IsEnabled() || job->IsRunning()) continue;
    if (!job->GetStartNow() && !job->IsReady(now)) continue;
    job->SetStartNow(0);
    // The next start is set before the commands start, so a due time runs once.
    if (job->Reset(now))
      StartPeriodicJob(job, lock);
    else
      job->SetEnabled(0);
    changed = 1;
  }
  if (!changed) return 1;
  // A run moves the job's next start: a crash must not run it again.
  uint32_t error = 0;
  if (!m_user->SaveConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_AgentConfigChange::SaveFailureText(m_user, error).c_str());
    return 0;
  }
  return 1;
}

int KVX_SizeTaskManager::StartPeriodicJob(KVX_PeriodicJob* job, StateLock& lock) {
  KVX_List<uint32_t>* commands = job->GetScheduledCommands();
  if (commands->Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "No commands configured for periodic job - %s", job->GetJobName());
    job->SetEnabled(0);
    return 0;
  }
  for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* scheduled = nullptr;
    if (m_user->GetCommand(item->GetPayload(), &scheduled) && scheduled != nullptr && scheduled->IsTransient()) {
      // Its id was taken by a copy made for a batch's run: no one's to name.
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "Periodic Job: %s - command ID %" PRIu32 " is a copy made for a batch's run, which no job may start",
                 job->GetJobName(), item->GetPayload());
      job->SetEnabled(0);
      return 0;
    }
    if (scheduled != nullptr && scheduled->IsMadeByServer()) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "Periodic Job: %s - command \"%s\" is one the server made for a space monitor, which no job may "
                 "start",
                 job->GetJobName(), scheduled->GetName());
      job->SetEnabled(0);
      return 0;
    }
    if (scheduled != nullptr) continue;
    KVX_REPORT(KVX_LEVEL_ERROR, "Periodic Job: %s - invalid command ID - %" PRIu32, job->GetJobName(),
               item->GetPayload());
    job->SetEnabled(0);
    return 0;
  }
  const int startNow = job->GetStartMode() != 0 ? 1 : 0;
  std::string skipped;
  uint32_t started = 0;
  for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t commandId = item->GetPayload();
    KVX_SizeCommand* command = nullptr;
    if (!m_user->GetCommand(commandId, &command) || command == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::StartPeriodicJob: Invalid command ID - %" PRIu32, commandId);
      return 0;
    }
    // A command whose run is still under way is not started again.
    const KVX_SizeTask* last = GetCommandTask(command);
    if (last != nullptr && last->GetStatus() == KVX_TASK_RUNNING && last->GetStopAskedAt() == 0) {
      if (skipped.size() < 1024) skipped += std::string(skipped.empty() ? "" : ", ") + command->GetName();
      continue;
    }
    ++started;
    uint32_t taskId = KVX_NO_ID;
    if (!DoStartTask(commandId, startNow, &taskId, lock)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::StartPeriodicJob: cannot start command - %" PRIu32,
                 commandId);
      return 0;
    }
  }
  if (skipped.empty())
    KVX_REPORT(KVX_LEVEL_INFO, "Start Periodic Job: %s", job->GetJobName());
  else if (started == 0)
    KVX_REPORT(KVX_LEVEL_WARNING, "Periodic Job Skipped: %s - its commands still run from before: %s",
               job->GetJobName(), skipped.c_str());
  else
    KVX_REPORT(KVX_LEVEL_INFO, "Start Periodic Job: %s - not started again, still running from before: %s",
               job->GetJobName(), skipped.c_str());
  return 1;
}

// ---- batch commands

int KVX_SizeTaskManager::DoStartBatchCommand(tagKVX_SIZE_TASK_CMD* command) {
  const uint32_t batchId = command->value;
  KVX_BatchCommand* batch = nullptr;
  if (m_batchCommands == nullptr || !m_batchCommands->GetCommand(batchId, &batch) || batch == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStartBatchCommand: invalid batch command id - %" PRIu32,
               batchId);
    return 0;
  }
  // Its tasks are still in the pending and active lists.
  if (batch->GetProcessStatus() == KVX_TASK_RUNNING) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStartBatchCommand: batch command is already running - %s",
               batch->GetCommandName());
    return 0;
  }
  batch->ClearTasks();
  KVX_BatchTaskList* tasks = batch->GetTaskList();
  const uint32_t mode = batch->GetProcessMode();
  for (auto* named = batch->GetCommandList()->GetHead(); named != nullptr; named = named->GetNext()) {
    const char* name = named->GetName();
    KVX_SizeCommand* analysis = nullptr;
    // The batch starts its commands by id: a rename follows them, and a
    // command another adds under an old name is not one of them. One stored
    // without an id (an older peer) goes by its name.
    uint32_t commandId = named->GetPayload();
    char shown[KVX_NAME_SIZE];
    KVX_StrnCpy(shown, name != nullptr ? name : "", sizeof(shown));
    const int found = m_user->GetCommandList()->TieReference(&commandId, shown, sizeof(shown)) &&
                      m_user->GetCommandList()->GetStandingCommand(commandId, &analysis) && analysis != nullptr;
    // What the batch names is judged as it starts, with the rights of the
    // account that set it: a copy made for a run is no one's to name, and
    // the administrator's command is his to start from a batch.
    if (!found && named->GetPayload() != KVX_NO_ID) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "batch command \"%s\": the command it names, \"%s\" (id %" PRIu32
                 "), was deleted; the batch starts nothing for it until it names another",
                 batch->GetCommandName(), shown, named->GetPayload());
      continue;
    }
    if (!found && name != nullptr && m_user->GetCommandList()->IsRunCopyName(name)) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "batch command \"%s\" is refused: \"%s\" is a copy made for a batch's run, which no one may name",
                 batch->GetCommandName(), name);
      continue;
    }
    if (!found) {
      const std::string why = m_user->GetCommandList()->WhyAmbiguous(name);
      if (!why.empty())
        KVX_REPORT(KVX_LEVEL_ERROR, "batch command \"%s\" is refused: %s", batch->GetCommandName(), why.c_str());
      else
        KVX_REPORT(KVX_LEVEL_ERROR, "%s - invalid analysis command name - %s", batch->GetCommandName(),
                   name != nullptr ? name : "");
      continue;
    }
    if (analysis->IsMadeByServer()) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "batch command \"%s\" is refused: \"%s\" is a command the server made for a space monitor, which "
                 "no one may name",
                 batch->GetCommandName(), name);
      continue;
    }
    std::string held;
    if (!batch->IsSetByAdministrator() && KVX_AgentConfigChange::IsAdministrators(analysis, &held)) {
      const std::string setBy = batch->GetSetBy()[0] != 0 ? std::string("it was set by ") + batch->GetSetBy()
                                                          : std::string("it was set before authors were recorded");
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "batch command \"%s\" is refused: only the administrator may set what starts command \"%s\" (%s); %s",
                 batch->GetCommandName(), analysis->GetName(), held.c_str(), setBy.c_str());
      continue;
    }
    for (auto* hostItem = batch->GetHostList()->GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
      KVX_BatchHost* host = hostItem->GetPayload();
      auto* share = host->GetShareList()->GetHead();
      if (mode != 0 && mode != 1) {
        KVX_REPORT(KVX_LEVEL_ERROR,
                   "KVX_SizeTaskManager::DoStartBatchCommand: invalid batch command process mode - %" PRIu32, mode);
        return 0;
      }
      // Mode 0: one task holding every share of the host; mode 1: one task per share.
      do {
        if (mode == 1 && share == nullptr) break;
        KVX_BatchTask* task = nullptr;
        if (!tasks->AddTask(m_nextBatchTaskId++, batchId, analysis->GetId(), analysis->GetName(), host->GetHostId(),
                            host->GetHostName(), &task)) {
          KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStartBatchCommand: cannot add batch task object");
          return 0;
        }
        do {
          if (share == nullptr) break;
          if (!task->AddShare(share->GetName(), nullptr)) return 0;
          share = share->GetNext();
        } while (mode == 0);
        task->SetProcessStatus(KVX_TASK_PENDING);
      } while (share != nullptr);
    }
  }
  KVX_ConfigObj* output = command->request ? command->request->GetBatchOutputObj() : nullptr;
  if (output != nullptr && !tasks->Serialize(output, 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStartBatchCommand: cannot serialize batch tasks for - %s",
               batch->GetCommandName());
    return 0;
  }
  if (!m_pendingBatchTasks.AddTasksToTail(tasks)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStartBatchCommand: cannot submit batch tasks for - %s",
               batch->GetCommandName());
    return 0;
  }
  batch->SetSubmittedTasks(tasks->Count());
  batch->UpdateSessionId();
  batch->UpdateTasksStatus();
  batch->SetProcessStatus(tasks->Count() > 0 ? KVX_TASK_RUNNING : KVX_TASK_IDLE);
  return 1;
}

int KVX_SizeTaskManager::ManagePendingTasks(StateLock& lock) {
  if (m_pendingBatchTasks.Count() == 0 || m_activeBatchTasks.Count() >= m_user->GetMaxBatchTasks()) return 1;
  KVX_BatchTask* task = nullptr;
  if (!m_pendingBatchTasks.GetHeadItem(&task) || task == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ManagePendingTasks: cannot get next pending task");
    return 0;
  }
  // Listed as active before it leaves the pending list, so it is never in neither.
  if (!m_activeBatchTasks.AddItemToHead(task, task->GetBatchTaskId())) return 0;
  m_pendingBatchTasks.DeleteHeadItem();
  KVX_SizeCommand* parent = nullptr;
  if (!m_user->GetCommand(task->GetParentCommandId(), &parent) || parent == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ManagePendingTasks: invalid command id - %" PRIu32,
               task->GetParentCommandId());
    task->SetProcessStatus(KVX_TASK_ERROR);
    return 0;
  }
  // Room for both names; the command keeps what fits its name buffer.
  char name[2 * KVX_NAME_SIZE + 32];
  snprintf(name, sizeof(name), "%s - %s (%" PRIu32 ")", parent->GetName(), task->GetHostName(),
           task->GetBatchTaskId());
  uint32_t copyId = KVX_NO_ID;
  if (!m_user->GetCommandList()->CopyCommand(parent->GetId(), name, &copyId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ManagePendingTasks: cannot copy command - %s",
               parent->GetName());
    task->SetProcessStatus(KVX_TASK_ERROR);
    return 0;
  }
  // Recorded at once, so whatever fails next still removes the copy.
  task->SetProcessCommandId(copyId);
  KVX_SizeCommand* copy = nullptr;
  if (!m_user->GetCommand(copyId, &copy) || copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ManagePendingTasks: cannot get process command - %s", name);
    task->SetProcessStatus(KVX_TASK_ERROR);
    return 0;
  }
  copy->SetTransient(1);
  copy->SetMadeByServer(0);
  // The folders are the batch's: what the account that set them may not
  // read, the run reads no byte of either.
  KVX_BatchCommand* owner = nullptr;
  if (m_batchCommands == nullptr || !m_batchCommands->GetCommand(task->GetBatchCommandId(), &owner) ||
      owner == nullptr || !owner->IsSharesSetByAdministrator()) {
    copy->SetSetBy(owner != nullptr ? owner->GetSharesSetBy() : "", 0);
    copy->ClearInputSetters();
  }
  KVX_InputList inputs;
  for (auto* share = task->GetShareList()->GetHead(); share != nullptr; share = share->GetNext()) {
    if (!inputs.AddItemToTail(KVX_INPUT_DIRECTORY, share->GetName())) {
      inputs.Clear();
      break;
    }
  }
  if (inputs.Count() != task->GetShareList()->Count() || !copy->SetInputDirs(&inputs)) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_SizeTaskManager::ManagePendingTasks: cannot set input directories for command - %s", name);
    task->SetProcessStatus(KVX_TASK_ERROR);
    return 0;
  }
  uint32_t taskId = KVX_NO_ID;
  if (!DoStartTask(copyId, 1, &taskId, lock) || taskId == KVX_NO_ID) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ManagePendingTasks: Cannot Start Command: %s", name);
    task->SetProcessStatus(KVX_TASK_ERROR);
    return 0;
  }
  task->SetProcessStatus(KVX_TASK_RUNNING);
  task->SetProcessTaskId(taskId);
  KVX_BatchCommand* batch = nullptr;
  if (m_batchCommands != nullptr && m_batchCommands->GetCommand(task->GetBatchCommandId(), &batch))
    batch->UpdateTasksStatus();
  return 1;
}

int KVX_SizeTaskManager::ManageActiveTasks() {
  for (auto* item = m_activeBatchTasks.GetHead(); item != nullptr;) {
    auto* next = item->GetNext();
    KVX_BatchTask* task = item->GetPayload();
    KVX_BatchCommand* batch = nullptr;
    if (m_batchCommands != nullptr) m_batchCommands->GetCommand(task->GetBatchCommandId(), &batch);
    const uint32_t taskId = task->GetProcessTaskId();
    KVX_SizeTask* analysis = GetCommandTask(task->GetProcessCommandId(), taskId);
    if (analysis == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::ManageActiveTasks: invalid analysis task id - %" PRIu32,
                 taskId);
      if (task->GetProcessCommandId() != KVX_NO_ID) m_user->GetCommandList()->DeleteCommand(task->GetProcessCommandId());
      task->SetProcessStatus(KVX_TASK_ERROR);
      if (batch != nullptr) {
        batch->UpdateTasksStatus();
        batch->AddCompletedTask();
        batch->AddErrorTask();
        batch->UpdateProcessStatus();
      }
      m_activeBatchTasks.DeleteListItem(item);
      item = next;
      continue;
    }
    const int status = analysis->GetStatus();
    if (IsActive(status)) {
      item = next;
      continue;
    }
    task->SetProcessStatus(static_cast<uint32_t>(status));
    task->SetReportId(analysis->GetReportId());
    if (batch != nullptr) {
      batch->UpdateTasksStatus();
      batch->AddCompletedTask();
      if (!IsSuccess(status)) batch->AddErrorTask();
      batch->UpdateProcessStatus();
    }
    m_activeBatchTasks.DeleteListItem(item);
    if (task->GetProcessCommandId() != KVX_NO_ID) m_user->GetCommandList()->DeleteCommand(task->GetProcessCommandId());
    DoDeleteTask(taskId);
    item = next;
  }
  return 1;
}

int KVX_SizeTaskManager::DoStopBatchCommand(uint32_t batchCommandId, StateLock& lock) {
  KVX_BatchCommand* batch = nullptr;
  if (m_batchCommands == nullptr || !m_batchCommands->GetCommand(batchCommandId, &batch) || batch == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTaskManager::DoStopBatchCommand: invalid batch command id - %" PRIu32,
               batchCommandId);
    return 0;
  }
  if (batch->GetProcessStatus() != KVX_TASK_RUNNING) return 1;
  for (auto* item = m_pendingBatchTasks.GetHead(); item != nullptr;) {
    auto* next = item->GetNext();
    KVX_BatchTask* task = item->GetPayload();
    if (task->GetBatchCommandId() == batchCommandId) {
      m_pendingBatchTasks.DeleteListItem(item);
      task->SetProcessStatus(KVX_TASK_CANCELED);
      batch->AddCompletedTask();
    }
    item = next;
  }
  // Taken out first: finishing a scan lets go of the state mutex. The batch
  // command and its tasks stay meanwhile: agents delete a running batch
  // command only after its stop has come through this queue.
  std::vector<KVX_BatchTask*> active;
  for (auto* item = m_activeBatchTasks.GetHead(); item != nullptr;) {
    auto* next = item->GetNext();
    if (item->GetPayload()->GetBatchCommandId() == batchCommandId) {
      active.push_back(item->GetPayload());
      m_activeBatchTasks.DeleteListItem(item);
    }
    item = next;
  }
  for (KVX_BatchTask* task : active) {
    const uint32_t taskId = task->GetProcessTaskId();
    if (GetCommandTask(task->GetProcessCommandId(), taskId) != nullptr) {
      DoStopTask(taskId, 1, lock);
      // A scan on its way to its end finishes first (its partial report is
      // stored), then its task goes.
      KVX_SizeTask* ending = GetTask(taskId);
      if (ending != nullptr && ending->GetStatus() == KVX_TASK_RUNNING && ending->GetStopAskedAt() != 0)
        ending->SetDropWhenEnded();
      else
        DoDeleteTask(taskId);
    }
    if (task->GetProcessCommandId() != KVX_NO_ID) m_user->GetCommandList()->DeleteCommand(task->GetProcessCommandId());
    task->SetProcessStatus(KVX_TASK_CANCELED);
    batch->AddCompletedTask();
  }
  batch->UpdateTasksStatus();
  batch->SetProcessStatus(KVX_TASK_CANCELED);
  return 1;
}

// ---- task logs

int KVX_SizeTaskManager::WriteLogBlock(KVX_File* file, KVX_SizeTask* task, uint32_t reportId, int finalStatus,
                                       uint32_t errors, int withRule) {
  int ok = 1;
  if (withRule) ok &= file->WriteString("----------------------------------------");
  KVX_ConfigObj* results = task->GetSizeManager()->GetResults();
  if (results != nullptr)
    for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext())
      ok &= file->WriteStringEx("%-16s%s", field->GetName(), field->GetValue());
  ok &= file->WriteStringEx("%-16s%" PRIu32, "Error Count", errors);
  ok &= file->WriteStringEx("%-16s%" PRIu32, "Report Id", reportId);
  ok &= file->WriteStringEx("%-16s%" PRIu32, "Task Id", task->GetTaskId());
  ok &= file->WriteStringEx("%-16s%s", "Task Status", GetStatusName(finalStatus));
  return ok;
}

namespace {

}  // namespace

// The normalised log folder in out; 0 (reported, the reason in *why when
// given) when it is not set, is no folder, or could let others read or
// replace the logs.
int KVX_SizeTaskManager::LogDirectory(const char* configured, char* out, size_t size, std::string* reason) {
  out[0] = 0;
  uint32_t error = 0;
  std::string why;
  if (reason != nullptr) reason->clear();
  if (configured != nullptr && configured[0] != 0 && KVX_NormalizePath(configured, out, size) &&
      KVX_CheckLogFolder(out, 1, &error, &why))
    return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "Invalid tasks log directory - %s%s%s", out[0] != 0 ? out : (configured ? configured : ""),
             why.empty() ? "" : ": ", why.c_str());
  if (reason != nullptr) *reason = why;
  return 0;
}

namespace {

constexpr uint32_t kLogOrderFileType = 1020;

// Keeps the kLogsKept logs matching pattern written last. The order they
// were written in is the folder's own list ".log-order-<kind>", where written
// (the log just written) goes last; a file time is never asked, as a wall
// clock stepped back leaves the newest logs dated behind older ones. Logs the
// list does not name (kept by an earlier build) go first, by name.
int RotateLogs(const char* directory, const char* pattern, const char* kind, const char* written) {
  KVX_FileList list;
  if (!list.Update(directory, pattern)) return 0;
  const std::string orderPath = std::string(directory) + "/.log-order-" + kind;
  std::vector<std::string> order;
  KVX_ConfigObj stored("LogOrder");
  uint32_t error = 0;
  std::string names;
  std::string what;
  if (KVX_CheckStoreName(orderPath.c_str(), &what) && KVX_IsFileExists(orderPath.c_str()) &&
      stored.Load(orderPath.c_str(), &error)) {
    KVX_Field* field = nullptr;
    if (stored.GetFieldByName("Names", &field) && field != nullptr && field->GetType() == KVX_FIELD_TYPE_LEAF)
      names = field->GetValue();
  }
  std::map<std::string, const KVX_FileList::Entry*> present;
  for (const KVX_FileList::Entry& entry : list.GetEntries()) present.emplace(entry.name, &entry);
  const char* writtenName = KVX_GetFileName(written);
  for (size_t at = 0; at < names.size();) {
    const size_t end = std::min(names.find('/', at), names.size());
    const std::string name = names.substr(at, end - at);
    if (present.count(name) != 0 && name != writtenName) order.push_back(name);
    at = end + 1;
  }
  std::vector<std::string> unlisted;
  for (const auto& [name, entry] : present)
    if (name != writtenName && std::find(order.begin(), order.end(), name) == order.end()) unlisted.push_back(name);
  order.insert(order.begin(), unlisted.begin(), unlisted.end());
  if (present.count(writtenName) != 0) order.push_back(writtenName);
  int ok = 1;
  while (order.size() > kLogsKept) {
    const std::string path = present[order.front()]->path;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot delete old log file - %s (%s)", path.c_str(), strerror(errno));
      ok = 0;
    }
    order.erase(order.begin());
  }
  std::string kept;
  for (const std::string& name : order) kept += (kept.empty() ? "" : "/") + name;
  KVX_ConfigObj fresh("LogOrder");
  if (!fresh.AddField("Names", kept.c_str(), 0) || !fresh.Save(orderPath.c_str(), kLogOrderFileType, 1, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save the order of the logs - %s", orderPath.c_str());
    ok = 0;
  }
  return ok;
}

}  // namespace

int KVX_SizeTaskManager::WriteTasksLog(KVX_SizeTask* task, int finalStatus) {
  return WriteTasksLogIn(m_user->GetTaskLogDirectory(), task, task->GetReportId(), finalStatus);
}

int KVX_SizeTaskManager::WriteErrorsLog(KVX_SizeTask* task, int finalStatus) {
  return WriteErrorsLogIn(m_user->GetTaskLogDirectory(), task, task->GetReportId(), finalStatus);
}

int KVX_SizeTaskManager::WriteTasksLogIn(const char* folder, KVX_SizeTask* task, uint32_t reportId,
                                         int finalStatus) {
  char directory[KVX_PATH_SIZE];
  if (!LogDirectory(folder, directory, sizeof(directory))) return 0;
  const char* shortName = KVP_GetProductSName(m_config->GetProductType());
  const struct tm now = LocalNow();
  char name[KVX_PATH_SIZE];
  char path[KVX_PATH_SIZE];
  const int length = snprintf(name, sizeof(name), "%s/%s_tasks_%.4d%.2d%.2d.txt", directory, shortName,
                              now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(name) || !KVX_NormalizePath(name, path, sizeof(path))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create tasks log file - %s", name);
    return 0;
  }
  // Only the server's own log is written on: nothing another put at the name.
  std::string what;
  if (!KVX_CheckStoreName(path, &what)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create tasks log file - %s: it %s", path, what.c_str());
    return 0;
  }
  const int existed = KVX_IsFileExists(path);
  KVX_File file;
  uint32_t error = 0;
  if (!file.Open(path, existed ? kOpenAtEnd : kOpenNew, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create tasks log file - %s", path);
    return 0;
  }
  if (existed) {
    uint64_t size = 0;
    if (!file.GetFileSize(&size, &error)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get log file size: %s", path);
      return 0;
    }
    if (!file.Seek(static_cast<uint32_t>(size >> 32), static_cast<uint32_t>(size), &error)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot seek to the end of the log file: %s", path);
      return 0;
    }
  }
  const uint32_t errors = task->GetSizeManager()->GetProcessLog()->GetErrorCount();
  int written = WriteLogBlock(&file, task, reportId, finalStatus, errors, 1);
  if (!file.Close(&error)) written = 0;
  if (!written) KVX_REPORT(KVX_LEVEL_ERROR, "Cannot write tasks log file - %s", path);
  char pattern[KVX_NAME_SIZE];
  snprintf(pattern, sizeof(pattern), "%s_tasks_*.txt", shortName);
  return RotateLogs(directory, pattern, "tasks", path) && written;
}

int KVX_SizeTaskManager::WriteErrorsLogIn(const char* folder, KVX_SizeTask* task, uint32_t reportId,
                                          int finalStatus) {
  char directory[KVX_PATH_SIZE];
  if (!LogDirectory(folder, directory, sizeof(directory))) return 0;
  const char* shortName = KVP_GetProductSName(m_config->GetProductType());
  const struct tm now = LocalNow();
  char stamp[64];
  snprintf(stamp, sizeof(stamp), "%.4d%.2d%.2d_%.2d%.2d%.2d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
           now.tm_hour, now.tm_min, now.tm_sec);
  char path[KVX_PATH_SIZE];
  int length = snprintf(path, sizeof(path), "%s/%s_errors_%s.txt", directory, shortName, stamp);
  // Names go to the second: a second log in the same second takes the task
  // id rather than replacing the first.
  if (length >= 0 && static_cast<size_t>(length) < sizeof(path) && KVX_IsPathExists(path))
    length = snprintf(path, sizeof(path), "%s/%s_errors_%s_%" PRIu32 ".txt", directory, shortName, stamp,
                      task->GetTaskId());
  KVX_File file;
  uint32_t error = 0;
  std::string what;
  if (length >= 0 && static_cast<size_t>(length) < sizeof(path) && !KVX_CheckStoreName(path, &what)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create error log file - %s: it %s", path, what.c_str());
    return 0;
  }
  if (length < 0 || static_cast<size_t>(length) >= sizeof(path) || !file.Open(path, kOpenNew, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create error log file - %s", path);
    return 0;
  }
  KVX_ProcessLog* log = task->GetSizeManager()->GetProcessLog();
  const uint32_t errors = log->GetErrorCount();
  int written = WriteLogBlock(&file, task, reportId, finalStatus, errors, 0);
  written &= file.WriteString("");
  written &= file.WriteStringEx("%" PRIu32 " Error%s:", errors, errors == 1 ? "" : "s");
  written &= file.WriteString("");
  written &= log->SaveTextReport(&file);
  if (!file.Close(&error)) written = 0;
  if (!written) KVX_REPORT(KVX_LEVEL_ERROR, "Cannot write error log file - %s", path);
  char pattern[KVX_NAME_SIZE];
  snprintf(pattern, sizeof(pattern), "%s_errors_*.txt", shortName);
  return RotateLogs(directory, pattern, "errors", path) && written;
}
