#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "libplinth/KVX_Sleep.h"
#include "libplinth/KVX_Time.h"

namespace {

// 2026-10-12 10:30:05.250 UTC.
constexpr int64_t kUnix = 1791801005;
constexpr uint64_t kAbs = 134362746050000000ull + 2500000;

// Runs each test in a fixed time zone and restores the caller's afterwards.
// Digits where the pattern has 'd', the same byte elsewhere.
bool HasShape(const char* text, const char* pattern) {
  std::string t(text), p(pattern);
  if (t.size() != p.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (p[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != p[i]) return false;
  }
  return true;
}

class LocalTime : public ::testing::Test {
 protected:
  void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void SetUp() override {
    const char* old = getenv("TZ");
    hadZone_ = old != nullptr;
    if (old) oldZone_ = old;
    UseZone("UTC0");
  }
  void TearDown() override {
    if (hadZone_)
      setenv("TZ", oldZone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST(AbsTime, UnixConversionTable) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    uint64_t abs;
  } cases[] = {
      {0, 0, 116444736000000000ull},
      {0, 999999999, 116444736009999999ull},
      {kUnix, 250000000, kAbs},
      {-11644473600, 0, 0},                                       // 1601-01-01
      {-11644473601, 0, 0},                                       // before the range
      {std::numeric_limits<int64_t>::max(), 0, std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(KVX_UnixToAbsTime(c.seconds, c.nanoseconds), c.abs);
  }
}

TEST(AbsTime, BackToUnixRoundsDownAcrossTheEpoch) {
  uint32_t ns = 1;
  EXPECT_EQ(KVX_AbsTimeToUnix(kAbs, &ns), kUnix);
  EXPECT_EQ(ns, 250000000u);
  // Half a second before 1970 is second -1 plus 0.5 s, not second 0.
  EXPECT_EQ(KVX_AbsTimeToUnix(116444736000000000ull - 5000000, &ns), -1);
  EXPECT_EQ(ns, 500000000u);
  EXPECT_EQ(KVX_AbsTimeToUnix(0, nullptr), -11644473600);
}

TEST(AbsTime, NowFollowsTheSystemClock) {
  // Bracketed by the same clock: time() reads the coarse clock, which may
  // lag the precise one by a tick near a second's edge.
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  uint64_t now = KVX_GetAbsTime();
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(now, KVX_UnixToAbsTime(before.tv_sec, static_cast<uint32_t>(before.tv_nsec)));
  EXPECT_LE(now, KVX_UnixToAbsTime(after.tv_sec, static_cast<uint32_t>(after.tv_nsec)));
}

TEST_F(LocalTime, ConvertSplitsIntoLocalDateAndTime) {
  tagKVX_DATE date{};
  tagKVX_TIME time{};
  ASSERT_EQ(KVX_ConvertAbsTime(kAbs, &date, &time), 1);
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 10);
  EXPECT_EQ(date.day, 12);
  EXPECT_EQ(time.hour, 10);
  EXPECT_EQ(time.minute, 30);
  EXPECT_EQ(time.second, 5);
  EXPECT_EQ(time.millisecond, 250);

  // Two hours east of UTC, late evening turns into the next day.
  UseZone("QVT-2");
  ASSERT_EQ(KVX_ConvertAbsTime(kAbs + 12 * 3600 * KVX_ABS_TIME_PER_SECOND, &date, &time), 1);
  EXPECT_EQ(date.day, 13);
  EXPECT_EQ(time.hour, 0);

  ASSERT_EQ(KVX_ConvertAbsTime(0, &date, nullptr), 1);
  EXPECT_EQ(date.year, 1601);
  // The last absolute time still has a date (in the year 60056).
  ASSERT_EQ(KVX_ConvertAbsTime(std::numeric_limits<uint64_t>::max(), &date, &time), 1);
  EXPECT_EQ(date.year, 60056);
}

// Local date and time texts of records without an exact time, read back in
// the zone they were written in; in the repeated hour, its first pass.
TEST_F(LocalTime, LocalTextsReadBackAsTheMomentTheyName) {
  const struct {
    const char* zone;
    tagKVX_DATE date;
    tagKVX_TIME time;
    int64_t unix;
  } cases[] = {
      {"UTC0", {2026, 12, 14}, {19, 44, 16, 0}, 1797277456},
      {"Asia/Tokyo", {2026, 12, 15}, {4, 44, 16, 0}, 1797277456},
      {"America/New_York", {2026, 12, 14}, {14, 44, 16, 0}, 1797277456},
      {"America/New_York", {2026, 7, 1}, {12, 0, 0, 0}, 1782921600},
      {"America/New_York", {2026, 11, 1}, {1, 40, 0, 0}, 1793511600},  // 05:40 UTC (EDT), not 06:40 (EST)
      {"America/New_York", {2026, 11, 1}, {0, 59, 59, 0}, 1793509199},
      {"America/New_York", {2026, 11, 1}, {2, 0, 0, 0}, 1793516400},
      {"UTC0", {2026, 13, 1}, {0, 0, 0, 0}, -1},
      {"UTC0", {1600, 1, 1}, {0, 0, 0, 0}, -1},
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(KVX_LocalToAbsTime(&c.date, &c.time), c.unix < 0 ? 0 : KVX_UnixToAbsTime(c.unix, 0))
        << c.zone << " " << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.time.hour << ":"
        << c.time.minute;
  }
}

TEST_F(LocalTime, DateModesAndSeparators) {
  const tagKVX_DATE date{2026, 3, 7};
  struct Case {
    uint32_t mode;
    const char* separator;
    const char* text;
  } cases[] = {
      {0, "-", "2026-03-07"}, {1, "-", "07-03-2026"}, {2, "-", "03-07-2026"},
      {7, "-", "2026-03-07"}, {3, "/", "2026/03/07"}, {1, "", "07032026"},
  };
  char buf[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_STREQ(KVX_FormatDateString(&date, c.mode, c.separator, buf, sizeof(buf)), c.text);
  }
  const tagKVX_DATE early{987, 1, 2};
  EXPECT_STREQ(KVX_FormatDateString(&early, 0, "-", buf, sizeof(buf)), "0987-01-02");
}

TEST_F(LocalTime, AbsoluteTimeTexts) {
  char buf[64];
  EXPECT_STREQ(KVX_FormatAbsTime(kAbs, buf, sizeof(buf)), "2026-10-12 10:30:05");
  struct Case {
    uint32_t mode;
    const char* text;
  } cases[] = {{0, "2026.10.12 10:30:05"}, {1, "12.10.2026 10:30:05"},
               {2, "10.12.2026 10:30:05"}, {7, "2026.10.12 10:30:05"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_STREQ(KVX_FormatAbsTimeEx(kAbs, c.mode, ".", buf, sizeof(buf)), c.text);
  }
  const tagKVX_TIME t{7, 5, 9, 0};
  EXPECT_STREQ(KVX_FormatTimeString(&t, buf, sizeof(buf)), "07:05:09");
  UseZone("QVT-2");
  EXPECT_STREQ(KVX_FormatAbsTime(kAbs, buf, sizeof(buf)), "2026-10-12 12:30:05");
}

TEST_F(LocalTime, CurrentTextsHaveTheirShape) {
  char buf[64];
  EXPECT_TRUE(HasShape(KVX_GetDateTimeStringEx(buf, sizeof(buf), "-", ""), "dddd-dd-dd dddddd")) << buf;
  EXPECT_TRUE(HasShape(KVX_GetDateTimeStringEx(buf, sizeof(buf), "-", ":"), "dddd-dd-dd dd:dd:dd")) << buf;
  EXPECT_TRUE(HasShape(KVX_GetDateString(buf, sizeof(buf)), "dddd-dd-dd")) << buf;
  EXPECT_TRUE(HasShape(KVX_GetDateStringEx(buf, sizeof(buf), "/"), "dddd/dd/dd")) << buf;
  EXPECT_TRUE(HasShape(KVX_GetTimeString(buf, sizeof(buf)), "dd:dd:dd")) << buf;
  tagKVX_DATE today{};
  ASSERT_EQ(KVX_GetCurrentDate(&today), 1);
  EXPECT_GE(today.year, 2024);

  // A short buffer is cut and terminated; no buffer gives an empty text.
  char small[5];
  EXPECT_EQ(std::string(KVX_GetDateTimeStringEx(small, sizeof(small), "-", "")).size(), 4u);
  EXPECT_STREQ(KVX_GetTimeString(nullptr, 0), "");
}

void IgnoreAlarm(int) {}

// A signal arriving during the wait does not shorten it.
TEST(Sleep, WaitsTheWholeTimeThroughASignal) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = IgnoreAlarm;  // no SA_RESTART: nanosleep returns EINTR
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 5000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  KVX_Sleep(80);
  const auto waited = std::chrono::steady_clock::now() - start;
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 80);
}

}  // namespace
