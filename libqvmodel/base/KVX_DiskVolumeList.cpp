/*
 * Fills a list of owned volumes from the machine, another list or a configuration object, and
 * writes it out as one node per volume. Each way in keeps a new volume in a unique_ptr and
 * releases it only once AddVolume has succeeded, so a failed add frees the volume. A list that may
 * already hold volumes goes through ClearAll before it is filled again.
 */
#include "libqvmodel/base/KVX_DiskVolumeList.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Volumes.h"

namespace {

constexpr char kVolumeNode[] = "DiskVolume";

}  // namespace

KVX_DiskVolumeList::KVX_DiskVolumeList() = default;

KVX_DiskVolumeList::~KVX_DiskVolumeList() { ClearAll(); }

KVX_DiskVolumeList::KVX_DiskVolumeList(const KVX_DiskVolumeList& other) : KVX_List<KVX_DiskVolume*>() {
  CopyVolumesFrom(other);
}

KVX_DiskVolumeList& KVX_DiskVolumeList::operator=(const KVX_DiskVolumeList& other) {
  if (this != &other) {
    ClearAll();
    CopyVolumesFrom(other);
  }
  return *this;
}

// Makes new volumes, so the two lists share none. Returns 0 when one cannot be made or added;
// those copied before it stay.
int KVX_DiskVolumeList::CopyVolumesFrom(const KVX_DiskVolumeList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_DiskVolume> copy(new (std::nothrow) KVX_DiskVolume(*item->GetPayload()));
    if (!copy || !AddVolume(copy.get())) return 0;
    copy.release();
  }
  return 1;
}

int KVX_DiskVolumeList::GetDiskVolume(const char* name, KVX_DiskVolume** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

// An empty path becomes a null name. On 0 the volume still belongs to the caller.
int KVX_DiskVolumeList::AddVolume(KVX_DiskVolume* volume) {
  const char* name = volume->GetPath()[0] != 0 ? volume->GetPath() : nullptr;
  return AddItemToTail(volume, name, static_cast<uint32_t*>(nullptr));
}

// The volumes must go first: Clear drops the items, and with them the list's pointers to the
// volumes.
int KVX_DiskVolumeList::ClearAll() {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
  return 1;
}

int KVX_DiskVolumeList::Update(uint32_t* error, const tagKVX_VOLUME_SOURCES* sources) {
  ClearAll();
  std::vector<tagKVX_DISK_VOLUME> volumes;
  if (!KVX_ReadDiskVolumes(&volumes, error, sources)) return 0;
  for (const tagKVX_DISK_VOLUME& record : volumes) {
    std::unique_ptr<KVX_DiskVolume> volume(new (std::nothrow) KVX_DiskVolume(record));
    // A list cut short would look complete, so a failure here empties it and reports ENOMEM.
    if (!volume || !AddVolume(volume.get())) {
      ClearAll();
      if (error != nullptr) *error = ENOMEM;
      return 0;
    }
    volume.release();
  }
  return 1;
}

// A count of 1 gives "1 Volume", 0 gives "0 Volumes". Text too long for the buffer is cut, and the
// result is still 1.
int KVX_DiskVolumeList::BuildStatusString(char* buffer, size_t length) const {
  if (buffer == nullptr || length == 0) return 0;
  snprintf(buffer, length, "%" PRIu32 " Volume%s", Count(), Count() == 1 ? "" : "s");
  return 1;
}

int KVX_DiskVolumeList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(kVolumeNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVX_DiskVolumeList::Deserialize(const KVX_ConfigObj* object) {
  ClearAll();
  if (object == nullptr) return 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // The type is tested before the cast below, which suits nodes only; other fields are skipped.
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kVolumeNode) != 0) continue;
    std::unique_ptr<KVX_DiskVolume> volume(new (std::nothrow) KVX_DiskVolume());
    if (!volume || !volume->Deserialize(static_cast<const KVX_ConfigObj*>(field)) || !AddVolume(volume.get()))
      return 0;
    volume.release();
  }
  return 1;
}
