// What a client learns of the server before and after it logs in: identity
// and the status word for anyone, the full status objects and every other
// operation only for a logged-in user with the right permission.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Password.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

// An object received from the server, freed when it goes.
struct Reply {
  // Each Reply owns what its pointer holds, so two of them must never hold the same object. A
  // Reply that was never filled stays null and destroys nothing.
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

// Names keep the order of the object's field chain, so comparing the result with a list checks
// order as well as content. The object must not be null.
std::vector<std::string> FieldNames(const KVX_ConfigObj* object) {
  std::vector<std::string> names;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) names.push_back(field->GetName());
  return names;
}

// The lookup's result is ignored: where GetField writes nothing, the zeroed buffer comes back as
// "". A missing field and an empty one therefore look alike here.
std::string Text(const KVX_ConfigObj* object, const char* name) {
  char text[4096] = {};
  object->GetField(name, text, sizeof text);
  return text;
}

// The start value 0xDEAD (57005) is what comes back if GetField writes nothing, so a missing field
// cannot pass for an expected 0.
uint32_t Number(const KVX_ConfigObj* object, const char* name) {
  uint32_t value = 0xDEADu;
  object->GetField(name, &value);
  return value;
}

// Worked out in the test process, so comparing it with the server's answer holds only while both
// run on the same machine.
std::string HostName() {
  char host[260] = {};
  KVX_GetHostName(host, sizeof host);
  return host;
}

// A profile in the server's data root holding one user record, written
// before the server starts.
bool WriteUser(const char* name, const char* password, uint32_t permissions) {
  KVX_ConfigObj params("Params");
  // 135 is also the server type that GetServerInfoEx is expected to report in the first test
  // below.
  KVP_Config config(135);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error)) return false;
  KVX_SizeConfigUser user(&config, &params);
  if (!user.Init(&config, nullptr, &error) || !user.InitDefConfig(&config)) return false;
  std::string verifier;
  // The record holds a verifier derived from the password, not the password itself; a login still
  // takes the plain password.
  if (!KVX_MakePasswordVerifier(password, 1000, &verifier)) return false;
  KVX_ConfigObj list("UserList");
  KVX_ConfigObj* node = list.AddConfigObj("User");
  node->AddField("UserName", name, 0);
  node->AddField("Password", verifier.c_str(), 0);
  node->AddField("Permissions", permissions, 0);
  // The && keeps the order: the profile is saved only once the list has been taken over, so a
  // rejected record is not written.
  return user.GetUserList()->Deserialize(&list) == 1 && user.SaveConfig(&error) == 1;
}

// Uses Connect rather than Login, so every call on this client is made without a user.
TEST(AgentStatus, BeforeLoginOnlyIdentityAndStatusAnswer) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);

  uint32_t status = 0;
  ASSERT_EQ(client->GetStatus(&status), 1);
  EXPECT_EQ(status, 1u);
  Reply object;
  ASSERT_EQ(client->GetStatusObj(&object.object), 1);
  EXPECT_EQ(Text(object.object, "Status"), "Ok");
  EXPECT_EQ(Text(object.object, "Version"), "18.4.12");
  EXPECT_EQ(Text(object.object, "HostName"), HostName());
  // osLogon and mode start at 9, a value neither check accepts, so the expected 0 and 1 must have
  // been written by the call.
  uint32_t type = 0, osLogon = 9, mode = 9;
  char version[260] = {}, host[260] = {};
  ASSERT_EQ(client->GetServerInfoEx(&type, version, host, &osLogon, &mode), 1);
  EXPECT_EQ(type, 135u);
  EXPECT_STREQ(version, "18.4.12");
  EXPECT_EQ(host, HostName());
  EXPECT_EQ(osLogon, 0u);
  EXPECT_EQ(mode, 1u);

  // Each of these is refused and logged, none of them acts.
  Reply a, b, c, d;
  EXPECT_EQ(client->GetStatusEx(&a.object, &b.object, &c.object), 0);
  EXPECT_EQ(client->StopServer(), 0);
  uint32_t code = 0;
  EXPECT_EQ(client->GetDirectory("/", "*", 0, 0, 0, &code, &d.object), 0);
  Reply smtp;
  EXPECT_EQ(client->GetSmtpServerSetup(&smtp.object), 0);
  // The log is another process's output and may lag behind the refusals, hence WaitFor instead of
  // a single look at the text.
  EXPECT_TRUE(server.Process().WaitFor("Quorvella Server authentication failed.")) << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("Please, login with a valid user name and password."));
  // Still serving (the connection itself was closed after a few refusals).
  auto again = server.Connect();
  // A new connection is needed because the first may be closed by now. An answer on it also shows
  // that the refused StopServer stopped nothing.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetStatus(&status), 1);
}

// The user's mask 1 | 128 | 1024 is 1153, which contains neither 32 nor 256, the bits of the two
// cases.
TEST(AgentStatus, AUserWithoutTheBitIsDenied) {
  AdminServer server;
  // Reads reports, adds and runs commands, but neither configures the server nor edits commands.
  ASSERT_TRUE(WriteUser("reader", "reader pw", 1u | 128u | 1024u));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login("reader", "reader pw");
  ASSERT_NE(client, nullptr) << server.Process().Output();

  uint32_t commandId = 0;
  // The command must exist first, so that the refused change below names a real id and is turned
  // down for the permission, not for an unknown command.
  ASSERT_EQ(client->AddCommand("Mine", &commandId), 1);
  KVX_ConfigObj command("CommandObj");
  command.AddField("Name", "Mine", 0);
  struct Case {
    const char* label;
    uint32_t bit;
    // The lambdas capture client, commandId and command by reference, so these must outlive the
    // table.
    std::function<int()> call;
  };
  const Case cases[] = {
      {"stop the server", 32, [&] { return client->StopServer(); }},
      {"change a command", 256, [&] { return client->SetCommandObj(commandId, &command); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.call(), 0);
    // The permission's name comes from the same lookup by bit, so each case must log its own
    // permission and not just any denial.
    const std::string text = std::string("Permission to '") + KVP_GetUserPermissionName(c.bit) + "' has been denied.";
    EXPECT_TRUE(server.Process().WaitFor(text)) << server.Process().Output();
  }
  // The server still runs and the reader's own rights still work.
  uint32_t count = 0;
  EXPECT_EQ(client->GetCommandCount(&count), 1);
  // One command is left, the one added above.
  EXPECT_EQ(count, 1u);
}

TEST(AgentStatus, StatusObjectsOfAnEmptyAndOfAnIdleServer) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);

  {
    Reply serverStatus, commands, monitors;
    ASSERT_EQ(client->GetStatusEx(&serverStatus.object, &commands.object, &monitors.object), 1);
    const std::vector<std::string> expected = {
        "ServerStatus", "CommandsStatusId", "CommandCount",   "TaskCount",  "RunningTasks", "PendingTasks",
        "CompletedTasks", "ErrorTasks",     "TotalErrors",    "LastDebugMessageId", "ErrorMessages",
        "MonitorsStatusId", "Reports",      "ReportsStatus",  "Jobs",       "RunsLeftBehind", "RunsLeftBehindText",
        "ReportStoresWaiting", "SysStatus",    "CpuUsage",         "MemUsage",       "MemFree",    "DiskAct",      "ReadAct",
        "WriteAct",     "DiskRate",         "ReadRate",       "WriteRate",  "DiskIops",     "ReadIops",
        "WriteIops"};
    EXPECT_EQ(FieldNames(serverStatus.object), expected);
    EXPECT_EQ(Number(serverStatus.object, "RunsLeftBehind"), 0u);
    // Filled with "x" first, so an empty result proves that the field was read; Text could not
    // tell it from a missing one.
    char waiting[16] = "x";
    EXPECT_TRUE(serverStatus.object->GetField("ReportStoresWaiting", waiting, sizeof(waiting)));
    EXPECT_STREQ(waiting, "");
    EXPECT_EQ(Number(serverStatus.object, "CommandCount"), 0u);
    EXPECT_EQ(Number(serverStatus.object, "SysStatus"), 11u);
    // With no commands or monitors the replies are still objects, only without fields; they are
    // not null.
    EXPECT_EQ(commands.object->GetFieldCount(), 0u);
    EXPECT_EQ(monitors.object->GetFieldCount(), 0u);
    Reply list;
    ASSERT_EQ(client->GetCommandInfoList(&list.object), 1);
    EXPECT_EQ(list.object->GetFieldCount(), 0u);
  }

  uint32_t first = 0, second = 0;
  ASSERT_EQ(client->AddCommand("First", &first), 1);
  ASSERT_EQ(client->AddCommand("Second", &second), 1);
  Reply serverStatus, commands, monitors;
  ASSERT_EQ(client->GetStatusEx(&serverStatus.object, &commands.object, &monitors.object), 1);
  EXPECT_EQ(Number(serverStatus.object, "CommandCount"), 2u);
  // Rows are named by the command's id in decimal and come in the order the commands were added.
  EXPECT_EQ(FieldNames(commands.object), (std::vector<std::string>{std::to_string(first), std::to_string(second)}));
  // The test never destroys row; only the reply it was looked up in is destroyed. It is reused
  // below for a row of another list.
  KVX_ConfigObj* row = nullptr;
  ASSERT_EQ(commands.object->GetConfigObj(std::to_string(second).c_str(), &row), 1);
  EXPECT_EQ(FieldNames(row), (std::vector<std::string>{"Id", "Name", "LastStartDate", "LastStartTime", "Status",
                                                       "TotalFiles", "TotalSpace", "Performance", "StatusCode",
                                                       "StatusString"}));
  EXPECT_EQ(Number(row, "Id"), second);
  EXPECT_EQ(Text(row, "Name"), "Second");
  // The command was added but never run: Status and StatusCode are both 10, with "Idle" as the
  // text.
  EXPECT_EQ(Number(row, "Status"), 10u);
  EXPECT_EQ(Text(row, "Performance"), "NA");
  EXPECT_EQ(Number(row, "StatusCode"), 10u);
  EXPECT_EQ(Text(row, "StatusString"), "Idle");

  // The status list carries the same rows and the list's change counter.
  uint32_t statusId = 0;
  Reply statusList;
  ASSERT_EQ(client->GetCommandStatusList(&statusId, &statusList.object), 1);
  // The counters can be compared because the test changes no command between the two calls.
  EXPECT_EQ(statusId, Number(serverStatus.object, "CommandsStatusId"));
  EXPECT_EQ(statusList.object->GetFieldCount(), 2u);
  Reply list;
  ASSERT_EQ(client->GetCommandInfoList(&list.object), 1);
  ASSERT_EQ(list.object->GetConfigObj(std::to_string(first).c_str(), &row), 1);
  EXPECT_EQ(FieldNames(row), (std::vector<std::string>{"Id", "Name", "LastTaskId", "LastStartDate", "LastStartTime",
                                                       "TotalFiles", "TotalSpace"}));
  // 4294967295 is the largest 32-bit unsigned value; a command that has never run carries it
  // instead of a task id, so 0 does not mean "none" here.
  EXPECT_EQ(Number(row, "LastTaskId"), 4294967295u);

  char host[260] = {}, account[260] = {};
  ASSERT_EQ(client->GetServiceInfo(host, account), 1);
  EXPECT_EQ(host, HostName());
  // The account depends on who runs the test, so it is only checked for not being empty.
  EXPECT_NE(account[0], 0);
  EXPECT_EQ(client->ResetTasksStatistics(), 1);
}

}  // namespace

// The side bar shows free memory in MB and the disk rates in MB per second:
// the server sends those units, so free memory never exceeds the machine's
// memory counted in MB.
TEST(AgentStatus, FreeMemoryAndDiskRatesAreSentInMegabytes) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  // The cast comes first, so the product is formed in double and cannot overflow an integer. For
  // example, 4194304 pages of 4096 bytes are 17179869184 bytes, or 16384 MB.
  const double totalMb = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 1048576.0;
  double free = 0;
  // The monitor's first reading may still be missing; it comes within seconds.
  for (int attempt = 0; attempt < 600 && free <= 0; ++attempt) {
    // Declared inside the loop so that each round's objects are destroyed before the next request
    // fills new ones.
    Reply serverStatus, commands, monitors;
    ASSERT_EQ(client->GetStatusEx(&serverStatus.object, &commands.object, &monitors.object), 1);
    ASSERT_EQ(serverStatus.object->GetField("MemFree", &free), 1);
    double rate = -1, read = -1, write = -1;
    ASSERT_EQ(serverStatus.object->GetField("DiskRate", &rate), 1);
    ASSERT_EQ(serverStatus.object->GetField("ReadRate", &read), 1);
    ASSERT_EQ(serverStatus.object->GetField("WriteRate", &write), 1);
    // The total must be the sum of its parts within rounding: 0.01 covers small rates, the
    // relative part large ones. At 500 MB per second the tolerance is 0.0105.
    EXPECT_NEAR(rate, read + write, 0.01 + rate * 1e-6);
    // No disk moves a terabyte a second.
    EXPECT_LT(rate, 1048576.0);
    // Sleeps 0.1 seconds only while there is no reading; 600 rounds give about a minute before the
    // check below fails.
    if (free <= 0) usleep(100000);
  }
  EXPECT_GT(free, 0.0);
  // Catches a wrong unit: on a machine with 16384 MB, 8192 MB free sent in KB would read 8388608
  // and exceed the total.
  EXPECT_LE(free, totalMb);
}
