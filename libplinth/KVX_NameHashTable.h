#pragma once
// Lookup table by name: 256 buckets chosen by the byte sum of the name, each
// a list created on its first add. The table owns its bucket lists (items and
// copied names), never the payloads. No duplicate check: the first match wins.
#include <memory>
#include <new>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_NameHashTable : public KVX_Object {
 public:
  static constexpr uint32_t BUCKET_COUNT = 256;

  KVX_NameHashTable() = default;
  ~KVX_NameHashTable() override = default;

  // A copy duplicates the bucket lists; payloads stay shared.
  KVX_NameHashTable(const KVX_NameHashTable& other) { CopyFrom(other); }
  KVX_NameHashTable& operator=(const KVX_NameHashTable& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  int IsValid() const { return m_valid; }

  // The 8-bit sum of the name's bytes: permutations share a bucket.
  static uint32_t GetBucketIndex(const char* name) {
    uint8_t sum = 0;
    for (const char* p = name; *p != 0; ++p) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(*p));
    return sum;
  }

  // Appends the payload under a copy of name; outItem, when given, receives the new item.
  int Add(const char* name, T payload, KVX_ListItem<T>** outItem = nullptr) {
    if (name == nullptr) return 0;
    std::unique_ptr<KVX_List<T>>& bucket = m_buckets[GetBucketIndex(name)];
    if (!bucket) {
      bucket.reset(new (std::nothrow) KVX_List<T>(0));
      if (!bucket) return 0;
      ++m_bucketsInUse;
    }
    KVX_ListItem<T>* item = nullptr;
    if (!bucket->AddItemToTail(payload, name, &item)) return 0;
    if (outItem != nullptr) *outItem = item;
    return 1;
  }

  // The first item bearing the name, or null.
  KVX_ListItem<T>* FindItem(const char* name) const {
    if (name == nullptr) return nullptr;
    const std::unique_ptr<KVX_List<T>>& bucket = m_buckets[GetBucketIndex(name)];
    return bucket ? bucket->GetListItem(name) : nullptr;
  }
  int Find(const char* name, T* out) const {
    KVX_ListItem<T>* item = FindItem(name);
    if (item == nullptr) return 0;
    if (out != nullptr) *out = item->GetPayload();
    return 1;
  }

  // The list of a bucket, null while the bucket is unused.
  KVX_List<T>* GetBucket(uint32_t index) const {
    return index < BUCKET_COUNT ? m_buckets[index].get() : nullptr;
  }
  uint32_t GetBucketsInUse() const { return m_bucketsInUse; }

 private:
  void CopyFrom(const KVX_NameHashTable& other) {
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
