#pragma once
// One level of a directory as a list of entries with full paths: every
// subdirectory first, then the other entries whose names match the mask.
// Symbolic links are entries of kind file and are never followed.
#include <cstdint>

#include "libplinth/KVX_DirEntry.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"

class KVX_Dir : public KVX_List<KVX_DirEntry*> {
 public:
  KVX_Dir();
  ~KVX_Dir() override;
  KVX_Dir(const KVX_Dir&) = delete;
  KVX_Dir& operator=(const KVX_Dir&) = delete;

  // Replaces the listing by path's, each part in name order. flags, level
  // and update are kept for callers. 1, or 0 with the errno in *error.
  int Parse(const char* path, const char* mask, uint32_t flags, uint32_t level, uint32_t update,
            uint32_t* error);
  // Frees every entry.
  int ClearAll();

  int64_t GetSize() const { return m_size; }
  void SetSize(int64_t size) { m_size = size; }
  uint32_t GetMode() const { return m_mode; }
  void SetMode(uint32_t mode) { m_mode = mode; }

 private:
  int64_t m_size = 0;
  uint32_t m_mode = 0;
};
