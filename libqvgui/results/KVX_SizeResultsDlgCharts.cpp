// Charts of the directory shown: the charts menu and, for each of its
// modes, a private classification of the directory drawn as a pie or bars
// chart; the slide show of category charts over the whole report.
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QVariant>
#include <cinttypes>
#include <memory>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/reports/KVX_SizeReportWorker.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_FilterProgressDlg.h"
#include "libtrestleui/KVX_SlidesView.h"

namespace {

// One row of the charts menu. The mode is the number that travels as the action's data and then
// selects the classification; texts and icon paths are UTF-8.
struct ChartsEntry {
  unsigned long mode;
  const char* text;
  const char* icon;
  bool separatorAfter;
};

// Rows appear in this order, but the handler goes by the mode number and not by position, so they
// can be moved freely. The numbers themselves cannot be changed alone: ChartsMenuTriggered tests
// for 103, 116, 117 to 119 and 130 to 132.
const ChartsEntry kChartsMenu[] = {
    {116, "Disk Space Per Directory ...", ":/images/folder_16px.png", false},
    {101, "Disk Space Per Category ...", ":/images/plugin_16px.png", false},
    {100, "Disk Space Per Extension ...", ":/images/profiles_16px.png", false},
    {102, "Disk Space Per File Size ...", ":/images/size_16px.png", false},
    {115, "Disk Space Per Attributes ...", ":/images/attr_16px.png", true},
    {103, "Disk Space Per User Name ...", ":/images/user_16px.png", false},
    {124, "Disk Space Per User Group ...", ":/images/user_16px.png", true},
    {104, "Disk Space Per Creation Time ...", ":/images/time_16px.png", false},
    {105, "Disk Space Per Modification Time ...", ":/images/time_16px.png", false},
    {106, "Disk Space Per Last Access Time ...", ":/images/time_16px.png", true},
    {107, "Disk Space Per Creation Date ...", ":/images/date_16px.png", false},
    {108, "Disk Space Per Modification Date ...", ":/images/date_16px.png", false},
    {109, "Disk Space Per Last Access Date ...", ":/images/date_16px.png", true},
    {130, "Disk Space Per Creation Week Day ...", ":/images/date_16px.png", false},
    {131, "Disk Space Per Modification Week Day ...", ":/images/date_16px.png", false},
    {132, "Disk Space Per Last Access Week Day ...", ":/images/date_16px.png", true},
    {117, "Disk Space Per Creation Year ...", ":/images/year_16px.png", false},
    {118, "Disk Space Per Modification Year ...", ":/images/year_16px.png", false},
    {119, "Disk Space Per Last Access Year ...", ":/images/year_16px.png", true},
    {121, "Disk Space Per Creation Hour ...", ":/images/time_16px.png", false},
    {122, "Disk Space Per Modification Hour ...", ":/images/time_16px.png", false},
    {123, "Disk Space Per Last Access Hour ...", ":/images/time_16px.png", true},
};

// The slide show's modes, in the order offered.
const unsigned long kSlideModes[] = {100, 101, 115, 102, 104, 105, 106, 107, 108, 109, 117, 118, 119, 103};

// Drawn straight from the size tree, without a classification.
constexpr unsigned long kChartDirs = 116;
// Needs the file owners, which may have to be resolved first.
constexpr unsigned long kChartUsers = 103;

}  // namespace

// The mode is stored as qulonglong because unsigned long differs in width between platforms;
// ChartsMenuTriggered reads it back with toULongLong. The menu owns the new action.
int KVX_SizeResultsDlg::AddChartsAction(QMenu* menu, const char* icon, const char* text, unsigned long mode) {
  QAction* action = menu->addAction(QIcon(QString::fromUtf8(icon)), QString::fromUtf8(text));
  action->setData(QVariant::fromValue(static_cast<qulonglong>(mode)));
  return 1;
}

// Actions need no connection of their own: the constructor listens to the whole menu.
int KVX_SizeResultsDlg::InitChartsMenu(QMenu* menu) {
  for (const ChartsEntry& entry : kChartsMenu) {
    AddChartsAction(menu, entry.icon, entry.text, entry.mode);
    if (entry.separatorAfter) menu->addSeparator();
  }
  return 1;
}

// Directories are charted at once from the tree. Any other mode is classified first, followed by a
// progress window, and then drawn twice, by disk space and by number of files: as bars when the
// mode's chart type is 1, else from the category hash.
void KVX_SizeResultsDlg::ChartsMenuTriggered(QAction* action) {
  if (action == nullptr || m_report == nullptr || m_currentDir == nullptr) return;
  const unsigned long mode = action->data().toULongLong();
  // A classifier of its own: the category panel keeps its categories.
  auto classifier = std::make_unique<KVX_SizeClassifier>(m_config, m_user, m_options, nullptr);
  // Counts the files of the whole report, not of the directory shown.
  if (m_report->GetTotalFiles() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No data to display.");
    return;
  }
  // Read once and handed to whichever path is taken, so the charts count the same files as the
  // size view.
  const int filter = IsFilterActive();
  if (mode == kChartDirs) {
    KVX_ChartDlg dialog(this, m_config, m_user);
    if (!dialog.AddChart("Disk Space Usage Per Directory", m_report, m_currentDir, filter, 0) ||
        !dialog.AddChart("Number of Files Per Directory", m_report, m_currentDir, filter, 1))
      return;
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
    return;
  }
  // Owners are resolved only when the report does not show them yet; if that fails, no chart is
  // drawn.
  if (mode == kChartUsers && !m_report->GetShowUsers() && !LoadUserNames()) return;

  const uint32_t chartType = KVP_GetClsModeChartType(static_cast<uint32_t>(mode));
  // These settings belong to bar charts and are made before Init and the start of the
  // classification.
  if (chartType == 1) {
    classifier->SetBuildShortNames(1);
    classifier->SetPreBuildCategories(1);
    // The three year modes are limited to a window that ends with the current year: in 2020 it
    // runs from 2005 to 2020.
    if (mode >= 117 && mode <= 119) {
      tagKVX_DATE today = {};
      KVX_GetCurrentDate(&today);
      classifier->SetMinYear(today.year - 15);
      classifier->SetMaxYear(today.year);
    }
  }
  if (!classifier->Init()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsGui::ChartsMenuTriggered: Cannot init classifier");
    return;
  }
  if (!classifier->ClassifySizeTree(m_report, m_currentDir, static_cast<uint32_t>(mode), filter, nullptr)) return;
  {
    // The block closes the progress window, which holds a plain pointer to the classifier, before
    // the classifier is stopped or its categories are read.
    KVX_FilterProgressDlg progress(this, classifier.get());
    if (progress.StartProcess()) KVX_DialogRunner::Run(progress);
  }
  // ViewSlides reports the same status of its worker as canceled. There is no return here: if
  // categories remain after the stop, they are still charted.
  if (classifier->GetProcessStatus() == 11) classifier->StopProcess();
  if (classifier->GetCatCount() == 0) return;

  const char* description = KVP_GetClsModeDescription(static_cast<uint32_t>(mode));
  // Both titles are kept in named arrays because AddChart is given bare pointers into them; they
  // live until the dialog declared further down is gone.
  const QByteArray spaceTitle = QString("Disk Space Usage Per %1").arg(QString::fromUtf8(description)).toUtf8();
  const QByteArray filesTitle = QString("Number of Files Per %1").arg(QString::fromUtf8(description)).toUtf8();
  if (chartType == 1) {
    // Week days keep a bar each; the other scales may end in "Other".
    const int fitAll = (mode >= 130 && mode <= 132) ? 0 : 1;
    KVX_BarsChartDlg dialog(this, m_config, m_user);
    // The 0 and 1 after the mode choose disk space or number of files. If either chart cannot be
    // added, the dialog is not shown at all.
    if (!dialog.AddChart(spaceTitle.constData(), nullptr, m_report->GetDate(), m_report->GetTime(),
                         m_report->GetHostName(), spaceTitle.constData(), classifier->GetCatReport(), description,
                         mode, 0, "Disk Space Usage", fitAll) ||
        !dialog.AddChart(filesTitle.constData(), nullptr, m_report->GetDate(), m_report->GetTime(),
                         m_report->GetHostName(), filesTitle.constData(), classifier->GetCatReport(), description,
                         mode, 1, "Number Of Files", fitAll))
      return;
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
    return;
  }
  // The charts are built from the classifier's hash. The classifier was created earlier in this
  // method, so it is destroyed only after the dialog.
  KVX_ChartDlg dialog(this, m_config, m_user);
  if (!dialog.AddChart(spaceTitle.constData(), m_report, m_currentDir, classifier->GetCatHash(), description, mode,
                       0) ||
      !dialog.AddChart(filesTitle.constData(), m_report, m_currentDir, classifier->GetCatHash(), description, mode,
                       1))
    return;
  dialog.FillDialog();
  KVX_DialogRunner::Run(dialog);
}

// Runs in four steps: offer the modes, let the user choose, have a worker build the charts, show
// them. The current directory only has to exist; the charts are made from the whole report.
void KVX_SizeResultsDlg::ViewSlides() {
  if (m_report == nullptr || m_currentDir == nullptr || m_report->GetTotalFiles() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No analysis slides to display.");
    return;
  }
  KVX_List<unsigned long> modes;
  for (unsigned long mode : kSlideModes)
    if (!modes.AddItemToTail(mode)) return;
  {
    KVX_SlidesSelectDlg select(this);
    select.FillDialog(&modes, 0);
    // 1 is Qt's accepted result; closing the selection any other way ends the command without a
    // message. The same list brings the offer in and takes the choice out.
    if (KVX_DialogRunner::Run(select) != 1 || !select.GetReportData(&modes)) return;
  }
  // The worker takes 32-bit modes. The highest one offered is 119, so the cast loses nothing.
  KVX_List<uint32_t> chosen;
  for (auto* item = modes.GetHead(); item != nullptr; item = item->GetNext())
    if (!chosen.AddItemToTail(static_cast<uint32_t>(item->GetPayload()))) return;

  // The charts outlive the worker that fills them.
  KVX_ChartList charts;
  KVX_SizeReportWorker worker(m_config, m_user, m_options, nullptr);
  worker.SetStatusString("Processing Analysis Report ...");
  // Success here does not mean that the charts are ready: how the work ended is read from
  // GetProcessStatus once the progress window has closed.
  if (!worker.BuildChartList(m_report, &chosen, &charts)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeGui::ViewSlides: Cannot build chart list");
    return;
  }
  {
    KVX_ProgressDlgEx progress(this, &worker, 1, 1);
    // Charts of one report: no files counted on the way.
    progress.HideTotals();
    // Without its progress window the worker would go on unwatched, so it is stopped before it and
    // the charts leave scope.
    if (!progress.StartProcess()) {
      worker.StopAll();
      return;
    }
    KVX_DialogRunner::Run(progress);
  }
  switch (worker.GetProcessStatus()) {
    case 11:
      // Stopped before the message opens, so that nothing is still filling the charts while the
      // box waits for the user.
      worker.StopAll();
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Canceled");
      return;
    // The braces are required: view is initialized inside this case, and the jump to default may
    // not cross that. They also end the view before the charts it shows.
    case 1: {
      KVX_SlidesView view(this, m_config, m_user, &charts);
      if (view.Fill()) KVX_DialogRunner::Run(view);
      return;
    }
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeGui::ViewSlides: Cannot build chart list (ERR:%" PRIu32 ")",
                 worker.GetStatusCode());
      return;
  }
}
