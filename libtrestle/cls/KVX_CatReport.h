#pragma once
// The categories of one classification: a record per category (name, file
// count, space) found by name through a 256-bucket table and, when asked,
// kept in a list in the order the categories were made. Records and their
// names live in the report's pool and go with it.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_MemPool1.h"
#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Types.h"

struct tagKVX_CLS_CATEGORY {
  const char* name;        // UTF-8
  const char* iconKey;     // handed to the file-type icon lookup; null for none
  uint32_t files;
  uint64_t space;          // bytes
  uint8_t selected;        // written by the category filters of the views
  uint32_t scalePosition;  // place on the mode's scale; KVX_NO_ID off any scale
};

// Display name of a classification mode: "File Extension" ... "Share";
// "Category" for the modes without a name of their own.
const char* KVP_GetClsModeDescription(uint32_t mode);
// 1 for the modes charted as bars (ages, dates, days, years, hours, week
// days: 104 to 112, 117 to 123, 130 to 132), else 0.
uint32_t KVP_GetClsModeChartType(uint32_t mode);
// Orders the records in place: 0 space, 1 files descending, 2 space, 3 files
// ascending; equal values by name bytes. 0 (order unchanged) for another mode.
int KVX_SortCategories(tagKVX_CLS_CATEGORY** array, uint32_t count, uint32_t mode);

class KVX_CatReport : public KVX_Object {
 public:
  KVX_CatReport();
  ~KVX_CatReport() override;
  // A copy holds copies of the records in a pool of its own.
  KVX_CatReport(const KVX_CatReport& other);
  KVX_CatReport& operator=(const KVX_CatReport& other);

  // 0 after a record could not be made or copied.
  int IsValid() const { return m_valid; }

  const char* GetTitle() const { return m_title; }
  // Cut at a UTF-8 boundary to fit 260 bytes.
  void SetTitle(const char* title);
  uint32_t GetViewMode() const { return m_viewMode; }
  void SetViewMode(uint32_t mode) { m_viewMode = mode; }
  uint32_t GetSortMode() const { return m_sortMode; }
  void SetSortMode(uint32_t mode) { m_sortMode = mode; }
  uint32_t GetClsMode() const { return m_clsMode; }
  void SetClsMode(uint32_t mode) { m_clsMode = mode; }
  uint32_t GetCatCount() const { return m_catCount; }
  void SetCatCount(uint32_t count) { m_catCount = count; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCatHash() { return &m_hash; }
  const KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCatHash() const { return &m_hash; }
  KVX_MemPool1* GetMemPool() { return &m_pool; }
  KVX_List<tagKVX_CLS_CATEGORY*>* GetCatList() { return &m_list; }
  const KVX_List<tagKVX_CLS_CATEGORY*>* GetCatList() const { return &m_list; }
  // Whether new categories also go to the list (on by default).
  int GetFillCatList() const { return m_fillCatList; }
  void SetFillCatList(int fill) { m_fillCatList = fill ? 1 : 0; }

  // Adds 1 to the total files and size to the total space.
  void AddTotals(uint64_t size) {
    KVX_SatAddTo(&m_totalFiles, 1u);
    KVX_SatAddTo(&m_totalSpace, size);
  }
  const char* GetClsModeDescription() const { return KVP_GetClsModeDescription(m_clsMode); }

  // The category of exactly that name, or null.
  tagKVX_CLS_CATEGORY* FindCategory(const char* name) const;
  // The category of that name; a new one starts with no files and takes the
  // icon key and scale position. Null for a null name or when memory runs out.
  tagKVX_CLS_CATEGORY* AddCategory(const char* name, const char* iconKey, uint32_t scalePosition);
  // Counts one file of size bytes in the category and in the totals.
  void AddFile(tagKVX_CLS_CATEGORY* category, uint64_t size) {
    KVX_SatAddTo(&category->files, 1u);
    KVX_SatAddTo(&category->space, size);
    AddTotals(size);
  }
  // Removes every category and zeroes the totals; title and modes stay.
  int ClearAll();

 private:
  char* CopyText(const char* text);
  void CopyFrom(const KVX_CatReport& other);

  int m_valid = 1;
  char m_title[KVX_NAME_SIZE] = {};
  uint32_t m_viewMode = 0;
  uint32_t m_sortMode = 0;
  uint32_t m_clsMode = 0;
  uint32_t m_catCount = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*> m_hash;
  KVX_MemPool1 m_pool;
  KVX_List<tagKVX_CLS_CATEGORY*> m_list;
  int m_fillCatList = 1;
};
