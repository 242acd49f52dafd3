// Command files: the test command file imports with all it holds, an
// exported command reads back whole whatever its texts hold, and a bad file
// leaves the command as it was.
#include <gtest/gtest.h>

#include <string>

#include "common/profile_fixture.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/commands/KVX_SizeCommand.h"
#include "rule_sample.h"

namespace {

// Gives the command's stored bytes, so two commands can be compared in all they serialize at once.
// It uses EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Stored(KVX_SizeCommand& command) {
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  EXPECT_TRUE(command.Serialize(&object));
  std::string bytes;
  EXPECT_TRUE(object.EncodeRecord(&bytes));
  return bytes;
}

TEST(CommandXml, TestCommandFileImportsWithAllItHolds) {
  KVX_SizeCommand command(nullptr);
  // Both values are set before the import so that the checks at the end can tell whether the file
  // overwrote them.
  command.SetId(4);
  command.SetLastReportId(77);
  std::string file = std::string(QV_TEST_SOURCE_DIR) + "/data/quorvella_test_command.xml";
  ASSERT_TRUE(command.ImportXml(nullptr, file.c_str()));
  EXPECT_STREQ(command.GetName(), "Quorvella Test Command");
  ASSERT_EQ(command.GetInputs()->Count(), 2u);
  EXPECT_STREQ(command.GetInputs()->GetHead()->GetName(), "/srv/test/first");
  // The space in this path must survive the import.
  EXPECT_STREQ(command.GetInputs()->GetTail()->GetName(), "/srv/test/second dir");
  EXPECT_EQ(command.GetInputs()->GetTail()->GetPayload(), KVX_INPUT_DIRECTORY);
  EXPECT_EQ(command.GetDirScanMode(), 1u);
  EXPECT_EQ(command.GetMaxScanThreads(), 8u);
  EXPECT_EQ(command.GetShowUsers(), 1);
  // The file defines the command; identity and last run stay.
  EXPECT_EQ(command.GetId(), 4u);
  EXPECT_EQ(command.GetLastReportId(), 77u);
}

TEST(CommandXml, ExportedCommandReadsBackWhole) {
  QvTempHome home;
  // Holds the five characters XML reserves, both kinds of quotes included, so it tests escaping in
  // element text as well as in attributes.
  const char* hostile = "a&b<c>d'e\"f";
  KVX_SizeCommand command(nullptr);
  command.SetName(hostile);
  command.SetShortcut("Ctrl+<");
  // A field that is not set here stays at its default in both commands, and its loss in the file
  // would go unnoticed. New fields of the command therefore need a line in this list.
  command.SetDeleteCommandAfterFinish(1);
  command.AddInputDir("/data/&<>'\"");
  command.AddInput(KVX_INPUT_FILE, "/data/file \"x\".log");
  command.AddExcludeDir("/data/<cache>");
  command.SetDirScanMode(1);
  command.SetMaxScanThreads(3);
  command.SetSortingMode(2);
  command.SetDscMode(1);
  command.SetPerfMode(1);
  command.SetFileDelay(9);
  command.SetFilesPerDir(20);
  command.SetReportLevels(5);
  command.SetReportHistory(8);
  command.SetReportTitle(hostile);
  command.SetSaveReport(1);
  command.SetSaveReportFormat(6);
  command.SetSaveReportMode(1);
  command.SetSaveReportFile("/out/r&r.pdf");
  command.SetSendReport(1);
  command.SetSendReportFormat(2);
  command.SetSendReportMode(5);
  command.SetSendReportAddress("a@b.test");
  command.GetSendReportOptions()->SetSubject(hostile);
  command.GetSendReportOptions()->SetFlags(64);
  command.SetHostName("host<1>");
  command.SetExportLevels(2);
  command.SetExportPerLevel(15);
  command.GetActionList()->SetActionsMode(1);
  KVX_SizeAction* action = nullptr;
  // The list creates the action and hands back a pointer to it; the fields are filled in through
  // that pointer.
  ASSERT_TRUE(command.GetActionList()->AddAction(&action));
  action->SetCondMode(1);
  action->SetCondDir("/data/'q'");
  action->SetCondType(2);
  action->SetCondValue(500);
  action->SetCondUnits(2);
  action->SetActionType(0);
  action->SetActionValue("x@y.test & z@y.test");
  QvFillSampleRules(command.GetSearchRules());

  std::string file = home.File("command.xml");
  ASSERT_TRUE(command.ExportXml(nullptr, file.c_str()));
  KVX_SizeCommand imported(nullptr);
  ASSERT_TRUE(imported.ImportXml(nullptr, file.c_str()));
  // What a command file does not carry: the id and the last run.
  EXPECT_EQ(QvRulesText(imported.GetSearchRules()), QvRulesText(command.GetSearchRules()));
  // Compares the complete records. Neither command was given an id or a last report, so these do
  // not differ. The rules were compared as text just before, which gives a more readable failure.
  EXPECT_EQ(Stored(imported), Stored(command));

  // A file without rules defines a command without them.
  KVX_SizeCommand plain(nullptr);
  plain.SetName("Plain");
  ASSERT_TRUE(plain.ExportXml(nullptr, file.c_str()));
  // The target still holds the sample rules from the import above. Ending with none proves that an
  // import replaces the rules and does not add to them.
  ASSERT_TRUE(imported.ImportXml(nullptr, file.c_str()));
  EXPECT_EQ(imported.GetSearchRules()->GetRuleCount(), 0u);
}

TEST(CommandXml, BadFilesLeaveTheCommandUnchanged) {
  QvTempHome home;
  KVX_SizeCommand command(nullptr);
  command.SetName("Original");
  command.AddInputDir("/original");
  QvFillSampleRules(command.GetSearchRules());
  // The state to return to holds a name, an input and rules, so a partial import of any of these
  // would change the bytes.
  const std::string before = Stored(command);
  // Many of the cases carry the name X in the root element, ahead of the fault. An importer that
  // stored values while still reading would turn "Original" into "X" before it reached the error.
  // The case with a declaration is well-formed XML and is refused all the same.
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"malformed", "<analyze name='X'><directories>"},
      {"another root", "<copy name='X'/>"},
      {"bad number", "<analyze name='X'><scanners mode='0'>many</scanners></analyze>"},
      {"scan mode out of range", "<analyze name='X'><scanners mode='5'>2</scanners></analyze>"},
      {"bad flag", "<analyze name='X'><show-users>maybe</show-users></analyze>"},
      {"empty directory", "<analyze name='X'><directories><directory/></directories></analyze>"},
      {"declaration", "<!DOCTYPE analyze [<!ENTITY n 'X'>]><analyze name='&n;'/>"},
      {"bad operator", "<analyze name='X'><rules logic='AND'><rule type='7' op='XX'><value>1</value></rule>"
                       "</rules></analyze>"},
      {"unknown rule type", "<analyze name='X'><rules logic='OR'><rule type='19' op='EQ'/></rules></analyze>"},
      {"two rule lists", "<analyze name='X'><rules logic='OR'/><rules logic='AND'/></analyze>"},
  };
  for (const auto& c : cases) {
    std::string file = home.File("bad.xml");
    ASSERT_TRUE(QvWriteBytes(file, c.text));
    EXPECT_FALSE(command.ImportXml(nullptr, file.c_str())) << c.what;
    // The same command is used throughout, so each case must leave it intact for the next.
    EXPECT_EQ(Stored(command), before) << c.what;
  }
  // A file that cannot be opened must behave like a bad one.
  EXPECT_FALSE(command.ImportXml(nullptr, home.File("missing.xml").c_str()));
  EXPECT_EQ(Stored(command), before);
}

}  // namespace
