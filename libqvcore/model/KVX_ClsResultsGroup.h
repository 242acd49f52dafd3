#pragma once
// The result of one group of a classification: its totals, the classes it
// lists (owned by the results module; item id = class id, item name = class
// name) and its sub-groups, which it owns.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVX_ClsResultsClass.h"
#include "libqvcore/model/KVX_List.h"
#include "libqvcore/model/KVX_Object.h"

class KVX_ConfigObj;

// Orders of classes and groups, as the size tree orders its entries.
constexpr uint32_t KVX_CLS_SORT_SPACE_DESC = 0;
constexpr uint32_t KVX_CLS_SORT_FILES_DESC = 1;
constexpr uint32_t KVX_CLS_SORT_SPACE_ASC = 2;
constexpr uint32_t KVX_CLS_SORT_FILES_ASC = 3;

class KVX_ClsResultsGroup : public KVX_Object {
 public:
  explicit KVX_ClsResultsGroup(const char* name = nullptr);
  ~KVX_ClsResultsGroup() override;
  // A copy owns copies of the sub-groups and lists the same classes.
  KVX_ClsResultsGroup(const KVX_ClsResultsGroup& other);
  KVX_ClsResultsGroup& operator=(const KVX_ClsResultsGroup& other);

  int IsValid() const { return m_valid; }
  uint32_t GetFileCount() const { return m_fileCount; }
  void SetFileCount(uint32_t count) { m_fileCount = count; }
  uint64_t GetTotalSize() const { return m_totalSize; }
  void SetTotalSize(uint64_t size) { m_totalSize = size; }
  uint32_t GetFilterFiles() const { return m_filterFiles; }
  void SetFilterFiles(uint32_t count) { m_filterFiles = count; }
  void AddFilterFiles(uint32_t count) { m_filterFiles += count; }
  uint64_t GetFilterSpace() const { return m_filterSpace; }
  void SetFilterSpace(uint64_t space) { m_filterSpace = space; }
  void AddFilterSpace(uint64_t space) { m_filterSpace += space; }
  const char* GetGroupName() const { return m_groupName; }
  void SetGroupName(const char* name);
  uint32_t GetGroupId() const { return m_groupId; }
  void SetGroupId(uint32_t id) { m_groupId = id; }
  // Null at the top.
  KVX_ClsResultsGroup* GetParentGroup() const { return m_parent; }
  KVX_List<KVX_ClsResultsClass*>* GetClassList() { return &m_classes; }
  uint32_t GetClassCount() const { return m_classes.Count(); }
  int GetClass(const char* name, KVX_ClsResultsClass** out) const;
  KVX_List<KVX_ClsResultsGroup*>* GetGroupList() { return &m_groups; }
  uint32_t GetGroupCount() const { return m_groups.Count(); }
  int GetGroup(const char* name, KVX_ClsResultsGroup** out) const;
  int GetGroup(uint32_t id, KVX_ClsResultsGroup** out) const { return m_groups.GetItem(id, out); }

  // Lists a class of the results module here; 0 for a class without a name.
  int AddClass(KVX_ClsResultsClass* cls);
  // Adds a sub-group the group then owns (its parent set to this group).
  int AddGroup(KVX_ClsResultsGroup* group);

  // Own classes and those of every sub-group, all the way down.
  uint32_t GetTotalClassCount() const;
  // 1 when a sub-group (asked first, all the way down) or the group itself
  // lists a class of that name.
  int IsClassInGroup(const char* name) const;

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
  void DestroyGroups();
  int CopyFrom(const KVX_ClsResultsGroup& other);
  int ReadFrom(const KVX_ConfigObj* object, const KVX_List<KVX_ClsResultsClass*>* classes, uint32_t depth);

  int m_valid = 1;
  uint32_t m_fileCount = 0;
  uint64_t m_totalSize = 0;
  uint32_t m_filterFiles = 0;
  uint64_t m_filterSpace = 0;
  char m_groupName[KVX_NAME_SIZE] = {};
  uint32_t m_groupId = KVX_NO_ID;
  KVX_ClsResultsGroup* m_parent = nullptr;
  KVX_List<KVX_ClsResultsClass*> m_classes;
  KVX_List<KVX_ClsResultsGroup*> m_groups;
};
