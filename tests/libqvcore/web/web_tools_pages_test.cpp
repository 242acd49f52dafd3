// The about page, the OEM form, the message console and the help page in
// process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "libplinth/KVX_DebugLog.h"
#include "libqvmodel/base/KVP_BuildRevision.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvcore/web/web_wjobs_bench.h"

namespace {

using namespace web_page_bench;

// Hands requests to a web server object inside the test process and checks the returned HTML,
// status codes and headers against the configuration and message log of that same server. Every
// test gets its own bench and a logged-in administrator, whose sid goes into the page addresses.
// State is prepared either directly, through the configuration and log objects, or through the
// forms and links a browser would use. Requests that change something carry a security token read
// from a page fetched earlier, so a fetch comes before the change. Direct writes to the
// configuration hold the control object's state lock, which is released before the next request.
class WebToolPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // bench that did not start.
    ASSERT_TRUE(m_bench.Ready());
    m_admin = m_bench.Admin();
  }

  KVP_Config* Config() { return m_bench.Ctrl()->GetConfig(); }
  KVX_DebugLog* Log() { return m_bench.Ctrl()->GetDebugLog(); }

  // Puts a message straight into the log with a fixed date and time, so that console rows and the
  // saved file can be compared as exact text. A text longer than the record's field is cut by
  // snprintf rather than overflowing it.
  void AddMessage(uint32_t level, const char* text) {
    tagKVX_ERROR_DESCR message{};
    message.level = level;
    strcpy(message.date, "2026-01-02");
    strcpy(message.time, "03:04:05");
    snprintf(message.text, sizeof(message.text), "%s", text);
    Log()->AddMessage(&message, KVX_NO_ID, 1);
  }

  // The rows of the console's message table.
  std::vector<std::string> ConsoleRows() {
    // The page is kept in a named variable because the regex iterators below point into its body;
    // iterating over a temporary string would leave them dangling.
    const Answer page = m_bench.Get("/message_console?sid=" + m_admin.sid, m_admin);
    std::vector<std::string> rows;
    // The lazy match ends at the first closing row tag, so neighbouring rows are not merged into
    // one. The dot does not match a line break in this regex grammar, so a row has to stand on a
    // single line to be found.
    const std::regex row("<tr class='[a-z]+'><td style='text-align: center;'.*?</tr>");
    for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), row); it != std::sregex_iterator(); ++it)
      rows.push_back(it->str());
    return rows;
  }

  WebPageBench m_bench;
  Visitor m_admin;
};

TEST_F(WebToolPages, AboutNamesProductBuildAndVendor) {
  const std::string about = "/about?sid=" + m_admin.sid;
  Answer page = m_bench.Get(about, m_admin);
  // Before a vendor name is set the page shows its Web Site row; the cases further down expect
  // that row to be gone once a vendor is named.
  EXPECT_TRUE(page.Says("<td>Quorvella v" + KVP_VersionAndBuild() + "</td>"));
  EXPECT_TRUE(std::regex_search(page.body, std::regex("<td>Linux \\(64-Bit\\) \\((Release|Debug)\\)</td>")));
  // Memory use differs from run to run, so only its form is checked: digits, two decimals and a
  // unit, as in 12.34 MB.
  EXPECT_TRUE(std::regex_search(page.body, std::regex("<td>Memory Usage:</td><td>[0-9]+\\.[0-9]{2} [KMG]B</td>")));
  EXPECT_TRUE(page.Says("<td>Web Site:</td>"));

  struct Case {
    const char* name;
    const char* vendor;
    const char* url;
    const char* shown;
  };
  // Names and addresses must come out escaped: & becomes &amp; and ' becomes &#39;, since the
  // link's attribute is in single quotes and a bare quote would end it early. An address with a
  // script scheme yields the plain name without a link.
  const Case cases[] = {
      {"a vendor without an address", "Acme <&>", "", "<td>Vendor:</td><td>Acme &lt;&amp;&gt;</td>"},
      {"a vendor with a web address", "Acme", "https://acme.example/a?b=1&c='",
       "<td>Vendor:</td><td><a class='nf' href='https://acme.example/a?b=1&amp;c=&#39;'>Acme</a></td>"},
      {"a vendor with a script address", "Acme", "javascript:alert(1)", "<td>Vendor:</td><td>Acme</td>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block ends the lock before the page is requested. The request runs in this same
      // process, and a std::mutex cannot be taken twice by one thread, so a handler needing it
      // would hang.
      std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
      Config()->SetOemVendorName(c.vendor);
      Config()->SetOemVendorUrl(c.url);
    }
    page = m_bench.Get(about, m_admin);
    EXPECT_TRUE(page.Says(c.shown)) << page.body;
    EXPECT_FALSE(page.Says("Web Site:"));
  }
}

TEST_F(WebToolPages, OemFormChangesWhatItIsGiven) {
  const std::string form = "/set_oem_info?sid=" + m_admin.sid;
  {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    // The apostrophes check that the form escapes a stored value inside its single-quoted value
    // attribute; unescaped, the field would show just the part before the first quote.
    Config()->SetOemVendorName("Vendor '1'");
    Config()->SetOemProductName("Product");
  }
  EXPECT_TRUE(m_bench.Get(form, m_admin).Says("name='oem_vendor_name' value='Vendor &#39;1&#39;'"));

  // Only the posted text changes; the header's Help follows a web address only.
  struct Case {
    const char* url;
    const char* help;
  };
  // The script address is stored as posted, yet the header's Help still leads to the server's own
  // help page. The https address replaces that link.
  for (const Case& c : {Case{"javascript:alert(1)", "href='help?sid="}, Case{"https://example.org/help",
                                                                         "href='https://example.org/help'>Help"}}) {
    SCOPED_TRACE(c.url);
    // Just one field is posted besides the token, so the vendor and product names checked below
    // must survive a form that leaves them out.
    const Answer reply = m_bench.PostForm(form, m_admin, {{"oem_product_url", c.url}});
    EXPECT_EQ(reply.status, 302) << reply.body;
    EXPECT_EQ(reply.Header("Location"), "/about?sid=" + m_admin.sid);
    EXPECT_STREQ(Config()->GetOemProductUrl(), c.url);
    EXPECT_STREQ(Config()->GetOemVendorName(), "Vendor '1'");
    EXPECT_STREQ(Config()->GetOemProductName(), "Product");
    EXPECT_TRUE(m_bench.Get("/status?sid=" + m_admin.sid, m_admin).Says(c.help));
  }

  // Refused as a whole: no token, or one text too long to store.
  EXPECT_TRUE(m_bench.Post(form, m_admin, "oem_vendor_name=x").Says("Cannot access the security token."));
  // The limit is the record's 259 bytes, named with the field: one letter
  // of one, three or four bytes past it is refused.
  std::string threes, fours;
  // 86 characters of three bytes make 258 bytes, so one more letter reaches the limit of 259 and
  // two letters pass it with 260.
  for (int i = 0; i < 86; ++i) threes += "\xE2\x82\xAC";
  // 64 characters of four bytes make 256 bytes, so three letters reach 259 and four make 260.
  for (int i = 0; i < 64; ++i) fours += "\xF0\x9F\x98\x80";
  for (const std::string& over : {std::string(260, 'p'), threes + "pp", fours + "pppp"}) {
    // The vendor name sent along is short enough by itself. It must still be refused, which shows
    // that lengths are checked before any field is stored.
    const Answer tooLong = m_bench.PostForm(form, m_admin, {{"oem_vendor_name", "New"}, {"oem_product_name", over}});
    EXPECT_TRUE(tooLong.Says("OEM Product Name is too long: at most 259 bytes.")) << tooLong.body.substr(0, 600);
    EXPECT_STREQ(Config()->GetOemVendorName(), "Vendor '1'");
    EXPECT_STREQ(Config()->GetOemProductName(), "Product");
  }
  // The same texts one byte shorter are exactly 259 bytes. They must be accepted and read back
  // whole, with no multi-byte character cut at the end.
  for (const std::string& limit : {std::string(259, 'p'), threes + "p", fours + "ppp"}) {
    EXPECT_EQ(m_bench.PostForm(form, m_admin, {{"oem_product_name", limit}}).status, 302);
    EXPECT_EQ(std::string(Config()->GetOemProductName()), limit);
  }
  // Puts the short product name back after the 259-byte ones, so the steps below start from the
  // earlier state.
  EXPECT_EQ(m_bench.PostForm(form, m_admin, {{"oem_product_name", "Product"}}).status, 302);

  // A file that cannot be written (a folder stands where it goes, as a full
  // disk refuses it) leaves the texts in use as they were.
  const std::string file = Config()->GetConfigFileName();
  ASSERT_EQ(rename(file.c_str(), (file + ".held").c_str()), 0);
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  // A folder with something in it can be neither replaced by renaming a file over it nor removed
  // with rmdir, so both ways of putting a new file in its place fail.
  ASSERT_EQ(mkdir((file + "/in-the-way").c_str(), 0700), 0);
  EXPECT_TRUE(m_bench.PostForm(form, m_admin, {{"oem_vendor_name", "Unsaved"}})
                  .Says("Cannot save product configuration file."));
  {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    EXPECT_STREQ(Config()->GetOemVendorName(), "Vendor '1'");
  }
  // The inner folder goes first because rmdir takes empty folders only. The real file is then
  // moved back, and the next post shows that a failed save does not block a later one.
  ASSERT_EQ(rmdir((file + "/in-the-way").c_str()), 0);
  ASSERT_EQ(rmdir(file.c_str()), 0);
  ASSERT_EQ(rename((file + ".held").c_str(), file.c_str()), 0);
  EXPECT_EQ(m_bench.PostForm(form, m_admin, {{"oem_vendor_name", "Saved"}}).status, 302);
  EXPECT_STREQ(Config()->GetOemVendorName(), "Saved");
}

TEST_F(WebToolPages, ConsoleRowsSaveAndClear) {
  // Starts from an empty log, so the row counts and the order below depend on the messages added
  // here alone.
  Log()->Clear();
  AddMessage(5, "disk <script>alert(1)</script> failed");
  std::vector<std::string> rows = ConsoleRows();
  ASSERT_EQ(rows.size(), 1u);
  // A single row has the class qvr, while several rows use fr for the first, mr for those between
  // and lr for the last. The message text must be escaped, or its script would run in the console.
  EXPECT_EQ(rows[0],
            "<tr class='qvr'><td style='text-align: center;' width=28><img align=top "
            "src='resources/error_16px.png'></td><td width=100>2026-01-02</td><td width=80>03:04:05</td>"
            "<td>disk &lt;script&gt;alert(1)&lt;/script&gt; failed</td></tr>");

  // Newest first, icons by level, widths in the first row only.
  AddMessage(3, "information");
  AddMessage(4, "warning");
  AddMessage(2, "debug");
  rows = ConsoleRows();
  ASSERT_EQ(rows.size(), 4u);
  // Messages went in with levels 5, 3, 4 and 2, so newest first gives 2, 4, 3 and 5: the idle,
  // warning, ready and error icons in that order.
  const char* expected[][3] = {{"fr", "idle_16px", "debug"},
                               {"mr", "warning_16px", "warning"},
                               {"mr", "ready_16px", "information"},
                               {"lr", "error_16px", "failed"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for the row's prefix.
    EXPECT_EQ(rows[i].rfind(std::string("<tr class='") + expected[i][0] + "'>", 0), 0u) << rows[i];
    EXPECT_NE(rows[i].find(expected[i][1]), std::string::npos);
    EXPECT_NE(rows[i].find(expected[i][2]), std::string::npos);
    // The leading space is skipped by adding 1. If the first row had no width=28, npos + 1 would
    // wrap to 0, where the row starts with its tag, and the comparison would still fail.
    EXPECT_EQ(rows[i].find("width="), i == 0 ? rows[i].find(" width=28") + 1 : std::string::npos);
  }

  // Saved into the downloads folder, fetched by a session.
  const std::string console = m_bench.Get("/message_console?sid=" + m_admin.sid, m_admin).body;
  // One token read from the console page serves both the save and the later clear.
  const std::string token = QvWebToken(console);
  EXPECT_TRUE(m_bench.Get("/save_message_log?sid=" + m_admin.sid, m_admin).Says("Cannot access the security token."));
  const Answer saved = m_bench.Get("/save_message_log?sid=" + m_admin.sid + "&token=" + token, m_admin);
  EXPECT_TRUE(saved.Says("Download the message log file: <a href='resources/quorvella_message_log.txt'>"
                         "quorvella_message_log.txt</a>"))
      << saved.body;
  const Answer file = m_bench.Get("/resources/quorvella_message_log.txt", m_admin);
  // The saved log is plain text, so the message stands there unescaped, with its level written as
  // a word: Error for level 5, Debug for level 2.
  EXPECT_TRUE(file.Says("2026-01-02 03:04:05 Error disk <script>alert(1)</script> failed\n")) << file.body;
  EXPECT_TRUE(file.Says("2026-01-02 03:04:05 Debug debug\n"));
  EXPECT_TRUE(m_bench.Send("GET", "/resources/quorvella_message_log.txt").Says("Session ID is missing."));

  // Clearing is a plain link: without its token the log stays.
  EXPECT_TRUE(
      m_bench.Get("/clear_message_log?sid=" + m_admin.sid, m_admin).Says("Cannot access the security token."));
  // All four messages are still there: neither saving the log nor the refused clear removed any.
  EXPECT_EQ(Log()->GetMessageCount(), 4u);
  const Answer cleared = m_bench.Get("/clear_message_log?sid=" + m_admin.sid + "&token=" + token, m_admin);
  EXPECT_EQ(cleared.Header("Location"), "/status?sid=" + m_admin.sid);
  // The server routes its messages into the log; here they reach the bench.
  EXPECT_EQ(Log()->GetErrorCount(), 0u);
  EXPECT_TRUE(ConsoleRows().empty());
  // This is the bench's own capture of server messages, not the fixture's Log(), which was just
  // emptied.
  EXPECT_TRUE(m_bench.Log().Contains("Clear server message log"));
}

TEST_F(WebToolPages, HelpLinksFollowTheWebServer) {
  // A fresh server names no web server for its help: no link leads nowhere,
  // and the page says where to set it; the OEM form sets it.
  const Answer fresh = m_bench.Get("/help?sid=" + m_admin.sid, m_admin);
  EXPECT_EQ(fresh.body.find("http://"), std::string::npos) << fresh.body;
  EXPECT_TRUE(fresh.Says("<li><img align=top src='resources/bullet_16px.png'>Quorvella Server Overview</li>"));
  EXPECT_TRUE(fresh.Says("The web server of the help pages is not set"));
  EXPECT_TRUE(fresh.Says("<a href='set_oem_info?sid=" + m_admin.sid + "'>Set OEM Info</a>"));
  const Answer set = m_bench.PostForm("/set_oem_info?sid=" + m_admin.sid, m_admin,
                                      {{"help_server_name", "docs.example:8080"}, {"help_directory", "qv"}});
  EXPECT_EQ(set.status, 302) << set.body;
  const Answer linked = m_bench.Get("/help?sid=" + m_admin.sid, m_admin);
  EXPECT_TRUE(linked.Says("href='http://docs.example:8080/qv/server_reports.html'")) << linked.body;
  EXPECT_FALSE(linked.Says("is not set"));
  // Either way the page says where the server's own documentation is.
  for (const Answer* page : {&fresh, &linked}) {
    EXPECT_TRUE(page->Says("<code>man qvserver</code>")) << page->body;
    EXPECT_TRUE(page->Says("<code>docs/web.md</code> describes these pages")) << page->body;
  }

  struct Case {
    const char* directory;
    const char* base;
  };
  for (const Case& c : {Case{"", "http://help.example/"}, Case{"docs/v18", "http://help.example/docs/v18/"}}) {
    SCOPED_TRACE(c.directory);
    {
      std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
      Config()->SetWebServerName("help.example");
      Config()->SetWebDirectory(c.directory);
    }
    const Answer page = m_bench.Get("/help?sid=" + m_admin.sid, m_admin);
    EXPECT_TRUE(page.Says("Quorvella Server Online Help"));
    std::vector<size_t> columns;
    // The capture group holds the items of one list, and as the dot stops at line breaks, a list
    // must be on one line to be counted.
    const std::regex column("<ul class='help'>(.*?)</ul>");
    for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), column); it != std::sregex_iterator();
         ++it) {
      const std::string items = (*it)[1];
      size_t count = 0;
      for (size_t at = items.find("<li>"); at != std::string::npos; at = items.find("<li>", at + 1)) ++count;
      columns.push_back(count);
    }
    // The order matters as well as the sum: four topics in the first list and three in the second.
    EXPECT_EQ(columns, (std::vector<size_t>{4, 3}));
    EXPECT_TRUE(page.Says("<li><img align=top src='resources/bullet_16px.png'><a href='" + std::string(c.base) +
                          "server_overview.html' target=\"_blank\">Quorvella Server Overview</a></li>"));
    EXPECT_TRUE(page.Says(std::string(c.base) + "server_update.html"));
  }
  // The bullet is a built-in image.
  const Answer bullet = m_bench.Send("GET", "/resources/bullet_16px.png");
  EXPECT_EQ(bullet.Header("Content-Type"), "image/png");
}

// About and help are for every login; what reads or changes the server's
// configuration needs its permission, even with a valid token.
TEST_F(WebToolPages, ConfigurationPagesNeedTheirPermission) {
  {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(m_bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("viewer", "viewer pw 1", 1, nullptr));
  }
  Visitor viewer;
  ASSERT_TRUE(m_bench.Login("viewer", "viewer pw 1", &viewer));
  // The token comes from the viewer's own session, so the refusals below are due to the missing
  // permission and not to a bad token.
  const std::string token = QvWebToken(m_bench.Get("/status?sid=" + viewer.sid, viewer).body);
  EXPECT_TRUE(m_bench.Get("/about?sid=" + viewer.sid, viewer).Says("About Quorvella"));
  EXPECT_TRUE(m_bench.Get("/help?sid=" + viewer.sid, viewer).Says("Server Online Help"));
  // Gives the log something to lose, so that a clear carried out despite the refusal would show in
  // the count at the end.
  AddMessage(3, "kept");
  for (const char* page : {"message_console", "save_message_log", "clear_message_log", "set_oem_info"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(m_bench.Get(std::string("/") + page + "?sid=" + viewer.sid + "&token=" + token, viewer)
                    .Says("Permission to 'Configure Server' has been denied."));
  }
  // The body is put together by hand because PostForm would look for the token on the form page,
  // which this user is not allowed to open.
  EXPECT_TRUE(m_bench.Post("/set_oem_info?sid=" + viewer.sid, viewer, "token=" + token + "&oem_product_url=x")
                  .Says("has been denied."));
  EXPECT_STREQ(Config()->GetOemProductUrl(), "");
  EXPECT_GE(Log()->GetMessageCount(), 1u);
}

}  // namespace
