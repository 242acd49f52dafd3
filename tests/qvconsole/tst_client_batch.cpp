// Batch analysis commands: the list over a real server opened from the main
// window, adding and editing through the batch command editor, deleting
// until the server refuses, and following a run over a loopback SMB share.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <unistd.h>

#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libtrestleui/KVX_BatchCommandDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/dialogs/KVX_BatchCommandsDlg.h"
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/samba_fixture.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

constexpr const char* kEditorAdd = "Add Batch Analysis Command";

QTreeWidgetItem* CommandRow(QTreeWidget* list, const QString& name) { return RowWithText(list, 0, name); }

// The editor's rows: one server with one share (when share is not empty)
// and the analysis command of that name checked.
void FillEditor(QDialog& dialog, const QString& host, const QString& share, const QString& command) {
  auto& editor = *qobject_cast<KVX_BatchCommandDlg*>(&dialog);
  QTreeWidgetItem* hostRow = editor.AddHostRow(host);
  if (!share.isEmpty()) editor.AddShareRow(hostRow, share);
  QTreeWidgetItem* commandRow = CommandRow(dialog.findChild<QTreeWidget*>("commands"), command);
  if (commandRow != nullptr) commandRow->setCheckState(0, Qt::Checked);
}

// Refuses to delete one batch command, as a server does that cannot.
class RefusingInterface : public KVX_QuorvellaInterface {
 public:
  QByteArray refused;
  int DeleteBatchCommand(const char* commandName) override {
    if (refused == commandName) return 0;
    return KVX_QuorvellaInterface::DeleteBatchCommand(commandName);
  }
};

// A batch command on the server running command over host's share.
bool AddBatch(KVX_QuorvellaInterface* client, const char* name, uint32_t commandId, const char* command,
              const std::string& host, const std::string& share) {
  KVX_BatchCommand batch(name);
  KVX_BatchHost* hostEntry = nullptr;
  return batch.AddCommand(commandId, command) && batch.AddHost(host.c_str(), &hostEntry) &&
         hostEntry->AddShare(share.c_str()) && client->AddBatchCommand(name, &batch);
}

uint32_t BatchCount(QvClientServer& server) {
  KVX_ConfigObj* index = nullptr;
  if (!server.Seed()->GetBatchCommandsIndex(&index) || index == nullptr) return 0xFFFFFFFFu;
  const uint32_t count = index->GetFieldCount();
  index->Destroy();
  return count;
}

// Whether the server (root, with the kernel's SMB client) can mount a share
// here.
bool CanMountShares() {
  if (geteuid() != 0) return false;
  QFile filesystems("/proc/filesystems");
  if (!filesystems.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = filesystems.readAll();
  return (text.contains("\tcifs") || text.contains("\tsmb3")) &&
         (QFile::exists("/usr/sbin/mount.cifs") || QFile::exists("/sbin/mount.cifs"));
}

}  // namespace

class TstClientBatch : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  void statusNames() {
    const struct {
      uint32_t status;
      const char* text;
    } cases[] = {{0, "Failed"},   {1, "Completed"}, {10, "Idle"},  {11, "Running"},
                 {12, "INV"},     {14, "Pending"},  {17, "Canceled"}, {22, "Completed With Errors"},
                 {23, "INV"},     {24, "Aborted"}};
    for (const auto& c : cases) QCOMPARE(QString(KVX_BatchCommandsDlg::GetStatusString(c.status)), QString(c.text));
  }

  // From the window: an empty list, two commands added, a taken name, an
  // editor cancelled or left without a share, and an edit.
  void batchCommandsOverServer() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("c1") != 0xFFFFFFFFu);
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    int lockSeen = 0;
    script.ExpectDialog("KVX_BatchCommandsDlg", "Batch Disk Space Analysis Commands", [&](QDialog& d) {
      lockSeen = window->GetUpdateLock();
      CommandsScenario(server, *qobject_cast<KVX_BatchCommandsDlg*>(&d), script);
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "ManageBatchCommands");
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lockSeen, 1);
    QCOMPARE(window->GetUpdateLock(), 0);
  }

  // Three selected, the second refused: the first is gone, the third stays
  // and the list is left as drawn.
  void deleteStopsAtRefusedCommand() {
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t c1 = server.AddCommand("c1");
    for (const char* name : {"b1", "b2", "b3"}) QVERIFY(AddBatch(server.Seed(), name, c1, "c1", "h", "//h/s"));
    auto client = LoginClient<RefusingInterface>(server);
    QVERIFY(client);
    GuiScript script;
    KVX_BatchCommandsDlg dialog(nullptr, nullptr, nullptr, client.get());
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 7u);
    QCOMPARE(dialog.FillDialog(), 1);
    QTreeWidget* view = dialog.GetCommandsView();
    QCOMPARE(ColumnOf(view, 1), QStringList({"b1", "b2", "b3"}));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("3 Batch Analysis Commands Configured"));

    // Nothing selected: the messages, nothing deleted.
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "EditCommand");
    QMetaObject::invokeMethod(&dialog, "DeleteCommand");
    QCOMPARE(script.Boxes()[0].text, QString("Select a batch command to edit."));
    QCOMPARE(script.Boxes()[1].text, QString("Select a batch command to delete."));

    QTreeWidgetItem* top = view->topLevelItem(0);
    view->selectAll();
    view->setCurrentItem(top, 0, QItemSelectionModel::NoUpdate);
    client->refused = "b2";
    ReportedErrors errors;
    QMetaObject::invokeMethod(&dialog, "DeleteCommand");
    QVERIFY(errors.Contains("KVX_BatchCommandsDlg::DeleteCommand: cannot delete batch command"));
    KVX_BatchCommand batch;
    QVERIFY(!server.Seed()->GetBatchCommand("b1", &batch));
    QVERIFY(server.Seed()->GetBatchCommand("b3", &batch));
    QCOMPARE(view->topLevelItem(0), top);
    QCOMPARE(ColumnOf(view, 1), QStringList({"b1", "b2", "b3"}));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A run over the loopback SMB share, opened from the list: idle, held
  // pending while the server runs no batch task, stopped, run to its end,
  // and closed when its status can no longer be read.
  void batchProcessOverSambaShare() {
    QvSambaServer samba;
    if (!samba.Start({"one"})) QSKIP(qPrintable(QString::fromStdString(samba.Reason())));
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t c1 = server.AddCommand("c1");
    m_sambaPort = samba.Port();
    m_canMount = CanMountShares();
    const std::string host = "127.0.0.1:" + std::to_string(samba.Port());
    QVERIFY(AddBatch(server.Seed(), "b1", c1, "c1", host, samba.ShareName("one")));
    auto client = LoginClient(server);
    QVERIFY(client);
    GuiScript script;
    KVX_BatchCommandsDlg list(nullptr, nullptr, nullptr, client.get());
    QCOMPARE(list.FillDialog(), 1);
    QTreeWidgetItem* row = list.GetCommandsView()->topLevelItem(0);
    list.GetCommandsView()->setCurrentItem(row);
    row->setSelected(true);
    script.ExpectDialog("KVX_BatchProcessDlg", "b1", [&](QDialog& d) {
      ProcessScenario(server, *qobject_cast<KVX_BatchProcessDlg*>(&d));
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(&list, "ItemClicked", Q_ARG(QTreeWidgetItem*, row), Q_ARG(int, 1));
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The dialog closed itself on the failed read; the list followed.
    QCOMPARE(list.GetCommandsView()->topLevelItemCount(), 0);
  }

 private:
  void AddThroughEditor(GuiScript& script, KVX_BatchCommandsDlg& dialog, const char* name,
                        std::function<KVX_DialogHandler::Verdict(QDialog&)> edit, bool message = false) {
    script.ExpectDialog("KVX_EntryDlg", kEditorAdd, [name](QDialog& entry) {
      entry.findChild<QLineEdit*>()->setText(name);
      return KVX_DialogHandler::Accept;
    });
    if (edit) script.ExpectDialog("KVX_BatchCommandDlg", kEditorAdd, edit);
    if (message) script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "AddCommand");
  }

  void CommandsScenario(QvClientServer& server, KVX_BatchCommandsDlg& dialog, GuiScript& script) {
    QTreeWidget* view = dialog.GetCommandsView();
    QCOMPARE(view->topLevelItemCount(), 0);
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("No Batch Analysis Commands Configured"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 0u);

    auto save = [](const QString& share) {
      return [share](QDialog& editor) {
        FillEditor(editor, "srv", share, "c1");
        ButtonWithText(&editor, "Save")->click();
        return KVX_DialogHandler::Accept;
      };
    };
    AddThroughEditor(script, dialog, "b1", save("one"));
    QCOMPARE(view->topLevelItemCount(), 1);
    QTreeWidgetItem* b1 = view->topLevelItem(0);
    QCOMPARE(QStringList({b1->text(1), b1->text(2), b1->text(3), b1->text(4), b1->text(5)}),
             QStringList({"b1", "1", "1", "1", "Idle"}));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Batch Analysis Command Configured"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 3u);
    KVX_BatchCommand stored;
    QVERIFY(server.Seed()->GetBatchCommand("b1", &stored));
    KVX_BatchHost* host = nullptr;
    QVERIFY(stored.GetHost("srv", &host));
    QVERIFY(host->GetShareList()->GetListItem("//srv/one") != nullptr);
    QVERIFY(stored.GetCommandList()->GetListItem("c1") != nullptr);
    QCOMPARE(stored.GetProcessMode(), 0u);

    AddThroughEditor(script, dialog, "b2", save("two"));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("2 Batch Analysis Commands Configured"));

    // A taken name, a cancelled editor and an editor without a share send
    // nothing.
    AddThroughEditor(script, dialog, "b1", nullptr, true);
    QCOMPARE(script.Boxes().last().text, QString("The specified batch command name already in use."));
    AddThroughEditor(script, dialog, "b3", [](QDialog& editor) {
      FillEditor(editor, "srv", "three", "c1");
      return KVX_DialogHandler::Reject;
    });
    // An editor without a share is refused and comes back with what was
    // entered.
    bool kept = false;
    script.ExpectDialog("KVX_EntryDlg", kEditorAdd, [](QDialog& entry) {
      entry.findChild<QLineEdit*>()->setText("b3");
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_BatchCommandDlg", kEditorAdd, save(QString()));
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectDialog("KVX_BatchCommandDlg", kEditorAdd, [&kept](QDialog& editor) {
      auto* hosts = editor.findChild<QTreeWidget*>("hosts");
      QTreeWidgetItem* c1 = CommandRow(editor.findChild<QTreeWidget*>("commands"), "c1");
      kept = hosts->topLevelItemCount() == 1 && hosts->topLevelItem(0)->text(0) == "srv" && c1 != nullptr &&
             c1->checkState(0) == Qt::Checked;
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(&dialog, "AddCommand");
    QCOMPARE(script.Boxes().last().text, QString("Add at least one network share."));
    QVERIFY(kept);
    QCOMPARE(BatchCount(server), 2u);
    QCOMPARE(view->topLevelItemCount(), 2);

    // Edit: the editor shows what is stored; the mode goes back.
    b1 = RowWithText(view, 1, "b1");
    view->setCurrentItem(b1);
    b1->setSelected(true);
    script.ExpectDialog("KVX_BatchCommandDlg", "Edit Batch Analysis Command", [](QDialog& editor) {
      auto* hosts = editor.findChild<QTreeWidget*>("hosts");
      if (hosts->topLevelItemCount() != 1 || hosts->topLevelItem(0)->child(0)->text(0) != "//srv/one")
        return KVX_DialogHandler::Reject;
      if (CommandRow(editor.findChild<QTreeWidget*>("commands"), "c1")->checkState(0) != Qt::Checked)
        return KVX_DialogHandler::Reject;
      editor.findChild<QComboBox*>("mode")->setCurrentIndex(1);
      ButtonWithText(&editor, "Save")->click();
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(&dialog, "EditCommand");
    QVERIFY(server.Seed()->GetBatchCommand("b1", &stored));
    QCOMPARE(stored.GetProcessMode(), 1u);

    // Names to 259 bytes (letters of one, three and four bytes) reach the
    // server whole; one letter more is refused by name, nothing sent.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    for (const QString& name : {QString(259, 'n'), three.repeated(86) + "n", four.repeated(64) + "nnn"}) {
      const QByteArray utf8 = name.toUtf8();
      AddThroughEditor(script, dialog, utf8.constData(), save("one"));
      KVX_BatchCommand whole;
      QVERIFY2(server.Seed()->GetBatchCommand(utf8.constData(), &whole), utf8.constData());
      QCOMPARE(QString::fromUtf8(whole.GetCommandName()), name);
    }
    for (const QString& name : {QString(260, 'n'), three.repeated(86) + "n" + three, four.repeated(65)}) {
      AddThroughEditor(script, dialog, name.toUtf8().constData(), nullptr, true);
      QCOMPARE(script.Boxes().last().text, QString("The batch command name is too long: at most 259 bytes."));
    }
    QCOMPARE(BatchCount(server), 5u);
  }

  void ProcessScenario(QvClientServer& server, KVX_BatchProcessDlg& dialog) {
    QAbstractButton* start = ButtonWithText(&dialog, "Start");
    QAbstractButton* stop = ButtonWithText(&dialog, "Stop");
    KVX_StatusLabel* status = dialog.GetStatusLabel();
    QTreeWidget* tasks = dialog.GetTasksView();
    auto tick = [&] { TickTimer(&dialog, dialog.GetTimerId()); };
    auto counters = [&] {
      QStringList texts;
      for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().contains(':')) texts << label->text();
      return texts;
    };
    QCOMPARE(status->GetText(), QString("Press the 'Start' Button to Start Batch Command"));
    QCOMPARE(status->GetStatusKind(), 7u);
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(dialog.GetTimerId() != -1);

    // With no batch task allowed to run, the run stays pending on the server.
    QVERIFY(SetMaxBatchTasks(server, 0));
    start->click();
    QVERIFY(!start->isEnabled());
    tick();
    QCOMPARE(status->GetText(), QString("Please Wait, Batch Command is Running ..."));
    QCOMPARE(status->GetStatusKind(), 4u);
    QVERIFY(stop->isEnabled());
    QVERIFY(!start->isEnabled());
    QCOMPARE(tasks->topLevelItemCount(), 1);
    QCOMPARE(tasks->topLevelItem(0)->text(4), QString("Pending"));
    QVERIFY(counters().contains("Tasks: 1"));
    stop->click();
    QVERIFY(!stop->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT((tick(), start->isEnabled()), kDlgWaitMs);

    // Run to the end: a new session rebuilds the rows, later reads change
    // the task's row in place.
    QVERIFY(SetMaxBatchTasks(server, 4));
    start->click();
    tick();
    QCOMPARE(tasks->topLevelItemCount(), 1);
    QTreeWidgetItem* row = tasks->topLevelItem(0);
    QTRY_VERIFY_WITH_TIMEOUT((tick(), start->isEnabled()), kDlgWaitMs);
    QCOMPARE(tasks->topLevelItem(0), row);
    QCOMPARE(row->text(1), QString("127.0.0.1:%1").arg(m_sambaPort));
    QCOMPARE(row->text(2), QString("c1"));
    QCOMPARE(row->text(3), QString("1"));
    QVERIFY(!stop->isEnabled());
    if (m_canMount) {
      QCOMPARE(status->GetText(), QString("Batch Command Successfully Completed"));
      QCOMPARE(status->GetStatusKind(), 1u);
      QCOMPARE(counters(), QStringList({"Tasks: 1", "Ready: 1", "Errors: 0"}));
      QCOMPARE(row->text(4), QString("Completed"));
      QCOMPARE(row->icon(0).pixmap(16, 16).toImage(), QIcon(":/images/ready_16px.png").pixmap(16, 16).toImage());
    } else {
      // The server cannot mount the share here: the task fails.
      QCOMPARE(status->GetText(), QString("Batch Command Failed"));
      QCOMPARE(counters(), QStringList({"Tasks: 1", "Ready: 1", "Errors: 1"}));
      QCOMPARE(row->text(4), QString("Failed"));
    }

    // The batch command goes away: the next read closes the dialog.
    QVERIFY(server.Seed()->DeleteBatchCommand("b1"));
    ReportedErrors errors;
    tick();
    QVERIFY(!dialog.isVisible());
    QVERIFY(errors.Contains("KVX_BatchProcessDlg::UpdateStatus: Cannot get batch command status."));
  }

  // The server's limit of batch tasks run at once.
  bool SetMaxBatchTasks(QvClientServer& server, uint32_t count) {
    KVP_Config config(KVP_PRODUCT_TYPE);
    KVX_SizeConfigUser user(&config, nullptr);
    KVX_QuorvellaInterface* seed = server.Seed();
    if (!seed->GetProductConfig(&config) || !seed->GetUserConfig(&config, &user)) return false;
    user.SetMaxBatchTasks(count);
    if (!seed->SetUserConfig(&user, KVX_CFG_PART_GENERAL | KVX_CFG_PART_SERVER)) return false;
    KVX_SizeConfigUser check(&config, nullptr);
    return seed->GetUserConfig(&config, &check) && check.GetMaxBatchTasks() == count;
  }

  uint16_t m_sambaPort = 0;
  bool m_canMount = false;
};

QTEST_MAIN(TstClientBatch)
#include "tst_client_batch.moc"
