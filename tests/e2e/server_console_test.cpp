// qvserver in a console: what an administrator sees when it starts, how it
// stops (ESC on a terminal, Ctrl+C) and how start failures look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "common/profile_fixture.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "server_fixture.h"

namespace {

// The server is tied to loopback and a port the test picks, so the start line, the port probes and
// the busy-port message can all be checked against known values.
std::vector<std::string> ConsoleArgs(uint16_t port) {
  return {"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port)};
}

// Checks the shape only, not the calendar: a 'd' in the form takes any digit and every other
// character must match itself, so "9999-99-99 99:99:99" passes and "2024-1-05 10:00:00" does not.
bool IsStamp(const std::string& text) {
  // "YYYY-MM-DD HH:MM:SS"
  static const char kForm[] = "dddd-dd-dd dd:dd:dd";
  // sizeof counts the closing NUL, hence the minus one: 19 characters. Equal lengths also keep the
  // loop's index inside both strings.
  if (text.size() != sizeof(kForm) - 1) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (kForm[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != kForm[i]) return false;
  return true;
}

// A printed line "<tag> <date> <time> <text>"; the tag is three characters.
bool HasLine(const std::string& output, const std::string& tag, const std::string& text) {
  // Walks the output line by line; a last line without a newline still counts, as its end is then
  // the end of the output.
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    // A terminal turns "\n" into "\r\n", so the carriage return goes before the text is compared.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tag at 0 to 2, blank at 3, stamp at 4 to 22, blank at 23, text from 24. The size test comes
    // first so that both substr calls stay in range, and the text must match whole: a line with
    // more after it is no match.
    if (line.size() > 24 && line.compare(0, 4, tag + " ") == 0 && IsStamp(line.substr(4, 19)) &&
        line.substr(24) == text)
      return true;
    start = end + 1;
  }
  return false;
}

std::string HostName() {
  // Zero-filled and filled to one byte less than its size, so the name ends in a NUL even when it
  // is cut short.
  char name[256] = {};
  gethostname(name, sizeof(name) - 1);
  return name;
}

TEST(ServerConsole, StartsAndStopsInOrderSavingTheProfile) {
  struct Case {
    const char* name;
    bool terminal;
  };
  for (const Case& c : {Case{"ESC on a terminal", true}, Case{"Ctrl+C", false}}) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    const uint16_t port = FreePort();
    ServerProcess server;
    // ESC is read as a key press, so that case needs the server on a terminal; the signal case
    // does without one.
    ASSERT_TRUE(server.Start(ConsoleArgs(port), c.terminal));
    ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();
    const std::string output = server.Output();
    // The address a client must reach: this one listens on loopback only.
    EXPECT_TRUE(HasLine(output, " I ",
                        "Quorvella v18.4.12 Started on - " + HostName() + ":" + std::to_string(port) +
                            ", listening on 127.0.0.1 port " + std::to_string(port)))
        << output;
    EXPECT_TRUE(HasLine(output, " I ", "Quorvella Initialization Completed")) << output;
    // Lines for the administrator: no class names, no error numbers.
    EXPECT_EQ(output.find("KVX_"), std::string::npos) << output;
    EXPECT_EQ(output.find("(ERR:"), std::string::npos) << output;
    // The home is new and holds no certificate yet, so this start has to create one and say so.
    EXPECT_NE(output.find("Created the server certificate " + home.File("tls/server.crt")), std::string::npos) << output;
    EXPECT_NE(output.find("The server certificate's SHA-256 fingerprint is "), std::string::npos) << output;
    // A missing start line fails here too: find then gives npos, the largest value.
    EXPECT_LT(output.find("Started on - "), output.find("Initialization Completed"));
    EXPECT_TRUE(PortOpen(port));

    // The profile is written again on the way out.
    std::filesystem::remove(home.File("profile.qvx"));
    // The profile was removed while the server still ran, so the file found after the exit can
    // only come from the stop.
    if (c.terminal)
      server.Type("\x1b");
    else
      server.Signal(SIGINT);
    // Waiting for the exit comes before the output, the profile and the port are looked at, since
    // the stop is complete only then.
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    // Either way the console says that it stops, why, and that it stopped.
    const std::string stopped = server.Output();
    if (!c.terminal) {
      EXPECT_TRUE(HasLine(stopped, " I ", "Interrupted (Ctrl+C): the server stops.")) << stopped;
    }
    EXPECT_TRUE(HasLine(stopped, " I ", c.terminal ? "Quorvella is stopping (ESC)." : "Quorvella is stopping (a stop request)."))
        << stopped;
    EXPECT_TRUE(HasLine(stopped, " I ", "Quorvella Stopped")) << stopped;
    EXPECT_TRUE(std::filesystem::exists(home.File("profile.qvx")));
    EXPECT_FALSE(PortOpen(port));
  }
}

// Each case spoils one thing before the start, then expects the server to exit by itself with the
// case's code and a tagged error line.
TEST(ServerConsole, StartFailuresEndWithAnErrorLine) {
  struct Case {
    const char* name;
    std::function<void(const QvTempHome&)> prepare;
    std::vector<std::string> extra;
    const char* message;  // after the data folder when it begins with "/"
    bool busyPort;        // the message goes on with the port and the cause
    int code = 1;
    const char* before = "Unable to load product configuration ";  // the data folder
  };
  const Case cases[] = {
      {"unreadable product configuration",
       [](const QvTempHome& home) { std::filesystem::create_directory(home.File("quorvl.qvx")); }, {},
       "/quorvl.qvx is a folder; the server reads and writes only a regular file of its own there.", false, 1,
       "Cannot start: "},
      {"product configuration of another product",
       [](const QvTempHome&) {
         // A well-formed file, but saved for product 99 instead of KVP_PRODUCT_TYPE, so it is
         // refused for its product and not as damaged.
         KVP_Config other(99);
         uint32_t error = 0;
         other.Init("quorvl", &error);
         other.SaveConfig(&error);
       },
       {}, "Product configuration file is invalid.", false},
      {"busy control port", [](const QvTempHome&) {}, {}, "Cannot start server on port - ", true},
      // A command line it cannot take ends a console as it ends a service.
      {"unreadable administrator password file", [](const QvTempHome&) {},
       {"-admin_password_file", "/nonexistent-qv/pw"},
       "Cannot read the administrator password from /nonexistent-qv/pw: /nonexistent-qv: No such file or directory", false,
       104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    c.prepare(home);
    uint16_t port = 0;
    // Stays -1 when no port is blocked, which tells the end of the loop that there is nothing to
    // close.
    int blocker = -1;
    if (c.busyPort) {
      // A busy port: one this test listens on.
      blocker = ListenOnFreePort(&port);
      ASSERT_GE(blocker, 0);
    } else {
      port = FreePort();
    }
    ServerProcess server;
    std::vector<std::string> args = ConsoleArgs(port);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_TRUE(server.Start(args));
    // No signal is sent: the failed start alone must end the process.
    EXPECT_EQ(server.Wait(), c.code);
    std::string expected = c.message;
    // The cause, and the option that gives this server another port.
    if (c.busyPort)
      expected += std::to_string(port) +
                  ": Address already in use (another program listens there: start this server on another port with "
                  "-control_port <port>)";
    // The temporary folder is known only at run time, so it is put in here: with home "/tmp/h" the
    // first case becomes "Cannot start: /tmp/h/quorvl.qvx is a folder; ...". Messages that begin
    // with a word stay as they are.
    if (expected[0] == '/') expected = c.before + home.Path() + expected;
    EXPECT_TRUE(HasLine(server.Output(), "ERR", expected)) << server.Output();
    // The listener's own line names the cause in words, and no class.
    if (c.busyPort)
      EXPECT_TRUE(HasLine(server.Output(), "ERR",
                          "Cannot listen on 127.0.0.1 port " + std::to_string(port) + ": Address already in use"))
          << server.Output();
    // The listener has to stay open until the server has exited, or the port would be free again.
    if (blocker >= 0) close(blocker);
  }
}

TEST(ServerConsole, ADamagedProductConfigurationIsKeptAsideAndReplaced) {
  QvTempHome home;
  ASSERT_TRUE(QvWriteBytes(home.File("quorvl.qvx"), "not a configuration"));
  ServerProcess server;
  ASSERT_TRUE(server.Start(ConsoleArgs(FreePort())));
  ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();
  std::string kept;
  // rfind at position 0 is a prefix test; what follows the prefix is not fixed, so the folder is
  // searched for the name.
  for (const std::string& name : home.List())
    if (name.rfind("quorvl.qvx.corrupt-", 0) == 0) kept = name;
  ASSERT_FALSE(kept.empty());
  // The damaged bytes must survive unchanged under the new name.
  EXPECT_EQ(QvReadBytes(home.File(kept)), "not a configuration");
  const std::string output = server.Output();
  EXPECT_TRUE(HasLine(output, " W ",
                      "Product configuration file " + home.File("quorvl.qvx") + " is corrupted: kept as " +
                          home.File(kept) + ", the default configuration written in its place."))
      << output;
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  // Reads the replacement back with the server's own product type, after the exit, to show that it
  // loads and was not merely created.
  KVP_Config written(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  ASSERT_TRUE(written.Init("quorvl", &error));
  EXPECT_TRUE(written.LoadConfig(&error)) << error;
}

TEST(ServerConsole, OptionsAndADamagedProfile) {
  QvTempHome home;
  ASSERT_TRUE(QvWriteBytes(home.File("profile.qvx"), "damaged"));
  const uint16_t port = FreePort();
  std::vector<std::string> args = ConsoleArgs(port);
  // The name comes as two arguments, and the server joins them with a blank: "a" and "b" give "a
  // b.qvx".
  args.insert(args.end(), {"-conf_name", "a", "b"});
  ServerProcess server;
  ASSERT_TRUE(server.Start(args));
  ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();
  const std::string output = server.Output();
  EXPECT_TRUE(HasLine(output, " W ", "User configuration file is corrupted.")) << output;
  // The second line carries no tag or stamp, so HasLine cannot find it; searching across the
  // newline also proves that it follows the warning directly.
  EXPECT_NE(output.find("corrupted.\nResetting the current user profile to the default configuration.\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(std::filesystem::exists(home.File("a b.qvx")));
  // The given name replaces the default one, so no file may appear under the default.
  EXPECT_FALSE(std::filesystem::exists(home.File("quorvl.qvx")));
  bool keptAside = false;
  for (const std::string& name : home.List()) keptAside |= name.rfind("profile.qvx.corrupt-", 0) == 0;
  EXPECT_TRUE(keptAside);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
