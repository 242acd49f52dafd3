// The tool's login to a server: where its password comes from (never a
// built-in one), the prompt on a terminal, and the first contact with a
// server whose certificate it does not know yet.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "e2e/cli_server.h"
#include "e2e/job_server.h"
#include "e2e/pty_tool.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libplinth/KVX_Password.h"

extern char** environ;

namespace {

class CliServerLogin : public QvCliServerTest {
 protected:
  std::vector<std::string> At(const std::string& host, std::vector<std::string> args) const {
    const std::vector<std::string> where = {"-host", host, "-port", m_vars.at("PORT")};
    args.insert(args.end(), where.begin(), where.end());
    return args;
  }
  std::string KnownServers() const { return QvReadBytes(m_toolHome.File("known_servers")); }
  std::string PasswordFile(const char* password = kQvAdminPassword) const {
    return QvPasswordFile(m_toolHome.Path(), password);
  }
};

TEST_F(CliServerLogin, PasswordComesFromFileEnvironmentOrWarnedArgumentNeverFromABuiltInDefault) {
  const std::string connected = "Connected To: Quorvella Server v18.4.12\n";
  const std::string warning = "Warning: a password given as -password can be read by every local user";
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string prefix;
    int exitCode;
    std::string out;  // stdout holds it
    bool warned;
  } cases[] = {
      {"file", {"-password_file", PasswordFile()}, "", 0, connected, false},
      {"environment", {}, "QUORVELLA_PASSWORD=" + QvShellQuote(kQvAdminPassword), 0, connected, false},
      {"argument, warned", {"-password", kQvAdminPassword}, "", 0, connected, true},
      {"file over environment", {"-password_file", PasswordFile()}, "QUORVELLA_PASSWORD=wrong", 0, connected, false},
      {"none: no default is sent", {}, "", 1, "\nNo password for vovad@127.0.0.1: give it in a file with -password_file",
       false},
      {"unreadable file", {"-password_file", m_toolHome.File("none.txt")}, "", 1, "", false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    std::vector<std::string> args = At("127.0.0.1", {"-server_status", "-accept_new_server"});
    args.insert(args.end(), one.args.begin(), one.args.end());
    QvToolRun run = RunBare(args, one.prefix);
    EXPECT_EQ(run.exitCode, one.exitCode) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, one.out)) << run.out;
    EXPECT_EQ(QvHas(run.err, warning), one.warned) << run.err;
    EXPECT_FALSE(QvHas(run.out + run.err, kQvAdminPassword));
  }
  // Neither refused run got as far as a login: the server refused none.
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "User authentication failed.")) << m_server.Process().Output();
}

// One limit of a password on every door the tool has: a user added with
// one of 259, 260, 1,000 or 4,095 characters (letters of three bytes too)
// logs in with it whole; one character more is refused by name where it is
// given, and nothing reaches the server.
TEST_F(CliServerLogin, PasswordsUpToTheLimitLogInAndLongerAreRefusedByName) {
  std::string letters;
  for (int i = 0; i < 4095; ++i) letters += "\xE2\x82\xAC";  // U+20AC, three bytes
  const std::vector<std::string> passwords = {std::string(258, 'a') + "1", std::string(259, 'b') + "2",
                                              std::string(999, 'c') + "3", std::string(4094, 'd') + "4", letters};
  int index = 0;
  for (const std::string& password : passwords) {
    const std::string user = "user" + std::to_string(++index);
    SCOPED_TRACE(user);
    const std::string file = PasswordFile(password.c_str());
    QvToolRun added = Run({"-server_add_user", "-user_name", user, "-user_password_file", file});
    EXPECT_EQ(added.exitCode, 0) << added.out << added.err;
    QvToolRun login = RunBare(At("127.0.0.1", {"-server_status", "-accept_new_server", "-user", user,
                                               "-password_file", file}));
    EXPECT_EQ(login.exitCode, 0) << login.out << login.err;
    EXPECT_TRUE(QvHas(login.out, "Connected To: Quorvella Server")) << login.out;
    // Its first 259 characters (what an older tool sent) are another password.
    if (password.size() != 260) continue;
    QvToolRun cut = RunBare(At("127.0.0.1", {"-server_status", "-user", user, "-password_file",
                                             PasswordFile(password.substr(0, password.size() - 1).c_str())}));
    EXPECT_EQ(cut.exitCode, 1) << cut.out << cut.err;
  }

  const std::string over = PasswordFile((std::string(KVX_PASSWORD_LENGTH, 'e') + "5").c_str());
  const std::string refusal = "The password is too long: at most 4,095 characters.";
  QvToolRun add = Run({"-server_add_user", "-user_name", "user9", "-user_password_file", over});
  EXPECT_EQ(add.exitCode, 1) << add.out << add.err;
  EXPECT_TRUE(QvHas(add.err, "-user_password_file " + over + ": " + refusal)) << add.err;
  QvToolRun login = RunBare(At("127.0.0.1", {"-server_status", "-password_file", over}));
  EXPECT_EQ(login.exitCode, 1) << login.out << login.err;
  EXPECT_TRUE(QvHas(login.err, "-password_file " + over + ": " + refusal)) << login.err;
  std::string letterOver = letters + "\xC3\xA9";
  QvToolRun environment = RunBare(At("127.0.0.1", {"-server_status"}), "QUORVELLA_PASSWORD=" + QvShellQuote(letterOver));
  EXPECT_EQ(environment.exitCode, 1) << environment.out << environment.err;
  EXPECT_TRUE(QvHas(environment.err, "QUORVELLA_PASSWORD: " + refusal)) << environment.err;
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "user9")) << m_server.Process().Output();
}

TEST_F(CliServerLogin, PasswordPromptOnATerminalDoesNotEcho) {
  QvPtyTool tool(m_toolHome.Path(), At("127.0.0.1", {"-server_status", "-accept_new_server"}));
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(tool.WaitFor("Password: ")) << tool.Text();
  tool.Type(std::string(kQvAdminPassword) + "\n");
  EXPECT_EQ(tool.Finish(), 0) << tool.Text();
  EXPECT_TRUE(QvHas(tool.Text(), "Connected To: Quorvella Server v18.4.12")) << tool.Text();
  EXPECT_FALSE(QvHas(tool.Text(), kQvAdminPassword)) << tool.Text();
}

// The prompt reads what is typed whole, not the terminal's line of 4,095
// bytes: passwords of 4,095 letters of one, three and four bytes log in,
// one letter more is refused by name (never cut to a password that logs
// in), and an erased letter or word is no part of it.
TEST_F(CliServerLogin, PromptTakesPasswordsToTheLimitInCharactersAndRefusesLonger) {
  auto repeat = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  const std::string one = repeat("p", KVX_PASSWORD_LENGTH);
  const std::string three = repeat("\xE2\x82\xAC", KVX_PASSWORD_LENGTH);      // U+20AC
  const std::string four = repeat("\xF0\x9F\x98\x80", KVX_PASSWORD_LENGTH);  // U+1F600
  const struct {
    const char* user;
    std::string password;
  } users[] = {{"prompt1", one}, {"prompt3", three}, {"prompt4", four}};
  for (const auto& user : users) {
    QvToolRun added = Run({"-server_add_user", "-user_name", user.user, "-user_password_file",
                           PasswordFile(user.password.c_str())});
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  }
  const std::string refusal = "typed: The password is too long: at most 4,095 characters.";
  const struct {
    const char* label;
    const char* user;
    std::string typed;
    bool loggedIn;
  } cases[] = {
      {"4,095 letters of one byte", "prompt1", one, true},
      {"4,095 letters of three bytes", "prompt3", three, true},
      {"4,095 letters of four bytes", "prompt4", four, true},
      {"a letter erased", "prompt1", "x\x7f" + one, true},
      // Ctrl+W takes the word before the cursor and the blanks before it.
      {"two words erased by Ctrl+W", "prompt1", "old words \x17\x17" + one, true},
      {"a word of four-byte letters erased by Ctrl+W", "prompt4", "\xF0\x9F\x98\x80x\xF0\x9F\x98\x80\x17" + four, true},
      {"one letter of one byte more", "prompt1", one + "p", false},
      {"5,000 letters, whose start logs in", "prompt1", repeat("p", 5000), false},
      {"one letter of three bytes more", "prompt3", three + "\xE2\x82\xAC", false},
      {"one letter of four bytes more", "prompt4", four + "\xF0\x9F\x98\x80", false},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.label);
    QvPtyTool tool(m_toolHome.Path(), At("127.0.0.1", {"-server_status", "-accept_new_server", "-user", step.user}));
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitFor("Password: ")) << tool.Text();
    tool.Type(step.typed + "\r");
    EXPECT_EQ(tool.Finish(), step.loggedIn ? 0 : 1) << tool.Text().substr(0, 2000);
    EXPECT_EQ(QvHas(tool.Text(), "Connected To: Quorvella Server"), step.loggedIn) << tool.Text().substr(0, 2000);
    EXPECT_EQ(QvHas(tool.Text(), refusal), !step.loggedIn) << tool.Text().substr(0, 2000);
  }
}

TEST_F(CliServerLogin, FirstContactIsAskedOnATerminalAndNeedsTheOptionWithout) {
  const std::string file = m_toolHome.File("known_servers");
  // No terminal, no option: refused before the login, nothing stored.
  QvToolRun refused = RunBare(At("127.0.0.1", {"-server_status", "-password_file", PasswordFile()}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(QvHas(refused.err, "The server 127.0.0.1:" + m_vars["PORT"] + " is not known yet (certificate SHA-256 "))
      << refused.err;
  EXPECT_TRUE(QvHas(refused.err, "run again with -accept_new_server")) << refused.err;
  EXPECT_EQ(KnownServers(), "");
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "Connected: vovad@")) << m_server.Process().Output();

  // With the option: accepted and pinned.
  QvToolRun accepted = RunBare(At("127.0.0.1", {"-server_status", "-password_file", PasswordFile(), "-accept_new_server"}));
  EXPECT_EQ(accepted.exitCode, 0) << accepted.out << accepted.err;
  EXPECT_TRUE(QvHas(accepted.err, "New server 127.0.0.1:" + m_vars["PORT"] + " accepted")) << accepted.err;
  const std::string pinned = KnownServers();
  EXPECT_EQ(pinned.rfind("127.0.0.1:" + m_vars["PORT"] + " ", 0), 0u) << pinned;
  EXPECT_TRUE(m_server.Process().WaitFor("Connected: vovad@"));
  QvToolRun known = RunBare(At("127.0.0.1", {"-server_status", "-password_file", PasswordFile()}));
  EXPECT_EQ(known.exitCode, 0) << known.out << known.err;

  // Another spelling of the same host is a first contact too.
  QvToolRun respelled = RunBare(At("localhost", {"-server_status", "-password_file", PasswordFile()}));
  EXPECT_EQ(respelled.exitCode, 1);
  EXPECT_TRUE(QvHas(respelled.err, "The server localhost:" + m_vars["PORT"] + " is not known yet")) << respelled.err;
  EXPECT_EQ(KnownServers(), pinned);

  // On a terminal the fingerprint is shown and a "no" refuses it ...
  {
    QvPtyTool tool(m_toolHome.Path(), At("localhost", {"-server_status", "-password_file", PasswordFile()}));
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitFor("Its certificate's SHA-256 fingerprint is:\r\n  ")) << tool.Text();
    ASSERT_TRUE(tool.WaitFor("(yes/no): ")) << tool.Text();
    tool.Type("no\n");
    EXPECT_EQ(tool.Finish(), 1) << tool.Text();
    EXPECT_EQ(KnownServers(), pinned);
  }
  // ... and a "yes" stores it, the same fingerprint under the new name.
  QvPtyTool tool(m_toolHome.Path(), At("localhost", {"-server_status", "-password_file", PasswordFile()}));
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(tool.WaitFor("(yes/no): ")) << tool.Text();
  tool.Type("yes\n");
  EXPECT_EQ(tool.Finish(), 0) << tool.Text();
  const std::string fingerprint = pinned.substr(pinned.find(' ') + 1);
  EXPECT_EQ(KnownServers(), pinned + "localhost:" + m_vars["PORT"] + " " + fingerprint);
  EXPECT_TRUE(QvHas(tool.Text(), fingerprint.substr(0, 64))) << tool.Text();
}

// A link at the known servers' lock file: the server answered, so the tool
// says its certificate could not be stored and why (the link, where it
// leads), not "Cannot connect"; nothing is made where the link leads, and
// nothing is trusted. Without the link the same run stores the server.
TEST_F(CliServerLogin, ALinkAtTheKnownServersLockIsSaidInWords) {
  const std::string lock = m_toolHome.File("known_servers.lock");
  const std::string target = m_toolHome.File("elsewhere");
  ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
  const std::vector<std::string> args = At("127.0.0.1", {"-server_status", "-password_file", PasswordFile(),
                                                         "-accept_new_server"});
  const QvToolRun linked = RunBare(args);
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_TRUE(QvHas(linked.out, "Quorvella Server @ 127.0.0.1:" + m_vars["PORT"] +
                                    " answered, but its certificate cannot be stored, so it is not trusted and "
                                    "nothing was done: " + lock + " is a link (to " + target +
                                    "); a lock file is used only as the file itself, never through a link"))
      << linked.out << linked.err;
  EXPECT_FALSE(QvHas(linked.out, "Cannot connect")) << linked.out;
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(KnownServers(), "");
  ASSERT_EQ(unlink(lock.c_str()), 0);
  const QvToolRun plain = RunBare(args);
  EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  EXPECT_EQ(KnownServers().rfind("127.0.0.1:" + m_vars["PORT"] + " ", 0), 0u);
}

// A user who takes his time comparing the fingerprint: the question holds no
// connection, so an answer long after the server's set-up time still goes
// on at once; one question, the server stored as known.
TEST_F(CliServerLogin, AFirstContactWaitsForItsUserWithNoConnectionOpen) {
  QvPtyTool tool(m_toolHome.Path(), At("127.0.0.1", {"-server_status", "-password_file", PasswordFile()}));
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(tool.WaitFor("(yes/no): ")) << tool.Text();
  // The user reads the 64 digits: longer than the server lets a connection's
  // set-up take.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  tool.Type("yes\n");
  EXPECT_EQ(tool.Finish(), 0) << tool.Text();
  EXPECT_EQ(QvCountOf(tool.Text(), "(yes/no)"), 1u) << tool.Text();
  EXPECT_TRUE(QvHas(tool.Text(), "Connected To: Quorvella Server")) << tool.Text();
  EXPECT_FALSE(QvHas(tool.Text(), "No control port")) << tool.Text();
  const std::string known = KnownServers();
  EXPECT_EQ(known.rfind("127.0.0.1:" + m_vars["PORT"] + " ", 0), 0u) << known;
  EXPECT_EQ(QvCountOf(known, "\n"), 1u) << known;
}

// A server that offers another certificate once the user said yes to the one
// shown is refused as a changed certificate, and nothing is stored.
TEST_F(CliServerLogin, AFirstContactTakesOnlyTheCertificateItShowed) {
  QvPtyTool tool(m_toolHome.Path(), At("127.0.0.1", {"-server_status", "-password_file", PasswordFile()}));
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(tool.WaitFor("(yes/no): ")) << tool.Text();
  // Meanwhile another server, with a certificate of its own, takes the port.
  m_server.Process().Signal(SIGTERM);
  ASSERT_EQ(m_server.Process().Wait(), 0) << m_server.Process().Output();
  std::filesystem::remove_all(m_server.Home().File("tls"));
  QvHomeAt home(m_server.Home().Path());
  ServerProcess other;
  ASSERT_TRUE(other.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", m_vars["PORT"],
                           "-admin_password_file", m_server.Home().File("admin.pw")}));
  ASSERT_TRUE(other.WaitFor("Initialization Completed")) << other.Output();
  tool.Type("yes\n");
  EXPECT_EQ(tool.Finish(), 1) << tool.Text();
  EXPECT_EQ(QvCountOf(tool.Text(), "(yes/no)"), 1u) << tool.Text();
  EXPECT_TRUE(QvHas(tool.Text(), "The certificate of server 127.0.0.1:" + m_vars["PORT"] +
                                     " has changed since it was shown"))
      << tool.Text();
  EXPECT_TRUE(QvHas(tool.Text(), ": Server certificate has changed")) << tool.Text();
  EXPECT_EQ(KnownServers(), "");
  EXPECT_FALSE(QvHas(other.Output(), "Connected: vovad@")) << other.Output();
}

// The tool pointed at the web port (TLS, but not the control protocol): at
// the first contact it says what happened (no answer to the set-up) with
// what it may mean, and keeps no line of it; the control port is stored at
// its first contact as before.
TEST(CliServerLoginPorts, TheWebPortIsNoControlPortAndIsNotStored) {
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)})) << server.Process().Output();
  ASSERT_TRUE(server.Process().WaitFor("Web interface started")) << server.Process().Output();
  QvTempHome toolHome;
  auto status = [&](uint16_t port) {
    return QvRunTool(toolHome.Path(), {"-server_status", "-host", "127.0.0.1", "-port", std::to_string(port),
                                       "-password_file", QvPasswordFile(toolHome.Path(), kQvAdminPassword),
                                       "-accept_new_server"});
  };
  const QvToolRun web = status(webPort);
  EXPECT_EQ(web.exitCode, 1) << web.out << web.err;
  EXPECT_TRUE(QvHas(web.out, "Cannot connect to Quorvella Server @ 127.0.0.1:" + std::to_string(webPort) +
                                 ": The server did not answer the set-up in time at the first contact: a slow line "
                                 "(give -reply_timeout more seconds) or no control port there (is it the web port?); "
                                 "the server was not stored as known\n"))
      << web.out << web.err;
  EXPECT_FALSE(QvHas(web.out, "timed out")) << web.out;
  EXPECT_EQ(QvReadBytes(toolHome.File("known_servers")), "");

  const QvToolRun control = status(server.Port());
  EXPECT_EQ(control.exitCode, 0) << control.out << control.err;
  const std::string known = QvReadBytes(toolHome.File("known_servers"));
  EXPECT_EQ(known.rfind("127.0.0.1:" + std::to_string(server.Port()) + " ", 0), 0u) << known;
  EXPECT_FALSE(QvHas(known, ":" + std::to_string(webPort) + " ")) << known;
}

}  // namespace
