#pragma once
// The summary report as one JSON object: "summary", "servers", then
// "reports" with one element per report ("report", "results" with the top
// level's items, "charts"). Every number is written as a string.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

class KVX_SizeStats;

class KVX_SizeReportSummaryJson : public KVX_SizeReportSummary {
 public:
  KVX_SizeReportSummaryJson(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                            KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryJson() override;

  // Creates the document (beside file; it takes its place in Close) and
  // writes the summary and servers of reports.
  int Init(const char* file, const char* title, uint32_t chartFlags, uint32_t historyDays,
           KVX_List<KVX_SizeReportInfo*>* reports);
  // isLast: the last report of the list. A document closed before the last
  // report is still valid JSON.
  int AddReport(KVX_SizeReport* report, int isLast);
  int Close();

  int AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories);
  int AddLineChart(const char*, uint32_t, uint32_t, KVX_List<uint64_t>*) { return 1; }

 protected:
  int AddTopLevelSummary(const char* title, KVX_ConfigObj* fields);
  int AddHosts(const char* title, KVX_SizeStats* stats);
  int AddReportSummary(const char* title, KVX_ConfigObj* fields);
  int AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count);
  // The item objects of a level at the given indent (tabs); directories
  // within the tree tables' levels nest their own "items".
  int AddItems(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count, uint32_t indent, uint32_t depth);
  int WriteString(const std::string& text) { return WriteLine(text); }

  uint32_t m_chartCount = 0;
  // A report element whose closing "}" (and separator) waits for the next
  // report or the Close.
  int m_reportOpen = 0;
};
