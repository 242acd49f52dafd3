#pragma once
// Local calendar arithmetic of the date and time rules. Day numbers count
// local calendar days from 1970-01-01 (negative before it); a rule turns its
// operator into a range of absolute times once, at Init, so that testing a
// file is a comparison and never a time zone look-up.
#include <cstdint>

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t KVX_RuleDaysFromCivil(int64_t year, uint32_t month, uint32_t day);
void KVX_RuleCivilFromDays(int64_t days, int64_t* year, uint32_t* month, uint32_t* day);

// The local calendar day of an absolute time; *weekday (0 Monday ... 6
// Sunday) and *secondsOfDay (local time of day) when asked.
int64_t KVX_RuleLocalDay(uint64_t absTime, uint32_t* weekday, uint32_t* secondsOfDay);

// Absolute time of the local start of a day; clamped to 0 before 1601 and to
// the largest time far in the future.
uint64_t KVX_RuleLocalDayStart(int64_t day);
