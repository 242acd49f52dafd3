#pragma once
// The HTTP server base of the web interface, over an embedded HTTP daemon
// (through KVX_HttpEngine.h, in the programs that link qvweb). HTTPS with
// the control port's certificate ("<data root>/tls/server.crt" and
// "server.key"; TLS 1.2 and 1.3, AEAD suites only); plain HTTP only when
// asked and only on a loopback listen address.
//
// Connections are held by a few polling threads: a client that is slow to
// send holds no worker. A request whose headers are in goes, with its body,
// to one of 32 workers (a page may wait up to 60 s on the task manager);
// one the server calls quick (IsQuickRequest) is answered by the polling
// thread itself, and one that checks a password (PasswordCheckRank) by a
// few workers of its own, so that a flood of logins holds no page worker.
// Refusals of connections and requests are logged (KVX_HttpRefusals).
// Places, body bytes and login waits are counted by source: the address,
// and for a peer on this machine the local user owning its socket
// (KVX_HttpRequest::GetSource), so another local user on 127.0.0.1 holds
// only its own. When a source is at its limit, one of its connections that
// is not in use gives way to the newcomer: first one whose answer its peer
// does not read, then the one whose peer has sent nothing for longest; a
// connection in the midst of its handshake or request goes last.
// The bounds (tagKVX_HTTP_LIMITS): request line and headers within the
// memory of a connection (larger: 431, or 414 for the request line, and
// the connection closes), connections in all and per source, a whole
// request within its deadline from the connection's start or the previous
// answer, inactivity 10 s, a kept-alive connection idle 5 s. A request
// that brings a body is first shown, headers only, to AdmitBody: its body
// is read only when admitted and only up to the size it allows (larger:
// 413 unread); one not admitted is answered without its body (the route's
// own refusal) and the connection closes. Bodies not yet whole are held
// within a bound per account (with a session) or per source (without):
// past it, 503 unread, with the busy page (ProcessRefusal). The port is bound for this
// server alone: a second server on it fails to start.
//
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/http/KVX_HttpData.h"
#include "libtrestle/http/KVX_HttpPage.h"
#include "libtrestle/http/KVX_HttpRefusals.h"
#include "libtrestle/http/KVX_HttpRequest.h"
#include "libtrestle/http/KVX_WebSessions.h"

class KVX_HttpServer;
class KVX_WebSessions;
struct tagKVX_ACCOUNT_LOGIN;

// Scripts only from the server's own files (no inline script or handler, so
// a page someone else put where the server serves files runs nothing), and
// forms post only to the server itself.
#define KVX_HTTP_CSP \
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; form-action 'self'"
// The pre-login cookie that keys the login form's token.
#define KVX_WEB_PRELOGIN_COOKIE "qvpre"

// Response kinds.
constexpr uint32_t KVX_HTTP_RESPONSE_PAGE = 0;
constexpr uint32_t KVX_HTTP_RESPONSE_DATA = 1;
constexpr uint32_t KVX_HTTP_RESPONSE_FILE = 2;

// Workers and limits of the server.
constexpr uint32_t KVX_HTTP_WORKERS = 32;
constexpr uint32_t KVX_HTTP_IO_TIMEOUT_S = 10;
constexpr uint32_t KVX_HTTP_KEEPALIVE_S = 5;
constexpr uint32_t KVX_HTTP_PASSWORD_WORKERS = 4;

// Where a request that checks a password waits for its worker
// (KVX_HttpServer::PasswordCheckRank).
constexpr int KVX_HTTP_NO_PASSWORD = 0;
constexpr int KVX_HTTP_PASSWORD_FIRST = 1;
constexpr int KVX_HTTP_PASSWORD_LATER = 2;

struct tagKVX_HTTP_LIMITS {
  // Connections open at once, and from one address (well below: a few
  // hostile addresses leave room for everyone else).
  uint32_t connections = 1024;
  uint32_t perAddress = 64;
  // Memory of one connection: bounds its request line and headers.
  uint32_t connectionMemory = 32 * 1024;
  // Threads holding the connections, and workers building the answers.
  uint32_t pollers = 4;
  uint32_t workers = KVX_HTTP_WORKERS;
  // Workers of the requests that check a password, apart from the others.
  uint32_t passwordWorkers = KVX_HTTP_PASSWORD_WORKERS;
  // A whole request (headers and body) from the connection's start or the
  // previous answer's end; nothing received for ioTimeoutS; a kept-alive
  // connection without a request for keepAliveS.
  uint32_t requestS = 30;
  uint32_t ioTimeoutS = KVX_HTTP_IO_TIMEOUT_S;
  uint32_t keepAliveS = KVX_HTTP_KEEPALIVE_S;
  // Bytes of bodies not yet whole that one source may have the server hold
  // for requests without a session (sixteen login forms), and one account
  // for those of its sessions, from every source together (a restore of the
  // configuration and two large forms). A body past what is left is
  // answered 503 unread.
  uint64_t sourceBodyBytes = 16 * KVX_HTTP_MAX_BODY;
  uint64_t accountBodyBytes = KVX_HTTP_MAX_MULTIPART_BODY + 2 * KVX_HTTP_MAX_FORM_BODY;
};

// One response being built.
struct tagKVX_HTTP_WEB_DATA;

struct tagKVX_HTTP_RESPONSE {
  tagKVX_HTTP_RESPONSE() = default;
  ~tagKVX_HTTP_RESPONSE();
  tagKVX_HTTP_RESPONSE(const tagKVX_HTTP_RESPONSE&) = delete;
  tagKVX_HTTP_RESPONSE& operator=(const tagKVX_HTTP_RESPONSE&) = delete;

  // KVX_HTTP_RESPONSE_PAGE, _DATA or _FILE.
  uint32_t kind = KVX_HTTP_RESPONSE_PAGE;
  KVX_HttpPage page;
  KVX_HttpData data;
  // Kind 2: the file (its name for the disposition) and its open descriptor,
  // owned here (KVX_HttpServer::SendFolderFile sets both).
  char filePath[KVX_PATH_SIZE] = {};
  int fileFd = -1;
  // Set by every XML feed.
  int feed = 0;
  // A built-in asset: may be cached by the browser.
  int cacheable = 0;
  // "Set-Cookie" values to send.
  std::vector<std::string> cookies;
  // The request's web data, made by the base for ProcessRequest.
  tagKVX_HTTP_WEB_DATA* webData = nullptr;
};

// The web data of one request: made by the base, filled by the dispatcher,
// passed to the handler.
struct tagKVX_HTTP_WEB_DATA {
  KVX_HttpRequest* request = nullptr;
  tagKVX_HTTP_RESPONSE* response = nullptr;
  // "UrlParams": one text leaf per query pair (filled by the dispatcher).
  KVX_ConfigObj* urlParams = nullptr;
  // 1 when the request passed the session check.
  int sessionFlag = 0;
  // The "sid" of the URL when the command needs a session.
  char sessionId[KVX_NAME_SIZE] = {};
  // The session, when sessionFlag is 1 (or after a login).
  tagKVX_WEB_SESSION_INFO session;
  KVX_HttpServer* server = nullptr;
  // The pre-login cookie's value (read or newly set) for tokens made
  // without a session.
  std::string preLoginKey;
};

// What goes on the wire for one request (also for tests without sockets).
struct tagKVX_HTTP_REPLY {
  tagKVX_HTTP_REPLY() = default;
  ~tagKVX_HTTP_REPLY();
  tagKVX_HTTP_REPLY(const tagKVX_HTTP_REPLY&) = delete;
  tagKVX_HTTP_REPLY& operator=(const tagKVX_HTTP_REPLY&) = delete;

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A streamed file instead of the body (owned; -1 none) and its length.
  int fileFd = -1;
  uint64_t fileSize = 0;
  // The header's value (first of that name, case-insensitive); "" when absent.
  std::string Header(const char* name) const;
  // Every value of that header (Set-Cookie comes once per cookie).
  std::vector<std::string> Headers(const char* name) const;
};

class KVX_HttpServer {
 public:
  KVX_HttpServer();
  virtual ~KVX_HttpServer();
  KVX_HttpServer(const KVX_HttpServer&) = delete;
  KVX_HttpServer& operator=(const KVX_HttpServer&) = delete;

  // ---- set-up, before StartProcess

  // Folder of server.crt and server.key; "" (the default) is
  // "<data root>/tls", made with the pair when missing.
  void SetTlsFolder(const char* folder);
  // The address to listen on; null or "" every address.
  void SetListenAddress(const char* address);
  // 1: plain HTTP, accepted only for a loopback listen address.
  void SetPlainHttp(int plain) { m_plainHttp = plain; }
  // The sessions used by CheckSession and friends (not owned).
  void SetSessions(KVX_WebSessions* sessions) { m_sessions = sessions; }
  // The bounds of the connections (tests take small ones).
  void SetLimits(const tagKVX_HTTP_LIMITS& limits) { m_limits = limits; }
  const tagKVX_HTTP_LIMITS& GetLimits() const { return m_limits; }
  KVX_WebSessions* GetSessions() { return m_sessions; }

  // Listens on port (0: any free one, see GetListenPort) and serves on a
  // thread of its own. 1, or 0 with *error (errno code, or EPERM for plain
  // HTTP off loopback) and the reason in GetStartError.
  int StartProcess(uint16_t port, uint32_t* error);
  // Stops listening, ends the keep-alive connections, waits for the pages
  // being served and joins every thread. 1.
  int StopAll();
  int IsRunning() const { return m_running.load(); }
  uint16_t GetListenPort() const { return m_listenPort; }
  int IsHttps() const { return m_plainHttp ? 0 : 1; }
  const char* GetStartError() const { return m_startError.c_str(); }
  // Where the engine logs what it refuses.
  KVX_HttpRefusals* GetRefusals() { return &m_refusals; }

  // ---- the derived server's part

  // One request; 1 when the response record holds a response.
  virtual int ProcessRequest(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response) = 0;
  // A request that brings a body, its headers only (method, target,
  // address, cookies, content type): the most body bytes it may send, 0
  // when none (it is then answered by ProcessRequest without its body). The
  // polling threads call it before any of the body is read: it must not
  // wait on anything slow. The base's: forms up
  // to KVX_HTTP_MAX_BODY.
  virtual size_t AdmitBody(KVX_HttpRequest* request);
  // A whole request: 1 when the polling thread may answer it itself, which
  // spares the two thread wake-ups of a hand-off to a worker. Only for a
  // page that waits on nothing slow (no task manager, disk, database or
  // password check; a short-held lock at most): while it is built, the
  // connections of that polling thread wait. The base's: none.
  virtual int IsQuickRequest(KVX_HttpRequest* request);
  // A whole request that is not quick: KVX_HTTP_NO_PASSWORD for a page
  // worker; a request that checks a password goes to the password workers,
  // KVX_HTTP_PASSWORD_FIRST ahead of those waiting there with
  // KVX_HTTP_PASSWORD_LATER. Called on the polling thread, as
  // IsQuickRequest. The base's: none.
  virtual int PasswordCheckRank(KVX_HttpRequest* request);
  // The page frame around every page; the base's write nothing. 1.
  virtual int AddPageHeader(tagKVX_HTTP_WEB_DATA* webData);
  virtual int AddPageFooter(tagKVX_HTTP_WEB_DATA* webData);
  // 1 when name (a first path segment) may be redirected to; the base's: none.
  virtual int IsRedirectTarget(const char* name);
  // Where the OK of a whole error page goes: a path of this server ("/..."),
  // plain text. The base's: the login ("/"). A server with sessions sends a
  // browser still logged in to a page of its session.
  virtual std::string MessageReturn(tagKVX_HTTP_WEB_DATA* webData);

  // The page a browser gets when the server answers 503 without serving
  // its request (no place left for its source, its uploads over their
  // bound): reason (plain text, a sentence without its stop) and the wait
  // in seconds before it tries again. The base's: a message page with the
  // reason, the wait and a link back to the login (or RefusalReturn),
  // which the browser also follows by itself after the wait. Called on the polling threads: it
  // must not wait on anything.
  virtual int ProcessRefusal(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response, const char* reason,
                             uint32_t waitS);
  // Where that page goes back to after its wait: "" for the login (the
  // base's). A server with sessions sends a browser still logged in back
  // to a page of its session instead. A path of this server ("/..."),
  // plain text.
  virtual std::string RefusalReturn(KVX_HttpRequest* request);
  // That page as a whole 503 answer, closing the connection.
  void HandleRefusal(KVX_HttpRequest* request, tagKVX_HTTP_REPLY* reply, const char* reason, uint32_t waitS);

  // Runs one request through ProcessRequest and the sending rules above:
  // what the socket path sends, without a socket. With readFile a streamed
  // file is read into the body (the in-process form); else it stays open in
  // reply->fileFd.
  void HandleRequest(KVX_HttpRequest* request, tagKVX_HTTP_REPLY* reply, int readFile = 1);

  // ---- message pages. margin: the box's top margin in px. whole 1: the
  // page becomes a framed page holding the message alone, with a button
  // "OK" going to MessageReturn (an info message's too); 0: a box in the
  // page so far (opened, with its header, when it is not open; its frame is
  // then closed when sent). The format is HTML: escape outside arguments.
  int AddErrorMessage(KVX_HttpPage* page, uint32_t margin, int whole, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int AddInfoMessage(KVX_HttpPage* page, uint32_t margin, int whole, const char* text);
  // A whole framed page: a box of class cls ("error_message",
  // "info_message") with the message and a button "OK" going to link (a
  // relative URL of this server, escaped here).
  int AddMessage(KVX_HttpPage* page, uint32_t margin, const char* cls, const char* link, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  // The rest of a page whose header is written: a server that cannot mount
  // network shares (it does not run as root) says so, naming product and
  // the account it runs as, with a button "OK" going to link; then the
  // footer. 1, or 0 when the page is not open.
  int ShowSystemAccountWarning(KVX_HttpPage* page, const char* product, const char* link);

  // ---- form tokens: the hex HMAC-SHA256 of scope ("" or null, or
  // "reports") under the session's key; without a session, under the
  // server's key and the pre-login cookie (set on the response when the
  // request had none). 1, or 0 when out (size >= 65) cannot hold it or no
  // key could be had.
  int BuildPostToken(tagKVX_HTTP_WEB_DATA* webData, char* out, size_t size, const char* scope);
  // 1 when token is the one BuildPostToken makes (compared in constant time).
  int CheckPostToken(tagKVX_HTTP_WEB_DATA* webData, const char* token, const char* scope);
  // The check of a form or link: reads "token" from the POST fields, or
  // from the URL parameters with fromUrl; missing: the error page "Cannot
  // access the security token.", wrong: "The security token is invalid."
  // (both 200, whole). 1 when it passed, else 0 with the page built.
  int VerifyPostToken(tagKVX_HTTP_WEB_DATA* webData, const char* scope, int fromUrl);

  // ---- sessions (through SetSessions)

  // 1 when sid and the request's session cookie name a live session;
  // webData's session and sessionFlag are filled. 0 otherwise.
  int CheckSession(tagKVX_HTTP_WEB_DATA* webData, const char* sid);
  // The session of the request's cookie alone (download routes). 1 or 0;
  // *missing (may be null) tells that the request had no session cookie.
  int FindSessionByCookie(tagKVX_HTTP_WEB_DATA* webData, int* missing);
  // After an accepted login of userName: a new session, its cookie on the
  // response, webData's session, sessionId and sessionFlag set. 1, or 0
  // with *error (may be null) as KVX_WebSessions::Create gives it (EBUSY:
  // the table is full of other accounts' sessions).
  int StartSession(tagKVX_HTTP_WEB_DATA* webData, const tagKVX_ACCOUNT_LOGIN& login, const char* userName,
                   uint32_t* error = nullptr);
  // Ends webData's session and clears its cookie. 1.
  int EndSession(tagKVX_HTTP_WEB_DATA* webData);

  // ---- files

  // Built-in asset name as response kind 1 (cacheable). 0 when there is none.
  int SendAsset(tagKVX_HTTP_RESPONSE* response, const char* name);
  // The regular file name inside folder as response kind 2, opened without
  // following a symbolic link and judged by its descriptor; with
  // attachment, as a download named after it. 0 (nothing set) for a name
  // that is not a safe file name (KVX_HttpIsSafeFileName), a file that is
  // missing, no regular file of this process's user, a symbolic link, or
  // one that accept (when given) refuses: it is shown the status of the
  // file opened, which is the file sent.
  int SendFolderFile(tagKVX_HTTP_RESPONSE* response, const char* folder, const char* name, int attachment,
                     const std::function<int(const struct stat&)>& accept = nullptr);

 private:
  // The rest of a message box opened by OpenMessage: text, and on a whole
  // page its OK and the footer.
  void CloseMessage(KVX_HttpPage* page, int whole, const char* text);
  int Listen();
  void FinishReply(tagKVX_HTTP_RESPONSE* response, int result, tagKVX_HTTP_REPLY* reply);
  // Opens a message box (and the page with its frame when needed).
  int OpenMessage(KVX_HttpPage* page, uint32_t margin, int whole, const char* cls);
  std::string CookieAttributes() const;
  // The pre-login key of the request (its cookie); with make, a new one set
  // on the response when it has none. 0 when there is none.
  int PreLoginKey(tagKVX_HTTP_WEB_DATA* webData, int make);
  int MakeToken(tagKVX_HTTP_WEB_DATA* webData, const char* scope, int make, std::string* out);

  std::string m_tlsFolder;
  std::string m_listenAddress;
  int m_plainHttp = 0;
  tagKVX_HTTP_LIMITS m_limits;
  KVX_WebSessions* m_sessions = nullptr;
  KVX_HttpRefusals m_refusals;
  // Key of the tokens made without a session.
  unsigned char m_serverKey[32] = {};
  int m_haveServerKey = 0;
  std::mutex m_startLock;
  std::atomic<int> m_running{0};
  uint16_t m_listenPort = 0;
  std::string m_startError;
  // The library's server (KVX_HttpEngine.h) and its listener thread.
  struct tagIMPL;
  std::unique_ptr<tagIMPL> m_impl;
  std::thread m_thread;
};

// 1 for a plain file name: not empty, no '/', '\\' or NUL, not "." or "..",
// no ".." anywhere, no leading '.', no control character, at most 255 bytes.
int KVX_HttpIsSafeFileName(const char* name);
