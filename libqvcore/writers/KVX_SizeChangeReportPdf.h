#pragma once
// The change report as a landscape PDF document: the summary table and the
// table of changes, each change with a mark for the size of its percent.
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

class KVX_SizeChangeReportPdf : public KVX_SizeChangeWriter {
 public:
  KVX_SizeChangeReportPdf(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeReportPdf() override;

  // Nothing is written unless every step succeeds.
  int SaveReport(KVX_SizeChangeReport* report, const char* file) override;

 protected:
  int DoSaveReport(KVX_SizeChangeReport* report) override;
  int AddSummary(const char* title, KVX_ConfigObj* results);
  int AddChangeList(KVX_SizeChangeReport* report);

  KVX_PdfDocument m_document;
};
