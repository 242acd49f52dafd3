// The web interface in process: a control object on a private data root
// (its report store and task manager running), the web server object over
// it, requests handed to HandleRequest and the answers read as the socket
// would send them; one case over the server's own port.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/pam_fixture.h"
#include "common/profile_fixture.h"
#include "common/web_in_process.h"
#include "tests/common/httplib_client.h"
#include "libplinth/KVX_DebugLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libqvcore/server/server_fixture.h"

namespace {

constexpr const char* kAdminPassword = "Admin web 9";

using Answer = QvWebReply;
using Visitor = QvWebSession;

class WebBench : public QvWebServer {
 public:
  explicit WebBench(bool startTasks = true)
      : QvWebServer(kAdminPassword, startTasks ? kReportStoreAndTasks : kReportStore) {}

  uint32_t TaskOf(uint32_t commandId, int* status, bool lock = true) {
    std::unique_lock<std::mutex> hold(*m_ctrl.GetStateLock(), std::defer_lock);
    if (lock) hold.lock();
    KVX_SizeCommand* command = nullptr;
    m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(commandId, &command);
    KVX_SizeTask* task = command != nullptr ? m_ctrl.GetTaskManager()->GetCommandTask(command) : nullptr;
    if (status != nullptr) *status = task != nullptr ? task->GetStatus() : -1;
    return task != nullptr ? task->GetTaskId() : KVX_NO_ID;
  }
  bool WaitStatus(uint32_t commandId, int wanted) {
    return WaitFor([&] {
      int status = -1;
      TaskOf(commandId, &status);
      return status == wanted;
    });
  }
  // A slow scan, paused: it stays as it is until told otherwise.
  uint32_t PausedCommand(const std::string& name) {
    const std::string tree = m_home.File(name);
    EXPECT_TRUE(QvMakeTree(tree, 200, 200));
    const uint32_t id = AddCommand(name, {tree}, true);
    EXPECT_TRUE(Request(KVX_TASK_CMD_START, id));
    // Paused once its walk is under way (a pause at the very start can be
    // lost to the scan's own start); the slow walk takes seconds more.
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
      KVX_SizeTask* task = m_ctrl.GetTaskManager()->GetTask(TaskOf(id, nullptr, false));
      return task != nullptr && task->GetSizeManager()->GetTotalFiles() > 0;
    }));
    EXPECT_TRUE(Request(KVX_TASK_CMD_PAUSE, TaskOf(id, nullptr)));
    return id;
  }
  std::string Tree(const std::string& name, uint32_t dirs, uint32_t files) {
    const std::string root = m_home.File(name);
    EXPECT_TRUE(QvMakeTree(root, dirs, files));
    return root;
  }
};

// The text of the page's message box ("" when none).
bool Says(const Answer& reply, const std::string& text) {
  return reply.body.find(text) != std::string::npos;
}

TEST(WebDispatcher, UrlsReachTheirHandlers) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string sid = admin.sid;
  // Pads a status URL to exactly length characters.
  auto padded = [&](size_t length) {
    std::string url = "/status?sid=" + sid + "&pad=";
    return url + std::string(length - url.size(), 'p');
  };
  struct Case {
    const char* name;
    std::string url;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"the root is the login form", "/", 200, "User Name:"},
      {"the root with a query but no session is the login form", "/?x=1", 200, "User Name:"},
      {"the root with an unknown session is the login form", "/?sid=0123456789abcdef0123456789abcdef", 200,
       "User Name:"},
      {"the root with a live session leads to its pages", "/?sid=" + sid, 302, ""},
      {"the first segment is lower-cased", "/STATUS?sid=" + sid, 200, "Quorvella Status"},
      {"an empty sid is dropped", "/status?sid=", 200, "Session ID is missing."},
      {"no sid", "/command?cid=1", 200, "Session ID is missing."},
      {"a second '=' ends the value", "/status?sid=" + sid + "=b", 200, "Quorvella Status"},
      {"a bare word before sid", "/status?word&sid=" + sid, 200, "Quorvella Status"},
      {"an unknown sid", "/status?sid=0123456789abcdef0123456789abcdef", 200, "Session ID is invalid."},
      {"a URL of 260 characters is served", padded(260), 200, "Quorvella Status"},
      {"one of 261 is not", padded(261), 404, ""},
      {"an unknown segment", "/nosuch?sid=" + sid, 404, ""},
      {"logout without its token", "/logout?sid=" + sid, 200, "Cannot access the security token."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Get(c.url, admin);
    EXPECT_EQ(reply.status, c.status);
    if (c.text[0] != 0) {
      EXPECT_TRUE(Says(reply, c.text)) << reply.body;
    }
  }
  EXPECT_EQ(bench.Get("/?sid=" + sid, admin).Header("Location"), "/status?sid=" + sid);
  // Without the cookie the session id alone is no session.
  EXPECT_TRUE(Says(bench.Send("GET", "/status?sid=" + sid), "Session ID is invalid."));
}

TEST(WebDispatcher, CommandTableAndLogins) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const auto& commands = bench.Web()->GetWebCommands();
  ASSERT_EQ(commands.size(), 76u);
  EXPECT_STREQ(commands[0].name, "status");
  EXPECT_STREQ(commands[74].name, "wtask_status");
  EXPECT_STREQ(commands[75].name, "logout");
  for (const auto& command : commands)
    EXPECT_EQ(command.sessionFlag, strcmp(command.name, "login") == 0 ? 0 : 1) << command.name;
  EXPECT_EQ(bench.Web()->AddWebCommand("command", commands[0].handler, 1, 0), 0);
  EXPECT_TRUE(bench.Log().Contains("Duplicate command name - command"));
  EXPECT_EQ(commands.size(), 76u);

  // Form values are decoded: a password with '&', '+', '%' and a blank.
  const std::string odd = "a&b+c%d e=f";
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("mixed", odd.c_str(), 1, nullptr));
  }
  Visitor mixed;
  EXPECT_TRUE(bench.Login("mixed", odd, &mixed));
  Answer reply;
  EXPECT_FALSE(bench.Login("mixed", "a&b", &mixed, &reply));
  EXPECT_TRUE(Says(reply, "The specified user name and/or password is incorrect.")) << reply.body;
  EXPECT_FALSE(bench.Login("", "x", &mixed, &reply));
  EXPECT_TRUE(Says(reply, "User name is missing."));
  EXPECT_FALSE(bench.Login("mixed", "", &mixed, &reply));
  EXPECT_TRUE(Says(reply, "Password is missing."));
  // Logged out, the session is gone; the logout link carries the token.
  const Visitor admin = bench.Admin();
  const std::string token = QvWebToken(bench.Get("/status?sid=" + admin.sid, admin).body);
  const Answer out = bench.Get("/logout?sid=" + admin.sid + "&token=" + token, admin);
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.Header("Location"), "/");
  EXPECT_TRUE(Says(bench.Get("/status?sid=" + admin.sid, admin), "Session ID is invalid."));
}

TEST(WebDispatcher, FileRoutes) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  char folder[KVX_PATH_SIZE];
  ASSERT_TRUE(bench.Web()->GetDownloadsFolder(folder, sizeof(folder)));
  struct stat info;
  ASSERT_EQ(stat(folder, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string downloads = folder;
  const std::string reports = bench.Ctrl()->GetUserConfig()->GetReportsDirectory();
  ASSERT_TRUE(QvWriteBytes(downloads + "/saved.txt", "saved text\n"));
  ASSERT_TRUE(QvWriteBytes(reports + "/report_000042.qvr", "report bytes"));
  ASSERT_TRUE(QvWriteBytes(bench.Home().File("secret.txt"), "secret"));
  ASSERT_EQ(symlink(bench.Home().File("secret.txt").c_str(), (downloads + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(bench.Home().File("secret.txt").c_str(), (reports + "/report_000043.qvr").c_str()), 0);

  struct Case {
    const char* name;
    std::string url;
    bool withCookie;
    int status;
    const char* text;  // in the body
    const char* type;  // content type starts with
  };
  const Case cases[] = {
      {"no file name", "/resources", false, 200, "Invalid HTTP Resource Name", "text/html"},
      // Not built in: a download, which needs the session before the file is looked for.
      {"a missing asset", "/resources/nothing.css", false, 200, "Session ID is missing.", "text/html"},
      {"the style sheet", "/resources/quorvella.css", false, 200, "#header", "text/css"},
      {"a further segment is ignored", "/resources/commands.js/more", false, 200, "scheduleCommandsUpdate", "text/"},
      {"the icon", "/favicon.ico", false, 200, "", "image/"},
      {"a parent folder", "/resources/../profile.qvx", true, 200, "Resource does not exist", "text/html"},
      {"an encoded parent folder", "/resources/%2e%2e/x", true, 200, "Resource does not exist", "text/html"},
      {"a hidden name", "/resources/.x", true, 200, "Resource does not exist", "text/html"},
      {"a download without the cookie", "/resources/saved.txt", false, 200, "Session ID is missing.", "text/html"},
      // Before the session, a file that is not there answers as one that is.
      {"a missing download without the cookie", "/resources/gone.txt", false, 200, "Session ID is missing.",
       "text/html"},
      // Only what the pages wrote there, and the file is said to be there.
      {"a file the pages did not write", "/resources/saved.txt", true, 200,
       "saved.txt was not saved by this server since it started", "text/html"},
      {"a link in the downloads", "/resources/link.txt", true, 200,
       "Download of link.txt refused: what is at that name is not a regular file of the server's own.", "text/html"},
      {"a report without the cookie", "/reports/report_000042.qvr", false, 200, "Session ID is missing.",
       "text/html"},
      // A report file the store does not list is not one of its reports.
      {"an unlisted report file", "/reports/report_000042.qvr", true, 200,
       "Report file report_000042.qvr refused: the report store lists no report under this name", "text/html"},
      {"a link in the reports", "/reports/report_000043.qvr", true, 200,
       "Report file report_000043.qvr refused: the report store lists no report under this name", "text/html"},
      {"no report file", "/reports/secret.txt", true, 200, "Report file does not exist", "text/html"},
      {"a report of another folder", "/reports/../secret.txt", true, 200, "Report file does not exist", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = c.withCookie ? bench.Get(c.url, admin) : bench.Send("GET", c.url);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(Says(reply, c.text)) << reply.body.substr(0, 400);
    EXPECT_EQ(reply.Header("Content-Type").rfind(c.type, 0), 0u) << reply.Header("Content-Type");
    EXPECT_EQ(reply.body.find("secret"), std::string::npos);
    // A page under a route's folder takes its style and links from the root.
    if (c.url.find('/', 1) != std::string::npos && c.type == std::string("text/html")) {
      EXPECT_TRUE(Says(reply, "href='/resources/quorvella.css'"));
      EXPECT_TRUE(Says(reply, "<base href='/'>"));
    }
  }
  // Reports need the permission to read them.
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("runner", "runner pw 1", 1024, nullptr));
  }
  Visitor runner;
  ASSERT_TRUE(bench.Login("runner", "runner pw 1", &runner));
  EXPECT_TRUE(Says(bench.Get("/reports/report_000042.qvr", runner), "Permission to 'Read Reports' has been denied."));
}

// A private download (the message log, a backup) answers an account that
// may not read it as a missing file does: whether it is there stays hidden.
// Who may read it gets it; the log keeps the refusals as warnings.
TEST(WebDispatcher, PrivateDownloadsAnswerAsMissingFiles) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  // Written by the pages: the only files the route serves.
  const std::string token = QvWebToken(bench.Get("/settings?sid=" + admin.sid, admin).body);
  EXPECT_TRUE(Says(bench.Get("/save_message_log?sid=" + admin.sid + "&token=" + token, admin),
                   "quorvella_message_log.txt</a>"));
  const std::string backupPage = bench.Get("/backup_configuration?sid=" + admin.sid + "&token=" + token, admin).body;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(backupPage, found, std::regex("quorvella_backup_[0-9]{8}_[0-9a-f]{16}\\.qvx"))) << backupPage;
  const std::string backup = found[0];
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("viewer", "viewer pw 1", 1, nullptr));
  }
  Visitor viewer;
  ASSERT_TRUE(bench.Login("viewer", "viewer pw 1", &viewer));
  const struct {
    std::string file;
    bool there;
  } cases[] = {
      {"quorvella_message_log.txt", true},
      {backup, true},
      {"quorvella_backup_20000101.qvx", false},
      {"nothing.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string url = "/resources/" + c.file;
    const Answer refused = bench.Get(url, viewer);
    EXPECT_TRUE(Says(refused, "Resource does not exist")) << refused.body.substr(0, 400);
    EXPECT_FALSE(Says(refused, "denied"));
    EXPECT_EQ(Says(bench.Get(url, admin), "Resource does not exist"), !c.there);
  }
  // The first refusal of the address is a warning (not an error counted as
  // one), the rest summed up within the minute.
  EXPECT_TRUE(bench.Log().Contains("Download of quorvella_message_log.txt refused: user \"viewer\" from 127.0.0.1 lacks "
                                   "the permission 'Configure Server'."));
  EXPECT_FALSE(bench.Log().Contains("has been denied"));
}

// The downloads folder is judged as the store judges its own, at every use:
// while it (or the data folder) is one another user made or may write, no
// download is sent, no page writes there and no restore reads from there;
// each says why. Put right, the file the page wrote comes down again.
TEST(WebDispatcher, DownloadsFolderIsJudgedAtEveryUse) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string token = QvWebToken(bench.Get("/settings?sid=" + admin.sid, admin).body);
  const std::string backupUrl = "/backup_configuration?sid=" + admin.sid + "&token=" + token;
  std::smatch found;
  const std::string written = bench.Get(backupUrl, admin).body;
  ASSERT_TRUE(std::regex_search(written, found, std::regex("quorvella_backup_[0-9]{8}_[0-9a-f]{16}\\.qvx"))) << written;
  const std::string name = found[0];
  char folder[KVX_PATH_SIZE];
  ASSERT_TRUE(bench.Web()->GetDownloadsFolder(folder, sizeof(folder)));
  const std::string downloads = folder;
  const std::string bytes = QvReadBytes(downloads + "/" + name);
  ASSERT_EQ(bytes.substr(0, 4), "QVXF");
  const std::string data = bench.Home().Path();
  struct Case {
    const char* name;
    std::function<int()> make, undo;
    std::string why;
    bool root;
  };
  const Case cases[] = {
      {"the downloads folder opened", [&] { return chmod(downloads.c_str(), 0777); },
       [&] { return chmod(downloads.c_str(), 0700); }, downloads + " is writable by other users (mode 0777)", false},
      {"the data folder opened", [&] { return chmod(data.c_str(), 0777); }, [&] { return chmod(data.c_str(), 0700); },
       data + " is writable by other users (mode 0777)", false},
      {"the downloads folder another user's", [&] { return chown(downloads.c_str(), 65534, 65534); },
       [&] { return chown(downloads.c_str(), 0, 0); }, downloads + " is owned by user nobody", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root && geteuid() != 0) continue;
    ASSERT_EQ(c.make(), 0);
    const Answer sent = bench.Get("/resources/" + name, admin);
    EXPECT_TRUE(Says(sent, "Download of " + name + " refused: " + c.why)) << sent.body.substr(0, 600);
    EXPECT_EQ(sent.body.find("QVXF"), std::string::npos);
    EXPECT_TRUE(Says(bench.Get(backupUrl, admin), "Cannot save backup configuration file: " + c.why));
    const std::string restore = "/restore_configuration?sid=" + admin.sid;
    const Answer restored = bench.Send("POST", restore, admin.cookie, "",
                                       {{"token", "", QvWebToken(bench.Get(restore, admin).body)},
                                        {"backup_file", "b.qvx", bytes}});
    EXPECT_TRUE(Says(restored, "Cannot create restore file: " + c.why)) << restored.body.substr(0, 600);
    EXPECT_TRUE(bench.Log().Contains("downloads folder refused - " + downloads));
    ASSERT_EQ(c.undo(), 0);
    EXPECT_EQ(bench.Get("/resources/" + name, admin).body, bytes);
  }
  // A restore reads what it wrote, and leaves nothing in the folder.
  const std::string restore = "/restore_configuration?sid=" + admin.sid;
  const Answer restored = bench.Send("POST", restore, admin.cookie, "",
                                     {{"token", "", QvWebToken(bench.Get(restore, admin).body)},
                                      {"backup_file", "b.qvx", bytes}});
  EXPECT_TRUE(Says(restored, "Product configuration restored.")) << restored.body.substr(0, 600);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{name});
}

// The headers decide whether a body is read: only for a route whose session
// and permission hold, and more than a form only for the restore.
TEST(WebDispatcher, BodiesAreAdmittedOnlyWhereTheRequestMayGo) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("runner", "runner pw 1", 1024, nullptr));
  }
  Visitor runner;
  ASSERT_TRUE(bench.Login("runner", "runner pw 1", &runner));
  const struct {
    const char* name;
    std::string url;
    const Visitor* who;
    size_t limit;
  } cases[] = {
      {"the login", "/login", nullptr, KVX_HTTP_MAX_BODY},
      {"a feed without its session", "/commands", nullptr, 0},
      {"an unknown route", "/nothing?sid=" + admin.sid, &admin, 0},
      {"the root", "/", &admin, 0},
      {"a file route", "/resources/saved.txt", &admin, 0},
      {"a page without sid", "/server_options", &admin, 0},
      {"a page without the cookie", "/server_options?sid=" + admin.sid, nullptr, 0},
      {"a page with another session's sid", "/server_options?sid=" + runner.sid, &admin, 0},
      {"a page of the session", "/SERVER_OPTIONS?sid=" + admin.sid, &admin, KVX_HTTP_MAX_FORM_BODY},
      {"a page without the permission", "/server_options?sid=" + runner.sid, &runner, 0},
      {"the restore", "/restore_configuration?sid=" + admin.sid, &admin, KVX_HTTP_MAX_MULTIPART_BODY},
      {"the restore without the permission", "/restore_configuration?sid=" + runner.sid, &runner, 0},
      {"a target over 260 characters", "/login?" + std::string(300, 'x'), nullptr, 0},
  };
  for (const auto& c : cases) {
    KVX_HttpRequest request;
    request.SetMethodName("POST");
    request.SetUrl(c.url.c_str());
    request.SetClientAddress("127.0.0.1");
    if (c.who != nullptr) request.AddCookieHeader(c.who->cookie.c_str());
    EXPECT_EQ(bench.Web()->AdmitBody(&request), c.limit) << c.name;
  }
}

// The busy page (503) goes back after its wait: a browser in a session to
// the page it asked for (a GET) or to its status page, never to the login
// form; one without a session to the login. Only a path of this server.
TEST(WebDispatcher, TheBusyPageSendsASessionBackToItsOwnPage) {
  WebBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const std::string sid = bench.Admin().sid;
  const std::string status = "/status?sid=" + sid;
  const struct {
    const char* name;
    const char* method;
    std::string url;
    std::string back;  // as the page writes it
  } cases[] = {
      {"a page of a session", "GET", "/view_reports?sid=" + sid, "/view_reports?sid=" + sid},
      {"a page with more fields", "GET", "/view_report?sid=" + sid + "&rid=3", "/view_report?sid=" + sid + "&amp;rid=3"},
      {"a form of a session", "POST", "/edit_command?sid=" + sid + "&cid=0", status},
      {"the login", "POST", "/login", "/login"},
      {"the root", "GET", "/", "/login"},
      {"another host's path", "GET", "//evil.example/x?sid=" + sid, status},
      {"a quote in the target", "GET", "/view_reports?sid=" + sid + "&x='y", status},
      {"a sid of other letters", "GET", "/view_reports?sid=ab'cd", "/login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVX_HttpRequest request;
    request.SetMethodName(c.method);
    request.SetUrl(c.url.c_str());
    request.SetClientAddress("127.0.0.1");
    tagKVX_HTTP_REPLY reply;
    bench.Web()->HandleRefusal(&request, &reply, "The server holds the most connections it takes", 5);
    EXPECT_EQ(reply.status, 503);
    const bool login = c.back == "/login";
    EXPECT_NE(reply.body.find("<meta http-equiv='refresh' content='5; url=" + c.back + "'>"), std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find("href='" + c.back + "'>" + (login ? "Back to the login" : "Try again") + "</a>"),
              std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find(login ? "this page goes back to the login by itself" : "this page tries again by itself"),
              std::string::npos);
  }
}

// Row classes and the widths of the first row, by the number of commands.
TEST(WebStatusPages, RowsFramesAndFeeds) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string status = "/status?sid=" + admin.sid;
  const std::string feed = "/commands?sid=" + admin.sid;

  // No commands: the message, and a feed without items.
  EXPECT_TRUE(Says(bench.Get(status, admin), "No disk space analysis commands configured."));
  const Answer empty = bench.Get(feed, admin);
  EXPECT_TRUE(std::regex_match(empty.body, std::regex("<commands stime='[0-9: -]+' ccount='0' cstatus='[0-9]+'>\n"
                                                      "</commands>\n")))
      << empty.body;
  EXPECT_EQ(empty.Header("Content-Type").rfind("text/xml", 0), 0u);

  const std::vector<std::vector<std::string>> classes = {{"qvr"}, {"fr", "lr"}, {"fr", "nr", "lr"}};
  for (size_t count = 1; count <= 3; ++count) {
    SCOPED_TRACE(count);
    bench.AddCommand("Command " + std::to_string(count), {});
    const std::string page = bench.Get(status, admin).body;
    std::regex row("<tr cid='[0-9]+' class='([a-z]+)'><td style='text-align: center;'( width=28)?>");
    std::vector<std::string> seen;
    std::vector<bool> widths;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it) {
      seen.push_back((*it)[1]);
      widths.push_back((*it)[2].matched);
    }
    EXPECT_EQ(seen, classes[count - 1]);
    for (size_t i = 0; i < widths.size(); ++i) EXPECT_EQ(widths[i], i == 0) << i;
  }

  // The header counts the debug log's errors.
  struct Errors {
    uint32_t count;
    const char* text;
  };
  for (const Errors& e : {Errors{0, ""}, Errors{1, ">1 Error</a>"}, Errors{3, ">3 Errors</a>"}}) {
    bench.Ctrl()->GetDebugLog()->SetErrorCount(e.count);
    const std::string page = bench.Get(status, admin).body;
    EXPECT_EQ(page.find("menu_errors") != std::string::npos, e.count > 0) << e.count;
    if (e.count > 0) {
      EXPECT_NE(page.find(e.text), std::string::npos) << e.text;
    }
  }
  EXPECT_TRUE(Says(bench.Get("/command?sid=" + admin.sid, admin), "Invalid command ID - 0")) << bench.Get("/command?sid=" + admin.sid, admin).body;
  EXPECT_EQ(bench.Get("/command_status?sid=" + admin.sid, admin).status, 404);
}

TEST(WebCommandControl, PausedTasksAndStartAll) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const uint32_t paused = bench.PausedCommand("Paused");
  const uint32_t small = bench.AddCommand("Small", {bench.Tree("small", 2, 3)});
  const uint32_t pausedTask = bench.TaskOf(paused, nullptr);

  // A paused task: active (the stop link), asked about, "INV".
  const std::string page = bench.Get("/status?sid=" + admin.sid, admin).body;
  const std::string pausedRow = page.substr(page.find("<tr cid='" + std::to_string(paused) + "'"));
  EXPECT_EQ(pausedRow.find("<img align=top src='resources/ask_16px.png'>"), pausedRow.find("<img"));
  EXPECT_NE(pausedRow.find(">INV<"), std::string::npos);
  EXPECT_LT(pausedRow.find("stop_command?"), pausedRow.find("</tr>"));
  const std::string feedItem = bench.Get("/command_status?sid=" + admin.sid + "&cid=" + std::to_string(paused), admin).body;
  EXPECT_NE(feedItem.find("tstatus='12'"), std::string::npos) << feedItem;
  EXPECT_NE(feedItem.find(">INV</command>"), std::string::npos) << feedItem;

  // Starting it again leaves it as it is.
  const std::string token = QvWebToken(page);
  const Answer again =
      bench.Get("/start_command?sid=" + admin.sid + "&cid=" + std::to_string(paused) + "&token=" + token, admin);
  EXPECT_EQ(again.status, 302);
  EXPECT_EQ(bench.TaskOf(paused, nullptr), pausedTask);

  // Start all with the paused one first starts only the second.
  const std::string form = bench.Get("/start_all_commands?sid=" + admin.sid, admin).body;
  const std::string formToken = QvWebToken(form);
  const Answer started =
      bench.Post("/start_all_commands?sid=" + admin.sid, admin,
                 "token=" + formToken + "&cid=" + std::to_string(paused) + "&cid=" + std::to_string(small) +
                     "&start_mode=1");
  EXPECT_EQ(started.status, 302) << started.body;
  EXPECT_EQ(started.Header("Location"), "/status?sid=" + admin.sid);
  EXPECT_EQ(bench.TaskOf(paused, nullptr), pausedTask);
  int pausedStatus = -1;
  bench.TaskOf(paused, &pausedStatus);
  EXPECT_EQ(pausedStatus, KVX_TASK_PAUSED);
  EXPECT_NE(bench.TaskOf(small, nullptr), KVX_NO_ID);
  EXPECT_TRUE(bench.WaitStatus(small, KVX_TASK_COMPLETED));
  EXPECT_TRUE(Says(bench.Post("/start_all_commands?sid=" + admin.sid, admin, "token=" + formToken),
                   "Select at least one command to execute."));

  // The errors of a run without errors, and of none.
  const std::string errors = "/command_errors?sid=" + admin.sid + "&cid=" + std::to_string(small);
  EXPECT_TRUE(Says(bench.Get(errors, admin), "No disk space analysis errors to display."));
  EXPECT_TRUE(Says(bench.Get("/command_errors?sid=" + admin.sid, admin), "Invalid command ID - 0"));
}

TEST(WebCommandControl, ErrorsPageAndTheirFile) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string folder = bench.Tree("present", 1, 2);
  const uint32_t id = bench.AddCommand("Gaps", {folder, bench.Home().File("gone 1"), bench.Home().File("gone 2"),
                                               bench.Home().File("gone 3")});
  ASSERT_TRUE(bench.Request(KVX_TASK_CMD_START, id));
  ASSERT_TRUE(bench.WaitStatus(id, KVX_TASK_COMPLETED_ERRORS));
  const std::string cid = "&cid=" + std::to_string(id);
  const std::string page = bench.Get("/command_errors?sid=" + admin.sid + cid, admin).body;
  std::regex row("<tr class='([a-z]+)'><td style='text-align: center;'( width=28)?>");
  std::vector<std::string> classes;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
    classes.push_back((*it)[1]);
  EXPECT_EQ(classes, (std::vector<std::string>{"fr", "mr", "lr"}));
  EXPECT_NE(page.find("gone 2"), std::string::npos);

  // The save link carries the token; the file lands in the downloads folder.
  const std::string save = "/save_command_errors?sid=" + admin.sid + cid;
  EXPECT_TRUE(Says(bench.Get(save, admin), "Cannot access the security token."));
  EXPECT_TRUE(Says(bench.Get(save + "&token=00", admin), "The security token is invalid."));
  const Answer saved = bench.Get(save + "&token=" + QvWebToken(page), admin);
  std::smatch link;
  ASSERT_TRUE(std::regex_search(saved.body, link,
                                std::regex("Download the errors log file: <a href='resources/(quorvella_errors_[0-9a-f]{16}"
                                           "\\.txt)'>quorvella_errors_[0-9a-f]{16}\\.txt</a>")))
      << saved.body;
  const std::string name = link[1];
  const Answer file = bench.Get("/resources/" + name, admin);
  EXPECT_NE(file.body.find("gone 3"), std::string::npos);
  EXPECT_NE(file.Header("Content-Disposition").find(name), std::string::npos);
  // The session's own: another session, even one that may read reports, gets nothing.
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("reader", "reader pw 1", 1, nullptr));
  }
  Visitor reader;
  ASSERT_TRUE(bench.Login("reader", "reader pw 1", &reader));
  EXPECT_TRUE(Says(bench.Get("/resources/" + name, reader), "Resource does not exist"));

  // Every account the page serves gets the file its Save offers, whatever
  // its bits.
  for (const uint32_t bits : {0u, 32u, 256u, 32u | 64u}) {
    SCOPED_TRACE(bits);
    const std::string user = "bits" + std::to_string(bits);
    {
      std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
      ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser(user.c_str(), "bits pw 1", bits, nullptr));
    }
    Visitor account;
    ASSERT_TRUE(bench.Login(user.c_str(), "bits pw 1", &account));
    const std::string shown = bench.Get("/command_errors?sid=" + account.sid + cid, account).body;
    ASSERT_NE(shown.find("gone 2"), std::string::npos) << shown;
    const Answer offered = bench.Get(
        "/save_command_errors?sid=" + account.sid + cid + "&token=" + QvWebToken(shown), account);
    std::smatch own;
    ASSERT_TRUE(std::regex_search(offered.body, own, std::regex("href='resources/(quorvella_errors_[0-9a-f]{16}\\.txt)'")))
        << offered.body;
    const Answer fetched = bench.Get("/resources/" + std::string(own[1]), account);
    EXPECT_NE(fetched.body.find("gone 3"), std::string::npos) << fetched.body;
  }
}

TEST(WebCommandControl, ASilentTaskManagerFailsStopAll) {
  WebBench bench(false);
  ASSERT_TRUE(bench.Ready());
  bench.AddCommand("Any", {});
  // Requests are taken but never answered: the page gives up after its
  // wait, which here ends at once.
  bench.Ctrl()->GetTaskManager()->SetState(KVX_TASK_RUNNING);
  std::vector<uint32_t> waits;
  bench.Web()->SetTaskWait([&](KVX_SizeTaskData* record, uint32_t ms) {
    waits.push_back(ms);
    return record->Wait(0);
  });
  const Visitor admin = bench.Admin();
  const std::string url = "/stop_all_commands?sid=" + admin.sid;
  const std::string token = QvWebToken(bench.Get(url, admin).body);
  EXPECT_TRUE(Says(bench.Post(url, admin, "token=" + token), "Cannot stop running tasks"));
  EXPECT_EQ(waits, std::vector<uint32_t>{KVX_TASK_WAIT_SHORT});
  // The manager now starts and answers what was left queued.
  bench.Ctrl()->GetTaskManager()->SetState(KVX_TASK_IDLE);
  ASSERT_TRUE(bench.Ctrl()->GetTaskManager()->Start());
}

TEST(WebCommandControl, RunningNeedsItsPermission) {
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Small", {bench.Tree("small", 1, 1)});
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("viewer", "viewer pw 1", 1, nullptr));
  }
  Visitor viewer;
  ASSERT_TRUE(bench.Login("viewer", "viewer pw 1", &viewer));
  const std::string page = bench.Get("/status?sid=" + viewer.sid, viewer).body;
  EXPECT_NE(page.find("Quorvella Status"), std::string::npos);
  const std::string start =
      "/start_command?sid=" + viewer.sid + "&cid=" + std::to_string(id) + "&token=" + QvWebToken(page);
  EXPECT_TRUE(Says(bench.Get(start, viewer), "Permission to 'Run Commands' has been denied."));
  EXPECT_EQ(bench.TaskOf(id, nullptr), KVX_NO_ID);
  // The log says who was refused and from where, as the control port does.
  EXPECT_TRUE(bench.Log().Contains("Permission to 'Run Commands' has been denied. User \"viewer\" from 127.0.0.1."));
}

// An operating-system account without a server record gets the status (its
// page and its feed) and the logout, as the control port gives it the
// status only; every other page and every download needs a server account.
// Its refusals name what it lacks, a permission as for other accounts.
TEST(WebDispatcher, OperatingSystemAccountWithoutRecordGetsStatusOnly) {
  QvTestPam pam("qvosguest", "os guest pw");
  ASSERT_TRUE(pam.IsReady());
  WebBench bench;
  ASSERT_TRUE(bench.Ready());
  bench.AddCommand("Small", {bench.Tree("small", 1, 1)});
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    bench.Ctrl()->GetUserConfig()->SetEnableOsLogon(1);
  }
  char folder[KVX_PATH_SIZE];
  ASSERT_TRUE(bench.Web()->GetDownloadsFolder(folder, sizeof(folder)));
  ASSERT_TRUE(QvWriteBytes(std::string(folder) + "/quorvella_message_log.txt", "server log\n"));
  Visitor guest;
  ASSERT_TRUE(bench.Login("qvosguest", "os guest pw", &guest));
  const std::string status = bench.Get("/status?sid=" + guest.sid, guest).body;
  EXPECT_TRUE(Says(Answer{200, {}, status}, "Small")) << status.substr(0, 600);
  // Names, states and totals: no folder, no way to a page it may not open.
  EXPECT_EQ(status.find(bench.Home().Path()), std::string::npos) << status;
  for (const char* page : {"command?", "edit_command?", "start_command?", "analyze?", "settings?", "about?", "help?"})
    EXPECT_EQ(status.find(std::string("href='") + page), std::string::npos) << page;
  EXPECT_NE(status.find("href='logout?"), std::string::npos);
  const std::string token = QvWebToken(status);
  std::vector<std::string> served;
  size_t denials = 0;
  for (const auto& command : bench.Web()->GetWebCommands()) {
    if (!command.sessionFlag || strcmp(command.name, "logout") == 0) continue;
    SCOPED_TRACE(command.name);
    const Answer reply = bench.Get("/" + std::string(command.name) + "?sid=" + guest.sid + "&token=" + token, guest);
    const uint32_t bits = command.permissions;
    const std::string right = bits != 0 ? KVP_GetUserPermissionName(bits & (~bits + 1)) : "Server Account";
    const std::string denied = "Permission to '" + right + "' has been denied.";
    if (!Says(reply, denied)) {
      served.push_back(command.name);
      continue;
    }
    // Told while the session's few lines a minute last; the rest are summed up.
    if (++denials <= KVX_RefusalLog::kPeerLinesPerMinute) {
      EXPECT_TRUE(bench.Log().Contains(denied + " User \"qvosguest\" from 127.0.0.1."));
    }
  }
  EXPECT_EQ(served, (std::vector<std::string>{"status", "commands"}));
  EXPECT_TRUE(Says(bench.Get("/resources/quorvella_message_log.txt", guest), "Resource does not exist"));
  // The server's own accounts keep their pages; the guest still logs out.
  const Visitor admin = bench.Admin();
  EXPECT_TRUE(Says(bench.Get("/settings?sid=" + admin.sid, admin), "Quorvella Settings"));
  const Answer out = bench.Get("/logout?sid=" + guest.sid + "&token=" + token, guest);
  EXPECT_EQ(out.status, 302);
  EXPECT_TRUE(Says(bench.Get("/status?sid=" + guest.sid, guest), "Session ID is invalid."));
}

// Over its port: a browser's status page, its feeds and the assets are
// answered while every worker waits on the task manager, the page that
// waits gets its answer when the wait ends.
TEST(WebDispatcher, StatusAnswersWhileEveryWorkerWaitsOnTheTaskManager) {
  WebBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Held", {});
  bench.Ctrl()->GetTaskManager()->SetState(KVX_TASK_RUNNING);
  std::mutex lock;
  std::condition_variable signal;
  int waiting = 0;
  bool released = false;
  bench.Web()->SetTaskWait([&](KVX_SizeTaskData* record, uint32_t) {
    std::unique_lock<std::mutex> hold(lock);
    ++waiting;
    signal.notify_all();
    signal.wait(hold, [&] { return released; });
    return record->Wait(0);
  });
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.workers = 2;
  bench.Web()->SetLimits(limits);
  bench.Web()->SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(bench.Web()->StartProcess(0, &error), 1) << bench.Web()->GetStartError();
  const uint16_t port = bench.Web()->GetListenPort();
  const Visitor admin = bench.Admin();
  auto client = [port] {
    auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    made->enable_server_certificate_verification(false);
    made->set_read_timeout(120, 0);
    return made;
  };
  const httplib::Headers cookie = {{"Cookie", admin.cookie}};

  const std::string start = "/start_command?sid=" + admin.sid + "&cid=" + std::to_string(id) + "&token=" +
                            QvWebToken(bench.Get("/status?sid=" + admin.sid, admin).body);
  std::vector<std::string> held(limits.workers);
  std::vector<std::thread> starts;
  auto release = [&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      released = true;
      signal.notify_all();
    }
    for (std::thread& thread : starts) thread.join();
    starts.clear();
  };
  for (size_t i = 0; i < held.size(); ++i)
    starts.emplace_back([&, i] {
      httplib::Result result = client()->Get(start, cookie);
      if (result) held[i] = result->body;
    });
  bool allHeld = false;
  {
    std::unique_lock<std::mutex> hold(lock);
    allHeld = signal.wait_for(hold, std::chrono::seconds(60), [&] { return waiting == 2; });
  }
  EXPECT_TRUE(allHeld);
  for (const std::string path : {"/status?sid=" + admin.sid, "/commands?sid=" + admin.sid,
                                 "/command_status?sid=" + admin.sid + "&cid=" + std::to_string(id),
                                 std::string("/resources/quorvella.css")}) {
    SCOPED_TRACE(path);
    httplib::Result result = client()->Get(path, cookie);
    if (!allHeld || !result) {
      ADD_FAILURE() << "no answer while the workers wait";
      break;
    }
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body.find("Session ID"), std::string::npos) << result->body.substr(0, 400);
  }
  release();
  for (const std::string& body : held) EXPECT_FALSE(body.empty());
  bench.Web()->StopAll();
  bench.Ctrl()->GetTaskManager()->SetState(KVX_TASK_IDLE);
  ASSERT_TRUE(bench.Ctrl()->GetTaskManager()->Start());
}


// Holds every password check of web logins until opened.
struct HeldChecks {
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0;
  bool open = false;

  static void Hook(void* context, const char*) {
    auto* self = static_cast<HeldChecks*>(context);
    std::unique_lock<std::mutex> hold(self->lock);
    ++self->inside;
    self->changed.notify_all();
    self->changed.wait(hold, [self] { return self->open; });
    --self->inside;
  }
};

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The login form's POST goes to the password workers, ahead when its name
// logged in from its address before. Over the port, with every password
// check a worker may take held (one is kept for those ahead) and more
// logins waiting, the report list and the status page are answered, and
// the held logins get their answers when the checks go on.
TEST(WebDispatcher, PasswordChecksHoldNoPageWorker) {
  WebBench bench(false);
  ASSERT_TRUE(bench.Ready());
  KVX_AccountCheck* check = bench.Ctrl()->GetAccountCheck();
  check->GetBackoff()->Succeed("192.0.2.8", "vovad", SteadyMs());
  check->GetBackoff()->Succeed("192.0.2.9", "ann", SteadyMs());
  const struct {
    const char* method;
    const char* url;
    const char* address;
    int rank;
  } ranks[] = {
      {"POST", "/login", "192.0.2.8", KVX_HTTP_PASSWORD_FIRST},
      {"POST", "/LOGIN", "192.0.2.9", KVX_HTTP_PASSWORD_LATER},
      {"GET", "/login", "192.0.2.9", KVX_HTTP_NO_PASSWORD},
      {"POST", "/settings?sid=x", "192.0.2.8", KVX_HTTP_NO_PASSWORD},
  };
  for (const auto& r : ranks) {
    KVX_HttpRequest request;
    request.SetMethodName(r.method);
    request.SetUrl(r.url);
    request.SetClientAddress(r.address);
    request.SetContentType("application/x-www-form-urlencoded");
    uint32_t bodyError = 0;
    request.ParseBody("username=vovad", &bodyError);
    EXPECT_EQ(bench.Web()->PasswordCheckRank(&request), r.rank) << r.method << " " << r.url << " " << r.address;
  }

  const Visitor admin = bench.Admin();
  HeldChecks held;
  check->SetWebCheckHook(&HeldChecks::Hook, &held);
  tagKVX_HTTP_LIMITS limits;
  limits.pollers = 1;
  limits.workers = 2;
  limits.passwordWorkers = 2;
  bench.Web()->SetLimits(limits);
  bench.Web()->SetListenAddress("127.0.0.1");
  uint32_t error = 0;
  ASSERT_EQ(bench.Web()->StartProcess(0, &error), 1) << bench.Web()->GetStartError();
  const uint16_t port = bench.Web()->GetListenPort();
  auto client = [port] {
    auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    made->enable_server_certificate_verification(false);
    made->set_read_timeout(120, 0);
    return made;
  };
  httplib::Result form = client()->Get("/login");
  ASSERT_TRUE(form);
  const std::string token = QvWebToken(form->body);
  std::string preLogin;
  for (size_t i = 0; i < form->get_header_value_count("Set-Cookie"); ++i) {
    const std::string cookie = form->get_header_value("Set-Cookie", i);
    if (cookie.rfind(KVX_WEB_PRELOGIN_COOKIE "=", 0) == 0) preLogin = cookie.substr(0, cookie.find(';'));
  }
  ASSERT_FALSE(preLogin.empty());

  std::vector<std::string> answers(limits.passwordWorkers + 2);
  std::vector<std::thread> logins;
  for (size_t i = 0; i < answers.size(); ++i)
    logins.emplace_back([&, i] {
      const std::string body = "token=" + token + "&username=guess" + std::to_string(i) + "&password=wrong";
      httplib::Result result =
          client()->Post("/login", {{"Cookie", preLogin}}, body, "application/x-www-form-urlencoded");
      if (result) answers[i] = result->body;
    });
  bool allHeld = false;
  {
    std::unique_lock<std::mutex> hold(held.lock);
    allHeld = held.changed.wait_for(hold, std::chrono::seconds(60),
                                    [&] { return held.inside == static_cast<int>(limits.passwordWorkers) - 1; });
  }
  EXPECT_TRUE(allHeld);
  const httplib::Headers cookie = {{"Cookie", admin.cookie}};
  for (const std::string& path : {"/view_reports?sid=" + admin.sid, "/status?sid=" + admin.sid}) {
    SCOPED_TRACE(path);
    httplib::Result result = client()->Get(path, cookie);
    if (!allHeld || !result) {
      ADD_FAILURE() << "no answer while the password checks are held";
      break;
    }
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body.find("Session ID"), std::string::npos) << result->body.substr(0, 400);
  }
  {
    std::lock_guard<std::mutex> hold(held.lock);
    held.open = true;
  }
  held.changed.notify_all();
  for (std::thread& login : logins) login.join();
  for (const std::string& answer : answers)
    EXPECT_NE(answer.find("The specified user name and/or password is incorrect."), std::string::npos) << answer;
  bench.Web()->StopAll();
  check->SetWebCheckHook(nullptr, nullptr);
}

}  // namespace
