// Control transport sessions: certificate pinning, the set-up exchange,
// reply rules, message limits and late replies.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

#include "common/net_echo_server.h"
#include "common/net_raw_peer.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace {

// Checks the control transport from both ends: real clients against the echo server, a scripted
// raw peer where the timing of replies must be controlled, and the pin store called directly. The
// fixture's temporary home holds the state these share, the known_servers pins and the tls folder
// with the server's certificate and key. A test can therefore change what the next connection
// meets by removing or damaging a file there. First contact goes through a decider that is set for
// the whole process, so a test that changes it must put it back.
int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Level 3 messages, from any thread (the server's threads report too).
class InfoCapture {
 public:
  // The callback keeps a raw pointer to this object, so it must outlive whatever thread may still
  // report; the destructor unregisters it.
  InfoCapture() { KVX_SetErrorCallback(&Collect, this); }
  ~InfoCapture() { KVX_SetErrorCallback(nullptr, nullptr); }
  // Returns copies of the messages that contain the text and leaves them stored, so asking twice
  // gives the earlier ones again.
  std::vector<std::string> Take(const std::string& holding) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    for (const std::string& text : m_infos)
      if (text.find(holding) != std::string::npos) out.push_back(text);
    return out;
  }

 private:
  // Static because the callback is a plain function pointer; the context brings the object back.
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<InfoCapture*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (message->level == KVX_LEVEL_INFO) self->m_infos.push_back(message->text);
    return 1;
  }
  // Guards m_infos, which reporting threads append to while the test reads.
  std::mutex m_lock;
  std::vector<std::string> m_infos;
};

class NetSession : public ::testing::Test {
 protected:
  QvTempHome m_home;
};

TEST_F(NetSession, FirstConnectPinsTheCertificateAndAChangedOneFailsBeforeAnyRequest) {
  // Made before the servers, so it outlives their threads' last messages.
  InfoCapture capture;
  uint16_t port = 0;
  std::string pins;
  {
    NetEchoServer server;
    ASSERT_TRUE(server.IsValid()) << server.GetError();
    port = server.GetListenPort();
    // Pins are filed under host and port together, so the second server below has to reuse this
    // port to meet the same pin.
    const std::string key = "127.0.0.1:" + std::to_string(port);
    {
      KVX_NetTransport first(nullptr);
      ASSERT_TRUE(NetConnect(&first, port));
      std::vector<std::string> pinned = capture.Take("First connection to");
      ASSERT_EQ(pinned.size(), 1u);
      EXPECT_NE(pinned[0].find(key), std::string::npos);
    }
    KVX_NetTransport second(nullptr);
    // A matching pin must neither add a line nor change the one there, hence the single line
    // expected below.
    ASSERT_TRUE(NetConnect(&second, port));
    pins = QvReadBytes(m_home.File("known_servers"));
    EXPECT_EQ(CountLines(pins), 1);
    EXPECT_EQ(pins.rfind(key + " ", 0), 0u);
    // Key, one space, 64 characters and a newline: a key of 15 characters gives 15 + 1 + 64 + 1 =
    // 81 bytes.
    EXPECT_EQ(pins.size(), key.size() + 1 + 64 + 1);
    struct stat st;
    ASSERT_EQ(stat(m_home.File("known_servers").c_str(), &st), 0);
    // Read and write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Another certificate on the same host and port.
  std::filesystem::remove_all(m_home.File("tls"));
  // With the tls folder gone this server has to make a new certificate. The port is free again
  // because the first server ended with its block.
  NetEchoServer replaced(port);
  ASSERT_TRUE(replaced.IsValid()) << replaced.GetError();
  KVX_NetTransport client(nullptr);
  uint32_t status = 0;
  EXPECT_EQ(client.Connect("127.0.0.1", port, 20000, &status), 0);
  EXPECT_EQ(status, KVX_ERR_NET_CERT_CHANGED);
  EXPECT_FALSE(client.IsConnected());
  KVX_NetMessage request;
  request.Init("Echo");
  // A refused connect leaves nothing to send on, so the send fails as well.
  EXPECT_EQ(client.SendMessageA(0, &request, &status), 0);
  // The server's side of the refused connection may still be winding down; the journal is read
  // once it has.
  EXPECT_TRUE(replaced.WaitIdle());
  EXPECT_TRUE(replaced.Journal().empty());
  // The old pin stays byte for byte; a changed certificate does not replace it.
  EXPECT_EQ(QvReadBytes(m_home.File("known_servers")), pins);
}

// With no one to decide, a server never met is refused before anything is
// sent and nothing is stored; a decider's answer is what counts.
TEST_F(NetSession, FirstContactWithoutADeciderIsRefusedAndNothingIsStored) {
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid()) << server.GetError();
  const uint16_t port = server.GetListenPort();
  // The setter returns the decider it replaces. Keeping that here puts it back even when an ASSERT
  // leaves the test early.
  struct Restore {
    KVX_NetFirstContactFn before = KVX_NetTlsSetFirstContact(nullptr);
    ~Restore() { KVX_NetTlsSetFirstContact(before); }
  } restore;
  {
    KVX_NetTransport client(nullptr);
    uint32_t status = 0;
    EXPECT_EQ(client.Connect("127.0.0.1", port, 20000, &status), 0);
    EXPECT_EQ(status, KVX_ERR_NET_CERT_UNKNOWN);
    EXPECT_FALSE(client.IsConnected());
  }
  EXPECT_FALSE(std::filesystem::exists(m_home.File("known_servers")));
  EXPECT_TRUE(server.WaitIdle());
  EXPECT_TRUE(server.Journal().empty());

  // Static so that the lambdas can count without a capture; one with a capture would not convert
  // to a function pointer.
  static int asked = 0;
  struct Decider {
    const char* name;
    KVX_NetFirstContactFn decide;
    // Doubles as the expected result of Connect: the connection succeeds exactly when the pin is
    // stored.
    bool stored;
  } deciders[] = {
      {"refuses", [](const char*, const char*, const char*) { ++asked; return 0; }, false},
      {"accepts", [](const char*, const char*, const char*) { ++asked; return 1; }, true},
  };
  // The refusing decider has to come first: once the accepting one has stored a pin, nobody is
  // asked again and the count would be 0.
  for (const Decider& decider : deciders) {
    asked = 0;
    KVX_NetTlsSetFirstContact(decider.decide);
    KVX_NetTransport client(nullptr);
    uint32_t status = 0;
    EXPECT_EQ(client.Connect("127.0.0.1", port, 20000, &status), decider.stored ? 1 : 0) << decider.name;
    EXPECT_EQ(asked, 1) << decider.name;
    EXPECT_EQ(std::filesystem::exists(m_home.File("known_servers")), decider.stored) << decider.name;
  }
  // Known now: no one is asked again, even with no decider.
  KVX_NetTlsSetFirstContact(nullptr);
  KVX_NetTransport again(nullptr);
  EXPECT_TRUE(NetConnect(&again, port));
}

TEST_F(NetSession, CertificateIsMadeOnceAndADamagedOneIsKeptAsideAndReplaced) {
  std::string firstCert;
  {
    NetEchoServer server;
    ASSERT_TRUE(server.IsValid());
    firstCert = QvReadBytes(m_home.File("tls/server.crt"));
    struct stat st;
    ASSERT_EQ(stat(m_home.File("tls/server.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    NetEchoServer again;
    ASSERT_TRUE(again.IsValid());
    // The same bytes show that the second server loaded the certificate from disk instead of
    // making another.
    EXPECT_EQ(QvReadBytes(m_home.File("tls/server.crt")), firstCert);
  }
  // Just the certificate is damaged, yet the key is expected to be set aside with it, since a new
  // certificate comes with a new key.
  ASSERT_TRUE(QvWriteBytes(m_home.File("tls/server.crt"), "-----BEGIN CERTIFICATE-----\nbroken\n"));
  NetEchoServer repaired;
  ASSERT_TRUE(repaired.IsValid());
  int keptCert = 0;
  int keptKey = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_home.File("tls"))) {
    std::string name = entry.path().filename().string();
    // Adds 1 for each name that starts with the prefix; whatever follows the prefix is not
    // checked.
    keptCert += name.rfind("server.crt.corrupt-", 0) == 0;
    keptKey += name.rfind("server.key.corrupt-", 0) == 0;
  }
  EXPECT_EQ(keptCert, 1);
  EXPECT_EQ(keptKey, 1);
  EXPECT_NE(QvReadBytes(m_home.File("tls/server.crt")), firstCert);
  KVX_NetTransport client(nullptr);
  EXPECT_TRUE(NetConnect(&client, repaired.GetListenPort()));
}

TEST_F(NetSession, BothEndsHoldTheSameSessionTimesAndTheAnnouncedLoginMode) {
  // The second argument is the login mode, which both ends must report as 2 below.
  NetEchoServer server(0, 2);
  ASSERT_TRUE(server.IsValid());
  KVX_NetTransport client(nullptr);
  // Set before connecting, because the set-up exchange is what carries it to the server.
  client.SetClientStartTime(123456789);
  ASSERT_TRUE(NetConnect(&client, server.GetListenPort()));
  KVX_NetMessage request;
  KVX_NetMessage reply;
  // The reply holds the times as the server's end knows them, to be compared with the client's own
  // getters.
  request.Init("Times");
  ASSERT_TRUE(NetCall(&client, &request, &reply));
  uint64_t value = 0;
  KVX_ConfigObj* data = reply.GetData();
  EXPECT_TRUE(data->GetField("ClientStartTime", &value));
  EXPECT_EQ(value, 123456789u);
  EXPECT_TRUE(data->GetField("ClientConnectTime", &value));
  EXPECT_EQ(value, client.GetClientConnectTime());
  // Without this, two ends that both left the time at zero would pass as equal.
  EXPECT_NE(value, 0u);
  EXPECT_TRUE(data->GetField("ServerStartTime", &value));
  EXPECT_EQ(value, client.GetServerStartTime());
  EXPECT_EQ(value, server.GetServerStartTime());
  EXPECT_TRUE(data->GetField("ServerConnectTime", &value));
  EXPECT_EQ(value, client.GetServerConnectTime());
  EXPECT_NE(value, 0u);
  uint32_t mode = 0;
  EXPECT_TRUE(data->GetField("LoginMode", &mode));
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(client.GetServerLoginMode(), 2u);
}

TEST_F(NetSession, ConnectFailuresReportTheirCause) {
  // A loopback port that nothing listens on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is still 0 here, so the system picks a free one. getsockname reads it back, and
  // closing the socket leaves it with no listener.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(probe);

  struct Case {
    std::string host;
    uint16_t port;
    uint32_t status;
  };
  // The expected status is either one of the library's own codes or a plain errno value, as both
  // come back through the same variable.
  const Case cases[] = {
      {"", 1, KVX_ERR_NET_HOST},
      {std::string(256, 'a'), 1, ENAMETOOLONG},
      {"bad host", 1, KVX_ERR_NET_HOST},
      {"127.0.0.1", ntohs(address.sin_port), ECONNREFUSED},
  };
  for (const Case& c : cases) {
    KVX_NetTransport client(nullptr);
    uint32_t status = 0;
    EXPECT_EQ(client.Connect(c.host.c_str(), c.port, 2000, &status), 0) << c.host;
    EXPECT_EQ(status, c.status) << c.host;
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(NetSession, OnlyAnOkFromTheHandlerIsAnAnswerAndOversizedMessagesFailAlone) {
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  KVX_NetTransport client(nullptr);
  ASSERT_TRUE(NetConnect(&client, server.GetListenPort()));
  struct Case {
    const char* name;
    const char* replyName;
    // Fields expected in the reply. The request carries one, so an echoed answer has 1 and a bare
    // ERR has 0.
    uint32_t fields;
  };
  const Case cases[] = {
      {"Echo", "OK", 1},
      {"Fail", "ERR", 0},     // handler result 0
      {"NotOk", "ERR", 0},    // handler's own reply name
      {"Unknown", "OK", 1},   // the echo server answers any name
      {"Huge", "ERR", 0},     // an answer over the cap is not sent
      {"OutOfMemory", "ERR", 1},  // ends the request with its reason, not the server
  };
  // The cases share one connection, so a failure that closed it would break the case after it.
  for (const Case& c : cases) {
    KVX_NetMessage request;
    KVX_NetMessage reply;
    request.Init(c.name);
    request.GetData()->AddField("Field", "value", 0);
    // An ERR reply still counts as a completed call; the reply's name tells success from failure.
    ASSERT_TRUE(NetCall(&client, &request, &reply)) << c.name;
    EXPECT_STREQ(reply.GetCommandName(), c.replyName) << c.name;
    EXPECT_EQ(reply.GetData()->GetFieldCount(), c.fields) << c.name;
    // The reply repeats the request's sequence number, which is how a client pairs the two.
    EXPECT_EQ(reply.GetSequence(), request.GetSequence()) << c.name;
  }

  // Too large to send: refused here, and the connection goes on.
  KVX_NetMessage big;
  big.Init("Echo");
  NetAddBulk(big.GetData(), KVX_NET_MAX_PAYLOAD);
  uint32_t status = 0;
  EXPECT_EQ(client.SendMessageA(0, &big, &status), 0);
  EXPECT_EQ(status, KVX_ERR_NET_TOO_LARGE);
  KVX_NetMessage request;
  KVX_NetMessage reply;
  request.Init("Echo");
  EXPECT_TRUE(NetCall(&client, &request, &reply));
  EXPECT_STREQ(reply.GetCommandName(), "OK");
}

TEST(NetMessage, NamesUpTo63BytesAndInitEmptiesEverything) {
  KVX_NetMessage message;
  EXPECT_EQ(message.Init(std::string(63, 'n').c_str()), 1);
  EXPECT_EQ(strlen(message.GetCommandName()), 63u);
  // Gives the data, flags and sequence something to lose, so the reset below can be seen.
  message.GetData()->AddConfigObj("Child");
  message.SetControlFlags(7);
  message.SetSequence(9);
  // One byte over the limit: Init reports failure but has still emptied the message, name
  // included.
  EXPECT_EQ(message.Init(std::string(64, 'n').c_str()), 0);
  EXPECT_STREQ(message.GetCommandName(), "");
  EXPECT_EQ(message.GetData()->GetFieldCount(), 0u);
  EXPECT_EQ(message.GetControlCode(), KVX_NETCTL_MESSAGE);
  EXPECT_EQ(message.GetControlFlags(), 0u);
  EXPECT_EQ(message.GetSequence(), 0u);
  EXPECT_EQ(message.Init(nullptr), 0);
  EXPECT_EQ(message.SetCommandName("OK"), 1);
  // Unlike Init, a refused SetCommandName leaves the earlier name in place.
  EXPECT_EQ(message.SetCommandName(std::string(64, 'x').c_str()), 0);
  EXPECT_STREQ(message.GetCommandName(), "OK");
}

// A scripted server holds the answer to request n until request n+1 has
// come, then sends both: the late one must be dropped.
TEST_F(NetSession, ALateReplyIsDroppedAndTheNextCallGetsItsOwn) {
  NetRawServer peer;
  ASSERT_NE(peer.Port(), 0);
  // Lets the client tell the script that its third wait has timed out, so the rest of the frame
  // cannot come too early.
  std::promise<void> timedOut;
  std::thread script([&] {
    auto link = peer.Accept();
    ASSERT_TRUE(link);
    std::string first;
    std::string second;
    std::string third;
    ASSERT_TRUE(NetRawReadFrame(link.get(), &first));
    ASSERT_TRUE(NetRawReadFrame(link.get(), &second));
    KVX_ConfigObj data;
    data.AddField("Tag", static_cast<uint32_t>(1), 0);
    // Carries the first request's sequence number, although the client is by now waiting for the
    // second.
    ASSERT_TRUE(NetRawWrite(link.get(), NetRawFrame(NetRawSequence(first), KVX_NETCTL_MESSAGE, "OK", NetEncode(data))));
    KVX_ConfigObj own;
    own.AddField("Tag", static_cast<uint32_t>(2), 0);
    ASSERT_TRUE(NetRawWrite(link.get(), NetRawFrame(NetRawSequence(second), KVX_NETCTL_MESSAGE, "OK", NetEncode(own))));
    // The third answer arrives in two pieces around the client's time-out.
    ASSERT_TRUE(NetRawReadFrame(link.get(), &third));
    KVX_ConfigObj last;
    last.AddField("Tag", static_cast<uint32_t>(3), 0);
    std::string frame = NetRawFrame(NetRawSequence(third), KVX_NETCTL_MESSAGE, "OK", NetEncode(last));
    // Cuts the frame after 50 bytes, leaving the client with an incomplete one when its wait ends.
    ASSERT_TRUE(NetRawWrite(link.get(), frame.substr(0, 50)));
    timedOut.get_future().wait();
    ASSERT_TRUE(NetRawWrite(link.get(), frame.substr(50)));
    // Keeps the link open until the client closes it, so the client never meets an early end of
    // the connection.
    NetRawSeesClose(link.get());
  });

  KVX_NetTransport client(nullptr);
  ASSERT_TRUE(NetConnect(&client, peer.Port()));
  KVX_NetMessage request;
  KVX_NetMessage reply;
  uint32_t status = 0;
  request.Init("First");
  ASSERT_EQ(client.SendMessageA(0, &request, &status), 1);
  // Bound to time out: the script writes nothing until it has read a second request.
  EXPECT_EQ(client.WaitForMessage(100, &reply, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(ETIMEDOUT));

  request.Init("Second");
  // The stale reply with tag 1 comes in ahead of this call's own. Tag 2 below shows it was
  // skipped, not handed over as the answer.
  ASSERT_TRUE(NetCall(&client, &request, &reply));
  uint32_t tag = 0;
  EXPECT_TRUE(reply.GetData()->GetField("Tag", &tag));
  EXPECT_EQ(tag, 2u);

  request.Init("Third");
  ASSERT_EQ(client.SendMessageA(0, &request, &status), 1);
  // A time-out must not throw away the part already received, or the remaining bytes would be read
  // as the start of a frame.
  EXPECT_EQ(client.WaitForMessage(300, &reply, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(ETIMEDOUT));
  timedOut.set_value();
  // Waits again for the same request without sending it anew; the two pieces must join into one
  // reply.
  ASSERT_EQ(client.WaitForMessage(20000, &reply, &status), 1);
  EXPECT_TRUE(reply.GetData()->GetField("Tag", &tag));
  EXPECT_EQ(tag, 3u);
  // Closing the client lets the script's last read return, so the join cannot hang.
  client.Shutdown();
  script.join();
}

}  // namespace

namespace {

// Tools of one user making first contact at once, each in its own process:
// every pin each stored is in the file afterwards, none lost to another's
// replace.
TEST_F(NetSession, PinsStoredByManyProcessesAtOnceAreAllKept) {
  const std::string file = m_home.Path() + "/known_servers";
  constexpr int kProcesses = 6, kPins = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int ok = 1;
      for (int i = 0; i < kPins; ++i) {
        const std::string key = "127.0.0." + std::to_string(p) + ":" + std::to_string(7000 + i);
        uint32_t status = 0;
        // One failed store clears ok for good, and the child reports it through its exit code.
        ok &= KVX_NetTlsStorePin(file.c_str(), key.c_str(), std::string(64, 'a' + p).c_str(), &status);
      }
      // Ends the child on the spot. Returning would run the rest of the test and the fixture's
      // teardown in the child too, on the home its siblings are using.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    // The file is read after the last child has ended, so no store is still under way.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = QvReadBytes(file);
  // 6 processes with 15 pins each make 90 lines; a lost or doubled pin changes the count.
  EXPECT_EQ(CountLines(text), kProcesses * kPins) << text;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kPins; ++i) {
      const std::string line =
          "127.0.0." + std::to_string(p) + ":" + std::to_string(7000 + i) + " " + std::string(64, 'a' + p) + "\n";
      // The search includes the newline, so a line cut short or run into another does not match.
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// The lock is a file of the user's own: a link planted at its name is
// refused, and nothing is stored through it.
TEST_F(NetSession, ALinkAtThePinLocksNameStoresNothing) {
  const std::string file = m_home.Path() + "/known_servers";
  const std::string target = m_home.Path() + "/elsewhere";
  ASSERT_TRUE(QvWriteBytes(target, "kept\n"));
  // The lock's name is the pin file's with ".lock" added. The link leads to an existing regular
  // file, so following it would succeed.
  ASSERT_EQ(symlink(target.c_str(), (file + ".lock").c_str()), 0);
  uint32_t status = 0;
  EXPECT_EQ(KVX_NetTlsStorePin(file.c_str(), "127.0.0.1:7000", std::string(64, 'a').c_str(), &status), 0);
  EXPECT_EQ(status, KVX_ERR_NOT_REGULAR);
  // Neither emptied nor written through the link, and the pin file itself was not created either.
  EXPECT_EQ(QvReadBytes(target), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
