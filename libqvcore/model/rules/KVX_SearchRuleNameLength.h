/*
 * Declares a rule that tests one measured number against m_value and m_value2 with the operator
 * held by its base. Values arrive through the setters or as text through SetValues; the protected
 * overrides are the hooks the base class works through.
 */
#pragma once
// Rule type 26: the number of characters (UTF-8) of the full name.
#include "libqvcore/model/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleNameLength : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleNameLength();
  ~KVX_SearchRuleNameLength() override;

  uint32_t GetValue() const { return m_value; }
  // Clears m_ready because the stored values have changed.
  void SetValue(uint32_t value) { m_value = value; m_ready = 0; }
  uint32_t GetValue2() const { return m_value2; }
  // Order against m_value is not checked here, so the two setters can be called in either order.
  void SetValue2(uint32_t value) { m_value2 = value; m_ready = 0; }

  static uint32_t Measure(const KVX_FileTask* task);

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

 protected:
  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  uint32_t m_value = 0;
  uint32_t m_value2 = 0;
};
