/*
 * Compares one whole number per file with a stored value, or with a pair of values for KVX_OP_IN
 * and KVX_OP_NI. A derived class supplies MeasureTask; Match hands its result to
 * KVX_RuleCompareNumber, and GetMatchData measures again to show the number. Nothing is computed
 * from the values in advance, so Match reads them directly.
 */
#include "libqvmodel/rules/KVX_SearchRuleCount.h"

#include <cstdio>

#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleCompare.h"

KVX_SearchRuleCount::KVX_SearchRuleCount(uint32_t type, uint32_t defaultOp) : KVX_SearchRuleOp(type, defaultOp) {}

KVX_SearchRuleCount::~KVX_SearchRuleCount() = default;

uint32_t KVX_SearchRuleCount::GetOpMask() const { return KVX_RuleNumberOpMask(); }

int KVX_SearchRuleCount::CheckValues(char* message, size_t size) const {
  // Equal bounds pass, so 5 - 5 is a valid range. For the other operators m_value2 is not looked
  // at.
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && m_value2 < m_value) {
    snprintf(message, size, "The second value is less than the first");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleCount::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  return KVX_RuleCompareNumber(m_op, MeasureTask(task), m_value, m_value2);
}

void KVX_SearchRuleCount::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  *out = KVX_RuleFormatU64(MeasureTask(task));
}

int KVX_SearchRuleCount::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {KVX_RuleFormatU64(m_value), KVX_RuleFormatU64(m_value2)};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleCount::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0, value = 0, value2 = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // Both numbers must be there even for an operator that uses one, matching the pair GetValues
  // writes.
  if (values.values.size() != 2 || !KVX_RuleParseU32(values.values[0], &value) ||
      !KVX_RuleParseU32(values.values[1], &value2)) {
    snprintf(message, size, "two numbers expected");
    return 0;
  }
  m_op = op;
  m_value = value;
  m_value2 = value2;
  m_ready = 0;
  return 1;
}

void KVX_SearchRuleCount::Describe(std::string* out) const {
  DescribeOp(out);
  *out += " " + KVX_RuleFormatU64(m_value);
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) *out += " - " + KVX_RuleFormatU64(m_value2);
}
