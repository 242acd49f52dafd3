// The results window's tools over a scanned tree of real files: classify,
// hash, compare, compress and compression preview of the selected rows.
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <memory>
#include <string>

#include "libplinth/KVX_Format.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestleui/KVX_ActionsCtrlDlg.h"
#include "libtrestleui/KVX_FindDialog.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_SearchResultsDlg.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/command_action.h"
#include "tests/common/gui_script.h"
#include "tests/common/results_fixture.h"

namespace {

// The window with access to its compress command.
class ToolsDlg : public KVX_SizeResultsDlg {
 public:
  using KVX_SizeResultsDlg::KVX_SizeResultsDlg;
  using KVX_SizeResultsDlg::DoCompress;
};

// The window over a report of the fixture, showing the fixture's deep level.
struct Window {
  std::unique_ptr<KVX_SizeReport> report;
  ToolsDlg dialog;
  explicit Window(std::unique_ptr<KVX_SizeReport> r)
      : report(std::move(r)), dialog(nullptr, nullptr, nullptr, nullptr, nullptr, report.get(), nullptr) {
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
    dialog.UpdateDialog();
  }
  // Selects the size-view rows of these names (the first becomes current).
  void Select(const QStringList& names) {
    KVX_SizeView* view = dialog.GetSizeView();
    view->clearSelection();
    view->setCurrentItem(nullptr);
    for (const QString& name : names)
      for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = view->topLevelItem(i);
        if (row->text(1) != name) continue;
        if (view->selectedItems().isEmpty()) view->setCurrentItem(row);
        row->setSelected(true);
      }
    QCOMPARE(view->selectedItems().size(), names.size());
  }
  void Invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(&dialog, slot)); }
};

// Lets a process window follow its engine to the end, then closes it.
KVX_DialogHandler::Verdict FinishProcess(QDialog& d) {
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

// Picks the first plug-in of the picker.
KVX_DialogHandler::Verdict PickPlugin(QDialog& d) {
  auto* view = d.findChild<QTreeWidget*>();
  if (view != nullptr && view->topLevelItemCount() > 0) {
    view->setCurrentItem(view->topLevelItem(0));
    view->topLevelItem(0)->setSelected(true);
  }
  return KVX_DialogHandler::Accept;
}

// Every text of every list of a window.
QStringList ListTexts(QDialog& d) {
  QStringList texts;
  for (QTreeWidget* list : d.findChildren<QTreeWidget*>())
    for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it)
      for (int column = 0; column < list->columnCount(); ++column) texts << (*it)->text(column);
  return texts;
}

QStringList Boxes(const KVX_DialogScript& script) {
  QStringList out;
  for (const KVX_BoxRecord& box : script.Boxes()) out << box.title + "|" + box.text;
  return out;
}

}  // namespace

class TstResultsTools : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;
  QByteArray m_oldHome;

  static void RemoveFile(const std::string& path) { QVERIFY(QFile::remove(QString::fromStdString(path))); }

 private slots:
  void initTestCase() {
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", m_home.path().toUtf8());
  }
  void cleanupTestCase() { qputenv("HOME", m_oldHome); }

  // Classification of directories whose files left the disk since the
  // analysis: the message counts the inputs.
  void classifyWithoutFiles_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("text");
    QTest::newRow("one directory") << QStringList{"one"} << "There are no files in the specified directory.";
    QTest::newRow("two directories") << QStringList{"one", "sub"}
                                     << "There are no files in the specified directories.";
  }
  void classifyWithoutFiles() {
    QFETCH(QStringList, rows);
    QFETCH(QString, text);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    Window window(tree.NewReport());
    for (const char* file : {"/one/x.log", "/sub/c.txt", "/sub/d.dat"}) RemoveFile(tree.Deep() + file);
    window.Select(rows);
    GuiScript script;
    script.ExpectDialog("KVX_PluginSelectDlg", "", PickPlugin);
    script.ExpectDialog("KVX_ProcessDlg", "Classifying Analysis Results", FinishProcess);
    script.ExpectBox("Message", QMessageBox::Ok);
    window.Invoke("ClassifyFiles");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(Boxes(script), QStringList{"Message|" + text});
  }

  // The results window follows a classification that found files: of the
  // selected directory, or of the directory shown when nothing is selected.
  void classifyShowsResults_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("files");
    QTest::newRow("selected directory") << QStringList{"sub"} << 2;
    QTest::newRow("selected file and directory") << QStringList{"a.txt", "one"} << 2;
    QTest::newRow("nothing selected") << QStringList{} << 8;
  }
  void classifyShowsResults() {
    QFETCH(QStringList, rows);
    QFETCH(int, files);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    Window window(tree.NewReport());
    window.Select(rows);
    GuiScript script;
    int counted = 0;
    script.ExpectDialog("KVX_PluginSelectDlg", "", PickPlugin);
    script.ExpectDialog("KVX_ProcessDlg", "Classifying Analysis Results", FinishProcess);
    script.ExpectDialog("KVX_ClsResultsDlg", "", [&](QDialog& d) {
      // The classes of the one top group, each with its file count.
      for (QTreeWidget* list : d.findChildren<QTreeWidget*>())
        for (int i = 0; i < list->topLevelItemCount(); ++i) counted += list->topLevelItem(i)->text(2).toInt();
      return KVX_DialogHandler::Accept;
    });
    window.Invoke("ClassifyFiles");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(counted, files);
  }

  // Signatures of a selected file and of the files below a selected
  // directory, in the results window.
  void hashSignatures() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    Window window(tree.NewReport());
    window.Select({"a.txt", "sub"});
    GuiScript script;
    QStringList shown;
    script.ExpectDialog("KVX_HashDlg", "");
    script.ExpectDialog("KVX_ProcessDlg", "Hash Signatures", FinishProcess);
    script.ExpectDialog("KVX_HashResultsDlg", "", [&](QDialog& d) {
      shown = ListTexts(d);
      return KVX_DialogHandler::Accept;
    });
    window.Invoke("HashSignatures");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString digest = QCryptographicHash::hash(QByteArray(100, 'q'), QCryptographicHash::Sha256).toHex();
    QVERIFY2(shown.contains(digest), qPrintable(shown.join(" | ")));
    for (const char* file : {"/a.txt", "/sub/c.txt", "/sub/d.dat"})
      QVERIFY2(shown.contains(QString::fromStdString(tree.Deep() + file)), qPrintable(shown.join(" | ")));
  }

  // Comparison takes the selected files; directories alone are refused, and
  // with nothing selected nothing happens.
  void compareFiles_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("window");
    QTest::newRow("two files") << QStringList{"a.txt", "b.bin", "sub"} << "" << true;
    QTest::newRow("directories only") << QStringList{"sub", "one"} << "Please, select files to compare." << false;
    QTest::newRow("nothing selected") << QStringList{} << "" << false;
  }
  void compareFiles() {
    QFETCH(QStringList, rows);
    QFETCH(QString, box);
    QFETCH(bool, window);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    // A report from elsewhere: comparing never asks.
    Window w(tree.NewReport("elsewhere.example"));
    w.Select(rows);
    GuiScript script;
    if (!box.isEmpty()) script.ExpectBox("Message", QMessageBox::Ok);
    if (window) script.ExpectDialog("KVX_FileCompareDlg", "");
    w.Invoke("CompareFiles");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(Boxes(script), box.isEmpty() ? QStringList{} : QStringList{"Message|" + box});
  }

  // Compress and copy: one archive named by the date and time in the home
  // folder, holding the selected file and the files below the selected
  // directory, that unzip accepts; the sources stay.
  void compressToHome() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    Window window(tree.NewReport());
    window.Select({"a.txt", "sub"});
    GuiScript script;
    script.ExpectDialog("KVX_ZipCommandDlg", "Compress and Copy");
    script.ExpectDialog("KVX_ProcessDlg", "Compress and Copy", FinishProcess);
    QCOMPARE(window.dialog.DoCompress(0), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QStringList archives = QDir(m_home.path()).entryList({"*.zip"}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    QVERIFY2(QRegularExpression("^Quorvella Results \\d{4}-\\d{2}-\\d{2}.*\\d{2}\\.zip$")
                 .match(archives[0])
                 .hasMatch(),
             qPrintable(archives[0]));
    const QString archive = m_home.filePath(archives[0]);
    QProcess unzip;
    unzip.start("unzip", {"-t", archive});
    QVERIFY(unzip.waitForFinished(60000));
    const QString out = QString::fromUtf8(unzip.readAllStandardOutput());
    QVERIFY2(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0, qPrintable(out));
    for (const char* name : {"a.txt", "c.txt", "d.dat"}) QVERIFY2(out.contains(name), qPrintable(out));
    QVERIFY2(!out.contains("b.bin"), qPrintable(out));
    QVERIFY(QFile::exists(QString::fromStdString(tree.Deep() + "/a.txt")));
    QFile::remove(archive);
  }

  // Compression preview: the results window lists the selected files; a
  // directory whose files are gone gives "No data to display.".
  void compressionPreview_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("listed");
    QTest::newRow("files") << QStringList{"b.bin", "one"} << "/b.bin";
    QTest::newRow("no files left") << QStringList{"one"} << "";
  }
  void compressionPreview() {
    QFETCH(QStringList, rows);
    QFETCH(QString, listed);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    Window window(tree.NewReport());
    if (listed.isEmpty()) RemoveFile(tree.Deep() + "/one/x.log");
    window.Select(rows);
    GuiScript script;
    QStringList shown;
    script.ExpectDialog("KVX_PZipCommandDlg", "Compression Preview");
    script.ExpectDialog("KVX_ProcessDlg", "Compression Preview", FinishProcess);
    if (listed.isEmpty())
      script.ExpectBox("Message", QMessageBox::Ok);
    else
      script.ExpectDialog("KVX_PZipResultsDlg", "", [&](QDialog& d) {
        shown = ListTexts(d);
        return KVX_DialogHandler::Accept;
      });
    window.Invoke("ZipPreview");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (listed.isEmpty()) {
      QCOMPARE(Boxes(script), QStringList{"Message|No data to display."});
    } else {
      QVERIFY2(shown.contains(QString::fromStdString(tree.Deep()) + listed), qPrintable(shown.join(" | ")));
      QVERIFY2(shown.contains(QString::fromStdString(tree.Deep() + "/one/x.log")), qPrintable(shown.join(" | ")));
    }
  }

  // Nothing selected: every tool but classify and compare asks for a
  // selection; on a report from another computer each asks first, and No
  // ends it.
  void selectionAndOtherHost_data() {
    QTest::addColumn<QString>("command");
    for (const char* command : {"HashSignatures", "ZipPreview", "CopyGZip", "MoveGZip", "ClassifyFiles"})
      QTest::newRow(command) << command;
  }
  void selectionAndOtherHost() {
    QFETCH(QString, command);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto run = [&](Window& window) {
      if (command == "CopyGZip")
        window.dialog.DoCompress(0);
      else if (command == "MoveGZip")
        window.dialog.DoCompress(1);
      else
        window.Invoke(command.toLatin1().constData());
    };
    if (command != "ClassifyFiles") {
      Window window(tree.NewReport());
      window.Select({});
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      run(window);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(Boxes(script), QStringList{"Message|Select one or more files or directories."});
    }
    Window window(tree.NewReport("elsewhere.example"));
    window.Select({"a.txt"});
    GuiScript script;
    script.ExpectBox("Warning", QMessageBox::No);
    run(window);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    QVERIFY(script.Boxes()[0].text.contains("(elsewhere.example)"));
    QVERIFY(QFile::exists(QString::fromStdString(tree.Deep() + "/a.txt")));
  }

  void actions_data();
  void actions();

  // Search of the report: nothing to search in an empty report; the files
  // below the selected directories (or the directory shown) that match the
  // rule, or a message when none does.
  void search_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<QStringList>("found");  // below the deep level; empty: the message
    QTest::addColumn<uint32_t>("files");      // what the search went through
    QTest::addColumn<uint64_t>("bytes");
    QTest::newRow("directory shown") << QStringList{} << "txt" << QStringList{"a.txt", "odd:name.txt", "sub/c.txt"}
                                     << 8u << uint64_t{77157};
    QTest::newRow("selected directories") << QStringList{"sub", "one", "a.txt"} << "txt log"
                                          << QStringList{"one/x.log", "sub/c.txt"} << 3u << uint64_t{72010};
    // No rule at all: every file of the folder, and no rule named for it.
    QTest::newRow("no rules") << QStringList{"one"} << "" << QStringList{"one/x.log"} << 1u << uint64_t{10};
    QTest::newRow("no match") << QStringList{} << "zzz" << QStringList{} << 0u << uint64_t{0};
  }
  void search() {
    QFETCH(QStringList, rows);
    QFETCH(QString, extensions);
    QFETCH(QStringList, found);
    QFETCH(uint32_t, files);
    QFETCH(uint64_t, bytes);
    {
      Window empty(QvWideReport(0));
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      empty.Invoke("SearchFiles");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(Boxes(script), QStringList{"Message|No data to search."});
    }
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    // A report from elsewhere: searching reads only the report and never asks.
    Window window(tree.NewReport("elsewhere.example"));
    window.Select(rows);
    GuiScript script;
    QStringList shown;
    QStringList matched;
    QString totals;
    script.ExpectDialog("KVX_FindDialog", "Search Files", [&](QDialog& d) {
      KVX_SearchRuleFactory factory(nullptr, 1);
      KVX_SearchRule* rule = nullptr;
      auto* rules = static_cast<KVX_FindDialog&>(d).GetRulesWidget();
      if (!extensions.isEmpty() &&
          rules->GetWorkingList()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID))
        static_cast<KVX_SearchRuleExt*>(rule)->SetExtData(extensions.toUtf8().constData());
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog& d) {
      // The window closes by itself once the search ended.
      QTest::qWaitFor([&] { return !d.isVisible(); }, 60000);
      return KVX_DialogHandler::Accept;
    });
    if (found.isEmpty())
      script.ExpectBox("Message", QMessageBox::Ok);
    else
      script.ExpectDialog("KVX_SearchResultsDlg", "Search Results", [&](QDialog& d) {
        QTreeWidget* view = static_cast<KVX_SearchResultsDlg&>(d).GetView();
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
          shown << view->topLevelItem(i)->text(0);
          matched << view->topLevelItem(i)->text(3);
        }
        totals = d.findChild<KVX_StatusLabel*>("searchTotals")->GetText();
        return KVX_DialogHandler::Accept;
      });
    window.Invoke("SearchFiles");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (found.isEmpty()) {
      QCOMPARE(Boxes(script), QStringList{"Message|No search results to display."});
      return;
    }
    QStringList expected;
    for (const QString& file : found) expected << QString::fromStdString(tree.Deep()) + "/" + file;
    shown.sort();
    QCOMPARE(shown, expected);
    // What the search went through: the selected folders, not the whole report.
    char size[64];
    KVX_FormatSize(bytes, size, sizeof(size));
    QCOMPARE(totals, QString("%1 Files (%2) Searched").arg(files).arg(size));
    for (const QString& rule : matched) QCOMPARE(rule.isEmpty(), extensions.isEmpty());
  }
};

// The actions an analysis triggered: none gives the message; a ticked
// command runs without a shell, its quoted argument with blanks and ";"
// arriving whole; from another computer each command is asked for first;
// a program in a folder other users may write is refused, as the server
// refuses it.
void TstResultsTools::actions_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("answer");  // to the question about the command; 0 none asked
  QTest::addColumn<bool>("shared");  // the program lies in a folder every user may write
  QTest::newRow("this computer") << "" << 0 << false;
  QTest::newRow("another computer, run") << "elsewhere.example" << int(QMessageBox::Yes) << false;
  QTest::newRow("another computer, refused") << "elsewhere.example" << int(QMessageBox::No) << false;
  QTest::newRow("program others may write") << "" << 0 << true;
}

void TstResultsTools::actions() {
  QFETCH(QString, host);
  QFETCH(int, answer);
  QFETCH(bool, shared);
  QvResultsTree tree;
  QVERIFY(tree.Ok());
  {
    Window window(tree.NewReport());
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    window.Invoke("PreviewActions");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(Boxes(script), QStringList{"Message|No disk space analysis actions triggered."});
  }
  QTemporaryDir work;
  // An action's program is judged by its folders before it runs: it lies
  // on a way no other user may write, or in a folder every user may.
  const QvProgramFolder programs;
  if (!programs.Ready() && geteuid() == 0) QFAIL(("no folder for an action's program: " + programs.Why()).c_str());
  if (!programs.Ready()) QSKIP(("no folder for an action's program (not root): " + programs.Why()).c_str());
  const std::string body = "out=\"$1\"\nshift\nprintf '%s\\n' \"$@\" > \"$out\"";
  QString program = QString::fromStdString(programs.Script("mark.sh", body));
  QVERIFY(!program.isEmpty());
  if (shared) {
    const QString open = work.filePath("open");
    QVERIFY(QDir().mkdir(open) && chmod(open.toUtf8().constData(), 0777) == 0);
    program = open + "/mark.sh";
    QVERIFY(QFile::copy(QString::fromStdString(programs.Path()) + "/mark.sh", program));
    QVERIFY(chmod(program.toUtf8().constData(), 0755) == 0);
  }
  const QString marker = work.filePath("marker");
  const QString argument = "a b; touch " + work.filePath("pwned");
  const QString command = "\"" + program + "\" \"" + marker + "\" \"" + argument + "\"";
  Window window(tree.NewReport(host.isEmpty() ? nullptr : host.toUtf8().constData()));
  auto* result = new KVX_SizeActionResult;
  result->SetResultId(1);
  result->SetDirName(tree.Deep().c_str());
  result->SetActionType(5);
  result->SetActionValue(command.toUtf8().constData());
  result->SetProcessStatus(1);
  window.report->GetActionsResultList()->AddItemToTail(result);

  GuiScript script;
  script.ExpectDialog("KVX_SizeActionsDlg", "Disk Space Analysis Actions");
  if (answer != 0) {
    script.ExpectBox("Warning", QMessageBox::Yes);  // the report is from elsewhere
    script.ExpectBox("Warning", static_cast<QMessageBox::StandardButton>(answer));
  }
  const bool runs = answer != QMessageBox::No;  // started, or refused by the judge
  QString ended;
  if (runs)
    script.ExpectDialog("KVX_ActionsCtrlDlg", "", [&](QDialog& d) {
      auto& control = static_cast<KVX_ActionsCtrlDlg&>(d);
      if (!QTest::qWaitFor([&] { return control.IsFinished() != 0; }, 60000)) qWarning("the actions did not end");
      ended = control.GetStatusLabel()->GetText();
      control.GetButton()->click();
      return KVX_DialogHandler::Accept;
    });
  window.Invoke("PreviewActions");
  QVERIFY2(script.Ok(), qPrintable(script.Report()));
  if (answer != 0) {
    QCOMPARE(script.Boxes().size(), 2);
    QCOMPARE(script.Boxes()[1].text, "Run this command from a report made on another computer?\n" + command);
  }
  QVERIFY(!QFile::exists(work.filePath("pwned")));
  if (!runs) {
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(result->GetProcessStatus(), 0u);
    return;
  }
  if (shared) {
    QCOMPARE(ended, QString("0 of 1 Actions Executed (With Errors)"));
    QVERIFY(!QFile::exists(marker));
    return;
  }
  QCOMPARE(ended, QString("1 of 1 Actions Executed"));
  QFile written(marker);
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(written.readAll()), argument + "\n" + QString::fromStdString(tree.Deep()) + "\n");
}

QTEST_MAIN(TstResultsTools)
#include "tst_results_tools.moc"
