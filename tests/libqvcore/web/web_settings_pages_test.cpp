// The settings pages, the default account's page and the configuration's
// backup and restore, in process: a control object on a private data root,
// the web server object over it, requests handed to HandleRequest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/profile_fixture.h"
#include "common/silent_smtp.h"
#include "common/smtp_sink.h"
#include "common/web_in_process.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUser.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"

namespace {

// Drives the settings pages, backup and restore through an in-process server and compares what a
// page answers with what the configuration holds afterwards. A test builds its own bench, logs in
// as administrator, fetches a page for its token and posts a form or an upload with it; Submit
// joins the fetch and the post. The server works on the same configuration and task objects as the
// tests, so the helpers reach them under the state lock. Rows of a case table run in order on one
// bench, and a refused row is judged against the values that earlier rows left. Several tests also
// read the profile from disk, because a change has to be saved as well as in use.
constexpr const char* kAdmin = "vovad";
constexpr const char* kAdminPassword = "Admin web 9";
// The two secrets are distinctive texts, so a plain search of a page or a backup file for them
// shows a leak; an ordinary word could turn up there by chance.
constexpr const char* kSmtpSecret = "SMTP-MARK-77";
constexpr const char* kOdbcSecret = "ODBC-MARK-88";

using Answer = QvWebReply;
using Visitor = QvWebSession;
using Part = QvWebPart;

// Adds to the in-process server what the settings tests need: posting a form with its token, and
// looking at commands, tasks and configuration under the state lock. That lock is a plain
// std::mutex, which one thread must not take twice. A function handed to Locked must therefore not
// call Locked, CommandCount or TaskStatus itself, or the test hangs.
class SettingsBench : public QvWebServer {
 public:
  SettingsBench() : QvWebServer(kAdminPassword, kReportStoreAndTasks) {}

  KVX_SizeConfigUser* User() { return m_ctrl.GetUserConfig(); }

  // The form of the page at url posted with its token and fields.
  Answer Submit(const std::string& url, const Visitor& visitor, const std::string& fields) {
    const std::string token = QvWebToken(Get(url, visitor).body);
    return Post(url, visitor, "token=" + token + (fields.empty() ? "" : "&" + fields));
  }

  size_t CommandCount() {
    // The count is copied out while the lock is held, since the server's own threads may change
    // the list once it is released.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    return User()->GetCommandList()->Count();
  }
  // The status of the command's last task (-1 without one).
  int TaskStatus(uint32_t commandId, uint32_t* taskId = nullptr) {
    // The lock is held from the lookup of the command to the reading of the status, because the
    // command and task pointers are good only as long as nobody else can remove what they point
    // to. A missing task gives -1 and sets the caller's task id to KVX_NO_ID, so an id from an
    // earlier call cannot be taken for a current one.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_SizeCommand* command = nullptr;
    User()->GetCommandList()->GetCommand(commandId, &command);
    KVX_SizeTask* task = command != nullptr ? m_ctrl.GetTaskManager()->GetCommandTask(command) : nullptr;
    if (taskId != nullptr) *taskId = task != nullptr ? task->GetTaskId() : KVX_NO_ID;
    return task != nullptr ? task->GetStatus() : -1;
  }
  // A slow scan, paused once its walk is under way: it stays as it is.
  uint32_t PausedCommand() {
    const std::string tree = m_home.File("slow");
    // The tree has to be large enough that the scan is still running when the pause request
    // arrives. With a handful of files the task could finish first, and there would be nothing
    // left to pause.
    EXPECT_TRUE(QvMakeTree(tree, 200, 200));
    const uint32_t id = AddCommand("Slow", {tree}, true);
    EXPECT_TRUE(Request(KVX_TASK_CMD_START, id));
    // Waits for the first counted file, because a task that merely exists may not have begun its
    // walk. The lock is taken anew for each look and released in between; holding it through the
    // wait would keep out the threads that have to move the task on.
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
      KVX_SizeCommand* command = nullptr;
      User()->GetCommandList()->GetCommand(id, &command);
      KVX_SizeTask* task = m_ctrl.GetTaskManager()->GetCommandTask(command);
      return task != nullptr && task->GetSizeManager()->GetTotalFiles() > 0;
    }));
    // Start is asked for with the command's id but pause with the task's id, so the task has to be
    // looked up between the two requests.
    uint32_t taskId = KVX_NO_ID;
    TaskStatus(id, &taskId);
    EXPECT_TRUE(Request(KVX_TASK_CMD_PAUSE, taskId));
    return id;
  }
  // Reads the configuration under the state lock.
  template <typename Read>
  auto Locked(Read read) {
    // The result is returned by value, so numbers and strings leave the lock as copies. A function
    // that returned a char pointer from the configuration would hand out memory that may change
    // after the lock is gone, which is why the callers build a std::string first.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    return read(User());
  }
};

// Gives an empty string for a reply that is no 302. A table row can then expect "" to say that the
// server answered with a page instead of a redirect.
std::string Location(const Answer& reply) { return reply.status == 302 ? reply.Header("Location") : ""; }

// Each form as a browser posts it, and what it leaves in the configuration.
TEST(WebSettingsPages, FormsStoreWhatTheyCheck) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string sid = admin.sid;
  // The number of options is counted in the server's own list, so the expected patterns below
  // still fit when an option is added to the product.
  const size_t optionCount = bench.Locked([](KVX_SizeConfigUser* u) {
    size_t count = 0;
    for (KVX_Field* f = u->GetAdvancedOptions()->GetHead(); f != nullptr; f = f->GetNext()) ++count;
    return count;
  });
  // With at least two options the pattern for "only the first is on" also shows that another one
  // was switched off. It also guards optionCount - 1 below, which would wrap round to a huge
  // length for an empty list.
  ASSERT_GE(optionCount, 2u);
  // Writes the options as one digit each in list order: three options with just the first switched
  // on read as 100. A single comparison then covers the ticked option and those the form left out.
  auto optionsOn = [&] {
    return bench.Locked([](KVX_SizeConfigUser* u) {
      std::string on;
      for (KVX_Field* f = u->GetAdvancedOptions()->GetHead(); f != nullptr; f = f->GetNext())
        on += atoi(f->GetValue()) != 0 ? '1' : '0';
      return on;
    });
  };
  const std::string allOff(optionCount, '0');
  const std::string firstOn = "1" + std::string(optionCount - 1, '0');
  const std::string options = "/server_options?sid=" + sid;
  const std::string smtp = "/setup_smtp?sid=" + sid;
  const std::string odbc = "/setup_odbc?sid=" + sid;
  // The one complete SMTP form. Later rows are measured against it, as they check that
  // mail.example, port 2525 and this password survive a refused form.
  const std::string fullSmtp = "smtp_enable=on&smtp_server=mail.example&smtp_port=2525&smtp_user=mailer"
                               "&smtp_password=" + std::string(kSmtpSecret) + "&smtp_connect_mode=1"
                               "&smtp_email_address=qv%40example.org";
  // One form post and what must follow from it. The function in holds runs after the reply and
  // takes the state lock through bench.Locked itself, so it has to be called without the lock.
  struct Case {
    const char* name;
    std::string url;
    std::string fields;
    std::string location;  // the redirect, or "" for a page
    const char* text;      // on the page
    std::function<bool()> holds;
  };
  // The order of the rows matters. The row "database reports 7 again" puts back the 7 that the
  // refused and the empty forms after it expect to find, and the SMTP and ODBC rows likewise start
  // from what the row before them stored.
  const std::vector<Case> cases = {
      {"report files 0 keep 100", options, "max_report_files=0&max_database_reports=7&advanced_option_0=1",
       "/restart_server?sid=" + sid, "",
       [&] {
         // Two rules meet here: 0 report files is stored as 100, and the options the form does not
         // name are switched off, so just the first digit of the pattern is 1.
         return bench.Locked([](KVX_SizeConfigUser* u) {
                  return u->GetMaxReportFiles() == 100 && u->GetMaxReportsInDatabase() == 7;
                }) && optionsOn() == firstOn;
       }},
      // 0 for the database keeps every report (the documents' "no trimming");
      // an empty field leaves the number saved.
      {"database reports 0 is no trimming", options, "max_report_files=0&max_database_reports=0&advanced_option_0=1",
       "/restart_server?sid=" + sid, "",
       [&] {
         // The same 0 means different things in the two fields: for report files it becomes 100,
         // for database reports it stays 0.
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetMaxReportFiles() == 100 && u->GetMaxReportsInDatabase() == 0;
         });
       }},
      {"database reports 7 again", options, "max_database_reports=7&advanced_option_0=1",
       "/restart_server?sid=" + sid,
       "", [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetMaxReportsInDatabase() == 7; }); }},
      {"database reports refused say what 0 means", options, "max_database_reports=x&advanced_option_0=1", "", "Keep Last Database Reports must be a whole number from 0 to "
       "1,000,000 (0 keeps every report: no trimming).",
       [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetMaxReportsInDatabase() == 7; }); }},
      {"database reports empty", options, "max_database_reports=&advanced_option_0=1", "/restart_server?sid=" + sid, "",
       [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetMaxReportsInDatabase() == 7; }); }},
      {"report files over the bound are refused by name", options,
       "max_report_files=1000001&max_database_reports=99999999999999999999", "",
       " must be a whole number from 0 to 1,000,000",
       [&] {
         // Both numbers are out of range: 1000001 is one past the bound, and the other has twenty
         // digits and does not fit even 64 bits. The form also leaves out advanced_option_0, which
         // would switch that option off if the form were applied. The unchanged pattern thus shows
         // that a refused number holds back the options too.
         return bench.Locked([](KVX_SizeConfigUser* u) {
                  return u->GetMaxReportFiles() == 100 && u->GetMaxReportsInDatabase() == 7;
                }) && optionsOn() == firstOn;
       }},
      {"report files at the bound", options, "max_report_files=1000000&advanced_option_0=1",
       "/restart_server?sid=" + sid, "",
       [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetMaxReportFiles() == 1000000; }); }},
      {"an option past the list selects none", options, "advanced_option_99=1", "/restart_server?sid=" + sid, "",
       [&] { return optionsOn() == allOff; }},
      {"control port 0 is refused by name", "/setup_ports?sid=" + sid, "control_port=0&web_access_port=9443", "",
       "Server Control Port: the port must be a number from 1 to 65535.",
       [&] {
         // The web port 9443 in this form is valid on its own, so finding it stored would mean
         // that the form was applied field by field before the bad one was noticed.
         return bench.Locked([&](KVX_SizeConfigUser* u) {
           return u->GetWebAccessPort() != 9443;  // nothing of the form saved
         });
       }},
      {"an empty control port is the default", "/setup_ports?sid=" + sid, "control_port=&web_access_port=9443",
       "/restart_server?sid=" + sid, "",
       [&] {
         // The port is compared with the product configuration's and also with the plain number
         // 8135. The first shows where the default comes from, the second notices if that default
         // itself moves.
         return bench.Locked([&](KVX_SizeConfigUser* u) {
           return u->GetServerControlPort() == bench.Ctrl()->GetConfig()->GetControlPort() &&
                  u->GetServerControlPort() == 8135 && u->GetWebAccessPort() == 9443;
         });
       }},
      {"an SMTP form that is whole", smtp, fullSmtp, "", "Would you like to test the SMTP server now?",
       [&] {
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetEnableEmail() == 1 && std::string(u->GetEmailServer()) == "mail.example" &&
                  u->GetEmailServerPort() == 2525 && std::string(u->GetEmailPassword()) == kSmtpSecret &&
                  u->GetEmailConnectMode() == 1 && std::string(u->GetEmailAddress()) == "qv@example.org";
         });
       }},
      {"SMTP port 65536 is refused by name and changes nothing", smtp,
       "smtp_server=other.example&smtp_port=65536&smtp_user=mailer&smtp_password=&smtp_email_address=a%40b", "",
       "the port must be a number from 1 to 65535.",
       [&] {
         // 65536 is one more than 16 bits hold and would turn into 0 if it were cut down to a port
         // number. The form also names another server and leaves the enable box out, so the old
         // server and the switch still being on show that neither was taken over.
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetEnableEmail() == 1 && std::string(u->GetEmailServer()) == "mail.example" &&
                  u->GetEmailServerPort() == 2525 && std::string(u->GetEmailPassword()) == kSmtpSecret;
         });
       }},
      {"another server without a password clears the stored one and says so", smtp,
       "smtp_server=other.example&smtp_port=25&smtp_user=mailer&smtp_password=&smtp_email_address=a%40b", "",
       "The stored SMTP password is cleared",
       [&] {
         // The missing smtp_enable field means off, as a browser does not send an unticked box.
         // The password went with its server: what was stored for mail.example is not kept beside
         // other.example.
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetEnableEmail() == 0 && u->GetEmailServerPort() == 25 && u->GetEmailPassword()[0] == 0;
         });
       }},
      {"SMTP port 0 is refused by name", smtp, "smtp_port=0", "", "the port must be a number from 1 to 65535.",
       [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetEmailServerPort() == 25; }); }},
      {"an empty SMTP user changes nothing", smtp, "smtp_enable=on&smtp_server=third.example&smtp_user=", "",
       "The SMTP user name is missing.",
       [&] {
         // The server name comes before the missing user name in the form and is valid, yet
         // other.example from the earlier row has to remain, and the switch has to stay off
         // although the form asks for on.
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetEnableEmail() == 0 && std::string(u->GetEmailServer()) == "other.example";
         });
       }},
      {"ODBC off without texts changes nothing", odbc, "", "", "ODBC Data source is missing.",
       [&] {
         return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetEnableOdbc() == 0 && u->GetOdbcUser()[0] == 0; });
       }},
      {"ODBC without a user name on a source that does not connect without one", odbc,
       "odbc_enable=on&odbc_data_source=QvNoSuchSource", "",
       "The ODBC data source QvNoSuchSource does not exist.<br>",
       [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetEnableOdbc() == 0; }); }},
      {"ODBC without a password stored", odbc, "odbc_enable=on&odbc_data_source=dsn&odbc_user=reporter", "",
       "ODBC Password is missing.",
       [&] { return bench.Locked([](KVX_SizeConfigUser* u) { return u->GetEnableOdbc() == 0; }); }},
      {"an ODBC form that is whole", odbc,
       "odbc_enable=on&odbc_data_source=dsn&odbc_user=reporter&odbc_password=" + std::string(kOdbcSecret), "",
       "Would you like to test the ODBC database interface now?",
       [&] {
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetEnableOdbc() == 1 && std::string(u->GetOdbcPassword()) == kOdbcSecret;
         });
       }},
      {"ODBC switched off, the stored password kept", odbc, "odbc_data_source=dsn&odbc_user=reporter&odbc_password=",
       "/settings?sid=" + sid, "",
       [&] {
         // Data source and user are the same as in the row before, so an empty password field
         // means "keep the stored one". This is the counterpart of the SMTP row in which a changed
         // server cleared it.
         return bench.Locked([](KVX_SizeConfigUser* u) {
           return u->GetEnableOdbc() == 0 && std::string(u->GetOdbcPassword()) == kOdbcSecret;
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Submit(c.url, admin, c.fields);
    // The location is compared for pages as well, where it must be empty, so a form that was
    // expected to be refused cannot pass by redirecting. The start of the body goes into the
    // failure message because it usually names the reason.
    EXPECT_EQ(Location(reply), c.location) << reply.body.substr(0, 600);
    // Rows that end in a redirect have no text to look for and are judged by the location and the
    // stored values alone.
    if (c.text[0] != 0) {
      EXPECT_TRUE(reply.Says(c.text)) << reply.body;
    }
    EXPECT_TRUE(c.holds());
  }
  // Saved as well as in use.
  KVX_ConfigObj params("Params");
  // A second configuration object is filled from disk through the product configuration,
  // independent of the one the server uses. Init has to come before LoadConfig. The values are
  // those the last rows left: 1000000 report files, SMTP port 25 and the ODBC password that
  // survived switching the interface off.
  KVX_SizeConfigUser stored(bench.Ctrl()->GetConfig(), &params);
  uint32_t error = 0;
  ASSERT_TRUE(stored.Init(bench.Ctrl()->GetConfig(), nullptr, &error)) << error;
  ASSERT_TRUE(stored.LoadConfig(bench.Ctrl()->GetConfig(), &error)) << error;
  EXPECT_EQ(stored.GetMaxReportFiles(), 1000000u);
  EXPECT_EQ(stored.GetEmailServerPort(), 25);
  EXPECT_STREQ(stored.GetOdbcPassword(), kOdbcSecret);

  // The forms show what is stored, but never a stored password; a form
  // posted without its token changes nothing.
  for (const std::string& url : {smtp, odbc, options, "/setup_ports?sid=" + sid, "/settings?sid=" + sid}) {
    const Answer page = bench.Get(url, admin);
    EXPECT_EQ(page.status, 200) << url;
    EXPECT_EQ(page.body.find(kSmtpSecret), std::string::npos) << url;
    EXPECT_EQ(page.body.find(kOdbcSecret), std::string::npos) << url;
    // One body carries a field of three of the forms, each with the valid value 7, so the missing
    // token is the reason for the refusal. The settings menu is no form that asks for one, so for
    // it the expected text is empty.
    EXPECT_TRUE(bench.Post(url, admin, "smtp_port=7&control_port=7&max_report_files=7")
                    .Says(url.find("/settings") == 0 ? "" : "Cannot access the security token."));
  }
  EXPECT_TRUE(bench.Get(smtp, admin).Says("value='other.example'"));
  // Port 25 instead of 7 shows that none of the posts without a token got as far as the
  // configuration.
  EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return u->GetEmailServerPort(); }), 25);
  // The tests answer only their own Yes form, and say when they are off.
  EXPECT_TRUE(bench.Get("/test_smtp?sid=" + sid, admin).Says("Cannot access the security token."));
  EXPECT_TRUE(bench.Submit("/restart_server?sid=" + sid, admin, "").status == 302);
  // One token from the settings page serves for both test pages and again for the mail servers
  // below, so a token belongs to the session and is not used up by a post.
  const std::string token = QvWebToken(bench.Get("/settings?sid=" + sid, admin).body);
  // Both interfaces are off at this point through the rows above: SMTP by the form without
  // smtp_enable, ODBC by the last row.
  EXPECT_TRUE(bench.Post("/test_smtp?sid=" + sid, admin, "token=" + token).Says("The SMTP server is disabled."));
  EXPECT_TRUE(bench.Post("/test_odbc?sid=" + sid, admin, "token=" + token).Says("The ODBC interface is disabled."));

  // A mail server that answers without STARTTLS is reached: the test says
  // the login was held back, not that it could not connect. One that offers
  // STARTTLS and refuses it is said with its own answer, not as one that
  // offers none.
  SmtpSink sink;
  ASSERT_TRUE(sink.Start("mailer", "Mail pw 1"));
  SilentSmtp refusing(SilentSmtp::kStartTls, "454 4.7.0 TLS not available now");
  ASSERT_TRUE(refusing.Start());
  // Each server is paired with a text that must be on the page and one that must not. The second
  // is the explanation that would be wrong for it, so a page that lists several possible causes at
  // once fails.
  const struct {
    uint16_t port;
    const char* said;
    const char* never;
  } mailServers[] = {
      {sink.Port(), "Connected to the specified SMTP server, but it offers no STARTTLS: the login was held back",
       "Unable to connect"},
      {refusing.Port(),
       "The test of the specified SMTP server failed: the mail server refused STARTTLS: 454 4.7.0 TLS not available "
       "now; the login was held back, as it goes over TLS only.",
       "offers no STARTTLS"},
  };
  for (const auto& c : mailServers) {
    SCOPED_TRACE(c.said);
    // The values are set in the configuration in use and not through the form, and nothing is
    // saved: the test page works with what is in use. The port is the one the local server was
    // given when it started.
    bench.Locked([&c](KVX_SizeConfigUser* u) {
      u->SetEnableEmail(1);
      u->SetEmailServer("127.0.0.1");
      u->SetEmailServerPort(c.port);
      u->SetEmailLogin(1);
      u->SetEmailAccount("mailer");
      u->SetEmailPassword("Mail pw 1");
      u->SetEmailSecureConnect(1);
      u->SetEmailConnectMode(KVX_SMTP_TLS_IF_AVAILABLE);
      return 1;
    });
    const Answer tested = bench.Post("/test_smtp?sid=" + sid, admin, "token=" + token);
    EXPECT_TRUE(tested.Says(c.said)) << tested.body;
    EXPECT_FALSE(tested.Says(c.never)) << tested.body;
  }
}

// A settings change whose file cannot be written (a folder stands where the
// profile goes, as a full disk refuses it) is not in use either, and the
// page names the file that could not be written.
TEST(WebSettingsPages, AChangeThatCannotBeSavedChangesNothing) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string sid = admin.sid;
  const std::string profile = bench.Home().File("profile.qvx");
  const std::string before = QvReadBytes(profile);
  // Makes sure that the profile already exists as a file, since the test is about replacing it and
  // the rename below needs something to move.
  ASSERT_FALSE(before.empty());
  struct Case {
    const char* name;
    std::string url;
    std::string fields;
    // Takes the configuration as its argument because it is called through Locked, with the lock
    // already held. It must not lock again, unlike the holds functions of the test before.
    std::function<bool(KVX_SizeConfigUser*)> unchanged;
  };
  const std::vector<Case> cases = {
      {"advanced options", "/server_options?sid=" + sid, "max_report_files=7&advanced_option_0=1",
       [](KVX_SizeConfigUser* u) {
         // The form switches every option it does not tick off: the third is on by default.
         const KVX_Field* third = u->GetAdvancedOptions()->GetHead()->GetNext()->GetNext();
         return u->GetMaxReportFiles() == 100 && atoi(third->GetValue()) == 1;
       }},
      {"ports", "/setup_ports?sid=" + sid, "control_port=9001&web_access_port=9002",
       [](KVX_SizeConfigUser* u) { return u->GetServerControlPort() != 9001 && u->GetWebAccessPort() != 9002; }},
      {"e-mail server", "/setup_smtp?sid=" + sid,
       "smtp_enable=on&smtp_server=mail.example&smtp_port=2525&smtp_user=mailer&smtp_password=" +
           std::string(kSmtpSecret) + "&smtp_connect_mode=1&smtp_email_address=qv%40example.org",
       [](KVX_SizeConfigUser* u) { return u->GetEnableEmail() == 0 && u->GetEmailPassword()[0] == 0; }},
      {"SQL database", "/setup_odbc?sid=" + sid,
       "odbc_enable=on&odbc_data_source=dsn&odbc_user=reporter&odbc_password=" + std::string(kOdbcSecret),
       [](KVX_SizeConfigUser* u) { return u->GetEnableOdbc() == 0 && u->GetOdbcPassword()[0] == 0; }},
  };
  // The folder in the profile's place makes the save fail even for a user whom file permissions do
  // not stop, because a file cannot be renamed over a folder. The folder inside keeps it from
  // being removed as an empty one. The real profile waits under another name.
  ASSERT_EQ(rename(profile.c_str(), (profile + ".held").c_str()), 0);
  ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((profile + "/in-the-way").c_str(), 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Submit(c.url, admin, c.fields);
    // The rows go on after a failure, and each looks for the same message: four different forms
    // report a failed save in one way.
    EXPECT_TRUE(reply.Says("Cannot save user configuration file.")) << reply.body.substr(0, 600);
    EXPECT_TRUE(bench.Locked(c.unchanged));
  }
  // Undone from the inside out, as rmdir takes an empty folder only, and the profile's name must
  // be free before the file moves back.
  ASSERT_EQ(rmdir((profile + "/in-the-way").c_str()), 0);
  ASSERT_EQ(rmdir(profile.c_str()), 0);
  ASSERT_EQ(rename((profile + ".held").c_str(), profile.c_str()), 0);
  // The next save writes what was in use all along.
  EXPECT_EQ(Location(bench.Submit("/setup_ports?sid=" + sid, admin, "control_port=")), "/restart_server?sid=" + sid);
  for (const Case& c : cases) EXPECT_TRUE(bench.Locked(c.unchanged)) << c.name;
  KVX_ConfigObj stored("UserConfig");
  uint32_t error = 0;
  ASSERT_TRUE(stored.Load(profile.c_str(), &error));
  uint16_t port = 0;
  // The field has to be found in the file. Without this check a missing field would leave port at
  // 0, and the comparison with 9002 would pass without having tested anything.
  EXPECT_TRUE(stored.GetField(KVX_KEY_WEB_ACCESS_PORT, &port));
  EXPECT_NE(port, 9002u);
}

TEST(WebSettingsPages, MenuAndOptionLabelsAreEscaped) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  // The odd label and folder are put straight into the configuration, so the test is about how the
  // pages print a stored text and does not depend on what a form would let in.
  bench.Locked([](KVX_SizeConfigUser* u) {
    u->GetAdvancedOptions()->AddField("<b>Odd & 'label'</b>", "1", 0);
    u->SetReportsDirectory("/srv/<i>'x'");
    return 0;
  });
  const Answer options = bench.Get("/server_options?sid=" + admin.sid, admin);
  // The apostrophe may be written as a decimal or as a hexadecimal character reference. Both stand
  // for the same character, so either form is accepted.
  EXPECT_TRUE(options.Says("&lt;b&gt;Odd &amp; &#39;label&#39;&lt;/b&gt;") ||
              options.Says("&lt;b&gt;Odd &amp; &#x27;label&#x27;&lt;/b&gt;"))
      << options.body;
  EXPECT_FALSE(options.Says("<b>Odd")) << options.body;
  EXPECT_FALSE(options.Says("/srv/<i>")) << options.body;
  // The last option alone is padded below; the first is padded above.
  EXPECT_TRUE(options.Says("<tr><td width=16 style='padding-top: 10px;'><center><input type='checkbox' "
                           "name='advanced_option_0' value='0'"));
  // What 0 means for each count, and that only one of them trims: the page
  // says so before.
  EXPECT_TRUE(options.Says("Each keeps up to 1,000,000 reports. Report files: 0 (or no number) is saved as 100, the "
                           "default. Database reports: 0 keeps every report (no trimming)"))
      << options.body;
  EXPECT_TRUE(options.Says("to the last Keep Last Database Reports; Keep Last Report Files is kept with the settings "
                           "but trims nothing."))
      << options.body;

  const Answer menu = bench.Get("/settings?sid=" + admin.sid, admin);
  // The entries in the order in which they must appear. The markup in the middle is the change
  // from the left column to the right one, so an entry that moved to the other column is noticed
  // too.
  const std::vector<std::string> order = {"periodic_jobs?sid=" + admin.sid + "&ref=settings", "server_options",
                                          "message_console", "about",       "</ul></td><td><ul class='settings'>",
                                          "setup_login",    "setup_ports",  "setup_smtp", "setup_odbc",
                                          "backup_configuration", "restore_configuration", "status?sid="};
  // Each search starts where the last entry was found, so an entry that comes too early counts as
  // missing. After a miss the position stays where it was, and the entries behind it are still
  // judged on their own.
  size_t at = 0;
  for (const std::string& item : order) {
    const size_t found = menu.body.find(item, at);
    EXPECT_NE(found, std::string::npos) << item;
    if (found != std::string::npos) at = found;
  }
  EXPECT_TRUE(menu.Says(">About Quorvella</a>"));
}

TEST(WebSettingsPages, DefaultAccountChange) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  // A second session of the same account, which takes no part in the change. It shows later that
  // the old sessions end together and not just the one that posted.
  const Visitor other = bench.Admin();
  const std::string page = "/setup_login?sid=" + admin.sid;
  EXPECT_TRUE(bench.Get(page, admin).Says("autocomplete='off'"));
  // The made-up first password's file, as a first start leaves it: stale
  // once the password is changed, it goes with the change, not at the next
  // start, so the README's tool line with it never fails as a bad login.
  bench.Locked([](KVX_SizeConfigUser* u) { return u->GetUserList()->AddUser("helper", "Helper pw 1", 1, nullptr); });
  const std::string first = bench.Home().File("initial-admin-password");
  ASSERT_TRUE(QvWriteBytes(first, std::string(kAdminPassword) + "\n"));
  struct Refusal {
    const char* fields;
    const char* text;
  };
  // The encoded bytes E2 80 8B are the zero width space, which cannot be seen between the letters
  // of helper, so the page has to spell it out. The plus after boss is a blank once decoded.
  // "Helper" differs from the existing account by its capital alone, and that counts as the same
  // name.
  for (const Refusal& r : {Refusal{"password=a&cpassword=a", "User name is missing."},
                           Refusal{"username=boss&cpassword=a", "Password is missing."},
                           Refusal{"username=boss&password=a", "Password confirmation is missing."},
                           Refusal{"username=boss&password=abc1&cpassword=abc2", "The specified passwords do not match."},
                           // A name that reads as a user's, or with a blank at its end.
                           Refusal{"username=Helper&password=a&cpassword=a",
                                   "The user name &quot;Helper&quot; reads as the account &quot;helper&quot;"},
                           Refusal{"username=hel%E2%80%8Bper&password=a&cpassword=a",
                                   "The user name &quot;hel\\u200Bper&quot; reads as the account &quot;helper&quot;"},
                           Refusal{"username=boss+&password=a&cpassword=a",
                                   "The user name &quot;boss &quot; begins or ends with a blank"}}) {
    EXPECT_TRUE(bench.Submit(page, admin, r.fields).Says(r.text)) << r.fields;
  }
  // None of the refusals may have changed the name; the session also had to stay valid through
  // them, as each Submit fetched the form with it.
  EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetServerUserName()); }), kAdmin);
  EXPECT_TRUE(std::filesystem::exists(first)) << "a refused change removed the first password's file";

  // The plus signs decode to blanks, so the new password is "New pass 1", as used for the logins
  // below.
  const Answer changed = bench.Submit(page, admin, "username=boss&password=New+pass+1&cpassword=New+pass+1");
  EXPECT_FALSE(std::filesystem::exists(first));
  std::smatch match;
  // The match keeps positions inside this string and no copies, so the string needs a name and has
  // to live as long as the match is read.
  const std::string location = Location(changed);
  ASSERT_TRUE(std::regex_match(location, match, std::regex("/settings\\?sid=([0-9a-f]{32})&saved=login")))
      << changed.body;
  // The change starts a new session: its id comes from the redirect's address and its cookies from
  // the same reply. Both are needed, as the old pair is refused from now on.
  const Visitor renewed{match[1], QvWebCookies(changed)};
  EXPECT_NE(renewed.sid, admin.sid);
  const Answer settings = bench.Get(location, renewed);
  EXPECT_TRUE(settings.Says("Quorvella Settings"));
  EXPECT_TRUE(settings.Says("The server login was saved: user name boss and its new password.")) << settings.body;
  // The note belongs to the saved=login mark in the redirect's address; the same page asked for
  // without the mark does not repeat it.
  EXPECT_FALSE(bench.Get("/settings?sid=" + renewed.sid, renewed).Says("The server login was saved"));
  EXPECT_TRUE(bench.Get("/setup_login?sid=" + renewed.sid, renewed).Says("name='username' value='boss'"));
  EXPECT_TRUE(bench.Get("/status?sid=" + admin.sid, admin).Says("Session ID is invalid."));
  EXPECT_TRUE(bench.Get("/status?sid=" + other.sid, other).Says("Session ID is invalid."));

  // Only a verifier is kept; the new password logs in through both doors.
  EXPECT_TRUE(bench.Locked([](KVX_SizeConfigUser* u) {
    // The stored text must be a verifier and must not contain the password. The second check would
    // catch a format that carries the plain text along.
    return KVX_IsPasswordVerifier(u->GetServerPassword()) && strstr(u->GetServerPassword(), "New pass 1") == nullptr;
  }));
  Visitor again;
  EXPECT_TRUE(bench.Login("boss", "New pass 1", &again));
  EXPECT_FALSE(bench.Login(kAdmin, kAdminPassword, &again));
  tagKVX_ACCOUNT_LOGIN login;
  // The same check that guards the control port is asked directly. That the call succeeds and that
  // the login is accepted are two separate answers, so both are tested.
  ASSERT_TRUE(bench.Ctrl()->GetAccountCheck()->Check("127.0.0.1", "boss", "New pass 1", KVX_AccountCheck::kControlPort,
                                                     "test", &login));
  EXPECT_EQ(login.accepted, 1);
  EXPECT_EQ(login.administrator, 1);

  // A user record with every bit is still not the default account.
  bench.Locked([](KVX_SizeConfigUser* u) { return u->GetUserList()->AddUser("deputy", "Deputy pw 1", 0xFFFF, nullptr); });
  Visitor deputy;
  ASSERT_TRUE(bench.Login("deputy", "Deputy pw 1", &deputy));
  // It holds "Manage Users": it is told what it lacks, being no administrator.
  const char* alone = "Only the administrator changes the administrator&#39;s name and password";
  EXPECT_TRUE(bench.Get("/setup_login?sid=" + deputy.sid, deputy).Says(alone));
  EXPECT_FALSE(bench.Get("/setup_login?sid=" + deputy.sid, deputy).Says("Permission to 'Manage Users'"));
  // The post carries no token, yet the answer speaks of the administrator: the right to use the
  // page is checked before the token.
  EXPECT_TRUE(bench.Post("/setup_login?sid=" + deputy.sid, deputy, "username=x&password=y&cpassword=y").Says(alone));
  EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetServerUserName()); }), "boss");
}

// A form field takes as much as its setting stores, and the server refuses
// one byte more naming the field: nothing is cut and nothing is stored.
TEST(WebSettingsPages, FieldsAtTheirLimits) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  Visitor admin = bench.Admin();
  const std::string smtp = "/setup_smtp?sid=" + admin.sid;
  const std::string odbc = "/setup_odbc?sid=" + admin.sid;
  const Answer smtpForm = bench.Get(smtp, admin);
  for (const char* field : {"smtp_server", "smtp_user", "smtp_password", "smtp_email_address"})
    EXPECT_TRUE(smtpForm.Says(std::string("name='") + field + "' style='width: ")) << field;
  // The word boundary keeps the pattern from matching a longer number that begins with the same
  // digits, such as 320 for 32.
  EXPECT_EQ(std::regex_search(smtpForm.body, std::regex("maxlength=(32|64)\\b")), false) << smtpForm.body;
  const Answer odbcForm = bench.Get(odbc, admin);
  EXPECT_EQ(std::regex_search(odbcForm.body, std::regex("maxlength=(32|128)\\b")), false) << odbcForm.body;
  // No field of the browser's cuts what is pasted: the server decides.
  const Answer login = bench.Get("/", Visitor{});
  EXPECT_TRUE(login.Says("name='username' autofocus>")) << login.body;
  EXPECT_TRUE(login.Says("name='password'>")) << login.body;
  const Answer loginForm = bench.Get("/setup_login?sid=" + admin.sid, admin);
  // Goes over pointers to the four replies, so the pages are not copied into the list. No limit at
  // all may stand in a form: a browser would cut a pasted password silently, and the user could
  // not tell.
  for (const Answer* form : {&smtpForm, &odbcForm, &login, &loginForm})
    EXPECT_EQ(form->body.find("maxlength"), std::string::npos) << form->body;

  const std::string host(253, 'h');  // the longest DNS name
  // 259 bytes is the most the SMTP fields take, and 260 is the first length refused.
  const std::string full(259, 'u'), over(260, 'u');
  struct Case {
    const char* name;
    std::string fields;
    const char* refusal;  // "" when stored
  };
  // The first row fills the fields to their limit, and the rows after it check that this content
  // survives. Its address is "a", the at sign and 253 letters, 255 bytes in all, and so within the
  // limit as well.
  const Case cases[] = {
      {"the longest host, user and password", "smtp_server=" + host + "&smtp_user=" + full + "&smtp_password=" + full +
                                                  "&smtp_email_address=a%40" + host,
       ""},
      {"a host one byte too long", "smtp_server=" + over, "The SMTP server host name is too long: at most 259 bytes."},
      {"a user one byte too long", "smtp_user=" + over, "The SMTP user name is too long: at most 259 bytes."},
      {"a password one byte too long", "smtp_password=" + over,
       "The SMTP user password is too long: at most 259 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Submit(smtp, admin, c.fields);
    if (c.refusal[0] != 0) {
      EXPECT_TRUE(reply.Says(c.refusal)) << reply.body;
    }
    // The same values are expected after each row: the first stores them, and the refused ones
    // must leave them whole, neither replaced nor cut to 259 bytes.
    EXPECT_TRUE(bench.Locked([&](KVX_SizeConfigUser* u) {
      return std::string(u->GetEmailServer()) == host && std::string(u->GetEmailAccount()) == full &&
             std::string(u->GetEmailPassword()) == full;
    }));
  }

  // The default account: a password of 4,095 characters is kept whole and
  // logs in through the login form; one more is refused by name, the form
  // back with the name typed.
  const std::string setup = "/setup_login?sid=" + admin.sid;
  // One password exactly at the limit and one a single character longer, so a limit that is off by
  // one in either direction fails the test.
  const std::string longest(KVX_PASSWORD_LENGTH, 'p'), tooLong(KVX_PASSWORD_LENGTH + 1, 'p');
  const Answer refused = bench.Submit(setup, admin, "username=boss&password=" + tooLong + "&cpassword=" + tooLong);
  EXPECT_TRUE(refused.Says("The password is too long: at most 4,095 characters.")) << refused.body.substr(0, 2000);
  EXPECT_TRUE(refused.Says("name='username' value='boss'")) << refused.body;
  // The password itself fits, and only the confirmation is too long. The answer names the
  // confirmation and does not say that the two differ, so the length is looked at before they are
  // compared.
  EXPECT_TRUE(bench.Submit(setup, admin, "username=boss&password=" + longest + "&cpassword=" + tooLong)
                  .Says("The password confirmation is too long: at most 4,095 characters."));
  EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetServerUserName()); }), kAdmin);
  EXPECT_EQ(bench.Submit(setup, admin, "username=boss&password=" + longest + "&cpassword=" + longest).status, 302);
  Visitor again;
  EXPECT_TRUE(bench.Login("boss", longest.c_str(), &again));
  // The first 259 characters must not be enough to log in. They would be if the long password were
  // cut somewhere on its way to the size of the other fields.
  EXPECT_FALSE(bench.Login("boss", longest.substr(0, 259).c_str(), &again));
  Answer answer;
  EXPECT_FALSE(bench.Login("boss", tooLong.c_str(), &again, &answer));
  EXPECT_TRUE(answer.Says("The password is too long: at most 4,095 characters.")) << answer.body;
}

// The backup, and restores that are refused: configuration and tasks stay.
TEST(WebBackupRestore, BackupAndRefusedRestores) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  // A paused task stays as it is, so it serves as a witness: a refused restore that stopped,
  // resumed or dropped tasks before noticing the bad file would change its status.
  const uint32_t paused = bench.PausedCommand();
  bench.AddCommand("Second", {bench.Home().File("second")});
  bench.Locked([](KVX_SizeConfigUser* u) {
    u->SetEmailPassword(kSmtpSecret);
    u->SetOdbcPassword(kOdbcSecret);
    return 0;
  });
  const std::string settings = bench.Get("/settings?sid=" + admin.sid, admin).body;
  const std::string backupUrl = "/backup_configuration?sid=" + admin.sid;
  EXPECT_TRUE(bench.Get(backupUrl, admin).Says("Cannot access the security token."));
  // The backup is made by a GET request, so the token travels in the address and not in a form
  // body. The request before this one shows that it is not made without a token.
  const Answer backup = bench.Get(backupUrl + "&token=" + QvWebToken(settings), admin);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(backup.body, match,
                                std::regex("Download Backup File: <a href='resources/(quorvella_backup_[0-9]{8}_[0-9a-f]{16}\\.qvx)'>"
                                           "quorvella_backup_[0-9]{8}_[0-9a-f]{16}\\.qvx</a>")))
      << backup.body;
  // Copied out of the match, because the name is needed for the path, the download and the final
  // look into the folder.
  const std::string name = match[1];
  char folder[KVX_PATH_SIZE];
  ASSERT_TRUE(bench.Web()->GetDownloadsFolder(folder, sizeof(folder)));
  const std::string path = std::string(folder) + "/" + name;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask removes the file type bits, leaving the permissions: the owner may read and write,
  // and nobody else may do anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string bytes = QvReadBytes(path);
  // The administrator's verifier is searched for in the backup like the two passwords. It is not
  // the password itself, but it would allow guessing offline.
  const std::string verifier = bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetServerPassword()); });
  EXPECT_EQ(bytes.find(kSmtpSecret), std::string::npos);
  EXPECT_EQ(bytes.find(kOdbcSecret), std::string::npos);
  EXPECT_EQ(bytes.find(verifier), std::string::npos);
  // Only a session downloads it.
  EXPECT_TRUE(bench.Send("GET", "/resources/" + name).Says("Session ID is missing."));
  EXPECT_EQ(bench.Get("/resources/" + name, admin).body, bytes);
  // Nor to an account without the bits of the page that wrote it, which
  // it answers as a missing file.
  bench.Locked([](KVX_SizeConfigUser* u) { return u->GetUserList()->AddUser("viewer", "Viewer pw 1", 1 | 32, nullptr); });
  Visitor viewer;
  ASSERT_TRUE(bench.Login("viewer", "Viewer pw 1", &viewer));
  const Answer refused = bench.Get("/resources/" + name, viewer);
  EXPECT_TRUE(refused.Says("Resource does not exist")) << refused.body;
  // The answer must not carry the beginning of the backup either, in case the error text were put
  // in front of the file's content.
  EXPECT_EQ(refused.body.find(bytes.substr(0, 64)), std::string::npos);

  // Files that must not be taken.
  KVX_ConfigObj good("UserConfig");
  uint32_t error = 0;
  ASSERT_TRUE(good.Load(path.c_str(), &error));
  KVX_ConfigObj otherType = good;
  KVX_Field* type = nullptr;
  ASSERT_TRUE(otherType.GetFieldByName(KVX_KEY_FILE_TYPE, &type));
  // The type is set in the field and given to Save as well, so the file names the same foreign
  // type throughout.
  type->SetValueInt(1012);
  const std::string otherFile = bench.Home().File("other.qvx");
  ASSERT_TRUE(otherType.Save(otherFile.c_str(), 1012, KVP_CONFIG_FILE_FORMAT, &error));
  // A command whose rules cannot be read.
  KVX_ConfigObj badList = good;
  KVX_ConfigObj* commands = nullptr;
  ASSERT_TRUE(badList.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
  KVX_ConfigObj* command = nullptr;
  ASSERT_TRUE(commands->GetConfigObj(KVX_KEY_COMMAND_OBJ, &command));
  KVX_ConfigObj* rules = nullptr;
  // The unlinked node is ours to destroy.
  if (command->GetConfigObj(KVX_KEY_SEARCH_RULES, &rules) && command->RemoveField(KVX_KEY_SEARCH_RULES))
    rules->Destroy();
  ASSERT_TRUE(command->AddConfigObj(KVX_KEY_SEARCH_RULES, &rules));
  rules->AddField("RuleLogic", "not a logic", 0);
  KVX_ConfigObj* rule = nullptr;
  ASSERT_TRUE(rules->AddConfigObj("Rule", &rule));
  // 4000000000 is larger than a signed 32-bit number can be, and the logic text above is no known
  // word either, so the rules cannot be read as something harmless.
  rule->AddField("RuleType", "4000000000", 0);
  const std::string badFile = bench.Home().File("bad.qvx");
  ASSERT_TRUE(badList.Save(badFile.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error));
  // A command whose name would retitle a terminal and forge log lines.
  KVX_ConfigObj escaped = good;
  ASSERT_TRUE(escaped.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
  ASSERT_TRUE(commands->GetConfigObj(KVX_KEY_COMMAND_OBJ, &command));
  KVX_Field* commandName = nullptr;
  ASSERT_TRUE(command->GetFieldByName(KVX_KEY_NAME, &commandName));
  // The refusal further down must show these bytes spelled out as \x1B, \x07 and \n. An error text
  // that repeated them raw would do to a log what the name was meant to do.
  const std::string hostile = "x\x1B]0;retitled\x07\nforged";
  commandName->SetValueText(hostile.c_str(), static_cast<uint32_t>(hostile.size()));
  const std::string escapedFile = bench.Home().File("escaped.qvx");
  ASSERT_TRUE(escaped.Save(escapedFile.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error));

  // Texts past the records that keep them: a server name of 300 bytes, an
  // address whose last letter (two bytes) crosses byte 259; and both at
  // their limit, in letters of one, three and four bytes.
  // An account's name, if given, comes in a list item of its own.
  auto withTexts = [&](const char* file, const std::string& server, const std::string& address,
                       const std::string& userName = "") {
    // Each call starts again from the good backup, so the texts of one file do not carry over to
    // the next.
    KVX_ConfigObj copy = good;
    for (const auto& [key, value] : {std::pair<const char*, std::string>{KVX_KEY_EMAIL_SERVER, server},
                                     std::pair<const char*, std::string>{KVX_KEY_EMAIL_ADDRESS, address}}) {
      KVX_Field* field = nullptr;
      // The field is taken out and added anew, which also works if the backup does not hold it. It
      // is destroyed only after it was unlinked, as it would otherwise still be in use by the
      // copy.
      if (copy.GetFieldByName(key, &field) && copy.RemoveField(key)) field->Destroy();
      copy.AddField(key, value.c_str(), 0);
    }
    KVX_ConfigObj* users = nullptr;
    // An existing user list is extended; without one, a list is created first. With an empty name
    // the whole step is skipped and the accounts stay as in the backup.
    if (!userName.empty() && (copy.GetConfigObj(KVX_KEY_USER_LIST, &users) ||
                              (users = copy.AddConfigObj(KVX_KEY_USER_LIST)) != nullptr))
      users->AddConfigObj("User")->AddField("UserName", userName.c_str(), 0);
    const std::string saved = bench.Home().File(file);
    EXPECT_TRUE(copy.Save(saved.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error));
    return QvReadBytes(saved);
  };
  std::string threes, fours;
  // The lengths are counted in bytes: 86 letters of three bytes make 258, and one more byte
  // reaches 259. 64 letters of four bytes make 256, and three more bytes reach 259 too.
  for (int i = 0; i < 86; ++i) threes += "\xE2\x82\xAC";
  for (int i = 0; i < 64; ++i) fours += "\xF0\x9F\x98\x80";
  const std::string longServer = withTexts("server.qvx", std::string(300, 's'), "a@b");
  // 258 letters and one of two bytes make 260. That last letter takes bytes 259 and 260, so
  // cutting at the limit would leave half a letter.
  const std::string longAddress = withTexts("address.qvx", "smtp.example", std::string(258, 'a') + "\xC3\xA9");
  // 258 bytes, one letter and another three-byte letter make 262, while server and address are
  // short, so the account's name alone is at fault.
  const std::string longUser = withTexts("user.qvx", "smtp.example", "a@b", threes + "n" + "\xE2\x82\xAC");
  const std::string atLimit = withTexts("limit.qvx", threes + "s", fours + "a@b", "nnn" + fours);

  const std::string url = "/restore_configuration?sid=" + admin.sid;
  const std::string form = bench.Get(url, admin).body;
  EXPECT_TRUE(form.find("enctype='multipart/form-data'") != std::string::npos);
  // This one token is used for the whole table and for the successful restore after it.
  const std::string token = QvWebToken(form);
  // A part is a field name, a file name and the content. The token has an empty file name, being
  // an ordinary field, and a file input left empty arrives with neither name nor content.
  struct Case {
    const char* name;
    std::vector<Part> parts;
    const char* text;
  };
  // The damaged file is the first half of a good one, and its name contains markup that must come
  // back escaped. The text columns also show how far a file got: not loaded, loaded but of the
  // wrong type, or refused while its content was taken over.
  const std::vector<Case> cases = {
      {"no token", {{"backup_file", "a.qvx", bytes}}, "Cannot access the security token."},
      {"no file chosen", {{"token", "", token}, {"backup_file", "", ""}}, "Cannot access backup file data."},
      {"an empty file", {{"token", "", token}, {"backup_file", "empty.qvx", ""}}, "Cannot access backup file data."},
      {"another field name", {{"token", "", token}, {"file", "a.qvx", bytes}}, "Cannot access backup file data."},
      {"a damaged file", {{"token", "", token}, {"backup_file", "<b>x.qvx", bytes.substr(0, bytes.size() / 2)}},
       "Error loading configuration file - &lt;b&gt;x.qvx"},
      {"another file type", {{"token", "", token}, {"backup_file", "o.qvx", QvReadBytes(otherFile)}},
       "The specified configuration file is invalid."},
      {"an unreadable command list", {{"token", "", token}, {"backup_file", "b.qvx", QvReadBytes(badFile)}},
       "Cannot restore product configuration."},
      {"a command name with control characters", {{"token", "", token}, {"backup_file", "e.qvx", QvReadBytes(escapedFile)}},
       "Cannot restore product configuration: The command name holds a control character: "
       "x\\x1B]0;retitled\\x07\\nforged"},
      {"an SMTP server of 300 bytes", {{"token", "", token}, {"backup_file", "s.qvx", longServer}},
       "Cannot restore product configuration: EmailServer is too long: at most 259 bytes."},
      {"an address of 260 bytes", {{"token", "", token}, {"backup_file", "a.qvx", longAddress}},
       "Cannot restore product configuration: EmailAddress is too long: at most 259 bytes."},
      {"an account's name of 262 bytes", {{"token", "", token}, {"backup_file", "u.qvx", longUser}},
       "Cannot restore product configuration: UserList/User/UserName is too long: at most 259 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Send("POST", url, admin.cookie, "", c.parts);
    EXPECT_TRUE(reply.Says(c.text)) << reply.body;
    // Both commands and the paused task have to be there after each refusal, so a file is judged
    // as a whole before the running configuration is touched.
    EXPECT_EQ(bench.CommandCount(), 2u);
    EXPECT_EQ(bench.TaskStatus(paused), KVX_TASK_PAUSED);
  }
  // Nothing of an upload stays behind.
  std::vector<std::string> left;
  // The uploads are looked for in the folder of the downloads, where the backup alone may remain.
  // An upload left there could be fetched by its name.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{name});
  // At their limits both are taken whole.
  const Answer whole = bench.Send("POST", url, admin.cookie, "", {{"token", "", token}, {"backup_file", "l.qvx", atLimit}});
  EXPECT_TRUE(whole.Says("Product configuration restored.")) << whole.body.substr(0, 600);
  EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetEmailServer()); }), threes + "s");
  EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetEmailAddress()); }), fours + "a@b");
  EXPECT_TRUE(bench.Locked([&](KVX_SizeConfigUser* u) {
    KVX_KvpUser* user = nullptr;
    return u->GetUserList()->GetUser(("nnn" + fours).c_str(), &user);
  }));
}

TEST(WebBackupRestore, RestoreBringsTheBackupBack) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  // The id is kept because the restored command is looked up by it: a restore that numbered the
  // commands anew would break what refers to them.
  const uint32_t kept = bench.AddCommand("Kept", {bench.Home().File("kept")});
  bench.Locked([](KVX_SizeConfigUser* u) {
    u->SetEmailPassword(kSmtpSecret);
    return 0;
  });
  const std::string settings = bench.Get("/settings?sid=" + admin.sid, admin).body;
  const Answer backup = bench.Get("/backup_configuration?sid=" + admin.sid + "&token=" + QvWebToken(settings), admin);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(backup.body, match, std::regex("resources/(quorvella_backup_[0-9]{8}_[0-9a-f]{16}\\.qvx)")));
  // The backup is taken the way a user gets it, by download, so the bytes uploaded later went
  // through the server's own pages in both directions.
  const std::string bytes = bench.Get("/resources/" + std::string(match[1]), admin).body;

  // Changed after the backup: the command goes, the port moves.
  bench.Locked([&](KVX_SizeConfigUser* u) {
    u->SetServerControlPort(9999);
    return u->GetCommandList()->DeleteCommand(kept);
  });
  // The command must really be gone before the restore; otherwise finding it afterwards would
  // prove nothing.
  ASSERT_EQ(bench.CommandCount(), 0u);
  const std::string url = "/restore_configuration?sid=" + admin.sid;
  const Answer restored = bench.Send("POST", url, admin.cookie, "",
                                     {{"token", "", QvWebToken(bench.Get(url, admin).body)}, {"backup_file", "b.qvx", bytes}});
  EXPECT_TRUE(restored.Says("Product configuration restored. No account changed.")) << restored.body;
  EXPECT_TRUE(restored.Says("should be restarted.")) << restored.body;
  // The command is found under its old id and with its old name, and the port is no longer 9999.
  // The SMTP password is readable again although a backup does not hold it in plain text.
  EXPECT_TRUE(bench.Locked([&](KVX_SizeConfigUser* u) {
    KVX_SizeCommand* command = nullptr;
    return u->GetCommandList()->GetCommand(kept, &command) && std::string(command->GetName()) == "Kept" &&
           u->GetServerControlPort() != 9999 && std::string(u->GetEmailPassword()) == kSmtpSecret;
  }));
  // The session that restored goes on: its account came back as it was.
  EXPECT_TRUE(bench.Get("/restart_server?sid=" + admin.sid, admin).Says("should be restarted."));
  Visitor again;
  EXPECT_TRUE(bench.Login(kAdmin, kAdminPassword, &again));
}

// The server's own data file holds its secrets sealed under its key. A
// restore of it opens them: the accounts and the SMTP password come back as
// they were. A sealed administrator password this server cannot open (the
// file of another key) leaves the one in use. Every login works after each.
TEST(WebBackupRestore, RestoreOfTheServersOwnDataFileKeepsEveryLogin) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  const Visitor admin = bench.Admin();
  const std::string profile = bench.Home().File("profile.qvx");
  // SaveConfig is called here because the test reads the profile from disk next, and values set in
  // memory alone would not be in it. The result is 1 only if both adding the account and saving
  // worked.
  ASSERT_EQ(bench.Locked([](KVX_SizeConfigUser* u) {
    uint32_t error = 0;
    u->SetEmailPassword(kSmtpSecret);
    return u->GetUserList()->AddUser("keeper", "Keeper pw 1", 1, nullptr) && u->SaveConfig(&error);
  }), 1);
  const std::string own = QvReadBytes(profile);
  // The mark of a sealed value must occur in the file. If the secrets were stored in another way,
  // the cases below would pass without testing how sealed ones are opened.
  ASSERT_NE(own.find("$qv1$"), std::string::npos);
  // The same file with its secrets sealed under another key.
  KVX_ConfigObj object(KVX_KEY_USER_CONFIG_ROOT);
  uint32_t error = 0;
  ASSERT_TRUE(object.Load(profile.c_str(), &error));
  for (const char* key : {KVX_KEY_SERVER_PASSWORD, KVX_KEY_EMAIL_PASSWORD}) {
    KVX_Field* sealed = nullptr;
    ASSERT_TRUE(object.GetFieldByName(key, &sealed));
    // The text has the mark of a sealed value but content that this server's key does not open,
    // which is how a file from another server looks. The record of keeper is left alone, so that
    // account can be expected to log in after both rows.
    const std::string foreign = "$qv1$" + std::string(96, 'a');
    ASSERT_TRUE(sealed->SetValueText(foreign.data(), static_cast<uint32_t>(foreign.size())));
  }
  const std::string otherKey = bench.Home().File("other-key.qvx");
  ASSERT_TRUE(object.Save(otherKey.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error));
  struct Case {
    const char* name;
    std::string bytes;
    const char* smtp;  // the SMTP password in use after the restore
  };
  // The third column tells the two outcomes apart. A password that can be opened replaces the one
  // in use; one that cannot be opened leaves "changed since" in place.
  const Case cases[] = {{"the server's own data file", own, kSmtpSecret},
                        {"sealed under another key", QvReadBytes(otherKey), "changed since"}};
  const std::string url = "/restore_configuration?sid=" + admin.sid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before each restore, so the first row has to bring the old password back and the second
    // has something of its own to keep.
    bench.Locked([](KVX_SizeConfigUser* u) {
      u->SetEmailPassword("changed since");
      return 0;
    });
    const Answer restored = bench.Send("POST", url, admin.cookie, "",
                                       {{"token", "", QvWebToken(bench.Get(url, admin).body)}, {"backup_file", "p.qvx", c.bytes}});
    EXPECT_TRUE(restored.Says("should be restarted.")) << restored.body.substr(0, 600);
    // The password in use must be a verifier after both rows. If the sealed text were taken over
    // as it is, no password would match it and the administrator would be locked out.
    EXPECT_TRUE(bench.Locked([](KVX_SizeConfigUser* u) { return KVX_IsPasswordVerifier(u->GetServerPassword()); }));
    EXPECT_EQ(bench.Locked([](KVX_SizeConfigUser* u) { return std::string(u->GetEmailPassword()); }), c.smtp);
    Visitor fresh;
    EXPECT_TRUE(bench.Login(kAdmin, kAdminPassword, &fresh));
    EXPECT_TRUE(bench.Login("keeper", "Keeper pw 1", &fresh));
    // The session that uploaded the file is used again for the next row, so it has to outlive the
    // restore.
    EXPECT_TRUE(bench.Get("/settings?sid=" + admin.sid, admin).Says("Quorvella Settings"));
  }
}

// A copy of the server's own profile taken before passwords changed: the
// restore keeps the administrator's password in use (and the session that
// restores), brings back the user accounts of the copy and says which
// accounts it changed.
TEST(WebBackupRestore, AnOlderCopyOfTheProfileKeepsTheAdministratorsPassword) {
  SettingsBench bench;
  ASSERT_TRUE(bench.Ready());
  ASSERT_EQ(bench.Locked([](KVX_SizeConfigUser* u) {
    uint32_t error = 0;
    return u->GetUserList()->AddUser("keeper", "Keeper pw 1", 1, nullptr) && u->SaveConfig(&error);
  }), 1);
  // Read into memory before the passwords change, as the save further down overwrites this file.
  const std::string older = QvReadBytes(bench.Home().File("profile.qvx"));
  const char* kNewPassword = "Admin web changed 4";
  // Both passwords change in one step under the lock. The administrator's is stored as a ready
  // verifier, while the user's SetPassword is given the plain text. If a part fails, the function
  // returns 0 before the save, and the test stops at the comparison with 1.
  ASSERT_EQ(bench.Locked([&](KVX_SizeConfigUser* u) {
    std::string verifier;
    KVX_KvpUser* keeper = nullptr;
    uint32_t error = 0;
    if (!KVX_MakePasswordVerifier(kNewPassword, &verifier) || !u->GetUserList()->GetUser("keeper", &keeper) ||
        !keeper->SetPassword("Keeper pw 2"))
      return 0;
    u->SetServerPassword(verifier.c_str());
    return u->SaveConfig(&error);
  }), 1);
  Visitor admin;
  // Logs in only after the change, so the session rests on the new password, the one the restore
  // has to leave in use.
  ASSERT_TRUE(bench.Login(kAdmin, kNewPassword, &admin));

  const std::string url = "/restore_configuration?sid=" + admin.sid;
  const Answer restored = bench.Send("POST", url, admin.cookie, "",
                                     {{"token", "", QvWebToken(bench.Get(url, admin).body)}, {"backup_file", "p.qvx", older}});
  // Only keeper is named: the administrator's password in the file differs as well, but it is not
  // taken over and so does not count as changed.
  EXPECT_TRUE(restored.Says("Product configuration restored. Accounts changed: keeper (password)."))
      << restored.body.substr(0, 800);
  EXPECT_TRUE(restored.Says("should be restarted.")) << restored.body.substr(0, 800);
  EXPECT_TRUE(bench.Get("/settings?sid=" + admin.sid, admin).Says("Quorvella Settings"));
  struct Login {
    const char* user;
    const char* password;
    bool accepted;
  };
  // The two accounts go opposite ways: the administrator keeps the newer password, and keeper
  // falls back to the one in the copy. The refused logins show that the other password of each
  // pair no longer works.
  const Login logins[] = {{kAdmin, kNewPassword, true},
                          {kAdmin, kAdminPassword, false},
                          {"keeper", "Keeper pw 1", true},
                          {"keeper", "Keeper pw 2", false}};
  for (const Login& l : logins) {
    Visitor fresh;
    EXPECT_EQ(bench.Login(l.user, l.password, &fresh), l.accepted) << l.user << " / " << l.password;
  }
  EXPECT_EQ(bench.Locked([&](KVX_SizeConfigUser* u) {
    // Loads the saved configuration into an object of its own. The password in memory was right
    // already; this shows that the restore also wrote it to disk, so that it still holds after a
    // restart.
    KVX_SizeConfigUser stored(u->GetProductConfig(), u->GetOptions());
    uint32_t error = 0;
    return stored.Init(u->GetProductConfig(), nullptr, &error) && stored.LoadConfig(u->GetProductConfig(), &error) &&
           KVX_CheckPasswordVerifier(kNewPassword, stored.GetServerPassword());
  }), 1);
}

}  // namespace
