/*
 * Holds one network disk's state and login, and moves them to and from a configuration object. A
 * password can be held here, be absent, or be known to exist only in another copy, which
 * m_passwordSetElsewhere records. Serialize() writes the password and a flag saying that one
 * exists; StripSecrets() removes the password but not the flag. Deserialize() weighs both against
 * what is held, so a stripped object can travel out and back without erasing the stored password.
 */
#include "libqvcore/model/config/KVX_NetDisk.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"

namespace {

constexpr char kDiskId[] = "DiskId";
constexpr char kStatus[] = "Status";
constexpr char kStatusCode[] = "StatusCode";
constexpr char kTotalDiskSpace[] = "TotalDiskSpace";
constexpr char kFreeDiskSpace[] = "FreeDiskSpace";
constexpr char kLastConnectTime[] = "LastConnectTime";
constexpr char kStatusString[] = "StatusString";
constexpr char kAssignDriveLetter[] = "AssignDriveLetter";
constexpr char kDriveLetter[] = "DriveLetter";
constexpr char kShareName[] = "ShareName";
constexpr char kUseCustomLogin[] = "UseCustomLogin";
constexpr char kUserName[] = "UserName";
constexpr char kPassword[] = "Password";
constexpr char kPasswordSet[] = "Password" KVX_KEY_SECRET_SET_SUFFIX;

}  // namespace

KVX_NetDisk::KVX_NetDisk() = default;

KVX_NetDisk::~KVX_NetDisk() = default;

KVX_NetDisk::KVX_NetDisk(const KVX_NetDisk& other) : KVX_Object(), m_progress(other.m_progress) {
  *this = other;
}

// The base class's assignment is not called, and m_valid is copied by hand. A new member must be
// added here too, or copies will lack it. The buffers are copied whole, terminator included.
KVX_NetDisk& KVX_NetDisk::operator=(const KVX_NetDisk& other) {
  if (this == &other) return *this;
  m_valid = other.m_valid;
  m_diskId = other.m_diskId;
  m_status = other.m_status;
  m_statusCode = other.m_statusCode;
  m_totalDiskSpace = other.m_totalDiskSpace;
  m_freeDiskSpace = other.m_freeDiskSpace;
  m_lastConnectTime = other.m_lastConnectTime;
  memcpy(m_statusString, other.m_statusString, sizeof(m_statusString));
  m_assignDriveLetter = other.m_assignDriveLetter;
  memcpy(m_driveLetter, other.m_driveLetter, sizeof(m_driveLetter));
  memcpy(m_shareName, other.m_shareName, sizeof(m_shareName));
  m_useCustomLogin = other.m_useCustomLogin;
  memcpy(m_userName, other.m_userName, sizeof(m_userName));
  memcpy(m_password, other.m_password, sizeof(m_password));
  m_passwordSetElsewhere = other.m_passwordSetElsewhere;
  m_progress = other.m_progress;
  return *this;
}

void KVX_NetDisk::SetStatusString(const char* text) {
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}
void KVX_NetDisk::SetDriveLetter(const char* text) { KVX_StrnCpy(m_driveLetter, text, sizeof(m_driveLetter)); }
void KVX_NetDisk::SetShareName(const char* text) { KVX_StrnCpy(m_shareName, text, sizeof(m_shareName)); }
void KVX_NetDisk::SetUserName(const char* text) { KVX_StrnCpy(m_userName, text, sizeof(m_userName)); }

// Setting a password, even an empty one, settles the question for this object, so the elsewhere
// mark is cleared.
void KVX_NetDisk::SetPassword(const char* text) {
  KVX_StrnCpy(m_password, text, sizeof(m_password));
  m_passwordSetElsewhere = 0;
}

// Several statuses share an icon: 26 looks like 1, and 27 like 10, the status Deserialize() starts
// from. An unlisted status gets the ask icon.
const char* KVX_NetDisk::GetStatusIcon() const {
  switch (m_status) {
    case 0: return ":/images/error_16px.png";
    case 1:
    case 26: return ":/images/ready_16px.png";
    case 10:
    case 27: return ":/images/idle_16px.png";
    case 11: return ":/images/bar_16px.png";
    default: return ":/images/ask_16px.png";
  }
}

int KVX_NetDisk::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  // The chain stops at the first field that cannot be added, leaving the earlier ones in the
  // object. The closing flag is 1 for a password held here or only elsewhere.
  return object->AddField(kDiskId, m_diskId, 0) && object->AddField(kStatus, m_status, 0) &&
         object->AddField(kStatusCode, m_statusCode, 0) && object->AddField(kTotalDiskSpace, m_totalDiskSpace, 0) &&
         object->AddField(kFreeDiskSpace, m_freeDiskSpace, 0) &&
         object->AddField(kLastConnectTime, m_lastConnectTime, 0) &&
         object->AddField(kStatusString, m_statusString, 0) &&
         object->AddField(kAssignDriveLetter, m_assignDriveLetter, 0) &&
         object->AddField(kDriveLetter, m_driveLetter, 0) && object->AddField(kShareName, m_shareName, 0) &&
         object->AddField(kUseCustomLogin, m_useCustomLogin, 0) && object->AddField(kUserName, m_userName, 0) &&
         object->AddField(kPassword, m_password, 0) &&
         object->AddField(kPasswordSet, m_password[0] != 0 || m_passwordSetElsewhere ? 1 : 0, 0);
}

int KVX_NetDisk::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // An id already held wins: disk 4 given an object with DiskId 9 stays 4, while a disk without an
  // id takes 9.
  if (m_diskId == KVX_NO_ID) object->GetField(kDiskId, &m_diskId);
  // These settings are reset so that a field absent from the object does not keep its old value.
  // The password is left out of the reset, because its absence may only mean that it was stripped.
  m_status = 10;
  m_statusCode = 0;
  m_totalDiskSpace = 0;
  m_freeDiskSpace = 0;
  m_lastConnectTime = 0;
  m_statusString[0] = 0;
  m_assignDriveLetter = 0;
  m_driveLetter[0] = 0;
  m_shareName[0] = 0;
  m_useCustomLogin = 0;
  m_userName[0] = 0;
  object->GetField(kStatus, &m_status);
  object->GetField(kStatusCode, &m_statusCode);
  object->GetField(kTotalDiskSpace, &m_totalDiskSpace);
  object->GetField(kFreeDiskSpace, &m_freeDiskSpace);
  object->GetField(kLastConnectTime, &m_lastConnectTime);
  object->GetField(kStatusString, m_statusString, sizeof(m_statusString));
  object->GetField(kAssignDriveLetter, &m_assignDriveLetter);
  object->GetField(kDriveLetter, m_driveLetter, sizeof(m_driveLetter));
  object->GetField(kShareName, m_shareName, sizeof(m_shareName));
  object->GetField(kUseCustomLogin, &m_useCustomLogin);
  object->GetField(kUserName, m_userName, sizeof(m_userName));
  // Read into a local buffer so that the held password survives until the cases below decide.
  char password[KVX_NAME_SIZE] = {};
  object->GetField(kPassword, password, sizeof(password));
  int isSet = 1;
  int hasFlag = object->GetField(kPasswordSet, &isSet);
  // A password in the object wins. Without one, flag 0 clears the held password, and no flag
  // changes nothing. With flag 1, a disk holding "abc" keeps "abc", and a disk holding none notes
  // that one is set elsewhere.
  if (password[0] != 0) {
    SetPassword(password);
  } else if (hasFlag && isSet == 0) {
    SetPassword("");
  } else if (hasFlag && m_password[0] == 0) {
    // A stripped copy (a client's): sent back, it must not read as "no
    // password", or the holder would lose its own.
    m_passwordSetElsewhere = 1;
  }
  return 1;
}

// Loops so that repeated Password fields go too. The pointer is fetched before RemoveField() takes
// the field out of the object, since Destroy() still needs it afterwards.
void KVX_NetDisk::StripSecrets(KVX_ConfigObj* object) {
  if (object == nullptr) return;
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(kPassword, &field) && object->RemoveField(kPassword)) field->Destroy();
}
