#pragma once
// A copy or move of files: inputs, destination, how to treat existing files
// and names, which metadata to carry, verification, retries and buffers.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_FileOpCommand.h"

// Metadata bits that only root may set on Linux (owners, ACLs, audit data).
constexpr uint32_t KVX_COPY_META_PRIVILEGED = 0x2 | 0x8 | 0x20;
// Each selected folder becomes a folder of its name in the destination (the
// classification results: each file keeps its folders below its input).
constexpr uint32_t KVX_COPY_META_INPUT_DIR = 0x4;
constexpr uint32_t KVX_COPY_META_SHOW_PROGRESS = 0x40;
constexpr uint32_t KVX_COPY_META_VERIFY = 0x80;
constexpr uint32_t KVX_COPY_META_COMPRESSED = 0x400;
// Existing destination files.
constexpr uint32_t KVX_COPY_SKIP_EXISTING = 0;
constexpr uint32_t KVX_COPY_IF_NEWER = 1;
constexpr uint32_t KVX_COPY_ALWAYS = 2;
constexpr uint32_t KVX_COPY_IF_DIFFERENT = 3;  // size or modification time

struct stat;

class KVX_CopyCommand : public KVX_FileOpCommand {
 public:
  explicit KVX_CopyCommand(KVP_ConfigUser* user);
  ~KVX_CopyCommand() override;
  KVX_CopyCommand(const KVX_CopyCommand& other);
  KVX_CopyCommand& operator=(const KVX_CopyCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;

  int IsMove() const { return m_move; }
  void SetMove(int flag) { m_move = flag; }
  uint32_t GetOverwriteMode() const { return m_overwriteMode; }
  void SetOverwriteMode(uint32_t mode) { m_overwriteMode = mode; }
  // 1 when a copy of source replaces the file already at its destination
  // (existing, not a directory) under the overwrite mode; an unknown mode
  // keeps the file there.
  int ReplacesExisting(const struct stat& source, const struct stat& existing) const;
  uint32_t GetNamingMode() const { return m_namingMode; }
  void SetNamingMode(uint32_t mode) { m_namingMode = mode; }
  uint32_t GetCopyMetaData() const { return m_metaData; }
  void SetCopyMetaData(uint32_t flags) { m_metaData = flags; }
  void AddMetaDataFlags(uint32_t flags) { m_metaData |= flags; }
  int GetShowProgress() const { return (m_metaData & KVX_COPY_META_SHOW_PROGRESS) != 0 ? 1 : 0; }
  void SetShowProgress(int flag) { SetMetaBit(KVX_COPY_META_SHOW_PROGRESS, flag); }
  int GetVerify() const { return (m_metaData & KVX_COPY_META_VERIFY) != 0 ? 1 : 0; }
  void SetVerify(int flag) { SetMetaBit(KVX_COPY_META_VERIFY, flag); }
  int IsCompressedCopy() const { return (m_metaData & KVX_COPY_META_COMPRESSED) != 0 ? 1 : 0; }
  void SetCompressedCopy(int flag) { SetMetaBit(KVX_COPY_META_COMPRESSED, flag); }
  uint32_t GetCopyMode() const { return m_copyMode; }
  void SetCopyMode(uint32_t mode) { m_copyMode = mode; }
  uint32_t GetVerifyMode() const { return m_verifyMode; }
  void SetVerifyMode(uint32_t mode) { m_verifyMode = mode; }
  uint32_t GetRetryCount() const { return m_retryCount; }
  void SetRetryCount(uint32_t count) { m_retryCount = count; }
  uint32_t GetRetryDelay() const { return m_retryDelay; }
  void SetRetryDelay(uint32_t delay) { m_retryDelay = delay; }
  uint32_t GetBufferSize() const { return m_bufferSize; }
  void SetBufferSize(uint32_t size) { m_bufferSize = size; }
  uint32_t GetBufferAlignment() const { return m_bufferAlignment; }
  void SetBufferAlignment(uint32_t alignment) { m_bufferAlignment = alignment; }
  const char* GetDestDir() const { return m_destDir; }
  void SetDestDir(const char* path);

  // Nonzero when the metadata asks for what only root may set here
  // (owners, ACLs).
  int AreAdminPrivilegesRequired() const { return (m_metaData & KVX_COPY_META_PRIVILEGED) != 0 ? 1 : 0; }

 private:
  void SetDefaults();
  void SetMetaBit(uint32_t bit, int flag) { m_metaData = flag ? (m_metaData | bit) : (m_metaData & ~bit); }

  int m_move;
  uint32_t m_overwriteMode;
  uint32_t m_namingMode;
  uint32_t m_metaData;
  uint32_t m_copyMode;
  uint32_t m_verifyMode;
  uint32_t m_retryCount;
  uint32_t m_retryDelay;
  uint32_t m_bufferSize;
  uint32_t m_bufferAlignment;
  char m_destDir[KVX_PATH_SIZE];
};
