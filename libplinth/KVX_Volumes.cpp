/*
 * Lists the mounted volumes and finds the mount a path lies on, both from the kernel's mountinfo
 * text. Lines go through ParseLine into tagMOUNT records; KVX_ReadDiskVolumes then drops hidden
 * and pseudo mounts and adds the kind of drive from sysfs, the label from the label folder and the
 * space from statvfs. KVX_GetDiskVolumeList turns that result into malloc'd list records, which
 * KVX_FreeDiskVolumeList frees. Results are handed over once the work has succeeded, so a failed
 * call leaves the caller's container as it was.
 */
#include "libplinth/KVX_Volumes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "libplinth/KVX_Text.h"

namespace {

// Kernel and service file systems that hold no user data.
const char* const kPseudoTypes[] = {
    "proc",    "sysfs",   "cgroup",    "cgroup2",   "devpts",     "devtmpfs", "tmpfs",
    "ramfs",   "mqueue",  "debugfs",   "tracefs",   "securityfs", "pstore",   "bpf",
    "configfs", "fusectl", "hugetlbfs", "autofs",    "binfmt_misc", "efivarfs", "nsfs",
    "rpc_pipefs"};
const char* const kNetworkTypes[] = {"cifs", "smb3", "nfs", "nfs4", "fuse.sshfs"};
const char* const kOpticalTypes[] = {"iso9660", "udf"};

template <size_t N>
bool IsOneOf(const std::string& text, const char* const (&names)[N]) {
  for (const char* name : names)
    if (text == name) return true;
  return false;
}

struct tagMOUNT {
  std::string majorMinor;
  std::string mountPoint;
  std::string mountOptions;
  std::string type;
  std::string source;
  std::string superOptions;
};

// mountinfo writes space, tab, newline and backslash as "\ooo".
std::string DecodeOctal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Three octal digits make a byte: in "\040" the 4 is shifted by 3, giving 32, a space. The
    // first digit stops at 3 because "\377" is 255, the largest byte. Other backslashes pass
    // through unchanged.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
        text[i + 3] >= '0' && text[i + 3] <= '7') {
      out.push_back(static_cast<char>((text[i + 1] - '0') << 6 | (text[i + 2] - '0') << 3 | (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// udev writes unsafe bytes of a label as "\xHH".
std::string DecodeHexEscapes(const char* text) {
  std::string out;
  for (size_t i = 0; text[i] != 0; ++i) {
    // The tests run left to right and stop at the terminator, so an escape cut short is not read
    // past its end and is copied as it stands. "\x20" becomes a space.
    if (text[i] == '\\' && text[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      char hex[3] = {text[i + 2], text[i + 3], 0};
      out.push_back(static_cast<char>(strtoul(hex, nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Compares whole options, so "ro" is found in "ro,noatime" but not in "rw,errors=remount-ro".
bool HasOption(const std::string& options, const char* option) {
  std::stringstream stream(options);
  std::string token;
  while (std::getline(stream, token, ','))
    if (token == option) return true;
  return false;
}

// One line: id parent major:minor root mount-point options [optional...] - type source super-options
bool ParseLine(const std::string& line, tagMOUNT* mount) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (stream >> field) fields.push_back(field);
  // The number of optional fields varies, so the "-" is searched for after the six fixed ones. In
  // "36 35 8:1 / /mnt rw shared:1 - ext4 /dev/sda1 rw" it is field 7, counted from 0, so the type
  // is field 8 and the source field 9.
  size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  if (fields.size() < 6 || separator + 2 >= fields.size()) return false;
  mount->majorMinor = fields[2];
  // Decoded after the split, as a decoded space would otherwise break the field in two.
  mount->mountPoint = DecodeOctal(fields[4]);
  mount->mountOptions = fields[5];
  mount->type = DecodeOctal(fields[separator + 1]);
  mount->source = DecodeOctal(fields[separator + 2]);
  mount->superOptions = separator + 3 < fields.size() ? fields[separator + 3] : std::string();
  return true;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

// Device path -> label, from the links of the label folder.
std::unordered_map<std::string, std::string> ReadLabels(const char* folder) {
  std::unordered_map<std::string, std::string> labels;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return labels;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string device = RealPath(std::string(folder) + "/" + entry->d_name);
    // emplace keeps the first label when two links lead to one device.
    if (!device.empty()) labels.emplace(device, DecodeHexEscapes(entry->d_name));
  }
  closedir(dir);
  return labels;
}

bool ReadFlagFile(const std::string& path) {
  std::ifstream file(path);
  int value = 0;
  return file >> value && value == 1;
}

// The removable flag belongs to the whole disk; a partition asks its parent.
bool IsRemovable(const std::string& sysRoot, const std::string& majorMinor) {
  // Major 0 marks mounts without a block device of their own, so sysfs is not asked.
  if (majorMinor.empty() || majorMinor.compare(0, 2, "0:") == 0) return false;
  // The link is resolved so that the parent folder is the disk: 8:1 may lead to
  // .../block/sda/sda1, which holds a partition file, so the flag is read from .../block/sda.
  std::string device = RealPath(sysRoot + "/dev/block/" + majorMinor);
  if (device.empty()) return false;
  struct stat info;
  if (stat((device + "/partition").c_str(), &info) == 0) {
    size_t slash = device.rfind('/');
    if (slash == std::string::npos) return false;
    device.erase(slash);
  }
  return ReadFlagFile(device + "/removable");
}

struct tagSTAT_CALL {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int result = -1;
  struct statvfs info {};
};

// statvfs on its own thread so that a dead network mount cannot hold the caller.
bool StatWithTimeout(const std::string& path, struct statvfs* info) {
  // The shared_ptr keeps the record alive for whichever side ends last: after a timeout the caller
  // has returned while the detached thread may still write its result. The path is copied into the
  // thread for the same reason.
  auto call = std::make_shared<tagSTAT_CALL>();
  try {
    std::thread([call, path]() {
      struct statvfs result {};
      int rc = statvfs(path.c_str(), &result);
      std::lock_guard<std::mutex> guard(call->lock);
      call->result = rc;
      call->info = result;
      call->finished = true;
      call->done.notify_one();
    }).detach();
  } catch (...) {
    return false;
  }
  std::unique_lock<std::mutex> guard(call->lock);
  if (!call->done.wait_for(guard, std::chrono::milliseconds(KVX_VOLUME_STAT_TIMEOUT_MS),
                           [&call] { return call->finished; }))
    return false;
  if (call->result != 0) return false;
  *info = call->info;
  return true;
}

const char* Description(uint32_t type) {
  switch (type) {
    case KVX_VOLUME_NETWORK: return "Network Drive";
    case KVX_VOLUME_CDROM: return "CD-ROM Drive";
    case KVX_VOLUME_REMOVABLE: return "Removable Disk";
    default: return "Local Disk";
  }
}

}  // namespace

int KVX_ReadDiskVolumes(std::vector<tagKVX_DISK_VOLUME>* volumes, uint32_t* error,
                        const tagKVX_VOLUME_SOURCES* sources) {
  if (error != nullptr) *error = 0;
  if (volumes == nullptr) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  tagKVX_VOLUME_SOURCES where;
  if (sources != nullptr) where = *sources;
  const char* mountInfo = where.mountInfo != nullptr ? where.mountInfo : "/proc/self/mountinfo";
  const std::string sysRoot = where.sysRoot != nullptr ? where.sysRoot : "/sys";
  const char* labelDir = where.labelDir != nullptr ? where.labelDir : "/dev/disk/by-label";

  std::ifstream file(mountInfo);
  if (!file) {
    if (error != nullptr) *error = errno != 0 ? static_cast<uint32_t>(errno) : ENOENT;
    return 0;
  }
  std::vector<tagMOUNT> mounts;
  std::unordered_map<std::string, size_t> last;  // mount point -> its last mount
  std::string line;
  while (std::getline(file, line)) {
    tagMOUNT mount;
    if (!ParseLine(line, &mount)) continue;
    last[mount.mountPoint] = mounts.size();
    mounts.push_back(std::move(mount));
  }

  std::unordered_map<std::string, std::string> labels = ReadLabels(labelDir);
  std::vector<tagKVX_DISK_VOLUME> result;
  // If ext4 is entry 3 on a point and tmpfs entry 7, last holds 7: entry 3 is skipped as hidden
  // and entry 7 as a pseudo type, so the point is not listed at all.
  for (size_t i = 0; i < mounts.size(); ++i) {
    const tagMOUNT& mount = mounts[i];
    // A mount hidden by a later one on the same point is not reachable.
    if (last[mount.mountPoint] != i || IsOneOf(mount.type, kPseudoTypes)) continue;
    tagKVX_DISK_VOLUME volume;
    // A volume whose statvfs fails or times out is still listed, with status 0 and the sizes left
    // at zero.
    memset(&volume, 0, sizeof(volume));
    // The order decides overlaps: an optical disc in a drive that sysfs calls removable is a
    // CD-ROM, and sysfs is not read for a network mount.
    if (IsOneOf(mount.type, kNetworkTypes)) {
      volume.type = KVX_VOLUME_NETWORK;
      KVX_StrnCpy(volume.remoteName, mount.source.c_str(), sizeof(volume.remoteName));
    } else if (IsOneOf(mount.type, kOpticalTypes)) {
      volume.type = KVX_VOLUME_CDROM;
    } else if (IsRemovable(sysRoot, mount.majorMinor)) {
      volume.type = KVX_VOLUME_REMOVABLE;
    } else {
      volume.type = KVX_VOLUME_LOCAL;
    }
    KVX_StrnCpy(volume.description, Description(volume.type), sizeof(volume.description));
    KVX_StrnCpy(volume.path, mount.mountPoint.c_str(), sizeof(volume.path));
    KVX_StrnCpy(volume.fileSystem, mount.type.c_str(), sizeof(volume.fileSystem));
    // A mount can be read-only by its own options or by those of the file system below it; either
    // one is enough.
    volume.readOnly = HasOption(mount.mountOptions, "ro") || HasOption(mount.superOptions, "ro") ? 1 : 0;
    // Label keys are resolved device paths, so a source that is a link, such as one under
    // /dev/mapper, is resolved before the lookup.
    if (mount.source.compare(0, 1, "/") == 0) {
      auto label = labels.find(RealPath(mount.source));
      if (label != labels.end()) KVX_StrnCpy(volume.label, label->second.c_str(), sizeof(volume.label));
    }
    struct statvfs info;
    if (StatWithTimeout(mount.mountPoint, &info)) {
      volume.status = 1;
      volume.serialNumber = static_cast<uint32_t>(info.f_fsid & 0xFFFFFFFFu);
      volume.maxNameLength = static_cast<uint32_t>(info.f_namemax);
      const tagKVX_DISK_SPACE space = KVX_DiskSpaceOf(info);
      volume.totalDiskSpace = space.total;
      volume.freeDiskSpace = space.available;
      volume.usedDiskSpace = space.used;
    }
    result.push_back(volume);
  }
  volumes->swap(result);
  return 1;
}

tagKVX_DISK_SPACE KVX_DiskSpaceOf(const struct statvfs& info) {
  const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  const uint64_t blocks = info.f_blocks;
  // The clamps keep the unsigned subtraction from wrapping. With 1000 blocks of 4096 bytes, 400
  // free and 350 available, used is 2457600 and available 1433600. The 50 reserved blocks count in
  // neither, so the two can add up to less than total.
  const uint64_t free = std::min<uint64_t>(info.f_bfree, blocks);
  tagKVX_DISK_SPACE space;
  space.total = blocks * unit;
  space.used = (blocks - free) * unit;
  space.available = std::min<uint64_t>(info.f_bavail, free) * unit;
  return space;
}

uint32_t KVX_DiskUsedPercent(uint64_t used, uint64_t available) {
  // In 128 bits: a petabyte times a hundred still fits, and nothing rounds.
  const unsigned __int128 whole = static_cast<unsigned __int128>(used) + available;
  if (whole == 0) return 0;
  const unsigned __int128 part = static_cast<unsigned __int128>(used) * 100;
  // Rounds up: 1 used and 199 available give (100 + 199) / 200 = 1, so a little use does not show
  // as 0.
  return static_cast<uint32_t>((part + whole - 1) / whole);
}

uint32_t KVX_DiskFreePercent(uint64_t used, uint64_t available) {
  // Without this a volume of no size would come out as 100 percent free. Otherwise the two
  // percentages add up to 100, so the free one is rounded down.
  if (used == 0 && available == 0) return 0;
  return 100 - KVX_DiskUsedPercent(used, available);
}

int KVX_GetDiskVolumeList(KVX_List<tagKVX_DISK_VOLUME*>* list, uint32_t* error) {
  if (list == nullptr) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  std::vector<tagKVX_DISK_VOLUME> volumes;
  if (!KVX_ReadDiskVolumes(&volumes, error)) return 0;
  KVX_List<tagKVX_DISK_VOLUME*> added;
  for (const tagKVX_DISK_VOLUME& volume : volumes) {
    auto* record = static_cast<tagKVX_DISK_VOLUME*>(malloc(sizeof(tagKVX_DISK_VOLUME)));
    // A record that did not get into added is freed on its own; KVX_FreeDiskVolumeList takes the
    // others.
    if (record == nullptr || !added.AddItemToTail(record, volume.path)) {
      free(record);
      KVX_FreeDiskVolumeList(&added);
      if (error != nullptr) *error = ENOMEM;
      return 0;
    }
    *record = volume;
  }
  for (auto* item = added.GetHead(); item != nullptr; item = item->GetNext()) {
    // Both lists point at the same records here. On a failure the items given to list are removed
    // before the records are freed, so it keeps no dangling pointers.
    if (!list->AddItemToTail(item->GetPayload(), item->GetName())) {
      // Take back what was handed over so the list is as it was.
      for (auto* given = added.GetHead(); given != item; given = given->GetNext())
        list->DeleteTailItem();
      KVX_FreeDiskVolumeList(&added);
      if (error != nullptr) *error = ENOMEM;
      return 0;
    }
  }
  // The records now belong to list, so they are not freed here.
  added.Clear();
  return 1;
}

void KVX_FreeDiskVolumeList(KVX_List<tagKVX_DISK_VOLUME*>* list) {
  if (list == nullptr) return;
  // The records come from malloc, hence free; they go before Clear drops the items that lead to
  // them.
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  list->Clear();
}

int KVX_MountOf(const std::string& path, tagKVX_MOUNT_OF* mount, uint32_t* error, const char* mountInfo) {
  if (error != nullptr) *error = 0;
  std::ifstream file(mountInfo != nullptr ? mountInfo : "/proc/self/mountinfo");
  if (!file) {
    if (error != nullptr) *error = errno != 0 ? static_cast<uint32_t>(errno) : ENOENT;
    return 0;
  }
  auto isAtOrBelow = [](const std::string& name, const std::string& point) {
    // The root needs its own case: "/home" has "h" after the first slash, not another slash. For
    // other points the slash test keeps "/mnt/data2" from counting as below "/mnt/data".
    if (point == "/") return !name.empty() && name[0] == '/';
    return name.compare(0, point.size(), point) == 0 && (name.size() == point.size() || name[point.size()] == '/');
  };
  // In mount order, a mount hides the earlier ones at or below its point.
  std::vector<tagMOUNT> shown;
  std::string line;
  while (std::getline(file, line)) {
    tagMOUNT next;
    if (!ParseLine(line, &next)) continue;
    // A mount on /mnt removes an earlier /mnt/usb, while a /mnt/usb that comes later stays beside
    // it. No two entries left share a point.
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [&](const tagMOUNT& earlier) { return isAtOrBelow(earlier.mountPoint, next.mountPoint); }),
                shown.end());
    shown.push_back(std::move(next));
  }
  // The longest point wins: for "/mnt/usb/a" and the mounts "/", "/mnt" and "/mnt/usb" it is the
  // last. The path is compared as text, so links in it are not followed.
  const tagMOUNT* best = nullptr;
  for (const tagMOUNT& candidate : shown)
    if (isAtOrBelow(path, candidate.mountPoint) &&
        (best == nullptr || candidate.mountPoint.size() > best->mountPoint.size()))
      best = &candidate;
  if (best == nullptr) {
    if (error != nullptr) *error = ENOENT;
    return 0;
  }
  if (mount != nullptr) {
    mount->point = best->mountPoint;
    mount->device = best->majorMinor;
  }
  return 1;
}
