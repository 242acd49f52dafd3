#pragma once
// The change report as an HTML page: header, summary table and the table of
// changes; every outside text escaped.
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

class KVX_SizeChangeReportHtml : public KVX_SizeChangeWriter {
 public:
  KVX_SizeChangeReportHtml(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeReportHtml() override;

 protected:
  int DoSaveReport(KVX_SizeChangeReport* report) override;
  int AddHtmlHeader(const char* title);
  int AddHtmlTailer();
  int AddSummary(const char* title, KVX_ConfigObj* results);
  int AddChangeList(KVX_SizeChangeReport* report);
};
