/*
 * Builds heap records for named categories and appends them to the inherited list, which holds
 * bare pointers, so the records are freed here, by ClearAll and through it by the destructor.
 */
#include "libtrestle/cls/KVX_CatList.h"

#include <cstdio>
#include <memory>
#include <new>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Text.h"

KVX_CatList::~KVX_CatList() { ClearAll(); }

int KVX_CatList::AddCategory(const char* name, uint32_t files, uint64_t space) {
  std::unique_ptr<tagKVX_CAT_INFO> info(new (std::nothrow) tagKVX_CAT_INFO{});
  if (info == nullptr) return 0;
  KVX_StrnCpy(info->name, name != nullptr ? name : "", sizeof(info->name));
  info->files = files;
  info->space = space;
  // The unique_ptr keeps the record until the list has taken the pointer, so a failed append frees
  // it.
  if (!AddItemToTail(info.get())) return 0;
  info.release();
  return 1;
}

int KVX_CatList::ClearAll() {
  // The records go first, while the items leading to them still exist.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  Clear();
  return 1;
}

int KVX_CatList::Show() const {
  char files[64];
  char space[64];
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_CAT_INFO* info = item->GetPayload();
    printf("%-40s %16s %14s\n", KVX_VisibleText(info->name).c_str(), KVX_FormatCount(info->files, " Files", files, sizeof(files)),
           KVX_FormatSize(info->space, space, sizeof(space)));
  }
  fflush(stdout);
  return 1;
}
