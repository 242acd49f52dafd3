// E-mail settings of the server against a real SMTP server on loopback:
// checked settings are stored and switch notifications on, settings that
// fail the check leave the stored ones as they were, and the stored
// password is kept when a client sends none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_server.h"
#include "common/silent_smtp.h"
#include "common/smtp_sink.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libplinth/KVX_ConfigObj.h"

namespace {

struct Reply {
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

// The setup reply as "name=value" lines in their order.
std::vector<std::string> SmtpFields(KVX_QuorvellaInterface* client) {
  Reply reply;
  std::vector<std::string> fields;
  if (client->GetSmtpServerSetup(&reply.object) != 1) return fields;
  for (KVX_Field* field = reply.object->GetHead(); field != nullptr; field = field->GetNext())
    fields.push_back(std::string(field->GetName()) + "=" + field->GetValue());
  return fields;
}

TEST(AgentSmtp, SettingsAreCheckedStoredAndTested) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start("mailer", "mail pw"));
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  ServerProcess& log = server.Process();

  uint32_t status = 9;
  ASSERT_EQ(admin->TestSmtpServer(&status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(log.WaitFor("E-Mail Notifications are disabled"));

  const uint16_t port = sink.Port();
  const uint16_t closed = SmtpSink::LoopbackFreePort();
  const std::string portText = std::to_string(port);
  const std::vector<std::string> checked = {
      "E-Mail Notifications=Enabled", "Source E-Mail Address=qv@qv.test", "SMTP Server=127.0.0.1",
      "SMTP Server Port=" + portText,  "SMTP Server Login=Yes",           "SMTP User Name=mailer",
      "SMTP Password=********",        "SMTP Secure Connect=No",          "SMTP Connect Mode=TLS, If Available"};

  struct Case {
    const char* what;
    uint16_t port;
    const char* password;
    uint32_t mode, secure, verify;
    uint32_t status;
    const char* logged;
  } cases[] = {
      {"account checked", port, "mail pw", 0, 0, 1, 1, "SMTP server configuration updated"},
      // A refusal is said with the server's code and the step it refused.
      {"wrong password", port, "wrong", 0, 0, 1, 0,
       "The test of the specified SMTP server failed: the mail server refused the login: 535 "},
      {"closed port", closed, "mail pw", 0, 0, 1, 0, "The test of the specified SMTP server failed: "},
      {"TLS required, server without it", port, "mail pw", 1, 1, 1, 0,
       "Connected to the specified SMTP server, but it offers no STARTTLS"},
      // The client does not know the stored password and sends none.
      {"stored password kept", port, "", 0, 0, 1, 1, "SMTP server configuration updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = log.Output().size();
    status = 9;
    ASSERT_EQ(admin->SetupSmtpServer("127.0.0.1", "mailer", c.password, "qv@qv.test", c.port, c.mode, c.secure, 1,
                                     c.verify, &status),
              1);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(log.WaitFor(c.logged));
    EXPECT_NE(log.Output().find(c.logged, before), std::string::npos);
    // A failed check leaves the checked settings in place.
    EXPECT_EQ(SmtpFields(admin.get()), checked);
    status = 9;
    ASSERT_EQ(admin->TestSmtpServer(&status), 1);
    EXPECT_EQ(status, 1u);
  }

  // A port past 65535 is refused by name, not stored as another (70000 as 4464).
  status = 9;
  EXPECT_EQ(admin->SetupSmtpServer("127.0.0.1", "mailer", "mail pw", "qv@qv.test", 70000, 0, 0, 1, 0, &status), 0);
  EXPECT_TRUE(log.WaitFor("The SMTP server port 70000 is no port: a port is a number from 1 to 65535."));
  EXPECT_EQ(SmtpFields(admin.get()), checked);

  // Unchecked settings are stored as they are and switch notifications on.
  ASSERT_EQ(admin->SetupSmtpServer("127.0.0.1", "", "", "qv@qv.test", closed, 2, 1, 0, 0, &status), 1);
  EXPECT_EQ(status, 1u);
  const std::vector<std::string> stored = SmtpFields(admin.get());
  ASSERT_EQ(stored.size(), 9u);
  EXPECT_EQ(stored[0], "E-Mail Notifications=Enabled");
  EXPECT_EQ(stored[3], "SMTP Server Port=" + std::to_string(closed));
  EXPECT_EQ(stored[4], "SMTP Server Login=No");
  EXPECT_EQ(stored[7], "SMTP Secure Connect=Yes");
  EXPECT_EQ(stored[8], "SMTP Connect Mode=SSL");
  ASSERT_EQ(admin->TestSmtpServer(&status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(sink.Messages(0, 200).empty());
}

// The client's test of the stored settings hears why it failed, and its
// window says what the web page and the log say: the server's own answer
// for a STARTTLS it refused, "offers no STARTTLS" only where it offers none.
TEST(AgentSmtp, AFailedTestSaysWhatTheMailServerSaid) {
  SmtpSink plain;
  ASSERT_TRUE(plain.Start("mailer", "mail pw"));
  SilentSmtp refusing(SilentSmtp::kStartTls, "454 4.7.0 TLS not available now");
  ASSERT_TRUE(refusing.Start());
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  ServerProcess& log = server.Process();
  struct Case {
    const char* what;
    uint16_t port;
    uint32_t status;
    const char* said;
    const char* never;
  } cases[] = {
      {"STARTTLS refused", refusing.Port(), 0,
       "The test of the specified SMTP server failed: the mail server refused STARTTLS: 454 4.7.0 TLS not available "
       "now; the login was held back, as it goes over TLS only.",
       "offers no STARTTLS"},
      {"no STARTTLS offered", plain.Port(), 2,
       "Connected to the specified SMTP server, but it offers no STARTTLS: the login was held back", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t status = 9;
    // Stored unchecked, STARTTLS required with a login; then tested.
    ASSERT_EQ(admin->SetupSmtpServer("127.0.0.1", "mailer", "mail pw", "qv@qv.test", c.port, KVX_SMTP_TLS, 1, 1, 0,
                                     &status),
              1);
    const size_t before = log.Output().size();
    ASSERT_EQ(admin->TestSmtpServer(&status), 1);
    EXPECT_EQ(status, c.status);
    const std::string window = KVX_SmtpClient::TestFailureText(admin->GetRefusalReason(), status == 2);
    EXPECT_EQ(window.find(c.said), 0u) << window;
    EXPECT_EQ(window.find(c.never), std::string::npos) << window;
    EXPECT_TRUE(log.WaitFor(c.said));
    EXPECT_NE(log.Output().find(c.said, before), std::string::npos);
  }
  // A call answered after it carries no reason of the failed one.
  EXPECT_FALSE(SmtpFields(admin.get()).empty());
  EXPECT_EQ(admin->GetRefusalReason(), "");
}

}  // namespace
