#include "libplinth/KVX_MemPool1.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "libplinth/KVX_Report.h"

namespace {

// Pages in a slab start 8-byte aligned.
constexpr size_t kPageStride = (sizeof(tagKVX_PLYO_MEM_PAGE) + 7) & ~size_t{7};
constexpr size_t kSmallPage = 4096;
constexpr size_t kHugePage = size_t{2} << 20;
// So many pages fill whole small pages exactly: no slab ends in a page
// that is resident for a few bytes.
constexpr uint32_t kSlabPages = 256;
constexpr size_t kSlabBytes = kPageStride * kSlabPages;
static_assert(kSlabBytes % kSmallPage == 0, "a slab ends inside a small page");

// Address space for a slab; its memory comes when its pages are taken.
// A large one starts on a huge page boundary and asks for huge pages.
void* MapSlab(bool large) {
  if (!large) {
    void* slab = mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return slab == MAP_FAILED ? nullptr : slab;
  }
  // Mapped with room to move the start; the rest is given back.
  const size_t room = kSlabBytes + kHugePage;
  void* mapped = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (base + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  if (start > base) munmap(mapped, start - base);
  if (base + room > start + kSlabBytes)
    munmap(reinterpret_cast<void*>(start + kSlabBytes), base + room - (start + kSlabBytes));
  void* slab = reinterpret_cast<void*>(start);
  // A hint: without huge pages the small ones serve.
  madvise(slab, kSlabBytes, MADV_HUGEPAGE);
  return slab;
}

// Faults a page's memory in with one call. A hint too: an older kernel
// leaves the faults to the first touch.
void Populate(tagKVX_PLYO_MEM_PAGE* page) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t at = reinterpret_cast<uintptr_t>(page);
  const uintptr_t from = at & ~uintptr_t{kSmallPage - 1};
  madvise(reinterpret_cast<void*>(from), at + sizeof(*page) - from, MADV_POPULATE_WRITE);
#else
  (void)page;
#endif
}

}  // namespace

KVX_MemSlabs::~KVX_MemSlabs() { Clear(); }

tagKVX_PLYO_MEM_PAGE* KVX_MemSlabs::TakePage() {
  void* fresh = nullptr;
  for (int attempt = 0;; ++attempt) {
    tagKVX_PLYO_MEM_PAGE* page = nullptr;
    bool large = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (fresh != nullptr && m_spare == nullptr) std::swap(fresh, m_spare);
      if ((m_slabs.empty() || m_taken == kSlabPages) && m_spare != nullptr) {
        try {
          m_slabs.emplace_back(m_spare, kSlabBytes);
          m_spare = nullptr;
          m_taken = 0;
          std::swap(fresh, m_spare);
        } catch (const std::bad_alloc&) {
        }
      }
      if (!m_slabs.empty() && m_taken < kSlabPages)
        page = reinterpret_cast<tagKVX_PLYO_MEM_PAGE*>(static_cast<uint8_t*>(m_slabs.back().first) +
                                                       kPageStride * m_taken++);
      large = m_large;
    }
    // A slab no longer needed: another thread's came first.
    if (fresh != nullptr) munmap(fresh, kSlabBytes);
    fresh = nullptr;
    if (page != nullptr) {
      // Outside the lock: faulting a page in takes a while.
      Populate(page);
      return page;
    }
    if (attempt > 0) return nullptr;
    fresh = MapSlab(large);
    if (fresh == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc %zu bytes of memory", kSlabBytes);
      return nullptr;
    }
  }
}

void KVX_MemSlabs::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& slab : m_slabs) munmap(slab.first, slab.second);
  m_slabs.clear();
  if (m_spare != nullptr) munmap(m_spare, kSlabBytes);
  m_spare = nullptr;
  m_taken = 0;
  m_large = false;
}

KVX_MemPool1::KVX_MemPool1() = default;

KVX_MemPool1::~KVX_MemPool1() { FreePages(); }

void KVX_MemPool1::FreePages() {
  if (m_slabs == nullptr)
    for (auto* item = m_pages.GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  m_pages.Clear();
  m_current = nullptr;
}

int KVX_MemPool1::AddPage() {
  auto* page = m_slabs != nullptr ? m_slabs->TakePage()
                                  : static_cast<tagKVX_PLYO_MEM_PAGE*>(malloc(sizeof(tagKVX_PLYO_MEM_PAGE)));
  if (page == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc %" PRIu32 " bytes of memory",
               static_cast<uint32_t>(sizeof(tagKVX_PLYO_MEM_PAGE)));
    return 0;
  }
  page->used = 0;
  page->free = KVX_MEM_PAGE_DATA_SIZE;
  uint32_t id = 0;
  if (!m_pages.AddItemToTail(page, &id)) {
    if (m_slabs == nullptr) free(page);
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
  if (m_slabs == nullptr)
    for (auto* item = m_pages.GetHead()->GetNext(); item != nullptr; item = item->GetNext())
      free(item->GetPayload());
  m_pages.Clear();
  m_current = nullptr;
  uint32_t id = 0;
  if (!m_pages.AddItemToTail(kept, &id)) {
    if (m_slabs == nullptr) free(kept);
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
