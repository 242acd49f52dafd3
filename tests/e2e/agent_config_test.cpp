// The server's configuration, debug log and machine as a client sees them:
// secrets never come back and survive a configuration sent back, the user
// list is changed only by a user manager, the debug log answers from a
// given message on, folders are listed without following links, and the
// server stops and restarts on request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "e2e/cli_tool.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Password.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// An object received from the server, freed when it goes.
struct Reply {
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

// The codec bytes of an object as it travelled: names and values as they are.
std::string Bytes(const KVX_ConfigObj* object) {
  // A null object gives an empty string. A check that some text is absent therefore proves
  // something only after the call that fetched the object is known to have succeeded.
  std::string bytes;
  if (object != nullptr) {
    EXPECT_EQ(object->EncodeRecord(&bytes), 1);
  }
  return bytes;
}

bool Holds(const KVX_ConfigObj* object, const std::string& text) {
  // Searches the whole encoded object, nested parts included, so a text is found whatever field it
  // is in.
  return Bytes(object).find(text) != std::string::npos;
}

std::string Text(const KVX_ConfigObj* object, const char* name) {
  char text[4096] = {};
  object->GetField(name, text, sizeof text);
  return text;
}

// Replaces (or adds) a text field.
void Put(KVX_ConfigObj* object, const char* name, const char* value) {
  // An existing field is changed in place, so the object keeps its other fields and is sent back
  // as the server gave it. A failed ASSERT in here returns from this helper alone; the calling
  // test goes on.
  KVX_Field* field = nullptr;
  if (object->GetFieldByName(name, &field) && field != nullptr)
    ASSERT_EQ(field->SetValueText(value, static_cast<uint32_t>(strlen(value))), 1);
  else
    ASSERT_EQ(object->AddField(name, value, 0), 1);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search moves on by one character after each match, so overlapping matches count too: "aa"
  // is found twice in "aaa". The texts counted here cannot overlap themselves.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A profile in the server's data root holding user records, written before
// the server starts.
struct UserRecord {
  const char* name;
  const char* password;
  uint32_t permissions;
};
// Builds the profile with the product's own classes, so the server reads it like one it saved
// itself. The call belongs after the AdminServer object is made, which provides the data root, and
// before its Start, so that the accounts exist when the server loads them.
bool WriteUsers(const std::vector<UserRecord>& users) {
  KVX_ConfigObj params("Params");
  KVP_Config config(135);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error)) return false;
  KVX_SizeConfigUser user(&config, &params);
  // The defaults are filled in first, so the saved profile is complete and differs from a new one
  // just in its user list.
  if (!user.Init(&config, nullptr, &error) || !user.InitDefConfig(&config)) return false;
  KVX_ConfigObj list("UserList");
  for (const UserRecord& record : users) {
    std::string verifier;
    // The record stores a verifier made from the password, not the password, which is the form a
    // login is checked against.
    if (!KVX_MakePasswordVerifier(record.password, 1000, &verifier)) return false;
    KVX_ConfigObj* node = list.AddConfigObj("User");
    node->AddField("UserName", record.name, 0);
    node->AddField("Password", verifier.c_str(), 0);
    node->AddField("Permissions", record.permissions, 0);
  }
  // The profile is saved only if the whole list was read, so a failure leaves no half-made
  // profile.
  return user.GetUserList()->Deserialize(&list) == 1 && user.SaveConfig(&error) == 1;
}

// The user configuration as the server stored it (its data root is this
// process's QUORVELLA_HOME, so sealed secrets open).
struct StoredProfile {
  // The order of these members matters: user is built from the addresses of config and params, so
  // they have to be constructed before it and destroyed after it.
  KVX_ConfigObj params{"Params"};
  KVP_Config config{135};
  KVX_SizeConfigUser user{&config, &params};
  bool Load() {
    uint32_t error = 0;
    return config.Init("quorvl", &error) && user.Init(&config, nullptr, &error) && user.LoadConfig(&config, &error);
  }
};

TEST(AgentConfig, DebugLogAnswersFromAMessageOnAndClears) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  uint32_t session = 0;
  Reply all;
  // The qualified name calls the base class method that hands over the object as received, so the
  // checks see what travelled and not a typed copy. With KVX_NO_ID for both ids the answer reaches
  // back to the start of the log.
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetDebugLog(KVX_NO_ID, KVX_NO_ID, &session, &all.object), 1);
  EXPECT_TRUE(Holds(all.object, "Initialization Completed"));
  uint32_t last = 0;
  ASSERT_TRUE(all.object->GetField("LastMessageId", &last));

  // Suspending serves here as a way to put one new, known message into the log after the last id
  // was read.
  ASSERT_EQ(admin->Suspend(), 1);
  EXPECT_TRUE(server.Process().WaitFor("Quorvella Suspended")) << server.Process().Output();
  Reply since;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetDebugLog(last, KVX_NO_ID, &session, &since.object), 1);
  EXPECT_TRUE(Holds(since.object, "Quorvella Suspended"));
  EXPECT_FALSE(Holds(since.object, "Initialization Completed"));

  ASSERT_EQ(admin->ClearDebugLog(), 1);
  EXPECT_TRUE(server.Process().WaitFor("Clear Debug Log"));
  // Starts out equal to the old session number, so the two can differ only if the call wrote a new
  // one. A client can tell by this that its last message id belongs to a log that was cleared.
  uint32_t newSession = session;
  Reply cleared;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetDebugLog(KVX_NO_ID, KVX_NO_ID, &newSession, &cleared.object), 1);
  EXPECT_NE(newSession, session);
  // Clearing is logged itself, so the new log is not empty: it has this message and none from
  // before.
  EXPECT_TRUE(Holds(cleared.object, "Clear Debug Log"));
  EXPECT_FALSE(Holds(cleared.object, "Quorvella Suspended"));
}

TEST(AgentConfig, ProductConfigurationAndCustomRulesGoBackAndForth) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  Reply product;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetProductConfig(&product.object), 1);
  Put(product.object, KVX_KEY_WEB_SERVER_NAME, "web.qv.test");
  ASSERT_EQ(admin->KVX_QuorvellaClient::SetProductConfig(product.object), 1);
  EXPECT_TRUE(server.Process().WaitFor("Product Configuration File Saved"));
  // Another product's configuration is refused: the server could not start with it.
  Put(product.object, KVX_KEY_PRODUCT_TYPE, "999");
  Put(product.object, KVX_KEY_WEB_SERVER_NAME, "other.qv.test");
  // Two fields were changed, the product type and the server name. Reading both back below shows
  // that a refused configuration is dropped as a whole, including the field that would have been
  // fine alone.
  EXPECT_EQ(admin->KVX_QuorvellaClient::SetProductConfig(product.object), 0);
  EXPECT_TRUE(server.Process().WaitFor("Cannot deserialize configuration object"));
  Reply now;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetProductConfig(&now.object), 1);
  EXPECT_EQ(Text(now.object, KVX_KEY_PRODUCT_TYPE), "135");
  EXPECT_EQ(Text(now.object, KVX_KEY_WEB_SERVER_NAME), "web.qv.test");

  Reply rules;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetCustomRulesObj(&rules.object), 1);
  const std::string before = Bytes(rules.object);
  ASSERT_EQ(admin->KVX_QuorvellaClient::SetCustomRulesObj(rules.object), 1);
  // A rule list that cannot be read leaves the rules as they were.
  KVX_ConfigObj broken("RuleSetObj");
  KVX_ConfigObj* list = broken.AddConfigObj("Broken");
  ASSERT_NE(list, nullptr);
  list->AddField("Rules", "not a rule list", 0);
  EXPECT_EQ(admin->KVX_QuorvellaClient::SetCustomRulesObj(&broken), 0);
  EXPECT_TRUE(server.Process().WaitFor("Cannot deserialize custom rules"));
  Reply after;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetCustomRulesObj(&after.object), 1);
  // Comparing the encoded bytes covers every rule and its order, so a partly applied list would
  // show up as well.
  EXPECT_EQ(Bytes(after.object), before);
}

TEST(AgentConfig, ServerMachineFoldersAndVolumes) {
  QvCliTree tree;
  ASSERT_FALSE(tree.Path().empty());
  ASSERT_EQ(mkdir((tree.Path() + "/sub").c_str(), 0755), 0);
  // One link leads to a folder inside the tree and one to a file outside it, so both kinds can be
  // checked for being followed.
  ASSERT_EQ(symlink("sub", (tree.Path() + "/to-sub").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", (tree.Path() + "/to-passwd").c_str()), 0);

  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();

  // Before login the machine stays closed, and nothing stops.
  {
    auto anonymous = server.Connect();
    ASSERT_NE(anonymous, nullptr);
    Reply directory, setup;
    uint32_t code = 0;
    // A return of 0 means the request was refused. That differs from a folder that cannot be read,
    // where the call returns 1 and the code tells why.
    EXPECT_EQ(anonymous->KVX_QuorvellaClient::GetDirectory(tree.Path().c_str(), "*", 0, 0, 0, &code,
                                                           &directory.object),
              0);
    EXPECT_EQ(anonymous->GetSmtpServerSetup(&setup.object), 0);
    EXPECT_EQ(anonymous->StopServer(), 0);
    EXPECT_TRUE(server.Process().WaitFor("Quorvella Server authentication failed."));
  }

  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  KVX_Directory listing;
  uint32_t code = 0;
  ASSERT_EQ(admin->GetDirectory(tree.Path().c_str(), "*", 0, 0, 0, &code, &listing), 1);
  EXPECT_EQ(code, 1u);
  EXPECT_TRUE(listing.IsDirExists("sub"));
  // Links are entries of their own: listed as files, never followed.
  EXPECT_TRUE(listing.IsFileExists("to-sub"));
  EXPECT_FALSE(listing.IsDirExists("to-sub"));
  tagKVX_DIR_ITEM* link = nullptr;
  ASSERT_TRUE(listing.GetFile("to-passwd", &link));
  // The size of a link is the length of its target text, here 11 for /etc/passwd. The size of the
  // file it leads to would mean the link had been followed.
  EXPECT_EQ(link->size, strlen("/etc/passwd"));
  EXPECT_NE(link->attributes & 0x400u, 0u);

  // A folder that is not there is an answer: empty listing, the system's code.
  Reply missing;
  // Reset because the listing above left 1 in it; the 2 expected below, the system's code for no
  // such file or directory, must come from this call.
  code = 0;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetDirectory((tree.Path() + "/gone").c_str(), "*", 0, 0, 0, &code,
                                                     &missing.object),
            1);
  EXPECT_EQ(code, 2u);
  ASSERT_NE(missing.object, nullptr);
  EXPECT_EQ(missing.object->GetHead(), nullptr);

  KVX_DiskVolumeList volumes;
  ASSERT_EQ(admin->GetDiskVolumeList(&volumes), 1);
  EXPECT_TRUE(volumes.GetDiskVolume("/", nullptr));
}

TEST(AgentConfig, SecretsNeverTravelAndSurviveTheConfigurationSentBack) {
  AdminServer server;
  ASSERT_TRUE(WriteUsers({{"settings", "settings pw", 32u}}));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  // Marker passwords for the mail account, the database, a share and an account.
  uint32_t status = 0;
  ASSERT_EQ(admin->SetupSmtpServer("127.0.0.1", "mailer", "MARK-SMTP", "qv@qv.test", 2525, 0, 0, 1, 0, &status), 1);
  ASSERT_EQ(status, 1u);
  KVX_ConfigObj params("Params");
  KVP_Config product(135);
  {
    // The configuration is fetched, changed in two places and sent back whole, as a client does
    // it. The mail password set just before has to survive this round trip as well.
    KVX_SizeConfigUser copy(&product, &params);
    ASSERT_EQ(admin->GetUserConfig(&product, &copy), 1);
    copy.SetOdbcPassword("MARK-ODBC");
    ASSERT_TRUE(copy.GetUserList()->AddUser("marked", "MARK-ACCOUNT", 1u, nullptr));
    ASSERT_EQ(admin->SetUserConfig(&copy, KVX_CFG_PART_ALL), 1);
  }
  {
    KVX_NetShareList shares;
    auto* share = new KVX_NetShareInfo();
    share->SetShareName("//files.qv.test/data");
    share->SetUseCustomLogin(1);
    share->SetUserName("reader");
    share->SetPassword("MARK-SHARE");
    ASSERT_TRUE(shares.AddShare(share));
    ASSERT_EQ(admin->SetNetShareList(&shares), 1);
  }

  Reply config, shares, smtp;
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetUserConfig(&config.object), 1);
  ASSERT_EQ(admin->KVX_QuorvellaClient::GetNetShareList(&shares.object), 1);
  ASSERT_EQ(admin->GetSmtpServerSetup(&smtp.object), 1);
  // All the marker passwords begin with MARK-, so one search per reply covers each of them in any
  // field. The share name is looked for afterwards to show that the replies do hold the data and
  // are not just empty.
  for (const KVX_ConfigObj* reply : {config.object, shares.object, smtp.object}) EXPECT_FALSE(Holds(reply, "MARK-"));
  EXPECT_TRUE(Holds(shares.object, "//files.qv.test/data"));
  EXPECT_EQ(Text(smtp.object, "SMTP Password"), "********");

  // What a client exported comes back without secrets; the server keeps them.
  ASSERT_EQ(admin->KVX_QuorvellaClient::SetUserConfig(config.object, KVX_CFG_PART_ALL), 1);
  ASSERT_EQ(admin->KVX_QuorvellaClient::SetNetShareList(shares.object), 1);

  // A user without the user-manager bit saves the rest, never the accounts.
  auto settings = server.Login("settings", "settings pw");
  ASSERT_NE(settings, nullptr);
  {
    KVX_SizeConfigUser copy(&product, &params);
    ASSERT_EQ(settings->GetUserConfig(&product, &copy), 1);
    // Three changes to accounts are tried in one save: a new user, more rights for the sender and
    // a new administrator password. The date format is the one change this user may make.
    ASSERT_TRUE(copy.GetUserList()->AddUser("intruder", "intruder pw", 0xFFFFFFFFu, nullptr));
    KVX_KvpUser* self = nullptr;
    ASSERT_TRUE(copy.GetUserList()->GetUser("settings", &self));
    self->SetPermissions(0xFFFFFFFFu);
    // Nor the default account.
    copy.SetServerPassword("intruder admin pw");
    copy.SetReportsDateFormat(7);
    // The save is reported as done although the account changes were left out, so the return value
    // proves nothing about them. The logins and the stored profile below do.
    ASSERT_EQ(settings->SetUserConfig(&copy, KVX_CFG_PART_ALL), 1);
  }
  EXPECT_TRUE(server.Process().WaitFor("Product Configuration File Saved"));
  EXPECT_EQ(server.Login("intruder", "intruder pw"), nullptr);
  EXPECT_EQ(server.Login(kQvAdminUser, "intruder admin pw"), nullptr);
  EXPECT_NE(server.Login(), nullptr);

  // The server is stopped and has exited before its profile is opened, so nothing is still being
  // written while the test reads it.
  ASSERT_EQ(admin->StopServer(), 1);
  ASSERT_EQ(server.Process().Wait(), 0) << server.Process().Output();

  StoredProfile stored;
  ASSERT_TRUE(stored.Load());
  EXPECT_STREQ(stored.user.GetEmailPassword(), "MARK-SMTP");
  EXPECT_STREQ(stored.user.GetOdbcPassword(), "MARK-ODBC");
  KVX_NetShareInfo* share = nullptr;
  ASSERT_TRUE(stored.user.GetNetShares()->GetShare("//files.qv.test/data", &share));
  EXPECT_STREQ(share->GetPassword(), "MARK-SHARE");
  KVX_KvpUser* marked = nullptr;
  ASSERT_TRUE(stored.user.GetUserList()->GetUser("marked", &marked));
  EXPECT_TRUE(marked->CheckPassword("MARK-ACCOUNT"));
  EXPECT_FALSE(stored.user.GetUserList()->IsUserExists("intruder"));
  KVX_KvpUser* self = nullptr;
  ASSERT_TRUE(stored.user.GetUserList()->GetUser("settings", &self));
  EXPECT_EQ(self->GetPermissions(), 32u);
  // The new date format shows that this user's save was really applied. Without this check, a
  // server that ignored the whole save would pass the account checks above.
  EXPECT_EQ(stored.user.GetReportsDateFormat(), 7u);
}

// A console server run by an unprivileged account (nobody when the test
// runs as root, else the test's own).
class UnprivilegedServer {
 public:
  ~UnprivilegedServer() {
    // The test for a positive id matters: kill with -1, the value before a start and after a
    // failed fork, would signal every process the account may signal.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      // Collects the ended child, which would otherwise stay as a zombie until the test program
      // exits.
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
  }
  bool Start(const QvTempHome& home) {
    m_port = FreePort();
    const std::string file = home.File("admin.pw");
    if (!QvWriteBytes(file, std::string(kQvAdminPassword) + "\n")) return false;
    std::vector<std::string> args;
    if (geteuid() == 0) {
      // The home and the password file were made by root, so they are given to the account the
      // server will run as; it has to read the file and write its data there. Clearing the groups
      // takes away the ones inherited from root.
      if (chown(home.Path().c_str(), 65534, 65534) != 0 || chown(file.c_str(), 65534, 65534) != 0) return false;
      args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    args.insert(args.end(), {QV_QVSERVER, "-console", "-listen_address", "127.0.0.1", "-control_port",
                             std::to_string(m_port), "-admin_password_file", file});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until execv.
    // The list has to end with a null pointer.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execv(argv[0], argv.data());
      // Reached only when execv failed. _exit leaves at once, so the child does not run the exit
      // handlers or flush the buffers it copied from the test program.
      _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the server has gone, and WaitFor can
    // stop early instead of using up its time.
    close(fds[1]);
    m_output = fds[0];
    return WaitFor("Initialization Completed");
  }
  bool WaitFor(const std::string& text, int ms = 30000) {
    // Text collected earlier is searched first, so a message that was already read is found at
    // once. The limit counts rounds of up to 100 ms, not clock time: 30000 allows 300 rounds, and
    // a round that finds data ready uses one up too.
    for (int waited = 0; m_text.find(text) == std::string::npos && waited < ms; waited += 100) {
      pollfd entry = {m_output, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_output, buffer, sizeof buffer);
      // End of output or a read error ends the wait; the search after the loop still covers what
      // was read before it.
      if (n <= 0) break;
      m_text.append(buffer, static_cast<size_t>(n));
    }
    return m_text.find(text) != std::string::npos;
  }
  const std::string& Text() const { return m_text; }
  std::unique_ptr<KVX_QuorvellaInterface> Login() const {
    auto client = std::make_unique<KVX_QuorvellaInterface>();
    uint32_t status = 0, userId = 0, permissions = 0;
    if (!client->Connect("127.0.0.1", m_port, 10000, &status)) return nullptr;
    // Login can succeed as a call and still refuse the user, which the status tells, so both are
    // checked. The caller gets null for a failed connection and for a refusal alike.
    if (!client->Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) || status != 1) return nullptr;
    return client;
  }

 private:
  pid_t m_pid = -1;
  int m_output = -1;
  uint16_t m_port = 0;
  std::string m_text;
};

TEST(AgentConfig, NetworkDrivesRefuseUnsafeNamesAndNeedRoot) {
  {
    AdminServer server;
    ASSERT_TRUE(server.Start()) << server.Process().Output();
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    struct Case {
      const char* what;
      const char* localName;
      const char* userName;
    } cases[] = {
        {"local name leaving the mount folder", "../x", ""},
        {"local name with a separator", "a/b", ""},
        {"user name with a line break", "", "guest\nuid=0"},
    };
    // The data root's parent is shared with other programs: only what these
    // calls would add there counts.
    struct stat st;
    const bool besideBefore = lstat((server.Home().Path() + "/../x").c_str(), &st) == 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      uint32_t status = 9, error = 0;
      // The call itself returns 1, and the refusal is in the answer: status 0 with 22, the
      // system's code for an invalid argument. This is expected whichever account runs the test,
      // so names are checked before the need for root.
      ASSERT_EQ(admin->ConnectNetworkDrive(c.localName, "//127.0.0.1/data", c.userName, "pw", &status, &error), 1);
      EXPECT_EQ(status, 0u);
      EXPECT_EQ(error, 22u);
    }
    // Nothing was made for them, inside the data root or beside it.
    EXPECT_NE(lstat((server.Home().Path() + "/x").c_str(), &st), 0);
    if (!besideBefore) EXPECT_NE(lstat((server.Home().Path() + "/../x").c_str(), &st), 0);
    EXPECT_NE(lstat((server.Home().Path() + "/mnt/a").c_str(), &st), 0);

    // Only drives this server connected can be disconnected.
    uint32_t status = 9, error = 0;
    ASSERT_EQ(admin->DisconnectNetworkDrive("/", 1, &status, &error), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(error, 2u);

    Reply letters;
    ASSERT_EQ(admin->KVX_QuorvellaClient::GetAvailableDiskLetters(&letters.object), 1);
    ASSERT_NE(letters.object, nullptr);
    EXPECT_EQ(letters.object->GetHead(), nullptr);
  }

  QvTempHome home;
  UnprivilegedServer server;
  ASSERT_TRUE(server.Start(home)) << server.Text();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr) << server.Text();
  uint32_t status = 9, error = 0;
  // The names are acceptable here, so the refusal can only come from the missing rights: 1 is the
  // system's code for an operation not permitted.
  ASSERT_EQ(admin->ConnectNetworkDrive("", "//127.0.0.1/data", "", "", &status, &error), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(error, 1u);
  EXPECT_TRUE(server.WaitFor("Mounting network shares needs the server to run as root")) << server.Text();
}

TEST(AgentConfig, RestartServesAgainAndStopEndsTheServer) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  ASSERT_EQ(admin->RestartServer(), 1);
  ASSERT_TRUE(server.Process().WaitFor(" W ")) << server.Process().Output();
  ASSERT_TRUE(server.Process().WaitFor("------------ SERVER RESTART COMMAND ------------"));
  const std::string& output = server.Process().Output();
  const size_t line = output.find("------------ SERVER RESTART COMMAND ------------");
  // Finds the start of the line that holds the message and checks that it begins with the W mark.
  // If the message were on the first line, rfind would give npos, and adding 1 makes that 0, the
  // right start.
  EXPECT_EQ(output.substr(output.rfind('\n', line) + 1, 3), " W ");
  // Waits for up to 200 rounds of 50 ms, about 10 seconds, until the start message has appeared a
  // second time: once for the first start and once for the restart within the same process.
  for (int i = 0; i < 200 && Count(server.Process().Output(), "Started on") < 2; ++i) usleep(50000);
  ASSERT_EQ(Count(server.Process().Output(), "Started on"), 2u) << server.Process().Output();
  for (int i = 0; i < 200 && Count(server.Process().Output(), "Initialization Completed") < 2; ++i) usleep(50000);

  // The old connection went with the old serving parts; a new one works.
  std::unique_ptr<KVX_QuorvellaInterface> again;
  // The new start may not accept logins at once, so this tries up to 100 times with 100 ms between
  // tries.
  for (int i = 0; i < 100 && again == nullptr; ++i) {
    again = server.Login();
    if (again == nullptr) usleep(100000);
  }
  ASSERT_NE(again, nullptr) << server.Process().Output();
  uint32_t status = 0;
  ASSERT_EQ(again->GetStatus(&status), 1);
  EXPECT_EQ(status, 1u);

  ASSERT_EQ(again->StopServer(), 1);
  // Exit code 0 shows that a stop on request is an orderly end, also after a restart.
  EXPECT_EQ(server.Process().Wait(), 0) << server.Process().Output();
}

}  // namespace
