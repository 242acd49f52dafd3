// The results window's category panel over a small sample report: the
// categories of the folder shown by file type, one of them selected.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QThread>
#include <QTreeWidget>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Builds a report in memory, without scanning a disk, and shows its files grouped into categories
// in the results window. SampleReport creates the folders, adds files of various sizes and ages,
// and then updates the totals. The shot picks a grouping in the combo box, waits up to 30 seconds
// for the progress bar to reach 100, and selects the second category. The report must be complete
// before the dialog is built on it.
KVX_SizeReport* SampleReport() {
  auto* report = new KVX_SizeReport(nullptr, nullptr, nullptr);
  report->SetCommandName("Team Share");
  const uint64_t now = KVX_GetAbsTime();
  // One day in the units of KVX_GetAbsTime, so that file ages can be subtracted from now.
  const uint64_t day = 24ull * 3600 * KVX_ABS_TIME_PER_SECOND;
  tagKVX_FILE_DATE dates = {now, now, now};
  KVX_SizeTree* input = nullptr;
  KVX_SizeTree* media = nullptr;
  KVX_SizeTree* docs = nullptr;
  // The last argument receives the new folder, which is the parent in the calls that follow, so
  // the order matters.
  report->AddTreeDir(report->GetSizeTree(), "/srv/share", &dates, 0x10, 0, 0, &input);
  report->AddTreeDir(input, "media", &dates, 0x10, 0, 0, &media);
  report->AddTreeDir(input, "docs", &dates, 0x10, 0, 0, &docs);
  // The table copies the folder pointers, so it has to come after the calls that set them.
  const struct {
    KVX_SizeTree* dir;
    const char* name;
    uint64_t size;
    int days;
  } files[] = {
      {media, "holiday.mp4", 734003200, 400}, {media, "interview.mkv", 312475648, 120},
      {media, "beach.jpg", 2400000, 30},      {media, "city.png", 1700000, 12},
      {media, "track01.mp3", 4200000, 700},   {media, "track02.flac", 31000000, 700},
      {docs, "report.pdf", 820000, 3},        {docs, "budget.xlsx", 64000, 1},
      {docs, "letter.docx", 52000, 0},        {docs, "notes.txt", 5200, 0},
      {input, "backup.tar.gz", 1288490188, 60}, {input, "setup.sh", 900, 200},
      {input, "main.cpp", 18000, 2},          {input, "build.log", 450000, 0},
  };
  for (const auto& file : files) {
    // Ages count back from the current time: 400 days for "holiday.mp4", none for "notes.txt". One
    // time is used for all three dates of a file.
    const uint64_t when = now - static_cast<uint64_t>(file.days) * day;
    tagKVX_FILE_DATE fileDates = {when, when, when};
    report->AddTreeFile(file.dir, file.name, file.size, &fileDates, 0x20, 0, 0);
  }
  // Called once all the files are in, so that the totals cover them.
  report->UpdateTotals();
  return report;
}

}  // namespace

QV_SHOT(dlg_results_categories) {
  KVX_SizeReport* report = SampleReport();
  auto* dialog = new KVX_SizeResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr);
  dialog->SetDeleteReport(1);
  dialog->resize(900, 640);
  dialog->UpdateDialog();
  auto* mode = dialog->findChild<QComboBox*>("clsMode");
  auto* progress = dialog->findChild<QProgressBar*>("clsProgress");
  // Both widgets are found by object name. If either is missing, the window is returned as it
  // stands, with no category chosen.
  if (mode == nullptr || progress == nullptr) return dialog;
  // The entry is looked up by its data value, so its place in the combo box does not matter.
  mode->setCurrentIndex(mode->findData(101u));
  // The categories come from the classifier's thread through the window's timer.
  QElapsedTimer waited;
  waited.start();
  while (progress->value() != 100 && waited.elapsed() < 30000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The short sleep keeps the loop from using a full processor core while the classifier works.
    QThread::msleep(10);
  }
  QTreeWidget* view = dialog->GetClsView();
  // Index 1 is the second category, so at least two must exist; with fewer, nothing is selected.
  if (view->topLevelItemCount() > 1) view->topLevelItem(1)->setSelected(true);
  return dialog;
}
