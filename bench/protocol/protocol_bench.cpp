// Control transport against a bare OpenSSL TLS stream over loopback:
//  - round trips of a status request (name, no fields) and its answer (a
//    few fields), beside a bare stream echoing the same number of bytes;
//    target: at most 2x the bare time;
//  - a 64 MiB download, beside the bare stream sending the same bytes in
//    1 MiB writes; target: at least half the bare throughput;
//  - heap held per idle connection (both ends counted), reported as the
//    counter "idle_heap_per_connection"; target: under 256 KiB.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"

namespace {

// Exactly 64 of the 1 MiB chunks that the bare downloads use. Both of their ends count up to it
// chunk by chunk, so with a size that is not a multiple of 1 MiB they would move more bytes than
// SetBytesProcessed reports.
constexpr size_t kFileSize = 64u << 20;

// A private data root for the certificate, the pins and the served file.
const std::string& Home() {
  // Made once, on the first call. Every benchmark reaches Home() before it makes a server, a
  // client or a BarePair, so QUORVELLA_HOME is already set when they start.
  static const std::string home = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qvbench-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    setenv("QUORVELLA_HOME", pattern.c_str(), 1);
    return pattern;
  }();
  return home;
}

// Used both for the server's real answer and for the record that FrameSize measures, so a field
// changed here changes both sides of the comparison.
void FillStatus(KVX_ConfigObj* data) {
  data->AddField("Status", static_cast<uint32_t>(1), 0);
  data->AddField("TasksRunning", static_cast<uint32_t>(3), 0);
  data->AddField("TasksWaiting", static_cast<uint32_t>(0), 0);
  data->AddField("Version", "18.4.12", 0);
  data->AddField("HostName", "bench-host.example", 0);
}

class BenchServer : public KVX_VirtualCmdServer {
 public:
  explicit BenchServer(uint32_t* error) : KVX_VirtualCmdServer("1.0", 0, error, "127.0.0.1") {
    uint32_t lockError = 0;
    if (IsValid()) Lock(&lockError);
  }
  // Stops while this class's overrides still exist; once the base destructor runs, virtual calls
  // no longer reach them.
  ~BenchServer() override { StopAll(); }
  int DoCommand(KVX_NetServerAgent* connection, KVX_NetMessage* request, KVX_NetMessage* reply) override {
    // "Login" is how the download benchmark names its file: the connection is marked authenticated
    // and the path in the request is allowed for download. Any other command name gets the status
    // fields.
    if (strcmp(request->GetCommandName(), "Login") == 0) {
      connection->SetAuthenticated(1);
      char path[4096] = {};
      request->GetData()->GetField("Path", path, sizeof(path));
      connection->AllowDownload(path);
    } else {
      FillStatus(reply->GetData());
    }
    return reply->SetCommandName("OK");
  }
  int ConnectEvent(KVX_NetServerAgent*) override { return 1; }
  int DisconnectEvent(KVX_NetServerAgent*) override { return 1; }
  uint32_t GetServerLoginMode() override { return 1; }
};

// Frame sizes of the status exchange, for the bare echo.
size_t FrameSize(KVX_ConfigObj* data) {
  // A fixed 88 bytes plus the encoded record, so even an empty request has a size above zero. The
  // 88 is not taken from the transport and has to be kept in step with it by hand.
  std::string bytes;
  data->EncodeRecord(&bytes);
  return 88 + bytes.size();
}

// ---- bare TLS stream: blocking sockets, no framing

struct BarePair {
  SSL_CTX* serverCtx = nullptr;
  SSL_CTX* clientCtx = nullptr;
  int listenFd = -1;
  uint16_t port = 0;

  BarePair() {
    uint32_t error = 0;
    KVX_NetTlsServerContext((Home() + "/tls").c_str(), &serverCtx, &error);
    KVX_NetTlsClientContext(&clientCtx, &error);
    // With partial writes on, SSL_write may return after one record. The download senders write 1
    // MiB at a time and do not look at the result, so the rest of a chunk would be lost and the
    // reader would wait for it forever. With the mode cleared, a blocking write returns only when
    // the whole buffer is out.
    SSL_CTX_clear_mode(serverCtx, SSL_MODE_ENABLE_PARTIAL_WRITE);
    SSL_CTX_clear_mode(clientCtx, SSL_MODE_ENABLE_PARTIAL_WRITE);
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // From here the kernel queues incoming connections, so Connect may run before the peer thread
    // has reached accept.
    listen(listenFd, 4);
    // sin_port was left 0, so bind took a free port; this reads back which one.
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  // The peer threads use the pair by reference, so a benchmark has to join its peer before the
  // pair goes out of scope.
  ~BarePair() {
    close(listenFd);
    SSL_CTX_free(serverCtx);
    SSL_CTX_free(clientCtx);
  }
  // Takes a connected socket through the TLS handshake. The handshake blocks until the other end
  // does its half, so the two ends must be opened on different threads. TCP_NODELAY keeps small
  // requests from being held back until earlier data is acknowledged.
  SSL* Open(SSL_CTX* ctx, int fd, bool server) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if ((server ? SSL_accept(ssl) : SSL_connect(ssl)) != 1) abort();
    return ssl;
  }
  SSL* Connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) abort();
    return Open(clientCtx, fd, false);
  }
  SSL* Accept() { return Open(serverCtx, accept(listenFd, nullptr, nullptr), true); }
};

// SSL_read hands out at most one TLS record, 16 KiB, per call, so a 1 MiB chunk takes at least 64
// calls. False means that the other end closed or the read failed, which is how the peer loops
// learn that the benchmark is over.
bool ReadAll(SSL* ssl, char* buffer, size_t size) {
  while (size > 0) {
    int n = SSL_read(ssl, buffer, static_cast<int>(size));
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The descriptor is fetched first because the SSL object is gone after SSL_free, which does not
// close a socket attached with SSL_set_fd.
void Finish(SSL* ssl) {
  int fd = SSL_get_fd(ssl);
  SSL_free(ssl);
  close(fd);
}

// ---- round trips

void BM_StatusRoundTrip_Transport(benchmark::State& state) {
  Home();
  uint32_t error = 0;
  BenchServer server(&error);
  // Declared after the server, so it is destroyed first and the server outlives its client.
  KVX_NetTransport client(nullptr);
  uint32_t status = 0;
  if (!server.IsValid() || !client.Connect("127.0.0.1", server.GetListenPort(), 10000, &status)) {
    state.SkipWithError("no connection");
    return;
  }
  KVX_NetMessage request;
  KVX_NetMessage reply;
  for (auto _ : state) {
    // The same two messages serve every round, so they are set up again each time, and that work
    // counts as part of the round trip.
    request.Init("GetStatus");
    reply.Init("ERR");
    if (!client.SendMessageA(0, &request, &status) || !client.WaitForMessage(10000, &reply, &status)) {
      // SkipWithError only records the failure; the loop has to be left by hand.
      state.SkipWithError("call failed");
      break;
    }
  }
}
BENCHMARK(BM_StatusRoundTrip_Transport)->UseRealTime();

void BM_StatusRoundTrip_BareTls(benchmark::State& state) {
  Home();
  KVX_ConfigObj empty;
  KVX_ConfigObj answer;
  FillStatus(&answer);
  const size_t requestSize = FrameSize(&empty);
  const size_t replySize = FrameSize(&answer);
  BarePair pair;
  std::thread peer([&] {
    SSL* ssl = pair.Accept();
    std::vector<char> in(requestSize);
    std::vector<char> out(replySize, 'r');
    // Reads a whole request before each answer. With no framing, both ends must agree on the two
    // sizes exactly.
    while (ReadAll(ssl, in.data(), in.size()))
      if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0) break;
    Finish(ssl);
  });
  SSL* ssl = pair.Connect();
  std::vector<char> out(requestSize, 'q');
  std::vector<char> in(replySize);
  for (auto _ : state) {
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
    ReadAll(ssl, in.data(), in.size());
  }
  // The order matters: the shutdown makes the peer's SSL_read return 0, its loop ends and only
  // then can join return. Joining first would hang, with the peer still waiting for a request.
  SSL_shutdown(ssl);
  Finish(ssl);
  peer.join();
}
BENCHMARK(BM_StatusRoundTrip_BareTls)->UseRealTime();

// ---- downloads

void BM_Download_Transport(benchmark::State& state) {
  const std::string source = Home() + "/source.bin";
  const std::string target = Home() + "/target.bin";
  {
    std::string bytes(kFileSize, 'd');
    FILE* f = fopen(source.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  uint32_t error = 0;
  BenchServer server(&error);
  KVX_NetTransport client(nullptr);
  uint32_t status = 0;
  KVX_NetMessage request;
  KVX_NetMessage reply;
  // Has to come before the first download: this request makes BenchServer allow the source path on
  // this connection.
  request.Init("Login");
  request.GetData()->AddField("Path", source.c_str(), 0);
  if (!server.IsValid() || !client.Connect("127.0.0.1", server.GetListenPort(), 10000, &status) ||
      !client.SendMessageA(0, &request, &status) || !client.WaitForMessage(10000, &reply, &status)) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    if (!client.DownloadFile(source.c_str(), target.c_str(), 1, &status, nullptr)) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  unlink(target.c_str());
}
BENCHMARK(BM_Download_Transport)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Download_BareTls(benchmark::State& state) {
  Home();
  BarePair pair;
  // Only an upper bound; the peer normally stops when ReadAll fails after the client's shutdown.
  const int64_t rounds = 1000000;
  std::thread peer([&] {
    SSL* ssl = pair.Accept();
    std::vector<char> chunk(1u << 20, 'd');
    char go = 0;
    // Each "go" byte releases one 64 MiB send. Without it the peer would run ahead and fill the
    // socket buffers before the iteration that should be charged for the data.
    for (int64_t r = 0; r < rounds && ReadAll(ssl, &go, 1); ++r)
      for (size_t sent = 0; sent < kFileSize; sent += chunk.size())
        SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size()));
    Finish(ssl);
  });
  SSL* ssl = pair.Connect();
  std::vector<char> buffer(1u << 20);
  for (auto _ : state) {
    SSL_write(ssl, "g", 1);
    for (size_t got = 0; got < kFileSize; got += buffer.size()) ReadAll(ssl, buffer.data(), buffer.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  // Ends the peer's wait for the next "go" byte, so that join can return.
  SSL_shutdown(ssl);
  Finish(ssl);
  peer.join();
}
BENCHMARK(BM_Download_BareTls)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare stream again, with the receiver writing a file as a download does
// (temporary file, fsync, rename): shows what the transport adds beyond the
// disk work.
void BM_Download_BareTlsToFile(benchmark::State& state) {
  const std::string target = Home() + "/bare-target.bin";
  BarePair pair;
  const int64_t rounds = 1000000;
  std::thread peer([&] {
    SSL* ssl = pair.Accept();
    std::vector<char> chunk(1u << 20, 'd');
    char go = 0;
    for (int64_t r = 0; r < rounds && ReadAll(ssl, &go, 1); ++r)
      for (size_t sent = 0; sent < kFileSize; sent += chunk.size())
        SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size()));
    Finish(ssl);
  });
  SSL* ssl = pair.Connect();
  std::vector<char> buffer(1u << 20);
  for (auto _ : state) {
    std::string temp = target + ".part";
    FILE* f = fopen(temp.c_str(), "wb");
    SSL_write(ssl, "g", 1);
    for (size_t got = 0; got < kFileSize; got += buffer.size()) {
      ReadAll(ssl, buffer.data(), buffer.size());
      fwrite(buffer.data(), 1, buffer.size(), f);
    }
    // fsync covers only what the kernel already has, so the stdio buffer is flushed first. The
    // rename comes last, so the target name is given only to a finished file; from the second
    // iteration on it replaces the previous one.
    fflush(f);
    fsync(fileno(f));
    fclose(f);
    rename(temp.c_str(), target.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  SSL_shutdown(ssl);
  Finish(ssl);
  peer.join();
  unlink(target.c_str());
}
BENCHMARK(BM_Download_BareTlsToFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- heap of idle connections

void BM_IdleConnectionHeap(benchmark::State& state) {
  Home();
  constexpr int kConnections = 32;
  uint32_t error = 0;
  BenchServer server(&error);
  for (auto _ : state) {
    malloc_trim(0);
    // Client and server share this process, so the growth in allocated bytes covers both ends of
    // each connection.
    size_t before = mallinfo2().uordblks;
    std::vector<std::unique_ptr<KVX_NetTransport>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<KVX_NetTransport>(nullptr));
      // One full exchange per connection, so the figure is for a connection that has been used and
      // then left idle. The messages themselves are freed at the end of each pass.
      uint32_t status = 0;
      KVX_NetMessage request;
      KVX_NetMessage reply;
      request.Init("GetStatus");
      clients.back()->Connect("127.0.0.1", server.GetListenPort(), 10000, &status);
      clients.back()->SendMessageA(0, &request, &status);
      clients.back()->WaitForMessage(10000, &reply, &status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    size_t after = mallinfo2().uordblks;
    // The sizes are unsigned, so a shrunken heap counts as 0 instead of wrapping to a huge number.
    // For example, a growth of 4 MiB over 32 connections gives 131072 bytes, or 128 KiB each.
    state.counters["idle_heap_per_connection"] =
        static_cast<double>(after > before ? after - before : 0) / kConnections;
    // Only now, since the connections have to be open during the second reading.
    clients.clear();
  }
}
// One round is enough: the result is the counter, which a further round would overwrite.
BENCHMARK(BM_IdleConnectionHeap)->Iterations(1)->UseRealTime();

}  // namespace
