// The reports dialog over a real server seeded with three reports (two
// command names, two titles): the list and its counters, the filter, the
// value picker, the menus of the buttons and of the list, opening a report
// here (in place or through the loader) or detached, and refetching. The
// tests that add reports come after those that count them.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/reply_hold_proxy.h"
#include "tests/common/gui_script.h"
#include "tests/common/store_fixture.h"
#include "tests/e2e/hold_proxy.h"
#include "tests/qvconsole/client_server.h"

namespace {

// Every level 5 line reported while it lives.
class LogLines {
 public:
  // Add is static because the callback is a plain function, so the object travels as its context
  // pointer. The destructor clears the callback and does not put an earlier one back, so two of
  // these must not live at the same time.
  LogLines() { KVX_SetErrorCallback(&LogLines::Add, this); }
  ~LogLines() { KVX_SetErrorCallback(nullptr, nullptr); }
  // Hands out a copy taken under the mutex, so a report arriving on another thread cannot change
  // the list while a test reads it.
  QStringList Lines() {
    QMutexLocker lock(&m_mutex);
    return m_lines;
  }
  // Matches a whole line, not a part of one. Tests that know only a piece of the message join
  // Lines() and search the text.
  bool Has(const QString& text) { return Lines().contains(text); }

 private:
  // Other levels are dropped, but the callback returns 1 for them as well. The text is taken as
  // UTF-8 and copied, so nothing points into the message after the return.
  static int Add(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<LogLines*>(context);
    QMutexLocker lock(&self->m_mutex);
    if (message->level == 5) self->m_lines << QString::fromUtf8(message->text);
    return 1;
  }
  QMutex m_mutex;
  QStringList m_lines;
};

// One menu entry as the tests read it: "text|icon|slot", "-" for a
// separator, "text >" for a submenu (its icon after "|").
QStringList Entries(QMenu* menu) {
  QStringList out;
  for (QAction* action : menu->actions()) {
    // Tested first, because a separator has neither text nor submenu and would otherwise come out
    // as a bare "|".
    if (action->isSeparator()) {
      out << "-";
    } else if (action->menu() != nullptr) {
      out << action->text() + " >|" + action->property("qvIcon").toString();
    } else {
      // The icon field is written even when empty, while the slot is added only when the property
      // is set. An export entry therefore reads "PDF Format ...|:/images/file_pdf_16px.png", with
      // no third field.
      QString line = action->text() + "|" + action->property("qvIcon").toString();
      const QString slot = action->property("qvSlot").toString();
      if (!slot.isEmpty()) line += "|" + slot;
      out << line;
    }
  }
  return out;
}

// Searches only the direct entries of the menu, by exact title, and returns null when none
// matches. An ordinary entry with the same text is passed over because it has no menu.
QMenu* SubMenu(QMenu* menu, const QString& title) {
  for (QAction* action : menu->actions())
    if (action->menu() != nullptr && action->text() == title) return action->menu();
  return nullptr;
}

// The data of the entries that are not separators.
QList<uint> Data(QMenu* menu) {
  // An entry without data reads as 0, since that is what toUInt gives for an empty variant. Where
  // 0 is also a real value, as in kExportCodes, this list alone cannot tell the two apart.
  QList<uint> out;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) out << action->data().toUInt();
  return out;
}

// Searches children at any depth and returns the first exact match, or null. The damaged report
// test relies on the null while it waits for a Close button to appear.
QToolButton* Button(QWidget* dialog, const QString& text) {
  for (QToolButton* button : dialog->findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// A script that runs a hook before it answers a message box.
class HookedScript : public GuiScript {
 public:
  // May stay empty, in which case the script behaves as a plain GuiScript.
  std::function<void()> beforeBox;
  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override {
    // The hook has to run before the base class answers: the cancelled download test uses it to
    // let the held server answers go when the box comes up.
    if (beforeBox) beforeBox();
    return GuiScript::OnAsk(box, buttons, defaultButton);
  }
};

// The dialog's row of that report made current and selected.
QTreeWidgetItem* SelectRow(KVX_SizeReportsDlg* dialog, uint32_t id) {
  // Finds the row by the report id in column 0, not by position, so it works under any sort order.
  // It returns null when the report is not listed, for instance because a filter hides it.
  QTreeWidget* view = dialog->GetReportsView();
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = view->topLevelItem(i);
    if (row->data(0, Qt::UserRole).toUInt() != id) continue;
    view->setCurrentItem(row);
    // Current and selected are separate states in a tree widget, and opening a report asks for
    // both, so the selection is set explicitly.
    row->setSelected(true);
    return row;
  }
  return nullptr;
}

// Expected for the chart submenu of the Analyze button and for that of the list's context menu
// alike. Its 16 entries without the separators line up one to one with kChartModes.
const QStringList kChartsMenu = {
    "Custom File Types ...|:/images/profile_16px.png|ViewCustomChart()",
    "-",
    "File Category ...|:/images/plugin_16px.png|ViewChartFileTypes()",
    "File Extension ...|:/images/filter_all_16px.png|ViewChartExtensions()",
    "File Attributes ...|:/images/file_attr_16px.png|ViewChartAttributes()",
    "File Size ...|:/images/size_16px.png|ViewChartFileSize()",
    "-",
    "Creation Year ...|:/images/year_16px.png|ViewChartCreationYear()",
    "Modification Year ...|:/images/year_16px.png|ViewChartModificationYear()",
    "Last Access Year ...|:/images/year_16px.png|ViewChartLastAccessYear()",
    "-",
    "Creation Week Day ...|:/images/date_16px.png|ViewChartCreationWDay()",
    "Modification Week Day ...|:/images/date_16px.png|ViewChartModificationWDay()",
    "Last Access Week Day ...|:/images/date_16px.png|ViewChartLastAccessWDay()",
    "-",
    "Creation Hour ...|:/images/time_16px.png|ViewChartCreationHour()",
    "Modification Hour ...|:/images/time_16px.png|ViewChartModificationHour()",
    "Last Access Hour ...|:/images/time_16px.png|ViewChartLastAccessHour()",
    "-",
    "User Name ...|:/images/user_16px.png|ViewChartUsers()",
    "User Group ...|:/images/user_16px.png|ViewChartGroups()",
};

// The classification mode each chart entry's slot asks for, in menu order
// (0: the custom chart).
const QList<uint> kChartModes = {0, 101, 100, 115, 102, 117, 118, 119, 130, 131, 132, 121, 122, 123, 103, 124};

// These entries carry no slot. What tells them apart is their data, checked against kExportCodes.
const QStringList kExportMenu = {
    "Quorvella Format ...|:/images/quorvl_16px.png", "-",
    "HTML Format ...|:/images/file_html_16px.png",   "PDF Format ...|:/images/file_pdf_16px.png",
    "Excel Format ...|:/images/file_excel_16px.png", "Text Format ...|:/images/file_text_16px.png",
    "JSON Format ...|:/images/file_json_16px.png",   "CSV Format ...|:/images/file_csv_16px.png",
    "XML Format ...|:/images/file_xml_16px.png",
};
// One code for each entry of kExportMenu, separator left out: 3 goes with the Quorvella format, 0
// with HTML, 6 with PDF, and so on to 5 for XML. Here 0 is a real code, unlike in kSpaceModes. A
// format added to the menu needs its code at the same position.
const QList<uint> kExportCodes = {3, 0, 6, 9, 1, 14, 2, 5};

// Filter modes of the per-host and per-share menus; 0 a separator.
const QList<uint> kSpaceModes = {1, 0, 5, 4, 2, 3, 0, 16, 7, 8, 9, 0, 17, 10, 11, 12, 0, 18, 13, 14, 15, 0, 20, 21, 22, 0, 19};

// The two submenus show up here only by title and icon; buttonMenusMatchTheirTables looks into
// them separately.
const QStringList kAnalyzeMenu = {
    "View Top Files By Size >|:/images/top_files_16px.png",
    "View Disk Space Usage By >|:/images/disk_space_16px.png",
    "-",
    "Compare Disk Analysis Reports ...|:/images/sync_16px.png|CompareReports()",
    "-",
    "Disk Space Usage Per Host ...|:/images/system_16px.png|AnalyzeHosts()",
    "Disk Space Usage Per User ...|:/images/user_16px.png|AnalyzeUsers()",
    "Disk Space Usage History ...|:/images/history_16px.png|AnalyzeHistory()",
};

// The same slots stand in kContextConsolidated and kContextSummary under shorter texts, so a
// renamed slot has to be changed in both places.
const QStringList kSaveMenu = {
    "Consolidated Summary To HTML Report ...|:/images/file_html_16px.png|SaveConsReportHtml()",
    "Consolidated Summary To Excel Report ...|:/images/file_excel_16px.png|SaveConsReportExcel()",
    "Consolidated Summary To PDF Report ...|:/images/file_pdf_16px.png|SaveConsReportPdf()",
    "-",
    "Analysis Summary To HTML Report ...|:/images/file_html_16px.png|SaveSummaryReportHtml()",
    "Analysis Summary To Excel Report ...|:/images/file_excel_16px.png|SaveSummaryReportExcel()",
    "Analysis Summary To PDF Report ...|:/images/file_pdf_16px.png|SaveSummaryReportPdf()",
    "Analysis Summary To Text Report ...|:/images/file_text_16px.png|SaveSummaryReportText()",
    "Analysis Summary To JSON Report ...|:/images/file_json_16px.png|SaveSummaryReportJson()",
    "Analysis Summary To CSV Report ...|:/images/file_csv_16px.png|SaveSummaryReportCsv()",
    "Analysis Summary To XML Report ...|:/images/file_xml_16px.png|SaveSummaryReportXml()",
};

// The context menu repeats these three entries at its end without the separator, so changes here
// usually concern the tail of kContextTail too.
const QStringList kDeleteMenu = {
    "Archive Old Reports ...|:/images/dir_16px.png|ArchiveOldReports()",
    "-",
    "Delete Old Reports|:/images/clear_16px.png|DeleteOldReports()",
    "Delete All Reports|:/images/close_16px.png|DeleteAllReports()",
};

// The list's context menu after its detached entries.
const QStringList kContextTail = {
    "-",
    "Search Files In Reports ...|:/images/search_16px.png|SearchFiles()",
    "Compare Disk Analysis Reports ...|:/images/sync_16px.png|CompareReports()",
    "-",
    "View Top Files By Size >|:/images/top_files_16px.png",
    "View Disk Space Usage By >|:/images/disk_space_16px.png",
    "View Disk Space Per Host >|:/images/system_16px.png",
    "View Disk Space Per Share >|:/images/network_drive_16px.png",
    "-",
    "Save Consolidated Summary To >|:/images/select_16px.png",
    "Save Analysis Summary To >|:/images/reports_16px.png",
    "-",
    "Export Reports To >|:/images/save_16px.png",
    "Import Reports ...|:/images/add_blue_16px.png|ImportReports()",
    "-",
    "Archive Old Reports ...|:/images/dir_16px.png|ArchiveOldReports()",
    "Delete Old Reports|:/images/clear_16px.png|DeleteOldReports()",
    "Delete All Reports|:/images/close_16px.png|DeleteAllReports()",
};
const QStringList kContextConsolidated = {
    "HTML Report ...|:/images/file_html_16px.png|SaveConsReportHtml()",
    "Excel Report ...|:/images/file_excel_16px.png|SaveConsReportExcel()",
    "PDF Report ...|:/images/file_pdf_16px.png|SaveConsReportPdf()",
};
const QStringList kContextSummary = {
    "HTML Report ...|:/images/file_html_16px.png|SaveSummaryReportHtml()",
    "Excel Report ...|:/images/file_excel_16px.png|SaveSummaryReportExcel()",
    "PDF Report ...|:/images/file_pdf_16px.png|SaveSummaryReportPdf()",
    "Text Report ...|:/images/file_text_16px.png|SaveSummaryReportText()",
    "JSON Report ...|:/images/file_json_16px.png|SaveSummaryReportJson()",
    "CSV Report ...|:/images/file_csv_16px.png|SaveSummaryReportCsv()",
    "XML Report ...|:/images/file_xml_16px.png|SaveSummaryReportXml()",
};

// Stands in for the dialog as the receiver of the chart entries: each slot
// records the classification mode the dialog's slot of that name asks for.
class ChartProbe : public QObject {
  Q_OBJECT
 public:
  // Filled in the order the entries are triggered, which is menu order, so comparing it with
  // kChartModes checks both the mapping and the sequence.
  QList<uint> modes;
 public slots:
  // The probe is no kind of reports dialog, so the menu can reach these slots only by name. A slot
  // renamed in the dialog but not here would leave its mode out of the list, and the comparison
  // would fail.
  void ViewCustomChart() { modes << 0; }
  void ViewChartExtensions() { modes << 100; }
  void ViewChartAttributes() { modes << 115; }
  void ViewChartFileSize() { modes << 102; }
  void ViewChartFileTypes() { modes << 101; }
  void ViewChartCreationYear() { modes << 117; }
  void ViewChartModificationYear() { modes << 118; }
  void ViewChartLastAccessYear() { modes << 119; }
  void ViewChartCreationWDay() { modes << 130; }
  void ViewChartModificationWDay() { modes << 131; }
  void ViewChartLastAccessWDay() { modes << 132; }
  void ViewChartCreationHour() { modes << 121; }
  void ViewChartModificationHour() { modes << 122; }
  void ViewChartLastAccessHour() { modes << 123; }
  void ViewChartUsers() { modes << 103; }
  void ViewChartGroups() { modes << 124; }
};

// Plain text fields in the order the brace initialisers give them; reordering them would silently
// swap values, as all have the same type. The globalId is the text behind the "Report ID" filter,
// while the number the server assigns is kept in m_ids.
struct Seeded {
  std::string label, title, host, description, globalId, date, time;
};
// Oldest first, the reverse of the order the dialog lists. The second and third differ only in
// global id, date and time, so that values such as "media" or "srv-02" count 2 in the picker and
// filters on them leave two rows.
const std::vector<Seeded> kReports = {
    {"docs", "Docs Report", "srv-01", "/srv/docs", "0a1b2c3d-0000-4000-8000-000000000001", "2024/05/01", "10:00:00"},
    {"media", "Media Report", "srv-02", "/srv/media", "0a1b2c3d-0000-4000-8000-000000000002", "2024/05/02", "11:30:00"},
    {"media", "Media Report", "srv-02", "/srv/media", "0a1b2c3d-0000-4000-8000-000000000003", "2024/05/03", "12:45:00"},
};

}  // namespace

// One server and one set of configurations serve the whole run, while each test builds its own
// dialog. Qt Test runs the private slots in the order they are declared and calls a test once for
// each row of the function named after it with _data, so moving a test can change the number of
// reports it meets.
class TstReportsDlg : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  // Both user configurations are given pointers to this object and to m_options, so the two are
  // declared before them and destroyed after them.
  KVP_Config m_product{135};
  KVX_ConfigObj m_options{"Params"};
  // Filled from the server in initTestCase, while m_client is set by hand with the connection
  // details.
  std::unique_ptr<KVX_SizeConfigUser> m_serverUser;
  // Its host, port and user are the values the detached viewer test expects on the command line;
  // its password must not appear there.
  std::unique_ptr<KVX_SizeConfigUser> m_client;
  // Server ids in the order of kReports: m_ids[i] belongs to kReports[i]. Reports added by later
  // tests are not recorded here.
  std::vector<uint32_t> m_ids;

  // Builds a small report and stores it through the seed connection, returning the server's id or
  // 0xFFFFFFFF on failure. Callers have to compare with that value, since the function makes no
  // test assertion itself.
  uint32_t Upload(const Seeded& seeded, uint32_t files = 3) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvReportSpec spec;
    spec.label = seeded.label;
    // Label and command get the same text, so the "Command Name" expectations hold whichever of
    // the two the dialog shows.
    spec.command = seeded.label;
    spec.title = seeded.title;
    spec.host = seeded.host;
    spec.description = seeded.description;
    spec.signature = seeded.description;
    spec.date = seeded.date;
    spec.time = seeded.time;
    // A single owner holds all the files, so this number is the report's total;
    // reportsComeThroughTheLoader reads it back with GetTotalFiles.
    spec.owners = {{"alice", files}};
    QvMakeReport(&report, spec);
    // Set on the finished report, as the spec filled above carries no global id.
    report.SetGlobalId(seeded.globalId.c_str());
    // The id starts out as the failure value, so a call that succeeds without setting it still
    // reads as a failure.
    uint32_t status = 0, id = 0xFFFFFFFFu;
    if (!m_server->Seed()->AddReport(0, &report, &status, &id)) return 0xFFFFFFFFu;
    return id;
  }

  std::unique_ptr<KVX_SizeReportsDlg> MakeDialog(KVX_QuorvellaInterface* server = nullptr) {
    return std::make_unique<KVX_SizeReportsDlg>(nullptr, &m_product, m_serverUser.get(), m_client.get(), &m_options,
                                                "qvtest", server != nullptr ? server : m_server->Seed(),
                                                "127.0.0.1");
  }

  // Finds the label by object name and uses it unchecked, so the name must be one the dialog
  // really has.
  static QString Text(QWidget* dialog, const char* name) { return dialog->findChild<QLabel*>(name)->text(); }
  // Ids in display order, so one comparison checks both which reports are listed and how they are
  // sorted.
  static QList<uint> Ids(KVX_SizeReportsDlg* dialog) {
    QList<uint> ids;
    QTreeWidget* view = dialog->GetReportsView();
    for (int i = 0; i < view->topLevelItemCount(); ++i) ids << view->topLevelItem(i)->data(0, Qt::UserRole).toUInt();
    return ids;
  }
  // Field and operator have to be set before the value, because changing either one empties the
  // value. The text is applied only by the Return key at the end.
  static void SetFilter(KVX_SizeReportsDlg* dialog, const QString& field, const QString& op, const QString& value) {
    auto* fieldBox = dialog->findChild<QComboBox*>("filterField");
    auto* opBox = dialog->findChild<QComboBox*>("filterOperator");
    // findText gives -1 for an unknown name, which would leave the box without a choice; the names
    // must match the entries exactly.
    fieldBox->setCurrentIndex(fieldBox->findText(field));
    opBox->setCurrentIndex(opBox->findText(op));
    auto* edit = dialog->findChild<QLineEdit*>("filterValue");
    edit->setText(value);
    QTest::keyClick(edit, Qt::Key_Return);
  }

 private slots:
  void initTestCase() {
    // Comes before any other library use in the run, the server included.
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    QVERIFY(m_server->Seed() != nullptr);
    m_serverUser = std::make_unique<KVX_SizeConfigUser>(&m_product, &m_options);
    // The product configuration is fetched first, because the call for the user configuration
    // takes it as an argument.
    QVERIFY(m_server->Seed()->GetProductConfig(&m_product));
    QVERIFY(m_server->Seed()->GetUserConfig(&m_product, m_serverUser.get()));
    m_client = std::make_unique<KVX_SizeConfigUser>(&m_product, &m_options);
    // Repeats by hand the address and account of the running server. The port is known only after
    // Start, so this cannot move up.
    m_client->SetConnectHostName("127.0.0.1");
    m_client->SetServerControlPort(m_server->Port());
    m_client->SetServerUserName(kQvClnAdmin);
    m_client->SetServerPassword(kQvClnPassword);
    // Uploaded in table order, so that an index into kReports is also an index into m_ids.
    for (const Seeded& seeded : kReports) {
      m_ids.push_back(Upload(seeded));
      QVERIFY(m_ids.back() != 0xFFFFFFFFu);
    }
  }

  // As the first member the server would be destroyed last; the reset stops it as soon as the
  // tests are over, while the configurations still exist.
  void cleanupTestCase() { m_server.reset(); }

  // Every stored report is a row: its texts in their columns, its id kept
  // in column 0, the counters below.
  void listsEveryReport() {
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    QCOMPARE(dialog->windowTitle(), QString("Disk Space Analysis Reports @ 127.0.0.1"));
    QCOMPARE(Text(dialog.get(), "reports"), QString("Reports: 3"));
    QCOMPARE(Text(dialog.get(), "displayed"), QString("Displayed: 3"));
    QTreeWidget* view = dialog->GetReportsView();
    // Column 6 holds a text worked out from the report and not seeded, so the test pins its
    // heading and below only asks that it is not empty.
    QCOMPARE(view->headerItem()->text(6), QString("Results"));
    // Date and time grow to hold their texts; the others keep their widths.
    const QList<int> widths = {22, 72, 60, 140, 80, 80, 140, 80};
    // Columns 1 and 2 hold date and time. Their width depends on the font of the machine, so only
    // a lower bound is checked: the larger of the base width and the width of the first row's
    // text. The other columns must match exactly.
    for (int c = 0; c < widths.size(); ++c) {
      if (c == 1 || c == 2)
        QVERIFY(view->header()->sectionSize(c) >= std::max(widths[c], view->fontMetrics().horizontalAdvance(
                                                                           view->topLevelItem(0)->text(c))));
      else
        QCOMPARE(view->header()->sectionSize(c), widths[c]);
    }
    // Newest first by report time.
    QCOMPARE(Ids(dialog.get()), QList<uint>({m_ids[2], m_ids[1], m_ids[0]}));
    for (int i = 0; i < 3; ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      // The rows run newest first and the table oldest first, so row 0 is kReports[2] of
      // 2024/05/03 and row 2 is kReports[0].
      const Seeded& seeded = kReports[static_cast<size_t>(2 - i)];
      // Column 0 shows only an icon. The report id sits there as user data, where Ids and
      // SelectRow read it.
      QCOMPARE(row->text(0), QString());
      QVERIFY(!row->icon(0).isNull());
      // Column 6 is left out of the comparison because its text is not among the seeded values.
      QCOMPARE(QStringList({row->text(1), row->text(2), row->text(3), row->text(4), row->text(5), row->text(7)}),
               QStringList({QString::fromStdString(seeded.date), QString::fromStdString(seeded.time),
                            QString::fromStdString(seeded.label), QString::fromStdString(seeded.host),
                            QString::fromStdString(seeded.description), QString::fromStdString(seeded.title)}));
      QVERIFY(!row->text(6).isEmpty());
    }
  }

  // Field, operator and value narrow the list; an empty value shows all.
  void filterNarrowsTheList_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    // Given oldest first, as in kReports; the test turns them round before it compares.
    QTest::addColumn<QList<int>>("rows");  // indexes of the seeded reports
    QTest::newRow("command equals") << "Command Name" << "Equals" << "docs" << QList<int>{0};
    QTest::newRow("case ignored") << "Command Name" << "Equals" << "MEDIA" << QList<int>{1, 2};
    // "doc" is only the beginning of "docs", so Equals must find nothing.
    QTest::newRow("equals is whole") << "Command Name" << "Equals" << "doc" << QList<int>{};
    QTest::newRow("title begins") << "Report Title" << "Begins With" << "Media" << QList<int>{1, 2};
    QTest::newRow("host ends") << "Host Name" << "Ends With" << "-01" << QList<int>{0};
    // The text "05/0" stands inside all three dates, from 2024/05/01 to 2024/05/03, so Contains
    // keeps every seeded row.
    QTest::newRow("date contains") << "Report Date" << "Contains" << "05/0" << QList<int>{0, 1, 2};
    QTest::newRow("time equals") << "Report Time" << "Equals" << "11:30:00" << QList<int>{1};
    QTest::newRow("inputs contains") << "Input Dirs" << "Contains" << "media" << QList<int>{1, 2};
    QTest::newRow("global id") << "Report ID" << "Ends With" << "000000000003" << QList<int>{2};
    // The field compares the global id text and not the number the server gave the report, so a
    // plain "1" finds nothing.
    QTest::newRow("report id is not the number") << "Report ID" << "Equals" << "1" << QList<int>{};
    QTest::newRow("empty value shows all") << "Host Name" << "Equals" << "" << QList<int>{0, 1, 2};
  }
  void filterNarrowsTheList() {
    QFETCH(QString, field);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QList<int>, rows);
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    SetFilter(dialog.get(), field, op, value);
    // Newest (the highest index) first.
    QList<uint> expected;
    // Prepending reverses the order: rows 1 and 2 become m_ids[2], m_ids[1], which is how the
    // dialog lists them.
    for (int row : rows) expected.prepend(m_ids[static_cast<size_t>(row)]);
    QCOMPARE(Ids(dialog.get()), expected);
    // The first counter is the number of reports read from the server and stays at 3 under any
    // filter; only the second follows the rows shown.
    QCOMPARE(Text(dialog.get(), "reports"), QString("Reports: 3"));
    QCOMPARE(Text(dialog.get(), "displayed"), QString("Displayed: %1").arg(rows.size()));
  }

  // Another field or operator, or the reset button, empties the value and
  // shows every report again.
  void changingTheFilterClearsTheValue_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("field") << "field";
    QTest::newRow("operator") << "operator";
    QTest::newRow("reset") << "reset";
  }
  void changingTheFilterClearsTheValue() {
    QFETCH(QString, change);
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    SetFilter(dialog.get(), "Command Name", "Equals", "docs");
    QCOMPARE(Text(dialog.get(), "displayed"), QString("Displayed: 1"));
    // A combo box signals only a real change, so index 1 has to be another entry than the "Command
    // Name" or "Equals" chosen above. The same holds for the operator below.
    if (change == "field") dialog->findChild<QComboBox*>("filterField")->setCurrentIndex(1);
    if (change == "operator") dialog->findChild<QComboBox*>("filterOperator")->setCurrentIndex(1);
    if (change == "reset") dialog->findChild<QToolButton*>("resetFilter")->click();
    QCOMPARE(dialog->findChild<QLineEdit*>("filterValue")->text(), QString());
    // Checked besides the empty value, because clearing the text must also bring back the rows the
    // filter had hidden.
    QCOMPARE(Text(dialog.get(), "displayed"), QString("Displayed: 3"));
  }

  // Without the index the dialog does not open; a failed refresh keeps the
  // rows.
  void unreachableServerIsLogged() {
    KVX_QuorvellaInterface offline;
    LogLines log;
    {
      // This interface was never connected, so fetching the index has to fail. The block ends the
      // dialog before the log is read, so lines logged on its way out are included.
      auto dialog = MakeDialog(&offline);
      QCOMPARE(dialog->FillDialog(), 0);
    }
    QVERIFY2(log.Has("KVX_SizeReportsDlg::FillDialog: cannot get report index"), qPrintable(log.Lines().join("\n")));
  }

  // Refresh with the server gone says so in a box of its own (a run mode
  // holds back the reports of a lost server) and keeps the list.
  void refreshWithTheServerGoneSaysSo() {
    // The dialog is not filled here, since FillDialog would already fail on an interface without a
    // connection. Refresh is pressed on the empty list.
    KVX_QuorvellaInterface offline;
    auto dialog = MakeDialog(&offline);
    GuiScript script;
    // Expected before the click, because the box opens and is answered while click() is still
    // running.
    script.ExpectBox("Error", QMessageBox::Ok);
    Button(dialog.get(), "Refresh")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Only the beginning and the end of the text are compared, which leaves out the server's
    // address in the middle.
    QVERIFY2(script.Boxes().last().text.startsWith("Cannot refresh the report list: the connection to Quorvella "
                                                   "Server @"),
             qPrintable(script.Boxes().last().text));
    QVERIFY(script.Boxes().last().text.endsWith("The list shows the reports as they were last read."));
  }

  // A refresh whose answer the server holds back: the server is named with
  // what the browser was doing, first, and no box of the browser's own says
  // it again (the windows take that first line as the one said of it).
  void refreshHeldBackIsSaidOnce() {
    // Holds back only the reply to the index request, so connecting and logging in through the
    // relay still work.
    QvReplyHoldProxy relay(m_server->ServerRoot().toStdString(), m_server->Port(), "GetReportIndexObj",
                           QvReplyHoldProxy::kHold);
    QVERIFY(relay.Port() != 0);
    // The relay is a server this client has not met, so the first contact question is answered
    // with 1 for the time of the connection. The handler that was there before is kept to be put
    // back.
    const KVX_NetFirstContactFn previous =
        KVX_NetTlsSetFirstContact([](const char*, const char*, const char*) { return 1; });
    KVX_QuorvellaInterface held;
    uint32_t status = 0, login = 0, id = 0, permissions = 0;
    // The login is tried only after a successful connect, and the call returning true is not
    // enough: login must also have been set to 1.
    const bool connected = held.Connect("127.0.0.1", relay.Port(), 10000, &status) &&
                           held.Login(kQvClnAdmin, kQvClnPassword, &login, &id, &permissions) && login == 1;
    // Put back before the QVERIFY, which leaves the function on failure and would otherwise keep
    // the accepting handler for the tests that follow.
    KVX_NetTlsSetFirstContact(previous);
    QVERIFY(connected);
    // Set after the login, so that only the index request runs under the short limit. The 1000 ms
    // are the "1 s" of the expected message.
    held.SetReplyBound(1000);
    auto dialog = MakeDialog(&held);
    LogLines log;
    // No window is announced to this script, so Ok() below stands for the absence of a box.
    GuiScript script;
    Button(dialog.get(), "Refresh")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(!log.Lines().isEmpty());
    // Only the first line is fixed; further lines may follow it.
    QCOMPARE(log.Lines().first(), QString("Quorvella Server @ 127.0.0.1:%1 did not answer within 1 s while listing "
                                          "the reports: the connection was closed")
                                      .arg(relay.Port()));
  }

  // The button menus and the menu builders, entry by entry.
  void buttonMenusMatchTheirTables() {
    // The menus are complete once the dialog is built, so no report list is needed.
    auto dialog = MakeDialog();
    QMenu* analyze = Button(dialog.get(), "Analyze")->menu();
    QCOMPARE(Entries(analyze), kAnalyzeMenu);
    QCOMPARE(Entries(SubMenu(analyze, "View Disk Space Usage By")), kChartsMenu);
    // The entries of this submenu are not pinned; it only has to have some.
    QVERIFY(!SubMenu(analyze, "View Top Files By Size")->actions().isEmpty());
    QCOMPARE(Entries(Button(dialog.get(), "Save")->menu()), kSaveMenu);
    QCOMPARE(Entries(Button(dialog.get(), "Delete")->menu()), kDeleteMenu);
    QMenu* exportMenu = Button(dialog.get(), "Export")->menu();
    QCOMPARE(Entries(exportMenu), kExportMenu);
    QCOMPARE(Data(exportMenu), kExportCodes);
    // The pointer itself is the condition, and the text is the message, so a failure names the
    // missing button.
    for (const char* text : {"Search", "Import", "Refresh", "Close"}) QVERIFY2(Button(dialog.get(), text), text);
    // A window that was not shown cannot hold the keyboard focus, so it is enough that Close is
    // the widget that would get it.
    QVERIFY(Button(dialog.get(), "Close")->hasFocus() || dialog->focusWidget() == Button(dialog.get(), "Close"));
  }

  // Each chart entry reaches the slot of its classification mode.
  void chartsMenuReachesItsSlots() {
    ChartProbe probe;
    QMenu menu;
    QCOMPARE(InitChartsMenu(&probe, &menu), 1);
    // Separators are skipped because the probe must record exactly one mode for each real entry.
    for (QAction* action : menu.actions())
      if (!action->isSeparator()) action->trigger();
    QCOMPARE(probe.modes, kChartModes);
  }

  // The per-host and per-share menu: one entry per filter mode, in groups.
  void spaceMenuListsTheFilterModes() {
    QMenu menu;
    // No receiver is given: the test reads texts, data and icons and triggers nothing.
    QCOMPARE(InitSpaceMenu(nullptr, &menu), 1);
    const QList<QAction*> actions = menu.actions();
    // Compared before the loop, because the loop indexes kSpaceModes with the position of the
    // action.
    QCOMPARE(actions.size(), kSpaceModes.size());
    for (int i = 0; i < actions.size(); ++i) {
      const uint mode = kSpaceModes[i];
      QCOMPARE(actions[i]->isSeparator(), mode == 0);
      if (mode == 0) continue;
      QCOMPARE(actions[i]->data().toUInt(), mode);
      // The expected text and icon come from the same lookup the rest of the program uses, so this
      // checks that each entry belongs to its mode and not how the mode is worded.
      QCOMPARE(actions[i]->text(), QString("Analyze %1 ...").arg(KVP_GetFilterDescription(mode)));
      QCOMPARE(actions[i]->property("qvIcon").toString(), QString(KVP_GetFilterIconName(mode)));
    }
  }

  // The picker lists the values of the current field with their counts,
  // newest first; the value taken becomes the filter. Cancel changes
  // nothing.
  void pickerSetsTheFilter_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title");
    // Value and count are joined by a blank, so {"media 2", "docs 1"} means two media reports and
    // one docs report. "media" comes first because its newest report is newer, not because of its
    // count or its name.
    QTest::addColumn<QStringList>("rows");  // "value count"
    QTest::addColumn<int>("pick");          // row taken, -1 cancel
    QTest::addColumn<int>("displayed");
    QTest::newRow("command") << "Command Name" << "Select Command Name" << QStringList{"media 2", "docs 1"} << 1 << 1;
    QTest::newRow("title") << "Report Title" << "Select Report Title" << QStringList{"Media Report 2", "Docs Report 1"}
                           << 0 << 2;
    QTest::newRow("host") << "Host Name" << "Select Host Name" << QStringList{"srv-02 2", "srv-01 1"} << 0 << 2;
    QTest::newRow("date") << "Report Date" << "Select Report Date"
                          << QStringList{"2024/05/03 1", "2024/05/02 1", "2024/05/01 1"} << 2 << 1;
    QTest::newRow("time") << "Report Time" << "Select Report Time"
                          << QStringList{"12:45:00 1", "11:30:00 1", "10:00:00 1"} << 1 << 1;
    QTest::newRow("inputs") << "Input Dirs" << "Select Input Dirs" << QStringList{"/srv/media 2", "/srv/docs 1"} << 1
                            << 1;
    // This field has no title of its own in the picker, which then says "Select Filter Value".
    QTest::newRow("global id") << "Report ID" << "Select Filter Value"
                               << QStringList{"0a1b2c3d-0000-4000-8000-000000000003 1",
                                              "0a1b2c3d-0000-4000-8000-000000000002 1",
                                              "0a1b2c3d-0000-4000-8000-000000000001 1"}
                               << 0 << 1;
    // With -1 nothing is picked, so the value stays empty and all 3 reports stay listed.
    QTest::newRow("cancel") << "Command Name" << "Select Command Name" << QStringList{"media 2", "docs 1"} << -1 << 3;
  }
  void pickerSetsTheFilter() {
    QFETCH(QString, field);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    QFETCH(int, pick);
    QFETCH(int, displayed);
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    auto* fieldBox = dialog->findChild<QComboBox*>("filterField");
    fieldBox->setCurrentIndex(fieldBox->findText(field));
    QStringList listed;
    GuiScript script;
    // The handler runs while the button click below is still in progress. It may use the local
    // variables by reference because that click returns only after the picker has closed.
    script.ExpectDialog("KVX_ListDlg", title, [&](QDialog& d) {
      auto* list = d.findChild<QTreeWidget*>("values");
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        listed << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
      // The value returned has to agree with the button pressed: Reject after Cancel and Accept
      // after Select.
      if (pick < 0) {
        Button(&d, "Cancel")->click();
        return KVX_DialogHandler::Reject;
      }
      list->setCurrentItem(list->topLevelItem(pick));
      Button(&d, "Select")->click();
      return KVX_DialogHandler::Accept;
    });
    dialog->findChild<QToolButton*>("selectFilter")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(listed, rows);
    // Cuts off the count, which is the part after the last blank: "Media Report 2" gives "Media
    // Report", and the blank inside the title stays.
    const QString value = pick < 0 ? QString() : rows[pick].section(' ', 0, -2);
    QCOMPARE(dialog->findChild<QLineEdit*>("filterValue")->text(), value);
    QCOMPARE(Text(dialog.get(), "displayed"), QString("Displayed: %1").arg(displayed));
  }

  // The list's menu: one detached entry for one screen, one per screen
  // (grouped, numbered from 1, data from 0) for more.
  void contextMenuFollowsTheScreens_data() {
    QTest::addColumn<int>("screens");
    QTest::addColumn<QStringList>("head");
    QTest::newRow("one screen") << 1
                                << QStringList{"Open Report ...|:/images/options_16px.png|OpenReport()",
                                               "Open Detached ...|:/images/display_16px.png|OpenReportDetached()"};
    QTest::newRow("three screens") << 3
                                   << QStringList{"Open Report ...|:/images/options_16px.png|OpenReport()", "-",
                                                  "Open Detached on Monitor 1|:/images/display_16px.png",
                                                  "Open Detached on Monitor 2|:/images/display_16px.png",
                                                  "Open Detached on Monitor 3|:/images/display_16px.png"};
  }
  void contextMenuFollowsTheScreens() {
    QFETCH(int, screens);
    QFETCH(QStringList, head);
    GuiScript script;
    QList<QRect> rects;
    // Places the screens side by side, each 1920 wide: for three they begin at x 0, 1920 and 3840.
    for (int i = 0; i < screens; ++i) rects << QRect(i * 1920, 0, 1920, 1080);
    script.SetScreens(rects);
    auto dialog = MakeDialog();
    QMenu menu;
    QCOMPARE(dialog->InitContextMenu(&menu), 1);
    // Only the opening entries depend on the number of screens; the tail has to be the same for
    // both rows.
    QCOMPARE(Entries(&menu), head + kContextTail);
    QCOMPARE(Entries(SubMenu(&menu, "View Disk Space Usage By")), kChartsMenu);
    QCOMPARE(Entries(SubMenu(&menu, "Save Consolidated Summary To")), kContextConsolidated);
    QCOMPARE(Entries(SubMenu(&menu, "Save Analysis Summary To")), kContextSummary);
    QCOMPARE(Entries(SubMenu(&menu, "Export Reports To")), kExportMenu);
    QCOMPARE(Data(SubMenu(&menu, "Export Reports To")), kExportCodes);
    // Both submenus offer the same modes. Data leaves separators out, so the zeros of kSpaceModes
    // are dropped before the comparison.
    for (const char* title : {"View Disk Space Per Host", "View Disk Space Per Share"}) {
      QList<uint> modes;
      for (uint mode : kSpaceModes)
        if (mode != 0) modes << mode;
      QCOMPARE(Data(SubMenu(&menu, title)), modes);
    }
    // The texts count from 1 and the data from 0: "Open Detached on Monitor 1" carries 0. These
    // are also the numbers passed on after -screen.
    if (screens > 1) {
      QList<uint> data;
      for (QAction* action : menu.actions())
        if (action->text().startsWith("Open Detached on")) {
          data << action->data().toUInt();
          QVERIFY(action->actionGroup() != nullptr);
        }
      QCOMPARE(data, QList<uint>({0, 1, 2}));
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A right click on the list pops that menu up at the pointer.
  void rightClickPopsTheMenu() {
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QStringList shown;
    // Queued before the event is sent, because the menu may hold sendEvent in its own event loop
    // until it closes. The timer fires in there, reads the entries and closes the menu so that the
    // test can go on.
    QTimer::singleShot(0, this, [&shown] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // When no menu is up, the list stays empty and the QVERIFY after the event fails.
      if (popup == nullptr) return;
      shown = Entries(popup);
      popup->close();
    });
    QWidget* viewport = dialog->GetReportsView()->viewport();
    // Sent to the viewport, which is the widget under the pointer in a scrolling view. The event
    // takes the place in local and in global coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), viewport->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(viewport, &event);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), QString("Open Report ...|:/images/options_16px.png|OpenReport()"));
  }

  // Opening asks for a selected current row: none at all, or one that is
  // current but not selected.
  void openingNeedsASelectedRow_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("text");
    QTest::newRow("open, no row") << "OpenReport" << false << "Select a report to open";
    QTest::newRow("open, not selected") << "OpenReport" << true << "Select a report to open";
    QTest::newRow("detached, no row") << "OpenReportDetached" << false << "Please, select a report to open.";
    QTest::newRow("detached, not selected") << "OpenReportDetached" << true << "Please, select a report to open.";
  }
  void openingNeedsASelectedRow() {
    QFETCH(QString, slot);
    QFETCH(bool, current);
    QFETCH(QString, text);
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    QTreeWidget* view = dialog->GetReportsView();
    if (current) {
      view->setCurrentItem(view->topLevelItem(1));
      // Clearing the selection leaves the current row as it is, which gives the state wanted here:
      // current but not selected.
      view->clearSelection();
    } else {
      view->setCurrentItem(nullptr);
    }
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    // Called by name, so that the row of the data table can choose the slot.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), qPrintable(slot)));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, text);
    // Refusing must also start no detached viewer, whichever of the two slots was called.
    QVERIFY(script.Launches().isEmpty());
  }

  // A double click opens the row's report in the results dialog.
  void doubleClickShowsTheResults() {
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    QTreeWidgetItem* row = SelectRow(dialog.get(), m_ids[1]);
    QVERIFY(row != nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    GuiScript script;
    // The progress window comes before the results. RunLoop lets it run its own event loop, so the
    // real load can finish, instead of answering it at once.
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    script.ExpectDialog("KVX_SizeResultsDlg", "");
    QTreeWidget* view = dialog->GetReportsView();
    // The rectangle is in viewport coordinates and needs a laid out view, which is why the dialog
    // was shown first.
    const QPoint cell = view->visualItemRect(row).center();
    // A user's double click begins with an ordinary click, so one is sent first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
  }

  // Every report comes through the loader under its progress window,
  // whatever the files its record claims; whole.
  void reportsComeThroughTheLoader_data() {
    QTest::addColumn<uint32_t>("files");
    QTest::newRow("99999 files") << 99999u;
    QTest::newRow("100000 files") << 100000u;
  }
  void reportsComeThroughTheLoader() {
    // The file count also gives the seconds of the report time: 99999 % 60 is 39 and 100000 % 60
    // is 40, so the runs are at 08:00:39 and 08:00:40. A further count needs a remainder of its
    // own, and one from 10 up to keep two digits.
    QFETCH(uint32_t, files);
    // Another time each: the server keeps one record of the same run.
    const uint32_t id = Upload(
        {"big", "Big", "srv-09", "/srv/big", "big", "2024/07/01", QString("08:00:%1").arg(files % 60).toStdString()},
        files);
    QVERIFY(id != 0xFFFFFFFFu);
    auto dialog = MakeDialog();
    GuiScript script;
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    // The loader is called directly with the id and the file count, so no row has to be selected
    // and the list is not filled.
    QCOMPARE(dialog->LoadReport(id, files, &report), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(report.GetTotalFiles(), files);
  }

  // Closing the progress window of a large download stops it: "Operation
  // Canceled" and no results. The server's answers are held until then.
  void cancelledDownloadOpensNothing() {
    const uint32_t id = Upload({"large", "Large", "srv-09", "/srv/large", "large", "2024/07/02", "08:00:00"}, 100000);
    QVERIFY(id != 0xFFFFFFFFu);
    // Declared before the proxy, whose callback refers to it, so it outlives the proxy. It is
    // atomic because the callback may be asked on another thread than the one that sets it.
    std::atomic<bool> hold{false};
    QvHoldProxy proxy(m_server->Port(), [&hold] { return hold.load(); });
    QVERIFY(proxy.Port() != 0);
    QTemporaryDir pins;
    const QByteArray home = qgetenv("QUORVELLA_HOME");
    // For the time of the connection the program's home is a temporary directory, so what the
    // client keeps there about the proxy does not mix with the real home and disappears with the
    // test.
    qputenv("QUORVELLA_HOME", QFile::encodeName(pins.path()));
    KVX_QuorvellaInterface server;
    uint32_t status = 0, login = 0, user = 0, permissions = 0;
    const bool connected = server.Connect("127.0.0.1", proxy.Port(), 10000, &status) &&
                           server.Login(kQvClnAdmin, kQvClnPassword, &login, &user, &permissions) && login == 1;
    // Restored before the check, because a failing QVERIFY returns at once and would leave the
    // later tests with the temporary home.
    qputenv("QUORVELLA_HOME", home);
    QVERIFY(connected);

    auto dialog = MakeDialog(&server);
    // The list is read while the proxy still passes everything on; once hold is set, this call
    // would wait for an answer.
    QCOMPARE(dialog->FillDialog(), 1);
    QVERIFY(SelectRow(dialog.get(), id) != nullptr);
    HookedScript script;
    // Every answer from here on is held until the box: the download cannot
    // end before the window is closed.
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog& d) {
      // Presses the window's own Cancel button, so the cancelling goes through the dialog's code;
      // the Reject returned matches it.
      Button(&d, "Cancel")->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    // The held answers are let go just before the message box is answered, so that whatever still
    // waits for the server can finish.
    script.beforeBox = [&proxy] { proxy.Release(); };
    // Set only now, after the login and the list, so that the download is what gets held.
    hold.store(true);
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "OpenReport"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString("Operation Canceled"));
    // The results dialog is looked for by class name among the dialogs that were opened, since a
    // cancelled load must not show a partial report.
    QVERIFY(!script.Dialogs().join("\n").contains("KVX_SizeResultsDlg"));
  }

  // A stored report damaged on the server's disk: opening it says one line, naming the report, the server and the
  // reason (no function, no temporary copy), and no box of a server that
  // "did not send it".
  void damagedReportIsSaidOnce() {
    const uint32_t files = 3;
    const uint32_t id = Upload(
        {"dmg", "Damaged", "srv-10", "/srv/dmg", "0a1b2c3d-0000-4000-8000-000000000010", "2024/07/03", "09:00:03"},
        files);
    QVERIFY(id != 0xFFFFFFFFu);
    char stored[4096] = {};
    // The server runs on this machine, so the path it names can be opened directly by the test.
    QVERIFY(m_server->Seed()->GetReportFileName(id, stored));
    QFile file(QString::fromUtf8(stored));
    // Opened for reading and writing, which keeps the contents; the resize then cuts the file to
    // its first 100 bytes. The server's list still has the report, so the row can be selected.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(100));
    file.close();
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    QVERIFY(SelectRow(dialog.get(), id) != nullptr);
    GuiScript script;
    // The loader's window shows the load's end; its Close is the user's.
    script.ExpectDialog("KVX_ProgressDlgEx", "", [](QDialog& d) {
      // The wait keeps events running until the Close button appears, for up to 60 seconds. If it
      // never does, nothing is clicked and the handler still returns.
      if (QTest::qWaitFor([&] { return Button(&d, "Close") != nullptr; }, 60000)) Button(&d, "Close")->click();
      return KVX_DialogHandler::Reject;
    });
    // Started only after the list was filled, so that the count of lines below covers just the
    // opening.
    LogLines log;
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "OpenReport"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
    QVERIFY(!script.Dialogs().join("\n").contains("KVX_SizeResultsDlg"));
    const QStringList lines = log.Lines();
    // Exactly one level 5 line: a second message about the same failure, from the loader or the
    // connection, would break the test.
    QCOMPARE(lines.size(), 1);
    // The text is converted within the one expression, because the byte array it is taken from
    // ends with it.
    const QString said = QString::fromUtf8(KVX_WithoutSpeaker(lines[0].toUtf8().constData()));
    QVERIFY2(said.startsWith(QString("Report %1 of Quorvella Server @ 127.0.0.1:%2 cannot be opened: its file is not "
                                     "a sound report (")
                                 .arg(id)
                                 .arg(m_server->Port())),
             qPrintable(said));
    // Neither a stored file name nor a path in the temporary directory may show up in what the
    // user reads.
    QVERIFY2(!said.contains(".qvx") && !said.contains(QDir::tempPath()), qPrintable(said));
  }

  // One screen: "Open Detached ..." starts this program on the selected
  // report with the saved connection and no password; three screens: each
  // monitor entry adds its screen number from 0.
  void detachedViewerGetsAnArgumentVector_data() {
    QTest::addColumn<int>("screens");
    QTest::addColumn<QString>("entry");
    // The arguments expected after the common ones; empty for one screen, as no -screen is passed
    // then.
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("one screen") << 1 << "Open Detached ..." << QStringList{};
    // The names and entries count monitors from 1 and the argument from 0, so "Open Detached on
    // Monitor 3" expects "-screen", "2".
    for (int i = 0; i < 3; ++i)
      QTest::newRow(qPrintable(QString("monitor %1").arg(i + 1)))
          << 3 << QString("Open Detached on Monitor %1").arg(i + 1) << QStringList{"-screen", QString::number(i)};
  }
  void detachedViewerGetsAnArgumentVector() {
    QFETCH(int, screens);
    QFETCH(QString, entry);
    QFETCH(QStringList, tail);
    GuiScript script;
    QList<QRect> rects;
    for (int i = 0; i < screens; ++i) rects << QRect(i * 1920, 0, 1920, 1080);
    script.SetScreens(rects);
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    QVERIFY(SelectRow(dialog.get(), m_ids[2]) != nullptr);
    QMenu menu;
    dialog->InitContextMenu(&menu);
    // Stays null when no entry has exactly this text, which the check below turns into a failure
    // before the trigger.
    QAction* action = nullptr;
    for (QAction* candidate : menu.actions())
      if (candidate->text() == entry) action = candidate;
    QVERIFY(action != nullptr);
    action->trigger();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Launches().size(), 1);
    QStringList argv = script.Launches()[0];
    // takeFirst removes the program path, which depends on where the test runs, so the rest can be
    // compared as a fixed list. The emptiness test must come first, as takeFirst needs an element.
    QVERIFY(!argv.isEmpty() && QFileInfo(argv.takeFirst()).isExecutable());
    const QStringList expected = QStringList{"-vdr", QString::number(m_ids[2]), "-conf_name", "qvtest", "-host",
                                             "127.0.0.1", "-port", QString::number(m_server->Port()), "-user",
                                             kQvClnAdmin} + tail;
    QCOMPARE(argv, expected);
    // Looks for the option as well as for the password itself inside any argument, so passing it
    // under another name would fail too.
    QVERIFY(!argv.contains("-password") && !argv.join(" ").contains(kQvClnPassword));
  }

  // A failed start is only logged.
  void failedDetachedStartIsLogged() {
    GuiScript script;
    // Makes each launch of this script report failure, without starting a process.
    script.SetLaunchResult(0);
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    QVERIFY(SelectRow(dialog.get(), m_ids[0]) != nullptr);
    LogLines log;
    // Called directly with the largest unsigned long, far from the screen numbers counted from 0.
    // The 0 returned is how the dialog passes the failed launch on.
    QCOMPARE(dialog->OpenReportDetached(static_cast<unsigned long>(-1)), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
    QVERIFY2(log.Lines().join("\n").contains("KVX_SizeReportsDlg::OpenReportDetached: cannot execute monitor command"),
             qPrintable(log.Lines().join("\n")));
  }

  // The window's "View All Reports" opens the browser on a connection of its
  // own, the window's poll going on meanwhile; without a connection it says
  // so.
  void windowOpensTheBrowser() {
    // The window connects by itself from saved settings, so both the trust and the connection have
    // to be stored before it is created.
    QVERIFY(m_server->TrustInClient());
    QVERIFY(m_server->SaveConnection());
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(window->InitConfig() && window->InitGui(qApp));
    // The connection is made while events run, so the test waits for the interface, for up to 60
    // seconds, instead of expecting it right after InitGui.
    QTRY_VERIFY_WITH_TIMEOUT(window->GetInterface() != nullptr, 60000);
    char host[260] = {};
    QVERIFY(KVX_GetHostName(host, sizeof(host)));
    // Starts at -1 so that a handler that did not run cannot pass for the 0 expected.
    int lock = -1;
    QString reports;
    QString parent;
    GuiScript script;
    script.ExpectDialog("KVX_SizeReportsDlg", QString("Disk Space Analysis Reports @ %1").arg(host), [&](QDialog& d) {
      // Read while the browser is open: 0 here means that the window's poll is not locked out
      // meanwhile. Everything needed is copied, since the dialog is gone after the handler.
      lock = window->GetUpdateLock();
      reports = d.findChild<QLabel*>("reports")->text();
      parent = d.parentWidget() != nullptr ? d.parentWidget()->metaObject()->className() : QString();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewAllReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lock, 0);
    QCOMPARE(window->GetUpdateLock(), 0);
    KVX_SizeReportIndex stored(nullptr, nullptr, nullptr);
    uint32_t status = 0;
    // The total is asked from the server and not fixed at 3, because earlier tests have added
    // reports.
    QVERIFY(m_server->Seed()->GetReportIndex(0, &status, &stored));
    QCOMPARE(reports, QString("Reports: %1").arg(stored.Count()));
    QCOMPARE(parent, QString("KVX_QuorvellaCln"));
    // This check takes the full signature with its parentheses, while invokeMethod takes the bare
    // name.
    QVERIFY(KVX_QuorvellaCln::IsSlotAvailable("ViewAllReports()"));

    // From here the same slot has to end in an error box instead of the browser. The second script
    // keeps its expectation apart from those already met.
    window->Disconnect();
    GuiScript offline;
    offline.ExpectBox("Error", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewAllReports"));
    QVERIFY2(offline.Ok(), qPrintable(offline.Report()));
  }

  // Refresh asks the server again; a filter typed but not applied is
  // applied with it. Last: it leaves one more report on the server.
  void refreshRefetchesTheIndex() {
    auto dialog = MakeDialog();
    QCOMPARE(dialog->FillDialog(), 1);
    // Taken from the dialog's own index, as the number depends on the tests that ran before.
    const uint before = dialog->GetReportIndex()->Count();
    const uint32_t added = Upload({"docs", "Later", "srv-03", "/srv/later", "id-4", "2024/06/01", "09:00:00"});
    QVERIFY(added != 0xFFFFFFFFu);
    // The upload went past the dialog, so its counter must stay at the old number until Refresh is
    // pressed.
    QCOMPARE(Text(dialog.get(), "reports"), QString("Reports: %1").arg(before));
    // setText without the Return key leaves the filter typed but not applied; Refresh has to apply
    // it.
    dialog->findChild<QLineEdit*>("filterValue")->setText("docs");
    Button(dialog.get(), "Refresh")->click();
    QCOMPARE(Text(dialog.get(), "reports"), QString("Reports: %1").arg(before + 1));
    // Both remaining reports have the command "docs". The new one is dated 2024/06/01 and the
    // seeded one 2024/05/01, so the new one stands first.
    QCOMPARE(Ids(dialog.get()), QList<uint>({added, m_ids[0]}));
  }
};

// Creates the application object that the widgets and qApp need, then runs the tests. The moc file
// is included after it because the classes with Q_OBJECT are defined in this source file and not
// in a header.
QTEST_MAIN(TstReportsDlg)
#include "tst_reports_dlg.moc"
