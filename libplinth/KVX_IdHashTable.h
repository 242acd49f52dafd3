#pragma once
// Lookup table by id: 1024 buckets chosen by the low ten bits of the id, each
// a list created on first use. The table owns its bucket lists, never the
// payloads. No duplicate check: the first match wins.
#include <memory>
#include <new>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_IdHashTable : public KVX_Object {
 public:
  static constexpr uint32_t BUCKET_COUNT = 1024;

  KVX_IdHashTable() = default;
  ~KVX_IdHashTable() override = default;

  // A copy duplicates the bucket lists; payloads stay shared.
  KVX_IdHashTable(const KVX_IdHashTable& other) { CopyFrom(other); }
  KVX_IdHashTable& operator=(const KVX_IdHashTable& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  int IsValid() const { return m_valid; }

  static uint32_t GetBucketIndex(uint32_t id) { return id & (BUCKET_COUNT - 1); }

  int Add(T payload, uint32_t id) {
    std::unique_ptr<KVX_List<T>>& bucket = m_buckets[GetBucketIndex(id)];
    if (!bucket) {
      bucket.reset(new (std::nothrow) KVX_List<T>(0));
      if (!bucket) return 0;
      ++m_bucketsInUse;
    }
    return bucket->AddItemToTail(payload, id);
  }

  // The first item with the id, or null.
  KVX_ListItem<T>* Find(uint32_t id) const {
    const std::unique_ptr<KVX_List<T>>& bucket = m_buckets[GetBucketIndex(id)];
    return bucket ? bucket->GetListItem(id) : nullptr;
  }

  // The list of a bucket, null while the bucket is unused.
  KVX_List<T>* GetBucket(uint32_t index) const {
    return index < BUCKET_COUNT ? m_buckets[index].get() : nullptr;
  }
  uint32_t GetBucketsInUse() const { return m_bucketsInUse; }

 private:
  void CopyFrom(const KVX_IdHashTable& other) {
    m_valid = 1;
    m_bucketsInUse = 0;
    for (uint32_t i = 0; i < BUCKET_COUNT; ++i) {
      m_buckets[i].reset();
      if (!other.m_buckets[i]) continue;
      m_buckets[i].reset(new (std::nothrow) KVX_List<T>(*other.m_buckets[i]));
      if (!m_buckets[i] || !m_buckets[i]->IsValid()) m_valid = 0;
      if (m_buckets[i]) ++m_bucketsInUse;
    }
  }

  int m_valid = 1;
  std::unique_ptr<KVX_List<T>> m_buckets[BUCKET_COUNT];
  uint32_t m_bucketsInUse = 0;
};
