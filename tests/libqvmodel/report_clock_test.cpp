// How far ahead of the clock a report was made, and how that is said.
#include <gtest/gtest.h>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_ReportClock.h"

namespace {

TEST(ReportClock, LeadsBeyondTheToleranceAreSaidInTheirTwoLargestUnits) {
  const uint64_t now = KVX_UNIX_EPOCH_ABS_TIME + 1800000000ull * KVX_ABS_TIME_PER_SECOND;
  const struct {
    int64_t lead;  // seconds the report lies ahead (behind when negative)
    uint32_t ahead;
    const char* said;
  } cases[] = {
      {-172800, 0, nullptr},                   // made before: nothing to say
      {300, 0, nullptr},                       // at the tolerance
      {301, 301, "5 minutes"},                 // just beyond it
      {5399, 5399, "1 hour 30 minutes"},       // to the nearest minute
      {3600, 3600, "1 hour"},
      {86399, 86399, "1 day"},                 // a whole day once rounded
      {172799, 172799, "2 days"},              // beyond a day, to the nearest hour
      {2 * 86400 + 3 * 3600 + 1700, 2 * 86400 + 3 * 3600 + 1700, "2 days 3 hours"},
      {86400 + 60, 86400 + 60, "1 day"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    const uint64_t made = static_cast<uint64_t>(static_cast<int64_t>(now) + c.lead * static_cast<int64_t>(KVX_ABS_TIME_PER_SECOND));
    EXPECT_EQ(KVX_ReportSecondsAhead(made, now), c.ahead);
    if (c.said != nullptr) EXPECT_EQ(KVX_AheadText(c.ahead), c.said);
  }
  // A record without its exact time says nothing.
  EXPECT_EQ(KVX_ReportSecondsAhead(0, now), 0u);
}

}  // namespace
