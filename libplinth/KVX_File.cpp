/*
 * Until Open has made the platform object, calls here fail on their own instead of reaching a null
 * pointer. Those with an error argument then report EBADF through NoFile, those without one just
 * return 0, and IsEof returns 1. Once the object exists, its results and error codes are passed
 * back unchanged. It stays in place after Close or a failed Open, so later calls still go to it
 * and not to NoFile. The position helpers build on the calls that split a position into high and
 * low halves.
 */
#include "libplinth/KVX_File.h"

#include <cerrno>
#include <cstdarg>

namespace {

int NoFile(uint32_t* error) {
  if (error) *error = EBADF;
  return 0;
}

}  // namespace

KVX_File::KVX_File() = default;

// The platform file closes itself (and reports a lost write) when it goes.
KVX_File::~KVX_File() = default;

int KVX_File::Open(const char* path, uint32_t mode, uint32_t* error) {
  m_mode = mode;
  // The new object is made before the old one is destroyed, and the earlier file is dropped even
  // when this Open then fails.
  m_file.reset(KVX_CreateFile());
  if (!m_file) {
    if (error) *error = KVX_ERR_NO_FILE_OBJECT;
    return 0;
  }
  return m_file->Open(path, mode, error);
}

int KVX_File::Close(uint32_t* error) { return m_file ? m_file->Close(error) : NoFile(error); }

int KVX_File::Read(void* buffer, uint32_t length, uint32_t* done, uint32_t* error) {
  if (!m_file) {
    if (done) *done = 0;
    return NoFile(error);
  }
  return m_file->Read(buffer, length, done, error);
}

int KVX_File::Write(const void* buffer, uint32_t length, uint32_t* done, uint32_t* error) {
  if (!m_file) {
    if (done) *done = 0;
    return NoFile(error);
  }
  return m_file->Write(buffer, length, done, error);
}

int KVX_File::ReadString(char* buffer, uint32_t size, uint32_t* error) {
  return m_file ? m_file->ReadString(buffer, size, error) : NoFile(error);
}

int KVX_File::WriteString(const char* text, uint32_t* error) {
  return m_file ? m_file->WriteString(text, error) : NoFile(error);
}

int KVX_File::Seek(uint32_t high, uint32_t low, uint32_t* error) {
  return m_file ? m_file->Seek(high, low, error) : NoFile(error);
}

int KVX_File::GetCurrentPos(uint64_t* position) { return m_file ? m_file->GetCurrentPos(position) : 0; }

int KVX_File::GetCurrentPos(uint32_t* high, uint32_t* low) {
  return m_file ? m_file->GetCurrentPos(high, low) : 0;
}

int KVX_File::GetFileSize(uint64_t* size, uint32_t* error) {
  return m_file ? m_file->GetFileSize(size, error) : NoFile(error);
}

int KVX_File::SetFileSize(uint64_t size, uint32_t* error) {
  return m_file ? m_file->SetFileSize(size, error) : NoFile(error);
}

int KVX_File::GetProperties(uint32_t* attributes, uint32_t* hardLinks, uint64_t* size) {
  return m_file ? m_file->GetProperties(attributes, hardLinks, size) : 0;
}

uint32_t KVX_File::GetHardLinks() { return m_file ? m_file->GetHardLinks() : 0; }

int KVX_File::Flush() { return m_file ? m_file->Flush() : 0; }

// No file counts as being at its end, so a loop that reads until IsEof stops.
int KVX_File::IsEof() { return m_file ? m_file->IsEof() : 1; }

int KVX_File::WriteStringEx(const char* format, ...) {
  if (!m_file) return 0;
  va_list args;
  va_start(args, format);
  // An ellipsis cannot be passed on, so the arguments travel as a va_list, and va_end must run
  // before the return.
  int ok = m_file->WriteStringV(format, args);
  va_end(args);
  return ok;
}

int KVX_File::AddHeaderUtf8(uint32_t* error) { return m_file ? m_file->AddHeaderUtf8(error) : NoFile(error); }

uint64_t KVX_File::GetPos() {
  uint32_t high = 0, low = 0;
  if (!GetCurrentPos(&high, &low)) return 0xFFFFFFFFu;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High 1 and
  // low 5 give 0x100000005.
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t KVX_File::GetPosHigh() {
  uint32_t high = 0, low = 0;
  if (!GetCurrentPos(&high, &low)) return 0xFFFFFFFFu;
  return high;
}

int KVX_File::SetPos(uint64_t position, uint32_t* error) {
  return Seek(static_cast<uint32_t>(position >> 32), static_cast<uint32_t>(position), error);
}
