// Saving an analysis: the native report file with its overrides and names,
// the walk over every save option, documents, and the reports database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/store_fixture.h"
#include "e2e/cli_tool.h"
#include "libqvcore/model/report/KVX_SizeReport.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  EXPECT_TRUE(Has(run.out, "\nSaving Disk Space Analysis Report ...\n\nDisk Space Analysis Report Saved To:\n\n" +
                               file + "\n"))
      << run.out;
  EXPECT_FALSE(Has(run.out, "Analysis Results"));  // saved, so no summary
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
  EXPECT_TRUE(Has(missing.out, "Cannot save the report (-save_report " + m_tree.At("missing/run.qvr") +
                                   "): the folder " + m_tree.At("missing") + " does not exist.\n"))
      << missing.out;
  EXPECT_EQ(missing.err, "");
  EXPECT_FALSE(Has(missing.out, "Total Files"));
  EXPECT_FALSE(Has(missing.out, "Saving"));
  EXPECT_FALSE(std::filesystem::exists(m_tree.At("missing")));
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
  EXPECT_FALSE(Has(run.out, "Analysis Results"));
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
  EXPECT_TRUE(Has(html, "<html") || Has(html, "<HTML")) << html.substr(0, 200);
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
  EXPECT_TRUE(Has(run.out, "\nExporting Report To the Database ...\n\nExport Successfully Completed.\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "Analysis Results"));
}

}  // namespace
