// Drawing the history chart of 5,000 reports as the history dialog does.
//
// BM_HistoryDrawChart/W/H: one frame is the whole picture of the dialog's
// current chart: frame, bands, grid, area, 5,000 points and their line, the
// statistics column. "per_frame" should stay at or below 16 ms. Runs
// offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "bench/common/time_per.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDlg.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_history";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

// One host, input and label: a single chart of count reports.
void FillView(KVX_SizeReportView* view, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    auto* record = new KVX_SizeReportInfo();
    char date[16];
    snprintf(date, sizeof date, "%04u-%02u-%02u", 2010 + i / 365, 1 + i / 31 % 12, 1 + i % 28);
    record->SetReportId(i);
    record->SetHostName("fileserver");
    record->SetInputSignature("sig-srv");
    record->SetInputDescription("/srv/share");
    record->SetLabel("nightly");
    record->SetCommandName("Nightly");
    record->SetTotalFiles(100000 + i * 37 % 5000);
    record->SetTotalSpace((uint64_t{1} << 40) + uint64_t{i % 977} * 7919 * 1048576);
    record->SetDate(date);
    record->SetTime("02:00:00");
    view->GetReports()->AddItemToTail(record, i);
  }
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HISTORY);
}

void BM_HistoryDrawChart(benchmark::State& state) {
  App();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  KVX_SizeReportView view(nullptr, 0);
  FillView(&view, 5000);
  KVX_SizeHistoryDlg dialog(nullptr, nullptr, nullptr, &view);
  dialog.FillDialog();
  QImage image(width, height, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    const int drawn = dialog.DrawChart(&painter, width, height, QColor("#f4f4f4"));
    painter.end();
    if (!drawn) state.SkipWithError("chart not drawn");
  }
  state.counters["per_frame"] = TimePer(1);
}

}  // namespace

BENCHMARK(BM_HistoryDrawChart)->Args({780, 280})->Args({1600, 900})->UseRealTime()->Unit(benchmark::kMillisecond);
