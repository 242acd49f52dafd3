// The dialogs that ask what a job over many reports makes (summary charts,
// consolidated tables, a custom chart) give back what the user chose, and a
// pie chart over a classification made outside one report carries its
// categories, its description and where and when it was made.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <cstring>

#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ConsReportDlg.h"
#include "libtrestleui/KVX_CustomChartDlg.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_SummaryReportDlg.h"
#include "tests/common/gui_script.h"

namespace {

// Clicks the first tool button whose text equals `text` exactly. QFAIL returns from this helper
// alone, so after a missing button the calling handler runs on, with a window that was not
// clicked.
void Click(QDialog& d, const QString& text) {
  for (auto* button : d.findChildren<QToolButton*>())
    if (button->text() == text) return QTest::mouseClick(button, Qt::LeftButton);
  QFAIL(qPrintable("no button " + text));
}

QStringList Modes(KVX_List<uint32_t>& list) {
  QStringList modes;
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) modes << QString::number(item->GetPayload());
  return modes;
}

}  // namespace

// QtTest runs each private slot as a test and first calls the slot of the same name plus _data, if
// there is one, to get its rows. Window handlers are registered with GuiScript before
// KVX_DialogRunner::Run, since they act while Run has the dialog open.
class TstReportJobDialogs : public QObject {
  Q_OBJECT

 private slots:
  // Flags in are the flags out; the days count only while a history chart is
  // checked.
  void summaryFlagsRoundTrip_data() {
    QTest::addColumn<uint32_t>("flags");
    QTest::addColumn<bool>("daysEnabled");
    QTest::newRow("extension space only") << 0x1u << false;
    QTest::newRow("none") << 0x0u << false;
    QTest::newRow("every chart") << 0x3FFFFFu << true;
    QTest::newRow("users and accessed files") << (0x400u | 0x800u | 0x20000u) << true;
    // Bit 31 lies outside the 22-bit mask and bit 20 inside it, so 0x80100000 goes in and 0x100000
    // comes out. The days stay disabled, so bit 20 alone does not count as a history chart.
    QTest::newRow("unknown bits dropped") << (0x80000000u | 0x100000u) << false;
  }
  void summaryFlagsRoundTrip() {
    QFETCH(uint32_t, flags);
    QFETCH(bool, daysEnabled);
    KVX_SummaryReportDlg dialog(nullptr);
    QCOMPARE(dialog.UpdateDialog(flags), 1);
    QCOMPARE(dialog.GetDaysBox()->isEnabled(), daysEnabled);
    uint32_t out = 0, days = 0;
    QCOMPARE(dialog.GetReportData(&out, &days), 1);
    QCOMPARE(out, flags & 0x3FFFFFu);
    // The dialog reports its starting 30 days even in the rows where the box is disabled, so a
    // caller has to look at the flags to know whether the number matters.
    QCOMPARE(days, 30u);
  }

  // What the user clicks in the window comes back.
  void summaryTakesTheUsersChoice() {
    KVX_SummaryReportDlg dialog(nullptr);
    dialog.UpdateDialog(1);
    GuiScript script;
    script.ExpectDialog("KVX_SummaryReportDlg", "Analysis Summary Report", [](QDialog& d) {
      auto& summary = static_cast<KVX_SummaryReportDlg&>(d);
      QTest::mouseClick(summary.GetChartBox(0x1), Qt::LeftButton);     // off
      QTest::mouseClick(summary.GetChartBox(0x4000), Qt::LeftButton);  // modified space over days
      summary.GetDaysBox()->setValue(90);
      Click(d, "Ok");
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    uint32_t flags = 0, days = 0;
    QVERIFY(dialog.GetReportData(&flags, &days));
    QCOMPARE(flags, 0x4000u);
    QCOMPARE(days, 90u);
    QCOMPARE(dialog.GetReportData(nullptr, &days), 0);
  }

  // The modes come back checked and in order; the title comes back whole to
  // 259 bytes and a longer one is refused by name; a document without modes
  // is refused.
  void consolidatedModes() {
    KVX_List<uint32_t> modes;
    // 115 stands before 102 and 104 before 103, so a dialog that sorted by number would fail the
    // name check below.
    for (uint32_t mode : {100u, 101u, 115u, 102u, 104u, 103u}) modes.AddItemToTail(mode);
    KVX_ConsReportDlg dialog(nullptr);
    QCOMPARE(dialog.FillDialog(nullptr, 45, "x"), 0);
    QCOMPARE(dialog.FillDialog(&modes, 45, "Quorvella Consolidated Report"), 1);
    QStringList names;
    for (int i = 0; i < dialog.GetModeList()->count(); ++i) names << dialog.GetModeList()->item(i)->text();
    QCOMPARE(names, QStringList({"File Extension", "File Type", "File Attribute", "File Size", "Creation Time", "User"}));
    QCOMPARE(dialog.GetCountBox()->value(), 45);
    QCOMPARE(dialog.GetTitleEdit()->text(), QString("Quorvella Consolidated Report"));

    GuiScript script;
    // Nothing checked: a warning and the dialog stays; then two modes off.
    script.ExpectDialog("KVX_ConsReportDlg", "Consolidated Summary Report", [&script](QDialog& d) {
      auto& cons = static_cast<KVX_ConsReportDlg&>(d);
      Click(d, "Clear All");
      Click(d, "Ok");
      // qFail is called directly because QFAIL also executes a bare return, which does not fit a
      // lambda that returns a handler result. Execution goes on after it.
      if (!cons.isVisible() || cons.result() == QDialog::Accepted) QTest::qFail("accepted without modes", __FILE__, __LINE__);
      Click(d, "Select All");
      cons.GetModeList()->item(1)->setCheckState(Qt::Unchecked);
      cons.GetModeList()->item(4)->setCheckState(Qt::Unchecked);
      cons.GetCountBox()->setValue(12);
      // 86 letters of three bytes and one more letter: one past the limit.
      cons.GetTitleEdit()->setText(QString(86, QChar(0x20AC)) + "t" + QChar(0x20AC));
      Click(d, "Ok");
      if (!cons.isVisible()) QTest::qFail("accepted a title past its limit", __FILE__, __LINE__);
      // 86 letters at 3 bytes make 258, and the t makes 259, exactly the limit. The refused title
      // before it had another 3 bytes, 262 in all.
      cons.GetTitleEdit()->setText(QString(86, QChar(0x20AC)) + "t");
      Click(d, "Ok");
      return KVX_DialogHandler::Accept;
    });
    // Both answers are queued before Run because the warnings open inside the handler's Ok clicks:
    // first for the missing modes, then for the title.
    script.ExpectBox("Warning", QMessageBox::Ok);
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 2);
    QCOMPARE(script.Boxes()[0].text, QString("Select at least one classification mode."));
    QCOMPARE(script.Boxes()[1].text, QString("The report title is too long: at most 259 bytes."));

    uint32_t count = 0;
    char title[260];
    // The list that filled the dialog is also the output. It was given six modes and four are
    // expected afterwards, so GetReportData has to replace the contents rather than append.
    QCOMPARE(dialog.GetReportData(&modes, &count, title, sizeof title), 1);
    QCOMPARE(Modes(modes), QStringList({"100", "115", "102", "103"}));
    QCOMPARE(count, 12u);
    QCOMPARE(QString::fromUtf8(title), QString(86, QChar(0x20AC)) + "t");
  }

  // A ready-made filter leaves the caller's rules alone; the user's own rules
  // reach the caller's list only when the dialog is accepted.
  void customChartChoice_data() {
    // modeIndex is a position in the mode box and chartMode the id it yields, such as 0 for 101
    // and 7 for 130. filter is matched by item data, with 0 meaning the user's own rules, and an
    // empty description means the expected text comes from KVP_GetFilterDescription.
    QTest::addColumn<int>("modeIndex");
    QTest::addColumn<uint32_t>("filter");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<uint32_t>("chartMode");
    QTest::addColumn<QString>("description");
    QTest::addColumn<uint32_t>("rulesAfter");
    QTest::newRow("own rules accepted") << 0 << 0u << true << 101u << "Custom File Types" << 1u;
    // After Cancel the dialog still hands out the mode and filter that were picked; the
    // cancellation shows in Run's result and in the caller's rule count staying 0.
    QTest::newRow("own rules cancelled") << 1 << 0u << false << 100u << "Custom File Types" << 0u;
    QTest::newRow("filter mode") << 7 << 5u << true << 130u << "" << 0u;
  }
  void customChartChoice() {
    QFETCH(int, modeIndex);
    QFETCH(uint32_t, filter);
    QFETCH(bool, accept);
    QFETCH(uint32_t, chartMode);
    QFETCH(QString, description);
    QFETCH(uint32_t, rulesAfter);
    KVX_SearchRuleList rules(nullptr);
    KVX_CustomChartDlg dialog(nullptr, nullptr, nullptr, nullptr, &rules);
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.GetModeBox()->count(), 15);
    QCOMPARE(dialog.GetFilterBox()->count(), 22);
    QCOMPARE(dialog.GetModeBox()->itemText(7), QString("Creation Week Day"));
    GuiScript script;
    script.ExpectDialog("KVX_CustomChartDlg", "Custom Disk Space Usage Chart", [&](QDialog& d) {
      auto& custom = static_cast<KVX_CustomChartDlg&>(d);
      custom.GetModeBox()->setCurrentIndex(modeIndex);
      custom.GetFilterBox()->setCurrentIndex(custom.GetFilterBox()->findData(filter));
      if (custom.GetRulesEditor()->isEnabled() != (filter == 0))
        QTest::qFail("rule editor open for a ready-made filter", __FILE__, __LINE__);
      KVX_SearchRuleFactory factory(nullptr, 1);
      KVX_SearchRule* rule = nullptr;
      // The rule goes straight into the working list, even in the filter row where the editor is
      // disabled. Accepting that row must then leave the working rule behind, as rulesAfter is 0.
      custom.GetRulesEditor()->GetWorkingList()->AddRule(&factory, KVX_RULE_FILE_NAME, &rule, uint32_t(-1),
                                                         uint32_t(-1));
      Click(d, accept ? "Ok" : "Cancel");
      return accept ? KVX_DialogHandler::Accept : KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), accept ? 1 : 0);
    // 99 is not the filter of any row, so an expected 0 can match only if GetData wrote it.
    uint32_t mode = 0, filterOut = 99;
    char text[260];
    QCOMPARE(dialog.GetData(&mode, &filterOut, text, sizeof text), 1);
    QCOMPARE(mode, chartMode);
    QCOMPARE(filterOut, filter);
    QCOMPARE(QString::fromUtf8(text), description.isEmpty() ? QString::fromUtf8(KVP_GetFilterDescription(filter))
                                                            : description);
    QCOMPARE(rules.GetRuleCount(), rulesAfter);
  }

  // Categories of a hash become the values, largest first, with the footer
  // naming host, date, time and the files counted.
  void pieOverCategoryHash_data() {
    QTest::addColumn<unsigned long>("kind");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("footer");
    // By space the totals are jpg 1 x 5000 = 5000, txt 2 x 300 = 600 and log 9 x 10 = 90.
    QTest::newRow("space") << 0ul << "Media Files" << QStringList({"jpg", "txt", "log"})
                           << "client - 12/13/2026 15:00 | Media Files";
    // By files the order turns round: log 9, txt 2, jpg 1. Without a description the footer drops
    // the separator bar too.
    QTest::newRow("files, no description") << 1ul << "" << QStringList({"log", "txt", "jpg"})
                                           << "client - 12/13/2026 15:00";
  }
  void pieOverCategoryHash() {
    QFETCH(unsigned long, kind);
    QFETCH(QString, description);
    QFETCH(QStringList, order);
    QFETCH(QString, footer);
    KVX_CatReport cats;
    cats.SetClsMode(100);
    struct {
      const char* name;
      int files;
      uint64_t size;
    } const rows[] = {{"txt", 2, 300}, {"jpg", 1, 5000}, {"log", 9, 10}};
    for (const auto& row : rows) {
      tagKVX_CLS_CATEGORY* category = cats.AddCategory(row.name, nullptr, 0);
      // AddFile is called once per file so that the category builds up both its file count and its
      // total size; kind decides which of them is charted.
      for (int i = 0; i < row.files; ++i) cats.AddFile(category, row.size);
    }
    const QByteArray descr = description.toUtf8();
    KVX_ChartDlg dialog(nullptr, nullptr, nullptr);
    // Without a category hash AddChart gives 0. It must add nothing, since the head of the chart
    // list is read below as the second call's chart.
    QCOMPARE(dialog.AddChart("T", descr.constData(), "12/13/2026", "15:00", "client", "", nullptr, "File Extension",
                             100, kind, "V"),
             0);
    QCOMPARE(dialog.AddChart("Disk Space Usage Per File Extension", descr.constData(), "12/13/2026", "15:00",
                             "client", "", cats.GetCatHash(), "File Extension", 100, kind, "Disk Space Usage"),
             1);
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.windowTitle(), QString("Disk Space Usage Per File Extension"));
    KVX_ChartData* chart = dialog.GetCharts()->GetHead()->GetPayload();
    QStringList names;
    double percent = 0;
    for (auto* item = chart->GetValueList()->GetHead(); item != nullptr; item = item->GetNext()) {
      names << QString::fromUtf8(item->GetPayload()->name);
      percent += item->GetPayload()->percent;
    }
    QCOMPARE(names, order);
    // The shares are floating-point fractions, about 75, 16.67 and 8.33 percent for 9, 2 and 1 of
    // 12 files, so their sum is compared with a tolerance.
    QVERIFY(qAbs(percent - 100.0) < 0.01);
    QCOMPARE(QString::fromUtf8(chart->GetFooter()), footer);
    QCOMPARE(QString::fromUtf8(chart->GetName()), QString("File Extension"));
    QCOMPARE(chart->GetChartMode(), uint32_t(kind));
    QCOMPARE(chart->GetClsMode(), 100u);
  }
};

QTEST_MAIN(TstReportJobDialogs)
#include "tst_report_job_dialogs.moc"
