/*
 * Checks the buffer and text arguments, then leaves the hashing to KVX_Sha256Hex.
 */
#include "libtrestle/KVX_CalcSigSHA256.h"

#include "libplinth/KVX_Cipher.h"

int KVX_CalcSigSHA256(const char* text, uint32_t length, char* out, uint32_t size) {
  if (out == nullptr || size < 65 || (text == nullptr && length > 0)) return 0;
  return KVX_Sha256Hex(text, length, out, size);
}
