/*
 * Compares a file's size with one or two sizes given in a unit. The values stay in the user's unit
 * for GetValues and Describe, while Prepare turns them into bytes once, so that Match compares
 * plain byte counts. Any change to operator, values or unit clears m_ready, because the byte
 * counts would no longer fit.
 */
#include "libqvmodel/rules/KVX_SearchRuleSize.h"

#include <cstdio>

#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleCompare.h"
#include "libqvmodel/rules/KVX_RuleDescr.h"

namespace {

// Each unit step is a factor of 1024, so 3 in unit 2 is 3 << 20 = 3145728 bytes. A product too big
// for 64 bits becomes UINT64_MAX instead of wrapping to a small size. The unit must already be
// checked: at most 4 keeps the shift at 40 or less.
uint64_t ToBytes(uint64_t value, uint32_t unit) {
  const uint32_t shift = 10 * unit;
  if (shift > 0 && value > (UINT64_MAX >> shift)) return UINT64_MAX;
  return value << shift;
}

}  // namespace

KVX_SearchRuleSize::KVX_SearchRuleSize() : KVX_SearchRuleOp(KVX_RULE_SIZE, KVX_OP_GT) {}

KVX_SearchRuleSize::~KVX_SearchRuleSize() = default;

uint32_t KVX_SearchRuleSize::GetOpMask() const {
  return KVX_RuleNumberOpMask() | (1u << KVX_OP_EMPTY) | (1u << KVX_OP_NOTEMPTY);
}

int KVX_SearchRuleSize::CheckValues(char* message, size_t size) const {
  if (m_unit > KVX_SIZE_UNIT_MAX) {
    snprintf(message, size, "Invalid size unit - %u", m_unit);
    return 0;
  }
  // Comparing the raw values is enough, since both share one unit and ToBytes keeps their order.
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && m_value2 < m_value) {
    snprintf(message, size, "The second size is less than the first");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleSize::Prepare(uint64_t, KVP_ConfigUser*) {
  m_bytes = ToBytes(m_value, m_unit);
  m_bytes2 = ToBytes(m_value2, m_unit);
  return 1;
}

int KVX_SearchRuleSize::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  return KVX_RuleCompareNumber(m_op, task->GetSize(), m_bytes, m_bytes2);
}

void KVX_SearchRuleSize::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  *out = KVX_RuleFormatU64(task->GetSize());
}

int KVX_SearchRuleSize::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {KVX_RuleFormatU64(m_value), KVX_RuleFormatU64(m_value2)};
  values->hasUnit = 1;
  values->unit = m_unit;
  return 1;
}

int KVX_SearchRuleSize::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  uint64_t value = 0, value2 = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // Two values are required even for operators that use one or none, matching what GetValues
  // writes. Their order is not checked here but in CheckValues, when the rule is validated.
  if (values.values.size() != 2 || !KVX_RuleParseU64(values.values[0], &value) ||
      !KVX_RuleParseU64(values.values[1], &value2)) {
    snprintf(message, size, "two sizes expected");
    return 0;
  }
  if (values.unit > KVX_SIZE_UNIT_MAX) {
    snprintf(message, size, "invalid size unit - %u", values.unit);
    return 0;
  }
  // Nothing is assigned until each part has been accepted, so a refused set of values changes
  // nothing.
  m_op = op;
  m_value = value;
  m_value2 = value2;
  m_unit = values.unit;
  m_ready = 0;
  return 1;
}

void KVX_SearchRuleSize::Describe(std::string* out) const {
  DescribeOp(out);
  if (m_op == KVX_OP_EMPTY || m_op == KVX_OP_NOTEMPTY) return;
  *out += " " + KVX_RuleFormatU64(m_value);
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) *out += " - " + KVX_RuleFormatU64(m_value2);
  *out += " ";
  *out += KVX_GetSizeUnitName(m_unit);
}
