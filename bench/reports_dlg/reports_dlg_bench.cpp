// The client's reports browser over a console qvserver on loopback that
// stores 10,000 reports (20 command names on 50 hosts), offscreen unless
// QT_QPA_PLATFORM says otherwise. The index is written before the server
// starts; the report files themselves are not needed for listing.
//  - BM_FirstFill: a new browser's FillDialog, the index fetched from the
//    server included, and the shown window's repaint; under 300 ms.
//  - BM_IndexFetch: GetReportIndex alone, the server's share of the above.
//  - BM_FilterChange: "Command Name" "Equals" one of the names (500 rows),
//    then the empty value again (10,000 rows): each change is the index's
//    filter and the view's refill and repaint; "per_change" under 33 ms (two
//    frames at 60 Hz).
//  - BM_RowMemory: the heap the 10,000 rows take beyond the index;
//    "row_bytes" under 1 KiB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/common/time_per.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kReports = 10000;
constexpr int kCommands = 20;
constexpr int kHosts = 50;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_reports_dlg";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Kept to the end of the process, as the other GUI benchmarks do.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Record i of the index.
KVX_SizeReportInfo* MakeRecord(int i) {
  const std::string label = "cmd-" + std::to_string(i % kCommands);
  const std::string host = "host-" + std::to_string(i % kHosts);
  const std::string input = "/srv/" + label;
  auto* record = new KVX_SizeReportInfo();
  record->SetReportId(static_cast<uint32_t>(i));
  record->SetHostName(host.c_str());
  record->SetLabel(label.c_str());
  record->SetCommandName(label.c_str());
  record->SetInputSignature((host + ":" + input).c_str());
  record->SetInputDescription(input.c_str());
  record->SetReportTitle("Disk Space Analysis Report");
  record->SetGlobalId(("5f0c6e8e-0000-4000-8000-" + std::to_string(100000000000 + i)).c_str());
  char date[16], time[16], file[32];
  snprintf(date, sizeof(date), "2026/%02d/%02d", 1 + i / 1000, 1 + i / 40 % 25);
  snprintf(time, sizeof(time), "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
  snprintf(file, sizeof(file), "report_%06d.qvr", i);
  record->SetDate(date);
  record->SetTime(time);
  record->SetFileName(file);
  record->SetAbsTime(KVX_UnixToAbsTime(1765627200 + i, 0));
  record->SetUserName("admin");
  record->SetProcessStatus(1);
  record->SetReportStatus(1);
  record->SetTotalDirs(1 + i % 700);
  record->SetTotalFiles(1000 + static_cast<uint32_t>(i) * 37);
  record->SetTotalSpace((uint64_t(1) << 30) + uint64_t(i) * 7919 * 4096);
  return record;
}

// The server's index file of kReports records, written before it starts
// (adding reports one by one rewrites the whole index each time).
bool WriteIndex(const std::string& root) {
  KVX_SizeConfigUser user(nullptr, nullptr);
  user.SetReportsDirectory((root + "/reports").c_str());
  if (!QDir().mkpath(QString::fromStdString(root + "/reports"))) return false;
  KVX_SizeReportIndex index(nullptr, &user, nullptr);
  for (int i = 0; i < kReports; ++i) index.AddItemToTail(MakeRecord(i), static_cast<uint32_t>(i));
  return index.Save() != 0;
}

// The server with its reports and what a browser is built over; made once.
struct Fixture {
  QvClientServer server;
  KVP_Config product{135};
  KVX_ConfigObj options{"Params"};
  std::unique_ptr<KVX_SizeConfigUser> user;
  std::unique_ptr<KVX_SizeConfigUser> client;
  bool ok = false;

  Fixture() {
    KVX_InitSystem(0xFFFFFFFFu);
    if (!WriteIndex(server.ServerRoot().toStdString()) || !server.Start() || server.Seed() == nullptr) return;
    KVX_QuorvellaInterface* seed = server.Seed();
    user = std::make_unique<KVX_SizeConfigUser>(&product, &options);
    client = std::make_unique<KVX_SizeConfigUser>(&product, &options);
    if (!seed->GetProductConfig(&product) || !seed->GetUserConfig(&product, user.get())) return;
    KVX_SizeReportIndex served(nullptr, nullptr, nullptr);
    uint32_t status = 0;
    if (!seed->GetReportIndex(0, &status, &served) || served.Count() != kReports) return;
    ok = true;
  }

  std::unique_ptr<KVX_SizeReportsDlg> Browser() {
    return std::make_unique<KVX_SizeReportsDlg>(nullptr, &product, user.get(), client.get(), &options, "quorvl",
                                                server.Seed(), "127.0.0.1");
  }
};

// Made by the first benchmark that needs it, ended by main.
Fixture* g_fixture = nullptr;

Fixture* Shared(benchmark::State& state) {
  App();
  if (g_fixture == nullptr) g_fixture = new Fixture();
  if (!g_fixture->ok) state.SkipWithError("the server could not be seeded");
  return g_fixture->ok ? g_fixture : nullptr;
}

void BM_FirstFill(benchmark::State& state) {
  Fixture* fixture = Shared(state);
  if (fixture == nullptr) return;
  for (auto _ : state) {
    auto browser = fixture->Browser();
    browser->show();
    if (!browser->FillDialog()) {
      state.SkipWithError("no index");
      return;
    }
    QApplication::processEvents();
    state.PauseTiming();
    browser.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of the first fill that is the server's: the index over loopback.
void BM_IndexFetch(benchmark::State& state) {
  Fixture* fixture = Shared(state);
  if (fixture == nullptr) return;
  for (auto _ : state) {
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    uint32_t status = 0;
    if (!fixture->server.Seed()->GetReportIndex(0, &status, &index)) {
      state.SkipWithError("no index");
      return;
    }
  }
}
BENCHMARK(BM_IndexFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterChange(benchmark::State& state) {
  Fixture* fixture = Shared(state);
  if (fixture == nullptr) return;
  auto browser = fixture->Browser();
  browser->show();
  if (!browser->FillDialog()) {
    state.SkipWithError("no index");
    return;
  }
  auto* value = browser->findChild<QLineEdit*>("filterValue");
  for (auto _ : state) {
    value->setText("cmd-7");
    QMetaObject::invokeMethod(browser.get(), "FilterReports");
    QApplication::processEvents();
    value->setText("");
    QMetaObject::invokeMethod(browser.get(), "FilterReports");
    QApplication::processEvents();
  }
  state.counters["per_change"] = TimePer(2);
  state.counters["rows_all"] = browser->GetReportsView()->topLevelItemCount();
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RowMemory(benchmark::State& state) {
  Fixture* fixture = Shared(state);
  if (fixture == nullptr) return;
  double perRow = 0;
  for (auto _ : state) {
    auto browser = fixture->Browser();
    // The index alone: a filter that matches nothing.
    browser->findChild<QLineEdit*>("filterValue")->setText("no such command");
    if (!browser->FillDialog()) {
      state.SkipWithError("no index");
      return;
    }
    const size_t before = mallinfo2().uordblks;
    browser->findChild<QLineEdit*>("filterValue")->setText("");
    browser->FillReportsView();
    const size_t after = mallinfo2().uordblks;
    const int rows = browser->GetReportsView()->topLevelItemCount();
    perRow = rows > 0 ? static_cast<double>(after - before) / rows : 0;
  }
  state.counters["row_bytes"] = perRow;
}
BENCHMARK(BM_RowMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The console server and its data folder end with the fixture.
  delete g_fixture;
  return 0;
}
