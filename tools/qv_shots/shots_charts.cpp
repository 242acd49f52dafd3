// Charts of a small sample report: a pie chart of its file types, a bars
// chart of its modification times and a slide of the slide show.
#include <QObject>
#include <QString>
#include <cstdio>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ChartList.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_SlidesView.h"
#include "tools/qv_shots/shots.h"

namespace {

// Builds one top folder with two sub-folders and 14 files spread over all three. The caller owns
// the returned report and passes it to Own(), which ties it to a window.
KVX_SizeReport* SampleReport() {
  auto* report = new KVX_SizeReport(nullptr, nullptr, nullptr);
  report->SetCommandName("Team Share");
  report->SetHostName(report->GetHostName());
  report->SetDate("2026-12-13");
  report->SetTime("09:30:00");
  // File ages count back from the current time while the report's own date is fixed text, so a
  // file that is 60 days old stays 60 days old whenever the tool runs.
  const uint64_t now = KVX_GetAbsTime();
  // The ull suffix makes the whole product 64 bits wide.
  const uint64_t day = 24ull * 3600 * KVX_ABS_TIME_PER_SECOND;
  tagKVX_FILE_DATE dates = {now, now, now};
  KVX_SizeTree* input = nullptr;
  KVX_SizeTree* media = nullptr;
  KVX_SizeTree* docs = nullptr;
  // Each call returns the new node through its last argument, and that node is the parent of the
  // next level, so the top folder has to be added before "media" and "docs".
  report->AddTreeDir(report->GetSizeTree(), "/srv/share", &dates, 0x10, 0, 0, &input);
  report->AddTreeDir(input, "media", &dates, 0x10, 0, 0, &media);
  report->AddTreeDir(input, "docs", &dates, 0x10, 0, 0, &docs);
  const struct {
    KVX_SizeTree* dir;
    const char* name;
    uint64_t size;
    // Age in days, subtracted from the current time below; 0 means modified now.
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
    // All three time stamps get the same moment: holiday.mp4 with 400 days is dated now minus 400
    // * day. The cast keeps the multiplication unsigned and 64 bits wide.
    const uint64_t when = now - static_cast<uint64_t>(file.days) * day;
    tagKVX_FILE_DATE fileDates = {when, when, when};
    report->AddTreeFile(file.dir, file.name, file.size, &fileDates, 0x20, 0, 0);
  }
  // Runs after the last file so that the totals cover the whole tree; DatedReport() adds more
  // files and therefore calls it again.
  report->UpdateTotals();
  return report;
}

// A finished classification of the whole sample report; null when it fails.
KVX_SizeClassifier* Classify(KVX_SizeReport* report, uint32_t mode) {
  auto* classifier = new KVX_SizeClassifier(nullptr, nullptr, nullptr, nullptr);
  // Modes with chart type 1 also get short names and prepared categories. Both options are set
  // before Init() and DoClassify() run.
  if (KVP_GetClsModeChartType(mode) == 1) {
    classifier->SetBuildShortNames(1);
    classifier->SetPreBuildCategories(1);
  }
  // DoClassify() is reached only after a successful Init(). On failure the classifier is deleted
  // here, and callers that get null skip their charts but still return a window.
  if (!classifier->Init() || !classifier->DoClassify(report, mode, 0, nullptr, nullptr)) {
    delete classifier;
    return nullptr;
  }
  return classifier;
}

// The report and classifier go with the window.
void Own(QWidget* widget, KVX_SizeReport* report, KVX_SizeClassifier* classifier) {
  // QObject emits destroyed from its own destructor, after the destructors of the derived window
  // classes have run, so those can still use the report and the classifier. A null classifier is
  // fine, as deleting null does nothing.
  QObject::connect(widget, &QObject::destroyed, [report, classifier] {
    delete classifier;
    delete report;
  });
}

}  // namespace

QV_SHOT(dlg_chart_pie) {
  KVX_SizeReport* report = SampleReport();
  // The mode given here is repeated in the AddChart calls below; change them together, or the
  // chart is labelled with a mode other than the one its categories were built for.
  KVX_SizeClassifier* classifier = Classify(report, 101);
  auto* dialog = new KVX_ChartDlg(nullptr, nullptr, nullptr);
  Own(dialog, report, classifier);
  if (classifier != nullptr) {
    KVX_SizeTree* input = nullptr;
    // The folder node is local to SampleReport(), so it is looked up again by its path.
    report->GetDirectory("/srv/share", &input);
    // The last argument picks the measure: 0 for disk space here, 1 for the number of files in the
    // next call.
    dialog->AddChart("Disk Space Usage Per File Type", report, input, classifier->GetCatHash(), "File Type", 101, 0);
    dialog->AddChart("Number of Files Per File Type", report, input, classifier->GetCatHash(), "File Type", 101, 1);
  }
  dialog->FillDialog();
  dialog->resize(900, 600);
  return dialog;
}

QV_SHOT(dlg_chart_bars) {
  KVX_SizeReport* report = SampleReport();
  // Unlike the pie chart, the bars take the classifier's category report and the date, time and
  // host as separate values instead of the report itself.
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
  // Created even when the classification failed, so the view then gets an empty list rather than
  // none.
  auto* charts = new KVX_ChartList();
  if (classifier != nullptr)
    charts->AddChart(100, "Disk Space Usage Per File Extension", report->GetDate(), report->GetTime(), report->GetHostName(),
                     nullptr, classifier->GetCatReport(), "File Extension", 0, "Disk Space Usage");
  auto* view = new KVX_SlidesView(nullptr, nullptr, nullptr, charts);
  Own(view, report, classifier);
  // Own() knows nothing of the chart list, so it needs a connection of its own. Slots run in the
  // order they were connected: the classifier and the report go first, then the list.
  QObject::connect(view, &QObject::destroyed, [charts] { delete charts; });
  view->Fill();
  view->resize(900, 600);
  return view;
}

namespace {

// A folder of one file class: every file between 1 KB and 100 KB, with an
// empty sub-folder beside the full one.
KVX_SizeReport* OneClassReport() {
  auto* report = new KVX_SizeReport(nullptr, nullptr, nullptr);
  report->SetCommandName("Scans");
  report->SetDate("2026-12-13");
  report->SetTime("09:30:00");
  const uint64_t now = KVX_GetAbsTime();
  tagKVX_FILE_DATE dates = {now, now, now};
  KVX_SizeTree* input = nullptr;
  KVX_SizeTree* pages = nullptr;
  KVX_SizeTree* empty = nullptr;
  report->AddTreeDir(report->GetSizeTree(), "/srv/scans", &dates, 0x10, 0, 0, &input);
  report->AddTreeDir(input, "pages", &dates, 0x10, 0, 0, &pages);
  report->AddTreeDir(input, "empty", &dates, 0x10, 0, 0, &empty);
  char name[64];
  for (int i = 0; i < 40; ++i) {
    snprintf(name, sizeof name, "page%02d.png", i);
    // Sizes run from 20000 for page00.png to 59000 for page39.png, so every page stays within the
    // one size class the shot depends on.
    report->AddTreeFile(pages, name, 20000 + 1000 * i, &dates, 0x20, 0, 0);
  }
  report->UpdateTotals();
  return report;
}

// Week days and creation years of the sample report; some files carry no
// creation time.
KVX_SizeReport* DatedReport() {
  // Extends the sample report instead of building a new tree; the extra files go directly into its
  // top folder.
  KVX_SizeReport* report = SampleReport();
  KVX_SizeTree* input = nullptr;
  report->GetDirectory("/srv/share", &input);
  const uint64_t now = KVX_GetAbsTime();
  const uint64_t year = 365ull * 24 * 3600 * KVX_ABS_TIME_PER_SECOND;
  // The first stamp is the creation time, left at 0 here, while the other two are current.
  tagKVX_FILE_DATE untimed = {0, now, now};
  report->AddTreeFile(input, "restored.iso", 2147483648ull, &untimed, 0x20, 0, 0);
  // Gives eight archives aged 1, 4, 7 and so on up to 22 years, with sizes growing from 30,000,000
  // to 660,000,000 bytes. A year counts as 365 days, so leap days shift the dates slightly.
  for (int i = 1; i < 24; i += 3) {
    tagKVX_FILE_DATE old = {now - i * year, now - i * year, now - i * year};
    char name[64];
    snprintf(name, sizeof name, "archive%02d.zip", i);
    report->AddTreeFile(input, name, 30000000ull * static_cast<uint64_t>(i), &old, 0x20, 0, 0);
  }
  report->UpdateTotals();
  return report;
}

}  // namespace

// The file sizes of a one-class folder: one full disc, one legend row.
QV_SHOT(dlg_chart_one_class) {
  KVX_SizeReport* report = OneClassReport();
  // Built here rather than through Classify(), which sets short names together with prepared
  // categories or neither of them; this shot sets only the categories. Own() takes the classifier
  // before it runs, so a failure needs no delete.
  KVX_SizeClassifier* classifier = new KVX_SizeClassifier(nullptr, nullptr, nullptr, nullptr);
  classifier->SetPreBuildCategories(1);
  auto* dialog = new KVX_ChartDlg(nullptr, nullptr, nullptr);
  Own(dialog, report, classifier);
  KVX_SizeTree* input = nullptr;
  report->GetDirectory("/srv/scans", &input);
  if (classifier->Init() && classifier->DoClassify(report, 102, 0, nullptr, nullptr)) {
    dialog->AddChart("Disk Space Usage Per File Size", report, input, classifier->GetCatHash(), "File Size", 102, 0);
    dialog->AddChart("Number of Files Per File Size", report, input, classifier->GetCatHash(), "File Size", 102, 1);
  }
  dialog->FillDialog();
  return dialog;
}

// The sub-folders of a folder with an empty one: no slice for it.
QV_SHOT(dlg_chart_empty_folder) {
  KVX_SizeReport* report = OneClassReport();
  auto* dialog = new KVX_ChartDlg(nullptr, nullptr, nullptr);
  // No classifier is involved: these AddChart calls take the folder itself and no category hash.
  Own(dialog, report, nullptr);
  KVX_SizeTree* input = nullptr;
  report->GetDirectory("/srv/scans", &input);
  dialog->AddChart("Disk Space Usage Per Directory", report, input, 0, 0);
  dialog->AddChart("Number of Files Per Directory", report, input, 0, 1);
  dialog->FillDialog();
  return dialog;
}

// Bars of the week days and of the creation years at the window's own size.
static QWidget* DatedBars(uint32_t mode) {
  KVX_SizeReport* report = DatedReport();
  auto* classifier = new KVX_SizeClassifier(nullptr, nullptr, nullptr, nullptr);
  classifier->SetBuildShortNames(1);
  classifier->SetPreBuildCategories(1);
  // The creation year shot uses mode 117 and gets a range ending with the current year: in 2026 it
  // runs from 2011 to 2026. The oldest archives of DatedReport(), 16 to 22 years back, normally
  // lie before it. The limits are set before Init().
  if (mode >= 117 && mode <= 119) {
    tagKVX_DATE today = {};
    KVX_GetCurrentDate(&today);
    classifier->SetMinYear(today.year - 15);
    classifier->SetMaxYear(today.year);
  }
  auto* dialog = new KVX_BarsChartDlg(nullptr, nullptr, nullptr);
  Own(dialog, report, classifier);
  if (classifier->Init() && classifier->DoClassify(report, mode, 0, nullptr, nullptr)) {
    const char* description = KVP_GetClsModeDescription(mode);
    // Named buffers keep the UTF-8 text alive while its pointers are used; each text serves twice
    // in its AddChart call.
    const QByteArray space = QString("Disk Space Usage Per %1").arg(description).toUtf8();
    const QByteArray files = QString("Number of Files Per %1").arg(description).toUtf8();
    // Modes 130 to 132 pass 0 and the others 1, so the week days (131) get 0 and the creation
    // years (117) get 1.
    const int fitAll = (mode >= 130 && mode <= 132) ? 0 : 1;
    dialog->AddChart(space.constData(), nullptr, report->GetDate(), report->GetTime(), report->GetHostName(),
                     space.constData(), classifier->GetCatReport(), description, mode, 0, "Disk Space Usage", fitAll);
    dialog->AddChart(files.constData(), nullptr, report->GetDate(), report->GetTime(), report->GetHostName(),
                     files.constData(), classifier->GetCatReport(), description, mode, 1, "Number Of Files", fitAll);
  }
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(dlg_chart_week_days) { return DatedBars(131); }

QV_SHOT(dlg_chart_creation_years) { return DatedBars(117); }
