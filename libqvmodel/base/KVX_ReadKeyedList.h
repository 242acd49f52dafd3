#pragma once
// Reading a list of named, numbered items (item name = the item's name,
// item id = its id) back from a configuration object and writing it there,
// for the lists that must never hand out an id twice: shares, disks, user
// accounts.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Types.h"

// Most items one such list holds (accounts, shares, disks).
constexpr uint32_t KVX_KEYED_LIST_MAX_ITEMS = 4096;

// Replaces the items of list with one T per nodeName child of object. An
// item the list already holds (same name in nameField) is read over a copy of
// the stored one, so it keeps its id and whatever the node leaves out (its
// secrets); a new one never takes an id the list holds or held. Ids never go
// back: the next id is the highest of the list's, the stored nextIdField and
// every kept id plus one, also when reading fails half way. A name longer
// than KVX_NAME_SIZE - 1 bytes, or more than KVX_KEYED_LIST_MAX_ITEMS items,
// fail the read and leave the list as it was. Names and ids are looked up
// in hash tables, so a long list reads in linear time.
// nameOf, idOf and setId are member functions of T or of a base class of T;
// each is called on the base it belongs to.
template <class List, class T, class NameOf, class IdOf, class SetId>
int KVX_ReadKeyedList(List* list, const KVX_ConfigObj* object, const char* nextIdField, const char* nodeName,
                      const char* nameField, NameOf nameOf, IdOf idOf, SetId setId) {
  typedef typename List::Item Item;
  if (object == nullptr) return 0;
  // A name too long for an item is refused before anything changes: cut,
  // it could name another item.
  uint64_t count = 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), nodeName) != 0) continue;
    if (++count > KVX_KEYED_LIST_MAX_ITEMS) return 0;
    KVX_Field* name = nullptr;
    if (static_cast<const KVX_ConfigObj*>(field)->GetFieldByName(nameField, &name) && name != nullptr &&
        name->GetType() == KVX_FIELD_TYPE_LEAF && name->GetValueLength() >= KVX_NAME_SIZE)
      return 0;
  }
  // The items so far, owned by old until it goes out of scope.
  List old;
  std::unordered_map<std::string, T*> oldByName;
  std::unordered_set<uint32_t> oldIds;
  for (Item* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    if (!old.AddItemToTail(item->GetPayload(), item->GetName(), item->GetId())) {
      item->GetPayload()->Destroy();
      continue;
    }
    // The first of a name is the one a lookup by name finds.
    if (item->GetName() != nullptr) oldByName.emplace(item->GetName(), item->GetPayload());
    oldIds.insert(item->GetId());
  }
  std::unordered_set<std::string> names;
  std::unordered_set<uint32_t> ids;
  uint32_t nextId = list->GetNextItemId();
  list->Clear();
  uint32_t storedNextId = 0;
  if (object->GetField(nextIdField, &storedNextId) && storedNextId > nextId) nextId = storedNextId;
  int ok = 1;
  for (KVX_Field* field = object->GetHead(); ok && field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), nodeName) != 0) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    std::unique_ptr<T> one(new (std::nothrow) T());
    if (!one) {
      ok = 0;
      break;
    }
    char name[KVX_NAME_SIZE] = {};
    node->GetField(nameField, name, sizeof(name));
    T* stored = nullptr;
    const auto found = name[0] != 0 ? oldByName.find(name) : oldByName.end();
    const bool known = found != oldByName.end();
    if (known) stored = found->second;
    if (known) *one = *stored;
    if (!one->Deserialize(node)) {
      ok = 0;
      break;
    }
    const char* oneName = std::invoke(nameOf, *one);
    if (oneName[0] == 0 || names.count(oneName) != 0) continue;
    const uint32_t id = std::invoke(idOf, *one);
    // Another item's id is never taken over: sessions know users by id,
    // shares and disks are named by id in commands and jobs.
    if (id == KVX_NO_ID || ids.count(id) != 0 || (!known && oldIds.count(id) != 0)) {
      std::invoke(setId, *one, KVX_NO_ID);
    } else if (id + 1 > nextId) {
      nextId = id + 1;
    }
    if (!list->AddItemToTail(one.get(), oneName, std::invoke(idOf, *one))) {
      ok = 0;
      break;
    }
    names.insert(oneName);
    if (std::invoke(idOf, *one) != KVX_NO_ID) ids.insert(std::invoke(idOf, *one));
    one.release();
  }
  list->SetNextItemId(nextId);
  for (Item* item = list->GetHead(); ok && item != nullptr; item = item->GetNext()) {
    if (item->GetId() != KVX_NO_ID) continue;
    if (list->GetNextItemId() == KVX_NO_ID) {
      ok = 0;
      break;
    }
    item->SetId(list->GetNextItemId());
    std::invoke(setId, *item->GetPayload(), list->GetNextItemId());
    list->SetNextItemId(list->GetNextItemId() + 1);
  }
  return ok;
}

// The other way: nextIdField with the list's next id, then one nodeName node
// per item in list order.
template <class List>
int KVX_WriteKeyedList(const List* list, KVX_ConfigObj* object, const char* nextIdField, const char* nodeName) {
  typedef typename List::Item Item;
  if (object == nullptr) return 0;
  if (!object->AddField(nextIdField, list->GetNextItemId(), 0)) return 0;
  for (Item* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(nodeName);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// Calls each with object itself (a single item) and with every nodeName
// node below it; stops at the first 0.
template <class Each>
int KVX_ForEachKeyedNode(KVX_ConfigObj* object, const char* nodeName, Each each) {
  if (!each(object)) return 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE && strcmp(field->GetName(), nodeName) == 0 &&
        !each(static_cast<KVX_ConfigObj*>(field)))
      return 0;
  return 1;
}

// Strips the secrets of a serialised list (or one item) with the item's strip.
inline void KVX_StripKeyedListSecrets(KVX_ConfigObj* object, const char* nodeName, void (*strip)(KVX_ConfigObj*)) {
  if (object == nullptr) return;
  KVX_ForEachKeyedNode(object, nodeName, [strip](KVX_ConfigObj* node) {
    strip(node);
    return 1;
  });
}

// Calls visit with every non-empty key leaf of a serialised list (or one
// item). Result 0 when visit is missing or returned 0.
inline int KVX_VisitKeyedListSecrets(KVX_ConfigObj* object, const char* nodeName, const char* key,
                                     int (*visit)(KVX_Field* field, const char* key, void* context), void* context) {
  if (object == nullptr || visit == nullptr) return 0;
  return KVX_ForEachKeyedNode(object, nodeName, [&](KVX_ConfigObj* node) {
    KVX_Field* field = nullptr;
    if (!node->GetFieldByName(key, &field) || field->GetType() != KVX_FIELD_TYPE_LEAF || field->GetValueLength() == 0)
      return 1;
    return visit(field, key, context);
  });
}
