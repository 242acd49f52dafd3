// The size view of the results window: its rows over a scanned tree, the
// direct and worker fills and the display limit, the filtered view, the size
// bars, and moving through the tree: opening, Up past the filter's level, and
// what a double click on a file starts.
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "libplinth/KVX_Format.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "tests/common/gui_script.h"
#include "tests/common/results_fixture.h"
#include "tests/common/shown_texts.h"

namespace {

class Probe : public KVX_SizeResultsDlg {
 public:
  explicit Probe(KVX_SizeReport* report)
      : KVX_SizeResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr) {}
  using KVX_SizeResultsDlg::GoUp;
  using KVX_SizeResultsDlg::OpenDirectory;
  using KVX_SizeResultsDlg::UpdateSizeView;
  using KVX_SizeResultsDlg::UpdateStatusString;
  QLabel* PathLabel() const { return m_statusPath; }
  void SetFilter(int active, int level) {
    m_filterActive = active;
    m_filterLevel = level;
  }
};

tagKVX_SIZE_LIST_ITEM* EntryOf(const QTreeWidgetItem* row) {
  return static_cast<tagKVX_SIZE_LIST_ITEM*>(row->data(0, Qt::UserRole).value<void*>());
}

// The row of the entry name: its name cell's bytes, not the escaped text
// the cell shows.
QTreeWidgetItem* Row(QTreeWidget* view, const QString& name) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (KVX_NameCell(view->topLevelItem(i), 1) == name.toUtf8()) return view->topLevelItem(i);
  return nullptr;
}

// "name type dirs files space" of every row, in view order.
QStringList Rows(QTreeWidget* view) {
  QStringList rows;
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = view->topLevelItem(i);
    rows << QString("%1 %2 %3 %4 %5")
                .arg(row->text(1), row->type() == KVX_SizeView::kDirRow ? "dir" : "file", row->text(2),
                     row->text(3), row->text(4));
  }
  return rows;
}

QString PathOf(KVX_SizeTree* tree) {
  char buffer[4096];
  uint32_t length = 0;
  return tree->BuildFullName(buffer, sizeof(buffer), &length) ? QString::fromUtf8(buffer) : QString();
}

// Double-clicks a row of a shown view.
void DoubleClick(QTreeWidget* view, QTreeWidgetItem* row) {
  view->scrollToItem(row);
  const QRect rect = view->visualItemRect(row);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The loading window, left to close by itself when the rows are in.
KVX_DialogHandler::Verdict LetLoad(QDialog&) { return KVX_DialogHandler::RunLoop; }

}  // namespace

class TstSizeView : public QObject {
  Q_OBJECT

  QvResultsTree m_tree;

 private slots:
  void initTestCase() { QVERIFY2(m_tree.Ok(), "the fixture tree could not be scanned"); }

  void rowsOfTheFirstLevelKeepTheirEntries() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    QCOMPARE(view->columnCount(), 6);
    QCOMPARE(view->headerItem()->text(5), QString("Space (%)"));
    // Largest first; the directory with no file below it is listed too, as
    // the tool and the web list it.
    const QStringList expected = {"sub dir 0 2 70.31 KB", "b.bin file 0 1 4.88 KB", "a.txt file 0 1 100 Bytes",
                                  "run.sh file 0 1 30 Bytes",  "one dir 0 1 10 Bytes",   "prog.exe file 0 1 10 Bytes",
                                  "odd:name.txt file 0 1 7 Bytes", "empty dir 1 0 0 Bytes"};
    QCOMPARE(Rows(view), expected);
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      tagKVX_SIZE_LIST_ITEM* entry = EntryOf(row);
      QVERIFY(entry != nullptr);
      QCOMPARE(QString::fromUtf8(entry->name), row->text(1));
      QCOMPARE(entry->subtree != nullptr, row->type() == KVX_SizeView::kDirRow);
      QVERIFY(!row->data(0, Qt::DecorationRole).isNull());
    }
  }

  // Levels up to 3000 entries fill at once; larger ones through the loading
  // window, which must bring in every row, with icons and the Dirs column.
  void directAndWorkerFills_data() {
    QTest::addColumn<uint32_t>("files");
    QTest::addColumn<uint32_t>("dirs");
    QTest::addColumn<bool>("worker");
    QTest::newRow("3000 direct") << 2990u << 10u << false;
    QTest::newRow("3001 worker") << 2991u << 10u << true;
  }
  void directAndWorkerFills() {
    QFETCH(uint32_t, files);
    QFETCH(uint32_t, dirs);
    QFETCH(bool, worker);
    auto report = QvWideReport(files, dirs);
    QVERIFY(report);
    Probe dialog(report.get());
    GuiScript script;
    if (worker) script.ExpectDialog("KVX_ViewLoaderDlg", "", LetLoad);
    QVERIFY(dialog.UpdateDialog());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QTreeWidget* view = dialog.GetSizeView();
    QCOMPARE(uint32_t(view->topLevelItemCount()), files + dirs);
    int dirRows = 0;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      QVERIFY(EntryOf(row) != nullptr);
      // No row waits for its file-type icon.
      QVERIFY(!row->data(0, KVX_SizeView::kExtRole).isValid());
      QVERIFY(!row->data(5, Qt::DecorationRole).value<QImage>().isNull());
      if (row->type() == KVX_SizeView::kDirRow) {
        ++dirRows;
        QCOMPARE(row->text(2), QString("0"));
        QCOMPARE(row->text(3), QString("1"));
      }
    }
    QCOMPARE(dirRows, int(dirs));
  }

  void displayLimitIsAskedForEveryFill() {
    auto report = QvWideReport(12000);
    Probe dialog(report.get());
    GuiScript script;
    for (int fill = 0; fill < 2; ++fill) {
      script.ExpectDialog("KVX_ViewLimitDlg", "", [](QDialog& limit) {
        QSpinBox* spin = limit.findChild<QSpinBox*>();
        return spin != nullptr && spin->value() == 10000 ? KVX_DialogHandler::Accept : KVX_DialogHandler::Reject;
      });
      script.ExpectDialog("KVX_ViewLoaderDlg", "", LetLoad);
    }
    QVERIFY(dialog.UpdateDialog());
    QCOMPARE(dialog.GetSizeView()->topLevelItemCount(), 10000);
    // The largest 10000 files.
    QCOMPARE(dialog.GetSizeView()->topLevelItem(0)->text(1), QString("f12000.dat"));
    QCOMPARE(dialog.GetSizeView()->topLevelItem(9999)->text(1), QString("f2001.dat"));
    QVERIFY(dialog.UpdateSizeView(0, 0));
    QCOMPARE(dialog.GetSizeView()->topLevelItemCount(), 10000);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // Cancelling the loading window stops the worker before the rows it still
  // queued are dropped: the view keeps what came in and grows no more.
  void cancelledLoadStopsTheWorker() {
    auto report = QvWideReport(100000);
    Probe dialog(report.get());
    GuiScript script;
    script.ExpectDialog("KVX_ViewLimitDlg", "", [](QDialog&) { return KVX_DialogHandler::Accept; });
    script.ExpectDialog("KVX_ViewLoaderDlg", "", [](QDialog& loading) {
      QTimer::singleShot(0, &loading, [&loading] { loading.reject(); });
      return KVX_DialogHandler::RunLoop;
    });
    QVERIFY(dialog.UpdateDialog());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const int rows = dialog.GetSizeView()->topLevelItemCount();
    QVERIFY(rows <= 10000);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.GetSizeView()->topLevelItemCount(), rows);
  }

  // Filtered by ".txt": only matching files and the directories holding one;
  // the shares are of the filtered space.
  void filteredViewKeepsMatchingEntriesOnly() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRuleList rules(nullptr);
    KVX_SearchRule* rule = nullptr;
    QVERIFY(rules.AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
    static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("TXT");
    QVERIFY(rules.Init(nullptr, nullptr, nullptr));
    KVX_SizeFilter filter(nullptr, nullptr, nullptr);
    QVERIFY(filter.SetFilter(report->GetUserList(), report->GetSizeTree(), &rules));
    filter.Wait(KVX_INFINITE);
    QCOMPARE(filter.GetProcessStatus(), 1u);
    dialog.SetFilter(1, int(dialog.GetCurrentDir()->CalcLevel()));
    QVERIFY(dialog.UpdateSizeView(0, 0));
    QTreeWidget* view = dialog.GetSizeView();
    QCOMPARE(Rows(view), QStringList({"sub dir 0 1 1.95 KB", "a.txt file 0 1 100 Bytes", "odd:name.txt file 0 1 7 Bytes"}));
    // 2000 of 2107 filtered bytes: the bar of sub is that share of the level.
    const uint64_t total = dialog.GetCurrentDir()->GetFilterSpace();
    QCOMPARE(total, uint64_t(2107));
    QImage bar = Row(view, "sub")->data(5, Qt::DecorationRole).value<QImage>();
    char percent[260];
    KVX_FormatPercent(2000.0 / 2107.0 * 100.0, percent, sizeof(percent));
    QCOMPARE(bar.convertToFormat(QImage::Format_ARGB32),
             KVX_MakeSizeBar(118, 2000, total, percent).convertToFormat(QImage::Format_ARGB32));
  }

  // The bar of a file holding half the level: frame, fill and text place.
  void barAndActionBackground() {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    report.SetCommandName("Bars");
    tagKVX_FILE_DATE dates = {0, 0, 0};
    KVX_SizeTree* input = nullptr;
    KVX_SizeTree* acted = nullptr;
    QVERIFY(report.AddTreeDir(report.GetSizeTree(), "/bars", &dates, 0x10, 0, 0, &input));
    QVERIFY(report.AddTreeFile(input, "half.dat", 1000, &dates, 0x20, 0, 0));
    QVERIFY(report.AddTreeDir(input, "acted", &dates, 0x10, 0, 0, &acted));
    QVERIFY(report.AddTreeFile(acted, "x.dat", 1000, &dates, 0x20, 0, 0));
    report.UpdateTotals();
    acted->SetActionCount(1);
    Probe dialog(&report);
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    QTreeWidgetItem* file = Row(view, "half.dat");
    QTreeWidgetItem* dir = Row(view, "acted");
    QVERIFY(file != nullptr && dir != nullptr);
    const QImage bar = file->data(5, Qt::DecorationRole).value<QImage>().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(bar.size(), QSize(118, 14));
    const QRgb outline = QColor("#80A0C0").rgb();
    QCOMPARE(bar.pixel(0, 0), outline);
    QCOMPARE(bar.pixel(116, 12), outline);
    QCOMPARE(bar.pixel(116, 0), outline);
    QVERIFY(qAlpha(bar.pixel(117, 6)) == 0);
    // Fill to x = 58 on the top line (above the text), background after.
    QCOMPARE(bar.pixel(58, 1), bar.pixel(2, 1));
    QVERIFY(bar.pixel(59, 1) != bar.pixel(58, 1));
    QCOMPARE(bar.pixel(59, 1), bar.pixel(110, 1));
    // The percentage is centred on x = 59: the middle of its ink.
    int left = 118, right = -1;
    for (int y = 2; y < 12; ++y)
      for (int x = 1; x < 116; ++x)
        if (qRed(bar.pixel(x, y)) < 0x60) {
          left = qMin(left, x);
          right = qMax(right, x);
        }
    QVERIFY2(right > left && qAbs((left + right) / 2 - 59) <= 2, qPrintable(QString("%1 %2").arg(left).arg(right)));
    for (int column = 0; column <= 4; ++column) {
      QCOMPARE(dir->background(column).color(), QColor("#fff8c8"));
      QCOMPARE(file->background(column).style(), Qt::NoBrush);
    }
    QCOMPARE(dir->background(5).style(), Qt::NoBrush);
    QCOMPARE(dir->data(0, Qt::DecorationRole).value<QImage>(), QImage(":/images/folder_action_16px.png"));
  }

  void openDoubleClickAndUp() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* view = dialog.GetSizeView();
    KVX_SizeTree* deep = dialog.GetCurrentDir();

    DoubleClick(view, Row(view, "sub"));
    QCOMPARE(PathOf(dialog.GetCurrentDir()), QString::fromStdString(m_tree.Deep() + "/sub"));
    QCOMPARE(QString(dialog.GetCurrentEntry()->name), QString("sub"));
    QCOMPARE(Rows(view), QStringList({"d.dat file 0 1 68.36 KB", "c.txt file 0 1 1.95 KB"}));
    dialog.GoUp();
    QCOMPARE(dialog.GetCurrentDir(), deep);
    QCOMPARE(QString(dialog.GetCurrentEntry()->name), QString("deep"));

    // The Open Directory command acts on the selected current row only.
    view->setCurrentItem(Row(view, "one"));
    QMetaObject::invokeMethod(&dialog, "OpenDirectory");
    QCOMPARE(PathOf(dialog.GetCurrentDir()), QString::fromStdString(m_tree.Deep() + "/one"));
    dialog.GoUp();
    view->setCurrentItem(Row(view, "one"));
    view->clearSelection();
    QMetaObject::invokeMethod(&dialog, "OpenDirectory");
    QCOMPARE(dialog.GetCurrentDir(), deep);
  }

  void goingUpPastTheFilterLevelAsks() {
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    KVX_SizeTree* deep = dialog.GetCurrentDir();
    QVERIFY(dialog.OpenDirectory(EntryOf(Row(dialog.GetSizeView(), "sub"))));
    KVX_SizeTree* sub = dialog.GetCurrentDir();
    dialog.SetFilter(1, int(deep->CalcLevel()));
    GuiScript script;
    // Below the filter level: up without a question.
    dialog.GoUp();
    QCOMPARE(dialog.GetCurrentDir(), deep);
    QVERIFY(script.Boxes().isEmpty());
    script.ExpectBox("Message", QMessageBox::No);
    dialog.GoUp();
    QCOMPARE(dialog.GetCurrentDir(), deep);
    QVERIFY(dialog.IsFilterActive());
    script.ExpectBox("Message", QMessageBox::Yes);
    dialog.GoUp();
    QCOMPARE(dialog.GetCurrentDir(), deep->GetParentTree());
    QVERIFY(!dialog.IsFilterActive());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString("You have requested to go up beyond the level where you have\n"
                                             "activated the file filter. Would you like to clear the file filter?"));
    Q_UNUSED(sub);
  }

  // What a double click on a file row starts: programs only after a Yes,
  // as their own argument vector; documents through the opener.
  void doubleClickOnFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("program");
    QTest::newRow("script with #! and x bit") << "run.sh" << true;
    QTest::newRow("EXE name") << "prog.exe" << true;
    QTest::newRow("document") << "a.txt" << false;
    QTest::newRow("name with a colon") << "odd:name.txt" << false;
  }
  void doubleClickOnFiles() {
    QFETCH(QString, name);
    QFETCH(bool, program);
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* view = dialog.GetSizeView();
    const QString path = QString::fromStdString(m_tree.Deep()) + "/" + name;
    const QString question = "You have clicked on a program file.\nDo you want to execute it?";
    GuiScript script;
    if (program) {
      script.ExpectBox("Message", QMessageBox::No);
      DoubleClick(view, Row(view, name));
      QVERIFY(script.Launches().isEmpty());
      script.ExpectBox("Message", QMessageBox::Yes);
    }
    DoubleClick(view, Row(view, name));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Launches().size(), 1);
    const QStringList argv = program ? QStringList{path} : QStringList{"xdg-open", path};
    QCOMPARE(script.Launches()[0], argv);
    if (program) QCOMPARE(script.Boxes()[0].text, question);

    // A start that fails says so.
    script.SetLaunchResult(0);
    if (program) script.ExpectBox("Message", QMessageBox::Yes);
    script.ExpectBox("Message", QMessageBox::Ok);
    DoubleClick(view, Row(view, name));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("No application associated with this file type."));
  }

  // Names holding bidirectional controls, scanned from a real folder: the
  // window shows the controls as marks (a right-to-left override would show
  // "invoice<RLO>gpj.exe" as "invoiceexe.jpg"), while each row keeps the
  // name byte for byte for the file operations that read it.
  void bidirectionalControlsShowAsMarks() {
    const std::string rlo = "\xE2\x80\xAE";
    const std::string file = "invoice" + rlo + "gpj.exe";
    const std::string folder = "photos\xE2\x81\xA7" "2024";
    char pattern[] = "/tmp/qv-bidi-XXXXXX";
    QVERIFY(mkdtemp(pattern) != nullptr);
    const std::string root = pattern;
    QVERIFY(mkdir((root + "/" + folder).c_str(), 0755) == 0);
    for (const std::string& name : {file, folder + "/a" + rlo + "txt.sh"}) {
      const int fd = open((root + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
      QVERIFY(fd >= 0 && write(fd, "0123456789", 10) == 10);
      close(fd);
    }
    KVX_SizeCommand command(nullptr);
    command.SetName(("Bidi" + rlo + "txt").c_str());
    command.AddInputDir(root.c_str());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    QVERIFY(engine.Init(&command) && engine.StartProcess());
    engine.Wait(KVX_INFINITE);
    QCOMPARE(engine.GetProcessStatus(), uint32_t(KVX_PROC_COMPLETED));
    // Saved and loaded again, as a report reaches the window.
    const std::string saved = root + ".qvr";
    uint32_t error = 0;
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    const bool loaded = engine.GetSizeReport()->Save(saved.c_str(), nullptr, nullptr, &error) != 0 &&
                        report.Load(saved.c_str(), 1, nullptr, &error) != 0;
    std::system(("rm -rf '" + root + "' '" + saved + "'").c_str());
    QVERIFY(loaded);
    report.SetCommandName(command.GetName());

    Probe dialog(&report);
    QVERIFY(dialog.UpdateDialog());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("Bidi\\u202Etxt"));
    QTreeWidget* view = dialog.GetSizeView();
    // What the cell paints.
    auto shown = [&](QTreeWidgetItem* row, int column) {
      return QvShownColumn(view, column).value(view->indexOfTopLevelItem(row));
    };
    QTreeWidgetItem* fileRow = Row(view, QString::fromStdString(file));
    QVERIFY(fileRow != nullptr);
    QCOMPARE(QByteArray(EntryOf(fileRow)->name), QByteArray(file.c_str()));
    QCOMPARE(shown(fileRow, 1), QString("invoice\\u202Egpj.exe"));
    QCOMPARE(shown(fileRow, 4), fileRow->text(4));  // sizes stay as they are

    QTreeWidgetItem* folderRow = Row(view, QString::fromStdString(folder));
    QVERIFY(folderRow != nullptr);
    QCOMPARE(shown(folderRow, 1), QString("photos\\u20672024"));
    DoubleClick(view, folderRow);
    QVERIFY(dialog.PathLabel()->text().endsWith("/photos\\u20672024"));
    QVERIFY(!dialog.PathLabel()->text().contains(QChar(0x2067)));
    QTreeWidgetItem* inner = view->topLevelItem(0);
    QVERIFY(inner != nullptr);
    QCOMPARE(KVX_NameCell(inner, 1), QByteArray(("a" + rlo + "txt.sh").c_str()));
    QCOMPARE(shown(inner, 1), QString("a\\u202Etxt.sh"));
  }

  // A report made elsewhere asks first, every time the program question too.
  void foreignReportAsksBeforeRunning() {
    auto report = m_tree.NewReport("farhost");
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* view = dialog.GetSizeView();
    GuiScript script;
    script.ExpectBox("Warning", QMessageBox::YesToAll);
    script.ExpectBox("Message", QMessageBox::Yes);
    DoubleClick(view, Row(view, "run.sh"));
    script.ExpectBox("Message", QMessageBox::No);
    DoubleClick(view, Row(view, "run.sh"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Launches().size(), 1);
  }
};

QTEST_MAIN(TstSizeView)
#include "tst_size_view.moc"
