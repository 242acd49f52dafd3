#pragma once
// Counts the directories, files and bytes of the inputs ahead of an
// operation, on a thread of its own, so the operation's progress has a
// whole to measure against. Links are not followed.
#include <atomic>
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

typedef int (*KVX_DirScoutCallback)(uint32_t status, const char* path, void* data);

class KVX_DirScout : public KVX_ThreadObj {
 public:
  KVX_DirScout();
  ~KVX_DirScout() override;

  // Counts the input directories (item names) on the thread; the ready
  // event is set at the end. 0 when it cannot start.
  int Start();
  void ThreadFunc() override;

  // 10 idle, 11 counting, 1 done, 17 stopped.
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  KVX_Event* GetReadyEvent() { return &m_ready; }
  KVX_List<uint32_t>* GetInputDirs() { return &m_inputs; }
  uint32_t GetTotalDirectories() const { return m_totalDirs.load(); }
  void SetTotalDirectories(uint32_t n) { m_totalDirs.store(n); }
  uint32_t GetTotalFiles() const { return m_totalFiles.load(); }
  void SetTotalFiles(uint32_t n) { m_totalFiles.store(n); }
  uint64_t GetTotalSpace() const { return m_totalSpace.load(); }
  void SetTotalSpace(uint64_t n) { m_totalSpace.store(n); }
  KVX_ConfigObj* GetResults() { return &m_results; }
  // Called for each input when it has been counted (status 1) or could not be read (0).
  void SetProcessCallback(KVX_DirScoutCallback callback, void* data) {
    m_callback = callback;
    m_callbackData = data;
  }

 private:
  void CountTree(int fd, int depth);

  std::atomic<uint32_t> m_processStatus{10};
  KVX_Event m_ready;
  KVX_List<uint32_t> m_inputs;
  std::atomic<uint32_t> m_totalDirs{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  KVX_ConfigObj m_results;
  KVX_DirScoutCallback m_callback = nullptr;
  void* m_callbackData = nullptr;
};
