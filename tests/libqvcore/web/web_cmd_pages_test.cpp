// The command configuration pages and the analyze page in process: a
// control object on a private data root, the web server object over it,
// requests handed to HandleRequest and the answers read as the socket
// would send them; the stored command and the saved profile checked after.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/web_in_process.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Volumes.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvAnalyze.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libtrestle/scan/KVP_ProcManager.h"

namespace {

constexpr const char* kAdmin = "vovad";
constexpr const char* kAdminPassword = "Admin pages 7";

using Answer = QvWebPage;

// Adds the form token to the session id and cookie a login yields. Post sends it as a form field,
// and links that act on GET, such as start_command or disable_job, take it in their query.
struct Visitor : QvWebSession {
  std::string token;
};

// The server's pages over a control object whose task manager runs only
// when asked; the wait on the task manager can be replaced.
class PagesBench : public QvWebServer {
 public:
  // Pass true when a test needs a command to run to its end, as the delete test does. With false
  // the tests set task states by hand through SetTask or replace the wait on the task manager.
  explicit PagesBench(bool startTasks)
      : QvWebServer(kAdminPassword, startTasks ? kReportStoreAndTasks : kReportStore) {}

  // Hides the inherited Send and keeps of its reply the three parts the tests look at: the status,
  // the Location header and the body. A redirect is therefore checked by its status and location,
  // and any other page by its text.
  Answer Send(const char* method, const std::string& url, const std::string& cookie, const std::string& body = "") {
    const QvWebReply reply = QvWebServer::Send(method, url, cookie, body);
    return {reply.status, reply.Header("Location"), reply.body};
  }
  Answer Get(const Visitor& who, const std::string& page) { return Send("GET", Url(who, page), who.cookie); }
  // A POST with the form token the visitor's pages carry.
  Answer Post(const Visitor& who, const std::string& page, std::vector<std::pair<std::string, std::string>> fields) {
    // The token goes in front of the caller's fields. A test that wants a form without its token
    // has to bypass this method and call Send itself.
    fields.insert(fields.begin(), {"token", who.token});
    return Send("POST", Url(who, page), who.cookie, QvFormBody(fields));
  }
  // Puts the session id first in the query and the page's own parameters after it. With sid S,
  // "status" becomes "/status?sid=S" and "edit_command?cid=4" becomes "/edit_command?sid=S&cid=4".
  // The page is given without a leading slash, and a parameter joined by "&" needs a "?" earlier
  // in the page.
  static std::string Url(const Visitor& who, const std::string& page) {
    const size_t query = page.find('?');
    if (query == std::string::npos) return "/" + page + "?sid=" + who.sid;
    return "/" + page.substr(0, query) + "?sid=" + who.sid + "&" + page.substr(query + 1);
  }

  // Logs the account in; its session and form token.
  Visitor Login(const std::string& user, const std::string& password) {
    Visitor who;
    QvWebLogin(m_web.get(), user, password, &who);
    // The login has to fill in the session id and the cookie first, because this request for the
    // status page uses both. The token is the first run of hex digits after "token=" in that page,
    // so an account whose status page shows no such link gets no usable token.
    who.token = QvFirstMatch(Get(who, "status").body, "token=([0-9a-f]+)");
    return who;
  }
  Visitor Admin() { return Login(kAdmin, kAdminPassword); }
  Visitor User(const std::string& name, uint32_t permissions) {
    {
      // The lock covers only the change of the user list and ends with this block. Login then
      // sends requests that are handled in this same process, and a std::mutex must not be taken
      // twice by one thread.
      std::lock_guard<std::mutex> hold(*State());
      m_ctrl.GetUserConfig()->GetUserList()->AddUser(name.c_str(), "pages password 1", permissions, nullptr);
    }
    return Login(name, "pages password 1");
  }

  // Puts a command straight into the list in memory, past the pages and their checks, and writes
  // no profile; it reaches the disk with the next save some page makes. Inputs and excludes keep
  // the order given, which fixes the position the directory pages know them by. The result is
  // KVX_NO_ID when the list refuses the command.
  uint32_t AddCommand(const std::string& name, const std::vector<std::string>& inputs = {},
                      const std::vector<std::string>& excludes = {}) {
    std::lock_guard<std::mutex> hold(*State());
    auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
    command->SetName(name.c_str());
    for (const std::string& input : inputs) command->AddInputDir(input.c_str());
    for (const std::string& exclude : excludes) command->AddExcludeDir(exclude.c_str());
    uint32_t id = KVX_NO_ID;
    // The list owns the command once it has accepted it. On refusal it is still ours and must be
    // deleted here.
    if (!m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }
  // A copy of the command as it stands (null when gone).
  std::unique_ptr<KVX_SizeCommand> Command(uint32_t id) {
    // The clone is made under the lock, so the caller can read it after the lock is gone. It is a
    // snapshot: a later request does not change it, and a test has to call this again to see the
    // result of a post.
    std::lock_guard<std::mutex> hold(*State());
    KVX_SizeCommand* command = nullptr;
    if (!m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(id, &command) || command == nullptr) return nullptr;
    return std::unique_ptr<KVX_SizeCommand>(command->Clone());
  }
  // Finds a command made by a page, where the test has no id from AddCommand. An unknown name
  // gives KVX_NO_ID.
  uint32_t IdOf(const std::string& name) {
    std::lock_guard<std::mutex> hold(*State());
    KVX_SizeCommand* command = nullptr;
    return m_ctrl.GetUserConfig()->GetCommand(name.c_str(), &command) ? command->GetId() : KVX_NO_ID;
  }
  // The names come in list order, so comparing the result with a vector checks the order of the
  // commands as well as which ones exist.
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> hold(*State());
    std::vector<std::string> names;
    for (auto* item = m_ctrl.GetUserConfig()->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext())
      names.push_back(item->GetPayload()->GetName());
    return names;
  }
  // The command names of the profile on disk, as the next start reads them.
  std::vector<std::string> SavedNames() {
    // Loads the profile into a second user configuration and leaves the one in use alone. What it
    // returns is therefore what reached the disk, not what the pages hold in memory. A failed load
    // yields the single entry "load failed", which breaks the comparison with a readable message.
    std::lock_guard<std::mutex> hold(*State());
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser saved(m_ctrl.GetConfig(), &params);
    uint32_t error = 0;
    if (!saved.Init(m_ctrl.GetConfig(), nullptr, &error) || !saved.LoadConfig(m_ctrl.GetConfig(), &error))
      return {"load failed"};
    std::vector<std::string> names;
    for (auto* item = saved.GetCommandList()->GetHead(); item != nullptr; item = item->GetNext())
      names.push_back(item->GetPayload()->GetName());
    return names;
  }
  // Gives the command a task of that status in the task list.
  void SetTask(uint32_t commandId, uint32_t taskId, int status) {
    std::lock_guard<std::mutex> hold(*State());
    KVX_List<KVX_SizeTask*>* tasks = m_ctrl.GetTaskManager()->GetTaskList();
    KVX_SizeTask* task = nullptr;
    // A task already listed under this id is reused and given the new command and status. A second
    // call with the same task id and another command thus moves the task, while the first command
    // still holds the id as its last task. The command must be in the list, since its last task id
    // is set through the pointer found.
    if (!tasks->GetItem(taskId, &task)) {
      task = new KVX_SizeTask(m_ctrl.GetConfig(), m_ctrl.GetUserConfig(), m_ctrl.GetParams());
      task->SetTaskId(taskId);
      tasks->AddItemToTail(task, taskId);
    }
    task->SetCommandId(commandId);
    task->SetStatus(status);
    KVX_SizeCommand* command = nullptr;
    m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(commandId, &command);
    command->SetLastTaskId(taskId);
  }

};

// Polls done until it holds (bounded only to fail a test that hangs).
template <typename Done>
bool WaitUntil(Done done) {
  // 12,000 rounds of 10 ms make a limit of about two minutes. The condition is called with no lock
  // held and takes its own, so the server's threads can get at the state between two polls.
  for (int i = 0; i < 12000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the final sleep, so a condition that came true during it still counts.
  return done();
}

// Input paths in list order, which is the order of the "did" positions. An input without a name
// becomes an empty string, as a std::string cannot be built from null.
std::vector<std::string> Inputs(const KVX_SizeCommand& command) {
  std::vector<std::string> paths;
  for (auto* item = command.GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    paths.push_back(item->GetName() != nullptr ? item->GetName() : "");
  return paths;
}

// The same for the exclude directories, which are kept as fields of a configuration object rather
// than as list items.
std::vector<std::string> Excludes(const KVX_SizeCommand& command) {
  std::vector<std::string> paths;
  for (KVX_Field* field = command.GetExcludeDirs()->GetHead(); field != nullptr; field = field->GetNext())
    paths.push_back(field->GetName());
  return paths;
}

TEST(WebCommandPages, NamesOfAddAndRename) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  ASSERT_FALSE(admin.token.empty());
  const uint32_t first = bench.AddCommand("First");
  bench.AddCommand("Second");

  // The page is the target with its query, without the session id. The answer is a piece of text
  // to look for in the reply.
  struct Case {
    std::string page;
    std::string name;
    const char* answer;  // "" for the redirect to the status page
  };
  // The cases run in order on one command list, so a name accepted early can clash with a later
  // one. The limit counts bytes: 258 letters and one three-byte character are 259 characters but
  // 261 bytes, and are refused. A command does not clash with itself, so the first one may be
  // renamed to "First" again and then to "FIRST".
  const Case cases[] = {
      {"add_command", "", "Please, enter a unique command name."},
      {"add_command", "a/b", "The command name contains one or more special characters."},
      // One limit of a name on both forms, refused by name, never cut.
      {"add_command", std::string(260, 'n'), "The command name is too long: at most 259 bytes."},
      {"add_command", std::string(258, 'n') + "\xE2\x82\xAC", "The command name is too long: at most 259 bytes."},
      // Up to its record's 259 bytes a name is taken, past a file name's 255.
      {"add_command", std::string(259, 'm'), ""},
      {"rename_command?cid=" + std::to_string(first), std::string(260, 'n'),
       "The command name is too long: at most 259 bytes."},
      {"add_command", "Second", "Second - Command Already Exists"},
      {"add_command", "<i>&'\"", ""},
      // A name that reads as another's is another's.
      {"add_command", "second", "it reads as the command"},
      {"rename_command?cid=" + std::to_string(first), "", "Enter a new command name."},
      {"rename_command?cid=" + std::to_string(first), "x/y", "The command name contains one or more special characters."},
      // A command listed after the renamed one counts as well.
      {"rename_command?cid=" + std::to_string(first), "Second", "The specified command name is already in use."},
      {"rename_command?cid=" + std::to_string(first), "second", "it reads as the command"},
      {"rename_command?cid=" + std::to_string(first), "First", ""},
      {"rename_command?cid=" + std::to_string(first), "SECOND", "it reads as the command"},
      {"rename_command?cid=" + std::to_string(first), "FIRST", ""},
      {"rename_command?cid=77", "Other", "Invalid command ID - 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page + " " + c.name);
    const Answer reply = bench.Post(admin, c.page, {{"command_name", c.name}});
    if (c.answer[0] == 0) {
      // The two outcomes exclude each other here: an accepted name leads to a redirect to the
      // status page, and a refused one is answered with a page that states the reason.
      EXPECT_EQ(reply.status, 302) << reply.body;
      EXPECT_EQ(reply.location, "/status?sid=" + admin.sid);
    } else {
      EXPECT_TRUE(reply.Says(c.answer)) << reply.body;
    }
  }
  // A rename keeps the place of a command, so "FIRST" still comes first. The two accepted
  // additions follow in the order they were posted, and none of the refused names left an entry.
  const std::vector<std::string> names = {"FIRST", "Second", std::string(259, 'm'), "<i>&'\""};
  EXPECT_EQ(bench.Names(), names);
  EXPECT_EQ(bench.SavedNames(), names) << "every page saves its change, the added commands too";

  // The odd name is written as text on every page that shows it.
  const uint32_t odd = first + 3;
  // Ids are handed out in sequence and refused names use none up: the first command, "Second" at
  // first + 1, the 259-byte name at first + 2 and the name with markup at first + 3.
  for (const char* page : {"edit_command", "rename_command", "delete_command"}) {
    const Answer shown = bench.Get(admin, std::string(page) + "?cid=" + std::to_string(odd));
    // The raw name must be missing and the escaped one present. The first check alone would also
    // pass on a page that does not show the name at all, such as an error page.
    EXPECT_EQ(shown.body.find("<i>&'"), std::string::npos) << page;
    EXPECT_TRUE(shown.Says("&lt;i&gt;&amp;")) << page << shown.body;
  }
  // A form without its token changes nothing.
  EXPECT_TRUE(bench.Send("POST", PagesBench::Url(admin, "add_command"), admin.cookie, "command_name=Third")
                  .Says("Cannot access the security token."));
  EXPECT_EQ(bench.Names(), names);
}

TEST(WebCommandPages, OptionsFormStoresItsFields) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const uint32_t id = bench.AddCommand("Options");
  const std::string page = "edit_command_options?cid=" + std::to_string(id);
  uint32_t maxReports = 0;
  uint32_t maxThreads = 0;
  {
    // Both limits are read from the running control object, so the expected values follow this
    // machine and its configuration instead of being fixed numbers.
    std::lock_guard<std::mutex> hold(*bench.State());
    maxReports = bench.Ctrl()->GetUserConfig()->GetMaxReportFiles();
    maxThreads = KVP_GetMaxProcThreads(bench.Ctrl()->GetConfig()->GetProductType());
  }
  // A title and a host name of 259 bytes (letters of three and four bytes)
  // are kept whole; one letter more is refused by name, never cut.
  std::string longTitle, longHost;
  // 86 letters of three bytes and the "T" give 86 * 3 + 1 = 259 bytes. For the host name it is 64
  // * 4 + 3 = 259.
  for (int i = 0; i < 86; ++i) longTitle += "\xE2\x82\xAC";
  longTitle += "T";
  for (int i = 0; i < 64; ++i) longHost += "\xF0\x9F\x98\x80";
  longHost += "hst";

  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The complete form. The first case stores it, and the refusals further down start from it with
  // one field replaced.
  const Fields all = {{"report_title", "Weekly"},    {"report_history", "5"},     {"report_levels", "4"},
                      {"files_per_dir", "7"},        {"host_name", "filer"},      {"dsc_mode", "1"},
                      {"sorting_mode", "3"},         {"perf_mode", "2"},          {"scan_mode", "1"},
                      {"scanners", "3"},             {"command_save_report", "on"}, {"command_report_format", "5"},
                      {"command_report_file", "/srv/out.xml"}, {"show_users", "on"}};
  struct Case {
    const char* name;
    Fields fields;
    std::function<void(const KVX_SizeCommand&)> check;
  };
  // The cases share one command and build on each other. What the first one stores is what the
  // fourth and fifth expect to find kept, so "Weekly", level 4 and format 5 come from there.
  // Moving or dropping a case changes what the later ones must check.
  const Case cases[] = {
      {"every field", all,
       [&](const KVX_SizeCommand& c) {
         EXPECT_STREQ(c.GetReportTitle(), "Weekly");
         EXPECT_EQ(c.GetReportHistory(), 5u);
         EXPECT_EQ(c.GetReportLevels(), 4u);
         EXPECT_EQ(c.GetFilesPerDir(), 7u);
         EXPECT_STREQ(c.GetHostName(), "filer");
         EXPECT_EQ(c.GetDscMode(), 1u);
         EXPECT_EQ(c.GetSortingMode(), 3u);
         EXPECT_EQ(c.GetPerfMode(), 2u);
         EXPECT_EQ(c.GetDirScanMode(), 1u);
         EXPECT_EQ(c.GetMaxScanThreads(), 3u);
         EXPECT_EQ(c.GetSaveReport(), 1);
         EXPECT_EQ(c.GetSaveReportFormat(), 5u);
         EXPECT_STREQ(c.GetSaveReportFile(), "/srv/out.xml");
         EXPECT_EQ(c.GetShowUsers(), 1);
       }},
      {"zeros: scanners follow the machine, the configured report history",
       {{"scanners", "0"}, {"report_history", "0"}},
       [&](const KVX_SizeCommand& c) {
         EXPECT_EQ(c.GetMaxScanThreads(), 0u);
         EXPECT_EQ(c.GetReportHistory(), maxReports);
       }},
      {"scanners above the maximum",
       {{"scanners", "100000"}},
       [&](const KVX_SizeCommand& c) { EXPECT_EQ(c.GetMaxScanThreads(), maxThreads); }},
      {"empty texts keep their values, an empty file clears it, absent boxes clear",
       {{"report_title", ""}, {"host_name", ""}, {"report_levels", ""}, {"command_report_file", ""}},
       [&](const KVX_SizeCommand& c) {
         EXPECT_STREQ(c.GetReportTitle(), "Weekly");
         EXPECT_STREQ(c.GetHostName(), "filer");
         EXPECT_EQ(c.GetReportLevels(), 4u);
         EXPECT_STREQ(c.GetSaveReportFile(), "");
         EXPECT_EQ(c.GetSaveReport(), 0);
         EXPECT_EQ(c.GetShowUsers(), 0);
         EXPECT_EQ(c.GetSaveReportFormat(), 5u) << "an absent select keeps its value";
       }},
      {"only 'on' ticks a box; a value no select offers is left out",
       {{"command_save_report", "1"}, {"show_users", "ON"}, {"dsc_mode", "7"}, {"perf_mode", "x"}},
       [&](const KVX_SizeCommand& c) {
         EXPECT_EQ(c.GetSaveReport(), 0);
         EXPECT_EQ(c.GetShowUsers(), 0);
         EXPECT_EQ(c.GetDscMode(), 1u);
         EXPECT_EQ(c.GetPerfMode(), 2u);
       }},
      {"a title and a host name at their limit, a report path of 4,095 bytes",
       {{"report_title", longTitle}, {"host_name", longHost}, {"command_report_file", "/" + std::string(4094, 'r')}},
       [&](const KVX_SizeCommand& c) {
         EXPECT_EQ(std::string(c.GetReportTitle()), longTitle);
         EXPECT_EQ(std::string(c.GetHostName()), longHost);
         EXPECT_EQ(std::string(c.GetSaveReportFile()), "/" + std::string(4094, 'r'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Post(admin, page, c.fields);
    EXPECT_EQ(reply.status, 302) << reply.body;
    EXPECT_EQ(reply.location, "/edit_command?sid=" + admin.sid + "&cid=" + std::to_string(id));
    // The copy is taken after the post and lives until the end of this statement, long enough for
    // the check to read its strings.
    c.check(*bench.Command(id));
  }

  // A text past its record's limit and a wrong token change nothing.
  const struct {
    const char* field;
    std::string value;
    const char* refusal;
  } over[] = {
      {"report_title", longTitle + "T", "The report title is too long: at most 259 bytes."},
      {"host_name", std::string(258, 'h') + "\xE2\x82\xAC", "The host name is too long: at most 259 bytes."},
      {"command_report_file", "/" + std::string(4095, 'p'), "The report file path is too long: at most 4,095 bytes."},
      {"report_title", "x\n2026-12-16 07:00:00 ERROR: forged", "The report title holds a control character"},
      {"report_title", "c1 \xc2\x9b" "2J", "The report title holds a control character"},
  };
  for (const auto& one : over) {
    SCOPED_TRACE(one.field);
    Fields tooLong = all;
    for (auto& field : tooLong)
      if (field.first == one.field) field.second = one.value;
    // All the other fields are valid and differ from what is stored, so a form applied halfway
    // before the refusal would change the command. The title and host name are compared again
    // after the loop.
    EXPECT_TRUE(bench.Post(admin, page, tooLong).Says(one.refusal));
  }
  // The same valid form with the session and its cookie but no token, sent past Post, which would
  // have added one.
  EXPECT_TRUE(bench.Send("POST", PagesBench::Url(admin, page), admin.cookie, QvFormBody(all)).Says("Cannot access"));
  EXPECT_EQ(std::string(bench.Command(id)->GetReportTitle()), longTitle);
  EXPECT_EQ(std::string(bench.Command(id)->GetHostName()), longHost);
  // No text field keeps a length of its own.
  EXPECT_EQ(bench.Get(admin, page).body.find("maxlength='130'"), std::string::npos);
  EXPECT_EQ(bench.Get(admin, page).body.find("maxlength='32'"), std::string::npos);

  // The form shows the values with the current options selected.
  const Answer form = bench.Get(admin, page);
  EXPECT_TRUE(form.Says("<option value='1' selected>Actual Size on Disk</option>")) << form.body;
  // The value was stored by the case that asked for 100,000 scanners and got the maximum. The
  // refused forms after it carried 3, so seeing the maximum here also shows that none of them was
  // applied.
  EXPECT_TRUE(form.Says("name='scanners' maxlength='10' value='" + std::to_string(maxThreads) + "'"));
  EXPECT_TRUE(form.Says("0: one thread per processor of the server"));
  EXPECT_TRUE(form.Says("resources/command.js"));
}

// The action and options pages offer an account below the administrator
// only what it may set: no program, no file on the host; what is set stays
// shown as it is.
TEST(WebCommandPages, PagesOfferOnlyWhatTheAccountMaySet) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const Visitor editor = bench.User("editor", 256);
  const uint32_t id = bench.AddCommand("Offered");
  const std::string cid = "?cid=" + std::to_string(id);
  // Returns the values of one drop-down in the order the page lists them. It cuts the page from
  // the select's name to its closing tag, so options of other selects are not mixed in. A page
  // without that select gives an empty list.
  auto offered = [&](const Visitor& who, const std::string& page, const char* select) {
    const std::string body = bench.Get(who, page).body;
    const size_t start = body.find(std::string("name='") + select + "'");
    std::vector<std::string> values;
    if (start == std::string::npos) return values;
    const std::string list = body.substr(start, body.find("</select>", start) - start);
    // 15 is the length of "<option value='", so at + 15 is the first character of the value, which
    // runs to the next quote.
    for (size_t at = list.find("<option value='"); at != std::string::npos; at = list.find("<option value='", at + 1))
      values.push_back(list.substr(at + 15, list.find('\'', at + 15) - at - 15));
    return values;
  };
  using Values = std::vector<std::string>;
  // The comparison is exact in order as well: these are the values in the order the page lists
  // them, not sorted by number.
  const Values allTypes = {"0", "1", "2", "3", "4", "7", "10", "12", "8", "9", "5"};
  EXPECT_EQ(offered(admin, "add_command_action" + cid, "action_type"), allTypes);
  EXPECT_EQ(offered(editor, "add_command_action" + cid, "action_type"), (Values{"0", "1", "9"}));
  EXPECT_EQ(offered(admin, "edit_command_options" + cid, "command_report_format"),
            (Values{"6", "5", "2", "0", "1", "4"}));
  // The format set stays shown beside the database.
  const std::string setFormat = std::to_string(bench.Command(id)->GetSaveReportFormat());
  Values editorFormats = {setFormat};
  if (setFormat != "4") editorFormats.push_back("4");
  EXPECT_EQ(offered(editor, "edit_command_options" + cid, "command_report_format"), editorFormats);
  // The administrator's program action, opened by the editor, shows what it is.
  ASSERT_EQ(bench.Post(admin, "add_command_action" + cid,
                       {{"action_cond_mode", "0"}, {"action_cond_type", "0"}, {"action_cond_value", "5"},
                        {"action_cond_units", "1"}, {"action_type", "5"}, {"action_value", "/bin/true"}})
                .status,
            302);
  // The editor gets the three types it may set and, at the end, type 5, which the action already
  // has. Without that entry the form would show another type as selected, and saving it would
  // change the action.
  EXPECT_EQ(offered(editor, "edit_command_action" + cid + "&aid=0", "action_type"), (Values{"0", "1", "9", "5"}));
}

TEST(WebCommandPages, BusyCommandsAreNeitherRenamedNorDeleted) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const uint32_t id = bench.AddCommand("Busy");
  const std::string cid = "?cid=" + std::to_string(id);
  struct Case {
    int status;
    bool busy;
  };
  // A task counts as busy until it has ended, so idle, paused and pending ones block as a running
  // one does. The four end states, errors and cancellation included, leave the command free.
  const Case cases[] = {{KVX_TASK_IDLE, true},      {KVX_TASK_RUNNING, true},   {KVX_TASK_PAUSED, true},
                        {KVX_TASK_PENDING, true},   {KVX_TASK_COMPLETED, false}, {KVX_TASK_CANCELED, false},
                        {KVX_TASK_ERROR, false},    {KVX_TASK_COMPLETED_ERRORS, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Task 5 is created in the first round and afterwards only given the next status, so one
    // command and one task go through all the states.
    bench.SetTask(id, 5, c.status);
    const Answer rename = bench.Get(admin, "rename_command" + cid);
    const Answer remove = bench.Get(admin, "delete_command" + cid);
    // Refusal and form are each compared with the expected state, so a page must show exactly one
    // of the two. A page with both or with neither fails in either kind of state.
    EXPECT_EQ(rename.Says("Busy - Command is Running<br>Stop the command and try again."), c.busy) << rename.body;
    EXPECT_EQ(remove.Says("The command is running. Stop the command and try again."), c.busy) << remove.body;
    EXPECT_EQ(rename.Says("name='command_name'"), !c.busy);
    EXPECT_EQ(remove.Says("Are you sure you would like to delete the command?"), !c.busy);
    // The posts are tried as well, because a form can be opened while the command is free and sent
    // after it has started. Free states are not posted: a successful delete would take the command
    // away from the rounds that follow.
    if (c.busy) {
      EXPECT_TRUE(bench.Post(admin, "rename_command" + cid, {{"command_name", "Renamed"}}).Says("Command is Running"));
      EXPECT_TRUE(bench.Post(admin, "delete_command" + cid, {}).Says("The command is running."));
    }
  }
  // A task id naming another command's task leaves this one free.
  bench.SetTask(id, 5, KVX_TASK_RUNNING);
  const uint32_t other = bench.AddCommand("Other");
  // This moves task 5 to the new command, while "Busy" still has 5 as its last task id. The
  // running task must then be matched by its own command id, or "Busy" would be blocked by a task
  // that is not its.
  bench.SetTask(other, 5, KVX_TASK_RUNNING);
  EXPECT_TRUE(bench.Get(admin, "rename_command" + cid).Says("name='command_name'"));
  EXPECT_EQ(bench.Names(), (std::vector<std::string>{"Busy", "Other"}));
}

TEST(WebCommandPages, DeleteRemovesTheFinishedTaskFirst) {
  // The tasks run in this test, since a command needs a real finished task before the removal of
  // that task can be checked.
  PagesBench bench(true);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string tree = bench.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  const uint32_t done = bench.AddCommand("Done", {tree});
  const uint32_t stuck = bench.AddCommand("Stuck", {tree});
  // Both run through the start link to their end.
  std::map<uint32_t, uint32_t> tasks;
  for (uint32_t id : {done, stuck}) {
    // The start link is a GET that changes state, so the token goes into its query.
    const Answer started = bench.Get(admin, "start_command?cid=" + std::to_string(id) + "&token=" + admin.token);
    ASSERT_EQ(started.status, 302) << started.body;
    // The task may not be there yet at the first polls, hence the null check. The lock is taken
    // anew in each poll and released before the sleep, so the task can go on. The task id is noted
    // for the checks after the deletion.
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(*bench.State());
      KVX_SizeCommand* command = nullptr;
      bench.Ctrl()->GetUserConfig()->GetCommandList()->GetCommand(id, &command);
      KVX_SizeTask* task = bench.Ctrl()->GetTaskManager()->GetCommandTask(command);
      if (task == nullptr || task->GetStatus() != KVX_TASK_COMPLETED) return false;
      tasks[id] = task->GetTaskId();
      return true;
    }));
  }

  const std::string cid = "?cid=" + std::to_string(done);
  EXPECT_TRUE(bench.Get(admin, "delete_command" + cid).Says("<p><b>Delete Command</b> - Done</p>"));
  // The deletion has to take three things away: the command from the list, its finished task from
  // the task manager and its entry from the saved profile. The checks that follow look at each of
  // them.
  const Answer deleted = bench.Post(admin, "delete_command" + cid, {});
  EXPECT_EQ(deleted.status, 302) << deleted.body;
  EXPECT_EQ(bench.Command(done), nullptr);
  {
    std::lock_guard<std::mutex> hold(*bench.State());
    EXPECT_EQ(bench.Ctrl()->GetTaskManager()->GetTask(tasks[done]), nullptr);
  }
  EXPECT_EQ(bench.SavedNames(), std::vector<std::string>{"Stuck"});
  // Sending the same form again, as a double click would, finds no such command and is answered
  // with its id.
  EXPECT_TRUE(bench.Post(admin, "delete_command" + cid, {}).Says("Invalid command ID - " + std::to_string(done)));

  // The task manager does not answer in time: the command stays.
  bench.Web()->SetTaskWait([](KVX_SizeTaskData*, uint32_t) { return static_cast<uint32_t>(KVX_WAIT_TIMEOUT); });
  // The wait now reports a timeout at once, after the first deletion has used the real one. The
  // task is removed before the command, so a removal that is not confirmed ends the request there,
  // and both the list and the profile keep "Stuck".
  const Answer refused = bench.Post(admin, "delete_command?cid=" + std::to_string(stuck), {});
  EXPECT_TRUE(refused.Says("Cannot Delete Task - " + std::to_string(tasks[stuck]))) << refused.body;
  EXPECT_NE(bench.Command(stuck), nullptr);
  EXPECT_EQ(bench.SavedNames(), std::vector<std::string>{"Stuck"});
}

TEST(WebCommandPages, DirectoriesByPositionAndShownPath) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const uint32_t id = bench.AddCommand("Dirs", {"/in/a", "/in/b"}, {"/ex/a", "/ex/b"});
  const std::string cid = "cid=" + std::to_string(id);

  // The page names and texts of one kind of directory list, so that inputs and excludes go through
  // the same checks. The last page name is where a successful edit redirects to, and the function
  // reads the paths from a copy of the command.
  struct List {
    const char* edit;
    const char* remove;
    const char* add;
    const char* field;
    std::string invalid;
    const char* list;
    std::function<std::vector<std::string>(const KVX_SizeCommand&)> paths;
  };
  // Besides the page names, the two rows differ in where an edit leads back to: the inputs are
  // shown on the command page itself, the excludes on a list page of their own.
  const List lists[] = {
      {"command_edit_dir", "command_delete_dir", "command_add_dir", "input_dir", "Invalid input directory ID - ",
       "/edit_command", Inputs},
      {"command_edit_exclude_dir", "command_delete_exclude_dir", "command_add_exclude_dir", "exclude_dir",
       "Invalid exclude directory ID - ", "/command_edit_exclude_dirs", Excludes},
  };
  for (const List& l : lists) {
    SCOPED_TRACE(l.field);
    // Reads the list again at each call, so it shows the state after the latest post.
    auto paths = [&] { return l.paths(*bench.Command(id)); };
    // The paths follow the field name: "input_dir" starts with "i" and gives "/in/a" and "/in/b",
    // "exclude_dir" gives "/ex/a" and "/ex/b". They match the command set up above.
    const std::string a = std::string(l.field[0] == 'i' ? "/in" : "/ex") + "/a";
    const std::string b = std::string(l.field[0] == 'i' ? "/in" : "/ex") + "/b";
    const std::string edit = std::string(l.edit) + "?" + cid;
    const std::string remove = std::string(l.remove) + "?" + cid;

    // Past the end, or no position at all: on GET and POST alike.
    for (const std::string& page : {edit + "&did=2", remove + "&did=2", remove}) {
      // A missing position is reported as 0 but not taken as position 0. The post even carries the
      // path of entry 0, so a page that fell back to the first entry would find a match and delete
      // it.
      const std::string did = page.find("did=") != std::string::npos ? "2" : "0";
      EXPECT_TRUE(bench.Get(admin, page).Says(l.invalid + did)) << page;
      EXPECT_TRUE(bench.Post(admin, page, {{l.field, "/x"}, {"dir_path", a}}).Says(l.invalid + did)) << page;
    }
    // The forms carry the path they show.
    EXPECT_TRUE(bench.Get(admin, edit + "&did=1").Says("name='dir_path' value='" + b + "'"));
    EXPECT_TRUE(bench.Get(admin, remove + "&did=1").Says("name='dir_path' value='" + b + "'"));
    // A form shown before the list changed names another entry now.
    EXPECT_TRUE(bench.Post(admin, edit + "&did=1", {{l.field, "/new"}, {"dir_path", a}}).Says(l.invalid + "1"));
    // Position and path have to agree. Position 0 holds the first path, so the second path sent
    // with it is refused, and so is a form with no path at all.
    EXPECT_TRUE(bench.Post(admin, remove + "&did=0", {{"dir_path", b}}).Says(l.invalid + "0"));
    EXPECT_TRUE(bench.Post(admin, remove + "&did=0", {}).Says(l.invalid + "0"));
    EXPECT_EQ(paths(), (std::vector<std::string>{a, b}));
    // An empty path is refused, and one longer than a path may be, by name.
    EXPECT_TRUE(bench.Post(admin, edit + "&did=1", {{l.field, ""}, {"dir_path", b}}).Says("Enter a directory to"));
    const std::string refusal = std::string(l.field[0] == 'i' ? "The input" : "The exclude") +
                                " directory is too long: at most 4,095 bytes.";
    // The loop ends at 1 + 1,024 * 4 = 4,097 bytes, which are only 1,025 characters. A limit
    // counted in characters would let this path through. The edit below uses 4,096 single bytes,
    // one more than allowed.
    std::string overPath = "/";
    while (overPath.size() < 4096) overPath += "\xF0\x9F\x98\x80";
    EXPECT_TRUE(bench.Post(admin, std::string(l.add) + "?" + cid, {{l.field, overPath}}).Says(refusal));
    EXPECT_TRUE(bench.Post(admin, edit + "&did=1", {{l.field, std::string(4096, 'p')}, {"dir_path", b}}).Says(refusal));
    EXPECT_EQ(bench.Get(admin, std::string(l.add) + "?" + cid).body.find("maxlength"), std::string::npos);

    // The right path at the right place: edited, deleted, added at the end.
    Answer reply = bench.Post(admin, edit + "&did=1", {{l.field, "/new"}, {"dir_path", b}});
    EXPECT_EQ(reply.status, 302) << reply.body;
    EXPECT_EQ(reply.location, std::string(l.list) + "?sid=" + admin.sid + "&" + cid);
    // The edit of position 1 left the first path and "/new". Deleting position 0 moves "/new" to
    // the front, so it comes first in the final list, with the added path behind it.
    reply = bench.Post(admin, remove + "&did=0", {{"dir_path", a}});
    EXPECT_EQ(reply.status, 302) << reply.body;
    // A path of 300 characters whose character 260 is "/", whole.
    const std::string added = "/" + std::string(258, 'a') + "/" + std::string(40, 'b');
    reply = bench.Post(admin, std::string(l.add) + "?" + cid, {{l.field, added}});
    EXPECT_EQ(reply.status, 302) << reply.body;
    EXPECT_EQ(paths(), (std::vector<std::string>{"/new", added}));
  }

  // Both lists are saved; the list pages show what is left.
  const Answer inputs = bench.Get(admin, "edit_command?" + cid);
  // Two inputs are left, so the highest position the page may link to is 1. The links carry the
  // position that the edit and delete pages expect back.
  EXPECT_TRUE(inputs.Says("<tr class='fr'><td style='text-align: center;' width=28>")) << inputs.body;
  EXPECT_TRUE(inputs.Says("command_delete_dir?sid=" + admin.sid + "&" + cid + "&did=1"));
  EXPECT_TRUE(inputs.Says("edit_command_rules?sid=" + admin.sid + "&" + cid));
  const Answer excludes = bench.Get(admin, "command_edit_exclude_dirs?" + cid);
  EXPECT_TRUE(excludes.Says("command_edit_exclude_dir?sid=" + admin.sid + "&" + cid + "&did=1")) << excludes.body;
  EXPECT_TRUE(bench.Send("POST", PagesBench::Url(admin, "command_edit_exclude_dirs?" + cid), admin.cookie)
                  .Says("command_edit_exclude_dir?sid=" + admin.sid + "&" + cid + "&did=1"))
      << "a POST shows the list";
  // The posts need no field of their own besides the token. Afterwards both lists must be empty,
  // and the pages must say so instead of showing an empty table.
  for (const char* all : {"command_delete_dirs", "command_delete_exclude_dirs"})
    EXPECT_EQ(bench.Post(admin, std::string(all) + "?" + cid, {}).status, 302) << all;
  EXPECT_TRUE(bench.Command(id)->GetInputs()->Count() == 0 && bench.Command(id)->GetExcludeDirs()->GetFieldCount() == 0);
  EXPECT_TRUE(bench.Get(admin, "edit_command?" + cid).Says("Add one or more disks or directories to analyze."));
  EXPECT_TRUE(bench.Post(admin, "edit_command?" + cid, {}).Says("Please, add one or more disks or directories to analyze."));
  EXPECT_TRUE(bench.Get(admin, "command_edit_exclude_dirs?" + cid).Says("No exclude directories configured."));
  EXPECT_TRUE(bench.Get(admin, "edit_command").Says("Invalid command ID - 0"));
}

TEST(WebCommandPages, EditPagesNeedTheEditPermission) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Viewed", {"/in/a"}, {"/ex/a"});
  // This account may read reports and run commands. It can log in and open the command page, so a
  // refusal below comes from the missing right and not from a failed session.
  const Visitor viewer = bench.User("viewer", KVP_PERMISSION_READ_REPORTS | KVP_PERMISSION_RUN_COMMANDS);
  ASSERT_FALSE(viewer.sid.empty());
  const std::string cid = "?cid=" + std::to_string(id);
  // The command page shows, and its Save only checks.
  EXPECT_TRUE(bench.Get(viewer, "edit_command" + cid).Says("Advanced Options"));
  // The post succeeds because the command has an input directory and nothing is changed by it.
  // With no inputs the same post is answered with a request to add some.
  EXPECT_EQ(bench.Post(viewer, "edit_command" + cid, {}).status, 302);
  struct Case {
    const char* page;
    const char* right;
  };
  const Case cases[] = {
      {"edit_command_options", "Edit Commands"},    {"command_add_dir", "Edit Commands"},
      {"command_edit_dir", "Edit Commands"},        {"command_delete_dir", "Edit Commands"},
      {"command_delete_dirs", "Edit Commands"},     {"command_edit_exclude_dirs", "Edit Commands"},
      {"command_add_exclude_dir", "Edit Commands"}, {"command_edit_exclude_dir", "Edit Commands"},
      {"command_delete_exclude_dir", "Edit Commands"}, {"command_delete_exclude_dirs", "Edit Commands"},
      {"rename_command", "Edit Commands"},          {"delete_command", "Delete Commands"},
      {"add_command", "Add Commands"},              {"analyze", "Add Commands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // The same query goes to all the pages. Position 0 exists in both lists, so a page that needs
    // a position cannot refuse it as invalid and hide a missing check of the right.
    const std::string page = std::string(c.page) + cid + "&did=0";
    // Both methods are tried: the form must not be shown, and a post sent without opening the form
    // must be refused too. The post carries the visitor's token, so the token is not what stops
    // it.
    for (const Answer& reply : {bench.Get(viewer, page), bench.Post(viewer, page, {{"command_name", "x"}})})
      EXPECT_TRUE(reply.Says(std::string("Permission to '") + c.right + "' has been denied.")) << reply.body;
  }
  // No refused request may have had an effect. One copy of the command is enough here, as it is
  // taken after all of them.
  const auto command = bench.Command(id);
  EXPECT_EQ(Inputs(*command), std::vector<std::string>{"/in/a"});
  EXPECT_EQ(Excludes(*command), std::vector<std::string>{"/ex/a"});
  EXPECT_EQ(bench.Names(), std::vector<std::string>{"Viewed"});
}

TEST(WebAnalyzePage, LocationsNamesAndFailures) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  // Nothing runs here: the start is asked for and not answered.
  bench.Web()->SetTaskWait([](KVX_SizeTaskData*, uint32_t) { return static_cast<uint32_t>(KVX_WAIT_TIMEOUT); });
  // The two folders really exist, because the page checks local paths before it creates a command.
  const std::string one = bench.Home().File("one");
  const std::string two = bench.Home().File("two");
  ASSERT_TRUE(QvMakeTree(one, 1, 1) && QvMakeTree(two, 1, 1));

  std::string longList;
  // Forty entries for the first folder, with blanks around the separators, and the second one at
  // the end give 41 inputs. The repeated path is not merged, which is why the count checked later
  // is 41 and not 2.
  for (int i = 0; i < 40; ++i) longList += one + "/. ; ";
  longList += two;
  // The first path, the ";" and the filler add up to 32,768 characters whatever the length of the
  // path: with a path of 20 characters it is 20 + 1 + 32,747. That is one more than the field
  // takes.
  const std::string tooLong = one + ";" + std::string(32767 - one.size(), 'a');

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* answer;
    const char* created;  // "" for none
  };
  // The order matters, since a free name is found by counting up from the commands made before.
  // One location gives "Analyze Directory" and several give "Analyze Directories", and the two are
  // numbered apart: the second single path gets 2 although it is another folder. Empty items
  // between separators do not count, so a path between two ";" is still a single one.
  const Case cases[] = {
      {"no mode", {}, "Cannot access analyze locations mode.", ""},
      {"mode 2", {{"analyze_locations_mode", "2"}}, "Invalid analyze locations mode - 2",
       ""},
      {"no locations", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", ";;"}},
       "Enter at least one directory or network share to analyze.", ""},
      {"a missing path", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", one + ";" + one + "-gone"}},
       "", ""},
      {"one path", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", one}},
       "Cannot Start Command: Analyze Directory", "Analyze Directory"},
      {"one path again", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", ";" + two + ";"}},
       "Cannot Start Command: Analyze Directory 2", "Analyze Directory 2"},
      {"two paths", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", one + ";" + two}},
       "Cannot Start Command: Analyze Directories", "Analyze Directories"},
      // Blanks around ';' belong to no path.
      {"blanks around", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", " " + one + " ;\t" + two + " ; "}},
       "Cannot Start Command: Analyze Directories 2", "Analyze Directories 2"},
      // A list far longer than a name is taken whole, its last path too; one
      // longer than the field takes is refused, not cut.
      {"a long list", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", longList}},
       "Cannot Start Command: Analyze Directories 3", "Analyze Directories 3"},
      {"a list too long", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", tooLong}},
       "Directories or Network Shares is too long: at most 32,767 characters (this list has 32,768).", ""},
      // A share is mounted only for its scan: it is not looked for here.
      {"a share", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", "\\\\nohost\\share;" + one}},
       "Cannot Start Command: Analyze Directories 4", "Analyze Directories 4"},
      {"all hard disks", {{"analyze_locations_mode", "0"}}, "Cannot Start Command: Analyze All Disks",
       "Analyze All Disks"},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Post(admin, "analyze", c.fields);
    EXPECT_TRUE(reply.Says(c.answer)) << reply.body;
    // This answer depends on the temporary folder, so it cannot stand in the table, whose entry is
    // left empty. The text is checked here instead.
    if (std::string(c.name) == "a missing path") {
      // The form again: the wrong one named, the list kept as typed.
      EXPECT_TRUE(reply.Says("The specified directory does not exist - &quot;" + one + "-gone&quot;</div>"))
          << reply.body;
      EXPECT_TRUE(reply.Says("name='analyze_locations_value' value='" + one + ";" + one + "-gone'"))
          << reply.body;
      EXPECT_TRUE(reply.Says("<option value='1' selected>Analyze Directories or Network Shares</option>"));
    }
    if (c.created[0] != 0) names.push_back(c.created);
    // The list is compared after each case. A refused request that left a command behind fails in
    // its own case, not at the end.
    EXPECT_EQ(bench.Names(), names);
  }
  EXPECT_EQ(bench.SavedNames(), names) << "a command is saved before its start is asked for";
  const auto blanks = bench.Command(bench.IdOf("Analyze Directories 2"));
  ASSERT_NE(blanks, nullptr);
  EXPECT_EQ(Inputs(*blanks), (std::vector<std::string>{one, two}));
  const auto many = bench.Command(bench.IdOf("Analyze Directories 3"));
  ASSERT_NE(many, nullptr);
  // All the entries arrived, and the last one is the second folder, so the list was not cut
  // anywhere along its length.
  EXPECT_EQ(Inputs(*many).size(), 41u);
  EXPECT_EQ(Inputs(*many).back(), two);
  const auto shares = bench.Command(bench.IdOf("Analyze Directories 4"));
  ASSERT_NE(shares, nullptr);
  EXPECT_EQ(Inputs(*shares), (std::vector<std::string>{"\\\\nohost\\share", one}));

  // All hard disks: the local block-device file systems, the root among them.
  std::vector<std::string> disks;
  KVX_List<tagKVX_DISK_VOLUME*> volumes;
  uint32_t error = 0;
  ASSERT_TRUE(KVX_GetDiskVolumeList(&volumes, &error));
  // The expected list uses the page's own filter on the volumes of this machine and keeps their
  // order. It shows that the page takes the volumes that pass and no others; the filter itself is
  // tested separately below.
  for (auto* item = volumes.GetHead(); item != nullptr; item = item->GetNext())
    if (KVX_SizeWebSrvAnalyze::IsHardDisk(*item->GetPayload())) disks.push_back(item->GetPayload()->path);
  // The paths have been copied into strings by now, so the volume list can be freed before they
  // are compared.
  KVX_FreeDiskVolumeList(&volumes);
  // Without this check, two empty lists would compare as equal on a machine where no volume passes
  // the filter.
  EXPECT_FALSE(disks.empty());
  EXPECT_EQ(Inputs(*bench.Command(bench.IdOf("Analyze All Disks"))), disks);

  const Answer form = bench.Get(admin, "analyze");
  EXPECT_TRUE(form.Says("<option value='1'>Analyze Directories or Network Shares</option>")) << form.body;
  EXPECT_TRUE(form.Says("data-onload='updateAnalyzeControls'"));
}

TEST(WebAnalyzePage, NetworkLocationsAndHardDisks) {
  // A network location begins with two slashes of the same kind, either forward or backward. One
  // slash, or a pair further inside the text, makes it a local path.
  for (const char* path : {"//host/share", "\\\\host\\share"}) EXPECT_TRUE(KVX_SizeWebSrvAnalyze::IsNetworkLocation(path));
  for (const char* path : {"/host/share", "\\host", "", "host//share"})
    EXPECT_FALSE(KVX_SizeWebSrvAnalyze::IsNetworkLocation(path)) << path;

  // Path and file system stay the same through the loop, so the kind of volume alone varies there.
  // After it the kind is local, and the refusal must come from the path.
  tagKVX_DISK_VOLUME volume = {};
  KVX_StrnCpy(volume.path, "/", sizeof(volume.path));
  KVX_StrnCpy(volume.fileSystem, "tmpfs", sizeof(volume.fileSystem));
  for (uint32_t kind : {KVX_VOLUME_CDROM, KVX_VOLUME_NETWORK, KVX_VOLUME_REMOVABLE}) {
    volume.type = kind;
    EXPECT_FALSE(KVX_SizeWebSrvAnalyze::IsHardDisk(volume)) << kind;
  }
  // /proc lives on no device.
  volume.type = KVX_VOLUME_LOCAL;
  KVX_StrnCpy(volume.path, "/proc", sizeof(volume.path));
  EXPECT_FALSE(KVX_SizeWebSrvAnalyze::IsHardDisk(volume));
}

// The commands and periodic jobs as a profile holds them: what a change
// that was not saved must leave alone.
std::string StoredLists(KVX_SizeConfigUser* user) {
  // Turns both lists into one text, so that two states can be compared as strings, including every
  // value the lists write to a profile. The caller must hold the state lock when the configuration
  // is the one in use. A failure gives a fixed text, which callers have to rule out, as it would
  // equal itself.
  KVX_ConfigObj commands("Commands");
  KVX_ConfigObj jobs("PeriodicJobs");
  std::string text, more;
  if (!user->GetCommandList()->Serialize(&commands) || !user->GetPeriodicJobs()->Serialize(&jobs) ||
      !commands.EncodeRecord(&text) || !jobs.EncodeRecord(&more))
    return "cannot serialize";
  return text + more;
}

// A change of a command, its rules or actions, or of the periodic jobs whose
// file cannot be written (a folder stands where the profile goes, as a full
// disk refuses it) is not in use either, and the page names the file that
// could not be written; the next save writes what was in use all along.
TEST(WebCommandPages, AChangeThatCannotBeSavedChangesNothing) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string data = bench.Home().File("data");
  ASSERT_TRUE(QvMakeTree(data, 2, 3));
  // What the pages made and saved: a command with two inputs, an exclude
  // directory and an action; a job running it, another one disabled.
  ASSERT_EQ(bench.Post(admin, "add_command", {{"command_name", "Kept"}}).status, 302);
  const uint32_t id = bench.IdOf("Kept");
  ASSERT_NE(id, KVX_NO_ID);
  const std::string cid = "cid=" + std::to_string(id);
  for (const char* input : {"/srv/a", "/srv/b"})
    ASSERT_EQ(bench.Post(admin, "command_add_dir?" + cid, {{"input_dir", input}}).status, 302);
  ASSERT_EQ(bench.Post(admin, "command_add_exclude_dir?" + cid, {{"exclude_dir", "/srv/a/tmp"}}).status, 302);
  // Used twice: for the action the command has from the start, and again as the new action in the
  // table of failing changes.
  const std::vector<std::pair<std::string, std::string>> action = {
      {"action_cond_mode", "0"}, {"action_cond_type", "0"}, {"action_cond_value", "5"},
      {"action_cond_units", "1"}, {"action_type", "2"},     {"action_value", "/reports"}};
  ASSERT_EQ(bench.Post(admin, "add_command_action?" + cid, action).status, 302);
  // Builds the form of a job that runs the one command. With an empty second argument the
  // "jenable" field is left out altogether, which is how a form sends an unticked box, and the job
  // is stored disabled.
  auto job = [&](const std::string& name, const char* enabled, const char* every) {
    std::vector<std::pair<std::string, std::string>> form = {{"job_name", name},   {"job_value", every},
                                                             {"job_units", "3"},   {"job_time", "09:30"},
                                                             {"job_commands", std::to_string(id)}};
    if (enabled[0] != 0) form.insert(form.begin(), {"jenable", enabled});
    return form;
  };
  ASSERT_EQ(bench.Post(admin, "add_job", job("Nightly", "1", "1")).status, 302);
  ASSERT_EQ(bench.Post(admin, "add_job", job("Paused", "", "1")).status, 302);
  // The first job is enabled and the second is not, so that both disabling and enabling would
  // change something if they took effect.
  const std::string nightly = "jid=0", paused = "jid=1";
  // The rules are edited on a copy of the command; only their Save changes it.
  ASSERT_EQ(bench.Get(admin, "edit_command_rules?" + cid).status, 200);
  // The new rule goes into the working copy, which the request before this one opened. It is not
  // in the command yet, so the later case that saves the rules has a real change to lose.
  ASSERT_EQ(bench.Post(admin, "add_command_rule?" + cid + "&pid=0",
                       {{"rule_type", "1"}, {"rule_operator", "0"}, {"rule_value", "*.iso"}, {"rule_value2", "0"},
                        {"rule_units", "0"}, {"submit_mode", "SAVE"}})
                .status,
            302);

  auto unchanged = [&bench] {
    std::lock_guard<std::mutex> hold(*bench.State());
    return StoredLists(bench.Ctrl()->GetUserConfig());
  };
  const std::string before = unchanged();
  // Guards the text everything is compared with. The error text would be equal before and after,
  // and the whole test would pass without checking anything; the exclude directory shows that the
  // command's details are in it.
  ASSERT_EQ(before.find("cannot serialize"), std::string::npos);
  ASSERT_NE(before.find("/srv/a/tmp"), std::string::npos);

  struct Case {
    const char* name;
    const char* method;
    std::string page;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // The pages called by GET take the token from the query. Those with no parameter of their own
  // get "?x=1" in front of it, because Url needs a "?" to tell the page name from its parameters.
  const std::string token = "&token=" + admin.token;
  // Each case addresses the state set up above, such as position 1 of the inputs or job 0. That
  // holds because none of the cases before it may have changed anything, not even the deletions.
  const std::vector<Case> cases = {
      {"add command", "POST", "add_command", {{"command_name", "Fresh"}}},
      {"rename", "POST", "rename_command?" + cid, {{"command_name", "Renamed"}}},
      {"options", "POST", "edit_command_options?" + cid, {{"report_title", "Other title"}, {"report_levels", "3"}}},
      {"add directory", "POST", "command_add_dir?" + cid, {{"input_dir", "/srv/c"}}},
      {"edit directory", "POST", "command_edit_dir?" + cid + "&did=0", {{"dir_path", "/srv/a"}, {"input_dir", "/z"}}},
      {"delete directory", "POST", "command_delete_dir?" + cid + "&did=1", {{"dir_path", "/srv/b"}}},
      {"delete all directories", "POST", "command_delete_dirs?" + cid, {}},
      {"add exclude directory", "POST", "command_add_exclude_dir?" + cid, {{"exclude_dir", "/srv/b/tmp"}}},
      {"edit exclude directory", "POST", "command_edit_exclude_dir?" + cid + "&did=0",
       {{"dir_path", "/srv/a/tmp"}, {"exclude_dir", "/x"}}},
      {"delete exclude directory", "POST", "command_delete_exclude_dir?" + cid + "&did=0", {{"dir_path", "/srv/a/tmp"}}},
      {"delete all exclude directories", "POST", "command_delete_exclude_dirs?" + cid, {}},
      {"save the rules", "POST", "edit_command_rules?" + cid + "&rid=0", {{"rules_logic", "1"}}},
      {"actions mode", "POST", "edit_command_actions?" + cid, {{"actions_mode", "1"}}},
      {"add action", "POST", "add_command_action?" + cid, action},
      {"edit action", "POST", "edit_command_action?" + cid + "&aid=0",
       {{"action_cond_mode", "1"}, {"action_cond_dir", "/srv"}, {"action_cond_type", "0"}, {"action_cond_value", "9"},
        {"action_cond_units", "1"}, {"action_type", "0"}, {"action_value", "x@example.org"}}},
      {"delete action", "POST", "delete_command_action?" + cid + "&aid=0", {}},
      {"add job", "POST", "add_job", job("Weekly", "1", "7")},
      {"edit job", "POST", "edit_job?" + nightly, job("Nightly", "1", "2")},
      {"disable job", "GET", "disable_job?" + nightly + token, {}},
      {"enable job", "GET", "enable_job?" + paused + token, {}},
      {"enable all jobs", "GET", "enable_all_jobs?x=1" + token, {}},
      {"disable all jobs", "GET", "disable_all_jobs?x=1" + token, {}},
      {"delete job", "POST", "delete_job?" + nightly, {}},
      {"delete all jobs", "POST", "delete_all_jobs", {}},
      {"delete command", "POST", "delete_command?" + cid, {}},
      {"analyze a directory", "POST", "analyze", {{"analyze_locations_mode", "1"}, {"analyze_locations_value", data}}},
  };
  const std::string profile = bench.Home().File("profile.qvx");
  // The real profile is moved aside, not deleted, since it is put back later. A file cannot be
  // written or renamed over a folder, and the folder inside it keeps the outer one from being
  // removed as an empty one.
  ASSERT_EQ(rename(profile.c_str(), (profile + ".held").c_str()), 0);
  ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((profile + "/in-the-way").c_str(), 0700), 0);
  // Lines logged before the loop are counted too, so that the sum at the end can allow for them.
  const size_t loggedBefore = bench.Log().Count("Cannot save user configuration file.");
  size_t tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t logged = bench.Log().Count("Cannot save user configuration file.");
    const Answer reply = strcmp(c.method, "GET") == 0 ? bench.Get(admin, c.page) : bench.Post(admin, c.page, c.fields);
    EXPECT_TRUE(reply.Says("Cannot save user configuration file.")) << reply.status << reply.body.substr(0, 800);
    // Each is logged while the session's few lines a minute last; the rest
    // are summed up (below).
    if (++tried <= KVX_RefusalLog::kPeerLinesPerMinute) {
      EXPECT_EQ(bench.Log().Count("Cannot save user configuration file."), logged + 1);
    }
    // Compared after each case, so a change that stayed in memory is reported under the name of
    // the page that made it.
    EXPECT_EQ(unchanged(), before);
  }
  // Passes a time that lies the quiet period ahead of now, on the steady clock. The failures held
  // back are then written as a summary at once, without the test waiting for that period.
  KVX_RefusalLog::Server()->Flush(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()) +
                                  KVX_RefusalLog::kQuietMs);
  size_t accounted = 0;
  for (const std::string& text : bench.Log().Texts()) {
    if (text.find("Cannot save user configuration file.") == std::string::npos) continue;
    const size_t more = text.find(" (and ");
    // A line stands for itself plus the number after " (and ", which is six characters long. A
    // line with " (and 12" in it counts as 13, and one without it as 1. In total every failed case
    // must be accounted for, either by its own line or in a summary.
    accounted += 1 + (more != std::string::npos ? std::stoul(text.substr(more + 6)) : 0);
  }
  EXPECT_EQ(accounted, loggedBefore + cases.size());
  // The inner folder has to go first, as rmdir refuses a folder that is not empty. Then the name
  // is free for the real profile to return to.
  ASSERT_EQ(rmdir((profile + "/in-the-way").c_str()), 0);
  ASSERT_EQ(rmdir(profile.c_str()), 0);
  ASSERT_EQ(rename((profile + ".held").c_str(), profile.c_str()), 0);

  // The next save writes what was in use all along, and its change.
  ASSERT_EQ(bench.Post(admin, "command_add_dir?" + cid, {{"input_dir", "/srv/d"}}).status, 302);
  // Taken before the lock below, because this call locks the same mutex and would block if the
  // test already held it.
  const std::string after = unchanged();
  EXPECT_NE(after, before);
  // Held to the end of the test, as the comparison reads both the configuration in use and a
  // second one loaded from the disk.
  std::lock_guard<std::mutex> hold(*bench.State());
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser saved(bench.Ctrl()->GetConfig(), &params);
  uint32_t error = 0;
  ASSERT_TRUE(saved.Init(bench.Ctrl()->GetConfig(), nullptr, &error));
  ASSERT_TRUE(saved.LoadConfig(bench.Ctrl()->GetConfig(), &error));
  // The file holds the same lists as the memory. The new directory was saved, and none of the
  // failed changes got into the profile along with it.
  EXPECT_EQ(StoredLists(&saved), after);
}

TEST(WebCommandPages, SystemAccountWarning) {
  PagesBench bench(false);
  ASSERT_TRUE(bench.Ready());
  KVX_HttpPage page;
  // Without an open page nothing can be written, and the call returns 0. After OpenPage the same
  // call returns 1, and the text is in the page's buffer.
  EXPECT_EQ(bench.Web()->ShowSystemAccountWarning(&page, "Quorvella", "status?sid=1"), 0) << "the page is not open";
  ASSERT_TRUE(page.OpenPage("Warning"));
  // The product name and the link both hold characters with a meaning in HTML. The link stands in
  // an attribute with single quotes, so a raw quote would end it early; it has to come out as
  // "&#39;", and the "&" as "&amp;".
  ASSERT_EQ(bench.Web()->ShowSystemAccountWarning(&page, "<Q>", "status?sid=1&x='"), 1);
  const std::string html = page.GetDataBuffer();
  EXPECT_NE(html.find("<p><b>Warning</b>: &lt;Q&gt; runs as root and cannot mount network shares.</p>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<p>Run the server as root to analyze network shares.</p>"), std::string::npos);
  EXPECT_NE(html.find("href='status?sid=1&amp;x=&#39;'>OK</a>"), std::string::npos) << html;
}

}  // namespace
