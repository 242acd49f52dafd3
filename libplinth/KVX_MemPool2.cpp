/*
 * Cuts buffers one after another from 16 KiB heap pages and hands released ones out again.
 * AllocBuffer first asks GetReleasedBuffer for a filed buffer and only then cuts a new one from
 * the current page, adding a page when the request does not fit. ReleaseBuffer reads the length
 * stored in front of the buffer, derives the size class from it and files the pointer in a record
 * of 256 slots. The filed pointers lead into the pages, so FreeAll drops records and pages
 * together.
 */
#include "libplinth/KVX_MemPool2.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "libplinth/KVX_Report.h"

KVX_MemPool2::KVX_MemPool2() = default;

KVX_MemPool2::~KVX_MemPool2() { FreeAll(); }

// Frees the records but not the buffers in their slots, since those lie inside the pages freed
// below. Pointers handed out earlier dangle afterwards. The granularity is kept.
void KVX_MemPool2::FreeAll() {
  for (auto*& list : m_released) {
    if (list == nullptr) continue;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
    delete list;
    list = nullptr;
  }
  for (auto* item = m_pages.GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  m_pages.Clear();
  m_pages.SetNextItemId(0);
  m_current = nullptr;
  m_allocCount = 0;
  m_reuseCount = 0;
  m_allocated = 0;
}

int KVX_MemPool2::Init() {
  FreeAll();
  if (m_granularity == 0) m_granularity = KVX_MEMPOOL2_GRANULARITY;
  return AddPage();
}

int KVX_MemPool2::ClearAll() {
  FreeAll();
  return 1;
}

int KVX_MemPool2::Reset() { return Init(); }

uint32_t KVX_MemPool2::GetStoredLength(const void* buffer) {
  uint32_t length;
  memcpy(&length, static_cast<const uint8_t*>(buffer) - KVX_MEMPOOL2_HEADER, sizeof(length));
  return length;
}

void* KVX_MemPool2::AllocBuffer(uint32_t length) {
  // Added in 64 bits: in 32 bits a length of 4294967295 would wrap to 3 and pass the check.
  const uint64_t needed = uint64_t{length} + KVX_MEMPOOL2_HEADER;
  if (needed > KVX_MEMPOOL2_PAGE_DATA) {
    KVX_REPORT(5, "KVX_MemPool2: Unsupported buffer length - %ld", static_cast<long>(length));
    return nullptr;
  }
  uint8_t* reused = nullptr;
  if (GetReleasedBuffer(length, &reused)) {
    m_reuseCount++;
    // Counts the stored length, not the requested one, because ReleaseBuffer subtracts the stored
    // one. A 200-byte buffer reused for 130 bytes adds 200 and later takes off 200.
    m_allocated += GetStoredLength(reused);
    return reused;
  }
  // Only the newest page is cut from. When AddPage fails, m_current stays as it was, so a shorter
  // request may still fit.
  if ((m_current == nullptr || m_current->free < needed) && !AddPage()) return nullptr;
  uint8_t* header = m_current->data + m_current->used;
  memcpy(header, &length, sizeof(length));
  m_current->used += static_cast<uint32_t>(needed);
  m_current->free -= static_cast<uint32_t>(needed);
  m_allocated += length;
  m_allocCount++;
  return header + KVX_MEMPOOL2_HEADER;
}

int KVX_MemPool2::AddPage() {
  auto* page = static_cast<tagKVX_PLYO_MEMPOOL2_PAGE*>(malloc(sizeof(tagKVX_PLYO_MEMPOOL2_PAGE)));
  if (page == nullptr) {
    KVX_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(tagKVX_PLYO_MEMPOOL2_PAGE)));
    return 0;
  }
  page->free = KVX_MEMPOOL2_PAGE_DATA;
  page->used = 0;
  uint32_t id = 0;
  if (!m_pages.AddItemToTail(page, &id)) {
    free(page);
    KVX_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(tagKVX_PLYO_MEMPOOL2_PAGE)));
    return 0;
  }
  page->id = id;
  m_current = page;
  return 1;
}

int KVX_MemPool2::ReleaseBuffer(void* buffer) {
  if (buffer == nullptr) return 0;
  const uint32_t length = GetStoredLength(buffer);
  const uint32_t cls = ClassOf(length);
  if (m_released[cls] == nullptr) {
    m_released[cls] = new (std::nothrow) KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>();
    if (m_released[cls] == nullptr) {
      KVX_REPORT(5, "Cannot alloc released buffer list (%ld)", static_cast<long>(cls));
      return 0;
    }
  }
  tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE* record = nullptr;
  if (!GetReleasedPage(m_released[cls], &record) && !AddReleasedPage(m_released[cls], &record)) {
    // Drops a list that was made above but got no record, so that a list in m_released always
    // holds at least one; GetReleasedCounts relies on this to count occupied classes.
    if (m_released[cls]->Count() == 0) {
      delete m_released[cls];
      m_released[cls] = nullptr;
    }
    return 0;
  }
  // A count below 256 means that some slot is null. m_allocated drops only once the buffer is
  // filed, so after a failed release its bytes still count as handed out.
  for (uint32_t slot = 0; slot < KVX_MEMPOOL2_SLOTS; slot++) {
    if (record->slots[slot] != nullptr) continue;
    record->slots[slot] = static_cast<uint8_t*>(buffer);
    record->count++;
    m_allocated -= length;
    return 1;
  }
  KVX_REPORT(5, "KVX_MemPool2::ReleaseBuffer: internal error.");
  return 0;
}

int KVX_MemPool2::GetReleasedPage(KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>* list,
                                  tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE** out) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload()->count < KVX_MEMPOOL2_SLOTS) {
      *out = item->GetPayload();
      return 1;
    }
  }
  return 0;
}

int KVX_MemPool2::AddReleasedPage(KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>* list,
                                  tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE** out) {
  auto* record = static_cast<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>(calloc(1, sizeof(tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE)));
  uint32_t id = 0;
  if (record == nullptr || !list->AddItemToTail(record, &id)) {
    free(record);
    KVX_REPORT(5, "Cannot alloc released buffer page (%ld)", static_cast<long>(sizeof(tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE)));
    return 0;
  }
  record->id = id;
  *out = record;
  return 1;
}

int KVX_MemPool2::GetReleasedBuffer(uint32_t length, uint8_t** out) {
  const uint32_t cls = ClassOf(length);
  KVX_List<tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE*>* list = m_released[cls];
  if (list == nullptr) return 0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_PLYO_MEMPOOL2_RELEASED_PAGE* record = item->GetPayload();
    for (uint32_t slot = 0; slot < KVX_MEMPOOL2_SLOTS; slot++) {
      uint8_t* buffer = record->slots[slot];
      // Lengths in one class differ by up to 127 bytes at the default granularity: 200 and 250
      // both fall in class 1, yet a filed 200 cannot serve a request for 250.
      if (buffer == nullptr || GetStoredLength(buffer) < length) continue;
      record->slots[slot] = nullptr;
      record->count--;
      if (record->count == 0) {
        // The id is read from the record, so the item goes before the record is freed. The walk
        // must not continue after this, as item and perhaps the list are gone.
        list->DeleteItem(record->id);
        free(record);
        if (list->Count() == 0) {
          delete list;
          m_released[cls] = nullptr;
        }
      }
      *out = buffer;
      return 1;
    }
  }
  return 0;
}

int KVX_MemPool2::GetReleasedCounts(uint32_t* lists, uint32_t* records) const {
  uint32_t occupied = 0;
  uint32_t total = 0;
  for (const auto* list : m_released) {
    if (list == nullptr) continue;
    occupied++;
    total += list->Count();
  }
  if (lists != nullptr) *lists = occupied;
  if (records != nullptr) *records = total;
  return 1;
}
