// Comparing two reports in the client: the options dialog over a change
// report's flags and limit, the change report dialog over the changes found
// between two scans of a small tree, its icons and its five documents; and
// the comparison the reports dialog runs over a real server's analyses.
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChangeManager.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/reportsui/KVX_SizeChangeOptionsDlg.h"
#include "qvconsole/reportsui/KVX_SizeChangeReportDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/store_fixture.h"
#include "tests/qvconsole/client_server.h"

namespace {

// A report of the input "/data" holding the given files.
struct TreeReport {
  // The three null pointers are passed because this report is built by hand rather than from a
  // loaded configuration. The constructor below fills it, so a test that needs a tree gets a
  // finished report from one initialiser.
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  // Builds a one-directory tree: every listed file hangs directly under the root "/data" with the
  // same three dates, so two reports made this way differ just in their file lists and in the
  // report time given by when.
  TreeReport(std::initializer_list<std::pair<const char*, uint64_t>> files, time_t when) {
    const tagKVX_FILE_DATE dates{KVX_UnixToAbsTime(1700000000, 0), KVX_UnixToAbsTime(1700000000, 0),
                                 KVX_UnixToAbsTime(1700000000, 0)};
    KVX_SizeTree* root = nullptr;
    report.AddTreeDir(nullptr, "/data", &dates, 0x10, 0, 0, &root);
    for (const auto& file : files) report.AddTreeFile(root, file.first, file.second, &dates, 0x20, 0, 0);
    // The totals set below are read back from the size tree, so this has to come after the last
    // AddTreeFile and before the setters.
    report.UpdateTotals();
    report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
    report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
    report.SetTotalDirs(1);
    report.SetAbsTime(KVX_UnixToAbsTime(when, 0));
  }
};

// The two report times lie 86400 seconds, one day, apart, so the From and To labels of the change
// report cannot pass with the same text.
const time_t kBefore = 1750000000;
const time_t kAfter = 1750086400;

// The comparison of "/data" before and after new.txt was added.
struct NewFileComparison {
  TreeReport before{{{"a.txt", 1000}}, kBefore};
  TreeReport after{{{"a.txt", 1000}, {"new.txt", 50}}, kAfter};
  // Serves as both input and output of Compare: its change flags decide which kinds of change are
  // looked for, and the changes found are stored in it. Set the flags before calling Compare.
  KVX_SizeChangeReport changes{nullptr, nullptr, nullptr};

  // Passes the older report first and takes just a return of 1 as success. The manager is local
  // because what the tests read afterwards is kept in changes.
  bool Compare() {
    KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
    uint32_t error = 0;
    return manager.DoCompare(&before.report, &after.report, &changes, nullptr, &error) == 1;
  }
};

// Matches the button's whole visible text and returns the first hit, or null when there is none.
// The scripts click the result directly, so the text given must be exactly what the dialog shows.
QToolButton* Button(QWidget& dialog, const QString& text) {
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Reads the top-level rows from top to bottom, so comparing the result with a list checks the
// number of rows and their order as well as their texts.
QStringList Column(QTreeWidget* view, int column) {
  QStringList texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
  return texts;
}

// The states are returned as the numbers of Qt::CheckState, 0 for unchecked and 2 for checked,
// which lets the test tables spell a set of rows as {2, 0, 0, 0, 0, 2, 0}.
QList<int> Checks(QTreeWidget* view) {
  QList<int> checks;
  for (int i = 0; i < view->topLevelItemCount(); ++i) checks << int(view->topLevelItem(i)->checkState(0));
  return checks;
}

// QIcon has no equality operator. Rendering both sides at 16 by 16 in one pixel format gives
// images that can be compared with ==.
QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

// Runs a shell command and returns what it prints on standard output. The exit status is not
// reported, so a command that cannot run or that fails shows up as text missing from the result,
// which the caller's contains check then catches.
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
  // Records the request first and then leaves the answer to the base class, so the expectations
  // set with ExpectFile still decide which path the dialog gets.
  QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) override {
    offered << dir;
    filters << filter;
    return GuiScript::OnFile(fileKind, caption, dir, filter);
  }
  // Grows together with filters, one entry per chooser opened, so the same index in both lists
  // refers to the same request.
  QStringList offered;
  QStringList filters;
};

// HOME pointed at a folder of its own while it lives.
class HomeDir {
 public:
  // The initialiser list saves the old HOME before the body overwrites it. On the way out the
  // destructor body runs before the members are destroyed, so HOME is back at its old value by the
  // time the temporary folder is removed.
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
  // The object passes itself as the context for Collect, so the callback has to be cleared before
  // the object goes. The destructor clears it instead of bringing back an earlier one, so two such
  // collectors should not be alive together.
  ReportedErrors() { KVX_SetErrorCallback(&ReportedErrors::Collect, this); }
  ~ReportedErrors() { KVX_SetErrorCallback(nullptr, nullptr); }
  QStringList lines;

 private:
  // Static, so that it can be passed as a plain function pointer; the collector is recovered from
  // context. Messages below level 5 are dropped.
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    if (message->level >= 5) static_cast<ReportedErrors*>(context)->lines << QString::fromUtf8(message->text);
    return 0;
  }
};

// The order is that of the dialog's rows and also of the flag bits: row i stands for bit 1 << i.
// Row 5, the newly created files, is therefore flag 0x20.
const char* const kOptionTexts[] = {
    "Check Directories Disk Space", "Check Directories File Count", "Check Newly Created Directories",
    "Check Deleted Directories",    "Check Files Size",             "Check Newly Created Files",
    "Check Deleted Files"};

// Makes the rows of these report ids the selection, the first one current.
void SelectReports(QTreeWidget* view, const QList<uint32_t>& ids) {
  view->clearSelection();
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = view->topLevelItem(i);
    const uint32_t id = row->data(0, Qt::UserRole).toUInt();
    // Select adds to the selection instead of replacing it. If the wanted current row comes after
    // another wanted row, that earlier row has already been selected and must stay so.
    if (!ids.isEmpty() && id == ids.front()) view->setCurrentItem(row, 0, QItemSelectionModel::Select);
    if (ids.contains(id)) row->setSelected(true);
  }
}

// The dialog's slot, as its menu entry calls it.
int Compare(KVX_SizeReportsDlg* dialog) {
  // Starts at -1 so that a slot that could not be invoked is told apart from the slot's own
  // answers, 0 and 1. The direct connection runs the slot, with its nested dialogs, to the end
  // before the value is read.
  int result = -1;
  QMetaObject::invokeMethod(dialog, "CompareReports", Qt::DirectConnection, Q_RETURN_ARG(int, result));
  return result;
}

const char kTwoHosts[] =
    "The selected reports contain information from two different computers.\nAre you sure you would like to "
    "compare the selected reports?";
const char kTwoInputs[] =
    "The selected reports contain information from different sets of disks or directories.\nAre you sure you "
    "would like to compare the selected reports?";

}  // namespace

// Qt Test runs the private slots in the order they are declared, between initTestCase and
// cleanupTestCase. The tests that go through the reports dialog share the server and only read its
// reports; the others build their reports in memory and need no server data.
class TstReportCompare : public QObject {
  Q_OBJECT

  // A server with three analyses of one tree (new.txt added before the
  // second; nothing changed before the third) and an uploaded report of
  // another host and input.
  std::unique_ptr<QvClientServer> m_server;
  // The two user configurations and every reports dialog are given pointers to m_product and
  // m_options. They are declared ahead of the configurations so that they are destroyed after
  // them.
  KVP_Config m_product{135};
  KVX_ConfigObj m_options{"Params"};
  // Filled from the server in initTestCase, while m_client below keeps the state its constructor
  // gave it. The dialog takes both, in this order.
  std::unique_ptr<KVX_SizeConfigUser> m_serverUser;
  std::unique_ptr<KVX_SizeConfigUser> m_client;
  std::string m_root;
  // Ascending, and indexed by the tests: [0] is the tree without new.txt, [1] the tree with it,
  // [2] the same tree analysed again.
  QList<uint32_t> m_runs;
  uint32_t m_otherHost = 0;

  // Makes a new dialog for each caller, with the list already loaded, so a selection made in one
  // test cannot reach another. Gives null when the list could not be filled, which callers must
  // check.
  std::unique_ptr<KVX_SizeReportsDlg> ReportsDialog() {
    auto dialog = std::make_unique<KVX_SizeReportsDlg>(nullptr, &m_product, m_serverUser.get(), m_client.get(),
                                                       &m_options, "qvtest", m_server->Seed(), "127.0.0.1");
    return dialog->FillDialog() == 1 ? std::move(dialog) : nullptr;
  }

  // The ids of the reports the server lists, in the order they were stored.
  QList<uint32_t> ReportIds() {
    // The rows may be shown in another order, so the ids are sorted, a larger id meaning a later
    // report. A dialog that could not be filled gives an empty list, which then fails the size
    // check in initTestCase.
    QList<uint32_t> ids;
    auto dialog = ReportsDialog();
    if (dialog == nullptr) return ids;
    QTreeWidget* view = dialog->GetReportsView();
    for (int i = 0; i < view->topLevelItemCount(); ++i) ids << view->topLevelItem(i)->data(0, Qt::UserRole).toUInt();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    QVERIFY(m_server->Seed() != nullptr);
    m_serverUser = std::make_unique<KVX_SizeConfigUser>(&m_product, &m_options);
    // The user configuration is fetched with the product configuration as an argument, so the
    // product's comes first.
    QVERIFY(m_server->Seed()->GetProductConfig(&m_product));
    QVERIFY(m_server->Seed()->GetUserConfig(&m_product, m_serverUser.get()));
    m_client = std::make_unique<KVX_SizeConfigUser>(&m_product, &m_options);

    m_root = m_server->MakeTree("data", 2, 3);
    QVERIFY(!m_root.empty());
    const uint32_t command = m_server->AddCommand("Data", m_root);
    QVERIFY(command != 0xFFFFFFFFu);
    QVERIFY(m_server->RunCommand(command));
    QFile added(QString::fromStdString(m_root + "/new.txt"));
    // A short write fails the setup here rather than as a puzzling size later. The file is closed
    // before the next run so that its 100 bytes have reached the file system when the tree is
    // scanned.
    QVERIFY(added.open(QIODevice::WriteOnly) && added.write(QByteArray(100, 'n')) == 100);
    added.close();
    QVERIFY(m_server->RunCommand(command));
    QVERIFY(m_server->RunCommand(command));
    KVX_SizeReport other(nullptr, nullptr, nullptr);
    QvReportSpec spec;
    spec.host = "other-host";
    QvMakeReport(&other, spec);
    uint32_t status = 0;
    // The server hands back the new report's id, which is needed at once: ReportIds then lists
    // four reports, and taking this one out leaves the three analyses.
    QVERIFY(m_server->Seed()->AddReport(0, &other, &status, &m_otherHost));
    m_runs = ReportIds();
    m_runs.removeAll(m_otherHost);
    QCOMPARE(m_runs.size(), 3);
  }

  void cleanupTestCase() { m_server.reset(); }

  // No current row, or three rows: the message before anything else.
  void needsTwoSelectedReports() {
    // One dialog serves both rounds, so the first refusal must leave it usable. The answer 0 means
    // that no comparison took place.
    auto dialog = ReportsDialog();
    QVERIFY(dialog != nullptr);
    for (const QList<uint32_t>& ids : {QList<uint32_t>{}, m_runs}) {
      SelectReports(dialog->GetReportsView(), ids);
      // A new script for each round keeps Boxes()[0] the message of that round.
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      QCOMPARE(Compare(dialog.get()), 0);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes()[0].text, QString("Select two disk analysis reports to compare."));
    }
  }

  // Reports of two hosts and two inputs: each question in turn; No ends the
  // job before any dialog or download.
  void differentReportsAskFirst() {
    auto dialog = ReportsDialog();
    QVERIFY(dialog != nullptr);
    // These two differ in host and in input, so both questions apply to the pair.
    SelectReports(dialog->GetReportsView(), {m_runs[0], m_otherHost});
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::No);
      QCOMPARE(Compare(dialog.get()), 0);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes()[0].text, QString(kTwoHosts));
      QVERIFY(script.Dialogs().isEmpty());
    }
    // In this second run the hosts question is box 0 and is answered Yes, so the inputs question
    // is box 1. The run before it stopped at the first question, which shows that the inputs are
    // asked about only after the hosts.
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Yes);
    script.ExpectBox("Message", QMessageBox::No);
    QCOMPARE(Compare(dialog.get()), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[1].text, QString(kTwoInputs));
    QVERIFY(script.Dialogs().isEmpty());
  }

  // Before and after new.txt, new files only: the options insist on one
  // option, then the one change is listed.
  void newFileBetweenTwoAnalyses() {
    auto dialog = ReportsDialog();
    QVERIFY(dialog != nullptr);
    // The newer one first: the older is compared against the newer all the same.
    SelectReports(dialog->GetReportsView(), {m_runs[1], m_runs[0]});
    QStringList rows;
    QString count;
    GuiScript script;
    // The first Compare has nothing checked and raises the message expected below; the second has
    // row 5 checked and accepts the dialog. The Reject returned afterwards matters only if the
    // dialog is still open, in which case the job would not return 1.
    script.ExpectDialog("KVX_SizeChangeOptionsDlg", "Compare Reports", [](QDialog& d) {
      Button(d, "Unselect All")->click();
      Button(d, "Compare")->click();
      d.findChild<QTreeWidget*>("options")->topLevelItem(5)->setCheckState(0, Qt::Checked);
      Button(d, "Compare")->click();
      return KVX_DialogHandler::Reject;
    });
    // Expected after the options dialog although that one is still open: the box comes up from
    // inside its handler.
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    // The texts are copied out while the window exists, as it is gone once the slot returns.
    script.ExpectDialog("KVX_SizeChangeReportDlg", "Change Report", [&](QDialog& d) {
      rows = Column(d.findChild<QTreeWidget*>("changes"), 1);
      count = d.findChild<QLabel*>("changeCount")->text();
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(Compare(dialog.get()), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString("Select at least one comparison option."));
    QCOMPARE(rows, QStringList{QString::fromStdString("New file: " + m_root + "/new.txt")});
    QCOMPARE(count, QString("Changes: 1"));
  }

  // Two analyses of an unchanged tree, every option: no change dialog.
  void identicalAnalyses() {
    auto dialog = ReportsDialog();
    QVERIFY(dialog != nullptr);
    // Every option is switched on below, so any difference between the two analyses, in space,
    // file count, directories or files, would bring up the change report instead of the message.
    // Finding nothing still counts as a completed job, hence the 1.
    SelectReports(dialog->GetReportsView(), {m_runs[1], m_runs[2]});
    GuiScript script;
    script.ExpectDialog("KVX_SizeChangeOptionsDlg", "", [](QDialog& d) {
      Button(d, "Select All")->click();
      Button(d, "Compare")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(Compare(dialog.get()), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString("The selected reports are identical."));
  }

  // The rows follow the report's flags and limit, and go back into it; a
  // limit outside the spin box's range is stored clamped.
  void optionsReadAndWriteTheReport() {
    // The flags map to rows bit by bit: 15 is 0x1 + 0x2 + 0x4 + 0x8 and checks rows 0 to 3, while
    // 0x20 | 0x1 checks rows 5 and 0. The limits 50 and 500000 lie outside the spin box and show
    // as 100 and 100000.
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
      // Different values are put in before writing back, so the two checks after UpdateReport
      // cannot pass on what was there already. As 0xFFFF has all seven option bits set, they also
      // show that unchecked rows are cleared, not merely left alone.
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
    // The handler returns a verdict, while QVERIFY and QCOMPARE return without a value on failure,
    // so what it sees is kept in these variables and checked after the dialog has ended.
    bool stayed = false;
    uint32_t afterSelectAll = 0;
    GuiScript script;
    script.ExpectDialog("KVX_SizeChangeOptionsDlg", "Compare Reports", [&](QDialog& d) {
      auto* options = d.findChild<QTreeWidget*>("options");
      Button(d, "Compare")->click();
      stayed = d.isVisible();
      Button(d, "Select All")->click();
      // Reads the flags while the dialog is open, before Unselect All wipes the state that Select
      // All produced.
      dialog.UpdateReport(&report);
      afterSelectAll = report.GetChangeFlags();
      Button(d, "Unselect All")->click();
      QTreeWidgetItem* row = options->topLevelItem(5);
      options->setCurrentItem(row);
      // Only the second of these two signals may toggle the row, leaving it checked. If both did,
      // it would be unchecked again and the next Compare would raise a second message, which the
      // count of boxes below rules out.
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
    // The chosen flags have to be in the report before Compare runs, since the comparison takes
    // its options from there.
    options.UpdateReport(&c.changes);
    QVERIFY(c.Compare());

    KVX_SizeChangeReportDlg dialog(nullptr, nullptr, nullptr, nullptr, &c.changes);
    QCOMPARE(dialog.windowTitle(), QString("Change Report"));
    QCOMPARE(dialog.FillDialog(), 1);
    auto* view = dialog.findChild<QTreeWidget*>("changes");
    QCOMPARE(Column(view, 1), QStringList{"New file: /data/new.txt"});
    // The percentage is measured against the older report: 50 new bytes over its 1000 give 5.00,
    // whereas 1050 as the base would give 4.76.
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
    // The same report stands on both sides, so no change arises by itself; it only supplies the
    // totals the percentages are taken from, 10000 bytes and one file.
    TreeReport first{{{"a", 10000}}, kBefore};
    KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
    report.UpdateResults(&first.report, &first.report);
    // Types 5 to 8 take value1 as the amount: 499 of 10000 is 4.99 percent, 500 is exactly 5, and
    // 2000 is exactly 20. Types 0, 2 and 3 take the difference: 1000 to 1500 is 5 percent up, 3000
    // to 2000 is 10 percent down, and 10 to 11 is one file against a total of one.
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
    // The rows are later matched to the cases by index, so the dialog has to show the changes in
    // the order they were added.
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
    // Created before the first save so that the names offered in the choosers start with this
    // folder, which is removed with its documents at the end of the test.
    HomeDir home;
    KVX_SizeChangeReportDlg dialog(nullptr, nullptr, nullptr, nullptr, &c.changes);
    dialog.FillDialog();
    QMenu* menu = dialog.findChild<QToolButton*>("save")->menu();
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    QCOMPARE(entries, (QStringList{"HTML Report ...", "PDF Report ...", "Excel Report ...", "Text Report ...",
                                   "CSV Report ..."}));
    const QString want = "New file: /data/new.txt";
    // In the order of the menu entries, since both are walked with one index. Each reader turns
    // its format into text with a command line tool; for HTML the file is printed only if xmllint
    // succeeds. A missing tool gives no text and fails the case.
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
    // Each save asks for a file and then shows one box, so the expectations are queued in pairs,
    // in the order the actions are triggered below.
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
    // The folder is escaped because a path may hold characters with a meaning in a pattern. Index
    // 4 is the CSV entry, the last of the five, and the anchors allow nothing around the name.
    const QRegularExpression csvName("^" + QRegularExpression::escape(home.path()) +
                                     "/Quorvella Change Report \\d{4}-\\d{2}-\\d{2} \\d{6}\\.csv$");
    QVERIFY2(csvName.match(script.offered[4]).hasMatch(), qPrintable(script.offered[4]));
    QVERIFY(script.offered[2].endsWith(".xlsx"));

    // A folder that is not there: logged with the path, no box; cancelling
    // does nothing; a format without a document is refused.
    const QString missing = home.filePath("no/such/report.csv");
    // Installed only now, so the lines collected come from the three calls below and not from the
    // saves that worked.
    ReportedErrors errors;
    // Two choosers are queued for three calls: the first is answered with the missing path and the
    // second is cancelled. Format 3 has to be turned down before a chooser opens, because no
    // answer is left for it.
    script.ExpectFile(KVX_DialogRunner::SaveFile, missing);
    script.ExpectFile(KVX_DialogRunner::SaveFile, "");
    QCOMPARE(dialog.SaveReport(2), 0);
    QCOMPARE(dialog.SaveReport(2), 0);
    QCOMPARE(dialog.SaveReport(3), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Still the five boxes of the successful saves, so none of the three calls added one.
    QCOMPARE(script.Boxes().size(), int(std::size(cases)));
    QVERIFY(errors.lines.contains("KVX_SizeChangeReportDlg::SaveReport: cannot save report file - " + missing));
    QVERIFY(errors.lines.contains("KVX_SizeChangeReportDlg::SaveReport: unsupported report format - 3"));
    QVERIFY(!QFile::exists(missing));
  }
};

// The test class is declared in this source file and not in a header, so the code that moc
// generates for it has to be included after it.
QTEST_MAIN(TstReportCompare)
#include "tst_report_compare.moc"
