// How long the tool and the client library wait for a server's answer, and
// what they say when it does not come whole: a real server behind a relay
// that holds back, halves, garbles or cuts one answer, and a real server
// whose mail check waits on a mail server that greets and then says nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/reply_hold_proxy.h"
#include "common/silent_peer.h"
#include "e2e/cli_server.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"

namespace {

class ServerAnswerWaits : public QvCliServerTest {};

// The tool names the server and what it was doing, and fails, for each way
// one answer can go wrong; nothing is said when the answers come whole.
TEST_F(ServerAnswerWaits, ToolNamesTheServerWhoseAnswerDidNotComeWhole) {
  struct Case {
    QvReplyHoldProxy::Mode mode;
    const char* said;
  };
  const Case cases[] = {
      {QvReplyHoldProxy::kHold, "did not answer within 2 s while reading the server's status"},
      {QvReplyHoldProxy::kHalve, "did not answer within 2 s while reading the server's status"},
      {QvReplyHoldProxy::kGarble, "sent an answer that cannot be read"},
      {QvReplyHoldProxy::kCut, "closed the connection while reading the server's status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    QvReplyHoldProxy relay(m_server.Home().Path(), m_server.Port(), "GetStatusObj", c.mode);
    ASSERT_NE(relay.Port(), 0);
    const QvToolRun run =
        QvRunTool(m_toolHome.Path(), WithLogin({"-server_status", "-reply_timeout", "2"}, relay.Port()));
    EXPECT_EQ(run.exitCode, 1);
    const std::string named = "Quorvella Server @ 127.0.0.1:" + std::to_string(relay.Port()) + " " + c.said;
    EXPECT_NE(run.out.find(named), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(relay.Held());
  }
  const QvToolRun whole = Run({"-server_status", "-reply_timeout", "2"});
  EXPECT_EQ(whole.exitCode, 0) << whole.out << whole.err;
  EXPECT_EQ(whole.out.find("Quorvella Server @"), std::string::npos) << whole.out;
}

// A server that answers the connection's set-up and then holds back its
// answer to the login: the tool waits the bound it was given (longer than
// the set-up's own 5 s) and names the server and the login.
TEST_F(ServerAnswerWaits, AHeldLoginIsWaitedForTheGivenBoundAndNamed) {
  QvReplyHoldProxy relay(m_server.Home().Path(), m_server.Port(), "LoginEx2", QvReplyHoldProxy::kHold);
  ASSERT_NE(relay.Port(), 0);
  const QvToolRun run = QvRunTool(m_toolHome.Path(), WithLogin({"-server_status", "-reply_timeout", "7"}, relay.Port()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(relay.Held());
  const std::string named = "Quorvella Server @ 127.0.0.1:" + std::to_string(relay.Port()) +
                            " did not answer within 7 s while logging in: the connection was closed";
  EXPECT_NE(run.out.find(named), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("Cannot login to Quorvella Server"), std::string::npos) << run.out;
}

// A run that the connection's end cut short says what ended it, by the
// cause: the tool gave up on a stalled answer or refused an oversized one
// while the server ran on, or the server closed the connection.
TEST_F(ServerAnswerWaits, ALostConnectionIsSaidByWhatEndedIt) {
  struct Case {
    QvReplyHoldProxy::Mode mode;
    const char* said;
  };
  const Case cases[] = {
      {QvReplyHoldProxy::kHold, "did not answer within 2 s while listing the reports"},
      {QvReplyHoldProxy::kOversize, "sent an answer larger than the 64 MiB one answer may hold, which was not taken "
                                    "while listing the reports"},
      {QvReplyHoldProxy::kCut, "closed the connection while listing the reports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    QvReplyHoldProxy relay(m_server.Home().Path(), m_server.Port(), "GetReportIndexObj", c.mode);
    ASSERT_NE(relay.Port(), 0);
    const QvToolRun run =
        QvRunTool(m_toolHome.Path(), WithLogin({"-server_show_reports", "-reply_timeout", "2"}, relay.Port()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.find("stopped or went away"), std::string::npos) << run.out;
    const std::string said = "The connection to the server ended: Quorvella Server @ 127.0.0.1:" +
                             std::to_string(relay.Port()) + " " + c.said + " before it sent the report index.\n";
    EXPECT_NE(run.out.find(said), std::string::npos) << run.out << run.err;
    EXPECT_EQ(QvCountOf(run.out + run.err, "Quorvella Server @"), 1u) << run.out << run.err;
  }
  // The server ran on all through.
  EXPECT_EQ(Run({"-server_status"}).exitCode, 0);
}

// A mail check waits on the mail server as long as the server lets it (its
// own bound): a client whose reply bound is shorter still gets the
// server's answer, "not connected", and keeps its connection.
TEST_F(ServerAnswerWaits, MailCheckOutlastsTheClientsReplyBound) {
  SilentPeer mail;
  mail.SetGreeting("220 mail.test ESMTP\r\n");
  ASSERT_TRUE(mail.Start());
  auto client = m_server.Login();
  ASSERT_NE(client, nullptr);
  client->SetReplyBound(1000);
  uint32_t status = 7;
  // Stored without a check first, then checked twice: as it is saved, and as
  // the client's Test button asks.
  ASSERT_TRUE(client->SetupSmtpServer("127.0.0.1", "", "", "qv@test", mail.Port(), 0, 0, 0, 0, &status));
  ASSERT_EQ(status, 1u);
  for (const char* check : {"test", "verify"}) {
    SCOPED_TRACE(check);
    status = 7;
    const int answered = std::string(check) == "test"
                             ? client->TestSmtpServer(&status)
                             : client->SetupSmtpServer("127.0.0.1", "", "", "qv@test", mail.Port(), 0, 0, 0, 1, &status);
    EXPECT_TRUE(answered);
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(client->IsSilenceClosed());
    EXPECT_TRUE(mail.Accepted(1));
    uint32_t type = 0;
    char version[260] = "";
    char host[260] = "";
    EXPECT_TRUE(client->GetServerInfo(&type, version, host));
  }
}

}  // namespace
