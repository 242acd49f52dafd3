// What one command, rule list or list of a configuration may hold: counted
// on the object a peer or a file sends, before it is read, and refused by
// name past its bound; lists within their bounds read in linear time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/profile_fixture.h"
#include "common/stored_rules.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_ReadKeyedList.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// A command object as the protocol carries it, its rules made by fill.
std::unique_ptr<KVX_ConfigObj> CommandWithRules(uint64_t leaves, uint64_t perList) {
  KVX_SizeCommand command(nullptr);
  command.SetName("big");
  auto object = std::make_unique<KVX_ConfigObj>("CommandObj");
  if (!command.Serialize(object.get())) return nullptr;
  KVX_Field* old = nullptr;
  if (object->GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && object->RemoveField(KVX_KEY_SEARCH_RULES)) old->Destroy();
  KVX_ConfigObj* rules = object->AddConfigObj(KVX_KEY_SEARCH_RULES);
  if (rules == nullptr || !QvFillStoredRules(rules, leaves, perList)) return nullptr;
  return object;
}

// A node named node holding count leaves named name (values "", or their
// index when numbered), under key of a fresh command object.
std::unique_ptr<KVX_ConfigObj> CommandWithLeaves(const char* key, uint64_t count) {
  auto object = std::make_unique<KVX_ConfigObj>("CommandObj");
  KVX_ConfigObj* node = object->AddConfigObj(key);
  for (uint64_t i = 0; i < count; ++i) {
    const std::string path = "/srv/data/" + std::to_string(i);
    if (key == std::string(KVX_KEY_ACTION_LIST))
      node->AddConfigObj(KVX_KEY_ACTION)->AddField(KVX_KEY_ACTION_ID, static_cast<uint32_t>(i), 0);
    else
      node->AddField(path.c_str(), key == std::string(KVX_KEY_INPUTS) ? "0" : "", 0);
  }
  return object;
}

}  // namespace

TEST(RequestBounds, RuleListsAreReadUpToTheirBoundAndRefusedByNamePastIt) {
  struct Case {
    const char* name;
    uint64_t leaves;
    uint64_t perList;  // 0: every rule directly in the list
    uint64_t total;    // rules and nested lists
    bool taken;
  } const cases[] = {
      {"as many rules as a list takes", KVX_RULE_MAX_COUNT, 0, KVX_RULE_MAX_COUNT, true},
      {"as many, nested lists counted", 64 * 63, 63, KVX_RULE_MAX_COUNT, true},
      {"one rule more", KVX_RULE_MAX_COUNT + 1, 0, KVX_RULE_MAX_COUNT + 1, false},
      {"one more through a nested list", 64 * 64, 64, 64 * 64 + 64, false},
      {"the 200,000 rules of one request", 200000, 0, 200000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = CommandWithRules(c.leaves, c.perList);
    ASSERT_NE(object, nullptr);
    const std::string why = KVX_JudgeCommandObject(object.get());
    KVX_SizeCommand command(nullptr);
    QvReportCapture capture;
    const int read = command.Deserialize(object.get());
    if (c.taken) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(read, 1);
      EXPECT_EQ(command.GetSearchRules()->CountTreeRules(), c.total);
      continue;
    }
    EXPECT_EQ(why, "too many rules (" + std::to_string(c.total) + "): a rule list holds at most 4096, its nested "
                   "lists and their rules counted");
    // Every door that reads the stored form refuses it too, and says why.
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(capture.Contains("too many rules (4097): a rule list holds at most 4096"));
  }
}

TEST(RequestBounds, ACommandsOtherListsAreCountedBeforeTheyAreRead) {
  struct Case {
    const char* key;
    uint64_t bound;
    const char* what;
  } const cases[] = {
      {KVX_KEY_INPUTS, KVX_MAX_INPUTS, "inputs"},
      {KVX_KEY_EXCLUDE_DIRS, KVX_MAX_EXCLUDE_DIRS, "excluded folders"},
      {KVX_KEY_ACTION_LIST, KVX_MAX_ACTIONS, "actions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto within = CommandWithLeaves(c.key, c.bound);
    auto over = CommandWithLeaves(c.key, c.bound + 1);
    EXPECT_EQ(KVX_JudgeCommandObject(within.get()), "");
    EXPECT_EQ(KVX_JudgeCommandObject(over.get()), std::string("too many ") + c.what + " (" +
                                                      std::to_string(c.bound + 1) + "): a command takes at most " +
                                                      std::to_string(c.bound));
    KVX_SizeCommand command(nullptr);
    QvReportCapture capture;
    EXPECT_EQ(command.Deserialize(within.get()), 1);
    EXPECT_EQ(command.Deserialize(over.get()), 0);
  }
  // A command list names the command that is over.
  KVX_ConfigObj list("CommandList");
  auto big = CommandWithRules(KVX_RULE_MAX_COUNT + 1, 0);
  big->AddField(KVX_KEY_NAME, "big", 0);
  list.AddField(KVX_KEY_COMMAND_OBJ, big.release(), 0);
  EXPECT_EQ(KVX_JudgeCommandListObject(&list).rfind("the command \"big\": too many rules (4097)", 0), 0u);
}

TEST(RequestBounds, EditorsAddNoRulePastTheBoundAndSaySo) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList top(nullptr);
  KVX_SearchRuleList* nested = nullptr;
  ASSERT_TRUE(top.AddRuleList(&nested));
  KVX_SearchRule* rule = nullptr;
  for (uint32_t i = 1; i < KVX_RULE_MAX_COUNT; ++i)
    ASSERT_TRUE((i % 2 ? nested : &top)->AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID)) << i;
  std::string why;
  // Full whichever list of the tree is asked.
  EXPECT_FALSE(nested->HasRoomFor(1, &why));
  EXPECT_EQ(why, "too many rules (4097): a rule list holds at most 4096, its nested lists and their rules counted");
  QvReportCapture capture;
  EXPECT_FALSE(top.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
  EXPECT_FALSE(nested->AddRuleList(nullptr));
  EXPECT_EQ(top.CountTreeRules(), KVX_RULE_MAX_COUNT);
  // One deleted makes room for one.
  ASSERT_TRUE(top.DeleteRule(rule->GetRuleId()));
  EXPECT_TRUE(top.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
}

TEST(RequestBounds, AccountsAndBatchesPastTheirBoundsAreRefusedWhole) {
  // Accounts: a list one over is refused and the accounts in use stay.
  KVX_KvpUserList users;
  KVX_KvpUser* kept = nullptr;
  ASSERT_TRUE(users.AddUser("kept", "Kept-secret 1", 1, &kept));
  KVX_ConfigObj list("UserList");
  for (uint32_t i = 0; i <= KVX_KEYED_LIST_MAX_ITEMS; ++i)
    list.AddConfigObj("User")->AddField("UserName", ("user" + std::to_string(i)).c_str(), 0);
  EXPECT_EQ(users.Deserialize(&list), 0);
  EXPECT_EQ(users.Count(), 1u);
  EXPECT_TRUE(users.IsUserExists("kept"));

  // A batch: hosts and shares counted on the object.
  KVX_BatchCommand source("batch");
  KVX_BatchHost* host = nullptr;
  ASSERT_TRUE(source.AddHost("fileserver", &host));
  for (uint32_t i = 0; i <= KVX_BATCH_MAX_SHARES; ++i) ASSERT_TRUE(host->AddShare(("share" + std::to_string(i)).c_str()));
  KVX_ConfigObj object("BatchCommand");
  ASSERT_TRUE(source.Serialize(&object));
  EXPECT_EQ(KVX_BatchCommand::JudgeDefinition(&object), "too many shares (257): a host of a batch takes at most 256");
  KVX_BatchCommand read("");
  QvReportCapture capture;
  EXPECT_EQ(read.DeserializeDefinition(&object), 0);
}

namespace {

// A command read from a command object whose rules fill made, as a profile
// or a peer holds it.
template <typename Fill>
std::unique_ptr<KVX_SizeCommand> CommandFrom(Fill fill) {
  KVX_SizeCommand blank(nullptr);
  KVX_ConfigObj object("CommandObj");
  if (!blank.Serialize(&object)) return nullptr;
  KVX_Field* old = nullptr;
  if (object.GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && object.RemoveField(KVX_KEY_SEARCH_RULES)) old->Destroy();
  KVX_ConfigObj* rules = object.AddConfigObj(KVX_KEY_SEARCH_RULES);
  auto command = std::make_unique<KVX_SizeCommand>(nullptr);
  if (rules == nullptr || !fill(rules) || !command->Deserialize(&object)) return nullptr;
  return command;
}

// A stored list of one rule of type, operator code and value.
bool OneRule(KVX_ConfigObj* list, uint32_t type, const std::string& code, const std::string& value) {
  KVX_SearchRuleList empty(nullptr);
  KVX_ConfigObj* rules = nullptr;
  if (!empty.Serialize(list) || !list->GetConfigObj("Rules", &rules)) return false;
  KVX_ConfigObj* node = rules->AddConfigObj("Rule");
  return node != nullptr && node->AddField("RuleId", 0u, 0) && node->AddField("RuleType", type, 0) &&
         node->AddField("RuleName", "", 0) &&
         node->AddField("Descriptor", (std::to_string(type) + ":" + code + ":" + value).c_str(), 0);
}

}  // namespace

TEST(RequestBounds, AChangeHoldsRuleTextsAndDepthToTheirBoundsAndKeepsWhatWasStored) {
  const std::string name(KVX_RULE_NAME_TEXT_MAX, 'n');
  const std::string path(KVX_RULE_PATH_TEXT_MAX, 'p');
  const std::string pattern(KVX_RULE_TEXT_MAX, 'x');
  struct Case {
    const char* what;
    uint32_t type;
    const char* code;
    std::string value;
    const char* refusal;  // null when taken
  } const cases[] = {
      {"a file name of a name's length", KVX_RULE_FILE_NAME, "EQ", name, nullptr},
      {"a file name one byte longer", KVX_RULE_FILE_NAME, "EQ", name + "n",
       "the File Name rule's text is too long (256 bytes): a file name holds at most 255"},
      {"a directory path of a path's length", KVX_RULE_DIR_PATH, "EQ", path, nullptr},
      {"a wildcard of 4096 bytes", KVX_RULE_FILE_NAME, "WILDCARD", pattern, nullptr},
      {"a regular expression one byte longer", KVX_RULE_FILE_NAME, "REGEX", pattern + "x",
       "the File Name rule's text is too long (4097 bytes): a pattern holds at most 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto command = CommandFrom([&](KVX_ConfigObj* rules) { return OneRule(rules, c.type, c.code, c.value); });
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(KVX_JudgeCommandChange(command.get(), 0, nullptr, 0), c.refusal != nullptr ? c.refusal : "");
    // A command stored with it before the bound keeps it through a change.
    EXPECT_EQ(KVX_JudgeCommandChange(command.get(), 0, command.get(), 0), "");
  }
  // Lists stored deeper than a change may set still load, and a change that
  // nests them no deeper is taken; a new one that deep is refused.
  auto deep = CommandFrom([](KVX_ConfigObj* rules) { return QvFillNestedRules(rules, KVX_RULE_SET_MAX_DEPTH + 5); });
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(KVX_JudgeCommandChange(deep.get(), 0, deep.get(), 0), "");
  EXPECT_EQ(KVX_JudgeCommandChange(deep.get(), 0, nullptr, 0), KVX_RuleDepthRefusal());
  // The size of a command: a new one past its bound, or one grown past it.
  EXPECT_EQ(KVX_JudgeCommandChange(deep.get(), KVX_MAX_COMMAND_BYTES + 1, deep.get(), KVX_MAX_COMMAND_BYTES + 1), "");
  EXPECT_EQ(KVX_JudgeCommandChange(deep.get(), KVX_MAX_COMMAND_BYTES + 1, deep.get(), 10).rfind("the command takes ", 0),
            0u);
  // The editors nest no list past the bound and say so.
  KVX_SearchRuleList top(nullptr);
  KVX_SearchRuleList* list = &top;
  for (uint32_t depth = 1; depth < KVX_RULE_SET_MAX_DEPTH; ++depth) ASSERT_TRUE(list->AddRuleList(&list)) << depth;
  std::string why;
  EXPECT_FALSE(list->HasRoomForList(&why));
  EXPECT_EQ(why, KVX_RuleDepthRefusal());
  QvReportCapture capture;
  EXPECT_FALSE(list->AddRuleList(nullptr));
  EXPECT_EQ(top.GetNestedDepth(), KVX_RULE_SET_MAX_DEPTH);
}
