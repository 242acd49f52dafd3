#pragma once
// The summary report as lines of text: the order of the tables, their titles
// and the loops over their rows are the same for every line format; the
// formats differ in how a title, a header row and a row look.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

class KVX_Field;
class KVX_SizeStats;

class KVX_SizeReportSummaryLines : public KVX_SizeReportSummary {
 public:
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

 protected:
  KVX_SizeReportSummaryLines(const char* className, KVP_Config* config, KVX_SizeConfigUser* user,
                             KVX_ConfigObj* options, KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryLines() override;

  int AddHeader(const char* title);
  int AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries);
  int WriteString(const std::string& text);

  // The format's own lines: a table title, and per table its header row and
  // one row. word is "Disk Space" or "File Count" after the chart's kind.
  virtual int AddTitle(const std::string& title) = 0;
  virtual int AddSummaryRow(KVX_Field* field) = 0;
  virtual int AddHostHeader() = 0;
  virtual int AddHostRow(const tagKVX_HOST_ROW& row) = 0;
  virtual int AddReportHeader() = 0;
  virtual int AddReportRow(KVX_SizeReportInfo* info) = 0;
  virtual int AddLevelHeader() = 0;
  virtual int AddLevelRow(const Entry& entry, uint64_t levelSpace) = 0;
  // After a level's rows when some of its entries with files were left out:
  // shown of total. Formats that hold rows only write nothing.
  virtual int AddLevelRest(uint32_t /*shown*/, uint32_t /*total*/) { return 1; }
  virtual int AddCategoryHeader(const char* title, const char* word) = 0;
  virtual int AddCategoryRow(uint32_t kind, const tagKVX_CATEGORY_ROW& row) = 0;
};
