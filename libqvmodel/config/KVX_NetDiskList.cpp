/*
 * Looks after the ownership and the ids of the disks, which the base list holds as plain pointers.
 * Assignment, ClearAll and the destructor empty the list through DestroyDisks, while copying and
 * ClearAll carry the next id over so that a used id does not come back. The stored form is left to
 * the shared keyed-list helpers, which get the keys and the disk's accessors from here.
 */
#include "libqvmodel/config/KVX_NetDiskList.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ReadKeyedList.h"

namespace {

constexpr char kNextId[] = "NextId";
constexpr char kDiskNode[] = "NetDisk";

}  // namespace

KVX_NetDiskList::KVX_NetDiskList() = default;

KVX_NetDiskList::~KVX_NetDiskList() { DestroyDisks(); }

KVX_NetDiskList::KVX_NetDiskList(const KVX_NetDiskList& other) : KVX_List<KVX_NetDisk*>() { CopyDisksFrom(other); }

KVX_NetDiskList& KVX_NetDiskList::operator=(const KVX_NetDiskList& other) {
  if (this != &other) {
    DestroyDisks();
    CopyDisksFrom(other);
  }
  return *this;
}

void KVX_NetDiskList::DestroyDisks() {
  // Destroy ends only the disk; its item lives until Clear, so stepping to the next one still
  // works.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
}

int KVX_NetDiskList::CopyDisksFrom(const KVX_NetDiskList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    // The copy belongs to the unique_ptr until the list has taken it, so a refused one is freed
    // here.
    std::unique_ptr<KVX_NetDisk> copy(new (std::nothrow) KVX_NetDisk(*item->GetPayload()));
    if (!copy || !AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  // Set once the items are in, so that the source's counter holds: with disks 1 and 2 and next id
  // 6, the copy also continues at 6.
  SetNextItemId(other.GetNextItemId());
  return 1;
}

int KVX_NetDiskList::GetDisk(const char* name, KVX_NetDisk** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

int KVX_NetDiskList::GetDiskNoCase(const char* shareName, KVX_NetDisk** out) const {
  if (shareName == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    // KVX_StrCompareNoCase gives nonzero for equal names, unlike strcmp.
    if (!KVX_StrCompareNoCase(item->GetPayload()->GetShareName(), shareName)) continue;
    if (out != nullptr) *out = item->GetPayload();
    return 1;
  }
  return 0;
}

int KVX_NetDiskList::AddDisk(KVX_NetDisk* disk) {
  // KVX_NO_ID marks a disk that has no id, so it must not be handed out as one; once the counter
  // reaches it, nothing more can be added.
  if (disk == nullptr || disk->GetShareName()[0] == 0 || GetNextItemId() == KVX_NO_ID) return 0;
  uint32_t id = KVX_NO_ID;
  if (!AddItemToTail(disk, disk->GetShareName(), &id)) return 0;
  disk->SetDiskId(id);
  return 1;
}

int KVX_NetDiskList::ClearAll() {
  uint32_t nextId = GetNextItemId();
  DestroyDisks();
  SetNextItemId(nextId);
  return 1;
}

int KVX_NetDiskList::Serialize(KVX_ConfigObj* object) const {
  return KVX_WriteKeyedList(this, object, kNextId, kDiskNode);
}

int KVX_NetDiskList::Deserialize(const KVX_ConfigObj* object) {
  return KVX_ReadKeyedList<KVX_NetDiskList, KVX_NetDisk>(this, object, kNextId, kDiskNode, "ShareName",
      &KVX_NetDisk::GetShareName, &KVX_NetDisk::GetDiskId, &KVX_NetDisk::SetDiskId);
}

void KVX_NetDiskList::StripSecrets(KVX_ConfigObj* object) {
  KVX_StripKeyedListSecrets(object, kDiskNode, &KVX_NetDisk::StripSecrets);
}

int KVX_NetDiskList::VisitSecrets(KVX_ConfigObj* object, int (*visit)(KVX_Field* field, const char* key, void* context),
                     void* context) {
  return KVX_VisitKeyedListSecrets(object, kDiskNode, "Password", visit, context);
}
