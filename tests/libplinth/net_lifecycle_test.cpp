// The listening server's life: connection events in order, many clients at
// once, and a shutdown that ends every connection and joins its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/net_echo_server.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace {

// Drives client transports against an in-process echo server and judges it by its journal of
// events and its agent count. EchoTag makes one round trip and succeeds when the reply carries the
// tag just sent, so an answer that belongs to another request counts as a failure. The server's
// threads write the journal and change the count while a test runs, so the tests first bring
// things to a known point, with WaitIdle, a latch or StopAll, and then compare.
bool EchoTag(KVX_NetTransport* client, uint32_t tag) {
  KVX_NetMessage request;
  KVX_NetMessage reply;
  request.Init("Echo");
  request.GetData()->AddField("Tag", tag, 0);
  uint32_t got = 0;
  return NetCall(client, &request, &reply) && reply.GetData()->GetField("Tag", &got) && got == tag;
}

class NetLifecycle : public ::testing::Test {
 protected:
  // A fixture member, so it exists before a test's servers and clients are made and goes after
  // they are destroyed.
  QvTempHome m_home;
};

TEST_F(NetLifecycle, ConnectComesBeforeTheRequestsAndDisconnectAfterThem) {
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  for (int round = 0; round < 3; ++round) {
    KVX_NetTransport client(nullptr);
    ASSERT_TRUE(NetConnect(&client, server.GetListenPort()));
    EXPECT_TRUE(EchoTag(&client, 1));
    EXPECT_TRUE(EchoTag(&client, 2));
  }
  // The last client has closed its end, but the server may not have journalled that disconnect
  // yet.
  ASSERT_TRUE(server.WaitIdle());

  // Grouped by the id after the last space, so "Echo 7" is filed as "Echo" under "7". One round's
  // disconnect may be logged after the next round's connect; order is checked within a connection.
  std::map<std::string, std::vector<std::string>> byConnection;
  for (const std::string& line : server.Journal()) {
    size_t space = line.rfind(' ');
    byConnection[line.substr(space + 1)].push_back(line.substr(0, space));
  }
  ASSERT_EQ(byConnection.size(), 3u);
  for (const auto& [id, events] : byConnection)
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "Echo", "Echo", "disconnect"})) << id;
}

TEST_F(NetLifecycle, FiftyClientsPollingAtOnceAreAllAnswered) {
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  constexpr int kClients = 50;
  // 50 clients and the main thread make 51 arrivals.
  std::latch connected(kClients + 1);
  std::latch counted(1);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      KVX_NetTransport client(nullptr);
      bool ok = NetConnect(&client, server.GetListenPort());
      // Counted down after a failed connect too, or the main thread would wait forever.
      connected.count_down();
      counted.wait();
      // Client 3 sends tags 3000 to 3019, so no two clients share a tag and a crossed reply shows.
      for (uint32_t n = 0; ok && n < 20; ++n) ok = EchoTag(&client, static_cast<uint32_t>(i) * 1000 + n);
      if (!ok) ++failures;
    });
  }
  connected.arrive_and_wait();
  // The clients are still held at the second latch, so none can have left. A non-fatal check,
  // because returning here would destroy joinable threads.
  EXPECT_EQ(server.GetAgentCount(), static_cast<uint32_t>(kClients));
  counted.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(server.WaitIdle());
}

TEST_F(NetLifecycle, DestroyingTheServerEndsEveryConnectionAndJoinsItsThread) {
  auto server = std::make_unique<NetEchoServer>();
  ASSERT_TRUE(server->IsValid());
  std::vector<std::unique_ptr<KVX_NetTransport>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<KVX_NetTransport>(nullptr));
    ASSERT_TRUE(NetConnect(idle.back().get(), server->GetListenPort()));
    ASSERT_TRUE(EchoTag(idle.back().get(), 7));
    EXPECT_FALSE(idle.back()->IsPeerGone());
  }
  // One connection is inside a handler while the server goes.
  KVX_NetTransport busy(nullptr);
  ASSERT_TRUE(NetConnect(&busy, server->GetListenPort()));
  KVX_NetMessage request;
  request.Init("Sleep");
  request.GetData()->AddField("Ms", static_cast<uint32_t>(300), 0);
  uint32_t status = 0;
  ASSERT_EQ(busy.SendMessageA(0, &request, &status), 1);
  // Five idle clients give a connect and an Echo each, 10 lines; the busy one's connect and Sleep
  // make 12. The wait is bounded at about 2 seconds.
  for (int i = 0; i < 1000 && server->Journal().size() < 12; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

  server->StopAll();
  // Copied now, because the journal goes with the server.
  std::vector<std::string> journal = server->Journal();
  EXPECT_EQ(server->GetAgentCount(), 0u);
  server.reset();

  int connects = 0;
  int disconnects = 0;
  for (const std::string& line : journal) {
    connects += line.rfind("connect ", 0) == 0;
    disconnects += line.rfind("disconnect ", 0) == 0;
  }
  EXPECT_EQ(connects, 6);
  EXPECT_EQ(disconnects, 6);
  // An idle client sees the server gone without asking it anything.
  for (auto& client : idle) {
    // The client's own state does not change when the far end closes; IsPeerGone is what notices.
    EXPECT_TRUE(client->IsConnected());
    for (int i = 0; i < 5000 && !client->IsPeerGone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(client->IsPeerGone());
  }
  for (auto& client : idle) EXPECT_FALSE(EchoTag(client.get(), 8));
}

TEST_F(NetLifecycle, APortInUseLeavesTheServerInvalid) {
  NetEchoServer first;
  ASSERT_TRUE(first.IsValid());
  NetEchoServer second(first.GetListenPort());
  EXPECT_FALSE(second.IsValid());
  // The status is the plain errno value of the failed bind.
  EXPECT_EQ(second.GetError(), static_cast<uint32_t>(EADDRINUSE));
  EXPECT_EQ(second.GetAgentCount(), 0u);
}

}  // namespace
