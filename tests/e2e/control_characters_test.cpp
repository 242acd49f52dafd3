// Control characters (line breaks, terminal escapes) in names: every door
// of the server refuses them in a command, job, batch, share or account
// name, a monitored path and a report title with the reason; the server's log writes those of a value as visible escapes; and
// the names of an analysed tree (a folder another local user named) reach
// the tool's terminal, the text report and a CSV file harmless.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/cli_server.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

// Names that retitle and recolour a terminal, overwrite a row, or forge a
// whole log line; one with an 8-bit terminal's CSI (U+009B).
const std::vector<std::string> kHostileNames = {
    "\x1b]0;retitled\x07", "\x1b[31mred", "row\roverwritten", "x\n2026-12-16 07:00:00 ERROR: forged", "c1 \xc2\x9b""2J"};

// The bytes a terminal acts on.
bool HoldsTerminalControl(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  return text.find("\xc2\x9b") != std::string::npos;
}

// Lines of text that start with prefix.
bool HasLineStarting(const std::string& text, const std::string& prefix) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, prefix.size(), prefix) == 0) return true;
    start = end + 1;
  }
  return false;
}

class ControlCharacters : public QvCliServerTest {};

TEST_F(ControlCharacters, EveryDoorRefusesThemInANameWithTheReason) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t plain = 0;
  ASSERT_TRUE(admin->AddCommand("Plain", &plain));
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(name);
    const char* text = name.c_str();
    uint32_t id = 0;
    EXPECT_FALSE(admin->AddCommand(text, &id));
    EXPECT_EQ(admin->GetRefusalReason(), "The command name holds a control character");
    EXPECT_FALSE(admin->CopyCommand(plain, text, &id));
    EXPECT_EQ(admin->GetRefusalReason(), "The command name holds a control character");
    EXPECT_FALSE(admin->RenameCommand(plain, text));
    EXPECT_EQ(admin->GetRefusalReason(), "The command name holds a control character");
    KVX_SizeCommand renamed(nullptr);
    renamed.SetName(text);
    EXPECT_FALSE(admin->SetCommand(plain, &renamed));
    KVX_PeriodicJob job(text);
    EXPECT_FALSE(admin->AddPeriodicJob(text, &job));
    EXPECT_EQ(admin->GetRefusalReason(), "The periodic job name holds a control character");
    KVX_BatchCommand batch(text);
    EXPECT_FALSE(admin->AddBatchCommand(text, &batch));
    EXPECT_EQ(admin->GetRefusalReason(), "The batch command name holds a control character");
    // A batch's host names a command of its own while it runs.
    KVX_BatchCommand hosts("Hosts");
    hosts.AddCommand(0, "Plain");
    KVX_BatchHost* host = nullptr;
    ASSERT_TRUE(hosts.AddHost(text, &host));
    EXPECT_FALSE(admin->AddBatchCommand("Hosts", &hosts));
    EXPECT_EQ(admin->GetRefusalReason(), "A host name holds a control character");

    // The tool's door, and a configuration import, say the same.
    const QvToolRun added = Run({"-server_add_command", name, "-dir", m_tree.Path()});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_TRUE(QvHas(added.out, "The command name holds a control character")) << added.out;
    EXPECT_FALSE(HoldsTerminalControl(added.out)) << added.out;
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser settings(&product, &params);
    ASSERT_TRUE(admin->GetUserConfig(&product, &settings));
    auto* command = new KVX_SizeCommand(&settings);
    command->SetName(text);
    uint32_t added_id = 0;
    ASSERT_TRUE(settings.GetCommandList()->AddCommand(command, &added_id));
    EXPECT_FALSE(admin->SetUserConfig(&settings, KVX_CFG_PART_ALL));
    EXPECT_TRUE(QvHas(admin->GetRefusalReason(), "The command name holds a control character"))
        << admin->GetRefusalReason();
  }
  // Nothing of them was taken; plain names still are.
  uint32_t count = 0;
  ASSERT_TRUE(admin->GetCommandCount(&count));
  EXPECT_EQ(count, 1u);
  uint32_t copy = 0;
  EXPECT_TRUE(admin->CopyCommand(plain, "Plain copy (2)", &copy));
  EXPECT_TRUE(admin->RenameCommand(copy, "Plain copy, renamed"));
  EXPECT_FALSE(HoldsTerminalControl(m_server.Process().Output()));
}

// An account's name, a monitored path, a batch's share and a report title
// are refused as a command name is, at every door that sets them.
TEST_F(ControlCharacters, EveryDoorRefusesThemInValuesWithTheReason) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t plain = 0;
  ASSERT_TRUE(admin->AddCommand("Plain", &plain));
  KVX_ConfigObj params("Params");
  KVP_Config product(135);
  for (const std::string& value : {kHostileNames[1], kHostileNames[3], kHostileNames[4]}) {
    SCOPED_TRACE(value);
    const char* text = value.c_str();
    uint32_t id = 0;
    EXPECT_FALSE(admin->AddUser(text, "user pw 12", 1, &id));
    EXPECT_EQ(admin->GetRefusalReason(), "The user name holds a control character");
    KVX_SpaceMon monitor;
    monitor.SetPath(text);
    EXPECT_FALSE(admin->AddSpaceMonitor(&monitor));
    EXPECT_EQ(admin->GetRefusalReason(), "The monitored path holds a control character");
    EXPECT_FALSE(admin->SetSpaceMonitor(0, &monitor));
    EXPECT_EQ(admin->GetRefusalReason(), "The monitored path holds a control character");
    KVX_BatchCommand shares("Shares");
    shares.AddCommand(0, "Plain");
    KVX_BatchHost* host = nullptr;
    ASSERT_TRUE(shares.AddHost("filer", &host));
    ASSERT_TRUE(host->AddShare(text));
    EXPECT_FALSE(admin->AddBatchCommand("Shares", &shares));
    EXPECT_EQ(admin->GetRefusalReason(), "A share name holds a control character");
    KVX_SizeCommand titled(nullptr);
    titled.SetName("Plain");
    titled.SetReportTitle(text);
    EXPECT_FALSE(admin->SetCommand(plain, &titled));
    EXPECT_EQ(admin->GetRefusalReason(), "The report title holds a control character");

    // The tool's door says it, harmless on the terminal.
    const QvToolRun added = Run({"-server_add_user", "-user_name", value, "-user_password_file",
                                 QvPasswordFile(m_toolHome.Path(), "user pw 12")});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_TRUE(QvHas(added.out, "The user name holds a control character")) << added.out;
    EXPECT_FALSE(HoldsTerminalControl(added.out)) << added.out;

    // A configuration import, by the value's place in it.
    const struct {
      const char* key;
      std::function<void(KVX_SizeConfigUser*)> plant;
    } imports[] = {
        {"UserName", [&](KVX_SizeConfigUser* s) { ASSERT_TRUE(s->GetUserList()->AddUser(text, "pw 12", 1, nullptr)); }},
        {"Path",
         [&](KVX_SizeConfigUser* s) {
           KVX_ConfigObj object("SpaceMon");
           ASSERT_TRUE(monitor.Serialize(&object, 0));
           ASSERT_TRUE(s->GetSpaceMonitors()->AddMonitorA(&object));
         }},
        {"ReportTitle",
         [&](KVX_SizeConfigUser* s) {
           KVX_SizeCommand* command = nullptr;
           ASSERT_TRUE(s->GetCommandList()->GetCommand(plain, &command));
           command->SetReportTitle(text);
         }},
    };
    for (const auto& one : imports) {
      SCOPED_TRACE(one.key);
      KVX_SizeConfigUser settings(&product, &params);
      ASSERT_TRUE(admin->GetUserConfig(&product, &settings));
      one.plant(&settings);
      EXPECT_FALSE(admin->SetUserConfig(&settings, KVX_CFG_PART_ALL));
      EXPECT_TRUE(QvHas(admin->GetRefusalReason(), std::string(one.key) + " holds a control character"))
          << admin->GetRefusalReason();
    }
  }
  // Nothing of them was taken; plain values still are.
  KVX_KvpUserList users;
  ASSERT_TRUE(admin->GetUserList(&users));
  EXPECT_EQ(users.Count(), 0u);
  KVX_SpaceMonList monitors;
  ASSERT_TRUE(admin->GetSpaceMonitorList(&monitors, 0));
  EXPECT_EQ(monitors.Count(), 0u);
  uint32_t id = 0;
  EXPECT_TRUE(admin->AddUser("plain user", "user pw 12", 1, &id));
  KVX_SizeCommand titled(nullptr);
  titled.SetName("Plain");
  titled.SetReportTitle("Weekly \\n title");
  EXPECT_TRUE(admin->SetCommand(plain, &titled)) << admin->GetRefusalReason();
  EXPECT_FALSE(HoldsTerminalControl(m_server.Process().Output()));
}

TEST_F(ControlCharacters, TheLogWritesThemAsVisibleEscapes) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0, status = 0;
  // A name the server only looks up is still a value of a log line.
  EXPECT_FALSE(admin->GetCommandInfoByName("x\r\n2026-12-16 07:00:00 ERROR: forged\x1b[31m", &id, &status));
  ASSERT_TRUE(m_server.Process().WaitFor("Invalid command name - x\\r\\n2026-12-16 07:00:00 ERROR: forged\\x1B[31m"))
      << m_server.Process().Output();
  const std::string log = m_server.Process().Output();
  EXPECT_FALSE(HasLineStarting(log, "2026-12-16 07:00:00 ERROR: forged")) << log;
  EXPECT_FALSE(HoldsTerminalControl(log)) << log;
}

TEST_F(ControlCharacters, TreeNamesReachTheTerminalAndTheReportsHarmless) {
  // Folders another local user named, inside the tree the administrator analyses.
  const std::vector<std::string> folders = {"\x1b]0;retitled\x07", "\x1b[31mred", "row\roverwritten",
                                            "=HYPERLINK(\"x\")", "-2+3+cmd"};
  for (const std::string& folder : folders) ASSERT_TRUE(m_tree.File(folder + "/data.bin", 4096)) << folder;
  ASSERT_EQ(Run({"-server_add_command", "Tree", "-dir", m_tree.Path()}).exitCode, 0);

  const QvToolRun executed = Run({"-server_execute_command", "Tree"});
  EXPECT_EQ(executed.exitCode, 0) << executed.out;
  EXPECT_FALSE(HoldsTerminalControl(executed.out)) << executed.out;
  for (const char* shown : {"\\x1B]0;retitled\\x07", "\\x1B[31mred", "row\\roverwritten"})
    EXPECT_TRUE(QvHas(executed.out, shown)) << shown << "\n" << executed.out;

  // The report the server stored, shown from its file.
  const std::string stored = m_server.Home().File("reports/report_000000.qvr");
  const QvToolRun shownFile = RunBare({"-show_report", "-file", stored});
  EXPECT_EQ(shownFile.exitCode, 0) << shownFile.out;
  EXPECT_FALSE(HoldsTerminalControl(shownFile.out)) << shownFile.out;
  EXPECT_TRUE(QvHas(shownFile.out, "\\x1B]0;retitled\\x07")) << shownFile.out;

  // The text and CSV reports of the same tree, made by the tool.
  const std::string text = m_tree.At("../" + std::filesystem::path(m_tree.Path()).filename().string() + ".txt");
  const std::string csv = m_tree.At("../" + std::filesystem::path(m_tree.Path()).filename().string() + ".csv");
  const QvToolRun saved = RunBare({"-analyze", "-dir", m_tree.Path(), "-save_text_report", text, "-save_csv_report",
                                   csv, "-no_results"});
  ASSERT_EQ(saved.exitCode, 0) << saved.out;
  const std::string textReport = QvReadBytes(text);
  const std::string csvReport = QvReadBytes(csv);
  std::filesystem::remove(text);
  std::filesystem::remove(csv);
  EXPECT_TRUE(QvHas(textReport, "\\x1B[31mred")) << textReport;
  std::string withoutLineEnds = textReport;
  for (char& c : withoutLineEnds)
    if (c == '\r') c = '\n';
  EXPECT_FALSE(HoldsTerminalControl(withoutLineEnds)) << textReport;
  EXPECT_FALSE(QvHas(textReport, "row\roverwritten")) << textReport;
  // A cell that would be a formula is text; numbers stay numbers.
  EXPECT_TRUE(QvHas(csvReport, "\"'=HYPERLINK(\"\"x\"\")\"")) << csvReport;
  EXPECT_TRUE(QvHas(csvReport, "'-2+3+cmd,")) << csvReport;
  EXPECT_FALSE(QvHas(csvReport, "\n=")) << csvReport;
}

// The listing of the server's reports shows each report's input folders as
// the other listings show names: a folder holding ESC, BEL and CR neither
// retitles the terminal nor overwrites its own row.
TEST_F(ControlCharacters, TheReportListingShowsInputFoldersHarmless) {
  const std::string input = "\x1b]0;retitled\x07 in\rput";
  ASSERT_TRUE(m_tree.File(input + "/data.bin", 4096));
  ASSERT_EQ(Run({"-server_add_command", "Odd input", "-dir", m_tree.At(input)}).exitCode, 0);
  ASSERT_EQ(Run({"-server_execute_command", "Odd input"}).exitCode, 0);
  const QvToolRun listed = Run({"-server_show_reports"});
  EXPECT_EQ(listed.exitCode, 0) << listed.out;
  EXPECT_TRUE(QvHas(listed.out, "Odd input")) << listed.out;
  EXPECT_TRUE(QvHas(listed.out, "\\x1B]0;retitled\\x07 in\\rput")) << listed.out;
  EXPECT_FALSE(HoldsTerminalControl(listed.out)) << listed.out;
}

// Bidirectional controls are legal in a name but would show it reordered
// ("invoice<RLO>gpj.exe" reads "invoiceexe.jpg"): wherever a person reads a
// name (the tool's listings, the text report, the server's log) they show
// as marks; a CSV file keeps the name byte for byte.
TEST_F(ControlCharacters, BidirectionalControlsShowAsMarksWhereAPersonReads) {
  const std::string rlo = "\xE2\x80\xAE";
  const std::string folder = "photos" + rlo + "gpj.exe";
  const std::string command = "Tree" + rlo + "txt";
  ASSERT_TRUE(m_tree.File(folder + "/invoice" + rlo + "gpj.exe", 4096));
  ASSERT_EQ(Run({"-server_add_command", command, "-dir", m_tree.Path()}).exitCode, 0);
  const auto noBidi = [](const std::string& text) {
    for (const char* mark : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                             "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xE2\x80\x8E",
                             "\xE2\x80\x8F"})
      if (QvHas(text, mark)) return false;
    return true;
  };

  const QvToolRun executed = Run({"-server_execute_command", command});
  EXPECT_EQ(executed.exitCode, 0) << executed.out;
  EXPECT_TRUE(QvHas(executed.out, "Tree\\u202Etxt")) << executed.out;
  EXPECT_TRUE(QvHas(executed.out, "photos\\u202Egpj.exe")) << executed.out;
  EXPECT_TRUE(noBidi(executed.out)) << executed.out;

  const QvToolRun listed = Run({"-server_show_reports"});
  EXPECT_TRUE(QvHas(listed.out, "Tree\\u202Etxt")) << listed.out;
  EXPECT_TRUE(noBidi(listed.out)) << listed.out;

  const QvToolRun shownFile = RunBare({"-show_report", "-file", m_server.Home().File("reports/report_000000.qvr")});
  EXPECT_EQ(shownFile.exitCode, 0) << shownFile.out;
  EXPECT_TRUE(QvHas(shownFile.out, "photos\\u202Egpj.exe")) << shownFile.out;
  EXPECT_TRUE(noBidi(shownFile.out)) << shownFile.out;

  // The text report shows the marks; the CSV file keeps the names.
  const std::string base = m_tree.At("../" + std::filesystem::path(m_tree.Path()).filename().string());
  const QvToolRun saved = RunBare({"-analyze", "-dir", m_tree.Path(), "-save_text_report", base + ".txt",
                                   "-save_csv_report", base + ".csv", "-no_results"});
  ASSERT_EQ(saved.exitCode, 0) << saved.out;
  const std::string textReport = QvReadBytes(base + ".txt");
  const std::string csvReport = QvReadBytes(base + ".csv");
  std::filesystem::remove(base + ".txt");
  std::filesystem::remove(base + ".csv");
  EXPECT_TRUE(QvHas(textReport, "photos\\u202Egpj.exe")) << textReport;
  EXPECT_TRUE(noBidi(textReport)) << textReport;
  EXPECT_TRUE(QvHas(csvReport, folder)) << csvReport;

  // The server's log, for a name it only looks up.
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0, status = 0;
  EXPECT_FALSE(admin->GetCommandInfoByName(("no" + rlo + "such").c_str(), &id, &status));
  ASSERT_TRUE(m_server.Process().WaitFor("Invalid command name - no\\u202Esuch")) << m_server.Process().Output();
  EXPECT_TRUE(noBidi(m_server.Process().Output())) << m_server.Process().Output();
}

// A command name stored before the doors refused them is shown escaped.
TEST(ControlCharactersStored, ShowCommandsEscapesAStoredName) {
  AdminServer server;
  QvCliTree tree;
  ASSERT_TRUE(QvSeedCommands({{"old\x1b]0;retitled\x07name", {tree.Path()}}}, nullptr));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  QvTempHome toolHome;
  const QvToolRun shown =
      QvRunTool(toolHome.Path(), {"-server_show_commands", "-host", "127.0.0.1", "-port", std::to_string(server.Port()),
                                  "-user", kQvAdminUser, "-password_file", QvPasswordFile(toolHome.Path(), kQvAdminPassword),
                                  "-accept_new_server"});
  EXPECT_EQ(shown.exitCode, 0) << shown.out;
  EXPECT_TRUE(QvHas(shown.out, "old\\x1B]0;retitled\\x07name")) << shown.out;
  EXPECT_FALSE(HoldsTerminalControl(shown.out)) << shown.out;
}

}  // namespace
