/*
 * Keeps the owners of a report's files as heap records in a list that can be searched by id and by
 * name. AddUser, Clone and Deserialize each build a record in a unique_ptr and pass it through
 * AddRecord, which files it under its own id and name and keeps the next id ahead. Records stay
 * the list's property, so pointers from the lookups are good only until ClearAll, Deserialize or
 * the destructor frees them.
 */
#include "libqvmodel/base/KVX_UserList.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"

KVX_UserList::KVX_UserList() : KVX_List<KVX_UserInfo*>(1) {}

KVX_UserList::~KVX_UserList() { ClearAll(); }

int KVX_UserList::ClearAll() {
  // The records are destroyed while the items still point to them; Clear then drops the items.
  // Nothing may look up a user between the two steps.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_UserInfo* user = item->GetPayload();
    if (user != nullptr) user->Destroy();
  }
  return Clear();
}

// The list takes ownership only when the result is 1, so callers release their unique_ptr after
// the call and not before.
int KVX_UserList::AddRecord(KVX_UserInfo* user) {
  // The record's own (possibly cut) name is the item name, so lookups by a
  // long name and by the stored one agree.
  if (!AddItemToTail(user, user->GetUserName(), user->GetUserId())) return 0;
  // Holds the next id above every id added here: ids 3, 9 and 5 in that order give 4, then 10, and
  // leave it at 10. AddUser and Deserialize refuse KVX_NO_ID, for which the sum would wrap to 0.
  if (user->GetUserId() >= GetNextItemId()) SetNextItemId(user->GetUserId() + 1);
  return 1;
}

int KVX_UserList::AddUser(const char* name, KVX_UserInfo** out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr || name[0] == 0) return 0;
  // The record is built before the lookup so that the search uses the name as cut; two long names
  // with the same cut form share one owner. If the owner exists, this record is freed on return.
  std::unique_ptr<KVX_UserInfo> user(new (std::nothrow) KVX_UserInfo(name));
  if (!user) return 0;
  KVX_UserInfo* found = nullptr;
  if (GetUserInfo(user->GetUserName(), &found)) {
    if (out != nullptr) *out = found;
    return 1;
  }
  uint32_t id = GetNextItemId();
  // Once id 4294967294 is in use the next id is KVX_NO_ID, and new names are refused while known
  // ones are still found above.
  if (id == 0 || id == KVX_NO_ID) return 0;
  user->SetUserId(id);
  if (!AddRecord(user.get())) return 0;
  found = user.release();
  if (out != nullptr) *out = found;
  return 1;
}

int KVX_UserList::GetUserInfo(uint32_t id, KVX_UserInfo** out) const {
  KVX_UserInfo* user = nullptr;
  int found = GetItem(id, &user);
  // A failed lookup clears the caller's pointer, so no earlier result lingers there.
  if (out != nullptr) *out = found ? user : nullptr;
  return found;
}

int KVX_UserList::GetUserInfo(const char* name, KVX_UserInfo** out) const {
  KVX_UserInfo* user = nullptr;
  int found = name != nullptr ? GetItem(name, &user) : 0;
  if (out != nullptr) *out = found ? user : nullptr;
  return found;
}

int KVX_UserList::IsUserExists(const char* name) const {
  if (name == nullptr) return 0;
  return GetListItem(name) != nullptr ? 1 : 0;
}

KVX_UserList* KVX_UserList::Clone() const {
  std::unique_ptr<KVX_UserList> copy(new (std::nothrow) KVX_UserList);
  if (!copy) return nullptr;
  copy->m_reportId = m_reportId;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_UserInfo* source = item->GetPayload();
    std::unique_ptr<KVX_UserInfo> user(new (std::nothrow) KVX_UserInfo(source->GetUserName()));
    if (!user) return nullptr;
    user->SetUserId(source->GetUserId());
    user->SetTotalFiles(source->GetTotalFiles());
    user->SetTotalSpace(source->GetTotalSpace());
    if (!copy->AddRecord(user.get())) return nullptr;
    user.release();
  }
  // AddRecord raised the copy's next id only as far as its records required. The source's may be
  // higher, and the copy has to continue from the same number.
  copy->SetNextItemId(GetNextItemId());
  return copy.release();
}

int KVX_UserList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField("ReportId", m_reportId, 0)) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_UserInfo* user = item->GetPayload();
    KVX_ConfigObj* node = object->AddConfigObj("User");
    if (node == nullptr || !node->AddField("UserId", user->GetUserId(), 0) ||
        !node->AddField("UserName", user->GetUserName(), 0) ||
        !node->AddField("TotalFiles", user->GetTotalFiles(), 0) ||
        !node->AddField("TotalSpace", user->GetTotalSpace(), 0))
      return 0;
  }
  return 1;
}

int KVX_UserList::Deserialize(const KVX_ConfigObj* object) {
  // The old records go first, so a null object also leaves the list empty.
  ClearAll();
  if (object == nullptr) return 0;
  uint32_t reportId = KVX_NO_ID;
  object->GetField("ReportId", &reportId);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "User") != 0) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    uint32_t id = 0;
    uint32_t files = 0;
    uint64_t space = 0;
    char name[KVX_NAME_SIZE] = {};
    // Ids and names must both be new, as each lookup expects one record per key. A refusal drops
    // the records already read too: nodes with ids 1, 2 and 2 leave none.
    if (!node->GetField("UserId", &id) || id == 0 || id == KVX_NO_ID ||
        !node->GetField("UserName", name, sizeof(name)) || GetListItem(id) != nullptr ||
        GetListItem(name) != nullptr) {
      ClearAll();
      return 0;
    }
    // Totals are optional: the results are not checked, so a node without them is still accepted.
    node->GetField("TotalFiles", &files);
    node->GetField("TotalSpace", &space);
    std::unique_ptr<KVX_UserInfo> user(new (std::nothrow) KVX_UserInfo(name));
    if (!user) {
      ClearAll();
      return 0;
    }
    user->SetUserId(id);
    user->SetTotalFiles(files);
    user->SetTotalSpace(space);
    if (!AddRecord(user.get())) {
      ClearAll();
      return 0;
    }
    user.release();
  }
  // Set only after all nodes were read; a refused object leaves the former report id.
  m_reportId = reportId;
  return 1;
}
