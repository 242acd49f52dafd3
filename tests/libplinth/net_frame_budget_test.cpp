// The request budget's shares: one account holds at most a quarter, the
// accounts below the administrators together leave them a quarter, and
// what is given back is taken again.
#include <gtest/gtest.h>

#include <string>

#include "libplinth/net/KVX_NetFrameBudget.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

TEST(NetFrameBudget, AnAccountHoldsItsShareAndTheAdministratorsKeepTheirRoom) {
  KVX_NetFrameBudget budget(16 * kMiB);
  struct Step {
    const char* holder;
    int administrator;
    uint64_t bytes;
    int taken;
  } steps[] = {
      {"ann", 0, 4 * kMiB, 1},    // her whole share
      {"ann", 0, 1, 0},           // not a byte more
      {"bob", 0, 4 * kMiB, 1},
      {"cid", 0, 4 * kMiB, 1},    // three quarters held below the administrators
      {"dan", 0, 1 * kMiB, 0},    // the last quarter is theirs
      {"root", 1, 4 * kMiB, 1},   // an administrator takes it
      {"root", 1, 1, 0},          // and the budget is spent
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.holder) + " " + std::to_string(step.bytes));
    EXPECT_EQ(budget.Take(step.bytes, step.holder, step.administrator), step.taken);
  }
  uint64_t top = 0;
  EXPECT_FALSE(budget.GetTopHolder(&top).empty());
  EXPECT_EQ(top, 4 * kMiB);
  // Given back, taken again; what is not held is never given below zero.
  budget.Give(4 * kMiB, "bob", 0);
  EXPECT_EQ(budget.TakeUpTo(8 * kMiB, "dan", 0), 4 * kMiB);
  budget.Give(64 * kMiB, "nobody", 0);
  EXPECT_EQ(budget.GetHeld(), 0u);
}

}  // namespace
