// Reports imported into a real qvserver process as the tool's
// -server_import_reports does it (ask whether the report is there, then
// send it), into each store the server keeps: its report files, and its
// reports database on SQLite and on PostgreSQL (the data source named by
// QV_TEST_PG_DSN in the environment's ODBCINI, as scripts/pg-test-cluster
// prints them; skipped without).
//
// One run per store: 300 new reports into an empty store, then the same 300
// again, each of which the server finds already stored. Goal: the database
// takes at most 3 times as long as the report files for either half
// (counters db_vs_files_imports and db_vs_files_repeats, filled once the
// report files ran). QV_BENCH_QVSERVER names another build of the server,
// to measure it before a change.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/common/bench_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

const char kPassword[] = "bench password";
constexpr uint32_t kReports = 300;
constexpr uint32_t kFilesPerReport = 1000;

enum Store { kFiles = 0, kSqlite = 1, kPostgres = 2 };

// Report number i of a nightly command over ten hosts: its own time, host
// and totals, a tree of kFilesPerReport files with one owner.
void MakeReport(KVX_SizeReport* report, uint32_t i) {
  report->ClearAll();
  report->SetHostName(("host-" + std::to_string(i % 10)).c_str());
  report->SetLabel("Nightly");
  report->SetInputSignature(("sig-" + std::to_string(i % 10)).c_str());
  report->SetInputDescription("/data");
  report->SetCommandName("Nightly");
  report->SetReportTitle("Disk Space Analysis Report");
  const uint32_t day = 1 + i / 24 % 28, hour = i % 24;
  char date[32], time[32];
  snprintf(date, sizeof(date), "2026-11-%02u", day);
  snprintf(time, sizeof(time), "%02u:%02u:%02u", hour, i % 60, i / 60 % 60);
  report->SetDate(date);
  report->SetTime(time);
  report->SetAbsTime(KVX_UnixToAbsTime(1764547200 + i * 3600, 0));
  report->SetUserName("admin");
  report->SetProcessStatus(1);
  report->SetReportStatus(1);
  tagKVX_FILE_DATE dates = {report->GetAbsTime(), report->GetAbsTime(), report->GetAbsTime()};
  KVX_SizeTree* input = nullptr;
  report->AddTreeDir(nullptr, "/data", &dates, 0x10, 0, 0, &input);
  KVX_UserInfo* owner = nullptr;
  report->GetUserList()->AddUser("alice", &owner);
  KVX_SizeTree* dir = nullptr;
  for (uint32_t f = 0; f < kFilesPerReport; ++f) {
    if (f % 100 == 0) report->AddTreeDir(input, ("dir-" + std::to_string(f / 100)).c_str(), &dates, 0x10, 0, 0, &dir);
    const uint64_t size = 4096 + (f * 131 + i) % 977;
    report->AddTreeFile(dir, ("file-" + std::to_string(f) + ".dat").c_str(), size, &dates, 0x20,
                        owner->GetUserId(), 0);
    owner->AddFile(size);
  }
  report->UpdateTotals();
  report->SetTotalDirs(kFilesPerReport / 100 + 1);
  report->SetTotalFiles(kFilesPerReport);
  report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
}

// ODBCINI as the program was started with it.
const char* OriginalOdbcIni() {
  static const std::string given = getenv("ODBCINI") != nullptr ? getenv("ODBCINI") : "";
  return given.c_str();
}

// The environment's odbc.ini (the PostgreSQL cluster's) with a SQLite data
// source on folder/reports.db added, made the environment's.
std::string SqliteDataSource(const std::string& folder) {
  std::string ini;
  const char* given = OriginalOdbcIni();
  if (*given) {
    std::ifstream in(given);
    std::stringstream text;
    text << in.rdbuf();
    ini = text.str() + "\n";
  }
  ini += "[QvBenchImportLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=" + folder +
         "/reports.db\n";
  const std::string path = folder + "/odbc.ini";
  std::ofstream(path) << ini;
  setenv("ODBCINI", path.c_str(), 1);
  return "QvBenchImportLite";
}

// The profile of the server about to start in home: its reports database.
bool UseDatabase(const std::string& dsn) {
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error) ||
      !user.InitDefConfig(&config))
    return false;
  user.SetEnableOdbc(1);
  user.SetOdbcDataSource(dsn.c_str());
  user.SetOdbcUser("");
  user.SetOdbcPassword("");
  return user.SaveConfig(&error) != 0;
}

// Every report an earlier run left in the database goes.
bool EmptyDatabase(const std::string& dsn) {
  KVX_SqlManager sql(nullptr, nullptr, nullptr);
  char error[4096] = {};
  uint32_t count = 0;
  return sql.Connect(dsn.c_str(), "", "", error, sizeof(error)) && sql.DeleteReports(202, "*", "*", "*", &count);
}

double g_filesImports = 0, g_filesRepeats = 0;

void BM_Import(benchmark::State& state) {
  const Store store = static_cast<Store>(state.range(0));
  OriginalOdbcIni();
  const char* pgDsn = getenv("QV_TEST_PG_DSN");
  if (store == kPostgres && (pgDsn == nullptr || *pgDsn == 0)) {
    state.SkipWithError("no PostgreSQL data source (eval \"$(scripts/pg-test-cluster start)\")");
    return;
  }
  if (!KVX_InitSystem(0xFFFFFFFFu)) abort();
  QvBenchHome home("report_import", kPassword);
  std::string dsn;
  if (store == kSqlite) dsn = SqliteDataSource(home.path);
  if (store == kPostgres) {
    setenv("ODBCINI", OriginalOdbcIni(), 1);
    dsn = pgDsn;
  }
  if (!dsn.empty() && (!EmptyDatabase(dsn) || !UseDatabase(dsn))) {
    state.SkipWithError("reports database not reachable");
    return;
  }
  const uint16_t port = FreePort();
  const pid_t pid = QvBenchStartServer(home, {"-control_port", std::to_string(port)}, port);
  KVX_QuorvellaInterface client;
  uint32_t status = 0, userId = 0, permissions = 0;
  if (!client.Connect("127.0.0.1", port, 10000, &status) ||
      !client.Login("vovad", kPassword, &status, &userId, &permissions) || status != 1) {
    QvBenchStopServer(pid);
    state.SkipWithError("no login");
    return;
  }
  const uint32_t mode = store == kFiles ? 0 : 1;
  double imports = 0, repeats = 0;
  for (auto _ : state) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    for (int round = 0; round < 2; ++round) {
      double seconds = 0;
      for (uint32_t i = 0; i < kReports; ++i) {
        MakeReport(&report, i);  // the tool loads each file before it asks
        const auto start = std::chrono::steady_clock::now();
        uint32_t existing = KVX_NO_ID, id = KVX_NO_ID;
        bool ok = client.IsReportStored(mode, report.GetDate(), report.GetTime(), report.GetHostName(),
                                        report.GetStoredLabel(), report.GetInputSignature(), report.GetAbsTime(),
                                        &existing);
        if (ok && existing == KVX_NO_ID) ok = client.AddReport(mode, &report, &status, &id) && status == 1;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || (round == 0) != (existing == KVX_NO_ID)) {
          state.SkipWithError(round == 0 ? "a new report was not stored" : "a stored report was not found");
          QvBenchStopServer(pid);
          return;
        }
      }
      (round == 0 ? imports : repeats) = seconds;
    }
  }
  QvBenchStopServer(pid);
  state.counters["imports_s"] = imports;
  state.counters["repeats_s"] = repeats;
  if (store == kFiles) {
    g_filesImports = imports;
    g_filesRepeats = repeats;
  } else if (g_filesImports > 0 && g_filesRepeats > 0) {
    state.counters["db_vs_files_imports"] = imports / g_filesImports;
    state.counters["db_vs_files_repeats"] = repeats / g_filesRepeats;
  }
}
BENCHMARK(BM_Import)
    ->ArgName("store")
    ->Arg(kFiles)
    ->Arg(kSqlite)
    ->Arg(kPostgres)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
