// The client's single-window runs: the reports browser and the space
// monitors window as they open without a main window, with sample rows in
// place of the server's.
#include <QIcon>

#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tools/qv_shots/shots.h"

// Opens two windows on their own, with rows that come from tables in the code and not from a
// server. Each table row becomes one record with an id counted from 1. The reports shot adds its
// records to the index that the dialog already has, then refreshes the view. The monitors shot
// fills a list of its own and passes it to the dialog.
QV_SHOT(run_mode_reports) {
  // Both objects are static because the dialog receives their addresses and outlives this
  // function.
  static KVP_Config config(135);
  static KVX_SizeConfigUser user(&config, nullptr);
  auto* dialog = new KVX_SizeReportsDlg(nullptr, &config, &user, &user, nullptr, "quorvl", nullptr, "fileserver-01");
  dialog->setWindowIcon(QIcon(":/images/quorvl_16px.png"));
  const struct {
    const char* date;
    const char* time;
    const char* label;
    const char* host;
    const char* input;
    const char* title;
    uint32_t dirs, files;
    // Plain bytes in round decimal amounts, all too large for 32 bits.
    uint64_t space;
  } reports[] = {
      {"2026/12/01", "02:00:14", "Home Directories", "fileserver-01", "/home", "Disk Space Analysis Report", 4210,
       182340, 412000000000ull},
      {"2026/12/08", "02:00:09", "Home Directories", "fileserver-01", "/home", "Disk Space Analysis Report", 4262,
       185102, 418500000000ull},
      {"2026/12/09", "23:30:41", "Project Archive", "fileserver-01", "/srv/projects", "Projects Weekly", 18920,
       962004, 2140000000000ull},
      {"2026/12/12", "06:15:02", "Shared Media", "media-02", "/mnt/media", "Media Library", 311, 20417,
       3050000000000ull},
  };
  KVX_SizeReportIndex* index = dialog->GetReportIndex();
  uint32_t id = 1;
  for (const auto& r : reports) {
    auto* record = new KVX_SizeReportInfo();
    record->SetReportId(id);
    record->SetReportStatus(1);
    record->SetProcessStatus(1);
    record->SetDate(r.date);
    record->SetTime(r.time);
    record->SetLabel(r.label);
    // The label serves as the command name too, so the two agree in every row.
    record->SetCommandName(r.label);
    record->SetHostName(r.host);
    record->SetInputDescription(r.input);
    record->SetReportTitle(r.title);
    record->SetTotalDirs(r.dirs);
    record->SetTotalFiles(r.files);
    record->SetTotalSpace(r.space);
    // The id is raised only after the record and its list entry have both received it.
    index->AddItemToTail(record, id++);
  }
  // Comes after the loop so that the view sees all four records.
  dialog->FillReportsView();
  return dialog;
}

QV_SHOT(run_mode_monitors) {
  static KVX_SpaceMonList list;
  // The list is static and keeps its entries between calls, so without this a second run would
  // show each monitor twice.
  list.ClearAll();
  // The text is written by hand and must fit the numbers. In the last row, 150 of 2000 billion
  // bytes free is 7.5 percent, which agrees with "Below 10 %".
  const struct {
    const char* path;
    uint32_t repStatus;
    const char* text;
    uint64_t total, free;
  } monitors[] = {
      {"/", 1, "Normal", 250000000000ull, 112000000000ull},
      {"/home", 1, "Normal", 1000000000000ull, 402000000000ull},
      {"/srv/projects", 4, "Below 10 %", 2000000000000ull, 150000000000ull},
  };
  uint32_t id = 1;
  for (const auto& m : monitors) {
    auto* monitor = new KVX_SpaceMon();
    monitor->SetMonitorId(id);
    monitor->SetPath(m.path);
    monitor->SetEnabled(1);
    monitor->SetStatus(1);
    monitor->SetRepStatus(m.repStatus);
    monitor->SetStatusString(m.text);
    monitor->SetTotalDiskSpace(m.total);
    monitor->SetFreeDiskSpace(m.free);
    // Worked out in floating point to keep the fraction: the first row gives 44.8 and the second
    // 40.2. The total must not be zero.
    monitor->SetFreeSpacePercent(100.0 * static_cast<double>(m.free) / static_cast<double>(m.total));
    // The path is the entry's key as well as the monitor's own path, and the id is stored next to
    // it.
    list.AddItemToTail(monitor, m.path, id++);
  }
  auto* dialog = new KVX_SpaceMonitorsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  dialog->setWindowIcon(QIcon(":/images/quorvl_16px.png"));
  // The dialog is built with null pointers throughout, so its rows come from this list.
  dialog->FillMonitorsFromList(&list);
  return dialog;
}
