// What a client keeps of its connection, and calls over no connection or
// with a message too large to send.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libplinth/KVX_Error.h"
#include "protocol_fixture.h"

namespace {

TEST(ProtocolClient, ConnectChangesTheClientOnlyWhenItSucceeds) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  // A port that nothing listens on: a second server's, closed again.
  uint16_t closedPort = 0;
  {
    uint32_t error = 0;
    FakeQuorvellaFactory factory;
    KVX_QuorvellaServer other(&factory, 0, &error, "127.0.0.1");
    closedPort = other.GetListenPort();
  }

  KVX_QuorvellaClient client;
  EXPECT_EQ(client.GetPort(), 65535);
  EXPECT_STREQ(client.GetName(), "");
  uint32_t value = 0;
  EXPECT_EQ(client.GetStatus(&value), 0);
  EXPECT_NE(client.GetStatusCode(), 0u);

  uint32_t status = 0;
  EXPECT_EQ(client.Connect("127.0.0.1", closedPort, 5000, &status), 0);
  EXPECT_NE(status, 0u);
  EXPECT_EQ(client.GetPort(), 65535);
  EXPECT_STREQ(client.GetFullName(), "");

  ASSERT_EQ(client.Connect("127.0.0.1", fixture.Port(), 10000, &status), 1) << status;
  const std::string full = "127.0.0.1:" + std::to_string(fixture.Port());
  EXPECT_STREQ(client.GetName(), "127.0.0.1");
  EXPECT_STREQ(client.GetFullName(), full.c_str());
  EXPECT_EQ(client.GetPort(), fixture.Port());

  EXPECT_EQ(client.Connect("127.0.0.1", closedPort, 5000, &status), 0);
  EXPECT_EQ(client.Connect(std::string(256, 'h').c_str(), fixture.Port(), 5000, &status), 0);
  EXPECT_EQ(status, KVX_ERR_NET_HOST);
  EXPECT_STREQ(client.GetFullName(), full.c_str());
  EXPECT_EQ(client.GetPort(), fixture.Port());
}

// A whole report in one message cannot pass the frame cap; the caller keeps
// an unlinked object and the connection goes on.
TEST(ProtocolClient, ReportObjectOverTheFrameCapIsNotSent) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  KVX_QuorvellaClient client;
  ASSERT_TRUE(fixture.Connect(&client));

  auto report = std::make_unique<KVX_ConfigObj>("Report");
  const std::string block(20000, 'z');
  for (uint32_t i = 0; i * block.size() <= KVX_NET_MAX_PAYLOAD; ++i)
    ASSERT_TRUE(report->AddField(std::to_string(i).c_str(), block.c_str(), 0));
  uint32_t status = 0;
  uint32_t id = 0;
  EXPECT_EQ(client.AddReportObj(0, report.get(), &status, &id), 0);
  EXPECT_EQ(client.GetStatusCode(), KVX_ERR_NET_TOO_LARGE);
  EXPECT_EQ(report->GetParent(), nullptr);
  EXPECT_EQ(fixture.factory.CallCount(), 0u);
  EXPECT_EQ(client.GetStatus(&status), 1);
}

}  // namespace
