/*
 * Computes SHA-256 and HMAC-SHA256 through OpenSSL's EVP interface. Hash2 does the digest work for
 * both public functions: a plain hash passes it one piece, and the HMAC calls it twice with a
 * 64-byte pad in front. The fetched digest is shared by the whole process, while each call has a
 * context of its own.
 */
#include "libplinth/KVX_Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

constexpr size_t kBlock = 64;

const EVP_MD* Digest() {
  // A function-local static is initialised once even when threads race here. A failed fetch is
  // remembered too, so later calls then see nullptr.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// The digest of two pieces one after the other.
int Hash2(const void* a, size_t aSize, const void* b, size_t bSize, unsigned char out[KVX_SHA256_SIZE]) {
  const EVP_MD* md = Digest();
  EVP_MD_CTX* context = md != nullptr ? EVP_MD_CTX_new() : nullptr;
  unsigned int length = 0;
  // The && chain stops at the first step that fails. An empty second piece is skipped, which lets
  // KVX_Sha256 pass nullptr for it.
  const int ok = context != nullptr && EVP_DigestInit_ex2(context, md, nullptr) == 1 &&
                 EVP_DigestUpdate(context, a, aSize) == 1 && (bSize == 0 || EVP_DigestUpdate(context, b, bSize) == 1) &&
                 EVP_DigestFinal_ex(context, out, &length) == 1 && length == KVX_SHA256_SIZE;
  EVP_MD_CTX_free(context);
  if (!ok) memset(out, 0, KVX_SHA256_SIZE);
  return ok ? 1 : 0;
}

}  // namespace

int KVX_Sha256(const void* data, size_t size, unsigned char out[KVX_SHA256_SIZE]) {
  return Hash2(data, size, nullptr, 0, out);
}

int KVX_HmacSha256(const void* key, size_t keySize, const void* data, size_t size,
                   unsigned char out[KVX_SHA256_SIZE]) {
  unsigned char block[kBlock] = {};
  // The key must fill exactly one 64-byte block. A 100-byte key becomes its 32-byte digest
  // followed by 32 zero bytes, while a 64-byte key is copied unchanged.
  if (keySize > kBlock) {
    if (!KVX_Sha256(key, keySize, block)) return 0;
  } else if (keySize > 0) {
    memcpy(block, key, keySize);
  }
  unsigned char pad[kBlock];
  unsigned char inner[KVX_SHA256_SIZE];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<unsigned char>(block[i] ^ 0x36);
  int ok = Hash2(pad, kBlock, data, size, inner);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<unsigned char>(block[i] ^ 0x5c);
  ok = ok && Hash2(pad, kBlock, inner, sizeof inner, out);
  // These buffers hold the key or values derived from it. A plain memset just before they go out
  // of scope could be optimised away.
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(inner, sizeof inner);
  if (!ok) memset(out, 0, KVX_SHA256_SIZE);
  return ok ? 1 : 0;
}
