/*
 * Lists one directory into a list of entries that this object owns, each with its full path, kind
 * and size. Parse replaces the earlier contents, putting the sorted directories before the sorted
 * files.
 */
#include "libplinth/KVX_Dir.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Path.h"

KVX_Dir::KVX_Dir() = default;

KVX_Dir::~KVX_Dir() { ClearAll(); }

int KVX_Dir::ClearAll() {
  // Entries are deleted before Clear drops the items that point to them.
  for (auto* item = GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  return Clear();
}

int KVX_Dir::Parse(const char* path, const char* mask, uint32_t /*flags*/, uint32_t /*level*/, uint32_t /*update*/,
                   uint32_t* error) {
  ClearAll();
  if (error != nullptr) *error = 0;
  KVX_Directory listing;
  if (!listing.Parse(path, mask != nullptr ? mask : "*", error)) return 0;
  const struct {
    tagKVX_DIR_LIST* list;
    uint32_t kind;
  } parts[] = {{listing.GetDirList(), KVX_DIR_ENTRY_DIRECTORY}, {listing.GetFileList(), KVX_DIR_ENTRY_FILE}};
  for (const auto& part : parts) {
    listing.Sort(part.list, 0);
    for (tagKVX_DIR_ITEM* item = part.list->first; item != nullptr; item = item->next) {
      std::string full = std::string(path);
      // Adds a slash only where none ends the path: "/tmp" gives "/tmp/a", "/" gives "/a".
      if (full.empty() || full.back() != '/') full += '/';
      full += item->name;
      std::unique_ptr<KVX_DirEntry> entry(new (std::nothrow) KVX_DirEntry(full.c_str(), part.kind, item->size));
      if (!entry || !AddItemToTail(entry.get())) {
        // A partial listing is never left behind: out of memory empties the list.
        ClearAll();
        if (error != nullptr) *error = ENOMEM;
        return 0;
      }
      entry.release();
    }
  }
  return 1;
}
