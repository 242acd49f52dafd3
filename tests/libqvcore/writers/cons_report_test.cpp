// The consolidated report over scans of two trees (hosts "alpha" and
// "beta"): counts, the golden HTML page, the PDF's sections, the workbook's
// sheets, refused formats, an empty report, the category rows' limit and a
// write that fails part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/scan_fixture.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvcore/writers/KVX_SizeConsReport.h"
#include "libqvcore/writers/summary_fixture.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestle/scan/KVX_FileScanner.h"
#include "libtrestle/scan/KVX_SizeManager.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::unique_ptr<KVX_SizeManager> ScanTree(const std::string& root) {
  auto engine = std::make_unique<KVX_SizeManager>(nullptr, nullptr, nullptr);
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  // One scanning thread keeps the order in which files are met the same from run to run.
  command.SetMaxScanThreads(1);
  command.SetDscMode(KVX_DSC_EXACT);
  EXPECT_TRUE(engine->Init(&command) && engine->StartProcess());
  // The report may be read only after the scan has ended, so this waits without a time limit.
  // Reports are reached through the engine, so the caller has to keep it as long as it uses them.
  engine->Wait(KVX_INFINITE);
  return engine;
}

// Two scanned trees with the records of hosts alpha and beta, and a
// consolidated report on a fixed clock and machine.
struct ConsFixture {
  // Declared first and so destroyed last. The engines are likewise declared before cons, which
  // therefore goes away before the scans whose reports it was given.
  QvScanTempDir dir;
  KVP_Config config{135};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  std::unique_ptr<KVX_SizeManager> alpha;
  std::unique_ptr<KVX_SizeManager> beta;
  KVX_SizeConsReport cons{&config, &user, &options};

  ConsFixture() {
    setenv("TZ", "UTC", 1);
    tzset();
    config.SetProductPageUrl("https://www.quorvella.example/");
    const std::string a = dir.Path() + "/alpha";
    const std::string b = dir.Path() + "/beta";
    std::filesystem::create_directories(a + "/docs");
    std::filesystem::create_directories(b);
    // The sizes are chosen for easy sums: alpha has 12,000 bytes in three files and beta 2,300 in
    // two, 14,300 in five together. The files must exist before the scans below.
    QvWriteFile(a + "/docs/plan.txt", 4000);
    QvWriteFile(a + "/docs/notes.txt", 1000);
    QvWriteFile(a + "/photo.jpg", 7000);
    QvWriteFile(b + "/song.mp3", 2000);
    QvWriteFile(b + "/Tom & Jerry.txt", 300);
    alpha = ScanTree(a);
    beta = ScanTree(b);
    // Labels go on after the scan and replace what it recorded about the real machine and time,
    // which would differ on each run. The command name holds characters that HTML must escape.
    Label(alpha->GetSizeReport(), 1, "alpha", "Disk <C> & more", 1750000000);
    Label(beta->GetSizeReport(), 2, "beta", "Home", 1750100000);
    cons.SetFixedTime(KVX_UnixToAbsTime(kQvWriterNow, 0));
    // Machine and user are fixed for the same reason as the clock: the page is compared with a
    // golden file.
    cons.SetFixedMachine("testhost", "tester");
  }
  static void Label(KVX_SizeReport* report, uint32_t id, const char* host, const char* command, int64_t when) {
    report->SetReportId(id);
    report->SetHostName(host);
    report->SetCommandName(command);
    report->SetAbsTime(KVX_UnixToAbsTime(when, 0));
    char date[64];
    char time[64];
    tagKVX_DATE d;
    tagKVX_TIME t;
    // Date and time texts are made from the same fixed moment as the absolute time, so the three
    // agree wherever the report shows them.
    KVX_ConvertAbsTime(report->GetAbsTime(), &d, &t);
    report->SetDate(KVX_FormatDateString(&d, 0, "-", date, sizeof(date)));
    report->SetTime(KVX_FormatTimeString(&t, time, sizeof(time)));
  }
  // Modes 100 then 101 over both reports, alpha once more under 100.
  void ProcessAll() {
    for (uint32_t mode : {100u, 101u})
      for (KVX_SizeReport* report : {alpha->GetSizeReport(), beta->GetSizeReport()})
        ASSERT_EQ(cons.ProcessReport(report, report, mode), 1);
    ASSERT_EQ(cons.ProcessReport(alpha->GetSizeReport(), alpha->GetSizeReport(), 100), 1);
  }
};

// Asks the same function for the mode's description that the sheet name checks use, so no mode's
// wording is spelled out in these tests.
std::string Caption(uint32_t mode) { return std::string("Disk Space Usage Per ") + KVP_GetClsModeDescription(mode); }

TEST(ConsReport, CountsAndTheHtmlPage) {
  QvWriterDir out;
  ConsFixture f;
  f.ProcessAll();
  // Five calls to ProcessReport, yet two reports: one processed again, under another mode or the
  // same one, is not counted again in the report count or in the overall totals, 12,000 + 2,300
  // bytes.
  EXPECT_EQ(f.cons.GetReportCount(), 2u);
  EXPECT_EQ(f.cons.GetTotalFiles(), 5u);
  EXPECT_EQ(f.cons.GetTotalSpace(), 14300u);
  ASSERT_EQ(f.cons.GetClassifierList()->Count(), 2u);
  // Alpha twice under the extension mode: its files count twice there.
  KVX_SizeClassifier* extensions = nullptr;
  // The classifier is looked up by its mode, 100, and not by position; the list holds only two.
  ASSERT_EQ(f.cons.GetClassifierList()->GetItem(100u, &extensions), 1);
  // A classifier, unlike the overall totals, adds up each call made for its mode, so a caller that
  // passes a report twice under one mode gets its files twice: 26,300 bytes.
  EXPECT_EQ(extensions->GetTotalSpace(), 14300u + 12000u);

  std::string path = out.File("cons.html");
  ASSERT_EQ(f.cons.Save(path.c_str(), 0), 1);
  std::string html = QvReadAll(path);
  EXPECT_EQ(QvGoldenDiff("cons_report.html", html), "");
  EXPECT_TRUE(Has(html, "<div class='caption'>Quorvella Consolidated Report</div>"));
  EXPECT_TRUE(Has(html, "<div class='caption'>Disk Space Analysis Reports Included in Summary</div>"));
  EXPECT_TRUE(Has(html, "<td>Disk &lt;C&gt; &amp; more</td>"));
  // The whole caption element is searched for, so the same words elsewhere on the page cannot
  // match. The section of mode 100 must come before that of mode 101.
  size_t first = html.find("<div class='caption'>" + Caption(100) + "</div>");
  size_t second = html.find("<div class='caption'>" + Caption(101) + "</div>");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST(ConsReport, PdfPutsEachCategorySectionOnAPageOfItsOwn) {
  QvWriterDir out;
  ConsFixture f;
  f.ProcessAll();
  std::string path = out.File("cons.pdf");
  ASSERT_EQ(f.cons.Save(path.c_str(), 6), 1);
  std::string text;
  ASSERT_EQ(QvRunCommand("pdftotext -layout '" + path + "' -", &text), 0) << text;
  std::vector<std::string> pages;
  size_t start = 0;
  // pdftotext ends each page with a form feed, so each piece up to one is a page, and what follows
  // the last one is dropped.
  for (size_t at = text.find('\f'); at != std::string::npos; start = at + 1, at = text.find('\f', start))
    pages.push_back(text.substr(start, at - start));
  auto pageOf = [&](const std::string& part) {
    for (size_t i = 0; i < pages.size(); ++i)
      if (Has(pages[i], part)) return static_cast<int>(i);
    // A text found nowhere gives -1, which also fails the comparisons below: -1 is not above 0,
    // nor above the page of the section before it.
    return -1;
  };
  EXPECT_EQ(pageOf("Analysis Reports Included in Summary"), 0);
  EXPECT_EQ(pageOf("Disk Space Usage Per Server"), 0);
  int one = pageOf(Caption(100));
  int two = pageOf(Caption(101));
  // The report list and the first chart share page 0, so the first category section has to start
  // after it, and the second on a later page still.
  EXPECT_GT(one, 0);
  EXPECT_GT(two, one);
}

std::vector<std::string> SheetNames(const std::string& dir, const std::string& file) {
  std::string out;
  // Removing x first keeps sheets of a workbook unpacked earlier from mixing with this one's. The
  // folder stays behind afterwards, holding the workbook of the latest call.
  EXPECT_EQ(QvRunCommand("cd '" + dir + "' && rm -rf x && unzip -q -o '" + file + "' -d x", &out), 0) << out;
  EXPECT_EQ(QvRunCommand("cd '" + dir + "/x' && find . -name '*.xml' -o -name '*.rels' | xargs xmllint --noout", &out),
            0)
      << out;
  std::string workbook = QvReadAll(dir + "/x/xl/workbook.xml");
  std::vector<std::string> names;
  // Names are collected in the order the workbook lists its sheets, so comparing them checks the
  // order as well.
  std::regex sheet("<sheet name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(workbook.begin(), workbook.end(), sheet); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST(ConsReport, WorkbookSheetsPerModeAndAgainOnASecondSave) {
  QvWriterDir out;
  ConsFixture f;
  f.ProcessAll();
  ASSERT_EQ(f.cons.Save(out.File("one.xlsx").c_str(), 9), 1);
  // The same report object is saved twice, because names taken by the first save affect the
  // second: the mode sheets gain "_1" while "Summary" keeps its name. The first workbook must show
  // the plain names.
  ASSERT_EQ(f.cons.Save(out.File("two.xlsx").c_str(), 9), 1);
  std::string ext = std::string(KVP_GetClsModeDescription(100)) + "s";
  std::string cat = std::string(KVP_GetClsModeDescription(101)) + "s";
  EXPECT_EQ(SheetNames(out.Path(), "one.xlsx"), (std::vector<std::string>{"Summary", ext, cat}));
  EXPECT_EQ(SheetNames(out.Path(), "two.xlsx"), (std::vector<std::string>{"Summary", ext + "_1", cat + "_1"}));
  // Reads the folder that the last SheetNames call left behind, so this is the content of
  // two.xlsx.
  EXPECT_TRUE(Has(QvReadAll(out.Path() + "/x/xl/sharedStrings.xml"), "Disk Space Analysis Reports Included in Summary"));
}

TEST(ConsReport, RefusedFormatAndEmptyReport) {
  QvWriterDir out;
  ConsFixture f;
  {
    QvReportCapture capture;
    EXPECT_EQ(f.cons.Save(out.File("x.txt").c_str(), 1), 0);
    EXPECT_TRUE(capture.Contains("KVX_SizeConsReport::Save: invalid report format - 1"));
    // A refused format must not leave even an empty file.
    EXPECT_TRUE(out.List().empty());
  }
  std::string path = out.File("empty.html");
  // Nothing has been processed at this point. An empty report is still a valid one: it saves with
  // result 1 and shows zeros.
  ASSERT_EQ(f.cons.Save(path.c_str(), 0), 1);
  std::string html = QvReadAll(path);
  EXPECT_TRUE(Has(html, "<tr><td>Reports</td><td>0</td></tr>"));
  EXPECT_TRUE(Has(html, "<tr><td>Servers</td><td>0</td></tr>"));
  EXPECT_TRUE(Has(html, "<td style='padding-bottom: 10px;'>0</td></tr>"));
  // Without classifiers there is no category table, and without reports there are no rows, so the
  // "er" class of a first row is absent too.
  EXPECT_FALSE(Has(html, "class='categories'"));
  EXPECT_FALSE(Has(html, "<tr class='er'>"));
  ASSERT_EQ(f.cons.Save(out.File("empty.xlsx").c_str(), 9), 1);
  EXPECT_EQ(SheetNames(out.Path(), "empty.xlsx"), std::vector<std::string>{"Summary"});
  // For the PDF the test asks only that the save succeeds with no rows to lay out.
  ASSERT_EQ(f.cons.Save(out.File("empty.pdf").c_str(), 6), 1);
}

// Beyond the maximum the rest of the categories share one last row, so the
// rows still add up to the whole.
TEST(ConsReport, CategoryRowsBeyondTheMaximumGatherInOthers) {
  QvWriterDir out;
  ConsFixture f;
  // The row for the others counts towards the maximum. With three extensions and a limit of 2, one
  // category keeps its own row and the remaining two are gathered.
  f.cons.SetMaxCategories(2);
  ASSERT_EQ(f.cons.ProcessReport(f.alpha->GetSizeReport(), f.alpha->GetSizeReport(), 100), 1);
  ASSERT_EQ(f.cons.ProcessReport(f.beta->GetSizeReport(), f.beta->GetSizeReport(), 100), 1);
  std::string path = out.File("cons.html");
  ASSERT_EQ(f.cons.Save(path.c_str(), 0), 1);
  std::string html = QvReadAll(path);
  size_t table = html.find("class='categories'");
  ASSERT_NE(table, std::string::npos);
  // The search is cut to start at the category table, so rows of the tables before it cannot
  // match.
  std::string rows = html.substr(table);
  // JPG (7,000) first, then the two others (TXT 5,300 and MP3 2,000) together.
  EXPECT_TRUE(Has(rows, "<tr class='er'><td>JPG</td><td>1</td><td>6.84 KB</td><td>48.95 %</td>")) << rows;
  // TXT has three files and MP3 one, which makes 4 files and 7,300 bytes: 7,300 / 1,024 = 7.13 KB,
  // and 7,300 of 14,300 is 51.05 %. With JPG's 48.95 % the rows make up 100 %.
  EXPECT_TRUE(Has(rows, "<tr><td>Others (2)</td><td>4</td><td>7.13 KB</td><td>51.05 %</td>")) << rows;
}

TEST(ConsReport, AFailedWriteKeepsTheOldDocument) {
  QvWriterDir out;
  ConsFixture f;
  f.ProcessAll();
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Without this the first write past the limit would end the test program by signal instead of
  // returning an error to Save.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  for (uint32_t format : {0u, 6u, 9u}) {
    SCOPED_TRACE(format);
    std::string path = out.File("kept.doc");
    // Written while the normal limit is in force; each round starts again from the same old
    // content.
    QvWriteBytes(path, "old document");
    struct rlimit small = saved;
    // Low enough that each of the three formats outgrows it with the few rows of this fixture. The
    // hard limit is untouched, so the soft one can be raised again below.
    small.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = f.cons.Save(path.c_str(), format);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QvReadAll(path), "old document");
    // The old file must be the only entry, so a save that fails part way also has to remove any
    // temporary file it wrote beside the target.
    EXPECT_EQ(out.List(), std::vector<std::string>{"kept.doc"});
  }
  signal(SIGXFSZ, previous);
}

}  // namespace
