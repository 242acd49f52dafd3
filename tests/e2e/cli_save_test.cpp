// Saving an analysis: the native report file with its overrides and names,
// the walk over every save option, documents, and the reports database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/fifo_reader.h"
#include "common/store_fixture.h"
#include "e2e/cli_tool.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// "quorvella_<kind>_<8 digits>_<6 digits>.qvr"
bool IsDefaultName(const std::string& name, const std::string& kind) {
  std::string head = "quorvella_" + kind + "_";
  if (name.size() != head.size() + 19 || name.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < head.size() + 15; ++i)
    if (i == head.size() + 8 ? name[i] != '_' : !isdigit(static_cast<unsigned char>(name[i]))) return false;
  return name.compare(name.size() - 4, 4, ".qvr") == 0;
}

class CliSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_tree.File("data/a", 1000) && m_tree.File("data/b", 24) && m_tree.File("data/sub/c", 3) &&
                m_tree.Dir("out"));
  }
  QvToolRun Save(std::vector<std::string> args, const std::string& prefix = "") {
    args.insert(args.begin(), {"-analyze", "-dir", m_tree.At("data")});
    return QvRunTool(m_home.Path(), args, prefix);
  }

  QvTempHome m_home;
  QvCliTree m_tree;
};

TEST_F(CliSave, NativeReportFileWithTheRunsTotalsAndOverrides) {
  QvToolRun run = Save({"-save_report", "out/run.qvr", "-title", "Weekly", "-label", "srv-a", "-host", "storage-7",
                        "-compress"},
                       "cd " + QvShellQuote(m_tree.Path()) + " &&");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string file = m_tree.At("out/run.qvr");  // absolute, and no ".zip" on a native file
  EXPECT_TRUE(QvHas(run.out, "\nSaving Disk Space Analysis Report ...\n\nDisk Space Analysis Report Saved To:\n\n" +
                               file + "\n"))
      << run.out;
  EXPECT_FALSE(QvHas(run.out, "Analysis Results"));  // saved, so no summary
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(report.Load(file.c_str(), 1, nullptr, &error)) << error;
  EXPECT_EQ(report.GetTotalFiles(), 3u);
  EXPECT_EQ(report.GetTotalSpace(), 1027u);
  EXPECT_STREQ(report.GetReportTitle(), "Weekly");
  EXPECT_STREQ(report.GetLabel(), "srv-a");
  EXPECT_STREQ(report.GetHostName(), "storage-7");
  EXPECT_EQ(report.GetExportLevels(), 1000000u);
  EXPECT_EQ(report.GetExportPerLevel(), 1000000u);
  EXPECT_EQ(report.GetSizeTree()->GetTotalFiles(), 3u);
}

TEST_F(CliSave, TargetsAndExportDepth) {
  // A folder gets the default name, of the "-mode" word when one is given.
  QvToolRun run = Save({"-save_report", m_tree.At("out"), "-mode", "users", "-levels", "1", "-files_per_dir", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> names = Files(m_tree.At("out"));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsDefaultName(names[0], "users")) << names[0];
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(report.Load(m_tree.At("out/" + names[0]).c_str(), 1, nullptr, &error));
  EXPECT_EQ(report.GetExportLevels(), 1u);
  EXPECT_EQ(report.GetExportPerLevel(), 1u);
  EXPECT_EQ(report.GetTotalFiles(), 3u);              // the run's totals
  EXPECT_EQ(report.GetSizeTree()->GetTotalFiles(), 1u);  // the largest file of the input, sub/ left empty

  // Current directory for no name at all.
  QvToolRun here = Save({"-save_report"}, "cd " + QvShellQuote(m_tree.At("out")) + " &&");
  EXPECT_EQ(here.exitCode, 0) << here.err;
  names = Files(m_tree.At("out"));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsDefaultName(names[0], "report") || IsDefaultName(names[1], "report"));

  // A missing folder: said in plain words before any scan, nothing written,
  // and a failed command.
  QvToolRun missing = Save({"-save_report", m_tree.At("missing/run.qvr")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(QvHas(missing.out, "Cannot save the report (-save_report " + m_tree.At("missing/run.qvr") +
                                   "): the folder " + m_tree.At("missing") + " does not exist.\n"))
      << missing.out;
  EXPECT_EQ(missing.err, "");
  EXPECT_FALSE(QvHas(missing.out, "Total Files"));
  EXPECT_FALSE(QvHas(missing.out, "Saving"));
  EXPECT_FALSE(std::filesystem::exists(m_tree.At("missing")));

  // A link named as a folder that leads to a file, or to nothing: said as
  // the link it is, not as missing.
  ASSERT_TRUE(QvWriteBytes(m_tree.At("plain.txt"), "x"));
  std::filesystem::create_symlink(m_tree.At("plain.txt"), m_tree.At("link"));
  QvToolRun linked = Save({"-save_report", m_tree.At("link") + "/"});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_TRUE(QvHas(linked.out, "Cannot save the report (-save_report " + m_tree.At("link") + "/): " +
                                    m_tree.At("link") + " is a symbolic link that leads to no folder; name a "
                                    "folder.\n"))
      << linked.out;
}

// A folder given gets a file named by the tool: one too deep for that name
// is refused before the scan, in the tool's words; one that just leaves room
// gets its report.
TEST_F(CliSave, AFolderTooDeepForTheMadeNameIsRefusedBeforeTheScan) {
  // The names made: "quorvella_report_<date>_<time>.qvr" (36 bytes),
  // ".html" (37), and ".html.zip" (41) when packed.
  auto folderOf = [this](size_t length) {
    std::string folder = m_tree.At("deep");
    while (folder.size() < length) folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
    std::filesystem::create_directories(folder);
    return folder;
  };
  // The folder named as it is, with a trailing '/' (as the usage's example
  // names one), or as "." from inside it: judged alike, on the file made.
  enum class Named { kAsIs, kSlash, kDot };
  const struct {
    const char* what;
    size_t folder;
    std::vector<std::string> options;
    size_t name;  // 0: saved
    Named named;
  } cases[] = {
      {"native, room left", 4095 - 37, {"-save_report"}, 0, Named::kAsIs},
      {"native, a byte deeper", 4095 - 36, {"-save_report"}, 36, Named::kAsIs},
      {"packed HTML, room left", 4095 - 42, {"-save_html_report", "-compress"}, 0, Named::kAsIs},
      {"packed HTML, a byte deeper", 4095 - 41, {"-save_html_report", "-compress"}, 41, Named::kAsIs},
      {"native, room left, with a trailing /", 4095 - 37, {"-save_report"}, 0, Named::kSlash},
      {"native, a byte deeper, with a trailing /", 4095 - 36, {"-save_report"}, 36, Named::kSlash},
      {"native, room left, as . inside it", 4095 - 37, {"-save_report"}, 0, Named::kDot},
      {"native, a byte deeper, as . inside it", 4095 - 36, {"-save_report"}, 36, Named::kDot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = folderOf(c.folder);
    ASSERT_EQ(folder.size(), c.folder);
    std::vector<std::string> args = c.options;
    const std::string given = c.named == Named::kSlash ? folder + "/" : c.named == Named::kDot ? "." : folder;
    args.insert(args.begin() + 1, given);
    const QvToolRun run = Save(args, c.named == Named::kDot ? "cd " + QvShellQuote(folder) + " &&" : "");
    if (c.name == 0) {
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(Files(folder).size(), 1u) << run.out;
      std::filesystem::remove_all(m_tree.At("deep"));
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, "Cannot save the report (" + c.options[0] + " " + given +
                                   "): the folder has no room for the report's file name: it is " +
                                   std::to_string(c.folder) + " bytes long: with the names made in it (up to " +
                                   std::to_string(c.name) +
                                   " bytes) a path would pass the system's limit of 4,095 bytes (File name too "
                                   "long).\nNothing was analysed.\n"))
        << run.out;
    EXPECT_FALSE(QvHas(run.out + run.err, "KVP_")) << run.out << run.err;
    EXPECT_FALSE(QvHas(run.out, "Total Files")) << run.out;
    EXPECT_TRUE(Files(folder).empty());
    std::filesystem::remove_all(m_tree.At("deep"));
  }
}

// A name made up in a folder never replaces a file: a second save in the
// same second takes the numbered name ("-2"), which must fit the system's
// limits too. Where it does not, the save is refused with the reason and
// nothing is made; the file found there stays as it was.
TEST_F(CliSave, ANumberedNameNeedsRoomToo) {
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  // The clock stopped: every save is made in one second.
  const std::string clock = QvClockPrefix("UTC", "2026-12-10 10:00:00") + " FAKETIME_DONT_FAKE_MONOTONIC=1";
  const std::string made = "quorvella_report_20261210_100000.qvr";
  const struct {
    const char* what;
    size_t folder;
    bool saved;
  } cases[] = {
      {"room for the numbered name", 4095 - 39, true},
      {"room for the first name only", 4095 - 37, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = m_tree.At("deep");
    while (folder.size() < c.folder) folder += "/" + std::string(std::min<size_t>(200, c.folder - folder.size() - 1), 'd');
    ASSERT_EQ(folder.size(), c.folder);
    std::filesystem::create_directories(folder);
    const int dir = open(folder.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(dir, 0);
    const int planted = openat(dir, made.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(write(planted, "mine", 4), 4);
    close(planted);
    const QvToolRun run = Save({"-save_report", folder}, clock);
    if (c.saved) {
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_TRUE(QvHas(run.out, "Saved To:\n\n" + folder + "/quorvella_report_20261210_100000-2.qvr\n")) << run.out;
      EXPECT_EQ(Files(folder).size(), 2u);
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_TRUE(QvHas(run.out, folder + "/" + made + ": File name too long\n")) << run.out;
      EXPECT_FALSE(QvHas(run.out, "Saved To")) << run.out;
      EXPECT_EQ(Files(folder), std::vector<std::string>{made});
    }
    char kept[8] = {};
    const int again = openat(dir, made.c_str(), O_RDONLY);
    ASSERT_GE(again, 0);
    EXPECT_EQ(read(again, kept, sizeof(kept)), 4);
    EXPECT_STREQ(kept, "mine");
    close(again);
    close(dir);
    std::filesystem::remove_all(m_tree.At("deep"));
  }
}

TEST_F(CliSave, EveryOptionIsTriedInTableOrder) {
  std::vector<std::string> args;
  for (const char* format : {"html", "text", "csv", "xml", "pdf", "excel", "json"})
    for (const char* kind : {"_summary", "_report", ""}) args.push_back(std::string("-save_") + format + kind);
  std::reverse(args.begin(), args.end());  // the command line's order does not matter
  args.insert(args.end(), {"-save_report", m_tree.At("out/all.qvr")});
  QvToolRun run = Save(args, "cd " + QvShellQuote(m_tree.At("out")) + " && " + QvFontLeakEnv());
  EXPECT_EQ(run.exitCode, 0) << run.err;

  std::string saved;
  const std::string marker = "\nDisk Space Analysis Report Saved To:\n\n";
  for (size_t at = run.out.find(marker); at != std::string::npos; at = run.out.find(marker, at + 1)) {
    std::string path = run.out.substr(at + marker.size(), run.out.find('\n', at + marker.size()) - at - marker.size());
    saved += path.substr(path.rfind('.') + 1) + " ";
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  EXPECT_EQ(saved, "html html html txt txt txt csv csv csv xml xml xml pdf pdf pdf xlsx xlsx xlsx json json json qvr ")
      << run.out << run.err;
  EXPECT_FALSE(QvHas(run.out, "Analysis Results"));
}

TEST_F(CliSave, DocumentsInTheirFormatsAndPacked) {
  QvToolRun run = Save({"-save_html_report", m_tree.At("out/r.html"), "-save_csv_summary", m_tree.At("out/s.csv"),
                        "-compress"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Files(m_tree.At("out")), (std::vector<std::string>{"r.html.zip", "s.csv.zip"}));
  EXPECT_EQ(QvReadBytes(m_tree.At("out/r.html.zip")).substr(0, 2), "PK");

  QvToolRun plain = Save({"-save_html_report", m_tree.At("out/r.html")});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  std::string html = QvReadBytes(m_tree.At("out/r.html"));
  EXPECT_TRUE(QvHas(html, "<html") || QvHas(html, "<HTML")) << html.substr(0, 200);
}

// The charts over the last 30 days of a PDF summary, read back from the
// document: a folder of 2000 files changed on a dozen days of the past
// month, in a zone whose clocks go back inside the window (New York, 1
// November), gives a point for every calendar day of the window, oldest
// first, days without files too; the box runs from the first day to now.
TEST_F(CliSave, DayChartsOfAPdfSummaryHaveEveryDayOfTheirWindow) {
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  const int days[] = {1, 2, 3, 5, 6, 8, 11, 13, 17, 21, 24, 28};
  // 2026-11-15 12:00 in New York (EST, UTC-5).
  struct tm noon = {};
  noon.tm_year = 126, noon.tm_mon = 10, noon.tm_mday = 15, noon.tm_hour = 17;
  const time_t now = timegm(&noon);
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "days/d" + std::to_string(i % 20) + "/f" + std::to_string(i);
    ASSERT_TRUE(m_tree.File(name, 100 + i % 900));
    const timespec when = {now - days[i % 12] * 86400 - 3600, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, m_tree.At(name).c_str(), times, 0), 0);
  }
  const std::string pdf = m_tree.At("out/s.pdf");
  QvToolRun run = QvRunTool(m_home.Path(), {"-analyze", "-dir", m_tree.At("days"), "-save_pdf_summary", pdf},
                            QvClockPrefix("America/New_York", "@2026-11-15 12:00:00") + " " + QvFontLeakEnv());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::string text;
  FILE* pipe = popen(("pdftotext -raw " + QvShellQuote(pdf) + " -").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  // 2026-10-17 to 2026-11-15, one a day.
  std::vector<std::string> window;
  for (int back = 29; back >= 0; --back) {
    const time_t at = now - back * 86400;
    char date[16];
    strftime(date, sizeof(date), "%Y-%m-%d", gmtime(&at));
    window.push_back(date);
  }
  const std::regex dated("(From:|To:)?\\s*([0-9]{4}-[0-9]{2}-[0-9]{2})");
  for (const char* title : {"Modified Disk Space During Last 30 Days",
                            "Number Of Modified Files During Last 30 Days",
                            "Accessed Disk Space During Last 30 Days"}) {
    SCOPED_TRACE(title);
    const size_t start = text.find(title);
    ASSERT_NE(start, std::string::npos) << text;
    const size_t end = text.find(" During Last ", start + strlen(title));
    const std::string chart = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string from, to;
    std::vector<std::string> labels;
    // The points' labels come before the legend box, the page's date after it.
    const size_t legend = chart.find("Total:");
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), dated); it != std::sregex_iterator(); ++it) {
      if ((*it)[1] == "From:") from = (*it)[2];
      else if ((*it)[1] == "To:") to = (*it)[2];
      else if (static_cast<size_t>(it->position()) < legend) labels.push_back((*it)[2]);
    }
    EXPECT_EQ(from, window.front()) << chart;
    EXPECT_EQ(to, window.back()) << chart;
    EXPECT_EQ(labels, window) << chart;
  }
}

TEST_F(CliSave, ReportsDatabase) {
  std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  QvSqlBackend backend(QvSqlBackend::kSqlite, m_tree.Path());
  ASSERT_EQ(QvRunTool(m_home.Path(), {"-v"}).exitCode, 0);
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { backend.Configure(user); }));

  // The driver manager keeps its parsed odbc.ini in a library it unloads
  // again; the leak checker cannot name it there.
  QvToolRun run = Save({"-save_to_database", "-label", "db-run"}, "ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(QvHas(run.out, "\nExporting Report To the Database ...\n\nExport Successfully Completed.\n")) << run.out;
  EXPECT_FALSE(QvHas(run.out, "Analysis Results"));
}

// Every file format of a save, by the option of its full report and the
// extension of its file.
struct SaveFormat {
  const char* option;
  const char* ext;
};
constexpr SaveFormat kSaveFormats[] = {{"-save_html_report", "html"}, {"-save_text_report", "txt"},
                                       {"-save_csv_report", "csv"},   {"-save_xml_report", "xml"},
                                       {"-save_pdf_report", "pdf"},   {"-save_excel_report", "xlsx"},
                                       {"-save_json_report", "json"}, {"-save_report", "qvr"}};

// The paths after each "Saved To:" of a run, in order.
std::vector<std::string> SavedPaths(const std::string& out) {
  std::vector<std::string> paths;
  const std::string marker = "\nDisk Space Analysis Report Saved To:\n\n";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    paths.push_back(out.substr(start, out.find('\n', start) - start));
  }
  return paths;
}

// A whole document of its format, as far as its bytes tell.
bool LooksWhole(const std::string& bytes, const std::string& ext) {
  if (ext == "pdf") return bytes.compare(0, 5, "%PDF-") == 0 && QvHas(bytes, "%%EOF");
  if (ext == "xlsx") return bytes.compare(0, 2, "PK") == 0;
  if (ext == "html") return QvHas(bytes, "<html") || QvHas(bytes, "<HTML");
  if (ext == "xml") return QvHas(bytes, "<?xml");
  if (ext == "qvr") return bytes.compare(0, 3, "QVR") == 0 && bytes.size() > 64;
  return bytes.size() > 200;
}

class CliSaveTargets : public CliSave {
 protected:
  void SetUp() override {
    CliSave::SetUp();
    // A folder of a realistic size: 2000 files in 20 folders.
    for (int dir = 0; dir < 20; ++dir)
      for (int file = 0; file < 100; ++file)
        ASSERT_TRUE(m_tree.File("big/d" + std::to_string(dir) + "/f" + std::to_string(file) + ".dat",
                                static_cast<size_t>(dir * 100 + file)));
  }
  // One run that saves every format, each to the target made for its extension.
  QvToolRun SaveAll(const std::string& home, const std::function<std::string(const std::string& ext)>& target,
                    bool overwrite = false) {
    std::vector<std::string> args = {"-analyze", "-dir", m_tree.At("big")};
    for (const SaveFormat& format : kSaveFormats) args.insert(args.end(), {format.option, target(format.ext)});
    if (overwrite) args.push_back("-overwrite");
    return QvRunTool(home, args, QvFontLeakEnv());
  }
  // A device of the kind of /dev/null (minor 3) or /dev/full (7): a private
  // node where this may make one, so no fault can replace the system's own.
  std::string Device(const std::string& name, unsigned minor) {
    if (geteuid() == 0 && mknod(m_tree.At(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0)
      return m_tree.At(name);
    return minor == 3 ? "/dev/null" : "/dev/full";
  }
};

TEST_F(CliSaveTargets, MadeUpNamesNeverReplaceAFile) {
  // Every name the next minutes could give is taken already, so each save
  // meets a file of its name, as a save a second after another does.
  ASSERT_TRUE(m_tree.Dir("out"));
  std::set<std::string> kept;
  const time_t now = time(nullptr);
  for (time_t second = now - 1; second <= now + 180; ++second) {
    struct tm local;
    localtime_r(&second, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
    for (const SaveFormat& format : kSaveFormats) {
      const std::string name = std::string("quorvella_report_") + stamp + "." + format.ext;
      ASSERT_TRUE(QvWriteBytes(m_tree.At("out/" + name), "keep"));
      kept.insert(name);
    }
  }
  auto toFolder = [&](const std::string&) { return m_tree.At("out") + "/"; };
  QvToolRun first = SaveAll(m_home.Path(), toFolder);
  // Two more at once, each with a data folder of its own.
  QvTempHome homeA;
  QvTempHome homeB;
  auto runA = std::async(std::launch::async, [&] { return SaveAll(homeA.Path(), toFolder); });
  auto runB = std::async(std::launch::async, [&] { return SaveAll(homeB.Path(), toFolder); });
  const QvToolRun runs[] = {first, runA.get(), runB.get()};

  std::set<std::string> saved;
  for (const QvToolRun& run : runs) {
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> paths = SavedPaths(run.out);
    ASSERT_EQ(paths.size(), std::size(kSaveFormats)) << run.out;
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_TRUE(saved.insert(paths[i]).second) << "saved twice under one name: " << paths[i];
      const std::string ext = kSaveFormats[i].ext;
      const std::string name = std::filesystem::path(paths[i]).filename();
      // "quorvella_report_<date>_<time>-<n>.<ext>": each one a name that was free.
      EXPECT_TRUE(name.size() > ext.size() && name.compare(name.size() - ext.size() - 1, std::string::npos,
                                                           "." + ext) == 0)
          << name;
      EXPECT_NE(name.find('-', name.rfind('_')), std::string::npos) << "a taken name given again: " << name;
      EXPECT_TRUE(LooksWhole(QvReadBytes(paths[i]), ext)) << paths[i];
    }
  }
  for (const std::string& name : kept) EXPECT_TRUE(QvReadBytes(m_tree.At("out/" + name)) == "keep") << name;
  EXPECT_EQ(Files(m_tree.At("out")).size(), kept.size() + 3 * std::size(kSaveFormats));
}

TEST_F(CliSaveTargets, GivenNamesAsTheirKindAsks) {
  // A file already at a name the user gave that is no report of the tool's
  // is refused before the scan, each by its option and name, and stays as
  // it was; -overwrite replaces it. A link at the name is never followed,
  // even the user's own and with -overwrite: it and its file stay.
  for (const SaveFormat& format : kSaveFormats) {
    const std::string ext = format.ext;
    ASSERT_TRUE(QvWriteBytes(m_tree.At("given." + ext), "old") && QvWriteBytes(m_tree.At("real." + ext), "old"));
    std::filesystem::create_symlink("real." + ext, m_tree.At("link." + ext));
  }
  QvToolRun refused = SaveAll(m_home.Path(), [&](const std::string& ext) { return m_tree.At("given." + ext); });
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_TRUE(QvHas(refused.out, "Nothing was analysed.\n")) << refused.out;
  for (const SaveFormat& format : kSaveFormats) {
    const std::string ext = format.ext;
    const std::string given = m_tree.At("given." + ext);
    EXPECT_TRUE(QvHas(refused.out, std::string("Cannot save the report (") + format.option + " " + given +
                                       "): " + given + " already exists"))
        << refused.out;
    EXPECT_EQ(QvReadBytes(given), "old") << ext;
  }
  QvToolRun files = SaveAll(m_home.Path(), [&](const std::string& ext) { return m_tree.At("given." + ext); }, true);
  QvToolRun links = SaveAll(m_home.Path(), [&](const std::string& ext) { return m_tree.At("link." + ext); }, true);
  EXPECT_EQ(files.exitCode, 0) << files.out << files.err;
  EXPECT_EQ(links.exitCode, 1) << links.out << links.err;
  EXPECT_EQ(SavedPaths(files.out).size(), std::size(kSaveFormats)) << files.out;
  EXPECT_TRUE(QvHas(links.out, "Nothing was analysed.\n")) << links.out;
  const std::string me = getpwuid(geteuid())->pw_name;
  for (const SaveFormat& format : kSaveFormats) {
    const std::string ext = format.ext;
    const std::string link = m_tree.At("link." + ext);
    EXPECT_TRUE(LooksWhole(QvReadBytes(m_tree.At("given." + ext)), ext)) << ext;
    EXPECT_TRUE(QvHas(links.out, std::string("Cannot save the report (") + format.option + " " + link + "): " + link +
                                     " is there already (a link of " + me +
                                     "), which is kept as it is; remove or move it, or save under another name.\n"))
        << links.out;
    std::error_code noLink;
    EXPECT_EQ(std::filesystem::read_symlink(link, noLink), "real." + ext);
    EXPECT_EQ(QvReadBytes(m_tree.At("real." + ext)), "old") << ext;
  }
  // A report the tool wrote is saved anew over itself without being asked
  // (an Excel document is not looked into).
  std::vector<std::string> again = {"-analyze", "-dir", m_tree.At("big")};
  for (const SaveFormat& format : kSaveFormats)
    if (std::string(format.ext) != "xlsx") again.insert(again.end(), {format.option, m_tree.At(std::string("given.") + format.ext)});
  QvToolRun anew = QvRunTool(m_home.Path(), again, QvFontLeakEnv());
  EXPECT_EQ(anew.exitCode, 0) << anew.out << anew.err;
  EXPECT_EQ(SavedPaths(anew.out).size(), std::size(kSaveFormats) - 1) << anew.out;

  // FIFOs are written as they are, each to its reader.
  std::map<std::string, std::unique_ptr<QvFifoReader>> readers;
  for (const SaveFormat& format : kSaveFormats) {
    readers[format.ext] = std::make_unique<QvFifoReader>(m_tree.At(std::string("fifo.") + format.ext));
    ASSERT_TRUE(readers[format.ext]->IsOpen());
  }
  QvToolRun fifos = SaveAll(m_home.Path(), [&](const std::string& ext) { return m_tree.At("fifo." + ext); });
  EXPECT_EQ(fifos.exitCode, 0) << fifos.out << fifos.err;
  for (auto& [ext, reader] : readers) {
    EXPECT_TRUE(LooksWhole(reader->Finish(), ext)) << ext;
    EXPECT_TRUE(std::filesystem::is_fifo(m_tree.At("fifo." + ext))) << ext;
  }

  // A null device takes every format and stays the device; a full one
  // refuses each with its reason and fails the run.
  const std::string null = Device("null", 3);
  QvToolRun toNull = SaveAll(m_home.Path(), [&](const std::string&) { return null; });
  EXPECT_EQ(toNull.exitCode, 0) << toNull.out << toNull.err;
  EXPECT_EQ(SavedPaths(toNull.out), std::vector<std::string>(std::size(kSaveFormats), null));
  EXPECT_TRUE(std::filesystem::is_character_file(null));
  const std::string full = Device("full", 7);
  QvToolRun toFull = SaveAll(m_home.Path(), [&](const std::string&) { return full; });
  EXPECT_EQ(toFull.exitCode, 1) << toFull.out;
  EXPECT_EQ(SavedPaths(toFull.out).size(), 0u) << toFull.out;
  EXPECT_TRUE(QvHas(toFull.out, "Cannot write report file - " + full + ": No space left on device\n"))
      << toFull.out;
  EXPECT_TRUE(std::filesystem::is_character_file(full));
}

struct stat LStat(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

TEST_F(CliSaveTargets, OtherUsersFilesLinksAndReaders) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files of other users: needs root";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kOther = 1234;
  ASSERT_TRUE(m_tree.Dir("shared") && m_tree.Dir("own"));
  ASSERT_EQ(chmod(m_tree.At("shared").c_str(), 01777), 0);
  ASSERT_TRUE(QvWriteBytes(m_tree.At("victim.txt"), "keep"));
  const ino_t victim = LStat(m_tree.At("victim.txt")).st_ino;

  // Another user's private files are his: not replaced by any format, even
  // when asked (-overwrite), and his bytes stay; new files are the saving
  // user's alone.
  for (const SaveFormat& format : kSaveFormats) {
    const std::string file = m_tree.At(std::string("own/theirs.") + format.ext);
    ASSERT_TRUE(QvWriteBytes(file, "old"));
    ASSERT_EQ(chown(file.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  }
  std::map<std::string, ino_t> before;
  for (const SaveFormat& format : kSaveFormats)
    before[format.ext] = LStat(m_tree.At(std::string("own/theirs.") + format.ext)).st_ino;
  QvToolRun theirs =
      SaveAll(m_home.Path(), [&](const std::string& ext) { return m_tree.At("own/theirs." + ext); }, true);
  QvToolRun fresh = SaveAll(m_home.Path(), [&](const std::string& ext) { return m_tree.At("own/new." + ext); });
  EXPECT_EQ(theirs.exitCode, 1) << theirs.out << theirs.err;
  EXPECT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
  for (const SaveFormat& format : kSaveFormats) {
    SCOPED_TRACE(format.ext);
    const std::string file = m_tree.At(std::string("own/theirs.") + format.ext);
    const struct stat info = LStat(file);
    EXPECT_TRUE(QvHas(theirs.out, "Cannot save the report (" + std::string(format.option) + " " + file + "): " +
                                      file + " is there already (a file of user 1234), which is kept as it is"))
        << theirs.out;
    EXPECT_EQ(QvReadBytes(file), "old");
    EXPECT_EQ(info.st_ino, before[format.ext]);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_gid, kOther);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(LStat(m_tree.At(std::string("own/new.") + format.ext)).st_mode & 07777, 0600u);
  }

  // What another user planted at a given name in the shared folder (a link
  // to root's file, a file open to all, a FIFO they read) is refused before
  // the scan, named with its owner, and left as it was; nothing reaches the
  // planter.
  std::filesystem::create_symlink(m_tree.At("victim.txt"), m_tree.At("shared/report.txt"));
  ASSERT_EQ(lchown(m_tree.At("shared/report.txt").c_str(), kNobody, kNobody), 0);
  ASSERT_TRUE(QvWriteBytes(m_tree.At("shared/report.csv"), "planted"));
  ASSERT_EQ(chown(m_tree.At("shared/report.csv").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(m_tree.At("shared/report.csv").c_str(), 0666), 0);
  const ino_t plantedFile = LStat(m_tree.At("shared/report.csv")).st_ino;
  QvFifoReader planterReads(m_tree.At("shared/report.json"));
  ASSERT_TRUE(planterReads.IsOpen());
  ASSERT_EQ(chown(m_tree.At("shared/report.json").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(m_tree.At("shared/report.json").c_str(), 0666), 0);
  struct Planted {
    const char* option;
    const char* name;
    const char* what;
  };
  const Planted planted[] = {{"-save_text_report", "report.txt", "a link of nobody"},
                             {"-save_csv_report", "report.csv", "a file of nobody"},
                             {"-save_json_report", "report.json", "a FIFO of nobody"}};
  for (const Planted& plant : planted) {
    SCOPED_TRACE(plant.name);
    const std::string path = m_tree.At(std::string("shared/") + plant.name);
    QvToolRun refused = Save({plant.option, path, "-overwrite"});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_TRUE(QvHas(refused.out, "Cannot save the report (" + std::string(plant.option) + " " + path + "): " +
                                     path + " is there already (" + plant.what +
                                     "), which is kept as it is; remove or move it, or save under another name.\n"))
        << refused.out;
    EXPECT_TRUE(QvHas(refused.out, "Nothing was analysed.\n")) << refused.out;
  }
  EXPECT_EQ(QvReadBytes(m_tree.At("victim.txt")), "keep");
  EXPECT_EQ(LStat(m_tree.At("victim.txt")).st_ino, victim);
  EXPECT_TRUE(std::filesystem::is_symlink(m_tree.At("shared/report.txt")));
  const struct stat file = LStat(m_tree.At("shared/report.csv"));
  EXPECT_EQ(QvReadBytes(m_tree.At("shared/report.csv")), "planted");
  EXPECT_EQ(file.st_ino, plantedFile);
  EXPECT_EQ(file.st_uid, kNobody);
  EXPECT_EQ(file.st_mode & 07777, 0666u);
  EXPECT_EQ(planterReads.Finish(), "");
  EXPECT_TRUE(std::filesystem::is_fifo(m_tree.At("shared/report.json")));

  // At the prompt the tool waits for a FIFO's reader, as a shell
  // redirection does: the reader comes after the tool opened it.
  ASSERT_EQ(mkfifo(m_tree.At("late.fifo").c_str(), 0600), 0);
  auto waiting = std::async(std::launch::async, [&] { return Save({"-save_text_report", m_tree.At("late.fifo")}); });
  std::string got;
  const int reader = open(m_tree.At("late.fifo").c_str(), O_RDONLY | O_CLOEXEC);  // meets the tool's open
  ASSERT_GE(reader, 0);
  char chunk[4096];
  for (ssize_t n; (n = read(reader, chunk, sizeof(chunk))) > 0;) got.append(chunk, static_cast<size_t>(n));
  close(reader);
  const QvToolRun waited = waiting.get();
  EXPECT_EQ(waited.exitCode, 0) << waited.out;
  EXPECT_TRUE(LooksWhole(got, "txt"));
}

// A member of a group folder (2775, no sticky bit: no kernel guard applies)
// plants at the names root's saves will take, in every format: an empty
// file, a file that starts like ours, a link to a root-only file, a link to a
// root-only folder, a dangling link, a FIFO. Each is refused before the scan
// in words, with -overwrite too, and stays his and as it was; he reads
// nothing of root's, nothing outside the folder changes, and nothing waits
// on his FIFO. A plain save there is root's own, 0600, and a save again over
// it with -overwrite replaces it.
TEST_F(CliSaveTargets, WhatAGroupMemberPlantedIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "makes users and plants as one of them: needs root";
  const std::string bob = "qvsavebob";
  const std::string team = "qvsaveteam";
  auto drop = [&] {
    std::system(("userdel " + bob + " >/dev/null 2>&1; groupdel " + team + " >/dev/null 2>&1").c_str());
  };
  drop();
  ASSERT_EQ(std::system(("groupadd " + team + " && useradd -M -N -g " + team + " -s /usr/sbin/nologin " + bob +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  struct Dropped {
    std::function<void()> drop;
    ~Dropped() { drop(); }
  } dropped{drop};
  const passwd* bobs = getpwnam(bob.c_str());
  ASSERT_NE(bobs, nullptr);
  const uid_t bobUid = bobs->pw_uid;
  const gid_t teamGid = bobs->pw_gid;
  auto asBob = [&](const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
      const gid_t groups[] = {teamGid};
      if (setgroups(1, groups) != 0 || setgid(teamGid) != 0 || setuid(bobUid) != 0) _exit(2);
      _exit(fn() == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_TRUE(m_tree.Dir("group") && m_tree.Dir("root/dir"));
  const std::string group = m_tree.At("group");
  ASSERT_EQ(chown(group.c_str(), 0, teamGid), 0);
  ASSERT_EQ(chmod(group.c_str(), 02775), 0);
  const std::string secret = m_tree.At("root/secret");
  ASSERT_TRUE(QvWriteBytes(secret, "root only"));
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(chmod(m_tree.At("root").c_str(), 0700), 0);
  const std::string rootDir = m_tree.At("root/dir");
  struct Plant {
    const char* name;
    const char* kind;
    std::function<int(const std::string& at, const std::string& ext)> make;
  };
  const Plant plants[] = {
      {"empty", "a file", [](const std::string& at, const std::string&) { return creat(at.c_str(), 0600) >= 0 ? 0 : 1; }},
      {"ours", "a file",
       [](const std::string& at, const std::string&) {
         umask(0);
         const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd >= 0 && write(fd, "Quorvella v", 11) == 11 && close(fd) == 0 ? 0 : 1;
       }},
      {"tofile", "a link", [&](const std::string& at, const std::string&) { return symlink(secret.c_str(), at.c_str()); }},
      {"todir", "a link", [&](const std::string& at, const std::string&) { return symlink(rootDir.c_str(), at.c_str()); }},
      {"dangling", "a link",
       [&](const std::string& at, const std::string& ext) {
         return symlink((rootDir + "/made." + ext).c_str(), at.c_str());
       }},
      {"fifo", "a FIFO", [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0666); }},
  };
  auto target = [&](const Plant& plant, const std::string& ext) {
    return group + "/" + plant.name + "." + ext;
  };
  std::map<std::string, struct stat> planted;
  std::vector<int> readers;
  for (const Plant& plant : plants)
    for (const SaveFormat& format : kSaveFormats) {
      const std::string at = target(plant, format.ext);
      ASSERT_EQ(asBob([&] { return plant.make(at, format.ext); }), 0) << at;
      planted[at] = LStat(at);
      if (S_ISFIFO(planted[at].st_mode)) readers.push_back(open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
  for (const Plant& plant : plants)
    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(std::string(plant.name) + (overwrite ? ", -overwrite" : ""));
      QvToolRun refused =
          SaveAll(m_home.Path(), [&](const std::string& ext) { return target(plant, ext); }, overwrite);
      EXPECT_EQ(refused.exitCode, 1) << refused.out;
      EXPECT_TRUE(QvHas(refused.out, "Nothing was analysed.\n")) << refused.out;
      for (const SaveFormat& format : kSaveFormats) {
        const std::string at = target(plant, format.ext);
        EXPECT_TRUE(QvHas(refused.out, "Cannot save the report (" + std::string(format.option) + " " + at + "): " +
                                           at + " is there already (" + plant.kind + " of " + bob +
                                           "), which is kept as it is; remove or move it, or save under another "
                                           "name.\n"))
            << refused.out;
      }
    }
  for (const auto& [at, before] : planted) {
    const struct stat after = LStat(at);
    EXPECT_EQ(after.st_ino, before.st_ino) << at;
    EXPECT_EQ(after.st_uid, bobUid) << at;
    EXPECT_EQ(after.st_mode, before.st_mode) << at;
    EXPECT_EQ(after.st_size, before.st_size) << at;
  }
  for (int reader : readers) {
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0) << "bob read root's report";
    close(reader);
  }
  EXPECT_EQ(QvReadBytes(secret), "root only");
  EXPECT_TRUE(std::filesystem::is_empty(rootDir));

  // A plain save there, then again over root's own files with -overwrite.
  auto plain = [&](const std::string& ext) { return group + "/plain." + ext; };
  QvToolRun first = SaveAll(m_home.Path(), plain);
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  std::map<std::string, ino_t> inodes;
  for (const SaveFormat& format : kSaveFormats) inodes[format.ext] = LStat(plain(format.ext)).st_ino;
  QvToolRun again = SaveAll(m_home.Path(), plain, true);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  for (const SaveFormat& format : kSaveFormats) {
    const struct stat made = LStat(plain(format.ext));
    EXPECT_TRUE(S_ISREG(made.st_mode)) << format.ext;
    EXPECT_EQ(made.st_uid, 0u) << format.ext;
    EXPECT_EQ(made.st_mode & 07777, 0600u) << format.ext;
    EXPECT_NE(made.st_ino, inodes[format.ext]) << format.ext;
    EXPECT_TRUE(LooksWhole(QvReadBytes(plain(format.ext)), format.ext)) << format.ext;
  }
}

TEST_F(CliSaveTargets, FullDiskFailuresReadAlike) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts a small file system: needs root";
  ASSERT_TRUE(m_tree.Dir("full"));
  const std::string full = m_tree.At("full");
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  // Filled to its last block, a file of the user's kept in it.
  ASSERT_TRUE(QvWriteBytes(full + "/keep.txt", "keep"));
  {
    const int fd = open((full + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  QvToolRun run = SaveAll(m_home.Path(), [&](const std::string& ext) { return full + "/report." + ext; });
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(SavedPaths(run.out).empty()) << run.out;
  for (const SaveFormat& format : kSaveFormats) {
    const std::string asked = full + "/report." + format.ext;
    EXPECT_TRUE(QvHas(run.out, "Cannot write report file - " + asked + ": No space left on device\n"))
        << format.ext << "\n" << run.out;
  }
  // The log names the same files: no hidden temporary, no library's own lines.
  EXPECT_FALSE(QvHas(run.err, full + "/.")) << run.err;
  EXPECT_FALSE(QvHas(run.err, "[ERROR]")) << run.err;
  // Said once, in the tool's line: not again by the writers, with their classes.
  EXPECT_FALSE(QvHas(run.err, "No space left on device")) << run.err;
  EXPECT_FALSE(QvHas(run.err, "::")) << run.err;
  // Into the folder, under names the tool makes up: each told alike, of the
  // name it would have had, never of a hidden temporary or a class.
  QvToolRun folder = SaveAll(m_home.Path(), [&](const std::string&) { return full + "/"; });
  EXPECT_EQ(folder.exitCode, 1) << folder.out;
  EXPECT_TRUE(SavedPaths(folder.out).empty()) << folder.out;
  for (const SaveFormat& format : kSaveFormats) {
    const std::regex told("Cannot write report file - " + full + "/quorvella_report_[0-9]{8}_[0-9]{6}\\." +
                          format.ext + ": No space left on device\n");
    EXPECT_TRUE(std::regex_search(folder.out, told)) << format.ext << "\n" << folder.out;
  }
  for (const std::string& text : {folder.out, folder.err}) {
    EXPECT_FALSE(QvHas(text, full + "/.")) << text;
    EXPECT_FALSE(QvHas(text, "::")) << text;
    EXPECT_FALSE(QvHas(text, "[ERROR]")) << text;
  }
  // Nothing half written, no temporary left; the user's file untouched.
  EXPECT_EQ(Files(full), (std::vector<std::string>{"filler", "keep.txt"}));
  EXPECT_EQ(QvReadBytes(full + "/keep.txt"), "keep");
}

// Ctrl+C while the tool waits for a FIFO's reader, as at a shell: the wait
// ends at once, the run says it stopped and exits as one stopped by SIGINT,
// and nothing is left anywhere.
TEST_F(CliSaveTargets, CtrlCEndsTheWaitForAReader) {
  const std::string fifo = m_tree.At("unread.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string outFile = m_tree.At("run.out");
  std::string command = "exec env QUORVELLA_HOME=" + QvShellQuote(m_home.Path()) + " " + QV_QUORVELLA;
  for (const std::string& arg : {std::string("-analyze"), std::string("-dir"), m_tree.At("data"),
                                 std::string("-save_text_report"), fifo})
    command += " " + QvShellQuote(arg);
  command += " >" + QvShellQuote(outFile) + " 2>&1 </dev/null";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto ended = [child](int* status) {
    for (int waited = 0; waited < 120000; waited += 10) {
      if (waitpid(child, status, WNOHANG) == child) return true;
      usleep(10000);
    }
    return false;
  };
  // The save has begun: from here Ctrl+C is the save's to take.
  bool saving = false;
  for (int waited = 0; waited < 120000 && !saving; waited += 10) {
    saving = QvHas(QvReadBytes(outFile), "\nSaving Disk Space Analysis Report ...\n");
    if (!saving) usleep(10000);
  }
  ASSERT_TRUE(saving) << QvReadBytes(outFile);
  kill(child, SIGINT);
  int status = 0;
  const bool stopped = ended(&status);
  if (!stopped) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  const std::string out = QvReadBytes(outFile);
  ASSERT_TRUE(stopped) << "still waiting after Ctrl+C:\n" << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << out;
  EXPECT_TRUE(QvHas(out, "\nStopped: nothing was saved.\n")) << out;
  EXPECT_FALSE(QvHas(out, "Cannot write")) << out;
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(Files(m_tree.At("out")), std::vector<std::string>{});
}

TEST_F(CliSaveTargets, StandardOutputPrintsTheReport) {
  // /dev/stdout names the run's own output.
  QvToolRun run = Save({"-save_text_report", "/dev/stdout"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const size_t saving = run.out.find("\nSaving Disk Space Analysis Report ...\n");
  const size_t report = run.out.find("Quorvella Summary Report");
  const size_t saved = run.out.find("\nDisk Space Analysis Report Saved To:\n\n/dev/stdout\n");
  ASSERT_NE(saving, std::string::npos) << run.out;
  EXPECT_TRUE(saving < report && report < saved && saved != std::string::npos) << run.out;

  // A link at the name is never followed, the saver's own included: it is
  // kept and named, and nothing is analysed.
  std::filesystem::create_symlink("/proc/self/fd/1", m_tree.At("stdout"));
  QvToolRun linked = Save({"-save_text_report", m_tree.At("stdout")});
  EXPECT_NE(linked.exitCode, 0) << linked.out;
  EXPECT_TRUE(QvHas(linked.out + linked.err, "is there already (a link of root), which is kept as it is")) << linked.out;
  EXPECT_EQ(linked.out.find("Quorvella Summary Report"), std::string::npos) << linked.out;
  EXPECT_TRUE(std::filesystem::is_symlink(m_tree.At("stdout")));
}

}  // namespace
