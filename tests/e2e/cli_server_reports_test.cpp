// The server's reports driven by the tool: listing, export to files and
// import into another server, deletes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "e2e/cli_server.h"
#include "libqvcore/model/KVP_Config.h"
#include "libqvcore/model/KVX_ConfigObj.h"
#include "libqvcore/model/KVX_SizeConfigUser.h"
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

TEST_F(CliServerReports, DamagedFileStopsTheImport) {
  ASSERT_TRUE(m_tree.File("bad/quorvella_report_000009.qvr", 100));
  RunTable("reports.txt", {{"import damaged", {"-server_import_reports", "-reports_dir", m_tree.At("bad")}, 1}});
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
}

}  // namespace
