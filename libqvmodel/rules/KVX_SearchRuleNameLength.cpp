/*
 * Measures a task's full name in characters, not bytes, through KVX_RuleText::CountChars;
 * MeasureTask passes the number to the count rule, whose first operator is KVX_OP_GT.
 */
#include "libqvmodel/rules/KVX_SearchRuleNameLength.h"

#include <cstring>

#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleText.h"

KVX_SearchRuleNameLength::KVX_SearchRuleNameLength() : KVX_SearchRuleCount(KVX_RULE_NAME_LENGTH, KVX_OP_GT) {}

KVX_SearchRuleNameLength::~KVX_SearchRuleNameLength() = default;

uint32_t KVX_SearchRuleNameLength::Measure(const KVX_FileTask* task) {
  const char* name = task->GetFullName();
  return KVX_RuleText::CountChars(name, strlen(name));
}
