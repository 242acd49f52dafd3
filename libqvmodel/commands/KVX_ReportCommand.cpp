/*
 * Resets the settings that the analysis and classification commands share, and moves two groups of
 * them, pacing and delivery, to and from a config object. The writers stop at the first field that
 * fails and return 0; the readers report nothing back. Pacing depends on order, because choosing a
 * mode recalculates both delays. Text settings go into fixed arrays, each bounded by its own size.
 */
#include "libqvmodel/commands/KVX_ReportCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

// The plain members have no initializers in the class, so SetReportDefaults gives them their first
// values and has to run before anything reads them.
KVX_ReportCommand::KVX_ReportCommand(KVP_ConfigUser* user) : KVP_Command(user), m_sendReportOptions(9, 615, 64) {
  SetReportDefaults();
}

void KVX_ReportCommand::SetReportDefaults() {
  m_dirScanMode = 0;
  m_sortingMode = 0;
  m_dscMode = 0;
  // During construction this virtual call reaches this class's own SetPerfMode, since the derived
  // part does not exist yet.
  SetPerfMode(0);
  m_reportLevels = 3;
  m_reportHistory = 10;
  m_reportTitle[0] = 0;
  m_showUsers = 0;
  m_saveReport = 0;
  m_saveReportFormat = 0;
  m_saveReportMode = 0;
  m_saveReportFile[0] = 0;
  m_saveReportSetBy[0] = 0;
  m_saveReportSetByAdministrator = 0;
  m_sendReport = 0;
  m_sendReportFormat = 0;
  m_sendReportMode = 0;
  m_sendReportAddress[0] = 0;
  // Assigning a fresh object replaces options that were edited or loaded earlier. The three values
  // match those in the constructor, so a reset command equals a new one here.
  m_sendReportOptions = KVX_EmailOptions(9, 615, 64);
  m_hostName[0] = 0;
  m_exportLevels = 3;
  m_exportPerLevel = 10;
  m_lastTaskId = KVX_NO_ID;
  m_lastReportId = KVX_NO_ID;
  m_lastStartDate[0] = 0;
  m_lastStartTime[0] = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_inputs.Clear();
}

// Mode 1 uses a file delay of 1, where the search command uses 5. Both delays are overwritten on
// each call, so a delay chosen by hand must be set afterwards.
void KVX_ReportCommand::SetPerfMode(uint32_t mode) {
  m_perfMode = mode;
  m_fileDelay = mode == 1 ? 1 : mode == 2 ? 50 : 0;
  m_blockDelay = mode == 1 ? 1 : mode == 2 ? 20 : 0;
}

void KVX_ReportCommand::SetReportTitle(const char* title) {
  KVX_StrnCpy(m_reportTitle, title, sizeof(m_reportTitle));
}
// A null name is stored as empty text, which AddDeliveryFields takes as "nothing to write". The
// flag is reduced to 0 or 1, so 5 is kept as 1.
void KVX_ReportCommand::SetSaveReportSetBy(const char* name, int administrator) {
  KVX_StrnCpy(m_saveReportSetBy, name != nullptr ? name : "", sizeof(m_saveReportSetBy));
  m_saveReportSetByAdministrator = administrator ? 1 : 0;
}

void KVX_ReportCommand::SetSaveReportFile(const char* path) {
  KVX_StrnCpy(m_saveReportFile, path, sizeof(m_saveReportFile));
}
void KVX_ReportCommand::SetSendReportAddress(const char* address) {
  KVX_StrnCpy(m_sendReportAddress, address, sizeof(m_sendReportAddress));
}
void KVX_ReportCommand::SetHostName(const char* name) { KVX_StrnCpy(m_hostName, name, sizeof(m_hostName)); }
void KVX_ReportCommand::SetLastStartDate(const char* date) {
  KVX_StrnCpy(m_lastStartDate, date, sizeof(m_lastStartDate));
}
void KVX_ReportCommand::SetLastStartTime(const char* time) {
  KVX_StrnCpy(m_lastStartTime, time, sizeof(m_lastStartTime));
}

// The caller must pass a real object; there is no null check.
int KVX_ReportCommand::AddPaceFields(KVX_ConfigObj* object) const {
  return object->AddField(KVX_KEY_PERF_MODE, m_perfMode, 0) && object->AddField(KVX_KEY_FILE_DELAY, m_fileDelay, 0) &&
         object->AddField(KVX_KEY_BLOCK_DELAY, m_blockDelay, 0);
}

// The mode has to be read before the delays. With a stored mode 2 and file delay 7, SetPerfMode
// first gives 50 and 20, then the field turns 50 into 7; the other way round, the 7 would be lost.
// If the mode cannot be read, SetPerfMode is not called.
void KVX_ReportCommand::GetPaceFields(KVX_ConfigObj* object) {
  uint32_t mode = 0;
  if (object->GetField(KVX_KEY_PERF_MODE, &mode)) SetPerfMode(mode);
  object->GetField(KVX_KEY_FILE_DELAY, &m_fileDelay);
  object->GetField(KVX_KEY_BLOCK_DELAY, &m_blockDelay);
}

// The && chain ends at the first failed field, and nothing here removes the fields already added,
// so object may be partly filled when this returns 0. The set-by name and the administrator flag
// are written only when they are set.
int KVX_ReportCommand::AddDeliveryFields(KVX_ConfigObj* object) const {
  int ok = object->AddField(KVX_KEY_SAVE_REPORT, m_saveReport, 0) &&
           object->AddField(KVX_KEY_SAVE_REPORT_FORMAT, m_saveReportFormat, 0) &&
           object->AddField(KVX_KEY_SAVE_REPORT_MODE, m_saveReportMode, 0) &&
           object->AddField(KVX_KEY_SAVE_REPORT_FILE, m_saveReportFile, 0) &&
           (m_saveReportSetBy[0] == 0 || object->AddField(KVX_KEY_SAVE_REPORT_SET_BY, m_saveReportSetBy, 0)) &&
           (!m_saveReportSetByAdministrator || object->AddField(KVX_KEY_SAVE_REPORT_SET_BY_ADMIN, 1u, 0)) &&
           object->AddField(KVX_KEY_SEND_REPORT, m_sendReport, 0) &&
           object->AddField(KVX_KEY_SEND_REPORT_FORMAT, m_sendReportFormat, 0) &&
           object->AddField(KVX_KEY_SEND_REPORT_MODE, m_sendReportMode, 0) &&
           object->AddField(KVX_KEY_SEND_REPORT_ADDRESS, m_sendReportAddress, 0);
  if (!ok) return 0;
  // The nested node is created once the plain fields are in. A node that cannot be added, or
  // options that fail to write themselves, makes the whole call return 0.
  KVX_ConfigObj* options = object->AddConfigObj(KVX_KEY_SEND_REPORT_OPTIONS);
  return options != nullptr && m_sendReportOptions.Serialize(options) ? 1 : 0;
}

void KVX_ReportCommand::GetDeliveryFields(KVX_ConfigObj* object) {
  object->GetField(KVX_KEY_SAVE_REPORT, &m_saveReport);
  object->GetField(KVX_KEY_SAVE_REPORT_FORMAT, &m_saveReportFormat);
  object->GetField(KVX_KEY_SAVE_REPORT_MODE, &m_saveReportMode);
  object->GetField(KVX_KEY_SAVE_REPORT_FILE, m_saveReportFile, sizeof(m_saveReportFile));
  object->GetField(KVX_KEY_SAVE_REPORT_SET_BY, m_saveReportSetBy, sizeof(m_saveReportSetBy));
  // Goes through an unsigned local because the member is a plain int flag. Only a stored 1 counts
  // as administrator; a stored 2 gives 0.
  uint32_t byAdministrator = 0;
  if (object->GetField(KVX_KEY_SAVE_REPORT_SET_BY_ADMIN, &byAdministrator))
    m_saveReportSetByAdministrator = byAdministrator == 1 ? 1 : 0;
  object->GetField(KVX_KEY_SEND_REPORT, &m_sendReport);
  object->GetField(KVX_KEY_SEND_REPORT_FORMAT, &m_sendReportFormat);
  object->GetField(KVX_KEY_SEND_REPORT_MODE, &m_sendReportMode);
  object->GetField(KVX_KEY_SEND_REPORT_ADDRESS, m_sendReportAddress, sizeof(m_sendReportAddress));
  // Without this node Deserialize is not called and the e-mail options keep their present values.
  KVX_ConfigObj* options = nullptr;
  if (object->GetConfigObj(KVX_KEY_SEND_REPORT_OPTIONS, &options)) m_sendReportOptions.Deserialize(options);
}
