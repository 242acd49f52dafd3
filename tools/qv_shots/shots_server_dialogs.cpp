// The client's dialogs over the server's unattended work: space monitors,
// batch commands with their editor and a run, periodic jobs and one job.
// Lists that come from the server are filled with sample rows.
#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <string>

#include "libplinth/KVX_Volumes.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestleui/KVX_BatchCommandDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/dialogs/KVX_BatchCommandsDlg.h"
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"
#include "qvconsole/dialogs/KVX_PeriodicJobDlg.h"
#include "qvconsole/dialogs/KVX_PeriodicJobsDlg.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Three analysis commands; lives until the tool ends.
KVX_SizeConfigUser* SampleUser(uint32_t* ids) {
  // The config comes first because the user object takes its address. Function statics are
  // destroyed in reverse order, so the config also outlives the user.
  static KVP_Config config(KVP_PRODUCT_TYPE);
  static KVX_SizeConfigUser user(&config, nullptr);
  static uint32_t kept[3] = {};
  static bool filled = false;
  // Several shots share this user, so it is filled on the first call alone; without the flag each
  // call would add the three commands again. The ids from that first call stay in kept.
  if (!filled) {
    const char* const names[] = {"Home Directories", "Project Archive", "Shared Media"};
    for (int i = 0; i < 3; ++i) {
      auto* command = new KVX_SizeCommand(&user);
      command->SetName(names[i]);
      user.GetCommandList()->AddCommand(command, &kept[i]);
    }
    filled = true;
  }
  // A caller that needs no ids passes null, as the periodic jobs shot does. Otherwise the array
  // must have room for three, in the order of the names above.
  for (int i = 0; i < 3 && ids != nullptr; ++i) ids[i] = kept[i];
  return &user;
}

// Finds buttons at any depth by their exact visible text and changes each one that matches. When
// none matches, nothing happens and nothing is reported, so a renamed button would go unnoticed
// here.
void SetButton(QWidget* dialog, const char* text, bool enabled) {
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
    if (button->text() == text) button->setEnabled(enabled);
}

}  // namespace

QV_SHOT(client_space_monitors) {
  static KVX_SpaceMonList list;
  // The list is static and outlives the call, so it is emptied first; otherwise a second run would
  // append the same four monitors again.
  list.ClearAll();
  const struct {
    const char* path;
    int enabled;
    uint32_t status, repStatus;
    const char* text;
    uint64_t total, free;
  } monitors[] = {
      {"/", 1, 1, 1, "Normal", 250000000000ull, 112000000000ull},
      {"/srv/projects", 1, 1, 4, "Below 10 %", 2000000000000ull, 150000000000ull},
      {"//nas/archive", 1, 1, 5, "Below 2 %", 4000000000000ull, 60000000000ull},
      {"/mnt/backup", 0, 10, 7, "Disabled", 0, 0},
  };
  uint32_t id = 1;
  for (const auto& m : monitors) {
    auto* monitor = new KVX_SpaceMon();
    monitor->SetMonitorId(id);
    monitor->SetPath(m.path);
    monitor->SetEnabled(m.enabled);
    monitor->SetStatus(m.status);
    monitor->SetRepStatus(m.repStatus);
    monitor->SetStatusString(m.text);
    monitor->SetTotalDiskSpace(m.total);
    monitor->SetFreeDiskSpace(m.free);
    // Five percent of each disk reserved, as ext4 keeps by default.
    const uint64_t used = m.total - std::min<uint64_t>(m.total, m.free + m.total / 20);
    // For "/" the reserve is 12.5 GB, so used is 250 - (112 + 12.5) = 125.5 GB. The cap at the
    // total keeps the unsigned subtraction from wrapping, and gives 0 for the disabled monitor
    // with no sizes.
    monitor->SetUsedDiskSpace(used);
    // The total is not passed, so the reserved part counts in neither figure. The status texts are
    // typed by hand and have to fit the sizes: for the archive, 60 GB out of 3740 used plus 60
    // free is about 1.6 percent, hence "Below 2 %".
    monitor->SetFreeSpacePercent(KVX_DiskFreePercent(used, m.free));
    // The id moves on only here, after SetMonitorId has used it, so the monitor and its list entry
    // carry the same number.
    list.AddItemToTail(monitor, m.path, id++);
  }
  auto* dialog = new KVX_SpaceMonitorsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  dialog->FillMonitorsFromList(&list);
  return dialog;
}

QV_SHOT(client_batch_commands) {
  auto* dialog = new KVX_BatchCommandsDlg(nullptr, nullptr, nullptr, nullptr);
  const struct {
    const char* name;
    const char* hosts;
    const char* shares;
    const char* commands;
    uint32_t status;
  } rows[] = {
      {"Branch Offices", "4", "9", "2", 1},
      {"Engineering Shares", "2", "5", "1", 11},
      {"Weekly Media Audit", "1", "3", "1", 10},
  };
  for (const auto& row : rows) {
    // Passing the view as parent inserts the row and gives the tree ownership of it, so no add
    // call follows. Column 0 has no text because it holds the icon.
    auto* item = new QTreeWidgetItem(dialog->GetCommandsView(), QStringList{"", row.name, row.hosts, row.shares,
                                                                            row.commands,
                                                                            KVX_BatchCommandsDlg::GetStatusString(
                                                                                row.status)});
    item->setIcon(0, QIcon(":/images/quorvl_16px.png"));
  }
  // The count is plain text, not taken from the rows; adding or removing a row means editing it
  // too.
  dialog->GetStatusLabel()->SetStatusString(3, "3 Batch Analysis Commands Configured");
  return dialog;
}

QV_SHOT(client_batch_command_editor) {
  uint32_t ids[3];
  KVX_SizeConfigUser* user = SampleUser(ids);
  static KVX_List<uint32_t> info;
  info.Clear();
  const char* const names[] = {"Home Directories", "Project Archive", "Shared Media"};
  // Ids and names are paired by index, so the names must stand in the same order as in SampleUser.
  for (int i = 0; i < 3; ++i) info.AddItemToTail(ids[i], names[i]);
  static KVX_BatchCommand command("Branch Offices");
  // The command is static: its command list is emptied and refilled on each run, while the hosts
  // below are added only when there are none yet.
  command.GetCommandList()->Clear();
  command.AddCommand(ids[0], names[0]);
  // The second configured command is left out, so the batch uses two of the three on offer.
  command.AddCommand(ids[2], names[2]);
  if (command.GetHostList()->Count() == 0) {
    KVX_BatchHost* host = nullptr;
    // AddHost hands the new host back through the pointer. Its shares must be added before the
    // next AddHost call points the variable at another host.
    command.AddHost("berlin-fs", &host);
    host->AddShare("//berlin-fs/projects");
    host->AddShare("//berlin-fs/home");
    command.AddHost("oslo-nas:4445", &host);
    host->AddShare("//oslo-nas:4445/media");
  }
  command.SetProcessMode(1);
  auto* dialog = new KVX_BatchCommandDlg(nullptr, nullptr, user, &info, &command, "Edit Batch Analysis Command",
                                         ":/images/quorvl_16px.png");
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(client_batch_process) {
  auto* dialog = new KVX_BatchProcessDlg(nullptr, nullptr, nullptr, nullptr, "Branch Offices");
  const struct {
    const char* icon;
    const char* host;
    const char* command;
    const char* shares;
    const char* status;
  } rows[] = {
      {"ready_16px.png", "berlin-fs", "Home Directories", "2", "Completed"},
      {"gar_16px.png", "oslo-nas:4445", "Home Directories", "1", "Running"},
      {"idle_16px.png", "berlin-fs", "Shared Media", "2", "Pending"},
      {"idle_16px.png", "oslo-nas:4445", "Shared Media", "1", "Pending"},
  };
  // Two hosts times two commands make four tasks. Hosts, commands and share counts agree with the
  // batch built in the editor shot, so a change there should be repeated here.
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem(dialog->GetTasksView(),
                                     QStringList{"", row.host, row.command, row.shares, row.status});
    item->setIcon(0, QIcon(QString(":/images/") + row.icon));
  }
  dialog->GetStatusLabel()->SetStatusString(4, "Please Wait, Batch Command is Running ...");
  // Labels are found by their exact caption. The new numbers follow the rows above: four tasks,
  // one of them completed, no errors.
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->text() == "Tasks:") label->setText("Tasks: 4");
    if (label->text() == "Ready:") label->setText("Ready: 1");
    if (label->text() == "Errors:") label->setText("Errors: 0");
  }
  // No batch is run here, so the buttons are set by hand to fit a run in progress.
  SetButton(dialog, "Start", false);
  SetButton(dialog, "Stop", true);
  return dialog;
}

QV_SHOT(client_periodic_jobs) {
  // The ids are not needed, since the rows below are typed in rather than read from a job.
  auto* dialog = new KVX_PeriodicJobsDlg(nullptr, SampleUser(nullptr), nullptr);
  const struct {
    const char* name;
    const char* status;
    const char* next;
  } rows[] = {
      {"Nightly Home Directories", "Active", "2026/12/14 02:00"},
      {"Weekly Archive Audit", "Active", "2026/12/19 07:05"},
      {"Hourly Scratch Check", "Inactive", "Disabled"},
  };
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem(dialog->GetJobsView(), QStringList{"", row.name, row.status, row.next});
    item->setIcon(0, QIcon(":/images/time_16px.png"));
  }
  // Two of the three rows are active; keep this text in step with them.
  dialog->GetStatusLabel()->SetStatusString(4, "2 Active Periodic Jobs");
  return dialog;
}

QV_SHOT(client_periodic_job) {
  uint32_t ids[3];
  KVX_SizeConfigUser* user = SampleUser(ids);
  static KVX_PeriodicJob job("Weekly Archive Audit");
  // The job is static, so commands from an earlier run are dropped before the new ones are added.
  job.DeleteAllCommands();
  job.AddCommand(ids[1]);
  job.AddCommand(ids[2]);
  // Unlike the two ids above, this one is written by hand and does not come from SampleUser.
  job.AddCommand(77);
  job.SetTimeUnits(KVX_JOB_WEEKS);
  job.SetTimeValue(1);
  job.SetDayOfWeek(6);
  // Name and time repeat the "Weekly Archive Audit" row of the jobs list shot, so the two pictures
  // agree.
  job.SetTimeOfDay("07:05");
  auto* dialog = new KVX_PeriodicJobDlg(nullptr, user, &job, job.GetJobName());
  dialog->FillDialog();
  return dialog;
}
