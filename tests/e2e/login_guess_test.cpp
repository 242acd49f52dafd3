// Password guessing against a real server on loopback: a connection is
// closed after its third refused login, the guessed account then waits at
// that address (refused even with the right password) while it still logs in
// from another address, and every refusal is a warning that names the
// account and the address, never a password.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin_server.h"
#include "common/source_address.h"

namespace {

struct Answer {
  int result = -1;
  uint32_t status = 99;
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

  // Every refusal is a warning with the account and the address; the third
  // guess names the wait it brought.
  const std::string output = server.Process().Output();
  const std::vector<std::string> refusals = LinesWith(output, "User authentication failed.");
  EXPECT_EQ(refusals.size(), 5u) << output;
  for (const std::string& line : refusals) {
    EXPECT_EQ(line.rfind(" W ", 0), 0u) << line;
    EXPECT_NE(line.find("\" from 127.0.0."), std::string::npos) << line;
  }
  EXPECT_EQ(LinesWith(output, "User \"vovad\" from 127.0.0.1: 3 failed logins, the next try in 30 s.").size(), 1u)
      << output;
  for (const std::string& secret : {guesses[0], guesses[1], guesses[2], std::string("guess-Delta-4"),
                                    std::string(kQvAdminPassword), std::string("Ann-pw 5")})
    EXPECT_EQ(output.find(secret), std::string::npos) << secret;
}

}  // namespace
