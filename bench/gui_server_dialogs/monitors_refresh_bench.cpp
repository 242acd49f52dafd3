// The space monitors dialog refreshing 500 monitors in place from one poll's
// status object, as every tick does when nothing but the sizes changed.
//
// BM_MonitorsRefresh: "per_poll" should stay below 3 ms. Runs offscreen
// unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

#include "bench/common/time_per.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_server_dialogs";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

// 500 checked monitors, every tenth at a warning; free space moved by step.
void FillMonitors(KVX_SpaceMonList* list, uint64_t step) {
  list->ClearAll();
  for (uint32_t id = 1; id <= 500; ++id) {
    auto* monitor = new KVX_SpaceMon();
    monitor->SetMonitorId(id);
    const std::string path = "/srv/volume" + std::to_string(id);
    monitor->SetPath(path.c_str());
    monitor->SetStatus(1);
    monitor->SetRepStatus(id % 10 == 0 ? 4 : 1);
    monitor->SetStatusString(id % 10 == 0 ? "Low Disk Space" : "OK");
    const uint64_t total = 1000000000000ull + id * 1000000ull;
    const uint64_t free = total / 3 + step * 4096;
    monitor->SetTotalDiskSpace(total);
    monitor->SetFreeDiskSpace(free);
    monitor->SetFreeSpacePercent(100.0 * static_cast<double>(free) / static_cast<double>(total));
    list->AddItemToTail(monitor, monitor->GetPath(), id);
  }
}

void BM_MonitorsRefresh(benchmark::State& state) {
  App();
  KVX_SpaceMonList list;
  FillMonitors(&list, 0);
  KVX_SpaceMonitorsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  dialog.FillMonitorsFromList(&list);
  dialog.show();
  // Two polls whose sizes differ, so every refresh rewrites the size texts.
  KVX_ConfigObj first("MonitorsStatus");
  KVX_ConfigObj second("MonitorsStatus");
  KVX_ConfigObj* polls[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    FillMonitors(&list, static_cast<uint64_t>(i + 1));
    list.BuildStatusList(polls[i]);
  }
  int poll = 0;
  for (auto _ : state) {
    dialog.UpdateMonitorsFromStatus(polls[poll]);
    poll ^= 1;
    QCoreApplication::processEvents();
  }
  state.counters["per_poll"] = TimePer(1);
}

}  // namespace

BENCHMARK(BM_MonitorsRefresh)->UseRealTime()->Unit(benchmark::kMillisecond);
