/*
 * Cuts a text that fills its buffer so that it ends in a zero, then replaces slashes, then handles
 * names a folder reserves.
 */
#include "libplinth/KVX_FileName.h"

#include <cstring>

int KVX_NormalizeFileName(char* name, size_t size) {
  if (name == nullptr || size == 0) return 0;
  const size_t length = strnlen(name, size);
  if (length == size) name[size - 1] = 0;  // an unterminated buffer ends inside it
  for (char* p = name; *p != 0; ++p)
    if (*p == '/') *p = '_';
  if (name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    if (size < 2) return 0;
    strcpy(name, "_");
  }
  return 1;
}
