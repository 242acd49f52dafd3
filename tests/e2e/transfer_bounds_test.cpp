// What a file transfer may declare, on both sides of a real server: an
// account that may only add reports declares an upload of 1 TiB, and a
// server hands out files far larger than a report (its stored report
// swapped behind its back for a sparse file, as a hostile server or one
// accepted by mistake would send). Each is refused at once, before anything
// is written, and a long download under a loader's window ends when the
// window is canceled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/cli_server.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"

namespace {

constexpr uint32_t kAddReports = 2;

// Files in folder (none when it is not there).
size_t FilesIn(const std::string& folder) {
  std::error_code error;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error))
    ++count;
  return count;
}

class TransferBounds : public QvCliServerTest {
 protected:
  void SetUp() override {
    QvCliServerTest::SetUp();
    ASSERT_TRUE(m_tree.File("one/only.txt", 1234));
    ASSERT_TRUE(m_tree.Dir("out"));
    const QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("one"), "-save_report", m_tree.At("out/r.qvr")});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    m_admin = m_server.Login();
    ASSERT_NE(m_admin, nullptr);
    char upload[4096] = {};
    uint32_t status = 0;
    ASSERT_TRUE(m_admin->GetNextReportFileName(upload));
    ASSERT_TRUE(m_admin->GetNetTransport()->UploadFile(m_tree.At("out/r.qvr").c_str(), upload, 0, &status, nullptr));
    ASSERT_TRUE(m_admin->ImportReport(0, upload, &status, &m_id));
    char served[4096] = {};
    ASSERT_TRUE(m_admin->GetReportFileName(m_id, served));
    m_served = served;
  }
  // The server's stored report made a sparse file of size bytes.
  bool Serve(uint64_t size) { return truncate(m_served.c_str(), static_cast<off_t>(size)) == 0; }

  std::unique_ptr<KVX_QuorvellaInterface> m_admin;
  uint32_t m_id = KVX_NO_ID;
  std::string m_served;
};

TEST_F(TransferBounds, AnUploadDeclaredPastAReportIsRefusedAtOnceOnBothSides) {
  uint32_t userId = 0;
  ASSERT_TRUE(m_admin->AddUser("adder", "adder password 1", kAddReports, &userId));
  auto adder = m_server.Login("adder", "adder password 1");
  ASSERT_NE(adder, nullptr);
  const std::string huge = m_tree.At("out/huge.qvr");
  ASSERT_TRUE(QvWriteBytes(huge, ""));
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(1ull << 40)), 0);
  char upload[4096] = {};
  ASSERT_TRUE(adder->GetNextReportFileName(upload));
  const std::string staging = std::filesystem::path(upload).parent_path();
  KVX_NetTransport* transport = adder->GetNetTransport();
  // The client does not send it...
  uint32_t status = 0;
  EXPECT_EQ(transport->UploadFile(huge.c_str(), upload, 0, &status, nullptr), 0);
  EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_TOO_LARGE);
  // ... and a client that does is refused by the server on what it declares.
  transport->SetTransferLimit(UINT64_MAX);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(transport->UploadFile(huge.c_str(), upload, 0, &status, nullptr), 0);
  EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_TOO_LARGE);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "refused, not read";
  EXPECT_EQ(FilesIn(staging), 0u) << "nothing written to the staging folder";
  EXPECT_TRUE(m_server.Process().WaitFor("failed (100324)")) << m_server.Process().Output();
  // The connection stays usable for a sound upload.
  transport->SetTransferLimit(KVX_NET_TRANSFER_MAX);
  EXPECT_EQ(transport->UploadFile(m_tree.At("out/r.qvr").c_str(), upload, 0, &status, nullptr), 1) << status;
}

TEST_F(TransferBounds, ADownloadDeclaredPastWhatTheClientTakesIsRefusedBeforeItIsWritten) {
  const std::string folder = m_tree.At("down");
  ASSERT_TRUE(m_tree.Dir("down"));
  struct Case {
    const char* name;
    uint64_t size;
    bool inPlace;  // fetched without a window
  } cases[] = {
      {"past a report file", KVX_NET_TRANSFER_MAX + 1, false},
      {"past what is fetched in place", KVX_IN_PLACE_REPORT_MAX + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Serve(c.size));
    auto client = m_server.Login();
    ASSERT_NE(client, nullptr);
    const auto started = std::chrono::steady_clock::now();
    if (c.inPlace) {
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      EXPECT_EQ(client->GetLocalReport(m_id, &report), 0);
    } else {
      char path[4096] = {};
      ASSERT_TRUE(client->GetReportFileName(m_id, path));
      uint32_t status = 0;
      EXPECT_EQ(client->GetNetTransport()->DownloadFile(path, (folder + "/copy").c_str(), 1, &status, nullptr), 0);
      EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_TOO_LARGE);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "refused, not read";
    EXPECT_EQ(FilesIn(folder), 0u) << "no partial file left";
  }
}

// A progress object that cancels once the download has begun.
class CancelOnProgress : public KVX_ProgressObj {
 public:
  uint32_t GetProgress() override { return m_progress; }
  void SetProgress(uint32_t progress) override { m_progress = progress; }
  uint32_t GetProcessStatus() override { return 11; }
  const char* GetStatusString() override { return ""; }
  void Destroy() override {}
  int IsCancelRequested() override { return m_progress > 0 ? 1 : 0; }

 private:
  uint32_t m_progress = 0;
};

TEST_F(TransferBounds, ALongDownloadEndsWhenCanceled) {
  ASSERT_TRUE(Serve(1ull << 30));
  ASSERT_TRUE(m_tree.Dir("down"));
  char path[4096] = {};
  ASSERT_TRUE(m_admin->GetReportFileName(m_id, path));
  // The transport's own wait hears it between frames...
  CancelOnProgress cancel;
  uint32_t status = 0;
  EXPECT_EQ(m_admin->GetNetTransport()->DownloadFile(path, m_tree.At("down/copy").c_str(), 1, &status, &cancel), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(ECANCELED));
  EXPECT_EQ(FilesIn(m_tree.At("down")), 0u);
  // ... and the loader's window stops its thread, which ends the download.
  auto client = m_server.Login();
  ASSERT_NE(client, nullptr);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_SizeReportLoader loader(nullptr, nullptr, nullptr, client.get());
  ASSERT_EQ(loader.DownloadReport(m_id, &report), 1);
  // Canceled once its window would show the download going (bounded: a
  // download of a gigabyte outlasts it).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (loader.GetProgress() == 0 && loader.Wait(50) != KVX_WAIT_OK && std::chrono::steady_clock::now() < until) {
  }
  loader.Unlock("test");
  EXPECT_EQ(loader.Wait(60000), KVX_WAIT_OK) << "the canceled download ended";
  EXPECT_NE(loader.GetProcessStatus(), 1u);
  EXPECT_EQ(loader.GetStatusCode(), static_cast<uint32_t>(ECANCELED));
}

}  // namespace
