#pragma once
// One volume of the server's machine as clients see it.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
struct tagKVX_DISK_VOLUME;

class KVX_DiskVolume : public KVX_Object {
 public:
  KVX_DiskVolume();
  // The record's values.
  explicit KVX_DiskVolume(const tagKVX_DISK_VOLUME& record);
  ~KVX_DiskVolume() override;

  int IsValid() const { return m_valid; }
  // 1 local disk, 2 CD-ROM, 4 network drive, 6 removable disk.
  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  // 1 when the sizes are valid.
  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  int IsReadOnly() const { return m_readOnly; }
  void SetReadOnly(int flag) { m_readOnly = flag; }
  const char* GetLabel() const { return m_label; }
  void SetLabel(const char* text);
  const char* GetPath() const { return m_path; }
  void SetPath(const char* text);
  const char* GetFileSystem() const { return m_fileSystem; }
  void SetFileSystem(const char* text);
  const char* GetDescription() const { return m_description; }
  void SetDescription(const char* text);
  const char* GetRemoteName() const { return m_remoteName; }
  void SetRemoteName(const char* text);
  uint32_t GetSerialNumber() const { return m_serialNumber; }
  void SetSerialNumber(uint32_t number) { m_serialNumber = number; }
  uint32_t GetMaxNameLength() const { return m_maxNameLength; }
  void SetMaxNameLength(uint32_t length) { m_maxNameLength = length; }
  uint64_t GetTotalDiskSpace() const { return m_totalDiskSpace; }
  void SetTotalDiskSpace(uint64_t bytes) { m_totalDiskSpace = bytes; }
  uint64_t GetFreeDiskSpace() const { return m_freeDiskSpace; }
  void SetFreeDiskSpace(uint64_t bytes) { m_freeDiskSpace = bytes; }
  // The blocks in use; a peer that sends no used size had used = total - free.
  uint64_t GetUsedDiskSpace() const { return m_usedDiskSpace; }
  void SetUsedDiskSpace(uint64_t bytes) { m_usedDiskSpace = bytes; }

  int Serialize(KVX_ConfigObj* object) const;
  // Reading starts from the defaults.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  void SetDefaults();

  int m_valid = 1;
  uint32_t m_type;
  uint32_t m_status;
  int m_readOnly;
  // A mount point or a network source is a path, so both get path buffers.
  char m_label[KVX_NAME_SIZE];
  char m_path[KVX_PATH_SIZE];
  char m_fileSystem[KVX_NAME_SIZE];
  char m_description[KVX_NAME_SIZE];
  char m_remoteName[KVX_PATH_SIZE];
  uint32_t m_serialNumber;
  uint32_t m_maxNameLength;
  uint64_t m_totalDiskSpace;
  uint64_t m_freeDiskSpace;
  uint64_t m_usedDiskSpace;
};
