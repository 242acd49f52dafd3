/*
 * Exports one small scanned folder through the exporter, the reporter and the report's own Export,
 * and checks the files that come out. The fixture writes the folder to disk, scans it into a
 * report and gives that report a fixed id, host, title and time, so expected texts and totals can
 * be written down. Most exports start on the exporter's thread, are waited for, and are then
 * judged by process status and file content; DoExport and the report's Export give their result
 * directly. Some outputs are read back with xmllint, pdfinfo, pdftotext and unzip, so those tools
 * must be installed.
 */
#include <gtest/gtest.h>
#include <cairo.h>
#include <dirent.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_FileInfo.h"
#include "libqvcore/export/KVX_SizeExporter.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/cls/KVX_CatReport.h"

// fontconfig parses its configuration once per process and keeps it where
// the leak check cannot see it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Googletest calls TearDown once, after the last test, when no cairo object is in use any more.
// That is a precondition of the cairo call, which frees static caches that a leak check would
// otherwise report.
class CairoCaches : public ::testing::Environment {
 public:
  void TearDown() override { cairo_debug_reset_static_data(); }
};
// The initializer runs before main, which is how the environment gets registered in time.
// Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kCairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

// Runs a command through the shell and returns its output. In a pipeline both the redirection of
// stderr and the exit status belong to the last command. If the pipe cannot be opened, the result
// is empty and status keeps the caller's value.
std::string Shell(const std::string& command, int* status = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  int rc = pclose(pipe);
  // A process ended by a signal has no exit code, so it is given as -1, which no normal exit can
  // produce.
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A file that cannot be opened gives an empty string, so a missing export shows up as a failed
// text search in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, size_t size) { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }

// Reads a folder from disk into the report's tree (one input).
void ScanInto(KVX_SizeReport* report, KVX_SizeTree* parent, const std::string& path, const char* name) {
  struct statx st;
  uint32_t error = 0;
  // An entry whose data cannot be read is left out of the tree without a failure at this point.
  if (!KVX_StatxAt(AT_FDCWD, path.c_str(), 0, &st, &error)) return;
  tagKVX_FILE_DATE dates;
  KVX_GetStatxDates(&st, &dates);
  if (!S_ISDIR(st.stx_mode)) {
    report->AddTreeFile(parent, name, st.stx_size, &dates, KVX_GetStatxAttributes(&st, name), st.stx_uid, st.stx_gid);
    return;
  }
  // AddTreeDir fills in the new node, which becomes the parent of everything found below. The
  // first call passes no parent and the full path as the name, so the folder becomes an input that
  // is later looked up by its absolute path.
  KVX_SizeTree* node = nullptr;
  report->AddTreeDir(parent, name, &dates, KVX_GetStatxAttributes(&st, name), st.stx_uid, st.stx_gid, &node);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  // All names are copied and the folder is closed before descending, so the recursion holds one
  // open directory at a time. The order is whatever the file system returns; expected orders in
  // the tests must therefore come from the export's sorting.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  closedir(dir);
  for (const std::string& child : names) ScanInto(report, node, path + "/" + child, child.c_str());
}

class ExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the time zone, so local times do not depend on the machine running the test.
    setenv("TZ", "UTC", 1);
    // mkdtemp replaces the six X characters in place, so it needs a writable string and the
    // finished path is read from the same one.
    std::string pattern = "/tmp/qvexport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    tree = dir + "/tree";
    out = dir + "/out";
    std::filesystem::create_directories(tree + "/docs/sub");
    std::filesystem::create_directories(tree + "/media/video");
    std::filesystem::create_directories(out);
    // The sizes give a clear order at the top: media 8000, docs 750, top.bin 700 and the last file
    // 5, together 13 files and 9455 bytes. The ampersand and apostrophe in one name exercise the
    // escaping of each format.
    const std::pair<const char*, size_t> files[] = {
        {"docs/a.txt", 100},  {"docs/b.txt", 200},         {"docs/c.pdf", 300},   {"docs/d.md", 50},
        {"docs/sub/e.txt", 10}, {"docs/sub/f.txt", 20},    {"docs/sub/g.txt", 30}, {"docs/sub/h.txt", 40},
        {"media/m1.mp3", 1000}, {"media/m2.mp3", 2000},    {"media/video/v.mp4", 5000},
        {"top.bin", 700},      {"Tom & Jerry's", 5}};
    for (const auto& f : files) WriteFile(tree + "/" + f.first, f.second);
    report = std::make_unique<KVX_SizeReport>(&config, &user, &options);
    ScanInto(report.get(), nullptr, tree, tree.c_str());
    // Totals are brought up to date before the file count and space are copied from the tree into
    // the report's header below.
    ASSERT_EQ(report->UpdateTotals(), 1);
    report->SetReportId(7);
    report->SetHostName("scanhost");
    report->SetCommandName("Scan Tree");
    report->SetReportTitle("Tree Report");
    report->SetDate("2025-10-09");
    report->SetTime("08:00:00");
    report->SetTotalFiles(report->GetSizeTree()->GetTotalFiles());
    report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
    // This text is not computed, so it has to be changed by hand when the list of files changes.
    report->GetResults()->AddField("Total Files", "13 Files", 0);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw on file system errors, so a failed cleanup
    // cannot end the test run.
    std::filesystem::remove_all(dir, ignored);
  }

  // Runs an export on the exporter's thread to its end.
  int Export(KVX_SizeExporter& exporter, uint32_t format, uint32_t mode, const std::string& file) {
    // A refused start gives -1, which keeps it apart from status 0, an export that ran and failed,
    // and 1, one that finished.
    if (!exporter.StartExport(report.get(), format, mode, file.c_str())) return -1;
    // The export runs on another thread, so its status is final only after this wait.
    exporter.Wait(KVX_INFINITE);
    return static_cast<int>(exporter.GetProcessStatus());
  }

  // Finds an entry by its path below the scanned folder, split at the last slash: "docs/a.txt" is
  // looked up as "a.txt" in the folder "docs", and a name without a slash in the scanned folder
  // itself. An unknown folder gives null. The item belongs to the report, so changing it changes
  // what later exports see.
  tagKVX_SIZE_LIST_ITEM* Item(const std::string& relative) {
    KVX_SizeTree* node = nullptr;
    std::string parent = tree;
    std::string name = relative;
    size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
      parent += "/" + relative.substr(0, slash);
      name = relative.substr(slash + 1);
    }
    if (!report->GetDirectory(parent.c_str(), &node)) return nullptr;
    tagKVX_SIZE_LIST_ITEM* item = nullptr;
    node->GetItem(name.c_str(), &item);
    return item;
  }

  // Declaration order matters: user takes the addresses of config and options, and report is built
  // on all three. Members are destroyed in reverse, so the report goes first.
  std::string dir, tree, out;
  KVP_Config config{135};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  std::unique_ptr<KVX_SizeReport> report;
};

// Every document format in the summary, compact, full and classification
// modes, each read back by a parser of its kind.
TEST_F(ExporterTest, EveryFormatAndMode) {
  // Format 4 is left out because it is the database, which cannot be exported to a file;
  // RefusalsStopsAndFailures covers it.
  const uint32_t formats[] = {0, 1, 2, 3, 5, 6, 9, 14};
  const uint32_t modes[] = {0, 1, 5, 101};
  for (uint32_t format : formats) {
    for (uint32_t mode : modes) {
      SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode));
      // A new exporter for each pair makes sure that status and message come from this run and not
      // from the one before.
      KVX_SizeExporter exporter(&config, &user, &options);
      std::string file = out + "/r" + std::to_string(format) + "-" + std::to_string(mode);
      ASSERT_EQ(Export(exporter, format, mode, file), 1) << exporter.GetStatusString();
      EXPECT_STREQ(exporter.GetStatusString(), "Operation Successfully Completed");
      int status = 0;
      std::string text = ReadAll(file);
      switch (format) {
        case 0:
          EXPECT_NE(text.find("</html>"), std::string::npos);
          // The name must appear in its escaped form in each of the modes, the summary included.
          EXPECT_NE(text.find("Tom &amp; Jerry&#39;s"), std::string::npos);
          break;
        case 3: {
          // Format 3 can be loaded again as a report, so a fresh report object serves as its
          // parser.
          KVX_SizeReport loaded(&config, &user, &options);
          uint32_t error = 0;
          EXPECT_EQ(loaded.Load(file.c_str(), 1, nullptr, &error), 1) << error;
          break;
        }
        case 5:
          Shell("xmllint --noout '" + file + "'", &status);
          EXPECT_EQ(status, 0);
          break;
        case 6:
          EXPECT_NE(Shell("pdfinfo '" + file + "'", &status).find("Title:"), std::string::npos);
          EXPECT_EQ(status, 0);
          // The dash sends the extracted text to standard output. Here the name is expected with
          // its plain characters, because escaping must not be visible in the document's text.
          EXPECT_NE(Shell("pdftotext '" + file + "' -").find("Tom & Jerry's"), std::string::npos);
          break;
        case 9:
          // The workbook is a zip archive. The status is that of xmllint, which also fails on
          // empty input, so an archive without this entry does not pass.
          Shell("unzip -p '" + file + "' xl/workbook.xml | xmllint --noout -", &status);
          EXPECT_EQ(status, 0);
          break;
        case 14:
          // With exceptions turned off, a parse error gives a discarded value, and the failure
          // message can show the text.
          EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
          break;
        default:
          EXPECT_NE(text.find("Tree Report"), std::string::npos);
          break;
      }
      // The heading takes its last words from the shared description function, so the check
      // follows a change of that wording.
      if (mode == 101 && (format == 1 || format == 2)) {
        EXPECT_NE(text.find(std::string("Disk Space Usage Per ") + KVP_GetClsModeDescription(101)), std::string::npos);
        EXPECT_NE(text.find(std::string("Number Of Files Per ") + KVP_GetClsModeDescription(101)), std::string::npos);
      }
      // The compact mode must leave out the tables per extension that the full mode, checked next,
      // has to contain.
      if (mode == 1 && format == 1) {
        EXPECT_EQ(text.find("Per Extension"), std::string::npos);
      }
      if (mode == 5 && format == 1) {
        EXPECT_NE(text.find("Disk Space Usage Per Extension"), std::string::npos);
      }
    }
  }
}

TEST_F(ExporterTest, TreeTablesFollowLevelsAndEntriesPerLevel) {
  KVX_SizeExporter exporter(&config, &user, &options);
  exporter.SetExportLevels(2);
  exporter.SetExportPerLevel(3);
  std::string file = out + "/levels.csv";
  ASSERT_EQ(Export(exporter, 2, 1, file), 1);
  std::string text = ReadAll(file);
  // Each table: its path, an empty line, the header, an empty line, the rows, an empty line.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Lines in the file end in CR LF and getline removes only the LF. With the CR left on, the
    // comparison with the header below would never match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  // Starts at 2 because a table's path stands two lines above its header.
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i] != "Name,File Count,Disk Space,Percent") continue;
    tables.push_back({lines[i - 2], {}});
    // Rows begin two lines below the header and run to the next empty line. Only the text before
    // the first comma is kept, which works because no name in these rows holds a comma.
    for (size_t row = i + 2; row < lines.size() && !lines[row].empty(); ++row)
      tables.back().second.push_back(lines[row].substr(0, lines[row].find(',')));
  }
  // Two levels mean the scanned folder and the folders directly in it, so there are three tables:
  // the folder itself, media and docs.
  ASSERT_EQ(tables.size(), 3u) << text;
  EXPECT_EQ(tables[0].first, tree);
  // Rows come largest first, 8000, 750 and 700 bytes; the fourth entry, with 5 bytes, falls to the
  // limit of three.
  EXPECT_EQ(tables[0].second, (std::vector<std::string>{"media", "docs", "top.bin"}));
  EXPECT_EQ(tables[1].first, tree + "/media");
  EXPECT_EQ(tables[1].second, (std::vector<std::string>{"video", "m2.mp3", "m1.mp3"}));
  EXPECT_EQ(tables[2].first, tree + "/docs");
  // The third place is a tie, since a.txt and the folder sub both hold 100 bytes; the file is
  // expected to win it.
  EXPECT_EQ(tables[2].second, (std::vector<std::string>{"c.pdf", "b.txt", "a.txt"}));
  // This file lies in media/video, one level too deep to get a table.
  EXPECT_EQ(text.find("v.mp4"), std::string::npos);
}

TEST_F(ExporterTest, CompressedFilteredAndCategories) {
  {
    KVX_SizeExporter exporter(&config, &user, &options);
    exporter.SetCompress(1);
    std::string file = out + "/packed.csv.zip";
    ASSERT_EQ(Export(exporter, 2, 0, file), 1);
    // The listing has one name per line, so equality also proves that the archive has a single
    // entry, named like the target without ".zip".
    EXPECT_EQ(Shell("unzip -Z1 '" + file + "'"), "packed.csv\n");
    EXPECT_NE(Shell("unzip -p '" + file + "' packed.csv").find("Tree Report"), std::string::npos);
  }
  {
    // The selection is set on the shared report's own items and is what the active filter below
    // goes by.
    Item("docs/a.txt")->selected = 1;
    Item("media/m1.mp3")->selected = 1;
    KVX_SizeExporter exporter(&config, &user, &options);
    exporter.SetFilterActive(1);
    // Ten levels are more than the tree has, so only the filter can remove entries.
    exporter.SetExportLevels(10);
    std::string file = out + "/filtered.json";
    ASSERT_EQ(Export(exporter, 14, 1, file), 1);
    nlohmann::json doc = nlohmann::json::parse(ReadAll(file));
    EXPECT_EQ(doc["servers"][0]["total_files"], "2");
    std::vector<std::string> names;
    // A std::function held by reference lets the lambda call itself for nested items.
    std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& items) {
      for (const auto& item : items) {
        names.push_back(item["name"]);
        if (item.contains("items")) collect(item["items"]);
      }
    };
    collect(doc["reports"][0]["results"]["items"]);
    std::sort(names.begin(), names.end());
    // Folders that lead to a selected file stay in the output, while their other content is
    // dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "docs", "m1.mp3", "media"}));
    EXPECT_EQ(report->GetSizeTree()->GetTotalFiles(), 13u);  // the report itself stays whole
  }
  {
    KVX_CatReport categories;
    // The comma in this name would split a CSV column; the export is expected to write "Music/
    // Video". With 700 of 1000 bytes its share is 70.00.
    auto* music = categories.AddCategory("Music, Video", nullptr, KVX_NO_ID);
    auto* docs = categories.AddCategory("Documents", nullptr, KVX_NO_ID);
    categories.AddFile(docs, 300);
    categories.AddFile(music, 700);
    KVX_SizeExporter exporter(&config, &user, &options);
    // The hash comes from categories, which is declared before the exporter and so outlives it.
    exporter.SetCategories(categories.GetCatHash());
    exporter.SetCatMode(100);
    std::string file = out + "/categories.csv";
    ASSERT_EQ(Export(exporter, 2, 1, file), 1);
    std::string text = ReadAll(file);
    EXPECT_NE(text.find("Disk Space Usage Per File Extension\r\n\r\nCategory,Disk Space,Disk Space %\r\n\r\n"
                        "Music/ Video,700,70.00\r\nDocuments,300,30.00"),
              std::string::npos)
        << text;
  }
}

TEST_F(ExporterTest, RefusalsStopsAndFailures) {
  KVX_SizeExporter exporter(&config, &user, &options);
  EXPECT_EQ(exporter.StartExport(report.get(), 4, 0, (out + "/db").c_str()), 0);  // the database is no file
  // Status 10 is the idle state: a refused start must not leave the exporter looking busy or
  // failed.
  EXPECT_EQ(exporter.GetProcessStatus(), 10u);

  // A stop asked for before the end: nothing at the target.
  KVX_Event stop(1, 1);
  uint32_t error = 0;
  for (uint32_t format : {0u, 6u, 14u}) {
    std::string file = out + "/stopped-" + std::to_string(format);
    // DoExport works on the calling thread, so the result and the error code can be checked
    // straight after the call.
    EXPECT_EQ(exporter.DoExport(report.get(), format, 5, file.c_str(), &stop, nullptr, &error), 0);
    EXPECT_EQ(error, 100120u);
    EXPECT_FALSE(std::filesystem::exists(file));
  }

  // A target folder that does not exist: status 0 with the writer's reason.
  std::string missing = out + "/missing/r.xml";
  // The start itself succeeds here. The failure happens on the export thread, hence 0 and not -1.
  ASSERT_EQ(Export(exporter, 5, 0, missing), 0);
  EXPECT_EQ(std::string(exporter.GetStatusString()),
            "Cannot create report file - " + missing + ": No such file or directory");

  // StopAll while a long export runs: back to idle, nothing left behind.
  for (int i = 0; i < 3000; ++i) {
    // The 3000 extra files make the document long, so that StopAll below is likely to arrive while
    // it is being written.
    KVX_SizeTree* node = nullptr;
    report->GetDirectory((tree + "/docs/sub").c_str(), &node);
    tagKVX_FILE_DATE dates{0, 0, 0};
    report->AddTreeFile(node, ("many-" + std::to_string(i)).c_str(), 10 + i, &dates, 0x20, 0, 0);
  }
  // Files were added after the totals were computed, so they have to be updated before the next
  // export.
  report->UpdateTotals();
  // Both limits lie far above the number of entries, so neither shortens the work.
  exporter.SetExportLevels(1000000);
  exporter.SetExportPerLevel(1000000);
  std::string file = out + "/long.pdf";
  ASSERT_EQ(exporter.StartExport(report.get(), 6, 5, file.c_str()), 1);
  EXPECT_EQ(exporter.StopAll(), 1);
  EXPECT_EQ(exporter.GetProcessStatus(), 10u);
  // The stop races with the export. Either nothing is left or, if the export finished first, the
  // complete PDF; a leftover under another name fails. The stopped and failed exports above must
  // have left nothing here either.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(out)) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty() || (left.size() == 1 && left[0] == "long.pdf"));  // only a finished document
}

// The report exporter's export and the report's own run the same work.
TEST_F(ExporterTest, ReporterAndReportExport) {
  KVX_SizeReporter reporter(&config, &user, &options);
  EXPECT_EQ(reporter.StartExport(report.get(), 4, 0, (out + "/db").c_str()), 0);
  EXPECT_EQ(reporter.GetProcessStatus(), 10u);
  reporter.SetExportLevels(1);
  // The category mode is only read back through its description; the export below uses mode 1.
  reporter.SetCatMode(103);
  EXPECT_STREQ(reporter.GetCatModeDescription(), "User Name");
  std::string file = out + "/reporter.txt";
  ASSERT_EQ(reporter.StartExport(report.get(), 1, 1, file.c_str()), 1);
  reporter.Wait(KVX_INFINITE);
  EXPECT_EQ(reporter.GetProcessStatus(), 1u);
  EXPECT_STREQ(reporter.GetStatusString(), "Operation Successfully Completed");
  EXPECT_EQ(reporter.GetReportFormat(), 1u);
  std::string text = ReadAll(file);
  // With the line end included, the path must close its line, so a longer path beginning with the
  // same folder does not count.
  EXPECT_NE(text.find(tree + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find(tree + "/media\r\n"), std::string::npos);  // one level only
  // Stopping after a finished export also succeeds and takes the status from 1 back to idle.
  EXPECT_EQ(reporter.StopAll(), 1);
  EXPECT_EQ(reporter.GetProcessStatus(), 10u);

  // The report has limits of its own. With one entry per level only media, the largest, is
  // followed to the second level, and docs gets no element.
  report->SetExportLevels(2);
  report->SetExportPerLevel(1);
  uint32_t error = 0;
  file = out + "/report.xml";
  ASSERT_EQ(report->Export(file.c_str(), 5, 1, &error), 1);
  text = ReadAll(file);
  EXPECT_NE(text.find("<dir path='" + tree + "/media'>"), std::string::npos);
  EXPECT_EQ(text.find("<dir path='" + tree + "/docs'>"), std::string::npos);
  EXPECT_EQ(report->Export((out + "/missing/x.xml").c_str(), 5, 1, &error), 0);
}

TEST(ExporterNames, CategoryModes) {
  const std::pair<uint32_t, const char*> names[] = {
      {100, "File Extension"}, {101, "File Type"},         {102, "File Size"},         {103, "User Name"},
      {104, "Creation Time"},  {105, "Modification Time"}, {106, "Last Access Time"},  {107, "Creation Date"},
      {108, "Modification Date"}, {109, "Last Access Date"}, {110, "Creation Days"}, {111, "Modification Days"},
      {112, "Last Access Days"}, {124, "User Group"},       {113, "Category"},          {0, "Category"}};
  // Code 0 is none of the listed modes and gives the same text as 113.
  for (const auto& n : names) EXPECT_STREQ(KVX_SizeExporter::GetCatModeDescription(n.first), n.second);
}

}  // namespace
