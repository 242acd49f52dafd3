/*
 * Owns heap-allocated actions in a linked list and keeps each item's id equal to the id inside its
 * action. A new action stays in a unique_ptr until the list has accepted the pointer, and removal
 * destroys the action itself. Deserialize works in two passes, so that fresh ids are given out
 * only after all stored ids are known.
 */
#include "libqvmodel/commands/KVX_SizeActionList.h"

#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libplinth/KVX_Report.h"

KVX_SizeActionList::KVX_SizeActionList() = default;

KVX_SizeActionList::~KVX_SizeActionList() { ClearAll(); }

// The base is default-constructed on purpose: copying it would bring in the other list's pointers,
// while the assignment makes new actions.
KVX_SizeActionList::KVX_SizeActionList(const KVX_SizeActionList& other) : KVX_List<KVX_SizeAction*>() {
  *this = other;
}

KVX_SizeActionList& KVX_SizeActionList::operator=(const KVX_SizeActionList& other) {
  // Without this test, self-assignment would destroy the actions before they are copied.
  if (this == &other) return *this;
  ClearAll();
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_SizeAction> copy(new (std::nothrow) KVX_SizeAction(*item->GetPayload()));
    if (copy && AddItemToTail(copy.get(), item->GetId())) copy.release();
  }
  // Set after the adds so that gaps are kept: with actions 1 and 2 and a next id of 5, the copy's
  // next action also gets 5.
  SetNextItemId(other.GetNextItemId());
  m_actionsMode = other.m_actionsMode;
  m_reserved = other.m_reserved;
  return *this;
}

int KVX_SizeActionList::AddAction(KVX_SizeAction** outAction) {
  // A counter that has reached KVX_NO_ID has no usable id left to give.
  if (GetNextItemId() == KVX_NO_ID) return 0;
  if (Count() >= KVX_MAX_ACTIONS) {
    KVX_REPORT(KVX_LEVEL_WARNING, "%s", KVX_CountRefusal("actions", Count() + 1u, KVX_MAX_ACTIONS).c_str());
    return 0;
  }
  std::unique_ptr<KVX_SizeAction> action(new (std::nothrow) KVX_SizeAction());
  uint32_t id = KVX_NO_ID;
  if (!action || !AddItemToTail(action.get(), &id)) return 0;
  // The list picks the id during the add, so the action can learn it only afterwards.
  action->SetActionId(id);
  if (outAction != nullptr) *outAction = action.get();
  action.release();
  return 1;
}

int KVX_SizeActionList::DeleteAction(uint32_t id) {
  KVX_SizeAction* action = nullptr;
  if (!DeleteItem(id, &action)) return 0;
  action->Destroy();
  return 1;
}

int KVX_SizeActionList::ClearAll() {
  // Must run before Clear, because the items hold the pointers needed to destroy the actions.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  return Clear();
}

int KVX_SizeActionList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(KVX_KEY_ACTIONS_MODE, m_actionsMode, 0) ||
      !object->AddField(KVX_KEY_NEXT_ID, GetNextItemId(), 0))
    return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_ACTION);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVX_SizeActionList::Deserialize(const KVX_ConfigObj* object) {
  // Ids this list handed out before are never handed out again.
  uint32_t nextId = GetNextItemId();
  // The next id was saved first, so it does not depend on what clearing does to the counter.
  ClearAll();
  m_actionsMode = 0;
  if (object == nullptr) return 0;
  uint32_t value = 0;
  if (object->GetField(KVX_KEY_ACTIONS_MODE, &value) && value < 2) m_actionsMode = value;
  uint32_t stored = 0;
  if (object->GetField(KVX_KEY_NEXT_ID, &stored) && stored > nextId) nextId = stored;
  std::unordered_set<uint32_t> ids;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_KEY_ACTION) != 0) continue;
    if (Count() >= KVX_MAX_ACTIONS) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_CountRefusal("actions", Count() + 1u, KVX_MAX_ACTIONS).c_str());
      return 0;
    }
    std::unique_ptr<KVX_SizeAction> action(new (std::nothrow) KVX_SizeAction());
    if (!action) return 0;
    action->Deserialize(static_cast<const KVX_ConfigObj*>(field));
    // An action without a usable id, or with one already taken, gets a fresh id below.
    uint32_t id = action->GetActionId();
    // The insert fails for a repeated id. Stored ids 3, 3, 7 with a next id of 5 keep the first 3
    // and the 7 and raise nextId to 8; the second 3 then becomes 8 and the counter ends at 9.
    if (id == KVX_NO_ID || !ids.insert(id).second) {
      action->SetActionId(KVX_NO_ID);
    } else if (id + 1 > nextId) {
      nextId = id + 1;
    }
    // Actions without an id enter under KVX_NO_ID, which is how the loop below finds them.
    if (!AddItemToTail(action.get(), action->GetActionId())) return 0;
    action.release();
  }
  SetNextItemId(nextId);
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() != KVX_NO_ID) continue;
    if (GetNextItemId() == KVX_NO_ID) return 0;
    item->SetId(GetNextItemId());
    item->GetPayload()->SetActionId(GetNextItemId());
    SetNextItemId(GetNextItemId() + 1);
  }
  return 1;
}
