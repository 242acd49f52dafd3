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

#include "bench/common/net_servers.h"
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

void BM_NetServersUpdate(benchmark::State& state) {
  App();
  KVX_NetEnumManager manager;
  FillNetServers(&manager, 2000, 10);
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
  FillNetServers(&manager, 2000, 10);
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
