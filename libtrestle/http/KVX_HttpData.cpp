/*
 * Holds one response body in one of two forms: its own bytes in m_buffer, or a borrowed pointer in
 * m_static. GetData and GetLength take the pointer whenever it is not null, so a setter that fills
 * one form also resets the other. LoadFile also sets the content type; the other body setters
 * leave type and disposition as they were.
 */
#include "libtrestle/http/KVX_HttpData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "libplinth/KVX_StringList.h"
#include "libplinth/KVX_Text.h"

void KVX_HttpData::SetContentType(const char* type) { KVX_StrnCpy(m_contentType, type, sizeof m_contentType); }

int KVX_HttpData::SetContentDisposition(const char* disposition) {
  if (disposition == nullptr) disposition = "";
  // The terminating zero must fit too, so a value as long as the array is refused whole and the
  // earlier one stays.
  if (strlen(disposition) >= sizeof m_contentDisposition) return 0;
  KVX_StrnCpy(m_contentDisposition, disposition, sizeof m_contentDisposition);
  return 1;
}

int KVX_HttpData::SetAttachment(const char* fileName) {
  std::string name = fileName != nullptr ? fileName : "";
  // A quote or backslash would end or escape the quoted name and a line break would end the
  // header, so a"b.txt becomes a_b.txt. The cast keeps bytes from 0x80 up from counting as control
  // characters where char is signed.
  for (char& c : name)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return SetContentDisposition(("attachment; filename=\"" + name + "\"").c_str());
}

int KVX_HttpData::SetData(const KVX_StringList* list) {
  m_static = nullptr;
  m_staticSize = 0;
  m_buffer.clear();
  if (list == nullptr) return 1;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    // An item with a null payload still yields an empty line.
    if (item->GetPayload() != nullptr) m_buffer.append(item->GetPayload());
    m_buffer.push_back('\n');
  }
  return 1;
}

int KVX_HttpData::SetData(const void* data, size_t size) {
  m_static = nullptr;
  m_staticSize = 0;
  m_buffer.assign(static_cast<const char*>(data), size);
  return 1;
}

void KVX_HttpData::SetStaticData(const void* data, size_t size) {
  m_buffer.clear();
  // Null data selects the emptied buffer, so the length is then 0 whatever size says.
  m_static = static_cast<const char*>(data);
  m_staticSize = size;
}

int KVX_HttpData::LoadFile(const char* path) {
  if (path == nullptr) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return 0;
  }
  // The file is read into a local buffer that is swapped in only at its end, so a failed read
  // leaves the old body and type untouched.
  std::string buffer;
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0) {
      close(fd);
      return 0;
    }
    if (got == 0) break;
    buffer.append(block, static_cast<size_t>(got));
  }
  close(fd);
  m_static = nullptr;
  m_staticSize = 0;
  m_buffer.swap(buffer);
  SetContentType(KVX_HttpContentTypeOf(path));
  return 1;
}

void KVX_HttpData::Clear() {
  m_contentType[0] = 0;
  m_contentDisposition[0] = 0;
  m_buffer.clear();
  m_static = nullptr;
  m_staticSize = 0;
}

const char* KVX_HttpContentTypeOf(const char* fileName) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"log", "text/plain; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"gif", "image/png"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  if (fileName != nullptr) {
    const char* slash = strrchr(fileName, '/');
    const char* base = slash != nullptr ? slash + 1 : fileName;
    const char* dot = strrchr(base, '.');
    // Only the last dot of the base name counts: "a.d/readme" has no extension, "x.tar.gz" gives
    // gz, and "name." falls through to the default.
    if (dot != nullptr && dot[1] != 0)
      for (const auto& entry : kTypes)
        if (KVX_StrCompareNoCase(dot + 1, entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}
