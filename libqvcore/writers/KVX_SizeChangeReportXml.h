#pragma once
// The change report as XML: the summary fields as elements named after them
// and one <change> element per change; every outside text escaped whole.
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

class KVX_SizeChangeReportXml : public KVX_SizeChangeWriter {
 public:
  KVX_SizeChangeReportXml(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeReportXml() override;

 protected:
  int DoSaveReport(KVX_SizeChangeReport* report) override;
  int AddHeader();
  int AddSummary(const char* title, KVX_ConfigObj* results);
  int AddChangeList(KVX_SizeChangeReport* report);
};
