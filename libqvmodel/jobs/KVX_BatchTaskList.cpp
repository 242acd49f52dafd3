/*
 * Keeps task pointers in one of two modes, chosen by m_owner. An owning list creates, deep-copies
 * and destroys its tasks; the other kind only points at tasks that must outlive their entries in
 * it. New tasks are held by a unique_ptr until the list has accepted them, so a refused append
 * frees the task instead of leaking it.
 */
#include "libqvmodel/jobs/KVX_BatchTaskList.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"

namespace {

constexpr char kTaskNode[] = "BatchTask";

}  // namespace

KVX_BatchTaskList::KVX_BatchTaskList(int owner) : m_owner(owner ? 1 : 0) {}

KVX_BatchTaskList::~KVX_BatchTaskList() { ClearAll(); }

KVX_BatchTaskList::KVX_BatchTaskList(const KVX_BatchTaskList& other)
    : KVX_List<KVX_BatchTask*>(), m_owner(other.m_owner) {
  CopyFrom(other);
}

KVX_BatchTaskList& KVX_BatchTaskList::operator=(const KVX_BatchTaskList& other) {
  if (this != &other) {
    // Has to come before m_owner changes, since ClearAll uses the old flag to decide whether the
    // present tasks are destroyed.
    ClearAll();
    m_owner = other.m_owner;
    CopyFrom(other);
  }
  return *this;
}

// Expects an empty list. A failure returns 0, keeps the tasks copied so far and does not take over
// the next id.
int KVX_BatchTaskList::CopyFrom(const KVX_BatchTaskList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_BatchTask* task = item->GetPayload();
    std::unique_ptr<KVX_BatchTask> copy;
    if (m_owner) {
      copy.reset(new (std::nothrow) KVX_BatchTask(*task));
      if (!copy || !copy->IsValid()) return 0;
      task = copy.get();
    }
    if (!AddItemToTail(task, item->GetId())) return 0;
    // For a list of pointers copy is empty and this does nothing.
    copy.release();
  }
  // Taken from the source, not worked out from the copied items, so that ids used by tasks since
  // deleted stay used in the copy too.
  SetNextItemId(other.GetNextItemId());
  return 1;
}

int KVX_BatchTaskList::AddTask(uint32_t batchTaskId, uint32_t batchCommandId, uint32_t parentCommandId,
                               const char* parentCommandName, uint32_t hostId, const char* hostName,
                               KVX_BatchTask** out) {
  if (!m_owner) return 0;  // nothing would free the new task
  std::unique_ptr<KVX_BatchTask> task(new (std::nothrow) KVX_BatchTask());
  if (!task) return 0;
  task->SetBatchTaskId(batchTaskId);
  task->SetBatchCommandId(batchCommandId);
  task->SetParentCommandId(parentCommandId);
  task->SetParentCommandName(parentCommandName);
  task->SetHostId(hostId);
  task->SetHostName(hostName);
  if (!AddItemToTail(task.get(), batchTaskId)) return 0;
  if (out != nullptr) *out = task.get();
  task.release();
  return 1;
}

// The same objects end up in both lists, so at most one of the two may own them. Appending a list
// to itself is refused, because the walk would keep meeting the items it had just added.
int KVX_BatchTaskList::AddTasksToTail(const KVX_BatchTaskList* tasks) {
  if (tasks == nullptr || tasks == this) return 0;
  uint32_t added = 0;
  for (Item* item = tasks->GetHead(); item != nullptr; item = item->GetNext(), ++added) {
    if (AddItemToTail(item->GetPayload(), item->GetId())) continue;
    // added holds the number of appends that worked, and those are the last items of this list. If
    // the third append fails, added is 2 and two tail items go, leaving the earlier entries
    // untouched.
    for (; added > 0; --added) DeleteTailItem();
    return 0;
  }
  return 1;
}

int KVX_BatchTaskList::DeleteTask(uint32_t taskId) {
  Item* item = GetListItem(taskId);
  if (item == nullptr) return 0;
  // The pointer is fetched first because the item is gone after DeleteListItem.
  KVX_BatchTask* task = item->GetPayload();
  DeleteListItem(item);
  if (m_owner) task->Destroy();
  return 1;
}

int KVX_BatchTaskList::ClearAll() {
  // Between this loop and Clear the items point at destroyed tasks; nothing may read a payload
  // there.
  if (m_owner)
    for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
  return 1;
}

int KVX_BatchTaskList::Serialize(KVX_ConfigObj* object, int withShares) const {
  if (object == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(kTaskNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node, withShares)) return 0;
  }
  return 1;
}

// The old tasks are dropped even when the call then returns 0. A bad task node ends the load with
// the tasks before it still in the list.
int KVX_BatchTaskList::Deserialize(const KVX_ConfigObj* object) {
  ClearAll();
  if (object == nullptr || !m_owner) return 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // The type check also makes the cast to KVX_ConfigObj below valid.
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kTaskNode) != 0) continue;
    std::unique_ptr<KVX_BatchTask> task(new (std::nothrow) KVX_BatchTask());
    if (!task || !task->Deserialize(static_cast<const KVX_ConfigObj*>(field)) ||
        !AddItemToTail(task.get(), task->GetBatchTaskId()))
      return 0;
    task.release();
  }
  return 1;
}
