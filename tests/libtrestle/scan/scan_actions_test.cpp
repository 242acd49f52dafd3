// Threshold actions: which directories a condition holds for, and running
// the triggered actions (commands without a shell, native reports).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/command_action.h"
#include "common/mail_config_fixture.h"
#include "common/profile_fixture.h"
#include "common/scan_fixture.h"
#include "common/smtp_sink.h"
#include "libplinth/KVX_Path.h"
#include "libqvcore/export/KVX_SizeActionsCtrl.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/scan/KVX_SizeAnalyzer.h"
#include "scan_util.h"

// Font lookups of the PDF documents keep a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// root/small: 2 files of 500 bytes; root/big: 3 files, 3 MiB in all;
// root holds one file of its own.
class ActionTree : public ::testing::Test {
 protected:
  // Builds the tree and scans it once; the tests then work on the finished report in engine.
  void SetUp() override {
    root = dir.Path() + "/act";
    // The empty entry has to come first: it makes root itself, and mkdir does not create missing
    // parents.
    for (const char* sub : {"", "/small", "/big"}) ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
    ASSERT_TRUE(QvWriteFile(root + "/top", 10));
    ASSERT_TRUE(QvWriteFile(root + "/small/s1", 500));
    ASSERT_TRUE(QvWriteFile(root + "/small/s2", 500));
    for (const char* name : {"/big/b1", "/big/b2", "/big/b3"}) ASSERT_TRUE(QvWriteFile(root + name, 1 << 20));
    command.AddInputDir(root.c_str());
    ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
  }

  // Adds one action to the command's list and fills it through the pointer the list hands back.
  // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value.
  KVX_SizeAction* AddAction(KVX_SizeCommand* to, uint32_t mode, const std::string& where, uint32_t type,
                            uint32_t value, uint32_t units) {
    KVX_SizeAction* action = nullptr;
    EXPECT_TRUE(to->GetActionList()->AddAction(&action));
    action->SetCondMode(mode);
    action->SetCondDir(where.c_str());
    action->SetCondType(type);
    action->SetCondValue(value);
    action->SetCondUnits(units);
    action->SetActionType(5);
    return action;
  }

  // Keeps the order of the result list, so comparing with a vector checks the order of the hits as
  // well as their names.
  std::vector<std::string> Hits() {
    std::vector<std::string> dirs;
    for (auto* item = engine.GetSizeReport()->GetActionsResultList()->GetHead(); item != nullptr;
         item = item->GetNext())
      dirs.push_back(item->GetPayload()->GetDirName());
    return dirs;
  }

  // Members are destroyed in reverse order, so engine and command are gone before the directory
  // they worked on.
  QvScanTempDir dir;
  std::string root;
  KVX_SizeCommand command{nullptr};
  KVX_SizeManager engine{nullptr, nullptr, nullptr};
};

// Runs each condition over the tree scanned in SetUp, without scanning again. Then two actions are
// combined to check how hits add up towards the root.
TEST_F(ActionTree, ConditionsHitTheRightDirectories) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(root.c_str(), &fs), 0);
  // Rounded down, so the three percent cases fit together. With 45.5 percent free this is 45:
  // "exactly 45" holds, "more than 46" does not, "less than 46" does. The cases count on the free
  // space staying within the same whole percent while they run.
  const uint32_t freePercent = static_cast<uint32_t>(
      std::floor(static_cast<double>(fs.f_bavail) * 100.0 / static_cast<double>(fs.f_blocks)));
  const std::string small = root + "/small";
  const std::string big = root + "/big";
  // Mode 0 tests the inputs, mode 1 the directories below where, mode 2 where itself. Type 0 asks
  // for more than the value, 1 for less, 2 for equal. In the first case root holds 6 files, more
  // than 2, but mode 1 leaves it out, so big is the only hit.
  struct Case {
    uint32_t mode;
    std::string where;
    uint32_t type;
    uint32_t value;
    uint32_t units;
    std::vector<std::string> hits;
  } cases[] = {
      {1, root, 0, 2, 0, {big}},           // more than 2 files
      {1, root, 1, 3, 0, {small}},         // fewer than 3 files
      {1, root, 2, 3, 0, {big}},           // exactly 3 files
      {1, root, 0, 2, 1, {big}},           // more than 2 MB of data
      {1, root, 2, 0, 1, {small}},         // 0 whole MB of data
      {1, root, 1, 1, 2, {small, big}},    // less than 1 GB
      {0, "", 0, 5, 0, {root}},            // each input: 6 files
      {0, "", 2, 5, 0, {}},
      {2, big, 0, 1, 0, {big}},            // that directory
      {2, small, 0, 1, 1, {}},
      {2, root + "/nowhere", 0, 0, 0, {}},
      {1, root, 2, freePercent, 7, {small, big}},  // free space on their file system
      {1, root, 0, freePercent + 1, 7, {}},
      {1, root, 1, freePercent + 1, 7, {small, big}},
      {1, root, 0, 0, 4, {small, big}},    // some MB free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.where << " " << c.type << " " << c.value << " " << c.units);
    KVX_SizeCommand with(nullptr);
    with.AddInputDir(root.c_str());
    AddAction(&with, c.mode, c.where, c.type, c.value, c.units);
    // The same report is analyzed for every case, so each analysis has to replace the hits of the
    // one before; leftovers would show up in Hits().
    ASSERT_TRUE(KVX_SizeAnalyzer::AnalyzeSizeTree(&with, engine.GetSizeReport()));
    EXPECT_EQ(Hits(), c.hits);
    for (auto* item = engine.GetSizeReport()->GetActionsResultList()->GetHead(); item != nullptr;
         item = item->GetNext()) {
      // Status 1 marks a result as selected to run. With status 0, ExecuteActions finds nothing to
      // start, as a later test checks.
      EXPECT_EQ(item->GetPayload()->GetProcessStatus(), 1u);
      EXPECT_EQ(item->GetPayload()->GetCondValue(), c.value);
      EXPECT_EQ(item->GetPayload()->GetActionType(), 5u);
    }
  }
  // A hit counts on its directory and every directory above.
  KVX_SizeCommand twice(nullptr);
  // The first action hits big, the second hits small and big, as both hold more than 0 files. So
  // big has 2 hits, and root, with none of its own, adds up small's 1 and big's 2 to 3.
  AddAction(&twice, 2, big, 0, 1, 0);
  AddAction(&twice, 1, root, 0, 0, 0);
  ASSERT_TRUE(KVX_SizeAnalyzer::AnalyzeSizeTree(&twice, engine.GetSizeReport()));
  KVX_SizeTree* node = nullptr;
  ASSERT_TRUE(engine.GetSizeReport()->GetDirectory(big.c_str(), &node));
  EXPECT_EQ(node->GetActionCount(), 2u);
  ASSERT_TRUE(engine.GetSizeReport()->GetDirectory(root.c_str(), &node));
  EXPECT_EQ(node->GetActionCount(), 3u);
  EXPECT_EQ(engine.GetSizeReport()->GetActionCount(), 3u);
}

// Runs the report's results; the final status.
uint32_t Execute(KVX_SizeActionsCtrl* control, KVX_SizeReport* report) {
  // This value stands for a run that did not start, so a caller comparing with a real status fails
  // instead of reading the status of an earlier run.
  if (!control->ExecuteActions(report)) return 0xFFFFFFFFu;
  while (control->GetProcessStatus() == KVX_PROC_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The run is over by now. The status is read after this call, so StopAll must leave the outcome
  // of a finished run as it is.
  control->StopAll();
  return control->GetProcessStatus();
}

// Replaces all results of the report with a single selected one, so the next run does exactly one
// action. What value means depends on the type: a command line, a folder or file, or a mail
// address.
void OneResult(KVX_SizeReport* report, uint32_t type, const std::string& value, const std::string& dir) {
  KVX_List<KVX_SizeActionResult*>* results = report->GetActionsResultList();
  // The list holds plain pointers, so the results are destroyed while it can still reach them,
  // before Clear drops the entries.
  for (auto* item = results->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  results->Clear();
  auto* result = new KVX_SizeActionResult;
  result->SetActionType(type);
  result->SetActionValue(value.c_str());
  result->SetDirName(dir.c_str());
  result->SetProcessStatus(1);
  results->AddItemToTail(result);
}

// Passes a directory name full of shell syntax to a script that writes down its arguments. The
// name has to arrive unchanged, and nothing in it may run. Failing commands follow, on the same
// control and report.
TEST_F(ActionTree, ACommandGetsTheDirectoryAsOneArgumentAndNoShell) {
  // A shell would end the command at the semicolon, then run touch for x and for y. Those two
  // files are the trace looked for below.
  const std::string evil = root + "/a; touch x $(touch y)";
  ASSERT_EQ(mkdir(evil.c_str(), 0755), 0);
  // Every run judges its program, wherever it lies.
  QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  // The first argument names the output file and is shifted away. The script then writes the
  // number of arguments left, and each of them on a line of its own.
  const std::string script = programs.Script(
      "args.sh", "out=\"$1\"; shift\nprintf '%s\\n' \"$#\" > \"$out\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done");
  ASSERT_FALSE(script.empty());
  const std::string out = dir.Path() + "/args.out";
  const std::string cwd = dir.Path() + "/cwd";
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  // The working directory belongs to the whole process, so the old one is kept and set again at
  // the end of the test.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);

  KVX_SizeReport* report = engine.GetSizeReport();
  // The report's log outlives a single run, so the checks compare counts before and after instead
  // of expecting zero.
  const uint32_t errorsBefore = report->GetProcessLog()->GetErrorCount();
  // Quotes group the words of the value; the directory comes last, whole.
  OneResult(report, 5, "\"" + script + "\" " + out + " \"two words\"", evil);
  KVX_SizeActionsCtrl control(nullptr, nullptr, nullptr);
  EXPECT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  // After the output path is shifted away two arguments remain: the quoted pair of words as one,
  // and the directory as the other. Without a shell the quotes must be taken off by the action
  // itself.
  EXPECT_EQ(got.str(), "2\ntwo words\n" + evil + "\n");
  // The places where a relative touch could have left its file; root + "/a" is the directory name
  // cut off at the semicolon.
  for (const std::string& place : {cwd, root, root + "/a", dir.Path()}) {
    EXPECT_NE(access((place + "/x").c_str(), F_OK), 0) << place;
    EXPECT_NE(access((place + "/y").c_str(), F_OK), 0) << place;
  }
  EXPECT_EQ(report->GetProcessLog()->GetErrorCount(), errorsBefore);

  // A command that fails, or cannot be found, fails the run and is logged.
  struct Failing {
    // The command to run, and a part of the log line its failure must leave. "false" starts and
    // exits with 1, the second name is not found, and the empty value holds no command.
    std::string value;
    const char* logged;
  } failing[] = {{"false", "exited with 1"}, {"no-such-program-qv", "cannot find program"}, {"", "no command"}};
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.value);
    OneResult(report, 6, f.value, root);
    const uint32_t before = report->GetProcessLog()->GetErrorCount();
    EXPECT_EQ(Execute(&control, report), KVX_PROC_COMPLETED_ERRORS);
    // Exactly one new error per run. It is an ASSERT because the last log line is read next.
    ASSERT_EQ(report->GetProcessLog()->GetErrorCount(), before + 1);
    const std::vector<std::string> log = QvLogLines(report->GetProcessLog());
    EXPECT_NE(log.back().find(f.logged), std::string::npos) << log.back();
  }
  ASSERT_EQ(chdir(old), 0);
}

// Processes whose parent (or, with group set, whose process group) is given.
std::set<pid_t> Processes(pid_t parent, pid_t group) {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  // If /proc cannot be opened the loop ends at once and the set stays empty.
  while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // Entries that are not processes have no readable stat line and are passed over here.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // The name in brackets may itself hold spaces and brackets, so reading resumes two characters
    // after the last one. From "12 (a) b) S 7 12" the rest is "S 7 12": state S, parent 7, group
    // 12.
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    rest >> state >> ppid >> pgrp;
    // A zombie has already ended and only waits to be collected; counting it would make a stopped
    // command look alive.
    if (state == 'Z') continue;
    if ((group != 0 && pgrp == group) || (group == 0 && ppid == parent)) found.insert(atoi(entry->d_name));
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

// Starts a script that would run for a minute, stops it midway, and checks that both the script
// and the sleep it started disappear.
TEST_F(ActionTree, StopAllEndsARunningCommandAndWhatItStarted) {
  QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  // With a second sleep to come, the shell has to stay and wait for the first, so two processes
  // are there to be ended.
  const std::string script = programs.Script("wait.sh", "sleep 30\nsleep 30");
  ASSERT_FALSE(script.empty());
  KVX_SizeReport* report = engine.GetSizeReport();
  OneResult(report, 5, script, root);
  KVX_SizeActionsCtrl control(nullptr, nullptr, nullptr);
  ASSERT_TRUE(control.ExecuteActions(report));
  std::set<pid_t> children;
  // Waits up to 5 seconds (500 times 10 ms) for the script and its sleep. The child's pid is used
  // as a group id, so this works only if the command leads a process group of its own.
  for (int i = 0; i < 500; ++i) {
    children = Processes(getpid(), 0);
    if (!children.empty() && Processes(0, *children.begin()).size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop also ends when its time is up, so the state it waited for is checked again.
  ASSERT_EQ(children.size(), 1u);
  const pid_t child = *children.begin();
  ASSERT_EQ(Processes(0, child).size(), 2u);
  EXPECT_STREQ(control.GetStatusString(), "Executing Action 1 of 1 ...");
  EXPECT_EQ(control.GetProcessStatus(), KVX_PROC_RUNNING);
  control.StopAll();
  // A run cut short by StopAll ends as completed with errors, not as canceled.
  EXPECT_EQ(control.GetProcessStatus(), KVX_PROC_COMPLETED_ERRORS);
  EXPECT_TRUE(Processes(getpid(), 0).empty());
  // The command itself must be gone when StopAll returns; the rest of its group gets up to 2
  // seconds to vanish.
  for (int i = 0; i < 200 && !Processes(0, child).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Processes(0, child).empty());
}

// Saves the report into an empty folder and loads it back; the 6 files are 1 in root, 2 in small
// and 3 in big. Then it checks that made-up names step around files already there.
TEST_F(ActionTree, ANativeReportIsSavedIntoTheDirectory) {
  const std::string target = dir.Path() + "/reports";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  KVX_SizeReport* report = engine.GetSizeReport();
  OneResult(report, 8, target, root);
  KVX_SizeActionsCtrl control(nullptr, nullptr, nullptr);
  ASSERT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  std::string saved = QvRun("ls '" + target + "'");
  ASSERT_NE(saved.find(".qvr"), std::string::npos);
  // Drops the line end of the ls output. What is left is one file name, because the folder was
  // empty before.
  saved.pop_back();
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(loaded.Load((target + "/" + saved).c_str(), 1, nullptr, &error)) << error;
  EXPECT_EQ(loaded.GetSizeTree()->GetTotalFiles(), 6u);

  // Made-up names never replace a file: with every name of the next minutes
  // taken already (as by a report a second before), the report file and a
  // document saved into a folder each take a free name and the others stay.
  const std::string busy = dir.Path() + "/busy";
  ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
  char document[4096];
  int manage = 0;
  ASSERT_TRUE(KVP_BuildReportFileNameEx2(0, 0, 5, (busy + "/").c_str(), &manage, document, sizeof(document)));
  // The pattern is used only for its length: cutting 20 characters removes the time stamp and
  // extension and leaves the folder and the fixed start of the name.
  const std::string documentHead = std::string(document).substr(0, strlen(document) - strlen("YYYYMMDD_HHMMSS.html"));
  std::set<std::string> taken;
  const time_t now = time(nullptr);
  // Covers 122 seconds, one before now to 120 after, with two names each. Both runs below must
  // fall into this window, or they would find a free name without having to look for one.
  for (time_t second = now - 1; second <= now + 120; ++second) {
    struct tm local;
    localtime_r(&second, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
    for (const std::string& name : {busy + "/Report_" + stamp + ".qvr", documentHead + stamp + ".html"}) {
      ASSERT_TRUE(QvWriteBytes(name, "keep"));
      taken.insert(name);
    }
  }
  OneResult(report, 8, busy, root);
  EXPECT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  OneResult(report, 2, busy + "/", root);
  EXPECT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  std::set<std::string> made;
  // Whatever was not planted was made by the two runs. Keeping only the extensions leaves the
  // choice of the free name open.
  for (const auto& entry : std::filesystem::directory_iterator(busy))
    if (taken.count(entry.path()) == 0) made.insert(entry.path().extension());
  EXPECT_EQ(made, (std::set<std::string>{".html", ".qvr"}));
  for (const std::string& name : taken) EXPECT_TRUE(QvReadBytes(name) == "keep") << name;

  // Types that need what is not there yet fail with a reason, not silently.
  OneResult(report, 17, "ops@example.com", root);
  EXPECT_EQ(Execute(&control, report), KVX_PROC_COMPLETED_ERRORS);
  // Nothing selected: nothing starts.
  report->GetActionsResultList()->GetHead()->GetPayload()->SetProcessStatus(0);
  EXPECT_FALSE(control.ExecuteActions(report));
}

// Mail through the configured server: notifications name the directory,
// sent reports travel as attachments, saved documents land where the value
// points; with notifications off the action fails with that reason.
TEST_F(ActionTree, DocumentsAreSavedAndMailedThroughTheConfiguredServer) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  QvTempHome home;
  QvMailUserConfig mail;
  uint32_t error = 0;
  ASSERT_TRUE(mail.Init(sink.Port(), "server@example.test", &error)) << error;
  KVX_SizeConfigUser& user = mail.user;
  // Declared before control, which is given its address, so that it is destroyed after it.
  std::mutex state;
  KVX_SizeActionsCtrl control(&mail.config, &user, &mail.params);
  control.SetStateLock(&state);
  KVX_SizeReport* report = engine.GetSizeReport();

  const std::string folder = dir.Path() + "/docs";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  OneResult(report, 2, folder + "/", root);
  ASSERT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  EXPECT_NE(QvRun("ls '" + folder + "'").find(".html"), std::string::npos);
  // Without a "/" at the end the value is the file to write; the folder above ended in one and got
  // a made-up name.
  const std::string pdf = folder + "/named.pdf";
  OneResult(report, 10, pdf, root);
  ASSERT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  struct stat st;
  ASSERT_EQ(stat(pdf.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);

  OneResult(report, 0, "html@example.test", root + "/big");
  ASSERT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  OneResult(report, 14, "text@example.test", root);
  ASSERT_EQ(Execute(&control, report), KVX_PROC_COMPLETED);
  const std::vector<std::string> mails = sink.Messages(2, 20000);
  ASSERT_EQ(mails.size(), 2u);
  // The mails are told apart by recipient, so the order in which they arrived does not matter.
  for (const std::string& mail : mails) {
    if (mail.find("html@example.test") != std::string::npos) {
      EXPECT_NE(mail.find("Subject: Disk Space Analysis Action - " + root + "/big"), std::string::npos) << mail;
      EXPECT_NE(mail.find("text/html"), std::string::npos) << mail;
    } else {
      EXPECT_NE(mail.find("text@example.test"), std::string::npos) << mail;
      EXPECT_NE(mail.find("attachment"), std::string::npos) << mail;
      EXPECT_NE(mail.find(".txt"), std::string::npos) << mail;
    }
  }
  // The attachment was made in the private folder and is gone.
  char temp[4096];
  ASSERT_TRUE(KVX_GetTempDir(temp, sizeof(temp)));
  // find prints each regular file below the folder except .owner, so empty output means nothing
  // was left behind.
  EXPECT_EQ(QvRun(std::string("find '") + temp + "' -type f ! -name .owner"), "");

  // control holds a pointer to these settings, so the change has to count for its next run without
  // a new control.
  user.SetEnableEmail(0);
  OneResult(report, 1, "text@example.test", root);
  EXPECT_EQ(Execute(&control, report), KVX_PROC_COMPLETED_ERRORS);
  const std::vector<std::string> log = QvLogLines(report->GetProcessLog());
  EXPECT_NE(log.back().find("E-Mail Notifications are disabled"), std::string::npos) << log.back();
}

}  // namespace
