// Sums of sizes and counts stop at the top of their type, and say when they
// did, for every type a total is kept in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "libplinth/KVX_Saturate.h"

namespace {

template <typename T>
struct Edge {
  T sum;
  T add;
  T result;
  int saturated;
};

template <typename T>
void CheckEdges(const std::vector<Edge<T>>& edges) {
  for (const Edge<T>& e : edges) {
    SCOPED_TRACE(testing::Message() << e.sum << " + " << e.add);
    EXPECT_EQ(KVX_SatAdd(e.sum, e.add), e.result);
    T plain = e.sum;
    EXPECT_EQ(KVX_SatAddTo(&plain, e.add), e.saturated);
    EXPECT_EQ(plain, e.result);
    std::atomic<T> shared{e.sum};
    EXPECT_EQ(KVX_SatAddTo(&shared, e.add), e.saturated);
    EXPECT_EQ(shared.load(), e.result);
  }
}

TEST(Saturate, EverySumStopsAtTheTopOfItsTypeAndSaysWhenItDid) {
  constexpr uint64_t kTop63 = INT64_MAX;
  CheckEdges<uint64_t>({
      {kTop63, 1, kTop63 + 1, 0},                         // 2^63 - 1 plus 1
      {kTop63 + 1, kTop63, UINT64_MAX, 0},                // the top exactly
      {kTop63, kTop63 + 2, UINT64_MAX, 1},                // plus 2^63 + 1: one past
      {UINT64_MAX, 1, UINT64_MAX, 1},                     // stays there
      {UINT64_MAX, 0, UINT64_MAX, 0},
      {kTop63 + 1000000, 9223372036853776809ull, UINT64_MAX, 1},  // once 1000 bytes
  });
  CheckEdges<uint32_t>({
      {UINT32_MAX - 1, 1, UINT32_MAX, 0},
      {UINT32_MAX, 1, UINT32_MAX, 1},
      {0x80000000u, 0x80000000u, UINT32_MAX, 1},
  });
  // A 32-bit count fed a 64-bit amount stops at its own top.
  uint32_t files = 5;
  EXPECT_EQ(KVX_SatAddTo(&files, uint64_t{1} << 32), 1);
  EXPECT_EQ(files, UINT32_MAX);
}

TEST(Saturate, ASignedColumnHoldsAtMostItsTop) {
  EXPECT_EQ(KVX_SatInt64(0), 0);
  EXPECT_EQ(KVX_SatInt64(INT64_MAX), INT64_MAX);
  EXPECT_EQ(KVX_SatInt64(uint64_t{INT64_MAX} + 1), INT64_MAX);
  EXPECT_EQ(KVX_SatInt64(UINT64_MAX), INT64_MAX);
}

}  // namespace
