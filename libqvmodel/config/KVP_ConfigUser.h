#pragma once
// The configuration of one user profile: limits of the server's work, logs,
// e-mail and database settings, how a server accepts and a client makes
// connections, report and chart preferences, the client's remembered state,
// counters, advanced options, keyboard shortcuts and the embedded lists.
// Abstract: the analysis product's KVX_SizeConfigUser fills the hooks.
//
// Secrets (e-mail, ODBC, server and connect passwords) never appear in a
// reported text; in a stored profile they are sealed (see SaveConfig of the
// derived class), on the wire they travel with a "<Key>Set" flag.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_CrashLog.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvmodel/base/KVX_LogOptions.h"
#include "libqvmodel/classes/KVX_ClsModuleList.h"
#include "libqvmodel/commands/KVX_KeyCommand.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_NetDiskList.h"
#include "libqvmodel/jobs/KVX_InputStats.h"

class KVP_Command;
class KVP_Config;
class KVX_SearchRuleList;

// One advanced option with its default value.
struct tagKVP_ADVANCED_OPTION {
  char name[KVX_NAME_SIZE];
  int value;
};

typedef KVX_List<KVX_KeyCommand*> KVX_KeyCommandList;

// An embedded list whose stored form holds secrets, with the list's own
// helpers: visit reaches every password leaf (null when the values are
// verifiers, which stay as they are), strip removes them for clients.
struct tagKVP_SECRET_LIST {
  const char* key;
  int (*visit)(KVX_ConfigObj* object, int (*visit)(KVX_Field* field, const char* key, void* context),
               void* context);
  void (*strip)(KVX_ConfigObj* object);
};

class KVP_ConfigUser : public KVX_Object {
 public:
  // A configuration with the product's defaults, bound to config and the
  // program's options object ("Params"); neither is owned.
  KVP_ConfigUser(KVP_Config* config, KVX_ConfigObj* options);
  ~KVP_ConfigUser() override;
  // The system never copies a profile; a copy could only share its lists.
  KVP_ConfigUser(const KVP_ConfigUser&) = delete;
  KVP_ConfigUser& operator=(const KVP_ConfigUser&) = delete;

  virtual int SaveConfig(uint32_t* error) = 0;
  virtual int InitDefConfig(KVP_Config* config) = 0;
  virtual int ValidateShortcuts(uint32_t productType, int removeInvalid) = 0;
  // The first command whose shortcut is key; none here.
  virtual int GetCommandByKey(const char* key, KVP_Command** out);
  // Copies up to capacity default options into records; *outCount receives
  // how many there are. 1 when all fitted.
  virtual int GetDefaultAdvancedOptions(uint32_t productType, tagKVP_ADVANCED_OPTION* records, uint32_t capacity,
                                        uint32_t* outCount);
  virtual uint32_t GetCommandCount() = 0;
  // The description of a shortcut command; "" here.
  virtual const char* GetKeyDescription(uint32_t commandId);

  // Binds the configuration to a profile: null the default profile
  // "<root>/profile.qvx", else "<root>/<profile>.qvx" (a plain file name,
  // no "/", no leading "."). 1, or 0 with the errno code in *error.
  int Init(KVP_Config* config, const char* profile, uint32_t* error = nullptr);

  // The keyboard shortcuts as "KeyCommand" nodes; reading replaces the list.
  int SerializeShortcuts(KVX_ConfigObj* object) const;
  int DeserializeShortcuts(const KVX_ConfigObj* object);

  uint32_t GetProductType() const;
  KVP_Config* GetProductConfig() const { return m_config; }
  KVX_ConfigObj* GetOptions() const { return m_options; }
  int IsValid() const { return m_valid; }

  int GetFirstStart() const { return m_firstStart; }
  void SetFirstStart(int flag) { m_firstStart = flag; }
  uint32_t GetStartCount() const { return m_startCount; }
  void SetStartCount(uint32_t count) { m_startCount = count; }
  void AddStartCount() { ++m_startCount; }
  uint64_t GetSaveTime() const { return m_saveTime; }
  void SetSaveTime(uint64_t time) { m_saveTime = time; }
  const char* GetConfigFileName() const { return m_configFileName; }
  void SetConfigFileName(const char* name);
  const char* GetSavedProductVersion() const { return m_savedProductVersion; }
  void GetSavedProductVersion(const char* text);
  uint32_t GetMaxLogMessage() const { return m_maxLogMessage; }
  void SetMaxLogMessage(uint32_t count) { m_maxLogMessage = count; }
  uint32_t GetErrorMode() const { return m_errorMode; }
  void SetErrorMode(uint32_t mode) { m_errorMode = mode; }
  uint32_t GetDebugLevel() const { return m_debugLevel; }
  void SetDebugLevel(uint32_t level) { m_debugLevel = level; }
  int GetCheckFreeMemory() const { return m_checkFreeMemory; }
  void SetCheckFreeMemory(int flag) { m_checkFreeMemory = flag; }
  // Megabytes.
  uint32_t GetMinFreeMemory() const { return m_minFreeMemory; }
  void SetMinFreeMemory(uint32_t megabytes) { m_minFreeMemory = megabytes; }
  int GetCheckDiskSpace() const { return m_checkDiskSpace; }
  void SetCheckDiskSpace(int flag) { m_checkDiskSpace = flag; }
  uint32_t GetMinDiskSpace() const { return m_minDiskSpace; }
  void SetMinDiskSpace(uint32_t megabytes) { m_minDiskSpace = megabytes; }
  uint32_t GetMaxTotalErrors() const { return m_maxTotalErrors; }
  void SetMaxTotalErrors(uint32_t count) { m_maxTotalErrors = count; }
  uint32_t GetMaxConsErrors() const { return m_maxConsErrors; }
  void SetMaxConsErrors(uint32_t count) { m_maxConsErrors = count; }
  uint32_t GetMaxBatchTasks() const { return m_maxBatchTasks; }
  void SetMaxBatchTasks(uint32_t count) { m_maxBatchTasks = count; }
  uint32_t GetMaxActiveTasks() const { return m_maxActiveTasks; }
  void SetMaxActiveTasks(uint32_t count) { m_maxActiveTasks = count; }
  uint32_t GetConnectMode() const { return m_connectMode; }
  void SetConnectMode(uint32_t mode) { m_connectMode = mode; }
  const char* GetProxyServer() const { return m_proxyServer; }
  void SetProxyServer(const char* name);
  uint16_t GetProxyPort() const { return m_proxyPort; }
  void SetProxyPort(uint16_t port) { m_proxyPort = port; }
  const char* GetDefaultFont() const { return m_defaultFont; }
  void SetDefaultFont(const char* name);
  const char* GetCaptionFont() const { return m_captionFont; }
  void SetCaptionFont(const char* name);
  int GetEnableEmail() const { return m_enableEmail; }
  void SetEnableEmail(int flag) { m_enableEmail = flag; }
  const char* GetEmailServer() const { return m_emailServer; }
  void SetEmailServer(const char* name);
  uint16_t GetEmailServerPort() const { return m_emailServerPort; }
  void SetEmailServerPort(uint16_t port) { m_emailServerPort = port; }
  const char* GetEmailAccount() const { return m_emailAccount; }
  void SetEmailAccount(const char* name);
  const char* GetEmailPassword() const { return m_emailPassword; }
  void SetEmailPassword(const char* password);
  // The e-mail, ODBC and server passwords are set when held here or by the
  // copy this one was read from (a client's copy never holds the values).
  int IsEmailPasswordSet() const { return m_emailPassword[0] != 0 || (m_secretsSetElsewhere & 0x1u) != 0; }
  int IsOdbcPasswordSet() const { return m_odbcPassword[0] != 0 || (m_secretsSetElsewhere & 0x2u) != 0; }
  int IsServerPasswordSet() const { return m_serverPassword[0] != 0 || (m_secretsSetElsewhere & 0x4u) != 0; }
  const char* GetEmailAddress() const { return m_emailAddress; }
  void SetEmailAddress(const char* address);
  // 0 TLS if available, 1 TLS, 2 SSL.
  uint32_t GetEmailConnectMode() const { return m_emailConnectMode; }
  void SetEmailConnectMode(uint32_t mode) { m_emailConnectMode = mode; }
  int GetEmailSecureConnect() const { return m_emailSecureConnect; }
  void SetEmailSecureConnect(int flag) { m_emailSecureConnect = flag; }
  int GetEmailLogin() const { return m_emailLogin; }
  void SetEmailLogin(int flag) { m_emailLogin = flag; }
  int GetEnableOdbc() const { return m_enableOdbc; }
  void SetEnableOdbc(int flag) { m_enableOdbc = flag; }
  const char* GetOdbcDataSource() const { return m_odbcDataSource; }
  void SetOdbcDataSource(const char* name);
  const char* GetOdbcUser() const { return m_odbcUser; }
  void SetOdbcUser(const char* name);
  const char* GetOdbcPassword() const { return m_odbcPassword; }
  void SetOdbcPassword(const char* password);
  uint32_t GetMaxReportFiles() const { return m_maxReportFiles; }
  void SetMaxReportFiles(uint32_t count) { m_maxReportFiles = count; }
  uint32_t GetMaxReportsInDatabase() const { return m_maxReportsInDatabase; }
  void SetMaxReportsInDatabase(uint32_t count) { m_maxReportsInDatabase = count; }
  uint32_t GetMaxExcelLevels() const { return m_maxExcelLevels; }
  void SetMaxExcelLevels(uint32_t count) { m_maxExcelLevels = count; }
  uint32_t GetMaxExcelLevelItems() const { return m_maxExcelLevelItems; }
  void SetMaxExcelLevelItems(uint32_t count) { m_maxExcelLevelItems = count; }
  uint32_t GetCsvReportsDelimiter() const { return m_csvReportsDelimiter; }
  void SetCsvReportsDelimiter(uint32_t delimiter) { m_csvReportsDelimiter = delimiter; }
  uint32_t GetReportsDateFormat() const { return m_reportsDateFormat; }
  void SetReportsDateFormat(uint32_t format) { m_reportsDateFormat = format; }
  uint32_t GetTotalTasks() const { return m_totalTasks; }
  void SetTotalTasks(uint32_t count) { m_totalTasks = count; }
  void AddTotalTasks() { ++m_totalTasks; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t count) { m_totalFiles = count; }
  void AddTotalFiles(uint32_t count) { m_totalFiles += count; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t bytes) { m_totalSpace = bytes; }
  void AddTotalSpace(uint64_t bytes) { m_totalSpace += bytes; }
  // Percent of free space: error below the first, warning below the second.
  uint32_t GetDiskSpaceError() const { return m_diskSpaceError; }
  void SetDiskSpaceError(uint32_t percent) { m_diskSpaceError = percent; }
  uint32_t GetDiskSpaceWarning() const { return m_diskSpaceWarning; }
  void SetDiskSpaceWarning(uint32_t percent) { m_diskSpaceWarning = percent; }
  int GetSaveErrorLog() const { return m_saveErrorLog; }
  void SetSaveErrorLog(int flag) { m_saveErrorLog = flag; }
  const char* GetErrorLogDirectory() const { return m_errorLogDirectory; }
  void SetErrorLogDirectory(const char* path);
  KVX_LogOptions* GetErrorLogOptions() { return &m_errorLogOptions; }
  int GetSaveTaskLog() const { return m_saveTaskLog; }
  void SetSaveTaskLog(int flag) { m_saveTaskLog = flag; }
  const char* GetTaskLogDirectory() const { return m_taskLogDirectory; }
  void SetTaskLogDirectory(const char* path);
  KVX_LogOptions* GetTaskLogOptions() { return &m_taskLogOptions; }
  int GetSaveMessageLog() const { return m_saveMessageLog; }
  void SetSaveMessageLog(int flag) { m_saveMessageLog = flag; }
  const char* GetMessageLogDirectory() const { return m_messageLogDirectory; }
  void SetMessageLogDirectory(const char* path);
  KVX_LogOptions* GetMessageLogOptions() { return &m_messageLogOptions; }
  int GetSendErrorNotifications() const { return m_sendErrorNotifications; }
  void SetSendErrorNotifications(int flag) { m_sendErrorNotifications = flag; }
  const char* GetErrorNotificationsAddress() const { return m_errorNotificationsAddress; }
  void SetErrorNotificationsAddress(const char* address);
  KVX_EmailOptions* GetErrorNotificationsOptions() { return &m_errorNotificationsOptions; }
  int GetSendStatusNotifications() const { return m_sendStatusNotifications; }
  void SetSendStatusNotifications(int flag) { m_sendStatusNotifications = flag; }
  const char* GetStatusNotificationsAddress() const { return m_statusNotificationsAddress; }
  void SetStatusNotificationsAddress(const char* address);
  KVX_EmailOptions* GetStatusNotificationsOptions() { return &m_statusNotificationsOptions; }
  int GetSendStatusReports() const { return m_sendStatusReports; }
  void SetSendStatusReports(int flag) { m_sendStatusReports = flag; }
  uint32_t GetStatusReportsInterval() const { return m_statusReportsInterval; }
  void SetStatusReportsInterval(uint32_t interval) { m_statusReportsInterval = interval; }
  const char* GetStatusReportsAddress() const { return m_statusReportsAddress; }
  void SetStatusReportsAddress(const char* address);
  KVX_EmailOptions* GetStatusReportsOptions() { return &m_statusReportsOptions; }
  const char* GetGuiGeometry() const { return m_guiGeometry; }
  void SetGuiGeometry(const char* geometry);
  uint32_t GetLayoutId() const { return m_layoutId; }
  void SetLayoutId(uint32_t id) { m_layoutId = id; }
  uint32_t GetLastCatMode() const { return m_lastCatMode; }
  void SetLastCatMode(uint32_t mode) { m_lastCatMode = mode; }
  uint32_t GetLastRepFormat() const { return m_lastRepFormat; }
  void SetLastRepFormat(uint32_t format) { m_lastRepFormat = format; }
  uint32_t GetLastRepMode() const { return m_lastRepMode; }
  void SetLastRepMode(uint32_t mode) { m_lastRepMode = mode; }
  uint32_t GetChartTextColor() const { return m_chartTextColor; }
  void SetChartTextColor(uint32_t color) { m_chartTextColor = color; }
  uint32_t GetChartLineColor() const { return m_chartLineColor; }
  void SetChartLineColor(uint32_t color) { m_chartLineColor = color; }
  uint32_t GetChartFillColor() const { return m_chartFillColor; }
  void SetChartFillColor(uint32_t color) { m_chartFillColor = color; }
  uint32_t GetChartGridColor() const { return m_chartGridColor; }
  void SetChartGridColor(uint32_t color) { m_chartGridColor = color; }
  uint32_t GetChartBorderColor() const { return m_chartBorderColor; }
  void SetChartBorderColor(uint32_t color) { m_chartBorderColor = color; }
  uint32_t GetChartBackgroundColor() const { return m_chartBackgroundColor; }
  void SetChartBackgroundColor(uint32_t color) { m_chartBackgroundColor = color; }
  uint32_t GetSearchColumns() const { return m_searchColumns; }
  void SetSearchColumns(uint32_t columns) { m_searchColumns = columns; }
  uint32_t GetCurrentCommandId() const { return m_currentCommandId; }
  void SetCurrentCommandId(uint32_t id) { m_currentCommandId = id; }

  // Shortcuts, named by their key text; the profile owns them.
  KVX_KeyCommandList* GetKeyboardShortcuts() { return &m_shortcuts; }
  int IsKeyboardShortcutExists(uint32_t commandId) const;
  // Appends a shortcut; 0 for a null or empty key.
  int AddKeyboardShortcut(uint32_t commandId, const char* key);

  // One text field per option, named by the option, holding a decimal number.
  KVX_ConfigObj* GetAdvancedOptions() { return &m_advancedOptions; }
  // 1 when the option exists and its leading decimal digits are not 0.
  int GetAdvancedOption(const char* name) const;
  // Only an existing option is set or toggled; no field is created.
  int SetAdvancedOption(const char* name, int value);
  int ToggleAdvancedOption(const char* name);

  KVX_ClsModuleList* GetPluginList() { return &m_pluginList; }
  // Fields named by the tag's description, holding the tag number.
  KVX_ConfigObj* GetExifTags() { return &m_exifTags; }
  // The first field whose number is tag; "Unknown" when none.
  const char* GetExifTagDescription(uint32_t tag) const;
  // One leaf per excluded directory, named by the path, empty value, in order.
  KVX_ConfigObj* GetExcludeDirs() { return &m_excludeDirs; }

  KVX_SearchRuleList* GetRules() { return m_rules.get(); }
  KVX_InputStats* GetInputStats() { return &m_inputStats; }
  // The server's user accounts.
  KVX_KvpUserList* GetUserList() { return &m_userList; }
  KVX_NetDiskList* GetNetDisks() { return &m_netDisks; }

  const char* GetServerUserName() const { return m_serverUserName; }
  void SetServerUserName(const char* name);
  const char* GetServerPassword() const { return m_serverPassword; }
  void SetServerPassword(const char* password);
  // 0 means the product's default port.
  uint16_t GetServerControlPort() const { return m_serverControlPort; }
  void SetServerControlPort(uint16_t port) { m_serverControlPort = port; }
  uint32_t GetServerLogonMode() const { return m_serverLogonMode; }
  void SetServerLogonMode(uint32_t mode) { m_serverLogonMode = mode; }
  int GetEnableOsLogon() const { return m_enableOsLogon; }
  void SetEnableOsLogon(int flag) { m_enableOsLogon = flag; }
  uint16_t GetWebAccessPort() const { return m_webAccessPort; }
  void SetWebAccessPort(uint16_t port) { m_webAccessPort = port; }
  int GetEnableWebServer() const { return m_enableWebServer; }
  void SetEnableWebServer(int flag) { m_enableWebServer = flag; }
  const char* GetConnectHostName() const { return m_connectHostName; }
  void SetConnectHostName(const char* name);
  const char* GetConnectUserName() const { return m_connectUserName; }
  void SetConnectUserName(const char* name);
  const char* GetConnectPassword() const { return m_connectPassword; }
  void SetConnectPassword(const char* password);
  uint16_t GetConnectControlPort() const { return m_connectControlPort; }
  void SetConnectControlPort(uint16_t port) { m_connectControlPort = port; }
  KVX_CrashLog* GetCrashLog() { return &m_crashLog; }

 protected:
  // Resets the fields of the given parts to the product's defaults; secrets,
  // and the lists holding them (users, disks), only with clearSecrets.
  void SetBaseDefaults(uint32_t parts, int clearSecrets);
  // The base's fields, in declaration order, with "<Key>Set" beside each secret.
  int SerializeBase(KVX_ConfigObj* object) const;
  // Reads the parts of object given by the mask (defaults first). A secret is
  // taken when the incoming value is not empty, cleared only when "<Key>Set"
  // is 0, and otherwise kept; a copy that received a stripped secret writes
  // "<Key>Set" 1 back, so the holder keeps it. Users and disks keep their
  // secrets the same way, item by item.
  int DeserializeBase(const KVX_ConfigObj* object, uint32_t parts);
  // Removes the secret values from object, those of the users and disks and
  // of the further lists given included (their "Set" flags stay).
  static void StripSecretFields(KVX_ConfigObj* object, const tagKVP_SECRET_LIST* lists = nullptr,
                                size_t count = 0);
  // Seals every secret value of object, the disks' and the further lists'
  // passwords included, as "$qv1$" + hex under the key of folder
  // ("<folder>/secret.key", made on first need, 0600).
  static int SealSecrets(KVX_ConfigObj* object, const char* folder, const tagKVP_SECRET_LIST* lists = nullptr,
                         size_t count = 0);
  // Opens sealed values in place; one that cannot be opened becomes empty
  // (an item's "PasswordSet" then 0) and is reported by field name.
  // Unsealed values are taken as they are.
  static void UnsealSecrets(KVX_ConfigObj* object, const char* folder, const tagKVP_SECRET_LIST* lists = nullptr,
                            size_t count = 0);
  // The folder of the bound profile file.
  int GetProfileFolder(char* buffer, size_t size) const;
  void ClearShortcuts();
  // Back to an empty OR list; ids go on from where they were.
  static void ResetRuleList(KVX_SearchRuleList* list);

  int m_valid = 0;
  uint32_t m_reserved1 = 0;
  uint32_t m_reserved2 = 0;
  int m_firstStart;
  uint32_t m_startCount;
  uint64_t m_saveTime;
  char m_configFileName[KVX_PATH_SIZE] = {};
  KVP_Config* m_config;
  KVX_ConfigObj* m_options;
  char m_savedProductVersion[KVX_NAME_SIZE] = {};
  char m_reservedText[KVX_PATH_SIZE] = {};
  uint32_t m_maxLogMessage;
  uint32_t m_errorMode;
  uint32_t m_debugLevel;
  int m_checkFreeMemory;
  uint32_t m_minFreeMemory;
  int m_checkDiskSpace;
  uint32_t m_minDiskSpace;
  uint32_t m_maxTotalErrors;
  uint32_t m_maxConsErrors;
  uint32_t m_maxBatchTasks;
  uint32_t m_maxActiveTasks;
  uint32_t m_connectMode;
  char m_proxyServer[KVX_NAME_SIZE] = {};
  uint16_t m_proxyPort;
  char m_defaultFont[KVX_NAME_SIZE] = {};
  char m_captionFont[KVX_NAME_SIZE] = {};
  int m_enableEmail;
  char m_emailServer[KVX_NAME_SIZE] = {};
  uint16_t m_emailServerPort;
  char m_emailAccount[KVX_NAME_SIZE] = {};
  char m_emailPassword[KVX_NAME_SIZE] = {};
  char m_emailAddress[KVX_NAME_SIZE] = {};
  uint32_t m_emailConnectMode;
  int m_emailSecureConnect;
  int m_emailLogin;
  int m_enableOdbc;
  char m_odbcDataSource[KVX_NAME_SIZE] = {};
  char m_odbcUser[KVX_NAME_SIZE] = {};
  char m_odbcPassword[KVX_NAME_SIZE] = {};
  uint32_t m_maxReportFiles;
  uint32_t m_maxReportsInDatabase;
  uint32_t m_maxExcelLevels;
  uint32_t m_maxExcelLevelItems;
  uint32_t m_csvReportsDelimiter;
  uint32_t m_reportsDateFormat;
  uint32_t m_totalTasks;
  uint32_t m_totalFiles;
  uint64_t m_totalSpace;
  uint32_t m_diskSpaceError;
  uint32_t m_diskSpaceWarning;
  int m_saveErrorLog;
  char m_errorLogDirectory[KVX_PATH_SIZE] = {};
  KVX_LogOptions m_errorLogOptions;
  int m_saveTaskLog;
  char m_taskLogDirectory[KVX_PATH_SIZE] = {};
  KVX_LogOptions m_taskLogOptions;
  int m_saveMessageLog;
  char m_messageLogDirectory[KVX_PATH_SIZE] = {};
  KVX_LogOptions m_messageLogOptions;
  int m_sendErrorNotifications;
  char m_errorNotificationsAddress[KVX_NAME_SIZE] = {};
  KVX_EmailOptions m_errorNotificationsOptions;
  int m_sendStatusNotifications;
  char m_statusNotificationsAddress[KVX_NAME_SIZE] = {};
  KVX_EmailOptions m_statusNotificationsOptions;
  int m_sendStatusReports;
  uint32_t m_statusReportsInterval;
  char m_statusReportsAddress[KVX_NAME_SIZE] = {};
  KVX_EmailOptions m_statusReportsOptions;
  char m_guiGeometry[KVX_NAME_SIZE] = {};
  uint32_t m_layoutId;
  uint32_t m_lastCatMode;
  uint32_t m_lastRepFormat;
  uint32_t m_lastRepMode;
  uint32_t m_chartTextColor;
  uint32_t m_chartLineColor;
  uint32_t m_chartFillColor;
  uint32_t m_chartGridColor;
  uint32_t m_chartBorderColor;
  uint32_t m_chartBackgroundColor;
  uint32_t m_searchColumns;
  uint32_t m_currentCommandId;
  KVX_KeyCommandList m_shortcuts;
  KVX_ConfigObj m_advancedOptions;
  KVX_ClsModuleList m_pluginList;
  KVX_ConfigObj m_exifTags;
  // Held by pointer: the rule headers, with names the protocol also uses,
  // stay out of every user of the profile.
  std::unique_ptr<KVX_SearchRuleList> m_rules;
  KVX_ConfigObj m_excludeDirs;
  KVX_InputStats m_inputStats;
  KVX_KvpUserList m_userList;
  KVX_NetDiskList m_netDisks;
  char m_serverUserName[KVX_NAME_SIZE] = {};
  // A verifier on a server; a password, as long as one may be, on its way
  // to one or in a client's own profile.
  char m_serverPassword[KVX_PASSWORD_SIZE] = {};
  uint16_t m_serverControlPort;
  uint32_t m_serverLogonMode;
  int m_enableOsLogon;
  uint16_t m_webAccessPort;
  int m_enableWebServer;
  char m_connectHostName[KVX_NAME_SIZE] = {};
  char m_connectUserName[KVX_NAME_SIZE] = {};
  char m_connectPassword[KVX_PASSWORD_SIZE] = {};
  uint16_t m_connectControlPort;
  KVX_CrashLog m_crashLog;
  // Secrets (bits 1 e-mail, 2 ODBC, 4 server, 8 connect) that the copy this
  // one was read from holds although their values did not travel.
  uint32_t m_secretsSetElsewhere = 0;
};
