#pragma once
// Export of one analysis report to a file in a document format: HTML (0),
// text (1), CSV (2), the report file (3), XML (5), PDF (6), XLSX (9) or JSON
// (14). The document formats run the summary writer of the format over the
// report alone; the report mode picks what goes in:
//   0          the summary as such: top level and every chart
//   1          the summary with tree tables, no charts
//   100..126   the top level and the two category tables of that
//              classification mode
//   5, others  tree tables and every chart
// Tree tables go down the export levels from the report's export tree (else
// its top level), at most files-per-level entries each. Categories handed in
// add a "Disk Space Usage Per <mode>" table; with the filter active only the
// files the last filter passed are exported; compress packs the document
// into a zip of one entry.
//
// An export runs on the exporter's own thread (StartExport, status 11 and
// then 1 or 0 with a status text) or on the caller's (DoExport). Documents
// are written beside the target and renamed into place when complete, so a
// stopped or failed export leaves nothing at the target.
#include <atomic>
#include <cstdint>
#include <string>

#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_Event;
class KVX_SizeReport;
struct tagKVX_CLS_CATEGORY;

class KVX_SizeExporter : public KVX_ThreadObj, public KVX_ProgressObj {
 public:
  static constexpr uint32_t kDefaultLevels = 3;
  static constexpr uint32_t kDefaultPerLevel = 20;

  KVX_SizeExporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Stops a running export first.
  ~KVX_SizeExporter() override;

  // 1 for the formats an export can write.
  static int IsExportFormat(uint32_t format);
  // Starts the export on the exporter's thread. 0 (nothing started, status
  // unchanged) for a format that is no export format, missing arguments or
  // while an export runs. The report stays the caller's and must be left
  // alone until the status is no longer 11.
  int StartExport(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* file);
  // Signals a running export to stop, waits for it (its output is removed)
  // and goes back to idle (10). 1.
  int StopAll();
  // The export itself, on the caller's thread. stop (may be null) ends it
  // early with error 100120; progress (may be null) follows it. 1, or 0 with
  // the error code and GetLastError's text.
  int DoExport(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* file, KVX_Event* stop,
               KVX_ProgressObj* progress, uint32_t* error);
  // Why the last export failed, without the "Class::Member: " of its message.
  const char* GetLastError() const { return m_lastError.c_str(); }
  // The file the last export wrote: the free name it took for a name made
  // up by KVP_BuildReportFileNameEx2 ("" until an export succeeded).
  const char* GetSavedPath() const { return m_savedPath.c_str(); }

  // Progress interface.
  uint32_t GetProgress() override { return m_progress.GetProgress(); }
  void SetProgress(uint32_t progress) override { m_progress.SetProgress(progress); }
  uint32_t GetProcessStatus() override { return m_progress.GetProcessStatus(); }
  void SetProcessStatus(uint32_t status) override { m_progress.SetProcessStatus(status); }
  const char* GetStatusString() override { return m_progress.GetStatusString(); }
  void SetStatusString(const char* text) override { m_progress.SetStatusString(text); }
  void Destroy() override { delete this; }
  const char* GetOperationName() const { return m_operationName; }

  // Settings.
  KVP_Config* GetConfig() const { return m_config; }
  KVP_ConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_options; }
  // 1: the file name was made up here (KVP_BuildReportFileNameEx2's
  // manage flag), so nothing at it is replaced; the first free name is
  // taken instead, which GetSavedPath gives.
  int GetManageReports() const { return m_manageReports; }
  void SetManageReports(int manage) { m_manageReports = manage; }
  uint32_t GetReportFormat() const { return m_format; }
  uint32_t GetReportMode() const { return m_mode; }
  const char* GetFileName() const { return m_fileName.c_str(); }
  uint32_t GetDateFormatA() const { return m_dateFormat; }
  void SetDateFormat(uint32_t format) { m_dateFormat = format; }
  const char* GetDateDelimiter() const { return m_dateDelimiter; }
  // Cut at a UTF-8 boundary to fit 80 bytes.
  void SetDateDelimiter(const char* delimiter);
  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  int GetCompress() const { return m_compress; }
  void SetCompress(int compress) { m_compress = compress; }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetExportPerLevel() const { return m_exportPerLevel; }
  void SetExportPerLevel(uint32_t count) { m_exportPerLevel = count; }
  // The caller's categories (not owned); null for none.
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCategories() const { return m_categories; }
  void SetCategories(KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories) { m_categories = categories; }
  uint64_t GetCatSpace() const { return m_catSpace; }
  void SetCatSpace(uint64_t space) { m_catSpace = space; }
  uint32_t GetCatFiles() const { return m_catFiles; }
  void SetCatFiles(uint32_t files) { m_catFiles = files; }
  uint32_t GetCatMode() const { return m_catMode; }
  void SetCatMode(uint32_t mode) { m_catMode = mode; }
  // Name of the category mode: "File Extension" ... "User Group", else "Category".
  const char* GetCatModeDescription() const { return GetCatModeDescription(m_catMode); }
  static const char* GetCatModeDescription(uint32_t mode);

  void ThreadFunc() override;

 private:
  int Fail(uint32_t code, uint32_t* error, const char* format, ...) __attribute__((format(printf, 4, 5)));
  int WriteDocument(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* path, KVX_Event* stop,
                    KVX_ProgressObj* progress);
  // On failure *error holds the cause (errno code).
  int PackDocument(const char* document, const char* entryName, const char* target, uint32_t* error);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  int m_manageReports = 0;
  KVX_ProgressObjEx m_progress;
  char m_operationName[KVX_NAME_SIZE] = "Report Export";
  uint32_t m_format = 0;
  uint32_t m_mode = 0;
  std::string m_fileName;
  uint32_t m_dateFormat = 0;
  char m_dateDelimiter[80] = "-";
  uint32_t m_reportId = KVX_NO_ID;
  int m_compress = 0;
  int m_filterActive = 0;
  uint32_t m_exportLevels = kDefaultLevels;
  uint32_t m_exportPerLevel = kDefaultPerLevel;
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* m_categories = nullptr;
  uint64_t m_catSpace = 0;
  uint32_t m_catFiles = 0;
  uint32_t m_catMode = 0;
  KVX_SizeReport* m_report = nullptr;
  std::string m_lastError;
  std::string m_savedPath;
};
