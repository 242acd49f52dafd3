// The options dialog over a user configuration: input each page refuses
// (with its message, on its page, nothing written), what OK writes, and
// secrets that only show as set and travel back unchanged unless retyped.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/options/KVP_OptionsDlg.h"
#include "libtrestleui/options/KVP_OptionsPages.h"
#include "libtrestleui/options/KVP_ShortcutsPage.h"
#include "libtrestleui/options/KVP_UsersPage.h"
#include "tests/common/gui_script.h"
#include "tests/common/shown_texts.h"

namespace {

// Sets "name=value;..." on the dialog's fields by object name: line edits
// take the text, check boxes 0 or 1, spin boxes the number.
void SetFields(QWidget* dialog, const QString& fields) {
  // Pairs are applied from left to right and empty parts are skipped, so an empty string sets
  // nothing. A value cannot hold a semicolon, because the split comes first.
  for (const QString& pair : fields.split(';', Qt::SkipEmptyParts)) {
    const QString name = pair.section('=', 0, 0);
    // Takes everything after the first equals sign, so "a=b=c" sets field a to "b=c", and
    // "emailPort=" clears the field.
    const QString value = pair.section('=', 1);
    QWidget* widget = dialog->findChild<QWidget*>(name);
    // A failed check leaves only this helper, not the calling test. The failure is still recorded,
    // but the remaining pairs are not set.
    QVERIFY2(widget != nullptr, qPrintable("no field " + name));
    // setText() puts the text in as a program would, not key by key, so input such as "80a"
    // reaches the dialog's own check on OK.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(value);
    else if (auto* check = qobject_cast<QCheckBox*>(widget)) check->setChecked(value == "1");
    else if (auto* spin = qobject_cast<QSpinBox*>(widget)) spin->setValue(value.toInt());
    else QFAIL(qPrintable("cannot set " + name));
  }
}

// The click is delivered synchronously. If OK opens a modal box, this call returns only once that
// box is closed, so the GuiScript expectation must be registered before it.
void ClickOk(QDialog* dialog) {
  QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}
void ClickOk(QDialog& dialog) { ClickOk(&dialog); }

// Searches all descendants for an exact text match, the dots of "Add ..." included, and returns
// the first hit. The result is null if no button has that text.
QAbstractButton* ButtonOf(QWidget* parent, const QString& text) {
  for (auto* button : parent->findChildren<QAbstractButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Reads the title from the widget on top of the stack, not from the list beside it. The static
// cast relies on each widget in the stack being a KVP_OptionsPage.
QString CurrentPage(KVP_OptionsDlg* dialog) {
  return static_cast<KVP_OptionsPage*>(dialog->findChild<QStackedWidget*>()->currentWidget())->GetTitle();
}

// The configuration as it travels: its serialised form.
QString Field(KVX_SizeConfigUser* user, const char* name) {
  // A fresh object for each call, so no field from an earlier serialisation can be read by
  // mistake.
  KVX_ConfigObj object("UserConfig");
  if (!user->Serialize(&object)) return "<no object>";
  // Zeroed, so the text is terminated from the start. Values read through this helper have to fit
  // into 4096 bytes with their terminator.
  char text[4096] = {};
  // The marker text keeps an absent field apart from one that is present but empty;
  // secretsStayUnlessRetyped() depends on that difference.
  if (!object.GetField(name, text, sizeof(text))) return "<missing>";
  return QString::fromUtf8(text);
}

}  // namespace

// Qt Test runs the private slots in order and feeds each "_data" slot's rows to the test of the
// same name. All tests share one m_config and one m_user, so what a test changes there outlives it
// unless init() or the test itself puts it back.
class TstOptionsDlg : public QObject {
  Q_OBJECT

 public:
  TstOptionsDlg() : m_config(KVP_PRODUCT_TYPE), m_user(&m_config, nullptr) {}

 private:
  // Must stay declared before m_user: members are built in this order, and m_user's constructor is
  // given the address of m_config.
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;

 private slots:
  // Qt Test calls this before each test function and again before each data row, so a row does not
  // start from the settings of the one before.
  void init() {
    m_user.InitDefConfig(&m_config);
    // The General page refuses a reports folder that is not a full path, so the tests start from
    // an absolute one and meet only the refusals they provoke.
    m_user.SetReportsDirectory("/srv/reports");
  }

  // The masks are bit sets with one bit for a page. 4095 has twelve bits set but yields nine
  // titles, so a set bit without a page is simply passed over.
  void pagesFollowTheMask_data() {
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QStringList>("titles");
    const QStringList plain = {"General", "Logs and Notifications", "E-Mail",           "Database",
                               "Server",  "Web Server",             "Advanced Options", "Keyboard Shortcuts"};
    QTest::newRow("all") << 4095u << plain + QStringList{"Users"};
    // 3071 is 4095 - 1024, so the bit of value 1024 alone decides whether "Users" is there.
    QTest::newRow("without users") << 3071u << plain;
    QTest::newRow("general and web") << (KVP_OPTIONS_PAGE_GENERAL | KVP_OPTIONS_PAGE_WEB)
                                     << QStringList{"General", "Web Server"};
  }
  // Compares titles in order, so a page in the wrong place fails as well as a missing one.
  // FillDialog() is not called: the pages exist as soon as the dialog is constructed.
  void pagesFollowTheMask() {
    QFETCH(uint, mask);
    QFETCH(QStringList, titles);
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, mask, 0);
    QStringList shown;
    for (KVP_OptionsPage* page : dialog.GetPages()) shown << page->GetTitle();
    QCOMPARE(shown, titles);
    // The selection list must have one entry for each page, or choosing an entry could not lead to
    // its page.
    QCOMPARE(dialog.findChild<QListWidget*>("pages")->count(), static_cast<int>(titles.size()));
  }

  // Each refusal keeps the dialog open on the page that holds the fault and
  // writes nothing.
  void refusesInvalidInput_data() {
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("message");
    // A typed 0 is refused although 0 is also the stored value for "default"; only an empty field
    // may produce that, as writesEveryPage() shows.
    QTest::newRow("control port 0") << "controlPort=0" << "Server"
                                    << "Control port: the port must be a number from 1 to 65535.";
    // The first number past 16 bits. Narrowed to uint16_t it would turn into 0 and pass for the
    // default, so the range has to be checked on the wide value.
    QTest::newRow("control port above 65535") << "controlPort=65536" << "Server"
                                              << "Control port: the port must be a number from 1 to 65535.";
    // Digits followed by a letter: the whole text must be a number, so reading just the leading 80
    // would be wrong.
    QTest::newRow("control port not a number") << "controlPort=80a" << "Server"
                                                << "Control port: the port must be a number from 1 to 65535.";
    QTest::newRow("web port 0") << "webPort=0" << "Web Server"
                                << "Web server: the port must be a number from 1 to 65535.";
    // 70000 cut to 16 bits would be 4464, a valid-looking port, so this row catches a check made
    // after the narrowing.
    QTest::newRow("smtp port above 65535") << "emailPort=70000" << "E-Mail"
                                           << "SMTP server: the port must be a number from 1 to 65535.";
    // The server is a single blank here, not an empty text: blanks alone count as no server.
    QTest::newRow("e-mail on without server") << "emailEnabled=1;emailServer= " << "E-Mail"
                                              << "Specify the SMTP server.";
    QTest::newRow("empty server account") << "serverUserName=" << "Server"
                                          << "Specify the user name of the server account.";
    QTest::newRow("database on without source") << "odbcEnabled=1;odbcDataSource=" << "Database"
                                                 << "Specify the data source of the database.";
    QTest::newRow("relative reports folder") << "reportsFolder=reports" << "General"
                                             << "Specify the reports folder as a full path on the server.";
    // The error level is the lower of the two: free space shrinks past the warning first. 20 above
    // 10 is refused, while writesEveryPage() stores 3 and 30.
    QTest::newRow("error above warning") << "diskSpaceError=20;diskSpaceWarning=10" << "General"
                                         << "The free space of an error must not be above that of a warning.";
    QTest::newRow("task log without folder") << "taskLogEnabled=1;taskLog=" << "Logs and Notifications"
                                             << "Specify the folder of the task log as a full path on the server.";
    QTest::newRow("status reports without address")
        << "statusReportsEnabled=1;statusReports=" << "Logs and Notifications"
        << "Specify the e-mail address of the status reports.";
    // One past each limit the server keeps, refused by name, never cut.
    const QString over(260, 'x');
    // 260 ASCII letters are 260 bytes, one more than the 259 allowed.
    QTest::newRow("smtp server one byte over") << "emailEnabled=1;emailServer=" + over << "E-Mail"
                                               << "The SMTP server host name is too long: at most 259 bytes.";
    // 130 letters look well within the limit, but U+00E9 takes two bytes in UTF-8, which makes
    // 260. A check that counted characters would let this through.
    QTest::newRow("smtp user of letters over the bytes")
        << "emailEnabled=1;emailServer=smtp.x;emailLogin=1;emailAccount=" + QString(130, QChar(0x00E9)) << "E-Mail"
        << "The SMTP user name is too long: at most 259 bytes.";
    QTest::newRow("smtp password one byte over") << "emailEnabled=1;emailServer=smtp.x;emailLogin=1;emailPassword=" + over
                                                 << "E-Mail" << "The SMTP user password is too long: at most 259 bytes.";
    // The slash and 4,095 letters make 4,096 bytes, one too many. The slash also keeps the path
    // absolute, so the length is the only thing left to refuse.
    QTest::newRow("reports folder one byte over") << "reportsFolder=/" + QString(4095, 'r') << "General"
                                                  << "The reports folder is too long: at most 4,095 bytes.";
    // The one-letter data source is there so that the password, not a missing source, is what gets
    // refused.
    QTest::newRow("odbc password one byte over") << "odbcEnabled=1;odbcDataSource=r;odbcPassword=" + over << "Database"
                                                 << "ODBC Password is too long: at most 259 bytes.";
    // ODBC's own limit of a data source name, as the web and the tool say it.
    QTest::newRow("odbc data source of 33 bytes") << "odbcEnabled=1;odbcDataSource=" + QString(33, 'd') << "Database"
                                                  << "ODBC data source name is too long: 33 bytes, where ODBC takes at most 32.";
    // This limit counts characters, unlike the byte limits above: 4,096 letters are refused, while
    // valuesAtTheirLimitsAreWhole() stores 4,095 that take 12,285 bytes.
    QTest::newRow("server password one character over")
        << "serverPassword=" + QString(4096, 'p') << "Server"
        << "The administrator password is too long: at most 4,095 characters.";
    // One port cannot serve both: the web would be gone after a restart.
    QTest::newRow("control and web on one port")
        << "controlPort=8080;webPort=8080" << "Server"
        << "The Server Control Port and the Web Access Port are both 8080: each needs a port of its own.";
  }

  // A value at its limit is taken whole: a server password of 4,095 letters
  // of three bytes, a pasted SMTP host of 259 bytes.
  void valuesAtTheirLimitsAreWhole() {
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(dialog.FillDialog());
    // U+20AC takes three bytes in UTF-8, so 4,095 of them are 12,285 bytes; a buffer sized for one
    // byte a letter would cut the password.
    const QString longest(4095, QChar(0x20AC));
    const QString host(259, 'h');
    dialog.findChild<QLineEdit*>("serverPassword")->setText(longest);
    dialog.findChild<QLineEdit*>("emailServer")->setText(host);
    // QLineEdit::setText() silently cuts at the field's maxLength. Reading the text back first
    // tells a cut in the field from one in UpdateConfig().
    QCOMPARE(dialog.findChild<QLineEdit*>("serverPassword")->text(), longest);
    QCOMPARE(dialog.UpdateConfig(), 1);
    QCOMPARE(QString::fromUtf8(m_user.GetServerPassword()), longest);
    QCOMPARE(QString::fromUtf8(m_user.GetEmailServer()), host);
  }
  // Takes each row through both ways of saving, the OK button and a direct UpdateConfig(), and
  // compares the serialised configuration before and after to show that neither wrote a part of
  // the input.
  void refusesInvalidInput() {
    QFETCH(QString, fields);
    QFETCH(QString, page);
    QFETCH(QString, message);
    // Set before the snapshot is taken, so it belongs to the state that must survive the refusal.
    m_user.SetServerControlPort(4000);
    KVX_ConfigObj before("UserConfig");
    QVERIFY(m_user.Serialize(&before));
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(dialog.FillDialog());
    // Starts on the General page, so for a fault on another page the dialog itself has to switch
    // to it.
    dialog.ShowPage(KVP_OPTIONS_PAGE_GENERAL);
    SetFields(&dialog, fields);
    GuiScript script;
    // Has to come before the click: the warning is modal and is answered while ClickOk() is still
    // running.
    script.ExpectBox("Warning", QMessageBox::Ok);
    dialog.show();
    ClickOk(&dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, message);
    QVERIFY(dialog.isVisible());
    // An accepted dialog would have the result 1; 0 together with being visible means that OK did
    // not close it.
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(CurrentPage(&dialog), page);
    // The fault is still in the fields, so the direct call warns a second time and needs an
    // expectation of its own.
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(dialog.UpdateConfig(), 0);
    KVX_ConfigObj after("UserConfig");
    QVERIFY(m_user.Serialize(&after));
    // Compares the serialised forms, so a change to a serialised setting on any page is noticed,
    // not just one to the refused field.
    QVERIFY(before.IsEqual(&after));
  }

  // OK writes every page; an empty port means the default (0).
  void writesEveryPage() {
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(dialog.FillDialog());
    // "emailPort=" clears the port while the other fields of the page get values, which checks the
    // default next to an ordinary save.
    SetFields(&dialog,
              "reportsFolder=/data/r;diskSpaceError=3;diskSpaceWarning=30;errorLogEnabled=1;errorLog=/var/l;"
              "errorNotificationsEnabled=1;errorNotifications=ops@example.com;emailEnabled=1;emailServer=smtp.x;"
              "emailPort=;emailAccount=mailer;odbcEnabled=1;odbcDataSource=reports;odbcUser=qv;controlPort=4100;"
              "serverUserName=root2;osLogon=1;webEnabled=0;webPort=8081");
    dialog.findChild<QComboBox*>("logonMode")->setCurrentIndex(1);
    QTreeWidget* advanced = dialog.findChild<QTreeWidget*>("advancedOptions");
    // value(0) gives null when nothing matches, so a renamed option fails at the check below and
    // does not crash the test.
    QTreeWidgetItem* toolbar = advanced->findItems("Show Main Toolbar", Qt::MatchExactly).value(0);
    QVERIFY(toolbar != nullptr);
    toolbar->setCheckState(0, Qt::Unchecked);
    QCOMPARE(dialog.UpdateConfig(), 1);
    QCOMPARE(QString(m_user.GetReportsDirectory()), QString("/data/r"));
    QCOMPARE(m_user.GetDiskSpaceError(), 3u);
    QCOMPARE(m_user.GetDiskSpaceWarning(), 30u);
    QCOMPARE(m_user.GetSaveErrorLog(), 1);
    QCOMPARE(QString(m_user.GetErrorLogDirectory()), QString("/var/l"));
    QCOMPARE(QString(m_user.GetErrorNotificationsAddress()), QString("ops@example.com"));
    QCOMPARE(m_user.GetEnableEmail(), 1);
    QCOMPARE(QString(m_user.GetEmailServer()), QString("smtp.x"));
    // The empty port field arrives as 0, the number that a typed port is not allowed to be.
    QCOMPARE(m_user.GetEmailServerPort(), uint16_t(0));
    QCOMPARE(QString(m_user.GetOdbcDataSource()), QString("reports"));
    QCOMPARE(m_user.GetServerControlPort(), uint16_t(4100));
    // The combo box index is not the stored value: index 1, chosen above, is written as mode 2.
    QCOMPARE(m_user.GetServerLogonMode(), 2u);
    QCOMPARE(m_user.GetEnableOsLogon(), 1);
    QCOMPARE(QString(m_user.GetServerUserName()), QString("root2"));
    QCOMPARE(m_user.GetEnableWebServer(), 0);
    // The port is written even though the web server was switched off in the same save, so it is
    // still there when the server is switched on again.
    QCOMPARE(m_user.GetWebAccessPort(), uint16_t(8081));
    QCOMPARE(m_user.GetAdvancedOption("Show Main Toolbar"), 0);
  }

  // A client's copy holds no secret, only that it is set: the fields stay
  // empty and say "(set)"; left empty the secret travels back as set and
  // unchanged, retyped it travels with its new value.
  void secretsStayUnlessRetyped() {
    m_user.SetEmailPassword("Mail-secret 1");
    m_user.SetOdbcPassword("Odbc-secret 2");
    m_user.SetServerPassword("Server-secret 3");
    // Rebuilds what a client receives: the full configuration is serialised, stripped of its
    // secrets and read into a separate object, on which the dialog then works.
    KVX_ConfigObj sent("UserConfig");
    QVERIFY(m_user.Serialize(&sent));
    KVX_SizeConfigUser::StripSecrets(&sent);
    KVX_SizeConfigUser copy(&m_config, nullptr);
    // The copy gets its defaults first, then the stripped fields are read over them with all bits
    // of the mask set.
    QVERIFY(copy.InitDefConfig(&m_config));
    QVERIFY(copy.Deserialize(&m_config, &sent, 0xFFFFFFFFu));

    KVP_OptionsDlg dialog(nullptr, &m_config, &copy, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(dialog.FillDialog());
    // The three secrets have to behave alike: an empty text, a placeholder that says one exists,
    // and input that is not echoed.
    for (const char* name : {"emailPassword", "odbcPassword", "serverPassword"}) {
      auto* edit = dialog.findChild<QLineEdit*>(name);
      QCOMPARE(edit->text(), QString());
      QCOMPARE(edit->placeholderText(), QString("(set)"));
      QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }
    // Only this one secret is retyped; the other two stay empty, so one save covers both the kept
    // and the changed case.
    SetFields(&dialog, "odbcPassword=Odbc-new 4");
    QCOMPARE(dialog.UpdateConfig(), 1);
    // Field() would return "<missing>" for an absent field, so this asks for one that is present
    // and empty. The "Set" field next to it tells "unchanged" from "removed".
    QCOMPARE(Field(&copy, "EmailPassword"), QString());
    QCOMPARE(Field(&copy, "EmailPasswordSet"), QString("1"));
    QCOMPARE(Field(&copy, "ServerPasswordSet"), QString("1"));
    QCOMPARE(Field(&copy, "OdbcPassword"), QString("Odbc-new 4"));

    // The counter-case: a configuration in which no password was ever set must not claim "(set)".
    KVX_SizeConfigUser unset(&m_config, nullptr);
    QVERIFY(unset.InitDefConfig(&m_config));
    KVP_OptionsDlg empty(nullptr, &m_config, &unset, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(empty.FillDialog());
    QCOMPARE(empty.findChild<QLineEdit*>("emailPassword")->placeholderText(), QString("(not set)"));
  }

  // The e-mail page says where the login's password may go, whole at the
  // dialog's own size (shot: <build>/screenshots/options_email_page.png).
  void emailPageSaysThePasswordGoesOnlyOverTls() {
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(dialog.FillDialog());
    auto* pages = dialog.findChild<QStackedWidget*>();
    // Goes through the list, as a user does, and not through ShowPage(), so the link from list
    // entry to page is tested too.
    const QList<QListWidgetItem*> chosen = dialog.findChild<QListWidget*>()->findItems("E-Mail", Qt::MatchExactly);
    QCOMPARE(chosen.size(), 1);
    dialog.findChild<QListWidget*>()->setCurrentItem(chosen.first());
    QCOMPARE(CurrentPage(&dialog), QString("E-Mail"));
    dialog.show();
    // The label's size and visibility are only meaningful once the window is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* note = dialog.findChild<QLabel*>("emailLoginNote");
    QVERIFY(note != nullptr && note->isVisible());
    QVERIFY(note->text().contains("sent only over TLS, also with \"TLS When Available\""));
    QVERIFY(note->text().contains("Only without Secure Connection is it sent in clear."));
    // Not cut: the label has the height its wrapped text needs, inside the page.
    QVERIFY2(note->height() >= note->heightForWidth(note->width()),
             qPrintable(QString("%1 < %2").arg(note->height()).arg(note->heightForWidth(note->width()))));
    // mapTo() turns the label's corner into page coordinates, so the whole rectangle can be tested
    // against the page. A label of full height could still stick out of it.
    QVERIFY(pages->currentWidget()->rect().contains(QRect(note->mapTo(pages->currentWidget(), QPoint(0, 0)),
                                                          note->size())));
    // The picture is for looking at; no check in this test depends on it. mkpath() creates the
    // folder on a first run.
    const QString shots = QStringLiteral(QV_BINARY_DIR) + "/screenshots";
    QDir().mkpath(shots);
    dialog.grab().save(shots + "/options_email_page.png");
  }

  // The e-mail test runs the caller's test, which checks what the server
  // has saved: with the page changed it only says so.
  void emailTestOnlyOnSavedSettings() {
    // The callback stands for the caller's test and only counts its calls, so the count shows
    // whether the dialog ran it or held it back.
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QPushButton* test = dialog.findChild<QPushButton*>("emailTest");
    QVERIFY(test != nullptr);
    // isHidden() and not isVisible(): the dialog is never shown here, so isVisible() would be
    // false in any case, while isHidden() reports whether the button itself is hidden.
    QVERIFY(test->isHidden());
    int tests = 0;
    // Giving the dialog a callback is what makes the button appear. The lambda captures the
    // counter by reference, which must live as long as the button can be clicked.
    dialog.SetEmailTest([&](QWidget*) { ++tests; });
    QVERIFY(dialog.FillDialog());
    QVERIFY(!test->isHidden());
    // Nothing has been edited since FillDialog(), so the click goes straight through to the
    // callback.
    QTest::mouseClick(test, Qt::LeftButton);
    QCOMPARE(tests, 1);
    SetFields(&dialog, "emailServer=other.example.com");
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Still 1: the edited server led to the message, not to a second run.
    QCOMPARE(tests, 1);
  }

  // The captured text is the one the main window builds from the same key
  // press: modifiers first, the keypad flag dropped, a lone modifier nothing.
  void keyText_data() {
    // Key and modifiers travel as plain ints, which need no metatype registration, and are cast
    // back to the Qt types in keyText().
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::newRow("ctrl shift f5") << int(Qt::Key_F5) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                   << "Ctrl+Shift+F5";
    // The keypad flag is set but must not show up in the text, so a 7 gives the same shortcut from
    // either part of the keyboard.
    QTest::newRow("keypad 7 with alt") << int(Qt::Key_7) << int(Qt::AltModifier | Qt::KeypadModifier) << "Alt+7";
    // Tab normally moves the focus on, so the key field has to take it for itself before Qt does.
    QTest::newRow("tab") << int(Qt::Key_Tab) << 0 << "Tab";
    // An empty text means that nothing is recorded; keyText() then expects the row to keep what it
    // had.
    QTest::newRow("control alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "";
  }
  // Sends one key press to the key field and reads the shortcut column of the current row, where a
  // recorded key appears at once. The dialog has just the shortcuts page, so no other page takes
  // part.
  void keyText() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGE_SHORTCUTS, 0);
    QVERIFY(dialog.FillDialog());
    auto* page = static_cast<KVP_ShortcutsPage*>(dialog.GetPage(KVP_OPTIONS_PAGE_SHORTCUTS));
    QTreeWidgetItem* row = page->GetView()->topLevelItem(2);
    // The key field records for the current row, so a row must be chosen before the key is
    // pressed.
    page->GetView()->setCurrentItem(row);
    const QString before = row->text(1);
    QTest::keyClick(page->GetKeyEdit(), static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
    QCOMPARE(row->text(1), text.isEmpty() ? before : text);
  }

  // A key recorded on a row is written as that command's shortcut; the same
  // key on a second command is refused on the shortcuts page.
  void shortcutsRecordedAndDuplicatesRefused() {
    // A shortcut that exists before the dialog opens. It shows up on "Stop Analysis" below and
    // must come through both the refusal and the save.
    m_user.AddKeyboardShortcut(4, "F8");
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, 0);
    QVERIFY(dialog.FillDialog());
    auto* page = static_cast<KVP_ShortcutsPage*>(dialog.GetPage(KVP_OPTIONS_PAGE_SHORTCUTS));
    QTreeWidget* view = page->GetView();
    QTreeWidgetItem* stop = view->findItems("Stop Analysis", Qt::MatchExactly).value(0);
    QTreeWidgetItem* edit = view->findItems("Edit Analysis Command", Qt::MatchExactly).value(0);
    QTreeWidgetItem* rename = view->findItems("Rename Analysis Command", Qt::MatchExactly).value(0);
    QVERIFY(stop && edit && rename);
    QCOMPARE(stop->text(1), QString("F8"));
    // Both rows take Ctrl+E without a complaint: duplicates are looked for on saving, not while
    // keys are recorded.
    view->setCurrentItem(edit);
    QTest::keyClick(page->GetKeyEdit(), Qt::Key_E, Qt::ControlModifier);
    view->setCurrentItem(rename);
    QTest::keyClick(page->GetKeyEdit(), Qt::Key_E, Qt::ControlModifier);
    // Leaves the shortcuts page, so that the refusal has to bring it back to the front.
    dialog.ShowPage(KVP_OPTIONS_PAGE_GENERAL);
    GuiScript script;
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(dialog.UpdateConfig(), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text,
             QString("The shortcut Ctrl+E is given to both \"Edit Analysis Command\" and \"Rename Analysis Command\"."));
    QCOMPARE(CurrentPage(&dialog), QString("Keyboard Shortcuts"));
    // The one entry is the F8 from the start; neither Ctrl+E was written.
    QCOMPARE(m_user.GetKeyboardShortcuts()->Count(), 1u);

    // Takes Ctrl+E off the current row only. The other command keeps it, so the same dialog can
    // now be saved.
    QTest::mouseClick(dialog.findChild<QPushButton*>("shortcutClear"), Qt::LeftButton);
    QCOMPARE(dialog.UpdateConfig(), 1);
    QStringList written;
    for (auto* item = m_user.GetKeyboardShortcuts()->GetHead(); item != nullptr; item = item->GetNext())
      written << QString("%1=%2").arg(item->GetPayload()->GetCmdId()).arg(item->GetPayload()->GetKey());
    // The lists are compared in order: command 4 with its old key first, then command 12 with the
    // new one.
    QCOMPARE(written, QStringList({"4=F8", "12=Ctrl+E"}));
  }

  // The account dialog refuses what cannot make an account.
  void userDialogRefuses_data() {
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("message");
    // The name is a single blank, which counts as no name.
    QTest::newRow("empty name") << true << "userName= ;password=a;confirmPassword=a" << "Specify the user name.";
    QTest::newRow("taken name") << true << "userName=bob;password=a;confirmPassword=a"
                                << "A user named bob exists already.";
    QTest::newRow("new without password") << true << "userName=carol" << "Specify the password of the new user.";
    // Both password fields are filled but differ; this is checked for an existing account too.
    QTest::newRow("passwords differ") << false << "password=a;confirmPassword=b" << "The passwords do not match.";
    // An empty message stands for acceptance. Empty password fields are allowed when editing,
    // while the same for a new user is refused in the row "new without password".
    QTest::newRow("edit keeps password") << false << "" << "";
    // The server's limits, by name; the longest password is taken whole.
    const QString longest(4095, QChar(0x20AC)), over(4096, 'p');
    QTest::newRow("name one byte over") << true << "userName=" + QString(260, 'n') + ";password=a;confirmPassword=a"
                                        << "The user name is too long: at most 259 bytes.";
    QTest::newRow("password one character over") << false << "password=" + over + ";confirmPassword=" + over
                                                 << "The password is too long: at most 4,095 characters.";
    QTest::newRow("longest password") << true << "userName=carol;password=" + longest + ";confirmPassword=" + longest
                                      << "";
    // A name that reads as another account's, the administrator's included.
    const QString oneName = "\": names that differ only in case, blanks or format characters are one name.";
    QTest::newRow("another case") << true << "userName=BOB;password=a;confirmPassword=a"
                                  << "The user name \"BOB\" reads as the account \"bob" + oneName;
    // U+200B cannot be seen, so the name would look exactly like "bob" in a list. The message
    // writes it as an escape to make the difference visible.
    QTest::newRow("a zero-width space") << true << QString("userName=bo") + QChar(0x200B) + "b;password=a;confirmPassword=a"
                                        << "The user name \"bo\\u200Bb\" reads as the account \"bob" + oneName;
    // "vovad" is not in the user list, which holds only bob. It is known to the dialog through
    // SetAdministrator() alone.
    QTest::newRow("the administrator's") << true << "userName=Vovad;password=a;confirmPassword=a"
                                         << "The user name \"Vovad\" reads as the account \"vovad" + oneName;
    // U+202E makes the text after it run from right to left, so "davov" would be displayed as
    // "vovad". An invisible character at either end is refused with a message of its own.
    QTest::newRow("a bidirectional control") << true
                                             << QString("userName=") + QChar(0x202E) + "davov;password=a;confirmPassword=a"
                                             << "The user name \"\\u202Edavov\" begins or ends with a blank or an "
                                                "invisible character.";
  }
  // Runs the account dialog over a list with the single user bob: a null user means a new account,
  // bob's own entry means editing it. One body covers refusals and accepted input, told apart by
  // whether the row has a message.
  void userDialogRefuses() {
    QFETCH(bool, isNew);
    QFETCH(QString, fields);
    QFETCH(QString, message);
    KVX_KvpUserList users;
    KVX_KvpUser* bob = nullptr;
    QVERIFY(users.AddUser("bob", "Bob pw 1", 1, &bob));
    KVP_UserDlg dialog(nullptr, &users, isNew ? nullptr : bob);
    dialog.SetAdministrator("vovad");
    SetFields(&dialog, fields);
    GuiScript script;
    // Registered only for refusals. In an accepted row an expectation would remain unmet and
    // script.Ok() would fail.
    if (!message.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    dialog.show();
    ClickOk(&dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(dialog.result(), message.isEmpty() ? 1 : 0);
    if (!message.isEmpty()) QCOMPARE(script.Boxes().last().text, message);
    // Only this row needs the check that the password was not cut: acceptance alone would not
    // reveal it.
    if (QString(QTest::currentDataTag()) == "longest password") QCOMPARE(dialog.GetPassword(), QString(4095, QChar(0x20AC)));
  }

  // Names kept from before the judge refused their kind are marked where
  // the accounts are listed: one that looks like another account's (a
  // Cyrillic letter, a combining grapheme joiner) says which, one that mixes
  // scripts says so; bytes that are no UTF-8 show as their escapes, and a
  // plain name as written.
  void usersPageMarksKeptLookAlikes() {
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: "\xB0d" would be read as one number. D0 BE and D0 B0 are the Cyrillic o and a, CD
    // 8F is the joiner U+034F, and a lone E9 is not valid UTF-8.
    const char* const names[] = {"vovad", "v\xD0\xBEv\xD0\xB0" "d", "vov\xCD\x8F" "ad", "ca\xE9" "fe",
                                 "j\xD0\xBEs\xC3\xA9", "anna"};
    // The default administrator is "vovad": another one here, so that the
    // names are judged among the users.
    m_user.SetServerUserName("root");
    KVX_KvpUser* added = nullptr;
    // Adding straight to the list bypasses the account dialog, so names it would refuse can get
    // in. After the loop, added points to the last one, "anna", whose id the dialog receives
    // below.
    for (const char* name : names) QVERIFY(m_user.GetUserList()->AddUser(name, "Kept pw 1", 1, &added));
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, added->GetUserId());
    QVERIFY(dialog.FillDialog());
    auto* page = static_cast<KVP_UsersPage*>(dialog.GetPage(KVP_OPTIONS_PAGE_USERS));
    QTreeWidget* view = page->GetView();
    QCOMPARE(view->topLevelItemCount(), 6);
    QStringList shown;
    for (int i = 0; i < view->topLevelItemCount(); ++i) shown << view->topLevelItem(i)->text(0);
    // The mark goes both ways: the plain name points to its look-alike, and the next row points
    // back.
    QCOMPARE(shown[0], QString::fromUtf8("vovad  [looks like the account \"v\xD0\xBEv\xD0\xB0" "d\"]"));
    QCOMPARE(shown[1], QString::fromUtf8("v\xD0\xBEv\xD0\xB0" "d  [looks like the account \"vovad\"]"));
    // Only the ending is compared, since the name in front of it holds an invisible character.
    QVERIFY2(shown[2].endsWith("  [looks like the account \"vovad\"]"), qPrintable(shown[2]));
    QCOMPARE(shown[3], QString("ca\\xE9fe"));
    QCOMPARE(shown[4], QString::fromUtf8("j\xD0\xBEs\xC3\xA9  [mixed scripts: Latin, Cyrillic]"));
    QCOMPARE(shown[5], QString("anna"));
    // U+FFFD is what Qt puts in for bytes it cannot decode, so finding it would mean a name was
    // converted without being escaped first.
    for (const QString& text : shown) QVERIFY2(!text.contains(QChar(0xFFFD)), qPrintable(text));
    dialog.ShowPage(KVP_OPTIONS_PAGE_USERS);
    dialog.resize(640, 420);
    QvSaveScreenshot(&dialog, "users_page_kept_look_alikes");
    // m_user outlives this test, so the accounts are taken out again by the same raw names they
    // were added with.
    for (const char* name : names) QVERIFY(m_user.GetUserList()->DeleteUser(name));
  }

  // Adds, edits and deletes work on a copy that only UpdateConfig writes;
  // the account logged in with cannot be deleted.
  void usersPageEditsACopy() {
    // Works through add, edit, a refused delete and a confirmed delete, then compares the page
    // with m_user before and after UpdateConfig(). The changes must show on the page first and
    // reach m_user only with that call.
    KVX_KvpUser* admin = nullptr;
    KVX_KvpUser* bob = nullptr;
    QVERIFY(m_user.GetUserList()->AddUser("admin", "Admin pw 1", 0x3FE7, &admin));
    QVERIFY(m_user.GetUserList()->AddUser("bob", "Bob pw 2", 1, &bob));
    const uint32_t adminId = admin->GetUserId();
    KVP_OptionsDlg dialog(nullptr, &m_config, &m_user, nullptr, KVP_OPTIONS_PAGES_ALL, adminId);
    QVERIFY(dialog.FillDialog());
    auto* page = static_cast<KVP_UsersPage*>(dialog.GetPage(KVP_OPTIONS_PAGE_USERS));
    dialog.ShowPage(KVP_OPTIONS_PAGE_USERS);
    dialog.show();
    QTreeWidget* view = page->GetView();
    GuiScript script;

    // The account dialog is modal, so its handler is registered before the click and fills it in
    // while the click on "Add ..." is still running. The number in a field name is its permission
    // bit.
    script.ExpectDialog("KVP_UserDlg", "Add User", [](QDialog& d) {
      SetFields(&d, "userName=carol;password=Carol pw 3;confirmPassword=Carol pw 3;permission1=1;permission32=1");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    QTest::mouseClick(ButtonOf(page, "Add ..."), Qt::LeftButton);
    // The row is looked up by name before each action rather than kept in a pointer, because items
    // may be replaced when the page fills its view again.
    view->setCurrentItem(view->findItems("bob", Qt::MatchExactly).value(0));
    script.ExpectDialog("KVP_UserDlg", "Edit User", [](QDialog& d) {
      SetFields(&d, "permission1=0;permission1024=1");
      ClickOk(d);
      return KVX_DialogHandler::Accept;
    });
    QTest::mouseClick(ButtonOf(page, "Edit ..."), Qt::LeftButton);
    // admin is the account whose id the dialog was given as the one logged in, so this delete ends
    // in a warning and removes nothing.
    view->setCurrentItem(view->findItems("admin", Qt::MatchExactly).value(0));
    script.ExpectBox("Warning", QMessageBox::Ok);
    QTest::mouseClick(ButtonOf(page, "Delete"), Qt::LeftButton);
    view->setCurrentItem(view->findItems("bob", Qt::MatchExactly).value(0));
    // Here the delete is allowed but asks first, and only the Yes takes bob out of the copy.
    script.ExpectBox("Question", QMessageBox::Yes);
    QTest::mouseClick(ButtonOf(page, "Delete"), Qt::LeftButton);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Index 0 is the refusal: the two account dialogs before it are not counted among the boxes.
    QCOMPARE(script.Boxes()[0].text, QString("You cannot delete the account you are logged in with."));
    QCOMPARE(view->topLevelItemCount(), 2);
    // Row 1 is carol, with the two permissions ticked when she was added.
    QCOMPARE(view->topLevelItem(1)->text(1), QString("Read Reports, Configure Server"));
    // Every bit the page knows reads as the tool says it: not the administrator's power.
    QCOMPARE(view->topLevelItem(0)->text(1), QString("Every Permission But the Administrator's"));
    // m_user still has admin and bob and no carol, although the page already shows admin and
    // carol.
    QCOMPARE(m_user.GetUserList()->Count(), 2u);
    QVERIFY(m_user.GetUserList()->IsUserExists("bob"));

    QCOMPARE(dialog.UpdateConfig(), 1);
    KVX_KvpUser* carol = nullptr;
    QVERIFY(m_user.GetUserList()->GetUser("carol", &carol));
    QVERIFY(!m_user.GetUserList()->IsUserExists("bob"));
    // 33 is 1 + 32, the two boxes ticked in the "Add User" dialog.
    QCOMPARE(carol->GetPermissions(), 33u);
    QVERIFY(carol->CheckPassword("Carol pw 3"));
    // CheckPassword() accepts the password, yet the stored text differs from it: the account does
    // not keep it as typed.
    QVERIFY(QString(carol->GetPassword()) != QString("Carol pw 3"));
  }
};

// Generates main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstOptionsDlg)
#include "tst_options_dlg.moc"
