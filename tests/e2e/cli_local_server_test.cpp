// The self-test through a console server: its analyses run as server
// commands, and the test command never outlives a failed run that made it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/admin_server.h"
#include "e2e/cli_tool.h"

namespace {

// Runs the tool's -server_test command against a console server started for each test, then asks
// that server through a separate login whether the test command is still there. SetUp must start
// the server before Test can pass its port. The tests cover a full pass, a command of the same
// name that was there before, a user without the right to start commands, and a missing folder.
class CliServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300) && m_tree.Dir("home"));
    ASSERT_EQ(link(m_tree.At("data/a.txt").c_str(), m_tree.At("data/sub/a-link").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", m_tree.At("data/soft").c_str()), 0);
  }
  // Logs in as the given user, with the password handed over in a file. Extra arguments go last,
  // and HOME leads to the tree's home folder, where the exports land.
  QvToolRun Test(const char* user, const char* password, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-server_test", m_tree.At("data"), "-host", "127.0.0.1",
                                     "-port", std::to_string(m_server.Port()), "-user", user,
                                     "-password_file", QvPasswordFile(m_home.Path(), password), "-accept_new_server"};
    args.insert(args.end(), extra.begin(), extra.end());
    return QvRunTool(m_home.Path(), args, "HOME=" + QvShellQuote(m_tree.At("home")) + " " + QvFontLeakEnv());
  }
  bool TestCommandExists(KVX_QuorvellaInterface* client) {
    uint32_t exists = 0;
    uint32_t id = 0;
    // The call's own success is checked apart from its answer: if it fails, the test is marked
    // failed and exists stays 0, so the result reads as no command.
    EXPECT_TRUE(client->IsCommandExists("Quorvella Test Command", &exists, &id));
    return exists != 0;
  }

  AdminServer m_server;
  QvTempHome m_home;
  QvCliTree m_tree;
};

TEST_F(CliServerTest, EveryTestPassesThroughTheServer) {
  QvToolRun run = Test(kQvAdminUser, kQvAdminPassword);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Connected To: Quorvella Server v")) << run.out;
  EXPECT_EQ(QvCountOf(run.out, " ... Ok"), 25u) << run.out;
  EXPECT_TRUE(QvHas(run.out, "021 Test JSON Report                             ... Ok --> JSON Report Report Saved To: "
                           "quorvella_server_test_report.json\n"))
      << run.out;
  EXPECT_TRUE(QvHas(run.out, "025 Test SQL Database                            ... Ok --> SQL Database Test Disabled\n"));
  // The output names exports without a folder; this one is looked for in home and must hold some
  // bytes.
  EXPECT_TRUE(QvReadBytes(m_tree.At("home/quorvella_server_test_summary.csv")).size() > 0);
  auto client = m_server.Login();
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(TestCommandExists(client.get()));
}

TEST_F(CliServerTest, TestCommandLeftOnlyWhenItWasNotOurs) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  // Someone else's command of that name stays where it is.
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddCommand("Quorvella Test Command", &id));
  // Stopping after Test Analyze keeps the run short: the scanner needs no test command, so the
  // clash first shows in test 002.
  QvToolRun blocked = Test(kQvAdminUser, kQvAdminPassword, {"-stop_test", "Test Analyze"});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_TRUE(QvHas(blocked.out, "002 Test Analyze                                 ... Error\n")) << blocked.out;
  EXPECT_TRUE(QvHas(blocked.err, "Quorvella Test Command - test command already exists")) << blocked.err;
  EXPECT_TRUE(TestCommandExists(admin.get()));
  // The name must be free again, or the next run would stop at the same clash and never reach the
  // refused start.
  ASSERT_TRUE(admin->DeleteCommand(id));

  // A user who may add, change and delete commands but not start them: the
  // run fails after the command was added, and takes it away again.
  uint32_t userId = 0;
  ASSERT_TRUE(admin->AddUser("builder", "Builder-pw 9", 128 | 256 | 512, &userId));
  QvToolRun refused = Test("builder", "Builder-pw 9", {"-stop_test", "Test Analyze"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(QvHas(refused.err, "cannot start test command - Quorvella Test Command")) << refused.err;
  // Asked through the admin's login, so the answer does not depend on the builder's rights.
  EXPECT_FALSE(TestCommandExists(admin.get()));

  // No host, port or user is given, yet the missing folder is what gets reported. One missing
  // folder in the ';' list is enough to fail the run, though the first one exists.
  QvToolRun missing = QvRunTool(m_home.Path(), {"-server_test", m_tree.At("data") + ";" + m_tree.At("none")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(QvHas(missing.out, m_tree.At("none") + " - Test directory does not exist.\n")) << missing.out;
}

}  // namespace
