#pragma once
// A copy or move of files: inputs, destination, how to treat existing files
// and names, which metadata to carry, verification, retries and buffers.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/commands/KVP_Command.h"
#include "libqvcore/model/commands/KVX_CommandThrottle.h"

// Metadata bits that only root may set on Linux (owners, ACLs, audit data).
constexpr uint32_t KVX_COPY_META_PRIVILEGED = 0x2 | 0x8 | 0x20;
constexpr uint32_t KVX_COPY_META_SHOW_PROGRESS = 0x40;
constexpr uint32_t KVX_COPY_META_VERIFY = 0x80;
constexpr uint32_t KVX_COPY_META_COMPRESSED = 0x400;

class KVX_CopyCommand : public KVP_Command {
 public:
  explicit KVX_CopyCommand(KVP_ConfigUser* user);
  ~KVX_CopyCommand() override;
  KVX_CopyCommand(const KVX_CopyCommand& other);
  KVX_CopyCommand& operator=(const KVX_CopyCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;
  // Stores mode; 1 gives file delay 5 and block delay 1, 2 gives 50 and 20,
  // any other mode 0 and 0.
  void SetPerfMode(uint32_t mode) override { m_throttle.SetPerfMode(mode); }
  uint32_t GetPerfMode() const override { return m_throttle.GetPerfMode(); }
  uint32_t GetFileDelay() const override { return m_throttle.GetFileDelay(); }
  uint32_t GetBlockDelay() const override { return m_throttle.GetBlockDelay(); }
  void SetFileDelay(uint32_t delay) { m_throttle.SetFileDelay(delay); }
  void SetBlockDelay(uint32_t delay) { m_throttle.SetBlockDelay(delay); }

  int IsMove() const { return m_move; }
  void SetMove(int flag) { m_move = flag; }
  uint32_t GetMaxScanThreads() const { return m_maxScanThreads; }
  void SetMaxScanThreads(uint32_t count) { m_maxScanThreads = count; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t count) { m_streamCount = count; }
  uint32_t GetOverwriteMode() const { return m_overwriteMode; }
  void SetOverwriteMode(uint32_t mode) { m_overwriteMode = mode; }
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
  KVX_InputList* GetInputs() { return &m_inputs; }
  const KVX_InputList* GetInputs() const { return &m_inputs; }
  // Appends a directory input (payload 0) named path; 1 or 0.
  int AddInputDir(const char* path) { return m_inputs.AddItemToTail(KVX_INPUT_DIRECTORY, path); }
  // Directories (payload 0) and inputs of any other kind.
  int GetInputCounts(uint32_t* directories, uint32_t* others) const;
  const char* GetDestDir() const { return m_destDir; }
  void SetDestDir(const char* path);

  // Nonzero when the metadata asks for what only root may set here
  // (owners, ACLs).
  int AreAdminPrivilegesRequired() const { return (m_metaData & KVX_COPY_META_PRIVILEGED) != 0 ? 1 : 0; }

 private:
  void SetDefaults();
  void SetMetaBit(uint32_t bit, int flag) { m_metaData = flag ? (m_metaData | bit) : (m_metaData & ~bit); }

  int m_move;
  uint32_t m_maxScanThreads;
  uint32_t m_streamCount;
  uint32_t m_overwriteMode;
  uint32_t m_namingMode;
  KVX_CommandThrottle m_throttle;
  uint32_t m_metaData;
  uint32_t m_copyMode;
  uint32_t m_verifyMode;
  uint32_t m_retryCount;
  uint32_t m_retryDelay;
  uint32_t m_bufferSize;
  uint32_t m_bufferAlignment;
  KVX_InputList m_inputs;
  char m_destDir[KVX_PATH_SIZE];
};
