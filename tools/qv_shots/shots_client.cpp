// The client's main window in its three layouts, with sample commands and
// server messages, each on a client root of its own.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <vector>

#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libtrestleui/KVX_ClientAboutDlg.h"
#include "libtrestleui/KVX_ClientConnectDlg.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "libtrestleui/KVX_ClientLogView.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tools/qv_shots/shots.h"

namespace {

// Roots live until the tool ends: the windows save their profile into them.
QString NewRoot() {
  // Holding the folders by pointer lets the vector grow without moving the QTemporaryDir objects,
  // each of which removes its folder when it is destroyed. That happens at exit, after main has
  // deleted the windows.
  static std::vector<std::unique_ptr<QTemporaryDir>> roots;
  roots.push_back(std::make_unique<QTemporaryDir>());
  return roots.back()->path();
}

// Puts the rows and messages straight into the window's views, without a server. Call it after
// InitGui() and once the timer is stopped.
void FillSamples(KVX_QuorvellaCln* window) {
  struct Row {
    const char* icon;
    const char* name;
    const char* start;
    const char* data;
    const char* status;
  } rows[] = {
      {"size_ready_48px.png", "Home Directories", "2026-12-13\n08:15:02", "48,215 Files\n12.4 GB", "Completed"},
      {"size_task_48px.png", "Project Archive", "2026-12-13\n09:40:11", "NA\nNA", "Running"},
      {"size_command_48px.png", "Shared Media", "", "NA\nNA", "Idle"},
  };
  QTreeWidget* view = window->GetCommandsView();
  for (const Row& row : rows) {
    // Passing the view as parent appends the item and makes the view its owner. Column 0 has no
    // text because it holds only the icon.
    auto* item = new QTreeWidgetItem(view, QStringList{"", row.name, row.start, row.data, row.status});
    item->setIcon(0, QIcon(QString(":/images/") + row.icon));
  }
  KVX_DebugLog log(nullptr, 100);
  const struct {
    uint32_t level;
    const char* text;
  } messages[] = {
      {3, "Quorvella Server v18.4.12 Started ..."},
      {3, "Analysis command \"Home Directories\" completed: 48,215 files"},
      {4, "Cannot read directory /srv/archive/lost+found: permission denied"},
      {5, "Analysis command \"Old Backups\" failed: the path does not exist"},
  };
  for (const auto& message : messages) {
    // Zeroed first, so fields not set below hold zero instead of leftover stack contents.
    tagKVX_ERROR_DESCR descr{};
    descr.level = message.level;
    KVX_StrnCpy(descr.date, "2026-12-13", sizeof(descr.date));
    KVX_StrnCpy(descr.time, "09:41:07", sizeof(descr.time));
    KVX_StrnCpy(descr.text, message.text, sizeof(descr.text));
    log.AddMessage(&descr, 0xFFFFFFFFu, 0);
  }
  uint32_t cursor = 0xFFFFFFFFu;
  window->GetLogView()->Update(&log, 1, &cursor);
}

QWidget* ClientWindow(uint32_t layout) {
  // Set before the window is constructed and reads its configuration. Each call gets a fresh
  // folder, so a profile saved by one layout's window cannot affect the next.
  qputenv("QUORVELLA_HOME", QFile::encodeName(NewRoot()));
  auto* window = new KVX_QuorvellaCln();
  // The window is returned even without a configuration, so the caller still has something to show
  // and delete; it then has neither layout nor samples.
  if (!window->InitConfig()) return window;
  // The layout goes into the configuration before InitGui() builds the window from it.
  window->GetClientConfig()->SetLayoutId(layout);
  window->InitGui(qApp);
  // The start's connection attempt (no server here) runs before the first
  // tick; once it has failed the timer stops, and the window shows the
  // samples as a connected one would.
  while (window->GetTickCount() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // From here on no tick can replace the status and the samples set below.
  window->killTimer(window->GetTimerId());
  window->GetStatusIcon()->setPixmap(QPixmap(":/images/ready_16px.png"));
  window->GetStatusText()->setText("Connected To: vovad@fileserver");
  FillSamples(window);
  return window;
}

}  // namespace

// The three layout shots differ only in this number; each builds a complete window on its own
// root.
QV_SHOT(client_main_layout0) { return ClientWindow(0); }
QV_SHOT(client_main_layout1) { return ClientWindow(1); }
QV_SHOT(client_main_layout2) { return ClientWindow(2); }

QV_SHOT(client_connect_dialog) {
  // The constructor arguments supply all the sample values, so no separate fill call follows.
  return new KVX_ClientConnectDlg(nullptr, "Connect to Quorvella Server", ":/images/connect_48px.png", "fileserver",
                                  2207, "vovad", "Admin-secret 7");
}
QV_SHOT(client_about_server) {
  return new KVX_ClientAboutDlg(nullptr, ":/images/quorvl_64px.png", 135, "Quorvella Server", "18.4.12");
}

// The message console with the lines a session reports: a long one wraps
// inside the window.
QV_SHOT(client_message_console) {
  // The shot returns only the console, while the main window that provides it has to stay alive
  // after this function ends; a local owner would be destroyed before the picture is taken.
  static std::unique_ptr<KVP_MainWindow> owner;
  owner = std::make_unique<KVP_MainWindow>();
  const struct {
    uint32_t level;
    const char* text;
  } lines[] = {
      {3, "Quorvella Console 18.4.12 started."},
      {3, "Connected to Quorvella Server @ fileserver:9133 as vovad."},
      {5, "The connection to Quorvella Server @ fileserver:9133 was lost. The client connects again when the server "
          "is back."},
      {4, "A password given as -password can be read by every local user; save it in the client's connection "
          "instead."},
  };
  for (const auto& line : lines) {
    tagKVX_ERROR_DESCR message = {};
    message.level = line.level;
    KVX_StrnCpy(message.date, "2026-12-14", sizeof(message.date));
    KVX_StrnCpy(message.time, "21:04:05", sizeof(message.time));
    KVX_StrnCpy(message.text, line.text, sizeof(message.text));
    // The lines take the main window's own message callback, so the console shows them as it would
    // show reported ones.
    owner->ErrorCallback(&message);
  }
  // Called after all lines are in and before the console is fetched. If the getter returned null,
  // the tool would report that this shot made no window.
  owner->ViewMessageConsole();
  return owner->GetMessageConsole();
}
