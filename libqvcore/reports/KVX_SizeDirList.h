#pragma once
// The N largest directories of one report, of a server's reports fetched one
// by one, or of a local store's reports, merged, on a worker thread; with
// their owners, saved as HTML, text, CSV, PDF or XLSX.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/reports/KVX_SizeTopList.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_QuorvellaClient;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeReportManager;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;

// One kept directory: one heap block, the path text right after the record.
struct tagKVX_SIZE_DIR {
  char* path;
  char owner[64];
  uint32_t files;
  uint64_t space;
  uint64_t created;
  uint64_t modified;
};

class KVX_SizeDirList : public KVX_SizeTopList {
 public:
  KVX_SizeDirList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options);
  ~KVX_SizeDirList() override;

  // tree null: the whole report. The objects stay the caller's and live
  // until the thread ends; max is at least 1.
  int StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max);
  int StartProcess(KVX_QuorvellaClient* iface, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t max);
  int StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t max);

  // Walks one report on the caller's thread and merges its directories.
  int DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree);
  int DoUpdateUserNames() override;
  int ClearAll();
  int StopAll();
  // Read only while the status is not 11.
  KVX_List<tagKVX_SIZE_DIR*>* GetDirList() { return &m_dirs; }
  uint32_t GetDirCount() const { return m_dirs.Count(); }
  uint32_t GetMaxDirCount() const { return m_maxDirs; }
  void SetMaxDirCount(uint32_t count) { m_maxDirs = count; }
  uint64_t GetMaxSpace() const { return m_maxSpace; }
  void SetMaxSpace(uint64_t space) { m_maxSpace = space; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

 protected:
  int ProcessSizeTree(KVX_SizeReport* report, tagKVX_SIZE_LIST_ITEM* entry, KVX_SizeTree* tree);
  int AddDir(const char* path, const char* owner, uint64_t space, uint32_t files, uint64_t created,
             uint64_t modified);
  tagKVX_SIZE_DIR* CreateDirObject(const char* path, const char* owner, uint64_t space, uint32_t files,
                                   uint64_t created, uint64_t modified);
  int DoProcessSingleReport() override;
  int ProcessFetched(KVX_SizeReport* report) override { return DoProcessReport(report, nullptr); }
  int SaveReportHtml(const char* fileName) override;
  int SaveReportText(const char* fileName) override;
  int SaveReportCsv(const char* fileName) override;
  int SaveReportPdf(const char* fileName) override;
  int SaveReportXls(const char* fileName) override;
  double PercentOf(uint64_t space) const;
  void BuildTitle(char* title, size_t size) const;

 private:
  uint32_t m_maxDirs = 100;
  KVX_List<tagKVX_SIZE_DIR*> m_dirs;
  uint64_t m_maxSpace = 0;
  uint64_t m_totalSpace = 0;
  char m_pathBuffer[KVX_PATH_SIZE] = {};
};
