// Report files whose totals are their own word: made from a one-file report
// the real tool wrote, one claims four billion files and carries a name
// block of hundreds of megabytes of short names (under the ratio a section
// is judged by), the other a run log of four million empty fields in a few
// kilobytes (every length and checksum right). What the tool, the client's
// download and a server's import by an account that may only add reports
// take for each is measured against what the honest report takes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/hostile_peer.h"
#include "common/qvr_bomb.h"
#include "e2e/report_files.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

// What a refusal may take beyond the honest report: far below the hundreds
// of megabytes either file would decode to.
constexpr uint64_t kMarginKb = 48 << 10;

// The tool run with args (its home home); its exit code and the most it held
// (kB), measured by the kernel for that one process.
struct ToolPeak {
  int exitCode = -1;
  uint64_t peakKb = 0;
};
ToolPeak RunToolPeak(const std::string& home, const std::vector<std::string>& args) {
  ToolPeak result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    setenv("QUORVELLA_HOME", home.c_str(), 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QV_QUORVELLA));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QV_QUORVELLA, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) return result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peakKb = static_cast<uint64_t>(usage.ru_maxrss);
  return result;
}

// The report's index record with its files set to files.
std::string WithFiles(const std::string& file, uint32_t files) {
  const std::string index = qv_bomb::IndexOf(file);
  KVX_ConfigObj record;
  KVX_SizeReportInfo info;
  if (index.empty() || !record.DecodeRecord(index.data(), index.size()) || !info.Deserialize(&record)) return "";
  info.SetTotalFiles(files);
  KVX_ConfigObj rewritten("ReportInfoObj");
  std::string bytes;
  if (!info.Serialize(&rewritten) || !rewritten.EncodeRecord(&bytes)) return "";
  return qv_bomb::ReplaceIndex(file, bytes);
}

// Four billion files, and a name block of raw bytes of short names that
// compresses by about 650 (under the 1,024 a section is judged by): runs
// of "a" names with a little and a half kilobyte of noise a megabyte.
std::string CountBomb(const std::string& honest, uint64_t raw) {
  std::mt19937 noise(7);
  const std::string frame = qv_bomb::FrameOf(raw, [&](char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (i & 1) ? '\0' : 'a';
    const size_t random = std::min<size_t>(n - 1, 1536);
    for (size_t i = 0; i < random; ++i) out[i] = static_cast<char>(3 + noise() % 253);
    out[n - 1] = '\0';
  });
  return qv_bomb::ReplaceSection(WithFiles(honest, 4000000000u), 6, frame, raw);
}

// The run log one record of fields empty leaves, every 1,500th named: the
// record's bytes as the codec writes a node and its leaves.
std::string LogBomb(const std::string& honest, uint64_t fields) {
  auto encode = [](int children, const char* leafName) {
    KVX_ConfigObj node("ErrorsObj");
    for (int i = 0; i < children; ++i) {
      KVX_Field* leaf = nullptr;
      node.AddField(leafName, &leaf, 1, 0);
    }
    std::string bytes;
    node.EncodeRecord(&bytes);
    return bytes;
  };
  const std::string none = encode(0, "");
  const std::string empty = encode(1, "").substr(none.size());
  const std::string named = encode(1, "x").substr(none.size());
  // The node's head with its child count written as the codec writes it.
  std::string head = none;
  const size_t count = head.rfind('0');
  head.replace(count, 1, std::to_string(fields));
  std::string record = head;
  for (uint64_t i = 0; i < fields; ++i) record += (i % 1500 == 0) ? named : empty;
  const uint64_t raw = record.size();
  size_t at = 0;
  const std::string frame = qv_bomb::FrameOf(raw, [&](char* out, size_t n) {
    memcpy(out, record.data() + at, n);
    at += n;
  });
  return qv_bomb::ReplaceSection(honest, 5, frame, raw);
}

struct Bomb {
  const char* name;
  std::string file;
  const char* reason;  // in the server's log and the peer's refusal
};

class ReportDecode : public QvReportFileTest {
 protected:
  void SetUp() override {
    QvReportFileTest::SetUp();
    ASSERT_TRUE(m_tree.File("one/only.txt", 1234));
    ASSERT_EQ(SaveReport("one", "honest"), Honest());
    const std::string honest = QvReadBytes(Honest());
    // Refused on what they claim, before a byte is decompressed.
    m_bombs.push_back({"count", CountBomb(honest, 384ull << 20), "more than its"});
    m_bombs.push_back({"log", LogBomb(honest, 4194000), "more than its"});
    // Within what its bytes may decode to: refused on the fields the log of
    // a run without errors may hold, before they are built.
    m_bombs.push_back({"lines", LogBomb(honest, 100000), "fields the report's totals"});
    for (Bomb& bomb : m_bombs) {
      ASSERT_FALSE(bomb.file.empty()) << bomb.name;
      ASSERT_LT(bomb.file.size(), 1u << 20) << bomb.name << ": a bomb of a few hundred kilobytes at most";
      ASSERT_TRUE(QvWriteBytes(Path(bomb), bomb.file));
    }
  }
  std::string Path(const Bomb& bomb) const { return m_tree.At(std::string("out/") + bomb.name + ".qvr"); }
  std::vector<Bomb> m_bombs;
};

TEST_F(ReportDecode, TheToolTakesLittleMoreForABombThanForItsHonestSource) {
  const ToolPeak honest = RunToolPeak(m_toolHome.Path(), {"-show_report", "-file", Honest()});
  ASSERT_EQ(honest.exitCode, 0);
  for (const Bomb& bomb : m_bombs) {
    SCOPED_TRACE(bomb.name);
    const ToolPeak refused = RunToolPeak(m_toolHome.Path(), {"-show_report", "-file", Path(bomb)});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_LT(refused.peakKb, honest.peakKb + kMarginKb) << "honest " << honest.peakKb << " kB";
    const QvToolRun said = RunBare({"-show_report", "-file", Path(bomb)});
    EXPECT_TRUE(QvHas(said.out, "Cannot load disk space analysis report file - " + Path(bomb))) << said.out;
  }
}

TEST_F(ReportDecode, AnImportByAnAccountThatMayOnlyAddReportsCostsTheServerLittle) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  auto adder = QvLoginAsAdder(m_server);
  ASSERT_NE(adder, nullptr);
  auto import = [&](const std::string& file, uint32_t* status, uint32_t* id) {
    return QvUploadAndImport(adder.get(), file, status, id);
  };
  uint32_t status = 0, id = KVX_NO_ID;
  // The honest source first: what an import takes at all.
  ASSERT_EQ(import(Honest(), &status, &id), 1);
  const uint64_t before = QvProcStatus(m_server.Process().Pid(), "VmHWM");
  for (const Bomb& bomb : m_bombs) {
    SCOPED_TRACE(bomb.name);
    id = KVX_NO_ID;
    EXPECT_EQ(import(Path(bomb), &status, &id), 0);
    EXPECT_EQ(id, KVX_NO_ID);
    EXPECT_TRUE(m_server.Process().WaitFor(bomb.reason)) << m_server.Process().Output();
  }
  EXPECT_LT(QvProcStatus(m_server.Process().Pid(), "VmHWM"), before + kMarginKb);
  ASSERT_FALSE(QvChildEnded(m_server.Process().Pid()));
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t listed = 0;
  ASSERT_TRUE(admin->GetReportIndex(0, &listed, &index));
  EXPECT_EQ(index.Count(), 1u) << "only the honest report is stored";
}

TEST_F(ReportDecode, TheClientsDownloadOfABombItsServerServesCostsLittle) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t status = 0, id = KVX_NO_ID;
  ASSERT_EQ(QvUploadAndImport(admin.get(), Honest(), &status, &id), 1);
  char served[4096] = {};
  ASSERT_TRUE(admin->GetReportFileName(id, served));
  for (const Bomb& bomb : m_bombs) {
    SCOPED_TRACE(bomb.name);
    // Swapped behind the server's back: what a hostile server hands over.
    ASSERT_TRUE(QvWriteBytes(served, bomb.file));
    const uint64_t before = QvPeakKb();
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    KVX_SizeReportLoader loader(nullptr, nullptr, nullptr, admin.get());
    ASSERT_EQ(loader.DownloadReport(id, &report), 1);
    loader.Wait(120000);
    EXPECT_NE(loader.GetProcessStatus(), 1u);
    EXPECT_LT(QvPeakKb(), before + kMarginKb);
  }
}

// The absolute bound holds for a file whose ratio is honest, and a setting
// raises it: the report of a folder of 20,000 files, refused under a bound
// below what it decodes to and loaded whole above it.
TEST_F(ReportDecode, TheAbsoluteBoundRefusesALargeReportAndItsSettingRaisesIt) {
  for (int i = 0; i < 20000; ++i)
    ASSERT_TRUE(m_tree.File("many/d" + std::to_string(i % 40) + "/a rather long file name " + std::to_string(i), 1));
  const std::string file = SaveReport("many", "many");
  ASSERT_FALSE(file.empty());
  const uint64_t saved = KVX_QvrGetDecodeLimit();
  KVX_QvrSetDecodeLimit(1u << 20);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(report.Load(file.c_str(), 1, nullptr, &error), 0);
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
  EXPECT_TRUE(QvHas(report.GetLoadFailure(), "decodes to more than")) << report.GetLoadFailure();
  KVX_QvrSetDecodeLimit(saved);
  EXPECT_EQ(report.Load(file.c_str(), 1, nullptr, &error), 1) << report.GetLoadFailure();
  EXPECT_EQ(report.GetSizeTree()->GetTotalFiles(), 20000u);
}

// Imports at once share one budget: while one holds its share, another that
// would pass the bound is refused in words, and taken once the first is done.
TEST(ReportImportShare, ImportsAtOnceShareOneBudget) {
  const uint64_t saved = KVX_QvrGetDecodeLimit();
  KVX_QvrSetDecodeLimit(64ull << 20);
  {
    const uint64_t file = 80u << 10;  // decodes to at most 40 MiB
    KVX_SizeReportManager::ImportShare first(file);
    ASSERT_TRUE(first.Taken());
    {
      KVX_SizeReportManager::ImportShare second(file);
      EXPECT_FALSE(second.Taken());
      KVX_SizeReportManager::ImportShare small(1024);  // its floor, 16 MiB
      EXPECT_TRUE(small.Taken());
    }
  }
  KVX_SizeReportManager::ImportShare again(80u << 10);
  EXPECT_TRUE(again.Taken());
  KVX_QvrSetDecodeLimit(saved);
}

}  // namespace
