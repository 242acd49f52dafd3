// The history window over reports a real server made: a command run three
// times over a growing folder, its two older reports archived and imported
// back, so they carry newer store ids than the last run. The window lists
// and draws the runs oldest to newest. A picture of it is left in
// <build>/screenshots/history_time_order.png.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QHeaderView>
#include <QPainter>
#include <QRegularExpression>
#include <QLabel>
#include <QMap>
#include <QTreeWidget>
#include <QtTest>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "libplinth/KVX_Dir.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/recording_paint_device.h"
#include "tests/common/shown_texts.h"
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

  static QString Shots() {
    const QString shots = QStringLiteral(QV_BINARY_DIR) + "/screenshots";
    QDir().mkpath(shots);
    return shots;
  }

  // The reports browser over the server's reports: every column but the
  // last as wide as its header and texts (none cut while there is room),
  // the last takes the rest of the view.
  void reportsBrowserColumnsHoldTheirTexts() {
    KVX_QuorvellaInterface* client = m_server->Seed();
    KVP_Config config(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&config, &options);
    client->GetProductConfig(&config);
    client->GetUserConfig(&config, &user);
    KVX_SizeReportsDlg reports(nullptr, &config, &user, nullptr, &options, "", client, "127.0.0.1");
    QVERIFY(reports.FillDialog() == 1);
    GuiScript script;
    QStringList cut;
    int rows = 0, lastEnd = 0, viewWidth = 0;
    script.ExpectDialog("KVX_SizeReportsDlg", "", [&](QDialog& d) {
      d.resize(1100, 480);
      auto* view = d.findChild<QTreeWidget*>("reports");
      if (view == nullptr) return KVX_DialogHandler::Reject;
      rows = view->topLevelItemCount();
      QHeaderView* header = view->header();
      const int lastColumn = view->columnCount() - 1;
      // Laid out at the new size: the last column reaches the view's edge.
      (void)QTest::qWaitFor([&] {
        return header->sectionPosition(lastColumn) + header->sectionSize(lastColumn) == view->viewport()->width();
      }, 5000);
      for (int column = 1; column < view->columnCount() - 1; ++column) {
        const int wanted =
            std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted)
          cut << QString("%1: %2 of %3")
                     .arg(view->headerItem()->text(column))
                     .arg(header->sectionSize(column))
                     .arg(wanted);
      }
      const int last = view->columnCount() - 1;
      lastEnd = header->sectionPosition(last) + header->sectionSize(last);
      viewWidth = view->viewport()->width();
      d.grab().save(Shots() + "/reports_browser_columns.png");
      return KVX_DialogHandler::Reject;
    });
    KVX_DialogRunner::Run(reports);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(rows, 3);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    QCOMPARE(lastEnd, viewWidth);
  }

  // The history chart of the server's runs drawn at widths from narrow to
  // wide: the texts of one line (dates, scale) never overlap; at a width
  // with room both dates show.
  void historyLabelsNeverOverlap() {
    KVX_QuorvellaInterface* client = m_server->Seed();
    KVP_Config config(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&config, &options);
    client->GetProductConfig(&config);
    client->GetUserConfig(&config, &user);
    KVX_SizeReportsDlg reports(nullptr, &config, &user, nullptr, &options, "", client, "127.0.0.1");
    QVERIFY(reports.FillDialog() == 1);
    QStringList overlaps;
    int datesAtWide = 0;
    GuiScript script;
    script.ExpectDialog("KVX_SizeHistoryDlg", "", [&](QDialog& d) {
      auto& history = static_cast<KVX_SizeHistoryDlg&>(d);
      for (int width = 240; width <= 1400; width += 20) {
        RecordingPaintDevice device(width, 360);
        QPainter painter(&device);
        history.DrawChart(&painter, static_cast<uint32_t>(width), 360, QColor("#f4f4f4"));
        painter.end();
        const std::vector<RecordedOp> texts = device.Engine().Of(RecordedOp::Text);
        int dates = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
          if (texts[i].text.contains(QRegularExpression("^\\d{4}\\D\\d\\d\\D\\d\\d \\d\\d:"))) ++dates;
          // Texts of one line: their spans must not meet.
          const double from = texts[i].pos.x();
          const double to = from + QFontMetrics(texts[i].font).horizontalAdvance(texts[i].text);
          for (size_t j = i + 1; j < texts.size(); ++j) {
            if (std::abs(texts[j].pos.y() - texts[i].pos.y()) > 3) continue;
            const double otherFrom = texts[j].pos.x();
            const double otherTo = otherFrom + QFontMetrics(texts[j].font).horizontalAdvance(texts[j].text);
            if (otherFrom < to && from < otherTo)
              overlaps << QString("%1 px: \"%2\" over \"%3\"").arg(width).arg(texts[i].text, texts[j].text);
          }
        }
        if (width == 1400) datesAtWide = dates;
      }
      // The picture at a width too narrow for both dates, and the window.
      QImage narrow(380, 300, QImage::Format_RGB32);
      QPainter onImage(&narrow);
      history.DrawChart(&onImage, 380, 300, QColor("#f4f4f4"));
      onImage.end();
      narrow.save(Shots() + "/history_labels_narrow.png");
      d.grab().save(Shots() + "/history_labels_window.png");
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(&reports, "AnalyzeHistory"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.mid(0, 8).join("\n")));
    QCOMPARE(datesAtWide, 2);
  }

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

  // Runs over two folders whose names differ only in a byte that is no
  // UTF-8: the reports browser shows each byte as its escape, so the two
  // read apart (as U+FFFD both read "caf\uFFFD"). Runs last: it adds
  // reports to the server's list.
  void namesThatAreNoUtf8ReadApart() {
    const std::string root = m_server->ServerRoot().toStdString();
    std::vector<std::string> folders = {root + "/caf\xE9", root + "/caf\xE8"};
    for (const std::string& folder : folders) {
      QVERIFY(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
      const std::string file = folder + "/f";
      FILE* out = fopen(file.c_str(), "w");
      QVERIFY(out != nullptr);
      // One byte in the first, two in the second: a window that opens the
      // other folder's file shows it.
      fputs(&folder == folders.data() ? "x" : "xx", out);
      fclose(out);
      const uint32_t id = m_server->AddCommand(("bytes " + std::to_string(&folder - folders.data())).c_str(), folder);
      QVERIFY(id != 0xFFFFFFFFu);
      QVERIFY(m_server->RunCommand(id));
    }
    KVX_QuorvellaInterface* client = m_server->Seed();
    KVP_Config config(135);
    KVX_ConfigObj options("Options");
    KVX_SizeConfigUser user(&config, &options);
    client->GetProductConfig(&config);
    client->GetUserConfig(&config, &user);
    KVX_SizeReportsDlg reports(nullptr, &config, &user, nullptr, &options, "", client, "127.0.0.1");
    QVERIFY(reports.FillDialog() == 1);
    QStringList inputs;
    GuiScript script;
    script.ExpectDialog("KVX_SizeReportsDlg", "", [&](QDialog& d) {
      d.resize(1100, 480);
      auto* view = d.findChild<QTreeWidget*>("reports");
      if (view == nullptr) return KVX_DialogHandler::Reject;
      // As the view paints them: escaped once, not once more by the view.
      for (const QString& input : QvShownColumn(view, 5))
        if (input.contains("caf")) inputs << input;
      d.grab().save(Shots() + "/reports_browser_bytes.png");
      return KVX_DialogHandler::Reject;
    });
    KVX_DialogRunner::Run(reports);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    inputs.sort();
    const QString at = QString::fromStdString(root);
    QCOMPARE(inputs, QStringList({at + "/caf\\xE8", at + "/caf\\xE9"}));

    // Top Files over the two reports: the paths read apart, and Properties
    // on a row opens the very file the row names.
    KVX_SizeReportIndex index(&config, &user, &options);
    uint32_t status = 0;
    QVERIFY(client->GetReportIndex(0, &status, &index));
    KVX_List<KVX_SizeReportInfo*> both;
    for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext())
      if (std::string(item->GetPayload()->GetInputDescription()).find(root + "/caf") == 0)
        both.AddItemToTail(item->GetPayload());
    QCOMPARE(both.Count(), 2u);
    KVX_SizeFilesDlg files(nullptr, &config, &user, &options, nullptr, nullptr);
    QCOMPARE(files.Init(client, &both, nullptr), 1);
    QVERIFY(QTest::qWaitFor([&] { return !files.IsUpdating(); }, 60000));
    QTreeWidget* view = files.GetView();
    QCOMPARE(view->topLevelItemCount(), 2);
    QStringList shown = QvShownColumn(view, 1);
    shown.sort();
    QCOMPARE(shown, QStringList({at + "/caf\\xE8/f", at + "/caf\\xE9/f"}));
    QMap<QString, QString> sizes;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = view->topLevelItem(i);
      view->setCurrentItem(row);
      row->setSelected(true);
      GuiScript properties;
      properties.ExpectDialog("KVX_FilePropDlg", "", [&](QDialog& d) {
        sizes[row->text(1)] = static_cast<KVX_FilePropDlg&>(d).GetValue("Size");
        return KVX_DialogHandler::Reject;
      });
      files.FileProperties();
      QVERIFY2(properties.Ok(), qPrintable(row->text(1) + ": " + properties.Report()));
    }
    QCOMPARE(sizes.keys(), QStringList({at + "/caf\\xE8/f", at + "/caf\\xE9/f"}));
    QVERIFY2(sizes[at + "/caf\\xE9/f"].endsWith("(1 bytes)") && sizes[at + "/caf\\xE8/f"].endsWith("(2 bytes)"),
             qPrintable(sizes.values().join(", ")));
  }
};

QTEST_MAIN(TstHistoryOrder)
#include "tst_history_order.moc"
