#pragma once
// The local counterpart of the report loader: the same kinds of operation on
// the reports of a report store in this process, on a thread of its own.
// Without a store only the owner lookup and the chart list may run.
#include <atomic>
#include <cstdint>

#include "libqvcore/reports/KVX_SizeReportProcess.h"

class KVX_SizeCommand;
class KVX_SizeReportIndex;
class KVX_SizeReportManager;

class KVX_SizeReportWorker : public KVX_SizeReportProcess {
 public:
  KVX_SizeReportWorker(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                       KVX_SizeReportManager* manager);
  // Stops a running operation and waits for its thread.
  ~KVX_SizeReportWorker() override;

  // The store's loads and saves count their files here.
  void AddProgressFiles() override { m_fileCount.fetch_add(1); }
  void UpdateProgressFiles() override;

  // Entry points: 1 started, 0 refused (logged) or not started.
  int LoadReport(uint32_t reportId, KVX_SizeReport* report);
  int ClassifyReports(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeClassifier* classifier, uint32_t mode);
  // Stores report in the store; its new id is GetReportId's afterwards.
  int AddReport(KVX_SizeCommand* command, KVX_SizeReport* report);
  int BuildChartList(KVX_SizeReport* report, KVX_List<uint32_t>* modes, KVX_ChartList* charts);

  uint32_t GetReportId() const { return m_newReportId.load(); }

 protected:
  int RunMode(uint32_t mode) override;
  int PrepareFetch(const char*, const char*) override { return 1; }
  int FetchReport(const char* member, KVX_SizeReportInfo* record, KVX_SizeReport* report, const char* loadingText,
                  uint32_t* error) override;

  int DoLoadReport();
  int DoExportReports();
  int DoImportReports();
  int DoDeleteReports();
  int DoAddReport();

 private:
  KVX_SizeReportManager* m_manager;
  KVX_SizeReportIndex* m_index;
  KVX_SizeCommand* m_command = nullptr;
  std::atomic<uint32_t> m_fileCount{0};
  std::atomic<uint32_t> m_fileTotal{0};
  std::atomic<uint32_t> m_newReportId{KVX_NO_ID};
};
