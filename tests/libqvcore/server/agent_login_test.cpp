// The agent's login and guards, with the whole server in process: who gets
// in with which password, what each operation requires before it runs, and
// what a login without a user record may do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "common/hostile_peer.h"
#include "common/loopback_port.h"
#include "common/op_call.h"
#include "common/pam_fixture.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LogonUser.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libtrestle/KVP_UserPermission.h"
#include "login_server.h"
#include "server_fixture.h"

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;
const char* const kAdminPassword = kLoginAdminPassword;

struct LoginAnswer {
  int result = -1;
  uint32_t status = 99;
  uint32_t userId = 99;
  uint32_t permissions = 99;
};

LoginAnswer Login(KVX_QuorvellaInterface* client, const char* user, const char* password) {
  LoginAnswer a;
  a.result = client->Login(user, password, &a.status, &a.userId, &a.permissions);
  return a;
}

// Calls operation op with harmless arguments; 1 or 0 as the server answered.
int CallWithDefaults(KVX_QuorvellaInterface* client, uint32_t op) {
  return QvCallWithDefaults(client, op, 4242, "guard-test");
}

// Sent before a login, each of them is refused ("ERR"), said in the
// refusal log's summed-up form, and after a few the connection is closed.
TEST(AgentLogin, EveryOperationButFiveNeedsALogin) {
  LoginServer server({{"ann", "ann pw", 0}});
  ASSERT_TRUE(server.Ready());
  ServerLog log;
  std::unique_ptr<KVX_QuorvellaInterface> client;
  uint32_t refusedHere = 0;
  for (uint32_t op = 0; op < KVX_OPID_COUNT; ++op) {
    if (op == KVX_OPID_LoginEx2) continue;
    SCOPED_TRACE(kvx_op_table[op].name);
    if (client == nullptr || refusedHere == KVX_NET_REFUSALS_BEFORE_LOGIN) {
      if (client != nullptr) {
        // The last refusal closed it: nothing more is answered there.
        uint32_t state = 0;
        EXPECT_EQ(client->GetStatus(&state), 0);
      }
      client = server.Connect();
      ASSERT_NE(client, nullptr);
      refusedHere = 0;
    }
    const bool open = kvx_op_table[op].guard == KVX_OP_GUARD_NONE;
    const int result = CallWithDefaults(client.get(), op);
    if (!open) {
      EXPECT_EQ(result, 0);
      ++refusedHere;
    }
  }
  EXPECT_TRUE(log.Contains("Quorvella Server authentication failed. Please, login with a valid user name and "
                           "password. GetDebugLog from 127.0.0.1:"));
  // Summed up: one line for the address this minute, none for each refusal.
  EXPECT_LE(log.Count("came before a login"), 1u);
  const std::vector<uint32_t> open = {KVX_OPID_GetStatus, KVX_OPID_GetStatusObj, KVX_OPID_GetServerInfo,
                                      KVX_OPID_GetServerInfoEx};
  for (uint32_t op : open) EXPECT_EQ(kvx_op_table[op].guard, KVX_OP_GUARD_NONE) << kvx_op_table[op].name;
}

// Denied operation after operation: one line each (both messages), a
// refusal and no server error; past the few lines a peer may write a minute
// they are summed up by its account and address, and the lines account for
// every denial.
TEST(AgentLogin, UserWithoutTheBitIsDeniedEveryBitOperation) {
  LoginServer server({{"ann", "ann pw", 0}});
  ASSERT_TRUE(server.Ready());
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  const LoginAnswer login = Login(client.get(), "ann", "ann pw");
  ASSERT_EQ(login.status, 1u);
  EXPECT_EQ(login.permissions, 0u);
  EXPECT_NE(login.userId, KVX_NO_ID);
  ServerLog log;
  const std::string reason = " The client user has not enough permissions to perform the requested operation.";
  size_t denials = 0;
  for (uint32_t op = 0; op < KVX_OPID_COUNT; ++op) {
    const uint32_t bit = KVX_OpPermissionBit(op);
    if (bit == 0) continue;
    SCOPED_TRACE(kvx_op_table[op].name);
    // Of several bits, the first one the account lacks is named.
    const std::string denied =
        std::string("Permission to '") + KVP_GetUserPermissionName(bit & (~bit + 1)) + "' has been denied.";
    const size_t before = log.Count(denied);
    EXPECT_EQ(CallWithDefaults(client.get(), op), 0);
    ++denials;
    // Within the peer's few lines each denial is written at once.
    if (denials <= KVX_RefusalLog::kPeerLinesPerMinute) {
      EXPECT_EQ(log.Count(denied + " User \"ann\" from 127.0.0.1." + reason), before + 1);
    }
  }
  ASSERT_GT(denials, static_cast<size_t>(KVX_RefusalLog::kPeerLinesPerMinute));
  uint32_t state = 0;
  EXPECT_EQ(client->GetStatus(&state), 1);
  EXPECT_FALSE(log.Contains("Quorvella Server authentication failed."));
  // A minute on, the rest is summed up.
  KVX_RefusalLog::Server()->Flush(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()) +
                                  KVX_RefusalLog::kQuietMs);
  size_t lines = 0;
  size_t accounted = 0;
  for (const std::string& text : log.Texts()) {
    if (text.find("has been denied. User \"ann\"") == std::string::npos) continue;
    // A summed line puts its count before the full stop.
    EXPECT_NE(text.find(reason.substr(0, reason.size() - 1)), std::string::npos) << text;
    ++lines;
    const size_t more = text.find(" (and ");
    accounted += 1 + (more != std::string::npos ? std::stoul(text.substr(more + 6)) : 0);
  }
  EXPECT_EQ(accounted, denials);
  EXPECT_LE(lines, KVX_RefusalLog::kPeerLinesPerMinute + 2u);
  // The reason is part of its line, never a line of its own.
  EXPECT_EQ(log.Count(reason.substr(1, reason.size() - 2)), lines);
}

TEST(AgentLogin, AccountsGetInOnlyWithTheirOwnPassword) {
  LoginServer server({{"ann", "ann pw", 1 | 32}, {"bob", "bob pw", kAllBits}});
  ASSERT_TRUE(server.Ready());
  struct Case {
    const char* label;
    const char* user;
    const char* password;
    uint32_t status;
    bool admin;
    uint32_t permissions;
  };
  const Case cases[] = {
      {"user record", "ann", "ann pw", 1, false, 1 | 32},
      {"another user's password", "ann", "bob pw", 0, false, 0},
      {"administrator", "vovad", kAdminPassword, 1, true, kAllBits},
      {"administrator, wrong password", "vovad", "ann pw", 0, false, 0},
      {"unknown account", "carol", kAdminPassword, 0, false, 0},
      {"names are exact", "Ann", "ann pw", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerLog log;
    auto client = server.Connect();
    ASSERT_NE(client, nullptr);
    const LoginAnswer a = Login(client.get(), c.user, c.password);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.permissions, c.permissions);
    if (c.admin || c.status == 0) {
      EXPECT_EQ(a.userId, KVX_NO_ID);
    }
    if (c.status == 1) {
      EXPECT_TRUE(log.WaitFor(std::string("Connected: ") + c.user + "@"));
    } else {
      // The log sums refusals up by address; the client is told why.
      EXPECT_EQ(client->GetLoginRefusal(), "The specified user name and/or password is incorrect.");
      EXPECT_FALSE(log.Contains("Connected: "));
    }
    // A refused login allows nothing; an accepted one what the account holds.
    uint32_t count = 0;
    EXPECT_EQ(client->GetCommandCount(&count), c.status == 1 ? 1 : 0);
    CallWithDefaults(client.get(), KVX_OPID_IsReportExists);
    EXPECT_FALSE(log.Contains("Permission to"));
    for (const std::string& text : log.Texts()) EXPECT_EQ(text.find(c.password), std::string::npos) << text;
  }
}

// However the record went, the next request finds it gone: the connection
// is logged out, for requests any login may make too.
TEST(AgentLogin, DeletedUserIsLoggedOut) {
  LoginServer server({{"bob", "bob pw", kAllBits}});
  ASSERT_TRUE(server.Ready());
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(Login(client.get(), "bob", "bob pw").status, 1u);
  ServerLog log;
  CallWithDefaults(client.get(), KVX_OPID_IsReportExists);
  ASSERT_FALSE(log.Contains("Permission to"));
  server.DeleteUser("bob");
  EXPECT_EQ(client->DeleteReport(0, 7), 0);
  EXPECT_TRUE(log.Contains("Session ended: bob@"));
  EXPECT_FALSE(log.Contains("Permission to"));
  uint32_t count = 0;
  EXPECT_EQ(client->GetCommandCount(&count), 0);
}

TEST(AgentLogin, RefusedSecondLoginLogsTheConnectionOut) {
  LoginServer server({{"ann", "ann pw", kAllBits}});
  ASSERT_TRUE(server.Ready());
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  ServerLog log;
  ASSERT_EQ(Login(client.get(), "ann", "ann pw").status, 1u);
  uint32_t count = 0;
  ASSERT_EQ(client->GetCommandCount(&count), 1);
  ASSERT_FALSE(log.Contains("Quorvella Server authentication failed."));
  EXPECT_EQ(Login(client.get(), "ann", "wrong").status, 0u);
  EXPECT_EQ(client->GetCommandCount(&count), 0);
  // Nor does the administrator's mark outlive a refused login.
  ASSERT_EQ(Login(client.get(), "vovad", kAdminPassword).status, 1u);
  EXPECT_EQ(client->GetCommandCount(&count), 1);
  EXPECT_EQ(Login(client.get(), "ann", "wrong").status, 0u);
  EXPECT_EQ(client->DeleteReport(0, 7), 0);
}

TEST(AgentLogin, LoginDataUnderAnotherKeyIsRefused) {
  LoginServer server({});
  ASSERT_TRUE(server.Ready());
  // The refusal log keeps one line a minute for an address: earlier tests'
  // lines are a minute old to it.
  KVX_RefusalLog::Server()->Flush(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()) +
                                  KVX_RefusalLog::kQuietMs);
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  KVX_ConfigObj data("LoginData");
  data.AddField("HostName", "h", 0);
  data.AddField("UserName", "vovad", 0);
  data.AddField("Password", kAdminPassword, 0);
  ASSERT_EQ(data.Encrypt("0000", 0, 0), 1);
  ServerLog log;
  KVX_ConfigObj* results = nullptr;
  EXPECT_EQ(client->LoginEx2(&data, &results), 0);
  EXPECT_EQ(results, nullptr);
  // A refused login, said as one.
  EXPECT_TRUE(log.Contains("User authentication failed. User \"\" from 127.0.0.1 (the login data cannot be used: not "
                           "sealed with this connection's key)"));
  EXPECT_FALSE(log.Contains("the login data is invalid"));
}

// Login data that cannot be used is a refused login as a wrong password is:
// "ERR" without a line of its own, summed up in the refusal log, counted
// for the address and the name it holds, and the third on one connection
// closes it. Each case from an address of its own.
TEST(AgentLogin, UnusableLoginDataIsARefusedLogin) {
  LoginServer server({{"ann", "ann pw", 0}});
  ASSERT_TRUE(server.Ready());
  ServerLog log;
  enum Data { kLeaf, kNone, kSealed };
  struct Case {
    const char* label;
    const char* from;
    Data data;
    const char* host;
    const char* user;
    const char* password;
    const char* cause;
  };
  const Case cases[] = {
      {"a leaf that opens with no key", "127.0.83.1", kLeaf, nullptr, nullptr, nullptr,
       "not sealed with this connection's key"},
      {"no login data at all", "127.0.83.6", kNone, nullptr, nullptr, nullptr, "none was sent"},
      {"no host name", "127.0.83.2", kSealed, nullptr, "ann", "ann pw", "no host name"},
      {"no user name", "127.0.83.3", kSealed, "h", nullptr, "ann pw", "no user name"},
      {"no password", "127.0.83.4", kSealed, "h", "ann", nullptr, "no password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QvHostilePeer peer;
    ASSERT_TRUE(peer.Open(c.from, server.Port()));
    for (uint32_t i = 0; i < 3; ++i) {
      std::string name;
      if (c.data != kSealed) {
        KVX_ConfigObj request;
        if (c.data == kLeaf) request.AddConfigObj("LoginData")->AddField("QVX-AES-GCM", "00ff", 0);
        KVX_ConfigObj answer;
        ASSERT_TRUE(peer.Call("LoginEx2", request, &name, &answer));
      } else {
        ASSERT_TRUE(peer.SendLoginData(c.host, c.user, c.password, &name));
      }
      EXPECT_EQ(name, "ERR");
    }
    EXPECT_TRUE(peer.SeesClose(30000));
    const std::string user = c.user != nullptr ? c.user : "";
    EXPECT_TRUE(log.Contains("User authentication failed. User \"" + user + "\" from " + c.from +
                             " (the login data cannot be used: " + c.cause + ")"))
        << ::testing::PrintToString(log.Texts());
  }
  // Counted as wrong passwords: ann's tries without a password made her
  // wait at that address, as three wrong passwords do.
  QvHostilePeer again;
  ASSERT_TRUE(again.Open("127.0.83.4", server.Port()));
  uint32_t refusal = 0;
  EXPECT_FALSE(again.Login("ann", "ann pw", 30000, &refusal));
  EXPECT_EQ(refusal, KVX_AccountCheck::kRefusedNameWaits);
  QvHostilePeer elsewhere;
  ASSERT_TRUE(elsewhere.Open("127.0.83.5", server.Port()));
  EXPECT_TRUE(elsewhere.Login("ann", "ann pw"));
  EXPECT_FALSE(log.Contains("the login data is invalid"));
}

// A password sent past its limit is refused, whatever a copy of it would
// keep: 4,096 letters of four bytes are not the 4,095 a bounded copy cuts
// them to. Each case from an address of its own.
TEST(AgentLogin, PasswordPastItsLimitIsRefusedBeforeAnyCopyCutsIt) {
  std::string four;
  for (size_t i = 0; i < KVX_PASSWORD_LENGTH; ++i) four += "\xF0\x9F\x98\x80";  // U+1F600
  LoginServer server({{"kay", four.c_str(), 0}});
  ASSERT_TRUE(server.Ready());
  ServerLog log;
  const struct {
    const char* label;
    const char* from;
    std::string password;
    const char* answer;
  } cases[] = {
      {"4,095 letters of four bytes", "127.0.84.1", four, "OK"},
      {"one letter of four bytes more", "127.0.84.2", four + "\xF0\x9F\x98\x80", "ERR"},
      {"one letter of one byte more", "127.0.84.3", four + "a", "ERR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QvHostilePeer peer;
    ASSERT_TRUE(peer.Open(c.from, server.Port()));
    std::string name;
    ASSERT_TRUE(peer.SendLoginData("h", "kay", c.password.c_str(), &name));
    EXPECT_EQ(name, c.answer);
    if (std::string(c.answer) == "ERR") {
      EXPECT_TRUE(log.Contains(std::string("User authentication failed. User \"kay\" from ") + c.from +
                               " (the login data cannot be used: the password is too long: at most 4,095 characters)."))
          << ::testing::PrintToString(log.Texts());
    }
  }
}

TEST(AgentLogin, OperatingSystemAccountsThroughPam) {
  QvTestPam pam("osuser", "os secret");
  ASSERT_TRUE(pam.IsReady());
  char pamText[260];
  {
    uint32_t error = 0;
    ASSERT_EQ(KVX_LogonUser("osuser", "wrong", 0, &error), 0);
    KVX_GetErrorDescr(error, pamText, sizeof pamText);
  }
  // Configured mode 0 is never taken from the client: it also means PAM.
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    LoginServer server({{"recorded", "recorded pw", 1}}, 1, mode);
    ASSERT_TRUE(server.Ready());
    // The refusal log keeps one line a minute for an address: the last
    // round's line is a minute old to it.
    KVX_RefusalLog::Server()->Flush(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count()) +
                                    KVX_RefusalLog::kQuietMs);
    ServerLog log;
    auto client = server.Connect();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetNetTransport()->GetServerLoginMode(), 1u);
    const LoginAnswer wrong = Login(client.get(), "osuser", "wrong");
    EXPECT_EQ(wrong.status, 0u);
    EXPECT_TRUE(log.Contains(std::string("User authentication failed. User \"osuser\" from 127.0.0.1 (") + pamText +
                             ")."));
    const LoginAnswer right = Login(client.get(), "osuser", "os secret");
    EXPECT_EQ(right.status, 1u);
    EXPECT_EQ(right.permissions, 0u);
    EXPECT_EQ(right.userId, KVX_NO_ID);
    // No record, no bit.
    EXPECT_EQ(client->DeleteReport(0, 7), 0);
    // The refusal names the account and where it came from.
    EXPECT_TRUE(log.Contains("Permission to 'Delete Reports' has been denied. User \"osuser\" from 127.0.0.1."));
    EXPECT_TRUE(log.Contains("The client user ID is invalid"));
    // The default account is no operating-system account: it checks its own
    // password, as a user record with a password does.
    const LoginAnswer admin = Login(client.get(), "vovad", kAdminPassword);
    EXPECT_EQ(admin.status, 1u);
    EXPECT_EQ(admin.permissions, kAllBits);
    const LoginAnswer recorded = Login(client.get(), "recorded", "recorded pw");
    EXPECT_EQ(recorded.status, 1u);
    EXPECT_EQ(recorded.permissions, 1u);
    EXPECT_NE(recorded.userId, KVX_NO_ID);
    for (const std::string& text : log.Texts()) {
      EXPECT_EQ(text.find("os secret"), std::string::npos) << text;
      EXPECT_EQ(text.find(kAdminPassword), std::string::npos) << text;
      EXPECT_EQ(text.find("recorded pw"), std::string::npos) << text;
    }
  }
}

TEST(AgentLogin, UnknownNamesCostWhatAccountsCost) {
  // Verifiers as the server makes them, so that a real check has its full cost.
  LoginServer server({{"ann", "ann pw", 1}, {"os only", "", 0}});
  ASSERT_TRUE(server.Ready());
  {
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    KVX_KvpUser* ann = nullptr;
    ASSERT_TRUE(server.Ctrl()->GetUserConfig()->GetUserList()->GetUser("ann", &ann));
    ASSERT_EQ(ann->SetPassword("ann pw"), 1);
  }
  struct Case {
    const char* label;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"administrator, wrong password", "vovad", "guess"},
      {"user record, wrong password", "ann", "guess"},
      {"unknown name", "carol", "guess"},
      {"unknown name, an account's password", "carol", "ann pw"},
      {"a name of another case", "Vovad", kAdminPassword},
      {"user record without a password", "os only", "guess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto client = server.Connect();
    ASSERT_NE(client, nullptr);
    const uint64_t before = KVX_GetPasswordCheckWork();
    const LoginAnswer a = Login(client.get(), c.user, c.password);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.userId, KVX_NO_ID);
    EXPECT_EQ(a.permissions, 0u);
    // One check of the full count, whatever the name.
    EXPECT_EQ(KVX_GetPasswordCheckWork() - before, KVX_PASSWORD_ITERATIONS);
  }
}

TEST(AgentLogin, UnknownConfiguredModeIsAnnouncedAndRefused) {
  LoginServer server({}, 1, 3);
  ASSERT_TRUE(server.Ready());
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetNetTransport()->GetServerLoginMode(), 3u);
  EXPECT_EQ(Login(client.get(), "vovad", kAdminPassword).result, 0);
}

}  // namespace
