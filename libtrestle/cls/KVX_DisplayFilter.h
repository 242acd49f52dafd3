#pragma once
// The filter a result display applies before a file reaches its view: the
// owner must be one of the chosen users (when any are chosen) and the file
// must pass the rules (when there are any).
#include <cstdint>
#include <memory>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_Event;
class KVX_FileTask;
class KVX_SearchRuleList;
class KVX_UserList;

class KVX_DisplayFilter {
 public:
  KVX_DisplayFilter();
  ~KVX_DisplayFilter();
  KVX_DisplayFilter(const KVX_DisplayFilter&) = delete;
  KVX_DisplayFilter& operator=(const KVX_DisplayFilter&) = delete;

  // Readies rules for a run; users holds ids of owners, the owners' names
  // by id. 0 (reported) when the rules cannot be readied.
  int Init(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params, KVX_SearchRuleList* rules,
           const KVX_List<unsigned long>* users, const KVX_UserList* owners);
  // Whether the file at path passes; owner is a name, null or empty for none.
  int Passes(const char* path, uint64_t size, const tagKVX_FILE_DATE* dates, uint32_t attributes,
             const char* owner, KVX_Event* stopEvent);

 private:
  KVX_SearchRuleList* m_rules = nullptr;
  const KVX_List<unsigned long>* m_users = nullptr;
  const KVX_UserList* m_owners = nullptr;
  std::unique_ptr<KVX_FileTask> m_task;
};
