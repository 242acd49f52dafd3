#pragma once
// The summary report as a PDF document: the index (with a chart of the
// hosts when there are several), then per report its summary, top level,
// category pie charts and the history line charts. The document is built as
// pages stream into a temporary file and written to its place by SaveReport.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

class KVX_SizeStats;

class KVX_SizeReportSummaryPdf : public KVX_SizeReportSummary {
 public:
  KVX_SizeReportSummaryPdf(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                           KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryPdf() override;

  int Init(const char* title, uint32_t chartFlags, uint32_t historyDays);
  int AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports);
  int AddReport(KVX_SizeReport* report);
  int SaveReport(const char* file);

  KVX_PdfDocument* GetDocument() { return &m_document; }

  int AddSummary(const char* title, KVX_ConfigObj* fields);
  int AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count);
  int AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories);
  // A line chart of the history values of the categories (two at least).
  int AddLineChart(const char* title, uint32_t kind, uint32_t days, KVX_List<uint64_t>* categories);

 protected:
  int AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries);

  KVX_PdfDocument m_document;
};
