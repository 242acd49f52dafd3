#include "libqvmodel/base/KVP_PathHash.h"

#include "libplinth/KVX_Report.h"

// Adds one path under id to both tables; on failure neither table keeps it.
// Returns 1, or 0 after reporting which table refused.
int KVP_PathHash::Insert(uint32_t id, const char* path, const char* caller) {
  KVX_ListItem<uint32_t>* item = nullptr;
  if (path == nullptr || !m_names.Add(path, id, &item)) {
    KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "KVP_PathHash::%s: cannot add path to the hash",
                                              caller);
    return 0;
  }
  if (!m_ids.Add(item, id)) {
    m_names.GetBucket(KVX_NameHashTable<uint32_t>::GetBucketIndex(path))->DeleteListItem(item);
    KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR,
                                              "KVP_PathHash::%s: cannot add path ID to the hash", caller);
    return 0;
  }
  return 1;
}

uint32_t KVP_PathHash::GetPathId(const char* path) {
  if (path == nullptr) return KVX_NO_ID;
  uint32_t id = KVX_NO_ID;
  if (m_names.Find(path, &id)) return id;
  // The counter has reached "no id": handing it out (and wrapping to 0) would
  // make later ids collide with those already given.
  if (m_nextId == KVX_NO_ID) {
    KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR,
                                              "KVP_PathHash::GetPathId: cannot add path ID to the hash");
    return KVX_NO_ID;
  }
  id = m_nextId;
  if (!Insert(id, path, "GetPathId")) return KVX_NO_ID;
  ++m_nextId;
  return id;
}

int KVP_PathHash::AddPath(uint32_t id, const char* path) {
  // id + 1 would wrap the next id to 0.
  if (id == KVX_NO_ID) {
    KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR,
                                              "KVP_PathHash::AddPath: cannot add path ID to the hash");
    return 0;
  }
  if (!Insert(id, path, "AddPath")) return 0;
  if (id >= m_nextId) m_nextId = id + 1;
  return 1;
}

const char* KVP_PathHash::GetPath(uint32_t id) const {
  KVX_ListItem<KVX_ListItem<uint32_t>*>* entry = m_ids.Find(id);
  if (entry == nullptr || entry->GetPayload() == nullptr) return nullptr;
  return entry->GetPayload()->GetName();
}

uint32_t KVP_PathHash::GetPathCount() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<uint32_t>::BUCKET_COUNT; ++i) {
    const KVX_List<uint32_t>* bucket = m_names.GetBucket(i);
    if (bucket != nullptr) count += bucket->Count();
  }
  return count;
}
