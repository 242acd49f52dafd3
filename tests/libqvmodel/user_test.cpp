#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/model_codec.h"
#include "common/profile_fixture.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SettingRules.h"

namespace {

// Verifier of "S3crét pass" with 1000 iterations, made outside this code base.
const char kFixtureVerifier[] =
    "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
    "87026818cf447b5e0d5d8971753efa4ad23aaf060554273580d4d815d982f1be";

// 1 when some leaf anywhere under node holds exactly value.
bool AnyLeafValued(const KVX_ConfigObj* node, const std::string& value) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() == KVX_FIELD_TYPE_NODE) {
      if (AnyLeafValued(static_cast<const KVX_ConfigObj*>(field), value)) return true;
    } else if (value == field->GetValue()) {
      return true;
    }
  }
  return false;
}

TEST(ServerUsers, SavedListHoldsVerifiersOnly) {
  QvTempHome home;
  KVX_KvpUserList users;
  KVX_KvpUser* u = nullptr;
  KVX_KvpUser* v = nullptr;
  ASSERT_EQ(users.AddUser("u", "p", 0x7FF, &u), 1);
  ASSERT_EQ(users.AddUser("v", "p", 64, &v), 1);
  EXPECT_NE(std::string(u->GetPassword()), std::string(v->GetPassword()));  // salted
  EXPECT_EQ(u->CheckPassword("p"), 1);
  EXPECT_EQ(u->CheckPassword("P"), 0);
  EXPECT_EQ(u->CheckPassword(""), 0);
  EXPECT_EQ(u->GetPermissions(), 0x7FFu);

  KVX_ConfigObj root("UserList");
  ASSERT_EQ(users.Serialize(&root), 1);
  uint32_t error = 0;
  const std::string file = home.File("users.qvx");
  ASSERT_EQ(root.Save(file.c_str(), 1011, 9, &error), 1) << error;
  const std::string bytes = QvReadBytes(file);
  EXPECT_TRUE(QvBytesHold(bytes, "pbkdf2-sha256$600000$"));
  KVX_ConfigObj loaded("UserList");
  ASSERT_EQ(loaded.Load(file.c_str(), &error), 1) << error;
  EXPECT_FALSE(AnyLeafValued(&loaded, "p"));

  KVX_KvpUserList again;
  ASSERT_EQ(again.Deserialize(&loaded), 1);
  ASSERT_EQ(again.GetUser("u", &u), 1);
  EXPECT_EQ(u->CheckPassword("p"), 1);
  EXPECT_EQ(u->GetUserId(), 0u);
}

TEST(ServerUsers, AddRefusesEmptyOrTakenNamesAndEmptyPasswords) {
  KVX_KvpUserList users;
  EXPECT_EQ(users.AddUser("ann", "secret", 1, nullptr), 1);
  EXPECT_EQ(users.AddUser("ann", "other", 1, nullptr), 0);
  EXPECT_EQ(users.AddUser("", "secret", 1, nullptr), 0);
  EXPECT_EQ(users.AddUser(nullptr, "secret", 1, nullptr), 0);
  EXPECT_EQ(users.AddUser("bob", "", 1, nullptr), 0);
  EXPECT_EQ(users.AddUser("bob", nullptr, 1, nullptr), 0);
  EXPECT_EQ(users.IsUserExists("Ann"), 0);
  EXPECT_EQ(users.DeleteUser("ann"), 1);
  KVX_KvpUser* user = nullptr;
  ASSERT_EQ(users.AddUser("ann", "secret", 1, &user), 1);
  EXPECT_EQ(user->GetUserId(), 1u);
}

// A name stored before the doors refused control characters is listed
// with them as visible escapes: no forged row, no terminal escape.
TEST(ServerUsers, ListShowsStoredControlCharactersAsEscapes) {
  KVX_KvpUserList users;
  ASSERT_EQ(users.AddUser("x\n2026-12-16 07:00:00 ERROR: forged\x1b[31m", "secret", 1, nullptr), 1);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(users.Show(out), 1);
  fclose(out);
  const std::string shown(text, size);
  free(text);
  EXPECT_NE(shown.find("x\\n2026-12-16 07:00:00 ERROR: forged\\x1B[31m"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\n2026"), std::string::npos) << shown;
}

// A name one byte over the field is refused, never cut into another account's.
TEST(ServerUsers, OverLongNamesAreRefusedNotCut) {
  const std::string name(KVX_NAME_SIZE - 1, 'u');
  const std::string longer = name + "u";
  KVX_KvpUserList users;
  EXPECT_EQ(users.AddUser(longer.c_str(), "secret", 1, nullptr), 0);
  EXPECT_EQ(users.IsUserExists(name.c_str()), 0);
  KVX_KvpUser* user = nullptr;
  ASSERT_EQ(users.AddUser(name.c_str(), "secret", 1, &user), 1);
  EXPECT_EQ(std::string(user->GetUserNameA()), name);

  // A list sent back with the longer name leaves every account as it was.
  KVX_ConfigObj sent("UserList");
  KVX_ConfigObj* node = sent.AddConfigObj("User");
  node->AddField("UserName", "new", 0);
  node->AddField("Password", "n", 0);
  node = sent.AddConfigObj("User");
  node->AddField("UserName", longer.c_str(), 0);
  node->AddField("Permissions", 0xFFFFFFFFu, 0);
  EXPECT_EQ(users.Deserialize(&sent), 0);
  ASSERT_EQ(users.GetUser(name.c_str(), &user), 1);
  EXPECT_EQ(user->GetPermissions(), 1u);
  EXPECT_EQ(user->CheckPassword("secret"), 1);
  EXPECT_EQ(users.IsUserExists("new"), 0);
  EXPECT_EQ(users.Count(), 1u);
}

TEST(ServerUsers, StoredVerifiersAndClearPasswordsOfOldFiles) {
  KVX_ConfigObj stored("UserList");
  KVX_ConfigObj* node = stored.AddConfigObj("User");
  node->AddField("UserName", "fixture", 0);
  node->AddField("Password", kFixtureVerifier, 0);
  node = stored.AddConfigObj("User");
  node->AddField("UserName", "legacy", 0);
  node->AddField("Password", "clear text", 0);
  KVX_KvpUserList users;
  ASSERT_EQ(users.Deserialize(&stored), 1);
  KVX_KvpUser* user = nullptr;
  ASSERT_EQ(users.GetUser("fixture", &user), 1);
  EXPECT_STREQ(user->GetPassword(), kFixtureVerifier);
  EXPECT_EQ(user->CheckPassword("S3cr\xC3\xA9t pass"), 1);
  ASSERT_EQ(users.GetUser("legacy", &user), 1);
  EXPECT_EQ(std::string(user->GetPassword()).rfind("pbkdf2-sha256$600000$", 0), 0u);
  EXPECT_EQ(user->CheckPassword("clear text"), 1);
}

TEST(ServerUsers, StrippedCopiesHoldNoSecretAndComeBackWithoutChangingIt) {
  KVX_KvpUserList users;
  KVX_KvpUser* user = nullptr;
  ASSERT_EQ(users.AddUser("ann", "secret", 64, &user), 1);
  const std::string verifier = user->GetPassword();

  // One user as the server sends it.
  std::string one = QvEncodeWith([&](KVX_ConfigObj* o) {
    int ok = user->Serialize(o);
    KVX_KvpUser::StripSecrets(o);
    return ok;
  });
  EXPECT_TRUE(QvBytesHold(one, "PasswordSet"));
  EXPECT_FALSE(QvBytesHold(one, verifier));
  EXPECT_FALSE(QvBytesHold(one, "pbkdf2"));
  // The whole list as the server sends it.
  std::string all = QvEncodeWith([&](KVX_ConfigObj* o) {
    int ok = users.Serialize(o);
    KVX_KvpUserList::StripSecrets(o);
    return ok;
  });
  EXPECT_TRUE(QvBytesHold(all, "PasswordSet"));
  EXPECT_FALSE(QvBytesHold(all, "pbkdf2"));

  // The client edits the permissions and sends the user back without a password.
  KVX_KvpUser client;
  ASSERT_EQ(client.Deserialize(QvDecode(one).get()), 1);
  EXPECT_STREQ(client.GetPassword(), "");
  client.SetPermissions(128);
  KVX_ConfigObj back("UserObj");
  ASSERT_EQ(client.Serialize(&back), 1);
  ASSERT_EQ(user->Deserialize(&back), 1);
  EXPECT_EQ(user->GetPermissions(), 128u);
  EXPECT_EQ(std::string(user->GetPassword()), verifier);
  EXPECT_EQ(user->CheckPassword("secret"), 1);

  // The same through the whole list, and a user whose password is cleared on purpose.
  KVX_KvpUserList clientList;
  ASSERT_EQ(clientList.Deserialize(QvDecode(all).get()), 1);
  KVX_ConfigObj sent("UserList");
  ASSERT_EQ(clientList.Serialize(&sent), 1);
  ASSERT_EQ(users.Deserialize(&sent), 1);
  ASSERT_EQ(users.GetUser("ann", &user), 1);
  EXPECT_EQ(user->CheckPassword("secret"), 1);
  KVX_ConfigObj cleared("UserObj");
  cleared.AddField("PasswordSet", 0, 0);
  ASSERT_EQ(user->Deserialize(&cleared), 1);
  EXPECT_STREQ(user->GetPassword(), "");
  EXPECT_EQ(user->CheckPassword(""), 0);

  // A new password from a client replaces the verifier.
  KVX_ConfigObj changed("UserObj");
  changed.AddField("Password", "n3w", 0);
  ASSERT_EQ(user->Deserialize(&changed), 1);
  EXPECT_EQ(user->CheckPassword("n3w"), 1);
}

TEST(ServerUsers, RoundTripAndRepairedIds) {
  KVX_KvpUserList users;
  ASSERT_EQ(users.AddUser("ann", "a", 1, nullptr), 1);
  ASSERT_EQ(users.AddUser("bob <&>", "b", 0xFFFFFFFF, nullptr), 1);
  ASSERT_EQ(users.DeleteUser("ann"), 1);
  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return users.Serialize(o); });
  KVX_KvpUserList loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  KVX_KvpUser* user = nullptr;
  ASSERT_EQ(loaded.AddUser("cy", "c", 0, &user), 1);
  EXPECT_EQ(user->GetUserId(), 2u);
  ASSERT_EQ(loaded.GetUser("bob <&>", &user), 1);
  EXPECT_EQ(user->GetPermissions(), 0xFFFFFFFFu);
  EXPECT_EQ(user->CheckPassword("b"), 1);

  KVX_KvpUserList copy(loaded);
  KVX_KvpUser* copied = nullptr;
  ASSERT_EQ(copy.GetUser("bob <&>", &copied), 1);
  EXPECT_NE(copied, user);
  copied->SetPermissions(0);
  EXPECT_EQ(user->GetPermissions(), 0xFFFFFFFFu);

  // A list sent back whole: a new account never gets the id of another one.
  KVX_ConfigObj sent("UserList");
  KVX_ConfigObj* node = sent.AddConfigObj("User");
  node->AddField("UserId", 1u, 0);  // bob's id
  node->AddField("UserName", "dan", 0);
  node->AddField("Password", "d", 0);
  ASSERT_EQ(loaded.Deserialize(&sent), 1);
  ASSERT_EQ(loaded.GetUser("dan", &user), 1);
  EXPECT_EQ(user->GetUserId(), 3u);
  EXPECT_EQ(loaded.IsUserExists("bob <&>"), 0);
}

}  // namespace

// A new account's name must not read as another's: the administrator's, or
// a user's, however it differs in case, blanks or format characters.
TEST(ServerUsers, NewNamesThatReadAsAnotherAccountAreRefused) {
  const std::vector<std::string> others = {"admin", "vovad", "anna", "bob1"};
  const struct {
    const char* name;
    const char* refusal;  // the start of the sentence; "" when taken
  } cases[] = {
      {"alice", ""},
      {"vova", ""},
      {"jos\xC3\xA9", ""},
      {"vovad ", "The user name \"vovad \" begins or ends with a blank or an invisible character."},
      {" alice", "The user name \" alice\" begins or ends with a blank"},
      {"vovad\xC2\xA0", "The user name \"vovad\xC2\xA0\" begins or ends with a blank"},
      // The names are in the sentence as they are; a door escapes it once.
      {"\xE2\x80\xAE" "davov", "The user name \"\xE2\x80\xAE" "davov\" begins or ends with a blank or an invisible"},
      {"da\xE2\x80\xAEvov", "The user name \"da\xE2\x80\xAEvov\" holds a bidirectional control."},
      {"vov\xE2\x80\x8B" "ad", "The user name \"vov\xE2\x80\x8B" "ad\" reads as the account \"vovad\": names that "
                               "differ only in case, blanks or format characters are one name."},
      {"VOVAD", "The user name \"VOVAD\" reads as the account \"vovad\""},
      {"Admin", "The user name \"Admin\" reads as the account \"admin\""},
      {"\xEF\xBD\x81" "dmin", "The user name \"\xEF\xBD\x81" "dmin\" reads as the account \"admin\""},
      {"vo  vad", ""},
      // Letters of other scripts and characters shown as nothing.
      {"v\xD0\xBEv\xD0\xB0" "d", "The user name \"v\xD0\xBEv\xD0\xB0" "d\" looks like the account \"vovad\": names "
                                 "that read alike in any script are one name."},
      {"v\xCE\xBFvad", "The user name \"v\xCE\xBFvad\" looks like the account \"vovad\""},
      {"adm\xC4\xB1n", "The user name \"adm\xC4\xB1n\" looks like the account \"admin\""},
      {"vov\xCD\x8F" "ad", "The user name \"vov\xCD\x8F" "ad\" looks like the account \"vovad\""},
      {"vov\xEF\xB8\x8F" "ad", "The user name \"vov\xEF\xB8\x8F" "ad\" looks like the account \"vovad\""},
      {"vov\xE1\xA0\x8B" "ad", "The user name \"vov\xE1\xA0\x8B" "ad\" looks like the account \"vovad\""},
      {"vovad\xE3\x85\xA4", "The user name \"vovad\xE3\x85\xA4\" begins or ends with a blank or an invisible"},
      {"vovad\xE2\xA0\x80", "The user name \"vovad\xE2\xA0\x80\" begins or ends with a blank or an invisible"},
      {"vo\xEE\x80\x80vad", "The user name \"vo\xEE\x80\x80vad\" holds a character that is shown as nothing or as a "
                            "font's own sign (U+E000)."},
      {"bo\xC3\xB6\xCD\x8F" "b", "The user name \"bo\xC3\xB6\xCD\x8F" "b\" holds a character that is shown as nothing"},
      // Plain names that differ stay apart, however alike two glyphs are.
      {"anne", ""},
      {"bobl", ""},
      {"B0B1", ""},
      {"\xD0\xBC\xD0\xB8\xD1\x80", ""},  // Cyrillic, like no account
      // A byte that is no UTF-8 is shown as its escape, never as a blank.
      {"caf\xE9", ""},
      {"\xE9t\xE9", ""},
      {"ca\xE9" "fe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = KVX_JudgeNewAccountName(c.name, others);
    if (c.refusal[0] == 0)
      EXPECT_EQ(why, "");
    else
      EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
  }
}

// Names kept from before the judge refused their kind are marked wherever
// they are listed, beside the accounts they read as, and padded by the
// characters shown.
TEST(ServerUsers, KeptLookAlikeNamesAreMarkedWhereListed) {
  const std::vector<std::string> accounts = {"vovad", "vov\xCD\x8F" "ad", "v\xCE\xBFvad", "anna", "caf\xE9",
                                             "ca\xE9" "fe"};
  const struct {
    const char* name;
    const char* mark;
  } cases[] = {
      {"vov\xCD\x8F" "ad", "[looks like the account \"vovad\"]"},
      {"v\xCE\xBFvad", "[looks like the account \"vovad\"]"},
      {"vovad", "[looks like the account \"vov\xCD\x8F" "ad\"]"},
      {"anna", ""},
      {"caf\xE9", ""},
      {"ca\xE9" "fe", ""},
      {"j\xD0\xBEs\xC3\xA9", "[mixed scripts: Latin, Cyrillic]"},
      {"bo\xC3\xB6\xCD\x8F" "b",
       "[holds a character that is shown as nothing or as a font's own sign (U+034F)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KVX_AccountNameMark(c.name, accounts), c.mark);
  }

  // The tool's list: the users beside each other (the administrator's name
  // is the server's to show).
  KVX_KvpUserList users;
  for (const char* name : {"vovad", "v\xCE\xBFvad", "anna", "jos\xC3\xA9", "ca\xE9" "fe"})
    ASSERT_EQ(users.AddUser(name, "secret", 1, nullptr), 1);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(users.Show(out), 1);
  fclose(out);
  const std::string shown(text, size);
  free(text);
  EXPECT_NE(shown.find("v\xCE\xBFvad [looks like the account \"vovad\"]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ca\\xE9fe "), std::string::npos) << shown;
  // Each row's permissions begin at one column, counted in characters.
  size_t column = std::string::npos;
  for (size_t at = shown.find('\n') + 1; at < shown.size();) {
    const size_t end = shown.find('\n', at);
    const std::string line = shown.substr(at, end - at);
    size_t characters = 0;
    const size_t permissions = line.find("read reports");
    for (size_t i = 0; i < permissions; ++i)
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++characters;
    if (line.find("[") == std::string::npos) {
      if (column == std::string::npos) column = characters;
      EXPECT_EQ(characters, column) << line;
    }
    at = end + 1;
  }
}
