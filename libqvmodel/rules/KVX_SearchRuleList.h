#pragma once
// A rule list: itself a rule (type 0) that combines the rules and nested
// rule lists it holds with a logic: 0 OR (any), 1 AND (all), 2 XOR (exactly
// one), 3 NOR (none), 4 NOT (not all); other values act as OR. An empty list
// passes every file; a nested list with match-required must pass whatever the
// logic. The list owns its rules; item id = rule id.
#include <cstdint>
#include <functional>
#include <string>

#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_List.h"
#include "libqvmodel/rules/KVX_RuleCost.h"
#include "libqvmodel/rules/KVX_SearchRule.h"

class KVX_SearchRuleFactory;

constexpr uint32_t KVX_LOGIC_OR = 0;
constexpr uint32_t KVX_LOGIC_AND = 1;
constexpr uint32_t KVX_LOGIC_XOR = 2;
constexpr uint32_t KVX_LOGIC_NOR = 3;
constexpr uint32_t KVX_LOGIC_NOT = 4;

// Deepest nesting of rule lists a stored form still loads with (the top list counts 1).
constexpr uint32_t KVX_RULE_MAX_DEPTH = 64;
// Codec levels above a command's top rule list in the deepest message or file
// that carries one: a whole user configuration as a message carries it (the
// message's data, "Config", "CommandList", "CommandObj"). The profile, its
// export and backup, a command's own message and the custom rules carry their
// lists no deeper.
constexpr uint32_t KVX_RULE_ENVELOPE_LEVELS = 4;
// Codec levels above a command's top rule list in the profile's file, the
// tool's exported file and the web's backup ("UserConfig", "CommandList",
// "CommandObj"): one list more than the message carries.
constexpr uint32_t KVX_RULE_FILE_ENVELOPE_LEVELS = 3;
// Deepest nesting of rule lists a change may set (the top list counts 1), at
// every door: each list takes two codec levels (its node and its "Rules"), the
// rule at the bottom one more, so every answer and file that carries the
// configuration can hold what a door took.
constexpr uint32_t KVX_RULE_SET_MAX_DEPTH = (KVX_FIELD_MAX_DEPTH - KVX_RULE_ENVELOPE_LEVELS - 1) / 2;
static_assert(KVX_RULE_ENVELOPE_LEVELS + 2 * KVX_RULE_SET_MAX_DEPTH + 1 <= KVX_FIELD_MAX_DEPTH);
// Most rules one rule list holds, its nested lists and their rules counted,
// at every door (protocol, configuration files, XML, web pages, client).
constexpr uint32_t KVX_RULE_MAX_COUNT = 4096;

// The refusal of a rule list that would hold count rules, past KVX_RULE_MAX_COUNT.
std::string KVX_RuleCountRefusal(uint64_t count);
// The refusal of rule lists nested past bound (KVX_RULE_SET_MAX_DEPTH for a change).
std::string KVX_RuleDepthRefusal(uint32_t bound = KVX_RULE_SET_MAX_DEPTH);

class KVX_SearchRuleList : public KVX_SearchRule {
 public:
  explicit KVX_SearchRuleList(KVP_ConfigUser* user);
  ~KVX_SearchRuleList() override;

  int GetRuleById(const char* text, uint32_t offset, KVX_SearchRule** out) override;
  // Readies every rule; the reference time of dates is taken here once (see SetRefTime).
  int Init(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options) override;
  using KVX_SearchRule::Init;
  int Serialize(KVX_ConfigObj* object) override;
  // Replaces settings and rules by the stored ones; on failure (reported) the list is unchanged.
  int Deserialize(KVX_ConfigObj* object) override;
  int ImportXml(KVX_XmlElement* element) override;
  int ExportXml(uint32_t level, KVX_XmlExporter* exporter) override;
  int DoProcess(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t flags, tagKVX_SEARCH_RESULT* result,
                uint32_t* error) override;
  int GetFileInfoFlags(uint32_t* flags) override;
  int IsValid(char* message, uint32_t length) override;
  // 1 when the list holds rules and every one (nested ones too) is of type 4 or 24.
  int IsForDirsOnly() override;
  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

  // Replaces settings and rules by those of a <rules> element; on failure
  // the list is unchanged and the reason ("rule name is too long: at most 63
  // bytes.") goes to *why when given, else is reported.
  int ImportXml(KVX_XmlElement* element, KVX_SearchRuleFactory* factory, std::string* why = nullptr);
  // Fills the list with the rules of a filter mode (1 to 5, 7 to 22), writes
  // the filter's description and readies the list. 0 for other modes.
  int InitEx(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, uint32_t mode, char* description,
             uint32_t length);

  // 1 when the file passes the list; 0 when it does not or cannot be judged
  // (then *error is set: errno of unreadable content, 100120 when stopped).
  int Evaluate(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t flags, uint32_t* error);

  // Adds a new rule of that type made by the factory at position (0-based;
  // -1 appends) with that id (-1: the next free id; a taken id fails).
  int AddRule(KVX_SearchRuleFactory* factory, uint32_t ruleType, KVX_SearchRule** outRule, uint32_t position,
              uint32_t id);
  int AddRuleList(KVX_SearchRuleList** outList);
  // Calls visit with every rule below this list, nested lists and their
  // rules included, in the order they are stored (a list before its rules).
  void VisitRules(const std::function<void(KVX_SearchRule*)>& visit);
  // Rules of the whole tree this list belongs to, counted from its top list
  // (the top list itself not counted).
  uint32_t CountTreeRules() const;
  // 1 when more rules can be added to the tree this list belongs to; else 0
  // and *why (may be null) says so.
  int HasRoomFor(uint32_t more, std::string* why) const;
  // This list's level in its tree (its top list is 1).
  uint32_t GetDepth() const;
  // The deepest level of a list under this one, this list counting 1.
  uint32_t GetNestedDepth() const;
  // 1 when a list may be nested in this one (KVX_RULE_SET_MAX_DEPTH); else 0
  // and *why (may be null) says so.
  int HasRoomForList(std::string* why) const;
  int DeleteRule(uint32_t id);
  int ClearAll();
  // Deep copy of another list's settings and rules (ids kept); the copy
  // shares nothing with its source. On failure the list is unchanged.
  int SetContent(KVX_SearchRuleList* other);

  KVP_ConfigUser* GetUser() const { return m_user; }
  int GetMatchRequired() const { return m_matchRequired; }
  void SetMatchRequired(int required) { m_matchRequired = required ? 1 : 0; }
  uint32_t GetRuleLogic() const { return m_ruleLogic; }
  void SetRuleLogic(uint32_t logic) { m_ruleLogic = logic; }
  const char* GetRuleLogicDescr() const;
  KVX_List<KVX_SearchRule*>* GetRuleList() { return &m_rules; }
  int GetRule(uint32_t id, KVX_SearchRule** out) const { return m_rules.GetItem(id, out); }
  uint32_t GetRuleCount() const { return m_rules.Count(); }

  // A fixed reference time (absolute) for the next Init of a top list; 0
  // takes the clock. Ages, TODAY, WEEK, MONTH, YEAR and FUTURE count from it.
  void SetRefTime(uint64_t absTime) { m_fixedRefTime = absTime; }
  // The reference time of the last Init (0 before).
  uint64_t GetRefTime() const { return m_refTime; }
  // What the rules of the top list spend since its last Init (its patterns
  // given up at their limits); a nested list answers with its top list's.
  KVX_RuleCost* GetCost();

 protected:
  void Describe(std::string* out) const override;

 private:
  int CopyFrom(const KVX_SearchRuleList& source, const KVX_SearchRuleFactory& factory);
  // *total: the rules read so far in the whole tree, refused past KVX_RULE_MAX_COUNT.
  int ImportAt(KVX_XmlElement* element, KVX_SearchRuleFactory* factory, uint32_t depth, uint32_t* total,
               char* message, size_t size);
  int ReadAt(KVX_ConfigObj* object, const KVX_SearchRuleFactory& factory, uint32_t depth, uint32_t* total,
             char* message, size_t size);
  uint32_t CountRules() const;
  // Links a rule made elsewhere; the list owns it afterwards, also on failure.
  int Adopt(KVX_SearchRule* rule, uint32_t position, uint32_t id);
  // Takes over other's settings and rules; other ends empty.
  void TakeContent(KVX_SearchRuleList& other);
  uint32_t CountLeaves(int* dirsOnly) const;

  KVP_ConfigUser* m_user;
  int m_matchRequired = 0;
  uint32_t m_ruleLogic = KVX_LOGIC_OR;
  uint32_t m_value = 0;
  KVX_List<KVX_SearchRule*> m_rules;
  uint64_t m_fixedRefTime = 0;
  uint64_t m_refTime = 0;
  KVX_RuleCost m_cost;
};
