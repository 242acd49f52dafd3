#pragma once
// Requests to a web server object in process, without sockets: what the
// socket would send back, the login a browser makes, and a control object on
// a private data root with the web server object over it.
#include <strings.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libtrestle/http/KVX_HttpRequest.h"
#include "libtrestle/http/KVX_HttpServer.h"
#include "tests/common/profile_fixture.h"

class ServerLog;

struct QvWebReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const char* name) const {
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), name) == 0) return value;
    return "";
  }
  bool Says(const std::string& text) const { return body.find(text) != std::string::npos; }
};

// What a page test mostly reads of a reply: its status, where it sends the
// browser and its body.
struct QvWebPage {
  int status = 0;
  std::string location;
  std::string body;
  bool Says(const std::string& text) const { return body.find(text) != std::string::npos; }
};

// One part of a multipart upload.
struct QvWebPart {
  std::string name;
  std::string fileName;
  std::string data;
};

// A logged-in browser: its session id and cookie.
struct QvWebSession {
  std::string sid;
  std::string cookie;
};

// The first group of pattern in text ("" when it does not match).
inline std::string QvFirstMatch(const std::string& text, const char* pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? std::string(match[1]) : "";
}

// The form token a page carries, in its form or in a link ("" when none).
inline std::string QvWebToken(const std::string& html) {
  const std::string inForm = QvFirstMatch(html, "name='token' value='([0-9a-f]+)'");
  return inForm.empty() ? QvFirstMatch(html, "token=([0-9a-f]+)") : inForm;
}

// A percent-encoded form value.
inline std::string QvFormValue(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// "a=1&b=2" of name and value pairs, the values encoded.
inline std::string QvFormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + QvFormValue(value);
  return body;
}

// A form body is the caller's, already encoded; parts make it a multipart upload.
inline QvWebReply QvWebSend(KVX_HttpServer* server, const char* method, const std::string& url,
                            const std::string& cookies, const std::string& body,
                            const std::vector<QvWebPart>& parts = {}) {
  KVX_HttpRequest request;
  request.SetMethodName(method);
  request.SetUrl(url.c_str());
  request.SetClientAddress("127.0.0.1");
  request.SetSecure(1);
  if (!cookies.empty()) request.AddCookieHeader(cookies.c_str());
  if (!body.empty()) {
    request.SetContentType("application/x-www-form-urlencoded");
    uint32_t error = 0;
    request.ParseBody(body, &error);
  }
  for (const QvWebPart& part : parts) {
    uint32_t error = 0;
    request.AddPart(part.name, part.fileName, part.fileName.empty() ? "" : "application/octet-stream", part.data,
                    &error);
  }
  tagKVX_HTTP_REPLY reply;
  server->HandleRequest(&request, &reply);
  return QvWebReply{reply.status, std::move(reply.headers), std::move(reply.body)};
}

// "name=value" of every cookie the reply sets (not the cleared ones), joined
// as a Cookie header.
inline std::string QvWebCookies(const QvWebReply& reply) {
  std::string pairs;
  for (const auto& [name, value] : reply.headers) {
    if (strcasecmp(name.c_str(), "Set-Cookie") != 0) continue;
    const std::string pair = value.substr(0, value.find(';'));
    if (pair.find('=') + 1 == pair.size()) continue;
    pairs += (pairs.empty() ? "" : "; ") + pair;
  }
  return pairs;
}

// Logs in through the login form, whose token goes with the pre-login cookie
// of its page. The session on success; reply (when given) is the login's answer.
inline bool QvWebLogin(KVX_HttpServer* server, const std::string& user, const std::string& password,
                       QvWebSession* session, QvWebReply* reply = nullptr) {
  const QvWebReply form = QvWebSend(server, "GET", "/", "", "");
  const QvWebReply answer = QvWebSend(server, "POST", "/login", QvWebCookies(form),
                                      "token=" + QvWebToken(form.body) + "&username=" + QvFormValue(user) +
                                          "&password=" + QvFormValue(password));
  if (reply != nullptr) *reply = answer;
  const std::string sid = QvFirstMatch(answer.Header("Location"), "sid=([0-9a-f]+)");
  if (answer.status != 302 || sid.empty()) return false;
  session->sid = sid;
  session->cookie = QvWebCookies(answer);
  return !session->cookie.empty();
}

// The session id and cookie of a login, both empty on failure.
inline std::pair<std::string, std::string> QvWebLogin(KVX_HttpServer* server, const std::string& user,
                                                      const std::string& password) {
  QvWebSession session;
  if (!QvWebLogin(server, user, password, &session)) return {"", ""};
  return {session.sid, session.cookie};
}

// A control object on a private data root (QUORVELLA_HOME while it lives),
// started as "qvserver -console" with the account "vovad" of the given
// password, and the web server object over it. What starts besides the
// control object is the caller's choice; a running task manager is stopped
// at the end.
class QvWebServer {
 public:
  enum Start { kControlOnly, kReportStore, kReportStoreAndTasks };
  static constexpr const char* kAdmin = "vovad";

  QvWebServer(const std::string& adminPassword, Start start);
  ~QvWebServer();
  QvWebServer(const QvWebServer&) = delete;
  QvWebServer& operator=(const QvWebServer&) = delete;

  bool Ready() const { return m_ready; }
  KVX_QuorvellaCtrl* Ctrl() { return &m_ctrl; }
  KVX_SizeWebSrv* Web() { return m_web.get(); }
  const QvTempHome& Home() const { return m_home; }
  // What was reported while it lived.
  ServerLog& Log() { return *m_log; }
  std::mutex* State() { return m_ctrl.GetStateLock(); }

  QvWebReply Send(const char* method, const std::string& url, const std::string& cookies = "",
                  const std::string& body = "", const std::vector<QvWebPart>& parts = {}) {
    return QvWebSend(m_web.get(), method, url, cookies, body, parts);
  }
  QvWebReply Get(const std::string& url, const QvWebSession& session) { return Send("GET", url, session.cookie); }
  QvWebReply Post(const std::string& url, const QvWebSession& session, const std::string& body) {
    return Send("POST", url, session.cookie, body);
  }
  bool Login(const std::string& user, const std::string& password, QvWebSession* session,
             QvWebReply* reply = nullptr) {
    return QvWebLogin(m_web.get(), user, password, session, reply);
  }
  // The session of the admin account (an expectation fails without it).
  QvWebSession Admin();

  // A command over the inputs (a slow one scans in performance mode 2 with
  // one thread); its id, KVX_NO_ID when refused.
  uint32_t AddCommand(const std::string& name, const std::vector<std::string>& inputs, bool slow = false);
  // A task manager request as the agents make it; 1 when answered with success.
  int Request(uint32_t code, uint32_t value, int startNow = 1);
  // Polls done until it holds (bounded only to fail a test that hangs).
  template <typename Done>
  static bool WaitFor(Done done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

 protected:
  QvTempHome m_home;  // first: the rest lives in it
  std::unique_ptr<ServerLog> m_log;
  KVX_QuorvellaCtrl m_ctrl;
  std::unique_ptr<KVX_SizeWebSrv> m_web;
  std::string m_adminPassword;
  Start m_start;
  bool m_ready = false;
};
