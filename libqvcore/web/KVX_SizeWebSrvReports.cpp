// The report pages of the web interface: the report list with its filter,
// a report's properties, the save form that hands the export to a web task,
// and deleting one report or the list's selection.
#include "libqvcore/web/KVX_SizeWebSrvReports.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FileName.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvTasks.h"
#include "libqvcore/web/KVX_WebTask.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

// Characters of a label in the list and of a value in the filter select.
constexpr uint32_t kLabelChars = 40;
// Longer filter values are shortened for display only; the option's value attribute carries the
// whole text, as that is what comes back in the post.
constexpr uint32_t kFilterValueChars = 32;
// The texts the forms take.
constexpr size_t kTextSize = 260;
// Room for a limit typed with far more digits than a uint32_t needs: such a text still arrives
// whole, and LeadingNumber turns it into the largest value.
constexpr size_t kNumberTextSize = 4096;
// Limits of an export when the form leaves them empty.
constexpr uint32_t kAllLevels = 1000000;
// The submit modes of the list's toolbar form.
constexpr uint32_t kSubmitAnalyze = 1;
// Modes 2 and 3 change what the filter values are chosen from, so ViewReports drops the filter on
// them. Mode 4 has no constant here: the filter value select posts it as a plain number, and it
// keeps the filter and goes back to the first page.
constexpr uint32_t kSubmitStore = 2;
constexpr uint32_t kSubmitFilterMode = 3;
constexpr uint32_t kSubmitDeleteAll = 5;
// The pages of the reports database's list: the newer and the older page.
constexpr uint32_t kSubmitNewer = 6;
// Newer and Older step from the page number the form carries in its hidden "page" field.
constexpr uint32_t kSubmitOlder = 7;

// Compared byte for byte with the posted filter value: a match means no filter. It must stay equal
// to the text the form posts for that choice.
const char kShowAll[] = "Show All";

// The formats of the save form in form order; the last is taken when
// posted but not offered.
struct SaveFormat {
  uint32_t code;
  const char* option;
};
// SaveReport marks no option as selected, so a browser preselects the first entry. The order here
// therefore sets the default format as well as the order of the select.
const SaveFormat kSaveFormats[] = {
    {KVP_REPORT_FORMAT_PDF, "PDF Report"},   {KVP_REPORT_FORMAT_HTML, "HTML Report"},
    {KVP_REPORT_FORMAT_EXCEL, "Excel Report"}, {KVP_REPORT_FORMAT_TEXT, "Text Report"},
    {KVP_REPORT_FORMAT_JSON, "JSON Report"},  {KVP_REPORT_FORMAT_CSV, "CSV Report"},
    {KVP_REPORT_FORMAT_XML, "XML Report"},    {KVP_REPORT_FORMAT_SQL, "SQL Database"},
    {KVP_REPORT_FORMAT_NATIVE, nullptr},
};

// The extension a save of the format is named with; null for a format the
// form does not take.
const char* SaveExtension(uint32_t code) {
  // The table is also the check of a posted format: a code without an entry leaves the loop and
  // yields null, which SaveReport answers with "Invalid report format". SQL gets its extension
  // here instead of from KVP_GetReportFileExt.
  for (const SaveFormat& format : kSaveFormats)
    if (format.code == code) return code == KVP_REPORT_FORMAT_SQL ? "sql" : KVP_GetReportFileExt(code);
  return nullptr;
}

// The filter modes the list offers.
struct FilterMode {
  uint32_t field;
  const char* option;
};
// KVX_FILTER_LABEL is also what ViewReports starts with, so a list opened by a link shows the
// first entry as selected.
const FilterMode kFilterModes[] = {
    {KVX_FILTER_LABEL, "Filter By Command"},
    {KVX_FILTER_HOST, "Filter By Host"},
    {KVX_FILTER_DATE, "Filter By Date"},
    {KVX_FILTER_INPUT, "Filter By Dirs"},
};

// Returned as a string of its own because the text is formatted into a local buffer, which is gone
// when the function returns.
std::string SizeText(uint64_t bytes) {
  char text[64];
  KVX_FormatSize(bytes, text, sizeof(text));
  return text;
}

// The leading decimal digits of text as the number (0 without any; the
// largest value when there are too many).
uint32_t LeadingNumber(const char* text) {
  uint32_t value = 0;
  const char* end = text + strlen(text);
  // from_chars takes neither leading spaces nor a sign: "12abc" gives 12, while "abc", " 7" and
  // "-3" all give 0.
  const auto parsed = std::from_chars(text, end, value);
  // Tested first, because from_chars leaves value untouched on overflow: "4294967296", one more
  // than a uint32_t holds, would otherwise read as 0 and turn a very large limit into the smallest
  // one.
  if (parsed.ec == std::errc::result_out_of_range) return 0xFFFFFFFFu;
  return parsed.ec == std::errc() ? value : 0;
}

// A whole decimal number; 0 when text is none.
int ParseNumber(const char* text, uint32_t* value) {
  const char* end = text + strlen(text);
  // Stricter than LeadingNumber: the digits must reach the end of the text, and a number too large
  // fails too. For "7x" value is already 7 when 0 is returned, so a caller has to go by the result
  // and not by value.
  const auto parsed = std::from_chars(text, end, *value);
  return parsed.ec == std::errc() && parsed.ptr == end && text[0] != 0 ? 1 : 0;
}

// A numeric form field (fallback when absent).
uint32_t PostNumber(KVX_HttpRequest* request, const char* name, uint32_t fallback) {
  char text[KVX_NAME_SIZE] = {};
  // The fallback stands in for a field that cannot be read. One that is present but holds no
  // leading digits gives 0 instead, whatever the fallback is.
  if (!request->GetPostField(name, text, sizeof(text), nullptr)) return fallback;
  return LeadingNumber(text);
}

// One of the export limits: the number of a present, non-empty field, else
// every level (or file).
uint32_t PostLimit(KVX_HttpRequest* request, const char* name) {
  std::unique_ptr<char[]> text(new char[kNumberTextSize]());
  // An empty field and "0" differ: empty means every level (1000000), while "0" goes on to
  // LeadingNumber and is a limit of 0. The buffer is zeroed when allocated, so the test of its
  // first character is defined in any case.
  if (!request->GetPostField(name, text.get(), kNumberTextSize, nullptr) || text[0] == 0) return kAllLevels;
  return LeadingNumber(text.get());
}

// The selected records, copied: the page is written without the store's lock.
class ReportSelection {
 public:
  ReportSelection() = default;
  ~ReportSelection() {
    // The list holds plain pointers, so the records are destroyed here. The items are still linked
    // during this walk, as m_list's own destructor runs after this body.
    for (auto* item = m_list.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
  }
  // A copy would hold the same record pointers, and both destructors would destroy them.
  ReportSelection(const ReportSelection&) = delete;
  ReportSelection& operator=(const ReportSelection&) = delete;

  // The index fills this list and sorts it in place. Records put into it belong to the selection
  // from then on, so callers must copy what they want to keep beyond its lifetime.
  KVX_List<KVX_SizeReportInfo*>* List() { return &m_list; }
  uint32_t Count() const { return m_list.Count(); }
  // Only the count reports from first on stay (in list order).
  void KeepPage(uint64_t first, uint64_t count) {
    // Counts places in the list as it was on entry: it moves on for removed items too. With first
    // 200 and count 100, the items at 200 to 299 stay and the others go.
    uint64_t position = 0;
    for (auto* item = m_list.GetHead(); item != nullptr; ++position) {
      // Read before the item may be deleted, since its link is gone afterwards.
      auto* next = item->GetNext();
      if (position < first || position >= first + count) {
        // The record goes before its item, because it is reached through the item.
        if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
        m_list.DeleteListItem(item);
      }
      item = next;
    }
  }

 private:
  KVX_List<KVX_SizeReportInfo*> m_list;
};

}  // namespace

// ---- report list

int KVX_SizeWebSrvReports::ViewReports(tagKVX_HTTP_WEB_DATA* webData) {
  // A POST comes from the toolbar form, and its submit mode decides first whether another form
  // answers (Analyze, Delete All) or which page and filter the list shows. After that a POST and a
  // plain link take the same path: read the records, bring the page number into range, sort, cut
  // to one page, write.
  KVX_HttpRequest* request = webData->request;
  KVX_HttpPage* page = &webData->response->page;
  uint32_t reportsMode = 0;
  int filterActive = 0;
  uint32_t filterMode = KVX_FILTER_LABEL;
  char filterValue[kTextSize] = {};
  // The page of the reports database's list (its reports are read a page at
  // a time, whatever the database holds).
  uint32_t pageNumber = 0;
  if (request->GetMethod() != KVX_HTTP_POST) {
    m_web.GetUrlNumber(webData, "rm", &reportsMode);
  } else {
    // The token is checked under the name "reports", the same one BuildPostToken is given for the
    // toolbar form further down. The two names have to change together.
    if (!m_web.VerifyPostToken(webData, "reports", 0)) return 1;
    const uint32_t submitMode = PostNumber(request, "submit_mode", 0);
    reportsMode = PostNumber(request, "reports_mode", 0);
    filterMode = PostNumber(request, "filter_mode", KVX_FILTER_LABEL);
    uint32_t error = 0;
    // A field that is absent (ENOENT) leaves the value empty and is accepted. Any other error ends
    // the request, so a value that could not be read whole does not select the wrong reports.
    if (!request->GetPostField("filter_value", filterValue, sizeof(filterValue), &error) && error != ENOENT) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot get filter value.");
      return 1;
    }
    // After a change of store or filter mode the posted value still comes from the previous
    // select, so it must not filter the new list. For the other submits any value except "Show
    // All" turns the filter on.
    filterActive = submitMode == kSubmitStore || submitMode == kSubmitFilterMode
                       ? 0
                       : (strcmp(filterValue, kShowAll) != 0 ? 1 : 0);
    // Both forms are given the store and the filter but no page number: they work from the
    // selection, not from the page that was on the screen.
    if (submitMode == kSubmitAnalyze)
      return ShowAnalyzeReportsForm(webData, reportsMode, filterActive, filterMode, filterValue);
    if (submitMode == kSubmitDeleteAll)
      return ShowDeleteReportsForm(webData, reportsMode, filterActive, filterMode, filterValue);
    // A new store or filter starts at the first page.
    pageNumber = PostNumber(request, "page", 0);
    // From page 3, Newer gives 2, Older gives 4 and a new filter value gives 0. Newer on page 0
    // stays there instead of wrapping below zero. Whether the page exists is settled once the list
    // has been read.
    if (submitMode == kSubmitNewer && pageNumber > 0) --pageNumber;
    else if (submitMode == kSubmitOlder) ++pageNumber;
    else if (submitMode != kSubmitNewer) pageNumber = 0;
  }

  KVX_SizeReportIndex* index = m_web.GetReportManager()->GetReportIndex();
  KVX_ConfigObj values("FilterValues");
  // What the store cannot give is simply not offered or listed.
  index->FillFilterValues(reportsMode, filterMode, &values, 1);
  // Owns the copied records until the method returns, on the early returns as well. The rows below
  // read them without holding a lock of the store.
  ReportSelection selection;
  KVX_SizeReportIndex::SqlListCounts counts;
  const uint64_t pageReports = KVX_SizeReportIndex::kSqlPageReports;
  // The two stores are read differently. For the database, one page is fetched by offset and
  // limit, and counts tells how many reports are selected in all. For the other store the whole
  // selection is copied, and its counts are filled in after the sort.
  int listed =
      reportsMode == 1 ? index->CopySqlReports(filterActive, filterMode, 0, filterValue, pageNumber * pageReports,
                                               KVX_SizeReportIndex::kSqlPageReports, selection.List(), &counts)
                       : index->CopyReports(reportsMode, filterActive, filterMode, 0, filterValue, selection.List());
  // A page past the end (the database shrank meanwhile): the last one.
  if (reportsMode == 1 && listed && selection.Count() == 0 && counts.offset > 0 && counts.selected > 0) {
    // The last page that holds something. If a page were 100 reports, 250 selected would give page
    // 2 (offsets 200 to 249) and exactly 200 would give page 1; without the -1 the latter would
    // land on an empty page 2. The condition above has made sure that selected is not 0.
    pageNumber = static_cast<uint32_t>((counts.selected - 1) / pageReports);
    // The list is known to be empty here, so filling it a second time cannot mix the rows of two
    // pages.
    listed = index->CopySqlReports(filterActive, filterMode, 0, filterValue, pageNumber * pageReports,
                                   KVX_SizeReportIndex::kSqlPageReports, selection.List(), &counts);
  }
  // Newest first by report time, whatever the store's ids.
  KVX_SizeReportIndex::SortByReportTime(selection.List(), 1);
  // The local store's list is paged as the database's: a page of reports at
  // a time, however many the store holds.
  if (reportsMode != 1 && listed) {
    // Counted before KeepPage shortens the list. The cut has to follow the sort as well: cutting
    // first would choose the page by the store's order instead of by report time.
    counts.selected = selection.Count();
    // The test for 0 protects the subtraction below, which is unsigned and would wrap to a huge
    // page number for an empty selection.
    if (counts.selected != 0 && static_cast<uint64_t>(pageNumber) * pageReports >= counts.selected)
      pageNumber = static_cast<uint32_t>((counts.selected - 1) / pageReports);
    // Puts the local list's position into the same fields the database read fills, so the Newer
    // and Older tests below serve both stores.
    counts.offset = static_cast<uint64_t>(pageNumber) * pageReports;
    selection.KeepPage(counts.offset, pageReports);
  }

  page->AddCssFile("resources/reports.css", "all");
  // In this method 0 is returned when the page cannot be opened; a request answered with an error
  // message returns 1.
  if (!page->OpenPage("Disk Space Analysis Reports")) return 0;
  const std::string sid = m_web.SessionParam(webData);
  m_web.AddPageHeader(webData);
  // The rows on this page, used for the row classes and the Older test. The caption needs
  // counts.selected instead, which covers the pages not shown.
  const uint32_t count = selection.Count();
  // The database's selection counts every report of it, not the page's.
  const uint64_t selected = counts.selected;
  if (filterActive)
    page->AddString("<div style='margin-top: 100px;' class='caption'>Disk Space Analysis Reports - Filter Active - "
                    "%" PRIu64 " Report%s Selected</div>",
                    selected, selected == 1 ? "" : "s");
  else
    page->AddString("<div style='margin-top: 100px;' class='caption'>Disk Space Analysis Reports</div>");
  if (reportsMode != 0 && !index->HasExactSqlTimes())
    page->AddString("<div class='caption_note'>%s</div>", KVX_SizeReportIndex::kNoExactSqlTimes);
  // The id column holds the longest id listed whole (another writer's
  // database may hold ids of ten digits): a cut id names no report.
  size_t idDigits = 4;
  // Starts from 4 because ids are written below with at least four digits.
  for (auto* item = selection.List()->GetHead(); item != nullptr; item = item->GetNext())
    idDigits = std::max(idDigits, std::to_string(item->GetPayload()->GetReportId()).size());
  // Each digit beyond the fourth adds 9 px: four digits take 40 px, six take 58 and ten take 94.
  // The header and the first row both use this width, which keeps their columns in line.
  const unsigned idWidth = static_cast<unsigned>(40 + (idDigits - 4) * 9);
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='reports_header'><tr><th width=%u>ID"
                "</th><th>Command</th><th width=80>Date</th><th width=80>Time</th><th width=92>Files</th>"
                "<th width=100>Disk Space</th><th width=116>Tools</th></tr></table>", idWidth);
  page->AddText("<div class='reports'><table border=0 padding=0 cellpadding=0 cellspacing=0 class='reports'>");
  size_t row = 0;
  for (auto* item = selection.List()->GetHead(); item != nullptr; item = item->GetNext(), ++row) {
    const KVX_SizeReportInfo* record = item->GetPayload();
    const uint32_t id = record->GetReportId();
    // The header is a table of its own, so the first row repeats column widths to line the two
    // tables up. The rows after it follow the first and go without.
    const bool widths = row == 0;
    char number[16];
    // Pads the shown id to four digits (7 becomes "0007") and does not cut a longer one. The links
    // use the plain number.
    snprintf(number, sizeof(number), "%.4" PRIu32, id);
    // The label is shortened before it is escaped; the other way round the cut could fall inside
    // an HTML entity. The strings built within the argument list live until the call ends, so
    // their c_str() pointers hold for its duration.
    page->AddString("<tr class='%s'><td%s><a class='nf' href='view_report?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32
                    "&ref=view_reports'>%s</a></td><td>%s</td><td%s>%s</td><td%s>%s</td><td%s>%" PRIu32
                    "</td><td%s>%s</td><td%s>",
                    KVX_WebRowClass(row, count, "nr"), widths ? (" width=" + std::to_string(idWidth)).c_str() : "",
                    sid.c_str(), id, reportsMode, number,
                    KVX_HtmlName(ShortText(record->GetLabel(), kLabelChars).c_str()).c_str(),
                    widths ? " width=80" : "", KVX_HtmlText(record->GetDate()).c_str(), widths ? " width=80" : "",
                    KVX_HtmlText(record->GetTime()).c_str(), widths ? " width=92" : "", record->GetTotalFiles(),
                    widths ? " width=100" : "", SizeText(record->GetTotalSpace()).c_str(),
                    widths ? " width=100" : "");
    // Three links with the same three arguments each (session, id, store), so the argument list
    // repeats them in that order three times.
    page->AddString("<a href='save_report?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32
                    "' title='Save Report'><img align=top src='resources/save_16px.png'></a>"
                    "<a href='report_details?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32
                    "' title='Report Properties'><img align=top src='resources/details_16px.png'></a>"
                    "<a href='delete_report?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32
                    "' title='Delete Report'><img align=top src='resources/delete_16px.png'></a></td></tr>",
                    sid.c_str(), id, reportsMode, sid.c_str(), id, reportsMode, sid.c_str(), id, reportsMode);
  }
  page->AddText("</table></div>");
  const bool newer = listed && counts.offset > 0;
  // True when reports remain after this page. With 250 selected, offset 100 and 100 rows there are
  // more (250 > 200); at offset 200 with 50 rows there are none (250 > 250 fails).
  const bool older = listed && counts.selected > counts.offset + count;
  if (reportsMode == 1 && listed) {
    const std::string gaps =
        KVX_SizeReportIndex::DescribeSqlListGaps(counts, count, KVX_SizeReportIndex::kSqlPageReports);
    // Splits the text at its newlines and writes each line as a note of its own. The last line
    // needs no newline, and an empty text gives no note at all.
    size_t start = 0;
    while (start < gaps.size()) {
      size_t end = gaps.find('\n', start);
      if (end == std::string::npos) end = gaps.size();
      page->AddString("<div class='caption_note'>%s</div>", KVX_HtmlText(gaps.substr(start, end - start).c_str()).c_str());
      start = end + 1;
    }
  }
  // An empty list would say the database holds no reports.
  if (!listed && reportsMode == 1)
    m_web.AddErrorMessage(page, 20, 0,
                          "The SQL reports database cannot be reached: it is not set up or not available.");

  char token[KVX_NAME_SIZE] = {};
  m_web.BuildPostToken(webData, token, sizeof(token), "reports");
  // The attribute of a control that submits the form with its submit mode.
  auto onSubmit = [](uint32_t mode) { return "data-submit='" + std::to_string(mode) + "'"; };
  page->AddString("<div class='toolbar'><form method='POST' action='view_reports?sid=%s'>", sid.c_str());
  // submit_mode starts as 0, and the data-submit attribute of a control names the mode it posts.
  // ViewReports treats 0 like a new filter value: first page, filter by the posted value.
  page->AddString("<input type=hidden name='token' value='%s'><input type=hidden name='submit_mode' value='0'>",
                  KVX_HtmlAttr(token).c_str());
  // Written after the page number was brought into range, so Newer and Older step from the page
  // really shown and not from the one asked for.
  page->AddString("<input type=hidden name='page' value='%" PRIu32 "'>", pageNumber);
  page->AddString("<input type='button' value='Analyze' %s>", onSubmit(kSubmitAnalyze).c_str());
  page->AddString("<select name='reports_mode' class='reports_mode' %s>"
                  "<option value='0'%s>Local Reports</option><option value='1'%s>SQL Database</option></select>",
                  onSubmit(kSubmitStore).c_str(), reportsMode == 0 ? " selected" : "",
                  reportsMode == 1 ? " selected" : "");
  page->AddString("<select name='filter_mode' class='reports_filter_mode' %s>",
                  onSubmit(kSubmitFilterMode).c_str());
  for (const FilterMode& mode : kFilterModes)
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", mode.field,
                    mode.field == filterMode ? " selected" : "", mode.option);
  page->AddString("</select><select name='filter_value' class='reports_filter_value' %s>",
                  onSubmit(4).c_str());
  // The choices are the names of the fields in values. The attribute holds the whole name and the
  // visible text the shortened one: a shortened value would come back in the post and match
  // neither the filter nor the strcmp here.
  for (KVX_Field* field = values.GetHead(); field != nullptr; field = field->GetNext()) {
    const char* value = field->GetName();
    page->AddString("<option value='%s'%s>%s</option>", KVX_HtmlAttr(value).c_str(),
                    strcmp(value, filterValue) == 0 ? " selected" : "",
                    KVX_HtmlText(ShortText(value, kFilterValueChars).c_str()).c_str());
  }
  page->AddString("</select>");
  // A list that fits on one page gets neither button. Otherwise both are written and the one
  // without a page to go to is disabled, so the toolbar keeps its layout from page to page.
  if (newer || older) {
    page->AddString("<input type='button' value='Newer' %s%s>", onSubmit(kSubmitNewer).c_str(),
                    newer ? "" : " disabled");
    page->AddString("<input type='button' value='Older' %s%s>", onSubmit(kSubmitOlder).c_str(),
                    older ? "" : " disabled");
  }
  // Posts to this same page, which answers with ShowDeleteReportsForm; nothing is deleted before
  // that form is confirmed.
  page->AddString("<input type='button' value='Delete All' %s>", onSubmit(kSubmitDeleteAll).c_str());
  page->AddString("<input type='button' value='Close' data-go='status?sid=%s'>",
                  sid.c_str());
  page->AddString("</form></div>");
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- properties

int KVX_SizeWebSrvReports::ShowReportDetails(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t reportId = 0;
  if (!m_web.GetUrlNumber(webData, "rid", &reportId)) {
    m_web.AddErrorMessage(page, 200, 1, "Report ID is missing - %" PRIu32, reportId);
    return 1;
  }
  uint32_t reportsMode = 0;
  m_web.GetUrlNumber(webData, "rm", &reportsMode);

  // Copied from the pinned report under its own lock: the store and other
  // reports go on while it is read.
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<std::string> actions;
  {
    // The block limits how long the report is held: its lock and the reference to it are both
    // released before any of the page is written.
    KVX_SizeReportManager* store = m_web.GetReportManager();
    KVX_SizeReportManager::ReportRef loaded;
    std::string why;
    if (!store->GetReport(reportsMode, reportId, &loaded, &why) || loaded == nullptr) {
      // The refusal is noted for an id the index does not list. A listed report that cannot be
      // loaded is answered with its reason and not noted.
      if (!store->GetReportIndex()->GetReportInfo(reportsMode, reportId, nullptr))
        m_web.NotePeerRefusal(webData, "report_details", "report " + std::to_string(reportId) + ": " + why);
      std::string text = "Cannot access report - " + std::to_string(reportId);
      if (!why.empty()) text += ": " + KVX_HtmlText(why.c_str());
      m_web.AddInfoMessage(page, 200, 1, text.c_str());
      return 1;
    }
    // Declared after loaded, so it is destroyed first: the mutex is unlocked while the reference
    // still keeps the report, and the mutex in it, in place.
    std::lock_guard<std::mutex> use(loaded->use);
    KVX_SizeReport* report = loaded->report;
    // Names and values are copied into strings because the table is written after the report's
    // lock is gone. Fields of the node type are left out of the table.
    for (KVX_Field* field = report->GetResults()->GetHead(); field != nullptr; field = field->GetNext())
      if (field->GetType() != KVX_FIELD_TYPE_NODE) properties.emplace_back(field->GetName(), field->GetValue());
    for (auto* item = report->GetActionsResultList()->GetHead(); item != nullptr; item = item->GetNext()) {
      // Zeroed for each action, so an entry without a payload becomes an empty row instead of
      // repeating the text before it, and the number in the caption still matches the list.
      char description[3 * 4096] = {};  // both of its paths and its words
      if (item->GetPayload() != nullptr) item->GetPayload()->BuildDescription(description, sizeof(description));
      // Whole: the bound its condition names is what it is read for.
      actions.emplace_back(description);
    }
  }

  page->AddCssFile("resources/reports.css", "all");
  if (!page->OpenPage("Report Properties")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>Report Properties</div>");
  std::string html = "<table border=0 padding=0 cellpadding=0 cellspacing=0 class='results'>"
                     "<tr><th width=120>Property</th><th>Value</th></tr>";
  for (const auto& [name, value] : properties)
    html.append("<tr><td>").append(KVX_HtmlText(name.c_str())).append("</td><td>")
        .append(KVX_HtmlText(value.c_str())).append("</td></tr>");
  html.append("</table>");
  page->AddText(html.c_str());
  // A report whose analysis triggered no action gets no second table, not an empty one.
  if (!actions.empty()) {
    const size_t count = actions.size();
    page->AddString("<div style='margin-top: 40px;' class='caption'>%zu - Analysis Action%s Triggered</div>", count,
                    count == 1 ? "" : "s");
    html = "<table border=0 padding=0 cellpadding=0 cellspacing=0 class='actions'>"
           "<tr><th style='padding: 0px;' width=28></th><th>Action Description</th></tr>";
    for (size_t index = 0; index < count; ++index)
      html.append("<tr class='").append(KVX_WebRowClass(index, count, "nr"))
          .append("'><td style='text-align: center;'><img align=top src='resources/actions_16px.png'></td>")
          .append("<td class='action_text'>")
          .append(KVX_HtmlText(actions[index].c_str())).append("</td></tr>");
    html.append("</table>");
    page->AddText(html.c_str());
  }
  page->AddString("<div class='toolbar'><input type='button' value='Close' data-back></div>");
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- saving

int KVX_SizeWebSrvReports::SaveReport(tagKVX_HTTP_WEB_DATA* webData) {
  // GET writes the form; POST checks its fields, sets up a web task for the export and sends the
  // browser to that task's page. The report's record is looked up for both, so an id that has gone
  // meanwhile is refused before a task is made.
  KVX_HttpRequest* request = webData->request;
  KVX_HttpPage* page = &webData->response->page;
  uint32_t reportsMode = 0;
  m_web.GetUrlNumber(webData, "rm", &reportsMode);
  uint32_t reportId = 0;
  if (!m_web.GetUrlNumber(webData, "rid", &reportId)) {
    m_web.AddErrorMessage(page, 200, 1, "Report ID is missing - %" PRIu32, reportId);
    return 1;
  }
  std::string title;
  uint32_t levels = 0, filesPerDir = 0;
  {
    KVX_SizeReportManager* store = m_web.GetReportManager();
    // The record belongs to the store and is reached under its guard. What the form needs is
    // copied out before the block ends; record must not be used after it.
    KVX_SizeReportManager::Guard guard = store->GetGuard();
    KVX_SizeReportInfo* record = nullptr;
    if (!store->GetReportInfo(reportsMode, reportId, &record) || record == nullptr) {
      // Released first, so the store is not held while the error page is written.
      guard.unlock();
      m_web.AddErrorMessage(page, 200, 1, "Invalid Report ID - %" PRIu32, reportId);
      return 1;
    }
    title = record->GetReportTitle();
    levels = record->GetReportLevels();
    filesPerDir = record->GetFilesPerDir();
  }
  const std::string sid = m_web.SessionParam(webData);

  if (request->GetMethod() == KVX_HTTP_GET) {
    page->AddCssFile("resources/reports.css", "all");
    if (!page->OpenPage("Save Report")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<div style='margin-top: 100px;' class='caption'>Save Report</div>");
    page->AddString("<form method='POST' action='save_report?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32 "'>", sid.c_str(),
                    reportId, reportsMode);
    page->AddString("<input type=hidden name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='save_report'>");
    page->AddString("<tr><td>Report Format:</td><td><select name='report_format' class='report_format'>");
    for (const SaveFormat& format : kSaveFormats) {
      // Two formats are left out: the one without a text, and the SQL database when the report is
      // not a local one. The POST branch repeats the second rule, since a posted format need not
      // come from this select.
      if (format.option == nullptr || (format.code == KVP_REPORT_FORMAT_SQL && reportsMode != 0)) continue;
      page->AddString("<option value='%" PRIu32 "'>%s</option>", format.code, format.option);
    }
    page->AddString("</select></td></tr>");
    page->AddString("<tr><td>Report Title:</td><td><input type='text' name='report_title' class='report_option' "
                    "value='%s'></td></tr>",
                    KVX_HtmlAttr(title.c_str()).c_str());
    // A store that does not record the limits (the database's list) leaves
    // them empty: everything is written.
    const std::string levelsText = levels != 0 ? std::to_string(levels) : "";
    // A limit of 0 in the record stands for "not recorded" and must be shown as an empty field.
    // PostLimit reads empty as every file, whereas a written "0" would come back as a limit of 0.
    const std::string filesText = filesPerDir != 0 ? std::to_string(filesPerDir) : "";
    page->AddString("<tr><td>Report Levels:</td><td><input type='text' name='report_levels' class='report_option' "
                    "maxlength=32 value='%s'></td></tr>",
                    levelsText.c_str());
    page->AddString("<tr><td>Files Per Dir:</td><td><input type='text' name='files_per_dir' class='report_option' "
                    "maxlength=32 value='%s'></td></tr>",
                    filesText.c_str());
    page->AddString("</table><div class='toolbar'><input type=submit value='Save'>"
                    "<input type=button value='Cancel' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  // Methods other than GET and POST are left unanswered here, with 0 as the result.
  if (request->GetMethod() != KVX_HTTP_POST) return 0;

  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  char reportTitle[kTextSize] = {};
  uint32_t titleError = 0;
  if (!request->GetPostField("report_title", reportTitle, sizeof(reportTitle), &titleError)) {
    // A title is never cut: one longer than a report keeps is refused.
    if (titleError == E2BIG)
      m_web.AddErrorMessage(page, 200, 1, "%s", KVX_TooLongText("The report title", kTextSize - 1, "bytes").c_str());
    else
      m_web.AddErrorMessage(page, 200, 1, "Cannot get report title.");
    return 1;
  }
  char formatText[KVX_NAME_SIZE] = {};
  uint32_t reportFormat = 0;
  // Read with ParseNumber and not LeadingNumber, so a text such as "3x" is refused instead of
  // being taken for format 3.
  if (!request->GetPostField("report_format", formatText, sizeof(formatText), nullptr) ||
      !ParseNumber(formatText, &reportFormat)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot get report format.");
    return 1;
  }
  const char* extension = SaveExtension(reportFormat);
  // Only a local report goes into the database: the id names a local report.
  if (extension == nullptr || (reportFormat == KVP_REPORT_FORMAT_SQL && reportsMode != 0)) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid report format - %" PRIu32, reportFormat);
    return 1;
  }
  if (reportFormat == KVP_REPORT_FORMAT_SQL) {
    // Storing into the database is adding a report there.
    if (!webData->session.administrator && (webData->session.permissions & KVP_PERMISSION_ADD_REPORTS) == 0)
      return m_web.DenyPermission(webData, KVP_GetUserPermissionName(KVP_PERMISSION_ADD_REPORTS));
    // The setting is copied under the state lock and tested after it, so the error page is not
    // written while the lock is held.
    int enabled = 0;
    {
      std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
      enabled = m_web.GetUserConfig()->GetEnableOdbc();
    }
    if (!enabled) {
      m_web.AddErrorMessage(page, 200, 1, "The SQL Database is not configured.");
      return 1;
    }
  }
  // Neither limit can fail the request: a field that is absent, empty or too long for the buffer
  // counts as everything.
  const uint32_t filesLimit = PostLimit(request, "files_per_dir");
  const uint32_t levelsLimit = PostLimit(request, "report_levels");

  tagKVX_DATE date = {};
  tagKVX_TIME time = {};
  KVX_ConvertAbsTime(KVX_GetAbsTime(), &date, &time);
  char fileName[KVX_PATH_SIZE];
  // The padding gives the date and time fixed widths (9:05:07 becomes 090507), so the files saved
  // from one report sort by time. The braces turn the date fields into the unsigned values that %u
  // expects and would not compile if that lost range.
  snprintf(fileName, sizeof(fileName), "quorvella_report_%" PRIu32 "_%.4u%.2u%.2u_%.2u%.2u%.2u.%s", reportId,
           unsigned{date.year}, unsigned{date.month}, unsigned{date.day}, unsigned{time.hour}, unsigned{time.minute},
           unsigned{time.second}, extension);
  KVX_NormalizeFileName(fileName, sizeof(fileName));

  // This reference keeps the task alive until the redirect has read its id, even if the task list
  // lets go of it after the start.
  std::shared_ptr<KVX_WebTaskReport> task;
  if (!m_web.GetTasks().AddWebTask(reportFormat == KVP_REPORT_FORMAT_SQL ? KVX_WEB_TASK_SAVE_SQL : KVX_WEB_TASK_SAVE_FILE,
                                   webData->session.id, &task)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot add save report task.");
    return 1;
  }
  // Everything the export needs is set before StartProcess. A value set later could come after the
  // running task has read it.
  task->SetReportId(reportId);
  task->SetReportsMode(reportsMode);
  task->SetExportFileName(fileName);
  task->SetReportTitle(reportTitle);
  task->SetReportFormat(reportFormat);
  task->SetReportLevels(levelsLimit);
  task->SetFilesPerDir(filesLimit);
  if (!task->StartProcess()) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot start save report task.");
    return 1;
  }
  // The browser is sent to the page of the task, which is named by the task's id; the export is
  // not delivered in this response.
  page->RedirectTo("wtask?sid=%s&wt=%" PRIu32, sid.c_str(), task->GetId());
  return 1;
}

// ---- deleting

void KVX_SizeWebSrvReports::ForgetLastReports(const std::vector<uint32_t>& reportIds) {
  // Without ids nothing can match, so the state lock is not taken.
  if (reportIds.empty()) return;
  // Guards the command list and the commands' last report ids. It is held for the whole walk, so a
  // caller must not already hold it: a std::mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  for (auto* item = m_web.GetUserConfig()->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    const uint32_t last = command->GetLastReportId();
    if (last == KVX_NO_ID) continue;
    for (uint32_t id : reportIds)
      if (id == last) {
        // KVX_NO_ID makes ShowCommandResults answer that there are no results, instead of looking
        // for a report that was deleted. One command names one last report, so the search ends
        // here.
        command->SetLastReportId(KVX_NO_ID);
        break;
      }
  }
}

// GET asks for confirmation, and any other method deletes once the form's token has been verified.
// The list's Delete All goes through ShowDeleteReportsForm and DeleteReports instead.
int KVX_SizeWebSrvReports::DeleteReport(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t reportsMode = 0;
  m_web.GetUrlNumber(webData, "rm", &reportsMode);
  uint32_t reportId = 0;
  KVX_SizeReportManager* store = m_web.GetReportManager();
  // The store is asked only after the URL has given an id. Passing null for the record makes this
  // a test of existence, so no guard on the store's record is needed here.
  if (!m_web.GetUrlNumber(webData, "rid", &reportId) || !store->GetReportInfo(reportsMode, reportId, nullptr)) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid report ID - %" PRIu32, reportId);
    return 1;
  }
  const std::string sid = m_web.SessionParam(webData);
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    page->AddCssFile("resources/reports.css", "all");
    if (!page->OpenPage("Delete Report")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<form method='POST' action='delete_report?sid=%s&rid=%" PRIu32 "&rm=%" PRIu32 "'>", sid.c_str(),
                    reportId, reportsMode);
    page->AddString("<input type=hidden name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                    "<p>Are you sure you would like to delete the report?</p></div>");
    page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                    "<input type=button value='No' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  uint32_t error = 0;
  // Whichever call is chosen, the condition is true on failure. Local reports go as a list of one
  // through DeleteReports, which can give an error code; DeleteReport has no such argument, so
  // error stays 0 and the message below goes without a reason.
  if (reportsMode == 0 ? !store->DeleteReports({reportId}, &error) : !store->DeleteReport(reportsMode, reportId, 1)) {
    if (error != 0) {
      char reason[KVX_NAME_SIZE];
      m_web.AddErrorMessage(page, 200, 1, "Cannot delete report - %" PRIu32 " (%s)", reportId,
                            KVX_GetErrorDescr(error, reason, sizeof(reason)));
    } else {
      m_web.AddErrorMessage(page, 200, 1, "Cannot delete report - %" PRIu32, reportId);
    }
    return 1;
  }
  // Commands name only local reports as their last one.
  if (reportsMode == 0) ForgetLastReports({reportId});
  // Back to the list of the same store. As the answer to the POST is a redirect, reloading the
  // list does not send the delete again.
  page->RedirectTo("view_reports?sid=%s&rm=%" PRIu32, sid.c_str(), reportsMode);
  return 1;
}

// The form does not list the ids it will delete. It carries the store, the filter and the highest
// id counted, from which DeleteReports makes the selection again when the answer comes.
int KVX_SizeWebSrvReports::ShowDeleteReportsForm(tagKVX_HTTP_WEB_DATA* webData, uint32_t reportsMode,
                                                 int filterActive, uint32_t filterMode, const char* filterValue) {
  KVX_HttpPage* page = &webData->response->page;
  ReportSelection selection;
  m_web.GetReportManager()->GetReportIndex()->CopyReports(reportsMode, filterActive, filterMode, 0, filterValue,
                                                         selection.List());
  const uint32_t count = selection.Count();
  if (count == 0) {
    m_web.AddInfoMessage(page, 200, 1, "No reports to delete.");
    return 1;
  }
  // The highest id counted: reports that arrive before the answer are not
  // part of what was confirmed.
  uint32_t maxId = 0;
  // With the ids 3, 7 and 12 the bound is 12: a report 13 stored while the question is on the
  // screen matches the filter but stays.
  for (auto* item = selection.List()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetReportId() > maxId) maxId = item->GetPayload()->GetReportId();
  if (!page->OpenPage("Delete Reports")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<form method='POST' action='delete_reports?sid=%s'>", m_web.SessionParam(webData).c_str());
  page->AddString("<input type=hidden name='token' value='%s'>", m_web.PostToken(webData).c_str());
  page->AddString("<input type=hidden name='reports_mode' value='%" PRIu32 "'>"
                  "<input type=hidden name='filter_active' value='%d'>"
                  "<input type=hidden name='filter_mode' value='%" PRIu32 "'>"
                  "<input type=hidden name='filter_value' value='%s'>"
                  "<input type=hidden name='max_rid' value='%" PRIu32 "'>",
                  reportsMode, filterActive, filterMode, KVX_HtmlAttr(filterValue).c_str(), maxId);
  // One delete takes at most what one answer of the database holds: the
  // rest of the selection is said, not passed over.
  const uint64_t selected =
      reportsMode == 1 ? std::max<uint64_t>(m_web.GetReportManager()->GetReportIndex()->GetSqlListCounts().selected,
                                            count)
                       : count;
  // With 1,250 selected and 1,000 copied, the question names the 1,000 newest and says that 250
  // stay. The maximum taken above keeps selected from being less than count, so the difference
  // cannot wrap. For local reports the two are equal and the plain question is asked.
  if (selected > count)
    page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                    "<p>Are you sure you would like to delete the %s newest of the %s selected reports? One delete "
                    "takes at most %s: the %s older ones stay, for another 'Delete All'.</p></div>",
                    KVX_GroupedCount(count).c_str(), KVX_GroupedCount(selected).c_str(),
                    KVX_GroupedCount(KVX_SizeReportIndex::kSqlAnswerReports).c_str(),
                    KVX_GroupedCount(selected - count).c_str());
  else
    page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                    "<p>Are you sure you would like to delete the %" PRIu32 " selected report%s?</p></div>",
                    count, count == 1 ? "" : "s");
  page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                  "<input type=button value='No' data-back></div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}

// Takes the hidden fields of ShowDeleteReportsForm, selects the reports again and deletes those
// within the confirmed bound. Reports that have gone since are not in the new selection, so they
// do not count as failures.
int KVX_SizeWebSrvReports::DeleteReports(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpRequest* request = webData->request;
  KVX_HttpPage* page = &webData->response->page;
  if (request->GetMethod() != KVX_HTTP_POST) {
    m_web.AddErrorMessage(page, 200, 1, "%s", KVX_SizeWebSrv::kFormOnly);
    return 1;
  }
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  const uint32_t reportsMode = PostNumber(request, "reports_mode", 0);
  const int filterActive = PostNumber(request, "filter_active", 0) != 0 ? 1 : 0;
  const uint32_t filterMode = PostNumber(request, "filter_mode", 0);
  // Without the bound (a form made by hand) every selected report goes.
  const uint32_t maxId = PostNumber(request, "max_rid", KVX_NO_ID);
  char filterValue[kTextSize] = {};
  uint32_t error = 0;
  if (!request->GetPostField("filter_value", filterValue, sizeof(filterValue), &error) && error != ENOENT) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot get filter value.");
    return 1;
  }
  // Just the ids outlive the block below: the copied records are destroyed before the first
  // delete.
  std::vector<uint32_t> selected;
  {
    ReportSelection selection;
    m_web.GetReportManager()->GetReportIndex()->CopyReports(reportsMode, filterActive, filterMode, 0, filterValue,
                                                           selection.List());
    for (auto* item = selection.List()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetReportId() <= maxId) selected.push_back(item->GetPayload()->GetReportId());
  }
  KVX_SizeReportManager* store = m_web.GetReportManager();
  // Holds the first id that could not be deleted; KVX_NO_ID means there was none.
  uint32_t failedId = KVX_NO_ID;
  if (reportsMode == 0) {
    // All or none: a delete the index cannot keep leaves every report listed.
    uint32_t error = 0;
    if (!store->DeleteReports(selected, &error)) {
      char reason[KVX_NAME_SIZE];
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::DeleteReports: cannot save report index (%s)",
                            KVX_GetErrorDescr(error, reason, sizeof(reason)));
      return 1;
    }
    // Reached after a successful delete: a failed one has returned above, and the commands keep
    // their last reports, which are still stored.
    ForgetLastReports(selected);
  }
  // Local reports are done already, so the loop gets an empty list for them. The others are
  // deleted one at a time, and a failure does not stop the loop: the remaining ids are still tried
  // and the first failed one is reported.
  for (uint32_t id : reportsMode == 0 ? std::vector<uint32_t>{} : selected)
    if (!store->DeleteReport(reportsMode, id, 0) && failedId == KVX_NO_ID) failedId = id;
  // Unlike the local case this is not all or none: the reports deleted before or after the failed
  // one stay deleted.
  if (failedId != KVX_NO_ID) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot delete report - %" PRIu32, failedId);
    return 1;
  }
  page->RedirectTo("view_reports?sid=%s&rm=%" PRIu32, m_web.SessionParam(webData).c_str(), reportsMode);
  return 1;
}
