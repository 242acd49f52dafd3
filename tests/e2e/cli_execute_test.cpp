// -execute of profile commands and XML command files, -batch_execute over a
// folder of command files, and the threshold actions of a command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "common/shared_users.h"
#include "e2e/cli_tool.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An analysis command over inputs; with a script, a threshold action that
// runs it for each input holding more than 0 files.
void FillCommand(KVX_SizeCommand* command, const char* name, const std::vector<std::string>& inputs,
                 const std::string& script = "", uint32_t actionsMode = 0) {
  command->SetName(name);
  for (const std::string& input : inputs) command->AddInputDir(input.c_str());
  if (script.empty()) return;
  KVX_SizeAction* action = nullptr;
  ASSERT_TRUE(command->GetActionList()->AddAction(&action));
  action->SetCondMode(0);
  action->SetCondType(0);
  action->SetCondValue(0);
  action->SetCondUnits(0);
  action->SetActionType(5);  // CUSTOM-CMD
  action->SetActionValue(script.c_str());
  command->GetActionList()->SetActionsMode(actionsMode);
}

// Writes an XML command file through the command's own export.
bool WriteCommandFile(const std::string& file, const char* name, const std::vector<std::string>& inputs,
                      const std::string& script = "") {
  KVP_Config config(135);
  KVX_SizeCommand command(nullptr);
  FillCommand(&command, name, inputs, script);
  return command.ExportXml(&config, file.c_str()) != 0;
}

// A script that appends its arguments, one line per run, to log, where a
// program of the tool's actions may lie (a folder no one else may write).
std::string WriteLogScript(const QvProgramFolder& programs, const std::string& log) {
  return programs.Script("record.sh", "echo \"$*\" >> '" + log + "'");
}

TEST(CliExecute, ProfileCommandsAndCommandFiles) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("one/a", 10) && tree.File("one/b", 20) && tree.File("two/c", 5));
  ASSERT_EQ(QvRunTool(home.Path(), {"-v"}).exitCode, 0);
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) {
    auto* command = new KVX_SizeCommand(user);
    FillCommand(command, "Nightly Scan", {tree.At("one"), tree.At("two")});
    user->GetCommandList()->AddCommand(command, nullptr);
  }));
  ASSERT_TRUE(WriteCommandFile(tree.At("command.xml"), "From File", {tree.At("two")}));
  ASSERT_TRUE(QvWriteBytes(tree.At("broken.xml"), "<analyze name='x'><directories>"));
  ASSERT_EQ(mkfifo(tree.At("command.fifo").c_str(), 0600), 0);

  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> says;
  } cases[] = {
      {{"-execute", "Nightly Scan"}, 0, {"Command Name         Nightly Scan\n", "Total Files          3\n"}},
      // Inputs of the command line replace the command's.
      {{"-execute", "Nightly Scan", "-dir", tree.At("two")}, 0, {"Total Files          1\n"}},
      {{"-execute", "Nightly Scan", "-batch"},
       0,
       {"Processing Directory: " + tree.At("one") + "\n\nCommand Name         Nightly Scan\n",
        "Processing Directory: " + tree.At("two") + "\n\nCommand Name         Nightly Scan\n"}},
      {{"-execute", tree.At("command.xml")}, 0, {"Command Name         From File\n", "Total Files          1\n"}},
      {{"-execute", "nightly scan"},
       1,
       {"Command not found - nightly scan: no analysis command of this name (see -show_commands) and no such XML "
        "command file.\n"}},
      {{"-execute", tree.At("broken.xml")}, 1, {"Invalid XML command file - " + tree.At("broken.xml") + "\n"}},
      // No writer ever comes: refused by name, never waited on.
      {{"-execute", tree.At("command.fifo")},
       1,
       {"Invalid XML command file - " + tree.At("command.fifo") + ": it is a FIFO, not a regular file\n"}},
      {{"-execute"}, 1, {"Analyze command name is missing.\n"}},
      {{"-execute", "Nightly Scan", "-perf", "FAST"},
       1,
       {"The specified performance mode is invalid: -perf takes FULL, MEDIUM or LOW.\n"}},
      {{"-execute", "", "-server", "h"}, 1, {"Profile name is missing.\n"}},
      // The network path applies the options first.
      {{"-execute", "Nightly Scan", "-server", "h", "-perf", "BOGUS"}, 1,
       {"The specified performance mode is invalid: -perf takes FULL, MEDIUM or LOW.\n"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    QvToolRun run = QvRunTool(home.Path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& text : c.says) EXPECT_TRUE(QvHas(run.out, text)) << text << "\n" << run.out;
  }
}

TEST(CliExecute, BatchExecuteRunsEveryCommandFileOfAFolder) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/one/a", 10) && tree.File("data/two/b", 5) && tree.Dir("commands") && tree.Dir("none"));
  ASSERT_TRUE(WriteCommandFile(tree.At("commands/b.xml"), "Second", {tree.At("data/two")}));
  ASSERT_TRUE(WriteCommandFile(tree.At("commands/a.xml"), "First", {tree.At("data/one")}));
  ASSERT_TRUE(QvWriteBytes(tree.At("commands/c.xml"), "not a command"));
  ASSERT_TRUE(QvWriteBytes(tree.At("commands/notes.txt"), "ignored"));
  ASSERT_TRUE(QvWriteBytes(tree.At("none/readme.txt"), "ignored"));
  // What another user may put in a shared command folder ahead of the
  // files: a FIFO no one writes, a folder, a device.
  ASSERT_EQ(mkfifo(tree.At("commands/0.xml").c_str(), 0600), 0);
  ASSERT_TRUE(tree.Dir("commands/1.xml"));
  ASSERT_EQ(symlink("/dev/null", tree.At("commands/2.xml").c_str()), 0);

  // The refused files fail the batch; the others still run.
  QvToolRun run = QvRunTool(home.Path(), {"-batch_execute", tree.At("commands")});
  EXPECT_EQ(run.exitCode, 1);
  size_t first = run.out.find("Executing Command: " + tree.At("commands/a.xml") + "\n\nCommand Name         First\n");
  size_t second = run.out.find("Executing Command: " + tree.At("commands/b.xml") + "\n\nCommand Name         Second\n");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  EXPECT_TRUE(QvHas(run.out, "Invalid XML command file - " + tree.At("commands/c.xml") + "\n"));
  for (const auto& [name, kind] : {std::pair<std::string, std::string>{"0.xml", "a FIFO"}, {"2.xml", "a device"}})
    EXPECT_TRUE(QvHas(run.out, "Invalid XML command file - " + tree.At("commands/" + name) + ": it is " + kind +
                                   ", not a regular file\n"))
        << run.out;
  EXPECT_EQ(Count(run.out, "Executing Command: "), 2u);
  // Without them, the batch succeeds.
  for (const char* name : {"c.xml", "0.xml", "1.xml", "2.xml"})
    ASSERT_TRUE(std::filesystem::remove(tree.At(std::string("commands/") + name)));
  QvToolRun good = QvRunTool(home.Path(), {"-batch_execute", tree.At("commands")});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_EQ(Count(good.out, "Executing Command: "), 2u);

  const struct {
    std::vector<std::string> args;
    std::string says;
  } failures[] = {
      {{"-batch_execute", tree.At("none")}, "No XML command files detected in the specified directory.\n"},
      {{"-batch_execute", tree.At("missing")}, "The specified directory does not exist.\n"},
      {{"-batch_execute"}, "Please, specify a directory with one or more XML disk space analysis commands.\n"},
  };
  for (const auto& c : failures) {
    QvToolRun failed = QvRunTool(home.Path(), c.args);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(QvHas(failed.out, c.says)) << failed.out;
  }
}

TEST(CliExecute, MetThresholdsArePreviewedAndRunOnRequest) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a", 10) && tree.File("quiet/b", 1));
  const std::string log = tree.At("ran.log");
  QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  const std::string script = WriteLogScript(programs, log);
  ASSERT_EQ(QvRunTool(home.Path(), {"-v"}).exitCode, 0);
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) {
    auto* preview = new KVX_SizeCommand(user);
    FillCommand(preview, "Watch", {tree.At("data")}, script);
    user->GetCommandList()->AddCommand(preview, nullptr);
    auto* always = new KVX_SizeCommand(user);
    FillCommand(always, "Act", {tree.At("data")}, script, 1);
    user->GetCommandList()->AddCommand(always, nullptr);
  }));
  ASSERT_TRUE(WriteCommandFile(tree.At("watch.xml"), "Watch File", {tree.At("data")}, script));
  const std::string preview = "\nActions Preview:\n\nWhen the file count of " + tree.At("data") +
                              " is greater than 0 files, run the command " + script + "\n";

  // A preview only: nothing runs.
  for (const std::string& name : {std::string("Watch"), tree.At("watch.xml")}) {
    QvToolRun run = QvRunTool(home.Path(), {"-execute", name});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(QvHas(run.out, preview)) << run.out;
    EXPECT_FALSE(QvHas(run.out, "Executing Actions"));
  }
  EXPECT_FALSE(std::filesystem::exists(log));

  // Asked for on the command line, or by the command's actions mode: once, with the directory.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-execute", tree.At("watch.xml"), "-execute_actions"}, {"-execute", "Act"}}) {
    std::filesystem::remove(log);
    QvToolRun run = QvRunTool(home.Path(), args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(QvHas(run.out, preview + "\nExecuting Actions:\n\n")) << run.out;
    EXPECT_TRUE(QvHas(run.out, "1 of 1 Actions Executed\n")) << run.out;
    EXPECT_EQ(QvReadBytes(log), tree.At("data") + "\n");
  }
}

}  // namespace

// A command file's actions run as the user of the tool: root runs only a
// command file of his own (or root's) that no one else may write, from a
// folder no one else may write. bob's files in a shared group folder (2775,
// no sticky bit), in a world folder (1777), and his files, writable files
// and links in root's own folder are refused by name; their "run a
// program" action never runs.
TEST(CliExecute, CommandFilesOthersCouldWriteNeverRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes users and acts as one of them";
  QvSharedUsers users("qvce");
  ASSERT_TRUE(users.Ok());
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a", 10) && tree.Dir("group") && tree.Dir("world") && tree.Dir("mine"));
  ASSERT_EQ(chown(tree.At("group").c_str(), 0, users.team), 0);
  ASSERT_EQ(chmod(tree.At("group").c_str(), 02775), 0);
  ASSERT_EQ(chmod(tree.At("world").c_str(), 01777), 0);
  const std::string log = tree.At("ran.log");
  QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  const std::string script = WriteLogScript(programs, log);
  // Each file as its owner made it, with an action that runs the script.
  auto plant = [&](const std::string& relative, uid_t owner, mode_t mode) {
    const std::string file = tree.At(relative);
    return WriteCommandFile(file, "Planted", {tree.At("data")}, script) && chown(file.c_str(), owner, users.team) == 0 &&
           chmod(file.c_str(), mode) == 0;
  };
  ASSERT_TRUE(plant("group/bob.xml", users.bob, 0644));
  ASSERT_TRUE(plant("world/bob.xml", users.bob, 0644));
  ASSERT_TRUE(plant("mine/a.xml", 0, 0644));
  ASSERT_TRUE(plant("mine/b.xml", users.bob, 0644));
  ASSERT_TRUE(plant("mine/c.xml", 0, 0666));
  ASSERT_EQ(symlink(tree.At("mine/a.xml").c_str(), tree.At("mine/d.xml").c_str()), 0);
  ASSERT_EQ(lchown(tree.At("mine/d.xml").c_str(), users.bob, users.team), 0);
  const std::string team = users.TeamName();
  const std::string bob = users.BobName();

  const struct {
    std::vector<std::string> args;
    std::vector<std::string> says;
  } cases[] = {
      {{"-batch_execute", tree.At("group")},
       {"Refused the folder " + tree.At("group") + ": " + tree.At("group") + " is writable by group " + team +
        " (mode 2775); a command file is run only from a folder no one else may write; its command files are not "
        "run.\n"}},
      {{"-batch_execute", tree.At("world")},
       {"Refused the folder " + tree.At("world") + ": " + tree.At("world") + " is writable by other users (mode "
        "1777)"}},
      {{"-execute", tree.At("group/bob.xml")},
       {"Invalid XML command file - " + tree.At("group/bob.xml") + ": " + tree.At("group") +
        " is writable by group " + team + " (mode 2775); a command file is run only from a folder no one else may "
        "write\n"}},
      {{"-execute", tree.At("mine/b.xml")},
       {"Invalid XML command file - " + tree.At("mine/b.xml") + ": it is a file of user " + bob +
        " (mode 0644); only a command file of your own or of root's is run\n"}},
      {{"-batch_execute", tree.At("mine")},
       {"Invalid XML command file - " + tree.At("mine/b.xml") + ": it is a file of user " + bob,
        "Invalid XML command file - " + tree.At("mine/c.xml") +
            ": it is writable by other users (mode 0666); only a command file no one else may write is run\n",
        "Invalid XML command file - " + tree.At("mine/d.xml") + ": it is a link that another user made; it is not "
        "followed\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("-execute_actions");
    QvToolRun run = QvRunTool(home.Path(), args);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    for (const std::string& text : c.says) EXPECT_TRUE(QvHas(run.out, text)) << text << "\n" << run.out;
    // Of root's own folder only root's own file ran.
    const bool batchOfMine = c.args.back() == tree.At("mine");
    EXPECT_EQ(Count(run.out, "Executing Command: "), batchOfMine ? 1u : 0u) << run.out;
    if (batchOfMine) EXPECT_TRUE(QvHas(run.out, "Executing Command: " + tree.At("mine/a.xml") + "\n"));
    EXPECT_EQ(QvReadBytes(log), batchOfMine ? tree.At("data") + "\n" : "") << run.out;
    std::filesystem::remove(log);
  }
}
