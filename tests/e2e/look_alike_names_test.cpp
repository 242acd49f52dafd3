// Names that read alike in any script are one name. A space monitor is
// named by its path: a new or moved one that looks like another's is
// refused in words; two plain ASCII paths that differ in case alone are two
// folders. A report title names nothing: one that looks like another
// command's is taken, and the door that set it says which.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "e2e/web_forms.h"
#include "job_server.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"

namespace {

// Fields of a form, url-encoded.
std::string Encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST(LookAlikeNames, AMonitorThatLooksLikeAnotherIsRefusedAndATitleIsTakenAndSaid) {
  AdminServer server;  // first: its folder is the data folder the seed writes to
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"paris", {"/tmp"}}, {"rome", {"/tmp"}}}, &ids, [&](KVX_SizeConfigUser* user) {
    KVX_SizeCommand* paris = nullptr;
    user->GetCommand(ids.at("paris"), &paris);
    paris->SetReportTitle("Paris report");
  }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  auto monitor = [](const std::string& path) {
    KVX_SpaceMon made;
    made.SetPath(path.c_str());
    made.SetEnabled(0);
    return made;
  };
  const std::string refusal = "looks like the monitor \"/srv/data\": names that read alike in any script are one name.";
  const struct {
    const char* what;
    std::string path;
    bool taken;
  } adds[] = {
      {"the first", "/srv/data", true},
      {"Cyrillic a", "/srv/d\xD0\xB0ta", false},
      {"a zero-width space", "/srv/da\xE2\x80\x8Bta", false},
      {"a fullwidth d", "/srv/\xEF\xBD\x84" "ata", false},
      {"another case, ASCII", "/srv/Data", true},
  };
  for (const auto& add : adds) {
    SCOPED_TRACE(add.what);
    KVX_SpaceMon made = monitor(add.path);
    EXPECT_EQ(admin->AddSpaceMonitor(&made), add.taken ? 1 : 0);
    if (!add.taken) {
      EXPECT_NE(admin->GetRefusalReason().find(refusal), std::string::npos) << admin->GetRefusalReason();
    }
  }
  // Moved onto a look-alike: refused, and it stays where it was.
  KVX_SpaceMonList monitors;
  ASSERT_EQ(admin->GetSpaceMonitorList(&monitors, 0), 1);
  ASSERT_EQ(monitors.Count(), 2u);
  KVX_SpaceMon* second = monitors.GetTail()->GetPayload();
  ASSERT_STREQ(second->GetPath(), "/srv/Data");
  KVX_SpaceMon moved = *second;
  moved.SetPath("/srv/d\xD0\xB0ta");
  EXPECT_EQ(admin->SetSpaceMonitor(second->GetMonitorId(), &moved), 0);
  EXPECT_NE(admin->GetRefusalReason().find(refusal), std::string::npos) << admin->GetRefusalReason();
  KVX_SpaceMon still;
  ASSERT_EQ(admin->GetSpaceMonitor(second->GetMonitorId(), 0, &still), 1);
  EXPECT_STREQ(still.GetPath(), "/srv/Data");

  // A title: the web's options page saves it and says which it looks like;
  // the protocol's save takes it and the log says so.
  const std::string said = "looks like the report title";
  QvWebForms web(webPort);
  ASSERT_TRUE(web.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  const std::string lookAlike = "\xD0\xA0" "aris report";  // Cyrillic Er
  const std::string page =
      web.Post("edit_command_options", "&cid=" + std::to_string(ids.at("rome")), "report_title=" + Encoded(lookAlike));
  EXPECT_NE(page.find(said), std::string::npos) << page.substr(0, 3000);
  KVX_SizeCommand rome(nullptr);
  ASSERT_EQ(admin->GetCommand(ids.at("rome"), &rome), 1);
  EXPECT_EQ(std::string(rome.GetReportTitle()), lookAlike);
  rome.SetReportTitle("Paris rep\xD0\xBErt");  // Cyrillic o
  EXPECT_EQ(admin->SetCommand(ids.at("rome"), &rome), 1) << admin->GetRefusalReason();
  EXPECT_TRUE(server.Process().WaitFor("of command \"rome\" " + said)) << server.Process().Output();
  // A title alike in ASCII letters alone, or one another command shares
  // exactly, is no look-alike.
  ASSERT_EQ(admin->GetCommand(ids.at("rome"), &rome), 1);
  rome.SetReportTitle("Paris report");
  EXPECT_EQ(admin->SetCommand(ids.at("rome"), &rome), 1);
  EXPECT_EQ(QvCountLogLines(server.Process().Output(), " W ", said), 2u) << server.Process().Output();
}

}  // namespace
