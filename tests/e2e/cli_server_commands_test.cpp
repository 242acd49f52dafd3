// The server's analysis commands driven by the tool: list, add, status,
// run, controls and deletes, one command line after another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/cli_server.h"
#include "e2e/hold_proxy.h"
#include "e2e/job_server.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

class CliServerCommands : public QvCliServerTest {};

TEST_F(CliServerCommands, OneCommandFromAddToDelete) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  const std::string data = m_tree.At("data");
  RunTable("commands.txt", {
                               {"show empty", {"-server_show_commands"}, 0},
                               {"add", {"-server_add_command", "T", "-dir", data}, 0},
                               {"add again", {"-server_add_command", "T", "-dir", data}, 1},
                               {"add without inputs", {"-server_add_command", "U"}, 1},
                               {"add without name", {"-server_add_command", "-dir", data}, 1},
                               {"status idle", {"-server_command_status", "T"}, 0},
                               {"status unknown", {"-server_command_status", "nothing"}, 1},
                               {"execute", {"-server_execute_command", "T"}, 0, true, true},
                               {"status ready", {"-server_command_status", "T"}, 0},
                               {"show one", {"-server_show_commands"}, 0},
                               {"pause idle", {"-server_pause_command", "T"}, 1},
                               {"stop idle", {"-server_stop_command", "T"}, 1},
                               {"stop all idle", {"-server_stop_all_command"}, 0},
                               // The usage prints the plural: it runs the same command.
                               {"stop all idle plural", {"-server_stop_all_commands"}, 0},
                               {"errors", {"-server_command_errors", "T"}, 0},
                               {"delete", {"-server_delete_command", "T"}, 0},
                               {"delete all empty", {"-server_delete_all_commands"}, 0},
                           });
  // The run's results and the top level of its report.
  const std::string& out = m_runs["execute"].out;
  EXPECT_TRUE(QvHas(out, "Total Files          2\n")) << out;
  EXPECT_TRUE(QvHas(out, "\nAnalysis Results:\n\n" + data + "\n\n")) << out;
  EXPECT_TRUE(QvHas(out, "\na.txt                            1        4.88 KB          94.34 %\n")) << out;
  EXPECT_TRUE(QvHas(out, "\nsub                              1        300 Bytes        5.66 %\n")) << out;
}

// A server run that could not open one of its inputs completes with errors:
// the tool shows what it read and what it could not, as a local run does,
// and fails.
TEST_F(CliServerCommands, ExecuteWithAnInputThatCannotBeOpenedShowsResultsAndErrors) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300) && m_tree.Dir("gone"));
  const std::string data = m_tree.At("data");
  const std::string gone = m_tree.At("gone");
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", data, gone}).exitCode, 0);
  ASSERT_TRUE(std::filesystem::remove(gone));
  QvToolRun run = Run({"-server_execute_command", "T"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  for (const std::string& part : {std::string("Please Wait, Operation in Progress ... Error.\n\n"),
                                  std::string("Total Files          2\n"), std::string("\nAnalysis Results:\n"),
                                  std::string("\na.txt "), std::string("\n1 Error:\n\n" + gone + ": "),
                                  std::string("\nNot every input could be read: the results above leave out what "
                                              "could not.\n")})
    EXPECT_TRUE(QvHas(run.out, part)) << part << "\n---\n" << run.out;
  EXPECT_FALSE(QvHas(run.out, "Cannot get command results.")) << run.out;
  EXPECT_EQ(run.err, "");
}

// What the tool says when a folder or a file is not what a command needs,
// as it reads: in words, naming the folder or file, never a function or an
// error number.
TEST_F(CliServerCommands, TextsOfMissingFoldersAndFilesSayWhatIsWrong) {
  ASSERT_TRUE(m_tree.Dir("batch/d.xml") && m_tree.Dir("data"));
  const std::string missing = m_tree.At("nowhere");
  const std::string big = m_tree.At("big.xml");
  ASSERT_TRUE(QvWriteBytes(big, std::string(16u * 1024 * 1024 + 1, ' ')));
  std::string nested = "<command>";
  for (int level = 0; level < 70; ++level) nested += "<rules>";
  for (int level = 0; level < 70; ++level) nested += "</rules>";
  const std::string deep = m_tree.At("deep.xml");
  ASSERT_TRUE(QvWriteBytes(deep, nested + "</command>"));
  const std::string bad = m_tree.At("bad.xml");
  ASSERT_TRUE(QvWriteBytes(bad, "<?xml version=\"1.0\"?>\n<Other/>\n"));
  ASSERT_TRUE(m_tree.File("plain.txt", 10));
  const std::string file = m_tree.At("plain.txt");
  const std::string tooLong = m_tree.At(std::string(300, 'n') + ".html");
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool login;
    int exitCode;
    std::vector<std::string> says;
  } cases[] = {
      {"a command over a folder the server cannot open is added, with a warning",
       {"-server_add_command", "M", "-dir", missing},
       true,
       0,
       {"M - command added.\n", "Warning: the server cannot open the folder " + missing +
                                    " (No such file or directory): a run of the command fails while it cannot.\n"}},
      {"a folder it can open is added without one", {"-server_add_command", "D", "-dir", m_tree.At("data")}, true, 0,
       {"D - command added.\n"}},
      {"its run fails, and the tool says why",
       {"-server_execute_command", "M"},
       true,
       1,
       {"Please Wait, Operation in Progress ... Error.\n", missing, "M - the run failed: it has no results.\n"}},
      {"a folder of a command file's name in a batch is said",
       {"-batch_execute", m_tree.At("batch")},
       false,
       1,
       {"Skipped " + m_tree.At("batch") + "/d.xml: it is a folder, not an XML command file.\n",
        "No XML command files detected in the specified directory.\n"}},
      {"a command file too large names the limit",
       {"-execute", big},
       false,
       1,
       {"Cannot read the command file " + big + ": it holds more than the 16777216 bytes a command file may hold"}},
      {"a command file nested past its bound says so", {"-execute", deep}, false, 1,
       {"Cannot read the command file " + deep + ": its elements are nested deeper than 64 levels"}},
      {"a file named as a folder is refused, and nothing is added",
       {"-server_add_command", "F", "-dir", file},
       true,
       1,
       {"Cannot add command: " + file + " on the server is a file, not a folder.\n"}},
      {"the refused command is not there", {"-server_command_status", "F"}, true, 1, {}},
      // What a person reads names no function of the code and gives an
      // error's words, not its number.
      {"a command file that is no command says so",
       {"-execute", bad},
       false,
       1,
       {"ERROR: invalid command file - " + bad, "Invalid XML command file - " + bad}},
      {"a report that cannot be written says why in words",
       {"-analyze", "-dir", m_tree.At("data"), "-save_html", tooLong, "-no_results"},
       false,
       1,
       {"Cannot save the report (-save_html " + tooLong + "): File name too long.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QvToolRun run = c.login ? Run(c.args) : RunBare(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const std::string& part : c.says) EXPECT_TRUE(QvHas(run.out + run.err, part)) << part << "\n---\n" << run.out << run.err;
    EXPECT_FALSE(QvHas(run.out + run.err, "ERR:")) << run.out << run.err;
    EXPECT_FALSE(QvHas(run.out + run.err, "::")) << run.out << run.err;
    EXPECT_FALSE(QvHas(run.out + run.err, "refused the request")) << run.out << run.err;
    EXPECT_EQ(QvHas(run.out, "Warning:"), &c == &cases[0]) << run.out;
  }
}

// A periodic job starting the command again as the tool's run ends: here a
// second client does, while the server's answers to the tool are held from
// the first one after its run ended. The new run sees another folder; the
// tool shows its own run's results and report all the same.
TEST_F(CliServerCommands, ExecuteShowsItsOwnRunWhenTheCommandStartsAgainAsItEnds) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000));
  const std::string data = m_tree.At("data");
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", data}).exitCode, 0);
  auto watcher = m_server.Login();
  auto seed = m_server.Login();
  ASSERT_TRUE(watcher != nullptr && seed != nullptr);
  uint32_t id = 0;
  uint32_t status = 0;
  ASSERT_TRUE(seed->GetCommandInfoByName("T", &id, &status));
  // Idle, running, paused or pending: not ended.
  auto ended = [](uint32_t code) { return code != 10 && code != 11 && code != 12 && code != 14; };
  QvHoldProxy proxy(m_server.Port(), [&] {
    uint32_t now = 0;
    uint32_t task = 0;
    return watcher->GetCommandStatus(id, &now, &task) && ended(now);
  });
  ASSERT_NE(proxy.Port(), 0);
  const std::string outFile = m_tree.At("execute.out");
  const pid_t child = Spawn({"-server_execute_command", "T"}, proxy.Port(), outFile);
  ASSERT_GE(child, 0);
  QvWaitUntil([&] { return proxy.Holding() || QvChildEnded(child); }, 300000);
  const bool holding = proxy.Holding();
  // The next run reads two more files and ends before the tool hears more.
  uint32_t next = KVX_NO_ID;
  bool restarted = holding && m_tree.File("data/b.bin", 300) && m_tree.File("data/c.bin", 700) &&
                   seed->StartCommand(id, 1, &next);
  restarted = restarted && QvWaitUntil([&] {
                uint32_t now = 0;
                uint32_t task = 0;
                return seed->GetCommandStatus(id, &now, &task) && task == next && ended(now);
              });
  proxy.Release();
  int exit = 0;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  const std::string out = QvReadBytes(outFile);
  ASSERT_TRUE(holding) << out;
  ASSERT_TRUE(restarted) << out;
  ASSERT_TRUE(WIFEXITED(exit)) << out;
  EXPECT_EQ(WEXITSTATUS(exit), 0) << out;
  for (const std::string& part : {std::string("Please Wait, Operation in Progress ... Ok.\n\n"),
                                  std::string("Total Files          1\n"),
                                  std::string("\na.txt                            1        4.88 KB          100.00 %\n")})
    EXPECT_TRUE(QvHas(out, part)) << part << "\n---\n" << out;
  EXPECT_FALSE(QvHas(out, "\nb.bin ")) << out;
  EXPECT_FALSE(QvHas(out, "Cannot get command")) << out;
}

// Calls the server refuses fail the run after the last line, so a script
// notices; commands that were only busy or idle do not.
TEST_F(CliServerCommands, RefusedCallsFailTheAllCommandRuns) {
  ASSERT_TRUE(m_tree.Dir("data"));
  for (const char* name : {"One", "Two"})
    ASSERT_EQ(Run({"-server_add_command", name, "-dir", m_tree.At("data")}).exitCode, 0);
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("editor", "Editor-pw 4", 1 | 128 | 256 | 512, &id));
  // An account that may edit commands but not run them.
  QvToolRun refused = QvRunTool(m_toolHome.Path(), WithLogin({"-server_start_all_commands"}, 0, "editor", "Editor-pw 4"));
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.out, QvBanner() + Golden("commands.txt", "start all refused"));
  RunTable("commands.txt", {{"delete all", {"-server_delete_all_commands"}, 0}});
}

// Every name the tool sends is taken whole to its record's 259 bytes or
// refused by name before anything is sent: never cut to another command's
// or account's name (a letter of three or four bytes crossing byte 260
// included). A command over a real folder whose path is 300 characters
// analyses exactly that folder, not its parent.
TEST_F(CliServerCommands, NamesAreTakenWholeToTheirLimitOrRefusedByName) {
  auto repeat = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  // A folder 300 characters deep whose character 260 is "/", one file in
  // it, five in its parent.
  const std::string parent = m_tree.At(repeat("d", 258 - m_tree.Path().size()));
  std::string deep = parent + "/" + repeat("e", 299 - parent.size() - 1);
  ASSERT_EQ(parent.size(), 259u);
  ASSERT_EQ(deep.size(), 299u);
  deep += "f";
  const std::string deepRelative = deep.substr(m_tree.Path().size() + 1);
  ASSERT_TRUE(m_tree.File(deepRelative + "/only.bin", 100));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(m_tree.File(parent.substr(m_tree.Path().size() + 1) + "/p" + std::to_string(i), 10));

  const std::string commandRefusal = "-server_add_command: The command name is too long: at most 259 bytes.";
  const struct {
    const char* label;
    std::string name;
    bool taken;
  } names[] = {
      {"259 bytes of one", repeat("C", 259), true},
      {"86 letters of three and one", repeat(euro, 86) + "C", true},
      {"64 letters of four and three", repeat(smile, 64) + "CCC", true},
      {"260 bytes", repeat("D", 260), false},
      {"a three-byte letter crossing byte 260", repeat("E", 258) + euro, false},
      {"a four-byte letter crossing byte 260", repeat("F", 257) + smile, false},
  };
  for (const auto& one : names) {
    SCOPED_TRACE(one.label);
    QvToolRun added = Run({"-server_add_command", one.name, "-dir", deep});
    EXPECT_EQ(added.exitCode, one.taken ? 0 : 1) << added.out << added.err;
    EXPECT_EQ(QvHas(added.out, commandRefusal), !one.taken) << added.out;
    QvToolRun status = Run({"-server_command_status", one.name});
    EXPECT_EQ(status.exitCode, one.taken ? 0 : 1) << status.out;
    if (!one.taken) {
      EXPECT_TRUE(QvHas(status.out, "-server_command_status: The command name is too long")) << status.out;
    }
  }
  // Nothing was added under the start of a refused name.
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0, state = 0;
  EXPECT_FALSE(admin->GetCommandInfoByName(repeat("D", 259).c_str(), &id, &state));
  EXPECT_FALSE(admin->GetCommandInfoByName(repeat("E", 258).c_str(), &id, &state));

  // The deep folder, and nothing of its parent.
  QvToolRun run = Run({"-server_execute_command", repeat("C", 259)});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Total Files          1\n")) << run.out;
  EXPECT_TRUE(QvHas(run.out, "\nonly.bin ")) << run.out;

  // The other names the tool sends or writes, one byte past their limit.
  const std::string over = repeat("n", 258) + euro;
  const std::string tree = m_tree.Path();
  const struct {
    const char* option;
    std::vector<std::string> args;
    const char* refusal;
    bool login;
  } others[] = {
      {"user_name", {"-server_add_user", "-user_name", over, "-user_password_file", QvPasswordFile(tree, "Pw-1 long")},
       "-user_name: The user name is too long: at most 259 bytes.", true},
      {"user", {"-server_status", "-user", over}, "-user: The user name is too long: at most 259 bytes.", false},
      {"host", {"-server_status", "-host", over}, "-host: The host name is too long: at most 259 bytes.", false},
      {"share_name", {"-server_map_network_share", "-share_name", "//" + over}, "-share_name: The network share name is too long", true},
      {"share_user", {"-server_map_network_share", "-share_name", "//h/s", "-share_user", over},
       "-share_user: The network share user name is too long: at most 259 bytes.", true},
      {"odbc_user", {"-setup_odbc", "-odbc_data_source", "QvNames", "-odbc_user", over},
       "-odbc_user: The ODBC user name is too long: at most 259 bytes.", false},
      {"label", {"-analyze", "-dir", deep, "-label", over}, "-label: The report label is too long: at most 259 bytes.", false},
      {"title", {"-analyze", "-dir", deep, "-title", over}, "-title: The report title is too long: at most 259 bytes.", false},
      {"reports_dir", {"-server_export_reports", "-reports_dir", "/" + repeat("r", 4095)},
       "-reports_dir: The reports directory is too long: at most 4,095 bytes.", true},
      // Cut to fit, it named another folder; stored whole, every run failed.
      {"save_html_reports",
       {"-server_batch_analyze", "-command", "T", "-server", "127.0.0.1", "-save_html_reports", tree + "/" +
        repeat("h", 4095 - tree.size())},
       "-save_html_reports: The folder name is too long: at most 4,095 bytes.", true},
      {"dir", {"-server_add_command", "Too Deep", "-dir", tree + "/" + repeat("d", 4095 - tree.size())},
       "-dir: The folder name is too long: at most 4,095 bytes.", true},
  };
  for (const auto& one : others) {
    SCOPED_TRACE(one.option);
    QvToolRun refused = one.login ? Run(one.args) : RunBare(one.args);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(QvHas(refused.out, one.refusal)) << refused.out << refused.err;
  }
  EXPECT_FALSE(QvHas(m_server.Process().Output(), repeat("n", 258))) << "no refused name reached the server";
  EXPECT_FALSE(admin->GetCommandInfoByName("Too Deep", &id, &state)) << "the folder no run could open is not stored";

  // A reports folder the system takes, too deep for the files made in it:
  // its reason, before anything is fetched.
  std::string deepReports = tree;
  while (deepReports.size() < 4090) deepReports += "/" + repeat("r", std::min<size_t>(200, 4089 - deepReports.size()));
  ASSERT_TRUE(std::filesystem::create_directories(deepReports));
  QvToolRun export_ = Run({"-server_export_reports", "-reports_dir", deepReports});
  EXPECT_EQ(export_.exitCode, 1) << export_.out;
  EXPECT_TRUE(QvHas(export_.out, "-reports_dir: the reports cannot be saved in this directory: it is ")) << export_.out;
  EXPECT_TRUE(QvHas(export_.out, "(File name too long).")) << export_.out;
}

// A server's command written to its XML command file as the client's Export
// Command writes it (the command read from the server, then exported), the
// name of its nested rule list or of the rule in it edited: the tool's -execute and
// -batch_execute run the file when the name is 63 bytes, the last letter of
// one, three or four bytes ending there; one letter past, they refuse the
// file by name with the reason and run nothing, where the name was cut before.
TEST_F(CliServerCommands, RuleNamesOfAnExportedCommandFileAreTakenWholeOrRefusedByName) {
  ASSERT_TRUE(m_tree.File("data/a.log", 100) && m_tree.File("data/sub/b.log", 200) && m_tree.File("data/c.txt", 50));
  ASSERT_EQ(Run({"-server_add_command", "Ruled", "-dir", m_tree.At("data")}).exitCode, 0);
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0, state = 0;
  ASSERT_TRUE(admin->GetCommandInfoByName("Ruled", &id, &state));
  {
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin->GetCommand(id, &command));
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRuleList* list = nullptr;
    ASSERT_TRUE(command.GetSearchRules()->AddRuleList(&list));
    list->SetRuleName("Mine");
    KVX_SearchRule* rule = nullptr;
    ASSERT_TRUE(list->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
    ASSERT_TRUE(rule->Init("6:EQ:log"));
    rule->SetRuleName("Logs");
    ASSERT_TRUE(admin->SetCommand(id, &command));
  }
  KVX_SizeCommand stored(nullptr);
  ASSERT_TRUE(admin->GetCommand(id, &stored));
  KVP_Config config(135);
  const std::string exported = m_tree.At("Ruled.xml");
  ASSERT_TRUE(stored.ExportXml(&config, exported.c_str()));
  const std::string xml = QvReadBytes(exported);
  ASSERT_TRUE(QvHas(xml, " name='Mine'>") && QvHas(xml, " name='Logs'>")) << xml;
  // As exported, it runs: the two log files.
  QvToolRun plain = RunBare({"-execute", exported});
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  ASSERT_TRUE(QvHas(plain.out, "Total Files          2\n")) << plain.out;

  auto repeat = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    const char* label;
    std::string name;
    bool taken;
  } names[] = {
      {"63 bytes of one", repeat("r", 63), true},
      {"21 letters of three", repeat(euro, 21), true},
      {"15 letters of four after three of one", "rrr" + repeat(smile, 15), true},
      {"64 bytes", repeat("r", 64), false},
      {"a three-byte letter crossing byte 63", repeat("r", 62) + euro, false},
      {"a four-byte letter crossing byte 63", repeat("r", 60) + smile, false},
  };
  ASSERT_TRUE(m_tree.Dir("batch"));
  for (const char* was : {"Mine", "Logs"}) {
    for (const auto& one : names) {
      SCOPED_TRACE(std::string(was) + ": " + one.label);
      const std::string file = m_tree.At("batch/edited.xml");
      ASSERT_TRUE(QvWriteBytes(file, QvReplaceAll(xml, std::string(" name='") + was + "'>", " name='" + one.name + "'>")));
      const std::string refusal = "Invalid XML command file - " + file + ": rule name is too long: at most 63 bytes.\n";
      QvToolRun run = RunBare({"-execute", file});
      EXPECT_EQ(run.exitCode, one.taken ? 0 : 1) << run.out << run.err;
      EXPECT_EQ(QvHas(run.out, "Command Name         Ruled\n"), one.taken) << run.out;
      EXPECT_EQ(QvHas(run.out, "Total Files          2\n"), one.taken) << run.out;
      EXPECT_EQ(QvHas(run.out, refusal), !one.taken) << run.out;
      QvToolRun batch = RunBare({"-batch_execute", m_tree.At("batch")});
      // A refused file fails the batch.
      EXPECT_EQ(batch.exitCode, one.taken ? 0 : 1) << batch.out;
      EXPECT_EQ(QvHas(batch.out, "Executing Command: " + file), one.taken) << batch.out;
      EXPECT_EQ(QvHas(batch.out, refusal), !one.taken) << batch.out;
    }
  }
}

// The command's own texts in the same file: its name and its report title,
// each 259 bytes at the most, are taken whole by the tool's -execute (the
// last letter of three or four bytes ending there) and refused by name one
// letter past, with nothing run.
TEST_F(CliServerCommands, TextsOfAnExportedCommandFileAreTakenWholeOrRefusedByName) {
  ASSERT_TRUE(m_tree.File("data/a.log", 100) && m_tree.File("data/c.txt", 50));
  ASSERT_EQ(Run({"-server_add_command", "Texts", "-dir", m_tree.At("data")}).exitCode, 0);
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0, state = 0;
  ASSERT_TRUE(admin->GetCommandInfoByName("Texts", &id, &state));
  {
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin->GetCommand(id, &command));
    command.SetReportTitle("Nightly Title");
    ASSERT_TRUE(admin->SetCommand(id, &command));
  }
  KVX_SizeCommand stored(nullptr);
  ASSERT_TRUE(admin->GetCommand(id, &stored));
  KVP_Config config(135);
  const std::string exported = m_tree.At("Texts.xml");
  ASSERT_TRUE(stored.ExportXml(&config, exported.c_str()));
  const std::string xml = QvReadBytes(exported);
  ASSERT_TRUE(QvHas(xml, "name='Texts'") && QvHas(xml, ">Nightly Title<")) << xml;

  auto repeat = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    const char* label;
    std::string was;
    const char* field;
    std::string value;
    bool taken;
  } rows[] = {
      {"name of 86 three-byte letters", "name='Texts'", "The command name", "n" + repeat(euro, 86), true},
      {"name crossing byte 259", "name='Texts'", "The command name", repeat("n", 258) + euro, false},
      {"title of 64 four-byte letters", ">Nightly Title<", "The report title", "ttt" + repeat(smile, 64), true},
      {"title of 260 bytes", ">Nightly Title<", "The report title", repeat("t", 260), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string edited = row.was[0] == 'n' ? "name='" + row.value + "'" : ">" + row.value + "<";
    const std::string file = m_tree.At("edited.xml");
    ASSERT_TRUE(QvWriteBytes(file, QvReplaceAll(xml, row.was, edited)));
    QvToolRun run = RunBare({"-execute", file});
    EXPECT_EQ(run.exitCode, row.taken ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(QvHas(run.out, "Total Files          2\n"), row.taken) << run.out;
    if (row.taken && row.was[0] == 'n')
      EXPECT_TRUE(QvHas(run.out, "Command Name         " + row.value + "\n")) << run.out;
    EXPECT_EQ(QvHas(run.out, "Invalid XML command file - " + file + ": " + row.field +
                                 " is too long: at most 259 bytes.\n"),
              !row.taken)
        << run.out;
  }
}

// A path of exactly total bytes under root whose file name ends in letter:
// folders of 200 bytes, then the file name (at most 255 bytes).
std::string DeepPath(const std::string& root, size_t total, const std::string& letter) {
  std::string path = root;
  while (total - path.size() > 256) path += "/" + std::string(200, 'd');
  return path + "/" + std::string(total - path.size() - 1 - letter.size(), 'f') + letter;
}

// -execute takes a command's name or a command file, and a file's path has
// a path's limit: the server's command exported to a file runs from a path
// past a name's 259 bytes and up to the system's 4,095, the last letter of
// one, three or four bytes ending there. One letter past, the path is
// refused by name and nothing runs, though a file stands at the path cut
// short.
TEST_F(CliServerCommands, CommandFilesRunFromPathsToTheSystemsLimit) {
  ASSERT_TRUE(m_tree.File("data/a.log", 100) && m_tree.File("data/c.txt", 50));
  ASSERT_EQ(Run({"-server_add_command", "Deep", "-dir", m_tree.At("data")}).exitCode, 0);
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0, state = 0;
  ASSERT_TRUE(admin->GetCommandInfoByName("Deep", &id, &state));
  KVX_SizeCommand stored(nullptr);
  ASSERT_TRUE(admin->GetCommand(id, &stored));
  KVP_Config config(135);
  ASSERT_TRUE(stored.ExportXml(&config, m_tree.At("Deep.xml").c_str()));
  const std::string xml = QvReadBytes(m_tree.At("Deep.xml"));
  ASSERT_TRUE(QvHas(xml, "name='Deep'")) << xml;

  auto place = [&](const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return QvWriteBytes(path, xml);
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    size_t bytes;
    std::string letter;
    bool taken;
  } rows[] = {
      {308, "f", true},  {4095, "f", true},  {4095, euro, true},  {4095, smile, true},
      {4096, "f", false}, {4097, euro, false}, {4097, smile, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.bytes) + " bytes, a last letter of " + std::to_string(row.letter.size()));
    const std::string path = DeepPath(m_tree.Path() + "/r" + std::to_string(row.bytes) + "-" +
                                          std::to_string(row.letter.size()),
                                      row.bytes, row.letter);
    ASSERT_EQ(path.size(), row.bytes);
    // Past the limit, the file a cut would find.
    ASSERT_TRUE(place(row.taken ? path : path.substr(0, path.size() - row.letter.size())));
    QvToolRun run = RunBare({"-execute", path});
    EXPECT_EQ(run.exitCode, row.taken ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(QvHas(run.out, "Command Name         Deep\n"), row.taken) << run.out;
    EXPECT_EQ(QvHas(run.out, "Total Files          2\n"), row.taken) << run.out;
    EXPECT_EQ(QvHas(run.out, "-execute: The command name or file is too long: at most 4,095 bytes.\n"), !row.taken)
        << run.out;
  }
  // A name past a command's 259 bytes that names no file is said as such.
  QvToolRun named = RunBare({"-execute", std::string(260, 'n')});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_TRUE(QvHas(named.out, ": no such XML command file (a command's name is at most 259 bytes).\n")) << named.out;
}

// A line that drops after the server added a command and before the tool
// set its folders leaves no half command: the server removes the command
// its connection never finished, and the same add on a good line succeeds.
TEST_F(CliServerCommands, ALineCutBetweenTheAddAndItsFoldersLeavesNoHalfCommand) {
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("other/b.txt", 300));
  const std::string data = m_tree.At("data");
  const std::string other = m_tree.At("other");
  auto watcher = m_server.Login();
  ASSERT_NE(watcher, nullptr);
  // The answers are held from the one that follows the add.
  QvHoldProxy proxy(m_server.Port(), [&] {
    uint32_t exists = 0, id = 0;
    return watcher->IsCommandExists("a1", &exists, &id) && exists == 1;
  });
  ASSERT_NE(proxy.Port(), 0);
  const std::string outFile = m_tree.At("add.out");
  const pid_t child = Spawn({"-server_add_command", "a1", "-dir", data, "-dir", other}, proxy.Port(), outFile);
  ASSERT_GE(child, 0);
  QvWaitUntil([&] { return proxy.Holding() || QvChildEnded(child); }, 300000);
  const bool held = proxy.Holding();
  proxy.Cut();
  int exit = 0;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  ASSERT_TRUE(held) << QvReadBytes(outFile);
  EXPECT_NE(WEXITSTATUS(exit), 0) << QvReadBytes(outFile);
  ASSERT_TRUE(m_server.Process().WaitFor("Delete Command: a1 (added by")) << m_server.Process().Output();
  uint32_t exists = 9, id = 0;
  ASSERT_TRUE(watcher->IsCommandExists("a1", &exists, &id));
  EXPECT_EQ(exists, 0u);

  const QvToolRun again = Run({"-server_add_command", "a1", "-dir", data, "-dir", other});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(QvHas(again.out, "a1 - command added.\n")) << again.out;
  ASSERT_TRUE(watcher->IsCommandExists("a1", &exists, &id));
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  KVX_SizeCommand command(&user);
  ASSERT_TRUE(watcher->GetCommand(id, &command));
  EXPECT_EQ(command.GetInputs()->Count(), 2u);
}

// An add its client leaves behind is told by how the connection ends: a
// client that closes its connection in order chose to leave the command as
// added (it stays, and the server says so); one whose connection ends
// without that goodbye (a cut line, a killed process) left it half made,
// and the server removes it.
TEST_F(CliServerCommands, AnAddLeftAtAGoodbyeStaysAndOneLeftByACutGoes) {
  auto watcher = m_server.Login();
  ASSERT_NE(watcher, nullptr);
  const struct {
    const char* name;
    bool goodbye;
    const char* said;
    uint32_t stays;
  } cases[] = {
      {"left", true, "Command kept as added: left (added by", 1},
      {"cut", false, "Delete Command: cut (added by", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto client = m_server.Login();
      ASSERT_NE(client, nullptr);
      uint32_t id = 0;
      ASSERT_TRUE(client->AddCommand(c.name, &id));
      // Without a goodbye: the socket ends under the session, as a line
      // that drops ends it.
      if (!c.goodbye) client->GetNetTransport()->Shutdown();
    }
    ASSERT_TRUE(m_server.Process().WaitFor(c.said)) << m_server.Process().Output();
    uint32_t exists = 9, id = 0;
    ASSERT_TRUE(watcher->IsCommandExists(c.name, &exists, &id));
    EXPECT_EQ(exists, c.stays);
  }

  // A server killed between an add and its settings: the next start
  // removes the half-made command (the one kept at a goodbye stays), and
  // the tool adds it again.
  watcher.reset();
  auto client = m_server.Login();
  ASSERT_NE(client, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(client->AddCommand("stopped", &id));
  m_server.Process().Signal(SIGKILL);
  m_server.Process().Wait();
  client.reset();
  QvNextServer next;
  ASSERT_TRUE(next.Start(m_server)) << next.Process().Output();
  EXPECT_EQ(QvCountLogLines(next.Process().Output(), " I ",
                            "Delete Command: stopped (added before the server's last stop"),
            1u)
      << next.Process().Output();
  auto again = next.Login();
  ASSERT_NE(again, nullptr);
  for (const auto& [name, stays] : {std::pair<const char*, uint32_t>{"left", 1}, {"stopped", 0}}) {
    uint32_t exists = 9;
    ASSERT_TRUE(again->IsCommandExists(name, &exists, &id));
    EXPECT_EQ(exists, stays) << name;
  }
  ASSERT_TRUE(m_tree.File("data/a.txt", 4000));
  const QvToolRun added = QvRunTool(
      m_toolHome.Path(), WithLogin({"-server_add_command", "stopped", "-dir", m_tree.At("data")}, next.Port()));
  EXPECT_EQ(added.exitCode, 0) << added.out << added.err;
  EXPECT_TRUE(QvHas(added.out, "stopped - command added.\n")) << added.out;
}

}  // namespace
