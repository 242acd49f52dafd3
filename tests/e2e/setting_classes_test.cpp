// Who changes which setting, tried with the real server, tool and web pages
// by accounts of one or two bits below the administrator: his name and
// password stay his at every door (the protocol, the tool's import, the
// web's restore), a stored mail or database password follows the endpoint
// it was given for and is never sent to another one (real mail servers of
// the test's own record every login they are sent), the log folders are his
// to choose, and a refused change is the account's warning, not the
// server's error. The administrator still does each himself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "common/command_action.h"
#include "common/smtp_sink.h"
#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kConfigure = 32, kManageUsers = 64, kRunCommands = 1024;

struct Account {
  const char* name;
  uint32_t bits;
};
// The tool's import stops the running commands first: "both" may.
const Account kAccounts[] = {
    {"manager", kManageUsers}, {"configurer", kConfigure}, {"both", kConfigure | kManageUsers | kRunCommands}};

// Passwords travel url-encoded to the web's login: none needs encoding.
std::string Password(const char* account) { return std::string(account) + "-pw-1"; }

// Replaces every leaf of that name in object by one holding value.
void SetLeaf(KVX_ConfigObj* object, const char* name, const std::string& value) {
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(name, &field) && object->RemoveField(name)) field->Destroy();
  object->AddField(name, value.c_str(), 0);
}

// A root folder of the test's own, as a stand-in for one of the system's.
class RootFolder {
 public:
  RootFolder() {
    char pattern[] = "/tmp/qvclass-XXXXXX";
    if (mkdtemp(pattern) != nullptr && chmod(pattern, 0755) == 0) m_path = pattern;
  }
  ~RootFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }
  bool Empty() const { return fs::is_empty(m_path); }

 private:
  std::string m_path;
};

class SettingClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    m_webPort = FreePort();
    ASSERT_TRUE(m_server.Start({"-web_access_port", std::to_string(m_webPort), "-web_http"}))
        << m_server.Process().Output();
    m_admin = m_server.Login();
    ASSERT_NE(m_admin, nullptr);
    for (const Account& account : kAccounts) {
      uint32_t id = 0;
      ASSERT_TRUE(m_admin->AddUser(account.name, Password(account.name).c_str(), account.bits, &id));
      ASSERT_TRUE(QvWriteBytes(m_server.Home().File(std::string(account.name) + ".pw"), Password(account.name) + "\n"));
    }
  }

  std::unique_ptr<KVX_QuorvellaInterface> As(const char* account) {
    return m_server.Login(account, Password(account).c_str());
  }
  std::unique_ptr<QvWebForms> Web(const char* account) {
    auto web = std::make_unique<QvWebForms>(m_webPort);
    return web->LogInAs(account, Password(account), nullptr) ? std::move(web) : nullptr;
  }
  QvToolRun Tool(std::vector<std::string> args, const char* account) {
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(m_server.Port()),
                                            "-user", account, "-password_file",
                                            m_server.Home().File(std::string(account) + ".pw"), "-accept_new_server"};
    args.insert(args.end(), login.begin(), login.end());
    return QvRunTool(m_server.Home().File("tool"), args);
  }

  // The server's configuration as a client gets it (this server's own copy,
  // so an import takes its accounts and folders), changed by change and
  // saved as a configuration file; the file's path.
  std::string Exported(const char* name, const std::function<void(KVX_ConfigObj*)>& change) {
    KVX_ConfigObj* received = nullptr;
    if (!m_admin->GetUserConfig(&received)) return std::string();
    std::unique_ptr<KVX_ConfigObj> config(received);
    config->SetName("UserConfig");
    // As the tool's export keeps it: no counter it was read at.
    KVX_Field* counter = nullptr;
    if (config->GetFieldByName(KVX_KEY_CONFIG_STATUS_ID, &counter) && config->RemoveField(KVX_KEY_CONFIG_STATUS_ID))
      counter->Destroy();
    change(config.get());
    const std::string file = m_server.Home().File(name);
    uint32_t error = 0;
    return config->Save(file.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error) ? file : "";
  }

  // The configuration as the server hands it out.
  std::unique_ptr<KVX_SizeConfigUser> Stored() {
    auto user = std::make_unique<KVX_SizeConfigUser>(&m_product, &m_params);
    EXPECT_TRUE(m_admin->GetUserConfig(&m_product, user.get()));
    return user;
  }

  AdminServer m_server;
  uint16_t m_webPort = 0;
  std::unique_ptr<KVX_QuorvellaInterface> m_admin;
  KVP_Config m_product{KVP_PRODUCT_TYPE};
  KVX_ConfigObj m_params{"Params"};
};

TEST_F(SettingClasses, TheAdministratorsNameAndPasswordChangeOnlyByHisOwnHand) {
  const std::string kept = "The administrator's name and password are kept as they were: only he changes them";
  // What each door is given: a name and a password of the account's own, in clear.
  const std::string file = Exported("taken.qvx", [](KVX_ConfigObj* config) {
    SetLeaf(config, KVX_KEY_SERVER_USER_NAME, "taken");
    SetLeaf(config, KVX_KEY_SERVER_PASSWORD, "mine-now-1");
  });
  ASSERT_FALSE(file.empty());
  KVX_ConfigObj bytes("UserConfig");
  uint32_t error = 0;
  ASSERT_TRUE(bytes.Load(file.c_str(), &error)) << error;

  // "Manage Users" alone first gives itself "Configure Server": a bit of
  // the table below his column, as docs/logins.md says it may.
  {
    auto manager = As("manager");
    ASSERT_NE(manager, nullptr);
    KVX_ConfigObj self("UserObj");
    self.AddField("Permissions", kManageUsers | kConfigure, 0);
    ASSERT_TRUE(manager->SetUserObj("manager", &self));
  }
  struct Door {
    const char* what;
    const char* account;
    std::function<bool()> run;
  };
  const Door doors[] = {
      {"the configuration sent back", "manager",
       [&] {
         auto client = As("manager");
         KVX_ConfigObj sent(bytes);
         return client != nullptr && client->SetUserConfig(&sent, KVX_CFG_PART_ALL) == 1;
       }},
      {"the tool's import", "both",
       [&] {
         const QvToolRun run = Tool({"-server_import_config", file}, "both");
         EXPECT_TRUE(QvHas(run.out, "Kept as the server has them, as only the administrator changes them: the "
                                    "administrator's name and password."))
             << run.out << run.err;
         return run.exitCode == 0;
       }},
      {"the web's restore", "both",
       [&] {
         auto web = Web("both");
         const std::string page = web != nullptr ? web->Restore(QvReadBytes(file)) : "";
         // The page says what it kept.
         return QvHas(page, "Product configuration restored") && QvHas(page, "are kept as they were");
       }},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.what);
    const size_t before = m_server.Process().Output().size();
    EXPECT_TRUE(door.run());
    EXPECT_TRUE(m_server.Process().WaitFor(kept));
    EXPECT_NE(m_server.Process().Output().find(std::string(kept) + ", not the account \"" + door.account + "\".",
                                               before),
              std::string::npos);
    // His password still logs him in, under his name. (The account's is
    // tried once: a third failure of a name would hold its next login.)
    EXPECT_NE(m_server.Login(), nullptr);
    EXPECT_STREQ(Stored()->GetServerUserName(), kQvAdminUser);
    if (&door == &doors[0]) EXPECT_EQ(m_server.Login(kQvAdminUser, "mine-now-1"), nullptr);
  }
  // The web's page for his name and password is his alone.
  auto web = Web("both");
  ASSERT_NE(web, nullptr);
  EXPECT_TRUE(QvHas(web->Post("setup_login", "", "username=taken&password=mine-now-1&cpassword=mine-now-1"),
                    "Only the administrator changes the administrator"));
  EXPECT_NE(m_server.Login(), nullptr);

  // He imports the same file himself: his new name and password hold.
  const std::string adminPw = m_server.Home().File("admin.pw");
  const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(m_server.Port()), "-user",
                                          kQvAdminUser, "-password_file", adminPw, "-accept_new_server"};
  std::vector<std::string> args = {"-server_import_config", file};
  args.insert(args.end(), login.begin(), login.end());
  EXPECT_EQ(QvRunTool(m_server.Home().File("tool"), args).exitCode, 0);
  EXPECT_NE(m_server.Login("taken", "mine-now-1"), nullptr);
}

TEST_F(SettingClasses, AStoredMailPasswordGoesOnlyToTheServerItWasGivenFor) {
  // His mail server, and one of the account's own: both take logins and
  // record every one they are sent.
  SmtpSink his, theirs;
  ASSERT_TRUE(his.Start("mailer", "mail pw"));
  ASSERT_TRUE(theirs.Start("thief", "thief pw"));
  const std::string cleared = "The stored SMTP password is cleared";
  auto setUp = [&] {
    uint32_t status = 0;
    const int done = m_admin->SetupSmtpServer("127.0.0.1", "mailer", "mail pw", "qv@qv.test", his.Port(), 0, 0, 1, 1,
                                              &status);
    const size_t logins = his.Logins().size();
    return done == 1 && status == 1 && logins > 0;
  };
  auto passwordField = [&] {
    KVX_ConfigObj* raw = nullptr;
    if (m_admin->GetSmtpServerSetup(&raw) != 1) return std::string("none");
    std::unique_ptr<KVX_ConfigObj> setup(raw);
    char value[64] = {};
    setup->GetField("SMTP Password", value, sizeof(value));
    return std::string(value);
  };
  auto configurer = As("configurer");
  ASSERT_NE(configurer, nullptr);

  // Each field of the endpoint changed by "Configure Server" with the
  // password left empty, then a check and a test of the stored settings.
  struct Case {
    const char* what;
    const char* host;
    bool theirPort;
    uint32_t secure;
    const char* user;
  } cases[] = {
      {"port", "127.0.0.1", true, 0, "mailer"},
      {"host", "localhost", false, 0, "mailer"},
      {"secure connection", "127.0.0.1", false, 1, "mailer"},
      {"user name", "127.0.0.1", false, 0, "thief"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUp());
    ASSERT_EQ(passwordField(), "********");
    const size_t hisLogins = his.Logins().size();
    const size_t before = m_server.Process().Output().size();
    const uint16_t port = c.theirPort ? theirs.Port() : his.Port();
    uint32_t status = 9;
    // Checked first: the stored password is not sent along.
    ASSERT_EQ(configurer->SetupSmtpServer(c.host, c.user, "", "qv@qv.test", port, 0, c.secure, 1, 1, &status), 1);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(configurer->SetupSmtpServer(c.host, c.user, "", "qv@qv.test", port, 0, c.secure, 1, 0, &status), 1);
    EXPECT_EQ(status, 1u);
    EXPECT_TRUE(m_server.Process().WaitFor(cleared));
    EXPECT_NE(m_server.Process().Output().find(cleared, before), std::string::npos);
    EXPECT_EQ(passwordField(), "");
    ASSERT_EQ(configurer->TestSmtpServer(&status), 1);
    // Failed either way; over a secure connection the test says it reached a
    // server that offers no STARTTLS and held the login back.
    EXPECT_EQ(status, c.secure != 0 ? 2u : 0u);
    // Only his own checks logged in with it, on his server.
    for (const std::string& login : theirs.Logins()) EXPECT_FALSE(QvHas(login, "mail pw")) << login;
    const std::vector<std::string> logins = his.Logins();
    for (size_t i = hisLogins; i < logins.size(); ++i) EXPECT_FALSE(QvHas(logins[i], "mail pw")) << logins[i];
  }

  // The doors beside: the web's mail page and the configuration sent back.
  ASSERT_TRUE(setUp());
  auto web = Web("configurer");
  ASSERT_NE(web, nullptr);
  const std::string page =
      web->Post("setup_smtp", "",
                "smtp_enable=on&smtp_server=127.0.0.1&smtp_port=" + std::to_string(theirs.Port()) +
                    "&smtp_login=on&smtp_user=mailer&smtp_password=&smtp_connect_mode=0&smtp_email_address=qv%40qv.test");
  EXPECT_TRUE(QvHas(page, "The stored SMTP password is cleared")) << page;
  EXPECT_EQ(passwordField(), "");
  ASSERT_TRUE(setUp());
  auto user = Stored();
  user->SetEmailServerPort(theirs.Port());
  ASSERT_EQ(configurer->SetUserConfig(user.get(), KVX_CFG_PART_ALL), 1);
  EXPECT_EQ(passwordField(), "");
  uint32_t status = 9;
  ASSERT_EQ(configurer->TestSmtpServer(&status), 1);
  for (const std::string& login : theirs.Logins()) EXPECT_FALSE(QvHas(login, "mail pw")) << login;

  // Kept while the endpoint stays: a change of the sender only.
  ASSERT_TRUE(setUp());
  ASSERT_EQ(configurer->SetupSmtpServer("127.0.0.1", "mailer", "", "other@qv.test", his.Port(), 0, 0, 1, 1, &status),
            1);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(passwordField(), "********");

  // The password typed with a change of the endpoint is the one kept, also
  // when it is the stored one typed again: on the tool's set-up, the web's
  // page and a window's copy. The test then logs in with it.
  {
    const size_t before = m_server.Process().Output().size();
    ASSERT_EQ(configurer->SetupSmtpServer("localhost", "mailer", "mail pw", "qv@qv.test", his.Port(), 0, 0, 1, 0,
                                          &status),
              1);
    EXPECT_EQ(passwordField(), "********");
    const std::string typedAgain =
        web->Post("setup_smtp", "",
                  "smtp_enable=on&smtp_server=127.0.0.1&smtp_port=" + std::to_string(his.Port()) +
                      "&smtp_login=on&smtp_user=mailer&smtp_password=mail+pw&smtp_connect_mode=0"
                      "&smtp_email_address=qv%40qv.test");
    EXPECT_FALSE(QvHas(typedAgain, cleared)) << typedAgain;
    EXPECT_TRUE(QvHas(typedAgain, "SMTP Server Configuration Updated")) << typedAgain;
    EXPECT_EQ(passwordField(), "********");
    auto copy = Stored();
    copy->SetEmailServer("localhost");
    copy->SetEmailPassword("mail pw");
    ASSERT_EQ(configurer->SetUserConfig(copy.get(), KVX_CFG_PART_ALL), 1);
    EXPECT_EQ(passwordField(), "********");
    EXPECT_EQ(m_server.Process().Output().find(cleared, before), std::string::npos);
    const size_t hisLogins = his.Logins().size();
    ASSERT_EQ(configurer->TestSmtpServer(&status), 1);
    EXPECT_EQ(status, 1u);
    ASSERT_GT(his.Logins().size(), hisLogins);
    EXPECT_TRUE(QvHas(his.Logins().back(), "mail pw")) << his.Logins().back();
  }

  // "If Available" with a login: a server without STARTTLS gets no login in
  // clear; without a secure connection he chose clear, and it does.
  const size_t hisLogins = his.Logins().size();
  ASSERT_EQ(m_admin->SetupSmtpServer("127.0.0.1", "mailer", "mail pw", "qv@qv.test", his.Port(), 0, 1, 1, 1, &status),
            1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(his.Logins().size(), hisLogins);
  ASSERT_TRUE(setUp());
}

TEST_F(SettingClasses, AStoredDatabasePasswordFollowsItsDataSource) {
  auto setUp = [&] {
    auto user = Stored();
    user->SetOdbcDataSource("QvHis");
    user->SetOdbcUser("dbuser");
    user->SetOdbcPassword("db pw");
    return m_admin->SetUserConfig(user.get(), KVX_CFG_PART_ALL) == 1 && Stored()->IsOdbcPasswordSet();
  };
  auto configurer = As("configurer");
  ASSERT_NE(configurer, nullptr);
  auto web = Web("configurer");
  ASSERT_NE(web, nullptr);
  const std::string cleared = "The stored ODBC password is cleared";

  // The same data source saved again keeps it.
  ASSERT_TRUE(setUp());
  web->Post("setup_odbc", "", "odbc_data_source=QvHis&odbc_user=dbuser&odbc_password=");
  EXPECT_TRUE(Stored()->IsOdbcPasswordSet());

  struct Case {
    const char* what;
    std::function<bool()> change;
  } cases[] = {
      {"data source on the web page",
       [&] {
         return QvHas(web->Post("setup_odbc", "", "odbc_data_source=QvTheirs&odbc_user=dbuser&odbc_password="), cleared);
       }},
      {"user name on the web page",
       [&] {
         return QvHas(web->Post("setup_odbc", "", "odbc_data_source=QvHis&odbc_user=theirs&odbc_password="), cleared);
       }},
      {"data source in the configuration sent back",
       [&] {
         auto user = Stored();
         user->SetOdbcDataSource("QvTheirs");
         return configurer->SetUserConfig(user.get(), KVX_CFG_PART_ALL) == 1 && m_server.Process().WaitFor(cleared);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUp());
    EXPECT_TRUE(c.change());
    EXPECT_FALSE(Stored()->IsOdbcPasswordSet());
  }
}

TEST_F(SettingClasses, AStoredSharePasswordFollowsItsShareAndUserName) {
  auto seed = [&] {
    KVX_NetShareList shares;
    auto* share = new KVX_NetShareInfo();
    share->SetShareName("//nas/his");
    share->SetUseCustomLogin(1);
    share->SetUserName("bob");
    share->SetPassword("share pw");
    return shares.AddShare(share) && m_admin->SetNetShareList(&shares) == 1;
  };
  // Whether the server holds a password for the share, as a client sees it.
  auto passwordSet = [&] {
    KVX_ConfigObj* raw = nullptr;
    if (m_admin->GetNetShareList(&raw) != 1) return -1;
    std::unique_ptr<KVX_ConfigObj> list(raw);
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      uint32_t set = 0;
      if (static_cast<KVX_ConfigObj*>(field)->GetField("PasswordSet", &set)) return static_cast<int>(set);
    }
    return -1;
  };
  auto configurer = As("configurer");
  ASSERT_NE(configurer, nullptr);
  const struct {
    const char* what;
    const char* user;
    int set;
  } cases[] = {{"sent back as it is", "bob", 1}, {"another user name", "eve", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(seed());
    ASSERT_EQ(passwordSet(), 1);
    KVX_NetShareList shares;
    ASSERT_TRUE(configurer->GetNetShareList(&shares));
    KVX_NetShareInfo* share = nullptr;
    ASSERT_TRUE(shares.GetShare("//nas/his", &share));
    share->SetUserName(c.user);
    ASSERT_EQ(configurer->SetNetShareList(&shares), 1);
    EXPECT_EQ(passwordSet(), c.set);
  }
}

TEST_F(SettingClasses, TheLogFoldersAreTheAdministratorsToChoose) {
  if (geteuid() != 0) GTEST_SKIP() << "a root folder of the system's stand-in: needs root";
  RootFolder system;
  ASSERT_FALSE(system.Path().empty());
  const std::string inUse = Stored()->GetErrorLogDirectory();
  const std::string file = Exported("logs.qvx", [&](KVX_ConfigObj* config) {
    SetLeaf(config, KVX_KEY_ERROR_LOG_DIRECTORY, system.Path());
    SetLeaf(config, KVX_KEY_TASK_LOG_DIRECTORY, system.Path());
  });
  ASSERT_FALSE(file.empty());
  auto configurer = As("configurer");
  ASSERT_NE(configurer, nullptr);
  const std::string kept = "The error log folder is kept as it was (";

  struct Door {
    const char* what;
    std::function<bool()> run;
  } doors[] = {
      {"the client's options",
       [&] {
         auto user = Stored();
         user->SetErrorLogDirectory(system.Path().c_str());
         user->SetMessageLogDirectory(system.Path().c_str());
         return configurer->SetUserConfig(user.get(), KVX_CFG_PART_ALL) == 1;
       }},
      {"the tool's import",
       [&] {
         const QvToolRun run = Tool({"-server_import_config", file}, "both");
         EXPECT_TRUE(QvHas(run.out, "the error log folder, the task log folder.")) << run.out << run.err;
         return run.exitCode == 0;
       }},
      {"the web's restore", [&] {
         auto web = Web("both");
         return web != nullptr && QvHas(web->Restore(QvReadBytes(file)), "only the administrator chooses a folder");
       }},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.what);
    const size_t before = m_server.Process().Output().size();
    EXPECT_TRUE(door.run());
    EXPECT_TRUE(m_server.Process().WaitFor(kept));
    EXPECT_NE(m_server.Process().Output().find(kept, before), std::string::npos);
    auto stored = Stored();
    EXPECT_EQ(stored->GetErrorLogDirectory(), inUse);
    EXPECT_NE(stored->GetTaskLogDirectory(), system.Path());
    EXPECT_NE(stored->GetMessageLogDirectory(), system.Path());
    EXPECT_TRUE(system.Empty());
  }
  // He chooses it himself.
  auto user = Stored();
  user->SetErrorLogDirectory(system.Path().c_str());
  ASSERT_EQ(m_admin->SetUserConfig(user.get(), KVX_CFG_PART_ALL), 1) << m_admin->GetRefusalReason();
  EXPECT_EQ(Stored()->GetErrorLogDirectory(), system.Path());
}

TEST_F(SettingClasses, ARefusedChangeIsTheAccountsWarningNotTheServersError) {
  // "Configure Server" sends back a command with a program action: only
  // the administrator sets one.
  uint32_t id = 0;
  ASSERT_EQ(m_admin->AddCommand("mine", &id), 1);
  auto user = Stored();
  KVX_SizeCommand* stored = nullptr;
  ASSERT_TRUE(user->GetCommand(id, &stored));
  ASSERT_TRUE(QvAddAction(stored, 5, "/usr/bin/touch /tmp/qvclass-never"));
  auto configurer = As("configurer");
  ASSERT_NE(configurer, nullptr);
  EXPECT_EQ(configurer->SetUserConfig(user.get(), KVX_CFG_PART_ALL), 0);
  EXPECT_TRUE(QvHas(configurer->GetRefusalReason(), "only the administrator may set it"));
  ServerProcess& log = m_server.Process();
  EXPECT_TRUE(log.WaitFor("User \"configurer\" from 127.0.0.1."));
  EXPECT_EQ(QvCountLogLines(log.Output(), " W ", "The configuration is not saved: command \"mine\""), 1u);
  EXPECT_EQ(QvCountLogLines(log.Output(), "ERR", "The configuration is not saved"), 0u);
}

}  // namespace
