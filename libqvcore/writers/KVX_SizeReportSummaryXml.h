#pragma once
// The summary report as one XML document under the root element "report":
// summary, servers and reports of the index, then per report its summary,
// its top level ("dir") and one "categories" element per chart.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

class KVX_SizeStats;

class KVX_SizeReportSummaryXml : public KVX_SizeReportSummary {
 public:
  KVX_SizeReportSummaryXml(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                           KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryXml() override;

  // The document is written beside file and takes its place in Close.
  int Init(const char* file, const char* title, uint32_t chartFlags, uint32_t historyDays);
  int AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports);
  int AddReport(KVX_SizeReport* report);
  int Close();

  int AddSummary(const char* title, KVX_ConfigObj* fields);
  int AddHosts(const char* title, KVX_SizeStats* stats);
  int AddReports(const char* title, KVX_List<KVX_SizeReportInfo*>* reports);
  int AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count);
  int AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories);
  int AddLineChart(const char*, uint32_t, uint32_t, KVX_List<uint64_t>*) { return 1; }

  // Element name of a field name: A-Z lower-cased, blanks as "-", any other
  // character outside a-z, 0-9, ".", "_", "-" as "-", and "_" in front of a
  // name that does not start with a letter ("Report Date" -> "report-date").
  static std::string ElementName(const char* name);

 protected:
  int AddHeader(const char* title);
  int AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries);
  int WriteString(const std::string& text) { return WriteLine(text); }
};
