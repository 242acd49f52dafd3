// The settings pages of the web interface: the settings menu, server
// options, ports, the default account, the e-mail server and the ODBC
// database with their connection tests, and the restart.
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Unicode.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SettingJudge.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

// Report counts a form may keep.
constexpr uint32_t kDefaultReportCount = 100;
constexpr uint32_t kMaxReportCount = 1000000;
constexpr uint16_t kDefaultSmtpPort = 25;
// An SMTP test answers well within a browser's patience.
constexpr uint32_t kSmtpTestSeconds = 30;
// Why an account other than the administrator's may not open the login form.
constexpr char kAdministratorAlone[] =
    "Only the administrator changes the administrator's name and password; accounts with 'Manage Users' manage "
    "the other accounts.";
constexpr size_t kOdbcErrorSize = 4096;
constexpr char kAdvancedOption[] = "advanced_option_";
// A settings change whose file cannot be written: the user configuration
// ("profile.qvx"), as the control port says it.
constexpr char kCannotSave[] = "Cannot save user configuration file.";

// The settings menu: title, command, icon, extra URL text. A title
// beginning with '-' starts the second column.
struct tagSETTINGS_ITEM {
  const char* title;
  const char* command;
  const char* icon;
  const char* extra;
};

const tagSETTINGS_ITEM kSettingsMenu[] = {
    {"Configure Periodic Jobs", "periodic_jobs", "periodic_jobs_16px.png", "&ref=settings"},
    {"Advanced Server Options", "server_options", "console_16px.png", ""},
    {"View Message Console", "message_console", "actions_16px.png", ""},
    {"About %s", "about", "quorvella_16px.png", ""},
    {"-", "", "", ""},
    {"Configure Server Login", "setup_login", "login_16px.png", ""},
    {"Configure Server Ports", "setup_ports", "ports_16px.png", ""},
    {"Configure E-Mail Server", "setup_smtp", "email_16px.png", ""},
    {"Configure SQL Database", "setup_odbc", "database_16px.png", ""},
};

// What the e-mail and database settings store of a host name, a data
// source, an account, a password and an address: the fields take that much,
// the server refuses more.
constexpr size_t kSettingTextLength = KVX_NAME_SIZE - 1;

// The refusal of a setting text over kSettingTextLength.
std::string SettingTooLong(const char* field) { return KVX_TooLongText(field, kSettingTextLength, "bytes"); }

// One posted text field of a form.
struct tagFORM_TEXT {
  // 1 when posted.
  int present = 0;
  // 1 when posted longer than the setting holds (refused, never cut).
  int tooLong = 0;
  // As posted, whole even when too long: the refused form shows it so.
  std::string value;
};

// A field of at most size bytes.
tagFORM_TEXT ReadText(KVX_HttpRequest* request, const char* name, size_t size) {
  tagFORM_TEXT field;
  std::vector<char> buffer(size + 1, 0);
  uint32_t error = 0;
  if (request->GetPostField(name, buffer.data(), buffer.size(), &error)) {
    field.present = 1;
    field.value = buffer.data();
  } else if (error == E2BIG) {
    field.present = 1;
    field.tooLong = 1;
    std::vector<std::string> values;
    if (request->GetPostValues(name, &values) && values.size() == 1) field.value = values.front();
  }
  return field;
}

// A checkbox is on only when posted as "on".
int ReadCheckbox(KVX_HttpRequest* request, const char* name) {
  char value[8] = {};
  return request->GetPostField(name, value, sizeof(value), nullptr) && strcmp(value, "on") == 0 ? 1 : 0;
}

// The leading decimal digits of text, as large as they go (saturated at
// UINT64_MAX); 0 when there are none.
uint64_t LeadingNumber(const char* text) {
  while (*text == ' ') ++text;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// A typed number: digits only, blanks around them allowed. 1 with *value
// (0 when the field is blank), 0 when it is no whole number or above max.
int WholeNumber(const std::string& text, uint64_t max, uint64_t* value) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  *value = 0;
  if (first == std::string::npos) return 1;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  const auto [at, error] = std::from_chars(begin, end, *value);
  if (error != std::errc() || at != end || *begin == '-' || *begin == '+') return 0;
  return *value <= max ? 1 : 0;
}

// What 0 means for each count: the report files fall back to the default,
// the database keeps every report (a database several servers share is
// trimmed by one of them only).
std::string ZeroMeaning(int database) {
  return database ? std::string("0 keeps every report: no trimming")
                  : "0 or an empty field is saved as " + std::to_string(kDefaultReportCount) + ", the default";
}

// The refusal of a report count that is no whole number up to the limit;
// empty when it fits.
std::string CheckReportCount(const char* field, int database, const std::string& text) {
  uint64_t value = 0;
  if (WholeNumber(text, kMaxReportCount, &value)) return {};
  return std::string(field) + " must be a whole number from 0 to " + KVX_GroupedCount(kMaxReportCount) + " (" +
         ZeroMeaning(database) + ").";
}

// A count that passed CheckReportCount; for the report files 0 is the
// default, for the database 0 is no trimming.
uint32_t ReportCount(int database, const std::string& text) {
  uint64_t value = 0;
  WholeNumber(text, kMaxReportCount, &value);
  return value == 0 && !database ? kDefaultReportCount : static_cast<uint32_t>(value);
}

// An empty field, read by WholeNumber as 0.
bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The refusal of a port that is not a number from 1 to 65535 (a blank
// field is the default where one is allowed); empty when it fits.
std::string CheckPort(const char* field, const std::string& text, bool blankAllowed) {
  uint64_t value = 0;
  const bool blank = text.find_first_not_of(' ') == std::string::npos;
  if (WholeNumber(text, UINT16_MAX, &value) && (value != 0 || (blankAllowed && blank))) return {};
  return std::string(field) + ": the port must be a number from 1 to 65535.";
}

// A port that passed CheckPort; a blank field is def.
uint16_t PortNumber(const std::string& text, uint16_t def) {
  uint64_t value = 0;
  WholeNumber(text, UINT16_MAX, &value);
  return value == 0 ? def : static_cast<uint16_t>(value);
}

std::string Number(uint64_t value) { return std::to_string(value); }

// What a saved change kept or cleared, one paragraph each.
std::string NotesHtml(const std::vector<std::string>& notes) {
  std::string html;
  for (const std::string& note : notes) html += "<p>" + KVX_HtmlText(note.c_str()) + "</p>";
  return html;
}

// The advanced options in list order: their labels and whether they are on.
struct tagOPTION_ROW {
  std::string label;
  int on = 0;
};

std::vector<KVX_Field*> OptionFields(KVX_ConfigObj* options) {
  std::vector<KVX_Field*> fields;
  for (KVX_Field* field = options->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_LEAF) fields.push_back(field);
  return fields;
}

// The mark of the values a settings form shows, written into it hidden
// ("based_on"): a post whose mark is not that of the values stored now was
// made on a form read before another change of them, and would undo it.
std::string FormMark(const std::vector<std::string>& shown) {
  std::string bytes;
  for (const std::string& value : shown) bytes += std::to_string(value.size()) + ":" + value + ";";
  char mark[65] = "";
  KVX_Sha256Hex(bytes.data(), bytes.size(), mark, sizeof(mark));
  return mark;
}

std::string FormMarkField(const std::string& mark) {
  return "<input type=hidden name='based_on' value='" + KVX_HtmlAttr(mark.c_str()) + "'>";
}

// Why a form posted on values read before another change of them is
// refused ("" when it was not, or says no mark).
std::string StaleForm(const tagFORM_TEXT& basedOn, const std::vector<std::string>& now, const char* what) {
  if (!basedOn.present || basedOn.value == FormMark(now)) return std::string();
  return KVX_AgentConfigChange::ChangedElsewhere(what, 1);
}

// What the Advanced Options form shows of user, in its order.
std::vector<std::string> OptionsShown(KVX_SizeConfigUser* user) {
  std::vector<std::string> shown = {user->GetConfiguredReportsDirectory(), Number(user->GetMaxReportFiles()),
                                    Number(user->GetMaxReportsInDatabase())};
  for (KVX_Field* field : OptionFields(user->GetAdvancedOptions()))
    shown.push_back(std::string(field->GetName()) + "=" + (LeadingNumber(field->GetValue()) != 0 ? "1" : "0"));
  return shown;
}

// What the SMTP form shows of user (no password), in its order.
std::vector<std::string> SmtpShown(KVX_SizeConfigUser* user) {
  return {Number(user->GetEnableEmail()),       user->GetEmailServer(),
          Number(user->GetEmailServerPort()),   Number(user->GetEmailLogin()),
          user->GetEmailAccount(),              Number(user->GetEmailSecureConnect()),
          Number(user->GetEmailConnectMode()),  user->GetEmailAddress()};
}

}  // namespace

// ---- shared parts of the settings pages

int KVX_SizeWebSrv::CommitSettings(tagKVX_HTTP_WEB_DATA* webData,
                                   const std::function<void(KVX_SizeConfigUser* user)>& change, std::string* failure,
                                   std::vector<std::string>* notes,
                                   const std::function<std::string(KVX_SizeConfigUser* live)>& stale,
                                   uint32_t secretsGiven) {
  KVX_AgentConfigChange commit(m_ctrl);
  commit.SetAuthor(webData->session.userName, webData->session.administrator, webData->session.permissions,
                   webData->request != nullptr ? webData->request->GetSource() : "");
  commit.GiveSecrets(secretsGiven);
  // A form's change sets what it read from the form alone: copied, judged
  // and saved with the state lock let go.
  commit.JudgeOutsideLock();
  std::string staleWhy;
  if (stale)
    commit.SetPrecondition([&stale, &staleWhy](KVX_SizeConfigUser* live) {
      staleWhy = stale(live);
      return staleWhy.empty() ? 1 : 0;
    });
  const int saved = commit.CommitReplayed([&change](KVX_SizeConfigUser* user) {
    change(user);
    return 1;
  });
  if (failure != nullptr)
    *failure = saved                             ? kCannotSave
               : commit.PreconditionFailed()     ? KVX_HtmlText(staleWhy.c_str())
               : !commit.GetRefusal().empty()    ? KVX_HtmlReaderText(commit.GetRefusal().c_str())
               : !commit.GetSaveFailure().empty() ? commit.GetSaveFailure()
                                                 : kCannotSave;
  if (notes != nullptr) *notes = commit.GetNotes();
  return saved;
}

int KVX_SizeWebSrv::CommitUserChange(tagKVX_HTTP_WEB_DATA* webData,
                                     const std::function<int(KVX_SizeConfigUser* user)>& change,
                                     const std::function<void(KVX_AgentConfigChange* change)>& confirm,
                                     std::vector<std::string>* notes) {
  int refused = 0;
  KVX_AgentConfigChange commit(m_ctrl);
  commit.SetAuthor(webData->session.userName, webData->session.administrator, webData->session.permissions,
                   webData->request != nullptr ? webData->request->GetSource() : "");
  // A page's change reads only the configuration it is given (and what the
  // page read before): copied, judged and saved with the state lock let go.
  commit.JudgeOutsideLock();
  if (confirm) confirm(&commit);
  if (commit.CommitReplayed([&](KVX_SizeConfigUser* user) {
        if (change(user)) return 1;
        refused = 1;
        return 0;
      })) {
    if (notes != nullptr) *notes = commit.GetNotes();
    return 1;
  }
  // A file or folder refused for a setting is said with its reason (a
  // precondition that no longer held said why).
  if (!refused && !commit.PreconditionFailed())
    AddErrorMessage(&webData->response->page, 200, 1, "%s",
                    !commit.GetRefusal().empty()       ? KVX_HtmlText(commit.GetRefusal().c_str()).c_str()
                    : !commit.GetSaveFailure().empty() ? commit.GetSaveFailure().c_str()
                                                       : kCannotSave);
  return 0;
}

int KVX_SizeWebSrv::OpenSettingsForm(tagKVX_HTTP_WEB_DATA* webData, const char* title, const char* action,
                                     int autocompleteOff, const std::string& errorHtml) {
  KVX_HttpPage* page = &webData->response->page;
  page->AddCssFile("resources/settings.css", "all");
  if (!page->OpenPage(title)) return 0;
  const std::string token = PostToken(webData);
  WriteHeader(webData, token);
  page->AddString("<div class='caption' style='margin-top: 100px;'>%s</div>", KVX_HtmlText(title).c_str());
  // A refusal comes back above the form as it was typed.
  if (!errorHtml.empty())
    page->AddString("<div class='error_message' id='settings_error' style='margin: 0 auto 20px auto; width: 568px; "
                    "font-weight: normal;'><p>%s</p></div>",
                    errorHtml.c_str());
  page->AddString("<form method='POST'%s action='%s?sid=%s'>", autocompleteOff ? " autocomplete='off'" : "", action,
                  SessionParam(webData).c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", token.c_str());
  return 1;
}

void KVX_SizeWebSrv::CloseSettingsForm(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  page->AddString("<div class='toolbar'><input type=submit value='Save'><input type=button value='Cancel' "
                  "data-go='settings?sid=%s'></div></form>",
                  SessionParam(webData).c_str());
  AddPageFooter(webData);
}

int KVX_SizeWebSrv::AskPage(tagKVX_HTTP_WEB_DATA* webData, const char* title, const char* action, const char* cls,
                            const char* lines) {
  KVX_HttpPage* page = &webData->response->page;
  if (!page->OpenPage(title)) return 0;
  const std::string sid = SessionParam(webData);
  const std::string token = PostToken(webData);
  WriteHeader(webData, token);
  page->AddString("<form method='POST' action='%s?sid=%s'>", action, sid.c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", token.c_str());
  page->AddString("<div class='%s' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>%s</div>", cls,
                  lines);
  page->AddString("<div class='toolbar'><input type=submit value='Yes'><input type=button value='No' "
                  "data-go='settings?sid=%s'></div></form>",
                  sid.c_str());
  AddPageFooter(webData);
  return 1;
}

void KVX_SizeWebSrv::AddTestClose(tagKVX_HTTP_WEB_DATA* webData) {
  webData->response->page.AddString("<div class='toolbar'><input style='margin-top: 20px;' type='button' "
                                    "value='Close' data-go='settings?sid=%s'></div>",
                                    SessionParam(webData).c_str());
}

// ---- settings menu

int KVX_SizeWebSrv::ShowSettings(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  page->AddCssFile("resources/settings.css", "all");
  if (!page->OpenPage("Settings")) return 0;
  const std::string sid = SessionParam(webData);
  const std::string token = PostToken(webData);
  WriteHeader(webData, token);
  const std::string product = KVX_HtmlText(m_config->GetProductName());
  page->AddString("<div class='caption' style='margin-top: 100px;'>%s Settings</div>", product.c_str());
  // The login form ends here, under a new session: say what it did.
  char saved[16] = {};
  if (webData->urlParams != nullptr && webData->urlParams->GetField("saved", saved, sizeof(saved)) &&
      strcmp(saved, "login") == 0) {
    std::string name;
    {
      std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
      name = KVX_MarkedAccountName(m_user->GetServerUserName(),
                                   KVX_AccountNames(m_user->GetServerUserName(), *m_user->GetUserList()));
    }
    page->AddString("<div class='info_message' id='settings_saved' style='margin-bottom: 20px;'><p>The server login "
                    "was saved: user name %s and its new password.</p></div>",
                    KVX_HtmlText(name.c_str()).c_str());
  }
  page->AddString("<table class='settings'><tr><td><ul class='settings'>");
  for (const tagSETTINGS_ITEM& item : kSettingsMenu) {
    if (item.title[0] == '-') {
      page->AddString("</ul></td><td><ul class='settings'>");
      continue;
    }
    // Whole: a product name at its limit is not cut.
    const bool about = strstr(item.title, "%s") != nullptr;
    const std::string title = about ? std::string("About ") + m_config->GetProductName() : std::string(item.title);
    page->AddString("<li%s><img align=top src='resources/%s'><a href='%s?sid=%s%s'>%s</a></li>",
                    about ? " class='about'" : "", item.icon, item.command, sid.c_str(), item.extra,
                    KVX_HtmlText(title.c_str()).c_str());
  }
  page->AddString("</ul></td></tr></table>");
  // The backup is written by a plain link: it carries the form token.
  page->AddString("<div class='toolbar'><a class='button' href='backup_configuration?sid=%s&token=%s'>Backup</a>"
                  "<a class='button' href='restore_configuration?sid=%s'>Restore</a>"
                  "<a class='button' href='status?sid=%s'>Close</a></div>",
                  sid.c_str(), token.c_str(), sid.c_str(), sid.c_str());
  AddPageFooter(webData);
  return 1;
}

// ---- server options

int KVX_SizeWebSrv::SetupServerOptions(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  std::mutex* state = m_ctrl->GetStateLock();
  if (request->GetMethod() == KVX_HTTP_GET) {
    std::string reports;
    uint32_t maxFiles = 0;
    uint32_t maxDatabase = 0;
    std::vector<tagOPTION_ROW> options;
    std::string mark;
    {
      std::lock_guard<std::mutex> hold(*state);
      mark = FormMark(OptionsShown(m_user));
      reports = m_user->GetConfiguredReportsDirectory();
      maxFiles = m_user->GetMaxReportFiles();
      maxDatabase = m_user->GetMaxReportsInDatabase();
      for (KVX_Field* field : OptionFields(m_user->GetAdvancedOptions()))
        options.push_back({field->GetName(), LeadingNumber(field->GetValue()) != 0 ? 1 : 0});
    }
    if (!OpenSettingsForm(webData, "Advanced Server Options", "server_options", 0)) return 0;
    page->AddString("%s", FormMarkField(mark).c_str());
    // Wide enough for a folder's path to be read: the field takes the room
    // its row leaves.
    page->AddString("<table class='dialog server_options' style='width: 640px;'>");
    // The field takes a path as long as the system does; a folder the store
    // could not use is refused when saved, with the reason.
    page->AddString("<tr><td>Reports Directory:</td><td><input type='text' class='options_entry' name='reports_dir' "
                    "maxlength=%zu value='%s'></td></tr>",
                    KVX_PATH_MAX_BYTES, KVX_HtmlAttr(reports.c_str()).c_str());
    page->AddString("<tr><td>Keep Last Report Files:</td><td><input type='text' name='max_report_files' "
                    "maxlength=10 value='%" PRIu32 "'></td></tr>",
                    maxFiles);
    page->AddString("<tr><td>Keep Last Database Reports:</td><td><input type='text' name='max_database_reports' "
                    "maxlength=10 value='%" PRIu32 "'></td></tr>",
                    maxDatabase);
    // What 0 means for each, and which one the store reads: said before it
    // is saved.
    page->AddString("<tr><td colspan=2 class='note'>Each keeps up to %s reports. Report files: 0 (or no number) is "
                    "saved as %" PRIu32 ", the default. Database reports: 0 keeps every report (no trimming), as "
                    "all but one of the servers that share a database should. A command's run trims the store it "
                    "is kept in, the report files or the database, to the last Keep Last Database Reports; Keep "
                    "Last Report Files is kept with the settings but trims nothing.</td></tr>",
                    KVX_GroupedCount(kMaxReportCount).c_str(), kDefaultReportCount);
    page->AddString("</table>");
    page->AddString("<table class='advanced_options' style='width: 640px;'>");
    for (size_t index = 0; index < options.size(); ++index) {
      // The first row (a single one too) is padded above, the last below.
      const char* style = index == 0                    ? " style='padding-top: 10px;'"
                          : index + 1 == options.size() ? " style='padding-bottom: 10px;'"
                                                        : "";
      page->AddString("<tr><td width=16%s><center><input type='checkbox' name='%s%zu' value='%zu'%s></center></td>"
                      "<td%s>%s</td></tr>",
                      style, kAdvancedOption, index, index, options[index].on ? " checked" : "", style,
                      KVX_HtmlText(options[index].label.c_str()).c_str());
    }
    page->AddString("</table>");
    CloseSettingsForm(webData);
    return 1;
  }
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  const tagFORM_TEXT reports = ReadText(request, "reports_dir", KVX_PATH_MAX_BYTES);
  if (reports.tooLong) {
    AddErrorMessage(page, 200, 1, "The reports directory is too long: at most 4,095 bytes, the system's limit for a path.");
    return 1;
  }
  const tagFORM_TEXT maxFiles = ReadText(request, "max_report_files", KVX_NAME_SIZE);
  const tagFORM_TEXT maxDatabase = ReadText(request, "max_database_reports", KVX_NAME_SIZE);
  const tagFORM_TEXT basedOn = ReadText(request, "based_on", KVX_NAME_SIZE);
  // A count that is not one is refused by name, before anything changes.
  for (const auto& [field, name, database] : {std::tuple{&maxFiles, "Keep Last Report Files", 0},
                                              std::tuple{&maxDatabase, "Keep Last Database Reports", 1}}) {
    if (!field->present) continue;
    const std::string refusal =
        field->tooLong ? CheckReportCount(name, database, "x") : CheckReportCount(name, database, field->value);
    if (!refusal.empty()) {
      AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(refusal.c_str()).c_str());
      return 1;
    }
  }
  // The positions of the options ticked.
  std::vector<size_t> ticked;
  const size_t prefix = strlen(kAdvancedOption);
  for (KVX_Field* field = request->GetPostData()->GetHead(); field != nullptr; field = field->GetNext()) {
    const char* at = strstr(field->GetName(), kAdvancedOption);
    if (at == nullptr || at[prefix] < '0' || at[prefix] > '9') continue;
    ticked.push_back(static_cast<size_t>(LeadingNumber(at + prefix)));
  }
  // A form read before another change of these options would undo it:
  // refused before anything is reserved (and again as the change is made).
  {
    std::lock_guard<std::mutex> hold(*state);
    const std::string stale = StaleForm(basedOn, OptionsShown(m_user), "the advanced server options");
    if (!stale.empty()) {
      AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(stale.c_str()).c_str());
      return 1;
    }
  }
  int saved = 0;
  std::string failure = kCannotSave;
  bool movedReports = false;
  std::string movedFrom;
  {
    // A new reports folder is checked and taken now: the store moves there
    // at the restart, and no other server may take it meanwhile. Its disk
    // is not waited for with the state lock held.
    std::string configured, inUse;
    {
      std::lock_guard<std::mutex> hold(*state);
      configured = m_user->GetConfiguredReportsDirectory();
      inUse = m_user->GetReportsDirectory();
    }
    std::string why;
    movedReports = reports.present && !reports.value.empty() && reports.value != configured;
    movedFrom = inUse;
    if (movedReports && !m_ctrl->ReserveReportsFolder(reports.value.c_str(), inUse, &why)) {
      AddErrorMessage(page, 200, 1, "The reports directory cannot be used: %s", KVX_HtmlText(why.c_str()).c_str());
      return 1;
    }
    std::lock_guard<std::mutex> hold(*state);
    saved = CommitSettings(webData, [&](KVX_SizeConfigUser* user) {
      if (reports.present && !reports.value.empty()) user->SetReportsDirectory(reports.value.c_str());
      if (maxFiles.present) user->SetMaxReportFiles(ReportCount(0, maxFiles.value));
      // An empty field leaves the number saved: it would otherwise stop all
      // trimming unasked.
      if (maxDatabase.present && !IsBlank(maxDatabase.value))
        user->SetMaxReportsInDatabase(ReportCount(1, maxDatabase.value));
      const std::vector<KVX_Field*> fields = OptionFields(user->GetAdvancedOptions());
      for (KVX_Field* field : fields) field->SetValueInt(0);
      for (size_t position : ticked)
        if (position < fields.size()) fields[position]->SetValueInt(1);
    }, &failure, nullptr, [&basedOn](KVX_SizeConfigUser* live) {
      return StaleForm(basedOn, OptionsShown(live), "the advanced server options");
    });
  }
  if (!saved) {
    AddErrorMessage(page, 200, 1, "%s", failure.c_str());
    return 1;
  }
  // A new reports folder holds the store's lock and index from now on, but
  // the runs go on into the one in use until the restart: said in the log
  // and on the restart page.
  if (movedReports) {
    KVX_REPORT(KVX_LEVEL_INFO,
               "The reports folder %s is set for the next start of the server (its lock and report index are "
               "there now); reports go on into %s until the server restarts.",
               reports.value.c_str(), movedFrom.c_str());
    page->RedirectTo("restart_server?sid=%s&moved=reports", SessionParam(webData).c_str());
    return 1;
  }
  page->RedirectTo("restart_server?sid=%s", SessionParam(webData).c_str());
  return 1;
}

// ---- ports

int KVX_SizeWebSrv::SetupPorts(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  std::mutex* state = m_ctrl->GetStateLock();
  // The form shows the saved ports, or the ones posted when they were
  // refused (with the refusal above it).
  auto showForm = [&](const std::string& controlText, const std::string& webText, const std::string& error) {
    if (!OpenSettingsForm(webData, "Setup Server Ports", "setup_ports", 0,
                          error.empty() ? std::string() : KVX_HtmlText(error.c_str())))
      return 0;
    page->AddString("<table class='dialog' style='width: 320px;'>");
    page->AddString("<tr><td>Server Control Port:</td><td><input type='text' class='port' name='control_port' "
                    "maxlength=6 value='%s'></td></tr>",
                    KVX_HtmlAttr(controlText.c_str()).c_str());
    page->AddString("<tr><td>Web Access Port:</td><td><input type='text' class='port' name='web_access_port' "
                    "maxlength=6 value='%s'></td></tr>",
                    KVX_HtmlAttr(webText.c_str()).c_str());
    // Ports of the command line win over the saved ones at every start that
    // gives them: a change saved here would seem undone by the restart.
    const uint16_t controlOption = m_ctrl->GetControlPortOption();
    const uint16_t webOption = m_ctrl->GetWebAccessPortOption();
    std::string overridden;
    if (controlOption != 0) overridden += "control port " + Number(controlOption) + " (-control_port)";
    if (webOption != 0)
      overridden += (overridden.empty() ? "" : ", ") + ("web access port " + Number(webOption) + " (-web_access_port)");
    if (!overridden.empty())
      page->AddString("<tr><td colspan=2 class='note'>In use now, from the server's command line: %s. The command "
                      "line overrides the ports saved here at every start that gives them.</td></tr>",
                      overridden.c_str());
    page->AddString("<tr><td colspan=2 class='note'>Each port is a number from 1 to 65535; an empty field is the "
                    "default port.</td></tr>");
    page->AddString("</table>");
    CloseSettingsForm(webData);
    return 1;
  };
  if (request->GetMethod() == KVX_HTTP_GET) {
    uint16_t control = 0;
    uint16_t web = 0;
    {
      std::lock_guard<std::mutex> hold(*state);
      control = m_user->GetServerControlPort();
      web = m_user->GetWebAccessPort();
    }
    // A port left at 0 is the product's default.
    if (control == 0) control = m_config->GetControlPort();
    if (web == 0) web = m_config->GetWebAccessPort();
    return showForm(Number(control), Number(web), "");
  }
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  const tagFORM_TEXT control = ReadText(request, "control_port", KVX_NAME_SIZE);
  const tagFORM_TEXT web = ReadText(request, "web_access_port", KVX_NAME_SIZE);
  // A port that is none is refused by name; nothing is saved and no restart
  // is offered.
  std::string refusal;
  if (control.present) refusal = CheckPort("Server Control Port", control.tooLong ? "x" : control.value, true);
  if (refusal.empty() && web.present) refusal = CheckPort("Web Access Port", web.tooLong ? "x" : web.value, true);
  if (refusal.empty()) {
    // Each port as it would be in use: a field left out keeps the saved
    // port, an empty one is the default.
    uint16_t controlNow = 0;
    uint16_t webNow = 0;
    {
      std::lock_guard<std::mutex> hold(*state);
      controlNow = m_user->GetServerControlPort();
      webNow = m_user->GetWebAccessPort();
    }
    if (control.present) controlNow = PortNumber(control.value, m_config->GetControlPort());
    if (web.present) webNow = PortNumber(web.value, m_config->GetWebAccessPort());
    if (controlNow == 0) controlNow = m_config->GetControlPort();
    if (webNow == 0) webNow = m_config->GetWebAccessPort();
    if (controlNow == webNow) refusal = KVX_SamePortsText(controlNow);
  }
  if (!refusal.empty()) return showForm(control.tooLong ? "" : control.value, web.tooLong ? "" : web.value, refusal);
  int saved = 0;
  std::string failure = kCannotSave;
  {
    std::lock_guard<std::mutex> hold(*state);
    saved = CommitSettings(webData, [&](KVX_SizeConfigUser* user) {
      if (control.present) user->SetServerControlPort(PortNumber(control.value, m_config->GetControlPort()));
      if (web.present) user->SetWebAccessPort(PortNumber(web.value, m_config->GetWebAccessPort()));
    }, &failure);
  }
  if (!saved) {
    AddErrorMessage(page, 200, 1, "%s", failure.c_str());
    return 1;
  }
  page->RedirectTo("restart_server?sid=%s", SessionParam(webData).c_str());
  return 1;
}

// ---- the default account

int KVX_SizeWebSrv::SetupLogin(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  // The name and password are the default account's: no other account may
  // set them, whatever its permissions.
  // "Manage Users" is no answer here: an account may hold it and still not
  // be the administrator.
  if (!webData->session.administrator) {
    KVX_AgentLogin::ReportDenied("Setup User Name and Password", webData->session.userName,
                                 webData->request != nullptr ? webData->request->GetSource() : "",
                                 kAdministratorAlone);
    AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(kAdministratorAlone).c_str());
    return 1;
  }
  // No field limit of the browser's: it would cut a pasted password and save
  // another one. The server refuses a longer value by name, and the form
  // comes back with the name typed (a password is never sent back).
  auto showForm = [&](const std::string& userName, const std::string& error) {
    if (!OpenSettingsForm(webData, "Setup User Name and Password", "setup_login", 1,
                          error.empty() ? std::string() : KVX_HtmlReaderText(error.c_str())))
      return 0;
    page->AddString("<table class='dialog' style='width: 360px;'>");
    // A name that reads as another account's or mixes scripts: said beside
    // it, as wherever account names are shown.
    std::vector<std::string> accounts;
    {
      std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
      accounts = KVX_AccountNames(m_user->GetServerUserName(), *m_user->GetUserList());
    }
    const std::string mark = KVX_AccountNameMark(userName.c_str(), accounts);
    page->AddString("<tr><td>User Name:</td><td><input type='text' class='entry' name='username' value='%s'>%s</td>"
                    "</tr>",
                    KVX_HtmlAttr(userName.c_str()).c_str(),
                    mark.empty() ? "" : ("<div class='name_mark'>" + KVX_HtmlText(mark.c_str()) + "</div>").c_str());
    page->AddString("<tr><td>Password:</td><td><input type='password' class='entry' name='password'></td></tr>");
    page->AddString("<tr><td>Confirm Password:</td><td><input type='password' class='entry' name='cpassword'>"
                    "</td></tr>");
    page->AddString("</table>");
    CloseSettingsForm(webData);
    return 1;
  };
  if (request->GetMethod() == KVX_HTTP_GET) {
    std::string current;
    {
      std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
      current = m_user->GetServerUserName();
    }
    return showForm(current, "");
  }
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  const tagFORM_TEXT name = ReadText(request, "username", KVX_NAME_SIZE - 1);
  tagFORM_TEXT password = ReadText(request, "password", KVX_PASSWORD_SIZE);
  tagFORM_TEXT confirm = ReadText(request, "cpassword", KVX_PASSWORD_SIZE);
  std::string refusal;
  if (name.tooLong) refusal = KVX_TooLongText("The user name", KVX_NAME_SIZE - 1, "bytes");
  else if (!name.present || name.value.empty()) refusal = "User name is missing.";
  else if (password.tooLong || !KVX_PasswordFits(password.value.c_str())) refusal = KVX_PasswordTooLongText("The password");
  else if (!password.present || password.value.empty()) refusal = "Password is missing.";
  else if (confirm.tooLong || !KVX_PasswordFits(confirm.value.c_str()))
    refusal = KVX_PasswordTooLongText("The password confirmation");
  else if (!confirm.present || confirm.value.empty()) refusal = "Password confirmation is missing.";
  else if (password.value != confirm.value) refusal = "The specified passwords do not match.";
  if (refusal.empty()) {
    // A new name must not read as another account's.
    std::vector<std::string> others;
    std::string current;
    {
      std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
      current = m_user->GetServerUserName();
      for (auto* item = m_user->GetUserList()->GetHead(); item != nullptr; item = item->GetNext())
        if (item->GetPayload() != nullptr) others.push_back(item->GetPayload()->GetUserNameA());
    }
    if (name.value != current) refusal = KVX_JudgeNewAccountName(name.value.c_str(), others);
  }
  std::string verifier;
  if (refusal.empty() && !KVX_MakePasswordVerifier(password.value.c_str(), &verifier)) refusal = kCannotSave;
  explicit_bzero(password.value.data(), password.value.size());
  explicit_bzero(confirm.value.data(), confirm.value.size());
  if (!refusal.empty()) {
    return showForm(name.value, refusal);
  }
  // Made whole or not at all; agents logged in to the account are cut, and
  // every other web session of it ends at its next request (its account
  // stamp no longer holds).
  tagKVX_ACCOUNT_LOGIN login;
  int done = 0;
  std::string failure = kCannotSave;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    KVX_AgentConfigChange change(m_ctrl);
    change.SetAuthor(webData->session.userName, webData->session.administrator, webData->session.permissions,
                     webData->request != nullptr ? webData->request->GetSource() : "");
    change.JudgeOutsideLock();
    done = change.Commit(
        [&](KVX_SizeConfigUser* copy) {
          copy->SetServerUserName(name.value.c_str());
          copy->SetServerPassword(verifier.c_str());
          return 1;
        },
        KVX_CFG_PART_SERVER);
    if (done) {
      login.accepted = 1;
      login.administrator = 1;
      login.permissions = 0xFFFFFFFFu;
      login.stamp.kind = tagKVX_ACCOUNT_STAMP::kAdministrator;
      login.stamp.verifierMatters = 1;
      login.stamp.permissions = login.permissions;
      done = KVX_AccountCheck::FollowStamp(m_user, &login.stamp);
    }
    if (!change.GetSaveFailure().empty()) failure = change.GetSaveFailure();
    if (!change.GetRefusal().empty()) failure = KVX_HtmlReaderText(change.GetRefusal().c_str());
  }
  if (!done) {
    AddErrorMessage(page, 200, 1, "%s", failure.c_str());
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_INFO, "Web account changed: %s", name.value.c_str());
  // This browser goes on under a new session id and cookie.
  GetSessions()->End(webData->sessionId);
  if (!StartSession(webData, login, name.value.c_str())) {
    AddErrorMessage(page, 200, 1, "Cannot start a session.");
    return 1;
  }
  page->RedirectTo("settings?sid=%s&saved=login", SessionParam(webData).c_str());
  return 1;
}

// ---- e-mail server

int KVX_SizeWebSrv::SetupSmtp(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  std::mutex* state = m_ctrl->GetStateLock();
  // What the form shows: the stored settings, or the ones posted when they
  // were refused. The stored password never goes into the page (left
  // empty, it stays), nor one typed.
  struct SmtpView {
    int enabled = 0, login = 0, secure = 0;
    uint32_t mode = 0;
    std::string server, port, account, address, mark;
  } view;
  {
    std::lock_guard<std::mutex> hold(*state);
    view.mark = FormMark(SmtpShown(m_user));
    view.enabled = m_user->GetEnableEmail();
    view.server = m_user->GetEmailServer();
    // A server never set up stores no port: the form offers the one mail would use.
    const uint32_t storedPort = m_user->GetEmailServerPort();
    view.port = Number(storedPort != 0 ? storedPort : kDefaultSmtpPort);
    view.login = m_user->GetEmailLogin();
    view.account = m_user->GetEmailAccount();
    view.secure = m_user->GetEmailSecureConnect();
    view.mode = m_user->GetEmailConnectMode();
    view.address = m_user->GetEmailAddress();
  }
  // No field limit of the browser's: it would cut what was pasted and save
  // it. The server refuses a longer value by name.
  auto showForm = [&](const std::string& error) {
    if (!OpenSettingsForm(webData, "Setup SMTP E-Mail Server", "setup_smtp", 1,
                          error.empty() ? std::string() : KVX_HtmlText(error.c_str())))
      return 0;
    page->AddString("%s", FormMarkField(view.mark).c_str());
    page->AddString("<table class='dialog' style='width: 568px;'>");
    page->AddString("<tr><td><input type='checkbox' class='cenable' name='smtp_enable'%s>Enable SMTP Server:</td>"
                    "<td><input type='text' name='smtp_server' style='width: 160px;' value='%s'></td>"
                    "<td>Port:</td><td><input type='text' name='smtp_port' style='width: 100px;' value='%s'></td>"
                    "</tr>",
                    view.enabled ? " checked" : "", KVX_HtmlAttr(view.server.c_str()).c_str(),
                    KVX_HtmlAttr(view.port.c_str()).c_str());
    page->AddString("<tr><td><input type='checkbox' class='cenable' name='smtp_login'%s>E-Mail User Name:</td>"
                    "<td><input type='text' name='smtp_user' style='width: 160px;' value='%s'></td>"
                    "<td>Password:</td><td><input type='password' name='smtp_password' style='width: 100px;' "
                    "value=''></td></tr>",
                    view.login ? " checked" : "", KVX_HtmlAttr(view.account.c_str()).c_str());
    static const char* const kModes[] = {"If Available, Use Secure TLS Connection", "Use Secure TLS Connection",
                                         "Use Secure SSL Connection"};
    std::string select;
    for (uint32_t value = 0; value < 3; ++value)
      select += "<option value='" + Number(value) + "'" + (value == view.mode ? " selected" : "") + ">" +
                KVX_HtmlText(kModes[value]) + "</option>";
    page->AddString("<tr><td><input type='checkbox' class='cenable' name='smtp_secure_connect'%s>Use Secure Connect:"
                    "</td><td colspan=3><select name='smtp_connect_mode' style='width: 356px;'>%s</select></td></tr>",
                    view.secure ? " checked" : "", select.c_str());
    // What each choice does with the login, in words.
    page->AddString("<tr><td colspan=4 class='note'>The password is sent only over TLS, also with \"If Available\": "
                    "a server that offers no TLS then gets no login. Only without Use Secure Connect is it sent in "
                    "clear. A stored password is kept only while the server, port, secure connection and user name "
                    "stay as they are.</td></tr>");
    page->AddString("<tr><td>Source E-Mail Address:</td><td colspan=3><input type='text' name='smtp_email_address' "
                    "style='width: 351px;' value='%s'></td></tr>",
                    KVX_HtmlAttr(view.address.c_str()).c_str());
    page->AddString("</table>");
    CloseSettingsForm(webData);
    return 1;
  };
  if (request->GetMethod() == KVX_HTTP_GET) return showForm("");
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  const int enable = ReadCheckbox(request, "smtp_enable");
  const tagFORM_TEXT server = ReadText(request, "smtp_server", kSettingTextLength);
  const tagFORM_TEXT port = ReadText(request, "smtp_port", kSettingTextLength);
  const int login = ReadCheckbox(request, "smtp_login");
  const tagFORM_TEXT account = ReadText(request, "smtp_user", kSettingTextLength);
  tagFORM_TEXT password = ReadText(request, "smtp_password", kSettingTextLength);
  const int secure = ReadCheckbox(request, "smtp_secure_connect");
  const tagFORM_TEXT mode = ReadText(request, "smtp_connect_mode", kSettingTextLength);
  const tagFORM_TEXT address = ReadText(request, "smtp_email_address", kSettingTextLength);
  const tagFORM_TEXT basedOn = ReadText(request, "based_on", KVX_NAME_SIZE);
  std::string refusal;
  std::string stale;
  int saved = 0;
  std::string failure = kCannotSave;
  std::vector<std::string> notes;
  {
    std::lock_guard<std::mutex> hold(*state);
    // Every field is checked, in the form's order, before any is stored.
    const int passwordStored = m_user->GetEmailPassword()[0] != 0;
    if (server.present && (server.value.empty() || server.tooLong))
      refusal = server.tooLong ? SettingTooLong("The SMTP server host name") : "The SMTP server host name is missing.";
    else if (port.present && port.value.empty())
      refusal = "The SMTP server port number is missing.";
    else if (port.present && !(refusal = CheckPort("SMTP server port", port.tooLong ? "x" : port.value, false)).empty()) {
      // refused as the port's check says
    }
    else if (mode.present && (mode.tooLong || (mode.value != "0" && mode.value != "1" && mode.value != "2")))
      refusal = "The secure connection mode must be one of its three choices (0, 1 or 2).";
    else if (account.present && (account.value.empty() || account.tooLong))
      refusal = account.tooLong ? SettingTooLong("The SMTP user name") : "The SMTP user name is missing.";
    else if (password.present && password.tooLong)
      refusal = SettingTooLong("The SMTP user password");
    else if (password.present && password.value.empty() && !passwordStored)
      refusal = "The SMTP user password is missing.";
    else if (address.present && (address.value.empty() || address.tooLong))
      refusal = address.tooLong ? SettingTooLong("The source E-Mail address") : "The source E-Mail address is missing.";
    // A form read before another change of the mail settings would undo it
    // (a relay replaced, the port moved).
    stale = StaleForm(basedOn, SmtpShown(m_user), "the SMTP settings");
    if (refusal.empty() && stale.empty()) {
      saved = CommitSettings(webData, [&](KVX_SizeConfigUser* user) {
        user->SetEnableEmail(enable);
        if (server.present) user->SetEmailServer(server.value.c_str());
        if (port.present) user->SetEmailServerPort(PortNumber(port.value, kDefaultSmtpPort));
        user->SetEmailLogin(login);
        if (account.present) user->SetEmailAccount(account.value.c_str());
        // An empty password keeps the stored one.
        if (password.present && !password.value.empty()) user->SetEmailPassword(password.value.c_str());
        user->SetEmailSecureConnect(secure);
        if (mode.present) user->SetEmailConnectMode(static_cast<uint32_t>(LeadingNumber(mode.value.c_str())));
        if (address.present) user->SetEmailAddress(address.value.c_str());
      }, &failure, &notes, [&basedOn](KVX_SizeConfigUser* live) {
        return StaleForm(basedOn, SmtpShown(live), "the SMTP settings");
      }, password.present && !password.value.empty() ? KVX_SettingJudge::kMailSecret : 0);
    }
  }
  explicit_bzero(password.value.data(), password.value.size());
  if (!stale.empty()) {
    AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(stale.c_str()).c_str());
    return 1;
  }
  if (!refusal.empty()) {
    // Still judged against what was first read.
    if (basedOn.present) view.mark = basedOn.value;
    // The form as posted, to be mended.
    view.enabled = enable;
    view.login = login;
    view.secure = secure;
    if (server.present) view.server = server.value;
    if (port.present) view.port = port.value;
    if (account.present) view.account = account.value;
    uint64_t shownMode = 0;
    if (mode.present && !mode.tooLong && WholeNumber(mode.value, 2, &shownMode)) view.mode = static_cast<uint32_t>(shownMode);
    if (address.present) view.address = address.value;
    return showForm(refusal);
  }
  if (!saved) {
    AddErrorMessage(page, 200, 1, "%s", failure.c_str());
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_INFO, "SMTP server configuration updated");
  if (!enable && notes.empty()) {
    page->RedirectTo("settings?sid=%s", SessionParam(webData).c_str());
    return 1;
  }
  return AskPage(webData, "Test E-Mail Server", "test_smtp", "info_message",
                 ("<p>SMTP Server Configuration Updated</p>" + NotesHtml(notes) +
                  "<p>Would you like to test the SMTP server now?</p>")
                     .c_str());
}

int KVX_SizeWebSrv::TestSmtp(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  int enabled = 0, login = 0, secure = 0;
  uint32_t mode = 0;
  uint16_t port = 0;
  std::string server, account, password;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    enabled = m_user->GetEnableEmail();
    server = m_user->GetEmailServer();
    port = m_user->GetEmailServerPort();
    login = m_user->GetEmailLogin();
    account = m_user->GetEmailAccount();
    password = m_user->GetEmailPassword();
    secure = m_user->GetEmailSecureConnect();
    mode = m_user->GetEmailConnectMode();
  }
  if (!enabled) {
    AddErrorMessage(page, 200, 1, "The SMTP server is disabled.");
    return 1;
  }
  // The session runs without the state lock: it may take a while.
  KVX_SmtpClient client;
  client.SetTimeout(kSmtpTestSeconds);
  uint32_t error = 0;
  const int connected =
      client.Connect(server.c_str(), port, account.c_str(), password.c_str(), login, secure, mode, &error);
  explicit_bzero(password.data(), password.size());
  if (connected) {
    AddInfoMessage(page, 200, 0, "Successfully connected to the specified SMTP server.");
  } else {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeWebSrv::TestSmtp: %s", client.GetErrorText());
    AddErrorMessage(page, 200, 0, "%s", client.TestFailureText().c_str());
  }
  AddTestClose(webData);
  return 1;
}

// ---- ODBC database

int KVX_SizeWebSrv::SetupOdbc(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  std::mutex* state = m_ctrl->GetStateLock();
  // What the form shows: the stored settings, or the ones posted when they
  // were refused (a password never). No field limit of the browser's: it
  // would cut what was pasted and save it; the server refuses by name.
  struct OdbcView {
    int enabled = 0;
    std::string source, user;
  } view;
  {
    std::lock_guard<std::mutex> hold(*state);
    view.enabled = m_user->GetEnableOdbc();
    view.source = m_user->GetOdbcDataSource();
    view.user = m_user->GetOdbcUser();
  }
  auto showForm = [&](const std::string& errorHtml) {
    if (!OpenSettingsForm(webData, "Setup ODBC Database Interface", "setup_odbc", 1, errorHtml)) return 0;
    page->AddString("<table class='dialog' style='width: 412px;'>");
    page->AddString("<tr><td colspan=2><input type='checkbox' class='cenable' name='odbc_enable'%s>"
                    "Use ODBC Interface to Save Reports to SQL Database</td></tr>",
                    view.enabled ? " checked" : "");
    page->AddString("<tr><td>ODBC Data Source:</td><td><input type='text' name='odbc_data_source' "
                    "style='width: 218px;' value='%s'></td></tr>",
                    KVX_HtmlAttr(view.source.c_str()).c_str());
    page->AddString("<tr><td>ODBC User Name:</td><td><input type='text' name='odbc_user' style='width: 218px;' "
                    "value='%s'></td></tr>",
                    KVX_HtmlAttr(view.user.c_str()).c_str());
    page->AddString("<tr><td>ODBC Password:</td><td><input type='password' name='odbc_password' "
                    "style='width: 218px;' value=''></td></tr>");
    page->AddString("<tr><td colspan=2 class='note'>Leave the user name and the password empty for a data source "
                    "whose driver takes no login (SQLite).</td></tr>");
    page->AddString("</table>");
    CloseSettingsForm(webData);
    return 1;
  };
  if (request->GetMethod() == KVX_HTTP_GET) return showForm("");
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  const int enable = ReadCheckbox(request, "odbc_enable");
  const tagFORM_TEXT source = ReadText(request, "odbc_data_source", KVX_NAME_SIZE - 1);
  const tagFORM_TEXT user = ReadText(request, "odbc_user", KVX_NAME_SIZE - 1);
  tagFORM_TEXT password = ReadText(request, "odbc_password", KVX_NAME_SIZE - 1);
  std::string refusal;
  const int noUser = !user.present || user.value.empty();
  // ODBC's own limit: a longer name is said to be too long, not tried.
  const int sourceTooLong = source.tooLong || source.value.size() > KVX_SQL_MAX_DSN_BYTES;
  const int sourceGiven = source.present && !source.value.empty() && !sourceTooLong;
  // A user name is asked for only where the driver needs one: a source
  // switched on without one must connect without it (as the tool's set-up
  // decides). Tried before the state lock: the driver may take its time.
  if (sourceGiven && noUser && enable && !password.tooLong) {
    std::vector<char> reason(kOdbcErrorSize, 0);
    int noSuchSource = 0;
    // The cause first; a login is only one of the things a source may lack.
    if (!KVX_SqlConnectsWithoutUser(source.value.c_str(), password.value.c_str(), reason.data(),
                                    static_cast<uint32_t>(reason.size()), &noSuchSource)) {
      // The driver's words, without the name of the code that passed them on.
      std::string why = reason.data();
      const std::string caller = "KVX_SqlInterface::Connect: ";
      if (why.compare(0, caller.size(), caller) == 0) why.erase(0, caller.size());
      refusal = noSuchSource ? "The ODBC data source " + KVX_HtmlText(source.value.c_str()) + " does not exist.<br>" +
                                   KVX_HtmlText(why.c_str())
                             : "Cannot connect to the ODBC data source " + KVX_HtmlText(source.value.c_str()) +
                                   ": " + KVX_HtmlText(why.c_str()) +
                                   "<br>A data source whose driver asks for a login needs the ODBC user name and "
                                   "password.";
    }
  }
  int saved = 0;
  std::string failure = kCannotSave;
  std::vector<std::string> notes;
  {
    std::lock_guard<std::mutex> hold(*state);
    const int passwordStored = m_user->GetOdbcPassword()[0] != 0;
    if (!sourceGiven)
      refusal = sourceTooLong ? "ODBC Data source is too long: at most 32 bytes, ODBC's limit for a data source name."
                              : "ODBC Data source is missing.";
    else if (user.tooLong)
      refusal = KVX_HtmlText(SettingTooLong("ODBC User name").c_str());
    else if (password.tooLong)
      refusal = KVX_HtmlText(SettingTooLong("ODBC Password").c_str());
    else if (!noUser && (!password.present || password.value.empty()) && !passwordStored)
      refusal = "ODBC Password is missing.";
    if (refusal.empty()) {
      saved = CommitSettings(webData, [&](KVX_SizeConfigUser* changed) {
        changed->SetEnableOdbc(enable);
        changed->SetOdbcDataSource(source.value.c_str());
        changed->SetOdbcUser(noUser ? "" : user.value.c_str());
        // An empty password keeps the stored one, which a source without a
        // user name has no use for.
        if (password.present && !password.value.empty())
          changed->SetOdbcPassword(password.value.c_str());
        else if (noUser)
          changed->SetOdbcPassword("");
      }, &failure, &notes, nullptr, password.present && !password.value.empty() ? KVX_SettingJudge::kDatabaseSecret : 0);
    }
  }
  explicit_bzero(password.value.data(), password.value.size());
  if (!refusal.empty()) {
    // The form as posted, to be mended.
    view.enabled = enable;
    if (source.present) view.source = source.value;
    if (user.present) view.user = user.value;
    return showForm(refusal);
  }
  if (!saved) {
    AddErrorMessage(page, 200, 1, "%s", failure.c_str());
    return 1;
  }
  if (!enable && notes.empty()) {
    page->RedirectTo("settings?sid=%s", SessionParam(webData).c_str());
    return 1;
  }
  return AskPage(webData, "Test ODBC Database Interface", "test_odbc", "info_message",
                 ("<p>ODBC Database Interface Configuration Updated</p>" + NotesHtml(notes) +
                  "<p>Would you like to test the ODBC database interface now?</p>")
                     .c_str());
}

int KVX_SizeWebSrv::TestOdbc(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  int enabled = 0;
  std::string source, user, password;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    enabled = m_user->GetEnableOdbc();
    source = m_user->GetOdbcDataSource();
    user = m_user->GetOdbcUser();
    password = m_user->GetOdbcPassword();
  }
  if (!enabled) {
    AddErrorMessage(page, 200, 1, "The ODBC interface is disabled.");
    return 1;
  }
  std::vector<char> error(kOdbcErrorSize, 0);
  KVX_SqlInterface sql;
  const int connected =
      sql.Connect(source.c_str(), user.c_str(), password.c_str(), error.data(), static_cast<uint32_t>(error.size()));
  explicit_bzero(password.data(), password.size());
  if (connected) {
    sql.Disconnect();
    AddInfoMessage(page, 200, 0, "Successfully connected to the specified ODBC data source.");
  } else {
    AddErrorMessage(page, 200, 0, "Unable to connect to the specified ODBC data source.<br>%s",
                    KVX_HtmlText(PlainReason(error.data()).c_str()).c_str());
  }
  AddTestClose(webData);
  return 1;
}

// ---- restart

int KVX_SizeWebSrv::RestartQuestion(tagKVX_HTTP_WEB_DATA* webData, const char* note) {
  const std::string lines = std::string(note != nullptr ? note : "") + "<p><b>Warning</b>: " +
                            KVX_HtmlText(m_config->GetProductName()) +
                            " should be restarted.</p><p>Would you like to restart the server now?</p>";
  return AskPage(webData, "Restart", "restart_server", "error_message", lines.c_str());
}

int KVX_SizeWebSrv::RestartServer(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    // After a new reports folder was saved: where the reports go until then.
    char moved[16] = {};
    if (webData->urlParams != nullptr && webData->urlParams->GetField("moved", moved, sizeof(moved)) &&
        strcmp(moved, "reports") == 0) {
      std::string configured, inUse;
      {
        std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
        configured = m_user->GetConfiguredReportsDirectory();
        inUse = m_user->GetReportsDirectory();
      }
      const std::string note = "<p>Reports go on into " + KVX_HtmlText(inUse.c_str()) +
                               " until the server restarts; the new reports folder " +
                               KVX_HtmlText(configured.c_str()) + " is taken then.</p>";
      return RestartQuestion(webData, note.c_str());
    }
    return RestartQuestion(webData, "");
  }
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;
  // The control thread restarts the serving parts; the sessions are the
  // control object's, so this browser goes on once the web listens again.
  m_ctrl->RequestRestart();
  page->RedirectTo("settings?sid=%s", SessionParam(webData).c_str());
  return 1;
}
