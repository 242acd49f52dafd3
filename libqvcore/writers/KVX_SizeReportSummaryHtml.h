#pragma once
// The summary report as one self-contained HTML page: inline style sheet,
// header bar, index tables, then per report its summary, top level and
// category tables with bar cells. Outside texts are escaped.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

class KVX_SizeStats;

class KVX_SizeReportSummaryHtml : public KVX_SizeReportSummary {
 public:
  KVX_SizeReportSummaryHtml(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                            KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryHtml() override;

  // The page is written beside file and takes its place in Close.
  int Init(const char* file, const char* title, uint32_t chartFlags, uint32_t historyDays);
  int AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports);
  int AddReport(KVX_SizeReport* report);
  int Close();

  uint32_t GetTabLevel() const { return m_tabLevel; }
  void SetTabLevel(uint32_t level) { m_tabLevel = level; }

  int AddSummary(const char* title, KVX_ConfigObj* fields);
  int AddHosts(const char* title, KVX_SizeStats* stats);
  int AddReports(const char* title, KVX_List<KVX_SizeReportInfo*>* reports);
  int AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count);
  int AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories);
  int AddLineChart(const char*, uint32_t, uint32_t, KVX_List<uint64_t>*) { return 1; }

 protected:
  int AddHtmlHeader(const char* title);
  int AddHtmlTailer();
  int AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries);
  // The tab level's tabs, then the text, as one line.
  int WriteString(const std::string& text);
  int WriteStringEx(const char* format, ...) __attribute__((format(printf, 2, 3)));

  uint32_t m_tabLevel = 0;
};
