// The periodic job pages in process: the job form's checks (a refused form
// changes nothing), the list with its feed and links, enabling, disabling
// and deleting.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/web/web_wjobs_bench.h"

namespace {

using namespace web_page_bench;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Drives the periodic job pages through a bench that answers requests in process, then compares
// the answers with the job list in the bench's own configuration. Each test starts with an
// administrator session and two stored commands, and creates its jobs by posting the add form as a
// browser would. Stored state is compared as serialised text or read through job getters. The
// state lock is held only around direct access to the configuration and released before the next
// request. It is a plain std::mutex, so a helper that takes it must not be called while it is
// held.
class WebJobPages : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so the tests can rely on a ready
  // bench. The command ids are not checked here: a refused command would leave KVX_NO_ID in its
  // member.
  void SetUp() override {
    ASSERT_TRUE(m_bench.Ready());
    m_admin = m_bench.Admin();
    m_first = AddCommand("First");
    m_second = AddCommand("Second");
  }

  uint32_t AddCommand(const char* name) {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    auto* command = new KVX_SizeCommand(m_bench.Ctrl()->GetUserConfig());
    command->SetName(name);
    uint32_t id = KVX_NO_ID;
    // An accepted command belongs to the list; only a refused one is still ours to free.
    if (!m_bench.Ctrl()->GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }

  // Takes no lock itself, so that callers can hold the state lock over both the lookup and the use
  // of the job it finds.
  KVX_PeriodicJobs* Jobs() { return m_bench.Ctrl()->GetUserConfig()->GetPeriodicJobs(); }

  // The whole job list as stored: what a refused form must leave alone.
  std::string Stored() {
    // Held until the text is complete, so that it shows the list at one moment.
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_ConfigObj object("PeriodicJobs");
    Jobs()->Serialize(&object);
    // As text, two states compare with one string equality, which covers whatever Serialize
    // writes, including fields that no test reads through a getter.
    std::string text;
    object.EncodeRecord(&text);
    return text;
  }

  // A valid form for a daily job running the first command.
  Fields Form(const std::string& name) {
    // Units 3 are Days. A form without "jenable" stores the job disabled, and "job_day" is added
    // only by the cases that choose weekly units.
    return {{"jenable", "1"},   {"job_name", name},  {"job_value", "1"},
            {"job_units", "3"}, {"job_time", "09:30"}, {"job_commands", std::to_string(m_first)}};
  }

  // Gives the new job's id, found by name after the post, so the name must be unique in the list.
  // A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value; callers therefore check for KVX_NO_ID themselves.
  uint32_t AddJob(const std::string& name) {
    const Answer reply = m_bench.PostForm("/add_job?sid=" + m_admin.sid, m_admin, Form(name));
    EXPECT_EQ(reply.status, 302) << reply.body;
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_PeriodicJob* job = nullptr;
    return Jobs()->GetJobA(name.c_str(), &job) ? job->GetJobId() : KVX_NO_ID;
  }

  WebPageBench m_bench;
  Visitor m_admin;
  // The command that Form selects; m_second is selected only where a test adds it.
  uint32_t m_first = 0;
  uint32_t m_second = 0;
};

// Without the field, or with the value replaced.
Fields Without(Fields fields, const std::string& name) {
  Fields out;
  // Drops every field of that name, so a repeated "job_commands" goes entirely. The others keep
  // their order, and the caller's form is untouched because the parameter is a copy.
  for (auto& field : fields)
    if (field.first != name) out.push_back(field);
  return out;
}
// The new field goes to the end, and is added even if the form had none of that name: a=1, b=2
// with a set to 3 gives b=2, a=3. Repeated fields collapse into one, so this cannot select a
// second command.
Fields With(Fields fields, const std::string& name, const std::string& value) {
  fields = Without(fields, name);
  fields.emplace_back(name, value);
  return fields;
}

// These three texts are shared by several cases and looked for word for word in the answer.
constexpr const char* kValueRange = "Execute Job Every: the value must be a whole number from 1 to 9999.";
constexpr const char* kUnits = "Execute Job Every: the time units must be Minutes, Hours, Days or Weeks.";
constexpr const char* kTimeShape = "At: give the time of the day as HH:MM, from 00:00 to 23:59.";

// Posts each bad form with a valid token and expects a page with the reason, while the serialised
// job list stays equal to the one taken before the loop. Nightly exists first, so that the
// duplicate name has something to clash with and the edits have a job to leave alone.
TEST_F(WebJobPages, RefusedFormsChangeNothing) {
  const uint32_t nightly = AddJob("Nightly");
  ASSERT_NE(nightly, KVX_NO_ID);
  const std::string add = "/add_job?sid=" + m_admin.sid;
  const std::string edit = "/edit_job?sid=" + m_admin.sid + "&jid=" + std::to_string(nightly);
  // A form that would pass, so that each case is refused for what it changes in it.
  const Fields fresh = Form("Weekly");
  // An edit that renames and changes every field before the refused one.
  const Fields change = With(With(Form("Renamed"), "job_value", "7"), "job_units", "2");
  // The name is more than a label: the loop compares it to choose the extra checks, so renaming a
  // case there silently drops them.
  struct Case {
    const char* name;
    std::string url;
    Fields fields;
    std::string text;
  };
  // Several values sit just past a limit: 260 bytes against 259, 10000 against 9999, 24:00 against
  // 23:59. 4294967293 is 2^32 - 3, which a 32-bit signed conversion would turn into -3. Since no
  // case may change the list, their order does not matter.
  const Case cases[] = {
      {"no name", add, Without(fresh, "job_name"), "Periodic job name is missing."},
      {"an empty name", add, With(fresh, "job_name", ""), "Periodic job name is missing."},
      {"a name too long to store", add, With(fresh, "job_name", std::string(260, 'n')),
       "Periodic job name is too long: at most 259 bytes."},
      {"another job's name", add, With(fresh, "job_name", "Nightly"),
       "The specified periodic job name is already in use."},
      {"an empty value", add, With(fresh, "job_value", ""),
       "Execute Job Every: the value is missing; give a whole number from 1 to 9999."},
      {"value 0", add, With(fresh, "job_value", "0"), kValueRange},
      {"a negative value", add, With(fresh, "job_value", "-3"), kValueRange},
      {"a value above the largest", add, With(fresh, "job_value", "10000"), kValueRange},
      {"a value that wraps round", add, With(fresh, "job_value", "4294967293"), kValueRange},
      {"a value that is no number", add, With(fresh, "job_value", "1x"), kValueRange},
      {"no units", add, Without(fresh, "job_units"), "Periodic job time units is missing."},
      {"units of no kind", add, With(fresh, "job_units", "9"), kUnits},
      {"units 0", add, With(fresh, "job_units", "0"), kUnits},
      {"one hour digit", add, With(fresh, "job_time", "9:30"), kTimeShape},
      {"an empty time", add, With(fresh, "job_time", ""), kTimeShape},
      {"an hour and minute off the clock", add, With(fresh, "job_time", "25:99"),
       "At: 25:99 is not a time of the day; set one from 00:00 to 23:59."},
      {"hour 24", add, With(fresh, "job_time", "24:00"),
       "At: 24:00 is not a time of the day; set one from 00:00 to 23:59."},
      // Typed one digit past the field, it is refused whole, not cut to 21:30.
      {"a minute digit too many", add, With(fresh, "job_time", "21:305"),
       "At: 21:305 is not a time of the day; set one from 00:00 to 23:59."},
      {"letters in the time", add, With(fresh, "job_time", "ab:cd"),
       "At: the time is not a time of the day; set one from 00:00 to 23:59."},
      {"a weekday of none", add, With(With(fresh, "job_units", "4"), "job_day", "8"),
       "On: the day must be one of Sunday to Saturday."},
      {"a negative minutes period", add, With(With(fresh, "job_units", "1"), "job_value", "-3"), kValueRange},
      {"a period past the largest, whole", add, With(fresh, "job_value", "10000"), kValueRange},
      {"no command", add, Without(fresh, "job_commands"), "Select at least one command to execute."},
      {"an unknown command", add, With(fresh, "job_commands", "999"), "Invalid Command Id - 999"},
      {"a known and an unknown command", add,
       [&] {
         // Appended by hand because With would replace the known command. The known id comes
         // first, so a handler that stored commands while still checking them would show up in the
         // comparison.
         Fields fields = fresh;
         fields.emplace_back("job_commands", "999");
         return fields;
       }(),
       "Invalid Command Id - 999"},
      {"an edit failing at its last field", edit, Without(change, "job_commands"),
       "Select at least one command to execute."},
      {"an edit failing at the time", edit, With(change, "job_time", "930"), kTimeShape},
      {"an unknown job", "/edit_job?sid=" + m_admin.sid + "&jid=77", fresh, "Invalid periodic job ID - 77"},
      {"no job id", "/edit_job?sid=" + m_admin.sid, fresh, "Invalid periodic job ID - 0"},
  };
  const std::string before = Stored();
  // Without this, a serialisation that left the jobs out would make every later comparison pass.
  ASSERT_NE(before.find("Nightly"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form of the job page itself gives the token (an unknown job has no
    // form: the list's token is the session's as well).
    Fields fields = c.fields;
    // Post adds no token of its own, as the last request of this test shows. With a valid one in
    // the body, the refusal comes from the form's own checks.
    fields.insert(fields.begin(), {"token", QvWebToken(m_bench.Get("/add_job?sid=" + m_admin.sid, m_admin).body)});
    const Answer reply = m_bench.Post(c.url, m_admin, QvFormBody(fields));
    // A refusal is an ordinary page; a stored form answers 302 instead.
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.Says(c.text)) << reply.body.substr(0, 600);
    EXPECT_EQ(Stored(), before);
    // A refused form comes back as it was typed, the reason above it.
    const std::string name = c.name;
    // All three are add cases, as the expected form action requires.
    if (name == "one hour digit" || name == "a value that is no number" || name == "a minute digit too many") {
      EXPECT_TRUE(reply.Says("<form method='POST' action='add_job?sid=")) << reply.body;
      EXPECT_TRUE(reply.Says("name='job_name' value='Weekly'")) << reply.body;
      // Looks for each value exactly as posted. The time input has an id between its name and
      // value, so 21:305 is expected as name='job_time' id='job_time' value='21:305'.
      for (const auto& [field, value] : c.fields) {
        if (field != "job_time" && field != "job_value") continue;
        // Neither field keeps a length of its own (10000 would be cut to
        // 1000, 21:305 to 21:30).
        EXPECT_TRUE(reply.Says("name='" + field + "'" + (field == "job_time" ? " id='job_time'" : "") +
                               " value='" + value + "'"))
            << field << reply.body;
      }
    }
    // A name over the limit comes back whole, never cut, to be shortened.
    if (name == "a name too long to store")
      EXPECT_TRUE(reply.Says("name='job_name' value='" + std::string(260, 'n') + "'")) << reply.body;
    // The heading keeps the stored name although the form posted Renamed, while the refused time
    // comes back as typed.
    if (name == "an edit failing at the time") {
      EXPECT_TRUE(reply.Says("Setup Periodic Job - <bdi>Nightly</bdi>")) << reply.body;
      EXPECT_TRUE(reply.Says("value='930'")) << reply.body;
    }
  }
  // The token is checked before anything.
  const Answer forged = m_bench.Post(add, m_admin, QvFormBody(fresh));
  // The form itself is valid, so the absent token is the only ground for refusal.
  EXPECT_TRUE(forged.Says("Cannot access the security token."));
  EXPECT_EQ(Stored(), before);
}

// Takes one job through a chain of steps: added, edited, renamed, then given a time that cannot be
// scheduled. Each step builds on the one before. The job is looked up afresh in each locked block,
// so no pointer is kept across a request.
TEST_F(WebJobPages, FormsThatPassAreStored) {
  const uint32_t nightly = AddJob("Nightly");
  ASSERT_NE(nightly, KVX_NO_ID);
  {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_PeriodicJob* job = nullptr;
    ASSERT_TRUE(Jobs()->GetJobA(nightly, &job));
    EXPECT_TRUE(job->IsEnabled());
    EXPECT_EQ(job->GetTimeUnits(), 3u);
    EXPECT_STREQ(job->GetTimeOfDay(), "09:30");
    EXPECT_TRUE(job->IsCommandScheduled(m_first));
    EXPECT_FALSE(job->IsCommandScheduled(m_second));
  }
  const std::string edit = "/edit_job?sid=" + m_admin.sid + "&jid=" + std::to_string(nightly);
  // The edit form shows the job, its name read-only.
  const Answer form = m_bench.Get(edit, m_admin);
  EXPECT_TRUE(form.Says("Setup Periodic Job - <bdi>Nightly</bdi>"));
  EXPECT_TRUE(form.Says("name='job_name' value='Nightly' readonly='readonly'"));
  EXPECT_TRUE(form.Says("value='3' selected>Days"));

  // Its own name passes; both commands, weekly on Friday, disabled.
  Fields fields = {{"job_name", "Nightly"}, {"job_value", "2"},    {"job_units", "4"},
                   {"job_day", "6"},        {"job_time", "23:15"}, {"job_commands", std::to_string(m_first)},
                   {"job_commands", std::to_string(m_second)}};
  Answer reply = m_bench.PostForm(edit, m_admin, fields);
  EXPECT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.Header("Location"), "/periodic_jobs?sid=" + m_admin.sid);
  {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_PeriodicJob* job = nullptr;
    ASSERT_TRUE(Jobs()->GetJobA(nightly, &job));
    // The posted form had no "jenable", and its absence switches the job off.
    EXPECT_FALSE(job->IsEnabled());
    EXPECT_EQ(job->GetTimeValue(), 2u);
    // Days count from Sunday as 1, so 6 is Friday and the 8 refused in the test above lies past
    // Saturday.
    EXPECT_EQ(job->GetDayOfWeek(), 6u);
    EXPECT_STREQ(job->GetTimeOfDay(), "23:15");
    // Each repeated "job_commands" field adds a command; the last does not replace the first.
    EXPECT_TRUE(job->IsCommandScheduled(m_first) && job->IsCommandScheduled(m_second));
  }

  // A posted other name renames the job, and the list finds it by it.
  reply = m_bench.PostForm(edit, m_admin, With(Form("Weekend"), "job_units", "1"));
  EXPECT_EQ(reply.status, 302) << reply.body;
  {
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_PeriodicJob* job = nullptr;
    // The same id under the new name proves a rename rather than a second job. The name input is
    // read-only in the form, but the handler still accepts another name.
    EXPECT_TRUE(Jobs()->GetJobA("Weekend", &job) && job->GetJobId() == nightly);
    EXPECT_FALSE(Jobs()->IsJobExists("Nightly"));
  }

  // A stored job whose schedule cannot be computed (a profile of an older
  // build) is not enabled, and the answer says why.
  {
    // The setters bypass the form's checks, which would refuse 25:99. The job is switched off
    // first so that enabling it would be a visible change, and its units go back from Minutes to
    // Days.
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_PeriodicJob* job = nullptr;
    ASSERT_TRUE(Jobs()->GetJobA(nightly, &job));
    job->SetEnabled(0);
    job->SetTimeUnits(3);
    job->SetTimeOfDay("25:99");
  }
  // Taken after the bad time is set, so equality below means that the enable request itself
  // changed nothing.
  const std::string before = Stored();
  const std::string token = QvWebToken(m_bench.Get("/periodic_jobs?sid=" + m_admin.sid, m_admin).body);
  reply = m_bench.Get("/enable_job?sid=" + m_admin.sid + "&jid=" + std::to_string(nightly) + "&token=" + token,
                      m_admin);
  EXPECT_TRUE(reply.Says("Cannot reset periodic job - " + std::to_string(nightly) +
                         ": Weekend cannot be scheduled: its time of the day is not one from 00:00 to 23:59; edit "
                         "the job to set it."))
      << reply.body;
  EXPECT_EQ(Stored(), before);
}

TEST_F(WebJobPages, ListFeedAndLinks) {
  const std::string list = "/periodic_jobs?sid=" + m_admin.sid;
  EXPECT_TRUE(m_bench.Get(list, m_admin).Says("No periodic jobs configured."));
  // Holds the five characters that HTML needs escaped, so that a single name tests them all.
  const std::string odd = "<b>&'\"x";
  const uint32_t oddId = AddJob(odd);
  const uint32_t plainId = AddJob("Plain");
  ASSERT_NE(oddId, KVX_NO_ID);
  ASSERT_NE(plainId, KVX_NO_ID);

  Answer page = m_bench.Get(list, m_admin);
  EXPECT_TRUE(page.Says("&lt;b&gt;&amp;&#39;&quot;x</bdi></a>")) << page.body;
  EXPECT_FALSE(page.Says("<b>&"));
  EXPECT_TRUE(page.Says("<tr jid='" + std::to_string(oddId) + "' class='fr'>"));
  EXPECT_TRUE(page.Says("<tr jid='" + std::to_string(plainId) + "' class='lr'>"));
  const std::string token = QvWebToken(page.body);
  // The altered token below is built with substr(1), which throws on an empty string.
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(page.Says("disable_job?sid=" + m_admin.sid + "&jid=" + std::to_string(plainId) + "&token=" + token));

  // The feed gives each job's status, the name never reaching it raw.
  const Answer feed = m_bench.Get("/get_jobs_status?sid=" + m_admin.sid, m_admin);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // lets a charset follow.
  EXPECT_EQ(feed.Header("Content-Type").rfind("text/xml", 0), 0u);
  EXPECT_TRUE(feed.Says("<jobs stime='"));
  EXPECT_TRUE(feed.Says("<job id='" + std::to_string(plainId) + "'>"));
  EXPECT_EQ(feed.body.find("<b>"), std::string::npos);
  // Send is given the session id but not the visitor that Get receives, and the id alone is
  // refused.
  EXPECT_TRUE(m_bench.Send("GET", "/get_jobs_status?sid=" + m_admin.sid).Says("Session ID is invalid."));

  // The Close target: a page of this server named by "ref", else the status page.
  struct Close {
    const char* ref;
    const char* target;
  };
  // An empty ref leaves the address as it was. The last value holds the quote that delimits the
  // data-go attribute, so echoing it would end the attribute early.
  for (const Close& c : {Close{"", "status"}, Close{"&ref=settings", "settings"}, Close{"&ref=status", "status"},
                         Close{"&ref=javascript:alert(1)", "status"}, Close{"&ref=nosuch", "status"},
                         Close{"&ref=x';alert(1);'", "status"}}) {
    SCOPED_TRACE(c.ref);
    EXPECT_TRUE(m_bench.Get(list + c.ref, m_admin)
                    .Says("value='Close' data-go='" + std::string(c.target) + "?sid="));
  }

  // Links that change state on a plain GET need the token first.
  auto enabled = [&](uint32_t id) {
    // Locks on each call, so it must not be used under the lock. An unknown id also reads as not
    // enabled.
    std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
    KVX_PeriodicJob* job = nullptr;
    return Jobs()->GetJobA(id, &job) && job->IsEnabled();
  };
  const std::string jid = "&jid=" + std::to_string(plainId);
  for (const char* link : {"disable_job", "disable_all_jobs"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(m_bench.Get(std::string("/") + link + "?sid=" + m_admin.sid + jid, m_admin)
                    .Says("Cannot access the security token."));
    // Changes only the first character, so the result has the right length but never equals the
    // token: 7ab becomes 0ab, and 0ab becomes 1ab.
    const std::string forged = (token[0] == '0' ? "1" : "0") + token.substr(1);
    EXPECT_TRUE(m_bench.Get(std::string("/") + link + "?sid=" + m_admin.sid + jid + "&token=" + forged, m_admin)
                    .Says("The security token is invalid."));
    // Both jobs are checked because disable_all_jobs would reach the other one too.
    EXPECT_TRUE(enabled(plainId) && enabled(oddId));
  }
  // The same token serves all the requests that follow; using it does not spend it.
  Answer reply = m_bench.Get("/disable_job?sid=" + m_admin.sid + jid + "&token=" + token, m_admin);
  EXPECT_EQ(reply.Header("Location"), "/periodic_jobs?sid=" + m_admin.sid);
  EXPECT_FALSE(enabled(plainId));
  EXPECT_TRUE(enabled(oddId));
  // The row's link follows the job's state: once disabled, the job is offered enabling.
  EXPECT_TRUE(m_bench.Get(list, m_admin).Says("enable_job?sid=" + m_admin.sid + jid + "&token="));
  reply = m_bench.Get("/enable_job?sid=" + m_admin.sid + jid, m_admin);
  EXPECT_TRUE(reply.Says("Cannot access the security token."));
  EXPECT_FALSE(enabled(plainId));
  m_bench.Get("/enable_job?sid=" + m_admin.sid + jid + "&token=" + token, m_admin);
  EXPECT_TRUE(enabled(plainId));
  m_bench.Get("/disable_all_jobs?sid=" + m_admin.sid + "&token=" + token, m_admin);
  EXPECT_FALSE(enabled(plainId) || enabled(oddId));
  m_bench.Get("/enable_all_jobs?sid=" + m_admin.sid + "&token=" + token, m_admin);
  EXPECT_TRUE(enabled(plainId) && enabled(oddId));
  // The two actions word an unknown id differently, "job ID" here and "job" below, and neither
  // text contains the other.
  EXPECT_TRUE(m_bench.Get("/enable_job?sid=" + m_admin.sid + "&jid=77&token=" + token, m_admin)
                  .Says("Invalid periodic job ID - 77"));
  EXPECT_TRUE(m_bench.Get("/disable_job?sid=" + m_admin.sid + "&jid=77&token=" + token, m_admin)
                  .Says("Invalid periodic job - 77"));
}

// A GET only asks, and the deletion needs a POST with the token. The counts after each step show
// which request removed something.
TEST_F(WebJobPages, DeletingAsksFirst) {
  const uint32_t odd = AddJob("<i>odd");
  const uint32_t other = AddJob("Other");
  const std::string del = "/delete_job?sid=" + m_admin.sid + "&jid=" + std::to_string(odd);
  const Answer ask = m_bench.Get(del, m_admin);
  EXPECT_TRUE(ask.Says("<p><b>Warning</b>: &lt;i&gt;odd - periodic job will be deleted.</p>")) << ask.body;
  EXPECT_TRUE(ask.Says("Are you sure you want to delete the periodic job?"));
  EXPECT_TRUE(m_bench.Post(del, m_admin, "").Says("Cannot access the security token."));
  // Still two, so neither the question nor the post without a token deleted anything.
  EXPECT_EQ(Jobs()->Count(), 2u);
  // PostForm supplies the token itself: no fields are given here, yet the post passes where the
  // empty body above was refused.
  EXPECT_EQ(m_bench.PostForm(del, m_admin, {}).status, 302);
  EXPECT_TRUE(m_bench.Get(del, m_admin).Says("Invalid periodic job ID - " + std::to_string(odd)));
  EXPECT_EQ(Jobs()->Count(), 1u);

  const std::string all = "/delete_all_jobs?sid=" + m_admin.sid;
  EXPECT_TRUE(m_bench.Get(all, m_admin).Says("Are you sure you want to delete all periodic jobs?"));
  EXPECT_TRUE(m_bench.Post(all, m_admin, "").Says("Cannot access the security token."));
  EXPECT_EQ(Jobs()->Count(), 1u);
  EXPECT_EQ(m_bench.PostForm(all, m_admin, {}).status, 302);
  EXPECT_EQ(Jobs()->Count(), 0u);
  // Ids are never given twice.
  EXPECT_GT(AddJob("Again"), other);
}

}  // namespace

// The list offers an account only the actions it may take: Read Reports
// alone reads the jobs, changing and deleting each need their own bit.
TEST_F(WebJobPages, ListOffersOnlyTheActionsTheAccountMayTake) {
  // The row links appear only beside a job, so the list needs one before the accounts look at it.
  ASSERT_NE(AddJob("Nightly"), KVX_NO_ID);
  // Each account has bit 1 plus at most one other, for example 1 | 4096 = 4097, so a control that
  // appears can be traced to a single bit: 2048 for adding, 4096 for changing, 8192 for deleting.
  const struct {
    const char* name;
    uint32_t bits;
    bool add, change, remove;
  } cases[] = {
      {"reader", 1, false, false, false},
      {"changer", 1 | 4096, false, true, false},
      {"deleter", 1 | 8192, false, false, true},
      {"adder", 1 | 2048, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> hold(*m_bench.Ctrl()->GetStateLock());
      // Added straight to the user list under the lock, which is released before the login
      // request.
      ASSERT_TRUE(m_bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser(c.name, "jobs pw 1", c.bits, nullptr));
    }
    QvWebSession session;
    ASSERT_TRUE(m_bench.Login(c.name, "jobs pw 1", &session));
    const Answer page = m_bench.Get("/periodic_jobs?sid=" + session.sid, session);
    EXPECT_TRUE(page.Says("Nightly")) << page.body;
    // Comparing with the flag tests both ways: the control must appear for the account that has
    // the bit and be absent for the others.
    EXPECT_EQ(page.Says("value='Add'"), c.add) << page.body;
    // Nightly is enabled, so its row would offer disabling. The text does not match the link for
    // all jobs, whose name is disable_all_jobs.
    EXPECT_EQ(page.Says("disable_job?sid="), c.change) << page.body;
    EXPECT_EQ(page.Says("value='Disable All'"), c.change) << page.body;
    EXPECT_EQ(page.Says("delete_job?sid="), c.remove) << page.body;
    EXPECT_EQ(page.Says("value='Delete All'"), c.remove) << page.body;
    EXPECT_TRUE(page.Says("value='Close'")) << page.body;
  }
}
