#pragma once
// The analysis command: what a user defines and a server runs. Inputs, how
// to scan, how to build, keep, save and send the report, threshold actions,
// and what its last run left (task, report, start, totals).
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/base/KVX_EmailOptions.h"
#include "libqvcore/model/commands/KVP_Command.h"
#include "libqvcore/model/commands/KVX_SizeActionList.h"

class KVP_Config;
class KVX_XmlElement;

class KVX_SizeCommand : public KVP_Command {
 public:
  // A command with the product's defaults.
  explicit KVX_SizeCommand(KVP_ConfigUser* user);
  ~KVX_SizeCommand() override;
  KVX_SizeCommand(const KVX_SizeCommand& other);
  KVX_SizeCommand& operator=(const KVX_SizeCommand& other);

  // The whole command: the protocol's "CommandObj". Reading starts from the
  // defaults; a field of the wrong kind or out of its range keeps its default.
  int Serialize(KVX_ConfigObj* object) override;
  int Deserialize(KVX_ConfigObj* object) override;

  // Stores mode and sets the delays: 0 gives 0/0, 1 gives 1/1, 2 gives 50/20,
  // any other mode 0/0.
  void SetPerfMode(uint32_t mode) override;
  uint32_t GetPerfMode() const override { return m_perfMode; }
  uint32_t GetFileDelay() const override { return m_fileDelay; }
  uint32_t GetBlockDelay() const override { return m_blockDelay; }
  void SetFileDelay(uint32_t delay) { m_fileDelay = delay; }
  void SetBlockDelay(uint32_t delay) { m_blockDelay = delay; }

  uint32_t GetMaxScanThreads() const { return m_maxScanThreads; }
  void SetMaxScanThreads(uint32_t count) { m_maxScanThreads = count; }
  // 0 fault tolerant, 1 high performance.
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }
  // 0 space descending, 1 files descending, 2 space ascending, 3 files ascending.
  uint32_t GetSortingMode() const { return m_sortingMode; }
  void SetSortingMode(uint32_t mode) { m_sortingMode = mode; }
  // 0 exact size, 1 size on disk.
  uint32_t GetDscMode() const { return m_dscMode; }
  void SetDscMode(uint32_t mode) { m_dscMode = mode; }
  uint32_t GetFilesPerDir() const { return m_filesPerDir; }
  void SetFilesPerDir(uint32_t count) { m_filesPerDir = count; }
  uint32_t GetReportLevels() const { return m_reportLevels; }
  void SetReportLevels(uint32_t levels) { m_reportLevels = levels; }
  uint32_t GetReportHistory() const { return m_reportHistory; }
  void SetReportHistory(uint32_t history) { m_reportHistory = history; }
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title);
  int GetSaveReport() const { return m_saveReport; }
  void SetSaveReport(int flag) { m_saveReport = flag; }
  uint32_t GetSaveReportFormat() const { return m_saveReportFormat; }
  void SetSaveReportFormat(uint32_t format) { m_saveReportFormat = format; }
  uint32_t GetSaveReportMode() const { return m_saveReportMode; }
  void SetSaveReportMode(uint32_t mode) { m_saveReportMode = mode; }
  const char* GetSaveReportFile() const { return m_saveReportFile; }
  void SetSaveReportFile(const char* path);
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
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int flag) { m_showUsers = flag; }
  KVX_InputList* GetInputs() { return &m_inputs; }
  const KVX_InputList* GetInputs() const { return &m_inputs; }
  // Appends an unnumbered input named location (unnamed for null). 1 or 0.
  int AddInput(uint32_t type, const char* location);
  int AddInputDir(const char* path) { return AddInput(KVX_INPUT_DIRECTORY, path); }
  KVX_SizeActionList* GetActionList() { return &m_actions; }
  const KVX_SizeActionList* GetActionList() const { return &m_actions; }

  // A new copy the caller owns (null when it cannot be made).
  KVX_SizeCommand* Clone() const;
  // Takes over other's settings and last run; keeps its own id. 1 or 0.
  int SetContent(const KVX_SizeCommand* other);
  // Back to the defaults; the id stays.
  void ClearAll();

  // The command as an XML command file. Import replaces the definition (the
  // id and the last run stay); a file that cannot be read or holds a bad
  // value leaves the command unchanged and returns 0 (reported).
  int ImportXml(KVP_Config* config, const char* file);
  int ExportXml(KVP_Config* config, const char* file);

  // A name for the command taken from its inputs, cut to length - 1 bytes.
  int GuessCommandName(char* buffer, uint32_t length) const;
  // 1 when an input is a network location ("//host/share").
  int IncludesNetworkLocations() const;
  // Replaces the inputs with a copy of inputs.
  int SetInputDirs(const KVX_InputList* inputs) { return CopyInputs(&m_inputs, inputs); }
  // Records a started task: its id and the start date and time.
  int UpdateTaskData(uint32_t taskId);
  // A command the server made for one run (a batch task's copy): never
  // written with the configuration. Reads keep the flag; a copy is not transient.
  int IsTransient() const { return m_transient; }
  void SetTransient(int flag) { m_transient = flag; }

 private:
  void SetDefaults();
  int ReadXml(KVX_XmlElement* root);

  uint32_t m_maxScanThreads;
  uint32_t m_dirScanMode;
  uint32_t m_sortingMode;
  uint32_t m_dscMode;
  uint32_t m_perfMode;
  uint32_t m_fileDelay;
  uint32_t m_blockDelay;
  uint32_t m_filesPerDir;
  uint32_t m_reportLevels;
  uint32_t m_reportHistory;
  char m_reportTitle[KVX_NAME_SIZE];
  int m_saveReport;
  uint32_t m_saveReportFormat;
  uint32_t m_saveReportMode;
  char m_saveReportFile[KVX_PATH_SIZE];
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
  int m_showUsers;
  KVX_InputList m_inputs;
  KVX_SizeActionList m_actions;
  int m_transient = 0;
};
