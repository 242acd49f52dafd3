// The network enumeration lists and measures the shares of real SMB
// servers, counts and selects them, and sorts the servers it found.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/loopback_port.h"
#include "common/samba_fixture.h"
#include "libtrestle/net/KVX_NetEnumManager.h"

// These checks run at compile time: a change that makes one of the classes copyable stops the
// build. The manager's list holds its servers by pointer, so a plain copy would share them.
static_assert(!std::is_copy_constructible_v<KVX_NetEnumManager> && !std::is_copy_assignable_v<KVX_NetEnumManager>);
static_assert(!std::is_copy_constructible_v<KVX_NetEnumLog> && !std::is_copy_assignable_v<KVX_NetEnumLog>);
static_assert(!std::is_copy_constructible_v<KVX_NetEnumShares> && !std::is_copy_assignable_v<KVX_NetEnumShares>);
static_assert(!std::is_copy_constructible_v<KVX_NetEnumServer>);

namespace {

// Keeps the order of the list, so comparing the result checks the order of the shares as well as
// their names.
std::vector<std::string> SharePaths(KVX_NetEnumServer* server) {
  std::vector<std::string> paths;
  for (auto* item = server->GetShareList()->GetHead(); item != nullptr; item = item->GetNext())
    paths.push_back(item->GetPayload()->m_path);
  return paths;
}

// The text may stand anywhere in a line, so whatever else the log writes around it does not
// matter.
bool LogHas(KVX_NetEnumManager& manager, const std::string& text) {
  for (const std::string& line : manager.GetNetEnumLog()->GetLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(NetEnumManager, ListsAndMeasuresTheSharesOfEachHost) {
  QvSambaServer samba;
  // The sizes are given in KiB while the shares report bytes, hence the factor of 1024 in the
  // expectations below.
  samba.SetDiskFree(1048576, 262144);  // 1 GiB, 256 MiB free
  // Without a Samba server that can be started the test is skipped, not failed.
  if (!samba.Start({"data", "docs"})) GTEST_SKIP() << samba.Reason();
  const std::string live = "127.0.0.1:" + std::to_string(samba.Port());
  // A free port has no listener, so this host stands for a server that gives no answer.
  const std::string dead = "127.0.0.1:" + std::to_string(FreePort());

  KVX_NetEnumManager manager;
  // EnumNetwork() clears the results of an earlier run, so it comes before the host list and
  // StartProcess().
  ASSERT_EQ(manager.EnumNetwork(), 1);
  manager.SetHostList({live, dead});
  ASSERT_EQ(manager.StartProcess(KVX_NETENUM_HOSTS, 2, "Searching ..."), 1);
  EXPECT_EQ(manager.StartProcess(KVX_NETENUM_HOSTS, 2, "again"), 0);  // one run at a time
  // The workers run in the background; the results are read only after they have finished.
  manager.Wait();
  EXPECT_EQ(manager.GetProcessStatus(), 1u);
  EXPECT_EQ(manager.IsRunning(), 0);
  EXPECT_EQ(manager.GetProgress(), 100u);

  ASSERT_EQ(manager.GetServerCount(), 2u);
  KVX_NetEnumServer* server = nullptr;
  ASSERT_EQ(manager.GetServer(live.c_str(), &server), 1);
  EXPECT_EQ(server->GetStatus(), KVX_NETSERVER_LISTED);
  EXPECT_EQ(SharePaths(server), (std::vector<std::string>{samba.ShareName("data"), samba.ShareName("docs")}));
  for (auto* item = server->GetShareList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_NetEnumShare* share = item->GetPayload();
    EXPECT_EQ(share->m_measured, 1) << share->m_path;
    EXPECT_EQ(share->m_totalSpace, 1048576ull * 1024) << share->m_path;
    EXPECT_EQ(share->m_freeSpace, 262144ull * 1024) << share->m_path;
    EXPECT_EQ(share->m_selected, 1);
  }
  // The argument 0 counts every share, selected or not: 2 x 1 GiB. With 2 x 256 MiB free, that
  // makes 25 %.
  EXPECT_EQ(server->GetTotalDiskSpace(0), 2 * 1048576ull * 1024);
  EXPECT_DOUBLE_EQ(server->GetFreeSpacePercent(), 25.0);
  EXPECT_EQ(manager.GetTotalShares(), 2u);
  EXPECT_EQ(manager.GetSelectedShares(), 2u);

  // A host that does not answer still gets its entry in the list, with a status of its own and no
  // shares.
  ASSERT_EQ(manager.GetServer(dead.c_str(), &server), 1);
  EXPECT_EQ(server->GetStatus(), KVX_NETSERVER_NO_ANSWER);
  EXPECT_EQ(server->GetShareCount(), 0u);
  EXPECT_TRUE(LogHas(manager, dead + ": no answer"));

  // A new search starts from nothing.
  ASSERT_EQ(manager.EnumNetwork(), 1);
  EXPECT_EQ(manager.GetServerCount(), 0u);
  EXPECT_EQ(manager.GetNetEnumLog()->GetLineCount(), 0u);
}

TEST(NetEnumManager, StopAllEndsARunAndJoinsItsThreads) {
  QvSambaServer samba;
  if (!samba.Start({"data"})) GTEST_SKIP() << samba.Reason();
  // One server that answers among many ports that refuse: work for every worker.
  std::vector<std::string> hosts{"127.0.0.1:" + std::to_string(samba.Port())};
  // Makes 41 hosts in all for four workers, so the stop is likely to come while some are still
  // waiting.
  for (int i = 0; i < 40; ++i) hosts.push_back("127.0.0.1:" + std::to_string(FreePort()));
  KVX_NetEnumManager manager;
  ASSERT_EQ(manager.EnumNetwork(), 1);
  manager.SetHostList(hosts);
  ASSERT_EQ(manager.StartProcess(KVX_NETENUM_HOSTS, 4, "Searching ..."), 1);
  EXPECT_EQ(manager.StopAll(), 1);
  const uint32_t status = manager.GetProcessStatus();
  // The stop races with the run: 17 is a run that was stopped, 1 one that had already reached its
  // end.
  EXPECT_TRUE(status == 17 || status == 1) << status;
  // Hosts not reached before the stop may be missing from the list, so only the upper bound is
  // certain.
  EXPECT_LE(manager.GetServerCount(), hosts.size());
  // Every thread is gone: the manager runs again.
  ASSERT_EQ(manager.EnumNetwork(), 1);
  // An empty host list is a valid run that ends normally with status 1.
  manager.SetHostList({});
  ASSERT_EQ(manager.StartProcess(KVX_NETENUM_HOSTS, 1, ""), 1);
  manager.Wait();
  EXPECT_EQ(manager.GetProcessStatus(), 1u);
}

TEST(NetEnumManager, WorkersFollowTheProcessorsUpToFour) {
  struct Case {
    uint32_t cpus;
    uint32_t asked;
    uint32_t expected;
  } cases[] = {{2, 0, 2}, {16, 0, 4}, {1, 0, 1}, {16, 3, 3}, {2, 9, 4}};
  for (const Case& c : cases) {
    KVX_NetEnumManager manager;
    // The processor count has to be set before StartProcess(), which settles the number of
    // workers.
    manager.SetCpuCount(c.cpus);
    ASSERT_EQ(manager.EnumNetwork(), 1);
    ASSERT_EQ(manager.StartProcess(KVX_NETENUM_HOSTS, c.asked, ""), 1);
    // As the progress dialog does: follow the status, then search again.
    while (manager.IsRunning()) std::this_thread::yield();
    EXPECT_EQ(manager.GetWorkerCount(), c.expected) << c.cpus << " " << c.asked;
    // There is no Wait() in between: once IsRunning() answers 0, a new search must be accepted
    // straight away.
    EXPECT_EQ(manager.EnumNetwork(), 1);
  }
}

// Three servers built by hand: sizes, selection and sorting.
class NetEnumServers : public ::testing::Test {
 protected:
  struct ShareSpec {
    uint64_t total;
    uint64_t free;
    int selected;
  };
  // Builds a server whose shares are all marked as measured and named //host/s0, //host/s1 and so
  // on. It is listed under its host name, the key that GetServer() looks for.
  KVX_NetEnumServer* Add(const char* host, const char* comment, const std::vector<ShareSpec>& shares) {
    auto* server = new KVX_NetEnumServer();
    server->SetHostName(host);
    server->SetComment(comment);
    int n = 0;
    for (const ShareSpec& spec : shares) {
      auto* share = new KVX_NetEnumShare();
      share->m_path = std::string("//") + host + "/s" + std::to_string(n++);
      share->m_measured = 1;
      share->m_totalSpace = spec.total;
      share->m_freeSpace = spec.free;
      share->m_selected = spec.selected;
      server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
    }
    m_manager.GetServerList()->AddItemToTail(server, host);
    return server;
  }
  // Joins the item names in list order, so an expected order can be written as one string.
  std::string Order() {
    std::string order;
    for (auto* item = m_manager.GetServerList()->GetHead(); item != nullptr; item = item->GetNext())
      order += std::string(order.empty() ? "" : " ") + item->GetName();
    return order;
  }
  KVX_NetEnumManager m_manager;
};

TEST_F(NetEnumServers, SizesCountTheSelectedOrAllShares) {
  // The second share claims more free space than it has in total, which must not make its used
  // space wrap around below zero. The third is selected but, after the next line, not measured.
  KVX_NetEnumServer* server = Add("alpha", "", {{1000, 250, 1}, {1000, 1200, 0}, {0, 0, 1}});
  server->GetShareList()->GetTail()->GetPayload()->m_measured = 0;
  struct Case {
    int selectedOnly;
    // Over all shares, 750 + 0 is used and 250 + 1000 is free, the second share's free space being
    // held to its total. The selected ones leave just the first share's 1000, 750 and 250.
    uint64_t total, used, free;
  } cases[] = {{0, 2000, 750, 1250}, {1, 1000, 750, 250}};
  for (const Case& c : cases) {
    EXPECT_EQ(server->GetTotalDiskSpace(c.selectedOnly), c.total) << c.selectedOnly;
    EXPECT_EQ(server->GetUsedDiskSpace(c.selectedOnly), c.used) << c.selectedOnly;
    EXPECT_EQ(server->GetFreeDiskSpace(c.selectedOnly), c.free) << c.selectedOnly;
  }
  // 1250 of 2000, from the limited free space; the raw 1200 would give 72.5.
  EXPECT_DOUBLE_EQ(server->GetFreeSpacePercent(), 62.5);
  EXPECT_DOUBLE_EQ(server->GetMinFreeSpacePercent(), 25.0);  // the unmeasured share does not count
  // The unmeasured share still counts as selected, though it adds nothing to the sizes.
  EXPECT_EQ(server->GetSelectedShareCount(), 2u);

  KVX_List<unsigned long int> list;
  ASSERT_EQ(server->GetSelectedShares(&list), 1);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_STREQ(list.GetHead()->GetName(), "//alpha/s0");
  EXPECT_EQ(list.GetHead()->GetPayload(), 0ul);
  EXPECT_STREQ(list.GetTail()->GetName(), "//alpha/s2");

  // With no shares there is nothing to divide by, and the percentages must be 0.
  KVX_NetEnumServer empty;
  EXPECT_EQ(empty.GetTotalDiskSpace(0), 0u);
  EXPECT_DOUBLE_EQ(empty.GetFreeSpacePercent(), 0.0);
  EXPECT_DOUBLE_EQ(empty.GetMinFreeSpacePercent(), 0.0);
}

TEST_F(NetEnumServers, SelectionReachesEveryServer) {
  Add("alpha", "", {{10, 5, 1}, {10, 5, 0}});
  Add("beta", "", {{10, 5, 0}});
  EXPECT_EQ(m_manager.GetSelectedShares(), 1u);
  m_manager.SelectAllShares(1);
  EXPECT_EQ(m_manager.GetSelectedShares(), 3u);
  m_manager.SelectAllShares(0);
  EXPECT_EQ(m_manager.GetSelectedShares(), 0u);
  KVX_NetEnumServer* found = nullptr;
  EXPECT_EQ(m_manager.GetServer("beta", &found), 1);
  EXPECT_STREQ(found->GetHostName(), "beta");
  // Host names are matched with their case, and a null name is refused.
  EXPECT_EQ(m_manager.GetServer("Beta", &found), 0);
  EXPECT_EQ(m_manager.GetServer(nullptr, &found), 0);
}

TEST_F(NetEnumServers, SortModesOrderByTheirColumnThenByHostName) {
  // shares: gamma 3, alpha 1, beta 1; selected: gamma 1, alpha 1, beta 0
  // total (selected): gamma 100, alpha 400, beta 0; used: gamma 90, alpha 100, beta 0
  // free (selected): gamma 10, alpha 300, beta 0; free %: gamma 10, alpha 75, beta 50
  Add("gamma", "b-comment", {{100, 10, 1}, {0, 0, 0}, {0, 0, 0}});
  Add("alpha", "c-comment", {{400, 300, 1}});
  Add("beta", "a-comment", {{200, 100, 0}});
  // Modes come in pairs, the even one ascending and the odd one descending. Ties go by ascending
  // host name in both: with one share each, alpha stands before beta in modes 2 and 3.
  struct Case {
    unsigned long mode;
    const char* order;
  } cases[] = {
      {0, "alpha beta gamma"},  {1, "gamma beta alpha"},  {2, "alpha beta gamma"},  {3, "gamma alpha beta"},
      {4, "beta alpha gamma"},  {5, "alpha gamma beta"},  {6, "beta gamma alpha"},  {7, "alpha gamma beta"},
      {8, "beta gamma alpha"},  {9, "alpha gamma beta"},  {10, "beta gamma alpha"}, {11, "alpha gamma beta"},
      {12, "gamma beta alpha"}, {13, "alpha beta gamma"}, {14, "beta gamma alpha"}, {15, "alpha gamma beta"},
  };
  // Each sort starts from the order the previous one left, so ties must be settled by name and not
  // by position. In modes 12 and 13 beta stands in the middle with 50 % free although none of its
  // shares is selected, since the percentage counts all shares.
  for (const Case& c : cases) {
    ASSERT_EQ(m_manager.SortServers(c.mode), 1);
    EXPECT_EQ(Order(), c.order) << "mode " << c.mode;
  }
  EXPECT_EQ(m_manager.SortServers(16), 0);
  // The refused mode leaves the list as mode 15 sorted it.
  EXPECT_EQ(Order(), "alpha gamma beta");
  KVX_NetEnumServer* found = nullptr;
  EXPECT_EQ(m_manager.GetServer("gamma", &found), 1);  // items keep their names
}

}  // namespace
