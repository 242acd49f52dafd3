/*
 * Classifies a file by its extension through the built-in classification module and compares the
 * class name with up to two wanted names. Match and GetMatchData share one look-up, so the
 * reported class is the one that was tested. The setters clear m_ready, and SetValues goes through
 * them.
 */
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/rules/KVX_DefaultClsPlugin.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleFileExt.h"

KVX_SearchRuleCategory::KVX_SearchRuleCategory() : KVX_SearchRuleOp(KVX_RULE_CATEGORY, KVX_OP_EQ) {
  m_pluginName[0] = 0;
  m_className[0] = 0;
  m_className2[0] = 0;
}

KVX_SearchRuleCategory::~KVX_SearchRuleCategory() = default;

void KVX_SearchRuleCategory::SetPluginName(const char* name) {
  KVX_StrnCpy(m_pluginName, name, sizeof(m_pluginName));
  m_ready = 0;
}

void KVX_SearchRuleCategory::SetClassName(const char* name) {
  KVX_StrnCpy(m_className, name, sizeof(m_className));
  m_ready = 0;
}

void KVX_SearchRuleCategory::SetClassName2(const char* name) {
  KVX_StrnCpy(m_className2, name, sizeof(m_className2));
  m_ready = 0;
}

uint32_t KVX_SearchRuleCategory::GetOpMask() const { return (1u << KVX_OP_EQ) | (1u << KVX_OP_NE); }

// One class name is enough, in either place, but the plug-in name is required.
int KVX_SearchRuleCategory::CheckValues(char* message, size_t size) const {
  if (m_pluginName[0] == 0 || (m_className[0] == 0 && m_className2[0] == 0)) {
    snprintf(message, size, "A plug-in and a file category are needed");
    return 0;
  }
  return 1;
}

// The name must equal the built-in module's exactly, case included; any other is reported and
// refused.
int KVX_SearchRuleCategory::Prepare(uint64_t, KVP_ConfigUser*) {
  // Only the built-in module exists; no other plug-in can be loaded.
  if (strcmp(m_pluginName, KVX_DefaultClsPlugin::GetPluginName()) != 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: classification plugin not found - %s", m_pluginName);
    return 0;
  }
  return 1;
}

namespace {

// Works from the extension alone: task to extension, extension to class, class to name. The file's
// content is not read.
const char* ClassOf(const KVX_FileTask* task) {
  const char* ext = nullptr;
  size_t length = 0;
  KVX_RuleTaskExt(task, &ext, &length);
  return KVX_DefaultClsPlugin::GetClassName(KVX_DefaultClsPlugin::GetClassByExt(ext, length));
}

}  // namespace

int KVX_SearchRuleCategory::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  const char* name = ClassOf(task);
  // Either name suffices: with "A" and "B" wanted, a file of class "B" passes EQ and fails NE.
  const int found = strcmp(name, m_className) == 0 || strcmp(name, m_className2) == 0;
  return m_op == KVX_OP_NE ? !found : found;
}

void KVX_SearchRuleCategory::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  *out = ClassOf(task);
}

int KVX_SearchRuleCategory::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  // Three values are written even when a class name is empty, because SetValues tells them apart
  // by position and insists on three.
  values->values = {m_pluginName, m_className, m_className2};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleCategory::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  if (values.values.size() != 3) {
    snprintf(message, size, "a plug-in and two class names expected");
    return 0;
  }
  // Operator and count are checked by now, so neither of those refusals leaves the rule half
  // changed.
  m_op = op;
  SetPluginName(values.values[0].c_str());
  SetClassName(values.values[1].c_str());
  SetClassName2(values.values[2].c_str());
  return 1;
}

void KVX_SearchRuleCategory::Describe(std::string* out) const {
  // Shows one class only: the first name if it is set, else the second.
  DescribeOp(out);
  *out += std::string(" \"") + (m_className[0] != 0 ? m_className : m_className2) + "\"";
}
