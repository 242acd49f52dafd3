// A report path that the server answers is the one path the connection may
// then download (or, for the next report, upload).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libplinth/KVX_Error.h"
#include "protocol_fixture.h"

namespace {

TEST(ProtocolTransfers, AnsweredReportPathsOpenTheirTransfer) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  const std::string reports = fixture.home.File("reports");
  std::filesystem::create_directories(reports);
  const std::string stored = reports + "/report_000001.qvr";
  const std::string next = reports + "/report_000002.qvr";
  const std::string local = fixture.home.File("local.qvr");
  ASSERT_TRUE(QvWriteBytes(stored, std::string(3000, 'r')));

  KVX_QuorvellaClient client;
  ASSERT_TRUE(fixture.Connect(&client));
  KVX_ConfigObj login("LoginData");
  KVX_ConfigObj* results = nullptr;
  ASSERT_EQ(client.LoginEx2(&login, &results), 1);
  delete results;
  KVX_NetTransport* transport = client.GetNetTransport();
  uint32_t status = 0;

  // Logged in, but the path was never named on this connection.
  EXPECT_EQ(transport->DownloadFile(stored.c_str(), local.c_str(), 1, &status, nullptr), 0);
  EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_REFUSED);

  fixture.factory.SetReportPath(stored);
  std::vector<char> path(4096, 0);
  ASSERT_EQ(client.GetReportFileName(1, path.data()), 1);
  EXPECT_EQ(std::string(path.data()), stored);
  ASSERT_EQ(transport->DownloadFile(path.data(), local.c_str(), 1, &status, nullptr), 1) << status;
  EXPECT_EQ(QvReadBytes(local), std::string(3000, 'r'));
  // Naming a file for download does not open it for upload.
  EXPECT_EQ(transport->UploadFile(local.c_str(), next.c_str(), 0, &status, nullptr), 0);

  fixture.factory.SetReportPath(next);
  ASSERT_EQ(client.GetNextReportFileName(path.data()), 1);
  ASSERT_EQ(transport->UploadFile(local.c_str(), path.data(), 0, &status, nullptr), 1) << status;
  EXPECT_EQ(QvReadBytes(next), std::string(3000, 'r'));
}

}  // namespace
