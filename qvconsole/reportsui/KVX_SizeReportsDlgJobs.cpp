// The jobs of the reports dialog over many reports of the server: summary and
// consolidated documents, export, import, archive and delete, file search,
// top lists, disk usage charts and the server-built hosts, users and history
// views. Almost every job hands the chosen records to the report loader,
// which fetches the reports on its own thread while a progress window polls
// it; the steps every job shares (which rows, collecting their records,
// running the loader and reading how it ended) stand once at the top.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidgetItem>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_ReportClock.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libqvgui/results/KVX_QvgTopFiles.h"
#include "libqvgui/results/KVX_SizeDirsDlg.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_ConsReportDlg.h"
#include "libtrestleui/KVX_CustomChartDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FindDialog.h"
#include "libtrestleui/KVX_PixmapFactory.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_SearchResultsDlg.h"
#include "libtrestleui/KVX_SummaryReportDlg.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDlg.h"
#include "qvconsole/reportsui/KVX_SizeHostsDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "qvconsole/reportsui/KVX_SizeUsersDlg.h"

namespace {

struct FileFormat {
  uint32_t format;
  const char* filter;
  const char* extension;
};

const FileFormat kFormats[] = {
    {0, "HTML Files (*.html)", "html"}, {1, "Text Files (*.txt)", "txt"},   {2, "CSV Files (*.csv)", "csv"},
    {5, "XML Files (*.xml)", "xml"},    {6, "PDF Files (*.pdf)", "pdf"},    {9, "Excel Files (*.xlsx)", "xlsx"},
    {14, "JSON Files (*.json)", "json"},
};

const FileFormat* FindFormat(uint32_t format) {
  for (const FileFormat& entry : kFormats)
    if (entry.format == format) return &entry;
  return nullptr;
}

void Inform(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text);
}

// Reports of an export or archive whose file names held other files, kept
// as they are: each is named, with what was there.
void InformKept(QWidget* parent, KVX_SizeReportLoader* loader, const char* notDone) {
  const auto kept = loader->GetKeptReports();
  if (kept.empty()) return;
  std::string text = std::string("Reports ") + notDone + ": their file names hold other files, which are kept as they are:";
  for (const auto& report : kept) text += "\nReport " + std::to_string(report.first) + " - " + report.second;
  Inform(parent, text.c_str());
}

// The folder every chooser opens in: the user's, else the system disk.
QString DefaultFolder() {
  char dir[4096] = {};
  if (!KVX_GetUserDir(dir, sizeof dir) && !KVX_GetSystemDisk(dir, sizeof dir)) std::strcpy(dir, "/");
  return QString::fromUtf8(dir);
}

// "<folder>/<document> <date time>.<extension>".
QString DefaultFileName(const char* document, const char* extension) {
  char stamp[260];
  KVX_GetDateTimeStringEx(stamp, sizeof stamp, "-", "");
  QString folder = DefaultFolder();
  if (!folder.endsWith('/')) folder += '/';
  return QString("%1%2 %3.%4").arg(folder, document, QString::fromUtf8(stamp), extension);
}

// A chosen name as a normalized path; 0 when cancelled or unusable.
int ChosenPath(const QString& chosen, char* path, size_t size) {
  if (chosen.isEmpty()) return 0;
  return KVX_NormalizePath(chosen.toUtf8().constData(), path, size, 1) ? 1 : 0;
}

int SaveFileName(QWidget* parent, const char* document, const FileFormat* format, char* path, size_t size) {
  QString selected = QString::fromUtf8(format->filter);
  return ChosenPath(KVX_DialogRunner::GetSaveFileName(parent, "Enter Report File Name",
                                                     DefaultFileName(document, format->extension),
                                                     QString::fromUtf8(format->filter), &selected),
                    path, size);
}

// A folder the reports cannot be written in is said at once, in one box
// with the reason, before anything is fetched from the server.
int CheckWritableFolder(QWidget* parent, const char* verb, const char* directory) {
  std::string probe = std::string(directory) + "/.qvcheck-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    return 1;
  }
  char reason[260];
  KVX_GetErrorDescr(static_cast<uint32_t>(errno), reason, sizeof reason);
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error",
                        QString("Cannot %1 the reports to %2: %3.")
                            .arg(QString::fromLatin1(verb), QString::fromUtf8(directory), QString::fromUtf8(reason)));
  return 0;
}

int Confirm(QWidget* parent, const char* verb, const char* which, uint32_t count) {
  const QString text = QString("Are you sure you want to %1 %2 %3 report%4?")
                           .arg(QString::fromLatin1(verb))
                           .arg(count)
                           .arg(QString::fromLatin1(which), QString::fromLatin1(count == 1 ? "" : "s"));
  return KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Warning", text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

// ---- the shared steps ----

int KVX_SizeReportsDlg::CollectReports(const char* member, const char* noSelection, JobRows rows,
                                       KVX_List<KVX_SizeReportInfo*>* list) {
  if (m_view == nullptr) return 0;
  // Every job asks the server: a connection lost to a restart is made again first.
  LinkUp();
  QTreeWidgetItem* current = m_view->currentItem();
  const bool currentSelected = current != nullptr && current->isSelected();
  if (noSelection != nullptr && !currentSelected) {
    Inform(this, noSelection);
    return 0;
  }
  if (list == nullptr) return 1;
  // A summary without a selected current row takes every row shown.
  const bool everyRow = rows == kSelectedOrAllRows && !currentSelected;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_view->topLevelItem(i);
    if (!everyRow && !item->isSelected()) continue;
    const uint32_t id = item->data(0, Qt::UserRole).toUInt();
    KVX_SizeReportInfo* record = nullptr;
    if (!m_index.GetReportInfo(0, id, &record) || record == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::%s: cannot access report info - %lu", member,
                 static_cast<unsigned long>(id));
      return 0;
    }
    if (rows == kOldRows && m_index.IsOldReport(record) != 1) continue;
    if (!list->AddItemToTail(record)) return 0;
  }
  return 1;
}

int KVX_SizeReportsDlg::RunLoaderJob(const char* member, const char* statusText, int countsFiles, int refresh,
                                     const std::function<int(KVX_SizeReportLoader*)>& start,
                                     const char* startFailure, const char* failure,
                                     const std::function<void(KVX_SizeReportLoader*)>& succeeded) {
  KVX_SizeReportLoader loader(m_config, m_userConfig, m_options, m_server);
  loader.SetStatusString("%s", statusText);
  if (!start(&loader)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::%s: %s", member, startFailure);
    return 0;
  }
  {
    KVX_ProgressDlgEx progress(this, &loader, 1, 1);
    if (!countsFiles) progress.HideTotals();
    if (!progress.StartProcess()) return 0;
    KVX_DialogRunner::Run(progress);
  }
  const uint32_t status = loader.GetProcessStatus();
  m_jobCanceled = status == 11;
  if (status == 11) {
    // The progress window was closed while the loader still ran. A
    // download under way ends at the stop by cutting its connection: that
    // is made again before anything is said.
    loader.StopAll();
    loader.Wait(KVX_INFINITE);
    LinkUp();
    Inform(this, "Operation Canceled");
    if (refresh) RefreshView();
    return 0;
  }
  if (status == 1) {
    if (refresh) RefreshView();
    if (succeeded) succeeded(&loader);
    return 1;
  }
  // A report refused after its download was said in full by the loader.
  if (!loader.IsRefusalSaid())
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::%s: %s (ERR:%lu)", member, failure,
               static_cast<unsigned long>(loader.GetStatusCode()));
  // An archive that failed part way took some reports off the server: the
  // list shows what is left, and the user is told which went where.
  const auto archived = loader.GetArchivedReports();
  if (!archived.empty()) {
    if (refresh) RefreshView();
    std::string text = "The operation failed. Reports archived and taken off the server before it failed:";
    for (const auto& report : archived)
      text += "\nReport " + std::to_string(report.first) + " - " + KVX_VisibleText(report.second.c_str());
    text += "\nThe other reports stay on the server.";
    Inform(this, text.c_str());
  }
  return 0;
}

// ---- summary and consolidated documents ----

int KVX_SizeReportsDlg::SaveSummaryReport(uint32_t format) {
  const FileFormat* file = FindFormat(format);
  if (file == nullptr || m_view == nullptr) return 0;
  if (m_view->topLevelItemCount() == 0) {
    Inform(this, "No data to save a summary report.");
    return 0;
  }
  KVX_SummaryReportDlg dialog(this);
  dialog.UpdateDialog(1);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
  uint32_t chartFlags = 1;
  uint32_t days = 30;
  if (!dialog.GetReportData(&chartFlags, &days)) return 0;
  char path[4096];
  if (!SaveFileName(this, "Quorvella Summary Report", file, path, sizeof path)) return 0;
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports("SaveSummaryReport", nullptr, kSelectedOrAllRows, &list)) return 0;
  return RunLoaderJob(
      "SaveSummaryReport", "Saving Summary Report ...", 1, 0,
      [&](KVX_SizeReportLoader* loader) { return loader->SaveSummaryReport(&list, path, format, chartFlags, days); },
      "Cannot start operation", "Cannot save summary report");
}

int KVX_SizeReportsDlg::SaveConsReport(uint32_t format) {
  const FileFormat* file = format == 0 || format == 6 || format == 9 ? FindFormat(format) : nullptr;
  if (file == nullptr) return 0;
  if (!CollectReports("SaveConsReport", "Select one or more disk space analysis reports.", kSelectedRows, nullptr))
    return 0;
  KVX_List<uint32_t> modes;
  for (uint32_t mode : {100u, 101u, 115u, 102u, 104u, 105u, 106u, 107u, 108u, 109u, 117u, 118u, 119u, 103u})
    modes.AddItemToTail(mode);
  KVX_ConsReportDlg dialog(this);
  dialog.FillDialog(&modes, 45, "Quorvella Consolidated Report");
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
  uint32_t count = 45;
  char title[260];
  if (!dialog.GetReportData(&modes, &count, title, sizeof title)) return 0;
  char path[4096];
  if (!SaveFileName(this, "Quorvella Consolidated Report", file, path, sizeof path)) return 0;
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports("SaveConsReport", nullptr, kSelectedRows, &list)) return 0;
  if (!RunLoaderJob(
          "SaveConsReport", "Processing Analysis Reports ...", 1, 0,
          [&](KVX_SizeReportLoader* loader) {
            return loader->SaveConsReport(&list, &modes, path, format, count, title);
          },
          "Cannot start operation", "Cannot save consolidated report"))
    return 0;
  Inform(this, "Operation Successfully Completed");
  return 1;
}

void KVX_SizeReportsDlg::SaveSummaryReportPdf() { SaveSummaryReport(6); }
void KVX_SizeReportsDlg::SaveSummaryReportHtml() { SaveSummaryReport(0); }
void KVX_SizeReportsDlg::SaveSummaryReportExcel() { SaveSummaryReport(9); }
void KVX_SizeReportsDlg::SaveSummaryReportText() { SaveSummaryReport(1); }
void KVX_SizeReportsDlg::SaveSummaryReportJson() { SaveSummaryReport(14); }
void KVX_SizeReportsDlg::SaveSummaryReportCsv() { SaveSummaryReport(2); }
void KVX_SizeReportsDlg::SaveSummaryReportXml() { SaveSummaryReport(5); }
void KVX_SizeReportsDlg::SaveConsReportPdf() { SaveConsReport(6); }
void KVX_SizeReportsDlg::SaveConsReportHtml() { SaveConsReport(0); }
void KVX_SizeReportsDlg::SaveConsReportExcel() { SaveConsReport(9); }

// ---- export, import, archive and delete ----

int KVX_SizeReportsDlg::ExportReports(uint32_t format) {
  if (!CollectReports("ExportReports", "Select one or more reports to export.", kSelectedRows, nullptr)) return 0;
  char directory[4096];
  if (!ChosenPath(KVX_DialogRunner::GetExistingDirectory(this, "Select a Directory To Export Reports To",
                                                         DefaultFolder()),
                  directory, sizeof directory))
    return 0;
  if (!CheckWritableFolder(this, "export", directory)) return 0;
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports("ExportReports", nullptr, kSelectedRows, &list)) return 0;
  return RunLoaderJob(
      "ExportReports", "Exporting Disk Space Analysis Reports ...", 1, 0,
      [&](KVX_SizeReportLoader* loader) { return loader->ExportReports(&list, format, directory); },
      "Cannot start export operation", "Cannot export reports",
      [&](KVX_SizeReportLoader* loader) { InformKept(this, loader, "not exported"); });
}

void KVX_SizeReportsDlg::ExportReports(QAction* action) {
  if (action != nullptr) ExportReports(action->data().toUInt());
}

int KVX_SizeReportsDlg::ImportReports() {
  const QStringList chosen =
      KVX_DialogRunner::GetOpenFileNames(this, "Import Reports", DefaultFolder(), "Report Files (*.qvr)");
  if (chosen.isEmpty()) return 0;
  KVX_List<uint32_t> files;
  uint32_t position = 0;
  for (const QString& name : chosen) {
    char path[4096];
    if (!ChosenPath(name, path, sizeof path)) continue;
    if (!files.AddItemToTail(position++, path)) return 0;
  }
  if (files.Count() == 0) return 0;
  return RunLoaderJob(
      "ImportReports", "Importing Disk Space Analysis Reports ...", 1, 1,
      [&](KVX_SizeReportLoader* loader) { return loader->ImportReports(&files); }, "Cannot start import operation",
      "Cannot import reports", [&](KVX_SizeReportLoader* loader) {
        // A report the server holds already is not added again, and a file
        // that is no report is passed over; the user is told of both.
        const uint32_t stored = loader->GetAlreadyStoredCount();
        const std::vector<std::string> unread = loader->GetUnreadFiles();
        const auto ahead = loader->GetAheadFiles();
        uint32_t keep = 0;
        const uint32_t past = loader->GetPastKeep(&keep);
        if (stored == 0 && unread.empty() && ahead.empty() && past == 0) return;
        std::string text;
        if (stored != 0)
          text = "Reports already stored, not imported again: " + std::to_string(stored) + " of " +
                 std::to_string(files.Count()) + ".";
        if (!unread.empty()) {
          if (!text.empty()) text += "\n\n";
          text += "Files that are not disk space analysis reports, not imported:";
          for (const std::string& file : unread) text += "\n" + file;
        }
        // Their hosts' clocks ran ahead: these count as the newest reports.
        if (!ahead.empty()) {
          if (!text.empty()) text += "\n\n";
          text += "Reports made ahead of the server's clock, imported:";
          for (const auto& file : ahead) text += "\n" + file.first + " - " + file.second + " ahead";
        }
        // Past Keep Last: the next run deletes some of what was brought in.
        if (past != 0) {
          if (!text.empty()) text += "\n\n";
          text += KVX_PastKeepText(keep, past);
        }
        Inform(this, text.c_str());
      });
}

int KVX_SizeReportsDlg::ArchiveOldReports() {
  const char* member = "ArchiveOldReports";
  if (!CollectReports(member, "Select one or more reports to archive.", kOldRows, nullptr)) return 0;
  char directory[4096];
  if (!ChosenPath(KVX_DialogRunner::GetExistingDirectory(this, "Select a Directory To Archive Reports To",
                                                         DefaultFolder()),
                  directory, sizeof directory))
    return 0;
  if (!CheckWritableFolder(this, "archive", directory)) return 0;
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports(member, nullptr, kOldRows, &list)) return 0;
  if (list.Count() == 0) {
    Inform(this, "No old reports to archive.");
    return 0;
  }
  if (!Confirm(this, "archive", "old", list.Count())) return 0;
  return RunLoaderJob(
      member, "Archiving Disk Space Analysis Reports ...", 0, 1,
      [&](KVX_SizeReportLoader* loader) { return loader->ArchiveReports(&list, directory); },
      "Cannot start archive operation", "Cannot archive reports",
      [&](KVX_SizeReportLoader* loader) { InformKept(this, loader, "not archived (they stay on the server)"); });
}

int KVX_SizeReportsDlg::DeleteOldReports() {
  const char* member = "DeleteOldReports";
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports(member, "Select one or more old reports to delete.", kOldRows, &list)) return 0;
  if (list.Count() == 0) {
    Inform(this, "No old reports to delete.");
    return 0;
  }
  if (!Confirm(this, "delete", "selected", list.Count())) return 0;
  return RunLoaderJob(
      member, "Deleting Disk Space Analysis Reports ...", 1, 1,
      [&](KVX_SizeReportLoader* loader) { return loader->DeleteReports(&list); }, "Cannot start delete operation",
      "Cannot delete reports");
}

int KVX_SizeReportsDlg::DeleteReports() {
  const char* member = "DeleteReports";
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports(member, "Select one or more reports to delete.", kSelectedRows, &list)) return 0;
  if (list.Count() == 0 || !Confirm(this, "delete", "selected", list.Count())) return 0;
  return RunLoaderJob(
      member, "Deleting Disk Space Analysis Reports ...", 1, 1,
      [&](KVX_SizeReportLoader* loader) { return loader->DeleteReports(&list); }, "Cannot start delete operation",
      "Cannot delete reports");
}

void KVX_SizeReportsDlg::DeleteAllReports() { DeleteReports(); }

// ---- file search ----

int KVX_SizeReportsDlg::SearchFiles() {
  KVX_SearchReport report;
  KVX_SearchCommand command(m_userConfig);
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports("SearchFiles", "Select one or more analysis reports.", kSelectedRows, &list)) return 0;
  command.SetName("Search Analysis Results");
  {
    KVX_FindDialog find(this, m_config, m_userConfig, m_options, &command, "Search Files");
    if (!find.FillDialog()) return 0;
    if (KVX_DialogRunner::Run(find) != QDialog::Accepted || !find.GetSearchData()) return 0;
  }
  if (!RunLoaderJob(
          "SearchFiles", "Processing Analysis Reports ...", 1, 0,
          [&](KVX_SizeReportLoader* loader) { return loader->SearchFiles(&list, &command, &report); },
          "Cannot start operation", "Cannot perform search operation"))
    return 0;
  if (report.GetResultCount() == 0) {
    Inform(this, "No search results to display.");
    return 0;
  }
  KVX_SearchResultsDlg results(this, dynamic_cast<KVP_MainWindow*>(m_parent), m_config, m_userConfig, m_options,
                               &report, m_userConfig != nullptr ? m_userConfig->GetCustomRules() : nullptr);
  if (!results.UpdateDialog()) return 0;
  KVX_DialogRunner::Run(results);
  return 1;
}

// ---- top lists ----

int KVX_SizeReportsDlg::ViewTopDirs() {
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports("ViewTopDirs", "Select one or more disk space analysis reports.", kSelectedRows, &list))
    return 0;
  KVX_SizeDirsDlg dialog(this, m_config, m_userConfig, m_options);
  if (!dialog.Init(m_server, &list)) return 0;
  KVX_DialogRunner::Run(dialog);
  return 1;
}

int KVX_SizeReportsDlg::ViewTopFiles(KVX_SearchRuleList* rules, uint32_t mode) {
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports("ViewTopFiles", "Select one or more disk space analysis reports.", kSelectedRows, &list))
    return 0;
  if (rules != nullptr && !rules->Init(m_config, m_userConfig, m_options)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::ViewTopFiles: cannot init file matching rules");
    return 0;
  }
  KVX_PixmapFactory pixmaps(m_config);
  KVX_SizeFilesDlg dialog(this, m_config, m_userConfig, m_options, &pixmaps, KVX_QvcGetTopFilesModeDescr(mode));
  if (!dialog.Init(m_server, &list, rules)) return 0;
  KVX_DialogRunner::Run(dialog);
  return 1;
}

void KVX_SizeReportsDlg::TopFilesMenuTriggered(QAction* action) {
  if (action == nullptr) return;
  const uint32_t mode = action->data().toUInt();
  if (mode == 0) {
    ViewTopDirs();
    return;
  }
  KVX_SearchRuleList rules(m_userConfig);
  const int ruled = KVX_QvgInitTopFilesRules(m_userConfig, &rules, mode);
  ViewTopFiles(ruled ? &rules : nullptr, mode);
}

// ---- disk usage charts ----

int KVX_SizeReportsDlg::ViewDiskUsageChart(uint32_t mode, KVX_SearchRuleList* rules, const char* description) {
  const char* member = "ViewDiskUsageChart";
  KVX_SizeClassifier classifier(m_config, m_userConfig, m_options, nullptr);
  KVX_List<KVX_SizeReportInfo*> list;
  if (!CollectReports(member, "Select one or more disk space analysis reports.", kSelectedRows, &list)) return 0;
  const uint32_t chartType = KVP_GetClsModeChartType(mode);
  if (chartType == 1) {
    classifier.SetBuildShortNames(1);
    classifier.SetPreBuildCategories(1);
    if (mode >= 117 && mode <= 119) {
      tagKVX_DATE today = {};
      KVX_GetCurrentDate(&today);
      classifier.SetMinYear(today.year - 15);
      classifier.SetMaxYear(today.year);
    }
  }
  if (!classifier.Init()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::ViewDiskUsageChart: Cannot init classifier");
    return 0;
  }
  if (!RunLoaderJob(
          member, "Processing Analysis Reports ...", 1, 0,
          [&](KVX_SizeReportLoader* loader) { return loader->ClassifyReports(&list, &classifier, mode, rules); },
          "Cannot start operation", "Cannot build disk space usage chart"))
    return 0;
  if (classifier.GetTotalFiles() == 0 || classifier.GetCatCount() == 0) {
    Inform(this, "There are no files matching the selected condition.");
    return 0;
  }
  tagKVX_DATE today = {};
  KVX_GetCurrentDate(&today);
  char date[64];
  KVX_FormatDateString(&today, 3, "-", date, sizeof date);
  char time[260];
  KVX_GetTimeString(time, sizeof time);
  char host[260] = {};
  KVX_GetHostName(host, sizeof host);
  const char* modeName = classifier.GetCatReport()->GetClsModeDescription();
  const QByteArray spaceTitle = QString("Disk Space Usage Per %1").arg(QString::fromUtf8(modeName)).toUtf8();
  const QByteArray filesTitle = QString("Number of Files Per %1").arg(QString::fromUtf8(modeName)).toUtf8();
  if (chartType == 1) {
    // Week days keep a bar each; the other scales may end in "Other".
    const int grouping = (mode >= 130 && mode <= 132) ? 0 : 1;
    KVX_BarsChartDlg dialog(this, m_config, m_userConfig);
    if (!dialog.AddChart(spaceTitle.constData(), nullptr, date, time, host, spaceTitle.constData(),
                         classifier.GetCatReport(), modeName, mode, 0, "Disk Space Usage", grouping) ||
        !dialog.AddChart(filesTitle.constData(), nullptr, date, time, host, filesTitle.constData(),
                         classifier.GetCatReport(), modeName, mode, 1, "Number Of Files", grouping))
      return 0;
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
    return 1;
  }
  KVX_ChartDlg dialog(this, m_config, m_userConfig);
  if (!dialog.AddChart(spaceTitle.constData(), description, date, time, host, spaceTitle.constData(),
                       classifier.GetCatHash(), modeName, mode, 0, "Disk Space Usage") ||
      !dialog.AddChart(filesTitle.constData(), description, date, time, host, filesTitle.constData(),
                       classifier.GetCatHash(), modeName, mode, 1, "Number of Files"))
    return 0;
  dialog.FillDialog();
  KVX_DialogRunner::Run(dialog);
  return 1;
}

void KVX_SizeReportsDlg::ViewChartExtensions() { ViewDiskUsageChart(100, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartAttributes() { ViewDiskUsageChart(115, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartFileSize() { ViewDiskUsageChart(102, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartFileTypes() { ViewDiskUsageChart(101, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartCreationYear() { ViewDiskUsageChart(117, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartModificationYear() { ViewDiskUsageChart(118, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartLastAccessYear() { ViewDiskUsageChart(119, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartCreationWDay() { ViewDiskUsageChart(130, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartModificationWDay() { ViewDiskUsageChart(131, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartLastAccessWDay() { ViewDiskUsageChart(132, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartCreationHour() { ViewDiskUsageChart(121, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartModificationHour() { ViewDiskUsageChart(122, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartLastAccessHour() { ViewDiskUsageChart(123, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartUsers() { ViewDiskUsageChart(103, nullptr, nullptr); }
void KVX_SizeReportsDlg::ViewChartGroups() { ViewDiskUsageChart(124, nullptr, nullptr); }

void KVX_SizeReportsDlg::ViewCustomChart() {
  KVX_SearchRuleList rules(m_userConfig);
  KVX_CustomChartDlg dialog(this, m_config, m_userConfig, m_options, &rules);
  if (!dialog.FillDialog()) return;
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  uint32_t chartMode = 0;
  uint32_t filterMode = 0;
  char description[260] = {};
  if (!dialog.GetData(&chartMode, &filterMode, description, sizeof description)) return;
  const int filled = filterMode != 0
                         ? rules.InitEx(m_config, m_userConfig, m_options, filterMode, description, sizeof description)
                         : rules.Init(m_config, m_userConfig, m_options);
  if (!filled) return;
  ViewDiskUsageChart(chartMode, &rules, description);
}

namespace {

// Space per host (133) or share (134) of the files a filter mode picks.
void ViewSpaceBy(KVX_SizeReportsDlg* dialog, uint32_t mode, QAction* action, KVP_Config* config,
                 KVX_SizeConfigUser* user, KVX_ConfigObj* options) {
  if (action == nullptr) return;
  KVX_SearchRuleList rules(user);
  char description[260] = {};
  if (!rules.InitEx(config, user, options, action->data().toUInt(), description, sizeof description)) return;
  dialog->ViewDiskUsageChart(mode, &rules, description);
}

}  // namespace

void KVX_SizeReportsDlg::ViewSpaceByHostMenuTriggered(QAction* action) {
  ViewSpaceBy(this, 133, action, m_config, m_userConfig, m_options);
}

void KVX_SizeReportsDlg::ViewSpaceByShareMenuTriggered(QAction* action) {
  ViewSpaceBy(this, 134, action, m_config, m_userConfig, m_options);
}

// ---- hosts, users and history ----

int KVX_SizeReportsDlg::AnalyzeReportView(uint32_t analysis) {
  static const char* const kActions[] = {"analyze the disk space usage per host",
                                         "analyze the disk space usage per user",
                                         "analyze the disk space usage history"};
  if (analysis > 2) return 0;
  // A server gone (or one that does not answer) is said, as Open says it;
  // the browser stays, to analyze again once the server is back.
  auto fail = [&] {
    SayServerFailure(kActions[analysis]);
    return 0;
  };
  if (!LinkUp()) return fail();
  // The filter row, not the selection, picks the reports.
  const uint32_t field = m_filterField != nullptr ? m_filterField->currentData().toUInt() : 1;
  const uint32_t match = m_filterOperator != nullptr ? m_filterOperator->currentData().toUInt() : 3;
  const QByteArray value = m_filterValue != nullptr ? m_filterValue->text().toUtf8() : QByteArray();
  KVX_SizeReportView view(nullptr, 0);
  uint32_t viewId = 0;
  if (!m_server->AddReportView(0, value.isEmpty() ? 0 : 1, field, match, value.constData(), &viewId)) return fail();
  if (!m_server->AnalyzeReports(viewId, analysis)) {
    m_server->DeleteReportView(viewId);
    return fail();
  }
  if (!m_server->GetReportView(viewId, &view)) {
    m_server->DeleteReportView(viewId);
    return fail();
  }
  // The local view is a whole copy: the server's goes before the chart opens.
  m_server->DeleteReportView(viewId);
  if (analysis == 0) {
    KVX_SizeHostsDlg dialog(this, m_config, m_userConfig, &view);
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
  } else if (analysis == 1) {
    KVX_SizeUsersDlg dialog(this, m_config, m_userConfig, &view);
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
  } else {
    KVX_SizeHistoryDlg dialog(this, m_config, m_userConfig, &view);
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
  }
  return 1;
}

int KVX_SizeReportsDlg::AnalyzeHosts() { return AnalyzeReportView(0); }
int KVX_SizeReportsDlg::AnalyzeUsers() { return AnalyzeReportView(1); }
int KVX_SizeReportsDlg::AnalyzeHistory() { return AnalyzeReportView(2); }
