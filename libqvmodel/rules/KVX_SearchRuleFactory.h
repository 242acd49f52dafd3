#pragma once
// Knows the rule types and makes rules by type.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"

class KVP_ConfigUser;
class KVX_SearchRule;

typedef KVX_SearchRule* (*KVX_SearchRuleCreateFunc)(uint32_t ruleType, KVP_ConfigUser* user);

// One rule type the factory can make.
struct tagKVX_SEARCH_RULE_FACTORY {
  uint32_t ruleType;
  const char* typeName;
  KVX_SearchRuleCreateFunc create;
};

class KVX_SearchRuleFactory : public KVX_Object {
 public:
  // flags: unused, kept for the callers that pass 1.
  KVX_SearchRuleFactory(KVP_ConfigUser* user, uint32_t flags);
  ~KVX_SearchRuleFactory() override;
  KVX_SearchRuleFactory(const KVX_SearchRuleFactory&) = delete;
  KVX_SearchRuleFactory& operator=(const KVX_SearchRuleFactory&) = delete;

  int IsValid() const { return m_valid; }
  KVP_ConfigUser* GetUser() const { return m_user; }
  // One record per type, item id = rule type, item name = type name.
  KVX_List<tagKVX_SEARCH_RULE_FACTORY*>* GetRuleList() { return &m_ruleTypes; }
  int IsRuleTypeValid(uint32_t ruleType) const;
  // A new rule of that type with its defaults; the caller owns it. 0 for an unknown type.
  int CreateRule(uint32_t ruleType, KVX_SearchRule** out) const;
  // The readable sentence of a rule descriptor ("7:GT:20000:0:0" reads "File
  // Size Greater Than 20000 B"); 0 for a text that is no descriptor of a
  // known type.
  int DescribeDescriptor(const char* descriptor, std::string* out) const;

 private:
  int m_valid = 0;
  KVP_ConfigUser* m_user;
  KVX_List<tagKVX_SEARCH_RULE_FACTORY*> m_ruleTypes;
};
