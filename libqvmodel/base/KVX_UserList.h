#pragma once
// The file owners (or groups) of a report. Item id = user id (from 1; 0
// means no owner), item name = user name. The list owns its records.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_UserInfo.h"

class KVX_ConfigObj;

class KVX_UserList : public KVX_List<KVX_UserInfo*> {
 public:
  KVX_UserList();
  ~KVX_UserList() override;
  KVX_UserList(const KVX_UserList&) = delete;
  KVX_UserList& operator=(const KVX_UserList&) = delete;

  // Frees every record; ids start again from 1.
  int ClearAll();

  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }

  // The owner of that name, added with the next id when new. Names are
  // exact and cut to 259 bytes like the record's. 0 for a null or empty name.
  int AddUser(const char* name, KVX_UserInfo** out);
  int GetUserInfo(uint32_t id, KVX_UserInfo** out) const;
  int GetUserInfo(const char* name, KVX_UserInfo** out) const;
  int IsUserExists(const char* name) const;
  int IsValid() const { return m_valid; }
  // A deep copy the caller owns; null when it cannot be made.
  KVX_UserList* Clone() const;

  // "ReportId", then one "User" node per record ("UserId", "UserName",
  // "TotalFiles", "TotalSpace").
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the records; refuses (list left empty) ids 0 and 4294967295,
  // repeated ids and repeated names.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int AddRecord(KVX_UserInfo* user);

  int m_valid = 1;
  uint32_t m_reportId = KVX_NO_ID;
};
