#pragma once
// The network shares the server connects: item id = share id, item name =
// share name. The list owns its shares and never hands out an id it has seen.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"

class KVX_ConfigObj;
class KVX_Field;

class KVX_NetShareList : public KVX_List<KVX_NetShareInfo*> {
 public:
  KVX_NetShareList();
  ~KVX_NetShareList() override;
  KVX_NetShareList(const KVX_NetShareList& other);
  KVX_NetShareList& operator=(const KVX_NetShareList& other);

  int GetShare(uint32_t id, KVX_NetShareInfo** out) const { return GetItem(id, out); }
  // By exact item name (the share name); a null name finds nothing.
  int GetShare(const char* name, KVX_NetShareInfo** out) const;
  int IsShareExists(const char* name) const { return GetShare(name, nullptr); }

  // Adds share under the next id (written to it); the list owns it from
  // then on. 0 for a share without a name; on failure the caller keeps it.
  int AddShare(KVX_NetShareInfo* share);
  int SetSharesStatus(uint32_t status);
  uint32_t GetAutoConnectShareCount() const;
  int ClearAll();

  // "NextId", then one "NetShare" node per share.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the shares. A share the list already holds (same name) keeps
  // its id and, when the object brings none, its password; a new one never
  // takes another share's id.
  int Deserialize(const KVX_ConfigObj* object);
  // Removes every password value from a serialised list (or one share).
  static void StripSecrets(KVX_ConfigObj* object);
  // Calls visit with every non-empty password leaf of a serialised list (or
  // one share) and its key: whoever stores the list seals the values in
  // place, and opens them after loading. Stops at the first 0 (result 0).
  static int VisitSecrets(KVX_ConfigObj* object, int (*visit)(KVX_Field* field, const char* key, void* context),
                          void* context);

  // The server's mark of the list a client read ("DefinitionMark" of the
  // reply); the client sends it back with the list ("BasedOnMark") and the
  // server refuses a list read before another change of it. Never stored.
  const std::string& GetReadMark() const { return m_readMark; }
  void SetReadMark(const std::string& mark) { m_readMark = mark; }

 private:
  void DestroyShares();
  int CopySharesFrom(const KVX_NetShareList& other);

  std::string m_readMark;
};
