/*
 * Judges commands, rule lists and configurations against their limits and answers with a text:
 * empty means accepted, anything else says why not. Stored objects are judged from the top down,
 * from a user's configuration to its command list, each command and its rules, and the first
 * refusal ends the walk, with the command or rule list named in front. A live command is instead
 * compared with its earlier state, so that what was already past a bound may stay. The carry
 * checks at the end limit nesting by the levels left in a message. Nothing judged is changed.
 */
#include "libqvmodel/commands/KVX_CommandBounds.h"

#include <cstring>
#include <set>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

// Leaves (or nodes of that name, when name is given) directly under node.
uint64_t CountChildren(const KVX_ConfigObj* node, int type, const char* name = nullptr) {
  uint64_t count = 0;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == type && (name == nullptr || strcmp(field->GetName(), name) == 0)) ++count;
  return count;
}

// Counts the rules under a rule list's stored form into *total (the
// object came through the codec, so its nesting is bounded already);
// *deepest: the deepest list met, the top list counting 1. With texts, the
// first rule whose text is past its bound sets *texts.
void CountRules(const KVX_ConfigObj* list, uint32_t depth, uint64_t* total, uint32_t* deepest,
                std::string* texts) {
  // Updated on entry, before it is known whether the node is a list, so a leaf rule's node counts
  // as a level too: a top list holding only leaf rules gives 2. The caller allows one level more
  // for this reason.
  if (depth > *deepest) *deepest = depth;
  KVX_ConfigObj* rules = nullptr;
  // A node without "Rules" is a leaf rule, which ends the recursion.
  if (!list->GetConfigObj("Rules", &rules)) return;
  for (KVX_Field* field = rules->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    // Nested lists count as rules too, not just the leaves in them.
    ++*total;
    auto* node = static_cast<KVX_ConfigObj*>(field);
    KVX_Field* descriptor = nullptr;
    // Once a refusal is held, no more texts are judged, but the walk goes on because the total and
    // the depth must still be complete.
    if (texts != nullptr && texts->empty() && node->GetFieldByName("Descriptor", &descriptor) &&
        descriptor->GetType() == KVX_FIELD_TYPE_LEAF) {
      uint32_t type = 0;
      tagKVX_RULE_VALUES values;
      // A descriptor that cannot be split is not judged here.
      if (KVX_RuleSplitDescriptor(descriptor->GetValue(), &type, &values.code, &values.values))
        *texts = KVX_JudgeRuleValues(type, values);
    }
    CountRules(node, depth + 1, total, deepest, texts);
  }
}

// The texts of every rule under list, with its type, each once.
void CollectRuleTexts(const KVX_SearchRuleList* list, std::set<std::string>* out) {
  // The cast is needed because GetRuleList is called on a non-const list; the walk only reads.
  for (auto* item = const_cast<KVX_SearchRuleList*>(list)->GetRuleList()->GetHead(); item != nullptr;
       item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    if (rule->GetRuleType() == KVX_RULE_LIST) {
      CollectRuleTexts(static_cast<const KVX_SearchRuleList*>(rule), out);
      continue;
    }
    tagKVX_RULE_VALUES values;
    if (!rule->GetValues(&values)) continue;
    // The key joins type, code and values with a separator byte, so that the values "ab", "c" and
    // "a", "bc" give different keys. JudgeNewTexts must build its key in the same way, or texts
    // held before would be refused as new.
    std::string key = std::to_string(rule->GetRuleType()) + '\x01' + values.code;
    for (const std::string& value : values.values) key += '\x01' + value;
    out->insert(std::move(key));
  }
}

// The first rule under list whose text is past its bound and is not among
// kept (the texts the command held already); "" when none.
std::string JudgeNewTexts(const KVX_SearchRuleList* list, const std::set<std::string>& kept) {
  for (auto* item = const_cast<KVX_SearchRuleList*>(list)->GetRuleList()->GetHead(); item != nullptr;
       item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    std::string why;
    if (rule->GetRuleType() == KVX_RULE_LIST) {
      why = JudgeNewTexts(static_cast<const KVX_SearchRuleList*>(rule), kept);
    } else {
      tagKVX_RULE_VALUES values;
      if (rule->GetValues(&values)) why = KVX_JudgeRuleValues(rule->GetRuleType(), values);
      // The key is built only for a rule that is past its bound, so rules within bounds cost no
      // lookup.
      if (!why.empty()) {
        std::string key = std::to_string(rule->GetRuleType()) + '\x01' + values.code;
        for (const std::string& value : values.values) key += '\x01' + value;
        // Only the text counts, not its place: a long text the command already held may move to
        // another list or appear twice.
        if (kept.count(key) != 0) why.clear();
      }
    }
    if (!why.empty()) return why;
  }
  return std::string();
}

// Whole mebibytes, rounded down: 1572864 bytes give "1 MiB".
std::string Mebibytes(uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

// The sentence needs a plural for what and a singular for holder: "rule lists", 12, 10 and "a rule
// set" give "too many rule lists (12): a rule set takes at most 10".
std::string KVX_CountRefusal(const char* what, uint64_t count, uint64_t bound, const char* holder) {
  return std::string("too many ") + what + " (" + std::to_string(count) + "): " + holder + " takes at most " +
         std::to_string(bound);
}

std::string KVX_CommandBytesRefusal(uint64_t bytes) {
  return "the command takes " + std::to_string(bytes) + " bytes stored: a command takes at most " +
         std::to_string(KVX_MAX_COMMAND_BYTES) + " (" + Mebibytes(KVX_MAX_COMMAND_BYTES) + ")";
}

std::string KVX_AccountBytesRefusal(const char* account, uint64_t bytes) {
  // A null account name is printed as empty quotes, since a null pointer must not be added to a
  // string.
  return std::string("the commands \"") + (account != nullptr ? account : "") + "\" set would take " +
         std::to_string(bytes) + " bytes stored: the commands of one account take at most " +
         std::to_string(KVX_MAX_ACCOUNT_BYTES) + " (" + Mebibytes(KVX_MAX_ACCOUNT_BYTES) + ") of a configuration";
}

std::string KVX_ConfigBytesRefusal(uint64_t bytes, uint64_t most) {
  std::string text = "the configuration would take " + std::to_string(bytes) +
                     " bytes stored: a configuration takes at most " + std::to_string(KVX_MAX_CONFIG_BYTES) + " (" +
                     Mebibytes(KVX_MAX_CONFIG_BYTES) + ")";
  // The second limit is named only when it is the lower one; at the full bound it would repeat the
  // first.
  if (most < KVX_MAX_CONFIG_BYTES)
    text += ", and the changes of an account other than the administrator at most " + std::to_string(most) + " (" +
            Mebibytes(most) + "): the rest is kept for the administrator";
  return text;
}

// Count and depth are always judged, rule texts only when sized is not 0. If several bounds are
// passed, the count is reported before the depth and the depth before a text.
std::string KVX_JudgeRuleListObject(const KVX_ConfigObj* object, int sized) {
  if (object == nullptr) return std::string();
  uint64_t total = 0;
  uint32_t deepest = 0;
  std::string texts;
  CountRules(object, 1, &total, &deepest, sized ? &texts : nullptr);
  if (total > KVX_RULE_MAX_COUNT) return KVX_RuleCountRefusal(total);
  // A leaf rule's node is one level below its list: only lists count.
  if (deepest > KVX_RULE_SET_MAX_DEPTH + 1) return KVX_RuleDepthRefusal();
  return texts;
}

// Refuses only what makes things worse. Without an earlier command the bounds apply in full; with
// one, a depth or size past its bound is accepted as long as it does not grow, and so is an
// overlong text that was there before.
std::string KVX_JudgeCommandChange(const KVP_Command* command, uint64_t bytes, const KVP_Command* before,
                                   uint64_t beforeBytes) {
  if (command == nullptr || command->GetSearchRules() == nullptr) return std::string();
  const KVX_SearchRuleList* rules = command->GetSearchRules();
  const KVX_SearchRuleList* was = before != nullptr ? before->GetSearchRules() : nullptr;
  const uint32_t depth = rules->GetNestedDepth();
  // If the earlier rules were two levels past the bound, a change that leaves them one level past
  // it is accepted, and one that makes them three past it is refused.
  if (depth > KVX_RULE_SET_MAX_DEPTH && (was == nullptr || depth > was->GetNestedDepth()))
    return KVX_RuleDepthRefusal();
  std::set<std::string> kept;
  if (was != nullptr) CollectRuleTexts(was, &kept);
  std::string why = JudgeNewTexts(rules, kept);
  if (!why.empty()) return why;
  // An equal size passes, so an oversized command can still be edited without growing.
  if (bytes > KVX_MAX_COMMAND_BYTES && (before == nullptr || bytes > beforeBytes)) return KVX_CommandBytesRefusal(bytes);
  return std::string();
}

// Each part is optional, and a missing node passes. The counts of direct children come first, and
// the walk through the rules and the size of the whole object follow.
std::string KVX_JudgeCommandObject(const KVX_ConfigObj* object, int sized) {
  if (object == nullptr) return std::string();
  KVX_ConfigObj* node = nullptr;
  if (object->GetConfigObj(KVX_KEY_INPUTS, &node)) {
    const uint64_t inputs = CountChildren(node, KVX_FIELD_TYPE_LEAF);
    if (inputs > KVX_MAX_INPUTS) return KVX_CountRefusal("inputs", inputs, KVX_MAX_INPUTS);
  }
  if (object->GetConfigObj(KVX_KEY_EXCLUDE_DIRS, &node)) {
    const uint64_t excluded = CountChildren(node, KVX_FIELD_TYPE_LEAF);
    if (excluded > KVX_MAX_EXCLUDE_DIRS) return KVX_CountRefusal("excluded folders", excluded, KVX_MAX_EXCLUDE_DIRS);
  }
  if (object->GetConfigObj(KVX_KEY_ACTION_LIST, &node)) {
    const uint64_t actions = CountChildren(node, KVX_FIELD_TYPE_NODE, KVX_KEY_ACTION);
    if (actions > KVX_MAX_ACTIONS) return KVX_CountRefusal("actions", actions, KVX_MAX_ACTIONS);
  }
  if (object->GetConfigObj(KVX_KEY_SEARCH_RULES, &node)) {
    std::string why = KVX_JudgeRuleListObject(node, sized);
    if (!why.empty()) return why;
  }
  if (sized) {
    const uint64_t bytes = object->GetRecordSize();
    if (bytes > KVX_MAX_COMMAND_BYTES) return KVX_CommandBytesRefusal(bytes);
  }
  return std::string();
}

std::string KVX_JudgeCommandListObject(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  const uint64_t commands = CountChildren(object, KVX_FIELD_TYPE_NODE, KVX_KEY_COMMAND_OBJ);
  // The number of commands is tested before any of them is opened.
  if (commands > KVX_MAX_COMMANDS) return KVX_CountRefusal("commands", commands, KVX_MAX_COMMANDS, "a configuration");
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // The same filter as in the count above: nodes of other names are neither counted nor judged.
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_KEY_COMMAND_OBJ) != 0) continue;
    std::string why = KVX_JudgeCommandObject(static_cast<KVX_ConfigObj*>(field));
    if (why.empty()) continue;
    // Starts as an empty text, so the message has something to print for a command whose name is
    // not stored.
    char name[KVX_NAME_SIZE] = "";
    static_cast<KVX_ConfigObj*>(field)->GetField(KVX_KEY_NAME, name, sizeof(name));
    return std::string("the command \"") + name + "\": " + why;
  }
  return std::string();
}

std::string KVX_JudgeRuleSetObject(const KVX_ConfigObj* object, int sized) {
  if (object == nullptr) return std::string();
  // The size is tested first, before the lists are counted or walked.
  if (sized && object->GetRecordSize() > KVX_MAX_COMMAND_BYTES)
    return "the custom rules take " + std::to_string(object->GetRecordSize()) + " bytes stored: they take at most " +
           std::to_string(KVX_MAX_COMMAND_BYTES) + " (" + Mebibytes(KVX_MAX_COMMAND_BYTES) + ")";
  // No name is given, so every node directly under the set counts as a rule list, whatever it is
  // called.
  const uint64_t lists = CountChildren(object, KVX_FIELD_TYPE_NODE);
  if (lists > KVX_MAX_RULE_LISTS) return KVX_CountRefusal("rule lists", lists, KVX_MAX_RULE_LISTS, "a rule set");
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::string why = KVX_JudgeRuleListObject(static_cast<KVX_ConfigObj*>(field), sized);
    if (!why.empty()) return std::string("the rule list \"") + field->GetName() + "\": " + why;
  }
  return std::string();
}

std::string KVX_JudgeUserConfigObject(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  KVX_ConfigObj* node = nullptr;
  // Commands are judged before custom rules, so if both are past a bound only the command's
  // refusal is returned.
  if (object->GetConfigObj(KVX_KEY_COMMAND_LIST, &node)) {
    std::string why = KVX_JudgeCommandListObject(node);
    if (!why.empty()) return why;
  }
  if (object->GetConfigObj(KVX_KEY_CUSTOM_RULES, &node)) return KVX_JudgeRuleSetObject(node);
  return std::string();
}

namespace {
// Works out how deep lists may nest once envelope levels are used up around them. If the codec
// allowed 20 levels and the envelope took 3, then (20 - 3 - 1) / 2 gives 8 nested lists. The
// comparison before the subtraction keeps the unsigned value from wrapping: an envelope that
// leaves no room gives a bound of 0.
std::string CarryRefusal(const std::string& what, const KVX_SearchRuleList* list, uint32_t envelope) {
  // Each list takes two codec levels, the rule at the bottom one more.
  const uint32_t bound = envelope + 1 < KVX_FIELD_MAX_DEPTH ? (KVX_FIELD_MAX_DEPTH - envelope - 1) / 2 : 0;
  // A missing list has depth 0, which passes even with a bound of 0.
  const uint32_t depth = list != nullptr ? list->GetNestedDepth() : 0;
  if (depth <= bound) return std::string();
  return what + " holds rule lists nested " + std::to_string(depth) + " deep: " + KVX_RuleDepthRefusal(bound) +
         " cannot be sent, and nothing was sent";
}
}  // namespace

// To be asked before sending, with the number of levels the message puts around the command; an
// empty answer means its rules fit.
std::string KVX_CommandCarryRefusal(const KVP_Command* command, uint32_t envelope) {
  if (command == nullptr) return std::string();
  return CarryRefusal(std::string("command \"") + command->GetName() + "\"", command->GetSearchRules(), envelope);
}

std::string KVX_RuleListCarryRefusal(const char* name, const KVX_SearchRuleList* list, uint32_t envelope) {
  // A null name is replaced by an empty one, as the text is built by adding strings.
  return CarryRefusal(std::string("custom rule list \"") + (name != nullptr ? name : "") + "\"", list, envelope);
}
