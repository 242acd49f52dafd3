// File transfer over the control connection: whole and byte-equal, with
// progress, only for paths the server named to a logged-in connection, and
// never leaving a partial file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/net_echo_server.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace fs = std::filesystem;

namespace {

// The same size and seed give the same bytes on each run, because the sequence of mt19937_64 is
// fixed by the standard. Only whole groups of eight bytes are filled: for a size of 20, bytes 0 to
// 15 are random and the last four stay zero. The sizes used below are whole mebibytes, so no zero
// tail occurs.
std::string Pattern(size_t size, uint64_t seed) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(seed);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = random();
    memcpy(bytes.data() + i, &v, 8);
  }
  return bytes;
}

std::string Sha256(const std::string& bytes) {
  // 64 hex digits and the terminator.
  char hex[65];
  KVX_Sha256Hex(bytes.data(), bytes.size(), hex, sizeof(hex));
  return hex;
}

// The iteration order of a folder is unspecified, so the names are sorted before they are compared
// with an expected list. Whatever name a leftover file has, it shows up here, which is how the
// tests notice partial files.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Equal neighbours are allowed, a step back is not: 0, 40, 40, 100 passes, while 0, 50, 40, 100
// fails. An empty list skips the loop and is rejected before front() and back() could be called on
// it.
bool Rising(const std::vector<uint32_t>& values) {
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[i - 1]) return false;
  return !values.empty() && values.front() == 0 && values.back() == 100;
}

class NetTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_served = m_home.File("served");
    m_local = m_home.File("local");
    fs::create_directories(m_served);
    fs::create_directories(m_local);
    m_server = std::make_unique<NetEchoServer>();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // working server.
    ASSERT_TRUE(m_server->IsValid());
  }

  // Uses EXPECT because ASSERT returns without a value and can't stand in a function that returns
  // one. After a failed connect or login the client is still returned, and the test goes on with
  // the failure recorded.
  std::unique_ptr<KVX_NetTransport> Client(bool login) {
    auto client = std::make_unique<KVX_NetTransport>(nullptr);
    EXPECT_TRUE(NetConnect(client.get(), m_server->GetListenPort()));
    if (login) {
      EXPECT_TRUE(NetCallPath(client.get(), "Login", ""));
    }
    return client;
  }

  bool StillAnswers(KVX_NetTransport* client) { return NetCallPath(client, "Echo", ""); }

  QvTempHome m_home;
  std::string m_served;
  std::string m_local;
  // Declared last and so destroyed first: the server is gone before m_home is destroyed.
  std::unique_ptr<NetEchoServer> m_server;
};

TEST_F(NetTransfer, DownloadArrivesByteEqualWithProgressTo100) {
  const std::string source = m_served + "/big.qvr";
  // 100 MiB, which is 104,857,600 bytes.
  const std::string content = Pattern(100u << 20, 1);
  ASSERT_TRUE(QvWriteBytes(source, content));
  auto client = Client(true);
  ASSERT_TRUE(NetCallPath(client.get(), "AllowDownload", source));

  NetProgress progress;
  // Starts at a value other than the expected 0, so the check below proves that the call sets it.
  uint32_t status = 1;
  ASSERT_EQ(client->DownloadFile(source.c_str(), (m_local + "/copy.qvr").c_str(), 1, &status, &progress), 1)
      << status;
  EXPECT_EQ(status, 0u);
  // Comparing digests keeps a failure message to two short lines instead of 100 MiB of bytes.
  EXPECT_EQ(Sha256(QvReadBytes(m_local + "/copy.qvr")), Sha256(content));
  EXPECT_TRUE(Rising(progress.m_values));
  // Rising alone would accept a single jump from 0 to 100; this asks for more than 50 reports on
  // the way.
  EXPECT_GT(progress.m_values.size(), 50u);
  EXPECT_EQ(Names(m_local), std::vector<std::string>{"copy.qvr"});
  EXPECT_TRUE(StillAnswers(client.get()));
}

TEST_F(NetTransfer, DownloadIsRefusedUnlessLoggedInAndNamedAndFreeOfLinks) {
  struct Case {
    const char* name;
    bool login;
    const char* allow;    // under the case's folder
    const char* request;  // under the case's folder
    // Runs after the server has been told the path and before the download asks for it, so what
    // was named and what is found there can differ.
    std::function<void(const std::string& folder)> change;
  };
  // Each row but the first logs in, so its refusal must come from the path. In the ".." row the
  // request leads to the very file that was named, yet its spelling differs from the named one and
  // it is refused.
  const Case cases[] = {
      {"before login", false, "report", "report", nullptr},
      {"never named", true, "report", "other", nullptr},
      {"named, then replaced by a link", true, "report", "report",
       [](const std::string& f) {
         fs::rename(f + "/report", f + "/report.moved");
         fs::create_symlink(f + "/other", f + "/report");
       }},
      {"named through a linked folder", true, "linked/file", "linked/file", nullptr},
      {"named folder replaced by a link", true, "real/file", "real/file",
       [](const std::string& f) {
         // The path real/file still leads to the same bytes afterwards, now through a link, so the
         // refusal depends on the way there and not on the content.
         fs::rename(f + "/real", f + "/real.moved");
         fs::create_directory_symlink(f + "/real.moved", f + "/real");
       }},
      {"around the name with ..", true, "report", "real/../report", nullptr},
      {"a folder", true, "real", "real", nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case has a folder of its own, so files renamed or linked by one change don't reach the
    // next case.
    const std::string folder = m_served + "/" + std::to_string(index++);
    fs::create_directories(folder + "/real");
    ASSERT_TRUE(QvWriteBytes(folder + "/report", "report bytes"));
    ASSERT_TRUE(QvWriteBytes(folder + "/other", "other bytes"));
    ASSERT_TRUE(QvWriteBytes(folder + "/real/file", "file bytes"));
    fs::create_directory_symlink(folder + "/real", folder + "/linked");

    auto client = Client(c.login);
    // Naming must succeed in each case, even without a login or for a path through a link. The
    // refusal is then known to come from the download itself.
    ASSERT_TRUE(NetCallPath(client.get(), "AllowDownload", folder + "/" + c.allow)) << c.name;
    if (c.change) c.change(folder);
    uint32_t status = 0;
    const std::string target = m_local + "/copy";
    EXPECT_EQ(client->DownloadFile((folder + "/" + c.request).c_str(), target.c_str(), 1, &status, nullptr), 0)
        << c.name;
    EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_REFUSED) << c.name;
    EXPECT_TRUE(Names(m_local).empty()) << c.name;
    // A single refusal leaves the connection usable, also in the case without a login.
    EXPECT_TRUE(StillAnswers(client.get())) << c.name;
  }
  // Before a login each is one more refused request, as any other: the
  // last of a few closes the connection.
  auto anonymous = Client(false);
  for (uint32_t i = 0; i < KVX_NET_REFUSALS_BEFORE_LOGIN; ++i) {
    uint32_t status = 0;
    EXPECT_EQ(anonymous->DownloadFile((m_served + "/0/report").c_str(), (m_local + "/copy").c_str(), 1, &status,
                                      nullptr),
              0);
    // Each request in the loop, the last included, still gets its refusal as an answer; only the
    // call after the loop finds the connection closed.
    EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_REFUSED) << i;
  }
  EXPECT_FALSE(StillAnswers(anonymous.get()));
}

TEST_F(NetTransfer, AnExistingLocalFileIsReplacedOnlyWhenAsked) {
  const std::string source = m_served + "/report";
  const std::string target = m_local + "/report";
  ASSERT_TRUE(QvWriteBytes(source, "new"));
  ASSERT_TRUE(QvWriteBytes(target, "old"));
  auto client = Client(true);
  ASSERT_TRUE(NetCallPath(client.get(), "AllowDownload", source));
  uint32_t status = 0;
  // With 0 as the third argument an existing target is kept and the status is the errno value
  // EEXIST. With 1, further down, it is replaced, under the same AllowDownload call.
  EXPECT_EQ(client->DownloadFile(source.c_str(), target.c_str(), 0, &status, nullptr), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(EEXIST));
  EXPECT_EQ(QvReadBytes(target), "old");
  EXPECT_EQ(client->DownloadFile(source.c_str(), target.c_str(), 1, &status, nullptr), 1);
  EXPECT_EQ(QvReadBytes(target), "new");
  EXPECT_EQ(Names(m_local), std::vector<std::string>{"report"});
}

TEST_F(NetTransfer, UploadMakesOnlyNewNamedFiles) {
  const std::string source = m_local + "/report";
  const std::string content = Pattern(5u << 20, 2);
  ASSERT_TRUE(QvWriteBytes(source, content));
  const std::string target = m_served + "/uploaded";

  auto anonymous = Client(false);
  ASSERT_TRUE(NetCallPath(anonymous.get(), "AllowUpload", target));
  uint32_t status = 0;
  EXPECT_EQ(anonymous->UploadFile(source.c_str(), target.c_str(), 1, &status, nullptr), 0);
  EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_REFUSED);

  auto client = Client(true);
  // This client is logged in, but the target was named only on the anonymous connection. A name
  // given on one connection doesn't count for another.
  EXPECT_EQ(client->UploadFile(source.c_str(), target.c_str(), 1, &status, nullptr), 0);
  EXPECT_EQ(status, KVX_ERR_NET_TRANSFER_REFUSED);
  EXPECT_TRUE(Names(m_served).empty());

  ASSERT_TRUE(NetCallPath(client.get(), "AllowUpload", target));
  NetProgress progress;
  ASSERT_EQ(client->UploadFile(source.c_str(), target.c_str(), 1, &status, &progress), 1) << status;
  EXPECT_EQ(QvReadBytes(target), content);
  EXPECT_TRUE(Rising(progress.m_values));

  // Once there, the target is never written again.
  ASSERT_TRUE(QvWriteBytes(source, "other"));
  // The 1 that lets a download replace a local file has no such effect on an upload: the served
  // file stays. The status is EEXIST and not a refusal, so the two causes can be told apart.
  EXPECT_EQ(client->UploadFile(source.c_str(), target.c_str(), 1, &status, nullptr), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(EEXIST));
  EXPECT_EQ(QvReadBytes(target), content);
  EXPECT_EQ(Names(m_served), std::vector<std::string>{"uploaded"});
  EXPECT_TRUE(StillAnswers(client.get()));
}

// The connection is cut from inside the progress callback, a tenth in.
TEST_F(NetTransfer, ACutConnectionLeavesNoFileOnEitherSide) {
  // 24 MiB, so about nine tenths are still to come when the cut happens at 10 percent.
  const std::string content = Pattern(24u << 20, 3);
  const std::string served = m_served + "/report";
  const std::string local = m_local + "/report";
  ASSERT_TRUE(QvWriteBytes(served, content));
  ASSERT_TRUE(QvWriteBytes(local, content));
  // The cast holds because both blocks below set m_context to their own client.
  auto cut = [](void* transport) { static_cast<KVX_NetTransport*>(transport)->Shutdown(); };

  {
    auto client = Client(true);
    ASSERT_TRUE(NetCallPath(client.get(), "AllowDownload", served));
    NetProgress progress;
    progress.m_triggerAt = 10;
    progress.m_onProgress = cut;
    // The client is declared before progress and so outlives it; the raw pointer stays valid
    // during the transfer.
    progress.m_context = client.get();
    uint32_t status = 0;
    EXPECT_EQ(client->DownloadFile(served.c_str(), (m_local + "/copy").c_str(), 1, &status, &progress), 0);
    EXPECT_NE(progress.GetProgress(), 100u);
    // The file put there beforehand must be the only one left: neither the target nor a partial
    // file under another name may remain.
    EXPECT_EQ(Names(m_local), std::vector<std::string>{"report"});
  }
  {
    auto client = Client(true);
    const std::string target = m_served + "/uploaded";
    ASSERT_TRUE(NetCallPath(client.get(), "AllowUpload", target));
    NetProgress progress;
    progress.m_triggerAt = 10;
    progress.m_onProgress = cut;
    progress.m_context = client.get();
    uint32_t status = 0;
    EXPECT_EQ(client->UploadFile(local.c_str(), target.c_str(), 1, &status, &progress), 0);
  }
  // The server may still be dealing with the cut connection when UploadFile returns, so its folder
  // is examined only once it is idle.
  ASSERT_TRUE(m_server->WaitIdle());
  EXPECT_EQ(Names(m_served), std::vector<std::string>{"report"});
}

}  // namespace
