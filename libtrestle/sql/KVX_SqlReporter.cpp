/*
 * Runs one operation over a list of record ids on a worker thread and reports it through status,
 * progress and text. StartProcess fills the shared fields and starts the thread, ThreadFunc hands
 * the ids one by one to the subclass's ProcessRecord, and StopProcess asks the thread to end and
 * waits for it. m_operation and m_reportIds change only while no thread runs, so the loop reads
 * them without a lock.
 */
#include "libtrestle/sql/KVX_SqlReporter.h"

#include <cinttypes>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"

namespace {

constexpr uint32_t kStatusFailed = 0;
constexpr uint32_t kStatusDone = 1;
constexpr uint32_t kStatusStopped = 17;

}  // namespace

KVX_SqlReporter::KVX_SqlReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVX_SqlReporter::~KVX_SqlReporter() { StopAndJoin(); }

void KVX_SqlReporter::StopAndJoin() {
  Unlock("KVX_SqlReporter::StopAndJoin");
  Wait(KVX_INFINITE);
}

const char* KVX_SqlReporter::GetOperationName(uint32_t operation) {
  switch (operation) {
    case KVX_SQL_OPERATION_DELETE: return "Delete";
    case KVX_SQL_OPERATION_EXPORT: return "Export";
    case KVX_SQL_OPERATION_IMPORT: return "Import";
    case KVX_SQL_OPERATION_BACKUP: return "Backup";
    case KVX_SQL_OPERATION_RESTORE: return "Restore";
    default: return "Operation";
  }
}

int KVX_SqlReporter::StartProcess(uint32_t operation, const std::vector<uint32_t>& reportIds) {
  if (GetProcessStatus() == kStatusRunning) return 0;
  if (!IsOperationSupported(operation)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SqlReporter::StartProcess: unsupported operation - %" PRIu32, operation);
    return 0;
  }
  if (reportIds.empty()) return 0;
  Wait(KVX_INFINITE);  // collect an earlier run
  m_operation = operation;
  m_reportIds = reportIds;
  m_done.store(0);
  m_startTime.store(KVX_GetAbsTime());
  SetProgress(0);
  SetStatusString("Please Wait, Operation In Progress ...");
  // Running before the thread exists, so a poller never sees the old status.
  SetProcessStatus(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    // Takes back the running status set above; left in place, it would keep pollers waiting and
    // make the first check refuse every later start.
    SetProcessStatus(kStatusFailed);
    SetStatusString("Operation Failed");
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SqlReporter::StartProcess: cannot start the reporter thread - %" PRIu32, error);
    return 0;
  }
  return 1;
}

int KVX_SqlReporter::StopProcess() {
  Unlock("KVX_SqlReporter::StopProcess");
  Wait(KVX_INFINITE);
  return 1;
}

void KVX_SqlReporter::ThreadFunc() {
  const uint32_t count = static_cast<uint32_t>(m_reportIds.size());
  for (uint32_t i = 0; i < count; ++i) {
    // A zero timeout only polls the event, so a stop takes effect between records and m_done keeps
    // the number already finished.
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) {
      SetStatusString("Operation Canceled");
      SetProcessStatus(kStatusStopped);
      return;
    }
    if (!ProcessRecord(m_operation, m_reportIds[i])) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SqlReporter::ThreadFunc: %s failed on report %" PRIu32 " - %s",
                 GetOperationName(), m_reportIds[i], GetStatusString());
      SetProcessStatus(kStatusFailed);
      return;
    }
    // i counts from 0: after the third of four records m_done is 3 and CalcProgress gets 3 and 4.
    m_done.store(i + 1);
    SetProgress(KVX_ProgressObj::CalcProgress(i + 1, count));
  }
  // The status goes last, so a poller that sees done also finds 100 and the final text.
  SetProgress(100);
  SetStatusString("Operation Successfully Completed");
  SetProcessStatus(kStatusDone);
}
