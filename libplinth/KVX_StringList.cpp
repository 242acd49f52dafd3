/*
 * Keeps heap copies of texts in a list of raw pointers. Both add methods hold the new copy in a
 * unique_ptr and release it only after the list has accepted it, so a failed insertion frees it.
 */
#include "libplinth/KVX_StringList.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

KVX_StringList::~KVX_StringList() { Clear(); }

int KVX_StringList::Clear() {
  // The texts must be freed before the base class drops the items that point to them.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    delete[] item->GetPayload();
    item->SetPayload(nullptr);
  }
  return KVX_List<char*>::Clear();
}

int KVX_StringList::AddString(const char* text) {
  if (text == nullptr) return 0;
  size_t length = strlen(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (!copy) return 0;
  memcpy(copy.get(), text, length + 1);
  if (!AddItemToTail(copy.get())) return 0;
  copy.release();
  return 1;
}

int KVX_StringList::AddStringEx(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf only measures and uses up args, so the second needs its own copy. "%d
  // files" with 12 measures 8, and 9 bytes are allocated for the terminator.
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return 0;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (!text) {
    va_end(again);
    return 0;
  }
  vsnprintf(text.get(), static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  if (!AddItemToTail(text.get())) return 0;
  text.release();
  return 1;
}
