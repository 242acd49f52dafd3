#pragma once
// Files known by their full paths (a compression preview's, a search's)
// gathered into a size tree, one root entry per directory named by its path,
// so that KVX_SizeClassifier sorts and names them as it does a scanned tree.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
struct tagKVX_SIZE_LIST_ITEM;

class KVX_ClsFileTree {
 public:
  KVX_ClsFileTree(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params);
  KVX_ClsFileTree(const KVX_ClsFileTree&) = delete;
  KVX_ClsFileTree& operator=(const KVX_ClsFileTree&) = delete;

  // Adds the file at path (absolute); owner and group are names, null or
  // empty for none. The file's entry in the tree, or null for a path
  // without a directory or when memory runs out.
  tagKVX_SIZE_LIST_ITEM* AddFile(const char* path, uint64_t size, const tagKVX_FILE_DATE* dates, uint32_t attributes,
                                 const char* owner, const char* group);
  // Sums the directories' totals; call once every file is in.
  void Finish() { m_report.UpdateTotals(); }
  KVX_SizeReport* GetReport() { return &m_report; }

 private:
  uint32_t NameId(KVX_UserList* list, std::unordered_map<std::string, uint32_t>* ids, const char* name);

  KVX_SizeReport m_report;
  std::unordered_map<std::string, KVX_SizeTree*> m_dirs;
  std::unordered_map<std::string, uint32_t> m_owners;
  std::unordered_map<std::string, uint32_t> m_groups;
};

// The status of files named by their full paths, each read in its folder as
// the walk reaches it (no link another user made followed on the way, the
// file's own name never followed); the folder held serves the next file of
// the same folder.
class KVX_ClsFileStat {
 public:
  // 1, or 0 when the file cannot be reached.
  int Stat(const char* path, struct stat* st);
  // The dates (creation read as the status change time), owner and group
  // names of the file at path; names as numbers when fetchNames is 0 or the
  // id has no name. 0 when the file cannot be reached.
  int Read(const char* path, int fetchNames, tagKVX_FILE_DATE* dates, std::string* owner, std::string* group);

 private:
  KVX_SafePath m_folder;
  std::string m_folderPath;
};
