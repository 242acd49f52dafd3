#pragma once
// Rule type 21: the name of the file's owner (of a directory task, the
// directory's owner).
#include <memory>

#include "libqvmodel/rules/KVX_RuleText.h"
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleUser : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleUser();
  ~KVX_SearchRuleUser() override;

  // Keeps its own copy, upper-cased unless the operator is REGEX or
  // REGEX_FILE (set the operator first); a null or empty name leaves none.
  void SetUserName(const char* name);
  const char* GetUserName() const { return m_userName ? m_userName.get() : ""; }

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;
  int GetFileInfoFlags(uint32_t* flags) override;

 protected:
  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Prepare(uint64_t refTime, KVP_ConfigUser* user) override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  static const char* GetOwner(const KVX_FileTask* task);

  std::unique_ptr<char[]> m_userName;
  KVX_RuleText m_matcher;
};
