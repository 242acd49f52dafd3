/*
 * Keeps a module's classes and its tree of groups, holding the owning class list, the name hash
 * and the groups' class pointers in step. AddClass and Deserialize enter a class in both list and
 * hash, and DestroyAll empties all three before an assignment or a read starts over. Copying and
 * reading both take the classes first, because a group can only be tied to classes that already
 * exist: CopyFrom does it through Remap, Deserialize through the class ids. New objects stay in a
 * unique_ptr until a list has accepted them, then pass to that list's owner.
 */
#include "libqvcore/model/KVX_ClsModule.h"

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "libqvcore/model/KVX_ConfigObj.h"

namespace {

// Serialize and Deserialize share these node names. Data stored under another name is passed over
// without an error, so changing one loses the classes or groups of older data.
constexpr char kClasses[] = "Classes";
constexpr char kClassNode[] = "Class";
constexpr char kGroups[] = "Groups";
constexpr char kGroupNode[] = "Group";

// Points a copied group tree at the copy's classes.
void Remap(KVX_ClsClassGroup* group, const std::unordered_map<const KVX_ClsClass*, KVX_ClsClass*>& classes) {
  // A class without a copy gets a null payload here, which marks its item for the second pass.
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext()) {
    auto found = classes.find(item->GetPayload());
    item->SetPayload(found != classes.end() ? found->second : nullptr);
  }
  // A class the copy does not have is not listed.
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr;) {
    // Fetched before the delete, since the item cannot be asked for its successor afterwards.
    auto* next = item->GetNext();
    if (item->GetPayload() == nullptr) group->GetClassList()->DeleteListItem(item);
    item = next;
  }
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    Remap(item->GetPayload(), classes);
}

// Walks the whole tree, carrying the highest id so far from sibling to sibling and down into
// sub-groups. The any flag tells a tree without ids from one whose highest id is 0. With a group 3
// that holds a group 5, followed by a group 4, the result is 5.
uint32_t HighestGroupId(KVX_List<KVX_ClsClassGroup*>* groups, uint32_t highest, bool* any) {
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) {
    uint32_t id = item->GetPayload()->GetGroupId();
    if (id != KVX_NO_ID && (!*any || id > highest)) {
      highest = id;
      *any = true;
    }
    highest = HighestGroupId(item->GetPayload()->GetGroupList(), highest, any);
  }
  return highest;
}

}  // namespace

KVX_ClsModule::KVX_ClsModule(KVP_ConfigUser* user) : m_user(user), m_ruleFactory(user, 1) {}

KVX_ClsModule::~KVX_ClsModule() { DestroyAll(); }

KVX_ClsModule::KVX_ClsModule(const KVX_ClsModule& other)
    : KVX_ClsModuleInfo(other), m_user(other.m_user), m_ruleFactory(other.m_user, 1) {
  // A constructor has no result to return, so m_complete records whether every class and group was
  // copied.
  m_complete = CopyFrom(other);
}

KVX_ClsModule& KVX_ClsModule::operator=(const KVX_ClsModule& other) {
  // Without this test DestroyAll would destroy the very classes CopyFrom is about to read.
  if (this == &other) return *this;
  KVX_ClsModuleInfo::operator=(other);
  DestroyAll();
  m_complete = CopyFrom(other);
  return *this;
}

// Destroys the payloads by hand before clearing each list, as the lists hold plain pointers. The
// groups go before the classes they point to, and the hash is replaced by an empty one because its
// entries point to destroyed classes.
void KVX_ClsModule::DestroyAll() {
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_groups.Clear();
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_classes.Clear();
  m_classHash = KVX_NameHashTable<KVX_ClsClass*>();
}

// Expects an empty module, since it appends. The map from source class to copy is what lets Remap
// redirect the groups later. Returns 0 at the first class or group that fails.
int KVX_ClsModule::CopyFrom(const KVX_ClsModule& other) {
  std::unordered_map<const KVX_ClsClass*, KVX_ClsClass*> copies;
  for (auto* item = other.m_classes.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_ClsClass> copy(new (std::nothrow) KVX_ClsClass(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !m_classes.AddItemToTail(copy.get(), item->GetName(), item->GetId()) ||
        !m_classHash.Add(copy->GetClassNameA(), copy.get()))
      return 0;
    copies[item->GetPayload()] = copy.release();
  }
  // Carries the id counter over, so a class added to the copy gets the id it would have got in the
  // source.
  m_classes.SetNextItemId(other.m_classes.GetNextItemId());
  for (auto* item = other.m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_ClsClassGroup> copy(new (std::nothrow) KVX_ClsClassGroup(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !m_groups.AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    // The group's copy still lists the source's classes. Left so, it would point into a module
    // that may be destroyed before this one.
    Remap(copy.get(), copies);
    copy.release();
  }
  return 1;
}

// Passes when the module and its classes have names and each rule list accepts Init. It stops at
// the first failure, so rule lists further on are not initialised by that call.
int KVX_ClsModule::Validate() {
  if (GetModuleName()[0] == 0) return 0;
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ClsClass* cls = item->GetPayload();
    if (cls->GetClassNameA()[0] == 0 || !cls->GetRuleList()->Init(nullptr, m_user, nullptr)) return 0;
  }
  return 1;
}

// Looks among the top groups only; a nested group is reached through its parent.
int KVX_ClsModule::GetGroup(const char* name, KVX_ClsClassGroup** out) const {
  if (name == nullptr) return 0;
  return m_groups.GetItem(name, out);
}

int KVX_ClsModule::GetClass(const char* name, KVX_ClsClass** out) const {
  if (name == nullptr) return 0;
  return m_classHash.Find(name, out);
}

int KVX_ClsModule::AddClass(const char* name, KVX_ClsClass** out) {
  if (name == nullptr || name[0] == 0 || IsClassExists(name) || m_classes.GetNextItemId() == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_ClsClass> cls(new (std::nothrow) KVX_ClsClass(m_user));
  if (!cls) return 0;
  cls->SetClassName(name);
  // Tested again on the name as the class holds it, because that is the one used as list and hash
  // key below.
  if (cls->GetClassNameA()[0] == 0) return 0;
  uint32_t id = KVX_NO_ID;
  KVX_List<KVX_ClsClass*>::Item* item = nullptr;
  if (!m_classes.AddItemToTail(cls.get(), cls->GetClassNameA(), &id)) return 0;
  item = m_classes.GetTail();
  // If the hash refuses the class, its list item has to go too: the unique_ptr destroys the class
  // on return, and the list would keep a dead pointer.
  if (!m_classHash.Add(cls->GetClassNameA(), cls.get())) {
    m_classes.DeleteListItem(item);
    return 0;
  }
  cls->SetClassId(id);
  if (out != nullptr) *out = cls.get();
  cls.release();
  return 1;
}

// One above the highest id in the tree, nested groups included: ids 0, 4 and 7 give 8, and a tree
// without ids gives 0. The const_cast only serves HighestGroupId's parameter type; the walk
// changes nothing.
uint32_t KVX_ClsModule::NextGroupId() const {
  bool any = false;
  uint32_t highest = HighestGroupId(const_cast<KVX_List<KVX_ClsClassGroup*>*>(&m_groups), 0, &any);
  return any ? highest + 1 : 0;
}

int KVX_ClsModule::AddGroup(const char* name, KVX_ClsClassGroup* parent, KVX_ClsClassGroup** out) {
  if (name == nullptr || name[0] == 0) return 0;
  uint32_t id = NextGroupId();
  if (id == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_ClsClassGroup> group(new (std::nothrow) KVX_ClsClassGroup(name));
  if (!group) return 0;
  group->SetGroupId(id);
  // With a parent, its AddGroup takes ownership and sets the parent link; without one the group
  // becomes a top group of the module. The id is set beforehand because it also becomes the item
  // id.
  if (parent != nullptr) {
    if (!parent->AddGroup(group.get())) return 0;
  } else if (!m_groups.AddItemToTail(group.get(), group->GetGroupName(), id)) {
    return 0;
  }
  if (out != nullptr) *out = group.get();
  group.release();
  return 1;
}

int KVX_ClsModule::ClearAll() {
  DestroyAll();
  return 1;
}

int KVX_ClsModule::Serialize(KVX_ConfigObj* object) {
  if (!KVX_ClsModuleInfo::Serialize(object)) return 0;
  KVX_ConfigObj* classes = object->AddConfigObj(kClasses);
  if (classes == nullptr) return 0;
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = classes->AddConfigObj(kClassNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  KVX_ConfigObj* groups = object->AddConfigObj(kGroups);
  if (groups == nullptr) return 0;
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = groups->AddConfigObj(kGroupNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVX_ClsModule::Deserialize(KVX_ConfigObj* object) {
  // The old content goes first, so a failed read leaves the module with what was read up to that
  // point, not with its former classes.
  DestroyAll();
  if (!KVX_ClsModuleInfo::Deserialize(object)) return 0;
  KVX_ConfigObj* list = nullptr;
  uint32_t nextId = 0;
  if (object->GetConfigObj(kClasses, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kClassNode) != 0) continue;
      std::unique_ptr<KVX_ClsClass> cls(new (std::nothrow) KVX_ClsClass(m_user));
      if (!cls || !cls->Deserialize(static_cast<KVX_ConfigObj*>(field))) return 0;
      uint32_t id = cls->GetClassId();
      // A class without a name or id, or one whose name or id is already taken, is dropped and the
      // read goes on; of two duplicates the first wins.
      if (cls->GetClassNameA()[0] == 0 || IsClassExists(cls->GetClassNameA()) || id == KVX_NO_ID ||
          m_classes.GetListItem(id) != nullptr)
        continue;
      if (!m_classes.AddItemToTail(cls.get(), cls->GetClassNameA(), id)) return 0;
      if (!m_classHash.Add(cls->GetClassNameA(), cls.get())) {
        m_classes.DeleteTailItem();
        return 0;
      }
      // Ends one above the highest id kept: ids 2, 7 and 4 give 8, so AddClass does not hand out a
      // stored id again.
      if (id + 1 > nextId) nextId = id + 1;
      cls.release();
    }
  }
  m_classes.SetNextItemId(nextId);
  if (object->GetConfigObj(kGroups, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kGroupNode) != 0) continue;
      std::unique_ptr<KVX_ClsClassGroup> group(new (std::nothrow) KVX_ClsClassGroup());
      // Needs m_classes to be filled already, as the group turns its stored class ids into
      // pointers through that list.
      if (!group || !group->Deserialize(static_cast<const KVX_ConfigObj*>(field), &m_classes)) return 0;
      const char* name = group->GetGroupName()[0] != 0 ? group->GetGroupName() : nullptr;
      if (!m_groups.AddItemToTail(group.get(), name, group->GetGroupId())) return 0;
      group.release();
    }
  }
  return 1;
}
