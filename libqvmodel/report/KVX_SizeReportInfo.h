#pragma once
// The header record of one report: identity, times, texts and totals. The
// report index keeps one per stored report; "ReportInfoObj" carries it.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
class KVX_SizeReport;

class KVX_SizeReportInfo : public KVX_Object {
 public:
  KVX_SizeReportInfo();
  ~KVX_SizeReportInfo() override;
  KVX_SizeReportInfo(const KVX_SizeReportInfo&) = delete;
  KVX_SizeReportInfo& operator=(const KVX_SizeReportInfo&) = delete;

  int IsValid() const { return m_valid; }

  uint32_t GetReportId() const { return m_f.reportId; }
  void SetReportId(uint32_t id) { m_f.reportId = id; }
  uint32_t GetCommandId() const { return m_f.commandId; }
  void SetCommandId(uint32_t id) { m_f.commandId = id; }
  uint32_t GetReportStatus() const { return m_f.reportStatus; }
  void SetReportStatus(uint32_t status) { m_f.reportStatus = status; }
  uint64_t GetAbsTime() const { return m_f.absTime; }
  void SetAbsTime(uint64_t time) { m_f.absTime = time; }
  // The moment the report was made, whatever the time zone of its host or of
  // this process: every order of reports, and telling two runs of one
  // second apart, read this. A record without its exact time (older index
  // records, database rows from before the time was stored) has its date
  // and time texts read as local time of this process; 0 when they do not
  // read as a time either.
  uint64_t GetReportInstant() const;
  // "" when the date is a date ("2026-12-14", or the older "2026/12/14")
  // and the time a time ("13:05:09"), else why not: a store takes no report
  // that would list as something else.
  std::string JudgeDateTime() const;
  uint64_t GetStartTime() const { return m_f.startTime; }
  void SetStartTime(uint64_t time) { m_f.startTime = time; }
  uint64_t GetStopTime() const { return m_f.stopTime; }
  void SetStopTime(uint64_t time) { m_f.stopTime = time; }
  uint64_t GetProcessTime() const { return m_f.processTime; }
  void SetProcessTime(uint64_t time) { m_f.processTime = time; }
  // 1 when a run of this server stored the report; 0 for one brought in
  // (imported, uploaded) and for records kept before this was told. Kept in
  // the report file as in the index, so an index rebuilt from the files
  // keeps it. Which reports are "old" goes by it: see
  // KVX_SizeReportIndex::IsNewerReportExists.
  uint32_t IsOwnRun() const { return m_f.ownRun; }
  void SetOwnRun(uint32_t flag) { m_f.ownRun = flag != 0 ? 1 : 0; }
  // The account that brought the report in when it may not delete reports;
  // "" for a run and for what an account that may delete brought in. A
  // store trims what such an account added only among its own adds. Kept
  // in the report file too.
  const char* GetAddedBy() const { return m_f.addedBy; }
  void SetAddedBy(const char* text);
  // The monotonic clock (ms) when the run began, beside its wall-clock start,
  // in the process that made it; 0 for a report read from a file or a peer.
  uint64_t GetStartSteadyMs() const { return m_f.startSteadyMs; }
  void SetStartSteadyMs(uint64_t ms) { m_f.startSteadyMs = ms; }
  double GetFilesPerSec() const { return m_f.filesPerSec; }
  void SetFilesPerSec(double rate) { m_f.filesPerSec = rate; }

  // Text setters cut at a UTF-8 boundary to fit; null gives "".
  const char* GetFileName() const { return m_f.fileName; }
  void SetFileName(const char* text);
  const char* GetDate() const { return m_f.date; }
  void SetDate(const char* text);
  const char* GetTime() const { return m_f.time; }
  void SetTime(const char* text);
  const char* GetGlobalId() const { return m_f.globalId; }
  void SetGlobalId(const char* text);
  int IsGlobalIdSet() const { return m_f.globalId[0] != 0 ? 1 : 0; }
  const char* GetHostName() const { return m_f.hostName; }
  void SetHostName(const char* text);
  const char* GetUserName() const { return m_f.userName; }
  void SetUserName(const char* text);
  // Writable in place (up to 260 bytes with the terminator).
  char* GetReportTitle() { return m_f.reportTitle; }
  const char* GetReportTitle() const { return m_f.reportTitle; }
  void SetReportTitle(const char* text);
  const char* GetCommandName() const { return m_f.commandName; }
  void SetCommandName(const char* text);
  const char* GetLabel() const { return m_f.label; }
  void SetLabel(const char* text);
  // The label the report store files the report under: its own, or the
  // command's name when it has none. Stores and duplicate checks read this.
  const char* GetStoredLabel() const { return m_f.label[0] != 0 ? m_f.label : m_f.commandName; }
  const char* GetInputSignature() const { return m_f.inputSignature; }
  void SetInputSignature(const char* text);
  const char* GetInputDescription() const { return m_f.inputDescription; }
  void SetInputDescription(const char* text);

  uint32_t GetTotalDirs() const { return m_f.totalDirs; }
  void SetTotalDirs(uint32_t n) { m_f.totalDirs = n; }
  uint32_t GetTotalFiles() const { return m_f.totalFiles; }
  void SetTotalFiles(uint32_t n) { m_f.totalFiles = n; }
  uint64_t GetTotalSpace() const { return m_f.totalSpace; }
  void SetTotalSpace(uint64_t n) { m_f.totalSpace = n; }
  uint32_t GetProcessedDirs() const { return m_f.processedDirs; }
  void SetProcessedDirs(uint32_t n) { m_f.processedDirs = n; }
  uint32_t GetProcessedFiles() const { return m_f.processedFiles; }
  void SetProcessedFiles(uint32_t n) { m_f.processedFiles = n; }
  uint64_t GetProcessedSpace() const { return m_f.processedSpace; }
  void SetProcessedSpace(uint64_t n) { m_f.processedSpace = n; }
  uint32_t GetExcludedDirs() const { return m_f.excludedDirs; }
  void SetExcludedDirs(uint32_t n) { m_f.excludedDirs = n; }
  uint32_t GetExcludedFiles() const { return m_f.excludedFiles; }
  void SetExcludedFiles(uint32_t n) { m_f.excludedFiles = n; }
  uint64_t GetExcludedSpace() const { return m_f.excludedSpace; }
  void SetExcludedSpace(uint64_t n) { m_f.excludedSpace = n; }
  uint32_t GetReportLevels() const { return m_f.reportLevels; }
  void SetReportLevels(uint32_t n) { m_f.reportLevels = n; }
  uint32_t GetFilesPerDir() const { return m_f.filesPerDir; }
  void SetFilesPerDir(uint32_t n) { m_f.filesPerDir = n; }
  uint32_t GetErrorCount() const { return m_f.errorCount; }
  void SetErrorCount(uint32_t n) { m_f.errorCount = n; }
  uint32_t GetProcessStatus() const { return m_f.processStatus; }
  void SetProcessStatus(uint32_t status) { m_f.processStatus = status; }
  const char* GetStatusString() const { return m_f.statusString; }
  void SetStatusString(const char* text);

  // A copy of the record alone (a report gives its header); the caller owns it.
  KVX_SizeReportInfo* Clone() const;
  // Takes the report's header values.
  int SetReportData(const KVX_SizeReport* report);
  // 1 when other analysed the same data: same host (ASCII case ignored) and
  // the same input signature.
  int IsSameDataProcessed(const KVX_SizeReportInfo* other) const;

  // Every field, keyed by its accessor's name ("ReportId", ..., "StatusString").
  int Serialize(KVX_ConfigObj* object) const;
  // Absent keys keep an empty record's values.
  int Deserialize(const KVX_ConfigObj* object);

  // "%s Files, %s": total files and total space.
  int BuildDataString(char* buffer, uint32_t length) const;
  // The status word of the process status (or text when given), then
  // " (%lu Errors)" when the run had errors.
  int BuildStatusString(const char* text, char* buffer, uint32_t length) const;
  static const char* GetProcessStatusName(uint32_t status);

 protected:
  // Back to an empty record.
  void ResetInfo();
  void CopyInfo(const KVX_SizeReportInfo& other) { m_f = other.m_f; }

 private:
  struct Fields {
    uint32_t reportId = KVX_NO_ID;
    uint32_t commandId = KVX_NO_ID;
    uint32_t reportStatus = 0;
    uint64_t absTime = 0;
    uint64_t startTime = 0;
    uint64_t stopTime = 0;
    uint64_t processTime = 0;
    uint32_t ownRun = 0;
    uint64_t startSteadyMs = 0;
    double filesPerSec = 0;
    char addedBy[KVX_NAME_SIZE] = {};
    char fileName[KVX_NAME_SIZE] = {};
    char date[KVX_DATE_SIZE] = {};
    char time[KVX_DATE_SIZE] = {};
    char globalId[KVX_DATE_SIZE] = {};
    char hostName[KVX_NAME_SIZE] = {};
    char userName[KVX_NAME_SIZE] = {};
    char reportTitle[KVX_NAME_SIZE] = {};
    char commandName[KVX_NAME_SIZE] = {};
    char label[KVX_NAME_SIZE] = {};
    char inputSignature[KVX_NAME_SIZE] = {};
    char inputDescription[KVX_NAME_SIZE] = {};
    uint32_t totalDirs = 0;
    uint32_t totalFiles = 0;
    uint64_t totalSpace = 0;
    uint32_t processedDirs = 0;
    uint32_t processedFiles = 0;
    uint64_t processedSpace = 0;
    uint32_t excludedDirs = 0;
    uint32_t excludedFiles = 0;
    uint64_t excludedSpace = 0;
    uint32_t reportLevels = 0;
    uint32_t filesPerDir = 0;
    uint32_t errorCount = 0;
    uint32_t processStatus = 10;
    char statusString[KVX_NAME_SIZE] = {};
  };

  int m_valid = 1;
  Fields m_f;
};
