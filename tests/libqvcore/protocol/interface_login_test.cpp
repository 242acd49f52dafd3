// The client's login in every mode a server can announce: what travels
// inside the sealed login data, and how the sealed results are read.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/pam_fixture.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LogonUser.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libtrestle/KVX_CalcSigSHA256.h"
#include "scripted_server.h"

namespace {

// Drives Login against a scripted server and checks each outcome from several sides: the return
// value, the caller's output variables, the calls that reached the server and, in most tests, the
// reported messages. The first test walks a table of login modes and passwords with a fresh server
// and client per case. The others cover a refusal, a server-side failure and a password too long
// to sign. Mode and results are scripted before Connect, and the outputs start at values that the
// expected results differ from, so a missing write shows.
std::string Signature(const std::string& text) {
  char out[260];
  KVX_CalcSigSHA256(text.c_str(), static_cast<uint32_t>(text.size()), out, sizeof out);
  return out;
}

std::string HostName() {
  char host[260] = {};
  KVX_GetHostName(host, sizeof host);
  return host;
}

// Leaving out Permissions gives a reply that is good up to its last field, which is how the table
// reaches the failure after status and user id are already set.
KVX_ConfigObj Results(bool withPermissions) {
  KVX_ConfigObj results("LoginResults");
  results.AddField("LoginStatus", 1u, 0);
  results.AddField("ClientUserId", 7u, 0);
  if (withPermissions) results.AddField("Permissions", 33u, 0);
  return results;
}

// An empty sent list also steers the test: such a case ends once it is shown that no call reached
// the server.
struct LoginCase {
  const char* label;
  uint32_t mode;
  const char* password;
  bool withPermissions;
  int result;
  std::vector<std::string> sent;  // fields of the login data; empty: nothing sent
  const char* logged;             // a level-5 message, or null for none
};

TEST(InterfaceLogin, EachModeSendsItsOwnFields) {
  // Mode 0 checks the password on the client, so the account ann with os-pw must exist before any
  // case runs. The other modes use pw1, which is not that account's password and must not matter
  // to them.
  QvTestPam pam("ann", "os-pw");
  ASSERT_TRUE(pam.IsReady());
  char pamText[260];
  {
    // The expected text comes from a real failed logon with the same wrong password, so the test
    // does not depend on how the platform words the error.
    uint32_t error = 0;
    ASSERT_EQ(KVX_LogonUser("ann", "wrong", 0, &error), 0);
    KVX_GetErrorDescr(error, pamText, sizeof pamText);
  }
  // The table keeps only the pointer from c_str(), so this string has to outlive cases and must
  // not be changed after it.
  const std::string osError = std::string("User authentication error (") + pamText + ")";
  const LoginCase cases[] = {
      {"password", 1, "pw1", true, 1, {"HostName", "UserName", "Password"}, nullptr},
      {"signature", 2, "pw1", true, 1, {"HostName", "UserName", "AuthSig"}, nullptr},
      {"client-checked, right password", 0, "os-pw", true, 1, {"HostName", "UserName"}, nullptr},
      {"client-checked, wrong password", 0, "wrong", true, 0, {}, osError.c_str()},
      {"unknown mode", 3, "pw1", true, 0, {}, "KVX_QuorvellaInterface::Login: invalid server login mode - 3"},
      {"no permissions in the results", 1, "pw1", false, 0, {"HostName", "UserName", "Password"},
       "KVX_QuorvellaInterface::Login: cannot get user permissions"},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server;
    server.factory.SetLoginMode(c.mode);
    server.factory.SetLoginResults(Results(c.withPermissions));
    auto client = server.Connect();
    ASSERT_NE(client, nullptr);
    QvReportCapture capture;
    // 99 is none of the scripted values 1, 7 and 33, so an output that still holds 99 was not
    // written.
    uint32_t status = 99, userId = 99, permissions = 99;
    EXPECT_EQ(client->Login("ann", c.password, &status, &userId, &permissions), c.result);
    if (c.logged != nullptr)
      EXPECT_TRUE(capture.Contains(c.logged));
    else
      EXPECT_EQ(capture.CountAtLeast(5), 0u);

    auto data = server.factory.Received(KVX_OPID_LoginEx2, "LoginData");
    // The wrong password in mode 0 and the unknown mode 3 both stop inside the client. There is no
    // login data to look at then, so the loop must go on before data is dereferenced below.
    if (c.sent.empty()) {
      EXPECT_EQ(data, nullptr);
      EXPECT_TRUE(server.factory.Calls().empty());
      EXPECT_EQ(status, 99u);
      continue;
    }
    ASSERT_NE(data, nullptr);
    // Comparing the whole name list also proves what is absent: in mode 2 no Password field
    // travels, and in mode 0 neither Password nor AuthSig.
    EXPECT_EQ(FieldNames(data.get()), c.sent);
    EXPECT_EQ(FieldText(data.get(), "HostName"), HostName());
    EXPECT_EQ(FieldText(data.get(), "UserName"), "ann");
    if (c.mode == 1) {
      EXPECT_EQ(FieldText(data.get(), "Password"), c.password);
    }
    if (c.mode == 2) {
      KVX_NetTransport* transport = client->GetNetTransport();
      char text[260];
      // The two times stand next to each other with no separator. With start time 12, connect time
      // 34 and password pw1 the signed text is ann_1234_pw1. Both times come from the client's own
      // transport, so the signature belongs to this connection.
      snprintf(text, sizeof text, "ann_%" PRIu64 "%" PRIu64 "_%s", transport->GetServerStartTime(),
               transport->GetServerConnectTime(), c.password);
      EXPECT_EQ(FieldText(data.get(), "AuthSig"), Signature(text));
    }
    // Status and user id are written before the missing permissions are noticed.
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(userId, 7u);
    EXPECT_EQ(permissions, c.withPermissions ? 33u : 99u);
  }
}

// Login returns 1 because the exchange worked, and the refusal is told by status 0. A caller must
// therefore look at both. userId starts at 0 here, unlike in the table, because the expected value
// is 0xFFFFFFFF.
TEST(InterfaceLogin, RefusedLoginIsAnAnswerNotAFailure) {
  ScriptedServer server;
  KVX_ConfigObj results("LoginResults");
  results.AddField("LoginStatus", 0u, 0);
  results.AddField("ClientUserId", 0xFFFFFFFFu, 0);
  results.AddField("Permissions", 0u, 0);
  server.factory.SetLoginResults(results);
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  uint32_t status = 99, userId = 0, permissions = 99;
  EXPECT_EQ(client->Login("ann", "pw", &status, &userId, &permissions), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(userId, 0xFFFFFFFFu);
  EXPECT_EQ(permissions, 0u);
}

TEST(InterfaceLogin, ServerThatFailsTheLoginIsReported) {
  ScriptedServer server;
  // The operation itself fails here, so no results come back: Login returns 0 and status keeps its
  // 99, in contrast to the refusal above.
  server.factory.SetResult(KVX_OPID_LoginEx2, 0);
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  QvReportCapture capture;
  uint32_t status = 99, userId = 0, permissions = 0;
  EXPECT_EQ(client->Login("ann", "pw", &status, &userId, &permissions), 0);
  EXPECT_TRUE(capture.Contains("KVX_QuorvellaInterface::Login: cannot communicate with the server"));
  EXPECT_EQ(status, 99u);
}

TEST(InterfaceLogin, SignatureTextThatDoesNotFitIsNotSent) {
  ScriptedServer server;
  server.factory.SetLoginMode(2);
  server.factory.SetLoginResults(Results(true));
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  // The text to sign would be ann_, the two times, an underscore and 250 letters. That is 255
  // characters before any digit of the times, so with the closing zero a 260-byte buffer has room
  // for only four digits. Login has to give up before it sends anything.
  const std::string longPassword(250, 'p');
  uint32_t status = 0, userId = 0, permissions = 0;
  EXPECT_EQ(client->Login("ann", longPassword.c_str(), &status, &userId, &permissions), 0);
  EXPECT_TRUE(server.factory.Calls().empty());
}

}  // namespace
