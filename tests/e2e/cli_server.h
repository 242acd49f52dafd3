#pragma once
// The tool's server commands against a console server: a table of (command
// line, expected stdout, exit code) run in order, the expected texts read
// from a golden file of sections ("=== name" lines) with {NAME} fields
// filled from the fixture's values.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/admin_server.h"
#include "e2e/cli_tool.h"

struct QvCliCase {
  const char* section;  // golden section; also the trace of the case
  std::vector<std::string> args;
  int exitCode;
  bool login = true;     // adds -host, -port, -user, -password_file and -accept_new_server
  bool contains = false;  // stdout holds the text (else it is the text)
};

// Whether the child process has ended; it is left for the caller to reap.
inline bool QvChildEnded(pid_t child) {
  siginfo_t info = {};
  return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

inline std::string QvReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class QvCliServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_vars["PORT"] = std::to_string(m_server.Port());
    m_vars["TREE"] = m_tree.Path();
  }

  std::vector<std::string> WithLogin(std::vector<std::string> args, uint16_t port = 0, const char* user = kQvAdminUser,
                                     const char* password = kQvAdminPassword) const {
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(port ? port : m_server.Port()),
                                            "-user", user, "-password_file", QvPasswordFile(m_toolHome.Path(), password),
                                            "-accept_new_server"};
    args.insert(args.end(), login.begin(), login.end());
    return args;
  }
  QvToolRun Run(const std::vector<std::string>& args, const std::string& prefix = "") {
    return QvRunTool(m_toolHome.Path(), WithLogin(args), prefix);
  }
  QvToolRun RunBare(const std::vector<std::string>& args, const std::string& prefix = "") {
    return QvRunTool(m_toolHome.Path(), args, prefix);
  }
  // The tool started with args, logged in on port, its output (stdout and
  // stderr) going to outFile; its process id, or -1. The caller waits for it.
  pid_t Spawn(const std::vector<std::string>& args, uint16_t port, const std::string& outFile) const {
    std::string command = "env QUORVELLA_HOME=" + QvShellQuote(m_toolHome.Path()) + " " + QV_QUORVELLA;
    for (const std::string& arg : WithLogin(args, port)) command += " " + QvShellQuote(arg);
    command = "exec " + command + " >" + QvShellQuote(outFile) + " 2>&1 </dev/null";
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  // The section of tests/data/cli_server/<file> with its fields filled.
  std::string Golden(const std::string& file, const std::string& section) const {
    const std::string text = QvReadBytes(std::string(QV_TEST_SOURCE_DIR) + "/data/cli_server/" + file);
    const std::string marker = "=== " + section + "\n";
    size_t start = text.find(marker);
    if (start == std::string::npos) {
      ADD_FAILURE() << "no golden section " << section << " in " << file;
      return "";
    }
    start += marker.size();
    size_t end = text.find("\n=== ", start - 1);
    std::string body = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    for (const auto& [name, value] : m_vars) body = QvReplaceAll(body, "{" + name + "}", value);
    return body;
  }

  // Runs the cases in order; each run's output is kept by section.
  void RunTable(const std::string& file, const std::vector<QvCliCase>& cases) {
    for (const QvCliCase& entry : cases) {
      SCOPED_TRACE(entry.section);
      QvToolRun run = entry.login ? Run(entry.args) : RunBare(entry.args);
      const std::string expected = Golden(file, entry.section);
      EXPECT_EQ(run.exitCode, entry.exitCode) << run.out << run.err;
      if (entry.contains) {
        EXPECT_TRUE(QvHas(run.out, expected)) << run.out;
      } else {
        EXPECT_EQ(run.out, QvBanner() + expected) << run.err;
      }
      m_runs[entry.section] = run;
    }
  }

  // The tool's profile (made by a first run of the tool), edited by change.
  template <typename Change>
  bool EditToolProfile(Change change) {
    const std::string previous = getenv("QUORVELLA_HOME") != nullptr ? getenv("QUORVELLA_HOME") : "";
    setenv("QUORVELLA_HOME", m_toolHome.Path().c_str(), 1);
    const bool ok = QvEditProfile(change);
    setenv("QUORVELLA_HOME", previous.c_str(), 1);
    return ok;
  }

  // Before the server, so the server's own root is the one set at its start.
  QvTempHome m_toolHome;
  AdminServer m_server;
  QvCliTree m_tree;
  std::map<std::string, std::string> m_vars;
  std::map<std::string, QvToolRun> m_runs;
};

// The tool from its own home, each run logged in to server as its
// administrator (on the port the server has at that run, or on another one
// given, such as a proxy's); the password read from passwordFile, by
// default the server's own.
class QvAdminTool {
 public:
  QvAdminTool(const AdminServer& server, std::string home, std::string passwordFile = "", std::string prefix = "")
      : m_server(server), m_home(std::move(home)), m_passwordFile(std::move(passwordFile)), m_prefix(std::move(prefix)) {}

  QvToolRun operator()(const std::vector<std::string>& args) const { return On(m_server.Port(), args); }
  QvToolRun On(uint16_t port, std::vector<std::string> args) const {
    const std::vector<std::string> login = {
        "-host", "127.0.0.1", "-port", std::to_string(port), "-user", kQvAdminUser, "-password_file",
        m_passwordFile.empty() ? m_server.Home().File("admin.pw") : m_passwordFile, "-accept_new_server"};
    args.insert(args.end(), login.begin(), login.end());
    return QvRunTool(m_home, args, m_prefix);
  }

 private:
  const AdminServer& m_server;
  std::string m_home, m_passwordFile, m_prefix;
};
