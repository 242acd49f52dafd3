// The network servers dialog over a search result of 2,000 servers with 10
// shares each: a full redraw of its rows (state icon, sizes and free-space
// bar per row) and a header click, which sorts and redraws.
//
// BM_NetServersUpdate and BM_NetServersSortClick should each stay below
// 50 ms. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <string>

#include "libtrestle/net/KVX_NetEnumManager.h"
#include "qvconsole/dialogs/KVX_SizeNetDlg.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_server_dialogs";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

void Fill(KVX_NetEnumManager* manager, uint32_t servers, uint32_t shares) {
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

void BM_NetServersUpdate(benchmark::State& state) {
  App();
  KVX_NetEnumManager manager;
  Fill(&manager, 2000, 10);
  KVX_SizeNetDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &manager);
  dialog.FillDialog();
  dialog.show();
  for (auto _ : state) {
    dialog.UpdateServerList();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_NetServersUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

// Alternating clicks on "Server", so every pass reorders the whole list.
void BM_NetServersSortClick(benchmark::State& state) {
  App();
  KVX_NetEnumManager manager;
  Fill(&manager, 2000, 10);
  KVX_SizeNetDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, &manager);
  dialog.FillDialog();
  dialog.show();
  for (auto _ : state) {
    dialog.ViewSectionClicked(1);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_NetServersSortClick)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
