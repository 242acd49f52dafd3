/*
 * Turns a key text and a byte string into one hex string of nonce, ciphertext and tag, turns that
 * back, and writes digests as hex. Both directions derive the AES key from the text again, set the
 * nonce length before the key and nonce, feed the additional data before the content and handle
 * the tag last, so a change to one must be made in the other. Results are built in local strings
 * and moved to the caller's only after the last OpenSSL call succeeded. No state is kept between
 * calls.
 */
#include "libplinth/KVX_Cipher.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// EVP takes int lengths; long inputs go through in pieces.
constexpr size_t kChunk = 1u << 30;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Wipes the derived key however the function is left.
struct Key {
  // A SHA-256 digest is 32 bytes, exactly the key length AES-256 takes, so it serves as the key
  // whole.
  unsigned char bytes[SHA256_DIGEST_LENGTH];
  ~Key() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// Hashes the text without its ending NUL. The same text gives the same key in every process, so
// decryption needs nothing stored beside the hex.
int DeriveKey(const char* keyText, Key* key) {
  if (!keyText || !*keyText) return 0;
  return SHA256(reinterpret_cast<const unsigned char*>(keyText), strlen(keyText), key->bytes) ? 1 : 0;
}

// SHA-256 through the digest's own routines. The one-shot and EVP calls set
// up the whole library first (its configuration file, providers and name
// tables): milliseconds that a run needing nothing else of it would pay for
// one digest, on every local analysis.
int Sha256(const void* data, size_t length, unsigned char* digest) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  SHA256_CTX context;
  const int ok = SHA256_Init(&context) == 1 && SHA256_Update(&context, data, length) == 1 &&
                 SHA256_Final(digest, &context) == 1;
  // The context still holds state worked out from the data; it is wiped on failure too.
  OPENSSL_cleanse(&context, sizeof(context));
#pragma GCC diagnostic pop
  return ok ? 1 : 0;
}

// High half first: byte 0xAF gives 'a' (175 >> 4 is 10), then 'f' (175 & 15 is 15).
void AppendHex(std::string* out, const unsigned char* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    out->push_back(digits[data[i] >> 4]);
    out->push_back(digits[data[i] & 15]);
  }
}

// Upper-case digits give -1 as well, so a byte string has just one hex form that decrypts.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A null output pointer tells EVP that the input is additional data. With length 0 no call is
// made, so a null aad is never read.
int AddAad(EVP_CIPHER_CTX* ctx, const void* aad, size_t aadLength, bool encrypt) {
  const unsigned char* p = static_cast<const unsigned char*>(aad);
  while (aadLength > 0) {
    int n = static_cast<int>(aadLength > kChunk ? kChunk : aadLength);
    int outLength = 0;
    int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &outLength, p, n)
                     : EVP_DecryptUpdate(ctx, nullptr, &outLength, p, n);
    if (ok != 1) return 0;
    p += n;
    aadLength -= static_cast<size_t>(n);
  }
  return 1;
}

}  // namespace

int KVX_AesGcmEncryptHex(const char* keyText, const void* aad, size_t aadLength, const void* plain,
                         size_t plainLength, std::string* hexOut) {
  if (!hexOut || (!aad && aadLength > 0) || (!plain && plainLength > 0)) return 0;
  Key key;
  if (!DeriveKey(keyText, &key)) return 0;
  unsigned char nonce[kNonceSize];
  // GCM must not see the same nonce twice under one key. The key depends on the text alone, so the
  // nonce is what sets two encryptions apart.
  if (RAND_bytes(nonce, sizeof(nonce)) != 1) return 0;

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  // The first call picks the cipher only; the nonce length has to be set before the call that
  // reads the nonce.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1)
    return 0;
  if (!AddAad(ctx.get(), aad, aadLength, true)) return 0;

  std::string cipher;
  // GCM adds no padding: 5 plain bytes give 5 cipher bytes, 21 with the tag, and 2 * (12 + 5 + 16)
  // = 66 hex digits in the end.
  cipher.resize(plainLength + kTagSize);
  unsigned char* out = reinterpret_cast<unsigned char*>(cipher.data());
  const unsigned char* in = static_cast<const unsigned char*>(plain);
  size_t done = 0;
  while (done < plainLength) {
    int n = static_cast<int>(plainLength - done > kChunk ? kChunk : plainLength - done);
    int outLength = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + done, &outLength, in + done, n) != 1) return 0;
    done += static_cast<size_t>(outLength);
  }
  int finalLength = 0;
  // The final call completes the tag, which can be fetched only after it.
  if (EVP_EncryptFinal_ex(ctx.get(), out + done, &finalLength) != 1) return 0;
  done += static_cast<size_t>(finalLength);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + done) != 1) return 0;

  std::string hex;
  hex.reserve(2 * (kNonceSize + done + kTagSize));
  AppendHex(&hex, nonce, kNonceSize);
  AppendHex(&hex, out, done + kTagSize);
  *hexOut = std::move(hex);
  return 1;
}

int KVX_AesGcmDecryptHex(const char* keyText, const void* aad, size_t aadLength, const char* hex,
                         size_t hexLength, std::string* plainOut) {
  if (!plainOut || !hex || (!aad && aadLength > 0)) return 0;
  // The shortest text is 56 digits, the nonce and tag of an empty content. This test also keeps
  // the subtraction for cipherLength from wrapping.
  if (hexLength % 2 != 0 || hexLength < 2 * (kNonceSize + kTagSize)) return 0;
  Key key;
  if (!DeriveKey(keyText, &key)) return 0;

  std::string raw;
  raw.resize(hexLength / 2);
  for (size_t i = 0; i < raw.size(); ++i) {
    int hi = HexValue(hex[2 * i]);
    int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    raw[i] = static_cast<char>((hi << 4) | lo);
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  const unsigned char* nonce = bytes;
  const unsigned char* in = bytes + kNonceSize;
  size_t cipherLength = raw.size() - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  memcpy(tag, in + cipherLength, kTagSize);

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1)
    return 0;
  if (!AddAad(ctx.get(), aad, aadLength, false)) return 0;

  std::string plain;
  plain.resize(cipherLength);
  unsigned char* out = reinterpret_cast<unsigned char*>(plain.data());
  size_t done = 0;
  while (done < cipherLength) {
    int n = static_cast<int>(cipherLength - done > kChunk ? kChunk : cipherLength - done);
    int outLength = 0;
    if (EVP_DecryptUpdate(ctx.get(), out + done, &outLength, in + done, n) != 1) return 0;
    done += static_cast<size_t>(outLength);
  }
  // The tag must be set before the final call, which compares it. Until that succeeds the bytes in
  // plain are unverified and must not reach the caller.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1) return 0;
  int finalLength = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out + done, &finalLength) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return 0;
  }
  *plainOut = std::move(plain);
  return 1;
}

int KVX_Sha256Hex(const void* data, size_t length, char* out, size_t size) {
  if (!out || size < 2 * SHA256_DIGEST_LENGTH + 1 || (!data && length > 0)) return 0;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Null data of length 0 is hashed as the empty input; this byte gives a valid pointer and is
  // never read.
  static const unsigned char empty = 0;
  if (!Sha256(data ? data : &empty, length, digest)) return 0;
  std::string hex;
  AppendHex(&hex, digest, sizeof(digest));
  memcpy(out, hex.c_str(), hex.size() + 1);
  return 1;
}
