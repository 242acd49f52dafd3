/*
 * Fills the fixed-size text fields of a search run's record and turns its date and time texts into
 * an absolute time. Each text setter hands KVX_StrnCpy the full size of its target array. The
 * absolute time is worked out on first request and then kept, so the date and time texts have to
 * be in place before it is asked for.
 */
#include "libqvmodel/report/KVX_SearchReportInfo.h"

#include <cstdio>
#include <ctime>

#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"

void KVX_SearchReportInfo::SetStatusString(const char* t) { KVX_StrnCpy(m_statusString, t, sizeof(m_statusString)); }
void KVX_SearchReportInfo::SetFileName(const char* t) { KVX_StrnCpy(m_fileName, t, sizeof(m_fileName)); }
void KVX_SearchReportInfo::SetDate(const char* t) { KVX_StrnCpy(m_date, t, sizeof(m_date)); }
void KVX_SearchReportInfo::SetTime(const char* t) { KVX_StrnCpy(m_time, t, sizeof(m_time)); }
void KVX_SearchReportInfo::SetGlobalId(const char* t) { KVX_StrnCpy(m_globalId, t, sizeof(m_globalId)); }
void KVX_SearchReportInfo::SetHostName(const char* t) { KVX_StrnCpy(m_hostName, t, sizeof(m_hostName)); }
void KVX_SearchReportInfo::SetUserName(const char* t) { KVX_StrnCpy(m_userName, t, sizeof(m_userName)); }
void KVX_SearchReportInfo::SetReportTitle(const char* t) { KVX_StrnCpy(m_reportTitle, t, sizeof(m_reportTitle)); }
void KVX_SearchReportInfo::SetCommandName(const char* t) { KVX_StrnCpy(m_commandName, t, sizeof(m_commandName)); }
void KVX_SearchReportInfo::SetLabel(const char* t) { KVX_StrnCpy(m_label, t, sizeof(m_label)); }
void KVX_SearchReportInfo::SetInputSignature(const char* t) {
  KVX_StrnCpy(m_inputSignature, t, sizeof(m_inputSignature));
}
void KVX_SearchReportInfo::SetInputDescription(const char* t) {
  KVX_StrnCpy(m_inputDescription, t, sizeof(m_inputDescription));
}

// Shifts year and month to the bases struct tm uses, so "2024-03-05" becomes tm_year 124 and
// tm_mon 2. Parts out of range are not refused: mktime normalises them, and month 13 rolls over
// into January of the next year.
uint64_t KVX_SearchReportInfo::CalcAbsTime(const char* date, const char* time) {
  if (date == nullptr || time == nullptr) return 0;
  struct tm parts = {};
  if (sscanf(date, "%d-%d-%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday) != 3 ||
      sscanf(time, "%d:%d:%d", &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 3)
    return 0;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // -1 lets mktime decide whether daylight saving applied at that local time; 0 would shift summer
  // times by an hour.
  parts.tm_isdst = -1;
  const time_t seconds = mktime(&parts);
  return seconds == static_cast<time_t>(-1) ? 0 : KVX_UnixToAbsTime(seconds, 0);
}

uint64_t KVX_SearchReportInfo::GetAbsTime() {
  // 0 means not computed yet, so texts that do not read are parsed again on each call.
  if (m_absTime == 0) m_absTime = CalcAbsTime(m_date, m_time);
  return m_absTime;
}
