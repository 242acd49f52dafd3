/*
 * Holds a share's drive letter, name and login in fixed buffers and moves them to and from a
 * config object. Writing adds the password and a flag that says whether there is one; StripSecrets
 * can then take the value out and leave the flag. Reading replaces the plain fields, but weighs
 * value and flag together before it touches the password held.
 */
#include "libqvmodel/config/KVX_NetShareLogin.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

constexpr char kAssignDriveLetter[] = "AssignDriveLetter";
constexpr char kDriveLetter[] = "DriveLetter";
constexpr char kShareName[] = "ShareName";
constexpr char kUseCustomLogin[] = "UseCustomLogin";
constexpr char kUserName[] = "UserName";
constexpr char kPassword[] = "Password";
constexpr char kPasswordSet[] = "Password" KVX_KEY_SECRET_SET_SUFFIX;

}  // namespace

void KVX_NetShareLogin::SetDriveLetter(const char* text) { KVX_StrnCpy(m_driveLetter, text, sizeof(m_driveLetter)); }
void KVX_NetShareLogin::SetShareName(const char* text) { KVX_StrnCpy(m_shareName, text, sizeof(m_shareName)); }
void KVX_NetShareLogin::SetUserName(const char* text) { KVX_StrnCpy(m_userName, text, sizeof(m_userName)); }

void KVX_NetShareLogin::SetPassword(const char* text) {
  KVX_StrnCpy(m_password, text, sizeof(m_password));
  // What is set here, even an empty text, settles the matter, so the mark of a password held
  // elsewhere is dropped.
  m_passwordSetElsewhere = 0;
}

int KVX_NetShareLogin::AddLoginFields(KVX_ConfigObj* object) const {
  // Stops at the first field that cannot be added and returns 0, with the earlier ones already in
  // the object. The flag is also 1 for a password known only to be held elsewhere, so a stripped
  // copy written again still says so.
  return object->AddField(kAssignDriveLetter, m_assignDriveLetter, 0) &&
         object->AddField(kDriveLetter, m_driveLetter, 0) && object->AddField(kShareName, m_shareName, 0) &&
         object->AddField(kUseCustomLogin, m_useCustomLogin, 0) && object->AddField(kUserName, m_userName, 0) &&
         object->AddField(kPassword, m_password, 0) &&
         object->AddField(kPasswordSet, m_password[0] != 0 || m_passwordSetElsewhere ? 1 : 0, 0);
}

void KVX_NetShareLogin::GetLoginFields(const KVX_ConfigObj* object) {
  // The password is left out of this reset, because an object without one must not clear it.
  m_assignDriveLetter = 0;
  m_driveLetter[0] = 0;
  m_shareName[0] = 0;
  m_useCustomLogin = 0;
  m_userName[0] = 0;
  object->GetField(kAssignDriveLetter, &m_assignDriveLetter);
  object->GetField(kDriveLetter, m_driveLetter, sizeof(m_driveLetter));
  object->GetField(kShareName, m_shareName, sizeof(m_shareName));
  object->GetField(kUseCustomLogin, &m_useCustomLogin);
  object->GetField(kUserName, m_userName, sizeof(m_userName));
  // Read into a local buffer, so the held password stays until the cases below have decided.
  char password[KVX_NAME_SIZE] = {};
  object->GetField(kPassword, password, sizeof(password));
  int isSet = 1;
  // Tells an absent flag from a flag of 0: with neither value nor flag, the password stays as it
  // is.
  int hasFlag = object->GetField(kPasswordSet, &isSet);
  // A value wins over the flag: "abc" with a flag of 0 is still taken as the password.
  if (password[0] != 0) {
    SetPassword(password);
  } else if (hasFlag && isSet == 0) {
    SetPassword("");
  } else if (hasFlag && m_password[0] == 0) {
    // A stripped copy (a client's): sent back, it must not read as "no
    // password", or the holder would lose its own.
    m_passwordSetElsewhere = 1;
  }
}

void KVX_NetShareLogin::StripSecrets(KVX_ConfigObj* object) {
  if (object == nullptr) return;
  // Loops until no field of that name is left, as one may occur more than once. The pointer is
  // fetched before the removal because the field is destroyed after it.
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(kPassword, &field) && object->RemoveField(kPassword)) field->Destroy();
}
