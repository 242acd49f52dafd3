// Analysis commands: every setting travels in "CommandObj", the performance
// mode sets the delays, input lists copy in the right direction, and the
// command and action lists never hand out an id twice.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/classes/KVX_ClsModuleList.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "rule_sample.h"

namespace {

using Command = KVX_SizeCommand;

struct Setting {
  const char* name;
  std::function<void(Command&)> set;
  std::function<void(Command&)> check;
};

#define QV_TEXT(Name, value) \
  Setting { #Name, [](Command& c) { c.Set##Name(value); }, [](Command& c) { EXPECT_STREQ(c.Get##Name(), value) << #Name; } }
#define QV_NUM(Name, value) \
  Setting { #Name, [](Command& c) { c.Set##Name(value); }, [](Command& c) { EXPECT_EQ(c.Get##Name(), value) << #Name; } }

std::vector<Setting> AllSettings() {
  return {
      QV_NUM(Id, 17u),
      QV_TEXT(Name, "Nightly <&> \"scan\""),
      QV_TEXT(Shortcut, "Ctrl+Alt+N"),
      QV_NUM(DeleteCommandAfterFinish, 1),
      QV_NUM(MaxScanThreads, 16u),
      QV_NUM(DirScanMode, 1u),
      QV_NUM(SortingMode, 3u),
      QV_NUM(DscMode, 1u),
      // The mode first: it sets both delays, which are then set by hand.
      QV_NUM(PerfMode, 2u),
      QV_NUM(FileDelay, 5u),
      QV_NUM(BlockDelay, 6u),
      QV_NUM(FilesPerDir, 25u),
      QV_NUM(ReportLevels, 7u),
      QV_NUM(ReportHistory, 30u),
      QV_TEXT(ReportTitle, "Weekly \xE2\x82\xAC report"),
      QV_NUM(SaveReport, 1),
      QV_NUM(SaveReportFormat, 6u),
      QV_NUM(SaveReportMode, 5u),
      QV_TEXT(SaveReportFile, "/srv/reports/nightly.pdf"),
      QV_NUM(SendReport, 1),
      QV_NUM(SendReportFormat, 2u),
      QV_NUM(SendReportMode, 1u),
      QV_TEXT(SendReportAddress, "ops@example.test"),
      QV_TEXT(HostName, "fileserver"),
      QV_NUM(ExportLevels, 4u),
      QV_NUM(ExportPerLevel, 12u),
      QV_NUM(LastTaskId, 41u),
      QV_NUM(LastReportId, 99u),
      QV_TEXT(LastStartDate, "2026-10-12"),
      QV_TEXT(LastStartTime, "10:30:05"),
      QV_NUM(TotalFiles, 123456u),
      QV_NUM(TotalSpace, 5ull << 40),
      QV_NUM(ShowUsers, 1),
      Setting{"Lists",
              [](Command& c) {
                c.GetSendReportOptions()->SetSubject("Report");
                c.GetSendReportOptions()->SetFlags(64);
                c.AddInputDir("/home");
                c.AddInput(KVX_INPUT_FILE, "/var/log/big.log");
                c.AddExcludeDir("/home/cache");
                QvFillSampleRules(c.GetSearchRules());
                c.GetActionList()->SetActionsMode(1);
                KVX_SizeAction* action = nullptr;
                c.GetActionList()->AddAction(&action);
                action->SetCondMode(2);
                action->SetCondDir("/home");
                action->SetCondType(1);
                action->SetCondValue(10);
                action->SetCondUnits(7);
                action->SetActionType(5);
                action->SetActionValue("/usr/local/bin/alert --low");
              },
              [](Command& c) {
                EXPECT_STREQ(c.GetSendReportOptions()->GetSubject(), "Report");
                EXPECT_EQ(c.GetSendReportOptions()->GetFlags(), 64u);
                ASSERT_EQ(c.GetInputs()->Count(), 2u);
                EXPECT_STREQ(c.GetInputs()->GetHead()->GetName(), "/home");
                EXPECT_EQ(c.GetInputs()->GetTail()->GetPayload(), KVX_INPUT_FILE);
                EXPECT_TRUE(c.GetExcludeDirs()->IsFieldExists("/home/cache"));
                KVX_SearchRuleList rules(nullptr);
                QvFillSampleRules(&rules);
                EXPECT_EQ(QvRulesText(c.GetSearchRules()), QvRulesText(&rules));
                EXPECT_EQ(c.GetActionList()->GetActionsMode(), 1u);
                KVX_SizeAction* action = nullptr;
                ASSERT_TRUE(c.GetActionList()->GetAction(0, &action));
                EXPECT_EQ(action->GetCondMode(), 2u);
                EXPECT_STREQ(action->GetCondDir(), "/home");
                EXPECT_EQ(action->GetCondType(), 1u);
                EXPECT_EQ(action->GetCondValue(), 10u);
                EXPECT_EQ(action->GetCondUnits(), 7u);
                EXPECT_EQ(action->GetActionType(), 5u);
                EXPECT_STREQ(action->GetActionValue(), "/usr/local/bin/alert --low");
              }},
  };
}

#undef QV_TEXT
#undef QV_NUM

TEST(Command, EverySettingTravelsInTheCommandObject) {
  Command source(nullptr);
  for (const Setting& s : AllSettings()) s.set(source);
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  ASSERT_TRUE(source.Serialize(&object));
  Command received(nullptr);
  ASSERT_TRUE(received.Deserialize(&object));
  for (const Setting& s : AllSettings()) s.check(received);

  // Copies are deep: changing one leaves the other.
  std::unique_ptr<Command> clone(source.Clone());
  ASSERT_TRUE(clone);
  clone->GetActionList()->ClearAll();
  clone->GetInputs()->Clear();
  clone->GetSearchRules()->ClearAll();
  for (const Setting& s : AllSettings()) s.check(source);
  // SetContent takes everything but the id.
  Command target(nullptr);
  target.SetId(3);
  ASSERT_TRUE(target.SetContent(&source));
  EXPECT_EQ(target.GetId(), 3u);
  EXPECT_STREQ(target.GetReportTitle(), source.GetReportTitle());
}

TEST(Command, DefaultsOfANewCommand) {
  Command command(nullptr);
  EXPECT_EQ(command.GetId(), 4294967295u);
  EXPECT_EQ(command.GetLastTaskId(), 4294967295u);
  EXPECT_EQ(command.GetLastReportId(), 4294967295u);
  EXPECT_EQ(command.GetDirScanMode(), 0u);
  EXPECT_EQ(command.GetPerfMode(), 0u);
  EXPECT_EQ(command.GetSendReportOptions()->GetSupportedFormats(), 615u);
  EXPECT_EQ(command.GetInputs()->Count(), 0u);
}

TEST(Command, PerformanceModeSetsBothDelays) {
  const struct {
    uint32_t mode, fileDelay, blockDelay;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 50, 20}, {3, 0, 0}, {7, 0, 0}};
  for (const auto& c : cases) {
    Command command(nullptr);
    command.SetFileDelay(99);
    command.SetBlockDelay(98);
    command.SetPerfMode(c.mode);
    EXPECT_EQ(command.GetPerfMode(), c.mode);
    EXPECT_EQ(command.GetFileDelay(), c.fileDelay) << c.mode;
    EXPECT_EQ(command.GetBlockDelay(), c.blockDelay) << c.mode;
  }
}

TEST(Command, HostileObjectKeepsDefaultsWhereItIsWrong) {
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  object.AddField("SortingMode", 9u, 0);
  object.AddField("DirScanMode", 2u, 0);
  object.AddField("DscMode", "70000000000", 0);
  object.AddField("ShowUsers", 5, 0);
  object.AddField("ActionList", "leaf", 0);
  object.AddField("SendReportOptions", "leaf", 0);
  object.AddConfigObj("ReportTitle");
  object.AddField("HostName", std::string(5000, 'h').c_str(), 0);
  KVX_ConfigObj* inputs = object.AddConfigObj("Inputs");
  inputs->AddField("/kept", 0u, 0);
  inputs->AddField("/unknown-kind", 7u, 0);
  inputs->AddConfigObj("/node");
  Command command(nullptr);
  ASSERT_TRUE(command.Deserialize(&object));
  EXPECT_EQ(command.GetSortingMode(), 0u);
  EXPECT_EQ(command.GetDirScanMode(), 0u);
  EXPECT_EQ(command.GetDscMode(), 0u);
  EXPECT_EQ(command.GetShowUsers(), 0);
  EXPECT_EQ(command.GetActionList()->Count(), 0u);
  EXPECT_EQ(command.GetSendReportOptions()->GetFormat(), 9u);
  EXPECT_STREQ(command.GetReportTitle(), "");
  EXPECT_EQ(strlen(command.GetHostName()), 259u);
  ASSERT_EQ(command.GetInputs()->Count(), 1u);
  EXPECT_STREQ(command.GetInputs()->GetHead()->GetName(), "/kept");
}

TEST(Command, StoredRulesAreReadOrRefused) {
  // An empty node (profiles of earlier versions) is a command without rules.
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  object.AddField("Name", "Old", 0);
  KVX_ConfigObj* rules = object.AddConfigObj(KVX_KEY_SEARCH_RULES);
  Command command(nullptr);
  QvFillSampleRules(command.GetSearchRules());
  ASSERT_TRUE(command.Deserialize(&object));
  EXPECT_EQ(command.GetSearchRules()->GetRuleCount(), 0u);
  EXPECT_STREQ(command.GetSearchRules()->GetRuleLogicDescr(), "OR");

  // Rules that cannot be read would let the command take every file.
  rules->AddField("RuleType", 7u, 0);
  EXPECT_FALSE(command.Deserialize(&object));
}

TEST(CommandInputs, ListsCopyAddAndDescribe) {
  Command command(nullptr);
  ASSERT_TRUE(command.AddInputDir(nullptr));
  KVX_InputList::Item* unnamed = command.GetInputs()->GetHead();
  EXPECT_EQ(unnamed->GetName(), nullptr);
  EXPECT_EQ(unnamed->GetPayload(), KVX_INPUT_DIRECTORY);
  EXPECT_EQ(unnamed->GetId(), 4294967295u);

  KVX_InputList from, to;
  from.AddItemToTail(0u, "/a");
  from.AddItemToTail(1u, "/a");
  to.AddItemToTail(0u, "/old");
  to.AddItemToTail(0u, "/a");
  // CopyInputs(to, from) replaces the target with the source.
  ASSERT_TRUE(KVP_Command::CopyInputs(&to, &from));
  ASSERT_EQ(to.Count(), 2u);
  EXPECT_STREQ(to.GetHead()->GetName(), "/a");
  EXPECT_EQ(from.Count(), 2u);

  KVX_InputList more;
  more.AddItemToTail(0u, "/a");
  more.AddItemToTail(0u, "/b");
  // AddInputs(to, from) appends only what the target lacks.
  ASSERT_TRUE(KVP_Command::AddInputs(&to, &more));
  ASSERT_EQ(to.Count(), 3u);
  EXPECT_STREQ(to.GetTail()->GetName(), "/b");
  EXPECT_TRUE(KVP_Command::IsInputExists(&to, 1, "/a"));
  EXPECT_FALSE(KVP_Command::IsInputExists(&to, 1, "/b"));
  EXPECT_FALSE(KVP_Command::IsInputExists(&to, 0, "/A"));

  char text[64];
  ASSERT_TRUE(KVP_Command::BuildInputDescription(&to, 0, text, sizeof(text)));
  EXPECT_STREQ(text, "/a; /a; /b");
  ASSERT_TRUE(KVP_Command::BuildInputDescription(&to, 1, text, sizeof(text)));
  EXPECT_STREQ(text, "/a and 2 more");
  ASSERT_TRUE(KVP_Command::BuildInputDescription(&to, 0, text, 5));
  EXPECT_STREQ(text, "/a; ");

  ASSERT_TRUE(command.SetInputDirs(&more));
  ASSERT_TRUE(command.GuessCommandName(text, sizeof(text)));
  EXPECT_STREQ(text, "/a and 1 more");
  EXPECT_FALSE(command.IncludesNetworkLocations());
  command.AddInputDir("//fileserver/share");
  EXPECT_TRUE(command.IncludesNetworkLocations());
  ASSERT_TRUE(command.UpdateTaskData(8));
  EXPECT_EQ(command.GetLastTaskId(), 8u);
  EXPECT_EQ(strlen(command.GetLastStartDate()), 10u);
}

KVX_ConfigObj StoredList(const std::vector<uint32_t>& ids, int nextId) {
  KVX_ConfigObj list("CommandList");
  if (nextId >= 0) list.AddField("NextId", static_cast<uint32_t>(nextId), 0);
  for (uint32_t id : ids) {
    KVX_ConfigObj* command = list.AddConfigObj("CommandObj");
    command->AddField("Id", id, 0);
    command->AddField("Name", ("C" + std::to_string(id)).c_str(), 0);
  }
  return list;
}

TEST(CommandList, LoadedIdsAreNeverHandedOutAgain) {
  const struct {
    std::vector<uint32_t> ids;
    int storedNext;
    uint32_t expectedNext;
  } cases[] = {
      {{0, 5, 9}, 12, 12},       // the stored next id is above every id
      {{0, 5, 9}, -1, 10},       // none stored: past the highest
      {{0, 5, 9}, 3, 10},        // a stored id below a live one is not taken
      {{4, 4}, 0, 6},            // a repeated id gets a fresh one
      {{}, 7, 7},
  };
  for (const auto& c : cases) {
    KVX_ConfigObj stored = StoredList(c.ids, c.storedNext);
    KVX_SizeCommandList list;
    ASSERT_TRUE(list.Deserialize(nullptr, &stored));
    ASSERT_EQ(list.Count(), c.ids.size());
    uint32_t id = 0;
    ASSERT_TRUE(list.AddCommand(new Command(nullptr), &id));
    EXPECT_EQ(id, c.expectedNext) << c.storedNext;
    // Ids of all commands are distinct.
    for (auto* a = list.GetHead(); a; a = a->GetNext())
      for (auto* b = a->GetNext(); b; b = b->GetNext()) EXPECT_NE(a->GetId(), b->GetId());
  }

  // A deleted id is not reused, across a save and load too.
  KVX_SizeCommandList list;
  uint32_t first = 0, second = 0;
  ASSERT_TRUE(list.AddCommand(new Command(nullptr), &first));
  ASSERT_TRUE(list.AddCommand(new Command(nullptr), &second));
  ASSERT_TRUE(list.DeleteCommand(second));
  KVX_ConfigObj saved("CommandList");
  ASSERT_TRUE(list.Serialize(&saved));
  KVX_SizeCommandList reloaded;
  ASSERT_TRUE(reloaded.Deserialize(nullptr, &saved));
  uint32_t third = 0;
  ASSERT_TRUE(reloaded.AddCommand(new Command(nullptr), &third));
  EXPECT_EQ(third, 2u);

  // Actions follow the same rule.
  KVX_ConfigObj actions("ActionList");
  actions.AddField("NextId", 12u, 0);
  for (uint32_t id : {0u, 5u, 9u}) actions.AddConfigObj("Action")->AddField("ActionId", id, 0);
  KVX_SizeActionList actionList;
  ASSERT_TRUE(actionList.Deserialize(&actions));
  KVX_SizeAction* action = nullptr;
  ASSERT_TRUE(actionList.AddAction(&action));
  EXPECT_EQ(action->GetActionId(), 12u);
  ASSERT_TRUE(actionList.DeleteAction(5));
  EXPECT_FALSE(actionList.DeleteAction(5));
}

// A triggered action takes the action's type, value and threshold; its own
// directory, id and selection stay. Copies carry every field.
TEST(ActionResult, TakesTheActionAndKeepsItsDirectory) {
  KVX_SizeAction action;
  action.SetCondMode(1);
  action.SetCondDir("/srv");
  action.SetCondType(2);
  action.SetCondValue(750);
  action.SetCondUnits(5);
  action.SetActionType(17);
  action.SetActionValue("ops@example.org");
  KVX_SizeActionResult result;
  result.SetResultId(4);
  result.SetProcessStatus(1);
  result.SetDirName("/srv/data/projects");
  result.SetActionData(&action);
  auto check = [](const KVX_SizeActionResult& r) {
    EXPECT_EQ(r.GetResultId(), 4u);
    EXPECT_EQ(r.GetProcessStatus(), 1u);
    EXPECT_STREQ(r.GetDirName(), "/srv/data/projects");
    EXPECT_EQ(r.GetCondType(), 2u);
    EXPECT_EQ(r.GetCondValue(), 750u);
    EXPECT_EQ(r.GetCondUnits(), 5u);
    EXPECT_EQ(r.GetActionType(), 17u);
    EXPECT_STREQ(r.GetActionValue(), "ops@example.org");
  };
  check(result);
  KVX_SizeActionResult copy(result);
  check(copy);
  KVX_SizeActionResult assigned;
  assigned = result;
  check(assigned);
}

TEST(CommandList, EveryChangeRaisesTheStatusAndKeepsNamesInStep) {
  KVX_SizeCommandList list;
  uint32_t status = list.GetCommandsStatus();
  auto changed = [&]() {
    bool raised = list.GetCommandsStatus() != status;
    status = list.GetCommandsStatus();
    return raised;
  };
  auto* command = new Command(nullptr);
  command->SetName("First");
  command->SetLastReportId(5);
  uint32_t id = 0, copyId = 0;
  ASSERT_TRUE(list.AddCommand(command, &id));
  EXPECT_TRUE(changed());
  EXPECT_EQ(command->GetId(), id);
  ASSERT_TRUE(list.CopyCommand(id, "Second", &copyId));
  EXPECT_TRUE(changed());
  KVX_SizeCommand* copy = nullptr;
  ASSERT_TRUE(list.GetCommand("Second", &copy));
  EXPECT_EQ(copy->GetId(), copyId);
  EXPECT_EQ(copy->GetLastReportId(), 4294967295u);  // the copy has not run
  ASSERT_TRUE(list.RenameCommand(id, "Renamed"));
  EXPECT_TRUE(changed());
  EXPECT_STREQ(command->GetName(), "Renamed");
  EXPECT_TRUE(list.IsCommandExists("Renamed"));
  EXPECT_FALSE(list.IsCommandExists("First"));
  EXPECT_FALSE(list.RenameCommand(12345u, "X"));
  EXPECT_FALSE(changed());
  ASSERT_TRUE(list.MoveCommandDown(id));
  EXPECT_TRUE(changed());
  EXPECT_EQ(list.GetHead()->GetId(), copyId);
  ASSERT_TRUE(list.MoveCommandUp(id));
  EXPECT_TRUE(changed());
  ASSERT_TRUE(list.DeleteCommand("Renamed"));
  EXPECT_TRUE(changed());
  EXPECT_FALSE(list.DeleteCommand(id));
  ASSERT_TRUE(list.ClearAll());
  EXPECT_TRUE(changed());
  EXPECT_EQ(list.Count(), 0u);
}

TEST(PluginList, ModulesByExactNameAndThroughTheStoredForm) {
  KVX_ClsModuleList list;
  for (const char* name : {"Extensions", "Owners"}) {
    auto* module = new KVX_ClsModuleInfo();
    module->SetModuleName(name);
    module->SetFileName((std::string(name) + ".so").c_str());
    ASSERT_TRUE(list.AddModule(module));
  }
  EXPECT_TRUE(list.IsModuleExists("Owners"));
  EXPECT_FALSE(list.IsModuleExists("owners"));
  EXPECT_FALSE(list.IsModuleExists(nullptr));
  KVX_ClsModuleInfo* module = nullptr;
  ASSERT_TRUE(list.GetModule("Extensions", &module));
  EXPECT_TRUE(module->Validate());
  module->SetFileName("../../evil.so");
  EXPECT_FALSE(module->Validate());

  KVX_ConfigObj stored("PluginList");
  ASSERT_TRUE(list.Serialize(&stored));
  KVX_ClsModuleList copy;
  ASSERT_TRUE(copy.Deserialize(&stored));
  ASSERT_EQ(copy.Count(), 2u);
  ASSERT_TRUE(copy.GetModule("Extensions", &module));
  EXPECT_STREQ(module->GetFileName(), "../../evil.so");
}

}  // namespace

namespace {

// Who set each rule, as a list of "<name>/<administrator>" in tree order.
std::string Setters(Command& command) {
  std::string text;
  command.GetSearchRules()->VisitRules([&text](KVX_SearchRule* rule) {
    text += std::string(rule->GetSetBy()) + "/" + std::to_string(rule->IsSetByAdministrator()) + " ";
  });
  return text;
}

// A command as a profile of the build before rules kept their setter wrote
// it: the command's setter, no rule's.
KVX_ConfigObj* WrittenBeforeRuleSetters(KVX_ConfigObj* object, const char* setBy, int administrator) {
  Command command(nullptr);
  command.SetName("Old");
  command.SetSetBy(setBy, administrator);
  QvFillSampleRules(command.GetSearchRules());
  EXPECT_TRUE(command.Serialize(object));
  KVX_Field* marker = nullptr;
  EXPECT_TRUE(object->GetFieldByName(KVX_KEY_RULE_SETTERS, &marker) && object->RemoveField(KVX_KEY_RULE_SETTERS));
  if (marker != nullptr) marker->Destroy();
  return object;
}

TEST(Command, EachRuleKeepsItsSetterAndOlderProfilesGiveTheirsToTheirRules) {
  // An older profile: each rule was set by whoever the command names.
  const struct {
    const char* setBy;
    int administrator;
    const char* rules;
  } older[] = {{"vovad", 1, "vovad/1 vovad/1 vovad/1 vovad/1 "},
               {"acct", 0, "acct/0 acct/0 acct/0 acct/0 "},
               {"", 0, "/0 /0 /0 /0 "}};
  for (const auto& row : older) {
    KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
    Command read(nullptr);
    ASSERT_TRUE(read.Deserialize(WrittenBeforeRuleSetters(&object, row.setBy, row.administrator)));
    EXPECT_EQ(Setters(read), row.rules) << row.setBy;
    EXPECT_EQ(read.ReadsAsOthers(), row.administrator ? 0 : 1);
  }
  // Stored now, each rule's own setter travels and is read as it is, not
  // as the command's; a copy keeps them.
  Command mixed(nullptr);
  mixed.SetSetBy("vovad", 1);
  QvFillSampleRules(mixed.GetSearchRules());
  int place = 0;
  mixed.GetSearchRules()->VisitRules([&place](KVX_SearchRule* rule) {
    if (place++ % 2 == 0) rule->SetSetBy("acct", 0);
    else rule->SetSetBy("vovad", 1);
  });
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  ASSERT_TRUE(mixed.Serialize(&object));
  Command read(nullptr);
  ASSERT_TRUE(read.Deserialize(&object));
  EXPECT_EQ(Setters(read), "acct/0 vovad/1 acct/0 vovad/1 ");
  std::unique_ptr<Command> copy(read.Clone());
  EXPECT_EQ(Setters(*copy), "acct/0 vovad/1 acct/0 vovad/1 ");
}

// An older profile's command under the administrator's whole stamp, where
// an account may add or edit commands: any rule may be that account's, so
// none reads as his until he saves it, and that stays so in the profile.
// Under an account's stamp, where no account may change commands, or
// written with its rules' own setters, nothing is taken.
TEST(Command, TheAdministratorsOlderWholeStampIsTakenFromRulesAnAccountMayHaveSet) {
  const struct {
    const char* setBy;
    int administrator;
    uint32_t accountBits;  // 0: no account
    int written;           // written with the rules' own setters
    const char* rules;
  } rows[] = {
      {"vovad", 1, 256, 0, "/0 /0 /0 /0 "},                       // Edit Commands
      {"vovad", 1, 128, 0, "/0 /0 /0 /0 "},                       // Add Commands
      {"vovad", 1, 1024, 0, "vovad/1 vovad/1 vovad/1 vovad/1 "},  // Run Commands only
      {"vovad", 1, 0, 0, "vovad/1 vovad/1 vovad/1 vovad/1 "},
      {"acct", 0, 256, 0, "acct/0 acct/0 acct/0 acct/0 "},
      {"vovad", 1, 256, 1, "vovad/1 vovad/1 vovad/1 vovad/1 "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.setBy) + " bits " + std::to_string(row.accountBits) + " written " +
                 std::to_string(row.written));
    KVX_SizeConfigUser profile(nullptr, nullptr);
    if (row.accountBits != 0) ASSERT_TRUE(profile.GetUserList()->AddUser("acct", "pw-1", row.accountBits, nullptr));
    KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
    if (row.written) {
      Command now(nullptr);
      now.SetName("Now");
      now.SetSetBy(row.setBy, row.administrator);
      QvFillSampleRules(now.GetSearchRules());
      now.GetSearchRules()->VisitRules([&row](KVX_SearchRule* rule) { rule->SetSetBy(row.setBy, row.administrator); });
      ASSERT_TRUE(now.Serialize(&object));
    } else {
      WrittenBeforeRuleSetters(&object, row.setBy, row.administrator);
    }
    auto* read = new Command(&profile);
    ASSERT_TRUE(read->Deserialize(&object));
    uint32_t id = 0;
    ASSERT_TRUE(profile.GetCommandList()->AddCommand(read, &id));
    const std::vector<std::string> judged = profile.JudgeOlderStamps(128 | 256);
    EXPECT_EQ(Setters(*read), row.rules);
    EXPECT_EQ(judged.size(), std::string(row.rules).rfind("/0 ", 0) == 0 && row.administrator ? 1u : 0u);
    // Stored and read again, what was taken stays taken, and is not taken twice.
    KVX_ConfigObj stored(KVX_KEY_COMMAND_OBJ);
    ASSERT_TRUE(read->Serialize(&stored));
    Command again(nullptr);
    ASSERT_TRUE(again.Deserialize(&stored));
    EXPECT_EQ(Setters(again), row.rules);
    EXPECT_FALSE(again.HasOlderAdministratorStamp());
  }
}

// Each folder reads as its setter may. A command whose folders are all the
// command's setter's is written as before folders had their own (an older
// build reads the same); one with a folder of another setter names only
// that folder, and reads it back so.
TEST(Command, EachFolderKeepsItsSetterAndOnlyAnotherThanTheCommandsIsWritten) {
  Command command(nullptr);
  command.SetSetBy("acct", 0);
  command.AddInputDir("/srv/mine");
  command.AddInputDir("/srv/his");
  KVX_ConfigObj plain(KVX_KEY_COMMAND_OBJ);
  ASSERT_TRUE(command.Serialize(&plain));
  KVX_ConfigObj* setters = nullptr;
  EXPECT_FALSE(plain.GetConfigObj(KVX_KEY_INPUT_SETTERS, &setters));
  EXPECT_TRUE(command.ReadsAsOthers());

  command.SetInputSetter("/srv/his", "vovad", 1);
  command.SetInputSetter("/srv/mine", "acct", 0);  // the command's: nothing of its own
  KVX_ConfigObj mixed(KVX_KEY_COMMAND_OBJ);
  ASSERT_TRUE(command.Serialize(&mixed));
  ASSERT_TRUE(mixed.GetConfigObj(KVX_KEY_INPUT_SETTERS, &setters));
  char value[64] = "";
  EXPECT_TRUE(setters->GetField("/srv/his", value, sizeof(value)));
  EXPECT_STREQ(value, "1:vovad");
  EXPECT_FALSE(setters->GetField("/srv/mine", value, sizeof(value)));
  Command read(nullptr);
  ASSERT_TRUE(read.Deserialize(&mixed));
  EXPECT_TRUE(read.InputReadsAsOthers("/srv/mine"));
  EXPECT_FALSE(read.InputReadsAsOthers("/srv/his"));
  EXPECT_FALSE(read.ReadsAsOthers());
  std::unique_ptr<Command> copy(read.Clone());
  EXPECT_FALSE(copy->InputReadsAsOthers("/srv/his"));
  // A folder an object names that the command does not have gives nothing.
  setters->AddField("/srv/other", "1:vovad", 0);
  Command odd(nullptr);
  ASSERT_TRUE(odd.Deserialize(&mixed));
  EXPECT_TRUE(odd.InputReadsAsOthers("/srv/other"));
}

// The command the server makes for a monitor is named after the whole path:
// one that fits keeps the name it always had, two long paths alike up to
// the name's limit get two names.
TEST(CommandList, MonitorCommandNamesNeverCutIntoEachOther) {
  EXPECT_EQ(KVX_SizeCommandList::MonitorCommandName("/srv/data"), "Disk Space Monitor - /srv/data");
  const std::string stem = "/srv/" + std::string(300, 'd');
  const std::string one = KVX_SizeCommandList::MonitorCommandName((stem + "/one").c_str());
  const std::string two = KVX_SizeCommandList::MonitorCommandName((stem + "/two").c_str());
  EXPECT_NE(one, two);
  for (const std::string& name : {one, two}) {
    EXPECT_LT(name.size(), KVX_NAME_SIZE);
    EXPECT_EQ(name.rfind("Disk Space Monitor - /srv/ddd", 0), 0u) << name;
  }
  // Cut at a character boundary, never inside a letter of three bytes.
  std::string euros = "/" + std::string(90, 'x');
  for (int i = 0; i < 50; ++i) euros += "\xE2\x82\xAC";
  const std::string wide = KVX_SizeCommandList::MonitorCommandName(euros.c_str());
  const size_t mark = wide.rfind(" (");
  ASSERT_NE(mark, std::string::npos);
  const unsigned char before = static_cast<unsigned char>(wide[mark - 1]);
  EXPECT_TRUE(before == 0xAC || before < 0x80) << wide;
}

}  // namespace
