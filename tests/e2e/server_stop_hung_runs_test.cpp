// A real server whose run stays inside one file: rules whose regular
// expressions backtrack to their limit on every name (thousands of name
// rules, one pattern file of them, exclude patterns of them), a file system
// that does not answer a lookup or a read, or a rules' pattern file on such
// a file system. The start answers at once; whichever door the stop comes
// through (the tool, the protocol's stop of a command, the web's stop, the
// stop of every run), it answers at once, the run reads "Canceled" (the log
// says where threads that do not come back wait), the administrator's next
// run starts and ends meanwhile, and SIGTERM ends the process. A client's
// top files list over the server's report, filtered by such rules, ends on
// its stop inside one file too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/hung_mount.h"
#include "common/make_tree.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "e2e/web_login.h"
#include "job_server.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace {

// A pattern that runs to its match limit on each name below.
constexpr const char* kBacktracking = "(a|a)+$";
// Thousands of them hold one name for about a minute before the mend.
constexpr int kPatterns = 3000;
const std::string kSlowName = std::string(41, 'a') + "b";

enum class Load { kRuleList, kRegexFile, kExcludes, kFuseLookup, kFuseRead, kFusePatternFile };
enum class Door { kTool, kProtocol, kWeb, kStopAll };

struct HungCase {
  const char* name;
  Load load;
  Door door;
};

bool IsFuse(Load load) {
  return load == Load::kFuseLookup || load == Load::kFuseRead || load == Load::kFusePatternFile;
}

bool AddRule(KVX_SearchRuleList* rules, uint32_t type, const char* op, const std::vector<std::string>& values) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRule* rule = nullptr;
  std::string descriptor;
  KVX_RuleJoinDescriptor(type, op, values, &descriptor);
  return rules->AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID) && rule != nullptr &&
         rule->Init(descriptor.c_str());
}

// Threads of a process that have not ended (an ended leader stays listed
// as a zombie while another thread lives).
int ThreadsOf(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  int live = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X')
      ++live;
  }
  closedir(dir);
  return live;
}

// The web's stop of a command, as a browser posts it: 302 back to the
// command's page when the stop was taken.
std::string WebStop(uint16_t port, uint32_t commandId) {
  WebLoginForm form;
  WebSession session;
  if (!GetLoginForm("127.0.0.1", port, &form, false) ||
      !PostLogin("127.0.0.1", port, form, kQvAdminUser, kQvAdminPassword, &session, false))
    return "no web login";
  const std::string target = "/stop_command?sid=" + session.sid + "&cid=" + std::to_string(commandId);
  const std::string page = WebExchange(
      "127.0.0.1", port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nCookie: " + session.cookie + "\r\n\r\n", false);
  const std::string mark = "name='token' value='";
  const size_t at = page.find(mark);
  if (at == std::string::npos) return "no stop form: " + page;
  const std::string token = page.substr(at + mark.size(), page.find('\'', at + mark.size()) - at - mark.size());
  const std::string body = "token=" + token;
  return WebExchange("127.0.0.1", port,
                     "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Cookie: " + session.cookie + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body,
                     false);
}

class ServerStopHungRuns : public ::testing::TestWithParam<HungCase> {};

TEST_P(ServerStopHungRuns, TheStopAnswersAtOnceAndNothingWaitsForTheRun) {
  const HungCase& c = GetParam();
  QvCliTree outside;
  const std::string slow = outside.At("slow");
  const std::string ready = outside.At("fuse.ready");
  HungMount fuse;
  if (IsFuse(c.load)) {
    const std::string why = fuse.Mount(slow, c.load == Load::kFuseLookup ? "lookup" : "read", ready);
    if (!why.empty()) GTEST_SKIP() << why;
  } else {
    ASSERT_EQ(mkdir(slow.c_str(), 0755), 0);
    for (int i = 0; i < 20; ++i) {
      const std::string name = slow + "/" + kSlowName + std::to_string(i);
      if (c.load == Load::kExcludes)
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
      else
        ASSERT_TRUE(QvWriteBytes(name, "x"));
    }
  }
  std::string patternFile;
  if (c.load == Load::kRegexFile) {
    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += std::string(kBacktracking) + "\n";
    patternFile = outside.At("patterns.txt");
    ASSERT_TRUE(QvWriteBytes(patternFile, lines));
  }
  ASSERT_TRUE(QvMakeTree(outside.At("quick"), 3, 20));

  AdminServer server;
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Slow", {slow}}, {"Quick", {outside.At("quick")}}}, &ids,
                             [&](KVX_SizeConfigUser* user) {
                               KVX_SizeCommand* command = nullptr;
                               ASSERT_TRUE(user->GetCommand(ids["Slow"], &command));
                               KVX_SearchRuleList* rules = command->GetSearchRules();
                               switch (c.load) {
                                 case Load::kRuleList:
                                   for (int i = 0; i < kPatterns; ++i)
                                     ASSERT_TRUE(AddRule(rules, KVX_RULE_FILE_NAME, "REGEX", {kBacktracking}));
                                   break;
                                 case Load::kRegexFile:
                                   ASSERT_TRUE(AddRule(rules, KVX_RULE_FILE_NAME, "REGEX_FILE", {patternFile}));
                                   break;
                                 case Load::kExcludes:
                                   for (int i = 0; i < kPatterns; ++i)
                                     ASSERT_TRUE(command->AddExcludeDir(
                                         ("$" + std::string(kBacktracking) + "|^" + std::to_string(i) + "$").c_str()));
                                   break;
                                 case Load::kFuseRead:
                                   // A rule that reads each file's bytes.
                                   ASSERT_TRUE(AddRule(rules, KVX_RULE_TEXT, "CS", {"needle", "-1"}));
                                   break;
                                 case Load::kFusePatternFile:
                                   // Read as the run starts: the read never returns.
                                   ASSERT_TRUE(AddRule(rules, KVX_RULE_FILE_NAME, "REGEX_FILE", {slow + "/stuck"}));
                                   break;
                                 case Load::kFuseLookup:
                                   break;
                               }
                             }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));

  const QvToolRun started = tool({"-server_start_command", "Slow"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  // The scan is inside one file (at a pattern's limit, or held by the file
  // system), or the run is reading its pattern file.
  if (IsFuse(c.load)) {
    for (int tries = 0; tries < 600 && access(ready.c_str(), F_OK) != 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << server.Process().Output();
  } else {
    ASSERT_TRUE(server.Process().WaitFor(c.load == Load::kExcludes ? "stopped at its match limit" : "limit reached"))
        << server.Process().Output();
  }

  switch (c.door) {
    case Door::kTool: {
      const QvToolRun stopped = tool({"-server_stop_command", "Slow"});
      EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
      EXPECT_TRUE(QvHas(stopped.out, "Slow - command stopped.\n")) << stopped.out;
      break;
    }
    case Door::kProtocol: {
      auto client = server.Login();
      ASSERT_NE(client, nullptr);
      EXPECT_TRUE(client->StopCommand(ids["Slow"])) << server.Process().Output();
      // A second client's stop of the same run finds it on its way: no error.
      auto second = server.Login();
      ASSERT_NE(second, nullptr);
      EXPECT_TRUE(second->StopCommand(ids["Slow"])) << server.Process().Output();
      break;
    }
    case Door::kWeb: {
      const std::string answer = WebStop(webPort, ids["Slow"]);
      EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
      break;
    }
    case Door::kStopAll: {
      auto client = server.Login();
      ASSERT_NE(client, nullptr);
      EXPECT_TRUE(client->StopAllTasks()) << server.Process().Output();
      break;
    }
  }
  // The run ends with its scan, or is left where its thread waits.
  if (IsFuse(c.load)) {
    ASSERT_TRUE(server.Process().WaitFor("Slow - the run is left as canceled")) << server.Process().Output();
    const std::string where = c.load == Load::kFuseLookup ? "getting file status in " + slow
                              : c.load == Load::kFuseRead ? "applying the rules in " + slow
                                                          : std::string("reading the pattern files of its rules");
    EXPECT_TRUE(QvHas(server.Process().Output(), where)) << server.Process().Output();
  } else {
    ASSERT_TRUE(server.Process().WaitFor("Stop Command: Slow")) << server.Process().Output();
  }
  EXPECT_TRUE(QvHas(tool({"-server_command_status", "Slow"}).out, "Slow - command is - Canceled"))
      << server.Process().Output();
  if (IsFuse(c.load)) {
    // Its run's threads held by the system, the command is not started again
    // beside them (each start would leave one more behind), and says why.
    const QvToolRun again = tool({"-server_start_command", "Slow"});
    EXPECT_NE(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(server.Process().WaitFor("Cannot Start Command: Slow - the last run of \"Slow\" was stopped and the "
                                         "system still holds its threads"))
        << server.Process().Output();
    // The status counts it, in words.
    const QvToolRun status = tool({"-server_status"});
    EXPECT_TRUE(QvHas(status.out, "1 stopped run still waits in the system (at most 8 are left behind)"))
        << status.out << status.err;
  }

  // The administrator's own run starts and ends meanwhile.
  const QvToolRun quick = tool({"-server_start_command", "Quick"});
  EXPECT_EQ(quick.exitCode, 0) << quick.out << quick.err;
  EXPECT_TRUE(server.Process().WaitFor("Stop Command: Quick")) << server.Process().Output();

  const std::string log = server.Process().Output();
  EXPECT_FALSE(QvHas(log, "Cannot Stop Task")) << log;
  EXPECT_FALSE(QvHas(log, "did not answer in time")) << log;
  // Thousands of patterns at their limits are named once.
  if (!IsFuse(c.load)) {
    const char* mark = c.load == Load::kExcludes ? "stopped at its match limit" : "regular expression limit reached";
    size_t lines = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
  }

  server.Process().Signal(SIGTERM);
  if (IsFuse(c.load)) {
    // Every thread of the server ends but the one the file system holds in
    // the kernel, which nothing in the process can end.
    ASSERT_TRUE(server.Process().WaitFor("they are left with the process", 60000)) << server.Process().Output();
    int threads = ThreadsOf(server.Process().Pid());
    for (int tries = 0; tries < 600 && threads > 1; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      threads = ThreadsOf(server.Process().Pid());
    }
    EXPECT_LE(threads, 1) << server.Process().Output();
    fuse.Release();
  }
  // Far above the server's own deadline for its stop: this stands for "did not hang".
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

const HungCase kCases[] = {
    {"RuleListByTool", Load::kRuleList, Door::kTool},
    {"RuleListByProtocol", Load::kRuleList, Door::kProtocol},
    {"RuleListByWeb", Load::kRuleList, Door::kWeb},
    {"RuleListByStopAll", Load::kRuleList, Door::kStopAll},
    {"RegexFileByProtocol", Load::kRegexFile, Door::kProtocol},
    {"ExcludesByTool", Load::kExcludes, Door::kTool},
    {"FuseLookupByTool", Load::kFuseLookup, Door::kTool},
    {"FuseLookupByWeb", Load::kFuseLookup, Door::kWeb},
    {"FuseReadByProtocol", Load::kFuseRead, Door::kProtocol},
    {"FuseReadByStopAll", Load::kFuseRead, Door::kStopAll},
    {"FusePatternFileByTool", Load::kFusePatternFile, Door::kTool},
    {"FusePatternFileByProtocol", Load::kFusePatternFile, Door::kProtocol},
};

INSTANTIATE_TEST_SUITE_P(Loads, ServerStopHungRuns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HungCase>& info) { return info.param.name; });

// The client's top files list over a report the server made of the slow
// names, filtered by thousands of rules that each backtrack to their limit
// on every name (minutes on the first name): once the first pattern was
// given up the list is inside that name, and its stop ends it there.
TEST(ServerStopHungRuns, TopFilesFilterEndsOnItsStopInsideOneFile) {
  QvCliTree outside;
  const std::string slow = outside.At("slow");
  ASSERT_EQ(mkdir(slow.c_str(), 0755), 0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(QvWriteBytes(slow + "/" + kSlowName + std::to_string(i), "x"));
  AdminServer server;
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Slow", {slow}}}, &ids, [](KVX_SizeConfigUser*) {}));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  uint32_t task = 0;
  ASSERT_TRUE(client->StartCommand(ids["Slow"], 0, &task));
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  ASSERT_TRUE(QvWaitUntil([&] {
    uint32_t status = 0;
    return client->GetReportIndex(0, &status, &index) != 0 && index.GetTail() != nullptr;
  })) << server.Process().Output();
  KVX_SizeReportInfo latest;
  latest.SetReportId(index.GetTail()->GetId());
  KVX_List<KVX_SizeReportInfo*> reports;
  reports.AddItemToTail(&latest);

  KVX_SearchRuleList rules(nullptr);
  for (int i = 0; i < kPatterns; ++i) ASSERT_TRUE(AddRule(&rules, KVX_RULE_FILE_NAME, "REGEX", {kBacktracking}));
  ASSERT_TRUE(rules.Init(nullptr, nullptr, nullptr));
  {
    KVX_SizeFileList files(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(files.StartProcess(client.get(), &reports, 100, &rules));
    ASSERT_TRUE(QvWaitUntil([&] { return rules.GetCost()->givenUp.load() > 0; }, 120000));
    files.StopAll();
    // Far above one pattern at its limit, far below the name's minutes.
    EXPECT_EQ(files.Wait(60000), KVX_WAIT_OK);
    EXPECT_LT(rules.GetCost()->givenUp.load(), static_cast<uint32_t>(kPatterns) / 2);
    EXPECT_EQ(files.GetFileCount(), 0u);
  }
  reports.Clear();
}

// Runs queued together over a file system that does not answer, one slot
// for them all: each run that starts from the queue is stopped and left
// where its thread waits. Taken while no run was left behind, the queued
// runs are counted again as each would start: the queue stops at the bound,
// says so, and the status counts no more runs than the bound.
TEST(ServerStopHungRuns, RunsQueuedTogetherWaitOnceTheMostRunsAreLeftBehind) {
  QvCliTree outside;
  const std::string slow = outside.At("slow");
  const std::string ready = outside.At("fuse.ready");
  HungMount fuse;
  const std::string why = fuse.Mount(slow, "lookup", ready);
  if (!why.empty()) GTEST_SKIP() << why;
  constexpr int kRuns = 12;
  std::vector<QvSeedCommand> seeds;
  for (int i = 0; i < kRuns; ++i) seeds.push_back({"Hung" + std::to_string(i), {slow}});
  AdminServer server;
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands(seeds, &ids, [](KVX_SizeConfigUser* user) { user->SetMaxActiveTasks(1); }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  for (const auto& [name, id] : ids) {
    uint32_t task = 0;
    ASSERT_TRUE(client->StartCommand(id, 0, &task)) << name << server.Process().Output();
  }
  const uint32_t most = 8;
  const std::string held = " to start - 8 stopped runs still wait in the system (at most 8 are left behind): no run "
                           "starts until one returns";
  std::set<uint32_t> stopped;
  ASSERT_TRUE(QvWaitUntil(
      [&] {
        for (const auto& [name, id] : ids) {
          uint32_t status = 0, last = 0;
          if (stopped.count(id) == 0 && client->GetCommandStatus(id, &status, &last) == 1 && status == 11 &&
              access(ready.c_str(), F_OK) == 0 && client->StopCommand(id))
            stopped.insert(id);
        }
        return QvHas(server.Process().Output(), held);
      },
      120000))
      << server.Process().Output();
  // Each run that started was left; the others wait in the queue.
  const std::string log = server.Process().Output();
  size_t left = 0;
  for (size_t at = log.find("the run is left as canceled"); at != std::string::npos;
       at = log.find("the run is left as canceled", at + 1))
    ++left;
  EXPECT_EQ(left, most) << log;
  EXPECT_GE(stopped.size(), most) << log;
  EXPECT_LT(stopped.size(), static_cast<size_t>(kRuns)) << log;
  const QvAdminTool tool(server, outside.At("tool"));
  const QvToolRun status = tool({"-server_status"});
  EXPECT_TRUE(QvHas(status.out, "8 stopped runs still wait in the system (at most 8 are left behind)"))
      << status.out << status.err;
  for (const auto& [name, id] : ids) {
    if (stopped.count(id) != 0) continue;
    uint32_t state = 0, last = 0;
    EXPECT_EQ(client->GetCommandStatus(id, &state, &last), 1);
    EXPECT_EQ(state, 14u) << name << " waits in the queue";
  }
  // Once the file system lets the threads go, the queue moves again.
  fuse.Release();
  EXPECT_TRUE(QvWaitUntil([&] {
    for (const auto& [name, id] : ids) {
      uint32_t state = 0, last = 0;
      if (stopped.count(id) == 0 && (client->GetCommandStatus(id, &state, &last) != 1 || state == 14)) return false;
    }
    return true;
  }, 60000)) << server.Process().Output();
  server.Process().Signal(SIGTERM);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

}  // namespace
