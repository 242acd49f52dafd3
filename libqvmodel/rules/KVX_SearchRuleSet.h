#pragma once
// Named rule lists (item name = list name), such as the user's custom
// filters. The set owns its lists.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

// Named rule lists of one rule set (the custom rules).
constexpr uint32_t KVX_MAX_RULE_LISTS = 256;

class KVX_SearchRuleSet : public KVX_List<KVX_SearchRuleList*> {
 public:
  explicit KVX_SearchRuleSet(KVP_ConfigUser* user);
  ~KVX_SearchRuleSet() override;
  KVX_SearchRuleSet(const KVX_SearchRuleSet&) = delete;
  KVX_SearchRuleSet& operator=(const KVX_SearchRuleSet&) = delete;

  KVP_ConfigUser* GetUser() const { return m_user; }
  // 1 when a list of exactly that name exists; 0 for a null name.
  int IsRuleListExists(const char* name) const;
  // Adds a list of that name holding a copy of rule: the rules of a rule
  // list, or the one rule itself; an empty list without rule. The item keeps
  // the name whole; the list's RuleName keeps it only when it holds it
  // (KVX_RULE_NAME_SIZE - 1 bytes), and is empty otherwise.
  int AddRuleList(const char* name, KVX_SearchRuleFactory* factory, KVX_SearchRule* rule);
  int DeleteRuleList(const char* name);
  int ClearAll();
  // Deep copy of another set; on failure the set is unchanged.
  int SetContent(KVX_SearchRuleSet* other);

  // The whole set as a configuration object ("RuleSetObj"): one child per
  // list, named by it. Deserialize replaces the lists; on failure (reported)
  // the set is unchanged.
  int Serialize(KVX_ConfigObj* object);
  int Deserialize(KVX_ConfigObj* object);

  // The server's mark of the set a client read ("DefinitionMark" of the
  // reply); the client sends it back with the set ("BasedOnMark") and the
  // server refuses a set read before another change of it. Never stored.
  const std::string& GetReadMark() const { return m_readMark; }
  void SetReadMark(const std::string& mark) { m_readMark = mark; }

 private:
  void TakeLists(KVX_SearchRuleSet& other);

  KVP_ConfigUser* m_user;
  std::string m_readMark;
};
