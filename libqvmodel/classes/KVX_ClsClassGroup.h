#pragma once
// A group of a classification module: classes and nested groups. The group
// owns its sub-groups; its classes belong to the module and are only listed
// here (item id = class id, item name = class name).
#include <cstdint>

#include "libqvmodel/classes/KVX_ClsClass.h"
#include "libqvmodel/classes/KVX_ClsGroupTree.h"

class KVX_ConfigObj;

class KVX_ClsClassGroup : public KVX_ClsGroupTree<KVX_ClsClassGroup, KVX_ClsClass> {
 public:
  explicit KVX_ClsClassGroup(const char* name = nullptr, KVX_ClsClassGroup* parent = nullptr);
  ~KVX_ClsClassGroup() override;
  // A copy owns copies of the sub-groups and lists the same classes.
  KVX_ClsClassGroup(const KVX_ClsClassGroup& other);
  KVX_ClsClassGroup& operator=(const KVX_ClsClassGroup& other);

  int IsGroupExists(const char* name) const { return GetGroup(name, nullptr); }

  // "GroupName", "GroupId", "Classes" (the class ids), "Groups" (sub-groups).
  int Serialize(KVX_ConfigObj* object) const;
  // Class ids are looked up in classes (the module's); unknown ones are left out.
  int Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes);

 private:
  friend class KVX_ClsGroupTree<KVX_ClsClassGroup, KVX_ClsClass>;
  int ReadFrom(const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes, uint32_t depth) {
    return ReadTree(object, classes, depth);
  }
};
