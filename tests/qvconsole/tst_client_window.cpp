// The client's main window on its own client root: the first start, a
// damaged profile, the three layouts and what is saved of them, the menus,
// tool bar and Wizard menu, keyboard shortcuts and the launchers while
// disconnected.
#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

#include "libplinth/KVX_System.h"
#include "libqvmodel/commands/KVX_KeyCommand.h"
#include "libtrestleui/KVX_ClientLogView.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/main/KVX_SideBar.h"
#include "tests/common/gui_script.h"

namespace {

// The launchers test compares box texts with this whole string, so the line break and the quoted
// button name are checked too.
const char* const kNotConnected =
    "Quorvella Client is not connected.\nPress the 'Connect' button to connect to a server.";

// A main window started as the program starts it, on the current root.
std::unique_ptr<KVX_QuorvellaCln> StartWindow(int* started = nullptr) {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  // The && keeps the order: InitGui runs only after InitConfig has returned non-zero. The window
  // is returned even when a step failed, so a test that must tell the two apart passes `started`;
  // the others notice through their later checks.
  const int ok = window->InitConfig() && window->InitGui(qApp);
  if (started != nullptr) *started = ok;
  return window;
}

// "text|icon|slot" per entry, "-" per separator.
QStringList Entries(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* action : actions) {
    if (action->isSeparator()) {
      out << "-";
      continue;
    }
    // An action without one of the properties gives an empty field, not an error: an entry with no
    // icon reads "Exit||Exit()". The three-argument arg() fills all places in one pass, so a
    // percent sign in a text is not taken for another place.
    out << QString("%1|%2|%3").arg(action->text(), action->property("qvIcon").toString(),
                                   action->property("qvSlot").toString());
  }
  return out;
}

// The comparison is exact, case and ampersands included, and the first match wins. nullptr means
// the menu bar has no such title.
QMenu* MenuOf(QMainWindow* window, const char* title) {
  for (QAction* action : window->menuBar()->actions())
    if (action->text() == QLatin1String(title)) return action->menu();
  return nullptr;
}

// Separators have no matching text and fall through. Triggering the returned action takes the same
// way as a click on the entry, and does nothing if the entry is disabled.
QAction* EntryOf(QMenu* menu, const char* text) {
  for (QAction* action : menu->actions())
    if (action->text() == QLatin1String(text)) return action;
  return nullptr;
}

// The command entries the Command menu and the context menu share.
QStringList CommandEntries() {
  // This half ends with its own separator, so the context menu can append CommandTail() directly,
  // while the Command menu puts its server and network entries between the halves.
  return {"Add Analysis Command ...|:/images/add_blue_16px.png|AddCommand()",
          "-",
          "Start Command|:/images/play_16px.png|StartCommand()",
          "Start In Parallel||StartInParallel()",
          "Pause Command|:/images/pause_16px.png|PauseCommand()",
          "Stop Command|:/images/stop_16px.png|StopCommand()",
          "View Errors ...||ViewCommandErrors()",
          "-"};
}

QStringList CommandTail() {
  return {"View Last Report ...|:/images/chart_16px.png|ViewCommandReport()",
          "View All Reports ...||ViewAllReports()",
          "-",
          "Edit Command ...|:/images/options_16px.png|EditCommand()",
          "Copy Command ...||CopyCommand()",
          "Rename Command ...||RenameCommand()",
          "-",
          "Export Command ...|:/images/save_16px.png|ExportCommand()",
          "Import Command ...||ImportCommand()",
          "-",
          "Move Command Up ...|:/images/move_up_16px.png|MoveCommandUp()",
          "Move Command Down ...|:/images/move_down_16px.png|MoveCommandDown()",
          "-",
          "Delete Command|:/images/close_16px.png|DeleteCommand()"};
}

// Replaces the shortcuts of the loaded configuration. Each pair is an action number and the key
// text that runs it, and the order given is the order in the list, which decides between two
// entries for the same key.
void SetShortcuts(KVX_QuorvellaCln* window, const QList<QPair<uint32_t, QString>>& shortcuts) {
  KVX_KeyCommandList* list = window->GetClientConfig()->GetKeyboardShortcuts();
  // Payloads are destroyed before Clear(), because the emptied list no longer leads to them.
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  list->Clear();
  for (const auto& shortcut : shortcuts)
    list->AddItemToTail(new KVX_KeyCommand(shortcut.first, shortcut.second.toUtf8().constData()));
}

}  // namespace

// Each test builds its own window on the root made by init(), drives it through its methods and
// menu actions, and asks the script at the end whether the boxes and dialogs went as expected. The
// script is declared before the window, so the window is destroyed first and whatever it does
// while closing still happens under the script.
class TstClientWindow : public QObject {
  Q_OBJECT

 private:
  // Owns the folder for one test at a time; destroying it removes the folder with its contents,
  // including any profile a window wrote there.
  std::unique_ptr<QTemporaryDir> m_root;

 private slots:
  // Runs once before the first test. If the check fails, Qt Test skips the test functions, so none
  // of them runs on a library that is not initialised.
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // Every test starts on an empty client root of its own.
  void init() {
    // Qt Test calls init() and cleanup() around each data row as well, so two rows of one test
    // share no profile either.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // This has to come before a test builds a window. The variable belongs to the whole process
    // and is overwritten for the next test.
    qputenv("QUORVELLA_HOME", QFile::encodeName(m_root->path()));
  }

  // The windows are locals of the test functions and are gone by now, so a profile saved on
  // closing still finds its folder.
  void cleanup() { m_root.reset(); }

  void firstStartOnAnEmptyRoot() {
    GuiScript script;
    int started = 0;
    auto window = StartWindow(&started);
    QCOMPARE(started, 1);
    QCOMPARE(window->windowTitle(), QString("Quorvella Client"));
    QCOMPARE(window->minimumSize(), QSize(880, 620));
    QCOMPARE(window->GetStatusText()->text(), QString("Press the 'Connect' button to connect to Quorvella Server"));
    QCOMPARE(window->GetStatusIcon()->pixmap().toImage(), QPixmap(":/images/idle_16px.png").toImage());
    QTreeWidget* view = window->GetCommandsView();
    QTreeWidgetItem* header = view->headerItem();
    const QStringList headers{"", "Command", "Last Start", "Data", "Status"};
    // The first four columns are fixed and take 56 + 192 + 120 + 120 = 488 pixels. The 100 of the
    // fifth is only a lower bound, since that column stretches.
    const int widths[] = {56, 192, 120, 120, 100};
    QCOMPARE(view->columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(header->text(i), headers[i]);
      // The last column takes what is left of the view's width.
      if (i < 4) QCOMPARE(view->columnWidth(i), widths[i]);
      else QVERIFY(view->columnWidth(i) >= widths[i]);
    }
    QVERIFY(window->GetMessages().join('\n').contains("Information: Quorvella Client v18.4.12 Started ..."));
    QVERIFY(window->GetToolBar()->isVisible());
    QVERIFY(window->GetTimerId() > 0);
    // The new profile is written at once, private to the user.
    struct stat info {};
    // The window is still open here, so the file cannot come from a save on closing.
    QCOMPARE(stat(QFile::encodeName(m_root->filePath("_client.qvx")).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 is read and write for the
    // owner, nothing for group and others.
    QCOMPARE(info.st_mode & 0777, 0600u);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void damagedProfileIsKeptAsideAndReset() {
    QFile damaged(m_root->filePath("_client.qvx"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a profile at all");
    damaged.close();
    GuiScript script;
    // Announced before InitConfig(), because the box opens and must be answered inside that call.
    script.ExpectBox("Warning", QMessageBox::Ok);
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QCOMPARE(window->InitConfig(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text,
             QString("User configuration file is corrupted.\nResetting the current user profile to the default "
                     "configuration."));
    // Recovery counts as success: InitConfig() returned 1 after the warning, and the window now
    // holds a usable default configuration.
    QCOMPARE(window->IsConfigLoaded(), 1);
    // The end of the kept file's name varies, hence the pattern. Exactly one copy is expected, and
    // its bytes are compared below to show that it was set aside unchanged.
    const QStringList kept = QDir(m_root->path()).entryList({"_client.qvx.corrupt-*"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile keptFile(m_root->filePath(kept[0]));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), QByteArray("not a profile at all"));
    // The reset profile loads on the next start without a word.
    window.reset();
    // A fresh script with no expected box, so the warning may not come a second time. The first
    // window was destroyed before, leaving the reset profile as it would be found by a later
    // start.
    GuiScript quiet;
    auto again = std::make_unique<KVX_QuorvellaCln>();
    QCOMPARE(again->InitConfig(), 1);
    QVERIFY2(quiet.Ok(), qPrintable(quiet.Report()));
  }

  void layoutsShapeTheWindow_data() {
    QTest::addColumn<uint>("layout");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("sideBar");
    QTest::addColumn<bool>("logView");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QList<int>>("widths");
    // One number per tool button, separators left out, in tool bar order: the four 60s belong to
    // Add, Delete, Reports and Jobs, the 58 to Connect. Adding or moving a button means changing
    // this list.
    const QList<int> table{56, 56, 56, 56, 60, 60, 60, 60, 58, 56, 56, 56};
    // Zero is Qt's value for a widget without a minimum width, so layouts 1 and 2 must also undo
    // the widths set by layout 0.
    const QList<int> none(12, 0);
    QTest::newRow("0") << 0u << int(Qt::ToolButtonTextUnderIcon) << 32 << true << true << QSize(880, 620) << table;
    QTest::newRow("1") << 1u << int(Qt::ToolButtonTextBesideIcon) << 16 << false << true << QSize(880, 620)
                       << none;
    QTest::newRow("2") << 2u << int(Qt::ToolButtonIconOnly) << 16 << false << false << QSize(640, 400) << none;
  }

  void layoutsShapeTheWindow() {
    QFETCH(uint, layout);
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(bool, sideBar);
    QFETCH(bool, logView);
    QFETCH(QSize, minimum);
    QFETCH(QList<int>, widths);
    GuiScript script;
    auto window = StartWindow();
    // Through layout 2 and back, so that every layout follows another one.
    window->InitLayout(2);
    QCOMPARE(window->InitLayout(layout), 1);
    QToolBar* bar = window->GetToolBar();
    QCOMPARE(int(bar->toolButtonStyle()), style);
    QCOMPARE(bar->iconSize(), QSize(icon, icon));
    QCOMPARE(window->GetSideBar()->isVisible(), sideBar);
    QCOMPARE(window->GetLogView()->isVisible(), logView);
    // The height has to match the table exactly, but the width may be larger: the window may need
    // more room than the table's minimum to show its whole tool bar, which the check below
    // demands.
    QCOMPARE(window->minimumHeight(), minimum.height());
    QVERIFY(window->minimumWidth() >= minimum.width());
    // At its minimum width every tool button shows: none is left to the
    // tool bar's overflow menu.
    window->resize(window->minimumSize());
    // Separators are passed over, since only buttons count. A button pushed into the overflow menu
    // is hidden, and one such button is enough for false.
    auto allShown = [&] {
      for (QAction* action : bar->actions())
        if (!action->isSeparator() && !bar->widgetForAction(action)->isVisible()) return false;
      return true;
    };
    // The tool bar places its buttons while events are handled after the resize, so the check is
    // repeated with the event loop running instead of being made once.
    QTRY_VERIFY(allShown());
    QList<int> minimumWidths;
    for (QAction* action : bar->actions())
      if (!action->isSeparator()) minimumWidths << bar->widgetForAction(action)->minimumWidth();
    QCOMPARE(minimumWidths, widths);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void invalidSavedLayoutIsReportedAndTheNextSwitchGivesZero() {
    GuiScript script;
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(window->InitConfig());
    // StartWindow() cannot be used here: the value has to be changed after InitConfig() has loaded
    // the profile and before InitGui() builds the window from it. The other tests that change an
    // option before the start follow the same order.
    window->GetClientConfig()->SetLayoutId(5);
    QVERIFY(window->InitGui(qApp));
    QVERIFY(window->GetMessages().join('\n').contains("Error: Invalid GUI layout ID - 5"));
    // The bad number is reported but kept, so GetLayoutId() still gives 5. The first switch goes
    // from 5 to 0, not to 6, and the second from 0 to 1, which shows the normal round has resumed.
    QCOMPARE(window->GetLayoutId(), 5u);
    EntryOf(MenuOf(window.get(), "Tools"), "Switch Layout")->trigger();
    QCOMPARE(window->GetLayoutId(), 0u);
    EntryOf(MenuOf(window.get(), "Tools"), "Switch Layout")->trigger();
    QCOMPARE(window->GetLayoutId(), 1u);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void lastLayoutIsSavedOnlyWhenAsked_data() {
    QTest::addColumn<int>("saveLast");
    // `nextStart` is the layout of the second window: with the option on, the 2 reached by
    // switching; with it off, the 1 that was configured before the switch.
    QTest::addColumn<uint>("nextStart");
    QTest::newRow("on") << 1 << 2u;
    QTest::newRow("off") << 0 << 1u;
  }

  void lastLayoutIsSavedOnlyWhenAsked() {
    QFETCH(int, saveLast);
    QFETCH(uint, nextStart);
    GuiScript script;
    {
      // The inner block ends the first window before the next one starts, because the second start
      // has to read what the first left in the profile.
      auto window = std::make_unique<KVX_QuorvellaCln>();
      QVERIFY(window->InitConfig());
      QVERIFY(window->GetClientConfig()->SetAdvancedOption("Save Last GUI Layout", saveLast));
      // Starting from 1 keeps the outcomes apart. A new profile has layout 0 and the switch leads
      // to 2, so a next start with 1 means the configured layout was kept, and 0 would mean that
      // nothing was saved.
      window->GetClientConfig()->SetLayoutId(1);
      QVERIFY(window->InitGui(qApp));
      EntryOf(MenuOf(window.get(), "Tools"), "Switch Layout")->trigger();
      QCOMPARE(window->GetLayoutId(), 2u);
    }
    auto next = StartWindow();
    QCOMPARE(next->GetLayoutId(), nextStart);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void startMinimizedWithAMaximisedGeometryEndsMaximised() {
    GuiScript script;
    {
      // Only a window that closes while maximised leaves the geometry this test needs, so the
      // first one lives in a block of its own.
      auto window = StartWindow();
      window->showMaximized();
      QVERIFY(window->isMaximized());
    }
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(window->InitConfig());
    // The option now contradicts the saved geometry. The checks below require the maximised state
    // to win: the window is neither left minimised nor brought up at normal size.
    QVERIFY(window->GetClientConfig()->SetAdvancedOption("Start Minimized", 1));
    QVERIFY(window->InitGui(qApp));
    QVERIFY(window->isMaximized());
    QVERIFY(!window->isMinimized());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void activationRestoresTheStateBeforeMinimising_data() {
    QTest::addColumn<bool>("maximized");
    QTest::newRow("maximised") << true;
    QTest::newRow("normal") << false;
  }

  void activationRestoresTheStateBeforeMinimising() {
    QFETCH(bool, maximized);
    GuiScript script;
    auto window = StartWindow();
    if (maximized) window->showMaximized();
    // For the first row the window is maximised and then minimised, so ActivateWindow() has two
    // states to tell apart: the one to leave and the one to return to.
    window->showMinimized();
    QVERIFY(window->isMinimized());
    QCOMPARE(window->ActivateWindow(), 1);
    QVERIFY(!window->isMinimized());
    // Compared in both directions: a maximised window must come back maximised, and a normal one
    // must not become so.
    QCOMPARE(window->isMaximized(), maximized);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void toolBarFollowsItsOption() {
    GuiScript script;
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(window->InitConfig());
    // The first start test is the counterpart: with a new profile left unchanged, the tool bar is
    // visible.
    QVERIFY(window->GetClientConfig()->SetAdvancedOption("Show Main Toolbar", 0));
    QVERIFY(window->InitGui(qApp));
    QVERIFY(!window->GetToolBar()->isVisible());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void updateOptionDeletesAFileButNeverAFolder() {
    GuiScript script;
    const QString file = m_root->filePath("update.bin");
    const QString folder = m_root->filePath("update.dir");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.close();
    QVERIFY(QDir().mkdir(folder));
    // One complete start per path. Each window is destroyed at the end of its round, so the checks
    // after the loop see the result of two finished runs.
    for (const QString& path : {file, folder}) {
      auto window = std::make_unique<KVX_QuorvellaCln>();
      // An argv needs writable, zero-terminated strings. The byte arrays provide them through
      // data() and stay alive until the round ends.
      QByteArray arg0 = "qvconsole", arg1 = "-update", arg2 = QFile::encodeName(path);
      char* argv[] = {arg0.data(), arg1.data(), arg2.data()};
      // The command line is parsed before InitConfig() and InitGui(), so the path is known when
      // the start reaches the update step.
      window->ParseCommandLine(3, argv);
      QVERIFY(window->InitConfig() && window->InitGui(qApp));
    }
    QVERIFY(!QFile::exists(file));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void menusMatchTheirTables() {
    GuiScript script;
    auto window = StartWindow();
    QStringList titles;
    for (QAction* action : window->menuBar()->actions()) titles << action->text();
    QCOMPARE(titles, QStringList({"File", "Command", "Tools", "Help"}));
    QCOMPARE(Entries(MenuOf(window.get(), "File")->actions()),
             QStringList({"Connect To Quorvella Server ...|:/images/link_16px.png|ConnectToServer()", "-",
                          "View SQL Database Reports ...|:/images/database_16px.png|ViewDatabaseReports()", "-",
                          "Backup Configuration ...|:/images/save_16px.png|BackupConfiguration()",
                          "Restore Configuration ...||RestoreConfiguration()", "-", "Exit||Exit()"}));
    // The expected list is put together from the shared halves, so a change to CommandEntries() or
    // CommandTail() applies to this menu and to the context menu at once.
    QStringList command{"Analyze Disk Space ...|:/images/quorvl_16px.png|Analyze()", "-"};
    command << CommandEntries()
            << QStringList{"View Server Local Disks ...|:/images/server_16px.png|ViewServer()", "-",
                           "Analyze Network Servers ...|:/images/network_drive_16px.png|AnalyzeNetwork()",
                           "Manage Batch Analysis Commands ...||ManageBatchCommands()", "-"}
            << CommandTail();
    QCOMPARE(Entries(MenuOf(window.get(), "Command")->actions()), command);
    QCOMPARE(Entries(MenuOf(window.get(), "Tools")->actions()),
             QStringList({"Switch Layout|:/images/layouts_16px.png|SwitchLayout()", "-",
                          "Schedule Periodic Jobs ...|:/images/time_16px.png|SchedulePeriodicJobs()",
                          "View Message Console ...||ViewMessageConsole()", "-",
                          "Connect Network Drive ...|:/images/network_drive_16px.png|ConnectNetworkDrive()",
                          "Manage Network Drives ...||ManageNetworkShares()", "-",
                          "Advanced Options ...|:/images/options_16px.png|AdvancedOptions()"}));
    QCOMPARE(Entries(MenuOf(window.get(), "Help")->actions()),
             QStringList({"About Quorvella Server|:/images/quorvl_16px.png|AboutServer()", "-",
                          "View Product Web Page ...|:/images/web_16px.png|ProductWebPage()",
                          "View Release Notes ...||ReleaseNotes()", "View Online Help ...||OnlineHelp()", "-",
                          "Check For Updates ...|:/images/ok_16px.png|CheckServerUpdates()"}));
    // Every entry is bound to a slot the window has, enabled only when its
    // work is there.
    for (QAction* bar : window->menuBar()->actions())
      for (QAction* action : bar->menu()->actions()) {
        if (action->isSeparator()) continue;
        const QByteArray slot = action->property("qvSlot").toString().toLatin1();
        // indexOfSlot() wants the normalised signature, such as "AddCommand()", and gives -1 for
        // an unknown one. A misspelt slot name in a menu table is therefore caught here, with the
        // name as the failure message.
        QVERIFY2(window->metaObject()->indexOfSlot(slot.constData()) >= 0, slot.constData());
        QCOMPARE(action->isEnabled(), KVX_QuorvellaCln::IsSlotAvailable(slot.constData()) != 0);
      }
    // The loop would also pass if IsSlotAvailable() said no to everything. These three entries
    // must be enabled in any case, which rules that out.
    QVERIFY(EntryOf(MenuOf(window.get(), "Tools"), "Switch Layout")->isEnabled());
    QVERIFY(EntryOf(MenuOf(window.get(), "Help"), "About Quorvella Server")->isEnabled());
    QVERIFY(EntryOf(MenuOf(window.get(), "Help"), "Check For Updates ...")->isEnabled());
    // The update button waits in the menu bar's corner, hidden.
    QVERIFY(!window->GetUpdateButton()->isVisible());
    QCOMPARE(window->GetUpdateButton()->text(), QString(" - Update - "));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void toolBarAndWizardMenuMatchTheirTables() {
    GuiScript script;
    auto window = StartWindow();
    QStringList buttons;
    // The tool tip takes the place of the icon here. Wizard is the one button with an empty slot
    // field, because it opens a menu instead of running a slot.
    for (QAction* action : window->GetToolBar()->actions())
      buttons << (action->isSeparator() ? QString("-")
                                        : QString("%1|%2|%3").arg(action->text(), action->toolTip(),
                                                                  action->property("qvSlot").toString()));
    QCOMPARE(buttons, QStringList({"Analyze|Analyze Disk Space|Analyze()", "-", "Server|View Server|ViewServer()",
                                   "Network|Analyze Network Servers|AnalyzeNetwork()", "-",
                                   "Wizard|Disk Space Analysis Wizard|", "-", "Add|Add Analysis Command|AddCommand()",
                                   "Delete|Delete Command|DeleteCommand()", "-",
                                   "Reports|View All Reports|ViewAllReports()",
                                   "Jobs|Schedule Periodic Jobs|SchedulePeriodicJobs()", "-",
                                   "Connect|Connect to Quorvella Server|ConnectToServer()",
                                   "Options|Advanced Options|AdvancedOptions()", "-",
                                   "Layouts|Switch Layout|SwitchLayout()", "Help|Online Help|OnlineHelp()"}));
    QStringList presets;
    for (QAction* action : window->GetWizardMenu()->actions())
      presets << (action->isSeparator() ? QString("-") : QString::number(action->data().toInt()));
    // The menu holds presets 0 to 21, each once, but not in numeric order: preset 14 comes last.
    // An entry is therefore identified by the number in its data, never by its position.
    QCOMPARE(presets.join(' '), QString("0 - 2 1 3 4 - 19 5 6 7 - 20 8 9 10 - 21 11 12 13 - 15 16 17 - 18 14"));
    const QList<QAction*> wizard = window->GetWizardMenu()->actions();
    QCOMPARE(wizard[0]->text(), QString("Analyze All Files on the Computer ..."));
    QCOMPARE(wizard.last()->text(), QString("Analyze Files With Long File Names ..."));
    QCOMPARE(QString(KVX_QuorvellaCln::GetWizardIconName(14)), QString(":/images/top_files_16px.png"));
    // 22 is one past the last preset. Such a number gives the general description and icon instead
    // of an empty result.
    QCOMPARE(QString(KVX_QuorvellaCln::GetWizardFilesDescription(22)), QString("All Types of Files"));
    QCOMPARE(QString(KVX_QuorvellaCln::GetWizardIconName(22)), QString(":/images/quorvl_16px.png"));
    // Separators count in actions(): Analyze, separator, Server, Network, separator, Wizard, so
    // the Wizard button has index 5.
    auto* wizardButton = qobject_cast<QToolButton*>(window->GetToolBar()->widgetForAction(
        window->GetToolBar()->actions()[5]));
    QVERIFY(wizardButton != nullptr);
    QCOMPARE(wizardButton->popupMode(), QToolButton::InstantPopup);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void commandsContextMenuMatchesItsTable() {
    GuiScript script;
    auto window = StartWindow();
    QStringList shown;
    // Read while the menu runs, then close it.
    QTimer::singleShot(0, window.get(), [&shown]() {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // Without an open menu `shown` stays empty, and the comparison at the end fails.
      if (menu == nullptr) return;
      shown = Entries(menu->actions());
      menu->close();
    });
    // The first point is relative to the widget, the second is the screen position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(50, 50));
    QCOMPARE(window->ShowCommandsMenu(window.get(), &event), 1);
    QCOMPARE(shown, CommandEntries() + CommandTail());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void shortcutsRunTheirActions() {
    GuiScript script;
    auto window = StartWindow();
    // Two entries share F6: the one nearer the head (layout) wins.
    SetShortcuts(window.get(), {{20, "F6"}, {22, "F6"}, {18, "Ctrl+M"}, {0, "F1"}, {5, "F2"}, {9, "F3"}, {14, "F4"},
                                {19, "F5"}, {22, "Ctrl+Q"}});
    QKeyEvent layout(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QCOMPARE(window->ProcessShortcut(&layout), 1);
    QCOMPARE(window->GetLayoutId(), 1u);
    QVERIFY(window->isVisible());
    // Swallowed: consumed, nothing happens.
    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5}) {
      QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
      QCOMPARE(window->ProcessShortcut(&event), 1);
    }
    QCOMPARE(window->GetLayoutId(), 1u);
    QVERIFY(window->GetMessageConsole() == nullptr);
    // Keypad keys match their plain text.
    QKeyEvent console(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(window->ProcessShortcut(&console), 1);
    QVERIFY(window->GetMessageConsole() != nullptr && window->GetMessageConsole()->isVisible());
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    // Zero tells the caller that the key was not consumed and may be handled elsewhere.
    QCOMPARE(window->ProcessShortcut(&unknown), 0);
    // Through the commands view: Escape without a shortcut clears the selection.
    QTreeWidget* view = window->GetCommandsView();
    // The view given as parent takes ownership of the row and shows it at top level. It exists
    // only to have something to deselect.
    auto* row = new QTreeWidgetItem(view, QStringList{"", "c"});
    row->setSelected(true);
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(view->selectedItems().isEmpty());
    // Kept for the end, since action 22 closes the window. Sending the key to the view also shows
    // that shortcuts work while the list has the focus.
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!window->isVisible());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void launchersWhileDisconnectedOnlySayNotConnected() {
    GuiScript script;
    auto window = StartWindow();
    const QList<QAction*> launchers{EntryOf(MenuOf(window.get(), "Tools"), "Schedule Periodic Jobs ..."),
                                    EntryOf(MenuOf(window.get(), "Command"), "Manage Batch Analysis Commands ..."),
                                    EntryOf(MenuOf(window.get(), "Help"), "About Quorvella Server")};
    for (QAction* launcher : launchers) {
      QVERIFY(launcher != nullptr);
      // One expectation per launcher, set before the trigger because the box is answered inside
      // it.
      script.ExpectBox("Error", QMessageBox::Ok);
      launcher->trigger();
    }
    script.ExpectBox("Error", QMessageBox::Ok);
    // Called directly, as none of the four menus has an entry for it.
    window->ManageSpaceMonitors();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Three launchers and one direct call make four boxes: each attempt reports once and opens
    // nothing else.
    QCOMPARE(script.Boxes().size(), 4);
    for (const KVX_BoxRecord& box : script.Boxes()) {
      QCOMPARE(box.kind, int(KVX_DialogRunner::Critical));
      QCOMPARE(box.text, QString(kNotConnected));
    }
  }

  void entryTextNeedsAnAcceptedNonEmptyText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("out");
    QTest::newRow("accepted") << "alice" << true << 1 << "alice";
    // Accepting is not enough: an empty text gives the same result, 0, as cancelling.
    QTest::newRow("accepted empty") << "" << true << 0 << "";
    QTest::newRow("cancelled") << "bob" << false << 0 << "";
  }

  void entryTextNeedsAnAcceptedNonEmptyText() {
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(int, result);
    QFETCH(QString, out);
    GuiScript script;
    script.ExpectDialog("KVX_EntryDlg", "User", [&](QDialog& dialog) {
      auto* edit = dialog.findChild<QLineEdit*>();
      // The field starts with the preset "x". Without clearing it, the "accepted empty" row would
      // accept "x", and "alice" would be added to it.
      edit->clear();
      QTest::keyClicks(edit, typed);
      return accept ? KVX_DialogHandler::Accept : KVX_DialogHandler::Reject;
    });
    char buffer[64];
    // The filling shows that the buffer is written even without a result: a cancelled dialog has
    // to leave an empty string, not the '#' characters.
    memset(buffer, '#', sizeof(buffer));
    QCOMPARE(GetEntryText(nullptr, "User", "User name:", "x", buffer, sizeof(buffer)), result);
    QCOMPARE(QString::fromUtf8(buffer), out);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }
};

// The macro creates the QApplication that StartWindow() passes on as qApp. The moc include has to
// stay in this file, because the Q_OBJECT class is defined here and not in a header.
QTEST_MAIN(TstClientWindow)
#include "tst_client_window.moc"
