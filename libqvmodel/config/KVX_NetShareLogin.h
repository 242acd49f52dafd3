#pragma once
// The share a network disk or share record names, the drive letter it takes
// and the login it connects with. The password never goes to a client:
// "PasswordSet" travels in its place.
#include <cstdint>

#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_NetShareLogin {
 public:
  int GetAssignDriveLetter() const { return m_assignDriveLetter; }
  void SetAssignDriveLetter(int flag) { m_assignDriveLetter = flag; }
  const char* GetDriveLetter() const { return m_driveLetter; }
  void SetDriveLetter(const char* text);
  // "//host/share".
  const char* GetShareName() const { return m_shareName; }
  void SetShareName(const char* text);
  int GetUseCustomLogin() const { return m_useCustomLogin; }
  void SetUseCustomLogin(int flag) { m_useCustomLogin = flag; }
  const char* GetUserNameA() const { return m_userName; }
  void SetUserName(const char* text);
  const char* GetPassword() const { return m_password; }
  void SetPassword(const char* text);

  // Removes the password value ("PasswordSet" stays).
  static void StripSecrets(KVX_ConfigObj* object);

 protected:
  // "AssignDriveLetter", "DriveLetter", "ShareName", "UseCustomLogin",
  // "UserName", "Password" and "PasswordSet", in that order.
  int AddLoginFields(KVX_ConfigObj* object) const;
  // Reads the fields AddLoginFields writes over empty ones. An absent or
  // empty password keeps the one held, unless "PasswordSet" is 0, which
  // clears it.
  void GetLoginFields(const KVX_ConfigObj* object);

 private:
  int m_assignDriveLetter = 0;
  // The local name: one folder name (at most 255 bytes) under the mounts.
  char m_driveLetter[KVX_NAME_SIZE] = {};
  char m_shareName[KVX_NAME_SIZE] = {};
  int m_useCustomLogin = 0;
  char m_userName[KVX_NAME_SIZE] = {};
  char m_password[KVX_NAME_SIZE] = {};
  int m_passwordSetElsewhere = 0;
};
