// Connecting, logging in, the server's status and its debug log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "e2e/cli_server.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// Runs the built command line tool against a live server and compares exit codes and printed text.
// SetUp adds values to m_vars that the argument lists use as ports. RunTable keeps its runs in
// m_runs under their row names, so a test looks there for output after the table has run. The
// tests change shared state as they go, such as accounts, the tool's profile, the debug log or the
// server process itself, so the steps within a test depend on their order.
class CliServerStatus : public QvCliServerTest {
 protected:
  void SetUp() override {
    QvCliServerTest::SetUp();
    // The buffer starts empty, so HOST becomes an empty string if gethostname fails.
    char host[256] = "";
    gethostname(host, sizeof(host));
    m_vars["HOST"] = host;
    m_vars["DEADPORT"] = std::to_string(FreePort());
  }
};

TEST_F(CliServerStatus, StatusAboutAndFailedConnections) {
  // 70000 lies above 65535; cut to 16 bits it would be 4464, a port the tool must not try in its
  // place.
  RunTable("status.txt", {
                             {"status", {"-server_status"}, 0},
                             {"about", {"-server_about"}, 0},
                             {"no server",
                              {"-server_status", "-host", "127.0.0.1", "-port", m_vars["DEADPORT"], "-password_file",
                               QvPasswordFile(m_toolHome.Path(), "x")},
                              1,
                              false},
                             {"server test without directories", {"-server_test"}, 1, false},
                             {"port past 16 bits", {"-server_status", "-host", "127.0.0.1", "-port", "70000"}, 1, false},
                             {"wrong password",
                              {"-server_status", "-host", "127.0.0.1", "-port", m_vars["PORT"], "-user", kQvAdminUser,
                               "-password", "not it"},
                              1,
                              false},
                         });
  // The password as an argument still works, with a warning; then two
  // reports on standard error, one line each.
  const std::string& err = m_runs["wrong password"].err;
  EXPECT_TRUE(QvHas(err, "Warning: a password given as -password can be read by every local user; use "
                         "-password_file or QUORVELLA_PASSWORD instead.\n"))
      << err;
  EXPECT_TRUE(QvHas(err, "Quorvella Server authentication failed.\n")) << err;
  EXPECT_TRUE(QvHas(err, "Please, login with a valid user name and password.\n")) << err;
  // The warning and the two reports make three newlines, so an extra message on standard error
  // fails here even when the texts above are found.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
}

TEST_F(CliServerStatus, LoginComesFromTheProfileWhenNotGiven) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("reader", "Reader-pw 3", 1, &id));
  // Both runs below use this same list, so only the profile edit between them can turn the exit
  // code from 1 to 0.
  const std::vector<std::string> noLogin = {"-server_status", "-host", "127.0.0.1", "-port", m_vars["PORT"],
                                            "-accept_new_server"};
  // A new profile holds no password, and none is made up.
  QvToolRun first = RunBare(noLogin);
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_TRUE(QvHas(first.out, "No password for vovad@127.0.0.1")) << first.out << first.err;

  ASSERT_TRUE(EditToolProfile([](KVX_SizeConfigUser* user) {
    user->SetConnectUserName("reader");
    user->SetConnectPassword("Reader-pw 3");
  }));
  QvToolRun second = RunBare(noLogin);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  // rfind with position 0 can match only at the very start, so this checks that the output begins
  // with the banner and the connection line.
  EXPECT_EQ(second.out.rfind(std::string(QvBanner()) + "Connected To: Quorvella Server v18.4.12\n\n", 0), 0u)
      << second.out;
  // The profile is the tool's own and nobody else may read its password.
  struct stat st {};
  // Without this flag a home holding no .qvx file would pass, as the loop would check nothing.
  bool found = false;
  for (const std::string& name : m_toolHome.List()) {
    // The size is tested first because size() - 4 wraps round for a shorter name, and compare
    // would then throw.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".qvx") != 0) continue;
    ASSERT_EQ(stat(m_toolHome.File(name).c_str(), &st), 0);
    // The mask keeps the group and other bits: 0600 leaves 0 and passes, 0644 leaves 044 and
    // fails.
    EXPECT_EQ(st.st_mode & 0077, 0u) << name;
    found = true;
  }
  EXPECT_TRUE(found);
  // Options still win over the profile.
  QvToolRun wrong = RunBare({"-server_status", "-host", "127.0.0.1", "-port", m_vars["PORT"], "-password_file",
                             QvPasswordFile(m_toolHome.Path(), "nope")});
  // The profile still holds the login that just worked, so a tool that ignored the password file
  // would exit with 0.
  EXPECT_EQ(wrong.exitCode, 1);
}

TEST_F(CliServerStatus, ServerWhoseCertificateChangedIsRefused) {
  // The tool has to meet the first server before the swap, or it would have no earlier certificate
  // to compare with.
  ASSERT_EQ(Run({"-server_status"}).exitCode, 0);
  m_server.Process().Signal(SIGTERM);
  // The first process must be gone before the other server can listen on the same port.
  ASSERT_NE(m_server.Process().Wait(), -1);

  // Another server, with a certificate of its own, on the same port.
  QvTempHome otherHome;
  ServerProcess other;
  ASSERT_TRUE(QvWriteBytes(otherHome.File("admin.pw"), std::string(kQvAdminPassword) + "\n"));
  ASSERT_TRUE(other.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", m_vars["PORT"],
                           "-admin_password_file", otherHome.File("admin.pw")}));
  ASSERT_TRUE(other.WaitFor("Initialization Completed"));
  RunTable("status.txt", {{"changed certificate", {"-server_status"}, 1}});
  // The refusal names the line to remove once the new certificate is known good.
  EXPECT_TRUE(QvHas(m_runs["changed certificate"].err,
                    "If the server was given a new certificate, remove line 1 of " + m_toolHome.File("known_servers") +
                        " and connect again."))
      << m_runs["changed certificate"].err;
  // A tool that never met the first server takes the new one.
  QvTempHome freshTool;
  // Both servers take the same administrator password, so this success shows that the refusal
  // above came from the remembered certificate and not from the login.
  EXPECT_EQ(QvRunTool(freshTool.Path(), WithLogin({"-server_status"})).exitCode, 0);
}

TEST_F(CliServerStatus, DebugLogShownAndCleared) {
  RunTable("status.txt", {
                             {"debug log", {"-server_debug_log"}, 0, true, true},
                             {"clear debug log", {"-server_clear_debug_log"}, 0},
                         });
  // Finding the start entry before the clear gives its absence at the end of the test a meaning.
  EXPECT_TRUE(QvHas(m_runs["debug log"].out, " Info    Quorvella Initialization Completed\n")) << m_runs["debug log"].out;
  QvToolRun after = Run({"-server_debug_log"});
  EXPECT_EQ(after.exitCode, 0);
  // Numbering starts again at 1, and the clearing is itself logged, so the cleared log is not
  // empty.
  EXPECT_TRUE(QvHas(after.out, "Server Debug Log:\n\n1      ")) << after.out;
  EXPECT_TRUE(QvHas(after.out, " Info    Clear Debug Log\n")) << after.out;
  EXPECT_FALSE(QvHas(after.out, "Initialization Completed")) << after.out;
}

}  // namespace
