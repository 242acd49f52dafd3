// The input and label pickers: rows from a view's lists, clicks that write
// the records' flags at once, the check that keeps one selected, Escape.
#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/reportsui/KVX_SizeInputsDlg.h"
#include "qvconsole/reportsui/KVX_SizeLabelsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/report_view_fixture.h"

namespace {

const char kInputsTitle[] = "Select Disks and Directories to Analyze";
const char kLabelsTitle[] = "Select Report Labels to Analyze";

// Three inputs and two labels.
void FillView(KVX_SizeReportView* view) {
  // The two beta rows differ only in date, so they form one input with a count of 2, while the
  // alpha rows give one input each. By label, "nightly" covers three rows and "weekly" one. The
  // tests rely on this order: /data, /home, /srv for inputs, and nightly before weekly for labels.
  AddFixtureReports(view, {
                              {"alpha", "sig-data", "/data", "nightly", 1, 10, "2024-05-01", "10:00:00"},
                              {"alpha", "sig-home", "/home", "weekly", 1, 10, "2024-05-01", "10:00:00"},
                              {"beta", "sig-srv", "/srv", "nightly", 1, 10, "2024-05-01", "10:00:00"},
                              {"beta", "sig-srv", "/srv", "nightly", 1, 10, "2024-05-02", "10:00:00"},
                          });
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HOSTS);
}

// Reads the flags from the records, not from the check boxes, so a test can tell that a click
// really reached the data. The result keeps list order, so index 1 is the record behind row 1.
template <typename T>
QList<int> Flags(KVX_List<T*>* list) {
  QList<int> flags;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) flags << item->GetPayload()->selected;
  return flags;
}

// Finds a button by its exact caption and returns null if there is none. The callers click the
// result directly, so the captions they pass must match the dialog's.
QToolButton* Button(QDialog& dialog, const QString& text) {
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Gives a point in viewport coordinates: 4 pixels inside the column's left edge, at half the row's
// height. The row must be laid out and visible, since visualItemRect returns an invalid rectangle
// otherwise.
QPoint Cell(QTreeWidget* view, int row, int column) {
  const QRect rect = view->visualItemRect(view->topLevelItem(row));
  return QPoint(view->header()->sectionPosition(column) + 4, rect.center().y());
}

}  // namespace

// QtTest runs each private slot as a separate test. Every test builds its own records, so flags
// changed in one do not carry over to the next.
class TstReportPickers : public QObject {
  Q_OBJECT

 private slots:
  void rowsShowTheRecords() {
    KVX_SizeReportView view(nullptr, 0);
    FillView(&view);
    // The view is declared before the picker and so is destroyed after it, which keeps the list
    // alive while the picker uses it.
    KVX_SizeInputsDlg inputs(nullptr, view.GetInputs());
    QCOMPARE(inputs.windowTitle(), QString(kInputsTitle));
    auto* list = inputs.findChild<QTreeWidget*>("items");
    // The constructor leaves the rows out; they appear only once FillDialog is called.
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(inputs.FillDialog(), 1);
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->headerItem()->text(2), QString("Disks and Directories"));
    QCOMPARE(list->topLevelItem(2)->text(2), QString("/srv"));
    QCOMPARE(list->topLevelItem(2)->text(3), QString("2"));
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
    // The dialog is also a platform object.
    QVERIFY(inputs.qt_metacast("KVX_Object") != nullptr);

    KVX_SizeLabelsDlg labels(nullptr, view.GetLabels());
    QCOMPARE(labels.windowTitle(), QString(kLabelsTitle));
    labels.FillDialog();
    list = labels.findChild<QTreeWidget*>("items");
    QCOMPARE(list->headerItem()->text(2), QString("Report Labels"));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("nightly"));
    QCOMPARE(list->topLevelItem(0)->text(3), QString("3"));
  }

  // With no records there is nothing that could be selected, so Close has to go through without
  // the message.
  void emptyListClosesAtOnce() {
    KVX_List<tagKVX_SIZE_INPUT_INFO*> empty;
    KVX_SizeInputsDlg picker(nullptr, &empty);
    picker.FillDialog();
    GuiScript script;
    script.ExpectDialog("KVX_SizeInputsDlg", kInputsTitle, [](QDialog& d) {
      Button(d, "Close")->click();
      return KVX_DialogHandler::Reject;
    });
    // The handler returns Reject, yet the result must be Accepted: it is the click on Close that
    // decides it.
    QCOMPARE(KVX_DialogRunner::Run(picker), int(QDialog::Accepted));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // Nothing selected: the message, and the picker stays until one is
  // selected again; for both members of the family.
  void closingNeedsOneSelected() {
    KVX_SizeReportView view(nullptr, 0);
    FillView(&view);
    KVX_SizeInputsDlg inputs(nullptr, view.GetInputs());
    KVX_SizeLabelsDlg labels(nullptr, view.GetLabels());
    const struct {
      KVX_SizePickerDlg* picker;
      const char* className;
      const char* message;
      std::function<QList<int>()> flags;
    } cases[] = {
        {&inputs, "KVX_SizeInputsDlg", "At least one disk or directory should be selected.",
         [&] { return Flags(view.GetInputs()); }},
        {&labels, "KVX_SizeLabelsDlg", "At least one report label should be selected.",
         [&] { return Flags(view.GetLabels()); }},
    };
    for (const auto& c : cases) {
      c.picker->FillDialog();
      bool stayed = false;
      QList<int> afterUnselect;
      GuiScript script;
      script.ExpectDialog(c.className, "", [&](QDialog& d) {
        Button(d, "Unselect All")->click();
        // Taken while the dialog is still open, which shows that the flags are written at the
        // click and not on closing.
        afterUnselect = c.flags();
        Button(d, "Close")->click();
        stayed = d.isVisible();
        // The window's close button checks too.
        d.close();
        // Stays true only if the dialog survived both attempts, the Close button and the window's
        // own close.
        stayed = stayed && d.isVisible();
        auto* list = d.findChild<QTreeWidget*>("items");
        // Everything is off by now, so this click turns on row 1 alone: {0, 1, 0} for inputs, {0,
        // 1} for labels. The next Close can then succeed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(list, 1, 0));
        Button(d, "Close")->click();
        return KVX_DialogHandler::Reject;
      });
      // One box for each refused attempt to close. Both are registered before Run, because the
      // handler that triggers them runs inside it.
      script.ExpectBox("Message", QMessageBox::Ok);
      script.ExpectBox("Message", QMessageBox::Ok);
      QCOMPARE(KVX_DialogRunner::Run(*c.picker), int(QDialog::Accepted));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QVERIFY(stayed);
      QCOMPARE(script.Boxes().size(), 2);
      QCOMPARE(script.Boxes().front().text, QString(c.message));
      QVERIFY(!afterUnselect.contains(1));
      QCOMPARE(c.flags().count(1), 1);
      QCOMPARE(c.flags().at(1), 1);
    }
  }

  void clicksThatToggle() {
    KVX_SizeReportView view(nullptr, 0);
    FillView(&view);
    KVX_SizeInputsDlg picker(nullptr, view.GetInputs());
    picker.FillDialog();
    picker.show();
    // The mouse positions come from the laid-out rows, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    auto* list = picker.findChild<QTreeWidget*>("items");
    // A single click on the text column selects the row, never toggles.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(list, 0, 2));
    QVERIFY(list->topLevelItem(0)->isSelected());
    QCOMPARE(Flags(view.GetInputs()), QList<int>({1, 1, 1}));
    // On the check box column it does.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(list, 0, 0));
    QCOMPARE(Flags(view.GetInputs()), QList<int>({0, 1, 1}));
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    // A double click anywhere on the row toggles once.
    // (A widget's double click event comes after the first click.)
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(list, 2, 2));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(list, 2, 2));
    // The double click event stands for the second press, so it needs its own release.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(list, 2, 2));
    // The first click landed on the text column and changed nothing, so row 2 goes from 1 to 0
    // just once.
    QCOMPARE(Flags(view.GetInputs()), QList<int>({0, 1, 0}));
    QCOMPARE(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
    // Select All sets every record.
    Button(picker, "Select All")->click();
    QCOMPARE(Flags(view.GetInputs()), QList<int>({1, 1, 1}));
    QCOMPARE(view.GetSelectedInputCount(), 3u);
  }

  void escapeClosesWithoutTheCheck() {
    KVX_SizeReportView view(nullptr, 0);
    FillView(&view);
    KVX_SizeLabelsDlg picker(nullptr, view.GetLabels());
    picker.FillDialog();
    GuiScript script;
    script.ExpectDialog("KVX_SizeLabelsDlg", kLabelsTitle, [](QDialog& d) {
      Button(d, "Unselect All")->click();
      QTest::keyClick(&d, Qt::Key_Escape);
      return KVX_DialogHandler::Accept;
    });
    // Escape decides the result here, although the handler returns Accept.
    QCOMPARE(KVX_DialogRunner::Run(picker), int(QDialog::Rejected));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
    // The flags stay cleared: Escape skips the check but does not bring back the earlier
    // selection.
    QCOMPARE(Flags(view.GetLabels()), QList<int>({0, 0}));
  }
};

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstReportPickers)
#include "tst_report_pickers.moc"
