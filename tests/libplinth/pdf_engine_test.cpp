// The PDF engine, read back with poppler's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfFont.h"
#include "libplinth/pdf/KVX_PdfLineChart.h"
#include "libplinth/pdf/KVX_PdfPieChart.h"
#include "libplinth/pdf/KVX_PdfTable.h"

// fontconfig parses its configuration once per process and keeps it where
// the leak check cannot see it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// cairo keeps resolved fonts for the process's life; emptying its caches at
// the end lets the leak check see only what the engine itself holds.
class CairoCaches : public ::testing::Environment {
 public:
  void TearDown() override { cairo_debug_reset_static_data(); }
};
// The variable exists to have the registration run before main. GoogleTest owns the object and
// calls its TearDown after the last test.
const auto* const kCairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

// A scratch folder that lives as long as the object. The tests declare it before their document,
// so the folder is removed after the document is gone.
class PdfDir {
 public:
  PdfDir() {
    std::string pattern = "/tmp/qvpdf-XXXXXX";
    // mkdtemp fills in the X's inside the string's own buffer. If it fails, path stays empty.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~PdfDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string File(const char* name) const { return path + "/" + name; }
  std::string path;
};

// Returns what the command printed, errors included, so a missing tool shows up in the text of a
// failed check. The exit status is dropped, and a pipe that cannot be opened gives an empty
// string.
std::string Shell(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

// First and last page are the same number, which limits pdftotext to one page; the final "-" sends
// the text to standard output.
std::string PageText(const std::string& file, int page) {
  return Shell("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + file + "' -");
}

int PageCount(const std::string& file) {
  std::string info = Shell("pdfinfo '" + file + "'");
  size_t at = info.find("Pages:");
  // Skips the 6 characters of "Pages:", and atoi passes over the blanks before the number. Output
  // without that line counts as 0 pages, so a file pdfinfo cannot read fails the page check.
  return at == std::string::npos ? 0 : atoi(info.c_str() + at + 6);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The ASSERT leaves only this helper when it fails, not the test that called it; the test goes on
// with a document that was not set up.
void InitDocument(KVX_PdfDocument& document, const char* title = "Engine Test") {
  ASSERT_EQ(document.Init(0, title, "Quorvella", "Disk Space Analysis, Disk Space Usage", "DejaVu Sans",
                          "DejaVu Sans"),
            1);
  document.SetHeaderLeft("Header Left Text");
  document.SetHeaderRight("2025-10-09");
  document.SetFooterLeft("Footer Left Text");
  document.SetFooterRight("https://www.quorvella.example/");
}

TEST(PdfEngine, LongTableRepeatsItsHeaderAndPageTexts) {
  PdfDir dir;
  std::string path = dir.File("table.pdf");
  KVX_PdfDocument document;
  InitDocument(document);
  ASSERT_EQ(document.AddPage(), 1);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be read as one escape.
  KVX_PdfTable table(&document, "Gr\xC3\xB6\xC3\x9F" "e und \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", 1);
  // Columns go between OpenHeader and CloseHeader, cells between OpenRow and CloseRow, and Close
  // comes after the last row.
  ASSERT_EQ(table.OpenHeader(18), 1);
  ASSERT_EQ(table.AddColumn(0, "Item Name"), 1);
  ASSERT_EQ(table.AddColumn(80, "Files"), 1);
  ASSERT_EQ(table.AddColumn(120, "Share"), 1);
  ASSERT_EQ(table.CloseHeader(), 1);
  // Enough rows for at least three pages, so there is a page between the first and the last to
  // check for the repeated header.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(table.OpenRow(), 1);
    // Row 7 holds the byte 0xFF, which no UTF-8 text can contain. The other rows use a temporary
    // string that lives until the call has returned.
    ASSERT_EQ(table.AddDataText(i == 7 ? "bad\xFFname" : ("row-" + std::to_string(i)).c_str()), 1);
    ASSERT_EQ(table.AddDataString("%d", i * 3), 1);
    // Runs from 0 to 99.5. Row 3 gives 3 / 2.0 = 1.5, the "1.50 %" looked for on the first page.
    ASSERT_EQ(table.AddDataProgress(68, i / 2.0), 1);
    // The table has three columns, so a fourth cell is refused, and the row must still close
    // normally.
    EXPECT_EQ(table.AddDataText("one cell too many"), 0);
    ASSERT_EQ(table.CloseRow(), 1);
  }
  ASSERT_EQ(table.Close(), 1);
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing before Save
  ASSERT_EQ(document.Save(path.c_str()), 1);

  std::string info = Shell("pdfinfo '" + path + "'");
  EXPECT_TRUE(Has(info, "Engine Test")) << info;
  EXPECT_TRUE(Has(info, "Disk Space Analysis, Disk Space Usage")) << info;
  int pages = PageCount(path);
  ASSERT_GE(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    std::string text = PageText(path, page);
    // The last part is a column title: it must appear on each page and not just where the table
    // starts.
    for (const char* part : {"Header Left Text", "2025-10-09", "Footer Left Text", "https://www.quorvella.example/",
                             "Item Name"})
      EXPECT_TRUE(Has(text, part)) << part;
  }
  std::string first = PageText(path, 1);
  EXPECT_TRUE(Has(first, "Gr\xC3\xB6\xC3\x9F" "e und \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"));
  EXPECT_TRUE(Has(first, "bad\\xFFname"));  // the byte as its mark, as the text report shows it
  EXPECT_TRUE(Has(first, "1.50 %"));
  std::string all = Shell("pdftotext '" + path + "' -");
  // The last row must be there, so no rows were lost at the page breaks.
  EXPECT_TRUE(Has(all, "row-199"));
}

TEST(PdfEngine, CellsWrapAndWideTablesShrink) {
  PdfDir dir;
  std::string path = dir.File("wrap.pdf");
  KVX_PdfDocument document;
  InitDocument(document);
  // No page was added before, so the table has to manage with a document that has only been
  // through Init.
  KVX_PdfTable table(&document, "Wrapped", 0);
  ASSERT_EQ(table.OpenHeader(18), 1);
  ASSERT_EQ(table.AddColumn(400, "Path"), 1);
  ASSERT_EQ(table.AddColumn(400, "Status"), 1);  // 800 points on a 523-point page
  ASSERT_EQ(table.CloseHeader(), 1);
  ASSERT_EQ(table.OpenRow(), 1);
  ASSERT_EQ(table.AddDataText("first-word second-word third-word fourth-word fifth-word sixth-word seventh-word "
                              "eighth-word ninth-word tenth-word"),
            1);
  ASSERT_EQ(table.AddDataStatus(4), 1);
  ASSERT_EQ(table.CloseRow(), 1);
  ASSERT_EQ(table.OpenRow(), 1);
  // The status is refused and the row gets no cell at all, yet it can be closed.
  EXPECT_EQ(table.AddDataStatus(6), 0);
  ASSERT_EQ(table.CloseRow(), 1);
  ASSERT_EQ(table.Close(), 1);
  ASSERT_EQ(document.Save(path.c_str()), 1);
  std::string text = Shell("pdftotext '" + path + "' -");
  EXPECT_TRUE(Has(text, "first-word")) << text;
  EXPECT_TRUE(Has(text, "tenth-word")) << text;
  // pdftotext ends each drawn line with a line break, so finding these eight words in one run
  // would mean the cell was not wrapped. The two checks before it show that neither end of the
  // text was lost.
  EXPECT_FALSE(Has(text, "first-word second-word third-word fourth-word fifth-word sixth-word seventh-word eighth-word"));
}

TEST(PdfEngine, PieAndLineCharts) {
  PdfDir dir;
  std::string path = dir.File("charts.pdf");
  KVX_PdfDocument document;
  InitDocument(document);
  ASSERT_EQ(document.AddPage(), 1);

  KVX_PdfPieChart pie(&document, "Shares", 3, 0, 0);
  // A negative value, a NaN and an infinity have no share of a circle and are refused one by one;
  // the pie stays usable for the values that follow.
  for (auto value : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) EXPECT_EQ(pie.AddValue("x", value, 0.0), 0);
  // The values add up to 10000, which makes the shares easy to read: 5000 is 50.00 % and, divided
  // by 1024, 4.88 KB. The two tiny ones make 50 together, or 0.50 %.
  const std::pair<const char*, double> values[] = {{"Large", 5000}, {"Medium", 3000}, {"Small", 1950},
                                                   {"Tiny A", 30}, {"Tiny B", 20}};
  for (const auto& v : values) ASSERT_EQ(pie.AddValue(v.first, v.second, 0.0), 1);
  ASSERT_EQ(pie.Close(), 1);

  KVX_PdfPieChart few(&document, "Four Slices At Most", 1, 120, 2);
  for (const auto& v : values) ASSERT_EQ(few.AddValue(v.first, v.second, 0.0), 1);
  ASSERT_EQ(few.Close(), 1);

  KVX_PdfPieChart empty(&document, "Nothing To Show", 3, 0, 0);
  // Zero is accepted, unlike a negative value, but leaves a total of zero to take shares of. Close
  // must still succeed and the title must be drawn.
  ASSERT_EQ(empty.AddValue("zero", 0, 0.0), 1);
  EXPECT_EQ(empty.Close(), 1);

  KVX_PdfLineChart line(&document, "Created Files", 100);
  line.SetLegendWidth(140);
  line.SetMinValue(0);
  line.SetMaxValue(50);
  line.SetYLabelsSuffix(" Files");
  ASSERT_EQ(line.AddLegendField("Total:", "57 Files"), 1);
  // The refused value must not spoil the chart, which takes three good ones next.
  EXPECT_EQ(line.AddValue(std::nan(""), "bad"), 0);
  for (auto v : {5.0, 12.0, 40.0}) ASSERT_EQ(line.AddValue(v, "Day"), 1);
  ASSERT_EQ(line.Close(), 1);
  // Closed without a single value, so there is no line to draw and no range to derive from data.
  KVX_PdfLineChart bare(&document, "No Values", 50);
  EXPECT_EQ(bare.Close(), 1);
  ASSERT_EQ(document.Save(path.c_str()), 1);

  std::string text = Shell("pdftotext -layout '" + path + "' -");
  // "Others (2)" gathers the two tiny values and "Others (3)" those and "Small". The count in
  // brackets is the number of values merged.
  for (const char* part : {"Shares", "Large", "4.88 KB", "50.00 %", "Others (2)", "0.50 %", "Others (3)",
                           "Nothing To Show", "Created Files", "57 Files", "50 Files", "No Values"})
    EXPECT_TRUE(Has(text, part)) << part;
  // Merged values lose their own names, in both pies.
  EXPECT_FALSE(Has(text, "Tiny A"));
}

// A pie's legend names each slice whole, over as many lines as it needs
// beside its value; a name past six lines ends cut on the sixth, and the
// charts after it still start below the legend.
TEST(PdfEngine, PieLegendLabelsWrapWhole) {
  PdfDir dir;
  const std::string path = dir.File("legend.pdf");
  KVX_PdfDocument document;
  InitDocument(document);
  const std::string longName = "Medium-Sized Files (100 KB ... 10 MB) kept on the archive shares of the northern "
                               "region";
  std::string endless;
  // 80 numbered words, far more than six lines hold, so the text shows which end was cut: "word0"
  // must be there and "word79" must not.
  for (int i = 0; i < 80; ++i) endless += "word" + std::to_string(i) + " ";
  KVX_PdfPieChart pie(&document, "Sizes", 3, 0, 0);
  // The total is 10000, so this slice is 60.00 %, and 6000 / 1024 gives 5.86 KB.
  ASSERT_EQ(pie.AddValue(longName.c_str(), 6000, 0.0), 1);
  ASSERT_EQ(pie.AddValue(endless.c_str(), 3000, 0.0), 1);
  ASSERT_EQ(pie.AddValue("Small", 1000, 0.0), 1);
  ASSERT_EQ(pie.Close(), 1);
  KVX_PdfPieChart after(&document, "The Chart After", 3, 0, 0);
  ASSERT_EQ(after.AddValue("One", 1, 0.0), 1);
  ASSERT_EQ(after.Close(), 1);
  ASSERT_EQ(document.Save(path.c_str()), 1);
  // One line of words: where a name was broken is no matter.
  std::string words;
  // Each run of blanks, line breaks and form feeds, which pdftotext puts after a page, becomes one
  // blank. A name wrapped over several lines can then be found as it was given.
  for (char c : Shell("pdftotext '" + path + "' -")) {
    if (c != ' ' && c != '\n' && c != '\f') words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  EXPECT_TRUE(Has(words, longName)) << words;
  EXPECT_TRUE(Has(words, "5.86 KB") && Has(words, "60.00 %")) << words;
  EXPECT_TRUE(Has(words, "word0 word1")) << words;
  EXPECT_FALSE(Has(words, "word79")) << words;
  EXPECT_TRUE(Has(words, "The Chart After")) << words;
}

// Value labels are drawn whole, and an axis of counts reads whole numbers;
// an axis of fractions keeps its decimals.
TEST(PdfEngine, LineChartLabelsAndAxis) {
  struct Case {
    const char* name;
    double low, high;
    std::vector<double> values;
    const char* suffix;
    // The counts span 6916 - 6894 = 22, and five equal steps of 4.4 would put 6911.60 on the axis.
    // Whole steps of 5 give 6894, 6899 and so on up to 6919, past the maximum that was set. The
    // fractions keep 20 / 5 = 4.00.
    std::vector<std::string> shows;
    std::vector<std::string> never;
  } cases[] = {
      {"counts", 6894, 6916, {6904, 6905, 6906}, " Files", {"6894 Files", "6899 Files", "6919 Files"},
       {"6911.60 Files", ".00 Files"}},
      {"fractions", 0, 20, {1.5, 7.25, 10}, " MB", {"4.00 MB", "20.00 MB"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfDir dir;
    const std::string path = dir.File("line.pdf");
    KVX_PdfDocument document;
    InitDocument(document);
    KVX_PdfLineChart line(&document, "History", 90);
    line.SetMinValue(c.low);
    line.SetMaxValue(c.high);
    line.SetYLabelsSuffix(c.suffix);
    for (size_t i = 0; i < c.values.size(); ++i) {
      const std::string label = "2026-12-14 07:3" + std::to_string(i) + ":25";
      ASSERT_EQ(line.AddValue(c.values[i], label.c_str()), 1);
    }
    ASSERT_EQ(line.Close(), 1);
    ASSERT_EQ(document.Save(path.c_str()), 1);
    const std::string text = Shell("pdftotext '" + path + "' -");
    for (const char* label : {"2026-12-14 07:30:25", "2026-12-14 07:31:25", "2026-12-14 07:32:25"})
      EXPECT_TRUE(Has(text, label)) << label << "\n" << text;
    // Three dots would be the sign of a shortened label; none of the texts given here contains
    // them.
    EXPECT_FALSE(Has(text, "...")) << text;
    for (const std::string& part : c.shows) EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
    for (const std::string& part : c.never) EXPECT_FALSE(Has(text, part)) << part << "\n" << text;
  }
}

TEST(PdfEngine, FontsFallBackToDejaVu) {
  struct Case {
    const char* family;
    int bold;
    // The family expected after any fallback. An unknown, empty or null name ends at DejaVu Sans,
    // while Lato must be installed to be drawn as itself.
    const char* drawn;
  } cases[] = {{"DejaVu Sans", 1, "DejaVu Sans"}, {"Lato", 0, "Lato"}, {"No Such Family 42", 0, "DejaVu Sans"},
               {"", 0, "DejaVu Sans"}, {nullptr, 1, "DejaVu Sans"}};
  for (const Case& c : cases) {
    KVX_PdfFont font(c.family, c.bold);
    EXPECT_TRUE(font.IsValid());
    EXPECT_STREQ(font.GetFamily(), c.drawn);
  }
}

TEST(PdfEngine, SaveNeverLeavesPartialFiles) {
  PdfDir dir;
  {
    KVX_PdfDocument document;
    EXPECT_EQ(document.AddPage(), 0);  // before Init
    EXPECT_EQ(document.Save(dir.File("never.pdf").c_str()), 0);
  }
  std::string kept = dir.File("kept.pdf");
  std::ofstream(kept) << "old";
  {
    KVX_PdfDocument document;
    InitDocument(document);
    ASSERT_EQ(document.AddPage(), 1);
    // A missing folder is not created on the way; the save fails.
    EXPECT_EQ(document.Save(dir.File("missing/out.pdf").c_str()), 0);
    // Without write permission no new file can be made in the folder. Root is not bound by that,
    // so the result and the old content are checked only for other users.
    chmod(dir.path.c_str(), 0500);
    int result = document.Save(kept.c_str());
    // Given back at once, as the scratch folder could not be emptied at the end without it.
    chmod(dir.path.c_str(), 0700);
    if (geteuid() != 0) {
      EXPECT_EQ(result, 0);
    }
    // Dropped without Save: nothing is written.
    KVX_PdfDocument unsaved;
    InitDocument(unsaved);
    ASSERT_EQ(unsaved.AddPage(), 1);
  }
  if (geteuid() != 0) {
    std::ifstream in(kept);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old");
  }
  // Counted after both blocks have ended and their documents are destroyed. Only kept.pdf may be
  // left, so a temporary or half-written file would make the count 2.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
