// The reports folder set on the Advanced Server Options page: a folder
// another server holds, or one other users may write, is refused on the page
// with its reason and nothing is saved; a folder that may be used is taken
// at once (no other server gets it meanwhile), the store moves there at the
// restart (or a start as a new process) and its ids go on from the old
// folder's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/deep_path.h"
#include "common/loopback_port.h"
#include "common/store_fixture.h"
#include "common/web_in_process.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FolderLock.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

namespace {

namespace fs = std::filesystem;

// 1 when another holder may take folder's lock now (and let it go again).
bool Free(const std::string& folder) {
  KVX_FolderLock probe;
  uint32_t holder = 0, error = 0;
  return probe.Acquire(folder.c_str(), "qvserver.lock", &holder, &error) == 1;
}

TEST(WebReportsFolder, TakenWhenSavedAndMovedToAtTheRestart) {
  QvWebServer bench("Admin web 9", QvWebServer::kReportStoreAndTasks);
  ASSERT_TRUE(bench.Ready());
  const QvWebSession admin = bench.Admin();
  const std::string url = "/server_options?sid=" + admin.sid;
  auto submit = [&](const std::string& folder) {
    const std::string token = QvWebToken(bench.Get(url, admin).body);
    return bench.Post(url, admin, "token=" + token + "&reports_dir=" + folder + "&max_report_files=100");
  };
  auto configured = [&] {
    std::lock_guard<std::mutex> hold(*bench.State());
    return std::string(bench.Ctrl()->GetUserConfig()->GetConfiguredReportsDirectory());
  };
  auto inUse = [&] {
    std::lock_guard<std::mutex> hold(*bench.State());
    return std::string(bench.Ctrl()->GetUserConfig()->GetReportsDirectory());
  };
  const std::string old = inUse();
  const std::string first = configured();
  KVX_SizeReportManager* store = bench.Ctrl()->GetReportManager();
  for (int i = 0; i < 3; ++i) QvAddReport(store);
  ASSERT_EQ(store->GetReportIndex()->GetNextReportId(), 3u);

  // Another server's reports folder, and one every user may write.
  const std::string held = bench.Home().File("held");
  const std::string open = bench.Home().File("open");
  fs::create_directory(held);
  fs::create_directory(open);
  ASSERT_EQ(chmod(open.c_str(), 01777), 0);
  KVX_FolderLock other;
  uint32_t holder = 0, error = 0;
  ASSERT_TRUE(other.Acquire(held.c_str(), "qvserver.lock", &holder, &error));
  const struct {
    std::string folder;
    std::string says;
  } refused[] = {
      {held, "The reports directory cannot be used: the reports folder " + held + " is in use by process " +
                 std::to_string(getpid())},
      {open, "The reports directory cannot be used: the reports folder " + open +
                 " is writable by other users (mode 1777)."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.folder);
    const QvWebReply reply = submit(c.folder);
    EXPECT_TRUE(reply.Says(c.says)) << reply.body;
    EXPECT_EQ(configured(), first);
    EXPECT_EQ(inUse(), old);
  }

  // A folder taken and then replaced by another before the restart is let
  // go, and keeps no lock file the server made there; one it found there
  // (the other holder's) stays.
  other.Release();
  const std::string passing = bench.Home().File("passing");
  for (const std::string& folder : {held, passing}) {
    EXPECT_EQ(submit(folder).status, 302) << folder;
    EXPECT_FALSE(Free(folder)) << folder;
  }
  EXPECT_TRUE(fs::exists(held + "/qvserver.lock"));

  // A folder that may be used: made private, held from now on, in use at
  // the restart, the ids going on.
  const std::string next = bench.Home().File("next/reports");
  const QvWebReply saved = submit(next);
  EXPECT_EQ(saved.status, 302) << saved.body;
  // The restart page says where the reports go until the restart.
  EXPECT_EQ(saved.Header("Location"), "/restart_server?sid=" + admin.sid + "&moved=reports");
  const QvWebReply restart = bench.Get(saved.Header("Location"), admin);
  EXPECT_TRUE(restart.Says("Reports go on into " + old + " until the server restarts; the new reports folder " +
                           next + " is taken then."))
      << restart.body;
  EXPECT_FALSE(fs::exists(passing + "/qvserver.lock"));
  EXPECT_TRUE(fs::exists(passing));
  EXPECT_TRUE(Free(passing));
  EXPECT_EQ(configured(), next);
  EXPECT_EQ(inUse(), old);
  struct stat st {};
  ASSERT_EQ(stat(next.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(Free(next));
  EXPECT_EQ(QvAddReport(store), 3u);
  EXPECT_TRUE(fs::exists(old + "/report_000003.qvr"));

  KVX_ConfigObj* params = bench.Ctrl()->GetParams();
  params->AddField("listen_address", "127.0.0.1", 0);
  params->AddField("control_port", std::to_string(FreePort()).c_str(), 0);
  params->AddField("web_access_port", std::to_string(FreePort()).c_str(), 0);
  bench.Ctrl()->DoStopServer();
  // The new folder's own index keeps the next id: a server started on it as
  // a new process goes on from there too.
  KVX_ConfigObj kept("SizeReportIndex");
  uint32_t keptNext = 0, keptError = 0;
  ASSERT_TRUE(kept.Load((next + "/report_index.qvx").c_str(), &keptError)) << keptError;
  EXPECT_TRUE(kept.GetField("NextReportId", &keptNext));
  EXPECT_EQ(keptNext, 4u);
  ASSERT_TRUE(bench.Ctrl()->DoStartServer());
  EXPECT_EQ(inUse(), next);
  EXPECT_FALSE(fs::exists(old + "/qvserver.lock"));
  EXPECT_TRUE(Free(old));
  EXPECT_FALSE(Free(next));
  EXPECT_EQ(store->GetReportCount(), 0u);
  EXPECT_EQ(QvAddReport(store), 4u);
  EXPECT_TRUE(fs::exists(next + "/report_000004.qvr"));
  EXPECT_FALSE(fs::exists(next + "/report_000000.qvr"));
}

// The field takes a path as long as the system does and never cuts it; a
// folder the store could make no file in is refused when saved, with the
// reason, and nothing is saved or made. A deep folder the system takes
// serves the store after the restart.
TEST(WebReportsFolder, APathTheStoreCannotUseIsRefusedWhenSavedNeverCut) {
  QvWebServer bench("Admin web 9", QvWebServer::kReportStoreAndTasks);
  ASSERT_TRUE(bench.Ready());
  const QvWebSession admin = bench.Admin();
  const std::string url = "/server_options?sid=" + admin.sid;
  auto submit = [&](const std::string& folder) {
    const std::string token = QvWebToken(bench.Get(url, admin).body);
    return bench.Post(url, admin, "token=" + token + "&reports_dir=" + folder + "&max_report_files=100");
  };
  auto configured = [&] {
    std::lock_guard<std::mutex> hold(*bench.State());
    return std::string(bench.Ctrl()->GetUserConfig()->GetConfiguredReportsDirectory());
  };
  const std::string first = configured();
  const std::string base = bench.Home().File("deep");
  const std::string wide = base + "/" + std::string(256, 'w') + "/reports";
  const std::string far = QvDeepPath(base, 4040);
  const std::string past = QvDeepPath(base, 4096);
  const struct {
    std::string folder;
    std::string says;
  } refused[] = {
      {wide, "The reports directory cannot be used: the reports folder cannot hold the store&#39;s files: the folder "
             "name &quot;" + std::string(40, 'w') +
                 "...&quot; in it is 256 bytes long, over the system&#39;s limit of 255 bytes for a name (File name "
                 "too long). The folder: " + wide},
      {far, "The reports directory cannot be used: the reports folder cannot hold the store&#39;s files: it is 4040 "
            "bytes long: with the names made in it (up to 64 bytes) a path would pass the system&#39;s limit of 4,095 "
            "bytes (File name too long). The folder: " + far},
      {past, "The reports directory is too long: at most 4,095 bytes, the system's limit for a path."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.folder.size());
    const QvWebReply reply = submit(c.folder);
    EXPECT_TRUE(reply.Says(c.says)) << reply.body.substr(0, 600);
    EXPECT_EQ(configured(), first);
    EXPECT_FALSE(fs::exists(base));
  }

  const std::string deep = QvDeepPath(base, 3000);
  const QvWebReply saved = submit(deep);
  EXPECT_EQ(saved.status, 302) << saved.body.substr(0, 600);
  EXPECT_EQ(configured(), deep);
  // Shown whole, in a field that takes it.
  const std::string page = bench.Get(url, admin).body;
  EXPECT_NE(page.find("maxlength=4095 value='" + deep + "'"), std::string::npos);

  KVX_ConfigObj* params = bench.Ctrl()->GetParams();
  params->AddField("listen_address", "127.0.0.1", 0);
  params->AddField("control_port", std::to_string(FreePort()).c_str(), 0);
  params->AddField("web_access_port", std::to_string(FreePort()).c_str(), 0);
  bench.Ctrl()->DoStopServer();
  ASSERT_TRUE(bench.Ctrl()->DoStartServer());
  KVX_SizeReportManager* store = bench.Ctrl()->GetReportManager();
  const uint32_t id = QvAddReport(store);
  ASSERT_NE(id, KVX_NO_ID);
  EXPECT_TRUE(fs::exists(deep + "/report_" + std::string(6 - std::to_string(id).size(), '0') + std::to_string(id) +
                         ".qvr"));
  KVX_SizeReport report(nullptr, bench.Ctrl()->GetUserConfig(), nullptr);
  EXPECT_TRUE(store->LoadReport(0, id, &report, nullptr));
}

}  // namespace
