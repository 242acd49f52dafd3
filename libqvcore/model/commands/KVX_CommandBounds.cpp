/*
 * Judges stored configuration objects against fixed bounds without building a command or a rule
 * from them. The functions are layered: a user configuration hands its parts to the command list
 * and rule set judges, which hand each entry to the command and rule list judges. An empty string
 * means acceptance, and the first refusal found ends the walk and travels up, gaining the name of
 * the command or rule list it came from. A null object or an absent section is accepted, since it
 * holds nothing to count.
 */
#include "libqvcore/model/commands/KVX_CommandBounds.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/commands/KVP_Command.h"
#include "libqvcore/model/rules/KVX_SearchRuleList.h"
#include "libqvcore/model/rules/KVX_SearchRuleSet.h"

namespace {

// Leaves (or nodes of that name, when name is given) directly under node.
uint64_t CountChildren(const KVX_ConfigObj* node, int type, const char* name = nullptr) {
  // Counted in 64 bits, the type KVX_CountRefusal takes, so the figure reaches the message without
  // narrowing.
  uint64_t count = 0;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == type && (name == nullptr || strcmp(field->GetName(), name) == 0)) ++count;
  return count;
}

// Counts the rules under a rule list's stored form into *total (the
// object came through the codec, so its nesting is bounded already);
// *deepest: the deepest list met, the top list counting 1.
void CountRules(const KVX_ConfigObj* list, uint32_t depth, uint64_t* total, uint32_t* deepest) {
  // Noted before the look for "Rules", so a rule without a list of its own still counts as a
  // level. A top list with one such rule ends with *total 1 and *deepest 2.
  if (depth > *deepest) *deepest = depth;
  KVX_ConfigObj* rules = nullptr;
  if (!list->GetConfigObj("Rules", &rules)) return;
  for (KVX_Field* field = rules->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    // The call below runs for each rule node, whatever its kind; one that holds no "Rules" object
    // returns at once, which ends the recursion.
    ++*total;
    CountRules(static_cast<KVX_ConfigObj*>(field), depth + 1, total, deepest);
  }
}

}  // namespace

std::string KVX_CountRefusal(const char* what, uint64_t count, uint64_t bound, const char* holder) {
  return std::string("too many ") + what + " (" + std::to_string(count) + "): " + holder + " takes at most " +
         std::to_string(bound);
}

std::string KVX_JudgeRuleListObject(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  uint64_t total = 0;
  uint32_t deepest = 0;
  CountRules(object, 1, &total, &deepest);
  // The total covers the rules of nested lists too, so splitting rules into sublists does not get
  // a command past the bound. Count is judged before depth, so a list over both is refused for its
  // count.
  if (total > KVX_RULE_MAX_COUNT) return KVX_RuleCountRefusal(total);
  // A leaf rule's node is one level below its list: only lists count.
  if (deepest > KVX_RULE_MAX_DEPTH + 1)
    return "rule lists nested deeper than " + std::to_string(KVX_RULE_MAX_DEPTH);
  return std::string();
}

std::string KVX_JudgeCommandObject(const KVX_ConfigObj* object) {
  // The pointer is reused for each section and is read only after a lookup that succeeded.
  if (object == nullptr) return std::string();
  KVX_ConfigObj* node = nullptr;
  if (object->GetConfigObj(KVX_KEY_INPUTS, &node)) {
    const uint64_t inputs = CountChildren(node, KVX_FIELD_TYPE_LEAF);
    // The bound itself is allowed: 4096 excluded folders pass the similar test below, 4097 are
    // refused.
    if (inputs > KVX_MAX_INPUTS) return KVX_CountRefusal("inputs", inputs, KVX_MAX_INPUTS);
  }
  if (object->GetConfigObj(KVX_KEY_EXCLUDE_DIRS, &node)) {
    const uint64_t excluded = CountChildren(node, KVX_FIELD_TYPE_LEAF);
    if (excluded > KVX_MAX_EXCLUDE_DIRS) return KVX_CountRefusal("excluded folders", excluded, KVX_MAX_EXCLUDE_DIRS);
  }
  if (object->GetConfigObj(KVX_KEY_ACTION_LIST, &node)) {
    // Only nodes with the action key count towards this bound; other children of the list are
    // passed over.
    const uint64_t actions = CountChildren(node, KVX_FIELD_TYPE_NODE, KVX_KEY_ACTION);
    if (actions > KVX_MAX_ACTIONS) return KVX_CountRefusal("actions", actions, KVX_MAX_ACTIONS);
  }
  if (object->GetConfigObj(KVX_KEY_SEARCH_RULES, &node)) return KVX_JudgeRuleListObject(node);
  return std::string();
}

std::string KVX_JudgeCommandListObject(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  const uint64_t commands = CountChildren(object, KVX_FIELD_TYPE_NODE, KVX_KEY_COMMAND_OBJ);
  // Tested before the loop, so an overlong list is refused without looking inside its commands.
  if (commands > KVX_MAX_COMMANDS) return KVX_CountRefusal("commands", commands, KVX_MAX_COMMANDS, "a configuration");
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_KEY_COMMAND_OBJ) != 0) continue;
    std::string why = KVX_JudgeCommandObject(static_cast<KVX_ConfigObj*>(field));
    if (why.empty()) continue;
    // Starts as an empty string so that the sentence below has valid text to quote before any name
    // is read.
    char name[KVX_NAME_SIZE] = "";
    static_cast<KVX_ConfigObj*>(field)->GetField(KVX_KEY_NAME, name, sizeof(name));
    return std::string("the command \"") + name + "\": " + why;
  }
  return std::string();
}

std::string KVX_JudgeRuleSetObject(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  // No name filter here, because a node's name is the name of its rule list; leaves are left out
  // of both the count and the loop.
  const uint64_t lists = CountChildren(object, KVX_FIELD_TYPE_NODE);
  if (lists > KVX_MAX_RULE_LISTS) return KVX_CountRefusal("rule lists", lists, KVX_MAX_RULE_LISTS, "a rule set");
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::string why = KVX_JudgeRuleListObject(static_cast<KVX_ConfigObj*>(field));
    if (!why.empty()) return std::string("the rule list \"") + field->GetName() + "\": " + why;
  }
  return std::string();
}

std::string KVX_JudgeUserConfigObject(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  KVX_ConfigObj* node = nullptr;
  if (object->GetConfigObj(KVX_KEY_COMMAND_LIST, &node)) {
    std::string why = KVX_JudgeCommandListObject(node);
    if (!why.empty()) return why;
  }
  // Reached only when the command list is absent or within its bounds, so a configuration with
  // faults in both parts reports the command list first.
  if (object->GetConfigObj(KVX_KEY_CUSTOM_RULES, &node)) return KVX_JudgeRuleSetObject(node);
  return std::string();
}
