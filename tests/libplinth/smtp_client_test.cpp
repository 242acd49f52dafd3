#include "libplinth/mail/KVX_SmtpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "common/silent_peer.h"
#include "common/silent_smtp.h"
#include "common/smtp_sink.h"
#include "libplinth/net/KVX_NetTls.h"

namespace {

const char* const kUser = "mailer";
const char* const kPassword = "s3cret pass";

class SmtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_sink.Start(kUser, kPassword)); }
  SmtpSink m_sink;
};

TEST_F(SmtpClientTest, ConnectChecksAccountAndTransport) {
  const uint16_t closed = SmtpSink::LoopbackFreePort();
  struct Case {
    const char* what;
    const char* server;
    uint16_t port;
    const char* password;
    int login, secure;
    uint32_t mode;
    int ok;
    int heldBack = 0;  // reached, the login held back for want of STARTTLS
  } cases[] = {
      {"account accepted", "127.0.0.1", m_sink.Port(), kPassword, 1, 0, 0, 1},
      {"wrong password", "127.0.0.1", m_sink.Port(), "wrong", 1, 0, 0, 0},
      // A login asked to go over TLS never goes in clear, and that is said
      // as such; mail without one still goes.
      {"TLS if available on a plain server, with a login", "127.0.0.1", m_sink.Port(), kPassword, 1, 1,
       KVX_SMTP_TLS_IF_AVAILABLE, 0, 1},
      {"TLS if available on a plain server, no login", "127.0.0.1", m_sink.Port(), "", 0, 1, KVX_SMTP_TLS_IF_AVAILABLE,
       1},
      {"TLS required on a plain server", "127.0.0.1", m_sink.Port(), kPassword, 1, 1, KVX_SMTP_TLS, 0, 1},
      {"TLS from the start on a plain server", "127.0.0.1", m_sink.Port(), kPassword, 1, 1, KVX_SMTP_SSL, 0},
      {"closed port", "127.0.0.1", closed, kPassword, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVX_SmtpClient client;
    client.SetTimeout(10);
    uint32_t error = 12345;
    EXPECT_EQ(client.Connect(c.server, c.port, kUser, c.password, c.login, c.secure, c.mode, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(error, 0u);
    } else {
      EXPECT_NE(error, 0u);
      EXPECT_STRNE(client.GetErrorText(), "");
      // The password never shows in the reason.
      EXPECT_EQ(std::string(client.GetErrorText()).find(c.password), std::string::npos);
    }
    EXPECT_EQ(client.IsLoginHeldBack(), c.heldBack) << client.GetErrorText();
    if (c.heldBack)
      EXPECT_STREQ(client.GetErrorText(), "the mail server answered but offers no STARTTLS: the login was held back, "
                                          "as it goes over TLS only");
  }
  EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(SmtpClientTest, ServerNamesThatWouldChangeTheUrlAreRefused) {
  for (const char* name : {"", "evil.test/x", "user@127.0.0.1", "127.0.0.1 x", "a\r\nb", "host?q"}) {
    SCOPED_TRACE(name);
    KVX_SmtpClient client;
    uint32_t error = 0;
    EXPECT_EQ(client.Connect(name, m_sink.Port(), kUser, kPassword, 1, 0, 0, &error), 0);
    EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
  }
}

TEST_F(SmtpClientTest, SendDeliversHtmlWithAttachmentToEveryRecipient) {
  char folder[] = "/tmp/qv-mail-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string attachment = std::string(folder) + "/usage.csv";
  std::ofstream(attachment, std::ios::binary) << "a,b\n1,2\n";

  KVX_SmtpClient client;
  ASSERT_TRUE(client.SetServer("127.0.0.1", m_sink.Port(), kUser, kPassword, 1, 0, 0));
  uint32_t error = 1;
  // A line break in the subject must not start a header of its own.
  ASSERT_EQ(client.Send("server@qv.test", " one@qv.test; two@qv.test ,", "Größe\r\nBcc: spy@evil.test",
                        "<p>Disk <b>full</b></p>", 1, {attachment}, &error),
            1)
      << client.GetErrorText();
  EXPECT_EQ(error, 0u);

  const std::vector<std::string> mails = m_sink.Messages(1);
  ASSERT_EQ(mails.size(), 1u);
  const std::string& mail = mails[0];
  EXPECT_NE(mail.find("X-Envelope-From: server@qv.test\r\n"), std::string::npos);
  EXPECT_NE(mail.find("X-Envelope-To: one@qv.test,two@qv.test\r\n"), std::string::npos);
  EXPECT_NE(mail.find("\r\nTo: one@qv.test, two@qv.test\r\n"), std::string::npos);
  EXPECT_EQ(mail.find("\r\nBcc:"), std::string::npos);
  // "Größe  Bcc: spy@evil.test" in UTF-8, base64 in encoded words.
  EXPECT_NE(mail.find("Subject: =?UTF-8?B?R3LDtsOfZSAgQmNjOiBzcHlAZXZpbC50ZXN0?="), std::string::npos);
  EXPECT_NE(mail.find("text/html; charset=UTF-8"), std::string::npos);
  EXPECT_NE(mail.find("filename=\"usage.csv\""), std::string::npos);
  EXPECT_NE(mail.find("YSxiCjEsMgo="), std::string::npos);  // "a,b\n1,2\n"
  unlink(attachment.c_str());
  rmdir(folder);
}

// A subject too long for one header line (a folder 4,000 bytes deep) is
// folded into lines a mail server takes, and reads back whole; a subject
// that fits one line goes as it is.
TEST_F(SmtpClientTest, LongSubjectsAreFoldedAndReadBackWhole) {
  std::string deep;
  while (deep.size() < 4000) deep += "/" + std::string(99, 'd');
  std::string letters;
  for (int i = 0; i < 1500; ++i) letters += "\xE2\x82\xAC";  // U+20AC, three bytes
  const struct {
    const char* what;
    std::string subject;
    bool plain;  // the header holds it as it is
  } cases[] = {
      {"a folder 4,000 bytes deep", "Disk Space Analysis Action - " + deep, false},
      {"4,500 bytes of three-byte letters", letters, false},
      {"the longest that fits one line", std::string(998 - 9, 's'), true},
      {"one byte more", std::string(998 - 8, 's'), false},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KVX_SmtpClient client;
    ASSERT_TRUE(client.SetServer("127.0.0.1", m_sink.Port(), kUser, kPassword, 1, 0, 0));
    uint32_t error = 0;
    ASSERT_EQ(client.Send("server@qv.test", "one@qv.test", c.subject.c_str(), "body", 0, {}, &error), 1)
        << client.GetErrorText();
    const std::vector<std::string> mails = m_sink.Messages(++sent);
    ASSERT_EQ(mails.size(), sent);
    const std::string& mail = mails.back();
    EXPECT_LE(QvLongestHeaderLine(mail), 998u) << mail.substr(0, 2000);
    EXPECT_EQ(QvMailSubject(mail), c.subject) << mail.substr(0, 2000);
    EXPECT_EQ(mail.find("\r\nSubject: " + c.subject + "\r\n") != std::string::npos, c.plain);
  }
}

TEST_F(SmtpClientTest, RefusedSendsDeliverNothing) {
  struct Case {
    const char* what;
    const char* password;
    const char* from;
    const char* to;
    std::vector<std::string> attachments;
    uint32_t error;  // 0: any non-zero
  } cases[] = {
      {"wrong password", "wrong", "server@qv.test", "one@qv.test", {}, 0},
      {"missing attachment", kPassword, "server@qv.test", "one@qv.test", {"/nonexistent/qv.csv"}, ENOENT},
      {"no recipient", kPassword, "server@qv.test", " ; ,", {}, EINVAL},
      {"recipient with a command", kPassword, "server@qv.test", "one@qv.test>\r\nRCPT TO:<spy@evil.test", {}, EINVAL},
      {"source without domain", kPassword, "server", "one@qv.test", {}, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVX_SmtpClient client;
    client.SetTimeout(10);
    ASSERT_TRUE(client.SetServer("127.0.0.1", m_sink.Port(), kUser, c.password, 1, 0, 0));
    uint32_t error = 0;
    EXPECT_EQ(client.Send(c.from, c.to, "s", "b", 0, c.attachments, &error), 0);
    if (c.error != 0)
      EXPECT_EQ(error, c.error);
    else
      EXPECT_NE(error, 0u);
  }
  EXPECT_TRUE(m_sink.Messages(0, 500).empty());
}

// A server whose certificate no authority signed is refused, even when TLS
// is only wanted "if available": no silent fall back to a plain session.
// A mail server that takes the connection and never greets: the work's stop
// ends the session at once, whether it waits in a send or a check, and says
// so; a session begun after the stop is refused before it starts.
TEST(SmtpClientStopTest, AStopEndsASessionTheServerNeverAnswers) {
  SilentPeer peer;
  ASSERT_TRUE(peer.Start());
  for (const bool send : {true, false}) {
    SCOPED_TRACE(send ? "send" : "check");
    std::atomic<int> stop{0};
    int result = -1;
    uint32_t error = 0;
    std::string text;
    std::thread worker([&] {
      KVX_SmtpClient::SetThreadStop(&stop);
      KVX_SmtpClient client;
      if (send) {
        client.SetServer("127.0.0.1", peer.Port(), "", "", 0, 0, 0);
        result = client.Send("from@localhost", "to@localhost", "subject", "body", 0, {}, &error);
      } else {
        result = client.Connect("127.0.0.1", peer.Port(), "", "", 0, 0, 0, &error);
      }
      text = client.GetErrorText();
      KVX_SmtpClient::SetThreadStop(nullptr);
    });
    ASSERT_TRUE(peer.Accepted(send ? 1 : 2));
    stop = 1;
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, static_cast<uint32_t>(ECANCELED));
    EXPECT_EQ(text, "the mail was given up: its work was stopped");
  }
  // Raised before: nothing is sent, nothing connects.
  std::atomic<int> stopped{1};
  KVX_SmtpClient::SetThreadStop(&stopped);
  KVX_SmtpClient client;
  client.SetServer("127.0.0.1", peer.Port(), "", "", 0, 0, 0);
  uint32_t error = 0;
  EXPECT_EQ(client.Send("from@localhost", "to@localhost", "subject", "body", 0, {}, &error), 0);
  KVX_SmtpClient::SetThreadStop(nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ECANCELED));
}

// A mail server that goes silent at one phase of the exchange; where it
// stops reading the message, the message is big enough to fill the
// connection.
struct SilentPhaseCase {
  const char* name;
  SilentSmtp::Phase phase;
  const char* named;  // how the failure names the wait
};

const SilentPhaseCase kSilentPhases[] = {
    {"Greeting", SilentSmtp::kGreeting, "the mail server did not greet within "},
    {"AfterEhlo", SilentSmtp::kAfterEhlo, "the mail server did not answer EHLO within "},
    {"AfterAuth", SilentSmtp::kAfterAuth, "the mail server did not answer AUTH within "},
    {"AfterData", SilentSmtp::kAfterData, "the mail server did not answer DATA within "},
    {"MidMessage", SilentSmtp::kMessage, "the mail server did not take more of the message within "},
    {"AfterFinalDot", SilentSmtp::kAfterDot,
     "the mail server did not answer the end of the message (its final \".\") within "},
};

class SmtpSilentPhase : public ::testing::TestWithParam<SilentPhaseCase> {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/qv-smtp-big-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_attachment = m_folder + "/big.bin";
    // Where the server stops reading the message: far more than the socket
    // buffers of both ends hold. Elsewhere a message the buffers take whole,
    // so that however slowly a loaded machine runs the server's reading,
    // the client never waits for it before the silent phase.
    std::ofstream out(m_attachment, std::ios::binary);
    if (GetParam().phase == SilentSmtp::kMessage)
      for (int i = 0; i < 24; ++i) out << std::string(1 << 20, 'q');
    else
      out << std::string(8 << 10, 'q');
  }
  void TearDown() override {
    unlink(m_attachment.c_str());
    rmdir(m_folder.c_str());
  }
  // One send to the server as a thread of work does, its stop given.
  int Send(uint16_t port, const std::atomic<int>* stop, uint32_t timeout, uint32_t* error, std::string* text) {
    KVX_SmtpClient::SetThreadStop(stop);
    KVX_SmtpClient client;
    client.SetTimeout(timeout);
    client.SetServer("127.0.0.1", port, kUser, kPassword, 1, 0, 0);
    const int sent = client.Send("from@localhost", "to@localhost", "subject", "body", 0, {m_attachment}, error);
    *text = client.GetErrorText();
    KVX_SmtpClient::SetThreadStop(nullptr);
    return sent;
  }
  std::string m_folder;
  std::string m_attachment;
};

// Each wait on the server is bounded, and the failure names the one the
// server kept waiting (the whole exchange's time, cut short here, bounds
// each wait too).
TEST_P(SmtpSilentPhase, TheSilentWaitIsGivenUpAndNamed) {
  SilentSmtp server(GetParam().phase);
  ASSERT_TRUE(server.Start());
  uint32_t error = 0;
  std::string text;
  EXPECT_EQ(Send(server.Port(), nullptr, 3, &error, &text), 0);
  EXPECT_TRUE(server.Reached());
  EXPECT_EQ(error, static_cast<uint32_t>(CURLE_OPERATION_TIMEDOUT)) << text;
  EXPECT_EQ(text.rfind(GetParam().named, 0), 0u) << text;
}

// A stop of the work ends the session in every phase at once, long before
// any bound of the exchange (60 s here).
TEST_P(SmtpSilentPhase, AStopEndsTheSessionAtOnce) {
  SilentSmtp server(GetParam().phase);
  ASSERT_TRUE(server.Start());
  std::atomic<int> stop{0};
  uint32_t error = 0;
  std::string text;
  auto sent = std::async(std::launch::async, [&] { return Send(server.Port(), &stop, 60, &error, &text); });
  ASSERT_TRUE(server.Reached());
  stop = 1;
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(sent.get(), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ECANCELED));
  EXPECT_EQ(text, "the mail was given up: its work was stopped");
}

INSTANTIATE_TEST_SUITE_P(Phases, SmtpSilentPhase, ::testing::ValuesIn(kSilentPhases),
                         [](const ::testing::TestParamInfo<SilentPhaseCase>& info) { return info.param.name; });

// A step the mail server refuses is said with the server's own code and
// reason and the step it refused, whichever step it is.
TEST(SmtpClientRefusalTest, TheRefusalIsSaidWithTheServersAnswer) {
  struct Case {
    const char* name;
    SilentSmtp::Phase phase;
    const char* answer;
    int secure;
    const char* said;
    int heldBack;
  } cases[] = {
      {"greeting", SilentSmtp::kGreeting, "554 5.3.2 no service here", 0,
       "the mail server refused the connection: 554 5.3.2 no service here", 0},
      {"DATA", SilentSmtp::kAfterData, "451 4.3.0 try again later", 0,
       "the mail server refused DATA: 451 4.3.0 try again later", 0},
      {"message end", SilentSmtp::kAfterDot, "554 5.7.1 message refused as spam", 0,
       "the mail server refused the message at its end (its final \".\"): 554 5.7.1 message refused as spam", 0},
      {"STARTTLS", SilentSmtp::kStartTls, "454 4.7.0 TLS not available now", 1,
       "the mail server refused STARTTLS: 454 4.7.0 TLS not available now; the login was held back, as it goes "
       "over TLS only",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentSmtp server(c.phase, c.answer);
    ASSERT_TRUE(server.Start());
    KVX_SmtpClient client;
    client.SetTimeout(30);
    ASSERT_TRUE(client.SetServer("127.0.0.1", server.Port(), kUser, kPassword, 1, c.secure, 0));
    uint32_t error = 0;
    EXPECT_EQ(client.Send("from@localhost", "to@localhost", "subject", "body", 0, {}, &error), 0);
    EXPECT_NE(error, 0u);
    EXPECT_STREQ(client.GetErrorText(), c.said);
    EXPECT_EQ(client.IsLoginHeldBack(), c.heldBack);
    EXPECT_TRUE(server.Reached());
  }
}

// A greeting that does not come is named at its own bound when the
// exchange has more time than that: the library's connect bound, which
// covers the greeting too, does not cut it first, unnamed.
TEST(SmtpClientGreetingTest, AGreetingThatDoesNotComeIsNamedAtItsBound) {
  SilentSmtp server(SilentSmtp::kGreeting);
  ASSERT_TRUE(server.Start());
  KVX_SmtpClient client;
  client.SetTimeout(60);
  ASSERT_TRUE(client.SetServer("127.0.0.1", server.Port(), "", "", 0, 0, 0));
  uint32_t error = 0;
  EXPECT_EQ(client.Send("from@localhost", "to@localhost", "subject", "body", 0, {}, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(CURLE_OPERATION_TIMEDOUT)) << client.GetErrorText();
  EXPECT_STREQ(client.GetErrorText(), "the mail server did not greet within 30 s");
}

TEST(SmtpClientTlsTest, UntrustedCertificateIsRefused) {
  char folder[] = "/tmp/qv-smtp-cert-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ssl_ctx_st* context = nullptr;
  uint32_t error = 0;
  ASSERT_TRUE(KVX_NetTlsServerContext(folder, &context, &error));
  SSL_CTX_free(context);
  SmtpSink sink;
  ASSERT_TRUE(sink.Start("", "", std::string(folder) + "/server.crt", std::string(folder) + "/server.key"));
  for (uint32_t mode : {KVX_SMTP_TLS_IF_AVAILABLE, KVX_SMTP_TLS}) {
    SCOPED_TRACE(mode);
    KVX_SmtpClient client;
    client.SetTimeout(10);
    EXPECT_EQ(client.Connect("127.0.0.1", sink.Port(), "", "", 0, 1, mode, &error), 0);
    EXPECT_EQ(error, static_cast<uint32_t>(CURLE_PEER_FAILED_VERIFICATION)) << client.GetErrorText();
  }
  // Plain sessions to the same server still work: the refusal was the certificate.
  KVX_SmtpClient plain;
  EXPECT_EQ(plain.Connect("127.0.0.1", sink.Port(), "", "", 0, 0, 0, &error), 1) << plain.GetErrorText();
  sink.Stop();
  for (const char* name : {"server.crt", "server.key"}) unlink((std::string(folder) + "/" + name).c_str());
  rmdir(folder);
}

}  // namespace
