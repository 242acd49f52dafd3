// Names that are no UTF-8 ("caf" with the byte E9, and with E8 beside it)
// where the client shows a path or a name and acts on it: the
// classification results window over the two files as the engine
// classified them from disk (rows, Properties, Open File With, Delete), and
// the batch and periodic job lists and the batch run window over a real
// server given such names through its doors. Each name reads as its
// escapes, so the two read apart, and every action reaches the file or the
// batch the row shows.
// The report header comes first: its name pool has a member named like a Qt
// keyword.
#include "libtrestle/cls/KVX_ClsReport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "qvconsole/dialogs/KVX_BatchCommandsDlg.h"
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"
#include "qvconsole/dialogs/KVX_PeriodicJobsDlg.h"
#include "tests/common/command_action.h"
#include "tests/common/gui_script.h"
#include "tests/common/shown_texts.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

constexpr int kWaitMs = 60000;

// The two names, as bytes and as they must read.
struct Unreadable {
  std::string raw;
  QString shown;
  int size;  // of the file of that name
};
const Unreadable kNames[] = {{"caf\xE9", "caf\\xE9", 300}, {"caf\xE8", "caf\\xE8", 500}};

// Answers the program chooser, then steps aside: the program really starts.
class ChooserOnly : public GuiScript {
 public:
  QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) override {
    const QString path = GuiScript::OnFile(fileKind, caption, dir, filter);
    Uninstall();
    return path;
  }
};

KVX_DialogHandler::Verdict FinishProcess(QDialog& d) {
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, kWaitMs)) qWarning("the engine did not end");
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

QTreeWidgetItem* Row(QTreeWidget* view, const QString& text) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == text) return view->topLevelItem(i);
  return nullptr;
}

// Removes root and what is below it as it goes out of scope: QDir cannot
// name what is no UTF-8.
struct TreeRemover {
  QString root;
  ~TreeRemover() { QProcess::execute("rm", {"-rf", "--", root}); }
};

void SelectOnly(QTreeWidget* view, QTreeWidgetItem* row) {
  view->clearSelection();
  view->setCurrentItem(row);
  row->setSelected(true);
}

}  // namespace

class TstClientUnreadableNames : public QObject {
  Q_OBJECT

 public:
  TstClientUnreadableNames() : m_config(KVP_PRODUCT_TYPE), m_user(&m_config, nullptr) {}

 private:
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  void classificationResultsActOnTheBytes() {
    QTemporaryDir dir;
    const TreeRemover remover{dir.path()};
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    for (const Unreadable& name : kNames) {
      const std::string folder = root + "/" + name.raw;
      QVERIFY(mkdir(folder.c_str(), 0755) == 0);
      FILE* file = std::fopen((folder + "/" + name.raw + ".jpg").c_str(), "w");
      QVERIFY(file != nullptr);
      QCOMPARE(std::fwrite(std::string(name.size, 'j').data(), 1, name.size, file), size_t(name.size));
      std::fclose(file);
    }
    KVX_ClsCommand command(&m_user);
    command.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
    command.AddInputDir(root.c_str());
    std::unique_ptr<KVX_ClsManager, void (*)(KVX_ClsManager*)> engine(
        new KVX_ClsManager(&m_config, &m_user, nullptr), [](KVX_ClsManager* e) { e->Destroy(); });
    QVERIFY(engine->Init(&command));
    QVERIFY(engine->StartProcess());
    QVERIFY(engine->WaitForEnd(KVX_INFINITE));
    KVX_ClsResultsDlg d(nullptr, &m_config, &m_user, nullptr, engine->GetClsReport());
    d.UpdateDialog();
    d.resize(900, 360);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* view = d.findChild<KVX_ClsResultsView*>();
    QVERIFY(view != nullptr);
    QCOMPARE(view->topLevelItemCount(), 1);
    SelectOnly(view, view->topLevelItem(0));
    QMetaObject::invokeMethod(&d, "OpenClass");
    QCOMPARE(d.GetViewMode(), 1u);

    // The rows read apart, as escapes; each keeps its path's bytes.
    const QString shownRoot = KVX_VisibleName(root.c_str());
    QStringList shown;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      shown << row->text(1);
      QCOMPARE(KVX_VisibleName(KVX_NameCell(row, 1).constData()), row->text(1));
    }
    shown.sort();
    QCOMPARE(shown, QStringList({shownRoot + "/caf\\xE8/caf\\xE8.jpg", shownRoot + "/caf\\xE9/caf\\xE9.jpg"}));
    QvSaveScreenshot(&d, "cls_results_unreadable");
    const std::string e9 = root + "/caf\xE9/caf\xE9.jpg";
    const std::string e8 = root + "/caf\xE8/caf\xE8.jpg";
    QTreeWidgetItem* row = Row(view, shownRoot + "/caf\\xE9/caf\\xE9.jpg");
    QCOMPARE(KVX_NameCell(row, 1), QByteArray(e9.c_str()));

    // Properties (a double-click): the file of that name, its name and
    // folder as escapes.
    SelectOnly(view, row);
    {
      GuiScript script;
      QStringList values;
      script.ExpectDialog("KVX_FilePropDlg", "Properties - caf\\xE9.jpg", [&](QDialog& p) {
        auto& props = static_cast<KVX_FilePropDlg&>(p);
        values << props.GetValue("Name") << props.GetValue("Location") << props.GetValue("Size");
        QvSaveScreenshot(&p, "properties_unreadable");
        return KVX_DialogHandler::Accept;
      });
      QMetaObject::invokeMethod(&d, "ItemClicked", Q_ARG(QTreeWidgetItem*, row), Q_ARG(int, 1));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(values, QStringList({"caf\\xE9.jpg", shownRoot + "/caf\\xE9", "300 Bytes (300 bytes)"}));
    }

    // Open File With: the program gets the path's very bytes. It is judged
    // by its folders before it runs: it lies on a way no other user may write.
    QTemporaryDir outDir;
    const QString out = outDir.filePath("argument");
    const QvProgramFolder programs;
    if (!programs.Ready() && geteuid() == 0) QFAIL(("no folder for a program: " + programs.Why()).c_str());
    if (!programs.Ready()) QSKIP(("no folder for a program (not root): " + programs.Why()).c_str());
    const QString program = QString::fromStdString(
        programs.Script("record.sh", QString("printf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'").arg(out).toStdString()));
    QVERIFY(!program.isEmpty());
    {
      ChooserOnly chooser;
      chooser.ExpectFile(KVX_DialogRunner::OpenFile, program);
      QMetaObject::invokeMethod(&d, "OpenFileWith");
      QVERIFY2(chooser.Ok(), qPrintable(chooser.Report()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), kWaitMs);
    QFile argument(out);
    QVERIFY(argument.open(QIODevice::ReadOnly));
    QCOMPARE(argument.readAll(), QByteArray(e9.c_str()));

    // Delete: the file the row shows goes, the one that would read alike
    // as U+FFFD stays.
    SelectOnly(view, row);
    {
      GuiScript script;
      script.ExpectDialog("KVX_DeleteDlg", "", [&](QDialog& del) {
        del.findChild<QToolButton*>("ok")->click();
        return KVX_DialogHandler::Reject;
      });
      script.ExpectDialog("KVX_ProcessDlg", "", FinishProcess);
      QMetaObject::invokeMethod(&d, "DeleteFiles");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    struct stat st;
    QVERIFY(lstat(e9.c_str(), &st) != 0);
    QVERIFY(lstat(e8.c_str(), &st) == 0);
  }

  // The server takes such names through its doors: commands, periodic
  // jobs and batch commands named "<kind> caf\xE9" and "<kind> caf\xE8". The
  // lists read them apart and act on the row's bytes.
  void batchAndJobListsOverServer() {
    QvClientServer server;
    const std::string tree = server.MakeTree("tree", 1, 1);
    QVERIFY(!tree.empty());
    const TreeRemover remover{QString::fromStdString(tree)};
    QVERIFY(server.Start());
    for (const Unreadable& name : kNames) {
      QVERIFY(mkdir((tree + "/" + name.raw).c_str(), 0755) == 0);
      const std::string command = "cmd " + name.raw;
      const uint32_t id = server.AddCommand(command.c_str(), tree + "/" + name.raw);
      QVERIFY(id != 0xFFFFFFFFu);
      QVERIFY(server.AddPeriodicJob(("job " + name.raw).c_str(), {id}));
      QVERIFY(server.AddBatchCommand(("batch " + name.raw).c_str(), command.c_str(), {{"127.0.0.1", {"share"}}}));
    }

    auto client = LoginClient(server);
    QVERIFY(client);
    KVX_PeriodicJobsDlg jobs(nullptr, &m_user, client.get());
    QCOMPARE(jobs.FillDialog(), 1);
    QStringList jobNames = ColumnOf(jobs.GetJobsView(), 1);
    jobNames.sort();
    QCOMPARE(jobNames, QStringList({"job caf\\xE8", "job caf\\xE9"}));

    GuiScript script;
    KVX_BatchCommandsDlg batches(nullptr, nullptr, nullptr, client.get());
    QCOMPARE(batches.FillDialog(), 1);
    QTreeWidget* list = batches.GetCommandsView();
    QStringList batchNames = ColumnOf(list, 1);
    batchNames.sort();
    QCOMPARE(batchNames, QStringList({"batch caf\\xE8", "batch caf\\xE9"}));

    // The run window of one: its title and its task's command as escapes.
    QVERIFY(SetMaxBatchTasks(server, 0));
    QTreeWidgetItem* e8 = Row(list, "batch caf\\xE8");
    SelectOnly(list, e8);
    QStringList task;
    script.ExpectDialog("KVX_BatchProcessDlg", "batch caf\\xE8", [&](QDialog& d) {
      auto& run = *qobject_cast<KVX_BatchProcessDlg*>(&d);
      ButtonWithText(&run, "Start")->click();
      TickTimer(&run, run.GetTimerId());
      QTreeWidget* tasks = run.GetTasksView();
      if (tasks->topLevelItemCount() == 1) task << tasks->topLevelItem(0)->text(1) << tasks->topLevelItem(0)->text(2);
      ButtonWithText(&run, "Stop")->click();
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(&batches, "ItemClicked", Q_ARG(QTreeWidgetItem*, e8), Q_ARG(int, 1));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(task, QStringList({"127.0.0.1", "cmd caf\\xE8"}));

    // Delete the one row: that batch goes, the other stays.
    SelectOnly(list, Row(list, "batch caf\\xE9"));
    QMetaObject::invokeMethod(&batches, "DeleteCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_BatchCommand kept;
    QVERIFY(server.Seed()->GetBatchCommand("batch caf\xE8", &kept));
    KVX_BatchCommand gone;
    QVERIFY(!server.Seed()->GetBatchCommand("batch caf\xE9", &gone));
    QCOMPARE(ColumnOf(list, 1), QStringList({"batch caf\\xE8"}));
  }

 private:
  static bool SetMaxBatchTasks(QvClientServer& server, uint32_t count) {
    KVP_Config config(KVP_PRODUCT_TYPE);
    KVX_SizeConfigUser user(&config, nullptr);
    KVX_QuorvellaInterface* seed = server.Seed();
    if (!seed->GetProductConfig(&config) || !seed->GetUserConfig(&config, &user)) return false;
    user.SetMaxBatchTasks(count);
    return seed->SetUserConfig(&user, KVX_CFG_PART_GENERAL | KVX_CFG_PART_SERVER) != 0;
  }
};

QTEST_MAIN(TstClientUnreadableNames)
#include "tst_client_unreadable_names.moc"
