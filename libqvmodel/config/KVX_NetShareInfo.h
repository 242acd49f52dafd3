#pragma once
// A network share the server connects (at start when auto connect is set),
// with its own login when one is needed. The password never goes to a
// client: "PasswordSet" travels in its place.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVX_NetShareLogin.h"

class KVX_ConfigObj;

class KVX_NetShareInfo : public KVX_Object, public KVX_NetShareLogin {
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

  // The fields, the password in clear with "PasswordSet" beside it (1 also
  // in a copy read from a stripped object); whoever stores it seals it.
  int Serialize(KVX_ConfigObj* object) const;
  // An id already held stays. An absent or empty password keeps the one
  // held, unless "PasswordSet" is 0, which clears it.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_shareId = KVX_NO_ID;
  uint32_t m_status = 10;
  uint64_t m_totalDiskSpace = 0;
  uint64_t m_freeDiskSpace = 0;
  int m_autoConnect = 1;
};
