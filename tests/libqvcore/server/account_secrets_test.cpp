// Server accounts keep passwords only as verifiers, keep them when a client
// sends a configuration back without them, and never hand them out.
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Password.h"
#include "libqvcore/model/KVP_Config.h"
#include "libqvcore/model/KVP_Product.h"
#include "libqvcore/model/KVX_ConfigObj.h"
#include "libqvcore/model/KVX_KvpUserList.h"
#include "libqvcore/model/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_AgentLogin.h"

namespace {

std::string CheapVerifier(const char* password) {
  std::string verifier;
  KVX_MakePasswordVerifier(password, 1000, &verifier);
  return verifier;
}

KVX_ConfigObj UserList(const std::vector<std::pair<const char*, std::string>>& users) {
  KVX_ConfigObj list("UserList");
  for (const auto& [name, password] : users) {
    KVX_ConfigObj* node = list.AddConfigObj("User");
    node->AddField("UserName", name, 0);
    node->AddField("Password", password.c_str(), 0);
    node->AddField("Permissions", 1u, 0);
  }
  return list;
}

// The stored verifier of a user, "" when none.
std::string VerifierOf(KVX_SizeConfigUser* user, const char* name) {
  KVX_KvpUserList users;
  KVX_KvpUser* record = nullptr;
  if (!users.Deserialize(user->GetUserListNode()) || !users.GetUser(name, &record)) return "";
  return record->GetPassword();
}

TEST(AccountSecrets, ClearPasswordsBecomeVerifiersOnce) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&config, nullptr);
  user.SetServerPassword("clear admin");
  const std::string bob = CheapVerifier("bob pw");
  *user.GetUserListNode() = UserList({{"ann", "ann pw"}, {"bob", bob}});

  int changed = 0;
  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, nullptr, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("clear admin", user.GetServerPassword()), 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("ann pw", VerifierOf(&user, "ann").c_str()), 1);
  EXPECT_EQ(VerifierOf(&user, "bob"), bob);

  const std::string admin = user.GetServerPassword();
  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, nullptr, &changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(user.GetServerPassword(), admin);
}

TEST(AccountSecrets, ListSentBackWithoutPasswordsKeepsThem) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&config, nullptr);
  const std::string ann = CheapVerifier("ann pw");
  *user.GetUserListNode() = UserList({{"ann", ann}});
  KVX_AgentLogin::SecureAccounts(&user, nullptr, nullptr);
  const KVX_ConfigObj stored(*user.GetUserListNode());

  // What a client sends back: its own copy, passwords stripped, one user new.
  KVX_ConfigObj incoming(stored);
  KVX_KvpUserList::StripSecrets(&incoming);
  KVX_ConfigObj* carol = incoming.AddConfigObj("User");
  carol->AddField("UserName", "carol", 0);
  carol->AddField("Password", "carol pw", 0);
  *user.GetUserListNode() = incoming;

  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, &stored, nullptr), 1);
  EXPECT_EQ(VerifierOf(&user, "ann"), ann);
  EXPECT_EQ(KVX_CheckPasswordVerifier("carol pw", VerifierOf(&user, "carol").c_str()), 1);
}

TEST(AccountSecrets, ConfigurationForAClientHoldsNoPassword) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&config, nullptr);
  const std::string admin = CheapVerifier("admin pw");
  const std::string ann = CheapVerifier("ann pw");
  user.SetServerPassword(admin.c_str());
  *user.GetUserListNode() = UserList({{"ann", ann}});
  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, nullptr, nullptr), 1);
  KVX_ConfigObj object("Config");
  ASSERT_EQ(user.Serialize(&object), 1);
  KVX_AgentLogin::StripAccountSecrets(&object);
  std::string bytes;
  ASSERT_EQ(object.EncodeRecord(&bytes), 1);
  EXPECT_EQ(bytes.find(KVX_PASSWORD_VERIFIER_PREFIX), std::string::npos);
  EXPECT_EQ(bytes.find(admin.substr(30)), std::string::npos);
  EXPECT_EQ(bytes.find(ann.substr(30)), std::string::npos);
  // Whether a password is set still travels.
  KVX_ConfigObj* users = nullptr;
  ASSERT_EQ(object.GetConfigObj("UserList", &users), 1);
  KVX_ConfigObj* first = nullptr;
  ASSERT_EQ(users->GetConfigObj("User", &first), 1);
  uint32_t set = 0;
  EXPECT_EQ(first->GetField("PasswordSet", &set), 1);
  EXPECT_EQ(set, 1u);
}

}  // namespace
