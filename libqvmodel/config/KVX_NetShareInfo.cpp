/*
 * Writes a network share to a configuration object and reads it back, its own fields here and the
 * login through the inherited AddLoginFields and GetLoginFields.
 */
#include "libqvmodel/config/KVX_NetShareInfo.h"

#include "libplinth/KVX_ConfigObj.h"

namespace {

constexpr char kShareId[] = "ShareId";
constexpr char kStatus[] = "Status";
constexpr char kTotalDiskSpace[] = "TotalDiskSpace";
constexpr char kFreeDiskSpace[] = "FreeDiskSpace";
constexpr char kAutoConnect[] = "AutoConnect";

}  // namespace

KVX_NetShareInfo::KVX_NetShareInfo() = default;

KVX_NetShareInfo::~KVX_NetShareInfo() = default;

int KVX_NetShareInfo::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(kShareId, m_shareId, 0) && object->AddField(kStatus, m_status, 0) &&
         object->AddField(kTotalDiskSpace, m_totalDiskSpace, 0) &&
         object->AddField(kFreeDiskSpace, m_freeDiskSpace, 0) && object->AddField(kAutoConnect, m_autoConnect, 0) &&
         AddLoginFields(object);
}

int KVX_NetShareInfo::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (m_shareId == KVX_NO_ID) object->GetField(kShareId, &m_shareId);
  // Fields missing from object take these values rather than those of an earlier read: a share
  // stored without "AutoConnect" reads as 1, while a stored 0 stays 0. The login is not reset
  // here, since a password already held may have to stay.
  m_status = 10;
  m_totalDiskSpace = 0;
  m_freeDiskSpace = 0;
  m_autoConnect = 1;
  object->GetField(kStatus, &m_status);
  object->GetField(kTotalDiskSpace, &m_totalDiskSpace);
  object->GetField(kFreeDiskSpace, &m_freeDiskSpace);
  object->GetField(kAutoConnect, &m_autoConnect);
  GetLoginFields(object);
  return 1;
}
