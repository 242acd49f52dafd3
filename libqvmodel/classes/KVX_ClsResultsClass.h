#pragma once
// The result of one class of a classification: how many files and bytes it
// got, how many of them pass the active filter, and the pool of its files.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/classes/KVX_FilePoolEx.h"

class KVX_ConfigObj;

class KVX_ClsResultsClass : public KVX_Object {
 public:
  KVX_ClsResultsClass();
  // Destroys the pool.
  ~KVX_ClsResultsClass() override;
  // A copy has its own name and no pool (the pool stays with its class).
  KVX_ClsResultsClass(const KVX_ClsResultsClass& other);
  KVX_ClsResultsClass& operator=(const KVX_ClsResultsClass& other);

  int IsValid() const { return m_valid; }
  // "" when the class has no name.
  const char* GetClassNameA() const { return m_className != nullptr ? m_className : ""; }
  // A heap copy of text; a null or empty text leaves no name (1). 0 when
  // the copy cannot be made (reported); the class is then left without a name.
  int SetClassName(const char* text);
  uint32_t GetClassId() const { return m_classId; }
  void SetClassId(uint32_t id) { m_classId = id; }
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
  // Null when the class keeps no file records.
  KVX_FilePoolEx* GetFilePool() const { return m_filePool; }
  // The class owns pool from then on (an old one is destroyed).
  void SetFilePool(KVX_FilePoolEx* pool);

  // Adds other's file count and total size (the filter values stay).
  void MergeResults(const KVX_ClsResultsClass* other);
  // Takes one file out: 0 (nothing changed) when the class counts no files
  // or record is null; otherwise the counts and sizes go down (the filter
  // ones when filter is set and they count a file) and the pool, when there
  // is one, lets the record go.
  int RemoveFile(int filter, tagKVP_FILE_EX* record);

  // Counts and sizes; the pool is the engine's and is not stored.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  char* m_className = nullptr;
  uint32_t m_classId = KVX_NO_ID;
  uint32_t m_fileCount = 0;
  uint64_t m_totalSize = 0;
  uint32_t m_filterFiles = 0;
  uint64_t m_filterSpace = 0;
  KVX_FilePoolEx* m_filePool = nullptr;
};
