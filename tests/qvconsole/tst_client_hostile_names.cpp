// Hostile names in the client's windows over a real server: commands named
// with bidirectional controls (through the protocol) and terminal escapes,
// CR, TAB and bytes that are no UTF-8 (stored by an older server), each run
// over a folder named the same. The main window's command list, the reports
// browser and the results window's charts show every name as its marks; the
// rows keep the names the server gave.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_ChartPainter.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/recording_paint_device.h"
#include "tests/common/shown_texts.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;

// Commands "cmd <name>" over the folders <root>/<name>, written to the
// server's profile before it starts: an older server took every name.
bool StoreCommands(const QString& serverRoot, const std::string& tree) {
  const QByteArray client = qgetenv("QUORVELLA_HOME");
  qputenv("QUORVELLA_HOME", QFile::encodeName(serverRoot));
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  bool ok = config.Init("quorvl", &error) && config.LoadConfig(&error) && user.Init(&config, nullptr, &error) &&
            (user.LoadConfig(&config, &error) || user.InitDefConfig(&config));
  for (const QvHostileName& name : QvHostileNames()) {
    if (!ok || name.onWire) continue;
    auto* command = new KVX_SizeCommand(&user);
    command->SetName(("cmd " + name.raw).c_str());
    command->AddInputDir((tree + "/" + name.raw).c_str());
    uint32_t id = 0;
    ok = user.GetCommandList()->AddCommand(command, &id) != 0;
    if (!ok) delete command;
  }
  ok = ok && user.SaveConfig(&error) != 0;
  qputenv("QUORVELLA_HOME", client);
  return ok;
}

// The first level of tree with more than one entry.
KVX_SizeTree* FirstWideLevel(KVX_SizeTree* tree) {
  while (tree != nullptr && tree->GetItemList()->count == 1 && tree->GetItemList()->first->subtree != nullptr)
    tree = tree->GetItemList()->first->subtree;
  return tree;
}

}  // namespace

class TstClientHostileNames : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  std::string m_tree;

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    m_tree = m_server->MakeTree("tree", 10, 100);
    QVERIFY(!m_tree.empty());
    for (const QvHostileName& name : QvHostileNames()) {
      // The bytes as they are: a QString would take "not UTF-8" for U+FFFD.
      const std::string folder = m_tree + "/" + name.raw;
      QVERIFY(mkdir(folder.c_str(), 0755) == 0);
      FILE* file = fopen((folder + "/" + name.raw + ".bin").c_str(), "w");
      QVERIFY(file != nullptr);
      const std::string content(1 << 20, 'q');
      QCOMPARE(fwrite(content.data(), 1, content.size(), file), content.size());
      fclose(file);
    }
    QVERIFY(StoreCommands(m_server->ServerRoot(), m_tree));
    QVERIFY(m_server->Start());
    QVERIFY(m_server->Seed() != nullptr);
    for (const QvHostileName& name : QvHostileNames())
      if (name.onWire)
        QVERIFY(m_server->AddCommand(("cmd " + name.raw).c_str(), m_tree + "/" + name.raw) != 0xFFFFFFFFu);
    const uint32_t tree = m_server->AddCommand("Tree", m_tree);
    QVERIFY(tree != 0xFFFFFFFFu);
    // Every command runs once: the reports browser lists each by name.
    uint32_t count = 0;
    QVERIFY(m_server->Seed()->GetCommandCount(&count));
    QCOMPARE(count, static_cast<uint32_t>(QvHostileNames().size() + 1));
    for (uint32_t index = 0; index < count; ++index) {
      uint32_t id = 0, status = 0;
      char name[1024] = "";
      QVERIFY(m_server->Seed()->GetCommandInfo(index, &id, name, &status));
      QVERIFY2(m_server->RunCommand(id), name);
    }
  }

  void cleanupTestCase() { m_server.reset(); }

  void mainWindowAndReportsBrowserShowTheMarks() {
    QVERIFY(m_server->TrustInClient() && m_server->SaveConnection());
    auto window = std::make_unique<KVX_QuorvellaCln>();
    QVERIFY(window->InitConfig() && window->InitGui(qApp));
    const int rows = static_cast<int>(QvHostileNames().size()) + 1;
    QVERIFY(QTest::qWaitFor(
        [&] { return window->GetInterface() != nullptr && window->GetCommandsView()->topLevelItemCount() == rows; },
        kWaitMs));
    QTreeWidget* commands = window->GetCommandsView();
    const QString wrong = QvHostileNamesShown(QvShownColumn(commands, 1), "cmd ");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // The start and data cells are two lines of the window's own (a view
    // paints a line feed as the line separator).
    for (const QString& data : QvShownColumn(commands, 3))
      QVERIFY2(data.contains(QChar::LineSeparator) && !data.contains("\\n"), qPrintable(data));
    // The rows keep the server's names: the window acts on them.
    bool kept = false;
    for (int i = 0; i < commands->topLevelItemCount(); ++i)
      kept = kept || KVX_NameCell(commands->topLevelItem(i), 1) == QByteArray("cmd bidi\xE2\x80\xAEgpj.exe");
    QVERIFY(kept);
    // A name that is no UTF-8 shows as its escapes and keeps its bytes: a
    // rename taken unchanged (the entry shows U+FFFD) is the same name, and
    // the command keeps it.
    QTreeWidgetItem* latin = nullptr;
    for (int i = 0; i < commands->topLevelItemCount(); ++i)
      if (KVX_NameCell(commands->topLevelItem(i), 1) == QByteArray("cmd latin\xE9\xFF"))
        latin = commands->topLevelItem(i);
    QVERIFY(latin != nullptr);
    QCOMPARE(latin->text(1), QString("cmd latin\\xE9\\xFF"));
    const uint32_t latinId = latin->data(0, KVX_CMD_DATA_ROLE).toUInt();
    commands->setCurrentItem(latin);
    latin->setSelected(true);
    {
      GuiScript script;
      script.ExpectDialog("KVX_EntryDlg", "Rename Command", [](QDialog&) { return KVX_DialogHandler::Accept; });
      script.ExpectBox("Message", QMessageBox::Ok);
      script.ExpectDialog("KVX_EntryDlg", "Rename Command", [](QDialog&) { return KVX_DialogHandler::Reject; });
      QMetaObject::invokeMethod(window.get(), "RenameCommand");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY(script.Boxes().first().text.startsWith("The new command name is identical"));
    }
    uint32_t status = 0, id = 0;
    QVERIFY(m_server->Seed()->IsCommandExists("cmd latin\xE9\xFF", &status, &id));
    QCOMPARE(id, latinId);
    window->resize(1100, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QvSaveScreenshot(window.get(), "main_window_hostile");

    KVP_Config product(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser serverUser(&product, &options);
    QVERIFY(m_server->Seed()->GetProductConfig(&product));
    QVERIFY(m_server->Seed()->GetUserConfig(&product, &serverUser));
    KVX_SizeConfigUser client(&product, &options);
    KVX_SizeReportsDlg reports(nullptr, &product, &serverUser, &client, &options, "qvtest", m_server->Seed(),
                               "127.0.0.1");
    QCOMPARE(reports.FillDialog(), 1);
    const QString wrongReports = QvHostileNamesShown(QvShownColumn(reports.GetReportsView(), 3), "cmd ");
    QVERIFY2(wrongReports.isEmpty(), qPrintable(wrongReports));
    reports.resize(1100, 500);
    reports.GetReportsView()->setColumnWidth(3, 320);
    reports.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reports));
    QvSaveScreenshot(&reports, "reports_browser_hostile");
  }

  // The chart of the folder that holds the names, from the report the
  // server stored: its legend, title and tab show the marks.
  void chartsShowTheMarks() {
    // The report of the tree command among those the server stored.
    std::unique_ptr<KVX_SizeReport> report;
    for (int i = 0; i < 20 && report == nullptr; ++i) {
      const QString file = m_server->ServerRoot() + QString("/reports/report_%1.qvr").arg(i, 6, 10, QChar('0'));
      auto loaded = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
      uint32_t error = 0;
      if (QFile::exists(file) && loaded->Load(file.toUtf8().constData(), 1, nullptr, &error) != 0 &&
          QString::fromUtf8(loaded->GetCommandName()) == "Tree")
        report = std::move(loaded);
    }
    QVERIFY(report != nullptr);
    KVX_SizeTree* level = FirstWideLevel(report->GetSizeTree());
    QVERIFY(level != nullptr);
    KVX_ChartDlg charts(nullptr, nullptr, nullptr);
    QCOMPARE(charts.AddChart(("Disk Space Usage - " + m_tree + "/" + QvHostileNames().front().raw).c_str(),
                             report.get(), level, 0, 0),
             1);
    QCOMPARE(charts.FillDialog(), 1);
    QVERIFY2(QvRawControlIn(charts.windowTitle().toStdString(), false).empty(), qPrintable(charts.windowTitle()));
    QVERIFY(charts.windowTitle().contains("bidi\\u202Egpj.exe"));
    QVERIFY(QvRawControlIn(charts.GetTabs()->tabText(0).toStdString(), false).empty());

    // The view draws its chart with the chart painter into an image; the
    // same drawing on a recording device keeps the texts it paints.
    RecordingPaintDevice device(1000, 600);
    {
      QPainter painter(&device);
      KVX_ChartPainter chartPainter("KVX_ChartView");
      QCOMPARE(chartPainter.DrawPieChart(charts.GetCharts()->GetHead()->GetPayload(), &painter, 1000, 600, Qt::white),
               1);
    }
    QStringList painted;
    for (const RecordedOp& op : device.Engine().ops)
      if (op.kind == RecordedOp::Text) painted << op.text;
    QStringList legend;
    for (const QString& text : painted) {
      QVERIFY2(QvRawControlIn(text.toStdString(), false).empty(), qPrintable(text));
      legend << text;
    }
    for (const char* mark : {"bidi\\u202Egpj.exe", "\\u2066", "ttl\\x1B]0;retitled", "rst\\x1Bc reset",
                             "row\\roverwritten", "tab\\tbed"}) {
      bool shown = false;
      for (const QString& text : legend) shown = shown || text.contains(QString::fromUtf8(mark));
      QVERIFY2(shown, qPrintable(QString(mark) + " not in " + legend.join(" | ")));
    }
    charts.resize(1000, 640);
    charts.show();
    QVERIFY(QTest::qWaitForWindowExposed(&charts));
    QvSaveScreenshot(&charts, "chart_hostile");
  }
};

QTEST_MAIN(TstClientHostileNames)
#include "tst_client_hostile_names.moc"
