// Post-analysis actions in the GUI: the action editor (checks, what Ok
// stores, the choosers), the options dialog's Actions page (add, edit,
// delete, mode) and the preview dialog of the actions an analysis triggered
// (ticks and process status stay together whatever the user clicks).
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/commands/KVX_SizeActionDlg.h"
#include "libqvgui/commands/KVX_SizeActionsDlg.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTabA.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/gui_script.h"
#include "tests/common/text_fit.h"

namespace {

const char* const kEditor = "KVX_SizeActionDlg";
const char* const kEditorTitle = "Disk Space Analysis Action";
// Compared character by character with the text of the box, so the line breaks are part of it.
const char* const kMailWarning =
    "In order to enable E-Mail notifications, open\nthe 'Options' dialog and specify a valid SMTP\nserver name, "
    "account name and password.";

// Stops the whole program when no child of that type and object name exists, so callers use the
// result without a null check. Renaming an object in a dialog shows up here with its name.
template <typename T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qFatal("no child %s", name);
  return child;
}

// Returns the first button whose text is exactly this one. qFatal does not return; the line after
// it just completes the function for the compiler.
QToolButton* Button(QWidget* parent, const char* text) {
  for (QToolButton* button : parent->findChildren<QToolButton*>())
    if (button->text() == QLatin1String(text)) return button;
  qFatal("no button %s", text);
  return nullptr;
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// What a user's double click delivers to a widget: press, release, double
// click, release.
void DoubleClick(QWidget* widget, QPoint pos) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

// Selects the action type item of that text in an open editor.
void ChooseType(QDialog& editor, const char* text) {
  auto* combo = Child<QComboBox>(&editor, "actionType");
  // An unknown text gives -1, and selecting that would empty the combo box instead of failing, so
  // the test stops here.
  const int index = combo->findText(QString::fromLatin1(text));
  if (index < 0) qFatal("no action type %s", text);
  // Emits currentIndexChanged, as a user's choice does, but not activated. The tests see the
  // dialog react because it follows a change made this way.
  combo->setCurrentIndex(index);
}

// A script that also keeps the filter each file chooser was given.
class ChooserScript : public GuiScript {
 public:
  QString OnFile(int kind, const QString& caption, const QString& dir, const QString& filter) override {
    // Noted in the order the choosers open, before the base class gives the scripted answer, so
    // index 2 belongs to the third chooser.
    m_filters << filter;
    m_captions << caption;
    return GuiScript::OnFile(kind, caption, dir, filter);
  }
  QStringList m_filters;
  QStringList m_captions;
};

// The rows of the preview dialog: ticks and the process status behind them.
struct PreviewState {
  QString ticks;     // "x" ticked, "." not, per row
  QString statuses;  // process status per row
  // What the dialog itself reports, kept apart from the ticks so that Verify can compare the two.
  int count = 0;
};

}  // namespace

class TstActionDialogs : public QObject {
  Q_OBJECT

 public:
  TstActionDialogs() : m_config(KVP_PRODUCT_TYPE), m_user(&m_config, nullptr) {}

 private:
  // Runs the editor over action: clicks Ok, then Cancel when the dialog is
  // still open; returns what the run returned (UpdateAction done on 1).
  int RunEditor(KVX_SizeAction* action) {
    KVX_SizeActionDlg editor(nullptr, &m_config, &m_user, nullptr, action);
    // Loads the action into the fields. The action is written back after Ok alone, and the tests
    // that cancel rely on finding it unchanged.
    editor.FillDialog();
    const int result = KVX_DialogRunner::Run(editor);
    if (result == 1) editor.UpdateAction();
    return result;
  }

  // Queues one editor run. An edit that Ok refuses leaves the dialog visible, and Cancel then ends
  // it, so RunEditor returns 0. After an accepted Ok the dialog is already closed, and the Reject
  // returned here does not change the result of 1.
  void ExpectEditor(GuiScript& script, const std::function<void(QDialog&)>& edit) {
    // edit is captured by copy because the handler runs later, inside the dialog runner, when the
    // function object passed in by the caller may be gone.
    script.ExpectDialog(kEditor, kEditorTitle, [edit](QDialog& dialog) {
      if (edit) edit(dialog);
      Click(Button(&dialog, "Ok"));
      if (dialog.isVisible()) Click(Button(&dialog, "Cancel"));
      return KVX_DialogHandler::Reject;
    });
  }

  // Reads three separate sources: the check boxes of the rows, the statuses in the report's
  // results and the dialog's own count. Rows and results are taken to be in the same order.
  static PreviewState State(KVX_SizeActionsDlg& dialog, KVX_SizeReport& report) {
    PreviewState state;
    auto* view = dialog.findChild<QTreeWidget*>();
    for (int row = 0; row < view->topLevelItemCount(); ++row)
      state.ticks += view->topLevelItem(row)->checkState(0) == Qt::Checked ? "x" : ".";
    for (auto* item = report.GetActionsResultList()->GetHead(); item != nullptr; item = item->GetNext())
      state.statuses += QString::number(item->GetPayload()->GetProcessStatus());
    state.count = dialog.GetSelectedCount();
    return state;
  }

  static void AddResults(KVX_SizeReport& report, const char* statuses) {
    // One result per digit up to the end of the string: "203" makes three results with the
    // statuses 2, 0 and 3, the ids 1 to 3 and the values 100, 200 and 300.
    for (uint32_t k = 0; statuses[k] != 0; ++k) {
      // Allocated here and handed to the report's list; nothing in the tests deletes it.
      auto* result = new KVX_SizeActionResult;
      result->SetResultId(k + 1);
      result->SetDirName(QByteArray("/srv/data/d").append(QByteArray::number(k)).constData());
      result->SetCondValue(100 * (k + 1));
      result->SetCondUnits(1);
      result->SetActionType(3);
      result->SetActionValue("/srv/reports");
      result->SetProcessStatus(static_cast<uint32_t>(statuses[k] - '0'));
      report.GetActionsResultList()->AddItemToTail(result);
    }
  }

  // Checks the preview against the expected ticks: every row's tick, its
  // result's status and the dialog's count agree, and the status line and
  // Execute follow the count.
  static void Verify(KVX_SizeActionsDlg& dialog, KVX_SizeReport& report, const char* ticks) {
    const PreviewState state = State(dialog, report);
    // A failing QCOMPARE returns from Verify but not from the test that called it, so the test
    // goes on to its next step.
    QCOMPARE(state.ticks, QString::fromLatin1(ticks));
    QString expected;
    // The expected statuses are derived from the ticks: ".x.." stands for "0100". Rows with other
    // statuses, such as 2 or 3, would not pass here, so previewWindow compares those itself.
    for (QChar c : state.ticks) expected += c == 'x' ? "1" : "0";
    QCOMPARE(state.statuses, expected);
    const int count = static_cast<int>(state.ticks.count('x'));
    QCOMPARE(state.count, count);
    auto* status = dialog.findChild<KVX_StatusLabel*>();
    if (count == 0) {
      QCOMPARE(status->GetText(), QString("No Actions Selected For Execution"));
      QCOMPARE(status->GetStatusKind(), 3u);
    } else {
      QCOMPARE(status->GetText(), QString("%1 - Action%2 Selected For Execution").arg(count).arg(count == 1 ? "" : "s"));
      QCOMPARE(status->GetStatusKind(), 4u);
    }
    QCOMPARE(Button(&dialog, "Execute")->isEnabled(), count != 0);
  }

  // Must stay before m_user, whose constructor takes a pointer to it; members are initialised in
  // the order of declaration.
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;

 private slots:
  // Qt Test calls this before each test function and each data row, so a row that turns mail off
  // does not affect the next one.
  void init() { m_user.SetEnableEmail(1); }

  // At its own size the editor's boxes show every item whole ("Send HTML
  // Notification To" and the rest), the three boxes still one column.
  void editorBoxesShowTheirItems() {
    KVX_SizeAction action;
    KVX_SizeActionDlg editor(nullptr, &m_config, &m_user, nullptr, &action);
    editor.FillDialog();
    editor.show();
    // Sizes and positions are final once the window is on screen; read earlier, they could be from
    // before the layout ran.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QList<int> lefts;
    for (const char* name : {"condMode", "condType", "actionType"}) {
      auto* combo = Child<QComboBox>(&editor, name);
      // The expected empty list means that no item is cut off.
      QCOMPARE(QvCutComboItems(combo), QStringList());
      // x() is measured from the parent widget, so equal values mean one column as long as the
      // three boxes share a parent.
      lefts << combo->x();
    }
    QCOMPARE(lefts[1], lefts[0]);
    QCOMPARE(lefts[2], lefts[0]);
    QVERIFY(Child<QComboBox>(&editor, "actionType")->findText("Send HTML Notification To") >= 0);
    // The value field beside the type keeps room to type in.
    QVERIFY(Child<QLineEdit>(&editor, "actionValue")->width() >= 120);
  }

  // Every check of the editor, over actions as FillDialog shows them.
  void editorValidation_data() {
    // The mode decides whether a directory is needed: 1 and 2 require one and 0 does not. accepted
    // is also the expected result of the editor run. Title and acceptance are independent: the row
    // without mail setup shows a warning and is still accepted, while the "Message" rows are
    // refused.
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("mailEnabled");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");
    // An empty title means that no message box is expected.
    const QString none;
    QTest::newRow("under a missing directory") << 1u << "" << 3u << "/srv/out" << 1 << 0 << "Message"
                                               << "Condition directory is missing.";
    QTest::newRow("one missing directory") << 2u << "" << 3u << "/srv/out" << 1 << 0 << "Message"
                                           << "Condition directory is missing.";
    QTest::newRow("input directories need none") << 0u << "" << 3u << "/srv/out" << 1 << 1 << none << none;
    QTest::newRow("notification without address") << 0u << "" << 0u << "" << 1 << 0 << "Message"
                                                   << "Notification E-Mail address is missing.";
    QTest::newRow("mailed report without address") << 0u << "" << 17u << "" << 1 << 0 << "Message"
                                                    << "Notification E-Mail address is missing.";
    QTest::newRow("mail not set up warns, accepts") << 0u << "" << 1u << "ops@example.org" << 0 << 1 << "Warning"
                                                    << kMailWarning;
    QTest::newRow("mail set up") << 0u << "" << 18u << "ops@example.org" << 1 << 1 << none << none;
    QTest::newRow("custom command missing") << 0u << "" << 5u << "" << 1 << 0 << "Message"
                                            << "Custom command name is missing.";
    QTest::newRow("user command missing") << 0u << "" << 6u << "" << 1 << 0 << "Message"
                                          << "User-Defined command name is missing.";
    QTest::newRow("saved report, no directory") << 2u << "/srv/data" << 10u << "" << 1 << 1 << none << none;
  }
  void editorValidation() {
    QFETCH(uint, mode);
    QFETCH(QString, dir);
    QFETCH(uint, type);
    QFETCH(QString, value);
    QFETCH(int, mailEnabled);
    QFETCH(int, accepted);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    m_user.SetEnableEmail(mailEnabled);
    KVX_SizeAction action;
    action.SetCondMode(mode);
    action.SetCondDir(dir.toUtf8().constData());
    action.SetActionType(type);
    action.SetActionValue(value.toUtf8().constData());

    GuiScript script;
    // Nothing is edited, so the stored values go through FillDialog and straight into the checks
    // behind Ok.
    ExpectEditor(script, nullptr);
    // Queued after the editor because the box opens while the editor's handler is clicking Ok.
    if (!boxTitle.isEmpty()) script.ExpectBox(boxTitle, QMessageBox::Ok);
    QCOMPARE(RunEditor(&action), accepted);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!boxTitle.isEmpty()) QCOMPARE(script.Boxes().value(0).text, boxText);
    // Holds in both outcomes: a refused action is not written, and an accepted one gets back the
    // type it had.
    QCOMPARE(action.GetActionType(), type);
  }

  // What Ok stores: types the list does not offer, numbers no item carries.
  void editorStoresType_data() {
    // Opening an action and pressing Ok must not turn it into another kind, so 6 and 9 come back
    // unchanged. Type 11 is the exception: it is shown as the HTML notification and stored as 0.
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<uint>("stored");
    QTest::newRow("saved excel report") << 12u << "Save Excel Report To" << 12u;
    QTest::newRow("user command kept") << 6u << "USER-CMD" << 6u;
    QTest::newRow("database report kept") << 9u << "REPORT-SQL" << 9u;
    QTest::newRow("new action") << 11u << "Send HTML Notification To" << 0u;
  }
  void editorStoresType() {
    QFETCH(uint, type);
    QFETCH(QString, shown);
    QFETCH(uint, stored);
    KVX_SizeAction action;
    action.SetCondMode(2);
    action.SetCondDir("/srv/data");
    action.SetCondType(1);
    action.SetCondValue(5000);
    action.SetCondUnits(6);
    action.SetActionType(type);
    action.SetActionValue("/opt/tools/purge --old");

    GuiScript script;
    ExpectEditor(script, [shown](QDialog& dialog) {
      QCOMPARE(Child<QComboBox>(&dialog, "actionType")->currentText(), shown);
      // Switching the type empties this field, so filling the dialog must not lose the value while
      // it selects the type.
      QCOMPARE(Child<QLineEdit>(&dialog, "actionValue")->text(), QString("/opt/tools/purge --old"));
      // Unit 6 has to appear as this text and come back as 6 below.
      QCOMPARE(Child<QComboBox>(&dialog, "condUnits")->currentText(), QString("TB Of Free Space"));
    });
    QCOMPARE(RunEditor(&action), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(action.GetActionType(), stored);
    QCOMPARE(action.GetActionValue(), "/opt/tools/purge --old");
    QCOMPARE(action.GetCondMode(), 2u);
    QCOMPARE(action.GetCondDir(), "/srv/data");
    QCOMPARE(action.GetCondType(), 1u);
    QCOMPARE(action.GetCondValue(), 5000u);
    QCOMPARE(action.GetCondUnits(), 6u);
  }

  // Stored numbers outside the lists show the first items and are stored as
  // those, never as -1.
  void editorOutOfRangeNumbers() {
    KVX_SizeAction action;
    // The three numbers lie past the end of their lists. A combo box without a valid item has the
    // index -1, which would turn into a huge unsigned number when stored. Mode falls back to 0,
    // which needs no directory, so Ok is accepted although none is set.
    action.SetCondMode(5);
    action.SetCondType(9);
    action.SetCondUnits(12);
    action.SetActionType(3);
    GuiScript script;
    ExpectEditor(script, nullptr);
    QCOMPARE(RunEditor(&action), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(action.GetCondMode(), 0u);
    QCOMPARE(action.GetCondType(), 0u);
    QCOMPARE(action.GetCondUnits(), 0u);
  }

  // Switching the type empties the value and sets the browse button; mode 0
  // greys the directory but Ok still stores it.
  void editorControlsFollowChoices() {
    KVX_SizeAction action;
    action.SetCondMode(0);
    action.SetCondDir("/kept/dir");
    action.SetActionType(2);
    action.SetActionValue("/srv/out");
    GuiScript script;
    ExpectEditor(script, [](QDialog& dialog) {
      auto* value = Child<QLineEdit>(&dialog, "actionValue");
      auto* browse = Child<QToolButton>(&dialog, "actionBrowse");
      QCOMPARE(value->text(), QString("/srv/out"));
      QVERIFY(browse->isEnabled());
      // In mode 0 the directory is not used, so its field and its button are both disabled from
      // the start.
      QVERIFY(!Child<QLineEdit>(&dialog, "condDir")->isEnabled());
      QVERIFY(!Child<QToolButton>(&dialog, "condBrowse")->isEnabled());
      // A notification goes to an address, so there is nothing to browse for, and the old path
      // must not be taken for an address.
      ChooseType(dialog, "Send Text Notification To");
      QCOMPARE(value->text(), QString());
      QVERIFY(!browse->isEnabled());
      // Typed so that the next switch has something to empty: the address must not be left over as
      // a command.
      value->setText("ops@example.org");
      ChooseType(dialog, "Execute Custom Command");
      QCOMPARE(value->text(), QString());
      QVERIFY(browse->isEnabled());
      // Goes to mode 1 and back, so the directory field is enabled and then greyed again before
      // Ok. The command is typed last because a later change of type would empty it.
      Child<QComboBox>(&dialog, "condMode")->setCurrentIndex(1);
      QVERIFY(Child<QLineEdit>(&dialog, "condDir")->isEnabled());
      Child<QComboBox>(&dialog, "condMode")->setCurrentIndex(0);
      value->setText("/usr/bin/du -s");
    });
    QCOMPARE(RunEditor(&action), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(action.GetActionType(), 5u);
    QCOMPARE(action.GetActionValue(), "/usr/bin/du -s");
    QCOMPARE(action.GetCondMode(), 0u);
    QCOMPARE(action.GetCondDir(), "/kept/dir");
  }

  // The choosers: normalized paths, a cancelled chooser keeps the text, and
  // the command chooser offers every file.
  void editorChoosers() {
    KVX_SizeAction action;
    action.SetCondMode(1);
    action.SetCondDir("/typed");
    action.SetActionType(5);
    action.SetActionValue("/bin/true");
    ChooserScript script;
    script.ExpectDialog(kEditor, kEditorTitle, [](QDialog& dialog) {
      // QCOMPARE contains a plain return, which does not compile in a handler that returns a
      // value. The checks therefore run in an inner lambda without a result, called at once.
      [&dialog] {
      // The answers are queued below in the order of these clicks. The first is empty, which
      // stands for a cancelled chooser, so "/typed" stays; the second, "/srv//data/./", must
      // arrive as "/srv/data".
      Click(Child<QToolButton>(&dialog, "condBrowse"));
      QCOMPARE(Child<QLineEdit>(&dialog, "condDir")->text(), QString("/typed"));
      Click(Child<QToolButton>(&dialog, "condBrowse"));
      QCOMPARE(Child<QLineEdit>(&dialog, "condDir")->text(), QString("/srv/data"));
      Click(Child<QToolButton>(&dialog, "actionBrowse"));
      QCOMPARE(Child<QLineEdit>(&dialog, "actionValue")->text(), QString("/usr/local/bin/clean-up"));
      // The type decides which chooser the button opens: one for a file with a command, one for a
      // directory with a report.
      ChooseType(dialog, "Save CSV Report To");
      Click(Child<QToolButton>(&dialog, "actionBrowse"));
      QCOMPARE(Child<QLineEdit>(&dialog, "actionValue")->text(), QString("/srv/reports"));
      }();
      // No button was clicked, so Reject closes the editor here. The changed fields are dropped,
      // as the checks after the run confirm.
      return KVX_DialogHandler::Reject;
    });
    // Queued before the run, as the choosers open while the dialog's handler is at work.
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, "");
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, "/srv//data/./");
    script.ExpectFile(KVX_DialogRunner::OpenFile, "/usr/local//bin/clean-up");
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, "/srv/reports/");
    QCOMPARE(RunEditor(&action), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.m_captions, QStringList({"Select Directory", "Select Directory", "Select Command To Execute",
                                             "Select Destination Directory"}));
    // Index 2 is the third chooser, the one that picks a file.
    QCOMPARE(script.m_filters.value(2), QString("All Files (*)"));
    // Cancelled: the action is as it was.
    QCOMPARE(action.GetCondDir(), "/typed");
    QCOMPARE(action.GetActionValue(), "/bin/true");
  }

  // The fields keep no length of their own: a directory or a report folder
  // of 4,095 bytes (letters of one, three and four bytes) is kept whole; one
  // letter more is refused by name and the action stays as it was.
  void editorTakesValuesToTheirLimit_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    // The limit counts UTF-8 bytes, not characters. The euro sign takes three, so 1365 of them
    // make exactly 4095; the other character takes four, so 1023 of them and "abc" make 4095 and
    // 1024 make 4096. A slash and 2048 letters of two bytes come to 4097.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const QString dir = "The directory to evaluate is too long: at most 4,095 bytes.";
    const QString value = "The action value is too long: at most 4,095 bytes.";
    QTest::newRow("directory 4,095 x 1") << "condDir" << "/" + QString(4094, 'd') << "";
    QTest::newRow("directory 4,096 x 1") << "condDir" << "/" + QString(4095, 'd') << dir;
    QTest::newRow("directory of two-byte letters past") << "condDir" << "/" + QString(2048, QChar(0x00E9)) << dir;
    QTest::newRow("folder 1,365 x 3") << "actionValue" << three.repeated(1365) << "";
    QTest::newRow("folder 1,365 x 3 + 1") << "actionValue" << three.repeated(1365) + "x" << value;
    QTest::newRow("folder 1,023 x 4 + 3") << "actionValue" << four.repeated(1023) + "abc" << "";
    QTest::newRow("folder 1,024 x 4") << "actionValue" << four.repeated(1024) << value;
  }
  void editorTakesValuesToTheirLimit() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    KVX_SizeAction action;
    action.SetCondMode(2);
    action.SetCondDir("/srv/data");
    action.SetActionType(3);
    action.SetActionValue("/srv/out");
    GuiScript script;
    // A line edit with a maximum length would cut the text here without a word; the long rows
    // would then raise no box and the accepted ones would not compare equal.
    ExpectEditor(script, [&](QDialog& dialog) { Child<QLineEdit>(&dialog, field.toUtf8().constData())->setText(text); });
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(RunEditor(&action), refusal.isEmpty() ? 1 : 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString dir = QString::fromUtf8(action.GetCondDir()), value = QString::fromUtf8(action.GetActionValue());
    if (!refusal.isEmpty()) {
      QCOMPARE(script.Boxes().value(0).text, refusal);
      // Both values are checked although one field was changed, so a refusal may not store the
      // other half either.
      QCOMPARE(dir, QString("/srv/data"));
      QCOMPARE(value, QString("/srv/out"));
      return;
    }
    // Reached by the accepted rows, where the field must have kept the text whole.
    QCOMPARE(field == "condDir" ? dir : value, text);
  }

  // The Actions page: add, cancel, edit by button and double click, delete
  // without asking; the list and the command's actions stay together.
  void pageEditsActions() {
    KVX_SizeCommand command(&m_user);
    KVX_SizeCommandTabA page(nullptr, &m_config, &m_user, nullptr);
    page.FillTab(&command);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<QTreeWidget*>();
    QCOMPARE(list->topLevelItemCount(), 0);
    // Points into the command itself: the page changes this list at once, without a call to
    // UpdateCommand, so the counts can be checked after each click.
    KVX_SizeActionList* actions = command.GetActionList();

    GuiScript script;
    // Add, cancelled: nothing stays.
    script.ExpectDialog(kEditor, kEditorTitle, [](QDialog&) { return KVX_DialogHandler::Reject; });
    // The click runs the editor and returns when it has closed, so the expectation has to be
    // queued before it.
    Click(Button(&page, "Add"));
    QCOMPARE(actions->Count(), 0u);
    QCOMPARE(list->topLevelItemCount(), 0);

    // Two added.
    for (const char* dir : {"/srv/a", "/srv/b"}) {
      // dir is captured by copy, giving each queued handler its own directory.
      ExpectEditor(script, [dir](QDialog& dialog) {
        Child<QComboBox>(&dialog, "condMode")->setCurrentIndex(2);
        Child<QLineEdit>(&dialog, "condDir")->setText(dir);
        ChooseType(dialog, "Save HTML Report To");
        Child<QLineEdit>(&dialog, "actionValue")->setText("/srv/reports");
      });
      Click(Button(&page, "Add"));
    }
    QCOMPARE(actions->Count(), 2u);
    QCOMPARE(list->topLevelItemCount(), 2);
    char text[260];
    // The action builds the expected text itself, so the test checks that the page shows and
    // refreshes it, not how it is worded.
    actions->GetHead()->GetNext()->GetPayload()->BuildDescription(text, sizeof(text));
    QCOMPARE(list->topLevelItem(1)->text(1), QString::fromUtf8(text));
    QCOMPARE(list->topLevelItem(1)->toolTip(1), QString::fromUtf8(text));

    // Edit and Delete without a selected entry do nothing (no editor).
    list->setCurrentItem(nullptr);
    // The tree keeps its current item and its selection separately, so both are cleared. No editor
    // is queued for the two clicks that follow.
    list->clearSelection();
    Click(Button(&page, "Edit"));
    Click(Button(&page, "Delete"));
    QCOMPARE(actions->Count(), 2u);

    // A double click edits that entry.
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    ExpectEditor(script, [](QDialog& dialog) {
      QCOMPARE(Child<QLineEdit>(&dialog, "condDir")->text(), QString("/srv/b"));
      Child<QSpinBox>(&dialog, "condValue")->setValue(77);
    });
    DoubleClick(list->viewport(), second.center());
    // Still the second action: an edit changes the entry in its place and does not move it.
    QCOMPARE(actions->GetHead()->GetNext()->GetPayload()->GetCondValue(), 77u);
    QVERIFY(list->topLevelItem(1)->text(1).contains("77"));

    // Edit cancelled leaves it; Delete removes the selected one at once.
    script.ExpectDialog(kEditor, kEditorTitle, [](QDialog& dialog) {
      Child<QSpinBox>(&dialog, "condValue")->setValue(5);
      return KVX_DialogHandler::Reject;
    });
    list->setCurrentItem(list->topLevelItem(1));
    Click(Button(&page, "Edit"));
    QCOMPARE(actions->GetHead()->GetNext()->GetPayload()->GetCondValue(), 77u);
    // The first entry is deleted, so the one that stays, "/srv/b", shows that the selection was
    // followed. No box is queued, as the page is not to ask.
    list->setCurrentItem(list->topLevelItem(0));
    Click(Button(&page, "Delete"));
    QCOMPARE(actions->Count(), 1u);
    QCOMPARE(actions->GetHead()->GetPayload()->GetCondDir(), "/srv/b");
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  void pageMode_data() {
    QTest::addColumn<uint>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("choose");  // -1: leave the combo
    QTest::addColumn<uint>("written");
    QTest::newRow("preview") << 0u << "Preview Actions" << -1 << 0u;
    QTest::newRow("execute") << 1u << "Execute Actions" << -1 << 1u;
    // An unknown mode is shown as the preview and is written back as 0, so the command does not
    // keep the 7.
    QTest::newRow("unknown mode") << 7u << "Preview Actions" << -1 << 0u;
    QTest::newRow("execute chosen") << 0u << "Preview Actions" << 1 << 1u;
    QTest::newRow("preview chosen") << 1u << "Execute Actions" << 0 << 0u;
  }
  void pageMode() {
    QFETCH(uint, stored);
    QFETCH(QString, shown);
    QFETCH(int, choose);
    QFETCH(uint, written);
    KVX_SizeCommand command(&m_user);
    command.GetActionList()->SetActionsMode(stored);
    KVX_SizeCommandTabA page(nullptr, &m_config, &m_user, nullptr);
    page.FillTab(&command);
    auto* mode = page.findChild<QComboBox*>();
    QCOMPARE(mode->currentText(), shown);
    if (choose >= 0) mode->setCurrentIndex(choose);
    // Choosing in the combo box alone must not touch the command; the mode is written by
    // UpdateCommand, unlike the actions, which change at once.
    QCOMPARE(command.GetActionList()->GetActionsMode(), stored);
    page.UpdateCommand(&command);
    QCOMPARE(command.GetActionList()->GetActionsMode(), written);
  }

  // The options dialog cancelled after a delete and a mode change: the
  // action stays deleted, the mode is not stored.
  void optionsCancelKeepsActionChanges() {
    KVX_SizeCommand command(&m_user);
    KVX_SizeAction* action = nullptr;
    QVERIFY(command.GetActionList()->AddAction(&action));
    // The types 3 and 4 tell the two actions apart, so the test can see which of them was deleted.
    action->SetActionType(3);
    QVERIFY(command.GetActionList()->AddAction(&action));
    action->SetActionType(4);
    KVX_SizeCommandDlg options(nullptr, &m_config, &m_user, nullptr, &command);
    options.FillDialog(&command);
    GuiScript script;
    script.ExpectDialog("KVX_SizeCommandDlg", "Disk Space Analysis Options", [&options](QDialog& dialog) {
      auto* page = options.GetTab("Actions");
      // The click needs a visible button, so the page is brought to the front of the stack first.
      options.GetTabStack()->setCurrentWidget(page);
      auto* list = page->findChild<QTreeWidget*>();
      list->setCurrentItem(list->topLevelItem(0));
      Click(Button(page, "Delete"));
      // Index 1 is "Execute Actions". Cancel must discard this choice, so the mode is still 0 at
      // the end, although the deletion above stays.
      page->findChild<QComboBox*>()->setCurrentIndex(1);
      Click(Button(&dialog, "Cancel"));
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(options), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(command.GetActionList()->Count(), 1u);
    QCOMPARE(command.GetActionList()->GetHead()->GetPayload()->GetActionType(), 4u);
    QCOMPARE(command.GetActionList()->GetActionsMode(), 0u);
  }

  void previewWindow_data() {
    // Both strings have one character per row: the stored status digit and the tick expected for
    // it.
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<QString>("ticks");
    QTest::newRow("none selected") << "000" << "...";
    QTest::newRow("one selected") << "010" << ".x.";
    QTest::newRow("two selected") << "110" << "xx.";
    QTest::newRow("other statuses are unticked") << "203" << "...";
  }
  void previewWindow() {
    QFETCH(QString, statuses);
    QFETCH(QString, ticks);
    KVX_SizeReport report(&m_config, &m_user, nullptr);
    AddResults(report, statuses.toLatin1().constData());
    KVX_SizeActionsDlg dialog(nullptr, &report);
    dialog.UpdateDialog();
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("Disk Space Analysis Actions"));
    QCOMPARE(dialog.size(), QSize(486, 240));
    QCOMPARE(dialog.minimumSize(), QSize(486, 240));
    const PreviewState state = State(dialog, report);
    QCOMPARE(state.ticks, ticks);
    // Showing the dialog must not rewrite the statuses: "203" is still "203" although none of its
    // rows is ticked.
    QCOMPARE(state.statuses, statuses);
    QCOMPARE(state.count, static_cast<int>(ticks.count('x')));
    auto* status = dialog.findChild<KVX_StatusLabel*>();
    // Indexed by the number of ticked rows, from 0 to 2.
    const QStringList texts = {"No Actions Selected For Execution", "1 - Action Selected For Execution",
                               "2 - Actions Selected For Execution"};
    QCOMPARE(status->GetText(), texts.value(state.count));
    QCOMPARE(Button(&dialog, "Execute")->isEnabled(), state.count != 0);
  }

  // Every way of ticking keeps rows, statuses, count, status line and
  // Execute together.
  void previewClicks() {
    KVX_SizeReport report(&m_config, &m_user, nullptr);
    AddResults(report, "0000");
    KVX_SizeActionsDlg dialog(nullptr, &report);
    dialog.UpdateDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTreeWidget*>();
    // Gives one cell in viewport coordinates: top and height come from the row, left and width
    // from the header section. Being relative to the viewport, it can be used for mouse positions
    // directly.
    auto rect = [view](int row, int column) {
      QRect r = view->visualItemRect(view->topLevelItem(row));
      const int left = view->header()->sectionViewportPosition(column);
      return QRect(left, r.top(), view->header()->sectionSize(column), r.height());
    };
    Verify(dialog, report, "....");

    // Column 1: selects, ticks nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect(0, 1).center());
    Verify(dialog, report, "....");
    // The check box of row 1, twice.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect(1, 0).center());
    Verify(dialog, report, ".x..");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect(1, 0).center());
    Verify(dialog, report, "....");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect(1, 0).center());
    Verify(dialog, report, ".x..");
    // A double click on the text of row 2 toggles that row.
    DoubleClick(view->viewport(), rect(2, 1).center());
    Verify(dialog, report, ".xx.");

    // Select / Unselect from the row menu: the selected rows only.
    view->clearSelection();
    // Comes before the two setSelected calls because setting the current item replaces the
    // selection. Rows 0, 2 and 3 are selected afterwards and row 1 is not.
    view->setCurrentItem(view->topLevelItem(3));
    view->topLevelItem(0)->setSelected(true);
    view->topLevelItem(2)->setSelected(true);
    // Opens the row menu and triggers the named entry. It returns false when no menu appears or
    // its entries differ, and the caller checks that. The menu has to open without blocking,
    // because sendEvent must return before the popup can be found.
    auto menuAction = [&](const char* text) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, rect(3, 1).center(),
                              view->viewport()->mapToGlobal(rect(3, 1).center()));
      QApplication::sendEvent(view->viewport(), &event);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return false;
      QStringList texts;
      for (QAction* action : menu->actions()) texts << action->text();
      if (texts != QStringList({"Select Actions", "Unselect Actions"})) return false;
      for (QAction* action : menu->actions())
        if (action->text() == QLatin1String(text)) action->trigger();
      // Triggering an action from code does not close the menu; left open, it would still be the
      // active popup in later checks.
      menu->close();
      return true;
    };
    QVERIFY(menuAction("Unselect Actions"));
    // Row 2 loses its tick, while row 1 keeps its own because it is not selected.
    Verify(dialog, report, ".x..");
    QVERIFY(menuAction("Select Actions"));
    // Rows 0, 2 and 3 are ticked by the menu, and row 1 still has its earlier tick.
    Verify(dialog, report, "xxxx");

    // Select All / Unselect All from the Select button: every row.
    QMenu* all = Button(&dialog, "Select")->menu();
    QVERIFY(all != nullptr);
    // With row 1 alone selected, the results below show that these two entries ignore the
    // selection.
    view->clearSelection();
    view->setCurrentItem(view->topLevelItem(1));
    all->actions().value(1)->trigger();
    QCOMPARE(all->actions().value(1)->text(), QString("Unselect All Actions"));
    Verify(dialog, report, "....");
    all->actions().value(0)->trigger();
    QCOMPARE(all->actions().value(0)->text(), QString("Select All Actions"));
    Verify(dialog, report, "xxxx");

    // No menu without a selected current row.
    view->clearSelection();
    QVERIFY(!menuAction("Select Actions"));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
  }

  // Execute accepts, Close rejects; either way the statuses are the user's.
  void previewCloses() {
    for (const char* button : {"Execute", "Close"}) {
      KVX_SizeReport report(&m_config, &m_user, nullptr);
      // Row 0 starts ticked and row 1 does not; the double click below ticks row 1, which gives
      // "11".
      AddResults(report, "10");
      KVX_SizeActionsDlg dialog(nullptr, &report);
      dialog.UpdateDialog();
      GuiScript script;
      script.ExpectDialog("KVX_SizeActionsDlg", "Disk Space Analysis Actions", [button](QDialog& d) {
        auto* view = d.findChild<QTreeWidget*>();
        view->setCurrentItem(view->topLevelItem(1));
        DoubleClick(view->viewport(), view->visualItemRect(view->topLevelItem(1)).center());
        Click(Button(&d, button));
        return KVX_DialogHandler::Reject;
      });
      // The clicked button has closed the dialog by then, so its result counts and not the Reject
      // of the handler.
      QCOMPARE(KVX_DialogRunner::Run(dialog), strcmp(button, "Execute") == 0 ? 1 : 0);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      // Read after Close as well as after Execute: the statuses follow each click and do not wait
      // for the dialog to be accepted.
      QCOMPARE(State(dialog, report).statuses, QString("11"));
    }
  }
};

// Provides main with a QApplication. The moc output is included below because the class with
// Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TstActionDialogs)
#include "tst_action_dialogs.moc"
