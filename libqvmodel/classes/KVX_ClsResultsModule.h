#pragma once
// The results of a classification by one module: totals, filter totals, the
// classes (owned) and the groups that arrange them (top groups owned here).
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/classes/KVX_ClsResultsClass.h"
#include "libqvmodel/classes/KVX_ClsResultsGroup.h"

class KVX_ConfigObj;

class KVX_ClsResultsModule : public KVX_Object {
 public:
  KVX_ClsResultsModule();
  ~KVX_ClsResultsModule() override;
  // A copy owns copies of the classes (without pools) and groups; its
  // groups list its own classes.
  KVX_ClsResultsModule(const KVX_ClsResultsModule& other);
  KVX_ClsResultsModule& operator=(const KVX_ClsResultsModule& other);

  int IsValid() const { return m_valid; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t count) { m_totalFiles = count; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  uint32_t GetFilterFiles() const { return m_filterFiles; }
  void SetFilterFiles(uint32_t count) { m_filterFiles = count; }
  void AddFilterFiles(uint32_t count) { KVX_SatAddTo(&m_filterFiles, count); }
  uint64_t GetFilterSpace() const { return m_filterSpace; }
  void SetFilterSpace(uint64_t space) { m_filterSpace = space; }
  void AddFilterSpace(uint64_t space) { KVX_SatAddTo(&m_filterSpace, space); }
  uint32_t GetMaxFileNameLength() const { return m_maxFileNameLength; }
  void SetMaxFileNameLength(uint32_t length) { m_maxFileNameLength = length; }
  const char* GetModuleName() const { return m_moduleName; }
  void SetModuleName(const char* name);
  KVX_List<KVX_ClsResultsGroup*>* GetGroupList() { return &m_groups; }
  int GetGroup(const char* name, KVX_ClsResultsGroup** out) const;
  int GetGroup(uint32_t id, KVX_ClsResultsGroup** out) const { return m_groups.GetItem(id, out); }
  KVX_List<KVX_ClsResultsClass*>* GetClassList() { return &m_classes; }
  int GetClass(const char* name, KVX_ClsResultsClass** out) const;
  int GetClass(uint32_t id, KVX_ClsResultsClass** out) const { return m_classes.GetItem(id, out); }

  // A new class under the next class id; 0 for an empty or taken name.
  int AddClass(const char* name, KVX_ClsResultsClass** out);
  // A new group under the next group id, inside parent (null: at the top).
  int AddGroup(const char* name, KVX_ClsResultsGroup* parent, KVX_ClsResultsGroup** out);
  int ClearAll();

  // Takes one file out of the module's totals: 0 (nothing changed) when it
  // counts no files or record is null; the filter totals go down too when
  // filter is set and they count a file.
  int RemoveFile(int filter, const tagKVP_FILE_EX* record);
  // Orders the top groups (as KVX_ClsResultsGroup::SortGroupList).
  int SortGroupList(uint32_t mode, int filtered);

  int Serialize(KVX_ConfigObj* object) const;
  // Classes without a name or with a taken name or id are left out.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  void DestroyAll();
  int CopyFrom(const KVX_ClsResultsModule& other);

  int m_valid = 1;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_filterFiles = 0;
  uint64_t m_filterSpace = 0;
  uint32_t m_maxFileNameLength = 0;
  char m_moduleName[KVX_NAME_SIZE] = {};
  KVX_List<KVX_ClsResultsGroup*> m_groups;
  KVX_List<KVX_ClsResultsClass*> m_classes;
};
