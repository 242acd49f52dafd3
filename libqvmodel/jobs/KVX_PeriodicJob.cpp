/*
 * Works out when a periodic job is due, and stores and restores its schedule. Elapsed-time jobs
 * wait on the steady clock through m_dueSteady, while calendar jobs wait for a local time of day
 * held in m_nextStart. IsReady and BuildStatusString both go through CalcTimeLeft, which first
 * calls Settle to bring the planned start into line with the clocks; Reset moves the plan on to
 * the following start. Jobs share one process-wide record of the last wall clock step, guarded by
 * a mutex.
 */
#include "libqvmodel/jobs/KVX_PeriodicJob.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <mutex>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_ObjectMark.h"

namespace {

constexpr char kEnabled[] = "Enabled";
constexpr char kRunning[] = "Running";
constexpr char kStartNow[] = "StartNow";
constexpr char kJobId[] = "JobId";
constexpr char kJobName[] = "JobName";
constexpr char kTimeUnits[] = "TimeUnits";
constexpr char kTimeValue[] = "TimeValue";
constexpr char kDayOfWeek[] = "DayOfWeek";
constexpr char kTimeOfDay[] = "TimeOfDay";
constexpr char kStartMode[] = "StartMode";
constexpr char kNextStart[] = "NextStart";
constexpr char kScheduledCommands[] = "ScheduledCommands";
constexpr char kCommandId[] = "CommandId";

// A tick is 100 ns, the unit Now() gets by dividing steady nanoseconds by 100, so 10000 of them
// make a millisecond.
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerMinute = 60 * KVX_ABS_TIME_PER_SECOND;

// The whole text must be a decimal number that fits 32 bits: "", "-1", "12a" and "4294967296" all
// fail. "12a" still leaves 12 in *value, so callers must check the result first.
int ParseNumber(const char* text, uint32_t* value) {
  const char* end = text + strlen(text);
  std::from_chars_result result = std::from_chars(text, end, *value);
  return text != end && result.ec == std::errc() && result.ptr == end ? 1 : 0;
}

// Calendar days since 1970-01-01 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  year -= month <= 2;
  // Rounds down for negative years too, where plain division would round towards zero.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // Day of the March-based year: 1 March gives 0, and 29 February gives 337 + 28 = 365.
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
  // 1970-01-01 the era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days passed so far in the era, so that dividing by 365 gives a year from 0
  // to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0, so 10 and 11 are January and February, which the last line
  // moves into the next calendar year.
  const unsigned mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*month <= 2));
}

// 0 Sunday ... 6 Saturday.
int WeekdayOfDays(int64_t days) { return static_cast<int>(((days % 7 + 7) % 7 + 4) % 7); }

// The local calendar day of an absolute time, as days since 1970-01-01.
int64_t LocalDay(uint64_t absTime) {
  time_t seconds = static_cast<time_t>(KVX_AbsTimeToUnix(absTime));
  struct tm local {};
  localtime_r(&seconds, &local);
  return DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                       static_cast<unsigned>(local.tm_mday));
}

// The instant a local clock shows hour:minute on that day. A time the clock
// skips (spring) maps to the instant it would show one gap later (02:30 runs
// at 03:30); a time it shows twice (autumn) maps to the first.
uint64_t LocalToAbs(int64_t days, int hour, int minute) {
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  bool found = false;
  time_t first = 0;
  time_t latest = 0;
  bool any = false;
  // Asks mktime to read the same clock time with daylight saving unknown, off and on, because a
  // time shown twice has two instants and a single call returns just one of them.
  for (int isDst : {-1, 0, 1}) {
    // Built anew on each pass, since mktime rewrites the fields it is given.
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = isDst;
    time_t seconds = mktime(&fields);
    struct tm back {};
    if (localtime_r(&seconds, &back) == nullptr) continue;
    if (!any || seconds > latest) latest = seconds;
    any = true;
    // Only a reading that converts back to the same date and minute is a time the clock really
    // shows; in a spring gap none does, and found stays false.
    if (back.tm_year == year - 1900 && back.tm_mon == month - 1 && back.tm_mday == day &&
        back.tm_hour == hour && back.tm_min == minute) {
      if (!found || seconds < first) first = seconds;
      found = true;
    }
  }
  // In a gap, the reading with the offset from before the change is the later one.
  time_t chosen = found ? first : latest;
  return KVX_UnixToAbsTime(static_cast<int64_t>(chosen), 0);
}

}  // namespace

// The name goes in last, because SetDefaults empties it.
KVX_PeriodicJob::KVX_PeriodicJob(const char* name) {
  SetDefaults();
  SetJobName(name);
}

KVX_PeriodicJob::~KVX_PeriodicJob() = default;

KVX_PeriodicJob::KVX_PeriodicJob(const KVX_PeriodicJob& other)
    : KVX_Object(),
      m_valid(other.m_valid),
      m_enabled(other.m_enabled),
      m_running(other.m_running),
      m_startNow(other.m_startNow),
      m_jobId(other.m_jobId),
      m_timeUnits(other.m_timeUnits),
      m_timeValue(other.m_timeValue),
      m_dayOfWeek(other.m_dayOfWeek),
      m_startMode(other.m_startMode),
      m_nextStart(other.m_nextStart),
      m_dueSteady(other.m_dueSteady),
      m_lastSlot(other.m_lastSlot),
      m_scheduledCommands(other.m_scheduledCommands),
      m_readMark(other.m_readMark) {
  memcpy(m_jobName, other.m_jobName, sizeof(m_jobName));
  memcpy(m_timeOfDay, other.m_timeOfDay, sizeof(m_timeOfDay));
  // The list is copied item by item into this job's own list, and a copy that did not succeed
  // marks the whole job invalid.
  if (!m_scheduledCommands.IsValid()) m_valid = 0;
}

KVX_PeriodicJob& KVX_PeriodicJob::operator=(const KVX_PeriodicJob& other) {
  if (this == &other) return *this;
  m_valid = other.m_valid;
  m_enabled = other.m_enabled;
  m_running = other.m_running;
  m_startNow = other.m_startNow;
  m_jobId = other.m_jobId;
  memcpy(m_jobName, other.m_jobName, sizeof(m_jobName));
  m_timeUnits = other.m_timeUnits;
  m_timeValue = other.m_timeValue;
  m_dayOfWeek = other.m_dayOfWeek;
  memcpy(m_timeOfDay, other.m_timeOfDay, sizeof(m_timeOfDay));
  m_startMode = other.m_startMode;
  m_nextStart = other.m_nextStart;
  m_dueSteady = other.m_dueSteady;
  m_lastSlot = other.m_lastSlot;
  m_scheduledCommands = other.m_scheduledCommands;
  m_readMark = other.m_readMark;
  if (!m_scheduledCommands.IsValid()) m_valid = 0;
  return *this;
}

// Every day at 02:00, enabled, with no commands and no planned start. m_valid and m_readMark are
// left as they are.
void KVX_PeriodicJob::SetDefaults() {
  m_enabled = 1;
  m_running = 0;
  m_startNow = 0;
  m_jobId = KVX_NO_ID;
  m_jobName[0] = 0;
  m_timeUnits = KVX_JOB_DAYS;
  m_timeValue = 1;
  // Days of the week run from 1 for Sunday to 7 for Saturday, so this is Monday.
  m_dayOfWeek = 2;
  KVX_StrnCpy(m_timeOfDay, "02:00", sizeof(m_timeOfDay));
  m_startMode = 0;
  m_nextStart = 0;
  m_dueSteady = 0;
  m_lastSlot = 0;
  m_scheduledCommands.Clear();
}

void KVX_PeriodicJob::SetJobName(const char* name) { KVX_StrnCpy(m_jobName, name, sizeof(m_jobName)); }

// As in the three setters below, a real change drops the planned start, so the next CalcTimeLeft
// plans with the new values. Setting the same value again keeps the plan, and the wait does not
// start over.
void KVX_PeriodicJob::SetTimeUnits(uint32_t units) {
  if (units != m_timeUnits) m_nextStart = m_dueSteady = m_lastSlot = 0;
  m_timeUnits = units;
}

void KVX_PeriodicJob::SetTimeValue(uint32_t value) {
  if (value != m_timeValue) m_nextStart = m_dueSteady = m_lastSlot = 0;
  m_timeValue = value;
}

void KVX_PeriodicJob::SetDayOfWeek(uint32_t day) {
  if (day != m_dayOfWeek) m_nextStart = m_dueSteady = m_lastSlot = 0;
  m_dayOfWeek = day;
}

void KVX_PeriodicJob::SetTimeOfDay(const char* text) {
  char copy[KVX_NAME_SIZE];
  // Compares the text as it would be stored: an overlong one is cut first, so setting it twice
  // does not count as a change.
  KVX_StrnCpy(copy, text, sizeof(copy));
  if (strcmp(copy, m_timeOfDay) != 0) m_nextStart = m_dueSteady = m_lastSlot = 0;
  // Copies KVX_NAME_SIZE bytes, so m_timeOfDay must be at least that large.
  memcpy(m_timeOfDay, copy, sizeof(copy));
}

// The command id serves as both item id and payload. Adding one already listed succeeds and keeps
// its place in the order.
int KVX_PeriodicJob::AddCommand(uint32_t commandId) {
  for (KVX_List<uint32_t>::Item* item = m_scheduledCommands.GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() != commandId) continue;
    if (item->GetPayload() == commandId) return 1;
    break;
  }
  return m_scheduledCommands.AddItemToTail(commandId, commandId);
}

// Returns 1 whether or not the command was listed.
int KVX_PeriodicJob::DeleteCommand(uint32_t commandId) {
  m_scheduledCommands.DeleteItem(commandId);
  return 1;
}

int KVX_PeriodicJob::DeleteAllCommands() { return m_scheduledCommands.Clear(); }

int KVX_PeriodicJob::IsCommandScheduled(uint32_t commandId) const {
  uint32_t payload = 0;
  return m_scheduledCommands.GetItem(commandId, &payload) && payload == commandId ? 1 : 0;
}

// Takes "H:MM" or "HH:MM". For "2:05" the length is 4, so the colon must be at index 1, and the
// result is 2 and 5. The outputs are written only on success.
int KVX_PeriodicJob::ParseTimeOfDay(const char* text, int* hour, int* minute) {
  if (text == nullptr) return 0;
  size_t length = strlen(text);
  if (length != 4 && length != 5) return 0;
  size_t colon = length - 3;
  if (text[colon] != ':') return 0;
  for (size_t i = 0; i < length; ++i)
    if (i != colon && (text[i] < '0' || text[i] > '9')) return 0;
  int h = text[0] - '0';
  if (colon == 2) h = h * 10 + (text[1] - '0');
  int m = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (h > 23 || m > 59) return 0;
  *hour = h;
  *minute = m;
  return 1;
}

int KVX_PeriodicJob::IsTimeOfDay(const char* text) {
  int hour = 0, minute = 0;
  return ParseTimeOfDay(text, &hour, &minute);
}

// Returns the first problem as a phrase to put into a message, or nullptr for a usable schedule.
// The comparisons rely on the unit constants running in the order minutes, hours, days, weeks. The
// day of the week matters only for weeks, and the time of day only for days and weeks.
const char* KVX_PeriodicJob::ScheduleProblem() const {
  if (m_timeUnits < KVX_JOB_MINUTES || m_timeUnits > KVX_JOB_WEEKS)
    return "its time units are not Minutes, Hours, Days or Weeks";
  if (m_timeValue < 1 || m_timeValue > KVX_JOB_MAX_TIME_VALUE) return "its period is not a number from 1 to 9999";
  if (m_timeUnits == KVX_JOB_WEEKS && (m_dayOfWeek < 1 || m_dayOfWeek > 7))
    return "its day of the week is not one of Sunday to Saturday";
  if (m_timeUnits >= KVX_JOB_DAYS && !IsTimeOfDay(m_timeOfDay))
    return "its time of the day is not one from 00:00 to 23:59";
  return nullptr;
}

int KVX_PeriodicJob::IsScheduleValid() const { return ScheduleProblem() == nullptr; }

namespace {

// Guards the three variables below, which belong to the process and not to a single job.
std::mutex g_clockLock;
bool g_clockSeen = false;
int64_t g_clockOffset = 0;
KVX_PeriodicJob::Step g_lastStep = {0, 0};

constexpr uint64_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr uint64_t kTicksPerDay = 24 * kTicksPerHour;

}  // namespace

KVX_PeriodicJob::Clock KVX_PeriodicJob::Now() {
  const auto steady = std::chrono::steady_clock::now().time_since_epoch();
  return {KVX_GetAbsTime(), static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(steady).count()) / 100};
}

// Wall time minus steady time stays the same while the wall clock runs evenly, so a jump in that
// difference is a step. Setting the clock an hour ahead raises it by 3600 seconds' worth of ticks.
// The first call only takes the starting difference; step is written only when 1 is returned.
int KVX_PeriodicJob::WatchClock(const Clock& now, Step* step) {
  const int64_t offset = static_cast<int64_t>(now.wall - now.steady);
  std::lock_guard<std::mutex> hold(g_clockLock);
  const bool seen = g_clockSeen;
  const int64_t by = offset - g_clockOffset;
  g_clockSeen = true;
  // The reference moves on with each call, so slow drift does not add up to a step over time.
  g_clockOffset = offset;
  if (!seen || (by <= kStepTicks && by >= -kStepTicks)) return 0;
  g_lastStep = {now.wall, by};
  if (step != nullptr) *step = g_lastStep;
  return 1;
}

KVX_PeriodicJob::Step KVX_PeriodicJob::LastStep() {
  std::lock_guard<std::mutex> hold(g_clockLock);
  return g_lastStep;
}

void KVX_PeriodicJob::ForgetSteps() {
  std::lock_guard<std::mutex> hold(g_clockLock);
  // Clearing this is enough to discard the old offset: the next WatchClock call takes a new one
  // and reports nothing.
  g_clockSeen = false;
  g_lastStep = {0, 0};
}

// The nominal length, with each day taken as 24 hours. For calendar jobs it serves only as a bound
// in Settle, since their starts advance by calendar days.
uint64_t KVX_PeriodicJob::PeriodTicks() const {
  switch (m_timeUnits) {
    case KVX_JOB_MINUTES: return m_timeValue * kTicksPerMinute;
    case KVX_JOB_HOURS: return m_timeValue * kTicksPerHour;
    case KVX_JOB_DAYS: return m_timeValue * kTicksPerDay;
    default: return m_timeValue * 7 * kTicksPerDay;
  }
}

// Finds the first matching local time after now, on no day before earliest, a day number where 0
// sets no limit. The time of day must already have passed IsScheduleValid, because the parse
// result is not checked.
uint64_t KVX_PeriodicJob::NextCalendarStart(uint64_t now, int64_t earliest) const {
  int hour = 0, minute = 0;
  ParseTimeOfDay(m_timeOfDay, &hour, &minute);
  // Calendar days: a local time of day stays that time of day.
  int64_t day = LocalDay(now);
  if (earliest > day) day = earliest;
  const int64_t step = m_timeUnits == KVX_JOB_WEEKS ? 7 : 1;
  // Days to wait for the wanted weekday, 0 to 6. For Monday (2) seen from a Wednesday (3): (2 - 1
  // - 3 + 7) % 7 = 5.
  if (m_timeUnits == KVX_JOB_WEEKS) day += (static_cast<int>(m_dayOfWeek) - 1 - WeekdayOfDays(day) + 7) % 7;
  uint64_t next = LocalToAbs(day, hour, minute);
  // Today's time has passed, so take the next day or week. The job's own period is not added here;
  // Reset has already put it into earliest.
  if (next <= now) next = LocalToAbs(day + step, hour, minute);
  return next;
}

// Adjusts the plan to the current clocks without moving past a start that is due. Call it only
// with a valid schedule.
void KVX_PeriodicJob::Settle(const Clock& now) {
  if (IsElapsedTime()) {
    if (m_dueSteady == 0) {
      // Read back from a profile: what its next start leaves to wait, at
      // most a period (the wall clock may have stepped meanwhile).
      const uint64_t period = PeriodTicks();
      uint64_t left = period;
      // With a 60 minute period, a start 20 minutes ahead waits 20, one five hours ahead waits 60,
      // and one already past is due at once.
      if (m_nextStart != 0) left = m_nextStart <= now.wall ? 0 : std::min(m_nextStart - now.wall, period);
      m_dueSteady = now.steady + left;
    }
    // Where the wall clock shows the wait ending now, for people and the profile.
    m_nextStart = now.wall + (m_dueSteady > now.steady ? m_dueSteady - now.steady : 0);
    return;
  }
  // A period and the hour a daylight saving change adds: further ahead, the
  // wall clock went back past the job's last start.
  if (m_nextStart == 0 || m_nextStart <= now.wall + PeriodTicks() + kTicksPerHour) return;
  int hour = 0, minute = 0;
  ParseTimeOfDay(m_timeOfDay, &hour, &minute);
  // The calendar start it last ran for: the one a period before its next.
  uint64_t last = m_lastSlot;
  // No recorded slot, as after reading a profile, so count back one period of calendar days from
  // the planned start.
  if (last == 0)
    last = LocalToAbs(LocalDay(m_nextStart) - (m_timeUnits == KVX_JOB_WEEKS ? 7 : 1) * static_cast<int64_t>(m_timeValue),
                      hour, minute);
  // Say a daily 02:00 job ran on Tuesday and the clock then goes back to Monday 23:00. The next
  // match is Tuesday 02:00 again, which equals last, so the job is planned for Wednesday.
  uint64_t next = NextCalendarStart(now.wall, 0);
  // Never twice for one calendar time.
  if (next == last) next = NextCalendarStart(next, 0);
  m_nextStart = next;
}

int KVX_PeriodicJob::Reset() { return Reset(Now()); }

int KVX_PeriodicJob::Reset(uint64_t now) { return Reset(At(now)); }

// Plans the start after the current one. An invalid schedule returns 0 and changes nothing.
int KVX_PeriodicJob::Reset(const Clock& now) {
  if (!IsScheduleValid()) return 0;
  if (IsElapsedTime()) {
    // Elapsed time: an hour is an hour across clock changes and steps.
    Settle(now);
    const uint64_t period = PeriodTicks();
    const uint64_t due = m_dueSteady;
    // An overdue start moves on by whole periods, which keeps the rhythm and skips missed runs:
    // due at minute 100 with a period of 10, a reset at minute 125 gives 130. Before the due time,
    // a full period starts from now.
    m_dueSteady = due <= now.steady ? due + ((now.steady - due) / period + 1) * period : now.steady + period;
    m_nextStart = now.wall + (m_dueSteady - now.steady);
    return 1;
  }
  Settle(now);
  // Only a start already reached counts as a slot the job ran for; a reset ahead of time plans
  // afresh from now.
  const uint64_t last = (m_nextStart != 0 && m_nextStart <= now.wall) ? m_nextStart : 0;
  int64_t earliest = 0;
  if (last != 0) {
    // Counts from the planned day, not the day of the run: every 3 days from Monday gives
    // Thursday, even if Monday's run was late.
    earliest = LocalDay(last) + (m_timeUnits == KVX_JOB_WEEKS ? 7 : 1) * static_cast<int64_t>(m_timeValue);
    // Kept so that Settle can recognise this slot if the wall clock goes back.
    m_lastSlot = last;
  }
  m_nextStart = NextCalendarStart(now.wall, earliest);
  return 1;
}

int KVX_PeriodicJob::CalcTimeLeft(uint64_t* timeLeft) { return CalcTimeLeft(timeLeft, Now()); }

int KVX_PeriodicJob::CalcTimeLeft(uint64_t* timeLeft, uint64_t now) { return CalcTimeLeft(timeLeft, At(now)); }

int KVX_PeriodicJob::CalcTimeLeft(uint64_t* timeLeft, const Clock& now) {
  if (!IsScheduleValid()) return 0;
  // A calendar job with no plan gets one here; for an elapsed-time job Settle supplies it.
  if (!IsElapsedTime() && m_nextStart == 0 && !Reset(now)) return 0;
  Settle(now);
  const uint64_t at = IsElapsedTime() ? now.steady : now.wall;
  const uint64_t due = IsElapsedTime() ? m_dueSteady : m_nextStart;
  // Rounds up to whole milliseconds, so 0 means really due: a single remaining tick still gives 1.
  uint64_t left = due <= at ? 0 : (due - at + kTicksPerMs - 1) / kTicksPerMs;
  if (timeLeft != nullptr) *timeLeft = left;
  return 1;
}

int KVX_PeriodicJob::IsReady() { return IsReady(Now()); }

int KVX_PeriodicJob::IsReady(uint64_t now) { return IsReady(At(now)); }

// Looks at the schedule alone. Whether the job is enabled, already running or asked to start now
// is for the caller to check.
int KVX_PeriodicJob::IsReady(const Clock& now) {
  uint64_t left = 0;
  return CalcTimeLeft(&left, now) && left == 0 ? 1 : 0;
}

int KVX_PeriodicJob::BuildStatusString(char* buffer, size_t length) {
  return BuildStatusString(buffer, length, Now());
}

int KVX_PeriodicJob::BuildStatusString(char* buffer, size_t length, uint64_t now) {
  return BuildStatusString(buffer, length, At(now));
}

// Running takes precedence over Disabled, and an invalid schedule is reported as text with a
// result of 1. Asking for the status can itself plan the next start, through CalcTimeLeft.
int KVX_PeriodicJob::BuildStatusString(char* buffer, size_t length, const Clock& now) {
  if (buffer == nullptr || length == 0) return 0;
  uint64_t left = 0;
  if (m_running) {
    KVX_StrnCpy(buffer, "Running", length);
  } else if (!m_enabled) {
    KVX_StrnCpy(buffer, "Disabled", length);
  } else if (!CalcTimeLeft(&left, now)) {
    KVX_StrnCpy(buffer, "Invalid Schedule", length);
  } else {
    time_t seconds = static_cast<time_t>(KVX_AbsTimeToUnix(m_nextStart));
    struct tm local {};
    localtime_r(&seconds, &local);
    char step[160] = "";
    const Step last = LastStep();
    if (last.seen != 0) {
      // Whole seconds of the step, split below into days and a clock time: 90061 prints as 1 d
      // 01:01:01.
      const uint64_t by = static_cast<uint64_t>(last.by < 0 ? -last.by : last.by) / KVX_ABS_TIME_PER_SECOND;
      time_t at = static_cast<time_t>(KVX_AbsTimeToUnix(last.seen));
      struct tm seen {};
      localtime_r(&at, &seen);
      snprintf(step, sizeof(step), " (the clock stepped %s %" PRIu64 " d %02" PRIu64 ":%02" PRIu64 ":%02" PRIu64
               " at %04d-%02d-%02d %02d:%02d)",
               last.by < 0 ? "back" : "ahead", by / 86400, by / 3600 % 24, by / 60 % 60, by % 60, seen.tm_year + 1900,
               seen.tm_mon + 1, seen.tm_mday, seen.tm_hour, seen.tm_min);
    }
    snprintf(buffer, length, "%04d-%02d-%02d %02d:%02d%s", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, step);
  }
  return 1;
}

// Takes over the other job's settings, plan and commands, but keeps its own running state, and its
// own id and name if it has them. A job without an id or name takes the other's.
int KVX_PeriodicJob::SetContent(const KVX_PeriodicJob* other) {
  if (other == nullptr) return 0;
  if (other == this) return 1;
  uint32_t id = m_jobId;
  const int running = m_running;
  char name[KVX_NAME_SIZE];
  memcpy(name, m_jobName, sizeof(name));
  *this = *other;
  m_running = running;
  if (id != KVX_NO_ID) m_jobId = id;
  if (name[0] != 0) memcpy(m_jobName, name, sizeof(name));
  return m_valid;
}

// The steady due time is left out because it means nothing after a restart; NextStart carries the
// remaining wait instead. A failure can leave the object partly filled.
int KVX_PeriodicJob::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  int ok = object->AddField(kEnabled, m_enabled, 0) && object->AddField(kRunning, m_running, 0) &&
           object->AddField(kStartNow, m_startNow, 0) && object->AddField(kJobId, m_jobId, 0) &&
           object->AddField(kJobName, m_jobName, 0) && object->AddField(kTimeUnits, m_timeUnits, 0) &&
           object->AddField(kTimeValue, m_timeValue, 0) && object->AddField(kDayOfWeek, m_dayOfWeek, 0) &&
           object->AddField(kTimeOfDay, m_timeOfDay, 0) && object->AddField(kStartMode, m_startMode, 0) &&
           object->AddField(kNextStart, m_nextStart, 0);
  if (!ok) return 0;
  KVX_ConfigObj* commands = object->AddConfigObj(kScheduledCommands);
  if (commands == nullptr) return 0;
  for (KVX_List<uint32_t>::Item* item = m_scheduledCommands.GetHead(); item != nullptr; item = item->GetNext())
    if (!commands->AddField(kCommandId, item->GetPayload(), 0)) return 0;
  return 1;
}

// Returns an empty string if the object is acceptable, which includes having no command list.
// Repeats and unreadable ids count towards the limit too.
std::string KVX_PeriodicJob::JudgeObject(const KVX_ConfigObj* object) {
  KVX_ConfigObj* commands = nullptr;
  if (object == nullptr || !object->GetConfigObj(kScheduledCommands, &commands)) return std::string();
  uint64_t count = 0;
  for (KVX_Field* field = commands->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_LEAF && strcmp(field->GetName(), kCommandId) == 0) ++count;
  if (count <= KVX_JOB_MAX_COMMANDS) return std::string();
  return "too many commands (" + std::to_string(count) + "): a periodic job takes at most " +
         std::to_string(KVX_JOB_MAX_COMMANDS);
}

// Two jobs with the same definition get the same mark whatever their run state. An empty string
// means the job could not be serialized.
std::string KVX_PeriodicJob::DefinitionMark() const {
  KVX_ConfigObj object("PeriodicJob");
  if (!Serialize(&object)) return std::string();
  // What the server keeps of its runs changes with them, not with an edit.
  for (const char* key : {kRunning, kStartNow, kNextStart}) {
    KVX_Field* field = nullptr;
    if (object.GetFieldByName(key, &field) && object.RemoveField(key)) field->Destroy();
  }
  return KVX_ObjectMark(object);
}

int KVX_PeriodicJob::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // Judged before anything is changed, so a job that is refused keeps its old content.
  const std::string over = JudgeObject(object);
  if (!over.empty()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJob::Deserialize: %s", over.c_str());
    return 0;
  }
  uint32_t id = m_jobId;
  char name[KVX_NAME_SIZE];
  memcpy(name, m_jobName, sizeof(name));
  // Clears the old commands and running state, and supplies the values for fields the object
  // lacks.
  SetDefaults();
  object->GetField(kEnabled, &m_enabled);
  // "Running" is the server's own state of the moment, never taken from a
  // stored or sent job: one read as set would never run again.
  object->GetField(kStartNow, &m_startNow);
  object->GetField(kJobId, &m_jobId);
  object->GetField(kJobName, m_jobName, sizeof(m_jobName));
  object->GetField(kTimeUnits, &m_timeUnits);
  object->GetField(kTimeValue, &m_timeValue);
  object->GetField(kDayOfWeek, &m_dayOfWeek);
  object->GetField(kTimeOfDay, m_timeOfDay, sizeof(m_timeOfDay));
  object->GetField(kStartMode, &m_startMode);
  object->GetField(kNextStart, &m_nextStart);
  // As in SetContent, an id or name the job already had wins over the one read.
  if (id != KVX_NO_ID) m_jobId = id;
  if (name[0] != 0) memcpy(m_jobName, name, sizeof(name));
  KVX_ConfigObj* commands = nullptr;
  if (object->GetConfigObj(kScheduledCommands, &commands)) {
    // Repeats found in a set: a long list reads in linear time.
    std::unordered_set<uint32_t> listed;
    for (KVX_Field* field = commands->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || strcmp(field->GetName(), kCommandId) != 0) continue;
      uint32_t commandId = 0;
      if (!ParseNumber(field->GetValue(), &commandId)) continue;
      // The first mention of a command fixes its place in the order.
      if (!listed.insert(commandId).second) continue;
      if (!m_scheduledCommands.AddItemToTail(commandId, commandId)) return 0;
    }
  }
  return 1;
}
