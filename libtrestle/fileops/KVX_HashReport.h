#pragma once
// The signatures a signature run computed: one record per file, kept in
// blocks so a record's address stays put while more are added.
#include <cstdint>
#include <mutex>
#include <string>

#include "libtrestle/fileops/KVX_RunCoverage.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

constexpr uint32_t KVX_REPORT_TYPE_HASH = 207;
// Longest digest (SHA-512).
constexpr uint32_t KVX_HASH_MAX_DIGEST = 64;

struct tagKVX_HASH_SIGNATURE {
  std::string path;
  uint64_t size = 0;
  uint32_t type = 0;  // signature type of the command
  uint32_t length = 0;  // digest bytes
  unsigned char digest[KVX_HASH_MAX_DIGEST] = {};
  // Lower-case hex of the digest.
  std::string GetHex() const;
};

class KVX_HashSigPool : public KVX_Object {
 public:
  static constexpr uint32_t kBlocks = 256;
  static constexpr uint32_t kBlockSize = 16384;

  KVX_HashSigPool();
  ~KVX_HashSigPool() override;
  KVX_HashSigPool(const KVX_HashSigPool&) = delete;
  KVX_HashSigPool& operator=(const KVX_HashSigPool&) = delete;

  uint32_t GetSigCount() const { return m_count; }
  // Copies the record at index into out; 0 past the end.
  int GetSignature(uint32_t index, tagKVX_HASH_SIGNATURE* out) const;
  // The record at index (valid while the pool lives), or null.
  const tagKVX_HASH_SIGNATURE* GetRecord(uint32_t index) const;
  // Appends a copy of record; 0 when the pool is full or out of memory.
  // Callers serialise additions.
  int AddSignature(const tagKVX_HASH_SIGNATURE& record);
  void Clear();

 private:
  tagKVX_HASH_SIGNATURE* m_blocks[kBlocks] = {};
  uint32_t m_count = 0;
};

class KVX_HashReport : public KVX_Object {
 public:
  KVX_HashReport();
  ~KVX_HashReport() override;
  KVX_HashReport(const KVX_HashReport&) = delete;
  KVX_HashReport& operator=(const KVX_HashReport&) = delete;

  uint32_t GetType() const { return KVX_REPORT_TYPE_HASH; }
  void ClearAll();

  const char* GetReportTitle() const { return m_reportTitle.c_str(); }
  void SetReportTitle(const char* text) { m_reportTitle = text != nullptr ? text : ""; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t bytes) { m_totalSpace = bytes; }
  double GetMBPerSec() const { return m_mbPerSec; }
  void SetMBPerSec(double rate) { m_mbPerSec = rate; }
  // Whether the run was stopped, and its whole selection.
  const KVX_RunCoverage& GetCoverage() const { return m_coverage; }
  void SetCoverage(const KVX_RunCoverage& coverage) { m_coverage = coverage; }
  int GetExportSelected() const { return m_exportSelected; }
  void SetExportSelected(int flag) { m_exportSelected = flag; }
  uint32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(uint32_t type) { m_signatureType = type; }
  KVX_ConfigObj* GetResults() { return &m_results; }
  KVX_HashSigPool* GetSignatureList() { return &m_pool; }
  uint32_t GetSignatureCount() const { return m_pool.GetSigCount(); }
  virtual int GetSignature(uint32_t index, tagKVX_HASH_SIGNATURE* out) const { return m_pool.GetSignature(index, out); }
  // Thread-safe append (the hashing workers call it).
  int AddSignature(const tagKVX_HASH_SIGNATURE& record);

 private:
  std::string m_reportTitle;
  uint64_t m_totalSpace = 0;
  double m_mbPerSec = 0;
  KVX_RunCoverage m_coverage;
  int m_exportSelected = 0;
  uint32_t m_signatureType = 2;
  KVX_ConfigObj m_results;
  KVX_HashSigPool m_pool;
  std::mutex m_lock;
};
