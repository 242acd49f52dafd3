// The HTTP server base: what each kind of response puts on the wire, the
// headers every answer carries, redirects only to this server's pages, form
// tokens, message pages, files from a folder; then the real HTTPS server on
// a loopback port with the control port's certificate: its bounds, the
// workers of password checks apart from the page workers, and the log of
// what it refuses.
#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <signal.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/hostile_peer.h"
#include "common/profile_fixture.h"
#include "libqvcore/server/server_fixture.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libtrestle/http/KVX_HttpAssets.h"
#include "tests/common/httplib_client.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

// A server whose pages are the cases of these tests, chosen by the path.
class ProbeServer : public KVX_HttpServer {
 public:
  explicit ProbeServer(std::string folder = std::string()) : m_folder(std::move(folder)) {}
  ~ProbeServer() override { StopAll(); }

  int IsRedirectTarget(const char* name) override {
    static const std::set<std::string> kNames = {"status", "command"};
    return kNames.count(name) ? 1 : 0;
  }
  int AddPageHeader(tagKVX_HTTP_WEB_DATA* webData) override {
    webData->response->page.AddString("<div id='header'></div><div id='content'>");
    return 1;
  }
  int AddPageFooter(tagKVX_HTTP_WEB_DATA* webData) override {
    webData->response->page.AddString("</div>");
    return 1;
  }

  // Uploads go to "/echo"; "/refuse" takes no body.
  size_t AdmitBody(KVX_HttpRequest* request) override {
    const std::string url = request->GetUrl();
    if (url == "/echo") return KVX_HTTP_MAX_MULTIPART_BODY;
    if (url == "/refuse") return 0;
    return KVX_HttpServer::AdmitBody(request);
  }

  // "/first" and "/later" check a password, ranked so; each waits in its
  // check until Admit lets one through or Release all.
  int PasswordCheckRank(KVX_HttpRequest* request) override {
    const std::string url = request->GetUrl();
    if (url != "/first" && url != "/later") return KVX_HTTP_NO_PASSWORD;
    std::lock_guard<std::mutex> hold(m_slowLock);
    ++m_ranked;
    m_slowSignal.notify_all();
    return url == "/first" ? KVX_HTTP_PASSWORD_FIRST : KVX_HTTP_PASSWORD_LATER;
  }
  void Admit() {
    std::lock_guard<std::mutex> hold(m_slowLock);
    ++m_tickets;
    m_slowSignal.notify_all();
  }
  // Until count requests were ranked and checks entered.
  bool WaitChecks(int ranked, size_t entered) {
    std::unique_lock<std::mutex> hold(m_slowLock);
    return m_slowSignal.wait_for(hold, std::chrono::seconds(60),
                                 [&] { return m_ranked >= ranked && m_checks.size() >= entered; });
  }
  std::vector<std::string> Checks() {
    std::lock_guard<std::mutex> hold(m_slowLock);
    return m_checks;
  }

  // "/slow" waits until Release.
  void Release() {
    std::lock_guard<std::mutex> hold(m_slowLock);
    m_released = true;
    m_slowSignal.notify_all();
  }
  bool WaitSlowStarted() {
    std::unique_lock<std::mutex> hold(m_slowLock);
    return m_slowSignal.wait_for(hold, std::chrono::seconds(60), [this] { return m_slowStarted; });
  }

  int ProcessRequest(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response) override {
    tagKVX_HTTP_WEB_DATA* wd = response->webData;
    const std::string url = request->GetUrl();
    const std::string path = url.substr(0, url.find('?'));
    const std::string query = url.find('?') == std::string::npos ? "" : url.substr(url.find('?') + 1);
    response->page.SetTitle("Probe <&>");
    if (path == "/page") {
      response->page.OpenPage(nullptr);
      AddPageHeader(wd);
      response->page.AddString("<p>%s</p>", KVX_HtmlText("<b>&'\"x").c_str());
      AddPageFooter(wd);
      return 1;
    }
    if (path == "/slow") {
      std::unique_lock<std::mutex> hold(m_slowLock);
      m_slowStarted = true;
      m_slowSignal.notify_all();
      m_slowSignal.wait(hold, [this] { return m_released; });
      response->page.OpenPage(nullptr);
      response->page.AddString("<p>slow</p>");
      return 1;
    }
    if (path == "/first" || path == "/later") {
      std::unique_lock<std::mutex> hold(m_slowLock);
      m_checks.push_back(path);
      m_slowSignal.notify_all();
      m_slowSignal.wait(hold, [this] { return m_released || m_tickets > 0; });
      if (!m_released) --m_tickets;
      response->page.OpenPage(nullptr);
      response->page.AddString("<p>checked</p>");
      return 1;
    }
    if (path == "/refuse") {
      response->page.OpenPage(nullptr);
      response->page.AddString("<p>refused, %u fields</p>", request->GetPostData()->GetFieldCount());
      return 1;
    }
    if (path == "/data") {
      response->kind = KVX_HTTP_RESPONSE_DATA;
      response->feed = 1;
      response->data.SetContentType("text/xml");
      response->data.SetData("<commands/>", 11);
      return 1;
    }
    if (path == "/file") return SendFolderFile(response, m_folder.c_str(), query.c_str(), 1);
    if (path == "/asset") return SendAsset(response, query.c_str());
    if (path == "/go") {
      response->page.RedirectTo("%s", query.c_str());
      return 1;
    }
    if (path == "/box") {  // a message in a page nobody opened
      AddInfoMessage(&response->page, 20, 0, "No disk space analysis commands configured.");
      return 1;
    }
    if (path == "/whole") {
      response->page.OpenPage(nullptr);
      response->page.AddString("<p>half a page</p>");
      AddErrorMessage(&response->page, 200, 1, "Invalid command ID - %u", 7u);
      return 1;
    }
    if (path == "/message") {
      AddMessage(&response->page, 200, "info_message", "command?sid=a&cid=1", "Download: <a href='%s'>x</a>",
                 "resources/x.txt");
      return 1;
    }
    if (path == "/form") {  // GET: a form with its token; POST: the token checked
      if (request->GetMethod() == KVX_HTTP_GET) {
        char token[KVX_NAME_SIZE];
        if (!BuildPostToken(wd, token, sizeof token, nullptr)) return 0;
        response->page.OpenPage(nullptr);
        response->page.AddString("<input type=hidden id='token' name='token' value='%s'>", token);
        return 1;
      }
      if (!VerifyPostToken(wd, nullptr, 0)) return 1;
      response->page.OpenPage(nullptr);
      response->page.AddString("accepted");
      return 1;
    }
    if (path == "/cut") {  // what a form past its bound brought, and the field it cut
      response->kind = KVX_HTTP_RESPONSE_DATA;
      std::string text = "cut " + request->GetCutField() + "\n";
      for (KVX_Field* field = request->GetPostData()->GetHead(); field != nullptr; field = field->GetNext()) {
        std::vector<std::string> values;
        request->GetPostValues(field->GetName(), &values);
        std::vector<char> probe(values.front().size() + 1);
        uint32_t error = 0;
        // A field whole in the body is read; the cut one is too long.
        const int read = request->GetPostField(field->GetName(), probe.data(), probe.size(), &error);
        text += std::string(field->GetName()) + " " + std::to_string(values.front().size()) + " " +
                (read ? "read" : error == E2BIG ? "too long" : "absent") + "\n";
        if (field->GetName() == request->GetCutField()) text += "tail " + values.front().substr(values.front().size() - 6) + "\n";
      }
      response->data.SetContentType("text/plain");
      response->data.SetData(text.data(), text.size());
      return 1;
    }
    if (path == "/echo") {  // the POST fields and parts as lines
      response->kind = KVX_HTTP_RESPONSE_DATA;
      std::string text;
      for (KVX_Field* field = request->GetPostData()->GetHead(); field != nullptr; field = field->GetNext()) {
        std::vector<std::string> values;
        request->GetPostValues(field->GetName(), &values);
        for (const std::string& value : values) text += std::string(field->GetName()) + "=" + value + "\n";
      }
      for (const KVX_HttpPart& part : request->GetPartList())
        text += std::string("part ") + part.GetName() + " " + part.GetFileName() + " " +
                std::to_string(part.GetDataLength()) + "\n";
      text += "method " + std::to_string(request->GetMethod()) + " from " + request->GetClientAddress() + "\n";
      response->data.SetContentType("text/plain");
      response->data.SetData(text.data(), text.size());
      return 1;
    }
    return 0;
  }

 private:
  std::string m_folder;
  std::mutex m_slowLock;
  std::condition_variable m_slowSignal;
  bool m_slowStarted = false;
  bool m_released = false;
  int m_ranked = 0;
  int m_tickets = 0;
  std::vector<std::string> m_checks;
};

// One request through the base without a socket.
void Send(KVX_HttpServer* server, const char* method, const std::string& url, tagKVX_HTTP_REPLY* reply,
         const std::string& cookie = std::string(), const std::string& form = std::string()) {
  KVX_HttpRequest request;
  request.SetMethodName(method);
  request.SetUrl(url.c_str());
  request.SetClientAddress("127.0.0.1");
  if (!cookie.empty()) request.AddCookieHeader(cookie.c_str());
  if (!form.empty()) {
    request.SetContentType("application/x-www-form-urlencoded");
    request.ParseBody(form, nullptr);
  }
  server->HandleRequest(&request, reply);
}

void ExpectSecurityHeaders(const tagKVX_HTTP_REPLY& reply, bool cacheable, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(reply.Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(reply.Header("Content-Security-Policy"), KVX_HTTP_CSP);
  if (cacheable)
    EXPECT_NE(reply.Header("Cache-Control").find("max-age"), std::string::npos);
  else
    EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.Headers("Cache-Control").size(), 1u);
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QvWriteBytes(m_home.File("report.txt"), "report body\n"));
    m_server = std::make_unique<ProbeServer>(m_home.Path());
  }
  QvTempHome m_home;
  std::unique_ptr<ProbeServer> m_server;
};

TEST_F(HttpServerTest, EveryKindOfAnswerCarriesTheSecurityHeaders) {
  ASSERT_GT(KVX_GetHttpAssetCount(), 0u);
  const struct {
    const char* url;
    int status;
    const char* type;
    bool cacheable;
  } cases[] = {
      {"/page", 200, "text/html; charset=utf-8", false},
      {"/data", 200, "text/xml", false},
      {"/file?report.txt", 200, "text/plain; charset=utf-8", false},
      {"/asset?favicon.ico", 200, "image/x-icon", true},
      {"/asset?active_16px.gif", 200, "image/png", true},
      {"/go?status", 302, "", false},
      {"/missing", 404, "", false},
      {"/asset?none.css", 404, "", false},
  };
  for (const auto& c : cases) {
    tagKVX_HTTP_REPLY reply;
    Send(m_server.get(), "GET", c.url, &reply);
    EXPECT_EQ(reply.status, c.status) << c.url;
    EXPECT_EQ(reply.Header("Content-Type"), c.type) << c.url;
    ExpectSecurityHeaders(reply, c.cacheable, c.url);
    if (c.status == 404) {
      EXPECT_EQ(reply.body, "") << c.url;
    }
  }
  tagKVX_HTTP_REPLY page;
  Send(m_server.get(), "GET", "/page", &page);
  EXPECT_NE(page.body.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Probe &lt;&amp;&gt;</title>"), std::string::npos);
  EXPECT_NE(page.body.find("<p>&lt;b&gt;&amp;&#39;&quot;x</p>"), std::string::npos);
  EXPECT_EQ(page.body.substr(page.body.size() - 15), "</body></html>\n");
  tagKVX_HTTP_REPLY file;
  Send(m_server.get(), "GET", "/file?report.txt", &file);
  EXPECT_EQ(file.body, "report body\n");
  EXPECT_EQ(file.Header("Content-Disposition"), "attachment; filename=\"report.txt\"");
}

TEST_F(HttpServerTest, RedirectsGoOnlyToThisServersPages) {
  const struct {
    const char* target;
    const char* location;  // "" refused
  } cases[] = {
      {"/", "/"},
      {"status?sid=0123&cid=1", "/status?sid=0123&cid=1"},
      {"command", "/command"},
      {"http://evil.example/", ""},
      {"//evil.example/status", ""},
      {"/status", ""},
      {"https:status", ""},
      {"javascript:alert(1)", ""},
      {"evil?sid=1", ""},
      {"status/../evil", ""},
      {"status\\..\\evil", ""},
      {"status?x=1\r\nSet-Cookie:%20a=b", ""},
      {"status?x=1 2", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    KVX_HttpRequest request;
    tagKVX_HTTP_REPLY reply;
    // Built directly: the URL of the probe cannot carry every character.
    struct Once : ProbeServer {
      std::string target;
      int ProcessRequest(KVX_HttpRequest*, tagKVX_HTTP_RESPONSE* response) override {
        response->page.RedirectTo("%s", target.c_str());
        return 1;
      }
    } once;
    once.target = c.target;
    once.HandleRequest(&request, &reply);
    SCOPED_TRACE(c.target);
    if (c.location[0] != 0) {
      EXPECT_EQ(reply.status, 302);
      EXPECT_EQ(reply.Header("Location"), c.location);
    } else {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.Header("Location"), "");
    }
  }
}

std::string TokenOf(const std::string& body) {
  const std::string mark = "name='token' value='";
  const size_t at = body.find(mark);
  return at == std::string::npos ? "" : body.substr(at + mark.size(), 64);
}

std::string CookieOf(const tagKVX_HTTP_REPLY& reply, const char* name) {
  for (const std::string& value : reply.Headers("Set-Cookie"))
    if (value.rfind(std::string(name) + "=", 0) == 0) return value.substr(0, value.find(';'));
  return "";
}

TEST_F(HttpServerTest, LoginFormTokenIsKeyedByItsPreLoginCookie) {
  tagKVX_HTTP_REPLY form;
  Send(m_server.get(), "GET", "/form", &form);
  const std::string cookie = CookieOf(form, KVX_WEB_PRELOGIN_COOKIE);
  const std::string token = TokenOf(form.body);
  ASSERT_FALSE(cookie.empty());
  ASSERT_EQ(token.size(), 64u);
  for (const std::string& value : form.Headers("Set-Cookie"))
    EXPECT_NE(value.find("HttpOnly; SameSite=Strict; Secure"), std::string::npos) << value;
  // The same browser gets the same token and no new cookie.
  tagKVX_HTTP_REPLY again;
  Send(m_server.get(), "GET", "/form", &again, cookie);
  EXPECT_EQ(TokenOf(again.body), token);
  EXPECT_TRUE(again.Headers("Set-Cookie").empty());

  std::string changed = token;
  changed[10] = changed[10] == '0' ? '1' : '0';
  const struct {
    std::string cookie;
    std::string form;
    const char* answer;
  } cases[] = {
      {cookie, "token=" + token, "accepted"},
      {cookie, "user=x", "Cannot access the security token."},
      {cookie, "token=" + changed, "The security token is invalid."},
      {cookie, "token=" + token.substr(0, 63), "The security token is invalid."},
      {cookie, "token=", "The security token is invalid."},
      {"", "token=" + token, "The security token is invalid."},  // a cross-site post sends no cookie
      {std::string(KVX_WEB_PRELOGIN_COOKIE "=") + std::string(32, 'a'), "token=" + token,
       "The security token is invalid."},  // another browser's cookie
  };
  for (const auto& c : cases) {
    tagKVX_HTTP_REPLY reply;
    Send(m_server.get(), "POST", "/form", &reply, c.cookie, c.form);
    EXPECT_NE(reply.body.find(c.answer), std::string::npos) << c.form << " " << c.cookie;
  }
  // Another server (another process) does not take it.
  ProbeServer other;
  tagKVX_HTTP_REPLY reply;
  Send(&other, "POST", "/form", &reply, cookie, "token=" + token);
  EXPECT_NE(reply.body.find("The security token is invalid."), std::string::npos);
}

TEST_F(HttpServerTest, SessionTokensFollowTheSessionAndTheScope) {
  auto web = [](const unsigned char fill) {
    tagKVX_HTTP_WEB_DATA data;
    data.sessionFlag = 1;
    memset(data.session.tokenKey, fill, sizeof data.session.tokenKey);
    return data;
  };
  tagKVX_HTTP_WEB_DATA mine = web(1);
  tagKVX_HTTP_WEB_DATA other = web(2);
  char pages[KVX_NAME_SIZE];
  char reports[KVX_NAME_SIZE];
  ASSERT_EQ(m_server->BuildPostToken(&mine, pages, sizeof pages, nullptr), 1);
  ASSERT_EQ(m_server->BuildPostToken(&mine, reports, sizeof reports, "reports"), 1);
  EXPECT_EQ(strlen(pages), 64u);
  EXPECT_STRNE(pages, reports);
  EXPECT_EQ(m_server->CheckPostToken(&mine, pages, nullptr), 1);
  EXPECT_EQ(m_server->CheckPostToken(&mine, pages, ""), 1);
  EXPECT_EQ(m_server->CheckPostToken(&mine, reports, "reports"), 1);
  EXPECT_EQ(m_server->CheckPostToken(&mine, pages, "reports"), 0);
  EXPECT_EQ(m_server->CheckPostToken(&other, pages, nullptr), 0);
  EXPECT_EQ(m_server->CheckPostToken(&mine, nullptr, nullptr), 0);
  char small[64];
  EXPECT_EQ(m_server->BuildPostToken(&mine, small, sizeof small, nullptr), 0);
}

TEST_F(HttpServerTest, MessagePagesFrameTheirBox) {
  const struct {
    const char* url;
    std::vector<const char*> inOrder;
    const char* absent;
  } cases[] = {
      // A box in a page nobody opened: opened with its header, frame closed when sent.
      {"/box",
       {"<div id='header'></div><div id='content'>",
        "<div class='info_message' style='margin-top: 20px;'><p>No disk space analysis commands configured.</p></div>",
        "</div></body></html>"},
       nullptr},
      // A whole message page replaces what the page held, and has its way
      // back (the base's: the login).
      {"/whole",
       {"<div id='content'>",
        "<div class='error_message' style='margin-top: 200px;'><p>Invalid command ID - 7</p>"
        "<p class='message_buttons'><a class='button' href='/'>OK</a></p></div>",
        "</div></body></html>"},
       "half a page"},
      // A box inside a page goes on with the page: no button of its own.
      {"/box", {"No disk space analysis commands configured.</p></div>"}, "'button'"},
      {"/message",
       {"<div class='info_message' style='margin-top: 200px;'><p>Download: <a href='resources/x.txt'>x</a></p>",
        "<a class='button' href='command?sid=a&amp;cid=1'>OK</a>", "</div></body></html>"},
       nullptr},
  };
  for (const auto& c : cases) {
    tagKVX_HTTP_REPLY reply;
    Send(m_server.get(), "GET", c.url, &reply);
    size_t at = 0;
    for (const char* part : c.inOrder) {
      const size_t found = reply.body.find(part, at);
      ASSERT_NE(found, std::string::npos) << c.url << ": " << part << "\n" << reply.body;
      at = found + strlen(part);
    }
    if (c.absent != nullptr) {
      EXPECT_EQ(reply.body.find(c.absent), std::string::npos) << c.url;
    }
    // Stylesheets and the title stay; one header, one document.
    EXPECT_EQ(reply.body.find("<div id='header'>", reply.body.find("<div id='header'>") + 1), std::string::npos);
  }
}

TEST_F(HttpServerTest, FilesAreServedOnlyByPlainNameFromTheFolder) {
  const std::string folder = m_home.Path();
  ASSERT_TRUE(QvWriteBytes(m_home.File(".hidden"), "x"));
  ASSERT_TRUE(QvWriteBytes(m_home.File("a..b"), "x"));
  ASSERT_EQ(symlink("/etc/passwd", m_home.File("link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(m_home.File("pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(m_home.File("sub").c_str(), 0700), 0);
  const struct {
    const char* name;
    int served;
  } cases[] = {
      {"report.txt", 1}, {"../report.txt", 0}, {"..", 0},           {".hidden", 0}, {"a..b", 0},
      {"sub", 0},        {"link.txt", 0},      {"pipe.txt", 0},     {"sub/x", 0},   {"sub\\x", 0},
      {"", 0},           {"missing.txt", 0},   {"report.txt\n", 0},
  };
  for (const auto& c : cases) {
    tagKVX_HTTP_RESPONSE response;
    EXPECT_EQ(m_server->SendFolderFile(&response, folder.c_str(), c.name, 0), c.served) << c.name;
    EXPECT_EQ(response.fileFd >= 0, c.served == 1) << c.name;
  }
}

// ---- over the wire

// Starts the probe on a free loopback port with the data root's certificate.
class HttpsTest : public HttpServerTest {
 protected:
  void SetUp() override {
    HttpServerTest::SetUp();
    m_server->SetListenAddress("127.0.0.1");
    uint32_t error = 0;
    ASSERT_EQ(m_server->StartProcess(0, &error), 1) << error << " " << m_server->GetStartError();
    m_port = m_server->GetListenPort();
    ASSERT_NE(m_port, 0);
  }

  std::unique_ptr<httplib::SSLClient> Client() {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", m_port);
    client->enable_server_certificate_verification(false);
    client->set_read_timeout(30, 0);
    return client;
  }

  uint16_t m_port = 0;
};

std::string Header(const httplib::Result& result, const char* name) {
  return result && result->has_header(name) ? result->get_header_value(name) : "";
}

TEST_F(HttpsTest, AnswersCarryTheHeaders) {
  auto client = Client();
  const struct {
    std::string method;
    std::string path;
    int status;
  } cases[] = {
      {"GET", "/page", 200},
      {"HEAD", "/page", 200},
      {"GET", "/asset?favicon.ico", 200},
      {"GET", "/missing", 404},
      {"GET", "/go?status", 302},
      {"DELETE", "/missing", 404},
      {"POST", "/echo", 200},
  };
  for (const auto& c : cases) {
    httplib::Result result = c.method == "GET"    ? client->Get(c.path.c_str())
                             : c.method == "HEAD" ? client->Head(c.path.c_str())
                             : c.method == "POST" ? client->Post(c.path.c_str(), "a=1", "application/x-www-form-urlencoded")
                                                  : client->Delete(c.path.c_str());
    ASSERT_TRUE(result) << c.method << " " << c.path << " " << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << c.path;
    EXPECT_EQ(Header(result, "X-Frame-Options"), "DENY") << c.path;
    EXPECT_EQ(Header(result, "Content-Security-Policy"), KVX_HTTP_CSP) << c.path;
    EXPECT_EQ(result->get_header_value_count("Cache-Control"), 1u) << c.path;
  }
}

// What a client sends beyond the bounds is refused before it is read: the
// answer comes while the client still has most of its request to send, and
// the connection ends.
TEST_F(HttpsTest, OversizedAndUnwantedRequestsAreRefusedUnread) {
  const std::string tenMiB = std::to_string(10 << 20);
  const struct {
    const char* what;
    std::string head;  // all the client sends
    const char* status;
    const char* body;  // in the answer's body, "" for none
  } cases[] = {
      {"request line of 40 KiB", "GET /page?" + std::string(40 << 10, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414", ""},
      {"header flood", "GET /page HTTP/1.1\r\nHost: x\r\n" + std::string(2000, 'X') + ": " +
                           std::string(40 << 10, 'h') + "\r\n\r\n",
       "HTTP/1.1 431", ""},
      {"many header lines", "GET /page HTTP/1.1\r\n" + [] {
         std::string lines;
         for (int i = 0; i < 5000; ++i) lines += "X-" + std::to_string(i) + ": v\r\n";
         return lines;
       }() + "\r\n",
       "HTTP/1.1 431", ""},
      {"not a request", "NOT A REQUEST\r\n\r\n", "HTTP/1.1 400", ""},
      {"a body the route takes none of", "POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                          "application/x-www-form-urlencoded\r\nContent-Length: " + tenMiB +
                                          "\r\n\r\na=1",
       "HTTP/1.1 200", "refused, 0 fields"},
      {"a form over its bound", "POST /page HTTP/1.1\r\nHost: x\r\nContent-Length: " + tenMiB + "\r\n\r\n",
       "HTTP/1.1 413", "The request to /page is 10485760 bytes, more than that page takes (at most "},
      {"an upload over its bound", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                                   "boundary=b\r\nContent-Length: " + std::to_string(KVX_HTTP_MAX_MULTIPART_BODY + 1) +
                                   "\r\n\r\n",
       "HTTP/1.1 413", "more than that page takes (at most 41943040 bytes): nothing of it was used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QvHostilePeer peer;
    ASSERT_TRUE(peer.ConnectTcp("127.0.0.1", m_port) && peer.StartTls());
    // A refusal may come while the flood is still being sent.
    peer.Send(c.head);
    std::string answer;
    ASSERT_TRUE(peer.ReadHttp(&answer)) << answer.substr(0, 200);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
    if (c.body[0] != 0) {
      EXPECT_NE(answer.find(c.body), std::string::npos) << answer;
    }
    // The server's own refusals carry its headers; the library's are bare.
    if (answer.rfind("HTTP/1.1 413", 0) == 0 || answer.rfind("HTTP/1.1 200", 0) == 0) {
      EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << answer.substr(0, 400);
    }
    EXPECT_TRUE(peer.SeesClose(30000));
  }
}

// A form past its bound comes to its page with the fields it holds whole and
// the one it cut named (refused as too long, kept to a whole letter), the
// rest dropped; a form far past it is refused unread.
TEST_F(HttpsTest, AFormPastItsBoundNamesTheFieldItCut) {
  auto client = Client();
  std::string letters;
  for (int i = 0; i < 20000; ++i) letters += "%E2%82%AC";  // 180,000 bytes for 60,000
  httplib::Result cut = client->Post("/cut", "a=1&list=" + letters + "&after=2", "application/x-www-form-urlencoded");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 200);
  EXPECT_NE(cut->body.find("cut list\n"), std::string::npos) << cut->body;
  EXPECT_NE(cut->body.find("a 1 read\n"), std::string::npos) << cut->body;
  EXPECT_NE(cut->body.find("list "), std::string::npos) << cut->body;
  EXPECT_NE(cut->body.find(" too long\ntail \xE2\x82\xAC\xE2\x82\xAC\n"), std::string::npos) << cut->body;
  EXPECT_EQ(cut->body.find("after"), std::string::npos) << cut->body;
  const size_t kept = std::stoul(cut->body.substr(cut->body.find("list ") + 5));
  EXPECT_EQ(kept % 3, 0u);
  EXPECT_GT(kept, KVX_HTTP_MAX_BODY / 3 - 10);

  // Within the bound nothing is cut.
  httplib::Result whole = client->Post("/cut", "a=1&list=" + letters.substr(0, 9 * 1000), "application/x-www-form-urlencoded");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.rfind("cut \n", 0), 0u) << whole->body;
  EXPECT_NE(whole->body.find("list 3000 read\n"), std::string::npos) << whole->body;

  QvHostilePeer far;
  ASSERT_TRUE(far.ConnectTcp("127.0.0.1", m_port) && far.StartTls());
  far.Send("POST /cut HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(KVX_HTTP_CUT_BODY_FACTOR * KVX_HTTP_MAX_BODY + 1) + "\r\n\r\nlist=");
  std::string answer;
  ASSERT_TRUE(far.ReadHttp(&answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
}

TEST_F(HttpsTest, FormsAndUploadsArriveDecoded) {
  auto client = Client();
  httplib::Result form = client->Post("/echo", "password=a%26b%2Bc%25+d&cid=1&cid=2",
                                      "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->body, "password=a&b+c% d\ncid=1\ncid=2\nmethod 1 from 127.0.0.1\n");
  httplib::MultipartFormDataItems items = {
      {"token", "tok", "", ""},
      {"backup", std::string(100000, '\0'), "profile.qvx", "application/octet-stream"},
  };
  httplib::Result upload = client->Post("/echo", items);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->body, "token=tok\npart token  3\npart backup profile.qvx 100000\nmethod 1 from 127.0.0.1\n");
  httplib::MultipartFormDataItems longName = {{std::string(300, 'n'), "v", "", ""}};
  httplib::Result refused = client->Post("/echo", longName);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
}

// One GET from source over its own connection; the answer, "" when none.
std::string Get(const char* source, uint16_t port, const char* path) {
  QvHostilePeer peer;
  std::string answer;
  if (peer.ConnectTcp(source, port) && peer.StartTls() &&
      peer.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"))
    peer.ReadHttp(&answer);
  return answer;
}

// Small bounds: one polling thread, two workers, three connections per
// address, a request within 2 s.
TEST(HttpLimits, SlowAndCrowdedClientsLeaveOthersServed) {
  QvTempHome home;
  ServerLog log;
  ProbeServer server;
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.workers = 2;
  limits.perAddress = 3;
  limits.requestS = 2;
  server.SetLimits(limits);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  const uint16_t port = server.GetListenPort();

  // Three clients of one address that send half a request and stop; the
  // fourth from there is turned away at once.
  std::vector<std::unique_ptr<QvHostilePeer>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<QvHostilePeer>());
    ASSERT_TRUE(slow.back()->ConnectTcp("127.0.0.3", port) && slow.back()->StartTls());
    ASSERT_TRUE(slow.back()->Send("GET /page HTTP/1.1\r\nHo"));
  }
  QvHostilePeer fourth;
  ASSERT_TRUE(fourth.ConnectTcp("127.0.0.3", port));
  EXPECT_TRUE(fourth.SeesClose(30000));
  // Refused, or made room for by the one of its own quiet longest.
  EXPECT_TRUE(log.WaitFor("the limit of 3 connections from that address is reached"));

  // A page that takes its time holds a worker, not the polling thread:
  // another address is served meanwhile.
  std::string slowAnswer;
  std::thread waiting([&] { slowAnswer = Get("127.0.0.4", port, "/slow"); });
  ASSERT_TRUE(server.WaitSlowStarted());
  EXPECT_EQ(Get("127.0.0.5", port, "/page").rfind("HTTP/1.1 200", 0), 0u);

  // The half requests are ended at their deadline, in one line for the
  // address; the address is free again.
  for (auto& peer : slow) EXPECT_TRUE(peer->SeesClose(60000));
  EXPECT_TRUE(log.WaitFor("web connection from 127.0.0.3 closed: no whole request within 2 s"));
  EXPECT_EQ(log.Count("closed: no whole request"), 1u);
  EXPECT_EQ(Get("127.0.0.3", port, "/page").rfind("HTTP/1.1 200", 0), 0u);

  server.Release();
  waiting.join();
  EXPECT_NE(slowAnswer.find("<p>slow</p>"), std::string::npos) << slowAnswer;
}

// The sweep measures each connection's wait from its own start: one that
// starts while the sweep runs is no older than nothing, never closed as one
// that sent no whole request within the deadline. Many short connections
// from several threads at once, each answered.
TEST(HttpLimits, ConnectionsStartedDuringASweepAreNotClosedAsLate) {
  QvTempHome home;
  ServerLog log;
  ProbeServer server;
  tagKVX_HTTP_LIMITS limits;
  limits.perAddress = 64;
  server.SetLimits(limits);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  const uint16_t port = server.GetListenPort();
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t)
    clients.emplace_back([&] {
      for (int i = 0; i < 120; ++i)
        (Get("127.0.0.1", port, "/page").rfind("HTTP/1.1 200", 0) == 0 ? answered : failed)++;
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(answered.load(), 720);
  EXPECT_EQ(log.Count("closed: no whole request"), 0u);
}

// A full server: a newcomer takes the place of the kept-alive connection
// quiet longest of the address holding the most, when the newcomer's
// address holds none or that address holds at least two more; else it is
// refused. Both are logged for the address.
TEST(HttpLimits, TheBusiestAddressesGiveWayWhenTheServerIsFull) {
  QvTempHome home;
  ServerLog log;
  ProbeServer server;
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.connections = 8;
  limits.perAddress = 6;
  limits.keepAliveS = 600;
  limits.ioTimeoutS = 600;
  limits.requestS = 600;
  server.SetLimits(limits);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  const uint16_t port = server.GetListenPort();

  // Four kept-alive connections of .3, then four of .4, each answered once.
  std::vector<std::unique_ptr<QvHostilePeer>> kept;
  for (const char* source : {"127.0.0.3", "127.0.0.4"})
    for (int i = 0; i < 4; ++i) {
      kept.push_back(std::make_unique<QvHostilePeer>());
      std::string answer;
      ASSERT_TRUE(kept.back()->ConnectTcp(source, port) && kept.back()->StartTls() &&
                  kept.back()->Send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n") && kept.back()->ReadHttp(&answer));
      ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    }
  const struct {
    const char* name;
    const char* source;
    bool served;
    int displaced;  // index in kept of the connection that gives way; -1 none
  } cases[] = {
      {"an address as busy as the others is refused", "127.0.0.3", false, -1},
      {"a new address takes the place of the first of .3", "127.0.0.5", true, 0},
      {"then .4 holds the most", "127.0.0.6", true, 4},
      {"of equal shares the one quiet longest goes", "127.0.0.7", true, 1},
      {"an address with one takes from one with three", "127.0.0.7", true, 5},
      {"no address holds two more than .4's two", "127.0.0.4", false, -1},
  };
  // The newcomers stay, kept alive, so the server stays full.
  std::vector<std::unique_ptr<QvHostilePeer>> newcomers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newcomers.push_back(std::make_unique<QvHostilePeer>());
    QvHostilePeer* peer = newcomers.back().get();
    std::string answer;
    const bool served = peer->ConnectTcp(c.source, port) && peer->StartTls() &&
                        peer->Send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n") && peer->ReadHttp(&answer) &&
                        answer.rfind("HTTP/1.1 200", 0) == 0;
    EXPECT_EQ(served, c.served) << answer;
    if (c.displaced >= 0) {
      EXPECT_TRUE(kept[c.displaced]->SeesClose(30000));
    }
  }
  for (size_t i : {2u, 3u, 6u, 7u}) {
    std::string answer;
    EXPECT_TRUE(kept[i]->Send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n") && kept[i]->ReadHttp(&answer)) << i;
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << i;
  }
  EXPECT_EQ(log.Count("web connection from 127.0.0.3 refused: the limit of 8 connections in all is reached"), 1u);
  EXPECT_EQ(log.Count("web connection from 127.0.0.4 refused: the limit of 8 connections in all is reached"), 1u);
  // The second of each address is within the minute of the first: counted, not written.
  EXPECT_EQ(log.Count("web connection from 127.0.0.3 closed: the limit of 8 connections in all is reached and that"
                      " address holds the most"),
            1u);
  EXPECT_EQ(log.Count("web connection from 127.0.0.4 closed: the limit of 8"), 1u);
}

// What the library refuses or ends on its own is logged by address and
// kind, once for a burst; a kept-alive connection left idle after its
// answer, or one the client closes, is no refusal, and idle connections
// only when their address makes a habit of it.
TEST(HttpLimits, RefusalsAreLoggedOnceForEachAddressAndKind) {
  QvTempHome home;
  ServerLog log;
  ProbeServer server;
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.perAddress = 3;
  limits.ioTimeoutS = 1;
  limits.keepAliveS = 1;
  server.SetLimits(limits);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  const uint16_t port = server.GetListenPort();

  const std::string flood = "GET /page HTTP/1.1\r\nHost: x\r\nX-Flood: " + std::string(40 << 10, 'h') + "\r\n\r\n";
  const std::string longLine = "GET /page?" + std::string(40 << 10, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string* request : {&flood, &flood, &longLine}) {
    QvHostilePeer peer;
    ASSERT_TRUE(peer.ConnectTcp("127.0.0.3", port) && peer.StartTls());
    peer.Send(*request);
    std::string answer;
    EXPECT_TRUE(peer.ReadHttp(&answer));
    EXPECT_TRUE(peer.SeesClose(30000));
  }
  // Three that never send, and one over the address's limit.
  std::vector<std::unique_ptr<QvHostilePeer>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<QvHostilePeer>());
    ASSERT_TRUE(idle.back()->ConnectTcp("127.0.0.4", port));
  }
  QvHostilePeer over;
  ASSERT_TRUE(over.ConnectTcp("127.0.0.4", port));
  EXPECT_TRUE(over.SeesClose(30000));
  for (auto& peer : idle) EXPECT_TRUE(peer->SeesClose(30000));
  // Served, then left idle; and a client that leaves by itself.
  QvHostilePeer served;
  std::string answer;
  ASSERT_TRUE(served.ConnectTcp("127.0.0.5", port) && served.StartTls() &&
              served.Send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n") && served.ReadHttp(&answer));
  EXPECT_TRUE(served.SeesClose(30000));
  {
    QvHostilePeer leaving;
    ASSERT_TRUE(leaving.ConnectTcp("127.0.0.5", port) && leaving.StartTls());
  }

  const struct {
    const char* line;
    size_t count;
  } expected[] = {
      {"web request from 127.0.0.3 refused: its headers do not fit in 32768 bytes (431)", 1},
      {"web request from 127.0.0.3 refused: its request line does not fit in 32768 bytes (414)", 1},
      // Refused, or made room for by the one of its own quiet longest.
      {"the limit of 3 connections from that address is reached", 1},
      {"web connection from 127.0.0.4 closed: nothing received for 1 s", 1},
      {"127.0.0.5", 0},
  };
  ASSERT_TRUE(log.WaitFor("closed: nothing received"));
  // The client that left is closed by the server too: its line would come now.
  EXPECT_EQ(Get("127.0.0.6", port, "/page").rfind("HTTP/1.1 200", 0), 0u);
  for (const auto& e : expected) EXPECT_EQ(log.Count(e.line), e.count) << e.line;
  EXPECT_EQ(log.Count("web request from ") + log.Count("web connection from "), 4u);
  EXPECT_EQ(log.Count("KVX_HttpRefusals::"), 0u);
}

// Another local user's connections from any loopback address are one
// source, as on the control port: over its limit one of its own gives way,
// whichever address it came from; root's own connections are not his.
TEST(HttpLimits, OneLocalUsersLoopbackAddressesAreOneSource) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another local user";
  QvTempHome home;
  ServerLog log;
  ProbeServer server;
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.perAddress = 3;
  limits.requestS = 600;
  limits.ioTimeoutS = 600;
  server.SetLimits(limits);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  const uint16_t port = server.GetListenPort();

  // Three of nobody's, from three addresses, each quiet in a half request;
  // the fourth, from a fourth address, is over his limit.
  std::vector<std::unique_ptr<QvHostilePeer>> his;
  bool opened = true;
  std::thread nobody([&] {
    // The kernel takes a socket's owner from its thread's file-system user.
    setfsuid(65534);
    for (int i = 1; i <= 4 && opened; ++i) {
      his.push_back(std::make_unique<QvHostilePeer>());
      const std::string from = "127.0.70." + std::to_string(i);
      opened = his.back()->ConnectTcp(from.c_str(), port) && his.back()->StartTls() &&
               his.back()->Send("GET /page HTTP/1.1\r\nHo");
    }
  });
  nobody.join();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(log.WaitFor("the limit of 3 connections from that address is reached")) << log.Texts().size();
  EXPECT_EQ(log.Count("(local user nobody)"), 1u);
  // The one of his held longest without a request gives way.
  int closed = -1;
  for (int round = 0; round < 600 && closed < 0; ++round)
    for (int i = 0; i < 3 && closed < 0; ++i)
      if (his[i]->SeesClose(50)) closed = i;
  EXPECT_GE(closed, 0);
  // Root from those addresses is served beside him.
  EXPECT_EQ(Get("127.0.70.1", port, "/page").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(Get("127.0.70.4", port, "/page").rfind("HTTP/1.1 200", 0), 0u);
}

// The bodies of unfinished requests one source may have held are bounded:
// a request whose body would pass what is left is answered 503 from its
// headers, with the page that names the wait and leads back to the login;
// another source is not held back, and the bytes come back when a body is
// whole.
TEST(HttpLimits, UnfinishedBodiesOfOneSourceAreBounded) {
  QvTempHome home;
  ServerLog log;
  ProbeServer server;
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.sourceBodyBytes = 100 << 10;
  server.SetLimits(limits);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  const uint16_t port = server.GetListenPort();

  const std::string body = "field=" + std::string((80 << 10) - 6, 'b');
  auto post = [&](QvHostilePeer* peer, const char* source, const std::string& bytes, const char* more) {
    return peer->ConnectTcp(source, port) && peer->StartTls() &&
           peer->Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\n" + more + "\r\n" + bytes);
  };
  // A body of 80 KiB under way (its headers taken: the server asks for the
  // body) holds 80 KiB of the source's 100; a second one is refused.
  QvHostilePeer first;
  std::string answer;
  ASSERT_TRUE(post(&first, "127.0.0.7", std::string(), "Expect: 100-continue\r\n"));
  ASSERT_TRUE(first.ReadHttp(&answer));
  ASSERT_EQ(answer.rfind("HTTP/1.1 100", 0), 0u) << answer;
  ASSERT_TRUE(first.Send(body.substr(0, 10)));
  QvHostilePeer second;
  ASSERT_TRUE(post(&second, "127.0.0.7", body.substr(0, 10), ""));
  ASSERT_TRUE(second.ReadHttp(&answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
  for (const char* part : {"Retry-After: 5", "Connection: close", "<meta http-equiv='refresh' content='5; url=/login'>",
                           "<div class='error_message'", "Try again in 5 seconds",
                           "<a class='button' href='/login'>Back to the login</a>", "</body></html>"})
    EXPECT_NE(answer.find(part), std::string::npos) << part << "\n" << answer;
  EXPECT_TRUE(second.SeesClose(30000));
  EXPECT_TRUE(log.WaitFor("web request from 127.0.0.7 refused: the bodies of its unfinished requests would pass 100 KiB"
                          " (503)"));

  // Another source is served whole meanwhile; the first, once whole, gives
  // its bytes back to its source.
  QvHostilePeer other;
  ASSERT_TRUE(post(&other, "127.0.0.8", body, ""));
  ASSERT_TRUE(other.ReadHttp(&answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
  ASSERT_TRUE(first.Send(body.substr(10)));
  ASSERT_TRUE(first.ReadHttp(&answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
  QvHostilePeer again;
  ASSERT_TRUE(post(&again, "127.0.0.7", body, ""));
  ASSERT_TRUE(again.ReadHttp(&answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find("field=bbbb"), std::string::npos);
}

// Password checks have their own workers: while they are held and more
// wait for them, the page worker still answers, and a check ranked first
// goes ahead of those that came before it; with two workers, one of them
// keeps itself for those, so such a check does not wait at all.
TEST(HttpLimits, PasswordChecksWaitApartAndTheFirstRankGoesAhead) {
  for (const uint32_t workers : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(workers) + " password workers");
    QvTempHome home;
    ProbeServer server;
    tagKVX_HTTP_LIMITS limits;
    limits.pollers = 1;
    limits.workers = 1;
    limits.passwordWorkers = workers;
    server.SetLimits(limits);
    server.SetListenAddress("127.0.0.1");
    uint32_t error = 0;
    ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
    const uint16_t port = server.GetListenPort();

    std::vector<std::string> answers(5);
    std::vector<std::thread> clients;
    auto send = [&](size_t index, const char* source, const char* path) {
      clients.emplace_back([&answers, index, source, path, port] { answers[index] = Get(source, port, path); });
    };
    send(0, "127.0.0.3", "/later");
    ASSERT_TRUE(server.WaitChecks(1, 1));
    send(1, "127.0.0.4", "/later");
    send(2, "127.0.0.5", "/later");
    ASSERT_TRUE(server.WaitChecks(3, 1));
    // A second try of one address ranked first waits with the others.
    send(3, "127.0.0.6", "/first");
    send(4, "127.0.0.6", "/first");
    EXPECT_EQ(Get("127.0.0.7", port, "/page").rfind("HTTP/1.1 200", 0), 0u);

    if (workers == 1) {
      ASSERT_TRUE(server.WaitChecks(5, 1));
      server.Admit();
    }
    ASSERT_TRUE(server.WaitChecks(5, 2));
    EXPECT_EQ(server.Checks(), (std::vector<std::string>{"/later", "/first"}));
    server.Release();
    for (std::thread& client : clients) client.join();
    for (const std::string& answer : answers) EXPECT_NE(answer.find("<p>checked</p>"), std::string::npos) << answer;
    server.StopAll();
  }
}

TEST(HttpLimits, ASecondServerDoesNotShareThePort) {
  QvTempHome home;
  ProbeServer first;
  first.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(first.StartProcess(0, &error), 1) << first.GetStartError();
  for (const char* address : {"127.0.0.1", "", "0.0.0.0"}) {
    ProbeServer second;
    second.SetListenAddress(address);
    EXPECT_EQ(second.StartProcess(first.GetListenPort(), &error), 0) << address;
    EXPECT_EQ(error, static_cast<uint32_t>(EADDRINUSE)) << address;
    EXPECT_NE(std::string(second.GetStartError()).find(strerror(EADDRINUSE)), std::string::npos)
        << second.GetStartError();
  }
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Get("127.0.0.1", first.GetListenPort(), "/page").rfind("HTTP/1.1 200", 0), 0u);
}

// The DER bytes of a certificate.
std::string Der(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  std::string out(reinterpret_cast<char*>(bytes), length > 0 ? static_cast<size_t>(length) : 0);
  OPENSSL_free(bytes);
  return out;
}

// A TLS handshake with the server between the two versions; the server's
// certificate on success, "" when refused (*refusal: the reason of the
// first error, may be null).
std::string Handshake(uint16_t port, int lowest, int highest, int* refusal = nullptr,
                      const char* ciphers = "ALL:@SECLEVEL=0") {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, lowest);
  SSL_CTX_set_max_proto_version(context, highest);
  // Old versions need the old ciphers this client would otherwise not offer.
  SSL_CTX_set_cipher_list(context, ciphers);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string certificate;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      X509* peer = SSL_get1_peer_certificate(ssl);
      if (peer != nullptr) certificate = Der(peer);
      X509_free(peer);
      SSL_shutdown(ssl);
    } else if (refusal != nullptr) {
      *refusal = ERR_GET_REASON(ERR_peek_error());
    }
    SSL_free(ssl);
  }
  close(fd);
  SSL_CTX_free(context);
  ERR_clear_error();
  return certificate;
}

// The control port's TLS set-up on a loopback port: accepts handshakes
// until destroyed.
class ControlPortTls {
 public:
  explicit ControlPortTls(const std::string& folder) {
    uint32_t error = 0;
    if (!KVX_NetTlsServerContext(folder.c_str(), &m_context, &error)) return;
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      for (;;) {
        const int client = accept(m_fd, nullptr, nullptr);
        if (client < 0) return;
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
        SSL_free(ssl);
        close(client);
        ERR_clear_error();
      }
    });
  }
  ~ControlPortTls() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
    SSL_CTX_free(m_context);
  }
  uint16_t Port() const { return m_port; }

 private:
  SSL_CTX* m_context = nullptr;
  int m_fd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

// Both ports, seen from outside: the control port's certificate, TLS 1.2
// and 1.3 with AEAD suites; a client that offers only CBC suites or only
// TLS 1.1 or older gets no connection.
TEST_F(HttpsTest, BothPortsSpeakTlsTwelveAndThirteenWithAeadSuitesOnly) {
  // The handshakes here write on plain sockets that a refusing peer closes:
  // that is an error of the write, not a SIGPIPE that ends the test program
  // (the server itself ignores the signal from its start).
  signal(SIGPIPE, SIG_IGN);
  FILE* file = fopen(m_home.File("tls/server.crt").c_str(), "r");
  ASSERT_NE(file, nullptr);
  X509* stored = PEM_read_X509(file, nullptr, nullptr, nullptr);
  fclose(file);
  ASSERT_NE(stored, nullptr);
  const std::string expected = Der(stored);
  X509_free(stored);
  ControlPortTls control(m_home.File("tls"));
  ASSERT_NE(control.Port(), 0);

  const char kCbcOnly[] =
      "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:"
      "ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:AES128-SHA256:AES256-SHA256:AES128-SHA:AES256-SHA:@SECLEVEL=0";
  const struct {
    const char* what;
    int lowest;
    int highest;
    const char* ciphers;
    bool served;
  } cases[] = {
      {"TLS 1.2", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"TLS 1.2 ChaCha20", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"TLS 1.3", TLS1_3_VERSION, TLS1_3_VERSION, "ALL", true},
      {"TLS 1.2 CBC suites only", TLS1_2_VERSION, TLS1_2_VERSION, kCbcOnly, false},
      {"TLS 1.1", TLS1_1_VERSION, TLS1_1_VERSION, "ALL:@SECLEVEL=0", false},
      {"TLS 1.0", TLS1_VERSION, TLS1_VERSION, "ALL:@SECLEVEL=0", false},
  };
  for (uint16_t port : {m_port, control.Port()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (port == m_port ? " on the web port" : " on the control port"));
      int refusal = 0;
      const std::string certificate = Handshake(port, c.lowest, c.highest, &refusal, c.ciphers);
      if (c.served)
        EXPECT_EQ(certificate, expected);
      else
        EXPECT_EQ(certificate, "") << refusal;
    }
  }
}

TEST(HttpPlain, PlainHttpOnlyOnLoopback) {
  QvTempHome home;
  for (const char* address : {"0.0.0.0", "", "::", "192.0.2.1"}) {
    ProbeServer server;
    server.SetPlainHttp(1);
    server.SetListenAddress(address);
    uint32_t error = 0;
    EXPECT_EQ(server.StartProcess(0, &error), 0) << address;
    EXPECT_EQ(error, static_cast<uint32_t>(EPERM)) << address;
    EXPECT_NE(std::string(server.GetStartError()).find("loopback"), std::string::npos);
  }
  ProbeServer server;
  server.SetPlainHttp(1);
  server.SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(server.StartProcess(0, &error), 1) << server.GetStartError();
  httplib::Client client("127.0.0.1", server.GetListenPort());
  httplib::Result result = client.Get("/page");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // A request sent whole with the sender's side closed after it (as a
  // script's one-shot client does) is answered, whether it was taken before
  // or after the close.
  for (int i = 0; i < 20; ++i) {
    QvHostilePeer peer;
    ASSERT_TRUE(peer.ConnectTcp("127.0.0.1", server.GetListenPort()));
    const std::string request = "GET /page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_TRUE(peer.Send(request));
    ASSERT_EQ(shutdown(peer.Fd(), SHUT_WR), 0);
    std::string answer;
    EXPECT_TRUE(peer.ReadHttp(&answer)) << i;
    EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 200"), 0) << i << ": " << answer.substr(0, 80);
  }
  // The second start of a running server is refused; a stop ends it.
  EXPECT_EQ(server.StartProcess(0, &error), 0);
  EXPECT_EQ(server.StopAll(), 1);
  EXPECT_EQ(server.IsRunning(), 0);
}

}  // namespace
