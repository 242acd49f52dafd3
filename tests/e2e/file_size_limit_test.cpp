// The programs under a file size limit: a write past it fails like a full
// disk (EFBIG) instead of ending the process, so a failed save says so and
// leaves neither a temporary file beside its target nor a private temp folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/admin_server.h"
#include "e2e/cli_tool.h"

namespace {

// Files under root (relative paths), recursively.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
    files.insert(std::filesystem::relative(entry.path(), root).string());
  return files;
}

// A thousand files whose names do not compress: a report of them is some
// tens of kilobytes, while a profile stays a few.
bool MakeBigTree(QvCliTree* tree) {
  std::mt19937 random(7);
  const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int file = 0; file < 1000; ++file) {
    std::string name;
    for (int i = 0; i < 24; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
    if (!tree->File("data/d" + std::to_string(file % 10) + "/" + name, 0)) return false;
  }
  return true;
}

// The children started here must see SIGXFSZ at its default action whatever
// the test program does with it, or an unhandled limit would not show.
class DefaultFileSizeSignal {
 public:
  DefaultFileSizeSignal() : m_previous(signal(SIGXFSZ, SIG_DFL)) {}
  ~DefaultFileSizeSignal() { signal(SIGXFSZ, m_previous); }

 private:
  void (*m_previous)(int);
};

TEST(FileSizeLimit, ToolSaveFailsCleanly) {
  DefaultFileSizeSignal defaults;
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(MakeBigTree(&tree) && tree.Dir("out") && tree.Dir("tmp"));
  // The profile is made without the limit.
  ASSERT_EQ(QvRunTool(home.Path(), {"-v"}).exitCode, 0);
  // "ulimit -f" counts blocks of 512 or 1024 bytes by shell: 8 or 16 KB.
  const std::string prefix = "ulimit -f 16; TMPDIR=" + QvShellQuote(tree.At("tmp")) + " " + QvFontLeakEnv();
  const struct {
    const char* option;
    const char* name;
  } cases[] = {
      {"-save_report", "r.qvr"},
      {"-save_html_report", "r.html"},
      {"-save_excel_report", "r.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    QvToolRun run =
        QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("data"), c.option, tree.At("out/") + c.name, "-no_results"},
                  prefix);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out + run.err, "File too large")) << run.out << run.err;
    EXPECT_FALSE(QvHas(run.out, "Saved To")) << run.out;
    EXPECT_EQ(FilesUnder(tree.At("out")), std::set<std::string>{});
    EXPECT_EQ(FilesUnder(tree.At("tmp")), std::set<std::string>{});
  }
}

TEST(FileSizeLimit, ServerSaveFailsAndTheServerGoesOn) {
  DefaultFileSizeSignal defaults;
  QvTempHome toolHome;
  QvCliTree tree;
  ASSERT_TRUE(MakeBigTree(&tree) && tree.Dir("tmp"));
  AdminServer server;
  // Room for the configurations, not for the report.
  server.Process().LimitFileSize(12 * 1024);
  const char* previousTemp = getenv("TMPDIR");
  const std::string savedTemp = previousTemp != nullptr ? previousTemp : "";
  setenv("TMPDIR", tree.At("tmp").c_str(), 1);
  const bool started = server.Start();
  if (previousTemp != nullptr)
    setenv("TMPDIR", savedTemp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(started) << server.Process().Output();

  const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(server.Port()),
                                          "-user", kQvAdminUser, "-password_file",
                                          QvPasswordFile(toolHome.Path(), kQvAdminPassword), "-accept_new_server"};
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.end(), login.begin(), login.end());
    return QvRunTool(toolHome.Path(), args);
  };
  ASSERT_EQ(tool({"-server_add_command", "T", "-dir", tree.At("data")}).exitCode, 0);
  // A first login here records the server in this program's data root.
  ASSERT_NE(server.Login(), nullptr);
  const std::set<std::string> before = FilesUnder(server.Home().Path());
  QvToolRun executed = tool({"-server_execute_command", "T"});

  // The server is still there and says why the report is missing.
  EXPECT_NE(server.Login(), nullptr) << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("File too large", 10000)) << server.Process().Output() << executed.out;
  std::vector<std::string> added;
  for (const std::string& file : FilesUnder(server.Home().Path()))
    if (before.count(file) == 0) added.push_back(file);
  EXPECT_EQ(added, std::vector<std::string>{}) << "no report, no temporary";
  EXPECT_EQ(FilesUnder(tree.At("tmp")), std::set<std::string>{});
  server.Process().Signal(SIGTERM);
  EXPECT_EQ(server.Process().Wait(), 0) << server.Process().Output();
}

}  // namespace
