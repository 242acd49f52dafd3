// The side bar's share of one status poll of the client window.
//
// BM_SideBarUpdateViews: UpdateViews over eight panes (process status, disk
// space, system, monitors with 20 monitors, the three disk views and a
// second process pane) with a full server status; should stay under 1 ms.
// BM_MonitorsPaneRefresh: the monitors pane refreshing N monitors in place
// (same change counter, no report status change, the free sizes alternating
// between two polls so every row's text is rewritten); should stay under
// 3 ms for 500 monitors. Both time the call only; painting follows in the
// event loop. Run offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "qvconsole/main/KVX_SideBar.h"
#include "qvconsole/sidebar/KVX_MultiView.h"
#include "qvconsole/sidebar/KVX_MultiViewMonitors.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_sidebar";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  static const int init = KVX_InitSystem(0xFFFFFFFFu);
  (void)init;
  return app;
}

void FillServerStatus(KVX_ConfigObj* status, double load) {
  const char* const counts[] = {"CommandsStatusId", "CommandCount", "TaskCount",        "RunningTasks",
                                "PendingTasks",     "CompletedTasks", "ErrorTasks",     "TotalErrors",
                                "LastDebugMessageId", "ErrorMessages", "MonitorsStatusId", "Reports",
                                "ReportsStatus",    "Jobs",           "SysStatus"};
  for (const char* name : counts) status->AddField(name, 3u, 0);
  const char* const readings[] = {"CpuUsage", "MemUsage", "MemFree",  "DiskAct",  "ReadAct",  "WriteAct",
                                  "DiskRate", "ReadRate", "WriteRate", "DiskIops", "ReadIops", "WriteIops"};
  for (const char* name : readings) status->AddField(name, load, 0);
}

void FillMonitors(KVX_ConfigObj* monitors, uint32_t count, uint64_t freeShift) {
  char name[16], path[64];
  for (uint32_t id = 0; id < count; ++id) {
    snprintf(name, sizeof(name), "%" PRIu32, id);
    snprintf(path, sizeof(path), "/srv/share%" PRIu32, id);
    KVX_ConfigObj* child = monitors->AddConfigObj(name);
    child->AddField("Id", id, 0);
    child->AddField("Enabled", 1, 0);
    child->AddField("Path", path, 0);
    child->AddField("Status", 1u, 0);
    child->AddField("RepStatus", 1u, 0);
    child->AddField("RepString", "Ready", 0);
    child->AddField("Total", static_cast<uint64_t>(500) << 30, 0);
    child->AddField("Free", (static_cast<uint64_t>(100 + id) << 30) + freeShift, 0);
    child->AddField("Percent", 20.0, 0);
  }
}

void BM_SideBarUpdateViews(benchmark::State& state) {
  App();
  KVX_ConfigObj custom("CustomConfigs");
  KVX_ConfigObj* saved = custom.AddConfigObj("SideBar");
  const uint32_t modes[] = {0, 1, 3, 4, 5, 6, 7, 0};
  for (uint32_t k = 0; k < 8; ++k)
    saved->AddConfigObj(std::to_string(k).c_str())->AddField("ViewMode", modes[k], 0);
  KVX_SideBar bar(nullptr, nullptr);
  bar.LoadConfig(&custom);
  bar.resize(260, 900);
  bar.show();
  KVX_ConfigObj status[2] = {KVX_ConfigObj("ServerStatus"), KVX_ConfigObj("ServerStatus")};
  KVX_ConfigObj monitors[2] = {KVX_ConfigObj("MonitorsStatus"), KVX_ConfigObj("MonitorsStatus")};
  for (int k = 0; k < 2; ++k) {
    FillServerStatus(&status[k], 10.0 + k);
    FillMonitors(&monitors[k], 20, static_cast<uint64_t>(k) << 20);
  }
  bar.UpdateViews(&status[0], &monitors[0]);
  QApplication::processEvents();
  int turn = 0;
  for (auto _ : state) {
    bar.UpdateViews(&status[turn], &monitors[turn]);
    turn ^= 1;
  }
  QApplication::processEvents();
}
BENCHMARK(BM_SideBarUpdateViews)->Unit(benchmark::kMicrosecond);

void BM_MonitorsPaneRefresh(benchmark::State& state) {
  App();
  const auto count = static_cast<uint32_t>(state.range(0));
  KVX_MultiView pane(nullptr, nullptr, nullptr, 4);
  pane.SetViewMode(4, nullptr);
  pane.resize(260, 600);
  pane.show();
  auto* view = static_cast<KVX_MultiViewMonitors*>(pane.GetContent());
  KVX_ConfigObj status("ServerStatus");
  status.AddField("MonitorsStatusId", 5u, 0);
  KVX_ConfigObj monitors[2] = {KVX_ConfigObj("MonitorsStatus"), KVX_ConfigObj("MonitorsStatus")};
  for (int k = 0; k < 2; ++k) FillMonitors(&monitors[k], count, static_cast<uint64_t>(k) << 20);
  view->UpdateServer(&status, &monitors[0]);
  QApplication::processEvents();
  int turn = 1;
  for (auto _ : state) {
    view->UpdateServer(&status, &monitors[turn]);
    turn ^= 1;
  }
  QApplication::processEvents();
  state.counters["rows"] = view->GetTree()->topLevelItemCount();
}
BENCHMARK(BM_MonitorsPaneRefresh)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
