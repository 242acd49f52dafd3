// The command line tool's start: banner, usage, which command runs, exit
// codes and the product configuration checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cli_tool.h"
#include "libqvmodel/config/KVP_Config.h"

namespace {

// Starts the built tool with a temporary home as its data root and checks how it picks a command,
// what it prints and how it exits. No server is started, so commands that need one are expected to
// fail. Expected output is put together from QvBanner and QvUsageText, mostly compared whole, so a
// stray line on stdout fails too. The last test writes a product configuration into the home
// before the tool runs; the others begin with a new home.
TEST(CliSpine, VersionAndHelp) {
  QvTempHome home;
  QvToolRun version = QvRunTool(home.Path(), {"-v"});
  EXPECT_EQ(version.exitCode, 0);
  // The banner carries KVP_BUILD_REVISION as this test was compiled with it, so the tool and the
  // test must be built from the same revision.
  EXPECT_EQ(version.out, QvBanner());
  EXPECT_EQ(version.err, "");

  std::string usage = QvUsageText();
  // The expected usage is read from a data file; this stops the test if that text is missing or is
  // not the usage, before it is compared with anything.
  ASSERT_EQ(usage.rfind("\nCommand Line Syntax:\n\n\n", 0), 0u);
  QvToolRun help = QvRunTool(home.Path(), {"-help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, QvBanner() + usage);
  EXPECT_EQ(help.err, "");
}

TEST(CliSpine, NoCommandPrintsUsageAndFails) {
  QvTempHome home;
  const std::string invalid = std::string(QvBanner()) + "Invalid Command Line\n\n" + QvUsageText();
  // An empty command line and one with an option but no command are treated alike: -dir only
  // supplies a value and starts nothing.
  const std::vector<std::vector<std::string>> noCommand = {{}, {"-dir", "/tmp"}};
  for (const auto& args : noCommand) {
    // args[0] does not exist for the empty command line, so that case needs a label of its own.
    SCOPED_TRACE(args.empty() ? "(nothing)" : args[0]);
    QvToolRun run = QvRunTool(home.Path(), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, invalid);
  }
  // A command line that does not parse names the word it cannot place.
  for (const auto& args : std::vector<std::vector<std::string>>{{"stray"}, {"-execute", "a", "stray"}}) {
    // In the second case "a" is taken as the value of -execute, which leaves "stray" without a
    // place, so both cases give the same message.
    QvToolRun run = QvRunTool(home.Path(), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, std::string(QvBanner()) +
                           "Invalid Command Line: 'stray' is neither an option nor the value of one.\n\n"
                           "quorvella -help shows the commands and their options.\n");
  }
}

// Every command of the table is reached by its option alone: each runs its
// own handler, none is left unbuilt, and without its arguments or a server
// each fails.
TEST(CliSpine, EveryTableEntryReachesItsHandler) {
  // The options are stored without their dash, which the loop adds. The handler name only labels a
  // failure and is not compared with the output.
  const struct {
    const char* option;
    const char* handler;
  } commands[] = {
      {"server_show_commands", "ServerShowCommands"},
      {"server_add_command", "ServerAddCommand"},
      {"server_command_status", "ServerCommandStatus"},
      {"server_command_debug_status", "ServerCommandDebugStatus"},
      {"server_command_errors", "ServerCommandErrors"},
      {"server_start_command", "ServerStartCommand"},
      {"server_start_all_commands", "ServerStartAllCommands"},
      {"server_pause_command", "ServerPauseCommand"},
      {"server_resume_command", "ServerResumeCommand"},
      {"server_stop_command", "ServerStopCommand"},
      {"server_stop_all_command", "ServerStopAllCommands"},
      {"server_execute_command", "ServerExecuteCommand"},
      {"server_delete_command", "ServerDeleteCommand"},
      {"server_delete_all_commands", "ServerDeleteAllCommands"},
      {"server_show_reports", "ServerShowReports"},
      {"server_export_reports", "ServerExportReports"},
      {"server_import_reports", "ServerImportReports"},
      {"server_archive_old_reports", "ServerArchiveOldReports"},
      {"server_archive_all_reports", "ServerArchiveAllReports"},
      {"server_delete_old_reports", "ServerDeleteOldReports"},
      {"server_delete_all_reports", "ServerDeleteAllReports"},
      {"server_delete_report", "ServerDeleteReport"},
      {"server_analyze_hosts", "ServerAnalyzeHosts"},
      {"server_analyze_users", "ServerAnalyzeUsers"},
      {"server_map_network_share", "ServerMapNetworkShare"},
      {"server_about", "ServerAbout"},
      {"server_status", "ServerStatus"},
      {"server_debug_log", "ServerDebugLog"},
      {"server_clear_debug_log", "ServerClearDebugLog"},
      {"server_batch_analyze", "ServerBatchAnalyzeCommand"},
      {"server_batch_analyze_test", "ServerBatchAnalyzeTest"},
      {"server_export_config", "ServerExportConfig"},
      {"server_import_config", "ServerImportConfig"},
      {"server_show_users", "ServerShowUsers"},
      {"server_add_user", "ServerAddUser"},
      {"server_delete_user", "ServerDeleteUser"},
      {"server_delete_all_users", "ServerDeleteAllUsers"},
  };
  QvTempHome home;
  for (const auto& entry : commands) {
    SCOPED_TRACE(entry.option);
    QvToolRun run = QvRunTool(home.Path(), {std::string("-") + entry.option});
    // Exit code 1 alone cannot tell a command that ran and failed from one that is not built; the
    // search of stderr below makes that difference.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind(QvBanner(), 0), 0u);
    EXPECT_EQ(run.err.find("command not available"), std::string::npos) << entry.handler << run.err;
  }
}

TEST(CliSpine, TableOrderDecidesBetweenCommands) {
  QvTempHome home;
  // The winner may stand first or last on the command line: -test beats the -server_status before
  // it, while -server_delete_report beats the -server_delete_user after it. Position therefore
  // does not decide.
  const struct {
    std::vector<std::string> args;
    const char* runs;  // handler named on stderr, "out:" and its first line, or null for the usage of -help
  } cases[] = {
      {{"-server_status", "-test"}, "out:Test directory is missing.\n"},
      {{"-server_test", "-show_commands", "-copy_test"}, "out:Please, specify a source directory.\n"},
      {{"-server_status", "-help"}, nullptr},
      {{"-v", "-help"}, nullptr},
      {{"-server_delete_report", "-server_delete_user"}, "out:Please, specify the report Id\n"},
      {{"-show_reports", "-analyze", "-dir", "/nonexistent-qv"}, "analysis"},
      {{"-v", "-analyze"}, "analysis"},
  };
  for (const auto& c : cases) {
    // The label reads two words, so a new case needs at least two arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    QvToolRun run = QvRunTool(home.Path(), c.args);
    // Null has to be handled first, because the branches below build a std::string from runs,
    // which is undefined for a null pointer.
    if (c.runs == nullptr) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.out, QvBanner() + QvUsageText());
    } else if (std::string(c.runs).rfind("out:", 0) == 0) {
      EXPECT_EQ(run.exitCode, 1);
      // Adding 4 skips the "out:" mark, so "out:Test directory is missing.\n" is compared as "Test
      // directory is missing.\n" after the banner.
      EXPECT_EQ(run.out, QvBanner() + std::string(c.runs + 4));
    } else if (std::string(c.runs) == "analysis") {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err.find("command not available"), std::string::npos) << run.err;
      // The case with -dir has four arguments and must name its folder in the output; "-v
      // -analyze" has two and must complain that no directory was given. Either text shows that
      // the analysis was reached.
      EXPECT_NE(run.out.find(c.args.size() > 2 ? "/nonexistent-qv: " : "No input directories specified.\n"),
                std::string::npos)
          << run.out;
    } else {
      EXPECT_NE(run.err.find(std::string("KVX_Quorvella::") + c.runs + ":"), std::string::npos) << run.err;
    }
  }
}

TEST(CliSpine, ProductIdsOutsideTheProductStopTheTool) {
  const struct {
    uint32_t productType;
    int exitCode;
  } cases[] = {{999, 1}, {134, 0}, {140, 0}, {116, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.productType);
    // Each id gets a new home, since the exact file list checked below would not survive files
    // left by an earlier case.
    QvTempHome home;
    KVP_Config config(c.productType);
    uint32_t error = 0;
    // Init must succeed before SaveConfig is tried. The file has to be in place before the tool
    // starts, as the tool judges the product id it finds there.
    ASSERT_TRUE(config.Init("quorvl", &error) && config.SaveConfig(&error)) << error;
    // Even -v, which otherwise just prints the banner, has to fail for a foreign product id.
    QvToolRun run = QvRunTool(home.Path(), {"-v"});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, QvBanner());  // errors never reach stdout
    if (c.exitCode == 1) {
      EXPECT_NE(run.err.find("ERROR: Product configuration file is invalid.\n"), std::string::npos) << run.err;
      // The one file allowed is the configuration this test saved itself; a profile written before
      // the id was checked would show up as a second name.
      EXPECT_EQ(home.List(), std::vector<std::string>{"quorvl.qvx"});  // no profile made for another product
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
