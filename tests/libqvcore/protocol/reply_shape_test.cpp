// How the client reads replies that a server on this platform never sends:
// a scripted peer answers each request with the reply of the next case.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/net_raw_peer.h"
#include "common/profile_fixture.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"

namespace {

// A peer thread and a real client walk one table of cases in step. For each case the client side
// runs callAndCheck, while the peer reads one request, notes its name, builds the data with fill
// and sends it under replyName. The two sides are matched by order alone, so each callAndCheck
// must send exactly one request: none would leave the peer waiting, and a second would use up the
// next case's reply. Once the peer is joined, the noted names and the caller's report object are
// checked.
struct ReplyCase {
  const char* label;
  const char* replyName;
  std::function<void(KVX_ConfigObj*)> fill;
  std::function<void(KVX_QuorvellaClient*)> callAndCheck;
};

// Stands for "not written by the call".
constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST(ProtocolReplies, ClientTakesOnlyWholeAnswers) {
  QvTempHome home;
  // The caller's report object stays the caller's across cases.
  KVX_ConfigObj report("MyReport");
  report.AddConfigObj("Tree")->AddField("Files", uint32_t{12}, 0);
  KVX_ConfigObj placeholder("placeholder");

  const ReplyCase cases[] = {
      {"answer without its last number", "OK",
       [](KVX_ConfigObj* data) {
         // The value is the first letter plus 100, so Status carries 83 + 100 = 183 and TotalFiles
         // 184. LastTaskId and LastReportId both carry 176, so this case cannot tell those two
         // apart.
         for (const char* field : {"Status", "LastTaskId", "LastReportId", "TotalFiles"})
           data->AddField(field, uint32_t{field[0] + 100u}, 0);
       },
       [](KVX_QuorvellaClient* client) {
         uint32_t v[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
         // Numbers are stored as they are read, so the four that arrived stay written although the
         // call fails on the fifth. A caller must not take changed outputs for success.
         EXPECT_EQ(client->GetCommandStatusEx(4, &v[0], &v[1], &v[2], &v[3], &v[4]), 0);
         EXPECT_EQ(v[0], 'S' + 100u);
         EXPECT_EQ(v[1], 'L' + 100u);
         EXPECT_EQ(v[2], 'L' + 100u);
         EXPECT_EQ(v[3], 'T' + 100u);
         EXPECT_EQ(v[4], kUntouched);
       }},
      {"two of three status objects", "OK",
       [](KVX_ConfigObj* data) {
         data->AddConfigObj("ServerStatus")->AddField("Up", uint32_t{1}, 0);
         data->AddConfigObj("CommandsStatus")->AddField("Count", uint32_t{2}, 0);
       },
       [&](KVX_QuorvellaClient* client) {
         // The pointers start out non-null so that the nulls expected below can only come from the
         // call. Unlike the numbers above, objects are all or nothing: the two that did arrive are
         // not handed over.
         KVX_ConfigObj* out[3] = {&placeholder, &placeholder, &placeholder};
         EXPECT_EQ(client->GetStatusEx(&out[0], &out[1], &out[2]), 0);
         EXPECT_EQ(out[0], nullptr);
         EXPECT_EQ(out[1], nullptr);
         EXPECT_EQ(out[2], nullptr);
       }},
      {"three status objects in another order", "OK",
       [](KVX_ConfigObj* data) {
         // The order is the reverse of the one in which the client returns them, which shows that
         // the objects are found by name and not by position.
         data->AddConfigObj("MonitorsStatus");
         data->AddConfigObj("CommandsStatus");
         data->AddConfigObj("ServerStatus");
       },
       [](KVX_QuorvellaClient* client) {
         KVX_ConfigObj* out[3] = {};
         EXPECT_EQ(client->GetStatusEx(&out[0], &out[1], &out[2]), 1);
         const char* names[] = {"ServerStatus", "CommandsStatus", "MonitorsStatus"};
         for (int i = 0; i < 3; ++i) {
           // A failed ASSERT leaves only this lambda, so the cases after it still run and stay in
           // step with the peer.
           ASSERT_NE(out[i], nullptr);
           EXPECT_STREQ(out[i]->GetName(), names[i]);
           // Returned objects belong to the caller, which has to release each of them.
           out[i]->Destroy();
         }
       }},
      {"report added, answer without its id", "OK",
       [](KVX_ConfigObj* data) { data->AddField("pStatus", uint32_t{1}, 0); },
       [&](KVX_QuorvellaClient* client) {
         uint32_t status = kUntouched;
         uint32_t id = kUntouched;
         EXPECT_EQ(client->AddReportObj(0, &report, &status, &id), 0);
         EXPECT_EQ(status, 1u);
         EXPECT_EQ(id, kUntouched);
         // Even when the call fails, the report must come back detached, since it is a local
         // object of this test. It keeps the field name it was sent under.
         EXPECT_EQ(report.GetParent(), nullptr);
         EXPECT_STREQ(report.GetName(), "ReportObj");
       }},
      {"answer with an empty name", "",
       [](KVX_ConfigObj* data) { data->AddField("Status", uint32_t{9}, 0); },
       [](KVX_QuorvellaClient* client) {
         uint32_t status = kUntouched;
         // An empty reply name still counts as success and its fields are read, whereas the ERR
         // reply in the next case has the same field ignored.
         EXPECT_EQ(client->GetStatus(&status), 1);
         EXPECT_EQ(status, 9u);
       }},
      {"refusal that carries fields", "ERR",
       [](KVX_ConfigObj* data) { data->AddField("Status", uint32_t{9}, 0); },
       [](KVX_QuorvellaClient* client) {
         uint32_t status = kUntouched;
         EXPECT_EQ(client->GetStatus(&status), 0);
         EXPECT_EQ(status, kUntouched);
       }},
      {"report path longer than its buffer", "OK",
       [](KVX_ConfigObj* data) { data->AddField("ReportFileName", ("/r/" + std::string(4093, 'x')).c_str(), 0); },
       [](KVX_QuorvellaClient* client) {
         // The path is 3 + 4093 = 4096 characters, so with its closing zero it is one byte too
         // long for this buffer. The call must fail rather than cut it, and the first byte stays
         // 0.
         std::vector<char> path(4096, '#');
         path[0] = 0;
         EXPECT_EQ(client->GetReportFileName(3, path.data()), 0);
         EXPECT_EQ(path[0], 0);
       }},
  };

  NetRawServer raw;
  ASSERT_NE(raw.Port(), 0);
  std::vector<std::string> requests;
  // The thread uses raw, cases and requests by reference, so all three must live until the join.
  std::thread peer([&] {
    std::unique_ptr<KVX_NetLink> link = raw.Accept();
    if (!link) return;
    for (const ReplyCase& c : cases) {
      std::string frame;
      if (!NetRawReadFrame(link.get(), &frame)) return;
      // The request name starts at byte 24 of the frame and runs to the next zero byte.
      requests.push_back(frame.substr(24, frame.find('\0', 24) - 24));
      KVX_ConfigObj data;
      c.fill(&data);
      // The reply repeats the sequence number of the request it answers.
      if (!NetRawWrite(link.get(), NetRawFrame(NetRawSequence(frame), KVX_NETCTL_MESSAGE, c.replyName, NetEncode(data))))
        return;
    }
  });

  KVX_QuorvellaClient client;
  uint32_t status = 0;
  ASSERT_EQ(client.Connect("127.0.0.1", raw.Port(), 10000, &status), 1) << status;
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.label);
    c.callAndCheck(&client);
  }
  // Only the peer writes requests, and without a lock, so the list may be read only after this
  // join.
  peer.join();

  EXPECT_EQ(requests, (std::vector<std::string>{"GetCommandStatusEx", "GetStatusEx", "GetStatusEx", "AddReportObj",
                                                "GetStatus", "GetStatus", "GetReportFileName"}));
  // Later exchanges left the caller's object alone.
  KVX_ConfigObj* tree = nullptr;
  // Starting from 0 makes sure that the 12 was really read from the tree filled in at the top.
  uint32_t files = 0;
  ASSERT_TRUE(report.GetField("Tree", &tree));
  EXPECT_TRUE(tree->GetField("Files", &files));
  EXPECT_EQ(files, 12u);
}

}  // namespace
