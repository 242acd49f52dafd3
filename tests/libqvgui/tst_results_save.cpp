// Saving and exporting from the results window over a scanned tree: the
// category list in seven formats, the three clipboard copies, and rows and
// categories appended to an ODBC table (SQLite in a private odbc.ini).
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <memory>
#include <string>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/scan/KVX_SizeManager.h"
#include "libtrestleui/KVX_DatabaseWait.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_SaveReportBatchDlg.h"
#include "libtrestleui/KVX_SizeSaveReportDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_SqlReportsDlg.h"
#include "tests/common/cls_fixture.h"
#include "tests/common/database_wait.h"
#include "tests/common/holding_proxy.h"
#include "tests/common/silent_peer.h"
#include "tests/common/gui_script.h"
#include "tests/common/store_fixture.h"

namespace {

// The path is used here only to see whether the PostgreSQL ODBC driver is installed: both tests
// that write a PostgreSQL data source skip when this file is missing, instead of failing in the
// connect.
const char kPostgresDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// A script that also keeps what each file chooser was opened with.
class RecordingScript : public GuiScript {
 public:
  QString OnFile(int kind, const QString& caption, const QString& dir, const QString& filter) override {
    // Each call replaces the record, so it describes the last chooser only. Index 0 is the
    // caption, 1 the proposed path and 2 the filter, and categoriesExportInEveryFormat reads them
    // by these positions.
    chooser = QStringList{caption, dir, filter};
    return GuiScript::OnFile(kind, caption, dir, filter);
  }
  QStringList chooser;
};

// The window over the fixture's report, its categories shown.
struct Window {
  KVX_SizeResultsDlg dialog;
  // Report and user configuration go in as plain pointers. Callers declare both before the Window,
  // so they are destroyed after it; keep that order. The configuration may be left null by tests
  // that do not reach the database.
  explicit Window(KVX_SizeReport* report, KVX_SizeConfigUser* user = nullptr)
      : dialog(nullptr, nullptr, nullptr, user, nullptr, report, nullptr) {
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
  }
  // Starts the update and then polls, with events running, for up to 60 seconds until the bar is
  // at 100, the status reads "File Categories" and at least one category row exists. True
  // therefore means that row 0 of the category view can be used; a report without categories ends
  // in false after the full wait.
  bool Show() {
    auto* status = dialog.findChild<KVX_StatusLabel*>("clsStatus");
    auto* progress = dialog.findChild<QProgressBar*>("clsProgress");
    return dialog.UpdateDialog() && QTest::qWaitFor([&] {
             return progress->value() == 100 && status->GetText() == "File Categories" &&
                    dialog.GetClsView()->topLevelItemCount() > 0;
           }, 60000);
  }
  // Selects the category rows (view order) and makes the first current.
  void SelectCategories(std::initializer_list<int> rows) {
    // Each row must exist, because topLevelItem() gives null for an index out of range and the
    // result is used unchecked. The current item is set for the first row only and before the
    // others are added: making an item current can replace the selection, depending on the view's
    // selection mode, which would drop rows chosen earlier.
    KVX_SizeClsView* view = dialog.GetClsView();
    view->clearSelection();
    bool first = true;
    for (int row : rows) {
      if (first) view->setCurrentItem(view->topLevelItem(row));
      first = false;
      view->topLevelItem(row)->setSelected(true);
    }
  }
  // Selects the first rows of the size view of each type asked for; their entries.
  std::vector<tagKVX_SIZE_LIST_ITEM*> SelectRows(int files, int dirs) {
    // Walks the view once, using the two parameters as counters that run down. The entries come
    // back in view order, not in the order of the arguments, and there are fewer of them when the
    // view runs out of rows. They are the records the rows point to, not copies, so a change to
    // one is seen by the window.
    KVX_SizeView* view = dialog.GetSizeView();
    view->clearSelection();
    std::vector<tagKVX_SIZE_LIST_ITEM*> entries;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      // Binds to the parameter itself, so the decrement below counts down the right kind. Whatever
      // is not a file row counts as a directory. With SelectRows(1, 1) over file, file, directory,
      // the second row finds files at 0 and is passed over, and the third is taken.
      int& left = row->type() == KVX_SizeView::kFileRow ? files : dirs;
      if (left == 0) continue;
      --left;
      if (entries.empty()) view->setCurrentItem(row);
      row->setSelected(true);
      entries.push_back(static_cast<tagKVX_SIZE_LIST_ITEM*>(row->data(0, Qt::UserRole).value<void*>()));
    }
    return entries;
  }
  // The slot is found by its name at run time, so a misspelt one shows up only as a failed check.
  // The call is direct within the GUI thread and returns after the slot has finished, its dialogs
  // included. QVERIFY leaves just this helper, so after a failure the calling test still goes on
  // to its next line.
  void Invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(&dialog, slot)); }
};

// Takes the first line edit found, whatever its object name, so it suits a dialog with one field.
// A dialog without any is accepted as it stands.
KVX_DialogHandler::Verdict TypeTable(const QString& name, QDialog& d) {
  auto* edit = d.findChild<QLineEdit*>();
  if (edit != nullptr) edit->setText(name);
  return KVX_DialogHandler::Accept;
}

// Lets a progress window run until its worker ended, then closes it.
// The values of the last progress window's rows once it ended (operation,
// total files, total space, process time).
QStringList g_endRows;

KVX_DialogHandler::Verdict UntilEnded(QDialog& d) {
  // The end is read from the window title, and "Error" counts as an end just like "Ready", so a
  // failed worker does not hold the test for two minutes. The result of the wait is not used:
  // telling success from failure is left to the caller's checks of boxes, rows and files.
  QTest::qWaitFor([&] { return d.windowTitle() == "Ready" || d.windowTitle() == "Error"; }, 120000);
  // Cleared even if the window turns out to have no tree, so values left by an earlier progress
  // window cannot pass for those of this one.
  g_endRows.clear();
  if (auto* view = d.findChild<QTreeWidget*>())
    for (int i = 0; i < view->topLevelItemCount(); ++i) g_endRows << view->topLevelItem(i)->text(2);
  return KVX_DialogHandler::Accept;
}

// The rows a progress window should end with for files and bytes done.
QStringList EndRows(const char* operation, uint64_t files, uint64_t bytes) {
  // The count and the size go through the program's own formatters, so the comparison is with text
  // exactly as the window shows it. The fourth row, the process time, cannot be foretold; it is
  // left out here, and callers compare three rows.
  char count[64];
  char size[64];
  KVX_FormatCount(files, "", count, sizeof(count));
  KVX_FormatSize(bytes, size, sizeof(size));
  return {operation, count, size};
}

// Fills the save dialog: format code, file, compress.
KVX_DialogScript::Action SaveAs(uint32_t format, const QString& file, bool compress) {
  // The action runs later, when the dialog opens, so it captures copies: the file name passed in
  // is often a temporary that is gone by then.
  return [=](QDialog& d) {
    auto* formats = d.findChild<QComboBox*>("format");
    // The entry is looked up by the format code kept as its item data, so the order of the list
    // does not matter. A code that is not offered gives index -1, which leaves nothing chosen.
    formats->setCurrentIndex(formats->findData(format));
    d.findChild<QLineEdit*>("file")->setText(file);
    d.findChild<QCheckBox*>("compress")->setChecked(compress);
    return KVX_DialogHandler::Accept;
  };
}

// A file path of exactly bytes bytes under base ending ".txt", its folders
// (made here) named in letter; empty on failure.
QString DeepFile(const QString& base, const QString& letter, int bytes) {
  // Lengths are taken in UTF-8 bytes, not in QString units. A folder adds a slash and at most 200
  // bytes: 66 letters of three bytes make 198, 50 of four make 200. For a base of 20 bytes and a
  // goal of 4,095, twenty folders of "a" reach 4,040 bytes, leaving 55: a slash, 50 times "r" and
  // ".txt".
  QString path = base;
  const int letterBytes = letter.toUtf8().size();
  while (bytes - path.toUtf8().size() > 250) path += "/" + letter.repeated(200 / letterBytes);
  if (!QDir().mkpath(path)) return QString();
  // At most 250 bytes remain after the loop, so the name is at most 249 bytes long and stays below
  // the 255 that Linux file systems commonly allow for one name. The 5 taken off are the slash and
  // ".txt".
  path += "/" + QString(bytes - path.toUtf8().size() - 5, 'r') + ".txt";
  // A base already too long for the goal leaves a count below zero, which adds no letters; the
  // length then misses the goal and the empty result reports it.
  return path.toUtf8().size() == bytes ? path : QString();
}

QString ReadAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened and an empty file give the same empty text, so callers compare
  // with content they expect and do not test for emptiness.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// Each test opens a Window over a report, queues on a GuiScript the dialogs and boxes it expects
// in the order they open, invokes a slot by name, and then checks the script, the boxes and what
// was written. Qt Test runs the slots in the order they are declared, and most of them share the
// one report of m_tree. A test that changes that report, its title or its show-users flag for
// example, has to put it back for those after it.
class TstResultsSave : public QObject {
  Q_OBJECT

  QvClsFixture m_tree;
  // Stands in for HOME while the tests run. The export chooser proposes a path below HOME, so the
  // proposal can be checked against a known folder.
  QTemporaryDir m_home;
  QByteArray m_oldHome;

  // Boxes of a script as "title|text" lines.
  static QString Owner(KVX_SizeReport* report, uint32_t id, const char* unknown) {
    // Id 0 means that no owner was recorded and is not looked up. An id the user list does not
    // know, or one it answers with a null record, gives the same fallback text.
    KVX_UserInfo* user = nullptr;
    if (id != 0 && report->GetUserList()->GetUserInfo(id, &user) && user != nullptr)
      return QString::fromUtf8(user->GetUserName());
    return unknown;
  }
  static QStringList Boxes(const KVX_DialogScript& script) {
    QStringList out;
    for (const KVX_BoxRecord& box : script.Boxes()) out << box.title + "|" + box.text;
    return out;
  }

 private slots:
  void initTestCase() {
    // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs over a
    // fixture that could not be built.
    QVERIFY2(m_tree.Error().empty(), m_tree.Error().c_str());
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", m_home.path().toUtf8());
  }
  void cleanupTestCase() { qputenv("HOME", m_oldHome); }

  void categoriesExportInEveryFormat() {
    Window window(m_tree.Report());
    {
      // Show() has not been called yet, so the category view is still empty. The script expects a
      // box and no file chooser: the export has to stop before it asks for a name.
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("ClsExportCategoriesHtml");
      QCOMPARE(Boxes(script), QStringList{"Message|No file categories to export."});
    }
    QVERIFY(window.Show());
    KVX_SizeClsView* view = window.dialog.GetClsView();
    QStringList names;
    // Column 1 holds the category name. The names are taken from the view so that each export can
    // be checked against what the window shows, without a fixed list here.
    for (int i = 0; i < view->topLevelItemCount(); ++i) names << view->topLevelItem(i)->text(1);

    struct Case {
      const char* slot;
      const char* extension;
      const char* filter;
    } cases[] = {{"ClsExportCategoriesHtml", "html", "HTML Files (*.html)"},
                 {"ClsExportCategoriesText", "txt", "Text Files (*.txt)"},
                 {"ClsExportCategoriesCsv", "csv", "CSV Files (*.csv)"},
                 {"ClsExportCategoriesXml", "xml", "XML Files (*.xml)"},
                 {"ClsExportCategoriesPdf", "pdf", "PDF Files (*.pdf)"},
                 {"ClsExportCategoriesExcel", "xlsx", "Excel Files (*.xlsx)"},
                 {"ClsExportCategoriesJson", "json", "JSON Files (*.json)"}};
    for (const Case& c : cases) {
      const QString out = m_home.filePath(QString("cats.") + c.extension);
      RecordingScript script;
      script.ExpectFile(KVX_DialogRunner::SaveFile, out);
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke(c.slot);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Successfully Completed"});
      QCOMPARE(script.chooser.value(0), QString("Save File Categories"));
      // The proposed name is a word without blanks, "File Categories", a date with dashes and a
      // time of six digits, then the extension, directly below HOME. Date and time are matched by
      // shape only, since they change with each run.
      QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(m_home.path()) +
                                  "/\\S+ File Categories \\d{4}-\\d\\d-\\d\\d \\d{6}\\." + c.extension + "$")
                   .match(script.chooser.value(1))
                   .hasMatch(),
               qPrintable(script.chooser.value(1)));
      QCOMPARE(script.chooser.value(2), QString(c.filter));

      QFile file(out);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      const QString ext = c.extension;
      if (ext == "pdf") {
        // The start alone would also pass for a file cut off halfway, so the end marker is checked
        // too. It is trimmed first because a line break may follow it.
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
      } else if (ext == "xlsx") {
        // An .xlsx workbook is a zip package, so it begins with the signature of a zip entry.
        QVERIFY(bytes.startsWith("PK\x03\x04"));
      } else if (ext == "json") {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc["title"].toString(), QString("Disk Space Per File Category"));
        QCOMPARE(doc["categories"].toArray().size(), names.size());
      } else if (ext == "xml") {
        QXmlStreamReader xml(bytes);
        int categories = 0;
        // atEnd() also turns true on a parse error, so the loop ends on broken input as well. That
        // is why hasError() is checked before the count: a short count from a broken file would
        // otherwise hide the real cause.
        while (!xml.atEnd())
          if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("category"))
            ++categories;
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(categories, names.size());
      } else {
        const QString text = QString::fromUtf8(bytes);
        for (const QString& name : names) QVERIFY2(text.contains(name), qPrintable(ext + ": " + name));
        // Together with the pattern below this rules out a heading or a total line: there is one
        // line break per category, and each line must be a name, two whole numbers and a number
        // with two decimals. A name is either in quotes or free of quotes and commas.
        if (ext == "csv") QCOMPARE(text.count("\r\n"), names.size());
        // Comma-separated as a sheet reads it: no field begins with a blank.
        if (ext == "csv")
          for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts))
            QVERIFY2(QRegularExpression("^(\"[^\"]*\"|[^\", ][^\",]*),\\d+,\\d+,\\d+\\.\\d\\d$").match(line).hasMatch(),
                     qPrintable(line));
        if (ext != "csv") QVERIFY(text.contains("Disk Space Per File Category"));
      }
    }
    // A cancelled chooser writes nothing and says nothing.
    GuiScript script;
    script.ExpectFile(KVX_DialogRunner::SaveFile, QString());
    window.Invoke("ClsExportCategoriesJson");
    QVERIFY(script.Boxes().isEmpty());
  }

  void clipboardsCopyTheSelectedRows() {
    m_tree.Report()->SetShowUsers(1);
    Window window(m_tree.Report());
    QVERIFY(window.Show());
    // A known text put there first, so that the check after the three refusals can show that none
    // of them touched the clipboard.
    QApplication::clipboard()->setText("before");

    struct Empty {
      const char* slot;
      const char* text;
    } nothing[] = {{"ClsCopyToClipboard", "Select one or more categories to copy to the clipboard."},
                   {"CopyDetailsToClipboard", "Select one or more files or directories."},
                   {"CopyFileNamesToClipboard", "Select one or more items to copy to the clipboard."}};
    // Both views are cleared because the three slots look at different ones: categories for the
    // first, files and directories for the other two.
    window.dialog.GetClsView()->clearSelection();
    window.dialog.GetSizeView()->clearSelection();
    for (const Empty& e : nothing) {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke(e.slot);
      QCOMPARE(Boxes(script), QStringList{QString("Message|") + e.text});
    }
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));

    // Categories: name, files, bytes and share of the classified space.
    window.SelectCategories({0, 2});
    QString want;
    KVX_SizeClsView* cls = window.dialog.GetClsView();
    // The sum runs over all categories, not just the selected ones, because the share is of the
    // whole classified space. With spaces of 300, 100 and 100 and rows 0 and 2 selected, the total
    // is 500 and the shares are 60.0000 and 20.0000.
    uint64_t total = 0;
    for (int i = 0; i < cls->topLevelItemCount(); ++i)
      total += static_cast<tagKVX_CLS_CATEGORY*>(cls->topLevelItem(i)->data(0, Qt::UserRole).value<void*>())->space;
    for (int row : {0, 2}) {
      auto* record = static_cast<tagKVX_CLS_CATEGORY*>(cls->topLevelItem(row)->data(0, Qt::UserRole).value<void*>());
      want += QString::asprintf("%s\t%u\t%" PRIu64 "\t%.4f\n", record->name, record->files, record->space,
                                static_cast<double>(record->space) / static_cast<double>(total) * 100.0);
    }
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("ClsCopyToClipboard");
      QCOMPARE(Boxes(script), QStringList{"Message|Selected categories copied to the clipboard."});
      QCOMPARE(QApplication::clipboard()->text(), want);
    }

    // Rows: a file and a directory, full paths, owners unknown to the report.
    std::vector<tagKVX_SIZE_LIST_ITEM*> entries = window.SelectRows(1, 1);
    QCOMPARE(entries.size(), size_t(2));
    // The directory's owner is unknown: "NA"; the file keeps the one recorded.
    const uint32_t dirOwner = entries[1]->owner;
    entries[1]->owner = 0;
    KVX_SizeTree* level = window.dialog.GetCurrentDir();
    QString names;
    QString details;
    KVX_SizeView* view = window.dialog.GetSizeView();
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      // The expected text is built by walking the view, so its lines come in view order, which is
      // the order the clipboard has to have whatever the order of selection.
      if (!row->isSelected()) continue;
      auto* entry = static_cast<tagKVX_SIZE_LIST_ITEM*>(row->data(0, Qt::UserRole).value<void*>());
      const QString path = QString::fromStdString(m_tree.Root()) + "/" + QString::fromUtf8(entry->name);
      // A subtree marks a directory. It is measured by everything below it, total space and total
      // files, while a file has its own size and counts as 1. The percentage is of the directory
      // being shown, not of the whole report.
      const bool dir = entry->subtree != nullptr;
      const uint64_t size = dir ? entry->subtree->GetTotalSpace() : entry->size;
      char sizeText[64], percent[64], date[64];
      KVX_FormatSize(size, sizeText, sizeof(sizeText));
      KVX_FormatPercent(static_cast<double>(size) / static_cast<double>(level->GetTotalSpace()) * 100.0, percent,
                        sizeof(percent));
      KVX_FormatAbsTimeEx(entry->dates.modification, 0, "-", date, sizeof(date));
      names += path + "\n";
      details += QString(dir ? "DIR\t" : "FILE\t") + path + "\t" +
                 QString::number(dir ? entry->subtree->GetTotalFiles() : 1) + "\t" + sizeText + "\t" + percent +
                 "\t" + date + "\t" + Owner(m_tree.Report(), entry->owner, "NA") + "\n";
    }
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("CopyDetailsToClipboard");
      QCOMPARE(Boxes(script), QStringList{"Message|Selected information copied to the clipboard."});
      QCOMPARE(QApplication::clipboard()->text(), details);
    }
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("CopyFileNamesToClipboard");
      QCOMPARE(Boxes(script), QStringList{"Message|Selected names copied to the clipboard."});
      QCOMPARE(QApplication::clipboard()->text(), names);
    }
    entries[1]->owner = dirOwner;
    m_tree.Report()->SetShowUsers(0);
  }

  void saveWritesTheReportInEveryFormat() {
    {
      // A report that no scan has filled. The script expects only the box, so the refusal has to
      // come before the save dialog opens.
      KVX_SizeReport empty(nullptr, nullptr, nullptr);
      Window window(&empty);
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("SaveReport");
      QCOMPARE(Boxes(script), QStringList{"Message|No data to save a disk space analysis report.\n"
                                          "Analyze one or more directories and try again."});
    }
    QTemporaryDir out;
    Window window(m_tree.Report());
    QVERIFY(window.Show());
    // The name typed and the name written differ when compressing: "r.html" becomes "r.html.zip"
    // holding "r.html", while "R.ZIP" already ends in zip, in capitals, and is kept, its document
    // taking the extension of the format, "R.html" or "Z2.csv". Format 3 is listed with compress
    // set to show that the box has no effect on it.
    struct Case {
      uint32_t format;
      const char* name;
      bool compress;
      const char* written;
      const char* entry;  // the one document of a zip archive
    } cases[] = {{0, "r.html", true, "r.html.zip", "r.html"},
                 {0, "R.ZIP", true, "R.ZIP", "R.html"},
                 {2, "Z2.ZIP", true, "Z2.ZIP", "Z2.csv"},
                 {3, "r.qvr", true, "r.qvr", nullptr},
                 {0, "r.html", false, "r.html", nullptr},
                 {1, "r.txt", false, "r.txt", nullptr},
                 {2, "r.csv", false, "r.csv", nullptr},
                 {5, "r.xml", false, "r.xml", nullptr},
                 {6, "r.pdf", false, "r.pdf", nullptr},
                 {9, "r.xlsx", false, "r.xlsx", nullptr},
                 {14, "r.json", false, "r.json", nullptr}};
    for (const Case& c : cases) {
      const QString written = out.filePath(c.written);
      QFile::remove(written);
      GuiScript script;
      script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), SaveAs(c.format, out.filePath(c.name), c.compress));
      script.ExpectDialog("KVX_ProgressDlgEx", QString(), UntilEnded);
      window.Invoke("SaveReport");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY2(script.Boxes().isEmpty(), qPrintable(script.Boxes().value(0).text));
      // The window ends on what was written, not on zeros.
      QCOMPARE(g_endRows.mid(0, 3), EndRows("Report Export", m_tree.Report()->GetTotalFiles(),
                                            m_tree.Report()->GetTotalSpace()));
      QFile file(written);
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(written));
      const QByteArray bytes = file.readAll();
      // This branch has to come before the one for compressed files: the format 3 row has compress
      // set too and would otherwise be expected to start like a zip.
      if (c.format == 3) {
        QVERIFY(!bytes.isEmpty() && !bytes.startsWith("PK"));  // a report file is never zipped
      } else if (c.compress || c.format == 9) {
        QVERIFY2(bytes.startsWith("PK\x03\x04"), c.written);
        // The workbook is a zip as well but has several parts, so its entry is null and it is not
        // listed. For the others unzip -Z1 prints one name per line, so equality with a single
        // name also proves that the archive holds nothing else. Without the unzip tool the test
        // fails here.
        if (c.entry != nullptr) {
          QProcess list;
          list.start("unzip", {"-Z1", written});
          QVERIFY(list.waitForFinished(-1));
          QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()).trimmed(), QString(c.entry));
        }
      } else if (c.format == 6) {
        QVERIFY(bytes.startsWith("%PDF-"));
      } else if (c.format == 14) {
        QJsonParseError error;
        QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
      } else if (c.format == 5) {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
      } else if (c.format == 0) {
        QVERIFY(bytes.contains("</html>"));
      } else {
        QVERIFY(!bytes.isEmpty());
      }
    }
    // The title typed becomes the report's.
    QCOMPARE(QString(m_tree.Report()->GetReportTitle()), QString("Disk Space Analysis Report"));
  }

  // A file another user keeps at the name chosen is his: the Save leaves it
  // as it is and says whose it is, in every format the window writes.
  void saveOverAnotherUsersFileNamesHim() {
    if (geteuid() != 0) QSKIP("a file of another user: needs root");
    QTemporaryDir out;
    Window window(m_tree.Report());
    QVERIFY(window.Show());
    const struct {
      uint32_t format;
      const char* name;
      bool compress;
      const char* at;
    } cases[] = {{0, "r.html", false, "r.html"}, {1, "r.txt", false, "r.txt"},   {6, "r.pdf", false, "r.pdf"}, {3, "r.qvr", false, "r.qvr"},
                 {9, "r.xlsx", false, "r.xlsx"}, {14, "r.json", false, "r.json"}, {0, "z.html", true, "z.html.zip"}};
    for (const auto& c : cases) {
      const std::string at = out.filePath(c.at).toStdString();
      {
        // The inner block closes the file, so its seven bytes are written out before the owner
        // changes and the Save begins.
        QFile planted(QString::fromStdString(at));
        QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write("his own") == 7);
      }
      // The sentence expected below says "a file of nobody", so the test counts on the system
      // giving user id 65534 that name.
      QCOMPARE(chown(at.c_str(), 65534, 65534), 0);
      QStringList said;
      GuiScript script;
      script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), SaveAs(c.format, out.filePath(c.name), c.compress));
      // The labels have to be read inside the handler, while the progress window still exists.
      // What the window says and what the boxes say are put together, since the refusal may appear
      // in either place depending on the format.
      script.ExpectDialog("KVX_ProgressDlgEx", QString(), [&](QDialog& d) {
        const auto verdict = UntilEnded(d);
        for (QLabel* label : d.findChildren<QLabel*>()) said << label->text();
        return verdict;
      });
      window.Invoke("SaveReport");
      for (const auto& box : script.Boxes()) said << box.text;
      const QString words = said.join("\n");
      QVERIFY2(words.contains(QString::fromStdString(at + " is there already (a file of nobody), which is kept as it is")),
               qPrintable(QString(c.at) + ": " + words));
      QVERIFY2(!words.contains("belongs to another user"), qPrintable(words));
      QCOMPARE(ReadAll(QString::fromStdString(at)), QString("his own"));
    }
  }

  // The title and the file keep no length of their own: a title of 259
  // bytes and a file of 4,095 bytes (letters of one, three and four bytes)
  // are the report's whole; one letter more is refused by name with the
  // dialog kept open, and nothing is written.
  void saveTakesTitleAndFileToTheirLimits() {
    QTemporaryDir out;
    Window window(m_tree.Report());
    QVERIFY(window.Show());
    // The euro sign is one QString unit and three bytes in UTF-8, the emoji two units and four
    // bytes. A limit counted in characters or units instead of bytes would therefore fail some of
    // the cases: 86 x 3 + 1 and 64 x 4 + 3 both make exactly 259 bytes, while 65 x 4 makes 260
    // with only 65 letters.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const QString plain = out.filePath("r.txt");
    const QString tooLongTitle = "The report title is too long: at most 259 bytes.";
    const QString tooLongFile = "The report file name is too long: at most 4,095 bytes.";
    const struct {
      const char* what;
      QString title;
      QString file;
      QString refusal;
    } cases[] = {
        {"title 259 x 1", QString(259, 't'), plain, ""},
        {"title 86 x 3 + 1", three.repeated(86) + "t", plain, ""},
        {"title 64 x 4 + 3", four.repeated(64) + "ttt", plain, ""},
        {"title 260 x 1", QString(260, 't'), plain, tooLongTitle},
        {"title 86 x 3 + 1 + 3", three.repeated(86) + "t" + three, plain, tooLongTitle},
        {"title 65 x 4", four.repeated(65), plain, tooLongTitle},
        {"file 4,095 x 1", "t", DeepFile(out.filePath("a"), "a", 4095), ""},
        {"file 4,095 with 3-byte letters", "t", DeepFile(out.filePath("b"), three, 4095), ""},
        {"file 4,095 with 4-byte letters", "t", DeepFile(out.filePath("c"), four, 4095), ""},
        {"file 4,096 x 1", "t", DeepFile(out.filePath("d"), "a", 4095) + "x", tooLongFile},
    };
    for (const auto& c : cases) {
      QVERIFY2(!c.file.isEmpty(), c.what);
      // The title cases all save to the same file, so the one left by the case before has to go.
      // Otherwise a refused save would seem to have written it, and the content check could read
      // an old report.
      QFile::remove(c.file);
      bool openAfterOk = false;
      GuiScript script;
      // The handler presses OK itself in order to see whether the dialog stays open. An accepted
      // dialog is closed by that click already; the Reject returned matters for the refused cases,
      // where it closes the dialog that was left open.
      script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), [&](QDialog& d) {
        SaveAs(1, c.file, false)(d);
        d.findChild<QLineEdit*>("title")->setText(c.title);
        QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        openAfterOk = d.isVisible();
        return KVX_DialogHandler::Reject;
      });
      // A title and a file within the limits lead on to the export and its progress window; one
      // byte too many leads to a warning instead, with no progress window at all.
      if (c.refusal.isEmpty())
        script.ExpectDialog("KVX_ProgressDlgEx", QString(), UntilEnded);
      else
        script.ExpectBox("Warning", QMessageBox::Ok);
      window.Invoke("SaveReport");
      QVERIFY2(script.Ok(), qPrintable(QString(c.what) + ": " + script.Report()));
      if (!c.refusal.isEmpty()) {
        QVERIFY2(openAfterOk, c.what);
        QCOMPARE(script.Boxes().value(0).text, c.refusal);
        QVERIFY2(!QFile::exists(c.file), c.what);
        continue;
      }
      QVERIFY2(script.Boxes().isEmpty(), qPrintable(QString(c.what) + ": " + script.Boxes().value(0).text));
      QCOMPARE(QString::fromUtf8(m_tree.Report()->GetReportTitle()), c.title);
      QVERIFY2(ReadAll(c.file).contains(c.title), c.what);
    }
    // The last accepted case left its own title in the shared report.
    m_tree.Report()->SetReportTitle("Disk Space Analysis Report");
  }

  void saveToTheDatabaseOnce() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    if (!skip.empty()) QSKIP(skip.c_str());
    QTemporaryDir folder;
    QvStoreConfig config(folder.path().toStdString());
    QvSqlBackend backend(QvSqlBackend::kSqlite, folder.path().toStdString());
    Window window(m_tree.Report(), config.User());
    QVERIFY(window.Show());
    // waits: the database steps before the store (connect, then the check).
    auto save = [&](const char* title, const QString& text, bool progress, int waits) {
      // Dialogs are queued in the order they open: save dialog, database waits, progress window,
      // box. A null title means that no box may be left to expect, and text is compared as a
      // beginning only, because a driver's own words can follow it.
      GuiScript script;
      // Format 4 goes to the database, so no file name is given.
      script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), SaveAs(4, QString(), false));
      ExpectDatabaseWaits(script, waits);
      if (progress) script.ExpectDialog("KVX_ProgressDlgEx", QString(), UntilEnded);
      if (title != nullptr) script.ExpectBox(title, QMessageBox::Ok);
      window.Invoke("SaveReport");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      if (title != nullptr) QVERIFY2(script.Boxes().value(0).text.startsWith(text), qPrintable(script.Boxes().value(0).text));
    };
    // The four saves get one step further or less each time. Without ODBC settings there is no
    // connect and no wait. Once configured, connect and check pass and the report is stored. The
    // same report again stops after the check, so both waits appear but no progress window. An
    // unknown source fails in the connect, after one wait. The third depends on the second having
    // stored the report.
    save("Message", "In order to enable database export, open the 'Options' dialog\n", false, 0);
    backend.Configure(config.User());
    save(nullptr, QString(), true, 2);
    save("Message", "This report is already in the database.", false, 2);
    config.User()->SetOdbcDataSource("QvNoSuchSource");
    save("Error", "Unable to connect to the specified ODBC data source:\n\n", false, 1);
  }

  // Each database door of the results windows over a host that takes the
  // connection and never answers: the wait names the connect and its bound
  // while the connect sits in the driver, the window goes on meanwhile,
  // closing the wait gives the connect up (said), and the connect, left to
  // itself, lets the host go at its bound.
  void databaseDoorsOverASilentHost() {
    if (!QFile::exists(kPostgresDriver)) QSKIP("PostgreSQL ODBC driver missing");
    QTemporaryDir folder;
    QvStoreConfig config(folder.path().toStdString());
    Window window(m_tree.Report(), config.User());
    QVERIFY(window.Show());
    // One row and one category are selected because the export slots would otherwise stop at their
    // "select one or more" boxes and not reach the database.
    window.SelectRows(1, 0);
    window.SelectCategories({0});
    KVX_SizeFilesDlg files(nullptr, nullptr, config.User(), nullptr, nullptr, nullptr);
    files.Init(m_tree.Report(), nullptr, 0, nullptr);
    // The files window fills its list in the background. Its rows can be selected only after that
    // has ended.
    QVERIFY(QTest::qWaitFor([&] { return !files.IsUpdating(); }, 60000));
    QVERIFY(files.GetView()->topLevelItemCount() > 0);
    files.GetView()->setCurrentItem(files.GetView()->topLevelItem(0));
    files.GetView()->topLevelItem(0)->setSelected(true);

    struct Door {
      QObject* window;
      const char* slot;
      bool save;  // through the save dialog
    };
    const Door doors[] = {{&window.dialog, "ExportToDatabase", false},
                          {&window.dialog, "ClsExportToDatabase", false},
                          {&window.dialog, "SaveReport", true},
                          {&files, "ExportToDatabase", false}};
    // Kept as a QByteArray because it can be null: qgetenv gives null for a variable that is not
    // set, and the end of the test then unsets it again instead of leaving it set to an empty
    // text.
    const QByteArray oldIni = qgetenv("ODBCINI");
    int round = 0;
    for (const Door& door : doors) {
      // A new peer for each door, so Accepted(1) and AllClosed() speak of this door's connection
      // and not of one left from the round before.
      SilentPeer peer;
      QVERIFY(peer.Start());
      // A data source name of its own each time: the driver manager keeps
      // what it read of one for the whole process.
      const QString dsn = QString("QvSilentDoor%1").arg(++round);
      const QString ini = folder.path() + "/" + dsn + ".ini";
      QVERIFY(WritePostgresSource(ini, dsn, peer.Port(), "quorvella", "quorvella"));
      qputenv("ODBCINI", ini.toUtf8());
      config.User()->SetEnableOdbc(1);
      config.User()->SetOdbcDataSource(dsn.toUtf8().constData());
      config.User()->SetOdbcUser("quorvella");
      GuiScript script;
      if (door.save) script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), SaveAs(4, QString(), false));
      QString text;
      bool answered = false;
      script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog& d) {
        // If the connect does not arrive at the peer, the wait is closed at once; answered stays
        // false and fails the test below, rather than the test judging a wait that had no connect
        // under it.
        if (!peer.Accepted(1)) return KVX_DialogHandler::Reject;
        text = DatabaseWaitText(d, "Connecting");
        // The window under the wait takes its events meanwhile.
        QTimer::singleShot(0, qobject_cast<QWidget*>(door.window), [&] { answered = true; });
        (void)QTest::qWaitFor([&] { return answered; }, 30000);
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      // Called on the door's own object and not through Window::Invoke, since one of the doors
      // belongs to the files window.
      QVERIFY(QMetaObject::invokeMethod(door.window, door.slot));
      QVERIFY2(script.Ok(), qPrintable(QString(door.slot) + ": " + script.Report()));
      QVERIFY(answered);
      QVERIFY2(text.contains("(ODBC data source " + dsn + "); a database that does not answer is given up after 10 "
                             "seconds"),
               qPrintable(text));
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Canceled"});
      QVERIFY2(peer.AllClosed(), door.slot);
    }
    if (oldIni.isNull()) qunsetenv("ODBCINI");
    else qputenv("ODBCINI", oldIni);
  }

  // A database that answers the connect and goes silent in the middle of a
  // statement (PostgreSQL behind a forwarder that stops on a statement's
  // text): the reports list and a rows export each wait in a window that
  // names the wait; closing it gives the database up at once while the
  // statement still waits, and once the host goes the waiting threads end
  // alone and close their connections.
  void databaseGoesSilentMidStatement() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kPostgres);
    if (!skip.empty()) QSKIP(skip.c_str());
    if (!QFile::exists(kPostgresDriver)) QSKIP("PostgreSQL ODBC driver missing");
    QTemporaryDir folder;
    QvStoreConfig config(folder.path().toStdString());
    QvSqlBackend backend(QvSqlBackend::kPostgres, folder.path().toStdString());
    // Read after the backend has been made, because the file named here must already have a group
    // for the backend's data source. Its socket, port, database and user are carried over to a
    // second source that leads through the proxy.
    const QByteArray clusterIni = qgetenv("ODBCINI");
    QSettings cluster(QString::fromUtf8(clusterIni), QSettings::IniFormat);
    cluster.beginGroup(QString::fromStdString(backend.Dsn()));
    const QString socketDir = cluster.value("Servername").toString();
    const QString port = cluster.value("Port").toString();
    const QString database = cluster.value("Database").toString();
    const QString user = cluster.value("Username").toString();
    if (!socketDir.startsWith("/")) QSKIP("the test cluster is not reached through a unix socket");
    HoldingProxy proxy;
    // PostgreSQL names its unix socket after the port: a directory of /tmp and port 5432 give
    // /tmp/.s.PGSQL.5432. This works only for a server name that is a directory, hence the skip
    // above.
    QVERIFY(proxy.Start((socketDir + "/.s.PGSQL." + port).toStdString()));
    const QString ini = folder.path() + "/held.ini";
    QVERIFY(WritePostgresSource(ini, "QvHeldPg", proxy.Port(), database, user));
    qputenv("ODBCINI", ini.toUtf8());

    {  // The reports list.
      auto manager = std::make_shared<KVX_SqlManager>(nullptr, nullptr, nullptr);
      char error[4096] = {};
      QVERIFY2(manager->Connect("QvHeldPg", user.toUtf8().constData(), "", error, sizeof(error)), error);
      // The hold is set after the connect, which has to go through. The first statement with this
      // text is then the one that gets stuck.
      proxy.HoldOn("COUNT(*)");
      KVX_SqlReportsDlg dialog(nullptr, nullptr, nullptr, nullptr, manager, nullptr, KVX_SQL_REPORT_DISK_SPACE);
      // The test gives up its share of the connection, so it does not keep it open itself. The
      // check at the end, that the held connections close, depends on no one but the dialog and
      // its work still holding it.
      manager.reset();
      GuiScript script;
      QString text;
      script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog& d) {
        // Waits until the statement is really stuck at the proxy before reading the text and
        // closing. Closing earlier would test a cancel before the statement, not in the middle of
        // it.
        if (!proxy.Held()) return KVX_DialogHandler::Reject;
        text = DatabaseWaitText(d, "Listing");
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      QCOMPARE(dialog.FillDialog(), 0);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY2(text.startsWith("Listing the reports of the reports database; the database gives a statement up "
                               "after 120 seconds, and Cancel gives it up at once ..."),
               qPrintable(text));
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Canceled"});
      QCOMPARE(dialog.GetReportsView()->topLevelItemCount(), 0);
    }

    {  // Rows of the results window.
      Window window(m_tree.Report(), config.User());
      QVERIFY(window.Show());
      window.SelectRows(2, 0);
      config.User()->SetEnableOdbc(1);
      config.User()->SetOdbcDataSource("QvHeldPg");
      config.User()->SetOdbcUser(user.toUtf8().constData());
      config.User()->SetOdbcPassword("");
      proxy.HoldOn("qv_held_rows");
      GuiScript script;
      ExpectDatabaseWaits(script);
      script.ExpectDialog("KVX_EntryDlg", "Enter SQL Database Table Name",
                          [](QDialog& d) { return TypeTable("qv_held_rows", d); });
      QString text;
      script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog& d) {
        // The proxy counts over the whole test. The statement of the reports list is still held
        // from the block before, so this one is the second; nothing is released until the end, and
        // the blocks that follow wait for the third, fourth and fifth.
        if (!proxy.Held(2)) return KVX_DialogHandler::Reject;
        text = DatabaseWaitText(d, "Writing");
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("ExportToDatabase");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY2(text.startsWith("Writing rows to the table qv_held_rows of the SQL database (ODBC data source "
                               "QvHeldPg)"),
               qPrintable(text));
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Canceled"});
    }
    {  // The report stored: its progress window closed while the insert waits.
      Window window(m_tree.Report(), config.User());
      QVERIFY(window.Show());
      proxy.HoldOn("INSERT INTO qv_reports");
      GuiScript script;
      script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), SaveAs(4, QString(), false));
      ExpectDatabaseWaits(script, 2);
      bool held = false;
      script.ExpectDialog("KVX_ProgressDlgEx", QString(), [&](QDialog&) {
        held = proxy.Held(3);
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("SaveReport");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY(held);
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Canceled"});
    }
    {  // Rows whose commit went out before the wait was closed: the window
       // cannot know whether the database took it, and says so.
      Window window(m_tree.Report(), config.User());
      QVERIFY(window.Show());
      window.SelectRows(2, 0);
      GuiScript script;
      ExpectDatabaseWaits(script);
      script.ExpectDialog("KVX_EntryDlg", "Enter SQL Database Table Name", [&](QDialog& d) {
        // Set only when the table name is asked for, which is after the connect has ended. The
        // commit that gets held is then the one that follows the rows, not one from an earlier
        // step.
        proxy.HoldOn("COMMIT");
        return TypeTable("qv_committed_rows", d);
      });
      bool held = false;
      script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog&) {
        held = proxy.Held(4);
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("ExportToDatabase");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY(held);
      QCOMPARE(Boxes(script), QStringList{"Message|Operation Canceled while the database was committing it; what "
                                          "was sent may have been stored."});
    }
    {  // The report stored: its progress window closed while its commit waits.
      Window window(m_tree.Report(), config.User());
      QVERIFY(window.Show());
      GuiScript script;
      script.ExpectDialog("KVX_SizeSaveReportDlg", QString(), SaveAs(4, QString(), false));
      // The connect and the check run first; the commit is held after them.
      ExpectDatabaseWaits(script);
      // The check is given its own handler so that the hold can be set at this point. RunLoop then
      // lets the wait run to its own end, where Reject would cancel the store before it began.
      script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog&) {
        proxy.HoldOn("COMMIT");
        return KVX_DialogHandler::RunLoop;
      });
      bool held = false;
      script.ExpectDialog("KVX_ProgressDlgEx", QString(), [&](QDialog&) {
        held = proxy.Held(5);
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("SaveReport");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY(held);
      QCOMPARE(Boxes(script), QStringList{QString("Message|") + KVX_DatabaseWait::kCanceledWhileCommitting});
    }
    // The statements still wait: the windows did not wait for them.
    QVERIFY(!proxy.HeldClosed(0));
    // The threads that were given up are stuck until this happens. Their connections must have
    // closed before the rows are counted, so that no late insert or commit can change the result
    // afterwards.
    proxy.ReleaseHeld();
    QVERIFY(proxy.HeldClosed());
    // Back to the cluster's own file, so the count below goes straight to the server and not
    // through the proxy.
    qputenv("ODBCINI", clusterIni);
    // The given-up store committed nothing.
    KVX_SqlInterface db;
    char error[4096] = {};
    QVERIFY2(db.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    KVX_SqlStatement query(&db);
    QVERIFY(query.ExecuteDirect("SELECT COUNT(*) FROM qv_reports"));
    // Starts at -1 so that a value that could not be read is not taken for the zero expected.
    int64_t stored = -1;
    QVERIFY(query.Fetch());
    query.GetInt64(1, &stored);
    QCOMPARE(stored, int64_t{0});
  }

  void batchExportWritesOneFilePerCategory() {
    QTemporaryDir out;
    Window window(m_tree.Report());
    QVERIFY(window.Show());
    window.dialog.GetClsView()->clearSelection();
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("BatchExportReports");
      QCOMPARE(Boxes(script), QStringList{"Message|Please, select one or more file categories.\n"});
    }
    window.SelectCategories({0, 1});
    GuiScript script;
    script.ExpectDialog("KVX_SaveReportBatchDlg", "Export Reports", [&](QDialog& d) {
      auto* formats = d.findChild<QComboBox*>("format");
      formats->setCurrentIndex(formats->findData(2u));
      d.findChild<QLineEdit*>("directory")->setText(out.path());
      return KVX_DialogHandler::Accept;
    });
    QStringList rows;
    script.ExpectDialog("KVX_ProgressDlgEx", QString(), [&](QDialog& d) {
      // The window closes by itself once ready: its rows are read as it does.
      auto* view = d.findChild<QTreeWidget*>();
      // The view is a child of the dialog and still exists when finished() is emitted, whereas
      // after Invoke returns it may be gone. Three rows are read, which leaves out the process
      // time.
      QObject::connect(&d, &QDialog::finished, [&rows, view] {
        for (int i = 0; i < 3; ++i) rows << view->topLevelItem(i)->text(2);
      });
      return KVX_DialogHandler::RunLoop;
    });
    uint64_t files = 0;
    uint64_t bytes = 0;
    // The one progress window covers the whole batch, so the expected values are sums: categories
    // of 3 and 5 files end at 8. They are worked out before the export starts, from the records
    // behind the two selected rows.
    for (int row : {0, 1}) {
      auto* category = static_cast<tagKVX_CLS_CATEGORY*>(
          window.dialog.GetClsView()->topLevelItem(row)->data(0, Qt::UserRole).value<void*>());
      files += category->files;
      bytes += category->space;
    }
    window.Invoke("BatchExportReports");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(rows, EndRows("Export Reports", files, bytes));
    QCOMPARE(QDir(out.path()).entryList(QStringList{"*.csv"}, QDir::Files).size(), 2);
    // The export has to leave the window as an unfiltered view with nothing selected, although it
    // worked category by category.
    QVERIFY(!window.dialog.IsFilterActive());
    QVERIFY(window.dialog.GetClsView()->selectedItems().isEmpty());
  }

  // Each category exported becomes a rule list named by it. Over a real scan
  // of files whose extensions reach the 63 bytes a rule list's own name
  // record holds, and one letter past it (letters of one, three and four
  // bytes), the report of each is written under the whole name.
  void batchExportTakesCategoryNamesWhole() {
    QTemporaryDir folder;
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    // The first three make exactly 63 bytes: 63 x 1, 21 x 3 and 3 + 15 x 4. The next three are one
    // letter longer, 64, 66 and 67 bytes. The last, 200 bytes, is far above but still fits a file
    // name with "f." before it.
    const struct {
      const char* what;
      QString ext;
    } cases[] = {
        {"63 x 1", QString(63, 'E')},       {"21 x 3", three.repeated(21)}, {"3 + 15 x 4", "EEE" + four.repeated(15)},
        {"64 x 1", QString(64, 'E')},       {"22 x 3", three.repeated(22)}, {"3 + 16 x 4", "EEE" + four.repeated(16)},
        {"200 x 1", QString(200, 'E')},
    };
    for (const auto& c : cases) {
      QFile file(folder.filePath("f." + c.ext));
      QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(QByteArray(100, 'q')) == 100, c.what);
    }
    KVX_SizeCommand command(nullptr);
    command.SetName("Long Extensions");
    command.AddInputDir(folder.path().toUtf8().constData());
    // The engine hands out its report as a plain pointer and is declared before the window, so the
    // report is still there for as long as the window shows it.
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    QVERIFY(engine.Init(&command) && engine.StartProcess());
    engine.Wait(KVX_INFINITE);
    QCOMPARE(engine.GetProcessStatus(), uint32_t(KVX_PROC_COMPLETED));
    Window window(engine.GetSizeReport());
    QVERIFY(window.Show());
    KVX_SizeClsView* view = window.dialog.GetClsView();

    for (const auto& c : cases) {
      // Each of these files is expected in a category that bears its extension letter for letter,
      // so a shortened name would already be missed here and not only in the export.
      int row = -1;
      for (int i = 0; i < view->topLevelItemCount(); ++i)
        if (view->topLevelItem(i)->text(1) == c.ext) row = i;
      QVERIFY2(row >= 0, c.what);
      window.SelectCategories({row});
      // A new directory for each case, so that exactly one file must be found in it.
      QTemporaryDir out;
      GuiScript script;
      script.ExpectDialog("KVX_SaveReportBatchDlg", "Export Reports", [&](QDialog& d) {
        auto* formats = d.findChild<QComboBox*>("format");
        formats->setCurrentIndex(formats->findData(0u));
        d.findChild<QLineEdit*>("directory")->setText(out.path());
        return KVX_DialogHandler::Accept;
      });
      script.ExpectDialog("KVX_ProgressDlgEx", QString(), [](QDialog&) { return KVX_DialogHandler::RunLoop; });
      window.Invoke("BatchExportReports");
      QVERIFY2(script.Ok(), qPrintable(QString(c.what) + ": " + script.Report()));
      const QStringList written = QDir(out.path()).entryList(QDir::Files);
      QVERIFY2(script.Boxes().isEmpty(), qPrintable(QString(c.what) + ": " + script.Boxes().value(0).text));
      QCOMPARE(written.size(), 1);
      // The name is checked in both places where it could have been cut: at the end of the file
      // name and in the heading inside the document.
      QVERIFY2(written[0].endsWith(" " + c.ext + ".html"), qPrintable(written[0]));
      QVERIFY2(ReadAll(QDir(out.path()).filePath(written[0])).contains("Disk Analysis Report - " + c.ext), c.what);
    }
  }

  void odbcExportsAppendRows() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    if (!skip.empty()) QSKIP(skip.c_str());
    QTemporaryDir folder;
    QvStoreConfig config(folder.path().toStdString());
    QvSqlBackend backend(QvSqlBackend::kSqlite, folder.path().toStdString());
    m_tree.Report()->SetShowUsers(0);  // owners not shown: "---"
    Window window(m_tree.Report(), config.User());
    QVERIFY(window.Show());
    window.SelectRows(1, 0);

    {  // ODBC off.
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke("ExportToDatabase");
      QCOMPARE(Boxes(script), QStringList{"Message|In order to enable database export, open the 'Options' dialog\n"
                                          "and specify a valid ODBC data source, user name and password."});
    }
    backend.Configure(config.User());
    // The test's own connection, beside the ones the window makes for itself. What the window
    // reports as exported is read back through this one.
    KVX_SqlInterface db;
    char error[4096] = {};
    QVERIFY2(db.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    QVERIFY(db.ExecuteSql("CREATE TABLE x ( a INT )"));

    auto exportTo = [&](const char* slot, const QString& table, const QString& message) {
      // The window connects before it asks for the table name and writes after it, so database
      // waits are queued on both sides of the name dialog.
      GuiScript script;
      ExpectDatabaseWaits(script);
      script.ExpectDialog("KVX_EntryDlg", "Enter SQL Database Table Name",
                          [table](QDialog& d) { return TypeTable(table, d); });
      ExpectDatabaseWaits(script);
      script.ExpectBox("Message", QMessageBox::Ok);
      window.Invoke(slot);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(Boxes(script), QStringList{"Message|" + message});
    };
    // The name carries a second statement. It must be refused as a name, and the table x made
    // above for this purpose must still exist afterwards.
    exportTo("ExportToDatabase", "t; DROP TABLE x", "Invalid SQL database table name.");
    int exists = 0;
    QVERIFY(db.IsTableExists("x", &exists));
    QCOMPARE(exists, 1);

    // The first file row is part of both exports and is expected in the table twice: rows are
    // appended without looking for ones already there. The two messages also cover the singular
    // and the plural.
    std::vector<tagKVX_SIZE_LIST_ITEM*> one = window.SelectRows(1, 0);
    exportTo("ExportToDatabase", "rows", "1 Item Exported to SQL Database");
    std::vector<tagKVX_SIZE_LIST_ITEM*> two = window.SelectRows(1, 1);
    exportTo("ExportToDatabase", "rows", "2 Items Exported to SQL Database");
    {
      KVX_SqlStatement query(&db);
      QVERIFY(query.ExecuteDirect("SELECT id, type, mdt, files, space, owner, name FROM rows ORDER BY id"));
      QStringList got;
      while (query.Fetch()) {
        int64_t id = 0, files = 0, space = 0;
        char type[16], mdt[32], owner[64], name[4096];
        query.GetInt64(1, &id);
        query.GetText(2, type, sizeof(type));
        query.GetText(3, mdt, sizeof(mdt));
        query.GetInt64(4, &files);
        query.GetInt64(5, &space);
        query.GetText(6, owner, sizeof(owner));
        query.GetText(7, name, sizeof(name));
        got << QString::asprintf("%lld %s %s %lld %lld %s %s", static_cast<long long>(id), type, mdt,
                                 static_cast<long long>(files), static_cast<long long>(space), owner, name);
      }
      QStringList want;
      // The ids go on across the two exports, 1 for the first and 2 and 3 for the second. That
      // makes ORDER BY id the order of writing, and it would show a table that had been made anew
      // in between.
      int id = 1;
      for (tagKVX_SIZE_LIST_ITEM* entry : {one[0], two[0], two[1]}) {
        char mdt[32];
        const bool dir = entry->subtree != nullptr;
        want << QString::asprintf("%d %s %s %lld %lld --- %s/%s", id++, dir ? "DIR" : "FILE",
                                  KVX_FormatAbsTime(entry->dates.modification, mdt, sizeof(mdt)),
                                  static_cast<long long>(dir ? entry->subtree->GetTotalFiles() : 1),
                                  static_cast<long long>(dir ? entry->subtree->GetTotalSpace() : entry->size),
                                  m_tree.Root().c_str(), entry->name);
      }
      QCOMPARE(got, want);
    }

    // Categories, a quote in a name stored as written, appended on a second export.
    window.SelectCategories({0, 1});
    exportTo("ClsExportToDatabase", "cats", "Selected categories exported to the SQL database.");
    exportTo("ClsExportToDatabase", "cats", "Selected categories exported to the SQL database.");
    {
      KVX_SqlStatement query(&db);
      QVERIFY(query.ExecuteDirect("SELECT category, fcount, dspace FROM cats ORDER BY id"));
      QStringList got;
      while (query.Fetch()) {
        char name[300];
        int64_t files = 0, space = 0;
        query.GetText(1, name, sizeof(name));
        query.GetInt64(2, &files);
        query.GetInt64(3, &space);
        got << QString::asprintf("%s %lld %lld", name, static_cast<long long>(files), static_cast<long long>(space));
      }
      QStringList want;
      KVX_SizeClsView* cls = window.dialog.GetClsView();
      // Two passes because the same two categories were exported twice, so the rows read back by
      // id must be 0, 1, 0, 1.
      for (int pass = 0; pass < 2; ++pass)
        for (int row : {0, 1}) {
          auto* r = static_cast<tagKVX_CLS_CATEGORY*>(cls->topLevelItem(row)->data(0, Qt::UserRole).value<void*>());
          want << QString::asprintf("%s %u %" PRIu64, r->name, r->files, r->space);
        }
      QCOMPARE(got, want);
    }
    db.Disconnect();

    // A data source that does not exist.
    config.User()->SetOdbcDataSource("QvNoSuchSource");
    // A text easy to find, so the last check can show that the error box does not repeat the
    // password even when the connect fails.
    config.User()->SetOdbcPassword("secret-pw");
    GuiScript script;
    ExpectDatabaseWaits(script);
    script.ExpectBox("Error", QMessageBox::Ok);
    window.Invoke("ClsExportToDatabase");
    QCOMPARE(script.Boxes().size(), 1);
    QVERIFY(script.Boxes()[0].text.startsWith("Unable to connect to the specified ODBC data source."));
    QVERIFY(!script.Boxes()[0].text.contains("secret-pw"));
  }
};

// The test class is defined in this source file and not in a header, so the moc output has to be
// included after it.
QTEST_MAIN(TstResultsSave)
#include "tst_results_save.moc"
