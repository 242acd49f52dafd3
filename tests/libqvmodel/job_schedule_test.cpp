#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"

namespace {

constexpr uint64_t kMs = 10000;          // absolute-time ticks per millisecond
constexpr uint64_t kMinute = 60000 * kMs;
constexpr uint64_t kHour = 60 * kMinute;

// Central European time with its DST rules: 2025-03-30 02:00 CET -> 03:00 CEST,
// 2025-10-26 03:00 CEST -> 02:00 CET.
class JobSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    m_hadTz = old != nullptr;
    if (m_hadTz) m_oldTz = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz) setenv("TZ", m_oldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  static uint64_t Utc(int year, int month, int day, int hour, int minute) {
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return KVX_UnixToAbsTime(timegm(&fields), 0);
  }
  static std::string Status(KVX_PeriodicJob* job, uint64_t now) {
    char text[260];
    EXPECT_EQ(job->BuildStatusString(text, sizeof(text), now), 1);
    return text;
  }
  // The next start, read through the time left.
  static uint64_t NextStart(KVX_PeriodicJob* job, uint64_t now) {
    uint64_t left = 0;
    EXPECT_EQ(job->CalcTimeLeft(&left, now), 1);
    return now + left * kMs;
  }
  // What the task manager does when the job is due.
  static void Run(KVX_PeriodicJob* job, uint64_t now) {
    ASSERT_EQ(job->IsReady(now), 1);
    ASSERT_EQ(job->Reset(now), 1);
  }

 private:
  bool m_hadTz = false;
  std::string m_oldTz;
};

TEST_F(JobSchedule, EveryThirtyMinutesKeepsItsCadence) {
  KVX_PeriodicJob job("half-hourly");
  job.SetTimeUnits(KVX_JOB_MINUTES);
  job.SetTimeValue(30);
  const uint64_t created = Utc(2025, 1, 10, 10, 7);
  ASSERT_EQ(job.Reset(created), 1);
  EXPECT_EQ(NextStart(&job, created), created + 30 * kMinute);
  Run(&job, created + 30 * kMinute);
  EXPECT_EQ(NextStart(&job, created + 30 * kMinute), created + 60 * kMinute);
  // Started late (server busy or down): the next start stays on the half-hour grid.
  Run(&job, Utc(2025, 1, 10, 12, 0));
  EXPECT_EQ(NextStart(&job, Utc(2025, 1, 10, 12, 0)), Utc(2025, 1, 10, 12, 7));
}

TEST_F(JobSchedule, EveryTwoHoursCountsElapsedTimeAcrossTheSpringChange) {
  KVX_PeriodicJob job("two-hourly");
  job.SetTimeUnits(KVX_JOB_HOURS);
  job.SetTimeValue(2);
  ASSERT_EQ(job.Reset(Utc(2025, 3, 29, 21, 0)), 1);
  EXPECT_EQ(Status(&job, Utc(2025, 3, 29, 21, 0)), "2025-03-30 00:00");
  Run(&job, Utc(2025, 3, 29, 23, 0));
  // Two hours after 00:00 CET the clock shows 03:00 CEST.
  EXPECT_EQ(Status(&job, Utc(2025, 3, 29, 23, 0)), "2025-03-30 03:00");
  EXPECT_EQ(NextStart(&job, Utc(2025, 3, 29, 23, 0)), Utc(2025, 3, 30, 1, 0));
}

TEST_F(JobSchedule, DailyTimeSkippedInSpringRunsAnHourLaterThenReturns) {
  KVX_PeriodicJob job("daily");
  job.SetTimeUnits(KVX_JOB_DAYS);
  job.SetTimeValue(1);
  job.SetTimeOfDay("02:30");
  const uint64_t saturdayNoon = Utc(2025, 3, 29, 11, 0);
  ASSERT_EQ(job.Reset(saturdayNoon), 1);
  EXPECT_EQ(Status(&job, saturdayNoon), "2025-03-30 03:30");
  EXPECT_EQ(NextStart(&job, saturdayNoon), Utc(2025, 3, 30, 1, 30));
  Run(&job, Utc(2025, 3, 30, 1, 30));
  EXPECT_EQ(Status(&job, Utc(2025, 3, 30, 1, 30)), "2025-03-31 02:30");
  EXPECT_EQ(NextStart(&job, Utc(2025, 3, 30, 1, 30)), Utc(2025, 3, 31, 0, 30));
}

TEST_F(JobSchedule, DailyTimeDoubledInAutumnRunsOnceTheFirstTime) {
  KVX_PeriodicJob job("daily");
  job.SetTimeOfDay("02:30");
  ASSERT_EQ(job.Reset(Utc(2025, 10, 25, 10, 0)), 1);
  // 02:30 CEST, the first of the two.
  EXPECT_EQ(NextStart(&job, Utc(2025, 10, 25, 10, 0)), Utc(2025, 10, 26, 0, 30));
  EXPECT_EQ(job.IsReady(Utc(2025, 10, 26, 0, 29)), 0);
  Run(&job, Utc(2025, 10, 26, 0, 30));
  // When the clock shows 02:30 again (CET) nothing is due: next is Monday 02:30 CET.
  EXPECT_EQ(job.IsReady(Utc(2025, 10, 26, 1, 30)), 0);
  EXPECT_EQ(NextStart(&job, Utc(2025, 10, 26, 1, 30)), Utc(2025, 10, 27, 1, 30));
  EXPECT_EQ(Status(&job, Utc(2025, 10, 26, 1, 30)), "2025-10-27 02:30");
}

TEST_F(JobSchedule, EveryThreeDays) {
  KVX_PeriodicJob job("every third day");
  job.SetTimeValue(3);
  job.SetTimeOfDay("8:15");
  // A new job waits for the next 08:15, then keeps three days between starts.
  ASSERT_EQ(job.Reset(Utc(2025, 1, 10, 8, 0)), 1);
  EXPECT_EQ(Status(&job, Utc(2025, 1, 10, 8, 0)), "2025-01-11 08:15");
  Run(&job, Utc(2025, 1, 11, 7, 15));
  EXPECT_EQ(Status(&job, Utc(2025, 1, 11, 7, 15)), "2025-01-14 08:15");
  // Started a day late: the days still count from the start it was due.
  Run(&job, Utc(2025, 1, 15, 9, 0));
  EXPECT_EQ(Status(&job, Utc(2025, 1, 15, 9, 0)), "2025-01-17 08:15");
}

TEST_F(JobSchedule, MondayEveryTwoWeeksKeepsLocalTimeAcrossTheSpringChange) {
  KVX_PeriodicJob job("fortnightly");
  job.SetTimeUnits(KVX_JOB_WEEKS);
  job.SetTimeValue(2);
  job.SetDayOfWeek(2);  // Monday
  job.SetTimeOfDay("08:00");
  const uint64_t wednesday = Utc(2025, 3, 19, 11, 0);
  ASSERT_EQ(job.Reset(wednesday), 1);
  EXPECT_EQ(Status(&job, wednesday), "2025-03-24 08:00");
  Run(&job, Utc(2025, 3, 24, 7, 0));
  EXPECT_EQ(Status(&job, Utc(2025, 3, 24, 7, 0)), "2025-04-07 08:00");
  EXPECT_EQ(NextStart(&job, Utc(2025, 3, 24, 7, 0)), Utc(2025, 4, 7, 6, 0));
}

TEST_F(JobSchedule, ReadyExactlyAtTheStart) {
  KVX_PeriodicJob job("daily");
  ASSERT_EQ(job.Reset(Utc(2025, 2, 1, 12, 0)), 1);
  const uint64_t start = Utc(2025, 2, 2, 1, 0);  // 02:00 CET
  uint64_t left = 0;
  ASSERT_EQ(job.CalcTimeLeft(&left, start - kMs), 1);
  EXPECT_EQ(left, 1u);
  ASSERT_EQ(job.CalcTimeLeft(&left, start - 1), 1);
  EXPECT_EQ(left, 1u);  // rounded up
  EXPECT_EQ(job.IsReady(start - kMs), 0);
  EXPECT_EQ(job.IsReady(start), 1);
  EXPECT_EQ(job.IsReady(start + kHour), 1);
}

TEST_F(JobSchedule, InvalidSchedulesAreRefused) {
  struct Case {
    uint32_t units, value;
    const char* time;
    uint32_t day;
  } cases[] = {
      {0, 1, "02:00", 2},  {5, 1, "02:00", 2},  {3, 0, "02:00", 2},    {1, 10000, "02:00", 2},
      {3, 1, "24:00", 2},  {3, 1, "7:60", 2},   {4, 1, "02:00", 8},    {4, 1, "02:00", 0},
      {3, 1, "", 2},       {3, 1, "2:0", 2},    {3, 1, "123:00", 2},   {3, 1, "0x:30", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " " << c.value << " '" << c.time << "' " << c.day);
    KVX_PeriodicJob job("bad");
    job.SetTimeUnits(c.units);
    job.SetTimeValue(c.value);
    job.SetTimeOfDay(c.time);
    job.SetDayOfWeek(c.day);
    EXPECT_EQ(job.Reset(Utc(2025, 1, 1, 0, 0)), 0);
    uint64_t left = 7;
    EXPECT_EQ(job.CalcTimeLeft(&left, Utc(2025, 1, 1, 0, 0)), 0);
    EXPECT_EQ(job.IsReady(Utc(2025, 1, 1, 0, 0)), 0);
    EXPECT_EQ(Status(&job, Utc(2025, 1, 1, 0, 0)), "Invalid Schedule");
  }
  // Minutes and hours need no time of day; 9999 is the largest period.
  KVX_PeriodicJob job("ok");
  job.SetTimeUnits(KVX_JOB_MINUTES);
  job.SetTimeValue(9999);
  job.SetTimeOfDay("");
  EXPECT_EQ(job.Reset(Utc(2025, 1, 1, 0, 0)), 1);
}

TEST_F(JobSchedule, NewJobWaitsForItsTime) {
  KVX_PeriodicJob job("new");
  uint64_t left = 0;
  ASSERT_EQ(job.CalcTimeLeft(&left), 1);
  EXPECT_GT(left, 0u);
  EXPECT_EQ(job.IsReady(), 0);
}

TEST_F(JobSchedule, StatusTexts) {
  KVX_PeriodicJob job("status");
  const uint64_t now = Utc(2025, 6, 1, 12, 0);
  EXPECT_EQ(Status(&job, now), "2025-06-02 02:00");
  job.SetRunning(1);
  EXPECT_EQ(Status(&job, now), "Running");
  job.SetRunning(0);
  job.SetEnabled(0);
  EXPECT_EQ(Status(&job, now), "Disabled");
  char small[5];
  job.SetEnabled(1);
  EXPECT_EQ(job.BuildStatusString(small, sizeof(small), now), 1);
  EXPECT_STREQ(small, "2025");
}

// A start computed for one schedule is not kept for another.
TEST_F(JobSchedule, EditingTheScheduleOrResettingEarlyRecomputesFromNow) {
  KVX_PeriodicJob job("edited");
  job.SetTimeUnits(KVX_JOB_WEEKS);
  const uint64_t now = Utc(2025, 5, 5, 12, 0);
  ASSERT_EQ(job.Reset(now), 1);
  EXPECT_EQ(Status(&job, now), "2025-05-12 02:00");
  job.SetTimeUnits(KVX_JOB_MINUTES);
  job.SetTimeValue(10);
  EXPECT_EQ(NextStart(&job, now), now + 10 * kMinute);
  // Reset before the start is due (a page saved the job): from now, not from that start.
  ASSERT_EQ(job.Reset(now + kMinute), 1);
  EXPECT_EQ(NextStart(&job, now + kMinute), now + 11 * kMinute);
}

// The wall clock steps while the monotonic clock runs on (steady is any
// origin). Minutes wait elapsed time; days keep to the clock as it is now,
// within their period, never twice for one calendar time.
TEST_F(JobSchedule, StepsOfTheWallClock) {
  using Clock = KVX_PeriodicJob::Clock;
  constexpr uint64_t kDay = 24 * kHour;
  const uint64_t now = Utc(2025, 6, 10, 4, 30);  // 06:30 local
  const uint64_t steady = 5000 * kHour;

  KVX_PeriodicJob minutes("minutes");
  minutes.SetTimeUnits(KVX_JOB_MINUTES);
  minutes.SetTimeValue(1);
  ASSERT_EQ(minutes.Reset(Clock{now + kDay, steady}), 1);
  // Back a day: due a minute after it ran, not a day later.
  EXPECT_EQ(minutes.IsReady(Clock{now + 30000 * kMs, steady + 30000 * kMs}), 0);
  char text[260];
  ASSERT_EQ(minutes.BuildStatusString(text, sizeof(text), Clock{now + 30000 * kMs, steady + 30000 * kMs}), 1);
  EXPECT_STREQ(text, "2025-06-10 06:31");
  EXPECT_EQ(minutes.IsReady(Clock{now + kMinute, steady + kMinute}), 1);
  ASSERT_EQ(minutes.Reset(Clock{now + kMinute, steady + kMinute}), 1);
  // Ahead two days: not hurried, then once a minute again.
  EXPECT_EQ(minutes.IsReady(Clock{now + 2 * kDay, steady + kMinute + 1000 * kMs}), 0);
  EXPECT_EQ(minutes.IsReady(Clock{now + 2 * kDay + kMinute, steady + 2 * kMinute}), 1);
  ASSERT_EQ(minutes.Reset(Clock{now + 2 * kDay + kMinute, steady + 2 * kMinute}), 1);
  EXPECT_EQ(minutes.IsReady(Clock{now + 2 * kDay + kMinute + 1000 * kMs, steady + 2 * kMinute + 1000 * kMs}), 0);

  // Read back from its profile with the next start a day ahead of the
  // clock (stepped back while the server was down): a period at most.
  KVX_ConfigObj stored("PeriodicJob");
  ASSERT_EQ(minutes.Reset(Clock{now + kDay, steady}), 1);
  ASSERT_EQ(minutes.Serialize(&stored), 1);
  KVX_PeriodicJob read;
  ASSERT_EQ(read.Deserialize(&stored), 1);
  uint64_t left = 0;
  ASSERT_EQ(read.CalcTimeLeft(&left, Clock{now, 42}), 1);
  EXPECT_EQ(left, 60000u);

  // Daily at 02:30: it ran for the 12th two days ahead; back two days, it
  // runs on the 11th, not the 13th.
  KVX_PeriodicJob daily("daily");
  daily.SetTimeOfDay("02:30");
  const uint64_t ranAhead = Utc(2025, 6, 12, 0, 30);
  ASSERT_EQ(daily.Reset(Clock{ranAhead - kHour, steady}), 1);
  Run(&daily, ranAhead);
  EXPECT_EQ(NextStart(&daily, now), Utc(2025, 6, 11, 0, 30));
  // It ran at 02:30 on the 11th; at 03:00 the clock goes back two hours:
  // not again at 02:30 that day.
  Run(&daily, Utc(2025, 6, 11, 0, 30));
  EXPECT_EQ(NextStart(&daily, Utc(2025, 6, 10, 23, 0)), Utc(2025, 6, 12, 0, 30));
  // The same read back from its profile.
  KVX_ConfigObj storedDaily("PeriodicJob");
  ASSERT_EQ(daily.Serialize(&storedDaily), 1);
  KVX_PeriodicJob readDaily;
  ASSERT_EQ(readDaily.Deserialize(&storedDaily), 1);
  EXPECT_EQ(NextStart(&readDaily, Utc(2025, 6, 10, 23, 0)), Utc(2025, 6, 12, 0, 30));
  EXPECT_EQ(NextStart(&readDaily, Utc(2025, 6, 9, 23, 0)), Utc(2025, 6, 10, 0, 30));

  // The step seen is told with every next start; a slew under the bound is no step.
  KVX_PeriodicJob::ForgetSteps();
  KVX_PeriodicJob::Step step{};
  EXPECT_EQ(KVX_PeriodicJob::WatchClock(Clock{now + 2 * kDay, steady}, &step), 0);
  EXPECT_EQ(KVX_PeriodicJob::WatchClock(Clock{now + 2 * kDay + 2000 * kMs, steady + 1000 * kMs}, &step), 0);
  EXPECT_EQ(KVX_PeriodicJob::WatchClock(Clock{now, steady + 3000 * kMs}, &step), 1);
  EXPECT_EQ(step.seen, now);
  ASSERT_EQ(readDaily.BuildStatusString(text, sizeof(text), Clock{now, steady + 3000 * kMs}), 1);
  EXPECT_STREQ(text, "2025-06-10 02:30 (the clock stepped back 2 d 00:00:04 at 2025-06-10 06:30)");
  KVX_PeriodicJob::ForgetSteps();
}

// A stored or sent job marked running is not the server's running job: it
// runs when due.
TEST_F(JobSchedule, RunningIsTheServersOwnState) {
  KVX_PeriodicJob job("restored");
  job.SetRunning(1);
  KVX_ConfigObj stored("PeriodicJob");
  ASSERT_EQ(job.Serialize(&stored), 1);
  KVX_PeriodicJob read;
  ASSERT_EQ(read.Deserialize(&stored), 1);
  EXPECT_EQ(read.IsRunning(), 0);
  KVX_PeriodicJob kept("kept");
  ASSERT_EQ(kept.SetContent(&job), 1);
  EXPECT_EQ(kept.IsRunning(), 0);
}

}  // namespace
