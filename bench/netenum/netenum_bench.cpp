// Sorting the servers a network enumeration found: 2,000 servers of 10
// shares each, every sort mode (the servers dialog sorts on each header
// click and before it fills its view).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "libtrestle/net/KVX_NetEnumManager.h"

namespace {

void Fill(KVX_NetEnumManager* manager, uint32_t servers, uint32_t shares) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (uint32_t i = 0; i < servers; ++i) {
    auto* server = new KVX_NetEnumServer();
    const std::string host = "host" + std::to_string(next() % 100000) + "-" + std::to_string(i);
    server->SetHostName(host.c_str());
    server->SetComment(("comment " + std::to_string(next() % 500)).c_str());
    for (uint32_t j = 0; j < shares; ++j) {
      auto* share = new KVX_NetEnumShare();
      share->m_path = "//" + host + "/share" + std::to_string(j);
      share->m_measured = 1;
      share->m_totalSpace = (static_cast<uint64_t>(next()) << 8) + 1;
      share->m_freeSpace = share->m_totalSpace / (1 + next() % 10);
      share->m_selected = static_cast<int>(next() % 2);
      server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
    }
    manager->GetServerList()->AddItemToTail(server, server->GetHostName());
  }
}

void BM_SortServers(benchmark::State& state) {
  KVX_NetEnumManager manager;
  Fill(&manager, 2000, 10);
  const unsigned long mode = static_cast<unsigned long>(state.range(0));
  for (auto _ : state) {
    manager.SortServers(mode);
    manager.SortServers(mode ^ 1);  // the other direction, so every pass reorders
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SortServers)->DenseRange(0, 15, 1)->Unit(benchmark::kMillisecond);

}  // namespace
