#pragma once
// One delete thread of KVX_DelManager: takes the next input and removes it,
// until none is left or the run stops.
#include <cstdint>

#include "libplinth/KVX_ThreadObj.h"

class KVX_DelManager;

class KVX_DelWorker : public KVX_ThreadObj {
 public:
  KVX_DelWorker(KVX_DelManager* manager, uint32_t id) : m_manager(manager), m_id(id) {}
  ~KVX_DelWorker() override {
    Unlock("~KVX_DelWorker");
    Wait(KVX_INFINITE);
  }

  void ThreadFunc() override;
  uint32_t GetId() const { return m_id; }

 private:
  KVX_DelManager* m_manager;
  uint32_t m_id;
};
