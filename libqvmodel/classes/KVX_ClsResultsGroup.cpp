/*
 * Carries a group's totals, copies and stores them beside the tree that the base template handles,
 * and sorts lists of classes or groups. The public sorts pass through SortList, which puts the
 * wanted order in thread-local variables and has the list call CompareEntries. Loading starts in
 * Deserialize at depth 1 and goes on in ReadFrom, which reads the totals and leaves classes and
 * sub-groups to ReadTree.
 */
#include "libqvmodel/classes/KVX_ClsResultsGroup.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"

namespace {

constexpr char kFileCount[] = "FileCount";
constexpr char kTotalSize[] = "TotalSize";
constexpr char kFilterFiles[] = "FilterFiles";
constexpr char kFilterSpace[] = "FilterSpace";

// What the list hands its comparator: the item, then its name.
struct SortEntry {
  void* item;
  const char* name;
};

// The order of the sort running on this thread (qsort takes no context).
thread_local uint32_t t_sortMode = 0;
thread_local int t_sortFiltered = 0;

// Classes and groups answer the same accessors, so one order serves both.
template <typename T>
uint64_t SortKey(const T* x) {
  // Modes 0 and 2 compare bytes, 1 and 3 file counts; filtered picks the filter value of the same
  // kind.
  const bool bySpace = t_sortMode == KVX_CLS_SORT_SPACE_DESC || t_sortMode == KVX_CLS_SORT_SPACE_ASC;
  if (bySpace) return t_sortFiltered ? x->GetFilterSpace() : x->GetTotalSize();
  return t_sortFiltered ? x->GetFilterFiles() : x->GetFileCount();
}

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
    // With keys 5 and 9, a descending mode gives 1, so the 9 goes first; an ascending mode gives
    // -1 and keeps the 5 in front.
    return (keyA < keyB) == descending ? 1 : -1;
  }
  // Ties by name, then id, so the order never depends on the sort's whims.
  int byName = strcmp(a->name != nullptr ? a->name : "", b->name != nullptr ? b->name : "");
  if (byName != 0) return byName;
  // Compared rather than subtracted, since a difference of unsigned ids may not fit an int.
  return itemA->GetId() < itemB->GetId() ? -1 : itemA->GetId() > itemB->GetId() ? 1 : 0;
}

template <typename T>
int SortList(KVX_List<T*>* list, uint32_t mode, int filtered) {
  // The mode is unsigned and 3 is the highest one, so a single test refuses every unknown mode
  // before the list is touched.
  if (mode > KVX_CLS_SORT_FILES_ASC) return 0;
  // Both must be set before SortItems, because the comparator has no other way to learn the order.
  t_sortMode = mode;
  t_sortFiltered = filtered;
  return list->SortItems(CompareEntries<T>);
}

}  // namespace

KVX_ClsResultsGroup::KVX_ClsResultsGroup(const char* name) : KVX_ClsGroupTree(name, nullptr) {}

KVX_ClsResultsGroup::~KVX_ClsResultsGroup() = default;

KVX_ClsResultsGroup::KVX_ClsResultsGroup(const KVX_ClsResultsGroup& other) : KVX_ClsGroupTree(other) {
  CopyTotals(other);
  CopyTree(other);
}

KVX_ClsResultsGroup& KVX_ClsResultsGroup::operator=(const KVX_ClsResultsGroup& other) {
  if (this != &other) {
    CopyTotals(other);
    AssignTree(other);
  }
  return *this;
}

void KVX_ClsResultsGroup::CopyTotals(const KVX_ClsResultsGroup& other) {
  m_fileCount = other.m_fileCount;
  m_totalSize = other.m_totalSize;
  m_filterFiles = other.m_filterFiles;
  m_filterSpace = other.m_filterSpace;
}

int KVX_ClsResultsGroup::SortClassList(uint32_t mode, int filtered) { return SortList(&m_classes, mode, filtered); }

int KVX_ClsResultsGroup::SortGroupList(uint32_t mode, int filtered) { return SortList(&m_groups, mode, filtered); }

int KVX_ClsResultsGroup::SortGroups(KVX_List<KVX_ClsResultsGroup*>* groups, uint32_t mode, int filtered) {
  return groups != nullptr ? SortList(groups, mode, filtered) : 0;
}

int KVX_ClsResultsGroup::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(kFileCount, m_fileCount, 0) && object->AddField(kTotalSize, m_totalSize, 0) &&
         object->AddField(kFilterFiles, m_filterFiles, 0) && object->AddField(kFilterSpace, m_filterSpace, 0) &&
         WriteTree(object);
}

int KVX_ClsResultsGroup::Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes) {
  // Runs before the null check, so a null object still costs the group its old sub-groups, while
  // the totals keep their values.
  DestroyGroups();
  if (object == nullptr) return 0;
  return ReadFrom(object, classes, 1);
}

// The base template is a friend of this class and so can reach this private method; depth is
// handed to ReadTree unchanged.
int KVX_ClsResultsGroup::ReadFrom(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes,
                                  uint32_t depth) {
  m_fileCount = 0;
  m_totalSize = 0;
  m_filterFiles = 0;
  m_filterSpace = 0;
  object->GetField(kFileCount, &m_fileCount);
  object->GetField(kTotalSize, &m_totalSize);
  object->GetField(kFilterFiles, &m_filterFiles);
  object->GetField(kFilterSpace, &m_filterSpace);
  return ReadTree(object, classes, depth);
}
