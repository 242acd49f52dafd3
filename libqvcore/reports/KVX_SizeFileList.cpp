/*
 * Collects the largest files of one or more size reports, filtered by rules if there are any, and
 * writes them as HTML, text, CSV, PDF or XLSX. A StartProcess overload stores its inputs and
 * starts the worker thread; DoProcessReport walks a tree through ProcessSizeTree, which hands each
 * file to AddFile. All reports feed the same m_files, ordered by size with the smallest at the
 * head, so results merge until ClearAll. The savers walk from the tail to print the largest first,
 * and their percentages are shares of the listed files, not of the report.
 */
#include "libqvcore/reports/KVX_SizeFileList.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/cls/KVX_FillSizeItemTask.h"

const char* KVX_QvcGetTopFilesModeDescr(uint32_t mode) {
  static const char* const kTitles[] = {"Files Created or Modified Today",
                                        "Files Created or Modified This Week",
                                        "Files Created or Modified This Month",
                                        "Files Created or Modified This Year",
                                        "Files Accessed More Than 1 Year Ago",
                                        "Files Accessed More Than 3 Years Ago",
                                        "Files Accessed More Than 5 Years Ago",
                                        "Images, Graphics and Picture Files",
                                        "Documents, Books and Help Files",
                                        "Music, Audio and Sound Files",
                                        "Movies, Clips and Video Files",
                                        "Archives, Packages and Backup Files"};
  // Titles start at mode 2, so mode 2 reads index 0 and mode 13 reads index 11. Any other mode
  // gives an empty string, never null.
  return mode >= 2 && mode <= 13 ? kTitles[mode - 2] : "";
}

// The task is allocated without throwing and may be null; FilterFile checks for that, and no file
// then passes a rule filter. A null title becomes empty, which makes BuildTitle use its general
// wording.
KVX_SizeFileList::KVX_SizeFileList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options,
                                   const char* title)
    : KVX_SizeTopList("KVX_SizeFileList", config, userConfig, options), m_task(new (std::nothrow) KVX_FileTask(1)) {
  KVX_StrnCpy(m_title, title != nullptr ? title : "", sizeof(m_title));
}

// The wait has to come before ClearAll, because the worker inserts into the list whose records
// ClearAll frees.
KVX_SizeFileList::~KVX_SizeFileList() {
  StopAll();
  Wait(KVX_INFINITE);
  ClearAll();
}

// Returns 0 and leaves the stored inputs alone while a run is active, since the worker reads them.
// Everything is set before StartThread for the same reason. The pointers are borrowed: ClearAll
// only drops them, so the caller keeps the objects alive until the thread ends.
int KVX_SizeFileList::StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max, int selectedOnly,
                                   KVX_SearchRuleList* rules) {
  if (IsRunning()) return 0;
  m_report = report;
  m_tree = tree;
  m_selectedOnly = selectedOnly;
  m_rules = rules;
  m_maxFiles = max;
  m_sourceMode = 0;
  return StartThread("Please Wait, Analyzing Files ...");
}

// Source mode 1 takes the reports through the client. The selection filter is switched off here,
// so a setting left by an earlier single-report run does not carry over.
int KVX_SizeFileList::StartProcess(KVX_QuorvellaClient* iface, KVX_List<KVX_SizeReportInfo*>* reports,
                                   uint32_t max, KVX_SearchRuleList* rules) {
  if (IsRunning()) return 0;
  m_interface = iface;
  m_reportList = reports;
  m_selectedOnly = 0;
  m_rules = rules;
  m_maxFiles = max;
  m_sourceMode = 1;
  return StartThread("Please Wait, Analyzing Files ...");
}

// Source mode 2 takes the reports through the local manager; otherwise the same rules hold as for
// the client overload.
int KVX_SizeFileList::StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports,
                                   uint32_t max, KVX_SearchRuleList* rules) {
  if (IsRunning()) return 0;
  m_manager = manager;
  m_reportList = reports;
  m_selectedOnly = 0;
  m_rules = rules;
  m_maxFiles = max;
  m_sourceMode = 2;
  return StartThread("Please Wait, Analyzing Files ...");
}

// Drops the records whose full path equals one of the given paths, byte for byte, and returns how
// many went. The hash set keeps this to one pass over the list however many paths are given.
uint32_t KVX_SizeFileList::RemoveFiles(const std::vector<std::string>& paths) {
  const std::unordered_set<std::string> gone(paths.begin(), paths.end());
  uint32_t removed = 0;
  for (auto* item = m_files.GetHead(); item != nullptr;) {
    // The successor is fetched first, because DeleteListItem removes the node the loop stands on.
    auto* next = item->GetNext();
    tagKVX_SIZE_FILE* file = item->GetPayload();
    if (file != nullptr && gone.count(file->path) != 0) {
      free(file);
      m_files.DeleteListItem(item);
      ++removed;
    }
    item = next;
  }
  return removed;
}

// Frees the records before the nodes that point to them. One free per record is enough, since the
// path text lies in the same block. Must not run while the worker is still adding files.
int KVX_SizeFileList::ClearAll() {
  for (auto* item = m_files.GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  m_files.Clear();
  m_maxFileSize = 0;
  m_totalSize = 0;
  m_processedReports = 0;
  m_filesToWalk = 0;
  m_filesWalked = 0;
  m_reportsProgress.store(0);
  m_ownerProgress.store(0);
  m_processStatus.store(kStatusIdle);
  m_report = nullptr;
  m_reportList = nullptr;
  m_rules = nullptr;
  m_dirOf = nullptr;
  return 1;
}

// Unlocks only when the status is not idle, then sets it to idle, so a second call does not unlock
// again.
int KVX_SizeFileList::StopAll() {
  if (m_processStatus.load() != kStatusIdle) Unlock(__FILE__);
  m_processStatus.store(kStatusIdle);
  return 1;
}

// Returns the full path of a directory, or null if it does not fit. The last answer is cached by
// tree pointer, so the files of one directory share a single build. A failure is cached too, and
// an overlong directory is not rebuilt for each of its files.
const char* KVX_SizeFileList::DirPath(KVX_SizeTree* tree) {
  if (m_dirOf != tree) {
    uint32_t length = 0;
    m_dirFits = tree->BuildFullName(m_dirPath, sizeof(m_dirPath), &length);
    m_dirOf = tree;
  }
  return m_dirFits ? m_dirPath : nullptr;
}

// Builds a record in one block, with the path right behind the struct. For "/a/b.txt", 8
// characters long, it allocates the struct plus 9 bytes, the last for the terminator. The record
// comes from malloc and must be released with free.
tagKVX_SIZE_FILE* KVX_SizeFileList::CreateFileObject(const char* path, const char* owner,
                                                     const tagKVX_SIZE_LIST_ITEM* item) {
  const size_t length = strlen(path);
  auto* file = static_cast<tagKVX_SIZE_FILE*>(malloc(sizeof(tagKVX_SIZE_FILE) + length + 1));
  if (file == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::CreateFileObject: Cannot alloc memory buffer");
    return nullptr;
  }
  file->path = reinterpret_cast<char*>(file + 1);
  memcpy(file->path, path, length + 1);
  CopyOwner(file->owner, owner);
  file->size = item->size;
  file->created = item->dates.creation;
  file->modified = item->dates.modification;
  file->accessed = item->dates.access;
  file->measure = 0;
  return file;
}

// Returns 1 only if the rules accept the file. A missing path, a missing task, a mismatch and a
// stop all give 0.
int KVX_SizeFileList::FilterFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, KVX_SearchRuleList* rules) {
  const char* dir = DirPath(tree);
  if (dir == nullptr || m_task == nullptr) return 0;
  // The owner stays empty here: the size filter and the file search fill it.
  KVX_FillSizeItemTask(m_task.get(), dir, item, "");
  uint32_t error = 0;
  // Thousands of patterns may each take long on one name: the rules hear
  // the walk's stop between them.
  if (rules->Evaluate(m_task.get(), m_stop, 0, &error)) return 1;
  // The stop is remembered here because the 0 below looks like a plain mismatch; ProcessSizeTree
  // checks m_stopped right after AddFile returns.
  if (error == KVX_ERR_STOPPED) m_stopped = true;
  return 0;
}

// Polls the stop event without blocking. Once a stop is seen it stays seen until DoProcessReport
// resets the flag, so every level of the recursion unwinds.
bool KVX_SizeFileList::IsStopped() {
  if (!m_stopped && m_stop != nullptr && m_stop->Wait(0) == KVX_WAIT_OK) m_stopped = true;
  return m_stopped;
}

// Keeps the file if it belongs among the largest. Returns 1 also for a file that is skipped; 0
// means that the record could not be created or inserted, and ends the walk of that directory.
int KVX_SizeFileList::AddFile(KVX_SizeReport* report, KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item,
                              KVX_SearchRuleList* rules) {
  const uint64_t size = item->size;
  // Taken before any filtering, so the maximum covers every file offered, including those not
  // kept.
  if (size > m_maxFileSize) m_maxFileSize = size;
  const uint32_t limit = m_maxFiles == 0 ? 1 : m_maxFiles;
  auto* head = m_files.GetHead();
  // The cheap size test comes before the rules and the path work. With a limit of 3 and sizes 5, 8
  // and 9 kept, a file of 4 or 5 is dropped here, as a tie keeps the older entry; a file of 6 goes
  // on.
  if (m_files.Count() >= limit && head != nullptr && head->GetPayload()->size >= size) return 1;
  if (rules != nullptr && !FilterFile(tree, item, rules)) return 1;
  const char* dir = DirPath(tree);
  // A file whose path does not fit is left out alone; its siblings go on.
  if (dir == nullptr) return 1;
  const size_t dirLength = strlen(dir);
  const size_t nameLength = strlen(item->name);
  // A root such as "/" already ends in a slash and must not get a second one.
  const int slash = dirLength > 0 && dir[dirLength - 1] != '/';
  // Equality is rejected as well, because the terminator needs the last byte.
  if (dirLength + slash + nameLength >= sizeof(m_pathBuffer)) return 1;
  memcpy(m_pathBuffer, dir, dirLength);
  if (slash) m_pathBuffer[dirLength] = '/';
  memcpy(m_pathBuffer + dirLength + slash, item->name, nameLength + 1);
  const char* owner = "";
  KVX_UserInfo* info = nullptr;
  // An owner id of 0 or one unknown to the report leaves the name empty; the savers print "---"
  // for it.
  if (item->owner != 0 && report != nullptr && report->GetUserList()->GetUserInfo(item->owner, &info) &&
      info != nullptr)
    owner = info->GetUserName();
  tagKVX_SIZE_FILE* file = CreateFileObject(m_pathBuffer, owner, item);
  if (file == nullptr) return 0;
  file->measure = report != nullptr ? report->GetDscMode() : 0;
  if (!InsertByKey(&m_files, file, [](const tagKVX_SIZE_FILE* f) { return f->size; }, "KVX_SizeFileList::AddFile"))
    return 0;
  KVX_SatAddTo(&m_totalSize, size);
  // The list exceeds the limit by one for a moment, then loses its head. Adding 6 to 5, 8 and 9
  // gives a total of 28, and dropping the 5 leaves 23, so m_totalSize covers the kept files only.
  if (m_files.Count() > limit) {
    tagKVX_SIZE_FILE* smallest = m_files.GetHead()->GetPayload();
    m_files.DeleteHeadItem();
    m_totalSize -= smallest->size;
    free(smallest);
  }
  return 1;
}

// Handles the files of a directory first and its subdirectories afterwards. Mixing the two would
// make DirPath rebuild the parent's path after each descent. A stop returns 1, not an error.
int KVX_SizeFileList::ProcessSizeTree(KVX_SizeReport* report, KVX_SizeTree* tree, KVX_SearchRuleList* rules) {
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next) {
    // The selection applies to files only; the second loop enters subdirectories whether they are
    // selected or not.
    if (item->subtree != nullptr || (m_selectedOnly && !item->selected)) continue;
    if (!AddFile(report, tree, item, rules)) return 0;
    if (m_stopped) return 1;
    // Progress is counted only when a total is known. DoProcessSingleReport sets it; with 0 the
    // progress value is left untouched.
    if (m_filesToWalk != 0) {
      ++m_filesWalked;
      m_reportsProgress.store(Percent(m_filesWalked, m_filesToWalk));
    }
  }
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next) {
    if (IsStopped()) return 1;
    if (item->subtree != nullptr) ProcessSizeTree(report, item->subtree, rules);
  }
  return 1;
}

// Adds one report to the current list without clearing it. A null tree means the whole report, and
// a null stop means the thread's own stop event. A stopped walk still returns 1, keeps the files
// found so far and counts as processed.
int KVX_SizeFileList::DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree, int selectedOnly,
                                      KVX_SearchRuleList* rules, KVX_Event* stop) {
  if (report == nullptr) return 0;
  m_selectedOnly = selectedOnly;
  // The cache compares addresses only, and a tree of the next report may be allocated where an old
  // one was. Resetting it before and after the walk prevents a stale path.
  m_dirOf = nullptr;
  m_stop = stop != nullptr ? stop : GetStopEvent();
  m_stopped = false;
  const int result = IsStopped() ? 1 : ProcessSizeTree(report, tree != nullptr ? tree : report->GetSizeTree(), rules);
  m_stop = nullptr;
  m_dirOf = nullptr;
  if (result) ++m_processedReports;
  return result;
}

int KVX_SizeFileList::DoUpdateUserNames() {
  return LookUpOwners(&m_files, "Please Wait, Analyzing Files ...");
}

// Sets the file total before the walk so that progress can be computed, from the subtree if one
// was given.
int KVX_SizeFileList::DoProcessSingleReport() {
  if (m_report == nullptr) return 0;
  m_filesToWalk = m_tree != nullptr ? m_tree->GetTotalFiles() : m_report->GetTotalFiles();
  m_filesWalked = 0;
  if (!DoProcessReport(m_report, m_tree, m_selectedOnly, m_rules)) return 0;
  // Owners are looked up after the walk, so only files that made the list cost a lookup. The
  // result is not checked: files without a name do not fail the run.
  DoUpdateUserNames();
  return 1;
}

// ---- Saving ----

double KVX_SizeFileList::PercentOf(uint64_t size) const { return Share(size, m_totalSize); }

// Uses the number of files actually listed, not the limit: 37 files found under a limit of 100
// give "Top 37 Files by File Size".
void KVX_SizeFileList::BuildTitle(char* title, size_t size) const {
  if (m_title[0] != 0)
    snprintf(title, size, "Top %" PRIu32 " %s", m_files.Count(), m_title);
  else
    snprintf(title, size, "Top %" PRIu32 " Files by File Size", m_files.Count());
}

int KVX_SizeFileList::SaveReportHtml(const char* fileName) {
  const char* where = "KVX_SizeFileList::SaveReportHtml";
  KVX_AtomicFile file;
  if (!HasData(m_files.Count(), where) || !OpenFile(&file, fileName, where)) return 0;
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  if (!WriteHtmlTop(&file, m_config, title, "files",
                    "<tr><th>File Name</th><th width='148px'>Created</th><th width='148px'>Modified</th>"
                    "<th width='100px'>User Name</th><th width='100px'>File Size</th></tr>"))
    return 0;
  char size[64];
  char created[64];
  char modified[64];
  uint32_t row = 0;
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    // Rows 0, 2, 4 and so on get the shaded class. Path and owner are arbitrary text and go
    // through the HTML formatter; the two dates need separate buffers because both are used in one
    // expression.
    const std::string line = std::string("<tr") + (row % 2 == 0 ? " class='er'" : "") + "><td>" +
                             KVX_FormatHtmlString(f->path) + "</td><td>" +
                             KVX_FormatAbsTime(f->created, created, sizeof(created)) + "</td><td>" +
                             KVX_FormatAbsTime(f->modified, modified, sizeof(modified)) + "</td><td>" +
                             KVX_FormatHtmlString(f->owner[0] != 0 ? f->owner : "---") + "</td><td>" +
                             KVX_FormatSize(f->size, size, sizeof(size)) + "</td>";
    if (!file.WriteLine(line)) return 0;
  }
  uint32_t error = 0;
  if (!file.WriteLine("</table>") || !WriteHtmlTailer(&file) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportHtml: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeFileList::SaveReportText(const char* fileName) {
  const char* where = "KVX_SizeFileList::SaveReportText";
  KVX_AtomicFile file;
  if (!HasData(m_files.Count(), where) || !OpenFile(&file, fileName, where)) return 0;
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  std::string text = std::string(title) + "\r\n";
  char size[64];
  char created[64];
  char modified[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    // Holds only the short fields. The path is appended to the text separately, since it may be
    // longer than this buffer and snprintf would cut it off.
    char line[512];
    snprintf(line, sizeof(line), "Created: %s Modified: %s User: %-16s Size: %-12s ",
             KVX_FormatAbsTime(f->created, created, sizeof(created)),
             KVX_FormatAbsTime(f->modified, modified, sizeof(modified)), f->owner[0] != 0 ? f->owner : "---",
             KVX_FormatSize(f->size, size, sizeof(size)));
    text += line;
    text += f->path;
    text += "\r\n";
  }
  uint32_t error = 0;
  if (!file.Write(text.data(), text.size()) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportText: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

// Writes the title line and then one line per file: created, modified, owner, size, path. The size
// is the plain number, not the formatted text of the other savers, so it can be read back exactly.
int KVX_SizeFileList::SaveReportCsv(const char* fileName) {
  const char* where = "KVX_SizeFileList::SaveReportCsv";
  KVX_AtomicFile file;
  if (!HasData(m_files.Count(), where) || !OpenFile(&file, fileName, where)) return 0;
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  std::string text = std::string(title) + "\r\n";
  char created[64];
  char modified[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    text += std::string(KVX_FormatAbsTime(f->created, created, sizeof(created))) + "," +
            KVX_FormatAbsTime(f->modified, modified, sizeof(modified)) + "," +
            KVX_FormatCsvField(f->owner[0] != 0 ? f->owner : "---") + "," + std::to_string(f->size) + "," +
            KVX_FormatCsvField(f->path) + "\r\n";
  }
  uint32_t error = 0;
  if (!file.Write(text.data(), text.size()) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportCsv: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

// Each row must add its cells in the order of kColumns: path, modified, owner, size, percentage
// bar. Any failed cell abandons the document before SavePdf.
int KVX_SizeFileList::SaveReportPdf(const char* fileName) {
  const char* where = "KVX_SizeFileList::SaveReportPdf";
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  KVX_PdfDocument doc;
  if (!InitPdf(&doc, m_config, m_userConfig, title, "Disk Space Analysis, Disk Space Usage, Top Files Report", where))
    return 0;
  KVX_PdfTable table(&doc, title, 1);
  static const tagKVX_TOP_COLUMN kColumns[] = {
      {0, "File Name"}, {108, "Last Modified"}, {80, "User Name"}, {74, "File Size"}, {76, "File Size (%)"}};
  if (!OpenPdfTable(&table, kColumns, sizeof(kColumns) / sizeof(kColumns[0]), where)) return 0;
  char size[64];
  char modified[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    if (!table.OpenRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot open PDF table row.");
      return 0;
    }
    if (!table.AddDataText(f->path)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot add file name");
      return 0;
    }
    // An empty file, or a list whose largest file is empty, shows 0 without computing a share.
    const double percent = f->size != 0 && m_maxFileSize > 0 ? PercentOf(f->size) : 0.0;
    if (!table.AddDataText(KVX_FormatAbsTime(f->modified, modified, sizeof(modified))) ||
        !table.AddDataText(f->owner[0] != 0 ? f->owner : "---") ||
        !table.AddDataText(KVX_FormatSize(f->size, size, sizeof(size))) || !table.AddDataProgress(60, percent) ||
        !table.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot add file row");
      return 0;
    }
  }
  return SavePdf(&doc, &table, fileName, where);
}

namespace {

// A time that cannot be converted becomes an empty text cell with the same format, so the row
// keeps its look.
void WriteDateCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, uint64_t absTime, lxw_format* format) {
  tagKVX_DATE date = {};
  tagKVX_TIME time = {};
  if (!KVX_ConvertAbsTime(absTime, &date, &time)) {
    KVX_Xlsx().worksheet_write_string(sheet, row, col, "", format);
    return;
  }
  lxw_datetime value = {date.year, date.month, date.day, time.hour, time.minute, static_cast<double>(time.second)};
  KVX_Xlsx().worksheet_write_datetime(sheet, row, col, &value, format);
}

}  // namespace

int KVX_SizeFileList::SaveReportXls(const char* fileName) {
  const char* where = "KVX_SizeFileList::SaveReportXls";
  KVX_AtomicFile file;
  tagKVX_TOP_FORMATS formats;
  lxw_worksheet* sheet = nullptr;
  lxw_workbook* workbook =
      OpenWorkbook(&file, fileName, "Top Files", m_config, "KVX_SizeFileList", where, &formats, &sheet);
  if (workbook == nullptr) return 0;
  const double widths[] = {3, 20, 20, 24, 24, 20, 120};
  // Rows and columns count from 0. Column 0 is a narrow margin and data starts in column 1; the
  // title goes to row 2, headings to row 4 and the first file to row 5, which a spreadsheet shows
  // as row 6.
  for (lxw_col_t c = 0; c < 7; ++c) KVX_Xlsx().worksheet_set_column(sheet, c, c, widths[c], nullptr);
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  KVX_Xlsx().worksheet_write_string(sheet, 2, 1, title, formats.caption);
  const char* headings[] = {"File Size", "File Size (%)", "Created", "Last Modified", "User Name", "File Name"};
  for (lxw_col_t c = 0; c < 6; ++c) KVX_Xlsx().worksheet_write_string(sheet, 4, c + 1, headings[c], formats.heading);
  lxw_row_t row = 5;
  char number[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    // Going from tail to head, the node without a predecessor is the smallest file and the bottom
    // row, which has its own formats.
    const int last = item->GetPrev() == nullptr;
    lxw_format* format = last ? formats.lastRow : formats.cell;
    lxw_format* dateFormat = last ? formats.lastRowDate : formats.dateCell;
    // Written as text, so all digits survive; a numeric cell holds a double, exact only up to
    // 2^53. Spreadsheet formulas that sum numbers will not count these cells.
    KVX_Xlsx().worksheet_write_string(sheet, row, 1, std::to_string(f->size).c_str(), format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 2, KVX_FormatPercent(PercentOf(f->size), number, sizeof(number)),
                                      format);
    WriteDateCell(sheet, row, 3, f->created, dateFormat);
    WriteDateCell(sheet, row, 4, f->modified, dateFormat);
    KVX_Xlsx().worksheet_write_string(sheet, row, 5, f->owner[0] != 0 ? f->owner : "---", format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 6, f->path, format);
  }
  return CloseWorkbook(workbook, &file, fileName, where);
}
