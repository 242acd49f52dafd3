#pragma once
// A compression preview: how much space deflating the inputs' files would
// save, found by compressing each file without writing anything.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_FileOpCommand.h"

class KVX_PZipCommand : public KVX_FileOpCommand {
 public:
  explicit KVX_PZipCommand(KVP_ConfigUser* user);
  ~KVX_PZipCommand() override;
  KVX_PZipCommand(const KVX_PZipCommand& other);
  KVX_PZipCommand& operator=(const KVX_PZipCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;

  int GetShowProgress() const { return m_showProgress; }
  void SetShowProgress(int flag) { m_showProgress = flag; }
  // Files the report keeps, largest saving first.
  uint32_t GetMaxResults() const { return m_maxResults; }
  void SetMaxResults(uint32_t count) { m_maxResults = count; }
  uint32_t GetZipLevel() const { return m_zipLevel; }
  void SetZipLevel(uint32_t level) { m_zipLevel = level; }
  uint32_t GetZipBuffer() const { return m_zipBuffer; }
  void SetZipBuffer(uint32_t size) { m_zipBuffer = size; }
  uint32_t GetBufferSize() const { return m_bufferSize; }
  void SetBufferSize(uint32_t size) { m_bufferSize = size; }
  uint32_t GetBufferAlignment() const { return m_bufferAlignment; }
  void SetBufferAlignment(uint32_t alignment) { m_bufferAlignment = alignment; }

 private:
  void SetDefaults();

  int m_showProgress;
  uint32_t m_maxResults;
  uint32_t m_zipLevel;
  uint32_t m_zipBuffer;
  uint32_t m_bufferSize;
  uint32_t m_bufferAlignment;
};
