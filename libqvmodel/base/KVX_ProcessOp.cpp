/*
 * Holds the texts of one log entry. Date and time are copied into fixed 12-byte buffers inside the
 * object, while name and description are heap copies that the entry owns and its destructor frees.
 * Both heap texts are made by Copy; when that fails the member becomes null, which the getters
 * hand out as "".
 */
#include "libqvmodel/base/KVX_ProcessOp.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"

KVX_ProcessOp::~KVX_ProcessOp() {
  delete[] m_name;
  delete[] m_description;
}

void KVX_ProcessOp::SetDate(const char* date) { KVX_StrnCpy(m_date, date, sizeof(m_date)); }

void KVX_ProcessOp::SetTime(const char* time) { KVX_StrnCpy(m_time, time, sizeof(m_time)); }

char* KVX_ProcessOp::Copy(const char* text, int mask) {
  size_t length = strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc %ld bytes of memory - %ld", static_cast<long>(length + 1),
               static_cast<long>(ENOMEM));
    return nullptr;
  }
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    // Masking touches ASCII letters only, so length, digits, dots and UTF-8 bytes above 127 stay:
    // "Plan7.txt" is stored as "XXXX7.XXX".
    if (mask && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = 'X';
    copy[i] = c;
  }
  copy[length] = 0;
  return copy;
}

// The copy is made before the old text goes, so an entry may be given its own text.
void KVX_ProcessOp::SetName(const char* name, int mask) {
  char* copy = (name != nullptr && name[0] != 0) ? Copy(name, mask) : nullptr;
  delete[] m_name;
  m_name = copy;
}

void KVX_ProcessOp::SetDescription(const char* text) {
  char* copy = (text != nullptr && text[0] != 0) ? Copy(text, 0) : nullptr;
  delete[] m_description;
  m_description = copy;
}
