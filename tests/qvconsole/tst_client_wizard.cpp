// The analysis wizard over a real server: what a preset stores (inputs from
// the server's local disks, rules, logic, title), the user name entry and a
// wizard command that is already active.
#include <QAction>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

// An upper limit of one minute, not a fixed delay: the waits poll and end as soon as their
// condition holds.
constexpr int kWaitMs = 60000;
// Stands for "no id" with commands and tasks alike. Variables start with it, so a value that was
// never filled in can be recognised.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// Trust and the saved connection must be in place before the window starts, because the window
// then connects by itself. The result is nullptr if a step fails or no interface appears in time.
std::unique_ptr<KVX_QuorvellaCln> Connect(QvClientServer& server) {
  if (!server.TrustInClient() || !server.SaveConnection()) return nullptr;
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    if (window->GetInterface() != nullptr) return window;
    // qWait() keeps the event loop running, without which the window could not get on with
    // connecting.
    QTest::qWait(20);
  }
  return nullptr;
}

// Clicks the preset's entry of the Wizard menu.
bool ClickPreset(KVX_QuorvellaCln* window, int preset) {
  for (QAction* action : window->GetWizardMenu()->actions()) {
    // Separators are skipped first: they carry no data, which converts to 0 and would pass for
    // preset 0.
    if (action->isSeparator() || action->data().toInt() != preset) continue;
    // The signal is emitted directly below, which works on disabled entries too. A user could not
    // click those, so both the entry and the menu are checked here.
    if (!action->isEnabled() || !window->GetWizardMenu()->isEnabled()) return false;
    emit window->GetWizardMenu()->triggered(action);
    return true;
  }
  return false;
}

uint32_t IdOf(QvClientServer& server, const QString& name) {
  uint32_t status = 0, id = kNoId;
  // The call succeeding is not enough: only status 1 means the name was found, and anything else
  // becomes kNoId.
  if (!server.Seed()->IsCommandExists(name.toUtf8().constData(), &status, &id) || status != 1) return kNoId;
  return id;
}

// Stops the command and waits until the server holds it idle.
bool StopAndWait(QvClientServer& server, uint32_t id) {
  server.Seed()->StopCommand(id);
  QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    uint32_t status = 0, task = 0;
    if (!server.Seed()->GetCommandStatus(id, &status, &task)) return false;
    // 11, 12 and 14 count as still active, so the wait goes on. Another value ends it, such as the
    // 10 that the cancelled test expects of a command that was not run.
    if (status != 11 && status != 12 && status != 14) return true;
    QTest::qWait(20);
  }
  return false;
}

// "type operator value unit" of the rules the presets use.
QStringList Rules(KVX_SearchRuleList* rules) {
  QStringList out;
  for (auto* item = rules->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    const uint32_t type = rule->GetRuleType();
    // The type number decides the cast: 7 is a size rule, 8 to 10 share the time rule class, 21 is
    // a user rule. "7 2 10 2" is thus type 7, operator 2, value 10, unit 2. Other types give only
    // their number.
    if (type == 7) {
      auto* size = static_cast<KVX_SearchRuleSize*>(rule);
      out << QString("%1 %2 %3 %4").arg(type).arg(size->GetOperator()).arg(size->GetValue()).arg(size->GetUnit());
    } else if (type >= 8 && type <= 10) {
      auto* time = static_cast<KVX_SearchRuleTime*>(rule);
      out << QString("%1 %2 %3 %4").arg(type).arg(time->GetOperator()).arg(time->GetValue()).arg(time->GetUnit());
    } else if (type == 21) {
      auto* user = static_cast<KVX_SearchRuleUser*>(rule);
      out << QString("%1 %2 %3").arg(type).arg(user->GetOperator()).arg(user->GetUserName());
    } else {
      out << QString::number(type);
    }
  }
  return out;
}

// The server's local disks, each once, in its order.
QStringList LocalDisks(QvClientServer& server) {
  KVX_DiskVolumeList volumes;
  QStringList paths;
  // The text in brackets cannot equal a real path, so a failed request shows up in the comparison
  // instead of passing for a server without disks.
  if (!server.Seed()->GetDiskVolumeList(&volumes)) return {"(no volume list)"};
  for (auto* item = volumes.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetType() == 1 && !paths.contains(item->GetPayload()->GetPath()))
      paths << QString::fromUtf8(item->GetPayload()->GetPath());
  return paths;
}

QStringList Inputs(KVX_SizeCommand& command) {
  QStringList paths;
  for (auto* item = command.GetInputs()->GetHead(); item != nullptr; item = item->GetNext()) {
    // A single input of another kind replaces the whole result, so a list of paths always means
    // directories only.
    if (item->GetPayload() != KVX_INPUT_DIRECTORY) return {"(not a directory)"};
    paths << QString::fromUtf8(item->GetName());
  }
  return paths;
}

}  // namespace

// Each test runs its own server and looks at it from two sides: the window is clicked like a
// user's, while Seed() reads and prepares the stored commands independently of it. The server is
// declared before the window and so outlives it.
class TstClientWizard : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // A preset stores its command over the server's local disks with its
  // rules and title, then starts it. A reused command held OR; the presets
  // of two rules combine them with AND.
  void presetStoresItsCommand_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rules");
    QTest::newRow("accessed 3 years ago")
        << 12 << "" << "Analyze Files Accessed More Than 3 Years Ago" << "Files Last Accessed More Than 3 Years Ago"
        << QStringList{"8 2 3 3"};
    QTest::newRow("large, modified long ago") << 16 << "" << "Analyze Large Files Modified Long Time Ago"
                                              << "Large Files Modified Long Time Ago"
                                              << QStringList{"10 2 3 3", "7 2 10 2"};
    // The name is stored in capitals in the rule but shown in the title as it was typed.
    QTest::newRow("owner") << 18 << "bob" << "Analyze Files Created By a Specific User" << "Files Owned By - bob"
                           << QStringList{"21 0 BOB"};
    // As long as the entry keeps, in letters of three bytes: whole.
    const QString longest = QString(43, QChar(0x20AC));
    QTest::newRow("owner of 129 bytes") << 18 << longest << "Analyze Files Created By a Specific User"
                                        << "Files Owned By - " + longest << QStringList{"21 0 " + longest};
  }
  void presetStoresItsCommand() {
    QFETCH(int, preset);
    QFETCH(QString, user);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QStringList, rules);
    QvClientServer server;
    QVERIFY(server.Start());
    // A reused command: an old input and rule logic OR.
    const std::string old = server.MakeTree("old", 1, 1);
    // The command is created under the preset's own name, so the preset finds it and reuses it.
    // The seeded id is compared later to show that no second command was added.
    const uint32_t seeded = server.AddCommand(name.toUtf8().constData(), old);
    QVERIFY(seeded != kNoId);
    // A stopped run shows its report only when it stored one.
    GuiScriptAllowing script("KVX_SizeResultsDlg", true);
    auto window = Connect(server);
    QVERIFY(window);
    if (!user.isEmpty()) {
      script.ExpectDialog("KVX_EntryDlg", "Enter User Name", [&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText(user);
        return KVX_DialogHandler::Accept;
      });
    }
    // The run shows its progress; the user stops it there.
    script.ExpectDialog("KVX_SizeProcessDlgEx", name.toUtf8().constData(), [&](QDialog& dialog) {
      auto& progress = static_cast<KVX_SizeProcessDlgEx&>(dialog);
      // The click has to wait until the button is enabled. The second wait then holds the dialog
      // open until the stop has taken effect and the button is disabled again.
      if (QTest::qWaitFor([&] { return progress.GetStopButton()->isEnabled(); }, kWaitMs))
        QTest::mouseClick(progress.GetStopButton(), Qt::LeftButton);
      static_cast<void>(QTest::qWaitFor([&] { return !progress.GetStopButton()->isEnabled(); }, kWaitMs));
      return KVX_DialogHandler::Reject;
    });
    // The dialogs run inside this call, in the order expected above: first the name entry, if the
    // preset has one, then the progress.
    QVERIFY(ClickPreset(window.get(), preset));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const uint32_t id = IdOf(server, name);
    QCOMPARE(id, seeded);
    // The run must have ended before the stored command is read and compared.
    QVERIFY(StopAndWait(server, id));

    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(id, &stored));
    // Equality also shows that the old input was replaced and not merely joined by the disks.
    QCOMPARE(Inputs(stored), LocalDisks(server));
    QCOMPARE(Rules(stored.GetSearchRules()), rules);
    QCOMPARE(stored.GetSearchRules()->GetRuleLogic(), KVX_LOGIC_AND);
    QCOMPARE(QString::fromUtf8(stored.GetReportTitle()), title);
    // The run was started.
    uint32_t status = 0, task = kNoId;
    QVERIFY(server.Seed()->GetCommandStatus(id, &status, &task));
    // A task id is present only if the preset started the command after storing it.
    QVERIFY(task != kNoId);
  }

  // A user name longer than the entry keeps is refused by name and asked
  // again, never cut to another user's name.
  void tooLongUserNameIsAskedAgain() {
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = Connect(server);
    QVERIFY(window);
    QString kept;
    script.ExpectDialog("KVX_EntryDlg", "Enter User Name", [](QDialog& dialog) {
      // 43 letters of three bytes and one of a single byte make 130 bytes, one more than the entry
      // keeps.
      dialog.findChild<QLineEdit*>()->setText(QString(43, QChar(0x20AC)) + "b");
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    script.ExpectDialog("KVX_EntryDlg", "Enter User Name", [&](QDialog& dialog) {
      // Read before anything is typed, so it shows what the second dialog offers: the refused name
      // in full, ready to be shortened. Rejecting then ends the loop of questions.
      kept = dialog.findChild<QLineEdit*>()->text();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(ClickPreset(window.get(), 18));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().value(0).text, QString("User Name is too long: at most 129 bytes."));
    QCOMPARE(kept, QString(43, QChar(0x20AC)) + "b");
  }

  // No user name: the command on the server stays as it was.
  void cancelledUserNameStoresNothing() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string old = server.MakeTree("old", 1, 1);
    const uint32_t id = server.AddCommand("Analyze Files Created By a Specific User", old);
    QVERIFY(id != kNoId);
    GuiScript script;
    auto window = Connect(server);
    QVERIFY(window);
    script.ExpectDialog("KVX_EntryDlg", "Enter User Name", [](QDialog&) { return KVX_DialogHandler::Reject; });
    QVERIFY(ClickPreset(window.get(), 18));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(id, &stored));
    // The preset had found this command by its name, so these checks show that nothing was written
    // before the user name was known.
    QCOMPARE(Inputs(stored), QStringList{QString::fromStdString(old)});
    QCOMPARE(stored.GetSearchRules()->GetRuleCount(), 0u);
    uint32_t status = 0, task = 0;
    QVERIFY(server.Seed()->GetCommandStatus(id, &status, &task));
    QCOMPARE(status, 10u);
  }

  // A wizard command that is still active is not started again.
  void activeWizardCommandIsNotStartedAgain() {
    QvClientServer server;
    QVERIFY(server.Start());
    const char* name = "Analyze Files Accessed More Than 3 Years Ago";
    const uint32_t id = server.AddCommand(name, "/usr");
    QVERIFY(id != kNoId);
    {
      KVX_SizeCommand command(nullptr);
      QVERIFY(server.Seed()->GetCommand(id, &command));
      command.SetPerfMode(2);
      command.SetMaxScanThreads(1);
      // GetCommand() filled a local object, so the two settings reach the server only through this
      // call. That has to happen before the start for the run to use them.
      QVERIFY(server.Seed()->SetCommand(id, &command));
    }
    uint32_t task = 0;
    QVERIFY(server.Seed()->StartCommand(id, 0, &task));
    // A paused run cannot finish on its own, so the command is certain to be still active when the
    // preset is clicked, however fast the machine is.
    QVERIFY(server.Seed()->PauseCommand(id));
    GuiScript script;
    auto window = Connect(server);
    QVERIFY(window);
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(ClickPreset(window.get(), 12));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().first().text, QString("The disk space analysis wizard command is already active."));
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(id, &stored));
    // The refusal comes before anything is stored: the input is still "/usr", not the local disks,
    // and no rule was added.
    QCOMPARE(Inputs(stored), QStringList{"/usr"});
    QCOMPARE(stored.GetSearchRules()->GetRuleCount(), 0u);
    // Ends the paused run before the server goes away with the test.
    QVERIFY(StopAndWait(server, id));
  }
};

QTEST_MAIN(TstClientWizard)
#include "tst_client_wizard.moc"
