#pragma once
// The classes and groups of a classification module, shared by the module
// and its results: both own a class list and a tree of groups listing those
// classes, and store them as "Classes" and "Groups" the same way.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"

inline constexpr char KVX_CLS_CLASSES[] = "Classes";
inline constexpr char KVX_CLS_CLASS_NODE[] = "Class";
inline constexpr char KVX_CLS_GROUPS[] = "Groups";
inline constexpr char KVX_CLS_GROUP_NODE[] = "Group";

// Points a copied group tree at the copy's classes; a class the copy does
// not have is no longer listed.
template <class Group, class Class>
void KVX_ClsRemapGroup(Group* group, const std::unordered_map<const Class*, Class*>& classes) {
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr;) {
    auto* next = item->GetNext();
    auto found = classes.find(item->GetPayload());
    if (found != classes.end()) item->SetPayload(found->second);
    else group->GetClassList()->DeleteListItem(item);
    item = next;
  }
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    KVX_ClsRemapGroup(item->GetPayload(), classes);
}

template <class Group>
uint32_t KVX_ClsHighestGroupId(const KVX_List<Group*>* groups, uint32_t highest, bool* any) {
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) {
    uint32_t id = item->GetPayload()->GetGroupId();
    if (id != KVX_NO_ID && (!*any || id > highest)) {
      highest = id;
      *any = true;
    }
    highest = KVX_ClsHighestGroupId(item->GetPayload()->GetGroupList(), highest, any);
  }
  return highest;
}

// Highest group id + 1 over the whole tree, 0 for none.
template <class Group>
uint32_t KVX_ClsNextGroupId(const KVX_List<Group*>* groups) {
  bool any = false;
  uint32_t highest = KVX_ClsHighestGroupId(groups, 0, &any);
  return any ? highest + 1 : 0;
}

// A new group under the next group id, inside parent (null: at the top).
template <class Group>
int KVX_ClsAddGroup(KVX_List<Group*>* groups, const char* name, Group* parent, Group** out) {
  if (name == nullptr || name[0] == 0) return 0;
  uint32_t id = KVX_ClsNextGroupId(groups);
  if (id == KVX_NO_ID) return 0;
  std::unique_ptr<Group> group(new (std::nothrow) Group(name));
  if (!group) return 0;
  group->SetGroupId(id);
  if (parent != nullptr) {
    if (!parent->AddGroup(group.get())) return 0;
  } else if (!groups->AddItemToTail(group.get(), group->GetGroupName(), id)) {
    return 0;
  }
  if (out != nullptr) *out = group.get();
  group.release();
  return 1;
}

// Copies of other's classes and groups into the (empty) lists; the copied
// groups list the copied classes. added(copy) is told of every class kept.
template <class Class, class Group, class Added>
int KVX_ClsCopyLists(const KVX_List<Class*>& fromClasses, const KVX_List<Group*>& fromGroups,
                     KVX_List<Class*>* classes, KVX_List<Group*>* groups, Added added) {
  std::unordered_map<const Class*, Class*> copies;
  for (auto* item = fromClasses.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<Class> copy(new (std::nothrow) Class(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !classes->AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    if (!added(copy.get())) {
      classes->DeleteTailItem();
      return 0;
    }
    copies[item->GetPayload()] = copy.release();
  }
  classes->SetNextItemId(fromClasses.GetNextItemId());
  for (auto* item = fromGroups.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<Group> copy(new (std::nothrow) Group(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !groups->AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    KVX_ClsRemapGroup(copy.get(), copies);
    copy.release();
  }
  return 1;
}

// "Classes" with one "Class" node per class, then "Groups" with one "Group"
// node per top group.
template <class Class, class Group>
int KVX_ClsWriteLists(KVX_ConfigObj* object, const KVX_List<Class*>& classes, const KVX_List<Group*>& groups) {
  KVX_ConfigObj* classNodes = object->AddConfigObj(KVX_CLS_CLASSES);
  if (classNodes == nullptr) return 0;
  for (auto* item = classes.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = classNodes->AddConfigObj(KVX_CLS_CLASS_NODE);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  KVX_ConfigObj* groupNodes = object->AddConfigObj(KVX_CLS_GROUPS);
  if (groupNodes == nullptr) return 0;
  for (auto* item = groups.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = groupNodes->AddConfigObj(KVX_CLS_GROUP_NODE);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// Reads "Classes" and "Groups" into the (empty) lists. make() gives a new
// class; a class without a name, with a name taken(name) or with a taken or
// missing id is left out; added(cls) is told of every class kept. The next
// class id is the highest id + 1.
template <class Class, class Group, class Make, class Taken, class Added>
int KVX_ClsReadLists(const KVX_ConfigObj* object, KVX_List<Class*>* classes, KVX_List<Group*>* groups, Make make,
                     Taken taken, Added added) {
  KVX_ConfigObj* list = nullptr;
  uint32_t nextId = 0;
  if (object->GetConfigObj(KVX_CLS_CLASSES, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_CLS_CLASS_NODE) != 0) continue;
      std::unique_ptr<Class> cls(make());
      if (!cls || !cls->Deserialize(static_cast<KVX_ConfigObj*>(field))) return 0;
      uint32_t id = cls->GetClassId();
      if (cls->GetClassNameA()[0] == 0 || taken(cls->GetClassNameA()) || id == KVX_NO_ID ||
          classes->GetListItem(id) != nullptr)
        continue;
      if (!classes->AddItemToTail(cls.get(), cls->GetClassNameA(), id)) return 0;
      if (!added(cls.get())) {
        classes->DeleteTailItem();
        return 0;
      }
      if (id + 1 > nextId) nextId = id + 1;
      cls.release();
    }
  }
  classes->SetNextItemId(nextId);
  if (object->GetConfigObj(KVX_CLS_GROUPS, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_CLS_GROUP_NODE) != 0) continue;
      std::unique_ptr<Group> group(new (std::nothrow) Group());
      if (!group || !group->Deserialize(static_cast<const KVX_ConfigObj*>(field), classes)) return 0;
      const char* name = group->GetGroupName()[0] != 0 ? group->GetGroupName() : nullptr;
      if (!groups->AddItemToTail(group.get(), name, group->GetGroupId())) return 0;
      group.release();
    }
  }
  return 1;
}
