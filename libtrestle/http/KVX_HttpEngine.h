#pragma once
// The HTTP library under KVX_HttpServer. It lives outside libqvcore (the
// object library qvweb, KVX_HttpDaemonEngine.cpp): the library and its TLS
// set-up load with the programs that serve web pages, not with every
// program of the product. Those programs link qvweb, which enters its
// factory here as they start; without it StartProcess refuses with ENOSYS.
#include <cstdint>
#include <string>

class KVX_HttpServer;
struct tagKVX_HTTP_REPLY;
struct tagKVX_HTTP_LIMITS;

class KVX_HttpEngine {
 public:
  virtual ~KVX_HttpEngine() = default;
  // The library's server for owner with these limits: plain HTTP when
  // neither certificate nor key is given, else HTTPS with both (PEM text;
  // the engine keeps them in memory only, and wipes the key when it ends).
  // 0 when the TLS set-up cannot be made, one of the two missing included.
  virtual int Create(KVX_HttpServer* owner, const std::string& certificatePem, const std::string& keyPem,
                     const tagKVX_HTTP_LIMITS& limits) = 0;
  // Binds host and port (0: any free port) for this server alone (no port
  // sharing) and starts serving on the library's threads: the port bound,
  // or 0 with errno set where the system said why.
  virtual int Bind(const std::string& host, uint16_t port) = 0;
  // Waits on the caller's thread until Stop, then ends the connections and
  // joins the library's threads, the pages being served finished first.
  virtual void Listen() = 0;
  // Ends Listen; safe from any thread, also before Listen began.
  virtual void Stop() = 0;
};

typedef KVX_HttpEngine* (*KVX_HttpEngineFactory)();
void KVX_SetHttpEngineFactory(KVX_HttpEngineFactory factory);

// The headers every answer carries (KVX_HttpServer.h), with "Cache-Control"
// for a built-in asset when cacheable.
void KVX_HttpAddSecurityHeaders(tagKVX_HTTP_REPLY* reply, int cacheable);
