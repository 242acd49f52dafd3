// The command configuration pages of KVX_SizeWebSrvCmds: adding a command,
// its page (inputs, menu, validation), its options, renaming and deleting
// it, and the pages of its input and exclude directories.
//
// Every page looks the command up again by "cid" under the state lock and
// makes its change and the save under it; only deleting a command's task
// waits on the task manager, with the lock let go.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvCmds.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/scan/KVP_ProcManager.h"

namespace {

// Bytes of a command name, as its record keeps it, on the add and the rename
// form alike. The fields keep no length of their own (a paste would be cut
// to another name); the server refuses a longer one by name.
constexpr size_t kNameLength = KVX_NAME_SIZE - 1;
// Bytes of a command's report title and host name, as its record keeps them.
constexpr size_t kTextLength = KVX_NAME_SIZE - 1;
// Bytes of a path on the directory forms: an input or exclude record keeps
// a path of any length the system takes. The fields keep no length of their
// own (a cut path is its parent folder); the server refuses a longer one.
constexpr size_t kDirLength = KVX_PATH_MAX_BYTES;
// Characters of a name or path shown on the pages.
constexpr uint32_t kTitleChars = 40;
// The three limits differ because the places do: a caption takes 40, an input row 52 and an
// exclude row 48, where the table also holds the tool icons. They bound only what is shown; the
// edit forms put the full path in their fields.
constexpr uint32_t kInputChars = 52;
constexpr uint32_t kExcludeChars = 48;

// Log lines of these pages name their page group.
#define CMD_LOG KVX_GetReportFunction("KVX_SizeWebSrvCmds", __LINE__)

// Text of at most chars bytes comes back as it is, so a name of 40 bytes under kTitleChars is
// untouched and one of 41 goes through KVX_BuildShortName. Length is counted in bytes by strlen. A
// null text gives an empty string. The result is not HTML-escaped, so a caller that puts it in the
// page body escapes it after shortening; escaping first could cut an entity in half.
std::string ShortText(const char* text, uint32_t chars) {
  if (text == nullptr) return "";
  if (strlen(text) <= chars) return text;
  char out[KVX_PATH_SIZE];
  KVX_BuildShortName(text, chars, out, sizeof(out));
  return out;
}

// A link button: a click goes to url.
std::string LinkButton(const char* label, const std::string& url) {
  // The url is escaped because the addresses built here join sid, cid and did with "&" and stand
  // inside a quoted attribute. The label is written as given, so it must be a literal or text
  // already escaped.
  return std::string("<input type='button' value='") + label + "' data-go='" + KVX_HtmlAttr(url.c_str()) + "'>";
}

// This button holds no address, unlike those from LinkButton, so the one string serves the forms
// of both directory lists.
const char* kBackButton = "<input type='button' value='Cancel' data-back>";

// 1 when name holds no special character: not "." or "..", no "/" and no
// control character. Its length is judged apart, against its record's.
int PlainCommandName(const char* name) {
  // "." and ".." are compared whole, so "..." or ".daily" still pass, while a "/" is refused
  // wherever it stands. An empty name passes too, which is why the add and rename pages test for
  // it before calling this.
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strchr(name, '/') != nullptr) return 0;
  // Control characters: the judge every door of a name uses.
  return KVX_HasControlChar(name) ? 0 : 1;
}

// Idle and pending count as active along with running and paused: a task that has been made but
// has not begun its work holds its command just as firmly. Any other status, such as that of a
// finished task, leaves the command free to be renamed or deleted.
bool IsActive(int status) {
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

// The POST field whole (its first value); 0 when absent.
int PostText(KVX_HttpRequest* request, const char* name, std::string* out) {
  // A field that was sent empty returns 1 with an empty string, and only an absent one returns 0,
  // leaving *out as it was. Callers that need a real value test for emptiness themselves.
  std::vector<std::string> values;
  if (!request->GetPostValues(name, &values) || values.empty()) return 0;
  *out = values[0];
  return 1;
}

// The decimal POST field; 0 when absent, empty or not a number.
int PostNumber(KVX_HttpRequest* request, const char* name, uint32_t* value) {
  // *value is written only on success, so a caller may keep a default in it. The options page
  // relies on the return value instead, to leave a setting alone when its field was not a usable
  // number.
  std::string text;
  if (!PostText(request, name, &text) || text.empty()) return 0;
  uint32_t number = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must fill the whole text. "12" gives 12; "12a" stops at the "a", so ptr falls short
  // of the end; "-1" and " 5" do not begin with a digit; 4294967296 is past the range of uint32_t
  // and sets ec. All of those but the first are refused.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return 0;
  *value = number;
  return 1;
}

// The value of a select of the options form: the number when it is one of
// the select's options.
int PostChoice(KVX_HttpRequest* request, const char* name, std::initializer_list<uint32_t> options,
               uint32_t* value) {
  // A posted number outside the list is treated like a missing field: 0 comes back, *value is
  // untouched, and the setting behind the select keeps its stored value instead of taking one the
  // program has no meaning for.
  uint32_t number = 0;
  if (!PostNumber(request, name, &number)) return 0;
  for (uint32_t option : options)
    if (option == number) {
      *value = number;
      return 1;
    }
  return 0;
}

// One option of a select. The value is what the browser posts back, so on the options form it must
// also stand in the list given to PostChoice for that field. The label goes into the page
// unescaped and has to be a literal.
struct Choice {
  uint32_t value;
  const char* label;
};

// Attributes and labels are written as given; only the numbers are formatted here. When current
// matches no choice, nothing is marked selected and a browser then shows the first option, which
// the next save would post. A caller that drops choices must therefore keep the current one.
std::string Select(const char* attributes, const std::vector<Choice>& choices, uint32_t current) {
  std::string html = std::string("<select ") + attributes + ">";
  for (const Choice& choice : choices) {
    html += "<option value='" + std::to_string(choice.value) + "'" + (choice.value == current ? " selected" : "") +
            ">" + choice.label + "</option>";
  }
  return html + "</select>";
}

}  // namespace

// The entry a directory page addresses by "did".
struct KVX_SizeWebSrvCmds::DirEntry {
  // The place in the list, counted from 0 as the list pages write it into their links. It is no
  // lasting identity: deleting an earlier entry moves the later ones up, so a position is trusted
  // only together with the path below.
  uint32_t position = 0;
  // The input's list item, or the exclude directory's field.
  KVX_InputList::Item* input = nullptr;
  // Either this or input is set, depending on which list was asked for. Both point into the
  // command's own lists, so they are good only under the state lock and for the command they were
  // found in; path is a copy and may be used after the lock is let go.
  KVX_Field* field = nullptr;
  std::string path;
};

// ---- shared steps

int KVX_SizeWebSrvCmds::IsCommandBusy(KVX_SizeCommand* command) {
  // The caller holds the state lock, since both the command and its task are read. A command
  // without a last task id is answered at once, with no question to the task manager. A finished
  // task does not make the command busy; DeleteCommand removes such a task itself.
  if (command->GetLastTaskId() == KVX_NO_ID) return 0;
  KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
  return task != nullptr && IsActive(task->GetStatus()) ? 1 : 0;
}

// Runs one change on a command inside CommitUserChange. The callers hold the state lock and pass
// an id, not a pointer, because the command is looked up again in the configuration the change is
// made to. A change function that returns 0 calls the save off and must have built its own message
// by then; confirm and notes are handed on as they are.
int KVX_SizeWebSrvCmds::ChangeCommand(tagKVX_HTTP_WEB_DATA* webData, const char* prefix, uint32_t commandId,
                                      const std::function<int(KVX_SizeCommand* command)>& change,
                                      const std::function<void(KVX_AgentConfigChange* change)>& confirm,
                                      std::vector<std::string>* notes) {
  return m_web.CommitUserChange(webData, [&](KVX_SizeConfigUser* user) {
    KVX_SizeCommand* command = nullptr;
    // A command pointer found earlier through m_web is not used here: it belongs to the list in
    // use, and changing it would bypass the configuration passed to this function.
    if (!user->GetCommandList()->GetCommand(commandId, &command) || command == nullptr) {
      InvalidCommand(webData, prefix, commandId);
      return 0;
    }
    return change(command);
  }, confirm, notes);
}

// Opens the page with its header and caption, and leaves the body and footer to the caller. Style
// sheets, scripts and body tags are added before this call, as EditCommand and EditCommandOptions
// do, because it opens the page. A 0 means the page could not be opened, and handlers return it as
// their own result.
int KVX_SizeWebSrvCmds::OpenConfigPage(tagKVX_HTTP_WEB_DATA* webData, const char* title) {
  KVX_HttpPage* page = &webData->response->page;
  if (!page->OpenPage(title)) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", KVX_HtmlText(title).c_str());
  return 1;
}

// The "Yes" button posts to action, which is the address of the page that asked, so one handler
// serves both the question on GET and the deed on POST. The action is escaped here, but hidden and
// question are finished HTML: a caller that puts a name or path in them escapes it first.
int KVX_SizeWebSrvCmds::ShowConfirmation(tagKVX_HTTP_WEB_DATA* webData, const char* title, const std::string& action,
                                         const std::string& hidden, const std::string& question) {
  KVX_HttpPage* page = &webData->response->page;
  if (!page->OpenPage(title)) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<form method='POST' action='%s'>", KVX_HtmlAttr(action.c_str()).c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  page->AddText(hidden.c_str());
  // The question is passed as an argument and never as the format, so a percent sign in a
  // command's name is printed and not read as a conversion.
  page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                  "%s</div>",
                  question.c_str());
  page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                  "<input type='button' value='No' data-back></div></form>");
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- add, edit, options

int KVX_SizeWebSrvCmds::AddCommand(tagKVX_HTTP_WEB_DATA* webData) {
  // GET draws the form and POST creates the command. The posted name is judged in a fixed order:
  // too long, empty, special characters, already in use. Only the last of these needs the
  // configuration, so the state lock is not taken until then. A refusal is a finished page and
  // returns 1; 0 is kept for a page that could not be opened.
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  if (request->GetMethod() == KVX_HTTP_GET) {
    if (!OpenConfigPage(webData, "Add Disk Space Analysis Command")) return 0;
    page->AddString("<form method='POST' action='add_command?sid=%s'>", sid.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='command'>");
    page->AddString("<tr><td style='padding-top: 10px'>Command Name:</td>");
    page->AddString("<td style='padding-top: 10px'><input type='text' class='command_entry' name='command_name'>"
                    "</td></tr>");
    page->AddString("</table><div class='toolbar'><input type=submit value='Add'>%s</div></form>",
                    LinkButton("Cancel", "status?sid=" + sid).c_str());
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  char name[kNameLength + 1] = {};
  uint32_t error = 0;
  // The buffer has one byte more than the longest name, for the terminator, so a name of exactly
  // kNameLength bytes still fits. Only E2BIG is answered here. With any other failure, such as a
  // field that was not sent, the name starts out zeroed and the empty test below answers.
  if (!request->GetPostField("command_name", name, sizeof(name), &error) && error == E2BIG) {
    // Refused, never cut: a cut name would be another command's.
    m_web.AddInfoMessage(page, 200, 1, KVX_HtmlText(KVX_TooLongText("The command name", kNameLength, "bytes").c_str()).c_str());
    return 1;
  }
  if (name[0] == 0) {
    m_web.AddInfoMessage(page, 200, 1, "Please, enter a unique command name.");
    return 1;
  }
  if (!PlainCommandName(name)) {
    m_web.AddInfoMessage(page, 200, 1, "The command name contains one or more special characters.");
    return 1;
  }
  // The lock is held from here to the end of the function, so the check for an existing name and
  // the save that follows are not separated by another page's change.
  std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  if (m_web.GetUserConfig()->IsCommandExists(name)) {
    const std::string text = KVX_HtmlText(name) + " - Command Already Exists";
    m_web.AddInfoMessage(page, 200, 1, text.c_str());
    return 1;
  }
  const int added = m_web.CommitUserChange(webData, [&](KVX_SizeConfigUser* user) {
    // Judged again on the commands the change is made to.
    if (user->IsCommandExists(name)) {
      const std::string text = KVX_HtmlText(name) + " - Command Already Exists";
      m_web.AddInfoMessage(page, 200, 1, text.c_str());
      return 0;
    }
    std::unique_ptr<KVX_SizeCommand> command(new (std::nothrow) KVX_SizeCommand(user));
    if (command) command->SetName(name);
    uint32_t commandId = KVX_NO_ID;
    if (!command || !user->GetCommandList()->AddCommand(command.get(), &commandId)) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot add command");
      return 0;
    }
    // The list owns the command once AddCommand succeeds, so the pointer lets go of it here. On
    // the failure path above it is still owned by the unique_ptr and is freed on return; releasing
    // before the test would leak it.
    command.release();
    return 1;
  });
  if (!added) return 1;
  CMD_LOG(KVX_LEVEL_INFO, "Add Command - %s", name);
  page->RedirectTo("status?sid=%s", sid.c_str());
  return 1;
}

// GET draws the command's page with its inputs, and any other method only checks that the command
// is ready before going to the status page. The lock is a unique_lock because both paths let it go
// part way through: the GET once the last value has been read from the command, the other while
// the token is verified.
int KVX_SizeWebSrvCmds::EditCommand(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  const std::string cid = std::to_string(commandId);
  if (webData->request->GetMethod() != KVX_HTTP_GET) {
    // The inputs are saved one change at a time: this only checks them.
    hold.unlock();
    // The handlers here verify the form token without holding the state lock. Those that locked
    // earlier to find the command let it go first, and so have to find the command again
    // afterwards.
    if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
    hold.lock();
    // The pointer from before the unlock may be stale, as another page could have deleted the
    // command in between. The id is the only thing carried across the gap.
    command = m_web.FindCommand(commandId);
    if (command == nullptr) return InvalidCommand(webData, "", commandId);
    if (command->GetInputs()->Count() == 0) {
      m_web.AddInfoMessage(page, 200, 1, "Please, add one or more disks or directories to analyze.");
      return 1;
    }
    // The command counts as using the network when its own flag says so or when an input starts
    // with two backslashes, as \\host\share does; the escaped literal is those two characters. The
    // loop stops at the first match and passes over inputs without a name.
    bool network = command->IncludesNetworkLocations() != 0;
    for (auto* input = command->GetInputs()->GetHead(); input != nullptr && !network; input = input->GetNext())
      network = input->GetName() != nullptr && strncmp(input->GetName(), "\\\\", 2) == 0;
    // The warning takes the place of the redirect and nothing is undone: the inputs were saved
    // when they were added. The address given to it is the status page, the one the redirect below
    // would have opened.
    if (m_web.IsSystemAccount() && network) {
      hold.unlock();
      if (!page->OpenPage("Warning")) return 0;
      m_web.AddPageHeader(webData);
      return m_web.ShowSystemAccountWarning(page, "Quorvella", ("status?sid=" + sid).c_str());
    }
    page->RedirectTo("status?sid=%s", sid.c_str());
    return 1;
  }

  const std::string title = ShortText(command->GetName(), kTitleChars);
  page->AddCssFile("resources/ddmenu.css", "all");
  page->AddScript("resources/ddmenu.js", "text/javascript");
  if (!OpenConfigPage(webData, title.c_str())) return 0;
  page->AddString("<form method='POST' action='edit_command?sid=%s&cid=%s'>", sid.c_str(), cid.c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  const KVX_InputList* inputs = command->GetInputs();
  const size_t count = inputs->Count();
  if (count > 0) {
    page->AddString("<table class='command_dirs_header'><tr><th style='padding: 0px;' width=28></th>"
                    "<th>Directory</th><th width=72>Tools</th></tr></table>");
    page->AddString("<div class='command_dirs'><table class='command_dirs'>");
    // The index becomes the "did" of the edit and delete links and is read back by FindDirEntry as
    // a position in this same list. It must therefore count every input from 0, including any that
    // has no name to show.
    size_t index = 0;
    for (auto* input = inputs->GetHead(); input != nullptr; input = input->GetNext(), ++index) {
      const bool first = index == 0;
      // Only the first row carries column widths, which hold for the whole table; repeating them
      // on later rows would add nothing.
      page->AddString("<tr class='%s'><td style='text-align: center;'%s><img src='resources/folder_16px.png' "
                      "align=top></td><td>%s</td>",
                      KVX_WebRowClass(index, count, "nr"), first ? " width=28" : "",
                      KVX_HtmlText(ShortText(input->GetName(), kInputChars).c_str()).c_str());
      page->AddString("<td%s><center>", first ? " width=76" : "");
      page->AddString("<a href='command_edit_dir?sid=%s&cid=%s&did=%zu'><img title='Edit Directory' "
                      "src='resources/options_16px.png' align=top></a>",
                      sid.c_str(), cid.c_str(), index);
      page->AddString("<a href='command_delete_dir?sid=%s&cid=%s&did=%zu'><img title='Delete Directory' "
                      "src='resources/delete_16px.png' align=top></a>",
                      sid.c_str(), cid.c_str(), index);
      page->AddString("</center></td></tr>");
    }
    page->AddString("</table></div>");
  } else {
    m_web.AddInfoMessage(page, 0, 0, "Add one or more disks or directories to analyze.");
  }
  // The rows above were drawn straight from the command's own list, so the lock had to last until
  // here. What follows uses only sid and cid, which are local strings. Anything added below that
  // reads the command has to go above this line.
  hold.unlock();
  const std::string ids = "?sid=" + sid + "&cid=" + cid;
  page->AddString("<div class='toolbar'><table class='command_control'><tr><td class='command_buttons'>%s%s</td>",
                  LinkButton("Add", "command_add_dir" + ids).c_str(),
                  LinkButton("Delete All", "command_delete_dirs" + ids).c_str());
  page->AddString("<td class='command_menu_cell'><div class='command_menu'><a href='#' class='ddmenu' "
                  "rel='ddmenu[click]'>Edit Command <img src='resources/down.gif'></a></div>");
  page->AddString("<div id='ddmenu' class='anylinkcss'><ul>");
  page->AddString("<li><a href='edit_command_options%s'>Advanced Options</a></li>", ids.c_str());
  page->AddString("<li><a href='command_edit_exclude_dirs%s'>Exclude Directories</a></li>", ids.c_str());
  page->AddString("<li><a href='edit_command_rules%s'>File Matching Rules</a></li>", ids.c_str());
  page->AddString("<li><a href='rename_command%s'>Rename Command</a></li>", ids.c_str());
  page->AddString("</ul></div></td>");
  page->AddString("<td class='command_buttons'><input type=submit value='Save'>%s</td></tr></table></div></form>",
                  LinkButton("Close", "status?sid=" + sid).c_str());
  m_web.AddPageFooter(webData);
  return 1;
}

// GET draws the options and a POST saves them in one change. The POST first reads every field into
// local variables with the lock let go, then locks and applies them through ChangeCommand. Each
// "have" flag guards one setter, so a missing or unusable field leaves its setting as stored,
// while a text that is too long refuses the whole form.
int KVX_SizeWebSrvCmds::EditCommandOptions(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  const std::string ids = "?sid=" + sid + "&cid=" + std::to_string(commandId);

  if (request->GetMethod() != KVX_HTTP_GET) {
    hold.unlock();
    if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
    // Everything is read and checked before anything changes.
    std::string title, host, file;
    // An empty title or host name counts as not sent, so the stored one stays. The report file
    // below is treated differently: sent empty, it is still stored, which is how a path is
    // cleared.
    const int haveTitle = PostText(request, "report_title", &title) && !title.empty();
    const int haveHost = PostText(request, "host_name", &host) && !host.empty();
    const int haveFile = PostText(request, "command_report_file", &file);
    // Never cut: a text longer than its record keeps is refused by name.
    const struct {
      // The table refers to the strings above and copies none of them, so they must stay alive and
      // unchanged while it is in use. The limits are bytes, as size() counts them, not characters.
      const std::string& text;
      const char* name;
      size_t limit;
    } bounded[] = {{title, "The report title", kTextLength},
                   {host, "The host name", kTextLength},
                   {file, "The report file path", KVX_PATH_MAX_BYTES}};
    for (const auto& field : bounded)
      if (field.text.size() > field.limit) {
        m_web.AddErrorMessage(page, 200, 1, "%s",
                              KVX_HtmlText(KVX_TooLongText(field.name, field.limit, "bytes").c_str()).c_str());
        return 1;
      }
    // The title heads every report and document of the command.
    const std::string plain = KVX_JudgeName("The report title", title.c_str());
    // An empty answer means the title was accepted; otherwise the answer is itself the text of the
    // refusal. A title that was not sent is judged as an empty string.
    if (!plain.empty()) {
      m_web.AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(plain.c_str()).c_str());
      return 1;
    }
    uint32_t history = 0, levels = 0, filesPerDir = 0, dscMode = 0, sorting = 0, perfMode = 0, scanMode = 0;
    uint32_t scanners = 0, format = 0;
    const int haveHistory = PostNumber(request, "report_history", &history);
    const int haveLevels = PostNumber(request, "report_levels", &levels);
    const int haveFilesPerDir = PostNumber(request, "files_per_dir", &filesPerDir);
    // These lists must name the same numbers as the selects drawn in the GET half below. An option
    // added there alone would show in the form, yet PostChoice would turn it down and the save
    // would quietly keep the old setting.
    const int haveDsc = PostChoice(request, "dsc_mode", {0, 1}, &dscMode);
    const int haveSorting = PostChoice(request, "sorting_mode", {0, 1, 2, 3}, &sorting);
    const int havePerf = PostChoice(request, "perf_mode", {0, 1, 2}, &perfMode);
    const int haveScan = PostChoice(request, "scan_mode", {0, 1}, &scanMode);
    const int haveScanners = PostNumber(request, "scanners", &scanners);
    const int haveFormat = PostChoice(request, "command_report_format", {6, 5, 2, 0, 1, 4}, &format);
    std::string flag;
    // A browser sends nothing for a cleared box, so absence has to mean off. That is why these two
    // settings are written on every save without a "have" flag. The shared flag string keeps its
    // last value when a field is absent, but the && then never looks at it.
    const int saveReport = PostText(request, "command_save_report", &flag) && flag == "on" ? 1 : 0;
    const int showUsers = PostText(request, "show_users", &flag) && flag == "on" ? 1 : 0;
    // The "Always Save" file stored before authors were recorded is confirmed
    // only by its own box, not by a save of the page.
    const int confirmFile = PostText(request, "confirm_report_file", &flag) && flag == "on" ? 1 : 0;

    hold.lock();
    const uint32_t maxReports = m_web.GetUserConfig()->GetMaxReportFiles();
    // The ceiling for the posted number of scan threads. With a ceiling of 16, a posted 20 is
    // stored as 16 and 8 stays 8; 0 is below it and is stored as 0, keeping its own meaning.
    const uint32_t most = KVP_GetMaxProcThreads(m_web.GetConfig()->GetProductType());
    std::vector<std::string> notes;
    const int saved = ChangeCommand(webData, "", commandId, [&](KVX_SizeCommand* target) {
      if (haveTitle) target->SetReportTitle(title.c_str());
      // A posted 0 is replaced by the configuration's limit on report files: with a limit of 50, 0
      // is stored as 50, and the form shows 50 the next time it is opened. Any other number is
      // handed on as typed.
      if (haveHistory) target->SetReportHistory(history == 0 ? maxReports : history);
      if (haveLevels) target->SetReportLevels(levels);
      if (haveFilesPerDir) target->SetFilesPerDir(filesPerDir);
      if (haveHost) target->SetHostName(host.c_str());
      if (haveDsc) target->SetDscMode(dscMode);
      if (haveSorting) target->SetSortingMode(sorting);
      if (havePerf) target->SetPerfMode(perfMode);
      if (haveScan) target->SetDirScanMode(scanMode);
      // 0 keeps following the machine: one thread per processor.
      if (haveScanners) target->SetMaxScanThreads(scanners > most ? most : scanners);
      target->SetSaveReport(saveReport);
      if (haveFormat) target->SetSaveReportFormat(format);
      if (haveFile) target->SetSaveReportFile(file.c_str());
      target->SetShowUsers(showUsers);
      return 1;
    }, [&](KVX_AgentConfigChange* change) {
      if (confirmFile) change->ConfirmSaveReport(commandId);
    }, &notes);
    if (!saved) return 1;
    // Saved; what the save noticed (a title that looks like another's) is said.
    if (!notes.empty()) {
      // Notes are not errors: the change has been saved, and the message page only stands in for
      // the redirect, with the same address to go on to. Each note is escaped on its own, so that
      // the line breaks put between them remain markup.
      std::string text;
      for (const std::string& note : notes) text += (text.empty() ? "" : "<br>") + KVX_HtmlText(note.c_str());
      const std::string back = "edit_command" + ids;
      m_web.AddMessage(page, 200, "info_message", back.c_str(), "%s", text.c_str());
      return 1;
    }
    page->RedirectTo("edit_command%s", ids.c_str());
    return 1;
  }

  page->AddScript("resources/command.js", "text/javascript");
  page->SetBodyTags("data-onload='saveReportClicked'");
  if (!OpenConfigPage(webData, "Disk Space Analysis Options")) return 0;
  page->AddString("<form method='POST' action='edit_command_options%s'>", ids.c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='command' style='width: 540px;'>");
  // Texts keep no length of their own (a paste would be cut); numbers are
  // checked as numbers.
  auto text = [&](const char* label, const char* name, const std::string& value) {
    // Stored titles, host names and paths can hold quotes, so the value is escaped for an
    // attribute. Label and name are literals of the calls below; the name must match the one the
    // POST half reads, or the field is taken as not sent.
    page->AddString("<tr><td>%s</td><td><input type='text' class='command_entry' name='%s' value='%s'></td></tr>",
                    label, name, KVX_HtmlAttr(value.c_str()).c_str());
  };
  auto select = [&](const char* label, const char* name, const std::vector<Choice>& choices, uint32_t current) {
    const std::string attributes = std::string("class='command_select' name='") + name + "'";
    page->AddString("<tr><td>%s</td><td>%s</td></tr>", label, Select(attributes.c_str(), choices, current).c_str());
  };
  text("Report Title:", "report_title", command->GetReportTitle());
  text("Report History:", "report_history", std::to_string(command->GetReportHistory()));
  text("Max Report Levels:", "report_levels", std::to_string(command->GetReportLevels()));
  text("Files Per Directory:", "files_per_dir", std::to_string(command->GetFilesPerDir()));
  text("Host Name:", "host_name", command->GetHostName());
  select("Count Space By:", "dsc_mode", {{0, "Exact File Size"}, {1, "Actual Size on Disk"}}, command->GetDscMode());
  select("Sort Results By:", "sorting_mode",
         {{0, "Disk Space Descending"}, {1, "File Count Descending"}, {2, "Disk Space Ascending"},
          {3, "File Count Ascending"}},
         command->GetSortingMode());
  select("Performance Mode:", "perf_mode", {{0, "Full Speed"}, {1, "Medium Speed"}, {2, "Low Speed"}},
         command->GetPerfMode());
  select("Dir Scan Mode:", "scan_mode", {{0, "Fault Tolerant"}, {1, "High Performance"}}, command->GetDirScanMode());
  // Ten digits are enough for the largest uint32_t, 4294967295, so this limit cuts off no number
  // that PostNumber could accept.
  page->AddString("<tr><td>Dir Scan Threads:</td><td><input type='text' class='command_entry' name='scanners' "
                  "maxlength='10' value='%" PRIu32 "' title='0: one thread per processor of the server'>"
                  "<div class='command_hint'>0: one thread per processor of the server</div></td></tr>",
                  command->GetMaxScanThreads());
  page->AddString("<tr><td>Always Save:</td><td class='command_save'><input type='checkbox' id='command_save_report' "
                  "name='command_save_report' class='cenable' data-click='saveReportClicked'%s>",
                  command->GetSaveReport() ? " checked" : "");
  // The values are the stored format numbers, and the order is only that of the menu. The list is
  // kept in a variable, unlike the other selects' choices, because it may be thinned out below.
  std::vector<Choice> formats = {{6, "PDF Report To"},  {5, "XML Report To"},  {2, "CSV Report To"},
                                 {0, "HTML Report To"}, {1, "Text Report To"}, {4, "Report To SQL Database"}};
  // A file on the host is the administrator's alone to set: another account
  // is offered the database, and sees what is set.
  if (!webData->session.administrator)
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const Choice& c) {
                                   // The format in use stays in the list even when the account
                                   // could not choose it. With PDF stored, such an account sees
                                   // PDF and the database; without PDF there, the browser would
                                   // preselect the database and saving an unrelated option would
                                   // change the format unasked.
                                   return c.value != KVP_REPORT_FORMAT_SQL && c.value != command->GetSaveReportFormat();
                                 }),
                  formats.end());
  page->AddString("%s",
                  Select("id='command_report_format' name='command_report_format' class='command_report_format' "
                         "data-change='reportFormatChanged'",
                         formats, command->GetSaveReportFormat())
                      .c_str());
  page->AddString("<input type='text' id='command_report_file' name='command_report_file' "
                  "class='command_report_file' value='%s'></td></tr>",
                  KVX_HtmlAttr(command->GetSaveReportFile()).c_str());
  // The row appears only when all of this holds: saving is on, the target is a file and not the
  // database, a path is set, and neither an author's name nor the administrator's mark is
  // recorded. In every other case the form has no such box, and the POST half reads its absence as
  // no confirmation.
  if (command->GetSaveReport() && command->GetSaveReportFormat() != KVP_REPORT_FORMAT_SQL &&
      command->GetSaveReportFile()[0] != 0 && command->GetSaveReportSetBy()[0] == 0 &&
      !command->IsSaveReportSetByAdministrator())
    page->AddString("<tr><td></td><td id='report_file_unconfirmed'>This file was %s.%s</td></tr>",
                    KVX_SizeAction::kSetBeforeAuthorsText,
                    webData->session.administrator
                        ? " <label><input type='checkbox' name='confirm_report_file'> Confirm it as mine</label>"
                        : " Only the administrator may confirm it.");
  page->AddString("<tr><td>Process User Names:</td><td><input type='checkbox' name='show_users'%s> "
                  "Process and Show Files User Names</td></tr>",
                  command->GetShowUsers() ? " checked" : "");
  hold.unlock();
  page->AddString("</table><div class='toolbar'><input type=submit value='Save'>%s</div></form>",
                  LinkButton("Cancel", "edit_command" + ids).c_str());
  m_web.AddPageFooter(webData);
  return 1;
}

// ---- rename and delete

int KVX_SizeWebSrvCmds::RenameCommand(tagKVX_HTTP_WEB_DATA* webData) {
  // GET shows the present name in a form and POST stores the new one. A busy command is refused
  // twice, before the form is shown or the post is read and again after the lock is regained,
  // because a task can start while the token and the name are being checked.
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  const uint32_t method = request->GetMethod();
  if (method != KVX_HTTP_GET && method != KVX_HTTP_POST) return 1;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  if (IsCommandBusy(command)) {
    m_web.AddErrorMessage(page, 200, 1, "%s - Command is Running<br>Stop the command and try again.",
                          KVX_HtmlText(command->GetName()).c_str());
    return 1;
  }
  const std::string ids = "?sid=" + sid + "&cid=" + std::to_string(commandId);
  if (method == KVX_HTTP_GET) {
    // The name is copied while the lock is held, since the page is drawn after it is let go.
    const std::string name = command->GetName();
    hold.unlock();
    if (!page->OpenPage("Rename Command")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<div style='margin-top: 100px;' class='caption'>Rename Command</div>");
    page->AddString("<form method='POST' action='rename_command%s'>", ids.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='rename_command'>");
    page->AddString("<tr><td>Rename Command:</td>");
    page->AddString("<td><input type='text' class='command_name' name='command_name' value='%s'></td></tr>",
                    KVX_HtmlAttr(name.c_str()).c_str());
    page->AddString("</table><div class='toolbar'><input type=submit value='Save'>%s</div></form>",
                    LinkButton("Cancel", "edit_command" + ids).c_str());
    m_web.AddPageFooter(webData);
    return 1;
  }
  hold.unlock();
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  char name[kNameLength + 1] = {};
  uint32_t error = 0;
  if (!request->GetPostField("command_name", name, sizeof(name), &error) && error == E2BIG) {
    m_web.AddInfoMessage(page, 200, 1, KVX_HtmlText(KVX_TooLongText("The command name", kNameLength, "bytes").c_str()).c_str());
    return 1;
  }
  if (name[0] == 0) {
    m_web.AddInfoMessage(page, 200, 1, "Enter a new command name.");
    return 1;
  }
  if (!PlainCommandName(name)) {
    m_web.AddInfoMessage(page, 200, 1, "The command name contains one or more special characters.");
    return 1;
  }
  hold.lock();
  // Both the command and its state are looked up afresh, as the first look was made before the
  // lock was let go.
  command = m_web.FindCommand(commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  if (IsCommandBusy(command)) {
    m_web.AddErrorMessage(page, 200, 1, "%s - Command is Running<br>Stop the command and try again.",
                          KVX_HtmlText(command->GetName()).c_str());
    return 1;
  }
  KVX_SizeCommandList* commands = m_web.GetUserConfig()->GetCommandList();
  // Every other command counts, those after this one too.
  for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
    const char* other = item->GetName();
    // The command itself is left out by its pointer, so that an unchanged name is not reported as
    // taken and reaches the test below. The comparison is exact: "Scan" and "scan" are two names
    // here.
    if (item->GetPayload() != command && other != nullptr && strcmp(other, name) == 0) {
      m_web.AddInfoMessage(page, 200, 1, "The specified command name is already in use.");
      return 1;
    }
  }
  // Saving the form without an edit ends here, so no change is committed and no rename is logged.
  if (strcmp(command->GetName(), name) == 0) {
    page->RedirectTo("status?sid=%s", sid.c_str());
    return 1;
  }
  // Copied before the change, because the log line after it still needs the old name.
  const std::string oldName = command->GetName();
  // The rename goes through the command list and not the command itself, so CommitUserChange is
  // used directly instead of ChangeCommand. A refusal by the list returns 0 and nothing is saved.
  const int renamed = m_web.CommitUserChange(webData, [&](KVX_SizeConfigUser* user) {
    if (user->GetCommandList()->RenameCommand(commandId, name)) return 1;
    m_web.AddInfoMessage(page, 200, 1, "KVX_SizeWebSrv::RenameCommand: cannot rename command");
    return 0;
  });
  if (!renamed) return 1;
  CMD_LOG(KVX_LEVEL_INFO, "%s - Command Renamed To - %s", oldName.c_str(), name);
  page->RedirectTo("status?sid=%s", sid.c_str());
  return 1;
}

// The command must not be busy when the question is shown, when the answer arrives, and once more
// when the change is put in use. Between the last two, a finished task still tied to the command
// is deleted with the lock let go. The command is found again by its id each time the lock comes
// back.
int KVX_SizeWebSrvCmds::DeleteCommand(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  const uint32_t method = request->GetMethod();
  if (method != KVX_HTTP_GET && method != KVX_HTTP_POST) return 1;
  uint32_t commandId = 0;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  if (IsCommandBusy(command)) {
    m_web.AddErrorMessage(page, 200, 1, "The command is running. Stop the command and try again.");
    return 1;
  }
  const std::string ids = "?sid=" + sid + "&cid=" + std::to_string(commandId);
  if (method == KVX_HTTP_GET) {
    // ShowConfirmation prints the question as HTML, so the name is escaped here, after it has been
    // shortened.
    const std::string question = "<p><b>Delete Command</b> - " +
                                 KVX_HtmlText(ShortText(command->GetName(), kTitleChars).c_str()) +
                                 "</p><p>Are you sure you would like to delete the command?</p>";
    hold.unlock();
    return ShowConfirmation(webData, "Delete Command", "delete_command" + ids, "", question);
  }
  hold.unlock();
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  hold.lock();
  command = m_web.FindCommand(commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  if (IsCommandBusy(command)) {
    m_web.AddErrorMessage(page, 200, 1, "The command is running. Stop the command and try again.");
    return 1;
  }
  // The busy check just above has ruled out the active states, so a task found here is one that
  // has ended but is still kept by the task manager.
  KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
  if (task != nullptr) {
    // Its finished task goes first, on the task manager's thread.
    const uint32_t taskId = task->GetTaskId();
    // The task's id was copied before the lock is let go, and neither the task nor the command
    // pointer is used after this point: either object may be gone by the time the lock is held
    // again.
    hold.unlock();
    KVX_SizeTaskManager* manager = m_web.GetTaskManager();
    std::shared_ptr<KVX_SizeTaskData> record;
    // Each step depends on the one before it: a record to report in, the request to delete, a wait
    // that ends in time, and a result of 1. The first failure ends the page with the command still
    // in place, so the user can try again.
    if (!manager->GetTaskData(0, &record) || !manager->DeleteTask(taskId, record) ||
        m_web.WaitTask(record.get(), KVX_TASK_WAIT_SHORT) != KVX_WAIT_OK || record->GetResult() != 1) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot Delete Task - %" PRIu32, taskId);
      return 1;
    }
    hold.lock();
    // Another page or connection may have deleted it meanwhile.
    command = m_web.FindCommand(commandId);
    if (command == nullptr) return InvalidCommand(webData, "", commandId);
  }
  // Taken while the command still exists, for the log line written after the deletion.
  const std::string name = command->GetName();
  const int deleted = m_web.CommitUserChange(webData, [commandId](KVX_SizeConfigUser* user) {
    // A command only the list in use holds (one made for a task) is not in
    // the saved copy.
    user->GetCommandList()->DeleteCommand(commandId);
    return 1;
  }, [&](KVX_AgentConfigChange* change) {
    // A task may start while the change is saved: none runs when it is put in use.
    change->SetPrecondition([&](KVX_SizeConfigUser*) {
      KVX_SizeCommand* now = m_web.FindCommand(commandId);
      // This looks at the list in use, not at the configuration being saved. Any task refuses the
      // change here, whatever its status, because the old one was removed above and one found now
      // must be newer. A command that is already gone does not stand in the way.
      if (now == nullptr || m_web.GetTaskManager()->GetCommandTask(now) == nullptr) return 1;
      m_web.AddErrorMessage(page, 200, 1, "The command is running. Stop the command and try again.");
      return 0;
    });
  });
  if (!deleted) return 1;
  CMD_LOG(KVX_LEVEL_INFO, "Delete Command: %s (CmdId=%" PRIu32 ")", name.c_str(), commandId);
  page->RedirectTo("status?sid=%s", sid.c_str());
  return 1;
}

// ---- input and exclude directories

int KVX_SizeWebSrvCmds::FindDirEntry(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeCommand* command, int exclude,
                                     DirEntry* entry) {
  // A missing "did" reads as 0 and finds nothing.
  int have = m_web.GetUrlNumber(webData, "did", &entry->position);
  // Fills position, the pointer that belongs to the chosen list, and a copy of the path. A place
  // past the end of the list fails in the same way as a missing "did", and the error page is then
  // already built, so callers simply return. The state lock must be held, as the lists are walked
  // here.
  if (have && !exclude) {
    entry->input = command->GetInputs()->GetListItemByPos(entry->position);
    have = entry->input != nullptr;
    // An input without a name is still a valid entry; it gets an empty path, because building a
    // string from a null pointer is undefined.
    if (have) entry->path = entry->input->GetName() != nullptr ? entry->input->GetName() : "";
  } else if (have) {
    have = command->GetExcludeDirs()->GetFieldByIndex(entry->position, &entry->field) && entry->field != nullptr;
    if (have) entry->path = entry->field->GetName();
  }
  if (have) return 1;
  m_web.AddErrorMessage(&webData->response->page, 200, 1,
                        exclude ? "Invalid exclude directory ID - %" PRIu32 : "Invalid input directory ID - %" PRIu32,
                        entry->position);
  return 0;
}

// The first step of the edit and delete pages, for GET and POST alike. It takes the state lock
// itself and lets it go before returning; the lock is a plain std::mutex, so a caller that already
// held it would block on itself. After the return only the position and path of the entry are to
// be used. A 0 means the error page is built.
int KVX_SizeWebSrvCmds::OpenDirEntry(tagKVX_HTTP_WEB_DATA* webData, int exclude, uint32_t* commandId,
                                     DirEntry* entry, std::string* ids) {
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_SizeCommand* command = m_web.FindUrlCommand(webData, commandId);
    if (command == nullptr) {
      InvalidCommand(webData, "", *commandId);
      return 0;
    }
    if (!FindDirEntry(webData, command, exclude, entry)) return 0;
  }
  *ids = "?sid=" + m_web.SessionParam(webData) + "&cid=" + std::to_string(*commandId) +
         "&did=" + std::to_string(entry->position);
  return 1;
}

// Checks, with the state lock held by the caller, that the entry at the posted position is still
// the one the form showed. Take a form opened for B in the list A, B, C, at position 1: if A is
// deleted meanwhile, position 1 holds C, the posted path differs, and the post is refused instead
// of changing C. The entry is filled afresh on the way.
KVX_SizeCommand* KVX_SizeWebSrvCmds::FindPostedDirEntry(tagKVX_HTTP_WEB_DATA* webData, uint32_t commandId,
                                                        int exclude, DirEntry* entry) {
  std::string shown;
  const int haveShown = PostText(webData->request, "dir_path", &shown);
  KVX_SizeCommand* command = m_web.FindCommand(commandId);
  if (command == nullptr) {
    InvalidCommand(webData, "", commandId);
    return nullptr;
  }
  if (!FindDirEntry(webData, command, exclude, entry)) return nullptr;
  // Whether the field was sent is tested apart from its text, so a post without "dir_path" does
  // not match an entry whose path is empty.
  if (haveShown && shown == entry->path) return command;
  m_web.AddErrorMessage(&webData->response->page, 200, 1,
                        exclude ? "Invalid exclude directory ID - %" PRIu32 : "Invalid input directory ID - %" PRIu32,
                        entry->position);
  return nullptr;
}

namespace {

// The words of one list's pages.
struct DirPages {
  const char* field;        // the form's path field
  const char* fieldClass;   // its table's class
  const char* label;        // the label before it
  const char* empty;        // the form's error
  const char* name;         // the path's name in a refusal
  const char* list;         // the list page a change returns to
  const char* addTitle;
  const char* editTitle;
  // Each action is the address of the page that draws the form, since the same handler takes the
  // post. The pages append the ids, which begin with "?", so an address here must not carry a
  // query of its own.
  const char* addAction;
  const char* editAction;
  const char* deleteAction;
  const char* deleteAllAction;
  const char* deleteTitle;
  const char* deleteAllTitle;
  // Both questions are HTML and reach the page unescaped through ShowConfirmation, so they must
  // remain fixed texts.
  const char* deleteQuestion;
  const char* deleteAllQuestion;
};

// The values are matched to the fields by order alone, and every field is a string, so two swapped
// lines would compile without a word and show up only as a wrong link or text. A new field needs
// its value at the same place in both tables.
const DirPages kInputPages = {"input_dir",
                              "input_dir",
                              "Input Directory:",
                              "Enter a directory to analyze.",
                              "The input directory",
                              "edit_command",
                              "Add Input Directory",
                              "Edit Input Directory",
                              "command_add_dir",
                              "command_edit_dir",
                              "command_delete_dir",
                              "command_delete_dirs",
                              "Delete Input Directory",
                              "Delete All Input Directories",
                              "<p>Are you sure you would like to delete the input directory?</p>",
                              "<p>Are you sure you would like to delete all input directories?</p>"};

// Here the table's class, "add_exclude_dir", differs from the field's name, "exclude_dir", whereas
// the input pages use one word for both. The field's name also serves as the class of the text
// box.
const DirPages kExcludePages = {"exclude_dir",
                                "add_exclude_dir",
                                "Exclude Directory:",
                                "Enter a directory to exclude.",
                                "The exclude directory",
                                "command_edit_exclude_dirs",
                                "Add Exclude Directory",
                                "Edit Exclude Directory",
                                "command_add_exclude_dir",
                                "command_edit_exclude_dir",
                                "command_delete_exclude_dir",
                                "command_delete_exclude_dirs",
                                "Delete Exclude Directory",
                                "Delete All Exclude Directories",
                                "<p>Are you sure you would like to delete the exclude directory?</p>",
                                "<p>Are you sure you would like to delete all exclude directories?</p>"};

const DirPages& PagesOf(int exclude) { return exclude ? kExcludePages : kInputPages; }

// The path a directory form posted: 1 with it; 0 when missing, empty or
// longer than a path may be (never cut), with the page's refusal in *why.
int PostedPath(KVX_HttpRequest* request, const DirPages& words, std::string* path, std::string* why) {
  // The buffer is on the heap because a path may be far longer than a name, with one byte more
  // than the limit for the terminator. It starts zeroed, so a field that was not sent reads as
  // empty and gets that refusal.
  std::vector<char> text(kDirLength + 1, 0);
  uint32_t error = 0;
  if (!request->GetPostField(words.field, text.data(), text.size(), &error) && error == E2BIG) {
    *why = KVX_TooLongText(words.name, kDirLength, "bytes");
    return 0;
  }
  // On either refusal *path stays untouched and *why is plain text, which the callers escape
  // before showing it.
  if (text[0] == 0) {
    *why = words.empty;
    return 0;
  }
  *path = text.data();
  return 1;
}

}  // namespace

// Adds a folder to the inputs, or to the excludes when the flag is set. The command is looked up
// first only to refuse a wrong id before a form is drawn; its pointer is not kept, as the lock is
// let go at once and ChangeCommand finds the command again for the save.
int KVX_SizeWebSrvCmds::AddDirPage(tagKVX_HTTP_WEB_DATA* webData, int exclude) {
  const DirPages& words = PagesOf(exclude);
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  if (m_web.FindUrlCommand(webData, &commandId) == nullptr) return InvalidCommand(webData, "", commandId);
  hold.unlock();
  const std::string ids = "?sid=" + sid + "&cid=" + std::to_string(commandId);
  if (request->GetMethod() == KVX_HTTP_GET) {
    if (!OpenConfigPage(webData, words.addTitle)) return 0;
    page->AddString("<form method='POST' action='%s%s'>", words.addAction, ids.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<table class='%s'><tr><td>%s</td>", words.fieldClass, words.label);
    page->AddString("<td><input type='text' class='%s' name='%s'></td></tr></table>", words.field, words.field);
    page->AddString("<div class='toolbar'><input type=submit value='Add'>%s</div></form>", kBackButton);
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  std::string path, why;
  if (!PostedPath(request, words, &path, &why)) {
    m_web.AddInfoMessage(page, 200, 1, KVX_HtmlText(why.c_str()).c_str());
    return 1;
  }
  hold.lock();
  // Both lists judge the path in their own add method. A refusal builds its message and returns 0,
  // so the configuration is not saved for a folder that was not added.
  const int added = ChangeCommand(webData, "", commandId, [&](KVX_SizeCommand* command) {
    if (exclude) {
      if (command->AddExcludeDir(path.c_str())) return 1;
      m_web.AddInfoMessage(page, 200, 1, "Cannot add exclude directory.");
      return 0;
    }
    if (command->AddInputDir(path.c_str())) return 1;
    m_web.AddErrorMessage(page, 200, 1, "Cannot add input directory.");
    return 0;
  });
  if (!added) return 1;
  page->RedirectTo("%s%s", words.list, ids.c_str());
  return 1;
}

// Replaces the path of one entry. The entry is found up to three times: on opening, after the
// token check in the list in use, and inside the change in the configuration being changed. The
// path shown by the form has to match in the last two, so a list that moved in between leads to a
// refusal and not to a wrong edit.
int KVX_SizeWebSrvCmds::EditDirPage(tagKVX_HTTP_WEB_DATA* webData, int exclude) {
  const DirPages& words = PagesOf(exclude);
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  DirEntry entry;
  std::string ids;
  if (!OpenDirEntry(webData, exclude, &commandId, &entry, &ids)) return 1;
  // Created unlocked, because OpenDirEntry has already taken and released the same lock. The GET
  // half needs only the copied path and never locks again.
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock(), std::defer_lock);
  if (request->GetMethod() == KVX_HTTP_GET) {
    if (!OpenConfigPage(webData, words.editTitle)) return 0;
    page->AddString("<form method='POST' action='%s%s'>", words.editAction, ids.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    // The path this form edits: a post finding another one there changes nothing.
    page->AddString("<input type=hidden name='dir_path' value='%s'>", KVX_HtmlAttr(entry.path.c_str()).c_str());
    page->AddString("<table class='%s'><tr><td>%s</td>", words.fieldClass, words.label);
    page->AddString("<td><input type='text' class='%s' name='%s' value='%s'></td></tr></table>", words.field,
                    words.field, KVX_HtmlAttr(entry.path.c_str()).c_str());
    page->AddString("<div class='toolbar'><input type=submit value='Save'>%s</div></form>", kBackButton);
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  std::string path, why;
  if (!PostedPath(request, words, &path, &why)) {
    m_web.AddInfoMessage(page, 200, 1, KVX_HtmlText(why.c_str()).c_str());
    return 1;
  }
  hold.lock();
  if (FindPostedDirEntry(webData, commandId, exclude, &entry) == nullptr) return 1;
  // The folder the form showed, at its place in the command the change is
  // made to (another change may have come since).
  auto samePlace = [&](const DirEntry& at) {
    if (at.path == entry.path) return 1;
    m_web.AddErrorMessage(page, 200, 1,
                          exclude ? "Invalid exclude directory ID - %" PRIu32 : "Invalid input directory ID - %" PRIu32,
                          entry.position);
    return 0;
  };
  const int changed = ChangeCommand(webData, "", commandId, [&](KVX_SizeCommand* command) {
    // A separate entry is needed because the pointers in the outer one lead into the list in use.
    // The new name must be set on the item of the command passed to this change, or the save would
    // not contain it.
    DirEntry at;
    if (!FindDirEntry(webData, command, exclude, &at) || !samePlace(at)) return 0;
    if (exclude)
      at.field->SetName(path.c_str());
    else
      at.input->SetName(path.c_str());
    return 1;
  });
  if (!changed) return 1;
  // The address is put together anew instead of reusing ids, which here also holds the "did" of
  // the entry; the list page needs only the session and the command.
  page->RedirectTo("%s?sid=%s&cid=%" PRIu32, words.list, sid.c_str(), commandId);
  return 1;
}

// Follows the edit page's steps, with a question in place of a form. The path travels as a hidden
// field through ShowConfirmation, so the "Yes" that comes back says which folder was meant as well
// as where it stood.
int KVX_SizeWebSrvCmds::DeleteDirPage(tagKVX_HTTP_WEB_DATA* webData, int exclude) {
  const DirPages& words = PagesOf(exclude);
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  DirEntry entry;
  std::string ids;
  if (!OpenDirEntry(webData, exclude, &commandId, &entry, &ids)) return 1;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock(), std::defer_lock);
  if (request->GetMethod() == KVX_HTTP_GET) {
    const std::string hidden = "<input type=hidden name='dir_path' value='" + KVX_HtmlAttr(entry.path.c_str()) + "'>";
    return ShowConfirmation(webData, words.deleteTitle, words.deleteAction + ids, hidden, words.deleteQuestion);
  }
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  hold.lock();
  if (FindPostedDirEntry(webData, commandId, exclude, &entry) == nullptr) return 1;
  const int deleted = ChangeCommand(webData, "", commandId, [&](KVX_SizeCommand* command) {
    // The folder the form showed, at its place in the command the change is
    // made to (another change may have come since).
    DirEntry at;
    if (!FindDirEntry(webData, command, exclude, &at)) return 0;
    // The deletion below goes by position alone, so this comparison has to come right before it,
    // on the same list. Once an entry is gone the later ones move up by one, and links in pages
    // still open elsewhere no longer fit their positions.
    if (at.path != entry.path) {
      m_web.AddErrorMessage(page, 200, 1,
                            exclude ? "Invalid exclude directory ID - %" PRIu32 : "Invalid input directory ID - %" PRIu32,
                            entry.position);
      return 0;
    }
    if (exclude)
      command->GetExcludeDirs()->DeleteFieldByIndex(entry.position);
    else
      command->GetInputs()->DeleteItemByPos(entry.position);
    return 1;
  });
  if (!deleted) return 1;
  page->RedirectTo("%s?sid=%s&cid=%" PRIu32, words.list, sid.c_str(), commandId);
  return 1;
}

// Empties one of the two lists after a question. No path is compared, since no single entry is
// meant: whatever the list holds at the time of the change goes, including folders added after the
// question was shown. An empty list is cleared without complaint.
int KVX_SizeWebSrvCmds::DeleteDirsPage(tagKVX_HTTP_WEB_DATA* webData, int exclude) {
  const DirPages& words = PagesOf(exclude);
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  if (m_web.FindUrlCommand(webData, &commandId) == nullptr) return InvalidCommand(webData, "", commandId);
  hold.unlock();
  const std::string ids = "?sid=" + sid + "&cid=" + std::to_string(commandId);
  if (request->GetMethod() == KVX_HTTP_GET)
    return ShowConfirmation(webData, words.deleteAllTitle, words.deleteAllAction + ids, "", words.deleteAllQuestion);
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  hold.lock();
  // Only the flag is captured, by value; the command comes from ChangeCommand, so nothing found
  // before the lock was let go is used.
  const int cleared = ChangeCommand(webData, "", commandId, [exclude](KVX_SizeCommand* command) {
    if (exclude)
      command->GetExcludeDirs()->Clear();
    else
      command->GetInputs()->Clear();
    return 1;
  });
  if (!cleared) return 1;
  page->RedirectTo("%s%s", words.list, ids.c_str());
  return 1;
}

// The eight one-line handlers below differ only in the page they call and in the flag: 0 works on
// the inputs, 1 on the exclude directories.
int KVX_SizeWebSrvCmds::CommandAddDir(tagKVX_HTTP_WEB_DATA* webData) { return AddDirPage(webData, 0); }
int KVX_SizeWebSrvCmds::CommandEditDir(tagKVX_HTTP_WEB_DATA* webData) { return EditDirPage(webData, 0); }
int KVX_SizeWebSrvCmds::CommandDeleteDir(tagKVX_HTTP_WEB_DATA* webData) { return DeleteDirPage(webData, 0); }
int KVX_SizeWebSrvCmds::CommandDeleteDirs(tagKVX_HTTP_WEB_DATA* webData) { return DeleteDirsPage(webData, 0); }
int KVX_SizeWebSrvCmds::CommandAddExcludeDir(tagKVX_HTTP_WEB_DATA* webData) { return AddDirPage(webData, 1); }
int KVX_SizeWebSrvCmds::CommandEditExcludeDir(tagKVX_HTTP_WEB_DATA* webData) { return EditDirPage(webData, 1); }
int KVX_SizeWebSrvCmds::CommandDeleteExcludeDir(tagKVX_HTTP_WEB_DATA* webData) {
  return DeleteDirPage(webData, 1);
}
int KVX_SizeWebSrvCmds::CommandDeleteExcludeDirs(tagKVX_HTTP_WEB_DATA* webData) {
  return DeleteDirsPage(webData, 1);
}

// Lists the exclude directories with a link to edit and one to delete each. It changes nothing, so
// it verifies no token; the pages behind its links and buttons do that for their own posts.
int KVX_SizeWebSrvCmds::CommandEditExcludeDirs(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  uint32_t commandId = 0;
  // Any method shows the list.
  std::unique_lock<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
  KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
  if (command == nullptr) return InvalidCommand(webData, "", commandId);
  const std::string ids = "?sid=" + sid + "&cid=" + std::to_string(commandId);
  // The paths are copied under the lock and the page is drawn after it is let go, so no field
  // pointer is used once another page may change the list.
  std::vector<std::string> paths;
  for (KVX_Field* field = command->GetExcludeDirs()->GetHead(); field != nullptr; field = field->GetNext())
    paths.push_back(field->GetName());
  hold.unlock();
  if (!OpenConfigPage(webData, "Edit Exclude Directories")) return 0;
  if (paths.empty()) {
    // An empty list still gets the toolbar below, because its "Add Exclude Directory" button is
    // the way to the first entry.
    m_web.AddInfoMessage(page, 0, 0, "No exclude directories configured.");
  } else {
    page->AddString("<table class='exclude_dirs'>");
    // The index is written as "did" and read back by GetFieldByIndex. The copy above took every
    // field in list order without skipping one, so the two counts agree; leaving an entry out of
    // the table must not renumber the rest.
    for (size_t index = 0; index < paths.size(); ++index) {
      page->AddString("<tr class='%s'><td style='padding: 0px;' width=28><center><img src='resources/exclude_16px.png' "
                      "align=top></center></td><td>%s</td>",
                      KVX_WebRowClass(index, paths.size(), "nr"),
                      KVX_HtmlText(ShortText(paths[index].c_str(), kExcludeChars).c_str()).c_str());
      page->AddString("<td style='padding: 0px;' width=46><center>");
      page->AddString("<a href='command_edit_exclude_dir%s&did=%zu'><img title='Edit Exclude Dir' "
                      "src='resources/options_16px.png' align=top></a>",
                      ids.c_str(), index);
      page->AddString("<a href='command_delete_exclude_dir%s&did=%zu'><img title='Delete Exclude Dir' "
                      "src='resources/delete_16px.png' align=top></a>",
                      ids.c_str(), index);
      page->AddString("</center></td></tr>");
    }
    page->AddString("</table>");
  }
  page->AddString("<div class='toolbar'>%s%s%s</div>",
                  LinkButton("Add Exclude Directory", "command_add_exclude_dir" + ids).c_str(),
                  LinkButton("Delete All", "command_delete_exclude_dirs" + ids).c_str(),
                  LinkButton("Close", "edit_command" + ids).c_str());
  m_web.AddPageFooter(webData);
  return 1;
}
