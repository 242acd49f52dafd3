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
#include "common/command_action.h"
#include "job_server.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

constexpr uint32_t kAddEditCommands = 128 | 256;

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
