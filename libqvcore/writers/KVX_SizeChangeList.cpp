/*
 * Owns a run of changes and the directory store their paths share. Every change is made by
 * NewChange, which attaches the store before any name is set, and is then linked under its own id.
 * The store is reference counted: the list holds one reference and each change another, so it
 * lasts until the last of them lets go. AddChange numbers changes from the counter, while
 * Deserialize takes their stored ids and moves the counter past them.
 */
#include "libqvcore/writers/KVX_SizeChangeList.h"

#include <new>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/writers/KVX_SizeChangePaths.h"

KVX_SizeChangeList::KVX_SizeChangeList() : m_paths(new (std::nothrow) KVX_SizeChangePaths) {}

KVX_SizeChangeList::~KVX_SizeChangeList() {
  DeleteChanges();
  if (m_paths != nullptr) m_paths->Release();
}

void KVX_SizeChangeList::DeleteChanges() {
  // Frees only the payloads; the items stay linked until Clear, so stepping to the next one is
  // still valid.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  Clear();
  m_nextChangeId = 0;
}

KVX_SizeChange* KVX_SizeChangeList::NewChange() {
  KVX_SizeChange* change = new (std::nothrow) KVX_SizeChange;
  // Null paths are passed on as they are, and SetName then keeps full paths.
  if (change != nullptr) change->UsePaths(m_paths);
  return change;
}

int KVX_SizeChangeList::AddChange(KVX_SizeChange** out) {
  KVX_SizeChange* change = NewChange();
  // On failure the counter has not moved, so the next attempt uses the same id. Deleting a null
  // change does nothing.
  if (change == nullptr || !AddItemToTail(change, m_nextChangeId)) {
    delete change;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::AddChange: Cannot create change object");
    return 0;
  }
  change->SetChangeId(m_nextChangeId);
  ++m_nextChangeId;
  if (out != nullptr) *out = change;
  return 1;
}

int KVX_SizeChangeList::GetChange(uint32_t id, KVX_SizeChange** out) const { return GetItem(id, out); }

// The counter is not lowered: after deleting change 2 of 0, 1 and 2, the next one added is 3.
int KVX_SizeChangeList::DeleteChange(uint32_t id) {
  Item* item = GetListItem(id);
  if (item == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::DeleteChange: Invalid change id - %" PRIu32, id);
    return 0;
  }
  delete item->GetPayload();
  DeleteListItem(item);
  return 1;
}

int KVX_SizeChangeList::ClearAll() {
  DeleteChanges();
  // A fresh store: the old one's directories go with its last change.
  if (m_paths != nullptr) m_paths->Release();
  m_paths = new (std::nothrow) KVX_SizeChangePaths;
  return 1;
}

// A failure part way leaves the children already added in the parent.
int KVX_SizeChangeList::Serialize(KVX_ConfigObj* parent) const {
  if (parent == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::Serialize: invalid config object");
    return 0;
  }
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeChange* change = item->GetPayload();
    KVX_ConfigObj* child = parent->AddConfigObj(std::to_string(change->GetChangeId()).c_str());
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::Serialize: Cannot create change config object");
      return 0;
    }
    change->Serialize(child);
  }
  return 1;
}

int KVX_SizeChangeList::Deserialize(KVX_ConfigObj* parent) {
  if (parent == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::Serialize: invalid config object");
    return 0;
  }
  // The old changes go before anything is read, so a failure below leaves the list with just the
  // changes read so far.
  ClearAll();
  for (KVX_Field* field = parent->GetHead(); field != nullptr; field = field->GetNext()) {
    // Only node fields are config objects; this test is what makes the static_cast below valid.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    KVX_SizeChange* change = NewChange();
    if (change == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::Deserialize: Cannot create change object");
      return 0;
    }
    change->Deserialize(static_cast<KVX_ConfigObj*>(field));
    uint32_t id = change->GetChangeId();
    if (!AddItemToTail(change, id)) {
      delete change;
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeList::Deserialize: Cannot create change object");
      return 0;
    }
    // Ids may come in any order: 0, 4, 2 leave the next id at 5, so a later AddChange cannot
    // repeat one.
    if (id >= m_nextChangeId) m_nextChangeId = id + 1;
  }
  return 1;
}
