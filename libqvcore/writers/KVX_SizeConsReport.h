#pragma once
// A consolidated report over many analysis reports: fed report after report
// and mode after mode, it keeps one clone of each distinct report's record,
// the sums of their totals and one classifier per classification mode, and
// saves them as one HTML, PDF or XLSX document: summary, hosts, reports
// included, and one category section per mode in the order first used.
#include <xlsxwriter.h>

#include <cstdint>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/writers/KVX_ExcelFormats.h"

class KVP_Config;
class KVX_CatListEx;
class KVX_PdfDocument;
class KVX_SizeClassifier;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeStats;

class KVX_SizeConsReport : public KVX_Object {
 public:
  KVX_SizeConsReport(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeConsReport() override;
  KVX_SizeConsReport(const KVX_SizeConsReport&) = delete;
  KVX_SizeConsReport& operator=(const KVX_SizeConsReport&) = delete;

  int IsValid() const { return m_valid; }

  // Classifies the loaded report under mode (adding to that mode's
  // categories); the record counts once however many modes it comes with.
  int ProcessReport(KVX_SizeReportInfo* record, KVX_SizeReport* report, uint32_t mode);
  // format 0 HTML, 6 PDF, 9 XLSX. May be called again; only the XLSX
  // worksheet names given out keep growing.
  int Save(const char* path, uint32_t format);

  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title);
  uint32_t GetMaxCategories() const { return m_maxCategories; }
  void SetMaxCategories(uint32_t count) { m_maxCategories = count; }
  uint32_t GetReportCount() const { return m_reportCount; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  KVX_List<KVX_SizeReportInfo*>* GetReportList() { return &m_reports; }
  KVX_List<KVX_SizeClassifier*>* GetClassifierList() { return &m_classifiers; }

  // Reproducible documents: a fixed "now" (absolute time, 0 for the clock)
  // and fixed host and user names (null for the machine's).
  void SetFixedTime(uint64_t absTime) { m_fixedTime = absTime; }
  void SetFixedMachine(const char* hostName, const char* userName);

 protected:
  int GetClassifier(uint32_t mode, KVX_SizeClassifier** out);
  int ClearAll();
  int BuildSummary(KVX_ConfigObj* summary, KVX_SizeStats* stats);

  // HTML.
  int SaveHtml(const char* path, KVX_SizeStats* stats);
  int SaveHeaderHtml(KVX_AtomicFile* file, const char* title);
  int SaveSummaryHtml(KVX_AtomicFile* file, const char* title, KVX_ConfigObj* summary);
  int SaveReportIndexHtml(KVX_AtomicFile* file, KVX_SizeStats* stats);
  int SaveHostsHtml(KVX_AtomicFile* file, KVX_SizeStats* stats, const char* caption);
  int SaveReportsHtml(KVX_AtomicFile* file, KVX_SizeStats* stats, const char* caption);
  int SaveCategoriesHtml(KVX_AtomicFile* file, KVX_SizeClassifier* classifier, const char* caption, uint32_t mode,
                         uint32_t sortMode);
  int SaveHtmlTailer(KVX_AtomicFile* file);

  // PDF.
  int SavePdf(const char* path, KVX_SizeStats* stats);
  int SaveSummaryPdf(KVX_PdfDocument* document, const char* title, KVX_ConfigObj* summary);
  int SaveReportIndexPdf(KVX_PdfDocument* document, KVX_SizeStats* stats);
  int SaveCategoriesPdf(KVX_PdfDocument* document, KVX_SizeClassifier* classifier, const char* caption,
                        uint32_t mode, uint32_t sortMode);
  int SaveCategoriesChartPdf(KVX_PdfDocument* document, KVX_SizeClassifier* classifier, KVX_CatListEx* list,
                             const char* caption, uint32_t mode, uint32_t valueKind);
  int SaveCategoriesTablePdf(KVX_PdfDocument* document, KVX_SizeClassifier* classifier, KVX_CatListEx* list,
                             const char* caption, uint32_t mode, uint32_t valueKind);

  // XLSX.
  int SaveExcel(const char* path, KVX_SizeStats* stats);
  int InitFormatsExcel(lxw_workbook* workbook) { return m_formats.Init(workbook); }
  int AddWorksheetExcel(const char* title, const char* name, lxw_workbook* workbook, lxw_worksheet** out,
                        uint32_t* row);
  // At most 26 characters of text (letters, digits, blank, "-" and "_"
  // kept, others "_"), made unique among the names given out by "_1", "_2"...
  int BuildWorksheetNameExcel(const char* text, char* out, uint32_t length);
  int AddSummaryExcel(lxw_worksheet* sheet, const char* title, KVX_ConfigObj* summary, uint32_t* row);
  int AddHostsExcel(lxw_workbook* workbook, lxw_worksheet* sheet, const char* caption, KVX_SizeStats* stats,
                    uint32_t* row);
  int AddReportsExcel(lxw_worksheet* sheet, const char* caption, uint32_t* row);
  int AddCategoriesExcel(lxw_workbook* workbook, lxw_worksheet* sheet, const char* name,
                         KVX_SizeClassifier* classifier, const char* caption, uint32_t mode, uint32_t sortMode,
                         uint32_t* row);

 private:
  uint64_t Now() const;
  std::string DateTimeString() const;
  const char* ProductName() const;
  int IsNameTaken(const char* name) const;
  static std::string Caption(uint32_t mode);

  int m_valid = 0;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  char m_reportTitle[KVX_NAME_SIZE] = {};
  uint32_t m_maxCategories = 45;
  uint32_t m_reportCount = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  KVX_List<KVX_SizeReportInfo*> m_reports;
  KVX_List<KVX_SizeClassifier*> m_classifiers;
  KVX_ConfigObj m_worksheetNames{"WorksheetNames"};
  KVX_ExcelFormats m_formats;
  uint64_t m_fixedTime = 0;
  int m_fixedMachine = 0;
  std::string m_fixedHost;
  std::string m_fixedUser;
};
