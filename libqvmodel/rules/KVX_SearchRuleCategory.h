#pragma once
// Rule type 14: the file belongs to a class (or class group) of a
// classification module: the built-in "Default File Classification Plugin"
// or an installed plug-in of that name.
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleCategory : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleCategory();
  ~KVX_SearchRuleCategory() override;

  const char* GetPluginName() const { return m_pluginName; }
  void SetPluginName(const char* name);
  const char* GetClassName() const { return m_className; }
  void SetClassName(const char* name);
  const char* GetClassName2() const { return m_className2; }
  void SetClassName2(const char* name);

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

 protected:
  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Prepare(uint64_t refTime, KVP_ConfigUser* user) override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  char m_pluginName[KVX_NAME_SIZE];
  char m_className[KVX_NAME_SIZE];
  char m_className2[KVX_NAME_SIZE];
};
