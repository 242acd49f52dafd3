/*
 * Builds rule trees in memory and checks how lists combine results, copy themselves, number their
 * rules and find them again. Leaves are mostly size rules whose outcome on a blank task is fixed
 * by their operator, so no test needs a real file. Evaluate runs Init and then the evaluation, and
 * can be repeated on one tree after its logic changes. Descriptors flattens a tree into text,
 * which lets copies and loaded lists be compared by order, ids and nesting at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/rule_testkit.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"

namespace {

// A size rule that passes an empty file (EMPTY) or fails it (NOTEMPTY).
void AddLeaf(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory, int passes) {
  // The first KVX_NO_ID is the position and appends the rule; the second is the id and lets the
  // list choose one. The cast below is valid because the type asked for is KVX_RULE_SIZE.
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(list->AddRule(factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID));
  static_cast<KVX_SearchRuleSize*>(rule)->SetOperator(passes ? KVX_OP_EMPTY : KVX_OP_NOTEMPTY);
}

// The task is never filled, so its size counts as empty and leaves give the results AddLeaf chose
// for them.
int Evaluate(KVX_SearchRuleList* list) {
  KVX_FileTask task(KVX_TASK_SCAN);
  uint32_t error = 0;
  EXPECT_TRUE(list->Init(nullptr, nullptr, nullptr));
  int passed = list->Evaluate(&task, nullptr, 0, &error);
  EXPECT_EQ(error, 0u);
  return passed;
}

// Gives one line per rule, its text, "#" and its id, with two more spaces for each level of
// nesting. The list passed in gets no line of its own, so its logic has to be compared separately.
std::vector<std::string> Descriptors(KVX_SearchRuleList* list) {
  std::vector<std::string> out;
  for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    std::string text;
    item->GetPayload()->BuildDescriptorString(&text);
    out.push_back(text + "#" + std::to_string(item->GetId()));
    if (item->GetPayload()->GetRuleType() == KVX_RULE_LIST) {
      for (const auto& nested : Descriptors(static_cast<KVX_SearchRuleList*>(item->GetPayload())))
        out.push_back("  " + nested);
    }
  }
  return out;
}

}  // namespace

TEST(RuleList, EveryLogicOverPassingAndFailingRules) {
  // An empty list passes under each logic tried here, OR included. NOT means "not all pass": it
  // fails {1, 1} but passes {1, 0} and {0, 0}. The unknown logic 9 behaves like OR.
  struct Case {
    uint32_t logic;
    std::vector<int> rules;
    int expected;
  } const cases[] = {
      {KVX_LOGIC_OR, {}, 1},        {KVX_LOGIC_AND, {}, 1},       {KVX_LOGIC_NOR, {}, 1},
      {KVX_LOGIC_OR, {0, 0}, 0},    {KVX_LOGIC_OR, {0, 1}, 1},    {KVX_LOGIC_AND, {1, 1}, 1},
      {KVX_LOGIC_AND, {1, 0}, 0},   {KVX_LOGIC_XOR, {0, 1, 0}, 1}, {KVX_LOGIC_XOR, {1, 0, 1}, 0},
      {KVX_LOGIC_XOR, {0, 0}, 0},   {KVX_LOGIC_NOR, {0, 0}, 1},   {KVX_LOGIC_NOR, {0, 1}, 0},
      {KVX_LOGIC_NOT, {1, 1}, 0},   {KVX_LOGIC_NOT, {1, 0}, 1},   {KVX_LOGIC_NOT, {0, 0}, 1},
      {9, {0, 1}, 1},               {9, {0, 0}, 0},
  };
  KVX_SearchRuleFactory factory(nullptr, 1);
  for (const Case& c : cases) {
    KVX_SearchRuleList list(nullptr);
    list.SetRuleLogic(c.logic);
    for (int passes : c.rules) AddLeaf(&list, &factory, passes);
    EXPECT_EQ(Evaluate(&list), c.expected) << "logic " << c.logic << " over " << c.rules.size() << " rules";
  }
}

TEST(RuleList, NestedListsAndMatchRequired) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  // AND { pass, OR { fail, NOT { pass, fail } } }: NOT passes, so OR and AND pass.
  KVX_SearchRuleList top(nullptr);
  top.SetRuleLogic(KVX_LOGIC_AND);
  AddLeaf(&top, &factory, 1);
  KVX_SearchRuleList* middle = nullptr;
  ASSERT_TRUE(top.AddRuleList(&middle));
  middle->SetRuleLogic(KVX_LOGIC_OR);
  AddLeaf(middle, &factory, 0);
  KVX_SearchRuleList* inner = nullptr;
  ASSERT_TRUE(middle->AddRuleList(&inner));
  inner->SetRuleLogic(KVX_LOGIC_NOT);
  AddLeaf(inner, &factory, 1);
  AddLeaf(inner, &factory, 0);
  EXPECT_EQ(Evaluate(&top), 1);
  // Now the inner list is AND { pass, fail } and fails, which leaves OR { fail, fail } and so AND
  // { pass, fail } at the top.
  inner->SetRuleLogic(KVX_LOGIC_AND);
  EXPECT_EQ(Evaluate(&top), 0);

  // OR { pass, required AND { fail } }: the required list decides.
  KVX_SearchRuleList either(nullptr);
  // No logic is set on this list, so the test also depends on OR being the default: under AND the
  // first result below would be 0.
  AddLeaf(&either, &factory, 1);
  KVX_SearchRuleList* required = nullptr;
  ASSERT_TRUE(either.AddRuleList(&required));
  AddLeaf(required, &factory, 0);
  EXPECT_EQ(Evaluate(&either), 1);
  required->SetMatchRequired(1);
  EXPECT_EQ(Evaluate(&either), 0);
  // NOR over one failing rule passes, so the required list is met and no longer overrules the
  // result.
  required->SetRuleLogic(KVX_LOGIC_NOR);
  EXPECT_EQ(Evaluate(&either), 1);

  EXPECT_FALSE(top.IsForDirsOnly());
  KVX_SearchRuleList dirs(nullptr);
  // An empty list doesn't count as being for directories only, although it holds no rule that
  // speaks against it.
  EXPECT_FALSE(dirs.IsForDirsOnly());
  KVX_SearchRuleList* nested = nullptr;
  ASSERT_TRUE(dirs.AddRuleList(&nested));
  ASSERT_TRUE(nested->AddRule(&factory, KVX_RULE_DIR_NAME, nullptr, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(dirs.AddRule(&factory, KVX_RULE_DIR_DEPTH, nullptr, KVX_NO_ID, KVX_NO_ID));
  EXPECT_TRUE(dirs.IsForDirsOnly());
  // One file rule is enough to change the answer for the whole tree, even from inside a nested
  // list.
  ASSERT_TRUE(nested->AddRule(&factory, KVX_RULE_FILE_NAME, nullptr, KVX_NO_ID, KVX_NO_ID));
  EXPECT_FALSE(dirs.IsForDirsOnly());
}

TEST(RuleList, CopiesShareNothingWithTheirSource) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList source(nullptr);
  source.SetRuleLogic(KVX_LOGIC_XOR);
  AddLeaf(&source, &factory, 1);
  KVX_SearchRuleList* nested = nullptr;
  ASSERT_TRUE(source.AddRuleList(&nested));
  nested->SetMatchRequired(1);
  AddLeaf(nested, &factory, 0);
  // Id 0 is given up and not handed out again: the nested list keeps 1 and the next leaf gets 2.
  // The gap shows whether a copy keeps the ids or renumbers from 0.
  ASSERT_TRUE(source.DeleteRule(0));
  AddLeaf(&source, &factory, 0);
  const std::vector<std::string> before = Descriptors(&source);

  // Held by pointer so that the copy can be destroyed while the source is still in use.
  auto copy = std::make_unique<KVX_SearchRuleList>(nullptr);
  AddLeaf(copy.get(), &factory, 1);  // replaced by the copy
  ASSERT_TRUE(copy->SetContent(&source));
  EXPECT_EQ(Descriptors(copy.get()), before);
  EXPECT_EQ(copy->GetRuleLogic(), KVX_LOGIC_XOR);

  KVX_SearchRule* rule = nullptr;
  // GetRule takes an id, not a position: id 1 is the nested list, which stands first. Changing a
  // nested list and a leaf of the copy tests both depths for sharing.
  ASSERT_TRUE(copy->GetRule(1, &rule));
  static_cast<KVX_SearchRuleList*>(rule)->ClearAll();
  ASSERT_TRUE(copy->GetRule(2, &rule));
  static_cast<KVX_SearchRuleSize*>(rule)->SetValue(77);
  EXPECT_EQ(Descriptors(&source), before);
  // Ids continue above the highest copied one.
  KVX_SearchRule* added = nullptr;
  ASSERT_TRUE(copy->AddRule(&factory, KVX_RULE_SIZE, &added, KVX_NO_ID, KVX_NO_ID));
  EXPECT_EQ(added->GetRuleId(), 3u);
  copy.reset();  // the source's rules must survive the copy's end
  EXPECT_EQ(Descriptors(&source), before);
  // Copying a list onto itself must succeed and change nothing; clearing the target first would
  // lose the rules to be copied.
  EXPECT_TRUE(source.SetContent(&source));
  EXPECT_EQ(Descriptors(&source), before);
}

TEST(RuleList, IdsPositionsAndFullIds) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList top(nullptr);
  KVX_SearchRule* rule = nullptr;
  // The three rules get ids 0 to 2 and the nested list gets 3. Each list numbers its own rules, so
  // the inner list and the rule in it both have id 0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(top.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
  KVX_SearchRuleList* nested = nullptr;
  ASSERT_TRUE(top.AddRuleList(&nested));
  KVX_SearchRuleList* inner = nullptr;
  ASSERT_TRUE(nested->AddRuleList(&inner));
  ASSERT_TRUE(inner->AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID));

  {
    RuleLogCapture log;
    EXPECT_FALSE(top.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, 1));  // taken
    EXPECT_FALSE(top.AddRule(&factory, 19, &rule, KVX_NO_ID, KVX_NO_ID));
    EXPECT_FALSE(top.AddRule(&factory, KVX_RULE_SIZE, &rule, 9, KVX_NO_ID));  // beyond the end
    EXPECT_EQ(log.Count(5, "KVX_SearchRuleList::AddRule: invalid rule type - 19"), 1);
    // None of the three refused calls may leave a rule behind: three file name rules and one
    // nested list remain.
    EXPECT_EQ(top.GetRuleCount(), 4u);
  }

  // A type change: delete the rule, add the new type at its place with its id.
  const uint32_t position = top.GetRuleList()->GetItemPos(1);
  ASSERT_TRUE(top.DeleteRule(1));
  ASSERT_TRUE(top.AddRule(&factory, KVX_RULE_SIZE, &rule, position, 1));
  EXPECT_EQ(top.GetRuleList()->GetItemPos(1), 1u);
  EXPECT_EQ(rule->GetRuleType(), KVX_RULE_SIZE);
  EXPECT_EQ(rule->GetParent(), &top);
  // The same in a nested list, at its end (-1).
  ASSERT_TRUE(inner->DeleteRule(0));
  // An id freed by a deletion can be used again when it is asked for by number, though automatic
  // numbering passes over it.
  ASSERT_TRUE(inner->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, 0));
  EXPECT_EQ(rule->GetRuleId(), 0u);

  // Every rule's full id leads back to it from the top.
  std::vector<KVX_SearchRule*> all = {&top};
  // The vector grows while it is walked, so the loop uses an index; push_back could invalidate
  // iterators. It ends with 7 entries: the top, its four children, the inner list and that list's
  // one rule.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->GetRuleType() != KVX_RULE_LIST) continue;
    for (auto* item = static_cast<KVX_SearchRuleList*>(all[i])->GetRuleList()->GetHead(); item; item = item->GetNext())
      all.push_back(item->GetPayload());
  }
  ASSERT_EQ(all.size(), 7u);
  for (KVX_SearchRule* each : all) {
    char id[64];
    uint32_t length = 0;
    ASSERT_TRUE(each->BuildFullId(id, sizeof(id), &length));
    EXPECT_EQ(length, strlen(id));
    KVX_SearchRule* found = nullptr;
    ASSERT_TRUE(top.GetRuleById(id, 0, &found)) << id;
    EXPECT_EQ(found, each) << id;
  }
  char id[64];
  // The id starts with the top's own 0, then 3 for the nested list, 0 for the inner list and 0 for
  // the rule. These 7 characters need 8 bytes with the terminator, so a buffer of 7 is refused.
  ASSERT_TRUE(rule->BuildFullId(id, sizeof(id), nullptr));
  EXPECT_STREQ(id, "0.3.0.0");
  EXPECT_FALSE(rule->BuildFullId(id, 7, nullptr));
  KVX_SearchRule* found = nullptr;
  // Three ways to fail: no child with id 9, a first part that isn't the top's id, and a part that
  // isn't a number.
  EXPECT_FALSE(top.GetRuleById("0.9", 0, &found));
  EXPECT_FALSE(top.GetRuleById("1.0", 0, &found));
  EXPECT_FALSE(top.GetRuleById("0.x", 0, &found));

  // Ids after a load continue above the highest stored one.
  ASSERT_TRUE(top.DeleteRule(2));
  // The ids are now 0, 1, 3 and 40. Numbering by count would give 4 after loading, while the
  // highest id gives 41.
  ASSERT_TRUE(top.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, 40));
  KVX_ConfigObj stored("Rules");
  ASSERT_TRUE(top.Serialize(&stored));
  KVX_SearchRuleList loaded(nullptr);
  ASSERT_TRUE(loaded.Deserialize(&stored));
  EXPECT_EQ(Descriptors(&loaded), Descriptors(&top));
  ASSERT_TRUE(loaded.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID));
  EXPECT_EQ(rule->GetRuleId(), 41u);
  EXPECT_FALSE(loaded.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, 40));
}
