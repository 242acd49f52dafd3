#pragma once
// One run of one analysis command on the server, around its own scan engine.
// The task manager thread creates, starts, pauses, stops and finishes it;
// other threads read its id, status and report id under the server-state
// mutex.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/scan/KVX_SizeManager.h"

class KVP_Config;
class KVX_SizeActionsCtrl;
class KVX_SizeConfigUser;

// Task status codes.
constexpr int KVX_TASK_ERROR = 0;
constexpr int KVX_TASK_COMPLETED = 1;
constexpr int KVX_TASK_IDLE = 10;
constexpr int KVX_TASK_RUNNING = 11;
constexpr int KVX_TASK_PAUSED = 12;
constexpr int KVX_TASK_PENDING = 14;
constexpr int KVX_TASK_CANCELED = 17;
constexpr int KVX_TASK_COMPLETED_ERRORS = 22;
constexpr int KVX_TASK_COMPLETED_CHANGES = 23;
constexpr int KVX_TASK_ABORTED = 24;

// A run that reached its end: its results are there, even when it could not
// read every input or found changes on the way.
inline bool KVX_IsTaskCompleted(int status) {
  return status == KVX_TASK_COMPLETED || status == KVX_TASK_COMPLETED_ERRORS || status == KVX_TASK_COMPLETED_CHANGES;
}

// What finishing a run carries past the post-analysis actions that go on
// after its scan.
// How far a run's end has come; the mail goes on beside the task manager
// thread, and the end goes on from there once it is sent or given up.
constexpr int KVX_END_SCANNED = 0;  // the scan and the actions have ended
constexpr int KVX_END_MAILED = 1;   // its report was mailed (or needed no mail)
constexpr int KVX_END_STORED = 2;   // stored, logs written, the notification is next
constexpr int KVX_END_REPORTED = 3;  // its report went to the store (beside the task manager's thread)

// What the store of a run's report, made beside the task manager's thread,
// came back with.
struct tagKVX_RUN_STORED {
  int saved = 0;
  uint32_t reportId = KVX_NO_ID;
  uint32_t error = 0;
};

struct tagKVX_TASK_END {
  int stage = KVX_END_SCANNED;
  int store = 0;  // the report is stored
  uint32_t reportId = KVX_NO_ID;
  int finalStatus = 0;
  uint32_t errors = 0;
  uint32_t files = 0;
  uint64_t space = 0;
  uint32_t keepReports = 0;
  std::string reportsFolder;
  // The report's store (KVX_END_REPORTED): since when (steady clock, ms)
  // and what it came back with, once it has.
  uint64_t storeSince = 0;
  std::shared_ptr<tagKVX_RUN_STORED> stored;
};

class KVX_SizeTask : public KVX_Object {
 public:
  KVX_SizeTask(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options);
  // A scan still running or paused is stopped first: its threads must not
  // outlive the engine.
  ~KVX_SizeTask() override;
  KVX_SizeTask(const KVX_SizeTask&) = delete;
  KVX_SizeTask& operator=(const KVX_SizeTask&) = delete;

  int IsConstructed() const { return m_constructed; }

  uint32_t GetTaskId() const { return m_taskId.load(); }
  void SetTaskId(uint32_t id) { m_taskId.store(id); }
  // The command the task runs: a task id a command holds names its task
  // only when the task was made for that command.
  uint32_t GetCommandId() const { return m_commandId.load(); }
  void SetCommandId(uint32_t id) { m_commandId.store(id); }
  uint32_t GetReportId() const { return m_reportId.load(); }
  void SetReportId(uint32_t id) { m_reportId.store(id); }
  // Set once its report file is stored whole: a run cut after it left one
  // (the next start adds it back to the index), one cut before it none.
  int IsReportStored() const { return m_reportStored.load(); }
  std::atomic<int>* ReportStoredFlag() { return &m_reportStored; }
  int GetStatus() const { return m_status.load(); }
  void SetStatus(int status) { m_status.store(status); }
  const char* GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* name);
  KVX_SizeManager* GetSizeManager() { return m_engine.get(); }

  // What a finished run leaves for later requests once its report has been
  // cleared: a copy of the results object and the process log's stored form.
  int KeepRunOutputs();
  const KVX_ConfigObj* GetKeptResults() const { return &m_keptResults; }
  const KVX_ConfigObj* GetKeptProcessLog() const { return &m_keptProcessLog; }

  // The run's post-analysis actions while they go on after its scan, or the
  // mail of its end (the task manager thread only): the run finishes once
  // they end or a stop ends them. Null when none run.
  KVX_SizeActionsCtrl* GetActions() const { return m_actions.get(); }
  // What those are: the actions (KVX_END_SCANNED), the mail of its end
  // (KVX_END_MAILED) or the store of its report (KVX_END_REPORTED).
  int GetEndStage() const { return m_end.stage; }
  const tagKVX_TASK_END& GetEnd() const { return m_end; }
  void SetActions(std::unique_ptr<KVX_SizeActionsCtrl> actions, const tagKVX_TASK_END& end);
  std::unique_ptr<KVX_SizeActionsCtrl> TakeActions(tagKVX_TASK_END* end);

  // A stop asked while its scan runs (task manager thread): when (steady
  // clock, ms; 0 for none) and whether it was a stop by request. The run
  // finishes once its scan has ended.
  uint64_t GetStopAskedAt() const { return m_stopAskedAt.load(); }
  int GetStopAskedFlag() const { return m_stopAskedFlag.load(); }
  void SetStopAsked(uint64_t at, int stopped) {
    m_stopAskedFlag.store(stopped);
    m_stopAskedAt.store(at);
  }
  // Its scan did not end after the stop: the run reads canceled and its
  // engine is never waited for; it is destroyed once its threads return.
  int IsLeft() const { return m_left.load(); }
  void SetLeft() { m_left.store(1); }
  // The task goes from the list once its run has finished (a stopped batch's).
  int GetDropWhenEnded() const { return m_dropWhenEnded; }
  void SetDropWhenEnded() { m_dropWhenEnded = 1; }

  // Name of a status in status objects and web pages ("Failed" for 0 and 24,
  // "Completed" for 1, 22 and 23, "INV" for paused and unknown codes).
  static const char* GetStatusName(int status);

 private:
  int m_constructed = 0;
  std::atomic<uint32_t> m_taskId{KVX_NO_ID};
  std::atomic<uint32_t> m_commandId{KVX_NO_ID};
  std::atomic<uint32_t> m_reportId{KVX_NO_ID};
  std::atomic<int> m_status{KVX_TASK_IDLE};
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  std::unique_ptr<KVX_SizeManager> m_engine;
  char m_commandName[KVX_NAME_SIZE] = {};
  KVX_ConfigObj m_keptResults;
  KVX_ConfigObj m_keptProcessLog;
  // They work on the engine's report: they go before the engine.
  std::unique_ptr<KVX_SizeActionsCtrl> m_actions;
  tagKVX_TASK_END m_end;
  std::atomic<uint64_t> m_stopAskedAt{0};
  std::atomic<int> m_stopAskedFlag{0};
  std::atomic<int> m_left{0};
  int m_dropWhenEnded = 0;
  std::atomic<int> m_reportStored{0};
};
