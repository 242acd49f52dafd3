/*
 * Keeps signature records in blocks that are allocated when first needed and stay where they are
 * until cleared. KVX_HashReport takes its lock around additions and clearing, while the pool has
 * none of its own.
 */
#include "libtrestle/fileops/KVX_HashReport.h"

#include <new>

std::string tagKVX_HASH_SIGNATURE::GetHex() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  // The second bound keeps a record with too large a length from reading past the digest array.
  // Byte 0x0F becomes "0f".
  for (uint32_t i = 0; i < length && i < KVX_HASH_MAX_DIGEST; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

KVX_HashSigPool::KVX_HashSigPool() = default;

KVX_HashSigPool::~KVX_HashSigPool() { Clear(); }

// Pointers obtained from GetRecord dangle after this.
void KVX_HashSigPool::Clear() {
  for (tagKVX_HASH_SIGNATURE*& block : m_blocks) {
    delete[] block;
    block = nullptr;
  }
  m_count = 0;
}

const tagKVX_HASH_SIGNATURE* KVX_HashSigPool::GetRecord(uint32_t index) const {
  if (index >= m_count) return nullptr;
  // Index 20000 lands in block 1, slot 3616 (20000 - 16384).
  return &m_blocks[index / kBlockSize][index % kBlockSize];
}

int KVX_HashSigPool::GetSignature(uint32_t index, tagKVX_HASH_SIGNATURE* out) const {
  const tagKVX_HASH_SIGNATURE* record = GetRecord(index);
  if (record == nullptr || out == nullptr) return 0;
  *out = *record;
  return 1;
}

int KVX_HashSigPool::AddSignature(const tagKVX_HASH_SIGNATURE& record) {
  const uint32_t block = m_count / kBlockSize;
  // The pool is full at 256 * 16384 = 4194304 records.
  if (block >= kBlocks) return 0;
  if (m_blocks[block] == nullptr) {
    m_blocks[block] = new (std::nothrow) tagKVX_HASH_SIGNATURE[kBlockSize];
    if (m_blocks[block] == nullptr) return 0;
  }
  m_blocks[block][m_count % kBlockSize] = record;
  // Raised only after the copy, so a failed addition leaves the count alone.
  ++m_count;
  return 1;
}

KVX_HashReport::KVX_HashReport() : m_results("Results") {}

KVX_HashReport::~KVX_HashReport() = default;

// Title, signature type and export flag survive; KVX_HashManager::ResetCounters sets the first two
// again.
void KVX_HashReport::ClearAll() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pool.Clear();
  m_results.GetFieldList()->Clear();
  m_totalSpace = 0;
  m_mbPerSec = 0;
  m_coverage = KVX_RunCoverage();
}

int KVX_HashReport::AddSignature(const tagKVX_HASH_SIGNATURE& record) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pool.AddSignature(record);
}
