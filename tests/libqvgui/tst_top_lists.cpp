// The top files and top directories windows over reports built in memory
// and over a tree scanned from real files: the list and its figures, the
// size bars, saving, the clipboard, rows appended to an ODBC table (SQLite
// in a private odbc.ini), a failing source and a rerun with another length.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QTreeWidgetItemIterator>
#include <QFileInfo>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <cinttypes>
#include <memory>
#include <string>

#include "libplinth/sql/KVX_SqlInterface.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvgui/results/KVX_SizeDirsDlg.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FileCompareDlg.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/database_wait.h"
#include "tests/common/gui_script.h"
#include "tests/common/results_fixture.h"
#include "tests/common/store_fixture.h"

namespace {

// Keeps what the window passed to the file chooser and then hands over to the base class, so the
// scripted answer still applies. A plain GuiScript is enough where only the answer matters; this
// one serves the save test, which also checks the proposed path.
class RecordingScript : public GuiScript {
 public:
  QString OnFile(int kind, const QString& caption, const QString& dir, const QString& filter) override {
    chooser = QStringList{caption, dir, filter};
    return GuiScript::OnFile(kind, caption, dir, filter);
  }
  // Caption, proposed path and filter, in that order, of the latest chooser. It stays empty until
  // one opens, so the test reads it with value(n), which gives an empty string where an index
  // would be out of range.
  QStringList chooser;
};

// "/gen" holding files of the given sizes, named f<size>.dat, no disk involved.
std::unique_ptr<KVX_SizeReport> SizesReport(std::initializer_list<uint64_t> sizes) {
  auto report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
  tagKVX_FILE_DATE dates = {0, 0, 0};
  KVX_SizeTree* input = nullptr;
  // On success `input` points at the new "/gen" node, and the files below hang from it. A failure
  // gives a null report, which the callers that test for it turn into a failed check.
  if (!report->AddTreeDir(report->GetSizeTree(), "/gen", &dates, 0x10, 0, 0, &input)) return nullptr;
  char name[64];
  for (uint64_t size : sizes) {
    // The size is the name, so an expected order can be read from the paths: 500 becomes
    // "/gen/f500.dat". Two equal sizes would give two equal paths.
    std::snprintf(name, sizeof(name), "f%" PRIu64 ".dat", size);
    if (!report->AddTreeFile(input, name, size, &dates, 0x20, 0, 0)) return nullptr;
  }
  report->UpdateTotals();
  return report;
}

// Flattens the boxes to "title|text" in the order they were shown, so a single comparison checks
// their number, order and wording.
QStringList Boxes(const KVX_DialogScript& script) {
  QStringList out;
  for (const KVX_BoxRecord& box : script.Boxes()) out << box.title + "|" + box.text;
  return out;
}

// Waits until the window stopped following its worker.
template <typename Dialog>
bool Settled(Dialog& dialog) {
  // qWaitFor runs the event loop, which lets the worker's results reach the window. It returns
  // true at once if the window is not updating, so call it after Init or a change of length; after
  // 60 seconds it returns false and the caller's QVERIFY fails.
  return QTest::qWaitFor([&] { return !dialog.IsUpdating(); }, 60000);
}

// Looks a button up by its visible text and returns the first match, or null if no button bears
// it. Callers that use the result directly need the exact caption.
QToolButton* Button(QDialog& dialog, const QString& text) {
  for (auto* button : dialog.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

void SelectRows(QTreeWidget* view, std::initializer_list<int> rows) {
  view->clearSelection();
  bool first = true;
  for (int row : rows) {
    // Making an item current can itself replace the selection, so this happens once, before the
    // rows are added with setSelected. The first row given therefore becomes the current one, and
    // every row number has to exist in the list.
    if (first) view->setCurrentItem(view->topLevelItem(row));
    first = false;
    view->topLevelItem(row)->setSelected(true);
  }
}

// Waits for the process window's engine to end and closes the window.
KVX_DialogHandler::Verdict FinishProcess(QDialog& d) {
  // Registered only for windows expected as "KVX_ProcessDlg", which is what makes this downcast
  // fit.
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  // A timeout is only a warning here because QVERIFY returns without a value and cannot stand in a
  // function that returns a verdict. The test's later checks on the disk or the result window then
  // show the failure.
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
  // The window may already have closed by itself, so the button is clicked only while it is still
  // visible.
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

// Every text of a window's lists.
QStringList ListTexts(QDialog& d) {
  // The iterator also visits nested items, and the texts of all lists end up in one flat list. A
  // match thus proves that a text is shown somewhere, not in which row or column.
  QStringList texts;
  for (QTreeWidget* list : d.findChildren<QTreeWidget*>())
    for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it)
      for (int column = 0; column < list->columnCount(); ++column) texts << (*it)->text(column);
  return texts;
}

QStringList FilesBelow(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QFileInfo(it.next()).fileName();
  // QDirIterator promises no order, so the names are sorted and the expected lists must be sorted
  // too. Folders are dropped: a file copied to "sub/c.txt" and one copied to "c.txt" both read
  // "c.txt".
  files.sort();
  return files;
}

}  // namespace

// Each test builds its own report and windows, so the slots share nothing but the HOME directory
// set for the whole run. Window slots are called by name through invokeMethod, which runs them
// directly in this thread; boxes and the clipboard can be checked on the next line.
class TstTopLists : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;
  QByteArray m_oldHome;

 private slots:
  void initTestCase() {
    // The old value has to be read before it is replaced. HOME points at a temporary directory
    // because the save window proposes a path below it, and the CSV test compares that proposal
    // with m_home.
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", m_home.path().toUtf8());
  }
  void cleanupTestCase() { qputenv("HOME", m_oldHome); }

  void filesListLargestFirstWithBars() {
    // Given out of order to show the sorting, with an empty file among them. They add up to 2000,
    // so the largest has a share of 1000 / 2000 = 50 %.
    auto report = SizesReport({300, 0, 1000, 200, 500});
    QVERIFY(report != nullptr);
    KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Top Files"));
    QCOMPARE(dialog.minimumSize(), QSize(680, 362));
    QStringList lengths;
    for (int i = 0; i < dialog.GetMaxFilesBox()->count(); ++i) lengths << dialog.GetMaxFilesBox()->itemText(i);
    QCOMPARE(lengths, (QStringList{"View Top 100 Files", "View Top 200 Files", "View Top 500 Files",
                                   "View Top 1000 Files"}));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("Top Files"));

    QCOMPARE(dialog.Init(report.get(), nullptr, 0, nullptr), 1);
    // This must follow Init directly: the button is disabled only while the search runs, and
    // Settled lets the search end.
    QVERIFY(!Button(dialog, "Export")->isEnabled());
    QVERIFY(Settled(dialog));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("Top 5 Files by File Size"));
    // Kind 3 goes with a finished list that has rows. The other tests meet 7 for an empty list and
    // 5 for a source that failed.
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 3u);
    for (const char* text : {"Export", "Copy", "Move", "Delete"}) QVERIFY(Button(dialog, text)->isEnabled());
    QVERIFY(dialog.GetMaxFilesBox()->isEnabled());

    QTreeWidget* view = dialog.GetView();
    QStringList names;
    for (int i = 0; i < view->topLevelItemCount(); ++i) names << view->topLevelItem(i)->text(1);
    QCOMPARE(names, (QStringList{"/gen/f1000.dat", "/gen/f500.dat", "/gen/f300.dat", "/gen/f200.dat",
                                 "/gen/f0.dat"}));
    QCOMPARE(view->topLevelItem(0)->text(2), QString("---"));

    // Bars: 82 x 14, outlined to (80,12); the largest file filled, the empty one not.
    const QImage big = view->topLevelItem(0)->data(4, Qt::DecorationRole).value<QImage>();
    // Row 4 is the file of 0 bytes, as the order checked above shows. Its image serves as the
    // reference for a bar with no fill.
    const QImage zero = view->topLevelItem(4)->data(4, Qt::DecorationRole).value<QImage>();
    QCOMPARE(big.size(), QSize(82, 14));
    QCOMPARE(QColor(big.pixel(80, 12)), QColor("#80A0C0"));
    QCOMPARE(QColor(big.pixel(0, 0)), QColor("#80A0C0"));
    // The image's last pixel, one to the right of and one below the outline's corner at (80,12),
    // has to stay outside the outline.
    QVERIFY(QColor(big.pixel(81, 13)) != QColor("#80A0C0"));
    // Left of the centred text: the bar's blue against the empty bar's background.
    QVERIFY(QColor(big.pixel(3, 6)).blue() - QColor(big.pixel(3, 6)).red() > 30);
    QVERIFY(QColor(zero.pixel(3, 6)).blue() - QColor(zero.pixel(3, 6)).red() < 20);

    // Clipboard: mtime, owner, path, size and share; the shares add up to 100.
    SelectRows(view, {0, 1, 2, 3, 4});
    GuiScript script;
    // Queued before the slot is called, since the box opens and is answered inside that call.
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "CopyToClipboard"));
    QCOMPARE(Boxes(script), QStringList{"Message|Selected information copied to the clipboard."});
    // A newline after the last row would otherwise give an empty sixth part and break the count.
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    double sum = 0;
    for (const QString& line : lines) {
      // Empty fields are kept in this split, so a missing value still counts and the five columns
      // stay in place.
      const QStringList fields = line.split('\t');
      QCOMPARE(fields.size(), 5);
      QCOMPARE(fields[1], QString("---"));
      sum += fields[4].toDouble();
    }
    // Compared from the third field on: the first one is a time, whose text is left out of the
    // check, and the owner was checked in the loop.
    QCOMPARE(lines[0].section('\t', 2), QString("/gen/f1000.dat\t1000\t50.0000"));
    QCOMPARE(lines[4].section('\t', 2), QString("/gen/f0.dat\t0\t0.0000"));
    // The shares are 50, 25, 15, 10 and 0. Rounding to four decimals can shift each by at most
    // 0.00005, far less than the tolerance.
    QVERIFY(qAbs(sum - 100.0) < 0.1);
  }

  void filesStatusByModeTitleAndEmpty() {
    auto report = SizesReport({1, 2, 3});
    {
      // The last argument is the mode's title. It follows "Top 3 " in the status, where a null
      // title gave "Files by File Size" in the test before.
      KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, "Files Created or Modified Today");
      dialog.Init(report.get(), nullptr, 0, nullptr);
      QVERIFY(Settled(dialog));
      QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("Top 3 Files Created or Modified Today"));
    }
    {
      // A long title of two-byte characters is cut whole inside its 260 bytes.
      const QString longTitle(300, QChar(0x00E9));
      KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, longTitle.toUtf8().constData());
      const QByteArray kept(dialog.GetModeTitle());
      // The 300 characters take 600 bytes. With a terminator at most 259 fit, and the longest cut
      // between characters is 258 bytes, that is 129 characters.
      QVERIFY(kept.size() < 260 && kept.size() >= 256);
      // A cut through a character would show here: 259 bytes decode to 129 characters plus a
      // replacement character, which differs from 259 / 2 = 129 plain ones.
      QCOMPARE(QString::fromUtf8(kept), QString(kept.size() / 2, QChar(0x00E9)));
    }
    auto empty = SizesReport({});
    KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, "");
    dialog.Init(empty.get(), nullptr, 0, nullptr);
    QVERIFY(Settled(dialog));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("No Top Files To Display"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 7u);
    QCOMPARE(dialog.GetView()->topLevelItemCount(), 0);
    QVERIFY(Button(dialog, "Export")->isEnabled());

    // Nothing to save, nothing selected.
    GuiScript script;
    // One slot and the text it must show when there is nothing to work on. The title "Message" is
    // the same for all of them and is added when the expected list is built.
    struct Case {
      const char* slot;
      const char* text;
    } cases[] = {
        {"SaveReportCsv", "No data to save report file."},
        {"HashSignatures", "Select one or more files to sign."},
        {"CopyFiles", "Select one or more files to Copy."},
        {"MoveFilesGZip", "Select one or more files to Compressed Move."},
        {"DeleteFiles", "Select one or more files to delete."},
        {"ExportToDatabase", "Select one or more files to export."},
        {"CopyToClipboard", "Select one or more files to copy to the clipboard."},
    };
    QStringList want;
    for (const Case& c : cases) {
      // One answer is queued per call, while the script collects the boxes of the whole loop. The
      // comparison after it thus also checks that each slot opened exactly one box.
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, c.slot));
      want << QString("Message|") + c.text;
    }
    QCOMPARE(Boxes(script), want);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void filesFailingSourceCanRetry() {
    KVX_QuorvellaClient client;  // never connected: the first fetch fails
    KVX_SizeReportInfo info;
    info.SetReportId(7);
    KVX_List<KVX_SizeReportInfo*> reports;
    // The list holds a pointer to a local object. The order of declaration matters: the window is
    // destroyed first, then the list, then the report info it points to.
    reports.AddItemToTail(&info);
    KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    dialog.Init(&client, &reports, nullptr);
    QVERIFY(Settled(dialog));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 5u);
    // The text stays at the last progress step, so it still names the report that failed; only the
    // status kind tells that the work has stopped.
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("Please Wait, Processing Report 1 of 1 ..."));
    QVERIFY(dialog.GetMaxFilesBox()->isEnabled());
    QVERIFY(Button(dialog, "Export")->isEnabled());
    // Another length runs again (and fails again the same way).
    dialog.GetMaxFilesBox()->setCurrentIndex(1);
    QVERIFY(Settled(dialog));
    // Proves that a second run was set up: Settled alone would also pass if the change of index
    // had started nothing. Index 1 is "View Top 200 Files".
    QCOMPARE(dialog.GetWorker()->GetMaxFileCount(), 200u);
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 5u);
  }

  void filesOverScannedTree() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    // Holds the configuration, the saved CSV and the database. Declared before the objects that
    // use it, so it is removed after they are gone.
    QTemporaryDir folder;
    QvStoreConfig config(folder.path().toStdString());
    KVX_SizeFilesDlg dialog(nullptr, nullptr, config.User(), nullptr, nullptr, nullptr);
    dialog.Init(report.get(), nullptr, 0, nullptr);
    QVERIFY(Settled(dialog));
    QTreeWidget* view = dialog.GetView();
    QCOMPARE(view->topLevelItemCount(), 8);
    QCOMPARE(view->topLevelItem(0)->text(1), QString::fromStdString(tree.Deep() + "/sub/d.dat"));

    // Saving as CSV where the user chooses.
    {
      // The recording script is needed here because the chooser's arguments are checked as well as
      // the saved file.
      RecordingScript script;
      const QString out = folder.path() + "/top.csv";
      script.ExpectFile(KVX_DialogRunner::SaveFile, out);
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, "SaveReportCsv"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.chooser.value(0), QString("Save Report File"));
      QCOMPARE(script.chooser.value(2), QString("*.csv"));
      // The proposal is a word without blanks, the report's name, a date and six digits, such as
      // "name Top Files Report 2000-01-31 235959.csv". The directory is escaped because a
      // temporary path may hold characters that mean something in a pattern.
      QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(m_home.path()) +
                                  "/\\S+ Top Files Report \\d{4}-\\d\\d-\\d\\d \\d{6}\\.csv$")
                   .match(script.chooser.value(1))
                   .hasMatch(),
               qPrintable(script.chooser.value(1)));
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Successfully Completed"});
      QFile file(out);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(file.readAll());
      QVERIFY(text.contains(QString::fromStdString(tree.Deep() + "/sub/d.dat")));
      QVERIFY(text.contains(QString::fromStdString(tree.Deep() + "/odd:name.txt")));
    }

    // A file removed after the scan.
    QVERIFY(QFile::remove(QString::fromStdString(tree.Deep() + "/sub/d.dat")));
    // Row 0 is the removed d.dat. The list still shows it, as it reflects the scan, and the slot
    // finds out about the disk only when it is asked to open the file.
    SelectRows(view, {0});
    {
      GuiScript script;
      script.ExpectBox("Warning", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, "OpenFileWith"));
      QCOMPARE(Boxes(script), QStringList{"Warning|The selected file does not exist."});
    }

    // Rows appended to a table, the values bound.
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    // QSKIP leaves the whole test at this point, so the database part comes last and the checks
    // above it have run even where SQLite is not available.
    if (!skip.empty()) QSKIP(skip.c_str());
    QvSqlBackend backend(QvSqlBackend::kSqlite, folder.path().toStdString());
    backend.Configure(config.User());
    // Runs one export and checks its message. A failed check in here returns from the lambda only,
    // and the test then carries on with its next line.
    auto exportTo = [&](const QString& table, const QString& message) {
      GuiScript script;
      // Placed on both sides of the entry window, as waits for the database can come before the
      // table name is asked for as well as after it.
      ExpectDatabaseWaits(script);
      script.ExpectDialog("KVX_EntryDlg", "Enter SQL Database Table Name", [table](QDialog& d) {
        d.findChild<QLineEdit*>()->setText(table);
        return KVX_DialogHandler::Accept;
      });
      ExpectDatabaseWaits(script);
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, "ExportToDatabase"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(Boxes(script), QStringList{message});
    };
    // One row first, then three into the same table: this covers the singular and plural messages
    // and shows that the second export adds to the first. The removed file in row 0 is exported
    // too, because the values come from the report and not from the disk.
    SelectRows(view, {3});
    exportTo("top", "Message|1 File Exported to the SQL Database");
    SelectRows(view, {0, 1, 2});
    exportTo("top", "Message|3 Files Exported to the SQL Database");
    KVX_SqlInterface db;
    // Zeroed so that the failure text below is a valid, if empty, string even when nothing is
    // written to it.
    char error[4096] = {};
    QVERIFY2(db.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    KVX_SqlStatement query(&db);
    QVERIFY(query.ExecuteDirect("SELECT fname, uname, size FROM top ORDER BY id"));
    QStringList got;
    while (query.Fetch()) {
      char name[4096], owner[64];
      int64_t size = 0;
      query.GetText(1, name, sizeof(name));
      query.GetText(2, owner, sizeof(owner));
      query.GetInt64(3, &size);
      // The cast matches %lld on every platform, as int64_t is a plain long on some of them.
      got << QString::asprintf("%s %lld", name, static_cast<long long>(size));
    }
    QStringList want;
    // The order of the two exports, row 3 and then rows 0 to 2, which is what ORDER BY id gives
    // back.
    for (int row : {3, 0, 1, 2}) {
      // Column 0 carries a pointer to the file's record as void*, so the cast must name exactly
      // that type. The expected text is built from the record itself, not from the shortened or
      // formatted texts of the list.
      auto* file = static_cast<tagKVX_SIZE_FILE*>(view->topLevelItem(row)->data(0, Qt::UserRole).value<void*>());
      want << QString::asprintf("%s %llu", file->path, static_cast<unsigned long long>(file->size));
    }
    QCOMPARE(got, want);
    db.Disconnect();
  }

  // The file commands run to the end on the scanned files: what they did is
  // on disk, or in the window that shows their result.
  void filesActOnDisk_data() {
    // Every row has to fill all the columns, with an empty list where one does not apply. Each row
    // runs the test anew with its own scanned tree, so a move or delete in one cannot disturb the
    // next.
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QStringList>("selected");  // below the tree's deep folder
    QTest::addColumn<QStringList>("gone");      // no longer there afterwards
    QTest::addColumn<QStringList>("copied");    // names below the destination
    QTest::addColumn<QStringList>("shown");     // texts the result window lists
    // Computed here from a.txt's content, 100 times 'q', as lower-case hex, which is the form the
    // result window must show.
    const QString digest = QCryptographicHash::hash(QByteArray(100, 'q'), QCryptographicHash::Sha256).toHex();
    QTest::newRow("copy") << "CopyFiles" << QStringList{"a.txt", "sub/c.txt"} << QStringList{}
                          << QStringList{"a.txt", "c.txt"} << QStringList{};
    QTest::newRow("move") << "MoveFiles" << QStringList{"a.txt", "sub/c.txt"} << QStringList{"a.txt", "sub/c.txt"}
                          << QStringList{"a.txt", "c.txt"} << QStringList{};
    QTest::newRow("delete") << "DeleteFiles" << QStringList{"b.bin", "one/x.log"}
                            << QStringList{"b.bin", "one/x.log"} << QStringList{} << QStringList{};
    QTest::newRow("hash") << "HashSignatures" << QStringList{"a.txt"} << QStringList{} << QStringList{}
                          << QStringList{digest};
    // The first of two equal 10-byte files against the other and against a
    // 7-byte one of the same bytes.
    QTest::newRow("compare") << "CompareFiles" << QStringList{"prog.exe", "one/x.log", "odd:name.txt"}
                             << QStringList{} << QStringList{}
                             << QStringList{"100.00 %", "Equal", "70.00 %", "Different"};
  }
  void filesActOnDisk() {
    QFETCH(QString, slot);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, copied);
    QFETCH(QStringList, shown);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    QTemporaryDir folder;
    QTemporaryDir dest;
    QvStoreConfig config(folder.path().toStdString());
    KVX_SizeFilesDlg dialog(nullptr, nullptr, config.User(), nullptr, nullptr, nullptr);
    dialog.Init(report.get(), nullptr, 0, nullptr);
    QVERIFY(Settled(dialog));
    // The closing slash belongs to the prefix, so cutting its length off a listed path leaves
    // "sub/c.txt", the form used in the data rows.
    const QString deep = QString::fromStdString(tree.Deep()) + "/";
    QTreeWidget* view = dialog.GetView();
    view->clearSelection();
    for (int row = 0; row < view->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = view->topLevelItem(row);
      if (!selected.contains(item->text(1).mid(deep.size()))) continue;
      // The first match in the list's order becomes the current item, once and before it is
      // selected, since a later change of the current item could drop the rows selected so far.
      if (view->selectedItems().isEmpty()) view->setCurrentItem(item);
      item->setSelected(true);
    }
    // Catches a name in the data that matches no row before a command runs on too few files.
    QCOMPARE(view->selectedItems().size(), selected.size());

    GuiScript script;
    QStringList texts;
    auto record = [&texts](QDialog& d) {
      texts = ListTexts(d);
      return KVX_DialogHandler::Accept;
    };
    // A copy or move keeps the files at the destination unless told.
    uint32_t overwrite = KVX_COPY_SKIP_EXISTING;
    if (slot == "CopyFiles" || slot == "MoveFiles" || slot == "DeleteFiles") {
      const QString destPath = slot == "DeleteFiles" ? QString() : dest.path();
      // Deleting has no destination, so the empty path skips the search for the "destDir" field,
      // which would be null and is used without a test.
      script.ExpectDialog(slot == "DeleteFiles" ? "KVX_DeleteDlg" : "KVX_CopyDlg", "", [destPath, &overwrite](QDialog& d) {
        if (auto* choice = d.findChild<QComboBox*>("overwrite")) overwrite = choice->currentData().toUInt();
        if (!destPath.isEmpty()) d.findChild<QLineEdit*>("destDir")->setText(destPath);
        d.findChild<QToolButton*>("ok")->click();
        // The verdict is Reject so that the run goes on to the process window through the click on
        // "ok" and not through the handler's answer.
        return KVX_DialogHandler::Reject;
      });
      script.ExpectDialog("KVX_ProcessDlg", "", FinishProcess);
    } else if (slot == "HashSignatures") {
      // No handler is given, so the options stay as offered; the digest in the data row thus also
      // fixes SHA-256 as the default. The three windows are queued in the order in which they
      // open.
      script.ExpectDialog("KVX_HashDlg", "");
      script.ExpectDialog("KVX_ProcessDlg", "Hash Signatures", FinishProcess);
      script.ExpectDialog("KVX_HashResultsDlg", "", record);
    } else {
      script.ExpectDialog("KVX_FileCompareDlg", "", [&](QDialog& d) {
        auto& compare = static_cast<KVX_FileCompareDlg&>(d);
        // The comparison runs inside its own window, without a process window, so the texts are
        // complete only once it reports that it is done.
        if (!QTest::qWaitFor([&] { return compare.IsDone() != 0; }, 60000)) qWarning("the comparison did not end");
        return record(d);
      });
    }
    QVERIFY(QMetaObject::invokeMethod(&dialog, slot.toUtf8().constData()));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(overwrite, KVX_COPY_SKIP_EXISTING);

    // Exactly one of the two must hold: a copied a.txt still exists and is not in `gone`, a moved
    // one no longer exists and is.
    for (const QString& rel : selected)
      QVERIFY2(QFile::exists(deep + rel) != gone.contains(rel), qPrintable(rel));
    QCOMPARE(FilesBelow(dest.path()), copied);
    // What left the disk leaves the list too and goes to the window under
    // it (the results window drops it from its tree); what stays is listed.
    QStringList listed;
    for (int row = 0; row < view->topLevelItemCount(); ++row) listed << view->topLevelItem(row)->text(1).mid(deep.size());
    QStringList handed;
    for (const std::string& path : dialog.GetMovedPaths()) handed << QString::fromStdString(path).mid(deep.size());
    for (const QString& rel : selected) {
      // The same either-or as on the disk, now for the list; the handed paths are the reverse and
      // must match `gone` exactly.
      QVERIFY2(listed.contains(rel) != gone.contains(rel), qPrintable(rel + " listed: " + listed.join(" | ")));
      QVERIFY2(handed.contains(rel) == gone.contains(rel), qPrintable(rel + " handed: " + handed.join(" | ")));
    }
    for (const QString& text : shown) QVERIFY2(texts.contains(text), qPrintable(text + " not in " + texts.join(" | ")));
  }

  void filesRerunWithAnotherLength() {
    // More files than either length used here, so the number of rows is set by the chosen length
    // and not by the report.
    auto report = QvWideReport(600);
    KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    dialog.Init(report.get(), nullptr, 0, nullptr);
    QVERIFY(Settled(dialog));
    QCOMPARE(dialog.GetView()->topLevelItemCount(), 100);
    dialog.GetMaxFilesBox()->setCurrentIndex(dialog.GetMaxFilesBox()->findText("View Top 500 Files"));
    QVERIFY(Settled(dialog));
    // The row count alone would not tell whether the limit reached the worker, so both are
    // checked.
    QCOMPARE(dialog.GetWorker()->GetMaxFileCount(), 500u);
    QCOMPARE(dialog.GetView()->topLevelItemCount(), 500);
    QCOMPARE(dialog.GetView()->topLevelItem(0)->text(1), QString("/gen/f600.dat"));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("Top 500 Files by File Size"));
  }
  void dirsNestedSharesExportAndGone() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    QTemporaryDir folder;
    QvStoreConfig config(folder.path().toStdString());
    KVX_SizeDirsDlg dialog(nullptr, nullptr, config.User(), nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Top Directories"));
    QCOMPARE(dialog.minimumSize(), QSize(680, 362));
    dialog.Init(report.get(), nullptr);
    QVERIFY(Settled(dialog));
    KVX_SizeDirsView* view = dialog.GetView();
    const QString root = QString::fromStdString(tree.Root());
    QStringList names;
    for (int i = 0; i < view->topLevelItemCount(); ++i) names << view->topLevelItem(i)->text(1).mid(root.size());
    // Sorted by disk space with the root's path cut off, so the whole tree itself appears as an
    // empty name.
    QCOMPARE(names, (QStringList{"", "/only/deep/sub", "/only/deep/one", "/only/deep/empty", "/only/deep/empty/emptier"}));
    QCOMPARE(view->topLevelItem(1)->text(3), QString("2"));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("Top 5 Directories by Disk Space"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 3u);

    // Each directory's share of the whole: nested ones add up past 100.
    SelectRows(view, {0, 1, 2, 3, 4});
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, "CopyToClipboard"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], root + "\t8\t77157\t100.0000");
    // 72000 of 77157 bytes is 93.3162 %. The root already counts those bytes in its 100 %, so
    // these two lines alone take the sum past 100.
    QCOMPARE(lines[1], root + "/only/deep/sub\t2\t72000\t" + QString::asprintf("%.4f", 72000.0 / 77157 * 100));
    double sum = 0;
    for (const QString& line : lines) sum += line.section('\t', 3).toDouble();
    QVERIFY(sum > 100.0);

    // A double click opens nothing (the script fails on any window).
    {
      GuiScript script;
      // The signal is emitted by hand, which needs no visible window or mouse position. Directly
      // connected slots have run when it returns, so the script can be checked at once.
      emit view->itemDoubleClicked(view->topLevelItem(1), 1);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY(script.Dialogs().isEmpty());
    }

    // A directory removed after the scan.
    QVERIFY(QDir(root + "/only/deep/one").removeRecursively());
    // Row 2 is "/only/deep/one", the directory just removed; it is still listed, and both slots
    // must refuse it with the same warning.
    SelectRows(view, {2});
    for (const char* slot : {"ViewProperties", "OpenInExplorer"}) {
      GuiScript script;
      script.ExpectBox("Warning", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, slot));
      QCOMPARE(Boxes(script), QStringList{"Warning|The selected directory does not exist."});
    }

    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    if (!skip.empty()) QSKIP(skip.c_str());
    QvSqlBackend backend(QvSqlBackend::kSqlite, folder.path().toStdString());
    backend.Configure(config.User());
    SelectRows(view, {0, 1});
    {
      GuiScript script;
      ExpectDatabaseWaits(script);
      script.ExpectDialog("KVX_EntryDlg", "Enter SQL Database Table Name", [](QDialog& d) {
        d.findChild<QLineEdit*>()->setText("dirs");
        return KVX_DialogHandler::Accept;
      });
      ExpectDatabaseWaits(script);
      script.ExpectBox("Message", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(&dialog, "ExportToDatabase"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(Boxes(script), QStringList{"Message|2 Dirs Exported to the SQL Database"});
    }
    KVX_SqlInterface db;
    char error[4096] = {};
    QVERIFY2(db.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    KVX_SqlStatement query(&db);
    // The CASE makes a NULL host readable as text, so it can be told from an empty string once
    // GetText has put it in a buffer.
    QVERIFY(query.ExecuteDirect(
        "SELECT CASE WHEN host IS NULL THEN 'NULL' ELSE host END, dname, fcount, dspace FROM dirs ORDER BY id"));
    QStringList got;
    while (query.Fetch()) {
      char host[64], name[4096];
      int64_t files = 0, space = 0;
      query.GetText(1, host, sizeof(host));
      query.GetText(2, name, sizeof(name));
      query.GetInt64(3, &files);
      query.GetInt64(4, &space);
      got << QString::asprintf("[%s] %s %lld %lld", host, name, static_cast<long long>(files),
                               static_cast<long long>(space));
    }
    QCOMPARE(got, (QStringList{"[NULL] " + root + " 8 77157", "[NULL] " + root + "/only/deep/sub 2 72000"}));
    db.Disconnect();
  }

  void dirsEmptyReport() {
    // Declared before the window that reads it, so it outlives the window and its worker.
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    KVX_SizeDirsDlg dialog(nullptr, nullptr, nullptr, nullptr);
    dialog.Init(&report, nullptr);
    QVERIFY(Settled(dialog));
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("No Top Directories To Display"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 7u);
    QCOMPARE(dialog.GetView()->topLevelItemCount(), 0);
    QVERIFY(dialog.GetMaxDirsBox()->isEnabled());
    GuiScript script;
    // Both answers are queued up front, one for each of the two slots called below.
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "SaveReportPdf"));
    QVERIFY(QMetaObject::invokeMethod(&dialog, "ExportToDatabase"));
    QCOMPARE(Boxes(script), (QStringList{"Message|No data to save report file.",
                                         "Message|Select one or more directories to export."}));
  }
  void resultsWindowOpensTheLists() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    KVX_SizeResultsDlg window(nullptr, nullptr, nullptr, nullptr, nullptr, report.get(), nullptr);
    QVERIFY(window.UpdateDialog());
    QToolButton* top = Button(window, "Top Files");
    QVERIFY(top != nullptr && top->isEnabled());
    QMenu* menu = top->menu();
    QVERIFY(!menu->actions().isEmpty());
    // Finds the menu entry that carries a mode, or null. Separators must be skipped: they hold no
    // data, which toUInt reads as 0, and one of them could then be taken for mode 0, the
    // directories.
    auto action = [&](unsigned mode) -> QAction* {
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->data().toUInt() == mode) return a;
      return nullptr;
    };
    // Each mode's window, its status once the search ended.
    struct Case {
      // The number stored in the menu entry. It decides which window opens and which files it
      // looks for: 0 gives the directories, while 1, 2 and 8 open the files window with different
      // titles or results.
      unsigned mode;
      const char* dialog;
      const char* status;
    } cases[] = {
        {0, "KVX_SizeDirsDlg", "Top 4 Directories by Disk Space"},
        {1, "KVX_SizeFilesDlg", "Top 8 Files by File Size"},
        {2, "KVX_SizeFilesDlg", "Top 8 Files Created or Modified Today"},
        {8, "KVX_SizeFilesDlg", "No Top Files To Display"},
    };
    for (const Case& c : cases) {
      GuiScript script;
      QString status;
      script.ExpectDialog(c.dialog, "", [&](QDialog& d) {
        auto* label = d.findChild<KVX_StatusLabel*>();
        // Waits for the search while the window is open, as the handler runs inside the slot's
        // call. A window without an "Export" button does not hold it up, and a timeout is not
        // reported here: it shows as a wrong status text below.
        QTest::qWaitFor([&] { return !Button(d, "Export") || Button(d, "Export")->isEnabled(); }, 60000);
        QTest::qWaitFor([&] { return label->GetStatusKind() != 4; }, 60000);
        status = label->GetText();
        return KVX_DialogHandler::Accept;
      });
      // Q_ARG has to name the slot's parameter type as it is declared, or the call is not found
      // and returns false.
      QVERIFY(QMetaObject::invokeMethod(&window, "TopFilesMenuTriggered", Q_ARG(QAction*, action(c.mode))));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(status, QString(c.status));
    }

    // A report without files.
    KVX_SizeReport empty(nullptr, nullptr, nullptr);
    KVX_SizeResultsDlg none(nullptr, nullptr, nullptr, nullptr, nullptr, &empty, nullptr);
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectBox("Message", QMessageBox::Ok);
    // The entries come from the first window's menu, which works because the slot takes its mode
    // from the action it is given. Mode 1 goes first, so the message about files is expected
    // before the one about directories.
    QVERIFY(QMetaObject::invokeMethod(&none, "TopFilesMenuTriggered", Q_ARG(QAction*, action(1))));
    QVERIFY(QMetaObject::invokeMethod(&none, "TopFilesMenuTriggered", Q_ARG(QAction*, action(0))));
    QCOMPARE(Boxes(script),
             (QStringList{"Message|No top files to display.", "Message|No top directories to display."}));
  }
};

// Creates the QApplication that the widgets and the clipboard need, then runs the private slots in
// the order they are declared. The class is defined in this .cpp, so its moc output has to be
// included below.
QTEST_MAIN(TstTopLists)
#include "tst_top_lists.moc"
