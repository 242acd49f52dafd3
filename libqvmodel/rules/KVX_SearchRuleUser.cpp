/*
 * Matches a task by its owner's name. SetValues reads the operator and then one name, Prepare
 * hands both to m_matcher, and Match puts the task's owner through that matcher. A changed name
 * clears m_ready, because the matcher was set up with the old text. GetFileInfoFlags asks for the
 * owner data that the match reads.
 */
#include "libqvmodel/rules/KVX_SearchRuleUser.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_Regex.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/rules/KVX_FileTask.h"

KVX_SearchRuleUser::KVX_SearchRuleUser() : KVX_SearchRuleOp(KVX_RULE_USER, KVX_OP_EQ) {}

KVX_SearchRuleUser::~KVX_SearchRuleUser() = default;

void KVX_SearchRuleUser::SetUserName(const char* name) {
  m_ready = 0;
  // Dropped before the checks, so an empty name or a failed allocation leaves the rule without a
  // name, not with the old one.
  m_userName.reset();
  if (name == nullptr || name[0] == 0) return;
  size_t size = strlen(name) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(size));
    return;
  }
  memcpy(copy, name, size);
  // A pattern keeps its case because upper-casing would change its meaning: \d (a digit) would
  // turn into \D (anything but a digit). A file name keeps it because paths can be case-sensitive.
  if (m_op != KVX_OP_REGEX && m_op != KVX_OP_REGEX_FILE) KVX_StrToUpper(copy);
  m_userName.reset(copy);
}

uint32_t KVX_SearchRuleUser::GetOpMask() const { return KVX_RuleText::GetTextOpMask(); }

int KVX_SearchRuleUser::CheckValues(char* message, size_t size) const {
  // A trial compile for the error text alone; the result is not kept, and Prepare passes the text
  // on again.
  if (m_op == KVX_OP_REGEX) {
    char error[KVX_NAME_SIZE] = "";
    if (!KVX_Regex::Compile(GetUserName(), 0, error, sizeof(error))) {
      snprintf(message, size, "Invalid regular expression: %s", error);
      return 0;
    }
  }
  if (m_op == KVX_OP_REGEX_FILE && GetUserName()[0] == 0) {
    snprintf(message, size, "No regular expression file given");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleUser::GetFileInfoFlags(uint32_t* flags) {
  if (flags == nullptr) return 0;
  *flags |= KVX_FILE_INFO_OWNER | KVX_FILE_INFO_DIR_OWNER;
  return 1;
}

int KVX_SearchRuleUser::Prepare(uint64_t, KVP_ConfigUser*) {
  return m_matcher.Init(m_op, GetUserName(), ReadsAsOthers(), GetListCost());
}

const char* KVX_SearchRuleUser::GetOwner(const KVX_FileTask* task) {
  return task->GetTaskType() == KVX_TASK_DIR ? task->GetDirUserName() : task->GetUserName();
}

int KVX_SearchRuleUser::Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const {
  const char* owner = GetOwner(task);
  return m_matcher.Test(owner, strlen(owner), stopEvent, error);
}

void KVX_SearchRuleUser::GetMatchData(const KVX_FileTask* task, std::string* out) const { *out = GetOwner(task); }

int KVX_SearchRuleUser::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {GetUserName()};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleUser::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  if (values.values.size() != 1) {
    snprintf(message, size, "one user name expected");
    return 0;
  }
  // Set before the name, as SetUserName looks at m_op to decide on upper-casing.
  m_op = op;
  SetUserName(values.values[0].c_str());
  return 1;
}

void KVX_SearchRuleUser::Describe(std::string* out) const {
  DescribeOp(out);
  if (m_op != KVX_OP_EMPTY && m_op != KVX_OP_NOTEMPTY) *out += std::string(" \"") + GetUserName() + "\"";
}
