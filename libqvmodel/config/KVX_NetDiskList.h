#pragma once
// The mapped network disks: item id = disk id, item name = share name. The
// list owns its disks and never hands out an id it has seen.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/config/KVX_NetDisk.h"

class KVX_ConfigObj;
class KVX_Field;

class KVX_NetDiskList : public KVX_List<KVX_NetDisk*> {
 public:
  KVX_NetDiskList();
  ~KVX_NetDiskList() override;
  KVX_NetDiskList(const KVX_NetDiskList& other);
  KVX_NetDiskList& operator=(const KVX_NetDiskList& other);

  int GetDisk(uint32_t id, KVX_NetDisk** out) const { return GetItem(id, out); }
  // By exact item name (the share name); a null name finds nothing.
  int GetDisk(const char* name, KVX_NetDisk** out) const;
  int IsDiskExists(const char* name) const { return GetDisk(name, nullptr); }
  // The first disk whose share name equals shareName ignoring the case of
  // A-Z only.
  int GetDiskNoCase(const char* shareName, KVX_NetDisk** out) const;

  // Adds disk under the next id (written to it); the list owns it from then
  // on. 0 for a disk without a share name; on failure the caller keeps it.
  int AddDisk(KVX_NetDisk* disk);
  int ClearAll();

  // "NextId", then one "NetDisk" node per disk.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the disks; as the share list does (same share name: id and
  // password stay; no other disk's id taken over).
  int Deserialize(const KVX_ConfigObj* object);
  // Removes every password value from a serialised list (or one disk).
  static void StripSecrets(KVX_ConfigObj* object);
  // Calls visit with every non-empty password leaf of a serialised list (or
  // one disk) and its key: whoever stores the list seals the values in
  // place, and opens them after loading. Stops at the first 0 (result 0).
  static int VisitSecrets(KVX_ConfigObj* object, int (*visit)(KVX_Field* field, const char* key, void* context),
                          void* context);

 private:
  void DestroyDisks();
  int CopyDisksFrom(const KVX_NetDiskList& other);
};
