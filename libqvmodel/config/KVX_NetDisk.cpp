/*
 * Copies a network disk, maps its status to an icon, and moves it to and from a configuration
 * object. Serialize and Deserialize handle the disk's own fields under one set of keys and leave
 * the login to the inherited AddLoginFields and GetLoginFields. The progress object and the valid
 * flag are copied from disk to disk but are not written out.
 */
#include "libqvmodel/config/KVX_NetDisk.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

namespace {

constexpr char kDiskId[] = "DiskId";
constexpr char kStatus[] = "Status";
constexpr char kStatusCode[] = "StatusCode";
constexpr char kTotalDiskSpace[] = "TotalDiskSpace";
constexpr char kFreeDiskSpace[] = "FreeDiskSpace";
constexpr char kLastConnectTime[] = "LastConnectTime";
constexpr char kStatusString[] = "StatusString";

}  // namespace

KVX_NetDisk::KVX_NetDisk() = default;

KVX_NetDisk::~KVX_NetDisk() = default;

KVX_NetDisk::KVX_NetDisk(const KVX_NetDisk& other) : KVX_Object(), m_progress(other.m_progress) {
  *this = other;
}

// The KVX_Object base is not assigned, so the target keeps its own base state; the copy
// constructor comes through here too.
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
  KVX_NetShareLogin::operator=(other);
  m_progress = other.m_progress;
  return *this;
}

void KVX_NetDisk::SetStatusString(const char* text) {
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}

// Running (11) gets the bar icon; a status without a case, such as pending (14), gets the ask
// icon.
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
  // The chain stops at the first field that fails, so a result of 0 can leave object partly
  // filled.
  return object->AddField(kDiskId, m_diskId, 0) && object->AddField(kStatus, m_status, 0) &&
         object->AddField(kStatusCode, m_statusCode, 0) && object->AddField(kTotalDiskSpace, m_totalDiskSpace, 0) &&
         object->AddField(kFreeDiskSpace, m_freeDiskSpace, 0) &&
         object->AddField(kLastConnectTime, m_lastConnectTime, 0) &&
         object->AddField(kStatusString, m_statusString, 0) && AddLoginFields(object);
}

int KVX_NetDisk::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (m_diskId == KVX_NO_ID) object->GetField(kDiskId, &m_diskId);
  // Defaults go in before the reads, so a field missing from object does not keep an old value: a
  // disk at status 11 read from an object without "Status" ends at 10.
  m_status = 10;
  m_statusCode = 0;
  m_totalDiskSpace = 0;
  m_freeDiskSpace = 0;
  m_lastConnectTime = 0;
  m_statusString[0] = 0;
  object->GetField(kStatus, &m_status);
  object->GetField(kStatusCode, &m_statusCode);
  object->GetField(kTotalDiskSpace, &m_totalDiskSpace);
  object->GetField(kFreeDiskSpace, &m_freeDiskSpace);
  object->GetField(kLastConnectTime, &m_lastConnectTime);
  object->GetField(kStatusString, m_statusString, sizeof(m_statusString));
  GetLoginFields(object);
  return 1;
}
