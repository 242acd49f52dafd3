// A server killed while its report store deletes a report, by trimming or
// at a user's request, lists after its restart only reports it can load:
// the server is stopped dead (gdb) when it opens the index's journal to
// record the delete, the moment a delete and its lasting record part. And a store
// started over records whose files are gone or damaged drops them, keeping
// the damaged file aside, each with a warning; a file damaged inside a
// section is found at its first load and dropped so, once. A server killed
// in the rename of a save of its own files leaves a temporary that its next
// start removes and names (the index's whole save: at a stop, which folds
// the journal in).
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/cli_server.h"
#include "job_server.h"
#include "rename_catch.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCompleted = 1;

std::string ReportFile(const AdminServer& server, uint32_t id) {
  char name[32];
  snprintf(name, sizeof name, "report_%06" PRIu32 ".qvr", id);
  return server.Home().File("reports/") + name;
}

uint32_t RunToEnd(KVX_QuorvellaInterface* client, uint32_t commandId) {
  uint32_t taskId = KVX_NO_ID;
  if (client->StartCommand(commandId, 0, &taskId) != 1) return KVX_NO_ID;
  uint32_t status = 0, lastTask = 0, lastReport = KVX_NO_ID, files = 0, errors = 0;
  if (!QvWaitUntil([&] {
        return client->GetCommandStatusEx(commandId, &status, &lastTask, &lastReport, &files, &errors) &&
               lastTask == taskId && status == kCompleted;
      }))
    return KVX_NO_ID;
  return lastReport;
}

// The ids the server lists, and those of them it cannot hand out.
struct Listing {
  std::vector<uint32_t> listed, unloadable;
};

Listing ListAndLoad(KVX_QuorvellaInterface* client) {
  Listing listing;
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  if (!client->GetReportIndex(0, &reportsStatus, &index)) return listing;
  for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext()) {
    listing.listed.push_back(item->GetId());
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    if (!client->GetLocalReport(item->GetId(), &report)) listing.unloadable.push_back(item->GetId());
  }
  return listing;
}

// Two stored reports of a command over a generated tree, the store kept to two.
class ReportStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tree = m_server.Home().File("tree");
    ASSERT_TRUE(QvMakeTree(tree, 20, 100));
    std::map<std::string, uint32_t> ids;
    ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids, [](KVX_SizeConfigUser* user) {
      user->SetMaxReportsInDatabase(2);
    }));
    m_command = ids["Data"];
    ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
    m_client = m_server.Login();
    ASSERT_NE(m_client, nullptr);
    for (int i = 0; i < 2; ++i) {
      m_reports.push_back(RunToEnd(m_client.get(), m_command));
      ASSERT_NE(m_reports.back(), KVX_NO_ID) << m_server.Process().Output();
    }
  }

  AdminServer m_server;
  std::unique_ptr<KVX_QuorvellaInterface> m_client;
  uint32_t m_command = KVX_NO_ID;
  std::vector<uint32_t> m_reports;
};

struct CrashCase {
  const char* name;
  bool trim;  // a third report trims the oldest; else the user deletes it
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class ReportStoreCrash : public ReportStore, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(ReportStoreCrash, ARestartListsOnlyReportsItCanLoad) {
  QvRenameCatch gdb;
  if (!gdb.Arm(m_server.Process().Pid(), m_server.Home().Path(), "report_index.qvx.journal",
               QvRenameCatch::Then::kKill, QvRenameCatch::Call::kOpen))
    GTEST_SKIP() << "gdb cannot stop the server: " << gdb.Output();
  const uint32_t oldest = m_reports[0];
  if (GetParam().trim) {
    uint32_t taskId = KVX_NO_ID;
    ASSERT_EQ(m_client->StartCommand(m_command, 0, &taskId), 1);
  } else {
    EXPECT_FALSE(m_client->DeleteReport(0, oldest));
  }
  ASSERT_TRUE(gdb.Caught()) << gdb.Output() << m_server.Process().Output();
  EXPECT_EQ(m_server.Process().Wait(60000), 128 + SIGKILL);
  m_client.reset();

  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  const Listing after = ListAndLoad(client.get());
  EXPECT_GE(after.listed.size(), 2u);
  EXPECT_EQ(after.unloadable, std::vector<uint32_t>{}) << next.Process().Output();
  // The run killed between its report file's rename and its journal record
  // had its report stored: it is listed.
  if (GetParam().trim) {
    EXPECT_NE(std::find(after.listed.begin(), after.listed.end(), m_reports.back() + 1), after.listed.end())
        << next.Process().Output();
  }
  // Deleted on the restarted server, the report and its file go for good.
  ASSERT_TRUE(client->DeleteReport(0, oldest));
  EXPECT_FALSE(fs::exists(ReportFile(m_server, oldest)));
  client.reset();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportStoreCrash,
                         ::testing::Values(CrashCase{"trimming", true}, CrashCase{"delete", false}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// Killed after the trimming's index save, as it unlinks the trimmed
// report's file: the next start removes that file, as the index says, and
// lists the two reports Keep Last keeps, not one more.
TEST_F(ReportStore, AReportTrimmedBeforeAKillStaysTrimmed) {
  const uint32_t oldest = m_reports[0];
  const std::string trimmed = fs::path(ReportFile(m_server, oldest)).filename();
  QvRenameCatch gdb;
  if (!gdb.Arm(m_server.Process().Pid(), m_server.Home().Path(), trimmed, QvRenameCatch::Then::kKill,
               QvRenameCatch::Call::kUnlink))
    GTEST_SKIP() << "gdb cannot stop the server: " << gdb.Output();
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(m_client->StartCommand(m_command, 0, &taskId), 1);
  ASSERT_TRUE(gdb.Caught()) << gdb.Output() << m_server.Process().Output();
  EXPECT_EQ(m_server.Process().Wait(60000), 128 + SIGKILL);
  m_client.reset();
  ASSERT_TRUE(fs::exists(ReportFile(m_server, oldest)));

  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  const Listing after = ListAndLoad(client.get());
  EXPECT_EQ(after.listed, (std::vector<uint32_t>{m_reports[1], m_reports[1] + 1})) << next.Process().Output();
  EXPECT_FALSE(fs::exists(ReportFile(m_server, oldest)));
  EXPECT_TRUE(QvHas(next.Process().Output(), "/" + trimmed +
                                                 " removed: the report index saved before the server ended no longer "
                                                 "lists report " + std::to_string(oldest)))
      << next.Process().Output();
  client.reset();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

TEST_F(ReportStore, AStartDropsRecordsWhoseFilesAreGoneOrDamaged) {
  m_client.reset();
  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  const uint32_t gone = m_reports[0], damaged = m_reports[1];
  ASSERT_TRUE(fs::remove(ReportFile(m_server, gone)));
  ASSERT_TRUE(QvWriteBytes(ReportFile(m_server, damaged), "not a report"));

  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  const std::string output = next.Process().Output();
  EXPECT_NE(output.find("report file missing, report " + std::to_string(gone) + " dropped from the report index - " +
                        ReportFile(m_server, gone)),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("damaged report file kept as " + ReportFile(m_server, damaged) + ".corrupt-"),
            std::string::npos)
      << output;
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(ListAndLoad(client.get()).listed, std::vector<uint32_t>{});
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(m_server.Home().File("reports")))
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) aside.push_back(entry.path());
  EXPECT_EQ(aside.size(), 1u);
  EXPECT_EQ(QvReadBytes(aside.empty() ? "" : aside[0]), "not a report");

  // The next report is listed and loads; the index on disk was written anew.
  const uint32_t fresh = RunToEnd(client.get(), m_command);
  ASSERT_NE(fresh, KVX_NO_ID) << next.Process().Output();
  EXPECT_EQ(ListAndLoad(client.get()).listed, std::vector<uint32_t>{fresh});
  client.reset();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

// A store whose index was removed lists every report of its own after the
// next start, and its next run takes an id past them.
TEST_F(ReportStore, AStartWithoutItsIndexListsEveryReport) {
  m_client.reset();
  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  ASSERT_TRUE(fs::remove(m_server.Home().File("reports/report_index.qvx")));
  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  for (uint32_t id : m_reports)
    EXPECT_TRUE(QvHas(next.Process().Output(), "report file added back to the report index - " +
                                                   ReportFile(m_server, id)))
        << next.Process().Output();
  EXPECT_FALSE(QvHas(next.Process().Output(), "never given out")) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  Listing after = ListAndLoad(client.get());
  EXPECT_EQ(after.listed, m_reports);
  EXPECT_EQ(after.unloadable, std::vector<uint32_t>{});
  const uint32_t fresh = RunToEnd(client.get(), m_command);
  EXPECT_EQ(fresh, m_reports.back() + 1) << next.Process().Output();
  client.reset();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

// Damage inside a section passes the checks of a start (the header's); the
// first load finds it, keeps the file aside and drops the record, which
// stays dropped after a restart.
TEST_F(ReportStore, AReportDamagedInsideASectionIsKeptAsideAtItsFirstLoad) {
  const uint32_t damaged = m_reports[1];
  const std::string file = ReportFile(m_server, damaged);
  std::string bytes = QvReadBytes(file);
  ASSERT_GT(bytes.size(), 64u);
  bytes[bytes.size() - 5] = static_cast<char>(bytes[bytes.size() - 5] ^ 0x5A);
  ASSERT_TRUE(QvWriteBytes(file, bytes));

  KVX_SizeReport report(nullptr, nullptr, nullptr);
  EXPECT_FALSE(m_client->GetReport(0, damaged, &report));
  ASSERT_TRUE(m_server.Process().WaitFor("damaged report file kept as " + file + ".corrupt-")) <<
      m_server.Process().Output();
  EXPECT_NE(m_server.Process().Output().find("report " + std::to_string(damaged) + " dropped from the report index"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(m_server.Home().File("reports")))
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(QvReadBytes(aside[0]), bytes);
  EXPECT_EQ(ListAndLoad(m_client.get()).listed, std::vector<uint32_t>{m_reports[0]});
  // Once: a second try finds no such report.
  EXPECT_FALSE(m_client->GetReport(0, damaged, &report));

  m_client.reset();
  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(ListAndLoad(client.get()).listed, std::vector<uint32_t>{m_reports[0]});
  EXPECT_EQ(next.Process().Output().find("damaged"), std::string::npos) << next.Process().Output();
  client.reset();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

// Temporaries of atomic saves in the data and reports folders, as a kill
// leaves them, with the administrator's files of a like look.
std::vector<std::string> Leftovers(const AdminServer& server) {
  std::vector<std::string> found;
  for (const std::string& folder : {server.Home().Path(), server.Home().File("reports")})
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (name.find(".tmp-") != std::string::npos || name.find(".backup") != std::string::npos ||
          name.rfind(".quorvella_report_", 0) == 0)
        found.push_back(entry.path());
    }
  std::sort(found.begin(), found.end());
  return found;
}

// The lines of a start's output that say which temporaries of cut-short
// saves went (not those of the temporary folders that other ended processes
// of the user left in /tmp: they depend on what ran before).
std::vector<std::string> RemovedLines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = output.find("Removed "); at != std::string::npos; at = output.find("Removed ", at + 1)) {
    const std::string line = output.substr(at, output.find('\n', at) - at);
    if (line.ends_with(" cut short.")) lines.push_back(line);
  }
  return lines;
}

struct KillCase {
  const char* file;    // the save killed at its rename
  const char* folder;  // where its temporary is: "" the data folder
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.file; }

class ReportStoreKill : public ReportStore, public ::testing::WithParamInterface<KillCase> {};

// Every save of the server's own files killed before its rename leaves one
// temporary, which the next start removes and names; the administrator's
// files of a like look stay.
TEST_P(ReportStoreKill, ASaveKilledBeforeItsRenameLeavesNothingAfterTheNextStart) {
  const KillCase& kill = GetParam();
  QvRenameCatch gdb;
  if (!gdb.Arm(m_server.Process().Pid(), m_server.Home().Path(), kill.file, QvRenameCatch::Then::kKill))
    GTEST_SKIP() << "gdb cannot stop the server: " << gdb.Output();
  const std::string file = kill.file;
  if (file == "profile.qvx") {
    uint32_t userId = KVX_NO_ID;
    EXPECT_FALSE(m_client->AddUser("late", "Late pw 1", 1, &userId));
  } else {
    // Runs and deletes go to the index's journal; the stop writes the index
    // whole.
    m_client.reset();
    m_server.Process().Signal(SIGINT);
  }
  ASSERT_TRUE(gdb.Caught()) << gdb.Output() << m_server.Process().Output();
  EXPECT_EQ(m_server.Process().Wait(60000), 128 + SIGKILL);
  m_client.reset();
  const std::string folder = kill.folder[0] == 0 ? m_server.Home().Path() : m_server.Home().File(kill.folder);
  const std::vector<std::string> left = Leftovers(m_server);
  ASSERT_EQ(left.size(), 1u);
  const std::string temporary = left[0];
  EXPECT_EQ(temporary.size(), (folder + "/." + file + ".tmp-XXXXXX").size()) << temporary;
  EXPECT_EQ(temporary.rfind(folder + "/." + file + ".tmp-", 0), 0u) << temporary;
  // The administrator's own files of a like look are no temporaries.
  const std::vector<std::string> kept = {
      m_server.Home().File(".profile.qvx.backup"), m_server.Home().File(".mysettings.qvx.oldone"),
      m_server.Home().File(".secret.key.Qw12Er"),  m_server.Home().File(".profile.qvx.tmp-Ab12"),
      m_server.Home().File(".known-logins.backup"), m_server.Home().File("reports/.report_index.qvx.backup"),
      m_server.Home().File("reports/report_index.qvx.backup")};
  for (const std::string& name : kept) ASSERT_TRUE(QvWriteBytes(name, name));
  // What a web "Save Report" and a save of the remembered logins killed the
  // same way leave.
  const std::string document = m_server.Home().File("reports/.quorvella_report_0_20261214_101010.pdf.tmp-Ab12Cd");
  ASSERT_TRUE(QvWriteBytes(document, "%PDF"));
  const std::string logins = m_server.Home().File(".known-logins.tmp-Kn0wn1");
  ASSERT_TRUE(QvWriteBytes(logins, "P 0 0 00\n"));
  // Files of the same look that are not temporaries stay.
  ASSERT_TRUE(QvWriteBytes(m_server.Home().File("reports/quorvella_report_0_20261214_101010.pdf"), "%PDF"));

  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  std::vector<std::string> stayed = Leftovers(m_server);
  std::vector<std::string> expected = kept;
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const std::string& name) { return name.find("mysettings") != std::string::npos ||
                                                                     name.find("secret.key") != std::string::npos; }),
                 expected.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stayed, expected);
  for (const std::string& name : kept) EXPECT_EQ(QvReadBytes(name), name);
  // What goes is said, in one line a folder.
  const std::vector<std::vector<std::string>> removed =
      kill.folder[0] == 0 ? std::vector<std::vector<std::string>>{{temporary, logins}, {document}}
                          : std::vector<std::vector<std::string>>{{logins}, {temporary, document}};
  const std::vector<std::string> said = RemovedLines(next.Process().Output());
  EXPECT_EQ(said.size(), 2u) << next.Process().Output();
  for (const std::vector<std::string>& folderRemoved : removed) {
    const std::string tail =
        folderRemoved.size() == 1 ? ", left by a save that was cut short." : ", left by saves that were cut short.";
    const auto line = std::find_if(said.begin(), said.end(), [&](const std::string& text) {
      return std::all_of(folderRemoved.begin(), folderRemoved.end(),
                         [&](const std::string& path) { return text.find(path) != std::string::npos; });
    });
    ASSERT_NE(line, said.end()) << folderRemoved[0] << "\n" << next.Process().Output();
    EXPECT_EQ(line->size() - tail.size(), line->rfind(tail)) << *line;
    EXPECT_EQ(line->find("Removed " + std::string(folderRemoved.size() == 1 ? folderRemoved[0] : "")), 0u) << *line;
  }
  EXPECT_TRUE(fs::exists(m_server.Home().File("reports/quorvella_report_0_20261214_101010.pdf")));
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  const Listing after = ListAndLoad(client.get());
  EXPECT_EQ(after.unloadable, std::vector<uint32_t>{}) << next.Process().Output();
  EXPECT_EQ(after.listed, m_reports) << next.Process().Output();
  client.reset();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

INSTANTIATE_TEST_SUITE_P(Saves, ReportStoreKill,
                         ::testing::Values(KillCase{"profile.qvx", ""}, KillCase{"report_index.qvx", "reports"}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           std::string name = info.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
