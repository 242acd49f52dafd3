// The results window over a generated report of 1,100,000 entries: the input
// /big holds 1,000 directories of 1,000 files each and the directory "wide"
// of 100,000 files. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
// BM_FillWorker/N: one fill of a level of N files through the size view's
//   loader (worker thread and loading window; the display limit set to N).
//   "per_row" should stay at or below 20 us.
// BM_ScrollPage: the filled 100,000-row view in a window of the results
//   window's size; one page rendered (grab) after scrolling to the top, the
//   middle and the end. "per_page" should stay at or below 16 ms.
// BM_SortItems/mode: SortItems of the 100,000-entry level in each sort mode
//   (from the order of another mode). "per_entry" should stay at or below 1 us.
// BM_LoadAndShow: the report loaded from its file alone, then loaded again and
//   shown by the results window up to its first level (UpdateDialog), in the
//   same run. "ratio" (show / load) should stay at or below 1.2; "window_ms"
//   is the window's own part (construction and UpdateDialog); "view_bytes"
//   is what the window added to the resident size, rows included.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QSpinBox>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/common/resident.h"
#include "bench/common/time_per.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libqvgui/results/KVX_SizeViewLoader.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_PixmapFactory.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_results";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Kept to the end of the process: destroyed among the static objects at
  // exit, it would run its clean-up after the font and image caches it
  // reaches are gone.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Sets the limit window to the whole level and lets the loading window run.
class Handler : public KVX_DialogScript {
 public:
  Verdict OnDialog(QDialog& dialog) override {
    if (QSpinBox* spin = dialog.findChild<QSpinBox*>()) {
      spin->setValue(spin->maximum());
      return KVX_DialogHandler::Accept;
    }
    return KVX_DialogHandler::RunLoop;
  }
};

// The generated report, built once and kept in a file for the load.
struct BigReport {
  std::unique_ptr<KVX_SizeReport> report;
  KVX_SizeTree* wide = nullptr;
  KVX_SizeTree* ten = nullptr;  // 10,000 files
  std::string file;

  BigReport() {
    report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    report->SetCommandName("Generated");
    tagKVX_FILE_DATE dates = {0, 0, 0};
    KVX_SizeTree* input = nullptr;
    report->AddTreeDir(report->GetSizeTree(), "/big", &dates, 0x10, 0, 0, &input);
    char name[64];
    uint64_t seed = 88172645463325252ull;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    for (int d = 0; d < 1000; ++d) {
      std::snprintf(name, sizeof(name), "d%04d", d);
      KVX_SizeTree* dir = nullptr;
      report->AddTreeDir(input, name, &dates, 0x10, 0, 0, &dir);
      for (int f = 0; f < 1000; ++f) {
        std::snprintf(name, sizeof(name), "file%04d.%s", f, (f % 3) == 0 ? "txt" : (f % 3) == 1 ? "jpg" : "dat");
        report->AddTreeFile(dir, name, next() % 10000000, &dates, 0x20, 0, 0);
      }
    }
    report->AddTreeDir(input, "wide", &dates, 0x10, 0, 0, &wide);
    for (int f = 0; f < 100000; ++f) {
      std::snprintf(name, sizeof(name), "wide%06d.%s", f, (f % 2) == 0 ? "png" : "log");
      report->AddTreeFile(wide, name, next() % 100000000, &dates, 0x20, 0, 0);
    }
    report->AddTreeDir(input, "ten", &dates, 0x10, 0, 0, &ten);
    for (int f = 0; f < 10000; ++f) {
      std::snprintf(name, sizeof(name), "ten%05d.bin", f);
      report->AddTreeFile(ten, name, next() % 100000000, &dates, 0x20, 0, 0);
    }
    report->UpdateTotals();
    file = "/tmp/qv-bench-results-" + std::to_string(getpid()) + ".qvr";
    uint32_t error = 0;
    report->Save(file.c_str(), nullptr, nullptr, &error);
  }
  ~BigReport() { unlink(file.c_str()); }
};

BigReport& Big() {
  static BigReport big;
  return big;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FillWorker(benchmark::State& state) {
  App();
  BigReport& big = Big();
  KVX_SizeTree* level = state.range(0) == 100000 ? big.wide : big.ten;
  Handler handler;
  KVX_PixmapFactory icons(nullptr);
  QTreeWidget view;
  view.setColumnCount(KVX_SizeView::kColumns);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KVX_SizeViewLoader loader(&icons, 118);
    const int ok = loader.UpdateSizeView(nullptr, &view, big.report.get(), level, 0);
    state.SetIterationTime(Seconds(start));
    if (ok != 1 || view.topLevelItemCount() != static_cast<int>(state.range(0))) state.SkipWithError("rows lost");
    state.PauseTiming();
    view.clear();
    state.ResumeTiming();
  }
  state.counters["per_row"] = TimePer(static_cast<double>(state.range(0)));
}
BENCHMARK(BM_FillWorker)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollPage(benchmark::State& state) {
  App();
  BigReport& big = Big();
  Handler handler;
  KVX_PixmapFactory icons(nullptr);
  QTreeWidget view;
  view.setColumnCount(KVX_SizeView::kColumns);
  view.setUniformRowHeights(true);
  view.setRootIsDecorated(false);
  view.resize(808, 400);
  {
    KVX_SizeViewLoader loader(&icons, 118);
    if (loader.UpdateSizeView(nullptr, &view, big.report.get(), big.wide, 0) != 1) state.SkipWithError("no rows");
  }
  view.show();
  QApplication::processEvents();
  const int rows = view.topLevelItemCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int at : {0, rows / 2, rows - 1}) {
      view.scrollToItem(view.topLevelItem(at));
      QPixmap page = view.grab();
      benchmark::DoNotOptimize(page);
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["per_page"] = TimePer(3);
}
BENCHMARK(BM_ScrollPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SortItems(benchmark::State& state) {
  BigReport& big = Big();
  const uint32_t mode = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    big.wide->SortItems((mode + 1) % 4, 0);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    big.wide->SortItems(mode, 0);
    state.SetIterationTime(Seconds(start));
  }
  state.counters["per_entry"] = TimePer(100000);
}
BENCHMARK(BM_SortItems)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadAndShow(benchmark::State& state) {
  App();
  BigReport& big = Big();
  Handler handler;
  double load = 0;
  double show = 0;
  double viewBytes = 0;
  double window = 0;
  {
    // One untimed load first: both timed loads then start from the same
    // warm file cache and heap.
    uint32_t error = 0;
    KVX_SizeReport warm(nullptr, nullptr, nullptr);
    warm.Load(big.file.c_str(), 1, nullptr, &error);
  }
  for (auto _ : state) {
    uint32_t error = 0;
    {
      auto start = std::chrono::steady_clock::now();
      KVX_SizeReport alone(nullptr, nullptr, nullptr);
      if (!alone.Load(big.file.c_str(), 1, nullptr, &error)) state.SkipWithError("load failed");
      load += Seconds(start);
    }
    auto start = std::chrono::steady_clock::now();
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    if (!report.Load(big.file.c_str(), 1, nullptr, &error)) state.SkipWithError("load failed");
    const uint64_t before = QvBenchResidentBytes();
    const auto loaded = std::chrono::steady_clock::now();
    {
      KVX_SizeResultsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &report, nullptr);
      if (dialog.UpdateDialog() != 1) state.SkipWithError("not shown");
      const double took = Seconds(start);
      show += took;
      window += Seconds(loaded);
      state.SetIterationTime(took);
      viewBytes += static_cast<double>(QvBenchResidentBytes() - before);
      if (dialog.GetSizeView()->topLevelItemCount() != 1002) state.SkipWithError("first level");
    }
  }
  state.counters["ratio"] = load > 0 ? show / load : 0;
  state.counters["window_ms"] = benchmark::Counter(window * 1000, benchmark::Counter::kAvgIterations);
  state.counters["view_bytes"] = benchmark::Counter(viewBytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadAndShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
