/*
 * Pins the texts that stand for numeric codes of operators, list logic, actions and task types,
 * and the rule by which an action list counts triggered actions. The tables are compared entry by
 * entry, and codes without a name are tried as well, to fix what they fall back to.
 */
#include <gtest/gtest.h>

#include <string>

#include "libqvmodel/commands/KVX_SearchAction.h"
#include "libqvmodel/commands/KVX_SearchActionList.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

TEST(RuleNameTables, OperatorsLogicActionsAndTaskTypes) {
  struct Op {
    const char* code;
    const char* shown;
    int negated;
  } const ops[] = {
      {"EQ", "Equals", 0},          {"LT", "Less Than", 0},       {"GT", "Greater Than", 0},
      {"LE", "Less or Equal", 0},   {"GE", "Greater or Equal", 0}, {"IN", "In Range", 0},
      {"NI", "Not In Range", 1},    {"NE", "Not Equal", 1},       {"BW", "Begins With", 0},
      {"NB", "Not Begin With", 1},  {"CS", "Contains", 0},        {"NC", "Not Contain", 1},
      {"EW", "Ends With", 0},       {"NS", "Not End With", 1},    {"TODAY", "Today", 0},
      {"WEEK", "During This Week", 0}, {"MONTH", "During This Month", 0}, {"YEAR", "During This Year", 0},
      {"FUTURE", "In Future", 0},   {"REGEX", "RegEx", 0},        {"WILDCARD", "Wildcard", 0},
      {"EMPTY", "Empty", 0},        {"NOTEMPTY", "Not Empty", 0}, {"REGEX_FILE", "RegEx File", 0},
      {"", "", 0},  // 24: no operator
  };
  // The position in the table is the operator's code, so rows can't be reordered or inserted
  // without changing what is tested: "IN" is code 5, "NI" is 6. Row 24 lies past the last operator
  // and must give empty texts, not null.
  for (uint32_t op = 0; op < sizeof(ops) / sizeof(ops[0]); ++op) {
    EXPECT_STREQ(KVX_SearchRule::GetOpDescriptorEx(op), ops[op].code) << op;
    EXPECT_STREQ(KVX_SearchRule::GetOpDescriptor(op), ops[op].shown) << op;
    EXPECT_EQ(KVX_SearchRule::IsNotOperator(op), ops[op].negated) << op;
  }
  EXPECT_STREQ(KVX_SearchRule::GetOpDescriptor(KVX_NO_ID), "");

  KVX_SearchRuleList list(nullptr);
  const char* const logic[] = {"OR", "AND", "XOR", "NOR", "NOT", "OR"};
  for (uint32_t value = 0; value < 5; ++value) {
    list.SetRuleLogic(value);
    EXPECT_STREQ(list.GetRuleLogicDescr(), logic[value]);
  }
  // A logic value out of range reads as "OR", the same as 0.
  list.SetRuleLogic(9);
  EXPECT_STREQ(list.GetRuleLogicDescr(), "OR");

  struct ActionName {
    uint32_t type;
    const char* name;
  } const actions[] = {{0, "EMAIL-HTML"}, {6, "REPORT-QVR"}, {7, "REPORT-SQL"}, {8, "COMMAND"},
                       {9, "REPORT-PDF"}, {13, "REPORT-JSON"}, {14, "EMAIL-JSON"}, {15, "INV"}};
  KVX_SearchAction action;
  for (const ActionName& a : actions) {
    action.SetActionType(a.type);
    EXPECT_STREQ(action.GetActionTypeName(), a.name) << a.type;
  }

  struct TaskName {
    uint32_t type;
    // Codes without a task of their own, here 4, 5 and 7, read "ERR", as does the missing id.
    const char* name;
  } const tasks[] = {{0, "CANCEL"}, {1, "SCAN"}, {2, "CRC"}, {3, "SIG"}, {4, "ERR"},
                     {5, "ERR"},    {6, "DIR"},  {7, "ERR"}, {KVX_NO_ID, "ERR"}};
  for (const TaskName& t : tasks) EXPECT_STREQ(KVX_FileTask(t.type).GetTaskDescr(), t.name) << t.type;
}

// An action counts when it is enabled and its trigger is not below the value. For 0 that is the
// triggers 5, 0 and the maximum, so 3; from 1 to 5 the trigger 0 drops out, leaving 2; from 6 just
// the maximum remains. Trigger 9 is disabled and never counts.
TEST(SearchActionList, TriggeredCountsOnlyEnabledActionsAtOrAboveTheValue) {
  KVX_SearchActionList list;
  struct {
    uint32_t trigger;
    int enabled;
  } const actions[] = {{5, 1}, {0, 1}, {9, 0}, {UINT32_MAX, 1}};
  uint32_t id = 0;
  for (const auto& a : actions) {
    auto* action = new KVX_SearchAction();
    action->SetActionId(id);
    action->SetActionTrigger(a.trigger);
    action->SetEnable(a.enabled);
    // The id rises after it is passed, so the action and its list entry carry the same number.
    ASSERT_TRUE(list.AddItemToTail(action, id++));
  }
  EXPECT_EQ(list.GetTriggeredActionCount(0), 3u);
  for (uint32_t value = 1; value <= 5; ++value) EXPECT_EQ(list.GetTriggeredActionCount(value), 2u) << value;
  EXPECT_EQ(list.GetTriggeredActionCount(6), 1u);
  EXPECT_EQ(list.GetTriggeredActionCount(UINT32_MAX), 1u);
  KVX_SearchAction* found = nullptr;
  // Lookup by id also finds a disabled action.
  ASSERT_TRUE(list.GetAction(2, &found));
  EXPECT_EQ(found->GetActionTrigger(), 9u);
  EXPECT_FALSE(list.GetAction(7, &found));
}
