// The batch command editor: what it shows of a batch command, the rows it
// adds, and what it writes back or refuses.
#include <QComboBox>
#include <QTreeWidget>
#include <QtTest>

#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libtrestleui/KVX_BatchCommandDlg.h"
#include "tests/common/gui_script.h"

namespace {

// The server's commands "A" (id 5) and "B" (id 9).
void FillInfo(KVX_List<uint32_t>* info) {
  info->AddItemToTail(5u, "A");
  info->AddItemToTail(9u, "B");
}

QStringList Rows(QTreeWidget* hosts) {
  QStringList rows;
  for (int i = 0; i < hosts->topLevelItemCount(); ++i) {
    rows << hosts->topLevelItem(i)->text(0);
    for (int j = 0; j < hosts->topLevelItem(i)->childCount(); ++j) rows << hosts->topLevelItem(i)->child(j)->text(0);
  }
  return rows;
}

}  // namespace

class TstBatchCommandDlg : public QObject {
  Q_OBJECT

 private slots:
  // A stored command is shown as it is and written back with the edits.
  void showsAndWritesBack() {
    KVX_List<uint32_t> info;
    FillInfo(&info);
    KVX_BatchCommand command("b1");
    command.AddCommand(9, "B");
    KVX_BatchHost* host = nullptr;
    QVERIFY(command.AddHost("fs:4455", &host));
    host->AddShare("//fs:4455/one");
    command.SetProcessMode(1);
    KVX_BatchCommandDlg dialog(nullptr, nullptr, nullptr, &info, &command, "Edit", nullptr);
    QCOMPARE(dialog.FillDialog(), 1);
    auto* hosts = dialog.findChild<QTreeWidget*>("hosts");
    auto* commands = dialog.findChild<QTreeWidget*>("commands");
    QCOMPARE(Rows(hosts), QStringList({"fs:4455", "//fs:4455/one"}));
    QCOMPARE(commands->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(commands->topLevelItem(1)->checkState(0), Qt::Checked);
    QCOMPARE(dialog.findChild<QComboBox*>("mode")->currentIndex(), 1);

    // A bare share name belongs to its server; a listed server or share is
    // not added twice.
    QVERIFY(dialog.AddShareRow(hosts->topLevelItem(0), "two") != nullptr);
    QVERIFY(dialog.AddShareRow(hosts->topLevelItem(0), "//fs:4455/one") == nullptr);
    QVERIFY(dialog.AddHostRow("fs:4455") == nullptr);
    QTreeWidgetItem* other = dialog.AddHostRow("nas");
    QVERIFY(dialog.AddShareRow(other, "//nas/media") != nullptr);
    commands->topLevelItem(0)->setCheckState(0, Qt::Checked);
    dialog.findChild<QComboBox*>("mode")->setCurrentIndex(0);
    QCOMPARE(dialog.UpdateCommand(), 1);

    QCOMPARE(command.GetProcessMode(), 0u);
    QCOMPARE(command.GetCommandList()->Count(), 2u);
    QCOMPARE(command.GetCommandList()->GetHead()->GetPayload(), 5u);
    QCOMPARE(QString(command.GetCommandList()->GetHead()->GetName()), QString("A"));
    QCOMPARE(command.GetHostList()->Count(), 2u);
    QVERIFY(command.GetHost("fs:4455", &host));
    QCOMPARE(host->GetShareList()->Count(), 2u);
    QVERIFY(host->GetShareList()->GetListItem("//fs:4455/two") != nullptr);
    QCOMPARE(command.GetShareCount(), 3u);
  }

  // Without a checked command or without a share: a message, nothing
  // written.
  void refusesIncompleteCommand() {
    const struct {
      const char* name;
      bool check;
      bool share;
      const char* message;
    } cases[] = {
        {"no command", false, true, "Select at least one disk space analysis command."},
        {"no share", true, false, "Add at least one network share."},
    };
    for (const auto& c : cases) {
      KVX_List<uint32_t> info;
      FillInfo(&info);
      KVX_BatchCommand command("b1");
      KVX_BatchCommandDlg dialog(nullptr, nullptr, nullptr, &info, &command, "Add", nullptr);
      dialog.FillDialog();
      QTreeWidgetItem* host = dialog.AddHostRow("fs");
      if (c.share) dialog.AddShareRow(host, "one");
      if (c.check) dialog.findChild<QTreeWidget*>("commands")->topLevelItem(0)->setCheckState(0, Qt::Checked);
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY2(dialog.UpdateCommand() == 0, c.name);
      QVERIFY2(script.Boxes().last().text == c.message, c.name);
      QVERIFY2(command.GetHostList()->Count() == 0 && command.GetCommandList()->Count() == 0, c.name);
    }
  }
};

QTEST_MAIN(TstBatchCommandDlg)
#include "tst_batch_command_dlg.moc"
