// Comparing two reports in the client: the options dialog over a change
// report's flags and limit, the change report dialog over the changes found
// between two scans of a small tree, its icons and its five documents.
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChangeManager.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/reportsui/KVX_SizeChangeOptionsDlg.h"
#include "qvconsole/reportsui/KVX_SizeChangeReportDlg.h"
#include "tests/common/gui_script.h"

namespace {

// A report of the input "/data" holding the given files.
struct TreeReport {
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  TreeReport(std::initializer_list<std::pair<const char*, uint64_t>> files, time_t when) {
    const tagKVX_FILE_DATE dates{KVX_UnixToAbsTime(1700000000, 0), KVX_UnixToAbsTime(1700000000, 0),
                                 KVX_UnixToAbsTime(1700000000, 0)};
    KVX_SizeTree* root = nullptr;
    report.AddTreeDir(nullptr, "/data", &dates, 0x10, 0, 0, &root);
    for (const auto& file : files) report.AddTreeFile(root, file.first, file.second, &dates, 0x20, 0, 0);
    report.UpdateTotals();
    report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
    report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
    report.SetTotalDirs(1);
    report.SetAbsTime(KVX_UnixToAbsTime(when, 0));
  }
};

const time_t kBefore = 1750000000;
const time_t kAfter = 1750086400;

// The comparison of "/data" before and after new.txt was added.
struct NewFileComparison {
  TreeReport before{{{"a.txt", 1000}}, kBefore};
  TreeReport after{{{"a.txt", 1000}, {"new.txt", 50}}, kAfter};
  KVX_SizeChangeReport changes{nullptr, nullptr, nullptr};

  bool Compare() {
    KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
    uint32_t error = 0;
    return manager.DoCompare(&before.report, &after.report, &changes, nullptr, &error) == 1;
  }
};

QToolButton* Button(QWidget& dialog, const QString& text) {
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

QStringList Column(QTreeWidget* view, int column) {
  QStringList texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
  return texts;
}

QList<int> Checks(QTreeWidget* view) {
  QList<int> checks;
  for (int i = 0; i < view->topLevelItemCount(); ++i) checks << int(view->topLevelItem(i)->checkState(0));
  return checks;
}

QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

QString Run(const std::string& command) {
  QString text;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text += QString::fromUtf8(buffer, int(n));
    pclose(pipe);
  }
  return text;
}

// A script that also keeps the file name each chooser offered.
class ChooserScript : public GuiScript {
 public:
  QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) override {
    offered << dir;
    filters << filter;
    return GuiScript::OnFile(fileKind, caption, dir, filter);
  }
  QStringList offered;
  QStringList filters;
};

// HOME pointed at a folder of its own while it lives.
class HomeDir {
 public:
  HomeDir() : m_saved(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(m_dir.path())); }
  ~HomeDir() { qputenv("HOME", m_saved); }
  QString path() const { return m_dir.path(); }
  QString filePath(const QString& name) const { return m_dir.filePath(name); }

 private:
  QTemporaryDir m_dir;
  QByteArray m_saved;
};

// Collects the reported errors while it lives.
class ReportedErrors {
 public:
  ReportedErrors() { KVX_SetErrorCallback(&ReportedErrors::Collect, this); }
  ~ReportedErrors() { KVX_SetErrorCallback(nullptr, nullptr); }
  QStringList lines;

 private:
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    if (message->level >= 5) static_cast<ReportedErrors*>(context)->lines << QString::fromUtf8(message->text);
    return 0;
  }
};

const char* const kOptionTexts[] = {
    "Check Directories Disk Space", "Check Directories File Count", "Check Newly Created Directories",
    "Check Deleted Directories",    "Check Files Size",             "Check Newly Crated Files",
    "Check Deleted Files"};

}  // namespace

class TstReportCompare : public QObject {
  Q_OBJECT

 private slots:
  // The rows follow the report's flags and limit, and go back into it; a
  // limit outside the spin box's range is stored clamped.
  void optionsReadAndWriteTheReport() {
    const struct {
      uint32_t flags;
      uint32_t maxChanges;
      QList<int> checks;
      int shown;
    } cases[] = {
        {15, 10000, {2, 2, 2, 2, 0, 0, 0}, 10000},
        {0x20 | 0x1, 50, {2, 0, 0, 0, 0, 2, 0}, 100},
        {0x7F, 500000, {2, 2, 2, 2, 2, 2, 2}, 100000},
    };
    for (const auto& c : cases) {
      KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
      report.SetChangeFlags(c.flags);
      report.SetMaxChanges(c.maxChanges);
      KVX_SizeChangeOptionsDlg dialog(nullptr);
      QCOMPARE(dialog.windowTitle(), QString("Compare Reports"));
      QCOMPARE(dialog.FillDialog(&report), 1);
      auto* options = dialog.findChild<QTreeWidget*>("options");
      QStringList texts;
      for (const char* text : kOptionTexts) texts << text;
      QCOMPARE(Column(options, 1), texts);
      QCOMPARE(Checks(options), c.checks);
      QCOMPARE(dialog.findChild<QSpinBox*>("maxChanges")->value(), c.shown);
      report.SetChangeFlags(0xFFFF);
      report.SetMaxChanges(1);
      QCOMPARE(dialog.UpdateReport(&report), 1);
      QCOMPARE(report.GetChangeFlags(), c.flags);
      QCOMPARE(report.GetMaxChanges(), uint32_t(c.shown));
    }
  }

  // Compare with nothing checked only answers; a double click on the text
  // column toggles the row, one on the check column leaves it to the box.
  void compareNeedsAnOption() {
    KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
    report.SetChangeFlags(0);
    KVX_SizeChangeOptionsDlg dialog(nullptr);
    dialog.FillDialog(&report);
    bool stayed = false;
    uint32_t afterSelectAll = 0;
    GuiScript script;
    script.ExpectDialog("KVX_SizeChangeOptionsDlg", "Compare Reports", [&](QDialog& d) {
      auto* options = d.findChild<QTreeWidget*>("options");
      Button(d, "Compare")->click();
      stayed = d.isVisible();
      Button(d, "Select All")->click();
      dialog.UpdateReport(&report);
      afterSelectAll = report.GetChangeFlags();
      Button(d, "Unselect All")->click();
      QTreeWidgetItem* row = options->topLevelItem(5);
      options->setCurrentItem(row);
      emit options->itemDoubleClicked(row, 0);
      emit options->itemDoubleClicked(row, 1);
      Button(d, "Compare")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), int(QDialog::Accepted));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(stayed);
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("Select at least one comparison option."));
    QCOMPARE(afterSelectAll, 0x7Fu);
    dialog.UpdateReport(&report);
    QCOMPARE(report.GetChangeFlags(), KVX_CHANGE_FLAG_NEW_FILES);
  }

  // New files only, chosen in the dialog: the one new file, its count and
  // the two report times.
  void newFileIsTheOneChange() {
    NewFileComparison c;
    KVX_SizeChangeOptionsDlg options(nullptr);
    options.FillDialog(&c.changes);
    GuiScript script;
    script.ExpectDialog("KVX_SizeChangeOptionsDlg", "", [](QDialog& d) {
      Button(d, "Unselect All")->click();
      d.findChild<QTreeWidget*>("options")->topLevelItem(5)->setCheckState(0, Qt::Checked);
      Button(d, "Compare")->click();
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(options), int(QDialog::Accepted));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    options.UpdateReport(&c.changes);
    QVERIFY(c.Compare());

    KVX_SizeChangeReportDlg dialog(nullptr, nullptr, nullptr, nullptr, &c.changes);
    QCOMPARE(dialog.windowTitle(), QString("Change Report"));
    QCOMPARE(dialog.FillDialog(), 1);
    auto* view = dialog.findChild<QTreeWidget*>("changes");
    QCOMPARE(Column(view, 1), QStringList{"New file: /data/new.txt"});
    QCOMPARE(Column(view, 2), QStringList{"+50 Bytes"});
    QCOMPARE(Column(view, 4), QStringList{"+5.00 %"});
    QCOMPARE(dialog.findChild<QLabel*>("changeCount")->text(), QString("Changes: 1"));
    char time[64];
    QCOMPARE(dialog.findChild<QLabel*>("fromTime")->text(),
             QString("From Time: ") + KVX_FormatAbsTime(KVX_UnixToAbsTime(kBefore, 0), time, sizeof time));
    QCOMPARE(dialog.findChild<QLabel*>("toTime")->text(),
             QString("To Time: ") + KVX_FormatAbsTime(KVX_UnixToAbsTime(kAfter, 0), time, sizeof time));
  }

  // Icons by kind and band: no change is neutral; 5 and 20 percent fall
  // into the higher band; an unknown type asks.
  void iconsByTypeAndBand() {
    TreeReport first{{{"a", 10000}}, kBefore};
    KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
    report.UpdateResults(&first.report, &first.report);
    const struct {
      uint32_t type;
      uint64_t value1, value2;
      const char* typeIcon;
      const char* percentIcon;
    } cases[] = {
        {6, 0, 1, "attr", "grnc"},         {6, 499, 1, "attr", "bau"},       {6, 500, 1, "attr", "yau"},
        {5, 1999, 1, "folder", "yau"},     {5, 2000, 1, "folder", "rau"},    {8, 100, 1, "no_file", "gad"},
        {7, 500, 1, "no_dir", "yad"},      {8, 2000, 1, "no_file", "rad"},   {2, 3000, 2000, "hard_disk", "yad"},
        {0, 1000, 1500, "hard_disk", "yau"}, {3, 10, 11, "attr", "rau"},     {99, 1, 2, "ask", "bau"},
    };
    for (const auto& c : cases) report.AddChange(c.type, "/data/x", c.value1, c.value2);
    KVX_SizeChangeReportDlg dialog(nullptr, nullptr, nullptr, nullptr, &report);
    dialog.FillDialog();
    auto* view = dialog.findChild<QTreeWidget*>("changes");
    QCOMPARE(view->topLevelItemCount(), int(std::size(cases)));
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      const auto& c = cases[i];
      const QString where = QString("row %1").arg(i);
      QTreeWidgetItem* row = view->topLevelItem(i);
      QVERIFY2(IconImage(row->icon(0)) == IconImage(QIcon(QString(":/images/%1_16px.png").arg(c.typeIcon))),
               qPrintable(where));
      QVERIFY2(IconImage(row->icon(3)) == IconImage(QIcon(QString(":/images/%1_16px.png").arg(c.percentIcon))),
               qPrintable(where));
    }
    QCOMPARE(view->topLevelItem(11)->text(1), QString("Invalid change type (99)"));
    // The bands are told apart by their pictures.
    QVERIFY(IconImage(QIcon(":/images/bau_16px.png")) != IconImage(QIcon(":/images/yau_16px.png")));
  }

  // The five entries of Save write documents that read back; the offered
  // name is in the user's folder; a failed write is logged, with no box.
  void savesWriteTheirDocuments() {
    NewFileComparison c;
    c.changes.SetChangeFlags(KVX_CHANGE_FLAG_NEW_FILES);
    QVERIFY(c.Compare());
    HomeDir home;
    KVX_SizeChangeReportDlg dialog(nullptr, nullptr, nullptr, nullptr, &c.changes);
    dialog.FillDialog();
    QMenu* menu = dialog.findChild<QToolButton*>("save")->menu();
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    QCOMPARE(entries, (QStringList{"HTML Report ...", "PDF Report ...", "Excel Report ...", "Text Report ...",
                                   "CSV Report ..."}));
    const QString want = "New file: /data/new.txt";
    const struct {
      const char* file;
      const char* filter;
      std::function<QString(const std::string&)> read;
    } cases[] = {
        {"c.html", "HTML Files (*.html)", [](const std::string& p) { return Run("xmllint --html --noout '" + p + "' && cat '" + p + "'"); }},
        {"c.pdf", "PDF Files (*.pdf)", [](const std::string& p) { return Run("pdftotext '" + p + "' -"); }},
        {"c.xlsx", "Excel Files (*.xlsx)", [](const std::string& p) { return Run("unzip -p '" + p + "' xl/sharedStrings.xml"); }},
        {"c.txt", "Text Files (*.txt)", [](const std::string& p) { return Run("cat '" + p + "'"); }},
        {"c.csv", "CSV Files (*.csv)", [](const std::string& p) { return Run("cat '" + p + "'"); }},
    };
    ChooserScript script;
    for (const auto& s : cases) {
      script.ExpectFile(KVX_DialogRunner::SaveFile, home.filePath(s.file));
      script.ExpectBox("Message", QMessageBox::Ok);
    }
    for (QAction* action : menu->actions()) action->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    for (int i = 0; i < int(std::size(cases)); ++i) {
      QCOMPARE(script.filters[i], QString(cases[i].filter));
      const QString text = cases[i].read(home.filePath(cases[i].file).toStdString());
      QVERIFY2(text.contains(want), cases[i].file);
    }
    QCOMPARE(script.Boxes()[0].text, QString("Operation Successfully Completed"));
    const QRegularExpression csvName("^" + QRegularExpression::escape(home.path()) +
                                     "/Quorvella Change Report \\d{4}-\\d{2}-\\d{2} \\d{6}\\.csv$");
    QVERIFY2(csvName.match(script.offered[4]).hasMatch(), qPrintable(script.offered[4]));
    QVERIFY(script.offered[2].endsWith(".xlsx"));

    // A folder that is not there: logged with the path, no box; cancelling
    // does nothing; a format without a document is refused.
    const QString missing = home.filePath("no/such/report.csv");
    ReportedErrors errors;
    script.ExpectFile(KVX_DialogRunner::SaveFile, missing);
    script.ExpectFile(KVX_DialogRunner::SaveFile, "");
    QCOMPARE(dialog.SaveReport(2), 0);
    QCOMPARE(dialog.SaveReport(2), 0);
    QCOMPARE(dialog.SaveReport(3), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), int(std::size(cases)));
    QVERIFY(errors.lines.contains("KVX_SizeChangeReportDlg::SaveReport: cannot save report file - " + missing));
    QVERIFY(errors.lines.contains("KVX_SizeChangeReportDlg::SaveReport: unsupported report format - 3"));
    QVERIFY(!QFile::exists(missing));
  }
};

QTEST_MAIN(TstReportCompare)
#include "tst_report_compare.moc"
