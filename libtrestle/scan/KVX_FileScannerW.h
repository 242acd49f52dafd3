#pragma once
// One walking thread of a file scanner. The scanner runs the walk; the
// worker holds what must not be shared between threads: its read buffer,
// its arena of the size tree, its file task for rules and callbacks, a few
// recent owners and the hard links it met.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ThreadObj.h"
#include "libqvmodel/rules/KVX_FileTask.h"

class KVX_FileScanner;
class KVX_SizeTree;
struct tagKVX_SIZE_ARENA;
struct tagKVX_SIZE_LIST_ITEM;

// A file with more than one link, as the worker met it.
struct tagKVX_SCAN_LINK {
  uint64_t dev;
  uint64_t ino;
  tagKVX_SIZE_LIST_ITEM* item;
  KVX_SizeTree* parent;
};

class KVX_FileScannerW : public KVX_ThreadObj {
 public:
  KVX_FileScannerW(KVX_FileScanner* scanner, uint32_t index);
  ~KVX_FileScannerW() override;

  void ThreadFunc() override;

  uint32_t GetIndex() const { return m_index; }
  // Directories and chunks of entries this worker has processed.
  uint32_t GetTaskCount() const { return m_taskCount.load(std::memory_order_relaxed); }
  void AddTask() { m_taskCount.fetch_add(1, std::memory_order_relaxed); }

  // Where the thread is, for a run that cannot wait for it: what it does (a
  // text that lives as long as the program) and the directory it works in.
  void SetDoing(const char* what) { m_doing.store(what, std::memory_order_relaxed); }
  void SetPlace(const std::string& directory);
  // "thread <id> <doing> in <directory>", with the kernel's wait channel
  // when it tells one; empty once the thread has ended.
  std::string DescribePlace();

  // Walk state, used only by this worker's thread (and by the scanner once
  // the thread has ended).
  std::vector<char> m_buffer;
  // Tree mode: where the entries of the directories it reads come from (the
  // report's).
  tagKVX_SIZE_ARENA* m_arena = nullptr;
  std::unique_ptr<KVX_FileTask> m_task;
  struct IdCache {
    uint32_t key;
    uint32_t value;
  };
  IdCache m_owners[4] = {};
  IdCache m_groups[4] = {};
  uint32_t m_ownerCount = 0;
  uint32_t m_groupCount = 0;
  uint32_t m_cacheTurn = 0;
  std::vector<tagKVX_SCAN_LINK> m_links;
  uint32_t m_fileTick = 0;
  uint32_t m_dirTick = 0;
  // Batches of stats timed and how many of them waited for the disk.
  uint32_t m_batches = 0;
  uint32_t m_slowBatches = 0;

 private:
  KVX_FileScanner* m_scanner;
  uint32_t m_index;
  std::atomic<uint32_t> m_taskCount{0};
  std::atomic<int> m_threadId{0};
  std::atomic<const char*> m_doing{nullptr};
  std::mutex m_placeLock;
  std::string m_place;
};

// The kernel's wait channel of a thread of this process ("" when it does
// not tell): where a thread that does not come back waits.
std::string KVX_ThreadWaitChannel(int threadId);
