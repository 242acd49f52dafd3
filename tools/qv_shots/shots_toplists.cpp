// The top files and top directories windows over a sample report built in memory.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvgui/results/KVX_SizeDirsDlg.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libtrestleui/KVX_PixmapFactory.h"
#include "tools/qv_shots/shots.h"

namespace {

// "/home/ana/projects" with a few folders of photos, music and documents;
// kept for the program's life (the windows' rows point into it).
KVX_SizeReport* SampleReport() {
  // The lambda runs on the first call alone, so both shots work on one report and one tree.
  static KVX_SizeReport* report = [] {
    auto* r = new KVX_SizeReport(nullptr, nullptr, nullptr);
    tagKVX_FILE_DATE dates = {0, 0, 0};
    KVX_SizeTree* root = nullptr;
    // The new folder's node comes back through root, and everything below hangs from it.
    r->AddTreeDir(r->GetSizeTree(), "/home/ana/projects", &dates, 0x10, 0, 0, &root);
    const struct {
      const char* dir;
      const char* name;
      uint64_t size;
    } files[] = {{"photos", "beach.jpg", 2400000},     {"photos", "city.png", 1700000},
                 {"photos", "family.jpg", 3100000},    {"music", "track01.mp3", 4200000},
                 {"music", "track02.mp3", 3900000},    {"docs", "report.pdf", 820000},
                 {"docs", "budget.ods", 64000},        {"docs/drafts", "letter.txt", 5200},
                 {"", "notes.txt", 1800},              {"", "archive.tar.gz", 6500000},
                 {"video", "holiday.mp4", 48200000},   {"video", "party.mkv", 23100000}};
    for (const auto& file : files) {
      KVX_SizeTree* at = root;
      std::string path = file.dir;
      size_t start = 0;
      // Walks the path one part at a time. For "docs/drafts" the slash is at 4, giving "docs";
      // start becomes 5, no further slash is found, and "drafts" ends the walk. An empty path
      // skips the loop, so the file lands directly in the root folder.
      while (!path.empty() && start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        KVX_SizeTree* next = nullptr;
        // Looks for a folder already made for an earlier file, so the three photos share one
        // "photos" node. Items without a subtree are passed over.
        for (auto* item = at->GetItemList()->first; item != nullptr; item = item->next)
          if (item->subtree != nullptr && part == item->name) next = item->subtree;
        if (next == nullptr) r->AddTreeDir(at, part.c_str(), &dates, 0x10, 0, 0, &next);
        at = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
      r->AddTreeFile(at, file.name, file.size, &dates, 0x20, 0, 0);
    }
    // Comes after the last file, since totals taken earlier could not cover files added later.
    r->UpdateTotals();
    return r;
  }();
  return report;
}

// Serves both dialogs, as it needs nothing but IsUpdating. Events are processed while waiting so
// that work queued for this thread can go on. After 30 seconds it gives up without an error, and
// the dialog is shown as it stands.
template <typename Dialog>
void WaitForList(Dialog* dialog) {
  QElapsedTimer clock;
  clock.start();
  while (dialog->IsUpdating() && clock.elapsed() < 30000) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
}

}  // namespace

QV_SHOT(dlg_top_files) {
  static KVX_PixmapFactory pixmaps(nullptr);
  auto* dialog = new KVX_SizeFilesDlg(nullptr, nullptr, nullptr, nullptr, &pixmaps, nullptr);
  // Init has to come before the wait, which watches the list this dialog is given here.
  dialog->Init(SampleReport(), nullptr, 0, nullptr);
  WaitForList(dialog);
  return dialog;
}

QV_SHOT(dlg_top_dirs) {
  auto* dialog = new KVX_SizeDirsDlg(nullptr, nullptr, nullptr, nullptr);
  // The folder's node: its space is the whole the shares are taken of.
  KVX_SizeReport* report = SampleReport();
  // The first item is followed without a null check; this relies on SampleReport adding its folder
  // as the first entry of the top tree.
  dialog->Init(report, report->GetSizeTree()->GetItemList()->first->subtree);
  WaitForList(dialog);
  return dialog;
}
