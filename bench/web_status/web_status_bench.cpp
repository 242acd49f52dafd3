// The web interface's status page against the floor of its HTTP library.
//
// BM_StatusPage: a qvserver (QV_BENCH_QVSERVER names another build of it)
// with 20 commands and its web interface on a loopback port. 4 client
// threads, each on one HTTPS keep-alive connection, fetch the status page of
// a logged-in session (as a browser does: login form, login, then
// "status?sid=..." with the session cookie), and a page of the same size
// from a bare cpp-httplib SSLServer (same certificate, keep-alive limit and
// TCP_NODELAY) whose handler sends a fixed body: one second each in turn for
// QV_WEB_SECONDS each (default 10), so the machine's other load falls on
// both alike. "ratio" (pages per second of the status page over those of
// the bare server) must be at least 0.8, what the server made of it with
// its earlier HTTP library (0.78 to 0.80; 0.91 to 0.94 since the polling
// threads answer the status page themselves); "errors" must be 0.
// BM_SlowClients: the same server holding 500 connections (from ten
// loopback addresses, below the cap per address) that finished the TLS
// handshake and sent half a request line; a browser's status page, each on
// a new connection, 20 times: "median_ms" must be under 1000. Then
// "kib_per_connection": what 500 more idle connections (TLS handshake
// done) add to the server's resident size, per connection; at most 64.
// BM_SessionMemory: 1000 live sessions in KVX_WebSessions; "bytes_per_session"
// must be at most 1024.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "tests/common/httplib_client.h"
#include "libtrestle/http/KVX_WebSessions.h"
#include "bench/common/bench_profile.h"
#include "bench/common/bench_server.h"

namespace {

constexpr uint32_t kCommands = 20;
constexpr int kClients = 4;
const char kPassword[] = "bench password";

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

int Seconds() {
  const char* configured = getenv("QV_WEB_SECONDS");
  return configured != nullptr && atoi(configured) > 0 ? atoi(configured) : 10;
}

// A console server (the program, QV_BENCH_QVSERVER names another build of
// it) on free loopback ports with its own data root, 20 commands and its web
// interface; its output goes to a file there.
struct Server {
  Server() : home("web_status", kPassword) {
    KVX_SetErrorCallback(&Quiet, nullptr);
    QvBenchWriteProfile([&](KVX_SizeConfigUser& user) {
      for (uint32_t i = 0; i < kCommands; ++i) {
        auto* command = new KVX_SizeCommand(&user);
        command->SetName(("Command <" + std::to_string(i) + "> & co").c_str());
        command->AddInputDir(home.path.c_str());
        uint32_t id = KVX_NO_ID;
        if (!user.GetCommandList()->AddCommand(command, &id)) abort();
      }
    });
    port = FreePort();
    webPort = FreePort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port), "-web_access_port", std::to_string(webPort)},
                             webPort);
  }
  ~Server() { QvBenchStopServer(pid); }

  QvBenchHome home;
  uint16_t port = 0;
  uint16_t webPort = 0;
  pid_t pid = -1;
};

std::unique_ptr<httplib::SSLClient> Client(uint16_t port) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->enable_server_certificate_verification(false);
  client->set_keep_alive(true);
  client->set_read_timeout(60, 0);
  return client;
}

// "name=value" of a Set-Cookie answer.
std::string Cookie(const httplib::Result& result, const char* name) {
  const size_t count = result->get_header_value_count("Set-Cookie");
  for (size_t i = 0; i < count; ++i) {
    const std::string value = result->get_header_value("Set-Cookie", i);
    if (value.rfind(std::string(name) + "=", 0) == 0) return value.substr(0, value.find(';'));
  }
  return std::string();
}

// Logs in as a browser does; the status page's path and the cookie to send
// with it, or false.
bool LogIn(uint16_t port, std::string* path, std::string* cookie) {
  auto client = Client(port);
  httplib::Result form = client->Get("/login");
  if (!form || form->status != 200) return false;
  const std::string mark = "name='token' value='";
  const size_t at = form->body.find(mark);
  if (at == std::string::npos) return false;
  const std::string token = form->body.substr(at + mark.size(), form->body.find('\'', at + mark.size()) - at - mark.size());
  const httplib::Headers headers = {{"Cookie", Cookie(form, "qvpre")}};
  const std::string body = "token=" + KVX_UrlParam(token.c_str()) + "&username=vovad&password=" + KVX_UrlParam(kPassword);
  httplib::Result login = client->Post("/login", headers, body, "application/x-www-form-urlencoded");
  if (!login || login->status != 302) return false;
  *path = login->get_header_value("Location");
  *cookie = Cookie(login, KVX_WEB_SESSION_COOKIE);
  return path->rfind("/status?sid=", 0) == 0 && !cookie->empty();
}

struct Run {
  uint64_t pages = 0;
  uint64_t errors = 0;
  double seconds = 0;
  double PagesPerSecond() const { return seconds > 0 ? static_cast<double>(pages) / seconds : 0; }
};

// kClients threads, one keep-alive connection each, fetching path for the
// given time; adds to *run.
void Fetch(uint16_t port, const std::string& path, const std::string& cookie, size_t expectBytes, int seconds,
           Run* run) {
  std::atomic<uint64_t> pages{0};
  std::atomic<uint64_t> errors{0};
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&] {
      auto client = Client(port);
      const httplib::Headers headers = {{"Cookie", cookie}};
      while (std::chrono::steady_clock::now() < end) {
        httplib::Result result = client->Get(path.c_str(), headers);
        if (result && result->status == 200 && (expectBytes == 0 || result->body.size() == expectBytes))
          pages.fetch_add(1);
        else
          errors.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  run->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run->pages += pages.load();
  run->errors += errors.load();
}

void BM_StatusPage(benchmark::State& state) {
  static Server server;
  std::string path;
  std::string cookie;
  if (!PortOpen(server.webPort) || !LogIn(server.webPort, &path, &cookie)) {
    state.SkipWithError("the web interface cannot be reached or logged in to");
    return;
  }
  httplib::Result sample = Client(server.webPort)->Get(path.c_str(), {{"Cookie", cookie}});
  if (!sample || sample->status != 200) {
    state.SkipWithError("no status page");
    return;
  }
  // The status page shows the session's time: its length may change by a
  // few bytes, so its size is not checked per page.
  const std::string body = sample->body;
  const std::string type = sample->get_header_value("Content-Type");

  const uint16_t barePort = FreePort();
  httplib::SSLServer bare((server.home.path + "/tls/server.crt").c_str(), (server.home.path + "/tls/server.key").c_str());
  bare.set_keep_alive_max_count(1000);
  // As the web server: without it, small answers wait for delayed ACKs.
  bare.set_tcp_nodelay(true);
  bare.Get("/status", [&](const httplib::Request&, httplib::Response& out) { out.set_content(body, type.c_str()); });
  std::thread listener([&] { bare.listen("127.0.0.1", barePort); });
  for (int i = 0; i < 400 && !PortOpen(barePort); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));

  // One second each in turn, so that the machine's other load falls on both alike.
  Run web;
  Run floor;
  for (auto _ : state) {
    for (int second = 0; second < Seconds(); ++second) {
      Fetch(server.webPort, path, cookie, 0, 1, &web);
      Fetch(barePort, "/status", "", body.size(), 1, &floor);
    }
  }
  bare.stop();
  listener.join();
  state.counters["page_bytes"] = static_cast<double>(body.size());
  state.counters["pages_per_second"] = web.PagesPerSecond();
  state.counters["bare_pages_per_second"] = floor.PagesPerSecond();
  state.counters["ratio"] = floor.PagesPerSecond() > 0 ? web.PagesPerSecond() / floor.PagesPerSecond() : 0;
  state.counters["errors"] = static_cast<double>(web.errors + floor.errors);
  if (web.errors + floor.errors != 0) state.SkipWithError("a page failed");
}
BENCHMARK(BM_StatusPage)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A TLS connection from a loopback source address, its handshake done.
struct Held {
  int fd = -1;
  SSL* ssl = nullptr;
  ~Held() {
    SSL_free(ssl);
    if (fd >= 0) close(fd);
  }
};

bool Hold(SSL_CTX* context, const std::string& source, uint16_t port, Held* held) {
  held->fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (held->fd < 0 || bind(held->fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(held->fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return false;
  held->ssl = SSL_new(context);
  return SSL_set_fd(held->ssl, held->fd) == 1 && SSL_connect(held->ssl) == 1;
}

uint64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

void BM_SlowClients(benchmark::State& state) {
  constexpr int kHeld = 500;
  static Server server;
  std::string path;
  std::string cookie;
  if (!PortOpen(server.webPort) || !LogIn(server.webPort, &path, &cookie)) {
    state.SkipWithError("the web interface cannot be reached or logged in to");
    return;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  auto source = [](int i) { return "127.0.1." + std::to_string(1 + i % 10); };
  double median = 0;
  double perConnection = 0;
  uint64_t errors = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Held>> slow;
    for (int i = 0; i < kHeld; ++i) {
      slow.push_back(std::make_unique<Held>());
      if (!Hold(context, source(i), server.webPort, slow.back().get()) ||
          SSL_write(slow.back()->ssl, "GET /status?sid=", 16) != 16)
        ++errors;
    }
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      httplib::Result result = Client(server.webPort)->Get(path.c_str(), {{"Cookie", cookie}});
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!result || result->status != 200) ++errors;
    }
    std::sort(times.begin(), times.end());
    median = (times[9] + times[10]) / 2;
    slow.clear();

    // Let the server see the slow ones go, then measure idle connections.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint64_t before = ResidentKiB(server.pid);
    std::vector<std::unique_ptr<Held>> idle;
    for (int i = 0; i < kHeld; ++i) {
      idle.push_back(std::make_unique<Held>());
      if (!Hold(context, source(i), server.webPort, idle.back().get())) ++errors;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t after = ResidentKiB(server.pid);
    perConnection = after > before ? static_cast<double>(after - before) / kHeld : 0;
  }
  SSL_CTX_free(context);
  state.counters["median_ms"] = median;
  state.counters["kib_per_connection"] = perConnection;
  state.counters["errors"] = static_cast<double>(errors);
  if (errors != 0) state.SkipWithError("a connection or a page failed");
}
BENCHMARK(BM_SlowClients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SessionMemory(benchmark::State& state) {
  tagKVX_ACCOUNT_LOGIN login;
  login.accepted = 1;
  login.administrator = 1;
  login.permissions = 0xFFFFFFFFu;
  double perSession = 0;
  for (auto _ : state) {
    KVX_WebSessions sessions(nullptr, nullptr);
    std::vector<std::string> secrets(KVX_WebSessions::kMaxSessions);
    // One session per account: an account keeps only its newest few.
    std::vector<std::string> names;
    for (size_t i = 0; i < secrets.size(); ++i) names.push_back("account " + std::to_string(i));
    tagKVX_WEB_SESSION_INFO info;
    const size_t before = mallinfo2().uordblks;
    for (size_t i = 0; i < secrets.size(); ++i) sessions.Create(login, names[i].c_str(), &info, &secrets[i]);
    const size_t after = mallinfo2().uordblks;
    size_t handedOut = 0;
    for (const std::string& secret : secrets) handedOut += secret.capacity() + 1;
    perSession = static_cast<double>(after - before - handedOut) / KVX_WebSessions::kMaxSessions;
  }
  state.counters["bytes_per_session"] = perSession;
  if (perSession > 1024) state.SkipWithError("a session takes more than 1 KiB");
}
BENCHMARK(BM_SessionMemory)->Iterations(1);

}  // namespace
