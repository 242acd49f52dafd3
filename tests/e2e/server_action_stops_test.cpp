// A server whose commands have post-analysis actions, driven through the
// steps that stop every command on the way (the tool's configuration
// import, the protocol's stop of all tasks): each stop ends what it finds,
// and no later run loses its actions to it.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/command_action.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"

namespace {

// The files in folder.
size_t FilesIn(const std::string& folder) {
  size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.is_regular_file()) ++count;
  return count;
}

// The server on one processor: the task manager's thread and the one that
// asks it to stop take turns there, which is where a stop's handling can
// come before its asker has gone on.
class OneProcessor {
 public:
  OneProcessor() {
    m_saved = sched_getaffinity(0, sizeof(m_before), &m_before) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (m_saved && CPU_ISSET(cpu, &m_before)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (m_saved) sched_setaffinity(0, sizeof(one), &one);
  }
  ~OneProcessor() { Restore(); }
  void Restore() {
    if (m_saved) sched_setaffinity(0, sizeof(m_before), &m_before);
    m_saved = false;
  }

 private:
  cpu_set_t m_before;
  bool m_saved = false;
};

TEST(ServerActionStops, StopsOfEveryCommandLeaveTheActionsOfLaterRuns) {
  AdminServer server;
  QvCliTree outside;
  ASSERT_TRUE(QvMakeTree(outside.At("data"), 2, 5));
  ASSERT_TRUE(outside.Dir("html"));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Acts", {outside.At("data")}}}, &ids, [&](KVX_SizeConfigUser* user) {
    KVX_SizeCommand* command = nullptr;
    if (user->GetCommand(ids["Acts"], &command))
      QvAddAction(command, 2 /* "Save HTML Report To" */, outside.At("html").c_str());
  }));
  {
    // Only the server's start: its threads keep the one processor.
    OneProcessor pinned;
    ASSERT_TRUE(server.Start()) << server.Process().Output();
  }
  const QvAdminTool tool(server, outside.At("tool"));
  const std::string exported = outside.At("exported.qvx");
  const QvToolRun exporting = tool({"-server_export_config", exported});
  ASSERT_EQ(exporting.exitCode, 0) << exporting.out << exporting.err;

  // Each import stops every command first; so does the protocol's call.
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const QvToolRun imported = tool({"-server_import_config", exported});
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    for (int stop = 0; stop < 100; ++stop) ASSERT_TRUE(client->StopAllTasks());
  }

  // The next run does its action (a run ends once its actions have): the
  // HTML report is written.
  const QvToolRun run = tool({"-server_execute_command", "Acts"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(FilesIn(outside.At("html")), 1u) << "no report from the action\n" << server.Process().Output();
  EXPECT_FALSE(QvHas(server.Process().Output(), "actions were not run")) << server.Process().Output();
}

}  // namespace
