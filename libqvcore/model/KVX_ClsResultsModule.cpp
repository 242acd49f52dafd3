/*
 * Holds the overall result of a classification: module totals, the result classes it owns and the
 * tree of groups that point to them. Groups refer to classes by pointer in memory and by id in
 * storage, so copying and reading handle the classes first and then tie the groups to them.
 * AddClass and AddGroup give out the ids that storage relies on. The module totals are kept
 * separately from those of classes and groups; nothing here adds one up from the other.
 */
#include "libqvcore/model/KVX_ClsResultsModule.h"

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "libplinth/KVX_Text.h"
#include "libqvcore/model/KVX_ConfigObj.h"

namespace {

// The names under which Serialize writes and Deserialize looks; a change on one side alone makes
// the stored value go unread.
constexpr char kTotalFiles[] = "TotalFiles";
constexpr char kTotalSpace[] = "TotalSpace";
constexpr char kFilterFiles[] = "FilterFiles";
constexpr char kFilterSpace[] = "FilterSpace";
constexpr char kMaxFileNameLength[] = "MaxFileNameLength";
constexpr char kModuleName[] = "ModuleName";
constexpr char kClasses[] = "Classes";
constexpr char kClassNode[] = "Class";
constexpr char kGroups[] = "Groups";
constexpr char kGroupNode[] = "Group";

// Subtraction that stops at 0, as an unsigned result would otherwise wrap to a huge number: 100
// less 40 is 60, 100 less 150 is 0.
uint64_t Less(uint64_t value, uint64_t amount) { return value > amount ? value - amount : 0; }

// Points a copied group tree at the copy's classes.
void Remap(KVX_ClsResultsGroup* group,
           const std::unordered_map<const KVX_ClsResultsClass*, KVX_ClsResultsClass*>& classes) {
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr;) {
    // Taken first because the item may be deleted below.
    auto* next = item->GetNext();
    auto found = classes.find(item->GetPayload());
    if (found != classes.end()) item->SetPayload(found->second);
    else group->GetClassList()->DeleteListItem(item);  // a class the copy does not have
    item = next;
  }
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    Remap(item->GetPayload(), classes);
}

// Returns the highest id found at any level, or the value passed in when none is higher. The any
// flag lets the first id count even if it is 0, which the comparison alone would miss.
uint32_t HighestGroupId(KVX_List<KVX_ClsResultsGroup*>* groups, uint32_t highest, bool* any) {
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

KVX_ClsResultsModule::KVX_ClsResultsModule() = default;

KVX_ClsResultsModule::~KVX_ClsResultsModule() { DestroyAll(); }

KVX_ClsResultsModule::KVX_ClsResultsModule(const KVX_ClsResultsModule& other) : KVX_Object() {
  m_valid = CopyFrom(other);
}

KVX_ClsResultsModule& KVX_ClsResultsModule::operator=(const KVX_ClsResultsModule& other) {
  if (this != &other) {
    // Needed before CopyFrom, which appends to both lists. The self test above keeps it from
    // destroying its own source.
    DestroyAll();
    m_valid = CopyFrom(other);
  }
  return *this;
}

// Groups are destroyed ahead of the classes they point to. The totals and the module name stay;
// ClearAll resets the totals.
void KVX_ClsResultsModule::DestroyAll() {
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_groups.Clear();
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_classes.Clear();
}

// Works on empty lists and gives up at the first object it cannot copy, leaving the caller to
// record the 0 in m_valid.
int KVX_ClsResultsModule::CopyFrom(const KVX_ClsResultsModule& other) {
  m_totalFiles = other.m_totalFiles;
  m_totalSpace = other.m_totalSpace;
  m_filterFiles = other.m_filterFiles;
  m_filterSpace = other.m_filterSpace;
  m_maxFileNameLength = other.m_maxFileNameLength;
  memcpy(m_moduleName, other.m_moduleName, sizeof(m_moduleName));
  std::unordered_map<const KVX_ClsResultsClass*, KVX_ClsResultsClass*> copies;
  for (auto* item = other.m_classes.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_ClsResultsClass> copy(new (std::nothrow) KVX_ClsResultsClass(*item->GetPayload()));
    // Item name and id are taken from the source item, so ids stay the same in the copy.
    if (!copy || !copy->IsValid() || !m_classes.AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copies[item->GetPayload()] = copy.release();
  }
  // The counter is copied as well, so that new classes continue the source's numbering.
  m_classes.SetNextItemId(other.m_classes.GetNextItemId());
  for (auto* item = other.m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_ClsResultsGroup> copy(new (std::nothrow) KVX_ClsResultsGroup(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !m_groups.AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    // Until this call the copied group and its sub-groups list the classes of the other module;
    // the map leads them to the copies made above.
    Remap(copy.get(), copies);
    copy.release();
  }
  // An incomplete source makes the copy incomplete as well.
  return other.m_valid;
}

void KVX_ClsResultsModule::SetModuleName(const char* name) {
  KVX_StrnCpy(m_moduleName, name, sizeof(m_moduleName));
}

int KVX_ClsResultsModule::GetGroup(const char* name, KVX_ClsResultsGroup** out) const {
  if (name == nullptr) return 0;
  return m_groups.GetItem(name, out);
}

int KVX_ClsResultsModule::GetClass(const char* name, KVX_ClsResultsClass** out) const {
  if (name == nullptr) return 0;
  return m_classes.GetItem(name, out);
}

// Refuses an empty name, a name already present and a module whose id counter has reached
// KVX_NO_ID, the value that stands for no id.
int KVX_ClsResultsModule::AddClass(const char* name, KVX_ClsResultsClass** out) {
  if (name == nullptr || name[0] == 0 || GetClass(name, nullptr) || m_classes.GetNextItemId() == KVX_NO_ID)
    return 0;
  std::unique_ptr<KVX_ClsResultsClass> cls(new (std::nothrow) KVX_ClsResultsClass());
  if (!cls || !cls->SetClassName(name)) return 0;
  uint32_t id = KVX_NO_ID;
  // Here the list chooses the id and writes it back; Deserialize uses the other form, which passes
  // a stored id in. The class must then be given the same id, because groups list and store it by
  // that number.
  if (!m_classes.AddItemToTail(cls.get(), cls->GetClassNameA(), &id)) return 0;
  cls->SetClassId(id);
  if (out != nullptr) *out = cls.get();
  cls.release();
  return 1;
}

// A given parent should belong to this module, as the new id is worked out from this module's tree
// alone. On failure the unique_ptr frees the group and out is not written.
int KVX_ClsResultsModule::AddGroup(const char* name, KVX_ClsResultsGroup* parent, KVX_ClsResultsGroup** out) {
  if (name == nullptr || name[0] == 0) return 0;
  bool any = false;
  uint32_t highest = HighestGroupId(&m_groups, 0, &any);
  // In a tree with ids 0 and 6 the new group gets 7, and the first group gets 0. Ids of removed
  // groups come back into use if they were the highest.
  uint32_t id = any ? highest + 1 : 0;
  if (id == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_ClsResultsGroup> group(new (std::nothrow) KVX_ClsResultsGroup(name));
  if (!group) return 0;
  group->SetGroupId(id);
  if (parent != nullptr) {
    if (!parent->AddGroup(group.get())) return 0;
  } else if (!m_groups.AddItemToTail(group.get(), group->GetGroupName(), id)) {
    return 0;
  }
  if (out != nullptr) *out = group.get();
  group.release();
  return 1;
}

// Returns the module to empty lists and zero totals but keeps its name. Pointers to classes or
// groups obtained earlier are dead afterwards.
int KVX_ClsResultsModule::ClearAll() {
  DestroyAll();
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_filterFiles = 0;
  m_filterSpace = 0;
  m_maxFileNameLength = 0;
  return 1;
}

// Takes one file out of the module totals only; classes and groups keep their figures and have to
// be adjusted by the caller. Returns 0 when no files are counted or there is no record.
int KVX_ClsResultsModule::RemoveFile(int filter, const tagKVP_FILE_EX* record) {
  if (m_totalFiles == 0 || record == nullptr) return 0;
  --m_totalFiles;
  m_totalSpace = Less(m_totalSpace, record->size);
  // A nonzero filter means the file was also counted in the filter values. The test for 0 keeps
  // the unsigned count from wrapping.
  if (filter && m_filterFiles != 0) {
    --m_filterFiles;
    m_filterSpace = Less(m_filterSpace, record->size);
  }
  return 1;
}

// Orders the top groups; each group sorts its own sub-groups through its own SortGroupList.
int KVX_ClsResultsModule::SortGroupList(uint32_t mode, int filtered) {
  return KVX_ClsResultsGroup::SortGroups(&m_groups, mode, filtered);
}

int KVX_ClsResultsModule::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  int ok = object->AddField(kTotalFiles, m_totalFiles, 0) && object->AddField(kTotalSpace, m_totalSpace, 0) &&
           object->AddField(kFilterFiles, m_filterFiles, 0) && object->AddField(kFilterSpace, m_filterSpace, 0) &&
           object->AddField(kMaxFileNameLength, m_maxFileNameLength, 0) &&
           object->AddField(kModuleName, m_moduleName, 0);
  if (!ok) return 0;
  KVX_ConfigObj* classes = object->AddConfigObj(kClasses);
  if (classes == nullptr) return 0;
  // Classes are written in full here, whereas the groups further down store only class ids that
  // refer to them.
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

int KVX_ClsResultsModule::Deserialize(const KVX_ConfigObj* object) {
  // Comes before the null test, so a call with a null object still empties the module.
  ClearAll();
  if (object == nullptr) return 0;
  object->GetField(kTotalFiles, &m_totalFiles);
  object->GetField(kTotalSpace, &m_totalSpace);
  object->GetField(kFilterFiles, &m_filterFiles);
  object->GetField(kFilterSpace, &m_filterSpace);
  object->GetField(kMaxFileNameLength, &m_maxFileNameLength);
  object->GetField(kModuleName, m_moduleName, sizeof(m_moduleName));
  KVX_ConfigObj* list = nullptr;
  uint32_t nextId = 0;
  if (object->GetConfigObj(kClasses, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      // The type test has to pass before the cast to KVX_ConfigObj further down, as the list may
      // also hold leaf fields.
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kClassNode) != 0) continue;
      std::unique_ptr<KVX_ClsResultsClass> cls(new (std::nothrow) KVX_ClsResultsClass());
      if (!cls || !cls->Deserialize(static_cast<const KVX_ConfigObj*>(field))) return 0;
      uint32_t id = cls->GetClassId();
      // Such a class is left out and the read continues. Of two classes with the same name or id
      // the first one stays, which keeps lookups by either unambiguous.
      if (cls->GetClassNameA()[0] == 0 || GetClass(cls->GetClassNameA(), nullptr) || id == KVX_NO_ID ||
          m_classes.GetListItem(id) != nullptr)
        continue;
      if (!m_classes.AddItemToTail(cls.get(), cls->GetClassNameA(), id)) return 0;
      // Classes may be stored in any order, so the maximum is tracked: ids 5, 1 and 3 leave nextId
      // at 6.
      if (id + 1 > nextId) nextId = id + 1;
      cls.release();
    }
  }
  // Set after the loop so that a later AddClass starts above the stored ids; with no classes read
  // it starts at 0.
  m_classes.SetNextItemId(nextId);
  if (object->GetConfigObj(kGroups, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kGroupNode) != 0) continue;
      std::unique_ptr<KVX_ClsResultsGroup> group(new (std::nothrow) KVX_ClsResultsGroup());
      // Class ids that were dropped above are not found in m_classes, and the group leaves them
      // out of its listing.
      if (!group || !group->Deserialize(static_cast<const KVX_ConfigObj*>(field), &m_classes)) return 0;
      // A group without a name is entered with a null item name in place of an empty string, as
      // KVX_ClsResultsGroup::AddGroup does for sub-groups.
      const char* name = group->GetGroupName()[0] != 0 ? group->GetGroupName() : nullptr;
      if (!m_groups.AddItemToTail(group.get(), name, group->GetGroupId())) return 0;
      group.release();
    }
  }
  return 1;
}
