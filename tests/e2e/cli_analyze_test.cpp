// -analyze on real folders: the results, the summary of the largest items,
// the analysis options, batch runs, and the network path's answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/cli_tool.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Unicode.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/scan/KVP_ProcManager.h"

namespace {

// Builds one expected row of the summary table, byte for byte, so the tests compare printed text
// rather than parsed numbers. Size and percent come in as finished text, which puts the tool's
// rounding and units under test too. The widths are minimums: a name over 32 characters, such as a
// full path, is not cut but pushes the later columns right. Tests join rows in the order the tool
// must print them, wrap them with Summary and search the output of one tool run, each test using a
// home and a folder tree of its own.
std::string Row(const std::string& name, uint32_t files, const char* size, const char* percent) {
  char line[1024];
  snprintf(line, sizeof(line), "%-32s %-8u %-16s %s\n", name.c_str(), files, size, percent);
  return line;
}

// Puts the heading and its blank lines before the rows. The result stops after the last row, so
// callers append one more newline: the blank line it stands for proves that no further row
// follows.
std::string Summary(const std::string& heading, const std::string& rows) {
  return "\nAnalysis Results:\n\n" + heading + "\n\n" + rows;
}

TEST(CliAnalyze, PrintsResultsAndTheLargestItemsFirst) {
  QvTempHome home;
  QvCliTree tree;
  // The sizes add up to 5130 bytes, from which the expected figures follow: 5130 / 1024 gives 5.01
  // KB, and big with 5000 bytes gives 4.88 KB and 5000 / 5130 = 97.47 %. The three directories
  // counted are big, small and the input folder itself.
  ASSERT_TRUE(tree.File("big/x.bin", 4000) && tree.File("big/y.bin", 1000) && tree.File("small/z.bin", 100) &&
              tree.File("top.txt", 30));
  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-dir", tree.Path()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // A reverse search limited to position 0 matches at the start only, so nothing may be printed
  // ahead of the banner.
  EXPECT_EQ(run.out.rfind(QvBanner(), 0), 0u);
  for (const char* field : {"Command Name         Disk Space Analysis\n", "Total Dirs           3\n",
                            "Total Files          4\n", "Total Space          5.01 KB\n", "Errors               0\n",
                            "Status               Completed\n"})
    EXPECT_TRUE(QvHas(run.out, field)) << field << run.out;
  // Folders and loose files share one list ordered by size: top.txt stands last for its 30 bytes,
  // not for being a file.
  const std::string rows = Row("big", 2, "4.88 KB", "97.47 %") + Row("small", 1, "100 Bytes", "1.95 %") +
                           Row("top.txt", 1, "30 Bytes", "0.58 %");
  const std::string tail = Summary(tree.Path(), rows) + "\n";
  // Without this check, an output shorter than the tail would make the unsigned subtraction below
  // wrap around and substr throw, hiding the real output.
  ASSERT_GE(run.out.size(), tail.size());
  // Comparing the very end of the output shows that nothing is printed after the summary.
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
}

TEST(CliAnalyze, SummaryStartsAtTheFirstLevelWithSeveralItems) {
  QvTempHome home;
  QvCliTree tree;
  // Each folder is one shape of input: a chain with a single subfolder, a lone file, files without
  // any bytes, no entries at all, and names that look like drive letters.
  ASSERT_TRUE(tree.File("chain/inner/a", 10) && tree.File("chain/inner/b", 30) && tree.File("lone/only.txt", 7) &&
              tree.File("zero/a", 0) && tree.File("zero/b", 0) && tree.Dir("empty") && tree.Dir("X:"));
  ASSERT_TRUE(tree.File("X:/C:", 5) && tree.File("X:/d", 1));
  // From chain the summary goes down to inner, the first level with two items, while lone has no
  // subfolder to enter and stays where it is. A total of zero bytes gives 0.00 % for each row
  // instead of a division by zero. Two inputs share one table under a general heading, with full
  // paths as names and shares of the common total: 40 of 47 bytes is 85.11 %. The order of the
  // inputs does not matter, as the larger comes first.
  const struct {
    std::vector<std::string> dirs;
    std::string summary;
  } cases[] = {
      {{tree.At("chain")}, Summary(tree.At("chain/inner"), Row("b", 1, "30 Bytes", "75.00 %") +
                                                               Row("a", 1, "10 Bytes", "25.00 %"))},
      {{tree.At("lone")}, Summary(tree.At("lone"), Row("only.txt", 1, "7 Bytes", "100.00 %"))},
      {{tree.At("zero")}, Summary(tree.At("zero"), Row("a", 1, "0 Bytes", "0.00 %") + Row("b", 1, "0 Bytes", "0.00 %"))},
      {{tree.At("X:")}, Summary(tree.At("X:"), Row("C:", 1, "5 Bytes", "83.33 %") + Row("d", 1, "1 Byte", "16.67 %"))},
      {{tree.At("lone"), tree.At("chain")},
       Summary("Disk Space Analysis Results", Row(tree.At("chain"), 2, "40 Bytes", "85.11 %") +
                                                  Row(tree.At("lone"), 1, "7 Bytes", "14.89 %"))},
      {{tree.At("empty")}, Summary(tree.At("empty"), "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dirs[0]);
    std::vector<std::string> args{"-analyze", "-dir"};
    args.insert(args.end(), c.dirs.begin(), c.dirs.end());
    QvToolRun run = QvRunTool(home.Path(), args);
    EXPECT_EQ(run.exitCode, 0);
    // The added newline makes the match end at the blank line after the table, so a surplus row
    // would fail it.
    EXPECT_TRUE(QvHas(run.out, c.summary + "\n")) << run.out;
  }

  // An empty folder is saved as an empty report; unsaved, the summary shows
  // it unless it is turned off.
  QvToolRun saved = QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("empty"), "-save_report", tree.At("e.qvr")});
  EXPECT_EQ(saved.exitCode, 0);
  EXPECT_TRUE(QvHas(saved.out, "Saved To:\n\n" + tree.At("e.qvr") + "\n")) << saved.out;
  // Saving takes the place of the printed summary, so the file's existence is checked separately
  // below.
  EXPECT_FALSE(QvHas(saved.out, "Analysis Results"));
  EXPECT_TRUE(std::filesystem::exists(tree.At("e.qvr")));
  QvToolRun quiet = QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("empty"), "-no_results"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_FALSE(QvHas(quiet.out, "Analysis Results"));
}

// The tool names owners where it makes the report, whatever host name -host
// gives it: a later users analysis reads this machine's owners by name.
TEST(CliAnalyze, OwnersOfAReportMadeForAnotherHostNameAreNamed) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a.txt", 100) && tree.File("data/sub/b.txt", 200));
  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("data"), "-host", "other-host", "-save_report",
                                          tree.At("r.qvr")});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(report.Load(tree.At("r.qvr").c_str(), 0, nullptr, &error)) << error;
  EXPECT_STREQ(report.GetHostName(), "other-host");
  // The expected name is looked up from this process's own user id, since the test itself creates
  // the files that are analysed.
  char own[260] = {};
  ASSERT_TRUE(KVX_GetUserNameById(getuid(), own, sizeof own));
  std::vector<std::string> owners;
  for (auto* item = report.GetUserList()->GetHead(); item != nullptr; item = item->GetNext())
    owners.push_back(item->GetPayload()->GetUserName());
  // Comparing the whole list also requires that two files of one owner, in different folders,
  // yield a single entry, and that the entry is a name rather than a number.
  EXPECT_EQ(owners, std::vector<std::string>{own});
}

// Unreadable for the user the tool runs as (uid 65534 when the test runs as root).
TEST(CliAnalyze, UnreadableDirectoryIsListedAsAnError) {
  QvCliTree tree;
  QvCliTree home;
  ASSERT_TRUE(tree.File("open/a", 2) && tree.File("locked/b", 3));
  std::string prefix;
  // Permission bits do not keep root from reading a folder, so under root the tool is started as
  // an unprivileged user. That user must own the home folder, or the tool could not write its
  // configuration there.
  if (geteuid() == 0) {
    ASSERT_TRUE(tree.Lock("locked"));
    ASSERT_EQ(chown(home.Path().c_str(), 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  } else {
    // An ordinary owner is stopped by a mode of 0 on his own folder, so no change of user is
    // needed and the prefix stays empty.
    ASSERT_EQ(chmod(tree.At("locked").c_str(), 0), 0);
    tree.Lock("locked");
  }
  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-dir", tree.Path()}, prefix);
  // The results stand, and the exit code says they miss a folder.
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Status               Completed With Errors\n")) << run.out;
  EXPECT_TRUE(QvHas(run.out, "\n1 Error:\n\n" + tree.At("locked") + ": ")) << run.out;
  // The share is taken of what could be read: open holds 2 of 2 bytes, and the 3 bytes in locked
  // are not counted.
  EXPECT_TRUE(QvHas(run.out, Row("open", 1, "2 Bytes", "100.00 %")));
}

TEST(CliAnalyze, OptionsAndTheirFailures) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("a", 10) && tree.File("b", 20));
  // The upper limit depends on the machine, so it is asked from the same function instead of being
  // written down as a number.
  const std::string most = std::to_string(KVP_GetMaxProcThreads(135));
  // The debug status shows the value an option ended up with, so each accepted value is checked
  // through it. Scanner counts are brought into range rather than refused: 0 becomes 1 and 9999
  // becomes the machine's limit. Mode names are taken in any case, as low and Medium show, and an
  // empty value counts as a missing one.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {{"-analyze"}, 1, "No input directories specified.\n"},
      {{"-analyze", "-dir", tree.Path(), "-perf", ""}, 1, "Performance mode is missing\n"},
      {{"-analyze", "-dir", tree.Path(), "-perf"}, 1, "Performance mode is missing\n"},
      {{"-analyze", "-dir", tree.Path(), "-perf", "BOGUS"}, 1,
       "The specified performance mode is invalid: -perf takes FULL, MEDIUM or LOW.\n"},
      {{"-analyze", "-dir", tree.Path(), "-perf", "low", "-debug"}, 0, "PerfMode             2\n"},
      {{"-analyze", "-dir", tree.Path(), "-perf", "Medium", "-debug"}, 0, "PerfMode             1\n"},
      {{"-analyze", "-dir", tree.Path(), "-scanners", "0", "-debug"}, 0, "Threads              1\n"},
      {{"-analyze", "-dir", tree.Path(), "-scanners", "3", "-debug"}, 0, "Threads              3\n"},
      {{"-analyze", "-dir", tree.Path(), "-scanners", "9999", "-debug"}, 0, "Threads              " + most + "\n"},
      {{"-analyze", "-dir", tree.Path(), "-dir_scan_mode", "hp", "-debug"}, 0, "ScanMode             1\n"},
      {{"-analyze", "-dir", tree.Path(), "-dir_scan_mode", "ft", "-debug"}, 0, "ScanMode             0\n"},
      {{"-analyze", "-dir", tree.Path(), "-dir_scan_mode", "XX", "-debug"}, 1,
       "The specified directory scan mode is invalid - XX: -dir_scan_mode takes FT or HP.\n"},
      {{"-analyze", "-dir", tree.Path(), "-dir_scan_mode"}, 1,
       "Directory scan mode is missing: -dir_scan_mode takes FT or HP.\n"},
      {{"-analyze", "-dir", tree.Path(), "-dir_scan_mode", ""}, 1,
       "Directory scan mode is missing: -dir_scan_mode takes FT or HP.\n"},
      // The network path reads none of them.
      {{"-analyze", "-server", "unreachable.invalid", "-perf", "BOGUS"}, 1,
       "Detecting Available Network Shares ...\n\nNo Accessible Network Shares Detected\n\n"},
      {{"-analyze", "-server", ""}, 1, "Please, specify the server host name or an IP address.\n"},
      // Shares are searched by name or IPv4 address only, and that is said.
      {{"-analyze", "-server", "fe80::1"}, 1,
       "-server: IPv6 host addresses are not taken - fe80::1: give the host's name or its IPv4 address.\n"},
      {{"-analyze", "-server", "[::1]:445"}, 1,
       "-server: IPv6 host addresses are not taken - [::1]:445: give the host's name or its IPv4 address.\n"},
      {{"-analyze", "-network"}, 1, "Unable (Operation not supported) to enumerate hosts on the network.\n"},
      // The engine's debug status (read above) is printed only when asked for.
      {{"-analyze", "-dir", tree.Path()}, 0, "Total Files          2\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    QvToolRun run = QvRunTool(home.Path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The text is looked for in standard output for failures as well, because that is where the
    // tool prints these messages.
    EXPECT_TRUE(QvHas(run.out, c.says)) << run.out;
    if (c.exitCode == 1) {
      EXPECT_FALSE(QvHas(run.out, "Analysis Results")) << run.out;
    }
    const bool asked = std::find(c.args.begin(), c.args.end(), "-debug") != c.args.end();
    // The equality checks both directions: the debug block appears when it was asked for and the
    // run succeeded, and is absent in every other case, including a failed run with -debug.
    EXPECT_EQ(QvHas(run.out, "Debug Status:"), asked && c.exitCode == 0) << run.out;
  }
}

// What a run leaves out is said: an input on a kernel file system, the
// entries a text report does not list, the place of a configuration that
// cannot be made.
TEST(CliAnalyze, WhatARunLeavesOutIsSaid) {
  QvTempHome home;
  QvCliTree tree;
  // The folder needs far more entries than a text report lists. The sizes cycle from 1 to 7 bytes,
  // so many entries tie.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(tree.File("many/f" + std::to_string(i), 1 + i % 7));
  ASSERT_TRUE(tree.File("few/a", 3) && tree.File("few/b", 4) && tree.Dir("out"));

  QvToolRun proc = QvRunTool(home.Path(), {"-analyze", "-dir", "/proc"});
  // Leaving out a kernel file system is not an error: the run succeeds with no files counted and
  // gives the reason.
  EXPECT_EQ(proc.exitCode, 0) << proc.out;
  EXPECT_TRUE(QvHas(proc.out, "Total Files          0\n")) << proc.out;
  EXPECT_TRUE(QvHas(proc.out, "Not analysed: /proc is a kernel file system (proc); it describes the running system "
                            "and holds no stored files.\n"))
      << proc.out;

  const std::string text = tree.Path() + "/out/report.txt";
  QvToolRun saved = QvRunTool(home.Path(), {"-analyze", "-dir", tree.Path(), "-save_text_report", text});
  EXPECT_EQ(saved.exitCode, 0) << saved.out;
  EXPECT_FALSE(QvHas(saved.out, "Not analysed")) << saved.out;
  const std::string report = QvReadBytes(text);
  // The two numbers must add up to the folder's real count, 20 + 480 = 500.
  EXPECT_TRUE(QvHas(report, "20 of 500 entries listed; the other 480 are left out.")) << report;
  // A folder listed whole says nothing of the kind.
  EXPECT_EQ(report.find("entries listed"), report.rfind("entries listed")) << report;

  // A home folder the user cannot write: the message names the place.
  const std::string locked = tree.Path() + "/locked-home";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  // The tool runs as nobody, who may not write in a folder of mode 0755 made by another user. Both
  // variables are removed because they could move the configuration away from HOME. Starting in
  // the root folder avoids a working directory nobody cannot enter, and standard error is merged
  // because the pipe carries standard output only.
  const std::string command = "cd / && runuser -u nobody -- env -u QUORVELLA_HOME -u XDG_DATA_HOME HOME=" +
                              QvShellQuote(locked) + " " + QV_QUORVELLA + " -show_commands 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  // pclose returns the exit status of the command, so anything but zero means the tool reported
  // the failure to its caller.
  EXPECT_NE(pclose(pipe), 0) << out;
  EXPECT_TRUE(QvHas(out, "Unable to load product configuration " + locked +
                           "/.local/share/quorvella/quorvl.qvx: Permission denied"))
      << out;
}

// The text report lines its columns up by the columns a name takes, not by
// its bytes: after a name of two-byte letters, one of wide characters and
// one of 255 bytes (which stands on a line of its own, the row going on
// under it) the file count starts in the same column as after a plain one.
TEST(CliAnalyze, TextReportColumnsHoldAfterWideAndLongNames) {
  QvTempHome home;
  QvCliTree tree;
  // Bytes and columns differ on purpose: the second name has 22 bytes but 19 columns, the third 10
  // bytes but 8 columns, as a wide character takes two. The last is 251 + 4 = 255 bytes, the
  // longest file name common Linux file systems allow.
  const std::vector<std::string> names = {"plain.bin", "caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me.bin",
                                          "\xE8\xA1\xA8\xE6\xA0\xBC.bin", std::string(251, 'n') + ".bin"};
  for (const std::string& name : names) ASSERT_TRUE(tree.File("in/" + name, 10));
  ASSERT_TRUE(tree.Dir("out"));
  const std::string text = tree.At("out/report.txt");
  QvToolRun saved = QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("in"), "-save_text_report", text});
  ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
  const std::string report = QvReadBytes(text);
  std::vector<std::string> lines;
  // The report ends its lines with CR LF. A last line without one runs to the end of the text, and
  // stepping two past it then ends the loop.
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find("\r\n", at);
    if (end == std::string::npos) end = report.size();
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 20));
    // A row must begin with the name, so a mention of it further along a line, as in a path, is
    // not taken for the row.
    auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(name, 0) == 0; });
    ASSERT_NE(row, lines.end()) << report;
    std::string rest = row->substr(name.size());
    // The width of the name in columns is where the rest of the row starts; the byte length is
    // used only to cut the name off.
    size_t before = KVX_TextColumns(name.data(), name.size());
    // Nothing after the name means the row goes on in the next line, which starts at column 0, so
    // the name's width no longer counts.
    if (rest.empty() && row + 1 != lines.end()) {
      rest = *(row + 1);
      before = 0;
    }
    const size_t count = rest.find_first_not_of(' ');
    ASSERT_NE(count, std::string::npos) << *row;
    // For plain.bin that is 9 columns of name and 32 spaces; for the long name it is 41 spaces on
    // the second line.
    EXPECT_EQ(before + count, 41u) << *row;
    EXPECT_EQ(rest.substr(count, 2), "1 ") << *row;
  }
}

TEST(CliAnalyze, BatchReportsEachInputOnItsOwn) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("one/a", 10) && tree.File("one/b", 10) && tree.File("two/c", 5) && tree.Dir("out"));
  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("one"), tree.At("two"), "-batch",
                                          "-save_report", tree.At("out")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The heading and the start of the results are searched as one piece, so each input's results
  // must directly follow its own heading.
  size_t first = run.out.find("Processing Directory: " + tree.At("one") + "\n\nCommand Name");
  size_t second = run.out.find("Processing Directory: " + tree.At("two") + "\n\nCommand Name");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(tree.At("out"))) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  // Two inputs must give two files, and the loop below relies on this when it indexes the list.
  ASSERT_EQ(files.size(), 2u);
  uint32_t totals[2] = {0, 0};
  for (size_t i = 0; i < 2; ++i) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    uint32_t error = 0;
    ASSERT_TRUE(report.Load(files[i].c_str(), 1, nullptr, &error)) << files[i];
    totals[i] = report.GetTotalFiles();
    EXPECT_TRUE(QvHas(run.out, "\nDisk Space Analysis Report Saved To:\n\n" + files[i] + "\n"));
  }
  // Default names hold the time of the save: the first run's sorts first.
  EXPECT_EQ(totals[0], 2u);
  // Counts of 2 and 1 show that the second run starts afresh; a total carried over from the first
  // would be 3.
  EXPECT_EQ(totals[1], 1u);
}

}  // namespace
