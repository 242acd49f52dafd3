#include "libplinth/KVX_Password.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>

#include "libplinth/KVX_Text.h"

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr size_t kPrefixLength = sizeof(KVX_PASSWORD_VERIFIER_PREFIX) - 1;

std::atomic<uint64_t> g_checkWork{0};

struct tagVERIFIER {
  uint32_t iterations = 0;
  unsigned char salt[kSaltBytes] = {};
  unsigned char hash[kHashBytes] = {};
};

void ToHex(const unsigned char* data, size_t length, std::string* out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    out->push_back(digits[data[i] >> 4]);
    out->push_back(digits[data[i] & 0xF]);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly 2 * length lower-case hex digits in [text, end).
int FromHex(const char* text, const char* end, unsigned char* out, size_t length) {
  if (static_cast<size_t>(end - text) != 2 * length) return 0;
  for (size_t i = 0; i < length; ++i) {
    int high = HexValue(text[2 * i]);
    int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return 1;
}

int Parse(const char* text, tagVERIFIER* out) {
  if (text == nullptr || strncmp(text, KVX_PASSWORD_VERIFIER_PREFIX, kPrefixLength) != 0) return 0;
  const char* count = text + kPrefixLength;
  const char* countEnd = strchr(count, '$');
  if (countEnd == nullptr || countEnd == count || *count == '0') return 0;
  uint32_t iterations = 0;
  std::from_chars_result result = std::from_chars(count, countEnd, iterations);
  if (result.ec != std::errc() || result.ptr != countEnd) return 0;
  if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX)) return 0;
  const char* salt = countEnd + 1;
  const char* saltEnd = strchr(salt, '$');
  if (saltEnd == nullptr) return 0;
  const char* hash = saltEnd + 1;
  if (!FromHex(salt, saltEnd, out->salt, kSaltBytes)) return 0;
  if (!FromHex(hash, hash + strlen(hash), out->hash, kHashBytes)) return 0;
  out->iterations = iterations;
  return 1;
}

std::string Format(uint32_t iterations, const unsigned char* salt, const unsigned char* hash) {
  char count[16];
  std::to_chars_result result = std::to_chars(count, count + sizeof(count), iterations);
  std::string text;
  text.reserve(KVX_PASSWORD_VERIFIER_SIZE);
  text += KVX_PASSWORD_VERIFIER_PREFIX;
  text.append(count, static_cast<size_t>(result.ptr - count));
  text.push_back('$');
  ToHex(salt, kSaltBytes, &text);
  text.push_back('$');
  ToHex(hash, kHashBytes, &text);
  return text;
}

// The state words of a hash as the digest's bytes.
void StoreState(const SHA256_CTX& context, unsigned char* out) {
  for (size_t i = 0; i < 8; ++i) {
    const uint32_t word = context.h[i];
    out[4 * i] = static_cast<unsigned char>(word >> 24);
    out[4 * i + 1] = static_cast<unsigned char>(word >> 16);
    out[4 * i + 2] = static_cast<unsigned char>(word >> 8);
    out[4 * i + 3] = static_cast<unsigned char>(word);
  }
}

// PBKDF2-HMAC-SHA256 with one output block (RFC 8018), computed as its
// definition reads, minus the work that is the same every round: the key's
// inner and outer pads are hashed once, so each of the rounds after the first
// costs the two compressions HMAC needs for a 32-byte message and nothing
// else. The generic HMAC path sets up and tears down contexts on each round
// and takes several times as long for the same bytes; the rounds themselves,
// what the iteration count asks of anyone checking a guess, are all done.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
int Derive(const char* password, const unsigned char* salt, uint32_t iterations, unsigned char* hash) {
  constexpr size_t kBlock = 64;
  const size_t length = strlen(password);
  unsigned char key[kBlock] = {};
  if (length > kBlock) {
    if (SHA256(reinterpret_cast<const unsigned char*>(password), length, key) == nullptr) return 0;
  } else {
    memcpy(key, password, length);
  }
  unsigned char pad[kBlock];
  SHA256_CTX inner, outer, round;
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
  int ok = SHA256_Init(&inner) == 1 && SHA256_Update(&inner, pad, kBlock) == 1;
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<unsigned char>(key[i] ^ 0x5c);
  ok = ok && SHA256_Init(&outer) == 1 && SHA256_Update(&outer, pad, kBlock) == 1;

  // U1 = HMAC(password, salt || INT(1)).
  static const unsigned char kFirstBlock[4] = {0, 0, 0, 1};
  unsigned char u[kHashBytes];
  round = inner;
  ok = ok && SHA256_Update(&round, salt, kSaltBytes) == 1 && SHA256_Update(&round, kFirstBlock, 4) == 1 &&
       SHA256_Final(u, &round) == 1;
  round = outer;
  ok = ok && SHA256_Update(&round, u, kHashBytes) == 1 && SHA256_Final(u, &round) == 1;
  if (ok) memcpy(hash, u, kHashBytes);

  // Ui = HMAC(password, Ui-1): after the 64-byte pad the 32-byte message and
  // its padding fill one block, whose length field says 96 bytes (768 bits).
  unsigned char block[kBlock] = {};
  block[kHashBytes] = 0x80;
  block[kBlock - 2] = 0x03;
  for (uint32_t i = 1; ok && i < iterations; ++i) {
    round = inner;
    memcpy(block, u, kHashBytes);
    SHA256_Transform(&round, block);
    StoreState(round, block);
    round = outer;
    SHA256_Transform(&round, block);
    StoreState(round, u);
    for (size_t k = 0; k < kHashBytes; ++k) hash[k] ^= u[k];
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(&round, sizeof round);
  if (!ok) OPENSSL_cleanse(hash, kHashBytes);
  return ok ? 1 : 0;
}
#pragma GCC diagnostic pop

}  // namespace

int KVX_MakePasswordVerifier(const char* password, std::string* verifier) {
  return KVX_MakePasswordVerifier(password, KVX_PASSWORD_ITERATIONS, verifier);
}

int KVX_MakePasswordVerifier(const char* password, uint32_t iterations, std::string* verifier) {
  if (password == nullptr || password[0] == 0 || verifier == nullptr) return 0;
  // A longer one could be set here but sent from no door.
  if (!KVX_PasswordFits(password)) return 0;
  if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX)) return 0;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof(salt)) != 1) return 0;
  int ok = Derive(password, salt, iterations, hash);
  if (ok) *verifier = Format(iterations, salt, hash);
  OPENSSL_cleanse(hash, sizeof(hash));
  return ok;
}

int KVX_CheckPasswordVerifier(const char* password, const char* verifier) {
  tagVERIFIER stored;
  if (password == nullptr || !Parse(verifier, &stored)) return 0;
  g_checkWork.fetch_add(stored.iterations, std::memory_order_relaxed);
  unsigned char hash[kHashBytes];
  int ok = Derive(password, stored.salt, stored.iterations, hash) &&
           CRYPTO_memcmp(hash, stored.hash, kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof(hash));
  return ok ? 1 : 0;
}

int KVX_PasswordFits(const char* password) {
  return password != nullptr && KVX_CharCount(password) <= KVX_PASSWORD_LENGTH ? 1 : 0;
}

std::string KVX_PasswordTooLongText(const char* field) {
  return KVX_TooLongText(field, KVX_PASSWORD_LENGTH, "characters");
}

int KVX_IsPasswordVerifier(const char* text) {
  tagVERIFIER parsed;
  return Parse(text, &parsed);
}

int KVX_MakeDummyPasswordVerifier(std::string* verifier) {
  if (verifier == nullptr) return 0;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof(salt)) != 1 || RAND_bytes(hash, sizeof(hash)) != 1) return 0;
  *verifier = Format(KVX_PASSWORD_ITERATIONS, salt, hash);
  return 1;
}

uint64_t KVX_GetPasswordCheckWork() { return g_checkWork.load(std::memory_order_relaxed); }
