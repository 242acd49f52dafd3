#pragma once
// One host of a batch command with the shares to analyse on it (item name =
// share name, item id = payload = the share's number on this host).
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_BatchHost : public KVX_Object {
 public:
  explicit KVX_BatchHost(const char* name = nullptr);
  ~KVX_BatchHost() override;
  KVX_BatchHost(const KVX_BatchHost& other);
  KVX_BatchHost& operator=(const KVX_BatchHost& other);

  int IsValid() const { return m_valid; }
  uint32_t GetHostId() const { return m_hostId; }
  void SetHostId(uint32_t id) { m_hostId = id; }
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* name);
  KVX_List<uint32_t>* GetShareList() { return &m_shares; }
  const KVX_List<uint32_t>* GetShareList() const { return &m_shares; }

  // Appends a share; 0 for a null or empty name.
  int AddShare(const char* name);

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);
  // The shares a stored host names.
  static uint64_t CountShares(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_hostId = KVX_NO_ID;
  char m_hostName[KVX_NAME_SIZE] = {};
  KVX_List<uint32_t> m_shares;
};
