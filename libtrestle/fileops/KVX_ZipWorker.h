#pragma once
// One compression thread of KVX_ZipManager: takes the walk's files and
// stores each in its archive.
#include <cstdint>
#include <functional>
#include <utility>

#include "libplinth/KVX_ThreadObj.h"

class KVX_ZipWorker : public KVX_ThreadObj {
 public:
  KVX_ZipWorker(uint32_t id, std::function<void()> body) : m_id(id), m_body(std::move(body)) {}
  ~KVX_ZipWorker() override {
    Unlock("~KVX_ZipWorker");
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
