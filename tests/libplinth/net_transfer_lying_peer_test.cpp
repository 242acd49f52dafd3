// A peer that sends more of a file than it declared: the receiving side
// writes no byte past the declared size, either way. A scripted server
// answers a client's download so, and a scripted client uploads so to the
// server's end of the transport (the staging folder of a real server is
// written by the same end); each speaks the real frame protocol. The
// partial file is held open by the test before the lie arrives, so what was
// written to it shows after it is gone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/net_echo_server.h"
#include "common/net_raw_peer.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDeclared = 1000;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The one file in folder, opened for reading; -1 when there is none.
int OpenTheFileIn(const std::string& folder) {
  const std::vector<std::string> names = Names(folder);
  return names.size() == 1 ? open((folder + "/" + names.front()).c_str(), O_RDONLY | O_CLOEXEC) : -1;
}

uint64_t SizeOf(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
}

struct Lie {
  const char* name;
  std::vector<uint32_t> chunks;  // the data frames' lengths, in order
  uint64_t written;              // what the receiver wrote before the chunk that passes the declared size
};
const Lie kLies[] = {
    {"the second chunk passes the declared size", {600, 600}, 600},
    {"a chunk after all that was declared", {1000, 1}, 1000},
};

// What the download's progress does as its first chunk is written: the
// partial file is opened.
struct HoldPart {
  std::string folder;
  int fd = -1;
};

TEST(TransferBoundsLyingPeer, ADownloadWritesNoBytePastTheSizeItsServerDeclared) {
  QvTempHome home;
  const std::string local = home.File("local");
  fs::create_directories(local);
  for (const Lie& lie : kLies) {
    SCOPED_TRACE(lie.name);
    NetRawServer peer;
    ASSERT_NE(peer.Port(), 0);
    std::thread script([&] {
      auto link = peer.Accept();
      std::string request;
      if (!link || !NetRawReadFrame(link.get(), &request)) return;
      const uint32_t sequence = NetRawSequence(request);
      KVX_ConfigObj accepted;
      accepted.AddField("Status", static_cast<uint32_t>(0), 0);
      accepted.AddField("Size", kDeclared, 0);
      std::string bytes = NetRawFrame(sequence, KVX_NETCTL_TRANSFER_ANSWER, "Accepted", NetEncode(accepted));
      for (uint32_t length : lie.chunks)
        bytes += NetRawFrame(sequence, KVX_NETCTL_DATA, "Data", std::string(length, 'x'));
      bytes += NetRawFrame(sequence, KVX_NETCTL_DATA_END, "End", "");
      NetRawWrite(link.get(), bytes);
      NetRawSeesClose(link.get());
    });
    KVX_NetTransport client(nullptr);
    ASSERT_TRUE(NetConnect(&client, peer.Port()));
    HoldPart part{local};
    NetProgress progress;
    progress.m_triggerAt = 1;
    progress.m_context = &part;
    progress.m_onProgress = [](void* context) {
      auto* held = static_cast<HoldPart*>(context);
      if (held->fd < 0) held->fd = OpenTheFileIn(held->folder);
    };
    uint32_t status = 0;
    EXPECT_EQ(client.DownloadFile("/served/report", (local + "/copy").c_str(), 1, &status, &progress), 0);
    EXPECT_EQ(status, KVX_ERR_NET_BAD_FRAME);
    EXPECT_FALSE(client.IsConnected()) << "the rest of the lie is not read";
    script.join();
    ASSERT_GE(part.fd, 0) << "the first chunk was written";
    EXPECT_EQ(SizeOf(part.fd), lie.written);
    close(part.fd);
    EXPECT_TRUE(Names(local).empty()) << "no partial file is left";
  }
}

TEST(TransferBoundsLyingPeer, AnUploadWritesNoBytePastTheSizeItsClientDeclared) {
  QvTempHome home;
  const std::string staging = home.File("staging");
  fs::create_directories(staging);
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  const std::string target = staging + "/upload.qvr";
  for (const Lie& lie : kLies) {
    SCOPED_TRACE(lie.name);
    auto link = NetRawClient(server.GetListenPort());
    ASSERT_NE(link, nullptr);
    uint32_t sequence = 0;
    // Logged in and granted the target, as a server grants its staging file.
    auto call = [&](const char* name, uint32_t code, const KVX_ConfigObj& data, std::string* answer) {
      return NetRawWrite(link.get(), NetRawFrame(++sequence, code, name, NetEncode(data))) &&
             NetRawReadFrame(link.get(), answer);
    };
    std::string answer;
    KVX_ConfigObj none;
    none.AddField("Tag", 1u, 0);
    ASSERT_TRUE(call("Login", KVX_NETCTL_MESSAGE, none, &answer));
    KVX_ConfigObj grant;
    grant.AddField("Path", target.c_str(), 0);
    ASSERT_TRUE(call("AllowUpload", KVX_NETCTL_MESSAGE, grant, &answer));
    KVX_ConfigObj upload;
    upload.AddField("Path", target.c_str(), 0);
    upload.AddField("Size", kDeclared, 0);
    upload.AddField("Replace", 0u, 0);
    ASSERT_TRUE(call("Upload", KVX_NETCTL_UPLOAD, upload, &answer));
    KVX_ConfigObj accepted;
    uint32_t answerStatus = 1;
    ASSERT_TRUE(NetRawData(answer, &accepted) && accepted.GetField("Status", &answerStatus) && answerStatus == 0);
    // The first chunk is written, and its file held open, before the lie is sent.
    ASSERT_TRUE(NetRawWrite(link.get(), NetRawFrame(sequence, KVX_NETCTL_DATA, "Data", std::string(lie.chunks[0], 'x'))));
    int fd = -1;
    for (int i = 0; i < 6000 && SizeOf(fd) != lie.chunks[0]; ++i) {
      if (fd < 0) fd = OpenTheFileIn(staging);
      if (SizeOf(fd) != lie.chunks[0]) usleep(10000);
    }
    ASSERT_EQ(SizeOf(fd), lie.chunks[0]) << "the first chunk was written";
    ASSERT_TRUE(NetRawWrite(link.get(), NetRawFrame(sequence, KVX_NETCTL_DATA, "Data", std::string(lie.chunks[1], 'y')) +
                                            NetRawFrame(sequence, KVX_NETCTL_DATA_END, "End", "")));
    EXPECT_TRUE(NetRawSeesClose(link.get())) << "the server ends the connection";
    EXPECT_EQ(SizeOf(fd), lie.written);
    close(fd);
    EXPECT_TRUE(server.WaitIdle());
    EXPECT_TRUE(Names(staging).empty()) << "nothing is left in the staging folder";
  }
}

}  // namespace
