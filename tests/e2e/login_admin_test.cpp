// A new server's administrator account: its password is set from a file or
// made up and shown once, never stored in the clear, and it is the only way
// in until users are set up.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/pam_fixture.h"
#include "common/profile_fixture.h"
#include "e2e/cli_tool.h"
#include "libplinth/KVX_Machine.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "server_fixture.h"

namespace {

// Runs the server in the foreground on the loopback address, so its messages can be read through
// ServerProcess::Output. Tests that need further options append them to the returned list; the
// service test builds its own list because it must leave out -console.
std::vector<std::string> ConsoleArgs(uint16_t port) {
  return {"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port)};
}

// The starting values are ones no test expects, so a field that Login leaves unwritten fails its
// comparison instead of passing as a 0 or a 1.
struct LoginResult {
  int result = -1;
  uint32_t status = 99;
  uint32_t userId = 99;
  uint32_t permissions = 99;
};

// Opens a connection that is not yet logged in, or returns null when it cannot be made; each
// caller asserts on that before using it. The caller owns the client and releases it before it
// signals the server to stop.
std::unique_ptr<KVX_QuorvellaInterface> Connect(uint16_t port) {
  auto client = std::make_unique<KVX_QuorvellaInterface>();
  uint32_t status = 0;
  if (!client->Connect("127.0.0.1", port, 10000, &status)) return nullptr;
  return client;
}

// Gathers the two separate outcomes of a login. In these tests result is 1 even when the password
// is refused, as it only says that the exchange took place; status tells whether the account was
// accepted (1) or not (0).
LoginResult Login(KVX_QuorvellaInterface* client, const char* user, const std::string& password) {
  LoginResult r;
  r.result = client->Login(user, password.c_str(), &r.status, &r.userId, &r.permissions);
  return r;
}

// The server logs a client as user@host. Client and server run on one machine here, so the local
// name is the one to look for in that line.
std::string HostName() {
  char host[260] = {};
  KVX_GetHostName(host, sizeof host);
  return host;
}

// 1 when any file under folder holds text.
bool AnyFileHolds(const std::string& folder, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The recursive walk also yields the directories themselves, which have no bytes to read.
    if (!entry.is_regular_file()) continue;
    // The comparison is byte for byte over the whole file, so it finds text stored as it is, not
    // text kept in some other encoding.
    if (QvReadBytes(entry.path().string()).find(text) != std::string::npos) return true;
  }
  return false;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moves on by one character after each match, so overlapping matches count too: "aa" is found
  // twice in "aaa". An empty part would match at every position and give the length plus one.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(LoginAdmin, PasswordFromTheOptionFile) {
  QvTempHome home;
  const std::string secret = "Corn-flower 42";
  const std::string file = home.File("pw");
  // The second line shows that only the first one is taken as the password: the login below
  // succeeds with secret alone.
  ASSERT_TRUE(QvWriteBytes(file, secret + "\nignored second line\n"));
  const uint16_t port = FreePort();
  std::vector<std::string> args = ConsoleArgs(port);
  args.insert(args.end(), {"-admin_password_file", file});
  ServerProcess server;
  ASSERT_TRUE(server.Start(args));
  ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();

  auto client = Connect(port);
  ASSERT_NE(client, nullptr);
  const LoginResult r = Login(client.get(), "vovad", secret);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.status, 1u);
  // This is the largest 32-bit value, all bits set. A refused login returns the same user id, so
  // the id does not tell success from failure; status and permissions do.
  EXPECT_EQ(r.userId, 4294967295u);
  EXPECT_EQ(r.permissions, 4294967295u);
  EXPECT_TRUE(server.WaitFor("Connected: vovad@" + HostName() + " from 127.0.0.1")) << server.Output();
  // Makes a request on the logged-in connection so that the check of the output below also covers
  // it: no "authentication failed" line may result.
  uint32_t count = 99;
  client->GetCommandCount(&count);

  client.reset();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  // Read after the process has ended, so the checks for absent text cover the shutdown messages as
  // well.
  const std::string output = server.Output();
  EXPECT_EQ(output.find("Administrator account:"), std::string::npos) << output;
  EXPECT_EQ(output.find("authentication failed"), std::string::npos) << output;
  EXPECT_EQ(output.find(secret), std::string::npos);
  // The option file holds the secret by design and would be found by the search, so it goes first;
  // whatever still matches was written by the server.
  std::filesystem::remove(file);
  EXPECT_FALSE(AnyFileHolds(home.Path(), secret));
}

// A port another program listens on; the socket in *fd.
uint16_t BusyPort(int* fd) {
  *fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from the initialisation, which lets the system choose a free one;
  // getsockname then reads back which it was.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The order counts: the socket must be bound before it can listen, and its port is known only
  // after the bind. Any failing step ends the chain and gives 0, which the caller takes as
  // failure.
  if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(*fd, 1) != 0 ||
      getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

// The made-up password is shown once and kept in a private file, through a
// first start that fails on a busy port, until it is changed; every start
// says where it is meanwhile.
TEST(LoginAdmin, GeneratedPasswordIsShownOnceAndKeptUntilChanged) {
  // One home serves all three starts below, so each server finds what the one before it left
  // behind.
  QvTempHome home;
  const std::string file = home.File("initial-admin-password");
  // Kept without the ending " (until it is changed)", so the same text serves to find the message
  // in the first two starts and to prove it absent in the third.
  const std::string where = "The password of the administrator account vovad is in " + file;
  std::string password;
  {
    int busy = -1;
    const uint16_t busyPort = BusyPort(&busy);
    ASSERT_NE(busyPort, 0);
    ServerProcess failed;
    ASSERT_TRUE(failed.Start(ConsoleArgs(busyPort)));
    // The busy socket stays open until the server has exited; closed earlier, the port could
    // become free and the start succeed. The exit code 1 comes after the password was made, as the
    // output below shows.
    EXPECT_EQ(failed.Wait(60000), 1);
    close(busy);
    const std::string output = failed.Output();
    EXPECT_NE(output.find("Cannot start server on port - " + std::to_string(busyPort)), std::string::npos) << output;
    std::smatch match;
    // The newline in the pattern ties the 20 characters to the end of the line, so a longer
    // password would not match in part.
    ASSERT_TRUE(std::regex_search(output, match, std::regex("Administrator account: vovad, password: ([A-Za-z0-9]{20})\n")))
        << output;
    // Copied out here because match only points into output, which ends with this block.
    password = match[1];
    EXPECT_EQ(Count(output, password), 1u);
    EXPECT_NE(output.find(where), std::string::npos) << output;
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  // Masking with perms::all leaves the mode bits alone, so this asks for exactly 0600: read and
  // write for the owner, nothing for anyone else.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(QvReadBytes(file), password + "\n");
  // No other file holds it.
  const std::string aside = home.Path() + ".kept";
  // The new name lies beside the home folder, not in it, so the search does not meet the file. It
  // is moved back afterwards because the next start has to report it and the last one has to
  // remove it.
  std::filesystem::rename(file, aside);
  EXPECT_FALSE(AnyFileHolds(home.Path(), password));
  std::filesystem::rename(aside, file);

  // The retry on a free port makes no new password and says where it is.
  const uint16_t port = FreePort();
  ServerProcess again;
  ASSERT_TRUE(again.Start(ConsoleArgs(port)));
  ASSERT_TRUE(again.WaitFor("Initialization Completed")) << again.Output();
  EXPECT_EQ(again.Output().find("Administrator account:"), std::string::npos) << again.Output();
  EXPECT_NE(again.Output().find(where + " (until it is changed)"), std::string::npos) << again.Output();
  auto client = Connect(port);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Login(client.get(), "vovad", password).status, 1u);
  client.reset();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0);

  // The option replaces the stored password at a later start; the made-up
  // one's file goes with it.
  const std::string option = home.File("pw");
  // Written without a newline at the end: the whole file is then the password.
  ASSERT_TRUE(QvWriteBytes(option, "replaced one"));
  std::vector<std::string> args = ConsoleArgs(port);
  args.insert(args.end(), {"-admin_password_file", option});
  ServerProcess changed;
  ASSERT_TRUE(changed.Start(args));
  ASSERT_TRUE(changed.WaitFor("Initialization Completed")) << changed.Output();
  EXPECT_NE(changed.Output().find("Administrator password changed."), std::string::npos) << changed.Output();
  EXPECT_NE(changed.Output().find("The administrator password was changed: " + file + " is removed."),
            std::string::npos)
      << changed.Output();
  EXPECT_FALSE(std::filesystem::exists(file));
  client = Connect(port);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Login(client.get(), "vovad", password).status, 0u);
  EXPECT_EQ(Login(client.get(), "vovad", "replaced one").status, 1u);
  client.reset();
  changed.Signal(SIGTERM);
  EXPECT_EQ(changed.Wait(), 0);
  // The message about the removed file names the same path but not the wording held in where, so
  // it does not upset this check.
  EXPECT_EQ(changed.Output().find(where), std::string::npos);
}

TEST(LoginAdmin, WrongPasswordLeavesTheConnectionLoggedOut) {
  QvTempHome home;
  const std::string file = home.File("pw");
  ASSERT_TRUE(QvWriteBytes(file, "right one\n"));
  const std::string report = home.File("some.qvr");
  // A file that really exists, so the refused download below cannot be put down to a missing one.
  ASSERT_TRUE(QvWriteBytes(report, "bytes"));
  const uint16_t port = FreePort();
  std::vector<std::string> args = ConsoleArgs(port);
  args.insert(args.end(), {"-admin_password_file", file});
  ServerProcess server;
  ASSERT_TRUE(server.Start(args));
  ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();

  struct Case {
    const char* label;
    const char* user;
    const char* password;
  };
  // The second case pairs an unknown name with the administrator's real password. Both cases
  // expect identical answers, so a client cannot tell which half was wrong.
  for (const Case& c : {Case{"wrong password", "vovad", "wrong one"}, Case{"unknown account", "nobody", "right one"}}) {
    SCOPED_TRACE(c.label);
    auto client = Connect(port);
    ASSERT_NE(client, nullptr);
    const LoginResult r = Login(client.get(), c.user, c.password);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.userId, 4294967295u);
    EXPECT_EQ(r.permissions, 0u);
    uint32_t count = 99;
    // A return of 0 means the call was turned away; the same call gives 1 on the logged-in
    // connection further down.
    EXPECT_EQ(client->GetCommandCount(&count), 0);
    uint32_t error = 0;
    EXPECT_EQ(client->GetNetTransport()->DownloadFile(report.c_str(), home.File("copy").c_str(), 1, &error, nullptr),
              0);
  }
  EXPECT_TRUE(server.WaitFor("User authentication failed.")) << server.Output();
  EXPECT_TRUE(server.WaitFor("Please, login with a valid user name and password.")) << server.Output();
  EXPECT_TRUE(server.WaitFor("Quorvella Server authentication failed.")) << server.Output();

  // A refused second login logs a logged-in connection out.
  auto client = Connect(port);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(Login(client.get(), "vovad", "right one").status, 1u);
  uint32_t count = 99;
  // Only the call after the refused login is turned away.
  EXPECT_EQ(client->GetCommandCount(&count), 1);
  EXPECT_EQ(Login(client.get(), "vovad", "wrong one").status, 0u);
  EXPECT_EQ(client->GetCommandCount(&count), 0);
  client.reset();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

TEST(LoginAdmin, ServiceWritesTheGeneratedPasswordToAPrivateFile) {
  // A service has no console to show the password on.
  QvTempHome home;
  const uint16_t port = FreePort();
  ServerProcess server;
  ASSERT_TRUE(server.Start({"-listen_address", "127.0.0.1", "-control_port", std::to_string(port)}));
  // Waits for the port rather than for a console message. The password file must already be there
  // once the server accepts connections.
  ASSERT_TRUE(WaitPort(port, true)) << server.Output();
  const std::string file = home.File("initial-admin-password");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The password alone: the file is the tool's password file as it is.
  std::smatch match;
  const std::string text = QvReadBytes(file);
  ASSERT_TRUE(std::regex_search(text, match, std::regex("^([A-Za-z0-9]{20})\n$"))) << text;
  const std::string password = match[1];
  auto client = Connect(port);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Login(client.get(), "vovad", password).status, 1u);
  client.reset();
  // The tool gets a home of its own, apart from the server's. The password file is passed to it
  // unchanged, so the run also proves that the format fits.
  QvTempHome toolHome;
  const QvToolRun status = QvRunTool(toolHome.Path(), {"-server_status", "-host", "127.0.0.1", "-port",
                                                       std::to_string(port), "-user", "vovad", "-password_file", file,
                                                       "-accept_new_server"});
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_EQ(server.Output().find(password), std::string::npos);
}

TEST(LoginAdmin, AdministratorLogsInWithOperatingSystemLogonsOnAlsoAfterARestart) {
  // The servers take the test's PAM configuration: one system account.
  QvTestPam pam("osuser", "Os-secret 9");
  // Checked before any server starts, since the system account cases depend on this configuration.
  ASSERT_TRUE(pam.IsReady());
  QvTempHome home;
  const std::string secret = "Corn-flower 42";
  const std::string file = home.File("pw");
  ASSERT_TRUE(QvWriteBytes(file, secret + "\n"));
  const uint16_t port = FreePort();
  std::vector<std::string> args = ConsoleArgs(port);
  args.insert(args.end(), {"-admin_password_file", file});

  struct Case {
    const char* label;
    const char* user;
    std::string password;
    uint32_t status;
    uint32_t permissions;
  };
  // Who logs in with operating-system logons on, and whether they are on.
  auto check = [&](ServerProcess* server, const std::vector<Case>& cases, uint32_t osLogon) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      auto client = Connect(port);
      // A failed assertion here leaves only the lambda, not the test, so the server is still
      // stopped by the lines after the call.
      ASSERT_NE(client, nullptr);
      const LoginResult r = Login(client.get(), c.user, c.password);
      EXPECT_EQ(r.result, 1);
      EXPECT_EQ(r.status, c.status) << server->Output();
      EXPECT_EQ(r.permissions, c.permissions);
      uint32_t product = 0, enabled = 99, mode = 99;
      char version[260] = {}, host[260] = {};
      // Must succeed after a refused login too, as the wrong password case also comes through
      // here.
      ASSERT_EQ(client->GetServerInfoEx(&product, version, host, &enabled, &mode), 1);
      EXPECT_EQ(enabled, osLogon);
    }
  };
  const std::vector<Case> osLogonsOn = {
      {"the administrator", "vovad", secret, 1, 0xFFFFFFFFu},
      {"a server account with a password", "ann", "Ann-pw 5", 1, 1},
      {"a system account", "osuser", "Os-secret 9", 1, 0},
      {"a system account, wrong password", "osuser", "wrong", 0, 0},
  };
  {
    ServerProcess server;
    ASSERT_TRUE(server.Start(args));
    ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();
    auto admin = Connect(port);
    ASSERT_NE(admin, nullptr);
    ASSERT_EQ(Login(admin.get(), "vovad", secret).status, 1u);
    uint32_t id = 0;
    // The 1 given here is the permissions value that the cases for ann expect back at login.
    ASSERT_EQ(admin->AddUser("ann", "Ann-pw 5", 1, &id), 1);
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser user(&product, &params);
    // Reads the stored settings first, so that writing all parts back changes only the two set in
    // between.
    ASSERT_EQ(admin->GetUserConfig(&product, &user), 1);
    user.SetEnableOsLogon(1);
    user.SetServerLogonMode(1);
    ASSERT_EQ(admin->SetUserConfig(&user, KVX_CFG_PART_ALL), 1) << server.Output();
    admin.reset();
    check(&server, osLogonsOn, 1);
    server.Signal(SIGTERM);
    ASSERT_EQ(server.Wait(), 0) << server.Output();
  }
  {
    ServerProcess again;
    // These arguments neither create ann nor switch the logons on, so both must come from what the
    // first server stored.
    ASSERT_TRUE(again.Start(args));
    ASSERT_TRUE(again.WaitFor("Initialization Completed")) << again.Output();
    check(&again, osLogonsOn, 1);
    again.Signal(SIGTERM);
    ASSERT_EQ(again.Wait(), 0) << again.Output();
  }

  // The way back in: a start option switches operating-system logons off,
  // and they stay off.
  std::vector<std::string> recovery = args;
  // Added to a copy, so args stays as it was for the second start in the loop below.
  recovery.push_back("-disable_os_logon");
  const std::vector<Case> osLogonsOff = {
      {"the administrator", "vovad", secret, 1, 0xFFFFFFFFu},
      {"a server account with a password", "ann", "Ann-pw 5", 1, 1},
      {"a system account", "osuser", "Os-secret 9", 0, 0},
  };
  // The order matters: the first start uses the option, the second does not and shows that the
  // logons stay off without it.
  for (const std::vector<std::string>* start : {&recovery, &args}) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(*start));
    ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();
    // Both sides are truth values: the message must appear in the start with the option and must
    // be missing from the one without it.
    EXPECT_EQ(server.Output().find("Operating-system logons are switched off") != std::string::npos,
              start == &recovery)
        << server.Output();
    check(&server, osLogonsOff, 0);
    server.Signal(SIGTERM);
    ASSERT_EQ(server.Wait(), 0) << server.Output();
  }
}

}  // namespace
