/*
 * Copies progress objects and guards their status text, while the numbers travel through atomics.
 */
#include "libplinth/KVX_ProgressObjEx.h"

#include <cstring>

#include "libplinth/KVX_Text.h"

KVX_ProgressObjEx::KVX_ProgressObjEx() = default;

KVX_ProgressObjEx::~KVX_ProgressObjEx() = default;

KVX_ProgressObjEx::KVX_ProgressObjEx(const KVX_ProgressObjEx& other)
    : KVX_ProgressObj(), KVX_Object(), m_valid(other.m_valid) {
  m_status.store(other.m_status.load());
  m_progress.store(other.m_progress.load());
  // SetStatusString may be writing to other on its owner's thread, so the text is copied under
  // other's lock; the new object needs none yet.
  std::lock_guard<std::mutex> lock(other.m_textLock);
  memcpy(m_statusString, other.m_statusString, sizeof(m_statusString));
}

KVX_ProgressObjEx& KVX_ProgressObjEx::operator=(const KVX_ProgressObjEx& other) {
  if (this == &other) return *this;
  m_valid = other.m_valid;
  m_status.store(other.m_status.load());
  m_progress.store(other.m_progress.load());
  // The text passes through a local buffer so the two locks are never held together: a = b and b =
  // a on two threads cannot deadlock.
  char text[KVX_NAME_SIZE];
  {
    std::lock_guard<std::mutex> lock(other.m_textLock);
    memcpy(text, other.m_statusString, sizeof(text));
  }
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(m_statusString, text, sizeof(text));
  return *this;
}

const char* KVX_ProgressObjEx::GetStatusString() {
  // One buffer per thread serves all objects, so asking a second object overwrites the first one's
  // text.
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusString, sizeof(copy));
  return copy;
}

void KVX_ProgressObjEx::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}
