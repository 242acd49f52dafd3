// The window's analysis launchers over a real server: starting one command
// follows it in the progress window until it closes itself, pause, stop and
// the performance mode from that window, two commands started without it, a
// run without files, a server lost under the window, the one-shot analysis,
// the error list and the double click on a command.
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QtTest>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_System.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_DataLabelEx.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

// Upper limit for one wait, in milliseconds. The waits poll and return as soon as their condition
// holds, so a long limit costs time only when a test is about to fail.
constexpr int kWaitMs = 60000;
// The failure value the tests compare AddCommand's result with. AddSlowCommand returns it too, so
// its callers have one value to check.
constexpr uint32_t kNoId = 0xFFFFFFFFu;
// These texts are matched whole, not by prefix. If the window's wording changes, WaitText runs to
// its full limit before it gives up.
const char* const kRunning = "Please Wait, Disk Space Analysis In Progress ...";
const char* const kCompleted = "Disk Space Analysis Successfully Completed";

// Does not wait for the login; Connect does that. If either step fails, the half-built window is
// destroyed here and the caller gets null.
std::unique_ptr<KVX_QuorvellaCln> StartWindow() {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  return window;
}

// Column 1 holds the command name. Only top-level rows are searched, the first match wins, and
// null means no such row.
QTreeWidgetItem* RowNamed(QTreeWidget* view, const QString& name) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
  return nullptr;
}

// Selects the rows of these commands, the first one current.
bool Select(KVX_QuorvellaCln* window, const QStringList& names) {
  QTreeWidget* view = window->GetCommandsView();
  // Without this, rows left selected by an earlier step would be acted on together with the named
  // ones.
  view->clearSelection();
  for (const QString& name : names) {
    QTreeWidgetItem* row = RowNamed(view, name);
    // Rows already selected in this call stay selected when a later name is missing, so a caller
    // has to stop on false.
    if (row == nullptr) return false;
    // Making a row current can replace the selection, depending on the view's selection mode. It
    // is therefore done for the first name, before the other rows are added.
    if (name == names.front()) view->setCurrentItem(row);
    row->setSelected(true);
  }
  return true;
}

// Counts messages, not occurrences: a message holding the text twice counts once. The comparison
// is case sensitive.
int CountMessages(KVX_QuorvellaCln* window, const QString& text) {
  int count = 0;
  for (const QString& message : window->GetMessages())
    if (message.contains(text)) ++count;
  return count;
}

// A command that scans one thread at the low speed: a grown tree keeps it
// running for seconds.
uint32_t AddSlowCommand(QvClientServer& server, const char* name, const std::string& input) {
  const uint32_t id = server.AddCommand(name, input);
  KVX_SizeCommand command(nullptr);
  // The stored command is read back first, so that the write below changes two settings and keeps
  // the rest. A failed write also gives kNoId, although the command then exists on the server.
  if (id == kNoId || !server.Seed()->GetCommand(id, &command)) return kNoId;
  // The progress window shows this mode as index 2 of its box, which
  // startFollowsTheRunUntilItCloses checks.
  command.SetPerfMode(2);
  command.SetMaxScanThreads(1);
  return server.Seed()->SetCommand(id, &command) ? id : kNoId;
}

// Asks over the server's own seed connection, not the window's. A failed query gives 0xDEAD, which
// matches none of the statuses expected here (1, 11, 12, 17, 22), so it cannot pass for a real
// one.
uint32_t Status(QvClientServer& server, uint32_t id) {
  uint32_t status = 0, taskId = 0;
  return server.Seed()->GetCommandStatus(id, &status, &taskId) ? status : 0xDEADu;
}

// The server's status values of a command: bit -> text.
QMap<QString, QString> ServerValues(QvClientServer& server, uint32_t id, uint32_t* perfMode = nullptr) {
  uint32_t status = 0, taskId = 0, reportId = 0, files = 0, errors = 0, perf = 0;
  KVX_ConfigObj* list = nullptr;
  QMap<QString, QString> values;
  if (server.Seed()->GetCommandStatusFull(id, &status, &taskId, &reportId, &files, &errors, &perf, &list)) {
    // A successful call may still bring no list; the result is then an empty map.
    for (const KVX_Field* field = list != nullptr ? list->GetHead() : nullptr; field; field = field->GetNext())
      values.insert(field->GetName(), QString::fromUtf8(field->GetValue()));
    // Written only when the call succeeds. A caller that wants to notice a failure presets a value
    // it does not expect, as modeSent does with 9.
    if (perfMode != nullptr) *perfMode = perf;
  }
  // The list belongs to this function once the call returns. It is released outside the success
  // branch, so a list handed over by a failed call goes too; the map holds its own copies of the
  // texts.
  if (list != nullptr) list->Destroy();
  return values;
}

// What a test saw of the progress window.
struct Seen {
  QString runningText;
  // The presets of the numbers and flags differ from what the test expects (99 against 4 here, -1
  // against 2 for the mode). A dialog handler that did not run therefore fails the checks.
  uint32_t runningLevel = 99;
  int active = 0;
  int updateLock = 0;
  bool pauseOnly = false;
  int perfIndex = -1;
  bool keptByEscape = false;
  bool closedItself = false;
  QString finalText;
  uint32_t finalLevel = 99;
  QString dirs, files, space;
};

// Keeps the event loop running while it waits, so the dialog's timers and network events are still
// served. Some callers drop the result and compare the label's text later, which gives a clearer
// failure.
bool WaitText(KVX_SizeProcessDlgEx& dialog, const char* text) {
  return QTest::qWaitFor([&] { return dialog.GetStatusLabel()->GetText() == text; }, kWaitMs);
}

}  // namespace

// The tests share one pattern: prepare server and commands, connect the window, announce the
// expected dialogs to a script, then trigger a slot. Dialog handlers copy what they see into
// locals and the checks follow afterwards, because QVERIFY leaves its function with a plain return
// and does not fit a handler that returns a value.
class TstClientAnalyze : public QObject {
  Q_OBJECT

  std::unique_ptr<KVX_QuorvellaCln> m_window;
  // Path of the tree made by Open. It is set only when a grown tree is asked for and is not
  // cleared between tests, so read it only after Open(server, true).
  std::string m_grown;

  // A fresh server the client trusts, with a grown tree when asked (20000
  // files: seconds of work at the low speed).
  bool Open(QvClientServer& server, bool grown = false) {
    if (!server.Start()) return false;
    if (grown) {
      // 100 folders of 200 files each give the 20000 files that the totals are compared with.
      m_grown = server.MakeTree("grown", 100, 200);
      if (m_grown.empty()) return false;
    }
    // Has to be done before Connect, since the window logs in over the saved connection.
    return server.TrustInClient() && server.SaveConnection();
  }
  // Takes the exact number of commands already on the server. Waiting for the rows as well as the
  // interface matters because Select looks the commands up in the view.
  bool Connect(int commands) {
    m_window = StartWindow();
    if (!m_window) return false;
    return QTest::qWaitFor(
        [&] {
          return m_window->GetInterface() != nullptr && m_window->GetCommandsView()->topLevelItemCount() == commands;
        },
        kWaitMs);
  }

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }
  // Runs after every test function, failed ones included. The function's locals are gone by then,
  // so the window is destroyed after the server and the script it worked with.
  void cleanup() { m_window.reset(); }

  // Start on one command: the window shows the run in progress under the
  // update lock, follows the server's mode, ignores Escape and closes itself
  // after the run with the server's final totals.
  void startFollowsTheRunUntilItCloses() {
    QvClientServer server;
    QVERIFY(Open(server, true));
    const uint32_t id = AddSlowCommand(server, "Grown", m_grown);
    QVERIFY(id != kNoId);
    QVERIFY(Connect(1));
    GuiScript script;
    Seen seen;
    // Announced before the slot is invoked, because the dialog opens and is handled inside that
    // call.
    script.ExpectDialog("KVX_SizeProcessDlgEx", "Grown", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeProcessDlgEx&>(base);
      // Read while the dialog is open, where the lock counts 1. The check after the run expects it
      // back at 0.
      seen.updateLock = m_window->GetUpdateLock();
      seen.runningText = dialog.GetStatusLabel()->GetText();
      seen.runningLevel = dialog.GetStatusLabel()->GetStatusKind();
      seen.active = dialog.GetStatusLabel()->IsActive();
      seen.pauseOnly = dialog.GetPauseButton()->isEnabled() && !dialog.GetStartButton()->isEnabled();
      seen.perfIndex = dialog.GetPerfCombo()->currentIndex();
      // The key event is delivered before keyClick returns, so the next line already sees whether
      // Escape closed the window.
      QTest::keyClick(&dialog, Qt::Key_Escape);
      seen.keptByEscape = dialog.isVisible();
      seen.closedItself = QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs);
      // The window is hidden by now, but the handler still holds the dialog object, so its labels
      // can be read with their last values.
      seen.finalText = dialog.GetStatusLabel()->GetText();
      seen.finalLevel = dialog.GetStatusLabel()->GetStatusKind();
      seen.dirs = dialog.GetTotalDirs()->GetValueText();
      seen.files = dialog.GetTotalFiles()->GetValueText();
      seen.space = dialog.GetTotalSpace()->GetValueText();
      return KVX_DialogHandler::Reject;
    });
    // Then the run's results open.
    uint32_t resultFiles = 0;
    script.ExpectFetch();
    script.ExpectDialog("KVX_SizeResultsDlg", "Grown", [&](QDialog& base) {
      auto& results = static_cast<KVX_SizeResultsDlg&>(base);
      // Without a current directory the count stays 0 and the comparison with 20000 fails.
      if (results.GetCurrentDir() != nullptr) resultFiles = results.GetCurrentDir()->GetTotalFiles();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(Select(m_window.get(), {"Grown"}));
    // The slot is called by name, so a renamed slot makes this false at run time. Window and test
    // share a thread, so the call is direct and returns after the dialogs are done.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "StartCommand"));
    // Checked before the values: a missing or unexpected dialog is then reported as such, not as a
    // puzzling preset value.
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(seen.updateLock, 1);
    QCOMPARE(seen.runningText, QString(kRunning));
    QCOMPARE(seen.runningLevel, 4u);
    QCOMPARE(seen.active, 1);
    QVERIFY(seen.pauseOnly);
    QCOMPARE(seen.perfIndex, 2);
    QVERIFY(seen.keptByEscape);
    QVERIFY(seen.closedItself);
    QCOMPARE(seen.finalText, QString(kCompleted));
    QCOMPARE(seen.finalLevel, 1u);
    const QMap<QString, QString> values = ServerValues(server, id);
    QCOMPARE(seen.files, QString("20000"));
    QCOMPARE(resultFiles, 20000u);
    // The server's values are keyed by bit: 4 is files, 2 is directories and 8 is space. This ties
    // the window's last texts to the totals the server holds.
    QCOMPARE(seen.files, values.value("4"));
    QCOMPARE(seen.dirs, values.value("2"));
    QCOMPARE(seen.space, values.value("8"));
    QCOMPARE(Status(server, id), 1u);
    QCOMPARE(m_window->GetUpdateLock(), 0);
    QVERIFY(m_window->GetCommandsView()->selectedItems().isEmpty());
  }

  // Pause from the window asks for Start and leaves Start and Stop; the mode
  // box follows a change made elsewhere and sends the user's own; Stop ends
  // the run canceled, which stays open until Close.
  void pauseModeAndStopFromTheWindow() {
    QvClientServer server;
    QVERIFY(Open(server, true));
    const uint32_t id = AddSlowCommand(server, "Held", m_grown);
    QVERIFY(id != kNoId);
    QVERIFY(Connect(1));
    // A stopped run shows its report only when it stored one.
    GuiScriptAllowing script("KVX_SizeResultsDlg", true);
    QString pausedText, canceledText;
    bool startAndStop = false, followed = false, canceledOpen = false, errorsOff = false;
    uint32_t statusPaused = 0, modeSent = 9;
    script.ExpectDialog("KVX_SizeProcessDlgEx", "Held", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeProcessDlgEx&>(base);
      // Pause is clicked only once the run is shown as running. On a timeout the handler leaves
      // early and the empty texts fail the checks below.
      if (!WaitText(dialog, kRunning)) return KVX_DialogHandler::Reject;
      QTest::mouseClick(dialog.GetPauseButton(), Qt::LeftButton);
      WaitText(dialog, "Press the 'Start' Button to Resume Disk Space Analysis");
      pausedText = dialog.GetStatusLabel()->GetText();
      startAndStop = dialog.GetStartButton()->isEnabled() && dialog.GetStopButton()->isEnabled() &&
                     !dialog.GetPauseButton()->isEnabled();
      statusPaused = Status(server, id);
      // Changed over the seed connection, not by the window. The modes go 2 (set by
      // AddSlowCommand), 1 (here), 0 (the box below), so each step leaves a value the one before
      // could not have left.
      server.Seed()->SetCommandPerfMode(id, 1);
      followed = QTest::qWaitFor([&] { return dialog.GetPerfCombo()->currentIndex() == 1; }, kWaitMs);
      // Setting the index from code emits currentIndexChanged but not activated, unlike a choice
      // made with the mouse.
      dialog.GetPerfCombo()->setCurrentIndex(0);
      // Read at once, without a wait, so the window has to have sent the mode by the time
      // setCurrentIndex returns.
      ServerValues(server, id, &modeSent);
      // Stop is pressed while the run is paused, so this covers going from 12 straight to 17
      // without resuming.
      QTest::mouseClick(dialog.GetStopButton(), Qt::LeftButton);
      WaitText(dialog, "Disk Space Analysis Canceled");
      canceledText = dialog.GetStatusLabel()->GetText();
      errorsOff = !dialog.GetErrorsButton()->isEnabled();
      canceledOpen = dialog.isVisible();
      QTest::mouseClick(dialog.GetCloseButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(Select(m_window.get(), {"Held"}));
    // With a single command selected this slot opens the progress window too, as StartCommand
    // does.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "StartInParallel"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(pausedText, QString("Press the 'Start' Button to Resume Disk Space Analysis"));
    QVERIFY(startAndStop);
    QCOMPARE(statusPaused, 12u);
    QVERIFY(followed);
    QCOMPARE(modeSent, 0u);
    QCOMPARE(canceledText, QString("Disk Space Analysis Canceled"));
    QVERIFY(errorsOff);
    QVERIFY(canceledOpen);
    QCOMPARE(Status(server, id), 17u);
  }

  // Two selected commands both start and no window opens; Pause and Stop
  // act on both; each leaves the selection cleared. Nothing selected asks
  // for a selection.
  void twoCommandsStartWithoutTheWindow() {
    QvClientServer server;
    QVERIFY(Open(server, true));
    const uint32_t first = AddSlowCommand(server, "First", m_grown);
    const uint32_t second = AddSlowCommand(server, "Second", m_grown);
    QVERIFY(first != kNoId && second != kNoId);
    QVERIFY(Connect(2));
    GuiScript script;
    // The order matters, as each step needs the state left by the one before: running (11), then
    // paused (12), then canceled (17). The tree must be large enough for both runs to last until
    // the pause.
    const struct {
      const char* slot;
      uint32_t status;
    } steps[] = {{"StartCommand", 11}, {"PauseCommand", 12}, {"StopCommand", 17}};
    for (const auto& step : steps) {
      // Selected anew in each round, because the slot of the previous round cleared the selection.
      QVERIFY(Select(m_window.get(), {"First", "Second"}));
      QVERIFY(QMetaObject::invokeMethod(m_window.get(), step.slot));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      // Polled, since the server may reach the new status only after the slot has returned.
      QTRY_COMPARE_WITH_TIMEOUT(Status(server, first), step.status, kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(Status(server, second), step.status, kWaitMs);
      QVERIFY(m_window->GetCommandsView()->selectedItems().isEmpty());
    }

    const struct {
      const char* slot;
      const char* text;
    } entries[] = {{"StartCommand", "Select one or more commands to start."},
                   {"StartInParallel", "Select one or more commands to start."},
                   {"PauseCommand", "Select one or more commands to pause."},
                   {"StopCommand", "Select one or more commands to stop."}};
    // Nothing is selected at this point: the last round above ended with StopCommand clearing the
    // selection.
    for (const auto& entry : entries) {
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(m_window.get(), entry.slot));
      // The script keeps all boxes it has seen, so the last one belongs to the slot just invoked.
      QCOMPARE(script.Boxes().last().text, QString(entry.text));
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A run that finds no file completes and the window stays open.
  void runWithoutFilesStaysOpen() {
    QvClientServer server;
    QVERIFY(Open(server));
    const QString empty = server.ServerRoot() + "/empty";
    QVERIFY(QDir().mkpath(empty));
    const uint32_t id = server.AddCommand("Empty", empty.toStdString());
    QVERIFY(id != kNoId);
    QVERIFY(Connect(1));
    GuiScript script;
    bool completed = false, openAfterTick = false;
    script.ExpectDialog("KVX_SizeProcessDlgEx", "Empty", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeProcessDlgEx&>(base);
      completed = WaitText(dialog, kCompleted);
      // Delivers a refresh tick directly once the run has completed. A window that closed itself
      // on its next tick would be caught here without waiting for the real timer.
      QTimerEvent tick(dialog.GetTimerId());
      QCoreApplication::sendEvent(&dialog, &tick);
      openAfterTick = dialog.isVisible();
      QTest::mouseClick(dialog.GetCloseButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(Select(m_window.get(), {"Empty"}));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "StartCommand"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(completed);
    QVERIFY(openAfterTick);
  }

  // A server killed under the window: the window closes, and the loss is
  // told once, by the main window.
  void lostServerClosesTheWindow() {
    QvClientServer server;
    QVERIFY(Open(server, true));
    QVERIFY(AddSlowCommand(server, "Lost", m_grown) != kNoId);
    QVERIFY(Connect(1));
    GuiScript script;
    bool running = false, closed = false;
    script.ExpectDialog("KVX_SizeProcessDlgEx", "Lost", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeProcessDlgEx&>(base);
      // The server is killed only after the run is shown, so the loss meets a window that is
      // following a live command.
      running = WaitText(dialog, kRunning);
      server.Kill();
      closed = QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs);
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(Select(m_window.get(), {"Lost"}));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "StartCommand"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(running);
    QVERIFY(closed);
    // No box of its own: the window tells the loss once.
    QVERIFY(script.Boxes().isEmpty());
    // Polled, because the main window may report the loss after the progress window has closed.
    // The next line then checks that the failed status query was not reported as well.
    QTRY_COMPARE_WITH_TIMEOUT(CountMessages(m_window.get(), "was lost"), 1, kWaitMs);
    QCOMPARE(CountMessages(m_window.get(), "Cannot get command status for - Lost"), 0);
  }

  // Analyze: the inputs picked in the editor become a new command named
  // after them and the time, which runs, is followed until it closes itself
  // and stands in the view.
  void oneShotAnalysisRunsANewCommand() {
    QvClientServer server;
    QVERIFY(Open(server));
    // 3 folders of 2 files give the 6 files expected in the results and in the stored command.
    const std::string tree = server.MakeTree("docs", 3, 2);
    QVERIFY(!tree.empty());
    QVERIFY(Connect(0));
    GuiScript script;
    QString editorButton;
    bool closed = false;
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeDlg&>(base);
      editorButton = dialog.GetMainButton()->text();
      // The second argument is the input's kind: 0 for a directory, 1 for a file.
      dialog.GetInputsWidget()->AddInput(QString::fromStdString(tree), 0);
      QTest::mouseClick(dialog.GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& dialog) {
      closed = QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs);
      return KVX_DialogHandler::Reject;
    });
    uint32_t resultFiles = 0;
    script.ExpectFetch();
    script.ExpectDialog("KVX_SizeResultsDlg", "", [&](QDialog& base) {
      auto& results = static_cast<KVX_SizeResultsDlg&>(base);
      if (results.GetCurrentDir() != nullptr) resultFiles = results.GetCurrentDir()->GetTotalFiles();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "Analyze"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(editorButton, QString("Analyze"));
    QVERIFY(closed);
    QCOMPARE(resultFiles, 6u);

    KVX_List<uint32_t> commands;
    QVERIFY(server.Seed()->GetCommandInfoList(&commands));
    QCOMPARE(commands.Count(), 1u);
    const QString name = QString::fromUtf8(commands.GetHead()->GetName());
    // The name ends in a date and a six-digit time in brackets, such as "(2024-05-01 100000)".
    // With one input, the part before it is the input's full path.
    QVERIFY2(QRegularExpression("^.+ \\(\\d{4}-\\d\\d-\\d\\d \\d{6}\\)$").match(name).hasMatch(), qPrintable(name));
    QVERIFY(name.startsWith(QString::fromStdString(tree) + " ("));
    // In this list the item's name is the command's name and its payload is the command's id.
    const uint32_t id = commands.GetHead()->GetPayload();
    QCOMPARE(Status(server, id), 1u);
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(id, &stored));
    QCOMPARE(stored.GetInputs()->Count(), 1u);
    QCOMPARE(QString(stored.GetInputs()->GetHead()->GetName()), QString::fromStdString(tree));
    QCOMPARE(stored.GetTotalFiles(), 6u);
    QVERIFY(RowNamed(m_window->GetCommandsView(), name) != nullptr);
  }

  // The inputs handed in (a directory and a file) reach the editor and the
  // new command in order and with their kinds; a cancelled editor adds
  // nothing.
  void networkAnalyzeTakesTheGivenInputs() {
    QvClientServer server;
    QVERIFY(Open(server));
    const std::string tree = server.MakeTree("shares", 2, 2);
    QVERIFY(!tree.empty());
    // Relies on the names MakeTree gives its folders and files.
    const std::string file = tree + "/d0/f0";
    QVERIFY(Connect(0));
    KVX_List<unsigned long int> inputs;
    QVERIFY(inputs.AddItemToTail(0, tree.c_str()));
    QVERIFY(inputs.AddItemToTail(1, file.c_str()));
    GuiScript script;
    int shown = 0;
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& dialog) {
      shown = static_cast<KVX_SizeDlg&>(dialog).GetInputsWidget()->GetInputCount();
      return KVX_DialogHandler::Reject;
    });
    // The handler rejects the editor, so the call gives 0 and no command is added. The same list
    // is passed again below, so the call must leave it unchanged.
    QCOMPARE(m_window->DoNetworkAnalyze(&inputs), 0);
    QCOMPARE(shown, 2);
    KVX_List<uint32_t> commands;
    QVERIFY(server.Seed()->GetCommandInfoList(&commands));
    QCOMPARE(commands.Count(), 0u);

    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& dialog) {
      QTest::mouseClick(static_cast<KVX_SizeDlg&>(dialog).GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& dialog) {
      static_cast<void>(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
      return KVX_DialogHandler::Reject;
    });
    script.ExpectFetch();
    script.ExpectDialog("KVX_SizeResultsDlg", "", [](QDialog&) { return KVX_DialogHandler::Reject; });
    QCOMPARE(m_window->DoNetworkAnalyze(&inputs), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(server.Seed()->GetCommandInfoList(&commands));
    QCOMPARE(commands.Count(), 1u);
    // The first input names the command and the others are only counted: 2 inputs give "and 1
    // more".
    QVERIFY(
        QString::fromUtf8(commands.GetHead()->GetName()).startsWith(QString::fromStdString(tree) + " and 1 more ("));
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(commands.GetHead()->GetPayload(), &stored));
    QCOMPARE(stored.GetInputs()->Count(), 2u);
    // Walks the stored inputs in order: first the directory with kind 0, then the file with kind
    // 1.
    const KVX_InputList::Item* input = stored.GetInputs()->GetHead();
    QCOMPARE(QString(input->GetName()), QString::fromStdString(tree));
    QCOMPARE(input->GetPayload(), 0u);
    input = input->GetNext();
    QCOMPARE(QString(input->GetName()), QString::fromStdString(file));
    QCOMPARE(input->GetPayload(), 1u);
  }

  // The one-shot name: the guess and the time, at most 259 bytes, never a
  // split character.
  void oneShotNameIsCutOnACharacter() {
    char name[260] = {};
    QCOMPARE(KVX_QuorvellaCln::BuildOneShotName("docs", name, sizeof(name)), 1);
    QVERIFY(QRegularExpression("^docs \\(\\d{4}-\\d\\d-\\d\\d \\d{6}\\)$").match(name).hasMatch());
    const QByteArray guess = QString(200, QChar(0x00E9)).toUtf8();  // 400 bytes
    QCOMPARE(KVX_QuorvellaCln::BuildOneShotName(guess.constData(), name, sizeof(name)), 1);
    const QByteArray cut(name);
    // The buffer of 260 leaves 259 bytes before the terminator. Each character here takes 2 bytes,
    // so 259 would split one; the cut falls back to 258 bytes, which is 129 whole characters.
    QCOMPARE(cut.size(), 258);
    // All 258 bytes come from the guess, so a guess this long leaves no room for the time.
    QVERIFY(guess.startsWith(cut));
  }

  // The error list: none asks nothing further; errors open the log, also
  // from the window of a run that ended with them. A double click opens the
  // window of a never-run command and none for runs with results.
  void errorListAndDoubleClick() {
    QvClientServer server;
    QVERIFY(Open(server));
    const std::string tree = server.MakeTree("partly", 2, 2);
    const uint32_t partly = server.AddCommand("Partly", tree);
    KVX_SizeCommand command(nullptr);
    QVERIFY(server.Seed()->GetCommand(partly, &command));
    // A second input that does not exist makes the run end with errors (status 22), while the real
    // tree still gives it results.
    command.AddInputDir((tree + "-missing").c_str());
    QVERIFY(server.Seed()->SetCommand(partly, &command));
    uint32_t taskId = 0;
    QVERIFY(server.Seed()->StartCommand(partly, 0, &taskId));
    QTRY_COMPARE_WITH_TIMEOUT(Status(server, partly), 22u, kWaitMs);
    const uint32_t clean = server.AddCommand("Clean", server.MakeTree("clean", 1, 2));
    QVERIFY(server.RunCommand(clean));
    QVERIFY(server.AddCommand("Never") != kNoId);
    QVERIFY(Connect(3));
    GuiScript script;

    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(Select(m_window.get(), {"Clean"}));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewCommandErrors"));
    QCOMPARE(script.Boxes().last().text, QString("No disk space analysis errors to display."));

    QStringList logged;
    // Shared by both log dialogs below. Each row is joined into one line, so the checks need not
    // know which column holds the path. A dialog without a tree leaves the log empty, which fails
    // them.
    auto readLog = [&](QDialog& dialog) {
      if (QTreeWidget* view = dialog.findChild<QTreeWidget*>())
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
          QStringList columns;
          for (int c = 0; c < view->columnCount(); ++c) columns << view->topLevelItem(i)->text(c);
          logged << columns.join(' ');
        }
      return KVX_DialogHandler::Reject;
    };
    script.ExpectDialog("KVX_ProcessLogDlg", "", readLog);
    QVERIFY(Select(m_window.get(), {"Partly"}));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewCommandErrors"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(!logged.isEmpty());
    QVERIFY2(logged.join('\n').contains("partly-missing"), qPrintable(logged.join('\n')));

    // Started again, the run ends with errors: the window stays open with
    // Errors, which lists them.
    QString partlyText, neverText;
    int errorsShown = -1;
    bool errorsOn = false, startOn = false, stayed = false;
    // Emptied so that the lines read from the first log cannot satisfy the check on the second.
    logged.clear();
    script.ExpectDialog("KVX_SizeProcessDlgEx", "Partly", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeProcessDlgEx&>(base);
      WaitText(dialog, "Disk Space Analysis Completed With Errors");
      partlyText = dialog.GetStatusLabel()->GetText();
      // The row is searched for in every tree of the dialog, with its name in column 1 and its
      // count in column 2. A missing row leaves -1 and an unreadable number gives 0; both fail the
      // check for at least 1.
      for (QTreeWidget* list : dialog.findChildren<QTreeWidget*>())
        for (int i = 0; i < list->topLevelItemCount(); ++i)
          if (list->topLevelItem(i)->text(1) == "Errors") errorsShown = list->topLevelItem(i)->text(2).toInt();
      errorsOn = dialog.GetErrorsButton()->isEnabled();
      // The log dialog opens inside this click and is handled by readLog, announced below, while
      // this handler is still running. The next line therefore tells whether the window outlived
      // it.
      if (errorsOn) QTest::mouseClick(dialog.GetErrorsButton(), Qt::LeftButton);
      stayed = dialog.isVisible();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_ProcessLogDlg", "", readLog);
    // A run with errors has results all the same.
    script.ExpectFetch();
    script.ExpectDialog("KVX_SizeResultsDlg", "Partly", [](QDialog&) { return KVX_DialogHandler::Reject; });
    QVERIFY(Select(m_window.get(), {"Partly"}));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "StartCommand"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(partlyText, QString("Disk Space Analysis Completed With Errors"));
    QVERIFY(errorsOn);
    QVERIFY(stayed);
    QVERIFY(!logged.isEmpty());
    // The Errors row counts the errors the Errors button lists.
    QVERIFY2(errorsShown >= 1, qPrintable(QString::number(errorsShown)));

    script.ExpectDialog("KVX_SizeProcessDlgEx", "Never", [&](QDialog& base) {
      auto& dialog = static_cast<KVX_SizeProcessDlgEx&>(base);
      neverText = dialog.GetStatusLabel()->GetText();
      startOn = dialog.GetStartButton()->isEnabled() && !dialog.GetErrorsButton()->isEnabled();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(Select(m_window.get(), {"Never"}));
    // The signal is emitted directly, so no mouse position is needed. Select has made the row
    // current, which is why currentItem is the command meant.
    emit m_window->GetCommandsView()->itemDoubleClicked(m_window->GetCommandsView()->currentItem(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(neverText, QString("Press the 'Start' Button to Begin Disk Space Analysis"));
    QVERIFY(startOn);

    // Runs with results, also one with errors, go to the results; no
    // progress window.
    for (const char* name : {"Clean", "Partly"}) {
      script.ExpectFetch();
      script.ExpectDialog("KVX_SizeResultsDlg", name, [](QDialog&) { return KVX_DialogHandler::Reject; });
      QVERIFY(Select(m_window.get(), {name}));
      emit m_window->GetCommandsView()->itemDoubleClicked(m_window->GetCommandsView()->currentItem(), 1);
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }
};

// Creates the QApplication that StartWindow passes on as qApp, then runs the private slots in the
// order they are declared.
QTEST_MAIN(TstClientAnalyze)
#include "tst_client_analyze.moc"
