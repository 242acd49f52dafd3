// Analyses of many stored reports in the browser: the analysis form, the
// hosts, users and history pages over a report view of the store, and their
// PDF documents. The view's own members compute the totals, chart labels
// and history series; the pages lay them out.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfPieChart.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvReports.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// These numbers are shared by several places: they are the option values of the form in
// ShowAnalyzeReportsForm, the hidden field of OpenAnalysisForm, and the index into the document
// table of SaveAnalysisReport. AnalyzeReports takes kAnalysisHistory as the highest valid type, so
// a new type has to be added to all of them together.
constexpr uint32_t kAnalysisHosts = 0;
constexpr uint32_t kAnalysisUsers = 1;
constexpr uint32_t kAnalysisHistory = 2;
// The submit mode in which AnalyzeReports writes a PDF. The pages also post 1 from the checkboxes,
// 3 from the chart mode list and 4 from the history chart list; the code here doesn't tell these
// apart and just builds the page again from the posted fields.
constexpr uint32_t kSubmitSave = 2;
// Characters of the selection lists' names and of a history chart's name.
constexpr uint32_t kLabelChars = 32;
// Also the limit for user names, see AddAnalysisUsersTable.
constexpr uint32_t kHostChars = 20;
constexpr uint32_t kChartNameChars = 56;
// Heights of the hosts list, px: beside the pie chart, under the users, on
// the history page.
constexpr uint32_t kHostsTall = 436;
constexpr uint32_t kHostsShort = 154;

// The attribute of a control that submits the form with its submit mode.
std::string Submit(uint32_t mode) { return "data-submit='" + std::to_string(mode) + "'"; }

// A decimal form field; 0 when absent or not a number.
uint32_t PostNumber(tagKVX_HTTP_WEB_DATA* webData, const char* name) {
  // The caller can't tell a missing field from a posted 0, so 0 has to be a usable default for the
  // fields read this way: hosts analysis, filter off, chart mode 0, no save. Parsing stops at the
  // first character that isn't a digit, so "12abc" gives 12.
  char text[KVX_NAME_SIZE] = {};
  uint32_t error = 0;
  if (!webData->request->GetPostField(name, text, sizeof(text), &error)) return 0;
  return static_cast<uint32_t>(strtoul(text, nullptr, 10));
}

// The history chart the page names ("cid"); the no-id value when absent.
uint32_t PostChartId(tagKVX_HTTP_WEB_DATA* webData) {
  // Stricter than PostNumber, because 0 is passed on as an id and can't stand for "none". The
  // whole text has to be a number: "7" gives 7, while "7x" gives KVX_NO_ID.
  char text[KVX_NAME_SIZE] = {};
  uint32_t error = 0;
  if (!webData->request->GetPostField("cid", text, sizeof(text), &error) || text[0] == 0) return KVX_NO_ID;
  char* end = nullptr;
  const unsigned long id = strtoul(text, &end, 10);
  // The range is tested on the unsigned long before the cast. Where that type is wider than 32
  // bits, casting first would cut a large number down to the id of some other chart.
  return end != nullptr && *end == 0 && id < KVX_NO_ID ? static_cast<uint32_t>(id) : KVX_NO_ID;
}

// A list's checkboxes: when the form posts the field, exactly the posted
// ids end up selected (unknown ids are ignored); otherwise nothing changes.
template <typename T, typename GetId, typename Select>
void ApplySelection(tagKVX_HTTP_WEB_DATA* webData, const char* field, KVX_List<T*>* list, GetId getId,
                    Select select) {
  // Browsers post ticked checkboxes only, so a list with no tick left looks the same here as a
  // page without that list, and the former selection stays. That is also why a page may leave out
  // a list without disturbing its state in the view.
  std::vector<std::string> values;
  if (!webData->request->GetPostValues(field, &values) || values.empty()) return;
  // Clearing everything first makes the posted ids the whole selection. With entries 1, 2 and 3
  // and posted values 2 and 3, entry 1 ends up off and the other two on, whatever they were
  // before.
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) select(item->GetPayload(), 0);
  for (const std::string& value : values) {
    char* end = nullptr;
    const unsigned long id = strtoul(value.c_str(), &end, 10);
    // An empty value needs its own test: strtoul turns it into 0 with the end pointer on the
    // terminating zero, which would pass as a valid id 0.
    if (value.empty() || end == nullptr || *end != 0) continue;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
      if (getId(item->GetPayload()) == id) select(item->GetPayload(), 1);
  }
}

// The two blank-separated words of a series point's name: date and time;
// both empty unless the name has both.
void SplitPointName(const char* name, std::string* date, std::string* time) {
  // Cleared first because the strings are the caller's, and the results are assigned only after
  // both words were read. A name of one word therefore leaves both empty instead of a date without
  // a time.
  date->clear();
  time->clear();
  char first[KVX_NAME_SIZE];
  char second[KVX_NAME_SIZE];
  uint32_t position = 0;
  // The position moves on with the first call, so the second call continues behind the first word.
  if (name != nullptr && KVX_GetToken1(name, &position, first, sizeof(first)) &&
      KVX_GetToken1(name, &position, second, sizeof(second))) {
    *date = first;
    *time = second;
  }
}

}  // namespace

std::string KVX_SizeWebSrvReports::AnalysisFileName(const char* prefix, const char* kind, uint64_t absTime) {
  // Start values that form a valid date, so the name is well formed even if the conversion writes
  // nothing.
  tagKVX_DATE date{1970, 1, 1};
  tagKVX_TIME time{0, 0, 0, 0};
  KVX_ConvertAbsTime(absTime, &date, &time);
  char name[KVX_NAME_SIZE];
  // Fixed widths with leading zeros make names of one prefix and kind sort by time. Prefix "qv",
  // kind "hosts" and 5 March 2024, 07:08:09 give "qv_hosts_report_20240305_070809.pdf". A null
  // prefix leaves the name starting with the underscore. Two calls within one second give the same
  // name, which SaveAnalysisReport has to handle.
  snprintf(name, sizeof(name), "%s_%s_report_%.4u%.2u%.2u_%.2u%.2u%.2u.pdf", prefix != nullptr ? prefix : "", kind,
           static_cast<unsigned>(date.year), static_cast<unsigned>(date.month), static_cast<unsigned>(date.day),
           static_cast<unsigned>(time.hour), static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second));
  return name;
}

// ---- the analysis form and its request

int KVX_SizeWebSrvReports::ShowAnalyzeReportsForm(tagKVX_HTTP_WEB_DATA* webData, uint32_t reportsMode,
                                                  int filterActive, uint32_t filterMode, const char* filterValue) {
  // The form carries the report list's mode and filter in hidden fields, as nothing is stored for
  // them yet. Its action has no "vid", and that absence is what makes AnalyzeReports build a new
  // view from these fields.
  KVX_HttpPage* page = &webData->response->page;
  page->AddCssFile("resources/report_view.css", "all");
  if (!page->OpenPage("Analyze Reports")) return 0;
  m_web.AddPageHeader(webData);
  char token[KVX_NAME_SIZE] = {};
  // The token is made for the purpose "reports"; AnalyzeReports verifies it under the same word,
  // so the two have to change together.
  m_web.BuildPostToken(webData, token, sizeof(token), "reports");
  page->AddString("<form method='POST' action='analyze_reports?sid=%s'>", m_web.SessionParam(webData).c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", token);
  page->AddString("<input type=hidden name='reports_mode' value='%" PRIu32 "'>", reportsMode);
  page->AddString("<input type=hidden name='filter_active' value='%d'>", filterActive ? 1 : 0);
  page->AddString("<input type=hidden name='filter_mode' value='%" PRIu32 "'>", filterMode);
  // The filter text is free text inside a quoted attribute, so it is escaped for an attribute; a
  // quote in it would otherwise end the value early and change the filter that comes back.
  page->AddString("<input type=hidden name='filter_value' value='%s'>",
                  KVX_HtmlAttr(filterValue != nullptr ? filterValue : "").c_str());
  page->AddString("<div style='margin-top: 100px;' class='caption'>Analyze Disk Space Usage Reports</div>");
  // The option values are the kAnalysis constants written out as text.
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='dialog'><tr><td>Analysis Type:</td>"
                  "<td><select name='reports_analysis_type' class='reports_analysis_type'>"
                  "<option value='0'>Analyze Disk Space Usage Per Host</option>"
                  "<option value='1'>Analyze Disk Space Usage Per User</option>"
                  "<option value='2'>Analyze Disk Space Usage History</option></select></td></tr></table>");
  page->AddString("<div class='toolbar'><input type=submit value='Analyze'>"
                  "<input type=button value='Cancel' data-back></div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}

// Handles both the first request, which builds a view, and the later ones from the analysis pages,
// which find it again by "vid". Refusals are answered with a message and return 1, since the
// request has then been answered.
int KVX_SizeWebSrvReports::AnalyzeReports(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  if (request->GetMethod() != KVX_HTTP_POST) {
    m_web.AddErrorMessage(page, 200, 1, "%s", KVX_SizeWebSrv::kFormOnly);
    return 1;
  }
  // The token is checked before any field is read, so a request that fails here neither creates a
  // view nor changes a selection.
  if (!m_web.VerifyPostToken(webData, "reports", 0)) return 1;
  const uint32_t type = PostNumber(webData, "reports_analysis_type");
  const uint32_t reportsMode = PostNumber(webData, "reports_mode");
  const uint32_t filterActive = PostNumber(webData, "filter_active");
  const uint32_t filterMode = PostNumber(webData, "filter_mode");
  const uint32_t chartMode = PostNumber(webData, "analysis_chart_mode");
  const uint32_t submitMode = PostNumber(webData, "submit_mode");
  char filterValue[KVX_NAME_SIZE] = {};
  uint32_t error = 0;
  // Only a value too long for the buffer is refused, as a cut filter would select other reports
  // than asked for. A missing field is fine and leaves the filter text empty.
  if (!request->GetPostField("filter_value", filterValue, sizeof(filterValue), &error) && error == E2BIG) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid HTTP Request");
    return 1;
  }

  KVX_SizeReportManager* store = m_web.GetReportManager();
  KVX_SizeReportManager::ViewRef view;
  char vid[KVX_NAME_SIZE] = {};
  // The mere presence of "vid" decides between making a view and reusing one; its number is read
  // further down. When it is present the filter fields play no part, because the view already
  // holds its reports.
  if (!webData->urlParams->GetField("vid", vid, sizeof(vid))) {
    // Declared outside the database branch because the view's analysis further down still reads
    // through it. For other report modes it stays null, and the view is handed a null pointer.
    std::unique_ptr<KVX_SqlManager> sql;
    if (reportsMode == 1) {
      std::string dataSource, user, password;
      int enabled = 0;
      {
        // The four settings are copied in one hold of the state lock, so they belong together even
        // if the configuration is changed meanwhile. The lock is released before connecting, which
        // can take long and would otherwise block its other users.
        std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
        KVX_SizeConfigUser* config = m_web.GetUserConfig();
        enabled = config->GetEnableOdbc();
        dataSource = config->GetOdbcDataSource();
        user = config->GetOdbcUser();
        password = config->GetOdbcPassword();
      }
      if (!enabled) {
        m_web.AddInfoMessage(page, 200, 1, "The SQL Database is not configured.");
        return 1;
      }
      // The allocation returns null instead of throwing, so running out of memory ends in the same
      // message as an invalid manager.
      sql.reset(new (std::nothrow) KVX_SqlManager(m_web.GetConfig(), m_web.GetUserConfig(), m_web.GetParams()));
      if (!sql || !sql->IsValid()) {
        m_web.AddErrorMessage(page, 200, 1, "Cannot create SQL database manager.");
        return 1;
      }
      if (!sql->Connect(dataSource.c_str(), user.c_str(), password.c_str(), nullptr, 0)) {
        m_web.AddErrorMessage(page, 200, 1, "Cannot connect to the specified ODBC data source.");
        return 1;
      }
    }
    // The view is the session's: counted against it and its account, and
    // ended with it. Sessions past their time end first, so their views
    // count no more.
    KVX_WebSessions* sessions = m_web.GetSessions();
    if (sessions != nullptr) sessions->EndExpired();
    std::string why;
    // On success the reference keeps the view usable here. Any nonzero filter flag is passed on as
    // 1. A null view is treated as a failure too, whatever the call returned.
    if (!store->AddSessionView(reportsMode, filterActive != 0 ? 1 : 0, filterMode, filterValue, webData->session.id,
                               webData->session.userName, &view, &why) ||
        !view) {
      if (!why.empty())
        m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AnalyzeReports: cannot create reports view: %s",
                              KVX_HtmlText(why.c_str()).c_str());
      else
        m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AnalyzeReports: cannot create reports view");
      return 1;
    }
    // A session that ended meanwhile (a logout in another tab) ended its
    // views, perhaps before this one was made: it goes too.
    if (sessions != nullptr && !sessions->IsLive(webData->session.id)) {
      // Removes the views stored for this session, including the one just made.
      store->DeleteSessionViews(webData->session.id);
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AnalyzeReports: cannot create reports view");
      return 1;
    }
    // The analysis runs on the page's own reference, the store free.
    if (!view->AnalyzeReports(sql.get(), type)) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AnalyzeReports: cannot analyze reports");
      return 1;
    }
  }
  // Filled for a save only. The copy is made here, before the view's guard is taken, so this
  // method never waits for the state lock while it holds the view; the writers then work from the
  // copy without touching the configuration lock.
  DocumentSettings settings;
  if (submitMode == kSubmitSave) {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_SizeConfigUser* config = m_web.GetUserConfig();
    settings.folder = config->GetReportsDirectory();
    settings.defaultFont = config->GetDefaultFont();
    settings.captionFont = config->GetCaptionFont();
  }
  // The view is the page's own reference, read and changed under its own
  // lock: the store's is not held while the page is built or a document of
  // it written.
  if (!view) {
    uint32_t viewId = 0;
    // The number stays 0 if "vid" holds no usable one, and the lookup and its message then work
    // with 0.
    m_web.GetUrlNumber(webData, "vid", &viewId);
    // The lookup takes the session's id along with the number, so both have to fit for the view to
    // be found.
    if (!store->GetSessionView(viewId, webData->session.id, &view) || !view) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AnalyzeReports: cannot access report view - %" PRIu32,
                            viewId);
      return 1;
    }
  }
  // Held until this method returns, so it covers the counts, the selections, the page and a saved
  // document. The methods called below with the plain view pointer take no guard themselves and
  // rely on this one.
  KVX_SizeReportView::Guard viewGuard = view->GetGuard();

  // A comparison needs two entries. The test counts the hosts in the view, not the selected ones,
  // so a user may still narrow the chart down to one host later.
  if (type == kAnalysisHosts && view->GetHosts()->Count() < 2) {
    m_web.AddInfoMessage(page, 200, 1,
                         "There are not enough reports to perform the hosts analysis.<br><br>Analyze multiple "
                         "servers or NAS storage devices and try again.");
    return 1;
  }
  // Covers two cases with different texts: with no user the head of the list is null, with exactly
  // one it names the owner.
  if (type == kAnalysisUsers && view->GetUsers()->Count() < 2) {
    // Owners count by the files they own: a report may list an owner of
    // folders alone, and many reports of one owner are still one owner.
    auto* only = view->GetUsers()->GetHead();
    const std::string why =
        only == nullptr
            ? std::string("The selected reports hold no files of a known owner.")
            : "All the files of the selected reports belong to one owner: " +
                  KVX_HtmlText(only->GetPayload()->GetUserName()) + ".";
    m_web.AddInfoMessage(page, 200, 1,
                         (why + "<br><br>The users analysis compares the space of two or more file owners: analyze "
                                "folders holding files of other users and try again.")
                             .c_str());
    return 1;
  }
  // Here one entry is enough, since a chart already stands for a series of reports.
  if (type == kAnalysisHistory && view->GetHistoryCharts()->Count() == 0) {
    m_web.AddInfoMessage(page, 200, 1,
                         "There are not enough reports to perform the history analysis.<br><br>Setup periodic "
                         "analysis operations and try again.");
    return 1;
  }

  // The posted choices are stored in the view before the branch into saving or showing, so a
  // document and a page made from the same post start from the same selection. All four lists are
  // tried for each type; one whose field the page doesn't have keeps its state.
  ApplySelection(
      webData, "selected_hosts", view->GetHosts(), [](KVX_SizeReportHost* h) { return h->GetHostId(); },
      [](KVX_SizeReportHost* h, int on) { h->SetSelected(on); });
  ApplySelection(
      webData, "selected_users", view->GetUsers(), [](KVX_SizeReportUser* u) { return u->GetUserId(); },
      [](KVX_SizeReportUser* u, int on) { u->SetSelected(on); });
  ApplySelection(
      webData, "selected_commands", view->GetLabels(), [](tagKVX_SIZE_LABEL_INFO* l) { return l->id; },
      [](tagKVX_SIZE_LABEL_INFO* l, int on) { l->selected = on; });
  ApplySelection(
      webData, "selected_dirs", view->GetInputs(), [](tagKVX_SIZE_INPUT_INFO* i) { return i->id; },
      [](tagKVX_SIZE_INPUT_INFO* i, int on) { i->selected = on; });

  // Has to stay ahead of the save: SaveAnalysisReport uses the type as an array index without
  // testing it again.
  if (type > kAnalysisHistory) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AnalyzeReports: Invalid reports analysis type - %" PRIu32,
                          type);
    return 1;
  }
  if (submitMode == kSubmitSave) return SaveAnalysisReport(webData, view.get(), type, settings);
  if (type == kAnalysisHistory) return AnalyzeHistory(webData, view.get(), chartMode);
  return AnalyzeCategories(webData, view.get(), type, chartMode);
}

// ---- the analysis pages

void KVX_SizeWebSrvReports::OpenAnalysisForm(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t type) {
  // Opens the form but leaves it open: the callers add the lists and the toolbar and write the
  // closing tag at the end of the toolbar. Controls put outside that stretch would not be posted.
  // The view's number in the action makes later posts reuse this view instead of analyzing the
  // reports again.
  KVX_HttpPage* page = &webData->response->page;
  char token[KVX_NAME_SIZE] = {};
  m_web.BuildPostToken(webData, token, sizeof(token), "reports");
  page->AddString("<form method='POST' action='analyze_reports?sid=%s&vid=%" PRIu32 "'>",
                  m_web.SessionParam(webData).c_str(), view->GetViewId());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", token);
  // The type travels with each post, because AnalyzeReports takes it from the form and not from
  // the view.
  page->AddString("<input type=hidden name='reports_analysis_type' value='%" PRIu32 "'>", type);
  // The field AnalyzeReports reads to recognize a save. The controls carry their own mode in the
  // attribute that Submit writes.
  page->AddString("<input type=hidden name='submit_mode' value='0'>");
  // A database holds more than one answer takes: what is left out is said.
  const uint64_t taken = view->GetReports()->Count();
  // With 1200 reports selected and 1000 taken the note speaks of 200 older ones. The test also
  // keeps the unsigned difference from wrapping when nothing was left out.
  if (view->GetSelectedInStore() > taken)
    page->AddString("<div class='caption_note'>The analysis takes the %s newest of the %s selected database reports; "
                    "the %s older ones are left out.</div>",
                    KVX_GroupedCount(taken).c_str(), KVX_GroupedCount(view->GetSelectedInStore()).c_str(),
                    KVX_GroupedCount(view->GetSelectedInStore() - taken).c_str());
}

namespace {

// One selection list: heading, scrolling division and a checkbox per entry.
struct SelectionRow {
  // The view's own id for the entry. It becomes the checkbox value and comes back to
  // ApplySelection, so a row is matched by id and not by its shortened name, which need not be
  // unique.
  uint32_t id;
  int selected;
  // Already shortened but not yet escaped. The order matters: cutting escaped text could split a
  // character reference in the middle.
  std::string name;
};

void AddSelectionTable(KVX_HttpPage* page, const char* heading, const char* cls, const char* field, uint32_t height,
                       const std::vector<SelectionRow>& rows) {
  // The heading is a table of its own in front of the scrolling division, so it stays in place
  // while the rows scroll. Both class names derive from cls, which therefore has to match the
  // style sheet.
  std::string html = std::string("<table class='") + cls + "_header'><tr><th>" + heading + "</th></tr></table>";
  html += std::string("<div class='") + cls + "'";
  // Height 0 means no inline height, leaving the size to the style sheet.
  if (height != 0) html += " style='height: " + std::to_string(height) + "px;'";
  html += std::string("><table class='") + cls + "'>";
  const std::string click = Submit(1);
  for (size_t index = 0; index < rows.size(); ++index) {
    const SelectionRow& row = rows[index];
    html += std::string("<tr class='") + KVX_WebRowClass(index, rows.size(), "nr") + "'><td width=24>";
    // The boxes of a list share one field name and differ by value, the form in which
    // ApplySelection gets them through GetPostValues. The current state is written back as
    // "checked", so a choice made on one page survives the next post.
    html += std::string("<input type='checkbox' class='analysis_checkbox' ") + click + " name='" + field +
            "' value='" + std::to_string(row.id) + "'" + (row.selected ? " checked" : "") + "></td>";
    html += "<td>" + KVX_HtmlName(row.name.c_str()) + "</td></tr>";
  }
  html += "</table></div>";
  page->AddText(html.c_str());
}

}  // namespace

void KVX_SizeWebSrvReports::AddAnalysisFilters(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view,
                                               int withHosts) {
  KVX_HttpPage* page = &webData->response->page;
  // The entries are copied into plain rows, which lets AddSelectionTable serve lists with
  // different payload types.
  std::vector<SelectionRow> labels;
  for (auto* item = view->GetLabels()->GetHead(); item != nullptr; item = item->GetNext())
    labels.push_back({item->GetPayload()->id, item->GetPayload()->selected,
                      KVX_SizeWebSrvReports::ShortText(item->GetPayload()->value, kLabelChars)});
  std::vector<SelectionRow> inputs;
  for (auto* item = view->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    inputs.push_back({item->GetPayload()->id, item->GetPayload()->selected,
                      KVX_SizeWebSrvReports::ShortText(item->GetPayload()->description, kLabelChars)});
  page->AddText("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='analysis_filters'><tr><td valign=top>");
  AddSelectionTable(page, "Commands", "analysis_commands", "selected_commands", 0, labels);
  page->AddText("</td><td valign=top>");
  AddSelectionTable(page, "Directories", "analysis_dirs", "selected_dirs", 0, inputs);
  // Set by the history page only. The hosts and users pages place the hosts list beside the chart
  // themselves; adding it here as well would post the field "selected_hosts" from two sets of
  // boxes.
  if (withHosts) {
    page->AddText("</td><td valign=top>");
    AddAnalysisHostsTable(webData, view, kHostsShort);
  }
  page->AddText("</td></tr></table>");
}

void KVX_SizeWebSrvReports::AddAnalysisHostsTable(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view,
                                                  uint32_t height) {
  std::vector<SelectionRow> hosts;
  for (auto* item = view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext())
    hosts.push_back({item->GetPayload()->GetHostId(), item->GetPayload()->IsSelected(),
                     KVX_SizeWebSrvReports::ShortText(item->GetPayload()->GetHostName(), kHostChars)});
  // The field name has to be the one AnalyzeReports gives to ApplySelection for the hosts; with
  // another name the ticks would be posted but ignored.
  AddSelectionTable(&webData->response->page, "Hosts", "analysis_hosts", "selected_hosts", height, hosts);
}

void KVX_SizeWebSrvReports::AddAnalysisUsersTable(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view) {
  std::vector<SelectionRow> users;
  for (auto* item = view->GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
    users.push_back({item->GetPayload()->GetUserId(), item->GetPayload()->IsSelected(),
                     KVX_SizeWebSrvReports::ShortText(item->GetPayload()->GetUserName(), kHostChars)});
  AddSelectionTable(&webData->response->page, "Users", "analysis_users", "selected_users", 0, users);
}

// Serves the hosts and the users page, which differ in texts, script and lists. AnalyzeReports
// sends the history type elsewhere, so whatever isn't the users type is the hosts type here.
int KVX_SizeWebSrvReports::AnalyzeCategories(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t type,
                                             uint32_t chartMode) {
  KVX_HttpPage* page = &webData->response->page;
  const bool users = type == kAnalysisUsers;
  const char* what = users ? "User" : "Host";
  KVX_List<double> chart;
  // Runs after the posted selections were stored in the view. An empty result is no error: the
  // page is still built, with a note in place of the data.
  view->BuildChartData(type, chartMode, &chart);

  page->AddCssFile("resources/report_view.css", "all");
  // The order matters: g.raphael extends Raphael and the pie plugin extends g.raphael, so each has
  // to be loaded after the one it builds on. The page's own script comes last.
  page->AddScript("resources/raphael-min.js", "text/javascript");
  page->AddScript("resources/g.raphael-min.js", "text/javascript");
  page->AddScript("resources/g.pie-min.js", "text/javascript");
  page->AddScript(users ? "resources/analyze_users.js" : "resources/analyze_hosts.js", "text/javascript");
  page->SetBodyTags("data-onload='updatePieChart'");
  // Modes 0 and 1 show space, the others the number of files. Within each pair the odd mode is the
  // percentage, as the option list below spells out; the title is the same for both.
  const std::string title =
      std::string(chartMode == 0 || chartMode == 1 ? "Disk Space Usage Per " : "Number of Files Per ") + what;
  if (!page->OpenPage(title.c_str())) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", title.c_str());
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='analysis_results'><tr>");
  page->AddString("<td valign=top><div id='%s'></div>", users ? "users_chart" : "hosts_chart");
  if (chart.Count() > 0) {
    // The chart's input for the script, one row with name and value per slice, kept in the page as
    // a hidden table. It is left out altogether when there is no slice.
    std::string html =
        "<table style='display: none;' border=0 padding=0 cellpadding=0 cellspacing=0 id='chart_data'>";
    char value[64];
    for (auto* item = chart.GetHead(); item != nullptr; item = item->GetNext()) {
      // Two decimals keep small shares visible: 0.256 becomes 0.26 instead of 0.
      snprintf(value, sizeof(value), "%.2f", item->GetPayload());
      html += "<tr><td>" + KVX_HtmlText(item->GetName()) + "</td><td>" + value + "</td></tr>";
    }
    html += "</table>";
    page->AddText(html.c_str());
  }
  const uint32_t unlabelled = view->GetUnlabelledReportCount();
  // The two causes are independent and can both apply, so the note may hold one sentence or two.
  // The second starts with a blank to stand apart from the first.
  if (chart.Count() == 0 || unlabelled != 0) {
    // Why a chart is empty or smaller than the list of reports suggests.
    page->AddText("<div class='analysis_note'>");
    if (chart.Count() == 0)
      page->AddText("No report of the selected hosts, disks and directories and labels counts here.");
    // One report gives "1 report without a command label is not counted.", three give "3 reports
    // without a command label are not counted."
    if (unlabelled != 0)
      page->AddString(" %" PRIu32 " report%s without a command label %s not counted.", unlabelled,
                      unlabelled == 1 ? "" : "s", unlabelled == 1 ? "is" : "are");
    page->AddText("</div>");
  }
  OpenAnalysisForm(webData, view, type);
  AddAnalysisFilters(webData, view, 0);
  page->AddText("</td><td valign=top>");
  if (users) AddAnalysisUsersTable(webData, view);
  AddAnalysisHostsTable(webData, view, users ? kHostsShort : kHostsTall);
  page->AddText("</td></tr></table>");

  page->AddString("<div class='toolbar'><input type=button value='Save' %s>", Submit(kSubmitSave).c_str());
  page->AddString("<select name='analysis_chart_mode' class='analysis_chart_mode' %s>",
                  Submit(3).c_str());
  // Indexed by chart mode, so the order is fixed by the numbers BuildChartData takes. The strings
  // serve as formats with one argument; the percent sign to be shown is written as a character
  // reference, because a bare one would be read as the start of a conversion.
  static const char* const kModes[] = {"Show Disk Space Usage Per %s", "Show Disk Space Usage Per %s (&#37)",
                                       "Show Number of Files Per %s", "Show Number of Files Per %s (&#37)"};
  char option[128];
  // A chart mode above 3 marks no option as selected.
  for (uint32_t mode = 0; mode < 4; ++mode) {
    snprintf(option, sizeof(option), kModes[mode], what);
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", mode, mode == chartMode ? " selected" : "", option);
  }
  // Leads back to the report list in the mode the view was made from, and closes the form that
  // OpenAnalysisForm opened.
  page->AddString("</select><a class='button' href='view_reports?sid=%s&rm=%" PRIu32 "'>Close</a></div></form>",
                  m_web.SessionParam(webData).c_str(), view->GetReportsMode());
  m_web.AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrvReports::AnalyzeHistory(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view,
                                          uint32_t chartMode) {
  KVX_HttpPage* page = &webData->response->page;
  // On the first display no chart was chosen yet and this is KVX_NO_ID, which is handed on to the
  // view as it is.
  const uint32_t chartId = PostChartId(webData);
  // Works out from the lists' current selections which charts take part. It has to run before the
  // series is built and before the chart list in the toolbar, which shows selected charts only.
  const int selected = view->SelectHistoryCharts();
  page->AddCssFile("resources/report_view.css", "all");
  if (selected > 0) {
    KVX_List<double> series;
    double minimum = 0, maximum = 0, average = 0;
    char title[KVX_NAME_SIZE] = {};
    // The view fills the series, its three statistics and the title in one call. The page posts
    // mode 0 or 2, reduced here to 0 for space and 1 for files, the same split as for the unit
    // below.
    view->BuildChartDataHistory(chartId, chartMode != 0 ? 1 : 0, &series, &minimum, &maximum, &average, title,
                                sizeof(title));
    std::string startDate, startTime, endDate, endTime;
    // The tail is read only when there is a head, so an empty series leaves the four texts empty.
    // With a single point, start and end are the same.
    if (series.GetHead() != nullptr) {
      SplitPointName(series.GetHead()->GetName(), &startDate, &startTime);
      SplitPointName(series.GetTail()->GetName(), &endDate, &endTime);
    }
    const char* unit = chartMode != 0 ? "Files" : "MB";
    page->AddScript("resources/flotr2.min.js", "text/javascript");
    page->AddScript("resources/analyze_history.js", "text/javascript");
    page->SetBodyTags("data-onload='updateHistoryChart'");
    if (!page->OpenPage(title)) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", KVX_HtmlText(title).c_str());
    OpenAnalysisForm(webData, view, kAnalysisHistory);
    page->AddText("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='analysis_history'><tr><td>"
                  "<table border=0 padding=0 cellpadding=0 cellspacing=0 class='history_chart'><tr><td valign=top>"
                  "<table border=0 padding=0 cellpadding=0 cellspacing=0 class='history_statistics'>"
                  "<tr><th>Statistics</th></tr><tr><td>"
                  "<table border=0 padding=0 cellpadding=0 cellspacing=0 class='history_statistics_data'>");
    page->AddString("<tr><td>Minimum:</td><td>%.0f %s</td></tr>", minimum, unit);
    page->AddString("<tr><td>Maximum:</td><td>%.0f %s</td></tr>", maximum, unit);
    page->AddString("<tr><td>Average:</td><td>%.0f %s</td></tr>", average, unit);
    page->AddString("<tr><td>Reports:</td><td>%" PRIu32 "</td></tr>", series.Count());
    page->AddString("<tr><td>From:</td><td>%s</td></tr>", KVX_HtmlText(startTime.c_str()).c_str());
    page->AddString("<tr><td>Date:</td><td>%s</td></tr>", KVX_HtmlText(startDate.c_str()).c_str());
    page->AddString("<tr><td>To:</td><td>%s</td></tr>", KVX_HtmlText(endTime.c_str()).c_str());
    page->AddString("<tr><td>Date:</td><td>%s</td></tr>", KVX_HtmlText(endDate.c_str()).c_str());
    page->AddText("</table></td></tr></table></td>");
    page->AddText("<td valign=top><div id='history_chart'><div id='history_chart_data'></div></div>");
    if (series.Count() > 0) {
      // Ten units of margin on both sides, but never below zero. A minimum of 4 and a maximum of
      // 90 give an axis from 0 to 100. The margin also keeps the range from collapsing when all
      // values are equal: 50 throughout gives 40 to 60.
      const double lower = minimum - 10 < 0 ? 0 : minimum - 10;
      const double upper = maximum + 10;
      page->AddString("<table style='display: none;' border=0 padding=0 cellpadding=0 cellspacing=0 "
                      "id='yaxis_format' min='%.0f' max='%.0f'>",
                      lower, upper);
      // Three axis marks, each as a number and as the text to show: for an axis from 0 to 100
      // these are 0, 50 and 100, followed by the unit.
      for (double value : {lower, (upper - lower) / 2 + lower, upper})
        page->AddString("<tr><td>%.0f</td><td>%.0f %s</td></tr>", value, value, unit);
      page->AddText("</table>");
      std::string html =
          "<table style='display: none;' border=0 padding=0 cellpadding=0 cellspacing=0 id='history_data'>";
      char row[128];
      // The x value is the point's position counted from 0, not its time, so points stand at equal
      // distances however far apart the reports are. The name in the third column supplies the
      // date.
      uint32_t index = 0;
      // Each point with its date and time, for the chart's x axis.
      for (auto* item = series.GetHead(); item != nullptr; item = item->GetNext(), ++index) {
        // The fixed buffer takes the two numbers only. The name has no such bound after escaping
        // and is appended to the string directly.
        snprintf(row, sizeof(row), "<tr><td>%" PRIu32 "</td><td>%.2f</td><td>", index, item->GetPayload());
        html += row;
        html += KVX_HtmlText(item->GetName()) + "</td></tr>";
      }
      html += "</table>";
      page->AddText(html.c_str());
    }
    // A renamed command starts a history of its own: say where the rest is.
    std::vector<std::string> otherNames;
    // The same chart id as for the series, so the note belongs to the chart drawn above it.
    if (view->GetOtherCommandNames(chartId, &otherNames) && !otherNames.empty()) {
      std::string names;
      // Builds a quoted list: the first name opens with a quote alone, later ones with a comma
      // before it, as in "Daily", "Nightly". The list is escaped as a whole when it is written.
      for (const std::string& name : otherNames) names += (names.empty() ? "\"" : ", \"") + name + "\"";
      page->AddString("<div id='history_other_names' class='analysis_note'>Earlier reports of this command carry "
                      "another name: %s. Their history is charted apart.</div>",
                      KVX_HtmlText(names.c_str()).c_str());
    }
    page->AddText("</td></tr></table>");
  } else {
    // With no chart selected the page still gets its form, lists and toolbar, so that the user can
    // widen the selection again from here.
    if (!page->OpenPage("No History Charts Selected")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<div style='margin-top: 100px;' class='caption'>No History Charts Selected</div>");
    OpenAnalysisForm(webData, view, kAnalysisHistory);
    page->AddText("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='analysis_history'><tr><td>"
                  "<div id='no_history_charts_selected' class='analysis_note'>");
    // Why there is nothing to draw, instead of an empty chart.
    if (view->GetHistoryCharts()->Count() == 0)
      page->AddText("A history chart needs two or more reports of one command over the same disks and "
                    "directories of one host. Run a command again, or widen the report filter, to see its history.");
    else
      page->AddText("No history chart matches the selected hosts, commands and disks and directories.");
    // Reports without a label may be the reason why an expected chart is absent, so they are
    // mentioned here too.
    const uint32_t unlabelled = view->GetUnlabelledReportCount();
    if (unlabelled != 0)
      page->AddString(" %" PRIu32 " report%s without a command label %s not counted.", unlabelled,
                      unlabelled == 1 ? "" : "s", unlabelled == 1 ? "is" : "are");
    page->AddText("</div>");
  }
  // Both branches end with the outer table's cell still open, and the rest is shared. A change to
  // the markup of one branch has to leave the same elements open as the other.
  page->AddText("</td></tr><tr><td valign=top>");
  AddAnalysisFilters(webData, view, 1);
  page->AddText("</td></tr></table>");

  page->AddString("<div class='toolbar'><input type=button value='Save' %s>", Submit(kSubmitSave).c_str());
  // When no chart is selected this list has no options and browsers post no "cid", which
  // PostChartId then reports as KVX_NO_ID.
  page->AddString("<select name='cid' class='history_chart_select' %s>", Submit(4).c_str());
  for (auto* item = view->GetHistoryCharts()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeHistoryChart* chart = item->GetPayload();
    if (!chart->IsSelected()) continue;
    char host[KVX_NAME_SIZE];
    KVX_StrCopyToUpper(host, chart->GetHostName(), sizeof(host));
    const std::string name =
        std::string(host) + " - " + chart->GetReportLabel() + " - " + chart->GetInputDescription();
    // Shortened first and escaped afterwards, for the same reason as the names in the selection
    // lists. With KVX_NO_ID as the current chart no option is marked, and a browser shows the
    // first one.
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", chart->GetChartId(),
                    chart->GetChartId() == chartId ? " selected" : "",
                    KVX_HtmlText(KVX_SizeWebSrvReports::ShortText(name.c_str(), kChartNameChars).c_str()).c_str());
  }
  page->AddString("</select><select name='analysis_chart_mode' class='analysis_chart_mode' %s>",
                  Submit(3).c_str());
  // The values are 0 and 2, as in the mode list of the hosts and users pages; history has no
  // percentage modes.
  page->AddString("<option value='0'%s>Show Disk Space Usage</option>", chartMode == 0 ? " selected" : "");
  page->AddString("<option value='2'%s>Show Number of Files</option>", chartMode == 2 ? " selected" : "");
  page->AddString("</select><a class='button' href='view_reports?sid=%s&rm=%" PRIu32 "'>Close</a></div></form>",
                  m_web.SessionParam(webData).c_str(), view->GetReportsMode());
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- the analysis documents

int KVX_SizeWebSrvReports::SaveAnalysisReport(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view,
                                              uint32_t type, const DocumentSettings& settings) {
  KVX_HttpPage* page = &webData->response->page;
  // Indexed by the analysis type, so the rows have to keep the order of the kAnalysis constants.
  // The kind goes into the file name and the messages, the member into the messages only.
  static const struct {
    const char* kind;
    const char* member;
    const char* title;
  } kDocuments[] = {{"hosts", "SaveAnalysisReportHosts", "Hosts Analysis Report"},
                    {"users", "SaveAnalysisReportUsers", "Users Analysis Report"},
                    {"history", "SaveAnalysisReportHistory", "History Analysis Report"}};
  const auto& document = kDocuments[type];
  // The name wished for, not necessarily the final one. The clock is m_clock when one is set,
  // otherwise the system's time.
  const std::string path =
      settings.folder + "/" +
      AnalysisFileName(m_web.GetConfig()->GetReportFilePrefix(), document.kind, m_clock ? m_clock() : KVX_GetAbsTime());
  // A save into the store's folder, judged as the store's own saves are
  // and written only through its descriptor. The name is made up here: it
  // never replaces a file, a second document in the same second takes the
  // next free name.
  KVX_AtomicFile fresh;
  uint32_t error = 0;
  int saved = fresh.Open(path.c_str(), &error, KVX_ATOMIC_NEW_NAME | KVX_ATOMIC_STORE);
  std::string why;
  // The reason is looked up only for a refused folder. Other failures leave it empty and get the
  // shorter message.
  if (!saved && error == KVX_ERR_FOLDER_REFUSED) KVX_JudgeStoreRead(path.c_str(), &why);
  if (saved) {
    // The document is written to the temporary path, so a failure halfway leaves nothing under the
    // final name: Commit is skipped when the writer returns 0. The history writer also needs the
    // request, to learn which chart was chosen.
    saved = type == kAnalysisHistory ? DoSaveHistoryReport(webData, view, settings, fresh.GetTempPath())
                                     : DoSaveCategoryReport(view, type, settings, fresh.GetTempPath());
  }
  struct stat held;
  // Taken before Commit but used only after it succeeded. The structure is filled only when the
  // call reports success, which is why its result is kept and tested before the use below.
  const int known = saved ? fresh.StatHeld(&held) : 0;
  if (saved) saved = fresh.Commit(&error);
  // Asked from the file object rather than taken from the path above, because another free name
  // may have been chosen. The link has to lead to the file really written.
  const std::string name = KVX_GetFileName(fresh.GetPath());
  if (!saved) {
    if (!why.empty())
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::%s: cannot save %s analysis report file %s: %s",
                            document.member, document.kind, KVX_HtmlText(path.c_str()).c_str(),
                            KVX_HtmlText(why.c_str()).c_str());
    else
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::%s: cannot save %s analysis report file", document.member,
                            document.kind);
    return 1;
  }
  // Failing to get the file's details doesn't undo the save; the document is then just not noted.
  if (known) m_web.GetDocuments()->Note(name, held);
  page->AddCssFile("resources/report_view.css", "all");
  if (!page->OpenPage(document.title)) return 0;
  m_web.AddPageHeader(webData);
  // The name is written in two forms: encoded as part of the address here, and escaped as text for
  // the visible link below.
  const std::string link = KVX_UrlParam(name.c_str());
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='dialog' style='margin-top: 100px;'>"
                  "<tr><th>%s</th></tr><tr><td><center><a href='reports/%s'>%s</a></center></td></tr></table>",
                  document.title, link.c_str(), KVX_HtmlText(name.c_str()).c_str());
  page->AddString("<div class='toolbar'><input type=button value='Close' data-back></div>");
  m_web.AddPageFooter(webData);
  return 1;
}

namespace {

// Header, footer and the document's settings; member names the caller in
// the failure's message.
int InitAnalysisDocument(KVX_PdfDocument* doc, KVP_Config* config, const KVX_SizeWebSrvReports::DocumentSettings& fonts,
                         const char* heading, uint32_t mode, const char* title, const char* member) {
  // Shared by the category and history writers. Headers and footers are set before Init, which
  // takes the mode, the title and the fonts. A failure is only logged here; the user gets the
  // message of SaveAnalysisReport once the 0 has been passed up.
  char date[KVX_NAME_SIZE];
  doc->SetHeaderLeft(heading);
  doc->SetHeaderRight(KVX_GetDateStringEx(date, sizeof(date), "-"));
  doc->SetFooterLeft(config->GetProductName());
  doc->SetFooterRight(config->GetReportVendorInfo());
  // The fonts come from the copied settings, so no configuration lock is needed while the document
  // is written.
  if (doc->Init(mode, title, config->GetProductName(), "Disk Space Analysis, Disk Space Usage",
                fonts.defaultFont.c_str(), fonts.captionFont.c_str()))
    return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::%s: Cannot init PDF document.", member);
  return 0;
}

}  // namespace

int KVX_SizeWebSrvReports::DoSaveCategoryReport(KVX_SizeReportView* view, uint32_t type,
                                                const DocumentSettings& settings, const char* path) {
  const bool users = type == kAnalysisUsers;
  const char* member = users ? "DoSaveAnalysisReportUsers" : "DoSaveAnalysisReportHosts";
  KVP_Config* config = m_web.GetConfig();
  const std::string heading =
      std::string(config->GetProductName()) + (users ? " Users Analysis Report" : " Hosts Analysis Report");
  KVX_PdfDocument doc;
  if (!InitAnalysisDocument(&doc, config, settings, heading.c_str(), 0,
                            users ? "Disk Space Usage Per User" : "Disk Space Usage Per Host", member))
    return 0;
  // The document holds both charts whatever mode the page was in. It uses the two modes that
  // aren't percentages, because the pie chart is given plain totals.
  static const struct {
    uint32_t chartMode;
    uint32_t kind;
    const char* host;
    const char* user;
  } kPies[] = {{0, 3, "Disk Space Usage Per Host", "Disk Space Usage Per User"},
               {2, 1, "Number of Files Per Host", "Number of Files Per User"}};
  for (const auto& pie : kPies) {
    // The raw totals; an entry without any is left out.
    KVX_List<uint64_t> totals;
    uint64_t sum = 0;
    // The condition picks the builder for users or hosts and negates its result. A failure gives
    // up the whole document, including a first chart already drawn.
    if (users ? !view->BuildChartDataUsers(pie.chartMode, &totals, &sum)
              : !view->BuildChartDataHosts(pie.chartMode, &totals, &sum))
      return 0;
    // Made anew for each pass of the loop and closed before the next one starts, so both charts
    // are complete in the document by the time it is saved.
    KVX_PdfPieChart chart(&doc, users ? pie.user : pie.host, pie.kind, 0, 0);
    for (auto* item = totals.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() > 0) chart.AddValue(item->GetName(), static_cast<double>(item->GetPayload()), 0);
    if (!chart.Close()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::%s: Cannot close PDF chart", member);
      return 0;
    }
  }
  // The path is the temporary one from SaveAnalysisReport, so the logged name differs from the
  // document's later name.
  if (!doc.Save(path)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::%s: Cannot save PDF document - %s", member, path);
    return 0;
  }
  return 1;
}

int KVX_SizeWebSrvReports::DoSaveHistoryReport(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view,
                                               const DocumentSettings& settings, const char* path) {
  // Read from the same post that asked for the save, so the document shows the chart chosen in the
  // page's list.
  const uint32_t chartId = PostChartId(webData);
  KVX_PdfDocument doc;
  // Passes mode 1, where the category documents pass 0.
  if (!InitAnalysisDocument(&doc, m_web.GetConfig(), settings, "History Analysis Report", 1,
                            "Disk Space Usage History", "DoSaveAnalysisReportHistory"))
    return 0;
  // Space first, then files, whatever the page showed.
  if (!view->AddHistoryLineChart(chartId, 0, " MB", &doc) || !view->AddHistoryLineChart(chartId, 2, " Files", &doc))
    return 0;
  if (!doc.Save(path)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::DoSaveAnalysisReportHistory: Cannot save PDF document - %s", path);
    return 0;
  }
  return 1;
}
