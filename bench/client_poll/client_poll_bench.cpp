// The graphical client's poll, at both ends.
//
// BM_PollServerCost: one client doing what the main window does on each
// poll - GetStatusEx, then GetDebugLog (at most 500, after the newest message
// read) when "LastDebugMessageId" moved - every 500 ms for
// QV_CLIENT_POLL_SECONDS (default 60; 5 for a quick run) against a console
// qvserver holding 200 commands and 50 space monitors (checked every 5 s, a
// monitor's default). The server's CPU time (utime + stime of
// /proc/<pid>/stat) over the wall time, in percent of one core, is measured
// for as long again without a poll first ("server_idle_core_percent": its
// own timers and the monitors' checks) and then while polled
// ("server_polled_core_percent"); "poll_core_percent", the difference, is
// what the poll costs the server and should stay under 1. "polls",
// "log_reads" and "errors" (must be 0) come with it.
// BM_UpdateCommandsView: the window's in-place update of 1,000 rows from a
// status list in which no command changed since the last poll (the window
// shown, offscreen unless QT_QPA_PLATFORM says otherwise). "per_poll" should
// stay under 2 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "bench/common/time_per.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kCommands = 200;
constexpr int kMonitors = 50;
// A monitor's own default period.
constexpr uint32_t kMonitorSeconds = 5;
constexpr int kViewRows = 1000;
constexpr uint32_t kLogReadCount = 500;
constexpr auto kPollEvery = std::chrono::milliseconds(500);

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_client_poll";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Kept to the end of the process, as the other GUI benchmarks do.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

int Seconds() {
  const char* text = getenv("QV_CLIENT_POLL_SECONDS");
  const int value = text != nullptr ? atoi(text) : 0;
  return value > 0 ? value : 60;
}

// CPU time the process has used, in milliseconds.
double CpuMs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // utime and stime are fields 14 and 15, counted after the command's ")".
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  const char* p = text.c_str() + close + 2;
  unsigned long long values[2] = {};
  for (int field = 3, i = 0; field <= 15 && *p; ++field) {
    char* end = nullptr;
    const unsigned long long v = strtoull(p, &end, 10);
    if (field >= 14) values[i++] = v;
    p = *end ? end + 1 : end;
  }
  return static_cast<double>(values[0] + values[1]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs step every 500 ms for length; the server's CPU time meanwhile in
// percent of one core.
template <typename Step>
double CorePercent(int pid, std::chrono::seconds length, Step step) {
  const double cpuBefore = CpuMs(pid);
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  while (std::chrono::steady_clock::now() - start < length) {
    step();
    next += kPollEvery;
    std::this_thread::sleep_until(next);
  }
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return (CpuMs(pid) - cpuBefore) * 100.0 / wallMs;
}

// One poll as the window makes it; false when a call failed.
bool Poll(KVX_QuorvellaInterface* client, uint32_t* cursor, uint32_t* logId, int* logReads) {
  KVX_ConfigObj* server = nullptr;
  KVX_ConfigObj* commands = nullptr;
  KVX_ConfigObj* monitors = nullptr;
  const int polled = client->GetStatusEx(&server, &commands, &monitors);
  uint32_t last = 0;
  if (server != nullptr) server->GetField("LastDebugMessageId", &last);
  for (KVX_ConfigObj* object : {server, commands, monitors})
    if (object != nullptr) object->Destroy();
  if (!polled) return false;
  if (last == *cursor) return true;
  KVX_DebugLog log(nullptr, kLogReadCount);
  if (!client->GetDebugLog(*cursor, kLogReadCount, logId, &log)) return false;
  ++*logReads;
  log.Lock();
  if (auto* tail = log.GetMessageList()->GetTail()) *cursor = tail->GetId();
  log.Unlock();
  return true;
}

void BM_PollServerCost(benchmark::State& state) {
  KVX_InitSystem(0xFFFFFFFFu);
  QvClientServer server;
  if (!server.Start()) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::string watched = server.MakeTree("watched", 1, 1);
  if (server.AddCommands(kCommands).size() != static_cast<size_t>(kCommands) ||
      !server.AddSpaceMonitors(kMonitors, watched, kMonitorSeconds) || !server.TrustInClient()) {
    state.SkipWithError("the server could not be seeded");
    return;
  }
  KVX_QuorvellaInterface client;
  uint32_t status = 0, loginStatus = 0, userId = 0, permissions = 0;
  if (!client.Connect("127.0.0.1", server.Port(), 10000, &status) ||
      !client.Login(kQvClnAdmin, kQvClnPassword, &loginStatus, &userId, &permissions) || loginStatus != 1) {
    state.SkipWithError("the poller could not log in");
    return;
  }
  const int pid = server.ServerPid();
  const auto length = std::chrono::seconds(Seconds());
  int polls = 0, logReads = 0, errors = 0;
  double idle = 0, polled = 0;
  uint32_t cursor = 0xFFFFFFFFu, logId = 0;
  for (auto _ : state) {
    // The same length without a poll first: what the server spends on its
    // own (its timers, the monitors' checks) is not the poll's.
    idle = CorePercent(pid, length, [&] { server.Drain(); });
    polled = CorePercent(pid, length, [&] {
      if (!Poll(&client, &cursor, &logId, &logReads)) ++errors;
      ++polls;
      server.Drain();
    });
  }
  state.counters["server_idle_core_percent"] = idle;
  state.counters["server_polled_core_percent"] = polled;
  state.counters["poll_core_percent"] = polled - idle;
  state.counters["polls"] = polls;
  state.counters["log_reads"] = logReads;
  state.counters["errors"] = errors;
}
BENCHMARK(BM_PollServerCost)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A status list as a poll brings it: every command completed once.
void FillStatusList(KVX_ConfigObj* list) {
  for (uint32_t id = 1; id <= kViewRows; ++id) {
    KVX_ConfigObj* command = list->AddConfigObj(std::to_string(id).c_str());
    command->AddField("Id", id, 0);
    command->AddField("Name", ("Command " + std::to_string(id)).c_str(), 0);
    command->AddField("LastStartDate", "2026-12-13", 0);
    command->AddField("LastStartTime", "12:00:00", 0);
    command->AddField("Status", static_cast<uint32_t>(1), 0);
    command->AddField("TotalFiles", id * 10, 0);
    command->AddField("TotalSpace", static_cast<uint64_t>(id) * 4096, 0);
    command->AddField("Performance", "NA", 0);
  }
}

void BM_UpdateCommandsView(benchmark::State& state) {
  App();
  KVX_InitSystem(0xFFFFFFFFu);
  QTemporaryDir home;
  qputenv("QUORVELLA_HOME", QFile::encodeName(home.path()));
  KVX_QuorvellaCln window;
  if (!window.InitConfig() || !window.CreateGui()) {
    state.SkipWithError("the window did not start");
    return;
  }
  window.show();
  KVX_ConfigObj list("CommandsStatus");
  FillStatusList(&list);
  window.FillCommandsView(&list);
  QApplication::processEvents();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    window.UpdateCommandsView(&list);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    QApplication::processEvents();
  }
  state.counters["per_poll"] = TimePer(1);
  if (window.GetCommandsView()->topLevelItemCount() != kViewRows) state.SkipWithError("rows lost");
}
BENCHMARK(BM_UpdateCommandsView)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
