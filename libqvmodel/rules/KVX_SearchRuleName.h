#pragma once
// Rule types 1 to 5: the file name, its directory path, the full name, a
// directory's own name, the file name without its extension.
#include <string>

#include "libqvmodel/rules/KVX_RuleText.h"
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleName : public KVX_SearchRuleOp {
 public:
  explicit KVX_SearchRuleName(uint32_t ruleType);
  ~KVX_SearchRuleName() override;

  const char* GetText() const { return m_text.c_str(); }
  void SetText(const char* text);

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

  // The part of the task's names a rule type looks at (no copy is made).
  static void GetSubject(uint32_t ruleType, const KVX_FileTask* task, const char** text, size_t* length);

 protected:
  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Prepare(uint64_t refTime, KVP_ConfigUser* user) override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  std::string m_text;
  KVX_RuleText m_matcher;
};
