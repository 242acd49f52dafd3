/*
 * Matches a file when one of its times falls within a span of local days. The date texts are kept
 * as given; CheckValues parses them to report errors, and Prepare parses them again to work out
 * the span from m_from up to, but not including, m_to. Match then needs only two comparisons, with
 * m_outside turning the result round. Prepare must run again after a date or the operator changes,
 * because Match never looks at the texts.
 */
#include "libqvmodel/rules/KVX_SearchRuleDate.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCompare.h"
#include "libqvmodel/rules/KVX_RuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"

namespace {

int Digits(const char* text, int count, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  *value = v;
  return 1;
}

// The month must be 1 to 12, which ParseDate has checked, as it indexes the table. By the century
// rule 1900 has 28 days in February and 2000 has 29.
uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static const uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

KVX_SearchRuleDate::KVX_SearchRuleDate(uint32_t ruleType) : KVX_SearchRuleOp(ruleType, KVX_OP_EQ) {
  m_date[0] = 0;
  m_date2[0] = 0;
}

KVX_SearchRuleDate::~KVX_SearchRuleDate() = default;

void KVX_SearchRuleDate::SetDate(const char* date) {
  KVX_StrnCpy(m_date, date, sizeof(m_date));
  m_ready = 0;
}

void KVX_SearchRuleDate::SetDate2(const char* date) {
  KVX_StrnCpy(m_date2, date, sizeof(m_date2));
  m_ready = 0;
}

// The length is tested first, so the fixed positions read after it lie inside the text.
// "2024/02/00" gives 1 to 29 February, "2024/00/00" the whole year; "2024/00/05" is refused, since
// a day needs a month.
int KVX_SearchRuleDate::ParseDate(const char* text, int64_t* first, int64_t* last) {
  uint32_t year = 0, month = 0, day = 0;
  if (text == nullptr || strlen(text) != 10 || text[4] != '/' || text[7] != '/' || !Digits(text, 4, &year) ||
      !Digits(text + 5, 2, &month) || !Digits(text + 8, 2, &day))
    return 0;
  if (year < 1601 || month > 12 || (month == 0 && day != 0)) return 0;
  if (month == 0) {
    *first = KVX_RuleDaysFromCivil(year, 1, 1);
    *last = KVX_RuleDaysFromCivil(year + 1, 1, 1) - 1;
  } else if (day == 0) {
    *first = KVX_RuleDaysFromCivil(year, month, 1);
    *last = *first + DaysInMonth(year, month) - 1;
  } else {
    if (day > DaysInMonth(year, month)) return 0;
    *first = *last = KVX_RuleDaysFromCivil(year, month, day);
  }
  return 1;
}

uint32_t KVX_SearchRuleDate::GetOpMask() const { return KVX_RuleNumberOpMask(); }

int KVX_SearchRuleDate::CheckValues(char* message, size_t size) const {
  int64_t first = 0, last = 0, first2 = 0, last2 = 0;
  if (!ParseDate(m_date, &first, &last)) {
    snprintf(message, size, "Invalid date - %s (YYYY/MM/DD expected)", m_date);
    return 0;
  }
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) {
    if (!ParseDate(m_date2, &first2, &last2)) {
      snprintf(message, size, "Invalid date - %s (YYYY/MM/DD expected)", m_date2);
      return 0;
    }
    // The end of the second date is compared, not its start, so 2024/05/10 to 2024/05/00 is valid
    // and runs from 10 to 31 May.
    if (last2 < first) {
      snprintf(message, size, "The second date is before the first");
      return 0;
    }
  }
  return 1;
}

int KVX_SearchRuleDate::Prepare(uint64_t, KVP_ConfigUser*) {
  int64_t first = 0, last = 0, first2 = 0, last2 = 0;
  if (!ParseDate(m_date, &first, &last)) return 0;
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && !ParseDate(m_date2, &first2, &last2)) return 0;
  // end is the start of the day after the last one, so the whole last day lies before it. For
  // "2024/02/00", KVX_OP_GT begins on 1 March and KVX_OP_LE still takes in 29 February.
  const uint64_t start = KVX_RuleLocalDayStart(first);
  const uint64_t end = KVX_RuleLocalDayStart(last + 1);
  m_outside = 0;
  // These defaults leave the span open on the side that a one-sided operator does not set.
  m_from = 0;
  m_to = UINT64_MAX;
  switch (m_op) {
    case KVX_OP_NE: m_outside = 1; [[fallthrough]];
    case KVX_OP_EQ: m_from = start; m_to = end; break;
    case KVX_OP_LT: m_to = start; break;
    case KVX_OP_GE: m_from = start; break;
    case KVX_OP_LE: m_to = end; break;
    case KVX_OP_GT: m_from = end; break;
    case KVX_OP_NI: m_outside = 1; [[fallthrough]];
    case KVX_OP_IN: m_from = start; m_to = KVX_RuleLocalDayStart(last2 + 1); break;
    default: return 0;
  }
  return 1;
}

int KVX_SearchRuleDate::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  const uint64_t date = KVX_SearchRuleTime::GetTaskDate(GetRuleType(), task);
  const int inside = date >= m_from && date < m_to;
  return m_outside ? !inside : inside;
}

void KVX_SearchRuleDate::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  char text[KVX_DATE_SIZE];
  *out = KVX_FormatAbsTime(KVX_SearchRuleTime::GetTaskDate(GetRuleType(), task), text, sizeof(text));
}

int KVX_SearchRuleDate::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {m_date, m_date2};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleDate::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // Texts that would not fit the members with their terminator are refused here, so SetDate does
  // not have to cut them. Whether they are dates is left to CheckValues, which lets the second
  // stay empty outside ranges.
  if (values.values.size() != 2 || values.values[0].size() >= KVX_DATE_SIZE ||
      values.values[1].size() >= KVX_DATE_SIZE) {
    snprintf(message, size, "two dates expected");
    return 0;
  }
  m_op = op;
  SetDate(values.values[0].c_str());
  SetDate2(values.values[1].c_str());
  return 1;
}

void KVX_SearchRuleDate::Describe(std::string* out) const {
  DescribeOp(out);
  *out += " ";
  *out += m_date;
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) *out += std::string(" - ") + m_date2;
}
