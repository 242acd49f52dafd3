// A configuration change the server cannot write is refused and leaves the
// server as it was: not in use now, not written by the next save, not there
// after a restart. The write is made to fail for sure: a folder stands where
// the file goes, or the data folder is a small file system filled up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "admin_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"

namespace {

constexpr uint32_t kReadReports = 1;

// A folder stands where the file is while the object lives, so no save can
// put a file there; the file itself waits beside it and comes back.
class BlockedFile {
 public:
  explicit BlockedFile(const std::string& path) : m_path(path) {
    m_held = rename(path.c_str(), (path + ".held").c_str()) == 0;
    m_blocked = mkdir(path.c_str(), 0700) == 0 && mkdir((path + "/in-the-way").c_str(), 0700) == 0;
  }
  ~BlockedFile() {
    rmdir((m_path + "/in-the-way").c_str());
    rmdir(m_path.c_str());
    if (m_held) rename((m_path + ".held").c_str(), m_path.c_str());
  }
  bool Blocked() const { return m_blocked; }

 private:
  std::string m_path;
  bool m_held = false;
  bool m_blocked = false;
};

std::vector<std::string> UserNames(KVX_QuorvellaInterface* client) {
  KVX_KvpUserList users;
  std::vector<std::string> names;
  if (!client->GetUserList(&users)) return {"(no list)"};
  for (auto* item = users.GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->GetUserNameA());
  return names;
}

bool Listed(KVX_QuorvellaInterface* client, const std::string& name) {
  for (const std::string& listed : UserNames(client))
    if (listed == name) return true;
  return false;
}

bool CommandExists(KVX_QuorvellaInterface* client, const char* name) {
  uint32_t exists = 0, id = 0;
  return client->IsCommandExists(name, &exists, &id) && exists != 0;
}

uint32_t DateFormat(KVX_QuorvellaInterface* client) {
  KVX_ConfigObj params("Params");
  KVP_Config product(135);
  KVX_SizeConfigUser user(&product, &params);
  if (!client->GetUserConfig(&product, &user)) return 999;
  return user.GetReportsDateFormat();
}

std::string WebServerName(KVX_QuorvellaInterface* client) {
  KVP_Config product(135);
  return client->GetProductConfig(&product) ? product.GetWebServerName() : "(none)";
}

// A connection to the server on port logged in as user; null when refused.
std::unique_ptr<KVX_QuorvellaInterface> LoginAt(uint16_t port, const char* user = kQvAdminUser,
                                                const char* password = kQvAdminPassword) {
  auto client = std::make_unique<KVX_QuorvellaInterface>();
  uint32_t status = 0, userId = 0, permissions = 0;
  if (!client->Connect("127.0.0.1", port, 10000, &status) ||
      !client->Login(user, password, &status, &userId, &permissions) || status != 1)
    return nullptr;
  return client;
}

uint32_t MonitorCount(KVX_QuorvellaInterface* client) {
  KVX_SpaceMonList monitors;
  return client->GetSpaceMonitorList(&monitors, 0) ? monitors.Count() : 999;
}

TEST(ConfigSave, AChangeThatCannotBeWrittenChangesNothing) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  uint16_t port = server.Port();
  auto admin = LoginAt(port);
  ASSERT_NE(admin, nullptr);
  KVX_QuorvellaInterface* client = admin.get();
  const std::string profile = server.Home().File("profile.qvx");
  const std::string product = server.Home().File("quorvl.qvx");
  const std::string batches = server.Home().File("batch_commands.qvx");

  struct Case {
    const char* what;
    const std::string& file;
    std::function<bool()> setUp;   // saved as usual
    std::function<int()> change;   // refused: its file cannot be written
    std::function<void()> expectUnchanged;
  };
  const std::vector<Case> cases = {
      {"an added user", profile, [] { return true; },
       [&] {
         uint32_t id = 0;
         return client->AddUser("dora", "dora password", kReadReports, &id);
       },
       [&] {
         EXPECT_FALSE(Listed(client, "dora"));
         EXPECT_EQ(LoginAt(port, "dora", "dora password"), nullptr);
       }},
      {"a deleted user", profile,
       [&] {
         uint32_t id = 0;
         return client->AddUser("erin", "erin password", kReadReports, &id) == 1;
       },
       [&] { return client->DeleteUser("erin"); },
       [&] {
         EXPECT_TRUE(Listed(client, "erin"));
         EXPECT_NE(LoginAt(port, "erin", "erin password"), nullptr);
       }},
      {"a new password", profile, [] { return true; },
       [&] {
         KVX_ConfigObj change("UserObj");
         change.AddField("Password", "erin password 2", 0);
         change.AddField("Permissions", kReadReports, 0);
         return client->SetUserObj("erin", &change);
       },
       [&] {
         EXPECT_NE(LoginAt(port, "erin", "erin password"), nullptr);
         EXPECT_EQ(LoginAt(port, "erin", "erin password 2"), nullptr);
       }},
      {"changed settings", profile, [] { return true; },
       [&] {
         KVX_ConfigObj params("Params");
         KVP_Config config(135);
         KVX_SizeConfigUser user(&config, &params);
         if (!client->GetUserConfig(&config, &user)) return 1;
         user.SetReportsDateFormat(7);
         return client->SetUserConfig(&user, KVX_CFG_PART_GENERAL);
       },
       [&] { EXPECT_EQ(DateFormat(client), 0u); }},
      {"an added command", profile, [] { return true; },
       [&] {
         uint32_t id = 0;
         return client->AddCommand("Gone", &id);
       },
       [&] { EXPECT_FALSE(CommandExists(client, "Gone")); }},
      // Added whole, its settings sent as every client's add sends them: a
      // command whose settings never came is gone after a restart.
      {"a renamed command", profile,
       [&] {
         uint32_t id = 0;
         KVX_ConfigObj settings("CommandObj");
         return client->AddCommand("Named", &id) == 1 && settings.AddField("Name", "Named", 0) &&
                client->SetCommandObj(id, &settings) == 1;
       },
       [&] {
         uint32_t exists = 0, id = 0;
         if (!client->IsCommandExists("Named", &exists, &id)) return 1;
         return client->RenameCommand(id, "Renamed");
       },
       [&] {
         EXPECT_TRUE(CommandExists(client, "Named"));
         EXPECT_FALSE(CommandExists(client, "Renamed"));
       }},
      {"an added monitor", profile, [] { return true; },
       [&] {
         KVX_SpaceMon monitor;
         monitor.SetPath(server.Home().Path().c_str());
         return client->AddSpaceMonitor(&monitor);
       },
       [&] { EXPECT_EQ(MonitorCount(client), 0u); }},
      {"an added periodic job", profile, [] { return true; },
       [&] {
         KVX_PeriodicJob job("Nightly");
         return client->AddPeriodicJob("Nightly", &job);
       },
       [&] {
         uint32_t exists = 9;
         ASSERT_TRUE(client->IsPeriodicJobExists("Nightly", &exists));
         EXPECT_EQ(exists, 0u);
       }},
      {"an added batch command", batches, [] { return true; },
       [&] {
         KVX_BatchCommand batch("Weekly");
         return client->AddBatchCommand("Weekly", &batch);
       },
       [&] {
         uint32_t exists = 9;
         ASSERT_TRUE(client->IsBatchCommandExists("Weekly", &exists));
         EXPECT_EQ(exists, 0u);
       }},
      {"the product configuration", product, [] { return true; },
       [&] {
         KVP_Config config(135);
         if (!client->GetProductConfig(&config)) return 1;
         config.SetWebServerName("web.qv.test");
         return client->SetProductConfig(&config);
       },
       [&] { EXPECT_NE(WebServerName(client), "web.qv.test"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.setUp());
    {
      BlockedFile block(c.file);
      ASSERT_TRUE(block.Blocked()) << c.file;
      EXPECT_EQ(c.change(), 0);
      c.expectUnchanged();
    }
    // Nor does the next save write it.
    uint32_t id = 0;
    ASSERT_TRUE(client->AddCommand((std::string("After ") + c.what).c_str(), &id));
    c.expectUnchanged();
  }
  // With the file and the reason.
  EXPECT_TRUE(server.Process().WaitFor("Cannot save user configuration file. " + profile + ": Is a directory"))
      << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("Cannot save batch commands file."));
  EXPECT_TRUE(server.Process().WaitFor("Unable to save product configuration."));

  // A restart finds what was acknowledged, and only that.
  ASSERT_TRUE(client->StopServer());
  ASSERT_EQ(server.Process().Wait(), 0) << server.Process().Output();
  ServerProcess next;
  port = FreePort();
  ASSERT_TRUE(next.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                          "-admin_password_file", server.Home().File("admin.pw")}));
  ASSERT_TRUE(next.WaitFor("Initialization Completed")) << next.Output();
  auto again = LoginAt(port);
  ASSERT_NE(again, nullptr);
  client = again.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("after the restart: ") + c.what);
    c.expectUnchanged();
  }
}

// A small file system mounted on a folder while the object lives.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : m_folder(folder) {
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0)
      m_mounted = true;
    else
      m_why = strerror(errno);
  }
  ~SmallFileSystem() {
    // Lazily: the server may still hold files in it.
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }
  const std::string& Why() const { return m_why; }

 private:
  std::string m_folder;
  bool m_mounted = false;
  std::string m_why;
};

// Writes to path until the file system is full; true when it is.
bool FillUp(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const std::string block(65536, 'x');
  int error = 0;
  while (error == 0) {
    if (write(fd, block.data(), block.size()) < 0) error = errno;
  }
  // The last pages of a full file system: nothing fits any more.
  while (write(fd, block.data(), 1) == 1) {
  }
  close(fd);
  return error == ENOSPC;
}

TEST(ConfigSave, AUserAddedOnAFullDiskIsNotListedAndCannotLogIn) {
  AdminServer server;
  SmallFileSystem disk(server.Home().Path());
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.Why();
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  const std::string filler = server.Home().File("filler");
  ASSERT_TRUE(FillUp(filler));
  uint32_t id = 0;
  EXPECT_FALSE(admin->AddUser("dora", "dora password", kReadReports, &id));
  EXPECT_TRUE(server.Process().WaitFor("No space left on device")) << server.Process().Output();
  EXPECT_EQ(UserNames(admin.get()), std::vector<std::string>{});
  EXPECT_EQ(server.Login("dora", "dora password"), nullptr);

  // With room again, the next user is saved, and only that one.
  ASSERT_EQ(unlink(filler.c_str()), 0);
  ASSERT_TRUE(admin->AddUser("gil", "gil password", kReadReports, &id));
  EXPECT_EQ(UserNames(admin.get()), std::vector<std::string>{"gil"});
  EXPECT_NE(server.Login("gil", "gil password"), nullptr);
  EXPECT_EQ(server.Login("dora", "dora password"), nullptr);
}

}  // namespace
