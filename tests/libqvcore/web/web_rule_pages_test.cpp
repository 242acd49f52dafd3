// The file matching rule pages and the post-analysis action pages in
// process: a control object on a private data root, the web server object
// over it, requests handed to HandleRequest and the answers read as the
// socket would send them; the command read back from the configuration.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/web_in_process.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libtrestle/http/KVX_HttpRules.h"

namespace {

// Drives the rule and action pages with requests and then compares the configuration with what the
// answers claimed. Rule edits gather in a working copy, which OpenRules starts anew when it is
// given no rid, and they reach the command only when the top list is saved. Action edits go
// straight into the command once the whole form is accepted. RuleBench holds the session and the
// rules page's token, and ActionBench adds a token of its own for the action forms. Rules and
// Stored read the command under the state lock and write it as one line of text for comparison.
constexpr const char* kPassword = "Admin rules 9";

using Answer = QvWebPage;

// One server on a private data root with one logged-in browser.
class RuleBench : public QvWebServer {
 public:
  // The login runs only if the base server came up, and a failed login clears m_ready, so one
  // ASSERT_TRUE(bench.Ready()) in a test covers both the server and the session.
  RuleBench() : QvWebServer(kPassword, kReportStore) { m_ready = m_ready && Login(kAdmin, kPassword); }

  // An empty cookie argument means this session's own cookie, so a request with no cookie at all
  // cannot be made through this method. The url goes out as given: the caller puts the sid in,
  // through Url, where the page needs one.
  Answer Send(const char* method, const std::string& url, const std::string& body = "",
              const std::string& cookie = "") {
    const QvWebReply reply = QvWebServer::Send(method, url, cookie.empty() ? m_cookie : cookie, body);
    return Answer{reply.status, reply.Header("Location"), reply.body};
  }
  // A page of this session: "edit_command_rules?cid=1" gets the sid.
  Answer Get(const std::string& page) { return Send("GET", Url(page)); }
  // The form of page, posted with the token of the page it came from.
  Answer Post(const std::string& page, const std::string& fields) {
    // The token is the one the last OpenRules kept, whatever page is posted to. A test must
    // therefore open the rules page before its first Post, or the token goes out empty.
    return Send("POST", Url(page), "token=" + m_token + (fields.empty() ? "" : "&" + fields));
  }
  // The sid goes first and the page's own query after it: "edit_command_rules?cid=1" becomes
  // "/edit_command_rules?sid=S&cid=1", and a page with no query gets "?sid=S" alone. Nothing is
  // encoded here, so values with special characters must come encoded, unless a test wants them
  // raw.
  std::string Url(const std::string& page) const {
    const size_t query = page.find('?');
    if (query == std::string::npos) return "/" + page + "?sid=" + m_sid;
    return "/" + page.substr(0, query) + "?sid=" + m_sid + "&" + page.substr(query + 1);
  }
  const std::string& Sid() const { return m_sid; }
  const std::string& PageToken() const { return m_token; }

  // The sid and cookie change only after a successful login, so a failed one leaves the earlier
  // session in use. A second login makes later requests go out as the new user, while m_token
  // stays that of the earlier session until OpenRules finds another.
  bool Login(const std::string& user, const std::string& password) {
    QvWebSession session;
    if (!QvWebLogin(m_web.get(), user, password, &session)) return false;
    m_sid = session.sid;
    m_cookie = session.cookie;
    return true;
  }

  // A command with inputs and rules of its own (state lock taken).
  uint32_t AddCommand(const std::string& name) {
    // The configuration is changed from the test itself here, not through a request, so the lock
    // has to be taken by hand.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
    command->SetName(name.c_str());
    command->AddInputDir(m_home.File("data").c_str());
    uint32_t id = KVX_NO_ID;
    // The list owns the command once it has accepted it. On a refusal it is still this method's to
    // delete.
    if (!m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }
  // Runs fn on the stored command (state lock held).
  template <typename Fn>
  void With(uint32_t id, Fn fn) {
    // The lock is a plain std::mutex held while fn runs, so fn must not call With, Rules or
    // AddCommand: each would lock it a second time.
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_SizeCommand* command = nullptr;
    // ASSERT_TRUE may stand only in a function that returns void, which is why callers take
    // results out through a captured variable. A failure leaves this method alone: fn is not run
    // and the caller goes on, so Rules then returns "".
    ASSERT_TRUE(m_ctrl.GetUserConfig()->GetCommandList()->GetCommand(id, &command));
    fn(command);
  }
  // The stored command's rules as their descriptors, "/" between rules
  // and "[...]" around a nested list.
  std::string Rules(uint32_t id) {
    std::string text;
    With(id, [&](KVX_SizeCommand* command) { text = Describe(command->GetSearchRules()); });
    return text;
  }
  // Each rule is written as its id, a colon and its descriptor, which starts with the rule type. A
  // nested list calls this method again for its own rules, whose ids start again at 0. A size rule
  // followed by a list with one name rule reads "0:7:GT:10:0:2 / 1:[0:1:WILDCARD:*.log]". An empty
  // list gives "", and inside another list "1:[]".
  static std::string Describe(KVX_SearchRuleList* list) {
    std::string text;
    for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
      if (!text.empty()) text += " / ";
      KVX_SearchRule* rule = item->GetPayload();
      text += std::to_string(rule->GetRuleId()) + ":";
      if (rule->GetRuleType() == KVX_RULE_LIST) {
        text += "[" + Describe(static_cast<KVX_SearchRuleList*>(rule)) + "]";
      } else {
        std::string descriptor;
        rule->BuildDescriptorString(&descriptor);
        text += descriptor;
      }
    }
    return text;
  }
  // Opens the rules page of command id (a fresh copy) and keeps its token.
  Answer OpenRules(uint32_t id, const std::string& rid = "") {
    // Only a request without rid starts a fresh copy from the command and drops unsaved edits.
    // With rid, "0" for the top list or "0.1" for the list that is rule 1 in it, the page shows
    // the copy as edited so far. Tests use the first to throw edits away and the second to look at
    // them.
    const Answer page = Get("edit_command_rules?cid=" + std::to_string(id) + (rid.empty() ? "" : "&rid=" + rid));
    const std::string token = QvWebToken(page.body);
    // A page without a token, such as an error answer, leaves the last good one in place, so later
    // posts still carry it.
    if (!token.empty()) m_token = token;
    return page;
  }
 private:
  std::string m_sid;
  std::string m_cookie;
  std::string m_token;
};

}  // namespace

namespace {

std::string Str(uint32_t value) { return std::to_string(value); }

// The "rid" a redirect names ("" when none).
std::string RidOf(const Answer& reply) {
  std::smatch match;
  // The pattern takes digits and dots, so a nested path such as "0.1" comes back whole. A redirect
  // to the command page has only sid and cid, and "cid=" does not match "rid=", so it gives "".
  if (!std::regex_search(reply.location, match, std::regex("rid=([0-9.]+)"))) return "";
  return match[1];
}

// The form fields of a rule.
std::string RuleFields(uint32_t type, uint32_t op, const std::string& value, const std::string& value2 = "0",
                       uint32_t units = 0, const char* mode = "SAVE") {
  // The two values are form-encoded because patterns such as "*.log" or "(open" hold special
  // characters. The defaults suit rules with one value; mode is the button pressed, SAVE or one of
  // the SELECT ones that lead on to a picker or a nested list.
  return "rule_type=" + Str(type) + "&rule_operator=" + Str(op) + "&rule_value=" + QvFormValue(value) +
         "&rule_value2=" + QvFormValue(value2) + "&rule_units=" + Str(units) + "&submit_mode=" + mode;
}

TEST(WebRulePages, EditingOnACopyReachesTheCommandOnlyThroughTheTopList) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Rules");
  const std::string cid = Str(id);
  ASSERT_TRUE(bench.OpenRules(id).Says("No file matching rules configured."));
  const std::string top = "0";

  // Reloading the add form adds nothing; a rule added and left by Cancel
  // (the rules opened again) never reaches the command.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(bench.Get("add_command_rule?cid=" + cid + "&pid=" + top).Says("Add File Matching Rule"));
  // Passing rid keeps the current copy. Without it a fresh copy would hide a rule that the two
  // reloads had wrongly added.
  EXPECT_TRUE(bench.OpenRules(id, top).Says("No file matching rules configured."));
  EXPECT_EQ(bench.Post("add_command_rule?cid=" + cid + "&pid=" + top, RuleFields(1, 0, "left")).status, 302);
  // The posted rule is in the copy when that copy is looked at by rid; the next line opens the
  // rules without one, which drops it.
  EXPECT_FALSE(bench.OpenRules(id, top).Says("No file matching rules configured."));
  EXPECT_TRUE(bench.OpenRules(id).Says("No file matching rules configured."));
  EXPECT_EQ(bench.Rules(id), "");

  // A size rule, then a nested list entered through its picker button.
  Answer reply = bench.Post("add_command_rule?cid=" + cid + "&pid=" + top, RuleFields(7, 2, "10", "", 2));
  EXPECT_EQ(reply.status, 302);
  // A saved rule leads back to the list that holds it, here the top list "0".
  EXPECT_EQ(RidOf(reply), top);
  reply = bench.Post("add_command_rule?cid=" + cid + "&pid=" + top, RuleFields(0, 0, "", "", 0, "SELECT-NESTED-RULES"));
  ASSERT_EQ(reply.status, 302) << reply.body;
  const std::string nested = RidOf(reply);
  // The size rule took id 0 in the top list, so the new list is rule 1 in it and its path is
  // "0.1". It exists in the copy before it has any rules.
  EXPECT_EQ(nested, "0.1");
  EXPECT_TRUE(bench.OpenRules(id, nested).Says("No file matching rules configured."));
  reply = bench.Post("add_command_rule?cid=" + cid + "&pid=" + nested, RuleFields(1, 20, "*.log"));
  EXPECT_EQ(RidOf(reply), nested);

  // The nested list's Save goes back to its parent and writes nothing.
  reply = bench.Post("edit_command_rules?cid=" + cid + "&rid=" + nested, "rules_logic=1");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(RidOf(reply), top);
  // The redirect alone would not show that nothing was written, so the command itself is read: it
  // has no rules, though the copy now holds two.
  EXPECT_EQ(bench.Rules(id), "");
  // The top list's Save writes the rules into the command and saves them.
  reply = bench.Post("edit_command_rules?cid=" + cid + "&rid=" + top, "rules_logic=1");
  EXPECT_EQ(reply.location, "/edit_command?sid=" + bench.Sid() + "&cid=" + cid);
  // The size rule was posted as type 7, operator 2, value 10, an empty second value and units 2.
  // It reads back as "7:GT:10:0:2", the empty value having become 0.
  EXPECT_EQ(bench.Rules(id), "0:7:GT:10:0:2 / 1:[0:1:WILDCARD:*.log]");
  bench.With(id, [](KVX_SizeCommand* command) {
    // Both lists were posted with rules_logic=1. The nested list's choice was made by its own Save
    // two steps earlier, so finding it here shows that the copy kept it until the top list was
    // written.
    EXPECT_EQ(command->GetSearchRules()->GetRuleLogic(), KVX_LOGIC_AND);
    KVX_SearchRule* list = nullptr;
    ASSERT_TRUE(command->GetSearchRules()->GetRule(1, &list));
    EXPECT_EQ(static_cast<KVX_SearchRuleList*>(list)->GetRuleLogic(), KVX_LOGIC_AND);
  });
  // The list page shows both rules with their links.
  const Answer page = bench.OpenRules(id);
  EXPECT_TRUE(page.Says("File Size Greater Than 10"));
  // The closing quote is part of the text looked for, so a link that goes on after 0.1 would not
  // match.
  EXPECT_TRUE(page.Says("edit_command_rules?sid=" + bench.Sid() + "&cid=" + cid + "&rid=0.1'"));
  EXPECT_TRUE(page.Says("delete_command_rule?sid=" + bench.Sid() + "&cid=" + cid + "&rid=0.0&token=" + bench.PageToken()));
}

// Both cases start from "0:1:EQ:a / 1:7:GT:0:0:0 / 2:[0:7:GT:0:0:0 / 1:1:EQ:b]" and turn one size
// rule into a type 13 rule through the edit form. The rule stands before others in its list, so
// one that was removed and added again at the end, or given a new id, would change the expected
// text.
TEST(WebRulePages, ATypeChangeKeepsTheRulesIdAndPlace) {
  struct Case {
    const char* name;
    const char* parent;
    const char* rule;
    const char* after;
  };
  const Case cases[] = {
      {"a rule amid the top list", "0", "0.1", "0:1:EQ:a / 1:13:CS:needle:-1 / 2:[0:7:GT:0:0:0 / 1:1:EQ:b]"},
      {"the first rule of a nested list", "0.2", "0.2.0",
       "0:1:EQ:a / 1:7:GT:0:0:0 / 2:[0:13:CS:needle:-1 / 1:1:EQ:b]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, since the first one saves its change into the command and the
    // second expects the original rules.
    RuleBench bench;
    ASSERT_TRUE(bench.Ready());
    const uint32_t id = bench.AddCommand("Typed");
    bench.With(id, [](KVX_SizeCommand* command) {
      KVX_SearchRuleFactory factory(nullptr, 1);
      KVX_SearchRuleList* top = command->GetSearchRules();
      KVX_SearchRule* rule = nullptr;
      tagKVX_RULE_VALUES values;
      char message[KVX_NAME_SIZE];
      ASSERT_TRUE(top->AddRule(&factory, 1, &rule, KVX_NO_ID, KVX_NO_ID));
      values = {"EQ", {"a"}, 0, 0};
      ASSERT_TRUE(rule->SetValues(values, message, sizeof(message)));
      // This rule gets no SetValues call and keeps the values it was made with, which read back as
      // "7:GT:0:0:0".
      ASSERT_TRUE(top->AddRule(&factory, 7, &rule, KVX_NO_ID, KVX_NO_ID));
      ASSERT_TRUE(top->AddRule(&factory, 0, &rule, KVX_NO_ID, KVX_NO_ID));
      // The list is kept in a pointer of its own because the AddRule calls below write their new
      // rules into the same variable.
      auto* nested = static_cast<KVX_SearchRuleList*>(rule);
      ASSERT_TRUE(nested->AddRule(&factory, 7, &rule, KVX_NO_ID, KVX_NO_ID));
      ASSERT_TRUE(nested->AddRule(&factory, 1, &rule, KVX_NO_ID, KVX_NO_ID));
      values = {"EQ", {"b"}, 0, 0};
      ASSERT_TRUE(rule->SetValues(values, message, sizeof(message)));
    });
    // The working copy is taken from the command, so the page is opened only after the rules have
    // been put in.
    bench.OpenRules(id);
    const std::string form = std::string("edit_command_rule?cid=") + Str(id) + "&pid=" + c.parent + "&rid=" + c.rule;
    EXPECT_TRUE(bench.Get(form).Says("Edit File Matching Rule"));
    const Answer reply = bench.Post(form, RuleFields(13, 10, "needle", ""));
    EXPECT_EQ(reply.status, 302) << reply.body;
    EXPECT_EQ(RidOf(reply), c.parent);
    // Rules reads the command, not the copy, so the top list must be saved before the comparison.
    // The token alone is enough of a form for that.
    bench.Post("edit_command_rules?cid=" + Str(id) + "&rid=0", "");
    EXPECT_EQ(bench.Rules(id), c.after);
  }
}

// The rule is deleted by a plain GET link, so the token travels in the url and not in a form. Each
// refused link must leave the one rule in place before the right link removes it.
TEST(WebRulePages, DeletingARule) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Deleted");
  const std::string cid = Str(id);
  bench.OpenRules(id);
  bench.Post("add_command_rule?cid=" + cid + "&pid=0", RuleFields(1, 0, "x"));
  struct Case {
    const char* name;
    std::string url;
    const char* text;
  };
  // Taken once and used to the end: the last deletion still succeeds with it after the rules page
  // has been opened several times in between.
  const std::string token = "&token=" + bench.PageToken();
  const Case cases[] = {
      {"a link without its token", "delete_command_rule?cid=" + cid + "&rid=0.0", "Cannot access the security token."},
      {"a forged token", "delete_command_rule?cid=" + cid + "&rid=0.0&token=00", "The security token is invalid."},
      {"the top list itself", "delete_command_rule?cid=" + cid + "&rid=0" + token,
       "internal error"},
      {"no rule", "delete_command_rule?cid=" + cid + token, "cannot access rule ID"},
      {"an unknown rule", "delete_command_rule?cid=" + cid + "&rid=0.7" + token,
       "invalid rule ID - 0.7"},
      {"a command never opened", "delete_command_rule?cid=77&rid=0.0" + token,
       "Invalid command ID - 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Get(c.url);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.Says(c.text)) << reply.body;
    // The rule was never saved to the command, so this has to look at the current copy by rid "0".
    // Opening the rules without rid would start from the empty command and lose the rule.
    EXPECT_FALSE(bench.OpenRules(id, "0").Says("No file matching rules configured."));
  }
  const Answer reply = bench.Get("delete_command_rule?cid=" + cid + "&rid=0.0" + token);
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(RidOf(reply), "0");
  EXPECT_TRUE(bench.OpenRules(id, "0").Says("No file matching rules configured."));
}

// Each bad form must be answered with status 200 and its reason, and the list must still be empty
// afterwards, with no half-made rule left in the copy. The second table reuses Case for GET
// requests, with the page and query in its fields member.
TEST(WebRulePages, FailedFormsAnswerAndLeaveTheCopyAsItWas) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Failing");
  const std::string form = "add_command_rule?cid=" + Str(id) + "&pid=0";
  bench.OpenRules(id);
  struct Case {
    const char* name;
    std::string fields;
    const char* text;
  };
  const Case cases[] = {
      {"no type", "rule_value=x", "cannot get rule type post data"},
      {"a type no rule has", RuleFields(99, 0, "x"), "cannot create new rule object"},
      {"an operator the type does not take", RuleFields(7, 10, "1"), "invalid rule operator - 10"},
      {"a size that is no number", RuleFields(7, 2, "ten"), "two sizes expected"},
      {"units out of range", RuleFields(7, 2, "1", "0", 9), "invalid size unit - 9"},
      {"a rule the rule itself refuses", RuleFields(1, 19, "(open"), "Invalid regular expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Post(form, c.fields);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.Says(c.text)) << reply.body;
    EXPECT_TRUE(bench.OpenRules(id, "0").Says("No file matching rules configured."));
  }
  // The form's own checks: parent and rule ids, the command's copy.
  const Case gets[] = {
      {"no parent", "add_command_rule?cid=" + Str(id), "Parent rule ID is missing"},
      {"an unknown parent", "edit_command_rule?cid=" + Str(id) + "&pid=0.4",
       "Invalid parent rule ID - 0.4"},
      {"an unknown rule", "edit_command_rule?cid=" + Str(id) + "&pid=0&rid=0.9",
       "Invalid rule ID - 0.9"},
      {"no copy", "edit_command_rule?cid=55&pid=0", "Invalid command ID - 55"},
      {"no copy to add to", "add_command_rule?cid=55&pid=0", "Invalid command ID - 55"},
      {"rules of no command", "edit_command_rules?cid=55", "Invalid command ID - 55"},
      {"no command id", "edit_command_rules", "Command ID is missing"},
  };
  for (const Case& c : gets) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(bench.Get(c.fields).Says(c.text));
  }
  // A copy whose command was deleted goes with it.
  {
    // The command is deleted behind the pages' back, by name and under the lock. The block lets
    // the lock go before the next request is sent.
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetCommandList()->DeleteCommand("Failing"));
  }
  EXPECT_TRUE(bench.Get(form).Says("Invalid command ID - " + Str(id)));
}

// The bad id goes out raw, with its quote and angle brackets, in each parameter that a page may
// repeat in its answer. The delete link carries a valid token so that it gets past the token check
// to the rule id.
TEST(WebRulePages, ReflectedIdsComeBackAsText) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  const std::string cid = Str(bench.AddCommand("Reflected"));
  bench.OpenRules(std::stoul(cid));
  const std::string bad = "\"><script>";
  const std::string urls[] = {
      "edit_command_rules?cid=" + cid + "&rid=" + bad,
      "edit_command_rule?cid=" + cid + "&pid=" + bad,
      "edit_command_rule?cid=" + cid + "&pid=0&rid=" + bad,
      "delete_command_rule?cid=" + cid + "&rid=" + bad + "&token=" + bench.PageToken(),
      "rule_select_category?cid=" + cid + "&rid=" + bad,
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const Answer reply = bench.Get(url);
    EXPECT_TRUE(reply.Says("&quot;&gt;&lt;script&gt;")) << reply.body;
    // Only the bare tag is looked for, so a page that loads a script with attributes in the tag
    // does not trip this check.
    EXPECT_FALSE(reply.Says("<script>"));
  }
}

// A picker button first puts the new rule into the copy and then answers with a page, not a
// redirect. The form on that page posts to the edit page of the new rule, so the choice fills in a
// rule that already exists.
TEST(WebRulePages, PickersPostTheChoiceBackToTheRule) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  const uint32_t id = bench.AddCommand("Picked");
  const std::string cid = Str(id);
  bench.OpenRules(id);
  const std::string add = "add_command_rule?cid=" + cid + "&pid=0";
  struct Case {
    const char* name;
    uint32_t type;
    const char* mode;
    const char* title;
    std::string choice;
    const char* stored;
  };
  const Case cases[] = {
      {"attributes", 11, "SELECT-ATTRIBUTES", "Select File Attributes", "rule_value=3", "11:EQ:3"},
      {"category", 14, "SELECT-CATEGORY", "Select File Category",
       "rule_value=" + QvFormValue("Font Files"), "14:EQ:Default%20File%20Classification%20Plugin:Font%20Files:"},
      {"EXIF tag", 18, "SELECT-EXIF", "Select EXIF Tag", "rule_tag=272&rule_value=Cam", "18:EQ:272:Cam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer picker = bench.Post(add, RuleFields(c.type, 0, "", "0", 0, c.mode));
    ASSERT_TRUE(picker.Says(c.title)) << picker.body;
    std::smatch match;
    // The match refers into this string, so it has to live until the rid has been read from it.
    const std::string body = picker.body;
    ASSERT_TRUE(std::regex_search(body, match, std::regex("action='edit_command_rule\\?sid=[0-9a-f]+&cid=" + cid +
                                                          "&pid=0&rid=(0\\.[0-9]+)'")));
    // The rid comes out of the form's action because no redirect names it. The three cases share
    // one copy, so their rules get 0.0, 0.1 and 0.2 in turn.
    const std::string rid = match[1];
    const Answer back = bench.Post("edit_command_rule?cid=" + cid + "&pid=0&rid=" + rid,
                                   "rule_type=" + Str(c.type) + "&rule_operator=0&submit_mode=SAVE&" + c.choice);
    EXPECT_EQ(back.status, 302) << back.body;
  }
  bench.Post("edit_command_rules?cid=" + cid + "&rid=0", "");
  // The category was posted as "Font Files" alone and is stored with the name of its module in
  // front, spaces written as %20. The tag and text of the last rule arrive in two fields and are
  // stored side by side as "272:Cam".
  EXPECT_EQ(bench.Rules(id), "0:11:EQ:3 / 1:14:EQ:Default%20File%20Classification%20Plugin:Font%20Files: / 2:18:EQ:272:Cam");
  // The category feed lists the classes of the built-in module.
  const Answer feed = bench.Get("plugin_get_categories?plugin=" + QvFormValue("Default File Classification Plugin"));
  EXPECT_TRUE(feed.Says("<category plugin='Default File Classification Plugin'>Other Files</category>")) << feed.body;
  // An unknown module gets a well-formed empty list, not an error page, so the whole body is
  // compared.
  EXPECT_EQ(bench.Get("plugin_get_categories?plugin=none").body, "<categories>\n</categories>\n");
}

TEST(WebRulePages, EveryRuleIconIsServed) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  KVX_SearchRuleFactory factory(nullptr, 1);
  // The rule types come from the factory's own list, so a type added there is checked here without
  // a change to this test.
  for (auto* item = factory.GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    // The folder image is the command pages' own.
    if (item->GetId() == KVX_RULE_DIR_DEPTH) continue;
    const char* icon = KVX_HttpRules::GetRuleIcon(item->GetId());
    SCOPED_TRACE(icon);
    EXPECT_EQ(bench.Send("GET", std::string("/resources/") + icon).status, 200);
  }
  EXPECT_EQ(bench.Send("GET", "/resources/actions_16px.png").status, 200);
  for (const char* script : {"rules.js", "actions.js", "rules.css"})
    EXPECT_EQ(bench.Send("GET", std::string("/resources/") + script).status, 200) << script;
}

// The command is made first and the session then changed to a user without the right. The requests
// carry only cid, with no token, rule or action id, so the answer also shows that the refusal
// comes before any complaint about those. The category feed at the end is open to this user.
TEST(WebRulePages, EditPagesNeedTheRightToChangeCommands) {
  RuleBench bench;
  ASSERT_TRUE(bench.Ready());
  const std::string cid = Str(bench.AddCommand("Guarded"));
  {
    std::lock_guard<std::mutex> hold(*bench.Ctrl()->GetStateLock());
    ASSERT_TRUE(bench.Ctrl()->GetUserConfig()->GetUserList()->AddUser("viewer", "viewer pw 1", 1, nullptr));
  }
  ASSERT_TRUE(bench.Login("viewer", "viewer pw 1"));
  for (const char* page : {"edit_command_rules", "add_command_rule", "edit_command_rule", "delete_command_rule",
                           "rule_select_category", "rule_select_attributes", "rule_select_exif_tag",
                           "edit_command_actions", "add_command_action", "edit_command_action",
                           "delete_command_action"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(bench.Get(std::string(page) + "?cid=" + cid).Says("Permission to")) << page;
  }
  EXPECT_TRUE(bench.Get("plugin_get_categories").Says("<categories>"));
}

// ---- actions

struct ActionBench : RuleBench {
  // The base is already built and logged in when this runs, so the command can be added here. Keep
  // id above cid: members are initialized in the order they are declared, and cid is made from id.
  uint32_t id = AddCommand("Acting");
  std::string cid = std::to_string(id);
  // Each action is written as id, colon, then condition mode, directory, condition type, value and
  // units, action type and action value. "0:0,,0,5,1,2,/reports" is action 0 in mode 0 with no
  // directory, condition 0,5,1 and action type 2 with value /reports.
  std::string Stored() {
    std::string text;
    With(id, [&](KVX_SizeCommand* command) {
      for (auto* item = command->GetActionList()->GetHead(); item != nullptr; item = item->GetNext()) {
        const KVX_SizeAction* a = item->GetPayload();
        text += (text.empty() ? "" : " / ") + std::to_string(a->GetActionId()) + ":" +
                std::to_string(a->GetCondMode()) + "," + a->GetCondDir() + "," + std::to_string(a->GetCondType()) +
                "," + std::to_string(a->GetCondValue()) + "," + std::to_string(a->GetCondUnits()) + "," +
                std::to_string(a->GetActionType()) + "," + a->GetActionValue();
      }
    });
    return text;
  }
  // Unlike OpenRules, this replaces the token even when the page has none, so the last page opened
  // must be one with a form before Submit is called.
  Answer Open(const std::string& page) {
    const Answer answer = Get(page);
    m_formToken = QvWebToken(answer.body);
    return answer;
  }
  Answer Submit(const std::string& page, const std::string& fields) {
    return Send("POST", Url(page), "token=" + m_formToken + "&" + fields);
  }
  std::string m_formToken;
};

// Repeats a letter of several bytes, which the std::string constructor with a count cannot do, as
// it repeats a single byte. The limits under test count bytes: 1,365 letters of three bytes are
// 4,095 bytes, and a slash in front makes 4,096.
std::string Letters(const std::string& letter, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += letter;
  return text;
}

// The condition type is fixed at 0 and the units at 1, which is why stored actions here read
// "0,5,1" in the middle. The token is left out: Submit adds it, and a form sent without it shows
// the refusal.
std::string ActionFields(uint32_t mode, const std::string& dir, uint32_t type, const std::string& value,
                         const std::string& condValue = "5") {
  return "action_cond_mode=" + Str(mode) + "&action_cond_dir=" + QvFormValue(dir) + "&action_cond_type=0" +
         "&action_cond_value=" + condValue + "&action_cond_units=1&action_type=" + Str(type) +
         "&action_value=" + QvFormValue(value);
}

TEST(WebActionPages, AnAddedActionIsWholeOrNotThere) {
  ActionBench bench;
  ASSERT_TRUE(bench.Ready());
  const std::string add = "add_command_action?cid=" + bench.cid;
  ASSERT_TRUE(bench.Open(add).Says("Acting - Add Analysis Action"));
  struct Case {
    const char* name;
    std::string fields;
    const char* text;
  };
  const Case refused[] = {
      {"an empty action value", ActionFields(0, "", 2, ""), "Specify an action value."},
      {"mode 1 without a directory", ActionFields(1, "", 2, "/r"), "Specify a directory to evaluate."},
      {"mode 2 without a directory", ActionFields(2, "", 2, "/r"), "Specify a directory to evaluate."},
      {"an empty condition value", ActionFields(0, "", 2, "/r", ""), "Specify a condition value."},
      {"no mode", "action_type=2&action_value=x",
       "cannot access condition mode post data"},
      // One byte past a path's 4,095, in letters of one, three and four bytes.
      {"a value past its limit", ActionFields(0, "", 2, std::string(4096, 'v')),
       "The action value is too long: at most 4,095 bytes."},
      {"a value whose last letter crosses the limit", ActionFields(0, "", 2, "/" + Letters("\xE2\x82\xAC", 1365)),
       "The action value is too long: at most 4,095 bytes."},
      {"a directory past its limit", ActionFields(2, "/" + Letters("\xF0\x9F\x98\x80", 1024), 2, "/r"),
       "The directory to evaluate is too long: at most 4,095 bytes."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Answer reply = bench.Submit(add, c.fields);
    EXPECT_TRUE(reply.Says(c.text)) << reply.body;
    // Checked after each refusal, so an action that was added before its fields were checked would
    // show up at once, and under the name of its case.
    EXPECT_EQ(bench.Stored(), "");
  }
  EXPECT_TRUE(bench.Send("POST", bench.Url(add), ActionFields(0, "", 2, "/r")).Says("Cannot access the security token."));
  EXPECT_EQ(bench.Stored(), "");

  // Mode 0 needs no directory; the report to the database no value.
  EXPECT_EQ(bench.Submit(add, ActionFields(0, "", 2, "/reports")).status, 302);
  // The second action gets id 1. Its value stays empty, so its stored text ends in a comma.
  EXPECT_EQ(bench.Submit(add, ActionFields(1, "/srv", 9, "")).status, 302);
  EXPECT_EQ(bench.Stored(), "0:0,,0,5,1,2,/reports / 1:1,/srv,0,5,1,9,");
  // At the limit, a report path of 4,095 bytes is kept whole: the folder
  // typed, not the one above it. Its folders have names a file system takes.
  std::string longest;
  while (longest.size() < 4094 - 241) longest += "/" + Letters("\xE2\x82\xAC", 80);
  // Adds a slash and 237 letters to reach 4,094 bytes; the "y" added when the form is sent makes
  // 4,095. The folder names are then 240 and 238 bytes long, within the usual 255 for one name.
  // The last 200 bytes are plain x, so the tail looked for in the list does not begin in the
  // middle of a letter.
  longest += "/" + std::string(4094 - longest.size() - 1, 'x');
  ASSERT_EQ(longest.size(), 4094u);
  const std::string edit = "edit_command_action?cid=" + bench.cid + "&aid=0";
  // The field has no maxlength, which a browser counts in characters, while the limit here is in
  // bytes.
  EXPECT_EQ(bench.Open(edit).body.find("maxlength"), std::string::npos);
  EXPECT_EQ(bench.Submit(edit, ActionFields(0, "", 2, longest + "y")).status, 302);
  EXPECT_EQ(bench.Stored(), "0:0,,0,5,1,2," + longest + "y / 1:1,/srv,0,5,1,9,");
  // The list shows each action whole, however long: its end is no less read.
  EXPECT_TRUE(bench.Open("edit_command_actions?cid=" + bench.cid).Says(longest.substr(longest.size() - 200) + "y"));
  // The edit form is opened again for its token, and the short path is put back because the list
  // is searched for "/reports" below.
  bench.Open(edit);
  EXPECT_EQ(bench.Submit(edit, ActionFields(0, "", 2, "/reports")).status, 302);
  const Answer list = bench.Open("edit_command_actions?cid=" + bench.cid);
  EXPECT_TRUE(list.Says("edit_command_action?sid=" + bench.Sid() + "&cid=" + bench.cid + "&aid=1'"));
  EXPECT_TRUE(list.Says("save an HTML report to /reports"));
  EXPECT_EQ(bench.Submit("edit_command_actions?cid=" + bench.cid, "actions_mode=1").status, 302);
  bench.With(bench.id, [](KVX_SizeCommand* command) { EXPECT_EQ(command->GetActionList()->GetActionsMode(), 1u); });
}

// The refused edit changes mode, directory, condition value and type and fails on the empty action
// value, so a form applied field by field would leave traces in the stored text.
TEST(WebActionPages, AFailedEditLeavesTheActionAsItWas) {
  ActionBench bench;
  ASSERT_TRUE(bench.Ready());
  bench.Open("add_command_action?cid=" + bench.cid);
  ASSERT_EQ(bench.Submit("add_command_action?cid=" + bench.cid, ActionFields(2, "/data", 0, "a@b.example")).status, 302);
  const std::string before = bench.Stored();
  const std::string edit = "edit_command_action?cid=" + bench.cid + "&aid=0";
  ASSERT_TRUE(bench.Open(edit).Says("Acting - Edit Analysis Action"));
  // Every field changed, the last one refused: none of them is kept.
  EXPECT_TRUE(bench.Submit(edit, ActionFields(1, "/other", 3, "", "9")).Says("Specify an action value."));
  EXPECT_EQ(bench.Stored(), before);
  // Switching to the database report keeps the old value text.
  EXPECT_EQ(bench.Submit(edit, ActionFields(0, "", 9, "")).status, 302);
  // The directory was posted empty as well, and with mode 0 the old "/data" stays beside the old
  // value. Only the mode and the action type have changed.
  EXPECT_EQ(bench.Stored(), "0:0,/data,0,5,1,9,a@b.example");
  EXPECT_TRUE(bench.Get("edit_command_action?cid=" + bench.cid + "&aid=5").Says(
      "Invalid action ID - 5"));

  const std::string remove = "delete_command_action?cid=" + bench.cid + "&aid=0";
  // Unlike the rule link, a GET here only asks for confirmation and changes nothing, as the next
  // line checks. The deletion is the POST, with the token of the confirmation page.
  EXPECT_TRUE(bench.Open(remove).Says("Are you sure you would like to delete the action?"));
  EXPECT_EQ(bench.Stored(), "0:0,/data,0,5,1,9,a@b.example");
  EXPECT_EQ(bench.Submit(remove, "").status, 302);
  EXPECT_EQ(bench.Stored(), "");
  EXPECT_TRUE(bench.Get("edit_command_actions?cid=" + bench.cid).Says("No disk space analysis actions configured."));
}

}  // namespace
