// A server that goes away while the client shows a window: every slot that
// opens a modal window and then uses the connection, with the server stopped
// while that window is open. No crash, one clear message, no polling of the
// lost server, and the connection comes back with the server.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QTimerEvent>
#include <QtTest>
#include <functional>
#include <iterator>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;
const char* const kLost = "The connection to Quorvella Server @ 127.0.0.1:";
const char* const kLostStatus = "Connection to Quorvella Server lost";

using Verdict = KVX_DialogHandler::Verdict;

// Runs a hook before the next box or chooser is answered.
class LosingScript : public GuiScript {
 public:
  std::function<void()> beforeAnswer;
  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override {
    RunHook();
    return GuiScript::OnAsk(box, buttons, defaultButton);
  }
  QString OnFile(int kind, const QString& caption, const QString& dir, const QString& filter) override {
    RunHook();
    return GuiScript::OnFile(kind, caption, dir, filter);
  }

 private:
  void RunHook() {
    if (!beforeAnswer) return;
    auto hook = std::move(beforeAnswer);
    beforeAnswer = nullptr;
    hook();
  }
};

void Tick(KVX_QuorvellaCln* window) {
  QTimerEvent event(window->GetTimerId());
  QCoreApplication::sendEvent(window, &event);
}

bool Connected(KVX_QuorvellaCln* window) {
  return window->GetInterface() != nullptr &&
         window->GetStatusText()->text() == QString("Connected To: vovad@127.0.0.1");
}

// A window connected through the saved connection once it shows the one
// command, that command selected when asked; null otherwise.
std::unique_ptr<KVX_QuorvellaCln> ConnectedWindow(bool select) {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  KVX_QuorvellaCln* raw = window.get();
  if (!QTest::qWaitFor([raw] { return Connected(raw) && raw->GetCommandsView()->topLevelItemCount() == 1; }, kWaitMs))
    return nullptr;
  if (select) {
    QTreeWidgetItem* item = raw->GetCommandsView()->topLevelItem(0);
    raw->GetCommandsView()->setCurrentItem(item);
    item->setSelected(true);
  }
  return window;
}

// One modal step: what the test expects and how it answers.
struct Row {
  const char* name;
  const char* slot;
  bool selectCommand;
  // Sets up the script; lose() stops the server (and lets the window's poll
  // run) while the window is open.
  std::function<void(LosingScript&, const std::function<void()>& lose, const QString& tree)> script;
};

Verdict NameEntry(QDialog& dialog, const char* name) {
  dialog.findChild<QLineEdit*>()->setText(name);
  return KVX_DialogHandler::Accept;
}

// The editor with one folder, confirmed with its own button.
Verdict ConfirmEditor(QDialog& base, const QString& tree) {
  auto& editor = static_cast<KVX_SizeDlg&>(base);
  if (!tree.isEmpty()) editor.GetInputsWidget()->AddInput(tree, 0);
  QTest::mouseClick(editor.GetMainButton(), Qt::LeftButton);
  return KVX_DialogHandler::Accept;
}

// A server dialog whose own step opens a window: that step runs inside it.
auto Nested(const char* outer, const char* nestedSlot, const char* inner,
            std::function<Verdict(QDialog&)> answer) {
  return [=](LosingScript& script, const std::function<void()>& lose, const QString&) {
    script.ExpectDialog(outer, "", [=](QDialog& dialog) {
      QMetaObject::invokeMethod(&dialog, nestedSlot);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog(inner, "", [=](QDialog& dialog) {
      lose();
      return answer(dialog);
    });
  };
}

const Row kRows[] = {
    {"analyze", "Analyze", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString& tree) {
       s.ExpectDialog("KVX_SizeDlg", "", [=](QDialog& d) {
         lose();
         return ConfirmEditor(d, tree);
       });
     }},
    {"add command", "AddCommand", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Add New Command", [=](QDialog& d) {
         lose();
         return NameEntry(d, "Added");
       });
     }},
    {"edit command", "EditCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_SizeDlg", "", [=](QDialog& d) {
         lose();
         return ConfirmEditor(d, QString());
       });
     }},
    {"copy command", "CopyCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Copy Command", [=](QDialog& d) {
         lose();
         return NameEntry(d, "Copied");
       });
     }},
    {"rename command", "RenameCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Rename Command", [=](QDialog& d) {
         lose();
         return NameEntry(d, "Renamed");
       });
     }},
    {"delete command", "DeleteCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.beforeAnswer = lose;
       s.ExpectBox("Warning", QMessageBox::Ok);
     }},
    {"start command", "StartCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_SizeProcessDlgEx", "", [=](QDialog& d) {
         lose();
         // The window's own poll ends it once the server is gone.
         static_cast<void>(QTest::qWaitFor([&] { return !d.isVisible(); }, kWaitMs));
         return KVX_DialogHandler::Reject;
       });
     }},
    {"export commands", "ExportCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString& tree) {
       s.beforeAnswer = lose;
       s.ExpectFile(KVX_DialogRunner::ExistingDirectory, tree);
     }},
    {"import commands", "ImportCommand", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString& tree) {
       s.beforeAnswer = lose;
       s.ExpectFile(KVX_DialogRunner::OpenFile, tree + "/C1.xml");
     }},
    {"wizard user name", "", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Enter User Name", [=](QDialog& d) {
         lose();
         return NameEntry(d, "root");
       });
     }},
    {"network drive", "ConnectNetworkDrive", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_ConnectNetworkDriveDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Accept;
       });
     }},
    {"network shares", "ManageNetworkShares", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_NetShareListDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Accept;
       });
     }},
    {"options", "AdvancedOptions", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVP_OptionsDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Accept;
       });
       // The change made meanwhile was not saved: said, not dropped.
       s.ExpectBox("Warning", QMessageBox::Ok);
     }},
    {"server file system", "ViewServer", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_SizeServerDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Reject;
       });
     }},
    {"reports", "ViewAllReports", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_SizeReportsDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Reject;
       });
     }},
    {"periodic job add", "SchedulePeriodicJobs", false,
     Nested("KVX_PeriodicJobsDlg", "AddJob", "KVX_EntryDlg", [](QDialog& d) { return NameEntry(d, "Job"); })},
    {"batch command add", "ManageBatchCommands", false,
     Nested("KVX_BatchCommandsDlg", "AddCommand", "KVX_EntryDlg", [](QDialog& d) { return NameEntry(d, "Batch"); })},
    {"space monitor add", "ManageSpaceMonitors", false,
     Nested("KVX_SpaceMonitorsDlg", "AddMonitor", "KVX_SpaceMonDlg",
            [](QDialog& d) {
              d.findChild<QLineEdit*>()->setText("/tmp");
              return KVX_DialogHandler::Accept;
            })},
};

}  // namespace

class TstClientLostServer : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  void lostWhileAWindowIsOpen_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) QTest::newRow(kRows[i].name) << i;
  }
  void lostWhileAWindowIsOpen() {
    QFETCH(int, row);
    const Row& step = kRows[row];
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    QVERIFY(!tree.empty());
    QVERIFY(server.AddCommand("C1", tree) != 0xFFFFFFFFu);
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow(step.selectCommand);
    QVERIFY(window);
    const int before = window->GetMessages().size();

    LosingScript script;
    KVX_QuorvellaCln* raw = window.get();
    // The server goes; the window's poll runs while the window is open (as
    // its timer would), whatever the window holds.
    auto lose = [&server, raw] {
      server.Kill();
      for (int i = 0; i < 4; ++i) Tick(raw);
    };
    step.script(script, lose, QString::fromStdString(tree));
    if (step.slot[0] != 0) {
      QVERIFY(QMetaObject::invokeMethod(window.get(), step.slot));
    } else {
      QAction preset;
      preset.setData(18);
      QVERIFY(QMetaObject::invokeMethod(window.get(), "WizardActionTriggered", Q_ARG(QAction*, &preset)));
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    // Once the windows are closed the lost connection is ended.
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface() == nullptr, kWaitMs);
    const QStringList added = window->GetMessages().mid(before);
    QVERIFY2(added.size() == 1 && added.first().contains(kLost), qPrintable(added.join('\n')));
    QVERIFY(script.Boxes().size() <= 1);  // only the row's own question
    QCOMPARE(window->GetAutoReconnect(), 1);

    QVERIFY(server.Start());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    QCOMPARE(window->GetMessages().mid(before).size(), 1);
  }

  // Results hold the poll while they are open, and use no connection: the
  // server that goes meanwhile is seen all the same, in the status bar at
  // once. Asked for a server afterwards, the window says it connects again
  // by itself (not to press Connect), and it does once the server is back.
  void lostWhileResultsAreOpen() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    const uint32_t id = server.AddCommand("C1", tree);
    QVERIFY(id != 0xFFFFFFFFu && server.RunCommand(id));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow(true);
    QVERIFY(window);
    const int before = window->GetMessages().size();

    GuiScript script;
    KVX_QuorvellaCln* raw = window.get();
    int lock = 0;
    QString status;
    script.ExpectDialog("KVX_SizeResultsDlg", "", [&](QDialog&) {
      lock = raw->GetUpdateLock();
      server.Kill();
      static_cast<void>(QTest::qWaitFor([&] { return raw->GetStatusText()->text() == kLostStatus; }, kWaitMs));
      status = raw->GetStatusText()->text();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewCommandReport"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lock, 1);
    QCOMPARE(status, QString(kLostStatus));

    script.ExpectBox("Error", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewCommandReport"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text,
             QString("Quorvella Client is not connected.\nThe connection to Quorvella Server was lost; the client "
                     "connects again when the server is back."));
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface() == nullptr, kWaitMs);
    QCOMPARE(window->GetStatusText()->text(), QString(kLostStatus));
    const QStringList added = window->GetMessages().mid(before);
    QVERIFY2(added.size() == 1 && added.first().contains(kLost), qPrintable(added.join('\n')));

    QVERIFY(server.Start());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
  }

  // The reports browser works on a connection of its own: while it is open
  // the window goes on following the server, sees a new command, tells a
  // restart at once and connects again as soon as the server is back; the
  // browser's own connection follows too, and its Refresh lists the report
  // the restarted server made.
  void windowFollowsTheServerWhileTheReportsBrowserIsOpen() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    const uint32_t first = server.AddCommand("C1", tree);
    QVERIFY(first != 0xFFFFFFFFu);
    QVERIFY(server.RunCommand(first));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow(false);
    QVERIFY(window);
    KVX_QuorvellaCln* raw = window.get();
    GuiScript script;
    bool newCommandSeen = false, lossSeen = false, backSeen = false;
    QStringList listed;
    script.ExpectDialog("KVX_SizeReportsDlg", "", [&](QDialog& dialog) {
      auto counted = [&dialog] {
        for (QLabel* label : dialog.findChildren<QLabel*>())
          if (label->text().startsWith("Reports: ")) return label->text();
        return QString();
      };
      listed << counted();
      const uint32_t second = server.AddCommand("C2", tree);
      if (second == 0xFFFFFFFFu) return KVX_DialogHandler::Reject;
      newCommandSeen =
          QTest::qWaitFor([&] { return raw->GetCommandsView()->topLevelItemCount() == 2; }, kWaitMs);
      server.Kill();
      lossSeen = QTest::qWaitFor([&] { return raw->GetStatusText()->text() == kLostStatus; }, kWaitMs);
      if (server.Start()) backSeen = QTest::qWaitFor([&] { return Connected(raw); }, kWaitMs);
      // A report made after the restart: the browser's Refresh shows it,
      // with no box about a lost connection.
      if (backSeen && server.RunCommand(second) && QMetaObject::invokeMethod(&dialog, "RefreshView"))
        listed << counted();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewAllReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(newCommandSeen);
    QVERIFY(lossSeen);
    QVERIFY(backSeen);
    QCOMPARE(listed, (QStringList{"Reports: 1", "Reports: 2"}));
  }

  // Opening a report of the browser while the server is stopped says why it
  // cannot, and the browser stays usable: with the server back the same row
  // opens.
  void openingAReportWhileTheServerIsDown() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    const uint32_t id = server.AddCommand("C1", tree);
    QVERIFY(id != 0xFFFFFFFFu && server.RunCommand(id));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow(false);
    QVERIFY(window);
    GuiScript script;
    bool opened = false, backUp = false;
    script.ExpectDialog("KVX_SizeReportsDlg", "", [&](QDialog& dialog) {
      auto* view = dialog.findChild<QTreeWidget*>();
      if (view == nullptr || view->topLevelItemCount() != 1) return KVX_DialogHandler::Reject;
      view->setCurrentItem(view->topLevelItem(0));
      server.Kill();
      if (!QMetaObject::invokeMethod(&dialog, "OpenReport")) return KVX_DialogHandler::Reject;
      backUp = server.Start() && dialog.isVisible() && view->topLevelItemCount() == 1;
      view->setCurrentItem(view->topLevelItem(0));
      opened = backUp && QMetaObject::invokeMethod(&dialog, "OpenReport");
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Error", QMessageBox::Ok);
    script.ExpectDialog("KVX_SizeResultsDlg", "");
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewAllReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(backUp);
    QVERIFY(opened);
    QCOMPARE(script.Boxes().size(), 1);
    const QString text = script.Boxes().first().text;
    QVERIFY2(text.startsWith("Cannot open report ") && text.contains(": the connection to Quorvella Server @ ") &&
                 text.endsWith(" is lost."),
             qPrintable(text));
  }
};

QTEST_MAIN(TstClientLostServer)
#include "tst_client_lost_server.moc"
