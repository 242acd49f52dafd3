#pragma once
// The client run as the reports browser of one server ("-reports_mode"), or
// as the viewer of one of its reports ("-vdr <id>", as the reports browser
// starts it for a report in a window of its own).
#include <cstdint>

#include "qvconsole/main/KVX_ClnModeGui.h"

class KVX_SizeReport;
class KVX_SizeReportInfo;

class KVX_SizeReportsGui : public KVX_ClnModeGui {
 public:
  KVX_SizeReportsGui(QApplication* application, KVX_ConfigObj* options);
  ~KVX_SizeReportsGui() override;

  // Configuration, connection, then the reports dialog ("reports_mode") or
  // the report "vdr"; 1 after its window closed (or with nothing to show),
  // 0 when a step failed (reported).
  int Run();
  // The reports dialog until it closes; 0 when its first fill fails (then
  // nothing is shown).
  int ShowReportsDialog();
  // The report of that id in the results dialog until it closes.
  int DoProcessViewReport(uint32_t reportId);
  int ViewReport(KVX_SizeReportInfo* info);
  // Fetches the report through the loader under its progress window, with
  // a Cancel; 0 when it failed or the user canceled (then WasCanceled).
  int LoadReport(KVX_SizeReportInfo* info, KVX_SizeReport* report);
  int WasCanceled() const { return m_canceled; }

 private:
  int m_canceled = 0;
};
