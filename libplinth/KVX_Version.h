#pragma once
// Version texts of the product and its peers.
#include <cstdint>

// A number that orders version texts "a.b.c": a*1000000 + b*1000 + c. Missing
// trailing parts count as 0 ("18.4" is 18.4.0). 0 for a null or empty text, a
// part that is not a decimal number or is above 999, or more than three parts.
uint32_t KVX_GetAbsVersion(const char* version);
