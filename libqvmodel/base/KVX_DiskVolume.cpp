/*
 * Holds one volume's description in fixed-size buffers and moves it between a system record, its
 * own members and a configuration object. Construction and Deserialize both begin with
 * SetDefaults, so no value is left unset or carried over from an earlier read. Serialize and
 * Deserialize meet through the field names below: changing one would stop this code from finding
 * the value in objects written before.
 */
#include "libqvmodel/base/KVX_DiskVolume.h"

#include <algorithm>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Volumes.h"

namespace {

constexpr char kType[] = "Type";
constexpr char kStatus[] = "Status";
constexpr char kReadOnly[] = "ReadOnly";
constexpr char kLabel[] = "Label";
constexpr char kPath[] = "Path";
constexpr char kFileSystem[] = "FileSystem";
constexpr char kDescription[] = "Description";
constexpr char kRemoteName[] = "RemoteName";
constexpr char kSerialNumber[] = "SerialNumber";
constexpr char kMaxNameLength[] = "MaxNameLength";
constexpr char kTotalDiskSpace[] = "TotalDiskSpace";
constexpr char kFreeDiskSpace[] = "FreeDiskSpace";
constexpr char kUsedDiskSpace[] = "UsedDiskSpace";

}  // namespace

KVX_DiskVolume::KVX_DiskVolume() { SetDefaults(); }

// Members other than m_valid have no initializers, so the defaults come first. The texts then go
// through the setters, which pass the size of each buffer to the copy.
KVX_DiskVolume::KVX_DiskVolume(const tagKVX_DISK_VOLUME& record) {
  SetDefaults();
  m_type = record.type;
  m_status = record.status;
  m_readOnly = record.readOnly;
  SetLabel(record.label);
  SetPath(record.path);
  SetFileSystem(record.fileSystem);
  SetDescription(record.description);
  SetRemoteName(record.remoteName);
  m_serialNumber = record.serialNumber;
  m_maxNameLength = record.maxNameLength;
  m_totalDiskSpace = record.totalDiskSpace;
  m_freeDiskSpace = record.freeDiskSpace;
  m_usedDiskSpace = record.usedDiskSpace;
}

KVX_DiskVolume::~KVX_DiskVolume() = default;

// A zero in the first character makes a text empty; the rest of its buffer is left as it was.
void KVX_DiskVolume::SetDefaults() {
  m_type = KVX_VOLUME_LOCAL;
  m_status = 0;
  m_readOnly = 0;
  m_label[0] = 0;
  m_path[0] = 0;
  m_fileSystem[0] = 0;
  m_description[0] = 0;
  m_remoteName[0] = 0;
  m_serialNumber = 0;
  m_maxNameLength = 0;
  m_totalDiskSpace = 0;
  m_freeDiskSpace = 0;
  m_usedDiskSpace = 0;
}

void KVX_DiskVolume::SetLabel(const char* text) { KVX_StrnCpy(m_label, text, sizeof(m_label)); }
void KVX_DiskVolume::SetPath(const char* text) { KVX_StrnCpy(m_path, text, sizeof(m_path)); }
void KVX_DiskVolume::SetFileSystem(const char* text) { KVX_StrnCpy(m_fileSystem, text, sizeof(m_fileSystem)); }
void KVX_DiskVolume::SetDescription(const char* text) {
  KVX_StrnCpy(m_description, text, sizeof(m_description));
}
void KVX_DiskVolume::SetRemoteName(const char* text) { KVX_StrnCpy(m_remoteName, text, sizeof(m_remoteName)); }

// The chain stops with 0 at the first field that cannot be added. Fields added before it stay in
// the object, which is then incomplete.
int KVX_DiskVolume::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(kType, m_type, 0) && object->AddField(kStatus, m_status, 0) &&
         object->AddField(kReadOnly, m_readOnly, 0) && object->AddField(kLabel, m_label, 0) &&
         object->AddField(kPath, m_path, 0) && object->AddField(kFileSystem, m_fileSystem, 0) &&
         object->AddField(kDescription, m_description, 0) && object->AddField(kRemoteName, m_remoteName, 0) &&
         object->AddField(kSerialNumber, m_serialNumber, 0) &&
         object->AddField(kMaxNameLength, m_maxNameLength, 0) &&
         object->AddField(kTotalDiskSpace, m_totalDiskSpace, 0) &&
         object->AddField(kFreeDiskSpace, m_freeDiskSpace, 0) &&
         object->AddField(kUsedDiskSpace, m_usedDiskSpace, 0);
}

// A null object still resets the volume before 0 is returned. A missing field does not fail the
// read: apart from the used size, the results of GetField are ignored.
int KVX_DiskVolume::Deserialize(const KVX_ConfigObj* object) {
  SetDefaults();
  if (object == nullptr) return 0;
  object->GetField(kType, &m_type);
  object->GetField(kStatus, &m_status);
  object->GetField(kReadOnly, &m_readOnly);
  object->GetField(kLabel, m_label, sizeof(m_label));
  object->GetField(kPath, m_path, sizeof(m_path));
  object->GetField(kFileSystem, m_fileSystem, sizeof(m_fileSystem));
  object->GetField(kDescription, m_description, sizeof(m_description));
  object->GetField(kRemoteName, m_remoteName, sizeof(m_remoteName));
  object->GetField(kSerialNumber, &m_serialNumber);
  object->GetField(kMaxNameLength, &m_maxNameLength);
  object->GetField(kTotalDiskSpace, &m_totalDiskSpace);
  object->GetField(kFreeDiskSpace, &m_freeDiskSpace);
  // Free space is capped at the total before the unsigned subtraction, which could otherwise wrap
  // to a huge number. With total 100 and free 30 the used size is 70; with free 120 it is 100 -
  // 100 = 0.
  if (!object->GetField(kUsedDiskSpace, &m_usedDiskSpace))
    m_usedDiskSpace = m_totalDiskSpace - std::min(m_freeDiskSpace, m_totalDiskSpace);
  return 1;
}
