#pragma once
// What the analysis and the classification command both hold: the inputs,
// how the scan is paced and ordered, the report they build, save and send,
// and what their last run left. Each command stores these fields in its own
// order; the runs that both store alike are written and read here.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvmodel/commands/KVP_Command.h"

class KVX_ReportCommand : public KVP_Command {
 public:
  // Stores mode and sets the delays: 1 gives 1/1, 2 gives 50/20, any other
  // mode 0/0.
  void SetPerfMode(uint32_t mode) override;
  uint32_t GetPerfMode() const override { return m_perfMode; }
  uint32_t GetFileDelay() const override { return m_fileDelay; }
  uint32_t GetBlockDelay() const override { return m_blockDelay; }
  void SetFileDelay(uint32_t delay) { m_fileDelay = delay; }
  void SetBlockDelay(uint32_t delay) { m_blockDelay = delay; }

  // 0 fault tolerant, 1 high performance.
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }
  // 0 space descending, 1 files descending, 2 space ascending, 3 files ascending.
  uint32_t GetSortingMode() const { return m_sortingMode; }
  void SetSortingMode(uint32_t mode) { m_sortingMode = mode; }
  // 0 exact size, 1 size on disk.
  uint32_t GetDscMode() const { return m_dscMode; }
  void SetDscMode(uint32_t mode) { m_dscMode = mode; }
  uint32_t GetReportLevels() const { return m_reportLevels; }
  void SetReportLevels(uint32_t levels) { m_reportLevels = levels; }
  uint32_t GetReportHistory() const { return m_reportHistory; }
  void SetReportHistory(uint32_t history) { m_reportHistory = history; }
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title);
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int flag) { m_showUsers = flag; }
  int GetSaveReport() const { return m_saveReport; }
  void SetSaveReport(int flag) { m_saveReport = flag; }
  uint32_t GetSaveReportFormat() const { return m_saveReportFormat; }
  void SetSaveReportFormat(uint32_t format) { m_saveReportFormat = format; }
  uint32_t GetSaveReportMode() const { return m_saveReportMode; }
  void SetSaveReportMode(uint32_t mode) { m_saveReportMode = mode; }
  const char* GetSaveReportFile() const { return m_saveReportFile; }
  void SetSaveReportFile(const char* path);
  // Who set the "Always Save" file (as KVX_SizeAction::GetSetBy): "" when
  // it was stored before the server recorded it. Only the server sets it.
  const char* GetSaveReportSetBy() const { return m_saveReportSetBy; }
  int IsSaveReportSetByAdministrator() const { return m_saveReportSetByAdministrator; }
  void SetSaveReportSetBy(const char* name, int administrator);
  int GetSendReport() const { return m_sendReport; }
  void SetSendReport(int flag) { m_sendReport = flag; }
  uint32_t GetSendReportFormat() const { return m_sendReportFormat; }
  void SetSendReportFormat(uint32_t format) { m_sendReportFormat = format; }
  uint32_t GetSendReportMode() const { return m_sendReportMode; }
  void SetSendReportMode(uint32_t mode) { m_sendReportMode = mode; }
  const char* GetSendReportAddress() const { return m_sendReportAddress; }
  void SetSendReportAddress(const char* address);
  KVX_EmailOptions* GetSendReportOptions() { return &m_sendReportOptions; }
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* name);
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetExportPerLevel() const { return m_exportPerLevel; }
  void SetExportPerLevel(uint32_t count) { m_exportPerLevel = count; }
  // 4294967295 when none.
  uint32_t GetLastTaskId() const { return m_lastTaskId; }
  void SetLastTaskId(uint32_t id) { m_lastTaskId = id; }
  uint32_t GetLastReportId() const { return m_lastReportId; }
  void SetLastReportId(uint32_t id) { m_lastReportId = id; }
  const char* GetLastStartDate() const { return m_lastStartDate; }
  void SetLastStartDate(const char* date);
  const char* GetLastStartTime() const { return m_lastStartTime; }
  void SetLastStartTime(const char* time);
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  KVX_InputList* GetInputs() { return &m_inputs; }
  const KVX_InputList* GetInputs() const { return &m_inputs; }
  // Appends an input of that kind named location (unnamed for null); 1 or 0.
  int AddInput(uint32_t kind, const char* location) { return m_inputs.AddItemToTail(kind, location); }
  int AddInputDir(const char* path) { return AddInput(KVX_INPUT_DIRECTORY, path); }

 protected:
  explicit KVX_ReportCommand(KVP_ConfigUser* user);
  ~KVX_ReportCommand() override = default;
  KVX_ReportCommand(const KVX_ReportCommand& other) = default;
  KVX_ReportCommand& operator=(const KVX_ReportCommand& other) = default;

  // The defaults both commands share: full speed, three report levels, ten
  // reports kept, three export levels of ten, no saving or sending, no last
  // run, no inputs.
  void SetReportDefaults();
  // "PerfMode", "FileDelay", "BlockDelay", in that order.
  int AddPaceFields(KVX_ConfigObj* object) const;
  // The mode sets the delays; stored delays that differ were set by hand.
  void GetPaceFields(KVX_ConfigObj* object);
  // "SaveReport" to "SendReportAddress", then the "SendReportOptions" node.
  int AddDeliveryFields(KVX_ConfigObj* object) const;
  void GetDeliveryFields(KVX_ConfigObj* object);

  uint32_t m_dirScanMode;
  uint32_t m_sortingMode;
  uint32_t m_dscMode;
  uint32_t m_perfMode;
  uint32_t m_fileDelay;
  uint32_t m_blockDelay;
  uint32_t m_reportLevels;
  uint32_t m_reportHistory;
  char m_reportTitle[KVX_NAME_SIZE];
  int m_showUsers;
  int m_saveReport;
  uint32_t m_saveReportFormat;
  uint32_t m_saveReportMode;
  char m_saveReportFile[KVX_PATH_SIZE];
  char m_saveReportSetBy[KVX_NAME_SIZE];
  int m_saveReportSetByAdministrator;
  int m_sendReport;
  uint32_t m_sendReportFormat;
  uint32_t m_sendReportMode;
  char m_sendReportAddress[KVX_NAME_SIZE];
  KVX_EmailOptions m_sendReportOptions;
  char m_hostName[KVX_NAME_SIZE];
  uint32_t m_exportLevels;
  uint32_t m_exportPerLevel;
  uint32_t m_lastTaskId;
  uint32_t m_lastReportId;
  char m_lastStartDate[KVX_DATE_SIZE];
  char m_lastStartTime[KVX_DATE_SIZE];
  uint32_t m_totalFiles;
  uint64_t m_totalSpace;
  KVX_InputList m_inputs;
};
