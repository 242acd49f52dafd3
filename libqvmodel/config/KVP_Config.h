#pragma once
// The product configuration: which product this is and where its parts
// live. One per process, loaded from "<root>/<name>.qvx" (file type 1010);
// a server also sends it to clients and takes it back.
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVP_Config : public KVX_Object {
 public:
  // The product's defaults for productType (0xFFFFFFFF for an object that
  // only receives another configuration).
  explicit KVP_Config(uint32_t productType);
  ~KVP_Config() override;
  KVP_Config(const KVP_Config& other);
  KVP_Config& operator=(const KVP_Config& other);

  // Binds the configuration to "<root>/<name>.qvx"; name must be a plain
  // file name (no "/", no leading "."). 1, or 0 with the errno code.
  int Init(const char* name, uint32_t* error);
  // A missing file is written from the defaults; a damaged one (100144) or
  // another product's file fails and stays as it is.
  int LoadConfig(uint32_t* error);
  // What a program does at start: Init, then LoadConfig. A damaged file
  // (100144) is kept aside as "<file>.corrupt-<time>" and the defaults are
  // written in its place, with a level-4 report naming both files. Any
  // other failure is reported at level 5 with the file's name and cause;
  // the result is then 0 with the code. Another product's file loads: the
  // caller judges the product type.
  int LoadAtStart(const char* name, uint32_t* error);
  // Atomic save of every field (mode 0600). 1, or 0 with the errno code.
  int SaveConfig(uint32_t* error);
  // Every field into or out of object. Reading starts from the defaults of the
  // stored product type; a field of the wrong kind or range keeps its default.
  // The file name is where this process keeps the file, so it never travels.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(KVX_ConfigObj* object);

  // Identity texts for titles, footers and file names.
  const char* GetProductName() const;
  const char* GetProductUrl() const;
  const char* GetReportFilePrefix() const;
  const char* GetReportVendorInfo() const;
  // The folder holding the configuration file ("" before Init).
  const char* GetConfigFolder() const { return m_configFolder; }

  int IsValid() const { return m_valid; }
  uint32_t GetProductType() const { return m_productType; }
  void SetProductType(uint32_t type) { m_productType = type; }
  int GetCommandMode() const { return m_commandMode; }
  void SetCommandMode(int mode) { m_commandMode = mode; }
  uint64_t GetSaveTime() const { return m_saveTime; }
  void SetSaveTime(uint64_t time) { m_saveTime = time; }
  const char* GetConfigFileName() const { return m_configFileName; }
  void SetConfigFileName(const char* name);
  const char* GetSavedProductVersion() const { return m_savedProductVersion; }
  void GetSavedProductVersion(const char* text);
  const char* GetRootDir() const { return m_rootDir; }
  void SetRootDir(const char* path);
  const char* GetHttpdDir() const { return m_httpdDir; }
  void SetHttpdDir(const char* path);
  const char* GetPluginsDir() const { return m_pluginsDir; }
  void SetPluginsDir(const char* path);
  const char* GetWebServerName() const { return m_webServerName; }
  void SetWebServerName(const char* name);
  const char* GetWebDirectory() const { return m_webDirectory; }
  void SetWebDirectory(const char* path);
  uint16_t GetWebPortNumber() const { return m_webPortNumber; }
  void SetWebPortNumber(uint16_t port) { m_webPortNumber = port; }
  const char* GetUpdateServerName() const { return m_updateServerName; }
  void SetUpdateServerName(const char* name);
  const char* GetUpdateResourceName() const { return m_updateResourceName; }
  void SetUpdateResourceName(const char* name);
  uint16_t GetUpdatePortNumber() const { return m_updatePortNumber; }
  void SetUpdatePortNumber(uint16_t port) { m_updatePortNumber = port; }
  const char* GetOnlineHelpUrl() const { return m_onlineHelpUrl; }
  void SetOnlineHelpUrl(const char* url);
  const char* GetReleaseNotesUrl() const { return m_releaseNotesUrl; }
  void SetReleaseNotesUrl(const char* url);
  const char* GetProductPageUrl() const { return m_productPageUrl; }
  void SetProductPageUrl(const char* url);
  uint16_t GetControlPort() const { return m_controlPort; }
  void SetControlPort(uint16_t port) { m_controlPort = port; }
  uint16_t GetWebAccessPort() const { return m_webAccessPort; }
  void SetWebAccessPort(uint16_t port) { m_webAccessPort = port; }
  // The control port's connections: seconds from accept to an accepted login
  // (1 to 3600), seconds a logged-in connection may go without a request (0:
  // no limit; at most a week), and the most connections at once in all and
  // from one peer address (1 to 65535). Read when the server starts; a stored
  // value out of range keeps the default.
  uint32_t GetLoginTimeout() const { return m_loginTimeout; }
  void SetLoginTimeout(uint32_t seconds) { m_loginTimeout = seconds; }
  uint32_t GetIdleTimeout() const { return m_idleTimeout; }
  void SetIdleTimeout(uint32_t seconds) { m_idleTimeout = seconds; }
  uint32_t GetMaxConnections() const { return m_maxConnections; }
  void SetMaxConnections(uint32_t count) { m_maxConnections = count; }
  uint32_t GetMaxPeerConnections() const { return m_maxPeerConnections; }
  void SetMaxPeerConnections(uint32_t count) { m_maxPeerConnections = count; }
  // MiB that the unfinished requests of all control connections may hold together.
  uint32_t GetFrameBudgetMiB() const { return m_frameBudgetMiB; }
  void SetFrameBudgetMiB(uint32_t mib) { m_frameBudgetMiB = mib; }
  // MiB one report may decode to, whatever its file claims; a server's
  // imports at once share as much. A load of the configuration applies it
  // to every report read by the process.
  uint32_t GetReportMemoryMiB() const { return m_reportMemoryMiB; }
  void SetReportMemoryMiB(uint32_t mib) { m_reportMemoryMiB = mib; }
  const char* GetOemProductName() const { return m_oemProductName; }
  void SetOemProductName(const char* name);
  const char* GetOemProductUrl() const { return m_oemProductUrl; }
  void SetOemProductUrl(const char* url);
  const char* GetOemVendorName() const { return m_oemVendorName; }
  void SetOemVendorName(const char* name);
  const char* GetOemVendorUrl() const { return m_oemVendorUrl; }
  void SetOemVendorUrl(const char* url);
  KVX_ConfigObj* GetSignatures() { return &m_signatures; }

 private:
  void SetDefaults(uint32_t productType);

  int m_valid = 0;
  uint32_t m_productType;
  int m_commandMode = 0;
  uint64_t m_saveTime = 0;
  char m_configFileName[KVX_PATH_SIZE] = {};
  char m_savedProductVersion[KVX_NAME_SIZE] = {};
  char m_rootDir[KVX_NAME_SIZE] = {};
  char m_httpdDir[KVX_NAME_SIZE] = {};
  char m_pluginsDir[KVX_NAME_SIZE] = {};
  char m_webServerName[KVX_NAME_SIZE] = {};
  char m_webDirectory[KVX_NAME_SIZE] = {};
  uint16_t m_webPortNumber = 0;
  char m_updateServerName[KVX_NAME_SIZE] = {};
  char m_updateResourceName[KVX_NAME_SIZE] = {};
  uint16_t m_updatePortNumber = 0;
  char m_onlineHelpUrl[KVX_NAME_SIZE] = {};
  char m_releaseNotesUrl[KVX_NAME_SIZE] = {};
  char m_productPageUrl[KVX_NAME_SIZE] = {};
  uint16_t m_controlPort = 0;
  uint16_t m_webAccessPort = 0;
  uint32_t m_loginTimeout = 0;
  uint32_t m_idleTimeout = 0;
  uint32_t m_maxConnections = 0;
  uint32_t m_maxPeerConnections = 0;
  uint32_t m_frameBudgetMiB = 0;
  uint32_t m_reportMemoryMiB = 0;
  char m_oemProductName[KVX_NAME_SIZE] = {};
  char m_oemProductUrl[KVX_NAME_SIZE] = {};
  char m_oemVendorName[KVX_NAME_SIZE] = {};
  char m_oemVendorUrl[KVX_NAME_SIZE] = {};
  char m_oemText1[KVX_NAME_SIZE] = {};
  char m_oemText2[KVX_NAME_SIZE] = {};
  KVX_ConfigObj m_signatures;
  // Not part of the configuration: where this process keeps it.
  char m_configFolder[KVX_PATH_SIZE] = {};
};
