// When a periodic job runs next, over fixed "now" values in one local time
// zone with daylight saving: every unit, weekdays and times of day, month
// and year ends, a clock change, catching up after the server was down, and
// settings that make no schedule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"

namespace {

struct LocalTime {
  int year, month, day, hour, minute;
};

// Central European time: 2025-03-30 02:00 -> 03:00, 2025-10-26 03:00 -> 02:00.
class ScheduleTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    m_hadTz = old != nullptr;
    if (m_hadTz) m_oldTz = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_hadTz = false;
  std::string m_oldTz;
};

uint64_t Abs(const LocalTime& t) {
  struct tm fields {};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_isdst = -1;
  return KVX_UnixToAbsTime(mktime(&fields), 0);
}

// A job as the profile holds it: its settings and, once it has run, the
// start that came due (0: a new job).
KVX_PeriodicJob Stored(uint32_t units, uint32_t value, uint32_t day, const char* time, uint64_t due) {
  KVX_PeriodicJob settings("job");
  settings.SetTimeUnits(units);
  settings.SetTimeValue(value);
  settings.SetDayOfWeek(day);
  settings.SetTimeOfDay(time);
  KVX_ConfigObj object("PeriodicJob");
  EXPECT_EQ(settings.Serialize(&object), 1);
  KVX_Field* stored = nullptr;
  const std::string text = std::to_string(due);
  EXPECT_TRUE(object.GetFieldByName("NextStart", &stored));
  if (stored != nullptr) stored->SetValueText(text.data(), static_cast<uint32_t>(text.size()));
  KVX_PeriodicJob job;
  EXPECT_EQ(job.Deserialize(&object), 1);
  return job;
}

TEST_F(ScheduleTable, NextStartAfterARun) {
  constexpr uint32_t kSun = 1, kMon = 2, kFri = 6, kSat = 7;
  const struct Case {
    const char* what;
    uint32_t units, value, day;
    const char* time;
    LocalTime due;  // year 0: a new job
    LocalTime now;
    const char* next;  // local, or "Invalid Schedule"
  } cases[] = {
      {"minutes over a month end", KVX_JOB_MINUTES, 15, kMon, "", {}, {2025, 1, 31, 23, 50}, "2025-02-01 00:05"},
      {"hours over a year end", KVX_JOB_HOURS, 1, kMon, "", {}, {2025, 12, 31, 23, 30}, "2026-01-01 00:30"},
      {"minutes into the skipped spring hour", KVX_JOB_MINUTES, 30, kMon, "", {}, {2025, 3, 30, 1, 45},
       "2025-03-30 03:15"},
      {"daily at midnight after February", KVX_JOB_DAYS, 1, kMon, "00:00", {}, {2025, 2, 28, 12, 0},
       "2025-03-01 00:00"},
      {"daily at the minute now: tomorrow, a leap day", KVX_JOB_DAYS, 1, kMon, "23:59", {}, {2024, 2, 28, 23, 59},
       "2024-02-29 23:59"},
      {"daily in the doubled autumn hour", KVX_JOB_DAYS, 1, kMon, "02:30", {}, {2025, 10, 25, 10, 0},
       "2025-10-26 02:30"},
      {"every second day over a year end", KVX_JOB_DAYS, 2, kMon, "06:00", {2025, 12, 30, 6, 0},
       {2025, 12, 30, 6, 0}, "2026-01-01 06:00"},
      {"weekly on Sunday from a Wednesday", KVX_JOB_WEEKS, 1, kSun, "10:00", {}, {2025, 4, 30, 9, 0},
       "2025-05-04 10:00"},
      {"weekly on Saturday, later that Saturday", KVX_JOB_WEEKS, 1, kSat, "10:00", {}, {2025, 5, 3, 9, 0},
       "2025-05-03 10:00"},
      {"weekly on Saturday, just past it", KVX_JOB_WEEKS, 1, kSat, "10:00", {}, {2025, 5, 3, 10, 1},
       "2025-05-10 10:00"},
      {"every third Friday over a year end", KVX_JOB_WEEKS, 3, kFri, "18:30", {2025, 12, 19, 18, 30},
       {2025, 12, 19, 18, 30}, "2026-01-09 18:30"},
      {"catch-up: minutes wait their period from the late run", KVX_JOB_MINUTES, 30, kMon, "", {2025, 1, 10, 10, 0},
       {2025, 1, 10, 13, 10}, "2025-01-10 13:40"},
      {"catch-up: daily runs once, then tomorrow", KVX_JOB_DAYS, 1, kMon, "02:00", {2025, 1, 10, 2, 0},
       {2025, 1, 14, 9, 0}, "2025-01-15 02:00"},
      {"catch-up: weekly goes to the next Monday", KVX_JOB_WEEKS, 1, kMon, "08:00", {2025, 1, 6, 8, 0},
       {2025, 1, 23, 12, 0}, "2025-01-27 08:00"},
      {"no units", 0, 1, kMon, "02:00", {}, {2025, 1, 1, 0, 0}, "Invalid Schedule"},
      {"no period", KVX_JOB_HOURS, 0, kMon, "", {}, {2025, 1, 1, 0, 0}, "Invalid Schedule"},
      {"hour 25", KVX_JOB_DAYS, 1, kMon, "25:00", {}, {2025, 1, 1, 0, 0}, "Invalid Schedule"},
      {"weekday 9", KVX_JOB_WEEKS, 1, 9, "02:00", {}, {2025, 1, 1, 0, 0}, "Invalid Schedule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t now = Abs(c.now);
    KVX_PeriodicJob job = Stored(c.units, c.value, c.day, c.time, c.due.year != 0 ? Abs(c.due) : 0);
    const bool valid = std::string(c.next) != "Invalid Schedule";
    // A job that ran is due; a new one is not.
    EXPECT_EQ(job.IsReady(now), valid && c.due.year != 0 ? 1 : 0);
    EXPECT_EQ(job.Reset(now), valid ? 1 : 0);
    char status[64];
    ASSERT_EQ(job.BuildStatusString(status, sizeof(status), now), 1);
    EXPECT_STREQ(status, c.next);
    // Once moved on it does not run again at the same time.
    EXPECT_EQ(job.IsReady(now), 0);
  }
}

}  // namespace
