// The one account check of the control port and the web interface: failed
// logins through either door hold the other, each door runs at most four
// password checks at once (the other door is not held by them), a name
// that logged in from its address before goes ahead of those waiting,
// strangers share a few slots and a budget, and an unknown logon mode
// refuses the web as it refuses the protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "login_server.h"

namespace {

const char* const kAdminPassword = kLoginAdminPassword;

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The whole server in process on a loopback port, with one user record.
class Server : public LoginServer {
 public:
  Server() : LoginServer({{"ann", "ann pw", 1}}) {}

  // A protocol login on a fresh connection: 1 accepted, 0 refused, -1 no answer.
  int ProtocolLogin(const char* user, const char* password) {
    KVX_QuorvellaInterface client;
    uint32_t status = 0;
    if (!client.Connect("127.0.0.1", Port(), 10000, &status)) return -1;
    uint32_t loginStatus = 0;
    uint32_t id = 0;
    uint32_t permissions = 0;
    if (!client.Login(user, password, &loginStatus, &id, &permissions)) return -1;
    return loginStatus == 1 ? 1 : 0;
  }

  tagKVX_ACCOUNT_LOGIN WebLogin(const char* address, const char* user, const char* password) {
    tagKVX_ACCOUNT_LOGIN login;
    EXPECT_EQ(Ctrl()->GetAccountCheck()->Check(address, user, password, KVX_AccountCheck::kWeb, "test", &login), 1);
    return login;
  }
};

TEST(AccountCheck, FailuresThroughEitherDoorHoldTheOther) {
  Server server;
  ASSERT_TRUE(server.Ready());
  const char* admin = server.Ctrl()->GetUserConfig()->GetServerUserName();
  const uint32_t free = KVX_LoginBackoff::kFreeFailures;

  // Guessed on the control port: the web refuses even the right password.
  for (uint32_t i = 0; i <= free; ++i) EXPECT_EQ(server.ProtocolLogin(admin, "wrong"), 0);
  tagKVX_ACCOUNT_LOGIN held = server.WebLogin("127.0.0.1", admin, kAdminPassword);
  EXPECT_EQ(held.accepted, 0);
  EXPECT_EQ(held.throttled, 1);
  EXPECT_GT(held.waitMs, 0u);
  // Only that address is held.
  tagKVX_ACCOUNT_LOGIN elsewhere = server.WebLogin("192.0.2.7", admin, kAdminPassword);
  EXPECT_EQ(elsewhere.accepted, 1);
  EXPECT_EQ(elsewhere.administrator, 1);

  // Guessed on the web: the control port refuses the right password.
  QvReportCapture capture;
  for (uint32_t i = 0; i <= free; ++i) EXPECT_EQ(server.WebLogin("127.0.0.1", "ann", "wrong").accepted, 0);
  // Within the minute of the address's last line the refusals are counted;
  // a quiet address has them written.
  KVX_RefusalLog::Server()->Flush(NowMs() + KVX_RefusalLog::kQuietMs);
  EXPECT_TRUE(capture.Contains("User \"ann\" from 127.0.0.1: 3 failed logins, the next try in 30 s"));
  EXPECT_EQ(server.ProtocolLogin("ann", "ann pw"), 0);
  tagKVX_ACCOUNT_LOGIN ann = server.WebLogin("192.0.2.7", "ann", "ann pw");
  EXPECT_EQ(ann.accepted, 1);
  EXPECT_EQ(ann.permissions, 1u);
}

// A guesser that tries a new name every time: once its address has more
// failures than a few users behind it make, every name waits there,
// through either door, while the same names log in from elsewhere; but a
// name that logged in from there before is held only by its own failures.
TEST(AccountCheck, AnAddressGuessingNamesWaitsWhateverTheName) {
  Server server;
  ASSERT_TRUE(server.Ready());
  const char* admin = server.Ctrl()->GetUserConfig()->GetServerUserName();
  EXPECT_EQ(server.ProtocolLogin(admin, kAdminPassword), 1);
  QvReportCapture capture;
  for (uint32_t i = 0; i < KVX_LoginBackoff::kFreeAddressFailures; ++i) {
    const std::string name = "guess" + std::to_string(i);
    if (i % 2 == 0)
      EXPECT_EQ(server.ProtocolLogin(name.c_str(), "wrong"), 0) << i;
    else
      EXPECT_EQ(server.WebLogin("127.0.0.1", name.c_str(), "wrong").throttled, 0) << i;
  }
  const tagKVX_ACCOUNT_LOGIN last = server.WebLogin("127.0.0.1", "one-more", "wrong");
  EXPECT_EQ(last.waitMs, KVX_LoginBackoff::kFirstWaitMs);
  EXPECT_EQ(last.refusal, KVX_AccountCheck::kRefusedPassword);
  const tagKVX_ACCOUNT_LOGIN ann = server.WebLogin("127.0.0.1", "ann", "ann pw");
  EXPECT_EQ(ann.throttled, 1);
  EXPECT_EQ(ann.refusal, KVX_AccountCheck::kRefusedAddressWaits);
  EXPECT_EQ(server.WebLogin("192.0.2.7", "ann", "ann pw").accepted, 1);
  // The administrator logged in from there before: the guesses do not hold him.
  EXPECT_EQ(server.WebLogin("127.0.0.1", admin, kAdminPassword).accepted, 1);
  EXPECT_EQ(server.ProtocolLogin(admin, kAdminPassword), 1);

  KVX_RefusalLog::Server()->Flush(NowMs() + KVX_RefusalLog::kQuietMs);
  // The sum names every name it stands for (the first few, then how many more).
  EXPECT_TRUE(capture.Contains("User \"one-more\" from 127.0.0.1: 11 failed logins from this address, the next try "
                               "in 30 s (and 9 more since the last report; names tried: \"guess1\", \"guess2\", "
                               "\"guess3\", \"guess4\", \"guess5\", \"guess6\", \"guess7\", \"guess8\" and 2 more)."));
  EXPECT_TRUE(capture.Contains("User \"ann\" from 127.0.0.1: refused for another "));
  EXPECT_TRUE(capture.Contains(" s after failed logins from that address."));
}

// Accounts without a server: an administrator and a user record.
class Accounts {
 public:
  Accounts() : m_config(KVP_PRODUCT_TYPE), m_user(&m_config, nullptr) {
    std::string verifier;
    KVX_MakePasswordVerifier("admin pw", 1000, &verifier);
    m_user.SetServerUserName("vovad");
    m_user.SetServerPassword(verifier.c_str());
  }
  KVX_SizeConfigUser* User() { return &m_user; }
  std::mutex* Lock() { return &m_lock; }

 private:
  std::mutex m_lock;
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;
};

// Holds every web check that enters its slot until released.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0;
  int most = 0;
  bool open = false;

  // Checks let through one by one (Admit), and the accounts in the order
  // they entered.
  int tickets = 0;
  std::vector<std::string> entered;

  static void Hook(void* context, const char* account) {
    Gate* gate = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> hold(gate->lock);
    ++gate->inside;
    gate->entered.push_back(account);
    gate->most = std::max(gate->most, gate->inside);
    gate->changed.notify_all();
    gate->changed.wait(hold, [gate] { return gate->open || gate->tickets > 0; });
    if (!gate->open) --gate->tickets;
    --gate->inside;
  }
  void Admit() {
    std::lock_guard<std::mutex> hold(lock);
    ++tickets;
    changed.notify_all();
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  bool WaitEntered(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(120), [&] { return entered.size() >= count; });
  }
};

// Polls a count kept by the check itself, within a generous deadline.
bool WaitCount(const std::function<uint32_t()>& count, uint32_t wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (count() != wanted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return count() == wanted;
}

TEST(AccountCheck, AtMostFourWebChecksAtOnce) {
  Accounts accounts;
  KVX_LoginBackoff backoff;
  KVX_AccountCheck check(accounts.User(), accounts.Lock(), &backoff);
  // Logged in before: no stranger's bound holds them.
  for (int i = 0; i < 9; ++i) backoff.Succeed("10.0.0." + std::to_string(i), "vovad", NowMs());
  Gate gate;
  check.SetWebCheckHook(&Gate::Hook, &gate);
  constexpr int kTries = 9;
  std::vector<int> accepted(kTries, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTries; ++i)
    threads.emplace_back([&, i] {
      tagKVX_ACCOUNT_LOGIN login;
      const std::string address = "10.0.0." + std::to_string(i);
      check.Check(address.c_str(), "vovad", "admin pw", KVX_AccountCheck::kWeb, "test", &login);
      accepted[i] = login.accepted;
    });
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [&] { return gate.inside == 4; });
  }
  // The others wait for a slot (their count is the check's own state).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (check.GetWebChecksWaiting() != kTries - 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(check.GetWebChecksWaiting(), static_cast<uint32_t>(kTries - 4));
  EXPECT_EQ(check.GetWebChecksRunning(), 4u);

  // A control-port login is not held by the web's slots.
  tagKVX_ACCOUNT_LOGIN protocol;
  ASSERT_EQ(check.Check("10.0.1.1", "vovad", "admin pw", KVX_AccountCheck::kControlPort, "test", &protocol), 1);
  EXPECT_EQ(protocol.accepted, 1);

  {
    std::lock_guard<std::mutex> hold(gate.lock);
    EXPECT_EQ(gate.inside, 4);
    gate.open = true;
  }
  gate.changed.notify_all();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(gate.most, 4);
  for (int i = 0; i < kTries; ++i) EXPECT_EQ(accepted[i], 1) << i;
  EXPECT_EQ(check.GetWebChecksRunning(), 0u);
}

// Through either door, with every slot held and others waiting for one, a
// name that logged in from its address before is the next to be checked,
// and of those an administrator first.
TEST(AccountCheck, ANameThatLoggedInBeforeGoesAheadOfTheOthers) {
  for (const int door : {KVX_AccountCheck::kWeb, KVX_AccountCheck::kControlPort}) {
    SCOPED_TRACE(door == KVX_AccountCheck::kWeb ? "web" : "control port");
    Accounts accounts;
    KVX_LoginBackoff backoff;
    KVX_AccountCheck check(accounts.User(), accounts.Lock(), &backoff);
    Gate gate;
    check.SetCheckHook(door, &Gate::Hook, &gate);
    std::vector<std::thread> threads;
    auto login = [&](const std::string& address, const std::string& account, const char* password) {
      threads.emplace_back([&check, door, address, account, password] {
        tagKVX_ACCOUNT_LOGIN result;
        check.Check(address.c_str(), account.c_str(), password, door, "test", &result);
      });
    };
    // Known addresses (another name logged in there), so strangers' bound
    // plays no part.
    for (int i = 0; i < 4; ++i) {
      const std::string address = "10.0.0." + std::to_string(i);
      backoff.Succeed(address, "someone", NowMs());
      login(address, "holder" + std::to_string(i), "x");
    }
    ASSERT_TRUE(gate.WaitEntered(4));
    for (int i = 0; i < 3; ++i) {
      const std::string address = "10.0.1." + std::to_string(i);
      backoff.Succeed(address, "someone", NowMs());
      EXPECT_EQ(check.GoesFirst(address.c_str(), "vovad"), 0);
      login(address, "guess" + std::to_string(i), "y");
    }
    ASSERT_TRUE(WaitCount([&] { return check.GetChecksWaiting(door); }, 3));
    // A cheap account that logged in from its address before (bought with
    // one login) waits ahead of those, behind the administrator.
    backoff.Succeed("10.0.3.1", "zero", NowMs());
    EXPECT_EQ(check.GoesFirst("10.0.3.1", "zero"), 1);
    login("10.0.3.1", "zero", "guess");
    ASSERT_TRUE(WaitCount([&] { return check.GetChecksWaiting(door); }, 4));
    backoff.Succeed("10.0.2.1", "vovad", NowMs(), KVX_LoginBackoff::kHoldsAll, 1);
    EXPECT_EQ(check.GoesFirst("10.0.2.1", "vovad"), 1);
    login("10.0.2.1", "vovad", "admin pw");
    ASSERT_TRUE(WaitCount([&] { return check.GetChecksWaiting(door); }, 5));
    // One slot frees: the administrator takes it, then the cheap account.
    gate.Admit();
    ASSERT_TRUE(gate.WaitEntered(5));
    gate.Admit();
    ASSERT_TRUE(gate.WaitEntered(6));
    {
      std::lock_guard<std::mutex> hold(gate.lock);
      EXPECT_EQ(gate.entered[4], "vovad");
      EXPECT_EQ(gate.entered[5], "zero");
    }
    gate.Open();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(gate.most, 4);
    EXPECT_EQ(check.GetChecksRunning(door), 0u);
  }
}

// Logins from addresses without an earlier login share two slots of all
// doors, whatever their number, and a budget of checks; over it they are
// refused unchecked and told when to come again. A known address is not
// held by them.
TEST(AccountCheck, StrangersShareTwoSlotsAndABudget) {
  Accounts accounts;
  KVX_LoginBackoff backoff;
  KVX_AccountCheck check(accounts.User(), accounts.Lock(), &backoff);
  check.SetStrangerRate(0);
  Gate gate;
  check.SetCheckHook(KVX_AccountCheck::kWeb, &Gate::Hook, &gate);
  check.SetCheckHook(KVX_AccountCheck::kControlPort, &Gate::Hook, &gate);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&check, i] {
      tagKVX_ACCOUNT_LOGIN result;
      const std::string address = "10.9.0." + std::to_string(i);
      check.Check(address.c_str(), "guess", "x", i % 2 ? KVX_AccountCheck::kWeb : KVX_AccountCheck::kControlPort,
                  "test", &result);
    });
  ASSERT_TRUE(gate.WaitEntered(2));
  ASSERT_TRUE(WaitCount([&] {
    return check.GetChecksWaiting(KVX_AccountCheck::kWeb) + check.GetChecksWaiting(KVX_AccountCheck::kControlPort);
  }, 4));
  // The administrator from where he logged in before takes a free slot now.
  backoff.Succeed("10.0.2.1", "vovad", NowMs());
  threads.emplace_back([&check] {
    tagKVX_ACCOUNT_LOGIN result;
    check.Check("10.0.2.1", "vovad", "admin pw", KVX_AccountCheck::kWeb, "test", &result);
    EXPECT_EQ(result.accepted, 1);
  });
  ASSERT_TRUE(gate.WaitEntered(3));
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    EXPECT_EQ(gate.entered[2], "vovad");
  }
  gate.Open();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(gate.most, 3);

  // Six strangers' checks were spent; the rest of the budget, then refusals
  // without a check that say how long to wait.
  int checked = 6;
  tagKVX_ACCOUNT_LOGIN result;
  for (int i = 0; i < 100 && !result.throttled; ++i) {
    const std::string address = "10.9.1." + std::to_string(i);
    ASSERT_EQ(check.Check(address.c_str(), "guess", "x", KVX_AccountCheck::kWeb, "test", &result), 1);
    if (!result.throttled) ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(KVX_AccountCheck::kStrangerBurst));
  EXPECT_EQ(result.refusal, KVX_AccountCheck::kRefusedBusy);
  EXPECT_GT(result.waitMs, 0u);
  // A known address is no stranger.
  backoff.Succeed("10.9.2.1", "someone", NowMs());
  ASSERT_EQ(check.Check("10.9.2.1", "guess", "x", KVX_AccountCheck::kWeb, "test", &result), 1);
  EXPECT_EQ(result.throttled, 0);
  EXPECT_EQ(check.GetChecksRunning(KVX_AccountCheck::kWeb), 0u);
}

TEST(AccountCheck, UnknownLogonModeRefusesTheWebToo) {
  Accounts accounts;
  accounts.User()->SetEnableOsLogon(1);
  accounts.User()->SetServerLogonMode(7);
  KVX_AccountCheck check(accounts.User(), accounts.Lock(), nullptr);
  tagKVX_ACCOUNT_LOGIN login;
  EXPECT_EQ(check.Check("127.0.0.1", "vovad", "admin pw", KVX_AccountCheck::kWeb, "test", &login), 0);
  EXPECT_EQ(login.accepted, 0);
  // Operating-system logons on with the known mode: the administrator still checks its own password.
  accounts.User()->SetServerLogonMode(1);
  ASSERT_EQ(check.Check("127.0.0.1", "vovad", "admin pw", KVX_AccountCheck::kWeb, "test", &login), 1);
  EXPECT_EQ(login.accepted, 1);
  EXPECT_EQ(login.stamp.kind, tagKVX_ACCOUNT_STAMP::kAdministrator);
}

}  // namespace
