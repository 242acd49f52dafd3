#pragma once
// Reads a report file (layout in KVX_QvrFormat.h) from a file or a memory
// image through fixed buffers. Nothing is trusted before it is checked: the
// header and its CRC on open, each section's CRC (CheckSection) before the
// section is decompressed, and the decompressed length against the table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libqvmodel/report/KVX_QvrFormat.h"

// The most raw bytes a section of that type stored in storedLength bytes
// may claim (the ratio, its floor and the type's own bound, KVX_QvrFormat.h).
uint64_t KVX_QvrRawBound(uint32_t type, uint64_t storedLength);
// The most a report file of fileSize bytes may decode to: its bytes at the
// decode ratio (at least the floor), within the absolute bound.
uint64_t KVX_QvrDecodeBound(uint64_t fileSize);
// The absolute bound of what one report may decode to, for every reader of
// the process (KVX_QVR_DECODE_MIB until a program sets its configuration's).
void KVX_QvrSetDecodeLimit(uint64_t bytes);
uint64_t KVX_QvrGetDecodeLimit();

class KVX_QvrReader {
 public:
  KVX_QvrReader();
  ~KVX_QvrReader();
  KVX_QvrReader(const KVX_QvrReader&) = delete;
  KVX_QvrReader& operator=(const KVX_QvrReader&) = delete;

  // Opens and checks the header. 0 with *error: the errno when the file
  // cannot be read, 100144 when its content is refused (see GetFailure).
  int OpenFile(const char* path, uint32_t* error);
  // The image must outlive the reader.
  int OpenMemory(const void* data, size_t size, uint32_t* error);

  uint16_t GetVersion() const { return m_version; }
  const std::string& GetIndex() const { return m_index; }
  uint32_t GetSectionCount() const { return static_cast<uint32_t>(m_sections.size()); }
  const tagKVX_QVR_SECTION& GetSection(uint32_t index) const { return m_sections[index]; }
  uint64_t GetSize() const { return m_size; }
  // Stored bytes read so far, for progress.
  uint64_t GetBytesRead() const { return m_bytesRead; }

  // Reads the section's stored bytes and compares their CRC.
  int CheckSection(uint32_t index);

  // What the file claims against what the report says it holds (its index
  // record's files and directories): the name and tree sections' raw
  // lengths, checked before anything is decompressed, and from then on the
  // bound of the names and entries a tree reader takes (GetEntryBound).
  // Every loader of a whole report calls it; 0 with the reason as failure.
  int CheckClaims(uint64_t files, uint64_t dirs);
  // files + dirs once CheckClaims passed; until then no tree is read.
  uint64_t GetEntryBound() const { return m_entryBound; }
  // The error lines the report says its run logged (its index record's
  // count), which bound its log section; set by the loader before it.
  void SetLogLines(uint64_t lines) { m_logLines = lines; }

  // What the report decodes to, charged before each allocation it makes:
  // 1, or 0 with the reason as failure when bytes would pass the file's
  // decode bound (KVX_QvrDecodeBound, fixed when the file is opened).
  int Charge(uint64_t bytes);
  uint64_t GetDecodeBound() const { return m_decodeBound; }
  uint64_t GetDecodeLeft() const { return m_decodeBound - m_decoded; }
  // The most fields the record section may decode to: what the report's
  // totals allow its kind, within what is left of the decode bound.
  uint64_t GetFieldBound(uint32_t index) const;

  // Streaming decompression of one section; at most one is open.
  int OpenSection(uint32_t index);
  // Makes at least n (<= 64 KiB) bytes available at Data(); fewer only at the
  // section's end. 0 on damage.
  int Fill(size_t n);
  const uint8_t* Data() const { return m_out.data() + m_pos; }
  const uint8_t* DataEnd() const { return m_out.data() + m_end; }
  void Consume(size_t n) { m_pos += n; }
  void SetData(const uint8_t* position) { m_pos = static_cast<size_t>(position - m_out.data()); }
  // Raw bytes of the open section not yet consumed.
  uint64_t GetRawLeft() const;
  // Exactly n raw bytes into dst. 0 when the section ends first or is damaged.
  int Read(void* dst, size_t n);
  // 1 when every raw byte was taken and the frame ended cleanly.
  int CloseSection();
  // Whole section, refused when its raw length passes limit.
  int ReadSection(uint32_t index, std::string* out, uint64_t limit);

  // Why the last call failed (for the log), "" when none did.
  const char* GetFailure() const { return m_failure.c_str(); }
  void SetFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  int Open(uint32_t* error);
  // A section's raw length against its stored length and its kind's bound.
  int CheckClaim(uint32_t index, const tagKVX_QVR_SECTION& section);
  int ReadAt(uint64_t offset, void* dst, size_t n);
  // Decompresses into [dst, dst + room); *produced gets the count. 0 on damage.
  int Decompress(uint8_t* dst, size_t room, size_t* produced);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
  uint16_t m_version = 0;
  std::string m_index;
  std::vector<tagKVX_QVR_SECTION> m_sections;
  uint64_t m_size = 0;
  uint64_t m_bytesRead = 0;
  uint64_t m_entryBound = 0;
  uint64_t m_logLines = 0;
  uint64_t m_decodeBound = 0;
  uint64_t m_decoded = 0;
  std::vector<uint8_t> m_out;
  size_t m_pos = 0;
  size_t m_end = 0;
  std::string m_failure;
};
