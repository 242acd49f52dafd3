#pragma once
// The body of a data response (response kind 1): bytes with their content
// type and, for downloads, a content disposition. Built-in assets are
// referenced where they lie, without a copy.
#include <cstddef>
#include <string>

#include "libplinth/KVX_Types.h"

class KVX_StringList;

class KVX_HttpData {
 public:
  KVX_HttpData() = default;
  KVX_HttpData(const KVX_HttpData&) = delete;
  KVX_HttpData& operator=(const KVX_HttpData&) = delete;

  // Cut at 259 bytes (types are short).
  void SetContentType(const char* type);
  const char* GetContentType() const { return m_contentType; }
  // "attachment; filename=\"...\"" and the like; 0 when it needs more than 4095 bytes.
  int SetContentDisposition(const char* disposition);
  const char* GetContentDisposition() const { return m_contentDisposition; }
  // Sets "attachment; filename=\"<name>\"" for a file name (quotes,
  // backslashes and control characters in it become '_').
  int SetAttachment(const char* fileName);

  // The lines of list, each ended by a line feed, become the body. 1.
  int SetData(const KVX_StringList* list);
  // A copy of size bytes becomes the body. 1.
  int SetData(const void* data, size_t size);
  // data (which outlives the response: a built-in asset) becomes the body.
  void SetStaticData(const void* data, size_t size);
  // The whole file becomes the body and the content type follows its
  // extension (KVX_HttpContentTypeOf). 0 when it cannot be read.
  int LoadFile(const char* path);
  void Clear();

  const char* GetData() const { return m_static != nullptr ? m_static : m_buffer.data(); }
  size_t GetLength() const { return m_static != nullptr ? m_staticSize : m_buffer.size(); }

 private:
  char m_contentType[KVX_NAME_SIZE] = {};
  char m_contentDisposition[KVX_PATH_SIZE] = {};
  std::string m_buffer;
  const char* m_static = nullptr;
  size_t m_staticSize = 0;
};

// The content type of a file name by its extension, case-insensitive:
// css text/css, js text/javascript, html and htm text/html, xml text/xml,
// txt and log text/plain, csv text/csv, json application/json, png and gif
// image/png (our images are PNG data under either name), ico image/x-icon,
// svg image/svg+xml, pdf application/pdf, zip application/zip, gz
// application/gzip, xlsx the spreadsheet type; anything else
// application/octet-stream. Text types carry "; charset=utf-8".
const char* KVX_HttpContentTypeOf(const char* fileName);
