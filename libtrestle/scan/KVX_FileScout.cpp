/*
 * Counts the files and bytes below the inputs by letting the scanner walk them and consuming the
 * file tasks it hands out. Init takes the inputs and makes a default command; StartProcess then
 * fills a pool of tasks, starts the walk and last the scout's own thread. Tasks go round: free
 * queue, walk, work queue, ThreadFunc with its callback, free queue again. The totals come from
 * the scanner's counters, not from the tasks, and reach readers on other threads through atomics.
 */
#include "libtrestle/scan/KVX_FileScout.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

namespace {

// Number of file tasks going round between the two queues. Each queue is made one larger, so
// either can hold the whole pool.
constexpr uint32_t kTasks = 256;

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

KVX_FileScout::KVX_FileScout(KVP_Config* config, KVP_ConfigUser* user)
    : m_config(config),
      m_user(user),
      m_results("Results"),
      m_log(config, user),
      m_freeTasks(kTasks + 1),
      m_workTasks(kTasks + 1),
      m_scanner(user) {}

// StopProcess(0) ends a running count without marking it canceled and returns at once when none
// runs; the Wait below then collects a thread that had already finished.
KVX_FileScout::~KVX_FileScout() {
  StopProcess(0);
  Unlock("~KVX_FileScout");
  Wait(KVX_INFINITE);
  m_scanner.Stop();
}

KVP_Command* KVX_FileScout::GetCommand() { return m_command.get(); }

// The options are kept as a bare pointer and handed to the scanner by StartProcess, so they must
// still exist then.
int KVX_FileScout::Init(const KVX_List<uint32_t>* inputs, KVX_ConfigObj* options) {
  const uint32_t status = m_processStatus.load();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED || inputs == nullptr || inputs->Count() == 0) return 0;
  m_options = options;
  m_inputs = *inputs;
  // The rules of a default analysis command: the same sizes, the same
  // exclusions, so the counts match the engine's.
  m_command.reset(new (std::nothrow) KVX_SizeCommand(m_user));
  if (!m_command || !m_scanner.GetExcludeDirs()->Init(m_command->GetExcludeDirs())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileScout::Init: cannot prepare the scan");
    return 0;
  }
  return 1;
}

int KVX_FileScout::StartProcess() {
  const uint32_t status = m_processStatus.load();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED || !m_command) return 0;
  // The last count's thread is collected first, because it works on the queues and the pool
  // rebuilt below.
  Wait(KVX_INFINITE);
  KVX_FileTask* task = nullptr;
  // Both queues are emptied before the pool is cleared: they hold bare pointers to the pool's
  // tasks.
  while (m_freeTasks.Get(&task, 0) == KVX_WAIT_OK) {
  }
  while (m_workTasks.Get(&task, 0) == KVX_WAIT_OK) {
  }
  m_taskPool.clear();
  for (uint32_t i = 0; i < kTasks; ++i) {
    m_taskPool.emplace_back(new (std::nothrow) KVX_FileTask(KVX_TASK_CANCEL));
    if (!m_taskPool.back() || !m_freeTasks.Put(m_taskPool.back().get())) return 0;
  }
  m_log.ClearAll();
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  m_canceled = 0;
  m_stopping = 0;
  m_scanner.SetInputQueue(&m_freeTasks);
  m_scanner.SetOutputQueue(&m_workTasks);
  m_scanner.SetCommand(m_command.get());
  m_scanner.SetParams(m_options);
  m_scanner.SetProcessLog(&m_log);
  m_scanner.SetDirScanThreads(0);
  m_scanner.SetDirScanMode(m_command->GetDirScanMode());
  m_scanner.SetDscMode(m_command->GetDscMode());
  // Set before the thread starts: a short count may store its final status at once, and a later
  // RUNNING would overwrite it.
  m_processStatus = KVX_PROC_RUNNING;
  m_startMs = NowMs();
  uint32_t error = 0;
  if (!m_scanner.Start(&m_inputs, &error)) {
    m_processStatus = KVX_PROC_FAILED;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileScout::StartProcess: cannot start the scan (ERR:%" PRIu32 ")", error);
    return 0;
  }
  // The walk is already under way here. Without a thread to take its files and return the tasks it
  // has to be stopped again.
  if (!Lock(&error)) {
    m_scanner.Stop();
    m_processStatus = KVX_PROC_FAILED;
    return 0;
  }
  return 1;
}

void KVX_FileScout::ThreadFunc() {
  for (;;) {
    KVX_FileTask* task = nullptr;
    // Waits up to 50 ms for a file. Only when none comes does the loop look at the stop flag and
    // the end of the walk, or refresh the counts.
    if (m_workTasks.Get(&task, 50) == KVX_WAIT_OK && task != nullptr) {
      if (m_fileCallback != nullptr) m_fileCallback(task, m_fileData);
      // From here the walk may fill the task again, so a callback must not keep the pointer.
      m_freeTasks.Put(task);
      continue;
    }
    // A stop leaves without draining the work queue; files still in it get no callback.
    if (m_stopping.load()) break;
    if (m_scanner.IsDone()) {
      // Every file is handed over once the walk is done.
      while (m_workTasks.Get(&task, 0) == KVX_WAIT_OK && task != nullptr) {
        if (m_fileCallback != nullptr) m_fileCallback(task, m_fileData);
        m_freeTasks.Put(task);
      }
      break;
    }
    Refresh();
  }
  // The walk ends before the last Refresh, so the final totals no longer move.
  m_scanner.Stop();
  Refresh();
  UpdateStatusString();
  // A cancel outranks a failure. The status is stored after the counts and the text, so whoever
  // sees a final status finds them in place.
  if (m_canceled.load())
    m_processStatus = KVX_PROC_CANCELED;
  else if (m_scanner.IsAborted() || m_scanner.GetReadableInputs() == 0)
    m_processStatus = KVX_PROC_FAILED;
  else
    m_processStatus = KVX_PROC_COMPLETED;
}

void KVX_FileScout::Refresh() {
  // The scanner counts in 64 bits, the status in 32: anything above 4294967295 shows as
  // 4294967295.
  m_totalFiles = static_cast<uint32_t>(std::min<uint64_t>(m_scanner.GetTotalFiles(), UINT32_MAX));
  m_totalSpace = m_scanner.GetTotalSpace();
  const uint64_t elapsed = NowMs() - m_startMs.load();
  m_processTime = elapsed;
  // 5000 files in 2000 ms give 2500 per second; the test avoids a division by zero in the first
  // millisecond.
  m_filesPerSec = elapsed > 0 ? static_cast<double>(m_totalFiles.load()) * 1000.0 / static_cast<double>(elapsed) : 0;
}

int KVX_FileScout::Pause() {
  if (m_processStatus.load() != KVX_PROC_RUNNING) return 0;
  m_scanner.Pause(1000);
  m_processStatus = KVX_PROC_PAUSED;
  return 1;
}

int KVX_FileScout::Continue() {
  if (m_processStatus.load() != KVX_PROC_PAUSED) return 0;
  m_scanner.Resume();
  m_processStatus = KVX_PROC_RUNNING;
  return 1;
}

// Returns 1 also when nothing runs. Otherwise it comes back once the scout's thread has ended.
int KVX_FileScout::StopProcess(int stopped) {
  const uint32_t status = m_processStatus.load();
  if (status != KVX_PROC_RUNNING && status != KVX_PROC_PAUSED) return 1;
  if (stopped) m_canceled = 1;
  m_stopping = 1;
  // Workers held by a pause are let go, so they can come to their end.
  if (status == KVX_PROC_PAUSED) m_scanner.Resume();
  m_scanner.Stop();
  Wait(KVX_INFINITE);
  return 1;
}

int KVX_FileScout::UpdateStatusString() {
  if (m_processStatus.load() == KVX_PROC_RUNNING) Refresh();
  char size[64];
  KVX_FormatSize(m_totalSpace.load(), size, sizeof(size));
  snprintf(m_statusString, sizeof(m_statusString), "Total: %s, Files: %" PRIu32, size, m_totalFiles.load());
  return 1;
}

uint32_t KVX_FileScout::GetDefaultStatusList(uint32_t* ids, uint32_t /*capacity*/) {
  if (ids == nullptr) return 0;
  ids[0] = KVX_STATUS_TOTAL_FILES;
  ids[1] = KVX_STATUS_TOTAL_SPACE;
  ids[2] = KVX_STATUS_PROCESS_TIME;
  ids[3] = KVX_STATUS_PERFORMANCE;
  return 4;
}

const char* KVX_FileScout::GetStatusName(uint32_t id) {
  switch (id) {
    case KVX_STATUS_TOTAL_FILES:
      return "Total Files";
    case KVX_STATUS_TOTAL_SPACE:
      return "Total Space";
    case KVX_STATUS_PROCESS_TIME:
      return "Process Time";
    case KVX_STATUS_PERFORMANCE:
      return "Performance";
    default:
      return "NA";
  }
}

const char* KVX_FileScout::GetStatusIcon(uint32_t id) {
  switch (id) {
    case KVX_STATUS_TOTAL_FILES:
      return "file_attr_16px.png";
    case KVX_STATUS_TOTAL_SPACE:
      return "hard_disk_16px.png";
    case KVX_STATUS_PROCESS_TIME:
      return "time_16px.png";
    case KVX_STATUS_PERFORMANCE:
      return "performance_16px.png";
    default:
      return "ask_16px.png";
  }
}

// An unknown id returns 0, yet the buffer still gets "NA"; a null buffer returns 0 untouched.
int KVX_FileScout::GetStatusValue(uint32_t id, char* buffer, uint32_t /*length*/) {
  // Readers hand in 260 characters.
  const size_t size = KVX_NAME_SIZE;
  if (buffer == nullptr) return 0;
  switch (id) {
    case KVX_STATUS_TOTAL_FILES:
      snprintf(buffer, size, "%" PRIu32, m_totalFiles.load());
      return 1;
    case KVX_STATUS_TOTAL_SPACE:
      KVX_FormatSize(m_totalSpace.load(), buffer, size);
      return 1;
    case KVX_STATUS_PROCESS_TIME:
      KVX_FormatTime(m_processTime.load(), buffer, size);
      return 1;
    case KVX_STATUS_PERFORMANCE:
      snprintf(buffer, size, "%.0f Files/Sec", m_filesPerSec.load());
      return 1;
    default:
      snprintf(buffer, size, "NA");
      return 0;
  }
}
