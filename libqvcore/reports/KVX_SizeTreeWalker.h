#pragma once
// What the size filter and the file finder share: a worker thread that tests
// the files of size trees one by one, each filled into a file task with the
// path of its directory (built once per directory) and its owner's name.
#include <atomic>
#include <cstdint>
#include <memory>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVX_FileTask;
class KVX_SizeTree;
class KVX_UserList;
struct tagKVX_SIZE_LIST_ITEM;

class KVX_SizeTreeWalker : public KVX_ThreadObj {
 protected:
  KVX_SizeTreeWalker();
  ~KVX_SizeTreeWalker() override;

  // Stops a running walk; the caller's objects are free again only once the
  // thread let them go. The status is idle afterwards.
  void StopWalk();
  // Fills m_task with item of tree; the owner is users' name of the item's
  // owner, "Unknown" when there is none. Returns that name.
  const char* FillTask(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, KVX_UserList* users);

  std::atomic<uint32_t> m_processStatus{10};
  std::unique_ptr<KVX_FileTask> m_task;
  // The directory whose path m_dirPath holds; null to build it anew.
  KVX_SizeTree* m_dirOf = nullptr;

 private:
  char m_dirPath[KVX_PATH_SIZE] = {};
};
