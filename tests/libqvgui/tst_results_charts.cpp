// The results window's charts over a scanned tree with set file times: the
// charts menu, each mode opening a pie or bars chart of the folder shown
// with its two titles, the year scale, week days, owner names loaded first
// (and a cancelled lookup opening nothing), a report without files, and the
// footer of a folder at the kernel's path limit.
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/reports/KVX_SizeUserLoader.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestle/scan/KVX_SizeManager.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_SlidesView.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/cls_fixture.h"
#include "tests/common/gui_script.h"
#include "tests/common/scan_fixture.h"

namespace {

// Drives the results window through its charts menu and its slides command and compares what opens
// with what each mode should give. A test queues the dialogs and boxes it expects in a GuiScript,
// triggers the command, then checks the script and whatever its handlers copied out of the
// dialogs. Window and Ready() bring the results window to the state the commands need. The tests
// share one fixture report, so a test that changes it has to put it back. The deep folder test
// instead builds and scans its own tree and runs the chart dialog directly. LetRun is the answer
// for progress windows that are left to run.
KVX_DialogHandler::Verdict LetRun(QDialog&) { return KVX_DialogHandler::RunLoop; }

QMenu* ChartsMenu(KVX_SizeResultsDlg& dialog) {
  // The button is found by its visible text, so renaming it breaks every test that goes through
  // the menu. Null means no such button, or a button without a menu.
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->text() == "Charts") return button->menu();
  return nullptr;
}

// Finds an entry by the mode number kept in its data, not by its text or position. Separators are
// skipped because they carry no mode. Most callers use the result straight away, so the mode they
// pass must be in the menu.
QAction* ChartsAction(KVX_SizeResultsDlg& dialog, unsigned long mode) {
  QMenu* menu = ChartsMenu(dialog);
  if (menu == nullptr) return nullptr;
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->data().toULongLong() == mode) return action;
  return nullptr;
}

// Names of a chart's values, in order.
QStringList Names(KVX_ChartData* chart) {
  QStringList names;
  // The names are copied into the list, so the result can still be compared after the chart's
  // dialog has closed.
  for (auto* item = chart->GetValueList()->GetHead(); item != nullptr; item = item->GetNext())
    names << QString::fromUtf8(item->GetPayload()->name);
  return names;
}

// Below base, folders of the letter (at most 255 bytes a name) to a path of
// exactly length bytes; the last name ends in "d"s where the letters do not
// fill it.
std::string DeepFolders(const std::string& base, const std::string& letter, size_t length) {
  // Base must be at least two bytes shorter than length, room for a slash and one byte of name.
  std::string path = base;
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;
    // A name that is not the last leaves at least two bytes, a slash and one more byte, for the
    // next. With room 256 it takes at most 254: filled with "d" that leaves room 1 for the last
    // name, where 255 would leave a slash with no name behind it.
    const size_t bytes = room > 255 ? std::min<size_t>(255, room - 2) : room;
    std::string name;
    while (name.size() + letter.size() <= bytes) name += letter;
    // Only the last name is padded, since only there does bytes equal the whole room. With a
    // three-byte letter and room 200, 66 letters give 198 bytes and two "d"s make the path exact.
    // Letters are added whole, so none is cut in the middle.
    if (room <= 255) name += std::string(bytes - name.size(), 'd');
    path += "/" + name;
  }
  return path;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and m_tree lives through all of them. The
// two owner tests start by checking that the report has no user names yet, so a test that loads
// them must come later.
class TstResultsCharts : public QObject {
  Q_OBJECT

  QvClsFixture m_tree;

  // The window over the fixture, its folder shown and classified.
  struct Window {
    KVX_SizeResultsDlg dialog;
    explicit Window(KVX_SizeReport* report) : dialog(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr) {
      dialog.show();
    }
  };

  // The classification goes on after UpdateDialog() returns; the status text is the sign that it
  // is done. qWaitFor keeps handling events meanwhile and gives up after 60 seconds, so false
  // means either a failed update or a timeout.
  bool Ready(Window& window) {
    if (!window.dialog.UpdateDialog()) return false;
    auto* status = window.dialog.findChild<KVX_StatusLabel*>("clsStatus");
    return QTest::qWaitFor([status] { return status->GetText() == "File Categories"; }, 60000);
  }

 private slots:
  // A failure here makes Qt Test skip all the other tests, so none runs on a broken tree.
  void initTestCase() { QVERIFY2(m_tree.Error().empty(), m_tree.Error().c_str()); }

  void menuHoldsTheModesInOrder() {
    // Ready() is left out on purpose of the check: the menu and the enabled button are tested on a
    // window that has only been shown.
    Window window(m_tree.Report());
    QMenu* menu = ChartsMenu(window.dialog);
    QVERIFY(menu != nullptr);
    QStringList order;
    int actions = 0;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) {
        order << "-";
        continue;
      }
      ++actions;
      QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
      order << QString::number(action->data().toULongLong());
    }
    // Separators are not counted: 5 + 2 + 5 groups of 3 make 22. The string below also fixes the
    // groups, including the separator after the last one.
    QCOMPARE(actions, 22);
    QCOMPARE(order.join(" "), QString("116 101 100 102 115 - 103 124 - 104 105 106 - 107 108 109 - 130 131 132 - "
                                      "117 118 119 - 121 122 123 -"));
    QCOMPARE(ChartsAction(window.dialog, 105)->text(), QString("Disk Space Per Modification Time ..."));
    for (QToolButton* button : window.dialog.findChildren<QToolButton*>())
      if (button->text() == "Charts") QVERIFY(button->isEnabled());
  }

  void modesOpenTheirChart_data() {
    // Qt Test wants the type of the column, of the row's value and of QFETCH to be the same, hence
    // the "ul" on each mode.
    QTest::addColumn<unsigned long>("mode");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QString>("spaceTitle");
    QTest::addColumn<QString>("filesTitle");
    QTest::newRow("116 directories") << 116ul << "KVX_ChartDlg" << "Disk Space Usage Per Directory"
                                     << "Number of Files Per Directory";
    QTest::newRow("100 extensions") << 100ul << "KVX_ChartDlg" << "Disk Space Usage Per File Extension"
                                    << "Number of Files Per File Extension";
    QTest::newRow("101 types") << 101ul << "KVX_ChartDlg" << "Disk Space Usage Per File Type"
                               << "Number of Files Per File Type";
    QTest::newRow("115 attributes") << 115ul << "KVX_ChartDlg" << "Disk Space Usage Per File Attribute"
                                    << "Number of Files Per File Attribute";
    QTest::newRow("105 modification time") << 105ul << "KVX_BarsChartDlg"
                                           << "Disk Space Usage Per Modification Time"
                                           << "Number of Files Per Modification Time";
    QTest::newRow("121 creation hour") << 121ul << "KVX_BarsChartDlg" << "Disk Space Usage Per Creation Hour"
                                       << "Number of Files Per Creation Hour";
    QTest::newRow("122 modification hour") << 122ul << "KVX_BarsChartDlg"
                                           << "Disk Space Usage Per Modification Hour"
                                           << "Number of Files Per Modification Hour";
    QTest::newRow("131 modification week day") << 131ul << "KVX_BarsChartDlg"
                                               << "Disk Space Usage Per Modification Week Day"
                                               << "Number of Files Per Modification Week Day";
  }

  void modesOpenTheirChart() {
    QFETCH(unsigned long, mode);
    QFETCH(QString, dialogClass);
    QFETCH(QString, spaceTitle);
    QFETCH(QString, filesTitle);
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    GuiScript script;
    // Mode 116 is the one row here that opens its chart without a filter pass; the others show the
    // progress window first, so it has to be queued before the chart.
    if (mode != 116) script.ExpectDialog("KVX_FilterProgressDlg", QString(), LetRun);
    QStringList tabs;
    uint32_t values = 0;
    // The handler only collects. A missing tab widget leaves tabs empty and a dialog of another
    // kind leaves values at 0, so the comparisons after the trigger fail instead of the handler
    // crashing. Only the first chart's values are counted.
    script.ExpectDialog(dialogClass, spaceTitle, [&](QDialog& dialog) {
      auto* tabWidget = dialog.findChild<QTabWidget*>("charts");
      for (int i = 0; tabWidget != nullptr && i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
      auto* charts = qobject_cast<KVX_ChartTabsDlg*>(&dialog);
      if (charts != nullptr) values = charts->GetCharts()->GetHead()->GetPayload()->GetValueCount();
      return KVX_DialogHandler::Accept;
    });
    ChartsAction(window.dialog, mode)->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(tabs, (QStringList{spaceTitle, filesTitle}));
    QVERIFY(values >= 2);
  }

  // Years: the current one and the 15 before, newest first; week days: all
  // seven, in order.
  void scalesOfBarsCharts_data() {
    QTest::addColumn<unsigned long>("mode");
    QTest::addColumn<QStringList>("names");
    tagKVX_DATE today = {};
    KVX_GetCurrentDate(&today);
    QStringList years;
    // Both ends are included, so 16 names: from 2024 the list would run down to 2009.
    for (int year = today.year; year >= today.year - 15; --year) years << QString::number(year);
    QTest::newRow("117 creation year") << 117ul << years;
    QTest::newRow("131 modification week day") << 131ul << QStringList();
  }

  void scalesOfBarsCharts() {
    QFETCH(unsigned long, mode);
    QFETCH(QStringList, names);
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    GuiScript script;
    script.ExpectDialog("KVX_FilterProgressDlg", QString(), LetRun);
    QStringList got;
    script.ExpectDialog("KVX_BarsChartDlg", QString(), [&](QDialog& dialog) {
      auto* charts = qobject_cast<KVX_BarsChartDlg*>(&dialog);
      got = Names(charts->GetCharts()->GetHead()->GetPayload());
      return KVX_DialogHandler::Accept;
    });
    ChartsAction(window.dialog, mode)->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // An empty list does not mean a chart without bars: for that row just the number of bars is
    // checked, not their names.
    if (!names.isEmpty()) {
      QCOMPARE(got, names);
    } else {
      QCOMPARE(got.size(), 7);
    }
  }

  // Cancelled while the names are looked up: no chart follows, and the
  // owners stay unknown so that the next chart looks them up again. The
  // lookup is held until it is told to stop, so the Cancel lands while it
  // runs however fast the machine.
  void cancelledOwnerLookupOpensNoChart() {
    struct HoldLookups {
      HoldLookups() {
        KVX_SizeUserLoader::SetStartHook(
            [](KVX_Event* stop, void*) {
              // Waiting on the loader's own stop event ties the hold to the Cancel click; the 60
              // seconds bound it if no stop comes.
              if (stop != nullptr) stop->Wait(60000);
            },
            nullptr);
      }
      // The hook is static and would hold the lookups of later tests too. Clearing it in the
      // destructor covers the early return of a failed QVERIFY.
      ~HoldLookups() { KVX_SizeUserLoader::SetStartHook(nullptr, nullptr); }
    };
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    QVERIFY(!m_tree.Report()->GetShowUsers());
    HoldLookups hold;
    GuiScript script;
    bool cancelled = false;
    script.ExpectDialog("KVX_ProgressDlgEx", QString(), [&](QDialog& dialog) {
      for (QToolButton* button : dialog.findChildren<QToolButton*>()) {
        // Hidden Cancel buttons are passed over, and the flag proves that a visible one was
        // clicked.
        if (button->text() == "Cancel" && button->isVisible()) {
          button->click();
          cancelled = true;
        }
      }
      return KVX_DialogHandler::Reject;
    });
    ChartsAction(window.dialog, 103)->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(cancelled);
    // The one dialog is the lookup's progress window, so neither the filter pass nor a chart came
    // after it.
    QCOMPARE(script.Dialogs().size(), 1);
    QVERIFY(!m_tree.Report()->GetShowUsers());
  }

  // The report keeps owners as numbers: the names are looked up first.
  void userNameChartLoadsOwnersFirst() {
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    QVERIFY(!m_tree.Report()->GetShowUsers());
    GuiScript script;
    // The order matters: first the owner lookup, then the filter pass, then the chart.
    script.ExpectDialog("KVX_ProgressDlgEx", QString(), LetRun);
    script.ExpectDialog("KVX_FilterProgressDlg", QString(), LetRun);
    script.ExpectDialog("KVX_ChartDlg", "Disk Space Usage Per User");
    ChartsAction(window.dialog, 103)->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A filter that selected no file leaves the classification without a
  // category: the chart shows nothing and says nothing.
  void noCategoryShowsNothing() {
    // Window builds the plain dialog class, so this test repeats the steps of Ready() on a
    // subclass that can reach the protected flag.
    struct Probe : KVX_SizeResultsDlg {
      using KVX_SizeResultsDlg::KVX_SizeResultsDlg;
      void SetFilterActive() { m_filterActive = 1; }
    };
    Probe dialog(nullptr, nullptr, nullptr, nullptr, nullptr, m_tree.Report(), nullptr);
    dialog.show();
    QVERIFY(dialog.UpdateDialog());
    auto* status = dialog.findChild<KVX_StatusLabel*>("clsStatus");
    QVERIFY(QTest::qWaitFor([status] { return status->GetText() == "File Categories"; }, 60000));
    // Set only after the classification has finished, and without running a filter, so no file has
    // been selected by one.
    dialog.SetFilterActive();
    GuiScript script;
    script.ExpectDialog("KVX_FilterProgressDlg", QString(), LetRun);
    ChartsAction(dialog, 101)->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
  }

  void reportWithoutFilesShowsNoChart() {
    const uint32_t files = m_tree.Report()->GetTotalFiles();
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    // Zeroed after Ready(), so the window is already filled and the count is first missed when the
    // chart is asked for.
    m_tree.Report()->SetTotalFiles(0);
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    ChartsAction(window.dialog, 101)->trigger();
    // Put back before the first check: a failing QVERIFY2 returns at once and would leave the
    // shared report at zero files.
    m_tree.Report()->SetTotalFiles(files);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().first().text, QString("No data to display."));
  }

  // A folder at the kernel's 4,095 bytes, and one a byte past it (which a
  // scan reaches below the limit), scanned, charted: the footer holds the
  // host, date and time of the scan and the whole path, whatever bytes its
  // letters take.
  void deepFolderFooterHoldsTheWholePath_data() {
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<int>("length");
    // Letters of one, three and four bytes: a four-byte letter cannot fill a 255-byte name evenly,
    // so names and padding differ between the rows.
    const QByteArray letters[] = {"d", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (const QByteArray& letter : letters)
      for (int length : {4095, 4096})
        QTest::addRow("%d x %d bytes", length, int(letter.size())) << letter << length;
  }
  void deepFolderFooterHoldsTheWholePath() {
    QFETCH(QByteArray, letter);
    QFETCH(int, length);
    QvScanTempDir dir;
    const std::string deep = DeepFolders(dir.Path(), letter.toStdString(), size_t(length));
    QCOMPARE(deep.size(), size_t(length));
    // Made a folder at a time from its parent's descriptor, past the limit
    // too; so are the files in the deepest folder.
    int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t from = dir.Path().size() + 1; folder >= 0 && from < deep.size();) {
      // For the last name find() returns npos, and min() turns that into the end of the path.
      const size_t to = std::min(deep.find('/', from), deep.size());
      const std::string name = deep.substr(from, to - from);
      QVERIFY2(mkdirat(folder, name.c_str(), 0755) == 0, strerror(errno));
      const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
      // The parent is closed once the child has been opened, so one descriptor is held however
      // deep the path goes. A failed openat() leaves -1, which ends the loop and fails the check
      // after it.
      close(folder);
      folder = next;
      from = to + 1;
    }
    QVERIFY(folder >= 0);
    for (const auto& [name, size] : {std::pair<const char*, int>{"one", 3000}, {"two", 1000}}) {
      const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const std::string bytes(size, 'q');
      // A short write counts as a failure too.
      QVERIFY(fd >= 0 && write(fd, bytes.data(), bytes.size()) == size);
      close(fd);
    }
    close(folder);

    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    KVX_SizeCommand command(nullptr);
    command.AddInputDir(dir.Path().c_str());
    command.SetMaxScanThreads(1);
    command.SetShowUsers(0);
    QVERIFY(engine.Init(&command) && engine.StartProcess());
    // The scan runs on after StartProcess(), so its status and report are read only after this
    // wait.
    engine.Wait(KVX_INFINITE);
    QCOMPARE(engine.GetProcessStatus(), 1u);
    KVX_SizeReport* report = engine.GetSizeReport();
    KVX_SizeTree* node = nullptr;
    QVERIFY(report->GetDirectory(deep.c_str(), &node) && node != nullptr);
    // The expected footer is built from these same getters; without this check an empty host or
    // date would match an empty footer.
    QVERIFY(report->GetHostName()[0] != 0 && report->GetDate()[0] != 0);

    KVX_ChartDlg dialog(nullptr, nullptr, nullptr);
    QVERIFY(dialog.AddChart("Disk Space Usage Per Directory", report, node, 0, 0));
    QVERIFY(dialog.FillDialog());
    QByteArray footer;
    GuiScript script;
    script.ExpectDialog("KVX_ChartDlg", "Disk Space Usage Per Directory", [&](QDialog& d) {
      // Should the current tab hold no chart view, footer stays empty and the last comparison
      // fails.
      auto* view = qobject_cast<KVX_ChartView*>(d.findChild<QTabWidget*>("charts")->currentWidget());
      if (view != nullptr) footer = view->GetChart()->GetFooter();
      return KVX_DialogHandler::Accept;
    });
    KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The separators add 7 bytes to the host, date, time and path, so a 4,096-byte path always
    // gives a footer longer than the path itself.
    const std::string expected =
        std::string(report->GetHostName()) + " - " + report->GetDate() + " " + report->GetTime() + " | " + deep;
    QCOMPARE(footer.toStdString(), expected);
  }

  void slidesOfTheChosenModes() {
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    GuiScript script;
    QStringList offered;
    script.ExpectDialog("KVX_SlidesSelectDlg", QString(), [&](QDialog& dialog) {
      auto* list = dialog.findChild<QListWidget*>("slideModes");
      for (int i = 0; i < list->count(); ++i) offered << list->item(i)->data(Qt::UserRole).toString();
      // Leave out the file sizes and the owners.
      list->item(3)->setCheckState(Qt::Unchecked);
      // Rows 3 and 13 are modes 102 and 103 in the order checked below. Twelve of the fourteen
      // modes stay, hence 24 slides.
      list->item(13)->setCheckState(Qt::Unchecked);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_ProgressDlgEx", QString(), LetRun);
    QStringList pages;
    script.ExpectDialog("KVX_SlidesView", QString(), [&](QDialog& dialog) {
      auto* view = qobject_cast<KVX_SlidesView*>(&dialog);
      auto* previous = dialog.findChild<QToolButton*>("previous");
      auto* next = dialog.findChild<QToolButton*>("next");
      auto* page = dialog.findChild<QLabel*>("page");
      // The mark is added only if Previous is enabled, so the plain "Slide 1 of 24" expected first
      // also proves it is disabled there.
      pages << page->text() + (previous->isEnabled() ? " <" : "");
      // The loop ends because Next is disabled on the last slide.
      while (next->isEnabled()) {
        QTest::mouseClick(next, Qt::LeftButton);
        pages << page->text();
      }
      QTest::mouseClick(previous, Qt::LeftButton);
      pages << QString::number(view->GetCurrentPage());
      return KVX_DialogHandler::Accept;
    });
    // The slot is called by name; in the same thread the call is direct, so the dialogs have come
    // and gone when it returns. False means there is no such slot, not that the slides were
    // refused.
    QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ViewSlides"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(offered.join(" "), QString("100 101 115 102 104 105 106 107 108 109 117 118 119 103"));
    // Two charts (space, files) a chosen mode.
    QCOMPARE(pages.size(), 24 + 1);
    QCOMPARE(pages.first(), QString("Slide 1 of 24"));
    QCOMPARE(pages[23], QString("Slide 24 of 24"));
    // Pages count from 0: the last slide is 23, and one step back gives 22.
    QCOMPARE(pages.last(), QString("22"));
  }

  void slidesCancelledOrWithoutFiles() {
    Window window(m_tree.Report());
    QVERIFY(Ready(window));
    {
      // The script ends with this block, so the second half starts with its own expectations and
      // its own record of boxes.
      GuiScript script;
      script.ExpectDialog("KVX_SlidesSelectDlg", QString(), [](QDialog&) { return KVX_DialogHandler::Reject; });
      QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ViewSlides"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    const uint32_t files = m_tree.Report()->GetTotalFiles();
    m_tree.Report()->SetTotalFiles(0);
    GuiScript script;
    // No selection window is queued: without files the message comes in its place.
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ViewSlides"));
    m_tree.Report()->SetTotalFiles(files);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().first().text, QString("No analysis slides to display."));
  }
};

// The include after it is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TstResultsCharts)
#include "tst_results_charts.moc"
