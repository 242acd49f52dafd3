/*
 * Decides whether one file may reach a result display. Init keeps pointers to the caller's rules,
 * user ids and owner list, so these must outlive the filter's use; Passes checks the owner first,
 * as the cheaper test, then describes the file as a scan task for the rules.
 */
#include "libtrestle/cls/KVX_DisplayFilter.h"

#include <cstring>
#include <new>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/cls/KVX_FillSizeItemTask.h"

KVX_DisplayFilter::KVX_DisplayFilter() = default;
KVX_DisplayFilter::~KVX_DisplayFilter() = default;

int KVX_DisplayFilter::Init(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params,
                            KVX_SearchRuleList* rules, const KVX_List<unsigned long>* users,
                            const KVX_UserList* owners) {
  m_rules = rules;
  // An empty list means no users were chosen; kept as a list, it would make Passes reject every
  // file.
  m_users = users != nullptr && users->Count() != 0 ? users : nullptr;
  m_owners = owners;
  if (m_rules == nullptr) return 1;
  m_task.reset(new (std::nothrow) KVX_FileTask(KVX_TASK_SCAN));
  if (!m_task || !m_rules->Init(config, user, params)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_DisplayFilter: Cannot init filter rules");
    m_rules = nullptr;
    return 0;
  }
  return 1;
}

int KVX_DisplayFilter::Passes(const char* path, uint64_t size, const tagKVX_FILE_DATE* dates, uint32_t attributes,
                              const char* owner, KVX_Event* stopEvent) {
  if (m_users != nullptr) {
    KVX_UserInfo* info = nullptr;
    // Once users are chosen, a file without an owner, or with one the owner list does not know,
    // cannot match and fails.
    if (owner == nullptr || owner[0] == 0 || m_owners == nullptr || !m_owners->GetUserInfo(owner, &info) ||
        info == nullptr)
      return 0;
    int listed = 0;
    for (auto* item = m_users->GetHead(); item != nullptr && !listed; item = item->GetNext())
      listed = item->GetPayload() == info->GetUserId();
    if (!listed) return 0;
  }
  if (m_rules == nullptr) return 1;
  // "/data/a.txt" splits into dir "/data" and name "a.txt"; without a slash the whole path is the
  // name. item.name points into path, so the item is good for this call only.
  const char* slash = strrchr(path, '/');
  const std::string dir = slash != nullptr ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
  tagKVX_SIZE_LIST_ITEM item = {};
  item.name = slash != nullptr ? slash + 1 : path;
  item.size = size;
  if (dates != nullptr) item.dates = *dates;
  item.attributes = attributes;
  KVX_FillSizeItemTask(m_task.get(), dir.c_str(), &item, owner != nullptr && owner[0] != 0 ? owner : nullptr);
  uint32_t error = 0;
  return m_rules->Evaluate(m_task.get(), stopEvent, 0, &error) ? 1 : 0;
}
