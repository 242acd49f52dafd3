#pragma once
// One entry of a directory listing by KVX_Dir: its full path, its kind and
// its size in bytes.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"

constexpr uint32_t KVX_DIR_ENTRY_FILE = 0;
constexpr uint32_t KVX_DIR_ENTRY_DIRECTORY = 1;

class KVX_DirEntry : public KVX_Object {
 public:
  KVX_DirEntry(const char* path, uint32_t kind, uint64_t size)
      : m_path(path != nullptr ? path : ""), m_kind(kind), m_size(size) {}
  ~KVX_DirEntry() override = default;

  const char* GetFullPath() const { return m_path.c_str(); }
  uint32_t GetKind() const { return m_kind; }
  int IsDirectory() const { return m_kind == KVX_DIR_ENTRY_DIRECTORY ? 1 : 0; }
  uint64_t GetSize() const { return m_size; }

 private:
  std::string m_path;
  uint32_t m_kind;
  uint64_t m_size;
};
