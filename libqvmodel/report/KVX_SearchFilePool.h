#pragma once
// The memory the results of a file search are kept in, and their count.
#include <cstdint>

#include "libplinth/KVX_MemPool1.h"
#include "libplinth/KVX_Object.h"

class KVX_SearchFilePool : public KVX_Object {
 public:
  KVX_SearchFilePool() = default;
  ~KVX_SearchFilePool() override = default;
  KVX_SearchFilePool(const KVX_SearchFilePool&) = delete;
  KVX_SearchFilePool& operator=(const KVX_SearchFilePool&) = delete;

  KVX_MemPool1* GetMemPool() { return &m_pool; }
  uint32_t GetResultCount() const { return m_resultCount; }
  void SetResultCount(uint32_t count) { m_resultCount = count; }
  void AddResult() { ++m_resultCount; }

 private:
  KVX_MemPool1 m_pool;
  uint32_t m_resultCount = 0;
};
