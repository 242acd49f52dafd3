#pragma once
// Web pages of the server's tools: about, OEM information, message console, help, and the
// configuration's backup and restore.
// Reached through KVX_SizeWebSrv's table; not built yet: every page answers
// 0, so its name is taken and the browser gets 404.

class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvTools {
 public:
  explicit KVX_SizeWebSrvTools(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvTools(const KVX_SizeWebSrvTools&) = delete;
  KVX_SizeWebSrvTools& operator=(const KVX_SizeWebSrvTools&) = delete;

  // The user configuration, its secrets stripped, as a download of the
  // private downloads folder (0600).
  int BackupConfiguration(tagKVX_HTTP_WEB_DATA* webData);
  // Takes an uploaded backup through the server's configuration import;
  // the tasks are stopped only once the file is known good.
  int RestoreConfiguration(tagKVX_HTTP_WEB_DATA* webData);
  int ShowMessageConsole(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int SaveMessageLog(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ClearMessageLog(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ShowHelp(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ShowAbout(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int SetOemInfo(tagKVX_HTTP_WEB_DATA*) { return 0; }

 private:
  KVX_SizeWebSrv& m_web;
};
