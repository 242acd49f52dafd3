/*
 * Runs the common course of a rule with an operator and leaves the details to the derived class.
 * Init has IsValid check the operator and then the values, calls Prepare, and only then sets
 * m_ready. DoProcess judges no file before that; it calls Match and, when the caller wants a
 * result, GetMatchData.
 */
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

#include <cerrno>
#include <cstdio>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/rules/KVX_RuleDescr.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

KVX_SearchRuleOp::KVX_SearchRuleOp(uint32_t ruleType, uint32_t op) : KVX_SearchRule(ruleType), m_op(op) {}

KVX_SearchRuleOp::~KVX_SearchRuleOp() = default;

// The test against 32 must come first, since shifting a 32-bit one by 32 or more is undefined.
int KVX_SearchRuleOp::IsOperatorAllowed(uint32_t op) const { return (op < 32 && (GetOpMask() & (1u << op))) ? 1 : 0; }

int KVX_SearchRuleOp::CheckValues(char*, size_t) const { return 1; }

int KVX_SearchRuleOp::Prepare(uint64_t, KVP_ConfigUser*) { return 1; }

int KVX_SearchRuleOp::IsValid(char* message, uint32_t length) {
  char text[KVX_NAME_SIZE] = "";
  int valid = 1;
  if (!IsOperatorAllowed(m_op)) {
    snprintf(text, sizeof(text), "Operator \"%s\" cannot be used with the %s rule",
             m_op < KVX_OP_COUNT ? GetOpDescriptor(m_op) : "?", KVX_GetRuleTypeName(GetRuleType()));
    valid = 0;
  } else if (!CheckValues(text, sizeof(text))) {
    valid = 0;
  }
  // A valid rule empties the message, so no older text stays in the caller's buffer.
  if (message != nullptr && length > 0) KVX_StrnCpy(message, valid ? "" : text, length);
  return valid;
}

int KVX_SearchRuleOp::IsForDirsOnly() {
  return (GetRuleType() == KVX_RULE_DIR_NAME || GetRuleType() == KVX_RULE_DIR_DEPTH) ? 1 : 0;
}

int KVX_SearchRuleOp::GetFileInfoFlags(uint32_t* flags) { return flags != nullptr ? 1 : 0; }

int KVX_SearchRuleOp::Init(KVP_Config*, KVP_ConfigUser* user, KVX_ConfigObj*) {
  // Cleared before the checks, so that a failed second Init leaves the rule unready instead of
  // running on old prepared values.
  m_ready = 0;
  char message[KVX_NAME_SIZE] = "";
  if (!IsValid(message, sizeof(message))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: %s", message);
    return 0;
  }
  // Rules of one list share its reference time and so measure ages from the same moment. Zero
  // means none is set, and the current time is taken.
  uint64_t refTime = GetParent() != nullptr ? GetParent()->GetRefTime() : 0;
  if (refTime == 0) refTime = KVX_GetAbsTime();
  if (!Prepare(refTime, user)) return 0;
  m_ready = 1;
  return 1;
}

int KVX_SearchRuleOp::DoProcess(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t, tagKVX_SEARCH_RESULT* result,
                                uint32_t* error) {
  uint32_t code = 0;
  int match = 0;
  if (task == nullptr) code = EINVAL;
  // A rule that was never readied cannot judge a file.
  else if (!m_ready) code = KVX_ERR_BAD_CONTENT;
  else match = Match(task, stopEvent, &code);
  // A return of 0 means either no match or not judged; only *error and KVX_MATCH_UNTESTED tell
  // them apart. *error is not written on success, so the caller should clear it beforehand.
  if (code != 0) {
    if (error != nullptr) *error = code;
    FillResult(result, KVX_MATCH_UNTESTED, nullptr, 0);
    return 0;
  }
  if (result != nullptr) {
    std::string data;
    GetMatchData(task, &data);
    FillResult(result, match ? KVX_MATCH_YES : KVX_MATCH_NO, data.data(), data.size());
  }
  return match ? 1 : 0;
}

int KVX_SearchRuleOp::ReadOp(const tagKVX_RULE_VALUES& values, uint32_t* op, char* message, size_t size) const {
  uint32_t parsed = GetOpByCodeWord(values.code.c_str());
  // *op is written only for an operator the type takes, so callers can keep their own operator
  // until this succeeds.
  if (parsed >= KVX_OP_COUNT || !IsOperatorAllowed(parsed)) {
    snprintf(message, size, "invalid operator - %.32s", values.code.c_str());
    return 0;
  }
  *op = parsed;
  return 1;
}

KVX_RuleCost* KVX_SearchRuleOp::GetListCost() const {
  return GetParent() != nullptr ? GetParent()->GetCost() : nullptr;
}

void KVX_SearchRuleOp::DescribeOp(std::string* out) const {
  *out = KVX_GetRuleTypeName(GetRuleType());
  out->push_back(' ');
  out->append(m_op < KVX_OP_COUNT ? GetOpDescriptor(m_op) : "?");
}
