#pragma once
// Requests to a web server object in process, without sockets: what the
// socket would send back, and the login a browser makes.
#include <strings.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "libtrestle/http/KVX_HttpRequest.h"
#include "libtrestle/http/KVX_HttpServer.h"

struct QvWebReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const char* name) const {
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), name) == 0) return value;
    return "";
  }
};

// The first group of pattern in text ("" when it does not match).
inline std::string QvFirstMatch(const std::string& text, const char* pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? std::string(match[1]) : "";
}

// A form body is the caller's, already encoded.
inline QvWebReply QvWebSend(KVX_HttpServer* server, const char* method, const std::string& url,
                            const std::string& cookies, const std::string& body) {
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
  tagKVX_HTTP_REPLY reply;
  server->HandleRequest(&request, &reply);
  return QvWebReply{reply.status, std::move(reply.headers), std::move(reply.body)};
}

// "name=value" of every cookie the reply sets, joined as a Cookie header.
inline std::string QvWebCookies(const QvWebReply& reply) {
  std::string pairs;
  for (const auto& [name, value] : reply.headers)
    if (strcasecmp(name.c_str(), "Set-Cookie") == 0 && value.find("=;") == std::string::npos)
      pairs += (pairs.empty() ? "" : "; ") + value.substr(0, value.find(';'));
  return pairs;
}

// Logs in through the login form (password without characters that need
// encoding); the session id and cookie, both empty on failure.
inline std::pair<std::string, std::string> QvWebLogin(KVX_HttpServer* server, const std::string& user,
                                                      const std::string& password) {
  const QvWebReply form = QvWebSend(server, "GET", "/", "", "");
  const QvWebReply reply = QvWebSend(server, "POST", "/login", QvWebCookies(form),
                                     "token=" + QvFirstMatch(form.body, "name='token' value='([0-9a-f]+)'") +
                                         "&username=" + user + "&password=" + password);
  const std::string sid = QvFirstMatch(reply.Header("Location"), "sid=([0-9a-f]+)");
  if (sid.empty()) return {"", ""};
  return {sid, QvWebCookies(reply)};
}
