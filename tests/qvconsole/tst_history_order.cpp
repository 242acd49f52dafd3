// The history window over reports a real server made: a command run three
// times over a growing folder, its two older reports archived and imported
// back, so they carry newer store ids than the last run. The window lists
// and draws the runs oldest to newest. A picture of it is left in
// <build>/screenshots/history_time_order.png.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "libplinth/KVX_Dir.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/model/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

class TstHistoryOrder : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;

  // Waits for the next second: reports are told apart by their time.
  static bool NextSecond() {
    char first[64], now[64];
    KVX_GetTimeString(first, sizeof first);
    return QTest::qWaitFor([&] { return strcmp(KVX_GetTimeString(now, sizeof now), first) != 0; }, 5000);
  }

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    const std::string docs = m_server->MakeTree("docs", 20, 100);
    QVERIFY(!docs.empty());
    const uint32_t id = m_server->AddCommand("docs", docs);
    QVERIFY(id != 0xFFFFFFFFu);
    for (int run = 0; run < 3; ++run) {
      if (run > 0) QVERIFY(NextSecond());
      QFile grown(QString::fromStdString(docs + "/d0/new" + std::to_string(run)));
      QVERIFY(grown.open(QIODevice::WriteOnly) && grown.write("x", 1) == 1);
      grown.close();
      QVERIFY(m_server->RunCommand(id));
    }

    // The older two archived as the reports dialog and the tool do, then
    // imported back as the tool does.
    KVX_QuorvellaInterface* seed = m_server->Seed();
    KVP_Config config(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&config, &options);
    KVX_SizeReportIndex index(&config, &user, &options);
    uint32_t status = 0;
    QVERIFY(seed->GetReportIndex(0, &status, &index));
    QCOMPARE(index.Count(), 3u);
    KVX_List<KVX_SizeReportInfo*> old;
    for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext())
      if (index.IsNewerReportExists(item->GetPayload())) old.AddItemToTail(item->GetPayload(), item->GetId());
    QCOMPARE(old.Count(), 2u);
    const QString archive = m_server->ServerRoot() + "/archive";
    QVERIFY(QDir().mkpath(archive));
    KVX_SizeReportLoader loader(&config, &user, &options, seed);
    QVERIFY(loader.ArchiveReports(&old, archive.toUtf8().constData()));
    QVERIFY(QTest::qWaitFor([&] { return loader.GetProcessStatus() != 11; }, 60000));
    QCOMPARE(loader.GetProcessStatus(), 1u);
    const QStringList files = QDir(archive).entryList({"*.qvr"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    for (const QString& file : files) {
      KVX_SizeReport report(&config, &user, &options);
      uint32_t error = 0, id = 0;
      QVERIFY(report.Load((archive + "/" + file).toUtf8().constData(), 1, nullptr, &error));
      QVERIFY(seed->AddReport(0, &report, &status, &id));
      QCOMPARE(status, 1u);
    }
  }
  void cleanupTestCase() { m_server.reset(); }

  void historyWindowReadsOldestToNewest() {
    KVX_QuorvellaInterface* client = m_server->Seed();
    KVP_Config config(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&config, &options);
    client->GetProductConfig(&config);
    client->GetUserConfig(&config, &user);
    KVX_SizeReportsDlg reports(nullptr, &config, &user, nullptr, &options, "", client, "127.0.0.1");
    QVERIFY(reports.FillDialog() == 1);
    // The last run now holds the lowest id.
    QCOMPARE(reports.GetReportIndex()->GetHead()->GetPayload()->GetTotalFiles(), 2003u);

    // The runs by their file count, which grew by one each time.
    QString first, last;
    for (auto* item = reports.GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext()) {
      const KVX_SizeReportInfo* record = item->GetPayload();
      const QString when = QString::fromUtf8(record->GetDate()) + " " + QString::fromUtf8(record->GetTime());
      if (record->GetTotalFiles() == 2001) first = when;
      if (record->GetTotalFiles() == 2003) last = when;
    }
    QVERIFY(!first.isEmpty() && !last.isEmpty() && first < last);

    QString dates;
    QPixmap picture;
    GuiScript script;
    script.ExpectDialog("KVX_SizeHistoryDlg", "", [&](QDialog& d) {
      auto* charts = d.findChild<QTreeWidget*>("charts");
      if (charts != nullptr && charts->topLevelItemCount() == 1) dates = charts->topLevelItem(0)->text(4);
      // The file counts, which grew by one a run, at a size that shows them.
      if (auto* mode = d.findChild<QComboBox*>("mode")) mode->setCurrentIndex(1);
      d.resize(1000, 560);
      if (auto* label = d.findChild<QLabel*>("chart"))
        (void)QTest::qWaitFor([&] { return !label->pixmap().isNull() && label->pixmap().width() > 900; }, 5000);
      picture = d.grab();
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(&reports, "AnalyzeHistory"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    // "<date> <first time> - <last time>" of one day, else "<first date> - <last date>".
    const QString expected = first.left(10) == last.left(10) ? first + " - " + last.mid(11)
                                                             : first.left(10) + " - " + last.left(10);
    QCOMPARE(dates, expected);
    const QString shots = QStringLiteral(QV_BINARY_DIR) + "/screenshots";
    QDir().mkpath(shots);
    QVERIFY(!picture.isNull() && picture.save(shots + "/history_time_order.png"));
  }
};

QTEST_MAIN(TstHistoryOrder)
#include "tst_history_order.moc"
