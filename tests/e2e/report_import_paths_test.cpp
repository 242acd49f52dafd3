// Reports brought back into a server by every path that stores one: the
// tool's import of a folder (into the report files or the reports database),
// the client's Import (upload, then import), a bare upload, and archive and
// import back. The reports are what the real programs made: a server
// command's runs exported by the tool, and a report the tool made without a
// label. Each path run again stores nothing more, says so, and every report
// lands once, in the store asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"

namespace fs = std::filesystem;

namespace {

// How a folder of report files is brought to a server.
enum class Path { kToolFolder, kClientImport, kUpload };

const char* Name(Path path) {
  switch (path) {
    case Path::kToolFolder: return "tool import folder";
    case Path::kClientImport: return "client Import";
    case Path::kUpload: return "upload";
  }
  return "";
}

std::vector<std::string> ReportFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".qvr") files.push_back(entry.path().string());
  return files;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ReportImportPaths : public QvCliServerTest {
 protected:
  void SetUp() override {
    QvCliServerTest::SetUp();
    // A folder of a realistic size, analysed twice by a server command.
    for (int i = 0; i < 2000; ++i)
      ASSERT_TRUE(m_tree.File("data/d" + std::to_string(i % 40) + "/f" + std::to_string(i), 10 + i % 500));
    ASSERT_EQ(Run({"-server_add_command", "Nightly", "-dir", m_tree.At("data")}).exitCode, 0);
    for (int run = 0; run < 2; ++run) {
      // Report times are kept to the second.
      if (run > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      QvToolRun executed = Run({"-server_execute_command", "Nightly"});
      ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
    }
    ASSERT_TRUE(m_tree.Dir("server") && m_tree.Dir("tool"));
    QvToolRun exported = Run({"-server_export_reports", "-reports_dir", m_tree.At("server")});
    ASSERT_EQ(exported.exitCode, 0) << exported.out << exported.err;
    ASSERT_EQ(ReportFiles(m_tree.At("server")).size(), 2u);
    // The tool's own analysis, saved without a label.
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-save_report", m_tree.At("tool/local.qvr")});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }

  // Brings every report file of folder to server by path; expects the
  // reports of the folder to be new (fresh) or all already stored.
  void Bring(AdminServer* server, Path path, const std::string& folder, bool fresh) {
    SCOPED_TRACE(Name(path));
    const std::vector<std::string> files = ReportFiles(folder);
    if (path == Path::kToolFolder) {
      QvToolRun run = QvRunTool(m_toolHome.Path(), WithLogin({"-server_import_reports", "-reports_dir", folder},
                                                             server->Port()));
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(Count(run.out, " ... OK\n"), fresh ? files.size() : 0u) << run.out;
      EXPECT_EQ(Count(run.out, " ... Already Exists\n"), fresh ? 0u : files.size()) << run.out;
      return;
    }
    auto client = server->Login();
    ASSERT_NE(client, nullptr);
    if (path == Path::kClientImport) {
      KVX_List<uint32_t> list;
      for (const std::string& file : files) list.AddItemToTail(0, file.c_str());
      KVX_SizeReportLoader loader(nullptr, nullptr, nullptr, client.get());
      ASSERT_EQ(loader.ImportReports(&list), 1);
      ASSERT_EQ(loader.Wait(120000), 1u);
      EXPECT_EQ(loader.GetProcessStatus(), 1u);
      EXPECT_EQ(loader.GetAlreadyStoredCount(), fresh ? 0u : files.size());
      return;
    }
    // What the client's Import does once the duplicate check let a file
    // pass: the server's own check answers.
    for (const std::string& file : files) {
      char upload[4096] = {};
      uint32_t status = 0, id = KVX_NO_ID;
      ASSERT_TRUE(client->GetNextReportFileName(upload));
      ASSERT_TRUE(client->GetNetTransport()->UploadFile(file.c_str(), upload, 0, &status, nullptr)) << status;
      ASSERT_TRUE(client->ImportReport(0, upload, &status, &id)) << file;
      EXPECT_EQ(status, fresh ? 1u : KVX_ERR_REPORT_EXISTS) << file;
      EXPECT_NE(id, KVX_NO_ID);
      EXPECT_FALSE(fs::exists(upload)) << "an upload is stored or removed";
    }
  }

  // The records of a store of server (0 report files, 1 reports database).
  static std::unique_ptr<KVX_SizeReportIndex> Records(AdminServer* server, uint32_t mode) {
    auto index = std::make_unique<KVX_SizeReportIndex>(nullptr, nullptr, nullptr);
    auto client = server->Login();
    uint32_t status = 0;
    if (client == nullptr || !client->GetReportIndex(mode, &status, index.get())) return nullptr;
    return index;
  }

  // One record per report, each with a global id of its own.
  static void ExpectOnce(const KVX_SizeReportIndex* index, size_t reports) {
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Count(), reports);
    std::set<std::string> ids;
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      ids.insert(item->GetPayload()->GetGlobalId());
    EXPECT_EQ(ids.size(), index->Count()) << "records sharing a global id";
  }
};

TEST_F(ReportImportPaths, EachReportIsStoredOnceWhicheverPathBringsItAgain) {
  const struct {
    const char* source;
    std::vector<Path> paths;
  } cases[] = {
      {"server", {Path::kToolFolder, Path::kToolFolder}},
      {"server", {Path::kClientImport, Path::kClientImport}},
      {"server", {Path::kUpload, Path::kUpload}},
      {"tool", {Path::kToolFolder, Path::kToolFolder}},
      {"tool", {Path::kClientImport, Path::kClientImport}},
      // Uploaded by the tool, then imported by the client, and the reverse.
      {"tool", {Path::kToolFolder, Path::kClientImport, Path::kUpload}},
      {"tool", {Path::kClientImport, Path::kToolFolder}},
      {"server", {Path::kUpload, Path::kToolFolder, Path::kClientImport}},
  };
  for (const auto& c : cases) {
    std::string trace = c.source;
    for (Path path : c.paths) trace += std::string(", ") + Name(path);
    SCOPED_TRACE(trace);
    AdminServer target;
    ASSERT_TRUE(target.Start());
    const std::string folder = m_tree.At(c.source);
    for (size_t i = 0; i < c.paths.size(); ++i) Bring(&target, c.paths[i], folder, i == 0);
    ExpectOnce(Records(&target, 0).get(), ReportFiles(folder).size());
  }
}

TEST_F(ReportImportPaths, ArchivedReportsImportedBackOnce) {
  AdminServer target;
  ASSERT_TRUE(target.Start());
  Bring(&target, Path::kToolFolder, m_tree.At("server"), true);
  ASSERT_TRUE(m_tree.Dir("archive"));
  QvToolRun archived = QvRunTool(m_toolHome.Path(), WithLogin({"-server_archive_all_reports", "-reports_dir",
                                                               m_tree.At("archive")},
                                                              target.Port()));
  ASSERT_EQ(archived.exitCode, 0) << archived.out << archived.err;
  ExpectOnce(Records(&target, 0).get(), 0);
  Bring(&target, Path::kToolFolder, m_tree.At("archive"), true);
  Bring(&target, Path::kToolFolder, m_tree.At("archive"), false);
  Bring(&target, Path::kClientImport, m_tree.At("archive"), false);
  ExpectOnce(Records(&target, 0).get(), 2);
}

TEST_F(ReportImportPaths, AnUnknownStoreIsRefusedByName) {
  // An empty word or a bare -mode names no store either.
  const struct {
    std::vector<std::string> mode;
    const char* said;
  } words[] = {{{"-mode", "Sequel"}, "Sequel"}, {{"-mode", ""}, "\"\""}, {{"-mode"}, "\"\""}};
  for (const char* verb : {"-server_import_reports", "-server_export_reports", "-server_show_reports"}) {
    for (const auto& word : words) {
      std::vector<std::string> args = {verb};
      if (std::string(verb) != "-server_show_reports") args.insert(args.end(), {"-reports_dir", m_tree.At("server")});
      args.insert(args.end(), word.mode.begin(), word.mode.end());
      SCOPED_TRACE(std::string(verb) + " " + word.said);
      QvToolRun run = Run(args);
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_EQ(run.out, std::string(QvBanner()) + "Invalid reports mode - " + word.said + ": -mode takes QVC or SQL\n")
          << run.err;
    }
  }
  ExpectOnce(Records(&m_server, 0).get(), 2);
  // Named in any letter case, the report files are chosen as without the option.
  QvToolRun files = Run({"-server_import_reports", "-reports_dir", m_tree.At("tool"), "-mode", "qvc"});
  EXPECT_EQ(files.exitCode, 0) << files.out << files.err;
  ExpectOnce(Records(&m_server, 0).get(), 3);
}

// A server whose reports database is not set up, or does not answer: the
// tool's commands on that store say so once, on a line of its own, before
// any report file, and in the tool's words alone.
TEST_F(ReportImportPaths, AnUnreachableDatabaseIsSaidOnce) {
  const std::string unreachable =
      "The server cannot reach its SQL reports database: it is not set up or not available.\n";
  for (const char* source : {"", "QvNoSuchSource"}) {
    SCOPED_TRACE(*source ? "unknown data source" : "not set up");
    AdminServer target;
    if (*source) {
      ASSERT_TRUE(QvEditNewProfile([&](KVX_SizeConfigUser* user) {
        user->SetEnableOdbc(1);
        user->SetOdbcDataSource(source);
      }));
    }
    ASSERT_TRUE(target.Start()) << target.Process().Output();
    ASSERT_TRUE(m_tree.Dir("back"));
    const std::vector<std::string> commands[] = {
        {"-server_import_reports", "-reports_dir", m_tree.At("server"), "-mode", "SQL"},
        {"-server_show_reports", "-mode", "SQL"},
        {"-server_export_reports", "-reports_dir", m_tree.At("back"), "-mode", "SQL"},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0]);
      QvToolRun run = QvRunTool(m_toolHome.Path(), WithLogin(command, target.Port()));
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_EQ(run.out, std::string(QvBanner()) + "Connected To: Quorvella Server v18.4.12\n\n" + unreachable)
          << run.err;
      EXPECT_FALSE(QvHas(run.err, "KVX_")) << run.err;
    }
    // The report files of that server are not affected.
    Bring(&target, Path::kToolFolder, m_tree.At("server"), true);
    ExpectOnce(Records(&target, 0).get(), 2);
  }
}

// The tool's import into the reports database of a server, on each database
// the store works with.
class ReportImportDatabase : public ReportImportPaths, public ::testing::WithParamInterface<QvSqlBackend::Kind> {
 protected:
  // Before its start: the server reads the data source from its profile
  // and inherits the test's ODBCINI.
  static bool UseDatabase(const QvSqlBackend& backend) {
    return QvEditNewProfile([&](KVX_SizeConfigUser* user) { backend.Configure(user); });
  }
};

TEST_P(ReportImportDatabase, ToolImportGoesIntoTheDatabaseOnce) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer target;  // its home is the current one from here on
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(UseDatabase(backend));
  ASSERT_TRUE(target.Start()) << target.Process().Output();
  for (const char* source : {"server", "tool"}) {
    SCOPED_TRACE(source);
    const std::string folder = m_tree.At(source);
    for (int run = 0; run < 2; ++run) {
      QvToolRun imported = QvRunTool(m_toolHome.Path(), WithLogin({"-server_import_reports", "-reports_dir", folder,
                                                                   "-mode", "SQL"},
                                                                  target.Port()));
      EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
      const size_t files = ReportFiles(folder).size();
      EXPECT_EQ(Count(imported.out, " ... OK\n"), run == 0 ? files : 0u) << imported.out;
      EXPECT_EQ(Count(imported.out, " ... Already Exists\n"), run == 0 ? 0u : files) << imported.out;
    }
  }
  auto database = Records(&target, 1);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->Count(), 3u);
  ExpectOnce(Records(&target, 0).get(), 0);
  // The listing shows the store asked for.
  QvToolRun shown = QvRunTool(m_toolHome.Path(), WithLogin({"-server_show_reports", "-mode", "SQL"}, target.Port()));
  EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
  // A row names its report by label, as the web's list of the database
  // does; the database keeps no run status to show.
  for (auto* item = database->GetHead(); item != nullptr; item = item->GetNext())
    EXPECT_TRUE(QvHas(shown.out, std::string(item->GetPayload()->GetTime()) + " " + item->GetPayload()->GetLabel()))
        << shown.out;
  EXPECT_TRUE(QvHas(shown.out, " Nightly ")) << shown.out;
  EXPECT_FALSE(QvHas(shown.out, "Idle")) << shown.out;
  QvToolRun files = QvRunTool(m_toolHome.Path(), WithLogin({"-server_show_reports"}, target.Port()));
  EXPECT_TRUE(QvHas(files.out, "No disk space analysis reports to show.\n")) << files.out;
  // Exported back from the database, the tool's report keeps the label it
  // was stored under.
  ASSERT_TRUE(m_tree.Dir("back"));
  QvToolRun back = QvRunTool(m_toolHome.Path(), WithLogin({"-server_export_reports", "-reports_dir", m_tree.At("back"),
                                                           "-mode", "sql"},
                                                          target.Port()));
  EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
  EXPECT_TRUE(QvHas(back.out, "3 - Disk Space Analysis Reports (SQL)\n")) << back.out;
  Bring(&target, Path::kToolFolder, m_tree.At("back"), true);
  Bring(&target, Path::kClientImport, m_tree.At("tool"), false);
  ExpectOnce(Records(&target, 0).get(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportImportDatabase,
                         ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

// Reports the tool made on hosts whose clocks run ahead of the server's
// (faketime), imported by the tool and by the client: every path says which
// report and how far ahead, and so does the server's log; a clock a minute
// off passes without a word.
class ReportsMadeAhead : public QvCliServerTest {
 protected:
  // The tool's analysis of data as host, made with its clock at offset
  // (faketime's), in time zone zone.
  void Make(const std::string& host, const std::string& offset, const std::string& file,
            const std::string& zone = "UTC") {
    // The library is preloaded, not run through the faketime wrapper: the
    // wrapper's named semaphore is named by process id, and one a process
    // before left behind makes the run fail.
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-host", host, "-save_report", file},
                             "TZ=" + zone + " LD_PRELOAD=" + kQvFakeTime + " FAKETIME=" + offset +
                                 " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }
};

TEST_F(ReportsMadeAhead, EveryImportSaysHowFarAheadAReportWasMade) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.Dir("tool") && m_tree.Dir("client"));
  const struct {
    const char* host;
    const char* offset;
    const char* zone;
    const char* ahead;  // as said, a pattern; null: within the clocks' tolerance
  } cases[] = {{"fast2d", "+2d", "UTC", "2 days"},
               // The seconds from making to import may take it below the hour.
               {"fast3h", "+3h", "America/New_York", "(3 hours|2 hours 59 minutes)"},
               {"fast1m", "+1m", "UTC", nullptr},
               // A later local time is no later instant.
               {"tokyo", "+0", "Asia/Tokyo", nullptr}};
  for (const auto& c : cases)
    Make(c.host, c.offset, m_tree.At(std::string("tool/") + c.host + ".qvr"), c.zone);
  Make("client2d", "+2d", m_tree.At("client/client2d.qvr"));

  QvToolRun run = Run({"-server_import_reports", "-reports_dir", m_tree.At("tool")});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, " ... OK\n"), 4u) << run.out;
  auto client = m_server.Login();
  ASSERT_NE(client, nullptr);
  KVX_List<uint32_t> list;
  list.AddItemToTail(0, m_tree.At("client/client2d.qvr").c_str());
  KVX_SizeReportLoader loader(nullptr, nullptr, nullptr, client.get());
  ASSERT_EQ(loader.ImportReports(&list), 1);
  ASSERT_EQ(loader.Wait(120000), 1u);
  EXPECT_EQ(loader.GetProcessStatus(), 1u);
  const auto ahead = loader.GetAheadFiles();
  ASSERT_EQ(ahead.size(), 1u);
  EXPECT_EQ(ahead[0].first, m_tree.At("client/client2d.qvr"));
  EXPECT_EQ(ahead[0].second, "2 days");

  const std::string log = m_server.Process().Output();
  EXPECT_EQ(Count(log, "ahead of this server's clock"), 3u) << log;
  EXPECT_TRUE(QvHas(log, " of host client2d (")) << log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string file = m_tree.At(std::string("tool/") + c.host + ".qvr");
    const std::string said = "Warning: " + file + " (host " + c.host + ", ";
    EXPECT_EQ(QvHas(run.out, said), c.ahead != nullptr) << run.out;
    EXPECT_EQ(QvHas(log, std::string(" of host ") + c.host + " ("), c.ahead != nullptr) << log;
    if (c.ahead == nullptr) continue;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\\) was made ") + c.ahead +
                                                      " ahead of the server's clock\\.\n")))
        << run.out;
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("\\) was made ") + c.ahead +
                                                  " ahead of this server's clock\n")))
        << log;
  }
}

}  // namespace
