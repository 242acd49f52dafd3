// The folder of a server's task and error logs: made private when it is
// missing, refused at start with the cause when others could write to it,
// and the logs in it readable by the service user only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "job_server.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(LogFolder, AMissingFolderIsMadePrivateAndItsLogsAreTheServiceUsers) {
  AdminServer server;
  const std::string logs = server.Home().File("logs");
  const std::string tree = server.Home().File("data");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids, [&](KVX_SizeConfigUser* user) {
    user->SetSaveTaskLog(1);
    user->SetTaskLogDirectory(logs.c_str());
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  EXPECT_EQ(ModeOf(logs), 0700u);
  EXPECT_EQ(server.Process().Output().find("Log folder"), std::string::npos) << server.Process().Output();

  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(ids["Data"], 0, &taskId), 1);
  std::string log;
  ASSERT_TRUE(QvWaitUntil([&] {
    // The folder's own list of the order its logs were written is no log.
    for (const auto& entry : std::filesystem::directory_iterator(logs))
      if (entry.path().filename().string()[0] != '.') log = entry.path().string();
    return !log.empty();
  }));
  EXPECT_NE(log.find("quorvella_tasks_"), std::string::npos) << log;
  EXPECT_EQ(ModeOf(log), 0600u);
}

TEST(LogFolder, AFolderOthersCanWriteToIsRefusedAtStartAndNoLogGoesThere) {
  AdminServer server;
  const std::string logs = server.Home().File("logs");
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  ASSERT_EQ(chmod(logs.c_str(), 0777), 0);
  const std::string tree = server.Home().File("data");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids, [&](KVX_SizeConfigUser* user) {
    user->SetSaveErrorLog(1);
    user->SetSaveTaskLog(1);
    user->SetTaskLogDirectory(logs.c_str());
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const std::string output = server.Process().Output();
  EXPECT_NE(output.find("The task log folder " + logs + " is refused: " + logs +
                        " is writable by other users (mode 0777). Nothing is written there while it stays so (it is "
                        "judged again at each write)."),
            std::string::npos)
      << output;
  EXPECT_EQ(ModeOf(logs), 0777u);  // the administrator's to change

  // A run still refuses the folder when it writes its log.
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(ids["Data"], 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] {
    return server.Process().Output().find("Invalid tasks log directory - " + logs + ": ") != std::string::npos;
  })) << server.Process().Output();
  EXPECT_TRUE(std::filesystem::is_empty(logs));
}

}  // namespace
