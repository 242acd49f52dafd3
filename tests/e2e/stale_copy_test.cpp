// Two windows on one object, as two people at once would: a copy read before
// another change is refused whole when sent back (the window reads again),
// so a deleted account never comes back and a folder another added stays;
// and a command name is one command's at every door, older data with two of
// a name started by its id alone.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/command_action.h"
#include "common/loopback_port.h"
#include "common/make_tree.h"
#include "job_server.h"
#include "web_forms.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

constexpr uint32_t kAddEditCommands = 128 | 256;

KVX_SpaceMonAction* FirstAction(KVX_SpaceMon* monitor) {
  auto* item = monitor->GetActionList()->GetHead();
  return item != nullptr ? item->GetPayload() : nullptr;
}

// The id of the first monitor the server holds (KVX_NO_ID for none).
uint32_t FirstMonitorId(KVX_QuorvellaInterface* client) {
  KVX_SpaceMonList monitors;
  if (!client->GetSpaceMonitorList(&monitors, 0) || monitors.GetHead() == nullptr) return KVX_NO_ID;
  return monitors.GetHead()->GetPayload()->GetMonitorId();
}

// One field of an object taken out.
void Drop(KVX_ConfigObj* object, const char* name) {
  KVX_Field* field = nullptr;
  if (object->GetFieldByName(name, &field) && object->RemoveField(name)) field->Destroy();
}

class StaleCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Older data: two commands of one name, stored before names were kept apart.
    ASSERT_TRUE(QvSeedCommands({{"twin", {"/tmp"}}, {"twin", {"/var"}}}, nullptr));
    ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
    m_window = m_server.Login();
    m_other = m_server.Login();
    ASSERT_NE(m_window, nullptr);
    ASSERT_NE(m_other, nullptr);
  }

  bool HasUser(const char* name) {
    KVP_Config config(135);
    KVX_SizeConfigUser user(&config, nullptr);
    return m_other->GetUserConfig(&config, &user) == 1 && user.GetUserList()->IsUserExists(name);
  }

  AdminServer m_server;
  std::unique_ptr<KVX_QuorvellaInterface> m_window, m_other;
};

TEST_F(StaleCopies, AConfigurationReadBeforeAnAccountWasDeletedDoesNotBringItBack) {
  uint32_t userId = 0;
  ASSERT_EQ(m_other->AddUser("leaver", "Leaver-password-1", 256, &userId), 1);
  KVP_Config config(135);
  KVX_SizeConfigUser options(&config, nullptr);
  // The window reads the configuration; another deletes the account.
  ASSERT_EQ(m_window->GetUserConfig(&config, &options), 1);
  ASSERT_EQ(m_other->DeleteUser("leaver"), 1);
  // OK pressed with nothing changed: refused, said, the account stays deleted.
  EXPECT_EQ(m_window->SetUserConfig(&options, KVX_CFG_PARTS_OPTIONS_DIALOG), 0);
  EXPECT_NE(m_window->GetRefusalReason().find("the server configuration was changed elsewhere"), std::string::npos)
      << m_window->GetRefusalReason();
  EXPECT_FALSE(HasUser("leaver"));
  EXPECT_EQ(m_server.Login("leaver", "Leaver-password-1"), nullptr);
  // Read again, the same save is taken.
  ASSERT_EQ(m_window->GetUserConfig(&config, &options), 1);
  EXPECT_EQ(m_window->SetUserConfig(&options, KVX_CFG_PARTS_OPTIONS_DIALOG), 1) << m_window->GetRefusalReason();
  EXPECT_FALSE(HasUser("leaver"));
}

TEST_F(StaleCopies, ACommandReadBeforeAnotherChangeOfItIsRefusedWhole) {
  uint32_t id = 0;
  ASSERT_EQ(m_window->AddCommand("edited", &id), 1);
  KVX_SizeCommand held(nullptr);
  ASSERT_EQ(m_window->GetCommand(id, &held), 1);
  KVX_SizeCommand other(nullptr);
  ASSERT_EQ(m_other->GetCommand(id, &other), 1);
  ASSERT_TRUE(other.AddExcludeDir("/tmp/added-meanwhile"));
  ASSERT_EQ(m_other->SetCommand(id, &other), 1) << m_other->GetRefusalReason();
  held.SetReportTitle("Only the title");
  EXPECT_EQ(m_window->SetCommand(id, &held), 0);
  EXPECT_NE(m_window->GetRefusalReason().find("was changed elsewhere after this window read it"), std::string::npos)
      << m_window->GetRefusalReason();
  KVX_SizeCommand now(nullptr);
  ASSERT_EQ(m_other->GetCommand(id, &now), 1);
  EXPECT_EQ(now.GetExcludeDirs()->GetFieldCount(), 1u);
  EXPECT_STRNE(now.GetReportTitle(), "Only the title");
  // A command read after the change saves; a run of it changes nothing that refuses.
  ASSERT_EQ(m_window->GetCommand(id, &held), 1);
  held.SetReportTitle("Only the title");
  EXPECT_EQ(m_window->SetCommand(id, &held), 1) << m_window->GetRefusalReason();
  ASSERT_EQ(m_other->GetCommand(id, &now), 1);
  EXPECT_EQ(now.GetExcludeDirs()->GetFieldCount(), 1u);
}

// The two whole lists a client sends back: a copy read before another's
// change is refused in words and the change stays; one read after it, or
// one that says no mark (a file, an older client), is taken.
TEST_F(StaleCopies, AWholeListReadBeforeAnotherChangeIsRefusedAndTheChangeStays) {
  KVX_NetShareList heldShares, otherShares, nowShares;
  KVX_SearchRuleSet heldRules(nullptr), otherRules(nullptr), nowRules(nullptr);
  auto addShare = [](KVX_NetShareList* list, const char* name) {
    auto* share = new KVX_NetShareInfo();
    share->SetShareName(name);
    if (list->AddShare(share)) return true;
    share->Destroy();
    return false;
  };
  const struct {
    const char* list;
    std::function<int(KVX_QuorvellaInterface*)> readHeld, readOther, readNow;
    std::function<bool(const char*)> changeHeld, changeOther;
    std::function<int(KVX_QuorvellaInterface*)> sendHeld, sendOther;
    std::function<bool(const char*)> holds;
    std::function<void()> forgetMark;
    const char* refusal;
  } lists[] = {
      {"custom rules", [&](auto* c) { return c->GetCustomRules(&heldRules); },
       [&](auto* c) { return c->GetCustomRules(&otherRules); }, [&](auto* c) { return c->GetCustomRules(&nowRules); },
       [&](const char* n) { return heldRules.AddRuleList(n, nullptr, nullptr) == 1; },
       [&](const char* n) { return otherRules.AddRuleList(n, nullptr, nullptr) == 1; },
       [&](auto* c) { return c->SetCustomRules(&heldRules); }, [&](auto* c) { return c->SetCustomRules(&otherRules); },
       [&](const char* n) { return nowRules.IsRuleListExists(n) == 1; }, [&] { heldRules.SetReadMark(""); },
       "the custom rules were changed elsewhere"},
      {"network shares", [&](auto* c) { return c->GetNetShareList(&heldShares); },
       [&](auto* c) { return c->GetNetShareList(&otherShares); },
       [&](auto* c) { return c->GetNetShareList(&nowShares); },
       [&](const char* n) { return addShare(&heldShares, n); }, [&](const char* n) { return addShare(&otherShares, n); },
       [&](auto* c) { return c->SetNetShareList(&heldShares); }, [&](auto* c) { return c->SetNetShareList(&otherShares); },
       [&](const char* n) { return nowShares.IsShareExists(n) == 1; }, [&] { heldShares.SetReadMark(""); },
       "the network shares were changed elsewhere"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.list);
    ASSERT_EQ(l.readHeld(m_window.get()), 1);
    ASSERT_EQ(l.readOther(m_other.get()), 1);
    ASSERT_TRUE(l.changeOther("//other/added"));
    ASSERT_EQ(l.sendOther(m_other.get()), 1) << m_other->GetRefusalReason();
    ASSERT_TRUE(l.changeHeld("//window/added"));
    EXPECT_EQ(l.sendHeld(m_window.get()), 0);
    EXPECT_NE(m_window->GetRefusalReason().find(l.refusal), std::string::npos) << m_window->GetRefusalReason();
    EXPECT_TRUE(m_window->IsStaleCopyRefused());
    ASSERT_EQ(l.readNow(m_other.get()), 1);
    EXPECT_TRUE(l.holds("//other/added"));
    EXPECT_FALSE(l.holds("//window/added"));
    // Read again, the window's change is taken with the other's.
    ASSERT_EQ(l.readHeld(m_window.get()), 1);
    ASSERT_TRUE(l.changeHeld("//window/added"));
    EXPECT_EQ(l.sendHeld(m_window.get()), 1) << m_window->GetRefusalReason();
    ASSERT_EQ(l.readNow(m_other.get()), 1);
    EXPECT_TRUE(l.holds("//other/added") && l.holds("//window/added"));
    // Sent again, its mark is older than its own save; a list that says no
    // mark (a file, an older client) is taken as before.
    EXPECT_EQ(l.sendHeld(m_window.get()), 0);
    l.forgetMark();
    EXPECT_EQ(l.sendHeld(m_window.get()), 1) << m_window->GetRefusalReason();
  }
}

TEST_F(StaleCopies, ACommandNameIsOneCommandsAtEveryDoor) {
  uint32_t nightly = 0, mine = 0, copy = 0;
  ASSERT_EQ(m_window->AddCommand("nightly", &nightly), 1);
  ASSERT_EQ(m_window->AddUser("operator", "Operator-password-1", kAddEditCommands, &copy), 1);
  auto account = m_server.Login("operator", "Operator-password-1");
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->AddCommand("mine", &mine), 1);
  KVX_SizeCommand set(nullptr);
  ASSERT_EQ(account->GetCommand(mine, &set), 1);
  set.SetName("nightly");
  const struct {
    const char* door;
    std::function<int()> act;
  } doors[] = {
      {"add", [&] { return account->AddCommand("nightly", &copy); }},
      {"rename", [&] { return account->RenameCommand(mine, "nightly"); }},
      {"copy", [&] { return account->CopyCommand(mine, "nightly", &copy); }},
      {"set", [&] { return account->SetCommand(mine, &set); }},
      {"rename, administrator", [&] { return m_window->RenameCommand(mine, "nightly"); }},
  };
  for (const auto& door : doors) {
    SCOPED_TRACE(door.door);
    EXPECT_EQ(door.act(), 0);
  }
  EXPECT_NE(account->GetRefusalReason().find("another command has that name"), std::string::npos)
      << account->GetRefusalReason();
  uint32_t status = 0, found = 0;
  ASSERT_EQ(m_window->GetCommandInfoByName("nightly", &found, &status), 1);
  EXPECT_EQ(found, nightly);
  // A refused rename is not logged as made.
  EXPECT_EQ(m_server.Process().Output().find("Rename Command: 'mine' to 'nightly'"), std::string::npos);

  // Two of a name from older data: by name, neither; by id, each.
  EXPECT_EQ(m_window->GetCommandInfoByName("twin", &found, &status), 0);
  EXPECT_NE(m_window->GetRefusalReason().find("2 commands have the name \"twin\""), std::string::npos)
      << m_window->GetRefusalReason();
  uint32_t index = 0, twin = KVX_NO_ID;
  char name[KVX_NAME_SIZE] = "";
  ASSERT_EQ(m_window->GetCommandInfo(index, &twin, name, &status), 1);
  ASSERT_STREQ(name, "twin");
  EXPECT_EQ(m_window->RenameCommand(twin, "twin one"), 1) << m_window->GetRefusalReason();
  ASSERT_EQ(m_window->GetCommandInfoByName("twin", &found, &status), 1);
  EXPECT_NE(found, twin);
}

// A command name that reads as another's (its case, a blank at its end, a
// letter of another script drawn alike) is refused at every door that names
// a command, by the judge that refuses such account names; a name that is
// only close ("nightly2") is taken.
TEST_F(StaleCopies, ACommandNameThatReadsAsAnothersIsRefusedAtEveryDoor) {
  uint32_t nightly = 0, mine = 0, made = 0, userId = 0;
  ASSERT_EQ(m_window->AddCommand("nightly", &nightly), 1);
  ASSERT_EQ(m_window->AddUser("operator", "Operator-password-1", kAddEditCommands, &userId), 1);
  auto account = m_server.Login("operator", "Operator-password-1");
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->AddCommand("mine", &mine), 1);
  const struct {
    const char* name;
    const char* said;
  } names[] = {{"NIGHTLY", "reads as the command \"nightly\""},
               {"nightly ", "reads as the command \"nightly\""},
               {"nightl\xD1\x83", "looks like the command \"nightly\""}};  // a Cyrillic u
  for (const auto& name : names) {
    KVX_SizeCommand set(nullptr);
    ASSERT_EQ(account->GetCommand(mine, &set), 1);
    set.SetName(name.name);
    const struct {
      const char* door;
      KVX_QuorvellaInterface* client;
      std::function<int()> act;
    } doors[] = {
        {"add", account.get(), [&] { return account->AddCommand(name.name, &made); }},
        {"rename", account.get(), [&] { return account->RenameCommand(mine, name.name); }},
        {"copy", account.get(), [&] { return account->CopyCommand(mine, name.name, &made); }},
        {"set", account.get(), [&] { return account->SetCommand(mine, &set); }},
        {"add, administrator", m_window.get(), [&] { return m_window->AddCommand(name.name, &made); }},
    };
    for (const auto& door : doors) {
      SCOPED_TRACE(std::string(door.door) + " \"" + name.name + "\"");
      EXPECT_EQ(door.act(), 0);
      EXPECT_NE(door.client->GetRefusalReason().find(std::string("command name \"") + name.name +
                                                     "\" is refused: it " + name.said),
                std::string::npos)
          << door.client->GetRefusalReason();
    }
  }
  uint32_t status = 0, found = 0;
  ASSERT_EQ(m_window->GetCommandInfoByName("mine", &found, &status), 1);
  EXPECT_EQ(found, mine);
  EXPECT_EQ(account->RenameCommand(mine, "nightly2"), 1) << account->GetRefusalReason();
}

// Every window that reads an object at open and sends it whole at OK (the
// job, monitor and batch windows; an account as a script reads and returns
// it): a copy read before another's change of the object is refused in
// words and that change stays; one read after it is taken.
TEST_F(StaleCopies, AJobMonitorBatchOrAccountReadBeforeAnotherChangeIsRefusedAndTheChangeStays) {
  uint32_t c1 = 0, c2 = 0, userId = 0;
  ASSERT_EQ(m_window->AddCommand("jobc1", &c1), 1);
  ASSERT_EQ(m_window->AddCommand("jobc2", &c2), 1);
  KVX_PeriodicJob job("j1");
  job.SetTimeUnits(KVX_JOB_MINUTES);
  job.SetTimeValue(30);
  job.AddCommand(c1);
  ASSERT_EQ(m_window->AddPeriodicJob("j1", &job), 1) << m_window->GetRefusalReason();
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* listed = nullptr;
  ASSERT_EQ(m_window->GetPeriodicJobs(&jobs), 1);
  ASSERT_EQ(jobs.GetJobA("j1", &listed), 1);
  const uint32_t jobId = listed->GetJobId();
  KVX_SpaceMon monitor = QvStartingMonitor(nullptr, "outside@example.com");
  monitor.SetEnabled(0);
  ASSERT_EQ(m_window->AddSpaceMonitor(&monitor), 1) << m_window->GetRefusalReason();
  const uint32_t monitorId = FirstMonitorId(m_window.get());
  ASSERT_NE(monitorId, KVX_NO_ID);
  const std::string rootOnly = m_server.Home().File("root-only");
  ASSERT_TRUE(QvMakeTree(rootOnly, 1, 1));
  KVX_BatchCommand batch("wb");
  batch.AddCommand(c1, "jobc1");
  KVX_BatchHost* host = nullptr;
  ASSERT_TRUE(batch.AddHost("localhost", &host));
  ASSERT_TRUE(host->AddShare(rootOnly.c_str()));
  ASSERT_EQ(m_window->AddBatchCommand("wb", &batch), 1) << m_window->GetRefusalReason();
  ASSERT_EQ(m_window->AddUser("revoked", "Revoked-password-1", 256 | 128, &userId), 1);

  KVX_PeriodicJob heldJob, otherJob, nowJob;
  KVX_SpaceMon heldMonitor, otherMonitor, nowMonitor;
  KVX_BatchCommand heldBatch, otherBatch, nowBatch;
  KVX_ConfigObj *heldUser = nullptr, *otherUser = nullptr, *nowUser = nullptr;
  auto forget = [](KVX_ConfigObj** object) {
    if (*object != nullptr) (*object)->Destroy();
    *object = nullptr;
  };
  auto bits = [&](KVX_ConfigObj* user) {
    uint32_t value = 0;
    return user != nullptr && user->GetField("Permissions", &value) ? value : 0xFFFFFFFFu;
  };
  const struct {
    const char* door;
    std::function<int(KVX_QuorvellaInterface*, int)> read;  // 0 held, 1 other, 2 now
    std::function<void()> changeOther;
    std::function<int(KVX_QuorvellaInterface*, int)> send;  // 0 held, 1 other
    std::function<bool()> otherChangeStays;
  } doors[] = {
      {"periodic job",
       [&](auto* c, int which) {
         KVX_PeriodicJob* into[] = {&heldJob, &otherJob, &nowJob};
         *into[which] = KVX_PeriodicJob();
         return c->GetPeriodicJob(jobId, into[which]);
       },
       [&] {
         otherJob.SetEnabled(0);
         otherJob.DeleteAllCommands();
         otherJob.AddCommand(c2);
       },
       [&](auto* c, int which) { return c->SetPeriodicJob(jobId, which == 0 ? &heldJob : &otherJob); },
       [&] { return !nowJob.IsEnabled() && nowJob.IsCommandScheduled(c2) && !nowJob.IsCommandScheduled(c1); }},
      {"space monitor",
       [&](auto* c, int which) {
         KVX_SpaceMon* into[] = {&heldMonitor, &otherMonitor, &nowMonitor};
         return c->GetSpaceMonitor(monitorId, 0, into[which]);
       },
       [&] {
         FirstAction(&otherMonitor)->SetSendEmail(0);
         FirstAction(&otherMonitor)->SetEmailAddress("");
       },
       [&](auto* c, int which) { return c->SetSpaceMonitor(monitorId, which == 0 ? &heldMonitor : &otherMonitor); },
       [&] { return FirstAction(&nowMonitor) != nullptr && FirstAction(&nowMonitor)->GetEmailAddress()[0] == 0; }},
      {"batch command",
       [&](auto* c, int which) {
         KVX_BatchCommand* into[] = {&heldBatch, &otherBatch, &nowBatch};
         return c->GetBatchCommand("wb", into[which]);
       },
       [&] {
         KVX_BatchHost* first = otherBatch.GetHostList()->GetHead()->GetPayload();
         first->GetShareList()->Clear();
         first->AddShare("/tmp");
       },
       [&](auto* c, int which) { return c->SetBatchCommand("wb", which == 0 ? &heldBatch : &otherBatch); },
       [&] {
         auto* first = nowBatch.GetHostList()->GetHead();
         return first != nullptr && first->GetPayload()->GetShareList()->GetHead() != nullptr &&
                std::string(first->GetPayload()->GetShareList()->GetHead()->GetName()) == "/tmp";
       }},
      {"account",
       [&](auto* c, int which) {
         KVX_ConfigObj** into[] = {&heldUser, &otherUser, &nowUser};
         forget(into[which]);
         return c->GetUserObj("revoked", into[which]);
       },
       [&] {
         Drop(otherUser, "Permissions");
         otherUser->AddField("Permissions", static_cast<uint32_t>(0), 0);
       },
       [&](auto* c, int which) {
         KVX_ConfigObj* user = which == 0 ? heldUser : otherUser;
         // Returned as it was read, with a new password.
         if (which == 0) {
           Drop(user, "Password");
           user->AddField("Password", "Revoked-password-2", 0);
         }
         return c->SetUserObj("revoked", user);
       },
       [&] { return bits(nowUser) == 0; }},
  };
  for (const auto& d : doors) {
    SCOPED_TRACE(d.door);
    ASSERT_EQ(d.read(m_window.get(), 0), 1) << m_window->GetRefusalReason();
    ASSERT_EQ(d.read(m_other.get(), 1), 1) << m_other->GetRefusalReason();
    d.changeOther();
    ASSERT_EQ(d.send(m_other.get(), 1), 1) << m_other->GetRefusalReason();
    // Sent back with nothing changed (a new password for the account).
    EXPECT_EQ(d.send(m_window.get(), 0), 0);
    EXPECT_NE(m_window->GetRefusalReason().find("was changed elsewhere after this window read it, and nothing was "
                                                "saved"),
              std::string::npos)
        << m_window->GetRefusalReason();
    EXPECT_TRUE(m_window->IsStaleCopyRefused());
    ASSERT_EQ(d.read(m_other.get(), 2), 1);
    EXPECT_TRUE(d.otherChangeStays());
    // Read again, the window's save is taken and the change stays.
    ASSERT_EQ(d.read(m_window.get(), 0), 1);
    EXPECT_EQ(d.send(m_window.get(), 0), 1) << m_window->GetRefusalReason();
    ASSERT_EQ(d.read(m_other.get(), 2), 1);
    EXPECT_TRUE(d.otherChangeStays());
  }
  EXPECT_EQ(m_server.Login("revoked", "Revoked-password-2") != nullptr, true);
  for (KVX_ConfigObj** object : {&heldUser, &otherUser, &nowUser}) forget(object);
}

// A peer that returns each object as it read it (a script), changed, is
// judged at every save by what it read then: the server serves no object
// with a mark a peer sent before, so no later save is refused for it.
TEST_F(StaleCopies, AnObjectReturnedAsReadIsTakenAtEverySave) {
  uint32_t commandId = 0;
  ASSERT_EQ(m_window->AddCommand("returned", &commandId), 1);
  KVX_PeriodicJob job("jr");
  job.SetTimeUnits(KVX_JOB_MINUTES);
  job.SetTimeValue(30);
  job.AddCommand(commandId);
  ASSERT_EQ(m_window->AddPeriodicJob("jr", &job), 1) << m_window->GetRefusalReason();
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* listed = nullptr;
  ASSERT_EQ(m_window->GetPeriodicJobs(&jobs), 1);
  ASSERT_EQ(jobs.GetJobA("jr", &listed), 1);
  const uint32_t jobId = listed->GetJobId();
  KVX_SpaceMon monitor = QvStartingMonitor(nullptr);
  monitor.SetEnabled(0);
  ASSERT_EQ(m_window->AddSpaceMonitor(&monitor), 1) << m_window->GetRefusalReason();
  const uint32_t monitorId = FirstMonitorId(m_window.get());
  KVX_BatchCommand batch("br");
  batch.AddCommand(commandId, "returned");
  KVX_BatchHost* host = nullptr;
  ASSERT_TRUE(batch.AddHost("localhost", &host));
  ASSERT_TRUE(host->AddShare("/tmp"));
  ASSERT_EQ(m_window->AddBatchCommand("br", &batch), 1) << m_window->GetRefusalReason();
  // Each door: the object as served, and the number field each save steps.
  const struct {
    const char* door;
    const char* field;
    std::function<int(KVX_ConfigObj**)> get;
    std::function<int(KVX_ConfigObj*)> set;
  } doors[] = {
      {"command", KVX_KEY_FILES_PER_DIR, [&](KVX_ConfigObj** o) { return m_other->GetCommandObj(commandId, o); },
       [&](KVX_ConfigObj* o) { return m_other->SetCommandObj(commandId, o); }},
      {"periodic job", "TimeValue", [&](KVX_ConfigObj** o) { return m_other->GetPeriodicJobObj(jobId, o); },
       [&](KVX_ConfigObj* o) { return m_other->SetPeriodicJobObj(jobId, o); }},
      {"space monitor", "MaxErrorCount",
       [&](KVX_ConfigObj** o) { return m_other->GetSpaceMonitorObj(monitorId, 0, o); },
       [&](KVX_ConfigObj* o) { return m_other->SetSpaceMonitorObj(monitorId, o); }},
      {"batch command", "ProcessMode", [&](KVX_ConfigObj** o) { return m_other->GetBatchCommandObj("br", o); },
       [&](KVX_ConfigObj* o) { return m_other->SetBatchCommandObj("br", o); }},
  };
  for (const auto& door : doors) {
    for (int save = 0; save < 3; ++save) {
      SCOPED_TRACE(std::string(door.door) + ", save " + std::to_string(save + 1));
      KVX_ConfigObj* read = nullptr;
      ASSERT_EQ(door.get(&read), 1) << m_other->GetRefusalReason();
      ASSERT_NE(read, nullptr);
      std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)> owned(read, [](KVX_ConfigObj* o) { o->Destroy(); });
      EXPECT_FALSE(read->IsFieldExists(KVX_KEY_BASED_ON_MARK));
      uint32_t value = 0;
      ASSERT_TRUE(read->GetField(door.field, &value));
      Drop(read, door.field);
      // A batch's mode is 0 or 1; the other fields take the next number.
      read->AddField(door.field, std::string(door.field) == "ProcessMode" ? value ^ 1u : value + 1, 0);
      EXPECT_EQ(door.set(read), 1) << m_other->GetRefusalReason();
    }
  }
}

// A login that is not shown a command's actions is given a mark of what it
// sees: a hidden action's new value leaves its mark as it was (nothing to
// test a guess against); a change it sees gives a new one.
TEST_F(StaleCopies, AMarkCoversOnlyWhatItsReaderSees) {
  uint32_t id = 0, userId = 0;
  ASSERT_EQ(m_window->AddCommand("hidden", &id), 1);
  KVX_SizeCommand command(nullptr);
  ASSERT_EQ(m_window->GetCommand(id, &command), 1);
  ASSERT_TRUE(QvAddAction(&command, 2, "/var/lib/token-123.html"));
  ASSERT_EQ(m_window->SetCommand(id, &command), 1) << m_window->GetRefusalReason();
  ASSERT_EQ(m_window->AddUser("viewer", "Viewer-password-1", 0, &userId), 1);
  auto viewer = m_server.Login("viewer", "Viewer-password-1");
  ASSERT_NE(viewer, nullptr);
  auto marks = [&] {
    KVX_SizeCommand seen(nullptr), whole(nullptr);
    if (viewer->GetCommand(id, &seen) != 1 || m_window->GetCommand(id, &whole) != 1)
      return std::make_pair(std::string("?"), std::string("?"));
    EXPECT_EQ(seen.GetActionList()->Count(), 0u);
    return std::make_pair(seen.GetReadMark(), whole.GetReadMark());
  };
  const auto before = marks();
  ASSERT_FALSE(before.first.empty());
  EXPECT_NE(before.first, before.second);
  ASSERT_EQ(m_window->GetCommand(id, &command), 1);
  KVX_SizeAction* action = command.GetActionList()->GetHead()->GetPayload();
  action->SetActionValue("/var/lib/token-124.html");
  ASSERT_EQ(m_window->SetCommand(id, &command), 1) << m_window->GetRefusalReason();
  const auto hiddenChanged = marks();
  EXPECT_EQ(hiddenChanged.first, before.first);
  EXPECT_NE(hiddenChanged.second, before.second);
  ASSERT_EQ(m_window->GetCommand(id, &command), 1);
  command.SetReportTitle("Seen by all");
  ASSERT_EQ(m_window->SetCommand(id, &command), 1) << m_window->GetRefusalReason();
  EXPECT_NE(marks().first, before.first);
}

// The configuration a script (or an older client) reads and returns as it
// read it carries this server's identity and the counter it was read at:
// judged as a window's copy; an account deleted meanwhile stays deleted.
TEST_F(StaleCopies, AConfigurationReturnedAsReadIsJudgedByTheCounterItCarries) {
  uint32_t userId = 0;
  ASSERT_EQ(m_other->AddUser("leaver", "Leaver-password-1", 256, &userId), 1);
  KVX_ConfigObj* read = nullptr;
  ASSERT_EQ(m_window->GetUserConfig(&read), 1);
  ASSERT_NE(read, nullptr);
  std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)> held(read, [](KVX_ConfigObj* o) { o->Destroy(); });
  ASSERT_EQ(m_other->DeleteUser("leaver"), 1);
  EXPECT_EQ(m_window->SetUserConfig(held.get(), KVX_CFG_PARTS_OPTIONS_DIALOG), 0);
  EXPECT_TRUE(m_window->IsStaleCopyRefused()) << m_window->GetRefusalReason();
  EXPECT_FALSE(HasUser("leaver"));
  // Read again, it is taken.
  KVX_ConfigObj* again = nullptr;
  ASSERT_EQ(m_window->GetUserConfig(&again), 1);
  held.reset(again);
  EXPECT_EQ(m_window->SetUserConfig(held.get(), KVX_CFG_PARTS_OPTIONS_DIALOG), 1) << m_window->GetRefusalReason();
}

// A batch and a monitor's "run command named" start their command by id:
// after its owner renames it, a command another account adds under the old
// name is not started; after a delete, the batch says so and starts nothing.
// The monitor here was stored by name (as an older profile holds it) and is
// tied to the command's id when the server reads it.
TEST(StartsById, ARenameFreesNoNameABatchOrMonitorStartsBy) {
  AdminServer server;
  const std::string tree = server.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"daily", {tree}}, {"weekly", {tree}}}, &ids, [](KVX_SizeConfigUser* user) {
    KVX_SpaceMon monitor = QvStartingMonitor("daily");
    monitor.SetEnabled(0);
    KVX_ConfigObj object("SpaceMon");
    monitor.Serialize(&object, KVX_SPACE_MON_DEFINITION);
    Drop(&object, "MonitorId");
    user->GetSpaceMonitors()->AddMonitorA(&object);
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  KVX_BatchCommand batch("wb");
  batch.AddCommand(ids.at("weekly"), "weekly");
  KVX_BatchHost* host = nullptr;
  ASSERT_TRUE(batch.AddHost("localhost", &host));
  ASSERT_TRUE(host->AddShare(tree.c_str()));
  ASSERT_EQ(admin->AddBatchCommand("wb", &batch), 1) << admin->GetRefusalReason();
  ASSERT_EQ(admin->RenameCommand(ids.at("weekly"), "weekly-old"), 1) << admin->GetRefusalReason();
  ASSERT_EQ(admin->RenameCommand(ids.at("daily"), "daily-old"), 1) << admin->GetRefusalReason();
  uint32_t userId = 0, squatted = 0;
  ASSERT_EQ(admin->AddUser("squat", "Squat-password-1", kAddEditCommands, &userId), 1);
  auto squat = server.Login("squat", "Squat-password-1");
  ASSERT_NE(squat, nullptr);
  ASSERT_EQ(squat->AddCommand("weekly", &squatted), 1) << squat->GetRefusalReason();
  ASSERT_EQ(squat->AddCommand("daily", &squatted), 1) << squat->GetRefusalReason();

  // The batch shows and runs his renamed command.
  KVX_BatchCommand shown;
  ASSERT_EQ(admin->GetBatchCommand("wb", &shown), 1);
  ASSERT_NE(shown.GetCommandList()->GetHead(), nullptr);
  EXPECT_STREQ(shown.GetCommandList()->GetHead()->GetName(), "weekly-old");
  KVX_BatchTaskList tasks;
  ASSERT_EQ(admin->StartBatchCommand("wb", &tasks), 1);
  ASSERT_EQ(tasks.Count(), 1u);
  EXPECT_EQ(tasks.GetHead()->GetPayload()->GetParentCommandId(), ids.at("weekly"));
  EXPECT_STREQ(tasks.GetHead()->GetPayload()->GetParentCommandName(), "weekly-old");

  // The monitor shows and starts his renamed command too.
  const uint32_t monitorId = FirstMonitorId(admin.get());
  KVX_SpaceMon monitor;
  ASSERT_EQ(admin->GetSpaceMonitor(monitorId, 0, &monitor), 1);
  ASSERT_NE(FirstAction(&monitor), nullptr);
  EXPECT_STREQ(FirstAction(&monitor)->GetCommandName(), "daily-old");
  EXPECT_EQ(FirstAction(&monitor)->GetCommandId(), ids.at("daily"));
  ASSERT_EQ(admin->EnableSpaceMonitor(monitorId, 1), 1);
  ASSERT_TRUE(server.Process().WaitFor("Start Command: daily-old")) << server.Process().Output();
  EXPECT_FALSE(QvHas(server.Process().Output(), "Start Command: daily\n")) << server.Process().Output();
  EXPECT_FALSE(QvHas(server.Process().Output(), "Start Command: weekly - ")) << server.Process().Output();

  // Deleted, his command leaves the batch saying so, and squat's is not run.
  ASSERT_TRUE(QvWaitUntil([&] {
    uint32_t session = 0, process = 0, changed = 0, submitted = 0, completed = 0, errors = 0;
    return admin->GetBatchCommandStatus("wb", &session, &process, &changed, &submitted, &completed, &errors) == 1 &&
           process != 11;
  }));
  ASSERT_EQ(admin->DeleteCommand(ids.at("weekly")), 1) << admin->GetRefusalReason();
  ASSERT_EQ(admin->StartBatchCommand("wb", &tasks), 1);
  EXPECT_EQ(tasks.Count(), 0u);
  // (Named as the batch was last saved.)
  EXPECT_TRUE(server.Process().WaitFor("batch command \"wb\": the command it names, \"weekly\" (id " +
                                       std::to_string(ids.at("weekly")) + "), was deleted"))
      << server.Process().Output();
}

// The administrator's save of an account's batch that changes only its mode
// leaves its commands and shares the account's: its runs read as the
// account over them, not as his. A share he changes is his.
TEST(StartsById, ASaveOfTheModeLendsAnAccountsBatchNothing) {
  AdminServer server;
  const std::string tree = server.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 1, 2));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t userId = 0, mine = 0;
  ASSERT_EQ(admin->AddUser("batcher", "Batcher-password-1", kAddEditCommands | 1024, &userId), 1);
  auto batcher = server.Login("batcher", "Batcher-password-1");
  ASSERT_NE(batcher, nullptr);
  ASSERT_EQ(batcher->AddCommand("mine", &mine), 1) << batcher->GetRefusalReason();
  KVX_BatchCommand batch("theirs");
  batch.AddCommand(mine, "mine");
  KVX_BatchHost* host = nullptr;
  ASSERT_TRUE(batch.AddHost("localhost", &host));
  ASSERT_TRUE(host->AddShare(tree.c_str()));
  ASSERT_EQ(batcher->AddBatchCommand("theirs", &batch), 1) << batcher->GetRefusalReason();
  KVX_BatchCommand his;
  ASSERT_EQ(admin->GetBatchCommand("theirs", &his), 1);
  his.SetProcessMode(1);
  ASSERT_EQ(admin->SetBatchCommand("theirs", &his), 1) << admin->GetRefusalReason();
  KVX_BatchCommand now;
  ASSERT_EQ(admin->GetBatchCommand("theirs", &now), 1);
  EXPECT_EQ(now.GetProcessMode(), 1u);
  EXPECT_STREQ(now.GetSetBy(), "batcher");
  EXPECT_EQ(now.IsSetByAdministrator(), 0);
  EXPECT_STREQ(now.GetSharesSetBy(), "batcher");
  EXPECT_EQ(now.IsSharesSetByAdministrator(), 0);
  // A share he sets is his; the commands stay the account's.
  now.GetHostList()->GetHead()->GetPayload()->AddShare("/tmp");
  ASSERT_EQ(admin->SetBatchCommand("theirs", &now), 1) << admin->GetRefusalReason();
  ASSERT_EQ(admin->GetBatchCommand("theirs", &now), 1);
  EXPECT_EQ(now.IsSharesSetByAdministrator(), 1);
  EXPECT_STREQ(now.GetSetBy(), "batcher");
}

// The mark a settings page was shown with ("" for none).
std::string FormMarkOf(const std::string& page) {
  const std::string field = "name='based_on' value='";
  const size_t at = page.find(field);
  if (at == std::string::npos) return std::string();
  const size_t from = at + field.size();
  return page.substr(from, page.find('\'', from) - from);
}

// The web's settings forms post every field: one read before another
// window changed those settings is refused in words and the other change
// stays (the SMTP page saved for its port alone, the Advanced Options page
// for a count); one read after it is taken, and one without a mark (an
// older page) as before.
TEST(StaleForms, ASettingsFormReadBeforeAnotherChangeIsRefusedAndTheChangeStays) {
  AdminServer server;
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  QvWebForms web(webPort);
  ASSERT_TRUE(web.LogIn());
  uint32_t status = 0;
  ASSERT_EQ(admin->SetupSmtpServer("127.0.0.2", "", "", "qv@qv.test", 25, 0, 0, 0, 0, &status), 1);
  auto stored = [&](std::string* server, uint32_t* port, uint32_t* files) {
    KVP_Config config(135);
    KVX_SizeConfigUser user(&config, nullptr);
    if (admin->GetUserConfig(&config, &user) != 1) return false;
    *server = user.GetEmailServer();
    *port = user.GetEmailServerPort();
    *files = user.GetMaxReportFiles();
    return true;
  };
  const struct {
    const char* page;
    std::function<void()> changeElsewhere;
    std::string fields;
    const char* refusal;
    std::function<bool(const std::string&, uint32_t, uint32_t)> otherStays, saved;
  } forms[] = {
      {"setup_smtp",
       [&] { ASSERT_EQ(admin->SetupSmtpServer("127.0.0.1", "", "", "qv@qv.test", 25, 0, 0, 0, 0, &status), 1); },
       "smtp_enable=on&smtp_server=127.0.0.2&smtp_port=2525&smtp_connect_mode=0&smtp_email_address=qv%40qv.test",
       "the SMTP settings were changed elsewhere",
       [](const std::string& host, uint32_t port, uint32_t) { return host == "127.0.0.1" && port == 25; },
       [](const std::string& host, uint32_t port, uint32_t) { return host == "127.0.0.2" && port == 2525; }},
      {"server_options",
       [&] {
         KVP_Config config(135);
         KVX_SizeConfigUser user(&config, nullptr);
         ASSERT_EQ(admin->GetUserConfig(&config, &user), 1);
         user.SetMaxReportFiles(77);
         ASSERT_EQ(admin->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG), 1) << admin->GetRefusalReason();
       },
       "max_report_files=55", "the advanced server options were changed elsewhere",
       [](const std::string&, uint32_t, uint32_t files) { return files == 77; },
       [](const std::string&, uint32_t, uint32_t files) { return files == 55; }},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.page);
    const std::string mark = FormMarkOf(web.Get(f.page, ""));
    ASSERT_FALSE(mark.empty());
    f.changeElsewhere();
    const std::string refused = web.Post(f.page, "", "based_on=" + mark + "&" + f.fields);
    EXPECT_TRUE(QvHas(refused, f.refusal)) << refused;
    std::string host;
    uint32_t port = 0, files = 0;
    ASSERT_TRUE(stored(&host, &port, &files));
    EXPECT_TRUE(f.otherStays(host, port, files)) << host << " " << port << " " << files;
    // Read again, the same post is taken.
    const std::string fresh = FormMarkOf(web.Get(f.page, ""));
    const std::string taken = web.Post(f.page, "", "based_on=" + fresh + "&" + f.fields);
    EXPECT_FALSE(QvHas(taken, "changed elsewhere")) << taken;
    ASSERT_TRUE(stored(&host, &port, &files));
    EXPECT_TRUE(f.saved(host, port, files)) << host << " " << port << " " << files;
  }
}

// What a command's actions name (a program, a file, an address) goes only to
// a login that may edit commands, as the web's action pages.
TEST_F(StaleCopies, ACommandsActionsGoOnlyToLoginsThatMayEditCommands) {
  uint32_t id = 0, userId = 0;
  ASSERT_EQ(m_window->AddCommand("acted", &id), 1);
  KVX_SizeCommand command(nullptr);
  ASSERT_EQ(m_window->GetCommand(id, &command), 1);
  ASSERT_TRUE(QvAddAction(&command, 2, "/var/lib/acted-report.html"));
  ASSERT_EQ(m_window->SetCommand(id, &command), 1) << m_window->GetRefusalReason();
  for (const auto& [name, bits, actions] :
       std::vector<std::tuple<const char*, uint32_t, uint32_t>>{{"viewer", 0u, 0u}, {"editor", 256u, 1u}}) {
    SCOPED_TRACE(name);
    const std::string password = std::string(name) + "-password-1";
    ASSERT_EQ(m_window->AddUser(name, password.c_str(), bits, &userId), 1);
    auto login = m_server.Login(name, password.c_str());
    ASSERT_NE(login, nullptr);
    KVX_SizeCommand read(nullptr);
    ASSERT_EQ(login->GetCommand(id, &read), 1);
    EXPECT_EQ(read.GetActionList()->Count(), actions);
  }
}

}  // namespace
