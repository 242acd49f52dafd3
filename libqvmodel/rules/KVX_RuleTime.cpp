/*
 * Converts between absolute times, local days and calendar dates. Days are counted from 1970-01-01
 * as day 0 and are negative before it. KVX_RuleLocalDay turns a time into its day, and
 * KVX_RuleLocalDayStart turns a day back into the time it begins, by way of a calendar date,
 * because mktime applies the time zone to one. The two calendar functions are plain arithmetic and
 * undo each other.
 */
#include "libqvmodel/rules/KVX_RuleTime.h"

#include <ctime>

#include "libplinth/KVX_Time.h"

namespace {

// Beyond these days a range end is open: no file has such a date.
constexpr int64_t kFirstDay = -134774;   // 1601-01-01
constexpr int64_t kLastDay = 10000000;   // about the year 29349

}  // namespace

int64_t KVX_RuleDaysFromCivil(int64_t year, uint32_t month, uint32_t day) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 gives year 1969, era 4,
  // yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void KVX_RuleCivilFromDays(int64_t days, int64_t* year, uint32_t* month, uint32_t* day) {
  days += 719468;
  // Rounds down for negative counts too: -1 gives era -1, where plain division would give 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

int64_t KVX_RuleLocalDay(uint64_t absTime, uint32_t* weekday, uint32_t* secondsOfDay) {
  time_t seconds = static_cast<time_t>(KVX_AbsTimeToUnix(absTime));
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) {
    // Outside what the C library handles: count UTC days.
    int64_t s = static_cast<int64_t>(seconds);
    // Rounds down, so s = -1 gives day -1 and second 86399.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    // Weekday 0 is Monday: day 0 was a Thursday and gives 3.
    if (weekday != nullptr) *weekday = static_cast<uint32_t>(((days % 7) + 7 + 3) % 7);
    if (secondsOfDay != nullptr) *secondsOfDay = static_cast<uint32_t>(s - days * 86400);
    return days;
  }
  int64_t days = KVX_RuleDaysFromCivil(static_cast<int64_t>(local.tm_year) + 1900,
                                       static_cast<uint32_t>(local.tm_mon + 1),
                                       static_cast<uint32_t>(local.tm_mday));
  // tm_wday starts at Sunday, so its 0 becomes 6.
  if (weekday != nullptr) *weekday = static_cast<uint32_t>((local.tm_wday + 6) % 7);
  if (secondsOfDay != nullptr)
    *secondsOfDay = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return days;
}

// A local day can last 23 or 25 hours, so a day's end is the start of day + 1 and not 86400
// seconds later.
uint64_t KVX_RuleLocalDayStart(int64_t day) {
  if (day <= kFirstDay) return 0;
  if (day >= kLastDay) return UINT64_MAX;
  int64_t year = 0;
  uint32_t month = 0, mday = 0;
  KVX_RuleCivilFromDays(day, &year, &month, &mday);
  struct tm local {};
  local.tm_year = static_cast<int>(year - 1900);
  local.tm_mon = static_cast<int>(month - 1);
  local.tm_mday = static_cast<int>(mday);
  // A negative value makes mktime work out whether summer time applies on that date.
  local.tm_isdst = -1;
  time_t seconds = mktime(&local);
  // When mktime fails, midnight UTC of that day is used.
  if (seconds == static_cast<time_t>(-1)) seconds = static_cast<time_t>(day * 86400);
  return KVX_UnixToAbsTime(static_cast<int64_t>(seconds), 0);
}
