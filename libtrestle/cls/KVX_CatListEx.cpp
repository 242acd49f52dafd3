/*
 * Gathers the category pointers of a hash table into an array, orders them and turns them into
 * value rows. Init comes first and drops earlier rows. Sort belongs before BuildValueList, because
 * the rows copy the array's order at that moment and do not follow a later Sort.
 */
#include "libtrestle/cls/KVX_CatListEx.h"
#include "libplinth/KVX_Saturate.h"

int KVX_CatListEx::Init(const KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* table) {
  m_categories.clear();
  m_values.clear();
  if (table == nullptr) return 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i) {
    const KVX_List<tagKVX_CLS_CATEGORY*>* bucket = table->GetBucket(i);
    if (bucket == nullptr) continue;
    for (auto* item = bucket->GetHead(); item != nullptr; item = item->GetNext())
      m_categories.push_back(item->GetPayload());
  }
  return 1;
}

int KVX_CatListEx::Sort(uint32_t mode) {
  if (mode > 3) return 0;
  if (m_categories.size() < 2) return 1;
  return KVX_SortCategories(m_categories.data(), static_cast<uint32_t>(m_categories.size()), mode);
}

int KVX_CatListEx::BuildValueList(uint32_t max) {
  m_values.clear();
  size_t count = m_categories.size();
  // When not all fit, one row is reserved for the rest: 10 categories with max 4 give 3 rows of
  // their own and "Others (7)". With max 0 that summary row still appears if there are categories.
  size_t own = count <= max ? count : (max > 0 ? max - 1 : 0);
  for (size_t i = 0; i < own; ++i) {
    const tagKVX_CLS_CATEGORY* category = m_categories[i];
    m_values.push_back(tagKVX_CAT_VALUE{category->name != nullptr ? category->name : "", category->files,
                                        category->space});
  }
  if (own < count) {
    tagKVX_CAT_VALUE others{"Others (" + std::to_string(count - own) + ")", 0, 0};
    for (size_t i = own; i < count; ++i) {
      KVX_SatAddTo(&others.files, m_categories[i]->files);
      KVX_SatAddTo(&others.size, m_categories[i]->space);
    }
    m_values.push_back(std::move(others));
  }
  return 1;
}
