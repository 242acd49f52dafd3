/*
 * Holds a space monitor's settings, its last readings and the actions it owns, and turns them into
 * config objects and back. The runTime argument picks the form: definition, stored, or run-time
 * with the readings, and it is passed on to the actions. Deserialize reads the new actions into a
 * list of its own before it touches the monitor, so that they can take over trigger state from the
 * old ones. DefinitionMark is built on the definition form of Serialize, and JudgeObject guards
 * Deserialize against too many actions.
 */
#include "libqvmodel/jobs/KVX_SpaceMon.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ObjectMark.h"

namespace {

// Serialize and Deserialize share these field names, so changing one means that values stored
// under the old name are no longer found.
constexpr char kMonitorId[] = "MonitorId";
constexpr char kEnabled[] = "Enabled";
constexpr char kPath[] = "Path";
constexpr char kFrequency[] = "Frequency";
constexpr char kAutoDisable[] = "AutoDisable";
constexpr char kMaxErrorCount[] = "MaxErrorCount";
constexpr char kStatus[] = "Status";
constexpr char kRepStatus[] = "RepStatus";
constexpr char kStatusString[] = "StatusString";
constexpr char kUpdateTime[] = "UpdateTime";
constexpr char kTotalDiskSpace[] = "TotalDiskSpace";
constexpr char kFreeDiskSpace[] = "FreeDiskSpace";
constexpr char kUsedDiskSpace[] = "UsedDiskSpace";
constexpr char kFreeSpacePercent[] = "FreeSpacePercent";
constexpr char kErrorCount[] = "ErrorCount";
constexpr char kReadOnly[] = "ReadOnly";
constexpr char kActionList[] = "ActionList";
constexpr char kActionNode[] = "SpaceMonAction";

}  // namespace

// Sets just the definition; the id and the readings start from their initializers in the class.
KVX_SpaceMon::KVX_SpaceMon() { SetDefinitionDefaults(); }

KVX_SpaceMon::~KVX_SpaceMon() { DestroyActions(); }

// The member initializers have run by now, so the assignment finds an empty action list to
// destroy.
KVX_SpaceMon::KVX_SpaceMon(const KVX_SpaceMon& other) : KVX_Object() { *this = other; }

KVX_SpaceMon& KVX_SpaceMon::operator=(const KVX_SpaceMon& other) {
  // Without this check DestroyActions below would destroy the actions that are to be copied.
  if (this == &other) return *this;
  m_monitorId = other.m_monitorId;
  m_enabled = other.m_enabled;
  memcpy(m_path, other.m_path, sizeof(m_path));
  m_frequency = other.m_frequency;
  m_autoDisable = other.m_autoDisable;
  m_maxErrorCount = other.m_maxErrorCount;
  m_status = other.m_status;
  m_repStatus = other.m_repStatus;
  memcpy(m_statusString, other.m_statusString, sizeof(m_statusString));
  m_updateTime = other.m_updateTime;
  m_totalDiskSpace = other.m_totalDiskSpace;
  m_freeDiskSpace = other.m_freeDiskSpace;
  m_usedDiskSpace = other.m_usedDiskSpace;
  m_device = other.m_device;
  m_freeSpacePercent = other.m_freeSpacePercent;
  m_errorCount = other.m_errorCount;
  m_readOnly = other.m_readOnly;
  m_readMark = other.m_readMark;
  DestroyActions();
  // An invalid source makes this monitor invalid without copying its actions; a copy that stops
  // halfway does so too.
  m_valid = other.m_valid && CopyActionsFrom(other) ? 1 : 0;
  return *this;
}

// Resets what a definition holds, actions included, and leaves the monitor id, the readings and
// the read mark alone. Deserialize relies on both: it calls this only after the old actions have
// passed on their trigger state, and it keeps the readings unless the run-time form replaces them.
void KVX_SpaceMon::SetDefinitionDefaults() {
  m_enabled = 1;
  m_path[0] = 0;
  m_frequency = 5;
  m_autoDisable = 0;
  m_maxErrorCount = 0;
  DestroyActions();
}

void KVX_SpaceMon::DestroyActions() {
  // The list holds plain pointers, so each action is destroyed by hand before the items are
  // cleared.
  for (auto* item = m_actions.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_actions.Clear();
}

int KVX_SpaceMon::CopyActionsFrom(const KVX_SpaceMon& other) {
  for (auto* item = other.m_actions.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_SpaceMonAction> copy(new (std::nothrow) KVX_SpaceMonAction(*item->GetPayload()));
    // Copies keep their action ids, and the next id follows after the loop, so an action added to
    // the copy gets the same id as one added to the source would.
    if (!copy || !m_actions.AddItemToTail(copy.get(), item->GetId())) return 0;
    copy.release();
  }
  m_actions.SetNextItemId(other.m_actions.GetNextItemId());
  return 1;
}

void KVX_SpaceMon::SetPath(const char* path) { KVX_StrnCpy(m_path, path, sizeof(m_path)); }

void KVX_SpaceMon::SetStatusString(const char* text) {
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}

int KVX_SpaceMon::AddAction(KVX_SpaceMonAction* action) {
  // The same limit as in JudgeObject, so a monitor filled through here is not refused for its
  // count when it is read back.
  if (action == nullptr || m_actions.GetNextItemId() == KVX_NO_ID || m_actions.Count() >= KVX_SPACE_MON_MAX_ACTIONS)
    return 0;
  uint32_t id = KVX_NO_ID;
  if (!m_actions.AddItemToTail(action, &id)) return 0;
  // The list chose the id; the action must carry it as well, because Deserialize takes ids from
  // the actions and not from the items.
  action->SetActionId(id);
  return 1;
}

int KVX_SpaceMon::Serialize(KVX_ConfigObj* object, int runTime) const {
  if (object == nullptr) return 0;
  int ok = object->AddField(kMonitorId, m_monitorId, 0) && object->AddField(kEnabled, m_enabled, 0) &&
           object->AddField(kPath, m_path, 0) && object->AddField(kFrequency, m_frequency, 0) &&
           object->AddField(kAutoDisable, m_autoDisable, 0) &&
           object->AddField(kMaxErrorCount, m_maxErrorCount, 0);
  if (!ok) return 0;
  // Any value other than these two counts as the run-time form, here and in Deserialize.
  const bool runTimeState = runTime != KVX_SPACE_MON_DEFINITION && runTime != KVX_SPACE_MON_STORED;
  if (runTimeState) {
    ok = object->AddField(kStatus, m_status, 0) && object->AddField(kRepStatus, m_repStatus, 0) &&
         object->AddField(kStatusString, m_statusString, 0) && object->AddField(kUpdateTime, m_updateTime, 0) &&
         object->AddField(kTotalDiskSpace, m_totalDiskSpace, 0) &&
         object->AddField(kFreeDiskSpace, m_freeDiskSpace, 0) &&
         object->AddField(kUsedDiskSpace, m_usedDiskSpace, 0) &&
         object->AddField(kFreeSpacePercent, m_freeSpacePercent, 0) &&
         object->AddField(kErrorCount, m_errorCount, 0) && object->AddField(kReadOnly, m_readOnly, 0);
    if (!ok) return 0;
  }
  // The action list node is written even when there are no actions. A failure from here on leaves
  // the object partly filled.
  KVX_ConfigObj* actions = object->AddConfigObj(kActionList);
  if (actions == nullptr) return 0;
  for (auto* item = m_actions.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = actions->AddConfigObj(kActionNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node, runTime)) return 0;
  }
  return 1;
}

std::string KVX_SpaceMon::JudgeObject(const KVX_ConfigObj* object) {
  KVX_ConfigObj* list = nullptr;
  // An object without an action list is accepted, as it holds no actions at all.
  if (object == nullptr || !object->GetConfigObj(kActionList, &list)) return std::string();
  uint64_t count = 0;
  // Counts just what Deserialize would read as an action; other fields in the list do not matter.
  // 256 actions pass, while 257 give "too many actions (257): a space monitor takes at most 256".
  for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE && strcmp(field->GetName(), kActionNode) == 0) ++count;
  if (count <= KVX_SPACE_MON_MAX_ACTIONS) return std::string();
  return "too many actions (" + std::to_string(count) + "): a space monitor takes at most " +
         std::to_string(KVX_SPACE_MON_MAX_ACTIONS);
}

std::string KVX_SpaceMon::DefinitionMark() const {
  KVX_ConfigObj object("SpaceMon");
  // The definition form leaves the readings out, so a check of the disk does not change the mark.
  // When the object cannot be filled the mark is empty.
  return Serialize(&object, KVX_SPACE_MON_DEFINITION) ? KVX_ObjectMark(object) : std::string();
}

int KVX_SpaceMon::Deserialize(const KVX_ConfigObj* object, int runTime) {
  // This return and those in the action loop below come before any member is changed, so a failure
  // up to there leaves the monitor as it was.
  if (object == nullptr || !JudgeObject(object).empty()) return 0;
  // Read the actions first: the old ones lend their trigger state.
  KVX_List<KVX_SpaceMonAction*> actions;
  // Frees the actions read so far; needed at each early return because the local list does not
  // destroy its payloads.
  auto destroy = [&actions]() {
    for (auto* item = actions.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
    actions.Clear();
  };
  uint32_t nextActionId = 0;
  std::unordered_set<uint32_t> ids;
  KVX_ConfigObj* list = nullptr;
  if (object->GetConfigObj(kActionList, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kActionNode) != 0) continue;
      std::unique_ptr<KVX_SpaceMonAction> action(new (std::nothrow) KVX_SpaceMonAction());
      if (!action || !action->Deserialize(static_cast<const KVX_ConfigObj*>(field), runTime)) {
        destroy();
        return 0;
      }
      uint32_t id = action->GetActionId();
      KVX_SpaceMonAction* old = nullptr;
      // A definition carries no trigger state, so an action that the monitor already holds under
      // this id passes its own on. In the other forms the state comes from the object.
      if (runTime == KVX_SPACE_MON_DEFINITION && id != KVX_NO_ID && m_actions.GetItem(id, &old)) {
        action->SetTriggered(old->IsTriggered());
        action->SetTriggerTime(old->GetTriggerTime());
        if (old->IsTriggerSteadyKnown()) action->SetTriggerSteady(old->GetTriggerSteady());
        action->SetTriggerCount(old->GetTriggerCount());
      }
      // The first action with an id keeps it and a later duplicate loses it. The next id follows
      // from the highest id read: ids 2, 2, 6 make it 7, the second action then gets 7 in the
      // hand-over below, and 8 is left as next.
      if (id == KVX_NO_ID || !ids.insert(id).second) action->SetActionId(KVX_NO_ID);
      else if (id + 1 > nextActionId) nextActionId = id + 1;
      if (!actions.AddItemToTail(action.get(), action->GetActionId())) {
        destroy();
        return 0;
      }
      action.release();
    }
  }
  // From here on the monitor itself changes; this also destroys the old actions, whose trigger
  // state is no longer needed.
  SetDefinitionDefaults();
  // The read may overwrite the id, so one already held is saved first and put back after it.
  uint32_t id = m_monitorId;
  object->GetField(kMonitorId, &m_monitorId);
  if (id != KVX_NO_ID) m_monitorId = id;
  object->GetField(kEnabled, &m_enabled);
  object->GetField(kPath, m_path, sizeof(m_path));
  object->GetField(kFrequency, &m_frequency);
  object->GetField(kAutoDisable, &m_autoDisable);
  object->GetField(kMaxErrorCount, &m_maxErrorCount);
  if (runTime != KVX_SPACE_MON_DEFINITION && runTime != KVX_SPACE_MON_STORED) {
    // Reset before reading, so that a field absent from the object does not leave a reading from
    // an earlier check. The device number is not part of any form and stays as it is.
    m_status = 10;
    m_repStatus = 0;
    m_statusString[0] = 0;
    m_updateTime = 0;
    m_totalDiskSpace = 0;
    m_freeDiskSpace = 0;
    m_usedDiskSpace = 0;
    m_freeSpacePercent = 0;
    m_errorCount = 0;
    m_readOnly = 0;
    object->GetField(kStatus, &m_status);
    object->GetField(kRepStatus, &m_repStatus);
    object->GetField(kStatusString, m_statusString, sizeof(m_statusString));
    object->GetField(kUpdateTime, &m_updateTime);
    object->GetField(kTotalDiskSpace, &m_totalDiskSpace);
    object->GetField(kFreeDiskSpace, &m_freeDiskSpace);
    // For a record without the used size. The min keeps the unsigned subtraction from wrapping:
    // total 100 and free 30 give 70, while total 100 and free 120 give 0.
    if (!object->GetField(kUsedDiskSpace, &m_usedDiskSpace))
      m_usedDiskSpace = m_totalDiskSpace - std::min(m_freeDiskSpace, m_totalDiskSpace);
    object->GetField(kFreeSpacePercent, &m_freeSpacePercent);
    object->GetField(kErrorCount, &m_errorCount);
    object->GetField(kReadOnly, &m_readOnly);
  }
  // Hand the read actions over, ids unique within the monitor.
  for (auto* item = actions.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SpaceMonAction* action = item->GetPayload();
    if (action->GetActionId() == KVX_NO_ID) {
      // No id is left to give; this action and those after it stay in the local list and are
      // destroyed below.
      if (nextActionId == KVX_NO_ID) break;
      action->SetActionId(nextActionId++);
    }
    if (!m_actions.AddItemToTail(action, action->GetActionId())) break;
    // The monitor owns the action now; the null payload keeps the cleanup loop below from
    // destroying it.
    item->SetPayload(nullptr);
  }
  m_actions.SetNextItemId(nextActionId);
  for (auto* item = actions.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
  // Compared before the local list is cleared, as its items still count every action read. A 0
  // here means that some actions were dropped, though the monitor has already taken the new
  // settings.
  int complete = m_actions.Count() == actions.Count() ? 1 : 0;
  actions.Clear();
  return complete;
}
