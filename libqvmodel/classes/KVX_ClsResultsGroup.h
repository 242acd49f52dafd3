#pragma once
// The result of one group of a classification: its totals, the classes it
// lists (owned by the results module; item id = class id, item name = class
// name) and its sub-groups, which it owns.
#include <cstdint>

#include "libqvmodel/classes/KVX_ClsGroupTree.h"
#include "libqvmodel/classes/KVX_ClsResultsClass.h"

class KVX_ConfigObj;

// Orders of classes and groups, as the size tree orders its entries.
constexpr uint32_t KVX_CLS_SORT_SPACE_DESC = 0;
constexpr uint32_t KVX_CLS_SORT_FILES_DESC = 1;
constexpr uint32_t KVX_CLS_SORT_SPACE_ASC = 2;
constexpr uint32_t KVX_CLS_SORT_FILES_ASC = 3;

class KVX_ClsResultsGroup : public KVX_ClsGroupTree<KVX_ClsResultsGroup, KVX_ClsResultsClass> {
 public:
  explicit KVX_ClsResultsGroup(const char* name = nullptr);
  ~KVX_ClsResultsGroup() override;
  // A copy owns copies of the sub-groups and lists the same classes.
  KVX_ClsResultsGroup(const KVX_ClsResultsGroup& other);
  KVX_ClsResultsGroup& operator=(const KVX_ClsResultsGroup& other);

  uint32_t GetFileCount() const { return m_fileCount; }
  void SetFileCount(uint32_t count) { m_fileCount = count; }
  uint64_t GetTotalSize() const { return m_totalSize; }
  void SetTotalSize(uint64_t size) { m_totalSize = size; }
  uint32_t GetFilterFiles() const { return m_filterFiles; }
  void SetFilterFiles(uint32_t count) { m_filterFiles = count; }
  void AddFilterFiles(uint32_t count) { KVX_SatAddTo(&m_filterFiles, count); }
  uint64_t GetFilterSpace() const { return m_filterSpace; }
  void SetFilterSpace(uint64_t space) { m_filterSpace = space; }
  void AddFilterSpace(uint64_t space) { KVX_SatAddTo(&m_filterSpace, space); }
  using KVX_ClsGroupTree::GetGroup;
  int GetGroup(uint32_t id, KVX_ClsResultsGroup** out) const { return m_groups.GetItem(id, out); }

  // Orders the classes (sub-groups) by mode 0 to 3 on the totals, or with
  // filtered on the filter values; ties by name. 0 for another mode.
  int SortClassList(uint32_t mode, int filtered);
  int SortGroupList(uint32_t mode, int filtered);
  // The same on any list of groups (the results module's top groups).
  static int SortGroups(KVX_List<KVX_ClsResultsGroup*>* groups, uint32_t mode, int filtered);

  // Totals, name, id, "Classes" (the class ids), "Groups" (sub-groups).
  int Serialize(KVX_ConfigObj* object) const;
  // Class ids are looked up in classes (the module's); unknown ones are left out.
  int Deserialize(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes);

 private:
  friend class KVX_ClsGroupTree<KVX_ClsResultsGroup, KVX_ClsResultsClass>;
  void CopyTotals(const KVX_ClsResultsGroup& other);
  int ReadFrom(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes, uint32_t depth);

  uint32_t m_fileCount = 0;
  uint64_t m_totalSize = 0;
  uint32_t m_filterFiles = 0;
  uint64_t m_filterSpace = 0;
};
