#include "libplinth/KVX_Escape.h"

#include "libplinth/KVX_Unicode.h"

#include <cstdint>
#include <cstring>

namespace {

const char kHex[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence at the terminated text (its
// code point in *code), or 0 when the bytes there are none.
size_t Utf8Sequence(const unsigned char* text, uint32_t* code) {
  const char* at = reinterpret_cast<const char*>(text);
  return KVX_Utf8At(at, strnlen(at, 4), code);
}

// The markup characters as entities; 1 when c was one.
int AppendEntity(std::string* out, char c, const char* apostrophe) {
  switch (c) {
    case '&': out->append("&amp;"); return 1;
    case '<': out->append("&lt;"); return 1;
    case '>': out->append("&gt;"); return 1;
    case '"': out->append("&quot;"); return 1;
    case '\'': out->append(apostrophe); return 1;
    default: return 0;
  }
}

// The code of a byte that is no UTF-8.
constexpr uint32_t KVX_NO_CODE = 0xFFFFFFFFu;

// The control character (or byte that is no UTF-8) at c: its length in
// *length, 1 when it is one; 0 with the length of the character otherwise.
int ControlAt(const unsigned char* c, const unsigned char* end, size_t* length, uint32_t* code) {
  if (*c < 0x80) {
    *length = 1;
    *code = *c;
    return *c < 0x20 || *c == 0x7F;
  }
  *length = KVX_Utf8At(reinterpret_cast<const char*>(c), static_cast<size_t>(end - c), code);
  if (*length == 0) {
    *length = 1;
    *code = KVX_NO_CODE;
    return 1;
  }
  return *code >= 0x80 && *code <= 0x9F;
}

// Appends the character at c as a person should see it (see
// KVX_VisibleText); its length in bytes.
size_t AppendVisibleChar(std::string* out, const unsigned char* c, const unsigned char* end,
                         int keepBackslash = 0) {
  size_t length = 0;
  uint32_t code = 0;
  if (!ControlAt(c, end, &length, &code)) {
    if (code == '\\' && !keepBackslash) {
      // Doubled, so no name reads as the escape of another.
      out->append("\\\\");
    } else if (KVX_IsHiddenChar(code)) {
      // A format character or separator: it would reorder, hide or break
      // the text around it.
      out->append(code > 0xFFFF ? "\\U" : "\\u");
      for (int shift = code > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4) out->push_back(kHex[(code >> shift) & 0xF]);
    } else {
      out->append(reinterpret_cast<const char*>(c), length);
    }
  } else if (code == '\t') {
    out->append("\\t");
  } else if (code == '\n') {
    out->append("\\n");
  } else if (code == '\r') {
    out->append("\\r");
  } else if (code >= 0x80 && code <= 0x9F) {
    out->append("\\u00");
    out->push_back(kHex[code >> 4]);
    out->push_back(kHex[code & 0xF]);
  } else {
    out->append("\\x");
    out->push_back(kHex[*c >> 4]);
    out->push_back(kHex[*c & 0xF]);
  }
  return length;
}

}  // namespace

namespace {

void AppendHtml(std::string* out, const char* text, size_t length, int keepBackslash) {
  if (text == nullptr) return;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = c + length;
  out->reserve(out->size() + length);
  while (c < end) {
    // The visible escapes are plain ASCII without markup characters.
    if (!AppendEntity(out, static_cast<char>(*c), "&#39;"))
      c += AppendVisibleChar(out, c, end, keepBackslash);
    else
      ++c;
  }
}

}  // namespace

std::string KVX_HtmlText(const char* text) {
  std::string out;
  if (text != nullptr) KVX_AppendHtmlText(&out, text, strlen(text));
  return out;
}

std::string KVX_HtmlName(const char* text) {
  // A name as it is stored: its backslashes doubled as well, so no name
  // reads as the escape of another.
  std::string out = "<bdi>";
  if (text != nullptr) AppendHtml(&out, text, strlen(text), 0);
  return out + "</bdi>";
}


// A page shows many texts composed of names already escaped (refusals,
// log lines): its backslashes stay, so an escape is not shown doubled.
void KVX_AppendHtmlText(std::string* out, const char* text, size_t length) { AppendHtml(out, text, length, 1); }

std::string KVX_HtmlReaderText(const char* text) {
  std::string out;
  if (text != nullptr) AppendHtml(&out, text, strlen(text), 1);
  return out;
}

std::string KVX_HtmlAttr(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const char* c = text;
  for (;;) {
    const size_t plain = strcspn(c, "&<>\"'\t\n\r");
    out.append(c, plain);
    c += plain;
    if (*c == 0) break;
    if (!AppendEntity(&out, *c, "&#39;")) {
      switch (*c) {
        case '\t': out.append("&#9;"); break;
        case '\n': out.append("&#10;"); break;
        default: out.append("&#13;"); break;
      }
    }
    ++c;
  }
  return out;
}

std::string KVX_UrlParam(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' ||
        *c == '.' || *c == '_' || *c == '~') {
      out.push_back(static_cast<char>(*c));
    } else {
      out.push_back('%');
      out.push_back(kHex[*c >> 4]);
      out.push_back(kHex[*c & 15]);
    }
  }
  return out;
}

std::string KVX_JsStringInAttr(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  while (*c != 0) {
    if (*c < 0x80) {
      if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == ' ' ||
          *c == ',' || *c == '.' || *c == '_' || *c == '-') {
        out.push_back(static_cast<char>(*c));
      } else {
        out.append("\\x");
        out.push_back(kHex[*c >> 4]);
        out.push_back(kHex[*c & 15]);
      }
      ++c;
      continue;
    }
    uint32_t code = 0;
    const size_t length = Utf8Sequence(c, &code);
    if (length == 0) {
      out.append("\\uFFFD");
      ++c;
    } else if (code == 0x2028 || code == 0x2029) {
      out.append(code == 0x2028 ? "\\u2028" : "\\u2029");
      c += length;
    } else {
      out.append(reinterpret_cast<const char*>(c), length);
      c += length;
    }
  }
  return out;
}

std::string KVX_XmlText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  while (*c != 0) {
    if (*c < 0x80) {
      const char ch = static_cast<char>(*c);
      if (!AppendEntity(&out, ch, "&apos;")) {
        if (ch == '\t')
          out.append("&#9;");
        else if (ch == '\n')
          out.append("&#10;");
        else if (ch == '\r')
          out.append("&#13;");
        else if (*c < 0x20 || *c == 0x7F)
          out.push_back('?');
        else
          out.push_back(ch);
      }
      ++c;
      continue;
    }
    uint32_t code = 0;
    const size_t length = Utf8Sequence(c, &code);
    // XML 1.0 cannot hold U+FFFE, U+FFFF or malformed bytes.
    if (length == 0 || code == 0xFFFE || code == 0xFFFF) {
      out.append("\xEF\xBF\xBD");
      c += length == 0 ? 1 : length;
    } else {
      out.append(reinterpret_cast<const char*>(c), length);
      c += length;
    }
  }
  return out;
}


int KVX_HasControlChar(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = c + strlen(text);
  while (c < end) {
    size_t length = 0;
    uint32_t code = 0;
    // A byte of another encoding (Latin-1 letters) is no control character.
    if (ControlAt(c, end, &length, &code) && (code != KVX_NO_CODE || *c <= 0x9F)) return 1;
    c += length;
  }
  return 0;
}

std::string KVX_JudgeName(const char* what, const char* name) {
  if (!KVX_HasControlChar(name)) return "";
  return std::string(what) + " holds a control character";
}

std::string KVX_VisibleText(const char* text) { return KVX_VisibleText(text, text != nullptr ? strlen(text) : 0); }

std::string KVX_VisibleText(const char* text, size_t size) {
  std::string out;
  if (text == nullptr) return out;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = c + size;
  out.reserve(size);
  while (c < end) c += AppendVisibleChar(&out, c, end);
  return out;
}
