// The value picker: rows of values with their counts in the given order, a
// value taken by Select or a double click, nothing by Cancel, and the value
// handed back whole or cut on a character boundary.
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ListDlg.h"
#include "tests/common/gui_script.h"

namespace {

QToolButton* Button(QDialog& dialog, const QString& text) {
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// "Größe" is 7 bytes in UTF-8 ("ö" and "ß" two each).
void Fill(KVX_ListDlg* dialog) {
  // This object is gone when Fill returns, yet the tests read the rows later, so UpdateDialog has
  // to take over what it shows.
  KVX_ConfigObj values("FilterValues");
  values.AddField("nightly", static_cast<uint32_t>(12), 0);
  values.AddField("Größe", static_cast<uint32_t>(3), 0);
  values.AddField("weekly", static_cast<uint32_t>(1), 0);
  // By default a failed QCOMPARE records the failure and returns from Fill alone; the calling test
  // still runs on.
  QCOMPARE(dialog->UpdateDialog(&values), 1);
}

}  // namespace

class TstListDlg : public QObject {
  Q_OBJECT

 private slots:
  void rowsShowValuesAndCounts() {
    KVX_ListDlg dialog(nullptr, "Select Command Name", ":/images/profile_16px.png");
    Fill(&dialog);
    QCOMPARE(dialog.windowTitle(), QString("Select Command Name"));
    QTreeWidget* view = dialog.GetListView();
    QStringList rows;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      rows << view->topLevelItem(i)->text(0) + "=" + view->topLevelItem(i)->text(1);
    QCOMPARE(rows, QStringList({"nightly=12", "Größe=3", "weekly=1"}));
    // Filling makes the first row current. The other test picks row 1, so a choice that was
    // ignored would show up as "nightly".
    QCOMPARE(view->currentItem(), view->topLevelItem(0));
    // A null object returns 0 and also clears the old rows, so no stale values stay on view.
    QCOMPARE(dialog.UpdateDialog(nullptr), 0);
    QCOMPARE(view->topLevelItemCount(), 0);
  }

  // How the user leaves the picker decides what GetData hands back.
  void valueTakenOrNot_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("got");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("select") << "select" << 260 << 1 << QByteArray("Größe");
    QTest::newRow("double click") << "double" << 260 << 1 << QByteArray("Größe");
    // Size 4 leaves three bytes beside the terminating zero. "Gr" takes two and "ö" needs two
    // more, so a cut at three would split it; the whole character is dropped.
    QTest::newRow("cut on a character") << "select" << 4 << 1 << QByteArray("Gr");
    QTest::newRow("cancel") << "cancel" << 260 << 0 << QByteArray();
  }
  void valueTakenOrNot() {
    QFETCH(QString, how);
    QFETCH(int, size);
    QFETCH(int, got);
    QFETCH(QByteArray, value);
    KVX_ListDlg dialog(nullptr, "Select Command Name", ":/images/profile_16px.png");
    Fill(&dialog);
    GuiScript script;
    script.ExpectDialog("KVX_ListDlg", "Select Command Name", [&how](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>("values");
      QTreeWidgetItem* row = view->topLevelItem(1);
      if (how == "double") {
        // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to
        // the tree itself.
        const QPoint cell = view->visualItemRect(row).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
      } else {
        view->setCurrentItem(row);
        Button(d, how == "cancel" ? "Cancel" : "Select")->click();
      }
      // The button or double click has closed the dialog by now. Reject would count only if it
      // were still open, so an accepted result must come from the user's action.
      return KVX_DialogHandler::Reject;
    });
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The expected return of GetData also tells how the dialog ended: 1 goes with Accepted, 0 with
    // Rejected.
    QCOMPARE(result, got ? int(QDialog::Accepted) : int(QDialog::Rejected));
    char buffer[260];
    // The filler makes a missing terminator visible, as x characters would follow the value. After
    // Cancel the buffer must read as empty, so GetData has to write the zero there too.
    std::memset(buffer, 'x', sizeof(buffer));
    QCOMPARE(dialog.GetData(buffer, static_cast<uint32_t>(size)), got);
    QCOMPARE(QByteArray(buffer), value);
  }
};

QTEST_MAIN(TstListDlg)
#include "tst_list_dlg.moc"
