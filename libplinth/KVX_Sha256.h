#pragma once
// SHA-256 and HMAC-SHA256 of short texts, for checks made on every request
// (session cookies, form tokens): the digest is looked up once per process,
// not per call.
#include <cstddef>

constexpr size_t KVX_SHA256_SIZE = 32;

// 1, or 0 when the digest cannot be had (out is then zeroed).
int KVX_Sha256(const void* data, size_t size, unsigned char out[KVX_SHA256_SIZE]);
// HMAC-SHA256 (RFC 2104) of data under key. 1 or 0 as above.
int KVX_HmacSha256(const void* key, size_t keySize, const void* data, size_t size,
                   unsigned char out[KVX_SHA256_SIZE]);
