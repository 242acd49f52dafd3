// The report save and batch export dialogs.
#include "libtrestleui/KVX_SaveReportBatchDlg.h"
#include "libtrestleui/KVX_SizeSaveReportDlg.h"
#include "tools/qv_shots/shots.h"

QV_SHOT(dlg_save_report) {
  auto* dialog = new KVX_SizeSaveReportDlg(nullptr, nullptr, nullptr, 1);
  // This dialog gets a separate InitDialog call before it is handed back; the batch one below is
  // returned straight from its constructor.
  dialog->InitDialog(nullptr);
  return dialog;
}

QV_SHOT(dlg_save_report_batch) { return new KVX_SaveReportBatchDlg(nullptr, nullptr, nullptr, "Export Reports", 1); }
