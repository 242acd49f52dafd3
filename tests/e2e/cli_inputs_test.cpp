// What the tool takes from its command line before it runs anything: whole
// numbers checked against their range, and inputs that name a place more
// than once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/cli_tool.h"

namespace {

// Each test builds a small folder tree, runs the real tool as a child process with a temporary
// home, and compares its exit code and printed text with a table of expectations. The tables cover
// numeric options at and past their limits, words outside a choice list, and folders that repeat
// or contain one another; a last test passes more folders than one analysis accepts. Refusals exit
// with 1, while overlapping folders only cause a warning and still exit with 0. Rows of one test
// share the home and the tree, so a file left by one run is visible to the next.
TEST(CliInputs, BadNumbersAreUsageErrors) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a.txt", 10));
  const std::string dir = tree.At("data");
  // The rows sit on the edges of each range. 4294967297 is 2^32 + 1, which would become the valid
  // port 1 if it were cut to 32 bits. 4294967295 is refused for -id, whose range ends one lower,
  // yet accepted for -files_per_dir in the last row, the only one that runs an analysis.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    // Matched as a substring, so a row may give just the start of a message.
    const char* out;
  } cases[] = {
      {{"-server_status", "-port", "abc"}, 1, "Invalid value of -port: 'abc' (a whole number from 1 to 65535).\n"},
      {{"-server_status", "-port", "4294967297"}, 1, "Invalid value of -port: '4294967297' (a whole number from 1 to 65535).\n"},
      {{"-server_status", "-port", "0"}, 1, "Invalid value of -port: '0'"},
      {{"-server_status", "-port", "80x"}, 1, "Invalid value of -port: '80x'"},
      {{"-server_status", "-port"}, 1, "Invalid value of -port: ''"},
      {{"-show_report", "-id", "-5"}, 1, "Invalid value of -id: '-5' (a whole number from 0 to 4294967294).\n"},
      {{"-show_report", "-id", "4294967295"}, 1, "Invalid value of -id: '4294967295'"},
      {{"-show_report"}, 1, "Please, specify a report id (-id <Report ID>) or a report file (-file <File Name>).\n"},
      {{"-analyze", "-dir", dir, "-scanners", "-1"}, 1,
       "Invalid value of -scanners: '-1' (a whole number from 0 to 4294967295).\n"},
      {{"-analyze", "-dir", dir, "-levels", "+2"}, 1, "Invalid value of -levels: '+2'"},
      {{"-analyze", "-dir", dir, "-levels", "2", "-files_per_dir", "4294967295", "-scanners", "2"}, 0,
       "Total Files          1\n"},
  };
  for (const auto& one : cases) {
    // Names the row by its first and last word, so args must never be empty.
    SCOPED_TRACE(one.args[0] + " " + one.args.back());
    QvToolRun run = QvRunTool(home.Path(), one.args);
    EXPECT_EQ(run.exitCode, one.exitCode) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, one.out)) << run.out;
    // Nothing was tried with a bad number.
    if (one.exitCode != 0) EXPECT_FALSE(QvHas(run.out, "Cannot connect")) << run.out;
  }
}

// A word of a choice option that is none of its choices is refused by name
// with what there is to choose, the exit code says so, and nothing runs.
TEST(CliInputs, ChoicesOutsideTheirListAreRefusedWithTheList) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a.txt", 10));
  const std::string dir = tree.At("data");
  const std::string out = tree.At("out.html");
  // No exit code field here: the loop expects 1 for all rows.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"-analyze", "-dir", dir, "-save_html_report", out, "-mode", "BRIEF"},
       "Invalid report mode - BRIEF: -mode takes FULL, DETAILED, SUMMARY, COMPACT, CATEGORIES, EXTENSIONS, USERS, "
       "SIZE, ATTRIBUTES, CDATE, MDATE, ADATE, CYEAR, MYEAR or AYEAR.\n"},
      {{"-server_show_reports", "-mode", "FILES"}, "Invalid reports mode - FILES: -mode takes QVC or SQL\n"},
      // Where nothing is saved, or without a word, as well: it would seem taken.
      {{"-analyze", "-dir", dir, "-mode", "XX"},
       "Invalid report mode - XX: -mode takes FULL, DETAILED, SUMMARY, COMPACT, CATEGORIES, EXTENSIONS, USERS, "
       "SIZE, ATTRIBUTES, CDATE, MDATE, ADATE, CYEAR, MYEAR or AYEAR.\n"},
      {{"-analyze", "-dir", dir, "-mode"},
       "Report mode is missing: -mode takes FULL, DETAILED, SUMMARY, COMPACT, CATEGORIES, EXTENSIONS, USERS, "
       "SIZE, ATTRIBUTES, CDATE, MDATE, ADATE, CYEAR, MYEAR or AYEAR.\n"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.args[0] + " " + one.args.back());
    QvToolRun run = QvRunTool(home.Path(), one.args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, one.out)) << run.out;
    EXPECT_FALSE(QvHas(run.out, "Analysis Results")) << run.out;
  }
  // One check after the loop covers the rows that name this file. It has to come before the next
  // run, which creates it.
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  // A mode word in any letter case still saves.
  QvToolRun chosen = QvRunTool(home.Path(), {"-analyze", "-dir", dir, "-save_html_report", out, "-mode", "summary"});
  EXPECT_EQ(chosen.exitCode, 0) << chosen.out << chosen.err;
  // Shows that the path can be written, so its absence above came from the refusal.
  EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

// The three files hold 1000 + 300 + 7 = 1307 bytes, shown as 1.28 KB. Counting data/sub again
// would give 5 files and 1614 bytes, and counting data twice 6 files and 2614 bytes, so either
// mistake changes both fields.
TEST(CliInputs, APlaceGivenTwiceOrInsideAnotherIsCountedOnce) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a.txt", 1000) && tree.File("data/sub/b.bin", 300) && tree.File("data/sub/c", 7));
  const std::string x = tree.At("data");
  QvToolRun single = QvRunTool(home.Path(), {"-analyze", "-dir", x});
  // The single run sets the baseline; if it fails, the comparisons below mean nothing.
  ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
  for (const char* field : {"Total Files          3\n", "Total Space          1.28 KB\n"})
    ASSERT_TRUE(QvHas(single.out, field)) << single.out;
  const struct {
    const char* label;
    std::vector<std::string> dirs;
    const char* warning;
  } cases[] = {
      {"twice", {x, x}, "input given more than once; it is analysed once."},
      {"twice, spelled apart", {x, x + "/", tree.At("data/sub/..")}, "input given more than once; it is analysed once."},
      {"inside", {x, tree.At("data/sub")}, "input lies inside another input"},
      {"inside, given first", {tree.At("data/sub"), x}, "input lies inside another input"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    for (bool batch : {false, true}) {
      std::vector<std::string> args = {"-analyze", "-dir"};
      args.insert(args.end(), one.dirs.begin(), one.dirs.end());
      // Goes last because -batch takes no value: a folder after it would be refused.
      if (batch) args.push_back("-batch");
      QvToolRun run = QvRunTool(home.Path(), args);
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      // The warning is expected on standard error, apart from the results on standard output.
      EXPECT_TRUE(QvHas(run.err, one.warning)) << run.err;
      for (const char* field : {"Total Files          3\n", "Total Space          1.28 KB\n"})
        EXPECT_TRUE(QvHas(run.out, field)) << batch << run.out;
      // One analysis, with the batch run too.
      size_t analyses = 0;
      // Searching again from at + 1 steps past the match just found; from at itself the loop would
      // never end.
      for (size_t at = run.out.find("Total Files"); at != std::string::npos; at = run.out.find("Total Files", at + 1))
        ++analyses;
      EXPECT_EQ(analyses, 1u) << batch << run.out;
    }
  }
}

TEST(CliInputs, TooManyInputsAreRefused) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a.txt", 10));
  // Many equal inputs.
  std::vector<std::string> args = {"-analyze", "-dir"};
  // All 5000 name the same folder, so the limit applies to the inputs as given, before repeats are
  // merged into one.
  for (int i = 0; i < 5000; ++i) args.push_back(tree.At("data"));
  QvToolRun run = QvRunTool(home.Path(), args);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(QvHas(run.err, "Too many inputs (5000): one analysis takes at most 4096.")) << run.err;
  // Without this field in the output, no analysis of a shortened list was reported either.
  EXPECT_FALSE(QvHas(run.out, "Total Files")) << run.out;
}

}  // namespace
