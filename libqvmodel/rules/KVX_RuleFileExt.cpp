/*
 * Finds the extension of a file and converts between extensions and category names. Both extension
 * lookups end in Accept, which applies the blank rule. Their results are not copies but point into
 * the text they were given, or at an empty literal, so they must not be kept longer than that
 * text.
 */
#include "libqvmodel/rules/KVX_RuleFileExt.h"

#include <cstring>

#include "libqvmodel/rules/KVX_FileTask.h"

namespace {

int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int Accept(const char* text, size_t length, const char** ext, size_t* outLength) {
  for (size_t i = 0; i < length; ++i) {
    // Setting length to 0 also ends the loop.
    if (IsBlank(text[i])) length = 0;
  }
  *ext = length != 0 ? text : "";
  *outLength = length;
  return length != 0 ? 1 : 0;
}

}  // namespace

int KVX_RuleNameExt(const char* name, const char** ext, size_t* length) {
  if (name == nullptr) return Accept("", 0, ext, length);
  const char* dot = strrchr(name, '.');
  // ".profile" and "name." have no extension; "a.tar.gz" has "gz".
  if (dot == nullptr || dot == name || dot[1] == 0) return Accept("", 0, ext, length);
  return Accept(dot + 1, strlen(dot + 1), ext, length);
}

void KVX_ExtCategoryName(const char* ext, size_t length, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  const int apart = length == strlen(KVX_NO_EXT_CATEGORY) && strncmp(ext, KVX_NO_EXT_CATEGORY, length) == 0;
  size_t at = 0;
  if (apart && size > 1) out[at++] = '.';
  // Cuts the text so that the optional "." and the terminating zero still fit in size.
  if (length > size - 1 - at) length = size - 1 - at;
  memcpy(out + at, ext, length);
  out[at + length] = 0;
}

const char* KVX_ExtOfCategoryName(const char* name) {
  if (name == nullptr || strcmp(name, KVX_NO_EXT_CATEGORY) == 0) return "";
  return name[0] == '.' ? name + 1 : name;
}

int KVX_RuleTaskExt(const KVX_FileTask* task, const char** ext, size_t* length) {
  const char* own = task->GetFileExt();
  // A filled field that holds a blank counts as no extension; the name is not tried after it.
  if (own[0] != 0) return Accept(own, strlen(own), ext, length);
  return KVX_RuleNameExt(task->GetFileName(), ext, length);
}
