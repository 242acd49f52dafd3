// The inputs editor counts what it lists and signals each change; reading
// panels and status lists show what they are given.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "libplinth/KVX_ConfigObj.h"
#include "libtrestleui/KVX_DataLabelEx.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_StatusList.h"
#include "tests/common/gui_script.h"

namespace {

// Returns the first child button whose text matches exactly, or null. The result goes straight
// into QTest::mouseClick, so the texts used below have to be the widget's own labels.
QToolButton* Button(QWidget& parent, const QString& text) {
  for (QToolButton* button : parent.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

}  // namespace

class TstInputsAndPanels : public QObject {
  Q_OBJECT
 private slots:
  // The signal count is a running total: three additions give 3, a duplicate leaves it at 3, a
  // share and a disk make 5, one removal 6, and a refill of five inputs adds just one more, 7.
  void inputsAreCountedAndEachChangeSignalled() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a"));
    QVERIFY(QDir(dir.path()).mkpath("b"));
    QFile file(dir.filePath("list.txt"));
    // Opening for writing is enough to create the file; it stays empty.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    GuiScript script;
    KVX_InputsWidget inputs(nullptr, nullptr, nullptr, nullptr, "Analyze", 0);
    inputs.show();
    QSignalSpy changed(&inputs, &KVX_InputsWidget::InputsChanged);
    // One directory by chooser, one typed, one file by chooser, one share typed.
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, dir.filePath("a"));
    // The script answers choosers in the order they are queued. The path typed between the two
    // clicks opens none, so the directory comes first and the file second.
    script.ExpectFile(KVX_DialogRunner::OpenFile, dir.filePath("list.txt"));
    QTest::mouseClick(Button(inputs, "Directory"), Qt::LeftButton);
    QTest::keyClicks(inputs.GetPathEdit(), dir.filePath("b"));
    QTest::keyClick(inputs.GetPathEdit(), Qt::Key_Return);
    QTest::mouseClick(Button(inputs, "File"), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(inputs.AddInput(dir.filePath("a"), 0), 0);  // listed already
    QCOMPARE(changed.count(), 3);

    // Each count starts at 9, a value no check expects, so the zeros below prove that
    // AnalyzeInputs writes them.
    uint32_t dirs = 9, disks = 9, shares = 9, files = 9;
    KVX_ConfigObj servers("Servers");
    QCOMPARE(inputs.AnalyzeInputs(&servers, &dirs, &disks, &shares, &files), 1);
    QCOMPARE(dirs, 2u);
    QCOMPARE(disks, 0u);
    QCOMPARE(shares, 0u);
    QCOMPARE(files, 1u);
    QCOMPARE(inputs.GetInputCount(), 3);

    // The host part of a share is collected too: "//fileserver/public" adds one to shares and puts
    // a field "fileserver" into servers. The root "/" counts as a disk, not as a directory.
    QCOMPARE(inputs.AddInput("//fileserver/public", 0), 1);
    QCOMPARE(inputs.AddInput("/", 0), 1);
    QCOMPARE(inputs.AnalyzeInputs(&servers, &dirs, &disks, &shares, &files), 1);
    QCOMPARE(shares, 1u);
    QCOMPARE(disks, 1u);
    QVERIFY(servers.IsFieldExists("fileserver"));
    QCOMPARE(changed.count(), 5);

    // Written back in order with their kinds, and read in again.
    KVX_List<uint32_t> list;
    QCOMPARE(inputs.UpdateInputs(&list), 1);
    QCOMPARE(list.Count(), 5u);
    uint32_t kind = 9;
    QVERIFY(list.GetItem(dir.filePath("list.txt").toUtf8().constData(), &kind));
    QCOMPARE(kind, 1u);
    // Clearing first makes row 0 the one selected row, whatever selection the additions left, so
    // the removal must report 1.
    inputs.GetList()->clearSelection();
    inputs.GetList()->topLevelItem(0)->setSelected(true);
    QCOMPARE(inputs.RemoveSelected(), 1);
    QCOMPARE(changed.count(), 6);
    // The list was written before the removal and still holds five entries, so the count goes from
    // 4 back to 5.
    QCOMPARE(inputs.FillWidget(&list), 1);
    QCOMPARE(inputs.GetInputCount(), 5);
    QCOMPARE(changed.count(), 7);

    // With nothing listed the result is 0, and the null server object does no harm.
    KVX_InputsWidget empty(nullptr, nullptr, nullptr, nullptr, "", 0);
    QCOMPARE(empty.AnalyzeInputs(nullptr, &dirs, &disks, &shares, &files), 0);
  }

  void panelsShowTheirValues() {
    KVX_DataLabelEx label(nullptr, "Free Disk Space", 0, 3, 8);
    // The full text "12345 GB free" has 13 characters. The limit of 8 includes the three dots,
    // which leaves five for the value.
    label.SetValueString(5, "%u %s", 12345u, "GB free");
    QCOMPARE(label.GetValueText(), QString("12345..."));  // at most 8 characters
    QCOMPARE(label.GetLevel(), 5u);
    label.GetStats()->SetStatsString("Used: %d%%", 40);
    QCOMPARE(label.GetStats()->text(), QString("Used: 40%"));
    // The largest 32-bit limit lets all 32 characters of the reading through.
    KVX_DataLabelEx unlimited(nullptr, "CPU", 7, 1, 0xFFFFFFFF);
    unlimited.SetValueString(0, "%s", "a long reading that is never cut");
    QCOMPARE(unlimited.GetValueText(), QString("a long reading that is never cut"));

    KVX_StatusList list(nullptr, 80, 1, "Status");
    list.AddStatusItem(":/images/file_attr_16px.png", "Commands");
    // An icon may be given as a resource path or, as here, by its bare file name; the icon check
    // below covers the bare form.
    list.AddStatusItem("time_16px.png", "Process Time");
    QCOMPARE(list.SetStatusValue(1, "00:01:02"), 1);
    // Two rows exist, so index 2 is one past the end and is refused with 0.
    QCOMPARE(list.SetStatusValue(2, "x"), 0);
    QCOMPARE(list.topLevelItem(1)->text(1), QString("Process Time"));
    QCOMPARE(list.topLevelItem(1)->text(2), QString("00:01:02"));
    QVERIFY(!list.topLevelItem(1)->icon(0).isNull());
    // The label column keeps its width for short labels and widens for a long one.
    QVERIFY(list.columnWidth(1) >= list.fontMetrics().horizontalAdvance("Process Time"));
    KVX_StatusList narrow(nullptr, 80, 0, "Status");
    narrow.AddStatusItem("time_16px.png", "Jobs");
    QCOMPARE(narrow.columnWidth(1), 80);
    // The third constructor argument decides on the header: 0 hides it, 1 shows it.
    QVERIFY(narrow.isHeaderHidden());
    QVERIFY(!list.isHeaderHidden());
    // Clearing empties the value column and keeps the rows, so row 1 can still be read.
    list.ClearValues();
    QCOMPARE(list.topLevelItem(1)->text(2), QString());
  }
};

QTEST_MAIN(TstInputsAndPanels)
#include "tst_inputs_and_panels.moc"
