// The reports database browser of the client over a sample SQLite database
// (reached through a private odbc.ini; without the SQLite ODBC driver the
// window shows that the list cannot be read).
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libtrestle/sql/KVX_SizeReporterSql.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_SqlReportsDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

const char kSqliteDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The database, its manager and reporter live until the tool ends.
struct SampleDatabase {
  QTemporaryDir dir;
  std::unique_ptr<KVX_SqlManager> manager;
  std::unique_ptr<KVX_SizeReporterSql> reporter;

  SampleDatabase() {
    const std::string folder = dir.path().toStdString();
    std::ofstream ini(folder + "/odbc.ini");
    ini << "[QvShotsReports]\nDriver=" << kSqliteDriver << "\nDatabase=" << folder << "/reports.db\n";
    ini.close();
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    manager = std::make_unique<KVX_SqlManager>(nullptr, nullptr, nullptr);
    reporter = std::make_unique<KVX_SizeReporterSql>(nullptr, nullptr, nullptr, manager.get());
    char error[4096] = {};
    if (!manager->Connect("QvShotsReports", "", "", error, sizeof(error))) return;
    const struct {
      uint32_t type;
      const char* host;
      const char* label;
      uint16_t day, hour, minute;
      uint32_t files;
    } rows[] = {
        {202, "fileserver", "Home Directories", 9, 8, 15, 48215},
        {202, "fileserver", "Project Archive", 10, 9, 40, 1204331},
        {201, "fileserver", "Duplicates", 10, 22, 5, 3120},
        {202, "mediabox", "Shared Media", 11, 7, 2, 96544},
        {208, "mediabox", "Large Videos", 12, 13, 30, 212},
        {202, "backup-02", "Old Backups", 13, 6, 0, 50001},
        // Another writer's label holding an ESC: shown as its escape.
        {202, "backup-02", "Nightly\x1b[2J", 14, 3, 0, 48120},
    };
    for (const auto& r : rows) {
      KVX_SqlReportInfo row;
      row.SetReportType(r.type);
      row.SetReportStatus(1);
      tagKVX_DATE date = {2026, 12, r.day};
      tagKVX_TIME time = {};
      time.hour = r.hour;
      time.minute = r.minute;
      row.SetDate(&date);
      row.SetTime(&time);
      row.SetHostName(r.host);
      row.SetLabel(r.label);
      row.SetReportTitle("Disk Space Analysis Report");
      row.SetTotalFiles(r.files);
      uint32_t id = 0;
      manager->InsertReport(&row, nullptr, "x", 1, 0xFFFFFFFFu, &id);
    }
  }
};

}  // namespace

QV_SHOT(client_database_reports) {
  // Kept for the whole run: the ODBC driver stays loaded until the tool ends.
  static SampleDatabase* database = new SampleDatabase;
  auto* dialog = new KVX_SqlReportsDlg(nullptr, nullptr, nullptr, nullptr, database->manager.get(),
                                       database->reporter.get(), KVX_SQL_REPORT_DISK_SPACE);
  // The list is read under the database wait window, which closes itself
  // once the rows are in.
  KVX_DialogScript wait;
  wait.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
  if (!dialog->FillDialog() || !wait.Failures().isEmpty()) {
    delete dialog;
    return nullptr;
  }
  return dialog;
}
