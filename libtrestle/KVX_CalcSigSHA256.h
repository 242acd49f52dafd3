#pragma once
// The login signature: lower-case hex SHA-256 of a text. Client and server
// build the same text, so equal signatures mean equal secrets.
#include <cstdint>

// Writes the 64 hex digits and a terminator into out; size must be at least
// 65. 0 for a null text with a length, a null out or a short buffer.
int KVX_CalcSigSHA256(const char* text, uint32_t length, char* out, uint32_t size);
