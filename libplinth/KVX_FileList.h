#pragma once
// The files of one folder whose names match a pattern, to sort and prune:
// log rotation keeps the newest few and deletes the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"

// Sort fields.
constexpr uint32_t KVX_FILE_LIST_BY_NAME = 1;
constexpr uint32_t KVX_FILE_LIST_BY_SIZE = 2;
constexpr uint32_t KVX_FILE_LIST_BY_TIME = 3;  // modification time
// Sort modes.
constexpr uint32_t KVX_FILE_LIST_ASCENDING = 0;
constexpr uint32_t KVX_FILE_LIST_DESCENDING = 1;

class KVX_FileList : public KVX_Object {
 public:
  struct Entry {
    std::string path;
    std::string name;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds since 1970
  };

  KVX_FileList() = default;
  ~KVX_FileList() override = default;
  KVX_FileList(const KVX_FileList&) = default;
  KVX_FileList& operator=(const KVX_FileList&) = default;

  // Replaces the list with the regular files of directory whose names match
  // pattern (shell wildcards); links are not followed. 1, or 0 when the
  // directory cannot be read (reported).
  int Update(const char* directory, const char* pattern);
  // Sorts by field (name, size, time) in mode (0 ascending, 1 descending);
  // equal keys fall back to the name in the same direction, so the order
  // never depends on the folder's order. 0 for an unknown field or mode.
  int Sort(uint32_t field, uint32_t mode);
  // Drops the first count entries from the list (the files stay). 1.
  int RemoveFilesFromHead(uint32_t count);
  // Deletes every listed file and empties the list; 1 when all went (a file
  // already gone counts as deleted), else 0 with the failures reported.
  int DeleteFiles();

  uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
  const std::vector<Entry>& GetEntries() const { return m_entries; }
  uint32_t GetSortField() const { return m_sortField; }
  uint32_t GetSortMode() const { return m_sortMode; }

 private:
  std::vector<Entry> m_entries;
  uint32_t m_sortField = 0;
  uint32_t m_sortMode = 0;
};
