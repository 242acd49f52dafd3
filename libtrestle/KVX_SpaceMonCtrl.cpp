/*
 * Watches free disk space and raises alerts when the conditions set on a path come true.
 * QueueDueMonitors puts a monitor's id and path on the input queue; an input worker measures the
 * path in RunCheck and FinishCheck writes the result back. ApplyCheck decides which actions fire,
 * and their copies travel over the output queue to RunOutput, which mails or starts a command. The
 * monitor list, m_due and m_inFlight are touched under StateMutex, while measuring and acting
 * happen outside it. StartProcess begins a run and StopAll ends it, after which StartProcess may
 * begin another.
 */
#include "libtrestle/KVX_SpaceMonCtrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Volumes.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestle/KVX_UserMail.h"

namespace {

// Capacity given to both queues. A check that finds no room is tried again on a later pass; an
// action that finds none is reported and dropped.
constexpr uint32_t kQueueSize = 256;
// How often the scheduler looks for due monitors and workers look at the stop flag.
constexpr uint32_t kTickMs = 200;

// Due times use the monotonic clock, so setting the system time neither delays checks nor sets off
// a burst of them.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// to_chars ignores the locale, so the decimal sign is a point everywhere: 33.333 gives "33.33". It
// writes no terminating zero, hence the string built from the start and end pointers.
std::string Percent(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

std::string Size(uint64_t bytes) {
  char buffer[KVX_NAME_SIZE];
  return KVX_FormatSize(bytes, buffer, sizeof(buffer));
}

}  // namespace

// The pointers are kept, not owned, so they must outlive the threads. A null user leaves
// monitoring working and makes SendEmail return 0.
KVX_SpaceMonCtrl::KVX_SpaceMonCtrl(KVP_Config* config, KVP_ConfigUser* user, KVX_SpaceMonList* monitors,
                                   std::mutex* stateLock)
    : m_config(config),
      m_user(user),
      m_monitors(monitors),
      m_stateLock(stateLock),
      m_input(kQueueSize),
      m_output(kQueueSize) {
  // StartProcess refuses to run unless this is 1, which is why the scheduler and FinishCheck use
  // m_monitors without testing it for null.
  m_constructed = KVX_ThreadObj::IsValid() && m_monitors != nullptr && m_input.IsValid() && m_output.IsValid() ? 1 : 0;
}

// By the time this runs, a derived class's part is gone, and with it its overrides of the virtual
// actions. Such a class must call StopAll in its own destructor.
KVX_SpaceMonCtrl::~KVX_SpaceMonCtrl() { StopAll(); }

// ---- start and stop

int KVX_SpaceMonCtrl::StartProcess(uint32_t inputWorkers, uint32_t outputWorkers, int checkNow) {
  if (!m_constructed) return 0;
  if (m_running.load()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl::StartProcess: already running");
    return 0;
  }
  // Cleared before any worker exists: a worker that saw the 1 left by an earlier StopAll would
  // leave its loop at once.
  m_stopping.store(0);
  m_checkNow = checkNow;
  {
    // Each run starts with no history. An id whose check was abandoned by the last stop is still
    // in m_inFlight, and would keep that monitor from being queued again.
    std::lock_guard<std::mutex> hold(*StateMutex());
    m_due.clear();
    m_inFlight.clear();
  }
  if (inputWorkers == 0) inputWorkers = 1;
  if (outputWorkers == 0) outputWorkers = 1;
  // Thread creation can throw halfway through. The workers already started are then told to stop
  // and joined, as destroying a joinable std::thread would end the process.
  try {
    for (uint32_t i = 0; i < inputWorkers; ++i) m_workers.emplace_back(&KVX_SpaceMonCtrl::InputWorker, this);
    for (uint32_t i = 0; i < outputWorkers; ++i) m_workers.emplace_back(&KVX_SpaceMonCtrl::OutputWorker, this);
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl::StartProcess: cannot start worker threads");
    m_stopping.store(1);
    JoinWorkers();
    return 0;
  }
  // The scheduler starts last, when the workers are there to take what it queues and m_checkNow is
  // set for its first pass.
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl::StartProcess: cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_stopping.store(1);
    JoinWorkers();
    return 0;
  }
  m_running.store(1);
  return 1;
}

// The order matters: the scheduler ends first so nothing new is queued, then the workers, and the
// queues are emptied when no thread uses them. The destructor calls this too, also when nothing
// was started.
int KVX_SpaceMonCtrl::StopAll() {
  m_stopping.store(1);
  Unlock("KVX_SpaceMonCtrl::StopAll");
  Wait(KVX_INFINITE);
  JoinWorkers();
  DrainQueues();
  m_running.store(0);
  return 1;
}

void KVX_SpaceMonCtrl::JoinWorkers() {
  for (std::thread& worker : m_workers)
    if (worker.joinable()) worker.join();
  m_workers.clear();
}

// The queues hold bare pointers, so what was not taken must be deleted here. A time-out of 0 makes
// Get return at once when a queue is empty.
void KVX_SpaceMonCtrl::DrainQueues() {
  tagKVX_SPACE_MON_INPUT* input = nullptr;
  while (m_input.Get(&input, 0) == KVX_WAIT_OK) delete input;
  tagKVX_SPACE_MON_OUTPUT* output = nullptr;
  while (m_output.Get(&output, 0) == KVX_WAIT_OK) delete output;
}

// ---- scheduler

void KVX_SpaceMonCtrl::ThreadFunc() {
  bool first = true;
  // The first pass runs before any wait, so with checkNow the checks are queued without a tick's
  // delay. The wait doubles as the tick and as the stop signal.
  do {
    QueueDueMonitors(first, m_checkNow != 0);
    first = false;
  } while (GetStopEvent()->Wait(kTickMs) != KVX_WAIT_OK);
}

void KVX_SpaceMonCtrl::QueueDueMonitors(bool firstPass, bool checkNow) {
  // Taken once, so that all monitors in a pass are compared with the same moment, in milliseconds.
  const int64_t now = SteadyMs();
  std::lock_guard<std::mutex> hold(*StateMutex());
  for (auto* item = m_monitors->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SpaceMon* monitor = item->GetPayload();
    const uint32_t id = monitor->GetMonitorId();
    // A monitor enabled again is checked at once.
    if (!monitor->IsEnabled()) {
      m_due.erase(id);
      continue;
    }
    // Milliseconds, with a frequency of 0 counted as one second: 60 gives 60000, 0 gives 1000.
    const int64_t period = static_cast<int64_t>(monitor->GetFrequency() != 0 ? monitor->GetFrequency() : 1) * 1000;
    auto due = m_due.find(id);
    // With a period of 60000 and now at 5000, a monitor met on the first pass without checkNow is
    // due at 65000. One first seen later, or with checkNow, is due at 5000 and is queued in this
    // same pass.
    if (due == m_due.end()) due = m_due.emplace(id, firstPass && !checkNow ? now + period : now).first;
    // A monitor still queued or being checked is skipped, so a slow path has one check outstanding
    // at most. Its due time stays, and it is queued on the first pass after the check finishes if
    // that time has passed.
    if (m_inFlight.count(id) != 0 || now < due->second) continue;
    auto* input = new (std::nothrow) tagKVX_SPACE_MON_INPUT;
    if (input == nullptr) continue;
    input->monitorId = id;
    KVX_StrnCpy(input->path, monitor->GetPath(), sizeof(input->path));
    // When the queue refuses the record, the due time is left alone and the next pass tries again.
    if (!m_input.Put(input)) {
      delete input;
      continue;
    }
    // Set after Put, when a worker may already have the record. That worker cannot clear the mark
    // too early, because FinishCheck needs the state lock held here.
    m_inFlight[id] = 1;
    // Counted from now and not from the missed due time, so a late check is not followed by a run
    // of catch-up checks.
    due->second = now + period;
  }
  // Forget monitors that are gone.
  for (auto due = m_due.begin(); due != m_due.end();) {
    // The null argument asks only whether the id still exists. Without this pruning, a later
    // monitor with the same id would inherit the old due time.
    if (m_monitors->GetMonitor(due->first, nullptr))
      ++due;
    else
      due = m_due.erase(due);
  }
}

// ---- checks

tagKVX_SPACE_MON_CHECK KVX_SpaceMonCtrl::CheckPath(const char* path) {
  tagKVX_SPACE_MON_CHECK check;
  // An unset path is reported as a missing one, so ApplyCheck handles it like any other failed
  // check.
  if (path == nullptr || path[0] == 0) {
    check.error = ENOENT;
    return check;
  }
  // Measured and named (its device) through one descriptor.
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) {
    check.error = static_cast<uint32_t>(errno);
    return check;
  }
  struct statvfs info = {};
  struct stat where = {};
  if (fstatvfs(fd, &info) != 0 || fstat(fd, &where) != 0) {
    // errno is saved before close, which may change it.
    check.error = static_cast<uint32_t>(errno);
    close(fd);
    return check;
  }
  close(fd);
  check.ok = 1;
  check.device = static_cast<uint64_t>(where.st_dev);
  const tagKVX_DISK_SPACE space = KVX_DiskSpaceOf(info);
  check.total = space.total;
  check.used = space.used;
  check.free = space.available;
  check.readOnly = (info.f_flag & ST_RDONLY) != 0 ? 1 : 0;
  return check;
}

// Returns 0 only when the engine stops before the answer arrives, and *result is then untouched.
int KVX_SpaceMonCtrl::RunCheck(const char* path, tagKVX_SPACE_MON_CHECK* result) {
  // The helper owns what it writes, so a worker that stops waiting leaves
  // nothing behind that the helper could still touch.
  struct Shared {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::string path;
    tagKVX_SPACE_MON_CHECK check;
  };
  std::shared_ptr<Shared> shared;
  try {
    shared = std::make_shared<Shared>();
    // A copy, because the caller's path belongs to a queue record that is freed when the worker
    // gives up waiting.
    shared->path = path;
    // Detached, since a call stuck on a hung mount cannot be interrupted and joining it would hold
    // up the stop. It uses the shared block and the static CheckPath but not this object, which it
    // may outlive.
    std::thread([shared]() {
      tagKVX_SPACE_MON_CHECK check = CheckPath(shared->path.c_str());
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->check = check;
      shared->finished = true;
      shared->done.notify_all();
    }).detach();
  } catch (const std::exception&) {
    *result = CheckPath(path);
    // With no helper to be had, the check was made on the worker itself, so here a stop has to
    // wait for it.
    return 1;
  }
  std::unique_lock<std::mutex> hold(shared->lock);
  // The stop flag does not signal this condition variable, so the wait is cut into ticks to look
  // at it. Testing finished each time also covers spurious wake-ups and a helper that was done
  // before the wait began.
  while (!shared->finished) {
    if (m_stopping.load()) return 0;
    shared->done.wait_for(hold, std::chrono::milliseconds(kTickMs));
  }
  *result = shared->check;
  return 1;
}

void KVX_SpaceMonCtrl::InputWorker() {
  while (!m_stopping.load()) {
    tagKVX_SPACE_MON_INPUT* input = nullptr;
    if (m_input.Get(&input, kTickMs) != KVX_WAIT_OK || input == nullptr) continue;
    std::unique_ptr<tagKVX_SPACE_MON_INPUT> hold(input);
    tagKVX_SPACE_MON_CHECK check;
    // Leaving here keeps the id in m_inFlight, which the next StartProcess clears.
    if (!RunCheck(input->path, &check)) break;
    FinishCheck(input->monitorId, input->path, check);
  }
}

void KVX_SpaceMonCtrl::FinishCheck(uint32_t monitorId, const char* path, const tagKVX_SPACE_MON_CHECK& check) {
  std::vector<std::unique_ptr<tagKVX_SPACE_MON_OUTPUT>> fired;
  {
    std::lock_guard<std::mutex> hold(*StateMutex());
    // Done before the monitor is looked up, so the mark goes away even when the result is
    // discarded. A monitor moved to a new path can then be queued again.
    m_inFlight.erase(monitorId);
    KVX_SpaceMon* monitor = nullptr;
    // A monitor deleted, disabled or moved to another path meanwhile keeps
    // its state: the check is not about it any more.
    if (!m_monitors->GetMonitor(monitorId, &monitor) || !monitor->IsEnabled() || strcmp(monitor->GetPath(), path) != 0)
      return;
    const int enabled = monitor->IsEnabled();
    // Read before ApplyCheck overwrites it; a failed check leaves 5. For failure, failure, success
    // with no action triggered, failure, the first and the last failure are logged.
    const uint32_t previous = monitor->GetRepStatus();
    // What the actions have fired, to see whether the check changed it.
    std::vector<std::pair<int, uint64_t>> before;
    for (auto* item = monitor->GetActionList()->GetHead(); item != nullptr; item = item->GetNext())
      before.emplace_back(item->GetPayload()->IsTriggered(), item->GetPayload()->GetTriggerTime());
    // Status readers may hold only the list's own lock.
    KVX_Event* ready = m_monitors->GetReady();
    // The event serves as the list's lock: Wait takes it and Set gives it back, which is done only
    // if the wait succeeded.
    const bool listHeld = ready->Wait(KVX_INFINITE) == KVX_WAIT_OK;
    // Nanoseconds divided by 100 give the units of absolute time, so 2 seconds become 20,000,000.
    const int64_t steady =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() /
        100;
    ApplyCheck(monitor, check, KVX_GetAbsTime(), steady, &fired);
    if (listHeld) ready->Set();
    size_t index = 0;
    bool changed = false;
    for (auto* item = monitor->GetActionList()->GetHead(); item != nullptr; item = item->GetNext(), ++index)
      changed = changed || index >= before.size() ||
                before[index] != std::make_pair(item->GetPayload()->IsTriggered(), item->GetPayload()->GetTriggerTime());
    // Kept before the actions run, so a restart never sends an alert twice.
    if (changed) AlertStateChanged();
    // Once per run of failures: a path that stays missing would fill the log.
    if (!check.ok && previous != 5) {
      char reason[KVX_ERROR_TEXT_SIZE];
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SpaceMonCtrl: cannot check disk space - %s (%s)", path,
                 KVX_GetErrorDescr(check.error, reason, sizeof(reason)));
    }
    // The flag differs when ApplyCheck has just disabled the monitor for its errors.
    if (monitor->IsEnabled() != enabled) m_monitors->UpdateMonitorsStatus();
  }
  for (auto& output : fired) {
    // Once Put succeeds the queue owns the record and a worker may already have freed it, so
    // release merely drops the pointer. On failure the unique_ptr still owns and frees it.
    if (m_output.Put(output.get())) {
      output.release();
    } else {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl: action queue overflow - %s", path);
    }
  }
}

void KVX_SpaceMonCtrl::ApplyCheck(KVX_SpaceMon* monitor, const tagKVX_SPACE_MON_CHECK& check, uint64_t now,
                                  int64_t steady, std::vector<std::unique_ptr<tagKVX_SPACE_MON_OUTPUT>>* fired) {
  // Set for failed checks too. A failure then leaves the sizes and every action's trigger state as
  // they were, so an unreachable path neither fires nor re-arms anything.
  monitor->SetUpdateTime(now);
  if (!check.ok) {
    char reason[KVX_ERROR_TEXT_SIZE];
    char text[KVX_NAME_SIZE];
    snprintf(text, sizeof(text), "%s", KVX_GetErrorDescr(check.error, reason, sizeof(reason)));
    monitor->AddError();
    monitor->SetStatus(0);
    monitor->SetRepStatus(5);
    monitor->SetStatusString(text);
    // A maximum of 0 turns automatic disabling off. With a maximum of 3, the check that brings the
    // count to 3 disables the monitor, and status 10 replaces the 0 set above.
    if (monitor->GetAutoDisable() && monitor->GetMaxErrorCount() != 0 &&
        monitor->GetErrorCount() >= monitor->GetMaxErrorCount()) {
      monitor->SetEnabled(0);
      monitor->SetStatus(10);
    }
    return;
  }
  monitor->SetTotalDiskSpace(check.total);
  monitor->SetFreeDiskSpace(check.free);
  monitor->SetUsedDiskSpace(check.used);
  monitor->SetDevice(check.device);
  monitor->SetFreeSpacePercent(KVX_DiskFreePercent(check.used, check.free));
  monitor->SetReadOnly(check.readOnly);
  monitor->SetStatus(1);
  // Fired actions are gathered first and packed after the loop, so the monitor copies carry the
  // final status, not one from halfway through.
  std::vector<std::unique_ptr<KVX_SpaceMonAction>> actions;
  int anyTriggered = 0;
  // The status is the one of the action that fired last and still holds,
  // also when it fired before a restart.
  const KVX_SpaceMonAction* latest = nullptr;
  for (auto* item = monitor->GetActionList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SpaceMonAction* action = item->GetPayload();
    if (IsConditionMet(action, check.used, check.free)) {
      // An action fires when its condition becomes true, not at each check. For "less than 10
      // percent free", readings of 9, 8, 11, 9 fire at the first 9 and again at the last; only a
      // repeat would fire at 8.
      bool fire = !action->IsTriggered();
      if (!fire && action->GetRepeatAction()) {
        // In the clock's units, to match the steady times. A repeat time of 0 fires at each check
        // while the condition holds.
        const uint64_t wait = GetRepeatSeconds(action) * KVX_ABS_TIME_PER_SECOND;
        if (!action->IsTriggerSteadyKnown()) {
          // Fired before this process: what the wall clock says has passed,
          // from none (a clock now behind it) to the whole wait.
          uint64_t since = now >= action->GetTriggerTime() ? now - action->GetTriggerTime() : 0;
          // Take a one-hour repeat that fired 1000 seconds ago by the wall clock: its start is put
          // 1000 seconds back and 2600 remain. After two hours the cap gives 3600 and it fires
          // now.
          if (since > wait) since = wait;
          // The result may be negative soon after boot, which the signed type allows.
          action->SetTriggerSteady(steady - static_cast<int64_t>(since));
        }
        fire = steady - action->GetTriggerSteady() >= static_cast<int64_t>(wait);
      }
      if (fire) {
        action->SetTriggered(1);
        action->SetTriggerTime(now);
        action->SetTriggerSteady(steady);
        action->AddTrigger();
        // A null fired asks for the state changes alone. Nothing is then gathered, so the last
        // loop does not dereference it.
        if (fired != nullptr) actions.emplace_back(new (std::nothrow) KVX_SpaceMonAction(*action));
      }
    } else if (action->IsTriggered()) {
      // Re-arms the action: the next time the condition is met it fires without waiting for the
      // repeat time.
      action->SetTriggered(0);
    }
    if (action->IsTriggered()) {
      anyTriggered = 1;
      // On equal trigger times the action later in the list wins, so the last of several fired by
      // one check gives the status.
      if (latest == nullptr || action->GetTriggerTime() >= latest->GetTriggerTime()) latest = action;
    }
  }
  if (!anyTriggered) {
    monitor->SetRepStatus(1);
    monitor->SetStatusString("");
  } else {
    monitor->SetRepStatus(latest->GetRepStatus());
    monitor->SetStatusString(latest->GetRepStatusString());
  }
  for (auto& action : actions) {
    // A copy that could not be allocated is skipped; the action still counts as triggered.
    if (!action) continue;
    auto output = std::make_unique<tagKVX_SPACE_MON_OUTPUT>();
    output->monitor.reset(new (std::nothrow) KVX_SpaceMon(*monitor));
    if (!output->monitor || !output->monitor->IsValid()) continue;
    output->action = std::move(action);
    fired->push_back(std::move(output));
  }
}

// Turns the sizes into the action's unit, then compares. Units are powers of 1024, and a null
// action or an unknown unit or comparison gives 0.
int KVX_SpaceMonCtrl::IsConditionMet(const KVX_SpaceMonAction* action, uint64_t usedBytes, uint64_t free) {
  if (action == nullptr) return 0;
  const double used = static_cast<double>(usedBytes);
  const double mb = 1024.0 * 1024.0;
  double value = 0;
  switch (action->GetCondUnits()) {
    case KVX_SPACE_UNITS_MB_USED: value = used / mb; break;
    case KVX_SPACE_UNITS_GB_USED: value = used / (mb * 1024.0); break;
    case KVX_SPACE_UNITS_TB_USED: value = used / (mb * 1024.0 * 1024.0); break;
    case KVX_SPACE_UNITS_MB_FREE: value = static_cast<double>(free) / mb; break;
    case KVX_SPACE_UNITS_GB_FREE: value = static_cast<double>(free) / (mb * 1024.0); break;
    case KVX_SPACE_UNITS_TB_FREE: value = static_cast<double>(free) / (mb * 1024.0 * 1024.0); break;
    case KVX_SPACE_UNITS_PERCENT_FREE:
      value = KVX_DiskFreePercent(usedBytes, free);
      break;
    default:
      return 0;
  }
  const double limit = action->GetCondValue();
  // Equal rounds the measured value down but not the limit: 10.7 GB used equals a limit of 10,
  // while a limit of 10.5 matches nothing.
  switch (action->GetCondType()) {
    case KVX_SPACE_COND_GREATER: return value > limit ? 1 : 0;
    case KVX_SPACE_COND_LESS: return value < limit ? 1 : 0;
    // Equal in whole units: the sizes never match a limit to the byte.
    case KVX_SPACE_COND_EQUAL: return std::floor(value) == limit ? 1 : 0;
    default: return 0;
  }
}

// A value of 2 with units 2 gives 7200. Unknown units count as seconds.
uint64_t KVX_SpaceMonCtrl::GetRepeatSeconds(const KVX_SpaceMonAction* action) {
  const uint64_t value = action->GetRepeatTimeValue();
  switch (action->GetRepeatTimeUnits()) {
    case 0: return value;
    case 1: return value * 60;
    case 2: return value * 3600;
    case 3: return value * 86400;
    default: return value;
  }
}

// ---- actions

void KVX_SpaceMonCtrl::OutputWorker() {
  // The monitors' stop ends a mail to a server that keeps it waiting.
  KVX_SmtpClient::SetThreadStop(&m_stopping);
  // A stop leaves waiting records in the queue, and DrainQueues deletes them once this thread is
  // joined.
  while (!m_stopping.load()) {
    tagKVX_SPACE_MON_OUTPUT* output = nullptr;
    if (m_output.Get(&output, kTickMs) != KVX_WAIT_OK || output == nullptr) continue;
    std::unique_ptr<tagKVX_SPACE_MON_OUTPUT> hold(output);
    RunOutput(output);
  }
}

void KVX_SpaceMonCtrl::RunOutput(tagKVX_SPACE_MON_OUTPUT* output) {
  KVX_SpaceMon* monitor = output->monitor.get();
  KVX_SpaceMonAction* action = output->action.get();
  // The result is ignored on purpose of order alone: a mail that fails does not keep the command
  // from running.
  if (action->GetSendEmail()) SendEmail(monitor, action);
  if (!action->GetExecuteCommand()) return;
  switch (action->GetCommandType()) {
    case KVX_SPACE_CMD_NAMED:
      ExecuteCommand(monitor, action);
      break;
    case KVX_SPACE_CMD_DEFAULT:
      ExecuteDefaultCommand(monitor, action);
      break;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl: invalid command type - %" PRIu32, action->GetCommandType());
      break;
  }
}

// This class starts no command: it logs the name and returns 0. A derived class overrides it to do
// the work, and is called on an output worker with no lock held.
int KVX_SpaceMonCtrl::ExecuteCommand(KVX_SpaceMon* /*monitor*/, KVX_SpaceMonAction* action) {
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl::ExecuteCommand: no analysis commands here - %s",
             action->GetCommandName());
  return 0;
}

int KVX_SpaceMonCtrl::ExecuteDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* /*action*/) {
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl::ExecuteDefaultCommand: no analysis commands here - %s",
             monitor->GetPath());
  return 0;
}

void KVX_SpaceMonCtrl::BuildEmail(const KVX_SpaceMon* monitor, const KVX_SpaceMonAction* action,
                                  std::string* subject, std::string* body, int* html) {
  *subject = std::string("Disk Space Monitor - ") + KVX_VisibleText(monitor->GetPath());
  *html = action->GetEmailFormat() == 0 ? 1 : 0;
  const std::string total = Size(monitor->GetTotalDiskSpace());
  const std::string free = Size(monitor->GetFreeDiskSpace());
  // Free over what users hold and may write (df's whole), to the hundredth:
  // the percent kept is df's whole number, which reads as cut with decimals.
  uint64_t used = monitor->GetUsedDiskSpace();
  if (used == 0 && monitor->GetTotalDiskSpace() > monitor->GetFreeDiskSpace())
    used = monitor->GetTotalDiskSpace() - monitor->GetFreeDiskSpace();
  // Reserved blocks are left out. With a total of 100, 60 used and 30 free, the whole is 90 and
  // the mail says 33.33 %, not 30.
  const uint64_t whole = used + monitor->GetFreeDiskSpace();
  // When both sizes are 0, the stored percent is used instead of dividing by zero.
  const std::string percent =
      Percent(whole != 0 ? 100.0 * static_cast<double>(monitor->GetFreeDiskSpace()) / static_cast<double>(whole)
                         : monitor->GetFreeSpacePercent()) +
      " %";
  // Taken from the action and not the monitor, whose status may come from another action. An empty
  // text leaves the status line out of both formats.
  const char* status = action->GetRepStatusString();
  if (*html) {
    const std::string path = KVX_FormatHtmlString(monitor->GetPath());
    *body = "<html><body>\n<h3>Disk Space Monitor - " + path + "</h3>\n<table>\n";
    *body += "<tr><td>Path</td><td>" + path + "</td></tr>\n";
    *body += "<tr><td>Total</td><td>" + KVX_FormatHtmlString(total.c_str()) + "</td></tr>\n";
    *body += "<tr><td>Free</td><td>" + KVX_FormatHtmlString(free.c_str()) + "</td></tr>\n";
    *body += "<tr><td>Free Percent</td><td>" + KVX_FormatHtmlString(percent.c_str()) + "</td></tr>\n";
    if (status[0] != 0) *body += "<tr><td>Status</td><td>" + KVX_FormatHtmlString(status) + "</td></tr>\n";
    *body += "</table>\n</body></html>\n";
    return;
  }
  *body = *subject + "\r\n\r\n";
  *body += std::string("Path: ") + KVX_VisibleText(monitor->GetPath()) + "\r\n";
  *body += "Total: " + total + "\r\n";
  *body += "Free: " + free + "\r\n";
  *body += "Free Percent: " + percent + "\r\n";
  if (status[0] != 0) *body += std::string("Status: ") + status + "\r\n";
}

// Runs without the state lock and passes the mutex on to the mail call. A failed mail is not
// queued again here.
int KVX_SpaceMonCtrl::SendEmail(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action) {
  if (m_user == nullptr) return 0;
  std::string subject, body, why;
  int html = 0;
  BuildEmail(monitor, action, &subject, &body, &html);
  if (!KVX_SendUserMail(m_user, StateMutex(), action->GetEmailAddress(), subject.c_str(), body.c_str(), html, {},
                        &why)) {
    // Notifications switched off are no failure of the monitor.
    if (why != "E-Mail Notifications are disabled")
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonCtrl::SendEmail: %s", why.c_str());
    return 0;
  }
  return 1;
}
