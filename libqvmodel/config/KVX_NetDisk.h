#pragma once
// A mapped network disk with its connection state and the progress of the
// work that connects it. The password never goes to a client.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVX_NetShareLogin.h"

class KVX_ConfigObj;

class KVX_NetDisk : public KVX_Object, public KVX_NetShareLogin {
 public:
  // Idle (10), no login of its own.
  KVX_NetDisk();
  ~KVX_NetDisk() override;
  KVX_NetDisk(const KVX_NetDisk& other);
  KVX_NetDisk& operator=(const KVX_NetDisk& other);

  int IsValid() const { return m_valid; }
  uint32_t GetDiskId() const { return m_diskId; }
  void SetDiskId(uint32_t id) { m_diskId = id; }
  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  uint32_t GetStatusCode() const { return m_statusCode; }
  void SetStatusCode(uint32_t code) { m_statusCode = code; }
  uint64_t GetTotalDiskSpace() const { return m_totalDiskSpace; }
  void SetTotalDiskSpace(uint64_t bytes) { m_totalDiskSpace = bytes; }
  uint64_t GetFreeDiskSpace() const { return m_freeDiskSpace; }
  void SetFreeDiskSpace(uint64_t bytes) { m_freeDiskSpace = bytes; }
  uint64_t GetLastConnectTime() const { return m_lastConnectTime; }
  void SetLastConnectTime(uint64_t time) { m_lastConnectTime = time; }
  const char* GetStatusString() const { return m_statusString; }
  void SetStatusString(const char* text);
  KVX_ProgressObjEx* GetProgressObj() { return &m_progress; }

  // 1 while running (11) or pending (14).
  int IsBusy() const { return m_status == 11 || m_status == 14 ? 1 : 0; }
  // The status icon's resource path.
  const char* GetStatusIcon() const;

  // The fields, the password in clear with "PasswordSet" beside it (1 also
  // in a copy read from a stripped object); whoever stores it seals it.
  int Serialize(KVX_ConfigObj* object) const;
  // An id already held stays. An absent or empty password keeps the one
  // held, unless "PasswordSet" is 0, which clears it.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_diskId = KVX_NO_ID;
  uint32_t m_status = 10;
  uint32_t m_statusCode = 0;
  uint64_t m_totalDiskSpace = 0;
  uint64_t m_freeDiskSpace = 0;
  uint64_t m_lastConnectTime = 0;
  char m_statusString[KVX_DATE_SIZE] = {};
  KVX_ProgressObjEx m_progress;
};
