#pragma once
// One part of a multipart/form-data request body: its form field name, the
// file name it was sent as (empty for a plain form field), its content type
// and its bytes.
#include <cstddef>
#include <string>

#include "libplinth/KVX_Types.h"

class KVX_HttpPart {
 public:
  KVX_HttpPart() = default;

  const char* GetName() const { return m_name.c_str(); }
  const char* GetFileName() const { return m_fileName.c_str(); }
  const char* GetContentType() const { return m_contentType.c_str(); }
  const char* GetData() const { return m_data.data(); }
  size_t GetDataLength() const { return m_data.size(); }
  // A plain form field (sent without a file name); its text is also among
  // the request's POST fields.
  int IsText() const { return m_fileName.empty() ? 1 : 0; }

  // Filled by the request's body parser.
  void Set(std::string name, std::string fileName, std::string contentType, std::string data) {
    m_name = std::move(name);
    m_fileName = std::move(fileName);
    m_contentType = std::move(contentType);
    m_data = std::move(data);
  }

 private:
  std::string m_name;
  std::string m_fileName;
  std::string m_contentType;
  std::string m_data;
};
