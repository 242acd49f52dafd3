// Names that are no UTF-8 in the client's dialogs: two folders "caf\xE9" and
// "caf\xE8" made on disk (each also a mount point of its own, in a mount
// namespace of this test that the server inherits) read apart as their
// escapes in the server's file system and disk list, and are opened,
// analysed and excluded by their bytes through a real server; a folder's
// Edit taken unchanged keeps its bytes; network hosts, plug-ins and action
// descriptions read apart and are acted on by their bytes.
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"
#include "libqvmodel/classes/KVX_ClsModuleList.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvgui/commands/KVX_PluginSelectDlg.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTabA.h"
#include "libqvgui/commands/KVX_SizeCommandTabE.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestle/net/KVX_NetEnumServer.h"
#include "libtrestleui/KVX_InputDlg.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "qvconsole/dialogs/KVX_SizeNetDlg.h"
#include "qvconsole/dialogs/KVX_SizeServerDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/shown_texts.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

const QByteArray kE9("caf\xE9");
const QByteArray kE8("caf\xE8");

bool WriteBytes(const QByteArray& path, int size) {
  FILE* file = fopen(path.constData(), "w");
  if (file == nullptr) return false;
  const std::string content(static_cast<size_t>(size), 'q');
  const bool ok = fwrite(content.data(), 1, content.size(), file) == content.size();
  return fclose(file) == 0 && ok;
}

// The row whose name cell holds bytes; null when none.
QTreeWidgetItem* RowWithBytes(QTreeWidget* view, int column, const QByteArray& bytes) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (KVX_NameCell(view->topLevelItem(i), column) == bytes) return view->topLevelItem(i);
  return nullptr;
}

// A folder made here, removed at the end of the scope, whatever failed: a
// temporary folder's removal goes by names as text and would leave a name
// that is no UTF-8 behind.
struct MadeFolder {
  QByteArray path;
  ~MadeFolder() { rmdir(path.constData()); }
};

void Pick(QTreeWidget* view, QTreeWidgetItem* row) {
  view->clearSelection();
  view->setCurrentItem(row);
  row->setSelected(true);
}

}  // namespace

class TstClientNamesNotUtf8 : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  QByteArray m_fs;  // holds caf\xE9 (file "a", 1000 bytes) and caf\xE8 ("b", 2000)
  bool m_mounted = false;

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    // Mounts of this test only: its own namespace, nothing shared back.
    m_mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    m_server = std::make_unique<QvClientServer>();
    m_fs = QFile::encodeName(m_server->ServerRoot()) + "/fs";
    QVERIFY(mkdir(m_fs.constData(), 0755) == 0);
    int size = 1000;
    for (const QByteArray& name : {kE9, kE8}) {
      const QByteArray folder = m_fs + "/" + name;
      QVERIFY(mkdir(folder.constData(), 0755) == 0);
      QVERIFY(WriteBytes(folder + "/" + (size == 1000 ? "a" : "b"), size));
      size += 1000;
      // The folder is a disk of the server's too.
      if (m_mounted) m_mounted = mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    QVERIFY(m_server->Start());
    QVERIFY(m_server->Seed() != nullptr);
  }

  void cleanupTestCase() {
    // The folders are mount points until the server is gone: then they go.
    m_server->Kill();
    const char* file = "a";
    for (const QByteArray& name : {kE9, kE8}) {
      const QByteArray folder = m_fs + "/" + name;
      if (m_mounted) umount2(folder.constData(), MNT_DETACH);
      // Removed by their bytes (see MadeFolder).
      unlink((folder + "/" + file).constData());
      rmdir(folder.constData());
      file = "b";
    }
    m_server.reset();
  }

  // The one-line entry of a folder's Edit: a name that does not read as it
  // is shows as its escapes; taken unchanged it gives its bytes back; an
  // edited text is taken as typed (an escape typed is its characters).
  void inputDialogKeepsAFolderUnchanged_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("no UTF-8, unchanged") << QByteArray("/srv/caf\xE9") << false << QString() << "/srv/caf\\xE9"
                                         << QByteArray("/srv/caf\xE9");
    QTest::newRow("its look-alike reads apart") << QByteArray("/srv/caf\xE8") << false << QString() << "/srv/caf\\xE8"
                                                << QByteArray("/srv/caf\xE8");
    QTest::newRow("a control, unchanged") << QByteArray("/srv/a\tb") << false << QString() << "/srv/a\\tb"
                                          << QByteArray("/srv/a\tb");
    QTest::newRow("no UTF-8, edited") << QByteArray("/srv/caf\xE9") << true << QString::fromUtf8("/srv/café")
                                      << "/srv/caf\\xE9" << QByteArray("/srv/caf\xC3\xA9");
    QTest::newRow("escape typed back") << QByteArray("/srv/caf\xE9") << true << " /srv/caf\\xE9 "
                                       << "/srv/caf\\xE9" << QByteArray("/srv/caf\\xE9");
    QTest::newRow("UTF-8 is trimmed as before") << QByteArray(" /srv/caf\xC3\xA9 ") << false << QString()
                                                << QString::fromUtf8(" /srv/café ")
                                                << QByteArray("/srv/caf\xC3\xA9");
  }
  void inputDialogKeepsAFolderUnchanged() {
    QFETCH(QByteArray, folder);
    QFETCH(bool, edit);
    QFETCH(QString, typed);
    KVX_InputDlg dialog(nullptr, "Edit Exclude Directory", 1, 0);
    QCOMPARE(dialog.FillDialog(folder.constData()), 1);
    auto* line = dialog.findChild<QLineEdit*>();
    QTEST(line->text(), "shown");
    if (edit) line->setText(typed);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    char value[KVX_PATH_SIZE] = {};
    QCOMPARE(dialog.GetInputValue(value, sizeof(value), 0), 1);
    QTEST(QByteArray(value), "value");
  }

  // The server's disk list and folders: the two names read apart and are
  // opened by their bytes; the location shows the folder as it reads and,
  // taken unchanged, opens the same folder; Analyze sends the bytes.
  void serverFileSystemReadsNamesApart() {
    auto window = ConnectedWindow(*m_server);
    QVERIFY(window);
    GuiScript script;
    QString e9Disk, e8Disk, e9Row, e8Row, location, inputs;
    QByteArray openedDisk, openedByLocation, openedRow, openedExtended;
    QStringList resultsRows, resultsShown;
    QStringList diskFiles, rowFiles;
    script.ExpectDialog("KVX_SizeServerDlg", "", [&](QDialog& d) {
      auto& dialog = *qobject_cast<KVX_SizeServerDlg*>(&d);
      QTreeWidget* view = dialog.GetView();
      if (m_mounted) {
        QTreeWidgetItem* e9 = RowWithBytes(view, 1, m_fs + "/" + kE9);
        QTreeWidgetItem* e8 = RowWithBytes(view, 1, m_fs + "/" + kE8);
        if (e9 == nullptr || e8 == nullptr) return KVX_DialogHandler::Reject;
        e9Disk = e9->text(1);
        e8Disk = e8->text(1);
        Pick(view, e9);
        dialog.ItemClicked(e9, 1);
        openedDisk = dialog.GetCurrentPath();
        diskFiles = ColumnOf(view, 1);
        location = dialog.GetLocation()->text();
        // Enter on the location as it stands: the same folder again.
        QMetaObject::invokeMethod(&dialog, "SetLocation");
        openedByLocation = dialog.GetCurrentPath();
      }
      dialog.GetLocation()->setText(QFile::decodeName(m_fs));
      QMetaObject::invokeMethod(&dialog, "SetLocation");
      QTreeWidgetItem* e9 = RowWithBytes(view, 1, kE9);
      QTreeWidgetItem* e8 = RowWithBytes(view, 1, kE8);
      if (e9 == nullptr || e8 == nullptr) return KVX_DialogHandler::Reject;
      e9Row = e9->text(1);
      e8Row = e8->text(1);
      Pick(view, e8);
      dialog.ItemClicked(e8, 1);
      openedRow = dialog.GetCurrentPath();
      rowFiles = ColumnOf(view, 1);
      // The location the window wrote, with "/" typed after it: the same
      // folder, its escapes read back as the bytes they stand for.
      dialog.GetLocation()->setText(dialog.GetLocation()->text() + "/");
      QMetaObject::invokeMethod(&dialog, "SetLocation");
      openedExtended = dialog.GetCurrentPath();
      dialog.GoUp();
      view->clearSelection();
      for (const QByteArray& name : {kE9, kE8}) {
        QTreeWidgetItem* row = RowWithBytes(view, 1, name);
        if (row == nullptr) return KVX_DialogHandler::Reject;
        row->setSelected(true);
        view->setCurrentItem(row, 0, QItemSelectionModel::Select);
      }
      script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& editor) {
        inputs = ColumnOf(static_cast<KVX_SizeDlg&>(editor).GetInputsWidget()->GetList(), 0).join("|");
        QTest::mouseClick(static_cast<KVX_SizeDlg&>(editor).GetMainButton(), Qt::LeftButton);
        return KVX_DialogHandler::Accept;
      });
      script.ExpectDialog("KVX_SizeProcessDlgEx", "", [&](QDialog& progress) {
        static_cast<void>(QTest::qWaitFor([&] { return !progress.isVisible(); }, kDlgWaitMs));
        return KVX_DialogHandler::Reject;
      });
      // The results: the list, the status bar and the title read the names
      // as their escapes, never as U+FFFD.
      script.ExpectFetch();
      script.ExpectDialog("KVX_SizeResultsDlg", "", [&](QDialog& shown) {
        auto& results = static_cast<KVX_SizeResultsDlg&>(shown);
        QTreeWidget* list = results.GetSizeView();
        static_cast<void>(QTest::qWaitFor([&] { return list->topLevelItemCount() >= 2; }, kDlgWaitMs));
        resultsRows = ColumnOf(list, 1);
        QTreeWidgetItem* e9 = RowWithBytes(list, 1, m_fs + "/" + kE9);
        if (e9 != nullptr) {
          Pick(list, e9);
          QMetaObject::invokeMethod(&results, "OpenDirectory");
        }
        resultsShown << results.windowTitle();
        for (const QLabel* label : results.findChildren<QLabel*>()) resultsShown << label->text();
        results.resize(800, 500);
        QvSaveScreenshot(&results, "results_not_utf8");
        return KVX_DialogHandler::Reject;
      });
      QMetaObject::invokeMethod(&dialog, "AnalyzeDiskSpace");
      dialog.resize(640, 344);
      QvSaveScreenshot(&dialog, "server_file_system_not_utf8");
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "ViewServer");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    const QString fs = KVX_VisibleName(m_fs.constData());
    if (m_mounted) {
      QCOMPARE(e9Disk, fs + "/caf\\xE9");
      QCOMPARE(e8Disk, fs + "/caf\\xE8");
      QCOMPARE(openedDisk, m_fs + "/" + kE9);
      QCOMPARE(diskFiles, QStringList{"a"});
      QCOMPARE(location, fs + "/caf\\xE9");
      QCOMPARE(openedByLocation, m_fs + "/" + kE9);
    } else {
      qWarning("no mount namespace here: the disk list case was left out");
    }
    QCOMPARE(e9Row, QString("caf\\xE9"));
    QCOMPARE(e8Row, QString("caf\\xE8"));
    QCOMPARE(openedRow, m_fs + "/" + kE8);
    QCOMPARE(rowFiles, QStringList{"b"});
    QCOMPARE(openedExtended, m_fs + "/" + kE8);
    QVERIFY2(resultsRows.contains(fs + "/caf\\xE9") && resultsRows.contains(fs + "/caf\\xE8"),
             qPrintable(resultsRows.join("|")));
    QVERIFY2(resultsShown.join("|").contains(fs + "/caf\\xE9"), qPrintable(resultsShown.join("|")));
    for (const QString& text : resultsRows + resultsShown) QVERIFY2(!text.contains(QChar(0xFFFD)), qPrintable(text));
    // In the view's order: by name.
    QCOMPARE(inputs, fs + "/caf\\xE8|" + fs + "/caf\\xE9");
    // The command the analysis stored on the server holds the bytes.
    KVX_List<uint32_t> commands;
    QVERIFY(m_server->Seed()->GetCommandInfoList(&commands));
    QVERIFY(commands.Count() >= 1);
    KVX_SizeCommand stored(nullptr);
    QVERIFY(m_server->Seed()->GetCommand(commands.GetTail()->GetPayload(), &stored));
    QCOMPARE(stored.GetInputs()->Count(), 2u);
    QCOMPARE(QByteArray(stored.GetInputs()->GetItemNameByPos(0)), m_fs + "/" + kE8);
    QCOMPARE(QByteArray(stored.GetInputs()->GetItemNameByPos(1)), m_fs + "/" + kE9);
  }

  // A command saved through the server with the two folders excluded, a
  // report title and file, and an action on them: the options and the action
  // editor show them as their escapes, and taken unchanged (the Edit of an
  // excluded folder, the action, the options) save the same bytes back
  // through the server.
  void excludedFolderEditedUnchangedKeepsItsBytes() {
    KVX_QuorvellaInterface* seed = m_server->Seed();
    // The action writes its reports into a folder of its own, outside the
    // server's data folder (which the server keeps for itself).
    QTemporaryDir outside;
    const QByteArray target = QFile::encodeName(outside.path()) + "/" + kE8;
    QVERIFY(mkdir(target.constData(), 0755) == 0);
    const MadeFolder made{target};
    const uint32_t id = m_server->AddCommand("Excluding", m_fs.toStdString());
    QVERIFY(id != 0xFFFFFFFFu);
    {
      KVX_SizeCommand command(nullptr);
      QVERIFY(seed->GetCommand(id, &command));
      command.AddExcludeDir((m_fs + "/" + kE9).constData());
      command.AddExcludeDir((m_fs + "/" + kE8).constData());
      KVX_SizeAction* action = nullptr;
      QVERIFY(command.GetActionList()->AddAction(&action));
      action->SetCondMode(2);
      action->SetCondDir((m_fs + "/" + kE9).constData());
      action->SetActionType(2);
      action->SetActionValue(target.constData());
      command.SetReportTitle("Caf\xE9 weekly");
      command.SetSaveReportFile((m_fs + "/" + kE9 + "/report.html").constData());
      QVERIFY(seed->SetCommand(id, &command));
    }
    KVP_Config product(KVP_PRODUCT_TYPE);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&product, &options);
    QVERIFY(seed->GetProductConfig(&product));
    QVERIFY(seed->GetUserConfig(&product, &user));
    KVX_SizeCommand command(&user);
    QVERIFY(seed->GetCommand(id, &command));

    KVX_SizeCommandDlg dialog(nullptr, &product, &user, &options, &command);
    QCOMPARE(dialog.FillDialog(&command), 1);
    auto* actions = static_cast<KVX_SizeCommandTabA*>(dialog.GetTab("Actions"));
    const QString description = actions->findChild<QTreeWidget*>()->topLevelItem(0)->text(1);
    QVERIFY2(description.contains("caf\\xE9") && description.contains("caf\\xE8") &&
                 !description.contains(QChar::ReplacementCharacter),
             qPrintable(description));
    auto* general = dialog.GetTab("General");
    QCOMPARE(general->findChild<QLineEdit*>("reportTitle")->text(), QString("Caf\\xE9 weekly"));
    const QString fs = KVX_VisibleName(m_fs.constData());
    QCOMPARE(general->findChild<QLineEdit*>("reportFile")->text(), fs + "/caf\\xE9/report.html");
    auto* exclude = static_cast<KVX_SizeCommandTabE*>(dialog.GetTab("Exclude"));
    QTreeWidget* list = exclude->GetExcludeList();
    QCOMPARE(ColumnOf(list, 1), QStringList({fs + "/caf\\xE9", fs + "/caf\\xE8"}));
    GuiScript script;
    QString shown;
    script.ExpectDialog("KVX_InputDlg", "Edit Exclude Directory", [&](QDialog& d) {
      shown = d.findChild<QLineEdit*>()->text();
      return KVX_DialogHandler::Accept;
    });
    QString condDir, actionValue;
    script.ExpectDialog("KVX_SizeActionDlg", "Disk Space Analysis Action", [&](QDialog& d) {
      condDir = d.findChild<QLineEdit*>("condDir")->text();
      actionValue = d.findChild<QLineEdit*>("actionValue")->text();
      return KVX_DialogHandler::Accept;
    });
    QTreeWidgetItem* row = list->topLevelItem(0);
    Pick(list, row);
    emit list->itemDoubleClicked(row, 1);
    QTreeWidget* actionList = actions->findChild<QTreeWidget*>();
    Pick(actionList, actionList->topLevelItem(0));
    QMetaObject::invokeMethod(actions, "EditAction");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shown, fs + "/caf\\xE9");
    QCOMPARE(condDir, fs + "/caf\\xE9");
    QCOMPARE(actionValue, KVX_VisibleName(target.constData()));
    QCOMPARE(dialog.UpdateCommand(&command), 1);
    QVERIFY(seed->SetCommand(id, &command));

    KVX_SizeCommand saved(nullptr);
    QVERIFY(seed->GetCommand(id, &saved));
    QCOMPARE(saved.GetExcludeDirs()->GetFieldCount(), 2u);
    QCOMPARE(QByteArray(saved.GetExcludeDirs()->GetHead()->GetName()), m_fs + "/" + kE9);
    QCOMPARE(QByteArray(saved.GetExcludeDirs()->GetHead()->GetNext()->GetName()), m_fs + "/" + kE8);
    QCOMPARE(QByteArray(saved.GetReportTitle()), QByteArray("Caf\xE9 weekly"));
    QCOMPARE(QByteArray(saved.GetSaveReportFile()), m_fs + "/" + kE9 + "/report.html");
    const KVX_SizeAction* kept = saved.GetActionList()->GetHead()->GetPayload();
    QCOMPARE(QByteArray(kept->GetCondDir()), m_fs + "/" + kE9);
    QCOMPARE(QByteArray(kept->GetActionValue()), target);
  }

  // Network hosts and plug-ins: the look-alikes read apart, and the row
  // picked reaches the one it names.
  void hostsAndPluginsReadApartAndActByBytes() {
    KVX_NetEnumManager manager;
    for (const QByteArray& host : {QByteArray("nas") + kE9, QByteArray("nas") + kE8}) {
      auto* server = new KVX_NetEnumServer();
      server->SetHostName(host.constData());
      server->SetComment(host.constData());
      server->SetStatus(1);
      auto* share = new KVX_NetEnumShare();
      share->m_path = "//" + host.toStdString() + "/data";
      share->m_measured = 1;
      share->m_totalSpace = 1000;
      share->m_freeSpace = 250;
      server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
      manager.GetServerList()->AddItemToTail(server, host.constData());
    }
    manager.SelectAllShares(0);
    KVX_SizeNetDlg net(nullptr, nullptr, nullptr, nullptr, nullptr, &manager);
    QCOMPARE(net.FillDialog(), 1);
    QStringList hosts = ColumnOf(net.GetView(), 1);
    hosts.sort();
    QCOMPARE(hosts, QStringList({"nascaf\\xE8", "nascaf\\xE9"}));
    QStringList comments = ColumnOf(net.GetView(), 2);
    comments.sort();
    QCOMPARE(comments, hosts);
    ReportedErrors errors;
    Pick(net.GetView(), RowWithBytes(net.GetView(), 1, QByteArray("nas") + kE8));
    QMetaObject::invokeMethod(&net, "SelectNetworkShares");
    QVERIFY2(errors.Lines().isEmpty(), qPrintable(errors.Lines().join("\n")));
    KVX_NetEnumServer* e8 = nullptr;
    KVX_NetEnumServer* e9 = nullptr;
    QVERIFY(manager.GetServer((QByteArray("nas") + kE8).constData(), &e8));
    QVERIFY(manager.GetServer((QByteArray("nas") + kE9).constData(), &e9));
    QCOMPARE(e8->GetSelectedShareCount(), 1u);
    QCOMPARE(e9->GetSelectedShareCount(), 0u);

    KVP_Config product(KVP_PRODUCT_TYPE);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&product, &params);
    for (const QByteArray& name : {QByteArray("Plugin ") + kE9, QByteArray("Plugin ") + kE8}) {
      auto* module = new KVX_ClsModuleInfo();
      module->SetModuleName(name.constData());
      module->SetModuleAuthor(name.constData());
      QVERIFY(user.GetPluginList()->AddModule(module));
    }
    KVX_PluginSelectDlg plugins(nullptr, &product, &user, nullptr);
    QCOMPARE(plugins.FillDialog(), 1);
    auto* view = plugins.findChild<KVX_PluginsView*>();
    QVERIFY(ColumnOf(view, 1).contains("Plugin caf\\xE9") && ColumnOf(view, 1).contains("Plugin caf\\xE8"));
    QVERIFY(ColumnOf(view, 2).contains("Plugin caf\\xE8"));
    Pick(view, RowWithBytes(view, 1, QByteArray("Plugin ") + kE8));
    QMetaObject::invokeMethod(&plugins, "Accept");
    QCOMPARE(plugins.result(), int(QDialog::Accepted));
    char picked[KVX_NAME_SIZE] = {};
    QCOMPARE(plugins.GetData(picked, sizeof(picked)), 1);
    QCOMPARE(QByteArray(picked), QByteArray("Plugin ") + kE8);
  }
};

QTEST_MAIN(TstClientNamesNotUtf8)
#include "tst_client_names_not_utf8.moc"
