/*
 * Holds one HTTP request and turns its raw headers and body into values the pages can read. The
 * content type has to be set before a body is parsed, because it selects the parser and supplies
 * the multipart boundary. Decoded fields collect in m_fields, grouped by name, and BuildPostData
 * then rebuilds m_postData from them, so both must be kept in step. GetPostField reads the built
 * object, while GetPostValues reads the collected list. Failures return 0 with an errno code in
 * the optional error argument.
 */
#include "libtrestle/http/KVX_HttpRequest.h"

#include <cerrno>
#include <cstring>

#include "libplinth/KVX_Text.h"

namespace {

// Gives -1 for anything but a hex digit, so FormDecode can test both digits before it combines
// them.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A form's encoding undone: '+' is a blank, %XX its byte (a '%' without two
// hex digits stays as it is).
std::string FormDecode(const char* begin, const char* end) {
  std::string out;
  out.reserve(static_cast<size_t>(end - begin));
  // The range may end inside a larger body, so an escape is taken only when three bytes remain
  // before end. "a%41+b" gives "aA b", while "%4" at the end and "%4G" are copied as they are.
  for (const char* c = begin; c < end; ++c) {
    if (*c == '+') {
      out.push_back(' ');
    } else if (*c == '%' && end - c >= 3 && HexDigit(c[1]) >= 0 && HexDigit(c[2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(c[1]) * 16 + HexDigit(c[2])));
      c += 2;
    } else {
      out.push_back(*c);
    }
  }
  return out;
}

// Strips blanks and tabs at both ends; a text of nothing else gives "".
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// Changes ASCII letters only, whatever the locale, so bytes of multi-byte characters pass
// unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The parameter name="value" (or name=value) of a header value such as
// "form-data; name=\"a\"; filename=\"b\"". 0 when absent.
int HeaderParameter(const std::string& header, const char* name, std::string* value) {
  // What precedes the first ';' is the header's main value and is skipped. Keys are lowered before
  // the comparison, so name must be passed in lower case.
  size_t position = header.find(';');
  while (position != std::string::npos) {
    ++position;
    while (position < header.size() && (header[position] == ' ' || header[position] == '\t')) ++position;
    const size_t equals = header.find('=', position);
    if (equals == std::string::npos) return 0;
    const std::string key = Lower(Trim(header.substr(position, equals - position)));
    size_t cursor = equals + 1;
    std::string text;
    if (cursor < header.size() && header[cursor] == '"') {
      ++cursor;
      while (cursor < header.size() && header[cursor] != '"') {
        // A backslash makes the next character plain text, so "a\"b" in quotes reads as a"b and
        // the inner quote does not end the value.
        if (header[cursor] == '\\' && cursor + 1 < header.size()) ++cursor;
        text.push_back(header[cursor++]);
      }
      if (cursor < header.size()) ++cursor;  // closing quote
    } else {
      while (cursor < header.size() && header[cursor] != ';') text.push_back(header[cursor++]);
      text = Trim(text);
    }
    if (key == name) {
      *value = text;
      return 1;
    }
    // The search goes on from behind the value just read, so a ';' inside quotes does not start a
    // new parameter.
    position = header.find(';', cursor);
  }
  return 0;
}

// Returns 0 so that a failing method can set the code and leave in one statement.
int SetError(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

}  // namespace

KVX_HttpRequest::KVX_HttpRequest() : m_postData("PostData") {}

// The comparison is case-sensitive, as HTTP method names are: "get" and a null name both become
// KVX_HTTP_OTHER.
void KVX_HttpRequest::SetMethodName(const char* name) {
  if (name == nullptr) name = "";
  if (strcmp(name, "GET") == 0)
    m_method = KVX_HTTP_GET;
  else if (strcmp(name, "POST") == 0)
    m_method = KVX_HTTP_POST;
  else if (strcmp(name, "HEAD") == 0)
    m_method = KVX_HTTP_HEAD;
  else
    m_method = KVX_HTTP_OTHER;
}

void KVX_HttpRequest::SetUserAgent(const char* text) { KVX_StrnCpy(m_userAgent, text, sizeof m_userAgent); }
void KVX_HttpRequest::SetHost(const char* text) { KVX_StrnCpy(m_host, text, sizeof m_host); }
void KVX_HttpRequest::SetReferer(const char* text) { KVX_StrnCpy(m_referer, text, sizeof m_referer); }

void KVX_HttpRequest::SetContentType(const char* text) {
  // The whole header is kept beside the shortened display copy, because the body parsers and the
  // boundary search must see parameters that the copy may have lost.
  m_fullContentType = text != nullptr ? text : "";
  KVX_StrnCpy(m_contentType, text, sizeof m_contentType);
  std::string boundary;
  // Emptied first, so a later content type without a boundary does not keep the old one;
  // ParseMultipart refuses an empty boundary.
  m_partBoundary[0] = 0;
  if (Lower(m_fullContentType).rfind("multipart/", 0) == 0 && HeaderParameter(m_fullContentType, "boundary", &boundary))
    KVX_StrnCpy(m_partBoundary, boundary.c_str(), sizeof m_partBoundary);
}

void KVX_HttpRequest::AddCookieHeader(const char* value) {
  if (value == nullptr) return;
  const std::string line = value;
  size_t position = 0;
  // For "a=1; b=2" the first pair ends at 3 and the second at 8, the line's size; position then
  // becomes 9 and ends the loop. An empty line makes one pass and adds nothing.
  while (position <= line.size()) {
    size_t end = line.find(';', position);
    if (end == std::string::npos) end = line.size();
    const std::string pair = Trim(line.substr(position, end - position));
    const size_t equals = pair.find('=');
    // Only the first '=' separates, so "a=b=c" is cookie a with value "b=c". Pairs without '=' or
    // without a name are dropped.
    if (equals != std::string::npos && equals > 0) {
      std::string text = Trim(pair.substr(equals + 1));
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
      m_cookies.emplace_back(Trim(pair.substr(0, equals)), text);
    }
    position = end + 1;
  }
}

int KVX_HttpRequest::GetCookie(const char* name, std::string* value) const {
  if (name == nullptr) return 0;
  for (const auto& cookie : m_cookies) {
    if (cookie.first == name) {
      if (value != nullptr) *value = cookie.second;
      return 1;
    }
  }
  return 0;
}

int KVX_HttpRequest::GetPostField(const char* name, char* buffer, size_t size, uint32_t* error) const {
  // Emptied before any check, so a caller that ignores the result reads "" and not old contents.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  KVX_Field* field = nullptr;
  if (name == nullptr || buffer == nullptr || size == 0 || !m_postData.GetFieldByName(name, &field))
    return SetError(error, ENOENT);
  if (field->GetType() == KVX_FIELD_TYPE_NODE) return SetError(error, EINVAL);
  const char* text = field->GetValue();
  if (text == nullptr) text = "";
  // The text needs one byte more for its terminator, so 10 bytes do not fit a size of 10. The
  // field ParseCutBody marked is refused even when its remaining text would fit, since its end is
  // missing.
  if (strlen(text) >= size || (!m_cutField.empty() && m_cutField == name)) return SetError(error, E2BIG);
  memcpy(buffer, text, strlen(text) + 1);
  if (error != nullptr) *error = 0;
  return 1;
}

int KVX_HttpRequest::GetPostValues(const char* name, std::vector<std::string>* values) const {
  if (values != nullptr) values->clear();
  if (name == nullptr || values == nullptr) return 0;
  // Reads the collected list, where a single value and repeated values have the same shape.
  for (const auto& field : m_fields) {
    if (field.first == name) {
      *values = field.second;
      return 1;
    }
  }
  return 0;
}

// Keeps one entry per name, in order of first appearance. Posting a=1, b=2, a=3 gives a with {1,
// 3}, then b with {2}.
void KVX_HttpRequest::AddPostField(const std::string& name, const std::string& value) {
  for (auto& field : m_fields) {
    if (field.first == name) {
      field.second.push_back(value);
      return;
    }
  }
  m_fields.emplace_back(name, std::vector<std::string>{value});
}

int KVX_HttpRequest::BuildPostData() {
  // AddPart calls this after each field it adds, so the object is emptied and made anew; otherwise
  // earlier fields would be added again.
  m_postData.Clear();
  for (const auto& field : m_fields) {
    if (field.second.size() == 1) {
      if (!m_postData.AddField(field.first.c_str(), field.second[0].c_str(), 0)) return 0;
      continue;
    }
    KVX_ConfigObj* group = m_postData.AddConfigObj(field.first.c_str());
    if (group == nullptr) return 0;
    for (const std::string& value : field.second)
      if (!group->AddField(field.first.c_str(), value.c_str(), 0)) return 0;
  }
  return 1;
}

void KVX_HttpRequest::ParseUrlEncoded(const std::string& body) {
  const char* cursor = body.data();
  const char* end = cursor + body.size();
  // The body is split before it is decoded, so an escaped separator stays data: "a=1%262" is field
  // a with "1&2". A pair without '=' has an empty value, and one without a name is skipped.
  while (cursor < end) {
    const char* pairEnd = static_cast<const char*>(memchr(cursor, '&', static_cast<size_t>(end - cursor)));
    if (pairEnd == nullptr) pairEnd = end;
    const char* equals = static_cast<const char*>(memchr(cursor, '=', static_cast<size_t>(pairEnd - cursor)));
    const char* nameEnd = equals != nullptr ? equals : pairEnd;
    if (nameEnd > cursor) {
      const std::string name = FormDecode(cursor, nameEnd);
      const std::string value = equals != nullptr ? FormDecode(equals + 1, pairEnd) : std::string();
      // A name or value holding NUL cannot be a text field.
      if (name.find('\0') == std::string::npos && value.find('\0') == std::string::npos) AddPostField(name, value);
    }
    cursor = pairEnd + 1;
  }
}

int KVX_HttpRequest::ParseMultipart(const std::string& body, uint32_t* error) {
  if (m_partBoundary[0] == 0) return SetError(error, EINVAL);
  const std::string delimiter = std::string("--") + m_partBoundary;
  size_t at = body.find(delimiter);
  if (at == std::string::npos) return SetError(error, EINVAL);
  at += delimiter.size();
  for (;;) {
    // Here at stands just behind a delimiter: "--" ends the body, a line break starts another
    // part, and anything else is refused. Parts added before a refusal stay in the lists.
    if (body.compare(at, 2, "--") == 0) return 1;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) return SetError(error, EINVAL);
    at += 2;
    const size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) return SetError(error, EINVAL);
    std::string name, fileName, contentType;
    bool named = false;
    // Each header line of the part: "Name: value".
    for (size_t line = at; line < headersEnd;) {
      size_t next = body.find("\r\n", line);
      if (next == std::string::npos || next > headersEnd) next = headersEnd;
      const std::string header = body.substr(line, next - line);
      const size_t colon = header.find(':');
      if (colon != std::string::npos) {
        const std::string key = Lower(Trim(header.substr(0, colon)));
        const std::string value = Trim(header.substr(colon + 1));
        if (key == "content-disposition") {
          named = HeaderParameter(value, "name", &name) == 1;
          HeaderParameter(value, "filename", &fileName);
        } else if (key == "content-type") {
          contentType = value;
        }
      }
      line = next + 2;
    }
    const size_t dataStart = headersEnd + 4;
    // The line break before the delimiter belongs to the delimiter, so it is left out of the
    // part's data.
    const size_t dataEnd = body.find("\r\n" + delimiter, dataStart);
    if (dataEnd == std::string::npos || !named) return SetError(error, EINVAL);
    if (!AddPart(name, fileName, contentType, body.substr(dataStart, dataEnd - dataStart), error)) return 0;
    at = dataEnd + 2 + delimiter.size();
  }
}

int KVX_HttpRequest::AddPart(const std::string& name, const std::string& fileName, const std::string& contentType,
                             std::string data, uint32_t* error) {
  if (name.empty() || name.size() >= KVX_NAME_SIZE || fileName.size() >= KVX_NAME_SIZE ||
      name.find('\0') != std::string::npos || fileName.find('\0') != std::string::npos)
    return SetError(error, EINVAL);
  char shownType[KVX_NAME_SIZE];
  KVX_StrnCpy(shownType, contentType.c_str(), sizeof shownType);
  // A field is a C string in m_postData, so data holding NUL is kept as a part only. This copy has
  // to be made before data is moved into the part below.
  if (fileName.empty() && data.find('\0') == std::string::npos) {
    AddPostField(name, data);
    if (!BuildPostData()) return SetError(error, ENOMEM);
  }
  KVX_HttpPart part;
  part.Set(name, fileName, shownType, std::move(data));
  m_parts.push_back(std::move(part));
  if (error != nullptr) *error = 0;
  return 1;
}

int KVX_HttpRequest::ParseCutBody(const std::string& head, uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (Lower(m_fullContentType).rfind("application/x-www-form-urlencoded", 0) != 0) return SetError(error, E2BIG);
  // The last pair is the one cut: its name is whole once its '=' came.
  const size_t pairStart = head.rfind('&') == std::string::npos ? 0 : head.rfind('&') + 1;
  // Without '=' the last name itself may be incomplete, so no field can be named as cut and
  // nothing is parsed.
  const size_t equals = head.find('=', pairStart);
  if (equals == std::string::npos) return SetError(error, E2BIG);
  // For "a=1&b=2%4" the last two bytes hold a '%', so the text becomes "a=1&b=2". A complete "%41"
  // starts three bytes from the end and stays.
  std::string whole = head;
  // An escape the cut split is dropped, then a character it split.
  const size_t percent = whole.find('%', whole.size() > 2 ? whole.size() - 2 : 0);
  if (percent != std::string::npos && percent > equals) whole.erase(percent);
  ParseUrlEncoded(whole);
  m_cutField = FormDecode(head.data() + pairStart, head.data() + equals);
  for (auto& field : m_fields) {
    if (field.first != m_cutField || field.second.empty()) continue;
    // The cut pair was parsed last, so its value is the last one of its name.
    std::string& value = field.second.back();
    // Steps back over UTF-8 continuation bytes to the lead byte, whose range tells the character's
    // length. E2 82 has lead E2, which needs three bytes; only two are there, so both are erased.
    size_t keep = value.size();
    while (keep > 0 && (static_cast<unsigned char>(value[keep - 1]) & 0xC0) == 0x80) --keep;
    // A lead byte whose character came whole stays.
    if (keep > 0 && static_cast<unsigned char>(value[keep - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(value[keep - 1]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (value.size() - (keep - 1) < length) value.erase(keep - 1);
    }
  }
  return BuildPostData() ? 1 : SetError(error, ENOMEM);
}

int KVX_HttpRequest::ParseBody(const std::string& body, uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (body.size() > KVX_HTTP_MAX_FORM_BODY) return SetError(error, E2BIG);
  // A body of another type adds no field and still succeeds, leaving m_postData empty if nothing
  // was collected before.
  if (Lower(m_fullContentType).rfind("application/x-www-form-urlencoded", 0) == 0) ParseUrlEncoded(body);
  return BuildPostData() ? 1 : SetError(error, ENOMEM);
}
