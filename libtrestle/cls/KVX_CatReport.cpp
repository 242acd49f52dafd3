/*
 * Keeps one pooled record per distinct category name, reachable through a name table and, if
 * enabled, a list. AddCategory looks a name up before making a record, so the same name can be
 * passed again and again. Copying goes through AddCategory too, which gives the copy records and
 * names in its own pool. A record that cannot be made sets m_valid to 0, and ClearAll sets it back
 * to 1.
 */
#include "libtrestle/cls/KVX_CatReport.h"

#include <algorithm>
#include <cstring>

#include "libplinth/KVX_Text.h"
#include "libtrestle/cls/KVX_ClsModeNames.h"

namespace {

// Pool buffers follow one another without a gap: records need 8-byte steps.
uint32_t Aligned(size_t length) { return static_cast<uint32_t>((length + 7) & ~static_cast<size_t>(7)); }

}  // namespace

const char* KVP_GetClsModeDescription(uint32_t mode) { return KVX_GetClsModeName(mode, KVX_CLS_NAMES_CHART); }

// Both ends of each range count: 112 gives 1, while 113 to 116 and 124 to 129 give 0.
uint32_t KVP_GetClsModeChartType(uint32_t mode) {
  return ((mode >= 104 && mode <= 112) || (mode >= 117 && mode <= 123) || (mode >= 130 && mode <= 132)) ? 1 : 0;
}

int KVX_SortCategories(tagKVX_CLS_CATEGORY** array, uint32_t count, uint32_t mode) {
  // The mode is checked before the count, so an unknown mode gives 0 even for an empty array; a
  // null array is accepted only when there is nothing to sort.
  if (mode > 3) return 0;
  if (count < 2) return 1;
  if (array == nullptr) return 0;
  const bool files = mode == 1 || mode == 3;
  const bool ascending = mode >= 2;
  std::sort(array, array + count, [files, ascending](const tagKVX_CLS_CATEGORY* a, const tagKVX_CLS_CATEGORY* b) {
    const uint64_t x = files ? a->files : a->space;
    const uint64_t y = files ? b->files : b->space;
    if (x != y) return ascending ? x < y : x > y;
    // Ties run by ascending name in the descending modes too. Names must not be null here.
    return strcmp(a->name, b->name) < 0;
  });
  return 1;
}

KVX_CatReport::KVX_CatReport() = default;

KVX_CatReport::~KVX_CatReport() = default;

KVX_CatReport::KVX_CatReport(const KVX_CatReport& other) : KVX_Object() { CopyFrom(other); }

KVX_CatReport& KVX_CatReport::operator=(const KVX_CatReport& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void KVX_CatReport::SetTitle(const char* title) { KVX_StrnCpy(m_title, title, sizeof(m_title)); }

char* KVX_CatReport::CopyText(const char* text) {
  const size_t length = strlen(text);
  if (length >= KVX_MEM_PAGE_DATA_SIZE) return nullptr;
  // The extra byte is the terminator, and the size is rounded up to keep the next buffer aligned:
  // 8 characters take 9 bytes, hence 16.
  char* copy = static_cast<char*>(m_pool.AllocBuffer(Aligned(length + 1)));
  if (copy != nullptr) memcpy(copy, text, length + 1);
  return copy;
}

tagKVX_CLS_CATEGORY* KVX_CatReport::FindCategory(const char* name) const {
  tagKVX_CLS_CATEGORY* category = nullptr;
  return m_hash.Find(name, &category) ? category : nullptr;
}

tagKVX_CLS_CATEGORY* KVX_CatReport::AddCategory(const char* name, const char* iconKey, uint32_t scalePosition) {
  if (name == nullptr) return nullptr;
  tagKVX_CLS_CATEGORY* category = FindCategory(name);
  // An existing record comes back unchanged; the icon key and scale position of this call are
  // ignored.
  if (category != nullptr) return category;
  category = static_cast<tagKVX_CLS_CATEGORY*>(m_pool.AllocBuffer(Aligned(sizeof(tagKVX_CLS_CATEGORY))));
  char* nameCopy = category != nullptr ? CopyText(name) : nullptr;
  const char* iconCopy = nullptr;
  // An icon key equal to the name shares the name's copy, as both live equally long in the pool.
  if (nameCopy != nullptr && iconKey != nullptr) iconCopy = strcmp(iconKey, name) == 0 ? nameCopy : CopyText(iconKey);
  // Covers a failed record allocation as well, since nameCopy is then null too.
  if (nameCopy == nullptr || (iconKey != nullptr && iconCopy == nullptr)) {
    m_valid = 0;
    return nullptr;
  }
  *category = tagKVX_CLS_CATEGORY{nameCopy, iconCopy, 0, 0, 0, scalePosition};
  if (!m_hash.Add(nameCopy, category) || (m_fillCatList && !m_list.AddItemToTail(category))) {
    m_valid = 0;
    return nullptr;
  }
  ++m_catCount;
  return category;
}

int KVX_CatReport::ClearAll() {
  // Table and list point into the pool, so both are emptied before its buffers go.
  m_hash = KVX_NameHashTable<tagKVX_CLS_CATEGORY*>();
  m_list.Clear();
  m_pool.ClearAll();
  m_catCount = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_valid = 1;
  return 1;
}

void KVX_CatReport::CopyFrom(const KVX_CatReport& other) {
  // This would empty the source if a report were copied onto itself, which is why operator= checks
  // for that first.
  ClearAll();
  memcpy(m_title, other.m_title, sizeof(m_title));
  m_viewMode = other.m_viewMode;
  m_sortMode = other.m_sortMode;
  m_clsMode = other.m_clsMode;
  // Must be set before the first AddCategory, which reads it to decide whether a record joins the
  // list.
  m_fillCatList = other.m_fillCatList;
  auto copy = [this](const tagKVX_CLS_CATEGORY* source) {
    tagKVX_CLS_CATEGORY* category = AddCategory(source->name, source->iconKey, source->scalePosition);
    if (category == nullptr) return;
    category->files = source->files;
    category->space = source->space;
    category->selected = source->selected;
  };
  // The list keeps the order the categories were made in; without it the
  // table is the only record of them.
  if (other.m_fillCatList && other.m_list.Count() == other.m_catCount) {
    for (auto* item = other.m_list.GetHead(); item != nullptr; item = item->GetNext()) copy(item->GetPayload());
  } else {
    // Also used when the list was switched off for part of the filling: with 5 categories counted
    // and 3 listed, the list would lose 2.
    for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i) {
      const KVX_List<tagKVX_CLS_CATEGORY*>* bucket = other.m_hash.GetBucket(i);
      if (bucket == nullptr) continue;
      for (auto* item = bucket->GetHead(); item != nullptr; item = item->GetNext()) copy(item->GetPayload());
    }
  }
  // Replaces the count AddCategory kept, because SetCatCount may have given the source a different
  // one.
  m_catCount = other.m_catCount;
  m_totalFiles = other.m_totalFiles;
  m_totalSpace = other.m_totalSpace;
  // The flag is only ever lowered here, so a failure while copying a valid report is not hidden.
  if (!other.m_valid) m_valid = 0;
}
