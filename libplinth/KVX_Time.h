#pragma once
// Absolute times and their texts. An absolute time counts 100 ns since
// 1601-01-01 UTC; texts show local time and never depend on the locale.
#include <cstddef>
#include <cstdint>

struct tagKVX_DATE {
  uint16_t year;
  uint16_t month;  // 1-12
  uint16_t day;    // 1-31
};

struct tagKVX_TIME {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t KVX_UNIX_EPOCH_ABS_TIME = 116444736000000000ull;
constexpr uint64_t KVX_ABS_TIME_PER_SECOND = 10000000ull;

// Unix time to absolute time; times before 1601 give 0, beyond the range the maximum.
uint64_t KVX_UnixToAbsTime(int64_t seconds, uint32_t nanoseconds);
// Absolute time to Unix seconds (floor) and, when asked, the nanoseconds within that second.
int64_t KVX_AbsTimeToUnix(uint64_t absTime, uint32_t* nanoseconds = nullptr);

uint64_t KVX_GetAbsTime();
// Splits an absolute time into local date and time; either out may be null. 1 or 0.
int KVX_ConvertAbsTime(uint64_t absTime, tagKVX_DATE* date, tagKVX_TIME* time);
int KVX_GetCurrentDate(tagKVX_DATE* date);
// A local date and time of this process's time zone as an absolute time (an
// hour repeated when daylight saving ends reads as its first pass); 0 when
// they name no time.
uint64_t KVX_LocalToAbsTime(const tagKVX_DATE* date, const tagKVX_TIME* time);

// The formatters write into buf (cut to size, always terminated) and return buf,
// or "" when buf is null or size is 0, so they can go straight into a printf.
// Date modes: 1 day-month-year, 2 month-day-year, any other year-month-day.
const char* KVX_GetDateString(char* buf, size_t size);                             // "YYYY-MM-DD"
const char* KVX_GetDateStringEx(char* buf, size_t size, const char* separator);    // today
const char* KVX_GetTimeString(char* buf, size_t size);                             // "HH:MM:SS"
const char* KVX_GetDateTimeStringEx(char* buf, size_t size, const char* dateSeparator,
                                    const char* timeSeparator);  // "2026-10-12 103005"
const char* KVX_FormatDateString(const tagKVX_DATE* date, uint32_t mode, const char* separator,
                                 char* buf, size_t size);
const char* KVX_FormatTimeString(const tagKVX_TIME* time, char* buf, size_t size);
const char* KVX_FormatAbsTime(uint64_t absTime, char* buf, size_t size);  // "YYYY-MM-DD HH:MM:SS"
const char* KVX_FormatAbsTimeEx(uint64_t absTime, uint32_t mode, const char* dateSeparator,
                                char* buf, size_t size);
