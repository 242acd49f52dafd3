// The web's files while its data folder is open to another user (chmod 0777
// as the server runs): "nobody" swaps his own folder in for the downloads
// folder and moves the server's secrets into it under the names the pages
// write. No route of the web sends them, no page writes there, and once the
// folder is put right the web's own files come down again (see
// web_wdownloads_cases.py).
#include "e2e/web/web_browser_fixture.h"

namespace {

class WebDownloadsTest : public WebBrowserTest {};

TEST_F(WebDownloadsTest, SecretsInAnotherUsersFolderAreSentByNoRoute) {
  if (geteuid() != 0) GTEST_SKIP() << "acts as another user: needs root";
  // A report of a real analysis, for the reports route.
  const uint32_t command = m_info["commands"]["data"]["id"];
  uint32_t taskId = 0;
  ASSERT_TRUE(m_client->StartCommand(command, 1, &taskId));
  uint32_t report = KVX_NO_ID;
  ASSERT_TRUE(QvWaitUntil([&] {
    uint32_t state = 0, lastTask = 0, files = 0, errors = 0, perf = 0;
    KVX_ConfigObj* values = nullptr;
    const bool read =
        m_client->GetCommandStatusFull(command, &state, &lastTask, &report, &files, &errors, &perf, &values);
    if (values != nullptr) values->Destroy();
    return read && (state == 1 || state == 17) && report != KVX_NO_ID;
  }));
  const std::string data = m_server.Home().Path();
  m_info["data"] = data;
  m_info["report"] = report;
  m_info["secrets"] = {"secret.key", "known-logins", "initial-admin-password"};
  Browse("web_wdownloads_cases:case_secrets");
  if (IsSkipped()) return;
  // Each refusal is in the log with its reason; the server went on.
  EXPECT_NE(m_server.Process().Output().find("downloads folder refused - " + data + "/web-downloads: " + data +
                                             " is writable by other users (mode 0777)"),
            std::string::npos)
      << m_server.Process().Output();
  EXPECT_NE(m_client, nullptr);
  EXPECT_NE(m_server.Login(), nullptr);
}

}  // namespace
