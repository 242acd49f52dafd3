#include "libqvcore/reports/KVX_SizeFileList.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PdfDocument.h"
#include "libplinth/KVX_PdfTable.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/model/KVP_Config.h"
#include "libqvcore/model/KVP_Product.h"
#include "libqvcore/model/KVX_FileTask.h"
#include "libqvcore/model/KVX_SearchRuleList.h"
#include "libqvcore/model/KVX_SizeConfigUser.h"
#include "libqvcore/model/KVX_SizeReport.h"
#include "libqvcore/model/KVX_SizeTree.h"
#include "libqvcore/model/KVX_UserInfo.h"
#include "libqvcore/model/KVX_UserList.h"
#include "libqvcore/protocol/KVX_QuorvellaInterface.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/cls/KVX_FillSizeItemTask.h"

namespace {

uint32_t Percent(uint32_t done, uint32_t total) {
  return total == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(done) / total * 100.0);
}

const char* ProductName(KVP_Config* config) {
  return KVP_GetProductName(config != nullptr ? config->GetProductType() : KVP_PRODUCT_TYPE);
}

}  // namespace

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
  return mode >= 2 && mode <= 13 ? kTitles[mode - 2] : "";
}

KVX_SizeFileList::KVX_SizeFileList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options,
                                   const char* title)
    : m_config(config), m_userConfig(userConfig), m_options(options), m_task(new (std::nothrow) KVX_FileTask(1)) {
  KVX_StrnCpy(m_title, title != nullptr ? title : "", sizeof(m_title));
}

KVX_SizeFileList::~KVX_SizeFileList() {
  StopAll();
  Wait(KVX_INFINITE);
  ClearAll();
}

void KVX_SizeFileList::SetStatusString(uint32_t code, const char* format, ...) {
  char text[KVX_NAME_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_textLock);
  KVX_StrnCpy(m_statusText, text, sizeof(m_statusText));
  m_repStatus.store(code);
}

const char* KVX_SizeFileList::GetStatusString() const {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusText, sizeof(copy));
  return copy;
}

uint32_t KVX_SizeFileList::GetProgress() const {
  const uint32_t first = m_firstProgress.load();
  return first != 0 ? (first + m_ownerProgress.load()) / 2 : m_ownerProgress.load();
}

int KVX_SizeFileList::StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max, int selectedOnly,
                                   KVX_SearchRuleList* rules) {
  if (m_processStatus.load() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::StartProcess: already running.");
    return 0;
  }
  m_report = report;
  m_tree = tree;
  m_selectedOnly = selectedOnly;
  m_rules = rules;
  m_maxFiles = max;
  m_sourceMode = 0;
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "Please Wait, Analyzing Files ...");
  return 1;
}

int KVX_SizeFileList::StartProcess(KVX_QuorvellaInterface* iface, KVX_List<KVX_SizeReportInfo*>* reports,
                                   uint32_t max, KVX_SearchRuleList* rules) {
  if (m_processStatus.load() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::StartProcess: already running.");
    return 0;
  }
  m_interface = iface;
  m_reportList = reports;
  m_selectedOnly = 0;
  m_rules = rules;
  m_maxFiles = max;
  m_sourceMode = 1;
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "Please Wait, Analyzing Files ...");
  return 1;
}

int KVX_SizeFileList::StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports,
                                   uint32_t max, KVX_SearchRuleList* rules) {
  if (m_processStatus.load() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::StartProcess: already running.");
    return 0;
  }
  m_manager = manager;
  m_reportList = reports;
  m_selectedOnly = 0;
  m_rules = rules;
  m_maxFiles = max;
  m_sourceMode = 2;
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "Please Wait, Analyzing Files ...");
  return 1;
}

int KVX_SizeFileList::ClearAll() {
  for (auto* item = m_files.GetHead(); item != nullptr; item = item->GetNext()) free(item->GetPayload());
  m_files.Clear();
  m_maxFileSize = 0;
  m_totalSize = 0;
  m_processedReports = 0;
  m_filesToWalk = 0;
  m_filesWalked = 0;
  m_firstProgress.store(0);
  m_ownerProgress.store(0);
  m_processStatus.store(kStatusIdle);
  m_report = nullptr;
  m_reportList = nullptr;
  m_rules = nullptr;
  m_dirOf = nullptr;
  return 1;
}

int KVX_SizeFileList::StopAll() {
  if (m_processStatus.load() != kStatusIdle) Unlock(__FILE__);
  m_processStatus.store(kStatusIdle);
  return 1;
}

const char* KVX_SizeFileList::DirPath(KVX_SizeTree* tree) {
  if (m_dirOf != tree) {
    uint32_t length = 0;
    m_dirFits = tree->BuildFullName(m_dirPath, sizeof(m_dirPath), &length);
    m_dirOf = tree;
  }
  return m_dirFits ? m_dirPath : nullptr;
}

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
  KVX_SizeDirList::CopyOwner(file->owner, owner);
  file->size = item->size;
  file->created = item->dates.creation;
  file->modified = item->dates.modification;
  file->accessed = item->dates.access;
  return file;
}

int KVX_SizeFileList::FilterFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, KVX_SearchRuleList* rules) {
  const char* dir = DirPath(tree);
  if (dir == nullptr || m_task == nullptr) return 0;
  // The owner stays empty here: the size filter and the file search fill it.
  KVX_FillSizeItemTask(m_task.get(), dir, item, "");
  uint32_t error = 0;
  return rules->Evaluate(m_task.get(), nullptr, 0, &error) ? 1 : 0;
}

int KVX_SizeFileList::AddFile(KVX_SizeReport* report, KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item,
                              KVX_SearchRuleList* rules) {
  const uint64_t size = item->size;
  if (size > m_maxFileSize) m_maxFileSize = size;
  const uint32_t limit = m_maxFiles == 0 ? 1 : m_maxFiles;
  auto* head = m_files.GetHead();
  if (m_files.Count() >= limit && head != nullptr && head->GetPayload()->size >= size) return 1;
  if (rules != nullptr && !FilterFile(tree, item, rules)) return 1;
  const char* dir = DirPath(tree);
  // A file whose path does not fit is left out alone; its siblings go on.
  if (dir == nullptr) return 1;
  const size_t dirLength = strlen(dir);
  const size_t nameLength = strlen(item->name);
  const int slash = dirLength > 0 && dir[dirLength - 1] != '/';
  if (dirLength + slash + nameLength >= sizeof(m_pathBuffer)) return 1;
  memcpy(m_pathBuffer, dir, dirLength);
  if (slash) m_pathBuffer[dirLength] = '/';
  memcpy(m_pathBuffer + dirLength + slash, item->name, nameLength + 1);
  const char* owner = "";
  KVX_UserInfo* info = nullptr;
  if (item->owner != 0 && report != nullptr && report->GetUserList()->GetUserInfo(item->owner, &info) &&
      info != nullptr)
    owner = info->GetUserName();
  tagKVX_SIZE_FILE* file = CreateFileObject(m_pathBuffer, owner, item);
  if (file == nullptr) return 0;
  int added = 0;
  if (head == nullptr || size <= head->GetPayload()->size) {
    added = m_files.AddItemToHead(file);
  } else if (size >= m_files.GetTail()->GetPayload()->size) {
    added = m_files.AddItemAfter(file, m_files.GetTail());
  } else {
    for (auto* at = head; at != nullptr; at = at->GetNext()) {
      auto* next = at->GetNext();
      if (at->GetPayload()->size <= size && (next == nullptr || next->GetPayload()->size >= size)) {
        added = m_files.AddItemAfter(file, at);
        break;
      }
    }
    if (!added) {
      free(file);
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::AddFile: internal error");
      return 0;
    }
  }
  if (!added) {
    free(file);
    return 0;
  }
  m_totalSize += size;
  if (m_files.Count() > limit) {
    tagKVX_SIZE_FILE* smallest = m_files.GetHead()->GetPayload();
    m_files.DeleteHeadItem();
    m_totalSize -= smallest->size;
    free(smallest);
  }
  return 1;
}

int KVX_SizeFileList::ProcessSizeTree(KVX_SizeReport* report, KVX_SizeTree* tree, KVX_SearchRuleList* rules) {
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next) {
    if (item->subtree != nullptr || (m_selectedOnly && !item->selected)) continue;
    if (!AddFile(report, tree, item, rules)) return 0;
    if (m_filesToWalk != 0) {
      ++m_filesWalked;
      m_firstProgress.store(Percent(m_filesWalked, m_filesToWalk));
    }
  }
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next)
    if (item->subtree != nullptr) ProcessSizeTree(report, item->subtree, rules);
  return 1;
}

int KVX_SizeFileList::DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree, int selectedOnly,
                                      KVX_SearchRuleList* rules) {
  if (report == nullptr) return 0;
  m_selectedOnly = selectedOnly;
  m_dirOf = nullptr;
  const int result = ProcessSizeTree(report, tree != nullptr ? tree : report->GetSizeTree(), rules);
  m_dirOf = nullptr;
  if (result) ++m_processedReports;
  return result;
}

int KVX_SizeFileList::DoUpdateUserNames() {
  SetStatusString(4, "Please Wait, Analyzing Files ...");
  const uint32_t count = m_files.Count();
  uint32_t done = 0;
  for (auto* item = m_files.GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_SIZE_FILE* file = item->GetPayload();
    if (file->owner[0] == 0) {
      uint32_t error = 0;
      if (!KVX_GetFileUser(file->path, file->owner, sizeof(file->owner), &error) && error == 100187) return 0;
    }
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) return 1;
    m_ownerProgress.store(Percent(++done, count));
  }
  return 1;
}

int KVX_SizeFileList::DoProcessSingleReport() {
  if (m_report == nullptr) return 0;
  m_filesToWalk = m_tree != nullptr ? m_tree->GetTotalFiles() : m_report->GetTotalFiles();
  m_filesWalked = 0;
  if (!DoProcessReport(m_report, m_tree, m_selectedOnly, m_rules)) return 0;
  DoUpdateUserNames();
  return 1;
}

int KVX_SizeFileList::DoProcessReportList() {
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(folder, sizeof(folder), 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::DoProcessReportList: cannot access temp directory");
    return 0;
  }
  const uint32_t total = m_reportList != nullptr ? m_reportList->Count() : 0;
  uint32_t k = 0;
  for (auto* item = m_reportList != nullptr ? m_reportList->GetHead() : nullptr; item != nullptr;
       item = item->GetNext()) {
    const uint32_t reportId = item->GetPayload()->GetReportId();
    report.ClearAll();
    SetStatusString(4, "Please Wait, Processing Report %" PRIu32 " of %" PRIu32 " ...", ++k, total);
    char serverFile[KVX_PATH_SIZE] = {};
    if (!m_interface->GetReportFileName(reportId, serverFile)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::DoProcessReportList: cannot get report info for - %" PRIu32,
                 reportId);
      return 0;
    }
    char localFile[KVX_PATH_SIZE];
    if (!KVX_SizeDirList::MakeTempReportName(reportId, localFile, sizeof(localFile))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::DoProcessReportList: cannot access temp directory");
      return 0;
    }
    uint32_t error = 0;
    if (!m_interface->GetNetTransport()->DownloadFile(serverFile, localFile, 1, &error, nullptr)) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "KVX_SizeFileList::DoProcessReportList: Cannot download report file (ERR:%" PRIu32 ") - %s", error,
                 serverFile);
      KVX_DeleteFile(localFile);
      return 0;
    }
    if (!report.Load(localFile, 1, nullptr, &error) || !DoProcessReport(&report, nullptr, 0, m_rules)) {
      KVX_DeleteFile(localFile);
      return 0;
    }
    KVX_DeleteFile(localFile);
    m_firstProgress.store(Percent(k, total));
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
  }
  DoUpdateUserNames();
  return 1;
}

int KVX_SizeFileList::DoProcessReportManager() {
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  const uint32_t total = m_reportList != nullptr ? m_reportList->Count() : 0;
  uint32_t k = 0;
  for (auto* item = m_reportList != nullptr ? m_reportList->GetHead() : nullptr; item != nullptr;
       item = item->GetNext()) {
    report.ClearAll();
    SetStatusString(4, "Please Wait, Processing Report %" PRIu32 " of %" PRIu32 " ...", ++k, total);
    if (m_manager == nullptr || !m_manager->LoadReport(0, item->GetPayload()->GetReportId(), &report, nullptr) ||
        !DoProcessReport(&report, nullptr, 0, m_rules))
      return 0;
    m_firstProgress.store(Percent(k, total));
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
  }
  DoUpdateUserNames();
  return 1;
}

void KVX_SizeFileList::ThreadFunc() {
  int result = 0;
  switch (m_sourceMode) {
    case 0: result = DoProcessSingleReport(); break;
    case 1: result = DoProcessReportList(); break;
    case 2: result = DoProcessReportManager(); break;
    default: break;
  }
  m_processStatus.store(result ? 1 : 0);
}

// ---- Saving ----

double KVX_SizeFileList::PercentOf(uint64_t size) const {
  if (size == 0 || m_totalSize == 0) return 0.0;
  return static_cast<double>(size) / static_cast<double>(m_totalSize) * 100.0;
}

void KVX_SizeFileList::BuildTitle(char* title, size_t size) const {
  if (m_title[0] != 0)
    snprintf(title, size, "Top %" PRIu32 " %s", m_files.Count(), m_title);
  else
    snprintf(title, size, "Top %" PRIu32 " Files by File Size", m_files.Count());
}

int KVX_SizeFileList::SaveReport(uint32_t format, const char* fileName) {
  switch (format) {
    case 0: return SaveReportHtml(fileName);
    case 1: return SaveReportText(fileName);
    case 2: return SaveReportCsv(fileName);
    case 6: return SaveReportPdf(fileName);
    case 9: return SaveReportXls(fileName);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReport: unsupported report format - %" PRIu32, format);
      return 0;
  }
}

int KVX_SizeFileList::SaveReportHtml(const char* fileName) {
  if (m_files.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportHtml: No data to save report");
    return 0;
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (fileName == nullptr || !file.Open(fileName, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportHtml: Cannot create report file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  if (!KVX_SizeDirList::WriteHtmlHeader(&file, m_config, title, "files") ||
      !file.WriteLine("<div class='caption'>" + KVX_FormatHtmlString(title) + "</div>") ||
      !file.WriteLine("<table class='files' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>") ||
      !file.WriteLine("<tr><th>File Name</th><th width='148px'>Created</th><th width='148px'>Modified</th>"
                      "<th width='100px'>User Name</th><th width='100px'>File Size</th></tr>"))
    return 0;
  char size[64];
  char created[64];
  char modified[64];
  uint32_t row = 0;
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    const std::string line = std::string("<tr") + (row % 2 == 0 ? " class='er'" : "") + "><td>" +
                             KVX_FormatHtmlString(f->path) + "</td><td>" +
                             KVX_FormatAbsTime(f->created, created, sizeof(created)) + "</td><td>" +
                             KVX_FormatAbsTime(f->modified, modified, sizeof(modified)) + "</td><td>" +
                             KVX_FormatHtmlString(f->owner[0] != 0 ? f->owner : "---") + "</td><td>" +
                             KVX_FormatSize(f->size, size, sizeof(size)) + "</td>";
    if (!file.WriteLine(line)) return 0;
  }
  if (!file.WriteLine("</table>") || !KVX_SizeDirList::WriteHtmlTailer(&file) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportHtml: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeFileList::SaveReportText(const char* fileName) {
  if (m_files.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportText: No data to save report");
    return 0;
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (fileName == nullptr || !file.Open(fileName, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportText: Cannot create report file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  std::string text = std::string(title) + "\r\n";
  char size[64];
  char created[64];
  char modified[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    char line[512];
    snprintf(line, sizeof(line), "Created: %s Modified: %s User: %-16s Size: %-12s ",
             KVX_FormatAbsTime(f->created, created, sizeof(created)),
             KVX_FormatAbsTime(f->modified, modified, sizeof(modified)), f->owner[0] != 0 ? f->owner : "---",
             KVX_FormatSize(f->size, size, sizeof(size)));
    text += line;
    text += f->path;
    text += "\r\n";
  }
  if (!file.Write(text.data(), text.size()) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportText: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeFileList::SaveReportCsv(const char* fileName) {
  if (m_files.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportCsv: No data to save report");
    return 0;
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (fileName == nullptr || !file.Open(fileName, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportCsv: Cannot create report file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  std::string text = std::string(title) + "\r\n";
  char created[64];
  char modified[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    text += std::string(KVX_FormatAbsTime(f->created, created, sizeof(created))) + ", " +
            KVX_FormatAbsTime(f->modified, modified, sizeof(modified)) + ", " +
            KVX_FormatCsvField(f->owner[0] != 0 ? f->owner : "---") + ", " + std::to_string(f->size) + ", " +
            KVX_FormatCsvField(f->path) + "\r\n";
  }
  if (!file.Write(text.data(), text.size()) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportCsv: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeFileList::SaveReportPdf(const char* fileName) {
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  KVX_PdfDocument doc;
  char text[KVX_NAME_SIZE];
  doc.SetHeaderLeft(title);
  doc.SetHeaderRight(KVX_GetDateStringEx(text, sizeof(text), "-"));
  snprintf(text, sizeof(text), "%s v%s", m_config != nullptr ? m_config->GetProductName() : ProductName(nullptr),
           KVP_PRODUCT_VERSION);
  doc.SetFooterLeft(text);
  doc.SetFooterRight(m_config != nullptr ? m_config->GetProductUrl() : "");
  snprintf(text, sizeof(text), "%s v%s", ProductName(m_config), KVP_PRODUCT_VERSION);
  if (!doc.Init(1, title, text, "Disk Space Analysis, Disk Space Usage, Top Files Report",
                m_userConfig != nullptr ? m_userConfig->GetDefaultFont() : "",
                m_userConfig != nullptr ? m_userConfig->GetCaptionFont() : "")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot init PDF document.");
    return 0;
  }
  KVX_PdfTable table(&doc, title, 1);
  if (!table.OpenHeader(18)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot open PDF table header.");
    return 0;
  }
  table.AddColumn(0, "File Name");
  table.AddColumn(108, "Last Modified");
  table.AddColumn(80, "User Name");
  table.AddColumn(74, "File Size");
  table.AddColumn(76, "File Size (%)");
  if (!table.CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot close PDF table header.");
    return 0;
  }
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
    const double percent = f->size != 0 && m_maxFileSize > 0 ? PercentOf(f->size) : 0.0;
    if (!table.AddDataText(KVX_FormatAbsTime(f->modified, modified, sizeof(modified))) ||
        !table.AddDataText(f->owner[0] != 0 ? f->owner : "---") ||
        !table.AddDataText(KVX_FormatSize(f->size, size, sizeof(size))) || !table.AddDataProgress(60, percent) ||
        !table.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot add file row");
      return 0;
    }
  }
  if (!table.Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot close PDF table.");
    return 0;
  }
  if (!doc.Save(fileName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportPdf: Cannot save PDF document - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  return 1;
}

namespace {

void WriteDateCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, uint64_t absTime, lxw_format* format) {
  tagKVX_DATE date = {};
  tagKVX_TIME time = {};
  if (!KVX_ConvertAbsTime(absTime, &date, &time)) {
    worksheet_write_string(sheet, row, col, "", format);
    return;
  }
  lxw_datetime value = {date.year, date.month, date.day, time.hour, time.minute, static_cast<double>(time.second)};
  worksheet_write_datetime(sheet, row, col, &value, format);
}

}  // namespace

int KVX_SizeFileList::SaveReportXls(const char* fileName) {
  KVX_AtomicFile file;
  uint32_t error = 0;
  lxw_workbook* workbook = nullptr;
  if (fileName == nullptr || !file.Open(fileName, &error) ||
      (workbook = workbook_new(file.GetTempPath())) == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportXls: cannot create Excel workbook file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  lxw_doc_properties properties = {};
  properties.title = const_cast<char*>("Top Files");
  properties.subject = const_cast<char*>("Top Files");
  properties.author = const_cast<char*>(m_config != nullptr ? m_config->GetProductName() : ProductName(nullptr));
  properties.category = const_cast<char*>("Top Files Report");
  properties.keywords = const_cast<char*>("Top Files Report");
  workbook_set_properties(workbook, &properties);
  tagKVX_TOP_FORMATS formats;
  lxw_worksheet* sheet = nullptr;
  if (!KVX_SizeDirList::MakeFormats(workbook, &formats) ||
      (sheet = KVX_SizeDirList::MakeWorksheet(workbook, &formats, "Top Files", "Top Files Report", m_config,
                                              "KVX_SizeFileList")) == nullptr) {
    workbook_close(workbook);
    return 0;
  }
  const double widths[] = {3, 20, 20, 24, 24, 20, 120};
  for (lxw_col_t c = 0; c < 7; ++c) worksheet_set_column(sheet, c, c, widths[c], nullptr);
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  worksheet_write_string(sheet, 2, 1, title, formats.caption);
  const char* headings[] = {"File Size", "File Size (%)", "Created", "Last Modified", "User Name", "File Name"};
  for (lxw_col_t c = 0; c < 6; ++c) worksheet_write_string(sheet, 4, c + 1, headings[c], formats.heading);
  lxw_row_t row = 5;
  char number[64];
  for (auto* item = m_files.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_FILE* f = item->GetPayload();
    const int last = item->GetPrev() == nullptr;
    lxw_format* format = last ? formats.lastRow : formats.cell;
    lxw_format* dateFormat = last ? formats.lastRowDate : formats.dateCell;
    worksheet_write_string(sheet, row, 1, std::to_string(f->size).c_str(), format);
    worksheet_write_string(sheet, row, 2, KVX_FormatPercent(PercentOf(f->size), number, sizeof(number)), format);
    WriteDateCell(sheet, row, 3, f->created, dateFormat);
    WriteDateCell(sheet, row, 4, f->modified, dateFormat);
    worksheet_write_string(sheet, row, 5, f->owner[0] != 0 ? f->owner : "---", format);
    worksheet_write_string(sheet, row, 6, f->path, format);
  }
  const lxw_error result = workbook_close(workbook);
  if (result != LXW_NO_ERROR) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_SizeFileList::SaveReportXls: cannon close Excel workbook file (ERR:%" PRIu32 ") - %s",
               static_cast<uint32_t>(result), fileName);
    return 0;
  }
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFileList::SaveReportXls: cannot create Excel workbook file - %s", fileName);
    return 0;
  }
  return 1;
}
