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
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PdfDocument.h"
#include "libplinth/KVX_PdfTable.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/model/KVP_Config.h"
#include "libqvcore/model/KVP_Product.h"
#include "libqvcore/model/KVX_SizeConfigUser.h"
#include "libqvcore/model/KVX_SizeReport.h"
#include "libqvcore/model/KVX_SizeTree.h"
#include "libqvcore/model/KVX_UserInfo.h"
#include "libqvcore/model/KVX_UserList.h"
#include "libqvcore/protocol/KVX_QuorvellaInterface.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

uint32_t Percent(uint32_t done, uint32_t total) {
  return total == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(done) / total * 100.0);
}

const char* ProductName(KVP_Config* config) {
  return KVP_GetProductName(config != nullptr ? config->GetProductType() : KVP_PRODUCT_TYPE);
}

}  // namespace

KVX_SizeDirList::KVX_SizeDirList(KVP_Config* config, KVX_SizeConfigUser* userConfig, KVX_ConfigObj* options)
    : m_config(config), m_userConfig(userConfig), m_options(options) {}

KVX_SizeDirList::~KVX_SizeDirList() {
  StopAll();
  Wait(KVX_INFINITE);
  ClearAll();
}

void KVX_SizeDirList::SetStatusString(uint32_t code, const char* format, ...) {
  char text[KVX_NAME_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_textLock);
  KVX_StrnCpy(m_statusText, text, sizeof(m_statusText));
  m_repStatus.store(code);
}

const char* KVX_SizeDirList::GetStatusString() const {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusText, sizeof(copy));
  return copy;
}

uint32_t KVX_SizeDirList::GetProgress() const {
  const uint32_t reports = m_reportsProgress.load();
  return reports != 0 ? (reports + m_ownerProgress.load()) / 2 : m_ownerProgress.load();
}

int KVX_SizeDirList::StartProcess(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t max) {
  if (m_processStatus.load() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::StartProcess: already running.");
    return 0;
  }
  m_report = report;
  m_tree = tree;
  m_sourceMode = 0;
  m_maxDirs = max;
  uint32_t error = 0;
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  m_processStatus.store(kStatusRunning);
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "Please Wait, Analyzing Directories ...");
  return 1;
}

int KVX_SizeDirList::StartProcess(KVX_QuorvellaInterface* iface, KVX_List<KVX_SizeReportInfo*>* reports,
                                  uint32_t max) {
  if (m_processStatus.load() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::StartProcess: already running.");
    return 0;
  }
  m_interface = iface;
  m_reportList = reports;
  m_sourceMode = 1;
  m_report = nullptr;
  m_tree = nullptr;
  m_maxDirs = max;
  uint32_t error = 0;
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  m_processStatus.store(kStatusRunning);
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "Please Wait, Analyzing Directories ...");
  return 1;
}

int KVX_SizeDirList::StartProcess(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports,
                                  uint32_t max) {
  if (m_processStatus.load() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::StartProcess: already running.");
    return 0;
  }
  m_manager = manager;
  m_reportList = reports;
  m_sourceMode = 2;
  m_report = nullptr;
  m_tree = nullptr;
  m_maxDirs = max;
  uint32_t error = 0;
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  m_processStatus.store(kStatusRunning);
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "Please Wait, Analyzing Directories ...");
  return 1;
}

int KVX_SizeDirList::ClearAll() {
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
  if (m_processStatus.load() == kStatusRunning) Unlock(__FILE__);
  m_processStatus.store(kStatusIdle);
  return 1;
}

void KVX_SizeDirList::CopyOwner(char* owner, const char* name) {
  KVX_StrnCpy(owner, name != nullptr ? name : "", 64);
}

tagKVX_SIZE_DIR* KVX_SizeDirList::CreateDirObject(const char* path, const char* owner, uint64_t space,
                                                  uint32_t files, uint64_t created, uint64_t modified) {
  const size_t length = strlen(path);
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

int KVX_SizeDirList::AddDir(const char* path, const char* owner, uint64_t space, uint32_t files,
                            uint64_t created, uint64_t modified) {
  if (space > m_maxSpace) m_maxSpace = space;
  const uint32_t limit = m_maxDirs == 0 ? 1 : m_maxDirs;
  auto* head = m_dirs.GetHead();
  if (m_dirs.Count() >= limit && head != nullptr && head->GetPayload()->space >= space) return 1;
  tagKVX_SIZE_DIR* dir = CreateDirObject(path, owner, space, files, created, modified);
  if (dir == nullptr) return 0;
  int added = 0;
  if (head == nullptr || space <= head->GetPayload()->space) {
    added = m_dirs.AddItemToHead(dir);
  } else if (space >= m_dirs.GetTail()->GetPayload()->space) {
    added = m_dirs.AddItemAfter(dir, m_dirs.GetTail());
  } else {
    for (auto* item = head; item != nullptr; item = item->GetNext()) {
      auto* next = item->GetNext();
      if (item->GetPayload()->space <= space && (next == nullptr || next->GetPayload()->space >= space)) {
        added = m_dirs.AddItemAfter(dir, item);
        break;
      }
    }
    if (!added) {
      free(dir);
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::AddDir: internal error");
      return 0;
    }
  }
  if (!added) {
    free(dir);
    return 0;
  }
  if (m_dirs.Count() > limit) {
    tagKVX_SIZE_DIR* smallest = m_dirs.GetHead()->GetPayload();
    m_dirs.DeleteHeadItem();
    free(smallest);
  }
  return 1;
}

int KVX_SizeDirList::ProcessSizeTree(KVX_SizeReport* report, tagKVX_SIZE_LIST_ITEM* entry, KVX_SizeTree* tree) {
  if (entry != nullptr) {
    const uint64_t space = tree->GetTotalSpace();
    auto* head = m_dirs.GetHead();
    const uint32_t limit = m_maxDirs == 0 ? 1 : m_maxDirs;
    if (m_dirs.Count() >= limit && head != nullptr && head->GetPayload()->space >= space) {
      // Cannot enter the list: only the largest size seen moves, no path is built.
      if (space > m_maxSpace) m_maxSpace = space;
    } else {
      uint32_t length = 0;
      // A path that does not fit is skipped with its subtree, never cut.
      if (!tree->BuildFullName(m_pathBuffer, sizeof(m_pathBuffer), &length)) return 0;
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
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next)
    if (item->subtree != nullptr) ProcessSizeTree(report, item, item->subtree);
  return 1;
}

int KVX_SizeDirList::DoProcessReport(KVX_SizeReport* report, KVX_SizeTree* tree) {
  if (report == nullptr) return 0;
  KVX_SizeTree* root = tree != nullptr ? tree : report->GetSizeTree();
  ProcessSizeTree(report, nullptr, root);
  // A directory holding nothing but one subdirectory has that subdirectory's
  // totals: among the largest records of equal totals keep only the outer
  // one. Unrelated directories of equal totals both stay.
  auto inside = [](const char* path, const char* outer) {
    const size_t length = strlen(outer);
    if (strncmp(path, outer, length) != 0) return false;
    return length > 0 && outer[length - 1] == '/' ? path[length] != 0 : path[length] == '/';
  };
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
  m_totalSpace += tree != nullptr ? tree->GetTotalSpace() : report->GetTotalSpace();
  ++m_processedReports;
  return 1;
}

int KVX_SizeDirList::DoUpdateUserNames() {
  SetStatusString(4, "Please Wait, Analyzing Directories ...");
  const uint32_t count = m_dirs.Count();
  uint32_t done = 0;
  for (auto* item = m_dirs.GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_SIZE_DIR* dir = item->GetPayload();
    if (dir->owner[0] == 0) {
      uint32_t error = 0;
      if (!KVX_GetFileUser(dir->path, dir->owner, sizeof(dir->owner), &error) && error == 100187) return 0;
    }
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) return 1;
    m_ownerProgress.store(Percent(++done, count));
  }
  return 1;
}

int KVX_SizeDirList::MakeTempReportName(uint32_t reportId, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = 0;
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(folder, sizeof(folder), 1)) return 0;
  std::string name = std::string(folder) + "/" + std::to_string(KVX_GetProcId()) + "_" +
                     std::to_string(reportId) + "_XXXXXX.qvr";
  if (name.size() >= size) return 0;
  std::string buffer = name;
  // Created exclusively under a fresh name: two fetches of one report never share it.
  const int fd = mkstemps(buffer.data(), 4);
  if (fd < 0) return 0;
  close(fd);
  memcpy(out, buffer.c_str(), buffer.size() + 1);
  return 1;
}

int KVX_SizeDirList::DoProcessSingleReport() {
  if (!DoProcessReport(m_report, m_tree)) return 0;
  DoUpdateUserNames();
  return 1;
}

int KVX_SizeDirList::DoProcessReportList() {
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(folder, sizeof(folder), 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::DoProcessReportList: cannot access temp directory");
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
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::DoProcessReportList: cannot get report info for - %" PRIu32,
                 reportId);
      return 0;
    }
    char localFile[KVX_PATH_SIZE];
    if (!MakeTempReportName(reportId, localFile, sizeof(localFile))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::DoProcessReportList: cannot access temp directory");
      return 0;
    }
    uint32_t error = 0;
    if (!m_interface->GetNetTransport()->DownloadFile(serverFile, localFile, 1, &error, nullptr)) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "KVX_SizeDirList::DoProcessReportList: Cannot download report file (ERR:%" PRIu32 ") - %s", error,
                 serverFile);
      KVX_DeleteFile(localFile);
      return 0;
    }
    if (!report.Load(localFile, 1, nullptr, &error) || !DoProcessReport(&report, nullptr)) {
      KVX_DeleteFile(localFile);
      return 0;
    }
    KVX_DeleteFile(localFile);
    m_reportsProgress.store(Percent(k, total));
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
  }
  DoUpdateUserNames();
  return 1;
}

int KVX_SizeDirList::DoProcessReportManager() {
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  const uint32_t total = m_reportList != nullptr ? m_reportList->Count() : 0;
  uint32_t k = 0;
  for (auto* item = m_reportList != nullptr ? m_reportList->GetHead() : nullptr; item != nullptr;
       item = item->GetNext()) {
    report.ClearAll();
    SetStatusString(4, "Please Wait, Processing Report %" PRIu32 " of %" PRIu32 " ...", ++k, total);
    if (m_manager == nullptr || !m_manager->LoadReport(0, item->GetPayload()->GetReportId(), &report, nullptr) ||
        !DoProcessReport(&report, nullptr))
      return 0;
    m_reportsProgress.store(Percent(k, total));
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
  }
  DoUpdateUserNames();
  return 1;
}

void KVX_SizeDirList::ThreadFunc() {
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

double KVX_SizeDirList::PercentOf(uint64_t space) const {
  if (space == 0 || m_totalSpace == 0) return 0.0;
  return static_cast<double>(space) / static_cast<double>(m_totalSpace) * 100.0;
}

void KVX_SizeDirList::BuildTitle(char* title, size_t size) const {
  snprintf(title, size, "%s Top Directories Report",
           KVP_GetFamilyNameEx(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE));
}

int KVX_SizeDirList::SaveReport(uint32_t format, const char* fileName) {
  switch (format) {
    case 0: return SaveReportHtml(fileName);
    case 1: return SaveReportText(fileName);
    case 2: return SaveReportCsv(fileName);
    case 6: return SaveReportPdf(fileName);
    case 9: return SaveReportXls(fileName);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReport: unsupported report format - %" PRIu32, format);
      return 0;
  }
}

int KVX_SizeDirList::WriteHtmlHeader(KVX_AtomicFile* file, KVP_Config* config, const char* title,
                                     const char* tableClass) {
  const std::string cls = tableClass;
  const std::string lines[] = {
      "<!DOCTYPE html>",
      "<html>",
      "<head>",
      "<title>" + KVX_FormatHtmlString(title) + "</title>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
      "<style type=\"text/css\"><!--",
      "body { margin: 0; padding: 0; background-color: #FFFFFF; font-family: verdana, arial; font-size: 0.75em; }",
      "a { color: #305070; font-weight: bold;}",
      "div.caption { width: 800px; font-size: 1.1em; font-weight: bold; margin-top: 30px; margin-bottom: 20px;}",
      "table." + cls + " { width: 1200px; border: 1px solid #c0c0c0; background: #f0f0f0; margin-bottom: 10px;}",
      "table." + cls + " th { padding: 10px 10px; color: #203040; background: #d0e0f0; text-align: left;}",
      "table." + cls + " td { padding: 2px 10px; color: #202020; text-align: left; }",
      "tr.er td { background: #f8f8f8; }",
      "tr.fr td { padding-top: 12px; }",
      "tr.lr td { padding-bottom: 12px; }",
      "div.bar { width: 10px; height: 12px; border: 1px solid #6080A0; background: #C0E0F0;}",
      "div.header { border-bottom: 1px solid #c0c0c0; background: #f0f0f0; padding: 10px; }",
      "--></style>",
      "</head>",
      "<body>",
      "<div class='header'>",
      "<table width=100% class='header' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0><tr>",
  };
  for (const std::string& line : lines)
    if (!file->WriteLine(line)) return 0;
  char date[KVX_NAME_SIZE];
  KVX_GetDateTimeStringEx(date, sizeof(date), "-", ":");
  const std::string generated = "<td>Generated By: <a href='" +
                                KVX_FormatHtmlString(config != nullptr ? config->GetProductUrl() : "") + "'>" +
                                KVX_FormatHtmlString(ProductName(config)) + " v" + KVP_PRODUCT_VERSION +
                                "</a></td>";
  return file->WriteLine(generated) && file->WriteLine("<td></td><td align=right>" + std::string(date) + "</td>") &&
         file->WriteLine("</tr></table></div>") && file->WriteLine("<center>");
}

int KVX_SizeDirList::WriteHtmlTailer(KVX_AtomicFile* file) {
  return file->WriteLine("</center>") && file->WriteLine("</body>") && file->WriteLine("</html>");
}

int KVX_SizeDirList::SaveReportHtml(const char* fileName) {
  if (m_dirs.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportHtml: No data to save report");
    return 0;
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (fileName == nullptr || !file.Open(fileName, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportHtml: Cannot create report file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  char title[KVX_NAME_SIZE];
  BuildTitle(title, sizeof(title));
  if (!WriteHtmlHeader(&file, m_config, title, "dirs") ||
      !file.WriteLine("<div class='caption'>" + KVX_FormatHtmlString(title) + "</div>") ||
      !file.WriteLine("<table class='dirs' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>") ||
      !file.WriteLine("<tr><th>Directory</th><th width='84px'>User Name</th><th width='80px'>File Count</th>"
                      "<th width='80px'>Disk Space</th></tr>"))
    return 0;
  char size[64];
  uint32_t row = 0;
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    const std::string line = std::string("<tr") + (row % 2 == 0 ? " class='er'" : "") + "><td>" +
                             KVX_FormatHtmlString(dir->path) + "</td><td>" +
                             KVX_FormatHtmlString(dir->owner[0] != 0 ? dir->owner : "---") + "</td><td>" +
                             std::to_string(dir->files) + "</td><td>" +
                             KVX_FormatSize(dir->space, size, sizeof(size)) + "</td>";
    if (!file.WriteLine(line)) return 0;
  }
  if (!file.WriteLine("</table>") || !WriteHtmlTailer(&file) || !file.Commit(&error)) return 0;
  return 1;
}

int KVX_SizeDirList::SaveReportText(const char* fileName) {
  if (m_dirs.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportText: No data to save report");
    return 0;
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (fileName == nullptr || !file.Open(fileName, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportText: Cannot create report file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  char size[64];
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
    if (length < 0 || !file.Write(line, static_cast<size_t>(length) < sizeof(line) ? length : sizeof(line) - 1)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportText: Cannot write file - %s", fileName);
      return 0;
    }
  }
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportText: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeDirList::SaveReportCsv(const char* fileName) {
  if (m_dirs.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportCsv: No data to save report");
    return 0;
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (fileName == nullptr || !file.Open(fileName, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportCsv: Cannot create report file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  char created[64];
  char modified[64];
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev()) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    const std::string line = std::to_string(dir->space) + ", " + std::to_string(dir->files) + ", " +
                             KVX_FormatAbsTime(dir->created, created, sizeof(created)) + ", " +
                             KVX_FormatAbsTime(dir->modified, modified, sizeof(modified)) + ", " +
                             KVX_FormatCsvField(dir->owner[0] != 0 ? dir->owner : "---") + ", " +
                             KVX_FormatCsvField(dir->path) + "\r\n";
    if (!file.Write(line.data(), line.size())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportCsv: Cannot write file - %s", fileName);
      return 0;
    }
  }
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportCsv: Cannot write file - %s", fileName);
    return 0;
  }
  return 1;
}

int KVX_SizeDirList::SaveReportPdf(const char* fileName) {
  if (m_dirs.Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: No data to save report");
    return 0;
  }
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
  if (!doc.Init(1, title, text, "Disk Space Analysis, Disk Space Usage, Top Directories Report",
                m_userConfig != nullptr ? m_userConfig->GetDefaultFont() : "",
                m_userConfig != nullptr ? m_userConfig->GetCaptionFont() : "")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot init PDF document.");
    return 0;
  }
  KVX_PdfTable table(&doc, title, 1);
  if (!table.OpenHeader(18)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot open PDF table header.");
    return 0;
  }
  table.AddColumn(0, "Directory");
  table.AddColumn(80, "User Name");
  table.AddColumn(60, "File Count");
  table.AddColumn(74, "Disk Space");
  table.AddColumn(76, "Disk Space (%)");
  if (!table.CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot close PDF table header.");
    return 0;
  }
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
  if (!table.Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot close PDF table.");
    return 0;
  }
  if (!doc.Save(fileName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportPdf: Cannot save PDF document - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  return 1;
}

int KVX_SizeDirList::MakeFormats(lxw_workbook* workbook, tagKVX_TOP_FORMATS* f) {
  lxw_format** all[] = {&f->plain, &f->caption, &f->heading, &f->cell, &f->lastRow, &f->dateCell, &f->lastRowDate};
  for (lxw_format** format : all)
    if ((*format = workbook_add_format(workbook)) == nullptr) return 0;
  format_set_font_color(f->plain, 0x404040);
  format_set_bold(f->caption);
  format_set_font_color(f->caption, 0x204060);
  format_set_font_size(f->caption, 12);
  format_set_underline(f->caption, LXW_UNDERLINE_SINGLE);
  format_set_bold(f->heading);
  format_set_bg_color(f->heading, 0xE0E0E0);
  format_set_border(f->heading, LXW_BORDER_THIN);
  for (lxw_format* cell : {f->cell, f->lastRow, f->dateCell, f->lastRowDate}) {
    format_set_align(cell, LXW_ALIGN_LEFT);
    format_set_left(cell, LXW_BORDER_THIN);
    format_set_right(cell, LXW_BORDER_THIN);
  }
  format_set_bottom(f->lastRow, LXW_BORDER_THIN);
  format_set_bottom(f->lastRowDate, LXW_BORDER_THIN);
  format_set_num_format(f->dateCell, "dd/mm/yyyy hh:mm AM/PM");
  format_set_num_format(f->lastRowDate, "dd/mm/yyyy hh:mm AM/PM");
  return 1;
}

lxw_worksheet* KVX_SizeDirList::MakeWorksheet(lxw_workbook* workbook, const tagKVX_TOP_FORMATS* formats,
                                              const char* sheetName, const char* subtitle, KVP_Config* config,
                                              const char* className) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName);
  if (sheet == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::AddWorksheet: cannot add worksheet - %s", className, sheetName);
    return nullptr;
  }
  char date[KVX_NAME_SIZE];
  char text[2 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "%s - %s", KVX_GetDateStringEx(date, sizeof(date), "-"), subtitle);
  worksheet_write_string(sheet, 0, 1, text, formats->plain);
  snprintf(text, sizeof(text), "Generated By: %s v%s",
           config != nullptr ? config->GetProductName() : ProductName(nullptr), KVP_PRODUCT_VERSION);
  worksheet_write_string(sheet, 0, 3, text, formats->plain);
  return sheet;
}

int KVX_SizeDirList::SaveReportXls(const char* fileName) {
  KVX_AtomicFile file;
  uint32_t error = 0;
  lxw_workbook* workbook = nullptr;
  if (fileName == nullptr || !file.Open(fileName, &error) ||
      (workbook = workbook_new(file.GetTempPath())) == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportXls: cannot create Excel workbook file - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  lxw_doc_properties properties = {};
  properties.title = const_cast<char*>("Top Directories");
  properties.subject = const_cast<char*>("Top Directories");
  properties.author = const_cast<char*>(m_config != nullptr ? m_config->GetProductName() : ProductName(nullptr));
  properties.category = const_cast<char*>("Top Directories Report");
  properties.keywords = const_cast<char*>("Top Directories Report");
  workbook_set_properties(workbook, &properties);
  tagKVX_TOP_FORMATS formats;
  lxw_worksheet* sheet = nullptr;
  if (!MakeFormats(workbook, &formats) ||
      (sheet = MakeWorksheet(workbook, &formats, "Top Directories", "Top Directories Report", m_config,
                             "KVX_SizeDirList")) == nullptr) {
    workbook_close(workbook);
    return 0;
  }
  worksheet_set_column(sheet, 0, 0, 3, nullptr);
  worksheet_set_column(sheet, 1, 6, 20, nullptr);
  worksheet_set_column(sheet, 7, 7, 120, nullptr);
  char text[KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "%s - Top Directories Report", ProductName(m_config));
  worksheet_write_string(sheet, 2, 1, text, formats.caption);
  const char* headings[] = {"Disk Space", "Disk Space (%)", "File Count", "Created", "Modified", "User Name",
                            "Directory"};
  for (lxw_col_t c = 0; c < 7; ++c) worksheet_write_string(sheet, 4, c + 1, headings[c], formats.heading);
  lxw_row_t row = 5;
  char number[64];
  for (auto* item = m_dirs.GetTail(); item != nullptr; item = item->GetPrev(), ++row) {
    const tagKVX_SIZE_DIR* dir = item->GetPayload();
    lxw_format* format = item->GetPrev() == nullptr ? formats.lastRow : formats.cell;
    worksheet_write_string(sheet, row, 1, std::to_string(dir->space).c_str(), format);
    worksheet_write_string(sheet, row, 2, KVX_FormatPercent(PercentOf(dir->space), number, sizeof(number)),
                           format);
    worksheet_write_string(sheet, row, 3, std::to_string(dir->files).c_str(), format);
    worksheet_write_string(sheet, row, 4, KVX_FormatAbsTime(dir->created, number, sizeof(number)), format);
    worksheet_write_string(sheet, row, 5, KVX_FormatAbsTime(dir->modified, number, sizeof(number)), format);
    worksheet_write_string(sheet, row, 6, dir->owner[0] != 0 ? dir->owner : "---", format);
    worksheet_write_string(sheet, row, 7, dir->path, format);
  }
  const lxw_error result = workbook_close(workbook);
  if (result != LXW_NO_ERROR) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportXls: cannon close Excel workbook file (ERR:%" PRIu32
               ") - %s", static_cast<uint32_t>(result), fileName);
    return 0;
  }
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirList::SaveReportXls: cannot create Excel workbook file - %s", fileName);
    return 0;
  }
  return 1;
}
