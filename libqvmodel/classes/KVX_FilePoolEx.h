#pragma once
// An abstract pool of file records: where a classification keeps the files
// of one class. Engines implement it; the rest of the system only reads the
// records through it.
#include <atomic>
#include <cstdint>

#include "libplinth/KVX_Object.h"

// One file of a class: its name, the id of its directory in the report's
// path dictionary, its size. A record is its own list entry: the pool that
// holds it links it to its neighbours (next, prev) and marks it with the
// id of its list (listId), so a record handed back can be checked and
// unlinked in constant time. Only the list changes the links.
struct tagKVP_FILE_EX {
  const char* fileName = nullptr;
  uint32_t dirId = 0;
  uint32_t listId = 0;  // 0: in no list
  uint64_t size = 0;
  tagKVP_FILE_EX* next = nullptr;
  tagKVP_FILE_EX* prev = nullptr;

  tagKVP_FILE_EX() = default;
  tagKVP_FILE_EX(const char* name, uint32_t dir, uint64_t bytes) : fileName(name), dirId(dir), size(bytes) {}
};

// The records of one pool, head to tail, linked through the records. The
// list owns none of them.
class KVX_FileExList {
 public:
  KVX_FileExList() : m_id(NewId()) {}
  KVX_FileExList(const KVX_FileExList&) = delete;
  KVX_FileExList& operator=(const KVX_FileExList&) = delete;

  tagKVP_FILE_EX* GetHead() const { return m_head; }
  tagKVP_FILE_EX* GetTail() const { return m_tail; }
  uint32_t Count() const { return m_count; }
  // Whether record is linked in this list.
  int Contains(const tagKVP_FILE_EX* record) const { return record != nullptr && record->listId == m_id ? 1 : 0; }

  // 0 when record is in a list already.
  int AddToTail(tagKVP_FILE_EX* record) {
    if (record == nullptr || record->listId != 0) return 0;
    record->listId = m_id;
    record->next = nullptr;
    record->prev = m_tail;
    if (m_tail != nullptr)
      m_tail->next = record;
    else
      m_head = record;
    m_tail = record;
    ++m_count;
    return 1;
  }
  // 0 when record is not in this list.
  int Unlink(tagKVP_FILE_EX* record) {
    if (!Contains(record)) return 0;
    if (record->prev != nullptr)
      record->prev->next = record->next;
    else
      m_head = record->next;
    if (record->next != nullptr)
      record->next->prev = record->prev;
    else
      m_tail = record->prev;
    record->next = record->prev = nullptr;
    record->listId = 0;
    --m_count;
    return 1;
  }
  // Forgets every record without touching it: for an owner that frees
  // them all.
  void Clear() {
    m_head = m_tail = nullptr;
    m_count = 0;
  }

 private:
  static uint32_t NewId() {
    static std::atomic<uint32_t> next{0};
    uint32_t id = 0;
    while (id == 0) id = next.fetch_add(1) + 1;
    return id;
  }

  uint32_t m_id;
  uint32_t m_count = 0;
  tagKVP_FILE_EX* m_head = nullptr;
  tagKVP_FILE_EX* m_tail = nullptr;
};

class KVX_FilePoolEx : public KVX_Object {
 public:
  KVX_FilePoolEx() = default;
  ~KVX_FilePoolEx() override;
  KVX_FilePoolEx(const KVX_FilePoolEx&) = default;
  KVX_FilePoolEx& operator=(const KVX_FilePoolEx&) = default;

  int IsValid() const { return m_valid; }

  // A record (its name copied into the pool); *out may be null.
  virtual int AddFile(const char* fileName, uint32_t dirId, uint64_t size, tagKVP_FILE_EX** out) = 0;
  // Unlinks and frees one record of this pool; 0 for a record it does not hold.
  virtual int RemoveFile(tagKVP_FILE_EX* record) = 0;
  // The records, head to tail.
  virtual KVX_FileExList* GetFileList() = 0;
  virtual uint32_t GetFileCount() = 0;
  virtual uint64_t GetTotalSize() = 0;
  virtual int FindFile(const char* fileName, uint32_t dirId, tagKVP_FILE_EX** out) = 0;
  // Moves every record of other into this pool.
  virtual int MergePool(KVX_FilePoolEx* other) = 0;
  virtual int ClearAll() = 0;
  virtual uint64_t GetAllocatedLength() = 0;

 private:
  int m_valid = 1;
};
