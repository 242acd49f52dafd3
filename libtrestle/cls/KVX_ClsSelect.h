#pragma once
// What the user picked in a classification result for a file action: whole
// groups (mode 3), classes of the current group (mode 2) or single files of
// the current class (mode 1). The lists only point into the report; the
// record owns none of the groups, classes or files.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/classes/KVX_ClsResultsClass.h"
#include "libqvmodel/classes/KVX_ClsResultsGroup.h"
#include "libqvmodel/classes/KVX_FilePoolEx.h"

constexpr uint32_t KVX_CLS_SELECT_FILES = 1;
constexpr uint32_t KVX_CLS_SELECT_CLASSES = 2;
constexpr uint32_t KVX_CLS_SELECT_GROUPS = 3;
constexpr uint32_t KVX_CLS_SELECT_BUILDING = 0xFFFFFFFF;

struct tagKVX_CLS_SELECT {
  uint32_t selectMode = 0;
  uint32_t fileCount = 0;
  int32_t filter = 0;
  uint64_t totalSize = 0;
  KVX_List<KVX_ClsResultsGroup*> groups;
  KVX_List<KVX_ClsResultsClass*> classes;
  KVX_List<tagKVP_FILE_EX*> files;

  tagKVX_CLS_SELECT() = default;
  ~tagKVX_CLS_SELECT() { Reset(0); }
  tagKVX_CLS_SELECT(const tagKVX_CLS_SELECT&) = delete;
  tagKVX_CLS_SELECT& operator=(const tagKVX_CLS_SELECT&) = delete;

  // Back to an empty selection that is being built.
  void Reset(int filterFlag) {
    selectMode = KVX_CLS_SELECT_BUILDING;
    fileCount = 0;
    filter = filterFlag;
    totalSize = 0;
    groups.Clear();
    classes.Clear();
    files.Clear();
  }
};
