// Report store at 10,000 reports: index Load and Save (time and heap per
// record), AddReport into such an index (time per indexed record, as every
// add rewrites the index), and reading 10,000 report rows of the reports
// database (SQLite) into the index; 20,000 rows listed newest first, with
// the exact report time and without (rows made before it).
//
// Targets: Load and Save at most 20 us and 2 KiB per record; AddReport at
// most 25 us per indexed record; database rows at most 50 us per row.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/common/time_per.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// Each benchmark makes a temporary folder, fills it with generated records and then times the
// report index or report manager on them. The records go either into an index file or into rows of
// a SQLite database reached through ODBC. A KVX_SizeConfigUser tells the code under test where to
// look, so its directory and data source are set before an index or manager uses it. Filling
// happens outside the timed loops, and the loops check their results, so a failed or short read is
// reported as an error instead of a fast time.
constexpr uint32_t kRecords = 10000;

// A temporary directory that lives as long as the object. The benchmarks declare it first, so it
// is destroyed last, after the objects that use files in it.
struct Folder {
  Folder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qv-store-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern holds the real name afterwards.
    // An empty path marks failure.
    path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~Folder() {
    std::error_code ignored;
    // An empty path is skipped, and the error_code overload reports a failed removal without
    // throwing out of the destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Fills a record whose values follow from id alone, so every run measures the same data. For id 57
// the command is 6, the host fileserver-17, the label nightly and the file count 123513.
// BM_AddReport passes a whole KVX_SizeReport here, to set its header fields.
void FillRecord(KVX_SizeReportInfo* record, uint32_t id) {
  std::string n = std::to_string(id);
  record->SetReportId(id);
  record->SetCommandId(id % 17);
  // Records lie one minute apart in absolute time, while the date and time texts below are the
  // same for all of them.
  record->SetAbsTime(KVX_UnixToAbsTime(1700000000 + id * 60, 0));
  record->SetFileName(("/var/lib/quorvella/reports/report_" + n + ".qvr").c_str());
  record->SetDate("2024/05/01");
  record->SetTime("10:00:00");
  record->SetHostName(("fileserver-" + std::to_string(id % 40)).c_str());
  record->SetUserName("administrator");
  record->SetReportTitle("Disk Space Analysis Report");
  record->SetCommandName("Nightly analysis of the file shares");
  record->SetLabel(id % 2 ? "nightly" : "weekly");
  record->SetInputSignature("5f0c6e8e0a1b2c3d4e5f60718293a4b5");
  record->SetInputDescription("/srv/data, /srv/home, /srv/projects");
  record->SetTotalFiles(123456 + id);
  record->SetTotalSpace(987654321ull * id);
}

// An index file of kRecords records in folder/reports.
std::unique_ptr<KVX_SizeConfigUser> MakeIndexFile(const std::string& folder) {
  auto user = std::make_unique<KVX_SizeConfigUser>(nullptr, nullptr);
  std::string reports = folder + "/reports";
  // The directory has to exist before the index file is saved into it at the end.
  std::filesystem::create_directories(reports);
  user->SetReportsDirectory(reports.c_str());
  user->SetMaxReportsInDatabase(0);  // no trimming: the index stays at kRecords
  KVX_ConfigObj root("SizeReportIndex");
  for (uint32_t id = 0; id < kRecords; ++id) {
    KVX_SizeReportInfo record;
    FillRecord(&record, id);
    // Each record becomes a child object named by its id, 0 to 9999, so no two share a name.
    record.Serialize(root.AddConfigObj(std::to_string(id).c_str()));
  }
  uint32_t error = 0;
  root.Save((reports + "/" KVX_REPORT_INDEX_FILE).c_str(), 1017, 9, &error);
  return user;
}

// Bytes in use as glibc's allocator counts them. Large blocks that it maps separately are in
// another field and are not included.
size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_IndexLoad(benchmark::State& state) {
  Folder folder;
  auto user = MakeIndexFile(folder.path);
  double bytesPerRecord = 0;
  for (auto _ : state) {
    // Taken before the index is constructed and compared while it is still alive, so the
    // difference is what the loaded index holds. The index is destroyed inside the loop, so its
    // cleanup is part of the measured time.
    size_t before = HeapInUse();
    KVX_SizeReportIndex index(nullptr, user.get(), nullptr);
    if (!index.Load() || index.Count() != kRecords) state.SkipWithError("index did not load");
    bytesPerRecord = double(HeapInUse() - before) / kRecords;
  }
  state.counters["time_per_record"] = TimePer(kRecords);
  state.counters["heap_bytes_per_record"] = bytesPerRecord;
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexSave(benchmark::State& state) {
  Folder folder;
  auto user = MakeIndexFile(folder.path);
  KVX_SizeReportIndex index(nullptr, user.get(), nullptr);
  // Loaded once ahead of the loop, so the iterations time just the writing of the same records.
  index.Load();
  for (auto _ : state)
    if (!index.Save()) state.SkipWithError("index not saved");
  state.counters["time_per_record"] = TimePer(kRecords);
}
BENCHMARK(BM_IndexSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddReport(benchmark::State& state) {
  Folder folder;
  auto user = MakeIndexFile(folder.path);
  KVX_SizeReportManager store(nullptr, user.get(), nullptr);
  // The time is later divided by kRecords, which is right only if the store really starts with
  // that many reports.
  if (!store.Init() || store.GetReportCount() != kRecords) {
    state.SkipWithError("index did not load");
    return;
  }
  KVX_SizeReport report(nullptr, user.get(), nullptr);
  FillRecord(&report, 0);
  // The report gets the smallest useful tree, one directory with one file of 100 bytes, and
  // UpdateTotals follows once both entries are in.
  tagKVX_FILE_DATE dates = {report.GetAbsTime(), report.GetAbsTime(), report.GetAbsTime()};
  KVX_SizeTree* input = nullptr;
  report.AddTreeDir(nullptr, "/srv/data", &dates, 0x10, 0, 0, &input);
  report.AddTreeFile(input, "a.dat", 100, &dates, 0x20, 0, 0);
  report.UpdateTotals();
  for (auto _ : state) {
    uint32_t id = 0;
    if (!store.AddReport(nullptr, &report, &id, nullptr)) state.SkipWithError("report not added");
    // The deletion uses the id that AddReport just returned, and its cost stays out of the
    // measured time.
    state.PauseTiming();
    store.DeleteReport(0, id, 0);  // keep the index at kRecords
    state.ResumeTiming();
  }
  state.counters["time_per_indexed_record"] = TimePer(kRecords);
}
BENCHMARK(BM_AddReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reports database of rows, each with the exact time or (withInstants 0)
// only its date and time, as rows made before the exact time hold.
bool FillDatabase(const Folder& folder, KVX_SizeConfigUser* user, uint32_t rows, int withInstants) {
  std::string ini = folder.path + "/odbc.ini";
  std::ofstream(ini) << "[QvBenchLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase="
                     << folder.path << "/reports.db\n";
  // The ODBC driver manager finds the data source through this variable, so it must be set before
  // Connect. The last argument overwrites an older value, which matters because each benchmark run
  // has a new folder and the former one is gone.
  setenv("ODBCINI", ini.c_str(), 1);
  user->SetReportsDirectory(folder.path.c_str());
  user->SetEnableOdbc(1);
  user->SetOdbcDataSource("QvBenchLite");
  KVX_SqlManager sql(nullptr, user, nullptr);
  if (!sql.Connect("QvBenchLite", "", "", nullptr, 0)) return false;
  // One transaction holds all the inserts; otherwise SQLite would commit each row by itself, which
  // is far slower.
  sql.BeginTransaction();
  KVX_SqlStatement statement(&sql);
  for (uint32_t id = 1; id <= rows; ++id) {
    KVX_SizeReportInfo r;
    FillRecord(&r, id);
    // A run a minute, over many days.
    const int64_t minutes = 600 + id;
    // The date is a number in year, month, day order. Id 900 gives 1500 minutes, which is one day
    // and 60 minutes, so 20240502. With 20,000 rows the last day is 20240515, so the remainder by
    // 28 does not wrap and dates rise with the id.
    const int64_t date = 20240501 + (minutes / 1440) % 28;
    // Hours, minutes and seconds as one number: the 60 minutes left for id 900 give 10000, that is
    // 01:00:00. The bind below multiplies by 1000 to append three digits of milliseconds.
    const int64_t time = ((minutes % 1440) / 60) * 10000 + (minutes % 60) * 100;
    statement.Prepare("INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, "
                      "host_name, user_name, report_title, label, input_signature, input_description, "
                      "total_files, total_space, report_instant) VALUES (?, 202, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Bind positions count the question marks, not the columns. Type and status are literals in
    // the statement, so position 2 is already the date.
    statement.BindInt64(1, id);
    statement.BindInt64(2, date);
    statement.BindInt64(3, time * 1000);
    statement.BindText(4, r.GetHostName());
    statement.BindText(5, r.GetUserName());
    statement.BindText(6, r.GetReportTitle());
    statement.BindText(7, r.GetLabel());
    statement.BindText(8, r.GetInputSignature());
    statement.BindText(9, r.GetInputDescription());
    statement.BindInt64(10, r.GetTotalFiles());
    statement.BindInt64(11, static_cast<int64_t>(r.GetTotalSpace()));
    // Zero stands for a missing exact time. Both the exact time and the date with time grow by a
    // minute per id, so the two variants sort into the same order.
    statement.BindInt64(12, withInstants ? static_cast<int64_t>(r.GetAbsTime()) : 0);
    statement.Execute();
  }
  return sql.Commit() != 0;
}

// 20,000 rows listed as the server lists them (read, then newest first),
// with and without exact times: the two should cost about the same.
void BM_DatabaseListNewestFirst(benchmark::State& state) {
  constexpr uint32_t kRows = 20000;
  Folder folder;
  KVX_SizeConfigUser user(nullptr, nullptr);
  if (!FillDatabase(folder, &user, kRows, static_cast<int>(state.range(0)))) {
    state.SkipWithError("SQLite data source not reachable");
    return;
  }
  KVX_SizeReportIndex index(nullptr, &user, nullptr);
  for (auto _ : state) {
    KVX_List<KVX_SizeReportInfo*> out;
    // The sort runs only after a complete read, and both are timed together. The count check also
    // catches rows that failed to insert.
    if (!index.FilterReports(1, 0, 0, 0, "", &out) || out.Count() != kRows ||
        !KVX_SizeReportIndex::SortByReportTime(&out, 1))
      state.SkipWithError("database rows not read");
  }
  state.SetLabel(state.range(0) ? "exact times" : "date and time only");
  state.counters["time_per_row"] = TimePer(kRows);
}
BENCHMARK(BM_DatabaseListNewestFirst)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatabaseIndex(benchmark::State& state) {
  Folder folder;
  std::string ini = folder.path + "/odbc.ini";
  std::ofstream(ini) << "[QvBenchLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase="
                     << folder.path << "/reports.db\n";
  // Points ODBC at this run's own folder, replacing the value left by an earlier benchmark.
  setenv("ODBCINI", ini.c_str(), 1);
  KVX_SizeConfigUser user(nullptr, nullptr);
  user.SetReportsDirectory(folder.path.c_str());
  user.SetEnableOdbc(1);
  user.SetOdbcDataSource("QvBenchLite");
  {
    // Connection and statement live in this block, so both are destroyed before the index reads
    // the database.
    KVX_SqlManager sql(nullptr, &user, nullptr);
    if (!sql.Connect("QvBenchLite", "", "", nullptr, 0)) {
      state.SkipWithError("SQLite data source not reachable");
      return;
    }
    sql.BeginTransaction();
    KVX_SqlStatement statement(&sql);
    for (uint32_t id = 1; id <= kRecords; ++id) {
      KVX_SizeReportInfo r;
      FillRecord(&r, id);
      // All rows share one date and the time 10:00:00.000, and the exact time column is left out.
      // The four literals after the id make position 2 the host name.
      statement.Prepare("INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, "
                        "host_name, user_name, report_title, label, input_signature, input_description, "
                        "total_files, total_space) VALUES (?, 202, 1, 20240501, 100000000, ?, ?, ?, ?, ?, ?, ?, ?)");
      statement.BindInt64(1, id);
      statement.BindText(2, r.GetHostName());
      statement.BindText(3, r.GetUserName());
      statement.BindText(4, r.GetReportTitle());
      statement.BindText(5, r.GetLabel());
      statement.BindText(6, r.GetInputSignature());
      statement.BindText(7, r.GetInputDescription());
      statement.BindInt64(8, r.GetTotalFiles());
      statement.BindInt64(9, static_cast<int64_t>(r.GetTotalSpace()));
      statement.Execute();
    }
    sql.Commit();
  }
  KVX_SizeReportIndex index(nullptr, &user, nullptr);
  for (auto _ : state) {
    // A new list for each iteration keeps the count check valid; no sorting is done here, so this
    // is the cost of reading alone.
    KVX_List<KVX_SizeReportInfo*> out;
    if (!index.FilterReports(1, 0, 0, 0, "", &out) || out.Count() != kRecords)
      state.SkipWithError("database rows not read");
  }
  state.counters["time_per_row"] = TimePer(kRecords);
}
BENCHMARK(BM_DatabaseIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
