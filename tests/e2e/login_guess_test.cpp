// Password guessing against a real server on loopback: a connection is
// closed after its third refused login, the guessed account then waits at
// that address (refused even with the right password, and told how long)
// while it still logs in from another address, and every refusal is a
// warning that names the account and the address, never a password, one
// line a minute for an address and kind. A flood from a fresh address for
// every guess costs the guesser, not the administrator; typos under other
// names on a shared address do not hold those who logged in there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/source_address.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libqvmodel/config/KVX_AccountCheck.h"

namespace {

struct Answer {
  int result = -1;
  uint32_t status = 99;
  std::string refusal;
};

// A login from source; the connection is kept in *client.
Answer LoginFrom(const AdminServer& server, const char* source, const char* user, const char* password,
                 std::unique_ptr<KVX_QuorvellaInterface>* client) {
  QvSourceAddress from(source);
  Answer a;
  if (!from.IsReady()) return a;
  *client = server.Connect();
  if (*client == nullptr) return a;
  uint32_t userId = 0, permissions = 0;
  a.result = (*client)->Login(user, password, &a.status, &userId, &permissions);
  a.refusal = (*client)->GetLoginRefusal();
  return a;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return lines;
}

TEST(LoginGuess, GuessesCloseTheConnectionAndHoldOnlyTheirAddress) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t id = 0;
    ASSERT_TRUE(admin->AddUser("ann", "Ann-pw 5", 1, &id));
  }
  const std::vector<std::string> guesses = {"guess-Alpha-1", "guess-Bravo-2", "guess-Charlie-3"};

  // Three refusals on one connection, each answered; then the server closes it.
  std::unique_ptr<KVX_QuorvellaInterface> guesser;
  {
    QvSourceAddress from("127.0.0.1");
    ASSERT_TRUE(from.IsReady());
    guesser = server.Connect();
    ASSERT_NE(guesser, nullptr);
  }
  for (const std::string& guess : guesses) {
    SCOPED_TRACE(guess);
    uint32_t status = 99, userId = 0, permissions = 0;
    ASSERT_EQ(guesser->Login(kQvAdminUser, guess.c_str(), &status, &userId, &permissions), 1);
    EXPECT_EQ(status, 0u);
  }
  ASSERT_TRUE(server.Process().WaitFor("Connection from 127.0.0.1 closed after 3 failed logins."))
      << server.Process().Output();
  uint32_t status = 99, userId = 0, permissions = 0;
  EXPECT_EQ(guesser->Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions), 0);
  EXPECT_FALSE(guesser->GetNetTransport()->IsConnected());

  // The guessed account waits at that address (half a minute after three
  // failures): the right password is refused there, unchecked, while the
  // account logs in from another address and other accounts from this one.
  struct Step {
    const char* label;
    const char* source;
    const char* user;
    const char* password;
    uint32_t status;
    const char* logged;
  };
  const Step steps[] = {
      {"the right password where the guesses came from", "127.0.0.1", kQvAdminUser, kQvAdminPassword, 0,
       "User authentication failed. User \"vovad\" from 127.0.0.1: refused for another "},
      {"the administrator from another address", "127.0.0.2", kQvAdminUser, kQvAdminPassword, 1, "Connected: vovad@"},
      {"another account from the guessing address", "127.0.0.1", "ann", "Ann-pw 5", 1, "Connected: ann@"},
      {"an unknown name from the other address", "127.0.0.2", "nobody", "guess-Delta-4", 0,
       "User authentication failed. User \"nobody\" from 127.0.0.2."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    std::unique_ptr<KVX_QuorvellaInterface> client;
    const Answer a = LoginFrom(server, step.source, step.user, step.password, &client);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.status, step.status);
    EXPECT_TRUE(server.Process().WaitFor(step.logged)) << server.Process().Output();
  }

  // Every refusal is a warning with the account and the address, one line
  // for an address and kind within the minute: the first guess, the right
  // password refused unchecked, and the unknown name elsewhere.
  const std::string output = server.Process().Output();
  const std::vector<std::string> refusals = LinesWith(output, "User authentication failed.");
  EXPECT_EQ(refusals.size(), 3u) << output;
  for (const std::string& line : refusals) {
    EXPECT_EQ(line.rfind(" W ", 0), 0u) << line;
    EXPECT_NE(line.find("\" from 127.0.0."), std::string::npos) << line;
  }
  EXPECT_TRUE(LinesWith(output, "Please, login with a valid user name and password.").empty()) << output;
  // A connection that never logged in is not said to disconnect.
  EXPECT_EQ(LinesWith(output, "Disconnected: ").size(), LinesWith(output, "Connected: ").size()) << output;
  for (const std::string& secret : {guesses[0], guesses[1], guesses[2], std::string("guess-Delta-4"),
                                    std::string(kQvAdminPassword), std::string("Ann-pw 5")})
    EXPECT_EQ(output.find(secret), std::string::npos) << secret;
}

// What each side is told of a refusal: the client why and how long its
// address or name waits, the tool the same in place of the plain request
// to log in.
TEST(LoginGuess, ARefusalSaysWhoWaitsAndHowLong) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  ASSERT_NE(server.Login(), nullptr);
  std::unique_ptr<KVX_QuorvellaInterface> client;
  Answer wrong;
  for (int i = 0; i < 3; ++i) wrong = LoginFrom(server, "127.0.0.1", kQvAdminUser, "guess-Echo-5", &client);
  ASSERT_EQ(wrong.status, 0u);
  // The administrator logged in from there before: his name waits there
  // briefly, however many the guesses.
  EXPECT_EQ(wrong.refusal, "The specified user name and/or password is incorrect. After too many failed logins the "
                           "next try from your address can come in 20 seconds.");
  const Answer held = LoginFrom(server, "127.0.0.1", kQvAdminUser, kQvAdminPassword, &client);
  ASSERT_EQ(held.status, 0u);
  EXPECT_EQ(held.refusal.rfind("Too many failed logins with this user name from your address: it can try again in ", 0),
            0u)
      << held.refusal;

  QvTempHome toolHome;
  const QvToolRun tool = QvRunTool(toolHome.Path(), {"-server_status", "-host", "127.0.0.1", "-port",
                                                     std::to_string(server.Port()), "-user", kQvAdminUser,
                                                     "-password_file", QvPasswordFile(toolHome.Path(), kQvAdminPassword),
                                                     "-accept_new_server"});
  EXPECT_EQ(tool.exitCode, 1);
  EXPECT_NE(tool.err.find("Quorvella Server authentication failed.\n"), std::string::npos) << tool.err;
  EXPECT_NE(tool.err.find("Too many failed logins with this user name from your address: it can try again in "),
            std::string::npos)
      << tool.err;
  EXPECT_EQ(tool.err.find("Please, login"), std::string::npos) << tool.err;
}

// Runs count logins at once, each from a fresh address of 127.1.0.0/16 (a
// connection each, all set up before any logs in); the refusals' texts are
// added to *told.
void GuessFromFreshAddresses(const AdminServer& server, int first, int count, std::vector<std::string>* told) {
  std::mutex lock;
  std::condition_variable ready;
  int connected = 0;
  bool go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      const int n = first + i;
      const std::string address = "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
      QvSourceAddress from(address.c_str());
      auto client = from.IsReady() ? server.Connect() : nullptr;
      {
        std::unique_lock<std::mutex> hold(lock);
        ++connected;
        ready.notify_all();
        ready.wait(hold, [&] { return go; });
      }
      if (client == nullptr) return;
      uint32_t status = 99, userId = 0, permissions = 0;
      const std::string guess = "guess-" + std::to_string(n);
      if (client->Login(kQvAdminUser, guess.c_str(), &status, &userId, &permissions) && status == 0) {
        std::lock_guard<std::mutex> hold(lock);
        told->push_back(client->GetLoginRefusal());
      }
    });
  {
    std::unique_lock<std::mutex> hold(lock);
    ready.wait(hold, [&] { return connected == count; });
    go = true;
  }
  ready.notify_all();
  for (std::thread& thread : threads) thread.join();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A fresh address for every guess: the administrator, who logged in from
// his address before, keeps getting in during the flood; the guessers share
// a budget and are told to come again; the log keeps within its lines.
// (The times are printed for the record, not judged.)
TEST(LoginGuess, AFreshAddressPerGuessDoesNotKeepTheAdministratorOut) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  std::vector<double> idle;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NE(server.Login(), nullptr);
    idle.push_back(Seconds(std::chrono::steady_clock::now() - start));
  }

  const auto floodStart = std::chrono::steady_clock::now();
  std::atomic<bool> flooding{true};
  std::atomic<int> adminLogins{0};
  std::atomic<int> adminFailures{0};
  std::vector<double> underFlood;
  std::thread admin([&] {
    while (flooding.load()) {
      const auto start = std::chrono::steady_clock::now();
      if (server.Login() != nullptr)
        ++adminLogins;
      else
        ++adminFailures;
      underFlood.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
  });
  constexpr int kRounds = 8;
  constexpr int kPerRound = 48;
  std::vector<std::string> told;
  for (int round = 0; round < kRounds; ++round) {
    GuessFromFreshAddresses(server, round * kPerRound, kPerRound, &told);
    server.Process().Output();
  }
  flooding = false;
  admin.join();

  EXPECT_EQ(adminFailures.load(), 0);
  EXPECT_GT(adminLogins.load(), 0);
  // Every guess was answered; those over the strangers' budget were told
  // when to come again.
  EXPECT_EQ(told.size(), static_cast<size_t>(kRounds * kPerRound));
  size_t busy = 0;
  for (const std::string& text : told)
    if (text.rfind("The server is under a flood of logins from new addresses (without an earlier login) and checks "
                   "only 8 of them a second: the next check is free in ",
                   0) == 0 &&
        text.find(", but the wait does not end by itself while the flood lasts. Try again later, or from an address "
                  "that logged in before.") != std::string::npos)
      ++busy;
  EXPECT_GT(busy, 0u);
  // The log: every guess is a try at an existing account from a source of
  // its own, so each source writes its line (an address, the name): at
  // most one a guess, and within the bounds of the checks (a few a second)
  // and of the unchecked tries' own budget, beside the minute's budget of
  // other refusals.
  const std::string output = server.Process().Output();
  const size_t lines = LinesWith(output, "User authentication failed.").size();
  EXPECT_LE(lines, told.size() + 1) << output;
  const double floodMinutes = Seconds(std::chrono::steady_clock::now() - floodStart) / 60.0;
  EXPECT_LE(static_cast<double>(lines),
            (1 + floodMinutes) * (KVX_RefusalLog::kLinesPerMinute + KVX_RefusalLog::kNamedLinesPerMinute +
                                  60.0 * KVX_AccountCheck::kStrangerChecksPerSecond + KVX_AccountCheck::kStrangerBurst));

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double most = underFlood.empty() ? 0.0 : *std::max_element(underFlood.begin(), underFlood.end());
  printf("administrator's login: idle median %.3f s; under a flood of %zu guesses from fresh addresses (%zu refused "
         "unchecked) median %.3f s, longest %.3f s, ratio of medians %.2f; %zu refusal lines\n",
         median(idle), told.size(), busy, median(underFlood), most,
         median(idle) > 0 ? median(underFlood) / median(idle) : 0.0, lines);
}

// Typos under many names on one address (users behind one NAT, or one
// machine), then those who logged in there before log in in parallel: none
// is refused; a newcomer there waits a short, stated time; the tool of the
// administrator is not kept out.
TEST(LoginGuess, TyposOnASharedAddressDoNotHoldThoseWhoLoggedInThere) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t id = 0;
    ASSERT_TRUE(admin->AddUser("ann", "Ann-pw 5", 1, &id));
    ASSERT_TRUE(admin->AddUser("bob", "Bob-pw 6", 1, &id));
  }
  ASSERT_NE(server.Login("ann", "Ann-pw 5"), nullptr);
  std::unique_ptr<KVX_QuorvellaInterface> client;
  for (int i = 1; i <= 11; ++i) {
    const std::string name = "typo" + std::to_string(i);
    EXPECT_EQ(LoginFrom(server, "127.0.0.1", name.c_str(), "Typo-pw", &client).status, 0u) << name;
  }

  // Eight pollers with the right password, and ann beside them.
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> pollers;
  for (int p = 0; p < 9; ++p)
    pollers.emplace_back([&, p] {
      for (int i = 0; i < 5; ++i) {
        auto polling = p < 8 ? server.Login() : server.Login("ann", "Ann-pw 5");
        (polling != nullptr ? accepted : refused)++;
      }
    });
  for (std::thread& poller : pollers) poller.join();
  EXPECT_EQ(accepted.load(), 45);
  EXPECT_EQ(refused.load(), 0);

  // Bob never logged in from there: the address holds him, a minute at most.
  const Answer bob = LoginFrom(server, "127.0.0.1", "bob", "Bob-pw 6", &client);
  EXPECT_EQ(bob.status, 0u);
  EXPECT_EQ(bob.refusal.rfind("Too many failed logins from your address: it can try again in ", 0), 0u) << bob.refusal;
  const size_t number = bob.refusal.find_first_of("0123456789");
  ASSERT_NE(number, std::string::npos);
  EXPECT_LE(std::stoul(bob.refusal.substr(number)), 60u) << bob.refusal;

  QvTempHome toolHome;
  const QvToolRun tool = QvRunTool(toolHome.Path(), {"-server_status", "-host", "127.0.0.1", "-port",
                                                     std::to_string(server.Port()), "-user", kQvAdminUser,
                                                     "-password_file", QvPasswordFile(toolHome.Path(), kQvAdminPassword),
                                                     "-accept_new_server"});
  EXPECT_EQ(tool.exitCode, 0) << tool.out << tool.err;
  EXPECT_NE(tool.out.find("Connected To: Quorvella Server v"), std::string::npos) << tool.out << tool.err;
}

}  // namespace
