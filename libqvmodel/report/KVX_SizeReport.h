#pragma once
// A whole analysis report: the header record, the size tree with its owners
// and groups, inputs, results, action results, the run's process log and a
// comment. Stored as a ".qvr" file and sent as "ReportObj".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_MemPool1.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/report/KVX_SizeTree.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ProgressObj;
class KVX_SizeReporter;
class KVX_QvrReader;
class KVX_QvrTreeReader;
class KVX_QvrWriter;

constexpr uint32_t KVX_SIZE_REPORT_TYPE = 202;
// Largest ".qvr" image that travels inside one message.
constexpr uint64_t KVX_REPORT_MESSAGE_MAX = 64ull * 1024 * 1024;
// Bytes of the image per "ReportObj" field.
constexpr uint32_t KVX_REPORT_CHUNK_SIZE = 16384;

// The memory one building thread adds entries from (KVX_SizeReport::NewArena).
struct tagKVX_SIZE_ARENA {
  KVX_MemPool1 pool;
  char* nameChunk = nullptr;
  uint32_t nameChunkLeft = 0;
};

class KVX_SizeReport : public KVX_SizeReportInfo {
 public:
  KVX_SizeReport(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeReport() override;
  KVX_SizeReport(const KVX_SizeReport&) = delete;
  KVX_SizeReport& operator=(const KVX_SizeReport&) = delete;

  uint32_t GetType() const { return KVX_SIZE_REPORT_TYPE; }
  int IsPersistent() const { return (m_saved || m_loaded) ? 1 : 0; }

  KVX_SizeTree* GetExportTree() const { return m_exportTree; }
  void SetExportTree(KVX_SizeTree* tree) { m_exportTree = tree; }
  KVX_MemPool1* GetMemPool() { return &m_pool; }
  KVX_SizeTree* GetSizeTree() { return &m_tree; }
  KVX_UserList* GetUserList() { return &m_owners; }
  // Groups of the files (classification by group); same form as the owners.
  KVX_UserList* GetGroupList() { return &m_groups; }
  KVX_ConfigObj* GetResults() { return &m_results; }
  KVX_List<uint32_t>* GetInputs() { return &m_inputs; }
  int IsSaved() const { return m_saved; }
  void SetSaved(int saved) { m_saved = saved; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int loaded) { m_loaded = loaded; }
  // Why the last Load refused its source ("" after a good one), for a peer
  // or a person to be told.
  const std::string& GetLoadFailure() const { return m_loadFailure; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int show) { m_showUsers = show; }
  const char* GetComment() const { return m_comment; }
  // Cut at a UTF-8 boundary to fit 4095 bytes.
  void SetComment(const char* text);
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetExportPerLevel() const { return m_exportPerLevel; }
  void SetExportPerLevel(uint32_t count) { m_exportPerLevel = count; }
  uint32_t GetSortingMode() const { return m_sortingMode; }
  void SetSortingMode(uint32_t mode) { m_sortingMode = mode; }
  // How the analysis counted a file's size: 0 its bytes, 1 the blocks it
  // holds on the disk (the command's mode; 0 for a report that does not say).
  uint32_t GetDscMode() const { return m_dscMode; }
  void SetDscMode(uint32_t mode) { m_dscMode = mode > 1 ? 0 : mode; }
  // The report owns the results in the list.
  KVX_List<KVX_SizeActionResult*>* GetActionsResultList() { return &m_actions; }
  uint32_t GetActionCount() const { return m_actions.Count(); }
  KVX_ProcessLog* GetProcessLog() { return &m_processLog; }
  // 0 after Load(file, 0): such a report has no tree and refuses Save and Export.
  int IsTreeLoaded() const { return m_treeLoaded; }

  // Lower total and processed counts of the header; they stop at 0.
  void DelTotalFiles(uint32_t files);
  void DelTotalSpace(uint64_t space);
  void DelTotals(uint32_t files, uint64_t space);

  int BuildFullName(KVX_SizeTree* node, char* buffer, uint32_t length, uint32_t* outLength) {
    return node != nullptr ? node->BuildFullName(buffer, length, outLength) : 0;
  }
  int BuildFullId(KVX_SizeTree* node, char* buffer, uint32_t length, uint32_t* outLength) {
    return node != nullptr ? node->BuildFullId(buffer, length, outLength) : 0;
  }
  int GetDirectoryById(KVX_SizeTree* node, uint32_t id, KVX_SizeTree** out) {
    return node != nullptr ? node->GetDirectoryById(id, out) : 0;
  }
  int DeleteTreeItem(KVX_SizeTree* node, const char* name) {
    return node != nullptr ? node->DeleteItem(name) : 0;
  }
  int GetDirectory(const char* path, KVX_SizeTree** out) { return m_tree.GetDirectory(path, out); }

  // Building the tree (scan engine, one thread). A null parent is the root,
  // whose entries are the inputs named by their full paths; below them names
  // hold no "/". Names are copied into the pool. 0 for an empty name, a "/"
  // below the root, a directory deeper than 4096 levels, or no memory.
  int AddTreeDir(KVX_SizeTree* parent, const char* name, const tagKVX_FILE_DATE* dates,
                 uint32_t attributes, uint32_t owner, uint32_t group, KVX_SizeTree** node);
  int AddTreeFile(KVX_SizeTree* parent, const char* name, uint64_t size, const tagKVX_FILE_DATE* dates,
                  uint32_t attributes, uint32_t owner, uint32_t group);
  // Building from several threads. Each thread takes an arena of its own
  // (NewArena, before the threads start; the report owns it until ClearAll)
  // and appends the entries of the directories it reads with
  // AddArenaEntry. Every directory's entries are appended by one thread, in
  // listing order, so neither needs a lock; entries are filled in and
  // directories numbered (their tree ids are 0) by the builder afterwards.
  tagKVX_SIZE_ARENA* NewArena();
  // Appends the entry named by [name, name + length), one path component, to
  // parent, with a node of its own for a directory; everything else in the
  // entry is 0. Null without memory. The caller keeps directories within
  // KVX_QVR_MAX_DEPTH levels.
  static tagKVX_SIZE_LIST_ITEM* AddArenaEntry(tagKVX_SIZE_ARENA* arena, KVX_SizeTree* parent, const char* name,
                                              size_t length, int isDir);
  // Bytes of pool memory the tree holds, the arenas' included.
  uint64_t GetTreeBytes();
  // Recomputes every node's counts and totals from its entries (and each
  // directory entry's size from its subtree's total space).
  int UpdateTotals();

  // The report file. Save replaces the file atomically (a failure leaves the
  // old one whole and no temporary file) and always writes the same bytes for
  // the same report; reporter may be null; a failure gives the errno (100144
  // for a report that cannot be written as it is). Load with flag 1 builds
  // the tree, with 0 only checks it, with 2 builds only its top: down to the
  // level a listing of its first level shows, whose directories carry their
  // subtrees' totals but no entries (KVX_QvrTreeReader::Read, top; a
  // version 1 file is built whole). Any failure, an unreadable file too,
  // gives 0, *error 100144, the log line and an empty report.
  int Load(const char* file, int flag, KVX_ProgressObj* progress, uint32_t* error);
  // Load of a copy the caller made (a download): a refused file goes to the
  // debug log only, for the caller to name what the copy was of, once.
  int LoadCopy(const char* file, int flag, KVX_ProgressObj* progress, uint32_t* error);
  // atomicFlags as KVX_AtomicFile::Open's: KVX_ATOMIC_STORE for the store's
  // own report files.
  int Save(const char* file, KVX_SizeReporter* reporter, KVX_ProgressObj* progress, uint32_t* error,
           uint32_t atomicFlags = 0);
  // "ReportObj": the header fields and the file image in fields of at most
  // 16384 bytes. Save refuses an image past the 64 MiB message cap.
  int Load(KVX_ConfigObj* object, KVX_SizeReporter* reporter);
  int Save(KVX_ConfigObj* object, KVX_SizeReporter* reporter);
  // Writes the report to file in a document format (or as a report file,
  // format 3) on the caller's thread, as the exporter does; the report's
  // export levels and files per level, when set, replace the exporter's
  // defaults. 1, or 0 with *error (reported at level 5).
  int Export(const char* file, uint32_t format, uint32_t mode, uint32_t* error);
  // The document writers stand above the report: the exporter hands its entry
  // point in when the library loads. Without one, Export fails with ENOSYS.
  using ExportFunc = int (*)(KVX_SizeReport* report, KVP_Config* config, KVP_ConfigUser* user,
                             KVX_ConfigObj* options, const char* file, uint32_t format, uint32_t mode,
                             uint32_t* error);
  static void SetExportFunc(ExportFunc func);

  // Empties everything: header, tree, owners, groups, results, inputs, action
  // results, process log, comment and settings.
  int ClearAll();
  // Made today (local date).
  int IsCurrent() const;
  // Made on this machine (host name, ASCII case ignored).
  int IsLocal() const;

  // Console views for the command line tool. ShowReport loads path and
  // prints its title, results and tree to 3 levels; scramble writes every
  // ASCII letter of a name as "X", so a report can be shown without its
  // names. AnalyzeReport loads path and prints its results and its top
  // level; progress prints the loading. Its files by category are the
  // classifier's to count, which the caller does on the loaded report.
  int ShowReport(const char* path, int scramble);
  int ShowResults();
  int AnalyzeReport(const char* path, int progress);

 private:
  friend class KVX_QvrTreeReader;

  // Pool memory: items and nodes 8-byte aligned, names packed.
  void* AllocAligned(uint32_t length);
  const char* CopyName(const char* name, size_t length);
  tagKVX_SIZE_LIST_ITEM* NewItem(KVX_SizeTree* parent, const char* name);
  KVX_SizeTree* NewNode(KVX_SizeTree* parent, const char* name, uint32_t treeId);
  int SaveImage(KVX_QvrWriter* writer, KVX_ProgressObj* progress);
  int LoadImage(KVX_QvrReader* reader, int flag, KVX_ProgressObj* progress);
  int FailLoad(const char* where, const char* why, uint32_t* error);
  // Raises the record's total files and directories to what the tree holds
  // where they say less, so every file this build writes is one its
  // readers take (they refuse a tree past its record's totals).
  void CoverTreeInTotals();
  void ClearContent();

  uint64_t m_values[4] = {};
  KVX_SizeTree* m_exportTree = nullptr;
  uint64_t m_value64 = 0;
  uint32_t m_value32 = 0;
  KVX_MemPool1 m_pool;
  KVX_SizeTree m_tree;
  KVX_UserList m_owners;
  KVX_UserList m_groups;
  KVX_ConfigObj m_results;
  KVX_List<uint32_t> m_inputs;
  int m_saved = 0;
  int m_loaded = 0;
  std::string m_loadFailure;
  int m_loadingCopy = 0;  // see LoadCopy
  int m_showUsers = 0;
  char m_text[KVX_DATE_SIZE] = {};
  char m_comment[KVX_PATH_SIZE] = {};
  uint32_t m_exportLevels = 0;
  uint32_t m_exportPerLevel = 0;
  uint32_t m_sortingMode = 0;
  uint32_t m_dscMode = 0;
  KVX_List<KVX_SizeActionResult*> m_actions;

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_ProcessLog m_processLog;
  int m_treeLoaded = 1;
  uint32_t m_nextTreeId = 1;
  char* m_nameChunk = nullptr;
  uint32_t m_nameChunkLeft = 0;
  // Once loaded, the names of the file's string block; entries point into it.
  std::unique_ptr<char[]> m_nameBlock;
  // The arenas' pages (faulted in ahead, a slab at a time), then the arenas.
  KVX_MemSlabs m_slabs;
  std::vector<std::unique_ptr<tagKVX_SIZE_ARENA>> m_arenas;
};
