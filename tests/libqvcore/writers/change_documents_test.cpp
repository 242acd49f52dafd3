// The six change documents: golden text, CSV and HTML pages, well-formed
// XML, the PDF's texts and page, the workbook's sheet and cells; formats
// without a document, a missing folder and a write that fails part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libqvcore/writers/summary_fixture.h"

namespace {

// A comparison of two reports of host "alpha" with three changes on paths
// holding "&", "<" and ",", one amount holding a comma, on a fixed clock.
struct ChangeFixture {
  // Members are built in this order and torn down in reverse, so config, options and user exist
  // before the reports that take their addresses and are destroyed after them.
  KVP_Config config{135};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  KVX_SizeReport first{&config, &user, &options};
  KVX_SizeReport second{&config, &user, &options};
  KVX_SizeChangeReport report{&config, &user, &options};

  ChangeFixture() {
    // Times in the documents must not depend on the time zone of the machine running the test;
    // tzset makes the C library take up the new TZ at once.
    setenv("TZ", "UTC", 1);
    tzset();
    config.SetProductPageUrl("https://www.quorvella.example/");
    first.SetAbsTime(KVX_UnixToAbsTime(1750000000, 0));
    second.SetAbsTime(KVX_UnixToAbsTime(1750100000, 0));
    first.SetCommandName("Disk & Data");
    first.SetHostName("alpha");
    first.SetUserName("tom");
    first.SetInputDescription("/srv/data, /srv/more <all>");
    // Percentages are measured against the first report's totals: 1,000,000 bytes for disk space
    // and file sizes, 100 files for file counts.
    first.SetTotalSpace(1000000);
    first.SetTotalFiles(100);
    second.SetTotalSpace(2300000);
    second.SetTotalFiles(120);
    report.UpdateResults(&first, &second);
    report.SetFixedTime(KVX_UnixToAbsTime(kQvWriterNow, 0));
    // The arguments are type, path and two values. Types 2 and 3 show the difference of the
    // values, here 1500 - 1000 and 1334 - 100, while type 6 shows the first value alone as its
    // size.
    report.AddChange(2, "/srv/data/Tom & Jerry", 1000, 1500);
    report.AddChange(6, "/srv/data/<new>,file.txt", 1234567, 1);
    report.AddChange(3, "/srv/data/old,x", 100, 1334);
  }
};

std::string Save(ChangeFixture& f, const QvWriterDir& dir, uint32_t format, const char* name) {
  std::string path = dir.File(name);
  // EXPECT rather than ASSERT, because ASSERT can only return from a void function. The path comes
  // back even when the save failed, so the caller's own checks still run.
  EXPECT_EQ(f.report.SaveReport(format, path.c_str()), 1) << name;
  return path;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ChangeDocuments, TextCsvAndHtmlMatchTheirGoldenFiles) {
  QvWriterDir dir;
  ChangeFixture f;
  struct Case {
    uint32_t format;
    const char* name;
  } cases[] = {{1, "change_report.txt"}, {2, "change_report.csv"}, {0, "change_report.html"}};
  for (int empty = 0; empty < 2; ++empty) {
    // The second pass reuses the fixture with its changes removed. It must come last, since
    // nothing puts the three changes back.
    if (empty) f.report.ClearAll();
    for (const Case& c : cases) {
      // Only the extension of the table's name is used, so the second pass gives
      // "change_empty.txt" beside "change_report.txt". The distinct names keep the first pass's
      // files on disk for the checks after the loop.
      std::string name = std::string(empty ? "change_empty" : "change_report") + strchr(c.name, '.');
      EXPECT_EQ(QvGoldenDiff(name, QvReadAll(Save(f, dir, c.format, name.c_str()))), "");
    }
  }
  // The parts the goldens hold, spelled out.
  std::string csv = QvReadAll(dir.File("change_report.csv"));
  // In CSV a comma inside a path turns into a full stop, so it cannot split the column. The size
  // is 1,234,567 / 1,048,576 = 1.18 MB, and 1,234,567 of 1,000,000 bytes is 123.46 %.
  EXPECT_TRUE(Has(csv, "New file: /srv/data/<new>.file.txt,+1.18 MB,+123.46 %\r\n"));
  // An amount keeps its thousands separator and is quoted instead. The percentage comes from file
  // counts: 1,234 more files against 100 in the first report.
  EXPECT_TRUE(Has(csv, "Directory file count increased: /srv/data/old.x,\"+1,234 Files\",+1234.00 %\r\n"));
  EXPECT_TRUE(Has(csv, "Input Dirs,/srv/data. /srv/more <all>\r\n"));
  std::string html = QvReadAll(dir.File("change_report.html"));
  // HTML escapes the markup characters but leaves the commas alone. The first row has the class
  // "er" and the second has none.
  EXPECT_TRUE(Has(html, "<tr class='er'><td>Directory disk space increased: /srv/data/Tom &amp; Jerry</td>"));
  EXPECT_TRUE(Has(html, "<tr><td>New file: /srv/data/&lt;new&gt;,file.txt</td>"));
  std::string empty = QvReadAll(dir.File("change_empty.html"));
  EXPECT_TRUE(Has(empty, "<div class='caption'>0 Changes Detected</div>"));
  // With no changes the heading row is followed directly by the end of the table.
  EXPECT_TRUE(Has(empty, "<th width=100>Percent</th></tr>\r\n</table>"));
}

TEST(ChangeDocuments, XmlIsWellFormedAndEscaped) {
  QvWriterDir dir;
  ChangeFixture f;
  std::string path = Save(f, dir, 5, "changes.xml");
  std::string out;
  // xmllint exits with 0 only when the document parses, and its messages are shown when it does
  // not.
  EXPECT_EQ(QvRunCommand("xmllint --noout '" + path + "'", &out), 0) << out;
  std::string xml = QvReadAll(path);
  EXPECT_TRUE(Has(xml, "\t<command-name>Disk &amp; Data</command-name>"));
  // Amount and percentage are attributes in single quotes and the description is the element's
  // text; the comma of the path stays as it was given.
  EXPECT_TRUE(Has(xml, "<change amount='+1,234 Files' percent='+1234.00 %'>Directory file count increased: /srv/data/old,x</change>"));
  EXPECT_TRUE(Has(xml, "Directory disk space increased: /srv/data/Tom &amp; Jerry"));
  f.report.ClearAll();
  path = Save(f, dir, 5, "empty.xml");
  EXPECT_EQ(QvRunCommand("xmllint --noout '" + path + "'", &out), 0) << out;
  // An empty list still writes the opening and closing tags of the changes element.
  EXPECT_TRUE(Has(QvReadAll(path), "<changes>\r\n</changes>\r\n</report>\r\n"));
}

TEST(ChangeDocuments, PdfIsALandscapeDocumentWithTheChanges) {
  QvWriterDir dir;
  ChangeFixture f;
  std::string path = Save(f, dir, 6, "changes.pdf");
  std::string text;
  // The final "-" sends the text to standard output, where QvRunCommand collects it. ASSERT stops
  // here, as the checks below would say nothing without that text.
  ASSERT_EQ(QvRunCommand("pdftotext -layout '" + path + "' -", &text), 0) << text;
  EXPECT_TRUE(Has(text, "Disk Space Analysis Change Report"));
  EXPECT_TRUE(Has(text, "3 Changes Detected"));
  EXPECT_TRUE(Has(text, "Tom & Jerry"));
  std::string info;
  ASSERT_EQ(QvRunCommand("pdfinfo '" + path + "'", &info), 0) << info;
  EXPECT_TRUE(Has(info, "Subject:         File Classification")) << info;
  std::smatch size;
  // The match refers to characters inside info, so info must stay unchanged while size is in use.
  ASSERT_TRUE(std::regex_search(info, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")));
  // Wider than high is all that landscape means here; no particular paper size is required.
  EXPECT_GT(std::stod(size[1]), std::stod(size[2]));
}

// Cells of the first worksheet by reference ("B12"), shared strings resolved.
std::map<std::string, std::string> SheetCells(const std::string& dir) {
  std::vector<std::string> strings;
  std::string shared = QvReadAll(dir + "/xl/sharedStrings.xml");
  // A string's index is its position in this table, so the items are collected in file order. The
  // pattern takes items with a single plain text element; one of another shape would be skipped
  // and shift the indexes after it.
  std::regex item("<si><t[^>]*>([^<]*)</t></si>");
  for (auto it = std::sregex_iterator(shared.begin(), shared.end(), item); it != std::sregex_iterator(); ++it)
    strings.push_back((*it)[1]);
  std::map<std::string, std::string> cells;
  std::string sheet = QvReadAll(dir + "/xl/worksheets/sheet1.xml");
  // Cells marked t="s" hold an index into the shared strings, not text. Cells of other kinds are
  // left out, so looking one up in the map gives an empty string.
  std::regex cell("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v></c>");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it)
    cells[(*it)[1]] = strings.at(std::stoul((*it)[2]));
  return cells;
}

TEST(ChangeDocuments, WorkbookHoldsTheChangeReportSheet) {
  QvWriterDir dir;
  ChangeFixture f;
  std::string path = Save(f, dir, 9, "changes.xlsx");
  std::string out;
  ASSERT_EQ(QvRunCommand("cd '" + dir.Path() + "' && unzip -q -o changes.xlsx -d x", &out), 0) << out;
  // The pipeline's result is that of xargs, which is not 0 when xmllint rejects a part.
  ASSERT_EQ(QvRunCommand("cd '" + dir.Path() + "/x' && find . -name '*.xml' -o -name '*.rels' | xargs xmllint --noout", &out), 0)
      << out;
  EXPECT_TRUE(Has(QvReadAll(dir.Path() + "/x/xl/workbook.xml"), "name=\"Change Report\""));
  std::map<std::string, std::string> cells = SheetCells(dir.Path() + "/x");
  // Title at row 3, six fields from row 6, then the changes' caption.
  EXPECT_EQ(cells["B3"], "Disk Space Analysis Change Report");
  // The six fields fill rows 6 to 11, so "Input Dirs", the last of them, lands in B11. The three
  // changes then take rows 16 to 18.
  EXPECT_EQ(cells["B5"], "Status");
  EXPECT_EQ(cells["B11"], "Input Dirs");
  EXPECT_EQ(cells["B13"], "3 Changes Detected");
  EXPECT_EQ(cells["B15"], "Description");
  EXPECT_EQ(cells["C15"], "Change");
  EXPECT_EQ(cells["D15"], "Percent");
  // SheetCells returns the text as it stands in the XML, entities included, hence "&amp;" here.
  EXPECT_EQ(cells["B16"], "Directory disk space increased: /srv/data/Tom &amp; Jerry");
  EXPECT_EQ(cells["D18"], "+1234.00 %");
}

TEST(ChangeDocuments, RefusedFormatsAndMissingFoldersWriteNothing) {
  QvWriterDir dir;
  ChangeFixture f;
  for (uint32_t format : {3u, 14u}) {
    QvReportCapture capture;
    EXPECT_EQ(f.report.SaveReport(format, dir.File("x").c_str()), 0);
    EXPECT_TRUE(capture.Contains("KVX_SizeChangeReport::SaveReport: unsupported report format - " +
                                 std::to_string(format)));
  }
  // The parent folders do not exist, and a save is expected to fail rather than create them.
  std::string missing = dir.File("no/such/report.html");
  QvReportCapture capture;
  EXPECT_EQ(f.report.SaveReport(0, missing.c_str()), 0);
  EXPECT_TRUE(capture.Contains("KVX_SizeChangeReportHtml::SaveReport: Cannot create report file - " + missing));
  // For the other formats just the result is checked; the message is compared for HTML alone.
  for (uint32_t format : {1u, 2u, 5u, 6u, 9u}) EXPECT_EQ(f.report.SaveReport(format, missing.c_str()), 0);
  EXPECT_TRUE(dir.List().empty());
}

// A write stopped by the file size limit leaves the old document whole and
// no partial one beside it, in every format.
TEST(ChangeDocuments, AFailedWriteKeepsTheOldDocument) {
  QvWriterDir dir;
  ChangeFixture f;
  // The three changes of the fixture could fit into a small document. The 400 more, with long
  // paths, push each format past the limit set below.
  for (int i = 0; i < 400; ++i)
    f.report.AddChange(5, ("/srv/data/a fairly long directory name number " + std::to_string(i)).c_str(), 4096, 3);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write fail with an error that SaveReport can report.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  for (uint32_t format : {0u, 1u, 2u, 5u, 6u, 9u}) {
    SCOPED_TRACE(format);
    std::string path = dir.File("kept.doc");
    QvWriteBytes(path, "old document");
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so an ordinary process may raise the
    // soft one again.
    small.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = f.report.SaveReport(format, path.c_str());
    // The limit holds for the whole process, so it is lifted before the checks and before the next
    // round writes its old document.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QvReadAll(path), "old document");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"kept.doc"});
  }
  signal(SIGXFSZ, previous);
}

}  // namespace
