// The report browser: one directory of a stored report's size tree as a
// table with its pie chart ("view_report"), and a command's last report
// ("command_results").
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/reports/KVX_SizeReportDisplay.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvReports.h"

namespace {

// Characters of the title's label, the directory name in the title and
// the names of the rows below the root.
constexpr uint32_t kLabelChars = 42;
constexpr uint32_t kDirNameChars = 60;
constexpr uint32_t kItemNameChars = 42;
// Longest directory id and full name the page builds.
constexpr uint32_t kIdSize = 4096;
// Width of a whole bar, px.
constexpr uint32_t kBarWidth = 90;
// Rows of one page of a directory: a browser shows a page of a folder of
// many thousands at once, not the folder.
constexpr uint32_t kRowsPerPage = 1000;

bool IsActiveStatus(int status) {
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

// The URL value of a directory's id ("" when it cannot be built).
std::string DirectoryId(const KVX_SizeTree* directory) {
  char id[kIdSize];
  uint32_t length = 0;
  if (!directory->BuildFullId(id, sizeof(id), &length)) return "";
  return KVX_UrlParam(id);
}

// value as "%.2f" writes it.
void AppendFixed2(std::string* out, double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
  out->append(text, result.ec == std::errc() ? static_cast<size_t>(result.ptr - text) : 0);
}

void AppendNumber(std::string* out, uint64_t value) {
  char text[24];
  out->append(text, static_cast<size_t>(std::to_chars(text, text + sizeof(text), value).ptr - text));
}

uint32_t ItemFiles(const tagKVX_SIZE_LIST_ITEM* item) {
  return item->subtree != nullptr ? item->subtree->GetTotalFiles() : 1;
}

// The name shortened to chars characters (start, "...", end) and written as
// every document writes a name (its backslashes doubled, so a name holding
// "\xE9" does not read as one holding the byte E9); buffer holds the short
// form.
void AppendShortName(std::string* out, const char* text, uint32_t chars, char* buffer, size_t size) {
  // No more bytes than characters allowed: short enough as it is.
  if (strlen(text) <= chars) {
    out->append(KVX_HtmlName(text));
    return;
  }
  KVX_BuildShortName(text, chars, buffer, size);
  out->append(KVX_HtmlName(buffer));
}

// A directory's entries in sorted order lie anywhere in memory: the page asks
// for an entry and its name a few entries ahead, so it does not wait on
// memory at every row.
constexpr size_t kReadAhead = 8;

// Inlined where it is used: as a call of its own, the compiler takes a
// function that only reads ahead for one without effect and drops it.
inline __attribute__((always_inline)) void ReadAhead(const std::vector<tagKVX_SIZE_LIST_ITEM*>& entries, size_t index) {
  if (index + 2 * kReadAhead < entries.size()) __builtin_prefetch(entries[index + 2 * kReadAhead]);
  if (index + kReadAhead < entries.size()) __builtin_prefetch(entries[index + kReadAhead]->name);
}

// The line under a directory's rows when they take more than one page:
// which rows are shown of how many, and links to the other pages.
void AppendPager(std::string* out, const std::string& link, size_t total, size_t first, size_t last,
                 uint32_t page, size_t pages) {
  char text[160];
  snprintf(text, sizeof(text), "Items %zu - %zu of %zu (page %" PRIu32 " of %zu)", first + 1, last, total, page,
           pages);
  out->append("<div class='pager' id='pager'><span class='pager_count'>").append(text).append("</span>");
  auto add = [&](const char* label, size_t target, bool enabled) {
    if (!enabled) {
      out->append(" <span class='pager_off'>").append(label).append("</span>");
      return;
    }
    // The link holds URL parameters only, each written with %XX escapes.
    out->append(" <a class='pager_link' href='").append(link).append("&pg=").append(std::to_string(target)).append("'>").append(label).append("</a>");
  };
  add("First", 1, page > 1);
  add("Previous", page - 1, page > 1);
  add("Next", page + 1, page < pages);
  add("Last", pages, page < pages);
  out->append("</div>");
}

}  // namespace

std::string KVX_SizeWebSrvReports::ShortText(const char* text, uint32_t chars) {
  // No more bytes than characters allowed: short enough as it is.
  if (strlen(text) <= chars) return text;
  char out[KVX_PATH_SIZE];
  KVX_BuildShortName(text, chars, out, sizeof(out));
  return out;
}

void KVX_SizeWebSrvReports::AppendDirChartData(const std::vector<tagKVX_SIZE_LIST_ITEM*>& entries,
                                               uint64_t totalSpace, uint32_t totalFiles, uint32_t chartMode,
                                               std::string* out, int restRow) {
  if (entries.empty()) return;
  const bool byFiles = chartMode == 2 || chartMode == 3;
  const uint64_t total = byFiles ? totalFiles : totalSpace;
  // The view's label rule reads nothing of the view.
  KVX_SizeReportView labels(nullptr, 0);
  char label[KVX_NAME_SIZE];
  uint64_t shown = 0;
  out->append("<table style='display: none;' border=0 padding=0 cellpadding=0 cellspacing=0 id='chart_data'>");
  for (size_t index = 0; index < entries.size(); ++index) {
    ReadAhead(entries, index);
    const tagKVX_SIZE_LIST_ITEM* item = entries[index];
    const uint64_t value = byFiles ? ItemFiles(item) : item->size;
    const double percent =
        value != 0 && total != 0 ? static_cast<double>(value) / static_cast<double>(total) * 100.0 : 0.0;
    labels.BuildChartLabel(item->name, chartMode, value, percent, label, sizeof(label));
    out->append("<tr><td>");
    KVX_AppendHtmlText(out, label, strlen(label));
    out->append("</td><td>");
    AppendFixed2(out, percent);
    out->append("</td></tr>");
    shown += value;
  }
  // One page of a directory: the items of its other pages as one slice.
  if (restRow && total > shown) {
    out->append("<tr><td>Items On Other Pages</td><td>");
    AppendFixed2(out, static_cast<double>(total - shown) / static_cast<double>(total) * 100.0);
    out->append("</td></tr>");
  }
  out->append("</table>");
}

int KVX_SizeWebSrvReports::ViewReport(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t reportId = 0;
  if (!m_web.GetUrlNumber(webData, "rid", &reportId)) {
    m_web.AddErrorMessage(page, 200, 1, "Report ID is missing - %" PRIu32, reportId);
    return 1;
  }
  uint32_t reportsMode = 0;
  m_web.GetUrlNumber(webData, "rm", &reportsMode);
  // Only a page of this interface is a place to go back to.
  char ref[KVX_NAME_SIZE] = {};
  if (!webData->urlParams->GetField("ref", ref, sizeof(ref)) || ref[0] == 0 || !m_web.IsRedirectTarget(ref))
    KVX_StrnCpy(ref, "status", sizeof(ref));
  KVX_SizeReportManager* store = m_web.GetReportManager();
  // Pinned and read under its own lock to the end, without the store's.
  KVX_SizeReportManager::ReportRef report;
  std::string why;
  if (!store->GetReport(reportsMode, reportId, &report, &why) || report == nullptr) {
    if (!store->GetReportIndex()->GetReportInfo(reportsMode, reportId, nullptr))
      m_web.NotePeerRefusal(webData, "view_report", "report " + std::to_string(reportId) + ": " + why);
    m_web.AddErrorMessage(page, 200, 1, "Cannot access report - %" PRIu32 "%s%s", reportId, why.empty() ? "" : ": ",
                          KVX_HtmlText(KVX_SizeWebSrv::PlainReason(why).c_str()).c_str());
    return 1;
  }
  std::lock_guard<std::mutex> use(report->use);
  return ShowReportPage(webData, report->report, reportId, reportsMode, ref);
}

int KVX_SizeWebSrvReports::ShowCommandResults(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t commandId = 0;
  uint32_t lastReportId = KVX_NO_ID;
  bool running = false;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
    if (command == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "Invalid command ID - %" PRIu32, commandId);
      return 1;
    }
    KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
    running = task != nullptr && IsActiveStatus(task->GetStatus());
    lastReportId = command->GetLastReportId();
  }
  const std::string back = "command?sid=" + m_web.SessionParam(webData) + "&cid=" + std::to_string(commandId);
  if (running) {
    m_web.AddMessage(page, 200, "error_message", back.c_str(), "Please Wait, Operation In Progress ...");
    return 1;
  }
  KVX_SizeReportManager* store = m_web.GetReportManager();
  if (lastReportId == KVX_NO_ID || !store->GetReportIndex()->GetReportInfo(0, lastReportId, nullptr)) {
    m_web.AddMessage(page, 200, "info_message", back.c_str(), "No disk space analysis results to display.");
    return 1;
  }
  KVX_SizeReportManager::ReportRef report;
  std::string why;
  if (!store->GetReport(0, lastReportId, &report, &why) || report == nullptr) {
    std::string text = "Cannot access report - " + std::to_string(lastReportId);
    if (!why.empty()) text += ": " + KVX_HtmlText(why.c_str());
    m_web.AddInfoMessage(page, 200, 1, text.c_str());
    return 1;
  }
  std::lock_guard<std::mutex> use(report->use);
  return ShowReportPage(webData, report->report, lastReportId, 0, "status");
}

int KVX_SizeWebSrvReports::ShowReportPage(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReport* report, uint32_t reportId,
                                          uint32_t reportsMode, const char* ref) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  const std::string refParam = KVX_UrlParam(ref);
  int postedMode = 0;
  uint32_t mode = 0;
  if (webData->request->GetMethod() == KVX_HTTP_POST) {
    // The chart mode is shared by every browser of the report: only this
    // page's own form may change it.
    if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
    char text[KVX_NAME_SIZE] = {};
    uint32_t error = 0;
    if (webData->request->GetPostField("chart_mode", text, sizeof(text), &error)) mode = strtoul(text, nullptr, 10);
    postedMode = 1;
  }
  uint32_t chartMode = 0;
  {
    // The display is the store's: reached under its guard, briefly.
    KVX_SizeReportManager* store = m_web.GetReportManager();
    KVX_SizeReportManager::Guard guard = store->GetGuard();
    KVX_SizeReportDisplay* display = nullptr;
    if (!store->GetReportDisplay(reportId, &display) || display == nullptr) {
      guard.unlock();
      m_web.AddErrorMessage(page, 200, 1, "Cannot get report display - %" PRIu32, reportId);
      return 1;
    }
    if (postedMode) display->SetChartMode(mode);
    chartMode = display->GetChartMode();
  }

  KVX_SizeTree* root = report->GetSizeTree();
  KVX_SizeTree* directory = nullptr;
  char tid[KVX_NAME_SIZE] = {};
  if (!webData->urlParams->GetField("tid", tid, sizeof(tid)) || tid[0] == 0 ||
      !root->GetDirectoryById(tid, 0, &directory) || directory == nullptr) {
    // The first directory that branches or holds a single file.
    directory = root;
    for (;;) {
      const tagKVX_SIZE_LIST* items = directory->GetItemList();
      if (items->count != 1 || items->first == nullptr || items->first->subtree == nullptr) break;
      directory = items->first->subtree;
    }
  }

  const std::string base = "view_report?sid=" + sid + "&rid=" + std::to_string(reportId) +
                           "&rm=" + std::to_string(reportsMode);
  std::string shortName;
  std::string upLink;
  std::string formTarget = base + "&ref=" + refParam;
  const bool atRoot = directory->GetParentTree() == nullptr;
  if (!atRoot) {
    char fullName[kIdSize];
    uint32_t length = 0;
    directory->BuildFullNameEx(fullName, sizeof(fullName), &length);
    shortName = ShortText(fullName, kDirNameChars);
    upLink = base + "&tid=" + DirectoryId(directory->GetParentTree()) + "&ref=" + refParam;
    formTarget = base + "&tid=" + DirectoryId(directory) + "&ref=" + refParam;
  }

  const uint64_t totalSpace = directory->GetTotalSpace();
  const uint32_t totalFiles = directory->GetTotalFiles();
  std::vector<tagKVX_SIZE_LIST_ITEM*> sorted;
  directory->SortItems(report->GetSortingMode(), 0, &sorted);
  // The page asked for ("pg", from 1), within the pages there are.
  const size_t pages = sorted.empty() ? 1 : (sorted.size() + kRowsPerPage - 1) / kRowsPerPage;
  uint32_t pageNumber = 1;
  if (!m_web.GetUrlNumber(webData, "pg", &pageNumber)) {
    // A number past what the count holds is past the last page too.
    char text[KVX_NAME_SIZE] = {};
    const bool digits = webData->urlParams != nullptr && webData->urlParams->GetField("pg", text, sizeof(text)) &&
                        text[0] != 0 && strspn(text, "0123456789") == strlen(text);
    pageNumber = digits ? static_cast<uint32_t>(pages) : 1;
  }
  if (pageNumber == 0) pageNumber = 1;
  if (pageNumber > pages) pageNumber = static_cast<uint32_t>(pages);
  const size_t first = static_cast<size_t>(pageNumber - 1) * kRowsPerPage;
  const size_t last = std::min(sorted.size(), first + kRowsPerPage);
  const std::vector<tagKVX_SIZE_LIST_ITEM*> entries(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                                                    sorted.begin() + static_cast<std::ptrdiff_t>(last));
  // Where this directory's pages are: its own link, or the root's.
  const std::string dirLink = atRoot ? base + "&ref=" + refParam
                                     : base + "&tid=" + DirectoryId(directory) + "&ref=" + refParam;
  if (pageNumber > 1) formTarget += "&pg=" + std::to_string(pageNumber);

  // A report without a label is titled by its directory alone.
  std::string title = ShortText(report->GetLabel(), kLabelChars);
  if (!atRoot) title = title.empty() ? shortName : title + " - " + shortName;
  page->AddCssFile("resources/report_view.css", "all");
  page->AddScript("resources/raphael-min.js", "text/javascript");
  page->AddScript("resources/g.raphael-min.js", "text/javascript");
  page->AddScript("resources/g.pie-min.js", "text/javascript");
  page->AddScript("resources/view_report.js", "text/javascript");
  page->SetBodyTags("data-onload='updatePieCharts'");
  if (!page->OpenPage(title.c_str())) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", KVX_HtmlText(title.c_str()).c_str());
  page->AddText("<table class='dir_header'><tr><th style='padding: 0px;' width=28></th><th>Name</th>"
                "<th width=100>Files</th><th width=120>Disk Space</th><th width=100>&#37</th><th width=116></th>"
                "</tr></table>");

  // Rows are written straight into the body, sized once.
  const size_t count = entries.size();
  // A row and its slice of the chart take some 400 bytes.
  page->Reserve(page->GetDataBuffer().size() + count * 400 + 8192);
  std::string* html = page->GetBody();
  html->append("<div class='dir'><table class='dir'>");
  char number[64];
  char name[KVX_PATH_SIZE];
  for (size_t index = 0; index < entries.size(); ++index) {
    ReadAhead(entries, index);
    const tagKVX_SIZE_LIST_ITEM* item = entries[index];
    const bool first = index == 0;
    const uint64_t size = item->size;
    double share = 0;
    uint32_t bar = 0;
    if (size != 0 && totalSpace != 0) {
      share = static_cast<double>(size) / static_cast<double>(totalSpace);
      bar = static_cast<uint32_t>(share * kBarWidth);
    }
    html->append("<tr class='").append(KVX_WebRowClass(index, count, "nr"));
    html->append("'><td style='text-align: center;'").append(first ? " width=28" : "");
    html->append("><img align=top src='resources/");
    html->append(item->subtree != nullptr ? "folder_16px.png" : "file_16px.png");
    html->append("'></td><td>");
    const bool linked = item->subtree != nullptr && item->subtree->GetItemList()->count > 0;
    if (linked) {
      html->append("<a class='nf' href='").append(base).append("&tid=").append(DirectoryId(item->subtree));
      html->append("&ref=").append(refParam).append("'>");
    }
    if (atRoot && linked) {
      char fullName[KVX_NAME_SIZE];
      uint32_t length = 0;
      item->subtree->BuildFullNameEx(fullName, sizeof(fullName), &length);
      html->append(KVX_HtmlName(fullName));
    } else {
      AppendShortName(html, item->name, kItemNameChars, name, sizeof(name));
    }
    if (linked) html->append("</a>");
    html->append("</td><td").append(first ? " width=100" : "").append(">");
    AppendNumber(html, ItemFiles(item));
    html->append("</td><td").append(first ? " width=120" : "").append(">");
    html->append(KVX_FormatSize(size, number, sizeof(number)));
    html->append("</td><td").append(first ? " width=100" : "").append(">");
    AppendFixed2(html, share * 100.0);
    html->append(" &#37");
    html->append("</td><td").append(first ? " width=100" : "").append("><div class='pbar' style='width: ");
    AppendNumber(html, bar);
    html->append("px;'></div></td></tr>");
  }
  html->append("</table></div>");
  if (pages > 1) AppendPager(html, dirLink, sorted.size(), first, last, pageNumber, pages);
  html->append("<div id='chart'></div>");
  AppendDirChartData(entries, totalSpace, totalFiles, chartMode, html, pages > 1);

  page->AddString("<form method='POST' action='%s'>", KVX_HtmlAttr(formTarget.c_str()).c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  page->AddString("<div class='toolbar'>");
  // The links hold URL parameters only (each written with %XX escapes).
  page->AddString("<input type=button value='Up' data-go='%s'%s>", KVX_HtmlAttr(upLink.c_str()).c_str(),
                  atRoot ? " disabled" : "");
  page->AddString("<input type=button value='Home' data-go='%s&ref=%s'>", base.c_str(),
                  refParam.c_str());
  page->AddString("<a class='button' href='save_report?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32 "'>Save Report</a>",
                  sid.c_str(), reportId, reportsMode);
  // The chart is of the folders and files listed above, one slice each.
  static const char* const kModes[] = {"Show Disk Space Per Folder or File", "Show Disk Space Per Folder or File (&#37)",
                                       "Show Number of Files Per Folder or File",
                                       "Show Number of Files Per Folder or File (&#37)"};
  page->AddString("<select id='chart_mode' name='chart_mode' class='chart_mode' data-submit=''>");
  for (uint32_t mode = 0; mode < 4; ++mode)
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", mode, mode == chartMode ? " selected" : "",
                    kModes[mode]);
  page->AddString("</select>");
  page->AddString("<a class='button' href='report_details?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32 "'>Properties</a>",
                  sid.c_str(), reportId, reportsMode);
  page->AddString("<a class='button' href='%s?sid=%s'>Close</a>", refParam.c_str(), sid.c_str());
  page->AddString("</div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}
