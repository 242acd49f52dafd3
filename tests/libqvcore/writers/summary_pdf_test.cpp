/*
 * Writes summary PDFs and checks what a reader would see, with pdfinfo for the page count and
 * document fields and pdftotext for the words on the pages; both tools must be installed. WritePdf
 * takes a writer through Init, AddReportIndex, AddReport for each listed report and SaveReport.
 * The history test drives the writer itself and puts line charts on a page it adds. Texts are
 * looked up by presence and by their order, not compared with a stored layout.
 */
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdlib>
#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/writers/KVX_SizeReportSummaryPdf.h"
#include "libqvcore/writers/summary_fixture.h"

// fontconfig parses its configuration once per process and keeps it where
// the leak check cannot see it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Frees Cairo's static caches once after all tests, so that the leak check does not count them.
// Cairo requires that its objects are released by then, which holds because the writers are local
// to the tests.
class CairoCaches : public ::testing::Environment {
 public:
  void TearDown() override { cairo_debug_reset_static_data(); }
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto* const kCairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

// Returns 0 at the first step that fails. Saving comes last, so a failure before it does not reach
// SaveReport.
int WritePdf(QvSummaryFixture& f, const std::string& path, KVX_List<KVX_SizeReportInfo*>* list, uint32_t flags) {
  KVX_SizeReportSummaryPdf writer(&f.config, &f.user, &f.options, &f.stop);
  f.Prepare(&writer);
  if (!writer.Init("Quorvella Summary Report", flags, 30) || !writer.AddReportIndex(list)) return 0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    if (!writer.AddReport(static_cast<KVX_SizeReport*>(item->GetPayload()))) return 0;
  return writer.SaveReport(path.c_str());
}

std::string Output(const std::string& command) {
  std::string out;
  QvRunCommand(command, &out);
  return out;
}

// Gives 0 when pdfinfo lists no pages, for example because the file could not be read. The offset
// 6 is the length of "Pages:", and atoi skips the padding after it.
int Pages(const std::string& path) {
  std::string info = Output("pdfinfo '" + path + "'");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : atoi(info.c_str() + at + 6);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One field of pdfinfo's listing, without the padding.
std::string InfoField(const std::string& info, const std::string& name) {
  // The newline in front ties the name to the start of a line. The first line has none before it,
  // so the rfind with position 0 tests just the start of the text.
  size_t at = info.find("\n" + name + ":");
  if (at == std::string::npos) at = info.rfind(name + ":", 0);
  else ++at;
  if (at == std::string::npos) return "";
  at = info.find_first_not_of(' ', at + name.size() + 1);
  return info.substr(at, info.find('\n', at) - at);
}

TEST(SummaryPdf, DocumentPagesAndHostsChart) {
  QvWriterDir dir;
  QvSummaryFixture f;
  std::string path = dir.File("summary.pdf");
  ASSERT_EQ(WritePdf(f, path, &f.list, 0), 1);
  std::string info = Output("pdfinfo '" + path + "'");
  EXPECT_EQ(InfoField(info, "Title"), "Quorvella Summary Report");
  EXPECT_EQ(InfoField(info, "Subject"), "Disk Space Analysis, Disk Space Usage");
  EXPECT_EQ(InfoField(info, "Author"), "Quorvella");
  int pages = Pages(path);
  ASSERT_GE(pages, 4);  // the index and one page per report at least
  // With the same number for -f and -l, pdftotext extracts a single page. Title, date, product
  // name and address must therefore be on each page, which a search through the whole document
  // would not show.
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    std::string text = Output("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                              path + "' -");
    for (const char* part : {"Quorvella Summary Report", "2025-10-09", "Quorvella", "https://www.quorvella.example/"})
      EXPECT_TRUE(Has(text, part)) << part;
  }
  std::string all = Output("pdftotext -layout '" + path + "' -");
  for (const char* part : {"Disk Space Usage Per Server", "Servers and NAS Storage Devices",
                           "Analysis Reports Included in the Summary", "Disk C - Weekly", "Tom & Jerry's", "<b>x",
                           "Others (2)", "Music, Video", "DIR", "FILE", "1,234,567 Files"})
    EXPECT_TRUE(Has(all, part)) << part;

  KVX_List<KVX_SizeReportInfo*> oneHost;
  // With one host there is nothing to compare, so the chart per server disappears while the list
  // of servers stays.
  oneHost.AddItemToTail(f.reports[0].get(), 1u);
  ASSERT_EQ(WritePdf(f, path, &oneHost, 0), 1);
  all = Output("pdftotext -layout '" + path + "' -");
  EXPECT_FALSE(Has(all, "Disk Space Usage Per Server"));
  EXPECT_TRUE(Has(all, "Servers and NAS Storage Devices"));
}

TEST(SummaryPdf, HistoryLineChart) {
  QvWriterDir dir;
  QvSummaryFixture f;
  KVX_SizeReportSummaryPdf writer(&f.config, &f.user, &f.options, &f.stop);
  // Left without the category table, so that the figures looked for below come from the line
  // chart.
  f.Prepare(&writer, 0);
  ASSERT_EQ(writer.Init("Quorvella Summary Report", 0, 30), 1);
  // No index and no report is added in this test, so it provides the page for its charts itself.
  ASSERT_EQ(writer.GetDocument()->AddPage(), 1);
  KVX_List<uint64_t> one;
  one.AddItemToTail(5, "only");
  // A single value makes no line. The call still counts as a success, and the last check confirms
  // that not even the title was drawn.
  EXPECT_EQ(writer.AddLineChart("Single Day", 1, 30, &one), 1);  // nothing to draw
  KVX_List<uint64_t> days;
  days.AddItemToTail(5, "Day 1");
  days.AddItemToTail(12, "Day 2");
  days.AddItemToTail(40, "Day 3");
  ASSERT_EQ(writer.AddLineChart("Number Of Created Files During Last 30 Days", 1, 30, &days), 1);
  std::string path = dir.File("history.pdf");
  ASSERT_EQ(writer.SaveReport(path.c_str()), 1);
  std::string text = Output("pdftotext -layout '" + path + "' -");
  // 5, 12 and 40 add up to 57, with an average of 19. "50 Files" is not among the values: it is a
  // mark of the axis, which reaches beyond the maximum of 40.
  for (const char* part : {"Total:", "57 Files", "Average:", "19 Files", "Minimum:", "5 Files", "Maximum:", "40 Files",
                           "From:", "To:", "0 Files", "50 Files"})
    EXPECT_TRUE(Has(text, part)) << part;
  // The box reads forwards like the days: from the start of the window's
  // first day (29 days before today) to now.
  const size_t from = text.find("From:");
  const size_t to = text.find("To:");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_LT(from, to);
  // Comparing two positions shows that the first date after "From:" is the expected one, not just
  // that it occurs somewhere. 29 days before 2025-10-09 is 2025-09-10.
  EXPECT_EQ(text.find("2025-", from), text.find("2025-09-10", from)) << text;
  // The offset 5 is the length of "Time:"; the first character after it that is not a space must
  // begin the midnight time.
  const size_t fromTime = text.find("Time:", from);
  EXPECT_EQ(text.find_first_not_of(' ', fromTime + 5), text.find("00:00:00", fromTime)) << text;
  EXPECT_EQ(text.find("2025-", to), text.find("2025-10-09", to)) << text;
  EXPECT_FALSE(Has(text, "Single Day"));
}

TEST(SummaryPdf, UnwritableTarget) {
  QvWriterDir dir;
  QvSummaryFixture f;
  std::string path = dir.File("missing/summary.pdf");
  QvReportCapture capture;
  EXPECT_EQ(WritePdf(f, path, &f.list, 0), 0);
  EXPECT_TRUE(capture.Contains("Cannot write report file - " + path + ": No such file or directory"));
  // The writer must not create the folder that is not there, nor leave anything in the one above
  // it.
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
