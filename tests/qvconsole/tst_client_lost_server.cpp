// A server that goes away while the client shows a window: every slot that
// opens a modal window and then uses the connection, with the server stopped
// while that window is open. No crash, one clear message, no polling of the
// lost server, and the connection comes back with the server.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QTimerEvent>
#include <QtTest>
#include <functional>
#include <iterator>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestleui/KVX_BatchCommandDlg.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;
const char* const kLost = "The connection to Quorvella Server @ 127.0.0.1:";
const char* const kLostStatus = "Connection to Quorvella Server lost";
const char* const kNotSent = " was lost while the dialog was open, and the server cannot be reached now";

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

// A change confirmed while the server is away: said in a warning, and its
// window opens again with it (cancelled here).
void Refused(LosingScript& s, const char* className, const char* title) {
  s.ExpectBox("Warning", QMessageBox::Ok);
  s.ExpectDialog(className, title, [](QDialog&) { return KVX_DialogHandler::Reject; });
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
    Refused(script, inner, "");
  };
}

const Row kRows[] = {
    {"analyze", "Analyze", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString& tree) {
       s.ExpectDialog("KVX_SizeDlg", "", [=](QDialog& d) {
         lose();
         return ConfirmEditor(d, tree);
       });
       Refused(s, "KVX_SizeDlg", "");
     }},
    {"add command", "AddCommand", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Add New Command", [=](QDialog& d) {
         lose();
         return NameEntry(d, "Added");
       });
       Refused(s, "KVX_EntryDlg", "Add New Command");
     }},
    {"edit command", "EditCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_SizeDlg", "", [=](QDialog& d) {
         lose();
         return ConfirmEditor(d, QString());
       });
       Refused(s, "KVX_SizeDlg", "");
     }},
    {"copy command", "CopyCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Copy Command", [=](QDialog& d) {
         lose();
         return NameEntry(d, "Copied");
       });
       Refused(s, "KVX_EntryDlg", "Copy Command");
     }},
    {"rename command", "RenameCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_EntryDlg", "Rename Command", [=](QDialog& d) {
         lose();
         return NameEntry(d, "Renamed");
       });
       Refused(s, "KVX_EntryDlg", "Rename Command");
     }},
    {"delete command", "DeleteCommand", true,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.beforeAnswer = lose;
       s.ExpectBox("Warning", QMessageBox::Ok);
       // Not deleted, said; the question comes again.
       s.ExpectBox("Warning", QMessageBox::Ok);
       s.ExpectBox("Warning", QMessageBox::Cancel);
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
       s.ExpectBox("Warning", QMessageBox::Ok);
     }},
    {"network drive", "ConnectNetworkDrive", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_ConnectNetworkDriveDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Accept;
       });
       Refused(s, "KVX_ConnectNetworkDriveDlg", "");
     }},
    {"network shares", "ManageNetworkShares", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVX_NetShareListDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Accept;
       });
       Refused(s, "KVX_NetShareListDlg", "");
     }},
    {"options", "AdvancedOptions", false,
     [](LosingScript& s, const std::function<void()>& lose, const QString&) {
       s.ExpectDialog("KVP_OptionsDlg", "", [=](QDialog&) {
         lose();
         return KVX_DialogHandler::Accept;
       });
       // The change made meanwhile was not saved: said, not dropped.
       Refused(s, "KVP_OptionsDlg", "");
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

// ---- a change confirmed across a restart of the server ----

// What a row works with: the server, the window, and a second folder of the
// server to add as an input.
struct Across {
  QvClientServer* server;
  uint32_t commandId;
  QString more;
  LosingScript* script;
};

// The windows on the way to the one that takes the change: each answers
// with its step (an outer list runs its own slot, a name entry is filled).
using Step = std::pair<const char*, std::function<Verdict(QDialog&)>>;

Step Opens(const char* outer, const char* slot, bool selectFirst = false) {
  return {outer, [=](QDialog& dialog) {
            if (selectFirst)
              if (auto* view = dialog.findChild<QTreeWidget*>(); view != nullptr && view->topLevelItemCount() > 0) {
                view->setCurrentItem(view->topLevelItem(0));
                view->topLevelItem(0)->setSelected(true);
              }
            QMetaObject::invokeMethod(&dialog, slot);
            return KVX_DialogHandler::Reject;
          }};
}

Step Named(const char* name) {
  return {"KVX_EntryDlg", [=](QDialog& dialog) { return NameEntry(dialog, name); }};
}

struct ChangeRow {
  const char* name;
  const char* slot;
  bool selectCommand;
  // Made on the server before the window connects; true on success.
  std::function<bool(Across&)> prepare;
  std::vector<Step> way;
  const char* dialogClass;
  // The warning's first words when the change cannot be sent.
  const char* notDone;
  std::function<void(QDialog&, const Across&)> change;
  // The change is still shown (the window opened again with it).
  std::function<bool(QDialog&, const Across&)> shows;
  std::function<void(QDialog&)> confirm;
  // The server holds the change.
  std::function<bool(Across&)> sent;
};

bool Prepared(Across&) { return true; }

KVX_SizeDlg& Editor(QDialog& dialog) { return static_cast<KVX_SizeDlg&>(dialog); }

void ClickOk(QDialog& dialog) {
  QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

void ClickSave(QDialog& dialog) {
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
    if (button->text() == "Save") button->click();
}

uint32_t InputsOf(Across& a, const char* name) {
  uint32_t status = 0, id = 0;
  KVX_SizeCommand command(nullptr);
  KVX_QuorvellaInterface* seed = a.server->Seed();
  if (seed == nullptr || !seed->IsCommandExists(name, &status, &id) || status != 1 || !seed->GetCommand(id, &command))
    return 0;
  return command.GetInputs()->Count();
}

bool CommandExists(Across& a, const char* name) {
  uint32_t status = 0, id = 0;
  return a.server->Seed() != nullptr && a.server->Seed()->IsCommandExists(name, &status, &id) && status == 1;
}

QString JobTime(Across& a, const char* name) {
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* job = nullptr;
  if (a.server->Seed() == nullptr || !a.server->Seed()->GetPeriodicJobs(&jobs) || !jobs.GetJobA(name, &job))
    return QString();
  return QString::fromUtf8(job->GetTimeOfDay());
}

// The job dialog set to a daily start at time.
std::function<void(QDialog&, const Across&)> Daily(QTime time) {
  return [=](QDialog& dialog, const Across&) {
    dialog.findChild<QComboBox*>("timeUnits")->setCurrentText("Days");
    dialog.findChild<QTimeEdit*>("timeOfDay")->setTime(time);
  };
}
std::function<bool(QDialog&, const Across&)> ShowsTime(QTime time) {
  return [=](QDialog& dialog, const Across&) { return dialog.findChild<QTimeEdit*>("timeOfDay")->time() == time; };
}

QString MonitorPaths(Across& a) {
  KVX_SpaceMonList monitors;
  if (a.server->Seed() == nullptr || !a.server->Seed()->GetSpaceMonitorList(&monitors, 0)) return QString();
  QStringList paths;
  for (auto* item = monitors.GetHead(); item != nullptr; item = item->GetNext())
    paths << QString("%1 every %2").arg(QString::fromUtf8(item->GetPayload()->GetPath())).arg(item->GetPayload()->GetFrequency());
  return paths.join("|");
}

const ChangeRow kChangeRows[] = {
    {"add command", "AddCommand", false, Prepared, {Named("Added")}, "KVX_SizeDlg", "The command was not added",
     [](QDialog& d, const Across& a) { Editor(d).GetInputsWidget()->AddInput(a.more, 0); },
     [](QDialog& d, const Across&) { return Editor(d).GetInputsWidget()->GetInputCount() == 1; },
     [](QDialog& d) { QTest::mouseClick(Editor(d).GetMainButton(), Qt::LeftButton); },
     [](Across& a) { return InputsOf(a, "Added") == 1; }},
    {"edit command", "EditCommand", true, Prepared, {}, "KVX_SizeDlg", "The command was not saved",
     [](QDialog& d, const Across& a) { Editor(d).GetInputsWidget()->AddInput(a.more, 0); },
     [](QDialog& d, const Across&) { return Editor(d).GetInputsWidget()->GetInputCount() == 2; },
     [](QDialog& d) { QTest::mouseClick(Editor(d).GetMainButton(), Qt::LeftButton); },
     [](Across& a) { return InputsOf(a, "C1") == 2; }},
    {"copy command", "CopyCommand", true, Prepared, {}, "KVX_EntryDlg", "The command was not copied",
     [](QDialog& d, const Across&) { d.findChild<QLineEdit*>()->setText("Copied"); },
     [](QDialog& d, const Across&) { return d.findChild<QLineEdit*>()->text() == "Copied"; }, [](QDialog&) {},
     [](Across& a) { return CommandExists(a, "Copied") && CommandExists(a, "C1"); }},
    {"rename command", "RenameCommand", true, Prepared, {}, "KVX_EntryDlg", "The command was not renamed",
     [](QDialog& d, const Across&) { d.findChild<QLineEdit*>()->setText("Renamed"); },
     [](QDialog& d, const Across&) { return d.findChild<QLineEdit*>()->text() == "Renamed"; }, [](QDialog&) {},
     [](Across& a) { return CommandExists(a, "Renamed") && !CommandExists(a, "C1"); }},
    {"options", "AdvancedOptions", false, Prepared, {}, "KVP_OptionsDlg", "The options were not saved",
     [](QDialog& d, const Across&) { d.findChild<QLineEdit*>("emailServer")->setText("mail.example.test"); },
     [](QDialog& d, const Across&) { return d.findChild<QLineEdit*>("emailServer")->text() == "mail.example.test"; },
     ClickOk,
     [](Across& a) {
       KVP_Config config(135);
       KVX_SizeConfigUser user(&config, nullptr);
       return a.server->Seed() != nullptr && a.server->Seed()->GetUserConfig(&config, &user) &&
              QString::fromUtf8(user.GetEmailServer()) == "mail.example.test";
     }},
    {"periodic job add", "SchedulePeriodicJobs", false, Prepared,
     {Opens("KVX_PeriodicJobsDlg", "AddJob"), Named("Job")}, "KVX_PeriodicJobDlg", "The periodic job was not added",
     [](QDialog& d, const Across& a) {
       // A job runs at least one command: C1, from the job's own picker.
       a.script->ExpectDialog("KVX_CommandSelectDlg", "", [](QDialog& picker) {
         auto* view = picker.findChild<QTreeWidget*>();
         if (view->topLevelItemCount() != 1) return KVX_DialogHandler::Reject;
         view->setCurrentItem(view->topLevelItem(0));
         view->topLevelItem(0)->setSelected(true);
         QMetaObject::invokeMethod(&picker, "Accept");
         return KVX_DialogHandler::Accept;
       });
       QMetaObject::invokeMethod(&d, "AddCommand");
       Daily(QTime(7, 5))(d, a);
     },
     ShowsTime(QTime(7, 5)), ClickSave, [](Across& a) { return JobTime(a, "Job") == "07:05"; }},
    {"periodic job edit", "SchedulePeriodicJobs", false,
     [](Across& a) { return a.server->AddPeriodicJob("Nightly", {a.commandId}); },
     {Opens("KVX_PeriodicJobsDlg", "EditJob", true)}, "KVX_PeriodicJobDlg", "The periodic job was not saved",
     Daily(QTime(8, 10)), ShowsTime(QTime(8, 10)), ClickSave,
     [](Across& a) { return JobTime(a, "Nightly") == "08:10"; }},
    {"batch command add", "ManageBatchCommands", false, Prepared,
     {Opens("KVX_BatchCommandsDlg", "AddCommand"), Named("Batch")}, "KVX_BatchCommandDlg",
     "The batch command was not added",
     [](QDialog& d, const Across&) {
       auto& editor = static_cast<KVX_BatchCommandDlg&>(d);
       editor.AddShareRow(editor.AddHostRow("srv"), "one");
       for (QTreeWidgetItem* row : d.findChild<QTreeWidget*>("commands")->findItems("C1", Qt::MatchExactly))
         row->setCheckState(0, Qt::Checked);
     },
     [](QDialog& d, const Across&) { return d.findChild<QTreeWidget*>("hosts")->topLevelItemCount() == 1; },
     ClickSave,
     [](Across& a) {
       KVX_BatchCommand stored;
       return a.server->Seed() != nullptr && a.server->Seed()->GetBatchCommand("Batch", &stored);
     }},
    {"batch command edit", "ManageBatchCommands", false,
     [](Across& a) { return a.server->AddBatchCommand("b1", "C1", {{"srv", {"//srv/one"}}}); },
     {Opens("KVX_BatchCommandsDlg", "EditCommand", true)}, "KVX_BatchCommandDlg", "The batch command was not saved",
     [](QDialog& d, const Across&) { d.findChild<QComboBox*>("mode")->setCurrentIndex(1); },
     [](QDialog& d, const Across&) { return d.findChild<QComboBox*>("mode")->currentIndex() == 1; }, ClickSave,
     [](Across& a) {
       KVX_BatchCommand stored;
       return a.server->Seed() != nullptr && a.server->Seed()->GetBatchCommand("b1", &stored) &&
              stored.GetProcessMode() == 1;
     }},
    {"space monitor add", "ManageSpaceMonitors", false, Prepared, {Opens("KVX_SpaceMonitorsDlg", "AddMonitor")},
     "KVX_SpaceMonDlg", "The space monitor was not added",
     [](QDialog& d, const Across& a) { d.findChild<QLineEdit*>()->setText(a.more); },
     [](QDialog& d, const Across& a) { return d.findChild<QLineEdit*>()->text() == a.more; }, ClickOk,
     [](Across& a) { return MonitorPaths(a).startsWith(a.more + " every "); }},
    {"space monitor edit", "ManageSpaceMonitors", false,
     [](Across& a) { return a.server->AddSpaceMonitors(1, a.more.toStdString(), 5); },
     {Opens("KVX_SpaceMonitorsDlg", "EditMonitor", true)}, "KVX_SpaceMonDlg", "The space monitor was not saved",
     [](QDialog& d, const Across&) { d.findChildren<QSpinBox*>()[0]->setValue(7); },
     [](QDialog& d, const Across&) { return d.findChildren<QSpinBox*>()[0]->value() == 7; }, ClickOk,
     [](Across& a) { return MonitorPaths(a) == a.more + " every 7"; }},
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
    // Besides the row's own question (asked again after a change was not
    // sent), only the warnings that it was not sent.
    QSet<QString> others;
    for (const KVX_BoxRecord& box : script.Boxes())
      if (!box.text.contains(kNotSent)) others << box.text;
    QVERIFY2(others.size() <= 1, qPrintable(QStringList(others.values()).join('\n')));
    QCOMPARE(window->GetAutoReconnect(), 1);

    QVERIFY(server.Start());
    QTRY_VERIFY_WITH_TIMEOUT(Connected(window.get()), kWaitMs);
    QCOMPARE(window->GetMessages().mid(before).size(), 1);
  }

  // A change made in a window while the server is killed and started again
  // is either sent, on a new connection, or said and kept: confirmed while
  // the server is still away, a warning says it was not sent and the window
  // opens again with it; confirmed again once the server is back, it is
  // sent. Confirmed after the server is back, it is sent at once.
  void changeAcrossARestart_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("downAtConfirm");
    for (int i = 0; i < static_cast<int>(std::size(kChangeRows)); ++i) {
      QTest::newRow(qPrintable(QString(kChangeRows[i].name) + ", server back")) << i << false;
      QTest::newRow(qPrintable(QString(kChangeRows[i].name) + ", server still away")) << i << true;
    }
  }
  void changeAcrossARestart() {
    QFETCH(int, row);
    QFETCH(bool, downAtConfirm);
    const ChangeRow& step = kChangeRows[row];
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    LosingScript script;
    Across across{&server, 0, QString::fromStdString(server.MakeTree("more", 1, 2)), &script};
    QVERIFY(!tree.empty() && !across.more.isEmpty());
    across.commandId = server.AddCommand("C1", tree);
    QVERIFY(across.commandId != 0xFFFFFFFFu);
    QVERIFY(step.prepare(across));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow(step.selectCommand);
    QVERIFY(window);
    KVX_QuorvellaCln* raw = window.get();
    const int before = raw->GetMessages().size();

    bool restarted = false, kept = false;
    for (const Step& way : step.way) script.ExpectDialog(way.first, "", way.second);
    script.ExpectDialog(step.dialogClass, "", [&](QDialog& dialog) {
      step.change(dialog, across);
      server.Kill();
      for (int i = 0; i < 4; ++i) Tick(raw);
      if (downAtConfirm) {
        script.ExpectBox("Warning", QMessageBox::Ok);
        script.ExpectDialog(step.dialogClass, "", [&](QDialog& again) {
          kept = step.shows(again, across);
          restarted = server.Start();
          step.confirm(again);
          return KVX_DialogHandler::Accept;
        });
      } else {
        restarted = server.Start();
      }
      step.confirm(dialog);
      return KVX_DialogHandler::Accept;
    });
    QVERIFY(QMetaObject::invokeMethod(raw, step.slot));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(restarted);
    QVERIFY2(step.sent(across), "the server does not hold the change");
    if (downAtConfirm) {
      QVERIFY(kept);
      const QString text = script.Boxes().first().text;
      QVERIFY2(text.startsWith(QString(step.notDone) + ": the connection to Quorvella Server @ 127.0.0.1:") &&
                   text.contains(kNotSent) && text.endsWith("or cancel to drop them."),
               qPrintable(text));
    } else {
      QCOMPARE(script.Boxes().size(), 0);
    }
    // The window goes on with the server: the loss was told once, and no
    // other warning or error.
    QTRY_VERIFY_WITH_TIMEOUT(Connected(raw), kWaitMs);
    QStringList alerts;
    for (const QString& line : raw->GetMessages().mid(before))
      if (!line.contains(" Information: ")) alerts << line;
    QVERIFY2(alerts.size() == 1 && alerts.first().contains(kLost), qPrintable(alerts.join('\n')));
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
    script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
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
    // Found while the results held the window: it said when it connects again.
    QVERIFY2(added.first().endsWith("The client connects again when the server is back and the open window is "
                                    "closed."),
             qPrintable(added.first()));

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

  // Opening a report of the browser, or analyzing the reports per host or
  // their history, while the server is stopped says why it cannot, and the
  // browser stays usable: with the server back the same entries open.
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
    const char* const kEntries[] = {"OpenReport", "AnalyzeHosts", "AnalyzeHistory"};
    bool opened = false, backUp = false;
    script.ExpectDialog("KVX_SizeReportsDlg", "", [&](QDialog& dialog) {
      auto* view = dialog.findChild<QTreeWidget*>();
      if (view == nullptr || view->topLevelItemCount() != 1) return KVX_DialogHandler::Reject;
      view->setCurrentItem(view->topLevelItem(0));
      server.Kill();
      for (const char* entry : kEntries)
        if (!QMetaObject::invokeMethod(&dialog, entry)) return KVX_DialogHandler::Reject;
      backUp = server.Start() && dialog.isVisible() && view->topLevelItemCount() == 1;
      view->setCurrentItem(view->topLevelItem(0));
      opened = backUp;
      for (const char* entry : kEntries) opened = opened && QMetaObject::invokeMethod(&dialog, entry);
      return KVX_DialogHandler::Reject;
    });
    for (size_t i = 0; i < std::size(kEntries); ++i) script.ExpectBox("Error", QMessageBox::Ok);
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    script.ExpectDialog("KVX_SizeResultsDlg", "");
    script.ExpectDialog("KVX_SizeHostsDlg", "");
    script.ExpectDialog("KVX_SizeHistoryDlg", "");
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewAllReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(backUp);
    QVERIFY(opened);
    QCOMPARE(script.Boxes().size(), 3);
    const QStringList actions = {"open report \\d+", "analyze the disk space usage per host",
                                 "analyze the disk space usage history"};
    for (int i = 0; i < actions.size(); ++i) {
      const QRegularExpression said("^Cannot " + actions[i] +
                                    ": the connection to Quorvella Server @ 127\\.0\\.0\\.1:\\d+ is lost\\.$");
      QVERIFY2(said.match(script.Boxes()[i].text).hasMatch(), qPrintable(script.Boxes()[i].text));
    }
  }

  // Two reports compared while the server is stopped: the progress window
  // ends saying why the comparison failed, not only that it did.
  void compareWhileTheServerIsDownSaysWhy() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    const uint32_t id = server.AddCommand("C1", tree);
    QVERIFY(id != 0xFFFFFFFFu && server.RunCommand(id) && server.RunCommand(id));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow(false);
    QVERIFY(window);
    GuiScript script;
    QString status;
    script.ExpectDialog("KVX_SizeReportsDlg", "", [&](QDialog& dialog) {
      auto* view = dialog.findChild<QTreeWidget*>();
      if (view == nullptr || view->topLevelItemCount() != 2) return KVX_DialogHandler::Reject;
      view->setCurrentItem(view->topLevelItem(0));
      view->selectAll();
      server.Kill();
      QMetaObject::invokeMethod(&dialog, "CompareReports");
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_SizeChangeOptionsDlg", "");
    script.ExpectDialog("KVX_ProgressDlgEx", "", [&](QDialog& progress) {
      auto* label = progress.findChild<KVX_StatusLabel*>();
      if (label == nullptr) return KVX_DialogHandler::Reject;
      static_cast<void>(QTest::qWaitFor([&] { return label->GetText().startsWith("Operation Failed"); }, kWaitMs));
      status = label->GetText();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewAllReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QRegularExpression said(
        "^Operation Failed: the connection to Quorvella Server @ 127\\.0\\.0\\.1:\\d+ was lost$");
    QVERIFY2(said.match(status).hasMatch(), qPrintable(status));
  }
};

QTEST_MAIN(TstClientLostServer)
#include "tst_client_lost_server.moc"
