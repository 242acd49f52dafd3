// Report modes by their command line words, and the file names exports write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/KVP_ReportFiles.h"

namespace {

// Mode 5 is also the answer for an empty, unknown or null word, so a caller cannot tell "FULL"
// from a typing error by the result. "USER" and "fullx" check that the whole word has to match,
// not just its beginning.
TEST(ReportFiles, ModeWordsInAnyCase) {
  const struct {
    const char* word;
    uint32_t mode;
  } cases[] = {{"FULL", 5},        {"detailed", 5},     {"Summary", 0},   {"compact", 1},  {"CATEGORIES", 101},
               {"extensions", 100}, {"users", 103},      {"SIZE", 102},    {"attributes", 115},
               {"cdate", 107},      {"MDate", 108},      {"adate", 109},   {"cyear", 117},  {"myear", 118},
               {"AYEAR", 119},      {"", 5},             {"USER", 5},      {"fullx", 5},    {nullptr, 5}};
  for (const auto& c : cases) EXPECT_EQ(KVP_GetReportModeByName(c.word), c.mode) << (c.word ? c.word : "null");
}

// Formats 4 and 7 have no file extension and give null, so callers must test the result before
// building a name from it. They also count as not compressible.
TEST(ReportFiles, ExtensionsAndCompressibleFormats) {
  const struct {
    uint32_t format;
    const char* ext;
    int compressible;
  } cases[] = {{0, "html", 1}, {1, "txt", 1},  {2, "csv", 1},   {3, "qvr", 0},  {5, "xml", 1},
               {6, "pdf", 0},  {9, "xlsx", 0}, {14, "json", 1}, {4, nullptr, 0}, {7, nullptr, 0}};
  for (const auto& c : cases) {
    const char* ext = KVP_GetReportFileExt(c.format);
    if (c.ext == nullptr) EXPECT_EQ(ext, nullptr) << c.format;
    else EXPECT_STREQ(ext, c.ext) << c.format;
    EXPECT_EQ(KVP_IsReportCompressible(c.format), c.compressible) << c.format;
  }
}

// Runs in a scratch current directory so relative targets resolve there.
class ReportFileNames : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so the old one is saved before the change
  // and TearDown has to put it back.
  void SetUp() override {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    m_old = old;
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qvnames-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    std::filesystem::create_directory(m_dir + "/out");
  }
  void TearDown() override {
    // Leaves the scratch directory before deleting it. Otherwise the process would stay in a
    // removed directory and the getcwd of the next setup would fail.
    ASSERT_EQ(chdir(m_old.c_str()), 0);
    std::filesystem::remove_all(m_dir);
  }

  std::string m_old;
  std::string m_dir;
};

// "<prefix>quorvella_<kind>_<8 digits>_<6 digits>.<ext>"
bool IsDefaultName(const std::string& path, const std::string& prefix, const std::string& kind,
                   const std::string& ext) {
  // The 16 characters after the head are the 15 of the stamp and the dot before the extension:
  // "12345678_123456" plus ".". Checking the length first keeps the substr and index steps below
  // within the string.
  std::string head = prefix + "quorvella_" + kind + "_";
  if (path.size() != head.size() + 16 + ext.size() || path.compare(0, head.size(), head) != 0) return false;
  std::string stamp = path.substr(head.size(), 15);
  // Position 8 must hold the underscore and the others digits. The digits are not checked as a
  // real date or time, so the test does not depend on the clock.
  for (size_t i = 0; i < stamp.size(); ++i)
    if (i == 8 ? stamp[i] != '_' : (stamp[i] < '0' || stamp[i] > '9')) return false;
  return path.substr(head.size() + 15) == "." + ext;
}

TEST_F(ReportFileNames, TargetsResolveToAbsoluteFiles) {
  // An empty target or an existing folder, with or without a trailing slash, gets a made-up name
  // whose kind follows the mode: "out" with format 6 and mode 103 becomes
  // out/quorvella_users_<stamp>.pdf. The unknown mode 4242 falls back to "report". A named file
  // keeps its own extension whatever the format, as "any.name" does with format 5, and
  // "./out//named.csv" loses its extra parts.
  const struct {
    const char* target;
    uint32_t format;
    uint32_t mode;
    const char* file;  // relative to the scratch directory; for a default name its folder ("" or "out/")
    const char* kind;  // null for a named file
    const char* ext;
  } cases[] = {
      {"", 3, 5, "", "report", "qvr"},
      {"out", 0, 0, "out/", "summary", "html"},
      {"out/", 1, 1, "out/", "compact", "txt"},
      {"out", 6, 103, "out/", "users", "pdf"},
      {"out", 9, 119, "out/", "ayear", "xlsx"},
      {"out", 14, 4242, "out/", "report", "json"},
      {"result.qvr", 3, 5, "result.qvr", nullptr, nullptr},
      {"./out//named.csv", 2, 5, "out/named.csv", nullptr, nullptr},
      {"out/any.name", 5, 0, "out/any.name", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    char path[4096];
    // Starts at a value that is neither 0 nor 1, so the check below fails if the call does not set
    // it.
    int manage = -1;
    ASSERT_EQ(KVP_BuildReportFileNameEx2(135, c.format, c.mode, c.target, &manage, path, sizeof(path)), 1);
    EXPECT_EQ(manage, c.kind != nullptr ? 1 : 0);  // a made-up name must not replace a file
    if (c.kind == nullptr) EXPECT_EQ(std::string(path), m_dir + "/" + c.file);
    else EXPECT_TRUE(IsDefaultName(path, m_dir + "/" + c.file, c.kind, c.ext)) << path;
  }
  char path[4096];
  int manage = 0;
  // An absolute target must come back as it is, without the current directory put in front.
  ASSERT_EQ(KVP_BuildReportFileNameEx2(135, 3, 5, (m_dir + "/out/abs.qvr").c_str(), &manage, path, sizeof(path)), 1);
  EXPECT_EQ(std::string(path), m_dir + "/out/abs.qvr");
}

TEST_F(ReportFileNames, MissingDirectoryFailsWithAnError) {
  for (const char* target : {"missing/report.qvr", "missing/", "/nonexistent-qv/x.qvr"}) {
    SCOPED_TRACE(target);
    // A new capture for each target, so the count of exactly one error belongs to this call alone.
    QvReportCapture capture;
    // The text put in beforehand shows that a failed call empties the buffer and does not leave an
    // old path that a caller might go on to use.
    char path[4096] = "unchanged";
    int manage = 0;
    EXPECT_EQ(KVP_BuildReportFileNameEx2(135, 3, 5, target, &manage, path, sizeof(path)), 0);
    EXPECT_EQ(capture.CountAtLeast(KVX_LEVEL_ERROR), 1u);
    EXPECT_STREQ(path, "");
  }
  QvReportCapture capture;
  char path[4096];
  int manage = 0;
  // The folder exists, but format 4 has no extension, so no default name can be made.
  EXPECT_EQ(KVP_BuildReportFileNameEx2(135, 4, 5, "out", &manage, path, sizeof(path)), 0);  // no file format
  // Eight bytes cannot hold "result.qvr", let alone the directory before it, so the call has to
  // fail instead of returning a shortened path.
  char tiny[8];
  EXPECT_EQ(KVP_BuildReportFileNameEx2(135, 3, 5, "result.qvr", &manage, tiny, sizeof(tiny)), 0);
  // One error from each of the two calls above.
  EXPECT_EQ(capture.CountAtLeast(KVX_LEVEL_ERROR), 2u);
}

}  // namespace
