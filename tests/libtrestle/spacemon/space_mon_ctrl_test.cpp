// The disk space monitoring engine: when an action's condition holds, how
// actions fire, repeat and re-arm, what a failed check does to its monitor,
// and the running engine over real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/mail_config_fixture.h"
#include "common/profile_fixture.h"
#include "common/smtp_sink.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Volumes.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr uint64_t kSecond = KVX_ABS_TIME_PER_SECOND;

KVX_SpaceMonAction MakeAction(uint32_t type, uint32_t value, uint32_t units) {
  KVX_SpaceMonAction action;
  action.SetCondType(type);
  action.SetCondValue(value);
  action.SetCondUnits(units);
  return action;
}

TEST(SpaceMonCondition, HoldsByTypeAndUnits) {
  // 90 GiB used, 10 GiB (10 %) free.
  const uint64_t used = 90 * kGiB, free = 10 * kGiB;
  struct Case {
    uint32_t type, value, units;
    int holds;
  } cases[] = {
      {KVX_SPACE_COND_GREATER, 89, KVX_SPACE_UNITS_GB_USED, 1},
      {KVX_SPACE_COND_GREATER, 90, KVX_SPACE_UNITS_GB_USED, 0},
      {KVX_SPACE_COND_LESS, 10241, KVX_SPACE_UNITS_MB_FREE, 1},
      {KVX_SPACE_COND_LESS, 10240, KVX_SPACE_UNITS_MB_FREE, 0},
      {KVX_SPACE_COND_EQUAL, 10, KVX_SPACE_UNITS_GB_FREE, 1},
      {KVX_SPACE_COND_EQUAL, 92160, KVX_SPACE_UNITS_MB_USED, 1},
      {KVX_SPACE_COND_LESS, 1, KVX_SPACE_UNITS_TB_USED, 1},
      {KVX_SPACE_COND_GREATER, 0, KVX_SPACE_UNITS_TB_FREE, 1},
      {KVX_SPACE_COND_LESS, 11, KVX_SPACE_UNITS_PERCENT_FREE, 1},
      {KVX_SPACE_COND_LESS, 10, KVX_SPACE_UNITS_PERCENT_FREE, 0},
      {KVX_SPACE_COND_EQUAL, 10, KVX_SPACE_UNITS_PERCENT_FREE, 1},
      // Units 0 and unknown units or types never hold.
      {KVX_SPACE_COND_GREATER, 0, 0, 0},
      {KVX_SPACE_COND_LESS, 1000, 8, 0},
      {3, 0, KVX_SPACE_UNITS_GB_USED, 0},
  };
  for (const Case& c : cases) {
    KVX_SpaceMonAction action = MakeAction(c.type, c.value, c.units);
    EXPECT_EQ(KVX_SpaceMonCtrl::IsConditionMet(&action, used, free), c.holds)
        << "type " << c.type << " value " << c.value << " units " << c.units;
  }
  // A disk reporting no size has no free percent.
  KVX_SpaceMonAction percent = MakeAction(KVX_SPACE_COND_LESS, 101, KVX_SPACE_UNITS_PERCENT_FREE);
  EXPECT_EQ(KVX_SpaceMonCtrl::IsConditionMet(&percent, 0, 0), 1);
}

TEST(SpaceMonCondition, RepeatUnits) {
  struct Case {
    uint32_t value, units;
    uint64_t seconds;
  } cases[] = {{30, 0, 30}, {2, 1, 120}, {3, 2, 10800}, {1, 3, 86400}};
  for (const Case& c : cases) {
    KVX_SpaceMonAction action;
    action.SetRepeatTimeValue(c.value);
    action.SetRepeatTimeUnits(c.units);
    EXPECT_EQ(KVX_SpaceMonCtrl::GetRepeatSeconds(&action), c.seconds) << c.units;
  }
}

// A monitor with one action "less than <limit> GB free", report status 4.
struct MonitorFixture {
  KVX_SpaceMon monitor;
  KVX_SpaceMonAction* action = nullptr;
  explicit MonitorFixture(uint32_t limitGb, int repeat = 0, uint32_t repeatSeconds = 0) {
    monitor.SetPath("/data");
    auto* made = new KVX_SpaceMonAction(MakeAction(KVX_SPACE_COND_LESS, limitGb, KVX_SPACE_UNITS_GB_FREE));
    made->SetRepStatus(4);
    made->SetRepStatusString("Low disk space");
    made->SetRepeatAction(repeat);
    made->SetRepeatTimeValue(repeatSeconds);
    made->SetRepeatTimeUnits(0);
    monitor.AddAction(made);
    action = made;
  }
  // Applies a check finding free GiB of 100 at second t; returns how many fired.
  size_t Check(uint64_t freeGb, uint64_t t) { return CheckAt(freeGb, t, t); }
  // The same with the monotonic clock at second steady.
  size_t CheckAt(uint64_t freeGb, uint64_t t, uint64_t steady) {
    tagKVX_SPACE_MON_CHECK check;
    check.ok = 1;
    check.total = 100 * kGiB;
    check.free = freeGb * kGiB;
    check.used = check.total - check.free;
    std::vector<std::unique_ptr<tagKVX_SPACE_MON_OUTPUT>> fired;
    KVX_SpaceMonCtrl::ApplyCheck(&monitor, check, 1000 * kSecond + t * kSecond,
                                 static_cast<int64_t>(1000 * kSecond + steady * kSecond), &fired);
    for (auto& output : fired) {
      EXPECT_EQ(output->action->GetActionId(), action->GetActionId());
      EXPECT_EQ(output->monitor->GetFreeDiskSpace(), freeGb * kGiB);
    }
    return fired.size();
  }
};

TEST(SpaceMonActions, FireOnceThenReArmWhenTheConditionStops) {
  MonitorFixture f(20);
  EXPECT_EQ(f.Check(50, 0), 0u);
  EXPECT_EQ(f.monitor.GetRepStatus(), 1u);
  EXPECT_EQ(f.monitor.GetStatus(), 1u);
  EXPECT_DOUBLE_EQ(f.monitor.GetFreeSpacePercent(), 50.0);

  EXPECT_EQ(f.Check(10, 1), 1u);
  EXPECT_TRUE(f.action->IsTriggered());
  EXPECT_EQ(f.action->GetTriggerCount(), 1u);
  EXPECT_EQ(f.action->GetTriggerTime(), 1001 * kSecond);
  EXPECT_EQ(f.monitor.GetRepStatus(), 4u);
  EXPECT_STREQ(f.monitor.GetStatusString(), "Low disk space");

  // Still holding, no repeat: nothing more, the status stays.
  EXPECT_EQ(f.Check(10, 500), 0u);
  EXPECT_EQ(f.monitor.GetRepStatus(), 4u);

  // Space freed: re-armed and back to normal; the next shortage fires again.
  EXPECT_EQ(f.Check(60, 501), 0u);
  EXPECT_FALSE(f.action->IsTriggered());
  EXPECT_EQ(f.monitor.GetRepStatus(), 1u);
  EXPECT_EQ(f.Check(5, 502), 1u);
  EXPECT_EQ(f.action->GetTriggerCount(), 2u);
}

TEST(SpaceMonActions, RepeatAfterTheRepeatTime) {
  MonitorFixture f(20, 1, 60);
  EXPECT_EQ(f.Check(10, 0), 1u);
  EXPECT_EQ(f.Check(10, 59), 0u);
  EXPECT_EQ(f.Check(10, 60), 1u);
  EXPECT_EQ(f.Check(10, 100), 0u);
  EXPECT_EQ(f.action->GetTriggerCount(), 2u);
  EXPECT_EQ(f.action->GetTriggerTime(), 1060 * kSecond);
}

// The monitor as a restarted server reads it back from its profile.
void Restart(MonitorFixture* f) {
  KVX_ConfigObj stored("SpaceMon");
  ASSERT_EQ(f->monitor.Serialize(&stored, KVX_SPACE_MON_STORED), 1);
  KVX_SpaceMon loaded;
  ASSERT_EQ(loaded.Deserialize(&stored, KVX_SPACE_MON_STORED), 1);
  f->monitor = loaded;
  ASSERT_EQ(f->monitor.GetAction(0, &f->action), 1);
}

TEST(SpaceMonActions, AnAlertSentBeforeARestartIsNotSentAgain) {
  MonitorFixture f(20);
  EXPECT_EQ(f.Check(10, 0), 1u);
  ASSERT_NO_FATAL_FAILURE(Restart(&f));
  EXPECT_EQ(f.monitor.GetRepStatus(), 0u);
  // Still short of space: no second alert, and the status is the alert's.
  EXPECT_EQ(f.Check(10, 1), 0u);
  EXPECT_EQ(f.monitor.GetRepStatus(), 4u);
  EXPECT_STREQ(f.monitor.GetStatusString(), "Low disk space");
  // Space freed, then short again: one re-arm, one new alert, across a restart too.
  EXPECT_EQ(f.Check(60, 2), 0u);
  EXPECT_EQ(f.monitor.GetRepStatus(), 1u);
  ASSERT_NO_FATAL_FAILURE(Restart(&f));
  EXPECT_EQ(f.Check(10, 3), 1u);
  EXPECT_EQ(f.action->GetTriggerCount(), 2u);

  // A repeated alert keeps its time: the next one comes after the repeat time.
  MonitorFixture repeated(20, 1, 60);
  EXPECT_EQ(repeated.Check(10, 0), 1u);
  ASSERT_NO_FATAL_FAILURE(Restart(&repeated));
  EXPECT_EQ(repeated.Check(10, 59), 0u);
  EXPECT_EQ(repeated.Check(10, 60), 1u);
}

// The wall clock steps a day while the monotonic one runs on: a repeat
// waits its time as elapsed, in the process that saw it fire and in one
// that reads back a trigger time a day ahead of its clock.
TEST(SpaceMonActions, ARepeatWaitsElapsedTimeWhateverTheWallClockDoes) {
  constexpr uint64_t kDay = 86400;
  MonitorFixture f(20, 1, 60);
  EXPECT_EQ(f.CheckAt(10, kDay, 0), 1u);
  EXPECT_EQ(f.CheckAt(10, 30, 30), 0u);
  EXPECT_EQ(f.CheckAt(10, 60, 60), 1u);
  EXPECT_EQ(f.action->GetTriggerTime(), 1060 * kSecond);
  // Ahead again: no sooner.
  EXPECT_EQ(f.CheckAt(10, kDay + 100, 100), 0u);
  EXPECT_EQ(f.CheckAt(10, kDay + 120, 120), 1u);
  ASSERT_NO_FATAL_FAILURE(Restart(&f));
  EXPECT_EQ(f.CheckAt(10, 130, 5000), 0u);
  EXPECT_EQ(f.CheckAt(10, 150, 5059), 0u);
  EXPECT_EQ(f.CheckAt(10, 160, 5060), 1u);
  EXPECT_EQ(f.action->GetTriggerCount(), 4u);
}

TEST(SpaceMonActions, FailedChecksReportAndDisableAtTheMaximum) {
  for (int autoDisable : {0, 1}) {
    MonitorFixture f(20);
    f.monitor.SetAutoDisable(autoDisable);
    f.monitor.SetMaxErrorCount(2);
    EXPECT_EQ(f.Check(50, 0), 0u);
    tagKVX_SPACE_MON_CHECK failed;
    failed.error = ENOENT;
    std::vector<std::unique_ptr<tagKVX_SPACE_MON_OUTPUT>> fired;
    KVX_SpaceMonCtrl::ApplyCheck(&f.monitor, failed, 2000 * kSecond, &fired);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(f.monitor.GetRepStatus(), 5u);
    EXPECT_NE(std::string(f.monitor.GetStatusString()), "");
    EXPECT_EQ(f.monitor.GetErrorCount(), 1u);
    EXPECT_EQ(f.monitor.IsEnabled(), 1);
    KVX_SpaceMonCtrl::ApplyCheck(&f.monitor, failed, 2001 * kSecond, &fired);
    EXPECT_EQ(f.monitor.GetErrorCount(), 2u);
    EXPECT_EQ(f.monitor.IsEnabled(), autoDisable ? 0 : 1) << autoDisable;
    if (autoDisable) {
      EXPECT_EQ(f.monitor.GetStatus(), 10u);
    }
  }
}

TEST(SpaceMonEmail, HtmlEscapesAndTextDoesNot) {
  KVX_SpaceMon monitor;
  monitor.SetPath("/srv/<a&b>");
  monitor.SetTotalDiskSpace(100 * kGiB);
  monitor.SetFreeDiskSpace(25 * kGiB);
  monitor.SetFreeSpacePercent(25.0);
  KVX_SpaceMonAction action;
  std::string subject, body;
  int html = -1;
  action.SetEmailFormat(0);
  KVX_SpaceMonCtrl::BuildEmail(&monitor, &action, &subject, &body, &html);
  EXPECT_EQ(subject, "Disk Space Monitor - /srv/<a&b>");
  EXPECT_EQ(html, 1);
  EXPECT_NE(body.find("/srv/&lt;a&amp;b&gt;"), std::string::npos) << body;
  EXPECT_EQ(body.find("<a&b>"), std::string::npos) << body;
  EXPECT_NE(body.find("25.00 %"), std::string::npos) << body;

  action.SetEmailFormat(1);
  KVX_SpaceMonCtrl::BuildEmail(&monitor, &action, &subject, &body, &html);
  EXPECT_EQ(html, 0);
  EXPECT_NE(body.find("Path: /srv/<a&b>"), std::string::npos) << body;
  EXPECT_NE(body.find("Free Percent: 25.00 %"), std::string::npos) << body;

  // The percent to the hundredth, not df's whole number with decimals: 70.74
  // % free of what users hold and may write (the blocks kept for root are in
  // neither).
  monitor.SetTotalDiskSpace(10500);
  monitor.SetUsedDiskSpace(2926);
  monitor.SetFreeDiskSpace(7074);
  monitor.SetFreeSpacePercent(70);
  KVX_SpaceMonCtrl::BuildEmail(&monitor, &action, &subject, &body, &html);
  EXPECT_NE(body.find("Free Percent: 70.74 %"), std::string::npos) << body;
}

// ---- the running engine

// Counts the command actions it is asked to run.
class CountingCtrl : public KVX_SpaceMonCtrl {
 public:
  using KVX_SpaceMonCtrl::KVX_SpaceMonCtrl;
  ~CountingCtrl() override { StopAll(); }
  int ExecuteCommand(KVX_SpaceMon*, KVX_SpaceMonAction* action) override {
    std::lock_guard<std::mutex> hold(lock);
    named.push_back(action->GetCommandName());
    return 1;
  }
  int ExecuteDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction*) override {
    std::lock_guard<std::mutex> hold(lock);
    defaults.push_back(monitor->GetPath());
    return 1;
  }
  size_t Named() {
    std::lock_guard<std::mutex> hold(lock);
    return named.size();
  }
  size_t Defaults() {
    std::lock_guard<std::mutex> hold(lock);
    return defaults.size();
  }
  std::mutex lock;
  std::vector<std::string> named, defaults;
};

bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 20000) {
  for (uint32_t waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Adds a monitor of path checked every second with one action; its id.
uint32_t AddMonitor(KVX_SpaceMonList* list, const std::string& path, uint32_t commandType, uint32_t maxErrors = 0) {
  KVX_SpaceMon monitor;
  monitor.SetPath(path.c_str());
  monitor.SetFrequency(1);
  monitor.SetAutoDisable(maxErrors != 0 ? 1 : 0);
  monitor.SetMaxErrorCount(maxErrors);
  auto* action = new KVX_SpaceMonAction(MakeAction(KVX_SPACE_COND_LESS, 101, KVX_SPACE_UNITS_PERCENT_FREE));
  action->SetExecuteCommand(1);
  action->SetCommandType(commandType);
  action->SetCommandName("Nightly");
  monitor.AddAction(action);
  KVX_ConfigObj object("SpaceMon");
  monitor.Serialize(&object, 0);
  uint32_t id = KVX_NO_ID;
  list->AddMonitorA(&object, &id);
  return id;
}

struct MonitorState {
  uint32_t status = 0, repStatus = 0, errors = 0;
  int enabled = 0;
  uint64_t total = 0;
};

MonitorState Read(std::mutex* lock, KVX_SpaceMonList* list, uint32_t id) {
  std::lock_guard<std::mutex> hold(*lock);
  MonitorState state;
  KVX_SpaceMon* monitor = nullptr;
  if (!list->GetMonitor(id, &monitor)) return state;
  state.status = monitor->GetStatus();
  state.repStatus = monitor->GetRepStatus();
  state.errors = monitor->GetErrorCount();
  state.enabled = monitor->IsEnabled();
  state.total = monitor->GetTotalDiskSpace();
  return state;
}

TEST(SpaceMonEngine, ChecksFolderFiresActionsAndDisablesAMissingPath) {
  QvTempHome home;
  const std::string folder = home.File("watched");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  KVX_SpaceMonList list;
  std::mutex state;
  const uint32_t named = AddMonitor(&list, folder, KVX_SPACE_CMD_NAMED);
  const uint32_t byDefault = AddMonitor(&list, folder + "/", KVX_SPACE_CMD_DEFAULT);
  const uint32_t missing = AddMonitor(&list, home.File("gone"), KVX_SPACE_CMD_NAMED, 2);
  CountingCtrl engine(nullptr, nullptr, &list, &state);
  ASSERT_TRUE(engine.IsConstructed());
  ASSERT_TRUE(engine.StartProcess(2, 1, 1));
  EXPECT_FALSE(engine.StartProcess(1, 1, 1));

  ASSERT_TRUE(WaitUntil([&] { return engine.Named() >= 1 && engine.Defaults() >= 1; }));
  MonitorState checked = Read(&state, &list, named);
  EXPECT_EQ(checked.status, 1u);
  EXPECT_GT(checked.total, 0u);
  EXPECT_EQ(checked.repStatus, 4u);

  // The missing path fails each second and is disabled at its second error.
  ASSERT_TRUE(WaitUntil([&] { return Read(&state, &list, missing).enabled == 0; }));
  MonitorState failed = Read(&state, &list, missing);
  EXPECT_EQ(failed.repStatus, 5u);
  EXPECT_EQ(failed.status, 10u);
  EXPECT_EQ(failed.errors, 2u);

  // Still holding and no repeat: each action ran once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(engine.Named(), 1u);
  EXPECT_EQ(engine.Defaults(), 1u);
  EXPECT_EQ(Read(&state, &list, byDefault).status, 1u);

  // A deleted monitor is dropped, and the engine starts again after a stop.
  {
    std::lock_guard<std::mutex> hold(state);
    list.DeleteMonitorA(named);
  }
  EXPECT_EQ(engine.StopAll(), 1);
  EXPECT_FALSE(engine.IsRunning());
  ASSERT_TRUE(engine.StartProcess(1, 1, 0));
  EXPECT_TRUE(engine.IsRunning());
  EXPECT_EQ(engine.StopAll(), 1);
}

TEST(SpaceMonEngine, EmailActionsReachTheMailServerInTheirFormat) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  QvTempHome home;
  QvMailUserConfig mail;
  uint32_t error = 0;
  ASSERT_TRUE(mail.Init(sink.Port(), "monitor@example.test", &error)) << error;
  KVX_SizeConfigUser& user = mail.user;
  const std::string folder = home.File("mail<&>");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  KVX_SpaceMonList* list = user.GetSpaceMonitors();
  for (uint32_t format : {0u, 1u}) {
    const uint32_t id = AddMonitor(list, folder, KVX_SPACE_CMD_NAMED);
    KVX_SpaceMon* monitor = nullptr;
    KVX_SpaceMonAction* action = nullptr;
    ASSERT_TRUE(list->GetMonitor(id, &monitor));
    ASSERT_TRUE(monitor->GetActionList()->GetHeadItem(&action));
    action->SetExecuteCommand(0);
    action->SetSendEmail(1);
    action->SetEmailFormat(format);
    action->SetEmailAddress(format == 0 ? "html@example.test" : "text@example.test");
  }
  std::mutex state;
  CountingCtrl engine(&mail.config, &user, list, &state);
  ASSERT_TRUE(engine.StartProcess(1, 1, 1));
  std::vector<std::string> mails = sink.Messages(2, 20000);
  engine.StopAll();
  ASSERT_EQ(mails.size(), 2u);
  int html = 0, text = 0;
  for (std::string mail : mails) {
    // Bodies travel quoted-printable: join the soft line breaks.
    for (const char* soft : {"=\r\n", "=\n"})
      for (size_t at = mail.find(soft); at != std::string::npos; at = mail.find(soft, at)) mail.erase(at, strlen(soft));
    EXPECT_NE(mail.find("Subject: Disk Space Monitor - " + folder), std::string::npos) << mail;
    EXPECT_EQ(engine.Named(), 0u);
    if (mail.find("html@example.test") != std::string::npos) {
      ++html;
      EXPECT_NE(mail.find("mail&lt;&amp;&gt;"), std::string::npos) << mail;
    } else if (mail.find("text@example.test") != std::string::npos) {
      ++text;
      EXPECT_NE(mail.find("Path: " + folder), std::string::npos) << mail;
    }
  }
  EXPECT_EQ(html, 1);
  EXPECT_EQ(text, 1);
}

}  // namespace

// ---- used and free space as df counts them

TEST(DiskSpace, PercentRoundsUpAsDfDoes) {
  struct Case {
    uint64_t used, available;
    uint32_t usedPercent, freePercent;
  } cases[] = {
      {0, 0, 0, 0},       {0, 100, 0, 100},  {1, 999, 1, 99},  {50, 50, 50, 50},
      {501, 499, 51, 49}, {100, 0, 100, 0},  {UINT64_MAX / 2, UINT64_MAX / 2, 50, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVX_DiskUsedPercent(c.used, c.available), c.usedPercent) << c.used << " " << c.available;
    EXPECT_EQ(KVX_DiskFreePercent(c.used, c.available), c.freePercent) << c.used << " " << c.available;
  }
}

// An ext4 image with 5 % reserved blocks, loop-mounted in a folder of its own.
class ReservedBlocksDisk {
 public:
  ReservedBlocksDisk() {
    std::string pattern = "/tmp/qv-reserved-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_dir = pattern;
    m_mount = m_dir + "/mnt";
    const std::string image = m_dir + "/disk.img";
    const std::string make = "truncate -s 64M " + image + " && mkfs.ext4 -q -F -m 5 " + image +
                             " >/dev/null 2>&1 && mkdir " + m_mount + " && mount -o loop " + image + " " +
                             m_mount + " >/dev/null 2>&1";
    m_mounted = system(make.c_str()) == 0;
  }
  ~ReservedBlocksDisk() {
    if (m_mounted) (void)!system(("umount " + m_mount).c_str());
    if (!m_dir.empty()) (void)!system(("rm -rf " + m_dir).c_str());
  }
  bool Mounted() const { return m_mounted; }
  const std::string& Mount() const { return m_mount; }

 private:
  std::string m_dir, m_mount;
  bool m_mounted = false;
};

// One line of df's own numbers: used and available bytes and the use percent.
bool DfNumbers(const std::string& path, uint64_t* used, uint64_t* available, uint32_t* percent) {
  FILE* out = popen(("df -B1 --output=used,avail,pcent " + path + " | tail -n 1").c_str(), "r");
  if (out == nullptr) return false;
  unsigned long long u = 0, a = 0;
  unsigned p = 0;
  const bool read = fscanf(out, "%llu %llu %u%%", &u, &a, &p) == 3;
  pclose(out);
  *used = u, *available = a, *percent = p;
  return read;
}

TEST(DiskSpace, MonitorAndVolumesAgreeWithStatvfsAndDfOnReservedBlocks) {
  ReservedBlocksDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no loop mount here";
  // Some 8 MB of data, so that used is more than the file system's own.
  ASSERT_EQ(system(("head -c 8000000 /dev/urandom > " + disk.Mount() + "/data && sync").c_str()), 0);
  struct statvfs info = {};
  ASSERT_EQ(statvfs(disk.Mount().c_str(), &info), 0);
  const uint64_t unit = info.f_frsize;
  const uint64_t total = info.f_blocks * unit;
  const uint64_t used = (info.f_blocks - info.f_bfree) * unit;
  const uint64_t available = info.f_bavail * unit;
  // The reserved blocks are neither: total - free would count them as used.
  ASSERT_LT(used + available, total);

  const tagKVX_SPACE_MON_CHECK check = KVX_SpaceMonCtrl::CheckPath(disk.Mount().c_str());
  ASSERT_EQ(check.ok, 1);
  EXPECT_EQ(check.total, total);
  EXPECT_EQ(check.used, used);
  EXPECT_EQ(check.free, available);

  std::vector<tagKVX_DISK_VOLUME> volumes;
  uint32_t error = 0;
  ASSERT_EQ(KVX_ReadDiskVolumes(&volumes, &error), 1);
  const tagKVX_DISK_VOLUME* volume = nullptr;
  for (const tagKVX_DISK_VOLUME& each : volumes)
    if (disk.Mount() == each.path) volume = &each;
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->totalDiskSpace, total);
  EXPECT_EQ(volume->usedDiskSpace, used);
  EXPECT_EQ(volume->freeDiskSpace, available);

  KVX_SpaceMon monitor;
  monitor.SetPath(disk.Mount().c_str());
  KVX_SpaceMonCtrl::ApplyCheck(&monitor, check, 1000 * kSecond, nullptr);
  EXPECT_EQ(monitor.GetUsedDiskSpace(), used);
  EXPECT_EQ(monitor.GetFreeDiskSpace(), available);

  uint64_t dfUsed = 0, dfAvailable = 0;
  uint32_t dfPercent = 0;
  ASSERT_TRUE(DfNumbers(disk.Mount(), &dfUsed, &dfAvailable, &dfPercent));
  EXPECT_EQ(dfUsed, used);
  EXPECT_EQ(dfAvailable, available);
  EXPECT_EQ(KVX_DiskUsedPercent(used, available), dfPercent);
  EXPECT_DOUBLE_EQ(monitor.GetFreeSpacePercent(), 100.0 - dfPercent);
  // A free percent condition judges the same percent the user sees.
  KVX_SpaceMonAction above = MakeAction(KVX_SPACE_COND_LESS, 100 - dfPercent + 1, KVX_SPACE_UNITS_PERCENT_FREE);
  KVX_SpaceMonAction at = MakeAction(KVX_SPACE_COND_LESS, 100 - dfPercent, KVX_SPACE_UNITS_PERCENT_FREE);
  EXPECT_EQ(KVX_SpaceMonCtrl::IsConditionMet(&above, check.used, check.free), 1);
  EXPECT_EQ(KVX_SpaceMonCtrl::IsConditionMet(&at, check.used, check.free), 0);
}
