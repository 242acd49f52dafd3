// Rows of a results view handed over through the loading window.
//
// BM_ViewLoaderDrain: a loader thread builds N rows (two text columns) and
// queues them while KVX_ViewLoaderDlg moves them into a QTreeWidget on the
// GUI thread, until the loader is done and the window closes itself. The time
// runs from the loader's start to the window's return; "per_row" should stay
// at or below 10 us (100,000 rows under one second). Runs offscreen unless
// QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTreeWidget>
#include <atomic>
#include <chrono>

#include "bench/common/time_per.h"
#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ViewLoaderDlg.h"

namespace {

using RowQueue = KVX_DataQueue<QTreeWidgetItem*>;

class RowLoader : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  RowLoader(RowQueue* queue, uint32_t rows) : m_queue(queue), m_rows(rows) {}
  ~RowLoader() override {
    Unlock("RowLoader");
    Wait(KVX_INFINITE);
  }
  uint32_t GetProgress() override { return m_progress; }
  void SetProgress(uint32_t progress) override { m_progress = progress; }
  uint32_t GetProcessStatus() override { return m_status; }
  const char* GetStatusString() override { return "Please Wait, Updating File View ..."; }
  void Destroy() override { delete this; }
  int Start() {
    m_status = 11;
    uint32_t error = 0;
    return Lock(&error);
  }
  void ThreadFunc() override {
    for (uint32_t i = 0; i < m_rows; ++i) {
      if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) {
        m_status = 17;
        return;
      }
      auto* item = new QTreeWidgetItem(1001);
      item->setText(0, QString("file_%1.dat").arg(i));
      item->setText(1, QString::number(static_cast<qulonglong>(i) * 4096));
      m_queue->Put(item);
      m_progress = static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * 100 / m_rows);
    }
    m_status = 1;
  }

 private:
  RowQueue* m_queue;
  uint32_t m_rows;
  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
};

// The window runs its own event loop; nothing waits for a user.
class RunLoop : public KVX_DialogScript {
 public:
  Verdict OnDialog(QDialog&) override { return KVX_DialogHandler::RunLoop; }
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_layer";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

void BM_ViewLoaderDrain(benchmark::State& state) {
  App();
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  RunLoop handler;
  for (auto _ : state) {
    RowQueue queue(rows + 1);
    QTreeWidget view;
    view.setColumnCount(2);
    const auto start = std::chrono::steady_clock::now();
    RowLoader loader(&queue, rows);
    loader.Start();
    KVX_ViewLoaderDlg dialog(nullptr, &loader, &view, &queue, 1, 1);
    dialog.StartProcess();
    KVX_DialogRunner::Run(dialog);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (view.topLevelItemCount() != static_cast<int>(rows)) state.SkipWithError("rows lost");
    state.PauseTiming();
    view.clear();
    state.ResumeTiming();
  }
  state.counters["per_row"] = TimePer(rows);
}

BENCHMARK(BM_ViewLoaderDrain)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
