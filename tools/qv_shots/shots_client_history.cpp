// The history dialog with a chart and with nothing to show, its chart
// options, and the input and label pickers, over a sample report view.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "qvconsole/reportsui/KVX_SizeChartOptionsDlg.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDlg.h"
#include "qvconsole/reportsui/KVX_SizeInputsDlg.h"
#include "qvconsole/reportsui/KVX_SizeLabelsDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Views outlive the windows shown over them.
KVX_SizeReportView* NewView(uint32_t analysis) {
  // The vector stores pointers, so a view handed out earlier keeps its address when a later shot
  // makes the vector grow.
  static std::vector<std::unique_ptr<KVX_SizeReportView>> views;
  views.push_back(std::make_unique<KVX_SizeReportView>(nullptr, 0));
  KVX_SizeReportView* view = views.back().get();
  const struct {
    const char* host;
    const char* signature;
    const char* description;
    const char* label;
    const char* command;
    uint32_t reports;
    uint64_t startGB;
  } series[] = {
      {"fileserver", "sig-share", "/srv/share", "nightly", "Nightly Shares", 24, 612},
      {"fileserver", "sig-home", "/home", "weekly", "Weekly Homes", 8, 214},
      {"buildhost", "sig-build", "/var/build", "nightly", "Nightly Builds", 12, 95},
  };
  // The id runs on across the three series, so the 24 + 8 + 12 reports get the ids 0 to 43 without
  // a clash. It is also the key of the record in the report list.
  uint32_t id = 0;
  for (const auto& s : series) {
    for (uint32_t i = 0; i < s.reports; ++i) {
      auto* record = new KVX_SizeReportInfo();
      char date[32];
      // Report i falls i days after the first of November, with months taken as 30 days: i = 23
      // gives 2026-11-24, and i = 30 would give 2026-12-01. A series of more than 60 reports would
      // reach month 13.
      snprintf(date, sizeof date, "2026-%02u-%02u", 11 + i / 30, 1 + i % 30);
      record->SetReportId(id);
      record->SetHostName(s.host);
      record->SetInputSignature(s.signature);
      record->SetInputDescription(s.description);
      record->SetLabel(s.label);
      record->SetCommandName(s.command);
      // The size climbs by 9 a day with two uneven waves on top, so the line has dips as well. For
      // /srv/share, i = 0 gives 612, i = 4 gives 612 + 36 + 56 - 24 = 680, and i = 5 drops to 612
      // + 45 + 0 - 30 = 627.
      const uint64_t gb = s.startGB + i * 9 + (i % 5) * 14 - (i % 7) * 6;
      record->SetTotalSpace(gb << 30);
      record->SetTotalFiles(static_cast<uint32_t>(gb * 2417));
      record->SetDate(date);
      record->SetTime("02:00:00");
      view->GetReports()->AddItemToTail(record, id++);
    }
  }
  // The analysis has to follow the filling loop: the hosts, inputs, labels and charts that the
  // shots read are taken from the view after this call.
  view->AnalyzeReports(nullptr, analysis);
  return view;
}

}  // namespace

QV_SHOT(client_history_chart) {
  auto* dialog = new KVX_SizeHistoryDlg(nullptr, nullptr, nullptr, NewView(KVX_VIEW_ANALYSIS_HISTORY));
  dialog->FillDialog();
  dialog->resize(980, 560);
  return dialog;
}

QV_SHOT(client_history_no_data) {
  KVX_SizeReportView* view = NewView(KVX_VIEW_ANALYSIS_HISTORY);
  // With each host unselected the reports stay loaded but the chart has none to draw. This is done
  // before the dialog is built over the view.
  for (auto* item = view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->SetSelected(0);
  auto* dialog = new KVX_SizeHistoryDlg(nullptr, nullptr, nullptr, view);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(client_history_chart_options) {
  KVX_SizeReportView* view = NewView(KVX_VIEW_ANALYSIS_HISTORY);
  auto* dialog = new KVX_SizeChartOptionsDlg(nullptr);
  // The head is used without a null check, so the sample must yield at least one history chart,
  // which is why the view is analyzed for history here.
  KVX_SizeHistoryChart* chart = view->GetHistoryCharts()->GetHead()->GetPayload();
  chart->InitTitle();
  dialog->FillDialog(chart);
  return dialog;
}

QV_SHOT(client_history_inputs_picker) {
  KVX_SizeReportView* view = NewView(KVX_VIEW_ANALYSIS_HOSTS);
  // One input is switched off so that the picker shows both states. This takes the second entry
  // and therefore needs at least two inputs in the sample.
  view->GetInputs()->GetHead()->GetNext()->GetPayload()->selected = 0;
  auto* dialog = new KVX_SizeInputsDlg(nullptr, view->GetInputs());
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(client_history_labels_picker) {
  KVX_SizeReportView* view = NewView(KVX_VIEW_ANALYSIS_HOSTS);
  // The three series carry two different labels, nightly and weekly.
  auto* dialog = new KVX_SizeLabelsDlg(nullptr, view->GetLabels());
  dialog->FillDialog();
  return dialog;
}

// At its own (least) size, as it opens, with inputs of long paths.
QV_SHOT(client_history_own_size) {
  KVX_SizeReportView* view = NewView(KVX_VIEW_ANALYSIS_HISTORY);
  // The long text replaces the description after the analysis, so the reports were already sorted
  // into inputs by then. The copy is cut at the size of the field.
  if (auto* input = view->GetInputs()->GetHead())
    snprintf(input->GetPayload()->description, sizeof input->GetPayload()->description, "%s",
             "/srv/projects/engineering/releases/nightly-builds, /home/shared/finance/archive");
  auto* dialog = new KVX_SizeHistoryDlg(nullptr, nullptr, nullptr, view);
  dialog->FillDialog();
  return dialog;
}
