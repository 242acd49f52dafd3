// What one account's request may cost the real server: a command of 200,000
// rules from an account holding "Edit Commands" alone is refused at once by
// name while the administrator logs in and lists the commands with the real
// tool; and the unfinished requests of all connections together stay within
// the server's frame budget, the one that finds it spent told so.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/hostile_peer.h"
#include "common/net_raw_peer.h"
#include "common/stored_rules.h"
#include "e2e/request_frames.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"

namespace {

constexpr const char* kEditor = "editor";
constexpr const char* kEditorPassword = "Editor-secret 7";
constexpr uint32_t kEditCommands = 256;

// The command's object as the server sent it, its rules replaced by leaves
// "File Name equals nameK" rules.
bool ReplaceRules(KVX_ConfigObj* command, uint64_t leaves) {
  KVX_Field* old = nullptr;
  if (command->GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && command->RemoveField(KVX_KEY_SEARCH_RULES))
    old->Destroy();
  KVX_ConfigObj* rules = command->AddConfigObj(KVX_KEY_SEARCH_RULES);
  return rules != nullptr && QvFillStoredRules(rules, leaves);
}

// Rules of the command as the server holds it (-1 when it cannot be read).
int64_t RulesOf(KVX_QuorvellaInterface* client, uint32_t commandId) {
  KVX_ConfigObj* object = nullptr;
  if (!client->GetCommandObj(commandId, &object) || object == nullptr) return -1;
  int64_t count = 0;
  KVX_ConfigObj* list = nullptr;
  KVX_ConfigObj* rules = nullptr;
  if (object->GetConfigObj(KVX_KEY_SEARCH_RULES, &list) && list->GetConfigObj("Rules", &rules))
    for (KVX_Field* field = rules->GetHead(); field != nullptr; field = field->GetNext()) ++count;
  object->Destroy();
  return count;
}

}  // namespace

TEST(RequestBounds, AnOversizedCommandIsRefusedAtOnceWhileTheAdministratorIsServed) {
  AdminServer server;
  ASSERT_TRUE(server.Start());
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t userId = 0, commandId = 0;
  ASSERT_TRUE(admin->AddUser(kEditor, kEditorPassword, kEditCommands, &userId));
  ASSERT_TRUE(admin->AddCommand("big", &commandId));
  auto editor = server.Login(kEditor, kEditorPassword);
  ASSERT_NE(editor, nullptr);

  struct Case {
    uint64_t rules;
    bool taken;
  } const cases[] = {{4096, true}, {200000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    KVX_ConfigObj* command = nullptr;
    ASSERT_TRUE(editor->GetCommandObj(commandId, &command));
    std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)> owned(command, [](KVX_ConfigObj* o) { o->Destroy(); });
    ASSERT_TRUE(ReplaceRules(command, c.rules));

    // The editor's request goes out on its own thread; the administrator
    // logs in and lists the commands once it is on its way, and is served
    // whatever the request costs.
    KVX_Event sending(1, 0);
    int result = -1;
    std::string reason;
    std::thread request([&] {
      sending.Set();
      result = editor->SetCommandObj(commandId, command);
      reason = editor->GetRefusalReason();
    });
    ASSERT_EQ(sending.Wait(60000), KVX_WAIT_OK);
    auto second = server.Login();
    const QvToolRun listed =
        QvRunTool(server.Home().Path(), {"-server_show_commands", "-host", "127.0.0.1", "-port",
                                         std::to_string(server.Port()), "-user", kQvAdminUser, "-password_file",
                                         QvPasswordFile(server.Home().Path(), kQvAdminPassword), "-accept_new_server"});
    request.join();
    EXPECT_NE(second, nullptr) << "the administrator's login";
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("big"), std::string::npos) << listed.out;
    if (c.taken) {
      EXPECT_EQ(result, 1) << reason;
      EXPECT_EQ(RulesOf(admin.get(), commandId), 4096);
      continue;
    }
    EXPECT_EQ(result, 0);
    // Its answer came while the server is still free: the administrator logs
    // in again right after it, as he does before any request.
    EXPECT_NE(server.Login(), nullptr) << "the administrator's login after the refusal";
    // Its two million fields are more than the account's share of the
    // request budget decodes: refused before they are made, with the reason.
    EXPECT_EQ(reason.rfind("the server holds the most request bytes", 0), 0u) << reason;
    // Nothing of it was kept, and the log names the account.
    EXPECT_EQ(RulesOf(admin.get(), commandId), 4096);
    EXPECT_TRUE(server.Process().WaitFor("request SetCommandObj from 127.0.0.1"));
    EXPECT_TRUE(server.Process().WaitFor("(account editor) refused"));
  }
}

TEST(RequestBounds, UnfinishedRequestsOfAllConnectionsStayWithinTheirBudget) {
  AdminServer server;
  // A budget of 4 MiB: two requests of 2 MiB fit, a third does not.
  ASSERT_TRUE(QvSetFrameBudget(4));
  ASSERT_TRUE(server.Start());
  // Two requests of 3 MB: either fits the budget of 4 MiB, both together do not.
  const std::string request = QvPaddedRequest(100, 3000 * 1000);
  ASSERT_GT(request.size(), 3000u * 1000u);
  // Two connections of the administrator (no account's own bound holds
  // them back) each send all of their request but the last byte: together
  // they cannot fit, so at least one grew past the budget and was read
  // past, not held, whatever order the server read them in. (Both may be:
  // each can find the budget spent by the other's growth at that moment.)
  QvHostilePeer peers[2];
  for (QvHostilePeer& peer : peers) {
    ASSERT_TRUE(peer.Open("127.0.0.1", server.Port()));
    ASSERT_TRUE(peer.Login(kQvAdminUser, kQvAdminPassword));
  }
  for (QvHostilePeer& peer : peers) ASSERT_TRUE(peer.Send(request.substr(0, request.size() - 1), 60000));
  // Once whole, one read past is told so; one held is served.
  const std::string spent = "the server holds the most request bytes it takes from all its connections together "
                            "(4 MiB): the request was not read; try again once the others' requests are done";
  std::string frame, reason;
  std::vector<int> refused;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(peers[i].Send(request.substr(request.size() - 1)));
    ASSERT_TRUE(peers[i].ReadFrame(&frame, 60000));
    const std::string answer = QvAnswerOf(frame, &reason);
    if (answer == "OK") continue;
    EXPECT_EQ(answer, "ERR");
    EXPECT_EQ(reason, spent);
    refused.push_back(i);
  }
  ASSERT_FALSE(refused.empty()) << "two requests of 3 MB were held within a budget of 4 MiB";
  EXPECT_TRUE(server.Process().WaitFor("refused: the requests being received from all connections hold the "
                                       "server's budget of 4 MiB"));
  // The budget was given back with each request's end: a refused one now goes through.
  for (const int i : refused) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(peers[i].Send(request, 60000));
    ASSERT_TRUE(peers[i].ReadFrame(&frame, 60000));
    EXPECT_EQ(QvAnswerOf(frame, &reason), "OK") << reason;
  }
  // Small requests never draw on it: a login and a status all along.
  auto client = server.Login();
  EXPECT_NE(client, nullptr);
}
