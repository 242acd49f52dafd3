#pragma once
// The server's analysis runs. One thread changes tasks: it takes numbered
// commands from a queue of 32, starts pending tasks up to the configured
// number of active ones, finishes tasks whose scan has ended (analysis,
// actions, the stored report, task logs, statistics), guards free memory,
// starts periodic jobs when due and runs batch commands (each batch task as
// a transient copy of its analysis command). Other threads (agents, web
// pages, space monitors) post a command with a request record of their own
// and wait on its event.
//
// A run's post-analysis actions go on beside this thread, which serves
// other commands meanwhile; the run finishes once they end, or at once when
// it is stopped.
//
// Locking: the server-state mutex (owned by the control object, given to the
// constructor) guards commands, jobs, batch commands, tasks and counters.
// The thread takes it for each handler and each loop step; the scan's end,
// analysis and actions, the stored report, task logs and mail run outside
// it, and it is never held while waiting on a request. The report store's
// own lock is taken after it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"

class KVP_Config;
class KVX_BatchCommandList;
class KVX_ConfigObj;
class KVX_File;
class KVX_PeriodicJob;
class KVX_QuorvellaCtrl;
class KVX_SizeActionsCtrl;
class KVX_SizeCommand;
class KVX_SizeConfigUser;
class KVX_SizeReportManager;

// Command codes of the queue.
constexpr uint32_t KVX_TASK_CMD_STOP = 0;
constexpr uint32_t KVX_TASK_CMD_START = 1;
constexpr uint32_t KVX_TASK_CMD_PAUSE = 2;
constexpr uint32_t KVX_TASK_CMD_RESUME = 3;
constexpr uint32_t KVX_TASK_CMD_RESULTS = 4;
constexpr uint32_t KVX_TASK_CMD_REPORT = 5;
constexpr uint32_t KVX_TASK_CMD_DELETE = 6;
constexpr uint32_t KVX_TASK_CMD_STOP_ALL = 7;
constexpr uint32_t KVX_TASK_CMD_PROCESS_LOG = 8;
constexpr uint32_t KVX_TASK_CMD_START_BATCH = 9;
constexpr uint32_t KVX_TASK_CMD_STOP_BATCH = 10;

constexpr uint32_t KVX_TASK_QUEUE_SIZE = 32;

// How long a stopped run's scan may take to end before the run is left:
// it then reads canceled, the log says where its threads wait, and they end
// alone. A rule ends between two patterns, a walk between two files; a file
// system that does not answer holds its thread as long as it likes.
constexpr uint32_t KVX_TASK_LEAVE_RUN_MS = 2000;
// How long a stop waits for the scans it stopped before it answers: a scan
// that ended by then is finished first (its report stored), one that has
// not ends later on its own.
constexpr uint32_t KVX_TASK_STOP_SETTLE_MS = 1000;

// How long the server's callers wait for an answer.
constexpr uint32_t KVX_TASK_WAIT_LONG = 60000;   // start, results, process log, batches
constexpr uint32_t KVX_TASK_WAIT_SHORT = 10000;  // stop, pause, resume, delete, stop all

// One queued command. The request record may be empty: then nobody waits.
struct tagKVX_SIZE_TASK_CMD {
  uint32_t code;
  uint32_t value;
  std::shared_ptr<KVX_SizeTaskData> request;
};

class KVX_SizeTaskManager : public KVX_ThreadObj {
 public:
  // Nothing is owned but the tasks; the state mutex and the report store
  // must outlive the manager. ctrl may be null (tests).
  KVX_SizeTaskManager(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options, KVX_QuorvellaCtrl* ctrl,
                      KVX_SizeReportManager* reports, std::mutex* stateLock);
  // Stops the thread, then every task (a running scan is stopped by its task).
  ~KVX_SizeTaskManager() override;
  KVX_SizeTaskManager(const KVX_SizeTaskManager&) = delete;
  KVX_SizeTaskManager& operator=(const KVX_SizeTaskManager&) = delete;

  int IsConstructed() const { return m_constructed; }

  // ---- thread
  // 0 when running already or the thread cannot start (reported). New
  // task ids continue above every id the commands hold, so an id stored
  // before a restart never names a task of this run.
  int Start();
  // Signals and joins the thread, then answers every command still queued
  // with 0 at once. Tasks and their scans stay. 1.
  int Stop();
  // The server stops for good (the thread has been stopped): every run
  // whose scan has ended is finished now, its post-analysis actions ended,
  // and its report stored, with a line for each. Scans still going on are
  // left to the manager's end. 1.
  int EndRunsAtStop();
  void ThreadFunc() override;
  // 10 idle, 11 running, 1 the thread has returned, 0 it failed to start.
  int GetState() const { return m_state.load(); }
  // 1 once Stop was called (the server stops): requests are not taken then.
  int HasStopped() const { return m_stopped.load(); }
  void SetState(int state) { m_state.store(state); }

  // ---- requests (any thread, never under the state mutex)
  // A new record for caller id, reset for a request; 0 when it cannot be
  // made or has no event to wait on.
  int GetTaskData(uint32_t callerId, std::shared_ptr<KVX_SizeTaskData>* out);
  // Queues code with value; 1 when queued.
  int SendCommand(uint32_t code, uint32_t value, const std::shared_ptr<KVX_SizeTaskData>& request);
  int StopTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int StartTask(uint32_t commandId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int PauseTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int ResumeTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int GetResults(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int DeleteTask(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int StopAllTasks(const std::shared_ptr<KVX_SizeTaskData>& request);
  int GetProcessLog(uint32_t taskId, const std::shared_ptr<KVX_SizeTaskData>& request);
  // The request's batch output object (may be empty) receives the new tasks.
  int StartBatchCommand(uint32_t batchCommandId, const std::shared_ptr<KVX_SizeTaskData>& request);
  int StopBatchCommand(uint32_t batchCommandId, const std::shared_ptr<KVX_SizeTaskData>& request);
  // A caller has gone. Records are shared, so nothing waits to be freed. 1.
  int ReleaseTaskData(uint32_t callerId);

  // ---- read by other threads (tasks and the list under the state mutex)
  KVX_List<KVX_SizeTask*>* GetTaskList() { return &m_tasks; }
  KVX_SizeTask* GetTask(uint32_t taskId) const;
  // The task the command's last task id names, when it was made for that
  // command; null otherwise (no task, or a stale id naming another's).
  KVX_SizeTask* GetCommandTask(const KVX_SizeCommand* command) const;
  KVX_SizeTask* GetCommandTask(uint32_t commandId, uint32_t taskId) const;
  // A finished run of commandId that its command's next run took off the
  // list: its final status and report id (KVX_NO_ID for none). A caller that
  // started the run still asks for it by its task id. 0 when not held.
  int GetEndedRun(uint32_t commandId, uint32_t taskId, int* status, uint32_t* reportId) const;
  // A command no run is held for (after a restart) whose last stored report
  // ended "Completed With Errors": its error count. 0 otherwise: a command
  // whose last run ended cleanly, or that never ran, reads "Idle". Under the
  // state mutex; takes the store's guard.
  int GetStoredRunErrors(const KVX_SizeCommand* command, uint32_t* errors) const;
  // The errors a stored report's run ended with, as its process log's stored
  // form (the command's errors after a restart). Without the state mutex: a
  // report may be read from disk.
  int CopyStoredRunLog(uint32_t reportId, KVX_ConfigObj* out) const;
  uint32_t GetCommandsProcessed() const { return m_commandsProcessed.load(); }
  uint32_t GetPendingTasks() const { return m_pendingTasks.load(); }
  uint32_t GetRunningTasks() const { return m_runningTasks.load(); }
  // Stopped runs whose threads the system still holds past the stop's own
  // wait: no run starts while MostLeftBehind() are. Under the state mutex.
  uint32_t CountLeftBehind() const;
  static uint32_t MostLeftBehind();
  // "N stopped runs still wait in the system (at most 8 are left behind)".
  static std::string LeftBehindText(uint32_t count);
  // The runs whose report's store has waited on its disk for a few seconds
  // or more: "the run of command "c1" has waited 12 s for the reports folder
  // /mnt/reports to take its report", "; " between them; "" for none. Under
  // the state mutex.
  std::string StoresWaitingText() const;
  // Runs whose scan has ended and whose post-analysis actions go on: they
  // are running, but hold none of the slots of the active tasks.
  uint32_t GetActionRuns() const { return m_actionRuns.load(); }
  uint32_t GetCompletedTasks() const { return m_completedTasks.load(); }
  // What the manager's thread is doing, for a caller whose request it did
  // not answer in time ("storing the report of command X").
  std::string GetActivity() const;
  // Runs whose threads had not returned when a manager was destroyed: they
  // stay with the process, which must then end without its exit handlers.
  static uint32_t GetAbandonedRuns() { return s_abandonedRuns.load(); }
  uint32_t GetFailedTasks() const { return m_failedTasks.load(); }
  int GetTotals(uint32_t* errors, uint32_t* files, uint64_t* space) const;
  // The batch commands the manager runs (the control object's; tests set
  // their own before the thread starts).
  void SetBatchCommandList(KVX_BatchCommandList* list) { m_batchCommands = list; }
  // Name of a status in the tasks log ("Completed With Errors", ...).
  static const char* GetStatusName(int status);

  // ---- task logs (task manager thread; public for their tests): in the
  // configured folder, with the task's report id.
  int WriteTasksLog(KVX_SizeTask* task, int finalStatus);
  int WriteErrorsLog(KVX_SizeTask* task, int finalStatus);

 private:
  typedef std::unique_lock<std::mutex> StateLock;

  // Handlers, each under the state mutex.
  int RunCommand(tagKVX_SIZE_TASK_CMD* command, StateLock& lock);
  int DoStartTask(uint32_t commandId, int startNow, uint32_t* outTaskId, StateLock& lock);
  int DoStopTask(uint32_t taskId, int stopped, StateLock& lock);
  int DoPauseTask(tagKVX_SIZE_TASK_CMD* command);
  int DoResumeTask(tagKVX_SIZE_TASK_CMD* command);
  // The task a results request names, when its status allows the request
  // (completed, or for needsCompleted 0 no longer active), and the
  // request's output object; null after reporting why not.
  KVX_ConfigObj* ReadyTaskOutput(tagKVX_SIZE_TASK_CMD* command, const char* member, int needsCompleted,
                                 KVX_SizeTask** task);
  // The request's output object for a run kept among the ended ones.
  static KVX_ConfigObj* EndedOutput(tagKVX_SIZE_TASK_CMD* command);
  int DoGetResults(tagKVX_SIZE_TASK_CMD* command);
  int DoGetReport(tagKVX_SIZE_TASK_CMD* command);
  int DoGetProcessLog(tagKVX_SIZE_TASK_CMD* command);
  int DoDeleteTask(uint32_t taskId);
  int DoStopAllTasks(StateLock& lock);
  // A run whose scan still goes on is asked to stop: 2 (1 when it was asked
  // before); it finishes when its scan has ended (SettleStops,
  // ManageRunningTasks). 0 when the run can be finished now.
  int AskStop(KVX_SizeTask* task, int stopped);
  // A stopped run whose scan did not end in time: it reads canceled, the log
  // says where its threads wait, and nothing waits for them.
  void LeaveRun(KVX_SizeTask* task);
  // Waits up to KVX_TASK_STOP_SETTLE_MS, without the mutex, for the scans of
  // the tasks just asked to stop, and finishes those that ended. 1.
  int SettleStops(const std::vector<uint32_t>& taskIds, StateLock& lock);
  // Waits up to KVX_TASK_STOP_SETTLE_MS in all, without the mutex, for the
  // runs among taskIds whose report is going into the store beside this
  // thread, and finishes those whose store has ended, so a stop or a start
  // that follows sees the run's end; a store on a disk that does not answer
  // goes on alone.
  void SettleStores(const std::vector<uint32_t>& taskIds, StateLock& lock);
  void SetActivity(const std::string& text);

  // Finishing a task lets go of the mutex while the scan winds down, the
  // analysis and actions run, the report is stored, the task logs are
  // written and mail is sent; it holds it to read the configuration and then
  // to show the run's end (report id, totals, status) in one step.
  int FinishTask(KVX_SizeTask* task, int stopped, StateLock& lock);
  // The run whose actions went on after its scan, once they have ended or a
  // stop ends them (under the mutex, let go meanwhile).
  int FinishActions(KVX_SizeTask* task, StateLock& lock);
  // The rest of a run's end, entered without the mutex, from where it has
  // come (end->stage): mail, the stored report, task logs, notification,
  // then its end shown under the mutex, which is held again on return. Mail
  // goes on beside this thread: the run waits for it as for actions, and
  // its end goes on once it is sent or given up.
  int EndRun(KVX_SizeTask* task, tagKVX_TASK_END* end, StateLock& lock);
  // The stored report, task logs and notification; 1 when the notification
  // goes on beside this thread (the mutex held), 0 when the run ends now
  // (without it).
  int StoreRun(KVX_SizeTask* task, tagKVX_TASK_END* end, StateLock& lock);
  // The run's report into the store, on a worker of the run's own
  // (MailBeside): 1 with the mutex held while it goes on, 0 without the
  // mutex once it is done here (or there is nothing to store).
  int StoreBeside(KVX_SizeTask* task, tagKVX_TASK_END* end, StateLock& lock);
  // Runs mail (or other work of the run's end) on a worker of the run's own
  // and returns 1 with the mutex held; once the thread has stopped, or
  // without a worker, does it here and returns 0 without it.
  int MailBeside(KVX_SizeTask* task, const tagKVX_TASK_END& end, std::function<void()> mail, StateLock& lock);
  int StartTaskProcess(KVX_SizeTask* task);
  int ResumeTaskProcess(KVX_SizeTask* task);
  int StartPendingTask();
  // Running tasks that hold a slot: their scan has not ended.
  uint32_t ScanningTasks() const;
  // The run's actions leave it (they have ended or are ended next).
  std::unique_ptr<KVX_SizeActionsCtrl> TakeActions(KVX_SizeTask* task, tagKVX_TASK_END* end);
  int ManageRunningTasks(StateLock& lock);
  int CheckFreeMemory(StateLock& lock);
  // Destroys the tasks taken off the list (task manager thread, without the
  // mutex): a finished engine gives back its memory and joins its thread,
  // which must not keep status requests waiting.
  int DropUnusedTaskData();
  // Gives the memory of finished analyses back to the machine once no task
  // has run for a few loop passes (task manager thread, without the mutex).
  void TrimWhenIdle();
  int ClearTasks();
  void UpdateInputStats(KVX_SizeManager* engine);
  // A report the store could not keep is an error of the run: its process
  // log gets it (listed: the file is stored, the index is not), a run that
  // would have completed completes with errors, and its results say so.
  void AddSaveFailure(KVX_SizeTask* task, const char* reportsFolder, int listed, uint32_t error, int* finalStatus);
  void ShowRunErrors(KVX_SizeManager* engine, int finalStatus);
  // Errors the run's end added to its process log (its "Always Save" report,
  // its task logs) are the run's own: counted, and a run that would have
  // completed completes with errors.
  void CountEndErrors(KVX_SizeTask* task, tagKVX_TASK_END* end);
  // The normalised log folder in out; 0 (reported, the reason in *why when
  // given) when it is not set or is refused (KVX_CheckLogFolder).
  static int LogDirectory(const char* configured, char* out, size_t size, std::string* why = nullptr);
  // The error notification of a run that failed or completed with errors,
  // when the configuration asks for one: 1 with its parts, else 0.
  int BuildErrorNotification(KVX_SizeTask* task, int finalStatus, std::string* recipients, std::string* subject,
                             std::string* body);
  int WriteLogBlock(KVX_File* file, KVX_SizeTask* task, uint32_t reportId, int finalStatus, uint32_t errors,
                    int withRule);
  // The task logs in folder (as configured), without the state mutex.
  int WriteTasksLogIn(const char* folder, KVX_SizeTask* task, uint32_t reportId, int finalStatus);
  int WriteErrorsLogIn(const char* folder, KVX_SizeTask* task, uint32_t reportId, int finalStatus);
  // Periodic jobs and batch commands, under the state mutex.
  int RunPeriodicJobs(StateLock& lock);
  int StartPeriodicJob(KVX_PeriodicJob* job, StateLock& lock);
  int DoStartBatchCommand(tagKVX_SIZE_TASK_CMD* command);
  int DoStopBatchCommand(uint32_t batchCommandId, StateLock& lock);
  int ManageActiveTasks();
  int ManagePendingTasks(StateLock& lock);
  // Answers every queued command with 0.
  void DrainQueue();
  // Moves the next task id above every last task id the commands hold
  // (under the state mutex).
  void ContinueTaskIds();
  static void Decrease(std::atomic<uint32_t>* counter);

  int m_constructed = 0;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_QuorvellaCtrl* m_ctrl;
  KVX_SizeReportManager* m_reports;
  std::mutex* m_stateLock;
  std::atomic<int> m_state{10};
  std::atomic<int> m_stopped{0};
  std::atomic<uint32_t> m_commandsProcessed{0};
  std::atomic<uint32_t> m_pendingTasks{0};
  std::atomic<uint32_t> m_runningTasks{0};
  std::atomic<uint32_t> m_actionRuns{0};
  // Mail at a run's end goes beside the thread while the thread runs; the
  // server's stop for good sends it in place (EndRunsAtStop).
  int m_parkRuns = 1;
  std::atomic<uint32_t> m_completedTasks{0};
  std::atomic<uint32_t> m_failedTasks{0};
  std::atomic<uint32_t> m_totalErrors{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  KVX_FastDataQueue<tagKVX_SIZE_TASK_CMD*> m_queue;
  // Posting and stopping exclude each other, so nothing is queued after the
  // last drain and left unanswered.
  std::mutex m_postLock;
  KVX_List<KVX_SizeTask*> m_tasks;
  // Tasks off the list, destroyed once the mutex is let go (this thread only).
  std::vector<KVX_SizeTask*> m_retired;
  // Tasks off the list whose run's threads have not returned yet: destroyed
  // once they have (this thread only).
  std::vector<KVX_SizeTask*> m_ending;
  mutable std::mutex m_activityLock;
  std::string m_activity;
  static std::atomic<uint32_t> s_abandonedRuns;
  // The last finished runs that a new run of their command replaced, with
  // what their callers ask for once they end: results and errors. Kept few,
  // newest last (under the state mutex).
  struct EndedRun {
    uint32_t taskId = KVX_NO_ID;
    uint32_t commandId = KVX_NO_ID;
    int status = 0;
    uint32_t reportId = KVX_NO_ID;
    std::unique_ptr<KVX_ConfigObj> results;
    std::unique_ptr<KVX_ConfigObj> processLog;
  };
  static constexpr size_t kEndedRunsKept = 32;
  std::deque<EndedRun> m_endedRuns;
  const EndedRun* FindEndedRun(uint32_t taskId) const;
  void KeepEndedRun(const KVX_SizeTask* task);
  uint32_t m_pass = 0;
  int m_trimDue = 0;
  uint32_t m_idlePasses = 0;
  KVX_BatchCommandList* m_batchCommands = nullptr;
  // A stop asked for a task (or every task) while this thread may be busy
  // finishing it: its post-analysis actions give up at once.
  std::atomic<uint32_t> m_stopAskedTask{KVX_NO_ID};
  // Stops of every task queued and not yet handled.
  std::atomic<uint32_t> m_stopAllAsked{0};
  int StopAskedFor(uint32_t taskId) const;
  // The mark of a stop command, once it is handled or dropped.
  void ForgetStop(const tagKVX_SIZE_TASK_CMD* command);
  // Batch tasks waiting for a slot and running: pointers into their batch
  // commands' task lists, which own them.
  KVX_BatchTaskList m_pendingBatchTasks{0};
  KVX_BatchTaskList m_activeBatchTasks{0};
  uint32_t m_nextBatchTaskId = 0;
};
