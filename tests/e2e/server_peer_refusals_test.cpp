// What a peer names that is not there (a report or command id, a filter
// field) is refused with the reason and logged as a warning that names the
// operation and the peer: no error of the server's, and nothing the web's
// header counts as one.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <map>
#include <string>

#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

TEST(ServerPeerRefusals, NamesThatAreNotThereAreWarningsNamingTheOperationAndThePeer) {
  AdminServer server;
  const std::string tree = server.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 3, 10));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  QvWebForms browser(webPort);
  ASSERT_TRUE(browser.LogIn());
  const struct {
    const char* what;
    std::function<bool()> ask;  // true when it was refused
    std::string warning;
  } cases[] = {
      {"a report view filtered by no field",
       [&] {
         uint32_t view = 0;
         return admin->AddReportView(0, 1, 0, 0, "x", &view) == 0;
       },
       "AddReportView: refused from vovad@127.0.0.1: no report field 0 to filter by"},
      {"a report of no id",
       [&] {
         KVX_SizeReport report(nullptr, nullptr, nullptr);
         return admin->GetReport(0, 999, &report) == 0;
       },
       "GetReportObj: refused from vovad@127.0.0.1: report 999: the server lists no report of that id"},
      {"the web's report page of no id",
       [&] { return QvHas(browser.Get("view_report", "&rid=999"), "Cannot access report - 999"); },
       "Web page view_report refused for vovad@127.0.0.1: report 999: the server lists no report of that id"},
      {"the web's command page of no id",
       [&] { return QvHas(browser.Get("command", "&cid=999"), "Invalid command ID - 999"); },
       "Web page command refused for vovad@127.0.0.1: no command of id 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.ask());
    EXPECT_TRUE(server.Process().WaitFor(c.warning)) << server.Process().Output();
  }
  const std::string log = server.Process().Output();
  EXPECT_EQ(QvCountLogLines(log, "ERR", ""), 0u) << log;
  EXPECT_FALSE(QvHas(browser.Get("status", ""), "1 Error")) << log;
  admin.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

}  // namespace
