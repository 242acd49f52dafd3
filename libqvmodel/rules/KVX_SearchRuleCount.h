#pragma once
// A rule on one whole number measured per file (a depth, a length): the
// number operators over one value or a range. Each rule type says only how
// it measures a file.
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleCount : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleCount(uint32_t type, uint32_t defaultOp);
  ~KVX_SearchRuleCount() override;

  uint32_t GetValue() const { return m_value; }
  void SetValue(uint32_t value) { m_value = value; m_ready = 0; }
  uint32_t GetValue2() const { return m_value2; }
  void SetValue2(uint32_t value) { m_value2 = value; m_ready = 0; }

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

 protected:
  virtual uint32_t MeasureTask(const KVX_FileTask* task) const = 0;

  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  uint32_t m_value = 0;
  uint32_t m_value2 = 0;
};
