#pragma once
// An abstract pool of file records: where a classification keeps the files
// of one class. Engines implement it; the rest of the system only reads the
// records through it.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"

// One file of a class: its name, the id of its directory in the report's
// path dictionary, its size.
struct tagKVP_FILE_EX {
  const char* fileName;
  uint32_t dirId;
  uint64_t size;
};

class KVX_FilePoolEx : public KVX_Object {
 public:
  KVX_FilePoolEx() = default;
  ~KVX_FilePoolEx() override = default;
  KVX_FilePoolEx(const KVX_FilePoolEx&) = default;
  KVX_FilePoolEx& operator=(const KVX_FilePoolEx&) = default;

  int IsValid() const { return m_valid; }

  // A record (its name copied into the pool); *out may be null.
  virtual int AddFile(const char* fileName, uint32_t dirId, uint64_t size,
                      KVX_ListItem<tagKVP_FILE_EX*>** out) = 0;
  // Unlinks and frees one record of this pool.
  virtual int RemoveFile(KVX_ListItem<tagKVP_FILE_EX*>* item) = 0;
  // The records, head to tail.
  virtual KVX_List<tagKVP_FILE_EX*>* GetFileList() = 0;
  virtual uint32_t GetFileCount() = 0;
  virtual uint64_t GetTotalSize() = 0;
  virtual int FindFile(const char* fileName, uint32_t dirId, KVX_ListItem<tagKVP_FILE_EX*>** out) = 0;
  // Moves every record of other into this pool.
  virtual int MergePool(KVX_FilePoolEx* other) = 0;
  virtual int ClearAll() = 0;
  virtual uint64_t GetAllocatedLength() = 0;

 private:
  int m_valid = 1;
};
