// The client's main window with a side bar of every pane kind, fed with a
// sample poll.
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/main/KVX_SideBar.h"
#include "tools/qv_shots/shots.h"

namespace {

QString NewSideBarRoot() {
  // Each call makes a new empty folder. A QTemporaryDir deletes its folder when destroyed, so the
  // objects are kept here, and the folders stay on disk while the windows may still use them.
  static std::vector<std::unique_ptr<QTemporaryDir>> roots;
  roots.push_back(std::make_unique<QTemporaryDir>());
  return roots.back()->path();
}

// Sizes come in GiB and are stored in bytes. Used is what remains after free and reserved: for "/"
// that is 240 - 96 - 12 = 132. The values are unsigned, so free and reserved together must not
// exceed the total, or the result wraps to a huge number.
void AddMonitor(KVX_ConfigObj* monitors, uint32_t id, const char* path, uint32_t status, uint32_t repStatus,
                uint64_t totalGB, uint64_t freeGB, uint64_t reservedGB = 0) {
  // The id serves twice, as the name of the child object and as its Id field, so it has to be
  // unique within the list.
  KVX_ConfigObj* child = monitors->AddConfigObj(std::to_string(id).c_str());
  child->AddField("Id", id, 0);
  child->AddField("Enabled", 1, 0);
  child->AddField("Path", path, 0);
  child->AddField("Status", status, 0);
  child->AddField("RepStatus", repStatus, 0);
  child->AddField("Total", totalGB << 30, 0);
  child->AddField("Free", freeGB << 30, 0);
  // Blocks kept for root are neither used nor free.
  child->AddField("Used", (totalGB - freeGB - reservedGB) << 30, 0);
}

}  // namespace

QV_SHOT(client_sidebar_panes) {
  // The variable is set before the window is made and its configuration started, so a home read
  // from it is an empty folder and not one left from an earlier run.
  qputenv("QUORVELLA_HOME", QFile::encodeName(NewSideBarRoot()));
  auto* window = new KVX_QuorvellaCln();
  // If the configuration cannot be started, the window is returned bare, and none of the steps
  // that depend on it run.
  if (!window->InitConfig()) return window;
  window->GetClientConfig()->SetLayoutId(0);
  KVX_ConfigObj* saved = window->GetClientConfig()->GetCustomConfigs()->AddConfigObj("SideBar");
  // Each mode from 0 to 7 appears once. The position in this array becomes the name of the saved
  // entry, so the second pane, entry "1", gets mode 3. The entries must be saved before InitGui,
  // which builds the window from the configuration.
  const uint32_t modes[] = {0, 3, 1, 4, 5, 6, 7, 2};
  for (uint32_t k = 0; k < 8; ++k) saved->AddConfigObj(std::to_string(k).c_str())->AddField("ViewMode", modes[k], 0);
  window->InitGui(qApp);
  while (window->GetTickCount() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // At least one tick has been counted by now. Stopping the timer here keeps later ticks from
  // replacing the sample values, so the icon, the text and the poll are set after it.
  window->killTimer(window->GetTimerId());
  window->GetStatusIcon()->setPixmap(QPixmap(":/images/ready_16px.png"));
  window->GetStatusText()->setText("Connected To: vovad@fileserver");
  window->resize(1040, 1180);

  KVX_ConfigObj status("ServerStatus");
  // The task numbers have to agree: 1 running, 1 pending, 1 completed and 0 failed make the
  // TaskCount of 3.
  const struct {
    const char* name;
    uint32_t value;
  } counts[] = {{"CommandCount", 6},   {"Reports", 148},       {"Jobs", 2},          {"TaskCount", 3},
                {"RunningTasks", 1},   {"PendingTasks", 1},    {"CompletedTasks", 1}, {"ErrorTasks", 0},
                {"TotalErrors", 12},   {"MonitorsStatusId", 4}, {"SysStatus", 3}};
  for (const auto& count : counts) status.AddField(count.name, count.value, 0);
  // These go in as doubles and the counts above as unsigned integers, so they are kept in two
  // tables. Read and write add up to the disk value: 9.1 + 5.1 = 14.2, 40.2 + 8.4 = 48.6 and 280.1
  // + 32.3 = 312.4.
  const struct {
    const char* name;
    double value;
  } readings[] = {{"CpuUsage", 23.4},  {"MemUsage", 61.8}, {"MemFree", 3172.5}, {"DiskAct", 14.2},
                  {"ReadAct", 9.1},    {"WriteAct", 5.1},  {"DiskRate", 48.6},  {"ReadRate", 40.2},
                  {"WriteRate", 8.4},  {"DiskIops", 312.4}, {"ReadIops", 280.1}, {"WriteIops", 32.3}};
  for (const auto& reading : readings) status.AddField(reading.name, reading.value, 0);
  KVX_ConfigObj monitors("MonitorsStatus");
  // The four monitors differ in free space: 96 of 240, 93 of 1862 (about 5 percent) and 18 of 3726
  // (under 1 percent), and the last one has no sizes at all.
  AddMonitor(&monitors, 1, "/", 1, 1, 240, 96, 12);
  AddMonitor(&monitors, 2, "/srv/projects", 1, 4, 1862, 93);
  AddMonitor(&monitors, 3, "//nas/backup", 1, 5, 3726, 18);
  AddMonitor(&monitors, 4, "/mnt/media", 10, 7, 0, 0);
  window->GetSideBar()->UpdateViews(&status, &monitors);
  return window;
}

// A fresh server: the default panes, no space monitors yet.
QV_SHOT(client_sidebar_fresh_server) {
  qputenv("QUORVELLA_HOME", QFile::encodeName(NewSideBarRoot()));
  auto* window = new KVX_QuorvellaCln();
  if (!window->InitConfig()) return window;
  // No side bar entries are saved before InitGui this time.
  window->GetClientConfig()->SetLayoutId(0);
  window->InitGui(qApp);
  while (window->GetTickCount() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  window->killTimer(window->GetTimerId());
  window->GetStatusIcon()->setPixmap(QPixmap(":/images/ready_16px.png"));
  window->GetStatusText()->setText("Connected To: vovad@fileserver");
  window->resize(1040, 700);
  KVX_ConfigObj status("ServerStatus");
  // The suffix makes the literal unsigned, so the field is added with the same type as the counts
  // of the full sample; the readings below are doubles for the same reason.
  status.AddField("MonitorsStatusId", 1u, 0);
  status.AddField("SysStatus", 3u, 0);
  status.AddField("CpuUsage", 2.5, 0);
  status.AddField("MemUsage", 31.0, 0);
  status.AddField("MemFree", 9120.0, 0);
  // The list is passed empty rather than left out, so the side bar is updated with a poll that
  // holds no monitors.
  KVX_ConfigObj monitors("MonitorsStatus");
  window->GetSideBar()->UpdateViews(&status, &monitors);
  return window;
}
