#pragma once
// The change report as CSV: header, title, the summary fields as name and
// value, and one line of description, amount and percent per change. Fields
// holding a separator, quote or line break are quoted.
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

class KVX_SizeChangeReportCsv : public KVX_SizeChangeWriter {
 public:
  KVX_SizeChangeReportCsv(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeReportCsv() override;

 protected:
  int DoSaveReport(KVX_SizeChangeReport* report) override;
  int AddHeader();
  int AddSummary(const char* title, KVX_ConfigObj* results);
  int AddChangeList(KVX_SizeChangeReport* report);
};
