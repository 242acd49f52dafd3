// Connections coming and going: their events, many at once, and a server
// destroyed under open connections.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol_fixture.h"

namespace {

// The connection id that a journal entry such as "connect 3" names.
std::string IdOf(const std::string& entry) { return entry.substr(entry.rfind(' ') + 1); }

// Each round leaves four journal entries: connect, two GetStatus and disconnect. The second client
// starts only after the first is gone, which makes the order of all eight entries predictable.
TEST(ProtocolLifecycle, EventsFrameTheRequestsOfEachConnection) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  for (int round = 0; round < 2; ++round) {
    auto client = std::make_unique<KVX_QuorvellaClient>();
    ASSERT_TRUE(fixture.Connect(client.get()));
    uint32_t status = 0;
    ASSERT_EQ(client->GetStatus(&status), 1);
    ASSERT_EQ(client->GetStatus(&status), 1);
    client.reset();
    // The server notes the disconnect on its own time after the client closes. Without this wait,
    // for 4 entries and then for 8, the second connect could land before the first disconnect and
    // the comparison below would fail.
    ASSERT_TRUE(fixture.factory.WaitForJournal(4 * (round + 1), 10000));
  }
  std::vector<std::string> journal = fixture.factory.Journal();
  ASSERT_EQ(journal.size(), 8u);
  // Entries 0 and 4 are the two connects. The ids are read from them rather than assumed, and the
  // rest of the journal must then repeat them.
  const std::string first = IdOf(journal[0]);
  const std::string second = IdOf(journal[4]);
  EXPECT_NE(first, second);
  EXPECT_EQ(journal, (std::vector<std::string>{"connect " + first, "GetStatus " + first, "GetStatus " + first,
                                                "disconnect " + first, "connect " + second, "GetStatus " + second,
                                                "GetStatus " + second, "disconnect " + second}));
  EXPECT_EQ(fixture.factory.AgentCount(), 0u);
}

TEST(ProtocolLifecycle, FiftyClientsPollingAtOnceAreAllAnswered) {
  constexpr int kClients = 50;
  constexpr int kPolls = 20;
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  std::atomic<int> answered{0};
  std::atomic<int> connected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    // The threads share only the fixture and the two atomic counters, and each has its own client.
    // A failed connect just returns, which leaves both totals short: full success is 50
    // connections and 50 * 20 = 1000 answers.
    threads.emplace_back([&] {
      KVX_QuorvellaClient client;
      uint32_t status = 0;
      if (!client.Connect("127.0.0.1", fixture.Port(), 20000, &status)) return;
      ++connected;
      for (int i = 0; i < kPolls; ++i) {
        uint32_t value = 0;
        if (client.GetStatus(&value) == 1 && value == FakeOutputNumber(KVX_OPID_GetStatus, 0)) ++answered;
      }
    });
  }
  // The lambdas hold references to locals of this test, so the threads must be joined before the
  // counters are read and before the function ends.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(connected.load(), kClients);
  EXPECT_EQ(answered.load(), kClients * kPolls);
}

TEST(ProtocolLifecycle, DestroyingTheServerEndsEveryConnection) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  std::vector<std::unique_ptr<KVX_QuorvellaClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<KVX_QuorvellaClient>());
    ASSERT_TRUE(fixture.Connect(clients.back().get()));
    uint32_t status = 0;
    // A completed request proves that the server is already serving this connection, so the count
    // of 5 below does not race with connects still under way.
    ASSERT_EQ(clients.back()->GetStatus(&status), 1);
  }
  EXPECT_EQ(fixture.server->GetAgentCount(), 5u);

  // Only the server is destroyed. The factory lives on in the fixture, so its journal can still be
  // read, and the clients are still held open by the vector.
  fixture.server.reset();
  // Every connection thread has delivered its last event before the server went.
  EXPECT_EQ(fixture.factory.AgentCount(), 0u);
  size_t disconnects = 0;
  // rfind with position 0 matches only at the start of the entry, so "disconnect 3" counts and
  // "connect 3" does not.
  for (const std::string& entry : fixture.factory.Journal())
    if (entry.rfind("disconnect ", 0) == 0) ++disconnects;
  EXPECT_EQ(disconnects, 5u);
  uint32_t status = 0;
  // The client objects outlive their connections, and a call on one must come back with 0.
  for (auto& client : clients) EXPECT_EQ(client->GetStatus(&status), 0);
}

}  // namespace
