#pragma once
// A group of a classification module: classes and nested groups. The group
// owns its sub-groups; its classes belong to the module and are only listed
// here (item id = class id, item name = class name).
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVX_ClsClass.h"
#include "libqvcore/model/KVX_List.h"
#include "libqvcore/model/KVX_Object.h"

class KVX_ConfigObj;

class KVX_ClsClassGroup : public KVX_Object {
 public:
  explicit KVX_ClsClassGroup(const char* name = nullptr, KVX_ClsClassGroup* parent = nullptr);
  ~KVX_ClsClassGroup() override;
  // A copy owns copies of the sub-groups and lists the same classes.
  KVX_ClsClassGroup(const KVX_ClsClassGroup& other);
  KVX_ClsClassGroup& operator=(const KVX_ClsClassGroup& other);

  int IsValid() const { return m_valid; }
  const char* GetGroupName() const { return m_groupName; }
  void SetGroupName(const char* name);
  uint32_t GetGroupId() const { return m_groupId; }
  void SetGroupId(uint32_t id) { m_groupId = id; }
  // Null at the top.
  KVX_ClsClassGroup* GetParentGroup() const { return m_parent; }
  KVX_List<KVX_ClsClass*>* GetClassList() { return &m_classes; }
  uint32_t GetClassCount() const { return m_classes.Count(); }
  int GetClass(const char* name, KVX_ClsClass** out) const;
  KVX_List<KVX_ClsClassGroup*>* GetGroupList() { return &m_groups; }
  uint32_t GetGroupCount() const { return m_groups.Count(); }
  int GetGroup(const char* name, KVX_ClsClassGroup** out) const;
  int IsGroupExists(const char* name) const { return GetGroup(name, nullptr); }

  // Lists a class of the module here; 0 for a class without a name.
  int AddClass(KVX_ClsClass* cls);
  // Adds a sub-group the group then owns (its parent set to this group).
  int AddGroup(KVX_ClsClassGroup* group);

  // Own classes and those of every sub-group, all the way down.
  uint32_t GetTotalClassCount() const;
  // 1 when a sub-group (asked first, all the way down) or the group itself
  // lists a class of that name.
  int IsClassInGroup(const char* name) const;

  // "GroupName", "GroupId", "Classes" (the class ids), "Groups" (sub-groups).
  int Serialize(KVX_ConfigObj* object) const;
  // Class ids are looked up in classes (the module's); unknown ones are left out.
  int Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes);

 private:
  void DestroyGroups();
  int CopyFrom(const KVX_ClsClassGroup& other);

  int m_valid = 1;
  char m_groupName[KVX_NAME_SIZE] = {};
  uint32_t m_groupId = KVX_NO_ID;
  KVX_ClsClassGroup* m_parent;
  KVX_List<KVX_ClsClass*> m_classes;
  KVX_List<KVX_ClsClassGroup*> m_groups;
};
