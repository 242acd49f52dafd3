/*
 * Holds the identity, times, status and descriptive texts of one search run, on top of the totals
 * inherited from KVX_SearchTotals. GetAbsTime derives its value from the stored date and time
 * texts on first use; the other accessors read or write a single field without checking it. The
 * texts sit in arrays inside the object, so the pointers the text getters return are valid only as
 * long as the object is.
 */
#pragma once
// The record of one file search run: ids, times, status, totals and results.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SearchTotals.h"

class KVX_SearchReportInfo : public KVX_Object, public KVX_SearchTotals {
 public:
  KVX_SearchReportInfo() = default;
  ~KVX_SearchReportInfo() override = default;
  // Copying member by member is enough for the fields declared here: they are plain values and
  // arrays, with no pointer that two records would share.
  KVX_SearchReportInfo(const KVX_SearchReportInfo&) = default;
  KVX_SearchReportInfo& operator=(const KVX_SearchReportInfo&) = default;

  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t v) { m_reportId = v; }
  uint32_t GetCommandId() const { return m_commandId; }
  void SetCommandId(uint32_t v) { m_commandId = v; }
  uint32_t GetReportStatus() const { return m_reportStatus; }
  void SetReportStatus(uint32_t v) { m_reportStatus = v; }
  // Computed from the date and time texts when still 0, then kept.
  uint64_t GetAbsTime();
  // Setting 0 makes the next GetAbsTime work the value out again, which is needed after the date
  // or time text has changed.
  void SetAbsTime(uint64_t v) { m_absTime = v; }
  uint64_t GetStartTime() const { return m_startTime; }
  void SetStartTime(uint64_t v) { m_startTime = v; }
  uint64_t GetStopTime() const { return m_stopTime; }
  void SetStopTime(uint64_t v) { m_stopTime = v; }
  uint64_t GetProcessTime() const { return m_processTime; }
  void SetProcessTime(uint64_t v) { m_processTime = v; }
  double GetFilesPerSec() const { return m_filesPerSec; }
  void SetFilesPerSec(double v) { m_filesPerSec = v; }
  uint32_t GetErrorCount() const { return m_errorCount; }
  void SetErrorCount(uint32_t v) { m_errorCount = v; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t v) { m_processStatus = v; }
  const char* GetStatusString() const { return m_statusString; }
  void SetStatusString(const char* text);
  const char* GetFileName() const { return m_fileName; }
  void SetFileName(const char* text);
  const char* GetDate() const { return m_date; }
  void SetDate(const char* text);
  const char* GetTime() const { return m_time; }
  void SetTime(const char* text);
  const char* GetGlobalId() const { return m_globalId; }
  void SetGlobalId(const char* text);
  // Looks at the first character only, so any non-empty text counts as set, whatever its form.
  int IsGlobalIdSet() const { return m_globalId[0] != 0; }
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* text);
  const char* GetUserNameA() const { return m_userName; }
  void SetUserName(const char* text);
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* text);
  const char* GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* text);
  const char* GetLabel() const { return m_label; }
  void SetLabel(const char* text);
  const char* GetInputSignature() const { return m_inputSignature; }
  void SetInputSignature(const char* text);
  const char* GetInputDescription() const { return m_inputDescription; }
  void SetInputDescription(const char* text);
  uint32_t GetExcludedDirs() const { return m_excludedDirs; }
  void SetExcludedDirs(uint32_t v) { m_excludedDirs = v; }

  // "YYYY-MM-DD" and "HH:MM:SS" (local time) as an absolute time; 0 when
  // the texts do not read.
  static uint64_t CalcAbsTime(const char* date, const char* time);

 private:
  // Both ids start as KVX_NO_ID, so a record without an id can be told from one whose id is 0.
  uint32_t m_reportId = KVX_NO_ID;
  uint32_t m_commandId = KVX_NO_ID;
  uint32_t m_reportStatus = 0;
  // 0 doubles as the mark for not computed yet.
  uint64_t m_absTime = 0;
  uint64_t m_startTime = 0;
  uint64_t m_stopTime = 0;
  uint64_t m_processTime = 0;
  double m_filesPerSec = 0;
  uint32_t m_errorCount = 0;
  // Starts at 10, not 0, so a reader of this field must not take 0 for the untouched state.
  uint32_t m_processStatus = 10;
  // The texts start zero-filled, so their getters return an empty string, not null, before a
  // setter has run.
  char m_statusString[KVX_NAME_SIZE] = {};
  char m_fileName[KVX_NAME_SIZE] = {};
  // Date, time and global id are limited by KVX_DATE_SIZE, the names and titles by KVX_NAME_SIZE.
  char m_date[KVX_DATE_SIZE] = {};
  char m_time[KVX_DATE_SIZE] = {};
  char m_globalId[KVX_DATE_SIZE] = {};
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_userName[KVX_NAME_SIZE] = {};
  char m_reportTitle[KVX_NAME_SIZE] = {};
  char m_commandName[KVX_NAME_SIZE] = {};
  char m_label[KVX_NAME_SIZE] = {};
  char m_inputSignature[KVX_NAME_SIZE] = {};
  char m_inputDescription[KVX_NAME_SIZE] = {};
  uint32_t m_excludedDirs = 0;
};
