/*
 * Gives the group tree template its concrete group type, passing copying, writing and reading to
 * the base with self and null checks in front.
 */
#include "libqvmodel/classes/KVX_ClsClassGroup.h"

#include "libplinth/KVX_ConfigObj.h"

KVX_ClsClassGroup::KVX_ClsClassGroup(const char* name, KVX_ClsClassGroup* parent) : KVX_ClsGroupTree(name, parent) {}

KVX_ClsClassGroup::~KVX_ClsClassGroup() = default;

KVX_ClsClassGroup::KVX_ClsClassGroup(const KVX_ClsClassGroup& other) : KVX_ClsGroupTree(other) { CopyTree(other); }

KVX_ClsClassGroup& KVX_ClsClassGroup::operator=(const KVX_ClsClassGroup& other) {
  if (this != &other) AssignTree(other);
  return *this;
}

int KVX_ClsClassGroup::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return WriteTree(object);
}

int KVX_ClsClassGroup::Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes) {
  // Comes before the null check, so a null object also leaves the group without classes and
  // sub-groups.
  DestroyGroups();
  if (object == nullptr) return 0;
  // This group counts as depth 1, so its direct sub-groups are read at depth 2.
  return ReadFrom(object, classes, 1);
}
