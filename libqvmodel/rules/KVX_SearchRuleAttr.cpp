/*
 * Tests a file's attribute bits against a mask, with EQ and NE as the permitted operators. The
 * mask travels as a single decimal value in the shared rule forms, but is shown as eight
 * hexadecimal digits in descriptions and match data.
 */
#include "libqvmodel/rules/KVX_SearchRuleAttr.h"

#include <cstdio>

#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"

KVX_SearchRuleAttr::KVX_SearchRuleAttr() : KVX_SearchRuleOp(KVX_RULE_ATTRIBUTES, KVX_OP_EQ) {}

KVX_SearchRuleAttr::~KVX_SearchRuleAttr() = default;

uint32_t KVX_SearchRuleAttr::GetOpMask() const { return (1u << KVX_OP_EQ) | (1u << KVX_OP_NE); }

int KVX_SearchRuleAttr::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  // All bits of the mask must be present, and others are ignored. With mask 0x21, a file with 0x20
  // gives 0x20, so EQ fails and NE passes; 0x31 gives 0x21 and EQ passes.
  const int all = (task->GetAttributes() & m_attributes) == m_attributes;
  return m_op == KVX_OP_NE ? !all : all;
}

void KVX_SearchRuleAttr::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  char text[16];
  snprintf(text, sizeof(text), "0x%08" PRIX32, task->GetAttributes());
  *out = text;
}

int KVX_SearchRuleAttr::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {KVX_RuleFormatU64(m_attributes)};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleAttr::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0, attributes = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  if (values.values.size() != 1 || !KVX_RuleParseU32(values.values[0], &attributes)) {
    snprintf(message, size, "attribute bits expected");
    return 0;
  }
  // Reached only once operator and bits have both parsed, so a refusal leaves the rule unchanged.
  m_op = op;
  m_attributes = attributes;
  m_ready = 0;
  return 1;
}

void KVX_SearchRuleAttr::Describe(std::string* out) const {
  char text[16];
  snprintf(text, sizeof(text), " 0x%08" PRIX32, m_attributes);
  DescribeOp(out);
  *out += text;
}
