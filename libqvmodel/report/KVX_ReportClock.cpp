/*
 * Measures how far a report's time lies ahead of this host's clock and words that, and the effect
 * of the keep number, for the user.
 */
#include "libqvmodel/report/KVX_ReportClock.h"

#include "libplinth/KVX_Time.h"

uint32_t KVX_ReportSecondsAhead(uint64_t absTime, uint64_t now) {
  // Times not in the future leave here, as the unsigned subtraction below would wrap to a huge
  // number.
  if (absTime == 0 || now == 0 || absTime <= now) return 0;
  const uint64_t seconds = (absTime - now) / KVX_ABS_TIME_PER_SECOND;
  if (seconds <= KVX_REPORT_AHEAD_TOLERANCE) return 0;
  return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

namespace {

std::string Count(uint64_t value, const char* unit) {
  return std::to_string(value) + " " + unit + (value == 1 ? "" : "s");
}

}  // namespace

std::string KVX_AheadText(uint32_t seconds) {
  // To the nearest minute, or beyond a day to the nearest hour: the seconds
  // between a report's making and its import do not show.
  const uint64_t unit = seconds >= 86400 ? 3600 : 60;
  // Adding half a unit rounds to the nearest: 86399 seconds become 1440 minutes, shown as "1 day".
  // The sum is 64-bit so that it cannot overflow near the largest input.
  const uint64_t rounded = (static_cast<uint64_t>(seconds) + unit / 2) / unit * unit;
  const uint64_t days = rounded / 86400;
  const uint32_t hours = static_cast<uint32_t>(rounded % 86400 / 3600);
  const uint32_t minutes = static_cast<uint32_t>(rounded % 3600 / 60);
  if (days > 0) return hours > 0 ? Count(days, "day") + " " + Count(hours, "hour") : Count(days, "day");
  if (hours > 0) return minutes > 0 ? Count(hours, "hour") + " " + Count(minutes, "minute") : Count(hours, "hour");
  return Count(minutes, "minute");
}

std::string KVX_PastKeepText(uint32_t keep, uint32_t past) {
  return "The store keeps " + std::to_string(keep) + ": the next run deletes " + std::to_string(past) +
         " of what was brought in first.";
}
