// What the jobs over many reports ask first: the summary's charts, the
// consolidated document's modes and the custom chart, and a pie over the
// categories of several reports.
#include <QObject>

#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_ConsReportDlg.h"
#include "libtrestleui/KVX_CustomChartDlg.h"
#include "libtrestleui/KVX_SummaryReportDlg.h"
#include "tools/qv_shots/shots.h"

// Builds four dialogs that deal with several reports at once, each with just enough sample input
// to fill it. The summary and consolidated dialogs take plain numbers, while the two chart dialogs
// are given heap objects. Those objects are tied to the dialog's destroyed signal, so they live as
// long as the dialog that points to them.
QV_SHOT(dlg_summary_report) {
  auto* dialog = new KVX_SummaryReportDlg(nullptr);
  // The bits combine to 0x1415, so five choices are set.
  dialog->UpdateDialog(0x1 | 0x4 | 0x10 | 0x400 | 0x1000);
  return dialog;
}

QV_SHOT(dlg_cons_report) {
  KVX_List<uint32_t> modes;
  // The list keeps this order, which is not numeric: 115 follows 101, and 103 comes last.
  for (uint32_t mode : {100u, 101u, 115u, 102u, 104u, 105u, 106u, 107u, 108u, 109u, 117u, 118u, 119u, 103u})
    modes.AddItemToTail(mode);
  auto* dialog = new KVX_ConsReportDlg(nullptr);
  dialog->FillDialog(&modes, 45, "Quorvella Consolidated Report");
  return dialog;
}

QV_SHOT(dlg_custom_chart) {
  auto* rules = new KVX_SearchRuleList(nullptr);
  auto* dialog = new KVX_CustomChartDlg(nullptr, nullptr, nullptr, nullptr, rules);
  // Qt emits destroyed from a base class destructor, after the dialog's own destructor has run, so
  // the rules are still there during it.
  QObject::connect(dialog, &QObject::destroyed, [rules] { delete rules; });
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(dlg_chart_reports_pie) {
  auto* cats = new KVX_CatReport();
  cats->SetClsMode(100);
  // The size is for one file and not for the row. Thus mp4 adds up to 3 x 700000000 = 2100000000
  // bytes and gz to 2576980376, the largest, while txt has the most files with 400. The two charts
  // therefore rank the extensions differently.
  const struct {
    const char* name;
    int files;
    uint64_t size;
  } rows[] = {{"mp4", 3, 700000000}, {"jpg", 240, 2400000}, {"pdf", 60, 820000}, {"txt", 400, 5200},
              {"gz", 2, 1288490188}, {"log", 90, 450000}};
  for (const auto& row : rows) {
    tagKVX_CLS_CATEGORY* category = cats->AddCategory(row.name, nullptr, 0);
    // AddFile runs once per file, so the category collects both the count and the sum.
    for (int i = 0; i < row.files; ++i) cats->AddFile(category, row.size);
  }
  auto* dialog = new KVX_ChartDlg(nullptr, nullptr, nullptr);
  QObject::connect(dialog, &QObject::destroyed, [cats] { delete cats; });
  // Both charts read the same category hash. The calls differ in their titles and in the number
  // before the last argument, 0 for space and 1 for file count.
  dialog->AddChart("Disk Space Usage Per File Extension", "Media Files", "2026/12/13", "15:30:00", "client-01",
                   "Disk Space Usage Per File Extension", cats->GetCatHash(), "File Extension", 100, 0,
                   "Disk Space Usage");
  dialog->AddChart("Number of Files Per File Extension", "Media Files", "2026/12/13", "15:30:00", "client-01",
                   "Number of Files Per File Extension", cats->GetCatHash(), "File Extension", 100, 1,
                   "Number of Files");
  dialog->FillDialog();
  dialog->resize(900, 600);
  return dialog;
}
