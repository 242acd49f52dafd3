#pragma once
// Web pages of the stored reports: list, properties, saving, deleting, analysis and the report browser.
// Reached through KVX_SizeWebSrv's table; a page not built yet answers 0, so
// its name is taken and the browser gets 404.
#include <cstdint>
#include <vector>

class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvReports {
 public:
  explicit KVX_SizeWebSrvReports(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvReports(const KVX_SizeWebSrvReports&) = delete;
  KVX_SizeWebSrvReports& operator=(const KVX_SizeWebSrvReports&) = delete;

  int ShowCommandResults(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ViewReports(tagKVX_HTTP_WEB_DATA* webData);
  int ViewReport(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ShowReportDetails(tagKVX_HTTP_WEB_DATA* webData);
  int SaveReport(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteReport(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteReports(tagKVX_HTTP_WEB_DATA* webData);
  int AnalyzeReports(tagKVX_HTTP_WEB_DATA*) { return 0; }
  // The analysis form, opened from the report list with its store and filter.
  int ShowAnalyzeReportsForm(tagKVX_HTTP_WEB_DATA* webData, uint32_t reportsMode, int filterActive,
                             uint32_t filterMode, const char* filterValue);

 private:
  // ---- report list, properties, saving and deleting pages
  // The 'Delete All' confirmation of the list's store and filter.
  int ShowDeleteReportsForm(tagKVX_HTTP_WEB_DATA* webData, uint32_t reportsMode, int filterActive,
                            uint32_t filterMode, const char* filterValue);
  // Commands whose last report is one of these (local) reports forget it.
  void ForgetLastReports(const std::vector<uint32_t>& reportIds);

  KVX_SizeWebSrv& m_web;
};
