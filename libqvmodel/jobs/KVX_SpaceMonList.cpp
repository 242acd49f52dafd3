/*
 * Keeps the server's disk space monitors as heap objects behind list items and guards them with an
 * event used as a lock. Adding, changing, deleting, clearing and loading take the lock through the
 * scoped Lock class, work on the items and then raise the change counter that tells clients to
 * rebuild their view. A new monitor belongs to a unique_ptr until the list has accepted it, and
 * from then on DestroyMonitors or DeleteMonitorA ends it. The next id is carried through clearing,
 * copying, saving and loading so that ids are not reused.
 */
#include "libqvmodel/jobs/KVX_SpaceMonList.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"

namespace {

constexpr char kNextId[] = "NextId";
constexpr char kMonitorNode[] = "SpaceMon";

}  // namespace

// Auto-reset and signalled: one waiter at a time gets it.
KVX_SpaceMonList::KVX_SpaceMonList() : m_ready(0, 1) {}

KVX_SpaceMonList::~KVX_SpaceMonList() { DestroyMonitors(); }

KVX_SpaceMonList::KVX_SpaceMonList(const KVX_SpaceMonList& other)
    : KVX_List<KVX_SpaceMon*>(), m_monitorsStatus(other.m_monitorsStatus), m_ready(0, 1) {
  // The copy has its own event, so holding one list's lock does not block the other.
  CopyMonitorsFrom(other);
}

KVX_SpaceMonList& KVX_SpaceMonList::operator=(const KVX_SpaceMonList& other) {
  // Assigning a list to itself must do nothing, as DestroyMonitors would destroy the very monitors
  // about to be copied.
  if (this != &other) {
    Lock lock(&m_ready);
    DestroyMonitors();
    CopyMonitorsFrom(other);
    m_monitorsStatus = other.m_monitorsStatus;
  }
  return *this;
}

const char* KVX_SpaceMonList::ItemName(const KVX_SpaceMon* monitor) {
  // An empty path gives a null name. SetMonitor then leaves the item the name it had.
  return monitor->GetPath()[0] != 0 ? monitor->GetPath() : nullptr;
}

void KVX_SpaceMonList::DestroyMonitors() {
  // The items hold plain pointers, so the monitors go first, while the items that lead to them
  // still exist.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
}

int KVX_SpaceMonList::CopyMonitorsFrom(const KVX_SpaceMonList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_SpaceMon> copy(new (std::nothrow) KVX_SpaceMon(*item->GetPayload()));
    // Each copy keeps its item's name and id. On a failure the unique_ptr frees the copy the list
    // did not take, and the copies made before it stay.
    if (!copy || !copy->IsValid() || !AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  SetNextItemId(other.GetNextItemId());
  return 1;
}

int KVX_SpaceMonList::GetMonitor(const char* name, KVX_SpaceMon** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

int KVX_SpaceMonList::AddMonitorA(KVX_ConfigObj* object, uint32_t* outId) {
  if (object == nullptr) return 0;
  Lock lock(&m_ready);
  // A next id equal to KVX_NO_ID means the ids are used up, since that value marks a missing id.
  if (!lock.Held() || GetNextItemId() == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_SpaceMon> monitor(new (std::nothrow) KVX_SpaceMon());
  if (!monitor) return 0;
  // Give the id first: the monitor then keeps it whatever the object says.
  monitor->SetMonitorId(GetNextItemId());
  if (!monitor->Deserialize(object, 0)) return 0;
  uint32_t id = KVX_NO_ID;
  if (!AddItemToTail(monitor.get(), ItemName(monitor.get()), &id)) return 0;
  if (outId != nullptr) *outId = id;
  // Released only after the list took the pointer; an earlier return frees the monitor and leaves
  // the counter unchanged.
  monitor.release();
  UpdateMonitorsStatus();
  return 1;
}

int KVX_SpaceMonList::SetMonitor(uint32_t id, KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  Lock lock(&m_ready);
  Item* item = lock.Held() ? GetListItem(id) : nullptr;
  if (item == nullptr) return 0;
  int ok = item->GetPayload()->Deserialize(object, 0);
  // The item name follows the path, also after a partial read.
  const char* name = ItemName(item->GetPayload());
  if (name != nullptr) item->SetName(name);
  // Counted even when the read failed, because part of the monitor may have changed by then.
  UpdateMonitorsStatus();
  return ok;
}

int KVX_SpaceMonList::DeleteMonitorA(uint32_t id) {
  Lock lock(&m_ready);
  Item* item = lock.Held() ? GetListItem(id) : nullptr;
  if (item == nullptr) return 0;
  // Fetched before the item is deleted, as the item is the way to the monitor.
  KVX_SpaceMon* monitor = item->GetPayload();
  DeleteListItem(item);
  monitor->Destroy();
  UpdateMonitorsStatus();
  return 1;
}

int KVX_SpaceMonList::ClearAll() {
  Lock lock(&m_ready);
  // Saved across the clearing: with a next id of 8, the first monitor added afterwards gets 8.
  uint32_t nextId = GetNextItemId();
  DestroyMonitors();
  SetNextItemId(nextId);
  UpdateMonitorsStatus();
  return lock.Held() ? 1 : 0;
}

int KVX_SpaceMonList::BuildStatusList(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  Lock lock(&m_ready);
  if (!lock.Held()) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SpaceMon* monitor = item->GetPayload();
    // Room for the longest 32-bit id, 4294967295: ten digits and the end.
    char name[16];
    snprintf(name, sizeof(name), "%" PRIu32, monitor->GetMonitorId());
    KVX_ConfigObj* row = object->AddConfigObj(name);
    if (row == nullptr) return 0;
    int ok = row->AddField("Id", monitor->GetMonitorId(), 0) && row->AddField("Enabled", monitor->IsEnabled(), 0) &&
             row->AddField("Path", monitor->GetPath(), 0) && row->AddField("Status", monitor->GetStatus(), 0) &&
             row->AddField("RepStatus", monitor->GetRepStatus(), 0) &&
             row->AddField("RepString", monitor->GetStatusString(), 0) &&
             row->AddField("Total", monitor->GetTotalDiskSpace(), 0) &&
             row->AddField("Free", monitor->GetFreeDiskSpace(), 0) &&
             row->AddField("Used", monitor->GetUsedDiskSpace(), 0) &&
             row->AddField("Device", monitor->GetDevice(), 0) &&
             row->AddField("Percent", monitor->GetFreeSpacePercent(), 0);
    if (!ok) return 0;
  }
  return 1;
}

int KVX_SpaceMonList::Serialize(KVX_ConfigObj* object, int runTime) {
  if (object == nullptr) return 0;
  Lock lock(&m_ready);
  // Saved apart from the monitors because it can be above their ids: monitors 1 and 2 with NextId
  // 6 still continue at 6 after a reload.
  if (!lock.Held() || !object->AddField(kNextId, GetNextItemId(), 0)) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(kMonitorNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node, runTime)) return 0;
  }
  return 1;
}

int KVX_SpaceMonList::Deserialize(const KVX_ConfigObj* object, int runTime) {
  Lock lock(&m_ready);
  DestroyMonitors();
  // The old monitors are gone at this point whatever the object holds, so the change is counted
  // before the first return.
  UpdateMonitorsStatus();
  if (object == nullptr || !lock.Held()) return 0;
  uint32_t nextId = 0;
  object->GetField(kNextId, &nextId);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kMonitorNode) != 0) continue;
    std::unique_ptr<KVX_SpaceMon> monitor(new (std::nothrow) KVX_SpaceMon());
    if (!monitor || !monitor->Deserialize(static_cast<const KVX_ConfigObj*>(field), runTime)) return 0;
    uint32_t id = monitor->GetMonitorId();
    // A missing or repeated id is marked here and replaced only after the loop, when the ids of
    // all nodes are known. The first node with an id keeps it.
    if (id == KVX_NO_ID || GetListItem(id) != nullptr) {
      monitor->SetMonitorId(KVX_NO_ID);
    } else if (id + 1 > nextId) {
      nextId = id + 1;
    }
    if (!AddItemToTail(monitor.get(), ItemName(monitor.get()), monitor->GetMonitorId())) return 0;
    monitor.release();
  }
  SetNextItemId(nextId);
  // Numbers the marked monitors, setting item id and monitor id together. With NextId 3 and nodes
  // 5 and 5, the loop above raised the next id to 6, so the second node becomes 6 and the next id
  // 7.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() != KVX_NO_ID) continue;
    if (GetNextItemId() == KVX_NO_ID) return 0;
    item->SetId(GetNextItemId());
    item->GetPayload()->SetMonitorId(GetNextItemId());
    SetNextItemId(GetNextItemId() + 1);
  }
  return 1;
}
