// The network enumeration: sorting the servers it found (2,000 servers of
// 10 shares each, every sort mode: the servers dialog sorts on each header
// click and before it fills its view), the memory its result takes per
// share, and how long StopAll takes while every worker waits on a host that
// accepts the connection and never answers.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/net_servers.h"
#include "libtrestle/net/KVX_NetEnumManager.h"

namespace {

void BM_SortServers(benchmark::State& state) {
  KVX_NetEnumManager manager;
  FillNetServers(&manager, 2000, 10);
  const unsigned long mode = static_cast<unsigned long>(state.range(0));
  for (auto _ : state) {
    manager.SortServers(mode);
    manager.SortServers(mode ^ 1);  // the other direction, so every pass reorders
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SortServers)->DenseRange(0, 15, 1)->Unit(benchmark::kMillisecond);

// Heap bytes a result of 2,000 servers of 10 shares holds, per share.
void BM_ResultMemory(benchmark::State& state) {
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    auto* manager = new KVX_NetEnumManager();
    FillNetServers(manager, 2000, 10);
    const size_t after = mallinfo2().uordblks;
    state.counters["bytes_per_share"] = static_cast<double>(after - before) / 20000.0;
    delete manager;
  }
}
BENCHMARK(BM_ResultMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// A loopback port whose connections the kernel completes but nobody reads.
int SilentListener(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  *port = ntohs(address.sin_port);
  return fd;
}

// StopAll while four workers wait on silent hosts: the time until every
// thread is joined (the SMB time-out is 5 s).
void BM_StopAllWhileWaiting(benchmark::State& state) {
  uint16_t port = 0;
  const int listener = SilentListener(&port);
  if (listener < 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  std::vector<std::string> hosts(8, "127.0.0.1:" + std::to_string(port));
  for (auto _ : state) {
    KVX_NetEnumManager manager;
    manager.EnumNetwork();
    manager.SetHostList(hosts);
    manager.StartProcess(1, 4, "Searching Servers and NAS Storage Devices ...");
    // Let the workers reach their connections before stopping them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    manager.StopAll();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  close(listener);
}
BENCHMARK(BM_StopAllWhileWaiting)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
