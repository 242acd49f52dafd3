#pragma once
// One copy thread of KVX_CopyManager: takes file tasks from the manager's
// work queue, copies (or moves) each file and hands the task back.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_ThreadObj.h"

class KVX_CopyManager;
class KVX_CopyCommand;

class KVX_CopyWorker : public KVX_ThreadObj {
 public:
  KVX_CopyWorker(KVX_CopyManager* manager, uint32_t id);
  ~KVX_CopyWorker() override;

  void ThreadFunc() override;
  uint32_t GetId() const { return m_id; }

  // One source file (a link is copied as a link) to dest; 1 also when the
  // existing destination is kept. Failures are logged with the manager.
  int CopyOne(const char* source, const char* dest);

 private:
  // 1 when an existing destination is to be replaced.
  int ShouldReplace(const struct stat& source, const char* dest, int* exists);
  int CopyLink(const char* source, const char* dest, const struct stat& st);
  int CopyRegular(const char* source, const char* dest, const struct stat& st);
  // Writes the source's bytes into the open temporary file.
  int CopyData(int in, int out, const char* source, uint64_t size, int direct);
  int CopyBlocks(int in, int out, const char* source, uint64_t size, int direct, uint32_t retries);
  int VerifyData(const char* source, int out, uint64_t size);
  int ApplyMetadata(int out, const char* source, const char* temp, const struct stat& st);
  int MakeParent(const char* dest);

  KVX_CopyManager* m_manager;
  KVX_CopyCommand* m_command;
  uint32_t m_id;
  std::vector<char> m_buffer;  // aligned for O_DIRECT
  char* m_aligned = nullptr;
  size_t m_blockSize = 0;
};
