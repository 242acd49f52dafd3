#pragma once
// A compression of files into zip archives: inputs, deflate level, where the
// archives go and whether the sources are removed once archived.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_FileOpCommand.h"

// Destination modes.
constexpr uint32_t KVX_ZIP_DEST_ONE_ARCHIVE = 0;  // destination directory + destination file
constexpr uint32_t KVX_ZIP_DEST_PER_INPUT = 1;    // input name + ".zip" in the destination directory

class KVX_ZipCommand : public KVX_FileOpCommand {
 public:
  explicit KVX_ZipCommand(KVP_ConfigUser* user);
  ~KVX_ZipCommand() override;
  KVX_ZipCommand(const KVX_ZipCommand& other);
  KVX_ZipCommand& operator=(const KVX_ZipCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;

  int IsMove() const { return m_move; }
  void SetMove(int flag) { m_move = flag; }
  int GetShowProgress() const { return m_showProgress; }
  void SetShowProgress(int flag) { m_showProgress = flag; }
  // Deflate level 0-9.
  uint32_t GetZipLevel() const { return m_zipLevel; }
  void SetZipLevel(uint32_t level) { m_zipLevel = level; }
  uint32_t GetZipBuffer() const { return m_zipBuffer; }
  void SetZipBuffer(uint32_t size) { m_zipBuffer = size; }
  // Not offered: an engine refuses a command that asks for it.
  int GetSplitToVolumes() const { return m_splitToVolumes; }
  void SetSplitToVolumes(int flag) { m_splitToVolumes = flag; }
  uint64_t GetZipDiskSize() const { return m_zipDiskSize; }
  void SetZipDiskSize(uint64_t size) { m_zipDiskSize = size; }
  uint32_t GetBufferSize() const { return m_bufferSize; }
  void SetBufferSize(uint32_t size) { m_bufferSize = size; }
  uint32_t GetBufferAlignment() const { return m_bufferAlignment; }
  void SetBufferAlignment(uint32_t alignment) { m_bufferAlignment = alignment; }
  uint32_t GetDestMode() const { return m_destMode; }
  void SetDestMode(uint32_t mode) { m_destMode = mode; }
  const char* GetDestDir() const { return m_destDir; }
  void SetDestDir(const char* path);
  const char* GetDestFile() const { return m_destFile; }
  void SetDestFile(const char* name);

  // 1 when several streams write one archive at once: more than one stream
  // and destination mode 3 or less.
  int IsZipSyncRequired() const { return m_streamCount != 1 && m_destMode <= 3 ? 1 : 0; }

 private:
  void SetDefaults();

  int m_move;
  int m_showProgress;
  uint32_t m_zipLevel;
  uint32_t m_zipBuffer;
  int m_splitToVolumes;
  uint64_t m_zipDiskSize;
  uint32_t m_bufferSize;
  uint32_t m_bufferAlignment;
  uint32_t m_destMode;
  char m_destDir[KVX_PATH_SIZE];
  char m_destFile[KVX_PATH_SIZE];
};
