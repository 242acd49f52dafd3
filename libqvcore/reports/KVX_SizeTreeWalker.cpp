/*
 * Ends a walk's thread before its objects may change, and fills the one file task that is reused
 * for each file tested.
 */
#include "libqvcore/reports/KVX_SizeTreeWalker.h"

#include <new>

#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libtrestle/cls/KVX_FillSizeItemTask.h"

KVX_SizeTreeWalker::KVX_SizeTreeWalker() : m_task(new (std::nothrow) KVX_FileTask(1)) {}

KVX_SizeTreeWalker::~KVX_SizeTreeWalker() = default;

void KVX_SizeTreeWalker::StopWalk() {
  // An idle walker has no thread to wait for.
  if (m_processStatus.load() != kStatusIdle) {
    Unlock(__FILE__);
    Wait(KVX_INFINITE);
  }
  m_processStatus.store(kStatusIdle);
}

const char* KVX_SizeTreeWalker::FillTask(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, KVX_UserList* users) {
  // The cached path is keyed by the tree's address alone, so m_dirOf must be null again before
  // another tree can take that address.
  if (m_dirOf != tree) {
    uint32_t length = 0;
    tree->BuildFullNameEx(m_dirPath, sizeof(m_dirPath), &length);
    m_dirOf = tree;
  }
  const char* owner = "Unknown";
  KVX_UserInfo* info = nullptr;
  if (item->owner != 0 && users->GetUserInfo(item->owner, &info) && info != nullptr) owner = info->GetUserName();
  KVX_FillSizeItemTask(m_task.get(), m_dirPath, item, owner);
  return owner;
}
