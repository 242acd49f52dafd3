#include "libqvcore/reports/KVX_SizeUserLoader.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_SmpLoader.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

KVX_SizeUserLoader::KVX_SizeUserLoader(const char* className, KVX_SizeReport* report, KVX_Event* stopEvent)
    : m_className(className != nullptr ? className : ""), m_report(report), m_stopEvent(stopEvent) {}

uint32_t KVX_SizeUserLoader::GetPoolSize(uint32_t totalFiles) {
  if (totalFiles < 500) return 0;
  if (totalFiles < 2000) return 2;
  if (totalFiles < 4000) return 4;
  if (totalFiles < 6000) return 6;
  return 8;
}

int KVX_SizeUserLoader::IsStopped() const {
  return m_stopEvent != nullptr && m_stopEvent->Wait(0) == KVX_WAIT_OK ? 1 : 0;
}

namespace {
std::atomic<KVX_SizeUserLoader::StartHook> g_startHook{nullptr};
std::atomic<void*> g_startContext{nullptr};
}  // namespace

void KVX_SizeUserLoader::SetStartHook(StartHook hook, void* context) {
  g_startContext.store(context);
  g_startHook.store(hook);
}

int KVX_SizeUserLoader::DoLoadUsers() {
  if (m_report == nullptr) return 0;
  if (StartHook hook = g_startHook.load()) hook(m_stopEvent, g_startContext.load());
  m_totalFiles.store(m_report->GetTotalFiles());
  // Owners still unknown: totals left by an earlier, stopped lookup are
  // counted again from nothing (the users and their ids stay).
  if (m_report->GetShowUsers() == 0) {
    for (auto* item = m_report->GetUserList()->GetHead(); item != nullptr; item = item->GetNext()) {
      item->GetPayload()->SetTotalFiles(0);
      item->GetPayload()->SetTotalSpace(0);
    }
    NameOwnerIds();
  }
  return GetPoolSize(m_totalFiles.load()) == 0 ? DoLoadUsersDirect() : DoLoadUsersSMP();
}

void KVX_SizeUserLoader::NameOwnerIds() {
  // A scan that was not asked for owner names records each owner by his
  // number: the names are this machine's for the same numbers.
  KVX_UserList* users = m_report->GetUserList();
  for (auto* item = users->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_UserInfo* user = item->GetPayload();
    const char* text = user->GetUserName();
    char* end = nullptr;
    const unsigned long uid = strtoul(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || end == nullptr || *end != 0 || uid > UINT32_MAX) continue;
    char name[KVX_NAME_SIZE];
    if (KVX_GetUserNameById(static_cast<uint32_t>(uid), name, sizeof(name)) && name[0] != 0 &&
        !users->IsUserExists(name)) {
      // The list finds its records by its own copy of the name.
      item->SetName(name);
      user->SetUserName(name);
    }
  }
}

int KVX_SizeUserLoader::DoLoadUsersDirect() {
  if (m_report == nullptr || !DoLoadUsersDirect(m_report->GetSizeTree(), 1)) return 0;
  // A stop leaves the owners unknown: the next lookup starts again.
  if (!IsStopped()) m_report->SetShowUsers(1);
  return 1;
}

int KVX_SizeUserLoader::DoLoadUsersDirect(KVX_SizeTree* node, int recurse) {
  char dir[KVX_PATH_SIZE];
  uint32_t length = 0;
  if (!node->BuildFullName(dir, sizeof(dir), &length)) return 0;
  length = static_cast<uint32_t>(strlen(dir));
  if (length > 1 && dir[length - 1] == '/') dir[--length] = 0;
  char path[KVX_PATH_SIZE];
  char name[KVX_NAME_SIZE];
  KVX_UserList* users = m_report->GetUserList();
  for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
    // Under "/" an entry is "/name"; below the root its name alone.
    const size_t nameLength = strlen(item->name);
    const int slash = length > 0 && dir[length - 1] != '/';
    const int fits = length + slash + nameLength < sizeof(path);
    // An owner the report recorded stays the entry's owner: what the disk
    // says now may be another file that took the name since.
    KVX_UserInfo* recorded = nullptr;
    if (item->owner != 0 && item->owner != KVX_NO_ID) {
      std::lock_guard<std::mutex> lock(m_usersLock);
      if (!users->GetUserInfo(item->owner, &recorded)) recorded = nullptr;
    }
    if (recorded != nullptr) {
      name[0] = 0;
    } else if (fits) {
      memcpy(path, dir, length);
      if (slash) path[length] = '/';
      memcpy(path + length + slash, item->name, nameLength + 1);
      uint32_t error = 0;
      KVX_GetFileUser(path, name, sizeof(name), &error);
    } else {
      // A path that does not fit has no owner to ask for.
      name[0] = 0;
    }
    if (recorded != nullptr) {
      std::lock_guard<std::mutex> lock(m_usersLock);
      if (item->subtree == nullptr) KVX_SatAddFile(recorded, item->size);
    } else if (name[0] != 0) {
      std::lock_guard<std::mutex> lock(m_usersLock);
      KVX_UserInfo* user = nullptr;
      if (users->AddUser(name, &user) && user != nullptr) {
        item->owner = user->GetUserId();
        if (item->subtree == nullptr) KVX_SatAddFile(user, item->size);
      }
    }
    if (item->subtree != nullptr) {
      if (recurse && !DoLoadUsersDirect(item->subtree, 1)) return 0;
    } else {
      const uint32_t done = m_userNameFiles.fetch_add(1) + 1;
      const uint32_t total = m_totalFiles.load();
      if (total != 0) {
        const uint64_t percent = static_cast<uint64_t>(done) * 100 / total;
        m_progress.store(static_cast<uint32_t>(percent > 100 ? 100 : percent));
      }
    }
    if (IsStopped()) return 1;
  }
  return 1;
}

int KVX_SizeUserLoader::ProcessCallback(tagKVX_SMP_TASK* task, void* context) {
  return static_cast<KVX_SizeUserLoader*>(context)->LoadUsersProcessCallback(task);
}

int KVX_SizeUserLoader::LoadUsersProcessCallback(tagKVX_SMP_TASK* task) {
  if (task == nullptr || task->data == nullptr) return 0;
  return DoLoadUsersDirect(static_cast<KVX_SizeTree*>(task->data), 0);
}

int KVX_SizeUserLoader::DoLoadUsersSMP(KVX_SmpLoader* pool, KVX_SizeTree* node) {
  for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
    if (item->subtree == nullptr) continue;
    for (;;) {
      uint32_t error = 0;
      if (pool->AddTask(item->subtree, 100, &error)) break;
      if (error == 0) {
        KVX_REPORT(KVX_LEVEL_ERROR, "%s::DoLoadUsersSMP: cannot add task", m_className.c_str());
        return 0;
      }
      // A full queue: give a stop its chance between attempts.
      if (IsStopped()) return 1;
    }
    if (IsStopped()) return 1;
    if (!DoLoadUsersSMP(pool, item->subtree)) return 0;
  }
  return 1;
}

int KVX_SizeUserLoader::DoLoadUsersSMP() {
  if (m_report == nullptr) return 0;
  std::unique_ptr<KVX_SmpLoader> pool(new (std::nothrow) KVX_SmpLoader());
  if (pool == nullptr) return 0;
  const uint32_t workers = GetPoolSize(m_totalFiles.load());
  pool->SetWorkerCount(workers == 0 ? 2 : workers);
  // The root's own entries are never a pool task: they are walked here.
  if (!DoLoadUsersDirect(m_report->GetSizeTree(), 0)) return 0;
  if (!pool->StartProcess(&KVX_SizeUserLoader::ProcessCallback, this)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::DoLoadUsersSMP: cannot start SMP loader", m_className.c_str());
    return 0;
  }
  if (!DoLoadUsersSMP(pool.get(), m_report->GetSizeTree())) {
    pool->StopProcess();
    return 0;
  }
  // A stop (also one that cut the queueing short) leaves the owners unknown.
  // Short waits: the pool's end is seen soon after its last task.
  for (;;) {
    if (IsStopped()) {
      pool->StopProcess();
      return 1;
    }
    if (pool->GetProcessStatus() != 11 || pool->GetCompletedTasks() >= pool->GetSubmittedTasks()) break;
    if (m_stopEvent != nullptr) {
      m_stopEvent->Wait(10);
    } else {
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  pool->StopProcess();
  m_report->SetShowUsers(1);
  return 1;
}
