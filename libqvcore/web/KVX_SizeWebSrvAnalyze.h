#pragma once
// Web page of a one-shot analysis of the server's disks or typed locations:
// it makes a new command under a name of its own, saves it, starts it and
// sends the browser to its command page. Reached through KVX_SizeWebSrv's
// table.
#include <cstdint>
#include <string>
#include <vector>

class KVX_SizeWebSrv;
struct tagKVX_DISK_VOLUME;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvAnalyze {
 public:
  explicit KVX_SizeWebSrvAnalyze(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvAnalyze(const KVX_SizeWebSrvAnalyze&) = delete;
  KVX_SizeWebSrvAnalyze& operator=(const KVX_SizeWebSrvAnalyze&) = delete;

  int AnalyzeDiskSpace(tagKVX_HTTP_WEB_DATA* webData);

  // "//host/share" or "\\host\share".
  static int IsNetworkLocation(const char* path);
  // A volume "all hard disks" takes: a local disk whose file system lives
  // on a block device.
  static int IsHardDisk(const tagKVX_DISK_VOLUME& volume);

 private:
  // The form (GET); after a refused POST, with the reason above it and the
  // typed locations kept in their field.
  int ShowForm(tagKVX_HTTP_WEB_DATA* webData, const std::string& error = std::string(),
               const char* typed = nullptr);
  // The paths of mode 0 (the hard disks) or mode 1 (the typed text); 0 with
  // the error page built.
  int GetLocations(tagKVX_HTTP_WEB_DATA* webData, uint32_t mode, std::vector<std::string>* paths);

  KVX_SizeWebSrv& m_web;
};
