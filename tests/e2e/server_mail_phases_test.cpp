// A real server whose run mails through a mail server that goes silent at
// one phase of the exchange (it never greets, or never answers EHLO, the
// login, DATA, or the message's final "."): a stop of the run ends the mail
// at once and the run with it, and the server's stop ends it within its
// bound and stores the run's report; neither waits for any bound of the
// mail exchange itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <regex>
#include <string>

#include "common/command_action.h"
#include "common/silent_smtp.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"

namespace {

enum class Stop { kRun, kServer };

struct MailPhaseCase {
  const char* name;
  SilentSmtp::Phase phase;
  Stop stop;
};

class ServerMailPhases : public ::testing::TestWithParam<MailPhaseCase> {};

// The command "Mailed" over a small tree, its report mailed through the
// mail server on port with a login.
bool SeedMailedCommand(const QvCliTree& outside, uint16_t port) {
  std::map<std::string, uint32_t> ids;
  return QvMakeTree(outside.At("mailed"), 6, 80) &&
         QvSeedCommands({{"Mailed", {outside.At("mailed")}}}, &ids, [&](KVX_SizeConfigUser* user) {
    user->SetEnableEmail(1);
    user->SetEmailServer("127.0.0.1");
    user->SetEmailServerPort(port);
    user->SetEmailAddress("quorvella@localhost");
    user->SetEmailLogin(1);
    user->SetEmailAccount("mailer");
    user->SetEmailPassword("s3cret");
    KVX_SizeCommand* command = nullptr;
    if (user->GetCommand(ids["Mailed"], &command))
      QvAddAction(command, 13 /* "Send HTML Report To" */, "admin@localhost");
  });
}

// Starts the mail server, the server with "Mailed" seeded, and a run of it.
void StartMailed(AdminServer* server, const QvCliTree& outside, SilentSmtp* mail) {
  ASSERT_TRUE(mail->Start());
  ASSERT_TRUE(SeedMailedCommand(outside, mail->Port()));
  ASSERT_TRUE(server->Start()) << server->Process().Output();
  const QvToolRun started = QvAdminTool(*server, outside.At("tool"))({"-server_start_command", "Mailed"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
}

TEST_P(ServerMailPhases, AStopEndsTheMailWhereverTheMailServerWentSilent) {
  AdminServer server;
  QvCliTree outside;
  SilentSmtp mail(GetParam().phase);
  ASSERT_NO_FATAL_FAILURE(StartMailed(&server, outside, &mail));
  const QvAdminTool tool(server, outside.At("tool"));
  ASSERT_TRUE(mail.Reached()) << server.Process().Output();
  EXPECT_TRUE(QvHas(tool({"-server_command_status", "Mailed"}).out, "Mailed - command is - Active"));

  if (GetParam().stop == Stop::kRun) {
    // The stop answers (the server waits 10 s for its task manager) and the
    // run ends with it.
    const QvToolRun stopped = tool({"-server_stop_command", "Mailed"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err << server.Process().Output();
    EXPECT_TRUE(QvHas(stopped.out, "Mailed - command stopped.\n")) << stopped.out;
    EXPECT_TRUE(QvHas(tool({"-server_command_status", "Mailed"}).out, "Mailed - command is - Canceled"))
        << server.Process().Output();
    EXPECT_TRUE(server.Process().WaitFor(
        "cannot send e-mail to admin@localhost (the mail was given up: its work was stopped)"))
        << server.Process().Output();
  }
  server.Process().Signal(SIGTERM);
  // Far below any bound of the mail exchange (60 s for the whole of it).
  ASSERT_EQ(server.Process().Wait(30000), 0) << server.Process().Output();
  const std::string log = server.Process().Output();
  if (GetParam().stop == Stop::kServer) {
    // Ended with the run's actions, or at the bound of mail at the server's stop.
    EXPECT_TRUE(QvHas(log, "cannot send e-mail to admin@localhost (the mail was given up: ")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Mailed - the server's stop ended its post-analysis actions; its "
                                                  "report is stored as report [0-9]+")))
        << log;
  }
  EXPECT_FALSE(QvHas(log, "gave up waiting for")) << log;
}

// A mail the mail server refuses at its end: the server's log says the
// server's own code and reason, and which step it refused.
TEST(ServerMailRefusal, TheLogSaysTheMailServersAnswer) {
  AdminServer server;
  QvCliTree outside;
  SilentSmtp mail(SilentSmtp::kAfterDot, "554 5.7.1 refused as spam");
  ASSERT_NO_FATAL_FAILURE(StartMailed(&server, outside, &mail));
  EXPECT_TRUE(server.Process().WaitFor("cannot send e-mail to admin@localhost (the mail server refused the message "
                                       "at its end (its final \".\"): 554 5.7.1 refused as spam)"))
      << server.Process().Output();
  EXPECT_FALSE(QvHas(server.Process().Output(), "Weird server reply")) << server.Process().Output();
}

const MailPhaseCase kCases[] = {
    {"GreetingRunStop", SilentSmtp::kGreeting, Stop::kRun},
    {"GreetingServerStop", SilentSmtp::kGreeting, Stop::kServer},
    {"AfterEhloRunStop", SilentSmtp::kAfterEhlo, Stop::kRun},
    {"AfterEhloServerStop", SilentSmtp::kAfterEhlo, Stop::kServer},
    {"AfterAuthRunStop", SilentSmtp::kAfterAuth, Stop::kRun},
    {"AfterAuthServerStop", SilentSmtp::kAfterAuth, Stop::kServer},
    {"AfterDataRunStop", SilentSmtp::kAfterData, Stop::kRun},
    {"AfterDataServerStop", SilentSmtp::kAfterData, Stop::kServer},
    {"AfterFinalDotRunStop", SilentSmtp::kAfterDot, Stop::kRun},
    {"AfterFinalDotServerStop", SilentSmtp::kAfterDot, Stop::kServer},
};

INSTANTIATE_TEST_SUITE_P(Phases, ServerMailPhases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MailPhaseCase>& info) { return info.param.name; });

}  // namespace
