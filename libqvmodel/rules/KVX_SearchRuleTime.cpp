/*
 * Judges a file by one of its dates. Prepare turns the operator, the values and the reference time
 * into one interval of absolute times, m_from included and m_to excluded, and m_outside reverses
 * the answer. Match then needs only two comparisons per file. Ages count local calendar days, not
 * spans of 24 hours, and the interval stays fixed until the next Init.
 */
#include "libqvmodel/rules/KVX_SearchRuleTime.h"

#include <cstdio>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleCompare.h"
#include "libqvmodel/rules/KVX_RuleDescr.h"
#include "libqvmodel/rules/KVX_RuleTime.h"

KVX_SearchRuleTime::KVX_SearchRuleTime(uint32_t ruleType) : KVX_SearchRuleOp(ruleType, KVX_OP_LE) {}

KVX_SearchRuleTime::~KVX_SearchRuleTime() = default;

// The age, date and hour types of one kind read the same date. Any type not named here gets the
// modification date.
uint64_t KVX_SearchRuleTime::GetTaskDate(uint32_t ruleType, const KVX_FileTask* task) {
  const tagKVX_FILE_DATE* date = task->GetFileDate();
  switch (ruleType) {
    case KVX_RULE_ACCESS_AGE:
    case KVX_RULE_ACCESS_DATE:
    case KVX_RULE_ACCESS_HOUR: return date->access;
    case KVX_RULE_CREATION_AGE:
    case KVX_RULE_CREATION_DATE:
    case KVX_RULE_CREATION_HOUR: return date->creation;
    default: return date->modification;
  }
}

uint32_t KVX_SearchRuleTime::GetOpMask() const {
  return KVX_RuleNumberOpMask() | (1u << KVX_OP_TODAY) | (1u << KVX_OP_WEEK) | (1u << KVX_OP_MONTH) |
         (1u << KVX_OP_YEAR) | (1u << KVX_OP_FUTURE);
}

int KVX_SearchRuleTime::CheckValues(char* message, size_t size) const {
  if (m_unit > KVX_TIME_UNIT_MAX) {
    snprintf(message, size, "Invalid time unit - %u", m_unit);
    return 0;
  }
  // In a range the first value is the younger age and the second the older one; swapped values
  // would give an interval that ends before it starts.
  if ((m_op == KVX_OP_IN || m_op == KVX_OP_NI) && m_value2 < m_value) {
    snprintf(message, size, "The second value is less than the first");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleTime::Prepare(uint64_t refTime, KVP_ConfigUser*) {
  uint32_t weekday = 0;
  const int64_t today = KVX_RuleLocalDay(refTime, &weekday, nullptr);
  const int64_t unitDays = KVX_GetTimeUnitDays(m_unit);
  // An age of a days is the local day today - a.
  const int64_t a = static_cast<int64_t>(m_value) * unitDays;
  const int64_t b = static_cast<int64_t>(m_value2) * unitDays;
  auto start = [](int64_t day) { return KVX_RuleLocalDayStart(day); };
  // Where age n ends. A date after the reference time is in the future and
  // younger than any age, so age 0 ends at the reference time, not at
  // midnight: FUTURE and the ages never share a file.
  auto end = [&](int64_t n) { return n == 0 ? refTime + 1 : start(today - n + 1); };
  // Open bounds are the default, since several operators set only one side. They are reset here
  // because Prepare may run again with another operator.
  m_outside = 0;
  m_from = 0;
  m_to = UINT64_MAX;
  switch (m_op) {
    // NE and NI take the interval of EQ and IN and only reverse the answer.
    case KVX_OP_NE: m_outside = 1; [[fallthrough]];
    case KVX_OP_EQ: m_from = start(today - a); m_to = end(a); break;
    // Younger means later, so "less than" moves the lower bound. For 7 days, LT starts at today -
    // 6 and LE at today - 7, both without an upper bound, so dates in the future pass too. GT and
    // GE are their exact opposites.
    case KVX_OP_LT: m_from = end(a); break;
    case KVX_OP_LE: m_from = start(today - a); break;
    case KVX_OP_GT: m_to = start(today - a); break;
    case KVX_OP_GE: m_to = end(a); break;
    case KVX_OP_NI: m_outside = 1; [[fallthrough]];
    // The older age b gives the start and the younger a the end: 2 to 5 days runs from the start
    // of today - 5 up to, but not including, the start of today - 1.
    case KVX_OP_IN: m_from = start(today - b); m_to = end(a); break;
    // The calendar periods run to their own end, not to the reference time, so a file dated later
    // today passes both TODAY and FUTURE.
    case KVX_OP_TODAY: m_from = start(today); m_to = start(today + 1); break;
    // With weekday 3 the week runs from the start of today - 3 up to the start of today + 4.
    case KVX_OP_WEEK: m_from = start(today - weekday); m_to = start(today - weekday + 7); break;
    case KVX_OP_MONTH:
    case KVX_OP_YEAR: {
      int64_t year = 0;
      uint32_t month = 0, day = 0;
      KVX_RuleCivilFromDays(today, &year, &month, &day);
      if (m_op == KVX_OP_MONTH) {
        m_from = start(KVX_RuleDaysFromCivil(year, month, 1));
        // December has no month + 1, so its end is the first of January of the next year.
        m_to = start(month == 12 ? KVX_RuleDaysFromCivil(year + 1, 1, 1) : KVX_RuleDaysFromCivil(year, month + 1, 1));
      } else {
        m_from = start(KVX_RuleDaysFromCivil(year, 1, 1));
        m_to = start(KVX_RuleDaysFromCivil(year + 1, 1, 1));
      }
      break;
    }
    case KVX_OP_FUTURE: m_from = refTime + 1; break;
    // An operator without an interval makes Init fail, and the rule stays unready.
    default: return 0;
  }
  return 1;
}

int KVX_SearchRuleTime::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  const uint64_t date = GetTaskDate(GetRuleType(), task);
  const int inside = date >= m_from && date < m_to;
  return m_outside ? !inside : inside;
}

void KVX_SearchRuleTime::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  char text[KVX_DATE_SIZE];
  *out = KVX_FormatAbsTime(GetTaskDate(GetRuleType(), task), text, sizeof(text));
}

int KVX_SearchRuleTime::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {KVX_RuleFormatU64(m_value), KVX_RuleFormatU64(m_value2)};
  values->hasUnit = 1;
  values->unit = m_unit;
  return 1;
}

int KVX_SearchRuleTime::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0, value = 0, value2 = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  // Both numbers must be present even for operators such as TODAY that ignore them, as GetValues
  // writes both each time.
  if (values.values.size() != 2 || !KVX_RuleParseU32(values.values[0], &value) ||
      !KVX_RuleParseU32(values.values[1], &value2)) {
    snprintf(message, size, "two numbers expected");
    return 0;
  }
  if (values.unit > KVX_TIME_UNIT_MAX) {
    snprintf(message, size, "invalid time unit - %u", values.unit);
    return 0;
  }
  m_op = op;
  m_value = value;
  m_value2 = value2;
  m_unit = values.unit;
  m_ready = 0;
  return 1;
}

void KVX_SearchRuleTime::Describe(std::string* out) const {
  DescribeOp(out);
  // This relies on the operators without numbers being numbered from KVX_OP_TODAY up; one with
  // values placed there would lose them in the text.
  if (m_op >= KVX_OP_TODAY) return;
  *out += " " + KVX_RuleFormatU64(m_value);
  if (m_op == KVX_OP_IN || m_op == KVX_OP_NI) *out += " - " + KVX_RuleFormatU64(m_value2);
  *out += " ";
  *out += KVX_GetTimeUnitName(m_unit);
}
