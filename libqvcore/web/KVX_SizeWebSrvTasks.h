#pragma once
// Web pages of the background tasks that other pages start, and their feed.
// Reached through KVX_SizeWebSrv's table; not built yet: every page answers
// 0, so its name is taken and the browser gets 404.

class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvTasks {
 public:
  explicit KVX_SizeWebSrvTasks(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvTasks(const KVX_SizeWebSrvTasks&) = delete;
  KVX_SizeWebSrvTasks& operator=(const KVX_SizeWebSrvTasks&) = delete;

  int ShowWebTask(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int GetWebTaskStatusXml(tagKVX_HTTP_WEB_DATA*) { return 0; }

 private:
  KVX_SizeWebSrv& m_web;
};
