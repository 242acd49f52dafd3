#pragma once
// Export of a classification report to a file on a thread of its own,
// polled through the progress interface (status 11 while it works, then 1
// or 0 with a status text). Formats: HTML (0), text (1), CSV (2), XML (5),
// PDF (6), XLSX (9), JSON (14). The export starts at the report's export
// group (else the whole module) and goes down the export levels; each class
// lists at most files-per-class files (0: none). With compress the document
// is written into a zip archive of the given name.
#include <atomic>
#include <cstdint>
#include <string>

#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/cls/KVX_CatReport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_ClsReport;

class KVX_ClsReporter : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  KVX_ClsReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_ClsReporter() override;
  KVX_ClsReporter(const KVX_ClsReporter&) = delete;
  KVX_ClsReporter& operator=(const KVX_ClsReporter&) = delete;

  // 1 for the formats above.
  static int IsExportFormat(uint32_t format);
  // Starts writing report to file; the report is the caller's and stays
  // untouched until the status is no longer 11. 0 (status unchanged) for
  // another format, a missing argument or while an export runs.
  int StartExport(KVX_ClsReport* report, uint32_t format, uint32_t mode, const char* file);
  // Stops a running export (no output is left) and goes back to idle (10).
  int StopAll();
  // Waits for a running export; 1 once it has ended, 0 after ms.
  int WaitForEnd(uint32_t ms);

  uint32_t GetProgress() override { return m_progress.GetProgress(); }
  void SetProgress(uint32_t progress) override { m_progress.SetProgress(progress); }
  uint32_t GetProcessStatus() override { return m_progress.GetProcessStatus(); }
  void SetProcessStatus(uint32_t status) override { m_progress.SetProcessStatus(status); }
  const char* GetStatusString() override { return m_progress.GetStatusString(); }
  void SetStatusString(const char* text) override { m_progress.SetStatusString(text); }
  void Destroy() override { delete this; }
  const char* GetOperationName() const { return "Save File Classification Report"; }
  // What the progress window shows: the operation, the files and space of
  // the report and when the export started (absolute time).
  const char* GetStatusStringEx() override { return GetOperationName(); }
  uint32_t GetTotalFiles() override { return m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  uint64_t GetStartTime() override { return m_startTime.load(); }

  uint32_t GetReportFormat() const { return m_format; }
  uint32_t GetReportMode() const { return m_mode; }
  const char* GetFileName() const { return m_file.c_str(); }
  int GetManageReports() const { return m_manageReports; }
  void SetManageReports(int flag) { m_manageReports = flag; }
  KVP_Config* GetConfig() const { return m_config; }
  KVP_ConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_options; }
  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(unsigned long id) { m_reportId = static_cast<uint32_t>(id); }
  int GetCompress() const { return m_compress; }
  void SetCompress(int flag) { m_compress = flag; }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int flag) { m_filterActive = flag; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(unsigned long levels) { m_exportLevels = static_cast<uint32_t>(levels); }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(unsigned long count) { m_filesPerClass = static_cast<uint32_t>(count); }
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCategories() const { return m_categories; }
  void SetCategories(KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* table) { m_categories = table; }
  uint64_t GetCatSpace() const { return m_catSpace; }
  void SetCatSpace(uint64_t space) { m_catSpace = space; }
  uint32_t GetCatFiles() const { return m_catFiles; }
  void SetCatFiles(unsigned long files) { m_catFiles = static_cast<uint32_t>(files); }
  uint32_t GetCatMode() const { return m_catMode; }
  void SetCatMode(unsigned long mode) { m_catMode = static_cast<uint32_t>(mode); }
  // The name of the category mode ("Category" for modes without one).
  const char* GetCatModeDescription() const { return GetCatModeDescription(m_catMode); }
  static const char* GetCatModeDescription(uint32_t mode);

  void ThreadFunc() override;

 private:
  int Export();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_ProgressObjEx m_progress;
  KVX_ClsReport* m_report = nullptr;
  uint32_t m_format = 0;
  uint32_t m_mode = 0;
  std::string m_file;
  int m_manageReports = 0;
  uint32_t m_reportId = KVX_NO_ID;
  int m_compress = 0;
  int m_filterActive = 0;
  uint32_t m_exportLevels = 0;
  uint32_t m_filesPerClass = 0;
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* m_categories = nullptr;
  uint64_t m_catSpace = 0;
  uint32_t m_catFiles = 0;
  uint32_t m_catMode = 0;
  std::atomic<int> m_stop{0};
  std::atomic<int> m_running{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint64_t> m_startTime{0};
};
