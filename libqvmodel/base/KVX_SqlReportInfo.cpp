/*
 * Stores the fields of a report row by value, so what is passed to a setter need not outlive the
 * call. Texts are bounded by the size of their buffer, and a null date or time resets the member
 * to zeros. The row's moment and type name are worked out on request from the stored fields.
 */
#include "libqvmodel/base/KVX_SqlReportInfo.h"

#include "libplinth/KVX_Text.h"

KVX_SqlReportInfo::KVX_SqlReportInfo() = default;

void KVX_SqlReportInfo::SetDate(const tagKVX_DATE* date) { m_date = date != nullptr ? *date : tagKVX_DATE{}; }
void KVX_SqlReportInfo::SetTime(const tagKVX_TIME* time) { m_time = time != nullptr ? *time : tagKVX_TIME{}; }
uint64_t KVX_SqlReportInfo::GetReportInstant() const {
  // A nonzero instant wins even if date and time say otherwise. The fallback is computed at each
  // call, so it follows later SetDate and SetTime calls.
  return m_instant != 0 ? m_instant : KVX_LocalToAbsTime(&m_date, &m_time);
}

void KVX_SqlReportInfo::SetHostName(const char* text) { KVX_StrnCpy(m_hostName, text, sizeof(m_hostName)); }
void KVX_SqlReportInfo::SetUserName(const char* text) { KVX_StrnCpy(m_userName, text, sizeof(m_userName)); }
void KVX_SqlReportInfo::SetReportTitle(const char* text) {
  KVX_StrnCpy(m_reportTitle, text, sizeof(m_reportTitle));
}
void KVX_SqlReportInfo::SetLabel(const char* text) { KVX_StrnCpy(m_label, text, sizeof(m_label)); }
void KVX_SqlReportInfo::SetInputSignature(const char* text) {
  KVX_StrnCpy(m_inputSignature, text, sizeof(m_inputSignature));
}
void KVX_SqlReportInfo::SetInputDescription(const char* text) {
  KVX_StrnCpy(m_inputDescription, text, sizeof(m_inputDescription));
}

const char* KVX_SqlReportInfo::GetTypeDescription(uint32_t type) {
  // The types are not contiguous: 205 to 207 reach the default, as does the initial 0.
  switch (type) {
    case KVX_SQL_REPORT_DUPLICATES: return "Duplicate Files";
    case KVX_SQL_REPORT_DISK_SPACE: return "Disk Space Analysis";
    case KVX_SQL_REPORT_CLASSIFICATION: return "File Classification";
    case KVX_SQL_REPORT_CHANGE_MONITOR: return "Disk Change Monitor";
    case KVX_SQL_REPORT_FILE_SEARCH: return "File Search";
    default: return "Invalid Report Type";
  }
}
