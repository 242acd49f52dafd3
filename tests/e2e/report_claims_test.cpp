// A report file whose name block claims gigabytes (one zstd frame of zeros
// in a few kilobytes, every length and checksum right), made from a report
// the real tool wrote over a generated folder, handed to each program that
// reads report files: the tool, a server's import by an account that may
// only add reports, and the client's download of a report the server
// serves. Each refuses it within a small bound of memory and goes on; the
// honest report of a large folder still loads everywhere.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/qvr_bomb.h"
#include "e2e/report_files.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"

namespace {

// What the bomb's name block decompresses to.
constexpr uint64_t kBombRaw = 7ull << 29;  // 3.5 GiB
// The memory a program may take while it refuses the bomb (or loads the
// honest report): far below what the name block claims.
constexpr uint64_t kCapMb = 768;

// A prefix that caps the tool's memory at mb: its address space without
// the sanitizers, else their own bound of what it holds (they reserve
// terabytes of address space they never use).
std::string MemoryCap(uint64_t mb) {
#if defined(__SANITIZE_ADDRESS__)
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS}:hard_rss_limit_mb=" + std::to_string(mb) + "\"";
#else
  return "prlimit --as=" + std::to_string(mb << 20);
#endif
}

class ReportClaims : public QvReportFileTest {
 protected:
  void SetUp() override {
    QvReportFileTest::SetUp();
    // A realistic folder, analysed by the tool itself.
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE(m_tree.File("data/d" + std::to_string(i % 60) + "/file " + std::to_string(i) + ".txt", i % 700));
    ASSERT_EQ(SaveReport("data", "honest"), Honest());
    const std::string honest = QvReadBytes(Honest());
    const std::string bomb = qv_bomb::NameBomb(honest, kBombRaw);
    ASSERT_FALSE(bomb.empty());
    ASSERT_LT(bomb.size(), honest.size() + (256u << 10)) << "a bomb of a few kilobytes more";
    ASSERT_TRUE(QvWriteBytes(Bomb(), bomb));
  }
  std::string Bomb() const { return m_tree.At("out/bomb.qvr"); }
};

TEST_F(ReportClaims, TheToolRefusesTheBombWithinASmallBoundAndShowsTheHonestReport) {
  const QvToolRun bomb = RunBare({"-show_report", "-file", Bomb()}, MemoryCap(kCapMb));
  EXPECT_NE(bomb.exitCode, 0) << bomb.out << bomb.err;
  EXPECT_TRUE(QvHas(bomb.out, "Cannot load disk space analysis report file - " + Bomb())) << bomb.out << bomb.err;
  EXPECT_FALSE(QvHas(bomb.err, "rss limit")) << bomb.err;
  const QvToolRun honest = RunBare({"-show_report", "-file", Honest()}, MemoryCap(kCapMb));
  EXPECT_EQ(honest.exitCode, 0) << honest.out << honest.err;
  EXPECT_TRUE(QvHas(honest.out, "3000 Files")) << honest.out;
}

TEST_F(ReportClaims, AnAccountThatMayOnlyAddReportsCannotStoreTheBombNorSinkTheServer) {
  AdminServer server;
  server.Process().LimitMemory(kCapMb);
  ASSERT_TRUE(server.Start());
  auto adder = QvLoginAsAdder(server);
  ASSERT_NE(adder, nullptr);
  auto import = [&](const std::string& file, uint32_t* status, uint32_t* id) {
    std::string upload;
    const int imported = QvUploadAndImport(adder.get(), file, status, id, &upload);
    if (imported >= 0) EXPECT_FALSE(std::filesystem::exists(upload)) << "an upload is stored or removed";
    return imported;
  };
  uint32_t status = 0, id = KVX_NO_ID;
  // Refused as the peer's: the answer names the reason, the log says it once.
  EXPECT_EQ(import(Bomb(), &status, &id), 0);
  EXPECT_EQ(id, KVX_NO_ID);
  // Still up and as it was: the administrator is served, the bomb is not listed.
  ASSERT_FALSE(QvChildEnded(server.Process().Pid())) << server.Process().Output();
  auto again = server.Login();
  ASSERT_NE(again, nullptr);
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t listed = 0;
  ASSERT_TRUE(again->GetReportIndex(0, &listed, &index));
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_TRUE(server.Process().WaitFor("more than a report holds")) << server.Process().Output();
  EXPECT_EQ(import(Honest(), &status, &id), 1);
  EXPECT_EQ(status, 1u);
  EXPECT_NE(id, KVX_NO_ID);
}

TEST_F(ReportClaims, TheClientsDownloadRefusesABombItsServerServes) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t status = 0, id = KVX_NO_ID;
  ASSERT_EQ(QvUploadAndImport(admin.get(), Honest(), &status, &id), 1);
  ASSERT_EQ(status, 1u);
  // The server's file is swapped for the bomb behind its back: what a
  // hostile server, or an administrator's copy, hands the client.
  char served[4096] = {};
  ASSERT_TRUE(admin->GetReportFileName(id, served));
  ASSERT_TRUE(QvWriteBytes(served, QvReadBytes(Bomb())));

  const uint64_t before = QvPeakKb();
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_SizeReportLoader loader(nullptr, nullptr, nullptr, admin.get());
  ASSERT_EQ(loader.DownloadReport(id, &report), 1);
  loader.Wait(120000);
  EXPECT_NE(loader.GetProcessStatus(), 1u);
  EXPECT_EQ(report.GetSizeTree()->GetItemList()->count, 0u);
  EXPECT_LT(QvPeakKb(), before + (kCapMb << 10)) << "the refusal took memory near what the file claims";

  // The honest file served again loads whole.
  ASSERT_TRUE(QvWriteBytes(served, QvReadBytes(Honest())));
  KVX_SizeReportLoader honest(nullptr, nullptr, nullptr, admin.get());
  ASSERT_EQ(honest.DownloadReport(id, &report), 1);
  honest.Wait(120000);
  EXPECT_EQ(honest.GetProcessStatus(), 1u) << honest.GetStatusString();
  EXPECT_EQ(report.GetSizeTree()->GetTotalFiles(), 3000u);
}

// A folder of a hundred thousand files: its report, made by the tool, is
// shown under the same bound and imported by the account that may add reports.
TEST_F(ReportClaims, AHundredThousandFilesStillLoadUnderTheBound) {
  for (int i = 0; i < 100000; ++i)
    ASSERT_TRUE(m_tree.File("big/dir" + std::to_string(i % 250) + "/item_" + std::to_string(i) + ".dat", i % 3));
  const std::string file = SaveReport("big", "big");
  ASSERT_FALSE(file.empty());
  const QvToolRun shown = RunBare({"-show_report", "-file", file}, MemoryCap(kCapMb));
  EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
  EXPECT_TRUE(QvHas(shown.out, "100000 Files")) << shown.out;
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t status = 0, id = KVX_NO_ID;
  ASSERT_EQ(QvUploadAndImport(admin.get(), file, &status, &id), 1);
  EXPECT_EQ(status, 1u);
}

}  // namespace
