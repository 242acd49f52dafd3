#pragma once
// The mark a server gives a whole object it sends (a list a window edits):
// the SHA-256 of its encoded record, "" when it cannot be made. A client
// reckons it alike to tell an object it left as it was read.
#include <string>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_ConfigObj.h"

inline std::string KVX_ObjectMark(const KVX_ConfigObj& object) {
  std::string bytes;
  char mark[65] = "";
  if (!object.EncodeRecord(&bytes) || !KVX_Sha256Hex(bytes.data(), bytes.size(), mark, sizeof(mark)))
    return std::string();
  return mark;
}
