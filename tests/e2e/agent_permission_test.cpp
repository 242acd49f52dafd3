// What a logged-in user may read, as a real server answers it: the reads of
// the configuration and the debug log need the configuration bit, the user
// reads the users bit, each refused with the agent's permission text on a
// connection that goes on serving; the command, job and monitor getters and
// the status need only a server account; an operating-system account without
// a server user record gets the status and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "common/op_call.h"
#include "common/pam_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"

namespace {

constexpr uint32_t kConfigBit = 32;
constexpr uint32_t kUsersBit = 64;
const char kNotEnough[] = "The client user has not enough permissions to perform the requested operation.";
const char kNoRecord[] = "The client user ID is invalid";

struct Account {
  const char* name;
  const char* password;
  uint32_t permissions;
};

// The profile the server starts from (in this process's QUORVELLA_HOME):
// these user records (cheap verifiers) and the operating-system logon switch.
bool WriteProfile(const std::vector<Account>& accounts, int osLogon) {
  KVX_ConfigObj params("Params");
  KVP_Config config(135);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error)) return false;
  KVX_SizeConfigUser user(&config, &params);
  if (!user.Init(&config, nullptr, &error) || !user.InitDefConfig(&config)) return false;
  user.SetEnableOsLogon(osLogon);
  KVX_ConfigObj list("UserList");
  for (const Account& account : accounts) {
    std::string verifier;
    if (!KVX_MakePasswordVerifier(account.password, 1000, &verifier)) return false;
    KVX_ConfigObj* node = list.AddConfigObj("User");
    node->AddField("UserName", account.name, 0);
    node->AddField("Password", verifier.c_str(), 0);
    node->AddField("Permissions", account.permissions, 0);
  }
  return user.GetUserList()->Deserialize(&list) == 1 && user.SaveConfig(&error) == 1;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Waits (bounded) until the server printed text at least count times.
bool WaitCount(ServerProcess& process, const std::string& text, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Count(process.Output(), text) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Calls operation op with harmless arguments; 1 or 0 as the server answered.
int CallWithDefaults(KVX_QuorvellaInterface* client, uint32_t op) {
  return QvCallWithDefaults(client, op, 1, "permission-test");
}

bool HasInputs(uint32_t op) {
  const tagKVX_OP_DESCR& descr = kvx_op_table[op];
  for (uint32_t i = 0; i < descr.itemCount; ++i)
    if (KVX_OpIsInput(descr.items[i].kind)) return true;
  return false;
}

// The connection still serves after a refusal.
bool StillServes(KVX_QuorvellaInterface* client) {
  uint32_t errors = 0, files = 0;
  uint64_t space = 0;
  return client->GetServerCounters(&errors, &files, &space) == 1;
}

std::string Denied(const char* what) { return std::string("Permission to '") + what + "' has been denied."; }

TEST(AgentPermissions, ConfigurationAndUserReadsNeedTheirBit) {
  AdminServer server;
  ASSERT_TRUE(WriteProfile({{"plain", "plain pw", 0},
                            {"configurer", "configurer pw", kConfigBit},
                            {"manager", "manager pw", kUsersBit}},
                           0));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto plain = server.Login("plain", "plain pw");
  auto configurer = server.Login("configurer", "configurer pw");
  auto manager = server.Login("manager", "manager pw");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(configurer, nullptr);
  ASSERT_NE(manager, nullptr);

  using Read = std::function<int(KVX_QuorvellaInterface*)>;
  struct Case {
    uint32_t op;
    uint32_t bit;
    Read read;
  };
  auto object = [](const std::function<int(KVX_QuorvellaInterface*, KVX_ConfigObj**)>& call) {
    return [call](KVX_QuorvellaInterface* client) {
      KVX_ConfigObj* reply = nullptr;
      const int result = call(client, &reply);
      if (reply != nullptr) reply->Destroy();
      return result;
    };
  };
  const Case cases[] = {
      {KVX_OPID_GetProductConfig, kConfigBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetProductConfig(o); })},
      {KVX_OPID_GetUserConfig, kConfigBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetUserConfig(o); })},
      {KVX_OPID_GetCustomRulesObj, kConfigBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetCustomRulesObj(o); })},
      {KVX_OPID_GetSmtpServerSetup, kConfigBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetSmtpServerSetup(o); })},
      {KVX_OPID_GetNetShareList, kConfigBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetNetShareList(o); })},
      {KVX_OPID_GetDirectory, kConfigBit, object([](auto* c, auto** o) {
         uint32_t code = 0;
         return c->KVX_QuorvellaClient::GetDirectory("/", "*", 0, 0, 0, &code, o);
       })},
      {KVX_OPID_GetDebugLog, kConfigBit, object([](auto* c, auto** o) {
         uint32_t session = 0;
         return c->KVX_QuorvellaClient::GetDebugLog(KVX_NO_ID, KVX_NO_ID, &session, o);
       })},
      {KVX_OPID_GetUserListObj, kUsersBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetUserListObj(o); })},
      {KVX_OPID_GetUserObj, kUsersBit,
       object([](auto* c, auto** o) { return c->KVX_QuorvellaClient::GetUserObj("plain", o); })},
      {KVX_OPID_IsUserExists, kUsersBit,
       [](KVX_QuorvellaInterface* c) {
         uint32_t status = 0;
         return c->IsUserExists("plain", &status) == 1 && status == 1 ? 1 : 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvx_op_table[c.op].name);
    // The table is where clients and the web pages read the bit.
    EXPECT_EQ(KVX_OpPermissionBit(c.op), c.bit);
    KVX_QuorvellaInterface* holder = c.bit == kConfigBit ? configurer.get() : manager.get();
    KVX_QuorvellaInterface* other = c.bit == kConfigBit ? manager.get() : configurer.get();
    const std::string denied = Denied(c.bit == kConfigBit ? "Configure Server" : "Manage Users");
    for (KVX_QuorvellaInterface* lacking : {plain.get(), other}) {
      const std::string& output = server.Process().Output();
      const size_t before = Count(output, denied);
      const size_t reasons = Count(output, kNotEnough);
      EXPECT_EQ(c.read(lacking), 0);
      EXPECT_TRUE(WaitCount(server.Process(), denied, before + 1)) << server.Process().Output();
      EXPECT_TRUE(WaitCount(server.Process(), kNotEnough, reasons + 1));
      EXPECT_TRUE(StillServes(lacking));
    }
    EXPECT_EQ(c.read(holder), 1);
  }

  // Login alone: its own identity, the status and what every client shows
  // of commands, jobs and monitors.
  auto again = server.Connect();
  ASSERT_NE(again, nullptr);
  uint32_t status = 0, userId = KVX_NO_ID, permissions = 99;
  ASSERT_EQ(again->Login("plain", "plain pw", &status, &userId, &permissions), 1);
  EXPECT_EQ(status, 1u);
  EXPECT_NE(userId, KVX_NO_ID);
  EXPECT_EQ(permissions, 0u);
  const size_t denials = Count(server.Process().Output(), "has been denied.");
  size_t getters = 0;
  for (uint32_t op = 0; op < KVX_OPID_COUNT; ++op) {
    if (KVX_OpPermissionBit(op) != 0 || HasInputs(op) || op == KVX_OPID_LoginEx2) continue;
    SCOPED_TRACE(kvx_op_table[op].name);
    EXPECT_EQ(CallWithDefaults(plain.get(), op), 1);
    ++getters;
  }
  EXPECT_GE(getters, 12u);
  EXPECT_EQ(Count(server.Process().Output(), "has been denied."), denials);
}

TEST(AgentPermissions, OperatingSystemAccountWithoutRecordGetsStatusOnly) {
  QvTestPam pam("qvosguest", "os guest pw");
  ASSERT_TRUE(pam.IsReady());
  AdminServer server;
  ASSERT_TRUE(WriteProfile({}, 1));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto guest = server.Connect();
  ASSERT_NE(guest, nullptr);
  uint32_t status = 0, userId = 0, permissions = 99;
  ASSERT_EQ(guest->Login("qvosguest", "os guest pw", &status, &userId, &permissions), 1);
  ASSERT_EQ(status, 1u) << server.Process().Output();
  EXPECT_EQ(userId, KVX_NO_ID);
  EXPECT_EQ(permissions, 0u);

  const std::set<uint32_t> statusOps = {KVX_OPID_GetStatus,        KVX_OPID_GetStatusObj,
                                        KVX_OPID_GetStatusEx,      KVX_OPID_GetServerInfo,
                                        KVX_OPID_GetServerInfoEx,  KVX_OPID_GetServerCounters,
                                        KVX_OPID_GetServiceInfo};
  size_t refused = Count(server.Process().Output(), kNoRecord);
  size_t denials = 0;
  for (uint32_t op = 0; op < KVX_OPID_COUNT; ++op) {
    if (op == KVX_OPID_LoginEx2) continue;
    SCOPED_TRACE(kvx_op_table[op].name);
    const bool served = statusOps.count(op) != 0;
    EXPECT_EQ(KVX_OpNeedsAccount(op), !served);
    if (served) {
      EXPECT_EQ(CallWithDefaults(guest.get(), op), 1);
      continue;
    }
    EXPECT_EQ(CallWithDefaults(guest.get(), op), 0);
    // The few lines a peer may write a minute tell each denial; the rest
    // are summed up by its account and address.
    if (++denials > KVX_RefusalLog::kPeerLinesPerMinute) continue;
    if (kvx_op_table[op].guard == KVX_OP_GUARD_ACCOUNT) {
      EXPECT_TRUE(WaitCount(server.Process(), Denied(kvx_op_table[op].name), 1));
    }
    EXPECT_TRUE(WaitCount(server.Process(), kNoRecord, ++refused)) << server.Process().Output();
  }
  ASSERT_GT(denials, static_cast<size_t>(KVX_RefusalLog::kPeerLinesPerMinute));
  EXPECT_TRUE(StillServes(guest.get()));
  // Past them, the first of the kind at once and the rest counted for later.
  EXPECT_TRUE(WaitCount(server.Process(), kNoRecord, refused + 1));
  EXPECT_EQ(Count(server.Process().Output(), kNoRecord), refused + 1);
  // Refusals, never the server's errors.
  std::istringstream lines(server.Process().Output());
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.rfind("ERR", 0) == 0 && line.find(kNoRecord) != std::string::npos) << line;
}

}  // namespace
