/*
 * Encodes and decodes integers through byte pointers, with results that do not depend on the
 * machine's byte order. The varint readers check against an end pointer; the writers and the
 * fixed-width readers leave it to the caller to provide enough bytes.
 */
#pragma once
// Little-endian fixed-width values and LEB128 varints of the report format.
#include <cstddef>
#include <cstdint>

// Nine bytes of 7 bits carry 63 bits, so a full 64-bit value needs a tenth.
constexpr size_t KVX_VARINT_MAX = 10;

inline uint8_t* KVX_PutVarint(uint8_t* out, uint64_t value) {
  // Low groups go first, with the high bit meaning that more follow: 300 becomes AC 02.
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value) | 0x80;
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}

// 0 when the bytes end first or the value does not fit 64 bits.
inline int KVX_GetVarint(const uint8_t** in, const uint8_t* end, uint64_t* value) {
  // Reads through a copy, so a failure leaves *in and *value untouched.
  const uint8_t* p = *in;
  uint64_t result = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (p >= end) return 0;
    uint8_t byte = *p++;
    // The tenth byte has room for bit 63 only.
    if (shift == 63 && byte > 1) return 0;
    result |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      *in = p;
      *value = result;
      return 1;
    }
  }
  return 0;
}

inline int KVX_GetVarint32(const uint8_t** in, const uint8_t* end, uint32_t* value) {
  uint64_t v;
  if (!KVX_GetVarint(in, end, &v) || v > 0xFFFFFFFFu) return 0;
  *value = static_cast<uint32_t>(v);
  return 1;
}

// Signed differences of 64-bit times, wrapping, as zigzag varints.
inline uint64_t KVX_ZigZag(uint64_t delta) {
  // Small differences of either sign stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
  return (delta << 1) ^ (0 - (delta >> 63));
}
inline uint64_t KVX_UnZigZag(uint64_t value) { return (value >> 1) ^ (0 - (value & 1)); }

inline void KVX_PutLe16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}
inline void KVX_PutLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void KVX_PutLe64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t KVX_GetLe16(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] | (in[1] << 8));
}
inline uint32_t KVX_GetLe32(const uint8_t* in) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
inline uint64_t KVX_GetLe64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
