// The control object in process: its command line, the agents it serves
// over the control port, and a restart while a scan runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "common/loopback_port.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_QuorvellaFact.h"
#include "libqvcore/server/KVX_ServerOptions.h"
#include "server_fixture.h"

namespace {

// Runs Init with the words of a command line; the program name comes first.
int InitWith(KVX_QuorvellaCtrl* ctrl, std::vector<std::string> words, uint32_t* code) {
  // The words are taken by value, so adding the program name leaves the caller's list alone. The
  // pointers in argv lead into this copy and end with the call. No closing null pointer is added,
  // so the count is the only bound on the array.
  words.insert(words.begin(), "qvserver");
  std::vector<char*> argv;
  // The words must not change after this loop: a string that grows or moves would leave its
  // pointer in argv dangling.
  for (std::string& word : words) argv.push_back(word.data());
  return ctrl->Init(static_cast<int>(argv.size()), argv.data(), code);
}

// Reads one option back as text. The buffer starts with a marker, so an option that GetField does
// not write differs from a flag such as -console, whose value is empty. The buffer must hold
// KVX_OPTION_VALUE_MAX characters and the closing null, or the longest value would come back cut.
std::string Option(KVX_QuorvellaCtrl* ctrl, const char* name) {
  char value[2048] = "<absent>";
  ctrl->GetParams()->GetField(name, value, sizeof(value));
  return value;
}

TEST(Control, CommandLineBecomesOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    // The result expected from Init, which also picks the checks: an accepted line has its options
    // read back, a refused one its log and home directory examined.
    int ok;
    std::vector<std::pair<const char*, std::string>> options;
    const char* why;  // the reason logged for a refused line
  };
  // Exactly at the limit. The refused case joins longest.substr(1), which is one below the limit,
  // with a blank and "w": KVX_OPTION_VALUE_MAX - 1 + 1 + 1 is one character above it.
  const std::string longest(KVX_OPTION_VALUE_MAX, 'v');
  const Case cases[] = {
      {"values joined by a blank", {"-conf_name", "a", "b", "-console"}, 1, {{"conf_name", "a b"}, {"console", ""}}, ""},
      {"a value as long as allowed", {"-listen_address", longest}, 1, {{"listen_address", longest}}, ""},
      {"port numbers, 0 and the highest", {"-control_port", "0", "-web_access_port", "65535"}, 1,
       {{"control_port", "0"}, {"web_access_port", "65535"}}, ""},
      {"a value before any option", {"stray", "-conf_name", "c"}, 0, {}, "a value before any option: stray"},
      {"a joined value one longer", {"-listen_address", longest.substr(1), "w"}, 0, {}, "is too long"},
      {"an unknown option", {"-console", "-contro_port", "1"}, 0, {}, "unknown option -contro_port"},
      {"a flag with a value", {"-web_http", "yes"}, 0, {}, "the option -web_http takes no value: yes"},
      {"an option without its value", {"-conf_name", "c", "-control_port"}, 0, {}, "-control_port needs a value"},
      {"a port that is no number", {"-control_port", "abc"}, 0, {}, "'abc' is not a port number"},
      {"a port above the highest", {"-web_access_port", "65536"}, 0, {}, "'65536' is not a port number"},
      {"a negative port", {"-control_port", "-1"}, 0, {}, "-control_port needs a value"},
      {"two ports", {"-control_port", "80", "81"}, 0, {}, "'80 81' is not a port number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a home, log and control object of its own, so no option or log line carries
    // over. They are destroyed in reverse order, which lets the control object go while its log
    // and home still exist.
    QvTempHome home;
    ServerLog log;
    KVX_QuorvellaCtrl ctrl;
    uint32_t code = 0;
    EXPECT_EQ(InitWith(&ctrl, c.words, &code), c.ok);
    EXPECT_EQ(code, c.ok ? 0u : KVX_START_BAD_OPTIONS);
    for (const auto& [name, value] : c.options) EXPECT_EQ(Option(&ctrl, name), value) << name;
    if (!c.ok) {
      EXPECT_TRUE(log.Contains(std::string("Invalid command line: ")));
      EXPECT_TRUE(log.Contains(c.why));
      // Refused before anything was loaded or written.
      EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
    }
  }
}

// Walks the option table itself, so an option added there is checked against both the help text
// and the parser without a change here.
TEST(Control, HelpListsEveryOptionTheParserTakes) {
  size_t count = 0;
  const tagKVX_SERVER_OPTION* table = KVX_GetServerOptions(&count);
  // A floor on the table size, since an empty table would let the loop below pass without checking
  // anything.
  ASSERT_GE(count, 10u);
  const std::string help = KVX_GetServerHelpText();
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].name);
    std::string head = std::string("  -") + table[i].name;
    if (table[i].argument[0] != 0) head += std::string(" ") + table[i].argument;
    // The newline before and the blank after pin the match to a whole entry at the start of a
    // line. An option "conf" would not be found through "-conf_name", nor through a mention inside
    // another option's description.
    EXPECT_NE(help.find("\n" + head + " "), std::string::npos) << help;
    // What the help names, the parser takes.
    std::vector<std::string> words = {"qvserver", std::string("-") + table[i].name};
    // A flag must stand alone, and a port takes only a number, so "word" would be refused there.
    if (table[i].kind != KVX_OPTION_FLAG) words.push_back(table[i].kind == KVX_OPTION_PORT ? "8000" : "word");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    KVX_ConfigObj params("Params");
    std::string why;
    EXPECT_TRUE(KVX_ParseServerOptions(static_cast<int>(argv.size()), argv.data(), &params, &why)) << why;
  }
  // Every line fits a terminal.
  for (size_t start = 0, end; start < help.size(); start = end + 1) {
    // The last line may lack a newline; it then ends at the end of the text, and the next start
    // lies beyond it, which ends the loop.
    end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

// A control object serving on a free loopback port from its own thread.
class RunningServer {
 public:
  RunningServer() : m_port(FreePort()) {
    uint32_t code = 0;
    // The steps run in order and stop at the first failure, leaving m_started false. A constructor
    // cannot use ASSERT, so each test has to assert Started() before it goes on. Waiting for the
    // log line keeps clients from connecting before initialization is over.
    m_started = InitWith(&m_ctrl, {"-listen_address", "127.0.0.1", "-control_port", std::to_string(m_port)}, &code) &&
                m_ctrl.StartProcess() && m_log.WaitFor("Initialization Completed");
  }
  // Runs before any member is destroyed, so the server stops while its log and home are still
  // there, also when the start failed.
  ~RunningServer() { m_ctrl.StopProcess(); }

  bool Started() const { return m_started; }
  uint16_t Port() const { return m_port; }
  KVX_QuorvellaCtrl* Ctrl() { return &m_ctrl; }
  ServerLog& Log() { return m_log; }

 private:
  // The order of the members matters: the home and the log are built before the control object and
  // destroyed after it.
  QvTempHome m_home;
  ServerLog m_log;
  uint16_t m_port;
  KVX_QuorvellaCtrl m_ctrl;
  bool m_started = false;
};

// Polls up to 1000 times with 10 ms between, about ten seconds, for exactly this count. A client's
// Connect or close can return before the server has counted the change, so tests wait here before
// they look at agents.
bool WaitAgents(KVX_QuorvellaFact* factory, uint32_t count) {
  for (int i = 0; i < 1000; ++i) {
    if (factory->GetAgentCount() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Control, EachConnectionHasItsOwnAgent) {
  RunningServer server;
  ASSERT_TRUE(server.Started());
  KVX_QuorvellaFact* factory = server.Ctrl()->GetFactory();
  uint32_t status = 0;
  // On the heap, so that the test can close this connection midway by destroying the client, while
  // the second one lives to the end.
  auto first = std::make_unique<KVX_QuorvellaClient>();
  KVX_QuorvellaClient second;
  ASSERT_TRUE(first->Connect("127.0.0.1", server.Port(), 10000, &status)) << status;
  ASSERT_TRUE(second.Connect("127.0.0.1", server.Port(), 10000, &status)) << status;
  ASSERT_TRUE(WaitAgents(factory, 2));
  EXPECT_NE(factory->GetAgent(1), nullptr);
  EXPECT_NE(factory->GetAgent(2), nullptr);
  EXPECT_EQ(second.GetNetTransport()->GetServerLoginMode(), factory->GetLoginMode());
  // Clients send the password inside TLS; the server checks it itself.
  EXPECT_EQ(factory->GetLoginMode(), KVX_NET_LOGIN_PASSWORD);

  first.reset();  // closes the first connection
  ASSERT_TRUE(WaitAgents(factory, 1));
  EXPECT_EQ(factory->GetAgent(1), nullptr);
  EXPECT_TRUE(server.Log().Contains("Invalid agent Id - 1"));
  // The other connection is still served: its request gets an answer.
  uint32_t answer = 0;
  // The answer's value does not matter here; the status code and the open connection checked next
  // show that the request went through.
  second.GetStatus(&answer);
  EXPECT_EQ(second.GetStatusCode(), 0u);
  EXPECT_TRUE(second.GetNetTransport()->IsConnected());

  // Operating-system logons are announced the same way.
  {
    // Configuration is changed under the state lock. The block releases it before the third client
    // connects, so a server thread that needs the lock is not held up by this one.
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    server.Ctrl()->GetUserConfig()->SetEnableOsLogon(1);
    server.Ctrl()->GetUserConfig()->SetServerLogonMode(KVX_NET_LOGIN_PASSWORD);
  }
  KVX_QuorvellaClient third;
  ASSERT_TRUE(third.Connect("127.0.0.1", server.Port(), 10000, &status));
  EXPECT_EQ(third.GetNetTransport()->GetServerLoginMode(), KVX_NET_LOGIN_PASSWORD);
}

TEST(Control, RestartServesAgainAndRunningScansFinish) {
  RunningServer server;
  ASSERT_TRUE(server.Started());
  KVX_QuorvellaCtrl* ctrl = server.Ctrl();
  // RunningServer does not hand out its home, so the path comes from the environment. The variable
  // must be set by then, as a string cannot be built from a null pointer.
  const std::string tree = std::string(getenv("QUORVELLA_HOME")) + "/tree";
  ASSERT_TRUE(QvMakeTree(tree, 100, 200));
  uint32_t commandId = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*ctrl->GetStateLock());
    auto* command = new KVX_SizeCommand(ctrl->GetUserConfig());
    command->SetName("Slow");
    command->AddInputDir(tree.c_str());
    command->SetPerfMode(2);
    // A single scan thread stretches the run, so that the restart can arrive while it is under
    // way.
    command->SetMaxScanThreads(1);
    ASSERT_TRUE(ctrl->GetUserConfig()->GetCommandList()->AddCommand(command, &commandId));
  }
  std::shared_ptr<KVX_SizeTaskData> request;
  ASSERT_TRUE(ctrl->GetTaskManager()->GetTaskData(5, &request));
  ASSERT_TRUE(ctrl->GetTaskManager()->StartTask(commandId, request));
  // Wait only tells that the request was answered; GetResult tells whether the task started. The
  // task id is read after both.
  ASSERT_EQ(request->Wait(60000), KVX_WAIT_OK);
  ASSERT_EQ(request->GetResult(), 1);
  const uint32_t taskId = request->GetTaskId();

  ctrl->RequestRestart();
  ASSERT_TRUE(server.Log().WaitFor("------------ SERVER RESTART COMMAND ------------"));
  // The first start has already logged this line, so the wait asks for a second one; otherwise the
  // client could connect before the restart is through.
  ASSERT_TRUE(server.Log().WaitFor("Started on - ", 2));
  KVX_QuorvellaClient client;
  uint32_t status = 0;
  EXPECT_TRUE(client.Connect("127.0.0.1", server.Port(), 10000, &status)) << status;

  // The scan started before the restart ends after it, and its report is stored.
  int taskStatus = -1;
  uint32_t reportId = KVX_NO_ID;
  for (int i = 0; i < 6000; ++i) {
    {
      // The lock is taken anew for each look and released before the sleep, so the server can go
      // on between looks. Status and report id are copied under one hold and so belong to the same
      // moment.
      std::lock_guard<std::mutex> hold(*ctrl->GetStateLock());
      KVX_SizeTask* task = ctrl->GetTaskManager()->GetTask(taskId);
      // The task must still be found under its old id after the restart.
      ASSERT_NE(task, nullptr);
      taskStatus = task->GetStatus();
      reportId = task->GetReportId();
    }
    if (taskStatus != KVX_TASK_RUNNING) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the 6000 looks, about a minute, run out, the status is still KVX_TASK_RUNNING and the test
  // fails here.
  EXPECT_EQ(taskStatus, KVX_TASK_COMPLETED);
  ASSERT_NE(reportId, KVX_NO_ID);
  EXPECT_EQ(ctrl->GetReportManager()->IsReportExists(0, reportId), 1);
}

}  // namespace

namespace {

// The ids the report index file lists, read as it is on disk.
std::vector<uint32_t> ListedOnDisk(const std::string& reports) {
  std::vector<uint32_t> ids;
  KVX_ConfigObj object("SizeReportIndex");
  uint32_t error = 0;
  // An index that cannot be loaded or read gives an empty list, which callers notice as a wrong
  // count.
  if (!object.Load((reports + "/report_index.qvx").c_str(), &error)) return ids;
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  if (!index.Deserialize(&object)) return ids;
  for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  // Then the records the index's journal adds, as a start reads them.
  std::vector<std::string> records;
  KVX_SizeReportIndex::ReadJournalRecords((reports + "/report_index.qvx").c_str(), &records);
  for (const std::string& record : records) {
    KVX_ConfigObj frame;
    // Reading ends at the first record that does not decode; the ids gathered so far are kept.
    if (!frame.DecodeRecord(record.data(), record.size())) break;
    for (KVX_Field* field = frame.GetHead(); field != nullptr; field = field->GetNext()) {
      uint32_t id = 0;
      const char* name = field->GetName();
      // Only node fields whose names begin with a number count as reports. An id already listed is
      // passed over: an index with 0 and journal records for 0 and 1 give 0, 1.
      if (field->GetType() == KVX_FIELD_TYPE_NODE && std::from_chars(name, name + strlen(name), id).ec == std::errc() &&
          std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
    }
  }
  return ids;
}

std::vector<std::string> ReportFiles(const std::string& reports) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) {
    const std::string name = entry.path().filename().string();
    // The ending matters as much as the beginning: report_index.qvx also starts with "report_" but
    // is no report. The directory gives names in no fixed order, so only their number should be
    // relied on.
    if (name.rfind("report_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".qvr") == 0)
      files.push_back(name);
  }
  return files;
}

}  // namespace

// A scan that runs through the stop and ends once the store has closed (its
// index emptied in memory): its end is not stored into the closed store,
// which would write an index listing that run alone beside every earlier
// file. The index on disk lists every report file, and the run says it kept
// no report.
TEST(Control, ARunEndingAfterTheStoreClosedLeavesTheIndexListingEveryFile) {
  QvTempHome home;
  ServerLog log;
  // Held by pointer, because the test destroys the control object before it reads the disk, while
  // the log and the home live on.
  auto ctrl = std::make_unique<KVX_QuorvellaCtrl>();
  uint32_t code = 0;
  ASSERT_TRUE(InitWith(ctrl.get(), {"-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort())},
                       &code));
  ASSERT_TRUE(ctrl->StartProcess());
  ASSERT_TRUE(log.WaitFor("Initialization Completed"));
  const std::string tree = home.Path() + "/tree";
  ASSERT_TRUE(QvMakeTree(tree, 40, 50));
  uint32_t quick = KVX_NO_ID, slow = KVX_NO_ID;
  std::string reports;
  {
    std::lock_guard<std::mutex> hold(*ctrl->GetStateLock());
    reports = ctrl->GetUserConfig()->GetReportsDirectory();
    for (auto [name, perf, id] : {std::tuple<const char*, uint32_t, uint32_t*>{"Quick", 0, &quick},
                                  std::tuple<const char*, uint32_t, uint32_t*>{"Slow", 2, &slow}}) {
      auto* command = new KVX_SizeCommand(ctrl->GetUserConfig());
      command->SetName(name);
      command->AddInputDir(tree.c_str());
      command->SetPerfMode(perf);
      if (perf != 0) command->SetMaxScanThreads(1);
      ASSERT_TRUE(ctrl->GetUserConfig()->GetCommandList()->AddCommand(command, id));
    }
  }
  KVX_SizeTaskManager* tasks = ctrl->GetTaskManager();
  // Posts a request and waits for its answer. The value is a command id when starting and a task
  // id when pausing. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  auto post = [&](uint32_t value, bool start) {
    std::shared_ptr<KVX_SizeTaskData> request;
    EXPECT_TRUE(tasks->GetTaskData(5, &request));
    EXPECT_TRUE(start ? tasks->StartTask(value, request) : tasks->PauseTask(value, request));
    EXPECT_EQ(request->Wait(60000), KVX_WAIT_OK);
    EXPECT_EQ(request->GetResult(), 1);
    return request->GetTaskId();
  };
  // Waits up to about two minutes. A pending task counts as unfinished like a running one, and a
  // task the manager no longer has counts as ended.
  auto ended = [&](uint32_t id) {
    for (int i = 0; i < 12000; ++i) {
      {
        std::lock_guard<std::mutex> hold(*ctrl->GetStateLock());
        KVX_SizeTask* task = tasks->GetTask(id);
        if (task == nullptr || (task->GetStatus() != KVX_TASK_RUNNING && task->GetStatus() != KVX_TASK_PENDING))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // Two reports stored by real runs.
  for (int run = 0; run < 2; ++run) ASSERT_TRUE(ended(post(quick, true)));
  // The starting point for the final comparison: both quick runs must be on disk before the slow
  // one starts.
  ASSERT_EQ(ListedOnDisk(reports).size(), 2u);
  // The slow scan is held while the server stops, so the stop passes it by.
  const uint32_t taskId = post(slow, true);
  // The pause has been answered when this returns, so the scan is held before the stop begins.
  post(taskId, false);
  ctrl->StopProcess();
  ASSERT_TRUE(log.Contains("Stopped"));
  ASSERT_TRUE(ctrl->GetReportManager()->IsClosed());
  // It goes on and ends after the stop, as a scan that outran it.
  KVX_SizeTask* task = tasks->GetTask(taskId);
  ASSERT_NE(task, nullptr);
  // The task is resumed by hand, as the server that handles requests has stopped. Its status is
  // set first, so it already reads as running when the scan goes on.
  task->SetStatus(KVX_TASK_RUNNING);
  task->GetSizeManager()->Continue();
  for (int i = 0; i < 60000 && task->GetSizeManager()->GetProcessStatus() == KVX_PROC_RUNNING; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Also catches the loop above running out of its 60000 looks with the scan still going. The task
  // pointer is last used here, before the control object goes.
  ASSERT_NE(task->GetSizeManager()->GetProcessStatus(), static_cast<uint32_t>(KVX_PROC_RUNNING));
  // Destroyed before the disk is read, so that anything written on the way out is included in the
  // checks below.
  ctrl.reset();

  std::vector<uint32_t> listed = ListedOnDisk(reports);
  // Ids 0 and 1 are the two quick runs. Had the slow run been stored, its id would show up here,
  // or the earlier two would be gone.
  EXPECT_EQ(listed, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(ReportFiles(reports).size(), listed.size());
  EXPECT_TRUE(log.Contains("Cancel Command: Slow - the server ended during its scan; no report kept"));
}
