#pragma once
// Batch tasks, item id = batch task id. A batch command's own list owns its
// tasks; the task manager's pending and active lists (made with owner 0)
// only point at them.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/jobs/KVX_BatchTask.h"

class KVX_ConfigObj;

class KVX_BatchTaskList : public KVX_List<KVX_BatchTask*> {
 public:
  explicit KVX_BatchTaskList(int owner = 1);
  ~KVX_BatchTaskList() override;
  // An owning list copies its tasks; a list of pointers copies the pointers.
  KVX_BatchTaskList(const KVX_BatchTaskList& other);
  KVX_BatchTaskList& operator=(const KVX_BatchTaskList& other);

  int IsOwner() const { return m_owner; }
  int GetTask(uint32_t taskId, KVX_BatchTask** out) const { return GetItem(taskId, out); }

  // A new pending task (status 14, no process task: 4294967295); an owning
  // list only.
  int AddTask(uint32_t batchTaskId, uint32_t batchCommandId, uint32_t parentCommandId,
              const char* parentCommandName, uint32_t hostId, const char* hostName, KVX_BatchTask** out);
  // Appends every task of tasks (the same objects) to this list; on failure
  // nothing is appended.
  int AddTasksToTail(const KVX_BatchTaskList* tasks);
  // Removes the first task of that id (destroyed when this list owns it).
  int DeleteTask(uint32_t taskId);
  int ClearAll();

  // One "BatchTask" node per task; withShares adds the share names.
  int Serialize(KVX_ConfigObj* object, int withShares) const;
  // Replaces the tasks (an owning list only).
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int CopyFrom(const KVX_BatchTaskList& other);

  int m_owner;
};
