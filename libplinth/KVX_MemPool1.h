#pragma once
#include <cstdint>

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
  const KVX_List<tagKVX_PLYO_MEM_PAGE*>* GetPageList() const { return &m_pages; }
  tagKVX_PLYO_MEM_PAGE* GetCurrentPage() const { return m_current; }

 private:
  void FreePages();
  void* AllocFromNewPage(uint32_t length);

  KVX_List<tagKVX_PLYO_MEM_PAGE*> m_pages;
  tagKVX_PLYO_MEM_PAGE* m_current = nullptr;
  uint64_t m_allocated = 0;
};
