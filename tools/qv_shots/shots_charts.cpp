// Charts of a small sample report: a pie chart of its file types, a bars
// chart of its modification times and a slide of the slide show.
#include <QObject>

#include "libplinth/KVX_Time.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/model/report/KVX_SizeTree.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ChartList.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_SlidesView.h"
#include "tools/qv_shots/shots.h"

namespace {

KVX_SizeReport* SampleReport() {
  auto* report = new KVX_SizeReport(nullptr, nullptr, nullptr);
  report->SetCommandName("Team Share");
  report->SetHostName(report->GetHostName());
  report->SetDate("2026-12-13");
  report->SetTime("09:30:00");
  const uint64_t now = KVX_GetAbsTime();
  const uint64_t day = 24ull * 3600 * KVX_ABS_TIME_PER_SECOND;
  tagKVX_FILE_DATE dates = {now, now, now};
  KVX_SizeTree* input = nullptr;
  KVX_SizeTree* media = nullptr;
  KVX_SizeTree* docs = nullptr;
  report->AddTreeDir(report->GetSizeTree(), "/srv/share", &dates, 0x10, 0, 0, &input);
  report->AddTreeDir(input, "media", &dates, 0x10, 0, 0, &media);
  report->AddTreeDir(input, "docs", &dates, 0x10, 0, 0, &docs);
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
    const uint64_t when = now - static_cast<uint64_t>(file.days) * day;
    tagKVX_FILE_DATE fileDates = {when, when, when};
    report->AddTreeFile(file.dir, file.name, file.size, &fileDates, 0x20, 0, 0);
  }
  report->UpdateTotals();
  return report;
}

// A finished classification of the whole sample report; null when it fails.
KVX_SizeClassifier* Classify(KVX_SizeReport* report, uint32_t mode) {
  auto* classifier = new KVX_SizeClassifier(nullptr, nullptr, nullptr, nullptr);
  if (KVP_GetClsModeChartType(mode) == 1) {
    classifier->SetBuildShortNames(1);
    classifier->SetPreBuildCategories(1);
  }
  if (!classifier->Init() || !classifier->DoClassify(report, mode, 0, nullptr, nullptr)) {
    delete classifier;
    return nullptr;
  }
  return classifier;
}

// The report and classifier go with the window.
void Own(QWidget* widget, KVX_SizeReport* report, KVX_SizeClassifier* classifier) {
  QObject::connect(widget, &QObject::destroyed, [report, classifier] {
    delete classifier;
    delete report;
  });
}

}  // namespace

QV_SHOT(dlg_chart_pie) {
  KVX_SizeReport* report = SampleReport();
  KVX_SizeClassifier* classifier = Classify(report, 101);
  auto* dialog = new KVX_ChartDlg(nullptr, nullptr, nullptr);
  Own(dialog, report, classifier);
  if (classifier != nullptr) {
    KVX_SizeTree* input = nullptr;
    report->GetDirectory("/srv/share", &input);
    dialog->AddChart("Disk Space Usage Per File Type", report, input, classifier->GetCatHash(), "File Type", 101, 0);
    dialog->AddChart("Number of Files Per File Type", report, input, classifier->GetCatHash(), "File Type", 101, 1);
  }
  dialog->FillDialog();
  dialog->resize(900, 600);
  return dialog;
}

QV_SHOT(dlg_chart_bars) {
  KVX_SizeReport* report = SampleReport();
  KVX_SizeClassifier* classifier = Classify(report, 105);
  auto* dialog = new KVX_BarsChartDlg(nullptr, nullptr, nullptr);
  Own(dialog, report, classifier);
  if (classifier != nullptr) {
    dialog->AddChart("Disk Space Usage Per Modification Time", nullptr, report->GetDate(), report->GetTime(),
                     report->GetHostName(), "Disk Space Usage Per Modification Time", classifier->GetCatReport(),
                     "Modification Time", 105, 0, "Disk Space Usage", 1);
  }
  dialog->FillDialog();
  dialog->resize(900, 600);
  return dialog;
}

QV_SHOT(dlg_slides) {
  KVX_SizeReport* report = SampleReport();
  KVX_SizeClassifier* classifier = Classify(report, 100);
  auto* charts = new KVX_ChartList();
  if (classifier != nullptr)
    charts->AddChart(100, "Disk Space Usage Per File Extension", report->GetDate(), report->GetTime(), report->GetHostName(),
                     nullptr, classifier->GetCatReport(), "File Extension", 0, "Disk Space Usage");
  auto* view = new KVX_SlidesView(nullptr, nullptr, nullptr, charts);
  Own(view, report, classifier);
  QObject::connect(view, &QObject::destroyed, [charts] { delete charts; });
  view->Fill();
  view->resize(900, 600);
  return view;
}
