// The progress window of one command against a scripted server: what each
// command status shows and enables, the status rows and totals, when the
// window closes itself, a lost server, the keys, the buttons and the
// performance mode.
#include <QComboBox>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QtTest>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libtrestleui/KVX_DataLabelEx.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_StatusList.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"
#include "tests/common/gui_script.h"

namespace {

constexpr uint32_t kCommand = 7;
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// A server that answers the window's calls from fields the test sets and
// counts what it was asked.
class ScriptedServer : public KVX_QuorvellaInterface {
 public:
  uint32_t status = 10;
  uint32_t taskId = kNoId;
  uint32_t reportId = kNoId;
  uint32_t files = 0;
  uint32_t errorCount = 0;
  uint32_t perfMode = 0;
  bool reachable = true;
  bool labelsRefused = false;
  // Status labels: field name "<bit> <label>", value the icon file.
  std::vector<std::pair<std::string, std::string>> labels;
  // Status values: field name "<bit>", value the text.
  std::vector<std::pair<std::string, std::string>> values;

  int statusCalls = 0;
  int labelCalls = 0;
  std::vector<uint32_t> startModes;
  int pauses = 0;
  int stops = 0;
  std::vector<uint32_t> perfModesSent;

  int GetCommandStatusFull(uint32_t commandId, uint32_t* outStatus, uint32_t* lastTaskId, uint32_t* lastReportId,
                           uint32_t* totalFiles, uint32_t* outErrors, uint32_t* outPerf,
                           KVX_ConfigObj** statusList) override {
    ++statusCalls;
    if (!reachable || commandId != kCommand) return 0;
    *outStatus = status;
    *lastTaskId = taskId;
    *lastReportId = reportId;
    *totalFiles = files;
    *outErrors = errorCount;
    *outPerf = perfMode;
    auto* list = new KVX_ConfigObj("StatusList");
    for (const auto& [name, value] : values) list->AddField(name.c_str(), value.c_str(), 0);
    *statusList = list;
    return 1;
  }
  int GetTaskStatusLabelsEx(uint32_t task, uint32_t mask, KVX_ConfigObj** out) override {
    ++labelCalls;
    if (labelsRefused || task != taskId || mask != 162913) return 0;
    auto* object = new KVX_ConfigObj("StatusLabels");
    for (const auto& [name, icon] : labels) object->AddField(name.c_str(), icon.c_str(), 0);
    *out = object;
    return 1;
  }
  int StartCommand(uint32_t commandId, uint32_t mode, uint32_t* task) override {
    startModes.push_back(mode);
    *task = taskId;
    if (commandId == kCommand) status = 11;
    return 1;
  }
  int PauseCommand(uint32_t) override {
    ++pauses;
    status = 12;
    return 1;
  }
  int StopCommand(uint32_t) override {
    ++stops;
    status = 17;
    return 1;
  }
  int SetCommandPerfMode(uint32_t, uint32_t mode) override {
    perfModesSent.push_back(mode);
    perfMode = mode;
    return 1;
  }
  int GetCommandErrorsObj(uint32_t, KVX_ConfigObj** errors, uint32_t) override {
    KVX_ProcessLog log(nullptr, nullptr);
    log.AddOperation("/data/locked", "Permission denied");
    auto* object = new KVX_ConfigObj("ErrorsObj");
    log.Serialize(object);
    *errors = object;
    return 1;
  }
};

struct Window {
  explicit Window(ScriptedServer* server, const char* title = "Docs")
      : dialog(nullptr, nullptr, nullptr, nullptr, server, kCommand, 1, title) {}
  // One tick of the window's poll, delivered at once.
  void Tick() {
    QTimerEvent event(dialog.GetTimerId());
    QCoreApplication::sendEvent(&dialog, &event);
  }
  KVX_SizeProcessDlgEx dialog;
};

// Pause, the mode box both ways, Start, Stop, Errors and Close on a shown
// window of a running command.
void DriveControls(QDialog& dialog, ScriptedServer& server, Window& window, GuiScript& script) {
  QTest::mouseClick(window.dialog.GetPauseButton(), Qt::LeftButton);
  QCOMPARE(server.pauses, 1);
  QCOMPARE(window.dialog.GetStatusLabel()->GetText(),
           QString("Press the 'Start' Button to Resume Disk Space Analysis"));
  QVERIFY(window.dialog.GetStartButton()->isEnabled() && window.dialog.GetStopButton()->isEnabled());

  server.perfMode = 1;
  window.Tick();
  QCOMPARE(window.dialog.GetPerfCombo()->currentIndex(), 1);
  QVERIFY(server.perfModesSent.empty());
  window.dialog.GetPerfCombo()->setCurrentIndex(0);
  QCOMPARE(server.perfModesSent, std::vector<uint32_t>{0});

  QTest::mouseClick(window.dialog.GetStartButton(), Qt::LeftButton);
  QCOMPARE(server.startModes, std::vector<uint32_t>{1});
  QCOMPARE(window.dialog.GetShownStatus(), 11u);
  QVERIFY(!window.dialog.GetErrorsButton()->isEnabled());
  server.errorCount = 1;
  QTest::mouseClick(window.dialog.GetStopButton(), Qt::LeftButton);
  QCOMPARE(server.stops, 1);
  QCOMPARE(window.dialog.GetStatusLabel()->GetText(), QString("Disk Space Analysis Canceled"));
  QVERIFY(window.dialog.GetErrorsButton()->isEnabled());
  int rows = 0;
  script.ExpectDialog("KVX_ProcessLogDlg", "", [&](QDialog& log) {
    if (QTreeWidget* view = log.findChild<QTreeWidget*>()) rows = view->topLevelItemCount();
    return KVX_DialogHandler::Reject;
  });
  QTest::mouseClick(window.dialog.GetErrorsButton(), Qt::LeftButton);
  QCOMPARE(rows, 1);
  QVERIFY(dialog.isVisible());
  QTest::mouseClick(window.dialog.GetCloseButton(), Qt::LeftButton);
}

QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

}  // namespace

class TstProcessDlg : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // Each status: its text and level, and which controls it enables.
  void statusShowsTextAndControls_data() {
    QTest::addColumn<uint>("status");
    QTest::addColumn<uint>("errors");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("level");
    // Start, Pause, Stop, Errors, performance: 1 enabled.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("failed") << 0u << 2u << "Disk Space Analysis Failed" << 5u << "10010";
    QTest::newRow("never run") << 10u << 0u << "Press the 'Start' Button to Begin Disk Space Analysis" << 0u << "10000";
    QTest::newRow("running") << 11u << 0u << "Please Wait, Disk Space Analysis In Progress ..." << 4u << "01101";
    QTest::newRow("paused") << 12u << 0u << "Press the 'Start' Button to Resume Disk Space Analysis" << 4u << "10101";
    QTest::newRow("pending") << 14u << 0u << "Disk Space Analysis is Pending" << 4u << "10000";
    QTest::newRow("canceled with errors") << 17u << 3u << "Disk Space Analysis Canceled" << 4u << "10010";
    QTest::newRow("canceled clean") << 17u << 0u << "Disk Space Analysis Canceled" << 4u << "10000";
    QTest::newRow("errors") << 22u << 1u << "Disk Space Analysis Completed With Errors" << 4u << "10010";
    QTest::newRow("aborted with errors") << 24u << 4u << "Disk Space Analysis Aborted" << 5u << "10000";
    QTest::newRow("unknown") << 23u << 1u << "Invalid Task Status" << 5u << "10000";
  }
  void statusShowsTextAndControls() {
    QFETCH(uint, status);
    QFETCH(uint, errors);
    QFETCH(QString, text);
    QFETCH(uint, level);
    QFETCH(QString, enabled);
    GuiScript script;
    ScriptedServer server;
    server.status = status;
    server.errorCount = errors;
    Window window(&server);
    QCOMPARE(window.dialog.GetStatusLabel()->GetText(), QString("Please Wait, Updating Command Status ..."));
    QCOMPARE(window.dialog.FillDialog(), 1);
    QVERIFY(window.dialog.GetTimerId() != -1);
    QCOMPARE(window.dialog.GetStatusLabel()->GetText(), text);
    QCOMPARE(window.dialog.GetStatusLabel()->GetStatusKind(), level);
    QCOMPARE(window.dialog.GetStatusLabel()->IsActive(), status == 11 ? 1 : 0);
    const QWidget* controls[] = {window.dialog.GetStartButton(), window.dialog.GetPauseButton(),
                                 window.dialog.GetStopButton(), window.dialog.GetErrorsButton(),
                                 window.dialog.GetPerfCombo()};
    QString shown;
    for (const QWidget* control : controls) shown += control->isEnabled() ? '1' : '0';
    QCOMPARE(shown, enabled);
    QVERIFY(window.dialog.GetCloseButton()->isEnabled());
  }

  // The rows come from the task's labels (an icon name that is not a plain
  // file name shows the idle picture), the totals and values from the
  // status list; rows are rebuilt only for a new task and values refreshed
  // on every tick only while running; a failed run is looked at every tick.
  void statusRowsAndTotalsFollowTheServer() {
    GuiScript script;
    ScriptedServer server;
    server.status = 11;
    server.taskId = 40;
    server.labels = {{"2 Total Dirs", "folder_16px.png"},
                     {"4 Total Files", "../../../tmp/evil.png"},
                     {"8  Total Space", "hard_disk_16px.png"},
                     {"   ", "folder_16px.png"},
                     {"32 Errors", "errors_16px.png\n"}};
    server.values = {{"2", "3"}, {"4", "5"}, {"8", "5 B"}, {"32", "0"}, {"4", "99"}};
    Window window(&server);
    QCOMPARE(window.dialog.FillDialog(), 1);
    KVX_StatusList* list = window.dialog.GetStatusList();
    QCOMPARE(list->topLevelItemCount(), 5);
    const QStringList labels = {"Total Dirs", "Total Files", "Total Space", "", "Errors"};
    const QStringList shown = {"3", "5", "5 B", "", "0"};
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(list->topLevelItem(i)->text(1), labels[i]);
      QCOMPARE(list->topLevelItem(i)->text(2), shown[i]);
    }
    QCOMPARE(list->topLevelItem(2)->data(0, 32).toULongLong(), 8ull);
    QVERIFY(!list->topLevelItem(3)->data(0, 32).isValid());
    const QImage idle = QPixmap(":/images/idle_16px.png").toImage();
    QCOMPARE(Picture(list->topLevelItem(0)->icon(0)), QPixmap(":/images/folder_16px.png").toImage());
    QCOMPARE(Picture(list->topLevelItem(1)->icon(0)), idle);
    QCOMPARE(Picture(list->topLevelItem(4)->icon(0)), idle);
    QCOMPARE(window.dialog.GetTotalDirs()->GetValueText(), QString("3"));
    QCOMPARE(window.dialog.GetTotalFiles()->GetValueText(), QString("5"));
    QCOMPARE(window.dialog.GetTotalSpace()->GetValueText(), QString("5 B"));
    QCOMPARE(window.dialog.GetTotalFiles()->GetLevel(), 0u);

    // Running: every tick refreshes the values; the rows stay.
    server.values = {{"4", "12"}};
    window.Tick();
    QCOMPARE(window.dialog.GetTotalFiles()->GetValueText(), QString("12"));
    QCOMPARE(window.dialog.GetTotalDirs()->GetValueText(), QString("3"));
    QCOMPARE(list->topLevelItem(1)->text(2), QString("12"));
    QCOMPARE(server.labelCalls, 1);

    // Paused: values only at the change.
    server.status = 12;
    server.values = {{"4", "13"}};
    window.Tick();
    QCOMPARE(window.dialog.GetTotalFiles()->GetValueText(), QString("13"));
    server.values = {{"4", "14"}};
    window.Tick();
    QCOMPARE(window.dialog.GetTotalFiles()->GetValueText(), QString("13"));

    // A new task rebuilds the rows.
    server.taskId = 41;
    server.labels = {{"4 Total Files", "folder_16px.png"}};
    window.Tick();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(window.dialog.GetShownTaskId(), 41u);
    QCOMPARE(server.labelCalls, 2);

    // A refused labels request leaves the list empty and is not asked again
    // for the same task.
    server.taskId = 42;
    server.labelsRefused = true;
    window.Tick();
    QCOMPARE(list->topLevelItemCount(), 0);
    window.Tick();
    QCOMPARE(server.labelCalls, 3);

    // Failed: each tick looks again, so a late error count enables Errors.
    server.status = 0;
    server.errorCount = 0;
    window.Tick();
    QVERIFY(!window.dialog.GetErrorsButton()->isEnabled());
    server.errorCount = 2;
    window.Tick();
    QVERIFY(window.dialog.GetErrorsButton()->isEnabled());
  }

  // A run that completes with files closes the window at the next tick; one
  // found completed by the first poll closes it as soon as it is shown; one
  // with no files stays open.
  void successfulRunClosesTheWindow() {
    GuiScript script;
    ScriptedServer server;
    server.status = 11;
    server.taskId = 3;
    bool visibleAfterTick = true;
    {
      Window window(&server);
      QCOMPARE(window.dialog.FillDialog(), 1);
      script.ExpectDialog("KVX_SizeProcessDlgEx", "Docs", [&](QDialog&) {
        server.status = 1;
        server.files = 5;
        window.Tick();
        visibleAfterTick = window.dialog.isVisible();
        return KVX_DialogHandler::Reject;
      });
      KVX_DialogRunner::Run(window.dialog);
      QVERIFY(!visibleAfterTick);
      QCOMPARE(window.dialog.GetStatusLabel()->GetText(), QString("Disk Space Analysis Successfully Completed"));
      QCOMPARE(window.dialog.GetStatusLabel()->GetStatusKind(), 1u);
      QCOMPARE(window.dialog.GetTimerId(), -1);
    }

    bool visibleWhenShown = true;
    {
      Window window(&server);
      QCOMPARE(window.dialog.FillDialog(), 1);
      script.ExpectDialog("KVX_SizeProcessDlgEx", "Docs", [&](QDialog& dialog) {
        visibleWhenShown = dialog.isVisible();
        return KVX_DialogHandler::Reject;
      });
      KVX_DialogRunner::Run(window.dialog);
      QVERIFY(!visibleWhenShown);
      QCOMPARE(window.dialog.GetTimerId(), -1);
    }

    server.files = 0;
    bool visibleWithoutFiles = false;
    {
      Window window(&server);
      QCOMPARE(window.dialog.FillDialog(), 1);
      script.ExpectDialog("KVX_SizeProcessDlgEx", "Docs", [&](QDialog& dialog) {
        window.Tick();
        visibleWithoutFiles = dialog.isVisible();
        return KVX_DialogHandler::Reject;
      });
      KVX_DialogRunner::Run(window.dialog);
      QVERIFY(visibleWithoutFiles);
      QCOMPARE(window.dialog.GetStatusLabel()->GetText(), QString("Disk Space Analysis Successfully Completed"));
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A poll over a connection that is gone closes the window without a box
  // of its own (the main window tells the loss, once): at a tick of a shown
  // window, and at the first poll, once shown.
  void lostServerShowsErrorAndCloses() {
    GuiScript script;
    ScriptedServer server;
    server.status = 11;
    {
      Window window(&server);
      QCOMPARE(window.dialog.FillDialog(), 1);
      bool visible = true;
      script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& dialog) {
        server.reachable = false;
        window.Tick();
        visible = dialog.isVisible();
        return KVX_DialogHandler::Reject;
      });
      KVX_DialogRunner::Run(window.dialog);
      QVERIFY(!visible);
      QCOMPARE(window.dialog.GetTimerId(), -1);
    }
    {
      Window window(&server);
      QCOMPARE(window.dialog.FillDialog(), 0);
      QCOMPARE(window.dialog.GetTimerId(), -1);
      bool visible = true;
      script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& dialog) {
        visible = dialog.isVisible();
        return KVX_DialogHandler::Reject;
      });
      KVX_DialogRunner::Run(window.dialog);
      QVERIFY(!visible);
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
  }

  // Keys close nothing; Start, Pause and Stop reach the server (Start in
  // mode 1); the mode box follows the server without sending it back and
  // sends what the user picks; Errors lists the run's errors.
  void controlsReachTheServer() {
    GuiScript script;
    ScriptedServer server;
    server.status = 11;
    server.taskId = 9;
    server.perfMode = 2;
    Window window(&server, "Ünïcode");
    QCOMPARE(window.dialog.windowTitle(), QString("Ünïcode"));
    QCOMPARE(window.dialog.FillDialog(), 1);
    QCOMPARE(window.dialog.GetPerfCombo()->currentIndex(), 2);
    QVERIFY(server.perfModesSent.empty());
    QCOMPARE(window.dialog.GetPerfCombo()->itemText(1), QString("Medium Speed"));
    bool keptByKeys = false;
    script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& dialog) {
      for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&dialog, key);
      keptByKeys = dialog.isVisible();
      if (keptByKeys) DriveControls(dialog, server, window, script);
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(window.dialog), 0);
    QVERIFY(keptByKeys);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(window.dialog.GetTimerId(), -1);
  }

  // Only a plain file name of a picture reaches the resource path.
  void statusIconNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resource");
    const QString idle = ":/images/idle_16px.png";
    QTest::newRow("plain") << "folder_16px.png"
                           << ":/images/folder_16px.png";
    QTest::newRow("dots and dash") << "a.b-c_1.png"
                                   << ":/images/a.b-c_1.png";
    QTest::newRow("parent") << "../x.png" << idle;
    QTest::newRow("folder") << "sub/x.png" << idle;
    QTest::newRow("absolute") << "/x.png" << idle;
    QTest::newRow("other kind") << "x.gif" << idle;
    QTest::newRow("bare suffix") << ".png" << idle;
    QTest::newRow("newline") << "x.png\n" << idle;
    QTest::newRow("space") << "x y.png" << idle;
    QTest::newRow("empty") << "" << idle;
  }
  void statusIconNames() {
    QFETCH(QString, name);
    QFETCH(QString, resource);
    QCOMPARE(KVX_SizeProcessDlgEx::GetStatusIconResource(name.toUtf8().constData()), resource);
  }
};

QTEST_MAIN(TstProcessDlg)
#include "tst_process_dlg.moc"
