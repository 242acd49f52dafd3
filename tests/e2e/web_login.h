#pragma once
// A browser's way in, as the tests make it: the login form, the posted
// login and the status page it leads to, each on a connection of its own
// from a source address of the test's choosing.
#include <cstdint>
#include <string>

#include "common/hostile_peer.h"
#include "libtrestle/http/KVX_HttpServer.h"

// One exchange from source over its own connection, HTTPS (or plain HTTP
// where tls is false): the answer, "" when none came.
inline std::string WebExchange(const char* source, uint16_t port, const std::string& request, bool tls = true) {
  QvHostilePeer peer;
  std::string answer;
  if (peer.ConnectTcp(source, port) && (!tls || peer.StartTls()) && peer.Send(request)) peer.ReadHttp(&answer);
  return answer;
}

// "name=value" of the answer's Set-Cookie for name; "" when none.
inline std::string CookieOf(const std::string& answer, const char* name) {
  const std::string mark = std::string("Set-Cookie: ") + name + "=";
  const size_t at = answer.find(mark);
  if (at == std::string::npos) return std::string();
  const size_t start = at + 12;
  return answer.substr(start, answer.find_first_of(";\r", start) - start);
}

// The login form's token and pre-login cookie, as a browser gets them.
struct WebLoginForm {
  std::string token;
  std::string cookie;
};

inline bool GetLoginForm(const char* source, uint16_t port, WebLoginForm* form, bool tls = true) {
  const std::string answer = WebExchange(source, port, "GET /login HTTP/1.1\r\nHost: x\r\n\r\n", tls);
  const std::string mark = "name='token' value='";
  const size_t at = answer.find(mark);
  if (at == std::string::npos) return false;
  form->token = answer.substr(at + mark.size(), answer.find('\'', at + mark.size()) - at - mark.size());
  form->cookie = CookieOf(answer, KVX_WEB_PRELOGIN_COOKIE);
  return !form->token.empty() && !form->cookie.empty();
}

// A logged-in browser: its "sid" and session cookie.
struct WebSession {
  std::string sid;
  std::string cookie;
};

// Posts the login form; false when the server did not start a session.
inline bool PostLogin(const char* source, uint16_t port, const WebLoginForm& form, const char* user,
                      const std::string& password, WebSession* session, bool tls = true) {
  std::string encoded = password;
  for (char& c : encoded)
    if (c == ' ') c = '+';
  const std::string body = "token=" + form.token + "&username=" + user + "&password=" + encoded;
  const std::string answer = WebExchange(
      source, port,
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nCookie: " +
          form.cookie + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      tls);
  const size_t at = answer.find("Location: /status?sid=");
  if (answer.rfind("HTTP/1.1 302", 0) != 0 || at == std::string::npos) return false;
  session->sid = answer.substr(at + 22, answer.find_first_of("&\r", at + 22) - at - 22);
  session->cookie = CookieOf(answer, KVX_WEB_SESSION_COOKIE);
  return !session->sid.empty() && !session->cookie.empty();
}

// The status page of a logged-in browser, with links carrying its session.
inline bool GetsStatusPage(const char* source, uint16_t port, const WebSession& session, bool tls = true) {
  const std::string answer = WebExchange(source, port,
                                         "GET /status?sid=" + session.sid + " HTTP/1.1\r\nHost: x\r\nCookie: " +
                                             session.cookie + "\r\n\r\n",
                                         tls);
  return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("sid=" + session.sid) != std::string::npos;
}

