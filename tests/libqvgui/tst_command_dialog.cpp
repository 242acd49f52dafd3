// The analysis command dialog and its options dialog, run through the dialog
// runner over a command whose inputs come from a folder on disk: titles and
// buttons, the inputs summary, the refusal without inputs, and which edits
// reach the command on Ok and on Cancel.
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTabE.h"
#include "libqvgui/commands/KVX_SizeCommandTabG.h"
#include "libqvgui/commands/KVX_SizeCommandTabO.h"
#include "libqvgui/commands/KVX_SizeCommandTabR.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/gui_script.h"
#include "tests/common/text_fit.h"
#include "tests/libqvgui/command_fixture.h"

namespace {

// Every field the options dialog may write, and some it must leave alone.
QStringList Snapshot(KVX_SizeCommand& c) {
  // Each value is stored as "name=value" text, so a failed comparison of two snapshots shows the
  // field that differs and not just an index.
  QStringList fields;
  fields << QString("title=%1").arg(QString::fromUtf8(c.GetReportTitle()))
         << QString("levels=%1").arg(c.GetReportLevels()) << QString("filesPerDir=%1").arg(c.GetFilesPerDir())
         << QString("sort=%1").arg(c.GetSortingMode()) << QString("save=%1").arg(c.GetSaveReport())
         << QString("saveFormat=%1").arg(c.GetSaveReportFormat()) << QString("saveMode=%1").arg(c.GetSaveReportMode())
         << QString("saveFile=%1").arg(QString::fromUtf8(c.GetSaveReportFile()))
         << QString("threads=%1").arg(c.GetMaxScanThreads()) << QString("scanMode=%1").arg(c.GetDirScanMode())
         << QString("perf=%1/%2/%3").arg(c.GetPerfMode()).arg(c.GetFileDelay()).arg(c.GetBlockDelay())
         << QString("dsc=%1").arg(c.GetDscMode()) << QString("send=%1").arg(c.GetSendReport())
         << QString("sendFormat=%1").arg(c.GetSendReportFormat()) << QString("sendMode=%1").arg(c.GetSendReportMode())
         << QString("address=%1").arg(QString::fromUtf8(c.GetSendReportAddress()))
         << QString("mailSubject=%1").arg(QString::fromUtf8(c.GetSendReportOptions()->GetSubject()))
         << QString("ruleLogic=%1").arg(c.GetSearchRules()->GetRuleLogic())
         << QString("showUsers=%1").arg(c.GetShowUsers()) << QString("name=%1").arg(QString::fromUtf8(c.GetName()))
         << QString("history=%1").arg(c.GetReportHistory()) << QString("exportLevels=%1").arg(c.GetExportLevels())
         << QString("inputs=%1").arg(c.GetInputs()->Count());
  // The names are joined in list order, so a lost, added or moved directory changes the text:
  // /proc and /dev give "exclude=/proc,/dev".
  QStringList excluded;
  for (KVX_Field* f = c.GetExcludeDirs()->GetHead(); f != nullptr; f = f->GetNext()) excluded << f->GetName();
  fields << "exclude=" + excluded.join(",");
  return fields;
}

// Selects the top-level rows whose first column is exactly the location, then removes whatever is
// selected. Rows that were selected before the call would go too.
void RemoveInput(KVX_InputsWidget* inputs, const QString& location) {
  for (QTreeWidgetItem* row : inputs->GetList()->findItems(location, Qt::MatchExactly, 0)) row->setSelected(true);
  inputs->RemoveSelected();
}

}  // namespace

// Each test function builds its own CommandFixture, so edits to a command cannot leak into the
// next row. Handlers are registered with the GuiScript before KVX_DialogRunner::Run, which shows
// the dialog and hands it to them. Where a handler clicks a closing button, it returns the
// opposite answer, so the expected result can only have come from the click. Script errors are
// checked after Run, through script.Ok().
class TstCommandDialog : public QObject {
  Q_OBJECT

 private slots:
  // A saveMode of 0 expects the Analyze button and 1 the Save button. The default title is
  // expected only while the command has no name.
  void titleAndMainButton_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("saveMode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("width");
    QTest::newRow("analyze now, unnamed") << "" << 0 << "Analyze Directories" << "Analyze"
                                          << ":/images/quorvl_16px.png" << 74;
    QTest::newRow("save, unnamed") << "" << 1 << "Analyze Directories" << "Save" << ":/images/save_16px.png" << 60;
    QTest::newRow("save, named") << "Home Folders" << 1 << "Home Folders" << "Save" << ":/images/save_16px.png"
                                 << 60;
  }
  void titleAndMainButton() {
    QFETCH(QString, name);
    QFETCH(int, saveMode);
    QFETCH(QString, title);
    QFETCH(QString, button);
    QFETCH(QString, icon);
    QFETCH(int, width);
    CommandFixture f;
    // The name has to be set before the dialog is built: FillDialog is not called in this test, so
    // the title comes from the constructor alone.
    f.command.SetName(name.toUtf8().constData());
    KVX_SizeDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command, saveMode);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.GetMainButton()->text(), button);
    // QIcon has no equality operator, so the icons are compared as rendered images.
    QCOMPARE(IconImage(dialog.GetMainButton()->icon()), ResourceImage(icon.toUtf8().constData()));
    QCOMPARE(dialog.GetMainButton()->minimumWidth(), width);
    // Equal minimum and maximum sizes keep the user from resizing the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(420, 260));
    QCOMPARE(dialog.maximumSize(), QSize(420, 260));
  }

  // The texts cover singular and plural, and a count of zero is left out: three files give no "0
  // Directories". The status kind is 3 with inputs and 0 without.
  void inputsSummary_data() {
    QTest::addColumn<QStringList>("inputs");  // fixture names; "f:" marks a file
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("two directories, one file") << QStringList{"alpha", "beta", "f:notes.txt"}
                                               << "2 Directories, 1 File Selected for Analysis" << 3;
    QTest::newRow("one directory") << QStringList{"alpha"} << "1 Directory Selected for Analysis" << 3;
    QTest::newRow("three files") << QStringList{"f:notes.txt", "f:one.txt", "f:two.txt"}
                                 << "3 Files Selected for Analysis" << 3;
    QTest::newRow("nothing") << QStringList{} << "Select Disks or Directories to Analyze" << 0;
  }
  void inputsSummary() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, text);
    QFETCH(int, kind);
    CommandFixture f;
    // The fixture's command comes with inputs of its own, which would be counted along with those
    // of the row.
    f.command.GetInputs()->Clear();
    for (const QString& input : inputs) {
      const bool file = input.startsWith("f:");
      // For "f:notes.txt" the two marker characters are cut off and "notes.txt" is added as a
      // file; "alpha" is cut at 0, stays whole and is added as a directory.
      f.command.AddInput(file ? KVX_INPUT_FILE : KVX_INPUT_DIRECTORY,
                         f.Path(input.mid(file ? 2 : 0).toUtf8().constData()).toUtf8().constData());
    }
    KVX_SizeDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command, 1);
    QCOMPARE(dialog.FillDialog(&f.command), 1);
    QCOMPARE(dialog.GetStatusLine()->GetText(), text);
    // The data column holds an int, and QCOMPARE wants both sides to be of one type, hence the
    // cast.
    QCOMPARE(dialog.GetStatusLine()->GetStatusKind(), static_cast<uint32_t>(kind));
  }

  // Without inputs the main button explains and the dialog stays open.
  void analyzeWithoutInputsStaysOpen() {
    CommandFixture f;
    f.command.GetInputs()->Clear();
    KVX_SizeDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command, 0);
    dialog.FillDialog(&f.command);
    GuiScript script;
    bool openAfterAnalyze = false;
    script.ExpectDialog("KVX_SizeDlg", "Analyze Directories", [&](QDialog& d) {
      // The click returns only after the message box has been opened and answered by the script,
      // so the visibility read next is the state after the refusal.
      QTest::mouseClick(dialog.GetMainButton(), Qt::LeftButton);
      openAfterAnalyze = d.isVisible();
      // The dialog is still open at this point, so this answer is what closes it and makes Run
      // return 0.
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(openAfterAnalyze);
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("Select one or more disks, directories or network shares to analyze."));
    QCOMPARE(script.Boxes()[0].kind, static_cast<int>(KVX_DialogRunner::Information));
  }

  // Inputs reach the command only through UpdateCommand after Save; the
  // summary follows the list as it changes.
  void saveWritesTheListedInputs() {
    CommandFixture f;
    KVX_SizeDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command, 1);
    dialog.FillDialog(&f.command);
    GuiScript script;
    QString summary;
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog&) {
      // Done inside the handler, while the dialog is running, so the summary read next must have
      // followed the removal without another FillDialog.
      RemoveInput(dialog.GetInputsWidget(), f.Path("beta"));
      summary = dialog.GetStatusLine()->GetText();
      QTest::mouseClick(dialog.GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(summary, QString("1 Directory, 1 File Selected for Analysis"));
    // The command still holds alpha, beta and notes.txt. Closing with Save has written nothing;
    // the count drops to 2 only after the UpdateCommand below.
    QCOMPARE(f.command.GetInputs()->Count(), 3u);
    QCOMPARE(dialog.UpdateCommand(&f.command), 1);
    QCOMPARE(f.command.GetInputs()->Count(), 2u);
    QCOMPARE(QString::fromUtf8(f.command.GetInputs()->GetItemNameByPos(0)), f.Path("alpha"));
    QCOMPARE(QString::fromUtf8(f.command.GetInputs()->GetItemNameByPos(1)), f.Path("notes.txt"));
  }

  // A folder whose name is no UTF-8 (an input and an excluded one) reads
  // as its escapes, and a command saved unchanged keeps its bytes: the rows
  // are not written back from their text, which would save U+FFFD.
  void foldersThatAreNoUtf8KeepTheirBytes() {
    // In UTF-8 the byte E9 opens a three-byte sequence, which nothing here completes, and FF never
    // occurs at all. Byte arrays hold the names because a QString could not carry these bytes
    // through a UTF-8 conversion.
    const QByteArray input("/tmp/x/caf\xE9");
    const QByteArray excluded("/tmp/x/caf\xE9/old\xFF");
    CommandFixture f;
    f.command.GetInputs()->Clear();
    f.command.AddInput(KVX_INPUT_DIRECTORY, input.constData());
    f.command.AddExcludeDir(excluded.constData());
    KVX_SizeDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command, 1);
    dialog.FillDialog(&f.command);
    GuiScript script;
    QString inputShown, excludedShown;
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog&) {
      inputShown = dialog.GetInputsWidget()->GetList()->topLevelItem(0)->text(0);
      // This click runs the options dialog to its end, through the second handler, before the main
      // button is clicked. Both dialogs are therefore accepted with Ok or Save, and both lists
      // pass through a full round of filling and writing back.
      QTest::mouseClick(dialog.GetOptionsButton(), Qt::LeftButton);
      QTest::mouseClick(dialog.GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVX_SizeCommandDlg", "Disk Space Analysis Options", [&](QDialog& d) {
      auto* options = static_cast<KVX_SizeCommandDlg*>(&d);
      auto* e = static_cast<KVX_SizeCommandTabE*>(options->GetTab("Exclude"));
      // The path is in column 1 of the exclude list, while the inputs list has it in column 0.
      excludedShown = e->GetExcludeList()->topLevelItem(0)->text(1);
      QTest::mouseClick(options->GetOkButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // The doubled backslash makes this the four visible characters \xE9, not the byte itself.
    QCOMPARE(inputShown, QString("/tmp/x/caf\\xE9"));
    QCOMPARE(excludedShown, QString("/tmp/x/caf\\xE9/old\\xFF"));
    QCOMPARE(dialog.UpdateCommand(&f.command), 1);
    QCOMPARE(f.command.GetInputs()->Count(), 1u);
    // Compared as bytes on purpose: decoding both sides as UTF-8 would turn a damaged name and the
    // right one into the same replacement character.
    QCOMPARE(QByteArray(f.command.GetInputs()->GetItemNameByPos(0)), input);
    QCOMPARE(f.command.GetExcludeDirs()->GetFieldCount(), 1u);
    QCOMPARE(QByteArray(f.command.GetExcludeDirs()->GetHead()->GetName()), excluded);
  }

  // Options accepted write into the caller's command at once, even when the
  // command dialog is then cancelled; options cancelled write nothing.
  void cancelAfterOptions_data() {
    QTest::addColumn<bool>("optionsOk");
    QTest::newRow("options accepted") << true;
    QTest::newRow("options cancelled") << false;
  }
  void cancelAfterOptions() {
    QFETCH(bool, optionsOk);
    CommandFixture f;
    f.command.SetReportTitle("Before");
    KVX_SizeDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command, 1);
    dialog.FillDialog(&f.command);
    GuiScript script;
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog&) {
      QTest::mouseClick(dialog.GetOptionsButton(), Qt::LeftButton);
      // Removed after the options have closed, so this edit belongs to the command dialog alone.
      // As that dialog is cancelled, the command must still count three inputs at the end,
      // whichever way the options were closed.
      RemoveInput(dialog.GetInputsWidget(), f.Path("alpha"));
      QTest::mouseClick(dialog.GetCancelButton(), Qt::LeftButton);
      // Accept is the opposite of the Cancel click above, so a Run result of 0 shows that the
      // click decided.
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_SizeCommandDlg", "Disk Space Analysis Options", [&](QDialog& d) {
      auto* options = static_cast<KVX_SizeCommandDlg*>(&d);
      auto* general = static_cast<KVX_SizeCommandTabG*>(options->GetTab("General"));
      // Both rows make the same edit and differ only in the button clicked next, so the title
      // "After" or "Before" depends on that button alone.
      general->GetTitleEdit()->setText("After");
      QTest::mouseClick(optionsOk ? options->GetOkButton() : options->GetCancelButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(QString::fromUtf8(f.command.GetReportTitle()), QString(optionsOk ? "After" : "Before"));
    QCOMPARE(f.command.GetInputs()->Count(), 3u);
  }

  // The handler walks through the rows, noting after each step which page the stack shows, and the
  // whole list is compared at the end. Seven entries are expected: one for each of the five rows,
  // one for the selection that must not switch, and one for the click without a selection.
  void optionsOpensOnGeneralAndRowsSwitchPages() {
    CommandFixture f;
    KVX_SizeCommandDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command);
    dialog.FillDialog(&f.command);
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.minimumSize().height(), 260);
    // The height is fixed at 260, but the width has only a lower limit, so the dialog may be wider
    // where its contents need it.
    QVERIFY(dialog.minimumSize().width() >= 560);
    QTreeWidget* list = dialog.GetTabList();
    QCOMPARE(ColumnTexts(list, 1), (QStringList{"General", "Advanced", "Rules", "Exclude", "Actions"}));
    QCOMPARE(dialog.GetTabStack()->currentWidget(), dialog.GetTab("General"));
    QVERIFY(list->topLevelItem(0)->isSelected());

    GuiScript script;
    QStringList shown;
    script.ExpectDialog("KVX_SizeCommandDlg", "Disk Space Analysis Options", [&](QDialog&) {
      // The dialog opens on General, so row 0 comes last: each step then has to change the page,
      // and a click that does nothing cannot pass.
      for (int row : {3, 1, 4, 2, 0}) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        const QPoint at = list->visualItemRect(item).center();
        if (row == 1) {  // selecting a row alone shows nothing; its double click does
          // Row 3 was clicked just before, so Exclude must still be showing after this selection.
          list->setCurrentItem(item);
          shown << (dialog.GetTabStack()->currentWidget() == dialog.GetTab("Exclude") ? "still Exclude" : "moved");
          // Emitting the signal reaches the double-click handler alone. A simulated double click
          // would bring single clicks with it, and those switch the page too.
          emit list->itemDoubleClicked(item, 1);
        } else {
          // visualItemRect gives viewport coordinates, so the click goes to the viewport and not
          // to the tree widget, whose origin can differ by its frame and header.
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        // The text in column 1 is also the key for GetTab, so a row renamed without its page would
        // be noted as wrong.
        shown << (dialog.GetTabStack()->currentWidget() == dialog.GetTab(item->text(1).toUtf8().constData())
                      ? item->text(1)
                      : "wrong page for " + item->text(1));
      }
      // A click that leaves the current row unselected changes nothing.
      QTreeWidgetItem* rules = list->topLevelItem(2);
      // The Clear flag makes Rules the current row but leaves it unselected, a state that an
      // ordinary click would not produce. General was the last page shown and has to stay.
      list->setCurrentItem(rules, 1, QItemSelectionModel::Clear);
      emit list->itemClicked(rules, 1);
      shown << (dialog.GetTabStack()->currentWidget() == dialog.GetTab("General") ? "kept" : "switched");
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shown, (QStringList{"Exclude", "still Exclude", "Advanced", "Actions", "Rules", "General", "kept"}));
  }

  // At the dialog's own size the General page's bottom row shows each save
  // format whole and leaves the destination room for a path.
  void generalPageTextsFit() {
    CommandFixture f;
    KVX_SizeCommandDlg dialog(nullptr, &f.config, &f.user, &f.options, &f.command);
    dialog.FillDialog(&f.command);
    dialog.show();
    // The layout gives the widgets their final sizes when the window is shown, so measuring before
    // this would compare widths that mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* general = dialog.GetTab("General");
    QComboBox* format = nullptr;
    // The format box is recognised by its HTML entry, since findText returns -1 where there is
    // none. If several boxes had such an entry, the last one would be taken.
    for (QComboBox* combo : general->findChildren<QComboBox*>())
      if (combo->findText("HTML") >= 0) format = combo;
    QVERIFY(format != nullptr);
    QCOMPARE(QvCutComboItems(format), QStringList());
    QLineEdit* destination = general->findChild<QLineEdit*>("reportFile");
    QVERIFY(destination != nullptr);
    // The limit is 24 average characters of the field's own font, not a number of pixels, so it
    // holds for other fonts and scales.
    QVERIFY2(destination->width() >= destination->fontMetrics().averageCharWidth() * 24,
             qPrintable(QString::number(destination->width())));
  }

  // Ok writes every field of the pages and the users flag; Cancel none of them.
  void optionsOkWritesEveryFieldCancelNone_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("Ok") << true;
    QTest::newRow("Cancel") << false;
  }
  void optionsOkWritesEveryFieldCancelNone() {
    QFETCH(bool, ok);
    CommandFixture f;
    KVX_SizeCommand& c = f.command;
    c.SetName("Nightly");
    c.SetReportTitle("Old Title");
    c.SetShowUsers(5);  // any non-zero value shows the box checked
    c.SetMaxScanThreads(2);
    // Three directories let the test delete the middle one, /sys, and see that both neighbours
    // stay in order.
    c.AddExcludeDir("/proc");
    c.AddExcludeDir("/sys");
    c.AddExcludeDir("/dev");

    // Copied after the setup and before the dialog exists. For Cancel the copy stays as it is, so
    // both rows can end in the same comparison: c must equal either the edited copy or the
    // untouched one.
    KVX_SizeCommand expected(c);
    if (ok) {
      expected.SetReportTitle("Quarterly");
      expected.SetReportLevels(7);
      expected.SetFilesPerDir(25);
      expected.SetSortingMode(2);
      expected.SetSaveReport(1);
      // The stored numbers are not list positions to rely on; they pair with texts picked below: 6
      // with "PDF" and 103 with "User Names" here, 2 with "CSV" and 116 with "Top Directories" for
      // the sent report.
      expected.SetSaveReportFormat(6);
      expected.SetSaveReportMode(103);
      expected.SetSaveReportFile("/srv/reports");
      expected.SetMaxScanThreads(3);
      expected.SetDirScanMode(1);
      expected.SetPerfMode(2);
      expected.SetDscMode(1);
      expected.SetSendReport(1);
      expected.SetSendReportFormat(2);
      expected.SetSendReportMode(116);
      expected.SetSendReportAddress("ops@example.org");
      expected.GetSendReportOptions()->SetSubject("Weekly usage");
      expected.GetSearchRules()->SetRuleLogic(KVX_LOGIC_AND);
      // The command started with 5, so Ok is expected to store a plain 1 for a checked box, while
      // Cancel leaves the 5.
      expected.SetShowUsers(1);
      expected.GetExcludeDirs()->Clear();
      expected.AddExcludeDir("/proc");
      expected.AddExcludeDir("/dev");
    }

    KVX_SizeCommandDlg dialog(nullptr, &f.config, &f.user, &f.options, &c);
    dialog.FillDialog(&c);
    QVERIFY(dialog.GetUsersBox()->isChecked());
    GuiScript script;
    bool rulesEditable = false;
    script.ExpectDialog("KVX_SizeCommandDlg", "", [&](QDialog&) {
      auto* g = static_cast<KVX_SizeCommandTabG*>(dialog.GetTab("General"));
      g->GetTitleEdit()->setText("Quarterly");
      g->GetLevelsBox()->setValue(7);
      g->GetFilesBox()->setValue(25);
      g->GetSortCombo()->setCurrentIndex(2);
      // click() toggles, so this yields a saved report only because the option is off in the
      // fixture's command. Unlike setChecked, it also emits clicked, as a user's click does.
      g->GetSaveBox()->click();
      g->GetFormatCombo()->setCurrentIndex(g->GetFormatCombo()->findText("PDF"));
      g->GetSectionsCombo()->setCurrentIndex(g->GetSectionsCombo()->findText("User Names"));
      g->GetFileEdit()->setText("/srv/reports");
      auto* o = static_cast<KVX_SizeCommandTabO*>(dialog.GetTab("Advanced"));
      o->GetThreadsBox()->setValue(3);
      o->GetScanModeCombo()->setCurrentIndex(1);
      o->GetPerfModeCombo()->setCurrentIndex(2);
      o->GetCountModeCombo()->setCurrentIndex(1);
      o->GetSendBox()->click();
      o->GetFormatCombo()->setCurrentIndex(o->GetFormatCombo()->findText("CSV"));
      o->GetSectionsCombo()->setCurrentIndex(o->GetSectionsCombo()->findText("Top Directories"));
      o->GetAddressEdit()->setText("ops@example.org");
      o->GetEmailOptions()->SetSubject("Weekly usage");
      auto* r = static_cast<KVX_SizeCommandTabR*>(dialog.GetTab("Rules"));
      QComboBox* logic = r->GetEditor()->GetLogicBox();
      // Read before the logic is changed, because setCurrentIndex works on a disabled box as well
      // and would hide an editor that the user cannot operate.
      rulesEditable = logic->isEnabled();
      logic->setCurrentIndex(logic->findData(KVX_LOGIC_AND));
      auto* e = static_cast<KVX_SizeCommandTabE*>(dialog.GetTab("Exclude"));
      // Row 1 is /sys, as the list keeps the order in which the directories were added.
      e->GetExcludeList()->setCurrentItem(e->GetExcludeList()->topLevelItem(1));
      e->GetDeleteButton()->click();
      dialog.GetUsersBox()->click();  // off
      dialog.GetUsersBox()->click();  // and on again
      QTest::mouseClick(ok ? dialog.GetOkButton() : dialog.GetCancelButton(), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(result, ok ? 1 : 0);
    QVERIFY(rulesEditable);
    // UpdateCommand runs only for an accepted dialog, as a caller would do it. In the Cancel row
    // the comparison below therefore shows that the page edits did not reach the command by
    // themselves.
    if (result == 1) dialog.UpdateCommand(&c);
    QCOMPARE(Snapshot(c), Snapshot(expected));
  }

  // A field keeps no length of its own: a report title and an e-mail
  // address of 259 bytes and a report path of 4,095 (letters of one, three
  // and four bytes) are taken whole; one letter more is refused by name,
  // with the dialog left open and the command as it was.
  void fieldsTakeTheirRecordsLimitAndRefuseLonger_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    // The first letter takes three bytes in UTF-8, the second four. The second also lies beyond
    // U+FFFF and needs two QChars, so it is built with fromUcs4.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    auto repeat = [](const QString& letter, int count) { return letter.repeated(count); };
    const QString title = "The report title is too long: at most 259 bytes.";
    const QString address = "The e-mail address is too long: at most 259 bytes.";
    const QString file = "The report file path is too long: at most 4,095 bytes.";
    QTest::newRow("title 259 x 1") << "General" << "reportTitle" << repeat("t", 259) << "";
    // 86 letters of three bytes and one of one byte make 258 + 1 = 259, just within the limit. One
    // more "t" gives 260 and is refused, although the title has only 88 letters.
    QTest::newRow("title 86 x 3 + 1") << "General" << "reportTitle" << repeat(three, 86) + "t" << "";
    QTest::newRow("title 64 x 4 + 3") << "General" << "reportTitle" << repeat(four, 64) + "ttt" << "";
    QTest::newRow("title 260 x 1") << "General" << "reportTitle" << repeat("t", 260) << title;
    QTest::newRow("title 86 x 3 + 2") << "General" << "reportTitle" << repeat(three, 86) + "tt" << title;
    // 65 letters of four bytes are 260 bytes, so the limit must count encoded bytes; a count of
    // characters would let this title pass.
    QTest::newRow("title 65 x 4") << "General" << "reportTitle" << repeat(four, 65) << title;
    QTest::newRow("path 4,095 x 1") << "General" << "reportFile" << "/" + repeat("f", 4094) << "";
    // 1,365 x 3 is exactly 4,095, the longest path accepted, while 1,024 x 4 below is 4,096, one
    // byte too many.
    QTest::newRow("path 1,365 x 3") << "General" << "reportFile" << repeat(three, 1365) << "";
    QTest::newRow("path 4,096 x 1") << "General" << "reportFile" << "/" + repeat("f", 4095) << file;
    QTest::newRow("path 1,024 x 4") << "General" << "reportFile" << repeat(four, 1024) << file;
    // 255 letters and the four of "@b.c" make 259. The last address row has 86 x 3 + 2 = 260 and
    // is refused.
    QTest::newRow("address 259 x 1") << "Advanced" << "sendReportAddress" << repeat("a", 255) + "@b.c" << "";
    QTest::newRow("address 64 x 4 + 3") << "Advanced" << "sendReportAddress" << repeat(four, 64) + "a@b" << "";
    QTest::newRow("address 86 x 3 + 2") << "Advanced" << "sendReportAddress" << repeat(three, 86) + "@b" << address;
  }
  void fieldsTakeTheirRecordsLimitAndRefuseLonger() {
    QFETCH(QString, tab);
    QFETCH(QString, field);
    QFETCH(QString, text);
    // An empty refusal marks a row whose text must be accepted.
    QFETCH(QString, refusal);
    CommandFixture f;
    KVX_SizeCommand& c = f.command;
    c.SetReportTitle("Old Title");
    const QStringList before = Snapshot(c);
    KVX_SizeCommandDlg dialog(nullptr, &f.config, &f.user, &f.options, &c);
    dialog.FillDialog(&c);
    GuiScript script;
    bool openAfterOk = false;
    QString kept;
    script.ExpectDialog("KVX_SizeCommandDlg", "", [&](QDialog& d) {
      // The field column holds the object name of the line edit, so renaming a field in the dialog
      // means changing the data rows too.
      auto* edit = dialog.GetTab(tab.toUtf8().constData())->findChild<QLineEdit*>(field);
      edit->setText(text);
      // Read back before Ok: a line edit with a maximum length would have cut the text without a
      // word, and the shortened value would then be accepted.
      kept = edit->text();
      QTest::mouseClick(dialog.GetOkButton(), Qt::LeftButton);
      openAfterOk = d.isVisible();
      return KVX_DialogHandler::Reject;
    });
    // Only the rows that are refused expect a box.
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(kept, text);
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterOk);
      QCOMPARE(result, 0);
      QCOMPARE(script.Boxes().last().text, refusal);
      // The snapshot was taken before the dialog was built, so a refused Ok must not have written
      // even the fields that were valid.
      QCOMPARE(Snapshot(c), before);
      return;
    }
    QCOMPARE(result, 1);
    dialog.UpdateCommand(&c);
    // Whatever is neither the title nor the path is taken to be the address, so a new field in the
    // data rows needs its own branch here.
    const QString stored = QString::fromUtf8(field == "reportTitle"  ? c.GetReportTitle()
                                             : field == "reportFile" ? c.GetSaveReportFile()
                                                                     : c.GetSendReportAddress());
    QCOMPARE(stored, text);
  }
};

// The dialogs are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TstCommandDialog)
#include "tst_command_dialog.moc"
