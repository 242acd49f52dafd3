// Importing a configuration file with the tool: the server takes only a
// server's configuration, takes accounts and folders only from its own
// exports (another server's, or an export older than the server identity,
// brings its commands but leaves this server's accounts and folders), and
// refuses a file that would leave no account with every permission. A
// refused import changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e/cli_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

constexpr uint32_t kReadReports = 1;

class ConfigImport : public QvCliServerTest {
 protected:
  bool CanLogIn(const char* user, const char* password) { return m_server.Login(user, password) != nullptr; }
  bool CommandExists(const char* name) {
    auto admin = m_server.Login();
    uint32_t exists = 0, id = 0;
    return admin != nullptr && admin->IsCommandExists(name, &exists, &id) && exists != 0;
  }
  // The server's configuration as a client gets it.
  bool Settings(KVX_SizeConfigUser* user, KVP_Config* product) {
    auto admin = m_server.Login();
    return admin != nullptr && admin->GetUserConfig(product, user);
  }
  std::string ReportsDirectory() {
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser user(&product, &params);
    return Settings(&user, &product) ? user.GetReportsDirectory() : "(none)";
  }
  int OsLogon() {
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser user(&product, &params);
    return Settings(&user, &product) ? user.GetEnableOsLogon() : -1;
  }
  // A configuration file copied with edit applied to it.
  static bool Edited(const std::string& from, const std::string& to, const std::function<bool(KVX_ConfigObj*)>& edit) {
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    return object.Load(from.c_str(), &error) && edit(&object) && object.Save(to.c_str(), 1011, 9, &error);
  }
  int Import(const std::string& file) {
    QvToolRun run = Run({"-server_import_config", file});
    return run.exitCode;
  }
};

TEST_F(ConfigImport, TakesServerConfigurationsAndAccountsAndFoldersOnlyFromItsOwn) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("keeper", "Keeper pw 1", kReadReports, &id));
  ASSERT_TRUE(admin->AddCommand("Ours", &id));
  const std::string ours = ReportsDirectory();
  const std::string own = m_tree.At("own.qvx");
  ASSERT_EQ(Run({"-server_export_config", own}).exitCode, 0);

  // Refused, and nothing changes: the tool's own profile (made by its first
  // run), and this server's export changed so that no account could log in
  // (system logons on in a logon mode the server does not know).
  const std::string toolProfile = m_toolHome.File("profile.qvx");
  const std::string locking = m_tree.At("locking.qvx");
  ASSERT_TRUE(Edited(own, locking, [](KVX_ConfigObj* object) {
    KVX_Field* field = nullptr;
    if (!object->GetFieldByName(KVX_KEY_ENABLE_OS_LOGON, &field) || !field->SetValueText("1", 1)) return false;
    return object->GetFieldByName(KVX_KEY_SERVER_LOGON_MODE, &field) && field->SetValueText("9", 1);
  }));
  for (const std::string& file : {toolProfile, locking}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Import(file), 1);
    EXPECT_TRUE(CommandExists("Ours"));
    EXPECT_TRUE(CanLogIn(kQvAdminUser, kQvAdminPassword));
    EXPECT_TRUE(CanLogIn("keeper", "Keeper pw 1"));
    EXPECT_EQ(OsLogon(), 0);
    EXPECT_EQ(ReportsDirectory(), ours);
  }
  EXPECT_TRUE(m_server.Process().WaitFor("The configuration is not a server configuration of this product."));
  EXPECT_TRUE(m_server.Process().WaitFor("The configuration would leave no account with every permission."));

  // Another server's export brings its commands, not its accounts or folders.
  const std::string foreign = m_tree.At("foreign.qvx");
  {
    AdminServer other;
    ASSERT_TRUE(other.Start());
    auto theirs = other.Login();
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(theirs->AddUser("stranger", "Stranger pw 1", 0xFFFFFFFFu, &id));
    ASSERT_TRUE(theirs->AddCommand("Theirs", &id));
    QvToolRun exported = QvRunTool(m_toolHome.Path(), WithLogin({"-server_export_config", foreign}, other.Port()));
    ASSERT_EQ(exported.exitCode, 0) << exported.out << exported.err;
  }
  EXPECT_EQ(Import(foreign), 0);
  EXPECT_TRUE(CommandExists("Theirs"));
  EXPECT_FALSE(CommandExists("Ours"));
  EXPECT_TRUE(CanLogIn("keeper", "Keeper pw 1"));
  EXPECT_FALSE(CanLogIn("stranger", "Stranger pw 1"));
  EXPECT_EQ(ReportsDirectory(), ours);

  // This server's own export brings back its accounts as they were then; an
  // older export of it, without the server's identity, does not.
  ASSERT_TRUE(admin->AddUser("later", "Later pw 1", kReadReports, &id));
  const std::string older = m_tree.At("older.qvx");
  ASSERT_TRUE(Edited(own, older, [](KVX_ConfigObj* object) {
    KVX_Field* field = nullptr;
    if (!object->GetFieldByName(KVX_KEY_SERVER_IDENTITY, &field) || !object->RemoveField(KVX_KEY_SERVER_IDENTITY))
      return false;
    field->Destroy();
    return true;
  }));
  EXPECT_EQ(Import(older), 0);
  EXPECT_TRUE(CommandExists("Ours"));
  EXPECT_TRUE(CanLogIn("later", "Later pw 1"));
  EXPECT_EQ(Import(own), 0);
  EXPECT_TRUE(CommandExists("Ours"));
  EXPECT_FALSE(CommandExists("Theirs"));
  EXPECT_FALSE(CanLogIn("later", "Later pw 1"));
  EXPECT_TRUE(CanLogIn("keeper", "Keeper pw 1"));
  EXPECT_TRUE(CanLogIn(kQvAdminUser, kQvAdminPassword));
  EXPECT_EQ(ReportsDirectory(), ours);
}

// The server's own data file, copied from its data folder as it lies there,
// holds its secrets sealed under the server's key: imported, it leaves the
// administrator's and every other login working, and so does a copy whose
// sealed administrator password this server cannot open.
TEST_F(ConfigImport, TheServersOwnDataFileLeavesEveryLoginWorking) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("keeper", "Keeper pw 1", kReadReports, &id));
  ASSERT_TRUE(admin->AddCommand("Ours", &id));
  const std::string data = m_tree.At("data.qvx");
  ASSERT_TRUE(QvWriteBytes(data, QvReadBytes(m_server.Home().File("profile.qvx"))));
  const std::string unopenable = m_tree.At("unopenable.qvx");
  ASSERT_TRUE(Edited(data, unopenable, [](KVX_ConfigObj* object) {
    KVX_Field* field = nullptr;
    const std::string foreign = "$qv1$" + std::string(96, 'b');
    return object->GetFieldByName(KVX_KEY_SERVER_PASSWORD, &field) &&
           field->SetValueText(foreign.data(), static_cast<uint32_t>(foreign.size()));
  }));
  ASSERT_TRUE(admin->AddCommand("Later", &id));
  for (const std::string& file : {data, unopenable}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Import(file), 0);
    EXPECT_TRUE(CommandExists("Ours"));
    EXPECT_FALSE(CommandExists("Later"));
    EXPECT_TRUE(CanLogIn(kQvAdminUser, kQvAdminPassword));
    EXPECT_TRUE(CanLogIn("keeper", "Keeper pw 1"));
    // The connection that was logged in goes on.
    uint32_t exists = 0;
    EXPECT_TRUE(admin->IsCommandExists("Ours", &exists, &id));
  }
}

// The server's own export with one command given a name that reads as
// another's ("Ours" and "OURS"): the import is refused in the words every
// door that names a command uses, and nothing changes.
TEST_F(ConfigImport, ACommandNamedAsAnothersReadsIsRefused) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddCommand("Ours", &id));
  ASSERT_TRUE(admin->AddCommand("Theirs", &id));
  const std::string own = m_tree.At("own.qvx"), alike = m_tree.At("alike.qvx");
  ASSERT_EQ(Run({"-server_export_config", own}).exitCode, 0);
  ASSERT_TRUE(Edited(own, alike, [](KVX_ConfigObj* object) {
    KVX_ConfigObj* list = nullptr;
    if (!object->GetConfigObj(KVX_KEY_COMMAND_LIST, &list)) return false;
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      auto* command = static_cast<KVX_ConfigObj*>(field);
      char name[KVX_NAME_SIZE] = "";
      KVX_Field* named = nullptr;
      if (!command->GetField(KVX_KEY_NAME, name, sizeof(name)) || std::string(name) != "Theirs" ||
          !command->GetFieldByName(KVX_KEY_NAME, &named))
        continue;
      return named->SetValueText("OURS", 4) != 0;
    }
    return false;
  }));
  const QvToolRun run = Run({"-server_import_config", alike});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.out.find("command name \"OURS\" is refused: it reads as the command \"Ours\""), std::string::npos)
      << run.out << run.err;
  EXPECT_TRUE(CommandExists("Theirs"));
  EXPECT_FALSE(CommandExists("OURS"));
}

}  // namespace
