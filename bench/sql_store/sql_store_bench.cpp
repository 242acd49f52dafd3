// One report stored in the reports database as a run's "Always Save" and the
// "Save Report To SQL Database" action store it (KVX_SqlStoreJob::Store: a
// connection of its own, the row, the report file's bytes and the owners
// table in one transaction): SQLite against PostgreSQL, each store on a
// fresh connection as the server makes them. The report: 20,000 entries
// (about 0.7 MB as a file) owned by 300 users, as a shared file server's.
//
// PostgreSQL is the data source named by QV_TEST_PG_DSN in the odbc.ini of
// ODBCINI (scripts/pg-test-cluster start); without it only SQLite runs.
//
// Target: a PostgreSQL store takes at most 1.5 times a SQLite one
// (postgres_over_sqlite <= 1.5).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

constexpr uint32_t kEntries = 20000;
constexpr uint32_t kDirs = 800;
constexpr uint32_t kOwners = 300;

struct Fixture {
  Fixture() : report(nullptr, nullptr, nullptr) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qv-sql-store-bench-XXXXXX";
    folder = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    std::mt19937 random(2024);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    auto name = [&] {
      std::string text;
      const uint32_t length = 6 + random() % 14;
      for (uint32_t i = 0; i < length; ++i) text.push_back(alphabet[random() % (sizeof(alphabet) - 1)]);
      return text;
    };
    for (uint32_t i = 0; i < kOwners; ++i)
      report.GetUserList()->AddUser(("staff" + std::to_string(1000 + i)).c_str(), nullptr);
    const uint64_t now = KVX_UnixToAbsTime(1700000000, 0);
    tagKVX_FILE_DATE dates = {now, now, now};
    std::vector<KVX_SizeTree*> dirs(kDirs, nullptr);
    report.AddTreeDir(nullptr, "/srv/shares", &dates, 0x10, 1, 0, &dirs[0]);
    for (uint32_t i = 1; i < kDirs; ++i)
      report.AddTreeDir(dirs[random() % i], name().c_str(), &dates, 0x10, 1 + random() % kOwners, 0, &dirs[i]);
    for (uint32_t i = kDirs; i < kEntries; ++i)
      report.AddTreeFile(dirs[random() % kDirs], name().c_str(), random() % (1u << 22), &dates, 0x20,
                         1 + random() % kOwners, 0);
    report.UpdateTotals();
    report.SetHostName("fileserver-01");
    report.SetReportTitle("Disk Space Analysis Report");

    // SQLite beside the PostgreSQL source of the environment, in one file.
    std::string sections;
    if (const char* ini = getenv("ODBCINI")) {
      std::ifstream in(ini);
      std::stringstream text;
      text << in.rdbuf();
      sections = text.str();
    }
    if (const char* dsn = getenv("QV_TEST_PG_DSN")) postgres = dsn;
    const std::string ini = folder + "/odbc.ini";
    std::ofstream(ini) << sections << "\n[QvBenchStoreLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"
                       << "\nDatabase=" << folder << "/reports.db\nTimeout=10000\n";
    setenv("ODBCINI", ini.c_str(), 1);
  }
  ~Fixture() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  KVX_SizeReport report;
  std::string folder;
  std::string postgres;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Drops what the stores made, so each store finds the same database.
void Clear(const std::string& dsn) {
  KVX_SqlManager sql(nullptr, nullptr, nullptr);
  if (!sql.Connect(dsn.c_str(), "", "", nullptr, 0)) return;
  std::vector<std::string> owners;
  {
    KVX_SqlStatement statement(&sql);
    if (statement.ExecuteDirect("SELECT report_id FROM qv_reports"))
      while (statement.Fetch()) {
        int64_t id = 0;
        statement.GetInt64(1, &id);
        owners.push_back("rp_" + std::to_string(id) + "_users");
      }
  }
  for (const std::string& table : owners) sql.ExecuteSql(("DROP TABLE " + table).c_str());
  sql.ExecuteSql("DELETE FROM qv_reports");
  sql.ExecuteSql("DELETE FROM qv_report_data");
}

// Seconds per store of the shared report into dsn, over count stores.
double StoreSeconds(const std::string& dsn, int count, std::string* why) {
  KVX_SqlStoreJob::Source source{dsn, "", ""};
  Clear(dsn);
  double total = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t id = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!KVX_SqlStoreJob::Store(source, &Shared().report, 0, nullptr, &id, why)) return -1;
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Clear(dsn);
  return total / count;
}

void BM_StoreReport(benchmark::State& state) {
  Fixture& f = Shared();
  const bool pg = state.range(0) != 0;
  if (pg && f.postgres.empty()) {
    state.SkipWithError("QV_TEST_PG_DSN is not set");
    return;
  }
  const std::string dsn = pg ? f.postgres : "QvBenchStoreLite";
  std::string why;
  double seconds = 0;
  for (auto _ : state) {
    seconds = StoreSeconds(dsn, 5, &why);
    if (seconds < 0) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  state.SetLabel(pg ? "PostgreSQL" : "SQLite");
  state.counters["ms_per_store"] = seconds * 1000;
}
BENCHMARK(BM_StoreReport)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, stores taking turns, so a load on the machine weighs on both alike.
void BM_PostgresOverSqlite(benchmark::State& state) {
  Fixture& f = Shared();
  if (f.postgres.empty()) {
    state.SkipWithError("QV_TEST_PG_DSN is not set");
    return;
  }
  std::string why;
  double lite = 0, pg = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const double a = StoreSeconds("QvBenchStoreLite", 1, &why);
      const double b = StoreSeconds(f.postgres, 1, &why);
      if (a < 0 || b < 0) {
        state.SkipWithError(why.c_str());
        return;
      }
      lite += a;
      pg += b;
    }
  }
  state.counters["sqlite_ms"] = lite / 5 * 1000;
  state.counters["postgres_ms"] = pg / 5 * 1000;
  state.counters["postgres_over_sqlite"] = pg / lite;
}
BENCHMARK(BM_PostgresOverSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
