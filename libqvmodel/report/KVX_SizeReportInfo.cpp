/*
 * Fills, copies, checks and words the header record of a report, which sits in one plain struct,
 * so resetting, cloning and taking over a report's header are each a single struct assignment.
 * Values come in through the setters or through Deserialize, which reads back the keys that
 * Serialize wrote into a config object. The date and time texts are stored unchecked:
 * JudgeDateTime is the strict test of them, while GetReportInstant reads them leniently and only
 * when no exact time is held. The two Build methods turn totals and status into short display
 * lines.
 */
#include "libqvmodel/report/KVX_SizeReportInfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"

KVX_SizeReportInfo::KVX_SizeReportInfo() = default;
KVX_SizeReportInfo::~KVX_SizeReportInfo() = default;

// A fresh Fields carries defaults that are not all zero: both ids become KVX_NO_ID and the process
// status becomes 10, "Idle". Clearing the bytes instead would give status 0, which reads as
// "Failed".
void KVX_SizeReportInfo::ResetInfo() { m_f = Fields(); }

// The limit in these setters is the size of the member array itself, so a field can be resized in
// Fields without touching its setter. It holds only while the members are arrays, not pointers.
void KVX_SizeReportInfo::SetFileName(const char* text) { KVX_StrnCpy(m_f.fileName, text, sizeof(m_f.fileName)); }
void KVX_SizeReportInfo::SetDate(const char* text) { KVX_StrnCpy(m_f.date, text, sizeof(m_f.date)); }
void KVX_SizeReportInfo::SetTime(const char* text) { KVX_StrnCpy(m_f.time, text, sizeof(m_f.time)); }
void KVX_SizeReportInfo::SetGlobalId(const char* text) { KVX_StrnCpy(m_f.globalId, text, sizeof(m_f.globalId)); }
void KVX_SizeReportInfo::SetHostName(const char* text) { KVX_StrnCpy(m_f.hostName, text, sizeof(m_f.hostName)); }
void KVX_SizeReportInfo::SetAddedBy(const char* text) { KVX_StrnCpy(m_f.addedBy, text, sizeof(m_f.addedBy)); }
void KVX_SizeReportInfo::SetUserName(const char* text) { KVX_StrnCpy(m_f.userName, text, sizeof(m_f.userName)); }
void KVX_SizeReportInfo::SetReportTitle(const char* text) {
  KVX_StrnCpy(m_f.reportTitle, text, sizeof(m_f.reportTitle));
}
void KVX_SizeReportInfo::SetCommandName(const char* text) {
  KVX_StrnCpy(m_f.commandName, text, sizeof(m_f.commandName));
}
void KVX_SizeReportInfo::SetLabel(const char* text) { KVX_StrnCpy(m_f.label, text, sizeof(m_f.label)); }
void KVX_SizeReportInfo::SetInputSignature(const char* text) {
  KVX_StrnCpy(m_f.inputSignature, text, sizeof(m_f.inputSignature));
}
void KVX_SizeReportInfo::SetInputDescription(const char* text) {
  KVX_StrnCpy(m_f.inputDescription, text, sizeof(m_f.inputDescription));
}
void KVX_SizeReportInfo::SetStatusString(const char* text) {
  KVX_StrnCpy(m_f.statusString, text, sizeof(m_f.statusString));
}

// The copy constructor is deleted, so the copy starts as an empty record and takes the fields by
// assignment. Null when there is no memory.
KVX_SizeReportInfo* KVX_SizeReportInfo::Clone() const {
  KVX_SizeReportInfo* copy = new (std::nothrow) KVX_SizeReportInfo;
  if (copy != nullptr) copy->m_f = m_f;
  return copy;
}

// The stored exact time wins whenever it is not 0. The texts are only a fallback, and 0 means that
// no moment is known, so callers must not take it for a very early report.
uint64_t KVX_SizeReportInfo::GetReportInstant() const {
  if (m_f.absTime != 0) return m_f.absTime;
  // "2026-12-14" or the older "2026/12/14"; "13:05:09".
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  // The suppressed second separator is not counted, so a full date gives 4: year, separator,
  // month, day. Two items are enough for the time: "13:05" leaves second at its initial 0 and
  // reads as 13:05:00. Single digits such as "2026-1-5" pass here too, though JudgeDateTime
  // refuses them.
  if (sscanf(m_f.date, "%4u%c%2u%*c%2u", &year, &separator, &month, &day) != 4 ||
      sscanf(m_f.time, "%2u:%2u:%2u", &hour, &minute, &second) < 2)
    return 0;
  const tagKVX_DATE date = {static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
  const tagKVX_TIME time = {static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                            0};
  // Second 60 is let through for a leap second, as in JudgeDateTime.
  if (hour > 23 || minute > 59 || second > 60) return 0;
  return KVX_LocalToAbsTime(&date, &time);
}

namespace {

// Digits at the places '9' marks in shape, the other places as shape has
// them (any of "-/" where shape has '-'); the numbers read in order.
bool ReadShape(const char* text, const char* shape, unsigned* numbers) {
  // Equal lengths let the loop run on shape alone without passing the end of text, and refuse
  // trailing characters.
  if (strlen(text) != strlen(shape)) return false;
  size_t count = 0;
  bool inNumber = false;
  for (size_t i = 0; shape[i] != 0; ++i) {
    const char c = text[i];
    if (shape[i] == '9') {
      if (c < '0' || c > '9') return false;
      // The first digit of a run opens a new slot at 0 and the following ones shift it by ten:
      // "2026" goes 2, 20, 202, 2026.
      if (!inNumber) numbers[count++] = 0;
      numbers[count - 1] = numbers[count - 1] * 10 + static_cast<unsigned>(c - '0');
      inNumber = true;
      continue;
    }
    // Ends the current number, so the next digit starts the next slot.
    inNumber = false;
    if (shape[i] == '-' ? (c != '-' && c != '/') : c != shape[i]) return false;
  }
  return true;
}

}  // namespace

std::string KVX_SizeReportInfo::JudgeDateTime() const {
  unsigned date[3] = {};
  // February has 29 here; the leap year test below takes that day away in other years.
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The order matters: ReadShape proves the text has ten characters before places 4 and 7 are
  // read, and the month is known to be 1 to 12 before it indexes kDays. Comparing the two
  // separators refuses a mix such as "2026-12/14", which ReadShape alone accepts. February 29
  // passes for 2024 and 2000 but not for 2023 or 1900.
  if (!ReadShape(m_f.date, "9999-99-99", date) || m_f.date[4] != m_f.date[7] || date[1] < 1 || date[1] > 12 ||
      date[2] < 1 || date[2] > kDays[date[1] - 1] ||
      (date[1] == 2 && date[2] == 29 && !(date[0] % 4 == 0 && (date[0] % 100 != 0 || date[0] % 400 == 0))))
    return "the report's date is not a date (year-month-day): " + KVX_VisibleText(m_f.date);
  unsigned time[3] = {};
  if (!ReadShape(m_f.time, "99:99:99", time) || time[0] > 23 || time[1] > 59 || time[2] > 60)
    return "the report's time is not a time (hours:minutes:seconds): " + KVX_VisibleText(m_f.time);
  return "";
}

int KVX_SizeReportInfo::SetReportData(const KVX_SizeReport* report) {
  if (report == nullptr) return 0;
  // Only the header fields are taken; the tree, owners and results stay with the report. The cast
  // to the base needs the full KVX_SizeReport class, which the header only declares.
  m_f = static_cast<const KVX_SizeReportInfo*>(report)->m_f;
  return 1;
}

int KVX_SizeReportInfo::IsSameDataProcessed(const KVX_SizeReportInfo* other) const {
  if (other == nullptr) return 0;
  // The two comparisons have opposite senses: KVX_StrCompareNoCase is nonzero on a match, strcmp
  // is 0. The signature must match in case as well.
  return KVX_StrCompareNoCase(m_f.hostName, other->m_f.hostName) &&
                 strcmp(m_f.inputSignature, other->m_f.inputSignature) == 0
             ? 1
             : 0;
}

int KVX_SizeReportInfo::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  KVX_ConfigObj* o = object;
  // The chain stops at the first field that cannot be added and gives 0, leaving the earlier ones
  // in the object. The steady clock start is not written, since it means something only in the
  // process that made the run. A new field needs its key both here and in Deserialize.
  return o->AddField("ReportId", m_f.reportId, 0) && o->AddField("CommandId", m_f.commandId, 0) &&
         o->AddField("ReportStatus", m_f.reportStatus, 0) && o->AddField("AbsTime", m_f.absTime, 0) &&
         o->AddField("StartTime", m_f.startTime, 0) && o->AddField("StopTime", m_f.stopTime, 0) &&
         o->AddField("ProcessTime", m_f.processTime, 0) &&
         o->AddField("FilesPerSec", m_f.filesPerSec, 0) && o->AddField("FileName", m_f.fileName, 0) &&
         o->AddField("Date", m_f.date, 0) && o->AddField("Time", m_f.time, 0) &&
         o->AddField("GlobalId", m_f.globalId, 0) && o->AddField("HostName", m_f.hostName, 0) &&
         o->AddField("UserName", m_f.userName, 0) && o->AddField("ReportTitle", m_f.reportTitle, 0) &&
         o->AddField("CommandName", m_f.commandName, 0) && o->AddField("Label", m_f.label, 0) &&
         o->AddField("InputSignature", m_f.inputSignature, 0) &&
         o->AddField("InputDescription", m_f.inputDescription, 0) &&
         o->AddField("TotalDirs", m_f.totalDirs, 0) && o->AddField("TotalFiles", m_f.totalFiles, 0) &&
         o->AddField("TotalSpace", m_f.totalSpace, 0) &&
         o->AddField("ProcessedDirs", m_f.processedDirs, 0) &&
         o->AddField("ProcessedFiles", m_f.processedFiles, 0) &&
         o->AddField("ProcessedSpace", m_f.processedSpace, 0) &&
         o->AddField("ExcludedDirs", m_f.excludedDirs, 0) &&
         o->AddField("ExcludedFiles", m_f.excludedFiles, 0) &&
         o->AddField("ExcludedSpace", m_f.excludedSpace, 0) &&
         o->AddField("ReportLevels", m_f.reportLevels, 0) &&
         o->AddField("FilesPerDir", m_f.filesPerDir, 0) && o->AddField("ErrorCount", m_f.errorCount, 0) &&
         o->AddField("ProcessStatus", m_f.processStatus, 0) &&
         o->AddField("StatusString", m_f.statusString, 0) &&
         // Written only when set: older readers see the header they know.
         (m_f.ownRun == 0 || o->AddField("OwnRun", m_f.ownRun, 0)) &&
         (m_f.addedBy[0] == 0 || o->AddField("AddedBy", m_f.addedBy, 0));
}

int KVX_SizeReportInfo::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // Fields are gathered in a fresh record and assigned at the end, so nothing of the previous
  // record survives. The results of GetField are not looked at: an object without "ProcessStatus",
  // for example, gives 10, "Idle".
  Fields f;
  const KVX_ConfigObj* o = object;
  o->GetField("ReportId", &f.reportId);
  o->GetField("CommandId", &f.commandId);
  o->GetField("ReportStatus", &f.reportStatus);
  o->GetField("AbsTime", &f.absTime);
  o->GetField("StartTime", &f.startTime);
  o->GetField("StopTime", &f.stopTime);
  o->GetField("ProcessTime", &f.processTime);
  o->GetField("FilesPerSec", &f.filesPerSec);
  o->GetField("FileName", f.fileName, sizeof(f.fileName));
  o->GetField("Date", f.date, sizeof(f.date));
  o->GetField("Time", f.time, sizeof(f.time));
  o->GetField("GlobalId", f.globalId, sizeof(f.globalId));
  o->GetField("HostName", f.hostName, sizeof(f.hostName));
  o->GetField("UserName", f.userName, sizeof(f.userName));
  o->GetField("ReportTitle", f.reportTitle, sizeof(f.reportTitle));
  o->GetField("CommandName", f.commandName, sizeof(f.commandName));
  o->GetField("Label", f.label, sizeof(f.label));
  o->GetField("InputSignature", f.inputSignature, sizeof(f.inputSignature));
  o->GetField("InputDescription", f.inputDescription, sizeof(f.inputDescription));
  o->GetField("TotalDirs", &f.totalDirs);
  o->GetField("TotalFiles", &f.totalFiles);
  o->GetField("TotalSpace", &f.totalSpace);
  o->GetField("ProcessedDirs", &f.processedDirs);
  o->GetField("ProcessedFiles", &f.processedFiles);
  o->GetField("ProcessedSpace", &f.processedSpace);
  o->GetField("ExcludedDirs", &f.excludedDirs);
  o->GetField("ExcludedFiles", &f.excludedFiles);
  o->GetField("ExcludedSpace", &f.excludedSpace);
  o->GetField("ReportLevels", &f.reportLevels);
  o->GetField("FilesPerDir", &f.filesPerDir);
  o->GetField("ErrorCount", &f.errorCount);
  o->GetField("ProcessStatus", &f.processStatus);
  o->GetField("StatusString", f.statusString, sizeof(f.statusString));
  o->GetField("OwnRun", &f.ownRun);
  // Brings a foreign value to 0 or 1, as SetOwnRun does.
  f.ownRun = f.ownRun != 0 ? 1 : 0;
  o->GetField("AddedBy", f.addedBy, sizeof(f.addedBy));
  m_f = f;
  return 1;
}

int KVX_SizeReportInfo::BuildDataString(char* buffer, uint32_t length) const {
  if (buffer == nullptr || length == 0) return 0;
  char files[64];
  char space[64];
  KVX_FormatCount(m_f.totalFiles, "", files, sizeof(files));
  KVX_FormatSize(m_f.totalSpace, space, sizeof(space));
  // Room for the worst case: 63 characters of count, 8 of " Files, ", 63 of size and the
  // terminator make 135.
  char text[160];
  snprintf(text, sizeof(text), "%s Files, %s", files, space);
  KVX_StrnCpy(buffer, text, length);
  return 1;
}

// Returns string literals, so the caller frees nothing. Codes without a case, gaps such as 13
// included, share the default text.
const char* KVX_SizeReportInfo::GetProcessStatusName(uint32_t status) {
  switch (status) {
    case 0: return "Failed";
    case 1: return "Completed";
    case 10: return "Idle";
    case 11: return "Running";
    case 12: return "Paused";
    case 14: return "Pending";
    case 17: return "Canceled";
    case 22: return "Completed With Errors";
    case 24: return "Aborted";
    default: return "Invalid Command Status";
  }
}

int KVX_SizeReportInfo::BuildStatusString(const char* text, char* buffer, uint32_t length) const {
  if (buffer == nullptr || length == 0) return 0;
  char word[KVX_NAME_SIZE];
  // A null or empty text falls back to the name of the process status.
  KVX_StrnCpy(word, (text != nullptr && text[0] != 0) ? text : GetProcessStatusName(m_f.processStatus),
              sizeof(word));
  // The suffix takes at most 20 characters, 10 of them digits, so the longest word still fits with
  // it. Status 1 with 3 errors gives "Completed (3 Errors)".
  char line[KVX_NAME_SIZE + 40];
  if (m_f.errorCount > 0)
    snprintf(line, sizeof(line), "%s (%" PRIu32 " Errors)", word, m_f.errorCount);
  else
    snprintf(line, sizeof(line), "%s", word);
  KVX_StrnCpy(buffer, line, length);
  return 1;
}
