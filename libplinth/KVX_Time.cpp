/*
 * Converts between the system clock, Unix time, absolute times and local date and time fields, and
 * writes those fields as text. A formatter gets its fields from the caller or through
 * KVX_ConvertAbsTime, builds the text with DateText and TimeText, and lets Emit copy it into the
 * caller's buffer. KVX_LocalToAbsTime goes the other way through mktime. Local fields follow the
 * process's time zone, which the C library holds.
 */
#include "libplinth/KVX_Time.h"

#include <ctime>
#include <limits>
#include <string>

#include "libplinth/KVX_Text.h"

namespace {

// Times KVX_ABS_TIME_PER_SECOND this is KVX_UNIX_EPOCH_ABS_TIME; the two constants must stay in
// step.
constexpr int64_t kEpochSeconds = 11644473600;  // 1601-01-01 .. 1970-01-01

// Two-or-more digit, locale-free decimal.
void AppendNumber(std::string& out, uint32_t value, int width) {
  char digits[16];
  int n = 0;
  // Digits come out last first and are pushed back in reverse below. The test at the end gives 0
  // its one digit. width is a minimum: 7 at width 2 gives "07", while a five-digit year stays
  // whole.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n) out.push_back(digits[--n]);
}

const char* Emit(const std::string& text, char* buf, size_t size) {
  if (!buf || size == 0) return "";
  KVX_StrnCpy(buf, text.c_str(), size);
  return buf;
}

std::string DateText(const tagKVX_DATE& date, uint32_t mode, const char* separator) {
  const char* sep = separator ? separator : "";
  std::string out;
  auto year = [&] { AppendNumber(out, date.year, 4); };
  auto month = [&] { AppendNumber(out, date.month, 2); };
  auto day = [&] { AppendNumber(out, date.day, 2); };
  switch (mode) {
    case 1: day(); out += sep; month(); out += sep; year(); break;
    case 2: month(); out += sep; day(); out += sep; year(); break;
    default: year(); out += sep; month(); out += sep; day(); break;
  }
  return out;
}

std::string TimeText(const tagKVX_TIME& time, const char* separator) {
  const char* sep = separator ? separator : "";
  std::string out;
  AppendNumber(out, time.hour, 2);
  out += sep;
  AppendNumber(out, time.minute, 2);
  out += sep;
  AppendNumber(out, time.second, 2);
  return out;
}

void Now(tagKVX_DATE* date, tagKVX_TIME* time) {
  // The callers pass unset variables, so a failed conversion must still fill them before they are
  // formatted.
  if (!KVX_ConvertAbsTime(KVX_GetAbsTime(), date, time)) {
    if (date) *date = tagKVX_DATE{1970, 1, 1};
    if (time) *time = tagKVX_TIME{0, 0, 0, 0};
  }
}

}  // namespace

uint64_t KVX_UnixToAbsTime(int64_t seconds, uint32_t nanoseconds) {
  // Any earlier time would make the sum below wrap round to a huge value.
  if (seconds < -kEpochSeconds) return 0;
  // Unsigned sum: cannot overflow for any int64_t at or after 1601.
  uint64_t since1601 = static_cast<uint64_t>(seconds) + static_cast<uint64_t>(kEpochSeconds);
  // The limit leaves room for the largest fraction, 9999999 units, so the product and sum in the
  // last line cannot overflow.
  if (since1601 > (std::numeric_limits<uint64_t>::max() - 9999999) / KVX_ABS_TIME_PER_SECOND)
    return std::numeric_limits<uint64_t>::max();
  // Clamped so that the fraction never carries into the next second: 999999999 / 100 is 9999999,
  // one unit short of it.
  if (nanoseconds > 999999999) nanoseconds = 999999999;
  return since1601 * KVX_ABS_TIME_PER_SECOND + nanoseconds / 100;
}

int64_t KVX_AbsTimeToUnix(uint64_t absTime, uint32_t* nanoseconds) {
  // The count is unsigned, so the remainder is never negative, even before 1970. Half a second
  // before the epoch, 116444735995000000, gives 500000000 here and -1 as the seconds.
  if (nanoseconds) *nanoseconds = static_cast<uint32_t>(absTime % KVX_ABS_TIME_PER_SECOND) * 100;
  return static_cast<int64_t>(absTime / KVX_ABS_TIME_PER_SECOND) - kEpochSeconds;
}

uint64_t KVX_GetAbsTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return KVX_UnixToAbsTime(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

int KVX_ConvertAbsTime(uint64_t absTime, tagKVX_DATE* date, tagKVX_TIME* time) {
  uint32_t nanoseconds = 0;
  time_t seconds = static_cast<time_t>(KVX_AbsTimeToUnix(absTime, &nanoseconds));
  struct tm local;
  // On failure neither date nor time has been touched.
  if (!localtime_r(&seconds, &local)) return 0;
  if (date) {
    date->year = static_cast<uint16_t>(local.tm_year + 1900);
    date->month = static_cast<uint16_t>(local.tm_mon + 1);
    date->day = static_cast<uint16_t>(local.tm_mday);
  }
  if (time) {
    time->hour = static_cast<uint16_t>(local.tm_hour);
    time->minute = static_cast<uint16_t>(local.tm_min);
    time->second = static_cast<uint16_t>(local.tm_sec);
    time->millisecond = static_cast<uint16_t>(nanoseconds / 1000000);
  }
  return 1;
}

uint64_t KVX_LocalToAbsTime(const tagKVX_DATE* date, const tagKVX_TIME* time) {
  if (date == nullptr || date->year < 1601 || date->month < 1 || date->month > 12 || date->day < 1 || date->day > 31)
    return 0;
  struct tm parts = {};
  parts.tm_year = date->year - 1900;
  parts.tm_mon = date->month - 1;
  parts.tm_mday = date->day;
  if (time != nullptr) {
    parts.tm_hour = time->hour;
    parts.tm_min = time->minute;
    parts.tm_sec = time->second;
  }
  // Daylight saving time first: in the repeated hour that is the earlier pass.
  parts.tm_isdst = 1;
  // mktime rewrites the fields it is given, so each attempt works on a copy and parts keeps what
  // the caller asked for.
  struct tm probe = parts;
  time_t seconds = mktime(&probe);
  // The first answer stands only if daylight saving time really applies then and the hour came
  // back unchanged. A winter time fails this test, and the second attempt leaves the choice to the
  // C library with tm_isdst = -1.
  if (seconds == static_cast<time_t>(-1) || probe.tm_isdst <= 0 || probe.tm_hour != parts.tm_hour) {
    probe = parts;
    probe.tm_isdst = -1;
    seconds = mktime(&probe);
  }
  if (seconds == static_cast<time_t>(-1)) return 0;
  // A millisecond field of 1000 or more counts as 0 instead of spilling into the next second. A
  // null time means midnight, as parts starts zeroed.
  const uint32_t ms = time != nullptr && time->millisecond < 1000 ? time->millisecond : 0;
  return KVX_UnixToAbsTime(seconds, ms * 1000000u);
}

int KVX_GetCurrentDate(tagKVX_DATE* date) {
  if (!date) return 0;
  // Unlike Now, this puts no substitute date in place when the conversion fails; the caller sees
  // the 0.
  return KVX_ConvertAbsTime(KVX_GetAbsTime(), date, nullptr);
}

const char* KVX_GetDateString(char* buf, size_t size) { return KVX_GetDateStringEx(buf, size, "-"); }

const char* KVX_GetDateStringEx(char* buf, size_t size, const char* separator) {
  tagKVX_DATE date;
  Now(&date, nullptr);
  return Emit(DateText(date, 0, separator), buf, size);
}

const char* KVX_GetTimeString(char* buf, size_t size) {
  tagKVX_TIME time;
  Now(nullptr, &time);
  return Emit(TimeText(time, ":"), buf, size);
}

const char* KVX_GetDateTimeStringEx(char* buf, size_t size, const char* dateSeparator,
                                    const char* timeSeparator) {
  tagKVX_DATE date;
  tagKVX_TIME time;
  // Both parts come from one clock reading. Two readings around midnight could join the old date
  // to the new time.
  Now(&date, &time);
  return Emit(DateText(date, 0, dateSeparator) + " " + TimeText(time, timeSeparator), buf, size);
}

const char* KVX_FormatDateString(const tagKVX_DATE* date, uint32_t mode, const char* separator,
                                 char* buf, size_t size) {
  // Emitting the empty text clears buf, so a caller that prints it does not see what it held
  // before.
  if (!date) return Emit("", buf, size);
  return Emit(DateText(*date, mode, separator), buf, size);
}

const char* KVX_FormatTimeString(const tagKVX_TIME* time, char* buf, size_t size) {
  if (!time) return Emit("", buf, size);
  return Emit(TimeText(*time, ":"), buf, size);
}

const char* KVX_FormatAbsTime(uint64_t absTime, char* buf, size_t size) {
  return KVX_FormatAbsTimeEx(absTime, 0, "-", buf, size);
}

const char* KVX_FormatAbsTimeEx(uint64_t absTime, uint32_t mode, const char* dateSeparator,
                                char* buf, size_t size) {
  tagKVX_DATE date;
  tagKVX_TIME time;
  // date and time are unset after a failure and must not be formatted.
  if (!KVX_ConvertAbsTime(absTime, &date, &time)) return Emit("", buf, size);
  return Emit(DateText(date, mode, dateSeparator) + " " + TimeText(time, ":"), buf, size);
}
