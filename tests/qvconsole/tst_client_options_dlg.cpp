// The window's options dialog over a real server: who may open it and with
// which pages, the control port question, what reaches the server and the
// client's own profile, and input that is refused before anything is sent.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestleui/options/KVP_OptionsDlg.h"
#include "libtrestleui/options/KVP_ShortcutsPage.h"
#include "libtrestleui/options/KVP_UsersPage.h"
#include "tests/common/gui_script.h"
#include "tests/common/loopback_port.h"
#include "tests/common/silent_smtp.h"
#include "tests/common/smtp_sink.h"
#include "tests/common/reply_hold_proxy.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

constexpr const char* kPortQuestion =
    "In order to apply the changed server control port, you need to restart the server."
    "Press 'Ok' to save the new control port or press 'Cancel' to restore the last value.";

// A window logged in as user over its saved connection; null on failure.
std::unique_ptr<KVX_QuorvellaCln> WindowAs(QvClientServer& server, const char* user, const char* password) {
  if (!server.TrustInClient() || !server.SaveConnection(user, password)) return nullptr;
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  if (!QTest::qWaitFor([&] { return window->GetInterface() != nullptr; }, kDlgWaitMs)) return nullptr;
  return window;
}

// The client profile as saved on disk.
struct SavedProfile {
  SavedProfile() : config(135), user(&config, &options) {
    uint32_t error = 0;
    loaded = config.Init("quorvl", &error) && config.LoadConfig(&error) && user.Init(&config, "_client", &error) &&
             user.LoadConfig(&config, &error);
  }
  KVP_Config config;
  KVX_ConfigObj options{"Options"};
  KVX_SizeConfigUser user;
  bool loaded = false;
};

// The server's configuration as a client reads it, serialised.
bool ServerConfig(QvClientServer& server, KVX_ConfigObj* object) {
  KVP_Config config(135);
  KVX_SizeConfigUser user(&config, nullptr);
  return server.Seed()->GetUserConfig(&config, &user) && user.Serialize(object);
}

uint16_t ServerControlPort(QvClientServer& server) {
  KVP_Config config(135);
  KVX_SizeConfigUser user(&config, nullptr);
  return server.Seed()->GetUserConfig(&config, &user) ? user.GetServerControlPort() : 1;
}

void SetText(QDialog& dialog, const char* name, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(name);
  QVERIFY2(edit != nullptr, name);
  edit->setText(text);
}

void ClickOk(QDialog& dialog) {
  QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Runs the window's options with edit applied to the dialog before OK;
// nested adds the steps of what edit opens.
void RunOptions(GuiScript& script, KVX_QuorvellaCln* window, std::function<void(QDialog&)> edit,
                std::function<void()> nested = {}) {
  script.ExpectDialog("KVP_OptionsDlg", "Options", [edit](QDialog& dialog) {
    edit(dialog);
    ClickOk(dialog);
    return KVX_DialogHandler::Accept;
  });
  if (nested) nested();
  QMetaObject::invokeMethod(window, "AdvancedOptions");
}

// The accounts the server says the next save changed ("" when it names
// none): its lines from *from up to that save's "Product Configuration File
// Saved", which it writes after them; *from moves past it.
QString AccountsOfNextSave(QvClientServer& server, size_t* from) {
  static const std::string saved = "Product Configuration File Saved";
  static const std::string accounts = "Accounts changed by the imported configuration: ";
  size_t end = std::string::npos;
  if (!QTest::qWaitFor([&] { return (end = server.Drain().find(saved, *from)) != std::string::npos; }, kDlgWaitMs))
    return "(no save)";
  const std::string part = server.Drain().substr(*from, end - *from);
  *from = end + saved.size();
  const size_t at = part.find(accounts);
  if (at == std::string::npos) return QString();
  const size_t start = at + accounts.size();
  return QString::fromStdString(part.substr(start, part.find('\n', start) - start));
}

}  // namespace

class TstClientOptionsDlg : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // Without the configuration permission nothing opens and the refusal is
  // said; the users page needs the user management permission.
  void pagesFollowThePermissions_data() {
    QTest::addColumn<uint>("permissions");
    QTest::addColumn<uint>("mask");
    QTest::newRow("no configuration") << (1u | 1024u) << 0u;
    QTest::newRow("configuration") << 32u << 3071u;
    QTest::newRow("configuration and users") << (32u | 64u) << 4095u;
  }
  void pagesFollowThePermissions() {
    QFETCH(uint, permissions);
    QFETCH(uint, mask);
    QvClientServer server;
    QVERIFY(server.Start());
    uint32_t userId = 0;
    QVERIFY(server.Seed()->AddUser("operator", "Operator pw 4", permissions, &userId));
    GuiScript script;
    auto window = WindowAs(server, "operator", "Operator pw 4");
    QVERIFY(window);
    ReportedErrors errors;
    uint32_t shown = 0;
    uint32_t shownUserId = 0;
    if (mask != 0)
      script.ExpectDialog("KVP_OptionsDlg", "Options", [&](QDialog& dialog) {
        shown = static_cast<KVP_OptionsDlg&>(dialog).GetPagesMask();
        shownUserId = static_cast<KVP_OptionsDlg&>(dialog).GetClientUserId();
        return KVX_DialogHandler::Reject;
      });
    QMetaObject::invokeMethod(window.get(), "AdvancedOptions");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(shown, mask);
    if (mask != 0) QCOMPARE(shownUserId, userId);
    QCOMPARE(errors.Contains("Permission to 'Configure Server' has been denied."), mask == 0);
  }

  // A changed control port is sent only when the question is answered Ok;
  // the saved connection (reconnect, detached viewer, next start) takes it
  // then, and otherwise keeps the port in use, not the server's configured
  // one; its user and password stay those of the login, and the server's
  // secrets stay set.
  void controlPortQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("ok") << int(QMessageBox::Ok);
    QTest::newRow("cancel") << int(QMessageBox::Cancel);
  }
  void controlPortQuestion() {
    QFETCH(int, answer);
    QvClientServer server;
    QVERIFY(server.Start());
    uint32_t smtp = 0;
    QVERIFY(server.Seed()->SetupSmtpServer("127.0.0.1", "mailer", "Mail-secret 9", "qv@example.com", 25, 0, 0, 1, 0,
                                           &smtp));
    const uint16_t before = ServerControlPort(server);
    const uint16_t changed = before == 4999 ? 4998 : 4999;
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    RunOptions(
        script, window.get(), [&](QDialog& dialog) { SetText(dialog, "controlPort", QString::number(changed)); },
        [&] { script.ExpectBox("Message", static_cast<QMessageBox::StandardButton>(answer)); });
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString(kPortQuestion));
    const uint16_t expected = answer == QMessageBox::Ok ? changed : before;
    QCOMPARE(ServerControlPort(server), expected);
    SavedProfile saved;
    QVERIFY(saved.loaded);
    QCOMPARE(saved.user.GetServerControlPort(), answer == QMessageBox::Ok ? changed : server.Port());
    QCOMPARE(window->GetClientConfig()->GetServerControlPort(), saved.user.GetServerControlPort());
    QCOMPARE(QString(saved.user.GetServerUserName()), QString(kQvClnAdmin));
    QCOMPARE(QString(saved.user.GetServerPassword()), QString(kQvClnPassword));
    KVX_ConfigObj object("UserConfig");
    QVERIFY(ServerConfig(server, &object));
    int set = 0;
    QVERIFY(object.GetField("EmailPasswordSet", &set));
    QCOMPARE(set, 1);
    QVERIFY(LoginClient(server) != nullptr);
  }

  // Ports given on the server's command line are the ports in use, whatever
  // the profile saved ("(default)" here): each page says so under its field.
  // They come with the configuration the dialog reads: opening it asks the
  // server for its configuration once (counted where the requests reach
  // the server).
  void portsInUseFromTheCommandLine() {
    QvClientServer server;
    const uint16_t webPort = FreePort();
    QVERIFY(server.Start({"-web_access_port", std::to_string(webPort)}));
    QVERIFY(QTest::qWaitFor([&] { return server.Drain().find("Web interface started") != std::string::npos; },
                            kDlgWaitMs));
    QvReplyHoldProxy relay(server.ServerRoot().toStdString(), server.Port(), "", QvReplyHoldProxy::kPass);
    QVERIFY(relay.Port() != 0);
    GuiScript script;
    auto window = ConnectedWindowVia(server, relay.Port());
    QVERIFY(window);
    const int readBefore = relay.Requests("GetUserConfig");
    QVERIFY(readBefore >= 1);  // the connection's own read: the count sees the window's requests
    int readsForTheDialog = -1;
    QString control, web, controlField, webField;
    script.ExpectDialog("KVP_OptionsDlg", "Options", [&](QDialog& dialog) {
      readsForTheDialog = relay.Requests("GetUserConfig") - readBefore;
      auto& options = static_cast<KVP_OptionsDlg&>(dialog);
      options.ShowPage(KVP_OPTIONS_PAGE_SERVER);
      controlField = dialog.findChild<QLineEdit*>("controlPort")->text();
      if (auto* label = dialog.findChild<QLabel*>("controlPortInUse"); label != nullptr && label->isVisibleTo(&dialog))
        control = label->text();
      if (!qEnvironmentVariableIsEmpty("QV_SHOTS"))
        dialog.grab().save(qEnvironmentVariable("QV_SHOTS") + "/options_server_port_in_use.png");
      options.ShowPage(KVP_OPTIONS_PAGE_WEB);
      webField = dialog.findChild<QLineEdit*>("webPort")->text();
      if (auto* label = dialog.findChild<QLabel*>("webPortInUse"); label != nullptr && label->isVisibleTo(&dialog))
        web = label->text();
      if (!qEnvironmentVariableIsEmpty("QV_SHOTS"))
        dialog.grab().save(qEnvironmentVariable("QV_SHOTS") + "/options_web_port_in_use.png");
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "AdvancedOptions");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(readsForTheDialog, 1);
    // The profile keeps its own (none saved): the field stays as it is.
    QCOMPARE(controlField, QString());
    QCOMPARE(webField, QString());
    QCOMPARE(control, QString("In use now: port %1, from the server's command line\n(-control_port), which overrides "
                              "the saved port at each start.")
                          .arg(server.Port()));
    QCOMPARE(web, QString("In use now: port %1, from the server's command line\n(-web_access_port), which overrides "
                          "the saved port at each start.")
                      .arg(webPort));
  }

  // "Show Main Toolbar" off hides the tool bar at once and is kept in the
  // client's profile; the web server follows its check box.
  void toolbarAndWebServer() {
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    window->show();
    QVERIFY(window->GetToolBar()->isVisible());
    const uint16_t webPort = FreePort();
    RunOptions(script, window.get(), [&](QDialog& dialog) {
      QTreeWidget* options = dialog.findChild<QTreeWidget*>("advancedOptions");
      QTreeWidgetItem* row = options->findItems("Show Main Toolbar", Qt::MatchExactly).value(0);
      QVERIFY(row != nullptr);
      row->setCheckState(0, Qt::Unchecked);
      dialog.findChild<QCheckBox*>("webEnabled")->setChecked(true);
      SetText(dialog, "webPort", QString::number(webPort));
    });
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(!window->GetToolBar()->isVisible());
    QVERIFY(WaitPort(webPort, true, kDlgWaitMs));
    SavedProfile saved;
    QVERIFY(saved.loaded);
    QCOMPARE(saved.user.GetAdvancedOption("Show Main Toolbar"), 0);

    RunOptions(script, window.get(),
               [](QDialog& dialog) { dialog.findChild<QCheckBox*>("webEnabled")->setChecked(false); });
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(WaitPort(webPort, false, kDlgWaitMs));
  }

  // "Keep Last Database Reports" 0 (no trimming) set on the server stays 0
  // through the client's options dialog saved with OK: no door turns it
  // into a default that trims a shared database.
  void keepLastDatabaseReportsZeroStaysThroughTheDialog() {
    QvClientServer server;
    QVERIFY(server.Start());
    auto databaseKeep = [&]() -> int64_t {
      KVP_Config config(135);
      KVX_SizeConfigUser user(&config, nullptr);
      return server.Seed()->GetUserConfig(&config, &user) ? user.GetMaxReportsInDatabase() : -1;
    };
    {
      KVP_Config config(135);
      KVX_SizeConfigUser user(&config, nullptr);
      QVERIFY(server.Seed()->GetUserConfig(&config, &user));
      user.SetMaxReportsInDatabase(0);
      QVERIFY(server.Seed()->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG));
    }
    size_t from = 0;
    AccountsOfNextSave(server, &from);  // the seed's own save
    QCOMPARE(databaseKeep(), int64_t{0});
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    RunOptions(script, window.get(), [](QDialog&) {});
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    AccountsOfNextSave(server, &from);  // the dialog's save has reached the server
    QCOMPARE(databaseKeep(), int64_t{0});
  }

  // A save says which accounts it changed, and only those: a password typed
  // for the administrator once is not sent again with every later save,
  // where it would count as a change (and undo a newer one made elsewhere).
  void savesNameOnlyTheAccountsTheyChange() {
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    auto nothing = [](QDialog&) {};
    auto addUser = [](QDialog& dialog) {
      auto& options = static_cast<KVP_OptionsDlg&>(dialog);
      options.ShowPage(KVP_OPTIONS_PAGE_USERS);
      QTest::mouseClick(ButtonWithText(options.GetPage(KVP_OPTIONS_PAGE_USERS), "Add ..."), Qt::LeftButton);
    };
    auto userDialog = [&] {
      script.ExpectDialog("KVP_UserDlg", "Add User", [](QDialog& dialog) {
        // A Cyrillic "а": the name mixes scripts, which the server's words mark.
        SetText(dialog, "userName", QString::fromUtf8("c\xD0\xB0rol"));
        SetText(dialog, "password", "Carol pw 3");
        SetText(dialog, "confirmPassword", "Carol pw 3");
        ClickOk(dialog);
        return KVX_DialogHandler::Accept;
      });
    };
    const struct {
      const char* what;
      std::function<void(QDialog&)> edit;
      std::function<void()> nested;
      QString accounts;
    } saves[] = {
        {"administrator password", [](QDialog& dialog) { SetText(dialog, "serverPassword", "Changed pw 9"); }, {},
         QString(kQvClnAdmin) + " (administrator)"},
        {"nothing", nothing, {}, ""},
        {"user added", addUser, userDialog, QString::fromUtf8("c\xD0\xB0rol [mixed scripts: Latin, Cyrillic] (added)")},
        {"nothing again", nothing, {}, ""},
    };
    size_t from = server.Drain().size();
    for (const auto& save : saves) {
      RunOptions(script, window.get(), save.edit, save.nested);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(AccountsOfNextSave(server, &from), save.accounts);
    }
    KVX_QuorvellaInterface other;
    uint32_t status = 0, login = 0, userId = 0, permissions = 0;
    QVERIFY(other.Connect("127.0.0.1", server.Port(), 10000, &status));
    QVERIFY(other.Login(kQvClnAdmin, "Changed pw 9", &login, &userId, &permissions));
    QCOMPARE(login, 1u);
  }

  // Invalid input is refused on its page; cancelled then, nothing reaches
  // the server.
  void refusedInputSendsNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("control port 0") << "controlPort" << "0";
    QTest::newRow("empty server account") << "serverUserName" << "";
  }
  void refusedInputSendsNothing() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QvClientServer server;
    QVERIFY(server.Start());
    KVX_ConfigObj before("UserConfig");
    QVERIFY(ServerConfig(server, &before));
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    script.ExpectDialog("KVP_OptionsDlg", "Options", [&](QDialog& dialog) {
      SetText(dialog, field.toLatin1().constData(), value);
      ClickOk(dialog);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "AdvancedOptions");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_ConfigObj after("UserConfig");
    QVERIFY(ServerConfig(server, &after));
    QVERIFY(before.IsEqual(&after));
  }

  // The e-mail page's Test says what the server's test met, in the words
  // the web page and the log use: a mail server that refused STARTTLS with
  // its own answer, one that offers none as such.
  void emailTestSaysWhatTheMailServerSaid() {
    SilentSmtp refusing(SilentSmtp::kStartTls, "454 4.7.0 TLS not available now");
    QVERIFY(refusing.Start());
    SmtpSink plain;
    QVERIFY(plain.Start("mailer", "mail pw"));
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    const struct {
      const char* what;
      uint16_t port;
      QString said;
    } cases[] = {
        {"refused", refusing.Port(),
         "The test of the specified SMTP server failed: the mail server refused STARTTLS: 454 4.7.0 TLS not available "
         "now; the login was held back, as it goes over TLS only."},
        {"not offered", plain.Port(), KVX_SmtpClient::LoginHeldBackText()},
    };
    for (const auto& c : cases) {
      uint32_t status = 0;
      QVERIFY(server.Seed()->SetupSmtpServer("127.0.0.1", "mailer", "mail pw", "qv@qv.test", c.port, KVX_SMTP_TLS, 1,
                                             1, 0, &status));
      script.ExpectDialog("KVP_OptionsDlg", "Options", [](QDialog& dialog) {
        static_cast<KVP_OptionsDlg&>(dialog).ShowPage(KVP_OPTIONS_PAGE_EMAIL);
        auto* test = dialog.findChild<QPushButton*>("emailTest");
        if (test != nullptr) test->click();
        return KVX_DialogHandler::Reject;
      });
      script.ExpectBox("Warning", QMessageBox::Ok);
      QMetaObject::invokeMethod(window.get(), "AdvancedOptions");
      QVERIFY2(script.Ok(), qPrintable(QString(c.what) + ": " + script.Report()));
      QCOMPARE(script.Boxes().last().text, c.said);
    }
  }

  // A shortcut recorded on its page starts its command in the main window
  // and is kept in the client's profile.
  void recordedShortcutWorks() {
    QvClientServer server;
    QVERIFY(server.Start());
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    const uint32_t layout = window->GetLayoutId();
    RunOptions(script, window.get(), [](QDialog& dialog) {
      auto& options = static_cast<KVP_OptionsDlg&>(dialog);
      options.ShowPage(KVP_OPTIONS_PAGE_SHORTCUTS);
      auto* page = static_cast<KVP_ShortcutsPage*>(options.GetPage(KVP_OPTIONS_PAGE_SHORTCUTS));
      QTreeWidgetItem* row = page->GetView()->findItems("Switch GUI Layout", Qt::MatchExactly).value(0);
      QVERIFY(row != nullptr);
      page->GetView()->setCurrentItem(row);
      QTest::keyClick(page->GetKeyEdit(), Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    });
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QTest::keyClick(window.get(), Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(window->GetLayoutId() != layout);
    SavedProfile saved;
    QVERIFY(saved.loaded);
    QStringList keys;
    for (auto* item = saved.user.GetKeyboardShortcuts()->GetHead(); item != nullptr; item = item->GetNext())
      keys << QString("%1=%2").arg(item->GetPayload()->GetCmdId()).arg(item->GetPayload()->GetKey());
    QVERIFY2(keys.contains("20=Ctrl+Shift+F9"), qPrintable(keys.join(' ')));
  }

  // The users page: an account without a name is refused and nothing is
  // sent; one added with its permissions reaches the server and logs in.
  void usersPage() {
    QvClientServer server;
    QVERIFY(server.Start());
    KVX_ConfigObj before("UserConfig");
    QVERIFY(ServerConfig(server, &before));
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    auto addUser = [](QDialog& dialog) {
      auto& options = static_cast<KVP_OptionsDlg&>(dialog);
      options.ShowPage(KVP_OPTIONS_PAGE_USERS);
      QTest::mouseClick(ButtonWithText(options.GetPage(KVP_OPTIONS_PAGE_USERS), "Add ..."), Qt::LeftButton);
    };
    script.ExpectDialog("KVP_OptionsDlg", "Options", [&](QDialog& dialog) {
      addUser(dialog);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectDialog("KVP_UserDlg", "Add User", [](QDialog& dialog) {
      SetText(dialog, "password", "Carol pw 3");
      SetText(dialog, "confirmPassword", "Carol pw 3");
      ClickOk(dialog);
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "AdvancedOptions");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("Specify the user name."));
    KVX_ConfigObj after("UserConfig");
    QVERIFY(ServerConfig(server, &after));
    QVERIFY(before.IsEqual(&after));

    RunOptions(script, window.get(), addUser, [&] {
      script.ExpectDialog("KVP_UserDlg", "Add User", [](QDialog& dialog) {
        SetText(dialog, "userName", "carol");
        SetText(dialog, "password", "Carol pw 3");
        SetText(dialog, "confirmPassword", "Carol pw 3");
        dialog.findChild<QCheckBox*>("permission1")->setChecked(true);
        ClickOk(dialog);
        return KVX_DialogHandler::Accept;
      });
    });
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_QuorvellaInterface carol;
    uint32_t status = 0, login = 0, userId = 0, permissions = 0;
    QVERIFY(server.TrustInClient());
    QVERIFY(carol.Connect("127.0.0.1", server.Port(), 10000, &status));
    QVERIFY(carol.Login("carol", "Carol pw 3", &login, &userId, &permissions));
    QCOMPARE(login, 1u);
    QCOMPARE(permissions, 1u);
  }

  // A new password for the account the window is logged in as (the
  // administrator's on the server page, a user's own on the users page) is
  // the saved connection's from then on, so the next connect logs in;
  // another account's new password leaves the saved one as it was.
  void ownNewPasswordIsSaved_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("edited");  // "" the server page's administrator account, else a row of the users page
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("changed");
    const QString plain = "Changed pw 9";
    QTest::newRow("administrator, server page") << QString(kQvClnAdmin) << QString() << true << plain;
    QTest::newRow("user, own row") << QString("operator") << QString("operator") << true << plain;
    QTest::newRow("administrator, another user") << QString(kQvClnAdmin) << QString("operator") << false << plain;
    // Passwords as long as the server takes, whole on every door.
    for (int length : {259, 260, 1000})
      QTest::addRow("administrator, server page, %d characters", length)
          << QString(kQvClnAdmin) << QString() << true << QString(length, 'a') + "9";
    QTest::newRow("administrator, server page, 4,095 letters of three bytes")
        << QString(kQvClnAdmin) << QString() << true << QString(4095, QChar(0x20AC));
    QTest::newRow("user, own row, 4,095 characters")
        << QString("operator") << QString("operator") << true << QString(4094, 'o') + "!";
  }
  void ownNewPasswordIsSaved() {
    QFETCH(QString, login);
    QFETCH(QString, edited);
    QFETCH(bool, own);
    QFETCH(QString, changed);
    QvClientServer server;
    QVERIFY(server.Start());
    uint32_t operatorId = 0;
    // Configuration and user management.
    QVERIFY(server.Seed()->AddUser("operator", "Operator pw 4", 32u | 64u, &operatorId));
    const QString password = login == kQvClnAdmin ? QString(kQvClnPassword) : QString("Operator pw 4");
    GuiScript script;
    auto window = WindowAs(server, login.toUtf8().constData(), password.toUtf8().constData());
    QVERIFY(window);
    auto typeTwice = [changed](QDialog& dialog, const char* first, const char* second) {
      SetText(dialog, first, changed);
      if (second != nullptr) SetText(dialog, second, changed);
    };
    RunOptions(
        script, window.get(),
        [&](QDialog& dialog) {
          auto& options = static_cast<KVP_OptionsDlg&>(dialog);
          if (edited.isEmpty()) {
            options.ShowPage(KVP_OPTIONS_PAGE_SERVER);
            typeTwice(dialog, "serverPassword", nullptr);
            return;
          }
          options.ShowPage(KVP_OPTIONS_PAGE_USERS);
          auto* page = static_cast<KVP_UsersPage*>(options.GetPage(KVP_OPTIONS_PAGE_USERS));
          page->GetView()->setCurrentItem(RowWithText(page->GetView(), 0, edited));
          QTest::mouseClick(ButtonWithText(page, "Edit ..."), Qt::LeftButton);
        },
        [&] {
          if (edited.isEmpty()) return;
          script.ExpectDialog("KVP_UserDlg", "Edit User", [&](QDialog& dialog) {
            typeTwice(dialog, "password", "confirmPassword");
            ClickOk(dialog);
            return KVX_DialogHandler::Accept;
          });
        });
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    SavedProfile saved;
    QVERIFY(saved.loaded);
    QCOMPARE(QString::fromUtf8(saved.user.GetServerPassword()), own ? changed : password);
    // The link drops; the window connects again with what it saved.
    window->Disconnect();
    QVERIFY(window->GetInterface() == nullptr);
    ReportedErrors errors;
    window->DefaultConnect();
    QVERIFY2(window->GetInterface() != nullptr, qPrintable(errors.Lines().join('\n')));
    // The server keeps the new one whole: another client logs in with it.
    if (own) {
      KVX_QuorvellaInterface other;
      uint32_t status = 0, userId = 0, permissions = 0;
      QVERIFY(other.Connect("127.0.0.1", server.Port(), 10000, &status));
      QVERIFY(other.Login(login.toUtf8().constData(), changed.toUtf8().constData(), &status, &userId, &permissions));
      QCOMPARE(status, 1u);
    }
  }
};

QTEST_MAIN(TstClientOptionsDlg)
#include "tst_client_options_dlg.moc"
