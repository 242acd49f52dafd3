#pragma once
// The administrator's web login as a browser makes it, shared by the flood
// benchmarks: a keep-alive HTTPS client, the login form's token and
// pre-login cookie, and the posted form.
#include <memory>
#include <string>

#include "libplinth/KVX_Escape.h"
#include "tests/common/httplib_client.h"

// A client of 127.0.0.1:port whose connections leave from the address of
// the calling thread's QvSourceAddress, when it has one.
inline std::unique_ptr<httplib::SSLClient> QvBenchWebClient(uint16_t port) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->enable_server_certificate_verification(false);
  client->set_keep_alive(true);
  client->set_read_timeout(120, 0);
  client->set_connection_timeout(60, 0);
  return client;
}

inline std::string QvBenchCookie(const httplib::Result& result, const char* name) {
  const size_t count = result->get_header_value_count("Set-Cookie");
  for (size_t i = 0; i < count; ++i) {
    const std::string value = result->get_header_value("Set-Cookie", i);
    if (value.rfind(std::string(name) + "=", 0) == 0) return value.substr(0, value.find(';'));
  }
  return std::string();
}

// The login form's token and its pre-login cookie.
inline bool QvBenchLoginForm(httplib::SSLClient* client, std::string* token, std::string* cookie) {
  httplib::Result form = client->Get("/login");
  if (!form || form->status != 200) return false;
  const std::string mark = "name='token' value='";
  const size_t at = form->body.find(mark);
  if (at == std::string::npos) return false;
  *token = form->body.substr(at + mark.size(), form->body.find('\'', at + mark.size()) - at - mark.size());
  *cookie = QvBenchCookie(form, "qvpre");
  return !cookie->empty();
}

inline httplib::Result QvBenchPostLogin(httplib::SSLClient* client, const std::string& token,
                                        const std::string& cookie, const std::string& user,
                                        const std::string& password) {
  const std::string body = "token=" + KVX_UrlParam(token.c_str()) + "&username=" + KVX_UrlParam(user.c_str()) +
                           "&password=" + KVX_UrlParam(password.c_str());
  return client->Post("/login", {{"Cookie", cookie}}, body, "application/x-www-form-urlencoded");
}
