// The file matching rule pages: a command's rules are edited on a copy of
// the command (one per session and command id, replaced when that session
// opens the rules again from the command page) and reach the command when
// the top list is saved, if no one changed its rules since the copy was
// made. The copies live under the state lock, like the commands.
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvCmds.h"
#include "libtrestle/http/KVX_HttpRules.h"
#include "libtrestle/http/KVX_WebSessions.h"

namespace {

// The text made here goes into the rid and pid of the pages' links and redirects, and FindRule
// turns it back into a rule. A null rule or a failed BuildFullId gives an empty string, which
// UrlText later reads as an absent parameter.
std::string FullId(KVX_SearchRule* rule) {
  char id[KVX_NAME_SIZE] = {};
  if (rule == nullptr || !rule->BuildFullId(id, sizeof(id), nullptr)) return "";
  return id;
}

// A text URL parameter; 0 when absent or empty.
int UrlText(tagKVX_HTTP_WEB_DATA* webData, const char* name, std::string* out) {
  // The output is written only on success. The pickers ignore the result and go on with the empty
  // string they declared, so a failure must leave that string alone.
  char text[KVX_NAME_SIZE] = {};
  if (webData->urlParams == nullptr || !webData->urlParams->GetField(name, text, sizeof(text)) || text[0] == 0)
    return 0;
  *out = text;
  return 1;
}

// The rule of the copy's top list that id names; null when none.
KVX_SearchRule* FindRule(KVX_SizeCommand* copy, const std::string& id) {
  KVX_SearchRule* rule = nullptr;
  // A null copy, a copy without a rule list and an unknown ID all end as null, so callers need one
  // check. The search stays inside this copy and cannot reach the rules of the stored command.
  if (copy == nullptr || copy->GetSearchRules() == nullptr ||
      !copy->GetSearchRules()->GetRuleById(id.c_str(), 0, &rule))
    return nullptr;
  return rule;
}

// The command's rules as stored, in bytes: what a copy was made from.
std::string RulesVersion(KVX_SizeCommand* command) {
  // Two versions are compared as whole encoded records, so the command needs no change counter. A
  // change that leaves the bytes the same does not count as one. A null command gives an empty
  // string, so rules loaded from a command that has since been deleted no longer match.
  KVX_ConfigObj object("Rules");
  std::string bytes;
  if (command == nullptr || command->GetSearchRules() == nullptr ||
      !command->GetSearchRules()->Serialize(&object) || !object.EncodeRecord(&bytes))
    return std::string();
  return bytes;
}

}  // namespace

// Defined here because KVX_SizeCommand is a complete type in this file. Deleting it where only a
// forward declaration is visible would be undefined behaviour.
void KVX_SizeWebSrvCmds::EditedDeleter::operator()(KVX_SizeCommand* command) const { delete command; }

// The session ID is half of the key, so one session cannot reach another's copy. The map keeps
// ownership: the pointer holds only until the entry is erased, by a new opening, a save or the
// stale sweep. Callers therefore hold the state lock for as long as they use it.
KVX_SizeCommand* KVX_SizeWebSrvCmds::FindEditedCommand(tagKVX_HTTP_WEB_DATA* webData, uint32_t commandId) {
  DropStaleEditedCommands();
  auto found = m_editedCommands.find({webData->session.id, commandId});
  return found != m_editedCommands.end() ? found->second.copy.get() : nullptr;
}

// Runs at each lookup and each opening instead of on a timer. A copy goes when its command no
// longer exists or its session is no longer live; without a session store only the first test
// counts. The loop continues from the iterator that erase returns, as the erased one is no longer
// valid.
void KVX_SizeWebSrvCmds::DropStaleEditedCommands() {
  KVX_WebSessions* sessions = m_web.GetSessions();
  for (auto it = m_editedCommands.begin(); it != m_editedCommands.end();) {
    if (m_web.FindCommand(it->first.second) == nullptr ||
        (sessions != nullptr && !sessions->IsLive(it->first.first.c_str())))
      it = m_editedCommands.erase(it);
    else
      ++it;
  }
}

// ---- rule list

int KVX_SizeWebSrvCmds::EditCommandRules(tagKVX_HTTP_WEB_DATA* webData) {
  // Without a rid the page starts over with a fresh clone; with one it goes on with the list of
  // that ID inside the held copy. A post first changes the list on the copy. From a nested list it
  // then goes up one level, and only the post of the top list writes to the command. The result is
  // 1 whenever an answer was produced, error pages included, and 0 only when the page cannot be
  // opened.
  KVX_HttpPage* page = &webData->response->page;
  const uint32_t method = webData->request->GetMethod();
  uint32_t commandId = 0;
  if (!m_web.GetUrlNumber(webData, "cid", &commandId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Command ID is missing");
    return 1;
  }
  if (method != KVX_HTTP_GET && method != KVX_HTTP_POST) return 1;
  // A forged form must not even replace the copy being edited.
  if (method == KVX_HTTP_POST && !m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  const std::string sid = m_web.SessionParam(webData);
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  // The branch for a fresh copy does not go through FindEditedCommand, so the sweep is done here.
  // Otherwise copies of deleted commands would count towards the session's limit below.
  DropStaleEditedCommands();
  std::string ruleId;
  KVX_SizeCommand* copy = nullptr;
  KVX_SearchRuleList* list = nullptr;
  if (!UrlText(webData, "rid", &ruleId)) {
    // Opened from the command page: a fresh copy of the command.
    KVX_SizeCommand* command = m_web.FindCommand(commandId);
    if (command == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Invalid command ID - %" PRIu32, commandId);
      return 1;
    }
    const std::pair<std::string, uint32_t> key(webData->session.id, commandId);
    // The session's earlier copy of this command goes first, so that it is not counted below and
    // cannot push out the copy of another command. If cloning then fails, the session holds no
    // copy of this command.
    m_editedCommands.erase(key);
    // A session edits a few commands' rules at once, not every command's.
    size_t held = 0;
    // The keys sort by session and then by command ID, so lower_bound with ID 0 lands on the
    // session's first entry and the walk ends where the next session begins. Erasing one entry is
    // enough, since an opening adds just one.
    auto oldest = m_editedCommands.end();
    for (auto it = m_editedCommands.lower_bound({key.first, 0}); it != m_editedCommands.end() &&
                                                                   it->first.first == key.first;
         ++it)
      if (held++ == 0) oldest = it;
    if (held >= kEditedPerSession) m_editedCommands.erase(oldest);
    std::unique_ptr<KVX_SizeCommand, EditedDeleter> fresh(command->Clone());
    if (!fresh || fresh->GetSearchRules() == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Cannot copy command - %" PRIu32,
                            commandId);
      return 1;
    }
    // Taken before the owner is moved into the map. The move hands over the pointer and leaves the
    // object where it is, so copy stays valid.
    copy = fresh.get();
    try {
      // The version is taken from the stored command under the same lock as the clone, so both
      // describe the same moment. The opening number tells this copy from one that replaces it
      // under the same key.
      m_editedCommands[key] = EditedRules{std::move(fresh), RulesVersion(command), ++m_openings};
    } catch (...) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Cannot add temp command - %" PRIu32,
                            commandId);
      return 1;
    }
    list = copy->GetSearchRules();
    // The form and the links below then carry the top list's ID as rid or pid. Requests made from
    // this page so continue with this copy instead of starting a new one.
    ruleId = FullId(list);
  } else {
    copy = FindEditedCommand(webData, commandId);
    if (copy == nullptr) {
      // Said what was dropped, not a number: a session holds the rules of a
      // few commands at once.
      m_web.AddErrorMessage(page, 200, 1,
                            "The rules of command %" PRIu32 " this page was editing are no longer held (their "
                            "command was deleted, or the rules of %zu other commands were opened in this session "
                            "since); nothing of them was saved. <a href='edit_command_rules?sid=%s&cid=%" PRIu32
                            "'>Open the rules again</a>.",
                            commandId, kEditedPerSession, m_web.SessionParam(webData).c_str(), commandId);
      return 1;
    }
    KVX_SearchRule* rule = FindRule(copy, ruleId);
    if (rule == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Invalid nested rules ID - %s",
                            KVX_HtmlText(ruleId.c_str()).c_str());
      return 1;
    }
    // The type has to be checked before the static_cast below, which checks nothing itself. A rid
    // naming a plain rule would otherwise be used as a list.
    if (rule->GetRuleType() != KVX_RULE_LIST) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Invalid rule type - %" PRIu32,
                            rule->GetRuleType());
      return 1;
    }
    list = static_cast<KVX_SearchRuleList*>(rule);
  }
  // Decided by comparing pointers: any list other than the copy's own top list is nested, however
  // deep it lies.
  const bool nested = list != copy->GetSearchRules();
  const std::string rid = KVX_UrlParam(ruleId.c_str());

  const std::pair<std::string, uint32_t> key(webData->session.id, commandId);
  auto edited = m_editedCommands.find(key);
  if (method == KVX_HTTP_POST) {
    // A page that names the copy it showed saves only that copy.
    char shown[32] = {};
    // Checked before the logic is applied, so an outdated page cannot alter the newer copy. If one
    // tab opened copy 4 and a second tab then opened copy 5, the first still posts 4, which
    // differs from 5, and is refused. A post without the field skips this check.
    if (webData->request->GetPostField("copy", shown, sizeof(shown), nullptr) && edited != m_editedCommands.end() &&
        std::to_string(edited->second.opening) != shown) {
      m_web.AddErrorMessage(page, 200, 1,
                            "The rules of this command were opened again in this session (another tab or window) "
                            "after this page opened them, and that replaced this page's copy; nothing was saved. "
                            "<a href='edit_command_rules?sid=%s&cid=%" PRIu32 "'>Open the rules again</a>.",
                            sid.c_str(), commandId);
      return 1;
    }
    char logic[KVX_NAME_SIZE] = {};
    // The number is taken only if the whole text parses: "1" is used, while "1x" stops before the
    // end and an empty text is a parse error. Text that does not parse leaves the logic as it was,
    // and the save goes on.
    if (webData->request->GetPostField("rules_logic", logic, sizeof(logic), nullptr)) {
      uint32_t value = 0;
      const char* end = logic + strlen(logic);
      const auto parsed = std::from_chars(logic, end, value);
      if (parsed.ec == std::errc() && parsed.ptr == end && logic[0] != 0) list->SetRuleLogic(value);
    }
    // The logic chosen for a nested list is already on the copy here, so nothing else is stored.
    // The administrator climbs one list per save until the top list is posted.
    if (nested && list->GetParent() != nullptr) {
      page->RedirectTo("edit_command_rules?sid=%s&cid=%" PRIu32 "&rid=%s", sid.c_str(), commandId,
                       KVX_UrlParam(FullId(list->GetParent()).c_str()).c_str());
      return 1;
    }
    // Only the rules were edited: the command's other settings and its
    // last run may have changed meanwhile and stay as they are. Rules
    // another session or window saved meanwhile are not undone.
    if (edited == m_editedCommands.end() || edited->second.loaded != RulesVersion(m_web.FindCommand(commandId))) {
      // Erasing the entry frees the copy, so copy, list and edited all dangle from here on and the
      // method has to return without using them.
      m_editedCommands.erase(key);
      m_web.AddErrorMessage(page, 200, 1,
                            "The rules of this command were changed elsewhere since this page opened them; nothing "
                            "was saved. <a href='edit_command_rules?sid=%s&cid=%" PRIu32
                            "'>Open the rules again</a> to see them as they are.",
                            sid.c_str(), commandId);
      return 1;
    }
    // Works on the command that is passed in, not on one looked up earlier in this method. It
    // writes its own error page before returning 0.
    auto takeRules = [&](KVX_SizeCommand* command) {
      if (command->GetSearchRules() != nullptr && command->GetSearchRules()->SetContent(copy->GetSearchRules()))
        return 1;
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRules: Cannot update command - %" PRIu32,
                            commandId);
      return 0;
    };
    // Saved by itself: what of the command was stored before setters were
    // recorded becomes the administrator's, and only that.
    const std::string loaded = edited->second.loaded;
    // When this fails the entry stays in the map, so the edits are not lost with the failed save.
    // The copy is erased only after success.
    if (!ChangeCommand(webData, "KVX_SizeWebSrv::EditCommandRules: ", commandId, takeRules,
                       [&](KVX_AgentConfigChange* change) {
                         change->ConfirmCommand(commandId);
                         // Rules saved elsewhere while this save was made are not undone either.
                         change->SetPrecondition([&](KVX_SizeConfigUser*) {
                           if (loaded == RulesVersion(m_web.FindCommand(commandId))) return 1;
                           m_web.AddErrorMessage(page, 200, 1,
                                                 "The rules of this command were changed elsewhere since this page "
                                                 "opened them; nothing was saved. <a href='edit_command_rules?sid=%s&cid=%" PRIu32
                                                 "'>Open the rules again</a> to see them as they are.",
                                                 sid.c_str(), commandId);
                           return 0;
                         });
                       }))
      return 1;
    m_editedCommands.erase(key);
    page->RedirectTo("edit_command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
    return 1;
  }

  page->AddCssFile("resources/rules.css", "all");
  if (!page->OpenPage("Disk Space Analysis Rules")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>Disk Space Analysis Rules</div>");
  // Rules no one is known to have set read as others until the
  // administrator saves them: said where he saves them, of the command as
  // stored (a rule this page just added is not stored yet, and is no such
  // rule).
  KVX_SizeCommand* stored = m_web.FindCommand(commandId);
  // Left empty on a nested list, because saving there only moves up a level and stores nothing.
  const std::string unknown = !nested && stored != nullptr ? stored->UnknownSetterNote() : std::string();
  if (!unknown.empty())
    page->AddString("<div class='info_message' id='rules_read_as_others'>%s.%s</div>",
                    KVX_HtmlText(unknown.c_str()).c_str(),
                    webData->session.administrator ? " Save the rules to make them yours." : "");
  if (list->GetRuleCount() > 0) {
    KVX_HttpRules rules(m_web.GetConfig(), m_web.GetUserConfig(), m_web.GetParams(), &m_web, 0);
    if (!rules.ShowRuleList(page, list, webData->sessionId, commandId, 1)) return 1;
  } else {
    m_web.AddInfoMessage(page, 20, 0, "No file matching rules configured.");
  }
  page->AddString("<form method='POST' action='edit_command_rules?sid=%s&cid=%" PRIu32 "&rid=%s'>", sid.c_str(),
                  commandId, rid.c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  // Comes back with the post, where it is compared with the opening number of the copy then held.
  if (edited != m_editedCommands.end())
    page->AddString("<input type=hidden name='copy' value='%s'>", std::to_string(edited->second.opening).c_str());
  page->AddString("<div class='toolbar'>");
  page->AddString("<input type='button' value='Add Rule' data-go='add_command_rule?sid=%s&cid=%" PRIu32
                  "&pid=%s'>",
                  sid.c_str(), commandId, rid.c_str());
  // The option values have to stay equal to KVX_LOGIC_AND and KVX_LOGIC_OR, because the post hands
  // the number to SetRuleLogic without translating it. If the logic were neither of the two, no
  // option would be marked and the browser would show the first.
  const uint32_t logic = list->GetRuleLogic();
  page->AddString("<select class='rules_logic' name='rules_logic'>"
                  "<option value='1'%s>Match All Rules (AND)</option>"
                  "<option value='0'%s>Match Any Rule (OR)</option></select>",
                  logic == KVX_LOGIC_AND ? " selected" : "", logic == KVX_LOGIC_OR ? " selected" : "");
  page->AddString("<input type='submit' value='Save'>");
  // Leaves without touching the copy. It stays in the map until the session opens these rules
  // afresh, the limit pushes it out, or the sweep finds its command or session gone.
  page->AddString("<input type='button' value='Cancel' data-go='edit_command?sid=%s&cid=%" PRIu32
                  "'>",
                  sid.c_str(), commandId);
  page->AddString("</div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- rule form

int KVX_SizeWebSrvCmds::AddCommandRule(tagKVX_HTTP_WEB_DATA* webData) { return CommandRuleForm(webData, 1); }

int KVX_SizeWebSrvCmds::EditCommandRule(tagKVX_HTTP_WEB_DATA* webData) { return CommandRuleForm(webData, 0); }

// Serves both adding and editing; the flag picks the wording, the form's action and whether a post
// may come without a rid. A GET only shows the form. A post works on the held copy in a fixed
// order: find or create the rule, set its operator, set its value, then either go to a picker or
// check the finished rule.
int KVX_SizeWebSrvCmds::CommandRuleForm(tagKVX_HTTP_WEB_DATA* webData, int add) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const uint32_t method = request->GetMethod();
  if (method != KVX_HTTP_GET && method != KVX_HTTP_POST) return 1;
  const char* prefix = add ? "KVX_SizeWebSrv::AddCommandRule: " : "KVX_SizeWebSrv::EditCommandRule: ";
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  m_web.GetUrlNumber(webData, "cid", &commandId);
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* copy = FindEditedCommand(webData, commandId);
  if (copy == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "%sInvalid command ID - %" PRIu32, prefix, commandId);
    return 1;
  }
  std::string parentId;
  if (!UrlText(webData, "pid", &parentId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRule: Parent rule ID is missing");
    return 1;
  }
  KVX_SearchRule* parentRule = FindRule(copy, parentId);
  if (parentRule == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRule: Invalid parent rule ID - %s",
                          KVX_HtmlText(parentId.c_str()).c_str());
    return 1;
  }
  if (parentRule->GetRuleType() != KVX_RULE_LIST) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRule: Invalid parent rule type - %" PRIu32,
                          parentRule->GetRuleType());
    return 1;
  }
  auto* parent = static_cast<KVX_SearchRuleList*>(parentRule);
  std::string ruleId;
  const bool haveRule = UrlText(webData, "rid", &ruleId) != 0;
  // No rid means a new rule, while a rid that finds nothing is an error. Keeping the two apart
  // stops an outdated edit link from silently adding a rule.
  KVX_SearchRule* rule = haveRule ? FindRule(copy, ruleId) : nullptr;
  if (haveRule && rule == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRule: Invalid rule ID - %s",
                          KVX_HtmlText(ruleId.c_str()).c_str());
    return 1;
  }
  KVX_SearchRuleFactory factory(m_web.GetUserConfig(), 1);
  KVX_HttpRules rules(m_web.GetConfig(), m_web.GetUserConfig(), m_web.GetParams(), &m_web, 0);
  // What the account's rules read, said on the form.
  rules.SetReadsAsOthers(!webData->session.administrator);
  const std::string pid = KVX_UrlParam(parentId.c_str());

  if (method == KVX_HTTP_GET) {
    // A new rule is shown, not added: only its form's post adds it.
    std::unique_ptr<KVX_SearchRule, void (*)(KVX_SearchRule*)> fresh(nullptr,
                                                                      [](KVX_SearchRule* r) { r->Destroy(); });
    if (rule == nullptr) {
      // A list at its bound is offered no form: its post would be refused.
      std::string full;
      if (!parent->HasRoomFor(1, &full)) {
        m_web.AddErrorMessage(page, 200, 1, "The rule is not added: %s.", KVX_HtmlText(full.c_str()).c_str());
        return 1;
      }
      KVX_SearchRule* made = nullptr;
      if (!factory.CreateRule(KVX_RULE_FILE_NAME, &made)) {
        m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRule: Cannot create file matching rule");
        return 1;
      }
      // The rule shown for a new form belongs to no list, so this pointer destroys it when the GET
      // ends, on the error paths too. The plain pointer rule only borrows it.
      fresh.reset(made);
      rule = made;
    } else if (rule->GetRuleType() == KVX_RULE_LIST) {
      // A nested list has no form of its own; its editor is the rule list page with this ID.
      page->RedirectTo("edit_command_rules?sid=%s&cid=%" PRIu32 "&rid=%s", sid.c_str(), commandId,
                       KVX_UrlParam(ruleId.c_str()).c_str());
      return 1;
    }
    const char* mode = add ? "Add" : "Edit";
    page->AddScript("resources/rules.js", "text/javascript");
    page->AddCssFile("resources/rules.css", "all");
    const std::string title = std::string(mode) + " File Matching Rule";
    if (!page->OpenPage(title.c_str())) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", title.c_str());
    // For a new rule ruleId is still empty, so the action ends in "rid=". The post reads that as
    // no rule and creates one.
    page->AddString("<form name='rule_form' method='POST' action='%s_command_rule?sid=%s&cid=%" PRIu32
                    "&pid=%s&rid=%s'>",
                    add ? "add" : "edit", sid.c_str(), commandId, pid.c_str(),
                    KVX_UrlParam(ruleId.c_str()).c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<input type=hidden id='submit_mode' name='submit_mode' value='SAVE'>");
    page->AddString("<table id='rule' border=0 padding=0 cellpadding=0 cellspacing=0 class='rule'>");
    if (!rules.ShowRule(page, rule)) {
      m_web.AddErrorMessage(page, 200, 1, "%sCannot show the rule", prefix);
      return 1;
    }
    page->AddString("</table>");
    page->AddString("<div class='toolbar'><input type='button' value='Save' data-click='saveRule'>"
                    "<input type='button' value='Cancel' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }

  // Up to this point a post has only looked things up. Whatever changes the rules of the copy has
  // to stay below this check.
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  if (!haveRule && !add) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid rule ID - %s", "");
    return 1;
  }
  char typeText[KVX_NAME_SIZE] = {};
  uint32_t type = 0;
  if (!request->GetPostField("rule_type", typeText, sizeof(typeText), nullptr) ||
      std::from_chars(typeText, typeText + strlen(typeText), type).ptr != typeText + strlen(typeText) ||
      typeText[0] == 0) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandRule: cannot get rule type post data");
    return 1;
  }
  // An unknown type must be refused before the branch for a changed type, which deletes the old
  // rule before it creates the new one.
  if (!factory.IsRuleTypeValid(type)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandRule: cannot create new rule object");
    return 1;
  }
  // A rule added by this post goes again when the post fails.
  bool added = false;
  if (rule == nullptr) {
    // A list at its bound takes no more: the page says so by name.
    std::string full;
    // Asked again although the GET asked too, since the list may have filled up between showing
    // the form and posting it. A nested list has to pass a second limit as well.
    if (!parent->HasRoomFor(1, &full) || (type == KVX_RULE_LIST && !parent->HasRoomForList(&full))) {
      m_web.AddErrorMessage(page, 200, 1, "The rule is not added: %s.", KVX_HtmlText(full.c_str()).c_str());
      return 1;
    }
    if (!parent->AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID)) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandRule: Cannot create file matching rule");
      return 1;
    }
    added = true;
  } else if (rule->GetRuleType() != type) {
    // The new type takes the old rule's id and place in its own list.
    KVX_SearchRuleList* owner = rule->GetParent();
    // The ID and the position are read first, because the rule no longer exists after DeleteRule.
    // If rule 7 changes its type, the new rule is also created as 7 in the same place, so links
    // that carry the ID still lead to it.
    const uint32_t id = rule->GetRuleId();
    if (owner == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandRule: cannot create new rule object");
      return 1;
    }
    const uint32_t position = owner->GetRuleList()->GetItemPos(id);
    owner->DeleteRule(id);
    rule = nullptr;
    if (!owner->AddRule(&factory, type, &rule, position, id)) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandRule: cannot create new rule object");
      return 1;
    }
  }
  // Does nothing for a rule that was already in the list. After it has removed one, rule dangles,
  // so each caller returns without using it again.
  auto dropAdded = [&] {
    if (added) parent->DeleteRule(rule->GetRuleId());
  };
  char opText[KVX_NAME_SIZE] = {};
  if (request->GetPostField("rule_operator", opText, sizeof(opText), nullptr)) {
    uint32_t op = 0;
    const char* end = opText + strlen(opText);
    const auto parsed = std::from_chars(opText, end, op);
    if (parsed.ec != std::errc() || parsed.ptr != end || opText[0] == 0 || !rules.SetRuleOperator(rule, op)) {
      dropAdded();
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandRule: invalid rule operator - %s",
                            KVX_HtmlText(opText).c_str());
      return 1;
    }
  }
  if (!rules.SetRuleValue(page, rule, request, 0)) {
    dropAdded();
    return 1;
  }
  // Taken only now because the ID depends on the list that holds the rule, and a rule added by
  // this post had none when the request came in.
  const std::string newId = FullId(rule);
  char submitMode[KVX_NAME_SIZE] = {};
  request->GetPostField("submit_mode", submitMode, sizeof(submitMode), nullptr);
  // The numbers are those that CommandRuleSelect switches on; -1 means the post asked for no
  // picker.
  int kind = -1;
  if (strcmp(submitMode, "SELECT-CATEGORY") == 0) kind = 0;
  if (strcmp(submitMode, "SELECT-ATTRIBUTES") == 0) kind = 1;
  if (strcmp(submitMode, "SELECT-EXIF") == 0) kind = 2;
  const bool nestedRules = strcmp(submitMode, "SELECT-NESTED-RULES") == 0;
  // This exit comes before the validity check, since the rule may still lack the very value the
  // picker is to supply. The rule remains in the copy meanwhile, even one just added.
  if (kind >= 0 || nestedRules) {
    // The picker is the GET of its own page for this very rule.
    request->SetMethod(KVX_HTTP_GET);
    if (webData->urlParams != nullptr) {
      // The picker reads the rule from the URL, which a new rule was not in.
      uint32_t index = 0;
      // Deleting a field moves the later ones down, so the index advances only past fields that
      // are kept. With sid, rid, rid the first is kept and the index becomes 1; the second is
      // deleted at 1, and the third has then moved to 1 and goes too. The next pointer is read
      // before its field's neighbour is deleted.
      for (KVX_Field* field = webData->urlParams->GetHead(); field != nullptr;) {
        KVX_Field* next = field->GetNext();
        if (strcmp(field->GetName(), "rid") == 0)
          webData->urlParams->DeleteFieldByIndex(index);
        else
          ++index;
        field = next;
      }
      webData->urlParams->AddField("rid", newId.c_str(), 0);
    }
    return nestedRules ? RuleSelectNestedRules(webData) : CommandRuleSelect(webData, kind);
  }
  char message[KVX_NAME_SIZE] = {};
  // The last test, reached only by a plain save. The rule already sits in the copy, so one added
  // by this post has to be taken out again if it fails.
  if (!rule->IsValid(message, sizeof(message))) {
    dropAdded();
    m_web.AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(message).c_str());
    return 1;
  }
  // Returns to the list that really holds the rule, asked from the rule itself and not taken from
  // the pid of the URL.
  page->RedirectTo("edit_command_rules?sid=%s&cid=%" PRIu32 "&rid=%s", sid.c_str(), commandId,
                   KVX_UrlParam(FullId(rule->GetParent()).c_str()).c_str());
  return 1;
}

int KVX_SizeWebSrvCmds::DeleteCommandRule(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  // A link that changes the rules carries the form token.
  if (!m_web.VerifyPostToken(webData, nullptr, 1)) return 1;
  uint32_t commandId = 0;
  m_web.GetUrlNumber(webData, "cid", &commandId);
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  // Only the held copy loses the rule. The stored command keeps it until the top list is saved, so
  // a deletion can still be abandoned.
  KVX_SizeCommand* copy = FindEditedCommand(webData, commandId);
  if (copy == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::DeleteCommandRule: Invalid command ID - %" PRIu32, commandId);
    return 1;
  }
  std::string ruleId;
  if (!UrlText(webData, "rid", &ruleId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::DeleteCommandRule: cannot access rule ID");
    return 1;
  }
  KVX_SearchRule* rule = FindRule(copy, ruleId);
  if (rule == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::DeleteCommandRule: invalid rule ID - %s",
                          KVX_HtmlText(ruleId.c_str()).c_str());
    return 1;
  }
  KVX_SearchRuleList* parent = rule->GetParent();
  if (parent == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::DeleteCommandRule: internal error");
    return 1;
  }
  // The parent's ID is built before the deletion and leads the redirect back to the list the rule
  // was in. The rule must not be used after DeleteRule.
  const std::string parentId = FullId(parent);
  parent->DeleteRule(rule->GetRuleId());
  page->RedirectTo("edit_command_rules?sid=%s&cid=%" PRIu32 "&rid=%s", m_web.SessionParam(webData).c_str(), commandId,
                   KVX_UrlParam(parentId.c_str()).c_str());
  return 1;
}

// ---- pickers

int KVX_SizeWebSrvCmds::CommandRuleSelectCategory(tagKVX_HTTP_WEB_DATA* webData) {
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  return CommandRuleSelect(webData, 0);
}

int KVX_SizeWebSrvCmds::CommandRuleSelectAttributes(tagKVX_HTTP_WEB_DATA* webData) {
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  return CommandRuleSelect(webData, 1);
}

int KVX_SizeWebSrvCmds::CommandRuleSelectExifTag(tagKVX_HTTP_WEB_DATA* webData) {
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  return CommandRuleSelect(webData, 2);
}

// Expects the state lock to be held and does not take it. CommandRuleForm calls it with the lock
// already held, and std::mutex must not be locked twice by the same thread; the three page methods
// above lock first for that reason.
int KVX_SizeWebSrvCmds::CommandRuleSelect(tagKVX_HTTP_WEB_DATA* webData, int kind) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t commandId = 0;
  m_web.GetUrlNumber(webData, "cid", &commandId);
  KVX_SizeCommand* copy = FindEditedCommand(webData, commandId);
  if (copy == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::CommandRuleSelectCategory: Invalid command ID - %" PRIu32,
                          commandId);
    return 1;
  }
  std::string ruleId;
  UrlText(webData, "rid", &ruleId);
  KVX_SearchRule* rule = FindRule(copy, ruleId);
  if (rule == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::CommandRuleSelectCategory: Invalid rule ID - %s",
                          KVX_HtmlText(ruleId.c_str()).c_str());
    return 1;
  }
  KVX_HttpRules rules(m_web.GetConfig(), m_web.GetUserConfig(), m_web.GetParams(), &m_web, 0);
  page->AddCssFile("resources/rules.css", "all");
  switch (kind) {
    case 0:
      return rules.RuleSelectCategory(webData, rule, commandId, copy->GetName());
    case 1:
      return rules.RuleSelectAttributes(webData, rule, commandId, copy->GetName());
    default:
      return rules.RuleSelectExifTag(webData, rule, commandId, copy->GetName());
  }
}

// Called by CommandRuleForm under its lock, once the posted rule is in the copy. It redirects
// instead of calling EditCommandRules, which takes the same lock itself.
int KVX_SizeWebSrvCmds::RuleSelectNestedRules(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t commandId = 0;
  m_web.GetUrlNumber(webData, "cid", &commandId);
  KVX_SizeCommand* copy = FindEditedCommand(webData, commandId);
  if (copy == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::CommandRuleSelectCategory: Invalid command ID - %" PRIu32,
                          commandId);
    return 1;
  }
  std::string ruleId;
  UrlText(webData, "rid", &ruleId);
  KVX_SearchRule* rule = FindRule(copy, ruleId);
  if (rule == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::CommandRuleSelectCategory: Invalid rule ID - %s",
                          KVX_HtmlText(ruleId.c_str()).c_str());
    return 1;
  }
  if (rule->GetRuleType() != KVX_RULE_LIST) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::RuleSelectNestedRules: Invalid rule type - %" PRIu32,
                          rule->GetRuleType());
    return 1;
  }
  page->RedirectTo("edit_command_rules?sid=%s&cid=%" PRIu32 "&rid=%s", m_web.SessionParam(webData).c_str(), commandId,
                   KVX_UrlParam(ruleId.c_str()).c_str());
  return 1;
}

// Needs no edited copy, so it looks up neither a command nor a rule and takes no state lock of its
// own.
int KVX_SizeWebSrvCmds::PluginGetCategories(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpRules rules(m_web.GetConfig(), m_web.GetUserConfig(), m_web.GetParams(), &m_web, 0);
  return rules.PluginGetCategories(webData);
}
