/*
 * Moves settings between member fields and a tree of named config nodes, and encrypts the secrets
 * in that tree with a key file kept in a folder. Tables of member pointers drive the work: the
 * same rows give the defaults, the written fields, the fields read back and the length checks.
 * DeserializeBase first resets the chosen parts to their defaults and then lays the tree's values
 * over them, so a key the tree lacks ends as its default, secrets excepted. SealSecrets and
 * UnsealSecrets change the tree, not the object, so values are sealed after SerializeBase and
 * opened before DeserializeBase. One bit mask, shared by both directions and the secret setters,
 * remembers secrets whose value another copy holds.
 */
#include "libqvmodel/config/KVP_ConfigUser.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Error.h"
#include "libqvmodel/config/KVX_SecretKey.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigTexts.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// Selects which accessor pair of an Entry is used. SetBaseDefaults, SerializeBase and
// DeserializeBase each switch on it, so a new kind needs a case in all three.
enum Kind { kText, kU16, kU32, kU64, kInt };

// One scalar setting: its key, the part of the profile it belongs to, its
// accessors and its default. Order = stored order.
struct Entry {
  const char* key;
  uint32_t part;
  Kind kind;
  // Only the getter and setter that match kind are filled in by a row. The others stay null and
  // must not be called through.
  const char* (KVP_ConfigUser::*getText)() const = nullptr;
  void (KVP_ConfigUser::*setText)(const char*) = nullptr;
  uint16_t (KVP_ConfigUser::*getU16)() const = nullptr;
  void (KVP_ConfigUser::*setU16)(uint16_t) = nullptr;
  uint32_t (KVP_ConfigUser::*getU32)() const = nullptr;
  void (KVP_ConfigUser::*setU32)(uint32_t) = nullptr;
  uint64_t (KVP_ConfigUser::*getU64)() const = nullptr;
  void (KVP_ConfigUser::*setU64)(uint64_t) = nullptr;
  int (KVP_ConfigUser::*getInt)() const = nullptr;
  void (KVP_ConfigUser::*setInt)(int) = nullptr;
  // kText rows use defText, the numeric kinds use defNumber, which SetBaseDefaults casts to the
  // setter's type. 64 bits hold each default unchanged, such as 0xFFFFFFFF for a kU32 row.
  const char* defText = "";
  uint64_t defNumber = 0;
  // Values at or above this bound keep the default (0: the type's range).
  uint32_t limit = 0;
};

// Each macro pastes Name onto Get and Set, so a row compiles only if the class has both accessors
// with the fitting types. Members a macro doesn't name keep the initial values given in Entry.
#define QV_TEXT(Name, k, p, def)                                                                         \
  Entry {                                                                                                \
    .key = k, .part = p, .kind = kText, .getText = &KVP_ConfigUser::Get##Name,                           \
    .setText = &KVP_ConfigUser::Set##Name, .defText = def                                                \
  }
#define QV_U16(Name, k, p, def)                                                                          \
  Entry {                                                                                                \
    .key = k, .part = p, .kind = kU16, .getU16 = &KVP_ConfigUser::Get##Name,                             \
    .setU16 = &KVP_ConfigUser::Set##Name, .defNumber = def                                               \
  }
// The bound is exclusive and is applied only when a tree is read. Neither the default nor a direct
// call of the setter is held against it.
#define QV_U32(Name, k, p, def, bound)                                                                   \
  Entry {                                                                                                \
    .key = k, .part = p, .kind = kU32, .getU32 = &KVP_ConfigUser::Get##Name,                             \
    .setU32 = &KVP_ConfigUser::Set##Name, .defNumber = def, .limit = bound                               \
  }
#define QV_U64(Name, k, p, def)                                                                          \
  Entry {                                                                                                \
    .key = k, .part = p, .kind = kU64, .getU64 = &KVP_ConfigUser::Get##Name,                             \
    .setU64 = &KVP_ConfigUser::Set##Name, .defNumber = def                                               \
  }
#define QV_INT(Name, k, p, def)                                                                          \
  Entry {                                                                                                \
    .key = k, .part = p, .kind = kInt, .getInt = &KVP_ConfigUser::Get##Name,                             \
    .setInt = &KVP_ConfigUser::Set##Name, .defNumber = def                                               \
  }

// Part bits. A row carries one of them and callers pass a mask, so a row is handled when the two
// have a bit in common.
constexpr uint32_t G = KVX_CFG_PART_GENERAL;
constexpr uint32_t L = KVX_CFG_PART_LOGS;
constexpr uint32_t E = KVX_CFG_PART_EMAIL_ODBC;
constexpr uint32_t S = KVX_CFG_PART_SERVER;
constexpr uint32_t C = KVX_CFG_PART_COUNTERS;
constexpr uint32_t N = KVX_CFG_PART_CONNECTION;

// The log folders default to "<root>/logs" and are set apart.
const Entry kEntries[] = {
    QV_INT(FirstStart, KVX_KEY_FIRST_START, C, 1),
    QV_U32(StartCount, KVX_KEY_START_COUNT, C, 0, 0),
    QV_U64(SaveTime, KVX_KEY_SAVE_TIME, C, 0),
    Entry{.key = KVX_KEY_SAVED_PRODUCT_VERSION, .part = C, .kind = kText,
          .getText = &KVP_ConfigUser::GetSavedProductVersion, .setText = &KVP_ConfigUser::GetSavedProductVersion},
    QV_U32(MaxLogMessage, KVX_KEY_MAX_LOG_MESSAGE, L, 500, 0),
    QV_U32(ErrorMode, KVX_KEY_ERROR_MODE, G, 0, 0),
    QV_U32(DebugLevel, KVX_KEY_DEBUG_LEVEL, L, 3, 0),
    QV_INT(CheckFreeMemory, KVX_KEY_CHECK_FREE_MEMORY, G, 0),
    QV_U32(MinFreeMemory, KVX_KEY_MIN_FREE_MEMORY, G, 256, 0),
    QV_INT(CheckDiskSpace, KVX_KEY_CHECK_DISK_SPACE, G, 0),
    QV_U32(MinDiskSpace, KVX_KEY_MIN_DISK_SPACE, G, 1024, 0),
    QV_U32(MaxTotalErrors, KVX_KEY_MAX_TOTAL_ERRORS, G, 0, 0),
    QV_U32(MaxConsErrors, KVX_KEY_MAX_CONS_ERRORS, G, 0, 0),
    QV_U32(MaxBatchTasks, KVX_KEY_MAX_BATCH_TASKS, G, 4, 0),
    QV_U32(MaxActiveTasks, KVX_KEY_MAX_ACTIVE_TASKS, G, 2, 0),
    QV_U32(ConnectMode, KVX_KEY_CONNECT_MODE, G, 0, 0),
    QV_TEXT(ProxyServer, KVX_KEY_PROXY_SERVER, G, ""),
    QV_U16(ProxyPort, KVX_KEY_PROXY_PORT, G, 0),
    QV_TEXT(DefaultFont, KVX_KEY_DEFAULT_FONT, G, "DejaVu Sans"),
    QV_TEXT(CaptionFont, KVX_KEY_CAPTION_FONT, G, "DejaVu Sans"),
    QV_INT(EnableEmail, KVX_KEY_ENABLE_EMAIL, E, 0),
    QV_TEXT(EmailServer, KVX_KEY_EMAIL_SERVER, E, ""),
    QV_U16(EmailServerPort, KVX_KEY_EMAIL_SERVER_PORT, E, 0),
    QV_TEXT(EmailAccount, KVX_KEY_EMAIL_ACCOUNT, E, ""),
    QV_TEXT(EmailAddress, KVX_KEY_EMAIL_ADDRESS, E, ""),
    QV_U32(EmailConnectMode, KVX_KEY_EMAIL_CONNECT_MODE, E, 0, 3),
    QV_INT(EmailSecureConnect, KVX_KEY_EMAIL_SECURE_CONNECT, E, 0),
    QV_INT(EmailLogin, KVX_KEY_EMAIL_LOGIN, E, 0),
    QV_INT(EnableOdbc, KVX_KEY_ENABLE_ODBC, E, 0),
    QV_TEXT(OdbcDataSource, KVX_KEY_ODBC_DATA_SOURCE, E, ""),
    QV_TEXT(OdbcUser, KVX_KEY_ODBC_USER, E, ""),
    QV_U32(MaxReportFiles, KVX_KEY_MAX_REPORT_FILES, G, 100, 0),
    QV_U32(MaxReportsInDatabase, KVX_KEY_MAX_REPORTS_IN_DATABASE, G, 1000, 0),
    QV_U32(MaxExcelLevels, KVX_KEY_MAX_EXCEL_LEVELS, G, 3, 0),
    QV_U32(MaxExcelLevelItems, KVX_KEY_MAX_EXCEL_LEVEL_ITEMS, G, 100, 0),
    QV_U32(CsvReportsDelimiter, KVX_KEY_CSV_REPORTS_DELIMITER, G, ',', 0),
    QV_U32(ReportsDateFormat, KVX_KEY_REPORTS_DATE_FORMAT, G, 0, 0),
    QV_U32(TotalTasks, KVX_KEY_TOTAL_TASKS, C, 0, 0),
    QV_U32(TotalFiles, KVX_KEY_TOTAL_FILES, C, 0, 0),
    QV_U64(TotalSpace, KVX_KEY_TOTAL_SPACE, C, 0),
    QV_U32(DiskSpaceError, KVX_KEY_DISK_SPACE_ERROR, G, 5, 101),
    QV_U32(DiskSpaceWarning, KVX_KEY_DISK_SPACE_WARNING, G, 10, 101),
    QV_INT(SaveErrorLog, KVX_KEY_SAVE_ERROR_LOG, L, 0),
    QV_INT(SaveTaskLog, KVX_KEY_SAVE_TASK_LOG, L, 0),
    QV_INT(SaveMessageLog, KVX_KEY_SAVE_MESSAGE_LOG, L, 0),
    QV_INT(SendErrorNotifications, KVX_KEY_SEND_ERROR_NOTIFICATIONS, L, 0),
    QV_TEXT(ErrorNotificationsAddress, KVX_KEY_ERROR_NOTIFICATIONS_ADDRESS, L, ""),
    QV_INT(SendStatusNotifications, KVX_KEY_SEND_STATUS_NOTIFICATIONS, L, 0),
    QV_TEXT(StatusNotificationsAddress, KVX_KEY_STATUS_NOTIFICATIONS_ADDRESS, L, ""),
    QV_INT(SendStatusReports, KVX_KEY_SEND_STATUS_REPORTS, L, 0),
    QV_U32(StatusReportsInterval, KVX_KEY_STATUS_REPORTS_INTERVAL, L, 24, 0),
    QV_TEXT(StatusReportsAddress, KVX_KEY_STATUS_REPORTS_ADDRESS, L, ""),
    QV_TEXT(GuiGeometry, KVX_KEY_GUI_GEOMETRY, G, ""),
    QV_U32(LayoutId, KVX_KEY_LAYOUT_ID, G, 0, 0),
    QV_U32(LastCatMode, KVX_KEY_LAST_CAT_MODE, G, 0, 0),
    QV_U32(LastRepFormat, KVX_KEY_LAST_REP_FORMAT, G, 0, 0),
    QV_U32(LastRepMode, KVX_KEY_LAST_REP_MODE, G, 0, 0),
    QV_U32(ChartTextColor, KVX_KEY_CHART_TEXT_COLOR, G, 0x202020, 0),
    QV_U32(ChartLineColor, KVX_KEY_CHART_LINE_COLOR, G, 0x6080A0, 0),
    QV_U32(ChartFillColor, KVX_KEY_CHART_FILL_COLOR, G, 0xC0E0F0, 0),
    QV_U32(ChartGridColor, KVX_KEY_CHART_GRID_COLOR, G, 0xC0C0C0, 0),
    QV_U32(ChartBorderColor, KVX_KEY_CHART_BORDER_COLOR, G, 0x808080, 0),
    QV_U32(ChartBackgroundColor, KVX_KEY_CHART_BACKGROUND_COLOR, G, 0xFFFFFF, 0),
    QV_U32(SearchColumns, KVX_KEY_SEARCH_COLUMNS, G, 0xFFFFFFFFu, 0),
    QV_U32(CurrentCommandId, KVX_KEY_CURRENT_COMMAND_ID, G, KVX_NO_ID, 0),
    QV_TEXT(ServerUserName, KVX_KEY_SERVER_USER_NAME, S, "vovad"),
    QV_U16(ServerControlPort, KVX_KEY_SERVER_CONTROL_PORT, S, 0),
    QV_U32(ServerLogonMode, KVX_KEY_SERVER_LOGON_MODE, S, 1, 0),
    QV_INT(EnableOsLogon, KVX_KEY_ENABLE_OS_LOGON, S, 0),
    QV_U16(WebAccessPort, KVX_KEY_WEB_ACCESS_PORT, S, 0),
    QV_INT(EnableWebServer, KVX_KEY_ENABLE_WEB_SERVER, S, 1),
    QV_TEXT(ConnectHostName, KVX_KEY_CONNECT_HOST_NAME, N, "localhost"),
    QV_TEXT(ConnectUserName, KVX_KEY_CONNECT_USER_NAME, N, "vovad"),
    QV_U16(ConnectControlPort, KVX_KEY_CONNECT_CONTROL_PORT, N, 0),
};

#undef QV_TEXT
#undef QV_U16
#undef QV_U32
#undef QV_U64
#undef QV_INT

// A secret takes two stored keys, its value and a flag that says whether it is set. The flag lets
// a copy without the value still tell "set, but held elsewhere" from "not set".
struct SecretEntry {
  const char* key;
  const char* setKey;
  uint32_t part;
  uint32_t bit;  // in m_secretsSetElsewhere
  const char* (KVP_ConfigUser::*get)() const;
  void (KVP_ConfigUser::*set)(const char*);
};

// Each bit must be unique and equal the one given to QV_SECRET_SETTER for the same secret:
// DeserializeBase sets the bit from this table, the setter clears the bit named there. The flag's
// key is the value's key with the suffix joined on at compile time. The value's key also goes into
// the encryption as bound data, so after renaming it, values sealed under the old name no longer
// open.
const SecretEntry kSecrets[] = {
    {KVX_KEY_EMAIL_PASSWORD, KVX_KEY_EMAIL_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, E, 0x1,
     &KVP_ConfigUser::GetEmailPassword, &KVP_ConfigUser::SetEmailPassword},
    {KVX_KEY_ODBC_PASSWORD, KVX_KEY_ODBC_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, E, 0x2,
     &KVP_ConfigUser::GetOdbcPassword, &KVP_ConfigUser::SetOdbcPassword},
    {KVX_KEY_SERVER_PASSWORD, KVX_KEY_SERVER_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, S, 0x4,
     &KVP_ConfigUser::GetServerPassword, &KVP_ConfigUser::SetServerPassword},
    {KVX_KEY_CONNECT_PASSWORD, KVX_KEY_CONNECT_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, N, 0x8,
     &KVP_ConfigUser::GetConnectPassword, &KVP_ConfigUser::SetConnectPassword},
};

// The folder of a log is a text leaf, its options are a child node beside it. The options accessor
// gives a pointer through which the settings are reset, read and written in place.
struct LogEntry {
  const char* directoryKey;
  const char* optionsKey;
  const char* (KVP_ConfigUser::*get)() const;
  void (KVP_ConfigUser::*set)(const char*);
  KVX_LogOptions* (KVP_ConfigUser::*options)();
};

const LogEntry kLogs[] = {
    {KVX_KEY_ERROR_LOG_DIRECTORY, KVX_KEY_ERROR_LOG_OPTIONS, &KVP_ConfigUser::GetErrorLogDirectory,
     &KVP_ConfigUser::SetErrorLogDirectory, &KVP_ConfigUser::GetErrorLogOptions},
    {KVX_KEY_TASK_LOG_DIRECTORY, KVX_KEY_TASK_LOG_OPTIONS, &KVP_ConfigUser::GetTaskLogDirectory,
     &KVP_ConfigUser::SetTaskLogDirectory, &KVP_ConfigUser::GetTaskLogOptions},
    {KVX_KEY_MESSAGE_LOG_DIRECTORY, KVX_KEY_MESSAGE_LOG_OPTIONS, &KVP_ConfigUser::GetMessageLogDirectory,
     &KVP_ConfigUser::SetMessageLogDirectory, &KVP_ConfigUser::GetMessageLogOptions},
};

struct MailEntry {
  const char* key;
  KVX_EmailOptions* (KVP_ConfigUser::*options)();
};

const MailEntry kMails[] = {
    {KVX_KEY_ERROR_NOTIFICATIONS_OPTIONS, &KVP_ConfigUser::GetErrorNotificationsOptions},
    {KVX_KEY_STATUS_NOTIFICATIONS_OPTIONS, &KVP_ConfigUser::GetStatusNotificationsOptions},
    {KVX_KEY_STATUS_REPORTS_OPTIONS, &KVP_ConfigUser::GetStatusReportsOptions},
};

// The embedded lists of the base whose stored forms hold secrets: user
// passwords are verifiers already, disk passwords are sealed.
const tagKVP_SECRET_LIST kSecretLists[] = {
    {KVX_KEY_USER_LIST, nullptr, &KVX_KvpUserList::StripSecrets},
    {KVX_KEY_NET_DISKS, &KVX_NetDiskList::VisitSecrets, &KVX_NetDiskList::StripSecrets},
};

// The names are also the keys in a stored profile: DeserializeBase looks each one up by this text,
// so a reworded option no longer finds its stored value and falls back to the number given here.
const tagKVP_ADVANCED_OPTION kAdvancedOptions[] = {
    {"Show Main Toolbar", 1},
    {"Start Minimized", 0},
    {"Save Last GUI Layout", 1},
    {"Add UTF-8 Header to Text and CSV Reports", 0},
    {"Do Not Format Disk Space in Reports", 0},
};

// Tags of the image metadata standard offered to rules, by description.
const struct {
  // Becomes the field name in m_exifTags with the tag as its value. GetExifTagDescription searches
  // the other way, so with these defaults 272 gives "Camera Model".
  const char* name;
  uint32_t tag;
} kExifTags[] = {
    {"Image Width", 256},          {"Image Height", 257},         {"Image Description", 270},
    {"Camera Make", 271},          {"Camera Model", 272},         {"Orientation", 274},
    {"Software", 305},             {"Date Time", 306},            {"Artist", 315},
    {"Copyright", 33432},          {"Exposure Time", 33434},      {"F Number", 33437},
    {"ISO Speed", 34855},          {"Date Time Original", 36867}, {"Date Time Digitized", 36868},
    {"Flash", 37385},              {"Focal Length", 37386},       {"Pixel X Dimension", 40962},
    {"Pixel Y Dimension", 40963},  {"Lens Model", 42036},
};

// The file holds 32 raw bytes. In memory the key travels as 64 hex digits, the form the cipher
// calls are given.
constexpr size_t kSecretKeySize = 32;
constexpr const char* kSecretKeyFile = "secret.key";
// sizeof counts the terminating null, so one is taken off; the rest is the number of bytes to
// compare and to skip.
constexpr size_t kSealPrefixLength = sizeof(KVX_SECRET_SEAL_PREFIX) - 1;

// The leading decimal digits of text; 0 when there are none.
uint64_t LeadingNumber(const char* text) {
  // 64 bits leave room for one more digit before the check below: value is at most 4294967295 at
  // the start of a round, so it reaches at most 42949672959.
  uint64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Too large a number ends as 4294967296, which no 32-bit tag can equal and which still counts
    // as not zero. "12ab" gives 12, "ab" gives 0.
    if (value > UINT32_MAX) return UINT32_MAX + 1ull;
  }
  return value;
}

// Gives null for a null or empty name, an unknown name and a name that belongs to a node, so
// callers can use the value without checking the type again. The field still belongs to object,
// and it can be changed although object is const; SealSecrets and SetAdvancedOption rely on that.
KVX_Field* FindLeafField(const KVX_ConfigObj* object, const char* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  KVX_Field* field = nullptr;
  if (!object->GetFieldByName(name, &field) || field->GetType() != KVX_FIELD_TYPE_LEAF) return nullptr;
  return field;
}

// Two lower-case digits for each byte, high half first: the bytes 0x0a 0xff give "0aff".
std::string ToHex(const unsigned char* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Reads the 32-byte key of folder as hex text: 1; 0 when it is missing or
// was read whole and is wrong (*exists says which); -1 when it is there but
// could not be read or is no key of this user's own (*unread says why,
// *readError the errno code): that is no damage, the key stays where it is
// and so does every secret it sealed. It is read through the one judge of
// a secret: a regular file of root's or this user's, in his own folder,
// that no one else may write or read, never a link, never waited on.
int ReadSecretKey(const std::string& path, std::string* keyText, int* exists, uint32_t* readError = nullptr,
                  std::string* unread = nullptr) {
  *exists = 0;
  // Both out pointers may be null. A code of 0 is turned into EIO, so a failure never reaches the
  // caller as "no error", and an empty reason is filled in from the code.
  const auto failRead = [readError, unread](int code, const std::string& why) {
    if (readError != nullptr) *readError = static_cast<uint32_t>(code != 0 ? code : EIO);
    if (unread != nullptr) *unread = why.empty() ? strerror(code != 0 ? code : EIO) : why;
    return -1;
  };
  KVX_OwnFileRule rule;
  rule.what = "secret key";
  rule.secret = 1;
  std::string refused;
  int fd = KVX_OpenOwnFile(path.c_str(), rule, &refused);
  if (fd < 0) {
    struct stat there;
    // lstat looks at the name itself, so a link that leads nowhere counts as present and refused,
    // not as missing. A result of 0 here would let EnsureSecretKey go on and make a new key.
    if (lstat(path.c_str(), &there) != 0 && errno == ENOENT) return 0;
    *exists = 1;
    // The code is EACCES whatever made the open fail; the exact reason is in the text.
    return failRead(EACCES, refused);
  }
  *exists = 1;
  // One byte longer than a key: a file that grows after fstat is read as 33 bytes and fails the
  // length test below, instead of passing with its first 32.
  unsigned char key[kSecretKeySize + 1];
  struct stat info;
  if (fstat(fd, &info) != 0) {
    // Saved before close, which may change errno.
    const int code = errno;
    close(fd);
    return failRead(code, std::string());
  }
  // n at -1 with code at 0 marks a file of the wrong size, which is not read at all. It passes the
  // error test below and returns 0 with *exists at 1, meaning damaged, while a failed read returns
  // -1.
  ssize_t n = -1;
  int code = 0;
  if (info.st_size == static_cast<off_t>(kSecretKeySize)) {
    do {
      // A signal may interrupt the read before any byte has arrived; that is no failure, so it is
      // tried again.
      n = read(fd, key, sizeof(key));
    } while (n < 0 && errno == EINTR);
    code = n < 0 ? errno : 0;
  }
  close(fd);
  if (n < 0 && code != 0) return failRead(code, std::string());
  if (n != static_cast<ssize_t>(kSecretKeySize)) return 0;
  *keyText = ToHex(key, kSecretKeySize);
  return 1;
}

// A damaged key file is kept aside as other damaged files are: what it
// sealed is lost either way, the file is not. 0 when it cannot be moved.
int KeepKeyAside(const std::string& path) {
  char aside[KVX_PATH_SIZE];
  if (!KVX_KeepFileAside(path.c_str(), aside, sizeof(aside))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVP_ConfigUser: damaged secret key left as it is - %s", path.c_str());
    return 0;
  }
  KVX_REPORT(KVX_LEVEL_WARNING, "KVP_ConfigUser: damaged secret key kept as %s", aside);
  return 1;
}

// The key of folder, made (0600) when there is none; a damaged one is kept
// aside first.
int EnsureSecretKey(const std::string& folder, std::string* keyText) {
  std::string path = folder + "/" + kSecretKeyFile;
  int exists = 0;
  std::string unread;
  const int found = ReadSecretKey(path, keyText, &exists, nullptr, &unread);
  if (found > 0) return 1;
  // An unreadable key must not be replaced: what it sealed could still be opened once the file is
  // readable again, but not with a new key.
  if (found < 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVP_ConfigUser: the secret key %s cannot be read: %s; it is left as it is",
               path.c_str(), unread.c_str());
    return 0;
  }
  // While the damaged file keeps its name, linkat below would find the name taken and the last
  // read would meet the same damaged file, so there is no point in going on.
  if (exists && !KeepKeyAside(path)) return 0;
  unsigned char key[kSecretKeySize];
  size_t filled = 0;
  while (filled < sizeof(key)) {
    // getrandom may return fewer bytes than asked for or be interrupted, so the loop goes on until
    // all 32 bytes are filled.
    ssize_t n = getrandom(key + filled, sizeof(key) - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    filled += static_cast<size_t>(n);
  }
  // Written under a temporary name and linked into place, so a reader never
  // sees half a key and two processes never replace each other's key.
  // The link is made from the held descriptor, so only the file written
  // here can become the key, whatever the temporary's name holds by then.
  std::string temporary = folder + "/." + kSecretKeyFile + ".tmp-XXXXXX";
  // mkstemp writes the real name over the X's in the string's own buffer, so temporary holds the
  // name of the created file from here on.
  int fd = mkstemp(temporary.data());
  if (fd < 0) return 0;
  struct stat held;
  // The order matters and the chain stops at the first failure. The mode is set before any key
  // byte is written, and fsync pushes the contents to disk before the final name can lead to them.
  // A short write counts as a failure.
  int ok = fstat(fd, &held) == 0 && fchmod(fd, 0600) == 0 &&
           write(fd, key, sizeof(key)) == static_cast<ssize_t>(sizeof(key)) && fsync(fd) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The entry under /proc/self/fd is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat
  // name the file behind it. EEXIST is no failure: another process has put its key there first,
  // and linkat, unlike rename, leaves that one in place.
  if (ok && linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0 && errno != EEXIST) ok = 0;
  struct stat named;
  if (lstat(temporary.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    unlink(temporary.c_str());
  // close stands first so that it runs even when ok is already 0. An error it returns makes the
  // whole step fail.
  ok = (close(fd) == 0) && ok;
  if (!ok) return 0;
  // The key is read back by name instead of being taken from the bytes made above. If another
  // process was first, its key is the one on disk, and both must seal with the same one.
  return ReadSecretKey(path, keyText, &exists) > 0 ? 1 : 0;
}

}  // namespace

// Returns 1 only for a key that is there but cannot be read; a good, a missing and a damaged key
// all give 0, as does a null folder. UnsealSecrets has no return value and empties what it cannot
// open, so a loader that wants to refuse such a profile has to ask here.
int KVX_SecretKeyReadError(const char* folder, uint32_t* readError) {
  if (folder == nullptr) return 0;
  std::string key;
  int exists = 0;
  uint32_t code = 0;
  std::string unread;
  const std::string path = std::string(folder) + "/" + kSecretKeyFile;
  if (ReadSecretKey(path, &key, &exists, &code, &unread) >= 0) return 0;
  KVX_REPORT(KVX_LEVEL_ERROR, "The secret key %s cannot be read: %s; it is left as it is, and so is every secret it "
             "sealed", path.c_str(), unread.c_str());
  if (readError != nullptr) *readError = code;
  return 1;
}

namespace {

// Seals a leaf in place as "$qv1$" + hex; aad binds the value to its field.
int SealField(const std::string& key, const std::string& aad, KVX_Field* field) {
  // The aad is the field's own key, or the list and key for an item in a list. Opening needs the
  // same text, so a sealed value copied to a field with another name does not open. The leaf is
  // changed only once encryption has succeeded; after a failure there it still holds the plain
  // value, so the caller must not store the tree.
  std::string sealed;
  if (!KVX_AesGcmEncryptHex(key.c_str(), aad.data(), aad.size(), field->GetValue(), field->GetValueLength(),
                            &sealed))
    return 0;
  sealed.insert(0, KVX_SECRET_SEAL_PREFIX);
  return field->SetValueText(sealed.data(), static_cast<uint32_t>(sealed.size()));
}

// Opens a sealed leaf in place (key null: none to open it with); a value
// without the marker stays as it is. 0 when it could not be opened: it is
// then empty.
int UnsealField(const std::string* key, const std::string& aad, KVX_Field* field) {
  const char* value = field->GetValue();
  // A value without the marker counts as plain text and as success, so a tree that was never
  // sealed can be read as well. strncmp stops at the end of a value shorter than the marker.
  if (strncmp(value, KVX_SECRET_SEAL_PREFIX, kSealPrefixLength) != 0) return 1;
  std::string plain;
  int ok = key != nullptr && KVX_AesGcmDecryptHex(key->c_str(), aad.data(), aad.size(), value + kSealPrefixLength,
                                                  field->GetValueLength() - kSealPrefixLength, &plain);
  if (!ok) plain.clear();
  // Written after a failure too, then with no text, so the sealed hex never reaches a setter as if
  // it were the password itself.
  field->SetValueText(plain.data(), static_cast<uint32_t>(plain.size()));
  return ok;
}

// Handed through the void pointer of the list visitors. key is null when there is none to open
// with, but is always set for sealing. list names the list being visited and changes from one
// visit to the next.
struct SealContext {
  const std::string* key;
  const char* list;
};

// List "A" and key "B" give "A.B". Sealing and opening both take the text from here; if they
// differed, no list item would open.
std::string ListFieldName(const char* list, const char* key) { return std::string(list) + "." + key; }

int SealListField(KVX_Field* field, const char* key, void* context) {
  auto* seal = static_cast<SealContext*>(context);
  // Returns 0 on failure, while UnsealListField returns 1 either way: a save must not go on with a
  // secret left in plain text, but a load can go on with an empty one.
  if (SealField(*seal->key, ListFieldName(seal->list, key), field)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "KVP_ConfigUser::SealSecrets: cannot seal %s", ListFieldName(seal->list, key).c_str());
  return 0;
}

int UnsealListField(KVX_Field* field, const char* key, void* context) {
  auto* seal = static_cast<SealContext*>(context);
  if (UnsealField(seal->key, ListFieldName(seal->list, key), field)) return 1;
  // The file is the holder itself: an item must not claim a secret it lost.
  KVX_ConfigObj* item = field->GetParent();
  KVX_Field* flag = nullptr;
  // The flag is a leaf next to the value, inside the same item, named like the flags in kSecrets:
  // the value's key plus the suffix.
  std::string flagName = std::string(key) + KVX_KEY_SECRET_SET_SUFFIX;
  if (item != nullptr && item->GetFieldByName(flagName.c_str(), &flag) && flag->GetType() == KVX_FIELD_TYPE_LEAF)
    flag->SetValueInt(0);
  KVX_REPORT(KVX_LEVEL_WARNING, "KVP_ConfigUser::LoadConfig: cannot unseal %s; it is left empty",
             ListFieldName(seal->list, key).c_str());
  return 1;
}

// Calls fn with the stored node of each secret-holding list present in
// object: the base's, then the further ones. Stops at the first 0.
template <typename Fn>
int ForEachSecretList(KVX_ConfigObj* object, const tagKVP_SECRET_LIST* lists, size_t count, Fn fn) {
  // A list that object does not hold counts as done, and fn is called only for a node that was
  // found.
  auto one = [&](const tagKVP_SECRET_LIST& list) {
    KVX_ConfigObj* node = nullptr;
    return !object->GetConfigObj(list.key, &node) || fn(node, list);
  };
  for (const tagKVP_SECRET_LIST& list : kSecretLists)
    if (!one(list)) return 0;
  // lists may be null whatever count says; then only the base's lists are visited.
  for (size_t i = 0; lists != nullptr && i < count; ++i)
    if (!one(lists[i])) return 0;
  return 1;
}

}  // namespace

KVP_ConfigUser::KVP_ConfigUser(KVP_Config* config, KVX_ConfigObj* options)
    : m_config(config),
      m_options(options),
      m_errorNotificationsOptions(9, 615, 64),
      m_statusNotificationsOptions(9, 615, 64),
      m_statusReportsOptions(9, 615, 64),
      m_advancedOptions(KVX_KEY_ADVANCED_OPTIONS),
      m_exifTags(KVX_KEY_EXIF_TAGS),
      m_rules(std::make_unique<KVX_SearchRuleList>(this)),
      m_excludeDirs(KVX_KEY_EXCLUDE_DIRS) {
  // Starts with all parts at their defaults, secrets and the lists that hold them included. The
  // log folders are worked out from the profile folder known at this moment; Init sets the file
  // name later and does not work them out again.
  SetBaseDefaults(KVX_CFG_PART_ALL, 1);
  m_valid = m_crashLog.IsValid();
}

// The list holds bare pointers to shortcuts this object owns, so they have to be destroyed before
// the members go.
KVP_ConfigUser::~KVP_ConfigUser() { ClearShortcuts(); }

// Finds no command for any key and leaves out untouched.
int KVP_ConfigUser::GetCommandByKey(const char* /*key*/, KVP_Command** /*out*/) { return 0; }

const char* KVP_ConfigUser::GetKeyDescription(uint32_t /*commandId*/) { return ""; }

// outCount gets the full number even when records is null or too short, so a caller can ask for
// the size first. The result is 1 only when all were copied: with the five options above and a
// capacity of 3, three are copied, *outCount is 5 and the result is 0.
int KVP_ConfigUser::GetDefaultAdvancedOptions(uint32_t /*productType*/, tagKVP_ADVANCED_OPTION* records,
                                              uint32_t capacity, uint32_t* outCount) {
  constexpr uint32_t count = sizeof(kAdvancedOptions) / sizeof(kAdvancedOptions[0]);
  uint32_t copied = 0;
  for (; records != nullptr && copied < capacity && copied < count; ++copied) records[copied] = kAdvancedOptions[copied];
  if (outCount != nullptr) *outCount = count;
  return copied == count ? 1 : 0;
}

int KVP_ConfigUser::Init(KVP_Config* config, const char* profile, uint32_t* error) {
  // A null config keeps the one given to the constructor.
  if (config != nullptr) m_config = config;
  char path[KVX_PATH_SIZE];
  if (!KVX_BuildAppFilePath(profile != nullptr ? profile : "profile", ".qvx", path, sizeof(path), error))
    return 0;
  // A path that does not fit is refused rather than cut, because a cut path would name another
  // file. A length equal to the member's size is refused too, since the terminating null needs a
  // byte.
  if (strlen(path) >= sizeof(m_configFileName)) {
    if (error != nullptr) *error = ENAMETOOLONG;
    return 0;
  }
  SetConfigFileName(path);
  return 1;
}

int KVP_ConfigUser::GetProfileFolder(char* buffer, size_t size) const {
  // With no file name set yet, the application's root folder is used instead. The error code of
  // that search is dropped, so callers learn only that there is no folder.
  if (m_configFileName[0] != 0) return KVX_GetDirName(m_configFileName, buffer, size);
  uint32_t error = 0;
  return KVX_ResolveAppRootDir(KVX_GetAppKind(), buffer, size, &error);
}

uint32_t KVP_ConfigUser::GetProductType() const {
  return m_config != nullptr ? m_config->GetProductType() : KVX_NO_ID;
}

void KVP_ConfigUser::ClearShortcuts() {
  // The shortcuts are reached through the list's items, so they are destroyed before Clear drops
  // the items.
  for (KVX_KeyCommandList::Item* item = m_shortcuts.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Destroy();
  m_shortcuts.Clear();
}

// Resets only the parts in the mask. clearSecrets is 1 for a full reset and 0 ahead of a read,
// where DeserializeBase decides from the tree whether each secret is replaced, cleared or kept.
void KVP_ConfigUser::SetBaseDefaults(uint32_t parts, int clearSecrets) {
  for (const Entry& entry : kEntries) {
    if ((entry.part & parts) == 0) continue;
    switch (entry.kind) {
      case kText: (this->*entry.setText)(entry.defText); break;
      case kU16: (this->*entry.setU16)(static_cast<uint16_t>(entry.defNumber)); break;
      case kU32: (this->*entry.setU32)(static_cast<uint32_t>(entry.defNumber)); break;
      case kU64: (this->*entry.setU64)(entry.defNumber); break;
      case kInt: (this->*entry.setInt)(static_cast<int>(entry.defNumber)); break;
    }
  }
  // Setting the empty text also clears the secret's bit in m_secretsSetElsewhere, so after a full
  // reset SerializeBase writes it as not set.
  if (clearSecrets)
    for (const SecretEntry& secret : kSecrets)
      if (secret.part & parts) (this->*secret.set)("");
  if (parts & KVX_CFG_PART_LOGS) {
    char folder[KVX_PATH_SIZE];
    std::string logs;
    // For a profile in /a/b the log folders become /a/b/logs. If the folder cannot be found, logs
    // stays empty and so do the three log folders.
    if (GetProfileFolder(folder, sizeof(folder))) logs = std::string(folder) + "/logs";
    for (const LogEntry& log : kLogs) {
      (this->*log.set)(logs.c_str());
      (this->*log.options)()->SetDefaults();
    }
    for (const MailEntry& mail : kMails) *(this->*mail.options)() = KVX_EmailOptions(9, 615, 64);
  }
  if (parts & KVX_CFG_PART_SERVER) {
    ClearShortcuts();
    m_advancedOptions.Clear();
    tagKVP_ADVANCED_OPTION options[16];
    uint32_t count = 0;
    GetDefaultAdvancedOptions(GetProductType(), options, 16, &count);
    // count is the number of options there are, not the number copied, so the loop needs the bound
    // of 16 as well. The array and both bounds have to grow together if the option table ever
    // passes 16.
    for (uint32_t i = 0; i < count && i < 16; ++i) m_advancedOptions.AddField(options[i].name, options[i].value, 0);
  }
  if (parts & KVX_CFG_PART_PLUGINS) {
    m_pluginList.ClearAll();
    m_exifTags.Clear();
    for (const auto& tag : kExifTags) m_exifTags.AddField(tag.name, tag.tag, 0);
    ResetRuleList(m_rules.get());
    m_excludeDirs.Clear();
  }
  if (parts & KVX_CFG_PART_COUNTERS) m_inputStats.ClearAll();
  // Items of these lists keep their secrets when a stripped copy comes back,
  // so only a full reset empties them; a read replaces them item by item.
  if (clearSecrets && (parts & KVX_CFG_PART_USERS)) m_userList.ClearAll();
  if (clearSecrets && (parts & KVX_CFG_PART_NET_DISKS)) m_netDisks.ClearAll();
}

// Writes all parts, with the secrets in plain text. SealSecrets is the next step for a tree that
// is to be stored, StripSecretFields for one that is to leave without them. After a result of 0
// the object stays partly filled.
int KVP_ConfigUser::SerializeBase(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  for (const Entry& entry : kEntries) {
    // Starts at 0, so a kind without a case makes the write fail instead of leaving its setting
    // out unnoticed.
    int ok = 0;
    switch (entry.kind) {
      case kText: ok = object->AddField(entry.key, (this->*entry.getText)(), 0); break;
      case kU16: ok = object->AddField(entry.key, (this->*entry.getU16)(), 0); break;
      case kU32: ok = object->AddField(entry.key, (this->*entry.getU32)(), 0); break;
      case kU64: ok = object->AddField(entry.key, (this->*entry.getU64)(), 0); break;
      case kInt: ok = object->AddField(entry.key, (this->*entry.getInt)(), 0); break;
    }
    if (!ok) return 0;
  }
  for (const SecretEntry& secret : kSecrets) {
    const char* value = (this->*secret.get)();
    // A copy that came without the value writes an empty value with the flag at 1. The holder's
    // DeserializeBase reads that pair as "keep what you have", so the secret survives the round
    // trip.
    int isSet = (value[0] != 0 || (m_secretsSetElsewhere & secret.bit) != 0) ? 1 : 0;
    if (!object->AddField(secret.key, value, 0) || !object->AddField(secret.setKey, isSet, 0)) return 0;
  }
  // The accessors for the options are not const because the same pointers are used for reading a
  // tree. Here they are used only to serialize.
  KVP_ConfigUser* self = const_cast<KVP_ConfigUser*>(this);
  for (const LogEntry& log : kLogs) {
    KVX_ConfigObj* node = nullptr;
    if (!object->AddField(log.directoryKey, (this->*log.get)(), 0) ||
        (node = object->AddConfigObj(log.optionsKey)) == nullptr || !(self->*log.options)()->Serialize(node))
      return 0;
  }
  for (const MailEntry& mail : kMails) {
    KVX_ConfigObj* node = object->AddConfigObj(mail.key);
    if (node == nullptr || !(self->*mail.options)()->Serialize(node)) return 0;
  }
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_KEYBOARD_SHORTCUTS);
  if (node == nullptr || !SerializeShortcuts(node)) return 0;
  node = object->AddConfigObj(KVX_KEY_PLUGIN_LIST);
  if (node == nullptr || !m_pluginList.Serialize(node)) return 0;
  // The tree gets a copy of its own, so m_advancedOptions stays with this object. Once AddField
  // succeeds the copy belongs to the tree; until then it has to be destroyed here.
  KVX_ConfigObj* advanced = new (std::nothrow) KVX_ConfigObj(m_advancedOptions);
  if (advanced == nullptr || !object->AddField(advanced)) {
    if (advanced != nullptr) advanced->Destroy();
    return 0;
  }
  for (const KVX_ConfigObj* stored : {&m_exifTags, &m_excludeDirs}) {
    KVX_ConfigObj* copy = new (std::nothrow) KVX_ConfigObj(*stored);
    if (copy == nullptr || !object->AddField(copy)) {
      if (copy != nullptr) copy->Destroy();
      return 0;
    }
  }
  return (node = object->AddConfigObj(KVX_KEY_RULES)) != nullptr && m_rules->Serialize(node) &&
         (node = object->AddConfigObj(KVX_KEY_INPUT_STATS)) != nullptr && m_inputStats.Serialize(node) &&
         (node = object->AddConfigObj(KVX_KEY_USER_LIST)) != nullptr && m_userList.Serialize(node) &&
         (node = object->AddConfigObj(KVX_KEY_NET_DISKS)) != nullptr && m_netDisks.Serialize(node);
}

namespace {

// A text inside a stored list: the path of nodes from the profile's root to
// the item ("*" = every node at that level), the item's key and the most
// bytes the item may keep. Each is read by its item's Deserialize into a
// record of that size or more, which would cut a longer text. A rule list
// (ruleTree) holds the key in its own node and in each rule of its "Rules"
// node, nested lists included, as its reader takes them. A plain text
// holds no control character either, as every other door of it judges.
struct ListText {
  // The first null ends the path. A row may use all four steps, so the walk also ends at depth 4
  // without looking for a null.
  const char* nodes[4];
  const char* key;
  // Counted without the terminating null, hence the "- 1" on the record sizes in the rows.
  size_t limit;
  bool ruleTree = false;
  bool plain = false;
};

const char kRuleName[] = "RuleName";

// The row for the user list, for example, checks the UserName leaf of every User node below that
// list. A limit has to follow the size of the record its text is read into, and a new text in a
// stored list needs a row of its own to be checked.
const ListText kListTexts[] = {
    {{KVX_KEY_ERROR_NOTIFICATIONS_OPTIONS}, KVX_KEY_SUBJECT, KVX_NAME_SIZE - 1},
    {{KVX_KEY_STATUS_NOTIFICATIONS_OPTIONS}, KVX_KEY_SUBJECT, KVX_NAME_SIZE - 1},
    {{KVX_KEY_STATUS_REPORTS_OPTIONS}, KVX_KEY_SUBJECT, KVX_NAME_SIZE - 1},
    {{KVX_KEY_USER_LIST, "User"}, "UserName", KVX_NAME_SIZE - 1, false, true},
    // A share's local name is one folder name under the mounts.
    {{KVX_KEY_NET_DISKS, "NetDisk"}, "DriveLetter", KVX_NAME_MAX_BYTES},
    {{KVX_KEY_NET_DISKS, "NetDisk"}, "ShareName", KVX_NAME_SIZE - 1},
    {{KVX_KEY_NET_DISKS, "NetDisk"}, "UserName", KVX_NAME_SIZE - 1},
    {{KVX_KEY_NET_SHARES, "NetShare"}, "DriveLetter", KVX_NAME_MAX_BYTES},
    {{KVX_KEY_NET_SHARES, "NetShare"}, "ShareName", KVX_NAME_SIZE - 1},
    {{KVX_KEY_NET_SHARES, "NetShare"}, "UserName", KVX_NAME_SIZE - 1},
    {{KVX_KEY_SOUND_LIST, "*"}, KVX_KEY_FILE_NAME, KVX_PATH_SIZE - 1},
    {{KVX_KEY_PERIODIC_JOBS, "PeriodicJob"}, "JobName", KVX_NAME_SIZE - 1},
    {{KVX_KEY_PERIODIC_JOBS, "PeriodicJob"}, "TimeOfDay", KVX_NAME_SIZE - 1},
    {{KVX_KEY_SPACE_MONITORS, "SpaceMon"}, "Path", KVX_PATH_SIZE - 1, false, true},
    {{KVX_KEY_SPACE_MONITORS, "SpaceMon", "ActionList", "SpaceMonAction"}, "EmailAddress", KVX_NAME_SIZE - 1},
    {{KVX_KEY_SPACE_MONITORS, "SpaceMon", "ActionList", "SpaceMonAction"}, "CommandName", KVX_NAME_SIZE - 1},
    {{KVX_KEY_PLUGIN_LIST, "*"}, KVX_KEY_MODULE_NAME, KVX_NAME_SIZE - 1},
    {{KVX_KEY_PLUGIN_LIST, "*"}, KVX_KEY_FILE_NAME, KVX_NAME_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_NAME, KVX_NAME_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_SHORTCUT, KVX_NAME_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_REPORT_TITLE, KVX_NAME_SIZE - 1, false, true},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_HOST_NAME, KVX_NAME_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_SAVE_REPORT_FILE, KVX_PATH_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_SEND_REPORT_ADDRESS, KVX_NAME_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEND_REPORT_OPTIONS}, KVX_KEY_SUBJECT, KVX_NAME_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_ACTION_LIST, KVX_KEY_ACTION}, KVX_KEY_COND_DIR,
     KVX_PATH_SIZE - 1},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_ACTION_LIST, KVX_KEY_ACTION}, KVX_KEY_ACTION_VALUE,
     KVX_PATH_SIZE - 1},
    // The names of the rules: the profile's, each custom list's (every node
    // under CustomRules is one list) and each command's.
    {{KVX_KEY_RULES}, kRuleName, KVX_RULE_NAME_SIZE - 1, true},
    {{KVX_KEY_CUSTOM_RULES, "*"}, kRuleName, KVX_RULE_NAME_SIZE - 1, true},
    {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEARCH_RULES}, kRuleName, KVX_RULE_NAME_SIZE - 1, true},
};

// 1 when the stored rule is a rule list, whose "Rules" node its reader reads.
int IsStoredRuleList(const KVX_ConfigObj* rule) {
  // A rule without a RuleType field is not a list, whatever nodes it holds.
  uint32_t type = 0;
  return rule->GetField("RuleType", &type) && type == KVX_RULE_LIST;
}

// 1 when every key leaf of the nodes below object along nodes[depth...]
// fits; else 0 with why set, naming the text by its path ("NetDisks/NetDisk/
// DriveLetter").
int ListTextFits(const KVX_ConfigObj* object, const ListText& text, size_t depth, const std::string& path,
                 std::string* why) {
  // A null step means that object is the item itself and its leaves are to be checked; otherwise
  // step names the child nodes to go down into.
  const char* step = depth < 4 ? text.nodes[depth] : nullptr;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // The recursion passes depth on unchanged, so step is null again inside each rule. That way a
    // rule's own name is checked and, if the rule is a list as well, the rules below it too, to
    // any depth.
    if (step == nullptr && text.ruleTree && field->GetType() == KVX_FIELD_TYPE_NODE &&
        strcmp(field->GetName(), "Rules") == 0 && IsStoredRuleList(object)) {
      // Every node of a list's "Rules" is one of its rules.
      const auto* rules = static_cast<const KVX_ConfigObj*>(field);
      for (KVX_Field* rule = rules->GetHead(); rule != nullptr; rule = rule->GetNext())
        if (rule->GetType() == KVX_FIELD_TYPE_NODE &&
            !ListTextFits(static_cast<const KVX_ConfigObj*>(rule), text, depth,
                          path + "Rules/" + rule->GetName() + "/", why))
          return 0;
      continue;
    }
    if (step == nullptr) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || strcmp(field->GetName(), text.key) != 0) continue;
      // strlen counts bytes, not characters, as the record's size does. The limit itself still
      // fits: with a limit of 10, ten bytes pass and eleven do not.
      if (strlen(field->GetValue()) > text.limit) {
        if (why != nullptr) *why = KVX_TooLongText((path + text.key).c_str(), text.limit, "bytes");
        return 0;
      }
      // An empty answer means there is nothing to object to. The name passed in is the full path,
      // so the message can tell which text is meant.
      const std::string odd = text.plain ? KVX_JudgeName((path + text.key).c_str(), field->GetValue()) : "";
      if (odd.empty()) continue;
      if (why != nullptr) *why = odd;
      return 0;
    }
    // Leaves and nodes with other names are passed over, so a tree without this path passes. All
    // siblings with the same name are walked, not just the first.
    if (field->GetType() != KVX_FIELD_TYPE_NODE || (strcmp(step, "*") != 0 && strcmp(field->GetName(), step) != 0))
      continue;
    if (!ListTextFits(static_cast<const KVX_ConfigObj*>(field), text, depth + 1,
                      path + field->GetName() + "/", why))
      return 0;
  }
  return 1;
}

}  // namespace

// Stops at the first text that does not fit. why may be null and is written only then; a null
// object passes. DeserializeBase does not report a scalar text that is too long, so a caller who
// wants it refused has to ask here first.
int KVP_CheckConfigTextLengths(const KVX_ConfigObj* object, std::string* why) {
  if (object == nullptr) return 1;
  // The same records DeserializeBase fills, with their sizes.
  auto fits = [&](const char* key, size_t limit) {
    // A key that is absent, or that names a node, has nothing to measure and passes.
    const KVX_Field* field = FindLeafField(object, key);
    if (field == nullptr || field->GetValue() == nullptr || strlen(field->GetValue()) <= limit) return true;
    if (why != nullptr) *why = KVX_TooLongText(key, limit, "bytes");
    return false;
  };
  // A data source name ODBC does not take: every form refuses it, and a
  // server holding one has no reports database.
  if (!fits(KVX_KEY_ODBC_DATA_SOURCE, KVX_SQL_MAX_DSN_BYTES)) return 0;
  // This judges the data source name a second time, by the general size, so that name has to meet
  // both limits.
  for (const Entry& entry : kEntries)
    if (entry.kind == kText && !fits(entry.key, KVX_NAME_SIZE - 1)) return 0;
  for (const LogEntry& log : kLogs)
    if (!fits(log.directoryKey, KVX_PATH_SIZE - 1)) return 0;
  // The analysis profile's reports folder, read into a path record too.
  if (!fits(KVX_KEY_REPORTS_DIRECTORY, KVX_PATH_SIZE - 1)) return 0;
  for (const ListText& text : kListTexts)
    if (!ListTextFits(object, text, 0, "", why)) return 0;
  return 1;
}

// Reads only the parts in the mask and leaves the others as they are. A 0 from one of the later
// lists comes after settings have already changed, so the object is then partly read.
int KVP_ConfigUser::DeserializeBase(const KVX_ConfigObj* object, uint32_t parts) {
  if (object == nullptr) return 0;
  // Has to come before the reads: each read below calls its setter only when the key is found, and
  // otherwise relies on the default put there now. Secrets are left alone, since the tree may not
  // bring their values.
  SetBaseDefaults(parts, 0);
  for (const Entry& entry : kEntries) {
    if ((entry.part & parts) == 0) continue;
    switch (entry.kind) {
      case kText: {
        char text[KVX_NAME_SIZE];
        if (object->GetField(entry.key, text, sizeof(text))) (this->*entry.setText)(text);
        break;
      }
      case kU16: {
        uint16_t value = 0;
        if (object->GetField(entry.key, &value)) (this->*entry.setU16)(value);
        break;
      }
      case kU32: {
        uint32_t value = 0;
        // A limit of 3 takes 0 to 2, and a stored 3 leaves the default in place. With a limit of 0
        // any value that can be read is taken.
        if (object->GetField(entry.key, &value) && (entry.limit == 0 || value < entry.limit))
          (this->*entry.setU32)(value);
        break;
      }
      case kU64: {
        uint64_t value = 0;
        if (object->GetField(entry.key, &value)) (this->*entry.setU64)(value);
        break;
      }
      case kInt: {
        int value = 0;
        if (object->GetField(entry.key, &value)) (this->*entry.setInt)(value);
        break;
      }
    }
  }
  for (const SecretEntry& secret : kSecrets) {
    if ((secret.part & parts) == 0) continue;
    int isSet = 0;
    // A value that is not empty is taken. With none, a flag of 0 clears the secret, and a flag of
    // 1 keeps the one held here or, if there is none, marks it as held elsewhere. With neither
    // value nor flag the secret stays as it was.
    int hasFlag = object->GetField(secret.setKey, &isSet);
    // Whole: each record holds as much as its setting may have.
    const KVX_Field* value = FindLeafField(object, secret.key);
    if (value != nullptr && value->GetValue()[0] != 0) {
      (this->*secret.set)(value->GetValue());
    } else if (hasFlag && isSet == 0) {
      (this->*secret.set)("");
    } else if (hasFlag && (this->*secret.get)()[0] == 0) {
      // A copy without the value (a client's): it must not read as "not set"
      // when it travels back, or the holder would clear its secret.
      m_secretsSetElsewhere |= secret.bit;
    }
  }
  KVX_ConfigObj* node = nullptr;
  if (parts & KVX_CFG_PART_LOGS) {
    for (const LogEntry& log : kLogs) {
      char path[KVX_PATH_SIZE];
      if (object->GetField(log.directoryKey, path, sizeof(path))) (this->*log.set)(path);
      if (object->GetConfigObj(log.optionsKey, &node)) (this->*log.options)()->Deserialize(node);
    }
    for (const MailEntry& mail : kMails)
      if (object->GetConfigObj(mail.key, &node)) (this->*mail.options)()->Deserialize(node);
  }
  if (parts & KVX_CFG_PART_SERVER) {
    if (object->GetConfigObj(KVX_KEY_KEYBOARD_SHORTCUTS, &node)) DeserializeShortcuts(node);
    // Only options the product knows are taken, each from a leaf holding a number.
    if (object->GetConfigObj(KVX_KEY_ADVANCED_OPTIONS, &node)) {
      // Going through the known options and looking each one up in the tree means an unknown
      // stored name is never met, and an option the tree lacks keeps its default.
      for (KVX_Field* field = m_advancedOptions.GetHead(); field != nullptr; field = field->GetNext()) {
        int value = 0;
        if (node->GetField(field->GetName(), &value)) field->SetValueInt(value);
      }
    }
  }
  if (parts & KVX_CFG_PART_PLUGINS) {
    if (object->GetConfigObj(KVX_KEY_PLUGIN_LIST, &node)) m_pluginList.Deserialize(node);
    if (object->GetConfigObj(KVX_KEY_EXIF_TAGS, &node)) {
      // The stored list replaces the default tags instead of adding to them. The name is set again
      // so that SerializeBase writes the list under the key looked up here.
      m_exifTags = *node;
      m_exifTags.SetName(KVX_KEY_EXIF_TAGS);
    }
    // One leaf per directory, named by the path.
    if (object->GetConfigObj(KVX_KEY_EXCLUDE_DIRS, &node))
      for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext())
        if (field->GetType() == KVX_FIELD_TYPE_LEAF && field->GetName()[0] != 0)
          m_excludeDirs.AddField(field->GetName(), "", 0);
    // An empty node is a list without rules (profiles of earlier versions).
    if (object->GetConfigObj(KVX_KEY_RULES, &node) && node->GetFieldCount() > 0 && !m_rules->Deserialize(node))
      return 0;
  }
  // Statistics that are there but cannot be read fail the whole call; when the tree has none, the
  // cleared ones stand.
  if ((parts & KVX_CFG_PART_COUNTERS) && object->GetConfigObj(KVX_KEY_INPUT_STATS, &node) &&
      !m_inputStats.Deserialize(node))
    return 0;
  // Without a stored list the items go (defaults), with one they are replaced
  // by its items, each keeping the secret the object does not bring.
  if (parts & KVX_CFG_PART_USERS) {
    if (!object->GetConfigObj(KVX_KEY_USER_LIST, &node)) m_userList.ClearAll();
    else if (!m_userList.Deserialize(node)) return 0;
  }
  if (parts & KVX_CFG_PART_NET_DISKS) {
    if (!object->GetConfigObj(KVX_KEY_NET_DISKS, &node)) m_netDisks.ClearAll();
    else if (!m_netDisks.Deserialize(node)) return 0;
  }
  return 1;
}

void KVP_ConfigUser::ResetRuleList(KVX_SearchRuleList* list) {
  // Puts back the list's own logic, match setting and name along with its rules, so nothing of an
  // earlier rule set stays in force.
  list->ClearAll();
  list->SetRuleLogic(KVX_LOGIC_OR);
  list->SetMatchRequired(0);
  list->SetRuleName("");
}

void KVP_ConfigUser::StripSecretFields(KVX_ConfigObj* object, const tagKVP_SECRET_LIST* lists, size_t count) {
  if (object == nullptr) return;
  for (const SecretEntry& secret : kSecrets) {
    // Only the value goes; the flag under setKey stays, so the receiver still learns that a secret
    // is set. The loop also removes further fields of the same name. RemoveField takes a field out
    // of the object, and it is then destroyed here.
    KVX_Field* field = nullptr;
    while (object->GetFieldByName(secret.key, &field) && object->RemoveField(secret.key)) field->Destroy();
  }
  ForEachSecretList(object, lists, count, [](KVX_ConfigObj* node, const tagKVP_SECRET_LIST& list) {
    list.strip(node);
    return 1;
  });
}

// After a 0 some values may be sealed and others still plain, so the tree must not be stored. The
// result is 0 as well when the key cannot be had, even if the tree holds no secret.
int KVP_ConfigUser::SealSecrets(KVX_ConfigObj* object, const char* folder, const tagKVP_SECRET_LIST* lists,
                                size_t count) {
  if (object == nullptr || folder == nullptr) return 0;
  std::string key;
  int haveKey = EnsureSecretKey(folder, &key);
  for (const SecretEntry& secret : kSecrets) {
    KVX_Field* field = FindLeafField(object, secret.key);
    // An empty secret is left empty, without the marker, so it still reads as having no value.
    if (field == nullptr || field->GetValueLength() == 0) continue;
    // Without a key the loop still runs up to the first secret that has a value, so the report can
    // name what could not be sealed.
    if (!haveKey || !SealField(key, secret.key, field)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVP_ConfigUser::SealSecrets: cannot seal %s", secret.key);
      return 0;
    }
  }
  if (!haveKey) return 0;
  SealContext context{&key, nullptr};
  return ForEachSecretList(object, lists, count, [&context](KVX_ConfigObj* node, const tagKVP_SECRET_LIST& list) {
    if (list.visit == nullptr) return 1;
    // Set anew for each list, because the list's key is part of the text its values are bound to.
    context.list = list.key;
    return list.visit(node, &SealListField, &context);
  });
}

void KVP_ConfigUser::UnsealSecrets(KVX_ConfigObj* object, const char* folder, const tagKVP_SECRET_LIST* lists,
                                   size_t count) {
  if (object == nullptr) return;
  std::string key;
  int exists = 0;
  const std::string keyPath = folder != nullptr ? std::string(folder) + "/" + kSecretKeyFile : std::string();
  // A key that cannot be read opens nothing and is left where it is
  // (KVX_SecretKeyReadError tells the loader to refuse).
  const int found = folder != nullptr ? ReadSecretKey(keyPath, &key, &exists) : 0;
  const int haveKey = found > 0;
  // Found at the load, not left for a save that may never come.
  if (folder != nullptr && found == 0 && exists) KeepKeyAside(keyPath);
  // A value that cannot be opened does not end the loop, so the others are still recovered.
  for (const SecretEntry& secret : kSecrets) {
    KVX_Field* field = FindLeafField(object, secret.key);
    if (field == nullptr) continue;
    if (!UnsealField(haveKey ? &key : nullptr, secret.key, field))
      KVX_REPORT(KVX_LEVEL_WARNING, "KVP_ConfigUser::LoadConfig: cannot unseal %s; it is left empty", secret.key);
  }
  SealContext context{haveKey ? &key : nullptr, nullptr};
  ForEachSecretList(object, lists, count, [&context](KVX_ConfigObj* node, const tagKVP_SECRET_LIST& list) {
    if (list.visit == nullptr) return 1;
    context.list = list.key;
    // The visitor's result is dropped on purpose of the walk: one list that fails does not keep
    // the next from being opened.
    list.visit(node, &UnsealListField, &context);
    return 1;
  });
}

int KVP_ConfigUser::SerializeShortcuts(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  for (KVX_KeyCommandList::Item* item = m_shortcuts.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_KEY_COMMAND);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVP_ConfigUser::DeserializeShortcuts(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  ClearShortcuts();
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // Any node counts as a shortcut, whatever its name; leaves are passed over.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    KVX_KeyCommand shortcut;
    shortcut.Deserialize(static_cast<const KVX_ConfigObj*>(field));
    // A node without a key text is skipped and is no failure. The local object only carries the
    // values over, since AddKeyboardShortcut makes the one the list keeps.
    if (shortcut.GetKey()[0] != 0 && !AddKeyboardShortcut(shortcut.GetCmdId(), shortcut.GetKey())) return 0;
  }
  return 1;
}

int KVP_ConfigUser::AddKeyboardShortcut(uint32_t commandId, const char* key) {
  if (key == nullptr || key[0] == 0) return 0;
  // The pointer owns the shortcut until the list has taken it, so a failed add frees it here. The
  // list is given the shortcut's own key text, not the caller's, whose buffer may not last as
  // long.
  std::unique_ptr<KVX_KeyCommand> shortcut(new (std::nothrow) KVX_KeyCommand(commandId, key));
  if (!shortcut || !m_shortcuts.AddItemToTail(shortcut.get(), shortcut->GetKey())) return 0;
  // From here on ClearShortcuts destroys it; without the release it would be freed at the end of
  // this method while still in the list.
  shortcut.release();
  return 1;
}

int KVP_ConfigUser::IsKeyboardShortcutExists(uint32_t commandId) const {
  for (KVX_KeyCommandList::Item* item = m_shortcuts.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetCmdId() == commandId) return 1;
  return 0;
}

int KVP_ConfigUser::GetAdvancedOption(const char* name) const {
  KVX_Field* field = FindLeafField(&m_advancedOptions, name);
  // An unknown option reads as off. "1" is on, "0" and an empty value are off.
  return field != nullptr && LeadingNumber(field->GetValue()) != 0 ? 1 : 0;
}

int KVP_ConfigUser::SetAdvancedOption(const char* name, int value) {
  KVX_Field* field = FindLeafField(&m_advancedOptions, name);
  // Only an option already in the list can be set; an unknown name gives 0 and adds nothing.
  return field != nullptr ? field->SetValueInt(value) : 0;
}

int KVP_ConfigUser::ToggleAdvancedOption(const char* name) {
  KVX_Field* field = FindLeafField(&m_advancedOptions, name);
  if (field == nullptr) return 0;
  // The result is always 0 or 1, whatever number was there: 5 becomes 0, and the next call makes
  // it 1.
  return field->SetValueInt(LeadingNumber(field->GetValue()) == 0 ? 1 : 0);
}

const char* KVP_ConfigUser::GetExifTagDescription(uint32_t tag) const {
  for (KVX_Field* field = m_exifTags.GetHead(); field != nullptr; field = field->GetNext()) {
    // An empty value has to be skipped, since LeadingNumber would give 0 for it and match a
    // request for tag 0.
    if (!field->HasValue() || field->GetValueLength() == 0) continue;
    // The first match wins when two descriptions share a tag. The text returned belongs to the
    // field, so it must not be used after the tag list is cleared or replaced.
    if (LeadingNumber(field->GetValue()) == tag) return field->GetName();
  }
  return "Unknown";
}

// member has to be a char array: for a pointer, sizeof would give the size of the pointer, not the
// room for the text.
#define QV_TEXT_SETTER(Name, member) \
  void KVP_ConfigUser::Set##Name(const char* text) { KVX_StrnCpy(member, text, sizeof(member)); }

QV_TEXT_SETTER(ConfigFileName, m_configFileName)
QV_TEXT_SETTER(ProxyServer, m_proxyServer)
QV_TEXT_SETTER(DefaultFont, m_defaultFont)
QV_TEXT_SETTER(CaptionFont, m_captionFont)
QV_TEXT_SETTER(EmailServer, m_emailServer)
QV_TEXT_SETTER(EmailAccount, m_emailAccount)
QV_TEXT_SETTER(EmailAddress, m_emailAddress)
QV_TEXT_SETTER(OdbcDataSource, m_odbcDataSource)
QV_TEXT_SETTER(OdbcUser, m_odbcUser)
QV_TEXT_SETTER(ErrorLogDirectory, m_errorLogDirectory)
QV_TEXT_SETTER(TaskLogDirectory, m_taskLogDirectory)
QV_TEXT_SETTER(MessageLogDirectory, m_messageLogDirectory)
QV_TEXT_SETTER(ErrorNotificationsAddress, m_errorNotificationsAddress)
QV_TEXT_SETTER(StatusNotificationsAddress, m_statusNotificationsAddress)
QV_TEXT_SETTER(StatusReportsAddress, m_statusReportsAddress)
QV_TEXT_SETTER(GuiGeometry, m_guiGeometry)
QV_TEXT_SETTER(ServerUserName, m_serverUserName)
QV_TEXT_SETTER(ConnectHostName, m_connectHostName)
QV_TEXT_SETTER(ConnectUserName, m_connectUserName)

#undef QV_TEXT_SETTER

// Setting a secret here replaces whatever another copy held.
#define QV_SECRET_SETTER(Name, member, bit)                 \
  void KVP_ConfigUser::Set##Name(const char* text) {        \
    KVX_StrnCpy(member, text, sizeof(member));              \
    m_secretsSetElsewhere &= ~static_cast<uint32_t>(bit);   \
  }

QV_SECRET_SETTER(EmailPassword, m_emailPassword, 0x1)
QV_SECRET_SETTER(OdbcPassword, m_odbcPassword, 0x2)
QV_SECRET_SETTER(ServerPassword, m_serverPassword, 0x4)
QV_SECRET_SETTER(ConnectPassword, m_connectPassword, 0x8)

#undef QV_SECRET_SETTER

void KVP_ConfigUser::GetSavedProductVersion(const char* text) {
  // Stores the text. This setter shares its name with the getter, and the row in kEntries picks
  // between the two by the type of the member pointer it fills.
  KVX_StrnCpy(m_savedProductVersion, text, sizeof(m_savedProductVersion));
}
