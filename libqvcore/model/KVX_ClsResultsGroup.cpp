/*
 * Holds one group of a classification result with its totals, and copies, sorts, stores and reads
 * the tree below it. Sub-groups are owned and copied in depth, while classes are only pointed to,
 * so copies share them and storage keeps just their ids. Sorting passes its order to the
 * comparator through two thread-local variables that SortList sets right before the sort. Reading
 * goes through Deserialize, which empties the group and lets ReadFrom descend level by level,
 * looking up class ids in the list the caller supplies.
 */
#include "libqvcore/model/KVX_ClsResultsGroup.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_Text.h"
#include "libqvcore/model/KVX_ConfigObj.h"

namespace {

// Field and node names common to Serialize and ReadFrom; both sides must change together.
constexpr char kFileCount[] = "FileCount";
constexpr char kTotalSize[] = "TotalSize";
constexpr char kFilterFiles[] = "FilterFiles";
constexpr char kFilterSpace[] = "FilterSpace";
constexpr char kGroupName[] = "GroupName";
constexpr char kGroupId[] = "GroupId";
constexpr char kClasses[] = "Classes";
constexpr char kClassId[] = "ClassId";
constexpr char kGroups[] = "Groups";
constexpr char kGroupNode[] = "Group";

// Nesting stored results may have; deeper groups are refused.
constexpr uint32_t kMaxDepth = 64;

// Accepts a text only if all of it is a decimal number that fits 32 bits, and leaves value alone
// otherwise. "12" gives 12, while "", "12a", "-1" and "4294967296" are refused.
int ParseNumber(const char* text, uint32_t* value) {
  const char* end = text + strlen(text);
  uint32_t parsed = 0;
  std::from_chars_result result = std::from_chars(text, end, parsed);
  if (text == end || result.ec != std::errc() || result.ptr != end) return 0;
  *value = parsed;
  return 1;
}

// What the list hands its comparator: the item, then its name.
struct SortEntry {
  void* item;
  const char* name;
};

// The order of the sort running on this thread (qsort takes no context).
thread_local uint32_t t_sortMode = 0;
// Both variables are read by SortKey for each comparison, so they must not change while a sort is
// running on the thread.
thread_local int t_sortFiltered = 0;

// Classes and groups answer the same accessors, so one order serves both.
template <typename T>
uint64_t SortKey(const T* x) {
  // Picks one of four values by mode and filter flag; file counts are widened to 64 bits so that
  // all keys compare alike.
  const bool bySpace = t_sortMode == KVX_CLS_SORT_SPACE_DESC || t_sortMode == KVX_CLS_SORT_SPACE_ASC;
  if (bySpace) return t_sortFiltered ? x->GetFilterSpace() : x->GetTotalSize();
  return t_sortFiltered ? x->GetFilterFiles() : x->GetFileCount();
}

// T must be the payload type of the list being sorted, since the item arrives as a void pointer
// and is cast back here. SortList ensures this by deriving both from the same parameter.
template <typename T>
int CompareEntries(const void* first, const void* second) {
  const SortEntry* a = static_cast<const SortEntry*>(first);
  const SortEntry* b = static_cast<const SortEntry*>(second);
  const auto* itemA = static_cast<const KVX_ListItem<T*>*>(a->item);
  const auto* itemB = static_cast<const KVX_ListItem<T*>*>(b->item);
  const uint64_t keyA = SortKey(itemA->GetPayload());
  const uint64_t keyB = SortKey(itemB->GetPayload());
  if (keyA != keyB) {
    const bool descending = t_sortMode == KVX_CLS_SORT_SPACE_DESC || t_sortMode == KVX_CLS_SORT_FILES_DESC;
    // In descending order keys 10 and 20 give true == true, hence 1, and the larger key goes
    // first. In ascending order true == false gives -1, and 10 stays in front.
    return (keyA < keyB) == descending ? 1 : -1;
  }
  // Ties by name, then id, so the order never depends on the sort's whims.
  int byName = strcmp(a->name != nullptr ? a->name : "", b->name != nullptr ? b->name : "");
  if (byName != 0) return byName;
  return itemA->GetId() < itemB->GetId() ? -1 : itemA->GetId() > itemB->GetId() ? 1 : 0;
}

template <typename T>
int SortList(KVX_List<T*>* list, uint32_t mode, int filtered) {
  // The four modes are numbered 0 to 3, so one upper bound rejects all others before the sort
  // state is touched.
  if (mode > KVX_CLS_SORT_FILES_ASC) return 0;
  t_sortMode = mode;
  t_sortFiltered = filtered;
  return list->SortItems(CompareEntries<T>);
}

}  // namespace

KVX_ClsResultsGroup::KVX_ClsResultsGroup(const char* name) { SetGroupName(name); }

KVX_ClsResultsGroup::~KVX_ClsResultsGroup() { DestroyGroups(); }

// Takes over the source's parent pointer, but is not entered in that parent's list. Sub-group
// copies get the new group as parent through AddGroup.
KVX_ClsResultsGroup::KVX_ClsResultsGroup(const KVX_ClsResultsGroup& other)
    : KVX_Object(), m_parent(other.m_parent) {
  m_valid = CopyFrom(other);
}

KVX_ClsResultsGroup& KVX_ClsResultsGroup::operator=(const KVX_ClsResultsGroup& other) {
  if (this != &other) {
    // CopyFrom appends sub-groups, so the old ones have to be gone first.
    DestroyGroups();
    m_parent = other.m_parent;
    m_valid = CopyFrom(other);
  }
  return *this;
}

void KVX_ClsResultsGroup::DestroyGroups() {
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_groups.Clear();
  m_classes.Clear();
}

int KVX_ClsResultsGroup::CopyFrom(const KVX_ClsResultsGroup& other) {
  m_fileCount = other.m_fileCount;
  m_totalSize = other.m_totalSize;
  m_filterFiles = other.m_filterFiles;
  m_filterSpace = other.m_filterSpace;
  memcpy(m_groupName, other.m_groupName, sizeof(m_groupName));
  m_groupId = other.m_groupId;
  // Copies the listing, not the classes: both groups now point to the same class objects. A module
  // that copies its classes has to redirect these pointers afterwards.
  m_classes = other.m_classes;
  if (!m_classes.IsValid()) return 0;
  for (auto* item = other.m_groups.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_ClsResultsGroup> copy(new (std::nothrow) KVX_ClsResultsGroup(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !AddGroup(copy.get())) return 0;
    copy.release();
  }
  // A copy of an incomplete group counts as incomplete too, even when each step here succeeded.
  return other.m_valid;
}

void KVX_ClsResultsGroup::SetGroupName(const char* name) { KVX_StrnCpy(m_groupName, name, sizeof(m_groupName)); }

int KVX_ClsResultsGroup::GetClass(const char* name, KVX_ClsResultsClass** out) const {
  if (name == nullptr) return 0;
  return m_classes.GetItem(name, out);
}

int KVX_ClsResultsGroup::GetGroup(const char* name, KVX_ClsResultsGroup** out) const {
  if (name == nullptr) return 0;
  return m_groups.GetItem(name, out);
}

// The class id becomes the item id, so the class needs its final id and name before it is listed.
int KVX_ClsResultsGroup::AddClass(KVX_ClsResultsClass* cls) {
  if (cls == nullptr || cls->GetClassNameA()[0] == 0) return 0;
  return m_classes.AddItemToTail(cls, cls->GetClassNameA(), cls->GetClassId());
}

// Ownership passes only on a result of 1; after a 0 the caller still has to free the group. Name
// and id should be set beforehand, as both are handed to the list here.
int KVX_ClsResultsGroup::AddGroup(KVX_ClsResultsGroup* group) {
  if (group == nullptr || group == this) return 0;
  const char* name = group->GetGroupName()[0] != 0 ? group->GetGroupName() : nullptr;
  if (!m_groups.AddItemToTail(group, name, group->GetGroupId())) return 0;
  group->m_parent = this;
  return 1;
}

// Counts listings, not distinct classes: one listed in this group and in a sub-group counts twice.
// Two own classes, three in a sub-group and one nested below that give 6.
uint32_t KVX_ClsResultsGroup::GetTotalClassCount() const {
  uint32_t count = m_classes.Count();
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext())
    count += item->GetPayload()->GetTotalClassCount();
  return count;
}

int KVX_ClsResultsGroup::IsClassInGroup(const char* name) const {
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->IsClassInGroup(name)) return 1;
  if (name == nullptr) return 0;
  return m_classes.GetListItem(name) != nullptr ? 1 : 0;
}

// Reorders this group's own list only; lists in sub-groups keep their order. As Serialize walks
// the lists from the head, the new order is also the one stored.
int KVX_ClsResultsGroup::SortClassList(uint32_t mode, int filtered) { return SortList(&m_classes, mode, filtered); }

int KVX_ClsResultsGroup::SortGroupList(uint32_t mode, int filtered) { return SortList(&m_groups, mode, filtered); }

int KVX_ClsResultsGroup::SortGroups(KVX_List<KVX_ClsResultsGroup*>* groups, uint32_t mode, int filtered) {
  return groups != nullptr ? SortList(groups, mode, filtered) : 0;
}

int KVX_ClsResultsGroup::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  int ok = object->AddField(kFileCount, m_fileCount, 0) && object->AddField(kTotalSize, m_totalSize, 0) &&
           object->AddField(kFilterFiles, m_filterFiles, 0) && object->AddField(kFilterSpace, m_filterSpace, 0) &&
           object->AddField(kGroupName, m_groupName, 0) && object->AddField(kGroupId, m_groupId, 0);
  if (!ok) return 0;
  KVX_ConfigObj* classes = object->AddConfigObj(kClasses);
  if (classes == nullptr) return 0;
  // Just the id is written, because the class itself belongs to the module, which stores it
  // separately.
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

// Empties the group even when object is null. Depth counting starts at 1 with this group.
int KVX_ClsResultsGroup::Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes) {
  DestroyGroups();
  if (object == nullptr) return 0;
  return ReadFrom(object, classes, 1);
}

int KVX_ClsResultsGroup::ReadFrom(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes,
                                  uint32_t depth) {
  // Cleared up front because the results of the GetField calls below are not checked, and no value
  // from an earlier read should survive.
  m_fileCount = 0;
  m_totalSize = 0;
  m_filterFiles = 0;
  m_filterSpace = 0;
  m_groupName[0] = 0;
  m_groupId = KVX_NO_ID;
  object->GetField(kFileCount, &m_fileCount);
  object->GetField(kTotalSize, &m_totalSize);
  object->GetField(kFilterFiles, &m_filterFiles);
  object->GetField(kFilterSpace, &m_filterSpace);
  object->GetField(kGroupName, m_groupName, sizeof(m_groupName));
  object->GetField(kGroupId, &m_groupId);
  KVX_ConfigObj* list = nullptr;
  // Without a class list the ids cannot be resolved, so the group's own classes are skipped while
  // its sub-groups are still read.
  if (classes != nullptr && object->GetConfigObj(kClasses, &list)) {
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
      uint32_t classId = 0;
      KVX_ClsResultsClass* cls = nullptr;
      // A node, a value that is no number or an id missing from the module's list is skipped
      // without failing the read.
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || !ParseNumber(field->GetValue(), &classId) ||
          !classes->GetItem(classId, &cls))
        continue;
      if (!AddClass(cls)) return 0;
    }
  }
  if (!object->GetConfigObj(kGroups, &list)) return 1;
  // Bounds the recursion. A group at depth 63 can still read children, which are at depth 64; a
  // "Groups" node found at depth 64 fails the entire read.
  if (depth >= kMaxDepth) return 0;
  for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kGroupNode) != 0) continue;
    std::unique_ptr<KVX_ClsResultsGroup> child(new (std::nothrow) KVX_ClsResultsGroup());
    // The child calls ReadFrom directly to keep the depth count. It is added after reading, since
    // AddGroup needs the name and id just read.
    if (!child || !child->ReadFrom(static_cast<const KVX_ConfigObj*>(field), classes, depth + 1) ||
        !AddGroup(child.get()))
      return 0;
    child.release();
  }
  return 1;
}
