// The web interface's core pages in a real browser (see
// web_browser_fixture.h): login and status, the command page, forged
// requests, logout and throttling, an account without the right to run.
#include "e2e/web/web_browser_fixture.h"

namespace {

TEST_F(WebBrowserTest, LoginAndStatus) { Browse("status"); }

TEST_F(WebBrowserTest, CommandPageAndErrors) { Browse("command"); }

TEST_F(WebBrowserTest, ForgedRequestsChangeNothing) {
  // A slow scan held paused: whatever the forged requests try, it stays.
  const std::string slow = m_server.Home().File("slow");
  ASSERT_TRUE(QvMakeTree(slow, 200, 200));
  const uint32_t id = AddCommand("Slow", {slow}, true);
  m_info["commands"]["slow"] = {{"id", id}};
  uint32_t taskId = 0;
  ASSERT_TRUE(m_client->StartCommand(id, 1, &taskId));
  // Paused once its walk is under way (a pause at the very start can be
  // lost to the scan's own start); the slow walk takes seconds more.
  ASSERT_TRUE(QvWaitUntil([&] { return LiveFiles(id) > 0; }));
  ASSERT_TRUE(m_client->PauseCommand(id));
  ASSERT_EQ(Status(id), 12u);
  Browse("forged");
  if (IsSkipped()) return;
  EXPECT_EQ(Status(id), 17u) << "the real stop all cancels it";
}

TEST_F(WebBrowserTest, LogoutAndThrottle) { Browse("logout"); }

TEST_F(WebBrowserTest, AccountWithoutRunPermission) { Browse("viewer"); }

}  // namespace
