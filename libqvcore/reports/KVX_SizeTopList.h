#pragma once
// What the top directories and top files lists share: the worker thread they
// run on and the pieces of their HTML, text, CSV, PDF and XLSX documents that
// are the same for both.
#include <xlsxwriter.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVX_AtomicFile;
class KVX_ConfigObj;
class KVX_QuorvellaClient;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeReportManager;
class KVX_SizeTree;
class KVX_PdfDocument;
class KVX_PdfTable;
class KVX_SizeConfigUser;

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

// One column of a PDF table: width 0 takes what the others leave.
struct tagKVX_TOP_COLUMN {
  uint32_t width;
  const char* name;
};

class KVX_SizeTopList : public KVX_ThreadObj {
 public:
  // 0 HTML, 1 text, 2 CSV, 6 PDF, 9 XLSX. The file appears whole or not at all.
  int SaveReport(uint32_t format, const char* fileName);

  uint32_t GetProgress() const;
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  uint32_t GetRepStatus() const { return m_repStatus.load(); }
  // A copy owned by the calling thread, valid until its next call here.
  const char* GetStatusString() const;
  uint32_t GetProcessedReports() const { return m_processedReports; }
  void SetProcessedReports(uint32_t count) { m_processedReports = count; }
  // Owners of the kept records; 0 when the account database cannot be read.
  virtual int DoUpdateUserNames() = 0;

  // A copy of a list server report in the private temporary folder, made
  // exclusively under a name of its own; "" when it cannot be made.
  static int MakeTempReportName(uint32_t reportId, char* out, size_t size);
  static void CopyOwner(char* owner, const char* name);
  static int WriteHtmlHeader(KVX_AtomicFile* file, KVP_Config* config, const char* title, const char* tableClass);
  static int WriteHtmlTailer(KVX_AtomicFile* file);
  static int MakeFormats(lxw_workbook* workbook, tagKVX_TOP_FORMATS* formats);
  static lxw_worksheet* MakeWorksheet(lxw_workbook* workbook, const tagKVX_TOP_FORMATS* formats,
                                      const char* sheetName, const char* subtitle, KVP_Config* config,
                                      const char* className);

  // ---- document pieces, also used by the category exporter ----
  // where: "<class>::<member>", the start of every message.
  // 0 (logged "No data to save report") when the list is empty.
  static int HasData(uint32_t count, const char* where);
  static int OpenFile(KVX_AtomicFile* file, const char* fileName, const char* where);
  // The document head up to the table's heading row: caption and table of
  // class tableClass.
  static int WriteHtmlTop(KVX_AtomicFile* file, KVP_Config* config, const char* title, const char* tableClass,
                          const char* headingRow);
  // Headers, footers and properties of a top list PDF; keywords names the list.
  static int InitPdf(KVX_PdfDocument* doc, KVP_Config* config, KVX_SizeConfigUser* userConfig, const char* title,
                     const char* keywords, const char* where);
  static int OpenPdfTable(KVX_PdfTable* table, const tagKVX_TOP_COLUMN* columns, size_t count, const char* where);
  static int SavePdf(KVX_PdfDocument* doc, KVX_PdfTable* table, const char* fileName, const char* where);
  // A workbook written to file's temporary path, with the properties and
  // the first sheet of the list named name ("Top Files"); null (logged) on failure.
  static lxw_workbook* OpenWorkbook(KVX_AtomicFile* file, const char* fileName, const char* name,
                                    KVP_Config* config, const char* className, const char* where,
                                    tagKVX_TOP_FORMATS* formats, lxw_worksheet** sheet);
  static int CloseWorkbook(lxw_workbook* workbook, KVX_AtomicFile* file, const char* fileName, const char* where);

 protected:
  // className begins every message ("KVX_SizeDirList").
  KVX_SizeTopList(const char* className, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                  KVX_ConfigObj* options);

  void ThreadFunc() override;
  void SetStatusString(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // 1 (logged) while a run is going: a start must not touch its sources.
  int IsRunning() const;
  // Starts the thread on the source the caller stored; statusText is the first status.
  int StartThread(const char* statusText);
  // Sources 1 (a server's reports, fetched one by one into private copies)
  // and 2 (a local store's reports): each report goes to ProcessFetched,
  // then the owners are looked up.
  int DoProcessReportList();
  int DoProcessReportManager();
  virtual int DoProcessSingleReport() = 0;
  virtual int ProcessFetched(KVX_SizeReport* report) = 0;
    virtual int SaveReportHtml(const char* fileName) = 0;
  virtual int SaveReportText(const char* fileName) = 0;
  virtual int SaveReportCsv(const char* fileName) = 0;
  virtual int SaveReportPdf(const char* fileName) = 0;
  virtual int SaveReportXls(const char* fileName) = 0;
  static uint32_t Percent(uint32_t done, uint32_t total);

  // Fills the empty owners of the records of list (path and owner fields)
  // from the file system; 0 when the account database cannot be read.
  template <typename Record>
  int LookUpOwners(KVX_List<Record*>* list, const char* statusText) {
    SetStatusString(4, "%s", statusText);
    const uint32_t count = list->Count();
    uint32_t done = 0;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
      Record* record = item->GetPayload();
      if (record->owner[0] == 0) {
        uint32_t error = 0;
        if (!KVX_GetFileUser(record->path, record->owner, sizeof(record->owner), &error) && error == 100187) return 0;
      }
      if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) return 1;
      m_ownerProgress.store(Percent(++done, count));
    }
    return 1;
  }

  // Puts record into list, kept ascending by key (smallest at the head);
  // frees it and returns 0 when it cannot be linked.
  template <typename Record, typename Key>
  int InsertByKey(KVX_List<Record*>* list, Record* record, Key key, const char* where) {
    auto* head = list->GetHead();
    const uint64_t value = key(record);
    int added = 0;
    if (head == nullptr || value <= key(head->GetPayload())) {
      added = list->AddItemToHead(record);
    } else if (value >= key(list->GetTail()->GetPayload())) {
      added = list->AddItemAfter(record, list->GetTail());
    } else {
      for (auto* at = head; at != nullptr; at = at->GetNext()) {
        auto* next = at->GetNext();
        if (key(at->GetPayload()) <= value && (next == nullptr || key(next->GetPayload()) >= value)) {
          added = list->AddItemAfter(record, at);
          break;
        }
      }
      if (!added) {
        free(record);
        KVX_REPORT(KVX_LEVEL_ERROR, "%s: internal error", where);
        return 0;
      }
    }
    if (!added) free(record);
    return added;
  }

  // part of total in percent; 0 when either is 0.
  static double Share(uint64_t part, uint64_t total);

  const char* m_className;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_userConfig;
  KVX_ConfigObj* m_options;
  KVX_SizeTree* m_tree = nullptr;
  KVX_SizeReport* m_report = nullptr;
  KVX_List<KVX_SizeReportInfo*>* m_reportList = nullptr;
  KVX_QuorvellaClient* m_interface = nullptr;
  KVX_SizeReportManager* m_manager = nullptr;
  // 0 one report, 1 a server's reports, 2 a local store's reports.
  uint32_t m_sourceMode = 0;
  std::atomic<uint32_t> m_processStatus{10};
  std::atomic<uint32_t> m_repStatus{7};
  // Reports (or files of one report) walked, then owners looked up.
  std::atomic<uint32_t> m_reportsProgress{0};
  std::atomic<uint32_t> m_ownerProgress{0};
  uint32_t m_processedReports = 0;

 private:
  // What a report's download is given: it ends within the transport's
  // cancel poll once the run is asked to stop (a canceled download closes
  // its connection, as the server's data would follow; the window that
  // shares it connects again), however slowly the data comes.
  class StopHeard : public KVX_ProgressObj {
   public:
    explicit StopHeard(KVX_SizeTopList* owner) : m_owner(owner) {}
    uint32_t GetProgress() override { return 0; }
    void SetProgress(uint32_t) override {}
    uint32_t GetProcessStatus() override { return 0; }
    const char* GetStatusString() override { return ""; }
    void Destroy() override {}
    int IsCancelRequested() override { return m_owner->GetStopEvent()->Wait(0) == KVX_WAIT_OK ? 1 : 0; }

   private:
    KVX_SizeTopList* m_owner;
  };
  StopHeard m_stopHeard{this};

  mutable std::mutex m_textLock;
  char m_statusText[KVX_NAME_SIZE] = {};
};
