/*
 * Keeps the directories with the most disk space in a bounded list and saves that list as HTML,
 * text, CSV, PDF or an Excel workbook. A StartProcess method stores its source, one loaded tree or
 * a list of reports reached through a client or a manager, and starts the thread; the walk then
 * offers the directories below a tree's root to AddDir. The list runs from the smallest at the
 * head to the largest at the tail: additions compare and evict at the head, while the savers walk
 * back from the tail to put the largest first.
 */
#include "libqvcore/reports/KVX_SizeDirList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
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
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

const char* ProductName(KVP_Config* config) {
  return KVP_GetProductName(config != nullptr ? config->GetProductType() : KVP_PRODUCT_TYPE);
}

}  // namespace

KVX_SizeDirList::KVX_SizeDirList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options)
    : KVX_SizeTopList("KVX_SizeDirList", config, userConfig, options) {}

KVX_SizeDirList::~KVX_SizeDirList() {
  // StopAll only asks the thread to end. The list may be freed only after the wait, as the thread
  // could still be adding to it.
  StopAll();
  Wait(KVX_INFINITE);
  ClearAll();
}

int KVX_SizeDirList::StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max) {
  if (IsRunning()) return 0;
  // The report and the tree are kept as pointers and must stay loaded until the run has ended. A
  // null tree stands for the whole tree of the report.
  m_report = report;
  m_tree = tree;
  m_sourceMode = 0;
  m_maxDirs = max;
  return StartThread("Please Wait, Analyzing Directories ...");
}

int KVX_SizeDirList::StartProcess(KVX_QuorvellaClient* iface, KVX_List<KVX_SizeReportInfo*>* reports,
                                  uint32_t max) {
  if (IsRunning()) return 0;
  m_interface = iface;
  m_reportList = reports;
  // The source mode tells where the reports come from: 0 the one report above, 1 the client, 2 the
  // manager. The single report and tree are set to null, so that nothing of an earlier run in mode
  // 0 is left behind.
  m_sourceMode = 1;
  m_report = nullptr;
  m_tree = nullptr;
  m_maxDirs = max;
  return StartThread("Please Wait, Analyzing Directories ...");
}

int KVX_SizeDirList::StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports,
                                  uint32_t max) {
  if (IsRunning()) return 0;
  m_manager = manager;
  m_reportList = reports;
  m_sourceMode = 2;
  m_report = nullptr;
  m_tree = nullptr;
  m_maxDirs = max;
  return StartThread("Please Wait, Analyzing Directories ...");
}

int KVX_SizeDirList::ClearAll() {
  // The list holds plain pointers to records from malloc, so each is freed before the items that
  // lead to it are dropped. No run may be active here.
  for (auto* item = m_dirs.GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  m_dirs.Clear();
  m_maxSpace = 0;
  m_totalSpace = 0;
  m_processedReports = 0;
  m_reportsProgress.store(0);
  m_ownerProgress.store(0);
  m_processStatus.store(kStatusIdle);
  m_report = nullptr;
  m_reportList = nullptr;
  return 1;
}

int KVX_SizeDirList::StopAll() {
  // The status goes to idle at once, even if the thread needs a moment longer to end; whoever
  // needs it gone must also call Wait, as the destructor does.
  if (m_processStatus.load() == kStatusRunning) Unlock(__FILE__);
  m_processStatus.store(kStatusIdle);
  return 1;
}

tagKVX_SIZE_DIR* KVX_SizeDirList::CreateDirObject(const char* path, const char* owner, uint64_t space,
                                                  uint32_t files, uint64_t created, uint64_t modified) {
  const size_t length = strlen(path);
  // Record and path share one block, so a single free releases both. For the path "/data" that is
  // the size of the record plus 6 bytes, the last for the terminating zero, and the path begins
  // right behind the record.
  auto* dir = static_cast<tagKVX_SIZE_DIR*>(malloc(sizeof(tagKVX_SIZE_DIR) + length + 1));
  if (dir == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::CreateDirObject: Cannot alloc memory buffer");
    return nullptr;
  }
  dir->path = reinterpret_cast<char*>(dir + 1);
  memcpy(dir->path, path, length + 1);
  CopyOwner(dir->owner, owner);
  dir->files = files;
  dir->space = space;
  dir->created = created;
  dir->modified = modified;
  return dir;
}

namespace {

// 1 when path lies below the directory outer.
bool IsInside(const char* path, const char* outer) {
  const size_t length = strlen(outer);
  if (strncmp(path, outer, length) != 0) return false;
  // The character after the common part decides: "/data/logs" lies inside "/data", but "/database"
  // does not, and neither does "/data" itself. An outer path that ends in a slash, such as "/",
  // has its separator already, so there any further character is enough.
  return length > 0 && outer[length - 1] == '/' ? path[length] != 0 : path[length] == '/';
}

}  // namespace

int KVX_SizeDirList::AddDir(const char* path, const char* owner, uint64_t space, uint32_t files,
                            uint64_t created, uint64_t modified) {
  // Raised for every directory offered, including those that get no place in the list.
  if (space > m_maxSpace) m_maxSpace = space;
  // A maximum of 0 is taken as 1, so the list can always hold the largest directory.
  const uint32_t limit = m_maxDirs == 0 ? 1 : m_maxDirs;
  auto* head = m_dirs.GetHead();
  // The head is the smallest record kept, so one comparison settles a full list. With places for
  // three and 10, 20 and 30 in them, a directory of 10 is turned away and one of 15 goes on. Being
  // turned away is no error, hence the 1.
  if (m_dirs.Count() >= limit && head != nullptr && head->GetPayload()->space >= space) return 1;
  // A directory holding nothing but one subdirectory has its totals: of such
  // a chain at the largest end only the outer one takes a place (the walk
  // meets it first), so a deep chain there leaves the other places to other
  // directories. Below the largest end nested directories of equal totals
  // are each listed, as DoProcessReport leaves them.
  auto* tail = m_dirs.GetTail();
  if (tail != nullptr && tail->GetPayload()->space == space) {
    // Goes back from the tail through the records that share the largest space. If "/data" is kept
    // with 500 bytes in 7 files, "/data/only" with the same two totals is dropped here; with 6
    // files it would get a place of its own.
    for (auto* item = tail; item != nullptr && item->GetPayload()->space == space; item = item->GetPrev()) {
      const tagKVX_SIZE_DIR* kept = item->GetPayload();
      if (kept->files == files && IsInside(path, kept->path)) return 1;
    }
  }
  tagKVX_SIZE_DIR* dir = CreateDirObject(path, owner, space, files, created, modified);
  if (dir == nullptr) return 0;
  if (!InsertByKey(&m_dirs, dir, [](const tagKVX_SIZE_DIR* d) { return d->space; }, "KVX_SizeDirList::AddDir"))
    return 0;
  // The list is one over its limit for a moment: 10, 15, 20 and 30 with three places, and the 10
  // goes. The new record is never the one removed, because a full list lets in only what is larger
  // than its head.
  if (m_dirs.Count() > limit) {
    // The pointer is taken before the item is deleted, since the record can be reached only
    // through it.
    tagKVX_SIZE_DIR* smallest = m_dirs.GetHead()->GetPayload();
    m_dirs.DeleteHeadItem();
    free(smallest);
  }
  return 1;
}

// Visits a directory before its subdirectories, so an outer directory is offered ahead of those it
// holds. The call for the root passes a null entry: the root is not listed itself, only what lies
// below it. The recursion goes as deep as the directories are nested.
int KVX_SizeDirList::ProcessSizeTree(KVX_SizeReport* report, tagKVX_SIZE_LIST_ITEM* entry, KVX_SizeTree* tree) {
  if (entry != nullptr) {
    const uint64_t space = tree->GetTotalSpace();
    auto* head = m_dirs.GetHead();
    const uint32_t limit = m_maxDirs == 0 ? 1 : m_maxDirs;
    // The same test as in AddDir, made early because building the path and finding the owner are
    // the costly steps and most directories of a large tree fail here.
    if (m_dirs.Count() >= limit && head != nullptr && head->GetPayload()->space >= space) {
      // Cannot enter the list: only the largest size seen moves, no path is built.
      if (space > m_maxSpace) m_maxSpace = space;
    } else {
      // One path buffer serves every level of the recursion. That works because AddDir copies the
      // path into its record before the walk goes deeper.
      uint32_t length = 0;
      // A path that does not fit is skipped with its subtree, never cut.
      if (!tree->BuildFullName(m_pathBuffer, sizeof(m_pathBuffer), &length)) return 0;
      // The name stays empty when the entry has no owner id or the report's user list does not
      // know it; the savers then print "---".
      const char* owner = "";
      KVX_UserInfo* info = nullptr;
      if (entry->owner != 0 && report != nullptr && report->GetUserList()->GetUserInfo(entry->owner, &info) &&
          info != nullptr)
        owner = info->GetUserName();
      if (!AddDir(m_pathBuffer, owner, space, tree->GetTotalFiles(), entry->dates.creation,
                  entry->dates.modification))
        return 0;
    }
  }
  // The results of the subtrees are not collected, so a path that does not fit costs its own
  // branch while its neighbours are still walked.
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next)
    if (item->subtree != nullptr) ProcessSizeTree(report, item, item->subtree);
  return 1;
}

int KVX_SizeDirList::DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree) {
  if (report == nullptr) return 0;
  KVX_SizeTree* root = tree != nullptr ? tree : report->GetSizeTree();
  // With a null entry this call always returns 1, so there is no result to test.
  ProcessSizeTree(report, nullptr, root);
  // A directory holding nothing but one subdirectory has that subdirectory's
  // totals: among the largest records of equal totals keep only the outer
  // one. Unrelated directories of equal totals both stay.
  const auto inside = IsInside;
  // Compares the two largest records until they differ or are unrelated. With "/a", "/a/b" and
  // "/a/b/c" of equal totals at the end, two rounds leave "/a". Both orders are tested, since
  // either of the two may be the inner one. AddDir sees only what is already listed, so an inner
  // directory that came first, say from an earlier report, is caught here.
  while (m_dirs.Count() > 1) {
    auto* tail = m_dirs.GetTail();
    auto* before = tail->GetPrev();
    const tagKVX_SIZE_DIR* last = tail->GetPayload();
    const tagKVX_SIZE_DIR* other = before->GetPayload();
    if (last->space != other->space || last->files != other->files) break;
    auto* removed = inside(last->path, other->path) ? tail : inside(other->path, last->path) ? before : nullptr;
    if (removed == nullptr) break;
    tagKVX_SIZE_DIR* record = removed->GetPayload();
    m_dirs.DeleteListItem(removed);
    free(record);
  }
  // This sum is the base of the percentages. It grows with every report processed, so a share is
  // one of all the reports together; when a tree was given, only that tree's space counts.
  KVX_SatAddTo(&m_totalSpace, tree != nullptr ? tree->GetTotalSpace() : report->GetTotalSpace());
  ++m_processedReports;
  return 1;
}

int KVX_SizeDirList::DoUpdateUserNames() {
  return LookUpOwners(&m_dirs, "Please Wait, Analyzing Directories ...");
}

int KVX_SizeDirList::DoProcessSingleReport() {
  if (!DoProcessReport(m_report, m_tree)) return 0;
  // Runs after the list is final, so names are looked up only for the directories that were kept.
  // Its result does not matter: a name not found leaves a usable list.
  DoUpdateUserNames();
  return 1;
}

// ---- Saving ----

double KVX_SizeDirList::PercentOf(uint64_t space) const { return Share(space, m_totalSpace); }

void KVX_SizeDirList::BuildTitle(char* title, size_t size) const {
  snprintf(title, size, "%s Top Directories Report",
           KVP_GetFamilyNameEx(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE));
}

int KVX_SizeDirList::SaveReportHtml(const char* fileName) {
  const char* where = "KVX_SizeDirList::SaveReportHtml";
  KVX_AtomicFile file;
  if (!HasData(m_dirs.Count(), where) || !OpenFile(&file, fileName, where)) return 0;
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  if (!WriteHtmlTop(&file, m_config, title, "dirs",
                    "<tr><th>Directory</th><th width='84px'>User Name</th><th width='80px'>File Count</th>"
                    "<th width='80px'>Disk Space</th></tr>"))
    return 0;
  char size[64];
  uint32_t row = 0;
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    // Rows 0, 2, 4 and so on get the class for the shaded lines. Paths and user names are escaped,
    // as they may hold characters such as < or &.
    const std::string line = std::string("<tr") + (row % 2 == 0 ? " class='er'" : "") + "><td>" +
                             KVX_FormatHtmlString(dir->path) + "</td><td>" +
                             KVX_FormatHtmlString(dir->owner[0] != 0 ? dir->owner : "---") + "</td><td>" +
                             std::to_string(dir->files) + "</td><td>" +
                             KVX_FormatSize(dir->space, size, sizeof(size)) + "</td>";
    if (!file.WriteLine(line)) return 0;
  }
  uint32_t error = 0;
  // The commit comes last, after every row and the closing part have been written; each failure
  // before it returns without committing.
  if (!file.WriteLine("</table>") || !WriteHtmlTailer(&file) || !file.Commit(&error)) return 0;
  return 1;
}

int KVX_SizeDirList::SaveReportText(const char* fileName) {
  const char* where = "KVX_SizeDirList::SaveReportText";
  KVX_AtomicFile file;
  if (!HasData(m_dirs.Count(), where) || !OpenFile(&file, fileName, where)) return 0;
  char size[64];
  // Both times are arguments of one snprintf call, so each needs a buffer of its own.
  char created[64];
  char modified[64];
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    char line[KVX_PATH_SIZE + 512];
    const int length = snprintf(line, sizeof(line),
                                "Disk Space: %-12s, Files: %-10" PRIu32 ", Created: %s, Modified: %s, User: %-16s - %s\r\n",
                                KVX_FormatSize(dir->space, size, sizeof(size)), dir->files,
                                KVX_FormatAbsTime(dir->created, created, sizeof(created)),
                                KVX_FormatAbsTime(dir->modified, modified, sizeof(modified)),
                                dir->owner[0] != 0 ? dir->owner : "---", dir->path);
    // snprintf returns the length the full line would have had, which can be more than the buffer
    // holds. The write is then limited to the characters really there, one less than the buffer
    // because of the terminating zero.
    if (length < 0 || !file.Write(line, static_cast<size_t>(length) < sizeof(line) ? length : sizeof(line) - 1)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportText: Cannot write file - %s", fileName);
      return 0;
    }
  }
  uint32_t error = 0;
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportText: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeDirList::SaveReportCsv(const char* fileName) {
  const char* where = "KVX_SizeDirList::SaveReportCsv";
  KVX_AtomicFile file;
  if (!HasData(m_dirs.Count(), where) || !OpenFile(&file, fileName, where)) return 0;
  char created[64];
  char modified[64];
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    // The columns are bytes, files, created, modified, user and path, with no heading row. Space
    // is the exact byte count, not the rounded size of the HTML and text reports. Only the user
    // and the path go through the CSV formatter, as they can contain commas or quotes.
    const std::string line = std::to_string(dir->space) + "," + std::to_string(dir->files) + "," +
                             KVX_FormatAbsTime(dir->created, created, sizeof(created)) + "," +
                             KVX_FormatAbsTime(dir->modified, modified, sizeof(modified)) + "," +
                             KVX_FormatCsvField(dir->owner[0] != 0 ? dir->owner : "---") + "," +
                             KVX_FormatCsvField(dir->path) + "\r\n";
    if (!file.Write(line.data(), line.size())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportCsv: Cannot write file - %s", fileName);
      return 0;
    }
  }
  uint32_t error = 0;
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportCsv: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeDirList::SaveReportPdf(const char* fileName) {
  const char* where = "KVX_SizeDirList::SaveReportPdf";
  if (!HasData(m_dirs.Count(), where)) return 0;
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  KVX_PdfDocument doc;
  if (!InitPdf(&doc, m_config, m_userConfig, title, "Disk Space Analysis, Disk Space Usage, Top Directories Report",
               where))
    return 0;
  KVX_PdfTable table(&doc, title, 1);
  // Every row below must add its cells in exactly this order, one for each column; a new column
  // needs a cell in the loop as well.
  static const tagKVX_TOP_COLUMN kColumns[] = {
      {0, "Directory"}, {80, "User Name"}, {60, "File Count"}, {74, "Disk Space"}, {76, "Disk Space (%)"}};
  if (!OpenPdfTable(&table, kColumns, sizeof(kColumns) / sizeof(kColumns[0]), where)) return 0;
  char size[64];
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    if (!table.OpenRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot open PDF table row.");
      return 0;
    }
    if (!table.AddDataText(dir->path)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot add directory name");
      return 0;
    }
    if (!table.AddDataText(dir->owner[0] != 0 ? dir->owner : "---")) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot add directory owner");
      return 0;
    }
    if (!table.AddDataString("%" PRIu32, dir->files)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot add directory file count");
      return 0;
    }
    // The size text and the bar with the share fill the last two columns, so they are added
    // together and share one error message.
    if (!table.AddDataText(KVX_FormatSize(dir->space, size, sizeof(size))) ||
        !table.AddDataProgress(60, PercentOf(dir->space))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot add directory disk space");
      return 0;
    }
    if (!table.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot close PDF table row");
      return 0;
    }
  }
  return SavePdf(&doc, &table, fileName, where);
}

int KVX_SizeDirList::SaveReportXls(const char* fileName) {
  const char* where = "KVX_SizeDirList::SaveReportXls";
  KVX_AtomicFile file;
  tagKVX_TOP_FORMATS formats;
  lxw_worksheet* sheet = nullptr;
  lxw_workbook* workbook =
      OpenWorkbook(&file, fileName, "Top Directories", m_config, "KVX_SizeDirList", where, &formats, &sheet);
  if (workbook == nullptr) return 0;
  // Rows and columns count from 0 here: column 0 is a narrow margin, 1 to 6 are the short fields
  // and 7 is the wide one for the path.
  KVX_Xlsx().worksheet_set_column(sheet, 0, 0, 3, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 1, 6, 20, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 7, 7, 120, nullptr);
  char text[KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "%s - Top Directories Report", ProductName(m_config));
  KVX_Xlsx().worksheet_write_string(sheet, 2, 1, text, formats.caption);
  const char* headings[] = {"Disk Space", "Disk Space (%)", "File Count", "Created", "Modified", "User Name",
                            "Directory"};
  // The headings fill B5 to H5, and the data starts in the row right below, index 5. The loop
  // count must match the number of headings.
  for (lxw_col_t c = 0; c < 7; ++c) KVX_Xlsx().worksheet_write_string(sheet, 4, c + 1, headings[c], formats.heading);
  lxw_row_t row = 5;
  char number[64];
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    // The walk ends at the head, so the item without a predecessor is the last row of the table
    // and gets its own format.
    lxw_format* format = item->GetPrev() == nullptr ? formats.lastRow : formats.cell;
    // Sizes and counts are written as text cells: every digit is kept, but a sum formula in the
    // sheet passes over them.
    KVX_Xlsx().worksheet_write_string(sheet, row, 1, std::to_string(dir->space).c_str(), format);
    // The one buffer is filled again for the two times below, which works because the library
    // keeps its own copy of each string.
    KVX_Xlsx().worksheet_write_string(sheet, row, 2, KVX_FormatPercent(PercentOf(dir->space), number, sizeof(number)),
                                      format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 3, std::to_string(dir->files).c_str(), format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 4, KVX_FormatAbsTime(dir->created, number, sizeof(number)), format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 5, KVX_FormatAbsTime(dir->modified, number, sizeof(number)), format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 6, dir->owner[0] != 0 ? dir->owner : "---", format);
    KVX_Xlsx().worksheet_write_string(sheet, row, 7, dir->path, format);
  }
  return CloseWorkbook(workbook, &file, fileName, where);
}
