// What the server knows of earlier logins, on a real server on loopback:
// it outlives a restart, so the administrator's tools started at once right
// after one all get in, and a local user typing wrong names or guessing the
// administrator's password on 127.0.0.1 (shared by every local user) holds
// him there no longer than a short, stated wait. An account's cap of
// connections refuses a login over it, saying so, and closes none of the
// account's running clients.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/hostile_peer.h"
#include "common/source_address.h"
#include "job_server.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

struct Answer {
  uint32_t status = 99;
  std::string refusal;
};

// One login from source on a connection of its own.
Answer LoginFrom(const AdminServer& server, const char* source, const char* user, const char* password) {
  QvSourceAddress from(source);
  Answer a;
  if (!from.IsReady()) return a;
  auto client = server.Connect();
  if (client == nullptr) return a;
  uint32_t userId = 0, permissions = 0;
  if (!client->Login(user, password, &a.status, &userId, &permissions)) a.status = 98;
  a.refusal = client->GetLoginRefusal();
  return a;
}

// One HTTPS exchange from source on a connection of its own: the answer.
std::string WebExchange(const char* source, uint16_t port, const std::string& request) {
  QvHostilePeer peer;
  std::string answer;
  if (peer.ConnectTcp(source, port) && peer.StartTls() && peer.Send(request)) peer.ReadHttp(&answer);
  return answer;
}

// A browser's login from source (the form, then its post): 1 when the
// server started a session.
bool WebLogin(const char* source, uint16_t port, const std::string& user, const std::string& password) {
  const std::string form = WebExchange(source, port, "GET /login HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string mark = "name='token' value='";
  const size_t at = form.find(mark);
  const std::string cookieMark = std::string("Set-Cookie: ") + KVX_WEB_PRELOGIN_COOKIE + "=";
  const size_t cookieAt = form.find(cookieMark);
  if (at == std::string::npos || cookieAt == std::string::npos) return false;
  const std::string token = form.substr(at + mark.size(), form.find('\'', at + mark.size()) - at - mark.size());
  const std::string cookie = form.substr(cookieAt + 12, form.find_first_of(";\r", cookieAt + 12) - cookieAt - 12);
  std::string encoded = password;
  for (char& c : encoded)
    if (c == ' ') c = '+';
  const std::string body = "token=" + token + "&username=" + user + "&password=" + encoded;
  const std::string answer = WebExchange(
      source, port,
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nCookie: " + cookie +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return answer.rfind("HTTP/1.1 302", 0) == 0 && answer.find("Location: /status?sid=") != std::string::npos;
}

QvToolRun ToolStatus(const QvTempHome& toolHome, const AdminServer& server, const char* user, const char* password) {
  return QvRunTool(toolHome.Path(), {"-server_status", "-host", "127.0.0.1", "-port", std::to_string(server.Port()),
                                     "-user", user, "-password_file", QvPasswordFile(toolHome.Path(), password),
                                     "-accept_new_server"});
}

TEST(LoginKnown, EarlierLoginsOutliveARestartAndNoLocalTypistHoldsTheAdministrator) {
  QvTempHome toolHome;  // before the server's: the server takes the data root set last
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)})) << server.Process().Output();
  ASSERT_NE(server.Login(), nullptr);
  server.Process().Signal(SIGTERM);
  ASSERT_NE(server.Process().Wait(), -1);
  const std::string file = server.Home().File("known-logins");
  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QvReadBytes(file).find(kQvAdminPassword), std::string::npos);
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)})) << server.Process().Output();
  ASSERT_TRUE(server.Process().WaitFor("Web interface started")) << server.Process().Output();

  // Right after the restart, thirty of his tools' logins at once.
  std::atomic<int> refused{0};
  std::vector<std::thread> cron;
  for (int i = 0; i < 30; ++i)
    cron.emplace_back([&] {
      if (server.Login() == nullptr) ++refused;
    });
  for (std::thread& thread : cron) thread.join();
  EXPECT_EQ(refused.load(), 0);

  // A local user types wrong names from 127.0.0.1 until the address waits:
  // a newcomer there is held, the administrator's tool is not.
  for (int i = 0; i < 14; ++i) {
    const std::string name = "typo" + std::to_string(i);
    EXPECT_EQ(LoginFrom(server, "127.0.0.1", name.c_str(), "Typo-pw").status, 0u) << name;
  }
  const Answer newcomer = LoginFrom(server, "127.0.0.1", "newcomer", "Typo-pw");
  EXPECT_EQ(newcomer.refusal.rfind("Too many failed logins from your address: it can try again in ", 0), 0u)
      << newcomer.refusal;
  QvToolRun tool = ToolStatus(toolHome, server, kQvAdminUser, kQvAdminPassword);
  EXPECT_EQ(tool.exitCode, 0) << tool.out << tool.err;
  // Nor is his browser there: both doors share what the server learned.
  EXPECT_TRUE(WebLogin("127.0.0.1", webPort, kQvAdminUser, kQvAdminPassword));

  // Then guesses his password there: his name waits there, briefly, and is
  // told how long; the same from an address he never used waits longer.
  const struct {
    const char* source;
    unsigned longest;
  } doors[] = {{"127.0.0.1", 20}, {"127.0.7.1", 900}};
  for (const auto& door : doors) {
    SCOPED_TRACE(door.source);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LoginFrom(server, door.source, kQvAdminUser, "guess-Foxtrot").status, 0u);
    const Answer held = LoginFrom(server, door.source, kQvAdminUser, kQvAdminPassword);
    ASSERT_EQ(held.status, 0u);
    const std::string head = "Too many failed logins with this user name from your address: it can try again in ";
    ASSERT_EQ(held.refusal.rfind(head, 0), 0u) << held.refusal;
    const unsigned seconds = static_cast<unsigned>(std::stoul(held.refusal.substr(head.size())));
    EXPECT_LE(seconds, door.longest) << held.refusal;
    EXPECT_GT(seconds, door.longest == 20 ? 0u : 20u) << held.refusal;
  }
}

// The administrator's open client and twenty more of his polling: none is
// closed. A cheap account at its cap is refused, and the tool says why.
TEST(LoginKnown, TheCapClosesNoRunningClientAndRefusesSayingWhy) {
  QvTempHome toolHome;
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t id = 0;
    ASSERT_TRUE(admin->AddUser("zero", "Zero-pw 1", 0, &id));
  }
  auto idle = server.Login();
  ASSERT_NE(idle, nullptr);
  std::vector<std::unique_ptr<KVX_QuorvellaInterface>> busy;
  for (int i = 0; i < 20; ++i) {
    busy.push_back(server.Login());
    ASSERT_NE(busy.back(), nullptr) << i;
  }
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < busy.size(); ++i) {
      uint32_t count = 0;
      EXPECT_TRUE(busy[i]->GetCommandCount(&count)) << round << " " << i;
    }
  uint32_t count = 0;
  EXPECT_TRUE(idle->GetCommandCount(&count));

  std::vector<std::unique_ptr<KVX_QuorvellaInterface>> zero;
  for (uint32_t i = 0; i < KVX_NET_MAX_ACCOUNT_CONNECTIONS; ++i) {
    zero.push_back(server.Login("zero", "Zero-pw 1"));
    ASSERT_NE(zero.back(), nullptr) << i;
  }
  const std::string told = "This account holds 16 connections, the most one account may hold: close one of them and "
                           "try again.";
  const Answer over = LoginFrom(server, "127.0.0.1", "zero", "Zero-pw 1");
  EXPECT_EQ(over.status, 0u);
  EXPECT_EQ(over.refusal, told);
  const QvToolRun tool = ToolStatus(toolHome, server, "zero", "Zero-pw 1");
  EXPECT_EQ(tool.exitCode, 1);
  EXPECT_NE(tool.err.find(told), std::string::npos) << tool.out << tool.err;
  EXPECT_EQ(tool.err.find("Please, login"), std::string::npos) << tool.err;
  for (size_t i = 0; i < zero.size(); ++i) EXPECT_TRUE(zero[i]->GetCommandCount(&count)) << i;
  for (size_t i = 0; i < busy.size(); ++i) EXPECT_TRUE(busy[i]->GetCommandCount(&count)) << i;
  EXPECT_TRUE(idle->GetCommandCount(&count));
  EXPECT_EQ(server.Process().Output().find(" closed: a login from "), std::string::npos);
}

// He logged in from 127.0.0.1 at both doors; someone there sends one wrong
// login under his name; the server restarts; then wrong logins, each from
// a fresh address, take every check the server gives strangers. One
// failure is no ban: his tool and his browser at his address get in every
// time during the flood.
TEST(LoginKnown, OneWrongGuessUnderHisNameThenAFloodFromFreshAddressesLeavesHimIn) {
  QvTempHome toolHome;
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  const std::vector<std::string> args = {"-web_access_port", std::to_string(webPort)};
  ASSERT_TRUE(server.Start(args)) << server.Process().Output();
  ASSERT_TRUE(server.Process().WaitFor("Web interface started")) << server.Process().Output();
  ASSERT_NE(server.Login(), nullptr);
  ASSERT_TRUE(WebLogin("127.0.0.1", webPort, kQvAdminUser, kQvAdminPassword));
  EXPECT_EQ(LoginFrom(server, "127.0.0.1", kQvAdminUser, "guess-Golf-7").status, 0u);
  server.Process().Signal(SIGTERM);
  ASSERT_NE(server.Process().Wait(), -1);
  ASSERT_TRUE(server.Start(args)) << server.Process().Output();
  ASSERT_TRUE(server.Process().WaitFor("Web interface started")) << server.Process().Output();

  std::atomic<bool> flooding{true};
  std::atomic<int> next{0};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 48; ++t)
    guessers.emplace_back([&] {
      while (flooding.load()) {
        const int n = next++ % 60000;
        const std::string address = "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        LoginFrom(server, address.c_str(), kQvAdminUser, ("guess-" + std::to_string(n)).c_str());
      }
    });
  EXPECT_TRUE(server.Process().WaitFor("refused unchecked, the checks for addresses without an earlier login are "
                                       "taken"))
      << server.Process().Output();
  // The server's lines are read meanwhile, as a terminal or a log file
  // takes them: a full pipe would hold its log, and the logins with it.
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading.load()) server.Process().WaitFor("\n(never printed)\n", 200);
  });
  for (int i = 0; i < 5; ++i) {
    const QvToolRun tool = ToolStatus(toolHome, server, kQvAdminUser, kQvAdminPassword);
    EXPECT_EQ(tool.exitCode, 0) << i << tool.out << tool.err;
    EXPECT_TRUE(WebLogin("127.0.0.1", webPort, kQvAdminUser, kQvAdminPassword)) << i;
  }
  reading.store(false);
  reader.join();
  flooding.store(false);
  for (std::thread& guesser : guessers) guesser.join();
}

}  // namespace
