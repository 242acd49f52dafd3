#pragma once
// The web interface in process for page tests: a control object on a private
// data root (no task manager running, so no periodic job ever starts), the
// web server object over it, requests handed to HandleRequest and the
// answers read as the socket would send them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "common/profile_fixture.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"

namespace web_page_bench {

constexpr const char* kAdmin = "vovad";
constexpr const char* kAdminPassword = "Admin web 9";

// A percent-encoded form value.
inline std::string FormValue(const std::string& text) {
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

// "a=1&b=2" of name and value pairs, encoded.
inline std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + FormValue(value);
  return body;
}

// The form token a page carries, in its form or in a link ("" when none).
inline std::string Token(const std::string& html) {
  std::smatch match;
  if (std::regex_search(html, match, std::regex("name='token' value='([0-9a-f]+)'"))) return match[1];
  if (std::regex_search(html, match, std::regex("token=([0-9a-f]+)"))) return match[1];
  return "";
}

struct Answer {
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

// A logged-in browser: its session id and cookie.
struct Visitor {
  std::string sid;
  std::string cookie;
};

class WebPageBench {
 public:
  WebPageBench() {
    const std::string file = m_home.File("admin.pw");
    QvWriteBytes(file, std::string(kAdminPassword) + "\n");
    std::vector<std::string> words = {"qvserver", "-console", "-admin_password_file", file};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    m_ready = m_ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code);
    m_web = std::make_unique<KVX_SizeWebSrv>(&m_ctrl);
    m_ready = m_ready && m_web->IsConstructed() && m_web->InitWebCommands();
  }
  ~WebPageBench() { m_web.reset(); }

  bool Ready() const { return m_ready; }
  KVX_QuorvellaCtrl* Ctrl() { return &m_ctrl; }
  KVX_SizeWebSrv* Web() { return m_web.get(); }
  const QvTempHome& Home() const { return m_home; }
  // What was reported while the bench lived.
  ServerLog& Messages() { return m_log; }

  Answer Send(const char* method, const std::string& url, const std::string& cookies = "",
              const std::string& body = "") {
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
    m_web->HandleRequest(&request, &reply);
    Answer answer;
    answer.status = reply.status;
    answer.headers = reply.headers;
    answer.body = reply.body;
    return answer;
  }
  Answer Get(const std::string& url, const Visitor& visitor) { return Send("GET", url, visitor.cookie); }
  Answer Post(const std::string& url, const Visitor& visitor, const std::string& body) {
    return Send("POST", url, visitor.cookie, body);
  }
  // The form at url fetched for its token, then posted with the fields.
  Answer PostForm(const std::string& url, const Visitor& visitor,
                  std::vector<std::pair<std::string, std::string>> fields) {
    fields.insert(fields.begin(), {"token", Token(Get(url, visitor).body)});
    return Post(url, visitor, FormBody(fields));
  }

  bool Login(const std::string& user, const std::string& password, Visitor* visitor) {
    const Answer form = Send("GET", "/");
    const std::string body =
        "token=" + Token(form.body) + "&username=" + FormValue(user) + "&password=" + FormValue(password);
    const Answer reply = Send("POST", "/login", CookiePairs(form), body);
    std::smatch match;
    const std::string location = reply.Header("Location");
    if (reply.status != 302 || !std::regex_search(location, match, std::regex("sid=([0-9a-f]+)"))) return false;
    visitor->sid = match[1];
    visitor->cookie = CookiePairs(reply);
    return !visitor->cookie.empty();
  }
  Visitor Admin() {
    Visitor visitor;
    EXPECT_TRUE(Login(kAdmin, kAdminPassword, &visitor));
    return visitor;
  }

  static std::string CookiePairs(const Answer& reply) {
    std::string pairs;
    for (const auto& [name, value] : reply.headers) {
      if (strcasecmp(name.c_str(), "Set-Cookie") != 0) continue;
      const std::string pair = value.substr(0, value.find(';'));
      if (pair.find('=') + 1 == pair.size()) continue;  // a cleared cookie
      pairs += (pairs.empty() ? "" : "; ") + pair;
    }
    return pairs;
  }

 private:
  QvTempHome m_home;  // first: the rest lives in it
  ServerLog m_log;
  KVX_QuorvellaCtrl m_ctrl;
  std::unique_ptr<KVX_SizeWebSrv> m_web;
  bool m_ready = false;
};

}  // namespace web_page_bench
