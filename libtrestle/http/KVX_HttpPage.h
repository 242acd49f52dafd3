#pragma once
// An HTML page of the web interface (response kind 0), written as an HTML5
// document: OpenPage writes the head (the escaped title, the style sheets,
// the scripts, the head data) and opens the body with its tags; AddString
// appends to the body; the server closes the document when it sends it.
//
// The format texts of AddString are the page's own HTML: every outside text
// passed as an argument must be escaped for its place first (libplinth/
// KVX_Escape.h). RedirectTo sends the browser on with a 302 instead of the
// page, only to a relative target on this server (see RedirectTo).
#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Types.h"

class KVX_HttpServer;
struct tagKVX_HTTP_WEB_DATA;

class KVX_HttpPage {
 public:
  KVX_HttpPage() = default;
  KVX_HttpPage(const KVX_HttpPage&) = delete;
  KVX_HttpPage& operator=(const KVX_HttpPage&) = delete;

  // The title used when OpenPage gets none (plain text; escaped when written).
  void SetTitle(const char* title);
  const char* GetTitle() const { return m_title.c_str(); }
  // Writes the head and opens the body. title: plain text, null or "" for
  // the preset one. 0 when the page is open already.
  int OpenPage(const char* title);
  // Appends formatted HTML to the body. 0 when the page is not open.
  int AddString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int AddStringV(const char* format, va_list args);
  // Appends text as it is.
  int AddText(const char* text);
  // The body itself, for a page of many rows that appends its HTML (the
  // same rules as AddString) straight into it; null when the page is not
  // open.
  std::string* GetBody() { return m_open ? &m_buffer : nullptr; }
  // Makes room for a body of about bytes, so a large page is not copied
  // as it grows. A large one is asked of the kernel in huge pages where it
  // allows them: filling fresh memory a small page at a time costs more
  // than building the page.
  void Reserve(size_t bytes);

  // Before OpenPage: a script (source URL, type), a style sheet (file,
  // media), a line of head data (raw HTML), the attributes of the body tag
  // (raw, e.g. onload="f();"). The URLs are the page's own (escaped for an
  // attribute when written).
  int AddScript(const char* source, const char* type);
  int AddCssFile(const char* file, const char* media);
  int AddHeadData(const char* text);
  void SetBodyTags(const char* tags);
  const char* GetBodyTags() const { return m_bodyTags.c_str(); }

  // A 302 to the formatted target, which must be "/" or a relative URL
  // whose first path segment names one of the server's commands
  // (KVX_HttpServer::IsRedirectTarget), such as "status?sid=..."; a target
  // with a scheme, "//", a leading '/' (other than "/" itself), a backslash,
  // a blank or a control character is refused. 1, or 0 when refused
  // (logged at level 5; the page is left as it is).
  int RedirectTo(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The accepted target ("" when none); the server sends it as "/<target>".
  const char* GetRedirect() const { return m_redirect.c_str(); }

  // 1 when the page holds data.
  int IsOpen() const { return m_open; }
  const std::string& GetDataBuffer() const { return m_buffer; }
  // The whole document as sent: the body closed after the text so far.
  std::string GetDocument() const;
  // The same, handed over: the page is empty afterwards.
  std::string TakeDocument();
  // Forgets everything but the preset title, the style sheets and the binding.
  void Reset();

  // ---- binding (the server, before the request's handler runs)
  void Bind(KVX_HttpServer* server, tagKVX_HTTP_WEB_DATA* webData) {
    m_server = server;
    m_webData = webData;
  }
  KVX_HttpServer* GetServer() const { return m_server; }
  tagKVX_HTTP_WEB_DATA* GetWebData() const { return m_webData; }
  // Frame state kept for the message pages: the header was written, the
  // footer was written, and the server must close the frame when it sends
  // the page (a message box opened it).
  int HasHeader() const { return m_header; }
  void SetHeader(int done) { m_header = done; }
  int HasFooter() const { return m_footer; }
  void SetFooter(int done) { m_footer = done; }
  int MustCloseFrame() const { return m_closeFrame; }
  void SetCloseFrame(int close) { m_closeFrame = close; }

 private:
  std::string m_title;
  std::string m_bodyTags;
  std::vector<std::pair<std::string, std::string>> m_scripts;
  std::vector<std::pair<std::string, std::string>> m_cssFiles;
  std::vector<std::string> m_headData;
  std::string m_buffer;
  std::string m_redirect;
  int m_open = 0;
  int m_header = 0;
  int m_footer = 0;
  int m_closeFrame = 0;
  KVX_HttpServer* m_server = nullptr;
  tagKVX_HTTP_WEB_DATA* m_webData = nullptr;
};
