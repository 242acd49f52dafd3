// qvserver as a service: a foreground process that signals control and that
// ends with the start codes when it cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/profile_fixture.h"
#include "server_fixture.h"

namespace {

std::vector<std::string> ServiceArgs(uint16_t port, const char* first = nullptr) {
  std::vector<std::string> args;
  if (first != nullptr) args.push_back(first);
  args.insert(args.end(), {"-listen_address", "127.0.0.1", "-control_port", std::to_string(port)});
  return args;
}

TEST(ServerService, StartFailuresEndWithTheirCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool unreadableProductConfig;  // a folder where the file should be
    int code;
  };
  const uint16_t port = FreePort();
  const Case cases[] = {
      {"a value before any option", {"stray"}, false, 104},
      {"an option value over 1040 characters", {"-conf_name", std::string(1041, 'a')}, false, 104},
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
  }
}

TEST(ServerService, SignalsPauseContinueAndStop) {
  QvTempHome home;
  const uint16_t port = FreePort();
  ServerProcess server;
  // "-Console" is not the console switch: it runs as a service.
  ASSERT_TRUE(server.Start(ServiceArgs(port, "-Console")));
  ASSERT_TRUE(WaitPort(port, true)) << server.Output();
  server.Signal(SIGUSR1);
  EXPECT_TRUE(WaitPort(port, false));
  server.Signal(SIGUSR2);
  EXPECT_TRUE(WaitPort(port, true));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_FALSE(PortOpen(port));
  // A service prints nothing; its messages go to its log.
  EXPECT_EQ(server.Output(), "");
}

TEST(ServerService, ABusyPortEndsTheProcess) {
  QvTempHome home;
  const uint16_t port = FreePort();
  ServerProcess holder;
  ASSERT_TRUE(holder.Start(ServiceArgs(port)));
  ASSERT_TRUE(WaitPort(port, true));
  ServerProcess second;
  ASSERT_TRUE(second.Start(ServiceArgs(port)));
  EXPECT_EQ(second.Wait(), 1);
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
