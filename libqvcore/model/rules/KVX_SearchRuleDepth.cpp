/*
 * Compares how many folders deep a task lies with one or two numbers, using the operator kept by
 * the base class. Match and GetMatchData both go through Measure, so the depth reported is the one
 * that was tested. SetValues parses text into the operator and numbers, and GetValues writes them
 * back in the same two-value order.
 */
#include "libqvcore/model/rules/KVX_SearchRuleDepth.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_FileInfo.h"
#include "libqvcore/model/rules/KVX_FileTask.h"
#include "libqvcore/model/rules/KVX_RuleCodec.h"
#include "libqvcore/model/rules/KVX_RuleCompare.h"

KVX_SearchRuleDepth::KVX_SearchRuleDepth() : KVX_SearchRuleOp(KVX_RULE_DIR_DEPTH, KVX_OP_LE) {}

KVX_SearchRuleDepth::~KVX_SearchRuleDepth() = default;

uint32_t KVX_SearchRuleDepth::Measure(const KVX_FileTask* task) {
  // A directory is measured by its own full name, any other task by its directory name.
  const int isDir = task->GetTaskType() == KVX_TASK_DIR || (task->GetAttributes() & KVX_ATTR_DIRECTORY);
  const char* path = isDir ? task->GetFullName() : task->GetDirName();
  const char* root = task->GetScanRoot();
  // Trailing slashes are dropped but a lone "/" is kept. Root "/data/" gives length 5, so
  // "/data/a/b" leaves "/a/b", depth 2, while "/database/x" fails the component test and counts 2
  // from "/".
  size_t rootLength = strlen(root);
  while (rootLength > 1 && root[rootLength - 1] == '/') --rootLength;
  // Below the root only when the root is a whole-component prefix of the path;
  // otherwise the depth counts from "/".
  const char* rest = path;
  if (rootLength > 0 && strncmp(path, root, rootLength) == 0 &&
      (path[rootLength] == 0 || path[rootLength] == '/' || root[rootLength - 1] == '/'))
    rest = path + rootLength;
  uint32_t depth = 0;
  // Runs of slashes count as one separator, and a path equal to the root gives 0.
  for (const char* p = rest; *p != 0;) {
    while (*p == '/') ++p;
    if (*p == 0) break;
    ++depth;
    while (*p != 0 && *p != '/') ++p;
  }
  return depth;
}

uint32_t KVX_SearchRuleDepth::GetOpMask() const { return KVX_RuleNumberOpMask(); }

int KVX_SearchRuleDepth::CheckValues(char* message, size_t size) const {
  // Equal bounds pass; other operators ignore the second value's order.
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && m_value2 < m_value) {
    snprintf(message, size, "The second value is less than the first");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleDepth::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  return KVX_RuleCompareNumber(m_op, Measure(task), m_value, m_value2);
}

void KVX_SearchRuleDepth::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  *out = KVX_RuleFormatU64(Measure(task));
}

int KVX_SearchRuleDepth::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {KVX_RuleFormatU64(m_value), KVX_RuleFormatU64(m_value2)};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleDepth::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0, value = 0, value2 = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // Both numbers are required even for single-value operators. Parsing into locals leaves the rule
  // unchanged on failure.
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

void KVX_SearchRuleDepth::Describe(std::string* out) const {
  DescribeOp(out);
  *out += " " + KVX_RuleFormatU64(m_value);
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) *out += " - " + KVX_RuleFormatU64(m_value2);
}
