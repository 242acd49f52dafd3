// The results window's frame over reports of a real scan: the toolbar and
// status bar it is built with, where UpdateDialog puts the view and what it
// enables, the status texts, widening, and the question asked before file
// commands on a report made elsewhere or on another day.
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "tests/common/gui_script.h"
#include "tests/common/results_fixture.h"
#include "tests/common/text_fit.h"

namespace {

// The dialog with the members the tests look at.
class Probe : public KVX_SizeResultsDlg {
 public:
  // The report is handed over as a raw pointer and stays with the test. Each test therefore
  // declares the report before the Probe, so that it is destroyed after the dialog that points to
  // it.
  explicit Probe(KVX_SizeReport* report)
      : KVX_SizeResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr) {}
  using KVX_SizeResultsDlg::CheckReportValid;
  using KVX_SizeResultsDlg::GoUp;
  using KVX_SizeResultsDlg::OpenDirectory;
  using KVX_SizeResultsDlg::UpdateStatusString;
  QBoxLayout* ToolLayout() { return &m_toolLayout; }
  QSplitter* Splitter() { return m_splitter; }
  QLabel* CountLabel() { return m_statusCount; }
  QLabel* PathLabel() { return m_statusPath; }
  QToolButton* Up() { return m_btnUp; }
  QToolButton* Save() { return m_btnSave; }
  QToolButton* Actions() { return m_btnActions; }
  int TimerId() const { return m_updateTimer; }
};

// Path of a directory entry below the root's input: the names, "/" joined.
QString PathOf(KVX_SizeTree* tree) {
  // A failed BuildFullName gives an empty string instead of the unset buffer, so a comparison with
  // an expected path fails cleanly.
  char buffer[4096];
  uint32_t length = 0;
  return tree->BuildFullName(buffer, sizeof(buffer), &length) ? QString::fromUtf8(buffer) : QString();
}

// The pointer is to the tree's own entry, not a copy, so it is good only while the level lives. A
// name that is not in the level gives null.
tagKVX_SIZE_LIST_ITEM* Entry(KVX_SizeTree* level, const char* name) {
  tagKVX_SIZE_LIST_ITEM* item = nullptr;
  return level->GetItem(name, &item) ? item : nullptr;
}

}  // namespace

// The fixture tree is scanned once and shared by the tests that need it. Each of those takes its
// own report from NewReport, so titles, action results or an opened level do not carry over from
// one test to the next.
class TstResultsFrame : public QObject {
  Q_OBJECT

  QvResultsTree m_tree;

 private slots:
  // Qt Test runs this first and skips the other tests when it fails, so they need not check the
  // tree again.
  void initTestCase() { QVERIFY2(m_tree.Ok(), "the fixture tree could not be scanned"); }

  void toolbarInOrderWithIconsWidthsAndSeparators() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QCOMPARE(dialog.windowTitle(), QString("Results Fixture"));
    struct Item {
      const char* text;  // null: separator
      const char* icon;
      int minWidth;
    };
    // The expected bar from left to right: 13 buttons and 5 separators, 18 widgets. Adding,
    // removing or moving a button in the dialog means changing this table in the same way.
    const Item items[] = {
        {"Classify", "tamvor_32px.png", 58}, {"Search", "search_32px.png", 58}, {nullptr, nullptr, 0},
        {"Up", "up_32px.png", 58},           {nullptr, nullptr, 0},           {"Slides", "slides_32px.png", 58},
        {"Charts", "chart_32px.png", 58},    {"Top Files", "reports_32px.png", 58}, {nullptr, nullptr, 0},
        {"Save", "save_32px.png", 58},       {"Export", "database_32px.png", 61}, {nullptr, nullptr, 0},
        {"Copy", "file_copy_32px.png", 62},  {"Move", "file_move_32px.png", 63}, {"Delete", "file_delete_32px.png", 63},
        {nullptr, nullptr, 0},               {"Info", "options_32px.png", 58}, {"Actions", "action_32px.png", 58},
    };
    QBoxLayout* bar = dialog.ToolLayout();
    // The widgets of the layout in order; its last item is the stretch.
    QList<QWidget*> widgets;
    // A spacer item returns null from widget(), so the stretch drops out here and the list lines
    // up with the table index by index.
    for (int i = 0; i < bar->count(); ++i)
      if (QWidget* widget = bar->itemAt(i)->widget()) widgets << widget;
    // The sizes must agree before the loop below, which indexes widgets by the position in items.
    QCOMPARE(widgets.size(), int(std::size(items)));
    QVERIFY(bar->itemAt(bar->count() - 1)->spacerItem() != nullptr);
    for (size_t i = 0; i < std::size(items); ++i) {
      const Item& item = items[i];
      if (item.text == nullptr) {
        auto* line = qobject_cast<QFrame*>(widgets[i]);
        QVERIFY2(line != nullptr && qobject_cast<QToolButton*>(widgets[i]) == nullptr, qPrintable(QString::number(i)));
        QCOMPARE(line->frameStyle(), int(QFrame::VLine | QFrame::Sunken));
        // Either width will do, because the dialog is not shown in this test and its layout may
        // not have sized the line yet.
        QCOMPARE(line->width() == 6 || line->minimumWidth() == 6, true);
        continue;
      }
      auto* button = qobject_cast<QToolButton*>(widgets[i]);
      QVERIFY2(button != nullptr, item.text);
      QCOMPARE(button->text(), QString(item.text));
      QCOMPARE(button->minimumWidth(), item.minWidth);
      QCOMPARE(button->iconSize(), QSize(32, 32));
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
      QVERIFY(button->autoRaise());
      // The icon is the one of the image bundle, not an empty one.
      QImage expected(QString(":/images/") + item.icon);
      // Needed for the comparison below to mean anything: if the image were missing from the
      // bundle, the button's icon and the expected image would both be null and would compare
      // equal.
      QVERIFY2(!expected.isNull(), item.icon);
      // Both sides are brought to one size and one pixel format, since QImage treats images of
      // different formats as different.
      QCOMPARE(button->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
               expected.scaled(32, 32).convertToFormat(QImage::Format_ARGB32));
      const bool menu = QString(item.text) == "Charts" || QString(item.text) == "Top Files";
      // Only Charts and Top Files must open a menu at a plain click, which takes both the popup
      // mode and a menu that is set.
      QCOMPARE(button->popupMode() == QToolButton::InstantPopup && button->menu() != nullptr, menu);
    }
    QVERIFY(!dialog.Actions()->isEnabled());
  }

  // Covers the state between construction and the first UpdateDialog: no current level, an empty
  // count and no timer running. The tests of UpdateDialog check that each of these changes.
  void statusSplitterAndSizeBeforeUpdate() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QCOMPARE(dialog.PathLabel()->text(), QString("Storage Analysis Results"));
    QCOMPARE(dialog.CountLabel()->text(), QString());
    QCOMPARE(dialog.GetCurrentDir(), nullptr);
    QCOMPARE(dialog.TimerId(), 0);
    QCOMPARE(dialog.minimumSize(), QSize(808, 542));
    QCOMPARE(dialog.size(), QSize(808, 542));
    QCOMPARE(dialog.Splitter()->orientation(), Qt::Vertical);
    QVERIFY(!dialog.Splitter()->childrenCollapsible());
    QCOMPARE(dialog.Splitter()->widget(0), static_cast<QWidget*>(dialog.GetSizeView()));
    // Counting from the end leaves room for other widgets between the two views; only first and
    // last place are fixed.
    QCOMPARE(dialog.Splitter()->widget(dialog.Splitter()->count() - 1), static_cast<QWidget*>(dialog.GetClsView()));
    // Shown, the size view holds the larger share of the splitter.
    dialog.show();
    // The splitter shares out its height once the window is laid out, so the sizes are read only
    // after it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<int> sizes = dialog.Splitter()->sizes();
    // The upper view must be more than twice as high as the lower: 300 to 100 passes, 200 to 100
    // does not. The second condition keeps a lower view of zero height from passing.
    QVERIFY2(sizes.first() > 2 * sizes.last() && sizes.last() > 0, qPrintable(QString::number(sizes.first())));
  }

  void wideningWidensBothNameColumns() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    // Without UpdateDialog the class view may have no columns yet, and section 1 must exist for
    // its width to be read below.
    if (dialog.GetClsView()->columnCount() < 2) dialog.GetClsView()->setColumnCount(5);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int sizeName = dialog.GetSizeView()->header()->sectionSize(1);
    const int clsName = dialog.GetClsView()->header()->sectionSize(1);
    // The name column takes what the window width leaves after a fixed 466 pixels: 342 in a window
    // 808 wide.
    QCOMPARE(sizeName, dialog.width() - 466);
    dialog.resize(dialog.width() + 100, dialog.height());
    // The resize arrives through the event loop, so this line polls until the column has grown.
    // The class view is then compared at once, which relies on the same resize having set both
    // columns.
    QTRY_COMPARE(dialog.GetSizeView()->header()->sectionSize(1), sizeName + 100);
    QCOMPARE(dialog.GetClsView()->header()->sectionSize(1), clsName + 100);
  }

  // Where the view opens: down a chain of lone directories, stopping at a
  // level with a file or with two entries.
  void updateDialogDescendsLoneDirectories_data() {
    QTest::addColumn<QStringList>("paths");  // files ("x") and directories ("x/")
    QTest::addColumn<QString>("opened");
    // Traced: the input holds only a, a only b, and b only c, so each is entered. c holds the file
    // f, so the view stays there.
    QTest::newRow("chain of three") << QStringList{"a/", "a/b/", "a/b/c/", "a/b/c/f"} << "/in/a/b/c";
    QTest::newRow("lone file stops") << QStringList{"a/", "a/f"} << "/in/a";
    QTest::newRow("directory beside a file") << QStringList{"a/", "a/b/", "a/f"} << "/in/a";
    // Here the input itself has two entries, so not even the first step down is taken.
    QTest::newRow("two directories") << QStringList{"a/", "b/"} << "/in";
  }
  void updateDialogDescendsLoneDirectories() {
    QFETCH(QStringList, paths);
    QFETCH(QString, opened);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    report.SetCommandName("Chain");
    tagKVX_FILE_DATE dates = {0, 0, 0};
    KVX_SizeTree* input = nullptr;
    QVERIFY(report.AddTreeDir(report.GetSizeTree(), "/in", &dates, 0x10, 0, 0, &input));
    // Maps each path below the input to its node, with the empty path for the input itself. A row
    // must list a directory before its contents: looking up a parent not yet added would yield a
    // null node.
    QHash<QString, KVX_SizeTree*> dirs{{"", input}};
    for (const QString& path : paths) {
      const bool isDir = path.endsWith('/');
      const QString clean = isDir ? path.chopped(1) : path;
      // For "a/b/c/" the parent is "a/b" and the name is "c". A path without a slash, such as
      // "a/", has the empty parent and so lands directly in the input.
      const QString parent = clean.contains('/') ? clean.section('/', 0, -2) : QString();
      const QByteArray name = clean.section('/', -1).toUtf8();
      if (isDir) {
        KVX_SizeTree* node = nullptr;
        QVERIFY(report.AddTreeDir(dirs[parent], name.constData(), &dates, 0x10, 0, 0, &node));
        dirs[clean] = node;
      } else {
        QVERIFY(report.AddTreeFile(dirs[parent], name.constData(), 10, &dates, 0x20, 0, 0));
      }
    }
    // Runs after the last entry is added and before the dialog is built on the report, so the
    // totals cover the whole tree.
    report.UpdateTotals();
    Probe dialog(&report);
    QCOMPARE(dialog.UpdateDialog(), 1);
    QCOMPARE(PathOf(dialog.GetCurrentDir()), opened);
    // Going down the chain opens levels without leaving an entry current.
    QCOMPARE(dialog.GetCurrentEntry(), nullptr);
    QVERIFY(dialog.TimerId() != 0);
    QCOMPARE(dialog.PathLabel()->text(), opened);
  }

  void updateDialogEnablesAndCounts() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    // Switched off by hand, so that finding it enabled below proves that UpdateDialog did it.
    dialog.Save()->setEnabled(false);
    QCOMPARE(dialog.UpdateDialog(), 1);
    // The fixture opens at only/deep: six files below it.
    QCOMPARE(PathOf(dialog.GetCurrentDir()), QString::fromStdString(m_tree.Deep()));
    QVERIFY(dialog.Up()->isEnabled());
    QVERIFY(dialog.Save()->isEnabled());
    // This report has no action results. actionsEnabledByActionResults is the counterpart, with
    // one added.
    QVERIFY(!dialog.Actions()->isEnabled());
    QCOMPARE(dialog.CountLabel()->text(), QString("8 Files, 75.35 KB"));
    QCOMPARE(dialog.PathLabel()->text(), QString::fromStdString(m_tree.Deep()));

    struct Case {
      const char* dir;  // entry of only/deep, null: up to the root
      const char* count;
    };
    // Exactly one file takes the singular, while zero and two take the plural. Only the start of
    // the text is compared, up to the comma, so the sizes of these folders are not pinned down
    // here.
    const Case cases[] = {{"one", "1 File, "}, {"empty", "0 Files, "}, {"sub", "2 Files, "}};
    KVX_SizeTree* deep = dialog.GetCurrentDir();
    for (const Case& c : cases) {
      QVERIFY(dialog.OpenDirectory(Entry(deep, c.dir)));
      QVERIFY2(dialog.CountLabel()->text().startsWith(c.count), qPrintable(dialog.CountLabel()->text()));
      // Each case looks up its entry in deep, so the dialog has to be back on that level before
      // the next one.
      dialog.GoUp();
      QCOMPARE(dialog.GetCurrentDir(), deep);
    }
    // Up to the root: no Up there, and the path of the root level.
    while (dialog.GetCurrentDir()->GetParentTree() != nullptr) dialog.GoUp();
    QVERIFY(!dialog.Up()->isEnabled());
    QCOMPARE(dialog.PathLabel()->text(), QString("Disk Space Analysis Results"));
  }

  // At the window's own size over a scanned folder of 12,000 files, the
  // count keeps its unit and the category box shows its longest mode.
  void countAndCategoryBoxShowTheirWholeTexts() {
    auto report = QvScanGeneratedFolder(12000);
    QVERIFY(report != nullptr);
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.UpdateDialog(), 1);
    // The count is written without a thousands separator.
    QVERIFY2(dialog.CountLabel()->text().startsWith("12000 Files, "), qPrintable(dialog.CountLabel()->text()));
    // Lets the pending layout work run after the text has changed, so that the label is measured
    // at its final width.
    QCoreApplication::processEvents();
    QVERIFY2(QvLabelShowsText(dialog.CountLabel()), qPrintable(dialog.CountLabel()->text()));
    auto* modes = dialog.findChild<QComboBox*>("clsMode");
    QVERIFY(modes != nullptr);
    QCOMPARE(QvCutComboItems(modes), QStringList());
    // Makes sure the long entry is really in the box; without it, the check for cut items could
    // pass on shorter texts alone.
    QVERIFY(modes->findText("Categorize By Custom Rules") >= 0);
  }

  void infoShowsTheReportInformation() {
    auto report = m_tree.NewReport();
    report->SetReportTitle("Fixture Title");
    Probe dialog(report.get());
    GuiScript script;
    // The expectation is set before the click, so that the script is ready when the dialog opens.
    // The caption also shows that the title set on the report reaches the information window.
    script.ExpectDialog("KVX_ReportInfoDlgEx", "Report Information - Fixture Title", nullptr);
    QToolButton* info = nullptr;
    // The button is found by its label, so the search depends on no other tool button in the
    // dialog being called "Info".
    for (QToolButton* button : dialog.findChildren<QToolButton*>())
      if (button->text() == "Info") info = button;
    QVERIFY(info != nullptr && info->isEnabled());
    info->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void actionsEnabledByActionResults() {
    auto report = m_tree.NewReport();
    // A default result is enough, since the button depends on the list having an entry. It is
    // added before UpdateDialog, which sets the button, and the test leaves the object to the
    // list.
    report->GetActionsResultList()->AddItemToTail(new KVX_SizeActionResult());
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    QVERIFY(dialog.Actions()->isEnabled());
  }

  // The question before file commands, by where and when the report was made.
  void checkReportValidAsks_data() {
    QTest::addColumn<QString>("host");  // empty: this machine
    QTest::addColumn<QString>("date");  // empty: today
    QTest::addColumn<QString>("question");
    const QString tail =
        "the currenttly displayed files and directories may be not available.\n"
        "Are you sure you want to perform the selected operation?";
    // An empty question stands for no box at all; the test takes its short branch for it.
    QTest::newRow("local and current") << "" << "" << "";
    QTest::newRow("other host") << "farhost" << ""
                                << "The report was created on a different computer (farhost) and\n" + tail;
    QTest::newRow("other date") << "" << "2001-02-03"
                                << "The report was created on a different date (2001-02-03) and\n" + tail;
    // With both differences there is still one question, and it names the date but not the
    // computer.
    QTest::newRow("both: the date wins") << "farhost" << "2001-02-03"
                                         << "The report was created on a different date (2001-02-03) and\n" + tail;
  }
  void checkReportValidAsks() {
    QFETCH(QString, host);
    QFETCH(QString, date);
    QFETCH(QString, question);
    // The bytes are kept in named variables so that the pointers passed to NewReport stay valid
    // until the test ends.
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray dateBytes = date.toUtf8();
    // 2001-02-03 12:00 UTC.
    auto report = m_tree.NewReport(host.isEmpty() ? nullptr : hostBytes.constData(),
                                   date.isEmpty() ? nullptr : dateBytes.constData(), 981201600);
    QVERIFY(report);
    Probe dialog(report.get());
    GuiScript script;
    if (question.isEmpty()) {
      QCOMPARE(dialog.CheckReportValid(), 1);
      QVERIFY(script.Boxes().isEmpty());
      return;
    }
    // The answers are used in this order by the calls below. No gives 0, so the command must not
    // run. Yes gives 1 for that call only, as the next call asks again. Yes to All gives 1 and
    // ends the questions.
    script.ExpectBox("Warning", QMessageBox::No);
    script.ExpectBox("Warning", QMessageBox::Yes);
    script.ExpectBox("Warning", QMessageBox::YesToAll);
    QCOMPARE(dialog.CheckReportValid(), 0);
    QCOMPARE(dialog.CheckReportValid(), 1);
    QCOMPARE(dialog.CheckReportValid(), 1);
    // Yes to All: no more questions in this dialog.
    QCOMPARE(dialog.CheckReportValid(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Four calls but three boxes: the fourth returned 1 without asking.
    QCOMPARE(script.Boxes().size(), 3);
    QCOMPARE(script.Boxes()[0].text, question);
    QCOMPARE(script.Boxes()[0].kind, int(KVX_DialogRunner::Warning));
  }
};

QTEST_MAIN(TstResultsFrame)
#include "tst_results_frame.moc"
