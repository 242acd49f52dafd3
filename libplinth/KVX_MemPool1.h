#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_MemPool.h"
#include "libplinth/KVX_Types.h"

constexpr uint32_t KVX_MEM_PAGE_DATA_SIZE = 32768;

// One pool page, allocated from the process heap as one block.
struct tagKVX_PLYO_MEM_PAGE {
  uint8_t data[KVX_MEM_PAGE_DATA_SIZE];
  uint32_t id;    // the page list's next id when the page was added
  uint32_t used;  // bytes handed out
  uint32_t free;  // bytes left
};

// Pages for pools that several threads fill at once. They are cut from
// slabs of 256 pages (8 MiB of address space) and handed out under a short
// lock; the taker faults a page's memory in with one call, so filling it
// costs no page faults (which a virtual machine makes dear) and only pages
// handed out take memory. A page is never given back alone: Clear (or the
// destructor) frees every slab, so the pools that took pages from it are
// emptied first.
//
// Large slabs start on a 2 MiB boundary and are asked to be backed by huge
// pages where the system allows it: for a pool known to grow to many
// megabytes, such as a large tree being loaded, that saves nearly every
// page fault and TLB miss, for up to a huge page of memory taken ahead of
// the pages handed out.
class KVX_MemSlabs {
 public:
  KVX_MemSlabs() = default;
  ~KVX_MemSlabs();
  KVX_MemSlabs(const KVX_MemSlabs&) = delete;
  KVX_MemSlabs& operator=(const KVX_MemSlabs&) = delete;

  // A fresh page (used and free not set), or null without memory.
  tagKVX_PLYO_MEM_PAGE* TakePage();
  // Frees every slab; the next ones are small again.
  void Clear();
  // Large slabs from the next slab on.
  void SetLarge(int large) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_large = large != 0;
  }

 private:
  std::mutex m_lock;
  std::vector<std::pair<void*, size_t>> m_slabs;
  uint32_t m_taken = 0;     // pages handed out of the last slab
  void* m_spare = nullptr;  // a slab mapped while another thread mapped one too
  bool m_large = false;
};

// Pool of 32 KiB pages. Buffers follow one another with no gap, so a caller
// that needs alignment asks for multiples of it. A request that does not fit
// the current page starts a new one; the rest of the old page stays unused.
// Single buffers are never given back: ClearAll or Reset empties the pool.
class KVX_MemPool1 : public KVX_MemPool {
 public:
  KVX_MemPool1();
  ~KVX_MemPool1() override;
  KVX_MemPool1(const KVX_MemPool1&) = delete;
  KVX_MemPool1& operator=(const KVX_MemPool1&) = delete;

  // Empties the pool and adds its first page.
  int Init() override;
  // Frees every page; page ids start over.
  int ClearAll() override;
  // Keeps one emptied page and frees the others.
  int Reset() override;
  // Null for a length above 32768 or when no page can be added. The common
  // case stays inline: pools exist to make small allocations cheap.
  void* AllocBuffer(uint32_t length) override {
    tagKVX_PLYO_MEM_PAGE* page = m_current;
    if (page == nullptr || page->free < length) return AllocFromNewPage(length);
    void* buffer = page->data + page->used;
    page->used += length;
    page->free -= length;
    m_allocated += length;
    return buffer;
  }
  int ReleaseBuffer(void* buffer) override;
  // Bytes handed out since the pool was last emptied.
  uint64_t GetAllocatedLength() override { return m_allocated; }

  int AddPage();
  // Pages come from slabs (not owned; they outlive the pool's pages) instead
  // of the heap. Set while the pool is empty.
  void SetPageSource(KVX_MemSlabs* slabs) { m_slabs = slabs; }
  const KVX_List<tagKVX_PLYO_MEM_PAGE*>* GetPageList() const { return &m_pages; }
  tagKVX_PLYO_MEM_PAGE* GetCurrentPage() const { return m_current; }

 private:
  void FreePages();
  void* AllocFromNewPage(uint32_t length);

  KVX_List<tagKVX_PLYO_MEM_PAGE*> m_pages;
  tagKVX_PLYO_MEM_PAGE* m_current = nullptr;
  uint64_t m_allocated = 0;
  KVX_MemSlabs* m_slabs = nullptr;
};
