// The report store while one of its reports is being read (for the cache)
// or written (a new report): the read or the write is held in progress, and
// meanwhile a login's end of a session (its views deleted), listings,
// lookups, another report's read and another store all go through. A second
// reader of the report being read waits for that read instead of reading
// it again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

// One side waits until the other opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

// The progress of a report write: its first report holds the write (the
// file open, half written) until the test lets it go.
class HeldWrite : public KVX_ProgressObjEx {
 public:
  HeldWrite(Gate* entered, Gate* release) : m_entered(entered), m_release(release) {}
  void SetProgress(uint32_t progress) override {
    if (!m_held.exchange(true)) {
      m_entered->Open();
      m_release->Wait();
    }
    KVX_ProgressObjEx::SetProgress(progress);
  }

 private:
  Gate* m_entered;
  Gate* m_release;
  std::atomic<bool> m_held{false};
};

class StoreHeldWork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.Init());
    QvReportSpec spec;
    spec.host = "held";
    held = QvAddReport(&store, spec);
    spec.host = "other";
    other = QvAddReport(&store, spec);
    ASSERT_NE(held, KVX_NO_ID);
    ASSERT_NE(other, KVX_NO_ID);
  }
  void TearDown() override { KVX_SizeReportManager::SetReadHook(nullptr); }

  // What a server does for other callers meanwhile; each must end while the
  // held work waits (a guard against a hang, not a measure of time). On a
  // hang the held work is let go, so the test ends.
  void ExpectTheStoreServes(const char* what, Gate* release) {
    auto served = std::async(std::launch::async, [&] {
      // A login that ends the account's oldest web session deletes its views.
      KVX_SizeReportManager::ViewRef view;
      std::string why;
      if (!store.AddSessionView(0, 0, 0, "", "session-1", "alice", &view, &why)) return "view: " + why;
      view.reset();
      if (!store.DeleteSessionViews("session-1")) return std::string("delete views");
      // Listings and lookups.
      KVX_List<KVX_SizeReportInfo*> copies;
      if (!store.GetReportIndex()->CopyReports(0, 0, 0, 0, nullptr, &copies) || copies.Count() < 2)
        return std::string("list");
      for (auto* item = copies.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
      if (!store.IsReportExists(0, other)) return std::string("lookup");
      // Another report read, another stored.
      KVX_SizeReportManager::ReportRef report;
      if (!store.GetReport(0, other, &report, &why)) return "read: " + why;
      QvReportSpec spec;
      spec.host = std::string("meanwhile-") + what;
      if (QvAddReport(&store, spec) == KVX_NO_ID) return std::string("store");
      return std::string();
    });
    if (served.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the store waited for the held " << what;
      release->Open();
    }
    EXPECT_EQ(served.get(), "") << what;
  }

  QvTempHome home;
  QvStoreConfig config{home.Path()};
  KVX_SizeReportManager store{nullptr, config.User(), nullptr};
  uint32_t held = KVX_NO_ID;
  uint32_t other = KVX_NO_ID;
};

TEST_F(StoreHeldWork, AReportReadHoldsNeitherTheStoreNorItsSecondReader) {
  Gate entered, release;
  std::atomic<int> reads{0};
  KVX_SizeReportManager::SetReadHook([&](uint32_t mode, uint32_t id) {
    if (mode != 0 || id != held) return;
    ++reads;
    entered.Open();
    release.Wait();
  });
  auto first = std::async(std::launch::async, [&] {
    KVX_SizeReportManager::ReportRef report;
    return store.GetReport(0, held, &report) ? report : nullptr;
  });
  entered.Wait();
  // A second reader of the same report waits for the read in progress.
  auto second = std::async(std::launch::async, [&] {
    KVX_SizeReportManager::ReportRef report;
    return store.GetReport(0, held, &report) ? report : nullptr;
  });
  ExpectTheStoreServes("read", &release);
  release.Open();
  const KVX_SizeReportManager::ReportRef a = first.get();
  const KVX_SizeReportManager::ReportRef b = second.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(reads.load(), 1);
  std::lock_guard<std::mutex> use(a->use);
  EXPECT_STREQ(a->report->GetHostName(), "held");
}

TEST_F(StoreHeldWork, AReportWriteHoldsNotTheStore) {
  Gate entered, release;
  HeldWrite progress(&entered, &release);
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  QvReportSpec spec;
  spec.host = "written";
  QvMakeReport(&report, spec);
  auto written = std::async(std::launch::async, [&] {
    uint32_t id = KVX_NO_ID;
    return store.AddReport(nullptr, &report, &id, &progress) ? id : KVX_NO_ID;
  });
  entered.Wait();
  ExpectTheStoreServes("write", &release);
  release.Open();
  const uint32_t id = written.get();
  ASSERT_NE(id, KVX_NO_ID);
  KVX_SizeReportManager::ReportRef stored;
  ASSERT_TRUE(store.GetReport(0, id, &stored));
  std::lock_guard<std::mutex> use(stored->use);
  EXPECT_STREQ(stored->report->GetHostName(), "written");
}

}  // namespace
