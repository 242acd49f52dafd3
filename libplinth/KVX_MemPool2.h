#pragma once
// Pool of 16 KiB pages for many small buffers of varying length that are
// dropped and taken again: a released buffer is filed by its size class
// ((length / granularity) % 256) and handed out again to a request of that
// class that it is long enough for (first fit). Each buffer carries a 4-byte
// header with the length it was cut with, so a reused buffer keeps its
// original length. Memory goes back to the heap only with ClearAll, Reset
// or the destructor. No lock: one thread at a time, or under the owner's.
// Buffers are 4-byte aligned.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_MemPool.h"

constexpr uint32_t KVX_MEMPOOL2_PAGE_DATA = 16384;
constexpr uint32_t KVX_MEMPOOL2_HEADER = 4;
constexpr uint32_t KVX_MEMPOOL2_SLOTS = 256;
constexpr uint32_t KVX_MEMPOOL2_CLASSES = 256;
// Wide enough that a released buffer serves any shorter request of its class.
constexpr uint32_t KVX_MEMPOOL2_GRANULARITY = 128;

struct tagKVX_PLYO_MEMPOOL2_PAGE {
  uint8_t data[KVX_MEMPOOL2_PAGE_DATA];
  uint32_t id;
  uint32_t used;
  uint32_t free;
};

struct tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE {
  uint8_t* slots[KVX_MEMPOOL2_SLOTS];
  uint32_t count;
  uint32_t id;
};

class KVX_MemPool2 : public KVX_MemPool {
 public:
  KVX_MemPool2();
  ~KVX_MemPool2() override;
  KVX_MemPool2(const KVX_MemPool2&) = delete;
  KVX_MemPool2& operator=(const KVX_MemPool2&) = delete;

  // Empties the pool and adds its first page.
  int Init() override;
  // Frees every page and released record.
  int ClearAll() override;
  // The same as ClearAll followed by Init.
  int Reset() override;
  // Null for a length above 16380 (reported) or without memory.
  void* AllocBuffer(uint32_t length) override;
  // Files buffer for reuse; 1, or 0 when it cannot be filed (reported).
  int ReleaseBuffer(void* buffer) override;
  // Requested bytes of the buffers handed out now.
  uint64_t GetAllocatedLength() override { return m_allocated; }
  virtual void Destroy() { delete this; }

  uint32_t GetAllocCount() const { return m_allocCount; }
  uint32_t GetReuseCount() const { return m_reuseCount; }
  uint32_t GetPageCount() const { return m_pages.Count(); }
  uint32_t GetGranularity() const { return m_granularity; }
  // Occupied size classes and the released records over all of them.
  int GetReleasedCounts(uint32_t* lists, uint32_t* records) const;
  // The length a buffer was cut with.
  static uint32_t GetStoredLength(const void* buffer);

  int AddPage();
  int GetReleasedBuffer(uint32_t length, uint8_t** out);
  int GetReleasedPage(KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>* list,
                      tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE** out);
  int AddReleasedPage(KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>* list,
                      tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE** out);

 private:
  uint32_t ClassOf(uint32_t length) const { return (length / m_granularity) % KVX_MEMPOOL2_CLASSES; }
  void FreeAll();

  KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>* m_released[KVX_MEMPOOL2_CLASSES] = {};
  KVX_List<tagKVX_PLYO_MEMPOOL2_PAGE*> m_pages;
  tagKVX_PLYO_MEMPOOL2_PAGE* m_current = nullptr;
  uint32_t m_granularity = KVX_MEMPOOL2_GRANULARITY;
  uint32_t m_allocCount = 0;
  uint32_t m_reuseCount = 0;
  uint64_t m_allocated = 0;
};
