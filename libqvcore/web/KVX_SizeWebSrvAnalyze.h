#pragma once
// Web page of a one-shot analysis of the server's disks or typed locations.
// Reached through KVX_SizeWebSrv's table; not built yet: every page answers
// 0, so its name is taken and the browser gets 404.

class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvAnalyze {
 public:
  explicit KVX_SizeWebSrvAnalyze(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvAnalyze(const KVX_SizeWebSrvAnalyze&) = delete;
  KVX_SizeWebSrvAnalyze& operator=(const KVX_SizeWebSrvAnalyze&) = delete;

  int AnalyzeDiskSpace(tagKVX_HTTP_WEB_DATA*) { return 0; }

 private:
  KVX_SizeWebSrv& m_web;
};
