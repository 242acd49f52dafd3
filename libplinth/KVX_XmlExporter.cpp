/*
 * Keeps the whole document in one string that starts with the declaration; lines are appended to
 * it and SaveFile passes the result to KVX_AtomicFile in a single write. Markup is taken as given,
 * neither balanced nor escaped here, so outside text goes through Escape before AddString. Saving
 * does not change the text, so lines can still be added and the document saved again.
 */
#include "libplinth/KVX_XmlExporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_XmlElement.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

int Fail(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

}  // namespace

KVX_XmlExporter::KVX_XmlExporter() : m_text(kDeclaration) {}

KVX_XmlExporter::~KVX_XmlExporter() = default;

int KVX_XmlExporter::AddString(uint32_t level, const char* text) {
  // Level 0 is the reader's depth 1, so level 63, indented 126 spaces, is the last one accepted.
  if (text == nullptr || level >= KVX_XML_MAX_DEPTH) return 0;
  m_text.append(static_cast<size_t>(level) * 2, ' ');
  m_text += text;
  m_text += '\n';
  return 1;
}

void KVX_XmlExporter::Clear() { m_text = kDeclaration; }

int KVX_XmlExporter::SaveFile(const char* path, uint32_t* error) const {
  if (path == nullptr || path[0] == 0) return Fail(error, EINVAL);
  KVX_AtomicFile file;
  uint32_t code = 0;
  if (!file.Open(path, &code) || !file.Write(m_text.data(), m_text.size(), &code) || !file.Commit(&code))
    return Fail(error, code);
  return 1;
}

std::string KVX_XmlExporter::Escape(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default:
        // c is unsigned, so UTF-8 bytes from 0x80 up do not count as control characters and pass
        // unchanged. A line break becomes &#xA; and the longest case, &#x1F;, takes 7 of the 8
        // bytes with its terminator.
        if (c < 0x20) {
          char reference[8];
          snprintf(reference, sizeof(reference), "&#x%X;", c);
          out += reference;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}
