/*
 * Turns a list of module pointers into one that owns its modules. Modules are added through
 * AddModule and destroyed through ClearAll. Assignment and reading both empty the list first, then
 * add new modules one at a time.
 */
#include "libqvmodel/classes/KVX_ClsModuleList.h"

#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

KVX_ClsModuleList::KVX_ClsModuleList() = default;

KVX_ClsModuleList::~KVX_ClsModuleList() { ClearAll(); }

// The base list starts empty and is not copied, since two lists holding the same pointers would
// each destroy the same modules.
KVX_ClsModuleList::KVX_ClsModuleList(const KVX_ClsModuleList& other) : KVX_List<KVX_ClsModuleInfo*>() {
  *this = other;
}

KVX_ClsModuleList& KVX_ClsModuleList::operator=(const KVX_ClsModuleList& other) {
  if (this == &other) return *this;
  ClearAll();
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext())
    AddModule(new (std::nothrow) KVX_ClsModuleInfo(*item->GetPayload()));
  return *this;
}

int KVX_ClsModuleList::AddModule(KVX_ClsModuleInfo* module) {
  if (module == nullptr) return 0;
  const char* name = module->GetModuleName();
  // A module without a name is still listed, but its item gets no name to be found by.
  if (!AddItemToTail(module, name[0] != 0 ? name : nullptr)) {
    module->Destroy();
    return 0;
  }
  return 1;
}

int KVX_ClsModuleList::ClearAll() {
  // Modules are destroyed while the items still lead to them; Clear then drops the items.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  return Clear();
}

int KVX_ClsModuleList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_MODULE);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVX_ClsModuleList::Deserialize(const KVX_ConfigObj* object) {
  ClearAll();
  if (object == nullptr) return 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // A node is read as a module whatever its name; other fields are skipped.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_ClsModuleInfo> module(new (std::nothrow) KVX_ClsModuleInfo());
    if (!module) return 0;
    module->Deserialize(static_cast<const KVX_ConfigObj*>(field));
    // Ownership is given up before the call because AddModule destroys the module itself when
    // adding fails.
    if (!AddModule(module.release())) return 0;
  }
  return 1;
}
