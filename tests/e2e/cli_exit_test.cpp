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

// The scan ran: its result fields were printed.
bool Scanned(const std::string& out) { return QvHas(out, "Total Files "); }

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
      // A batch goes on past the input it could not read and still fails,
      // closing as a single run does.
      {"batch with a missing input",
       {"-analyze", "-batch", "-dir", missing, good},
       1,
       {"Processing Directory: " + missing, "Processing Directory: " + good, "Total Files          2\n",
        "\nNot every input could be read: the results above leave out what could not.\n"},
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
    for (const std::string& text : c.says) EXPECT_TRUE(QvHas(run.out, text)) << text << "\n---\n" << run.out;
    EXPECT_EQ(Scanned(run.out), c.scans) << run.out;
    // Plain words: no member of the code names the problem.
    EXPECT_FALSE(QvHas(run.out + run.err, "KVP_")) << run.out << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(tree.At("out/missing.qvr")));
}

// A word for the usage shows it and runs nothing, wherever it stands; a word
// that is no option, an option given twice, a value that belongs to no
// option, an empty folder name and a word in the place of the command that
// is none are refused by name. Neither reads or writes the data folder.
TEST(CliExit, HelpWordsAndWordsThatAreNoOption) {
  QvCliTree tree;
  ASSERT_TRUE(tree.File("good/a", 10) && tree.Dir("out"));
  const std::string good = tree.At("good");
  const std::string usage = std::string(QvBanner()) + QvUsageText();
  const std::string hostHint = "Invalid Command Line: -h is not an option; did you mean -host?";
  const std::string stray = "' is neither an option nor the value of one.";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string firstLine;  // after the banner; "" for the usage
  } cases[] = {
      {"-help first", {"-help", "-analyze", "-dir", good}, 0, ""},
      {"--help last", {"-analyze", "-dir", good, "--help"}, 0, ""},
      {"-h between options", {"-analyze", "-h", "-dir", good}, 0, ""},
      {"--help as an option's value", {"-analyze", "-dir", good, "-title", "--help"}, 0, ""},
      {"--help after a setup", {"-setup_odbc", "-odbc_data_source", "QvNone", "-odbc_user", "u", "--help"}, 0, ""},
      {"-h before a server command", {"-h", "-server_status"}, 0, ""},
      {"-h with a value", {"-server_stop_command", "Daily", "-h", "127.0.0.1"}, 1, hostHint},
      {"-h with a value first", {"-h", "127.0.0.1", "-server_status"}, 1, hostHint},
      {"an option twice",
       {"-analyze", "-dir", good, "-save_report", tree.At("out/"), "-save_report", tree.At("out2/")},
       1,
       "Invalid Command Line: -save_report was given twice."},
      {"a command twice", {"-show_reports", "-show_reports"}, 1, "Invalid Command Line: -show_reports was given twice."},
      {"a stray value", {"-show_report", "-id", "5", "7"}, 1, "Invalid Command Line: '7" + stray},
      {"a lone folder", {good}, 1, "Invalid Command Line: '" + good + stray},
      {"--analyze", {"--analyze", "-dir", good}, 1,
       "Invalid Command Line: --analyze is not an option; did you mean -analyze?"},
      {"--version", {"--version"}, 1, "Invalid Command Line: --version is not an option; did you mean -v?"},
      {"a double-dash word among inputs", {"-analyze", "-dir", good, "--fast"}, 1,
       "Invalid Command Line: --fast is not an option."},
      {"-? among inputs", {"-analyze", "-dir", good, "-?"}, 1, "Invalid Command Line: -? is not an option."},
      {"-- among inputs", {"-analyze", "-dir", good, "--"}, 1, "Invalid Command Line: -- is not an option."},
      {"-- before the command", {"--", "-analyze", "-dir", good}, 1, "Invalid Command Line: -- is not an option."},
      {"an empty word among inputs", {"-analyze", "-dir", good, ""}, 1,
       "Invalid Command Line: an empty word follows -dir, where folders are named."},
      {"an empty word for -dir", {"-analyze", "-dir", ""}, 1,
       "Invalid Command Line: an empty word follows -dir, where folders are named."},
      // An empty word is a value given, and refused where none is taken.
      {"an empty word for the command", {"-analyze", "", "-dir", good}, 1,
       "Invalid Command Line: an empty word follows -analyze, which takes no value."},
      {"an empty word for a server command", {"-server_status", ""}, 1,
       "Invalid Command Line: an empty word follows -server_status, which takes no value."},
      {"an empty word for a switch", {"-server_status", "-accept_new_server", ""}, 1,
       "Invalid Command Line: an empty word follows -accept_new_server, which takes no value."},
      {"an empty word to save in", {"-analyze", "-dir", good, "-save_report", ""}, 1,
       "Invalid Command Line: an empty word follows -save_report, where a file or folder is named."},
      // A word of spaces names nothing either.
      {"a blank word to save in", {"-analyze", "-dir", good, "-save_report", " "}, 1,
       "Invalid Command Line: a blank word follows -save_report, where a file or folder is named."},
      {"an empty host", {"-server_status", "-host", ""}, 1,
       "Invalid Command Line: an empty word follows -host, where a host is named."},
      {"a blank host", {"-server_status", "-host", " "}, 1,
       "Invalid Command Line: a blank word follows -host, where a host is named."},
      {"an option the command does not read", {"-analyze", "-dir", good, "-x"}, 1,
       "Invalid Command Line: -x is not an option of -analyze."},
      {"a misspelt command", {"-analyse", "-dir", good}, 1,
       "Invalid Command Line: -analyse is not a command; did you mean -analyze?"},
      {"-version", {"-version"}, 1, "Invalid Command Line: -version is not a command; did you mean -v?"},
      {"a cut command", {"-server_stat"}, 1, "Invalid Command Line: -server_stat is not a command; did you mean -server_status?"},
      {"a command in capitals", {"-Analyze", "-dir", good}, 1,
       "Invalid Command Line: -Analyze is not a command; did you mean -analyze?"},
      {"a word like no command", {"-dir", good, "-frobnicate"}, 1, "Invalid Command Line: -frobnicate is not a command."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QvTempHome home;
    QvToolRun run = QvRunTool(home.Path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.firstLine.empty()) {
      EXPECT_EQ(run.out, usage);
    } else {
      ASSERT_EQ(run.out.rfind(QvBanner(), 0), 0u) << run.out;
      const std::string rest = run.out.substr(std::string(QvBanner()).size());
      EXPECT_EQ(rest.substr(0, rest.find('\n')), c.firstLine) << run.out;
    }
    EXPECT_FALSE(Scanned(run.out)) << run.out;
    EXPECT_EQ(home.List(), std::vector<std::string>{});
  }
  EXPECT_TRUE(std::filesystem::is_empty(tree.At("out")));
}

// A setup of a data source that is not there says so in its own words and
// leaves the tool's data folder as it was: no profile is made for it.
TEST(CliExit, ARefusedSetupWritesNothing) {
  QvTempHome keys;
  QvTempHome home;
  const std::string secretFile = QvPasswordFile(keys.Path(), "pw-never-shown");
  const std::vector<std::vector<std::string>> setups = {
      {"-setup_odbc", "-odbc_data_source", "QvNoSuchSource", "-odbc_password_file", secretFile},
      {"-setup_odbc", "-odbc_data_source", "QvNoSuchSource", "-odbc_user", "u", "-odbc_password_file", secretFile},
  };
  for (const auto& args : setups) {
    SCOPED_TRACE(args.size());
    // The driver manager keeps its parsed odbc.ini in a library it unloads.
    QvToolRun run = QvRunTool(home.Path(), args, "ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QvHas(run.out, "The ODBC data source QvNoSuchSource does not exist (")) << run.out;
    EXPECT_FALSE(QvHas(run.out + run.err, "KVX_")) << run.out << run.err;
    EXPECT_EQ(home.List(), std::vector<std::string>{});
  }
}

// Both spellings reach the same handler; without a password it stops before
// any connection, the same way for both.
TEST(CliExit, BothStopAllSpellingsRunTheCommand) {
  QvTempHome home;
  QvToolRun singular = QvRunTool(home.Path(), {"-server_stop_all_command", "-port", "1"});
  QvToolRun plural = QvRunTool(home.Path(), {"-server_stop_all_commands", "-port", "1"});
  EXPECT_EQ(singular.exitCode, 1);
  EXPECT_EQ(plural.exitCode, 1);
  EXPECT_FALSE(QvHas(plural.out, "Invalid Command Line")) << plural.out;
  EXPECT_EQ(plural.out, singular.out);
  EXPECT_EQ(plural.err, singular.err);
}

}  // namespace
