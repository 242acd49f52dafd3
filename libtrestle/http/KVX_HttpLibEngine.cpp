// The web server's HTTP library (KVX_HttpEngine.h): cpp-httplib, with
// OpenSSL for HTTPS. Linked as the object library qvweb by the programs that
// serve web pages; entering its factory as they start is all they do.
#include <openssl/ssl.h>
#include <strings.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libtrestle/http/KVX_HttpEngine.h"
#include "libtrestle/http/KVX_HttpLib.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

// An IPv4 peer of a dual-stack socket, written as IPv4, so the throttle
// keys it as the control port does.
std::string PeerAddress(const std::string& address) {
  static const char kMapped[] = "::ffff:";
  if (address.size() > sizeof kMapped - 1 && strncasecmp(address.c_str(), kMapped, sizeof kMapped - 1) == 0 &&
      address.find('.') != std::string::npos)
    return address.substr(sizeof kMapped - 1);
  return address;
}

// Turns one request of the library into ours, runs it and writes the reply
// back (the workers of the library call it).
void Serve(KVX_HttpServer* owner, const httplib::Request& in, httplib::Response& out,
           const httplib::ContentReader* reader) {
  KVX_HttpRequest request;
  request.SetMethodName(in.method.c_str());
  request.SetUrl(in.target.c_str());
  request.SetClientAddress(PeerAddress(in.remote_addr).c_str());
  request.SetSecure(owner->IsHttps());
  request.SetUserAgent(in.get_header_value("User-Agent").c_str());
  request.SetHost(in.get_header_value("Host").c_str());
  request.SetReferer(in.get_header_value("Referer").c_str());
  request.SetContentType(in.get_header_value("Content-Type").c_str());
  const size_t cookies = in.get_header_value_count("Cookie");
  for (size_t i = 0; i < cookies; ++i) request.AddCookieHeader(in.get_header_value("Cookie", i).c_str());

  int refused = 0;  // 400 or 413
  if (reader != nullptr) {
    uint32_t error = 0;
    if (in.is_multipart_form_data()) {
      std::vector<httplib::MultipartFormData> parts;
      size_t total = 0;
      const bool read = (*reader)(
          [&](const httplib::MultipartFormData& part) {
            parts.push_back(part);
            return true;
          },
          [&](const char* data, size_t length) {
            total += length;
            if (total > KVX_HTTP_MAX_MULTIPART_BODY || parts.empty()) return false;
            parts.back().content.append(data, length);
            return true;
          });
      if (!read) refused = total > KVX_HTTP_MAX_MULTIPART_BODY ? 413 : 400;
      for (size_t i = 0; !refused && i < parts.size(); ++i)
        if (!request.AddPart(parts[i].name, parts[i].filename, parts[i].content_type, std::move(parts[i].content),
                             &error))
          refused = 400;
    } else {
      std::string body;
      const bool read = (*reader)([&](const char* data, size_t length) {
        if (body.size() + length > KVX_HTTP_MAX_BODY) return false;
        body.append(data, length);
        return true;
      });
      if (!read)
        refused = body.size() >= KVX_HTTP_MAX_BODY ? 413 : 400;
      else if (!request.ParseBody(body, &error))
        refused = error == E2BIG ? 413 : 400;
    }
  }

  tagKVX_HTTP_REPLY reply;
  if (refused) {
    reply.status = refused;
    KVX_HttpAddSecurityHeaders(&reply, 0);
    // What is left of the body is not read: the connection cannot go on.
    reply.headers.emplace_back("Connection", "close");
  } else {
    owner->HandleRequest(&request, &reply, 0);
  }

  out.status = reply.status;
  // The library's default headers are ours too: set each once.
  out.headers.clear();
  std::string type;
  for (auto& header : reply.headers) {
    if (strcasecmp(header.first.c_str(), "Content-Type") == 0)
      type = header.second;
    else
      out.headers.emplace(header.first, header.second);
  }
  if (reply.fileFd >= 0) {
    auto fd = std::make_shared<int>(reply.fileFd);
    reply.fileFd = -1;
    out.set_content_provider(
        static_cast<size_t>(reply.fileSize), type,
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          char block[65536];
          const size_t want = length < sizeof block ? length : sizeof block;
          const ssize_t got = pread(*fd, block, want, static_cast<off_t>(offset));
          if (got <= 0) return false;
          return sink.write(block, static_cast<size_t>(got));
        },
        [fd](bool) { close(*fd); });
  } else if (!reply.body.empty() || !type.empty()) {
    out.set_content(std::move(reply.body), type.empty() ? "text/plain" : type.c_str());
  }
}

class HttpLibEngine : public KVX_HttpEngine {
 public:
  int Create(KVX_HttpServer* owner, X509* certificate, EVP_PKEY* key) override {
    if (certificate == nullptr && key == nullptr) {
      m_server = std::make_unique<httplib::Server>();
    } else {
      auto tls = std::make_unique<httplib::SSLServer>([certificate, key](SSL_CTX& context) {
        return SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1 &&
               SSL_CTX_use_certificate(&context, certificate) == 1 && SSL_CTX_use_PrivateKey(&context, key) == 1 &&
               SSL_CTX_check_private_key(&context) == 1 &&
               (SSL_CTX_set_options(&context, SSL_OP_NO_RENEGOTIATION), true);
      });
      if (!tls->is_valid()) return 0;
      m_server = std::move(tls);
    }
    httplib::Server* server = m_server.get();
    server->new_task_queue = [] { return new httplib::ThreadPool(KVX_HTTP_WORKERS); };
    server->set_read_timeout(KVX_HTTP_IO_TIMEOUT_S, 0);
    server->set_write_timeout(KVX_HTTP_IO_TIMEOUT_S, 0);
    server->set_keep_alive_timeout(KVX_HTTP_KEEPALIVE_S);
    server->set_keep_alive_max_count(1000);
    server->set_payload_max_length(KVX_HTTP_MAX_MULTIPART_BODY);
    server->set_tcp_nodelay(true);
    // The library's own refusals (bad request lines, oversized headers)
    // carry the same headers as ours.
    {
      tagKVX_HTTP_REPLY defaults;
      KVX_HttpAddSecurityHeaders(&defaults, 0);
      httplib::Headers headers;
      for (const auto& header : defaults.headers) headers.emplace(header.first, header.second);
      server->set_default_headers(std::move(headers));
    }
    // Every path and method reaches the dispatcher.
    const std::string any = "[\\s\\S]*";
    auto plain = [owner](const httplib::Request& in, httplib::Response& out) { Serve(owner, in, out, nullptr); };
    auto withBody = [owner](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
      Serve(owner, in, out, &reader);
    };
    server->Get(any, plain);
    server->Options(any, plain);
    server->Post(any, httplib::Server::HandlerWithContentReader(withBody));
    server->Put(any, httplib::Server::HandlerWithContentReader(withBody));
    server->Patch(any, httplib::Server::HandlerWithContentReader(withBody));
    server->Delete(any, httplib::Server::HandlerWithContentReader(withBody));
    return 1;
  }

  int Bind(const std::string& host, uint16_t port) override {
    if (port != 0) return m_server->bind_to_port(host, port) ? static_cast<int>(port) : 0;
    const int any = m_server->bind_to_any_port(host);
    return any > 0 ? any : 0;
  }

  void Listen() override { m_server->listen_after_bind(); }
  void Stop() override { m_server->stop(); }

 private:
  std::unique_ptr<httplib::Server> m_server;
};

KVX_HttpEngine* MakeEngine() { return new HttpLibEngine; }

// Entered as the program starts: every object of qvweb is linked in.
const int kEntered = (KVX_SetHttpEngineFactory(&MakeEngine), 1);

}  // namespace
