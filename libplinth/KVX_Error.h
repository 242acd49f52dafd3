#pragma once
// Texts of error codes: operating-system (errno) codes and our own 100000-range codes.
#include <cstddef>
#include <cstdint>

// Writes the text of code into buf (cut to size) and returns buf, or "" when
// buf is null or size is 0. Codes without a text give "Unknown error <code>".
const char* KVX_GetErrorDescr(uint32_t code, char* buf, size_t size);
