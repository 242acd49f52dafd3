#pragma once
// The N largest directories of one report, of a server's reports fetched one
// by one, or of a local store's reports, merged, on a worker thread; with
// their owners, saved as HTML, text, CSV, PDF or XLSX.
#include <xlsxwriter.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVX_List.h"
#include "libqvcore/model/KVX_ThreadObj.h"

class KVP_Config;
class KVX_AtomicFile;
class KVX_ConfigObj;
class KVX_QuorvellaInterface;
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

// The cell formats of a top list workbook (the workbook owns them).
struct tagKVX_TOP_FORMATS {
  lxw_format* plain = nullptr;
  lxw_format* caption = nullptr;
  lxw_format* heading = nullptr;
  lxw_format* cell = nullptr;
  lxw_format* lastRow = nullptr;
  lxw_format* dateCell = nullptr;
  lxw_format* lastRowDate = nullptr;
};

class KVX_SizeDirList : public KVX_ThreadObj {
 public:
  KVX_SizeDirList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options);
  ~KVX_SizeDirList() override;

  // tree null: the whole report. The objects stay the caller's and live
  // until the thread ends; max is at least 1.
  int StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max);
  int StartProcess(KVX_QuorvellaInterface* iface, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t max);
  int StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports, uint32_t max);

  // Walks one report on the caller's thread and merges its directories.
  int DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree);
  // Owners of the kept directories; 0 when the account database cannot be read.
  int DoUpdateUserNames();
  int ClearAll();
  int StopAll();
  // 0 HTML, 1 text, 2 CSV, 6 PDF, 9 XLSX. The file appears whole or not at all.
  int SaveReport(uint32_t format, const char* fileName);

  uint32_t GetProgress() const;
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  uint32_t GetRepStatus() const { return m_repStatus.load(); }
  // A copy owned by the calling thread, valid until its next call here.
  const char* GetStatusString() const;
  // Read only while the status is not 11.
  KVX_List<tagKVX_SIZE_DIR*>* GetDirList() { return &m_dirs; }
  uint32_t GetDirCount() const { return m_dirs.Count(); }
  uint32_t GetMaxDirCount() const { return m_maxDirs; }
  void SetMaxDirCount(uint32_t count) { m_maxDirs = count; }
  uint32_t GetProcessedReports() const { return m_processedReports; }
  void SetProcessedReports(uint32_t count) { m_processedReports = count; }
  uint64_t GetMaxSpace() const { return m_maxSpace; }
  void SetMaxSpace(uint64_t space) { m_maxSpace = space; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

  // Shared with the top files list.
  static int WriteHtmlHeader(KVX_AtomicFile* file, KVP_Config* config, const char* title, const char* tableClass);
  static int WriteHtmlTailer(KVX_AtomicFile* file);
  static int MakeFormats(lxw_workbook* workbook, tagKVX_TOP_FORMATS* formats);
  static lxw_worksheet* MakeWorksheet(lxw_workbook* workbook, const tagKVX_TOP_FORMATS* formats,
                                      const char* sheetName, const char* subtitle, KVP_Config* config,
                                      const char* className);
  // A copy of a list server report in the private temporary folder, made
  // exclusively under a name of its own; "" when it cannot be made.
  static int MakeTempReportName(uint32_t reportId, char* out, size_t size);
  static void CopyOwner(char* owner, const char* name);

 protected:
  void ThreadFunc() override;
  int ProcessSizeTree(KVX_SizeReport* report, tagKVX_SIZE_LIST_ITEM* entry, KVX_SizeTree* tree);
  int AddDir(const char* path, const char* owner, uint64_t space, uint32_t files, uint64_t created,
             uint64_t modified);
  tagKVX_SIZE_DIR* CreateDirObject(const char* path, const char* owner, uint64_t space, uint32_t files,
                                   uint64_t created, uint64_t modified);
  int DoProcessSingleReport();
  int DoProcessReportList();
  int DoProcessReportManager();
  void SetStatusString(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int SaveReportHtml(const char* fileName);
  int SaveReportText(const char* fileName);
  int SaveReportCsv(const char* fileName);
  int SaveReportPdf(const char* fileName);
  int SaveReportXls(const char* fileName);
  double PercentOf(uint64_t space) const;
  void BuildTitle(char* title, size_t size) const;

 private:
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_userConfig;
  KVX_ConfigObj* m_options;
  uint32_t m_maxDirs = 100;
  KVX_SizeTree* m_tree = nullptr;
  KVX_SizeReport* m_report = nullptr;
  KVX_List<KVX_SizeReportInfo*>* m_reportList = nullptr;
  KVX_QuorvellaInterface* m_interface = nullptr;
  KVX_SizeReportManager* m_manager = nullptr;
  KVX_List<tagKVX_SIZE_DIR*> m_dirs;
  std::atomic<uint32_t> m_repStatus{7};
  mutable std::mutex m_textLock;
  char m_statusText[KVX_NAME_SIZE] = {};
  std::atomic<uint32_t> m_reportsProgress{0};
  std::atomic<uint32_t> m_ownerProgress{0};
  uint32_t m_sourceMode = 0;
  std::atomic<uint32_t> m_processStatus{10};
  uint32_t m_processedReports = 0;
  uint64_t m_maxSpace = 0;
  uint64_t m_totalSpace = 0;
  char m_pathBuffer[KVX_PATH_SIZE] = {};
};
