// Top directories and top files lists: which entries are kept, how ties and
// nested directories of equal totals settle, and the saved documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/rule_testkit.h"
#include "common/store_fixture.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "query_tree.h"

namespace {

// Binary mode keeps the "\r\n" line ends that some tests look for. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A member of a zip file, through unzip.
std::string ZipMember(const std::string& zip, const std::string& member) {
  std::string out;
  // With -p only the bytes of the member reach the pipe, without file names around them. A missing
  // archive or member gives an empty string.
  FILE* pipe = popen(("unzip -p '" + zip + "' '" + member + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The generation time of a page is the one line that differs between runs.
std::string WithoutGenerationTime(const std::string& html) {
  // Only a right-aligned cell straight after an empty one is replaced, so other cells are still
  // compared in full. Text and CSV documents have no such cells and pass through unchanged.
  return std::regex_replace(html, std::regex("<td></td><td align=right>[^<]*</td>"),
                            "<td></td><td align=right>TIME</td>");
}

// When the conversion fails the text is empty, so the tests report it as missing words.
std::string PdfText(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The list is held smallest first. Walking it from the tail gives largest first, the order
// expected of the saved documents.
std::vector<std::string> DirPaths(KVX_SizeDirList* list) {
  std::vector<std::string> paths;
  for (auto* item = list->GetDirList()->GetTail(); item != nullptr; item = item->GetPrev())
    paths.push_back(item->GetPayload()->path);
  return paths;
}

// Walks from the head, so the sizes come smallest first, the reverse of DirPaths.
std::vector<uint64_t> FileSizes(KVX_SizeFileList* list) {
  std::vector<uint64_t> sizes;
  for (auto* item = list->GetFileList()->GetHead(); item != nullptr; item = item->GetNext())
    sizes.push_back(item->GetPayload()->size);
  return sizes;
}

// The stored pages already have TIME in place of their generation time, so only the fresh document
// has to be treated before comparing. A missing expected file reads as empty and fails the
// comparison.
std::string Golden(const std::string& name) { return ReadAll(std::string(QV_TEST_SOURCE_DIR) + "/data/toplists/" + name); }

// 2024-03-01 20:00:00 UTC.
constexpr uint64_t kTime = 133537968000000000ull;

TEST(TopDirectories, KeepsTheLargestAndWritesThemLargestFirst) {
  // The documents show dates, so a fixed zone keeps them equal to the stored ones on any machine.
  RuleScopedTz utc("UTC");
  RuleTempDir dir;
  QvQueryTree tree;
  for (uint64_t size : {10, 20, 30, 40}) {
    const std::string name = "d" + std::to_string(size);
    // One directory has an owner, so the documents are checked with the user column both filled
    // and empty.
    tree.AddDir(name, size == 30 ? "carol" : "", kTime);
    tree.AddFile(name + "/f", size, "", kTime);
  }
  tree.Finish();
  KVX_SizeDirList list(nullptr, nullptr, nullptr);
  list.SetMaxDirCount(3);
  // With the input passed in, /r itself stays off the list. Tests that pass nullptr find it listed
  // as a directory too.
  ASSERT_TRUE(list.DoProcessReport(tree.Report(), tree.Input()));
  EXPECT_EQ(DirPaths(&list), (std::vector<std::string>{"/r/d40", "/r/d30", "/r/d20"}));
  EXPECT_EQ(list.GetMaxSpace(), 40u);
  // The total still includes d10, which did not make the list: 10 + 20 + 30 + 40. Shares are taken
  // of this, so d40 shows 40.00 % and not 44.44 % of the kept 90.
  EXPECT_EQ(list.GetTotalSpace(), 100u);

  const std::string pdf = dir.Path() + "/dirs.pdf";
  // The number picks the format: 0 is HTML, 1 text, 2 CSV, 6 PDF and 9 a workbook.
  ASSERT_TRUE(list.SaveReport(6, pdf.c_str()));
  const std::string pdfText = PdfText(pdf);
  for (const char* expected : {"Quorvella Top Directories Report", "File Count", "/r/d40", "40.00 %", "carol"})
    EXPECT_NE(pdfText.find(expected), std::string::npos) << expected << "\n" << pdfText;

  struct Format {
    uint32_t code;
    const char* file;
  } const formats[] = {{0, "dirs.html"}, {1, "dirs.txt"}, {2, "dirs.csv"}};
  for (const Format& f : formats) {
    const std::string path = dir.Path() + "/" + f.file;
    ASSERT_TRUE(list.SaveReport(f.code, path.c_str())) << f.file;
    // QV_WRITE_GOLDEN=1 refreshes the expected documents after a deliberate change.
    if (getenv("QV_WRITE_GOLDEN") != nullptr)
      std::ofstream(std::string(QV_TEST_SOURCE_DIR) + "/data/toplists/" + f.file, std::ios::binary)
          << WithoutGenerationTime(ReadAll(path));
    EXPECT_EQ(WithoutGenerationTime(ReadAll(path)), Golden(f.file)) << f.file;
  }
}

// When a and a/b both hold 50, the inner one says nothing new and only /r/a is kept. This applies
// to the largest total alone: /r/s and /r/s/t, tied at 10 below a leader of 50, both stay. Nesting
// is judged by whole path parts, so /r/ab does not swallow /r/ab2 though its name is a prefix.
TEST(TopDirectories, EqualTotalsAtTheTopKeepOnlyTheOuterOfANestedPair) {
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, uint64_t>> files;
    std::vector<std::string> kept;
  } const cases[] = {
      {"nested", {"a", "a/b"}, {{"a/b/f", 50}}, {"/r/a"}},
      {"nested below a smaller one", {"s", "a", "a/b"}, {{"s/f", 10}, {"a/b/f", 50}}, {"/r/a", "/r/s"}},
      {"nested three deep", {"a", "a/b", "a/b/c"}, {{"a/b/c/f", 50}}, {"/r/a"}},
      {"nested below the largest", {"a", "s", "s/t"}, {{"a/f", 50}, {"s/t/f", 10}}, {"/r/a", "/r/s", "/r/s/t"}},
      {"unrelated", {"x", "y"}, {{"x/f", 50}, {"y/f", 50}}, {"/r/x", "/r/y"}},
      {"name prefix only", {"ab", "ab2"}, {{"ab/f", 50}, {"ab2/f", 50}}, {"/r/ab", "/r/ab2"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own tree and list, so nothing kept from one can fill places in the next.
    QvQueryTree tree;
    for (const std::string& d : c.dirs) tree.AddDir(d);
    for (const auto& [name, size] : c.files) tree.AddFile(name, size);
    tree.Finish();
    KVX_SizeDirList list(nullptr, nullptr, nullptr);
    ASSERT_TRUE(list.DoProcessReport(tree.Report(), tree.Input()));
    EXPECT_EQ(DirPaths(&list), c.kept) << c.what;
  }
  // A chain deeper than the list: it takes one place, the others stay.
  QvQueryTree tree;
  // The loop adds ten directories, c, c/c and so on, each inside the last. After it, the string is
  // one part longer than the deepest directory made.
  std::string chain = "c";
  for (int level = 0; level < 10; ++level) {
    tree.AddDir(chain);
    chain += "/c";
  }
  // The extra part becomes the start of the file name, so this is a file "cf" in the tenth
  // directory. Its 50 bytes give all ten the same total.
  tree.AddFile(chain + "f", 50);
  tree.AddDir("s");
  tree.AddFile("s/f", 20);
  tree.AddDir("t");
  tree.AddFile("t/f", 10);
  tree.Finish();
  KVX_SizeDirList list(nullptr, nullptr, nullptr);
  // Three places are fewer than the ten tied directories. If each took a place, even for a while,
  // s and t would be pushed out.
  list.SetMaxDirCount(3);
  ASSERT_TRUE(list.DoProcessReport(tree.Report(), tree.Input()));
  EXPECT_EQ(DirPaths(&list), (std::vector<std::string>{"/r/c", "/r/s", "/r/t"}));
}

TEST(TopDirectories, UnderTheRootAPathHasOneSlash) {
  // The root already ends in a slash, so joining parent and name with another would give "//etc".
  QvQueryTree tree("/");
  tree.AddDir("etc");
  tree.AddFile("etc/f", 5);
  // Gives the root 6 bytes against 5 in etc. Without it the two would tie at the top and only the
  // outer one would be kept.
  tree.AddFile("top", 1);
  tree.Finish();
  KVX_SizeDirList list(nullptr, nullptr, nullptr);
  ASSERT_TRUE(list.DoProcessReport(tree.Report(), nullptr));
  // The input itself is a directory of the whole report.
  EXPECT_EQ(DirPaths(&list), (std::vector<std::string>{"/", "/etc"}));
}

TEST(TopLists, OutsideNamesAreEscapedOrQuoted) {
  RuleTempDir dir;
  QvQueryTree tree;
  // The name holds each character HTML has to escape, and a double quote, which CSV has to double.
  // The file below adds a comma.
  tree.AddDir("<b>&'x\".txt");
  tree.AddFile("<b>&'x\".txt/a, b.txt", 7);
  tree.Finish();
  KVX_SizeDirList dirs(nullptr, nullptr, nullptr);
  ASSERT_TRUE(dirs.DoProcessReport(tree.Report(), tree.Input()));
  KVX_SizeFileList files(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(files.DoProcessReport(tree.Report(), nullptr, 0, nullptr));
  const std::string html = dir.Path() + "/l.html";
  const std::string csv = dir.Path() + "/l.csv";
  ASSERT_TRUE(dirs.SaveReport(0, html.c_str()));
  EXPECT_NE(ReadAll(html).find("<td>/r/&lt;b&gt;&amp;&#39;x&quot;.txt</td>"), std::string::npos)
      << ReadAll(html);
  // The raw name must not turn up anywhere else in the page either.
  EXPECT_EQ(ReadAll(html).find("<b>&"), std::string::npos);
  ASSERT_TRUE(files.SaveReport(2, csv.c_str()));
  // The comma and the quote force the path into quotes, with the inner quote doubled. The
  // characters special to HTML stay as they are, since CSV gives them no meaning.
  EXPECT_NE(ReadAll(csv).find(",7,\"/r/<b>&'x\"\".txt/a, b.txt\"\r\n"), std::string::npos) << ReadAll(csv);
}

TEST(TopLists, AnEmptyListIsRefusedExceptAsAWorkbookOfHeadings) {
  RuleTempDir dir;
  KVX_SizeDirList list(nullptr, nullptr, nullptr);
  struct Case {
    uint32_t format;
    const char* file;
  } const refused[] = {{0, "e.html"}, {1, "e.txt"}, {2, "e.csv"}, {6, "e.pdf"}};
  for (const Case& c : refused) {
    const std::string path = dir.Path() + "/" + c.file;
    EXPECT_FALSE(list.SaveReport(c.format, path.c_str())) << c.file;
    // A refusal must not leave an empty or half-written file at the path.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << c.file;
  }
  // Whether this one left a file behind is seen from the directory listing at the end.
  EXPECT_FALSE(list.SaveReport(4, (dir.Path() + "/e.x").c_str()));

  const std::string xlsx = dir.Path() + "/e.xlsx";
  ASSERT_TRUE(list.SaveReport(9, xlsx.c_str()));
  EXPECT_NE(ZipMember(xlsx, "xl/workbook.xml").find("name=\"Top Directories\""), std::string::npos);
  // A workbook keeps its cell texts in this shared table. Searching with the tags around the
  // heading keeps "Disk Space" from matching inside "Disk Space (%)".
  const std::string strings = ZipMember(xlsx, "xl/sharedStrings.xml");
  for (const char* heading : {"Disk Space", "Disk Space (%)", "File Count", "Created", "Modified", "User Name",
                              "Directory"})
    EXPECT_NE(strings.find(std::string(">") + heading + "<"), std::string::npos) << heading;
  const std::string sheet = ZipMember(xlsx, "xl/worksheets/sheet1.xml");
  // Row 5 is there and row 6 is not, so the sheet ends where entries would otherwise begin.
  EXPECT_NE(sheet.find("<row r=\"5\""), std::string::npos);
  EXPECT_EQ(sheet.find("<row r=\"6\""), std::string::npos);
  // Nothing is left beside the documents.
  std::vector<std::string> left;
  // -A also lists hidden names, so a forgotten temporary file would show up.
  FILE* pipe = popen(("ls -A '" + dir.Path() + "'").c_str(), "r");
  char name[512];
  while (pipe != nullptr && fgets(name, sizeof(name), pipe) != nullptr) left.push_back(name);
  if (pipe != nullptr) pclose(pipe);
  // fgets keeps the line end, hence the "\n" in the expected name.
  EXPECT_EQ(left, (std::vector<std::string>{"e.xlsx\n"}));
}

TEST(TopFiles, KeepsTheLargestWithTheirShareOfTheKeptTotal) {
  RuleTempDir dir;
  QvQueryTree tree;
  tree.AddFile("a", 5);
  tree.AddFile("b", 9);
  tree.AddFile("c", 7);
  tree.Finish();
  KVX_SizeFileList list(nullptr, nullptr, nullptr, nullptr);
  list.SetMaxFileCount(2);
  ASSERT_TRUE(list.DoProcessReport(tree.Report(), nullptr, 0, nullptr));
  EXPECT_EQ(FileSizes(&list), (std::vector<uint64_t>{7, 9}));
  // Unlike the directories' total, this one covers the kept files only: 7 + 9, without the 5 that
  // was dropped.
  EXPECT_EQ(list.GetTotalSize(), 16u);
  EXPECT_EQ(list.GetMaxFileSize(), 9u);
  const std::string xlsx = dir.Path() + "/f.xlsx";
  ASSERT_TRUE(list.SaveReport(9, xlsx.c_str()));
  const std::string strings = ZipMember(xlsx, "xl/sharedStrings.xml");
  // 9 / 16 is 56.25 % and 7 / 16 is 43.75 %. The shares are found among the shared strings because
  // they are written as text, not as numbers.
  EXPECT_NE(strings.find(">56.25 %<"), std::string::npos) << strings;
  EXPECT_NE(strings.find(">43.75 %<"), std::string::npos);
  EXPECT_NE(strings.find(">Top 2 Files by File Size<"), std::string::npos);
  const std::string pdf = dir.Path() + "/f.pdf";
  ASSERT_TRUE(list.SaveReport(6, pdf.c_str()));
  const std::string pdfText = PdfText(pdf);
  for (const char* expected : {"Top 2 Files by File Size", "File Name", "56.25 %", "/r/b", "/r/c"})
    EXPECT_NE(pdfText.find(expected), std::string::npos) << expected << "\n" << pdfText;
  const std::string txt = dir.Path() + "/f.txt";
  ASSERT_TRUE(list.SaveReport(1, txt.c_str()));
  const std::string text = ReadAll(txt);
  EXPECT_EQ(text.rfind("Top 2 Files by File Size\r\n", 0), 0u);
  // The list holds its smallest file first, but the document is written largest first.
  EXPECT_LT(text.find("/r/b\r\n"), text.find("/r/c\r\n"));
}

TEST(TopFiles, RulesSelectionAndLongPaths) {
  QvQueryTree tree;
  tree.AddFile("big.bin", 100);
  tree.AddFile("a.txt", 10);
  // 254 bytes with the extension, just under the 255 that common file systems allow for a name.
  tree.AddFile(std::string(250, 'n') + ".txt", 20);
  tree.AddDir("sub");
  tree.AddFile("sub/b.txt", 30);
  tree.Finish();
  // Marks a single file; only the second list below looks at the mark.
  tree.Item("a.txt")->selected = 1;
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList rules(nullptr);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules.AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
  // The cast holds because an extension rule was asked for above. AddRule hands the new rule back
  // through a base pointer.
  static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("txt");
  ASSERT_TRUE(rules.Init(nullptr, nullptr, nullptr));

  KVX_SizeFileList ruled(nullptr, nullptr, nullptr, "Text Files");
  ASSERT_TRUE(ruled.DoProcessReport(tree.Report(), nullptr, 0, &rules));
  // The file in sub is found as well, so the rule is applied at every level.
  EXPECT_EQ(FileSizes(&ruled), (std::vector<uint64_t>{10, 20, 30}));
  // The rule left big.bin out, but it still counts as the largest met.
  EXPECT_EQ(ruled.GetMaxFileSize(), 100u);

  KVX_SizeFileList selected(nullptr, nullptr, nullptr, nullptr);
  // The 1 limits the list to selected entries, where 0 in the calls above takes all files.
  ASSERT_TRUE(selected.DoProcessReport(tree.Report(), nullptr, 1, nullptr));
  EXPECT_EQ(FileSizes(&selected), (std::vector<uint64_t>{10}));
}

TEST(TopFiles, AFileWhosePathDoesNotFitIsSkippedAlone) {
  QvQueryTree tree;
  std::string deep;
  // Each level has its own letter and a name of 250 bytes, so every single name is valid and only
  // the whole path grows too long.
  for (int i = 0; i < 16; ++i) {
    deep += (deep.empty() ? "" : "/") + std::string(250, static_cast<char>('a' + i));
    tree.AddDir(deep);
  }
  // 4 + 16 * 251 bytes of directory: room for a short name only.
  tree.AddFile(deep + "/" + std::string(100, 'x'), 50);
  // With /r in front the directories take 4018 bytes. The slash and 100 letters above make 4119,
  // past 4096, while "/ok" ends at 4021. The skipped file is the larger one, so it would lead the
  // list if it were let in.
  tree.AddFile(deep + "/ok", 40);
  tree.Finish();
  KVX_SizeFileList list(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(list.DoProcessReport(tree.Report(), nullptr, 0, nullptr));
  EXPECT_EQ(FileSizes(&list), (std::vector<uint64_t>{40}));
}

TEST(TopLists, ThreadRunsToCompletion) {
  QvQueryTree tree;
  tree.AddDir("d");
  tree.AddFile("d/f", 3);
  tree.AddFile("e", 1);
  tree.Finish();
  KVX_SizeFileList files(nullptr, nullptr, nullptr, nullptr);
  // Returns while the thread is still working, with status 11 until it ends. The loop also keeps
  // the tree and the list alive for as long as the thread uses them.
  ASSERT_TRUE(files.StartProcess(tree.Report(), nullptr, 10, 0, nullptr));
  while (files.GetProcessStatus() == 11) usleep(1000);
  // 1 means the run finished; a failed run ends with 0.
  EXPECT_EQ(files.GetProcessStatus(), 1u);
  EXPECT_EQ(files.GetFileCount(), 2u);
  KVX_SizeDirList dirs(nullptr, nullptr, nullptr);
  ASSERT_TRUE(dirs.StartProcess(tree.Report(), nullptr, 10));
  while (dirs.GetProcessStatus() == 11) usleep(1000);
  EXPECT_EQ(dirs.GetProcessStatus(), 1u);
  // The root holds 4 bytes and d holds 3, so there is no tie and both are listed.
  EXPECT_EQ(DirPaths(&dirs), (std::vector<std::string>{"/r", "/r/d"}));
  EXPECT_EQ(dirs.GetProgress(), 100u);
}

TEST(TopLists, ReportsOfALocalStoreAreMergedOneByOne) {
  QvTempHome home;
  QvStoreConfig config(home.Path());
  KVX_SizeReportManager store(nullptr, config.User(), nullptr);
  ASSERT_TRUE(store.Init());
  QvReportSpec other;
  other.description = "/other";
  other.owners = {{"carol", 5}};
  const uint32_t first = QvAddReport(&store);
  const uint32_t second = QvAddReport(&store, other);
  ASSERT_NE(second, KVX_NO_ID);
  KVX_List<KVX_SizeReportInfo*> reports;
  KVX_SizeReportInfo a, b;
  // Only the id is set: the report itself is fetched from the store by that id.
  a.SetReportId(first);
  b.SetReportId(second);
  reports.AddItemToTail(&a);
  reports.AddItemToTail(&b);

  KVX_SizeDirList dirs(nullptr, config.User(), nullptr);
  ASSERT_TRUE(dirs.StartProcess(&store, &reports, 10));
  while (dirs.GetProcessStatus() == 11) usleep(1000);
  EXPECT_EQ(dirs.GetProcessStatus(), 1u);
  EXPECT_EQ(dirs.GetProcessedReports(), 2u);
  EXPECT_EQ(DirPaths(&dirs), (std::vector<std::string>{"/other", "/data"}));
  EXPECT_EQ(dirs.GetTotalSpace(), 800u);
  // The waiting text is still there after the run has ended, so the end has to be told from the
  // status code.
  EXPECT_STREQ(dirs.GetStatusString(), "Please Wait, Analyzing Directories ...");

  KVX_SizeFileList files(nullptr, config.User(), nullptr, nullptr);
  ASSERT_TRUE(files.StartProcess(&store, &reports, 6, nullptr));
  while (files.GetProcessStatus() == 11) usleep(1000);
  EXPECT_EQ(files.GetProcessStatus(), 1u);
  EXPECT_EQ(files.GetFileCount(), 6u);
  EXPECT_EQ(files.GetTotalSize(), 600u);

  // A report the store does not hold fails the run; what was merged stays.
  KVX_SizeReportInfo missing;
  // The store has just given out two ids, and this is neither of them. The entry goes last, so
  // both real reports are merged before the run fails.
  missing.SetReportId(4000);
  reports.AddItemToTail(&missing);
  // Empties the list of the first run, so that its directories are not counted again.
  dirs.ClearAll();
  ASSERT_TRUE(dirs.StartProcess(&store, &reports, 10));
  while (dirs.GetProcessStatus() == 11) usleep(1000);
  EXPECT_EQ(dirs.GetProcessStatus(), 0u);
  EXPECT_EQ(dirs.GetProcessedReports(), 2u);
  // The list points at a, b and missing, which were declared after it and are destroyed before it.
  // Clearing it here means it never holds pointers to dead objects.
  reports.Clear();
}

TEST(TopFiles, ViewTitles) {
  EXPECT_STREQ(KVX_QvcGetTopFilesModeDescr(2), "Files Created or Modified Today");
  EXPECT_STREQ(KVX_QvcGetTopFilesModeDescr(13), "Archives, Packages and Backup Files");
  // A mode without a title gives an empty string and not a null pointer, which EXPECT_STREQ would
  // tell apart.
  for (uint32_t mode : {0u, 1u, 14u}) EXPECT_STREQ(KVX_QvcGetTopFilesModeDescr(mode), "") << mode;
}

}  // namespace
