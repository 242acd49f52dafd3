// One server per data folder and per reports folder: a second qvserver on
// the folder of a running one, on a copy of it that names the same reports,
// or on the folder after its lock file went, ends at once, names the
// process that holds it and writes nothing there; a start that fails later
// (a busy port) rewrites none of the files it read; the tool changes no
// configuration of a folder a server holds. The folders and the files at
// the store's names are the server user's alone: a link, another user's
// file or a folder others may write stops the start, named, and another
// user's lock on a folder keeps no server from starting.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCompleted = 1, kIdle = 10, kRunning = 11;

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

// The same, and the server stopped cleanly.
void UseFolderAndStop(AdminServer* server) {
  UseFolder(server);
  if (::testing::Test::HasFatalFailure()) return;
  server->Process().Signal(SIGINT);
  ASSERT_EQ(server->Process().Wait(60000), 0) << server->Process().Output();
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
    std::string said;  // what names the holder, before the folder's name
  };
  const std::vector<std::string> common = {"-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
                                           "-web_access_port", std::to_string(FreePort()), "-admin_password_file",
                                           first.Home().File("admin.pw")};
  std::vector<std::string> console = {"-console"};
  console.insert(console.end(), common.begin(), common.end());
  // What a script asks before it empties the folder (scripts/run --fresh).
  const Case cases[] = {{"console", console, 1, "Cannot start: the data folder "},
                        {"service", common, 101, "Cannot start: the data folder "},
                        {"the check before emptying it", {"-console", "-check_data_folder"}, 1,
                         "qvserver: the data folder "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The first server stands still meanwhile: whatever changes is the second's.
    first.Process().Signal(SIGSTOP);
    ASSERT_TRUE(QvWaitUntil([&] { return IsStopped(first.Process().Pid()); }, 10000));
    const auto before = Stamps(first.Home().Path());
    ServerProcess second;
    ASSERT_TRUE(second.Start(c.args));
    EXPECT_EQ(second.Wait(60000), c.exitCode) << second.Output();
    EXPECT_NE(second.Output().find(c.said + first.Home().Path() + " " + holder), std::string::npos)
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

  // Once the server is gone the folder is free, and so is one not made yet.
  for (const bool made : {true, false}) {
    SCOPED_TRACE(made ? "the folder the server left" : "no folder");
    std::unique_ptr<QvTempHome> gone;
    if (!made) {
      gone = std::make_unique<QvTempHome>();
      fs::remove_all(gone->Path());
    }
    const std::string folder = made ? first.Home().Path() : gone->Path();
    ServerProcess check;
    ASSERT_TRUE(check.Start({"-console", "-check_data_folder"}));
    EXPECT_EQ(check.Wait(60000), 0) << check.Output();
    EXPECT_EQ(check.Output(), "");
    EXPECT_EQ(fs::exists(folder), made) << "the check makes no data folder";
  }
}

// A copy of the data folder whose profile names the first's reports folder
// by its path shares it, and a lock file a clean-up removed does not free
// the folder. Both second servers end with the holder named, and the first
// server's folder stays as it was; the first then finds its lock file gone
// and stops without writing.
TEST(ServerDataFolder, ACopyOfTheFolderOrOneWhoseLockFileWentIsRefused) {
  AdminServer first;
  UseFolder(&first);
  if (HasFatalFailure()) return;
  const std::string reports = first.Home().File("reports");
  ASSERT_TRUE(fs::exists(reports + "/report_000000.qvr"));
  struct Case {
    const char* name;
    // Makes the second server's data folder and sets it as QUORVELLA_HOME.
    std::function<std::unique_ptr<QvTempHome>()> prepare;
    std::string expected;
  };
  const Case cases[] = {
      {"a cp -a copy of the data folder set to the first's reports folder",
       [&] {
         auto copy = std::make_unique<QvTempHome>();
         const std::string command = "cp -a " + QvShellQuote(first.Home().Path()) + "/. " + QvShellQuote(copy->Path());
         EXPECT_EQ(system(command.c_str()), 0);
         // A copy names its own reports folder; one chosen by its path is shared.
         EXPECT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { user->SetReportsDirectory(reports.c_str()); }));
         return copy;
       },
       "Cannot start: the reports folder " + reports + " is in use by process " + std::to_string(first.Process().Pid()) +
           " (user root)."},
      {"the data folder after its lock file was removed",
       [&] {
         EXPECT_EQ(unlink(first.Home().File("qvserver.lock").c_str()), 0);
         return std::unique_ptr<QvTempHome>();
       },
       "Cannot start: the data folder " + first.Home().Path() + " is in use by process " +
           std::to_string(first.Process().Pid()) + " (user root)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first.Process().Signal(SIGSTOP);
    ASSERT_TRUE(QvWaitUntil([&] { return IsStopped(first.Process().Pid()); }, 10000));
    std::unique_ptr<QvTempHome> home = c.prepare();
    const auto before = Stamps(first.Home().Path());
    ServerProcess second;
    ASSERT_TRUE(second.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
                              "-web_access_port", std::to_string(FreePort()), "-admin_password_file",
                              first.Home().File("admin.pw")}));
    EXPECT_EQ(second.Wait(60000), 1) << second.Output();
    EXPECT_NE(second.Output().find(c.expected), std::string::npos) << second.Output();
    EXPECT_EQ(second.Output().find("Started on"), std::string::npos) << second.Output();
    EXPECT_EQ(Changed(before, Stamps(first.Home().Path())), std::vector<std::string>{});
    first.Process().Signal(SIGCONT);
  }
  // The first server finds its lock file gone and stops, writing nothing more.
  const auto before = Stamps(first.Home().Path());
  EXPECT_EQ(first.Process().Wait(60000), 1) << first.Process().Output();
  EXPECT_TRUE(QvHas(first.Process().Output(), "The server stops and writes nothing more: the lock file " +
                                                  first.Home().File("qvserver.lock") + " was removed while it ran"))
      << first.Process().Output();
  EXPECT_EQ(Changed(before, Stamps(first.Home().Path())), std::vector<std::string>{});

  // A reports folder that is the data folder itself is held once.
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { user->SetReportsDirectory(first.Home().Path().c_str()); }));
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  first.Process().Signal(SIGINT);
  EXPECT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
}

// The tool's configuration commands write the profile a running server
// keeps in memory and writes back when it stops: beside a server the tool
// refuses and writes nothing; once the server is gone its change is saved
// and survives the next server's run, whose stop writes the profile only
// when it changed.
TEST(ServerDataFolder, TheToolChangesNoConfigurationOfAFolderAServerHolds) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer server;
  UseFolder(&server);
  if (HasFatalFailure()) return;
  QvCliTree outside;
  QvSqlBackend backend(QvSqlBackend::kSqlite, outside.Path());
  const std::string noLeaks = "ASAN_OPTIONS=detect_leaks=0";
  const std::vector<std::string> setup = {"-setup_odbc", "-odbc_data_source", backend.Dsn()};
  const std::string profile = server.Home().File("profile.qvx");

  const auto before = Stamps(server.Home().Path());
  QvToolRun refused = QvRunTool(server.Home().Path(), setup, noLeaks);
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_TRUE(QvHas(refused.out, "Cannot change the configuration: the data folder " + server.Home().Path() +
                                     " is in use by the server, process " + std::to_string(server.Process().Pid()) +
                                     ".\n"))
      << refused.out;
  EXPECT_FALSE(QvHas(refused.out, "saved")) << refused.out;
  EXPECT_EQ(Changed(before, Stamps(server.Home().Path())), std::vector<std::string>{});

  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  QvToolRun saved = QvRunTool(server.Home().Path(), setup, noLeaks);
  EXPECT_EQ(saved.exitCode, 0) << saved.out << saved.err;
  EXPECT_TRUE(QvHas(saved.out, "ODBC database configuration saved in the data folder " + server.Home().Path() + ".\n")) << saved.out;

  // A run that changes nothing of the profile leaves its file as it was.
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const auto started = Stamps(server.Home().Path());
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  const auto stopped = Stamps(server.Home().Path());
  ASSERT_EQ(started.count(profile), 1u);
  EXPECT_TRUE(started.at(profile) == stopped.at(profile));
  int enabled = 0;
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { enabled = user->GetEnableOdbc(); }));
  EXPECT_EQ(enabled, 1);
}

TEST(ServerDataFolder, AStartThatFailsOnABusyPortRewritesNothingItRead) {
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;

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
  // The lock files take the id of each server that holds the folders.
  std::vector<std::string> changed = Changed(before, Stamps(first.Home().Path()));
  std::erase(changed, first.Home().File("qvserver.lock"));
  std::erase(changed, first.Home().File("reports/qvserver.lock"));
  EXPECT_EQ(changed, std::vector<std::string>{});
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;  // "nogroup"

// Runs fn in a child process as nobody; fn's result, or -1 when the child
// could not become nobody.
int AsNobody(const std::function<int()>& fn) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(2);
    const int value = fn();
    _exit(write(result[1], &value, sizeof(value)) == sizeof(value) ? 0 : 3);
  }
  close(result[1]);
  int value = -1;
  if (pid < 0 || read(result[0], &value, sizeof(value)) != sizeof(value)) value = -1;
  close(result[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return value;
}

// A process of nobody holding an exclusive flock on a folder (as `flock -x
// <folder> sleep` would) until this object goes.
class NobodyLock {
 public:
  explicit NobodyLock(const std::string& folder) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      close(release[1]);
      char held = 0;
      if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
          setresuid(kNobody, kNobody, kNobody) == 0) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      }
      if (write(ready[1], &held, 1) != 1) _exit(3);
      char end;
      while (read(release[0], &end, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    m_release = release[1];
    char held = 0;
    m_held = read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
  }
  ~NobodyLock() {
    if (m_release >= 0) close(m_release);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  NobodyLock(const NobodyLock&) = delete;
  NobodyLock& operator=(const NobodyLock&) = delete;
  bool Held() const { return m_held; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_held = false;
};

std::vector<std::string> StartArgs(const AdminServer& server) {
  return {"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
          "-web_access_port", std::to_string(FreePort()), "-admin_password_file", server.Home().File("admin.pw")};
}

// What a refused start changed: nothing but the lock files, which take the
// id of each server that holds the folders.
std::vector<std::string> ChangedButLocks(const AdminServer& server, const std::map<std::string, Stamp>& before) {
  std::vector<std::string> changed = Changed(before, Stamps(server.Home().Path()));
  std::erase(changed, server.Home().File("qvserver.lock"));
  std::erase(changed, server.Home().File("reports/qvserver.lock"));
  return changed;
}

// Every store name the server reads at its start, held by what it will not
// read: the administrator's own link to the intact file, or a file another
// user owns. The start ends at once with the name and what is there; no
// file is renamed, reset or written, and once the name holds the server's
// own file again the server starts with everything it had.
TEST(ServerDataFolder, AStoreNameThatIsNotTheServersOwnFileStopsTheStartAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "gives files to another user: needs root";
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  const std::string home = first.Home().Path();
  std::vector<std::string> names = {"quorvl.qvx", "profile.qvx", "batch_commands.qvx", "secret.key",
                                    "tls/server.key", "tls/server.crt", "reports/report_index.qvx"};
  for (const std::string& name : {"quorvl.qvx", "profile.qvx", "tls/server.crt", "reports/report_index.qvx"})
    ASSERT_TRUE(fs::exists(first.Home().File(name))) << name;
  std::erase_if(names, [&](const std::string& name) { return !fs::exists(first.Home().File(name)); });
  const std::string elsewhere = first.Home().File("elsewhere");
  ASSERT_TRUE(fs::create_directory(elsewhere));
  struct Kind {
    const char* what;
    std::function<std::string(const std::string&)> plant;  // the text the start says of the name
    std::function<void(const std::string&)> undo;
  };
  const Kind kinds[] = {
      {"the administrator's own link to the intact file",
       [&](const std::string& path) {
         const std::string moved = elsewhere + "/" + fs::path(path).filename().string();
         fs::rename(path, moved);
         fs::create_symlink(moved, path);
         return "is a link to " + moved;
       },
       [&](const std::string& path) {
         const std::string moved = fs::read_symlink(path);
         fs::remove(path);
         fs::rename(moved, path);
       }},
      {"a file of another user",
       [&](const std::string& path) {
         EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
         return std::string("is a file of user nobody");
       },
       [&](const std::string& path) { EXPECT_EQ(chown(path.c_str(), 0, 0), 0); }},
  };
  for (const std::string& name : names) {
    for (const Kind& kind : kinds) {
      const std::string path = first.Home().File(name);
      SCOPED_TRACE(name + ": " + kind.what);
      const std::string said = kind.plant(path);
      const auto before = Stamps(home);
      ServerProcess second;
      ASSERT_TRUE(second.Start(StartArgs(first)));
      EXPECT_EQ(second.Wait(60000), 1) << second.Output();
      EXPECT_TRUE(QvHas(second.Output(), "Cannot start: " + path + " " + said +
                                             "; the server reads and writes only a regular file of its own there."))
          << second.Output();
      EXPECT_FALSE(QvHas(second.Output(), "corrupted")) << second.Output();
      EXPECT_FALSE(QvHas(second.Output(), "Started on")) << second.Output();
      EXPECT_EQ(ChangedButLocks(first, before), std::vector<std::string>{});
      kind.undo(path);
    }
  }
  // Everything the server had is there.
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  EXPECT_FALSE(QvHas(first.Process().Output(), "corrupted")) << first.Process().Output();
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

// A data or reports folder another user owns or may write is refused at
// the start with its name and mode, before anything in it is read or
// written; the folders the server makes itself are private.
TEST(ServerDataFolder, AFolderAnotherUserOwnsOrMayWriteIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  const std::string home = first.Home().Path();
  const std::string reports = first.Home().File("reports");
  for (const std::string& folder : {home, reports, first.Home().File("tls")}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  struct Case {
    const char* kind;
    std::string folder;
    mode_t mode;
    uid_t owner;
    std::string said;
  };
  const Case cases[] = {
      {"data folder", home, 0777, 0, home + " is writable by other users (mode 0777)."},
      {"data folder", home, 01777, 0, home + " is writable by other users (mode 1777)."},
      {"data folder", home, 0770, 0, home + " is writable by group root (mode 0770)."},
      {"data folder", home, 0700, kNobody, home + " is owned by user nobody, not by root (mode 0700)."},
      {"reports folder", reports, 01777, 0, reports + " is writable by other users (mode 1777)."},
      {"reports folder", reports, 0755, kNobody, reports + " is owned by user nobody, not by root (mode 0755)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + std::to_string(c.mode) + " " + std::to_string(c.owner));
    ASSERT_EQ(chmod(c.folder.c_str(), c.mode), 0);
    ASSERT_EQ(chown(c.folder.c_str(), c.owner, c.owner), 0);
    const auto before = Stamps(home);
    ServerProcess second;
    ASSERT_TRUE(second.Start(StartArgs(first)));
    EXPECT_EQ(second.Wait(60000), 1) << second.Output();
    EXPECT_TRUE(QvHas(second.Output(), std::string("Cannot start: the ") + c.kind + " " + c.said)) << second.Output();
    EXPECT_FALSE(QvHas(second.Output(), "Started on")) << second.Output();
    EXPECT_EQ(ChangedButLocks(first, before), std::vector<std::string>{});
    ASSERT_EQ(chown(c.folder.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(c.folder.c_str(), 0700), 0);
  }
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  first.Process().Signal(SIGINT);
  EXPECT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
}

// Any user who can open a folder can flock it: such a lock keeps no server
// from starting (it is named), no other user can open the lock file the
// server holds, and a second server is still refused with the first named.
TEST(ServerDataFolder, AnotherUsersLockOnTheFoldersKeepsNoServerFromStarting) {
  if (geteuid() != 0) GTEST_SKIP() << "locks as another user: needs root";
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  const std::string home = first.Home().Path();
  const std::string reports = first.Home().File("reports");
  // Folders any user may open, as an administrator may keep them.
  ASSERT_EQ(chmod(home.c_str(), 0755), 0);
  ASSERT_EQ(chmod(reports.c_str(), 0755), 0);
  NobodyLock onHome(home), onReports(reports);
  ASSERT_TRUE(onHome.Held());
  ASSERT_TRUE(onReports.Held());

  ASSERT_TRUE(first.Start()) << first.Process().Output();
  for (const auto& [folder, holder] : {std::pair{home, onHome.Pid()}, std::pair{reports, onReports.Pid()}})
    EXPECT_TRUE(QvHas(first.Process().Output(), "The folder " + folder + " is locked by process " +
                                                    std::to_string(holder) + " of user nobody; it is held by " +
                                                    folder + "/qvserver.lock."))
        << first.Process().Output();
  for (const std::string& lock : {home + "/qvserver.lock", reports + "/qvserver.lock"}) {
    struct stat st {};
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(AsNobody([&] { return open(lock.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0) << lock;
  }
  const auto before = Stamps(home);
  ServerProcess second;
  ASSERT_TRUE(second.Start(StartArgs(first)));
  EXPECT_EQ(second.Wait(60000), 1) << second.Output();
  EXPECT_TRUE(QvHas(second.Output(), "Cannot start: the data folder " + home + " is in use by process " +
                                         std::to_string(first.Process().Pid()) + " (user root)."))
      << second.Output();
  EXPECT_EQ(ChangedButLocks(first, before), std::vector<std::string>{});
  auto client = first.Login("reader", "Reader pw 1");
  EXPECT_NE(client, nullptr);
  client.reset();
  first.Process().Signal(SIGINT);
  EXPECT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
}


// Copies a data folder as an administrator restores a backup: owners,
// modes and times kept.
bool RestoreCopy(const std::string& from, const std::string& to) {
  const std::string command = "tar -C " + QvShellQuote(from) + " -cpf - . | tar -C " + QvShellQuote(to) + " -xpf -";
  return system(command.c_str()) == 0;
}

// The profile of home as an older version saved it: its default folders
// named by the whole path of the data folder it was made in.
void MakeOlderProfile(const std::string& home, const std::string& madeIn) {
  KVX_ConfigObj root("UserConfig");
  uint32_t error = 0;
  const std::string path = home + "/profile.qvx";
  ASSERT_TRUE(root.Load(path.c_str(), &error)) << error;
  KVX_Field* field = nullptr;
  while (root.GetFieldByName("DataFolder", &field) && root.RemoveField("DataFolder")) field->Destroy();
  for (const auto& [key, name] : std::map<std::string, std::string>{{"ReportsDirectory", "reports"},
                                                                    {"ErrorLogDirectory", "logs"},
                                                                    {"TaskLogDirectory", "logs"},
                                                                    {"MessageLogDirectory", "logs"}}) {
    while (root.GetFieldByName(key.c_str(), &field) && root.RemoveField(key.c_str())) field->Destroy();
    ASSERT_TRUE(root.AddField(key.c_str(), (madeIn + "/" + name).c_str(), 0));
  }
  ASSERT_TRUE(root.Save(path.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) << error;
}

// A data folder restored at another path, with the original beside it,
// running, or gone: the copy serves its own reports, and the original is
// neither read, written nor made anew. A profile of an older version that
// names the original's folders stops the start, saying which and what to do.
TEST(ServerDataFolder, ACopyAtAnotherPathServesItsOwnReportsAndNeverTheOriginals) {
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  const std::string original = first.Home().Path();
  const std::string away = original + ".away";
  struct Case {
    const char* name;
    bool running, gone, older;
  };
  const Case cases[] = {
      {"the original beside it", false, false, false},  {"the original running", true, false, false},
      {"the original gone", false, true, false},        {"an older profile, the original beside it", false, false, true},
      {"an older profile, the original gone", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome copy;
    ASSERT_TRUE(RestoreCopy(original, copy.Path()));
    if (c.older) MakeOlderProfile(copy.Path(), original);
    if (HasFatalFailure()) return;
    if (c.running) {
      QvHomeAt home(original);
      ASSERT_TRUE(first.Start()) << first.Process().Output();
    }
    if (c.gone) ASSERT_EQ(rename(original.c_str(), away.c_str()), 0);
    const std::string watched = c.gone ? away : original;
    const auto before = Stamps(watched);

    QvNextServer next;
    const bool started = next.Start(copy.File("admin.pw"));
    if (c.older) {
      EXPECT_FALSE(started);
      EXPECT_EQ(next.Process().Wait(60000), 1) << next.Process().Output();
      EXPECT_TRUE(QvHas(next.Process().Output(),
                        "Cannot start: the profile " + copy.File("profile.qvx") + " names the reports folder " +
                            original + "/reports, the error log folder " + original + "/logs, the task log folder " +
                            original + "/logs, the message log folder " + original +
                            "/logs, which lie in the data folder " + original +
                            " it was made in, not folders of this data folder " + copy.Path() +
                            "; nothing is read or made there."))
          << next.Process().Output();
    } else {
      ASSERT_TRUE(started) << next.Process().Output();
      auto client = next.Login();
      ASSERT_NE(client, nullptr);
      KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
      uint32_t reportsStatus = 0;
      ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
      ASSERT_EQ(index.Count(), 1u);
      // The record names the file within the reports folder in use: the copy's.
      EXPECT_EQ(std::string(index.GetHead()->GetPayload()->GetFileName()), "report_000000.qvr");
      EXPECT_EQ(access(copy.File("reports/report_000000.qvr").c_str(), R_OK), 0);
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      EXPECT_TRUE(client->GetLocalReport(index.GetHead()->GetId(), &report));
      client.reset();
      next.Process().Signal(SIGINT);
      EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
    }
    std::vector<std::string> changed = Changed(before, Stamps(watched));
    if (c.gone) {
      EXPECT_FALSE(fs::exists(original)) << "made anew at the old path";
      ASSERT_EQ(rename(away.c_str(), original.c_str()), 0);
    }
    if (c.running) {
      // The original's own server changes nothing of it meanwhile but what it holds.
      std::erase_if(changed, [](const std::string& path) { return path.find("known-logins") != std::string::npos; });
      first.Process().Signal(SIGINT);
      EXPECT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
    }
    EXPECT_EQ(changed, std::vector<std::string>{});
  }
}

// Every folder of the path is judged from "/" down, tls/ as the others: a
// folder above the data folder that others may write (without the sticky
// bit) or own, a link of another user on the way, or tls/ open to others
// stops the start with the reason, before anything is read there; a
// sticky folder every user may write (as /tmp) is the server's as well.
TEST(ServerDataFolder, EveryFolderOfThePathIsJudgedFromTheRootDown) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  QvTempHome outer;
  const std::string parent = outer.File("parent");
  const std::string home = parent + "/data";
  ASSERT_TRUE(fs::create_directory(parent));
  ASSERT_TRUE(fs::create_directory(home));
  ASSERT_TRUE(RestoreCopy(first.Home().Path(), home));
  const std::string link = outer.File("link");
  fs::create_symlink(home, link);
  struct Case {
    const char* name;
    std::string named;  // the data folder as QUORVELLA_HOME names it
    std::function<void()> set, undo;
    std::string said;  // "" when the server starts
  };
  const Case cases[] = {
      {"a parent every user may write", home, [&] { chmod(parent.c_str(), 0777); },
       [&] { chmod(parent.c_str(), 0700); },
       "Cannot start: the data folder " + home + " lies in " + parent + ", which other users may write (mode 0777)."},
      {"a parent its group may write", home,
       [&] {
         ASSERT_EQ(chown(parent.c_str(), 0, kNoGroup), 0);
         chmod(parent.c_str(), 0770);
       },
       [&] {
         ASSERT_EQ(chown(parent.c_str(), 0, 0), 0);
         chmod(parent.c_str(), 0700);
       },
       "Cannot start: the data folder " + home + " lies in " + parent + ", which group nogroup may write (mode 0770)."},
      {"a parent of another user", home, [&] { ASSERT_EQ(chown(parent.c_str(), kNobody, kNobody), 0); },
       [&] { ASSERT_EQ(chown(parent.c_str(), 0, 0), 0); },
       "Cannot start: the data folder " + home + " lies in " + parent + ", which is owned by user nobody (mode 0700)."},
      {"a sticky parent every user may write", home, [&] { chmod(parent.c_str(), 01777); },
       [&] { chmod(parent.c_str(), 0700); }, ""},
      {"named through a link of another user", link,
       [&] { ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0); },
       [&] { ASSERT_EQ(lchown(link.c_str(), 0, 0), 0); }, "Cannot start: the data folder " + link + " is a link of user nobody."},
      {"named through the administrator's link", link, [] {}, [] {}, ""},
      {"tls/ every user may write", home, [&] { chmod((home + "/tls").c_str(), 0777); },
       [&] { chmod((home + "/tls").c_str(), 0700); },
       "Cannot start: the folder of the server's key " + home + "/tls is writable by other users (mode 0777)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    if (HasFatalFailure()) return;
    const auto before = Stamps(home);
    {
      QvHomeAt at(c.named);
      QvNextServer next;
      const bool started = next.Start(home + "/admin.pw");
      if (c.said.empty()) {
        EXPECT_TRUE(started) << next.Process().Output();
        next.Process().Signal(SIGINT);
        EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
      } else {
        EXPECT_EQ(next.Process().Wait(60000), 1) << next.Process().Output();
        EXPECT_TRUE(QvHas(next.Process().Output(), c.said)) << next.Process().Output();
        EXPECT_FALSE(QvHas(next.Process().Output(), "Started on")) << next.Process().Output();
        std::vector<std::string> changed = Changed(before, Stamps(home));
        EXPECT_EQ(changed, std::vector<std::string>{});
      }
    }
    c.undo();
  }
}

// A folder opened to others while the server runs is judged again at every
// save of the store: the run's report is refused with the reason and
// nothing is written there, while the server serves on; once the folder is
// the server's alone again, reports are stored as before.
TEST(ServerDataFolder, AFolderOpenedToOthersWhileTheServerRunsGetsNothing) {
  AdminServer server;
  UseFolder(&server);
  if (HasFatalFailure()) return;
  const std::string reports = server.Home().File("reports");
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
  ASSERT_EQ(index.Count(), 1u);
  const uint32_t command = index.GetHead()->GetPayload()->GetCommandId();
  ASSERT_EQ(chmod(reports.c_str(), 0777), 0);
  const auto before = Stamps(reports);
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(command, 0, &taskId), 1);
  const std::string said = "Nothing is written to " + reports + "/report_000001.qvr: " + reports +
                           " is writable by other users (mode 0777).";
  EXPECT_TRUE(server.Process().WaitFor(said)) << server.Process().Output();
  ASSERT_TRUE(QvWaitUntil([&] {
    uint32_t status = 0, lastTask = 0, lastReport = KVX_NO_ID, files = 0, errors = 0;
    return client->GetCommandStatusEx(command, &status, &lastTask, &lastReport, &files, &errors) &&
           lastTask == taskId && status != kRunning && status != kIdle;
  })) << server.Process().Output();
  EXPECT_EQ(Changed(before, Stamps(reports)), std::vector<std::string>{});
  ASSERT_EQ(chmod(reports.c_str(), 0700), 0);
  ASSERT_EQ(client->StartCommand(command, 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] {
    return client->GetReportIndex(0, &reportsStatus, &index) && index.Count() == 2;
  })) << server.Process().Output();
  client.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

// Another user's lock on both folders and then their lock files removed (or
// replaced), as an administrator's clean-up would: a second server is still
// refused with the first named, and the first, once it looks, says what
// went and stops, writing nothing more.
TEST(ServerDataFolder, ALockFileRemovedBesideAnotherUsersLockLetsNoSecondServerIn) {
  if (geteuid() != 0) GTEST_SKIP() << "locks as another user: needs root";
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  const std::string home = first.Home().Path();
  const std::string reports = first.Home().File("reports");
  ASSERT_EQ(chmod(home.c_str(), 0755), 0);
  ASSERT_EQ(chmod(reports.c_str(), 0755), 0);
  NobodyLock onHome(home), onReports(reports);
  ASSERT_TRUE(onHome.Held());
  ASSERT_TRUE(onReports.Held());
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    const char* said;
  };
  const Case cases[] = {
      {"removed", [](const std::string& lock) { EXPECT_EQ(unlink(lock.c_str()), 0); }, "was removed"},
      {"replaced",
       [](const std::string& lock) {
         QvWriteBytes(lock + ".new", "");
         EXPECT_EQ(rename((lock + ".new").c_str(), lock.c_str()), 0);
       },
       "was replaced by another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(first.Start()) << first.Process().Output();
    // The first server stands still meanwhile: it cannot have noticed yet.
    first.Process().Signal(SIGSTOP);
    ASSERT_TRUE(QvWaitUntil([&] { return IsStopped(first.Process().Pid()); }, 10000));
    c.change(home + "/qvserver.lock");
    c.change(reports + "/qvserver.lock");
    ServerProcess second;
    ASSERT_TRUE(second.Start(StartArgs(first)));
    EXPECT_EQ(second.Wait(60000), 1) << second.Output();
    EXPECT_TRUE(QvHas(second.Output(), "Cannot start: the data folder " + home + " is in use by process " +
                                           std::to_string(first.Process().Pid()) + " (user root)."))
        << second.Output();
    const auto before = Stamps(home);
    first.Process().Signal(SIGCONT);
    EXPECT_EQ(first.Process().Wait(60000), 1) << first.Process().Output();
    EXPECT_TRUE(QvHas(first.Process().Output(), "The server stops and writes nothing more: the lock file " + home +
                                                    "/qvserver.lock " + c.said +
                                                    " while it ran, so a second server could take its folders."))
        << first.Process().Output();
    EXPECT_EQ(ChangedButLocks(first, before), std::vector<std::string>{});
  }
}

// Only the server user's own regular report files are added back at a
// start; another user's file, a second name of a listed report, an id that
// would leave the store none to give out and a link are named and left
// alone, and a new report never takes their names. A
// listed report file given to another user is refused at every read, the
// export and the delete, with the reason, and stays where it is.
TEST(ServerDataFolder, TheStoreTakesOnlyItsOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "gives files to another user: needs root";
  AdminServer server;
  UseFolderAndStop(&server);
  if (HasFatalFailure()) return;
  const std::string reports = server.Home().File("reports");
  const std::string stored = reports + "/report_000000.qvr";
  const std::string bytes = QvReadBytes(stored);
  ASSERT_FALSE(bytes.empty());
  struct Plant {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string said;
  };
  const std::vector<Plant> plants = {
      {"report_000001.qvr",
       [&](const std::string& path) {
         QvWriteBytes(path, bytes);
         ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
       },
       "is a file of user nobody"},
      {"report_000002.qvr", [&](const std::string& path) { ASSERT_EQ(link(stored.c_str(), path.c_str()), 0); },
       "is another name of " + stored + ", which the store holds already"},
      {"report_4294967294.qvr", [&](const std::string& path) { QvWriteBytes(path, bytes); },
       "its id 4294967294 would leave the store no id to give out"},
      {"report_000003.qvr", [&](const std::string& path) { fs::create_symlink(stored, path); },
       "is a link to " + stored},
  };
  for (const Plant& plant : plants) {
    plant.make(reports + "/" + plant.name);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  for (const Plant& plant : plants)
    EXPECT_TRUE(QvHas(server.Process().Output(), "report file not in the report index left as it is - " + reports +
                                                     "/" + plant.name + " (" + plant.said))
        << server.Process().Output();
  EXPECT_FALSE(QvHas(server.Process().Output(), "added back")) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
  ASSERT_EQ(index.Count(), 1u);
  const uint32_t command = index.GetHead()->GetPayload()->GetCommandId();
  // The next run takes the first id whose name is free.
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(command, 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] { return client->GetReportIndex(0, &reportsStatus, &index) && index.Count() == 2; }))
      << server.Process().Output();
  EXPECT_TRUE(index.GetReportInfo(0, 4, nullptr)) << server.Process().Output();
  struct stat st {};
  ASSERT_EQ(lstat((reports + "/report_000001.qvr").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(QvReadBytes(reports + "/report_4294967294.qvr"), bytes);

  // The listed report 0, given to another user: no read, export or delete.
  ASSERT_EQ(unlink((reports + "/report_000002.qvr").c_str()), 0);
  ASSERT_EQ(chown(stored.c_str(), kNobody, kNobody), 0);
  const std::string refused = "report file refused - " + stored + " is a file of user nobody";
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  EXPECT_FALSE(client->GetLocalReport(0, &report));
  EXPECT_TRUE(QvHas(server.Process().Output(), refused)) << server.Process().Output();
  QvCliTree toolHome, out;
  const QvToolRun exported = QvRunTool(
      toolHome.Path(), {"-server_export_reports", "-reports_dir", out.Path(), "-host", "127.0.0.1", "-port",
                        std::to_string(server.Port()), "-user", kQvAdminUser, "-password_file",
                        QvPasswordFile(toolHome.Path(), kQvAdminPassword), "-accept_new_server"},
      "ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(exported.exitCode, 1) << exported.out << exported.err;
  for (const auto& entry : fs::directory_iterator(out.Path()))
    EXPECT_NE(QvReadBytes(entry.path()), bytes) << entry.path() << " holds the refused report";
  EXPECT_FALSE(client->DeleteReport(0, 0));
  EXPECT_EQ(QvReadBytes(stored), bytes);
  client.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  ASSERT_EQ(chown(stored.c_str(), 0, 0), 0);
}

// A read of the store judges the folder as a save does: with the reports
// folder made writable by others while the server runs, and report 0's file
// moved to the name of report 1 (as another user may then do), the load,
// the export, the delete and the download of either report are refused
// with the reason, and nothing is read, handed out or removed. Made the
// server's alone again, the folder serves its reports again.
TEST(ServerDataFolder, ReadsOfAFolderOthersMayWriteAreRefusedAsItsSavesAre) {
  AdminServer server;
  UseFolder(&server);
  if (HasFatalFailure()) return;
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
  ASSERT_EQ(index.Count(), 1u);
  const uint32_t command = index.GetHead()->GetPayload()->GetCommandId();
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(command, 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] { return client->GetReportIndex(0, &reportsStatus, &index) && index.Count() == 2; }))
      << server.Process().Output();
  const std::string reports = server.Home().File("reports");
  const std::string first = reports + "/report_000000.qvr";
  const std::string second = reports + "/report_000001.qvr";
  const std::string firstBytes = QvReadBytes(first), secondBytes = QvReadBytes(second);
  ASSERT_FALSE(firstBytes.empty());
  ASSERT_NE(firstBytes, secondBytes);

  ASSERT_EQ(chmod(reports.c_str(), 0777), 0);
  ASSERT_EQ(rename(first.c_str(), second.c_str()), 0);
  const std::string why = reports + " is writable by other users (mode 0777); the store reads only in a folder it "
                                    "may save in";
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  EXPECT_FALSE(client->GetLocalReport(1, &report));
  EXPECT_TRUE(QvHas(server.Process().Output(), "report file refused - " + second + ": " + why))
      << server.Process().Output();
  QvCliTree toolHome, out;
  const QvToolRun exported = QvRunTool(
      toolHome.Path(), {"-server_export_reports", "-reports_dir", out.Path(), "-host", "127.0.0.1", "-port",
                        std::to_string(server.Port()), "-user", kQvAdminUser, "-password_file",
                        QvPasswordFile(toolHome.Path(), kQvAdminPassword), "-accept_new_server"},
      "ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(exported.exitCode, 1) << exported.out << exported.err;
  for (const auto& entry : fs::directory_iterator(out.Path()))
    EXPECT_NE(QvReadBytes(entry.path()), firstBytes) << entry.path() << " holds report 0 as report 1";
  EXPECT_FALSE(client->DeleteReport(0, 1));
  EXPECT_TRUE(QvHas(server.Process().Output(), " report file refused - " +
                                                   second + ": " + why))
      << server.Process().Output();
  EXPECT_EQ(QvReadBytes(second), firstBytes);
  ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
  EXPECT_EQ(index.Count(), 2u);

  // The folder the server's alone again, each file at its own name.
  ASSERT_EQ(rename(second.c_str(), first.c_str()), 0);
  ASSERT_TRUE(QvWriteBytes(second, secondBytes));
  ASSERT_EQ(chmod(second.c_str(), 0600), 0);
  ASSERT_EQ(chmod(reports.c_str(), 0700), 0);
  EXPECT_TRUE(client->GetLocalReport(1, &report)) << server.Process().Output();
  EXPECT_TRUE(client->DeleteReport(0, 1)) << server.Process().Output();
  EXPECT_FALSE(fs::exists(second));
  client.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

// The tool says the server's reason for a refused delete, download and
// import, not only that it was refused: the reports folder made writable by others while
// the server runs, each refusal names it. Made the server's alone again, the
// same steps are done.
TEST(ServerDataFolder, TheToolSaysWhyTheServerRefusedAReportStep) {
  AdminServer server;
  UseFolder(&server);
  if (HasFatalFailure()) return;
  const std::string reports = server.Home().File("reports");
  const std::string why = reports + " is writable by other users (mode 0777)";
  QvCliTree toolHome, out;
  const QvAdminTool tool(server, toolHome.Path(), QvPasswordFile(toolHome.Path(), kQvAdminPassword),
                         "ASAN_OPTIONS=detect_leaks=0");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string refused;  // the line while the folder is open to others
    std::string done;     // a line once it is the server's alone again
  };
  const std::vector<Case> cases = {
      {"download", {"-server_export_reports", "-reports_dir", out.Path()}, "Cannot download report - 0: " + why + "\n",
       "Exporting Report 1 of 1 ... "},
      {"delete", {"-server_delete_report", "-id", "0"}, "Cannot delete report - 0: " + why + "\n",
       "Disk space analysis report 0 deleted.\n"},
  };
  ASSERT_EQ(chmod(reports.c_str(), 0777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QvToolRun run = tool(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, c.refused)) << run.out << run.err;
  }
  ASSERT_EQ(chmod(reports.c_str(), 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QvToolRun run = tool(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, c.done)) << run.out << run.err;
    EXPECT_FALSE(QvHas(run.out, "Cannot")) << run.out;
  }
  // The exported report back into the store: refused with the save's reason
  // while the folder is open to others, stored once it is not.
  const std::vector<std::string> import = {"-server_import_reports", "-reports_dir", out.Path()};
  ASSERT_EQ(chmod(reports.c_str(), 0777), 0);
  const QvToolRun refused = tool(import);
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_TRUE(QvHas(refused.out, "quorvella_report_000000.qvr: The folder is refused: other users may change it"))
      << refused.out << refused.err;
  ASSERT_EQ(chmod(reports.c_str(), 0700), 0);
  const QvToolRun imported = tool(import);
  EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
  EXPECT_FALSE(QvHas(imported.out, "Cannot")) << imported.out;
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

// As a service, a refused start ends with its reason, whatever its code.
TEST(ServerDataFolder, AServiceThatDoesNotStartSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "gives files to another user: needs root";
  AdminServer first;
  UseFolderAndStop(&first);
  if (HasFatalFailure()) return;
  const std::string home = first.Home().Path();
  struct Case {
    const char* name;
    std::function<void()> set, undo;
    int code;
    std::string said;
  };
  const Case cases[] = {
      {"a data folder every user may write", [&] { chmod(home.c_str(), 0777); }, [&] { chmod(home.c_str(), 0700); },
       101,
       "the server did not start (Cannot start: the data folder " + home +
           " is writable by other users (mode 0777); code 101)"},
      {"another user's secret.key",
       [&] { ASSERT_EQ(chown((home + "/secret.key").c_str(), kNobody, kNobody), 0); },
       [&] { ASSERT_EQ(chown((home + "/secret.key").c_str(), 0, 0), 0); }, 105,
       "the server did not start (Cannot start: " + home +
           "/secret.key is a file of user nobody; the server reads and writes only a regular file of its own there; "
           "code 105)"},
  };
  ASSERT_TRUE(fs::exists(home + "/secret.key"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    if (HasFatalFailure()) return;
    std::vector<std::string> args = StartArgs(first);
    args.erase(args.begin());  // no -console: the service
    ServerProcess service;
    ASSERT_TRUE(service.Start(args));
    EXPECT_EQ(service.Wait(60000), c.code) << service.Output();
    EXPECT_TRUE(QvHas(service.Output(), c.said)) << service.Output();
    EXPECT_FALSE(QvHas(service.Output(), "a server runs already")) << service.Output();
    EXPECT_FALSE(QvHas(service.Output(), "the product configuration cannot be loaded")) << service.Output();
    c.undo();
  }
}

}  // namespace
