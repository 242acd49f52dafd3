// A real server stopped by a signal (Ctrl+C, or the service's termination
// request) while a run's post-analysis action runs: the stop ends the action,
// stores the run's finished report with a line saying so, and the next
// server on the same data folder lists it. While the action runs, its run
// holds no slot of the active tasks: a run queued behind it starts and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvcore/model/commands/KVX_SizeAction.h"
#include "libqvcore/model/commands/KVX_SizeActionList.h"

namespace {

struct StopCase {
  const char* name;
  int signal;
};

class ServerStopRuns : public ::testing::TestWithParam<StopCase> {};

TEST_P(ServerStopRuns, AStopDuringAnActionStoresTheFinishedReport) {
  AdminServer server;
  QvCliTree outside;
  ASSERT_TRUE(QvMakeTree(outside.At("slow"), 6, 80));
  ASSERT_TRUE(QvMakeTree(outside.At("queued"), 2, 10));
  // The action says it runs, then sleeps far longer than any stop may take.
  const std::string marker = outside.At("action.started");
  const std::string script = outside.At("slow-action.sh");
  ASSERT_TRUE(QvWriteBytes(script, "#!/bin/sh\ntouch " + QvShellQuote(marker) + "\nexec sleep 600\n"));
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Slow", {outside.At("slow")}}, {"Queued", {outside.At("queued")}}}, &ids,
                             [&](KVX_SizeConfigUser* user) {
                               // One slot: the queued run needs the one the slow run's scan had.
                               user->SetMaxActiveTasks(1);
                               KVX_SizeCommand* command = nullptr;
                               KVX_SizeAction* action = nullptr;
                               if (!user->GetCommand(ids["Slow"], &command) ||
                                   !command->GetActionList()->AddAction(&action))
                                 return;
                               action->SetCondType(0);  // more than no files
                               action->SetCondValue(0);
                               action->SetCondUnits(0);
                               action->SetActionType(5);  // "Execute Custom Command"
                               action->SetActionValue(script.c_str());
                               command->GetActionList()->SetActionsMode(1);
                             }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const auto tool = [&](uint16_t port, std::vector<std::string> args) {
    for (const std::string& arg :
         {std::string("-host"), std::string("127.0.0.1"), std::string("-port"), std::to_string(port),
          std::string("-user"), std::string(kQvAdminUser), std::string("-password_file"),
          server.Home().File("admin.pw"), std::string("-accept_new_server")})
      args.push_back(arg);
    return QvRunTool(outside.At("tool"), args);
  };

  const QvToolRun started = tool(server.Port(), {"-server_start_command", "Slow"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  ASSERT_TRUE(QvWaitUntil([&] { return std::filesystem::exists(marker); })) << server.Process().Output();

  // Started without -active, the queued run gets the slot the scan left.
  const QvToolRun queued = tool(server.Port(), {"-server_start_command", "Queued"});
  ASSERT_EQ(queued.exitCode, 0) << queued.out << queued.err;
  EXPECT_TRUE(QvWaitUntil([&] {
    return QvHas(tool(server.Port(), {"-server_command_status", "Queued"}).out, "Queued - command is - Ready");
  })) << tool(server.Port(), {"-server_show_commands"}).out;
  EXPECT_TRUE(QvHas(tool(server.Port(), {"-server_command_status", "Slow"}).out, "Slow - command is - Active"));

  const auto signalled = std::chrono::steady_clock::now();
  server.Process().Signal(GetParam().signal);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  std::cout << "[ stop time ] the server ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                   .count()
            << " ms after the signal, its action running\n";
  const std::string log = server.Process().Output();
  const std::regex kept("Slow - the server's stop ended its post-analysis actions; its report is stored as report "
                        "([0-9]+) \\(Canceled\\)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(log, match, kept)) << log;
  const std::string reportId = match[1];
  // The line comes before the server says it stopped.
  EXPECT_LT(log.find(match[0].str()), log.find("Quorvella Stopped")) << log;
  EXPECT_FALSE(QvHas(log, "no report kept")) << log;

  // The next server on the same data folder lists it.
  ServerProcess next;
  const uint16_t port = FreePort();
  ASSERT_TRUE(next.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                          "-admin_password_file", server.Home().File("admin.pw")}));
  ASSERT_TRUE(next.WaitFor("Initialization Completed")) << next.Output();
  const std::string listed = tool(port, {"-server_show_reports"}).out;
  EXPECT_TRUE(QvHas(listed, "\n" + reportId + "     ")) << listed;
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(60000), 0) << next.Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerStopRuns,
                         ::testing::Values(StopCase{"CtrlC", SIGINT}, StopCase{"Terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
