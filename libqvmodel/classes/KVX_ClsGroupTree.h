#pragma once
// What both kinds of classification group share: a name and an id, the
// classes the group lists (they belong to the module; item id = class id,
// item name = class name) and the sub-groups it owns. Group is the group
// class itself, Class the kind of class it lists.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

template <class Group, class Class>
class KVX_ClsGroupTree : public KVX_Object {
 public:
  ~KVX_ClsGroupTree() override { DestroyGroups(); }

  int IsValid() const { return m_valid; }
  const char* GetGroupName() const { return m_groupName; }
  void SetGroupName(const char* name) { KVX_StrnCpy(m_groupName, name, sizeof(m_groupName)); }
  uint32_t GetGroupId() const { return m_groupId; }
  void SetGroupId(uint32_t id) { m_groupId = id; }
  // Null at the top.
  Group* GetParentGroup() const { return m_parent; }
  KVX_List<Class*>* GetClassList() { return &m_classes; }
  uint32_t GetClassCount() const { return m_classes.Count(); }
  int GetClass(const char* name, Class** out) const { return name != nullptr ? m_classes.GetItem(name, out) : 0; }
  KVX_List<Group*>* GetGroupList() { return &m_groups; }
  uint32_t GetGroupCount() const { return m_groups.Count(); }
  int GetGroup(const char* name, Group** out) const { return name != nullptr ? m_groups.GetItem(name, out) : 0; }

  // Lists a class of the module here; 0 for a class without a name.
  int AddClass(Class* cls) {
    if (cls == nullptr || cls->GetClassNameA()[0] == 0) return 0;
    return m_classes.AddItemToTail(cls, cls->GetClassNameA(), cls->GetClassId());
  }
  // Adds a sub-group the group then owns (its parent set to this group).
  int AddGroup(Group* group) {
    if (group == nullptr || group == this) return 0;
    const char* name = group->GetGroupName()[0] != 0 ? group->GetGroupName() : nullptr;
    if (!m_groups.AddItemToTail(group, name, group->GetGroupId())) return 0;
    static_cast<KVX_ClsGroupTree*>(group)->m_parent = static_cast<Group*>(this);
    return 1;
  }

  // Own classes and those of every sub-group, all the way down.
  uint32_t GetTotalClassCount() const {
    uint32_t count = m_classes.Count();
    for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext())
      count += item->GetPayload()->GetTotalClassCount();
    return count;
  }
  // 1 when a sub-group (asked first, all the way down) or the group itself
  // lists a class of that name.
  int IsClassInGroup(const char* name) const {
    for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->IsClassInGroup(name)) return 1;
    if (name == nullptr) return 0;
    return m_classes.GetListItem(name) != nullptr ? 1 : 0;
  }

 protected:
  KVX_ClsGroupTree(const char* name, Group* parent) : m_parent(parent) { SetGroupName(name); }
  // The group's copy constructor and assignment copy the tree through
  // CopyTree and AssignTree once the group is whole.
  KVX_ClsGroupTree(const KVX_ClsGroupTree& other) : KVX_Object(), m_parent(other.m_parent) {}
  KVX_ClsGroupTree& operator=(const KVX_ClsGroupTree&) = delete;

  // A copy owns copies of the sub-groups and lists the same classes; sets
  // whether the copy is valid.
  void CopyTree(const KVX_ClsGroupTree& other) { m_valid = CopyTreeFrom(other); }
  void AssignTree(const KVX_ClsGroupTree& other) {
    DestroyGroups();
    m_parent = other.m_parent;
    m_valid = CopyTreeFrom(other);
  }

  void DestroyGroups() {
    for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
    m_groups.Clear();
    m_classes.Clear();
  }

  // "GroupName", "GroupId", "Classes" (the class ids), "Groups" (sub-groups).
  int WriteTree(KVX_ConfigObj* object) const {
    if (!object->AddField("GroupName", m_groupName, 0) || !object->AddField("GroupId", m_groupId, 0)) return 0;
    KVX_ConfigObj* classes = object->AddConfigObj("Classes");
    if (classes == nullptr) return 0;
    for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext())
      if (!classes->AddField("ClassId", item->GetPayload()->GetClassId(), 0)) return 0;
    KVX_ConfigObj* groups = object->AddConfigObj("Groups");
    if (groups == nullptr) return 0;
    for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_ConfigObj* node = groups->AddConfigObj("Group");
      if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
    }
    return 1;
  }

  // Reads name, id and classes (ids looked up in the module's classes;
  // unknown ones are left out), then each sub-group through Group::ReadFrom
  // one level deeper. Nesting past 64 levels is refused.
  int ReadTree(const KVX_ConfigObj* object, const KVX_List<Class*>* classes, uint32_t depth) {
    m_groupName[0] = 0;
    object->GetField("GroupName", m_groupName, sizeof(m_groupName));
    m_groupId = KVX_NO_ID;
    object->GetField("GroupId", &m_groupId);
    KVX_ConfigObj* list = nullptr;
    if (classes != nullptr && object->GetConfigObj("Classes", &list)) {
      for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
        uint32_t classId = 0;
        Class* cls = nullptr;
        if (field->GetType() != KVX_FIELD_TYPE_LEAF || !ParseNumber(field->GetValue(), &classId) ||
            !classes->GetItem(classId, &cls))
          continue;
        if (!AddClass(cls)) return 0;
      }
    }
    if (!object->GetConfigObj("Groups", &list)) return 1;
    if (depth >= kMaxDepth) return 0;
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Group") != 0) continue;
      std::unique_ptr<Group> child(new (std::nothrow) Group());
      if (!child || !child->ReadFrom(static_cast<const KVX_ConfigObj*>(field), classes, depth + 1) ||
          !AddGroup(child.get()))
        return 0;
      child.release();
    }
    return 1;
  }

  int m_valid = 1;
  char m_groupName[KVX_NAME_SIZE] = {};
  uint32_t m_groupId = KVX_NO_ID;
  Group* m_parent;
  KVX_List<Class*> m_classes;
  KVX_List<Group*> m_groups;

 private:
  // Nesting a stored module or result may have.
  static constexpr uint32_t kMaxDepth = 64;

  static int ParseNumber(const char* text, uint32_t* value) {
    const char* end = text + strlen(text);
    uint32_t parsed = 0;
    std::from_chars_result result = std::from_chars(text, end, parsed);
    if (text == end || result.ec != std::errc() || result.ptr != end) return 0;
    *value = parsed;
    return 1;
  }

  int CopyTreeFrom(const KVX_ClsGroupTree& other) {
    memcpy(m_groupName, other.m_groupName, sizeof(m_groupName));
    m_groupId = other.m_groupId;
    m_classes = other.m_classes;
    if (!m_classes.IsValid()) return 0;
    for (auto* item = other.m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
      std::unique_ptr<Group> copy(new (std::nothrow) Group(*item->GetPayload()));
      if (!copy || !copy->IsValid() || !AddGroup(copy.get())) return 0;
      copy.release();
    }
    return other.m_valid;
  }
};
