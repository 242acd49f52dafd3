#pragma once
// The change report as plain text: header, underlined title, the summary
// fields and one padded line per change.
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

class KVX_SizeChangeReportText : public KVX_SizeChangeWriter {
 public:
  KVX_SizeChangeReportText(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeReportText() override;

 protected:
  int DoSaveReport(KVX_SizeChangeReport* report) override;
  int AddHeader();
  int AddSummary(const char* title, KVX_ConfigObj* results);
  int AddChangeList(KVX_SizeChangeReport* report);
};
