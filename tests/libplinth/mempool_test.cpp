#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libplinth/KVX_MemPool1.h"
#include "libplinth/KVX_Report.h"

namespace {

uint32_t PageCount(const KVX_MemPool1& pool) { return pool.GetPageList()->Count(); }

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
    EXPECT_EQ(pool.GetAllocatedLength(), uint64_t{c.first} + c.second);
  }
}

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
  for (int i = 0; i < 3; ++i) ASSERT_NE(pool.AllocBuffer(30000), nullptr);
  ASSERT_EQ(PageCount(pool), 3u);

  ASSERT_EQ(pool.Reset(), 1);
  EXPECT_EQ(PageCount(pool), 1u);
  EXPECT_EQ(pool.GetAllocatedLength(), 0u);
  tagKVX_PLYO_MEM_PAGE* kept = pool.GetCurrentPage();
  EXPECT_EQ(kept->id, firstId);
  EXPECT_EQ(kept->free, 32768u);
  EXPECT_EQ(pool.AllocBuffer(8), kept->data);

  ASSERT_NE(pool.AllocBuffer(32768), nullptr);
  ASSERT_EQ(pool.ClearAll(), 1);
  EXPECT_EQ(PageCount(pool), 0u);
  EXPECT_EQ(pool.GetCurrentPage(), nullptr);
  EXPECT_EQ(pool.GetAllocatedLength(), 0u);
  ASSERT_EQ(pool.Init(), 1);
  EXPECT_EQ(pool.GetCurrentPage()->id, firstId);  // page ids start over
}

TEST(MemPoolTest, PoolUsedBeforeInitGetsAPage) {
  KVX_MemPool1 pool;
  void* buffer = pool.AllocBuffer(16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer, pool.GetCurrentPage()->data);
  EXPECT_EQ(PageCount(pool), 1u);
}

}  // namespace
