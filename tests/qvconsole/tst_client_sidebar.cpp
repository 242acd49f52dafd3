// The side bar: its layout from the profile and back, the pane header and its
// view menu, the status, system, disk, space and monitors panes fed with
// status objects, and a live window whose panes follow a real server.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestleui/KVX_StatusList.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/main/KVX_SideBar.h"
#include "qvconsole/sidebar/KVX_MultiView.h"
#include "qvconsole/sidebar/KVX_MultiViewMonitors.h"
#include "qvconsole/sidebar/KVX_MultiViewStatus.h"
#include "tests/common/gui_script.h"
// The build names the server program for the tests it knows to need one.
#ifndef QV_QVSERVER
#define QV_QVSERVER QV_BINARY_DIR "/qvserver"
#endif
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;
constexpr uint64_t kGB = 1024ull * 1024 * 1024;

// Fields of a status object: a double stays a double, a 64-bit number is
// written as one, other numbers as unsigned 32-bit, texts as texts.
void AddFields(KVX_ConfigObj* object, const QVariantMap& fields) {
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const QByteArray name = it.key().toUtf8();
    switch (it.value().typeId()) {
      case QMetaType::Double: object->AddField(name.constData(), it.value().toDouble(), 0); break;
      case QMetaType::ULongLong: object->AddField(name.constData(), static_cast<uint64_t>(it.value().toULongLong()), 0); break;
      case QMetaType::QString: object->AddField(name.constData(), it.value().toString().toUtf8().constData(), 0); break;
      default: object->AddField(name.constData(), it.value().toUInt(), 0); break;
    }
  }
}

// A "MonitorsStatus" object: one child per monitor, named by its "Id".
void AddMonitors(KVX_ConfigObj* object, const QVariantList& monitors) {
  for (const QVariant& monitor : monitors) {
    const QVariantMap fields = monitor.toMap();
    KVX_ConfigObj* child = object->AddConfigObj(QByteArray::number(fields.value("Id").toUInt()).constData());
    AddFields(child, fields);
  }
}

// Used is what the disk holds apart from its free space unless given: a disk
// with blocks kept for root has less.
QVariantMap Monitor(uint32_t id, int enabled, uint64_t total, uint64_t free, uint32_t repStatus,
                    uint64_t used = UINT64_MAX) {
  return {{"Id", id}, {"Enabled", enabled}, {"Status", 1u}, {"RepStatus", repStatus},
          {"Total", QVariant::fromValue<qulonglong>(total)}, {"Free", QVariant::fromValue<qulonglong>(free)},
          {"Used", QVariant::fromValue<qulonglong>(used != UINT64_MAX ? used : total - free)}};
}

QString Size(uint64_t bytes) {
  char text[64];
  return QString::fromLatin1(KVX_FormatSize(bytes, text, sizeof(text)));
}

// A pane of that mode on its own (no window, no side bar).
std::unique_ptr<KVX_MultiView> Pane(uint32_t mode) {
  auto pane = std::make_unique<KVX_MultiView>(nullptr, nullptr, nullptr, mode);
  pane->SetViewMode(mode, nullptr);
  return pane;
}

KVX_DataLabelEx* LabelOf(KVX_MultiView* pane) {
  switch (pane->GetViewMode()) {
    case 1: return static_cast<KVX_MultiViewSpace*>(pane->GetContent())->GetLabel();
    case 3: return static_cast<KVX_MultiViewSystem*>(pane->GetContent())->GetLabel();
    default: return static_cast<KVX_MultiViewDisk*>(pane->GetContent())->GetLabel();
  }
}

QStringList Titles(KVX_SideBar* bar) {
  QStringList titles;
  for (uint32_t k = 0; k < bar->GetViewCount(); ++k)
    titles << bar->GetView(k)->GetHeader()->GetTitleLabel()->text();
  return titles;
}

QStringList ProcessValues(KVX_MultiView* pane) {
  KVX_StatusList* list = static_cast<KVX_MultiViewStatus*>(pane->GetContent())->GetList();
  QStringList values;
  for (int k = 0; k < list->topLevelItemCount(); ++k) values << list->topLevelItem(k)->text(2);
  return values;
}

// "path|total|free" per row of the monitors pane.
QStringList MonitorRows(KVX_MultiViewMonitors* pane) {
  QStringList rows;
  QTreeWidget* tree = pane->GetTree();
  for (int k = 0; k < tree->topLevelItemCount(); ++k) {
    QTreeWidgetItem* item = tree->topLevelItem(k);
    rows << QString("%1|%2|%3").arg(item->text(1), item->text(2), item->text(3));
  }
  return rows;
}

QString SizesText(const QList<int>& sizes) {
  QStringList out;
  for (int size : sizes) out << QString::number(size);
  return out.join(',');
}

std::unique_ptr<KVX_QuorvellaCln> StartWindow() {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  return window;
}

KVX_MultiView* PaneOfMode(KVX_SideBar* bar, uint32_t mode) {
  for (uint32_t k = 0; k < bar->GetViewCount(); ++k)
    if (bar->GetView(k)->GetViewMode() == mode) return bar->GetView(k);
  return nullptr;
}

}  // namespace

class TstClientSidebar : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // Which panes a saved layout gives: the saved ones in order, the defaults
  // without any, and one "Disks and Network Shares" pane when fewer than
  // three were saved.
  void loadLayout_data() {
    QTest::addColumn<QVariantList>("saved");  // view modes; -1 a child without one
    QTest::addColumn<bool>("hasSideBar");
    QTest::addColumn<QStringList>("titles");
    const QString disks = "Disks and Network Shares";
    QTest::newRow("none") << QVariantList{} << false
                          << QStringList{"Process Status", "Disk Space Monitor", disks};
    QTest::newRow("empty") << QVariantList{} << true << QStringList{"Process Status", "Disk Space Monitor", disks};
    QTest::newRow("one") << QVariantList{3} << true << QStringList{"System Status Monitor", disks};
    QTest::newRow("two") << QVariantList{5, 0} << true
                         << QStringList{"Disk Activity Monitor", "Process Status", disks};
    QTest::newRow("five") << QVariantList{7, 6, 2, 1, 3} << true
                          << QStringList{"Disk IOPS Monitor", "Disk Transfer Rate", "Tasks", "Disk Space Monitor",
                                         "System Status Monitor"};
    QTest::newRow("without mode skipped") << QVariantList{-1, 4, -1, 0, 1} << true
                                          << QStringList{disks, "Process Status", "Disk Space Monitor"};
  }
  void loadLayout() {
    QFETCH(QVariantList, saved);
    QFETCH(bool, hasSideBar);
    QFETCH(QStringList, titles);
    KVX_ConfigObj custom("CustomConfigs");
    if (hasSideBar) {
      KVX_ConfigObj* bar = custom.AddConfigObj("SideBar");
      int name = 0;
      for (const QVariant& mode : saved) {
        KVX_ConfigObj* child = bar->AddConfigObj(QByteArray::number(name++).constData());
        if (mode.toInt() >= 0) child->AddField("ViewMode", mode.toUInt(), 0);
        child->AddField("ViewWidth", 200, 0);
      }
    }
    KVX_SideBar bar(nullptr, nullptr);
    QCOMPARE(bar.LoadConfig(&custom), 1);
    QCOMPARE(Titles(&bar), titles);
    QCOMPARE(bar.count(), titles.size());
    for (uint32_t k = 0; k < bar.GetViewCount(); ++k) QCOMPARE(bar.GetView(k)->GetId(), k);
    // Equal shares once the side bar stands on screen.
    bar.resize(260, static_cast<int>(bar.GetViewCount()) * (200 + bar.handleWidth()));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QList<int> sizes = bar.sizes();
    QVERIFY2(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()) <= 1,
             qPrintable(QString("sizes %1").arg(SizesText(sizes))));
  }

  // Panes are saved as 0, 1, 2 whatever their children were named; a mode
  // outside the table keeps an empty pane that no poll feeds and that is
  // saved with its three fields.
  void saveLayoutAndInvalidMode() {
    KVX_ConfigObj custom("CustomConfigs");
    KVX_ConfigObj* saved = custom.AddConfigObj("SideBar");
    const uint32_t modes[] = {0, 9, 4};
    const char* names[] = {"3", "7", "12"};
    for (int k = 0; k < 3; ++k) saved->AddConfigObj(names[k])->AddField("ViewMode", modes[k], 0);
    KVX_SideBar bar(nullptr, nullptr);
    bar.LoadConfig(&custom);
    QCOMPARE(bar.GetViewCount(), 3u);
    KVX_MultiView* invalid = bar.GetView(1);
    QCOMPARE(invalid->GetHeader()->GetTitleLabel()->text(), QString("INV View Mode"));
    QVERIFY(invalid->GetContent() == nullptr);
    QCOMPARE(invalid->Clear(), 0);
    KVX_ConfigObj status("ServerStatus");
    status.AddField("CommandCount", 4u, 0);
    QCOMPARE(bar.UpdateViews(&status, nullptr), 1);
    QCOMPARE(ProcessValues(bar.GetView(0)).first(), QString("4"));
    QCOMPARE(bar.ClearViews(), 1);

    QCOMPARE(bar.SaveConfig(&custom), 1);
    QVERIFY(custom.GetConfigObj("SideBar", &saved));
    QCOMPARE(saved->GetFieldCount(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
      KVX_ConfigObj* child = nullptr;
      QVERIFY(saved->GetConfigObj(QByteArray::number(k).constData(), &child));
      QCOMPARE(child->GetFieldCount(), 3u);
      uint32_t mode = 0;
      int width = -1, height = -1;
      QVERIFY(child->GetField("ViewMode", &mode) && child->GetField("ViewWidth", &width) &&
              child->GetField("ViewHeight", &height));
      QCOMPARE(mode, modes[k]);
    }
    // Loaded again, the same panes stand in the same order.
    KVX_SideBar again(nullptr, nullptr);
    again.LoadConfig(&custom);
    QCOMPARE(Titles(&again), Titles(&bar));
  }

  // The header's menu offers every view but "Tasks"; picking one, even the
  // current one, puts a fresh content in its initial state.
  void headerMenu() {
    KVX_SideBar bar(nullptr, nullptr);
    bar.LoadConfig(nullptr);
    KVX_MultiView* pane = bar.GetView(0);
    QMenu* menu = pane->GetHeader()->GetViewMenu();
    QVariantList modes;
    QStringList titles;
    for (QAction* action : menu->actions()) {
      modes << action->data().toInt();
      titles << action->text();
    }
    QCOMPARE(modes, (QVariantList{0, 1, 3, 4, 5, 6, 7}));
    QCOMPARE(titles, (QStringList{"Process Status", "Disk Space Monitor", "System Status Monitor",
                                  "Disks and Network Shares", "Disk Activity Monitor", "Disk Transfer Rate",
                                  "Disk IOPS Monitor"}));

    KVX_ConfigObj status("ServerStatus");
    status.AddField("CommandCount", 2u, 0);
    bar.UpdateViews(&status, nullptr);
    QCOMPARE(ProcessValues(pane).first(), QString("2"));
    QPointer<KVX_MultiViewTool> old = pane->GetContent();
    menu->actions().at(0)->trigger();
    QVERIFY(old.isNull());
    QVERIFY(pane->GetContent() != nullptr);
    QCOMPARE(ProcessValues(pane).first(), QString());

    // Switched to the system view, the side bar feeds it from the next poll.
    menu->actions().at(2)->trigger();
    QCOMPARE(pane->GetViewMode(), 3u);
    QCOMPARE(pane->GetHeader()->GetTitleLabel()->text(), QString("System Status Monitor"));
    status.AddField("SysStatus", 3u, 0);
    status.AddField("CpuUsage", 50.0, 0);
    bar.UpdateViews(&status, nullptr);
    QCOMPARE(LabelOf(pane)->GetValueText(), QString("CPU  50.0 %"));
  }

  // The system and disk panes from one poll's status, and after a disconnect.
  void readingPanes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVariantMap>("status");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("stats");
    const QString loading = "Loading, Please Wait ...";
    QTest::newRow("system without reading") << 3 << QVariantMap{{"CommandCount", 1u}} << "---" << 7 << loading;
    QTest::newRow("system") << 3
                            << QVariantMap{{"SysStatus", 4u}, {"CpuUsage", 12.34}, {"MemUsage", 40.0},
                                           {"MemFree", 512.0}}
                            << "CPU  12.3 %" << 4 << "Memory Usage: 40.0 %   Free: 512.0 MB";
    QTest::newRow("system missing values") << 3 << QVariantMap{{"SysStatus", 1u}} << "CPU  0.0 %" << 1
                                           << "Memory Usage: 0.0 %   Free: 0.0 MB";
    QTest::newRow("activity without reading") << 5 << QVariantMap{{"CpuUsage", 3.0}} << "---" << 7 << loading;
    QTest::newRow("activity") << 5 << QVariantMap{{"SysStatus", 5u}, {"DiskAct", 3.14}, {"ReadAct", 1.0}, {"WriteAct", 2.14}}
                              << "3.1 %" << 0 << "Read: 1.0 %   Write: 2.1 %";
    QTest::newRow("rate") << 6 << QVariantMap{{"SysStatus", 1u}, {"DiskRate", 7.25}, {"ReadRate", 5.0}, {"WriteRate", 2.25}}
                          << "7.2 MB/Sec" << 0 << "Read: 5.0 MB/Sec   Write: 2.2 MB/Sec";
    QTest::newRow("iops") << 7 << QVariantMap{{"SysStatus", 1u}, {"DiskIops", 12.6}, {"ReadIops", 2.4}, {"WriteIops", 10.2}}
                          << "13 IOPS" << 0 << "Read: 2 IOPS   Write: 10 IOPS";
  }
  void readingPanes() {
    QFETCH(int, mode);
    QFETCH(QVariantMap, status);
    QFETCH(QString, value);
    QFETCH(int, level);
    QFETCH(QString, stats);
    auto pane = Pane(static_cast<uint32_t>(mode));
    KVX_ConfigObj object("ServerStatus");
    AddFields(&object, status);
    QCOMPARE(pane->UpdateStatus(&object), 1);
    KVX_DataLabelEx* label = LabelOf(pane.get());
    QCOMPARE(label->GetValueText(), value);
    QCOMPARE(label->GetLevel(), static_cast<uint32_t>(level));
    QCOMPARE(label->GetStats()->text(), stats);
    QCOMPARE(pane->Clear(), 1);
    QCOMPARE(label->GetValueText(), QString("---"));
    QCOMPARE(label->GetLevel(), 7u);
    QCOMPARE(label->GetStats()->text(), QString("Disconnected"));
  }

  // A disk with blocks kept for root, watched by a real server's monitor:
  // the pane fed with the server's poll says the free percent df says.
  void spacePaneAgreesWithDfOnReservedBlocks() {
    if (geteuid() != 0) QSKIP("mounting a disk image needs root");
    // The disk is mounted in a mount namespace of this thread's own (the
    // server it starts inherits it): tests running beside this one list the
    // machine's disks and must not see it come and go.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      QSKIP("no mount namespace of its own here");
    QTemporaryDir dir("/tmp/qv-reserved-XXXXXX");
    QVERIFY(dir.isValid());
    const QString image = dir.filePath("disk.img"), mount = dir.filePath("mnt");
    const QString make = QString("truncate -s 64M %1 && mkfs.ext4 -q -F -m 5 %1 >/dev/null 2>&1 && mkdir %2 && "
                                 "mount -o loop %1 %2 >/dev/null 2>&1")
                             .arg(image, mount);
    if (system(make.toUtf8().constData()) != 0) QSKIP("no loop mount here");
    struct Unmount {
      QString at;
      ~Unmount() { (void)!system(("umount " + at).toUtf8().constData()); }
    } unmount{mount};
    QCOMPARE(system(("head -c 20000000 /dev/urandom > " + mount + "/data && sync").toUtf8().constData()), 0);

    QvClientServer server;
    QVERIFY(server.Start());
    KVX_QuorvellaInterface* seed = server.Seed();
    QVERIFY(seed != nullptr);
    KVX_SpaceMon monitor;
    monitor.SetPath(mount.toUtf8().constData());
    monitor.SetFrequency(1);
    QVERIFY(seed->AddSpaceMonitor(&monitor));
    // The server's poll once its monitor holds the disk's sizes.
    std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)> serverStatus(nullptr, [](KVX_ConfigObj* o) { o->Destroy(); });
    std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)> monitorsStatus(nullptr, [](KVX_ConfigObj* o) { o->Destroy(); });
    QVERIFY(QTest::qWaitFor(
        [&] {
          KVX_ConfigObj *status = nullptr, *commands = nullptr, *monitors = nullptr;
          if (!seed->GetStatusEx(&status, &commands, &monitors)) return false;
          commands->Destroy();
          serverStatus.reset(status);
          monitorsStatus.reset(monitors);
          KVX_Field* first = monitors->GetHead();
          uint32_t ready = 0;
          return first != nullptr && static_cast<KVX_ConfigObj*>(first)->GetField("Status", &ready) && ready == 1;
        },
        kWaitMs));

    auto pane = Pane(1);
    QCOMPARE(pane->UpdateServer(serverStatus.get(), monitorsStatus.get()), 1);
    QProcess df;
    df.start("df", {"-B1", "--output=size,pcent", mount});
    QVERIFY(df.waitForFinished(kWaitMs));
    const QStringList line =
        QString::fromLatin1(df.readAllStandardOutput()).split('\n').value(1).simplified().split(' ');
    const int usedPercent = line.value(1).remove('%').toInt();
    QVERIFY(usedPercent > 0);
    char totalText[64];
    KVX_FormatSize(line.value(0).toULongLong(), totalText, sizeof(totalText));
    QCOMPARE(LabelOf(pane.get())->GetStats()->text(),
             QString("Total: %1 - Free: %2.0 %").arg(QString::fromLatin1(totalText)).arg(100 - usedPercent));
    const QByteArray shots = qgetenv("QV_SHOTS_DIR");
    if (!shots.isEmpty()) {
      pane->resize(320, 120);
      pane->grab().save(QString::fromUtf8(shots) + "/space_pane_reserved_blocks.png");
    }
  }

  // The disk panes' own titles (the header names the view).
  void diskTitles() {
    const char* titles[] = {"Disk Activity Monitor", "Disk Transfer Rate", "Disk IOPS Monitor"};
    for (uint32_t kind = 0; kind < 3; ++kind) {
      auto pane = Pane(5 + kind);
      auto* disk = static_cast<KVX_MultiViewDisk*>(pane->GetContent());
      QCOMPARE(disk->GetKind(), kind);
      QCOMPARE(QString(disk->GetTitle()), QString(titles[kind]));
      QCOMPARE(disk->GetLabel()->findChildren<QLabel*>().first()->text(), QString(titles[kind]));
    }
  }

  // The counters, read under the keys the server sends; a missing one is 0.
  void processStatus() {
    auto pane = Pane(0);
    KVX_ConfigObj status("ServerStatus");
    AddFields(&status, {{"CommandCount", 3u}, {"Reports", 12u}, {"Jobs", 2u}, {"TaskCount", 5u},
                        {"ActiveJobs", 99u}, {"TotalTasks", 98u}, {"PendingTasks", 1u}, {"CompletedTasks", 4u},
                        {"ErrorTasks", 1u}, {"TotalErrors", 17u}, {"RunsLeftBehind", 2u}});
    const char* const words = "2 stopped runs still wait in the system (at most 8 are left behind)";
    status.AddField("RunsLeftBehindText", words, 0);
    const char* const waiting =
        "the run of command \"c1\" has waited 12 s for the reports folder /mnt/reports to take its report";
    status.AddField("ReportStoresWaiting", waiting, 0);
    pane->UpdateStatus(&status);
    QCOMPARE(ProcessValues(pane.get()), (QStringList{"3", "12", "2", "5", "0", "1", "4", "1", "17", "2"}));
    KVX_StatusList* list = static_cast<KVX_MultiViewStatus*>(pane->GetContent())->GetList();
    QStringList labels;
    for (int k = 0; k < list->topLevelItemCount(); ++k) labels << list->topLevelItem(k)->text(1);
    QCOMPARE(labels, (QStringList{"Commands", "Reports", "Jobs", "Tasks", "Running", "Pending", "Completed",
                                  "Failed Tasks", "Analysis Errors", "Left Behind"}));
    QCOMPARE(list->topLevelItem(9)->toolTip(2), QString(words));
    QCOMPARE(list->topLevelItem(4)->toolTip(2), QString(waiting));
    QVERIFY(list->isHeaderHidden());
    QCOMPARE(pane->Clear(), 1);
    QCOMPARE(ProcessValues(pane.get()), QStringList(10, QString()));
  }

  // Free and total space summed over the enabled monitors.
  void spacePane_data() {
    QTest::addColumn<QVariantList>("monitors");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("stats");
    const QVariantList two = {Monitor(1, 1, 100 * kGB, 50 * kGB, 1), Monitor(2, 1, 300 * kGB, 50 * kGB, 1)};
    const QString twoStats = QString("Total: %1 - Free: 25.0 %").arg(Size(400 * kGB));
    QTest::newRow("two enabled") << two << Size(100 * kGB) << 7 << twoStats;
    QVariantList withDisabled = two;
    withDisabled << Monitor(3, 0, 1000 * kGB, 1 * kGB, 5);
    QVariantMap noEnabled = Monitor(4, 1, 1000 * kGB, 1 * kGB, 5);
    noEnabled.remove("Enabled");
    withDisabled << noEnabled;
    QTest::newRow("disabled ones change nothing") << withDisabled << Size(100 * kGB) << 7 << twoStats;
    QTest::newRow("totals 0") << QVariantList{Monitor(1, 1, 0, 0, 1), Monitor(2, 1, 0, 0, 4)} << "---" << 7
                              << "No Active Disk Space Monitors";
    QTest::newRow("none") << QVariantList{} << "---" << 7 << "No Active Disk Space Monitors";
    QTest::newRow("error and warning")
        << QVariantList{Monitor(1, 1, 100, 50, 5), Monitor(2, 1, 100, 50, 4)} << Size(100) << 5
        << QString("Total: %1 - Free: 50.0 %").arg(Size(200));
    // 62.5 % used is 63 % to df, so 37 % free.
    QTest::newRow("warning") << QVariantList{Monitor(1, 1, 100, 50, 1), Monitor(2, 1, 100, 25, 4)} << Size(75) << 4
                             << QString("Total: %1 - Free: 37.0 %").arg(Size(200));
    // statvfs of a 229.91 MB ext4 made with -m 5 and 100 MB written: df says
    // 45 % used; free over the whole disk would be 51.2 %.
    const uint64_t total = 241081344, used = 100016128, available = 123449344;
    QTest::newRow("reserved blocks") << QVariantList{Monitor(1, 1, total, available, 1, used)} << Size(available) << 7
                                     << QString("Total: %1 - Free: 55.0 %").arg(Size(total));
    // Six folders of one 252 GB file system and one other disk: the file
    // system counts once, its warning still shows; a server that names no
    // device counts each monitor.
    auto on = [](QVariantMap monitor, qulonglong device) {
      monitor["Device"] = QVariant::fromValue<qulonglong>(device);
      return monitor;
    };
    QVariantList shared;
    for (uint32_t id = 1; id <= 6; ++id) shared << on(Monitor(id, 1, 252 * kGB, 63 * kGB, id == 4 ? 4u : 1u), 2049);
    shared << on(Monitor(7, 1, 100 * kGB, 37 * kGB, 1), 2065);
    QTest::newRow("one file system counted once")
        << shared << Size(100 * kGB) << 4 << QString("Total: %1 - Free: 28.0 %").arg(Size(352 * kGB));
    QTest::newRow("no device named")
        << QVariantList{Monitor(1, 1, 100 * kGB, 50 * kGB, 1), Monitor(2, 1, 100 * kGB, 50 * kGB, 1)}
        << Size(100 * kGB) << 7 << QString("Total: %1 - Free: 50.0 %").arg(Size(200 * kGB));
  }
  void spacePane() {
    QFETCH(QVariantList, monitors);
    QFETCH(QString, value);
    QFETCH(int, level);
    QFETCH(QString, stats);
    auto pane = Pane(1);
    KVX_ConfigObj server("ServerStatus");
    KVX_ConfigObj object("MonitorsStatus");
    AddMonitors(&object, monitors);
    QCOMPARE(pane->UpdateServer(&server, &object), 1);
    KVX_DataLabelEx* label = LabelOf(pane.get());
    QCOMPARE(label->GetValueText(), value);
    QCOMPARE(label->GetLevel(), static_cast<uint32_t>(level));
    QCOMPARE(label->GetStats()->text(), stats);
    QMenu menu;
    static_cast<KVX_MultiViewSpace*>(pane->GetContent())->GetLabel()->BuildMenu(&menu);
    QCOMPARE(menu.actions().size(), 1);
    QCOMPARE(menu.actions().first()->text(), QString("View Disk Space Monitors ..."));
  }

  // The monitors list: rebuilt when the server's change counter moves,
  // refreshed in place otherwise (an unchanged report status keeps the row's
  // icon), emptied on disconnect and rebuilt by the first poll after it.
  void monitorsPane() {
    auto pane = Pane(4);
    auto* monitors = static_cast<KVX_MultiViewMonitors*>(pane->GetContent());
    QTreeWidget* tree = monitors->GetTree();
    QCOMPARE(tree->headerItem()->text(1), QString("Disk"));
    QCOMPARE(tree->headerItem()->text(2), QString("Total"));
    QCOMPARE(tree->headerItem()->text(3), QString("Free"));

    KVX_ConfigObj server("ServerStatus");
    server.AddField("MonitorsStatusId", 7u, 0);
    QVariantMap idle = Monitor(12, 1, 100 * kGB, 50 * kGB, 4);
    idle["Status"] = 10u;
    idle["Path"] = "/srv/idle";
    QVariantMap fresh = Monitor(9, 1, 4 * kGB, 1 * kGB, 4);
    fresh["Path"] = "/srv/data";
    QVariantMap bare = {{"Id", 3u}, {"Path", "/srv/bare"}};
    KVX_ConfigObj first("MonitorsStatus");
    AddMonitors(&first, {fresh, idle, bare});
    monitors->UpdateServer(&server, &first);
    QCOMPARE(MonitorRows(monitors), (QStringList{QString("/srv/data|%1|%2").arg(Size(4 * kGB), Size(kGB)),
                                                 "/srv/idle|--|--", "/srv/bare|--|--"}));
    QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toUInt(), 9u);
    QCOMPARE(tree->topLevelItem(1)->data(0, Qt::UserRole).toUInt(), 12u);
    QCOMPARE(tree->topLevelItem(0)->data(1, Qt::UserRole).toUInt(), 4u);
    QCOMPARE(tree->topLevelItem(2)->data(1, Qt::UserRole).toUInt(), 7u);
    QCOMPARE(tree->topLevelItem(0)->icon(0).pixmap(16).toImage(),
             QIcon(":/images/warning_16px.png").pixmap(16).toImage());
    QCOMPARE(tree->topLevelItem(2)->icon(0).pixmap(16).toImage(),
             QIcon(":/images/idle_16px.png").pixmap(16).toImage());

    // Same counter: the rows stay; sizes are rewritten, a row whose report
    // status did not change keeps the icon it has, the other gets its new one.
    const QIcon marker(":/images/chart_16px.png");
    QTreeWidgetItem* row0 = tree->topLevelItem(0);
    QTreeWidgetItem* row1 = tree->topLevelItem(1);
    row0->setIcon(0, marker);
    row1->setIcon(0, marker);
    fresh["Free"] = QVariant::fromValue<qulonglong>(2 * kGB);
    idle["RepStatus"] = 5u;
    KVX_ConfigObj second("MonitorsStatus");
    AddMonitors(&second, {fresh, idle});
    monitors->UpdateServer(&server, &second);
    QCOMPARE(tree->topLevelItem(0), row0);
    QCOMPARE(MonitorRows(monitors), (QStringList{QString("/srv/data|%1|%2").arg(Size(4 * kGB), Size(2 * kGB)),
                                                 "/srv/idle|--|--", "/srv/bare|--|--"}));
    QCOMPARE(row0->icon(0).pixmap(16).toImage(), marker.pixmap(16).toImage());
    QCOMPARE(row1->icon(0).pixmap(16).toImage(), QIcon(":/images/error_16px.png").pixmap(16).toImage());
    QCOMPARE(row1->data(1, Qt::UserRole).toUInt(), 5u);

    // A new counter rebuilds the list in the server's order.
    KVX_Field* counter = nullptr;
    QVERIFY(server.GetFieldByName("MonitorsStatusId", &counter));
    QVERIFY(server.RemoveField("MonitorsStatusId"));
    counter->Destroy();
    server.AddField("MonitorsStatusId", 8u, 0);
    monitors->UpdateServer(&server, &second);
    QCOMPARE(MonitorRows(monitors).size(), 2);
    QCOMPARE(tree->topLevelItem(0)->icon(0).pixmap(16).toImage(),
             QIcon(":/images/warning_16px.png").pixmap(16).toImage());

    // Disconnected and connected again to an unchanged server.
    QCOMPARE(pane->Clear(), 1);
    QCOMPARE(tree->topLevelItemCount(), 0);
    monitors->UpdateServer(&server, &second);
    QCOMPARE(MonitorRows(monitors).size(), 2);

    // Without a window nothing opens, whatever row is current.
    GuiScript script;
    tree->setCurrentItem(tree->topLevelItem(0));
    monitors->ViewMonitor();
    tree->clear();
    monitors->ViewMonitor();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void monitorsMenu() {
    auto pane = Pane(4);
    QMenu menu;
    static_cast<KVX_MultiViewMonitors*>(pane->GetContent())->BuildMenu(&menu);
    QStringList entries;
    for (QAction* action : menu.actions()) entries << (action->isSeparator() ? "-" : action->text());
    QCOMPARE(entries, (QStringList{"Add Monitor ...", "-", "View Monitor ...", "Edit Monitor ...", "-",
                                   "Move Monitor Up", "Move Monitor Down", "-", "Delete Monitor",
                                   "Delete All Monitors"}));
    QVERIFY(menu.actions().last()->icon().isNull());
  }

  // A window on a real server: the process pane shows the server's counts,
  // the monitors pane its monitors; the monitor sequences reach the server.
  void livePanes() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("One") != 0xFFFFFFFFu);
    const std::string tree = server.MakeTree("data", 1, 2);
    const uint32_t run = server.AddCommand("Two", tree);
    QVERIFY(run != 0xFFFFFFFFu);
    QVERIFY(server.RunCommand(run));
    KVX_QuorvellaInterface* seed = server.Seed();
    QVERIFY(seed != nullptr);
    KVX_PeriodicJob job("nightly");
    job.SetEnabled(0);
    QVERIFY(seed->AddPeriodicJob("nightly", &job));
    for (const char* name : {"m1", "m2"}) {
      KVX_SpaceMon monitor;
      monitor.SetPath(server.MakeTree(name, 1, 1).c_str());
      QVERIFY(seed->AddSpaceMonitor(&monitor));
    }
    KVX_ConfigObj* serverStatus = nullptr;
    KVX_ConfigObj* commandsStatus = nullptr;
    KVX_ConfigObj* monitorsStatus = nullptr;
    QVERIFY(seed->GetStatusEx(&serverStatus, &commandsStatus, &monitorsStatus));
    uint32_t jobs = 0, tasks = 0;
    serverStatus->GetField("Jobs", &jobs);
    serverStatus->GetField("TaskCount", &tasks);
    serverStatus->Destroy();
    commandsStatus->Destroy();
    monitorsStatus->Destroy();
    QCOMPARE(jobs, 1u);
    QVERIFY(tasks > 0);
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());

    GuiScript script;
    auto window = StartWindow();
    QVERIFY(window);
    KVX_SideBar* bar = window->GetSideBar();
    KVX_MultiView* process = PaneOfMode(bar, 0);
    KVX_MultiView* monitorsView = PaneOfMode(bar, 4);
    QVERIFY(process != nullptr && monitorsView != nullptr);
    auto* monitors = static_cast<KVX_MultiViewMonitors*>(monitorsView->GetContent());
    QTRY_VERIFY_WITH_TIMEOUT(ProcessValues(process).first() == "2" && monitors->GetTree()->topLevelItemCount() == 2,
                             kWaitMs);
    QCOMPARE(ProcessValues(process).at(2), QString("1"));
    QCOMPARE(ProcessValues(process).at(3), QString::number(tasks));

    // Move Up on the top monitor: the server changes nothing, yet the next
    // poll rebuilds the list.
    QTreeWidget* list = monitors->GetTree();
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setData(2, Qt::UserRole, 1);
    monitors->MoveMonitorUp();
    QCOMPARE(monitors->GetLastStatusId(), 0xFFFFFFFFu);
    QVERIFY(window->RefreshStatus());
    QVERIFY(!list->topLevelItem(0)->data(2, Qt::UserRole).isValid());

    // Add through the editor; a connection lost while it is open ends the
    // sequence quietly.
    const std::string added = server.MakeTree("m3", 1, 1);
    script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>()->setText(QString::fromStdString(added));
      return KVX_DialogHandler::Accept;
    });
    monitors->AddMonitor();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 3, kWaitMs);
    QCOMPARE(list->topLevelItem(2)->text(1), QString::fromStdString(added));
    script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>()->setText("/tmp");
      window->Disconnect();
      return KVX_DialogHandler::Accept;
    });
    monitors->AddMonitor();
    QCOMPARE(list->topLevelItemCount(), 0);
    // Disconnected, the empty list tells nothing about the server's monitors.
    QCOMPARE(monitors->GetTree()->GetEmptyText(), QString());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface() != nullptr && list->topLevelItemCount() == 3, kWaitMs);

    // View shows the current monitor's chart; Edit sends the edited
    // monitor; Delete removes the selected one without asking.
    const uint32_t first = list->topLevelItem(0)->data(0, Qt::UserRole).toUInt();
    list->setCurrentItem(list->topLevelItem(0));
    script.ExpectDialog("KVX_SpaceMonChartDlg", "", [](QDialog&) { return KVX_DialogHandler::Accept; });
    monitors->ViewMonitor();
    const std::string edited = server.MakeTree("m4", 1, 1);
    script.ExpectDialog("KVX_SpaceMonDlg", "", [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>()->setText(QString::fromStdString(edited));
      return KVX_DialogHandler::Accept;
    });
    monitors->EditMonitor();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_SpaceMon stored;
    QVERIFY(seed->GetSpaceMonitor(first, 0, &stored));
    QCOMPARE(QString(stored.GetPath()), QString::fromStdString(edited));
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(0)->text(1), QString::fromStdString(edited), kWaitMs);
    list->setCurrentItem(list->topLevelItem(0));
    monitors->DeleteMonitor();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, kWaitMs);
    QVERIFY(!seed->GetSpaceMonitor(first, 0, &stored));

    // Delete All asks; No keeps the monitors, Yes deletes them.
    script.ExpectBox("Message", QMessageBox::No);
    monitors->DeleteAllMonitors();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("Are you sure you want to delete all monitors?"));
    KVX_SpaceMonList kept;
    QVERIFY(seed->GetSpaceMonitorList(&kept, 0));
    QCOMPARE(kept.Count(), 2u);
    script.ExpectBox("Message", QMessageBox::Yes);
    monitors->DeleteAllMonitors();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 0, kWaitMs);
    // A server without monitors: the list says how to add one.
    QCOMPARE(monitors->GetTree()->GetEmptyText(),
             QString("No disk space monitors on this server.\nRight-click to add one."));
  }
};

QTEST_MAIN(TstClientSidebar)
#include "tst_client_sidebar.moc"
