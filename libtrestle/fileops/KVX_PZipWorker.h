#pragma once
// One measuring thread of KVX_PZipManager: takes the walk's files and
// deflates each into a counting sink.
#include <cstdint>
#include <functional>
#include <utility>

#include "libplinth/KVX_ThreadObj.h"

class KVX_PZipWorker : public KVX_ThreadObj {
 public:
  KVX_PZipWorker(uint32_t id, std::function<void()> body) : m_id(id), m_body(std::move(body)) {}
  ~KVX_PZipWorker() override {
    Unlock("~KVX_PZipWorker");
    Wait(KVX_INFINITE);
  }
  void ThreadFunc() override {
    if (m_body) m_body();
  }
  uint32_t GetId() const { return m_id; }

 private:
  uint32_t m_id;
  std::function<void()> m_body;
};
