// The classification results window over a small classified tree of real
// files: levels, drill-down and Up, totals, bars, names that no longer match,
// and copy, move and delete of selected files, classes and groups.
// The report header comes first: its name pool has a member named like a Qt
// keyword.
#include "libtrestle/cls/KVX_ClsReport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QComboBox>
#include <QJsonDocument>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "libplinth/KVX_Format.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ClsViewLoader.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/context_menu.h"
#include "tests/common/copy_options.h"
#include "tests/common/gui_script.h"
#include "tests/common/rule_testkit.h"

namespace {

// ClsTree stores this text both as the plug-in name of the report and as the name of the module.
// window() expects it back in the title and in the status label at the top level.
const char* const kPlugin = "Default File Classification Plugin";
const char* const kResults = "KVX_ClsResultsDlg";

// Expected sizes go through the formatter too, so a test states a number of bytes and not a
// spelling of units. The text is copied into the QString before the local buffer goes away.
QString Size(uint64_t bytes) {
  char text[260];
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

// A classified tree on disk:
//   Documents (sub-group Office: class Sheets; classes Text, PDF, Empty)
//     docs/notes.txt 100, docs/old/notes.txt 350 (Text), docs/guide.pdf 400
//     (PDF), docs/sheet.xlsx 200 (Sheets)
//   Images (class Photos): pics/cat.jpg 1000         [left out: oneGroup]
//   Nothing (class Archives, no files)                [left out: oneGroup]
struct ClsTree {
  // Member order matters: module is initialised from report, so report must be declared above it.
  // The directory is created first and destroyed last, and its files are removed from disk with
  // it.
  QTemporaryDir dir;
  KVX_ClsReport report;
  KVX_ClsResultsModule* module = report.GetResultsModule();

  // Groups and classes come before the files that go into them, and Totals() comes last because it
  // sums the counters that File() raises. Documents ends with 4 files and 100 + 350 + 400 + 200 =
  // 1050 bytes. With Images the report has 5 files and 2050 bytes. With oneGroup set, Documents is
  // the sole top group.
  explicit ClsTree(bool oneGroup = false) {
    report.SetPluginName(kPlugin);
    module->SetModuleName(kPlugin);
    // The root is entered as the input directory of the report. fileActions() expects copied and
    // moved files to keep their path below this root.
    report.GetInputs()->AddItemToTail(0UL, Root().toUtf8().constData());
    KVX_ClsResultsGroup* docs = Group("Documents", nullptr);
    KVX_ClsResultsGroup* office = Group("Office", docs);
    KVX_ClsResultsClass* text = Class("Text", docs);
    KVX_ClsResultsClass* pdf = Class("PDF", docs);
    Class("Empty", docs);
    KVX_ClsResultsClass* sheets = Class("Sheets", office);
    File(text, "docs", "notes.txt", 100);
    // The second notes.txt in the same class differs from the first by its folder alone, so tests
    // can tell whether files are handled by full path or by bare name.
    File(text, "docs/old", "notes.txt", 350);
    File(pdf, "docs", "guide.pdf", 400);
    File(sheets, "docs", "sheet.xlsx", 200);
    if (!oneGroup) {
      File(Class("Photos", Group("Images", nullptr)), "pics", "cat.jpg", 1000);
      Class("Archives", Group("Nothing", nullptr));
    }
    Totals();
  }

  QString Root() const { return dir.path(); }
  QString Path(const QString& rel) const { return dir.filePath(rel); }

  // A null parent makes a top group. A failure ends the whole run through qFatal, since no
  // comparison means anything on a half-built tree, and callers can use the result without a
  // check.
  KVX_ClsResultsGroup* Group(const char* name, KVX_ClsResultsGroup* parent) {
    KVX_ClsResultsGroup* group = nullptr;
    if (!module->AddGroup(name, parent, &group)) qFatal("group %s", name);
    return group;
  }
  // The class is registered with the module first and then linked to its group. fileRows() and
  // nameNoLongerMatches() rely on the first step: they ask the module for a class by name without
  // going through its group.
  KVX_ClsResultsClass* Class(const char* name, KVX_ClsResultsGroup* group) {
    KVX_ClsResultsClass* cls = nullptr;
    if (!module->AddClass(name, &cls) || !group->AddClass(cls)) qFatal("class %s", name);
    // File() adds to this pool, so it has to be set before the first file of the class. It is
    // built on the name pool of the report that the class belongs to.
    cls->SetFilePool(new KVX_ClsFilePool(report.GetNamePool()));
    return cls;
  }
  // Writes a real file of the given size and enters it in the pool of the class, so that disk and
  // report start out in agreement. The count and size of the class are raised here by hand. The
  // totals of groups, module and report are not touched, so Totals() has to run afterwards.
  void File(KVX_ClsResultsClass* cls, const QString& folder, const char* name, int size) {
    QDir().mkpath(Path(folder));
    QFile file(Path(folder + "/" + name));
    // The number of bytes written is compared as well, because later tests rely on the exact
    // sizes. The file is closed when the function returns, before an engine gets to read it.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size) qFatal("cannot write %s", name);
    // The pool takes the folder as an id from the path hash of the report and not as text. The
    // tests expect the rows to show folder and name joined again.
    const uint32_t dirId = report.GetPathHash()->GetPathId(Path(folder).toUtf8().constData());
    if (!cls->GetFilePool()->AddFile(name, dirId, static_cast<uint64_t>(size), nullptr)) qFatal("file %s", name);
    cls->SetFileCount(cls->GetFileCount() + 1);
    cls->SetTotalSize(cls->GetTotalSize() + static_cast<uint64_t>(size));
  }
  // Works depth first: a sub-group gets its own totals before its parent reads them. For Documents
  // that is 200 from Office, then 450 from Text, 400 from PDF and 0 from Empty, 1050 in all. The
  // sums are set and not added to the old values, so a second run gives the same result.
  static void GroupTotals(KVX_ClsResultsGroup* group) {
    uint32_t files = 0;
    uint64_t size = 0;
    for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext()) {
      GroupTotals(item->GetPayload());
      files += item->GetPayload()->GetFileCount();
      size += item->GetPayload()->GetTotalSize();
    }
    for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext()) {
      files += item->GetPayload()->GetFileCount();
      size += item->GetPayload()->GetTotalSize();
    }
    group->SetFileCount(files);
    group->SetTotalSize(size);
  }
  // Adds up the top groups alone, since their totals already contain their sub-groups. The same
  // two sums go to the module and to the report, which keep them separately.
  void Totals() {
    uint32_t files = 0;
    uint64_t size = 0;
    for (auto* item = module->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext()) {
      GroupTotals(item->GetPayload());
      files += item->GetPayload()->GetFileCount();
      size += item->GetPayload()->GetTotalSize();
    }
    module->SetTotalFiles(files);
    module->SetTotalSpace(size);
    report.SetTotalFiles(files);
    report.SetTotalSpace(size);
  }
};

// Searches the children at all depths and returns the first button whose text matches exactly, so
// "Save" does not find a longer caption. A missing button ends the run, which lets callers use the
// result without a null check.
QToolButton* Button(QWidget* parent, const char* text) {
  for (QToolButton* button : parent->findChildren<QToolButton*>())
    if (button->text() == QLatin1String(text)) return button;
  qFatal("no button %s", text);
  return nullptr;
}

// Waits for the process window's engine to end and closes the window.
KVX_DialogHandler::Verdict FinishProcess(QDialog& d) {
  // The cast relies on the pairing in the scripts: this handler is passed for windows expected
  // under the name KVX_ProcessDlg, and it must not be given for another window.
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  // qWaitFor keeps handling events while it waits, so the window can go on receiving news from the
  // engine. After two minutes it warns and goes on to close the window, so a stuck engine shows up
  // in the comparisons of the test and does not hang the run.
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
  // The window may already have gone by itself when the engine ended, so the button is clicked
  // just when there is still a window to close.
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

// Opens the view's context menu at point and returns its entries ("-" for a
// separator); triggers the entry named trigger (if any) after it closed.
QStringList MenuAt(QTreeWidget* view, const QPoint& point, const QString& trigger = QString()) {
  // Separators are turned into "-" because their own text says nothing. In this form contextMenu()
  // can compare their places along with the entries.
  return QvMenuAt(view, point, trigger,
                  [](QAction* action) { return action->isSeparator() ? QString("-") : action->text(); });
}

}  // namespace

// The tests share the two configuration objects and nothing else. Those that rename, move or
// delete build a ClsTree of their own, so they do not depend on the order they run in. A GuiScript
// is filled before the click it belongs to, because the click returns only after the modal windows
// it opened have closed.
class TstClsResults : public QObject {
  Q_OBJECT

 public:
  TstClsResults() : m_config(KVP_PRODUCT_TYPE), m_user(&m_config, nullptr) {}

 private:
  // m_user is constructed with the address of m_config, so m_config has to stay declared above it.
  // Members are built in this order whatever the initialiser list says.
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;

  // The window gets a pointer to the report inside the tree, so the tree must outlive the window.
  // The tests ensure this by declaring the tree first. UpdateDialog() fills the list before the
  // window is shown.
  std::unique_ptr<KVX_ClsResultsDlg> Open(ClsTree& tree) {
    auto dialog = std::make_unique<KVX_ClsResultsDlg>(nullptr, &m_config, &m_user, nullptr, &tree.report);
    dialog->UpdateDialog();
    dialog->show();
    // DoubleClick() takes row positions from the view, and those need a window that is laid out
    // and on screen.
    if (!QTest::qWaitForWindowExposed(dialog.get())) qFatal("not shown");
    return dialog;
  }
  static QTreeWidget* View(QWidget* d) { return d->findChild<KVX_ClsResultsView*>(); }
  // Puts each row into one text of row type, name and number of files, such as "1001 Text 2". One
  // comparison then covers kind, order, names and counts. Groups have type 1000 and classes 1001.
  static QStringList Rows(QWidget* d) {
    QStringList rows;
    QTreeWidget* view = View(d);
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      // The two texts are filled in by one call on purpose. With a call for each, a name that
      // contains a place marker such as "%3" would itself be filled in by the next call.
      rows << QString("%1 %2 %3").arg(row->type()).arg(row->text(1), row->text(2));
    }
    return rows;
  }
  // Matches column 1 exactly. That is the name for groups and classes but the full path for files,
  // so callers in the file view have to pass tree.Path(...).
  static QTreeWidgetItem* Row(QWidget* d, const QString& name) {
    QTreeWidget* view = View(d);
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
    qFatal("no row %s", qPrintable(name));
    return nullptr;
  }
  // Selects the named rows (the first becomes current).
  static void Select(QWidget* d, const QStringList& names) {
    // An empty list of names leaves nothing selected.
    QTreeWidget* view = View(d);
    view->clearSelection();
    for (const QString& name : names) {
      QTreeWidgetItem* row = Row(d, name);
      // Making a row current can replace the selection, so it is done for the first name before
      // the others are added. The later rows are added with setSelected(), which keeps those
      // already chosen.
      if (name == names.first()) view->setCurrentItem(row);
      row->setSelected(true);
    }
  }
  // Gives the view the events of a real double-click in order: a full click, the double-click and
  // a final release. They go to the viewport because visualItemRect() gives viewport coordinates.
  static void DoubleClick(QWidget* d, const QString& name) {
    QTreeWidget* view = View(d);
    QTreeWidgetItem* row = Row(d, name);
    view->setCurrentItem(row);
    // The position is read before any event is sent. A double-click that opens a level replaces
    // the rows, and the row pointer must not be used after that.
    const QPoint at = view->visualItemRect(row).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // The totals field is recognised by its styled frame, not by a name. If no label has that frame,
  // the result is an empty text, which fails the comparison in the caller.
  static QString Totals(QWidget* d) {
    for (QLabel* label : d->findChildren<QLabel*>())
      if (label->frameShape() == QFrame::StyledPanel) return label->text();
    return QString();
  }

 private slots:
  // Through the runner: the window as it opens at the top level.
  void window() {
    ClsTree tree;
    KVX_ClsResultsDlg dialog(nullptr, &m_config, &m_user, nullptr, &tree.report);
    QCOMPARE(dialog.UpdateDialog(), 1);
    GuiScript script;
    QSize size, minimum;
    QStringList rows;
    QString documentsSize, totals, title, header1, header4;
    bool upEnabled = true, chartsEnabled = true;
    // The handler just copies values out and the comparisons follow after Run(). QCOMPARE leaves
    // the function with a plain return, which a lambda that has to return a verdict cannot do.
    script.ExpectDialog(kResults, QString("%1 - File Classification Results").arg(kPlugin), [&](QDialog& d) {
      size = d.size();
      minimum = d.minimumSize();
      header1 = View(&d)->headerItem()->text(1);
      header4 = View(&d)->headerItem()->text(4);
      rows = Rows(&d);
      documentsSize = Row(&d, "Documents")->text(3);
      totals = Totals(&d);
      title = d.findChild<KVX_StatusLabel*>()->GetText();
      upEnabled = Button(&d, "Up")->isEnabled();
      chartsEnabled = Button(&d, "Charts")->isEnabled();
      QTest::mouseClick(Button(&d, "Close"), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    // The expected result is 1 although the handler returns Reject, as Close was clicked before
    // the verdict was given.
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QCOMPARE(size, QSize(640, 372));
    QCOMPARE(minimum, QSize(640, 372));
    QCOMPARE(header1, QString("Name"));
    QCOMPARE(header4, QString("Size (%)"));
    // Groups only, largest first; the group without files is not listed.
    QCOMPARE(rows, QStringList({"1000 Documents 4", "1000 Images 1"}));
    QCOMPARE(documentsSize, Size(1050));
    QCOMPARE(totals, "5 Files / " + Size(2050));
    QCOMPARE(title, QString(kPlugin));
    QVERIFY(!upEnabled);
    QVERIFY(chartsEnabled);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // One top group: the window opens inside it; sub-groups come before the
  // classes, the class without files is left out; Up goes to the top.
  void singleGroupAndUp() {
    ClsTree tree(true);
    auto d = Open(tree);
    QVERIFY(Button(d.get(), "Up")->isEnabled());
    // Office comes first although its 200 bytes are the least, so sub-groups are placed ahead of
    // classes whatever their size. Among the classes the larger comes first, Text with 450 before
    // PDF with 400.
    QCOMPARE(Rows(d.get()), QStringList({"1000 Office 1", "1001 Text 2", "1001 PDF 1"}));
    QCOMPARE(Totals(d.get()), "4 Files / " + Size(1050));
    QCOMPARE(d->findChild<KVX_StatusLabel*>()->GetText(), QString("Documents"));

    DoubleClick(d.get(), "Text");
    // View mode 1 is the list of files in a class, and mode 0 the list of groups and classes.
    // Other tests use it to decide whether rows are named by path.
    QCOMPARE(d->GetViewMode(), 1u);
    QCOMPARE(Totals(d.get()), "2 Files / " + Size(450));
    QTreeWidget* view = View(d.get());
    QCOMPARE(view->topLevelItemCount(), 2);
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      QCOMPARE(row->type(), KVX_ClsResultsDlg::kFileRow);
      // A file row carries the address of its file record as an untyped pointer in column 0. The
      // cast is valid for file rows only, which is why the row type is compared first.
      auto* record = static_cast<tagKVP_FILE_EX*>(row->data(0, Qt::UserRole).value<void*>());
      QVERIFY(record != nullptr);
      QCOMPARE(row->text(1), tree.Path(i == 0 ? "docs/notes.txt" : "docs/old/notes.txt"));
      QCOMPARE(QString(record->fileName), QString("notes.txt"));
    }

    QTest::mouseClick(Button(d.get(), "Up"), Qt::LeftButton);
    QCOMPARE(d->GetViewMode(), 0u);
    QCOMPARE(Rows(d.get()).size(), 3);
    DoubleClick(d.get(), "Office");
    QCOMPARE(Rows(d.get()), QStringList({"1001 Sheets 1"}));
    QCOMPARE(Totals(d.get()), "1 File / " + Size(200));
    // Two steps lead from Office to Documents and from there to the top. With one top group the
    // totals at the top equal those inside it, so the rows and the disabled button are what show
    // the change of level.
    QTest::mouseClick(Button(d.get(), "Up"), Qt::LeftButton);
    QTest::mouseClick(Button(d.get(), "Up"), Qt::LeftButton);
    QCOMPARE(Rows(d.get()), QStringList({"1000 Documents 4"}));
    QVERIFY(!Button(d.get(), "Up")->isEnabled());
    QCOMPARE(Totals(d.get()), "4 Files / " + Size(1050));
  }

  // Charts show the classes of the shown group, by space and by files;
  // the top of a report with several groups has no group to chart.
  void charts() {
    ClsTree many;
    auto top = Open(many);
    {
      // This script expects no window, since none is due here. The braces end it before charted()
      // creates a script of its own.
      GuiScript script;
      QTest::mouseClick(Button(top.get(), "Charts"), Qt::LeftButton);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }

    ClsTree tree(true);
    auto d = Open(tree);
    // Opens the charts for the current level and returns one text for each tab, with the name and
    // value of each entry. If the script fails, its report is returned in place of the tabs, so
    // the failed comparison prints the reason.
    auto charted = [&d] {
      QStringList tabs;
      GuiScript script;
      script.ExpectDialog("KVX_ChartDlg", "Disk Space Usage Per Class", [&tabs](QDialog& chart) {
        QTabWidget* pages = chart.findChild<QTabWidget*>();
        for (int i = 0; pages != nullptr && i < pages->count(); ++i) {
          auto* view = qobject_cast<KVX_ChartView*>(pages->widget(i));
          QStringList values;
          for (auto* item = view->GetChart()->GetValueList()->GetHead(); item != nullptr; item = item->GetNext())
            values << QString("%1 %2").arg(QString::fromUtf8(item->GetPayload()->name)).arg(item->GetPayload()->value);
          tabs << pages->tabText(i) + ": " + values.join(", ");
        }
        return KVX_DialogHandler::Reject;
      });
      QTest::mouseClick(Button(d.get(), "Charts"), Qt::LeftButton);
      if (!script.Ok()) return QStringList{script.Report()};
      return tabs;
    };
    // Empty appears here with 0 although the list leaves it out. Sheets does not appear, since it
    // belongs to Office and the charts take just the direct classes of the shown group.
    QCOMPARE(charted(), (QStringList{"Disk Space Usage Per Class: Text 450, PDF 400, Empty 0",
                                     "Number of Files Per Class: Text 2, PDF 1, Empty 0"}));
    DoubleClick(d.get(), "Office");
    QCOMPARE(charted(), (QStringList{"Disk Space Usage Per Class: Sheets 200", "Number of Files Per Class: Sheets 1"}));
  }

  // The charts' footer holds the host, date and time of the report and the
  // group shown whole, past the 259 bytes it once was cut at (a host name of
  // 259 bytes in four-byte letters).
  void chartFooterIsWhole() {
    ClsTree tree(true);
    // 64 letters of 4 bytes and 3 of one byte make 259 bytes. The rest of the footer adds 34
    // bytes, so the whole text is 293 bytes and a cut at 259 would lose all that follows the host
    // name.
    const QString host = QString::fromUcs4(U"\U0001F600").repeated(64) + "hhh";
    tree.report.SetHostName(host.toUtf8().constData());
    tree.report.SetReportDate("2026-12-15");
    tree.report.SetReportTime("13:45:00");
    auto d = Open(tree);
    QStringList footers;
    GuiScript script;
    script.ExpectDialog("KVX_ChartDlg", "Disk Space Usage Per Class", [&footers](QDialog& chart) {
      QTabWidget* pages = chart.findChild<QTabWidget*>();
      for (int i = 0; pages != nullptr && i < pages->count(); ++i)
        footers << QString::fromUtf8(qobject_cast<KVX_ChartView*>(pages->widget(i))->GetChart()->GetFooter());
      return KVX_DialogHandler::Reject;
    });
    QTest::mouseClick(Button(d.get(), "Charts"), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Both tabs, space and files, are expected to have the same footer.
    QCOMPARE(footers, QStringList(2, host + " - 2026-12-15 13:45:00 | Documents"));
  }

  // A real classification by the built-in plug-in: its one top group opens
  // at once; the class of the two pictures lists both with their paths.
  void classifiedByTheEngine() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("sub"));
    // All four files get the same 64 bytes of content, so only their names can tell the types
    // apart. One picture lies in a sub-folder to show that the two paths are kept apart.
    for (const char* name : {"a.jpg", "sub/d.jpg", "b.pdf", "c.mp3"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(64, 'x')) == 64);
    }
    KVX_ClsCommand command(&m_user);
    command.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
    command.AddInputDir(dir.path().toUtf8().constData());
    // The engine is released through Destroy() and not through delete, hence the custom deleter.
    // It is declared before the window because the window reads the report that the engine hands
    // out.
    std::unique_ptr<KVX_ClsManager, void (*)(KVX_ClsManager*)> engine(
        new KVX_ClsManager(&m_config, &m_user, nullptr), [](KVX_ClsManager* e) { e->Destroy(); });
    QVERIFY(engine->Init(&command));
    QVERIFY(engine->StartProcess());
    // The engine works on after StartProcess() has returned, so the report is read only once the
    // wait has ended.
    QVERIFY(engine->WaitForEnd(KVX_INFINITE));
    KVX_ClsResultsDlg d(nullptr, &m_config, &m_user, nullptr, engine->GetClsReport());
    d.UpdateDialog();
    d.show();
    QVERIFY(d.GetCurrentGroup() != nullptr);
    QVERIFY(Button(&d, "Up")->isEnabled());
    QCOMPARE(Totals(&d), "4 Files / " + Size(256));
    QStringList counts;
    QString pictures;
    for (int i = 0; i < View(&d)->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = View(&d)->topLevelItem(i);
      QCOMPARE(row->type(), KVX_ClsResultsDlg::kClassRow);
      counts << row->text(2);
      // The class is found by its count of 2, the only one among the three, so the test does not
      // depend on the name the plug-in gives it.
      if (row->text(2) == "2") pictures = row->text(1);
    }
    QCOMPARE(counts, QStringList({"2", "1", "1"}));
    DoubleClick(&d, pictures);
    QStringList paths;
    for (int i = 0; i < View(&d)->topLevelItemCount(); ++i) paths << View(&d)->topLevelItem(i)->text(1);
    // The order of the files depends on how the directory was read, so the paths are sorted before
    // the comparison.
    paths.sort();
    QCOMPARE(paths, QStringList({dir.filePath("a.jpg"), dir.filePath("sub/d.jpg")}));
  }

  // The totals of a real classification of thousands of files stay whole
  // (the field is centred: a cut lost both ends), in the font the window
  // was made for and in a larger one; the window grows to hold them.
  void totalsFieldHoldsItsWholeText() {
    QTemporaryDir dir;
    // The files go round 30 folders, so the first 30 passes create each folder once. Sizes run
    // from 1000 to 1000 + 2999 x 7 = 21993 bytes and add up to 34489500, which gives the totals
    // field a long text.
    for (int i = 0; i < 3000; ++i) {
      const QString folder = dir.filePath(QString("d%1").arg(i % 30));
      if (i < 30) QVERIFY(QDir().mkpath(folder));
      QFile file(folder + QString("/f%1.%2").arg(i).arg(i % 3 == 0 ? "jpg" : i % 3 == 1 ? "pdf" : "mp3"));
      // resize() sets the length without writing any content, which keeps 3000 files quick to
      // make. The sizes are all that the totals need.
      QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000 + i * 7));
    }
    KVX_ClsCommand command(&m_user);
    command.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
    command.AddInputDir(dir.path().toUtf8().constData());
    std::unique_ptr<KVX_ClsManager, void (*)(KVX_ClsManager*)> engine(
        new KVX_ClsManager(&m_config, &m_user, nullptr), [](KVX_ClsManager* e) { e->Destroy(); });
    QVERIFY(engine->Init(&command));
    QVERIFY(engine->StartProcess());
    QVERIFY(engine->WaitForEnd(KVX_INFINITE));
    const QFont before = QApplication::font();
    for (const int points : {9, 12}) {
      // The font has to be set before the window is constructed, so that the window is laid out
      // with it. Both passes show the same finished report.
      QApplication::setFont(QFont("DejaVu Sans", points));
      KVX_ClsResultsDlg dialog(nullptr, &m_config, &m_user, nullptr, engine->GetClsReport());
      QCOMPARE(dialog.UpdateDialog(), 1);
      GuiScript script;
      QString text;
      int room = 0, height = 0, needed = 0, tall = 0;
      script.ExpectDialog(kResults, QString(), [&](QDialog& d) {
        for (QLabel* label : d.findChildren<QLabel*>())
          if (label->frameShape() == QFrame::StyledPanel) {
            text = label->text();
            // contentsRect() leaves out the frame and the margins, so this is the room the text
            // really has. The needed width and height are measured with the font of the label
            // itself.
            room = label->contentsRect().width();
            height = label->contentsRect().height();
            needed = label->fontMetrics().horizontalAdvance(text);
            tall = label->fontMetrics().height();
          }
        // The pictures are there for people to look at. No comparison reads them, and the result
        // of saving is not tested.
        const QString shots = QStringLiteral(QV_BINARY_DIR) + "/screenshots";
        QDir().mkpath(shots);
        d.grab().save(shots + QString("/cls_totals_%1pt.png").arg(points));
        return KVX_DialogHandler::Reject;
      });
      KVX_DialogRunner::Run(dialog);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY2(text.startsWith("3000 Files / "), qPrintable(text));
      QVERIFY2(room >= needed, qPrintable(QString("%1 pt: %2 of %3 pixels").arg(points).arg(room).arg(needed)));
      QVERIFY2(height >= tall, qPrintable(QString("%1 pt: %2 of %3 pixels high").arg(points).arg(height).arg(tall)));
    }
    QApplication::setFont(before);
  }

  // A row whose group or class was renamed after the list was built: the
  // error line, and the level stays.
  void nameNoLongerMatches_data() {
    QTest::addColumn<QString>("inside");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("message");
    // Each case has its own message, so the test also shows which kind of lookup failed. An empty
    // "inside" stays at the top level, where the current group is null.
    QTest::newRow("top group") << "" << "Images" << "Cannot access group - Images";
    QTest::newRow("sub-group") << "Documents" << "Office" << "Cannot access class group - Office";
    QTest::newRow("class") << "Documents" << "PDF" << "Unable to access class - PDF";
  }
  void nameNoLongerMatches() {
    QFETCH(QString, inside);
    QFETCH(QString, row);
    QFETCH(QString, message);
    ClsTree tree;
    auto d = Open(tree);
    if (!inside.isEmpty()) DoubleClick(d.get(), inside);
    const QStringList before = Rows(d.get());
    KVX_ClsResultsGroup* group = nullptr;
    KVX_ClsResultsClass* cls = nullptr;
    // Images is found as a top group, Office through the group that is open, and PDF by neither,
    // so it is renamed as a class. The null test comes first because at the top of this tree there
    // is no current group to ask.
    if (tree.module->GetGroup(row.toUtf8().constData(), &group) ||
        (d->GetCurrentGroup() != nullptr && d->GetCurrentGroup()->GetGroup(row.toUtf8().constData(), &group)))
      group->SetGroupName("Renamed");
    else if (tree.module->GetClass(row.toUtf8().constData(), &cls))
      cls->SetClassName("Renamed");
    // The capture starts after the setup, right before the double-click, so the count covers the
    // lines of that one action.
    RuleLogCapture log;
    DoubleClick(d.get(), row);
    QCOMPARE(log.Count(5, message.toStdString()), 1);
    // The rows still show the old name, because a failed step must not rebuild the list.
    // DoubleClick() found the row by that same old name.
    QCOMPARE(Rows(d.get()), before);
  }

  // The bar: 100 x 14, framed from (0, 0) to (98, 12), filled to the share
  // of 98 pixels, the percentage centred on x = 50.
  void bars() {
    ClsTree tree;
    auto d = Open(tree);
    const QImage bar = Row(d.get(), "Images")->data(4, Qt::DecorationRole).value<QImage>();
    QCOMPARE(bar.size(), QSize(100, 14));
    const QRgb frame = QColor("#80A0C0").rgb();
    for (const QPoint& p : {QPoint(0, 0), QPoint(98, 0), QPoint(0, 12), QPoint(98, 12)})
      QCOMPARE(bar.pixelColor(p).rgb(), frame);
    // The image is one pixel larger than the frame on the right and at the bottom. Column 99 and
    // row 13 have to stay fully transparent.
    QCOMPARE(bar.pixelColor(99, 6).alpha(), 0);
    QCOMPARE(bar.pixelColor(50, 13).alpha(), 0);
    // 1000 of 2050 bytes: filled to x = trunc(0.4878 x 98) = 47, the back
    // gradient after it (lighter than the fill at mid height).
    const QColor filled = bar.pixelColor(3, 7);
    // Both samples lie at the same height and near the ends, x = 3 inside the fill and x = 95 far
    // beyond its end at 47. Neither can hit the percentage in the middle.
    const QColor back = bar.pixelColor(95, 7);
    QVERIFY(filled.blue() > filled.red() + 40);
    QVERIFY(back.red() > 0xE8);
    // Text pixels (dark) sit on both sides of x = 50 alike.
    int left = 100, right = -1;
    // The scan stays inside the frame: the frame colour has a red value of 0x80, below the limit
    // of 0x90, and would count as text. With no dark pixel at all, left stays 100 and right stays
    // -1, and the next check fails.
    for (int y = 1; y < 12; ++y)
      for (int x = 1; x < 98; ++x)
        if (bar.pixelColor(x, y).red() < 0x90) {
          left = qMin(left, x);
          right = qMax(right, x);
        }
    QVERIFY(right > left);
    // The middle of the text may be 2 pixels off, since the drawn shapes of the digits need not
    // fill their width evenly.
    QVERIFY2(qAbs((left + right) / 2 - 50) <= 2, qPrintable(QString("text from %1 to %2").arg(left).arg(right)));
  }

  // A report without files: an empty list, and Save says so without the
  // export window.
  void emptyReport() {
    KVX_ClsReport report;
    report.SetPluginName(kPlugin);
    KVX_ClsResultsDlg d(nullptr, &m_config, &m_user, nullptr, &report);
    d.UpdateDialog();
    d.show();
    QCOMPARE(View(&d)->topLevelItemCount(), 0);
    QCOMPARE(Totals(&d), "0 Files / " + Size(0));
    GuiScript script;
    // The box is the one window expected, so an export window would not match the script. It has
    // to be announced before the click, because the click returns only after the box was answered.
    script.ExpectBox("Message", QMessageBox::Ok);
    QTest::mouseClick(Button(&d, "Save"), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().value(0).text,
             QString("No data to save a file classification report.\nClassify one or more directories and try again."));
  }

  // The menu by the selected current row; the file entries open the file
  // and its folder.
  void contextMenu_data() {
    QTest::addColumn<QString>("inside");
    QTest::addColumn<QString>("row");  // "" none selected
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("launched");
    // These entries are in the menu in every case. Groups and classes put one entry before them,
    // and files put theirs both before and after.
    const QStringList actions = {"Compression Preview ...", "-", "Copy Files To ...", "Move Files To ...",
                                 "Delete Files ..."};
    QTest::newRow("nothing selected") << "" << "" << "" << actions << "";
    QTest::newRow("group") << "" << "Images" << "" << QStringList({"Open Category", "-"}) + actions << "";
    QTest::newRow("class") << "Documents" << "PDF" << "" << QStringList({"Open Category", "-"}) + actions << "";
    const QStringList file = QStringList({"Open File", "Open File With ...", "Open File Location ...", "-"}) + actions +
                             QStringList({"-", "Properties ..."});
    QTest::newRow("open file") << "Documents/PDF" << "docs/guide.pdf" << "Open File" << file << "docs/guide.pdf";
    QTest::newRow("open location") << "Documents/PDF" << "docs/guide.pdf" << "Open File Location ..." << file
                                   << "docs";
  }
  void contextMenu() {
    QFETCH(QString, inside);
    QFETCH(QString, row);
    QFETCH(QString, trigger);
    QFETCH(QStringList, entries);
    QFETCH(QString, launched);
    ClsTree tree;
    auto d = Open(tree);
    // Each part of the path is one double-click. Empty parts are skipped, so "" stays at the top
    // and "Documents/PDF" opens the group and then the class.
    for (const QString& level : inside.split('/', Qt::SkipEmptyParts)) DoubleClick(d.get(), level);
    View(d.get())->clearSelection();
    // In the file view the rows are named by full path, so the relative path from the table is
    // completed first. Group and class names are used as they are.
    if (!row.isEmpty()) Select(d.get(), {d->GetViewMode() == 1 ? tree.Path(row) : row});
    GuiScript script;
    // The point is near the lower edge, below the few rows of this small tree. The menu must
    // therefore follow the selected row and not the one under the pointer.
    QCOMPARE(MenuAt(View(d.get()), QPoint(5, View(d.get())->viewport()->height() - 5), trigger), entries);
    if (launched.isEmpty()) {
      QVERIFY(script.Launches().isEmpty());
    } else {
      QCOMPARE(script.Launches().size(), 1);
      // The last argument is compared and the program is left open, since the program that opens a
      // file or folder depends on the desktop.
      QCOMPARE(script.Launches()[0].last(), tree.Path(launched));
    }
  }

  // The files of a class, filled directly or through the loading window
  // from the loader's thread: the same rows in pool order.
  void fileRows_data() {
    QTest::addColumn<int>("threshold");
    // Text has two files. A threshold of 3000 is far above that and fills the view directly, while
    // a threshold of 1 is below it and brings up the loading window.
    QTest::newRow("direct") << 3000;
    QTest::newRow("loading window") << 1;
  }
  void fileRows() {
    QFETCH(int, threshold);
    ClsTree tree;
    KVX_ClsResultsClass* text = nullptr;
    QVERIFY(tree.module->GetClass("Text", &text));
    QTreeWidget view;
    view.setColumnCount(5);
    KVX_PixmapFactory icons(&m_config);
    KVX_ClsViewLoader loader(&icons);
    loader.SetDirectUpdateThreshold(static_cast<unsigned long>(threshold));
    GuiScript script;
    // The loading window is announced just for the low threshold, as the direct way must open
    // none. RunLoop leaves the window running, so that it ends when the loader is done.
    if (threshold < 2) script.ExpectDialog("KVX_ViewLoaderDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    QCOMPARE(loader.UpdateFileView(nullptr, &view, &tree.report, text, 0), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(view.topLevelItemCount(), 2);
    // The pool list is walked in step with the rows. Comparing the addresses shows that a row
    // refers to the record in the pool itself and not to a copy of it.
    auto* record = text->GetFilePool()->GetFileList()->GetHead();
    for (int i = 0; i < 2; ++i, record = record->next) {
      QTreeWidgetItem* row = view.topLevelItem(i);
      QCOMPARE(row->type(), KVX_ClsViewLoader::kFileRow);
      QCOMPARE(row->data(0, Qt::UserRole).value<void*>(), static_cast<void*>(record));
      QCOMPARE(row->text(3), Size(record->size));
      QCOMPARE(row->data(4, Qt::DecorationRole).value<QImage>().size(), QSize(100, 14));
    }
    QCOMPARE(view.topLevelItem(0)->text(1), tree.Path("docs/notes.txt"));
    QCOMPARE(view.topLevelItem(1)->text(1), tree.Path("docs/old/notes.txt"));
  }

  // Compression preview of the selected classes: every file of them goes to
  // the engine, whose results window follows.
  void compressionPreview() {
    ClsTree tree;
    auto d = Open(tree);
    DoubleClick(d.get(), "Documents");
    Select(d.get(), {"Text", "PDF"});
    GuiScript script;
    QStringList shown;
    script.ExpectDialog("KVX_PZipCommandDlg", "Compression Preview");
    script.ExpectDialog("KVX_ProcessDlg", "Compression Preview", FinishProcess);
    script.ExpectDialog("KVX_PZipResultsDlg", "Compression Preview", [&](QDialog& dlg) {
      // The text of every column in every list is collected, nested rows included, so the test
      // does not depend on where the results window puts the path.
      for (QTreeWidget* list : dlg.findChildren<QTreeWidget*>())
        for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it)
          for (int column = 0; column < list->columnCount(); ++column) shown << (*it)->text(column);
      return KVX_DialogHandler::Accept;
    });
    MenuAt(View(d.get()), QPoint(5, View(d.get())->viewport()->height() - 5), "Compression Preview ...");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    for (const char* rel : {"docs/notes.txt", "docs/old/notes.txt", "docs/guide.pdf"})
      QVERIFY2(shown.contains(tree.Path(rel)), qPrintable(shown.join(" | ")));
    // Sheets lies in the same top group but was not selected. The filter looks for part of a text,
    // so the file would be noticed in a full path too.
    QVERIFY(shown.filter("sheet.xlsx").isEmpty());
  }

  // Export through the options window: the format's document, ".zip" added
  // for compression unless the name ends in it, the title and the export
  // group (the shown group, or none for the whole report).
  void exportReport_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sections");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("check");  // program and arguments; "@" is the file
    // Each check is a command that ends with 0 for a readable document. "json" is not a program
    // but a mark for exportReport(), which parses that format itself.
    QTest::newRow("html") << "HTML Report" << "Shown Level And Below" << false << "report.html" << "report.html"
                          << QStringList({"xmllint", "--html", "--noout", "@"});
    QTest::newRow("xml") << "XML Report" << "Whole Report" << false << "report.xml" << "report.xml"
                         << QStringList({"xmllint", "--noout", "@"});
    QTest::newRow("pdf") << "PDF Report" << "Shown Level And Below" << false << "report.pdf" << "report.pdf"
                         << QStringList({"pdftotext", "@", "-"});
    QTest::newRow("json") << "JSON Report" << "Whole Report" << false << "report.json" << "report.json"
                          << QStringList({"json"});
    QTest::newRow("xlsx") << "Excel Report (XLSX)" << "Whole Report" << false << "report.xlsx" << "report.xlsx"
                          << QStringList({"unzip", "-tq", "@"});
    QTest::newRow("compressed html") << "HTML Report" << "Shown Level And Below" << true << "report.html"
                                     << "report.html.zip" << QStringList({"unzip", "-tq", "@"});
    // The name already ends in the suffix, in capitals, so nothing may be added to it: case does
    // not count here.
    QTest::newRow("compressed, named .ZIP") << "CSV Report" << "Whole Report" << true << "R.ZIP" << "R.ZIP"
                                            << QStringList({"unzip", "-tq", "@"});
  }
  void exportReport() {
    QFETCH(QString, format);
    QFETCH(QString, sections);
    QFETCH(bool, compress);
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QStringList, check);
    ClsTree tree;
    QTemporaryDir out;
    auto d = Open(tree);
    DoubleClick(d.get(), "Documents");
    GuiScript script;
    script.ExpectDialog("KVX_ClsSaveReportDlg", "Save File Classification Report", [&](QDialog& dlg) {
      const QList<QComboBox*> combos = dlg.findChildren<QComboBox*>();
      combos[0]->setCurrentText(format);
      combos[1]->setCurrentText(sections);
      // The two fields are told apart by their contents: the file name starts out empty, while the
      // title is already filled in. Both have to be set before Save is clicked.
      for (QLineEdit* edit : dlg.findChildren<QLineEdit*>())
        edit->setText(edit->text().isEmpty() ? out.filePath(name) : "Quarterly Classes");
      dlg.findChild<KVX_CheckBox*>()->setChecked(compress);
      Button(&dlg, "Save")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog& dlg) {
      QToolButton* button = dlg.findChild<QToolButton*>();
      // The button of the progress window reads "Close" once the export has ended, which is the
      // sign waited for. After two minutes the test warns and goes on.
      if (!QTest::qWaitFor([&] { return button->text() == "Close"; }, 120000)) qWarning("the export did not end");
      return KVX_DialogHandler::Accept;
    });
    QTest::mouseClick(Button(d.get(), "Save"), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The directory must hold exactly this one file, so a compressed export may not leave the
    // plain document beside the archive.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({written}));
    const QString file = out.filePath(written);
    if (check.first() == "json") {
      QFile json(file);
      QVERIFY(json.open(QIODevice::ReadOnly));
      QJsonParseError error;
      QJsonDocument::fromJson(json.readAll(), &error);
      QCOMPARE(error.error, QJsonParseError::NoError);
    } else {
      QProcess tool;
      tool.start(check.first(), check.mid(1).replaceInStrings("@", file));
      // This is also false when the program could not be started, so the tools named in the table
      // have to be installed for these rows.
      QVERIFY(tool.waitForFinished(60000));
      QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    }
    QCOMPARE(QString(tree.report.GetReportTitle()), QString("Quarterly Classes"));
    KVX_ClsResultsGroup* docs = nullptr;
    tree.module->GetGroup("Documents", &docs);
    // Documents is open in both cases, so the group has to come from the choice in the options
    // window and not from the level shown.
    QCOMPARE(tree.report.GetExportGroup(), sections == "Whole Report" ? nullptr : docs);
  }

  // The export window needs a file name, and a title its report can keep
  // (259 bytes, refused by name past it, never cut); without them it stays
  // open.
  void exportNeedsFileName() {
    ClsTree tree;
    auto d = Open(tree);
    GuiScript script;
    bool stayed = false;
    bool stayedForTitle = false;
    script.ExpectDialog("KVX_ClsSaveReportDlg", "", [&](QDialog& dlg) {
      Button(&dlg, "Save")->click();
      stayed = dlg.isVisible();
      const QList<QLineEdit*> edits = dlg.findChildren<QLineEdit*>();
      // The first Save was refused for the empty file name, so now the name is given and the title
      // is too long. It has 86 x 3 + 1 + 3 = 262 bytes but only 88 characters, which shows that
      // the limit counts bytes. Its last letter runs from byte 260 to 262.
      for (QLineEdit* edit : edits)
        edit->setText(edit->text().isEmpty() ? "/tmp/r.html" : QString(86, QChar(0x20AC)) + "t" + QChar(0x20AC));
      Button(&dlg, "Save")->click();
      stayedForTitle = dlg.isVisible();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectBox("Warning", QMessageBox::Ok);
    QTest::mouseClick(Button(d.get(), "Save"), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(stayed);
    QVERIFY(stayedForTitle);
    QCOMPARE(script.Boxes().value(0).text, QString("Enter the name of the report file."));
    QCOMPARE(script.Boxes().value(1).text, QString("The report title is too long: at most 259 bytes."));
  }

  // Nothing selected: the message, no option window.
  void actionsWithoutSelection_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("copy") << "Copy" << "Select one or more groups, classes or files to process.";
    QTest::newRow("move") << "Move" << "Select one or more groups, classes or files to process.";
    QTest::newRow("delete") << "Delete" << "Select one or more groups, classes or files to delete.";
  }
  void actionsWithoutSelection() {
    QFETCH(QString, button);
    QFETCH(QString, message);
    ClsTree tree;
    auto d = Open(tree);
    GuiScript script;
    // A window opens with no row selected, so the click has to end in this box. An option window
    // would not match the script.
    script.ExpectBox("Message", QMessageBox::Ok);
    QTest::mouseClick(Button(d.get(), button.toUtf8().constData()), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().value(0).text, message);
  }

  // Copy, move and delete of selected files, classes and groups on disk;
  // moved and deleted files leave the view and the totals, copies keep their
  // folders below the classified directory.
  void fileActions_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("inside");  // group to open, then class to open
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("gone");    // below the tree
    QTest::addColumn<QStringList>("copied");  // below the destination
    QTest::addColumn<QString>("totals");      // of the level afterwards
    QTest::newRow("copy one file")
        << "Copy" << "Documents/PDF" << QStringList({"guide.pdf"}) << "1 File Selected For Copy" << QStringList()
        << QStringList({"docs/guide.pdf"}) << "1 File / " + Size(400);
    // Both files are called notes.txt. They can both arrive because the destination keeps the old
    // folder for the second one.
    QTest::newRow("move two files of one name")
        << "Move" << "Documents/Text" << QStringList({"notes.txt", "old/notes.txt"}) << "2 Files Selected For Move"
        << QStringList({"docs/notes.txt", "docs/old/notes.txt"})
        << QStringList({"docs/notes.txt", "docs/old/notes.txt"}) << "0 Files / " + Size(0);
    QTest::newRow("delete one file") << "Delete" << "Documents/Text" << QStringList({"old/notes.txt"})
                                     << "1 selected file will be deleted. Are you sure?"
                                     << QStringList({"docs/old/notes.txt"}) << QStringList()
                                     << "1 File / " + Size(100);
    // The level has 4 files and 1050 bytes before, and loses the one PDF file of 400 bytes: 3
    // files and 650 bytes remain. The status counts files and not selected classes.
    QTest::newRow("move a class") << "Move" << "Documents" << QStringList({"PDF"}) << "1 File Selected For Move"
                                  << QStringList({"docs/guide.pdf"}) << QStringList({"docs/guide.pdf"})
                                  << "3 Files / " + Size(650);
    QTest::newRow("delete a group") << "Delete" << "" << QStringList({"Images"})
                                    << "1 selected file will be deleted. Are you sure?"
                                    << QStringList({"pics/cat.jpg"}) << QStringList() << "4 Files / " + Size(1050);
  }
  void fileActions() {
    QFETCH(QString, button);
    QFETCH(QString, inside);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, copied);
    QFETCH(QString, totals);
    ClsTree tree;
    QTemporaryDir dest;
    auto d = Open(tree);
    for (const QString& level : inside.split('/', Qt::SkipEmptyParts)) DoubleClick(d.get(), level);
    QStringList names;
    // File rows are listed by full path, so the short names from the table get the root and docs/
    // put before them. Names of groups and classes pass through unchanged.
    for (const QString& row : rows) names << (d->GetViewMode() == 1 ? tree.Path("docs/" + row) : row);
    Select(d.get(), names);

    GuiScript script;
    QString shown;
    const bool del = button == "Delete";
    script.ExpectDialog(del ? "KVX_DeleteDlg" : "KVX_CopyDlg", "", [&](QDialog& dlg) {
      shown = dlg.findChild<KVX_StatusLabel*>()->GetText();
      // Just the copy window, which also serves Move, has a destination to fill in. The status
      // text is read before OK is clicked, while the window is still open.
      if (!del) dlg.findChild<QLineEdit*>("destDir")->setText(dest.path());
      dlg.findChild<QToolButton*>("ok")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_ProcessDlg", "", FinishProcess);
    QTest::mouseClick(Button(d.get(), button.toUtf8().constData()), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shown, status);

    for (const QString& rel : gone) QVERIFY2(!QFile::exists(tree.Path(rel)), qPrintable(rel));
    // Files below the destination keep their folders below the tree.
    for (const QString& rel : copied) {
      QVERIFY2(QFile::exists(dest.filePath(rel)), qPrintable(rel));
    }
    QCOMPARE(Totals(d.get()), totals);
    // Nothing the view lists is gone from disk; the report agrees.
    QTreeWidget* view = View(d.get());
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      if (row->type() == KVX_ClsResultsDlg::kFileRow) QVERIFY(QFile::exists(row->text(1)));
      // A class or group that lost its last file must leave the list. After "move a class" there
      // is to be no PDF row, not one with a count of 0.
      QVERIFY(row->text(2) != "0");
    }
    // For example, moving both files of Text leaves 5 - 2 = 3. The whole report is tested here,
    // while the totals field above covers the shown level alone.
    QCOMPARE(tree.report.GetTotalFiles(), 5u - static_cast<uint32_t>(button == "Copy" ? 0 : gone.size()));
    // What left the disk goes to the results window under it, which drops it.
    QStringList handed;
    for (const std::string& path : d->GetGonePaths()) handed << QString::fromStdString(path);
    QStringList expected;
    for (const QString& rel : gone) expected << tree.Path(rel);
    // Both lists are sorted, so the test asks which paths are handed over and not in which order.
    handed.sort();
    expected.sort();
    QCOMPARE(handed, expected);
  }

  // The copy window's options decide, whichever button opened it: the move
  // box, the folders box and a destination checked before anything runs.
  void copyOptions_data() { QvCopyOptionsRows(); }
  void copyOptions() {
    QFETCH(int, row);
    const QvCopyOptionsCase& c = kQvCopyOptionsCases[row];
    ClsTree tree;
    QTemporaryDir base;
    // Two folder levels are missing in the second case, so creating the destination means creating
    // a parent as well.
    const QString dest = c.destination == kDestPresent ? base.path() : base.filePath("new/folder");
    auto d = Open(tree);
    DoubleClick(d.get(), "Documents");
    Select(d.get(), {"PDF"});
    GuiScript script;
    bool moveAtStart = false;
    QvExpectCopyRun(&script, c, dest, &moveAtStart, c.move ? "Move" : "Copy", FinishProcess);
    QTest::mouseClick(Button(d.get(), c.button), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The button just sets how the move box starts. What happens to the file is decided by c.move,
    // which may differ from the button.
    QCOMPARE(moveAtStart, QString(c.button) == "Move");
    QvCheckCopyOutcome(c, dest, tree.Path("docs/guide.pdf"), "docs/guide.pdf");
    // The report loses what was moved, and only that.
    QCOMPARE(tree.report.GetTotalFiles(), c.move && c.destination != kDestMissingDeclined ? 4u : 5u);
  }

  // Open File With asks for the program and starts it on the file.
  void openFileWith() {
    ClsTree tree;
    auto d = Open(tree);
    DoubleClick(d.get(), "Documents");
    DoubleClick(d.get(), "PDF");
    Select(d.get(), {tree.Path("docs/guide.pdf")});
    GuiScript script;
    // The file chooser is answered with a program that ends at once and does nothing to the file.
    script.ExpectFile(KVX_DialogRunner::OpenFile, "/usr/bin/true");
    // The slot is called by name, past the menu. The call fails if the window has no such slot,
    // and within one thread it has run to its end on return, so the launches can be read right
    // after it.
    QVERIFY(QMetaObject::invokeMethod(d.get(), "OpenFileWith"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Launches(), QList<QStringList>({{"/usr/bin/true", tree.Path("docs/guide.pdf")}}));
  }
};

// Creates the QApplication that the windows need and runs the test slots. The generated file is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TstClsResults)
#include "tst_cls_results.moc"
