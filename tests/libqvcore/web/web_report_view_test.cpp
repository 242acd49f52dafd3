// The report browser and the report analyses in process: a control object on
// a private data root with reports stored in its store, the web server
// object over it, requests handed to HandleRequest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "common/web_in_process.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvReports.h"

namespace {

// Puts small reports with known sizes into the store, asks for the report pages as a logged-in
// session and searches the returned HTML or PDF text for exact fragments. StoreReport and Files
// build reports whose percentages can be worked out by hand; the WebReportViews fixture holds the
// session id and cookie that its request helpers add. An analysis starts with a post carrying a
// token of the same session, and its answer holds a view id that follow-up posts pass back as vid.
// Commands and users are changed under the state lock, which the tests let go before they send a
// request.
constexpr const char* kPassword = "Report-pages-7";
// Markup used as a folder name: written to a page unescaped, it would become a live tag instead of
// text.
constexpr const char* kOddName = "<img src=x onerror=alert(1)>";

// A stored report: header of spec, and below its one input what fill adds.
using Fill = std::function<void(KVX_SizeReport*, KVX_SizeTree* input, const tagKVX_FILE_DATE* dates)>;

// Returns the new report's id, or KVX_NO_ID when the store refuses it. The spec comes by value, so
// clearing its owners leaves the caller's copy alone; tests that need owners go through
// QvAddReport instead.
uint32_t StoreReport(KVX_SizeReportManager* store, QvReportSpec spec, const Fill& fill) {
  KVX_SizeReport report(store->GetConfig(), store->GetUserConfig(), store->GetParams());
  spec.owners.clear();
  QvMakeReport(&report, spec);
  // The root's first item is taken without a check, so QvMakeReport must have added the spec's one
  // input before this point.
  KVX_SizeTree* input = report.GetSizeTree()->GetItemList()->first->subtree;
  const tagKVX_FILE_DATE dates = {report.GetAbsTime(), report.GetAbsTime(), report.GetAbsTime()};
  fill(&report, input, &dates);
  // The order matters: the tree's totals are brought up to date after fill, and the report's own
  // file and space totals are then read from the tree.
  report.UpdateTotals();
  report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
  report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
  uint32_t id = KVX_NO_ID;
  return store->AddReport(nullptr, &report, &id, nullptr) ? id : KVX_NO_ID;
}

// Files of the given sizes in folder.
Fill Files(std::vector<uint64_t> sizes) {
  // The sizes are captured by copy because the returned function runs after the parameter is gone.
  // Files are named by position, so {300, 100} gives f0 with 300 bytes and f1 with 100.
  return [sizes](KVX_SizeReport* report, KVX_SizeTree* folder, const tagKVX_FILE_DATE* dates) {
    for (size_t i = 0; i < sizes.size(); ++i)
      report->AddTreeFile(folder, ("f" + std::to_string(i)).c_str(), sizes[i], dates, 0x20, 0, 0);
  };
}

// Takes a regular expression. The patterns used here have one group, whose text is what the
// callers work with, and they take an empty result to mean that nothing matched.
std::string Find(const std::string& text, const std::string& pattern) { return QvFirstMatch(text, pattern.c_str()); }

// The second cells of the rows of the hidden table id.
std::vector<std::string> DataValues(const std::string& html, const std::string& id) {
  // Stays empty when the page has no such table, so a comparison with expected values fails
  // instead of passing by accident.
  std::vector<std::string> values;
  const size_t start = html.find("id='" + id + "'");
  if (start == std::string::npos) return values;
  // Cut at the table's own end, so that rows of later tables on the page are not collected.
  const std::string table = html.substr(start, html.find("</table>", start) - start);
  // A history point carries its date and time in a third cell.
  const std::regex row("<tr><td>[^<]*</td><td>([^<]*)</td>(?:<td>[^<]*</td>)?</tr>");
  // A row counts when its cells hold plain text: "<tr><td>1 File - f0</td><td>50.00</td></tr>"
  // gives "50.00", while a row with markup or attributes in its cells is passed over.
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1]);
  return values;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own server and
// a new login. Tests can therefore count hosts, reports and views without regard to what another
// test stored.
class WebReportViews : public ::testing::Test, protected QvWebServer {
 protected:
  WebReportViews() : QvWebServer(kPassword, kReportStoreAndTasks) {}
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on a ready
    // server and a non-empty session id.
    ASSERT_TRUE(Ready());
    std::tie(m_sid, m_cookie) = QvWebLogin(m_web.get(), kAdmin, kPassword);
    ASSERT_FALSE(m_sid.empty());
  }

  // The session id is added with "&", so the url must already have a query: "view_report?rm=0" is
  // fine, a bare "status" is not. Use Send directly for a link that already carries a sid.
  std::string Get(const std::string& url) { return Send("GET", url + "&sid=" + m_sid, m_cookie, "").body; }
  // Accepts a url with or without a query: "analyze_reports" gets "?sid=", "analyze_reports?vid=3"
  // gets "&sid=".
  std::string Post(const std::string& url, const std::string& body) {
    return Send("POST", url + (url.find('?') == std::string::npos ? "?" : "&") + "sid=" + m_sid, m_cookie, body)
        .body;
  }

  // The analysis form's first post over the whole local store.
  std::string Analyze(uint32_t type, const std::string& more = "") {
    // No vid is sent, so a successful call opens a new view, which counts against the session's
    // limit. The text in more is appended as it stands and must begin with "&".
    return Post("analyze_reports",
                "token=" + ReportsToken() + "&reports_analysis_type=" + std::to_string(type) + more);
  }
  // The token of the forms that post to "analyze_reports" (the report
  // list's form carries it).
  std::string ReportsToken() { return ReportsToken(m_sid, m_cookie); }
  // Asks the server object for the token instead of reading it out of a page. An empty result
  // means that the session was refused or no token was built; a post made with it then carries an
  // empty token field.
  std::string ReportsToken(const std::string& sid, const std::string& cookie) {
    tagKVX_HTTP_WEB_DATA webData;
    KVX_HttpRequest request;
    // CheckSession is given the session id as an argument, but the cookie can reach it only
    // through the request that webData points to.
    request.AddCookieHeader(cookie.c_str());
    webData.request = &request;
    char token[KVX_NAME_SIZE] = {};
    // The session check comes first and works on the same webData that BuildPostToken then
    // receives; a refused session stops the expression before a token is asked for.
    if (!m_web->CheckSession(&webData, sid.c_str()) || !m_web->BuildPostToken(&webData, token, sizeof(token), "reports"))
      return "";
    return token;
  }

  KVX_SizeReportManager* Store() { return m_ctrl.GetReportManager(); }
  std::string ReportsDir() {
    // The returned string is built before the lock is released, so the directory is read entirely
    // under the state lock.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    return m_ctrl.GetUserConfig()->GetReportsDirectory();
  }

  std::string m_sid;
  std::string m_cookie;
};

// ---- report browser

TEST_F(WebReportViews, BrowserRowsAndDirectories) {
  // /data: two halves and an empty folder; /zero: files without bytes;
  // /deep: one folder in one folder, then two files.
  const uint32_t halves = StoreReport(Store(), {}, [](KVX_SizeReport* r, KVX_SizeTree* in, const tagKVX_FILE_DATE* d) {
    // Files returns a function, which is called at once on this folder. Two files of 100 bytes out
    // of 200 give each a share of 50.00.
    Files({100, 100})(r, in, d);
    KVX_SizeTree* empty = nullptr;
    r->AddTreeDir(in, kOddName, d, 0x10, 0, 0, &empty);
  });
  QvReportSpec zeroSpec;
  zeroSpec.description = "/zero";
  // The total here is 0 bytes, so a share cannot be had by dividing by it; the page has to show
  // 0.00 all the same.
  const uint32_t zero = StoreReport(Store(), zeroSpec, Files({0, 0}));
  QvReportSpec deepSpec;
  deepSpec.description = "/deep";
  const uint32_t deep = StoreReport(Store(), deepSpec, [](KVX_SizeReport* r, KVX_SizeTree* in, const tagKVX_FILE_DATE* d) {
    KVX_SizeTree* a = nullptr;
    KVX_SizeTree* b = nullptr;
    // Parents come first: a is filled in by this call and is then the folder that b is added to.
    // The two files in b hold 400 bytes, so the larger one has 300 / 400 = 75.00.
    r->AddTreeDir(in, "a", d, 0x10, 0, 0, &a);
    r->AddTreeDir(a, "b", d, 0x10, 0, 0, &b);
    Files({300, 100})(r, b, d);
  });

  // Each text in has must occur somewhere on the page. An empty tid leaves the parameter out of
  // the request altogether, which is a different case from an unknown folder id.
  const struct {
    uint32_t rid;
    std::string tid;
    std::vector<std::string> has;
  } kCases[] = {
      // A file of half the space: 50.00 and a bar of 45 px; the folder is
      // shown as text, unlinked, being empty.
      {halves, "", {"50.00 &#37</td><td width=100><div class='pbar' style='width: 45px;'>", "&lt;img src=x onerror=alert(1)&gt;</td>", "nightly - /data"}},
      // Nothing to share: 0.00 and empty bars.
      {zero, "", {"0.00 &#37</td><td width=100><div class='pbar' style='width: 0px;'>"}},
      // The first folder that branches, its Up button working.
      {deep, "", {"nightly - /deep/a/b", "75.00 &#37", "<input type=button value='Up' data-go='view_report?sid="}},
      // An unknown folder id starts where the report starts.
      {deep, "77.1", {"nightly - /deep/a/b"}},
  };
  for (const auto& test : kCases) {
    const std::string page = Get("view_report?rid=" + std::to_string(test.rid) + (test.tid.empty() ? "" : "&tid=" + test.tid));
    for (const std::string& text : test.has) EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    // Checked on all the pages of the table, not just the one whose report holds the odd name: the
    // raw tag must not turn up.
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  }
  // Up: the parent, its folder linked by name, then the input. The link is
  // an attribute value: "&amp;" is the browser's "&".
  auto upLink = [](const std::string& page) {
    // The pattern stops at the closing quote of the attribute. A page without a working Up button
    // gives an empty link, and the loop below then has nothing to do.
    std::string link = Find(page, "value='Up' data-go='([^']+)'");
    // The search goes on behind the "&" just written, so the text is decoded once: "&amp;amp;"
    // becomes "&amp;" and not "&".
    for (size_t at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1))
      link.replace(at, 5, "&");
    return link;
  };
  std::string up = upLink(Get("view_report?rid=" + std::to_string(deep)));
  // Sent as it is, since the link already carries the session id that Get would add a second time.
  const std::string parent = Send("GET", up, m_cookie, "").body;
  // The "<" after the path matters: without it, "/deep/a" would also be found in the title of
  // "/deep/a/b", and an Up that led nowhere would pass.
  EXPECT_NE(parent.find("nightly - /deep/a<"), std::string::npos) << up << "\n" << parent;
  EXPECT_NE(parent.find("'><bdi>b</bdi></a>"), std::string::npos);
  up = upLink(parent);
  EXPECT_NE(Send("GET", up, m_cookie, "").body.find("nightly - /deep<"), std::string::npos);

  // A root of two inputs: both linked by full path, Up off.
  QvReportSpec twoSpec;
  twoSpec.description = "/one";
  const uint32_t two = StoreReport(Store(), twoSpec, [](KVX_SizeReport* r, KVX_SizeTree* in, const tagKVX_FILE_DATE* d) {
    Files({1})(r, in, d);
    KVX_SizeTree* other = nullptr;
    // With a null parent the folder goes into the root beside /one. The root then has two items,
    // so the report opens there instead of going down into a single input.
    r->AddTreeDir(nullptr, "/srv/two", d, 0x10, 0, 0, &other);
    Files({1})(r, other, d);
  });
  const std::string root = Get("view_report?rid=" + std::to_string(two));
  EXPECT_NE(root.find("'><bdi>/srv/two</bdi></a>"), std::string::npos) << root;
  EXPECT_NE(root.find("'><bdi>/one</bdi></a>"), std::string::npos);
  EXPECT_NE(root.find("value='Up' data-go='' disabled>"), std::string::npos);

  // A name holding the byte E9 and one holding the text "\xE9" read apart,
  // as the documents write them.
  QvReportSpec bytesSpec;
  bytesSpec.description = "/bytes";
  const uint32_t bytes = StoreReport(Store(), bytesSpec, [](KVX_SizeReport* r, KVX_SizeTree* in, const tagKVX_FILE_DATE* d) {
    // One byte, E9, which is not valid UTF-8 by itself. The next file's name has a backslash
    // followed by the three characters xE9 instead.
    r->AddTreeFile(in, "caf\xE9", 10, d, 0x20, 0, 0);
    r->AddTreeFile(in, "caf\\xE9", 20, d, 0x20, 0, 0);
  });
  const std::string page = Get("view_report?rid=" + std::to_string(bytes));
  // With the C++ escapes undone, the page shows the byte as \xE9 and the literal text with its
  // backslash doubled, \\xE9. Without the doubling, the two files would look the same.
  EXPECT_NE(page.find("<bdi>caf\\xE9</bdi>"), std::string::npos) << page;
  EXPECT_NE(page.find("<bdi>caf\\\\xE9</bdi>"), std::string::npos) << page;

  // A request without rid is answered with id 0 in the message, whereas an id that is given but
  // not stored is named as it was sent.
  EXPECT_NE(Get("view_report?rm=0").find("Report ID is missing - 0"), std::string::npos);
  EXPECT_NE(Get("view_report?rid=999").find("Cannot access report - 999: the server lists no report of that id"),
            std::string::npos);
}

TEST_F(WebReportViews, ChartModeNeedsTheFormAndRefIsACommand) {
  const uint32_t rid = StoreReport(Store(), {}, Files({300, 100}));
  // The ref value must not come back as a link target: the page offers the status command instead,
  // and "javascript:" appears nowhere in it.
  const std::string url = "view_report?rid=" + std::to_string(rid) + "&ref=javascript:alert(1)";
  const std::string page = Get(url);
  EXPECT_NE(page.find("href='status?sid="), std::string::npos);
  EXPECT_EQ(page.find("javascript:"), std::string::npos);
  EXPECT_EQ(DataValues(page, "chart_data"), (std::vector<std::string>{"75.00", "25.00"}));

  EXPECT_NE(Post(url, "chart_mode=2").find("Cannot access the security token."), std::string::npos);
  // Shows that the refused post changed nothing: the chart is still in mode 0.
  EXPECT_NE(Get(url).find("<option value='0' selected>"), std::string::npos);
  const std::string token = Find(page, "name='token' value='([0-9a-f]+)'");
  // Mode 2 shares by number of files, not by size: f0 is 1 file of 2, so its 75.00 turns into
  // 50.00.
  const std::string files = Post(url, "token=" + token + "&chart_mode=2");
  EXPECT_NE(files.find("<option value='2' selected>"), std::string::npos);
  EXPECT_NE(files.find("<tr><td>1 File - f0</td><td>50.00</td></tr>"), std::string::npos) << files;
  // Shared by every page of the report.
  EXPECT_NE(Get("view_report?rid=" + std::to_string(rid)).find("<option value='2' selected>"), std::string::npos);
}

TEST_F(WebReportViews, CommandResults) {
  uint32_t commandId = KVX_NO_ID;
  {
    // The block ends the lock before the first request. std::mutex is not recursive, so a request
    // that needed the lock on this thread would never return.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    // The command is handed over to the command list and not deleted here; from then on the test
    // knows it by commandId and looks it up again when it needs it.
    auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
    command->SetName("Nightly");
    ASSERT_TRUE(m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &commandId));
  }
  auto setLast = [&](uint32_t reportId) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_SizeCommand* command = nullptr;
    m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(commandId, &command);
    command->SetLastReportId(reportId);
  };
  const std::string url = "command_results?cid=" + std::to_string(commandId);
  // The same message is expected in two states: before the command has a last report, and further
  // down, when it still names a report that has been deleted.
  EXPECT_NE(Get(url).find("No disk space analysis results to display."), std::string::npos);
  const uint32_t rid = StoreReport(Store(), {}, Files({100}));
  setLast(rid);
  EXPECT_NE(Get(url).find("id='chart_data'"), std::string::npos);
  // The command keeps the id of the deleted report, so the page must cope with an id that the
  // store no longer has.
  ASSERT_TRUE(Store()->DeleteReport(0, rid, 1));
  EXPECT_NE(Get(url).find("No disk space analysis results to display."), std::string::npos);
  EXPECT_NE(Get("command_results?cid=999").find("Invalid command ID - 999"), std::string::npos);
}

TEST_F(WebReportViews, CommandResultsWaitForARunningTask) {
  const std::string tree = m_home.File("slow");
  ASSERT_TRUE(QvMakeTree(tree, 200, 200));
  uint32_t commandId = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
    command->SetName("Slow");
    command->AddInputDir(tree.c_str());
    command->SetPerfMode(2);
    // A single scan thread makes the scan of the tree last longer, which leaves time for the pause
    // to arrive while the task is running.
    command->SetMaxScanThreads(1);
    ASSERT_TRUE(m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &commandId));
    // The command already has a report to show, so the waiting text below proves that a running
    // task takes precedence over older results. StoreReport runs with the state lock held here and
    // so must not take that lock itself.
    command->SetLastReportId(StoreReport(Store(), {}, Files({100})));
  }
  // Sends one command to the task manager and waits for its answer. The value is a command id for
  // a start and a task id for a pause or stop. True needs all three: the command was sent, the
  // wait ended in time and the result is 1.
  auto request = [&](uint32_t code, uint32_t value) {
    std::shared_ptr<KVX_SizeTaskData> record;
    KVX_SizeTaskManager* manager = m_ctrl.GetTaskManager();
    if (!manager->GetTaskData(7, &record)) return false;
    record->SetStartNow(1);
    return manager->SendCommand(code, value, record) && record->Wait(60000) == KVX_WAIT_OK && record->GetResult() == 1;
  };
  ASSERT_TRUE(request(KVX_TASK_CMD_START, commandId));
  uint32_t taskId = KVX_NO_ID;
  {
    // The task id is read after the start has been answered, as it is the start that gives the
    // command its new task.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_SizeCommand* command = nullptr;
    m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(commandId, &command);
    taskId = command->GetLastTaskId();
  }
  // Paused, the task stays active whatever the machine's speed.
  request(KVX_TASK_CMD_PAUSE, taskId);
  EXPECT_NE(Get("command_results?cid=" + std::to_string(commandId)).find("Please Wait, Operation In Progress ..."),
            std::string::npos);
  // Ends the paused task, so that it is not still active when the fixture is torn down.
  request(KVX_TASK_CMD_STOP, taskId);
}

// ---- analyses

TEST_F(WebReportViews, AnalysisRequests) {
  // A plain GET is turned away even with a vid, because the analysis page acts on posted forms
  // alone.
  EXPECT_NE(Get("analyze_reports?vid=0").find("This page acts only on the form sent by its button: open the list it belongs to and use the button there."),
            std::string::npos);
  EXPECT_NE(Post("analyze_reports", "reports_analysis_type=0").find("Cannot access the security token."),
            std::string::npos);
  // One host only.
  QvReportSpec spec;
  StoreReport(Store(), spec, Files({100}));
  StoreReport(Store(), spec, Files({100}));
  // Two reports are stored, but both come from the same host, and a comparison of hosts needs at
  // least two of them.
  EXPECT_NE(Analyze(0).find("There are not enough reports to perform the hosts analysis."), std::string::npos);
  EXPECT_NE(Analyze(0, "&reports_mode=1").find("The SQL Database is not configured."), std::string::npos);
  EXPECT_NE(Analyze(7).find("cannot analyze reports"), std::string::npos);

  // A session keeps its newest views: its own oldest is let go.
  std::vector<std::string> vids;
  // The "<=" is deliberate: it opens one view more than a session may hold, so that exactly the
  // first one is pushed out.
  for (size_t i = 0; i <= KVX_SizeReportManager::kViewsPerConnection; ++i)
    vids.push_back(Find(Analyze(2), "analyze_reports\\?sid=[0-9a-f]+&vid=([0-9]+)"));
  // With an empty id, the refusal text looked for below would match a refusal of any view, so the
  // test stops here instead.
  ASSERT_FALSE(vids.front().empty());
  const std::string token = "token=" + ReportsToken() + "&reports_analysis_type=2";
  EXPECT_NE(Post("analyze_reports?vid=" + vids.front(), token)
                .find("cannot access report view - " + vids.front()),
            std::string::npos);
  // Starts at 1, past the view that was let go; the others must still answer, each with both
  // stored reports in its history.
  for (size_t i = 1; i < vids.size(); ++i)
    EXPECT_NE(Post("analyze_reports?vid=" + vids[i], token).find("Reports:</td><td>2<"), std::string::npos) << i;
}

TEST_F(WebReportViews, AnalysisViewsAreTheSessions) {
  QvReportSpec spec;
  StoreReport(Store(), spec, Files({100}));
  StoreReport(Store(), spec, Files({100}));
  {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    ASSERT_TRUE(m_ctrl.GetUserConfig()->GetUserList()->AddUser("reader", "reader pw 1", 1, nullptr));
  }
  struct Browser {
    std::string sid, cookie;
  };
  const Browser admin{m_sid, m_cookie};
  // One history analysis of a browser: a new one, or a step on view vid.
  auto analyze = [&](const Browser& b, const std::string& vid = "") {
    return Send("POST", "analyze_reports?sid=" + b.sid + (vid.empty() ? "" : "&vid=" + vid), b.cookie,
                "token=" + ReportsToken(b.sid, b.cookie) + "&reports_analysis_type=2")
        .body;
  };
  // Gives an empty string for a page that carries no view id, which is how the checks below tell a
  // refused analysis from an accepted one.
  auto vidOf = [](const std::string& page) { return Find(page, "analyze_reports\\?sid=[0-9a-f]+&vid=([0-9]+)"); };
  auto reader = [&]() {
    Browser b;
    std::tie(b.sid, b.cookie) = QvWebLogin(m_web.get(), "reader", "reader pw 1");
    return b;
  };
  // Opened before all the others, this is the oldest view in the store and would be the first to
  // go if the limits were counted over all accounts.
  const std::string adminVid = vidOf(analyze(admin));
  ASSERT_FALSE(adminVid.empty());

  // Another account's 33 analyses push out none of the administrator's
  // views, and his view is no other session's to reach.
  const Browser first = reader();
  ASSERT_FALSE(first.sid.empty());
  std::string firstVid;
  // One more than the 32 views that the refusal text below names as the account's cap. The session
  // still isn't refused, since its own older views make room; firstVid ends up as its newest.
  for (int i = 0; i < 33; ++i) firstVid = vidOf(analyze(first));
  ASSERT_FALSE(firstVid.empty());
  EXPECT_NE(analyze(admin, adminVid).find("Reports:</td><td>2<"), std::string::npos);
  EXPECT_NE(analyze(first, adminVid).find("cannot access report view - " + adminVid), std::string::npos);
  EXPECT_NE(analyze(admin, firstVid).find("cannot access report view - " + firstVid), std::string::npos);

  // The account's cap: its sessions together hold so many, then a session
  // without one of its own is refused with the reason; one that holds
  // views goes on with its own oldest let go.
  std::vector<Browser> more;
  std::vector<uint32_t> secondVids;
  // The number of sessions that fill the account when each holds its full share. The loop starts
  // at 1 because the first session's share is already taken.
  const size_t sessions = KVX_SizeReportManager::kViewsPerAccount / KVX_SizeReportManager::kViewsPerConnection;
  for (size_t s = 1; s < sessions; ++s) {
    more.push_back(reader());
    for (uint32_t i = 0; i < KVX_SizeReportManager::kViewsPerConnection; ++i) {
      const std::string vid = vidOf(analyze(more.back()));
      ASSERT_FALSE(vid.empty()) << s << " " << i;
      // Kept from the first of the added sessions. It opens no more views than it may hold, so all
      // of these ids are still valid when the logout is tested.
      if (s == 1) secondVids.push_back(static_cast<uint32_t>(std::stoul(vid)));
    }
  }
  const Browser last = reader();
  // This session has no view of its own to give up and the account is full, so it is refused. The
  // first session is in the same full account but can replace its oldest view.
  EXPECT_NE(analyze(last).find("hold 32 report views, as many as one account may"), std::string::npos);
  EXPECT_FALSE(vidOf(analyze(first)).empty());
  EXPECT_NE(analyze(admin, adminVid).find("Reports:</td><td>2<"), std::string::npos);

  // A logout ends the session's views: the account has room again.
  KVX_SizeReportManager::ViewRef held;
  // Shows that the id and session match before the logout, so that the failed lookups afterwards
  // can be put down to the logout.
  EXPECT_TRUE(Store()->GetSessionView(secondVids.front(), more.front().sid.c_str(), &held));
  // Lets go of the view before the logout, so that no reference held by the test plays a part in
  // what follows.
  held.reset();
  const std::string status = Send("GET", "status?sid=" + more.front().sid, more.front().cookie, "").body;
  // The link is taken whole from the page, up to the closing quote, so any further parameters it
  // carries are sent along; its "&amp;" has to be decoded first.
  const std::string logout = Find(status, "href='(logout\\?sid=[^']+)'");
  ASSERT_FALSE(logout.empty());
  Send("GET", std::regex_replace(logout, std::regex("&amp;"), "&"), more.front().cookie, "");
  for (uint32_t vid : secondVids) EXPECT_FALSE(Store()->GetSessionView(vid, more.front().sid.c_str(), &held)) << vid;
  // The same session that was refused above now gets a view, which shows that the logout gave the
  // account its room back.
  EXPECT_FALSE(vidOf(analyze(last)).empty());
}

TEST_F(WebReportViews, HostsAndUsersChartData) {
  QvReportSpec alpha;
  alpha.host = "alpha";
  // An owner is given with a number of files: alice's 3 and bob's 1 make 4, hence 75.00 and 25.00
  // for the hosts as well as for the users.
  alpha.owners = {{"alice", 3}};
  QvReportSpec beta;
  beta.host = "beta";
  beta.signature = "sig-b";
  beta.owners = {{"bob", 1}};
  QvAddReport(Store(), alpha);
  QvAddReport(Store(), beta);

  const std::string first = Analyze(0);
  const std::string vid = Find(first, "&vid=([0-9]+)'");
  ASSERT_FALSE(vid.empty()) << first;
  const std::string again = "token=" + ReportsToken() + "&reports_analysis_type=0";
  // The number of values matters as much as the numbers: a host whose directories are deselected
  // stays in the chart with 0.00, while a host left out by selected_hosts loses its row.
  const struct {
    std::string fields;
    std::vector<std::string> values;
  } kCases[] = {
      {"", {"75.00", "25.00"}},
      {"&analysis_chart_mode=2", {"75.00", "25.00"}},
      // No command selected: every total is 0.
      {"&selected_commands=99", {"0.00", "0.00"}},
      // Largest first.
      {"&selected_commands=0&selected_dirs=1", {"100.00", "0.00"}},
      {"&selected_dirs=0&selected_dirs=1&selected_hosts=1", {"100.00"}},
  };
  for (const auto& test : kCases) {
    // The vid makes each post a step on the same view, so the cases differ in nothing but the
    // fields they add.
    const std::string page = Post("analyze_reports?vid=" + vid, again + test.fields);
    EXPECT_EQ(DataValues(page, "chart_data"), test.values) << test.fields;
  }
  EXPECT_NE(first.find(" - alpha</td><td>75.00</td></tr>"), std::string::npos) << first;

  const std::string users = Analyze(1);
  EXPECT_EQ(DataValues(users, "chart_data"), (std::vector<std::string>{"75.00", "25.00"})) << users;
  EXPECT_NE(users.find("Disk Space Usage Per User"), std::string::npos);
}

TEST_F(WebReportViews, UserOnlyInOlderListsCountsNothing) {
  QvReportSpec spec;
  spec.owners = {{"alice", 1}, {"bob", 1}};
  QvAddReport(Store(), spec);
  // The same spec with other owners makes a newer report of the same input, and its list takes the
  // place of the first one.
  spec.owners = {{"alice", 2}};
  QvAddReport(Store(), spec);
  QvReportSpec other;
  other.host = "beta";
  // A different host and signature keep carol's report apart from the first two, so it is the
  // newest of its own input and its 2 files count in full.
  other.signature = "sig-b";
  other.owners = {{"carol", 2}};
  QvAddReport(Store(), other);
  const std::string page = Analyze(1);
  // alice 2 files and carol 2 files, each input's newest owners; bob, only
  // in the older list, is no user of the analysis.
  EXPECT_EQ(DataValues(page, "chart_data"), (std::vector<std::string>{"50.00", "50.00"})) << page;
  EXPECT_EQ(page.find("bob"), std::string::npos);
}

// A report of /usr as a system has it: every file root's, one folder of
// another owner. The page says why there is no users analysis, not that
// reports are missing.
TEST_F(WebReportViews, OneOwnerOfFilesIsNoUsersAnalysis) {
  QvReportSpec spec;
  spec.owners = {{"root", 3}, {"polkitd", 0}};
  QvAddReport(Store(), spec);
  QvAddReport(Store(), spec);
  const std::string page = Analyze(1);
  EXPECT_NE(page.find("All the files of the selected reports belong to one owner: root."), std::string::npos) << page;
  EXPECT_EQ(page.find("There are not enough reports"), std::string::npos) << page;
}

TEST_F(WebReportViews, HistorySeries) {
  QvReportSpec spec;
  // The sizes are 1, 2 and 3 times 1048576 bytes, which the page shows as 1.00, 2.00 and 3.00 MB.
  // Their average is 6 / 3 = 2 MB.
  for (uint64_t mib : {1, 2, 3}) StoreReport(Store(), spec, Files({mib * 1048576}));
  // The new label starts a second chart on the same host. The page opens with the nightly one, and
  // its figures must not include the two weekly reports.
  spec.label = "weekly";
  StoreReport(Store(), spec, Files({10}));
  StoreReport(Store(), spec, Files({20}));

  const std::string page = Analyze(2);
  EXPECT_EQ(DataValues(page, "history_data"), (std::vector<std::string>{"1.00", "2.00", "3.00"})) << page;
  for (const char* text : {"<tr><td>Minimum:</td><td>1 MB</td></tr>", "<tr><td>Maximum:</td><td>3 MB</td></tr>",
                           "<tr><td>Average:</td><td>2 MB</td></tr>", "<tr><td>Reports:</td><td>3</td></tr>",
                           "min='0' max='13'", "Disk Space Usage History - SRV-01 - nightly"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  const std::string vid = Find(page, "&vid=([0-9]+)'");
  const std::string post = "token=" + ReportsToken() + "&reports_analysis_type=2";
  // Files; the weekly chart by its id; a deselected chart falls back to the first selected one.
  EXPECT_EQ(DataValues(Post("analyze_reports?vid=" + vid, post + "&analysis_chart_mode=2"), "history_data"),
            (std::vector<std::string>{"1.00", "1.00", "1.00"}));
  EXPECT_NE(Post("analyze_reports?vid=" + vid, post + "&cid=1").find("Disk Space Usage History - SRV-01 - weekly"),
            std::string::npos);
  EXPECT_NE(Post("analyze_reports?vid=" + vid, post + "&selected_commands=1&cid=0")
                .find("Disk Space Usage History - SRV-01 - weekly"),
            std::string::npos);
  // Selects a directory that does not exist, so no chart is left. The form must still list
  // directory 0, and the ">" right after its value shows that its box is not ticked.
  const std::string none = Post("analyze_reports?vid=" + vid, post + "&selected_dirs=99");
  EXPECT_NE(none.find("No History Charts Selected"), std::string::npos);
  EXPECT_NE(none.find("name='selected_dirs' value='0'>"), std::string::npos) << none;
}

// Returns what pdftotext prints for the file. If the tool or the file is missing the text is
// empty, so the checks on it fail and are not skipped. The path is put in single quotes for the
// shell and must not contain one.
std::string PdfText(const std::string& path) {
  std::string text;
  FILE* pipe = popen(("pdftotext '" + path + "' - 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

TEST_F(WebReportViews, AnalysisDocuments) {
  QvReportSpec alpha;
  alpha.host = "alpha";
  alpha.owners = {{"alice", 3}};
  // Copied before the changes, so beta differs from alpha in host and owners alone. The second
  // alpha report further down gives that host's history more than one point.
  QvReportSpec beta = alpha;
  beta.host = "beta";
  beta.owners = {{"bob", 1}};
  QvAddReport(Store(), alpha);
  QvAddReport(Store(), beta);
  QvAddReport(Store(), alpha);
  struct tm clock = {};
  // Years count from 1900 and months from 0, so 124, 2 and 5 are 5 March 2024. With the time
  // 09:07:03 this gives the 20240305_090703 in the file names; an isdst of -1 leaves daylight
  // saving time for mktime to work out.
  clock.tm_year = 124;
  clock.tm_mon = 2;
  clock.tm_mday = 5;
  clock.tm_hour = 9;
  clock.tm_min = 7;
  clock.tm_sec = 3;
  clock.tm_isdst = -1;
  const uint64_t at = KVX_UnixToAbsTime(mktime(&clock), 0);
  // A clock that stands still makes the file names predictable and puts all the documents of this
  // test into the same second.
  m_web->GetReports().SetAnalysisClock([at] { return at; });

  const struct {
    uint32_t type;
    const char* kind;
    std::vector<const char*> texts;
  } kCases[] = {
      {0, "hosts", {"Disk Space Usage Per Host", "Number of Files Per Host", "alpha", "beta"}},
      {1, "users", {"Disk Space Usage Per User", "Number of Files Per User", "alice", "bob"}},
      {2, "history", {"History Analysis Report", "Minimum:", "Files"}},
  };
  for (const auto& test : kCases) {
    const std::string page = Analyze(test.type, "&submit_mode=2");
    const std::string name = Find(page, "<a href='reports/([^']+)'>");
    const std::string suffix = std::string("_") + test.kind + "_report_20240305_090703.pdf";
    // Guards the subtraction below: with a shorter or empty name the unsigned difference would
    // wrap around and substr would throw.
    ASSERT_GE(name.size(), suffix.size()) << page;
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    const std::string text = PdfText(ReportsDir() + "/" + name);
    for (const char* want : test.texts) EXPECT_NE(text.find(want), std::string::npos) << test.kind << ": " << want;
  }

  // A second document in the same second takes the next free name and the
  // first one stays as it was.
  const std::string first = Find(Analyze(0, "&submit_mode=2"), "<a href='reports/([^']+)'>");
  // The loop's hosts document and the one before this already hold two names for that second, so
  // this third one must end in -3.
  const std::string second = Find(Analyze(0, "&submit_mode=2"), "<a href='reports/([^']+)'>");
  const std::string numbered = "_hosts_report_20240305_090703-3.pdf";  // the loop above made the first
  ASSERT_GE(second.size(), numbered.size());
  EXPECT_EQ(second.substr(second.size() - numbered.size()), numbered);
  EXPECT_NE(first, second);
  // Both files are read again after the last one was written, to show that neither replaced the
  // other.
  for (const std::string& name : {first, second})
    EXPECT_NE(PdfText(ReportsDir() + "/" + name).find("Disk Space Usage Per Host"), std::string::npos) << name;
}

}  // namespace
