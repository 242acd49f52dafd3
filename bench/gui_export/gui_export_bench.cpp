// Exports of many selected rows. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise.
//
// BM_TableExport: 100,000 rows of the size-view columns appended to an
//   SQLite table (private odbc.ini) through KVX_SqlTableExport, in one run.
//   "per_row" should stay at or below 50 us.
// BM_CopyDetails: the results window showing a level of 100,000 files, all
//   selected; one copy of their details to the clipboard. "per_row" should
//   stay at or below 5 us.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QSpinBox>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/common/time_per.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestle/sql/KVX_SqlTableExport.h"
#include "libtrestleui/KVX_DialogRunner.h"

namespace {

// Both benchmarks use this count for their row loops and pass it to TimePer, so the per-row figure
// follows any change; BM_CopyDetails also checks the shown rows and copied lines against it.
constexpr int kRows = 100000;

QApplication& App() {
  // QApplication keeps references to argc and argv, so these are static and outlive the call.
  static int argc = 1;
  static char name[] = "bench_gui_export";
  static char* argv[] = {name, nullptr};
  // Qt picks its platform plugin while the application object is constructed, so this has to come
  // first; a value already set is kept.
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Kept to the end of the process (see the results window's benchmark).
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TableExport(benchmark::State& state) {
  // mkdtemp writes the final name over the X characters, which needs a writable array.
  char folder[] = "/tmp/qv-bench-export-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string ini = std::string(folder) + "/odbc.ini";
  {
    std::ofstream out(ini);
    out << "[QvBenchExport]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=" << folder
        << "/export.db\n";
  }
  // Set before Connect, so that the ODBC driver manager finds the data source in this file; the
  // block above has already closed and flushed it.
  setenv("ODBCINI", ini.c_str(), 1);
  KVX_SqlInterface db;
  char error[4096] = {};
  if (!db.Connect("QvBenchExport", "", "", error, sizeof(error))) {
    state.SkipWithError(error);
    return;
  }
  // The position in this list is the index given to the Set calls below: 0 is "type", 8 is "name".
  const std::vector<KVX_SqlColumn> columns = {
      {"type", KVX_SQL_COL_TEXT, 16},     {"cdt", KVX_SQL_COL_DATETIME, 0}, {"mdt", KVX_SQL_COL_DATETIME, 0},
      {"adt", KVX_SQL_COL_DATETIME, 0},   {"files", KVX_SQL_COL_INT, 0},    {"space", KVX_SQL_COL_BIGINT, 0},
      {"spercent", KVX_SQL_COL_FLOAT, 0}, {"owner", KVX_SQL_COL_TEXT, 256}, {"name", KVX_SQL_COL_TEXT, 4096}};
  char path[128];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KVX_SqlTableExport out(&db);
    int ok = out.Open("rows", columns);
    // The first failed AddRow ends the loop, and Finish is then skipped.
    for (int i = 0; ok && i < kRows; ++i) {
      // A new folder starts every 1,000 rows: row 12345 becomes
      // /data/projects/d0012/file012345.dat.
      std::snprintf(path, sizeof(path), "/data/projects/d%04d/file%06d.dat", i / 1000, i);
      out.SetText(0, "FILE");
      out.SetDateTime(1, 133000000000000000ull + i);
      out.SetDateTime(2, 133000000000000000ull + i);
      out.SetDateTime(3, 133000000000000000ull + i);
      out.SetInt(4, 1);
      out.SetInt(5, 4096 + i);
      out.SetDouble(6, 0.001);
      out.SetText(7, "alice");
      out.SetText(8, path);
      ok = out.AddRow();
    }
    ok = ok && out.Finish();
    state.SetIterationTime(Seconds(start));
    if (!ok) state.SkipWithError(db.GetErrorText());
  }
  state.counters["per_row"] = TimePer(kRows);
  db.Disconnect();
  // rmdir removes only an empty folder, so both files go first.
  std::remove(ini.c_str());
  std::remove((std::string(folder) + "/export.db").c_str());
  rmdir(folder);
}
// Manual time makes the reported time the one given to SetIterationTime, leaving setup and checks
// out.
BENCHMARK(BM_TableExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Sets the limit window to the whole level, lets loading windows run and
// answers every box.
class Handler : public KVX_DialogScript {
 public:
  Verdict OnDialog(QDialog& dialog) override {
    // The spin box is what tells the limit window from other dialogs, which run their own loop.
    if (QSpinBox* spin = dialog.findChild<QSpinBox*>()) {
      spin->setValue(spin->maximum());
      return KVX_DialogHandler::Accept;
    }
    return KVX_DialogHandler::RunLoop;
  }
  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord&, QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton) override {
    return QMessageBox::Ok;
  }
};

void BM_CopyDetails(benchmark::State& state) {
  App();
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  report.SetCommandName("Generated");
  tagKVX_FILE_DATE dates = {133000000000000000ull, 133000000000000000ull, 133000000000000000ull};
  KVX_SizeTree* input = nullptr;
  // Hands back the new directory node in input, which the loop below fills with files.
  report.AddTreeDir(report.GetSizeTree(), "/wide", &dates, 0x10, 0, 0, &input);
  char name[64];
  for (int f = 0; f < kRows; ++f) {
    std::snprintf(name, sizeof(name), "wide%06d.%s", f, (f % 2) == 0 ? "png" : "log");
    report.AddTreeFile(input, name, 1000 + f, &dates, 0x20, 0, 0);
  }
  report.UpdateTotals();
  Handler handler;
  KVX_SizeResultsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &report, nullptr);
  // A level cut short by the display limit would make the per-row figure too low, so the count
  // must match exactly.
  if (!dialog.UpdateDialog() || dialog.GetSizeView()->topLevelItemCount() != kRows) {
    state.SkipWithError("level not shown");
    return;
  }
  dialog.GetSizeView()->setCurrentItem(dialog.GetSizeView()->topLevelItem(0));
  // Comes after setCurrentItem, which can itself change the selection.
  dialog.GetSizeView()->selectAll();
  for (auto _ : state) {
    // Emptied outside the timed part, so text from an earlier pass cannot satisfy the check below.
    QApplication::clipboard()->clear();
    const auto start = std::chrono::steady_clock::now();
    // Called by name on the dialog's own thread, so it runs directly and is finished on return. An
    // unknown name would leave the clipboard empty and be reported as lost rows.
    QMetaObject::invokeMethod(&dialog, "CopyDetailsToClipboard");
    state.SetIterationTime(Seconds(start));
    // Expects one line break for each row, the last included; 99,999 would fail.
    if (QApplication::clipboard()->text().count('\n') != kRows) state.SkipWithError("rows lost");
  }
  state.counters["per_row"] = TimePer(kRows);
}
BENCHMARK(BM_CopyDetails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
