#pragma once
// The report exporter: one operation per start on a thread of its own,
// polled through the progress interface (status 11 while it works, then 1
// or 0, with a status text). Operations are chosen by mode:
//   16  store the report in the reports database (a new id unless one is given)
//    8  load the report of an id from the reports database
// and StartExport writes the report to a file in a document format (the
// export settings and the work are KVX_SizeExporter's).
// Further modes add a case to DoProcess.
#include <atomic>
#include <cstdint>
#include <string>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/export/KVX_SizeExporter.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SizeReport;
class KVX_SqlManager;
class KVX_SqlReportInfo;

constexpr uint32_t KVX_REPORTER_MODE_SQL_LOAD = 8;
constexpr uint32_t KVX_REPORTER_MODE_SQL_STORE = 16;

class KVX_SizeReporter : public KVX_ThreadObj, public KVX_ProgressObj {
 public:
  KVX_SizeReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeReporter() override;

  // Starts one operation on the reporter's thread; the manager and the
  // report belong to the caller, who leaves them alone until the status is
  // no longer 11. 0 (status unchanged) for an unknown mode, missing
  // arguments, or while an operation runs.
  int StartProcess(KVX_SqlManager* manager, KVX_SizeReport* report, uint32_t reportId, uint32_t mode);
  // Asks the running operation to stop and waits for it.
  int StopProcess();
  // Starts writing report to file in format (0, 1, 2, 3, 5, 6, 9 or 14) and
  // mode; 0 (status unchanged) for another format or while an operation runs.
  int StartExport(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* file);
  // Stops a running operation (an export leaves no output) and goes back to idle (10).
  int StopAll();
  // After mode 16 stored a report, the oldest reports of the database by
  // report time are deleted until keep are left, never the one stored
  // (0, the default: none are). A server passes its "Keep Last Database
  // Reports" for a command run's report.
  void SetKeepReports(uint32_t keep) { m_keepReports = keep; }
  // The id mode 16 stored the report under (4294967295 before).
  uint32_t GetReportId() const { return m_reportId.load(); }

  // Progress interface.
  uint32_t GetProgress() override { return m_progress.GetProgress(); }
  void SetProgress(uint32_t progress) override { m_progress.SetProgress(progress); }
  uint32_t GetProcessStatus() override { return m_progress.GetProcessStatus(); }
  void SetProcessStatus(uint32_t status) override { m_progress.SetProcessStatus(status); }
  const char* GetStatusString() override { return m_progress.GetStatusString(); }
  void SetStatusString(const char* text) override { m_progress.SetStatusString(text); }
  void Destroy() override { delete this; }
  // What the progress window shows: the operation, the files and space of
  // the report it works on, and when it started (absolute time).
  const char* GetStatusStringEx() override;
  uint32_t GetTotalFiles() override { return m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  uint64_t GetStartTime() override { return m_startTime.load(); }

  KVP_Config* GetConfig() const { return m_config; }
  KVP_ConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_options; }

  // Export settings.
  KVX_SizeExporter* GetExporter() { return &m_exporter; }
  const char* GetOperationName() const { return m_exporter.GetOperationName(); }
  int GetManageReports() const { return m_exporter.GetManageReports(); }
  // The file the last export wrote (see KVX_SizeExporter::GetSavedPath).
  const char* GetSavedPath() const { return m_exporter.GetSavedPath(); }
  void SetManageReports(int manage) { m_exporter.SetManageReports(manage); }
  uint32_t GetReportFormat() const { return m_exportFormat; }
  uint32_t GetReportMode() const { return m_exportMode; }
  const char* GetFileName() const { return m_exportFile.c_str(); }
  uint32_t GetDateFormatA() const { return m_exporter.GetDateFormatA(); }
  void SetDateFormat(uint32_t format) { m_exporter.SetDateFormat(format); }
  const char* GetDateDelimiter() const { return m_exporter.GetDateDelimiter(); }
  void SetDateDelimiter(const char* delimiter) { m_exporter.SetDateDelimiter(delimiter); }
  int GetCompress() const { return m_exporter.GetCompress(); }
  void SetCompress(int compress) { m_exporter.SetCompress(compress); }
  int IsFilterActive() const { return m_exporter.IsFilterActive(); }
  void SetFilterActive(int active) { m_exporter.SetFilterActive(active); }
  uint32_t GetExportLevels() const { return m_exporter.GetExportLevels(); }
  void SetExportLevels(uint32_t levels) { m_exporter.SetExportLevels(levels); }
  uint32_t GetExportPerLevel() const { return m_exporter.GetExportPerLevel(); }
  void SetExportPerLevel(uint32_t count) { m_exporter.SetExportPerLevel(count); }
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCategories() const { return m_exporter.GetCategories(); }
  void SetCategories(KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories) { m_exporter.SetCategories(categories); }
  uint64_t GetCatSpace() const { return m_exporter.GetCatSpace(); }
  void SetCatSpace(uint64_t space) { m_exporter.SetCatSpace(space); }
  uint32_t GetCatFiles() const { return m_exporter.GetCatFiles(); }
  void SetCatFiles(uint32_t files) { m_exporter.SetCatFiles(files); }
  uint32_t GetCatMode() const { return m_exporter.GetCatMode(); }
  void SetCatMode(uint32_t mode) { m_exporter.SetCatMode(mode); }
  const char* GetCatModeDescription() const { return m_exporter.GetCatModeDescription(); }

  void ThreadFunc() override;

  // What mode 16 stores for report: its row and its report file's bytes
  // (reporter, may be null, follows the save). 0 with the reason in *why.
  static int PrepareSqlStore(KVX_SizeReport* report, KVX_SizeReporter* reporter, KVX_SqlReportInfo* row,
                             std::string* bytes, std::string* why);

 protected:
  // Runs the operation of m_mode; 1 on success. Failures set the status text.
  virtual int DoProcess();
  int StoreSqlReport();
  int LoadSqlReport();
  int ExportReport();
  int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SqlManager* m_manager = nullptr;
  KVX_SizeReport* m_report = nullptr;
  uint32_t m_mode = 0;
  uint32_t m_requestedId = KVX_NO_ID;
  uint32_t m_keepReports = 0;
  std::atomic<uint32_t> m_reportId{KVX_NO_ID};
  KVX_ProgressObjEx m_progress;
  KVX_SizeExporter m_exporter;
  uint32_t m_exportFormat = 0;
  uint32_t m_exportMode = 0;
  std::string m_exportFile;
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint64_t> m_startTime{0};

 private:
  // Totals and start time of a run about to start (the report's totals
  // are known unless it is still to be loaded).
  void BeginRun(int reportKnown);
};
