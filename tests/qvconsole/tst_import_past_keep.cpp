// An import through the reports window that takes the store past its
// "Keep Last Database Reports" tells the user what the next run deletes, in
// the words the command line tool prints; within the keep number it says
// nothing. A real server, its own runs and a report file it made.
#include <QAction>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

KVX_DialogHandler::Verdict LetFinish(QDialog& d) {
  QTest::qWaitFor([&] { return !d.isVisible() || d.windowTitle() == "Error" || d.windowTitle() == "Canceled"; },
                  60000);
  return KVX_DialogHandler::Reject;
}

}  // namespace

class TstImportPastKeep : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;

  bool SetKeep(uint32_t keep) {
    KVP_Config config(135);
    KVX_SizeConfigUser user(&config, nullptr);
    if (!m_server->Seed()->GetUserConfig(&config, &user)) return false;
    user.SetMaxReportsInDatabase(keep);
    return m_server->Seed()->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG);
  }
  // The ids of the server's reports, in its index's order.
  QList<uint32_t> Ids() {
    QList<uint32_t> ids;
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    uint32_t status = 0;
    if (!m_server->Seed()->GetReportIndex(0, &status, &index)) return ids;
    for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext()) ids << item->GetId();
    return ids;
  }
  // Imports path through the reports window, a box awaited or not; the
  // boxes it showed.
  QStringList Import(const QString& path, bool box) {
    KVP_Config config(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&config, &options);
    KVX_QuorvellaInterface* seed = m_server->Seed();
    if (!seed->GetProductConfig(&config) || !seed->GetUserConfig(&config, &user)) return {"no configuration"};
    KVX_SizeReportsDlg dialog(nullptr, &config, &user, nullptr, &options, "", seed, "127.0.0.1");
    if (dialog.FillDialog() != 1) return {"no index"};
    GuiScript script;
    script.ExpectFile(KVX_DialogRunner::OpenFiles, path);
    script.ExpectDialog("KVX_ProgressDlgEx", "", LetFinish);
    if (box) script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "ImportReports");
    QStringList boxes;
    for (const KVX_BoxRecord& box : script.Boxes()) boxes << box.title + "|" + box.text;
    return boxes;
  }

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
  }
  void cleanupTestCase() { m_server.reset(); }

  // Keep Last 1: a run's report, saved to a file, is trimmed by the next
  // run; imported back it is the second report of one the store keeps.
  // Imported again after it was deleted, with room for it, nothing is said.
  void importPastKeepIsSaid() {
    const std::string tree = m_server->MakeTree("data", 4, 25);
    QVERIFY(!tree.empty());
    const uint32_t command = m_server->AddCommand("data", tree);
    QVERIFY(command != 0xFFFFFFFFu);
    QVERIFY(SetKeep(1));
    QVERIFY(m_server->RunCommand(command));
    const QList<uint32_t> first = Ids();
    QCOMPARE(first.size(), 1);
    QTemporaryDir out;
    const QString file = out.path() + "/first.qvr";
    {
      KVP_Config config(135);
      KVX_SizeReport report(&config, nullptr, nullptr);
      uint32_t error = 0;
      QVERIFY(m_server->Seed()->GetLocalReport(first[0], &report));
      QVERIFY(report.Save(qPrintable(file), nullptr, nullptr, &error));
    }
    QVERIFY(m_server->RunCommand(command));
    QCOMPARE(Ids().size(), 1);
    QVERIFY(Ids()[0] != first[0]);

    QCOMPARE(Import(file, true),
             QStringList{"Message|The store keeps 1: the next run deletes 1 of what was brought in first."});
    const QList<uint32_t> both = Ids();
    QCOMPARE(both.size(), 2);

    // Room for it: no word.
    QVERIFY(SetKeep(2));
    const uint32_t imported = *std::max_element(both.begin(), both.end());
    QVERIFY(m_server->Seed()->DeleteReport(0, imported));
    QCOMPARE(Import(file, false), QStringList());
    QCOMPARE(Ids().size(), 2);
  }
};

QTEST_MAIN(TstImportPastKeep)
#include "tst_import_past_keep.moc"
