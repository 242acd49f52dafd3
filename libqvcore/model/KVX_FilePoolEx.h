#pragma once
// A pool of file records: where a classification keeps the files of one
// class. Abstract; the engine that fills pools provides the storage.
#include <cstdint>

#include "libqvcore/model/KVX_List.h"
#include "libqvcore/model/KVX_Object.h"

// One file of a pool: its name, the id of its directory in the report's path
// dictionary, and its size.
struct tagKVP_FILE_EX {
  const char* fileName;
  uint32_t dirId;
  uint64_t size;
};

class KVX_FilePoolEx : public KVX_Object {
 public:
  KVX_FilePoolEx();
  ~KVX_FilePoolEx() override;

  int IsValid() const { return m_valid; }
  // The pool's records, oldest first.
  virtual KVX_List<tagKVP_FILE_EX*>* GetFileList() = 0;
  // Takes one record (an item of GetFileList) out of the pool; 1 or 0.
  virtual int RemoveItem(KVX_ListItem<tagKVP_FILE_EX*>* item) = 0;

 protected:
  int m_valid = 1;
};
