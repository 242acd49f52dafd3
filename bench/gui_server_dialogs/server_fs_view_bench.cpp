// The server file system dialog opening a folder of 10,000 entries (1,000
// folders, 9,000 files): the listing as it arrives from the server, read,
// sorted and turned into rows. One folder level travels per request.
//
// BM_ServerFolderView: "per_folder" should stay below 60 ms. Runs offscreen
// unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "bench/common/time_per.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Directory.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "qvconsole/dialogs/KVX_SizeServerDlg.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFiles = 9000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_gui_server_dialogs";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

// Answers every listing request with one prepared listing object.
class FolderInterface : public KVX_QuorvellaInterface {
 public:
  KVX_ConfigObj listing{"DirectoryObj"};
  int GetDirectory(const char* /*path*/, const char* /*filter*/, uint32_t /*flags*/, uint32_t /*level*/,
                   uint32_t /*updateAttributes*/, uint32_t* statusCode, KVX_ConfigObj** directory) override {
    *statusCode = 1;
    *directory = new KVX_ConfigObj(listing);
    return 1;
  }
};

// A real folder of the size listed, serialised as the server sends it.
bool MakeListing(KVX_ConfigObj* listing) {
  QTemporaryDir dir;
  for (int i = 0; i < kFolders; ++i)
    if (!QDir().mkdir(QString("%1/folder %2").arg(dir.path()).arg(i, 4, 10, QChar('0')))) return false;
  for (int i = 0; i < kFiles; ++i) {
    QFile file(QString("%1/file %2.dat").arg(dir.path()).arg((i * 7919) % kFiles, 4, 10, QChar('0')));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(i % 97, 'x')) != i % 97) return false;
  }
  KVX_Directory directory;
  uint32_t error = 0;
  return directory.Parse(QFile::encodeName(dir.path()).constData(), "*", 4, 0, 1, &error) &&
         directory.Serialize(listing);
}

void BM_ServerFolderView(benchmark::State& state) {
  App();
  FolderInterface iface;
  if (!MakeListing(&iface.listing)) {
    state.SkipWithError("cannot build the listing");
    return;
  }
  KVX_SizeServerDlg dialog(nullptr, nullptr, nullptr, nullptr, &iface);
  dialog.show();
  for (auto _ : state) {
    if (!dialog.OpenDirectory("/srv/bench")) {
      state.SkipWithError("the folder did not open");
      return;
    }
    benchmark::DoNotOptimize(dialog.GetView()->topLevelItemCount());
  }
  state.counters["per_folder"] = TimePer(1);
}
BENCHMARK(BM_ServerFolderView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
