#pragma once
// The volumes of the server's machine in mount order; item name = volume
// path. The list owns its volumes.
#include <cstddef>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/base/KVX_DiskVolume.h"

class KVX_ConfigObj;
struct tagKVX_VOLUME_SOURCES;

class KVX_DiskVolumeList : public KVX_List<KVX_DiskVolume*> {
 public:
  KVX_DiskVolumeList();
  ~KVX_DiskVolumeList() override;
  KVX_DiskVolumeList(const KVX_DiskVolumeList& other);
  KVX_DiskVolumeList& operator=(const KVX_DiskVolumeList& other);

  // By exact item name (the path); a null name finds nothing.
  int GetDiskVolume(const char* name, KVX_DiskVolume** out) const;

  // Replaces the list with the machine's volumes; 0 with *error (errno) when
  // the mount table cannot be read, the list then empty. sources serves tests.
  int Update(uint32_t* error, const tagKVX_VOLUME_SOURCES* sources = nullptr);
  // "%lu Volumes".
  int BuildStatusString(char* buffer, size_t length) const;
  int ClearAll();

  // One "DiskVolume" node per volume.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int AddVolume(KVX_DiskVolume* volume);
  int CopyVolumesFrom(const KVX_DiskVolumeList& other);
};
