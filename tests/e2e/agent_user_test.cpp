// Server accounts through the protocol: added accounts log in, no password or
// verifier ever leaves the server, an empty password keeps the old one, the
// users bit guards changes, a deleted or changed account's sessions end at
// once, and a change that cannot be saved is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

constexpr uint32_t kReadReports = 1;
constexpr uint32_t kAddReports = 2;
constexpr uint32_t kRunCommands = 1024;
constexpr uint32_t kManageUsers = 64;

// Every leaf value of an object and its children.
void Values(const KVX_ConfigObj* object, std::vector<std::string>* out) {
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() == KVX_FIELD_TYPE_NODE)
      Values(static_cast<const KVX_ConfigObj*>(field), out);
    else if (field->GetValue() != nullptr)
      out->push_back(field->GetValue());
  }
}

// The user's fields "Password" and "PasswordSet"; no value anywhere holds a verifier.
void ExpectNoSecret(const KVX_ConfigObj* object) {
  std::vector<std::string> values;
  Values(object, &values);
  for (const std::string& value : values) EXPECT_EQ(value.find("pbkdf2"), std::string::npos) << value;
}

std::vector<std::string> UserNames(KVX_QuorvellaInterface* client) {
  KVX_KvpUserList users;
  std::vector<std::string> names;
  if (!client->GetUserList(&users)) return names;
  for (auto* item = users.GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->GetUserNameA());
  return names;
}

TEST(AgentUsers, AccountsLogInAndTheirPasswordsStayOnTheServer) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  uint32_t annId = KVX_NO_ID, bobId = KVX_NO_ID;
  ASSERT_TRUE(admin->AddUser("ann", "ann password 1", kReadReports | kManageUsers, &annId));
  ASSERT_TRUE(admin->AddUser("bob", "bob password 1", kReadReports, &bobId));
  EXPECT_NE(annId, bobId);
  EXPECT_FALSE(admin->AddUser("ann", "again", kReadReports, &annId));
  EXPECT_NE(server.Login("ann", "ann password 1"), nullptr);
  EXPECT_EQ(server.Login("ann", "wrong"), nullptr);

  uint32_t status = 7;
  ASSERT_TRUE(admin->IsUserExists("ann", &status));
  EXPECT_EQ(status, 1u);
  ASSERT_TRUE(admin->IsUserExists("Ann", &status));
  EXPECT_EQ(status, 0u);

  // Replies carry an empty password and whether one is set.
  KVX_ConfigObj* raw = nullptr;
  ASSERT_TRUE(admin->GetUserObj("ann", &raw));
  std::unique_ptr<KVX_ConfigObj> ann(raw);
  char password[KVX_NAME_SIZE] = "x";
  int isSet = 0;
  EXPECT_TRUE(ann->GetField("Password", password, sizeof(password)));
  EXPECT_STREQ(password, "");
  EXPECT_TRUE(ann->GetField("PasswordSet", &isSet));
  EXPECT_EQ(isSet, 1);
  ExpectNoSecret(ann.get());
  ASSERT_TRUE(admin->GetUserListObj(&raw));
  std::unique_ptr<KVX_ConfigObj> list(raw);
  ExpectNoSecret(list.get());
  EXPECT_FALSE(admin->GetUserObj("nobody", &raw));

  // Sent back without a password, ann keeps hers; a new one replaces it.
  KVX_Field* permissions = nullptr;
  ASSERT_TRUE(ann->GetFieldByName("Permissions", &permissions));
  ann->RemoveField("Permissions");
  permissions->Destroy();
  ann->AddField("Permissions", kReadReports | kManageUsers | 1024u, 0);
  ASSERT_TRUE(admin->SetUserObj("ann", ann.get()));
  EXPECT_NE(server.Login("ann", "ann password 1"), nullptr);
  KVX_KvpUserList users;
  ASSERT_TRUE(admin->GetUserList(&users));
  KVX_KvpUser* stored = nullptr;
  ASSERT_TRUE(users.GetUser("ann", &stored));
  EXPECT_EQ(stored->GetPermissions(), kReadReports | kManageUsers | 1024u);
  KVX_ConfigObj change("UserObj");
  change.AddField("Password", "ann password 2", 0);
  change.AddField("Permissions", kReadReports | kManageUsers, 0);
  ASSERT_TRUE(admin->SetUserObj("ann", &change));
  EXPECT_EQ(server.Login("ann", "ann password 1"), nullptr);
  EXPECT_NE(server.Login("ann", "ann password 2"), nullptr);
  EXPECT_FALSE(admin->SetUserObj("nobody", &change));

  // Order.
  ASSERT_EQ(UserNames(admin.get()), (std::vector<std::string>{"ann", "bob"}));
  ASSERT_TRUE(admin->MoveUserUp("bob"));
  EXPECT_EQ(UserNames(admin.get()), (std::vector<std::string>{"bob", "ann"}));
  ASSERT_TRUE(admin->MoveUserDown("bob"));
  EXPECT_EQ(UserNames(admin.get()), (std::vector<std::string>{"ann", "bob"}));

  // Without the users bit nothing changes.
  auto bob = server.Login("bob", "bob password 1");
  ASSERT_NE(bob, nullptr);
  uint32_t id = 0;
  EXPECT_FALSE(bob->AddUser("carl", "carl password", kReadReports, &id));
  EXPECT_FALSE(bob->DeleteUser("ann"));

  // A user deleted while logged in loses the session.
  auto annClient = server.Login("ann", "ann password 2");
  ASSERT_NE(annClient, nullptr);
  ASSERT_TRUE(admin->DeleteUser("ann"));
  EXPECT_FALSE(annClient->AddUser("carl", "carl password", kReadReports, &id));
  EXPECT_TRUE(server.Process().WaitFor("Session ended: ann@")) << server.Process().Output();
  EXPECT_EQ(UserNames(admin.get()), (std::vector<std::string>{"bob"}));
  ASSERT_TRUE(admin->DeleteAllUsers());
  EXPECT_TRUE(UserNames(admin.get()).empty());

  // User reads need a login.
  auto anonymous = server.Connect();
  ASSERT_NE(anonymous, nullptr);
  EXPECT_FALSE(anonymous->GetUserListObj(&raw));
  EXPECT_FALSE(anonymous->IsUserExists("bob", &status));
}

// A session stands for its account as it logged in: deleting the account or
// changing its password or permissions ends its other sessions at once (no
// more file transfers, the next request is refused), whichever operation
// made the change. The connection that made it goes on while its account
// exists, and sessions of other accounts are untouched.
TEST(AgentUsers, SessionsOfADeletedOrChangedAccountEnd) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("bob", "bob password", kReadReports, &id));
  auto bob = server.Login("bob", "bob password");
  ASSERT_NE(bob, nullptr);
  const std::string local = server.Home().File("upload-me");
  ASSERT_TRUE(QvWriteBytes(local, "not a report"));

  // What a user manager does to an account (a user of its own per case, or
  // the default account).
  using Change = std::function<bool(KVX_QuorvellaInterface* manager, const std::string& name)>;
  auto setUser = [](const char* password, uint32_t permissions) {
    return [=](KVX_QuorvellaInterface* manager, const std::string& name) {
      KVX_ConfigObj change("UserObj");
      change.AddField("Password", password, 0);
      change.AddField("Permissions", permissions, 0);
      return manager->SetUserObj(name.c_str(), &change) == 1;
    };
  };
  auto changeConfig = [](const std::function<void(KVX_SizeConfigUser*, const std::string&)>& edit, uint32_t parts) {
    return [=](KVX_QuorvellaInterface* manager, const std::string& name) {
      KVX_ConfigObj params("Params");
      KVP_Config product(135);
      KVX_SizeConfigUser user(&product, &params);
      if (!manager->GetUserConfig(&product, &user)) return false;
      edit(&user, name);
      return manager->SetUserConfig(&user, parts) == 1;
    };
  };
  struct Case {
    const char* what;
    const char* user;  // whose session ends; made for the case unless the default account
    Change change;
  };
  const uint32_t kAll = 0xFFFFFFFFu;
  const uint32_t kVictim = kReadReports | kAddReports | kRunCommands;
  const std::vector<Case> cases = {
      {"deleted", "deleted",
       [](KVX_QuorvellaInterface* manager, const std::string& name) { return manager->DeleteUser(name.c_str()) == 1; }},
      {"new password", "repassworded", setUser("other password", kVictim)},
      {"fewer permissions", "reduced", setUser("", kVictim & ~kRunCommands)},
      {"more permissions", "raised", setUser("", kAll)},
      {"accounts replaced by a configuration", "replaced",
       changeConfig([](KVX_SizeConfigUser* user, const std::string& name) { user->GetUserList()->DeleteUser(name.c_str()); },
                    KVX_CFG_PART_USERS)},
      {"new default account password", kQvAdminUser,
       changeConfig([](KVX_SizeConfigUser* user, const std::string&) { user->SetServerPassword("Admin-secret 8"); },
                    KVX_CFG_PART_SERVER)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool own = strcmp(c.user, kQvAdminUser) != 0;
    const std::string password = own ? std::string(c.user) + " password" : kQvAdminPassword;
    if (own) {
      ASSERT_TRUE(admin->AddUser(c.user, password.c_str(), kVictim, &id));
    }
    auto victim = server.Login(c.user, password.c_str());
    ASSERT_NE(victim, nullptr);
    char before[4096] = {}, upload[4096] = {};
    ASSERT_TRUE(victim->GetNextReportFileName(before));
    ASSERT_TRUE(victim->GetNextReportFileName(upload));
    uint32_t count = 0, status = 0;
    ASSERT_TRUE(victim->GetNetTransport()->UploadFile(local.c_str(), before, 0, &status, nullptr)) << status;
    ASSERT_TRUE(victim->GetCommandCount(&count));

    ASSERT_TRUE(c.change(admin.get(), c.user));
    // No more transfers, even of a name handed out before.
    EXPECT_FALSE(victim->GetNetTransport()->UploadFile(local.c_str(), upload, 0, &status, nullptr));
    // And no more requests, those any login may make included.
    EXPECT_FALSE(victim->GetCommandCount(&count));
    EXPECT_TRUE(server.Process().WaitFor(std::string("Session ended: ") + c.user + "@"))
        << server.Process().Output();
    // The manager and the other accounts go on.
    EXPECT_TRUE(admin->GetCommandCount(&count));
    EXPECT_TRUE(bob->GetCommandCount(&count));
  }
  // The default account's own new password logs in.
  EXPECT_NE(server.Login(kQvAdminUser, "Admin-secret 8"), nullptr);
}

TEST(AgentUsers, AChangeThatCannotBeSavedIsRefused) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  // A folder where the profile was: no save can replace it.
  const std::string profile = server.Home().File("profile.qvx");
  ASSERT_EQ(unlink(profile.c_str()), 0) << profile;
  ASSERT_EQ(mkdir(profile.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((profile + "/keep").c_str(), 0755), 0);
  uint32_t id = KVX_NO_ID;
  EXPECT_FALSE(admin->AddUser("dora", "dora password", kReadReports, &id));
  EXPECT_TRUE(server.Process().WaitFor("Cannot save user configuration file.")) << server.Process().Output();
}

}  // namespace
