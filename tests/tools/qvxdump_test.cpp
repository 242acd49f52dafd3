// The file dump tool, run as a developer runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "libplinth/KVX_ConfigObj.h"

namespace {

struct RunResult {
  int exitCode;
  std::string output;
};

RunResult RunDump(const std::string& arguments) {
  RunResult result{-1, {}};
  FILE* pipe = popen((std::string(QV_QVXDUMP) + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class QvxDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvxdump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/tree.qvx";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

}  // namespace

TEST_F(QvxDumpTest, ShowsHeaderAndIndentedTree) {
  KVX_ConfigObj tree("T");
  tree.AddField("a", "bc", 0);
  KVX_ConfigObj* sub = tree.AddConfigObj("sub");
  ASSERT_NE(sub, nullptr);
  std::string odd = std::string("\xFF\\z\0", 4);
  sub->AddField("x\x01y", "", 0);
  KVX_Field* leaf = nullptr;
  ASSERT_EQ(sub->GetFieldByName("x\x01y", &leaf), 1);
  leaf->SetValueText(odd.data(), static_cast<uint32_t>(odd.size()));
  tree.AddConfigObj("empty");
  uint32_t error = 0;
  ASSERT_EQ(tree.Save(path_.c_str(), 1011, 9, &error), 1) << error;

  RunResult r = RunDump(path_);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("file type: 1011\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("format: 9\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("version: 1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CRC: ok\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("T\n"
                          "  a = bc\n"
                          "  sub\n"
                          "    x\\x01y = \\xFF\\x5Cz\\x00\n"
                          "  empty\n"),
            std::string::npos)
      << r.output;

  r = RunDump("--check " + path_);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(QvxDumpTest, ReportsDamagedFiles) {
  KVX_ConfigObj tree("T");
  tree.AddField("a", "bc", 0);
  uint32_t error = 0;
  ASSERT_EQ(tree.Save(path_.c_str(), 1011, 9, &error), 1);
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string raw = s.str();
  raw.back() = 'X';  // the last separator of the body
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << raw;

  RunResult r = RunDump("--check " + path_);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  r = RunDump(path_);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("CRC: bad\n"), std::string::npos) << r.output;

  r = RunDump("--check " + dir_ + "/none.qvx");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  r = RunDump("");
  EXPECT_EQ(r.exitCode, 2) << r.output;
}
