// Drawing a chart of 100 categories into an 800 x 600 picture, and building
// the rows of the 1000-file top list.
//
// BM_ChartDraw/0 (pie) and /1 (bars): one frame is the whole picture: frame,
// bands, chart and legend, the display list rebuilt as each frame does.
// "per_frame" should stay at or below 16 ms.
// BM_DrawPieChart, BM_DrawBarsChart: the same at 1600 x 900 with 50
// values, as the hosts and users charts draw full screen; also <= 16 ms.
// Bars draw in about 2.5 ms. The pie, drawn as antialiased slices filled
// with radial gradients, took about 140 ms here on a loaded machine; into
// an image or pixmap it is now shaded pixel by pixel in one pass and blended
// in one draw: about 13-15 ms at 1600 x 900, 6-9 ms at 800 x 600.
// BM_TopFilesView: the top files window's list refilled from its worker's
// 1000 largest files of a 20,000-file report: a row each with its type
// icon, texts and size bar. "per_row" should stay at or below 20 us.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/common/time_per.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_ChartPainter.h"
#include "libtrestleui/KVX_PixmapFactory.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_charts";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

// Draws frames of a chart of count values into a width x height picture.
void DrawFrames(benchmark::State& state, int bars, int width, int height, int count) {
  App();
  KVX_ChartData chart;
  chart.SetTitle("Disk Space Usage Per File Extension");
  chart.SetFooter("fileserver - 2026-12-13 09:30:00 | /srv/share");
  for (int i = 0; i < count; ++i) {
    const std::string name = "Category " + std::to_string(i);
    chart.AddValue(name.c_str(), static_cast<uint64_t>(1000 + i * 7919 % 100000), 0.0);
  }
  chart.CalcChartData(0xFFFFFFFF, bars ? 0 : 1);
  KVX_ChartPainter painter("BM_ChartDraw");
  QImage image(width, height, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter device(&image);
    const int drawn = bars ? painter.DrawBarsChart(&chart, &device, width, height, Qt::white)
                           : painter.DrawPieChart(&chart, &device, width, height, Qt::white);
    device.end();
    if (!drawn) state.SkipWithError("chart not drawn");
  }
  state.counters["per_frame"] = TimePer(1);
}

void BM_ChartDraw(benchmark::State& state) { DrawFrames(state, static_cast<int>(state.range(0)), 800, 600, 100); }

// The hosts and users charts at full screen: 50 values, 1600 x 900.
void BM_DrawPieChart(benchmark::State& state) { DrawFrames(state, 0, 1600, 900, 50); }
void BM_DrawBarsChart(benchmark::State& state) { DrawFrames(state, 1, 1600, 900, 50); }

// The window with its list fill within reach.
class TopFilesWindow : public KVX_SizeFilesDlg {
 public:
  using KVX_SizeFilesDlg::KVX_SizeFilesDlg;
  using KVX_SizeFilesDlg::UpdateFilesView;
};

// Follows the window until its worker ended and the list was filled.
void Settle(TopFilesWindow& window) {
  while (window.IsUpdating()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_TopFilesView(benchmark::State& state) {
  App();
  auto report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
  tagKVX_FILE_DATE dates = {0, 0, 0};
  KVX_SizeTree* input = nullptr;
  report->AddTreeDir(report->GetSizeTree(), "/data", &dates, 0x10, 0, 0, &input);
  const char* const kinds[] = {"txt", "jpg", "pdf", "dat", "mp4"};
  uint64_t seed = 88172645463325252ull;
  char name[64];
  for (int d = 0; d < 20; ++d) {
    std::snprintf(name, sizeof(name), "project%02d", d);
    KVX_SizeTree* dir = nullptr;
    report->AddTreeDir(input, name, &dates, 0x10, 0, 0, &dir);
    for (int f = 0; f < 1000; ++f) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      std::snprintf(name, sizeof(name), "file%04d.%s", f, kinds[f % 5]);
      report->AddTreeFile(dir, name, seed % 100000000, &dates, 0x20, 0, 0);
    }
  }
  report->UpdateTotals();

  KVX_PixmapFactory icons(nullptr);
  TopFilesWindow window(nullptr, nullptr, nullptr, nullptr, &icons, nullptr);
  window.Init(report.get(), nullptr, 0, nullptr);
  Settle(window);
  window.GetMaxFilesBox()->setCurrentIndex(window.GetMaxFilesBox()->findText("View Top 1000 Files"));
  Settle(window);
  if (window.GetView()->topLevelItemCount() != 1000) state.SkipWithError("the list does not hold 1000 files");
  for (auto _ : state) {
    window.UpdateFilesView();
    benchmark::DoNotOptimize(window.GetView()->topLevelItemCount());
  }
  state.counters["per_row"] = TimePer(1000);
}

}  // namespace

BENCHMARK(BM_TopFilesView)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartDraw)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPieChart)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBarsChart)->UseRealTime()->Unit(benchmark::kMillisecond);
