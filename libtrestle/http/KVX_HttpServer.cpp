/*
 * Runs a web server on an exchangeable engine: StartProcess makes the engine, binds it and serves
 * on a separate thread until StopAll. HandleRequest builds a response with its web data, lets
 * ProcessRequest fill it, and FinishReply turns the outcome into status, headers and a body or
 * open file. The helpers for message pages, sessions, form tokens and files work by changing that
 * response or web data. Tokens depend on the session held in the web data, so a session must be
 * found before a token is made or checked.
 */
#include "libtrestle/http/KVX_HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Sha256.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libtrestle/http/KVX_HttpAssets.h"
#include "libtrestle/http/KVX_HttpEngine.h"

namespace {

// Indexed by a value of 0 to 15. Lower case matters: IsHexText refuses capitals, so a key written
// by Hex can be read back from its cookie.
const char kHex[] = "0123456789abcdef";
// Built-in assets change only with the program.
const char kAssetCache[] = "max-age=3600";

// Two digits per byte, high half first: the byte 0xA7 gives "a7", so 16 bytes make 32 characters.
std::string Hex(const unsigned char* bytes, size_t count) {
  std::string out;
  out.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

// The length must match exactly, which also refuses empty text wherever a length above 0 is asked
// for.
int IsHexText(const std::string& text, size_t length) {
  if (text.size() != length) return 0;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  return 1;
}

// Formats into a fixed buffer first and goes to the heap only for longer text. A format error
// (negative length) gives an empty string, the same as an empty result.
std::string FormatV(const char* format, va_list args) {
  char small[1024];
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy, taken before that call.
  va_copy(again, args);
  const int length = vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length > 0 && static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else if (length > 0) {
    // One byte more than the text, for the terminator vsnprintf writes; the last resize drops it.
    // A text of 1023 characters still fits the small buffer, one of 1024 comes here.
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

// 1 for an address of this machine only.
int IsLoopback(const std::string& address) {
  // The only name accepted. Other text must be a numeric address, since nothing is looked up here;
  // an empty address is therefore not loopback.
  if (address == "localhost") return 1;
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127 ? 1 : 0;
  in6_addr v6;
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) ? 1 : 0;
  return 0;
}

}  // namespace

// ---- records

tagKVX_HTTP_RESPONSE::~tagKVX_HTTP_RESPONSE() {
  // The response owns its descriptor until FinishReply moves it to the reply and leaves -1 here,
  // so a file that is never sent is still closed.
  if (fileFd >= 0) close(fileFd);
}

// Closes a file nobody took over. Code that takes fileFd out of the reply must set it to -1, as
// HandleRequest does after reading it.
tagKVX_HTTP_REPLY::~tagKVX_HTTP_REPLY() {
  if (fileFd >= 0) close(fileFd);
}

// Names compare without case and the first match wins. An absent header and one with an empty
// value both give an empty string.
std::string tagKVX_HTTP_REPLY::Header(const char* name) const {
  for (const auto& header : headers)
    if (strcasecmp(header.first.c_str(), name) == 0) return header.second;
  return std::string();
}

// For headers that may occur more than once, such as Set-Cookie, which FinishReply adds once per
// cookie. Values keep the order in which they were added.
std::vector<std::string> tagKVX_HTTP_REPLY::Headers(const char* name) const {
  std::vector<std::string> values;
  for (const auto& header : headers)
    if (strcasecmp(header.first.c_str(), name) == 0) values.push_back(header.second);
  return values;
}

// ---- the library's side (KVX_HttpEngine.h)

namespace {
// Null until a factory is set, and StartProcess then fails with ENOSYS. It is read without a lock,
// so it has to be set before a server starts.
KVX_HttpEngineFactory g_engineFactory = nullptr;
}  // namespace

void KVX_SetHttpEngineFactory(KVX_HttpEngineFactory factory) { g_engineFactory = factory; }

// Appends without looking for headers of the same name, so it must run once per cleared header
// list. FinishReply clears the list before each call.
void KVX_HttpAddSecurityHeaders(tagKVX_HTTP_REPLY* reply, int cacheable) {
  reply->headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply->headers.emplace_back("Referrer-Policy", "no-referrer");
  reply->headers.emplace_back("X-Frame-Options", "DENY");
  reply->headers.emplace_back("Content-Security-Policy", KVX_HTTP_CSP);
  reply->headers.emplace_back("Cache-Control", cacheable ? kAssetCache : "no-store");
}

// Owns the engine. A non-null server means started and not yet stopped, even if Listen has already
// returned by itself.
struct KVX_HttpServer::tagIMPL {
  std::unique_ptr<KVX_HttpEngine> server;
};

// ---- the server

KVX_HttpServer::KVX_HttpServer() : m_impl(std::make_unique<tagIMPL>()) {
  // This key signs the form tokens used before login. Without random bytes MakeToken refuses those
  // tokens; session tokens use the session's own key and still work. Each server object draws a
  // new key, so tokens made under another object's key no longer match.
  m_haveServerKey = RAND_bytes(m_serverKey, sizeof m_serverKey) == 1 ? 1 : 0;
}

KVX_HttpServer::~KVX_HttpServer() {
  StopAll();
  OPENSSL_cleanse(m_serverKey, sizeof m_serverKey);
}

// Null counts as empty, and empty makes StartProcess use the "tls" folder under the application's
// data folder.
void KVX_HttpServer::SetTlsFolder(const char* folder) { m_tlsFolder = folder != nullptr ? folder : ""; }

// Null or empty means every address. The value is read in StartProcess, so a change does not move
// a server that is listening.
void KVX_HttpServer::SetListenAddress(const char* address) { m_listenAddress = address != nullptr ? address : ""; }

// The new engine stays local until it is bound, so any failure on the way destroys it and leaves
// the object stopped. On failure the reason is kept in m_startError and the code goes to error; on
// success error is not written.
int KVX_HttpServer::StartProcess(uint16_t port, uint32_t* error) {
  std::lock_guard<std::mutex> hold(m_startLock);
  auto fail = [&](uint32_t code, std::string reason) {
    if (error != nullptr) *error = code;
    m_startError = std::move(reason);
    return 0;
  };
  // A server that was started is stopped (StopAll) before it starts again.
  if (m_impl->server) return fail(EBUSY, "the web server runs already");
  // An empty listen address means every address and so fails this test: plain HTTP needs an
  // explicit loopback address.
  if (m_plainHttp && !IsLoopback(m_listenAddress))
    return fail(EPERM, "plain HTTP is served only on a loopback listen address");

  if (g_engineFactory == nullptr) return fail(ENOSYS, "the web server is not part of this program");
  std::unique_ptr<KVX_HttpEngine> server(g_engineFactory());
  if (!server) return fail(ENOMEM, "the web server cannot be made");
  if (m_plainHttp) {
    if (!server->Create(this, std::string(), std::string(), m_limits))
      return fail(EINVAL, "the web server cannot be made");
  } else {
    std::string folder = m_tlsFolder;
    if (folder.empty()) {
      char root[KVX_PATH_SIZE];
      uint32_t rootError = 0;
      if (!KVX_GetAppRootDir(root, sizeof root, &rootError))
        return fail(rootError, "the data folder cannot be found");
      folder = std::string(root) + "/tls";
    }
    // The context serves only to load the certificate and key from the folder. The engine takes
    // both as PEM text, so they are written out again below and the context is freed.
    SSL_CTX* pair = nullptr;
    uint32_t tlsError = 0;
    if (!KVX_NetTlsServerContext(folder.c_str(), &pair, &tlsError))
      return fail(tlsError, "the server certificate in " + folder + " cannot be loaded");
    // HTTPS needs both: given neither, the engine would serve plain HTTP.
    // The key's text lives in memory that is wiped when freed.
    std::string certificate;
    std::string key;
    // These two pointers are borrowed from the context and become invalid with SSL_CTX_free, so
    // the PEM text has to be written before it.
    X509* pairCertificate = SSL_CTX_get0_certificate(pair);
    EVP_PKEY* pairKey = SSL_CTX_get0_privatekey(pair);
    BIO* certificateText = BIO_new(BIO_s_mem());
    BIO* keyText = BIO_new(BIO_s_secmem());
    if (pairCertificate != nullptr && pairKey != nullptr && certificateText != nullptr && keyText != nullptr &&
        PEM_write_bio_X509(certificateText, pairCertificate) == 1 &&
        PEM_write_bio_PrivateKey(keyText, pairKey, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
      char* bytes = nullptr;
      // The bytes belong to the BIO, so they are copied into the strings before BIO_free.
      long length = BIO_get_mem_data(certificateText, &bytes);
      certificate.assign(bytes, static_cast<size_t>(length));
      length = BIO_get_mem_data(keyText, &bytes);
      key.assign(bytes, static_cast<size_t>(length));
    }
    BIO_free(certificateText);
    BIO_free(keyText);
    SSL_CTX_free(pair);
    // OpenSSL keeps its errors in a queue per thread; leftovers from a failed step could be taken
    // for the result of a later call.
    ERR_clear_error();
    // If either text could not be made, Create is not called at all and the start fails.
    const int made = !certificate.empty() && !key.empty() && server->Create(this, certificate, key, m_limits);
    // Runs whether or not Create succeeded, and before the early return, so the key text does not
    // outlive this block in the string.
    OPENSSL_cleanse(key.data(), key.size());
    if (!made) return fail(EINVAL, "the TLS context cannot be made");
  }

  // Every address: IPv6 with IPv4 beside it, else IPv4 alone. Port 0
  // takes any free port.
  int listened = 0;
  // Gives the port that was bound, or 0 on failure. errno is cleared first so that an older error
  // is not reported as the reason; if it stays 0, the failure is reported as EADDRINUSE.
  auto bind = [&](const std::string& host) {
    errno = 0;
    return server->Bind(host, port);
  };
  if (m_listenAddress.empty()) {
    listened = bind("::");
    if (listened == 0) listened = bind("0.0.0.0");
  } else {
    listened = bind(m_listenAddress);
  }
  if (listened == 0) {
    const int code = errno != 0 ? errno : EADDRINUSE;
    return fail(static_cast<uint32_t>(code), std::string("cannot listen on ") +
                                                 (m_listenAddress.empty() ? "every address" : m_listenAddress) +
                                                 " port " + std::to_string(port) + ": " + strerror(code));
  }
  // Takes the port from Bind and not from the argument: when asked for port 0, this is the free
  // port that was actually taken.
  m_listenPort = static_cast<uint16_t>(listened);
  m_impl->server = std::move(server);
  m_startError.clear();
  // Set before the thread starts. If Listen returned at once, a later store here would overwrite
  // the thread's 0 and the server would look alive.
  m_running.store(1);
  // The thread gets the plain pointer and never reads m_impl. The pointer stays valid because
  // StopAll joins the thread before it destroys the engine.
  KVX_HttpEngine* serving = m_impl->server.get();
  m_thread = std::thread([this, serving] {
    serving->Listen();
    m_running.store(0);
  });
  return 1;
}

// The order matters: Stop makes Listen return, join waits for that, and only then is the engine
// destroyed. Harmless when nothing was started. It must not be called from the thread running
// Listen, which would be joining itself.
int KVX_HttpServer::StopAll() {
  std::lock_guard<std::mutex> hold(m_startLock);
  if (m_impl->server) m_impl->server->Stop();
  if (m_thread.joinable()) m_thread.join();
  m_impl->server.reset();
  m_running.store(0);
  return 1;
}

// ---- the derived server's defaults

size_t KVX_HttpServer::AdmitBody(KVX_HttpRequest* request) {
  (void)request;
  // The default limit is the same for every request; an override can choose by request.
  return KVX_HTTP_MAX_BODY;
}

int KVX_HttpServer::IsQuickRequest(KVX_HttpRequest* request) {
  (void)request;
  return 0;
}

int KVX_HttpServer::PasswordCheckRank(KVX_HttpRequest* request) {
  (void)request;
  return KVX_HTTP_NO_PASSWORD;
}

int KVX_HttpServer::AddPageHeader(tagKVX_HTTP_WEB_DATA* webData) {
  (void)webData;
  return 1;
}

int KVX_HttpServer::AddPageFooter(tagKVX_HTTP_WEB_DATA* webData) {
  (void)webData;
  return 1;
}

int KVX_HttpServer::IsRedirectTarget(const char* name) {
  (void)name;
  return 0;
}

std::string KVX_HttpServer::MessageReturn(tagKVX_HTTP_WEB_DATA* webData) {
  (void)webData;
  // The target of the OK button on a page that holds a message alone.
  return "/";
}

// ---- one request

void KVX_HttpServer::HandleRequest(KVX_HttpRequest* request, tagKVX_HTTP_REPLY* reply, int readFile) {
  // Response, URL parameters and web data live on this stack frame and point at each other, so
  // nothing may keep a pointer to them after the request. Only what FinishReply puts into reply
  // survives.
  tagKVX_HTTP_RESPONSE response;
  KVX_ConfigObj urlParams("UrlParams");
  tagKVX_HTTP_WEB_DATA webData;
  webData.request = request;
  webData.response = &response;
  webData.urlParams = &urlParams;
  webData.server = this;
  response.webData = &webData;
  response.page.Bind(this, &webData);
  // What a request makes the server write goes through its source's budget
  // (its address, and its account once its session is known).
  KVX_PeerLines peerLines(KVX_LoginBackoff::AddressKey(request != nullptr ? request->GetSource() : ""));
  int result = 0;
  // Without a request the result stays 0, which FinishReply turns into a 404.
  if (request != nullptr) result = ProcessRequest(request, &response);
  FinishReply(&response, result, reply);
  // With readFile the caller gets the file's content in body and no descriptor. Otherwise fileFd
  // stays open in the reply, and the content need not fit in memory.
  if (readFile && reply->fileFd >= 0) {
    std::string body;
    char block[65536];
    ssize_t got = 0;
    while ((got = read(reply->fileFd, block, sizeof block)) > 0) body.append(block, static_cast<size_t>(got));
    close(reply->fileFd);
    reply->fileFd = -1;
    reply->body.swap(body);
  }
}

// Empty sends the browser to the login page. An override may name a local path instead, which
// ProcessRefusal checks.
std::string KVX_HttpServer::RefusalReturn(KVX_HttpRequest* request) {
  (void)request;
  return std::string();
}

int KVX_HttpServer::ProcessRefusal(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response, const char* reason,
                                   uint32_t waitS) {
  if (response == nullptr) return 0;
  KVX_HttpPage* page = &response->page;
  page->Reset();
  // Back once the wait is over, by itself or by the link: to the login, or
  // for a browser still logged in to its own page.
  const std::string back = request != nullptr ? RefusalReturn(request) : std::string();
  // Only a path on this server is accepted. "/status" passes and so does "/" alone, but "//host"
  // and "/\host" are read by browsers as another host, so these fall back to the login.
  const bool login = back.empty() || back[0] != '/' || (back.size() > 1 && (back[1] == '/' || back[1] == '\\'));
  const std::string to = KVX_HtmlAttr(login ? "/login" : back.c_str());
  // The browser reloads after waitS seconds: with 30 and the login as target, content is "30;
  // url=/login".
  const std::string refresh = "<meta http-equiv='refresh' content='" + std::to_string(waitS) + "; url=" + to + "'>";
  page->AddHeadData(refresh.c_str());
  if (!page->OpenPage(nullptr)) return 0;
  if (response->webData != nullptr) AddPageHeader(response->webData);
  page->SetHeader(1);
  page->AddString("<div class='error_message' style='margin-top: 200px;'><p>%s.</p><p>Try again in %" PRIu32
                  " second%s: this page %s by itself.</p>"
                  "<p class='message_buttons'><a class='button' href='%s'>%s</a></p></div>",
                  KVX_HtmlText(reason != nullptr ? reason : "The server is busy").c_str(), waitS,
                  waitS == 1 ? "" : "s", login ? "goes back to the login" : "tries again", to.c_str(),
                  login ? "Back to the login" : "Try again");
  if (response->webData != nullptr) AddPageFooter(response->webData);
  page->SetFooter(1);
  return 1;
}

// Answers a request without running ProcessRequest. The reply is 503 with Retry-After even when
// the page could not be built; a plain line of text then takes its place.
void KVX_HttpServer::HandleRefusal(KVX_HttpRequest* request, tagKVX_HTTP_REPLY* reply, const char* reason,
                                   uint32_t waitS) {
  tagKVX_HTTP_RESPONSE response;
  KVX_ConfigObj urlParams("UrlParams");
  tagKVX_HTTP_WEB_DATA webData;
  webData.request = request;
  webData.response = &response;
  webData.urlParams = &urlParams;
  webData.server = this;
  response.webData = &webData;
  response.page.Bind(this, &webData);
  const int result = ProcessRefusal(request, &response, reason, waitS);
  // Nothing of a refused request is sent but the page.
  response.cookies.clear();
  // FinishReply must take the page, whatever kind an override of ProcessRefusal may have set.
  response.kind = KVX_HTTP_RESPONSE_PAGE;
  FinishReply(&response, result, reply);
  if (!result) {
    // FinishReply leaves no content type and no body for a failed result, so both are supplied
    // here.
    reply->headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply->body = std::string(reason != nullptr ? reason : "The server is busy") + ".\n";
  }
  // Has to follow FinishReply, which sets the status to 200 or 404 and clears the headers.
  reply->status = 503;
  reply->headers.emplace_back("Retry-After", std::to_string(waitS));
  reply->headers.emplace_back("Connection", "close");
}

// Starts from an empty reply and decides by the response's kind: data, then file, otherwise the
// page, where a redirect comes before the page's text. A result of 0 gives a bare 404 without the
// response's cookies.
void KVX_HttpServer::FinishReply(tagKVX_HTTP_RESPONSE* response, int result, tagKVX_HTTP_REPLY* reply) {
  reply->headers.clear();
  reply->body.clear();
  if (!result) {
    reply->status = 404;
    KVX_HttpAddSecurityHeaders(reply, 0);
    return;
  }
  reply->status = 200;
  KVX_HttpAddSecurityHeaders(reply, response->cacheable);
  // Added before the kind is looked at, so a redirect carries its cookies too; a login can set the
  // session cookie and send the browser on in one reply.
  for (const std::string& cookie : response->cookies) reply->headers.emplace_back("Set-Cookie", cookie);
  KVX_HttpPage& page = response->page;
  switch (response->kind) {
    case KVX_HTTP_RESPONSE_DATA: {
      const char* type = response->data.GetContentType();
      // A type set explicitly wins; without one it is derived from the file path.
      if (type[0] == 0) type = KVX_HttpContentTypeOf(response->filePath);
      reply->headers.emplace_back("Content-Type", type);
      if (response->data.GetContentDisposition()[0] != 0)
        reply->headers.emplace_back("Content-Disposition", response->data.GetContentDisposition());
      reply->body.assign(response->data.GetData(), response->data.GetLength());
      return;
    }
    case KVX_HTTP_RESPONSE_FILE: {
      struct stat info;
      if (response->fileFd < 0 || fstat(response->fileFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Drops the cookies and the caching choice made above, so that a missing file is answered
        // exactly like a failed request and is not cached.
        reply->headers.clear();
        reply->status = 404;
        KVX_HttpAddSecurityHeaders(reply, 0);
        return;
      }
      const char* type = response->data.GetContentType();
      if (type[0] == 0) type = KVX_HttpContentTypeOf(response->filePath);
      reply->headers.emplace_back("Content-Type", type);
      if (response->data.GetContentDisposition()[0] != 0)
        reply->headers.emplace_back("Content-Disposition", response->data.GetContentDisposition());
      // The descriptor moves to the reply; the -1 below keeps the response's destructor from
      // closing it a second time. The size is that of the open file at this moment.
      reply->fileFd = response->fileFd;
      reply->fileSize = static_cast<uint64_t>(info.st_size);
      response->fileFd = -1;
      return;
    }
    default:
      break;
  }
  if (page.GetRedirect()[0] != 0) {
    reply->status = 302;
    const std::string target = page.GetRedirect();
    // Targets are written without a leading slash: "rules?cid=3" becomes "/rules?cid=3". Only "/"
    // itself is passed on unchanged, since it would otherwise become "//".
    reply->headers.emplace_back("Location", target == "/" ? target : "/" + target);
    return;
  }
  // Completes a page that OpenMessage had to open for an inline message: it sets the close-frame
  // flag and leaves the footer to this step, so more can be added in between.
  if (page.IsOpen() && page.MustCloseFrame() && !page.HasFooter()) {
    AddPageFooter(response->webData);
    page.SetFooter(1);
  }
  reply->headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  // The page is not used again: a large one is not copied.
  reply->body = page.TakeDocument();
}

// ---- message pages

int KVX_HttpServer::OpenMessage(KVX_HttpPage* page, uint32_t margin, int whole, const char* cls) {
  // Opens the message's div, which the caller must close. With whole set, what the page held is
  // thrown away and the message stands alone. Otherwise it joins the open page, or opens one whose
  // footer FinishReply adds.
  if (page == nullptr) return 0;
  tagKVX_HTTP_WEB_DATA* webData = page->GetWebData();
  if (whole) {
    page->Reset();
    if (!page->OpenPage(nullptr)) return 0;
    if (webData != nullptr) AddPageHeader(webData);
    page->SetHeader(1);
  } else if (!page->IsOpen()) {
    if (!page->OpenPage(nullptr)) return 0;
    if (webData != nullptr) AddPageHeader(webData);
    page->SetHeader(1);
    page->SetCloseFrame(1);
  }
  return page->AddString("<div class='%s' style='margin-top: %" PRIu32 "px;'>", KVX_HtmlAttr(cls).c_str(), margin);
}

// The formatted text goes into the page as markup and is not escaped here, so arguments holding
// outside text must be escaped by the caller. Returns 0 without a format or when the page cannot
// be opened.
int KVX_HttpServer::AddErrorMessage(KVX_HttpPage* page, uint32_t margin, int whole, const char* format, ...) {
  if (format == nullptr || !OpenMessage(page, margin, whole, "error_message")) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  CloseMessage(page, whole, text.c_str());
  return 1;
}

void KVX_HttpServer::CloseMessage(KVX_HttpPage* page, int whole, const char* text) {
  // Who found the fault is the log's business, not the page's.
  text = KVX_WithoutSpeaker(text);
  // An inline message ends with its div and gets no button or footer, because the page around it
  // goes on.
  if (!whole) {
    page->AddString("<p>%s</p></div>", text);
    return;
  }
  // A page holding the message alone has a way back.
  tagKVX_HTTP_WEB_DATA* webData = page->GetWebData();
  const std::string back = MessageReturn(webData);
  page->AddString("<p>%s</p><p class='message_buttons'><a class='button' href='%s'>OK</a></p></div>", text,
                  KVX_HtmlAttr(back.empty() ? "/" : back.c_str()).c_str());
  if (webData != nullptr) AddPageFooter(webData);
  page->SetFooter(1);
}

int KVX_HttpServer::AddInfoMessage(KVX_HttpPage* page, uint32_t margin, int whole, const char* text) {
  if (text == nullptr || !OpenMessage(page, margin, whole, "info_message")) return 0;
  CloseMessage(page, whole, text);
  return 1;
}

// Always a page of its own, with the OK button leading to link instead of the MessageReturn page.
// The text is markup here too, while link is escaped.
int KVX_HttpServer::AddMessage(KVX_HttpPage* page, uint32_t margin, const char* cls, const char* link,
                               const char* format, ...) {
  if (format == nullptr || cls == nullptr || !OpenMessage(page, margin, 1, cls)) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  page->AddString("<p>%s</p><p class='message_buttons'><a class='button' href='%s'>OK</a></p></div>", text.c_str(),
                  KVX_HtmlAttr(link != nullptr ? link : "/").c_str());
  tagKVX_HTTP_WEB_DATA* webData = page->GetWebData();
  if (webData != nullptr) AddPageFooter(webData);
  page->SetFooter(1);
  return 1;
}

// Adds to a page that is already open and ends it with the footer, so nothing may be written after
// it. The page is not opened here; a closed one gives 0.
int KVX_HttpServer::ShowSystemAccountWarning(KVX_HttpPage* page, const char* product, const char* link) {
  if (page == nullptr || !page->IsOpen()) return 0;
  char account[KVX_NAME_SIZE] = {};
  // An account without a name is shown by its effective user number.
  if (!KVX_GetUserName(account, sizeof(account))) snprintf(account, sizeof(account), "%u", geteuid());
  page->AddString("<div class='error_message' style='margin-top: 200px;'>"
                  "<p><b>Warning</b>: %s runs as %s and cannot mount network shares.</p>"
                  "<p>Run the server as root to analyze network shares.</p>"
                  "<p class='message_buttons'><a class='button' href='%s'>OK</a></p></div>",
                  KVX_HtmlText(product != nullptr ? product : "").c_str(), KVX_HtmlText(account).c_str(),
                  KVX_HtmlAttr(link != nullptr ? link : "/").c_str());
  tagKVX_HTTP_WEB_DATA* webData = page->GetWebData();
  if (webData != nullptr) AddPageFooter(webData);
  page->SetFooter(1);
  return 1;
}

// ---- form tokens

std::string KVX_HttpServer::CookieAttributes() const {
  // Secure is set only under HTTPS, since a browser would not send such a cookie back over plain
  // HTTP. Cookies are set and removed with the same Path, so that the removal hits the same
  // cookie.
  return IsHttps() ? "; Path=/; HttpOnly; SameSite=Strict; Secure" : "; Path=/; HttpOnly; SameSite=Strict";
}

// Ties tokens to a browser before it has a session. The key is taken from this request's web data,
// then from the cookie, and only then made if make is set; the first step lets several forms on
// one page share one key and one cookie.
int KVX_HttpServer::PreLoginKey(tagKVX_HTTP_WEB_DATA* webData, int make) {
  if (!webData->preLoginKey.empty()) return 1;
  std::string value;
  if (webData->request != nullptr && webData->request->GetCookie(KVX_WEB_PRELOGIN_COOKIE, &value) &&
      IsHexText(value, 32)) {
    webData->preLoginKey = value;
    return 1;
  }
  if (!make || webData->response == nullptr) return 0;
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return 0;
  // 16 random bytes become 32 digits, exactly the form that the cookie check above accepts on the
  // next request.
  webData->preLoginKey = Hex(bytes, sizeof bytes);
  webData->response->cookies.push_back(std::string(KVX_WEB_PRELOGIN_COOKIE "=") + webData->preLoginKey +
                                       CookieAttributes());
  return 1;
}

// A token is an HMAC over the scope, so it is recomputed for checking and need not be stored. The
// first line of the message separates session from login tokens, and the scope keeps one form's
// token from working for another. Null and empty scope are the same.
int KVX_HttpServer::MakeToken(tagKVX_HTTP_WEB_DATA* webData, const char* scope, int make, std::string* out) {
  if (webData == nullptr || out == nullptr) return 0;
  if (scope == nullptr) scope = "";
  std::string message;
  const unsigned char* key = nullptr;
  // A token made before login does not match once a session is set, and the reverse: key and
  // message both differ.
  if (webData->sessionFlag) {
    key = webData->session.tokenKey;
    message = std::string("session\n") + scope;
  } else {
    if (!m_haveServerKey || !PreLoginKey(webData, make)) return 0;
    key = m_serverKey;
    message = "login\n" + webData->preLoginKey + "\n" + scope;
  }
  unsigned char digest[KVX_SHA256_SIZE];
  if (!KVX_HmacSha256(key, 32, message.data(), message.size(), digest)) return 0;
  *out = Hex(digest, sizeof digest);
  return 1;
}

// The token has 64 digits, so out needs at least 65 bytes. On failure out is an empty string,
// provided size is not 0.
int KVX_HttpServer::BuildPostToken(tagKVX_HTTP_WEB_DATA* webData, char* out, size_t size, const char* scope) {
  if (out == nullptr || size == 0) return 0;
  out[0] = 0;
  std::string token;
  if (!MakeToken(webData, scope, 1, &token) || token.size() >= size) return 0;
  memcpy(out, token.c_str(), token.size() + 1);
  return 1;
}

int KVX_HttpServer::CheckPostToken(tagKVX_HTTP_WEB_DATA* webData, const char* token, const char* scope) {
  std::string expected;
  // A check passes 0 for make: a fresh key could not match a token handed out earlier, and
  // checking must not set a cookie.
  if (token == nullptr || !MakeToken(webData, scope, 0, &expected)) return 0;
  // Must come before the comparison, which reads expected.size() bytes from token. CRYPTO_memcmp
  // takes the same time wherever the texts differ.
  if (strlen(token) != expected.size()) return 0;
  return CRYPTO_memcmp(token, expected.data(), expected.size()) == 0 ? 1 : 0;
}

// On failure the error page is already written, so the caller only has to stop. fromUrl is for
// links, whose token is a URL parameter; forms post theirs.
int KVX_HttpServer::VerifyPostToken(tagKVX_HTTP_WEB_DATA* webData, const char* scope, int fromUrl) {
  if (webData == nullptr || webData->response == nullptr) return 0;
  KVX_HttpPage* page = &webData->response->page;
  char token[KVX_NAME_SIZE] = {};
  int found = 0;
  if (fromUrl) {
    found = webData->urlParams != nullptr && webData->urlParams->GetField("token", token, sizeof token) &&
            token[0] != 0;
  } else if (webData->request != nullptr) {
    uint32_t error = 0;
    // A posted token too long for the buffer counts as present, so it is reported as invalid and
    // not as missing.
    found = webData->request->GetPostField("token", token, sizeof token, &error) || error == E2BIG;
  }
  if (!found) {
    AddErrorMessage(page, 200, 1, "Cannot access the security token.");
    return 0;
  }
  if (!CheckPostToken(webData, token, scope)) {
    AddErrorMessage(page, 200, 1, "The security token is invalid.");
    return 0;
  }
  return 1;
}

// ---- sessions

int KVX_HttpServer::CheckSession(tagKVX_HTTP_WEB_DATA* webData, const char* sid) {
  // Needs two matching parts: the session id given by the caller and the secret from the cookie.
  // The web data is changed only after both were accepted.
  if (webData == nullptr || webData->request == nullptr || m_sessions == nullptr || sid == nullptr) return 0;
  std::string secret;
  if (!webData->request->GetCookie(KVX_WEB_SESSION_COOKIE, &secret)) return 0;
  tagKVX_WEB_SESSION_INFO info;
  if (!m_sessions->Check(sid, secret.c_str(), &info)) return 0;
  webData->session = info;
  KVX_PeerLines::SetAccount(info.userName);
  KVX_StrnCpy(webData->sessionId, info.id, sizeof webData->sessionId);
  // From here on MakeToken signs with the session's key.
  webData->sessionFlag = 1;
  return 1;
}

// Finds the session from the cookie alone, for requests that name no id. missing tells the two
// failures apart: 1 when the cookie is absent or empty, 0 when a cookie was sent but matches no
// session.
int KVX_HttpServer::FindSessionByCookie(tagKVX_HTTP_WEB_DATA* webData, int* missing) {
  if (missing != nullptr) *missing = 0;
  if (webData == nullptr || webData->request == nullptr) return 0;
  std::string secret;
  if (!webData->request->GetCookie(KVX_WEB_SESSION_COOKIE, &secret) || secret.empty()) {
    if (missing != nullptr) *missing = 1;
    return 0;
  }
  tagKVX_WEB_SESSION_INFO info;
  if (m_sessions == nullptr || !m_sessions->FindByCookie(secret.c_str(), &info)) return 0;
  webData->session = info;
  KVX_PeerLines::SetAccount(info.userName);
  KVX_StrnCpy(webData->sessionId, info.id, sizeof webData->sessionId);
  webData->sessionFlag = 1;
  return 1;
}

// The secret goes to the browser as a cookie, and the local copy is wiped once the cookie text is
// made. The session applies to the rest of this request at once, so forms written after it already
// carry session tokens.
int KVX_HttpServer::StartSession(tagKVX_HTTP_WEB_DATA* webData, const tagKVX_ACCOUNT_LOGIN& login,
                                 const char* userName, uint32_t* error) {
  if (webData == nullptr || webData->response == nullptr || m_sessions == nullptr) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  std::string secret;
  tagKVX_WEB_SESSION_INFO info;
  if (!m_sessions->Create(login, userName, &info, &secret, error)) return 0;
  webData->response->cookies.push_back(std::string(KVX_WEB_SESSION_COOKIE "=") + secret + CookieAttributes());
  OPENSSL_cleanse(secret.data(), secret.size());
  webData->session = info;
  KVX_StrnCpy(webData->sessionId, info.id, sizeof webData->sessionId);
  webData->sessionFlag = 1;
  return 1;
}

// Ends the stored session before its id is cleared below. The cookie is removed even when no
// session was found, which clears a stale one; Max-Age=0 makes the browser drop it.
int KVX_HttpServer::EndSession(tagKVX_HTTP_WEB_DATA* webData) {
  if (webData == nullptr) return 1;
  if (m_sessions != nullptr && webData->session.id[0] != 0) m_sessions->End(webData->session.id);
  if (webData->response != nullptr)
    webData->response->cookies.push_back(std::string(KVX_WEB_SESSION_COOKIE "=; Max-Age=0") + CookieAttributes());
  webData->session = tagKVX_WEB_SESSION_INFO();
  webData->sessionId[0] = 0;
  webData->sessionFlag = 0;
  return 1;
}

// ---- files

int KVX_HttpServer::SendAsset(tagKVX_HTTP_RESPONSE* response, const char* name) {
  // Assets are looked up by name among the built-in ones, so no file is opened. They are the one
  // kind of response here marked as cacheable.
  const tagKVX_HTTP_ASSET* asset = nullptr;
  if (response == nullptr || !KVX_FindHttpAsset(name, &asset)) return 0;
  response->kind = KVX_HTTP_RESPONSE_DATA;
  response->data.Clear();
  response->data.SetContentType(asset->contentType);
  response->data.SetStaticData(asset->data, asset->size);
  response->cacheable = 1;
  return 1;
}

// Sends one file directly from folder. accept may refuse it by its file status and runs only after
// the built-in checks have passed. The file itself is read later, through the descriptor kept in
// the response.
int KVX_HttpServer::SendFolderFile(tagKVX_HTTP_RESPONSE* response, const char* folder, const char* name,
                                   int attachment, const std::function<int(const struct stat&)>& accept) {
  if (response == nullptr || folder == nullptr || !KVX_HttpIsSafeFileName(name)) return 0;
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  // Opened relative to the folder, and a symbolic link under that name is refused. The checks
  // below use the open descriptor, so the file that was checked is the file that is sent, even if
  // the name is replaced meanwhile.
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  close(dir);
  if (fd < 0) return 0;
  struct stat info;
  // Only what this server wrote: another user's file left in the folder
  // is never served, whatever its name.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || (accept && !accept(info))) {
    close(fd);
    return 0;
  }
  // Opened without blocking (a FIFO planted under that name must not hang a
  // worker); read normally from here.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A second call in one request replaces the first file, which would otherwise stay open.
  if (response->fileFd >= 0) close(response->fileFd);
  response->kind = KVX_HTTP_RESPONSE_FILE;
  response->fileFd = fd;
  snprintf(response->filePath, sizeof response->filePath, "%s/%s", folder, name);
  response->data.Clear();
  response->data.SetContentType(KVX_HttpContentTypeOf(name));
  if (attachment) response->data.SetAttachment(name);
  return 1;
}

// Accepts a plain name without folders. A leading dot is refused, which covers hidden files and
// "." itself, and so is ".." anywhere: "a..b" fails, "a.b" passes. 255 bytes is the usual limit
// for a file name on Linux.
int KVX_HttpIsSafeFileName(const char* name) {
  if (name == nullptr || name[0] == 0 || name[0] == '.') return 0;
  const size_t length = strlen(name);
  if (length > 255 || strstr(name, "..") != nullptr) return 0;
  // The cast keeps bytes from 0x80 up from counting as negative and so as control characters;
  // UTF-8 names pass.
  for (const char* c = name; *c != 0; ++c)
    if (*c == '/' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return 0;
  return 1;
}
