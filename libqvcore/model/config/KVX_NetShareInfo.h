#pragma once
// A network share the server connects (at start when auto connect is set),
// with its own login when one is needed. The password never goes to a
// client: "PasswordSet" travels in its place.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_NetShareInfo : public KVX_Object {
 public:
  // Idle (10), connected at start, no login of its own.
  KVX_NetShareInfo();
  ~KVX_NetShareInfo() override;

  int IsValid() const { return m_valid; }
  uint32_t GetShareId() const { return m_shareId; }
  void SetShareId(uint32_t id) { m_shareId = id; }
  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  uint64_t GetTotalDiskSpace() const { return m_totalDiskSpace; }
  void SetTotalDiskSpace(uint64_t bytes) { m_totalDiskSpace = bytes; }
  uint64_t GetFreeDiskSpace() const { return m_freeDiskSpace; }
  void SetFreeDiskSpace(uint64_t bytes) { m_freeDiskSpace = bytes; }
  int GetAutoConnect() const { return m_autoConnect; }
  void SetAutoConnect(int flag) { m_autoConnect = flag; }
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

  // The fields, the password in clear with "PasswordSet" beside it (1 also
  // in a copy read from a stripped object); whoever stores it seals it.
  int Serialize(KVX_ConfigObj* object) const;
  // An id already held stays. An absent or empty password keeps the one
  // held, unless "PasswordSet" is 0, which clears it.
  int Deserialize(const KVX_ConfigObj* object);
  // Removes the password value ("PasswordSet" stays).
  static void StripSecrets(KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_shareId = KVX_NO_ID;
  uint32_t m_status = 10;
  uint64_t m_totalDiskSpace = 0;
  uint64_t m_freeDiskSpace = 0;
  int m_autoConnect = 1;
  int m_assignDriveLetter = 0;
  char m_driveLetter[KVX_DATE_SIZE] = {};
  char m_shareName[KVX_NAME_SIZE] = {};
  int m_useCustomLogin = 0;
  char m_userName[KVX_NAME_SIZE] = {};
  char m_password[KVX_NAME_SIZE] = {};
  int m_passwordSetElsewhere = 0;
};
