#pragma once
// A search result to measure over: servers found up, each with shares of
// measured sizes, names, comments and sizes drawn from a fixed seed so every
// run sorts and draws the same rows.
#include <cstdint>
#include <string>

#include "libtrestle/net/KVX_NetEnumManager.h"

inline void FillNetServers(KVX_NetEnumManager* manager, uint32_t servers, uint32_t shares) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (uint32_t i = 0; i < servers; ++i) {
    auto* server = new KVX_NetEnumServer();
    const std::string host = "host" + std::to_string(next() % 100000) + "-" + std::to_string(i);
    server->SetHostName(host.c_str());
    server->SetComment(("comment " + std::to_string(next() % 500)).c_str());
    server->SetStatus(1);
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
