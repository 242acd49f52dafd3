// The server's analysis commands driven by the tool: list, add, status,
// run, controls and deletes, one command line after another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/cli_server.h"
#include "e2e/hold_proxy.h"
#include "e2e/job_server.h"

namespace {

class CliServerCommands : public QvCliServerTest {};

TEST_F(CliServerCommands, OneCommandFromAddToDelete) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  const std::string data = m_tree.At("data");
  RunTable("commands.txt", {
                               {"show empty", {"-server_show_commands"}, 0},
                               {"add", {"-server_add_command", "T", "-dir", data}, 0},
                               {"add again", {"-server_add_command", "T", "-dir", data}, 1},
                               {"add without inputs", {"-server_add_command", "U"}, 1},
                               {"add without name", {"-server_add_command", "-dir", data}, 1},
                               {"status idle", {"-server_command_status", "T"}, 0},
                               {"status unknown", {"-server_command_status", "nothing"}, 1},
                               {"execute", {"-server_execute_command", "T"}, 0, true, true},
                               {"status ready", {"-server_command_status", "T"}, 0},
                               {"show one", {"-server_show_commands"}, 0},
                               {"pause idle", {"-server_pause_command", "T"}, 1},
                               {"stop idle", {"-server_stop_command", "T"}, 1},
                               {"stop all idle", {"-server_stop_all_command"}, 0},
                               // The usage prints the plural: it runs the same command.
                               {"stop all idle plural", {"-server_stop_all_commands"}, 0},
                               {"errors", {"-server_command_errors", "T"}, 0},
                               {"delete", {"-server_delete_command", "T"}, 0},
                               {"delete all empty", {"-server_delete_all_commands"}, 0},
                           });
  // The run's results and the top level of its report.
  const std::string& out = m_runs["execute"].out;
  EXPECT_TRUE(QvHas(out, "Total Files          2\n")) << out;
  EXPECT_TRUE(QvHas(out, "\nAnalysis Results:\n\n" + data + "\n\n")) << out;
  EXPECT_TRUE(QvHas(out, "\na.txt                            1        4.88 KB          94.34 %\n")) << out;
  EXPECT_TRUE(QvHas(out, "\nsub                              1        300 Bytes        5.66 %\n")) << out;
}

// A server run that could not open one of its inputs completes with errors:
// the tool shows what it read and what it could not, as a local run does,
// and fails.
TEST_F(CliServerCommands, ExecuteWithAnInputThatCannotBeOpenedShowsResultsAndErrors) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300) && m_tree.Dir("gone"));
  const std::string data = m_tree.At("data");
  const std::string gone = m_tree.At("gone");
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", data, gone}).exitCode, 0);
  ASSERT_TRUE(std::filesystem::remove(gone));
  QvToolRun run = Run({"-server_execute_command", "T"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  for (const std::string& part : {std::string("Please Wait, Operation in Progress ... Error.\n\n"),
                                  std::string("Total Files          2\n"), std::string("\nAnalysis Results:\n"),
                                  std::string("\na.txt "), std::string("\n1 Error:\n\n" + gone + ": "),
                                  std::string("\nNot every input could be read: the results above leave out what "
                                              "could not.\n")})
    EXPECT_TRUE(QvHas(run.out, part)) << part << "\n---\n" << run.out;
  EXPECT_FALSE(QvHas(run.out, "Cannot get command results.")) << run.out;
  EXPECT_EQ(run.err, "");
}

// A periodic job starting the command again as the tool's run ends: here a
// second client does, while the server's answers to the tool are held from
// the first one after its run ended. The new run sees another folder; the
// tool shows its own run's results and report all the same.
TEST_F(CliServerCommands, ExecuteShowsItsOwnRunWhenTheCommandStartsAgainAsItEnds) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000));
  const std::string data = m_tree.At("data");
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", data}).exitCode, 0);
  auto watcher = m_server.Login();
  auto seed = m_server.Login();
  ASSERT_TRUE(watcher != nullptr && seed != nullptr);
  uint32_t id = 0;
  uint32_t status = 0;
  ASSERT_TRUE(seed->GetCommandInfoByName("T", &id, &status));
  // Idle, running, paused or pending: not ended.
  auto ended = [](uint32_t code) { return code != 10 && code != 11 && code != 12 && code != 14; };
  QvHoldProxy proxy(m_server.Port(), [&] {
    uint32_t now = 0;
    uint32_t task = 0;
    return watcher->GetCommandStatus(id, &now, &task) && ended(now);
  });
  ASSERT_NE(proxy.Port(), 0);
  const std::string outFile = m_tree.At("execute.out");
  std::string command = "env QUORVELLA_HOME=" + QvShellQuote(m_toolHome.Path()) + " " + QV_QUORVELLA;
  for (const std::string& arg : WithLogin({"-server_execute_command", "T"}, proxy.Port()))
    command += " " + QvShellQuote(arg);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + command + " >" + QvShellQuote(outFile) + " 2>&1 </dev/null").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  auto gone = [child] {
    siginfo_t info = {};
    return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
  };
  QvWaitUntil([&] { return proxy.Holding() || gone(); }, 300000);
  const bool holding = proxy.Holding();
  // The next run reads two more files and ends before the tool hears more.
  uint32_t next = KVX_NO_ID;
  bool restarted = holding && m_tree.File("data/b.bin", 300) && m_tree.File("data/c.bin", 700) &&
                   seed->StartCommand(id, 1, &next);
  restarted = restarted && QvWaitUntil([&] {
                uint32_t now = 0;
                uint32_t task = 0;
                return seed->GetCommandStatus(id, &now, &task) && task == next && ended(now);
              });
  proxy.Release();
  int exit = 0;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  const std::string out = QvReadBytes(outFile);
  ASSERT_TRUE(holding) << out;
  ASSERT_TRUE(restarted) << out;
  ASSERT_TRUE(WIFEXITED(exit)) << out;
  EXPECT_EQ(WEXITSTATUS(exit), 0) << out;
  for (const std::string& part : {std::string("Please Wait, Operation in Progress ... Ok.\n\n"),
                                  std::string("Total Files          1\n"),
                                  std::string("\na.txt                            1        4.88 KB          100.00 %\n")})
    EXPECT_TRUE(QvHas(out, part)) << part << "\n---\n" << out;
  EXPECT_FALSE(QvHas(out, "\nb.bin ")) << out;
  EXPECT_FALSE(QvHas(out, "Cannot get command")) << out;
}

// Calls the server refuses fail the run after the last line, so a script
// notices; commands that were only busy or idle do not.
TEST_F(CliServerCommands, RefusedCallsFailTheAllCommandRuns) {
  ASSERT_TRUE(m_tree.Dir("data"));
  for (const char* name : {"One", "Two"})
    ASSERT_EQ(Run({"-server_add_command", name, "-dir", m_tree.At("data")}).exitCode, 0);
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("editor", "Editor-pw 4", 1 | 128 | 256 | 512, &id));
  // An account that may edit commands but not run them.
  QvToolRun refused = QvRunTool(m_toolHome.Path(), WithLogin({"-server_start_all_commands"}, 0, "editor", "Editor-pw 4"));
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.out, QvBanner() + Golden("commands.txt", "start all refused"));
  RunTable("commands.txt", {{"delete all", {"-server_delete_all_commands"}, 0}});
}

}  // namespace
