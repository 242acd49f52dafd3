#pragma once
// Runs the built command line tool with a private data root and keeps what
// it wrote to stdout and stderr apart.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/profile_fixture.h"

struct QvToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string QvShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// args are passed as they are, each one word; prefix goes before the
// program (environment settings, "cd dir &&").
inline QvToolRun QvRunTool(const std::string& home, const std::vector<std::string>& args,
                           const std::string& prefix = "") {
  QvToolRun run;
  std::string errFile = home + ".stderr";
  std::string command = prefix + " QUORVELLA_HOME=" + QvShellQuote(home) + " " + QV_QUORVELLA;
  for (const std::string& arg : args) command += " " + QvShellQuote(arg);
  command += " 2>" + QvShellQuote(errFile) + " </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = QvReadBytes(errFile);
  remove(errFile.c_str());
  return run;
}

inline const char* QvBanner() { return "\nQuorvella Version 18.4.12 (Oct 12 2026)\n\n"; }

inline std::string QvUsageText() { return QvReadBytes(std::string(QV_TEST_SOURCE_DIR) + "/data/quorvella_usage.txt"); }
