// The layer's small editing dialogs driven through the runner: what the user
// types comes back to the caller, a second run finds the typed text, and
// choosers, boxes and saved files go where the script says.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_ChartOptionsDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EmailOptionsDlg.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_InputDlg.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_SearchRulesSetDlg.h"
#include "libtrestleui/KVX_SpaceMonDlg.h"
#include "tests/common/gui_script.h"

namespace {
// Matches the button's text exactly, among tool buttons at any depth of the dialog; push buttons
// are not found here. QFAIL marks the test as failed but returns only from this helper, so the
// calling handler goes on with its next step.
void ClickButton(QDialog& d, const QString& text) {
  for (auto* button : d.findChildren<QToolButton*>())
    if (button->text() == text) return QTest::mouseClick(button, Qt::LeftButton);
  QFAIL(qPrintable("no button " + text));
}

// Follows the set's own links from head to tail, so a comparison with the result checks the order
// of the lists as well as their names.
QStringList Names(KVX_SearchRuleSet& set) {
  QStringList names;
  for (auto* item = set.GetHead(); item != nullptr; item = item->GetNext()) names << item->GetName();
  return names;
}

// Needs a dialog that has a button box with an Ok button, since neither pointer is checked. The
// click is handled before mouseClick returns, so a caller can read isVisible() right afterwards to
// learn whether Ok was taken or refused.
void ClickOk(QDialog& d) {
  auto* box = d.findChild<QDialogButtonBox*>();
  QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}
}  // namespace

// Each private slot is a test of its own, and a slot whose name ends in _data supplies the rows
// for the test it is named after. The common pattern is to queue every expected window and answer
// in a GuiScript, run the dialog, check script.Ok(), and only then look at what the handlers
// captured by reference.
class TstEditDialogs : public QObject {
  Q_OBJECT

 private slots:
  // A caller that refuses the name runs the same dialog again: the user finds
  // what was typed and goes on from there.
  void entryKeepsItsTextBetweenRuns() {
    KVX_EntryDlg dialog(nullptr, "Add Periodic Job", 0);
    QCOMPARE(dialog.AddEntry("Periodic Job Name:", "", 130), 1);
    QString shownOnSecondRun;
    GuiScript script;
    // Both expectations carry the same class and title, so only the order in which they are queued
    // tells the first run from the second.
    script.ExpectDialog("KVX_EntryDlg", "Add Periodic Job", [](QDialog& d) {
      QTest::keyClicks(d.findChild<QLineEdit*>(), "nightly");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_EntryDlg", "Add Periodic Job", [&](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>();
      shownOnSecondRun = edit->text();
      // end(false) puts the cursor behind the text without selecting it. If the text were still
      // selected, the typed " run" would replace it, and the result would not be "nightly run".
      edit->end(false);
      QTest::keyClicks(edit, " run");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    char name[260];
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QCOMPARE(dialog.GetData(0, name, sizeof name), 1);
    QCOMPARE(QByteArray(name), QByteArray("nightly"));
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    // Checked before shownOnSecondRun is compared: if the second window had not come up, that
    // string would still be empty, and the script's report explains more than a failed comparison
    // does.
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shownOnSecondRun, QString("nightly"));
    QCOMPARE(dialog.GetData(0, name, sizeof name), 1);
    QCOMPARE(QByteArray(name), QByteArray("nightly run"));
    // One entry was added, so index 0 is the last valid one and index 1 gives 0.
    QCOMPARE(dialog.GetData(1, name, sizeof name), 0);
    // A null buffer gives 0 even though the index is valid and the size claims 260 bytes.
    QCOMPARE(dialog.GetData(0, nullptr, 260), 0);
  }

  // 300 bytes of text read into a 260-byte buffer end on a whole character.
  void entryCutsOnACharacter_data() {
    // The 260-byte buffer leaves 259 bytes for text beside the terminator. Two-byte letters fill
    // 129 x 2 = 258 of them, three-byte letters 86 x 3 = 258 and four-byte letters 64 x 4 = 256;
    // one more letter would not fit in any of the rows.
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("bytes");
    QTest::newRow("two-byte") << QString::fromUtf8("ж") << 258;
    QTest::newRow("three-byte") << QString::fromUtf8("€") << 258;
    QTest::newRow("four-byte") << QString::fromUtf8("😀") << 256;
  }
  void entryCutsOnACharacter() {
    QFETCH(QString, character);
    QFETCH(int, bytes);
    // 300 is a multiple of 2, 3 and 4, so the loop ends on exactly 300 bytes for each row (150,
    // 100 or 75 letters). A row with another letter size could overshoot, which the comparison
    // after the loop would report.
    QString text;
    while (text.toUtf8().size() < 300) text += character;
    QCOMPARE(text.toUtf8().size(), 300);
    KVX_EntryDlg dialog(nullptr, "Enter Host Display Name", 0);
    dialog.AddEntry("Host Display Name", text.toUtf8().constData(), 400);
    char buffer[260];
    // Filled with a non-zero byte so that the terminator has to come from GetData and not from
    // memory that happened to be zero.
    std::memset(buffer, 'x', sizeof buffer);
    QCOMPARE(dialog.GetData(0, buffer, sizeof buffer), 1);
    QByteArray got(buffer);
    QCOMPARE(got.size(), bytes);
    QVERIFY(text.toUtf8().startsWith(got));
    // A letter cut in half would decode to the replacement character and encode back to different
    // bytes, so the round trip shows that the cut fell between letters.
    QCOMPARE(QString::fromUtf8(got).toUtf8(), got);
    QVERIFY(!QString::fromUtf8(got).contains(QChar::ReplacementCharacter));
  }

  // The "..." button asks the runner for a folder; the answer lands in the
  // entry and comes back as the value.
  void inputBrowsesForADirectory() {
    KVX_InputDlg dialog(nullptr, "Add Exclude Directory", 1, 1);
    GuiScript script;
    // The click on the tool button asks for the folder while the handler is still running, so the
    // file answer has to be queued before Run, although it stands below this handler.
    script.ExpectDialog("KVX_InputDlg", "Add Exclude Directory", [](QDialog& d) {
      QTest::mouseClick(d.findChild<QToolButton*>(), Qt::LeftButton);
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, "/srv/data/cache");
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    char path[4096];
    QCOMPARE(dialog.GetInputValue(path, sizeof path, 0), 1);
    QCOMPARE(QByteArray(path), QByteArray("/srv/data/cache"));
    // A path that would have to be cut is refused rather than shortened.
    char small[8];
    // "/srv/data/cache" is 15 bytes and needs 16 with its terminator, so 8 bytes cannot hold it.
    QCOMPARE(dialog.GetInputValue(small, sizeof small, 0), 0);
    // A value made only of spaces counts as no value. The large buffer is used again, so the 0
    // cannot come from a lack of room.
    dialog.FillDialog("   ");
    QCOMPARE(dialog.GetInputValue(path, sizeof path, 0), 0);
  }

  // The subject keeps no length of its own: 259 bytes (letters of one,
  // three and four bytes) are the options' whole; one letter more is
  // refused by name with the window kept open, where it was cut before.
  void emailSubjectToItsLimit_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("refusal");
    // The euro sign takes three bytes in UTF-8 and one QChar; the other letter takes four bytes
    // and two QChars. Rows built from them tell a limit in bytes from a limit in characters.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const QString refusal = "The subject is too long: at most 259 bytes.";
    // The accepted rows all come to 259 bytes: 259 x 1, 86 x 3 + 1 and 64 x 4 + 3. The refused
    // ones are 260, 262 and 260 bytes long, yet "65 x 4" is only 130 QChars, so a check on the
    // string's length would let it through.
    QTest::newRow("259 x 1") << QString(259, 's') << "";
    QTest::newRow("86 x 3 + 1") << three.repeated(86) + "s" << "";
    QTest::newRow("64 x 4 + 3") << four.repeated(64) + "sss" << "";
    QTest::newRow("260 x 1") << QString(260, 's') << refusal;
    QTest::newRow("86 x 3 + 1 + 3") << three.repeated(86) + "s" + three << refusal;
    QTest::newRow("65 x 4") << four.repeated(65) << refusal;
  }
  void emailSubjectToItsLimit() {
    QFETCH(QString, subject);
    QFETCH(QString, refusal);
    KVX_EmailOptions options(9, 615, 64);
    KVX_EmailOptionsDlg dialog(nullptr, "Send Report Options", &options);
    QCOMPARE(dialog.FillDialog(), 1);
    bool openAfterOk = false;
    GuiScript script;
    script.ExpectDialog("KVX_EmailOptionsDlg", "Send Report Options", [&](QDialog& d) {
      d.findChild<QLineEdit*>()->setText(subject);
      ClickOk(d);
      // Read inside the handler, because after Run the window is closed in either case and its
      // visibility would say nothing.
      openAfterOk = d.isVisible();
      // For a refused subject this is what ends the run. For an accepted one Ok has already closed
      // the dialog, and the answer leaves its result at 1.
      return KVX_DialogHandler::Reject;
    });
    // The box is queued only for rows that expect a refusal, so the same script also covers the
    // rows where Ok must go through without a message.
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterOk);
      // value(0) gives an empty entry when no box was recorded, so a missing box ends in a failed
      // comparison and not in an index out of range.
      QCOMPARE(script.Boxes().value(0).text, refusal);
      return;
    }
    QCOMPARE(result, 1);
    QCOMPARE(dialog.GetOptions(), 1);
    QCOMPARE(QString::fromUtf8(options.GetSubject()), subject);
  }

  // Only the formats the options allow are offered; the edit reaches the
  // options object only through GetOptions, and the flags stay.
  void emailOptionsOfferOnlySupportedFormats() {
    KVX_EmailOptions options(9, 615, 64);
    options.SetSubject("Disk report");
    // Set beforehand so that the last check can show that GetOptions writes subject and format but
    // leaves the flags as they were.
    options.SetFlags(64);
    KVX_EmailOptionsDlg dialog(nullptr, "Send Report Options", &options);
    QCOMPARE(dialog.FillDialog(), 1);
    QStringList offered;
    GuiScript script;
    script.ExpectDialog("KVX_EmailOptionsDlg", "Send Report Options", [&](QDialog& d) {
      auto* formats = d.findChild<QComboBox*>();
      for (int i = 0; i < formats->count(); ++i) offered << formats->itemText(i);
      formats->setCurrentIndex(formats->findText("PDF"));
      auto* subject = d.findChild<QLineEdit*>();
      // keyClicks adds to what the field already holds, so it is emptied first to make "Weekly"
      // the whole subject.
      subject->clear();
      QTest::keyClicks(subject, "Weekly");
      // Ok is not clicked here; the Accept answer alone closes the dialog with result 1.
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(offered, QStringList({"HTML", "Text", "CSV", "XML", "PDF", "Excel (XLSX)"}));
    // The dialog has been accepted by now, yet the options still hold the old subject. Only the
    // GetOptions call that follows moves the edits over.
    QCOMPARE(QByteArray(options.GetSubject()), QByteArray("Disk report"));
    QCOMPARE(dialog.GetOptions(), 1);
    QCOMPARE(QByteArray(options.GetSubject()), QByteArray("Weekly"));
    QCOMPARE(options.GetFormat(), 6u);
    QCOMPARE(options.GetFlags(), 64u);
  }

  // Ok without a path says why and keeps the window open; the monitor takes
  // the settings once they are valid and keeps its actions.
  void spaceMonitorRefusesAnEmptyPath() {
    KVX_SpaceMon monitor;
    monitor.SetFrequency(15);
    monitor.AddAction(new KVX_SpaceMonAction());
    // Filled from a monitor that has a frequency and an action but no path, which is what makes
    // the first Ok fail.
    KVX_SpaceMonDlg dialog(nullptr, nullptr);
    QCOMPARE(dialog.FillDialog(&monitor), 1);
    // The window says what it measures, and where a folder's size is watched.
    auto* note = dialog.findChild<QLabel*>("measured_note");
    QVERIFY(note != nullptr);
    QVERIFY(note->text().contains("free space of the file system that holds this disk or directory"));
    QVERIFY(note->text().contains("post-analysis action"));
    bool openAfterFirstOk = false;
    GuiScript script;
    script.ExpectDialog("KVX_SpaceMonDlg", QString(), [&](QDialog& d) {
      ClickOk(d);
      openAfterFirstOk = d.isVisible();
      QTest::keyClicks(d.findChild<QLineEdit*>(), "/srv/media");
      // The frequency box is found by position, so a spin box placed before it in the dialog would
      // take the 30 and leave the frequency at 15.
      auto boxes = d.findChildren<QSpinBox*>();
      boxes[0]->setValue(30);
      ClickOk(d);
      return KVX_DialogHandler::Reject;  // already accepted by Ok
    });
    // One box is queued for two clicks on Ok: the first is refused, and the second, made after a
    // path was typed, must close the window without a message.
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(openAfterFirstOk);
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes()[0].text, QString("Please, specify a disk or directory to monitor."));
    QCOMPARE(dialog.UpdateMonitor(&monitor), 1);
    QCOMPARE(QByteArray(monitor.GetPath()), QByteArray("/srv/media"));
    QCOMPARE(monitor.GetFrequency(), 30u);
    // UpdateMonitor writes path and frequency into the existing monitor; the action added before
    // the dialog was filled must still be there.
    QCOMPARE(monitor.GetActionCount(), 1u);

    KVX_SpaceMon other;
    other.SetPath("/home");
    // This dialog was neither filled nor run, so it has no path to give. UpdateMonitor answers 0
    // and must leave the other monitor's path alone.
    KVX_SpaceMonDlg empty(nullptr, nullptr);
    QCOMPARE(empty.UpdateMonitor(&other), 0);
    QCOMPARE(QByteArray(other.GetPath()), QByteArray("/home"));
  }

  // The editor changes, deletes and adds a monitor's actions; an e-mail
  // action without an address is refused with the window kept open. The
  // monitor takes the actions only through UpdateMonitor.
  void spaceMonitorEditsItsActions() {
    KVX_SpaceMon monitor;
    monitor.SetPath("/srv");
    // Two actions with different thresholds, 10 and 5, so that it is clear which of them was
    // edited and which was deleted.
    for (uint32_t percent : {10u, 5u}) {
      auto* action = new KVX_SpaceMonAction();
      action->SetCondValue(percent);
      QVERIFY(monitor.AddAction(action));
    }
    KVX_SpaceMonDlg dialog(nullptr, nullptr);
    QCOMPARE(dialog.FillDialog(&monitor), 1);
    // Does for push buttons what ClickButton does for tool buttons. Here too a QFAIL leaves only
    // the lambda, not the test.
    auto push = [](QDialog& d, const QString& text) {
      for (auto* button : d.findChildren<QPushButton*>())
        if (button->text() == text) return QTest::mouseClick(button, Qt::LeftButton);
      QFAIL(qPrintable("no button " + text));
    };
    QStringList shown;
    bool refusedStaysOpen = false;
    GuiScript script;
    script.ExpectDialog("KVX_SpaceMonDlg", QString(), [&](QDialog& d) {
      auto* list = d.findChild<QTreeWidget*>();
      list->setCurrentItem(list->topLevelItem(0));
      // Queued from inside the outer handler, just ahead of the click that opens the inner dialog.
      // The click returns only after the inner dialog has closed, so queuing it any later would be
      // too late.
      script.ExpectDialog("KVX_SpaceMonActionDlg", "Edit Monitor Action", [](QDialog& a) {
        a.findChild<QSpinBox*>("value")->setValue(30);
        a.findChild<QComboBox*>("status")->setCurrentText("Error");
        ClickOk(a);
        return KVX_DialogHandler::Accept;
      });
      push(d, "Edit Action ...");
      // Row 1 is the 5 % action. The row is made current first because the button is given no row
      // of its own to work on.
      list->setCurrentItem(list->topLevelItem(1));
      push(d, "Delete Action");
      script.ExpectDialog("KVX_SpaceMonActionDlg", "Add Monitor Action", [&](QDialog& a) {
        a.findChild<QCheckBox*>("sendEmail")->setChecked(true);  // no address yet
        ClickOk(a);
        refusedStaysOpen = a.isVisible();
        a.findChild<QLineEdit*>("address")->setText("storage@example.org");
        ClickOk(a);
        return KVX_DialogHandler::Accept;
      });
      // The box comes up during the Add dialog's first Ok, so it has to be queued before the push
      // that opens that dialog.
      script.ExpectBox("Message", QMessageBox::Ok);
      push(d, "Add Action ...");
      // Taken before Ok closes the window, so it shows the edited list while the monitor itself
      // still holds the old actions.
      for (int i = 0; i < list->topLevelItemCount(); ++i) shown << list->topLevelItem(i)->text(0);
      ClickOk(d);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(refusedStaysOpen);
    QCOMPARE(script.Boxes().first().text, QString("Please, specify the e-mail address to send to."));
    // The 10 % row is not the monitor's old 10 % action, which now reads 30. It is the added one:
    // its handler set only the e-mail part, so its threshold, status and text are those the Add
    // dialog started with.
    QCOMPARE(shown, QStringList({"Less Than 30 % Free: Error \"Low Disk Space\"",
                                 "Less Than 10 % Free: Warning \"Low Disk Space\", e-mail to storage@example.org"}));
    QCOMPARE(monitor.GetActionCount(), 2u);  // untouched until UpdateMonitor
    QCOMPARE(dialog.UpdateMonitor(&monitor), 1);
    // One action was deleted and one added, so the count is 2 before and after the update and
    // proves little by itself. The checks of the first and last action show that the edits
    // arrived.
    QCOMPARE(monitor.GetActionCount(), 2u);
    const KVX_SpaceMonAction* first = monitor.GetActionList()->GetHead()->GetPayload();
    const KVX_SpaceMonAction* added = monitor.GetActionList()->GetTail()->GetPayload();
    QCOMPARE(first->GetCondValue(), 30u);
    QCOMPARE(first->GetRepStatus(), 5u);
    QCOMPARE(added->GetSendEmail(), 1);
    QCOMPARE(QByteArray(added->GetEmailAddress()), QByteArray("storage@example.org"));
    // The added action must get an id of its own, different from that of the action that was
    // edited.
    QVERIFY(added->GetActionId() != first->GetActionId());
  }

  // A monitor action's texts keep no length of their own: 259 bytes (letters
  // of one, three and four bytes) are kept whole, one letter more is refused
  // by name with the window kept open.
  void spaceMonitorActionTextsToTheirLimit_data() {
    // Holds the object name of the line edit that the test looks up, so a row works only as long
    // as the dialog gives its widget that same name.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("status 259 x 1") << "statusText" << QString(259, 's') << "";
    QTest::newRow("status 260 x 1") << "statusText" << QString(260, 's')
                                    << "The status text is too long: at most 259 bytes.";
    // 86 x 3 + 1 is 259 bytes and is kept; the next row adds one byte, makes 260 and is refused.
    // In the command rows 64 x 4 + 3 is 259 and 65 x 4 is 260.
    QTest::newRow("address 86 x 3 + 1") << "address" << three.repeated(86) + "@" << "";
    QTest::newRow("address 86 x 3 + 2") << "address" << three.repeated(86) + "@x"
                                        << "The e-mail address is too long: at most 259 bytes.";
    QTest::newRow("command 64 x 4 + 3") << "command" << four.repeated(64) + "cmd" << "";
    QTest::newRow("command 65 x 4") << "command" << four.repeated(65)
                                    << "The command name is too long: at most 259 bytes.";
  }
  void spaceMonitorActionTextsToTheirLimit() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    KVX_SpaceMonAction action;
    KVX_SpaceMonActionDlg dialog(nullptr, "Edit Monitor Action");
    dialog.FillDialog(&action);
    bool openAfterOk = false;
    GuiScript script;
    script.ExpectDialog("KVX_SpaceMonActionDlg", "Edit Monitor Action", [&](QDialog& a) {
      a.findChild<QLineEdit*>(field)->setText(text);
      ClickOk(a);
      openAfterOk = a.isVisible();
      return KVX_DialogHandler::Reject;
    });
    if (!refusal.isEmpty()) script.ExpectBox("Message", QMessageBox::Ok);
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterOk);
      QCOMPARE(script.Boxes().value(0).text, refusal);
      return;
    }
    QCOMPARE(result, 1);
    dialog.UpdateAction(&action);
    // Any field other than the first two is read as the command name, so a row for a further field
    // needs a branch of its own here.
    const char* stored = field == "statusText" ? action.GetRepStatusString()
                         : field == "address"  ? action.GetEmailAddress()
                                               : action.GetCommandName();
    QCOMPARE(QString::fromUtf8(stored), text);
  }

  // Only the first line edit is changed, and the footer must come back as it was. The new header
  // holds a dash and an umlaut, so the text also has to survive the way through the chart's char
  // strings as UTF-8.
  void chartOptionsEditHeaderAndFooter() {
    KVX_ChartData chart;
    chart.SetTitle("Disk Space Usage");
    chart.SetFooter("srv01");
    KVX_ChartOptionsDlg dialog(nullptr);
    QCOMPARE(dialog.FillDialog(&chart), 1);
    QStringList shown;
    GuiScript script;
    script.ExpectDialog("KVX_ChartOptionsDlg", "Chart Options", [&](QDialog& d) {
      auto edits = d.findChildren<QLineEdit*>();
      for (auto* edit : edits) shown << edit->text();
      edits[0]->setText(QString::fromUtf8("Belegung – März"));
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Fixes the order of the line edits, header first and footer second, on which picking them by
    // index depends.
    QCOMPARE(shown, QStringList({"Disk Space Usage", "srv01"}));
    QCOMPARE(dialog.UpdateChartData(&chart), 1);
    QCOMPARE(QString::fromUtf8(chart.GetTitle()), QString::fromUtf8("Belegung – März"));
    QCOMPARE(QByteArray(chart.GetFooter()), QByteArray("srv01"));
  }

  // The header and footer keep no length of their own: 259 bytes of header
  // and 8,191 of footer (letters of one, three and four bytes) are the
  // chart's whole; one letter more is refused by name with the window kept
  // open. A footer past the header's 259 bytes is taken whole.
  void chartOptionsLinesToTheirLimit_data() {
    QTest::addColumn<int>("line");  // 0 header, 1 footer
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("header 259 x 1") << 0 << QString(259, 'h') << "";
    // 86 x 3 + 1 fills the 259 bytes exactly; one more three-byte letter makes 262.
    QTest::newRow("header 86 x 3 + 1 + 3") << 0 << three.repeated(86) + "h" + three
                                           << "The chart header is too long: at most 259 bytes.";
    // 65 x 4 is 260 bytes, one more than a header may have, so this row fails if the footer is
    // held to the header's limit.
    QTest::newRow("footer 65 x 4") << 1 << four.repeated(65) << "";
    QTest::newRow("footer 8191 x 1") << 1 << QString(8191, 'f') << "";
    // 2,730 x 3 + 1 is 8,191, and the extra letter makes 8,194. In the next two rows 2,047 x 4 + 3
    // is exactly 8,191 and 2,048 x 4 is 8,192, one byte too many.
    QTest::newRow("footer 2730 x 3 + 1 + 3") << 1 << three.repeated(2730) + "f" + three
                                             << "The chart footer is too long: at most 8,191 bytes.";
    QTest::newRow("footer 2047 x 4 + 3") << 1 << four.repeated(2047) + "fff" << "";
    QTest::newRow("footer 2048 x 4") << 1 << four.repeated(2048) << "The chart footer is too long: at most 8,191 bytes.";
  }
  void chartOptionsLinesToTheirLimit() {
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    KVX_ChartData chart;
    KVX_ChartOptionsDlg dialog(nullptr);
    QCOMPARE(dialog.FillDialog(&chart), 1);
    bool openAfterOk = false;
    GuiScript script;
    script.ExpectDialog("KVX_ChartOptionsDlg", "Chart Options", [&](QDialog& d) {
      d.findChildren<QLineEdit*>()[line]->setText(text);
      // Calls the slot by name instead of clicking a button. The dialog lives in the same thread,
      // so the call is direct and any refusal has been answered before isVisible() is read.
      QMetaObject::invokeMethod(&d, "accept");
      openAfterOk = d.isVisible();
      return KVX_DialogHandler::Reject;
    });
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterOk);
      QCOMPARE(script.Boxes().value(0).text, refusal);
      return;
    }
    QCOMPARE(result, 1);
    QCOMPARE(dialog.UpdateChartData(&chart), 1);
    QCOMPARE(QString::fromUtf8(line == 0 ? chart.GetTitle() : chart.GetFooter()), text);
  }

  // Lists are added, renamed and deleted through nested entry dialogs and
  // boxes; a taken name is refused and asked again with the text kept. The
  // caller's set changes only through UpdateSet.
  void ruleSetEditsNamedLists() {
    KVX_SearchRuleFactory factory(nullptr, 1);
    // A list with one file name rule, a regular expression. It gives the first list something to
    // show in the editor, and its rule count can be checked again after the edit.
    KVX_SearchRuleList temporary(nullptr);
    KVX_SearchRule* rule = nullptr;
    QVERIFY(temporary.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
    std::string descriptor;
    KVX_RuleJoinDescriptor(KVX_RULE_FILE_NAME, "REGEX", {"^tmp"}, &descriptor);
    QVERIFY(rule->Init(descriptor.c_str()));
    KVX_SearchRuleSet set(nullptr);
    QVERIFY(set.AddRuleList("Temporary", &factory, &temporary));
    // Given neither a factory nor a source list: this list only has to take up a name, so that the
    // next free one is number 2.
    QVERIFY(set.AddRuleList("Custom Filter 1", nullptr, nullptr));

    // The last text is the noun from which the dialog builds what the script expects: the titles
    // "Add Custom Filter" and "Rename Custom Filter", the offered name "Custom Filter 2" and, in
    // lower case, the question before deleting.
    KVX_SearchRulesSetDlg dialog(nullptr, nullptr, nullptr, nullptr, "Custom File Filters", "Custom Filter");
    QCOMPARE(dialog.FillDialog(&set), 1);
    QStringList shownRules;
    GuiScript script;
    // This handler drives the whole session. The windows its clicks raise are queued below in the
    // order they come up: the entry, the message, the entry again, the rename and the
    // confirmation.
    script.ExpectDialog("KVX_SearchRulesSetDlg", "Custom File Filters", [&](QDialog& d) {
      // The first list's rules, edited: all of them must hold now.
      auto* editor = d.findChild<KVX_SearchRules*>();
      for (int i = 0; i < editor->GetTree()->topLevelItemCount(); ++i)
        shownRules << editor->GetTree()->topLevelItem(i)->text(0);
      // Chosen by its stored value, so the test does not depend on the wording in the box. The
      // change is made before New makes another list current, so the dialog has to keep it for the
      // first list while others are edited.
      editor->GetLogicBox()->setCurrentIndex(editor->GetLogicBox()->findData(KVX_LOGIC_AND));
      ClickButton(d, "New");
      ClickButton(d, "Rename");
      // The rows are now "Temporary", "Custom Filter 1" and "Logs". Adding and renaming left the
      // last one current, so row 1 has to be picked before Remove.
      d.findChild<QListWidget*>()->setCurrentRow(1);
      ClickButton(d, "Remove");
      ClickOk(d);
      return KVX_DialogHandler::Reject;  // already accepted by Ok
    });
    // Add: the first free name is offered; "Temporary" is taken.
    QString offered;
    script.ExpectDialog("KVX_EntryDlg", "Add Custom Filter", [&](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>();
      offered = edit->text();
      edit->setText("Temporary");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QString keptText;
    script.ExpectDialog("KVX_EntryDlg", "Add Custom Filter", [&](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>();
      keptText = edit->text();
      edit->setText("Old logs");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    // Rename acts on the new list, which is current.
    script.ExpectDialog("KVX_EntryDlg", "Rename Custom Filter", [](QDialog& d) {
      d.findChild<QLineEdit*>()->setText("Logs");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Confirm", QMessageBox::Yes);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shownRules.size(), 1);
    QVERIFY2(shownRules[0].contains("tmp"), qPrintable(shownRules[0]));
    QCOMPARE(offered, QString("Custom Filter 2"));
    QCOMPARE(keptText, QString("Temporary"));
    // Box 0 is the message about the taken name, so the question before deleting is box 1.
    QCOMPARE(script.Boxes()[1].text, QString("Delete custom filter \"Custom Filter 1\"?"));
    // The dialog has been accepted with all its edits, yet the caller's set still has its two old
    // names in their old order.
    QCOMPARE(Names(set), QStringList({"Temporary", "Custom Filter 1"}));
    QCOMPARE(dialog.UpdateSet(&set), 1);
    QCOMPARE(Names(set), QStringList({"Temporary", "Logs"}));
    KVX_SearchRuleList* edited = nullptr;
    QVERIFY(set.GetItem("Temporary", &edited));
    QCOMPARE(edited->GetRuleLogic(), KVX_LOGIC_AND);
    // Changing the logic must not lose or double the rule that the list came with.
    QCOMPARE(edited->GetRuleList()->Count(), 1u);
    KVX_SearchRuleList* logs = nullptr;
    QVERIFY(set.GetItem("Logs", &logs));
    QCOMPARE(QByteArray(logs->GetRuleName()), QByteArray("Logs"));
  }

  // A list's name fills its 63-byte RuleName record: New and Rename take a
  // name of 63 bytes (letters of one, three and four bytes) whole; one letter
  // more is refused by name and the name asked again with the text kept,
  // where the field took 130 characters and the record cut them before.
  void ruleSetListNamesToTheirLimit_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    // Both buttons get the same six names: 63 x 1, 21 x 3 and 3 + 15 x 4 are 63 bytes each, while
    // 64 x 1, 22 x 3 and 3 + 16 x 4 are 64, 66 and 67.
    for (const QString button : {"New", "Rename"}) {
      QTest::newRow(qPrintable(button + " 63 x 1")) << button << QString(63, 'r') << false;
      QTest::newRow(qPrintable(button + " 21 x 3")) << button << three.repeated(21) << false;
      QTest::newRow(qPrintable(button + " 3 + 15 x 4")) << button << "rrr" + four.repeated(15) << false;
      QTest::newRow(qPrintable(button + " 64 x 1")) << button << QString(64, 'r') << true;
      QTest::newRow(qPrintable(button + " 22 x 3")) << button << three.repeated(22) << true;
      QTest::newRow(qPrintable(button + " 3 + 16 x 4")) << button << "rrr" + four.repeated(16) << true;
    }
  }
  void ruleSetListNamesToTheirLimit() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    KVX_SearchRuleSet set(nullptr);
    QVERIFY(set.AddRuleList("Custom Filter 1", nullptr, nullptr));
    KVX_SearchRulesSetDlg dialog(nullptr, nullptr, nullptr, nullptr, "Custom File Filters", "Custom Filter");
    QCOMPARE(dialog.FillDialog(&set), 1);
    // The button reads "New", but the entry dialog it opens is titled "Add"; only Rename uses the
    // same word in both places.
    const QString title = (button == "New" ? "Add" : "Rename") + QString(" Custom Filter");
    GuiScript script;
    script.ExpectDialog("KVX_SearchRulesSetDlg", "Custom File Filters", [&](QDialog& d) {
      ClickButton(d, button);
      ClickOk(d);
      return KVX_DialogHandler::Reject;  // already accepted by Ok
    });
    script.ExpectDialog("KVX_EntryDlg", title, [&](QDialog& d) {
      d.findChild<QLineEdit*>()->setText(name);
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    QString keptText;
    if (refused) {
      script.ExpectBox("Warning", QMessageBox::Ok);
      // The name is asked again after the box. Reject gives up at that point, so the set keeps its
      // one list, while the outer dialog can still be accepted with result 1.
      script.ExpectDialog("KVX_EntryDlg", title, [&](QDialog& d) {
        keptText = d.findChild<QLineEdit*>()->text();
        return KVX_DialogHandler::Reject;
      });
    }
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(dialog.UpdateSet(&set), 1);
    if (refused) {
      QCOMPARE(script.Boxes().value(0).text, QString("The custom filter name is too long: at most 63 bytes."));
      QCOMPARE(keptText, name);
      QCOMPARE(Names(set), QStringList({"Custom Filter 1"}));
      return;
    }
    // New puts its list behind the existing one; Rename changes the only list there is, so the old
    // name must be gone.
    const QStringList expected =
        button == "New" ? QStringList({"Custom Filter 1", name}) : QStringList({name});
    QCOMPARE(Names(set), expected);
    KVX_SearchRuleList* list = nullptr;
    // The name is checked in two places: as the key the set finds the list by, and as the name
    // stored in the list itself, which would be shorter if the record had cut it.
    QVERIFY(set.GetItem(name.toUtf8().constData(), &list));
    QCOMPARE(QString::fromUtf8(list->GetRuleName()), name);
  }

  // One row per entry; Save writes the log where the chooser says.
  void processLogShowsAndSavesEntries() {
    KVX_ProcessLog log(nullptr, nullptr);
    QVERIFY(log.AddOperation("/srv/a.txt", "Permission denied"));
    QVERIFY(log.AddOperation("/srv/b", "No such file or directory"));
    KVX_ProcessLogDlg dialog(nullptr, &log);
    QCOMPARE(dialog.UpdateLogView(), 1);
    // The folder is removed when this object goes out of scope. The QFile is declared later and so
    // is destroyed, and closed, before that.
    QTemporaryDir dir;
    QString path = dir.filePath("errors.txt");
    QStringList names;
    GuiScript script;
    script.ExpectDialog("KVX_ProcessLogDlg", QString(), [&](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      for (int i = 0; i < view->topLevelItemCount(); ++i)
        names << view->topLevelItem(i)->text(2) + " - " + view->topLevelItem(i)->text(3);
      for (auto* button : d.findChildren<QToolButton*>())
        if (button->text().startsWith("Save")) QTest::mouseClick(button, Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectFile(KVX_DialogRunner::SaveFile, path);
    KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(names, QStringList({"/srv/a.txt - Permission denied", "/srv/b - No such file or directory"}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    // Looks for the two lines inside the file and does not compare the whole, so other text around
    // them does not fail the test.
    QVERIFY2(text.contains("/srv/a.txt - Permission denied"), text.constData());
    QVERIFY2(text.contains("/srv/b - No such file or directory"), text.constData());
  }

  // A refusal's reason is read whole on the screen: its column is as wide
  // as its text (the view scrolls sideways) and its tip holds it all.
  void processLogShowsTheWholeReason() {
    KVX_ProcessLog log(nullptr, nullptr);
    const QString reason =
        "Cannot reach /srv/proj/bob - Refused: a folder on the way is a link that another user made or swapped in "
        "since the listing";
    QVERIFY(log.AddOperation("/srv/proj/bob/data.db", reason.toUtf8().constData()));
    KVX_ProcessLogDlg dialog(nullptr, &log);
    QCOMPARE(dialog.UpdateLogView(), 1);
    // Shown directly and not through the runner, since nothing is clicked. The widths measured
    // below depend on a laid-out window, so the test waits until it is exposed.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTreeWidget*>();
    QTreeWidgetItem* row = view->topLevelItem(0);
    QCOMPARE(row->text(3), reason);
    QCOMPARE(row->toolTip(3), reason);
    QCOMPARE(row->toolTip(2), QString("/srv/proj/bob/data.db"));
    // Measured with the view's own font, so the check holds whatever font the platform picks.
    const int needed = view->fontMetrics().horizontalAdvance(reason);
    QVERIFY2(view->columnWidth(3) >= needed, qPrintable(QString("%1 < %2").arg(view->columnWidth(3)).arg(needed)));
    // The reason column must be wider than what the other three leave of the visible area. That is
    // what makes the view scroll sideways instead of squeezing the text.
    QVERIFY(view->columnWidth(3) > view->viewport()->width() - view->columnWidth(0) - view->columnWidth(1) -
                                       view->columnWidth(2));
  }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The moc output
// is included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstEditDialogs)
#include "tst_edit_dialogs.moc"
