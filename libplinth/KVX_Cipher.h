#pragma once
// AES-256-GCM and SHA-256 helpers over OpenSSL.
#include <cstddef>
#include <string>

// Encrypts plain under SHA-256(keyText) with a fresh random 96-bit nonce;
// aad is authenticated but not encrypted. *hexOut is the lower-case hex of
// nonce (12 bytes), ciphertext and tag (16 bytes). 0 for a null or empty key.
int KVX_AesGcmEncryptHex(const char* keyText, const void* aad, size_t aadLength, const void* plain,
                         size_t plainLength, std::string* hexOut);

// Reverses KVX_AesGcmEncryptHex. 0 for a null or empty key, text that is not
// lower-case hex, too short, or fails the tag check (wrong key, wrong aad,
// any changed byte); *plainOut is then unchanged.
int KVX_AesGcmDecryptHex(const char* keyText, const void* aad, size_t aadLength, const char* hex,
                         size_t hexLength, std::string* plainOut);

// Lower-case hex SHA-256 of data (64 digits and a NUL); size must be >= 65.
int KVX_Sha256Hex(const void* data, size_t length, char* out, size_t size);
