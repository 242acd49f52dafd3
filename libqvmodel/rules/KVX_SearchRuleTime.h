#pragma once
// Rule types 8, 9, 10: the age of the last access, creation or modification
// in local calendar days against a value (and a second value for ranges) in
// a unit (0 days, 1 weeks of 7, 2 months of 30, 3 years of 365 days), or the
// local day, week (Monday first), month or year holding the reference time,
// or a date after it. A date after the reference time counts as younger than
// any age, so it passes LT and LE but never EQ, GT, GE or IN.
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

constexpr uint32_t KVX_TIME_UNIT_MAX = 3;

class KVX_SearchRuleTime : public KVX_SearchRuleOp {
 public:
  explicit KVX_SearchRuleTime(uint32_t ruleType);
  ~KVX_SearchRuleTime() override;

  uint32_t GetValue() const { return m_value; }
  void SetValue(uint32_t value) { m_value = value; m_ready = 0; }
  uint32_t GetValue2() const { return m_value2; }
  void SetValue2(uint32_t value) { m_value2 = value; m_ready = 0; }
  uint32_t GetUnit() const { return m_unit; }
  void SetUnit(uint32_t unit) { m_unit = unit; m_ready = 0; }

  // The date of the task a rule type looks at.
  static uint64_t GetTaskDate(uint32_t ruleType, const KVX_FileTask* task);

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
  uint32_t m_value = 0;
  uint32_t m_value2 = 0;
  uint32_t m_unit = 0;
  // Prepared: a file passes when its date lies in [m_from, m_to), or outside for m_outside.
  uint64_t m_from = 0;
  uint64_t m_to = 0;
  int m_outside = 0;
};
