// What storing reports writes of the index: each report appends its own
// record to the index's journal, the index itself is written once (not once
// per report); a start reads the index and then the journal, a frame cut
// short by a crash ends it, and a delete writes the whole index again and the
// journal goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(ReportIndexJournal, StoredReportsAppendTheirRecordsAndAStartReadsThemAll) {
  constexpr uint32_t kReports = 12;
  QvTempHome home;
  QvStoreConfig config(home.Path());
  const std::string index = config.ReportsDir() + "/" + KVX_REPORT_INDEX_FILE;
  const std::string journal = config.ReportsDir() + "/" + KVX_REPORT_INDEX_JOURNAL;
  uint32_t first = KVX_NO_ID;
  {
    KVX_SizeReportManager store(nullptr, config.User(), nullptr);
    ASSERT_TRUE(store.Init());
    QvReportSpec spec;
    spec.host = "host-0";
    first = QvAddReport(&store, spec);
    ASSERT_NE(first, KVX_NO_ID);
    // The index as the first report left it is not written again by the
    // others: each appends its record.
    const ino_t written = InodeOf(index);
    ASSERT_NE(written, 0u);
    for (uint32_t i = 1; i < kReports; ++i) {
      spec.host = "host-" + std::to_string(i);
      ASSERT_NE(QvAddReport(&store, spec), KVX_NO_ID) << i;
    }
    EXPECT_EQ(InodeOf(index), written);
    EXPECT_TRUE(Exists(journal));
  }
  // A crash in the middle of an append leaves a frame cut short.
  {
    std::ofstream torn(journal, std::ios::binary | std::ios::app);
    torn.write("QVJ1\x40\x00\x00\x00\x01\x02", 10);
  }
  {
    KVX_SizeReportManager again(nullptr, config.User(), nullptr);
    ASSERT_TRUE(again.Init());
    EXPECT_EQ(again.GetReportIndex()->GetReportCount(), kReports);
    // A delete writes the whole index, and the journal goes with it.
    const ino_t before = InodeOf(index);
    uint32_t error = 0;
    ASSERT_TRUE(again.DeleteReports({first}, &error)) << error;
    EXPECT_NE(InodeOf(index), before);
    EXPECT_FALSE(Exists(journal));
  }
  KVX_SizeReportManager third(nullptr, config.User(), nullptr);
  ASSERT_TRUE(third.Init());
  EXPECT_EQ(third.GetReportIndex()->GetReportCount(), kReports - 1);
}
