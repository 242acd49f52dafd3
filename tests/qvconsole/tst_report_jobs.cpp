// The jobs of the reports dialog against a real server holding three
// reports: "docs" analysed twice (the first is then old) and "media" once.
// Summaries and the consolidated document, export and import, deleting and
// archiving, the file search, charts, top lists and the hosts, users and
// history views each run from the dialog's selection or filter row.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>

#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_ConsReportDlg.h"
#include "libtrestleui/KVX_FindDialog.h"
#include "libtrestleui/KVX_SearchResultsDlg.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "qvconsole/reportsui/KVX_SizeHostsDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/store_fixture.h"
#include "tests/qvconsole/client_server.h"

namespace {

// An upper bound, not a delay: each wait that uses it ends as soon as its condition holds, so a
// generous value costs time only when something has gone wrong.
constexpr int kWaitMs = 60000;

// A progress window closes by itself on success; on failure or cancel it
// stays to show it, and the script closes it.
KVX_DialogHandler::Verdict LetFinish(QDialog& d) {
  QTest::qWaitFor(
      [&] { return !d.isVisible() || d.windowTitle() == "Error" || d.windowTitle() == "Canceled"; }, kWaitMs);
  return KVX_DialogHandler::Reject;
}

// Every level 5 line reported while it lives.
class LogLines {
 public:
  // Registers this object as the callback's context and clears the callback again before the
  // object goes. Another collector created in the meantime would take over the callback.
  LogLines() { KVX_SetErrorCallback(&LogLines::Add, this); }
  ~LogLines() { KVX_SetErrorCallback(nullptr, nullptr); }
  QStringList Lines() {
    QMutexLocker lock(&m_mutex);
    return m_lines;
  }

 private:
  // Takes the lock because a job may report from a thread other than the one that runs the test.
  // Only level 5 is kept, neither lower nor higher ones.
  static int Add(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<LogLines*>(context);
    QMutexLocker lock(&self->m_mutex);
    if (message->level == 5) self->m_lines << QString::fromUtf8(message->text);
    return 1;
  }
  // Guards m_lines. Lines() hands out a copy made under the lock, so callers can search it freely
  // while more lines arrive.
  QMutex m_mutex;
  QStringList m_lines;
};

// Also records the folder each chooser opened in.
class RecordingScript : public GuiScript {
 public:
  // Notes the suggested path and then lets the base class give the scripted answer, so recording
  // does not change how the dialog behaves.
  QString OnFile(int kind, const QString& caption, const QString& dir, const QString& filter) override {
    dirs << dir;
    return GuiScript::OnFile(kind, caption, dir, filter);
  }
  QStringList dirs;
};

// Joins title and text as "Message|text", in the order the boxes came up. Comparing the whole list
// therefore checks the titles, the texts and that there was no further box.
QStringList BoxTexts(const KVX_DialogScript& script) {
  QStringList texts;
  for (const KVX_BoxRecord& box : script.Boxes()) texts << box.title + "|" + box.text;
  return texts;
}

// Keeps the order of the chart's own value list, which lets a test check the sorting as well as
// the names.
QStringList Values(KVX_ChartData* chart) {
  QStringList names;
  for (auto* item = chart->GetValueList()->GetHead(); item != nullptr; item = item->GetNext())
    names << QString::fromUtf8(item->GetPayload()->name);
  return names;
}

// The reports dialog over a connection, with the server's configuration.
struct Reports {
  // The order of these members matters: user is built on pointers to config and options, and the
  // dialog is given all three. Destruction runs the other way round, so the dialog goes first.
  KVP_Config config{135};
  KVX_ConfigObj options{"Options"};
  KVX_SizeConfigUser user{&config, &options};
  std::unique_ptr<KVX_SizeReportsDlg> dialog;

  // Fetches the product configuration before the user configuration that is read with it, and
  // makes the dialog only when both are loaded. The list is still empty afterwards: call Fill
  // before using View, IndexCount, Ids or Select.
  explicit Reports(KVX_QuorvellaInterface* client) {
    client->GetProductConfig(&config);
    client->GetUserConfig(&config, &user);
    dialog = std::make_unique<KVX_SizeReportsDlg>(nullptr, &config, &user, nullptr, &options, "", client,
                                                  "127.0.0.1");
  }
  bool Fill() { return dialog->FillDialog() == 1; }
  QTreeWidget* View() { return dialog->GetReportsView(); }
  uint32_t IndexCount() { return dialog->GetReportIndex()->Count(); }

  // Report ids of a command, oldest first.
  QList<uint32_t> Ids(const char* command) {
    // Goes through the dialog's report index by exact command name. The sort makes the smallest id
    // the first entry, which the tests take as the oldest report; for "docs" entry 0 is the old
    // one and entry 1 the newest.
    QList<uint32_t> ids;
    for (auto* item = dialog->GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext())
      if (strcmp(item->GetPayload()->GetCommandName(), command) == 0) ids << item->GetPayload()->GetReportId();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Selects the rows of these reports; the current row is the first of them
  // (selected), or a row left unselected when current is false.
  void Select(const QList<uint32_t>& ids, bool current = true) {
    // Works in two passes. The first looks for a wanted row and an unwanted row to serve as the
    // current one, the second sets the selection of every row. With no suitable row the view ends
    // up without a current row.
    QTreeWidget* view = View();
    view->clearSelection();
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* other = nullptr;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = view->topLevelItem(i);
      if (ids.contains(item->data(0, Qt::UserRole).toUInt())) {
        if (first == nullptr) first = item;
      } else if (other == nullptr) {
        other = item;
      }
    }
    // NoUpdate moves the current row without touching the selection. With the "docs" ids and
    // current set to false, the row of "media" becomes current and stays unselected while both
    // "docs" rows are selected.
    view->setCurrentItem(current ? first : other, 0, QItemSelectionModel::NoUpdate);
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = view->topLevelItem(i);
      item->setSelected(ids.contains(item->data(0, Qt::UserRole).toUInt()));
    }
  }
  // The dialog lives in the calling thread, so the slot runs at once and all the dialogs it opens
  // are over when this returns. A failed QVERIFY leaves only this helper; the test is marked as
  // failed but goes on.
  void Invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(dialog.get(), slot)); }
  // The action can live on the stack because the slot runs before this function returns. Its data
  // is the number a menu entry would carry, such as 3 for the export or 0 and 1 for the two top
  // lists.
  void InvokeAction(const char* slot, uint32_t data) {
    QAction action(nullptr);
    action.setData(data);
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), slot, Q_ARG(QAction*, &action)));
  }
  // Sets the filter row and refills.
  void Filter(const QString& field, const QString& op, const QString& value) {
    // The boxes are recognised by what they contain: each one is searched for both texts and
    // changed only where one is found. A text that no box offers is passed over, so the spelling
    // has to match the entries.
    const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
    for (QComboBox* box : boxes) {
      if (box->findText(field) >= 0) box->setCurrentIndex(box->findText(field));
      if (box->findText(op) >= 0) box->setCurrentIndex(box->findText(op));
    }
    // Takes the first line edit found in the dialog as the value field. The text alone changes
    // nothing yet; FilterReports applies the row and refills the list.
    dialog->findChild<QLineEdit*>()->setText(value);
    Invoke("FilterReports");
  }
};

// Every text the dialog's lists, trees and combo boxes show.
QStringList ShownTexts(QDialog& d) {
  // Combo boxes contribute every entry, not just the current one, so a name counts as shown even
  // when it can only be picked from a list.
  QStringList texts;
  for (QTreeWidget* tree : d.findChildren<QTreeWidget*>()) {
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) items << tree->topLevelItem(i);
    // Walks each tree level by level: a row is taken from the front and its children are put at
    // the end, so nested rows are reached at any depth without recursion.
    while (!items.isEmpty()) {
      QTreeWidgetItem* item = items.takeFirst();
      for (int c = 0; c < item->columnCount(); ++c) texts << item->text(c);
      for (int i = 0; i < item->childCount(); ++i) items << item->child(i);
    }
  }
  for (QListWidget* list : d.findChildren<QListWidget*>())
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  for (QComboBox* box : d.findChildren<QComboBox*>())
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  return texts;
}

}  // namespace

// The tests share one server, and several of them count on exactly three reports. A test that adds
// or deletes some has to restore that number before it ends; the one that leaves a further report
// behind is therefore declared last.
class TstReportJobs : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  std::string m_docs;
  std::string m_media;

  // False on a short write too, because later tests depend on the exact sizes. The file is closed
  // when the QFile goes out of scope, so the content is in place before an analysis starts.
  bool WriteFile(const std::string& path, int bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
  }

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    m_docs = (m_server->ServerRoot() + "/docs").toStdString();
    m_media = (m_server->ServerRoot() + "/media").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(m_docs + "/sub")) && QDir().mkpath(QString::fromStdString(m_media)));
    // The sizes return in later checks: "docs" holds 100 + 300 + 50 = 450 bytes, of which 400 are
    // in text files, and "media" holds 4000 in a single file.
    QVERIFY(WriteFile(m_docs + "/a.txt", 100) && WriteFile(m_docs + "/sub/b.txt", 300) &&
            WriteFile(m_docs + "/notes.md", 50) && WriteFile(m_media + "/clip.png", 4000));
    const uint32_t docs = m_server->AddCommand("docs", m_docs);
    const uint32_t media = m_server->AddCommand("media", m_media);
    QVERIFY(docs != 0xFFFFFFFFu && media != 0xFFFFFFFFu);
    QVERIFY(m_server->RunCommand(docs));
    // Reports are told apart by their time to the second: the second run
    // starts in the next one.
    char first[64], now[64];
    // Taken after the first run has ended. Waiting for the formatted time to change therefore puts
    // the start of the second run in a later second than any part of the first.
    KVX_GetTimeString(first, sizeof first);
    QVERIFY(QTest::qWaitFor([&] { return strcmp(KVX_GetTimeString(now, sizeof now), first) != 0; }, 5000));
    QVERIFY(m_server->RunCommand(docs));
    QVERIFY(m_server->RunCommand(media));
  }
  void cleanupTestCase() { m_server.reset(); }

  // Jobs that need a selected current row refuse without one, even when
  // other rows are selected.
  void selectionMessages_data() {
    // The first column names a slot of the dialog, invoked by name, and the second holds the full
    // text of its refusal, which differs from job to job.
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("message");
    QTest::newRow("consolidated") << "SaveConsReportPdf" << "Select one or more disk space analysis reports.";
    QTest::newRow("archive") << "ArchiveOldReports" << "Select one or more reports to archive.";
    QTest::newRow("delete old") << "DeleteOldReports" << "Select one or more old reports to delete.";
    QTest::newRow("delete") << "DeleteAllReports" << "Select one or more reports to delete.";
    QTest::newRow("search") << "SearchFiles" << "Select one or more analysis reports.";
    QTest::newRow("chart") << "ViewChartExtensions" << "Select one or more disk space analysis reports.";
  }
  void selectionMessages() {
    QFETCH(QString, slot);
    QFETCH(QString, message);
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    // Both "docs" rows are selected while the unselected "media" row is current. The jobs must
    // refuse on the state of the current row, not on the number of selected rows.
    reports.Select(reports.Ids("docs"), false);
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    reports.Invoke(slot.toLatin1().constData());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(BoxTexts(script), QStringList{"Message|" + message});
    // Export answers the same way, with its own text.
    GuiScript exportScript;
    // A script of its own, so its record holds just the box of the export.
    exportScript.ExpectBox("Message", QMessageBox::Ok);
    reports.InvokeAction("ExportReports", 3);
    QCOMPARE(BoxTexts(exportScript), QStringList{"Message|Select one or more reports to export."});
  }

  // An empty list has nothing to summarise; without a selected current row
  // the summary takes every shown row into a PDF at the offered name.
  void summary() {
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    // A name that no command has, to get an empty list without deleting anything on the server.
    reports.Filter("Command Name", "Equals", "nothing of that name");
    QCOMPARE(reports.View()->topLevelItemCount(), 0);
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.Invoke("SaveSummaryReportPdf");
      QCOMPARE(BoxTexts(script), QStringList{"Message|No data to save a summary report."});
    }
    reports.Filter("Command Name", "Equals", "");
    QCOMPARE(reports.View()->topLevelItemCount(), 3);
    // Leaves a current row that is not selected. For the summary this is no refusal but a request
    // for all shown rows, so both commands have to turn up in the PDF.
    reports.Select({}, false);
    QTemporaryDir out;
    const QString pdf = out.path() + "/summary.pdf";
    RecordingScript script;
    uint32_t flags = 0;
    // The expectations follow the job's steps: options, file name, progress window. No box is
    // queued, as this job ends without one when it succeeds.
    script.ExpectDialog("KVX_SummaryReportDlg", "Analysis Summary Report", [&](QDialog& d) {
      // Counts the check boxes of the dialog, one for each thing the summary can include.
      flags = d.findChildren<QCheckBox*>().size();
      return KVX_DialogHandler::Accept;
    });
    script.ExpectFile(KVX_DialogRunner::SaveFile, pdf);
    script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    reports.Invoke("SaveSummaryReportPdf");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(flags, 22u);
    char home[4096];
    // The expected folder is asked for with the library's own function. The optional slash in the
    // pattern below allows for a folder that is returned with a slash at its end.
    QVERIFY(KVX_GetUserDir(home, sizeof home));
    QCOMPARE(script.dirs.size(), 1);
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(QString::fromUtf8(home)) +
                                "/?/Quorvella Summary Report \\d{4}-\\d\\d-\\d\\d \\d{6}\\.pdf$")
                 .match(script.dirs[0])
                 .hasMatch(),
             qPrintable(script.dirs[0]));
    // The trailing "-" sends the text to standard output, so the PDF is read back without another
    // file. A failure prints the first 400 characters of what was found.
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    QVERIFY(text.waitForFinished(kWaitMs));
    QCOMPARE(text.exitCode(), 0);
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(body.contains("docs") && body.contains("media"), qPrintable(body.left(400)));
  }

  // The consolidated dialog offers the default modes, count and title;
  // cancelled, nothing more happens.
  void consolidatedDefaults() {
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    reports.Select(reports.Ids("docs"));
    QList<uint32_t> modes;
    int count = 0;
    QString title;
    GuiScript script;
    script.ExpectDialog("KVX_ConsReportDlg", "", [&](QDialog& d) {
      // The cast relies on the script having matched the dialog by its class name.
      auto& cons = static_cast<KVX_ConsReportDlg&>(d);
      for (int i = 0; i < cons.GetModeList()->count(); ++i)
        modes << cons.GetModeList()->item(i)->data(Qt::UserRole).toUInt();
      count = cons.GetCountBox()->value();
      title = cons.GetTitleEdit()->text();
      // Ends the job before a file is chosen. The script expects nothing more, so a chooser or
      // progress window opening after a cancel would not match it.
      return KVX_DialogHandler::Reject;
    });
    reports.Invoke("SaveConsReportHtml");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(modes, (QList<uint32_t>{100, 101, 115, 102, 104, 105, 106, 107, 108, 109, 117, 118, 119, 103}));
    QCOMPARE(count, 45);
    QCOMPARE(title, QString("Quorvella Consolidated Report"));

    // Accepted, the document is written and the user told so.
    QTemporaryDir out;
    const QString html = out.path() + "/cons.html";
    GuiScript save;
    save.ExpectDialog("KVX_ConsReportDlg", "", [](QDialog& d) {
      // The title is changed before the dialog is accepted, so finding it in the file shows that
      // the input reached the document and not just the default title.
      static_cast<KVX_ConsReportDlg&>(d).GetTitleEdit()->setText("Team Shares");
      return KVX_DialogHandler::Accept;
    });
    save.ExpectFile(KVX_DialogRunner::SaveFile, html);
    save.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    save.ExpectBox("Message", QMessageBox::Ok);
    reports.Invoke("SaveConsReportHtml");
    QVERIFY2(save.Ok(), qPrintable(save.Report()));
    QCOMPARE(BoxTexts(save), QStringList{"Message|Operation Successfully Completed"});
    QFile file(html);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Team Shares"));
  }

  // Old reports: none among the newest; archiving into a folder that cannot
  // be written is refused at once, in one box with the reason, and every
  // report stays on the server.
  void oldReports() {
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    const QList<uint32_t> docs = reports.Ids("docs");
    QCOMPARE(docs.size(), 2);
    // The second, newer "docs" report and the only "media" report: each is the latest of its
    // command, so neither is old.
    reports.Select({docs[1], reports.Ids("media")[0]});
    QTemporaryDir out;
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.Invoke("DeleteOldReports");
      // Archiving asks for the folder before it finds that there is nothing to archive, whereas
      // deleting answers straight away. This is why only the second job has a chooser in the
      // script.
      script.ExpectFile(KVX_DialogRunner::ExistingDirectory, out.path());
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.Invoke("ArchiveOldReports");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(BoxTexts(script),
               (QStringList{"Message|No old reports to delete.", "Message|No old reports to archive."}));
    }
    // Root writes anywhere a mode allows: /proc takes no file from anyone.
    QTemporaryDir locked;
    QString target = "/proc";
    if (geteuid() != 0) {
      target = locked.path();
      // Without the owner's write permission no file can be created in this folder, though it can
      // still be listed and entered.
      QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    }
    reports.Select(docs);  // only the first is old
    LogLines log;
    GuiScript script;
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, target);
    // No progress window is expected before the error, so the refusal has to come before the job
    // is started.
    script.ExpectBox("Error", QMessageBox::Ok);
    reports.Invoke("ArchiveOldReports");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QStringList boxes = BoxTexts(script);
    QCOMPARE(boxes.size(), 1);
    // The reason has to read as one plain sentence: it starts with a capital letter, ends with a
    // full stop, and holds no colon or underscore, which rules out a chain of messages or an
    // internal name.
    QVERIFY2(QRegularExpression(QString("^Error\\|Cannot archive the reports to %1: [A-Z][^:_]+\\.$")
                                    .arg(QRegularExpression::escape(target)))
                 .match(boxes.first())
                 .hasMatch(),
             qPrintable(boxes.first()));
    // The box is the only place where this refusal is told; the log must not repeat it.
    QVERIFY2(log.Lines().filter("Cannot archive").isEmpty(), qPrintable(log.Lines().join("\n")));
    // Loads the list again, so the count comes from the server and not from what the dialog held
    // before the failed job.
    QVERIFY(reports.Fill());
    QCOMPARE(reports.IndexCount(), 3u);
  }

  // Export of two reports as report files, their deletion, and their import
  // back: the list shows the server's state after each.
  void exportDeleteImport() {
    // The steps build on each other: the files written by the export are damaged and restored, the
    // reports are deleted, and the same files are imported. A step moved out of this order would
    // find other files or another number of reports.
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    const QList<uint32_t> docs = reports.Ids("docs");
    QCOMPARE(docs.size(), 2);
    QTemporaryDir out;
    reports.Select(docs);
    {
      GuiScript script;
      script.ExpectFile(KVX_DialogRunner::ExistingDirectory, out.path());
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      reports.InvokeAction("ExportReports", 3);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    QStringList files = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    // The id is padded with zeros to six digits, so report 7 is expected as
    // quorvella_report_000007.qvr. The padding also makes the order by name the same as the order
    // by id.
    const QStringList expected = {QString("quorvella_report_%1.qvr").arg(docs[0], 6, 10, QChar('0')),
                                  QString("quorvella_report_%1.qvr").arg(docs[1], 6, 10, QChar('0'))};
    QCOMPARE(files, expected);
    // Again, where one name holds another file (another server's export):
    // that file is kept and the report named; the one already there counts.
    QByteArray exported;
    {
      QFile other(out.path() + "/" + expected[1]);
      QVERIFY(other.open(QIODevice::ReadOnly));
      // Kept so that the real report can be put back later, since the import needs both files
      // intact.
      exported = other.readAll();
      other.close();
      // Removing the file and opening it again leaves only the foreign text under the report's
      // name.
      QVERIFY(other.remove() && other.open(QIODevice::WriteOnly) && other.write("another server's") > 0);
    }
    {
      GuiScript script;
      script.ExpectFile(KVX_DialogRunner::ExistingDirectory, out.path());
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      // Just one of the two reports is named. The file of docs[0] already holds that same report,
      // so it counts as exported and is not mentioned.
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.InvokeAction("ExportReports", 3);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(BoxTexts(script),
               QStringList{QString("Message|Reports not exported: their file names hold other files, which are "
                                   "kept as they are:\nReport %1 - %2/%3 is there already and holds another file")
                               .arg(docs[1])
                               .arg(out.path(), expected[1])});
    }
    // The names are unchanged, so the clash was not solved by writing the report under another
    // name beside the foreign file.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files, QDir::Name), expected);
    {
      QFile other(out.path() + "/" + expected[1]);
      QVERIFY(other.open(QIODevice::ReadOnly));
      QCOMPARE(other.readAll(), QByteArray("another server's"));
      other.close();
      // Truncate is needed because the file now holds the foreign text. The size check makes sure
      // that the whole report is back before it is imported.
      QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate) && other.write(exported) == exported.size());
    }

    // One report: no plural; No deletes nothing.
    reports.Select({docs[0]});
    {
      GuiScript script;
      // Answered No, and no progress window is queued, so the deletion must not even start.
      script.ExpectBox("Warning", QMessageBox::No);
      reports.Invoke("DeleteAllReports");
      QCOMPARE(BoxTexts(script), QStringList{"Warning|Are you sure you want to delete 1 selected report?"});
    }
    reports.Select(docs);
    {
      GuiScript script;
      script.ExpectBox("Warning", QMessageBox::Yes);
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      reports.Invoke("DeleteAllReports");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(BoxTexts(script), QStringList{"Warning|Are you sure you want to delete 2 selected reports?"});
    }
    // Fill is not called here: the dialog has to refresh its index and its rows by itself after
    // the deletion, from three reports to one.
    QCOMPARE(reports.IndexCount(), 1u);
    QCOMPARE(reports.View()->topLevelItemCount(), 1);
    {
      GuiScript script;
      // Several chosen files are scripted as one answer with a line break between the paths.
      script.ExpectFile(KVX_DialogRunner::OpenFiles, out.path() + "/" + expected[0] + "\n" + out.path() + "/" +
                                                         expected[1]);
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      reports.Invoke("ImportReports");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(BoxTexts(script), QStringList());
    }
    QCOMPARE(reports.IndexCount(), 3u);
    // Only the number is compared, as the imported reports need not get their former ids back.
    // From here on the docs list and the file names stand for the exported files, not for ids on
    // the server.
    QCOMPARE(reports.Ids("docs").size(), 2);

    // The same files again: nothing is added, and the user is told.
    {
      GuiScript script;
      script.ExpectFile(KVX_DialogRunner::OpenFiles, out.path() + "/" + expected[0] + "\n" + out.path() + "/" +
                                                         expected[1]);
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.Invoke("ImportReports");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(BoxTexts(script), QStringList{"Message|Reports already stored, not imported again: 2 of 2."});
    }
    QCOMPARE(reports.IndexCount(), 3u);

    // A file that is no report among them is named; the others go as before.
    const QString junk = out.path() + "/notes.qvr";
    {
      // It has the extension of a report, so it has to be told apart by its content.
      QFile file(junk);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a report\n");
    }
    {
      GuiScript script;
      script.ExpectFile(KVX_DialogRunner::OpenFiles, junk + "\n" + out.path() + "/" + expected[0]);
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.Invoke("ImportReports");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      // The total of 2 includes the file that is no report. The two findings share one box,
      // separated by an empty line, and the exported report is handled although the bad file was
      // listed before it.
      QCOMPARE(BoxTexts(script), QStringList{"Message|Reports already stored, not imported again: 1 of 2.\n\n"
                                             "Files that are not disk space analysis reports, not imported:\n" +
                                             junk});
    }
    QCOMPARE(reports.IndexCount(), 3u);

    // A report from a host whose clock runs two days ahead is imported and
    // named, with how far ahead it was made; then it goes again.
    const QString ahead = out.path() + "/ahead.qvr";
    {
      KVX_SizeReport made(&reports.config, &reports.user, &reports.options);
      uint32_t error = 0;
      QVERIFY(made.Load(qPrintable(out.path() + "/" + expected[0]), 1, nullptr, &error));
      // Starting from a real export gives a complete report. With another host and another time it
      // is no longer one the server already holds, so it is imported instead of being counted as
      // stored.
      made.SetHostName("fasthost");
      // Counted from now and not from the report's own time: 2 * 86400 is 172800 seconds,
      // converted into the units of absolute time.
      made.SetAbsTime(KVX_GetAbsTime() + 2 * 86400 * KVX_ABS_TIME_PER_SECOND);
      QVERIFY(made.Save(qPrintable(ahead), nullptr, nullptr, &error));
    }
    {
      GuiScript script;
      script.ExpectFile(KVX_DialogRunner::OpenFiles, ahead);
      script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
      script.ExpectBox("Message", QMessageBox::Ok);
      reports.Invoke("ImportReports");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(BoxTexts(script), QStringList{"Message|Reports made ahead of the server's clock, imported:\n" + ahead +
                                             " - 2 days ahead"});
    }
    // The server chose the id, so the report is found by its host name. KVX_NO_ID marks that no
    // match has turned up.
    uint32_t fast = KVX_NO_ID;
    for (auto* item = reports.dialog->GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext())
      if (strcmp(item->GetPayload()->GetHostName(), "fasthost") == 0) fast = item->GetPayload()->GetReportId();
    QVERIFY(fast != KVX_NO_ID);
    // Deleted through the connection and not the dialog, to bring the server back to the three
    // reports later tests count on.
    QVERIFY(m_server->Seed()->DeleteReport(0, fast));
  }

  // A search over the selected reports opens the results with the files it
  // found; one that finds nothing says so instead of ending without a word.
  void searchFiles_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("found");
    QTest::newRow("text files") << "txt" << true;
    QTest::newRow("no match") << "nosuchext" << false;
  }
  void searchFiles() {
    QFETCH(QString, extension);
    QFETCH(bool, found);
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    // mid(1) leaves out the older "docs" report. Both analyses cover the same files, so with both
    // selected each text file would belong to two reports.
    reports.Select(reports.Ids("docs").mid(1) + reports.Ids("media"));
    QStringList shown;
    QStringList rules;
    GuiScript script;
    script.ExpectDialog("KVX_FindDialog", "Search Files", [&](QDialog& d) {
      KVX_SearchRuleFactory factory(nullptr, 1);
      KVX_SearchRule* rule = nullptr;
      // The rule goes into the list the dialog is editing, as if the user had added it. Should
      // AddRule fail, the search runs without the rule and the checks on the files found fail.
      auto* list = static_cast<KVX_FindDialog&>(d).GetRulesWidget();
      if (list->GetWorkingList()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID))
        static_cast<KVX_SearchRuleExt*>(rule)->SetExtData(extension.toUtf8().constData());
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    // The outcome decides what the script waits for: the results window when there are matches, a
    // message box when there are none.
    if (found)
      script.ExpectDialog("KVX_SearchResultsDlg", "", [&](QDialog& d) {
        QTreeWidget* view = static_cast<KVX_SearchResultsDlg&>(d).GetView();
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
          // Column 0 holds the path and column 3 the rule that matched.
          shown << view->topLevelItem(i)->text(0);
          rules << view->topLevelItem(i)->text(3);
        }
        return KVX_DialogHandler::Accept;
      });
    else
      script.ExpectBox("Message", QMessageBox::Ok);
    reports.Invoke("SearchFiles");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!found) {
      QCOMPARE(BoxTexts(script), QStringList{"Message|No search results to display."});
      return;
    }
    // The order of the results is not part of the test. Sorting shown alone does no harm, as both
    // rows carry the same rule text.
    shown.sort();
    const QString docs = QString::fromStdString(m_docs);
    // The two text files of "docs", one of them in a subdirectory. Neither notes.md nor the clip
    // of "media" may appear.
    QCOMPARE(shown, (QStringList{docs + "/a.txt", docs + "/sub/b.txt"}));
    // The rule that matched reads as a sentence, not as its stored code.
    QCOMPARE(rules, (QStringList{"File Extension Equals \"TXT\"", "File Extension Equals \"TXT\""}));
  }

  // A pie of extensions, the creation years as bars over the current year
  // and the 15 before, the modification week days, and a condition no file
  // meets.
  void charts() {
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    reports.Select(reports.Ids("docs").mid(1) + reports.Ids("media"));
    QStringList pie;
    QString footer;
    QStringList years;
    GuiScript script;
    // The script lists three rounds of a progress window followed by a chart window, in the order
    // in which the three slots are invoked further down.
    script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    script.ExpectDialog("KVX_ChartDlg", "Disk Space Usage Per File Extension", [&](QDialog& d) {
      auto& chart = static_cast<KVX_ChartDlg&>(d);
      pie = Values(chart.GetCharts()->GetHead()->GetPayload());
      footer = QString::fromUtf8(chart.GetCharts()->GetHead()->GetPayload()->GetFooter());
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    QStringList shownYears;
    script.ExpectDialog("KVX_BarsChartDlg", "Disk Space Usage Per Creation Year", [&](QDialog& d) {
      KVX_ChartData* chart = static_cast<KVX_BarsChartDlg&>(d).GetCharts()->GetHead()->GetPayload();
      years = Values(chart);
      // The bars as the window draws them at its own size.
      auto* view = qobject_cast<KVX_ChartView*>(d.findChild<QTabWidget*>("charts")->currentWidget());
      // Rendering comes first because the display list is read for what was drawn at this size. If
      // the current tab is no chart view or nothing could be drawn, shownYears stays empty and the
      // check below fails.
      if (view != nullptr && !view->Render(view->width(), view->height()).isNull())
        for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext())
          shownYears << QString::fromUtf8(item->GetPayload()->name);
      return KVX_DialogHandler::Accept;
    });
    // The week days carry their mode's name, as the menu does.
    script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    script.ExpectDialog("KVX_BarsChartDlg", "Disk Space Usage Per Modification Week Day");
    reports.Invoke("ViewChartExtensions");
    reports.Invoke("ViewChartCreationYear");
    reports.Invoke("ViewChartModificationWDay");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Largest first: 4000 bytes of PNG, then 100 + 300 = 400 of TXT, then 50 of MD.
    QCOMPARE(pie, (QStringList{"PNG", "TXT", "MD"}));
    char host[260] = {};
    KVX_GetHostName(host, sizeof host);
    QVERIFY2(footer.startsWith(QString::fromUtf8(host) + " - "), qPrintable(footer));
    tagKVX_DATE today = {};
    KVX_GetCurrentDate(&today);
    // The date reads as everywhere else in the client.
    char day[64] = {};
    KVX_FormatDateString(&today, 3, "-", day, sizeof day);
    QVERIFY2(footer.contains(QString::fromUtf8(day)), qPrintable(footer));
    QStringList scale;
    // Sixteen years in all, the current one included: in 2030 the scale would run from 2015 to
    // 2030. Each has to be in the chart's values even if it has no files; only the drawn bars
    // leave the empty ones out.
    for (uint32_t year = today.year - 15; year <= today.year; ++year) scale << QString::number(year);
    for (const QString& year : scale) QVERIFY2(years.contains(year), qPrintable(years.join(",")));
    // Newest first; the server's files are all of this year: one bar, no
    // empty years beside it.
    QCOMPARE(years.first(), QString::number(today.year));
    QCOMPARE(shownYears, QStringList{QString::number(today.year)});

    KVX_SearchRuleList none(nullptr);
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRule* rule = nullptr;
    QVERIFY(none.AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
    static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("nothing-has-this");
    // The rule list is initialised with the configurations before it is handed over, as it is
    // passed straight to the chart and no dialog has prepared it.
    QVERIFY(none.Init(&reports.config, &reports.user, &reports.options));
    GuiScript empty;
    empty.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    empty.ExpectBox("Message", QMessageBox::Ok);
    // Called directly because this test brings its own condition. The search still runs and shows
    // its progress window; only afterwards does the message take the place of the chart, with 0 as
    // the result.
    QCOMPARE(reports.dialog->ViewDiskUsageChart(101, &none, "No files"), 0);
    QVERIFY2(empty.Ok(), qPrintable(empty.Report()));
    QCOMPARE(BoxTexts(empty), QStringList{"Message|There are no files matching the selected condition."});
  }

  // The top lists open their windows over the selected reports.
  void topLists() {
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    reports.Select(reports.Ids("media"));
    GuiScript script;
    int dirRows = 0, fileRows = 0;
    // Makes a handler for a given counter. The handler keeps the pointer by value, so it stays
    // valid after this lambda has returned. It waits for the first row, because the lists may be
    // filled after their windows open.
    auto rows = [](int* out) {
      return [out](QDialog& d) {
        (void)QTest::qWaitFor([&] { return d.findChild<QTreeWidget*>()->topLevelItemCount() > 0; }, kWaitMs);
        *out = d.findChild<QTreeWidget*>()->topLevelItemCount();
        return KVX_DialogHandler::Reject;
      };
    };
    script.ExpectDialog("KVX_SizeDirsDlg", "", rows(&dirRows));
    script.ExpectDialog("KVX_SizeFilesDlg", "", rows(&fileRows));
    // The number in the action selects the list: 0 opens the directories and 1 the files, which
    // matches the order of the two expectations above.
    reports.InvokeAction("TopFilesMenuTriggered", 0);
    reports.InvokeAction("TopFilesMenuTriggered", 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(dirRows > 0);
    // "media" contains one file, so the list has exactly one row.
    QCOMPARE(fileRows, 1);
  }

  // Hosts, users and history take the filter row (the selection plays no
  // part); the server's view is gone by the time the chart window opens.
  void serverViews_data() {
    // inputEnd is the value of the filter. hostShown is read only for the hosts and users windows,
    // and hidden only for the history, so the other rows hold fillers there.
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QString>("inputEnd");
    QTest::addColumn<bool>("hostShown");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("hosts") << "AnalyzeHosts" << "KVX_SizeHostsDlg" << "/media" << true << "";
    // No input ends with this text. The window has to open all the same, just without the host in
    // it.
    QTest::newRow("hosts, no report") << "AnalyzeHosts" << "KVX_SizeHostsDlg" << "/nothing" << false << "";
    QTest::newRow("users, no report") << "AnalyzeUsers" << "KVX_SizeUsersDlg" << "/nothing" << false << "";
    QTest::newRow("users") << "AnalyzeUsers" << "KVX_SizeUsersDlg" << "/media" << true << "";
    QTest::newRow("history") << "AnalyzeHistory" << "KVX_SizeHistoryDlg" << "/media" << false << "/docs";
  }
  void serverViews() {
    QFETCH(QString, slot);
    QFETCH(QString, dialogClass);
    QFETCH(QString, inputEnd);
    QFETCH(bool, hostShown);
    QFETCH(QString, hidden);
    KVX_QuorvellaInterface* client = m_server->Seed();
    Reports reports(client);
    QVERIFY(reports.Fill());
    // Taken from the index before the filter is applied, so the name is known even in the cases
    // where no report passes.
    const QString host = QString::fromUtf8(reports.dialog->GetReportIndex()->GetHead()->GetPayload()->GetHostName());
    // The selection is deliberately at odds with the filter: the "docs" reports are selected while
    // the filter lets through "media" or nothing. A job that used the selection would show the
    // wrong input.
    reports.Select(reports.Ids("docs"));
    reports.Filter("Input Dirs", "Ends With", inputEnd);
    int leftOnServer = 0;
    QStringList texts;
    QSize picture;
    QSize pictureLabel;
    GuiScript script;
    script.ExpectDialog(dialogClass, "", [&](QDialog& d) {
      texts = ShownTexts(d);
      // The history is drawn at the window's own size, without a resize.
      if (auto* label = d.findChild<QLabel*>("chart")) {
        (void)QTest::qWaitFor([&] { return !label->pixmap().isNull(); }, 5000);
        picture = label->pixmap().size();
        pictureLabel = label->size();
      }
      // View ids count up from 0 on this server; none may remain.
      for (uint32_t id = 0; id < 32; ++id) {
        KVX_SizeReportView view(nullptr, 0);
        if (client->GetReportView(id, &view)) ++leftOnServer;
      }
      return KVX_DialogHandler::Reject;
    });
    reports.Invoke(slot.toLatin1().constData());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(leftOnServer, 0);
    if (dialogClass == "KVX_SizeHistoryDlg") {
      const QString shown = texts.join("\n");
      QVERIFY2(shown.contains(inputEnd) && !shown.contains(hidden), qPrintable(shown));
      // The picture is 20 pixels smaller than its label in both directions: a label of 620 by 420
      // needs one of 600 by 400. Another difference would mean it was drawn for some other size.
      QCOMPARE(picture, pictureLabel - QSize(20, 20));
    } else {
      // Compared for equality, so a host that appears without a matching report fails just like
      // one that is missing.
      QCOMPARE(texts.contains(host), hostShown);
    }
  }

  // Last, as it adds a report of a second host: "Disk Space Usage Per Host
  // ..." charts both hosts.
  // The server's own reports of "docs" (run twice) and "media": their
  // command's name finds them, each has a Report ID of its own, and the
  // history, hosts and users charts count them, the owner by name.
  void commandReportsInFiltersAndCharts() {
    Reports reports(m_server->Seed());
    QVERIFY(reports.Fill());
    const QList<uint32_t> docs = reports.Ids("docs");
    QCOMPARE(docs.size(), 2);
    reports.Filter("Command Name", "Equals", "docs");
    QCOMPARE(reports.View()->topLevelItemCount(), 2);
    KVX_SizeReportInfo* first = nullptr;
    // Looked up by server id in the dialog's index to reach the report's global id, which has to
    // be set before it can serve as a filter value.
    QVERIFY(reports.dialog->GetReportIndex()->GetItem(docs[0], &first));
    QVERIFY(first->IsGlobalIdSet());
    // The two "docs" reports share command, host and input, so one remaining row, and the right
    // one, shows that their global ids differ.
    reports.Filter("Report ID", "Equals", QString::fromUtf8(first->GetGlobalId()));
    QCOMPARE(reports.View()->topLevelItemCount(), 1);
    QCOMPARE(reports.View()->topLevelItem(0)->data(0, Qt::UserRole).toUInt(), docs[0]);

    // The charts take the filter row: the docs reports.
    reports.Filter("Command Name", "Equals", "docs");
    QStringList history, users;
    uint64_t hostSpace = 0;
    QString labels;
    GuiScript script;
    script.ExpectDialog("KVX_SizeHistoryDlg", "", [&](QDialog& d) {
      history = ShownTexts(d);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_SizeHostsDlg", "", [&](QDialog& d) {
      auto* values = static_cast<KVX_SizeHostsDlg&>(d).GetChartData()->GetValueList();
      // Adds up all values of the chart, so the check below covers the whole chart and not only
      // its first bar.
      for (auto* item = values->GetHead(); item != nullptr; item = item->GetNext()) hostSpace += item->GetPayload()->value;
      labels = d.findChild<QLineEdit*>("labels")->text();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_SizeUsersDlg", "", [&](QDialog& d) {
      users = ShownTexts(d);
      return KVX_DialogHandler::Reject;
    });
    reports.Invoke("AnalyzeHistory");
    reports.Invoke("AnalyzeHosts");
    reports.Invoke("AnalyzeUsers");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Looks for "docs" inside the texts because it may be part of a longer one, such as a path.
    // The owner's name further down has to match a whole entry.
    QVERIFY2(std::any_of(history.begin(), history.end(), [](const QString& t) { return t.contains("docs"); }),
             qPrintable(history.join("|")));
    // Both analyses hold the same 100 + 300 + 50 bytes. The chart shows 450 and not 900, so a tree
    // analysed twice is counted once.
    QCOMPARE(hostSpace, uint64_t(450));
    QCOMPARE(labels, QString("All Report Labels"));
    char owner[260] = {};
    // The files were written by this process, so their owner is the user running the test. The
    // list has to show the name and not the bare number.
    KVX_GetUserNameById(getuid(), owner, sizeof owner);
    QVERIFY2(users.contains(QString::fromUtf8(owner)), qPrintable(users.join("|")));
    QVERIFY2(!users.contains(QString::number(getuid())), qPrintable(users.join("|")));
  }

  // Leaves its report on the server, which would upset the tests that expect three reports or a
  // single host. Keep it behind them.
  void hostsChartOfTwoHosts() {
    KVX_QuorvellaInterface* client = m_server->Seed();
    KVX_SizeReport other(nullptr, nullptr, nullptr);
    QvReportSpec spec;
    spec.host = "other-host";
    QvMakeReport(&other, spec);
    uint32_t status = 0;
    uint32_t id = 0;
    QVERIFY(client->AddReport(0, &other, &status, &id));
    Reports reports(client);
    QVERIFY(reports.Fill());
    const QString host = QString::fromUtf8(reports.dialog->GetReportIndex()->GetHead()->GetPayload()->GetHostName());
    QStringList texts;
    uint32_t charted = 0;
    GuiScript script;
    script.ExpectDialog("KVX_SizeHostsDlg", "", [&](QDialog& d) {
      texts = ShownTexts(d);
      // Counts the values in the chart itself, as the texts alone could come from a list or combo
      // box: one value for each host, however many reports it has.
      charted = static_cast<KVX_SizeHostsDlg&>(d).GetChartData()->GetValueCount();
      return KVX_DialogHandler::Reject;
    });
    reports.Invoke("AnalyzeHosts");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(texts.contains(host) && texts.contains("other-host"), qPrintable(texts.join("|")));
    QCOMPARE(charted, 2u);
  }
};

// The generated main creates the application object before the test object, which the dialogs need
// in order to exist.
QTEST_MAIN(TstReportJobs)
#include "tst_report_jobs.moc"
