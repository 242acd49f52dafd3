#pragma once
// Writes a report file (layout in KVX_QvrFormat.h) section by section, each
// streamed through the compressor, so memory stays flat whatever the size.
// A file goes to a temporary file beside the target and replaces it only in
// Finish (fsync, rename); until then, and on any failure, the old file stays.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libqvmodel/report/KVX_QvrFormat.h"

constexpr size_t KVX_QVR_RESERVE_MAX = 4096;

class KVX_QvrWriter {
 public:
  KVX_QvrWriter();
  // Removes an unfinished temporary file.
  ~KVX_QvrWriter();
  KVX_QvrWriter(const KVX_QvrWriter&) = delete;
  KVX_QvrWriter& operator=(const KVX_QvrWriter&) = delete;

  // A file that will replace path; atomicFlags as KVX_AtomicFile::Open's
  // (KVX_ATOMIC_STORE for the store's own report files). 0 with the errno in
  // *error.
  int Create(const char* path, const void* index, uint32_t indexLength, uint32_t sectionCount,
             uint32_t* error, uint32_t atomicFlags = 0);
  // An image in *out; growing past limit bytes fails with EFBIG.
  int CreateInMemory(std::string* out, uint64_t limit, const void* index, uint32_t indexLength,
                     uint32_t sectionCount);

  int BeginSection(uint32_t type, int level = KVX_QVR_LEVEL);
  // Room for n raw bytes (n <= KVX_QVR_RESERVE_MAX); Advance takes what was
  // written up to end. Always valid memory, also after a failure.
  uint8_t* Reserve(size_t n) {
    if (m_in.size() - m_inUsed < n) FlushInput(kContinue);
    return m_in.data() + m_inUsed;
  }
  void Advance(uint8_t* end) { m_inUsed = static_cast<size_t>(end - m_in.data()); }
  int Write(const void* data, size_t length);
  // Ends the compressed block: what follows gets statistics of its own.
  int EndBlock();
  int EndSection();
  // Header, fsync and rename. 0 with the errno (or 100144 when sections are
  // missing) in *error; the temporary file is then gone.
  int Finish(uint32_t* error);
  void Abort();

  // First failure (errno), 0 while all is well.
  uint32_t GetError() const { return m_error; }
  uint64_t GetBytesWritten() const { return m_written; }

 private:
  int Start(const void* index, uint32_t indexLength, uint32_t sectionCount);
  enum { kContinue, kEndBlock, kEndFrame };
  // Compresses the raw bytes held; kEndBlock ends the block, kEndFrame the frame.
  void FlushInput(int mode);
  void Output(const void* data, size_t length);
  void Fail(uint32_t error);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::vector<uint8_t> m_in;
  size_t m_inUsed = 0;
  uint64_t m_written = 0;
  uint32_t m_error = 0;
};
