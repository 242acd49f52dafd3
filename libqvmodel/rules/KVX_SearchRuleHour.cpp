/*
 * Matches a file by the local time of day of one of its dates. The bounds are kept as text and
 * turned into seconds since midnight by Prepare, which must run before Match; Match reads only
 * those seconds. CheckValues and Prepare parse the second time just for the two range operators,
 * so it may stay empty with the others. GetValues and SetValues carry both texts whatever the
 * operator.
 */
#include "libqvmodel/rules/KVX_SearchRuleHour.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Text.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCompare.h"
#include "libqvmodel/rules/KVX_RuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"

KVX_SearchRuleHour::KVX_SearchRuleHour(uint32_t ruleType) : KVX_SearchRuleOp(ruleType, KVX_OP_IN) {
  m_from[0] = 0;
  m_to[0] = 0;
}

KVX_SearchRuleHour::~KVX_SearchRuleHour() = default;

void KVX_SearchRuleHour::SetTimeFrom(const char* time) {
  KVX_StrnCpy(m_from, time, sizeof(m_from));
  // m_fromSeconds still belongs to the previous text until Prepare parses the new one, so the rule
  // no longer counts as ready.
  m_ready = 0;
}

void KVX_SearchRuleHour::SetTimeTo(const char* time) {
  KVX_StrnCpy(m_to, time, sizeof(m_to));
  m_ready = 0;
}

int KVX_SearchRuleHour::ParseTime(const char* text, uint32_t* seconds) {
  // The length test comes first, so the fixed positions read below all lie inside the text.
  if (text == nullptr || strlen(text) != 8 || text[2] != ':' || text[5] != ':') return 0;
  uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    // The two-digit fields start at offsets 0, 3 and 6.
    const char* p = text + i * 3;
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return 0;
    parts[i] = static_cast<uint32_t>((p[0] - '0') * 10 + (p[1] - '0'));
  }
  // 24:00:00 is refused; the last time accepted is 23:59:59, which gives 86399.
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return 0;
  *seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return 1;
}

uint32_t KVX_SearchRuleHour::GetOpMask() const { return KVX_RuleNumberOpMask(); }

int KVX_SearchRuleHour::CheckValues(char* message, size_t size) const {
  uint32_t seconds = 0;
  if (!ParseTime(m_from, &seconds)) {
    snprintf(message, size, "Invalid time - %s (HH:MM:SS expected)", m_from);
    return 0;
  }
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && !ParseTime(m_to, &seconds)) {
    snprintf(message, size, "Invalid time - %s (HH:MM:SS expected)", m_to);
    return 0;
  }
  return 1;
}

int KVX_SearchRuleHour::Prepare(uint64_t, KVP_ConfigUser*) {
  if (!ParseTime(m_from, &m_fromSeconds)) return 0;
  // Without a range operator both bounds are the same second.
  m_toSeconds = m_fromSeconds;
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && !ParseTime(m_to, &m_toSeconds)) return 0;
  return 1;
}

int KVX_SearchRuleHour::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  uint32_t seconds = 0;
  KVX_RuleLocalDay(KVX_SearchRuleTime::GetTaskDate(GetRuleType(), task), nullptr, &seconds);
  // A range past midnight has its start above its end: 22:00:00 to 01:59:59 is 79200 to 7199.
  // 23:30:00 (84600) is inside by the first test, 01:00:00 (3600) by the second, and 12:00:00
  // (43200) by neither.
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && m_fromSeconds > m_toSeconds) {
    const int inside = seconds >= m_fromSeconds || seconds <= m_toSeconds;
    return m_op == KVX_OP_IN ? inside : !inside;
  }
  return KVX_RuleCompareNumber(m_op, seconds, m_fromSeconds, m_toSeconds);
}

void KVX_SearchRuleHour::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  uint32_t seconds = 0;
  KVX_RuleLocalDay(KVX_SearchRuleTime::GetTaskDate(GetRuleType(), task), nullptr, &seconds);
  char text[16];
  snprintf(text, sizeof(text), "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  *out = text;
}

int KVX_SearchRuleHour::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {m_from, m_to};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleHour::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // The texts are only measured here, so neither is cut when stored; whether they are times is
  // left to CheckValues and Prepare. Nothing changes until both checks have passed.
  if (values.values.size() != 2 || values.values[0].size() >= KVX_DATE_SIZE ||
      values.values[1].size() >= KVX_DATE_SIZE) {
    snprintf(message, size, "two times expected");
    return 0;
  }
  m_op = op;
  SetTimeFrom(values.values[0].c_str());
  SetTimeTo(values.values[1].c_str());
  return 1;
}

void KVX_SearchRuleHour::Describe(std::string* out) const {
  DescribeOp(out);
  *out += " ";
  *out += m_from;
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) *out += std::string(" - ") + m_to;
}
