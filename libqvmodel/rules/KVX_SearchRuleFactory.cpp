/*
 * Creates rule objects from their type numbers through one table that pairs a number with a name
 * and a maker function. The constructor registers the table's records in m_ruleTypes, while
 * lookups go to the table itself through FindType. CreateRule passes on the stored user, and
 * DescribeDescriptor uses it to build a short-lived rule that turns a descriptor into readable
 * text.
 */
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"

#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRuleAttr.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleContent.h"
#include "libqvmodel/rules/KVX_SearchRuleDate.h"
#include "libqvmodel/rules/KVX_SearchRuleDepth.h"
#include "libqvmodel/rules/KVX_SearchRuleExif.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleHour.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleName.h"
#include "libqvmodel/rules/KVX_SearchRuleNameLength.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"

namespace {

// For classes that serve several rule types and must be told which one: 8, 9 and 10 all make a
// KVX_SearchRuleTime. As in the other makers, failed allocation gives null instead of an
// exception, and CreateRule reports it as 0.
template <typename T>
KVX_SearchRule* MakeTyped(uint32_t ruleType, KVP_ConfigUser*) {
  return new (std::nothrow) T(ruleType);
}
// For classes that need no type argument, such as KVX_SearchRuleDepth, which passes its own type
// to its base.
template <typename T>
KVX_SearchRule* MakePlain(uint32_t, KVP_ConfigUser*) {
  return new (std::nothrow) T();
}
// The one maker that uses the user.
KVX_SearchRule* MakeList(uint32_t, KVP_ConfigUser* user) { return new (std::nothrow) KVX_SearchRuleList(user); }

// Names as KVX_GetRuleTypeName gives them.
tagKVX_SEARCH_RULE_FACTORY g_types[] = {
    {0, "Nested Rules", MakeList},
    {1, "File Name", MakeTyped<KVX_SearchRuleName>},
    {2, "File Path", MakeTyped<KVX_SearchRuleName>},
    {3, "Full File Name", MakeTyped<KVX_SearchRuleName>},
    {4, "Directory Name", MakeTyped<KVX_SearchRuleName>},
    {5, "File Name Without Extension", MakeTyped<KVX_SearchRuleName>},
    {6, "File Extension", MakePlain<KVX_SearchRuleExt>},
    {7, "File Size", MakePlain<KVX_SearchRuleSize>},
    {8, "Last Access Time", MakeTyped<KVX_SearchRuleTime>},
    {9, "Creation Time", MakeTyped<KVX_SearchRuleTime>},
    {10, "Modification Time", MakeTyped<KVX_SearchRuleTime>},
    {11, "File Attributes", MakePlain<KVX_SearchRuleAttr>},
    {12, "Binary Pattern", MakeTyped<KVX_SearchRuleContent>},
    {13, "Text String", MakeTyped<KVX_SearchRuleContent>},
    {14, "File Category", MakePlain<KVX_SearchRuleCategory>},
    {15, "Last Access Date", MakeTyped<KVX_SearchRuleDate>},
    {16, "Creation Date", MakeTyped<KVX_SearchRuleDate>},
    {17, "Modification Date", MakeTyped<KVX_SearchRuleDate>},
    {18, "EXIF Tag", MakePlain<KVX_SearchRuleExif>},
    {21, "User Name", MakePlain<KVX_SearchRuleUser>},
    {24, "Directory Depth", MakePlain<KVX_SearchRuleDepth>},
    {26, "File Name Length", MakePlain<KVX_SearchRuleNameLength>},
    {28, "Last Access Hour", MakeTyped<KVX_SearchRuleHour>},
    {29, "Creation Hour", MakeTyped<KVX_SearchRuleHour>},
    {30, "Modification Hour", MakeTyped<KVX_SearchRuleHour>},
};

// The numbers have gaps, so the table is searched and not indexed: 19 or 20, for example, gives
// null. The record returned is static and stays valid.
const tagKVX_SEARCH_RULE_FACTORY* FindType(uint32_t ruleType) {
  for (const auto& record : g_types)
    if (record.ruleType == ruleType) return &record;
  return nullptr;
}

}  // namespace

KVX_SearchRuleFactory::KVX_SearchRuleFactory(KVP_ConfigUser* user, uint32_t) : m_user(user) {
  m_valid = 1;
  for (auto& record : g_types) {
    // One failed insertion makes the factory invalid, but the remaining records are still added.
    if (!m_ruleTypes.AddItemToTail(&record, record.typeName, record.ruleType)) m_valid = 0;
  }
}

KVX_SearchRuleFactory::~KVX_SearchRuleFactory() = default;

int KVX_SearchRuleFactory::IsRuleTypeValid(uint32_t ruleType) const { return FindType(ruleType) != nullptr ? 1 : 0; }

// The output is written only on success. The caller then owns the rule and releases it with
// Destroy, as DescribeDescriptor does.
int KVX_SearchRuleFactory::CreateRule(uint32_t ruleType, KVX_SearchRule** out) const {
  const tagKVX_SEARCH_RULE_FACTORY* record = FindType(ruleType);
  if (record == nullptr || out == nullptr) return 0;
  KVX_SearchRule* rule = record->create(ruleType, m_user);
  if (rule == nullptr) return 0;
  *out = rule;
  return 1;
}

int KVX_SearchRuleFactory::DescribeDescriptor(const char* descriptor, std::string* out) const {
  uint32_t type = 0;
  std::string code;
  std::vector<std::string> values;
  KVX_SearchRule* rule = nullptr;
  // The split serves to find the type; the rule reads the whole descriptor again itself.
  // CreateRule comes last in the chain, so an early return leaves no rule behind.
  if (out == nullptr || !KVX_RuleSplitDescriptor(descriptor, &type, &code, &values) || !CreateRule(type, &rule))
    return 0;
  char message[KVX_NAME_SIZE] = "";
  char text[KVX_PATH_SIZE] = "";
  const int read = rule->ReadDescriptor(descriptor, message, sizeof(message)) && rule->BuildDescription(text, sizeof(text));
  // The rule is released before the result is tested, so a descriptor that cannot be read does not
  // leak it. The description is already in the local text buffer by then.
  rule->Destroy();
  if (!read) return 0;
  *out = text;
  return 1;
}
