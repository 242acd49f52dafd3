// What the programs read or run as their user's own will (a password file,
// a configuration or report import, an action's program and the files its
// words name, the data folder) is taken only as that user's own: run as
// root with bob, a member of a shared group folder (2775, no sticky bit),
// and a world folder (1777), planting. Each reader refuses in words bob's
// file there, bob's file in root's folder, a link at the name (to a
// root-only file), a FIFO (at once: nothing waits) and a secret others may
// read; root's own file is taken.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "common/shared_users.h"
#include "e2e/admin_server.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

namespace {

// Every run is bounded: a reader that waited on a FIFO fails the case, it
// does not hold the suite.
const char* const kBound = "timeout -s KILL 60";

struct Plant {
  const char* what;
  std::string path;
  std::string says;  // the refusal's words; "" when the file is taken
};

class OwnReaders : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes users and plants files as one of them";
    ASSERT_TRUE(m_users.Ok());
    ASSERT_TRUE(m_tree.Dir("group") && m_tree.Dir("world") && m_tree.Dir("mine"));
    ASSERT_EQ(chown(At("group").c_str(), 0, m_users.team), 0);
    ASSERT_EQ(chmod(At("group").c_str(), 02775), 0);
    ASSERT_EQ(chmod(At("world").c_str(), 01777), 0);
    ASSERT_TRUE(Write("mine/rootonly", "Root-only 1\n", 0, 0600));
  }

  std::string At(const std::string& relative) const { return m_tree.At(relative); }
  bool Write(const std::string& relative, const std::string& bytes, uid_t owner, mode_t mode) const {
    const std::string path = At(relative);
    return QvWriteBytes(path, bytes) && chown(path.c_str(), owner, owner == 0 ? 0 : m_users.team) == 0 &&
           chmod(path.c_str(), mode) == 0;
  }
  bool Link(const std::string& relative, const std::string& to, uid_t owner) const {
    const std::string path = At(relative);
    return symlink(to.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, m_users.team) == 0;
  }

  // The secrets of every kind: bob's in the group and world folders, bob's,
  // a link, a FIFO and an open one in root's folder, and root's own.
  std::vector<Plant> Secrets(const std::string& secret, const char* what = "password file") {
    const std::string bob = m_users.BobName();
    EXPECT_TRUE(Write("group/bob.pw", "Bob-pass 1\n", m_users.bob, 0600));
    EXPECT_TRUE(Write("world/bob.pw", "Bob-pass 1\n", m_users.bob, 0600));
    EXPECT_TRUE(Write("mine/bob.pw", "Bob-pass 1\n", m_users.bob, 0600));
    EXPECT_TRUE(Link("group/link.pw", At("mine/rootonly"), m_users.bob));
    EXPECT_TRUE(Link("mine/link.pw", At("mine/rootonly"), 0));
    EXPECT_TRUE(std::filesystem::exists(At("mine/fifo.pw")) || mkfifo(At("mine/fifo.pw").c_str(), 0600) == 0);
    EXPECT_TRUE(Write("mine/open.pw", secret + "\n", 0, 0644));
    EXPECT_TRUE(Write("mine/own.pw", secret + "\n", 0, 0600));
    const std::string w = what;
    const std::string groupWords = At("group") + " is writable by group " + m_users.TeamName() +
                                   " (mode 2775); a " + w + " is read only from a folder no one else may write";
    return {
        {"bob's file, group folder", At("group/bob.pw"), groupWords},
        {"bob's link, group folder", At("group/link.pw"), groupWords},
        {"bob's file, world folder", At("world/bob.pw"),
         At("world") + " is writable by other users (mode 1777); a " + w + " is read only from a folder no one else may write"},
        {"bob's file, root's folder", At("mine/bob.pw"),
         At("mine/bob.pw") + " is a file of user " + bob + " (mode 0600); only a " + w + " of your own or of root's is read"},
        {"root's link to a root-only file", At("mine/link.pw"),
         At("mine/link.pw") + " is a link; a " + w + " is read only from the file itself, never through a link"},
        {"FIFO", At("mine/fifo.pw"), At("mine/fifo.pw") + " is a FIFO, not a regular file"},
        {"readable by others", At("mine/open.pw"),
         At("mine/open.pw") + " is readable by other users (mode 0644); a " + w + " must be readable by its owner alone"},
        {"root's own", At("mine/own.pw"), ""},
    };
  }

  QvSharedUsers m_users{"qvor"};
  QvCliTree m_tree;
  QvTempHome m_home;
};

// Password files, the server's and the tool's.
TEST_F(OwnReaders, SecretsAreTakenOnlyFromTheUsersOwnPrivateFile) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  for (const Plant& plant : Secrets(kQvAdminPassword)) {
    SCOPED_TRACE(plant.what);
    // The tool's login, an account's new password, a database's password.
    const std::vector<std::vector<std::string>> runs = {
        {"-server_status", "-host", "127.0.0.1", "-port", std::to_string(server.Port()), "-user", kQvAdminUser,
         "-password_file", plant.path, "-accept_new_server"},
        {"-server_add_user", "-user_name", "qvorstaff", "-user_password_file", plant.path, "-host", "127.0.0.1",
         "-port", std::to_string(server.Port()), "-user", kQvAdminUser, "-password_file", server.Home().File("admin.pw"),
         "-accept_new_server"},
        {"-setup_odbc", "-odbc_data_source", "QvNoSuchSource", "-odbc_user", "u", "-odbc_password_file", plant.path},
    };
    for (const auto& args : runs) {
      SCOPED_TRACE(args.front());
      const QvToolRun run = QvRunTool(m_home.Path(), args, kBound);
      if (plant.says.empty()) {
        EXPECT_FALSE(QvHas(run.err, "Cannot read the password file")) << run.err;
        if (args.front() != "-setup_odbc") EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      } else {
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_TRUE(QvHas(run.err, "Cannot read the password file - " + plant.says + "\n")) << run.err;
      }
    }
    // The server's start: it says why and ends, never waiting.
    if (plant.says.empty()) continue;
    QvTempHome serverHome;
    ServerProcess refused;
    ASSERT_TRUE(refused.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
                               "-admin_password_file", plant.path}));
    EXPECT_NE(refused.Wait(30000), -1) << "the server did not end";
    EXPECT_TRUE(QvHas(refused.Output(), "Cannot read the administrator password from " + plant.path + ": " + plant.says))
        << refused.Output();
  }
}

// Imports: a configuration, reports. Another user's file is refused in
// words; the good one beside it is imported.
TEST_F(OwnReaders, ImportsAreTheUsersOwn) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, m_home.Path());
  ASSERT_TRUE(m_tree.File("data/a", 100) && m_tree.Dir("mine/rep") && m_tree.Dir("group/rep"));
  // A real report, made by the tool, then copied in as bob's and as root's.
  const QvToolRun made =
      QvRunTool(m_home.Path(), {"-analyze", "-dir", At("data"), "-save_report", At("made.qvr")}, kBound);
  ASSERT_EQ(made.exitCode, 0) << made.out;
  const std::string report = QvReadBytes(At("made.qvr"));
  ASSERT_TRUE(Write("group/rep/bob.qvr", report, m_users.bob, 0644));
  ASSERT_TRUE(Write("mine/rep/bob.qvr", report, m_users.bob, 0644));

  const QvToolRun group = tool({"-server_import_reports", "-reports_dir", At("group/rep")});
  EXPECT_EQ(group.exitCode, 1);
  EXPECT_TRUE(QvHas(group.out, "Not Imported: " + At("group/rep") + " lies in " + At("group") + ", which group " +
                                   m_users.TeamName() + " may write (mode 2775); a report file is read only from a "
                                   "folder no one else may write\n"))
      << group.out;
  const QvToolRun mine = tool({"-server_import_reports", "-reports_dir", At("mine/rep")});
  EXPECT_EQ(mine.exitCode, 1);
  EXPECT_TRUE(QvHas(mine.out, "Not Imported: " + At("mine/rep/bob.qvr") + " is a file of user " + m_users.BobName() +
                                  " (mode 0644); only a report file of your own or of root's is read"))
      << mine.out;
  // Root's own is imported: none of bob's was before it.
  ASSERT_TRUE(Write("mine/rep/bob.qvr", report, 0, 0644));
  const QvToolRun own = tool({"-server_import_reports", "-reports_dir", At("mine/rep")});
  EXPECT_EQ(own.exitCode, 0) << own.out;
  EXPECT_TRUE(QvHas(own.out, " ... OK\n")) << own.out;

  for (const Plant& plant : Secrets("x", "configuration file")) {
    if (plant.says.empty() || plant.path == At("mine/open.pw")) continue;  // read by others is no fault here
    SCOPED_TRACE(plant.what);
    const QvToolRun run = tool({"-server_import_config", plant.path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QvHas(run.out, "Cannot load configuration file - " + plant.says + "\n")) << run.out;
  }
}

// An action's program, and a file its words name, run as root only when
// they are root's or root's own folders' alone: the tool's local run judges
// them as the server does. A data folder of bob's is no data folder of root's.
TEST_F(OwnReaders, ProgramsAndTheirScriptsAndTheDataFolder) {
  QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  ASSERT_TRUE(m_tree.File("data/a", 10));
  const std::string ran = At("mine/ran");
  const std::string own = programs.Script("tool.sh", "echo ran >> '" + ran + "'");
  ASSERT_FALSE(own.empty());
  // bob's group folder on a way no one else may write, so that the group
  // folder is what is refused.
  const std::string group = programs.Path() + "/group";
  const std::string bobs = group + "/tool.sh";
  ASSERT_EQ(mkdir(group.c_str(), 0755), 0);
  ASSERT_EQ(chown(group.c_str(), 0, m_users.team), 0);
  ASSERT_EQ(chmod(group.c_str(), 02775), 0);
  ASSERT_TRUE(QvWriteBytes(bobs, "#!/bin/sh\necho ran >> '" + ran + "'\n"));
  ASSERT_EQ(chown(bobs.c_str(), m_users.bob, m_users.team), 0);
  ASSERT_EQ(chmod(bobs.c_str(), 0755), 0);
  const std::string groupWords = "lies in " + group + ", which group " + m_users.TeamName() + " may write (mode 2775)";
  // A FIFO of root's own, in root's own folder: what writes to it writes
  // the script, and nothing may: the action must not wait on it.
  const std::string fifo = programs.Path() + "/tool.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string action;
    std::string says;
  } cases[] = {
      {"bob's program", bobs, "the program is refused: " + bobs + " " + groupWords},
      {"bob's script to /bin/sh", "/bin/sh " + bobs, "the program's argument " + bobs + " is refused: " + bobs + " " + groupWords},
      {"a FIFO to /bin/sh", "/bin/sh " + fifo, "the program's argument " + fifo + " is refused: " + fifo + " is not a file"},
      {"root's own", own, ""},
      {"root's own to /bin/sh", "/bin/sh " + own, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(ran);
    KVP_Config config(135);
    KVX_SizeCommand command(nullptr);
    command.SetName("Acts");
    command.AddInputDir(At("data").c_str());
    KVX_SizeAction* action = nullptr;
    ASSERT_TRUE(command.GetActionList()->AddAction(&action));
    action->SetCondMode(0);
    action->SetCondType(0);
    action->SetCondValue(0);
    action->SetCondUnits(0);
    action->SetActionType(5);
    action->SetActionValue(c.action.c_str());
    ASSERT_NE(command.ExportXml(&config, At("mine/acts.xml").c_str()), 0);
    const QvToolRun run = QvRunTool(m_home.Path(), {"-execute", At("mine/acts.xml"), "-execute_actions"}, kBound);
    if (c.says.empty()) {
      EXPECT_TRUE(QvHas(run.out, "1 of 1 Actions Executed")) << run.out << run.err;
      EXPECT_EQ(QvReadBytes(ran), "ran\n");
    } else {
      EXPECT_TRUE(QvHas(run.out + run.err, c.says)) << run.out << run.err;
      EXPECT_FALSE(std::filesystem::exists(ran)) << "bob's script ran as root";
    }
  }

  // QUORVELLA_HOME in bob's group folder: refused as the server refuses it,
  // nothing made there.
  const QvToolRun home = QvRunTool(At("group/home"), {"-show_commands"}, kBound);
  EXPECT_EQ(home.exitCode, 1);
  EXPECT_TRUE(QvHas(home.out, "Cannot use the data folder " + At("group/home") + " lies in " + At("group") +
                                  ", which group " + m_users.TeamName() + " may write (mode 2775)."))
      << home.out;
  EXPECT_FALSE(std::filesystem::exists(At("group/home")));
}

// The data folder's secret key, which seals every stored secret of the
// profile, is read as a secret of the user's own: another user's key, a
// link, a FIFO (at once) and a key others may read stop the tool, and the
// last one the server, in words; nothing is set aside or made anew there.
// Root's own key is taken.
TEST_F(OwnReaders, TheDataFolderKeyIsTheUsersOwn) {
  QvTempHome home;
  const std::string key = home.File("secret.key");
  ASSERT_EQ(QvRunTool(home.Path(), {"-show_commands"}, kBound).exitCode, 0);
  const std::string stored = QvReadBytes(key);
  ASSERT_EQ(stored.size(), 32u);
  const std::vector<std::string> names = home.List();
  ASSERT_TRUE(Write("mine/key", stored, 0, 0600));
  const auto plantFile = [&](uid_t owner, mode_t mode) {
    return unlink(key.c_str()) == 0 && QvWriteBytes(key, stored) &&
           chown(key.c_str(), owner, owner == 0 ? 0 : m_users.team) == 0 && chmod(key.c_str(), mode) == 0;
  };
  const std::string unread = "The secret key " + key + " cannot be read: ";
  const struct {
    const char* what;
    std::function<bool()> plant;
    mode_t folder;
    std::string says;  // "" when the key is taken
  } cases[] = {
      {"bob's key", [&] { return plantFile(m_users.bob, 0600); }, 0700,
       key + " is a file of user " + m_users.BobName() + " (mode 0600); only a secret key of your own or of root's is read"},
      {"root's link to a root-only key", [&] { return unlink(key.c_str()) == 0 && symlink(At("mine/key").c_str(), key.c_str()) == 0; },
       0700, key + " is a link; a secret key is read only from the file itself, never through a link"},
      {"FIFO", [&] { return unlink(key.c_str()) == 0 && mkfifo(key.c_str(), 0600) == 0; }, 0700,
       key + " is a FIFO, not a regular file"},
      {"readable by others", [&] { return plantFile(0, 0644); }, 0755,
       key + " is readable by other users (mode 0644); a secret key must be readable by its owner alone"},
      {"root's own", [&] { return plantFile(0, 0600); }, 0700, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.plant());
    ASSERT_EQ(chmod(home.Path().c_str(), c.folder), 0);
    const QvToolRun run = QvRunTool(home.Path(), {"-show_commands"}, kBound);
    EXPECT_EQ(home.List(), names) << "something was set aside or made";
    if (c.says.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(QvReadBytes(key), stored);
    } else {
      EXPECT_NE(run.exitCode, 0) << run.out << run.err;
      EXPECT_TRUE(QvHas(run.out + run.err, unread + c.says + "; it is left as it is")) << run.out << run.err;
    }
  }

  // The server's start: a key others may read stops it, said; root's
  // private one is taken.
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  const std::string serverKey = server.Home().File("secret.key");
  const std::string serverStored = QvReadBytes(serverKey);
  ASSERT_EQ(chmod(server.Home().Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(serverKey.c_str(), 0644), 0);
  EXPECT_FALSE(server.Start()) << server.Process().Output();
  EXPECT_NE(server.Process().Wait(60000), 0);
  EXPECT_TRUE(QvHas(server.Process().Output(), "The secret key " + serverKey + " cannot be read: " + serverKey +
                                                   " is readable by other users (mode 0644)"))
      << server.Process().Output();
  EXPECT_EQ(QvReadBytes(serverKey), serverStored);
  ASSERT_EQ(chmod(serverKey.c_str(), 0600), 0);
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  EXPECT_NE(server.Login(), nullptr);
}

}  // namespace
