// The analyze page and the command configuration pages in a real browser
// (see web_browser_fixture.h); what the pages did is read back through the
// protocol client.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/cli_tool.h"
#include "common/command_action.h"
#include "e2e/web/web_browser_fixture.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// The cases share m_info: SetUp adds paths to what the base fixture put there, Browse writes it to
// browser.json and runs one case, and the test then compares the server's state, read through
// m_client, with what the pages should have done. Commands() gives the names and ids for that
// comparison, and BrowseOn runs a further case on the same server, with whatever the test added to
// m_info in between.
class WebCommandConfigTest : public WebBrowserTest {
 protected:
  void SetUp() override {
    WebBrowserTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check the
    // set-up would go on with a server that may not have started.
    if (HasFatalFailure()) return;
    m_info["paths"]["data"] = m_server.Home().File("data");
    m_info["paths"]["odd"] = m_server.Home().File(std::string("in ") + kOddText);
    m_info["paths"]["profile"] = m_server.Home().File("profile.qvx");
  }

  // Another case on the web interface Browse started (it is not started
  // again: a restart would race the browser).
  void BrowseOn(const std::string& name) {
    // Only the case name is replaced: url, spki, shots and work are still in m_info from Browse,
    // which therefore has to run first.
    m_info["case"] = name;
    const std::string infoFile = m_server.Home().File("browser.json");
    ASSERT_TRUE(QvWriteBytes(infoFile, m_info.dump(2)));
    std::string output;
    const int code = RunBrowser(infoFile, &output);
    if (code == 77) GTEST_SKIP() << output;
    EXPECT_EQ(code, 0) << output << "\n--- server ---\n" << m_server.Process().Output();
  }

  // The server's commands by name.
  std::map<std::string, uint32_t> Commands() {
    KVX_List<uint32_t> list;
    std::map<std::string, uint32_t> commands;
    // A failed call gives an empty map, just like a server without commands. A count of 0 for one
    // name thus proves nothing alone; the tests pair it with a size or a name that must be there.
    if (!m_client->GetCommandInfoList(&list)) return commands;
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
      commands[item->GetName() != nullptr ? item->GetName() : ""] = item->GetPayload();
    return commands;
  }
};

TEST_F(WebCommandConfigTest, AnalyzeDirectories) {
  Browse("web_wcmds_cases:case_analyze");
  // GTEST_SKIP inside Browse returns from Browse alone; without this line the checks below would
  // run on a server no browser has touched.
  if (IsSkipped()) return;
  const auto commands = Commands();
  EXPECT_EQ(commands.size(), 6u) << "the two commands of the fixture and four analyses, nothing for the failures";
  for (const char* name : {"Analyze Directory", "Analyze Directory 2", "Analyze Directories", "Analyze Directories 2"})
    EXPECT_EQ(commands.count(name), 1u) << name;
  KVX_SizeCommand both(nullptr);
  ASSERT_TRUE(m_client->GetCommand(commands.at("Analyze Directories"), &both));
  ASSERT_EQ(both.GetInputs()->Count(), 2u);
  EXPECT_EQ(std::string(both.GetInputs()->GetHead()->GetName()), m_server.Home().File("data"));
  EXPECT_EQ(std::string(both.GetInputs()->GetTail()->GetName()), m_server.Home().File(std::string("in ") + kOddText));
  KVX_SizeCommand four(nullptr);
  ASSERT_TRUE(m_client->GetCommand(commands.at("Analyze Directories 2"), &four));
  ASSERT_EQ(four.GetInputs()->Count(), 4u);
  std::string dots;
  // Forty times "/." adds 80 characters and stays in the same folder. The comparison is of text,
  // so it passes only if the stored path kept them all and was not shortened to data/d3.
  for (int i = 0; i < 40; ++i) dots += "/.";
  EXPECT_EQ(std::string(four.GetInputs()->GetTail()->GetName()), m_server.Home().File("data") + dots + "/d3");
}

TEST_F(WebCommandConfigTest, AddEditRenameDelete) {
  Browse("web_wcmds_cases:case_configure");
  if (IsSkipped()) return;
  const auto commands = Commands();
  // An ASSERT, because at() below throws when the name is missing.
  ASSERT_EQ(commands.count("<i>&'\""), 1u) << "added, then renamed";
  EXPECT_EQ(commands.count("Web Added"), 0u);
  const uint32_t id = commands.at("<i>&'\"");
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(m_client->GetCommand(id, &command));
  ASSERT_EQ(command.GetInputs()->Count(), 1u);
  EXPECT_EQ(std::string(command.GetInputs()->GetHead()->GetName()), m_server.Home().File("data"));
  ASSERT_EQ(command.GetExcludeDirs()->GetFieldCount(), 1u);
  EXPECT_EQ(std::string(command.GetExcludeDirs()->GetHead()->GetName()), m_server.Home().File("data") + "/d0");
  EXPECT_EQ(command.GetMaxScanThreads(), 0u) << "0 scanners keeps following the machine";
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  // The expected maximum is read from the server's own configuration, so the check does not depend
  // on a fixed number.
  ASSERT_TRUE(m_client->GetUserConfig(&config, &user));
  EXPECT_EQ(command.GetReportHistory(), user.GetMaxReportFiles()) << "0 reports kept stores the maximum";
  EXPECT_EQ(command.GetPerfMode(), 2u);
  EXPECT_EQ(command.GetShowUsers(), 1);

  // The delete case needs the id the server gave the new command, which is known only after the
  // first run.
  m_info["commands"]["added"] = {{"id", id}, {"name", "<i>&'\""}};
  BrowseOn("web_wcmds_cases:case_delete");
  const auto after = Commands();
  EXPECT_EQ(after.count("<i>&'\""), 0u);
  // "Data" and the kOddText command of the base fixture remain, so the delete took nothing else
  // with it.
  EXPECT_EQ(after.size(), 2u);
}

TEST_F(WebCommandConfigTest, ARenameThatCannotBeSavedIsNotInUse) {
  Browse("web_wcmds_cases:case_unsaved");
  if (IsSkipped()) return;
  // Shows that a save really failed during the case; otherwise the rename would have met no
  // obstacle and the test would prove little.
  EXPECT_TRUE(m_server.Process().WaitFor("Cannot save user configuration file.")) << m_server.Process().Output();
  const auto commands = Commands();
  EXPECT_EQ(commands.count("Data"), 0u);
  EXPECT_EQ(commands.count("Data Renamed"), 1u);
  // Commands() tells what the running server holds; only the file shows that the new name reached
  // the disk.
  const std::string saved = QvReadBytes(m_server.Home().File("profile.qvx"));
  EXPECT_NE(saved.find("Data Renamed"), std::string::npos) << "the rename made once the file could be written";
}

// A report file the server may not write (a folder every user may write,
// the server's own profile) is refused on the options page and the action
// page; one in a folder of its own outside its data folder is saved.
TEST_F(WebCommandConfigTest, AReportFileInAFolderOthersMayWriteIsRefusedWithTheReason) {
  const std::string open = m_server.Home().File("open");
  QvCliTree outside;
  const std::string own = outside.At("own");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask (0777 under 022 becomes 0755), so chmod is what makes the
  // folder writable by every user.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  m_info["paths"]["home"] = m_server.Home().Path();
  m_info["paths"]["open"] = open;
  m_info["paths"]["own"] = own;
  Browse("web_wcmds_cases:case_refused_files");
  if (IsSkipped()) return;
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(m_client->GetCommand(m_info["commands"]["data"]["id"].get<uint32_t>(), &command));
  EXPECT_EQ(command.GetActionList()->Count(), 0u);
  EXPECT_EQ(command.GetSaveReport(), 1);
  EXPECT_EQ(command.GetSaveReportFormat(), 6u);
  EXPECT_EQ(std::string(command.GetSaveReportFile()), own + "/");
  // The refused attempts left no file behind either.
  EXPECT_TRUE(std::filesystem::is_empty(open));
}

// The action page as an account that may edit commands: a program and a
// report file are refused with the reason; the
// administrator sets both, and the actions record who set them.
TEST_F(WebCommandConfigTest, OnlyTheAdministratorSetsAProgramOrASystemFileOnTheActionPage) {
  const QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  const std::string program = programs.Script("act.sh", "exit 0");
  ASSERT_FALSE(program.empty());
  const std::string systemFile = programs.Path() + "/passwd";
  ASSERT_TRUE(QvWriteBytes(systemFile, "root:x:0:0\n"));
  uint32_t userId = 0;
  ASSERT_TRUE(m_client->AddUser("editor", "editor password 1", KVP_PERMISSION_EDIT_COMMANDS, &userId));
  m_info["editor"] = {{"user", "editor"}, {"password", "editor password 1"}};
  m_info["paths"]["program"] = program;
  m_info["paths"]["system_file"] = systemFile;
  Browse("web_wcmds_cases:case_action_rights");
  if (IsSkipped()) return;
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(m_client->GetCommand(m_info["commands"]["data"]["id"].get<uint32_t>(), &command));
  ASSERT_EQ(command.GetActionList()->Count(), 2u) << "the administrator's two, none of the editor's";
  for (auto* item = command.GetActionList()->GetHead(); item != nullptr; item = item->GetNext()) {
    EXPECT_STREQ(item->GetPayload()->GetSetBy(), kQvAdminUser);
    EXPECT_EQ(item->GetPayload()->IsSetByAdministrator(), 1);
  }
  // Neither the refused attempts nor the saved actions wrote to the file: it still has the bytes
  // put there before the browser ran.
  EXPECT_EQ(QvReadBytes(systemFile), "root:x:0:0\n");
}

}  // namespace
