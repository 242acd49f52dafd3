// The report list, properties, save and delete pages and the web tasks, in
// process: a control object on a private data root with its report store,
// the web server object over it, requests handed to HandleRequest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "common/web_in_process.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvTasks.h"
#include "libqvcore/web/KVX_WebTask.h"

namespace {

// The constructor hands this one value both to the base fixture and to the login right after it,
// so the two must stay the same.
constexpr const char* kAdminPassword = "Reports web 7";

// Returns the text of the first capture group at the first place the pattern fits. No match gives
// "", and so does a group that matched nothing, so callers that need a value test for an empty
// string. The search is not anchored: a pattern that must cover the whole text brings its own ^
// and $.
std::string Match(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A flat copy of the web reply, so that a test can compare the redirect target and the cookies
// without looking up headers.
struct Reply {
  int status = 0;
  std::string location;
  std::string body;
  // "name=value" of every cookie it sets, as a Cookie header.
  std::string cookies;
};

// A server's web pages over its own report store; one account logged in.
class ReportPages : public QvWebServer {
 public:
  // The && keeps the login from being tried when the base fixture is not ready. A failed login
  // also clears m_ready, so each test asserts Ready() before it trusts the session, its sid or its
  // cookie.
  ReportPages() : QvWebServer(kAdminPassword, kReportStore) {
    m_ready = m_ready && LogIn(kAdmin, kAdminPassword);
  }

  KVX_SizeReportManager* Store() { return m_ctrl.GetReportManager(); }
  const std::string& Sid() const { return m_sid; }
  // The string is copied while the state lock is held, so the caller gets a value that later
  // settings changes do not touch. std::mutex is not recursive: calling this with the lock already
  // held would hang, which is why the tests call it outside their locked blocks.
  std::string ReportsDir() {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    return m_ctrl.GetUserConfig()->GetReportsDirectory();
  }

  // Adds the session's cookie but neither the sid nor a form token. Tests of a missing or wrong
  // token therefore call this with Url() instead of going through Post(), which would supply a
  // proper one.
  Reply Send(const char* method, const std::string& url, const std::string& body = "") {
    const QvWebReply reply = QvWebServer::Send(method, url, m_cookie, body);
    return {reply.status, reply.Header("Location"), reply.body, QvWebCookies(reply)};
  }
  // A page of this session ("view_reports?rm=1" gets "&sid=...").
  Reply Get(const std::string& page) { return Send("GET", Url(page)); }
  // Posts the fields with the form token of the page that offers the form.
  Reply Post(const std::string& page, std::vector<std::pair<std::string, std::string>> fields,
             const std::string& formPage = "") {
    // Each post first loads the page with the form and reads the hidden token from it, so one
    // Post() is two requests. formPage is needed where the target offers no form of its own:
    // delete_reports, for one, answers a GET with a message. If no token is found, an empty one is
    // posted.
    const std::string token = Match(Get(formPage.empty() ? page : formPage).body, "name='token' value='([0-9a-f]+)'");
    fields.insert(fields.begin(), {"token", token});
    return Send("POST", Url(page), QvFormBody(fields));
  }
  // Picks the separator by whether the page already has a query: "view_reports" becomes
  // "/view_reports?sid=..." while "wtask?wt=3" becomes "/wtask?wt=3&sid=...".
  std::string Url(const std::string& page) {
    return "/" + page + (page.find('?') == std::string::npos ? "?" : "&") + "sid=" + m_sid;
  }

  // Logs in as another account (the pages then answer to it).
  bool LogIn(const std::string& user, const std::string& password) {
    // The sid and cookie are taken over even when the login fails, so after a false result later
    // requests no longer run under the earlier account.
    QvWebSession session;
    const bool in = QvWebLogin(m_web.get(), user, password, &session);
    m_sid = session.sid;
    m_cookie = session.cookie;
    return in;
  }

  // Giving an id raises the index's next number first, so that the report added right after gets
  // exactly that id. With KVX_NO_ID the numbering simply runs on.
  uint32_t AddReport(const QvReportSpec& spec, uint32_t id = KVX_NO_ID) {
    if (id != KVX_NO_ID) Store()->GetReportIndex()->RaiseNextReportId(id);
    return QvAddReport(Store(), spec);
  }
  // The command list keeps the pointer when it accepts the command, so it is deleted here just
  // when the list refuses it. In that case the id returned is the initial KVX_NO_ID. The state
  // lock covers both the construction from the settings and the insertion.
  uint32_t AddCommand(uint32_t lastReportId) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
    command->SetName("Nightly");
    command->SetLastReportId(lastReportId);
    uint32_t id = KVX_NO_ID;
    if (!m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }
  // Gives 0xDEAD for a command that is not found, so that a failed lookup cannot pass for a last
  // report that was cleared to KVX_NO_ID.
  uint32_t LastReportOf(uint32_t commandId) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_SizeCommand* command = nullptr;
    m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(commandId, &command);
    return command != nullptr ? command->GetLastReportId() : 0xDEADu;
  }
  // The task the save page sent the browser to, once it has ended.
  std::shared_ptr<KVX_WebTask> FinishedTask(const Reply& reply) {
    // The pattern covers the whole redirect target. A save that was refused shows a page instead
    // of redirecting, so its Location does not fit, the id stays empty and the caller gets
    // nullptr.
    const std::string id = Match(reply.location, "^/wtask\\?sid=[0-9a-f]+&wt=([0-9]+)$");
    std::shared_ptr<KVX_WebTask> task;
    if (id.empty() || !m_web->GetTasks().FindWebTask(static_cast<uint32_t>(std::stoul(id)), m_sid.c_str(), &task)) return nullptr;
    // Waits with no time limit, so the task must have been started. The shared pointer returned
    // keeps the task usable even if the server's list drops it afterwards.
    task->Wait(KVX_INFINITE);
    return task;
  }

 private:
  std::string m_sid;
  std::string m_cookie;
};

// The report numbers of the list's rows, in page order.
std::vector<std::string> ListedIds(const std::string& page) {
  std::vector<std::string> ids;
  // Takes the number as the page shows it, leading zeros included: report 7 comes out as "0007",
  // while the links carry a plain rid=7. Comparisons must use the padded text.
  const std::regex row("<a class='nf' href='view_report\\?[^']*'>([0-9]+)</a>");
  // The iterator keeps a pointer to the regex, so the pattern has to be a named object that
  // outlives the loop, not a temporary.
  for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  return ids;
}

// Gives the raw page text up to the next tag, with escapes left as they are. It is the first
// caption on the page that counts.
std::string Caption(const std::string& page) { return Match(page, "class='caption'>([^<]*)</div>"); }

// Two reports that differ in label, host, date and length of id are enough to tell each filter
// mode apart, and the markup in the first label tests escaping in the row and in the filter's
// options.
TEST(WebReportPages, ListNewestFirstWithFilters) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  QvReportSpec nightly;
  nightly.label = "nightly <b>&";
  nightly.host = "srv-01";
  QvReportSpec weekly;
  weekly.label = "weekly";
  weekly.host = "server10";
  weekly.date = "2024/05/02";
  // The ids are forced to 7 and 12345 so that one is padded to four digits and the other is longer
  // than that. They have to be added in rising order, as each call raises the next number.
  ASSERT_EQ(web.AddReport(nightly, 7), 7u);
  ASSERT_EQ(web.AddReport(weekly, 12345), 12345u);

  const Reply list = web.Get("view_reports");
  EXPECT_EQ(Caption(list.body), "Disk Space Analysis Reports");
  EXPECT_EQ(ListedIds(list.body), (std::vector<std::string>{"12345", "0007"}));
  // The id column holds the longest id whole.
  EXPECT_TRUE(Has(list.body, "<tr class='fr'><td width=49>")) << list.body;
  // With two rows, the newest carries class fr and the oldest lr. A list of a single row uses qvr
  // instead, which is checked further down.
  EXPECT_TRUE(Has(list.body, "<tr class='lr'><td><a class='nf'"));
  EXPECT_TRUE(Has(list.body, "<td><bdi>nightly &lt;b&gt;&amp;</bdi></td>"));
  // Looks for the unescaped form anywhere on the page, so it also covers places the checks for the
  // escaped text do not name.
  EXPECT_FALSE(Has(list.body, "<b>&"));
  EXPECT_TRUE(Has(list.body, "save_report?sid=" + web.Sid() + "&rid=7&rm=0"));
  EXPECT_TRUE(Has(list.body, "<option value='nightly &lt;b&gt;&amp;'>"));

  // The caption is compared whole, so it also proves the count and the singular or plural of
  // "Report". Fields a case leaves out are not posted at all.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* caption;
    std::vector<std::string> ids;
  };
  // As used here, filter mode 1 goes by label, 3 by host and 4 by date. "SERVER1" finds server10
  // but not srv-01. Submit mode 3 ignores the posted value: "nothing" would select no report, yet
  // both are listed. The text "Show All" lifts the filter just in that exact spelling.
  const Case cases[] = {
      {"a host value is found in longer names, in any case",
       {{"submit_mode", "4"}, {"filter_mode", "3"}, {"filter_value", "SERVER1"}},
       "Disk Space Analysis Reports - Filter Active - 1 Report Selected",
       {"12345"}},
      {"Show All is no filter", {{"submit_mode", "4"}, {"filter_value", "Show All"}}, "Disk Space Analysis Reports",
       {"12345", "0007"}},
      {"SHOW ALL is a filter", {{"submit_mode", "4"}, {"filter_value", "SHOW ALL"}},
       "Disk Space Analysis Reports - Filter Active - 0 Reports Selected", {}},
      {"a date filter", {{"submit_mode", "0"}, {"filter_mode", "4"}, {"filter_value", "2024/05"}},
       "Disk Space Analysis Reports - Filter Active - 2 Reports Selected", {"12345", "0007"}},
      {"a new filter mode shows the whole store",
       {{"submit_mode", "3"}, {"filter_mode", "3"}, {"filter_value", "nothing"}},
       "Disk Space Analysis Reports", {"12345", "0007"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply page = web.Post("view_reports", c.fields);
    EXPECT_EQ(Caption(page.body), c.caption);
    EXPECT_EQ(ListedIds(page.body), c.ids);
  }
  // No submit_mode is posted here, and the filter still applies. The label is posted unescaped and
  // must come back escaped and selected. With report 0007 alone in the list the id column is 40
  // wide, against 49 when the five digits of 12345 had to fit.
  const Reply single = web.Post("view_reports", {{"filter_mode", "1"}, {"filter_value", "nightly <b>&"}});
  EXPECT_TRUE(Has(single.body, "<tr class='qvr'><td width=40>")) << single.body;
  EXPECT_TRUE(Has(single.body, "<option value='nightly &lt;b&gt;&amp;' selected>"));

  // The list's form token is its own: the one of other forms is refused.
  EXPECT_TRUE(Has(web.Send("POST", web.Url("view_reports"), "submit_mode=4").body,
                  "Cannot access the security token."));
  // This is a genuine token of the same session, issued for the save form. It gets past the check
  // for a missing token and has to fail at the comparison, hence the different message.
  const std::string other = Match(web.Get("save_report?rid=7").body, "name='token' value='([0-9a-f]+)'");
  EXPECT_TRUE(Has(web.Send("POST", web.Url("view_reports"), "token=" + other).body, "The security token is invalid."));
}

// Both lists run newest first by report time, ties by id: a report
// imported back after later runs has a higher id than they have, and the
// database lists its records newest id first.
TEST(WebReportPages, ListsRunNewestFirstByReportTime) {
  // An empty reason means the backend can be used. GTEST_SKIP returns from the test body, so the
  // check stands before any server or database is set up.
  if (!QvSqlBackend::SkipReason(QvSqlBackend::kSqlite).empty())
    GTEST_SKIP() << QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  // The database goes into a directory beside the reports directory, within the same data root,
  // and that directory is made before the backend is given its path.
  std::filesystem::create_directories(web.ReportsDir() + "/../sql");
  QvSqlBackend sql(QvSqlBackend::kSqlite, web.ReportsDir() + "/../sql");
  {
    // The settings are changed under the state lock, and the inner braces release it before the
    // test goes on. ReportsDir() takes the same lock, so holding it any longer would hang the
    // test.
    std::lock_guard<std::mutex> hold(*web.Ctrl()->GetStateLock());
    sql.Configure(web.Ctrl()->GetUserConfig());
  }
  std::vector<uint32_t> local, stored;
  // The order of adding differs from the order of time on purpose: the newest report gets the
  // lowest id, and two reports share 10:00:05. The signature is numbered from the count so far, so
  // that the four reports differ even where their times are equal.
  for (const char* time : {"10:00:09", "10:00:01", "10:00:05", "10:00:05"}) {
    QvReportSpec spec;
    spec.time = time;
    spec.signature = std::string("sig-") + std::to_string(local.size());
    local.push_back(web.AddReport(spec));
    // The same spec is stored twice, in the local store by AddReport() and in the database by
    // AddReportEx() with 1 as its first argument. The ids are kept apart because each store gives
    // its own numbers.
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t id = KVX_NO_ID;
    ASSERT_TRUE(web.Store()->AddReportEx(1, &report, &id)) << time;
    stored.push_back(id);
  }
  // Turns positions in the order of adding into the texts the list shows. "%.4u" pads to at least
  // four digits, and 16 characters hold the ten digits of the largest 32-bit id with room to
  // spare.
  auto numbers = [](const std::vector<uint32_t>& ids, std::vector<size_t> order) {
    std::vector<std::string> texts;
    char text[16];
    for (size_t i : order) {
      snprintf(text, sizeof(text), "%.4u", ids[i]);
      texts.push_back(text);
    }
    return texts;
  };
  // Position 0 has 10:00:09 and comes first. Positions 2 and 3 tie at 10:00:05, so the higher id,
  // 3, goes ahead, and 1 with 10:00:01 is last. A list sorted by id alone would give 3, 2, 1, 0.
  EXPECT_EQ(ListedIds(web.Get("view_reports").body), numbers(local, {0, 3, 2, 1}));
  EXPECT_EQ(ListedIds(web.Get("view_reports?rm=1").body), numbers(stored, {0, 3, 2, 1}));
}

// A reports database that another writer filled: the list reads it a page
// at a time, says what each page leaves out and goes to the others.
TEST(WebReportPages, DatabaseListComesInPages) {
  if (!QvSqlBackend::SkipReason(QvSqlBackend::kSqlite).empty())
    GTEST_SKIP() << QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  std::filesystem::create_directories(web.ReportsDir() + "/../sql");
  QvSqlBackend sql(QvSqlBackend::kSqlite, web.ReportsDir() + "/../sql");
  {
    std::lock_guard<std::mutex> hold(*web.Ctrl()->GetStateLock());
    // From here on the store can reach the database; the reports below are added to it and the
    // rows are planted in its table.
    sql.Configure(web.Ctrl()->GetUserConfig());
  }
  std::vector<std::string> real;
  for (const char* time : {"10:00:01", "10:00:02", "10:00:03"}) {
    QvReportSpec spec;
    spec.time = time;
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t id = KVX_NO_ID;
    ASSERT_TRUE(web.Store()->AddReportEx(1, &report, &id)) << time;
    char text[16];
    snprintf(text, sizeof(text), "%.4u", id);
    // Inserting at the front turns the rising times into the list's order, newest first. The
    // oldest report, 10:00:01, ends up as real[2].
    real.insert(real.begin(), text);
  }
  // Plants ids 1000 to 1249. With the three reports stored above this makes the 253 that the texts
  // below count.
  ASSERT_TRUE(sql.PlantReportRows(1000, 250));
  // 1ll << 32 is 4294967296, just beyond the range the notice names. The row must be reported as
  // ignored and must not enter the count, which stays at 253 and not 254. The ll suffix matters,
  // since shifting a 32-bit int that far is undefined.
  ASSERT_TRUE(sql.PlantReportRows(1ll << 32, 1));
  const std::string ignored =
      "1 row of the reports database table qv_reports ignored: its report id outside 0 to 4294967294, which no "
      "server stores.";
  // The page sent is the one the browser is on, counted from 0, and the submit mode moves from it:
  // 7 goes to the older page, 6 to the newer. So post(7, 0) asks for the second page and post(6,
  // 2) returns to it.
  auto post = [&](uint32_t submit, uint32_t page, const char* value = "Show All") {
    return web.Post("view_reports", {{"submit_mode", std::to_string(submit)}, {"reports_mode", "1"},
                                     {"filter_mode", "1"}, {"filter_value", value}, {"page", std::to_string(page)}});
  };
  // Counts down and includes both ends. The planted ids have four digits already, so they need no
  // padding.
  auto ids = [](int from, int to) {
    std::vector<std::string> texts;
    for (int id = from; id >= to; --id) texts.push_back(std::to_string(id));
    return texts;
  };
  // The replies are fetched while the table is being built, in the order written, before the first
  // check runs. The first page holds the 3 stored reports and ids 1249 to 1153, 97 of them, which
  // makes 100 and leaves 153. The second holds 1152 to 1053, the last the remaining 53. Page
  // 100000 is brought back to the last one, and a filter posted from page 2 starts again at its
  // first.
  struct {
    const char* what;
    Reply reply;
    std::vector<std::string> listed;
    std::string gap;
    bool newer, older;
  } pages[] = {
      {"first", web.Get("view_reports?rm=1"), ids(1249, 1153),
       "153 of 253 database reports not shown (0 newer, 153 older)", false, true},
      {"second", post(7, 0), ids(1152, 1053), "153 of 253 database reports not shown (100 newer, 53 older)", true,
       true},
      {"last", post(7, 1), ids(1052, 1000), "200 of 253 database reports not shown (200 newer, 0 older)", true,
       false},
      {"back", post(6, 2), ids(1152, 1053), "(100 newer, 53 older)", true, true},
      {"far past: the last page", post(7, 100000), {}, "(200 newer, 0 older)", true, false},
      {"a filter starts at its first page", post(4, 2, "nightly"), real, "", false, false},
  };
  // Newest first by report time, whatever the ids: the store's reports
  // (with their exact time) before the planted rows.
  pages[0].listed.insert(pages[0].listed.begin(), real.begin(), real.end());
  // A page number past the end must show the very rows of the last page, 1052 to 1000, so they are
  // copied instead of being written out twice.
  pages[4].listed = pages[2].listed;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.what);
    const std::string& body = page.reply.body;
    EXPECT_EQ(ListedIds(body), page.listed);
    // An empty gap marks the filtered case. Its three reports fit on one page, so nothing may be
    // said to be left out and the caption has to count them.
    if (!page.gap.empty()) {
      EXPECT_TRUE(Has(body, page.gap)) << body.substr(0, 3000);
      EXPECT_TRUE(Has(body, "the list holds at most 100 at a time."));
    } else {
      EXPECT_FALSE(Has(body, "not shown"));
      EXPECT_TRUE(Has(Caption(body), "Filter Active - 3 Reports Selected")) << Caption(body);
    }
    // The notice about the ignored row is expected on each of these pages, the filtered one
    // included.
    EXPECT_TRUE(Has(body, ignored));
    // The closing '>' is part of the text looked for, so a button that carries a further attribute
    // after data-submit does not count as offered. Comparing the two booleans checks presence and
    // absence in one line.
    EXPECT_EQ(Has(body, "value='Newer' data-submit='6'>"), page.newer);
    EXPECT_EQ(Has(body, "value='Older' data-submit='7'>"), page.older);
  }
  // A report of another page than the one listed last opens by its link.
  const Reply details = web.Get("report_details?rm=1&rid=" + std::to_string(std::stoul(real[2])));
  // The status alone proves little, because these pages report their errors with 200 as well. The
  // caption and the missing error text show that the report really opened.
  EXPECT_EQ(details.status, 200);
  EXPECT_EQ(Caption(details.body), "Report Properties");
  EXPECT_FALSE(Has(details.body, "Cannot access report")) << details.body.substr(0, 2000);
}

// The local store's list comes in pages as the database's does: a store
// of many reports is no single page of all of them.
TEST(WebReportPages, LocalListComesInPages) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  std::vector<uint32_t> ids;
  for (int minute = 0; minute < 3; ++minute)
    for (int second = 0; second < 50; ++second) {
      // Three minutes of 50 seconds give 150 reports with rising, distinct times, from 10:00:00 to
      // 10:02:49. Order by time and order by id are the same here. The numbered signature sets
      // each report apart from the others.
      QvReportSpec spec;
      char time[16];
      snprintf(time, sizeof(time), "10:%02d:%02d", minute, second);
      spec.time = time;
      spec.signature = "sig-" + std::to_string(ids.size());
      ids.push_back(web.AddReport(spec));
      ASSERT_NE(ids.back(), KVX_NO_ID);
    }
  // Takes the page the form was on and moves from it by the submit mode, as in the database test,
  // but with reports_mode 0 for the local store.
  auto post = [&](uint32_t submit, uint32_t page) {
    return web.Post("view_reports", {{"submit_mode", std::to_string(submit)}, {"reports_mode", "0"},
                                     {"filter_mode", "1"}, {"filter_value", "Show All"},
                                     {"page", std::to_string(page)}});
  };
  // Newest first: the last added is the newest.
  auto listed = [&](size_t newest, size_t count) {
    std::vector<std::string> texts;
    char text[16];
    for (size_t i = 0; i < count; ++i) {
      // Walks down from the newest position: listed(149, 100) covers positions 149 to 50 and
      // listed(49, 50) covers 49 to 0. The count must not exceed newest + 1, because the unsigned
      // subtraction would wrap below zero.
      snprintf(text, sizeof(text), "%.4u", ids[newest - i]);
      texts.push_back(text);
    }
    return texts;
  };
  // 150 reports make one page of 100 and one of 50, so each page offers just one direction. Page
  // 1000 is brought back to the second page, which again has nothing older.
  const struct {
    const char* what;
    Reply reply;
    std::vector<std::string> rows;
    bool newer, older;
  } pages[] = {
      {"first", web.Get("view_reports"), listed(149, 100), false, true},
      {"second", post(7, 0), listed(49, 50), true, false},
      {"back", post(6, 1), listed(149, 100), false, true},
      {"far past: the last page", post(7, 1000), listed(49, 50), true, false},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.what);
    EXPECT_EQ(ListedIds(page.reply.body), page.rows);
    EXPECT_EQ(Has(page.reply.body, "value='Newer' data-submit='6'>"), page.newer);
    EXPECT_EQ(Has(page.reply.body, "value='Older' data-submit='7'>"), page.older);
  }
}

TEST(WebReportPages, BadInputChangesNothing) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  QvReportSpec spec;
  // Quotes and a tag in the title test the value attribute of the form, where an unescaped quote
  // would end the attribute early.
  spec.title = "Title 'quoted' <b>";
  const uint32_t id = web.AddReport(spec);
  ASSERT_NE(id, KVX_NO_ID);
  const std::string rid = std::to_string(id);

  const Reply form = web.Get("save_report?rid=" + rid);
  // The values in the order of the page. Format 4, the database, is offered for a local report
  // even while the database is off; choosing it is what gets refused below.
  const std::vector<std::string> offered = {"6", "0", "9", "1", "14", "2", "5", "4"};
  std::vector<std::string> options;
  const std::regex option("<option value='([0-9]+)'>");
  for (auto it = std::sregex_iterator(form.body.begin(), form.body.end(), option); it != std::sregex_iterator(); ++it)
    options.push_back((*it)[1]);
  EXPECT_EQ(options, offered);
  // Either numeric escape of the apostrophe will do, since decimal 39 and hexadecimal 27 are the
  // same character.
  EXPECT_TRUE(Has(form.body, "value='Title &#39;quoted&#39; &lt;b&gt;'") ||
              Has(form.body, "value='Title &#x27;quoted&#x27; &lt;b&gt;'"))
      << form.body;

  const std::string save = "save_report?rid=" + rid;
  // These fields are valid, so when they are posted without a token the token check is the one
  // thing left that can refuse them.
  const std::vector<std::pair<std::string, std::string>> good = {{"report_title", "T"}, {"report_format", "2"}};
  struct Case {
    const char* name;
    std::string page;
    const char* method;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* text;
  };
  // Formats 7 and 15 are not among the values offered above. An id that is left out is reported as
  // 0, while an unknown one is repeated in the message. Deleting all by GET must be refused, so
  // that merely following a link removes nothing.
  const Case cases[] = {
      {"save without an id", "save_report", "GET", {}, "Report ID is missing - 0"},
      {"save of an unknown id", "save_report?rid=999", "GET", {}, "Invalid Report ID - 999"},
      {"format 7", save, "POST", {{"report_title", "T"}, {"report_format", "7"}}, "Invalid report format - 7"},
      {"format 15", save, "POST", {{"report_title", "T"}, {"report_format", "15"}}, "Invalid report format - 15"},
      {"no title", save, "POST", {{"report_format", "2"}}, "Cannot get report title."},
      {"no format", save, "POST", {{"report_title", "T"}}, "Cannot get report format."},
      {"the database while it is off", save, "POST", {{"report_title", "T"}, {"report_format", "4"}},
       "The SQL Database is not configured."},
      {"properties without an id", "report_details", "GET", {}, "Report ID is missing - 0"},
      {"properties of an unknown id", "report_details?rid=999", "GET", {},
       "Cannot access report - 999: the server lists no report of that id"},
      {"delete of an unknown id", "delete_report?rid=999", "GET", {}, "Invalid report ID - 999"},
      {"delete without an id", "delete_report", "POST", {}, "Invalid report ID - 0"},
      {"delete all by GET", "delete_reports", "GET", {},
       "This page acts only on the form sent by its button: open the list it belongs to and use the button there."},
      {"an unknown task", "wtask?wt=3", "GET", {}, "Invalid web task ID - 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The token for every POST case is read from the valid save form, so the answer does not
    // depend on whether the page under test offers a form for its bad input.
    const Reply reply = strcmp(c.method, "GET") == 0 ? web.Get(c.page) : web.Post(c.page, c.fields, save);
    // Refusals come as ordinary pages with status 200, so the message is what tells the cases
    // apart.
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(Has(reply.body, c.text)) << reply.body.substr(0, 600);
  }
  EXPECT_TRUE(Has(web.Send("POST", web.Url(save), QvFormBody(good)).body, "Cannot access the security token."));
  EXPECT_TRUE(Has(web.Send("POST", web.Url("delete_report?rid=" + rid), "").body,
                  "Cannot access the security token."));
  // The refusals above must leave no trace: no task was queued, the report is still listed, and no
  // export file lies in the reports directory.
  EXPECT_EQ(web.Web()->GetTasks().GetWebTaskCount(), 0u);
  EXPECT_TRUE(web.Store()->GetReportInfo(0, id, nullptr));
  // rfind with position 0 can match at the start alone, so it tests for the prefix: it gives 0 for
  // an export's name and npos for the rest.
  for (const auto& entry : std::filesystem::directory_iterator(web.ReportsDir()))
    EXPECT_EQ(entry.path().filename().string().rfind("quorvella_report_", 0), std::string::npos) << entry.path();

  // Storing into the database needs the right to add reports.
  {
    std::lock_guard<std::mutex> hold(*web.Ctrl()->GetStateLock());
    ASSERT_TRUE(web.Ctrl()->GetUserConfig()->GetUserList()->AddUser("reader", "reader pw 1", 1, nullptr));
  }
  // From here on the pages answer to this account, because the login replaces the sid and cookie
  // that the helpers send.
  ASSERT_TRUE(web.LogIn("reader", "reader pw 1"));
  // The database is still off, yet the denial is expected instead of the message that it is not
  // configured. The right is therefore checked first, and an account without it learns nothing
  // about the setup.
  const Reply denied = web.Post(save, {{"report_title", "T"}, {"report_format", "4"}});
  EXPECT_TRUE(Has(denied.body, "Permission to 'Add Reports' has been denied.")) << denied.body.substr(0, 600);
  // Even the confirmation page, which deletes nothing by itself, is refused to this account.
  EXPECT_TRUE(Has(web.Get("delete_report?rid=" + rid).body, "Permission to"));
}

TEST(WebReportPages, SavedFilesDownloadAndLoad) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  const uint32_t id = web.AddReport(QvReportSpec());
  ASSERT_NE(id, KVX_NO_ID);
  const std::string save = "save_report?rid=" + std::to_string(id);

  // CSV: the task's page offers the file, the feed links it, the route serves it.
  const Reply csv = web.Post(save, {{"report_title", "CSV <title>"}, {"report_format", "2"}, {"report_levels", ""}});
  // The lookup waits for the task's end, so the page and the feed read below show the final state
  // and not the progress.
  const std::shared_ptr<KVX_WebTask> csvTask = web.FinishedTask(csv);
  ASSERT_NE(csvTask, nullptr) << csv.location << csv.body.substr(0, 600);
  EXPECT_EQ(csvTask->GetTaskStatus(), KVX_WEB_TASK_DONE);
  const std::string wt = std::to_string(csvTask->GetId());
  const Reply progress = web.Get("wtask?wt=" + wt);
  // The link is taken from the page first and then checked against the name's form: the report id,
  // eight digits of date, six of time and the extension. The same link is later expected in the
  // feed and used for the download.
  const std::string link = Match(progress.body, "<p id='status_string'><a href='(reports/[^']+)'>Download Report File</a>");
  EXPECT_TRUE(std::regex_match(link, std::regex("reports/quorvella_report_" + std::to_string(id) +
                                                "_[0-9]{8}_[0-9]{6}\\.csv")))
      << progress.body;
  EXPECT_TRUE(Has(progress.body, "src='resources/job_completed.png'"));
  // Close goes back to the list of the task's store.
  EXPECT_TRUE(Has(progress.body,
                  "<input type='button' value='Close' data-go='view_reports?sid=" + web.Sid() + "&amp;rm=0'>"))
      << progress.body;
  // The feed must agree with the page: the same text, the same link in slink, and status 1 for a
  // task that is done.
  const Reply feed = web.Get("wtask_status?wt=" + wt);
  EXPECT_TRUE(std::regex_search(feed.body, std::regex("<wtask stime='[^']+' wt='" + wt + "' status='1' slink='" +
                                                      link + "'>Download Report File</wtask>")))
      << feed.body;
  // The link on the page is relative, so a slash is put in front to make it a path. The title
  // comes back with its angle brackets as typed, since CSV is not HTML.
  const Reply file = web.Send("GET", "/" + link);
  EXPECT_TRUE(Has(file.body, "CSV <title>")) << file.body.substr(0, 400);
  EXPECT_TRUE(Has(file.body, "alice-0.dat")) << file.body.substr(0, 400);

  // The report file format: a report that loads with the same totals.
  const Reply native = web.Post(save, {{"report_title", "Copy"}, {"report_format", "3"}});
  const std::shared_ptr<KVX_WebTask> nativeTask = web.FinishedTask(native);
  ASSERT_NE(nativeTask, nullptr);
  std::string text, qvr;
  nativeTask->GetStatus(&text, &qvr);
  // The link is filled in when the export succeeded; if it does not start as expected, the status
  // text printed here says what went wrong.
  ASSERT_EQ(qvr.rfind("reports/", 0), 0u) << text;
  KVX_SizeReport copy(web.Store()->GetConfig(), web.Store()->GetUserConfig(), web.Store()->GetParams());
  uint32_t error = 0;
  // substr(8) drops the eight characters of "reports/", which leaves the file name to look up in
  // the reports directory on disk.
  ASSERT_TRUE(copy.Load((web.ReportsDir() + "/" + qvr.substr(8)).c_str(), 1, nullptr, &error)) << error;
  EXPECT_EQ(copy.GetTotalFiles(), 3u);
  // The copy carries the title typed into the form and not the one of the stored report.
  EXPECT_STREQ(copy.GetReportTitle(), "Copy");

  // Two exports that make up one name at once (in one second) each keep a
  // whole file of their own, which their page links; nothing else is left.
  std::vector<std::shared_ptr<KVX_WebTaskReport>> twins(2);
  for (auto& task : twins) {
    // The tasks are made directly and not through the save page, so that both can be given one
    // fixed file name. Through the page the name would depend on the second in which each save
    // happened.
    ASSERT_TRUE(web.Web()->GetTasks().AddWebTask(KVX_WEB_TASK_SAVE_FILE, web.Sid().c_str(), &task));
    task->SetReportId(id);
    task->SetReportFormat(3);
    task->SetExportFileName("quorvella_report_0_20240305_090703.qvr");
  }
  // Both are started before either is waited for, so their writes can overlap. Waiting inside this
  // loop would run them one after the other.
  for (auto& task : twins) ASSERT_TRUE(task->StartProcess());
  for (auto& task : twins) {
    task->Wait(KVX_INFINITE);
    EXPECT_EQ(task->GetTaskStatus(), KVX_WEB_TASK_DONE);
  }
  // Which task gets the plain name and which the "-2" depends on timing, so the links are compared
  // as a set. Two equal links would shrink the set to one entry and fail.
  std::set<std::string> links;
  for (auto& task : twins) {
    std::string status, twinLink;
    task->GetStatus(&status, &twinLink);
    links.insert(twinLink);
    ASSERT_EQ(twinLink.rfind("reports/", 0), 0u) << status;
    KVX_SizeReport twin(web.Store()->GetConfig(), web.Store()->GetUserConfig(), web.Store()->GetParams());
    EXPECT_TRUE(twin.Load((web.ReportsDir() + "/" + twinLink.substr(8)).c_str(), 1, nullptr, &error)) << twinLink;
    // The first four bytes served must hold "QVR", which shows that the route delivers the report
    // file and not an error page.
    EXPECT_TRUE(Has(web.Send("GET", "/" + twinLink).body.substr(0, 4), "QVR")) << twinLink;
  }
  EXPECT_EQ(links, (std::set<std::string>{"reports/quorvella_report_0_20240305_090703.qvr",
                                          "reports/quorvella_report_0_20240305_090703-2.qvr"}));
  // The directory iterator skips "." and "..", so a name with a leading dot is a real file left
  // behind.
  for (const auto& entry : std::filesystem::directory_iterator(web.ReportsDir()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary is left: " << entry.path();
}

// The names the web's documents are written under; under them, as under
// every other name, a file the web interface did not write itself is never
// served, whoever put it there.
TEST(WebReportPages, ReportsRouteServesOnlyDocumentsItWrote) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  const std::string dir = web.ReportsDir();
  // documentName says whether the name has the form of a web export. It decides both the expected
  // result of the name check and which of the two refusals the page gives.
  struct Case {
    const char* name;
    bool documentName;
  };
  // The names marked false each depart from the pattern in one respect, such as a suffix without a
  // number, an empty id, a date of seven digits or an extension that does not belong. The hosts
  // report is accepted as pdf but not as csv, whereas a single report may be csv.
  const Case cases[] = {
      {"quorvella_report_7_20240305_090703.pdf", true},
      {"quorvella_report_12345_20240305_090703.qvr", true},
      {"quorvella_hosts_report_20240305_090703.pdf", true},
      {"quorvella_users_report_20240305_090703.pdf", true},
      {"quorvella_history_report_20240305_090703.pdf", true},
      {"quorvella_report_7_20240305_090703-2.pdf", true},  // a later save in the same second
      {"quorvella_hosts_report_20240305_090703-12.pdf", true},
      {"quorvella_report_7_20240305_090703-.pdf", false},
      {"quorvella_report_7_20240305_090703-2x.pdf", false},
      {"quorvella_report__20240305_090703.pdf", false},
      {"quorvella_report_7_2024030_090703.pdf", false},
      {"quorvella_report_7_20240305_090703.exe", false},
      {"quorvella_report_7_20240305_090703.pdf.x", false},
      {"quorvella_hosts_report_20240305_090703.csv", false},
      {"other_hosts_report_20240305_090703.pdf", false},
      {"report_index.qvx", false},
      {"report_000000.qvr", false},  // no report of the store
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KVX_IsWebExportFileName(c.name, web.Web()->GetConfig()->GetReportFilePrefix()) != 0, c.documentName);
    // The test writes the file itself, so a fitting name is not enough: none of these files came
    // from a web save, and all have to be refused.
    ASSERT_TRUE(QvWriteBytes(dir + "/" + c.name, "bytes of the file"));
    const Reply reply = web.Send("GET", std::string("/reports/") + c.name);
    EXPECT_FALSE(Has(reply.body, "bytes of the file"));
    // The file is there: the page says it is refused, not missing.
    EXPECT_TRUE(Has(reply.body, std::string("Report file ") + c.name +
                                    (c.documentName ? " was not saved by this server since it started"
                                                    : " refused: the report store lists no report under this name")))
        << reply.body.substr(0, 600);
  }
}

// A saved document comes down while the file written is at its name; once
// another file is put there (renamed over it) nothing does. A listed report
// comes down while it is the server user's own file.
TEST(WebReportPages, DocumentsAndReportsAreServedOnlyAsTheServerWroteThem) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  const uint32_t id = web.AddReport(QvReportSpec());
  ASSERT_NE(id, KVX_NO_ID);
  const Reply saved = web.Post("save_report?rid=" + std::to_string(id), {{"report_title", "Mine"}, {"report_format", "0"}});
  const std::shared_ptr<KVX_WebTask> task = web.FinishedTask(saved);
  ASSERT_NE(task, nullptr) << saved.body.substr(0, 400);
  std::string text, link;
  task->GetStatus(&text, &link);
  ASSERT_EQ(link.rfind("reports/", 0), 0u) << text;
  const std::string document = web.ReportsDir() + "/" + link.substr(8);
  char reportName[32];
  // The longest result, with a ten-digit id, takes 30 characters and the closing zero, which fits
  // the 32 here.
  snprintf(reportName, sizeof reportName, "/reports/report_%06u.qvr", id);
  // Adding 8 skips "/reports" and keeps the slash after it, so "/reports/report_000001.qvr" gives
  // "/report_000001.qvr" to append to the directory.
  const std::string report = web.ReportsDir() + (reportName + 8);
  // Both files must come down before anything is changed; otherwise the refusals below would prove
  // nothing.
  EXPECT_TRUE(Has(web.Send("GET", "/" + link).body, "Mine"));
  EXPECT_EQ(web.Send("GET", reportName).body.substr(0, 3), QvReadBytes(report).substr(0, 3));

  // make changes what lies at the name and undo puts it back, so each case starts from the file
  // the server wrote and the order of the cases does not matter.
  struct Case {
    const char* name;
    std::string url;
    std::function<void()> make, undo;
  };
  const std::string kept = document + ".kept";
  constexpr char kNotOwn[] = "refused: what is at that name is not a regular file of the server's own.";
  // The lambdas capture the path strings by reference, so those have to outlive the table. An
  // ASSERT inside a lambda leaves just the lambda, which is why the loop asks HasFatalFailure()
  // after each call.
  const Case cases[] = {
      {"another file renamed over the document", "/" + link,
       [&] {
         // The original is moved aside and not overwritten, so that undo can bring back the very
         // file the server saved. A rewritten copy with equal bytes would be a different file.
         ASSERT_EQ(rename(document.c_str(), kept.c_str()), 0);
         ASSERT_TRUE(QvWriteBytes(document + ".his", "<script>his</script>"));
         ASSERT_EQ(rename((document + ".his").c_str(), document.c_str()), 0);
       },
       [&] { ASSERT_EQ(rename(kept.c_str(), document.c_str()), 0); }},
      {"the listed report given to another user", reportName,
       [&] { ASSERT_EQ(chown(report.c_str(), 65534, 65534), 0); }, [&] { ASSERT_EQ(chown(report.c_str(), 0, 0), 0); }},
      {"the document given to another user", "/" + link, [&] { ASSERT_EQ(chown(document.c_str(), 65534, 65534), 0); },
       [&] { ASSERT_EQ(chown(document.c_str(), 0, 0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user takes root, so these cases are passed over for other users.
    // The choice goes by words in the case's name, as does the expected message below, so a
    // renamed case must keep "another user" or "renamed".
    if (geteuid() != 0 && strstr(c.name, "another user") != nullptr) continue;
    c.make();
    if (HasFatalFailure()) return;
    const Reply reply = web.Send("GET", c.url);
    // Refused, and said so: the file is there.
    EXPECT_TRUE(Has(reply.body, strstr(c.name, "renamed") != nullptr ? "was replaced since this server saved it"
                                                                     : kNotOwn))
        << reply.body.substr(0, 600);
    // The refusal must not claim that the file is missing, and nothing of the planted content may
    // appear on the page.
    EXPECT_FALSE(Has(reply.body, "does not exist"));
    EXPECT_FALSE(Has(reply.body, "<script>his"));
    c.undo();
    if (HasFatalFailure()) return;
    // With the original back in place the download works again, so a refusal is no lasting mark on
    // the name.
    EXPECT_FALSE(Has(web.Send("GET", c.url).body, "Report file "));
  }
}

TEST(WebReportPages, WebTasksTrimAroundAStuckTask) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  KVX_SizeWebSrvTasks& tasks = web.Web()->GetTasks();
  std::shared_ptr<KVX_WebTaskReport> task;
  // An unknown type gives no task and leaves a line in the log. It uses up no number either, since
  // the next task added has id 0.
  EXPECT_FALSE(tasks.AddWebTask(3, web.Sid().c_str(), &task));
  EXPECT_TRUE(web.Log().Contains("KVX_SizeWebSrv::AddWebTask: invalid web task type - 3"));

  // The oldest task never ends; finished ones behind it whose end their
  // page has shown still go. Task 2's end was never shown: it stays until
  // it is.
  std::shared_ptr<KVX_WebTaskReport> stuck;
  ASSERT_TRUE(tasks.AddWebTask(KVX_WEB_TASK_SAVE_FILE, web.Sid().c_str(), &stuck));
  EXPECT_EQ(stuck->GetId(), 0u);
  // Drops the test's own reference, so the server's list alone keeps the task. It was never
  // started and so can never finish.
  stuck.reset();
  // Tasks of this type fail at once. Each is waited for and its end is then fetched through the
  // feed, which counts as shown and lets the list drop it later. Task 2 is left out of that.
  for (uint32_t n = 1; n <= 8; ++n) {
    ASSERT_TRUE(tasks.AddWebTask(KVX_WEB_TASK_LOAD_SQL, web.Sid().c_str(), &task));
    EXPECT_EQ(task->GetId(), n);
    EXPECT_EQ(task->GetTitle(), "Load Database Report");
    ASSERT_TRUE(task->StartProcess());
    task->Wait(KVX_INFINITE);
    if (n != 2) EXPECT_TRUE(Has(web.Get("wtask_status?wt=" + std::to_string(n)).body, "status='0'"));
    // Adding is what trims: however many tasks have run, no more than six remain, with the stuck
    // task 0 and the unseen task 2 taking two of the places.
    EXPECT_LE(tasks.GetWebTaskCount(), 6u);
  }
  std::shared_ptr<KVX_WebTask> found;
  // Of ids 0 to 8, task 0 is still there because it never ended and 2 because its end was not
  // shown. Tasks 1 and 4 have gone and 5 remains, which fits a list of 0, 2 and 5 to 8.
  EXPECT_TRUE(tasks.FindWebTask(0, web.Sid().c_str(), &found));
  // Another session's running number finds nothing.
  EXPECT_FALSE(tasks.FindWebTask(0, "0123456789abcdef0123456789abcdef", &found));
  EXPECT_FALSE(tasks.FindWebTask(1, web.Sid().c_str(), &found));
  EXPECT_TRUE(tasks.FindWebTask(2, web.Sid().c_str(), &found));
  EXPECT_FALSE(tasks.FindWebTask(4, web.Sid().c_str(), &found));
  EXPECT_TRUE(tasks.FindWebTask(5, web.Sid().c_str(), &found));
  EXPECT_TRUE(Has(web.Get("wtask?wt=1").body, "Invalid web task ID - 1"));
  // Loading this page shows the end of task 2, so nothing protects it any longer. It goes when the
  // next task is added, which the lookup below confirms.
  EXPECT_TRUE(Has(web.Get("wtask?wt=2").body, "Operation Failed!"));
  ASSERT_TRUE(tasks.AddWebTask(KVX_WEB_TASK_LOAD_SQL, web.Sid().c_str(), &task));
  EXPECT_FALSE(tasks.FindWebTask(2, web.Sid().c_str(), &found));
  task.reset();

  // A task of type 2 runs and fails.
  EXPECT_TRUE(web.Log().Contains("KVX_WebTaskReport::ThreadFunc: invalid task type - 2"));
  // Task 8 is recent enough to be listed still, so its page and its feed can be compared for the
  // same failure.
  const Reply page = web.Get("wtask?wt=8");
  EXPECT_TRUE(Has(page.body, "<title>Load Database Report</title>")) << page.body;
  EXPECT_TRUE(Has(page.body, "<p id='status_string'>Operation Failed!</p>"));
  EXPECT_TRUE(Has(page.body, "src='resources/job_failed.png'"));
  EXPECT_TRUE(Has(page.body, "id='wtask_status' sid='" + web.Sid() + "' wt='8'"));
  EXPECT_TRUE(Has(web.Get("wtask_status?wt=8").body, "wt='8' status='0' slink=''>Operation Failed!</wtask>"));
  // The idle one shows itself waiting.
  EXPECT_TRUE(Has(web.Get("wtask?wt=0").body, "Please Wait, Operation In Progress..."));
  EXPECT_TRUE(Has(web.Get("wtask?wt=0").body, "src='resources/job_active.gif'"));
  // For a task that is gone the feed answers 404, while the page for it comes with a message.
  EXPECT_EQ(web.Get("wtask_status?wt=1").status, 404);
}

TEST(WebReportPages, PropertiesAndActions) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  KVX_SizeReport report(web.Store()->GetConfig(), web.Store()->GetUserConfig(), web.Store()->GetParams());
  QvMakeReport(&report, QvReportSpec());
  report.GetResults()->AddField("Folder <i>", "a&b", 0);
  // The action is allocated here and handed to the report's list, which holds it from then on, so
  // the test does not delete it. It goes in before the report is stored, so that it is saved with
  // it.
  auto* action = new KVX_SizeActionResult();
  action->SetDirName("/data/<big>");
  action->SetActionValue("<big>@example.org");
  report.GetActionsResultList()->AddItemToTail(action, 0u);
  uint32_t id = KVX_NO_ID;
  ASSERT_TRUE(web.Store()->AddReport(nullptr, &report, &id, nullptr));

  const Reply page = web.Get("report_details?rid=" + std::to_string(id));
  EXPECT_TRUE(Has(page.body, "<tr><td>Folder &lt;i&gt;</td><td>a&amp;b</td></tr>")) << page.body;
  EXPECT_TRUE(Has(page.body, ">1 - Analysis Action Triggered</div>"));
  EXPECT_TRUE(Has(page.body, "<tr class='qvr'><td style='text-align: center;'><img align=top "
                             "src='resources/actions_16px.png'></td><td class='action_text'>"));
  // Both the folder name and the action's value contain this tag, so one search covers the
  // escaping of the two.
  EXPECT_FALSE(Has(page.body, "<big>"));
}

TEST(WebReportPages, DeleteOneAndAll) {
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  QvReportSpec alpha;
  alpha.host = "alpha";
  QvReportSpec beta;
  beta.host = "beta";
  // The ids rise in the order of adding. Two reports share host alpha and one has beta, so the
  // filter "alp" used later selects some reports and leaves one alone.
  const uint32_t first = web.AddReport(alpha);
  const uint32_t second = web.AddReport(alpha);
  const uint32_t other = web.AddReport(beta);
  // One command points to the report that is deleted first and one to the report that survives, to
  // show that just the matching reference is cleared.
  const uint32_t command = web.AddCommand(first);
  const uint32_t otherCommand = web.AddCommand(other);
  char file[KVX_PATH_SIZE];
  // The path is asked for while the report still exists, so that the file itself can be checked
  // once the report is gone.
  ASSERT_TRUE(web.Store()->BuildReportFileName(first, file, sizeof(file)));
  ASSERT_TRUE(std::filesystem::exists(file));

  const std::string one = "delete_report?rid=" + std::to_string(first);
  // Opening the page by GET merely asks. The report must still be there afterwards, and it is the
  // post with the page's token that deletes it.
  EXPECT_TRUE(Has(web.Get(one).body, "Are you sure you would like to delete the report?"));
  EXPECT_TRUE(web.Store()->GetReportInfo(0, first, nullptr));
  const Reply deleted = web.Post(one, {});
  EXPECT_EQ(deleted.status, 302);
  EXPECT_EQ(deleted.location, "/view_reports?sid=" + web.Sid() + "&rm=0");
  EXPECT_FALSE(web.Store()->GetReportInfo(0, first, nullptr));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(web.LastReportOf(command), KVX_NO_ID);

  // 'Delete All' under a filter: what it counted goes, a report that came
  // after the confirmation stays.
  const Reply confirm = web.Post("view_reports", {{"submit_mode", "5"}, {"filter_mode", "3"}, {"filter_value", "alp"}});
  EXPECT_TRUE(Has(confirm.body, "Are you sure you would like to delete the 1 selected report?")) << confirm.body;
  const std::string maxRid = Match(confirm.body, "name='max_rid' value='([0-9]+)'");
  EXPECT_EQ(maxRid, std::to_string(second));
  // Added after the confirmation, so its id is above max_rid. It matches the filter and has to be
  // spared by that bound alone, while the beta report is spared by the filter.
  const uint32_t late = web.AddReport(alpha);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"reports_mode", "0"}, {"filter_active", "1"}, {"filter_mode", "3"}, {"filter_value", "alp"},
      {"max_rid", maxRid}};
  std::vector<std::pair<std::string, std::string>> posted = fields;
  // The token comes from the confirmation already loaded. Post() would fetch delete_reports by
  // GET, and that page offers no form to read one from.
  posted.insert(posted.begin(), {"token", Match(confirm.body, "name='token' value='([0-9a-f]+)'")});
  const Reply all = web.Send("POST", web.Url("delete_reports"), QvFormBody(posted));
  EXPECT_EQ(all.status, 302) << all.body.substr(0, 600);
  EXPECT_FALSE(web.Store()->GetReportInfo(0, second, nullptr));
  EXPECT_TRUE(web.Store()->GetReportInfo(0, late, nullptr));
  EXPECT_TRUE(web.Store()->GetReportInfo(0, other, nullptr));
  EXPECT_EQ(web.LastReportOf(otherCommand), other);

  // A form without the bound deletes every report the filter selects.
  const Reply unbound = web.Post("delete_reports", {{"reports_mode", "0"}, {"filter_active", "1"},
                                                    {"filter_mode", "3"}, {"filter_value", "alp"}},
                                 "delete_report?rid=" + std::to_string(other));
  EXPECT_EQ(unbound.status, 302);
  // This time the late report goes too, since no bound was posted; the filter still protects the
  // beta report.
  EXPECT_FALSE(web.Store()->GetReportInfo(0, late, nullptr));
  EXPECT_TRUE(web.Store()->GetReportInfo(0, other, nullptr));
  const Reply none = web.Post("view_reports", {{"submit_mode", "5"}, {"filter_mode", "3"}, {"filter_value", "alp"}});
  EXPECT_TRUE(Has(none.body, "No reports to delete.")) << none.body.substr(0, 600);
  EXPECT_FALSE(Has(none.body, "<form"));
  // The index on disk follows.
  KVX_SizeReportIndex reread(nullptr, web.Ctrl()->GetUserConfig(), nullptr);
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.Count(), 1u);
}

TEST(WebReportPages, DatabaseSavesOnce) {
  if (!QvSqlBackend::SkipReason(QvSqlBackend::kSqlite).empty())
    GTEST_SKIP() << QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  ReportPages web;
  ASSERT_TRUE(web.Ready());
  std::filesystem::create_directories(web.ReportsDir() + "/../sql");
  QvSqlBackend sql(QvSqlBackend::kSqlite, web.ReportsDir() + "/../sql");
  {
    std::lock_guard<std::mutex> hold(*web.Ctrl()->GetStateLock());
    sql.Configure(web.Ctrl()->GetUserConfig());
  }
  const uint32_t id = web.AddReport(QvReportSpec());
  ASSERT_NE(id, KVX_NO_ID);
  const std::string save = "save_report?rid=" + std::to_string(id);
  // The same report is saved twice. Both tasks end normally, and the row count after the loop
  // proves that the second added nothing.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Reply reply = web.Post(save, {{"report_title", "Stored"}, {"report_format", "4"}});
    const std::shared_ptr<KVX_WebTask> task = web.FinishedTask(reply);
    ASSERT_NE(task, nullptr) << reply.body.substr(0, 600);
    const Reply page = web.Get("wtask?wt=" + std::to_string(task->GetId()));
    EXPECT_TRUE(Has(page.body, "<title>Save Database Report</title>"));
    // The second save finds the report there and says so.
    const std::string said = round == 0 ? "Report Saved To the SQL Database" : "Report Already Stored In the SQL Database";
    EXPECT_TRUE(Has(page.body, "<p id='status_string'>" + said + "</p>")) << page.body;
  }
  KVX_List<KVX_SizeReportInfo*> rows;
  ASSERT_TRUE(web.Store()->GetReportIndex()->FilterReports(1, 0, 0, 0, "", &rows));
  ASSERT_EQ(rows.Count(), 1u);
  // The database gives its own number, which need not equal the local one. It is read before
  // Clear() empties the list.
  const uint32_t sqlId = rows.GetHead()->GetPayload()->GetReportId();
  rows.Clear();

  const Reply list = web.Get("view_reports?rm=1");
  EXPECT_EQ(ListedIds(list.body).size(), 1u);
  EXPECT_TRUE(Has(list.body, "<option value='1' selected>SQL Database</option>"));
  // A report of the database offers no database format and takes none.
  const std::string sqlSave = "save_report?rm=1&rid=" + std::to_string(sqlId);
  // The closing select tag is part of the text, because the database is the last option where it
  // is offered. Posting the value anyway must be refused as well, since a form's options do not
  // bind what a client sends.
  EXPECT_FALSE(Has(web.Get(sqlSave).body, "SQL Database</option></select></td>"));
  EXPECT_TRUE(Has(web.Post(sqlSave, {{"report_title", "T"}, {"report_format", "4"}}).body,
                  "Invalid report format - 4"));

  // Deleting from the database leaves the commands' last reports alone.
  const uint32_t command = web.AddCommand(sqlId);
  const Reply deleted = web.Post("delete_report?rm=1&rid=" + std::to_string(sqlId), {});
  EXPECT_EQ(deleted.location, "/view_reports?sid=" + web.Sid() + "&rm=1") << deleted.body.substr(0, 600);
  EXPECT_EQ(web.LastReportOf(command), sqlId);
  EXPECT_TRUE(ListedIds(web.Get("view_reports?rm=1").body).empty());
  // The local copy of the report is not affected by deleting the one in the database.
  EXPECT_TRUE(web.Store()->GetReportInfo(0, id, nullptr));
  EXPECT_FALSE(Has(web.Get("view_reports?rm=1").body, "cannot be reached")) << "an empty database is no fault";

  // A database that does not answer, or none set up, is said in place of an
  // empty list; the local list is not touched by it.
  const struct {
    const char* trace;
    int enabled;
    const char* source;
  } down[] = {{"unknown data source", 1, "QvNoSuchSource"}, {"not set up", 0, ""}};
  for (const auto& c : down) {
    SCOPED_TRACE(c.trace);
    {
      // The settings are changed while the server runs, so this is done under the lock, which is
      // released before the requests below.
      std::lock_guard<std::mutex> hold(*web.Ctrl()->GetStateLock());
      web.Ctrl()->GetUserConfig()->SetEnableOdbc(c.enabled);
      web.Ctrl()->GetUserConfig()->SetOdbcDataSource(c.source);
    }
    const Reply unreachable = web.Get("view_reports?rm=1");
    EXPECT_TRUE(Has(unreachable.body, "The SQL reports database cannot be reached")) << unreachable.body;
    EXPECT_TRUE(ListedIds(unreachable.body).empty());
    EXPECT_TRUE(Has(unreachable.body, "<option value='1' selected>SQL Database</option>")) << "the store can be changed";
    const Reply local = web.Get("view_reports?rm=0");
    EXPECT_FALSE(Has(local.body, "cannot be reached"));
    EXPECT_EQ(ListedIds(local.body).size(), 1u);
    // With the database disabled the save is refused before any task exists, so there would be no
    // task to wait for. With an unknown source the save does start and fails while connecting.
    if (!c.enabled) continue;
    // A save into it fails saying why.
    const Reply failed = web.Post(save, {{"report_title", "Stored"}, {"report_format", "4"}});
    const std::shared_ptr<KVX_WebTask> task = web.FinishedTask(failed);
    ASSERT_NE(task, nullptr) << failed.body.substr(0, 600);
    const Reply page = web.Get("wtask?wt=" + std::to_string(task->GetId()));
    EXPECT_TRUE(Has(page.body, "<p id='status_string'>Operation Failed! Unable to connect to the specified ODBC data "
                               "source. "))
        << page.body;
    // IM002 is the standard ODBC state for a data source name that is not found, so its presence
    // shows that the driver manager's diagnosis reaches the user.
    EXPECT_TRUE(Has(page.body, "IM002")) << "the driver's own reason: " << page.body;
  }
}

}  // namespace
