// The space monitors dialog: its status line and rows from monitor lists and
// status objects, and the dialog over a real server with monitors on
// temporary folders, opened from the main window or on its own.
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

// One monitor as a list or a status object carries it.
struct Mon {
  int enabled;
  uint32_t status;     // 1: sizes are current
  uint32_t repStatus;  // 1 ready, 4 warning, 5 error
  uint64_t total = 1000;
  uint64_t free = 250;
  double percent = 25.0;
  const char* repString = "fine";
};

// Monitors 1..n in order.
std::unique_ptr<KVX_SpaceMonList> ListOf(const std::vector<Mon>& mons) {
  auto list = std::make_unique<KVX_SpaceMonList>();
  uint32_t id = 1;
  for (const Mon& mon : mons) {
    auto* monitor = new KVX_SpaceMon();
    monitor->SetMonitorId(id);
    monitor->SetPath(QString("/disk%1").arg(id).toUtf8().constData());
    monitor->SetEnabled(mon.enabled);
    monitor->SetStatus(mon.status);
    monitor->SetRepStatus(mon.repStatus);
    monitor->SetStatusString(mon.repString);
    monitor->SetTotalDiskSpace(mon.total);
    monitor->SetFreeDiskSpace(mon.free);
    // 5 % of the disk reserved, as ext4 keeps: neither used nor free.
    if (mon.total >= mon.free + mon.total / 20) monitor->SetUsedDiskSpace(mon.total - mon.free - mon.total / 20);
    monitor->SetFreeSpacePercent(mon.percent);
    list->AddItemToTail(monitor, monitor->GetPath(), id++);
  }
  return list;
}

// The status object of a poll over those monitors.
std::unique_ptr<KVX_ConfigObj> StatusOf(const std::vector<Mon>& mons) {
  auto status = std::make_unique<KVX_ConfigObj>("MonitorsStatus");
  ListOf(mons)->BuildStatusList(status.get());
  return status;
}

QString Size(uint64_t bytes) {
  char text[64] = {};
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

QImage Icon16(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// Checked every second, with an action that always holds and reports a
// warning; or disabled and without actions.
KVX_SpaceMon WatchedMonitor(const std::string& path, bool warn, bool enabled = true) {
  KVX_SpaceMon monitor;
  monitor.SetPath(path.c_str());
  monitor.SetFrequency(1);
  monitor.SetEnabled(enabled ? 1 : 0);
  if (warn) {
    auto* action = new KVX_SpaceMonAction();
    action->SetCondType(KVX_SPACE_COND_LESS);
    action->SetCondValue(101);
    action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
    action->SetRepStatus(4);
    action->SetRepStatusString("Watched");
    monitor.AddAction(action);
  }
  return monitor;
}

// Adds a monitor on a new folder of the server's root; its id, or all bits
// set.
uint32_t AddMonitor(QvClientServer& server, const char* folder, KVX_SpaceMon (*make)(const std::string&)) {
  const QString path = server.ServerRoot() + "/" + folder;
  if (!QDir().mkpath(path)) return KVX_NO_ID;
  KVX_SpaceMon monitor = make(path.toStdString());
  KVX_QuorvellaInterface* seed = server.Seed();
  KVX_SpaceMonList list;
  if (seed == nullptr || !seed->AddSpaceMonitor(&monitor) || !seed->GetSpaceMonitorList(&list, 0)) return KVX_NO_ID;
  return list.GetTail() != nullptr ? list.GetTail()->GetId() : KVX_NO_ID;
}

KVX_SpaceMon Warned(const std::string& path) { return WatchedMonitor(path, true); }
KVX_SpaceMon Disabled(const std::string& path) { return WatchedMonitor(path, false, false); }

bool EnabledOnServer(QvClientServer& server, uint32_t id) {
  KVX_SpaceMon monitor;
  return server.Seed()->GetSpaceMonitor(id, 0, &monitor) && monitor.IsEnabled();
}

// Refuses to switch one monitor, as a server does for a monitor it no
// longer has.
class RefusingInterface : public KVX_QuorvellaInterface {
 public:
  uint32_t refused = KVX_NO_ID;
  int EnableSpaceMonitor(uint32_t monitorId, uint32_t status) override {
    if (monitorId == refused) return 0;
    return KVX_QuorvellaInterface::EnableSpaceMonitor(monitorId, status);
  }
};

}  // namespace

class TstClientMonitors : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // The status line after the fill (enabled monitors are active) and after a
  // refresh (monitors with current sizes are active).
  void statusLine() {
    struct Case {
      const char* name;
      std::vector<Mon> mons;
      uint32_t fillKind;
      const char* fillText;
      uint32_t refreshKind;
      const char* refreshText;
    };
    const std::vector<Case> cases = {
        {"one error, three warnings",
         {{1, 1, 5}, {1, 1, 4}, {1, 1, 4}, {1, 1, 4}},
         5, "1 Disk Space Monitoring Error", 5, "1 Disk Space Monitoring Error"},
        {"two warnings", {{1, 1, 4}, {0, 10, 4}}, 4, "2 Disk Space Monitoring Warnings", 4,
         "2 Disk Space Monitoring Warnings"},
        {"one enabled", {{1, 1, 1}, {0, 10, 7}}, 3, "1 Active Disk Space Monitor", 3, "1 Active Disk Space Monitor"},
        {"two enabled, one without sizes", {{1, 1, 1}, {1, 10, 7}}, 3, "2 Active Disk Space Monitors", 3,
         "1 Active Disk Space Monitor"},
        {"nothing active", {{0, 10, 7}}, 7, "No Active Disk Space Monitors", 7, "No Active Disk Space Monitors"},
    };
    for (const Case& c : cases) {
      KVX_SpaceMonitorsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      auto list = ListOf(c.mons);
      dialog.FillMonitorsFromList(list.get());
      QVERIFY2(dialog.GetStatusLabel()->GetText() == c.fillText, c.name);
      QVERIFY2(dialog.GetStatusLabel()->GetStatusKind() == c.fillKind, c.name);
      dialog.UpdateMonitorsFromStatus(StatusOf(c.mons).get());
      QVERIFY2(dialog.GetStatusLabel()->GetText() == c.refreshText, c.name);
      QVERIFY2(dialog.GetStatusLabel()->GetStatusKind() == c.refreshKind, c.name);
    }
  }

  // Rows: sizes only when current, the fill's percent only for enabled
  // monitors, and a refresh that leaves icon and text of an unchanged
  // report status.
  void rowsFillAndRefresh() {
    KVX_SpaceMonitorsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<Mon> mons = {{1, 1, 4, 4000, 1000, 25.0, "low"}, {0, 1, 1, 800, 200, 25.0, "off"}, {1, 10, 7}};
    auto list = ListOf(mons);
    dialog.FillMonitorsFromList(list.get());
    QTreeWidget* view = dialog.GetMonitorsView();
    QCOMPARE(view->topLevelItemCount(), 3);
    QTreeWidgetItem* low = view->topLevelItem(0);
    QTreeWidgetItem* off = view->topLevelItem(1);
    QTreeWidgetItem* idle = view->topLevelItem(2);
    QCOMPARE(low->data(0, Qt::UserRole).toULongLong(), 1ull);
    QCOMPARE(low->text(1), QString("/disk1"));
    QCOMPARE(low->text(2), QString("low"));
    QCOMPARE(low->text(3), Size(4000));
    QCOMPARE(low->text(4), Size(2800));
    QCOMPARE(low->text(5), Size(1000));
    QCOMPARE(low->text(6), QString("25.0 %"));
    QCOMPARE(Icon16(low->icon(0)), Icon16(QIcon(":/images/warning_16px.png")));
    QCOMPARE(off->text(3), Size(800));
    QCOMPARE(off->text(6), QString("--"));
    for (int column = 3; column <= 6; ++column) QCOMPARE(idle->text(column), QString("--"));
    QCOMPARE(Icon16(idle->icon(0)), Icon16(QIcon(":/images/idle_16px.png")));

    // The refresh: the disabled monitor shows its percent; "low" keeps its
    // text though the server's changed; the idle one turns ready.
    mons[0].repString = "lower";
    mons[0].free = 500;
    mons[0].percent = 12.5;
    mons[1].percent = 40.0;
    mons[2] = {1, 1, 1, 100, 50, 50.0, "ok"};
    dialog.UpdateMonitorsFromStatus(StatusOf(mons).get());
    QCOMPARE(view->topLevelItem(0), low);
    QCOMPARE(low->text(2), QString("low"));
    QCOMPARE(low->text(5), Size(500));
    QCOMPARE(low->text(6), QString("12.5 %"));
    QCOMPARE(off->text(6), QString("40.0 %"));
    QCOMPARE(idle->text(2), QString("ok"));
    QCOMPARE(idle->text(3), Size(100));
    QCOMPARE(Icon16(idle->icon(0)), Icon16(QIcon(":/images/ready_16px.png")));
    // A monitor the status no longer holds keeps its row as it was.
    mons.pop_back();
    dialog.UpdateMonitorsFromStatus(StatusOf(mons).get());
    QCOMPARE(idle->text(3), Size(100));
  }

  // The Path column widens to its paths and never gets narrower than it
  // starts.
  void pathsShowWhole() {
    KVX_SpaceMonitorsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    QTreeWidget* view = dialog.GetMonitorsView();
    auto list = ListOf({{1, 1, 1}, {1, 1, 1}});
    dialog.FillMonitorsFromList(list.get());
    QCOMPARE(view->columnWidth(1), 100);
    list->GetHead()->GetPayload()->SetPath("/srv/quorvella/shared/projects");
    dialog.FillMonitorsFromList(list.get());
    QCOMPARE(view->topLevelItem(0)->text(1), QString("/srv/quorvella/shared/projects"));
    QVERIFY(view->columnWidth(1) > 100);
    QVERIFY(view->columnWidth(1) >= view->fontMetrics().horizontalAdvance(view->topLevelItem(0)->text(1)));
  }

  // From the window: a warning and a disabled monitor; a delete answered
  // No changes nothing, Yes deletes.
  void monitorsDialogOverServer() {
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t warned = AddMonitor(server, "w", Warned);
    const uint32_t disabled = AddMonitor(server, "d", Disabled);
    QVERIFY(warned != KVX_NO_ID && disabled != KVX_NO_ID);
    KVX_SpaceMon checked;
    QTRY_VERIFY_WITH_TIMEOUT(server.Seed()->GetSpaceMonitor(warned, 1, &checked) && checked.GetStatus() == 1 &&
                                 checked.GetRepStatus() == 4,
                             kDlgWaitMs);
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);

    int lockSeen = 0;
    script.ExpectDialog("KVX_SpaceMonitorsDlg", "Disk Space Monitors", [&](QDialog& d) {
      lockSeen = window->GetUpdateLock();
      auto& dialog = *qobject_cast<KVX_SpaceMonitorsDlg*>(&d);
      QTreeWidget* view = dialog.GetMonitorsView();
      [&] {
        QVERIFY(dialog.GetTimerId() != -1);
        QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Disk Space Monitoring Warning"));
        QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 4u);
        QCOMPARE(view->topLevelItemCount(), 2);
        QTreeWidgetItem* off = view->topLevelItem(1);
        QCOMPARE(off->data(0, Qt::UserRole).toULongLong(), qulonglong(disabled));
        QCOMPARE(off->text(6), QString("--"));
        QCOMPARE(view->topLevelItem(0)->text(3), Size(checked.GetTotalDiskSpace()));

        QVERIFY(SelectRowById(view, disabled));
        script.ExpectBox("Warning", QMessageBox::No);
        ButtonWithText(&dialog, "Delete")->click();
        QCOMPARE(script.Boxes().last().text, QString("Are you sure you want to delete selected monitors?"));
        QCOMPARE(view->topLevelItem(1), off);
        KVX_SpaceMonList stored;
        QVERIFY(server.Seed()->GetSpaceMonitorList(&stored, 0));
        QCOMPARE(stored.Count(), 2u);

        QVERIFY(SelectRowById(view, disabled));
        script.ExpectBox("Warning", QMessageBox::Yes);
        ButtonWithText(&dialog, "Delete")->click();
        QVERIFY(server.Seed()->GetSpaceMonitorList(&stored, 0));
        QCOMPARE(stored.Count(), 1u);
        QCOMPARE(view->topLevelItemCount(), 1);
        // A tick refreshes in place.
        TickTimer(&dialog, dialog.GetTimerId());
        QCOMPARE(view->topLevelItemCount(), 1);
        QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Disk Space Monitoring Warning"));
      }();
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "ManageSpaceMonitors");
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lockSeen, 1);
    QCOMPARE(window->GetUpdateLock(), 0);
  }

  // A monitor set up only in the client, with an action added in its
  // editor, says a healthy disk is OK and warns once the disk fills: a small
  // tmpfs of the server's, filled past the action's limit.
  void monitorSetUpInTheClientWarnsOnAFillingDisk() {
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", disk.path()}) != 0)
      QSKIP("mounting a tmpfs needs the permission to mount");
    struct Unmount {
      QString path;
      ~Unmount() { QProcess::execute("umount", {path}); }
    } unmount{disk.path()};
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);

    QString actionText;
    QString healthy;
    uint repStatus = 0;
    QString warned;
    script.ExpectDialog("KVX_SpaceMonitorsDlg", "Disk Space Monitors", [&](QDialog& d) {
      auto& dialog = *qobject_cast<KVX_SpaceMonitorsDlg*>(&d);
      script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& editor) {
        editor.findChild<QLineEdit*>()->setText(disk.path());
        editor.findChildren<QSpinBox*>()[0]->setValue(1);
        script.ExpectDialog("KVX_SpaceMonActionDlg", "Add Monitor Action", [&](QDialog& action) {
          action.findChild<QSpinBox*>("value")->setValue(50);  // less than 50 % free
          action.findChild<QLineEdit*>("statusText")->setText("Disk filling");
          QTest::mouseClick(action.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
          return KVX_DialogHandler::Accept;
        });
        ButtonWithText(&editor, "Add Action ...")->click();
        auto* actions = editor.findChild<QTreeWidget*>();
        if (actions->topLevelItemCount() == 1) actionText = actions->topLevelItem(0)->text(0);
        QTest::mouseClick(editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return KVX_DialogHandler::Accept;
      });
      ButtonWithText(&dialog, "Add")->click();
      QTreeWidget* view = dialog.GetMonitorsView();
      if (view->topLevelItemCount() != 1) return KVX_DialogHandler::Reject;
      QTreeWidgetItem* row = view->topLevelItem(0);
      // The dialog's own refresh runs while the test waits.
      static_cast<void>(QTest::qWaitFor([&] { return row->data(1, Qt::UserRole).toUInt() == 1; }, kDlgWaitMs));
      healthy = row->text(2);
      QFile fill(disk.path() + "/fill");
      if (fill.open(QIODevice::WriteOnly)) fill.write(QByteArray(3 * 1024 * 1024, 'x'));
      fill.close();
      static_cast<void>(QTest::qWaitFor([&] { return row->data(1, Qt::UserRole).toUInt() == 4; }, kDlgWaitMs));
      repStatus = row->data(1, Qt::UserRole).toUInt();
      warned = row->text(2);
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "ManageSpaceMonitors");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(actionText, QString("Less Than 50 % Free: Warning \"Disk filling\""));
    QCOMPARE(healthy, QString("OK"));
    QCOMPARE(repStatus, 4u);
    QCOMPARE(warned, QString("Disk filling"));

    KVX_SpaceMonList stored;
    QVERIFY(server.Seed()->GetSpaceMonitorList(&stored, 0));
    QCOMPARE(stored.Count(), 1u);
    KVX_SpaceMon* monitor = stored.GetHead()->GetPayload();
    QCOMPARE(monitor->GetActionCount(), 1u);
    const KVX_SpaceMonAction* action = monitor->GetActionList()->GetHead()->GetPayload();
    QCOMPARE(action->GetCondValue(), 50u);
    QCOMPARE(action->GetCondUnits(), KVX_SPACE_UNITS_PERCENT_FREE);
    QCOMPARE(action->GetRepStatus(), 4u);
  }

  // The editor's path keeps no length of its own: a folder of 4,095 bytes
  // (letters of one, three and four bytes) reaches the server whole; one
  // byte more is refused by name with the editor kept open, and nothing is
  // added.
  void monitorPathReachesTheServerWhole() {
    QvClientServer server;
    QVERIFY(server.Start());
    QTemporaryDir folders;
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    const QString refusal = "The path is too long: at most 4,095 bytes.";
    const struct {
      const char* what;
      QString path;
      QString refusal;
    } cases[] = {
        {"4,095 x 1", DeepFolder(folders.filePath("a"), "a", 4095), ""},
        {"4,095 with 3-byte letters", DeepFolder(folders.filePath("b"), QString(QChar(0x20AC)), 4095), ""},
        {"4,095 with 4-byte letters", DeepFolder(folders.filePath("c"), QString::fromUcs4(U"\U0001F600"), 4095), ""},
        {"4,096 x 1", DeepFolder(folders.filePath("d"), "a", 4095) + "m", refusal},
    };
    for (const auto& c : cases) {
      QVERIFY2(!c.path.isEmpty(), c.what);
      bool openAfterOk = false;
      script.ExpectDialog("KVX_SpaceMonitorsDlg", "Disk Space Monitors", [&](QDialog& d) {
        script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& editor) {
          editor.findChild<QLineEdit*>()->setText(c.path);
          QTest::mouseClick(editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
          openAfterOk = editor.isVisible();
          return openAfterOk ? KVX_DialogHandler::Reject : KVX_DialogHandler::Accept;
        });
        if (!c.refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
        ButtonWithText(&d, "Add")->click();
        return KVX_DialogHandler::Reject;
      });
      QMetaObject::invokeMethod(window.get(), "ManageSpaceMonitors");
      QVERIFY2(script.Ok(), qPrintable(QString(c.what) + ": " + script.Report()));
      KVX_SpaceMonList stored;
      QVERIFY(server.Seed()->GetSpaceMonitorList(&stored, 0));
      QStringList paths;
      for (auto* item = stored.GetHead(); item != nullptr; item = item->GetNext())
        paths << QString::fromUtf8(item->GetPayload()->GetPath());
      if (!c.refusal.isEmpty()) {
        QVERIFY2(openAfterOk, c.what);
        QCOMPARE(script.Boxes().last().text, c.refusal);
        QVERIFY2(!paths.contains(c.path) && paths.size() == 3, c.what);
      } else {
        QVERIFY2(paths.contains(c.path), c.what);
      }
    }
  }

  // Enabling three selected monitors stops at the one the server refuses:
  // the first is on, the third untouched, and the rows are not rebuilt.
  void enableStopsAtRefusedMonitor() {
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t first = AddMonitor(server, "a", Disabled);
    const uint32_t second = AddMonitor(server, "b", Disabled);
    const uint32_t third = AddMonitor(server, "c", Disabled);
    QVERIFY(first != KVX_NO_ID && second != KVX_NO_ID && third != KVX_NO_ID);
    auto client = LoginClient<RefusingInterface>(server);
    QVERIFY(client);
    GuiScript script;
    // The monitors-only run: no parent, minimise and maximise buttons.
    KVX_SpaceMonitorsDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, client.get(), nullptr);
    QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(dialog.FillDialog(), 1);
    QTreeWidget* view = dialog.GetMonitorsView();
    QCOMPARE(view->topLevelItemCount(), 3);
    QTreeWidgetItem* top = view->topLevelItem(0);
    view->selectAll();
    view->setCurrentItem(top, 0, QItemSelectionModel::NoUpdate);
    // Deleted behind the dialog.
    QVERIFY(server.Seed()->DeleteSpaceMonitor(second));
    client->refused = second;
    ReportedErrors errors;
    QMetaObject::invokeMethod(&dialog, "EnableMonitor");
    QVERIFY2(errors.Contains(QString("KVX_SpaceMonitorsDlg::EnableMonitor: Cannot enable disk space monitor - %1")
                                 .arg(second)),
             qPrintable(errors.Lines().join('\n')));
    QVERIFY(EnabledOnServer(server, first));
    QVERIFY(!EnabledOnServer(server, third));
    QCOMPARE(view->topLevelItem(0), top);
    QCOMPARE(view->topLevelItemCount(), 3);
  }
};

QTEST_MAIN(TstClientMonitors)
#include "tst_client_monitors.moc"
