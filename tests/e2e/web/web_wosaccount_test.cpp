// An operating-system account without a server record on the web (see
// web_browser_fixture.h): logged in through the login form, it walks every
// page and download and sees no more than the control port gives it, the
// command names, states and totals, and no folder, file name or setting.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/pam_fixture.h"
#include "e2e/web/web_browser_fixture.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

constexpr const char* kGuest = "qvosguest";
constexpr const char* kGuestPassword = "os guest pw";

// Settings the account must not see, each a text no page shows otherwise.
constexpr const char* kMailServer = "mail.qv-hidden.example";
constexpr const char* kOdbcSource = "QvHiddenSource";
constexpr const char* kHelpUrl = "https://help.qv-hidden.example/";

// Every page of the web interface that needs a session, by name.
std::vector<std::string> SessionPages() {
  struct Page {
    const char* name;
    int session;
  };
  static const Page kPages[] = {
#define KVX_WEB_CMD(name, session, permissions, group, handler) {#name, session},
#include "libqvcore/web/KVX_SizeWebCmds.def"
#undef KVX_WEB_CMD
  };
  std::vector<std::string> names;
  for (const Page& page : kPages)
    if (page.session && std::string(page.name) != "logout") names.push_back(page.name);
  return names;
}

// Every text of an object and its children.
void CollectTexts(KVX_ConfigObj* object, std::string* out) {
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    out->append(field->GetName()).append("=");
    if (field->GetType() == KVX_FIELD_TYPE_NODE)
      CollectTexts(static_cast<KVX_ConfigObj*>(field), out);
    else
      out->append(field->GetValue()).append("\n");
  }
}

class WebOsAccountTest : public WebBrowserTest {
 protected:
  void SeedProfile(KVX_SizeConfigUser* user) override {
    user->SetEnableOsLogon(1);
    user->SetEmailServer(kMailServer);
    user->SetOdbcDataSource(kOdbcSource);
  }

  // Made before the server starts, which takes its PAM configuration.
  QvTestPam m_pam{kGuest, kGuestPassword};
};

TEST_F(WebOsAccountTest, SeesWhatTheControlPortGivesIt) {
  ASSERT_TRUE(m_pam.IsReady());
  // A stored report of a realistic folder, the help address set, and the
  // private downloads the pages write: the message log and a backup.
  const std::string big = m_server.Home().File("big");
  ASSERT_TRUE(QvMakeTree(big, 40, 50));
  const uint32_t bigId = AddCommand("Big", {big});
  ASSERT_NE(bigId, KVX_NO_ID);
  uint32_t taskId = 0;
  ASSERT_TRUE(m_client->StartCommand(bigId, 1, &taskId));
  ASSERT_TRUE(QvWaitUntil([&] { return Status(bigId) == 1u; })) << Status(bigId);
  {
    KVP_Config product(135);
    ASSERT_TRUE(m_client->GetProductConfig(&product));
    product.SetOemProductUrl(kHelpUrl);
    ASSERT_TRUE(m_client->SetProductConfig(&product));
  }
  std::string reportFile;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_server.Home().Path()))
    if (entry.path().extension() == ".qvr") reportFile = entry.path().filename().string();
  ASSERT_FALSE(reportFile.empty());
  const std::string downloads = m_server.Home().File("web-downloads");
  std::filesystem::create_directories(downloads);
  ASSERT_TRUE(QvWriteBytes(downloads + "/quorvella_message_log.txt", "log\n"));
  ASSERT_TRUE(QvWriteBytes(downloads + "/quorvella_backup_20261214.qvx", "backup\n"));

  // What the control port gives the account: its status, with the command
  // names, and none of the texts the walk looks for.
  auto guest = m_server.Login(kGuest, kGuestPassword);
  ASSERT_NE(guest, nullptr) << m_server.Process().Output();
  KVX_ConfigObj* server = nullptr;
  KVX_ConfigObj* commands = nullptr;
  KVX_ConfigObj* monitors = nullptr;
  ASSERT_TRUE(guest->GetStatusEx(&server, &commands, &monitors));
  std::string given;
  std::vector<std::string> names;
  for (KVX_Field* field = commands->GetHead(); field != nullptr; field = field->GetNext()) {
    char name[KVX_NAME_SIZE] = {};
    if (field->GetType() == KVX_FIELD_TYPE_NODE && static_cast<KVX_ConfigObj*>(field)->GetField("Name", name, sizeof name))
      names.push_back(name);
  }
  for (KVX_ConfigObj* object : {server, commands, monitors}) {
    CollectTexts(object, &given);
    object->Destroy();
  }
  EXPECT_EQ(names.size(), 3u);
  const std::vector<std::string> forbidden = {
      m_server.Home().Path(), "web-downloads", reportFile, "quorvella_message_log", "quorvella_backup",
      ".qvr", ".qvx", kMailServer, kOdbcSource, "help.qv-hidden.example", kQvAdminUser};
  for (const std::string& text : forbidden) EXPECT_EQ(given.find(text), std::string::npos) << text;

  std::vector<std::string> routes;
  const std::string query = "?sid={sid}&cid=" + std::to_string(bigId) + "&rid=1&jid=0&token={token}";
  for (const std::string& page : SessionPages()) routes.push_back(page + query);
  for (const char* file : {"quorvella_message_log.txt", "quorvella_backup_20261214.qvx", "quorvella_errors.txt"})
    routes.push_back(std::string("resources/") + file);
  routes.push_back("reports/" + reportFile);
  std::vector<std::string> rights = {"Server Account"};
  for (uint32_t bit = 1; bit <= KVP_PERMISSION_DELETE_JOBS; bit <<= 1) rights.push_back(KVP_GetUserPermissionName(bit));

  m_info["guest"] = {{"user", kGuest}, {"password", kGuestPassword}};
  m_info["names"] = names;
  m_info["routes"] = routes;
  m_info["served"] = {"status", "commands"};
  m_info["forbidden"] = forbidden;
  m_info["rights"] = rights;
  Browse("web_wosaccount_cases:case_walk");
}

}  // namespace
