#pragma once
// Stored rule lists of any size, built field by field as a peer or a file
// would carry them: "File Name equals nameK" rules, directly in the list or
// spread over nested lists. No list object of that size is ever made, so a
// test can send far more rules than a list takes.
#include <cstdint>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

// Fills list (an empty node) with a rule list's stored form holding leaves
// rules; with perList, they go into nested lists of perList rules each (the
// nested lists count as rules too).
inline bool QvFillStoredRules(KVX_ConfigObj* list, uint64_t leaves, uint64_t perList = 0) {
  KVX_SearchRuleList empty(nullptr);
  if (!empty.Serialize(list)) return false;
  KVX_ConfigObj* rules = nullptr;
  if (!list->GetConfigObj("Rules", &rules)) return false;
  auto addLeaf = [](KVX_ConfigObj* to, uint32_t id, uint64_t k) {
    KVX_ConfigObj* node = to->AddConfigObj("Rule");
    return node != nullptr && node->AddField("RuleId", id, 0) && node->AddField("RuleType", 1u, 0) &&
           node->AddField("RuleName", "", 0) && node->AddField("Descriptor", ("1:EQ:name" + std::to_string(k)).c_str(), 0);
  };
  if (perList == 0) {
    for (uint64_t k = 0; k < leaves; ++k)
      if (!addLeaf(rules, static_cast<uint32_t>(k), k)) return false;
    return true;
  }
  uint32_t listId = 0;
  for (uint64_t k = 0; k < leaves; ++listId) {
    KVX_SearchRuleList nested(nullptr);
    nested.SetRuleId(listId);
    KVX_ConfigObj* node = rules->AddConfigObj("Rule");
    KVX_ConfigObj* inner = nullptr;
    if (node == nullptr || !nested.Serialize(node) || !node->GetConfigObj("Rules", &inner)) return false;
    for (uint64_t j = 0; j < perList && k < leaves; ++j, ++k)
      if (!addLeaf(inner, static_cast<uint32_t>(j), k)) return false;
  }
  return true;
}

// Fills list (an empty node) with a rule list's stored form of lists nested
// depth deep (the list itself counting 1), the deepest holding one "File Name
// equals name" rule.
inline bool QvFillNestedRules(KVX_ConfigObj* list, uint32_t depth) {
  KVX_SearchRuleList empty(nullptr);
  if (!empty.Serialize(list)) return false;
  KVX_ConfigObj* rules = nullptr;
  if (!list->GetConfigObj("Rules", &rules)) return false;
  if (depth <= 1) {
    KVX_ConfigObj* node = rules->AddConfigObj("Rule");
    return node != nullptr && node->AddField("RuleId", 0u, 0) && node->AddField("RuleType", 1u, 0) &&
           node->AddField("RuleName", "", 0) && node->AddField("Descriptor", "1:EQ:name", 0);
  }
  KVX_ConfigObj* node = rules->AddConfigObj("Rule");
  return node != nullptr && QvFillNestedRules(node, depth - 1);
}

// Fills list (an empty node) with count "File Name equals" rules of names
// bytes long (its number, then 'n's): texts as long as a kind holds.
inline bool QvFillLongNames(KVX_ConfigObj* list, uint32_t count, size_t bytes) {
  KVX_SearchRuleList empty(nullptr);
  KVX_ConfigObj* rules = nullptr;
  if (!empty.Serialize(list) || !list->GetConfigObj("Rules", &rules)) return false;
  for (uint32_t k = 0; k < count; ++k) {
    std::string name = std::to_string(k);
    name += std::string(bytes > name.size() ? bytes - name.size() : 0, 'n');
    KVX_ConfigObj* node = rules->AddConfigObj("Rule");
    if (node == nullptr || !node->AddField("RuleId", k, 0) || !node->AddField("RuleType", 1u, 0) ||
        !node->AddField("RuleName", "", 0) || !node->AddField("Descriptor", ("1:EQ:" + name).c_str(), 0))
      return false;
  }
  return true;
}
