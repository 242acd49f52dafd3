/*
 * Holds its texts in fixed arrays inside the object, so the fields need no allocation and no
 * cleanup. Numbers are set inline, while texts go through setters that cut them to the size of
 * their field. A fresh record has empty texts and zero numbers. The class has no lock of its own,
 * so threads that share a record must agree on when it is written and read.
 */
#pragma once
// One update package record: what an update check found and what the client
// is to do with it (the op code). Credentials of the package's FTP server
// live only in memory: the record is never stored or logged.
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVP_Update : public KVX_Object {
 public:
  KVP_Update();
  ~KVP_Update() override;
  // Memberwise copying is enough because no field here is a pointer: the copy has its own texts.
  // The texts alone take 3 x 4096 + 11 x 260 = 15148 bytes, and the FTP password is copied with
  // them.
  KVP_Update(const KVP_Update&) = default;
  KVP_Update& operator=(const KVP_Update&) = default;

  // 0 update, 1 setup.
  uint32_t GetPackageType() const { return m_packageType; }
  // Where unsigned long has 64 bits, the cast keeps the low 32, so 4294967297 is stored as 1. The
  // other setters that take an unsigned long do the same.
  void SetPackageType(unsigned long type) { m_packageType = static_cast<uint32_t>(type); }
  // "Update", "Setup", "INV" for any other type.
  const char* GetPackageTypeName() const;
  // Points into the record, as the other text getters do: the next set of the field changes the
  // text behind the pointer, which is valid only as long as the record lives.
  const char* GetPlatformName() const { return m_platformName; }
  void SetPlatformName(const char* name);
  const char* GetProductName() const { return m_productName; }
  void SetProductName(const char* name);
  uint32_t GetProductType() const { return m_productType; }
  void SetProductType(unsigned long type) { m_productType = static_cast<uint32_t>(type); }
  const char* GetVersion() const { return m_version; }
  void SetVersion(const char* version);
  uint32_t GetAbsVersion() const { return m_absVersion; }
  void SetAbsVersion(unsigned long version) { m_absVersion = static_cast<uint32_t>(version); }
  const char* GetDate() const { return m_date; }
  void SetDate(const char* date);
  const char* GetServerName() const { return m_serverName; }
  void SetServerName(const char* name);
  uint16_t GetPortNumber() const { return m_portNumber; }
  void SetPortNumber(unsigned short port) { m_portNumber = port; }
  const char* GetUrl() const { return m_url; }
  void SetUrl(const char* url);
  const char* GetReleaseNotesUrl() const { return m_releaseNotesUrl; }
  void SetReleaseNotesUrl(const char* url);
  const char* GetSHA256() const { return m_sha256; }
  void SetSHA256(const char* digest);
  uint64_t GetFileSize() const { return m_fileSize; }
  void SetFileSize(uint64_t size) { m_fileSize = size; }
  const char* GetLocalFileName() const { return m_localFileName; }
  void SetLocalFileName(const char* name);
  const char* GetRemoteFileName() const { return m_remoteFileName; }
  void SetRemoteFileName(const char* name);
  const char* GetRemoteDir() const { return m_remoteDir; }
  void SetRemoteDir(const char* dir);
  const char* GetFtpServer() const { return m_ftpServer; }
  void SetFtpServer(const char* server);
  const char* GetFtpUser() const { return m_ftpUser; }
  void SetFtpUser(const char* user);
  const char* GetFtpPassword() const { return m_ftpPassword; }
  void SetFtpPassword(const char* password);
  uint32_t GetOpCode() const { return m_opCode; }
  void SetOpCode(unsigned long code) { m_opCode = static_cast<uint32_t>(code); }
  uint32_t GetRefId() const { return m_refId; }
  void SetRefId(unsigned long id) { m_refId = static_cast<uint32_t>(id); }

 private:
  uint32_t m_packageType = 0;
  // Zero-filled, so the getter gives an empty string before the first set.
  char m_platformName[260] = {};
  char m_productName[260] = {};
  uint32_t m_productType = 0;
  char m_version[260] = {};
  uint32_t m_absVersion = 0;
  char m_date[260] = {};
  char m_serverName[260] = {};
  uint16_t m_portNumber = 0;
  char m_url[260] = {};
  char m_releaseNotesUrl[260] = {};
  char m_sha256[260] = {};
  uint64_t m_fileSize = 0;
  char m_localFileName[4096] = {};
  char m_remoteFileName[4096] = {};
  char m_remoteDir[4096] = {};
  char m_ftpServer[260] = {};
  char m_ftpUser[260] = {};
  char m_ftpPassword[260] = {};
  uint32_t m_opCode = 0;
  uint32_t m_refId = 0;
};
