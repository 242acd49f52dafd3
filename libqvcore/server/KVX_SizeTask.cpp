#include "libqvcore/server/KVX_SizeTask.h"

#include <new>

#include "libplinth/KVX_Text.h"
#include "libqvcore/export/KVX_SizeActionsCtrl.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// Scans run this many nice steps below the server's other threads, so the
// connections are served first when the processors are busy; an idle
// processor still goes to the scan.
constexpr int kScanLowerPriority = 10;

}  // namespace

KVX_SizeTask::KVX_SizeTask(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options)
    : m_config(config),
      m_user(user),
      m_options(options),
      m_engine(new (std::nothrow) KVX_SizeManager(config, user, options)),
      m_keptResults("ResultsObj"),
      m_keptProcessLog("ErrorsObj") {
  m_constructed = m_engine && m_engine->IsValid() ? 1 : 0;
  // The engine's thread starts the scan's workers: they inherit its priority.
  if (m_engine) m_engine->SetLowerPriority(kScanLowerPriority);
}

KVX_SizeTask::~KVX_SizeTask() {
  // Actions still running end first: they read the engine's report.
  m_actions.reset();
  if (!m_engine) return;
  const uint32_t status = m_engine->GetProcessStatus();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) m_engine->StopProcess(1);
}

void KVX_SizeTask::SetActions(std::unique_ptr<KVX_SizeActionsCtrl> actions, const tagKVX_TASK_END& end) {
  m_actions = std::move(actions);
  m_end = end;
}

std::unique_ptr<KVX_SizeActionsCtrl> KVX_SizeTask::TakeActions(tagKVX_TASK_END* end) {
  if (end != nullptr) *end = m_end;
  return std::move(m_actions);
}

void KVX_SizeTask::SetCommandName(const char* name) { KVX_StrnCpy(m_commandName, name, sizeof(m_commandName)); }

int KVX_SizeTask::KeepRunOutputs() {
  if (!m_engine) return 0;
  m_keptResults.Clear();
  m_keptProcessLog.Clear();
  KVX_ConfigObj* results = m_engine->GetResults();
  int ok = 1;
  if (results != nullptr)
    for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext()) {
      KVX_Field* copy = field->Clone();
      if (copy == nullptr || !m_keptResults.AddField(copy)) {
        if (copy != nullptr) copy->Destroy();
        ok = 0;
      }
    }
  KVX_ProcessLog* log = m_engine->GetProcessLog();
  if (log != nullptr && !log->Serialize(&m_keptProcessLog)) ok = 0;
  return ok;
}

const char* KVX_SizeTask::GetStatusName(int status) {
  switch (status) {
    case KVX_TASK_ERROR:
    case KVX_TASK_ABORTED:
      return "Failed";
    case KVX_TASK_COMPLETED:
    case KVX_TASK_COMPLETED_ERRORS:
    case KVX_TASK_COMPLETED_CHANGES:
      return "Completed";
    case KVX_TASK_IDLE:
      return "Idle";
    case KVX_TASK_RUNNING:
      return "Running";
    case KVX_TASK_PENDING:
      return "Pending";
    case KVX_TASK_CANCELED:
      return "Canceled";
    default:
      return "INV";
  }
}
