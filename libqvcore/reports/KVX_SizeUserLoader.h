#pragma once
// Owner names of a loaded report's files, asked of this machine by the paths
// the report records: each file's size goes to its owner's totals in the
// report's user list, each entry gets its owner's id. Small reports are
// walked on the caller's thread; from 500 files on the directories are
// spread over a pool of 2 to 8 threads. The report loader and the report
// worker run their owner-name step through it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "libplinth/KVX_Types.h"

class KVX_Event;
class KVX_SizeReport;
class KVX_SizeTree;
class KVX_SmpLoader;
struct tagKVX_SMP_TASK;

class KVX_SizeUserLoader {
 public:
  // className names the owner in messages ("KVX_SizeReportLoader", ...).
  // stopEvent is the owner's thread stop event; it may be null.
  KVX_SizeUserLoader(const char* className, KVX_SizeReport* report, KVX_Event* stopEvent);
  KVX_SizeUserLoader(const KVX_SizeUserLoader&) = delete;
  KVX_SizeUserLoader& operator=(const KVX_SizeUserLoader&) = delete;

  // Threads of the pool for a report of that many files; 0 for the direct walk.
  static uint32_t GetPoolSize(uint32_t totalFiles);

  // The whole lookup: direct below 500 files, else pooled.
  int DoLoadUsers();
  // The direct walk of the whole tree; sets the report's show-users flag
  // unless it was stopped.
  int DoLoadUsersDirect();
  // Gives the owners the report names by number their names here.
  void NameOwnerIds();
  // One directory, into its subdirectories when recurse is non-zero.
  int DoLoadUsersDirect(KVX_SizeTree* node, int recurse);
  // The pooled lookup; a stop during the wait gives 1 without the flag.
  int DoLoadUsersSMP();
  // Queues every directory below node, depth first.
  int DoLoadUsersSMP(KVX_SmpLoader* pool, KVX_SizeTree* node);
  // One pool task: the directory of the task, without recursion.
  int LoadUsersProcessCallback(tagKVX_SMP_TASK* task);
  static int ProcessCallback(tagKVX_SMP_TASK* task, void* context);

  // Tests only: called on the lookup's thread as every lookup starts, with
  // its stop event (may be null), so that a test can hold a lookup until it
  // is stopped. Null: none.
  using StartHook = void (*)(KVX_Event* stopEvent, void* context);
  static void SetStartHook(StartHook hook, void* context);

  uint32_t GetTotalFiles() const { return m_totalFiles.load(); }
  uint32_t GetUserNameFiles() const { return m_userNameFiles.load(); }
  uint32_t GetProgress() const { return m_progress.load(); }

 private:
  int IsStopped() const;

  std::string m_className;
  KVX_SizeReport* m_report;
  KVX_Event* m_stopEvent;
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint32_t> m_userNameFiles{0};
  std::atomic<uint32_t> m_progress{0};
  // The user list's lookup-or-insert and the per-user totals move together.
  std::mutex m_usersLock;
};
