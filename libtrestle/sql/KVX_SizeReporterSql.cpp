/*
 * Carries out delete operations on the reports database through a manager it only borrows:
 * ProcessRecord takes one report id, answers 1 once the report is gone, and otherwise leaves the
 * reason in the status string and answers 0.
 */
#include "libtrestle/sql/KVX_SizeReporterSql.h"

#include <cinttypes>
#include <cstdio>

#include "libtrestle/sql/KVX_SqlManager.h"

KVX_SizeReporterSql::KVX_SizeReporterSql(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                                         KVX_SqlManager* manager)
    : KVX_SqlReporter(config, user, options), m_manager(manager) {}

// The stop has to happen here and not in the base destructor: once this body has returned, a
// virtual call no longer reaches ProcessRecord.
KVX_SizeReporterSql::~KVX_SizeReporterSql() { StopAndJoin(); }

int KVX_SizeReporterSql::IsOperationSupported(uint32_t operation) const {
  return operation == KVX_SQL_OPERATION_DELETE ? 1 : 0;
}

int KVX_SizeReporterSql::ProcessRecord(uint32_t operation, uint32_t reportId) {
  char text[512];
  if (m_manager == nullptr || !m_manager->IsConnected()) {
    SetStatusString("The reports database is not connected.");
    return 0;
  }
  if (operation != KVX_SQL_OPERATION_DELETE) {
    snprintf(text, sizeof(text), "Unsupported operation - %" PRIu32, operation);
    SetStatusString(text);
    return 0;
  }
  snprintf(text, sizeof(text), "Deleting Report %" PRIu32 " ...", reportId);
  SetStatusString(text);
  if (m_manager->DeleteReport(reportId)) return 1;
  snprintf(text, sizeof(text), "Cannot delete report %" PRIu32 " - %s", reportId, m_manager->GetErrorText());
  SetStatusString(text);
  return 0;
}
