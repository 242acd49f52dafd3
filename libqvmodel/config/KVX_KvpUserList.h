#pragma once
// The server's user accounts: item id = user id, item name = user name. The
// list owns its users and never hands out an id it has seen.
#include <cstdint>
#include <cstdio>

#include "libplinth/KVX_List.h"
#include "libqvmodel/config/KVX_KvpUser.h"

class KVX_ConfigObj;

class KVX_KvpUserList : public KVX_List<KVX_KvpUser*> {
 public:
  KVX_KvpUserList();
  ~KVX_KvpUserList() override;
  KVX_KvpUserList(const KVX_KvpUserList& other);
  KVX_KvpUserList& operator=(const KVX_KvpUserList& other);

  int GetUser(uint32_t id, KVX_KvpUser** out) const { return GetItem(id, out); }
  // Exact, case-sensitive; a null name finds nothing.
  int GetUser(const char* name, KVX_KvpUser** out) const;
  int IsUserExists(const char* name) const { return GetUser(name, nullptr); }

  // A new user under the next id with a verifier of password; 0 for an empty,
  // taken or over-long (KVX_NAME_SIZE or more bytes) name or an empty password.
  int AddUser(const char* name, const char* password, uint32_t permissions, KVX_KvpUser** out);
  int DeleteUser(const char* name);
  // Empties the list; ids go on from where they were.
  int ClearAll();

  // "NextId", then one "User" node per user.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the users; ids as the job list repairs them; a user without a
  // name or with a taken one is left out; an over-long name fails the read.
  int Deserialize(const KVX_ConfigObj* object);
  // Removes every password value from a serialised list (or one user).
  static void StripSecrets(KVX_ConfigObj* object);
  // One line per user: id, name and the names of its permissions. Never a
  // password, not even its verifier.
  int Show(FILE* out = stdout) const;

 private:
  void DestroyUsers();
  int CopyUsersFrom(const KVX_KvpUserList& other);
};
