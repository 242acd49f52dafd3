// Requests that lack what their operation needs are refused before the
// agent is asked; a refusing agent gives a bare "ERR".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "protocol_fixture.h"

namespace {

// One request and what must follow it: name is the command sent, fill puts the fields into its
// data, and agentResult is what the agent is scripted to return. The last two members are read
// together: "ERR" with 0 calls means the server refused the request itself, "ERR" with 1 call
// means the agent was asked and refused.
struct RequestCase {
  const char* label;
  const char* name;
  std::function<void(KVX_ConfigObj*)> fill;
  int agentResult;
  const char* replyName;
  size_t agentCalls;
};

TEST(ProtocolRequests, IncompleteRequestsNeverReachTheAgent) {
  const RequestCase cases[] = {
      {"set user config, both inputs", "SetUserConfig",
       [](KVX_ConfigObj* data) {
         data->AddConfigObj("Config");
         data->AddField("Flags", uint32_t{4}, 0);
       },
       1, "OK", 1},
      {"set user config without flags", "SetUserConfig",
       [](KVX_ConfigObj* data) { data->AddConfigObj("Config"); }, 1, "ERR", 0},
      {"set user config, flags but no object", "SetUserConfig",
       [](KVX_ConfigObj* data) {
         // Here Config is present by name but is a text leaf, so a check for the name alone would
         // let the request through.
         data->AddField("Config", "not an object", 0);
         data->AddField("Flags", uint32_t{4}, 0);
       },
       1, "ERR", 0},
      {"report object under a longer name", "AddReportObj",
       [](KVX_ConfigObj* data) {
         data->AddField("ReportsMode", uint32_t{0}, 0);
         // A lookup that compared only the nine characters of "ReportObj" would accept this child.
         data->AddConfigObj("ReportObjX");
       },
       1, "ERR", 0},
      {"monitor list flag spelled as the single monitor's", "GetSpaceMonitorListObj",
       [](KVX_ConfigObj* data) { data->AddField("AddRuntimeData", uint32_t{1}, 0); }, 1, "ERR", 0},
      {"single monitor flag spelled as the list's", "GetSpaceMonitorObj",
       [](KVX_ConfigObj* data) {
         data->AddField("MonitorId", uint32_t{3}, 0);
         // The two commands spell the flag with a different case: the list takes AddRunTimeData,
         // the single monitor AddRuntimeData. A lookup that ignored case would pass both of these
         // requests to the agent.
         data->AddField("AddRunTimeData", uint32_t{1}, 0);
       },
       1, "ERR", 0},
      {"import path that does not fit its buffer", "ImportReport",
       [](KVX_ConfigObj* data) {
         data->AddField("ReportsMode", uint32_t{0}, 0);
         // With its terminating null this path needs 4097 bytes. The next case, 4095 characters
         // plus the null, fills 4096 exactly, so the pair pins both sides of the limit.
         data->AddField("FileName", std::string(4096, 'p').c_str(), 0);
       },
       1, "ERR", 0},
      {"import path that just fits", "ImportReport",
       [](KVX_ConfigObj* data) {
         data->AddField("ReportsMode", uint32_t{0}, 0);
         data->AddField("FileName", std::string(4095, 'p').c_str(), 0);
       },
       1, "OK", 1},
      // Peers from before runs were asked by id send the command's alone.
      {"command status without the run's id", "GetCommandStatus",
       [](KVX_ConfigObj* data) { data->AddField("CommandId", uint32_t{1}, 0); }, 1, "OK", 1},
      {"command status of one run", "GetCommandStatus",
       [](KVX_ConfigObj* data) {
         data->AddField("CommandId", uint32_t{1}, 0);
         data->AddField("TaskId", uint32_t{7}, 0);
       },
       1, "OK", 1},
      {"agent refuses an operation with results", "GetCommandStatusFull",
       [](KVX_ConfigObj* data) { data->AddField("CommandId", uint32_t{1}, 0); }, 0, "ERR", 1},
  };

  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A connection of its own per case: before a login the server closes a
    // connection after a few requests it refuses.
    KVX_NetTransport transport(nullptr);
    uint32_t status = 0;
    ASSERT_TRUE(transport.Connect("127.0.0.1", fixture.Port(), 10000, &status)) << status;
    fixture.factory.SetResult(c.agentResult);
    // The factory lasts through the whole table and its count keeps growing, so each case is
    // judged by the difference: if the count stands at 1 after the first case, the second must
    // leave it at 1.
    const size_t before = fixture.factory.CallCount();
    // The message is built by hand because the typed client holds back an overlong path itself,
    // which would leave the server's own check untried.
    KVX_NetMessage request;
    KVX_NetMessage reply;
    request.Init(c.name);
    c.fill(request.GetData());
    ASSERT_TRUE(transport.SendMessageA(0, &request, &status)) << status;
    ASSERT_TRUE(transport.WaitForMessage(10000, &reply, &status)) << status;
    EXPECT_STREQ(reply.GetCommandName(), c.replyName);
    if (std::string(c.replyName) == "ERR") {
      EXPECT_EQ(reply.GetData()->GetFieldCount(), 0u);
    }
    EXPECT_EQ(fixture.factory.CallCount() - before, c.agentCalls);
  }
}

// A connection whose agent could not be made is answered, never served.
TEST(ProtocolRequests, ConnectionWithoutAgentIsRefused) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  fixture.factory.SetRefuseAgents(1);
  KVX_QuorvellaClient client;
  ASSERT_TRUE(fixture.Connect(&client));
  // A start value other than 0 shows that the refused call leaves the caller's variable alone;
  // with 0, a written zero would go unnoticed.
  uint32_t status = 7;
  EXPECT_EQ(client.GetStatus(&status), 0);
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(fixture.factory.CallCount(), 0u);
}

// A path cut to fit would name another file: the client does not send it.
TEST(ProtocolRequests, OverlongImportPathIsNotSent) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  KVX_QuorvellaClient client;
  ASSERT_TRUE(fixture.Connect(&client));
  uint32_t status = 0;
  uint32_t id = 0;
  EXPECT_EQ(client.ImportReport(0, std::string(4096, 'p').c_str(), &status, &id), 0);
  EXPECT_EQ(fixture.factory.CallCount(), 0u);
  // The connection must still work after the withheld request. This comes after the count is read,
  // so that it cannot add to it.
  EXPECT_EQ(client.GetStatus(&status), 1);
}

}  // namespace
