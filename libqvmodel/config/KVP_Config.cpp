/*
 * Holds the product configuration in fixed-size fields and moves it between memory, a
 * KVX_ConfigObj record and a file. Tables of keys with their getters and setters drive the
 * defaults, the writing and the reading, so these stay in step. A load goes from the file to a
 * decoded record to the fields, a save the other way. Init has to bind the object to a file before
 * LoadConfig or SaveConfig, which both refuse an empty file name; LoadAtStart runs the first two
 * in order and replaces a damaged file with defaults.
 */
#include "libqvmodel/config/KVP_Config.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/report/KVX_QvrReader.h"

namespace {

// Returns 0 so that a failing path can set the code and leave in one statement; a caller that
// wants no code passes null.
int Fail(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

// Ties a stored key to the member functions that read and write its field. A new text needs a row
// in kTexts and also a line in operator=, which does not use the tables.
struct TextEntry {
  const char* key;
  const char* (KVP_Config::*get)() const;
  void (KVP_Config::*set)(const char*);
};

// The same for a 16-bit port. There are no bounds here: Deserialize takes whatever port number the
// record yields.
struct PortEntry {
  const char* key;
  uint16_t (KVP_Config::*get)() const;
  void (KVP_Config::*set)(uint16_t);
};

// The same for a number with inclusive bounds. Only Deserialize checks them; the setters store
// what they are given, and SetDefaults sets byDefault without a check.
struct LimitEntry {
  const char* key;
  uint32_t (KVP_Config::*get)() const;
  void (KVP_Config::*set)(uint32_t);
  uint32_t byDefault;
  uint32_t least;
  uint32_t most;
};

// Stored in this order after "Version", "ProductType", "CommandMode" and "SaveTime".
const TextEntry kTexts[] = {
    {KVX_KEY_SAVED_PRODUCT_VERSION, &KVP_Config::GetSavedProductVersion, &KVP_Config::GetSavedProductVersion},
    {KVX_KEY_ROOT_DIR, &KVP_Config::GetRootDir, &KVP_Config::SetRootDir},
    {KVX_KEY_HTTPD_DIR, &KVP_Config::GetHttpdDir, &KVP_Config::SetHttpdDir},
    {KVX_KEY_PLUGINS_DIR, &KVP_Config::GetPluginsDir, &KVP_Config::SetPluginsDir},
    {KVX_KEY_WEB_SERVER_NAME, &KVP_Config::GetWebServerName, &KVP_Config::SetWebServerName},
    {KVX_KEY_WEB_DIRECTORY, &KVP_Config::GetWebDirectory, &KVP_Config::SetWebDirectory},
    {KVX_KEY_UPDATE_SERVER_NAME, &KVP_Config::GetUpdateServerName, &KVP_Config::SetUpdateServerName},
    {KVX_KEY_UPDATE_RESOURCE_NAME, &KVP_Config::GetUpdateResourceName, &KVP_Config::SetUpdateResourceName},
    {KVX_KEY_ONLINE_HELP_URL, &KVP_Config::GetOnlineHelpUrl, &KVP_Config::SetOnlineHelpUrl},
    {KVX_KEY_RELEASE_NOTES_URL, &KVP_Config::GetReleaseNotesUrl, &KVP_Config::SetReleaseNotesUrl},
    {KVX_KEY_PRODUCT_PAGE_URL, &KVP_Config::GetProductPageUrl, &KVP_Config::SetProductPageUrl},
    {KVX_KEY_OEM_PRODUCT_NAME, &KVP_Config::GetOemProductName, &KVP_Config::SetOemProductName},
    {KVX_KEY_OEM_PRODUCT_URL, &KVP_Config::GetOemProductUrl, &KVP_Config::SetOemProductUrl},
    {KVX_KEY_OEM_VENDOR_NAME, &KVP_Config::GetOemVendorName, &KVP_Config::SetOemVendorName},
    {KVX_KEY_OEM_VENDOR_URL, &KVP_Config::GetOemVendorUrl, &KVP_Config::SetOemVendorUrl},
};

// No defaults stand in this table: SetDefaults sets the web and update ports to 0 and takes the
// other two from the product type.
const PortEntry kPorts[] = {
    {KVX_KEY_WEB_PORT_NUMBER, &KVP_Config::GetWebPortNumber, &KVP_Config::SetWebPortNumber},
    {KVX_KEY_UPDATE_PORT_NUMBER, &KVP_Config::GetUpdatePortNumber, &KVP_Config::SetUpdatePortNumber},
    {KVX_KEY_CONTROL_PORT, &KVP_Config::GetControlPort, &KVP_Config::SetControlPort},
    {KVX_KEY_WEB_ACCESS_PORT, &KVP_Config::GetWebAccessPort, &KVP_Config::SetWebAccessPort},
};

// Stored after the ports; a file without them gets the defaults.
const LimitEntry kLimits[] = {
    {KVX_KEY_LOGIN_TIMEOUT, &KVP_Config::GetLoginTimeout, &KVP_Config::SetLoginTimeout,
     KVX_NET_DEFAULT_LOGIN_TIMEOUT / 1000, 1, 3600},
    {KVX_KEY_IDLE_TIMEOUT, &KVP_Config::GetIdleTimeout, &KVP_Config::SetIdleTimeout, 0, 0, 7 * 24 * 3600},
    {KVX_KEY_MAX_CONNECTIONS, &KVP_Config::GetMaxConnections, &KVP_Config::SetMaxConnections,
     KVX_NET_DEFAULT_MAX_CONNECTIONS, 1, 65535},
    {KVX_KEY_MAX_PEER_CONNECTIONS, &KVP_Config::GetMaxPeerConnections, &KVP_Config::SetMaxPeerConnections,
     KVX_NET_DEFAULT_MAX_PEER_CONNECTIONS, 1, 65535},
    {KVX_KEY_FRAME_BUDGET_MIB, &KVP_Config::GetFrameBudgetMiB, &KVP_Config::SetFrameBudgetMiB,
     KVX_NET_FRAME_BUDGET_MIB, 1, 65535},
    {KVX_KEY_REPORT_MEMORY_MIB, &KVP_Config::GetReportMemoryMiB, &KVP_Config::SetReportMemoryMiB,
     KVX_QVR_DECODE_MIB, 16, 1024 * 1024},
};

constexpr uint32_t kFormatVersion = 1;

}  // namespace

// The signatures object gets its key as its name here, since SetDefaults only clears it. m_valid
// is raised once the defaults are in place.
KVP_Config::KVP_Config(uint32_t productType) : m_productType(productType), m_signatures(KVX_KEY_SIGNATURES) {
  SetDefaults(productType);
  m_valid = 1;
}

KVP_Config::~KVP_Config() = default;

// Starts with a default base and an unnamed signatures object, then leaves every member to the
// assignment, so there is one list of fields to maintain.
KVP_Config::KVP_Config(const KVP_Config& other) : KVX_Object(), m_productType(other.m_productType) {
  *this = other;
}

// Copies the file name and folder too, so a copy is bound to the same file and its SaveConfig
// writes there. A field added to the class must be added here, or copies silently miss it.
KVP_Config& KVP_Config::operator=(const KVP_Config& other) {
  // Without this, memcpy would get the same buffer as source and target, which the language does
  // not allow.
  if (this == &other) return *this;
  m_valid = other.m_valid;
  m_productType = other.m_productType;
  m_commandMode = other.m_commandMode;
  m_saveTime = other.m_saveTime;
  memcpy(m_configFileName, other.m_configFileName, sizeof(m_configFileName));
  memcpy(m_savedProductVersion, other.m_savedProductVersion, sizeof(m_savedProductVersion));
  memcpy(m_rootDir, other.m_rootDir, sizeof(m_rootDir));
  memcpy(m_httpdDir, other.m_httpdDir, sizeof(m_httpdDir));
  memcpy(m_pluginsDir, other.m_pluginsDir, sizeof(m_pluginsDir));
  memcpy(m_webServerName, other.m_webServerName, sizeof(m_webServerName));
  memcpy(m_webDirectory, other.m_webDirectory, sizeof(m_webDirectory));
  m_webPortNumber = other.m_webPortNumber;
  memcpy(m_updateServerName, other.m_updateServerName, sizeof(m_updateServerName));
  memcpy(m_updateResourceName, other.m_updateResourceName, sizeof(m_updateResourceName));
  m_updatePortNumber = other.m_updatePortNumber;
  memcpy(m_onlineHelpUrl, other.m_onlineHelpUrl, sizeof(m_onlineHelpUrl));
  memcpy(m_releaseNotesUrl, other.m_releaseNotesUrl, sizeof(m_releaseNotesUrl));
  memcpy(m_productPageUrl, other.m_productPageUrl, sizeof(m_productPageUrl));
  m_controlPort = other.m_controlPort;
  m_webAccessPort = other.m_webAccessPort;
  m_loginTimeout = other.m_loginTimeout;
  m_idleTimeout = other.m_idleTimeout;
  m_maxConnections = other.m_maxConnections;
  m_maxPeerConnections = other.m_maxPeerConnections;
  m_frameBudgetMiB = other.m_frameBudgetMiB;
  m_reportMemoryMiB = other.m_reportMemoryMiB;
  memcpy(m_oemProductName, other.m_oemProductName, sizeof(m_oemProductName));
  memcpy(m_oemProductUrl, other.m_oemProductUrl, sizeof(m_oemProductUrl));
  memcpy(m_oemVendorName, other.m_oemVendorName, sizeof(m_oemVendorName));
  memcpy(m_oemVendorUrl, other.m_oemVendorUrl, sizeof(m_oemVendorUrl));
  memcpy(m_oemText1, other.m_oemText1, sizeof(m_oemText1));
  memcpy(m_oemText2, other.m_oemText2, sizeof(m_oemText2));
  m_signatures = other.m_signatures;
  memcpy(m_configFolder, other.m_configFolder, sizeof(m_configFolder));
  return *this;
}

// Resets what is configured but leaves m_valid, the file name and the folder alone, so an object
// already bound by Init stays bound.
void KVP_Config::SetDefaults(uint32_t productType) {
  m_productType = productType;
  m_commandMode = 0;
  m_saveTime = 0;
  m_savedProductVersion[0] = 0;
  // Empties every text in the table, the three folders among them; those are filled again below if
  // the program's place can be found.
  for (const TextEntry& entry : kTexts) (this->*entry.set)("");
  m_oemText1[0] = 0;
  m_oemText2[0] = 0;
  m_webPortNumber = 0;
  m_updatePortNumber = 0;
  // These two depend on the product, which is why Deserialize reads the stored type before it asks
  // for the defaults.
  m_controlPort = KVP_GetControlPort(productType);
  m_webAccessPort = KVP_GetWebAccessPort(productType);
  for (const LimitEntry& entry : kLimits) (this->*entry.set)(entry.byDefault);
  m_signatures.Clear();
  // The installation lives where the program is.
  char program[KVX_PATH_SIZE];
  char folder[KVX_PATH_SIZE];
  uint32_t error = 0;
  // sizeof("/plugins") is 9 with its terminator, so a folder of 40 bytes needs 49. The longest of
  // the three paths is tested, so either all are set uncut or, as when the program's place is
  // unknown, all stay empty.
  if (KVX_GetExeFileName(program, sizeof(program), &error) && KVX_GetDirName(program, folder, sizeof(folder)) &&
      strlen(folder) + sizeof("/plugins") <= KVX_NAME_SIZE) {
    SetRootDir(folder);
    SetHttpdDir((std::string(folder) + "/httpd").c_str());
    SetPluginsDir((std::string(folder) + "/plugins").c_str());
  }
}

// Like the text setters below, this copies into a field of fixed size and cuts what does not fit
// without telling the caller. Init therefore checks the length first.
void KVP_Config::SetConfigFileName(const char* name) {
  KVX_StrnCpy(m_configFileName, name, sizeof(m_configFileName));
}
// This overload writes the field, while the const one without arguments reads it. The member
// pointer types in TextEntry pick the right one for each column of kTexts.
void KVP_Config::GetSavedProductVersion(const char* text) {
  KVX_StrnCpy(m_savedProductVersion, text, sizeof(m_savedProductVersion));
}
void KVP_Config::SetRootDir(const char* path) { KVX_StrnCpy(m_rootDir, path, sizeof(m_rootDir)); }
void KVP_Config::SetHttpdDir(const char* path) { KVX_StrnCpy(m_httpdDir, path, sizeof(m_httpdDir)); }
void KVP_Config::SetPluginsDir(const char* path) { KVX_StrnCpy(m_pluginsDir, path, sizeof(m_pluginsDir)); }
void KVP_Config::SetWebServerName(const char* name) {
  KVX_StrnCpy(m_webServerName, name, sizeof(m_webServerName));
}
void KVP_Config::SetWebDirectory(const char* path) { KVX_StrnCpy(m_webDirectory, path, sizeof(m_webDirectory)); }
void KVP_Config::SetUpdateServerName(const char* name) {
  KVX_StrnCpy(m_updateServerName, name, sizeof(m_updateServerName));
}
void KVP_Config::SetUpdateResourceName(const char* name) {
  KVX_StrnCpy(m_updateResourceName, name, sizeof(m_updateResourceName));
}
void KVP_Config::SetOnlineHelpUrl(const char* url) { KVX_StrnCpy(m_onlineHelpUrl, url, sizeof(m_onlineHelpUrl)); }
void KVP_Config::SetReleaseNotesUrl(const char* url) {
  KVX_StrnCpy(m_releaseNotesUrl, url, sizeof(m_releaseNotesUrl));
}
void KVP_Config::SetProductPageUrl(const char* url) {
  KVX_StrnCpy(m_productPageUrl, url, sizeof(m_productPageUrl));
}
void KVP_Config::SetOemProductName(const char* name) {
  KVX_StrnCpy(m_oemProductName, name, sizeof(m_oemProductName));
}
void KVP_Config::SetOemProductUrl(const char* url) { KVX_StrnCpy(m_oemProductUrl, url, sizeof(m_oemProductUrl)); }
void KVP_Config::SetOemVendorName(const char* name) {
  KVX_StrnCpy(m_oemVendorName, name, sizeof(m_oemVendorName));
}
void KVP_Config::SetOemVendorUrl(const char* url) { KVX_StrnCpy(m_oemVendorUrl, url, sizeof(m_oemVendorUrl)); }

// An empty OEM text means none is set, and the name then follows the product type.
const char* KVP_Config::GetProductName() const {
  return m_oemProductName[0] != 0 ? m_oemProductName : KVP_GetProductName(m_productType);
}

// Both texts are empty by default, so the result can be "" but is never null.
const char* KVP_Config::GetProductUrl() const {
  return m_oemProductUrl[0] != 0 ? m_oemProductUrl : m_productPageUrl;
}

// Depends on the product type alone: an OEM name does not change the prefix.
const char* KVP_Config::GetReportFilePrefix() const { return KVP_GetProductSName(m_productType); }

// Without an OEM vendor this falls back to the product's own name, even when an OEM product name
// is set.
const char* KVP_Config::GetReportVendorInfo() const {
  return m_oemVendorName[0] != 0 ? m_oemVendorName : KVP_GetProductName(m_productType);
}

// Works in local buffers and sets the two fields last, so a failure leaves an earlier binding as
// it was.
int KVP_Config::Init(const char* name, uint32_t* error) {
  char path[KVX_PATH_SIZE];
  if (!KVX_BuildAppFilePath(name, ".qvx", path, sizeof(path), error)) return 0;
  // A path that does not fit the file name field would name another file.
  if (strlen(path) >= sizeof(m_configFileName)) return Fail(error, ENAMETOOLONG);
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetDirName(path, folder, sizeof(folder))) return Fail(error, EINVAL);
  SetConfigFileName(path);
  KVX_StrnCpy(m_configFolder, folder, sizeof(m_configFolder));
  return 1;
}

// Reads and decodes into locals first; the fields change only in Deserialize, after the file type
// and the record have been accepted.
int KVP_Config::LoadConfig(uint32_t* error) {
  if (m_configFileName[0] == 0) return Fail(error, EINVAL);
  std::string body;
  uint32_t fileType = 0;
  uint32_t code = 0;
  if (!KVX_QvxReadFile(m_configFileName, &body, &fileType, nullptr, &code)) {
    // No server could start on a fresh machine without this.
    if (code == ENOENT) return SaveConfig(error);
    return Fail(error, code);
  }
  KVX_ConfigObj root(KVX_KEY_PRODUCT_CONFIG_ROOT);
  // A foreign file type and an undecodable body give the same code, the one LoadAtStart answers by
  // setting the file aside. The product type is not compared here.
  if (fileType != KVP_FILE_TYPE_PRODUCT_CONFIG || !root.DecodeRecord(body.data(), body.size()))
    return Fail(error, KVX_ERR_BAD_CONTENT);
  if (!Deserialize(&root)) return Fail(error, KVX_ERR_BAD_CONTENT);
  // Turns MiB into bytes: 16 becomes 16,777,216. The value is widened first because the largest
  // one allowed, 1,048,576 MiB, is 2 to the power of 40 bytes and would overflow 32 bits.
  KVX_QvrSetDecodeLimit(uint64_t(m_reportMemoryMiB) << 20);
  return 1;
}

// Collects the code in a local, so the reports can name the cause even when the caller passes a
// null error.
int KVP_Config::LoadAtStart(const char* name, uint32_t* error) {
  uint32_t code = 0;
  char reason[256];
  if (!Init(name, &code)) {
    // The file's place as far as it is known: the folder that could not be
    // made is what the user has to look at.
    char root[KVX_PATH_SIZE] = "";
    // Takes the code of the folder lookup, so that the report and the result keep the cause Init
    // gave.
    uint32_t unknown = 0;
    // For the name "server" this is "server.qvx", and "<root>/server.qvx" once the root is known.
    // A name that is not plain is shown without a folder.
    std::string place = name != nullptr ? std::string(name) + ".qvx" : std::string(".qvx");
    if (KVX_IsPlainFileName(name != nullptr ? name : "") &&
        KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &unknown))
      place = std::string(root) + "/" + place;
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load product configuration %s: %s", place.c_str(),
               KVX_GetErrorDescr(code, reason, sizeof(reason)));
    return Fail(error, code);
  }
  if (LoadConfig(&code)) return 1;
  // Only bad content leads to a replacement. After any other failure, such as a file that may not
  // be read, the file is left in place and the start fails.
  if (code == KVX_ERR_BAD_CONTENT) {
    // A failed load leaves this object as it was: the defaults of its product.
    char aside[KVX_PATH_SIZE];
    uint32_t saved = 0;
    // The order matters: the damaged file has to be moved out of the way before SaveConfig writes
    // to the same name. If it cannot be kept, nothing is written.
    if (KVX_KeepFileAside(m_configFileName, aside, sizeof(aside)) && SaveConfig(&saved)) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "Product configuration file %s is corrupted: kept as %s, the default configuration written "
                 "in its place.",
                 m_configFileName, aside);
      return 1;
    }
    // saved is still 0 when the file could not be kept aside, and the bad content code stands.
    // When the save itself failed, its code is the more useful cause.
    if (saved != 0) code = saved;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load product configuration %s: %s", m_configFileName,
             KVX_GetErrorDescr(code, reason, sizeof(reason)));
  return Fail(error, code);
}

// The save time and version are stamped before Serialize so that they reach the file. They stay
// changed in this object even if the save then fails.
int KVP_Config::SaveConfig(uint32_t* error) {
  if (m_configFileName[0] == 0) return Fail(error, EINVAL);
  m_saveTime = KVX_GetAbsTime();
  GetSavedProductVersion(KVP_PRODUCT_VERSION);
  KVX_ConfigObj root(KVX_KEY_PRODUCT_CONFIG_ROOT);
  // Serialize gives no code of its own, and the object passed is not null, so a refused field is
  // reported as lack of memory.
  if (!Serialize(&root)) return Fail(error, ENOMEM);
  return root.Save(m_configFileName, KVP_FILE_TYPE_PRODUCT_CONFIG, KVP_CONFIG_FILE_FORMAT, error);
}

// Stops at the first field that cannot be added and leaves the earlier ones in object, so a caller
// must discard object after a 0.
int KVP_Config::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(KVX_KEY_VERSION, kFormatVersion, 0) ||
      !object->AddField(KVX_KEY_PRODUCT_TYPE, m_productType, 0) ||
      !object->AddField(KVX_KEY_COMMAND_MODE, m_commandMode, 0) || !object->AddField(KVX_KEY_SAVE_TIME, m_saveTime, 0))
    return 0;
  for (const TextEntry& entry : kTexts)
    if (!object->AddField(entry.key, (this->*entry.get)(), 0)) return 0;
  for (const PortEntry& entry : kPorts)
    if (!object->AddField(entry.key, (this->*entry.get)(), 0)) return 0;
  for (const LimitEntry& entry : kLimits)
    if (!object->AddField(entry.key, (this->*entry.get)(), 0)) return 0;
  // Added even when there are no signatures; the loop then has nothing to copy.
  KVX_ConfigObj* signatures = object->AddConfigObj(KVX_KEY_SIGNATURES);
  if (signatures == nullptr) return 0;
  for (KVX_Field* field = m_signatures.GetHead(); field != nullptr; field = field->GetNext()) {
    // The field is linked into the list of m_signatures, so a clone goes into the other object.
    // That object owns the clone once AddField succeeds; until then it has to be destroyed here.
    KVX_Field* copy = field->Clone();
    if (copy == nullptr || !signatures->AddField(copy)) {
      if (copy != nullptr) copy->Destroy();
      return 0;
    }
  }
  return 1;
}

// Replaces the whole configuration rather than merging: what object lacks returns to its default,
// not to the value held before.
int KVP_Config::Deserialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // A record without a product type keeps the type this object already has.
  uint32_t type = m_productType;
  object->GetField(KVX_KEY_PRODUCT_TYPE, &type);
  // The file name and folder belong to this process, not to the data.
  std::string fileName(m_configFileName);
  std::string folder(m_configFolder);
  SetDefaults(type);
  object->GetField(KVX_KEY_COMMAND_MODE, &m_commandMode);
  object->GetField(KVX_KEY_SAVE_TIME, &m_saveTime);
  // As large as each text field, so a text that fits here is not cut by its setter.
  char text[KVX_NAME_SIZE];
  // A missing text keeps what SetDefaults gave it, so the folders still point to where the program
  // is.
  for (const TextEntry& entry : kTexts)
    if (object->GetField(entry.key, text, sizeof(text))) (this->*entry.set)(text);
  uint16_t port = 0;
  for (const PortEntry& entry : kPorts)
    if (object->GetField(entry.key, &port)) (this->*entry.set)(port);
  uint32_t number = 0;
  for (const LimitEntry& entry : kLimits) {
    if (!object->GetField(entry.key, &number)) continue;
    // Both ends are allowed: a login timeout of 3600 is taken, while 0 or 3601 keeps the default.
    // An idle timeout of 0 passes because its lower bound is 0.
    if (number >= entry.least && number <= entry.most) {
      (this->*entry.set)(number);
      continue;
    }
    // A value past a bound set after it was stored is that setting's alone.
    KVX_REPORT(KVX_LEVEL_WARNING,
               "Product configuration: %s %" PRIu32 " is not used, it must be from %" PRIu32 " to %" PRIu32
               "; %" PRIu32 " is in use, everything else as stored.",
               entry.key, number, entry.least, entry.most, entry.byDefault);
  }
  KVX_ConfigObj* signatures = nullptr;
  // Without stored signatures the list stays empty, as SetDefaults cleared it.
  if (object->GetConfigObj(KVX_KEY_SIGNATURES, &signatures)) {
    m_signatures = *signatures;
    // Set again after the assignment, so the object bears its key whatever name came with the
    // copy.
    m_signatures.SetName(KVX_KEY_SIGNATURES);
  }
  SetConfigFileName(fileName.c_str());
  KVX_StrnCpy(m_configFolder, folder.c_str(), sizeof(m_configFolder));
  return 1;
}
