#pragma once
// The web interface of a real server on its plain loopback port, as a
// browser posts its forms: logged in as the administrator, each form read
// for its token and posted.
#include <string>

#include "common/httplib_client.h"
#include "e2e/admin_server.h"

// A browser of the real server's plain loopback web port, logged in.
class QvWebForms {
 public:
  explicit QvWebForms(uint16_t port) : m_client("127.0.0.1", port) {}
  bool LogIn() { return LogInAs(kQvAdminUser, "Admin-secret+7", nullptr); }
  // A login as user with password (url-encoded): true when a session was
  // started; else *page (may be null) is the page answered.
  bool LogInAs(const std::string& user, const std::string& password, std::string* page) {
    auto form = m_client.Get("/login");
    if (!form) return false;
    const std::string token = TokenOf(form->body);
    const std::string pre = CookieOf(*form);
    httplib::Headers headers = {{"Cookie", pre}};
    auto answer = m_client.Post("/login", headers, "token=" + token + "&username=" + user + "&password=" + password,
                                "application/x-www-form-urlencoded");
    if (answer && page != nullptr) *page = answer->body;
    if (!answer || answer->status != 302) return false;
    const std::string location = answer->get_header_value("Location");
    const size_t at = location.find("sid=");
    if (at == std::string::npos) return false;
    m_sid = location.substr(at + 4, location.find('&', at) - at - 4);
    m_cookie = CookieOf(*answer);
    return !m_sid.empty() && !m_cookie.empty();
  }
  // The restore form posted with file's bytes: the page answered.
  std::string Restore(const std::string& bytes) {
    const std::string url = "/restore_configuration?sid=" + m_sid;
    httplib::Headers headers = {{"Cookie", m_cookie}};
    auto form = m_client.Get(url.c_str(), headers);
    if (!form) return "no form";
    httplib::MultipartFormDataItems items = {{"token", TokenOf(form->body), "", ""},
                                             {"backup_file", bytes, "backup.qvx", "application/octet-stream"}};
    auto answer = m_client.Post(url.c_str(), headers, items);
    return answer ? answer->body : "no answer";
  }

  // Page (query after the session, "&rid=3") as a link opens it: the page answered.
  std::string Get(const std::string& page, const std::string& query) {
    auto answer = m_client.Get(("/" + page + "?sid=" + m_sid + query).c_str(), {{"Cookie", m_cookie}});
    return answer ? answer->body : "no answer";
  }

  // The form of page (query after the session, "&cid=3") posted with fields
  // (url-encoded): the page answered.
  std::string Post(const std::string& page, const std::string& query, const std::string& fields) {
    const std::string url = "/" + page + "?sid=" + m_sid + query;
    httplib::Headers headers = {{"Cookie", m_cookie}};
    auto form = m_client.Get(url.c_str(), headers);
    if (!form) return "no form";
    auto answer = m_client.Post(url.c_str(), headers, "token=" + TokenOf(form->body) + "&" + fields,
                                "application/x-www-form-urlencoded");
    return answer ? answer->body : "no answer";
  }

  // The Advanced Server Options form posted with folder: the page answered.
  std::string SetReportsFolder(const std::string& folder) {
    const std::string url = "/server_options?sid=" + m_sid;
    httplib::Headers headers = {{"Cookie", m_cookie}};
    auto form = m_client.Get(url.c_str(), headers);
    if (!form) return "no form";
    auto answer = m_client.Post(url.c_str(), headers,
                                "token=" + TokenOf(form->body) + "&reports_dir=" + folder + "&max_report_files=100",
                                "application/x-www-form-urlencoded");
    return answer ? answer->body : "no answer";
  }

 private:
  static std::string TokenOf(const std::string& page) {
    const std::string mark = "name='token' value='";
    const size_t at = page.find(mark);
    if (at == std::string::npos) return std::string();
    return page.substr(at + mark.size(), page.find('\'', at + mark.size()) - at - mark.size());
  }
  static std::string CookieOf(const httplib::Response& answer) {
    const std::string cookie = answer.get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }
  httplib::Client m_client;
  std::string m_sid, m_cookie;
};
