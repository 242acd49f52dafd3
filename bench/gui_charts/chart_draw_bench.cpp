// Drawing a chart of 100 categories into an 800 x 600 picture.
//
// BM_ChartDraw/0 (pie) and /1 (bars): one frame is the whole picture: frame,
// bands, chart and legend, the display list rebuilt as each frame does.
// "per_frame" should stay at or below 16 ms. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <string>

#include "bench/common/time_per.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_ChartPainter.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_charts";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

void BM_ChartDraw(benchmark::State& state) {
  App();
  const int bars = static_cast<int>(state.range(0));
  KVX_ChartData chart;
  chart.SetTitle("Disk Space Usage Per File Extension");
  chart.SetFooter("fileserver - 2026-12-13 09:30:00 | /srv/share");
  for (int i = 0; i < 100; ++i) {
    const std::string name = "Category " + std::to_string(i);
    chart.AddValue(name.c_str(), static_cast<uint64_t>(1000 + i * 7919 % 100000), 0.0);
  }
  chart.CalcChartData(0xFFFFFFFF, bars ? 0 : 1);
  KVX_ChartPainter painter("BM_ChartDraw");
  QImage image(800, 600, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter device(&image);
    const int drawn = bars ? painter.DrawBarsChart(&chart, &device, 800, 600, Qt::white)
                           : painter.DrawPieChart(&chart, &device, 800, 600, Qt::white);
    device.end();
    if (!drawn) state.SkipWithError("chart not drawn");
  }
  state.counters["per_frame"] = TimePer(1);
}

}  // namespace

BENCHMARK(BM_ChartDraw)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
