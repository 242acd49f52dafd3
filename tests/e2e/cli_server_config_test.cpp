// Accounts, the configuration sent back and forth, and share mapping,
// driven by the tool. No password the test used may show up anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "e2e/cli_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"

namespace {

constexpr const char* kUserPassword = "U-secret 81";
constexpr const char* kOdbcPassword = "Odbc-secret 82";

class CliServerConfig : public QvCliServerTest {
 protected:
  bool CanLogIn(const char* user, const char* password) { return m_server.Login(user, password) != nullptr; }
  // The file's field set to another number.
  bool SaveChanged(const std::string& from, const char* field, const char* value, const std::string& to) {
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    KVX_Field* leaf = nullptr;
    return object.Load(from.c_str(), &error) && object.GetFieldByName(field, &leaf) &&
           leaf->SetValueText(value, static_cast<uint32_t>(strlen(value))) &&
           object.Save(to.c_str(), 1011, 9, &error);
  }
  bool CommandExists(const char* name) {
    auto admin = m_server.Login();
    uint32_t exists = 0, id = 0;
    return admin != nullptr && admin->IsCommandExists(name, &exists, &id) && exists != 0;
  }
};

TEST_F(CliServerConfig, AccountsAddedListedAndDeleted) {
  RunTable("config.txt", {
                             {"add user",
                              {"-server_add_user", "-user_name", "u", "-user_password_file",
                               QvPasswordFile(m_toolHome.Path(), kUserPassword)},
                              0},
                             {"add user again",
                              {"-server_add_user", "-user_name", "u", "-user_password_file",
                               QvPasswordFile(m_toolHome.Path(), "x")},
                              1},
                             {"add user without password", {"-server_add_user", "-user_name", "v"}, 1},
                             {"show users", {"-server_show_users"}, 0},
                         });
  EXPECT_TRUE(CanLogIn("u", kUserPassword));
  QvToolRun log = Run({"-server_debug_log"});
  EXPECT_EQ(log.exitCode, 0);
  for (const std::string& text : {m_runs["show users"].out, log.out, log.err}) {
    EXPECT_FALSE(QvHas(text, kUserPassword)) << text;
    EXPECT_FALSE(QvHas(text, kQvAdminPassword)) << text;
  }
  RunTable("config.txt", {
                             {"delete user", {"-server_delete_user", "-user_name", "u"}, 0},
                             {"delete user again", {"-server_delete_user", "-user_name", "u"}, 1},
                         });
  EXPECT_FALSE(CanLogIn("u", kUserPassword));
}

TEST_F(CliServerConfig, ConfigurationExportedWithoutSecretsAndImported) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("u", kUserPassword, 1, &id));
  {
    // A reversible secret of the server's own.
    KVP_Config product(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&product, &params);
    ASSERT_TRUE(admin->GetProductConfig(&product));
    ASSERT_TRUE(admin->GetUserConfig(&product, &user));
    user.SetOdbcPassword(kOdbcPassword);
    ASSERT_TRUE(admin->SetUserConfig(&user, KVX_CFG_PART_EMAIL_ODBC));
  }
  const std::string file = m_tree.At("c.qvx");
  RunTable("config.txt", {
                             {"export without file", {"-server_export_config"}, 1},
                             {"export", {"-server_export_config", file}, 0},
                         });
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = QvReadBytes(file);
  for (const char* secret : {kUserPassword, kOdbcPassword, kQvAdminPassword}) EXPECT_FALSE(QvHas(bytes, secret));
  KVX_ConfigObj exported("UserConfig");
  uint32_t error = 0;
  ASSERT_TRUE(exported.Load(file.c_str(), &error));
  uint32_t odbcSet = 0;
  EXPECT_TRUE(exported.GetField(KVX_KEY_ODBC_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, &odbcSet));
  EXPECT_EQ(odbcSet, 1u);

  // Files the server cannot take leave it as it was.
  uint32_t keepId = 0;
  ASSERT_TRUE(admin->AddCommand("Keep", &keepId));
  ASSERT_TRUE(SaveChanged(file, KVX_KEY_PRODUCT_TYPE, "134", m_tree.At("other-product.qvx")));
  ASSERT_TRUE(SaveChanged(file, KVX_KEY_FILE_TYPE, "1010", m_tree.At("other-type.qvx")));
  RunTable("config.txt", {
                             {"import other product", {"-server_import_config", m_tree.At("other-product.qvx")}, 1},
                             {"import other file type", {"-server_import_config", m_tree.At("other-type.qvx")}, 1},
                             {"import missing", {"-server_import_config", m_tree.At("none.qvx")}, 1},
                         });
  EXPECT_TRUE(CommandExists("Keep"));
  // A text past the record it fills is refused by name, never cut: an SMTP
  // server of 300 bytes, an address whose last letter crosses byte 259.
  const struct {
    const char* key;
    std::string value;
  } tooLong[] = {{KVX_KEY_EMAIL_SERVER, std::string(300, 's')},
                 {KVX_KEY_EMAIL_ADDRESS, std::string(258, 'a') + "\xC3\xA9"}};
  for (const auto& one : tooLong) {
    SCOPED_TRACE(one.key);
    const std::string changed = m_tree.At(std::string("long-") + one.key + ".qvx");
    ASSERT_TRUE(SaveChanged(file, one.key, one.value.c_str(), changed));
    QvToolRun refused = Run({"-server_import_config", changed});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(QvHas(refused.out, "The specified configuration file cannot be imported: " + std::string(one.key) +
                                       " is too long: at most 259 bytes.\n"))
        << refused.out;
    EXPECT_TRUE(CommandExists("Keep"));
  }

  RunTable("config.txt", {{"import", {"-server_import_config", file}, 0}});
  // The file's commands replaced the server's; accounts and secrets stayed.
  EXPECT_FALSE(CommandExists("Keep"));
  EXPECT_TRUE(CanLogIn("u", kUserPassword));
  EXPECT_TRUE(CanLogIn(kQvAdminUser, kQvAdminPassword));
  auto again = m_server.Login();
  ASSERT_NE(again, nullptr);
  KVX_ConfigObj* sent = nullptr;
  ASSERT_TRUE(again->GetUserConfig(&sent));
  std::unique_ptr<KVX_ConfigObj> received(sent);
  odbcSet = 0;
  EXPECT_TRUE(received->GetField(KVX_KEY_ODBC_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, &odbcSet));
  EXPECT_EQ(odbcSet, 1u) << "the stored ODBC password was kept";
}

TEST_F(CliServerConfig, ShareMapping) {
  RunTable("config.txt", {
                             {"share without name", {"-server_map_network_share"}, 1},
                             {"share not a share", {"-server_map_network_share", "-share_name", "x"}, 1},
                             {"share nobody serves",
                              {"-server_map_network_share", "-share_name", "//127.0.0.1:" + std::to_string(FreePort()) +
                                                                             "/none"},
                              1,
                              true,
                              true},
                         });
  // A reason is given, whatever the machine says it is.
  const std::string& out = m_runs["share nobody serves"].out;
  const size_t open = out.find("Cannot map the specified network share (");
  ASSERT_NE(open, std::string::npos);
  const size_t close = out.find(").\n", open);
  ASSERT_NE(close, std::string::npos) << out;
  EXPECT_GT(close, open + strlen("Cannot map the specified network share (")) << out;
}

}  // namespace
