// Finding a request's handler by name in the byte-sum table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetServer.h"
#include "protocol_fixture.h"

namespace {

// The index is asked of an int table, not of the server's own type, so the tests hold only while
// the bucket depends on the name alone.
uint32_t BucketOf(const char* name) { return KVX_NameHashTable<int>::GetBucketIndex(name); }

// Walks the bucket's linked list from its head, so the names come back in list order and a
// comparison pins that order too. A null bucket gives an empty vector.
std::vector<std::string> BucketNames(const KVX_QuorvellaServer& server, const char* name) {
  std::vector<std::string> names;
  auto* bucket = server.GetCommandTable().GetBucket(BucketOf(name));
  for (auto* item = bucket != nullptr ? bucket->GetHead() : nullptr; item != nullptr; item = item->GetNext())
    names.push_back(item->GetName());
  return names;
}

TEST(ProtocolDispatch, SharedBucketReachesEachOwnHandler) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  // A new command in an empty bucket raises this count, one that joins a lone name raises the
  // shared count below, and one that joins a shared bucket changes neither.
  EXPECT_EQ(fixture.server->GetCommandTable().GetBucketsInUse(), 94u);
  uint32_t shared = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    auto* bucket = fixture.server->GetCommandTable().GetBucket(b);
    if (bucket != nullptr && bucket->Count() > 1) ++shared;
  }
  EXPECT_EQ(shared, 21u);
  // The bytes of these names add up to 744, 1512 and 1768, each 232 modulo 256, so a byte sum over
  // 256 buckets puts them together.
  EXPECT_EQ(BucketNames(*fixture.server, "LoginEx2"),
            (std::vector<std::string>{"LoginEx2", "GetCommandCount", "SetBatchCommandObj"}));

  KVX_QuorvellaClient client;
  ASSERT_TRUE(fixture.Connect(&client));
  KVX_ConfigObj login("x");
  KVX_ConfigObj batch("y");
  KVX_ConfigObj* results = nullptr;
  uint32_t count = 0;
  // The calls run against the bucket's order, so a lookup that stopped at the head would record
  // LoginEx2 three times.
  ASSERT_EQ(client.SetBatchCommandObj("batch", &batch), 1);
  ASSERT_EQ(client.GetCommandCount(&count), 1);
  ASSERT_EQ(client.LoginEx2(&login, &results), 1);
  delete results;
  std::vector<FakeCall> calls = fixture.factory.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, uint32_t{KVX_OPID_SetBatchCommandObj});
  EXPECT_EQ(calls[1].op, uint32_t{KVX_OPID_GetCommandCount});
  EXPECT_EQ(calls[2].op, uint32_t{KVX_OPID_LoginEx2});
}

TEST(ProtocolDispatch, UnknownNamesAreReportedAndLeaveTheReply) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  // Same first byte and byte sum as a registered name, or no list at all.
  ASSERT_EQ(BucketOf("GetStatsu"), BucketOf("GetStatus"));
  // In turn: other case, the last two letters swapped, empty, and a registered name with one
  // character more. Only a match of the whole name, case included, may reach a handler.
  const char* names[] = {"getstatus", "GetStatsu", "", "GetStatus2"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    QvReportCapture capture;
    KVX_NetMessage request;
    KVX_NetMessage reply;
    request.Init(name);
    reply.Init("untouched");
    EXPECT_EQ(fixture.server->DoCommand(nullptr, &request, &reply), 0);
    EXPECT_TRUE(capture.Contains(std::string("KVX_NetServer::DoCommand: Invalid command - ") + name));
    EXPECT_STREQ(reply.GetCommandName(), "untouched");
    EXPECT_EQ(reply.GetData()->GetFieldCount(), 0u);
  }
}

// An owner with handlers of its own, to register names directly.
class Recorder : public KVX_NetServer<Recorder> {
 public:
  explicit Recorder(uint32_t* error) : KVX_NetServer<Recorder>(this, "test", 0, error, "127.0.0.1") {}
  // Stopping here, not in the base destructor, keeps the overrides and the reached list alive
  // until the server has stopped.
  ~Recorder() override { StopAll(); }
  int ConnectEvent(KVX_NetServerAgent*) override { return 1; }
  int DisconnectEvent(KVX_NetServerAgent*) override { return 1; }
  uint32_t GetLoginMode() { return 1; }
  int First(KVX_NetServerAgent*, KVX_NetMessage*, KVX_NetMessage*) {
    reached.push_back("first");
    return 1;
  }
  int Second(KVX_NetServerAgent*, KVX_NetMessage*, KVX_NetMessage*) {
    reached.push_back("second");
    // 7 is neither 0 nor 1, so a result reduced to a success flag would show.
    return 7;
  }
  std::vector<std::string> reached;
};

TEST(ProtocolDispatch, RegistrationRules) {
  QvTempHome home;
  uint32_t error = 0;
  Recorder server(&error);
  ASSERT_TRUE(server.IsValid()) << error;
  QvReportCapture capture;

  EXPECT_EQ(server.RegisterCommand("Twice", &Recorder::First), 1);
  // A second registration of a name returns 1 but does not replace the first: the run of "Twice"
  // below still reaches First.
  EXPECT_EQ(server.RegisterCommand("Twice", &Recorder::Second), 1);
  EXPECT_EQ(server.RegisterCommand("Other", &Recorder::Second), 1);
  EXPECT_EQ(server.RegisterCommand(nullptr, &Recorder::Second), 1);
  EXPECT_EQ(server.RegisterCommand("Null", nullptr), 0);
  EXPECT_TRUE(capture.Contains("Invalid callback function !!!"));
  // "Twice" and "Other" sum to 508 and 514, so they fall in buckets 252 and 2. The null name was
  // accepted above yet takes no bucket, and the refused null handler leaves none either.
  EXPECT_EQ(server.GetCommandTable().GetBucketsInUse(), 2u);

  KVX_NetMessage request;
  KVX_NetMessage reply;
  request.Init("Twice");
  EXPECT_EQ(server.DoCommand(nullptr, &request, &reply), 1);
  request.Init("Other");
  EXPECT_EQ(server.DoCommand(nullptr, &request, &reply), 7);  // the handler's result, unchanged
  request.Init("Null");
  EXPECT_EQ(server.DoCommand(nullptr, &request, &reply), 0);
  EXPECT_EQ(server.reached, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
