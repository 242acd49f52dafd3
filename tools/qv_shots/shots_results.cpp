// The results window over a small folder scanned by the scan engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <string>

#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestle/scan/KVX_SizeManager.h"
#include "tools/qv_shots/shots.h"

namespace {

// Writes a small folder tree to a temporary directory, scans it with the real engine and opens the
// results window on the outcome. ScanSample saves the engine's report to a file and loads it into
// a new one, then removes the directory. The shot fills the window and runs the event loop until
// the classification is done or 30 seconds have passed. If a step before that fails, the report is
// null and the window is returned unfilled.
bool WriteFile(const std::string& path, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::string content(size, 'q');
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  return ok;
}

// A report of a scanned sample folder; null when the scan fails.
KVX_SizeReport* ScanSample() {
  char pattern[] = "/tmp/qv-shot-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and not
  // a pointer to a literal.
  if (mkdtemp(pattern) == nullptr) return nullptr;
  const std::string tmp = pattern;
  const std::string root = tmp + "/projects";
  bool ok = true;
  // The empty entry creates the root itself, and each parent stands before its children, as mkdir
  // makes one level only. After the first failure, ok stops all further calls.
  for (const char* dir : {"", "/photos", "/music", "/docs", "/docs/drafts", "/incoming"}) ok = ok && mkdir((root + dir).c_str(), 0755) == 0;
  const struct {
    const char* path;
    size_t size;
  } files[] = {{"photos/beach.jpg", 2400000}, {"photos/city.png", 1700000}, {"photos/family.jpg", 3100000},
               {"music/track01.mp3", 4200000}, {"music/track02.mp3", 3900000}, {"docs/report.pdf", 820000},
               {"docs/budget.ods", 64000},      {"docs/drafts/letter.txt", 5200}, {"notes.txt", 1800},
               {"archive.tar.gz", 6500000},     {"setup.sh", 900}};
  for (const auto& file : files) ok = ok && WriteFile(root + "/" + file.path, file.size);
  KVX_SizeReport* report = nullptr;
  if (ok) {
    KVX_SizeCommand command(nullptr);
    command.SetName("Projects Folder");
    command.AddInputDir(root.c_str());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    if (engine.Init(&command) && engine.StartProcess()) {
      // The scan runs on its own once started; its status and report are read only after this
      // wait.
      engine.Wait(KVX_INFINITE);
      const std::string file = tmp + "/sample.qvr";
      uint32_t error = 0;
      // The engine ends with this block, so its result is carried out through a file into a report
      // that the caller owns.
      if (engine.GetProcessStatus() == KVX_PROC_COMPLETED &&
          engine.GetSizeReport()->Save(file.c_str(), nullptr, nullptr, &error)) {
        report = new KVX_SizeReport(nullptr, nullptr, nullptr);
        if (!report->Load(file.c_str(), 1, nullptr, &error)) {
          delete report;
          report = nullptr;
        } else {
          report->SetCommandName("Projects Folder");
        }
      }
    }
  }
  // Runs whether or not the scan succeeded, and only after the saved report has been loaded.
  std::system(("rm -rf '" + tmp + "'").c_str());
  return report;
}

// The window that tells when its categories are in.
class ShotResultsDlg : public KVX_SizeResultsDlg {
 public:
  using KVX_SizeResultsDlg::KVX_SizeResultsDlg;
  bool Classifying() { return m_classifier.GetProcessStatus() != 10; }
};

}  // namespace

QV_SHOT(dlg_results) {
  KVX_SizeReport* report = ScanSample();
  auto* dialog = new ShotResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr);
  if (report != nullptr) {
    // The shot keeps no pointer to the report after it returns, so deleting it is left to the
    // dialog.
    dialog->SetDeleteReport(1);
    dialog->UpdateDialog();
    // The window's timer takes the finished classification in.
    QElapsedTimer clock;
    // Events have to be processed here, or the window's timer would never fire and the loop would
    // run to its limit.
    clock.start();
    while (dialog->Classifying() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return dialog;
}
