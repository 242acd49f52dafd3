// The server's reports driven by the tool: listing, export to files and
// import into another server, deletes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "e2e/cli_server.h"
#include "e2e/hold_proxy.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace {

class CliServerReports : public QvCliServerTest {
 protected:
  // Two runs of one command: two reports of the same data.
  void MakeTwoReports() {
    ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
    ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
    for (int run = 0; run < 2; ++run) {
      // Report times are kept to the second.
      if (run > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      QvToolRun executed = Run({"-server_execute_command", "T"});
      ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
    }
  }
};

TEST_F(CliServerReports, ExportedToFilesAndImportedIntoAnotherServer) {
  ASSERT_TRUE(m_tree.Dir("out") && m_tree.Dir("empty"));
  RunTable("reports.txt", {
                              {"show empty", {"-server_show_reports"}, 0},
                              {"export empty", {"-server_export_reports", "-reports_dir", m_tree.At("out")}, 0},
                              {"export without directory", {"-server_export_reports"}, 1, false},
                              {"export to missing directory", {"-server_export_reports", "-reports_dir", m_tree.At("no")},
                               1, false},
                              {"import without directory", {"-server_import_reports"}, 1, false},
                              {"import empty directory", {"-server_import_reports", "-reports_dir", m_tree.At("empty")},
                               1, false},
                          });
  MakeTwoReports();
  RunTable("reports.txt", {{"export", {"-server_export_reports", "-reports_dir", m_tree.At("out")}, 0}});
  for (const char* name : {"quorvella_report_000000.qvr", "quorvella_report_000001.qvr"})
    EXPECT_FALSE(QvReadBytes(m_tree.At(std::string("out/") + name)).empty()) << name;

  // Another server, empty.
  AdminServer fresh;
  ASSERT_TRUE(fresh.Start());
  m_vars["PORT"] = std::to_string(fresh.Port());
  for (const char* section : {"import", "import again"}) {
    SCOPED_TRACE(section);
    QvToolRun run = QvRunTool(m_toolHome.Path(), WithLogin({"-server_import_reports", "-reports_dir", m_tree.At("out")},
                                                           fresh.Port()));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, QvBanner() + Golden("reports.txt", section));
  }
  auto client = fresh.Login();
  ASSERT_NE(client, nullptr);
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  KVX_SizeReportIndex index(&product, &user, &params);
  uint32_t status = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &status, &index));
  EXPECT_EQ(index.Count(), 2u);
}

TEST_F(CliServerReports, BadFilesAreSaidAndPassedOverAndFailTheRunAtTheEnd) {
  ASSERT_TRUE(m_tree.File("bad/quorvella_report_000009.qvr", 100));
  RunTable("reports.txt", {{"import damaged", {"-server_import_reports", "-reports_dir", m_tree.At("bad")}, 1}});

  // An export whose first file's name is taken (here by a folder) keeps
  // what is there, says so, and still writes the second.
  MakeTwoReports();
  ASSERT_TRUE(m_tree.Dir("out/quorvella_report_000000.qvr"));
  QvToolRun exported = Run({"-server_export_reports", "-reports_dir", m_tree.At("out")});
  EXPECT_EQ(exported.exitCode, 1);
  EXPECT_TRUE(QvHas(exported.out, "Exporting Report 1 of 2 ... Not Exported: " +
                                      m_tree.At("out/quorvella_report_000000.qvr") +
                                      " is there already (a folder of " + getpwuid(geteuid())->pw_name +
                                      "), which is kept as it is.\n"))
      << exported.out;
  EXPECT_TRUE(QvHas(exported.out, "Exporting Report 2 of 2 ... OK\n")) << exported.out;
  // Said once: no dated line of the library before it.
  const std::string said = exported.out + exported.err;
  const std::string named = m_tree.At("out/quorvella_report_000000.qvr");
  EXPECT_EQ(said.find(named), said.rfind(named)) << said;
  EXPECT_FALSE(QvReadBytes(m_tree.At("out/quorvella_report_000001.qvr")).empty());

  // A damaged file among good ones: the good ones are imported.
  ASSERT_TRUE(m_tree.File("mixed/quorvella_report_000009.qvr", 100));
  ASSERT_TRUE(QvWriteBytes(m_tree.At("mixed/quorvella_report_000001.qvr"),
                           QvReadBytes(m_tree.At("out/quorvella_report_000001.qvr"))));
  AdminServer fresh;
  ASSERT_TRUE(fresh.Start());
  QvToolRun imported = QvRunTool(m_toolHome.Path(), WithLogin({"-server_import_reports", "-reports_dir",
                                                               m_tree.At("mixed")},
                                                              fresh.Port()));
  EXPECT_EQ(imported.exitCode, 1);
  EXPECT_TRUE(QvHas(imported.out, "Cannot load report file - " + m_tree.At("mixed/quorvella_report_000009.qvr") + "\n"))
      << imported.out;
  EXPECT_TRUE(QvHas(imported.out, " ... OK\n")) << imported.out;
  auto client = fresh.Login();
  ASSERT_NE(client, nullptr);
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  KVX_SizeReportIndex index(&product, &user, &params);
  uint32_t status = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &status, &index));
  EXPECT_EQ(index.Count(), 1u);
}

// A server that stops under an export ends it at the first report it does
// not send, said once with what was left; a report the server refuses is
// said once, with the server's reason and no line of the library before it.
TEST_F(CliServerReports, AStopEndsAnExportOnceSaidAndARefusalIsSaidOnce) {
  MakeTwoReports();
  for (int run = 0; run < 2; ++run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(Run({"-server_execute_command", "T"}).exitCode, 0);
  }
  // The first report damaged on the server: refused with its reason.
  const std::string first = m_server.Home().File("reports/report_000000.qvr");
  ASSERT_TRUE(QvWriteBytes(first, QvReadBytes(first).substr(0, 100)));
  ASSERT_TRUE(m_tree.Dir("out"));
  QvHoldProxy proxy(m_server.Port(), [this] { return std::filesystem::exists(m_tree.At("out/quorvella_report_000001.qvr")); });
  ASSERT_NE(proxy.Port(), 0);
  auto exporting = std::async(std::launch::async, [&] {
    return QvRunTool(m_toolHome.Path(), WithLogin({"-server_export_reports", "-reports_dir", m_tree.At("out")}, proxy.Port()));
  });
  ASSERT_TRUE(QvWaitUntil([&] { return proxy.Holding(); })) << m_server.Process().Output();
  m_server.Process().Signal(SIGINT);
  EXPECT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  proxy.Release();
  const QvToolRun run = exporting.get();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Exporting Report 1 of 4 ... Cannot download report - 0: cannot load its report file: "
                             "Invalid or damaged file\nExporting Report 2 of 4 ... OK\n"))
      << run.out;
  // The answer held when the server stopped may still bring report 3 whole;
  // the first report it does not bring ends the run.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("Exporting Report [34] of 4 \\.\\.\\. Not Exported\n"
                                                    "The connection to the server ended: Quorvella Server @ "
                                                    "[^ ]+ closed the connection while [^;\n]+; "
                                                    "report(s 3 to 4 were| 4 was) not exported\\.\n$")))
      << run.out;
  EXPECT_EQ(QvCountOf(run.out + run.err, "connection to the server"), 1u) << run.out << run.err;
  EXPECT_FALSE(QvHas(run.err, "ERROR:")) << run.err;
}

TEST_F(CliServerReports, OneReportDeleted) {
  MakeTwoReports();
  RunTable("reports.txt", {
                              {"delete without id", {"-server_delete_report"}, 1, false},
                              {"delete", {"-server_delete_report", "-id", "0"}, 0},
                              {"delete again", {"-server_delete_report", "-id", "0"}, 1},
                          });
  QvToolRun shown = Run({"-server_show_reports"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_TRUE(QvHas(shown.out, "\n1     ")) << shown.out;
  EXPECT_FALSE(QvHas(shown.out, "\n0     ")) << shown.out;
}

// An id names one report for ever: after every report was deleted and the
// server started again, the next report takes a new id, and an export
// (which names files by id) keeps the earlier export of other reports.
TEST_F(CliServerReports, IdsNeverRepeatAcrossDeleteAllAndRestart) {
  MakeTwoReports();
  ASSERT_TRUE(m_tree.Dir("out"));
  ASSERT_EQ(Run({"-server_export_reports", "-reports_dir", m_tree.At("out")}).exitCode, 0);
  const std::string first = QvReadBytes(m_tree.At("out/quorvella_report_000000.qvr"));
  const std::string second = QvReadBytes(m_tree.At("out/quorvella_report_000001.qvr"));
  ASSERT_FALSE(first.empty() || second.empty());
  QvToolRun deleted = Run({"-server_delete_all_reports"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;

  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  QvToolRun executed = Run({"-server_execute_command", "T"});
  ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
  QvToolRun shown = Run({"-server_show_reports"});
  EXPECT_TRUE(QvHas(shown.out, "\n2     ")) << shown.out;
  EXPECT_FALSE(QvHas(shown.out, "\n0     ")) << shown.out;

  QvToolRun exported = Run({"-server_export_reports", "-reports_dir", m_tree.At("out")});
  EXPECT_EQ(exported.exitCode, 0) << exported.out << exported.err;
  EXPECT_FALSE(QvReadBytes(m_tree.At("out/quorvella_report_000002.qvr")).empty());
  EXPECT_EQ(QvReadBytes(m_tree.At("out/quorvella_report_000000.qvr")), first);
  EXPECT_EQ(QvReadBytes(m_tree.At("out/quorvella_report_000001.qvr")), second);
}

TEST_F(CliServerReports, HostsAnalysisOverImportedReports) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.Dir("one") && m_tree.Dir("two"));
  // Reports of two hosts, made by the tool itself.
  for (const char* host : {"alpha", "beta"}) {
    const std::string target = m_tree.At(std::string(host) == "alpha" ? "one/alpha.qvr" : "two/beta.qvr");
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-host", host, "-save_report", target});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }
  const std::string pdf = m_tree.At("h.pdf");
  ASSERT_EQ(Run({"-server_import_reports", "-reports_dir", m_tree.At("one")}).exitCode, 0);
  RunTable("reports.txt", {{"hosts one", {"-server_analyze_hosts", "-save_pdf_report", pdf}, 0}});
  EXPECT_FALSE(std::filesystem::exists(pdf));

  ASSERT_EQ(Run({"-server_import_reports", "-reports_dir", m_tree.At("two")}).exitCode, 0);
  QvToolRun run = Run({"-server_analyze_hosts", "-save_pdf_report", pdf}, QvFontLeakEnv());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.rfind(QvBanner() + Golden("reports.txt", "hosts two"), 0), 0u) << run.out;
  EXPECT_TRUE(QvHas(run.out, "\nalpha ")) << run.out;
  EXPECT_TRUE(QvHas(run.out, "\nbeta ")) << run.out;
  FILE* text = popen(("pdftotext " + QvShellQuote(pdf) + " -").c_str(), "r");
  ASSERT_NE(text, nullptr);
  std::string words;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), text)) > 0;) words.append(buffer, n);
  pclose(text);
  EXPECT_TRUE(QvHas(words, "Hosts Analysis Report")) << words;
  // Saved anew over its own document; a file that is none of the tool's is
  // refused before the analysis and kept, unless -overwrite.
  EXPECT_EQ(Run({"-server_analyze_hosts", "-save_pdf_report", pdf}, QvFontLeakEnv()).exitCode, 0);
  const std::string notes = m_tree.At("notes.pdf");
  ASSERT_TRUE(QvWriteBytes(notes, "keep"));
  QvToolRun refused = Run({"-server_analyze_hosts", "-save_pdf_report", notes});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(QvHas(refused.out, "Cannot save the report (-save_pdf_report " + notes +
                                     "): it already exists and is not a Quorvella report; give -overwrite to "
                                     "replace it.\n"))
      << refused.out;
  EXPECT_FALSE(QvHas(refused.out, "Hosts Analysis Operation Completed")) << refused.out;
  EXPECT_EQ(QvReadBytes(notes), "keep");
  EXPECT_EQ(Run({"-server_analyze_hosts", "-save_pdf_report", notes, "-overwrite"}, QvFontLeakEnv()).exitCode, 0);
  EXPECT_NE(QvReadBytes(notes), "keep");
}

size_t ReportCount(AdminServer* server) {
  auto client = server->Login();
  if (client == nullptr) return 0;
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  KVX_SizeReportIndex index(&product, &user, &params);
  uint32_t status = 0;
  return client->GetReportIndex(0, &status, &index) ? index.Count() : 0;
}

TEST_F(CliServerReports, OldReportsDeletedAndAllArchived) {
  MakeTwoReports();
  QvToolRun deleted = Run({"-server_delete_old_reports"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(QvHas(deleted.out, "\nOperation Successfully Completed\n")) << deleted.out;
  QvToolRun shown = Run({"-server_show_reports"});
  EXPECT_TRUE(QvHas(shown.out, "\n1     ")) << "the newer stays: " << shown.out;
  EXPECT_FALSE(QvHas(shown.out, "\n0     ")) << shown.out;
  RunTable("reports.txt", {
                              {"delete old none", {"-server_delete_old_reports"}, 0},
                              {"archive without directory", {"-server_archive_all_reports"}, 1, false},
                          });

  // A folder where the archive's file would go keeps that report on the server.
  ASSERT_TRUE(m_tree.Dir("blocked/quorvella_report_000001.qvr"));
  QvToolRun blocked = Run({"-server_archive_all_reports", "-reports_dir", m_tree.At("blocked")});
  EXPECT_EQ(blocked.exitCode, 1) << blocked.out;
  EXPECT_EQ(ReportCount(&m_server), 1u);

  ASSERT_TRUE(m_tree.Dir("archive"));
  QvToolRun archived = Run({"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")});
  EXPECT_EQ(archived.exitCode, 0) << archived.out << archived.err;
  // Its progress comes one whole text a line, however many were seen.
  const std::string head = std::string(QvBanner()) + "Connected To: Quorvella Server v18.4.12\n\n";
  ASSERT_EQ(archived.out.rfind(head, 0), 0u) << archived.out;
  std::istringstream lines(archived.out.substr(head.size()));
  std::vector<std::string> progress;
  for (std::string line; std::getline(lines, line);) progress.push_back(line);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "Operation Successfully Completed") << archived.out;
  const std::regex whole("Operation In Progress, Please Wait \\.\\.\\.|Please Wait, [A-Za-z ]+ \\d+ of \\d+ \\.\\.\\.|"
                         "Operation Successfully Completed");
  for (const std::string& line : progress) EXPECT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_FALSE(QvReadBytes(m_tree.At("archive/quorvella_report_000001.qvr")).empty());
  EXPECT_EQ(ReportCount(&m_server), 0u);
  RunTable("reports.txt", {{"archive all empty", {"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")}, 0}});
}

// Ctrl-C (taken like ESC) during an archive: every report is either in the
// folder or still on the server, never lost and never both. The server's
// answers are held once the first report is in the folder, so the stop comes
// while the archive is under way however fast it would otherwise run.
TEST_F(CliServerReports, CanceledArchiveLosesNoReport) {
  ASSERT_TRUE(m_tree.Dir("many") && m_tree.Dir("archive"));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(m_tree.File("data/d" + std::to_string(i % 3) + "/f" + std::to_string(i), 10));
  const int kReports = 4;
  for (int i = 0; i < kReports; ++i) {
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-label", "L" + std::to_string(i), "-save_report",
                              m_tree.At("many/r" + std::to_string(i) + ".qvr")});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }
  ASSERT_EQ(Run({"-server_import_reports", "-reports_dir", m_tree.At("many")}).exitCode, 0);
  ASSERT_EQ(ReportCount(&m_server), static_cast<size_t>(kReports));

  auto archived = [this] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_tree.At("archive")))
      count += entry.path().filename().string().rfind("quorvella_report_", 0) == 0 ? 1 : 0;
    return count;
  };
  QvHoldProxy proxy(m_server.Port(), [&archived] { return archived() > 0; });
  ASSERT_NE(proxy.Port(), 0);
  std::vector<std::string> args =
      WithLogin({"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")}, proxy.Port());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("QUORVELLA_HOME", m_toolHome.Path().c_str(), 1);
    std::vector<char*> argv;
    std::string program = QV_QUORVELLA;
    argv.push_back(program.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  bool signalled = false;
  bool released = false;
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
    // The tool shows the archive's progress once it takes Ctrl-C; the stop
    // goes once the first report is in the folder and the rest wait for the
    // server's answer (the tool prints nothing more meanwhile, so that is
    // waited for here, not on its next line).
    if (!signalled && QvHas(text, "Archiving Report 1 of")) {
      if (!QvWaitUntil([&proxy] { return proxy.Holding(); })) break;
      kill(child, SIGINT);
      signalled = true;
    }
    if (signalled && !released && QvHas(text, "Operation Canceled.\n")) {
      proxy.Release();
      released = true;
    }
  }
  close(out[0]);
  proxy.Release();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(signalled) << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_TRUE(released) << text;
  EXPECT_EQ(archived(), 1u);
  EXPECT_EQ(ReportCount(&m_server), static_cast<size_t>(kReports - 1));
}

// Two servers (two data folders, each with its report 0) archive into one
// folder: the first server's file is never replaced; the second keeps its
// report on the server and says where the name was taken. An export does
// the same; one of the same report again finds it already there.
TEST_F(CliServerReports, TwoServersArchiveIntoOneFolderAndBothReportsAreKept) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("other/b.bin", 300));
  AdminServer second;
  ASSERT_TRUE(second.Start());
  auto onSecond = [&](const std::vector<std::string>& args) {
    return QvRunTool(m_toolHome.Path(), WithLogin(args, second.Port()));
  };
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  ASSERT_EQ(Run({"-server_execute_command", "T"}).exitCode, 0);
  ASSERT_EQ(onSecond({"-server_add_command", "U", "-dir", m_tree.At("other")}).exitCode, 0);
  ASSERT_EQ(onSecond({"-server_execute_command", "U"}).exitCode, 0);
  ASSERT_TRUE(m_tree.Dir("archive") && m_tree.Dir("exports"));
  const std::string file = m_tree.At("archive/quorvella_report_000000.qvr");

  QvToolRun first = Run({"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")});
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(ReportCount(&m_server), 0u);
  const std::string archived = QvReadBytes(file);
  ASSERT_FALSE(archived.empty());

  QvToolRun kept = onSecond({"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")});
  EXPECT_EQ(kept.exitCode, 1) << kept.out << kept.err;
  EXPECT_TRUE(QvHas(kept.out, "Operation Completed: 1 Report Not Written (File Name Taken)\nReport 0 was not archived: " +
                                  file + " is there already and holds another file, which is kept as it is; the "
                                         "report stays on the server.\n"))
      << kept.out;
  EXPECT_EQ(QvReadBytes(file), archived);
  EXPECT_EQ(ReportCount(&second), 1u);

  QvToolRun exported = onSecond({"-server_export_reports", "-reports_dir", m_tree.At("archive")});
  EXPECT_EQ(exported.exitCode, 1) << exported.out << exported.err;
  EXPECT_TRUE(QvHas(exported.out, "Exporting Report 1 of 1 ... Not Exported: " + file +
                                      " is there already and holds another file, which is kept as it is.\n"))
      << exported.out;
  EXPECT_EQ(QvReadBytes(file), archived);

  // Into a folder of its own, then again: the same report is there already.
  for (const char* said : {"OK\n", "Already Exported\n"}) {
    QvToolRun again = onSecond({"-server_export_reports", "-reports_dir", m_tree.At("exports")});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(QvHas(again.out, std::string("Exporting Report 1 of 1 ... ") + said)) << again.out;
  }
  // The server's copy, archived where its name is free, goes once the file is there.
  ASSERT_TRUE(m_tree.Dir("second"));
  QvToolRun moved = onSecond({"-server_archive_all_reports", "-reports_dir", m_tree.At("second")});
  EXPECT_EQ(moved.exitCode, 0) << moved.out << moved.err;
  EXPECT_EQ(ReportCount(&second), 0u);
  EXPECT_NE(QvReadBytes(m_tree.At("second/quorvella_report_000000.qvr")), archived);
}

}  // namespace
