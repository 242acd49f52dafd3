#pragma once
// An in-memory text sink: every added text is copied and kept in order.
// Writers that accept a string list instead of a file append their lines here.
#include "libplinth/KVX_List.h"

class KVX_StringList : public KVX_List<char*> {
 public:
  KVX_StringList() = default;
  ~KVX_StringList() override;

  // The texts are owned: a copy would free them twice.
  KVX_StringList(const KVX_StringList&) = delete;
  KVX_StringList& operator=(const KVX_StringList&) = delete;

  // Appends a copy of text as the last entry.
  int AddString(const char* text);
  // Appends the formatted text as the last entry.
  int AddStringEx(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Frees the texts, then empties the list.
  int Clear();
};
