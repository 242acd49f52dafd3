// The post-analysis action pages of a command: the list with the actions
// mode, the action form (add and edit) and deleting an action. Every change
// is saved at once; a form that fails a check changes nothing.
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvCmds.h"

namespace {

// Bytes of a typed directory or action value (a path, an address, a command
// line), as an action's record keeps them. The fields keep no length of their
// own: a cut report path names the folder above.
constexpr size_t kValueSize = KVX_PATH_MAX_BYTES;

// One option of a select box: the number that is posted and stored, and the words shown for it.
// The label is written into the page unescaped, so it has to be valid HTML as it stands.
struct Choice {
  uint32_t value;
  const char* label;
};

// Mode 0 needs no directory of its own. UpdateCommandAction demands one for the other modes.
const Choice kCondModes[] = {{0, "Each Input Directory"}, {1, "Each Directory Under"}, {2, "Directory"}};
const Choice kCondTypes[] = {{0, "With More Than"}, {1, "With Less Than"}, {2, "With Exactly"}};
// The label of value 7 holds a character reference that the browser shows as a percent sign.
// Escaping the labels would show the reference itself.
const Choice kCondUnits[] = {{0, "Files"},           {1, "MB of Data"},        {2, "GB of Data"},
                             {3, "TB of Data"},      {4, "MB of Free Space"},  {5, "GB of Free Space"},
                             {6, "TB of Free Space"}, {7, "&#37; of Free Space"}};
// The rows stand in the order of display, not of number: 8 and 9 come after 12, and 5 is last.
// Rows may be moved, but a value is what saved actions hold and must keep its meaning.
const Choice kActionTypes[] = {{0, "Send HTML Notification To"}, {1, "Send Text Notification To"},
                               {2, "Save HTML Report To"},       {3, "Save Text Report To"},
                               {4, "Save CSV Report To"},        {7, "Save XML Report To"},
                               {10, "Save PDF Report To"},       {12, "Save Excel Report To"},
                               {8, "Save Native Report To"},     {9, "Save Report To SQL Database"},
                               {5, "Execute Custom Command"}};

// Report to the SQL database: the action has no value.
constexpr uint32_t kActionSql = 9;

// Builds the option tags of a select box, looking choices up by value and not by position.
// Options(kCondModes, 1) gives three options, the one with value 1 marked selected. With a filter,
// the selected value is listed even if the filter refuses it; without that, the browser would
// preselect the first option and a plain Save would change the stored type.
template <size_t N>
std::string Options(const Choice (&choices)[N], uint32_t selected, bool (*offered)(uint32_t) = nullptr) {
  std::string html;
  for (const Choice& choice : choices)
    if (offered == nullptr || choice.value == selected || offered(choice.value))
      html += "<option value='" + std::to_string(choice.value) + "'" + (choice.value == selected ? " selected" : "") +
              ">" + choice.label + "</option>";
  return html;
}

// An action type another account than the administrator may set: one that
// neither runs a program nor writes a file on the host.
bool SetByAnyAccount(uint32_t type) {
  // The rule itself stays in KVX_SizeAction: a throwaway action of this type is asked, with a
  // sample path as its value, so this page needs no second list of types to keep in step.
  KVX_SizeAction probe;
  probe.SetActionType(type);
  probe.SetActionValue("/x");
  return !probe.NeedsAdministrator(nullptr);
}

// A posted unsigned decimal; 0 when absent or no number.
int PostNumber(KVX_HttpRequest* request, const char* name, uint32_t* value) {
  // The result must be checked before the value is used: for "12a" the number 12 is already stored
  // in *value although 0 is returned.
  char text[KVX_NAME_SIZE] = {};
  if (!request->GetPostField(name, text, sizeof(text), nullptr) || text[0] == 0) return 0;
  const char* end = text + strlen(text);
  const auto parsed = std::from_chars(text, end, *value);
  // The whole text must be the number. "12" passes; "12a" stops before its end, "-3" and " 3" do
  // not start with a digit, and "4294967296" is out of range for 32 bits, so these give 0.
  return parsed.ec == std::errc() && parsed.ptr == end ? 1 : 0;
}

}  // namespace

// ---- action list

int KVX_SizeWebSrvCmds::EditCommandActions(tagKVX_HTTP_WEB_DATA* webData) {
  // GET shows the list of actions with the mode select, POST saves the mode. A result of 1 also
  // covers requests that ended in an error message; 0 is returned when the page cannot be opened.
  KVX_HttpPage* page = &webData->response->page;
  const uint32_t method = webData->request->GetMethod();
  uint32_t commandId = 0;
  if (!m_web.GetUrlNumber(webData, "cid", &commandId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandActions: Command ID is missing");
    return 1;
  }
  const std::string sid = m_web.SessionParam(webData);
  // Held until the method returns, because the command and its actions are used through plain
  // pointers. ChangeCommand runs while it is held, so nothing called from here may lock this mutex
  // again: std::mutex is not recursive.
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindCommand(commandId);
  if (command == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandActions: Invalid command ID - %" PRIu32, commandId);
    return 1;
  }
  KVX_SizeActionList* actions = command->GetActionList();
  if (method == KVX_HTTP_POST) {
    // The token is checked before a field is read or a change is begun, so a post without a valid
    // one leaves the configuration as it was.
    if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
    uint32_t mode = 0;
    // A missing or malformed mode is not an error here: the present mode is kept, and the request
    // still goes on to ChangeCommand and the redirect.
    const int haveMode = PostNumber(webData->request, "actions_mode", &mode);
    // The change is made to the command that ChangeCommand passes in, which need not be the object
    // found above. The same holds for the other change functions in this file.
    auto setMode = [&](KVX_SizeCommand* target) {
      if (haveMode) target->GetActionList()->SetActionsMode(mode);
      return 1;
    };
    if (!ChangeCommand(webData, "KVX_SizeWebSrv::EditCommandActions: ", commandId, setMode)) return 1;
    // Redirecting after the post means that reloading the resulting page repeats a GET and not the
    // save. The address is built from the ids, so no pointer from before the change is used.
    page->RedirectTo("edit_command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
    return 1;
  }
  if (method != KVX_HTTP_GET) return 1;
  page->AddCssFile("resources/rules.css", "all");
  if (!page->OpenPage("Disk Space Analysis Actions")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>Disk Space Analysis Actions</div>");
  // Taken once under the lock, so it agrees with the walk below; it picks between table and empty
  // message and goes to KVX_WebRowClass with the row's index.
  const size_t count = actions->Count();
  if (count > 0) {
    page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='actions'>"
                    "<tr><th style='padding: 0px;' width=28></th><th>Action Description</th>"
                    "<th width=60>Tools</th></tr>");
    size_t index = 0;
    for (auto* item = actions->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
      KVX_SizeAction* action = item->GetPayload();
      // Room for both of its paths (the condition's folder and the value) and its words.
      char description[3 * 4096] = {};
      // The buffer starts zeroed, so a description that is not written shows as empty text.
      action->BuildDescription(description, sizeof(description));
      // One that no one is known to have set is said to be idle.
      const std::string unconfirmed =
          action->IsSetBeforeAuthors()
              ? std::string(" <span class='unconfirmed'>(") + KVX_SizeAction::kSetBeforeAuthorsText + ")</span>"
              : std::string();
      // The description can hold typed paths and is escaped as text. The note after it is HTML
      // built just above and goes in as it is; escaping it would show its tags.
      page->AddString("<tr class='%s'><td style='text-align: center;'><img align=top src='resources/actions_16px.png'>"
                      "</td><td class='action_text'>%s%s</td><td>",
                      KVX_WebRowClass(index, count, "nr"), KVX_HtmlText(description).c_str(), unconfirmed.c_str());
      // The links carry the action's id and not its row number, so an older page still names the
      // same action after others were added or deleted.
      page->AddString("<a class='nf' href='edit_command_action?sid=%s&cid=%" PRIu32 "&aid=%" PRIu32
                      "'><img title='Edit Action' align=top src='resources/options_16px.png'></a>",
                      sid.c_str(), commandId, action->GetActionId());
      // Following this link deletes nothing yet: a GET of that address shows the question, and its
      // form does the deleting.
      page->AddString("<a class='nf' href='delete_command_action?sid=%s&cid=%" PRIu32 "&aid=%" PRIu32
                      "'><img title='Delete Action' align=top src='resources/delete_16px.png'></a>",
                      sid.c_str(), commandId, action->GetActionId());
      page->AddString("</td></tr>");
    }
    page->AddString("</table>");
  } else {
    m_web.AddInfoMessage(page, 10, 0, "No disk space analysis actions configured.");
  }
  page->AddString("<form method='POST' action='edit_command_actions?sid=%s&cid=%" PRIu32 "'>", sid.c_str(), commandId);
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  page->AddString("<div class='toolbar'>");
  // A plain button does not submit the form, so a mode that was picked but not saved is not posted
  // by it.
  page->AddString("<input type='button' value='Add Action' data-go='add_command_action?sid=%s&cid=%" PRIu32
                  "'>",
                  sid.c_str(), commandId);
  const uint32_t mode = actions->GetActionsMode();
  page->AddString("<select class='actions_mode' name='actions_mode'><option value='0'%s>Preview Actions</option>"
                  "<option value='1'%s>Execute Actions</option></select>",
                  mode == 0 ? " selected" : "", mode == 1 ? " selected" : "");
  page->AddString("<input type='submit' value='Save'><input type='button' value='Cancel' data-back>");
  page->AddString("</div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- action form

int KVX_SizeWebSrvCmds::ShowActionForm(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeCommand* command,
                                       KVX_SizeAction* action, int add) {
  // Draws the form for both adding and editing. The fields are filled from the action passed in: a
  // new one shows its defaults, a stored one its present settings. The caller must hold the state
  // lock, as command and action are read throughout.
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  page->AddScript("resources/actions.js", "text/javascript");
  page->AddCssFile("resources/rules.css", "all");
  // The mode select below names the same function for its changes, so the form is set up on
  // opening in the same way as after a change of mode.
  page->SetBodyTags("data-onload='condModeChanged'");
  const std::string title = std::string(command->GetName()) + " - " + (add ? "Add" : "Edit") + " Analysis Action";
  if (!page->OpenPage(title.c_str())) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", KVX_HtmlText(title.c_str()).c_str());
  // Saved here by the administrator, such an action is his from then on.
  if (!add && action->IsSetBeforeAuthors())
    page->AddString("<div class='info_message' id='action_unconfirmed'><p>This action was %s. %s</p></div>",
                    KVX_SizeAction::kSetBeforeAuthorsText,
                    webData->session.administrator ? "Saving it here confirms it as yours, as it stands."
                                                   : "Only the administrator may confirm it.");
  // The action id is in the address for an add as well, but AddCommandAction reads only the
  // command id; the new action gets its id from the list.
  page->AddString("<form name='action_form' method='POST' action='%s_command_action?sid=%s&cid=%" PRIu32 "&aid=%" PRIu32
                  "'>",
                  add ? "add" : "edit", sid.c_str(), command->GetId(), action->GetActionId());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  const char* top = " style='padding-top: 10px;'";
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='action'>");
  page->AddString("<tr><td%s>For:</td><td%s><select id='action_cond_mode' name='action_cond_mode' "
                  "class='action_cond_mode' data-change='condModeChanged'>%s</select></td>",
                  top, top, Options(kCondModes, action->GetCondMode()).c_str());
  // The value stands between single quotes, so it needs attribute escaping: in a folder named
  // "it's", a bare apostrophe would end the value after "it".
  page->AddString("<td%s><input type='text' id='action_cond_dir' name='action_cond_dir' class='action_cond_dir' "
                  "value='%s'></td></tr>",
                  top, KVX_HtmlAttr(action->GetCondDir()).c_str());
  page->AddString("<tr><td></td><td><select name='action_cond_type' class='action_cond_type'>%s</select></td>",
                  Options(kCondTypes, action->GetCondType()).c_str());
  page->AddString("<td><input type='text' name='action_cond_value' class='action_cond_value' value='%" PRIu32 "'>"
                  "<select id='action_cond_units' name='action_cond_units' class='action_cond_units' "
                  "data-change='condUnitsChanged'>%s</select></td></tr>",
                  action->GetCondValue(), Options(kCondUnits, action->GetCondUnits()).c_str());
  // The administrator is offered the full list of types. Other accounts get those that
  // SetByAnyAccount accepts, together with the type the action has now.
  page->AddString("<tr><td>Do:</td><td><select id='action_type' name='action_type' class='action_type' "
                  "data-change='actionTypeChanged'>%s</select></td>",
                  Options(kActionTypes, action->GetActionType(),
                          webData->session.administrator ? nullptr : &SetByAnyAccount)
                      .c_str());
  // This field is drawn for the SQL type too, but UpdateCommandAction does not read it for that
  // type.
  page->AddString("<td><input type='text' id='action_value' name='action_value' class='action_value' "
                  "value='%s'></td></tr>",
                  KVX_HtmlAttr(action->GetActionValue()).c_str());
  page->AddString("</table>");
  page->AddString("<div class='toolbar'><input type=submit value='Save'>"
                  "<input type='button' value='Cancel' data-back></div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}

// Reads the posted form into the action in two steps: fields are read and checked into locals,
// then stored together. On 0 the action is untouched; on 1 it holds the form. Both callers pass an
// object of their own that is not in the list, so a change that fails later leaves the stored
// actions alone too.
int KVX_SizeWebSrvCmds::UpdateCommandAction(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeAction* action) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 0;
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it is. The constant 0 lets a failed check report and leave in one statement. A temporary
  // string may be passed, since it lives until the return statement ends.
  auto fail = [&](const char* text) {
    m_web.AddErrorMessage(page, 200, 1, "%s", text);
    return 0;
  };
  // Everything is read and checked first; only a whole form is stored.
  uint32_t mode = 0, type = 0, value = 0, units = 0, actionType = 0;
  // One byte more than the limit leaves room for the closing zero, so a value of exactly
  // kValueSize bytes is accepted. The zero fill makes an unread value an empty string.
  std::vector<char> directory(kValueSize + 1, 0);
  std::vector<char> actionValue(kValueSize + 1, 0);
  uint32_t error = 0;
  if (!PostNumber(request, "action_cond_mode", &mode))
    return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access condition mode post data");
  // With mode 0 the field is not looked at, so its absence is no error; browsers do not post a
  // disabled input.
  if (mode != 0) {
    if (!request->GetPostField("action_cond_dir", directory.data(), directory.size(), &error)) {
      // The error code tells a value that is too long from one that cannot be read, so the user
      // learns the limit instead of getting a message about post data.
      if (error == E2BIG) return fail(KVX_TooLongText("The directory to evaluate", kValueSize, "bytes").c_str());
      return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access condition directory post data");
    }
    if (directory[0] == 0) return fail("Specify a directory to evaluate.");
  }
  if (!PostNumber(request, "action_cond_type", &type))
    return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access condition type post data");
  char text[KVX_NAME_SIZE] = {};
  // The field is read first as text and then as a number, because PostNumber returns 0 for both an
  // absent and a mistyped value. An absent field is reported as missing post data, while an empty
  // one, "1.5" or "-3" asks the user for a value. "0" is accepted.
  if (!request->GetPostField("action_cond_value", text, sizeof(text), nullptr))
    return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access condition value post data");
  if (text[0] == 0 || !PostNumber(request, "action_cond_value", &value)) return fail("Specify a condition value.");
  if (!PostNumber(request, "action_cond_units", &units))
    return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access condition units post data");
  if (!PostNumber(request, "action_type", &actionType))
    return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access action type post data");
  // A report to the SQL database has no value, so the field may be missing or empty for this type.
  if (actionType != kActionSql) {
    // Cleared so that a code left by the directory field cannot be taken for the outcome of this
    // read.
    error = 0;
    if (!request->GetPostField("action_value", actionValue.data(), actionValue.size(), &error)) {
      if (error == E2BIG) return fail(KVX_TooLongText("The action value", kValueSize, "bytes").c_str());
      return fail("KVX_SizeWebSrv::UpdateCommandAction: cannot access action value post data");
    }
    if (actionValue[0] == 0) return fail("Specify an action value.");
  }
  // No check follows from here on, so the action is not left half filled by a refused form. A new
  // check belongs above this line.
  action->SetCondMode(mode);
  // With mode 0 the directory setter is not called, so an empty string does not replace the folder
  // that the action had.
  if (mode != 0) action->SetCondDir(directory.data());
  action->SetCondType(type);
  action->SetCondValue(value);
  action->SetCondUnits(units);
  action->SetActionType(actionType);
  // As with the directory, the unread buffer is not stored for the SQL type.
  if (actionType != kActionSql) action->SetActionValue(actionValue.data());
  return 1;
}

// GET shows an empty form, POST adds the action. The new settings are gathered outside the list,
// and the list gets an action only inside the change passed to ChangeCommand.
int KVX_SizeWebSrvCmds::AddCommandAction(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const uint32_t method = webData->request->GetMethod();
  uint32_t commandId = 0;
  if (!m_web.GetUrlNumber(webData, "cid", &commandId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandAction: Command ID is missing");
    return 1;
  }
  // Keeps the command that FindCommand returns valid for the form and covers the change as well.
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindCommand(commandId);
  if (command == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandAction: Invalid command ID - %" PRIu32, commandId);
    return 1;
  }
  if (method == KVX_HTTP_GET) {
    // The form is filled from a local action that is dropped on return, so opening the page and
    // cancelling leaves no trace in the list.
    KVX_SizeAction action;
    return ShowActionForm(webData, command, &action, 1);
  }
  if (method != KVX_HTTP_POST) return 1;
  // Checked on a new action of its own: only a whole form joins the list.
  KVX_SizeAction checked;
  if (!UpdateCommandAction(webData, &checked)) return 1;
  auto add = [&](KVX_SizeCommand* target) {
    KVX_SizeAction* action = nullptr;
    // AddAction makes the entry in the list and hands back a pointer to it; the checked settings
    // are then copied into that entry.
    if (!target->GetActionList()->AddAction(&action) || action == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::AddCommandAction: Cannot add action for command ID - %" PRIu32,
                            commandId);
      return 0;
    }
    // The assignment below copies the whole object, id included. If the list gave id 7, it would
    // be lost to the id in the checked action, so it is saved here and put back afterwards. The
    // edit and delete links find an action by this id.
    const uint32_t id = action->GetActionId();
    *action = checked;
    action->SetActionId(id);
    return 1;
  };
  if (!ChangeCommand(webData, "KVX_SizeWebSrv::AddCommandAction: ", commandId, add)) return 1;
  page->RedirectTo("edit_command_actions?sid=%s&cid=%" PRIu32, m_web.SessionParam(webData).c_str(), commandId);
  return 1;
}

// GET shows the stored action, POST replaces it with an edited copy. The command is looked up
// before the action id is read, so a wrong command is reported first.
int KVX_SizeWebSrvCmds::EditCommandAction(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const uint32_t method = webData->request->GetMethod();
  uint32_t commandId = 0, actionId = 0;
  if (!m_web.GetUrlNumber(webData, "cid", &commandId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Command ID is missing");
    return 1;
  }
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindCommand(commandId);
  if (command == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Invalid command ID - %" PRIu32, commandId);
    return 1;
  }
  if (!m_web.GetUrlNumber(webData, "aid", &actionId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Action ID is missing");
    return 1;
  }
  KVX_SizeAction* action = nullptr;
  // Both the result and the pointer are tested, since the form and the copy below read through it.
  if (!command->GetActionList()->GetAction(actionId, &action) || action == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Invalid action ID - %" PRIu32, actionId);
    return 1;
  }
  // The form reads the stored action directly, which the lock held above allows.
  if (method == KVX_HTTP_GET) return ShowActionForm(webData, command, action, 0);
  if (method != KVX_HTTP_POST) return 1;
  // Read onto a copy: the change then puts it in place of the action.
  KVX_SizeAction edited = *action;
  // A refused form ends here: the rejected copy is dropped and the stored action has not been
  // touched.
  if (!UpdateCommandAction(webData, &edited)) return 1;
  auto replace = [&](KVX_SizeCommand* target) {
    KVX_SizeAction* stored = nullptr;
    // The action is looked up again by its id in the command being changed. The pointer found
    // earlier belongs to the command from FindCommand and must not be written through here.
    if (!target->GetActionList()->GetAction(actionId, &stored) || stored == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Invalid action ID - %" PRIu32, actionId);
      return 0;
    }
    *stored = edited;
    // Whatever the copy holds, the entry keeps the id it was found by, so links to it stay valid.
    stored->SetActionId(actionId);
    return 1;
  };
  // This page alone confirms an action stored before authors were recorded.
  auto confirm = [&](KVX_AgentConfigChange* change) { change->ConfirmAction(commandId, actionId); };
  // Both functions refer to local variables, so they may be called only until ChangeCommand
  // returns. The calls for adding, deleting and setting the mode pass no confirming step.
  if (!ChangeCommand(webData, "KVX_SizeWebSrv::EditCommandAction: ", commandId, replace, confirm)) return 1;
  page->RedirectTo("edit_command_actions?sid=%s&cid=%" PRIu32, m_web.SessionParam(webData).c_str(), commandId);
  return 1;
}

// GET asks for confirmation and POST deletes. Opening or reloading the address therefore changes
// nothing; the deletion takes a post with a valid token.
int KVX_SizeWebSrvCmds::DeleteCommandAction(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const uint32_t method = webData->request->GetMethod();
  uint32_t commandId = 0, actionId = 0;
  if (!m_web.GetUrlNumber(webData, "cid", &commandId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Command ID is missing");
    return 1;
  }
  const std::string sid = m_web.SessionParam(webData);
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindCommand(commandId);
  if (command == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Invalid command ID - %" PRIu32, commandId);
    return 1;
  }
  // The id is read but not looked up, so the question appears even for an action that is already
  // gone.
  if (!m_web.GetUrlNumber(webData, "aid", &actionId)) {
    m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::EditCommandAction: Action ID is missing");
    return 1;
  }
  if (method == KVX_HTTP_GET) {
    if (!page->OpenPage("Delete Action")) return 0;
    m_web.AddPageHeader(webData);
    // The form carries both ids in its address, and the post reads them again from there; nothing
    // is remembered between the two requests.
    page->AddString("<form method='POST' action='delete_command_action?sid=%s&cid=%" PRIu32 "&aid=%" PRIu32 "'>",
                    sid.c_str(), commandId, actionId);
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                    "<p>Are you sure you would like to delete the action?</p></div>");
    page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                    "<input type='button' value='No' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (method != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  // The result of DeleteAction is not looked at, so a second post for the same action takes the
  // same path as the first and does not end in an error message here.
  auto remove = [actionId](KVX_SizeCommand* target) {
    target->GetActionList()->DeleteAction(actionId);
    return 1;
  };
  if (!ChangeCommand(webData, "KVX_SizeWebSrv::EditCommandAction: ", commandId, remove)) return 1;
  // Goes back to the list, which is built anew from the saved state and so shows the result.
  page->RedirectTo("edit_command_actions?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
  return 1;
}
