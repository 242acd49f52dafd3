// The shipped programs start and answer as a user sees them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "common/profile_fixture.h"
#include "e2e/cli_tool.h"

namespace {

struct RunResult {
  int exitCode;
  std::string output;
};

RunResult RunProgram(const std::string& command) {
  RunResult result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

TEST(Programs, CommandLineToolPrintsBannerForVersion) {
  QvTempHome home;  // keeps the run out of the tester's own data folder
  RunResult r = RunProgram(std::string(QV_QUORVELLA) + " -v");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, QvBanner());
}
