// Local report commands: the reports database of the data root, report
// files shown, validated and analysed, the ODBC settings and the database
// deletes, and the utility commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/store_fixture.h"
#include "e2e/cli_tool.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReportList.h"

namespace {

// Runs the command line tool as a process of its own, with a private home folder and a small file
// tree, and judges it by its exit code and by what it prints. A report starts as an -analyze run
// that SaveReport makes. Tests then hand the file back to the tool, or Store puts it through the
// libraries into the reports database that later runs list and show. The ODBC test works on a
// SQLite backend instead, and looks into it through the SQL classes between tool runs. Steps
// within a test build on each other, since the home folder and the database keep what earlier runs
// left there.
class CliLocalReports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later tests count on this tree: 3 files and 1000 + 24 + 3 = 1027 bytes are expected again
    // after a load from the database, and the names Alpha and a.txt are looked for in the printed
    // report. A change here has to be carried over there.
    ASSERT_TRUE(m_tree.File("data/Alpha/a.txt", 1000) && m_tree.File("data/Beta/b.bin", 24) &&
                m_tree.File("data/c", 3));
  }
  // The prefix goes ahead of the command, and tests use it for environment settings such as
  // ASAN_OPTIONS or for a set clock. With the default empty one the run gets nothing extra.
  QvToolRun Run(const std::vector<std::string>& args, const std::string& prefix = "") {
    return QvRunTool(m_home.Path(), args, prefix);
  }
  // An analysis of the data saved as a report file.
  std::string SaveReport(const std::string& name, const std::string& prefix = "") {
    const std::string path = m_tree.At(name);
    QvToolRun run = Run({"-analyze", "-dir", m_tree.At("data"), "-save_report", path}, prefix);
    // An EXPECT, because a gtest ASSERT returns without a value and can't stand in a function that
    // returns one. The path comes back even when the run failed, so the caller goes on and fails
    // again where it uses the file.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  }
  // Stores a report file in the data root's reports, as a server does.
  uint32_t Store(const std::string& path) {
    // The report, the user profile and the store are all handed pointers to config and params.
    // These are declared first, so they are destroyed last and stay valid for the others.
    KVP_Config config(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&config, &params);
    uint32_t error = 0;
    uint32_t id = KVX_NO_ID;
    KVX_SizeReport report(&config, &user, &params);
    // The chain stops at the first step that fails, and its order matters: the profile is
    // initialised from a configuration that has already been loaded.
    EXPECT_TRUE(config.Init("quorvl", &error) && config.LoadConfig(&error) && user.Init(&config, nullptr, &error) &&
                user.LoadConfig(&config, &error));
    KVX_SizeReportManager store(&config, &user, &params);
    EXPECT_TRUE(store.Init());
    // The report must be filled from the file before it is added. No step here ends the function
    // on failure, so the caller gets whatever id holds, which starts as KVX_NO_ID.
    EXPECT_TRUE(report.Load(path.c_str(), 1, nullptr, &error));
    EXPECT_TRUE(store.AddReportEx(0, &report, &id));
    return id;
  }

  QvTempHome m_home;
  QvCliTree m_tree;
};

TEST_F(CliLocalReports, ReportsDatabaseOfTheDataRoot) {
  // Has to come before the first Store, as the wording holds only for an empty database. Listing
  // nothing counts as success, while asking for one report that isn't there fails.
  QvToolRun empty = Run({"-show_reports"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_TRUE(QvHas(empty.out, "No disk space analysis reports to display.\n")) << empty.out;
  // An id that names no report is said as such and fails the run.
  QvToolRun noneYet = Run({"-show_report", "-id", "5"});
  EXPECT_EQ(noneYet.exitCode, 1);
  EXPECT_TRUE(QvHas(noneYet.out, "There is no disk space analysis report 5 in the reports database (it holds no "
                                 "reports).\n"))
      << noneYet.out;

  // Two runs whose clocks start at one second, as on a fast machine: two
  // reports all the same.
  const std::string oneSecond = access(kQvFakeTime, R_OK) == 0 ? QvClockPrefix("UTC", "@2026-12-10 10:00:00") : "";
  // Where the file named by kQvFakeTime can't be read, the prefix is empty and both runs use the
  // real clock. The ids must differ then too, but the two runs may fall in different seconds.
  const uint32_t first = Store(SaveReport("one.qvr", oneSecond));
  const uint32_t second = Store(SaveReport("two.qvr", oneSecond));
  EXPECT_NE(first, second);
  QvToolRun list = Run({"-show_reports"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_TRUE(QvHas(list.out, "\n2 - disk analysis reports\n\n")) << list.out;
  // The newline in front and the space behind tie the match to a whole id at the start of a line:
  // id 2 is not found in a line that begins with 12.
  EXPECT_TRUE(QvHas(list.out, "\n" + std::to_string(first) + " ")) << list.out;
  EXPECT_TRUE(QvHas(list.out, "\n" + std::to_string(second) + " ")) << list.out;

  QvToolRun one = Run({"-show_report", "-id", std::to_string(first)});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_TRUE(QvHas(one.out, "Alpha")) << one.out;
  EXPECT_TRUE(QvHas(one.out, "3 Files")) << one.out;

  // Counts on neither stored report having got the id 5. The sentence now ends right after
  // "database", without the remark about an empty one that the same command gave earlier.
  QvToolRun unknown = Run({"-show_report", "-id", "5"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(QvHas(unknown.out, "There is no disk space analysis report 5 in the reports database.\n")) << unknown.out;
  // Without a report to show, the run says so and fails.
  QvToolRun nothing = Run({"-show_report"});
  EXPECT_EQ(nothing.exitCode, 1);
  // Compares the whole output, not a part of it, so anything printed besides the banner and this
  // one sentence fails the test.
  EXPECT_EQ(nothing.out, std::string(QvBanner()) +
                             "Please, specify a report id (-id <Report ID>) or a report file (-file <File Name>).\n");
}

TEST_F(CliLocalReports, ReportFiles) {
  const std::string good = SaveReport("good.qvr");
  std::string bytes = QvReadBytes(good);
  // XOR with a value other than zero changes the byte whatever it was, and the file keeps its
  // length. The load must therefore fail on the content, not on a file cut short.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
  ASSERT_TRUE(QvWriteBytes(m_tree.At("bad.qvr"), bytes));

  QvToolRun shown = Run({"-show_report", "-file", good});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_TRUE(QvHas(shown.out, "Alpha") && QvHas(shown.out, "a.txt")) << shown.out;
  QvToolRun scrambled = Run({"-show_report", "-file", good, "-scramble"});
  EXPECT_EQ(scrambled.exitCode, 0);
  EXPECT_FALSE(QvHas(scrambled.out, "Alpha") || QvHas(scrambled.out, "a.txt")) << scrambled.out;
  // Scrambling puts an X for each letter and leaves the dot, so the lengths survive: Alpha becomes
  // XXXXX and a.txt becomes X.XXX.
  EXPECT_TRUE(QvHas(scrambled.out, "XXXXX") && QvHas(scrambled.out, "X.XXX")) << scrambled.out;

  QvToolRun valid = Run({"-validate_report", good});
  EXPECT_EQ(valid.exitCode, 0);
  // The memory line is expected twice here and twice again for the damaged file, so a failed load
  // must not cut the command's output short.
  EXPECT_EQ(QvCountOf(valid.out, "System Memory: "), 2u) << valid.out;
  EXPECT_TRUE(QvHas(valid.out, "Loading report file - " + good + " ... Ok.\n\n")) << valid.out;
  QvToolRun corrupt = Run({"-validate_report", m_tree.At("bad.qvr")});
  EXPECT_EQ(corrupt.exitCode, 1);
  EXPECT_EQ(QvCountOf(corrupt.out, "System Memory: "), 2u);
  EXPECT_TRUE(QvHas(corrupt.out, " ... Error.\n\n")) << corrupt.out;

  QvToolRun analysed = Run({"-analyze_report", good});
  EXPECT_EQ(analysed.exitCode, 0) << analysed.err;
  // The last two parts are extension rows, from a.txt and b.bin, in upper case. The newline ties
  // each to the start of a row, so a file name elsewhere in the output can't satisfy it.
  for (const char* part : {"Top Level:", "File Extensions:", "File Sizes:", "\nTXT ", "\nBIN "})
    EXPECT_TRUE(QvHas(analysed.out, part)) << part << analysed.out;

  const struct {
    std::vector<std::string> args;
    const char* text;
  } refused[] = {
      {{"-validate_report"}, "Please, specify the name of the report file to validate.\n"},
      {{"-validate_report", m_tree.At("none.qvr")}, "The specified report file does not exist.\n"},
      {{"-analyze_report"}, "Please, specify the name of the report file to show.\n"},
      {{"-analyze_report", m_tree.At("none.qvr")}, "The specified report file does not exist.\n"},
      {{"-show_report", "-file", m_tree.At("none.qvr")}, "The specified report file does not exist.\n"},
  };
  for (const auto& one : refused) {
    QvToolRun run = Run(one.args);
    EXPECT_EQ(run.exitCode, 1) << one.text;
    EXPECT_TRUE(QvHas(run.out, one.text)) << run.out;
  }
}

// The categories of an analysed report are the classifier's, as in the
// documents, and a file of several links adds its bytes once: the rows of
// each classification add up to the report's totals.
TEST_F(CliLocalReports, AnalysedReportCountsByTheClassifiersCategories) {
  ASSERT_TRUE(m_tree.File("links/one.dat", 500) && m_tree.File("links/Note.TXT", 20) &&
              m_tree.File("links/noext", 0) && m_tree.Dir("links/sub"));
  // Hard links: one.dat now has three names, one of them in another folder, so the count across
  // folders is covered as well.
  ASSERT_EQ(link(m_tree.At("links/one.dat").c_str(), m_tree.At("links/two.dat").c_str()), 0);
  ASSERT_EQ(link(m_tree.At("links/one.dat").c_str(), m_tree.At("links/sub/three.dat").c_str()), 0);
  const std::string path = m_tree.At("links.qvr");
  QvToolRun saved = Run({"-analyze", "-dir", m_tree.At("links"), "-save_report", path});
  ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
  // Each name counts as a file, but the linked bytes count once: 3 names of one.dat + Note.TXT +
  // noext = 5 files, and 500 + 20 + 0 = 520 bytes, not 1520.
  ASSERT_TRUE(QvHas(saved.out, "Total Files          5\n") && QvHas(saved.out, "Total Space          520 Bytes\n"))
      << saved.out;

  QvToolRun analysed = Run({"-analyze_report", path});
  EXPECT_EQ(analysed.exitCode, 0) << analysed.err;
  // Rebuilds a row with the tool's column widths, so spacing is compared too. A row takes 40 + 1 +
  // 10 + 7 + 14 + 1 = 73 characters as long as the texts fit their columns, well within the
  // buffer.
  auto row = [](const char* name, uint32_t files, const char* size) {
    char line[128];
    snprintf(line, sizeof(line), "%-40s %10u Files %14s\n", name, files, size);
    return std::string(line);
  };
  // The rows are joined and must follow the heading directly, in this order. They add up to the
  // totals above: 3 + 1 + 1 files and 500 + 20 + 0 bytes. Note.TXT lands under TXT, whatever the
  // case of its extension.
  const std::string extensions = row("DAT", 3, "500 Bytes") + row("TXT", 1, "20 Bytes") + row("NOEXT", 1, "0 Bytes");
  EXPECT_TRUE(QvHas(analysed.out, "\nFile Extensions:\n\n" + extensions)) << analysed.out;
  // noext is the empty file; the other four names, three of 500 bytes and one of 20, are all tiny.
  // The row for small files must be printed although it counts nothing.
  const std::string sizes = row("Zero-Length Files", 1, "0 Bytes") + row("Tiny Files (1 Byte ... 1 KB)", 4, "520 Bytes") +
                            row("Small Files (1 KB ... 100 KB)", 0, "0 Bytes");
  EXPECT_TRUE(QvHas(analysed.out, "\nFile Sizes:\n\n" + sizes)) << analysed.out;
}

// A file whose extension reads "noext" has a row of its own, apart from the
// files without an extension.
TEST_F(CliLocalReports, AnExtensionReadingNoextIsNoFileWithoutOne) {
  ASSERT_TRUE(m_tree.File("noext/kept.noext", 7) && m_tree.File("noext/plain", 3));
  const std::string path = m_tree.At("noext.qvr");
  QvToolRun saved = Run({"-analyze", "-dir", m_tree.At("noext"), "-save_report", path});
  ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
  QvToolRun analysed = Run({"-analyze_report", path});
  EXPECT_EQ(analysed.exitCode, 0) << analysed.err;
  char rows[256];
  // The leading dot is what tells the two apart: kept.noext with its 7 bytes is counted under
  // .NOEXT, and plain with its 3 bytes under NOEXT.
  snprintf(rows, sizeof(rows), "%-40s %10u Files %14s\n%-40s %10u Files %14s\n", ".NOEXT", 1u, "7 Bytes", "NOEXT", 1u,
           "3 Bytes");
  EXPECT_TRUE(QvHas(analysed.out, std::string("\nFile Extensions:\n\n") + rows)) << analysed.out;
}

TEST_F(CliLocalReports, UtilityCommands) {
  QvToolRun updates = Run({"-check_updates"});
  EXPECT_EQ(updates.exitCode, 0);
  EXPECT_EQ(updates.out, std::string(QvBanner()) + "\nThis build checks for no updates itself: updates come through "
                                                    "the system's package manager.\n\n");
  QvToolRun temp = Run({"-show_temp_dir"});
  EXPECT_EQ(temp.exitCode, 0);
  EXPECT_TRUE(QvHas(temp.out, "Temporary Directory: /")) << temp.out;
  QvToolRun none = Run({"-show_commands"});
  EXPECT_TRUE(QvHas(none.out, "No commands defined in the product configuration.\n"));
  ASSERT_TRUE(QvEditProfile([](KVX_SizeConfigUser* user) {
    auto command = std::make_unique<KVX_SizeCommand>(user);
    command->SetName("Nightly");
    uint32_t id = 0;
    // The list owns the command once it has accepted it, so the unique_ptr lets go only then. If
    // the command is refused, the unique_ptr still frees it.
    if (user->GetCommandList()->AddCommand(command.get(), &id)) command.release();
  }));
  QvToolRun listed = Run({"-show_commands"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_TRUE(QvHas(listed.out, " - Nightly\n")) << listed.out;
}

TEST_F(CliLocalReports, OdbcSettingsAndDatabaseReports) {
  // Needs a profile without ODBC settings, so it comes before any setup. It also stands ahead of
  // the skip below, and is thus checked on machines without the SQLite driver.
  QvToolRun off = Run({"-delete_database_reports", "-label", "x"});
  EXPECT_EQ(off.exitCode, 1);
  EXPECT_TRUE(QvHas(off.out, "In order to enable database operations, open the 'Options' dialog\nand specify a valid "
                           "ODBC data source, user name and password.\n"));

  std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  QvSqlBackend backend(QvSqlBackend::kSqlite, m_tree.Path());
  // The driver manager keeps its parsed odbc.ini in a library it unloads.
  const std::string noLeaks = "ASAN_OPTIONS=detect_leaks=0";
  const std::string secret = "pw-never-shown";
  const std::string secretFile = QvPasswordFile(m_tree.Path(), secret);
  // Each entry lacks or spoils one thing. The unknown source is tried with and without a user
  // name, and must be named as the trouble both times. 33 is the first length past the limit of
  // 32, and 259 lies far beyond it.
  const struct {
    std::vector<std::string> args;
    const char* text;
  } incomplete[] = {
      {{"-setup_odbc", "-odbc_user", "u", "-odbc_password_file", secretFile}, "Please, specify the ODBC data source.\n"},
      // A source that does not exist is named as such, with or without a user name.
      {{"-setup_odbc", "-odbc_data_source", "QvNoSuchSource", "-odbc_password_file", secretFile},
       "The ODBC data source QvNoSuchSource does not exist ("},
      {{"-setup_odbc", "-odbc_data_source", backend.Dsn(), "-odbc_user", "u"}, "Please, specify the ODBC password.\n"},
      {{"-setup_odbc", "-odbc_data_source", "QvNoSuchSource", "-odbc_user", "u", "-odbc_password_file", secretFile},
       "The ODBC data source QvNoSuchSource does not exist ("},
      // Past ODBC's 32 bytes a name reaches no driver: said to be too long,
      // with no hint at a login.
      {{"-setup_odbc", "-odbc_data_source", std::string(33, 'L'), "-odbc_password_file", secretFile},
       "\nODBC data source name is too long: 33 bytes, where ODBC takes at most 32.\n"},
      {{"-setup_odbc", "-odbc_data_source", std::string(259, 'L'), "-odbc_user", "u", "-odbc_password_file",
        secretFile},
       "\nODBC data source name is too long: 259 bytes, where ODBC takes at most 32.\n"},
  };
  for (const auto& one : incomplete) {
    QvToolRun run = Run(one.args, noLeaks);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QvHas(run.out, one.text)) << run.out;
  }
  QvToolRun stillOff = Run({"-delete_database_reports", "-label", "x"}, noLeaks);
  EXPECT_EQ(stillOff.exitCode, 1) << "a refused setup left the settings";

  // SQLite takes no login: neither a user name nor a password is asked for.
  QvToolRun plain = Run({"-setup_odbc", "-odbc_data_source", backend.Dsn()}, noLeaks);
  EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  EXPECT_TRUE(QvHas(plain.out, "ODBC database configuration saved in the data folder ")) << plain.out;
  // Both start with values the checks below would reject, so a callback that never ran can't pass
  // for a saved profile.
  int enabled = 0;
  std::string user = "?";
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* profile) {
    enabled = profile->GetEnableOdbc();
    user = profile->GetOdbcUser();
  }));
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(user, "");

  // The password from the environment.
  QvToolRun setup = Run({"-setup_odbc", "-odbc_data_source", backend.Dsn(), "-odbc_user", "u"},
                        noLeaks + " QUORVELLA_ODBC_PASSWORD=" + QvShellQuote(secret));
  EXPECT_EQ(setup.exitCode, 0) << setup.out << setup.err;
  EXPECT_TRUE(QvHas(setup.out, "ODBC database configuration saved in the data folder "));
  // Standard output and the error stream are searched together, as the password must show up in
  // neither. The secret is a text that would not turn up there by chance.
  EXPECT_FALSE(QvHas(setup.out + setup.err, secret));
  struct stat st;
  ASSERT_EQ(stat(m_home.File("profile.qvx").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: after a setup that was given a
  // password, only the owner may read or write the profile.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The quote would end a string in a statement put together from text. The label must be stored
  // and matched as plain data: two reports are saved under it, and the delete below has to find
  // exactly those two.
  const std::string hostile = "x'); DROP TABLE--";
  // Three inputs: three reports, however close together they run.
  for (const auto& [input, label] : {std::pair<std::string, std::string>{"data", "keep"}, {"data/Alpha", hostile},
                                     {"data/Beta", hostile}}) {
    QvToolRun save = Run({"-analyze", "-dir", m_tree.At(input), "-save_to_database", "-label", label}, noLeaks);
    EXPECT_EQ(save.exitCode, 0) << save.err;
    EXPECT_TRUE(QvHas(save.out, "\nExport Successfully Completed.\n")) << save.out;
  }
  {
    // What the database holds loads back with the analysis' totals.
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    char reason[512] = "";
    ASSERT_TRUE(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), reason, sizeof(reason)))
        << reason;
    KVX_SqlReportList rows;
    ASSERT_TRUE(rows.Load(&manager, KVX_SQL_REPORT_DISK_SPACE, 1, 1));
    ASSERT_EQ(rows.Count(), 3u);
    KVX_SizeReport loaded(nullptr, nullptr, nullptr);
    KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
    // The load goes on after StartProcess returns, so the totals are read only once the status has
    // left KVX_PROC_RUNNING. The first row of the list is expected to be the report saved first,
    // the one labelled keep over the whole tree.
    ASSERT_TRUE(reporter.StartProcess(&manager, &loaded, rows.GetHead()->GetPayload()->GetReportId(),
                                      KVX_REPORTER_MODE_SQL_LOAD));
    while (reporter.GetProcessStatus() == KVX_PROC_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reporter.GetProcessStatus(), KVX_PROC_COMPLETED) << reporter.GetStatusString();
    EXPECT_EQ(loaded.GetTotalFiles(), 3u);
    EXPECT_EQ(loaded.GetTotalSpace(), 1027u);
    EXPECT_STREQ(loaded.GetLabel(), "keep");
  }
  // With no filter given the command must refuse rather than delete everything. The counts that
  // follow depend on it: 2 hostile reports and 1 other make up the 3 that were saved.
  QvToolRun nothing = Run({"-delete_database_reports"}, noLeaks);
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_TRUE(QvHas(nothing.out, "Please, specify a report host name, report label or report title.\n"));
  QvToolRun deleted = Run({"-delete_database_reports", "-label", hostile}, noLeaks);
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_TRUE(QvHas(deleted.out, "2 - database reports deleted.\n")) << deleted.out;
  // The star matches every label, which here leaves only keep to delete. The wording for a single
  // report differs from the plural above.
  QvToolRun rest = Run({"-delete_database_reports", "-label", "*"}, noLeaks);
  EXPECT_TRUE(QvHas(rest.out, "1 - database report deleted.\n")) << rest.out;

  // A save that keeps the newest reports: the oldest go, the new one stays.
  for (const char* input : {"data", "data/Alpha"})
    ASSERT_EQ(Run({"-analyze", "-dir", m_tree.At(input), "-save_to_database", "-label", "old"}, noLeaks).exitCode, 0);
  QvToolRun kept = Run({"-analyze", "-dir", m_tree.At("data/Beta"), "-save_to_database", "-label", "new",
                        "-max_database_reports", "2"},
                       noLeaks);
  EXPECT_EQ(kept.exitCode, 0) << kept.out << kept.err;
  // The new report counts towards the limit: 2 old ones + 1 new - 2 kept = 1 deleted.
  EXPECT_TRUE(QvHas(kept.out, "1 older database report deleted: the newest 2 are kept.\n")) << kept.out;
  {
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    char reason[512] = "";
    ASSERT_TRUE(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), reason, sizeof(reason)))
        << reason;
    KVX_SqlReportList rows;
    ASSERT_TRUE(rows.Load(&manager, KVX_SQL_REPORT_DISK_SPACE, 1, 1));
    ASSERT_EQ(rows.Count(), 2u);
    std::multiset<std::string> labels;
    for (auto* item = rows.GetHead(); item != nullptr; item = item->GetNext()) labels.insert(item->GetPayload()->GetLabel());
    // A multiset ignores the order of the rows but would still tell two old labels from one. Which
    // of the two old reports is left is not checked here.
    EXPECT_EQ(labels, (std::multiset<std::string>{"new", "old"}));
  }
  // Empties the table as well, so that the next run's report is the only row and its signature and
  // host can be read from the head of the list.
  EXPECT_TRUE(QvHas(Run({"-delete_database_reports", "-label", "*"}, noLeaks).out, "2 - database reports deleted.\n"));

  // A report is the same one by its second, host, label and inputs. Rows of
  // one input, label and host for every second of the next minutes stand
  // for an analysis in the same second as the runs below, whenever they run.
  QvToolRun first = Run({"-analyze", "-dir", m_tree.At("data/Alpha"), "-save_to_database", "-label", "L"}, noLeaks);
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  {
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    char reason[512] = "";
    ASSERT_TRUE(manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), reason, sizeof(reason)))
        << reason;
    KVX_SqlReportList rows;
    ASSERT_TRUE(rows.Load(&manager, KVX_SQL_REPORT_DISK_SPACE, 1, 1));
    ASSERT_EQ(rows.Count(), 1u);
    // Signature and host are taken from a row the tool wrote itself, so the rows inserted below
    // agree with what its next runs will compute.
    const std::string signature = rows.GetHead()->GetPayload()->GetInputSignature();
    const std::string host = rows.GetHead()->GetPayload()->GetHostName();
    ASSERT_FALSE(signature.empty());
    // The host goes into the statement between single quotes, and a quote within it would break
    // the SQL.
    ASSERT_EQ(host.find('\''), std::string::npos) << host;
    // One transaction takes in all the rows. It has to be committed before the runs below, which
    // are other processes and don't see rows that are still uncommitted.
    ASSERT_TRUE(manager.BeginTransaction());
    const time_t now = time(nullptr);
    for (int second = 0; second < 600; ++second) {
      // Each second is turned into local time separately, so the rows stay right when the ten
      // minutes they cover run past midnight or a clock change.
      const time_t at = now + second;
      struct tm local;
      localtime_r(&at, &local);
      char sql[512];
      // Date and time are packed into decimal digits: 2026-12-10 gives 20261210, and 10:00:05
      // gives 100005 * 1000 = 100005000. The ids run from 1000 to 1599, one for each second.
      snprintf(sql, sizeof(sql),
               "INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, host_name, "
               "user_name, report_title, label, input_signature, input_description, total_files, total_space) "
               "VALUES (%d, 202, 1, %d, %d, '%s', 'u', 't', 'L', '%s', 'd', 1, 1)",
               1000 + second, (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday,
               (local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec) * 1000, host.c_str(), signature.c_str());
      ASSERT_TRUE(manager.ExecuteSql(sql)) << manager.GetErrorText();
    }
    ASSERT_TRUE(manager.Commit());
  }
  // Against the inserted rows, the first run differs in nothing and must be turned away. Each of
  // the others changes just one of input, label and host, which must be enough to make it a new
  // report.
  const struct {
    const char* input;
    std::vector<std::string> options;
    bool stored;
  } runs[] = {
      {"data/Alpha", {"-label", "L"}, false},               // the same analysis again
      {"data/Beta", {"-label", "L"}, true},                 // another input
      {"data/Alpha", {"-label", "M"}, true},                // another label
      {"data/Alpha", {"-label", "L", "-host", "H"}, true},  // the row names another host
  };
  for (const auto& one : runs) {
    // options[1] is the label in each entry. Only the entry with a host has more than two options,
    // so the trace adds H for that one alone.
    SCOPED_TRACE(std::string(one.input) + " " + one.options[1] + (one.options.size() > 2 ? " H" : ""));
    std::vector<std::string> args = {"-analyze", "-dir", m_tree.At(one.input), "-save_to_database"};
    args.insert(args.end(), one.options.begin(), one.options.end());
    QvToolRun save = Run(args, noLeaks);
    EXPECT_EQ(save.exitCode, one.stored ? 0 : 1) << save.out << save.err;
    // Comparing with the flag checks both directions: a stored report must not be called a
    // duplicate, and a duplicate must not claim a completed export.
    EXPECT_EQ(QvHas(save.out, "This report is already in the database.\n"), !one.stored) << save.out;
    EXPECT_EQ(QvHas(save.out, "\nExport Successfully Completed.\n"), one.stored) << save.out;
  }
}

}  // namespace
