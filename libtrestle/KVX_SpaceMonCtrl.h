#pragma once
// The disk space monitoring engine. A scheduler thread (the object's own)
// queues every enabled monitor whose time has come (its frequency in
// seconds); input workers check the queued monitors with statvfs and weigh
// their actions; output workers carry out the actions that fired (e-mail,
// analysis commands) on copies of the monitor and the action.
//
// Locking: the monitors are read and written under the state lock given to
// the constructor (the server's state mutex; without one the engine uses a
// lock of its own), and written under the list's own lock too, taken after
// it, for readers that take only that one. No lock is held during a check or an action, and the
// actions get copies, so a monitor deleted meanwhile is never touched.
// A check runs on a helper thread the worker waits for, so a hung mount
// stalls only that worker and never the stop.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SpaceMonList;

// One monitor waiting for its check.
struct tagKVX_SPACE_MON_INPUT {
  uint32_t monitorId;
  char path[KVX_PATH_SIZE];
};

// One fired action waiting to be carried out: copies, owned by the record.
struct tagKVX_SPACE_MON_OUTPUT {
  std::unique_ptr<KVX_SpaceMon> monitor;
  std::unique_ptr<KVX_SpaceMonAction> action;
};

// What one check found.
struct tagKVX_SPACE_MON_CHECK {
  int ok = 0;
  uint32_t error = 0;
  uint64_t total = 0;
  uint64_t used = 0;  // blocks in use; reserved blocks are in neither used nor free
  uint64_t free = 0;  // what an unprivileged user may still write
  uint64_t device = 0;  // the file system's device number
  int readOnly = 0;
};

// Condition types and units of a monitor action.
constexpr uint32_t KVX_SPACE_COND_GREATER = 0;
constexpr uint32_t KVX_SPACE_COND_LESS = 1;
constexpr uint32_t KVX_SPACE_COND_EQUAL = 2;
constexpr uint32_t KVX_SPACE_UNITS_MB_USED = 1;
constexpr uint32_t KVX_SPACE_UNITS_GB_USED = 2;
constexpr uint32_t KVX_SPACE_UNITS_TB_USED = 3;
constexpr uint32_t KVX_SPACE_UNITS_MB_FREE = 4;
constexpr uint32_t KVX_SPACE_UNITS_GB_FREE = 5;
constexpr uint32_t KVX_SPACE_UNITS_TB_FREE = 6;
constexpr uint32_t KVX_SPACE_UNITS_PERCENT_FREE = 7;

class KVX_SpaceMonCtrl : public KVX_ThreadObj {
 public:
  // Nothing is owned; stateLock may be null.
  KVX_SpaceMonCtrl(KVP_Config* config, KVP_ConfigUser* user, KVX_SpaceMonList* monitors,
                   std::mutex* stateLock = nullptr);
  // Stops everything first.
  ~KVX_SpaceMonCtrl() override;

  int IsConstructed() const { return m_constructed; }

  // Starts the scheduler and the workers (at least one of each). With
  // checkNow the monitors there now are checked at once, else after their
  // frequency; monitors added later are checked at once. 0 when running
  // already or a thread cannot start (then nothing runs).
  int StartProcess(uint32_t inputWorkers, uint32_t outputWorkers, int checkNow);
  // Signals and joins every thread; queued checks and actions are dropped.
  // A running action is waited for. 1.
  int StopAll();
  int IsRunning() const { return m_running.load(); }
  // Set while StopAll is under way: long actions give up.
  int IsStopping() const { return m_stopping.load(); }

  // The scheduler.
  void ThreadFunc() override;

  KVX_FastDataQueue<tagKVX_SPACE_MON_INPUT*>* GetInputQueue() { return &m_input; }
  KVX_SpaceMonList* GetMonitorList() const { return m_monitors; }
  KVP_ConfigUser* GetUser() const { return m_user; }
  KVP_Config* GetConfig() const { return m_config; }
  std::mutex* GetStateLock() const { return m_stateLock; }

  // ---- the actions (output workers; copies of the monitor and the action)
  // Starts the analysis command the action names. 1 when started.
  virtual int ExecuteCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action);
  // Starts the default analysis of the monitored path. 1 when started.
  virtual int ExecuteDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action);

  // ---- the rules, public for their tests
  // Checks path with statvfs.
  static tagKVX_SPACE_MON_CHECK CheckPath(const char* path);
  // 1 when the action's condition holds for these sizes; units 0 (or any
  // unknown) never hold.
  static int IsConditionMet(const KVX_SpaceMonAction* action, uint64_t used, uint64_t free);
  // Seconds of an action's repeat time (units 0 seconds, 1 minutes, 2 hours, 3 days).
  static uint64_t GetRepeatSeconds(const KVX_SpaceMonAction* action);
  // Applies a check to the monitor (caller holds the state lock): sizes,
  // status, errors and auto disable, then each action's trigger state. The
  // actions that fire now are appended to fired (copies). now: absolute
  // time (what people read); steady: the monotonic clock in the same units,
  // which a repeat's wait is counted on (an action that fired before this
  // process waits what the wall clock leaves of it, never more than the
  // wait). Without steady, the monotonic clock moved with the wall clock.
  static void ApplyCheck(KVX_SpaceMon* monitor, const tagKVX_SPACE_MON_CHECK& check, uint64_t now,
                         std::vector<std::unique_ptr<tagKVX_SPACE_MON_OUTPUT>>* fired) {
    ApplyCheck(monitor, check, now, static_cast<int64_t>(now), fired);
  }
  static void ApplyCheck(KVX_SpaceMon* monitor, const tagKVX_SPACE_MON_CHECK& check, uint64_t now, int64_t steady,
                         std::vector<std::unique_ptr<tagKVX_SPACE_MON_OUTPUT>>* fired);
  // The e-mail of a fired action: subject, and a body in HTML (format 0,
  // outside texts escaped) or plain text.
  static void BuildEmail(const KVX_SpaceMon* monitor, const KVX_SpaceMonAction* action, std::string* subject,
                         std::string* body, int* html);

 protected:
  // Sends the action's e-mail through the user configuration's mail server.
  virtual int SendEmail(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action);
  // The lock of the monitors (and, in a server, of everything it shares).
  std::mutex* StateMutex() { return m_stateLock != nullptr ? m_stateLock : &m_ownLock; }
  // A check fired an action or re-armed one (under the state lock, before
  // the fired actions run): a server keeps the monitors' alert state here.
  virtual void AlertStateChanged() {}

 private:
  void InputWorker();
  void OutputWorker();
  // Runs one fired action: e-mail, then the command.
  void RunOutput(tagKVX_SPACE_MON_OUTPUT* output);
  // The check of one queued monitor, waited for until it ends or the engine stops.
  int RunCheck(const char* path, tagKVX_SPACE_MON_CHECK* result);
  void QueueDueMonitors(bool firstPass, bool checkNow);
  void FinishCheck(uint32_t monitorId, const char* path, const tagKVX_SPACE_MON_CHECK& check);
  void DrainQueues();
  void JoinWorkers();

  int m_constructed = 0;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_SpaceMonList* m_monitors;
  std::mutex* m_stateLock;
  std::mutex m_ownLock;
  std::atomic<int> m_running{0};
  std::atomic<int> m_stopping{0};
  int m_checkNow = 0;
  KVX_FastDataQueue<tagKVX_SPACE_MON_INPUT*> m_input;
  KVX_FastDataQueue<tagKVX_SPACE_MON_OUTPUT*> m_output;
  std::vector<std::thread> m_workers;
  // Scheduler state (under the state lock): when each monitor is due
  // (steady seconds) and which are queued or being checked.
  std::map<uint32_t, int64_t> m_due;
  std::map<uint32_t, int> m_inFlight;
};
