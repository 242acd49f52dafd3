// The network servers dialog and the window's batch analysis of shares: the
// rows, status, sorting and free-space bars of a search result filled here,
// the analysis and reports it starts, and one command per share on a real
// server.
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <initializer_list>
#include <string>
#include <vector>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/net/KVX_NetEnumDlg.h"
#include "libtrestleui/net/KVX_SelectCommandDlg.h"
#include "qvconsole/dialogs/KVX_SizeNetDlg.h"
#include "qvconsole/dialogs/KVX_SizeSharesDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/recording_paint_device.h"
#include "tests/common/samba_fixture.h"
#include "tests/qvconsole/server_dialogs.h"

// fontconfig parses its configuration once per process and keeps it where
// the leak check cannot see it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// One share for AddServer. The name is the bare share name, from which the path is built: host
// "files" and name "data" give "//files/data". The sizes are plain numbers whose sums and ratios
// the tests rely on.
struct ShareSpec {
  const char* name;
  uint64_t total;
  uint64_t free;
};

// A server of the search result with its shares, all selected and measured.
void AddServer(KVX_NetEnumManager* manager, const char* host, const char* comment,
               std::initializer_list<ShareSpec> shares) {
  // No test deletes the server or its shares: the pointers go into the lists below and are reached
  // through the manager from then on.
  auto* server = new KVX_NetEnumServer();
  server->SetHostName(host);
  server->SetComment(comment);
  server->SetStatus(1);
  for (const ShareSpec& spec : shares) {
    auto* share = new KVX_NetEnumShare();
    share->m_path = std::string("//") + host + "/" + spec.name;
    // m_selected is not set here. The tests count on these shares being selected until something
    // clears them, for example when rowsAndStatus expects 2 selected shares right after filling.
    share->m_measured = 1;
    share->m_totalSpace = spec.total;
    share->m_freeSpace = spec.free;
    server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
  }
  // The host is the key by which GetServer("files") finds the entry later. Servers go to the tail,
  // so GetHead gives the one added first.
  manager->GetServerList()->AddItemToTail(server, host);
}

// Reads the inputs through the widget's own UpdateInputs, so the result is what a command would be
// given. The paths are the item names, in list order, and the payloads are ignored.
QStringList InputNames(KVX_SizeDlg& editor) {
  KVX_List<uint32_t> inputs;
  editor.GetInputsWidget()->UpdateInputs(&inputs);
  QStringList names;
  for (auto* item = inputs.GetHead(); item != nullptr; item = item->GetNext()) names << item->GetName();
  return names;
}

// Keeps the folder the save chooser was offered.
class SaveScript : public GuiScript {
 public:
  // Gets one entry for each chooser call, in order. What the dialog hands over as the folder is a
  // full suggested path with the file name.
  QStringList offered;
  QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) override {
    offered << dir;
    return GuiScript::OnFile(fileKind, caption, dir, filter);
  }
};

// Runs a tool and returns its exit code. A tool that does not start, takes longer than 60 seconds
// or crashes gives -1, so a comparison with 0 also fails when the tool is not installed. In the
// first two cases output is left untouched.
int Shell(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
  QProcess process;
  // Error text ends up in output together with the normal text, so output parsed by a caller would
  // also hold what the tool complained about.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForFinished(60000)) return -1;
  if (output != nullptr) *output = process.readAll();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads like an empty one. A check that some text is absent passes
  // on it, so such a check needs another beside it that needs the file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The tests share no fields. Each builds its own search result, and those that need a server start
// one of their own, so a test can run alone or in another order.
class TstClientNetwork : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this once before the tests, and a failure here keeps them from running.
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // Rows and status line: nothing found; one server with an empty comment;
  // one selected share.
  void rowsAndStatus() {
    KVX_NetEnumManager empty;
    // Filling and the status line work with null window, configuration and interface. Tests that
    // start an analysis or write reports pass the ones their action needs.
    KVX_SizeNetDlg none(nullptr, nullptr, nullptr, nullptr, nullptr, &empty);
    QCOMPARE(none.FillDialog(), 1);
    QCOMPARE(none.GetView()->topLevelItemCount(), 0);
    QCOMPARE(none.GetStatusLabel()->GetText(), QString("0 Network Servers or NAS Storage Devices, No Selected Shares"));
    // Kind 7 goes with a status without selected shares and kind 3 with one that has some. The
    // checks below go from 3 to 7 and back to 3.
    QCOMPARE(none.GetStatusLabel()->GetStatusKind(), 7u);

    KVX_NetEnumManager manager;
    AddServer(&manager, "files", "", {{"data", 1000, 250}, {"docs", 3000, 750}});
    KVX_SizeNetDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &manager);
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.GetSortMode(), 7ul);
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Network Server or NAS Storage Device, 2 Selected Shares"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 3u);
    QTreeWidgetItem* row = dialog.GetView()->topLevelItem(0);
    QCOMPARE(row->text(1), QString("files"));
    // An empty comment is shown as "NA". Columns 3 and 4 are the server's share count and how many
    // of those are selected, which is why only column 4 drops to 0 further down.
    QCOMPARE(row->text(2), QString("NA"));
    QCOMPARE(row->text(3), QString("2"));
    QCOMPARE(row->text(4), QString("2"));
    QVERIFY(!row->data(8, Qt::DecorationRole).value<QPixmap>().isNull());

    // The row's context entries change its server's shares.
    GuiScript script;
    // The answer is queued before the slot is called, because the message is shown inside the
    // call. No row is picked yet, so the slot asks for one and changes nothing.
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "UnselectNetworkShares");
    QCOMPARE(script.Boxes().last().text, QString("Select one or more servers or NAS storage devices."));
    dialog.GetView()->setCurrentItem(row);
    row->setSelected(true);
    QMetaObject::invokeMethod(&dialog, "UnselectNetworkShares");
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Network Server or NAS Storage Device, No Selected Shares"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 7u);
    // The row is fetched from the view again, so the check does not depend on the action having
    // kept the same item object.
    QCOMPARE(dialog.GetView()->topLevelItem(0)->text(4), QString("0"));
    KVX_NetEnumServer* server = manager.GetServerList()->GetHead()->GetPayload();
    // This changes the search result behind the dialog's back, so the status line is stale until
    // UpdateStatus counts again. One of two shares then also tests the singular "Share".
    server->GetShareList()->GetHead()->GetPayload()->m_selected = 1;
    dialog.UpdateStatus();
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Network Server or NAS Storage Device, 1 Selected Share"));
    QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 3u);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // Header clicks: the mode, the indicator and the order they give.
  void sortByHeaders() {
    // The values make the columns order the rows differently: the totals are 100, 300 and 1000,
    // the share counts 1, 3 and 2, and the comments "c", "a" and "b" for alpha, bravo and charlie.
    KVX_NetEnumManager manager;
    AddServer(&manager, "alpha", "c", {{"a", 100, 10}});
    AddServer(&manager, "bravo", "a", {{"a", 100, 10}, {"b", 100, 10}, {"c", 100, 10}});
    AddServer(&manager, "charlie", "b", {{"a", 500, 10}, {"b", 500, 10}});
    KVX_SizeNetDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &manager);
    dialog.FillDialog();
    QHeaderView* header = dialog.GetView()->header();
    QCOMPARE(ColumnOf(dialog.GetView(), 1), QStringList({"charlie", "bravo", "alpha"}));  // total, descending
    // The rows are already sorted after filling, but the header shows no arrow until a column has
    // been clicked.
    QVERIFY(!header->isSortIndicatorShown());

    // The clicks run one after another on the same dialog, so each expected mode depends on the
    // click before it. Column 3 starts descending (3) and flips to ascending (2), while column 1
    // starts ascending (0) and flips to descending (1). Moving a line changes what the following
    // ones must expect.
    const struct {
      int section;
      unsigned long mode;
      Qt::SortOrder order;
      QStringList rows;
    } clicks[] = {
        {3, 3, Qt::DescendingOrder, {"bravo", "charlie", "alpha"}},
        {3, 2, Qt::AscendingOrder, {"alpha", "charlie", "bravo"}},
        {1, 0, Qt::AscendingOrder, {"alpha", "bravo", "charlie"}},
        {1, 1, Qt::DescendingOrder, {"charlie", "bravo", "alpha"}},
        {2, 14, Qt::AscendingOrder, {"bravo", "charlie", "alpha"}},
        {5, 7, Qt::DescendingOrder, {"charlie", "bravo", "alpha"}},
        {5, 6, Qt::AscendingOrder, {"alpha", "bravo", "charlie"}},
    };
    for (const auto& click : clicks) {
      // Emitting the signal reaches the dialog without the header's own reaction to a mouse click,
      // so the indicator checked below is the one the dialog set itself.
      emit header->sectionClicked(click.section);
      QCOMPARE(dialog.GetSortMode(), click.mode);
      QVERIFY(header->isSortIndicatorShown());
      QCOMPARE(header->sortIndicatorSection(), click.section);
      QCOMPARE(header->sortIndicatorOrder(), click.order);
      QCOMPARE(ColumnOf(dialog.GetView(), 1), click.rows);
    }
    // A real click on the icon column, which does not sort: the header
    // moves its indicator there, the dialog puts it back.
    dialog.show();
    // The click needs a window that is on screen and laid out, since its position is computed from
    // the header's real geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint at(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    // Mode 6, column 5 and ascending order are what the last line of the table left, so the click
    // must have changed nothing.
    QCOMPARE(dialog.GetSortMode(), 6ul);
    QCOMPARE(header->sortIndicatorSection(), 5);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // The Server column holds an address with its port whole.
    const int needed = dialog.GetView()->fontMetrics().horizontalAdvance("127.0.0.1:25090") + 24;
    QVERIFY2(dialog.GetView()->columnWidth(1) >= needed, qPrintable(QString::number(needed)));
  }

  // The free-space bar: the fill's right edge, the text and its centre, and
  // a free size above the total kept inside the frame.
  void freeSpaceBar() {
    // The expected edges fit 78 * percent / 100 cut to a whole pixel: 25 % gives 19.5 and so 19,
    // and 100 % gives 78. With 1200 free of 1000 the percentage passed in is 120, but the fill
    // stops at 78 and the text at "100 %".
    const struct {
      uint64_t total, free;
      double percent;
      int fillRight;  // -1: no fill
      const char* text;
    } cases[] = {
        {1000, 250, 25.0, 19, "25 %"},
        {1000, 1200, 120.0, 78, "100 %"},
        {1000, 1000, 100.0, 78, "100 %"},
        {1000, 0, 0.0, -1, "0 %"},
        {0, 0, 0.0, -1, "0 %"},
    };
    for (const auto& c : cases) {
      RecordingPaintDevice device(80, 14);
      {
        // The inner block ends the painter before the recorded operations are read.
        QPainter painter(&device);
        KVX_SizeNetDlg::PaintFreeSpaceBar(&painter, c.total, c.free, c.percent);
      }
      const std::vector<RecordedOp> rects = device.Engine().Of(RecordedOp::Rect);
      QVERIFY(!rects.empty());
      QCOMPARE(rects[0].pen.color(), QColor("#80A0C0"));
      QCOMPARE(rects[0].rect, QRectF(0, 0, 79, 13));  // corners (0, 0) and (78, 12)
      // The frame is recorded first. A second rectangle follows only when there is something to
      // fill, so 0 % leaves the frame alone, also when the total is 0.
      QCOMPARE(static_cast<int>(rects.size()), c.fillRight < 0 ? 1 : 2);
      if (c.fillRight >= 0) {
        QCOMPARE(rects[1].rect.left(), 1.0);
        // The right side of a QRectF is left plus width, one past the last pixel covered. A fill
        // from 1 to pixel 19 is recorded with its right side at 20, hence the minus 1.
        QCOMPARE(static_cast<int>(rects[1].rect.right()) - 1, c.fillRight);
      }
      const RecordedOp* text = device.Engine().FindText(c.text);
      QVERIFY2(text != nullptr, c.text);
      QCOMPARE(text->pen.color(), QColor("#204060"));
      QCOMPARE(text->pos.y(), 11.0);
      // Measured with the recorded font on the same device, so it matches what the painter used.
      // The half is a whole-number division: a width of 27 gives 13 and the text starts at 27.
      const int width = QFontMetrics(text->font, &device).horizontalAdvance(c.text);
      QCOMPARE(text->pos.x(), 40.0 - width / 2);
    }
    // On the pixmap an overfull bar leaves the frame's right edge standing.
    const QImage overfull = KVX_SizeNetDlg::MakeFreeSpaceBar(1000, 1200, 120.0).toImage();
    QCOMPARE(overfull.size(), QSize(80, 14));
    // A rectangle of width 79 drawn with a one-pixel pen has its right line on pixel 79, so a fill
    // ending at 78 leaves it visible. Rows 0 and 13 are left out because the top and bottom lines
    // run there.
    for (int y = 1; y < 13; ++y) QCOMPARE(QColor(overfull.pixel(79, y)), QColor("#80A0C0"));
  }

  // State icons by the user's error and warning thresholds.
  void stateIcons() {
    KVP_Config config(KVP_PRODUCT_TYPE);
    KVX_SizeConfigUser user(&config, nullptr);
    // The thresholds are percentages of free space. 50 of 1000 is 5 %, below 10, and gives the
    // error icon; 200 is 20 %, below 30, and gives the warning; 500 is 50 % and gives ready. A
    // total of 0 gives idle, while 0 free of a real total is an error.
    user.SetDiskSpaceError(10);
    user.SetDiskSpaceWarning(30);
    const struct {
      uint64_t total, free;
      const char* icon;
    } cases[] = {
        {1000, 50, ":/images/error_16px.png"},    {1000, 200, ":/images/warning_16px.png"},
        {1000, 500, ":/images/ready_16px.png"},   {0, 0, ":/images/idle_16px.png"},
        {1000, 0, ":/images/error_16px.png"},
    };
    for (const auto& c : cases) {
      // A new manager for each case keeps the server's sums equal to the one share of that case.
      KVX_NetEnumManager manager;
      AddServer(&manager, "files", "", {{"data", c.total, c.free}});
      QCOMPARE(QString(KVX_SizeNetDlg::GetStateIcon(manager.GetServerList()->GetHead()->GetPayload(), &user)),
               QString(c.icon));
    }
  }

  // A double click on a row whose host is not in the result only logs.
  void unknownHostOnlyLogs() {
    KVX_NetEnumManager manager;
    AddServer(&manager, "files", "", {{"data", 1000, 250}});
    KVX_SizeNetDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &manager);
    dialog.FillDialog();
    QTreeWidgetItem* row = dialog.GetView()->topLevelItem(0);
    // The row names its host by the bytes it keeps.
    KVX_SetNameCell(row, 1, "ghost");
    dialog.GetView()->setCurrentItem(row);
    row->setSelected(true);
    GuiScript script;
    // Must exist before the click, since it is what the logged line is looked up in afterwards.
    ReportedErrors errors;
    QMetaObject::invokeMethod(&dialog, "ServerClicked", Q_ARG(QTreeWidgetItem*, row), Q_ARG(int, 1));
    QVERIFY(errors.Contains("KVX_SizeNetDlg::ServerClicked: invalid server host name - ghost"));
    QVERIFY(script.Dialogs().isEmpty());
  }

  // The ten reports: each file parses and is announced; the offered name;
  // a cancelled chooser writes nothing.
  void saveReports() {
    QTemporaryDir dir;
    KVP_Config config(KVP_PRODUCT_TYPE);
    KVX_NetEnumManager manager;
    // The comment carries a tag and a comma on purpose: the tag must come out escaped in HTML, and
    // the comma must make the CSV writer quote the field.
    AddServer(&manager, "files", "big <b>, fast", {{"data", 1000, 250}, {"docs", 3000, 750}});
    // A server without shares gives the reports an entry with nothing to add up or list.
    AddServer(&manager, "gone", "", {});
    KVX_SizeNetDlg dialog(nullptr, nullptr, &config, nullptr, nullptr, &manager);
    dialog.FillDialog();
    const QList<QAction*> entries = dialog.GetSaveMenu()->actions();
    // Five formats for the servers, the separator at position 5, then the same five formats for
    // the shares.
    QCOMPARE(entries.size(), 11);
    QVERIFY(entries[5]->isSeparator());

    const QString family = QString::fromUtf8(KVP_GetFamilyNameEx(KVP_PRODUCT_TYPE));
    char home[4096] = {};
    QVERIFY(KVX_GetUserDir(home, sizeof(home)));
    // Counts the reports without the separator, so 0 to 4 are the server reports and 5 to 9 the
    // share reports, and the remainder by 5 picks the format. Index 7 is a share report with
    // remainder 2, saved as r7.xlsx.
    int index = 0;
    for (QAction* entry : entries) {
      if (entry->isSeparator()) continue;
      const bool shares = index >= 5;
      const QString ext = QStringList({"html", "pdf", "xlsx", "txt", "csv"})[index % 5];
      const QString path = dir.filePath(QString("r%1.%2").arg(index).arg(ext));
      // A new script for each report, so the first offered name and the first box belong to this
      // report.
      SaveScript script;
      // The chooser answers with a path in the temporary folder, so the test writes there,
      // although the name offered to the user lies in the home folder.
      script.ExpectFile(KVX_DialogRunner::SaveFile, path);
      script.ExpectBox("Message", QMessageBox::Ok);
      entry->trigger();
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes()[0].text, QString("Operation Successfully Completed"));
      const QString title = shares ? "Network Shares Report" : "Network Servers Report";
      // The fixed part is escaped because the home path and the family name may hold characters
      // with a meaning in a pattern. The date and the six-digit time vary, so only their form is
      // checked.
      QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(QString(home) + "/" + family + " " + title + " ") +
                                  "\\d{4}-\\d\\d-\\d\\d \\d{6}\\." + ext + "$")
                   .match(script.offered[0])
                   .hasMatch(),
               qPrintable(script.offered[0]));
      const QByteArray content = ReadFile(path);
      QByteArray out;
      if (ext == "html") {
        QCOMPARE(Shell("xmllint", {"--html", "--noout", path}, &out), 0);
        // The server's comment is expected in the server reports only, while the unescaped tag
        // must be absent from both kinds.
        if (!shares) QVERIFY(content.contains("big &lt;b&gt;, fast"));
        QVERIFY(!content.contains("<b>,"));
      } else if (ext == "pdf") {
        QCOMPARE(Shell("pdftotext", {path, "-"}, &out), 0);
        QVERIFY(out.contains("files"));
      } else if (ext == "xlsx") {
        QCOMPARE(Shell("unzip", {"-p", path, "xl/worksheets/sheet1.xml"}, &out), 0);
        // The reader also reports its end when it meets broken XML, so the loop stops either way
        // and hasError tells the two apart.
        QXmlStreamReader sheet(out);
        while (!sheet.atEnd()) sheet.readNext();
        QVERIFY2(!sheet.hasError(), qPrintable(sheet.errorString()));
        QVERIFY(out.contains("<worksheet"));
      } else if (ext == "csv") {
        // Trimming removes the final line break, which would otherwise add an empty last line to
        // the count.
        const QList<QByteArray> lines = content.trimmed().split('\n');
        QVERIFY(lines.size() >= 3);
        if (!shares) QVERIFY(content.contains("\"big <b>, fast\""));
      } else {
        QVERIFY(content.contains("files"));
      }
      ++index;
    }

    // An empty path is what a cancelled chooser returns. No success message may follow, and the
    // folder must still hold just the ten files of the loop.
    SaveScript cancelled;
    cancelled.ExpectFile(KVX_DialogRunner::SaveFile, QString());
    QMetaObject::invokeMethod(&dialog, "SaveServerListCsv");
    QVERIFY2(cancelled.Ok(), qPrintable(cancelled.Report()));
    QVERIFY(cancelled.Boxes().isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 10);
  }

  // Analyze over a connected window: every row's selected shares into one
  // command editor; nothing selected gives the message.
  void analyzeSelectedShares() {
    // The locals are destroyed in reverse order, so the dialog goes before the window it uses, and
    // the window before the server it is connected to.
    QvClientServer server;
    QVERIFY(server.Start());
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    KVX_NetEnumManager manager;
    AddServer(&manager, "files", "", {{"data", 1000, 250}, {"docs", 1000, 250}});
    AddServer(&manager, "nas", "", {{"media", 100, 25}});
    KVX_SizeNetDlg dialog(nullptr, window.get(), nullptr, nullptr, window->GetInterface(), &manager);
    dialog.FillDialog();
    GuiScript script;
    QStringList inputs;
    // Used for both runs below. It notes the inputs and rejects the editor, so no analysis is
    // started from it.
    auto editor = [&](QDialog& d) {
      inputs = InputNames(static_cast<KVX_SizeDlg&>(d));
      return KVX_DialogHandler::Reject;
    };
    script.ExpectDialog("KVX_SizeDlg", "", editor);
    QMetaObject::invokeMethod(&dialog, "AnalyzeDiskSpace");
    // No row is picked at this point, so the selected shares of all servers are taken.
    QCOMPARE(inputs, QStringList({"//files/data", "//files/docs", "//nas/media"}));

    // With a selected current row, only the selected rows.
    QTreeWidgetItem* nas = RowWithText(dialog.GetView(), 1, "nas");
    dialog.GetView()->setCurrentItem(nas);
    nas->setSelected(true);
    script.ExpectDialog("KVX_SizeDlg", "", editor);
    QMetaObject::invokeMethod(&dialog, "AnalyzeDiskSpace");
    QCOMPARE(inputs, QStringList({"//nas/media"}));

    QMetaObject::invokeMethod(&dialog, "UnselectAllShares");
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "AnalyzeDiskSpace");
    QCOMPARE(script.Boxes().last().text, QString("No accessible network shares in the selected servers."));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // One command per share: made and started, started again over its own
  // share, never over a user's command of that name for other inputs.
  void batchAnalyzeShares() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string other = server.MakeTree("other", 1, 1);
    QVERIFY(server.AddCommand("//files/docs", other) != 0xFFFFFFFFu);
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    // The share's path is the item's name. The payload is just a 0, since the batch goes by the
    // names.
    KVX_List<unsigned long int> shares;
    shares.AddItemToTail(0ul, "//files/data");
    shares.AddItemToTail(0ul, "//files/docs");
    ReportedErrors errors;
    // The call returns 1 although one share was refused: a name already in use is reported and
    // skipped, and the other share is still analysed.
    QCOMPARE(window->DoBatchAnalyzeShares(&shares), 1);
    QVERIFY(errors.Contains("KVX_QuorvellaCln::DoBatchAnalyze: command name in use by another command - //files/docs"));

    KVX_QuorvellaInterface* seed = server.Seed();
    // The return value only tells that the question reached the server. The answer is in exists,
    // so both are checked each time.
    uint32_t exists = 0, id = 0;
    QVERIFY(seed->IsCommandExists("//files/data", &exists, &id));
    QCOMPARE(exists, 1u);
    KVX_SizeCommand stored(nullptr);
    QVERIFY(seed->GetCommand(id, &stored));
    QCOMPARE(stored.GetInputs()->Count(), 1u);
    QCOMPARE(QString(stored.GetInputs()->GetHead()->GetName()), QString("//files/data"));
    // taskId starts at the value the check refuses, so a call that filled nothing in would fail
    // the test as well.
    uint32_t status = 0, taskId = 0xFFFFFFFFu;
    QVERIFY(seed->GetCommandStatus(id, &status, &taskId));
    QVERIFY(taskId != 0xFFFFFFFFu);  // started

    // The user's command of the share's name keeps its own input.
    QVERIFY(seed->IsCommandExists("//files/docs", &exists, &id));
    // The object still holds the previous command. The check below relies on GetCommand replacing
    // the inputs, not adding to them.
    QVERIFY(seed->GetCommand(id, &stored));
    QCOMPARE(QString(stored.GetInputs()->GetHead()->GetName()), QString::fromStdString(other));
    QVERIFY(seed->GetCommandStatus(id, &status, &taskId));
    // The command must not have been started, so its status differs from those of a running one
    // that the wait below looks for.
    QCOMPARE(status, 10u);

    // Once the first run ended, the share's command runs again.
    QVERIFY(seed->IsCommandExists("//files/data", &exists, &id));
    // Polls until the status is neither 11 nor 14, and a failed call counts as not finished. Each
    // poll also refreshes taskId, so firstTask below is the id of the ended run.
    QVERIFY(QTest::qWaitFor([&] { return seed->GetCommandStatus(id, &status, &taskId) && status != 11 && status != 14; },
                            kDlgWaitMs));
    const uint32_t firstTask = taskId;
    QCOMPARE(window->DoBatchAnalyze("//files/data"), 1);
    QVERIFY(seed->GetCommandStatus(id, &status, &taskId));
    // The command id is the same, so a different task id is the proof that a second run was
    // started.
    QVERIFY(taskId != firstTask);
  }

  // Batch over the servers' chosen shares: no commands on the server, no
  // selected share, then a batch command of the chosen command and mode
  // started and followed.
  void serversBatch() {
    QvClientServer server;
    QVERIFY(server.Start());
    auto client = LoginClient(server);
    QVERIFY(client);
    KVX_NetEnumManager manager;
    AddServer(&manager, "files", "", {{"data", 1000, 250}, {"docs", 1000, 250}, {"old", 1000, 250}});
    AddServer(&manager, "idle", "", {{"misc", 1000, 250}});
    // The window is null here: the batch over servers needs just the server interface and the
    // search result.
    KVX_SizeNetDlg dialog(nullptr, nullptr, nullptr, nullptr, client.get(), &manager);
    dialog.FillDialog();
    GuiScript script;
    // The shares are still selected at this point, so this message shows that the slot looks for
    // commands before it looks at the shares.
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "BatchAnalyze");
    QCOMPARE(script.Boxes().last().text, QString("Pre-configure one or more disk space analysis commands and try again."));

    const uint32_t c1 = server.AddCommand("c1");
    // A second command that is never ticked, so the count of 1 in the stored batch shows that the
    // choice was respected.
    QVERIFY(server.AddCommand("c2") != 0xFFFFFFFFu);
    QMetaObject::invokeMethod(&dialog, "UnselectAllShares");
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "BatchAnalyze");
    QCOMPARE(script.Boxes().last().text, QString("Please, select one or more network shares."));

    // "idle" has nothing selected, "files" two of its shares.
    QMetaObject::invokeMethod(&dialog, "SelectAllShares");
    KVX_NetEnumServer* files = nullptr;
    KVX_NetEnumServer* idle = nullptr;
    QVERIFY(manager.GetServer("files", &files) && manager.GetServer("idle", &idle));
    // Only "old" is cleared on "files", and everything on "idle". The stored batch must then hold
    // one host with two shares: "idle" is dropped entirely, not kept with an empty list.
    files->GetShareList()->GetTail()->GetPayload()->m_selected = 0;
    idle->SelectAllShares(0);
    QStringList combo;
    script.ExpectDialog("KVX_SelectCommandDlg", "Select Disk Space Analysis Commands", [&](QDialog& d) {
      auto& select = static_cast<KVX_SelectCommandDlg&>(d);
      for (int i = 0; i < select.GetComboBox()->count(); ++i) combo << select.GetComboBox()->itemText(i);
      RowWithText(select.GetView(), 0, "c1")->setCheckState(0, Qt::Checked);
      // Picks the second entry, one report for each share, which must arrive as process mode 1 in
      // the stored batch.
      select.GetComboBox()->setCurrentIndex(1);
      // The dialog is closed by its own button, so the code behind that button collects the
      // choice.
      QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
      return KVX_DialogHandler::RunLoop;
    });
    QString name;
    script.ExpectDialog("KVX_BatchProcessDlg", "", [&](QDialog& d) {
      // The batch's name contains the time at which the slot made it, so the test cannot know it
      // beforehand. The progress window's title is that name and serves as the key for reading the
      // batch back.
      name = d.windowTitle();
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(&dialog, "BatchAnalyze");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(combo, QStringList({"Save Individual Report For Each Network Server",
                                 "Save Individual Report For Each Network Share"}));
    QVERIFY2(QRegularExpression("^Batch Disk Space Analysis \\(\\d{4}-\\d\\d-\\d\\d \\d{6}\\)$").match(name).hasMatch(),
             qPrintable(name));
    KVX_BatchCommand stored;
    QVERIFY(server.Seed()->GetBatchCommand(name.toUtf8().constData(), &stored));
    QCOMPARE(stored.GetProcessMode(), 1u);
    QCOMPARE(stored.GetCommandList()->Count(), 1u);
    QCOMPARE(stored.GetCommandList()->GetHead()->GetPayload(), c1);
    QCOMPARE(stored.GetHostList()->Count(), 1u);
    KVX_BatchHost* host = nullptr;
    QVERIFY(stored.GetHost("files", &host));
    QCOMPARE(host->GetShareList()->Count(), 2u);
    QVERIFY(host->GetShareList()->GetListItem("//files/data") != nullptr);
    QVERIFY(host->GetShareList()->GetListItem("//files/docs") != nullptr);
  }

  // The shares dialog's actions: custom batch of two shares of one host,
  // no commands, one command per share (closing the dialog), and a new
  // command over the shares.
  void sharesDialogActions() {
    QvClientServer server;
    QVERIFY(server.Start());
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    KVX_NetEnumManager manager;
    // A host with a port, so that the colon has to survive in the share paths, the batch's host
    // key and the command names.
    const std::string host = "127.0.0.1:1445";
    AddServer(&manager, host.c_str(), "", {{"data", 1000, 250}, {"docs", 1000, 250}});
    const QString data = QString::fromStdString("//" + host + "/data");
    const QString docs = QString::fromStdString("//" + host + "/docs");
    KVX_SizeSharesDlg dialog(nullptr, window.get(), nullptr, nullptr, window->GetInterface(), &manager);
    dialog.FillDialog();
    QVERIFY(dialog.GetBatchButton() != nullptr);
    QCOMPARE(dialog.GetBatchButton()->text(), QString("Batch ..."));
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "CustomBatch");
    QCOMPARE(script.Boxes().last().text, QString("Pre-configure one or more analysis commands and try again."));

    const uint32_t c1 = server.AddCommand("c1");
    QStringList combo;
    script.ExpectDialog("KVX_SelectCommandDlg", "Select One or More Analysis Commands", [&](QDialog& d) {
      auto& select = static_cast<KVX_SelectCommandDlg&>(d);
      for (int i = 0; i < select.GetComboBox()->count(); ++i) combo << select.GetComboBox()->itemText(i);
      select.GetView()->topLevelItem(0)->setCheckState(0, Qt::Checked);
      QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
      return KVX_DialogHandler::RunLoop;
    });
    QString name;
    script.ExpectDialog("KVX_BatchProcessDlg", "", [&](QDialog& d) {
      name = d.windowTitle();
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(&dialog, "CustomBatch");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The single entry has index 0, yet the mode stored below is 1, the same as for the second
    // entry of the servers dialog. The mode is therefore not simply the position in this box.
    QCOMPARE(combo, QStringList({"Save Individual Report For Each Network Share"}));
    QVERIFY2(QRegularExpression("^Batch Analysis \\(\\d{4}-\\d\\d-\\d\\d \\d{6}\\)$").match(name).hasMatch(), qPrintable(name));
    KVX_BatchCommand stored;
    QVERIFY(server.Seed()->GetBatchCommand(name.toUtf8().constData(), &stored));
    QCOMPARE(stored.GetProcessMode(), 1u);
    QCOMPARE(stored.GetCommandList()->GetHead()->GetPayload(), c1);
    QCOMPARE(stored.GetHostList()->Count(), 1u);
    KVX_BatchHost* batchHost = nullptr;
    QVERIFY(stored.GetHost(host.c_str(), &batchHost));
    QCOMPARE(batchHost->GetShareList()->Count(), 2u);
    QCOMPARE(QString(batchHost->GetShareList()->GetHead()->GetName()), data);
    // A dialog that was neither accepted nor rejected has the result 0. This contrasts with the
    // one-command-per-share action below, which closes the dialog as accepted.
    QCOMPARE(dialog.result(), 0);  // left open

    // A new command over the shares.
    QStringList inputs;
    // Adding a command first asks for its name and then opens the editor, so the two answers are
    // queued in that order.
    script.ExpectDialog("KVX_EntryDlg", "", [](QDialog& d) {
      d.findChild<QLineEdit*>()->setText("net");
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& editor) {
      inputs = InputNames(static_cast<KVX_SizeDlg&>(editor));
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(&dialog, "AddCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(inputs, QStringList({data, docs}));

    // One command per share, started; the dialog closes.
    dialog.show();
    QMetaObject::invokeMethod(&dialog, "BatchAnalyze");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    for (const QString& share : {data, docs}) {
      uint32_t exists = 0, id = 0, status = 0, taskId = 0xFFFFFFFFu;
      QVERIFY(server.Seed()->IsCommandExists(share.toUtf8().constData(), &exists, &id));
      QCOMPARE(exists, 1u);
      QVERIFY(server.Seed()->GetCommandStatus(id, &status, &taskId));
      QVERIFY(taskId != 0xFFFFFFFFu);
    }
  }

  // From the window over a loopback SMB server: mode, search window, the
  // servers dialog under the update lock with one server's shares and the
  // search log; the shares view leads to the shares dialog.
  void networkSearchFromTheWindow() {
    QvSambaServer samba;
    // The sizes are set before the server starts, so the search measures shares with 250 free of
    // 1000.
    samba.SetDiskFree(1000, 250);
    // Where no SMB server can be started, the test is skipped with the reason and does not count
    // as failed.
    if (!samba.Start({"data", "docs"})) QSKIP(qPrintable(QString::fromStdString(samba.Reason())));
    const QString host = QString("127.0.0.1:%1").arg(samba.Port());
    QvClientServer server;
    QVERIFY(server.Start());
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    // Builds the answer for the mode dialog, used once for each view. The host is captured by
    // value, since the returned handler runs only later, inside AnalyzeNetwork.
    auto chooseMode = [host](const char* view) {
      return [host, view](QDialog& d) {
        d.findChild<QRadioButton*>(view)->click();
        d.findChild<QRadioButton*>("searchHosts")->click();
        d.findChild<QPlainTextEdit*>("hosts")->setPlainText(host);
        QTest::mouseClick(d.findChild<QToolButton*>("search"), Qt::LeftButton);
        return KVX_DialogHandler::RunLoop;
      };
    };
    // Starting at -1 tells a handler that never ran from one that read a lock of 0 or 1.
    int lockInSearch = -1, lockInServers = -1;
    QString status;
    uint32_t kind = 0;
    QStringList rows, logLines;
    QString afterServer;
    GuiScript script;
    script.ExpectDialog("KVX_NetEnumModeDlg", "", chooseMode("servers"));
    script.ExpectDialog("KVX_NetEnumDlg", "", [&](QDialog&) {
      lockInSearch = window->GetUpdateLock();
      return KVX_DialogHandler::RunLoop;  // closes itself when the search ends
    });
    script.ExpectDialog("KVX_SizeNetDlg", "Network Servers and NAS Storage Devices", [&](QDialog& d) {
      auto& servers = static_cast<KVX_SizeNetDlg&>(d);
      lockInServers = window->GetUpdateLock();
      status = servers.GetStatusLabel()->GetText();
      kind = servers.GetStatusLabel()->GetStatusKind();
      QTreeWidgetItem* row = servers.GetView()->topLevelItem(0);
      // An empty list ends the dialog here. The rows then stay empty and the comparison at the end
      // fails, where reading a null row would crash.
      if (row == nullptr) return KVX_DialogHandler::Reject;
      rows << row->text(1) << row->text(3) << row->text(4);
      // One server's shares: both unchecked and accepted.
      servers.GetView()->setCurrentItem(row);
      row->setSelected(true);
      // Opens the dialog of this one server inside the call. Its answer is queued further down,
      // but still before AnalyzeNetwork starts the whole chain.
      QMetaObject::invokeMethod(&servers, "ServerClicked", Q_ARG(QTreeWidgetItem*, row), Q_ARG(int, 1));
      afterServer = servers.GetStatusLabel()->GetText();
      QMetaObject::invokeMethod(&servers, "ViewNetworkSearchLog");
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_NetworkServerDlg", "", [](QDialog& d) {
      QTest::mouseClick(d.findChild<QToolButton*>("unselect"), Qt::LeftButton);
      QTest::mouseClick(d.findChild<QToolButton*>("ok"), Qt::LeftButton);
      return KVX_DialogHandler::RunLoop;
    });
    // The same dialog class as during the search, now told apart by its caption and used to read
    // the log.
    script.ExpectDialog("KVX_NetEnumDlg", "Network Search Log", [&](QDialog& d) {
      auto* log = static_cast<KVX_NetEnumDlg&>(d).GetLogView();
      for (int i = 0; i < log->count(); ++i) logLines << log->item(i)->text();
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(window.get(), "AnalyzeNetwork");
    // A failed check inside a called function only leaves that function, so the test looks here
    // whether one has failed.
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The lock is off while searching, 1 while the servers dialog is open, and back at 0 once it
    // has closed, so no update stays blocked.
    QCOMPARE(lockInSearch, 0);
    QCOMPARE(lockInServers, 1);
    QCOMPARE(window->GetUpdateLock(), 0);
    QCOMPARE(status, QString("1 Network Server or NAS Storage Device, 2 Selected Shares"));
    QCOMPARE(kind, 3u);
    QCOMPARE(rows, QStringList({host, "2", "2"}));
    QCOMPARE(afterServer, QString("1 Network Server or NAS Storage Device, No Selected Shares"));
    QVERIFY(!logLines.isEmpty());

    script.ExpectDialog("KVX_NetEnumModeDlg", "", chooseMode("shares"));
    script.ExpectDialog("KVX_NetEnumDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    int shareRows = 0;
    script.ExpectDialog("KVX_SizeSharesDlg", "", [&](QDialog& d) {
      shareRows = static_cast<KVX_SizeSharesDlg&>(d).GetView()->topLevelItemCount();
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(window.get(), "AnalyzeNetwork");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The second search builds a new result: both shares have a row again, although they were
    // unselected in the first dialog.
    QCOMPARE(shareRows, 2);
  }
};

QTEST_MAIN(TstClientNetwork)
#include "tst_client_network.moc"
