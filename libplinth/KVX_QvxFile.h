#pragma once
// The ".qvx" file form: a 28-byte little-endian header, then the body.
//   0  "QVXF"
//   4  u16 version (1), u16 reserved (0)
//   8  u32 file type, u32 format
//  16  u64 body length
//  24  u32 CRC-32 (zlib) over header bytes 0..23 followed by the body
// The CRC covers the header too, so a changed type or format byte is caught
// like a changed body byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_AtomicFile.h"

constexpr size_t KVX_QVX_HEADER_SIZE = 28;
constexpr uint16_t KVX_QVX_VERSION = 1;
constexpr uint64_t KVX_QVX_MAX_BODY = 256ull * 1024 * 1024;

// Header fields as stored; filled by KVX_QvxParseHeader.
struct tagKVX_QVX_HEADER {
  char magic[4];
  uint16_t version;
  uint16_t reserved;
  uint32_t fileType;
  uint32_t format;
  uint64_t bodyLength;
  uint32_t crc;
};

// Writes header and body atomically: a 0600 temporary file in the same
// folder, fsync, rename over path, fsync of the folder. On failure the old
// file stays whole, the temporary is removed, *error gets the errno code
// (EFBIG for a body over 256 MiB) and the result is 0.
int KVX_QvxWriteFile(const char* path, uint32_t fileType, uint32_t format, const void* body,
                     uint64_t bodyLength, uint32_t* error, uint32_t atomicFlags = KVX_ATOMIC_STORE);

// Reads a file written by KVX_QvxWriteFile. Result 0 with *error 100144 for
// damaged content (size, magic, version, length, CRC), or the errno code
// when the file cannot be read. Outputs may be null; they are set only on
// success.
int KVX_QvxReadFile(const char* path, std::string* body, uint32_t* fileType, uint32_t* format,
                    uint32_t* error);
// The same from a file held open (read from its start; the descriptor stays
// open): a file this process wrote itself and reads back by descriptor, so
// nothing put at its name meanwhile is read.
int KVX_QvxReadFd(int fd, std::string* body, uint32_t* fileType, uint32_t* format, uint32_t* error);

// Decodes the 28 header bytes without judging them. 0 when size is too small.
int KVX_QvxParseHeader(const void* data, size_t size, tagKVX_QVX_HEADER* header);
// The CRC the header should carry for these header bytes and body.
uint32_t KVX_QvxComputeCrc(const void* header, const void* body, uint64_t bodyLength);

// Renames path to "<path>.corrupt-YYYYMMDD-HHMMSS" (local time; "-2", "-3",
// ... appended when taken; never replaces an existing file), reports the new
// name at level 4 and copies it to out when out is not null. 0 when the
// file cannot be renamed or the new name does not fit in out.
int KVX_KeepFileAside(const char* path, char* out, size_t size);
