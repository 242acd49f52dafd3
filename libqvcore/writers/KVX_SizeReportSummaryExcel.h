#pragma once
// The summary report as an XLSX workbook: a "Summary" worksheet with the
// index (and a chart of the hosts), then one worksheet per report with its
// summary, top level and category tables, each table of more than one row
// with a pie chart.
#include <xlsxwriter.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

class KVX_SizeStats;

class KVX_SizeReportSummaryExcel : public KVX_SizeReportSummary {
 public:
  KVX_SizeReportSummaryExcel(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                             KVX_Event* stopEvent);
  // A workbook never closed is freed and its file removed.
  ~KVX_SizeReportSummaryExcel() override;

  // The workbook is written beside file and takes its place in Close.
  int Init(const char* file, const char* title, uint32_t chartFlags, uint32_t historyDays);
  int AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports);
  int AddReport(KVX_SizeReport* report);
  int Close();

  // A worksheet name made of the first 26 characters of the command name
  // (letters, digits, blank, "_" and "-" kept, others "_"; "Report" when
  // empty), unique ignoring case ("Summary" is taken first) by "_1", "_2"...
  int BuildWorksheetName(const char* commandName, char* out, uint32_t size);

 protected:
  int InitFormats(lxw_workbook* workbook);
  int AddWorksheet(const char* title, const char* sheetName, lxw_workbook* workbook, lxw_worksheet** out,
                   uint32_t* row);
  int AddSummary(lxw_worksheet* sheet, const char* title, KVX_ConfigObj* fields, uint32_t* row);
  int AddHosts(lxw_worksheet* sheet, const char* title, KVX_SizeStats* stats, uint32_t* row);
  int AddReports(lxw_worksheet* sheet, const char* title, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t* row);
  int AddSizeTree(lxw_worksheet* sheet, KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count, uint32_t* row);
  int AddLevelRows(lxw_worksheet* sheet, KVX_SizeTree* level, const std::vector<Entry>& entries, uint32_t* row);
  int AddPieChart(lxw_worksheet* sheet, const char* sheetName, const char* title, uint32_t kind,
                  KVX_List<uint64_t>* categories, uint32_t* row);
  // Outside texts go into the package as valid UTF-8.
  void WriteText(lxw_worksheet* sheet, uint32_t row, uint32_t column, const std::string& text, lxw_format* format);
  int IsNameTaken(const char* name) const;

  KVX_ConfigObj m_worksheetNames{"WorksheetNames"};
  uint32_t m_row = 1;
  lxw_workbook* m_workbook = nullptr;
  lxw_worksheet* m_summary = nullptr;
  lxw_format* m_title = nullptr;
  lxw_format* m_caption = nullptr;
  lxw_format* m_header = nullptr;
  lxw_format* m_text = nullptr;
  lxw_format* m_textLast = nullptr;
  lxw_format* m_count = nullptr;
  lxw_format* m_countLast = nullptr;
  lxw_format* m_decimal = nullptr;
  lxw_format* m_decimalLast = nullptr;
  KVX_AtomicFile m_file;
  std::string m_titleText;
};
