// The layer check, run as CI runs it: on small trees with one include each, and
// on the real tree.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode;
  std::string output;
};

RunResult RunCheck(const std::string& root) {
  RunResult result{-1, {}};
  std::string command = std::string("python3 ") + QV_SOURCE_DIR + "/tools/check-layers --root '" + root + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Four floors; "side/" stands beside "mid/" and may use it; "top/" may use only "low/".
constexpr const char* kReadme =
    "# Tree\n\n## Layout\n\n"
    "| floor | folder | holds | uses |\n"
    "|---|---|---|---|\n"
    "| 1 | `low/` | the base | system libraries |\n"
    "| 2 | `mid/` | the middle | floors below |\n"
    "| 2 | `side/` | beside the middle | floors below, `mid/` |\n"
    "| 3 | `top/` | the top | `low/` |\n\n"
    "## Next\n";

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct Case {
  const char* name;
  const char* file;     // the including file
  const char* include;  // what it includes
  bool keeps;
  const char* message;  // part of the line that names a break
};

class CheckLayersTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/check-layers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    Write(root_ / "README.md", kReadme);
    for (const char* header : {"low/L.h", "mid/M.h", "side/S.h", "top/T.h", "mid/inner/I.h"})
      Write(root_ / header, "#pragma once\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(CheckLayersTest, JudgesOneInclude) {
  const Case& c = GetParam();
  Write(root_ / c.file, std::string("// a file\n#include <vector>\n#include \"") + c.include + "\"\n");
  RunResult r = RunCheck(root_.string());
  if (c.keeps) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(std::string(c.file) + ":3: includes " + c.include), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLayersTest,
    ::testing::Values(
        Case{"DownAFloor", "mid/a.cpp", "low/L.h", true, ""},
        Case{"OwnFolderAndBelowIt", "mid/a.cpp", "mid/inner/I.h", true, ""},
        Case{"RelativeToOwnFolder", "mid/b.cpp", "M.h", true, ""},
        Case{"NamedNeighbour", "side/a.cpp", "mid/M.h", true, ""},
        Case{"UpAFloor", "low/a.cpp", "mid/M.h", false, "a higher floor: floor 1 low/ -> floor 2 mid/"},
        Case{"UnnamedNeighbour", "mid/a.cpp", "side/S.h", false,
             "a folder it may not use: floor 2 mid/ -> floor 2 side/"},
        Case{"BelowButNotNamed", "top/a.cpp", "mid/M.h", false,
             "a folder it may not use: floor 3 top/ -> floor 2 mid/"},
        Case{"NamedBelow", "top/a.cpp", "low/L.h", true, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CheckLayersTreeTest, RefusesAMissingTable) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/check-layers-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Write(fs::path(pattern) / "README.md", "# Tree\n\nNo layout here.\n");
  RunResult r = RunCheck(pattern);
  fs::remove_all(pattern);
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("no \"## Layout\" section"), std::string::npos) << r.output;
}

TEST(CheckLayersTreeTest, RealTreeKeepsItsFloors) {
  RunResult r = RunCheck(QV_SOURCE_DIR);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
