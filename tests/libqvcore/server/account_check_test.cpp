// The one account check of the control port and the web interface: failed
// logins through either door hold the other, web password checks run at
// most four at once (control-port logins are not held by them), and an
// unknown logon mode refuses the web as it refuses the protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Password.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/model/base/KVP_Product.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_AccountCheck.h"
#include "libqvcore/model/config/KVX_KvpUserList.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "login_server.h"

namespace {

const char* const kAdminPassword = kLoginAdminPassword;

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
  EXPECT_TRUE(capture.Contains("User \"ann\" from 127.0.0.1"));
  EXPECT_EQ(server.ProtocolLogin("ann", "ann pw"), 0);
  tagKVX_ACCOUNT_LOGIN ann = server.WebLogin("192.0.2.7", "ann", "ann pw");
  EXPECT_EQ(ann.accepted, 1);
  EXPECT_EQ(ann.permissions, 1u);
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

  static void Hook(void* context) {
    Gate* gate = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> hold(gate->lock);
    ++gate->inside;
    gate->most = std::max(gate->most, gate->inside);
    gate->changed.notify_all();
    gate->changed.wait(hold, [gate] { return gate->open; });
    --gate->inside;
  }
};

TEST(AccountCheck, AtMostFourWebChecksAtOnce) {
  Accounts accounts;
  KVX_LoginBackoff backoff;
  KVX_AccountCheck check(accounts.User(), accounts.Lock(), &backoff);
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
