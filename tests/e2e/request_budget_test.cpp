// What requests hold on a real server beyond their bytes: an account with
// no permission sends whole requests of four million empty fields (within
// the frame and field bounds), and holds requests half-sent on many
// connections, while the administrator saves his configuration. What the
// fields decode to is drawn on the server's request budget before they are
// made, an account holds only its share of it, the administrators keep
// room, and the log names the account that holds it.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/hostile_peer.h"
#include "common/net_raw_peer.h"
#include "e2e/request_frames.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"

namespace {

// A request of fields empty leaves, as the codec writes them.
std::string EmptyFieldsRequest(uint32_t sequence, uint64_t fields) {
  auto encode = [](int children) {
    KVX_ConfigObj data;
    for (int i = 0; i < children; ++i) {
      KVX_Field* leaf = nullptr;
      data.AddField("", &leaf, 1, 0);
    }
    return NetEncode(data);
  };
  const std::string none = encode(0);
  const std::string leaf = encode(1).substr(none.size());
  std::string payload = none;
  payload.replace(payload.rfind('0'), 1, std::to_string(fields));
  payload.reserve(payload.size() + leaf.size() * fields);
  for (uint64_t i = 0; i < fields; ++i) payload += leaf;
  return NetRawFrame(sequence, KVX_NETCTL_MESSAGE, "GetStatus", payload);
}

}  // namespace

TEST(RequestBudget, WhatWholeRequestsDecodeToStaysWithinTheBudget) {
  AdminServer server;
  ASSERT_TRUE(server.Start());
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t userId = 0;
  ASSERT_TRUE(admin->AddUser("nobody", "nobody password 1", 0, &userId));
  const std::string request = EmptyFieldsRequest(100, 4000000);
  const uint64_t before = QvProcStatus(server.Process().Pid(), "VmHWM");
  // Four connections of the account, each sending its whole request.
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (int i = 0; i < 4; ++i) {
    peers.push_back(std::make_unique<QvHostilePeer>());
    ASSERT_TRUE(peers.back()->Open("127.0.0.1", server.Port()));
    ASSERT_TRUE(peers.back()->Login("nobody", "nobody password 1"));
  }
  for (auto& peer : peers) ASSERT_TRUE(peer->Send(request, 60000));
  std::string frame, reason;
  for (auto& peer : peers) {
    ASSERT_TRUE(peer->ReadFrame(&frame, 120000));
    EXPECT_EQ(QvAnswerOf(frame, &reason), "ERR");
    EXPECT_TRUE(QvHas(reason, "the server holds the most request bytes")) << reason;
  }
  // Far below the gigabytes the fields would take, with the sanitizer's
  // own cost of each allocation counted.
  EXPECT_LT(QvProcStatus(server.Process().Pid(), "VmHWM"), before + (640u << 10));
  EXPECT_TRUE(server.Process().WaitFor("(account nobody) refused")) << server.Process().Output();
  EXPECT_NE(server.Login(), nullptr);
}

TEST(RequestBudget, AnAccountHoldsItsShareAndTheAdministratorKeepsRoom) {
  AdminServer server;
  ASSERT_TRUE(QvSetFrameBudget(16));
  ASSERT_TRUE(server.Start());
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t userId = 0;
  ASSERT_TRUE(admin->AddUser("holder", "holder password 1", 0, &userId));
  // Six connections of the account each hold all but the last byte of a
  // 3 MB request: its share (a quarter, 4 MiB) holds one of them.
  const std::string held = QvPaddedRequest(100, 3000 * 1000);
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (int i = 0; i < 6; ++i) {
    peers.push_back(std::make_unique<QvHostilePeer>());
    ASSERT_TRUE(peers.back()->Open("127.0.0.1", server.Port()));
    ASSERT_TRUE(peers.back()->Login("holder", "holder password 1"));
    ASSERT_TRUE(peers.back()->Send(held.substr(0, held.size() - 1), 60000));
  }
  // The administrator's save of the same size goes through meanwhile.
  QvHostilePeer own;
  ASSERT_TRUE(own.Open("127.0.0.1", server.Port()));
  ASSERT_TRUE(own.Login(kQvAdminUser, kQvAdminPassword));
  ASSERT_TRUE(own.Send(QvPaddedRequest(200, 3000 * 1000), 60000));
  std::string frame, reason;
  ASSERT_TRUE(own.ReadFrame(&frame, 60000));
  EXPECT_EQ(QvAnswerOf(frame, &reason), "OK") << reason;
  // Once whole, one of the account's requests is served, the others are
  // told why, and the log names the account that held the budget.
  int served = 0;
  for (auto& peer : peers) {
    ASSERT_TRUE(peer->Send(held.substr(held.size() - 1)));
    ASSERT_TRUE(peer->ReadFrame(&frame, 60000));
    if (QvAnswerOf(frame, &reason) == "OK") ++served;
    else EXPECT_TRUE(QvHas(reason, "the server holds the most request bytes")) << reason;
  }
  EXPECT_LE(served, 1);
  EXPECT_TRUE(server.Process().WaitFor("(account holder) refused")) << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("the account holding the most is holder")) << server.Process().Output();
}

// The operator's door to the budgets: the administrator's product
// configuration sent back changed (SetProductConfig), saved at once and in
// use from the server's next start.
TEST(RequestBudget, TheBudgetsAreSetThroughTheProductConfigurationAndHoldFromTheNextStart) {
  AdminServer server;
  ASSERT_TRUE(server.Start());
  uint32_t userId = 0;
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    ASSERT_TRUE(admin->AddUser("sender", "sender password 1", 0, &userId));
    KVP_Config product(KVP_PRODUCT_TYPE);
    ASSERT_TRUE(admin->GetProductConfig(&product));
    product.SetFrameBudgetMiB(4);
    product.SetReportMemoryMiB(64);
    ASSERT_TRUE(admin->SetProductConfig(&product));
  }
  // A request of 2 MB whole from an account: within the budget in use
  // (256 MiB), past its share (a quarter) of the one set.
  struct Case {
    const char* what;
    const char* answer;
  } const cases[] = {{"before the restart", "OK"}, {"after the restart", "ERR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.answer) == "ERR") {
      server.Process().Signal(SIGTERM);
      ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
      ASSERT_TRUE(server.Start()) << server.Process().Output();
    }
    QvHostilePeer peer;
    ASSERT_TRUE(peer.Open("127.0.0.1", server.Port()));
    ASSERT_TRUE(peer.Login("sender", "sender password 1"));
    ASSERT_TRUE(peer.Send(QvPaddedRequest(300, 2000 * 1000), 60000));
    std::string frame, reason;
    ASSERT_TRUE(peer.ReadFrame(&frame, 60000));
    EXPECT_EQ(QvAnswerOf(frame, &reason), c.answer) << reason;
    if (std::string(c.answer) == "ERR") {
      EXPECT_TRUE(QvHas(reason, "(4 MiB)")) << reason;
    }
  }
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  KVP_Config product(KVP_PRODUCT_TYPE);
  ASSERT_TRUE(admin->GetProductConfig(&product));
  EXPECT_EQ(product.GetFrameBudgetMiB(), 4u);
  EXPECT_EQ(product.GetReportMemoryMiB(), 64u);
}
