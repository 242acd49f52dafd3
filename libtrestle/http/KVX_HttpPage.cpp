/*
 * Collects an HTML page in one string, or a redirect target in its place. Style sheets, scripts,
 * head data and body tags wait in their own members until OpenPage writes them out, so what is
 * added later does not reach that page. Body text is accepted only between OpenPage and
 * TakeDocument, with m_open as the switch. RedirectTo works whether or not the page is open.
 */
#include "libtrestle/http/KVX_HttpPage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

// Bodies from this size on are reserved in huge pages (a few 2 MiB pages
// instead of thousands of faults on 4 KiB ones).
constexpr size_t kHugeBody = size_t{4} << 20;

// Appends the formatted text to out, in one pass when it is shorter than
// the stack buffer tried first (glibc measures a text slowly when given no
// buffer).
void AppendFormat(std::string* out, const char* format, va_list args) {
  char small[4096];
  // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(small, sizeof small, format, args);
  if (length > 0 && static_cast<size_t>(length) < sizeof small) {
    out->append(small, static_cast<size_t>(length));
  } else if (length > 0) {
    const size_t old = out->size();
    // The extra byte is for the terminating zero and is cut off again below: 5000 characters after
    // 100 give a size of 5101, then 5100. Growing may move the string, so no argument may point
    // into out.
    out->resize(old + static_cast<size_t>(length) + 1);
    vsnprintf(out->data() + old, static_cast<size_t>(length) + 1, format, again);
    out->resize(old + static_cast<size_t>(length));
  }
  va_end(again);
}

std::string Format(const char* format, va_list args) {
  std::string text;
  AppendFormat(&text, format, args);
  return text;
}

}  // namespace

void KVX_HttpPage::SetTitle(const char* title) { m_title = title != nullptr ? title : ""; }

int KVX_HttpPage::OpenPage(const char* title) {
  if (m_open) return 0;
  // A title given here replaces the preset one and, as Reset keeps m_title, serves later pages
  // too.
  if (title != nullptr && title[0] != 0) m_title = title;
  m_buffer.reserve(8192);
  m_buffer.append("<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>");
  m_buffer.append(KVX_HtmlText(m_title.c_str()));
  m_buffer.append("</title>\n");
  for (const auto& css : m_cssFiles) {
    m_buffer.append("<link rel='stylesheet' type='text/css' href='");
    m_buffer.append(KVX_HtmlAttr(css.first.c_str()));
    m_buffer.append("' media='");
    m_buffer.append(KVX_HtmlAttr(css.second.c_str()));
    m_buffer.append("'>\n");
  }
  for (const auto& script : m_scripts) {
    m_buffer.append("<script type='");
    m_buffer.append(KVX_HtmlAttr(script.second.c_str()));
    m_buffer.append("' src='");
    m_buffer.append(KVX_HtmlAttr(script.first.c_str()));
    m_buffer.append("'></script>\n");
  }
  // Head data and body tags go out raw, unlike the title, URLs, media and script types, so their
  // callers must escape any outside text.
  for (const auto& line : m_headData) {
    m_buffer.append(line);
    m_buffer.push_back('\n');
  }
  m_buffer.append("</head>\n<body");
  if (!m_bodyTags.empty()) {
    m_buffer.push_back(' ');
    m_buffer.append(m_bodyTags);
  }
  m_buffer.append(">\n");
  m_open = 1;
  return 1;
}

void KVX_HttpPage::Reserve(size_t bytes) {
  if (bytes <= m_buffer.capacity()) return;
  m_buffer.reserve(bytes);
  if (bytes < kHugeBody) return;
  // A hint over the whole pages of the new block: refused, nothing changes.
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so the hint covers no page shared with other memory:
  // with 4096-byte pages, 0x1010 to 0x5010 becomes 0x2000 to 0x5000.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(m_buffer.data()) + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(m_buffer.data()) + m_buffer.capacity()) & ~(pageSize - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

int KVX_HttpPage::AddStringV(const char* format, va_list args) {
  if (!m_open || format == nullptr) return 0;
  AppendFormat(&m_buffer, format, args);
  return 1;
}

int KVX_HttpPage::AddString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = AddStringV(format, args);
  va_end(args);
  return result;
}

// The text is not a format, so percent signs in it stay as they are.
int KVX_HttpPage::AddText(const char* text) {
  if (!m_open || text == nullptr) return 0;
  m_buffer.append(text);
  return 1;
}

int KVX_HttpPage::AddScript(const char* source, const char* type) {
  if (source == nullptr) return 0;
  m_scripts.emplace_back(source, type != nullptr ? type : "text/javascript");
  return 1;
}

int KVX_HttpPage::AddCssFile(const char* file, const char* media) {
  if (file == nullptr) return 0;
  m_cssFiles.emplace_back(file, media != nullptr ? media : "all");
  return 1;
}

int KVX_HttpPage::AddHeadData(const char* text) {
  if (text == nullptr) return 0;
  m_headData.emplace_back(text);
  return 1;
}

void KVX_HttpPage::SetBodyTags(const char* tags) { m_bodyTags = tags != nullptr ? tags : ""; }

int KVX_HttpPage::RedirectTo(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const std::string target = Format(format, args);
  va_end(args);
  int accepted = target == "/";
  if (!accepted && !target.empty()) {
    accepted = 1;
    for (unsigned char c : target)
      if (c <= 0x20 || c == 0x7F || c == '\\') accepted = 0;
    // The path is one command name: no scheme, host or folder can follow.
    const std::string path = target.substr(0, target.find('?'));
    // Only the part before the question mark is tested, so "status?next=a/b" passes this check as
    // "status", while "//host", "http:x" and "?sid=1" are refused.
    if (path.empty() || path.find_first_of("/:") != std::string::npos) accepted = 0;
    // A page not yet bound to a server can redirect only to "/".
    if (accepted) accepted = m_server != nullptr && m_server->IsRedirectTarget(path.c_str()) ? 1 : 0;
  }
  if (!accepted) {
    // Control characters are masked so that a refused target cannot split the log line.
    std::string shown = target;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_HttpPage::RedirectTo: refused target - %s", shown.c_str());
    return 0;
  }
  // A later accepted target replaces this one; a refused one returns earlier and leaves it
  // standing.
  m_redirect = target;
  return 1;
}

std::string KVX_HttpPage::GetDocument() const {
  if (!m_open) return std::string();
  return m_buffer + "</body></html>\n";
}

// Swaps the text out instead of copying it as GetDocument does. The page is then closed: a second
// call returns an empty string and AddString returns 0 until OpenPage runs again.
std::string KVX_HttpPage::TakeDocument() {
  if (!m_open) return std::string();
  m_buffer.append("</body></html>\n");
  std::string document;
  document.swap(m_buffer);
  m_open = 0;
  return document;
}

// The style sheets stay, so adding the same one again for the next page would link it twice.
void KVX_HttpPage::Reset() {
  m_bodyTags.clear();
  m_scripts.clear();
  m_headData.clear();
  m_buffer.clear();
  m_redirect.clear();
  m_open = 0;
  m_header = 0;
  m_footer = 0;
  m_closeFrame = 0;
}
