// The report store used by many threads at once: adders with trimming,
// readers of cached reports, deletes, imports and users analyses. Run under
// ASan here and under TSan in a thread-sanitizer build. Afterwards the index
// and the report files must be in step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

namespace fs = std::filesystem;

// Failures the threads provoke (a report deleted under an analysis) are
// expected; keep them off the test output.
class QuietReports {
 public:
  QuietReports() { KVX_SetErrorCallback(&Count, &m_count); }
  ~QuietReports() { KVX_SetErrorCallback(nullptr, nullptr); }

 private:
  static int Count(tagKVX_ERROR_DESCR*, void* context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return 1;
  }
  std::atomic<int> m_count{0};
};

class StoreThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.Init());
    // Bytes of reports for the uploads, one report each: the store takes a
    // report once.
    for (int i = 0; i < 120; ++i) {
      KVX_SizeReport report(nullptr, config.User(), nullptr);
      QvReportSpec spec;
      spec.host = "uploaded-" + std::to_string(i);
      QvMakeReport(&report, spec);
      std::string path = home.File("upload-source.qvr");
      uint32_t error = 0;
      ASSERT_TRUE(report.Save(path.c_str(), nullptr, nullptr, &error));
      uploadBytes.push_back(QvReadBytes(path));
    }
  }

  int Import(uint32_t connection) {
    char path[4096];
    if (!store.GetUploadFileName(connection, path, sizeof(path))) return 0;
    QvWriteBytes(path, uploadBytes.at(nextUpload.fetch_add(1)));
    uint32_t error = 0, id = KVX_NO_ID;
    return store.ImportReport(0, connection, path, &error, &id);
  }

  // Every record's file loads, no two records share a file, and the folder
  // holds no report file without a record.
  void ExpectIndexAndFilesInStep() {
    std::set<std::string> files;
    std::vector<uint32_t> ids;
    {
      auto guard = store.GetGuard();
      for (auto* item = store.GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext()) {
        const std::string file = store.GetReportIndex()->GetReportFilePath(item->GetPayload());
        EXPECT_TRUE(files.insert(file).second) << file;
        ids.push_back(item->GetId());
      }
    }
    for (uint32_t id : ids) {
      KVX_SizeReport report(nullptr, config.User(), nullptr);
      EXPECT_TRUE(store.LoadReport(0, id, &report, nullptr)) << id;
    }
    std::set<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(config.ReportsDir()))
      if (entry.path().extension() == ".qvr") onDisk.insert(entry.path().string());
    EXPECT_EQ(onDisk, files);
  }

  QvTempHome home;
  QvStoreConfig config{home.Path()};
  KVX_SizeReportManager store{nullptr, config.User(), nullptr};
  std::vector<std::string> uploadBytes;
  std::atomic<size_t> nextUpload{0};
};

TEST_F(StoreThreads, ImportsAndNewReportsNeverShareAFile) {
  QuietReports quiet;
  std::atomic<int> added{0}, imported{0};
  std::thread adder([&] {
    for (int i = 0; i < 50; ++i)
      if (QvAddReport(&store) != KVX_NO_ID) ++added;
  });
  std::thread importer([&] {
    for (int i = 0; i < 100; ++i) imported += Import(1);
  });
  adder.join();
  importer.join();
  EXPECT_EQ(added.load(), 50);
  EXPECT_EQ(imported.load(), 100);
  EXPECT_EQ(store.GetReportCount(), 150u);
  ExpectIndexAndFilesInStep();
}

TEST_F(StoreThreads, EverythingAtOnceLeavesTheStoreInStep) {
  QuietReports quiet;
  config.User()->SetMaxReportsInDatabase(3);
  for (int i = 0; i < 3; ++i) QvAddReport(&store);
  std::atomic<bool> adding{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) QvAddReport(&store);
    });
  // Serialising cached reports, as the agent sends them.
  threads.emplace_back([&] {
    while (adding) {
      uint32_t id = store.GetReportIndex()->GetNextReportId();
      KVX_SizeReportManager::ReportRef report;
      if (id > 0 && store.GetReport(0, id - 1, &report)) {
        KVX_ConfigObj object("Report");
        std::lock_guard<std::mutex> use(report->use);
        report->report->Save(&object, nullptr);
        store.UnloadReport(0, id - 1);
      }
    }
  });
  threads.emplace_back([&] {
    while (adding) {
      uint32_t victim = KVX_NO_ID;
      {
        auto guard = store.GetGuard();
        auto* head = store.GetReportIndex()->GetHead();
        if (head != nullptr) victim = head->GetId();
      }
      if (victim != KVX_NO_ID) store.DeleteReport(0, victim, 1);
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 20 && adding; ++i) Import(2);
  });
  threads.emplace_back([&] {
    while (adding) {
      KVX_SizeReportView* created = nullptr;
      uint32_t viewId = KVX_NO_ID;
      {
        auto guard = store.GetGuard();
        if (!store.AddReportView(0, 0, 0, 0, "", &created)) continue;
        viewId = created->GetViewId();
      }
      KVX_SizeReportManager::ViewRef view;
      if (!store.GetReportView(viewId, &view)) continue;
      view->AnalyzeReports(nullptr, 1);
      KVX_ConfigObj object("ViewObj");
      view->Serialize(&object);
      store.DeleteReportView(viewId);
    }
  });
  threads[0].join();
  threads[1].join();
  adding = false;
  for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
  ExpectIndexAndFilesInStep();
}

// A FIFO at a report file's name is no report file: the analysis reads
// only regular files, so it never waits on one, and the store goes on.
TEST_F(StoreThreads, AFifoAtAReportsNameHoldsNoAnalysis) {
  QuietReports quiet;
  QvAddReport(&store);
  uint32_t slow = QvAddReport(&store);
  KVX_SizeReportView* created = nullptr;
  ASSERT_TRUE(store.AddReportView(0, 0, 0, 0, "", &created));
  uint32_t viewId = created->GetViewId();
  char path[4096];
  store.BuildReportFileName(slow, path, sizeof(path));
  fs::rename(path, std::string(path) + ".away");
  ASSERT_EQ(mkfifo(path, 0600), 0);

  std::atomic<int> analysed{-1};
  std::thread analysis([&] {
    KVX_SizeReportManager::ViewRef view;
    if (!store.GetReportView(viewId, &view)) return;
    analysed = view->AnalyzeReports(nullptr, 1);
  });
  // Nobody opens the FIFO's other end: the analysis ends by itself.
  analysis.join();
  EXPECT_EQ(analysed.load(), 0);  // the FIFO is no report file
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(QvAddReport(&store), 2u);
  EXPECT_TRUE(store.DeleteReportView(viewId));
}

}  // namespace
