#pragma once
// One copy thread of KVX_CopyManager: takes file tasks from the manager's
// work queue, copies (or moves) each file and hands the task back.
#include <cstdint>

#include "libplinth/KVX_ThreadObj.h"
#include "libtrestle/copy/KVX_FileCopier.h"

class KVX_CopyManager;

class KVX_CopyWorker : public KVX_ThreadObj, public KVX_FileCopier {
 public:
  KVX_CopyWorker(KVX_CopyManager* manager, uint32_t id);
  ~KVX_CopyWorker() override;

  void ThreadFunc() override;
  uint32_t GetId() const { return m_id; }

 protected:
  void CopyError(const char* path, const char* what, uint32_t code) override;
  void CopyProgress(uint64_t bytes) override;
  int CopyStopping() override;
  int MakeDestParent(const char* dest) override;

 private:
  KVX_CopyManager* m_manager;
  uint32_t m_id;
};
