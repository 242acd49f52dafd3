// A command whose post-analysis action saves its report to a FIFO, run on
// a real server through the tool: a stop of the command gives up the
// action's writes while its reader takes nothing, and a FIFO nobody reads
// fails the action and the run, which says why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"

namespace {

TEST(ServerActionFifo, AStopGivesUpTheWritesAndAnUnreadFifoFailsTheRun) {
  AdminServer server;
  QvCliTree outside;
  const std::string tree = outside.At("data");
  ASSERT_TRUE(QvMakeTree(tree, 4, 50));
  const std::string fifo = outside.At("report.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Held", {tree}}}, &ids, [&](KVX_SizeConfigUser* user) {
    KVX_SizeCommand* command = nullptr;
    if (user->GetCommand(ids["Held"], &command)) QvAddAction(command, 2 /* "Save HTML Report To" */, fifo.c_str());
  }));
  // The reader holds the FIFO, its pipe one page, and takes nothing.
  const int silent = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(silent, 0);
  const int size = fcntl(silent, F_SETPIPE_SZ, 4096);
  ASSERT_GT(size, 0);
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));

  auto executing = std::async(std::launch::async, [&] { return tool({"-server_execute_command", "Held"}); });
  // The action has filled the pipe: it waits on the reader.
  ASSERT_TRUE(QvWaitUntil([&] {
    int queued = 0;
    return ioctl(silent, FIONREAD, &queued) == 0 && queued >= size;
  })) << server.Process().Output();
  const QvToolRun stopped = tool({"-server_stop_command", "Held"});
  EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  EXPECT_TRUE(QvHas(stopped.out, "Held - command stopped.\n")) << stopped.out;
  const QvToolRun held = executing.get();
  EXPECT_FALSE(QvHas(held.out, "Completed")) << held.out;
  const QvToolRun status = tool({"-server_command_status", "Held"});
  EXPECT_TRUE(QvHas(status.out, "Canceled")) << status.out;
  EXPECT_TRUE(QvHas(server.Process().Output(), fifo + ": Operation stopped")) << server.Process().Output();
  close(silent);

  // Nobody reads it now: the action fails at once, and the run with it.
  const QvToolRun unread = tool({"-server_execute_command", "Held"});
  EXPECT_EQ(unread.exitCode, 1) << unread.out << unread.err;
  EXPECT_TRUE(QvHas(unread.out, "Cannot create report file - " + fifo + ": Nobody is reading it")) << unread.out;
  EXPECT_FALSE(QvHas(unread.out, "Not every input could be read")) << unread.out;
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
