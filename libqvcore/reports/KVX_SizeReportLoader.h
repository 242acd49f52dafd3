#pragma once
// Runs one long operation on a connected server's stored reports, on a thread
// of its own, for a client: download, export, import, delete and archive, and
// the analyses over downloaded copies (summary, consolidated report,
// classification, comparison, chart list). The caller polls the progress
// interface until the status leaves 11, then reads the results from the
// objects it passed in. Copies of server reports are made in this process's
// private temporary folder under names no other operation can share.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "libqvcore/reports/KVX_SizeReportProcess.h"

class KVX_QuorvellaClient;
class KVX_SizeChangeReport;

class KVX_SizeReportLoader : public KVX_SizeReportProcess {
 public:
  KVX_SizeReportLoader(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                       KVX_QuorvellaClient* server);
  // Stops a running operation and waits for its thread.
  ~KVX_SizeReportLoader() override;

  // Entry points: 1 started, 0 refused (logged) or not started.
  int DownloadReport(uint32_t reportId, KVX_SizeReport* report);
  int ClassifyReports(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeClassifier* classifier, uint32_t mode,
                      KVX_SearchRuleList* rules);
  int CompareReports(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeChangeReport* changes);
  int ArchiveReports(KVX_List<KVX_SizeReportInfo*>* reports, const char* directory);
  int BuildChartList(KVX_SizeReport* report, KVX_List<uint32_t>* modes, KVX_ChartList* charts);
  // 1 when the last run ended on a downloaded report the loader refused, said
  // in full (LoadCopy): the caller adds no line of its own.
  int IsRefusalSaid() const { return m_refusalSaid.load(); }
  // The download's bytes, in the operation's text: "Downloading Report:
  // 1.20 MB of 10.00 MB".
  void SetTransferred(uint64_t done, uint64_t total) override;

 protected:
  int RunMode(uint32_t mode) override;
  int PrepareFetch(const char* member, const char* failText) override;
  int FetchReport(const char* member, KVX_SizeReportInfo* record, KVX_SizeReport* report, const char* loadingText,
                  uint32_t* error) override;
  void ReleaseFetch() override;
  // The server gone, or the reason it gave for refusing the last request.
  std::string FailureReason() override;

  int DoDownloadReport();
  int DoExportReports();
  int DoImportReports();
  int DoDeleteReports();
  int DoArchiveReports();
  int DoCompareReports();
  // 1 when the connection to the server is gone: a refused request then
  // was never heard.
  int ServerGone();

  // Loads m_copy, the downloaded file of report reportId, into report; a
  // refused one is said once, by the report, the server and the reason.
  int LoadCopy(const char* member, uint32_t reportId, KVX_SizeReport* report, uint32_t* error);

  // 1 when a download ended with code because the run was asked to stop:
  // nothing is logged of it.
  int StoppedDownload(uint32_t code);

  // The server's path of report reportId into serverPath (a path buffer); logged when unknown.
  int GetServerPath(const char* member, uint32_t reportId, char* serverPath);

 private:
  KVX_QuorvellaClient* m_server;
  KVX_SizeChangeReport* m_changes = nullptr;
  // The copy FetchReport made and ReleaseFetch deletes.
  std::string m_copy;
  std::atomic<int> m_refusalSaid{0};
  std::mutex m_refusalLock;
  std::string m_refusalText;  // what was said of the refused report
};
