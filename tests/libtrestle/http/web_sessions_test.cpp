// Web sessions on a clock the test moves: a request needs both the id and
// the cookie's secret; sessions end when unused, when old, at logout, when
// their account goes or changes; an account's own least recently used goes
// first when it is at its cap or the table is full, and a login finding the
// table full of others' live sessions is refused. A session costs at most
// 1 KiB.
#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/http/KVX_WebSessions.h"

namespace {

constexpr uint64_t kMinute = 60 * 1000;

// The accounts of a server: the administrator and two user records, with
// verifiers cheap enough for a test.
class Accounts {
 public:
  Accounts() : m_config(KVP_PRODUCT_TYPE), m_user(&m_config, nullptr), m_check(&m_user, &m_lock, nullptr) {
    std::string verifier;
    KVX_MakePasswordVerifier("admin pw", 1000, &verifier);
    m_user.SetServerUserName("vovad");
    m_user.SetServerPassword(verifier.c_str());
    KVX_ConfigObj list("UserList");
    for (const char* name : {"ann", "bob"}) {
      KVX_MakePasswordVerifier((std::string(name) + " pw").c_str(), 1000, &verifier);
      KVX_ConfigObj* node = list.AddConfigObj("User");
      node->AddField("UserName", name, 0);
      node->AddField("Password", verifier.c_str(), 0);
      node->AddField("Permissions", static_cast<uint32_t>(1 | 1024), 0);
    }
    m_ready = m_user.GetUserList()->Deserialize(&list) == 1;
  }

  bool Ready() const { return m_ready; }
  KVX_SizeConfigUser* User() { return &m_user; }
  std::mutex* Lock() { return &m_lock; }

  tagKVX_ACCOUNT_LOGIN Login(const char* name) {
    tagKVX_ACCOUNT_LOGIN login;
    m_check.Check("127.0.0.1", name, (std::string(name) == "vovad" ? std::string("admin pw") : std::string(name) + " pw").c_str(),
                  KVX_AccountCheck::kWeb, "test", &login);
    return login;
  }

  void SetUserPassword(const char* name, const char* password) {
    std::lock_guard<std::mutex> hold(m_lock);
    KVX_KvpUser* record = nullptr;
    ASSERT_EQ(m_user.GetUserList()->GetUser(name, &record), 1);
    std::string verifier;
    KVX_MakePasswordVerifier(password, 1000, &verifier);
    KVX_ConfigObj node("User");
    node.AddField("Password", verifier.c_str(), 0);
    ASSERT_EQ(record->Deserialize(&node), 1);
  }

 private:
  std::mutex m_lock;
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;
  KVX_AccountCheck m_check;
  bool m_ready = false;
};

struct Browser {
  tagKVX_WEB_SESSION_INFO info;
  std::string secret;
};

class WebSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_accounts.Ready());
    m_sessions = std::make_unique<KVX_WebSessions>(m_accounts.User(), m_accounts.Lock(), 3);
    m_sessions->SetClock([this] { return m_now; });
  }

  Browser LogIn(const char* name) {
    Browser browser;
    const tagKVX_ACCOUNT_LOGIN login = m_accounts.Login(name);
    EXPECT_EQ(login.accepted, 1) << name;
    EXPECT_EQ(m_sessions->Create(login, name, &browser.info, &browser.secret), 1);
    return browser;
  }

  int Valid(const Browser& browser) { return m_sessions->Check(browser.info.id, browser.secret.c_str(), nullptr); }

  Accounts m_accounts;
  std::unique_ptr<KVX_WebSessions> m_sessions;
  uint64_t m_now = 1000 * kMinute;
};

TEST_F(WebSessionsTest, BothIdAndCookieAreNeeded) {
  const Browser ann = LogIn("ann");
  const Browser bob = LogIn("bob");
  EXPECT_EQ(strlen(ann.info.id), KVX_WEB_SESSION_ID_LENGTH);
  EXPECT_NE(std::string(ann.info.id), std::string(bob.info.id));
  tagKVX_WEB_SESSION_INFO seen;
  ASSERT_EQ(m_sessions->Check(ann.info.id, ann.secret.c_str(), &seen), 1);
  EXPECT_STREQ(seen.userName, "ann");
  EXPECT_EQ(seen.permissions, 1u | 1024u);
  EXPECT_EQ(seen.administrator, 0);

  std::string changed = ann.secret;
  changed[0] = changed[0] == 'a' ? 'b' : 'a';
  const struct {
    const char* id;
    const char* secret;
  } refused[] = {
      {ann.info.id, nullptr},               // no cookie
      {ann.info.id, ""},                    // empty cookie
      {ann.info.id, bob.secret.c_str()},    // another session's cookie
      {bob.info.id, ann.secret.c_str()},
      {ann.info.id, changed.c_str()},       // a changed cookie
      {"", ann.secret.c_str()},             // no id
      {"NA", ann.secret.c_str()},
  };
  for (const auto& c : refused) EXPECT_EQ(m_sessions->Check(c.id, c.secret, nullptr), 0) << c.id;
  // Refusals end nothing.
  EXPECT_EQ(Valid(ann), 1);
  EXPECT_EQ(Valid(bob), 1);
  // The cookie alone finds its session (download routes).
  ASSERT_EQ(m_sessions->FindByCookie(bob.secret.c_str(), &seen), 1);
  EXPECT_STREQ(seen.userName, "bob");
  EXPECT_EQ(m_sessions->FindByCookie(changed.c_str(), &seen), 0);
}

TEST_F(WebSessionsTest, SessionsEndUnusedAfterAnHourAndAfterADay) {
  const Browser idle = LogIn("ann");
  const Browser busy = LogIn("bob");
  const uint64_t start = m_now;
  m_now = start + 59 * kMinute;
  EXPECT_EQ(Valid(idle), 1);
  EXPECT_EQ(Valid(busy), 1);
  m_now = start + 118 * kMinute;
  EXPECT_EQ(Valid(busy), 1);
  m_now = start + 119 * kMinute;  // 60 minutes since its last use
  EXPECT_EQ(Valid(idle), 0);
  // Used every 59 minutes, a session still ends 24 hours after its login.
  for (uint64_t k = 3; k * 59 < 24 * 60; ++k) {
    m_now = start + k * 59 * kMinute;
    EXPECT_EQ(Valid(busy), 1) << k;
  }
  m_now = start + 24 * 60 * kMinute - 1;
  EXPECT_EQ(Valid(busy), 1);
  m_now += 1;
  EXPECT_EQ(Valid(busy), 0);
  EXPECT_EQ(m_sessions->GetCount(), 0u);
}

// Room for a login is made from the account's own sessions and from
// expired ones, never from another account's live session.
TEST_F(WebSessionsTest, AFullTableGivesWayOnlyToTheSameAccount) {
  Browser ann = LogIn("ann");
  m_now += kMinute;
  Browser bob = LogIn("bob");
  m_now += kMinute;
  Browser admin = LogIn("vovad");
  m_now += kMinute;
  EXPECT_EQ(Valid(ann), 1);  // ann is now the most recently used

  // Full of live sessions: bob's new login ends bob's own session...
  Browser bob2 = LogIn("bob");
  EXPECT_EQ(Valid(bob), 0);
  EXPECT_EQ(Valid(bob2), 1);
  // ...and an account without a session is refused, with the reason.
  m_sessions->End(bob2.info.id);
  Browser third = LogIn("ann");
  ASSERT_EQ(m_sessions->GetCount(), 3u);
  tagKVX_WEB_SESSION_INFO info;
  std::string secret;
  uint32_t error = 0;
  EXPECT_EQ(m_sessions->Create(m_accounts.Login("bob"), "bob", &info, &secret, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EBUSY));
  EXPECT_EQ(Valid(admin), 1);
  EXPECT_EQ(Valid(ann), 1);
  EXPECT_EQ(Valid(third), 1);

  // Expired sessions make room: admin's and the third have been idle an
  // hour, ann's not.
  m_now += KVX_WebSessions::kIdleMs - kMinute;
  EXPECT_EQ(Valid(ann), 1);
  m_now += 2 * kMinute;
  Browser bob3 = LogIn("bob");
  EXPECT_EQ(Valid(bob3), 1);
  EXPECT_EQ(Valid(admin), 0);
  EXPECT_EQ(Valid(third), 0);
  EXPECT_EQ(Valid(ann), 1);
}

// One account logging in over and over keeps its newest sessions and
// leaves everyone else's alone.
TEST_F(WebSessionsTest, AnAccountKeepsItsNewestSessionsUpToItsCap) {
  KVX_WebSessions sessions(m_accounts.User(), m_accounts.Lock(), 100, 4);
  auto logIn = [&](const char* name) {
    Browser browser;
    EXPECT_EQ(sessions.Create(m_accounts.Login(name), name, &browser.info, &browser.secret), 1);
    return browser;
  };
  Browser admin = logIn("vovad");
  std::vector<Browser> ann;
  for (int i = 0; i < 1001; ++i) ann.push_back(logIn("ann"));
  EXPECT_EQ(sessions.GetCount(), 5u);
  EXPECT_EQ(sessions.Check(admin.info.id, admin.secret.c_str(), nullptr), 1);
  for (size_t i = 0; i < ann.size(); ++i)
    EXPECT_EQ(sessions.Check(ann[i].info.id, ann[i].secret.c_str(), nullptr), i + 4 >= ann.size() ? 1 : 0) << i;
}

TEST_F(WebSessionsTest, LogoutAndAccountChangesEndSessions) {
  Browser ann = LogIn("ann");
  Browser bob = LogIn("bob");
  Browser admin = LogIn("vovad");
  ASSERT_EQ(m_sessions->End(ann.info.id), 1);
  EXPECT_EQ(Valid(ann), 0);
  EXPECT_EQ(m_sessions->End(ann.info.id), 0);

  m_accounts.SetUserPassword("bob", "new bob pw");
  EXPECT_EQ(Valid(bob), 0);
  EXPECT_EQ(Valid(admin), 1);

  Browser ann2 = LogIn("ann");
  {
    std::lock_guard<std::mutex> hold(*m_accounts.Lock());
    m_accounts.User()->GetUserList()->DeleteUser("ann");
  }
  EXPECT_EQ(Valid(ann2), 0);

  {
    std::lock_guard<std::mutex> hold(*m_accounts.Lock());
    std::string verifier;
    KVX_MakePasswordVerifier("other admin pw", 1000, &verifier);
    m_accounts.User()->SetServerPassword(verifier.c_str());
  }
  EXPECT_EQ(Valid(admin), 0);
  EXPECT_EQ(m_sessions->GetCount(), 0u);
}

TEST_F(WebSessionsTest, SessionThatChangedItsOwnAccountFollowsIt) {
  Browser admin = LogIn("vovad");
  Browser other = LogIn("vovad");
  {
    std::lock_guard<std::mutex> hold(*m_accounts.Lock());
    std::string verifier;
    KVX_MakePasswordVerifier("other admin pw", 1000, &verifier);
    m_accounts.User()->SetServerPassword(verifier.c_str());
    EXPECT_EQ(m_sessions->FollowAccountLocked(admin.info.id), 1);
  }
  EXPECT_EQ(Valid(admin), 1);
  EXPECT_EQ(Valid(other), 0);
}

// Bytes the heap has handed out and not taken back; a sanitizer's allocator
// answers for itself, the C library's through mallinfo2.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(WebSessionsMemory, ASessionTakesAtMostOneKibibyte) {
  Accounts accounts;
  ASSERT_TRUE(accounts.Ready());
  // Operating-system logons under names as long as names get, of as many
  // accounts as sessions.
  tagKVX_ACCOUNT_LOGIN login;
  login.accepted = 1;
  std::vector<std::string> names;
  for (size_t i = 0; i < KVX_WebSessions::kMaxSessions; ++i) {
    const std::string number = std::to_string(i);
    names.push_back(std::string(KVX_NAME_SIZE - 1 - number.size(), 'n') + number);
  }
  KVX_WebSessions sessions(accounts.User(), accounts.Lock());
  std::vector<std::string> secrets(KVX_WebSessions::kMaxSessions);
  tagKVX_WEB_SESSION_INFO info;
  const size_t before = HeapInUse();
  for (size_t i = 0; i < secrets.size(); ++i)
    ASSERT_EQ(sessions.Create(login, names[i].c_str(), &info, &secrets[i]), 1);
  const size_t after = HeapInUse();
  EXPECT_EQ(sessions.GetCount(), KVX_WebSessions::kMaxSessions);
  // The secrets handed out are the browsers' memory, not the table's.
  size_t handedOut = 0;
  for (const std::string& secret : secrets) handedOut += secret.capacity() + 1;
  ASSERT_GT(after, before + handedOut) << "the heap in use did not grow with the sessions";
  EXPECT_LE((after - before - handedOut) / KVX_WebSessions::kMaxSessions, 1024u);
}

}  // namespace
