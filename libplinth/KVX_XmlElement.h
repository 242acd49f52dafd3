#pragma once
// One element of an XML document: its name, its text value, its attributes
// (as the fields of a configuration object) and its child elements, which it
// owns. Documents are read with pugixml under fixed limits: at most 16 MiB,
// elements nested at most 64 deep, and no document type declaration, so no
// entity of the file's own can expand.
#include <cstddef>
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"

constexpr size_t KVX_XML_MAX_FILE_SIZE = 16u * 1024 * 1024;
constexpr uint32_t KVX_XML_MAX_DEPTH = 64;

// Children are list items named by the child's element name, in document order.
class KVX_XmlElement : public KVX_List<KVX_XmlElement*> {
 public:
  KVX_XmlElement();
  ~KVX_XmlElement() override;
  // The children are owned; a copy would free them twice.
  KVX_XmlElement(const KVX_XmlElement&) = delete;
  KVX_XmlElement& operator=(const KVX_XmlElement&) = delete;

  // A null or empty text leaves the element without that text and returns 1;
  // 0 (reported) when the copy cannot be allocated.
  int SetName(const char* text);
  int SetValue(const char* text);
  // "" when there is none.
  const char* GetName() const { return m_name ? m_name : ""; }
  const char* GetValue() const { return m_value ? m_value : ""; }
  int HasValue() const { return m_value != nullptr; }

  // Attributes: one text field per attribute, in document order.
  KVX_ConfigObj* GetProperties() { return &m_properties; }
  const KVX_ConfigObj* GetProperties() const { return &m_properties; }
  // 1 and the attribute's text (cut at size - 1 bytes on a UTF-8 boundary), or 0.
  int GetProperty(const char* name, char* buffer, size_t size) const;

  // Takes ownership of child (also when adding fails: it is then destroyed).
  int AddChild(KVX_XmlElement* child);
  // The first child of that element name.
  int GetChild(const char* name, KVX_XmlElement** out) const;

  // Parses a document; *out receives the root element, which the caller
  // destroys. 0 with *error: 100144 for malformed XML, a document type
  // declaration or nesting past the limit, EFBIG for an oversized input, or
  // the errno code when the file cannot be read; LoadFile reads a regular
  // file only (EINVAL for a FIFO, folder, device or socket, never waited on).
  static int ParseText(const char* text, size_t length, KVX_XmlElement** out, uint32_t* error);
  static int LoadFile(const char* path, KVX_XmlElement** out, uint32_t* error);
  // As LoadFile, from an open regular file (read from where it stands).
  static int LoadFd(int fd, KVX_XmlElement** out, uint32_t* error);

 private:
  static int CopyText(const char* text, char** target);

  char* m_name = nullptr;
  char* m_value = nullptr;
  KVX_ConfigObj m_properties;
};
