/*
 * Judges a file task by one of its names. GetSubject picks the text by rule type, and both Match
 * and GetMatchData go through it, so the text reported is the text that was tested. CheckValues
 * looks at the operator's text first, then Prepare hands operator and text to m_matcher, which
 * Match uses for each task. SetText and SetValues clear m_ready, so Init has to run again before
 * the rule judges another file.
 */
#include "libqvmodel/rules/KVX_SearchRuleName.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Regex.h"
#include "libqvmodel/rules/KVX_FileTask.h"

KVX_SearchRuleName::KVX_SearchRuleName(uint32_t ruleType) : KVX_SearchRuleOp(ruleType, KVX_OP_EQ) {}

KVX_SearchRuleName::~KVX_SearchRuleName() = default;

// A null pointer counts as empty text. m_ready is cleared because m_matcher still holds what the
// last Prepare gave it.
void KVX_SearchRuleName::SetText(const char* text) {
  m_text = text != nullptr ? text : "";
  m_ready = 0;
}

uint32_t KVX_SearchRuleName::GetOpMask() const { return KVX_RuleText::GetTextOpMask(); }

int KVX_SearchRuleName::CheckValues(char* message, size_t size) const {
  if (m_op == KVX_OP_REGEX) {
    char error[KVX_NAME_SIZE] = "";
    // This compile only finds errors early, with a message for the user; its result is dropped and
    // Prepare passes the text on again.
    if (!KVX_Regex::Compile(m_text.c_str(), m_text.size(), 0, error, sizeof(error))) {
      snprintf(message, size, "Invalid regular expression: %s", error);
      return 0;
    }
  }
  if (m_op == KVX_OP_REGEX_FILE && m_text.empty()) {
    snprintf(message, size, "No regular expression file given");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleName::Prepare(uint64_t, KVP_ConfigUser*) {
  return m_matcher.Init(m_op, m_text.c_str(), ReadsAsOthers(), GetListCost());
}

// Callers must use *length: for a directory's own name or a base name the text may run on past it.
// The pointer leads into the task's own strings, so it must not outlive them. An unknown rule type
// gives empty text.
void KVX_SearchRuleName::GetSubject(uint32_t ruleType, const KVX_FileTask* task, const char** text, size_t* length) {
  const char* subject = "";
  size_t n = 0;
  switch (ruleType) {
    case KVX_RULE_FILE_NAME:
      subject = task->GetFileName();
      n = strlen(subject);
      break;
    case KVX_RULE_DIR_PATH:
      subject = task->GetDirName();
      n = strlen(subject);
      break;
    case KVX_RULE_FULL_NAME:
      subject = task->GetFullName();
      n = strlen(subject);
      break;
    case KVX_RULE_DIR_NAME:
      if (task->GetTaskType() == KVX_TASK_DIR || (task->GetAttributes() & KVX_ATTR_DIRECTORY)) {
        subject = task->GetFileName();
        n = strlen(subject);
      } else {
        // A file is judged by the name of the directory that holds it.
        const char* dir = task->GetDirName();
        // Trailing slashes are dropped, then start moves back to the slash before the last part:
        // "/home/ann/" gives end 9 and start 6, thus "ann". The root "/" gives an empty name.
        size_t end = strlen(dir);
        while (end > 1 && dir[end - 1] == '/') --end;
        size_t start = end;
        while (start > 0 && dir[start - 1] != '/') --start;
        subject = dir + start;
        n = end - start;
      }
      break;
    case KVX_RULE_BASE_NAME: {
      subject = task->GetFileName();
      n = strlen(subject);
      const char* dot = strrchr(subject, '.');
      // Only the last extension is cut: "a.tar.gz" gives "a.tar". A leading dot (".profile") or a
      // final one ("name.") does not start an extension, so those names stay whole.
      if (dot != nullptr && dot != subject && dot[1] != 0) n = static_cast<size_t>(dot - subject);
      break;
    }
    default:
      break;
  }
  *text = subject;
  *length = n;
}

int KVX_SearchRuleName::Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const {
  const char* subject = nullptr;
  size_t length = 0;
  GetSubject(GetRuleType(), task, &subject, &length);
  return m_matcher.Test(subject, length, stopEvent, error);
}

void KVX_SearchRuleName::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  const char* subject = nullptr;
  size_t length = 0;
  GetSubject(GetRuleType(), task, &subject, &length);
  out->assign(subject, length);
}

int KVX_SearchRuleName::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {m_text};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleName::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // Both checks come before the first assignment, so refused values leave the rule as it was.
  if (values.values.size() != 1) {
    snprintf(message, size, "one text value expected");
    return 0;
  }
  m_op = op;
  SetText(values.values[0].c_str());
  return 1;
}

void KVX_SearchRuleName::Describe(std::string* out) const {
  DescribeOp(out);
  // These two operators compare with no text, so none is shown.
  if (m_op != KVX_OP_EMPTY && m_op != KVX_OP_NOTEMPTY) *out += " \"" + m_text + "\"";
}
