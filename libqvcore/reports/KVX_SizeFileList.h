#pragma once
// The N largest files of one report (optionally below a subtree and only
// among the files a size filter selected), of a server's reports or of a
// local store's reports, optionally only those passing a rule list; on a
// worker thread, saved as HTML, text, CSV, PDF or XLSX.
#include <cstdint>
#include <string>
#include <vector>
#include <memory>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/reports/KVX_SizeTopList.h"

class KVP_Config;
class KVX_Event;
class KVX_ConfigObj;
class KVX_FileTask;
class KVX_QuorvellaClient;
class KVX_SearchRuleList;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeReportManager;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;

// One kept file: one heap block, the path text right after the record.
struct tagKVX_SIZE_FILE {
  char* path;
  char owner[64];
  uint64_t size;
  uint64_t created;
  uint64_t modified;
  uint64_t accessed;
  uint32_t measure;  // how the report counted size: 0 bytes, 1 blocks on the disk
};

// The title of a top files view of the results menu; "" for other modes.
const char* KVX_QvcGetTopFilesModeDescr(uint32_t mode);

class KVX_SizeFileList : public KVX_SizeTopList {
 public:
  // title null or "": the default title.
  KVX_SizeFileList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options, const char* title);
  ~KVX_SizeFileList() override;

  // tree null: the whole report; rules may be null. The objects stay the
  // caller's, unchanged, until the thread ends.
  int StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max, int selectedOnly,
                   KVX_SearchRuleList* rules);
  int StartProcess(KVX_QuorvellaClient* iface, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t max,
                   KVX_SearchRuleList* rules);
  int StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t max,
                   KVX_SearchRuleList* rules);

  // stop: what ends the walk (and the rules on the file being tested) when
  // set; null, the list's own thread's stop. A stopped walk keeps the files
  // found so far and returns 1.
  int DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree, int selectedOnly, KVX_SearchRuleList* rules,
                      KVX_Event* stop = nullptr);
  int DoUpdateUserNames() override;
  int ClearAll();
  int StopAll();
  // Takes the files at these paths out of the list (a move took them away);
  // the count of files taken out. The search must have ended.
  uint32_t RemoveFiles(const std::vector<std::string>& paths);
  KVX_List<tagKVX_SIZE_FILE*>* GetFileList() { return &m_files; }
  uint32_t GetFileCount() const { return m_files.Count(); }
  uint32_t GetMaxFileCount() const { return m_maxFiles; }
  void SetMaxFileCount(uint32_t count) { m_maxFiles = count; }
  uint64_t GetMaxFileSize() const { return m_maxFileSize; }
  void SetMaxFileSize(uint64_t size) { m_maxFileSize = size; }
  uint64_t GetTotalSize() const { return m_totalSize; }
  void SetTotalSize(uint64_t size) { m_totalSize = size; }

 protected:
  int ProcessSizeTree(KVX_SizeReport* report, KVX_SizeTree* tree, KVX_SearchRuleList* rules);
  int AddFile(KVX_SizeReport* report, KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, KVX_SearchRuleList* rules);
  tagKVX_SIZE_FILE* CreateFileObject(const char* path, const char* owner, const tagKVX_SIZE_LIST_ITEM* item);
  int FilterFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, KVX_SearchRuleList* rules);
  // The walk's stop has been set.
  bool IsStopped();
  int DoProcessSingleReport() override;
  int ProcessFetched(KVX_SizeReport* report) override { return DoProcessReport(report, nullptr, 0, m_rules); }
  int SaveReportHtml(const char* fileName) override;
  int SaveReportText(const char* fileName) override;
  int SaveReportCsv(const char* fileName) override;
  int SaveReportPdf(const char* fileName) override;
  int SaveReportXls(const char* fileName) override;
  double PercentOf(uint64_t size) const;
  void BuildTitle(char* title, size_t size) const;
  // The directory path of the files being walked, built once per directory.
  const char* DirPath(KVX_SizeTree* tree);

 private:
  KVX_SearchRuleList* m_rules = nullptr;
  KVX_Event* m_stop = nullptr;  // the walk's, while DoProcessReport runs
  bool m_stopped = false;
  char m_title[KVX_NAME_SIZE] = {};
  KVX_List<tagKVX_SIZE_FILE*> m_files;
  uint32_t m_filesToWalk = 0;
  uint32_t m_filesWalked = 0;
  int m_selectedOnly = 0;
  uint32_t m_maxFiles = 100;
  uint64_t m_maxFileSize = 0;
  uint64_t m_totalSize = 0;
  std::unique_ptr<KVX_FileTask> m_task;
  KVX_SizeTree* m_dirOf = nullptr;  // the directory m_dirPath holds
  int m_dirFits = 0;
  char m_dirPath[KVX_PATH_SIZE] = {};
  char m_pathBuffer[KVX_PATH_SIZE] = {};
};
