// Opening results from the client window against a real server: reports
// fetched in place or through the loader, a command without results, the
// custom rules the results dialog edits, and the ODBC reports database
// (SQLite in a private odbc.ini): disabled, unreachable, a record of another
// type, loads under a progress window, deleting records, and a database
// that goes silent while a report loads (PostgreSQL when the test has one).
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <QSettings>
#include <memory>
#include <string>

#include "libplinth/KVX_System.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReportList.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/common/database_wait.h"
#include "tests/common/holding_proxy.h"
#include "tests/common/silent_peer.h"
#include "tests/common/store_fixture.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;
const char kNoResults[] = "No disk space analysis results to display.";

QTreeWidgetItem* RowNamed(QTreeWidget* view, const QString& name) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
  return nullptr;
}

// A set of one list of that name holding an extension rule.
bool MakeRules(KVX_SearchRuleSet* set, const char* name, const char* extensions) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRule* rule = nullptr;
  if (!factory.CreateRule(KVX_RULE_EXTENSION, &rule)) return false;
  static_cast<KVX_SearchRuleExt*>(rule)->SetExtData(extensions);
  const int added = set->AddRuleList(name, &factory, rule);
  rule->Destroy();
  return added != 0;
}

// What the failing results dialog does meanwhile: the server's rules change
// under the window, so a write-back of the window's copy would show.
KVX_QuorvellaInterface* g_hookSeed = nullptr;
int g_hookCalls = 0;
int FailingUpdate(QWidget*) {
  ++g_hookCalls;
  KVX_SearchRuleSet replaced(nullptr);
  if (MakeRules(&replaced, "Replaced", "bak")) g_hookSeed->SetCustomRules(&replaced);
  return 0;
}

QToolButton* Button(QWidget* dialog, const QString& text) {
  for (QToolButton* button : dialog->findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

QTreeWidgetItem* RowOfId(QTreeWidget* view, uint32_t id) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(0) == QString::number(id)) return view->topLevelItem(i);
  return nullptr;
}

}  // namespace

class TstClientResults : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  std::unique_ptr<KVX_QuorvellaCln> m_window;

  // Uploads a report of files files; its id, all bits set on failure.
  uint32_t UploadReport(uint32_t files) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvReportSpec spec;
    spec.owners = {{"alice", files}};
    spec.label = "files-" + std::to_string(files);
    QvMakeReport(&report, spec);
    uint32_t status = 0, id = 0xFFFFFFFFu;
    if (!m_server->Seed()->AddReport(0, &report, &status, &id)) return 0xFFFFFFFFu;
    return id;
  }

  // The commands view's row of that command, current and selected.
  QTreeWidgetItem* SelectCommand(const QString& name) {
    QTreeWidget* view = m_window->GetCommandsView();
    QTreeWidgetItem* row = nullptr;
    for (int waited = 0; waited < kWaitMs && (row = RowNamed(view, name)) == nullptr; waited += 50) QTest::qWait(50);
    if (row == nullptr) return nullptr;
    view->setCurrentItem(row);
    row->setSelected(true);
    return row;
  }

  bool SetServerOdbc(int enable, const std::string& dataSource, const std::string& user) {
    KVP_Config product(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser config(&product, &params);
    KVX_QuorvellaInterface* seed = m_server->Seed();
    if (!seed->GetProductConfig(&product) || !seed->GetUserConfig(&product, &config)) return false;
    config.SetEnableOdbc(enable);
    config.SetOdbcDataSource(dataSource.c_str());
    config.SetOdbcUser(user.c_str());
    return seed->SetUserConfig(&config, KVX_CFG_PART_EMAIL_ODBC) && m_window->LoadServerConfig();
  }

  // The window that follows the connect to the reports database, let run
  // until it closes itself as the connect ends.
  static void ExpectConnectWait(GuiScript& script) {
    script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
  }
  // The connect's wait, then the list's.
  static void ExpectConnectAndListWaits(GuiScript& script) {
    ExpectConnectWait(script);
    ExpectConnectWait(script);
  }

  bool ServerHasList(const char* name) {
    KVX_SearchRuleSet rules(nullptr);
    return m_server->Seed()->GetCustomRules(&rules) && rules.IsRuleListExists(name);
  }

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    QVERIFY(m_server->TrustInClient());
    QVERIFY(m_server->SaveConnection());
    m_window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(m_window->InitConfig() && m_window->InitGui(qApp));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->GetInterface() != nullptr, kWaitMs);
  }

  void cleanupTestCase() {
    m_window.reset();
    m_server.reset();
  }

  // Every report comes through the loader under its progress window,
  // whatever the files it claims; whole.
  void reportsComeThroughTheLoader_data() {
    QTest::addColumn<uint32_t>("files");
    QTest::newRow("99999 files") << 99999u;
    QTest::newRow("100000 files") << 100000u;
  }
  void reportsComeThroughTheLoader() {
    QFETCH(uint32_t, files);
    const uint32_t id = UploadReport(files);
    QVERIFY(id != 0xFFFFFFFFu);
    GuiScript script;
    // While the loader's thread uses the connection the window's poll keeps
    // off it (two threads on one TLS link crash).
    int lockedWhileLoading = -1;
    script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog&) {
      lockedWhileLoading = m_window->GetUpdateLock();
      return KVX_DialogHandler::RunLoop;
    });
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QCOMPARE(m_window->LoadReport(id, &report), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lockedWhileLoading, 1);
    QCOMPARE(m_window->GetUpdateLock(), 0);
    QCOMPARE(report.GetTotalFiles(), files);
    QCOMPARE(report.GetSizeTree()->GetTotalFiles(), files);
  }

  // A command that never ran has no report to ask for. The window is logged
  // in as an account that may not read reports: a request for one would be
  // refused and logged, and the message would not come.
  void commandWithoutReportSaysSo() {
    const char* password = "Viewer-secret 9";
    uint32_t userId = 0;
    QVERIFY(m_server->Seed()->AddUser("viewer", password, 0, &userId));
    QVERIFY(m_window->DoConnect("127.0.0.1", m_server->Port(), "viewer", password, 0, 10000));
    QVERIFY(m_server->AddCommand("Never") != 0xFFFFFFFFu);
    QVERIFY(SelectCommand("Never") != nullptr);
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewCommandReport"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[0].text, QString(kNoResults));
    for (const QString& message : m_window->GetMessages()) QVERIFY2(!message.contains("LoadReport"), qPrintable(message));
    QVERIFY(m_window->DoConnect("127.0.0.1", m_server->Port(), kQvClnAdmin, kQvClnPassword, 0, 10000));
  }

  // A report whose bytes come slowly (a line of 2.5 KiB/s from the
  // download's start) waits under the loader's window with the bytes come
  // so far; its Cancel ends the download long before the report could have
  // come: "Operation Canceled", no results, no copy left, and the window's
  // connection, which the stop cut, is made again at once.
  void slowReportIsCanceledAndTheWindowGoesOn() {
    const uint32_t id = m_server->ScannedReport("slow", 3000);
    QVERIFY(id != 0xFFFFFFFFu);
    const qint64 size = m_server->ReportFileSize(id);
    // More than the test lets through before its Cancel (the first 16 KiB
    // piece the line's encryption passes on whole).
    QVERIFY2(size > 24 * 1024, qPrintable(QString::number(size)));
    const auto line = m_server->SlowLineForReport(id);
    QVERIFY(line != nullptr);
    QvHoldProxy& proxy = *line;
    QVERIFY(m_window->DoConnect("127.0.0.1", proxy.Port(), kQvClnAdmin, kQvClnPassword, 0, 10000));
    GuiScript script;
    bool trickling = false;
    script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog& d) {
      const QTreeWidget* rows = d.findChild<QTreeWidget*>();
      const QRegularExpression bytes("^Downloading Report: [1-9][0-9.]* KB of [0-9.]+ KB$");
      trickling = QTest::qWaitFor([&] { return bytes.match(rows->topLevelItem(0)->text(2)).hasMatch(); }, kWaitMs);
      if (QToolButton* cancel = Button(&d, "Cancel")) cancel->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(m_window->ViewReport(id), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(trickling);
    QCOMPARE(script.Boxes()[0].text, QString("Operation Canceled"));
    QVERIFY2(proxy.Trickled() < static_cast<uint64_t>(size), qPrintable(QString::number(proxy.Trickled())));
    QVERIFY(QvTempCopies(id).isEmpty());
    QVERIFY(m_window->IsLinkUp());
    QVERIFY(m_window->DoConnect("127.0.0.1", m_server->Port(), kQvClnAdmin, kQvClnPassword, 0, 10000));
  }

  // The command's last report opens in the results dialog; the custom
  // filters edited there are what the server keeps afterwards.
  void customRulesEditedInTheResultsReachTheServer() {
    KVX_SearchRuleSet rules(nullptr);
    QVERIFY(MakeRules(&rules, "Text Files", "txt log"));
    QVERIFY(MakeRules(&rules, "Old Files", "old"));
    QVERIFY(m_server->Seed()->SetCustomRules(&rules));
    const std::string tree = m_server->MakeTree("scanned", 2, 3);
    QVERIFY(!tree.empty());
    const uint32_t command = m_server->AddCommand("Scanned", tree);
    QVERIFY(command != 0xFFFFFFFFu);
    QVERIFY(m_server->RunCommand(command));
    QVERIFY(SelectCommand("Scanned") != nullptr);
    GuiScript script;
    uint32_t shownFiles = 0;
    script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    script.ExpectDialog("KVX_SizeResultsDlg", "", [&](QDialog& d) {
      auto& results = static_cast<KVX_SizeResultsDlg&>(d);
      shownFiles = results.GetCurrentDir()->GetTotalFiles();
      script.ExpectDialog("KVX_SearchRulesSetDlg", "Custom File Filters", [&](QDialog& rulesDialog) {
        auto* lists = rulesDialog.findChild<QListWidget*>();
        const QList<QListWidgetItem*> found = lists->findItems("Old Files", Qt::MatchExactly);
        if (found.size() != 1) return KVX_DialogHandler::Reject;
        lists->setCurrentItem(found[0]);
        script.ExpectBox("Confirm", QMessageBox::Yes);
        QToolButton* remove = Button(&rulesDialog, "Remove");
        if (remove == nullptr) return KVX_DialogHandler::Reject;
        remove->click();
        return KVX_DialogHandler::Accept;
      });
      QMetaObject::invokeMethod(&d, "ClsEditFilters");
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewCommandReport"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shownFiles, 6u);
    QVERIFY(ServerHasList("Text Files"));
    QVERIFY(!ServerHasList("Old Files"));
  }

  // A results dialog that cannot be filled is not shown, and the rules the
  // window read are not written back over the server's.
  void failedResultsDialogWritesNothingBack() {
    const uint32_t id = UploadReport(5);
    QVERIFY(id != 0xFFFFFFFFu);
    g_hookSeed = m_server->Seed();
    g_hookCalls = 0;
    m_window->SetResultsUpdateHook(FailingUpdate);
    GuiScript script;
    script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    const int shown = m_window->ViewReport(id);
    m_window->SetResultsUpdateHook(nullptr);
    QCOMPARE(shown, 0);
    QCOMPARE(g_hookCalls, 1);
    QVERIFY(ServerHasList("Replaced"));
    QVERIFY(!ServerHasList("Text Files"));
  }

  // Reports database switched off, or a data source the driver does not know.
  void databaseOffOrUnreachable_data() {
    QTest::addColumn<int>("enable");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("disabled") << 0 << "Message"
                              << "In order to enable the reports database, open the 'Options' dialog\n"
                                 "and specify a valid ODBC data source, user name and password.";
    QTest::newRow("unknown data source") << 1 << "Error" << "Unable to connect to the specified ODBC data source.\n";
  }
  void databaseOffOrUnreachable() {
    QFETCH(int, enable);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QVERIFY(SetServerOdbc(enable, "QvNoSuchSource", "nobody"));
    GuiScript script;
    // The connect runs under a window of its own, which closes as it ends.
    if (enable) ExpectConnectWait(script);
    script.ExpectBox(title, QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString shown = script.Boxes()[0].text;
    if (enable) {
      // The driver's own words follow.
      QVERIFY2(shown.startsWith(text) && shown.size() > text.size() + 5, qPrintable(shown));
    } else {
      QCOMPARE(shown, text);
    }
  }

  // A data source whose driver is missing (its folder named with an ESC):
  // the driver's words name it in the form the client shows names in,
  // escapes visible, without who found it.
  void databaseRefusalShowsItsNameVisibly() {
    QTemporaryDir dir;
    const QString ini = dir.path() + "/odbc.ini";
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString driver = dir.path() + "/gone" + QChar(0x1b) + "[2J/driver.so";
    QVERIFY(file.write(("[QvClientEscDb]\nDriver=" + driver + "\n").toUtf8()) > 0);
    file.close();
    const QByteArray oldIni = qgetenv("ODBCINI");
    qputenv("ODBCINI", ini.toUtf8());
    QVERIFY(SetServerOdbc(1, "QvClientEscDb", ""));
    GuiScript script;
    ExpectConnectWait(script);
    script.ExpectBox("Error", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString shown = script.Boxes().value(0).text;
    QVERIFY2(shown.startsWith("Unable to connect to the specified ODBC data source.\n"), qPrintable(shown));
    QVERIFY2(shown.contains("/gone\\x1B[2J/driver.so"), qPrintable(shown));
    QVERIFY2(!shown.contains(QChar(0x1b)) && !shown.contains("KVX_"), qPrintable(shown));
    if (oldIni.isNull()) qunsetenv("ODBCINI");
    else qputenv("ODBCINI", oldIni);
    QVERIFY(SetServerOdbc(0, "", ""));
  }

  // A reports database whose host takes the connection and never answers:
  // the connect waits under a window that names it, the client's window
  // goes on meanwhile, and closing the wait gives the connect up at once.
  void databaseHostThatNeverAnswers() {
    if (!QFile::exists("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so")) QSKIP("PostgreSQL ODBC driver missing");
    SilentPeer peer;
    QVERIFY(peer.Start());
    QTemporaryDir dir;
    const QByteArray ini = (dir.path() + "/odbc.ini").toUtf8();
    QVERIFY(WritePostgresSource(QString::fromUtf8(ini), "QvClientSilentDb", peer.Port(), "quorvella", "quorvella"));
    const QByteArray oldIni = qgetenv("ODBCINI");
    qputenv("ODBCINI", ini);
    QVERIFY(SetServerOdbc(1, "QvClientSilentDb", "quorvella"));
    QString waitText;
    GuiScript script;
    script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog& d) {
      // The connect is inside the driver; the event loop (and the window
      // under the wait) goes on.
      if (!peer.Accepted(1)) return KVX_DialogHandler::Reject;
      auto* label = d.findChild<KVX_StatusLabel*>();
      for (int round = 0; label != nullptr && round < 1500 && !label->GetText().contains("Connecting"); ++round)
        QTest::qWait(20);
      if (label != nullptr) waitText = label->GetText();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(waitText.contains("Connecting to the reports database (ODBC data source QvClientSilentDb)"),
             qPrintable(waitText));
    QCOMPARE(script.Boxes().value(0).text, QString("Operation Canceled"));
    // Left to itself, the given-up connect lets the host go at its bound.
    QVERIFY(peer.AllClosed());
    if (oldIni.isNull()) qunsetenv("ODBCINI");
    else qputenv("ODBCINI", oldIni);
    QVERIFY(SetServerOdbc(0, "", ""));
  }

  // A database host that takes the login and then goes silent (PostgreSQL
  // behind a forwarder that passes the login through and nothing after):
  // the driver waits without end, so the connect's wait keeps its bound
  // itself: left alone, the window closes at it and says what happened.
  void databaseHostSilentAfterTheLogin() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kPostgres);
    if (!skip.empty()) QSKIP(skip.c_str());
    if (!QFile::exists("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so")) QSKIP("PostgreSQL ODBC driver missing");
    QTemporaryDir dir;
    QvSqlBackend backend(QvSqlBackend::kPostgres, dir.path().toStdString());
    const QByteArray clusterIni = qgetenv("ODBCINI");
    QSettings cluster(QString::fromUtf8(clusterIni), QSettings::IniFormat);
    cluster.beginGroup(QString::fromStdString(backend.Dsn()));
    const QString socketDir = cluster.value("Servername").toString();
    if (!socketDir.startsWith("/")) QSKIP("the test cluster is not reached through a unix socket");
    HoldingProxy proxy;
    QVERIFY(proxy.Start((socketDir + "/.s.PGSQL." + cluster.value("Port").toString()).toStdString()));
    proxy.HoldAfterServer(HoldingProxy::ReadyForQuery());
    const QString ini = dir.path() + "/silent-after-login.ini";
    QVERIFY(WritePostgresSource(ini, "QvClientLoginThenSilent", proxy.Port(), cluster.value("Database").toString(),
                                cluster.value("Username").toString()));
    qputenv("ODBCINI", ini.toUtf8());
    QVERIFY(SetServerOdbc(1, "QvClientLoginThenSilent", cluster.value("Username").toString().toStdString()));
    bool held = false;
    GuiScript script;
    script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog&) {
      held = proxy.Held();
      return KVX_DialogHandler::RunLoop;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(held);
    QCOMPARE(script.Boxes().value(0).text,
             QString("Connecting to the reports database (ODBC data source QvClientLoginThenSilent): the database "
                     "host did not answer within 10 seconds, and the connect was given up."));
    // The host still holds the connection; once it goes, the driver's thread
    // ends alone and lets it go.
    QVERIFY(!proxy.HeldClosed(0));
    proxy.ReleaseHeld();
    QVERIFY(proxy.HeldClosed());
    qputenv("ODBCINI", clusterIni);
    QVERIFY(SetServerOdbc(0, "", ""));
  }

  // The browser lists every record; a file search record is refused, a
  // disk space report opens under a progress window (small or large), and
  // Delete removes the chosen records.
  void databaseReportsOpenAndDelete() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    if (!skip.empty()) QSKIP(skip.c_str());
    QTemporaryDir dir;
    QvSqlBackend backend(QvSqlBackend::kSqlite, dir.path().toStdString());
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    char error[4096] = {};
    QVERIFY2(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    // Two small reports whose records claim 50000 and 50001 files: either
    // side of what once decided how the client waits.
    uint32_t ids[2] = {};
    const uint32_t counts[2] = {50000, 50001};
    for (int i = 0; i < 2; ++i) {
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      QvReportSpec spec;
      spec.host = "host-" + std::to_string(i);
      QvMakeReport(&report, spec);
      KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
      QVERIFY(reporter.StartProcess(&manager, &report, 0xFFFFFFFFu, KVX_REPORTER_MODE_SQL_STORE));
      reporter.Wait(0xFFFFFFFFu);
      QCOMPARE(reporter.GetProcessStatus(), 1u);
      ids[i] = reporter.GetReportId();
      const std::string sql = "UPDATE qv_reports SET total_files = " + std::to_string(counts[i]) +
                              " WHERE report_id = " + std::to_string(ids[i]);
      QVERIFY(manager.ExecuteSql(sql.c_str()));
    }
    KVX_SqlReportInfo search;
    search.SetReportType(KVX_SQL_REPORT_FILE_SEARCH);
    search.SetTotalFiles(3);
    uint32_t searchId = 0;
    QVERIFY(manager.InsertReport(&search, nullptr, "x", 1, 0xFFFFFFFFu, &searchId));
    QVERIFY(SetServerOdbc(1, backend.Dsn(), backend.User()));

    auto open = [&](GuiScript& script, uint32_t id) {
      ExpectConnectAndListWaits(script);
      script.ExpectDialog("KVX_SqlReportsDlg", "Reports Database", [id](QDialog& d) {
        auto* view = d.findChild<QTreeWidget*>();
        QTreeWidgetItem* row = RowOfId(view, id);
        if (view->topLevelItemCount() != 3 || row == nullptr) return KVX_DialogHandler::Reject;
        view->clearSelection();
        view->setCurrentItem(row);
        row->setSelected(true);
        Button(&d, "Open")->click();
        return KVX_DialogHandler::Accept;
      });
    };
    {
      GuiScript script;
      open(script, searchId);
      script.ExpectBox("Error", QMessageBox::Ok);
      QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes()[0].text, QString("Unsupported report type."));
    }
    for (int i = 0; i < 2; ++i) {
      GuiScript script;
      open(script, ids[i]);
      // Every load waits under its progress window, whatever the size.
      script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
      uint32_t shownFiles = 0;
      script.ExpectDialog("KVX_SizeResultsDlg", "", [&](QDialog& d) {
        shownFiles = static_cast<KVX_SizeResultsDlg&>(d).GetCurrentDir()->GetTotalFiles();
        return KVX_DialogHandler::Reject;
      });
      QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(shownFiles, 3u);
    }

    int left = -1;
    {
      GuiScript script;
      ExpectConnectAndListWaits(script);
      script.ExpectDialog("KVX_SqlReportsDlg", "Reports Database", [&](QDialog& d) {
        auto* view = d.findChild<QTreeWidget*>();
        view->clearSelection();
        for (uint32_t id : {ids[0], searchId})
          if (QTreeWidgetItem* row = RowOfId(view, id)) row->setSelected(true);
        script.ExpectBox("Warning", QMessageBox::Yes);
        // The deletions' wait, then the new list's.
        ExpectConnectAndListWaits(script);
        Button(&d, "Delete")->click();
        left = view->topLevelItemCount();
        return KVX_DialogHandler::Reject;
      });
      QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes()[0].text, QString("Are you sure you want to delete 2 selected reports?"));
    }
    QCOMPARE(left, 1);
    KVX_SqlReportList rows;
    QVERIFY(rows.Load(&manager, KVX_SQL_ANY_REPORT_TYPE, 1, 1));
    QCOMPARE(rows.Count(), 1u);
    QCOMPARE(rows.GetHead()->GetId(), ids[1]);
    QVERIFY(SetServerOdbc(0, "", ""));
  }

  // A report opened from a database that goes silent while it sends the
  // report (PostgreSQL behind a forwarder that stops there): the load waits
  // under its progress window, and closing it gives the load up at once,
  // while the database still holds the statement.
  void databaseLoadThatGoesSilent() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kPostgres);
    if (!skip.empty()) QSKIP(skip.c_str());
    if (!QFile::exists("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so")) QSKIP("PostgreSQL ODBC driver missing");
    QTemporaryDir dir;
    QvSqlBackend backend(QvSqlBackend::kPostgres, dir.path().toStdString());
    uint32_t id = 0;
    {
      KVX_SqlManager manager(nullptr, nullptr, nullptr);
      char error[4096] = {};
      QVERIFY2(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)),
               error);
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      QvMakeReport(&report, QvReportSpec());
      KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
      QVERIFY(reporter.StartProcess(&manager, &report, 0xFFFFFFFFu, KVX_REPORTER_MODE_SQL_STORE));
      reporter.Wait(0xFFFFFFFFu);
      QCOMPARE(reporter.GetProcessStatus(), 1u);
      id = reporter.GetReportId();
    }
    const QByteArray clusterIni = qgetenv("ODBCINI");
    QSettings cluster(QString::fromUtf8(clusterIni), QSettings::IniFormat);
    cluster.beginGroup(QString::fromStdString(backend.Dsn()));
    const QString socketDir = cluster.value("Servername").toString();
    if (!socketDir.startsWith("/")) QSKIP("the test cluster is not reached through a unix socket");
    HoldingProxy proxy;
    QVERIFY(proxy.Start((socketDir + "/.s.PGSQL." + cluster.value("Port").toString()).toStdString()));
    const QString ini = dir.path() + "/held.ini";
    QVERIFY(WritePostgresSource(ini, "QvClientHeldPg", proxy.Port(), cluster.value("Database").toString(),
                                cluster.value("Username").toString()));
    qputenv("ODBCINI", ini.toUtf8());
    QVERIFY(SetServerOdbc(1, "QvClientHeldPg", cluster.value("Username").toString().toStdString()));
    proxy.HoldOn("report_body");
    GuiScript script;
    ExpectConnectAndListWaits(script);
    script.ExpectDialog("KVX_SqlReportsDlg", "Reports Database", [id](QDialog& d) {
      QTreeWidgetItem* row = RowOfId(d.findChild<QTreeWidget*>(), id);
      if (row == nullptr) return KVX_DialogHandler::Reject;
      row->treeWidget()->setCurrentItem(row);
      row->setSelected(true);
      Button(&d, "Open")->click();
      return KVX_DialogHandler::Accept;
    });
    bool held = false;
    script.ExpectDialog("KVX_ProgressDlg", "", [&](QDialog&) {
      held = proxy.Held();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(held);
    QCOMPARE(script.Boxes().value(0).text, QString("Operation Canceled"));
    QVERIFY(!proxy.HeldClosed(0));
    proxy.ReleaseHeld();
    QVERIFY(proxy.HeldClosed());
    qputenv("ODBCINI", clusterIni);
    QVERIFY(SetServerOdbc(0, "", ""));
  }

  // The database list runs newest first by when each report was made, not
  // by id: rows stored later for earlier runs (an import, a copy) go below,
  // a row without its exact time is placed by its date and time, and of
  // one moment the later stored comes first.
  void databaseReportsListNewestFirst() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    if (!skip.empty()) QSKIP(skip.c_str());
    QTemporaryDir dir;
    QvSqlBackend backend(QvSqlBackend::kSqlite, dir.path().toStdString());
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    char error[4096] = {};
    QVERIFY2(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    // Stored in this order; the first is the newest run, as the reporter
    // stored it, the others are given earlier days without an exact time.
    const char* const days[] = {nullptr, "20240301", "20250101", "20230101", "20250101"};
    uint32_t ids[5] = {};
    for (int i = 0; i < 5; ++i) {
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      QvReportSpec spec;
      spec.host = "host-" + std::to_string(i);
      spec.date = "2025/06/01";
      QvMakeReport(&report, spec);
      KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
      QVERIFY(reporter.StartProcess(&manager, &report, 0xFFFFFFFFu, KVX_REPORTER_MODE_SQL_STORE));
      reporter.Wait(0xFFFFFFFFu);
      QCOMPARE(reporter.GetProcessStatus(), 1u);
      ids[i] = reporter.GetReportId();
      if (days[i] == nullptr) continue;
      std::string sql = std::string("UPDATE qv_reports SET report_date = ") + days[i] + ", report_time = 120000000";
      if (manager.HasInstantColumn()) sql += ", report_instant = NULL";
      sql += " WHERE report_id = " + std::to_string(ids[i]);
      QVERIFY(manager.ExecuteSql(sql.c_str()));
    }
    QVERIFY(SetServerOdbc(1, backend.Dsn(), backend.User()));
    QStringList listed;
    QString current;
    GuiScript script;
    ExpectConnectAndListWaits(script);
    script.ExpectDialog("KVX_SqlReportsDlg", "Reports Database", [&](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      for (int i = 0; i < view->topLevelItemCount(); ++i) listed << view->topLevelItem(i)->text(0);
      if (view->currentItem() != nullptr) current = view->currentItem()->text(0);
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QStringList expected;
    for (int i : {0, 4, 2, 1, 3}) expected << QString::number(ids[i]);
    QCOMPARE(listed, expected);
    QCOMPARE(current, expected.first());
    QVERIFY(SetServerOdbc(0, "", ""));
  }

  // A database another writer filled past what one list holds: the newest
  // rows by id, and the status says how many the database holds. The
  // writer's label, holding an ESC, reads in the escaped form the client
  // shows names in, not as a box.
  void databaseReportsListTheNewestOfAFullDatabase() {
    const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
    if (!skip.empty()) QSKIP(skip.c_str());
    QTemporaryDir dir;
    QvSqlBackend backend(QvSqlBackend::kSqlite, dir.path().toStdString());
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    char error[4096] = {};
    QVERIFY2(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof(error)), error);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, QvReportSpec());
    KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
    QVERIFY(reporter.StartProcess(&manager, &report, 0xFFFFFFFFu, KVX_REPORTER_MODE_SQL_STORE));
    reporter.Wait(0xFFFFFFFFu);
    QCOMPARE(reporter.GetProcessStatus(), 1u);
    QVERIFY(backend.PlantReportRows(100, KVX_SQL_LIST_MOST, "night\x1b[2Jly"));
    QVERIFY(backend.PlantReportRows(1ll << 32, 3));
    QVERIFY(SetServerOdbc(1, backend.Dsn(), backend.User()));
    int count = 0;
    QString first, status, label;
    GuiScript script;
    ExpectConnectAndListWaits(script);
    script.ExpectDialog("KVX_SqlReportsDlg", "Reports Database", [&](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      count = view->topLevelItemCount();
      if (count > 0) {
        first = view->topLevelItem(0)->text(0);
        label = view->topLevelItem(0)->text(5);
      }
      if (auto* line = d.findChild<KVX_StatusLabel*>()) status = line->GetText();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ViewDatabaseReports"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(count, static_cast<int>(KVX_SQL_LIST_MOST));
    QCOMPARE(first, QString::number(100 + KVX_SQL_LIST_MOST - 1));
    QCOMPARE(status, QString("%1 Reports In the Database, the Newest %2 Listed")
                         .arg(KVX_SQL_LIST_MOST + 1)
                         .arg(KVX_SQL_LIST_MOST));
    QCOMPARE(label, QString("night\\x1B[2Jly"));
    QVERIFY(SetServerOdbc(0, "", ""));
  }
};

QTEST_MAIN(TstClientResults)
#include "tst_client_results.moc"
