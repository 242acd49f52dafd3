// qvserver as a service: a foreground process that signals control and that
// ends with the start codes when it cannot start.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/profile_fixture.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvcore/server/KVX_ServerOptions.h"
#include "libplinth/KVX_Password.h"
#include "server_fixture.h"

namespace {

std::vector<std::string> ServiceArgs(uint16_t port) {
  return {"-listen_address", "127.0.0.1", "-control_port", std::to_string(port)};
}

TEST(ServerService, StartFailuresEndWithTheirCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool unreadableProductConfig;  // a folder where the file should be
    int code;
    std::string said = "";  // in the output too
  };
  const uint16_t port = FreePort();
  // A first password longer than any door sends: refused by name, not cut.
  QvTempHome files;
  const std::string longPassword = files.File("long.pw");
  ASSERT_TRUE(QvWriteBytes(longPassword, std::string(KVX_PASSWORD_LENGTH + 1, 'p') + "\n"));
  const Case cases[] = {
      {"an administrator password over the limit", {"-admin_password_file", longPassword}, false, 104,
       "The administrator password is too long: at most 4,095 characters."},
      {"a value before any option", {"stray"}, false, 104},
      {"an option value over 1040 characters", {"-conf_name", std::string(1041, 'a')}, false, 104},
      {"an unreadable administrator password file", {"-admin_password_file", "/nonexistent-qv/pw"}, false, 104},
      {"an unreadable product configuration", ServiceArgs(port), true, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    if (c.unreadableProductConfig) {
      ASSERT_TRUE(std::filesystem::create_directory(home.File("quorvl.qvx")));
    }
    ServerProcess server;
    ASSERT_TRUE(server.Start(c.args));
    EXPECT_EQ(server.Wait(), c.code) << server.Output();
    // Whoever started it reads why (the service's output is its standard
    // error only when it fails).
    EXPECT_NE(server.Output().find("qvserver: "), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find(c.said), std::string::npos) << server.Output();
  }
}

// The program's own output, standard output and standard error apart, and
// the sockets it opened (when strace is at hand: it records them).
struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
  std::string sockets;
};

ProgramRun RunServer(const QvTempHome& home, const std::vector<std::string>& args) {
  ProgramRun run;
  const std::string errFile = home.File("stderr.txt");
  const std::string traceFile = home.File("trace.txt");
  std::string command = "env QUORVELLA_HOME='" + home.Path() + "' ";
  const bool traced = system("command -v strace >/dev/null 2>&1") == 0;
  // The leak checker cannot run under a tracer; the other tests run it.
  if (traced) command += "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=socket -o '" + traceFile + "' ";
  command += QV_QVSERVER;
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>'" + errFile + "' </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = QvReadBytes(errFile);
  run.sockets = traced ? QvReadBytes(traceFile) : "";
  std::filesystem::remove(errFile);
  std::filesystem::remove(traceFile);
  return run;
}

TEST(ServerService, TheCommandLineIsCheckedBeforeAnythingStarts) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* reason;  // the first line on standard error ("" for the help)
  };
  const Case cases[] = {
      {"the help", {"-help"}, 0, ""},
      {"the help, GNU style", {"--help"}, 0, ""},
      {"the help in a console", {"-console", "-control_port", "1", "-help"}, 0, ""},
      {"the short help", {"-h"}, 0, ""},
      {"the short help in a console", {"-console", "-control_port", "1", "-h"}, 0, ""},
      {"an unknown option", {"-nosuch"}, 104, "qvserver: unknown option -nosuch"},
      {"an option given twice", {"-console", "-control_port", "31560", "-control_port", "31562"}, 104,
       "qvserver: the option -control_port was given twice"},
      {"a flag given twice", {"-web_http", "-web_http"}, 104, "qvserver: the option -web_http was given twice"},
      {"the console switch in other letters", {"-Console"}, 104, "qvserver: unknown option -Console"},
      {"the console switch after another option", {"-listen_address", "127.0.0.1", "-console"}, 104,
       "qvserver: -console must be the first argument; without it the server runs as a service"},
      {"the console switch last of a service's options", {"-web_http", "-console"}, 104,
       "qvserver: -console must be the first argument; without it the server runs as a service"},
      {"a port that is no number", {"-console", "-control_port", "abc"}, 104,
       "qvserver: bad value of -control_port: 'abc' is not a port number from 0 to 65535 (0: the configured port)"},
      {"a port above the highest", {"-control_port", "70000"}, 104,
       "qvserver: bad value of -control_port: '70000' is not a port number from 0 to 65535 (0: the configured port)"},
      {"a web port with a sign", {"-console", "-web_access_port", "+80"}, 104,
       "qvserver: bad value of -web_access_port: '+80' is not a port number from 0 to 65535 (0: the configured port)"},
      {"a port without its value", {"-console", "-control_port"}, 104,
       "qvserver: the option -control_port needs a value <port>"},
  };
  const std::string help = KVX_GetServerHelpText();
  ASSERT_EQ(help.rfind("Usage: qvserver [-console] [option...]\n", 0), 0u) << help;
  // What an administrator looks for first: the ports, the data folder and its lock.
  for (const std::string& part :
       {"control port " + std::to_string(KVP_GetControlPort(KVP_PRODUCT_TYPE)) + " (TLS",
        "\nport " + std::to_string(KVP_GetWebAccessPort(KVP_PRODUCT_TYPE)) + " (HTTPS)",
        std::string("Data folder: $QUORVELLA_HOME, else /var/lib/quorvella as a service"),
        std::string("(~/.local/share/quorvella) with -console"), std::string("locked, each naming the server in its qvserver.lock")})
    EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    const ProgramRun run = RunServer(home, c.args);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    if (c.code == 0) {
      EXPECT_EQ(run.out, help);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(c.reason) + "\n\n" + help);
    }
    // Nothing started: no network socket, nothing written to the data root.
    EXPECT_EQ(run.sockets.find("AF_INET"), std::string::npos) << run.sockets;
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
  }
}

TEST(ServerService, SignalsPauseContinueAndStop) {
  QvTempHome home;
  const uint16_t port = FreePort();
  ServerProcess server;
  ASSERT_TRUE(server.Start(ServiceArgs(port)));
  ASSERT_TRUE(WaitPort(port, true)) << server.Output();
  server.Signal(SIGUSR1);
  EXPECT_TRUE(WaitPort(port, false));
  server.Signal(SIGUSR2);
  EXPECT_TRUE(WaitPort(port, true));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_FALSE(PortOpen(port));
  // A service started by hand says where it listens, where the first
  // password is and which reports database it uses; the rest goes to its log.
  const std::string said = server.Output();
  for (const std::string& line :
       {"listening on 127.0.0.1 port " + std::to_string(port) + "\n",
        "qvserver: The password of the administrator account vovad is in " + home.File("initial-admin-password"),
        std::string("qvserver: SQL reports database: no ODBC data source chosen")})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  EXPECT_EQ(said.find("Stopped"), std::string::npos) << said;
}

// A port it cannot listen on ends the process, saying why on standard error.
TEST(ServerService, ABusyPortEndsTheProcess) {
  QvTempHome home;
  const uint16_t port = FreePort();
  ServerProcess holder;
  ASSERT_TRUE(holder.Start(ServiceArgs(port)));
  ASSERT_TRUE(WaitPort(port, true));
  // A data folder of its own: the holder's is in use.
  QvTempHome other;
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"a busy port", ServiceArgs(port),
       "Address already in use (another program listens there: start this server on another port with -control_port "
       "<port>)"},
      // An address of the documentation range, which no machine of the tests holds.
      {"an address not of this machine", {"-listen_address", "192.0.2.7", "-control_port", std::to_string(port)},
       "Cannot assign requested address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess second;
    ASSERT_TRUE(second.Start(c.args));
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Output().find("qvserver: Cannot start server on port - " + std::to_string(port) + ": " + c.reason +
                                   "\n"),
              std::string::npos)
        << second.Output();
  }
  holder.Signal(SIGTERM);
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(ServerService, TheUnitPassesSystemdsCheck) {
  const std::string unit = std::string(QV_SOURCE_DIR) + "/packaging/qvserver.service";
  ASSERT_TRUE(std::filesystem::exists(unit));
  if (system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze here";
  // The unit names the installed program; check it as it will be installed.
  QvTempHome home;
  const std::string bin = home.File("usr/bin");
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(QV_QVSERVER, bin + "/qvserver");
  std::string text = QvReadBytes(unit);
  const std::string installed = "/usr/bin/qvserver";
  text.replace(text.find(installed), installed.size(), bin + "/qvserver");
  ASSERT_TRUE(QvWriteBytes(home.File("qvserver.service"), text));
  const std::string output = home.File("verify.txt");
  const int status = system(("systemd-analyze verify " + home.File("qvserver.service") + " >" + output + " 2>&1").c_str());
  EXPECT_EQ(status, 0) << QvReadBytes(output);
}

}  // namespace
