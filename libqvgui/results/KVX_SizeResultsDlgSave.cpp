// Saving and exporting what the results window shows: the report as a
// document or into the reports database, one report per category, the
// category list in seven formats, the clipboard copies of categories and rows, and rows and
// categories appended to a table of the ODBC database.
#include <QApplication>
#include <QClipboard>
#include <QTreeWidgetItemIterator>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_CatExporter.h"
#include "libqvcore/reports/KVX_SizeBatchReporter.h"
#include "libqvgui/database/KVX_DatabaseReporter.h"
#include "libtrestleui/KVX_DatabaseWait.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libqvgui/results/KVX_TopListUtil.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlTableExport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_SaveReportBatchDlg.h"
#include "libtrestleui/KVX_SizeSaveReportDlg.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// DoSaveToDatabase shows this when there is no user object or when that user has ODBC turned off;
// nothing is connected in either case.
const char kOdbcOff[] =
    "In order to enable database export, open the 'Options' dialog\nand specify a valid ODBC data source, user name "
    "and password.";

void Inform(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text);
}

void Warn(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Message", text);
}

// Takes a QString, unlike its two siblings, because the connection error is assembled at run time
// from driver text.
void Critical(QWidget* parent, const QString& text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error", text);
}

// Percentage of total taken by part. A zero on either side gives 0.0, which keeps an empty report
// from dividing by zero. For example, 1024 of 4096 gives 25.0.
double Share(uint64_t part, uint64_t total) {
  return (part == 0 || total == 0) ? 0.0 : static_cast<double>(part) / static_cast<double>(total) * 100.0;
}

// A driver message may echo the connection's attributes: every PWD= value
// goes before it is shown or logged.
std::string BlankPasswords(const char* text) {
  // A null message becomes an empty string, and the loop then never runs.
  std::string out = text != nullptr ? text : "";
  size_t at = 0;
  while (at + 4 <= out.size()) {
    // The key is matched without regard to case, so "pwd=" counts as well. The loop bound
    // guarantees that four characters remain to compare.
    if (strncasecmp(out.c_str() + at, "PWD=", 4) != 0) {
      ++at;
      continue;
    }
    at += 4;
    // The value runs up to the next semicolon, closing brace or line end, or to the end of the
    // text when none follows. "DSN=a;PWD=xyz;UID=b" becomes "DSN=a;PWD=;UID=b". The key itself
    // stays, and scanning resumes at the delimiter, so later occurrences are handled too.
    size_t end = out.find_first_of(";}\r\n", at);
    out.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return out;
}

// The size-view rows selected, in view order.
std::vector<QTreeWidgetItem*> SelectedRows(QTreeWidget* view) {
  std::vector<QTreeWidgetItem*> rows;
  for (QTreeWidgetItemIterator it(view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) rows.push_back(*it);
  return rows;
}

// The category table of the ODBC exports.
const std::vector<KVX_SqlColumn> kCategoryColumns = {{"category", KVX_SQL_COL_TEXT, 256},
                                                     {"fcount", KVX_SQL_COL_INT, 0},
                                                     {"dspace", KVX_SQL_COL_BIGINT, 0},
                                                     {"spercent", KVX_SQL_COL_FLOAT, 0}};
// The row table of the ODBC exports.
const std::vector<KVX_SqlColumn> kRowColumns = {
    {"type", KVX_SQL_COL_TEXT, 16},     {"cdt", KVX_SQL_COL_DATETIME, 0}, {"mdt", KVX_SQL_COL_DATETIME, 0},
    {"adt", KVX_SQL_COL_DATETIME, 0},   {"files", KVX_SQL_COL_INT, 0},    {"space", KVX_SQL_COL_BIGINT, 0},
    {"spercent", KVX_SQL_COL_FLOAT, 0}, {"owner", KVX_SQL_COL_TEXT, 256}, {"name", KVX_SQL_COL_TEXT, 4096}};

}  // namespace

// ---- category exports ----

int KVX_SizeResultsDlg::ExportFileCategories(uint32_t format) {
  // Maps a format number to the file extension and the dialog filter. The same number goes on
  // unchanged to the exporter, and the slots below pass these values, so the three places have to
  // agree. A number without an entry, such as 3, returns 0 before any dialog opens.
  static const struct {
    uint32_t format;
    const char* extension;
    const char* filter;
  } kFormats[] = {{0, "html", "HTML Files (*.html)"}, {1, "txt", "Text Files (*.txt)"},
                  {2, "csv", "CSV Files (*.csv)"},    {5, "xml", "XML Files (*.xml)"},
                  {6, "pdf", "PDF Files (*.pdf)"},    {9, "xlsx", "Excel Files (*.xlsx)"},
                  {14, "json", "JSON Files (*.json)"}};
  const char* extension = nullptr;
  const char* filter = nullptr;
  for (const auto& f : kFormats)
    if (f.format == format) {
      extension = f.extension;
      filter = f.filter;
    }
  if (extension == nullptr) return 0;
  if (m_classifier.GetTotalFiles() == 0) {
    Inform(this, "No file categories to export.");
    return 0;
  }
  // Start folder of the save dialog: the user directory, else the system disk, else an empty
  // string, in which case the suggested path begins at "/".
  char dir[4096];
  if (!KVX_GetUserDir(dir, sizeof(dir)) && !KVX_GetSystemDisk(dir, sizeof(dir))) dir[0] = 0;
  char stamp[260];
  KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "-", "");
  char path[4096 + 600];
  // Only a suggestion for the dialog, made of folder, product family name, time stamp and
  // extension. snprintf cuts an overlong result instead of overrunning the buffer. Without a
  // configuration the compiled-in product type supplies the family name.
  snprintf(path, sizeof(path), "%s/%s File Categories %s.%s", dir,
           KVP_GetFamilyNameEx(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE), stamp,
           extension);
  QString selected = QString::fromUtf8(filter);
  const QString name = KVX_DialogRunner::GetSaveFileName(this, "Save File Categories", QString::fromUtf8(path),
                                                         QString::fromUtf8(filter), &selected);
  // An empty name means the dialog was canceled, so the method leaves without a message.
  if (name.isEmpty()) return 0;
  char file[4096];
  if (!KVX_NormalizePath(name.toUtf8().constData(), file, sizeof(file), 1)) return 0;
  // The exporter gets the totals of the whole classification, the same base the shares are
  // measured against elsewhere in this window.
  KVX_CatExporter exporter(m_config, m_user, nullptr, nullptr, m_classifier.GetTotalFiles(),
                           m_classifier.GetTotalSpace());
  // The description of the classification mode has to be set before ExportCategories runs, since
  // that call does the whole export.
  exporter.SetClsModeDescr(KVP_GetClsModeDescription(m_classifier.GetClsMode()));
  if (!exporter.ExportCategories(m_classifier.GetCatHash(), "Disk Space Per File Category", format, file)) return 0;
  Inform(this, "Operation Successfully Completed");
  return 1;
}

// These slots differ just in the format number. They drop the result, because ExportFileCategories
// does its own reporting to the user.
void KVX_SizeResultsDlg::ClsExportCategoriesHtml() { ExportFileCategories(0); }
void KVX_SizeResultsDlg::ClsExportCategoriesText() { ExportFileCategories(1); }
void KVX_SizeResultsDlg::ClsExportCategoriesCsv() { ExportFileCategories(2); }
void KVX_SizeResultsDlg::ClsExportCategoriesXml() { ExportFileCategories(5); }
void KVX_SizeResultsDlg::ClsExportCategoriesPdf() { ExportFileCategories(6); }
void KVX_SizeResultsDlg::ClsExportCategoriesExcel() { ExportFileCategories(9); }
void KVX_SizeResultsDlg::ClsExportCategoriesJson() { ExportFileCategories(14); }

// ---- clipboards ----

void KVX_SizeResultsDlg::ClsCopyToClipboard() {
  // The current row must also be selected. A row that merely has the focus does not count as a
  // choice.
  QTreeWidgetItem* current = m_clsView->currentItem();
  if (current == nullptr || !current->isSelected()) {
    Inform(this, "Select one or more categories to copy to the clipboard.");
    return;
  }
  // Shares are taken from the total of the whole classification, not of the selection, so the
  // copied percentages need not add up to 100.
  const uint64_t total = m_classifier.GetTotalSpace();
  std::string text;
  for (QTreeWidgetItem* row : SelectedRows(m_clsView)) {
    // The row carries just the text; the numbers come from the classifier's hash, looked up by
    // this name. A row whose name has no record there is skipped.
    const QByteArray name = KVX_NameCell(row, 1);
    tagKVX_CLS_CATEGORY* record = nullptr;
    if (!m_classifier.GetCatHash()->Find(name.constData(), &record) || record == nullptr) continue;
    char line[128];
    // The name is appended separately because its length has no fixed limit, while the numeric
    // part fits easily in 128 bytes. A category with 3 files and 1024 of 4096 bytes yields tab, 3,
    // tab, 1024, tab, 25.0000 and a newline.
    snprintf(line, sizeof(line), "\t%" PRIu32 "\t%" PRIu64 "\t%.4f\n", record->files, record->space,
             Share(record->space, total));
    text += name.constData();
    text += line;
  }
  // Reached with empty text when none of the selected rows had a record; the clipboard then keeps
  // its old content.
  if (text.empty()) {
    Warn(this, "No information to copy to the clipboard.");
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  Inform(this, "Selected categories copied to the clipboard.");
}

// Collects what the copy and export methods need about one row. Returns 0 after logging when the
// row has no entry or its path cannot be built, and the callers then give up the whole operation
// rather than leave out a row. The entry and owner pointers are borrowed from the report's data,
// while the path is written into the structure. m_currentDir must not be null; the callers check
// that first.
int KVX_SizeResultsDlg::RowDetails(QTreeWidgetItem* row, tagKVX_ROW_DETAILS* out) const {
  tagKVX_SIZE_LIST_ITEM* entry = RowEntry(row);
  if (entry == nullptr || !BuildEntryPath(entry, out->path, sizeof(out->path))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access item - %s", KVX_NameCell(row, 1).constData());
    return 0;
  }
  out->entry = entry;
  out->file = row->type() == KVX_SizeView::kFileRow;
  // An entry with a subtree reports the subtree's totals, or its filtered totals while a filter is
  // active. An entry without one counts as a single file with its own size; under a filter its
  // count is the entry's selected value.
  if (entry->subtree != nullptr) {
    out->files = m_filterActive ? entry->subtree->GetFilterFiles() : entry->subtree->GetTotalFiles();
    out->size = m_filterActive ? entry->subtree->GetFilterSpace() : entry->subtree->GetTotalSpace();
  } else {
    out->files = m_filterActive ? entry->selected : 1;
    out->size = entry->size;
  }
  // The percentage is relative to the directory on display, not to the whole report. The base
  // switches to filtered space together with the sizes above: a subtree with 25 filtered bytes in
  // a directory with 100 gives 25.0.
  const uint64_t base = m_filterActive ? m_currentDir->GetFilterSpace() : m_currentDir->GetTotalSpace();
  out->percent = Share(out->size, base);
  // Callers reuse one structure for a series of rows, so the owner is reset here; otherwise a row
  // without a known owner would show the previous row's. It stays null when users are not shown,
  // the owner id is 0 or the user list has no match, and each caller picks its own placeholder.
  out->owner = nullptr;
  KVX_UserInfo* user = nullptr;
  if (m_report->GetShowUsers() && entry->owner != 0 && m_report->GetUserList()->GetUserInfo(entry->owner, &user) &&
      user != nullptr)
    out->owner = user->GetUserName();
  return 1;
}

void KVX_SizeResultsDlg::CopyDetailsToClipboard() {
  int rawSizes = 0;
  char field[64];
  // The option is stored as text. A missing field, "0" or text that does not start with a number
  // leaves sizes formatted; a nonzero number writes plain byte counts.
  if (m_user != nullptr && m_user->GetAdvancedOptions()->GetField("Do Not Format Disk Space in Reports", field, sizeof(field)) &&
      atol(field) != 0)
    rawSizes = 1;
  if (m_currentDir == nullptr) return;
  if (SelectedCurrentRow() == nullptr) {
    Inform(this, "Select one or more files or directories.");
    return;
  }
  std::string text;
  tagKVX_ROW_DETAILS details;
  for (QTreeWidgetItem* row : SelectedRows(m_sizeView)) {
    // One row that cannot be resolved ends the copy here, before the clipboard has been touched.
    if (!RowDetails(row, &details)) return;
    char size[64];
    char percent[64];
    char date[128];
    if (rawSizes)
      snprintf(size, sizeof(size), "%" PRIu64, details.size);
    else
      KVX_FormatSize(details.size, size, sizeof(size));
    KVX_FormatPercent(details.percent, percent, sizeof(percent));
    // Without a user object the date format falls back to 0.
    KVX_FormatAbsTimeEx(details.entry->dates.modification, m_user != nullptr ? m_user->GetReportsDateFormat() : 0, "-", date, sizeof(date));
    // One line per row, tab separated: kind, path, file count, size, percentage, modification date
    // and, when users are shown, the owner.
    text += details.file ? "FILE\t" : "DIR\t";
    text += details.path;
    text += "\t" + std::to_string(details.files) + "\t" + size + "\t" + percent + "\t" + date;
    // Whether the column exists depends on the report and not on the row, so an unknown owner is
    // written as "NA" and the lines keep the same number of columns.
    if (m_report->GetShowUsers()) text += std::string("\t") + (details.owner != nullptr ? details.owner : "NA");
    text += "\n";
  }
  if (text.empty()) {
    Warn(this, "No information to copy to the clipboard.");
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  Inform(this, "Selected information copied to the clipboard.");
}

// Copies the paths built by RowDetails, one per line, rather than the text of the name cells. As
// in the detailed copy, a single failing row cancels the operation.
void KVX_SizeResultsDlg::CopyFileNamesToClipboard() {
  if (m_currentDir == nullptr) return;
  if (SelectedCurrentRow() == nullptr) {
    Inform(this, "Select one or more items to copy to the clipboard.");
    return;
  }
  std::string text;
  tagKVX_ROW_DETAILS details;
  for (QTreeWidgetItem* row : SelectedRows(m_sizeView)) {
    if (!RowDetails(row, &details)) return;
    text += details.path;
    text += "\n";
  }
  if (text.empty()) {
    Warn(this, "No information to copy to the clipboard.");
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  Inform(this, "Selected names copied to the clipboard.");
}

// ---- ODBC table exports ----

void KVX_SizeResultsDlg::ExportToDatabase() {
  if (m_currentDir == nullptr) return;
  if (SelectedCurrentRow() == nullptr) {
    Inform(this, "Select one or more files or directories.");
    return;
  }
  // Copied here: the rows are written on the database step's thread.
  struct Row {
    // Plain values and strings only, with no pointer into the report or the view, so a row stays
    // valid whatever happens to either.
    int file;
    uint64_t created, modified, accessed;
    int64_t files, size;
    double percent;
    std::string owner, path;
  };
  std::vector<Row> rows;
  tagKVX_ROW_DETAILS details;
  for (QTreeWidgetItem* row : SelectedRows(m_sizeView)) {
    if (!RowDetails(row, &details)) return;
    // Owner and path are copied into strings at this point because the next RowDetails call
    // overwrites the structure. The numbers turn signed here, as the table's integer setter is fed
    // int64_t values. An unknown owner is stored as "---".
    rows.push_back({details.file, details.entry->dates.creation, details.entry->dates.modification,
                    details.entry->dates.access, static_cast<int64_t>(details.files),
                    KVX_SatInt64(details.size), details.percent,
                    details.owner != nullptr ? details.owner : "---", details.path});
  }
  uint64_t count = 0;
  // The writer captures the rows by value, so it owns its copy and does not refer to this method's
  // locals. A zero result means the export did not complete, and the method then ends without the
  // success message.
  if (!KVX_TopListExportRows(this, m_config, m_user, m_options, kRowColumns,
                             [rows](KVX_SqlTableExport& table, KVX_DatabaseWait::Step& step) {
                               for (const Row& row : rows) {
                                 // Tested before each row so that an abandoned export stops at the
                                 // next row boundary instead of writing the rest.
                                 if (step.IsGivenUp()) return 0;
                                 // The indexes are positions in kRowColumns, from 0 for type to 8
                                 // for name. Reordering or inserting a column there requires the
                                 // same change here, or values land in the wrong column.
                                 table.SetText(0, row.file ? "FILE" : "DIR");
                                 table.SetDateTime(1, row.created);
                                 table.SetDateTime(2, row.modified);
                                 table.SetDateTime(3, row.accessed);
                                 table.SetInt(4, row.files);
                                 table.SetInt(5, row.size);
                                 table.SetDouble(6, row.percent);
                                 table.SetText(7, row.owner.c_str());
                                 table.SetText(8, row.path.c_str());
                                 // The first row that cannot be added ends the export; later rows
                                 // are not tried.
                                 if (!table.AddRow()) return 0;
                               }
                               return 1;
                             },
                             &count))
    return;
  char text[128];
  // Picks the plural: 1 gives "1 Item Exported", 0 and 5 give "0 Items" and "5 Items".
  snprintf(text, sizeof(text), "%" PRIu64 " Item%s Exported to SQL Database", count, count == 1 ? "" : "s");
  Inform(this, text);
}

void KVX_SizeResultsDlg::ClsExportToDatabase() {
  QTreeWidgetItem* current = m_clsView->currentItem();
  if (current == nullptr || !current->isSelected()) {
    Inform(this, "Select one or more categories to copy to the SQL database.");
    return;
  }
  // Same idea as in ExportToDatabase: values are copied out of the hash on this thread, and the
  // writer works on them alone.
  struct Row {
    std::string name;
    int64_t files, space;
    double share;
  };
  std::vector<Row> rows;
  const uint64_t total = m_classifier.GetTotalSpace();
  for (QTreeWidgetItem* row : SelectedRows(m_clsView)) {
    const QByteArray name = KVX_NameCell(row, 1);
    tagKVX_CLS_CATEGORY* record = nullptr;
    // Categories shown in the view but absent from the hash are left out, as in the clipboard
    // copy.
    if (!m_classifier.GetCatHash()->Find(name.constData(), &record) || record == nullptr) continue;
    rows.push_back({name.constData(), static_cast<int64_t>(record->files), KVX_SatInt64(record->space),
                    Share(record->space, total)});
  }
  uint64_t count = 0;
  if (!KVX_TopListExportRows(this, m_config, m_user, m_options, kCategoryColumns,
                             [rows](KVX_SqlTableExport& table, KVX_DatabaseWait::Step& step) {
                               for (const Row& row : rows) {
                                 if (step.IsGivenUp()) return 0;
                                 // Positions follow kCategoryColumns: name, file count, space,
                                 // share. Both lists have to change together.
                                 table.SetText(0, row.name.c_str());
                                 table.SetInt(1, row.files);
                                 table.SetInt(2, row.space);
                                 table.SetDouble(3, row.share);
                                 if (!table.AddRow()) return 0;
                               }
                               return 1;
                             },
                             &count))
    return;
  Inform(this, "Selected categories exported to the SQL database.");
}

// ---- saving the report ----

void KVX_SizeResultsDlg::SaveReport() {
  if (m_report->GetTotalFiles() == 0) {
    Inform(this,
           "No data to save a disk space analysis report.\nAnalyze one or more directories and try again.");
    return;
  }
  KVX_SizeSaveReportDlg dialog(this, m_config, m_user, 1);
  dialog.InitDialog(m_report);
  uint32_t format = 0;
  uint32_t mode = 0;
  // The dialog is told 4096 bytes, and the 8 extra ones leave room for the ".zip" suffix and its
  // terminator that may be added below.
  char file[4096 + 8] = {};
  if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.GetData(&format, &mode, file, 4096)) return;
  const QByteArray title = dialog.GetTitle().toUtf8();
  // A blank title is replaced by the default one. The title is stored in the report itself, so it
  // stays there after the save.
  m_report->SetReportTitle(title.isEmpty() ? "Disk Space Analysis Report" : title.constData());
  // Restricts the export to the directory on display. Mode 5, or having no current directory,
  // passes null instead; this also clears a tree set by an earlier save.
  m_report->SetExportTree((m_currentDir == nullptr || mode == 5) ? nullptr : m_currentDir);
  int compress = dialog.GetCompress();
  // Formats 3 and 4 are never compressed, whatever the dialog says. Format 4 goes to the database
  // and does not use the file name at all.
  if (format == 3 || format == 4) compress = 0;
  if (compress) {
    const char* dot = strrchr(file, '.');
    const char* slash = strrchr(file, '/');
    // A dot counts as the start of an extension only after the last slash. "/a.zip/report"
    // therefore becomes "/a.zip/report.zip", while "/a/report.ZIP" is left as it is, since case is
    // ignored.
    const bool zip = dot != nullptr && (slash == nullptr || dot > slash) && strcasecmp(dot, ".zip") == 0;
    if (!zip) strcat(file, ".zip");
  }
  if (format == 4)
    DoSaveToDatabase(dialog.GetExportLevels(), static_cast<int>(dialog.GetExportPerLevel()));
  else
    DoSaveReport(file, format, mode, dialog.GetExportLevels(), dialog.GetExportPerLevel(), compress);
}

// Common last stage of the file and database saves. The caller has already started the reporter's
// job and keeps the object alive; this method shows its progress, stops it on each way out and
// turns the final status into 1 for success or 0. The failure text is logged for an unsuccessful
// end, but not for a cancel or a progress dialog that could not start.
int KVX_SizeResultsDlg::RunReporter(KVX_SizeReporter* reporter, const char* failure) {
  KVX_ProgressDlgEx progress(this, reporter, 0, 1);
  if (!progress.StartProcess()) {
    reporter->StopAll();
    return 0;
  }
  KVX_DialogRunner::Run(progress);
  // Read once the dialog has closed and before StopAll, so the decision below rests on how the run
  // ended and not on the effect of stopping it.
  const uint32_t status = reporter->GetProcessStatus();
  // Status 11 is a cancel and gets a message to the user, while status 1, tested further down, is
  // success.
  if (status == 11) {
    reporter->StopAll();
    // A store whose commit had gone says so.
    const char* said = reporter->GetStatusString();
    // Compared by content because the reporter may hand back its own copy of the text. A null
    // string falls through to the ordinary cancel message.
    Inform(this, said != nullptr && strcmp(said, KVX_DatabaseWait::kCanceledWhileCommitting) == 0
                     ? KVX_DatabaseWait::kCanceledWhileCommitting
                     : "Operation Canceled");
    return 0;
  }
  reporter->StopAll();
  if (status == 1) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s", failure);
  return 0;
}

int KVX_SizeResultsDlg::DoSaveReport(const char* file, uint32_t format, uint32_t mode, uint32_t levels,
                                     uint32_t perLevel, int compress) {
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  reporter.SetCompress(compress);
  reporter.SetExportLevels(levels);
  reporter.SetExportPerLevel(perLevel);
  reporter.SetFilterActive(m_filterActive);
  // The hash is split into buckets, some possibly null, so the number of categories is the sum
  // over them. With none, the reporter is left without category data.
  uint32_t categories = 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i)
    if (KVX_List<tagKVX_CLS_CATEGORY*>* bucket = m_classifier.GetCatHash()->GetBucket(i))
      categories += bucket->Count();
  if (categories != 0) {
    // The reporter gets a pointer to the classifier's own hash, which must not be rebuilt until
    // RunReporter has returned.
    reporter.SetCategories(m_classifier.GetCatHash());
    reporter.SetCatSpace(m_classifier.GetTotalSpace());
    reporter.SetCatMode(m_classifier.GetClsMode());
  }
  if (!reporter.StartExport(m_report, format, mode, file)) return 0;
  // Held in a local because RunReporter takes a bare pointer and uses it after the run.
  const std::string failure = std::string("KVX_SizeResultsDlg::DoSaveReport: Cannot save report file - ") + file;
  return RunReporter(&reporter, failure.c_str());
}

// Saves in three stages, each of which can end it: connect, check that the report is not stored
// already, then store it through a reporter under the progress dialog. Returns 1 only if the last
// stage succeeds.
int KVX_SizeResultsDlg::DoSaveToDatabase(uint32_t levels, int perLevel) {
  if (m_user == nullptr || !m_user->GetEnableOdbc()) {
    Inform(this, kOdbcOff);
    return 0;
  }
  const std::string source = m_user->GetOdbcDataSource();
  const std::string login = m_user->GetOdbcUser();
  const std::string password = m_user->GetOdbcPassword();
  // Shared ownership lets the connect step, the lookup and the reporter use one connection, with
  // none of them having to outlive the others.
  auto manager = std::make_shared<KVX_SqlManager>(m_config, m_user, m_options);
  int connected = 0;
  std::string error;
  // Any result other than kEnded means the step did not finish, so connected and error are not
  // consulted.
  if (KVX_DatabaseWait::Connect(this, manager, "Connecting to the reports database (ODBC data source " + source + ")",
                                source, login, password, &connected, &error) != KVX_DatabaseWait::kEnded)
    return 0;
  if (!connected) {
    // Passwords are blanked first, on the raw driver text, before the words are prepared for
    // display; the later conversions never see them.
    Critical(this, "Unable to connect to the specified ODBC data source:\n\n" +
                       KVX_VisibleQText(QString::fromUtf8(KVX_ReaderWords(BlankPasswords(error.c_str()).c_str()).c_str())));
    return 0;
  }
  // What makes the report the same one, copied for the step's thread.
  const std::string date = m_report->GetDate(), time = m_report->GetTime(), host = m_report->GetHostName(),
                    label = m_report->GetStoredLabel(), signature = m_report->GetInputSignature();
  // The numeric time goes into the lookup together with the date and time strings.
  const uint64_t instant = m_report->GetAbsTime();
  int exists = 0;
  if (KVX_DatabaseWait::Run(
          this, manager, "Looking for the report in the reports database (ODBC data source " + source + ")",
          KVX_DatabaseWait::kStatement,
          [date, time, host, label, signature, instant](KVX_SqlManager& db, KVX_DatabaseWait::Step&) {
            // The lookup has to deliver an id, but only whether the report exists matters here.
            uint32_t id = 0;
            return db.IsReportExists(202, date.c_str(), time.c_str(), host.c_str(), label.c_str(), signature.c_str(),
                                     instant, &id);
          },
          &exists) != KVX_DatabaseWait::kEnded)
    return 0;
  // Storing the same report twice is refused, and the user is told why.
  if (exists) {
    Inform(this, "This report is already in the database.");
    return 0;
  }
  // Works on the connection opened above, so the user does not wait for a second login. The export
  // limits must be set before StartProcess.
  KVX_DatabaseReporter reporter(m_config, m_user, m_options, manager);
  reporter.SetExportLevels(levels);
  reporter.SetExportPerLevel(static_cast<uint32_t>(perLevel));
  if (!reporter.StartProcess(manager.get(), m_report, 0xFFFFFFFFu, KVX_REPORTER_MODE_SQL_STORE)) return 0;
  return RunReporter(&reporter, "KVX_SizeResultsDlg::DoSaveToDatabase: Cannot save database report");
}

void KVX_SizeResultsDlg::BatchExportReports() {
  // Taken before the dialog opens, so the filter is built for the mode in which the categories
  // were selected.
  const uint32_t clsMode = ClsCurrentMode();
  // Filled by ClsBuildFilter and then handed to the reporter by pointer. Being declared before the
  // reporter, it is destroyed after it.
  KVX_SearchRuleSet set(m_user);
  if (m_report->GetTotalFiles() == 0) return;
  QTreeWidgetItem* current = m_clsView->currentItem();
  if (current == nullptr || !current->isSelected()) {
    Inform(this, "Please, select one or more file categories.\n");
    return;
  }
  KVX_SaveReportBatchDlg dialog(this, m_config, m_user, "Export Reports", 1);
  uint32_t format = 0;
  uint32_t detail = 0;
  char directory[260] = {};
  if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.GetData(&format, &detail, directory, sizeof(directory))) return;
  // From here on the window's filter rules are changed, so each exit below goes through
  // ClsClearFilters. The returns above leave them untouched.
  m_filterRules.ClearAll();
  if (!ClsBuildFilter(clsMode, &set)) {
    ClsClearFilters();
    return;
  }
  KVX_SizeBatchReporter reporter(m_config, m_user, m_options);
  reporter.SetStatusString("Please Wait, Exporting Reports ...");
  // Prepares the job; the progress dialog below starts it. A failure here is logged and the
  // filters are cleared before leaving.
  if (!reporter.SaveReports(m_report, format, detail, &set, directory)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeResultsDlg::BatchExportReports: Cannot start export operation");
    ClsClearFilters();
    return;
  }
  KVX_ProgressDlgEx progress(this, &reporter, 1, 1);
  // If the process cannot start, the dialog is skipped and the status check below decides what
  // gets logged.
  if (progress.StartProcess()) KVX_DialogRunner::Run(progress);
  const uint32_t status = reporter.GetProcessStatus();
  if (status == 11) {
    // Stopped before the message box, so no work goes on while the user reads it. The common
    // StopAll below then runs a second time on this path.
    reporter.StopAll();
    Inform(this, "Operation Canceled");
  } else if (status != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeResultsDlg::BatchExportReports: Cannot export reports (ERR:%" PRIu32 ")",
               reporter.GetStatusCode());
  }
  reporter.StopAll();
  ClsClearFilters();
}
