#pragma once
// Rewrites one section of a real report file as a single zstd frame of many
// zero bytes, written as a stream so nothing of that size is ever held: the
// header's raw length, the section's CRC and the header's CRC are made right,
// so only a reader that judges what the file claims refuses it. Written from
// the format description, not from the product's reader.
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qv_bomb {

inline uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
inline uint64_t Le64(const std::string& s, size_t at) {
  return Le32(s, at) | (static_cast<uint64_t>(Le32(s, at + 4)) << 32);
}
inline void Set32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}
inline void Set64(std::string* s, size_t at, uint64_t v) {
  Set32(s, at, static_cast<uint32_t>(v));
  Set32(s, at + 4, static_cast<uint32_t>(v >> 32));
}
inline uint32_t Crc(const char* data, size_t size) {
  return static_cast<uint32_t>(
      crc32_z(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), size));
}

// One frame of raw bytes that next(buffer, n) fills a MiB (or the rest) at a
// time, with content size and checksum as the writer's frames have.
template <typename Fill>
inline std::string FrameOf(uint64_t raw, Fill next) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setPledgedSrcSize(cctx, raw);
  std::vector<char> in(1 << 20);
  std::vector<char> out(ZSTD_CStreamOutSize());
  std::string frame;
  uint64_t left = raw;
  for (;;) {
    const size_t n = left < in.size() ? static_cast<size_t>(left) : in.size();
    next(in.data(), n);
    left -= n;
    const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input = {in.data(), n, 0};
    size_t remaining;
    do {
      ZSTD_outBuffer output = {out.data(), out.size(), 0};
      remaining = ZSTD_compressStream2(cctx, &output, &input, mode);
      if (ZSTD_isError(remaining)) {
        ZSTD_freeCCtx(cctx);
        return std::string();
      }
      frame.append(out.data(), output.pos);
    } while (mode == ZSTD_e_end ? remaining != 0 : input.pos < input.size);
    if (mode == ZSTD_e_end) break;
  }
  ZSTD_freeCCtx(cctx);
  return frame;
}

// One frame of raw bytes, each fill (0 for the bomb), with its content size
// and checksum in it, as the report writer's frames have.
inline std::string Frame(uint64_t raw, char fill = 0) {
  return FrameOf(raw, [fill](char* out, size_t n) { memset(out, fill, n); });
}

// file with its header's index record replaced by index (lengths and the
// header's CRC made right). "" when file is no report file.
inline std::string ReplaceIndex(const std::string& file, const std::string& index) {
  if (file.size() < 20 || memcmp(file.data(), "QVR\0", 4) != 0) return std::string();
  const uint32_t indexLength = Le32(file, 8);
  const uint32_t count = Le32(file, 12);
  const size_t table = 16 + static_cast<size_t>(indexLength);
  const size_t headerSize = table + 32 * static_cast<size_t>(count) + 4;
  if (headerSize > file.size()) return std::string();
  std::string header = file.substr(0, 16) + index + file.substr(table, 32 * static_cast<size_t>(count)) + "    ";
  Set32(&header, 8, static_cast<uint32_t>(index.size()));
  Set32(&header, header.size() - 4, Crc(header.data(), header.size() - 4));
  return header + file.substr(headerSize);
}

// The index record in file's header, "" when there is none.
inline std::string IndexOf(const std::string& file) {
  if (file.size() < 20 || memcmp(file.data(), "QVR\0", 4) != 0) return std::string();
  const uint32_t indexLength = Le32(file, 8);
  if (16 + static_cast<size_t>(indexLength) > file.size()) return std::string();
  return file.substr(16, indexLength);
}

// file with its section of that type replaced by frame, which decompresses
// to raw bytes. "" when file is no report file or has no such section.
inline std::string ReplaceSection(const std::string& file, uint32_t type, const std::string& frame, uint64_t raw) {
  if (file.size() < 20 || memcmp(file.data(), "QVR\0", 4) != 0 || frame.empty()) return std::string();
  const uint32_t indexLength = Le32(file, 8);
  const uint32_t count = Le32(file, 12);
  const size_t table = 16 + static_cast<size_t>(indexLength);
  const size_t headerSize = table + 32 * static_cast<size_t>(count) + 4;
  if (headerSize > file.size()) return std::string();
  std::string header = file.substr(0, headerSize);
  std::string body;
  size_t at = headerSize;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = table + 32 * static_cast<size_t>(i);
    const uint64_t stored = Le64(file, entry + 8);
    if (stored > file.size() - at) return std::string();
    if (Le32(file, entry) == type) {
      Set64(&header, entry + 8, frame.size());
      Set64(&header, entry + 16, raw);
      Set32(&header, entry + 24, Crc(frame.data(), frame.size()));
      body += frame;
      found = true;
    } else {
      body.append(file, at, static_cast<size_t>(stored));
    }
    at += static_cast<size_t>(stored);
  }
  if (!found) return std::string();
  Set32(&header, headerSize - 4, Crc(header.data(), headerSize - 4));
  return header + body;
}

// The name block (section type 6) made raw zero bytes: each a NUL, each a name.
inline std::string NameBomb(const std::string& file, uint64_t raw) {
  return ReplaceSection(file, 6, Frame(raw), raw);
}

}  // namespace qv_bomb
