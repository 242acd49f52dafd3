/*
 * Combines rules and nested rule lists into a tree that judges a file, and edits, copies, stores
 * and exchanges that tree. Init passes one reference time down from the top list, then DoProcess
 * walks the rules in stored order and calls itself through nested lists. Rules enter a list
 * through Adopt, which sets parent and id and takes ownership even when it fails. Loading, XML
 * import and SetContent first build a separate list and move it in with TakeContent, so a failure
 * while building leaves the present rules alone. Count and depth limits apply to the whole tree,
 * found by following the parents.
 */
#include "libqvmodel/rules/KVX_SearchRuleList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_XmlElement.h"
#include "libplinth/KVX_XmlExporter.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleDescr.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"

namespace {

// The cast rests on the type number alone: type 0 has to be a KVX_SearchRuleList. Leaf rules give
// null.
inline KVX_SearchRuleList* AsList(KVX_SearchRule* rule) {
  return rule->GetRuleType() == KVX_RULE_LIST ? static_cast<KVX_SearchRuleList*>(rule) : nullptr;
}

}  // namespace

std::string KVX_RuleCountRefusal(uint64_t count) {
  return "too many rules (" + KVX_RuleFormatU64(count) + "): a rule list holds at most " +
         KVX_RuleFormatU64(KVX_RULE_MAX_COUNT) + ", its nested lists and their rules counted";
}

std::string KVX_RuleDepthRefusal(uint32_t bound) {
  // The addition in brackets explains the tighter bound for changes; the bound for loading a
  // stored form gets the plain sentence.
  return "rule lists nested deeper than " + KVX_RuleFormatU64(bound) +
         (bound == KVX_RULE_SET_MAX_DEPTH ? " (the most every message and file of a configuration carries)" : "");
}

KVX_SearchRuleList::KVX_SearchRuleList(KVP_ConfigUser* user) : KVX_SearchRule(KVX_RULE_LIST), m_user(user) {}

KVX_SearchRuleList::~KVX_SearchRuleList() { ClearAll(); }

const char* KVX_SearchRuleList::GetRuleLogicDescr() const { return KVX_GetRuleLogicName(m_ruleLogic); }

int KVX_SearchRuleList::ClearAll() {
  // The rules are destroyed while the items still point to them; clearing the items first would
  // lose the pointers.
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_rules.Clear();
  return 1;
}

int KVX_SearchRuleList::Adopt(KVX_SearchRule* rule, uint32_t position, uint32_t id) {
  // KVX_NO_ID as position appends; another value inserts at that place.
  int added = position == KVX_NO_ID ? m_rules.AddItemToTail(rule, id) : m_rules.AddItemByPos(rule, position, id);
  if (!added) {
    // The rule is freed here, so a caller must not touch or destroy it after a failed Adopt.
    rule->Destroy();
    return 0;
  }
  rule->SetRuleId(id);
  rule->SetParent(this);
  // Ids stay unique: the next id is always above every id given so far.
  if (id >= m_rules.GetNextItemId() && id != KVX_NO_ID) m_rules.SetNextItemId(id + 1);
  return 1;
}

// Counts nested lists as well as their rules: two leaf rules and a nested list of three give 2 + 1
// + 3 = 6.
uint32_t KVX_SearchRuleList::CountRules() const {
  uint32_t count = 0;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    ++count;
    if (const KVX_SearchRuleList* nested = AsList(item->GetPayload())) count += nested->CountRules();
  }
  return count;
}

uint32_t KVX_SearchRuleList::CountTreeRules() const {
  const KVX_SearchRuleList* top = this;
  while (top->GetParent() != nullptr) top = top->GetParent();
  return top->CountRules();
}

int KVX_SearchRuleList::HasRoomFor(uint32_t more, std::string* why) const {
  // The sum is made in 64 bits, so a large request cannot wrap round to a small count. A tree of
  // 4095 rules still takes one more, since exactly KVX_RULE_MAX_COUNT is allowed.
  const uint64_t count = static_cast<uint64_t>(CountTreeRules()) + more;
  if (count <= KVX_RULE_MAX_COUNT) return 1;
  if (why != nullptr) *why = KVX_RuleCountRefusal(count);
  return 0;
}

// Counts upwards through the parents, while GetNestedDepth counts downwards; a list without a
// parent is at level 1.
uint32_t KVX_SearchRuleList::GetDepth() const {
  uint32_t depth = 1;
  for (const KVX_SearchRuleList* up = GetParent(); up != nullptr; up = up->GetParent()) ++depth;
  return depth;
}

uint32_t KVX_SearchRuleList::GetNestedDepth() const {
  uint32_t deepest = 1;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SearchRuleList* list = AsList(item->GetPayload());
    // A list holding only leaf rules stays at 1; one holding a list that itself holds a list gives
    // 3.
    if (list != nullptr) deepest = std::max<uint32_t>(deepest, list->GetNestedDepth() + 1);
  }
  return deepest;
}

int KVX_SearchRuleList::HasRoomForList(std::string* why) const {
  // The new list would sit one level below this one, so this list must be above the deepest level,
  // not on it.
  if (GetDepth() < KVX_RULE_SET_MAX_DEPTH) return 1;
  if (why != nullptr) *why = KVX_RuleDepthRefusal();
  return 0;
}

int KVX_SearchRuleList::AddRule(KVX_SearchRuleFactory* factory, uint32_t ruleType, KVX_SearchRule** outRule,
                                uint32_t position, uint32_t id) {
  auto report = KVX_REPORT;
  if (factory == nullptr || !factory->IsRuleTypeValid(ruleType)) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRule: invalid rule type - %" PRIu32, ruleType);
    return 0;
  }
  std::string full;
  // A nested list must pass both limits, a leaf rule only the count.
  if (!HasRoomFor(1, &full) || (ruleType == KVX_RULE_LIST && !HasRoomForList(&full))) {
    report(KVX_LEVEL_WARNING, "KVX_SearchRuleList::AddRule: %s", full.c_str());
    return 0;
  }
  if (id == KVX_NO_ID) {
    id = m_rules.GetNextItemId();
    // The next id has reached the reserved value, which means "no id" and cannot name a rule.
    if (id == KVX_NO_ID) {
      report(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRule: no rule id left");
      return 0;
    }
  } else if (m_rules.GetListItem(id) != nullptr) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRule: rule id already in use - %" PRIu32, id);
    return 0;
  }
  // A position equal to the count is accepted and means the place after the last rule.
  if (position != KVX_NO_ID && position > m_rules.Count()) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRule: invalid rule position - %" PRIu32, position);
    return 0;
  }
  // The rule is made only after id, position and limits are accepted, so the refusals above have
  // nothing to free.
  KVX_SearchRule* rule = nullptr;
  if (!factory->CreateRule(ruleType, &rule)) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRule: cannot create rule of type %" PRIu32, ruleType);
    return 0;
  }
  // No Destroy on this path, because Adopt has already freed the rule.
  if (!Adopt(rule, position, id)) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRule: cannot add rule");
    return 0;
  }
  if (outRule != nullptr) *outRule = rule;
  return 1;
}

// Needs no factory, since the type is fixed: the list is made directly for the same user and
// appended.
int KVX_SearchRuleList::AddRuleList(KVX_SearchRuleList** outList) {
  std::string full;
  if (!HasRoomFor(1, &full) || !HasRoomForList(&full)) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SearchRuleList::AddRuleList: %s", full.c_str());
    return 0;
  }
  uint32_t id = m_rules.GetNextItemId();
  KVX_SearchRuleList* list = new (std::nothrow) KVX_SearchRuleList(m_user);
  if (list == nullptr || id == KVX_NO_ID) {
    // The list was allocated but no id is left; Adopt has not seen it yet, so it is freed here.
    if (list != nullptr) list->Destroy();
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleList::AddRuleList: cannot add rule list");
    return 0;
  }
  if (!Adopt(list, KVX_NO_ID, id)) return 0;
  if (outList != nullptr) *outList = list;
  return 1;
}

// Looks only at this list's own rules, not inside nested lists. Deleting a nested list takes its
// rules with it.
int KVX_SearchRuleList::DeleteRule(uint32_t id) {
  auto* item = m_rules.GetListItem(id);
  if (item == nullptr) return 0;
  // The pointer is taken before the item goes, as the item is the way to reach it.
  KVX_SearchRule* rule = item->GetPayload();
  m_rules.DeleteListItem(item);
  rule->Destroy();
  return 1;
}

// Moves the rule objects themselves instead of copying them, keeping their ids. The name, the
// user, the reference times and the cost stay as they are, so callers that want the name set it
// themselves.
void KVX_SearchRuleList::TakeContent(KVX_SearchRuleList& other) {
  ClearAll();
  m_ruleLogic = other.m_ruleLogic;
  m_matchRequired = other.m_matchRequired;
  m_value = other.m_value;
  for (auto* item = other.m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    // Adding an item cannot fail for want of a name; only memory can, and
    // then the rule is freed rather than lost.
    Adopt(rule, KVX_NO_ID, item->GetId());
  }
  // The next id may lie above the highest id in use, when later rules were deleted. Carrying it
  // over keeps those ids from being given again.
  uint32_t next = other.m_rules.GetNextItemId();
  if (next > m_rules.GetNextItemId()) m_rules.SetNextItemId(next);
  // Drops the items without destroying the rules, which now belong to this list. Left in place,
  // they would be freed a second time by other's destructor.
  other.m_rules.Clear();
}

void KVX_SearchRuleList::VisitRules(const std::function<void(KVX_SearchRule*)>& visit) {
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    // The rule and its item are used again after the call, so visit must not delete the rule it is
    // given.
    visit(item->GetPayload());
    if (KVX_SearchRuleList* list = AsList(item->GetPayload())) list->VisitRules(visit);
  }
}

// Copies the tree level by level into a list that should be empty, as the source's ids are reused.
// It may stop halfway on failure, which is why SetContent runs it on a temporary list.
int KVX_SearchRuleList::CopyFrom(const KVX_SearchRuleList& source, const KVX_SearchRuleFactory& factory) {
  m_ruleLogic = source.m_ruleLogic;
  m_matchRequired = source.m_matchRequired;
  m_value = source.m_value;
  for (auto* item = source.m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* from = item->GetPayload();
    KVX_SearchRule* copy = nullptr;
    if (!factory.CreateRule(from->GetRuleType(), &copy)) return 0;
    int copied = 0;
    if (KVX_SearchRuleList* list = AsList(from)) {
      // The copy was made from the same type number, so it is a list whenever the source is one.
      copied = static_cast<KVX_SearchRuleList*>(copy)->CopyFrom(*list, factory);
    } else {
      tagKVX_RULE_VALUES values;
      char message[KVX_NAME_SIZE] = "";
      // Leaf rules are copied through their values, the same form a descriptor is built from, so
      // no rule type needs copy code of its own here.
      copied = from->GetValues(&values) && copy->SetValues(values, message, sizeof(message));
    }
    // Name and setter are not part of the values and have to be carried over separately.
    copy->SetRuleName(from->GetRuleName());
    copy->SetSetBy(from->GetSetBy(), from->IsSetByAdministrator());
    if (!copied) {
      copy->Destroy();
      return 0;
    }
    if (!Adopt(copy, KVX_NO_ID, item->GetId())) return 0;
  }
  if (source.m_rules.GetNextItemId() > m_rules.GetNextItemId()) m_rules.SetNextItemId(source.m_rules.GetNextItemId());
  return 1;
}

// The copy is complete before TakeContent clears this list. That order matters when other is
// nested somewhere inside this list, because clearing destroys it.
int KVX_SearchRuleList::SetContent(KVX_SearchRuleList* other) {
  if (other == nullptr) return 0;
  if (other == this) return 1;
  KVX_SearchRuleFactory factory(m_user, 1);
  KVX_SearchRuleList copy(m_user);
  if (!copy.CopyFrom(*other, factory)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleList::SetContent: cannot copy rules");
    return 0;
  }
  TakeContent(copy);
  return 1;
}

// Follows a dotted path of ids from offset. With "5.3.7", list 5 checks its own id, finds its rule
// 3 and passes on offset 2; rule 3 then checks "3" and goes on to 7.
int KVX_SearchRuleList::GetRuleById(const char* text, uint32_t offset, KVX_SearchRule** out) {
  if (text == nullptr || out == nullptr || offset > strlen(text)) return 0;
  const char* start = text + offset;
  const char* dot = strchr(start, '.');
  std::string component = dot != nullptr ? std::string(start, static_cast<size_t>(dot - start)) : std::string(start);
  uint32_t id = 0;
  // The component at offset must be this list's own id, so a path that starts at another rule is
  // refused.
  if (!KVX_RuleParseU32(component, &id) || id != GetRuleId()) return 0;
  if (dot == nullptr) {
    *out = this;
    return 1;
  }
  const char* next = dot + 1;
  const char* nextDot = strchr(next, '.');
  std::string childText = nextDot != nullptr ? std::string(next, static_cast<size_t>(nextDot - next)) : std::string(next);
  uint32_t childId = 0;
  KVX_SearchRule* child = nullptr;
  if (!KVX_RuleParseU32(childText, &childId) || !m_rules.GetItem(childId, &child)) return 0;
  // The child gets the whole text and the offset of its own component, since it checks its own id
  // again.
  return child->GetRuleById(text, static_cast<uint32_t>(next - text), out);
}

KVX_RuleCost* KVX_SearchRuleList::GetCost() {
  KVX_SearchRuleList* top = this;
  while (top->GetParent() != nullptr) top = top->GetParent();
  return &top->m_cost;
}

int KVX_SearchRuleList::Init(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options) {
  // The cost is kept in the top list for the whole tree, so a nested list's Init must not wipe it.
  if (GetParent() == nullptr) m_cost.Reset();
  uint64_t refTime = 0;
  // A nested list takes its parent's time, so one Init of the top list judges every date in the
  // tree from the same moment. The parent's time is set before its rules are readied.
  if (GetParent() != nullptr) refTime = GetParent()->GetRefTime();
  else refTime = m_fixedRefTime;
  m_refTime = refTime != 0 ? refTime : KVX_GetAbsTime();
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    // Both settings are handed down before the rule's own Init runs, so they are in place when it
    // starts.
    item->GetPayload()->SetReadsAsOthers(ReadsAsOthersForAll());
    item->GetPayload()->SetReadsPerSetter(ReadsPerSetter());
    if (!item->GetPayload()->Init(config, user, options)) return 0;
  }
  return 1;
}

int KVX_SearchRuleList::Evaluate(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t flags, uint32_t* error) {
  // Cleared here because DoProcess writes the error only when it fails; a caller can then tell
  // "does not pass" from "cannot be judged".
  if (error != nullptr) *error = 0;
  return DoProcess(task, stopEvent, flags, nullptr, error);
}

// Runs the rules in order until the logic is settled, then visits only nested lists with
// match-required, as these can still turn the outcome to no. Returns 0 both for a file that fails
// and for one that cannot be judged; *error tells them apart.
int KVX_SearchRuleList::DoProcess(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t flags,
                                  tagKVX_SEARCH_RESULT* result, uint32_t* error) {
  if (m_rules.Count() == 0) {
    // Every file matches, and no rule decided it: the result names none.
    FillResult(result, KVX_MATCH_YES, "", 0);
    if (result != nullptr) result->ruleDescriptor[0] = 0;
    return 1;
  }
  uint32_t passes = 0;
  int decided = -1;  // the outcome once the logic knows it
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    KVX_SearchRuleList* nested = AsList(rule);
    const int required = nested != nullptr && nested->m_matchRequired;
    // With OR, a passing first rule sets the outcome to 1, yet a match-required list further on is
    // still run and can bring it to 0.
    if (decided >= 0 && !required) continue;
    // Thousands of rules may each take long on a name: a stop is heard
    // between them.
    if (stopEvent != nullptr && stopEvent->Wait(0) == KVX_WAIT_OK) {
      if (error != nullptr) *error = KVX_ERR_STOPPED;
      if (result != nullptr) result->matchState = KVX_MATCH_UNTESTED;
      return 0;
    }
    uint32_t code = 0;
    const int passed = rule->DoProcess(task, stopEvent, flags, result, &code);
    // An error ends the whole list, even where a later rule could have settled the logic: the file
    // counts as untested, not as a mismatch.
    if (code != 0) {
      if (error != nullptr) *error = code;
      if (result != nullptr) result->matchState = KVX_MATCH_UNTESTED;
      return 0;
    }
    // Overrides the logic, NOR and NOT included, and nothing after it can change the outcome.
    if (required && !passed) {
      decided = 0;
      break;
    }
    // A required list that passes after the outcome is known changes nothing.
    if (decided >= 0) continue;
    if (passed) ++passes;
    switch (m_ruleLogic) {
      case KVX_LOGIC_AND: if (!passed) decided = 0; break;
      // One pass leaves XOR open, since a second may follow; the second settles it as no.
      case KVX_LOGIC_XOR: if (passes > 1) decided = 0; break;
      case KVX_LOGIC_NOR: if (passed) decided = 0; break;
      // NOT means "not all", so the first rule that fails settles it as yes.
      case KVX_LOGIC_NOT: if (!passed) decided = 1; break;
      default: if (passed) decided = 1; break;
    }
  }
  // No rule settled it early: AND saw no failure, NOR saw no pass, and XOR needs the count to tell
  // one pass from none.
  if (decided < 0) {
    switch (m_ruleLogic) {
      case KVX_LOGIC_AND:
      case KVX_LOGIC_NOR: decided = 1; break;
      case KVX_LOGIC_XOR: decided = passes == 1; break;
      default: decided = 0; break;  // OR with no pass, NOT with every rule passing
    }
  }
  // The rules wrote their own outcome into the same result. Under NOR a rule's no makes the list's
  // yes, so the state is set again from the list's outcome.
  if (result != nullptr) result->matchState = decided ? KVX_MATCH_YES : KVX_MATCH_NO;
  return decided;
}

int KVX_SearchRuleList::GetFileInfoFlags(uint32_t* flags) {
  if (flags == nullptr) return 0;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->GetFileInfoFlags(flags);
  return 1;
}

int KVX_SearchRuleList::IsValid(char* message, uint32_t length) {
  // Cleared first, so no older text is left in the buffer when every rule is valid.
  if (message != nullptr && length > 0) message[0] = 0;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext())
    if (!item->GetPayload()->IsValid(message, length)) return 0;
  return 1;
}

// Counts the rules that are not lists. *dirsOnly is only ever lowered here, so the caller sets it
// to 1 first and one call covers the whole tree.
uint32_t KVX_SearchRuleList::CountLeaves(int* dirsOnly) const {
  uint32_t leaves = 0;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    if (const KVX_SearchRuleList* nested = AsList(rule)) {
      leaves += nested->CountLeaves(dirsOnly);
    } else {
      ++leaves;
      if (rule->GetRuleType() != KVX_RULE_DIR_NAME && rule->GetRuleType() != KVX_RULE_DIR_DEPTH) *dirsOnly = 0;
    }
  }
  return leaves;
}

int KVX_SearchRuleList::IsForDirsOnly() {
  int dirsOnly = 1;
  // The count is needed because a list without leaf rules, such as one holding only empty lists,
  // would otherwise pass as directory-only.
  return CountLeaves(&dirsOnly) > 0 && dirsOnly ? 1 : 0;
}

int KVX_SearchRuleList::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = KVX_GetRuleLogicName(m_ruleLogic);
  values->values = {m_matchRequired ? "1" : "0"};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleList::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t logic = 0;
  if (!KVX_GetRuleLogicByName(values.code.c_str(), &logic)) {
    snprintf(message, size, "invalid rule logic - %.32s", values.code.c_str());
    return 0;
  }
  // Logic and flag are both checked before either is stored, so refused values leave the list as
  // it was.
  if (values.values.size() != 1 || (values.values[0] != "0" && values.values[0] != "1")) {
    snprintf(message, size, "match-required flag expected");
    return 0;
  }
  m_ruleLogic = logic;
  m_matchRequired = values.values[0] == "1";
  return 1;
}

void KVX_SearchRuleList::Describe(std::string* out) const {
  *out = std::string("Nested Rules (") + KVX_GetRuleLogicName(m_ruleLogic) + ", " +
         KVX_RuleFormatU64(m_rules.Count()) + (m_rules.Count() == 1 ? " rule)" : " rules)");
}

// ---- stored form

int KVX_SearchRuleList::Serialize(KVX_ConfigObj* object) {
  // NextId is stored beside the rules, so ids freed by deleted rules stay unused after loading
  // too.
  if (object == nullptr || !KVX_SearchRule::Serialize(object) ||
      !object->AddField("NextId", m_rules.GetNextItemId(), 0))
    return 0;
  KVX_ConfigObj* rules = object->AddConfigObj("Rules");
  if (rules == nullptr) return 0;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = rules->AddConfigObj("Rule");
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// Reads this list's record and then its rules, calling itself for nested lists with depth + 1 and
// the shared total. On failure it leaves the rules read so far, so it is run on a list that can be
// thrown away.
int KVX_SearchRuleList::ReadAt(KVX_ConfigObj* object, const KVX_SearchRuleFactory& factory, uint32_t depth,
                               uint32_t* total, char* message, size_t size) {
  // Loading uses the wider bound of 64, so a stored tree deeper than a change may set still loads.
  if (depth > KVX_RULE_MAX_DEPTH) {
    snprintf(message, size, "%s", KVX_RuleDepthRefusal(KVX_RULE_MAX_DEPTH).c_str());
    return 0;
  }
  // The list's own record: the leaf reader checks type and descriptor.
  if (!ReadStoredRule(object, message, size)) return 0;
  KVX_ConfigObj* rules = nullptr;
  if (object->GetConfigObj("Rules", &rules)) {
    // Ids are checked against a set, not a walk of the list: one list of
    // thousands of rules reads in linear time.
    std::unordered_set<uint32_t> ids;
    for (KVX_Field* field = rules->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      KVX_ConfigObj* node = static_cast<KVX_ConfigObj*>(field);
      // One counter runs through all levels, so many small nested lists cannot pass the limit
      // together.
      if (++*total > KVX_RULE_MAX_COUNT) {
        snprintf(message, size, "%s", KVX_RuleCountRefusal(*total).c_str());
        return 0;
      }
      uint32_t type = 0, id = 0;
      if (!node->GetField("RuleType", &type) || !node->GetField("RuleId", &id) || id == KVX_NO_ID) {
        snprintf(message, size, "rule type or id missing");
        return 0;
      }
      if (!ids.insert(id).second) {
        snprintf(message, size, "rule id used twice - %" PRIu32, id);
        return 0;
      }
      KVX_SearchRule* rule = nullptr;
      if (!factory.CreateRule(type, &rule)) {
        snprintf(message, size, "invalid rule type - %" PRIu32, type);
        return 0;
      }
      int read = AsList(rule) != nullptr
                     ? static_cast<KVX_SearchRuleList*>(rule)->ReadAt(node, factory, depth + 1, total, message, size)
                     : rule->Deserialize(node);
      if (!read) {
        // A nested list has already written its reason; a leaf rule's Deserialize gives none, so
        // the rule's id is named instead.
        if (message[0] == 0) snprintf(message, size, "invalid rule %" PRIu32, id);
        // Not adopted yet, so the rule still has to be freed here, unlike after a failed Adopt
        // below.
        rule->Destroy();
        return 0;
      }
      if (!Adopt(rule, KVX_NO_ID, id)) {
        snprintf(message, size, "cannot add rule");
        return 0;
      }
    }
  }
  uint32_t next = 0;
  // A stored value at or below the present next id is ignored, as using it could give out an id
  // already taken.
  if (object->GetField("NextId", &next) && next > m_rules.GetNextItemId()) m_rules.SetNextItemId(next);
  return 1;
}

// Reads into a temporary list and takes over its content only when everything was read. On failure
// the temporary list's destructor frees the rules read so far.
int KVX_SearchRuleList::Deserialize(KVX_ConfigObj* object) {
  char message[KVX_NAME_SIZE] = "";
  KVX_SearchRuleFactory factory(m_user, 1);
  KVX_SearchRuleList read(m_user);
  read.SetRuleId(GetRuleId());
  uint32_t total = 0;
  if (object == nullptr || !read.ReadAt(object, factory, 1, &total, message, sizeof(message))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleList::Deserialize: %s", message[0] ? message : "no rules object");
    return 0;
  }
  SetRuleName(read.GetRuleName());
  TakeContent(read);
  return 1;
}

// ---- XML

int KVX_SearchRuleList::ExportXml(uint32_t level, KVX_XmlExporter* exporter) {
  // Writes the match and name attributes only when set; ImportAt reads a missing match as 0. Each
  // nested level is indented one step further.
  if (exporter == nullptr) return 0;
  std::string line = std::string("<rules logic='") + KVX_GetRuleLogicName(m_ruleLogic) + "'";
  if (m_matchRequired) line += " match='1'";
  if (GetRuleName()[0] != 0) line += " name='" + KVX_XmlExporter::Escape(GetRuleName()) + "'";
  line += ">";
  if (!exporter->AddString(level, line.c_str())) return 0;
  for (auto* item = m_rules.GetHead(); item != nullptr; item = item->GetNext())
    if (!item->GetPayload()->ExportXml(level + 1, exporter)) return 0;
  return exporter->AddString(level, "</rules>");
}

int KVX_SearchRuleList::ImportAt(KVX_XmlElement* element, KVX_SearchRuleFactory* factory, uint32_t depth,
                                 uint32_t* total, char* message, size_t size) {
  // A file imported is a change: held to what the configuration can carry.
  if (depth > KVX_RULE_SET_MAX_DEPTH) {
    snprintf(message, size, "%s", KVX_RuleDepthRefusal().c_str());
    return 0;
  }
  if (strcmp(element->GetName(), "rules") != 0) {
    snprintf(message, size, "rules element expected");
    return 0;
  }
  char text[KVX_NAME_SIZE] = "";
  tagKVX_RULE_VALUES values;
  // Both properties use the same buffer, which works because each is copied into values before the
  // next is read. Missing ones count as OR and not required.
  values.code = element->GetProperty("logic", text, sizeof(text)) ? text : "OR";
  values.values = {element->GetProperty("match", text, sizeof(text)) ? text : "0"};
  if (!SetValues(values, message, size)) return 0;
  const char* name = XmlRuleName(element, message, size);
  if (name == nullptr) return 0;
  SetRuleName(name);
  for (auto* item = element->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_XmlElement* child = item->GetPayload();
    // Only rule elements count towards the limit; any other element is refused below with its own
    // message.
    if ((strcmp(child->GetName(), "rules") == 0 || strcmp(child->GetName(), "rule") == 0) &&
        ++*total > KVX_RULE_MAX_COUNT) {
      snprintf(message, size, "%s", KVX_RuleCountRefusal(*total).c_str());
      return 0;
    }
    KVX_SearchRule* rule = nullptr;
    int read = 0;
    if (strcmp(child->GetName(), "rules") == 0) {
      KVX_SearchRuleList* nested = new (std::nothrow) KVX_SearchRuleList(m_user);
      rule = nested;
      read = nested != nullptr && nested->ImportAt(child, factory, depth + 1, total, message, size);
    } else if (strcmp(child->GetName(), "rule") == 0) {
      uint32_t type = 0;
      // Type 0 is refused here because a nested list has to be written as a rules element, the
      // branch that checks its depth.
      if (!child->GetProperty("type", text, sizeof(text)) || !KVX_RuleParseU32(text, &type) || type == KVX_RULE_LIST ||
          !factory->CreateRule(type, &rule)) {
        snprintf(message, size, "invalid rule type - %.32s", text);
        return 0;
      }
      // A refused name is said here; the rule's own import would only report it.
      read = XmlRuleName(child, message, size) != nullptr && rule->ImportXml(child);
      if (!read && message[0] == 0) snprintf(message, size, "invalid rule of type %" PRIu32, type);
    } else {
      snprintf(message, size, "unexpected element - %.64s", child->GetName());
      return 0;
    }
    // The rule is null when a nested list could not be allocated; otherwise it is not adopted yet
    // and has to be freed.
    if (!read) {
      if (rule != nullptr) rule->Destroy();
      return 0;
    }
    // Imported rules get fresh ids in the order of their elements.
    if (!Adopt(rule, KVX_NO_ID, m_rules.GetNextItemId())) {
      snprintf(message, size, "cannot add rule");
      return 0;
    }
  }
  return 1;
}

// Builds a temporary list first, like Deserialize. The reason goes either to the caller or to the
// report, not to both.
int KVX_SearchRuleList::ImportXml(KVX_XmlElement* element, KVX_SearchRuleFactory* factory, std::string* why) {
  char message[KVX_NAME_SIZE] = "";
  KVX_SearchRuleFactory own(m_user, 1);
  KVX_SearchRuleList read(m_user);
  uint32_t total = 0;
  if (element == nullptr ||
      !read.ImportAt(element, factory != nullptr ? factory : &own, 1, &total, message, sizeof(message))) {
    if (message[0] == 0) snprintf(message, sizeof(message), "no rules element");
    if (why != nullptr) *why = message;
    else KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleList::ImportXml: %s", message);
    return 0;
  }
  SetRuleName(read.GetRuleName());
  TakeContent(read);
  return 1;
}

int KVX_SearchRuleList::ImportXml(KVX_XmlElement* element) { return ImportXml(element, nullptr); }

// ---- filter modes

int KVX_SearchRuleList::InitEx(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, uint32_t mode,
                               char* description, uint32_t length) {
  uint32_t preset = 0;
  if (!KVP_GetFilterPreset(mode, &preset)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleList::InitEx: invalid filter mode - %" PRIu32, mode);
    return 0;
  }
  // An unknown mode was refused above with the rules untouched; from here on the old rules are
  // gone, even if adding the preset fails.
  ClearAll();
  KVX_SearchRuleFactory factory(user != nullptr ? user : m_user, 1);
  if (!KVX_AddPresetRules(this, &factory, preset, nullptr)) return 0;
  if (description != nullptr && length > 0) KVX_StrnCpy(description, KVP_GetFilterDescription(mode), length);
  // The preset rules are new, so they have to be readied before the list can judge a file.
  return Init(config, user, options);
}
