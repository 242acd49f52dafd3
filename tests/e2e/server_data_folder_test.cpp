// One server per data folder: a second qvserver on the folder of a running
// one ends at once, names the process that holds it and writes nothing
// there; a start that fails later (a busy port) rewrites none of the files
// it read.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "job_server.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCompleted = 1;

// What a write leaves on an entry: its times of change, size and inode.
struct Stamp {
  struct timespec modified = {}, changed = {};
  off_t size = 0;
  ino_t inode = 0;
  bool operator==(const Stamp& o) const {
    return modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec && size == o.size &&
           inode == o.inode;
  }
};

// Every entry under root (root too), by path.
std::map<std::string, Stamp> Stamps(const std::string& root) {
  std::map<std::string, Stamp> stamps;
  auto add = [&](const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    stamps[path] = Stamp{st.st_mtim, st.st_ctim, st.st_size, st.st_ino};
  };
  add(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  return stamps;
}

// The entries whose stamps differ, or that came or went.
std::vector<std::string> Changed(const std::map<std::string, Stamp>& before,
                                 const std::map<std::string, Stamp>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, stamp] : after) {
    auto was = before.find(path);
    if (was == before.end() || !(was->second == stamp)) changed.push_back(path);
  }
  for (const auto& entry : before)
    if (after.count(entry.first) == 0) changed.push_back(entry.first + " (gone)");
  return changed;
}

// The process is stopped (SIGSTOP has taken hold).
bool IsStopped(int pid) {
  const std::string stat = QvReadBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

// A data folder a server has really used: an account, a command and its report.
void UseFolder(AdminServer* server) {
  const std::string tree = server->Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 20, 100));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  ASSERT_TRUE(server->Start()) << server->Process().Output();
  auto client = server->Login();
  ASSERT_NE(client, nullptr);
  uint32_t userId = KVX_NO_ID, taskId = KVX_NO_ID;
  ASSERT_TRUE(client->AddUser("reader", "Reader pw 1", 1, &userId));
  ASSERT_EQ(client->StartCommand(ids["Data"], 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] {
    uint32_t status = 0, task = 0;
    return client->GetCommandStatus(ids["Data"], &status, &task) && status == kCompleted;
  })) << server->Process().Output();
}

TEST(ServerDataFolder, ASecondServerOnAFolderInUseEndsAtOnceAndWritesNothing) {
  AdminServer first;
  UseFolder(&first);
  if (HasFatalFailure()) return;
  const std::string holder = "is in use by process " + std::to_string(first.Process().Pid());

  struct Case {
    const char* mode;
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<std::string> common = {"-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
                                           "-web_access_port", std::to_string(FreePort()), "-admin_password_file",
                                           first.Home().File("admin.pw")};
  std::vector<std::string> console = {"-console"};
  console.insert(console.end(), common.begin(), common.end());
  const Case cases[] = {{"console", console, 1}, {"service", common, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The first server stands still meanwhile: whatever changes is the second's.
    first.Process().Signal(SIGSTOP);
    ASSERT_TRUE(QvWaitUntil([&] { return IsStopped(first.Process().Pid()); }, 10000));
    const auto before = Stamps(first.Home().Path());
    ServerProcess second;
    ASSERT_TRUE(second.Start(c.args));
    EXPECT_EQ(second.Wait(60000), c.exitCode) << second.Output();
    EXPECT_NE(second.Output().find("Cannot start: the data folder " + first.Home().Path() + " " + holder),
              std::string::npos)
        << second.Output();
    EXPECT_EQ(second.Output().find("Started on"), std::string::npos) << second.Output();
    EXPECT_EQ(Changed(before, Stamps(first.Home().Path())), std::vector<std::string>{});
    first.Process().Signal(SIGCONT);
  }

  // The first server serves on as before.
  auto client = first.Login("reader", "Reader pw 1");
  ASSERT_NE(client, nullptr);
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
  EXPECT_EQ(index.Count(), 1u);
  client.reset();
  first.Process().Signal(SIGINT);
  EXPECT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
}

TEST(ServerDataFolder, AStartThatFailsOnABusyPortRewritesNothingItRead) {
  AdminServer first;
  UseFolder(&first);
  if (HasFatalFailure()) return;
  first.Process().Signal(SIGINT);
  ASSERT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();

  // A port another program listens on.
  const int busy = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(busy, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);

  const auto before = Stamps(first.Home().Path());
  ServerProcess again;
  ASSERT_TRUE(again.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                           "-web_access_port", std::to_string(FreePort()), "-admin_password_file",
                           first.Home().File("admin.pw")}));
  EXPECT_EQ(again.Wait(60000), 1) << again.Output();
  close(busy);
  EXPECT_NE(again.Output().find("Cannot start server on port - " + std::to_string(port)), std::string::npos)
      << again.Output();
  // The lock file takes the id of each server that holds the folder.
  const std::string lock = first.Home().File("qvserver.lock");
  std::vector<std::string> changed = Changed(before, Stamps(first.Home().Path()));
  std::erase(changed, lock);
  EXPECT_EQ(changed, std::vector<std::string>{});
}

}  // namespace
