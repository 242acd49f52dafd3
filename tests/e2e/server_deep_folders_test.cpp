// Data folders deep in the tree: a server and the tool whose data folders
// (and so the server's reports folder) are 250, 1,000 and 3,000 bytes long
// save, list, export and archive their reports there, into folders as deep;
// a data folder whose files could not be made stops the start with the
// reason, and nothing is made there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/deep_path.h"
#include "common/profile_fixture.h"
#include "e2e/admin_server.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"

namespace fs = std::filesystem;

namespace {

// The server started with its data folder at home.
bool StartAt(AdminServer* server, const std::string& home) {
  const std::string previous = getenv("QUORVELLA_HOME") != nullptr ? getenv("QUORVELLA_HOME") : "";
  setenv("QUORVELLA_HOME", home.c_str(), 1);
  const bool started = server->Start();
  setenv("QUORVELLA_HOME", previous.c_str(), 1);
  return started;
}

TEST(ServerDeepFolders, DataFoldersOfAnyLengthTheSystemTakesKeepTheirReports) {
  for (size_t length : {250u, 1000u, 3000u}) {
    SCOPED_TRACE(length);
    QvCliTree tree;
    AdminServer server;
    const std::string serverHome = QvDeepPath(server.Home().Path(), length);
    ASSERT_TRUE(StartAt(&server, serverHome)) << server.Process().Output();
    // The tool makes its own data folder; its error output goes beside it.
    const std::string toolHome = QvDeepPath(tree.At("tool"), length);
    fs::create_directories(fs::path(toolHome).parent_path());
    const std::string exported = QvDeepPath(tree.At("exported"), length);
    const std::string archived = QvDeepPath(tree.At("archived"), length);
    fs::create_directories(exported);
    fs::create_directories(archived);
    ASSERT_TRUE(tree.File("data/a.txt", 5000) && tree.File("data/sub/b.bin", 300));
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(server.Port()),
                                            "-user", kQvAdminUser, "-password_file",
                                            QvPasswordFile(tree.Path(), kQvAdminPassword), "-accept_new_server"};
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.end(), login.begin(), login.end());
      return QvRunTool(toolHome, args);
    };
    QvToolRun added = run({"-server_add_command", "Deep", "-dir", tree.At("data")});
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
    for (int i = 0; i < 2; ++i) {
      QvToolRun executed = run({"-server_execute_command", "Deep"});
      ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
      EXPECT_FALSE(QvHas(executed.out, "Cannot save report")) << executed.out;
    }
    EXPECT_TRUE(fs::is_regular_file(serverHome + "/reports/report_000000.qvr"));
    EXPECT_TRUE(fs::is_regular_file(serverHome + "/reports/report_000001.qvr"));

    QvToolRun listed = run({"-server_show_reports"});
    EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    EXPECT_TRUE(QvHas(listed.out, "Deep")) << listed.out;
    QvToolRun exports = run({"-server_export_reports", "-reports_dir", exported});
    EXPECT_EQ(exports.exitCode, 0) << exports.out << exports.err;
    for (const char* name : {"/quorvella_report_000000.qvr", "/quorvella_report_000001.qvr"})
      EXPECT_GT(QvReadBytes(exported + name).size(), 0u) << name;
    QvToolRun archives = run({"-server_archive_all_reports", "-reports_dir", archived});
    EXPECT_EQ(archives.exitCode, 0) << archives.out << archives.err;
    EXPECT_GT(QvReadBytes(archived + "/quorvella_report_000001.qvr").size(), 0u) << archives.out;
    QvToolRun after = run({"-server_show_reports"});
    EXPECT_TRUE(QvHas(after.out, "No disk space analysis reports to show.")) << after.out;
    EXPECT_FALSE(fs::exists(serverHome + "/reports/report_000001.qvr"));
  }
}

TEST(ServerDeepFolders, ADataFolderWhoseFilesCouldNotBeMadeStopsTheStart) {
  AdminServer server;
  const std::string base = server.Home().File("deep");
  const struct {
    std::string home;
    std::string says;
  } cases[] = {
      {QvDeepPath(base, 4000),
       "cannot hold the server's files: it is 4000 bytes long: with the names made in it (up to 128 bytes) a path "
       "would pass the system's limit of 4,095 bytes (File name too long)."},
      {base + "/" + std::string(256, 'w'),
       "cannot hold the server's files: the folder name \"" + std::string(40, 'w') +
           "...\" in it is 256 bytes long, over the system's limit of 255 bytes for a name (File name too long)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.size());
    EXPECT_FALSE(StartAt(&server, c.home));
    EXPECT_EQ(server.Process().Wait(), 1) << server.Process().Output();
    // The reason whole; the folder after it, as far as a log line goes.
    EXPECT_TRUE(QvHas(server.Process().Output(), "Cannot start: the data folder " + c.says + " The folder: " +
                                                     c.home.substr(0, 1000)))
        << server.Process().Output();
    EXPECT_FALSE(fs::exists(base));
  }
}

}  // namespace
