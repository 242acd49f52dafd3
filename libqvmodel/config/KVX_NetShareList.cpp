/*
 * Keeps an owning list of share records on KVX_List, whose items carry each share's name and id
 * beside a raw pointer. Adding, copying and clearing look after those pointers by hand, while
 * reading, writing and the password helpers hand over to the keyed list templates. The next id is
 * carried through copies and clears, so ids of removed shares are not given out again.
 */
#include "libqvmodel/config/KVX_NetShareList.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ReadKeyedList.h"

namespace {

constexpr char kNextId[] = "NextId";
constexpr char kShareNode[] = "NetShare";

}  // namespace

KVX_NetShareList::KVX_NetShareList() = default;

KVX_NetShareList::~KVX_NetShareList() { DestroyShares(); }

// The base starts empty instead of being copied: each list destroys the records it points to, so
// two lists must not hold the same pointers.
KVX_NetShareList::KVX_NetShareList(const KVX_NetShareList& other)
    : KVX_List<KVX_NetShareInfo*>(), m_readMark(other.m_readMark) {
  CopySharesFrom(other);
}

KVX_NetShareList& KVX_NetShareList::operator=(const KVX_NetShareList& other) {
  // Without this test a self-assignment would destroy the shares before they could be copied.
  if (this != &other) {
    DestroyShares();
    CopySharesFrom(other);
    m_readMark = other.m_readMark;
  }
  return *this;
}

void KVX_NetShareList::DestroyShares() {
  // The payloads go first, since the items Clear drops are the way to reach them.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
}

int KVX_NetShareList::CopySharesFrom(const KVX_NetShareList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    // The copy belongs to the unique_ptr until the list has taken it, so a failed add frees it.
    std::unique_ptr<KVX_NetShareInfo> copy(new (std::nothrow) KVX_NetShareInfo(*item->GetPayload()));
    if (!copy || !AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  // The counter may lie past the highest id copied: with shares 1 and 2 left and a next id of 5,
  // the copy also goes on at 5.
  SetNextItemId(other.GetNextItemId());
  return 1;
}

int KVX_NetShareList::GetShare(const char* name, KVX_NetShareInfo** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

int KVX_NetShareList::AddShare(KVX_NetShareInfo* share) {
  // A next id of KVX_NO_ID means there is none to give, so the share is refused before the list is
  // touched.
  if (share == nullptr || share->GetShareName()[0] == 0 || GetNextItemId() == KVX_NO_ID) return 0;
  uint32_t id = KVX_NO_ID;
  if (!AddItemToTail(share, share->GetShareName(), &id)) return 0;
  share->SetShareId(id);
  return 1;
}

int KVX_NetShareList::SetSharesStatus(uint32_t status) {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->SetStatus(status);
  return 1;
}

uint32_t KVX_NetShareList::GetAutoConnectShareCount() const {
  uint32_t count = 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetAutoConnect()) ++count;
  return count;
}

int KVX_NetShareList::ClearAll() {
  // Held across the clearing, so the counter goes on from the same number whatever Clear does to
  // it.
  uint32_t nextId = GetNextItemId();
  DestroyShares();
  SetNextItemId(nextId);
  return 1;
}

int KVX_NetShareList::Serialize(KVX_ConfigObj* object) const {
  return KVX_WriteKeyedList(this, object, kNextId, kShareNode);
}

int KVX_NetShareList::Deserialize(const KVX_ConfigObj* object) {
  return KVX_ReadKeyedList<KVX_NetShareList, KVX_NetShareInfo>(this, object, kNextId, kShareNode, "ShareName",
      &KVX_NetShareInfo::GetShareName, &KVX_NetShareInfo::GetShareId, &KVX_NetShareInfo::SetShareId);
}

void KVX_NetShareList::StripSecrets(KVX_ConfigObj* object) {
  KVX_StripKeyedListSecrets(object, kShareNode, &KVX_NetShareInfo::StripSecrets);
}

int KVX_NetShareList::VisitSecrets(KVX_ConfigObj* object, int (*visit)(KVX_Field* field, const char* key, void* context),
                     void* context) {
  return KVX_VisitKeyedListSecrets(object, kShareNode, "Password", visit, context);
}
