// What a script sees of a command line: its exit code and what the tool says,
// for inputs it cannot read, arguments its command does not read, the help
// spellings, both spellings of stopping every server command, and saves whose
// folder is not there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/cli_tool.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The scan ran: its result fields were printed.
bool Scanned(const std::string& out) { return Has(out, "Total Files "); }

TEST(CliExit, CommandLinesAndTheirExitCodes) {
  QvCliTree tree;
  QvCliTree home;
  ASSERT_TRUE(tree.File("good/a", 10) && tree.File("good/sub/b", 20) && tree.File("locked/c", 30) &&
              tree.Dir("empty") && tree.Dir("out"));
  // A folder the tool cannot enter: run as uid 65534 when the tests run as
  // root, for whom no mode bits lock a folder.
  std::string prefix;
  if (geteuid() == 0) {
    ASSERT_TRUE(tree.Lock("locked"));
    ASSERT_EQ(chown(home.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(tree.At("out").c_str(), 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  } else {
    ASSERT_TRUE(tree.Lock("locked"));  // opened again for the clean-up
    ASSERT_EQ(chmod(tree.At("locked").c_str(), 0), 0);
  }
  const std::string good = tree.At("good");
  const std::string missing = tree.At("missing");
  const std::string locked = tree.At("locked");
  const std::string usage = std::string(QvBanner()) + QvUsageText();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> says;  // each found on standard output
    bool scans;                     // the analysis ran
  } cases[] = {
      {"missing input",
       {"-analyze", "-dir", good, missing, "-save_report", tree.At("out/missing.qvr")},
       1,
       {missing + ": ", "Saved To:\n\n" + tree.At("out/missing.qvr") + "\n", "Not every input could be read"},
       true},
      {"unreadable folder", {"-analyze", "-dir", tree.Path()}, 1, {locked + ": ", "Not every input could be read"}, true},
      // A batch goes on past the input it could not read and still fails.
      {"batch with a missing input",
       {"-analyze", "-batch", "-dir", missing, good},
       1,
       {"Processing Directory: " + missing, "Processing Directory: " + good, "Total Files          2\n"},
       true},
      {"all read", {"-analyze", "-dir", good}, 0, {"Status               Completed\n"}, true},
      {"mistyped option",
       {"-analyze", "-dir", good, "-sav_report", tree.At("out/")},
       1,
       {"Invalid Command Line: -sav_report is not an option of -analyze.\n"},
       false},
      {"option of another command", {"-show_reports", "-dir", good}, 1,
       {"Invalid Command Line: -dir is not an option of -show_reports.\n"}, false},
      {"bare folder", {"-analyze", good}, 1, {"Invalid Command Line: '" + good + "' follows -analyze"}, false},
      {"folder after a switch",
       {"-analyze", "-dir", good, "-batch", missing},
       1,
       {"Invalid Command Line: '" + missing + "' follows -batch, which takes no value.\n"},
       false},
      {"--help", {"--help"}, 0, {usage}, false},
      {"-h", {"-h"}, 0, {usage}, false},
      {"-help beside anything", {"-help", "-sav_report"}, 0, {usage}, false},
      {"missing save folder",
       {"-analyze", "-dir", good, "-save_html_report", missing + "/report.html"},
       1,
       {"Cannot save the report (-save_html_report " + missing + "/report.html): the folder " + missing +
            " does not exist.\n",
        "Nothing was analysed.\n"},
       false},
      {"missing save folder by its slash",
       {"-analyze", "-dir", good, "-save_report", missing + "/"},
       1,
       {"the folder " + missing + "/ does not exist.\n"},
       false},
      {"database save without a database",
       {"-analyze", "-dir", good, "-save_to_database"},
       1,
       {"Cannot save to the reports database (-save_to_database): no ODBC data source is set up"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QvToolRun run = QvRunTool(home.Path(), c.args, prefix);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const std::string& text : c.says) EXPECT_TRUE(Has(run.out, text)) << text << "\n---\n" << run.out;
    EXPECT_EQ(Scanned(run.out), c.scans) << run.out;
    // Plain words: no member of the code names the problem.
    EXPECT_FALSE(Has(run.out + run.err, "KVP_")) << run.out << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(tree.At("out/missing.qvr")));
}

// Both spellings reach the same handler; without a password it stops before
// any connection, the same way for both.
TEST(CliExit, BothStopAllSpellingsRunTheCommand) {
  QvTempHome home;
  QvToolRun singular = QvRunTool(home.Path(), {"-server_stop_all_command", "-port", "1"});
  QvToolRun plural = QvRunTool(home.Path(), {"-server_stop_all_commands", "-port", "1"});
  EXPECT_EQ(singular.exitCode, 1);
  EXPECT_EQ(plural.exitCode, 1);
  EXPECT_FALSE(Has(plural.out, "Invalid Command Line")) << plural.out;
  EXPECT_EQ(plural.out, singular.out);
  EXPECT_EQ(plural.err, singular.err);
}

}  // namespace
