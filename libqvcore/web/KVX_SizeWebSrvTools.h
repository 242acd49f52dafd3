#pragma once
// Web pages of the server's tools: about, OEM information, message console, help, and the
// configuration's backup and restore.
// Reached through KVX_SizeWebSrv's table. The message log and the OEM texts
// are the control object's; saving and clearing the log act on plain links
// that carry the form token.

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
  int ShowMessageConsole(tagKVX_HTTP_WEB_DATA* webData);
  int SaveMessageLog(tagKVX_HTTP_WEB_DATA* webData);
  int ClearMessageLog(tagKVX_HTTP_WEB_DATA* webData);
  int ShowHelp(tagKVX_HTTP_WEB_DATA* webData);
  int ShowAbout(tagKVX_HTTP_WEB_DATA* webData);
  int SetOemInfo(tagKVX_HTTP_WEB_DATA* webData);

 private:
  KVX_SizeWebSrv& m_web;
};
