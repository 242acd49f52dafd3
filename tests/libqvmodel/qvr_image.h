/*
 * Parse splits the bytes of a report file into header values, the index and the sections, each
 * kept both as stored (compressed) and as raw bytes. A test changes these fields, often on a copy
 * of the image, and Build writes a file from them with new lengths and CRCs. A change to raw takes
 * effect only when Build recompresses; Build(false) keeps the stored bytes. Parse compares no
 * checksums.
 */
#pragma once
// Test-side view of a report file, written from the format description and
// not from the product's reader: split a file into its sections, change
// them, and put it back together with sound lengths and checksums, so a test
// can reach the checks behind the CRCs.
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct QvrImage {
  struct Section {
    uint32_t type = 0;
    std::string stored;
    std::string raw;
  };
  uint16_t version = 0;
  uint16_t flags = 0;
  std::string index;
  std::vector<Section> sections;

  // Reads the lowest byte first in the file, so 10 02 00 00 gives 0x210. Without the cast to
  // uint8_t a byte above 0x7F could be sign-extended and spoil the higher bits.
  static uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
  }
  static uint64_t Le64(const std::string& s, size_t at) {
    return Le32(s, at) | (static_cast<uint64_t>(Le32(s, at + 4)) << 32);
  }
  static void Put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
  }
  static void Put64(std::string* s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
  }
  static uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()),
                                       static_cast<uInt>(s.size())));
  }

  // Header size of a parsed file, and where each section's stored bytes begin.
  size_t HeaderSize() const { return 16 + index.size() + 32 * sections.size() + 4; }
  // The offsets come from the current stored sizes, so they fit the file that was parsed until a
  // section is changed.
  std::vector<size_t> SectionStarts() const {
    std::vector<size_t> starts;
    size_t at = HeaderSize();
    for (const Section& section : sections) {
      starts.push_back(at);
      at += section.stored.size();
    }
    return starts;
  }

  bool Parse(const std::string& file) {
    if (file.size() < 20 || memcmp(file.data(), "QVR\0", 4) != 0) return false;
    version = static_cast<uint16_t>(static_cast<uint8_t>(file[4]) | (static_cast<uint8_t>(file[5]) << 8));
    flags = static_cast<uint16_t>(static_cast<uint8_t>(file[6]) | (static_cast<uint8_t>(file[7]) << 8));
    uint32_t indexLength = Le32(file, 8);
    uint32_t count = Le32(file, 12);
    index = file.substr(16, indexLength);
    size_t entry = 16 + indexLength;
    // The section data follows 16 fixed bytes, the index, 32 bytes per section and the 4-byte
    // header CRC. With an index of 100 bytes and 7 sections, entry is 116 and at is 116 + 224 + 4
    // = 344.
    size_t at = entry + 32 * count + 4;
    sections.clear();
    for (uint32_t i = 0; i < count; ++i, entry += 32) {
      Section section;
      section.type = Le32(file, entry);
      uint64_t stored = Le64(file, entry + 8);
      uint64_t raw = Le64(file, entry + 16);
      section.stored = file.substr(at, stored);
      at += stored;
      section.raw.resize(raw);
      size_t got = ZSTD_decompress(&section.raw[0], raw, section.stored.data(), section.stored.size());
      if (ZSTD_isError(got) || got != raw) return false;
      sections.push_back(section);
    }
    return at == file.size();
  }

  // With recompress the stored bytes are made again from the raw ones.
  std::string Build(bool recompress = true) {
    // The length 4 takes in the literal's closing NUL, which is the fourth byte of the magic.
    std::string header("QVR", 4);
    header.push_back(static_cast<char>(version));
    header.push_back(static_cast<char>(version >> 8));
    header.push_back(static_cast<char>(flags));
    header.push_back(static_cast<char>(flags >> 8));
    Put32(&header, static_cast<uint32_t>(index.size()));
    Put32(&header, static_cast<uint32_t>(sections.size()));
    header += index;
    std::string body;
    for (Section& section : sections) {
      if (recompress) {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
        section.stored.resize(ZSTD_compressBound(section.raw.size()));
        size_t n = ZSTD_compress2(cctx, &section.stored[0], section.stored.size(), section.raw.data(),
                                  section.raw.size());
        ZSTD_freeCCtx(cctx);
        // A failed compression leaves the section empty.
        section.stored.resize(ZSTD_isError(n) ? 0 : n);
      }
      // The entry is written after the compression, so its lengths and CRC describe the new bytes.
      Put32(&header, section.type);
      Put32(&header, 0);
      Put64(&header, section.stored.size());
      Put64(&header, section.raw.size());
      Put32(&header, Crc(section.stored));
      Put32(&header, 0);
      body += section.stored;
    }
    // The CRC is worked out before Put32 appends it, so it covers everything in front of it.
    Put32(&header, Crc(header));
    return header + body;
  }

  // Returns the first section of that type, or null. The pointer goes into the vector and is lost
  // when sections are added or removed.
  Section* Find(uint32_t type) {
    for (Section& section : sections)
      if (section.type == type) return &section;
    return nullptr;
  }
};

// Writes 7 bits per byte, lowest first, with the top bit set on all but the last byte: 300 becomes
// AC 02, and 0 is one zero byte.
inline void QvrPutVarint(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}
