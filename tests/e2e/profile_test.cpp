// The command line tool starts from the product configuration and the default
// profile: a fresh data root gets both (private, with the secret key), and a
// damaged profile or product configuration is reported, kept byte for byte
// and replaced.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "common/profile_fixture.h"
#include "e2e/cli_tool.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"

namespace {

// exitCode stays -1 when the command could not be started or did not exit normally, so it never
// passes for a real exit code, which is 0 to 255.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the tool with QUORVELLA_HOME set to home; stdout and stderr apart.
ToolRun RunTool(const std::string& home, const std::string& arguments) {
  ToolRun run;
  // The file lies beside home, not in it: for home /tmp/x it is /tmp/x.stderr. Inside, it would
  // turn up in home.List() and break the exact lists the tests compare.
  std::string errFile = home + ".stderr";
  // The shell splits arguments into words, as they are passed unquoted; only the two paths are
  // held together by quotes.
  std::string command =
      "QUORVELLA_HOME='" + home + "' " + std::string(QV_QUORVELLA) + " " + arguments + " 2>'" + errFile + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // The pipe is read to its end first, so the tool cannot block on a full pipe while pclose waits
  // for it. Only after pclose is the error file complete and ready to be read.
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = QvReadBytes(errFile);
  remove(errFile.c_str());
  return run;
}

// Only the permission bits count; the file type is masked off. A path that cannot be read gives 0,
// which matches neither 0600 nor 0700, so a missing file fails the check.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

const std::string kBanner = QvBanner();

TEST(Profile, FreshRootGetsBothConfigurationsAndTheKey) {
  QvTempHome home;
  ToolRun run = RunTool(home.Path(), "-v");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "");  // no warning on a first start
  // The whole list is compared, so a stray temporary or set-aside file fails here too.
  EXPECT_EQ(home.List(), (std::vector<std::string>{"profile.qvx", "quorvl.qvx", "secret.key"}));
  EXPECT_EQ(ModeOf(home.Path()), 0700u);
  for (const char* name : {"profile.qvx", "quorvl.qvx", "secret.key"}) EXPECT_EQ(ModeOf(home.File(name)), 0600u) << name;

  std::string body;
  uint32_t fileType = 0, error = 0;
  ASSERT_TRUE(KVX_QvxReadFile(home.File("profile.qvx").c_str(), &body, &fileType, nullptr, &error));
  EXPECT_EQ(fileType, 1011u);
  KVX_ConfigObj root("");
  ASSERT_TRUE(root.DecodeRecord(body.data(), body.size()));
  ASSERT_NE(root.GetHead(), nullptr);
  // The type stands twice, in the file's header and as the first field of the body, and both must
  // say 1011.
  EXPECT_STREQ(root.GetHead()->GetName(), "FileType");
  EXPECT_STREQ(root.GetHead()->GetValue(), "1011");
  EXPECT_STREQ(root.GetHead()->GetNext()->GetName(), "ProductType");
  KVX_ConfigObj* options = nullptr;
  ASSERT_TRUE(root.GetConfigObj("AdvancedOptions", &options));
  // Walking the linked fields pins their order as well as their values.
  std::vector<std::string> order;
  for (KVX_Field* f = options->GetHead(); f != nullptr; f = f->GetNext())
    order.push_back(std::string(f->GetName()) + "=" + f->GetValue());
  EXPECT_EQ(order, (std::vector<std::string>{"Show Main Toolbar=1", "Start Minimized=0", "Save Last GUI Layout=1",
                                             "Add UTF-8 Header to Text and CSV Reports=0",
                                             "Do Not Format Disk Space in Reports=0"}));

  // A second run finds both and says nothing.
  std::string profile = QvReadBytes(home.File("profile.qvx"));
  ToolRun again = RunTool(home.Path(), "-v");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(QvReadBytes(home.File("profile.qvx")), profile);
}

TEST(Profile, DamagedProfileIsReportedKeptAndReplaced) {
  QvTempHome home;
  ASSERT_EQ(RunTool(home.Path(), "-v").exitCode, 0);
  std::string damaged = QvReadBytes(home.File("profile.qvx"));
  ASSERT_GT(damaged.size(), 40u);
  // One flipped bit keeps the length the same, so only the content can give the damage away. The
  // size check above keeps index 40 inside the file.
  damaged[40] ^= 0x04;
  ASSERT_TRUE(QvWriteBytes(home.File("profile.qvx"), damaged));

  ToolRun run = RunTool(home.Path(), "-v");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_NE(run.err.find("User configuration file is corrupted.\nResetting the current user profile to the default "
                         "configuration."),
            std::string::npos)
      << run.err;
  std::vector<std::string> names = home.List();
  ASSERT_EQ(names.size(), 4u);
  // In name order the kept copy comes second: "profile.qvx" is a prefix of its name, and
  // "quorvl.qvx" and "secret.key" sort after it.
  const std::string& kept = names[1];
  EXPECT_EQ(kept.rfind("profile.qvx.corrupt-", 0), 0u) << kept;
  EXPECT_NE(run.err.find(kept), std::string::npos);
  EXPECT_EQ(QvReadBytes(home.File(kept)), damaged);
  EXPECT_NE(QvReadBytes(home.File("profile.qvx")), damaged);

  // The replacement must itself load without a warning, or each start would reset the profile
  // again.
  ToolRun after = RunTool(home.Path(), "-v");
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.err, "");
}

TEST(Profile, DamagedProductConfigurationIsKeptAsideAndReplaced) {
  QvTempHome home;
  ASSERT_EQ(RunTool(home.Path(), "-v").exitCode, 0);
  std::string damaged = QvReadBytes(home.File("quorvl.qvx"));
  // The very last byte is changed, so a check that stopped short of the file's end would miss it.
  damaged.back() ^= 0x01;
  ASSERT_TRUE(QvWriteBytes(home.File("quorvl.qvx"), damaged));
  ToolRun run = RunTool(home.Path(), "-v");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner);
  std::string kept;
  for (const std::string& name : home.List())
    if (name.rfind("quorvl.qvx.corrupt-", 0) == 0) kept = name;
  // With no kept copy the name would be empty and the checks below would read the wrong path, so
  // the test stops here.
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(QvReadBytes(home.File(kept)), damaged);
  EXPECT_NE(run.err.find("Product configuration file " + home.File("quorvl.qvx") + " is corrupted: kept as " +
                         home.File(kept)),
            std::string::npos)
      << run.err;
  // The replacement is a new file and must be as private as the one made on a first start.
  EXPECT_EQ(ModeOf(home.File("quorvl.qvx")), 0600u);

  ToolRun after = RunTool(home.Path(), "-v");
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.err, "");
}

}  // namespace
