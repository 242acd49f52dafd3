// What a file transfer may declare, on both sides of a real server: an
// account that may only add reports declares an upload of 1 TiB, and a
// server hands out files far larger than a report (its stored report
// swapped behind its back for a sparse file, as a hostile server or one
// accepted by mistake would send). Each is refused at once, before anything
// is written, and a long download under a loader's window ends when the
// window is canceled, as the tool's archive download ends on its stop and
// a top list's download on the stop of its window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "e2e/cli_server.h"
#include "e2e/hold_proxy.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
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

// A tmpfs of mib MiB over folder while it lives.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, uint32_t mib) : m_folder(folder) {
    m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(mib) + "m,mode=0700").c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

TEST_F(TransferBounds, WritesKeepTheFreeSpaceOfTheReceivingSide) {
  // A disk of 80 MiB keeps 64 free: 16 MiB may land on it.
  ASSERT_TRUE(m_tree.Dir("small"));
  SmallDisk small(m_tree.At("small"), 80);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t status;
  } const cases[] = {{"past the room", 20ull << 20, ENOSPC}, {"within it", 8ull << 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client's download into it (a refused one closes its connection).
    ASSERT_TRUE(Serve(c.size));
    auto client = m_server.Login();
    ASSERT_NE(client, nullptr);
    uint32_t status = 0;
    const std::string copy = m_tree.At("small/copy");
    char granted[4096] = {};
    ASSERT_TRUE(client->GetReportFileName(m_id, granted));
    EXPECT_EQ(client->GetNetTransport()->DownloadFile(granted, copy.c_str(), 1, &status, nullptr), c.status == 0 ? 1 : 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(FilesIn(m_tree.At("small")), c.status == 0 ? 1u : 0u) << "no partial file left";
    unlink(copy.c_str());
  }
  // The server's staging folder on such a disk: an upload past its room is
  // refused on what it declares, nothing written there.
  char upload[4096] = {};
  ASSERT_TRUE(m_admin->GetNextReportFileName(upload));
  const std::string staging = std::filesystem::path(upload).parent_path();
  SmallDisk stage(staging, 80);
  if (!stage.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string big = m_tree.At("out/big.qvr");
  ASSERT_TRUE(QvWriteBytes(big, ""));
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(20ull << 20)), 0);
  uint32_t status = 0;
  EXPECT_EQ(m_admin->GetNetTransport()->UploadFile(big.c_str(), upload, 0, &status, nullptr), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(ENOSPC));
  EXPECT_EQ(FilesIn(staging), 0u) << "nothing written to the staging folder";
  // A sound upload goes on.
  EXPECT_EQ(m_admin->GetNetTransport()->UploadFile(m_tree.At("out/r.qvr").c_str(), upload, 0, &status, nullptr), 1)
      << status;
}

// Whether a file under folder (at any depth) holds bytes, the temporary
// folder's owner mark left out: a download has begun writing.
bool HoldsWrittenFile(const std::string& folder) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError) && it->path().filename() != ".owner" && it->file_size(sizeError) > 0)
      return true;
  }
  return false;
}

TEST_F(TransferBounds, TheToolsArchiveDownloadEndsOnItsStopAndLeavesNothing) {
  ASSERT_TRUE(Serve(1ull << 30));
  ASSERT_TRUE(m_tree.Dir("tooltemp"));
  ASSERT_TRUE(m_tree.Dir("archive"));
  const std::string temp = m_tree.At("tooltemp");
  // The server's data is held once the tool has written some of it: the
  // download waits as over a line that went quiet.
  QvHoldProxy proxy(m_server.Port(), [&] { return HoldsWrittenFile(temp); });
  ASSERT_NE(proxy.Port(), 0);
  const std::string outFile = m_tree.At("archive.out");
  const char* was = getenv("TMPDIR");
  const std::string before = was != nullptr ? was : "";
  setenv("TMPDIR", temp.c_str(), 1);
  const pid_t child = Spawn({"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")}, proxy.Port(), outFile);
  if (was != nullptr)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_GE(child, 0);
  QvWaitUntil([&] { return proxy.Holding() || QvChildEnded(child); }, 120000);
  const bool holding = proxy.Holding();
  kill(child, holding ? SIGTERM : SIGKILL);
  // The test's own bound, far past the stop: without it, the tool waited
  // for its connection's time-out.
  const bool ended = QvWaitUntil([&] { return QvChildEnded(child); }, 120000);
  proxy.Release();
  if (!ended) kill(child, SIGKILL);
  int exit = 0;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  const std::string out = QvReadBytes(outFile);
  ASSERT_TRUE(holding) << "exit " << exit << ": " << out;
  ASSERT_TRUE(ended) << out;
  EXPECT_TRUE(QvHas(out, "Operation Canceled.")) << out;
  EXPECT_FALSE(QvHas(out, "timed out")) << out;
  EXPECT_EQ(FilesIn(m_tree.At("archive")), 0u) << out;
  EXPECT_FALSE(HoldsWrittenFile(temp)) << "a partial file is left";
  // The report stays on the server.
  char path[4096] = {};
  EXPECT_TRUE(m_admin->GetReportFileName(m_id, path));
}

TEST_F(TransferBounds, ATopListsDownloadEndsOnItsStopAndLeavesNothing) {
  ASSERT_TRUE(Serve(1ull << 30));
  char temp[4096] = {};
  ASSERT_TRUE(KVX_GetTempDir(temp, sizeof(temp), 1));
  ASSERT_FALSE(HoldsWrittenFile(temp));
  // The server's data is held once some of it is written here: the download
  // waits as over a line that went quiet.
  QvHoldProxy proxy(m_server.Port(), [&] { return HoldsWrittenFile(temp); });
  ASSERT_NE(proxy.Port(), 0);
  KVX_QuorvellaInterface relayed;
  // Without the stop, its wait for the next frame lasts an hour.
  relayed.SetReplyBound(3600 * 1000);
  uint32_t status = 0, userId = 0, permissions = 0;
  ASSERT_TRUE(relayed.Connect("127.0.0.1", proxy.Port(), 10000, &status));
  ASSERT_TRUE(relayed.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) && status == 1);
  KVX_SizeReportInfo record;
  record.SetReportId(m_id);
  KVX_List<KVX_SizeReportInfo*> reports;
  reports.AddItemToTail(&record);
  {
    KVX_SizeDirList dirs(nullptr, nullptr, nullptr);
    ASSERT_TRUE(dirs.StartProcess(&relayed, &reports, 10));
    QvWaitUntil([&] { return proxy.Holding() || dirs.GetProcessStatus() != 11; }, 120000);
    const bool holding = proxy.Holding();
    // The window closed: its worker is asked to stop.
    dirs.StopAll();
    // The test's own bound, far past the transport's cancel poll.
    const uint32_t ended = dirs.Wait(60000);
    proxy.Release();
    EXPECT_TRUE(holding);
    EXPECT_EQ(ended, KVX_WAIT_OK) << "the stopped download ended";
  }
  EXPECT_FALSE(HoldsWrittenFile(temp)) << "a partial file is left";
  reports.Clear();
  // The report stays on the server, for a connection made again.
  char path[4096] = {};
  EXPECT_TRUE(m_admin->GetReportFileName(m_id, path));
}

// A stop that holds once when() does.
class StopWhen : public KVX_ProgressObj {
 public:
  explicit StopWhen(std::function<bool()> when) : m_when(std::move(when)) {}
  uint32_t GetProgress() override { return 0; }
  void SetProgress(uint32_t) override {}
  uint32_t GetProcessStatus() override { return 0; }
  const char* GetStatusString() override { return ""; }
  void Destroy() override {}
  int IsCancelRequested() override { return m_when() ? 1 : 0; }

 private:
  std::function<bool()> m_when;
};

TEST_F(TransferBounds, AReportFetchedInPlaceEndsOnItsStopAndLeavesNothing) {
  // Within what is fetched in place, far more than one frame.
  ASSERT_TRUE(Serve(60ull << 20));
  char temp[4096] = {};
  ASSERT_TRUE(KVX_GetTempDir(temp, sizeof(temp), 1));
  ASSERT_FALSE(HoldsWrittenFile(temp));
  QvHoldProxy proxy(m_server.Port(), [&] { return HoldsWrittenFile(temp); });
  ASSERT_NE(proxy.Port(), 0);
  KVX_QuorvellaInterface relayed;
  relayed.SetReplyBound(3600 * 1000);
  uint32_t status = 0, userId = 0, permissions = 0;
  ASSERT_TRUE(relayed.Connect("127.0.0.1", proxy.Port(), 10000, &status));
  ASSERT_TRUE(relayed.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) && status == 1);
  // The stop is asked once the data is held.
  StopWhen stop([&] { return proxy.Holding(); });
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  std::future<int> fetched = std::async(std::launch::async, [&] { return relayed.GetLocalReport(m_id, &report, 0, &stop); });
  // The test's own bound; past it the line is cut so the test ends.
  const bool ended = fetched.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  if (!ended) proxy.Cut();
  const int got = fetched.get();
  proxy.Release();
  EXPECT_TRUE(ended) << "the stopped download ended";
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(HoldsWrittenFile(temp)) << "a partial file is left";
}

}  // namespace
