#pragma once
// Web pages of the stored reports: list, properties, saving, deleting, analysis and the report browser.
// Reached through KVX_SizeWebSrv's table; not built yet: every page answers
// 0, so its name is taken and the browser gets 404.

class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvReports {
 public:
  explicit KVX_SizeWebSrvReports(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvReports(const KVX_SizeWebSrvReports&) = delete;
  KVX_SizeWebSrvReports& operator=(const KVX_SizeWebSrvReports&) = delete;

  int ShowCommandResults(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ViewReports(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ViewReport(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ShowReportDetails(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int SaveReport(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int DeleteReport(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int DeleteReports(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int AnalyzeReports(tagKVX_HTTP_WEB_DATA*) { return 0; }

 private:
  KVX_SizeWebSrv& m_web;
};
