#include "libplinth/KVX_MemPool1.h"

#include <cstdlib>

#include "libplinth/KVX_Report.h"

KVX_MemPool1::KVX_MemPool1() = default;

KVX_MemPool1::~KVX_MemPool1() { FreePages(); }

void KVX_MemPool1::FreePages() {
  for (auto* item = m_pages.GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  m_pages.Clear();
  m_current = nullptr;
}

int KVX_MemPool1::AddPage() {
  auto* page = static_cast<tagKVX_PLYO_MEM_PAGE*>(malloc(sizeof(tagKVX_PLYO_MEM_PAGE)));
  if (page == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc %" PRIu32 " bytes of memory",
               static_cast<uint32_t>(sizeof(tagKVX_PLYO_MEM_PAGE)));
    return 0;
  }
  page->used = 0;
  page->free = KVX_MEM_PAGE_DATA_SIZE;
  uint32_t id = 0;
  if (!m_pages.AddItemToTail(page, &id)) {
    free(page);
    return 0;
  }
  page->id = id;
  m_current = page;
  return 1;
}

int KVX_MemPool1::Init() {
  ClearAll();
  return AddPage();
}

int KVX_MemPool1::ClearAll() {
  FreePages();
  m_allocated = 0;
  return 1;
}

int KVX_MemPool1::Reset() {
  m_allocated = 0;
  tagKVX_PLYO_MEM_PAGE* kept = nullptr;
  if (!m_pages.GetHeadItem(&kept) || kept == nullptr) return AddPage();
  // Free all but the first page, then list it again so page ids start over.
  for (auto* item = m_pages.GetHead()->GetNext(); item != nullptr; item = item->GetNext())
    free(item->GetPayload());
  m_pages.Clear();
  m_current = nullptr;
  uint32_t id = 0;
  if (!m_pages.AddItemToTail(kept, &id)) {
    free(kept);
    return AddPage();
  }
  kept->id = id;
  kept->used = 0;
  kept->free = KVX_MEM_PAGE_DATA_SIZE;
  m_current = kept;
  return 1;
}

void* KVX_MemPool1::AllocFromNewPage(uint32_t length) {
  if (length > KVX_MEM_PAGE_DATA_SIZE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_MemPool1: Unsupported buffer length - %" PRIu32, length);
    return nullptr;
  }
  // A pool used before Init gets its first page here rather than failing.
  if (!AddPage()) return nullptr;
  return AllocBuffer(length);
}

int KVX_MemPool1::ReleaseBuffer(void*) { return 0; }
