/*
 * Runs small scripts of allocations and releases against a pool that reuses released buffers, then
 * compares the pool's counters with the expected end state. Each script works on numbered slots,
 * which lets a later step name a buffer from an earlier one. Every case gets a new pool and a new
 * report capture, so counts never carry over. The sum of stored lengths is worked out
 * independently from the buffers still live.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_MemPool2.h"

namespace {

// One step of a scenario: 'A' allocates `length` bytes into `slot`, 'R'
// releases the buffer of `slot`, 'S' expects the buffer of `slot` to be the
// one `length` (another slot) held before it was released.
struct Step {
  char op;
  uint32_t length;
  int slot;
};

// The five numbers describe the pool after the last step. `allocs` counts requests served with new
// space and `reuses` those served from released buffers; `lists` and `records` are what still
// tracks released buffers at the end.
struct Case {
  const char* name;
  std::vector<Step> steps;
  uint32_t pages, allocs, reuses, lists, records;
  const char* report;  // a level 5 text expected, or null for none
};

// Slots run from `first` upwards, so Repeat('A', 10, 300, 257) fills slots 300 to 556 and leaves
// the earlier ones alone. For 'R' the length has no effect.
std::vector<Step> Repeat(char op, uint32_t length, int first, int count) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) steps.push_back({op, length, first + i});
  return steps;
}

std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(MemPool2Test, AllocationReleaseAndReuse) {
  const Case cases[] = {
      {"a 16380-byte buffer fills the first page, the next byte takes a new one",
       {{'A', 16380, 0}, {'A', 1, 1}}, 2, 2, 0, 0, 0, nullptr},
      {"16381 bytes are refused", {{'A', 16381, 0}}, 1, 0, 0, 0, 0,
       "KVX_MemPool2: Unsupported buffer length - 16381"},
      {"a released 100-byte buffer serves 60 bytes and keeps its length",
       {{'A', 100, 0}, {'R', 0, 0}, {'A', 60, 1}, {'S', 0, 1}}, 1, 1, 1, 0, 0, nullptr},
      {"reused and released again, the 100 bytes go back in full",
       {{'A', 100, 0}, {'R', 0, 0}, {'A', 60, 1}, {'R', 0, 1}}, 1, 1, 1, 1, 1, nullptr},
      {"257 releases of one class make two records", Join({Repeat('A', 10, 0, 257), Repeat('R', 0, 0, 257)}),
       1, 257, 0, 1, 2, nullptr},
      {"taking all 257 back frees both records and the list",
       Join({Repeat('A', 10, 0, 257), Repeat('R', 0, 0, 257), Repeat('A', 10, 300, 257)}), 1, 257, 257, 0, 0,
       nullptr},
      {"a shorter released buffer never serves a longer request",
       {{'A', 50, 0}, {'R', 0, 0}, {'A', 100, 1}}, 1, 2, 0, 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created before the pool, so it is already capturing when Init and the steps run.
    QvReportCapture capture;
    KVX_MemPool2 pool;
    ASSERT_EQ(pool.Init(), 1);
    std::map<int, void*> live;
    std::map<int, void*> released;
    for (const Step& step : c.steps) {
      if (step.op == 'A') {
        void* buffer = pool.AllocBuffer(step.length);
        // A refused request leaves its slot empty, so the 16381-byte case ends with no live
        // buffers and an expected length of 0.
        if (buffer != nullptr) live[step.slot] = buffer;
      } else if (step.op == 'R') {
        // at() throws for a slot without a live buffer, so a mistake in a script fails the test
        // instead of passing null to the pool.
        ASSERT_EQ(pool.ReleaseBuffer(live.at(step.slot)), 1);
        released[step.slot] = live.at(step.slot);
        live.erase(step.slot);
      } else {
        EXPECT_EQ(live.at(step.slot), released.at(static_cast<int>(step.length)));
        // The 100 is fixed here, so an 'S' step fits only a script whose reused buffer was first
        // allocated with 100 bytes.
        EXPECT_EQ(KVX_MemPool2::GetStoredLength(live.at(step.slot)), 100u);
      }
    }
    // Stored lengths are summed, not requested ones: the 60-byte request served by a 100-byte
    // buffer counts as 100.
    uint64_t stored = 0;
    for (const auto& entry : live) stored += KVX_MemPool2::GetStoredLength(entry.second);
    EXPECT_EQ(pool.GetAllocatedLength(), stored);
    EXPECT_EQ(pool.GetPageCount(), c.pages);
    EXPECT_EQ(pool.GetAllocCount(), c.allocs);
    EXPECT_EQ(pool.GetReuseCount(), c.reuses);
    // Starting at 99, a value no case expects, shows whether the call wrote both counts.
    uint32_t lists = 99, records = 99;
    EXPECT_EQ(pool.GetReleasedCounts(&lists, &records), 1);
    EXPECT_EQ(lists, c.lists);
    EXPECT_EQ(records, c.records);
    // The refusal must be reported exactly once at level 5 or above, and the other scripts must
    // stay silent at those levels.
    if (c.report != nullptr) {
      EXPECT_TRUE(capture.Contains(c.report));
      EXPECT_EQ(capture.CountAtLeast(5), 1u);
    } else {
      EXPECT_EQ(capture.CountAtLeast(5), 0u);
    }
  }
}

}  // namespace
