/*
 * Holds one network share's settings, space figures and login, and converts them to and from a
 * configuration object. An object may arrive without its password after StripSecrets(), so a
 * separate flag tells a removed password from one that is not set. Deserialize() combines that
 * flag with the held password, and the next Serialize() repeats it, so the knowledge survives a
 * round trip.
 */
#include "libqvcore/model/config/KVX_NetShareInfo.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"

namespace {

constexpr char kShareId[] = "ShareId";
constexpr char kStatus[] = "Status";
constexpr char kTotalDiskSpace[] = "TotalDiskSpace";
constexpr char kFreeDiskSpace[] = "FreeDiskSpace";
constexpr char kAutoConnect[] = "AutoConnect";
constexpr char kAssignDriveLetter[] = "AssignDriveLetter";
constexpr char kDriveLetter[] = "DriveLetter";
constexpr char kShareName[] = "ShareName";
constexpr char kUseCustomLogin[] = "UseCustomLogin";
constexpr char kUserName[] = "UserName";
constexpr char kPassword[] = "Password";
// Adjacent literals join into one name, which gives the flag its own key beside the password.
constexpr char kPasswordSet[] = "Password" KVX_KEY_SECRET_SET_SUFFIX;

}  // namespace

KVX_NetShareInfo::KVX_NetShareInfo() = default;

KVX_NetShareInfo::~KVX_NetShareInfo() = default;

void KVX_NetShareInfo::SetDriveLetter(const char* text) { KVX_StrnCpy(m_driveLetter, text, sizeof(m_driveLetter)); }
void KVX_NetShareInfo::SetShareName(const char* text) { KVX_StrnCpy(m_shareName, text, sizeof(m_shareName)); }
void KVX_NetShareInfo::SetUserName(const char* text) { KVX_StrnCpy(m_userName, text, sizeof(m_userName)); }

// An empty text counts as an answer too: after it, Serialize() writes the set flag as 0.
void KVX_NetShareInfo::SetPassword(const char* text) {
  KVX_StrnCpy(m_password, text, sizeof(m_password));
  m_passwordSetElsewhere = 0;
}

int KVX_NetShareInfo::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(kShareId, m_shareId, 0) && object->AddField(kStatus, m_status, 0) &&
         object->AddField(kTotalDiskSpace, m_totalDiskSpace, 0) &&
         object->AddField(kFreeDiskSpace, m_freeDiskSpace, 0) && object->AddField(kAutoConnect, m_autoConnect, 0) &&
         object->AddField(kAssignDriveLetter, m_assignDriveLetter, 0) &&
         object->AddField(kDriveLetter, m_driveLetter, 0) && object->AddField(kShareName, m_shareName, 0) &&
         object->AddField(kUseCustomLogin, m_useCustomLogin, 0) && object->AddField(kUserName, m_userName, 0) &&
         object->AddField(kPassword, m_password, 0) &&
         object->AddField(kPasswordSet, m_password[0] != 0 || m_passwordSetElsewhere ? 1 : 0, 0);
}

int KVX_NetShareInfo::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // Only a share without an id takes one from the object, so loading new settings into share 3
  // cannot renumber it.
  if (m_shareId == KVX_NO_ID) object->GetField(kShareId, &m_shareId);
  m_status = 10;
  m_totalDiskSpace = 0;
  m_freeDiskSpace = 0;
  // Unlike the other switches, this one starts at 1, so it stays on when the object does not
  // mention it.
  m_autoConnect = 1;
  m_assignDriveLetter = 0;
  m_driveLetter[0] = 0;
  m_shareName[0] = 0;
  m_useCustomLogin = 0;
  m_userName[0] = 0;
  object->GetField(kStatus, &m_status);
  object->GetField(kTotalDiskSpace, &m_totalDiskSpace);
  object->GetField(kFreeDiskSpace, &m_freeDiskSpace);
  object->GetField(kAutoConnect, &m_autoConnect);
  object->GetField(kAssignDriveLetter, &m_assignDriveLetter);
  object->GetField(kDriveLetter, m_driveLetter, sizeof(m_driveLetter));
  object->GetField(kShareName, m_shareName, sizeof(m_shareName));
  object->GetField(kUseCustomLogin, &m_useCustomLogin);
  object->GetField(kUserName, m_userName, sizeof(m_userName));
  char password[KVX_NAME_SIZE] = {};
  object->GetField(kPassword, password, sizeof(password));
  // The result in hasFlag, not the starting 1 in isSet, tells whether the flag was present. With
  // neither flag nor password, the held state stays as it is.
  int isSet = 1;
  int hasFlag = object->GetField(kPasswordSet, &isSet);
  // With flag 1 and no password, a share that holds one falls through all three cases and keeps
  // it. A share that holds none takes the last case, and then serializes an empty password with
  // flag 1.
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

// Works on the serialized object, not on a share, so it belongs after Serialize(). The set flag
// stays behind for Deserialize() to read.
void KVX_NetShareInfo::StripSecrets(KVX_ConfigObj* object) {
  if (object == nullptr) return;
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(kPassword, &field) && object->RemoveField(kPassword)) field->Destroy();
}
