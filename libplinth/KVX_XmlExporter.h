#pragma once
// Writes an XML document line by line: each AddString is one line, indented
// two spaces per nesting level, after the XML declaration. The caller builds
// the markup and escapes outside texts with Escape. SaveFile replaces the
// target atomically, so a failed save leaves the old file whole.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"

class KVX_XmlExporter : public KVX_Object {
 public:
  KVX_XmlExporter();
  ~KVX_XmlExporter() override;

  // 0 for a null text or a level deeper than the reader accepts.
  int AddString(uint32_t level, const char* text);
  // Writes the document (mode 0600): temporary file in the same folder,
  // fsync, rename. 1, or 0 with the errno code.
  int SaveFile(const char* path, uint32_t* error) const;
  void Clear();
  const std::string& GetText() const { return m_text; }

  // Text with & < > ' " replaced by entities and control characters by
  // character references (readers fold raw line breaks and tabs), usable in
  // element text and in quoted attribute values.
  static std::string Escape(const char* text);

 private:
  std::string m_text;
};
