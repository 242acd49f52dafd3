#pragma once
// The machine's volumes: one per mount point of /proc/self/mountinfo (the
// last of stacked mounts), pseudo file systems left out, sizes from statvfs.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"

// Volume kinds.
constexpr uint32_t KVX_VOLUME_LOCAL = 1;      // "Local Disk" (also overlay and unknown kinds)
constexpr uint32_t KVX_VOLUME_CDROM = 2;      // iso9660, udf
constexpr uint32_t KVX_VOLUME_NETWORK = 4;    // cifs, smb3, nfs, nfs4, fuse.sshfs
constexpr uint32_t KVX_VOLUME_REMOVABLE = 6;  // the disk's removable flag is 1

// A statvfs that has not answered after this long counts as failed (a dead
// network mount); its thread is left behind.
constexpr uint32_t KVX_VOLUME_STAT_TIMEOUT_MS = 2000;

struct statvfs;

// A file system's space as df gives it: used is the blocks in use (reserved
// blocks not counted), available what an unprivileged user may still write.
// Reserved blocks make used + available less than the total.
struct tagKVX_DISK_SPACE {
  uint64_t total = 0;
  uint64_t used = 0;
  uint64_t available = 0;
};
tagKVX_DISK_SPACE KVX_DiskSpaceOf(const struct statvfs& info);
// used / (used + available) in whole percent, rounded up; 0 when both are 0.
uint32_t KVX_DiskUsedPercent(uint64_t used, uint64_t available);
// The rest of the same hundred: 100 - KVX_DiskUsedPercent, 0 when both are 0.
uint32_t KVX_DiskFreePercent(uint64_t used, uint64_t available);

struct tagKVX_DISK_VOLUME {
  uint32_t type;  // kind, first so callers that only need it can read it
  uint32_t status;  // 1 sizes valid; 0 statvfs failed or timed out (sizes 0)
  int readOnly;
  uint32_t serialNumber;   // low 32 bits of f_fsid
  uint32_t maxNameLength;  // f_namemax
  uint64_t totalDiskSpace;  // f_blocks * f_frsize
  uint64_t freeDiskSpace;   // f_bavail * f_frsize
  uint64_t usedDiskSpace;   // (f_blocks - f_bfree) * f_frsize
  char label[KVX_NAME_SIZE];
  char path[KVX_PATH_SIZE];  // mount point
  char fileSystem[KVX_NAME_SIZE];
  char description[KVX_NAME_SIZE];
  char remoteName[KVX_PATH_SIZE];  // mount source of a network volume
};

// Where the volumes are read from; a null member reads the machine's own
// ("/proc/self/mountinfo", "/sys", "/dev/disk/by-label").
struct tagKVX_VOLUME_SOURCES {
  const char* mountInfo = nullptr;
  const char* sysRoot = nullptr;
  const char* labelDir = nullptr;
};

// Replaces *volumes with the volumes in mount order. 0 with *error (errno)
// when the mount table cannot be read.
int KVX_ReadDiskVolumes(std::vector<tagKVX_DISK_VOLUME>* volumes, uint32_t* error,
                        const tagKVX_VOLUME_SOURCES* sources = nullptr);

// Appends one heap record per volume to list (free each with free(), or the
// whole list with KVX_FreeDiskVolumeList). 0 with *error on failure; the
// list is then unchanged.
int KVX_GetDiskVolumeList(KVX_List<tagKVX_DISK_VOLUME*>* list, uint32_t* error);
// Frees every record of list and empties it.
void KVX_FreeDiskVolumeList(KVX_List<tagKVX_DISK_VOLUME*>* list);

// The mount a path lies on, read from the mount table alone: no call goes to
// a file system, so a mount that does not answer is named as well. It is the
// mount on the longest mount point that is path or a folder above it, by the
// path's names (links in it are not followed); of stacked mounts the last.
struct tagKVX_MOUNT_OF {
  std::string point;   // "/mnt/share"
  std::string device;  // "major:minor" of its file system
};
// path absolute and normal (KVX_SafePath::AbsoluteNormal). 0 with *error
// when the table cannot be read; mountInfo null reads the machine's own.
int KVX_MountOf(const std::string& path, tagKVX_MOUNT_OF* mount, uint32_t* error, const char* mountInfo = nullptr);
