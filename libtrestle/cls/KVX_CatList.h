#pragma once
// Named categories (hosts, owners, ...) with their file counts and disk
// space, in the order they were added. The list owns its records.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"

struct tagKVX_CAT_INFO {
  char name[KVX_NAME_SIZE];
  uint32_t files;
  uint64_t space;
};

class KVX_CatList : public KVX_List<tagKVX_CAT_INFO*> {
 public:
  KVX_CatList() = default;
  ~KVX_CatList() override;
  KVX_CatList(const KVX_CatList&) = delete;
  KVX_CatList& operator=(const KVX_CatList&) = delete;

  // Appends a category; the name is cut at a UTF-8 boundary to 259 bytes.
  int AddCategory(const char* name, uint32_t files, uint64_t space);
  // Frees every record.
  int ClearAll();
  // Prints one line per category to stdout: name, files, disk space.
  int Show() const;
};
