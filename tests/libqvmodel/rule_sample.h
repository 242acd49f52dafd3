#pragma once
// A rule list of the shapes stored commands and profiles hold (logic, a
// named rule with markup characters, a nested list), and a text of a list's
// rules to compare copies by.
#include <gtest/gtest.h>

#include <string>

#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

inline void QvFillSampleRules(KVX_SearchRuleList* list) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  list->SetRuleLogic(KVX_LOGIC_AND);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(list->AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(rule->Init("7:GT:10:0:2"));
  ASSERT_TRUE(list->AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(rule->Init("1:WILDCARD:%3C%26%27%22*.log"));
  rule->SetRuleName("Logs <&'\">");
  KVX_SearchRuleList* nested = nullptr;
  ASSERT_TRUE(list->AddRuleList(&nested));
  nested->SetRuleLogic(KVX_LOGIC_NOR);
  ASSERT_TRUE(nested->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(rule->Init("6:EQ:TMP%20BAK"));
}

// Logic, then each rule's name and descriptor; nested lists in brackets.
inline std::string QvRulesText(KVX_SearchRuleList* list) {
  std::string text = list->GetRuleLogicDescr();
  text += "[";
  for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    text += rule->GetRuleName();
    text += "=";
    if (rule->GetRuleType() == KVX_RULE_LIST) {
      text += QvRulesText(static_cast<KVX_SearchRuleList*>(rule));
    } else {
      std::string descriptor;
      rule->BuildDescriptorString(&descriptor);
      text += descriptor;
    }
    text += ";";
  }
  return text + "]";
}
