/*
 * Keeps a tree of named class groups, in which each group owns its subgroups but only points to
 * classes owned elsewhere. Serialize writes a group's name, id, class ids and subgroups into a
 * configuration object. Deserialize empties the group and rebuilds the tree from such an object,
 * looking each class id up in a list the caller supplies. Reading and copying both fill a child
 * completely before AddGroup hands it to its parent.
 */
#include "libqvcore/model/KVX_ClsClassGroup.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_Text.h"
#include "libqvcore/model/KVX_ConfigObj.h"

namespace {

constexpr char kGroupName[] = "GroupName";
constexpr char kGroupId[] = "GroupId";
constexpr char kClasses[] = "Classes";
constexpr char kClassId[] = "ClassId";
constexpr char kGroups[] = "Groups";
constexpr char kGroupNode[] = "Group";

// Nesting a stored module may have; deeper groups are refused.
constexpr uint32_t kMaxDepth = 64;

// Accepts only a whole decimal uint32: "12" gives 12, while "", "12x", "-1" and "4294967296"
// return 0 and leave *value alone. text must not be null.
int ParseNumber(const char* text, uint32_t* value) {
  const char* end = text + strlen(text);
  uint32_t parsed = 0;
  std::from_chars_result result = std::from_chars(text, end, parsed);
  if (text == end || result.ec != std::errc() || result.ptr != end) return 0;
  *value = parsed;
  return 1;
}

int ReadGroup(KVX_ClsClassGroup* group, const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes,
              uint32_t depth);

int ReadGroups(KVX_ClsClassGroup* group, const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes,
               uint32_t depth) {
  KVX_ConfigObj* groups = nullptr;
  if (!object->GetConfigObj(kGroups, &groups)) return 1;
  // The root is read at depth 1, so a Groups node met at depth 64, even an empty one, fails the
  // whole read. This bounds the recursion on stored data.
  if (depth >= kMaxDepth) return 0;
  for (KVX_Field* field = groups->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kGroupNode) != 0) continue;
    std::unique_ptr<KVX_ClsClassGroup> child(new (std::nothrow) KVX_ClsClassGroup());
    // The child is read first because AddGroup files it under the name and id it has at that
    // moment.
    if (!child || !ReadGroup(child.get(), static_cast<const KVX_ConfigObj*>(field), classes, depth + 1) ||
        !group->AddGroup(child.get()))
      return 0;
    // The parent's list owns the child from here; keeping it in the unique_ptr would destroy it
    // twice.
    child.release();
  }
  return 1;
}

int ReadGroup(KVX_ClsClassGroup* group, const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes,
              uint32_t depth) {
  char name[KVX_NAME_SIZE] = {};
  object->GetField(kGroupName, name, sizeof(name));
  group->SetGroupName(name);
  uint32_t id = KVX_NO_ID;
  object->GetField(kGroupId, &id);
  group->SetGroupId(id);
  KVX_ConfigObj* list = nullptr;
  if (classes != nullptr && object->GetConfigObj(kClasses, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      uint32_t classId = 0;
      KVX_ClsClass* cls = nullptr;
      // An entry that is no number, or whose id the caller's list lacks, is skipped, so a module
      // still loads after a class has gone. A failing AddClass, by contrast, ends the read.
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || !ParseNumber(field->GetValue(), &classId) ||
          !classes->GetItem(classId, &cls))
        continue;
      if (!group->AddClass(cls)) return 0;
    }
  }
  return ReadGroups(group, object, classes, depth);
}

}  // namespace

KVX_ClsClassGroup::KVX_ClsClassGroup(const char* name, KVX_ClsClassGroup* parent) : m_parent(parent) {
  SetGroupName(name);
}

KVX_ClsClassGroup::~KVX_ClsClassGroup() { DestroyGroups(); }

KVX_ClsClassGroup::KVX_ClsClassGroup(const KVX_ClsClassGroup& other) : KVX_Object(), m_parent(other.m_parent) {
  // A constructor returns nothing, so a failed copy shows only through IsValid.
  m_valid = CopyFrom(other);
}

KVX_ClsClassGroup& KVX_ClsClassGroup::operator=(const KVX_ClsClassGroup& other) {
  // Self-assignment would otherwise destroy the subgroups before they are copied.
  if (this != &other) {
    DestroyGroups();
    m_parent = other.m_parent;
    m_valid = CopyFrom(other);
  }
  return *this;
}

void KVX_ClsClassGroup::DestroyGroups() {
  // Only the subgroups are destroyed; the classes are merely dropped from the list. The list nodes
  // must outlive this loop, so Clear comes after it.
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_groups.Clear();
  m_classes.Clear();
}

int KVX_ClsClassGroup::CopyFrom(const KVX_ClsClassGroup& other) {
  memcpy(m_groupName, other.m_groupName, sizeof(m_groupName));
  m_groupId = other.m_groupId;
  m_classes = other.m_classes;
  if (!m_classes.IsValid()) return 0;
  for (auto* item = other.m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
    // The copy constructor recurses through the subtree; AddGroup then replaces the parent taken
    // from the source with this group.
    std::unique_ptr<KVX_ClsClassGroup> copy(new (std::nothrow) KVX_ClsClassGroup(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !AddGroup(copy.get())) return 0;
    copy.release();
  }
  // A copy of an incomplete group counts as incomplete too.
  return other.m_valid;
}

void KVX_ClsClassGroup::SetGroupName(const char* name) { KVX_StrnCpy(m_groupName, name, sizeof(m_groupName)); }

int KVX_ClsClassGroup::GetClass(const char* name, KVX_ClsClass** out) const {
  if (name == nullptr) return 0;
  return m_classes.GetItem(name, out);
}

int KVX_ClsClassGroup::GetGroup(const char* name, KVX_ClsClassGroup** out) const {
  if (name == nullptr) return 0;
  return m_groups.GetItem(name, out);
}

int KVX_ClsClassGroup::AddClass(KVX_ClsClass* cls) {
  if (cls == nullptr || cls->GetClassNameA()[0] == 0) return 0;
  return m_classes.AddItemToTail(cls, cls->GetClassNameA(), cls->GetClassId());
}

// On success this group owns the added one. On 0 its parent is unchanged and the caller still owns
// it.
int KVX_ClsClassGroup::AddGroup(KVX_ClsClassGroup* group) {
  if (group == nullptr || group == this) return 0;
  const char* name = group->GetGroupName()[0] != 0 ? group->GetGroupName() : nullptr;
  if (!m_groups.AddItemToTail(group, name, group->GetGroupId())) return 0;
  group->m_parent = this;
  return 1;
}

// A class listed in several groups counts once for each: 3 here and subgroups of 2 and 4 give 9.
uint32_t KVX_ClsClassGroup::GetTotalClassCount() const {
  uint32_t count = m_classes.Count();
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext())
    count += item->GetPayload()->GetTotalClassCount();
  return count;
}

// Searches the whole subtree, unlike GetClass, which looks only at this group's own list.
int KVX_ClsClassGroup::IsClassInGroup(const char* name) const {
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->IsClassInGroup(name)) return 1;
  if (name == nullptr) return 0;
  return m_classes.GetListItem(name) != nullptr ? 1 : 0;
}

int KVX_ClsClassGroup::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(kGroupName, m_groupName, 0) || !object->AddField(kGroupId, m_groupId, 0)) return 0;
  KVX_ConfigObj* classes = object->AddConfigObj(kClasses);
  if (classes == nullptr) return 0;
  // Only ids are stored, so reading them back needs a list that knows the same ids.
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext())
    if (!classes->AddField(kClassId, item->GetPayload()->GetClassId(), 0)) return 0;
  KVX_ConfigObj* groups = object->AddConfigObj(kGroups);
  if (groups == nullptr) return 0;
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = groups->AddConfigObj(kGroupNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// With null classes the groups are read without their classes. A failed read returns 0 and keeps
// what was read so far.
int KVX_ClsClassGroup::Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsClass*>* classes) {
  DestroyGroups();
  if (object == nullptr) return 0;
  return ReadGroup(this, object, classes, 1);
}
