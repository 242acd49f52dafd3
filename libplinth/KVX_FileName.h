#pragma once
// A text made usable as one file name in place: "/" becomes "_", and a name
// that is "." or ".." (or empty) becomes "_", so it never leaves its folder.
#include <cstddef>

// name is a buffer of size bytes holding a text; 1, or 0 for a null buffer.
int KVX_NormalizeFileName(char* name, size_t size);
