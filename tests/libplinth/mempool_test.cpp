/*
 * Exercises a pool that hands out consecutive pieces of 32768-byte pages and gets them back by
 * emptying the whole pool, not one buffer at a time. The tests follow the current page, its used
 * and free counts and the page list through filling, refusal, Reset and ClearAll. The last test
 * lets several pools, each on its own thread, draw pages from one shared source. There the pools
 * are emptied before the source is cleared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_MemPool1.h"
#include "libplinth/KVX_Report.h"

namespace {

uint32_t PageCount(const KVX_MemPool1& pool) { return pool.GetPageList()->Count(); }

// The second buffer starts exactly 10 bytes after the first, so nothing is stored between buffers
// and no alignment is added. Releasing one buffer returns 0 and changes no count.
TEST(MemPoolTest, BuffersFollowEachOtherInsideAPage) {
  KVX_MemPool1 pool;
  ASSERT_EQ(pool.Init(), 1);
  auto* a = static_cast<uint8_t*>(pool.AllocBuffer(10));
  auto* b = static_cast<uint8_t*>(pool.AllocBuffer(10));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 10);
  EXPECT_EQ(pool.GetAllocatedLength(), 20u);
  EXPECT_EQ(pool.ReleaseBuffer(a), 0);
  EXPECT_EQ(pool.GetAllocatedLength(), 20u);
  EXPECT_EQ(PageCount(pool), 1u);
}

TEST(MemPoolTest, AFullPageMakesTheNextRequestStartANewOne) {
  struct Case {
    uint32_t first, second;
    uint32_t firstPageUsed;
  };
  // A full page, and a page whose rest is too small for the next request.
  for (const Case& c : {Case{32768, 1, 32768}, Case{32760, 16, 32760}}) {
    KVX_MemPool1 pool;
    ASSERT_EQ(pool.Init(), 1);
    tagKVX_PLYO_MEM_PAGE* firstPage = pool.GetCurrentPage();
    auto* a = static_cast<uint8_t*>(pool.AllocBuffer(c.first));
    ASSERT_EQ(a, firstPage->data);
    memset(a, 0xA5, c.first);  // the whole buffer is usable
    auto* b = static_cast<uint8_t*>(pool.AllocBuffer(c.second));
    tagKVX_PLYO_MEM_PAGE* secondPage = pool.GetCurrentPage();
    ASSERT_NE(secondPage, firstPage);
    EXPECT_EQ(b, secondPage->data);
    EXPECT_EQ(secondPage->id, firstPage->id + 1);
    EXPECT_EQ(firstPage->used, c.firstPageUsed);
    EXPECT_EQ(firstPage->used + firstPage->free, 32768u);
    EXPECT_EQ(secondPage->used, c.second);
    EXPECT_EQ(secondPage->free, 32768u - c.second);
    // The skipped rest of a page is not counted: 32760 and 16 give 32776.
    EXPECT_EQ(pool.GetAllocatedLength(), uint64_t{c.first} + c.second);
  }
}

// Texts are appended, so a second error report would make the comparison in the test below fail.
// Other levels are passed over.
int Collect(tagKVX_ERROR_DESCR* message, void* context) {
  if (message->level == KVX_LEVEL_ERROR) *static_cast<std::string*>(context) += message->text;
  return 1;
}

TEST(MemPoolTest, OversizedRequestIsRefusedWithoutAddingAPage) {
  KVX_MemPool1 pool;
  ASSERT_EQ(pool.Init(), 1);
  std::string reported;
  KVX_SetErrorCallback(Collect, &reported);
  void* buffer = pool.AllocBuffer(32769);
  // The callback holds the address of the local `reported`, so it is removed before that string
  // goes out of scope.
  KVX_SetErrorCallback(nullptr, nullptr);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(reported, "KVX_MemPool1: Unsupported buffer length - 32769");
  EXPECT_EQ(PageCount(pool), 1u);
  EXPECT_EQ(pool.GetAllocatedLength(), 0u);
}

TEST(MemPoolTest, ClearAllAndResetEmptyThePool) {
  KVX_MemPool1 pool;
  ASSERT_EQ(pool.Init(), 1);
  const uint32_t firstId = pool.GetCurrentPage()->id;
  // Each buffer leaves 2768 bytes, too few for the next 30000, so three requests take three pages.
  for (int i = 0; i < 3; ++i) ASSERT_NE(pool.AllocBuffer(30000), nullptr);
  ASSERT_EQ(PageCount(pool), 3u);

  // Reset keeps one page, the first by its id, and makes all of it free again; the next buffer
  // therefore starts at its first byte.
  ASSERT_EQ(pool.Reset(), 1);
  EXPECT_EQ(PageCount(pool), 1u);
  EXPECT_EQ(pool.GetAllocatedLength(), 0u);
  tagKVX_PLYO_MEM_PAGE* kept = pool.GetCurrentPage();
  EXPECT_EQ(kept->id, firstId);
  EXPECT_EQ(kept->free, 32768u);
  EXPECT_EQ(pool.AllocBuffer(8), kept->data);

  // The 8 bytes just taken leave too little room for a full page, so ClearAll has two pages to
  // drop. Unlike Reset it keeps none, and Init then supplies the first page again.
  ASSERT_NE(pool.AllocBuffer(32768), nullptr);
  ASSERT_EQ(pool.ClearAll(), 1);
  EXPECT_EQ(PageCount(pool), 0u);
  EXPECT_EQ(pool.GetCurrentPage(), nullptr);
  EXPECT_EQ(pool.GetAllocatedLength(), 0u);
  ASSERT_EQ(pool.Init(), 1);
  EXPECT_EQ(pool.GetCurrentPage()->id, firstId);  // page ids start over
}

// AllocBuffer adds the first page itself when there is no current one, so calling Init first is
// not required.
TEST(MemPoolTest, PoolUsedBeforeInitGetsAPage) {
  KVX_MemPool1 pool;
  void* buffer = pool.AllocBuffer(16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer, pool.GetCurrentPage()->data);
  EXPECT_EQ(PageCount(pool), 1u);
}

// Pools of several threads share one slab source: every page is whole and
// nobody else's, across more than one slab (of small or large ones), and
// emptying the pools leaves the pages to the source (the sanitizer build
// catches a page freed twice).
TEST(MemPoolTest, PoolsOnSlabsGetWholePagesOfTheirOwn) {
  constexpr int kPages = 80;  // four pools' worth fill more than a slab
  for (int large = 0; large <= 1; ++large) {
    SCOPED_TRACE(large ? "large slabs" : "small slabs");
    // Declared before the pools and so destroyed after them, which keeps the source alive for as
    // long as a pool may refer to it.
    KVX_MemSlabs slabs;
    slabs.SetLarge(large);
    std::vector<std::unique_ptr<KVX_MemPool1>> pools(4);
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t*>> taken(pools.size());
    for (size_t i = 0; i < pools.size(); ++i) {
      pools[i] = std::make_unique<KVX_MemPool1>();
      // The source is set before the pool's first allocation, so that every page comes from it.
      pools[i]->SetPageSource(&slabs);
      // `i` is captured by value because the loop moves on while the thread runs. Each thread uses
      // its own pool and its own `taken` entry; the slab source is what they share.
      threads.emplace_back([&, i] {
        for (int n = 0; n < kPages; ++n) {
          auto* buffer = static_cast<uint8_t*>(pools[i]->AllocBuffer(32768));
          // A failed allocation just ends the thread; the count of 80 buffers checked after the
          // join turns it into a failure.
          if (buffer == nullptr) return;
          // Each pool writes its own mark, 1 to 4, over the full page. If two pools were given the
          // same memory, the later writer's mark would show up in the other's buffer.
          memset(buffer, static_cast<int>(i + 1), 32768);
          taken[i].push_back(buffer);
        }
      });
    }
    // All threads finish before any buffer is read, so an overlap caused by the slowest thread is
    // seen too.
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < pools.size(); ++i) {
      ASSERT_EQ(taken[i].size(), static_cast<size_t>(kPages));
      for (uint8_t* buffer : taken[i]) {
        EXPECT_EQ(buffer[0], i + 1);
        EXPECT_EQ(buffer[32767], i + 1);
      }
      // Each page's own bookkeeping stays its own too.
      EXPECT_EQ(pools[i]->GetCurrentPage()->free, 0u);
    }
    ASSERT_EQ(pools[0]->Reset(), 1);
    EXPECT_EQ(PageCount(*pools[0]), 1u);
    // The pools let go of their pages before the slabs are cleared, since the pages lie in memory
    // the slabs own.
    for (auto& pool : pools) ASSERT_EQ(pool->ClearAll(), 1);
    slabs.Clear();
  }
}

}  // namespace
