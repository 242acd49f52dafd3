/*
 * Owns the accounts behind a list of pointers and keeps each new item's id and name equal to its
 * user's. A new or copied user belongs to a local smart pointer until the list has accepted it, so
 * an early return frees it. Reading, writing and stripping go through the shared keyed-list
 * helpers, which are given the node names and the user's accessors.
 */
#include "libqvmodel/config/KVX_KvpUserList.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>
#include <memory>
#include <new>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Unicode.h"
#include "libqvmodel/base/KVX_ReadKeyedList.h"
#include "libqvmodel/config/KVX_SettingRules.h"

namespace {

constexpr char kNextId[] = "NextId";
constexpr char kUserNode[] = "User";

}  // namespace

KVX_KvpUserList::KVX_KvpUserList() = default;

KVX_KvpUserList::~KVX_KvpUserList() { DestroyUsers(); }

// The base starts empty instead of being copied from other: copied pointers would leave two lists
// destroying the same users.
KVX_KvpUserList::KVX_KvpUserList(const KVX_KvpUserList& other) : KVX_List<KVX_KvpUser*>() { CopyUsersFrom(other); }

KVX_KvpUserList& KVX_KvpUserList::operator=(const KVX_KvpUserList& other) {
  // Without this test, assigning a list to itself would destroy the users it is about to copy.
  if (this != &other) {
    DestroyUsers();
    CopyUsersFrom(other);
  }
  return *this;
}

void KVX_KvpUserList::DestroyUsers() {
  // Only the payload is destroyed here; the item stays until Clear, so its GetNext can still be
  // read.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
}

int KVX_KvpUserList::CopyUsersFrom(const KVX_KvpUserList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_KvpUser> copy(new (std::nothrow) KVX_KvpUser(*item->GetPayload()));
    if (!copy || !AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  // The counter is copied too, because the users alone do not show which ids were used. With users
  // 1 and 2 and a next id of 6, the copy also goes on at 6 and does not give out 3 to 5 again.
  SetNextItemId(other.GetNextItemId());
  return 1;
}

int KVX_KvpUserList::GetUser(const char* name, KVX_KvpUser** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

int KVX_KvpUserList::AddUser(const char* name, const char* password, uint32_t permissions, KVX_KvpUser** out) {
  if (name == nullptr || name[0] == 0 || password == nullptr || password[0] == 0) return 0;
  // Refused, not cut: a cut name could be another account's.
  if (strlen(name) >= KVX_NAME_SIZE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_KvpUserList::AddUser: the user name is longer than %zu bytes",
               KVX_NAME_SIZE - 1);
    return 0;
  }
  // KVX_NO_ID marks an account without an id, so it cannot be given to one; the list then takes no
  // more users.
  if (GetNextItemId() == KVX_NO_ID) return 0;
  if (Count() >= KVX_KEYED_LIST_MAX_ITEMS) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_KvpUserList::AddUser: too many accounts: the server holds at most %" PRIu32,
               KVX_KEYED_LIST_MAX_ITEMS);
    return 0;
  }
  std::unique_ptr<KVX_KvpUser> user(new (std::nothrow) KVX_KvpUser(name));
  // The order matters for cost: the slow verifier is made only once the name is known to be free.
  if (!user || IsUserExists(user->GetUserNameA()) || !user->SetPassword(password)) return 0;
  user->SetPermissions(permissions);
  uint32_t id = KVX_NO_ID;
  if (!AddItemToTail(user.get(), user->GetUserNameA(), &id)) return 0;
  // The list chooses the id while adding. The user needs it as well, since its own Serialize
  // writes the id it holds, not the item's.
  user->SetUserId(id);
  // The caller gets a borrowed pointer, valid while the account stays in the list.
  if (out != nullptr) *out = user.get();
  user.release();
  return 1;
}

int KVX_KvpUserList::DeleteUser(const char* name) {
  if (name == nullptr) return 0;
  Item* item = GetListItem(name);
  if (item == nullptr) return 0;
  // Fetched before the item is deleted, as the item cannot be read afterwards. Deleting the item
  // does not free the user, so that follows separately.
  KVX_KvpUser* user = item->GetPayload();
  DeleteListItem(item);
  user->Destroy();
  return 1;
}

int KVX_KvpUserList::ClearAll() {
  // Saved and put back around the clearing, so that a new account does not get the id of a removed
  // one.
  uint32_t nextId = GetNextItemId();
  DestroyUsers();
  SetNextItemId(nextId);
  return 1;
}

int KVX_KvpUserList::Serialize(KVX_ConfigObj* object) const {
  return KVX_WriteKeyedList(this, object, kNextId, kUserNode);
}

int KVX_KvpUserList::Deserialize(const KVX_ConfigObj* object) {
  return KVX_ReadKeyedList<KVX_KvpUserList, KVX_KvpUser>(this, object, kNextId, kUserNode, "UserName",
      &KVX_KvpUser::GetUserNameA, &KVX_KvpUser::GetUserId, &KVX_KvpUser::SetUserId);
}

void KVX_KvpUserList::StripSecrets(KVX_ConfigObj* object) {
  KVX_StripKeyedListSecrets(object, kUserNode, &KVX_KvpUser::StripSecrets);
}

namespace {

struct PermissionName {
  uint32_t bit;
  const char* name;
};

// Shown in this order. A mask of 65 (1 + 64) prints "read reports, users". Bits without an entry,
// such as 8 and 16, print nothing, so a mask of 8 alone shows as "none".
const PermissionName kPermissionNames[] = {
    {1, "read reports"},      {2, "add reports"},       {4, "delete reports"},  {32, "configuration"},
    {64, "users"},            {128, "add commands"},    {256, "edit commands"}, {512, "delete commands"},
    {1024, "run commands"},   {2048, "add jobs"},       {4096, "change jobs"},  {8192, "delete jobs"},
};

}  // namespace

int KVX_KvpUserList::Show(FILE* out) const {
  if (out == nullptr) return 0;
  if (Count() == 0) {
    fprintf(out, "No users configured.\n");
    return 1;
  }
  fprintf(out, "%-6s %-28s %s\n", "Id", "User Name", "Permissions");
  // Gathered once before the loop, because marking a name means comparing it with those of the
  // other accounts.
  const std::vector<std::string> accounts = KVX_AccountNames(nullptr, *this);
  for (KVX_ListItem<KVX_KvpUser*>* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_KvpUser* user = item->GetPayload();
    if (user == nullptr) continue;
    std::string names;
    for (const PermissionName& permission : kPermissionNames) {
      if ((user->GetPermissions() & permission.bit) == 0) continue;
      if (!names.empty()) names += ", ";
      names += permission.name;
    }
    if (names.empty()) names = "none";
    // A name stored before the doors refused control characters reaches
    // the terminal harmless, and one that reads as another's is marked.
    // Padded by the columns a terminal shows, not by bytes.
    const std::string shown = KVX_VisibleText(KVX_MarkedAccountName(user->GetUserNameA(), accounts).c_str());
    // The 28 columns here and the 6 for the id must match the widths in the heading above, or the
    // columns no longer line up.
    fprintf(out, "%-6" PRIu32 " %s %s\n", user->GetUserId(), KVX_PadColumns(shown, 28).c_str(), names.c_str());
  }
  return 1;
}
