#include "libqvcore/web/KVX_SizeWebSrv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrvAnalyze.h"
#include "libqvcore/web/KVX_SizeWebSrvCmds.h"
#include "libqvcore/web/KVX_SizeWebSrvReports.h"
#include "libqvcore/web/KVX_SizeWebSrvTasks.h"
#include "libqvcore/web/KVX_SizeWebSrvTools.h"
#include "libqvcore/web/KVX_WebTask.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

// Width of the header's side cells, px.
constexpr uint32_t kHeaderSide = 220;
// Characters of a command name in the status table and on the command page.
constexpr uint32_t kStatusNameChars = 42;
constexpr uint32_t kCommandNameChars = 40;
constexpr uint32_t kStatusInputChars = 20;

// The icon of a status as the status pages show it.
const char* StatusIcon(uint32_t status) {
  switch (status) {
    case KVX_TASK_ERROR:
    case KVX_TASK_ABORTED:
      return "resources/error_16px.png";
    case KVX_TASK_COMPLETED:
      return "resources/ready_16px.png";
    case KVX_TASK_IDLE:
      return "resources/idle_16px.png";
    case KVX_TASK_RUNNING:
      return "resources/active_16px.gif";
    case KVX_TASK_PENDING:
      return "resources/pending_16px.png";
    case KVX_TASK_CANCELED:
    case KVX_TASK_COMPLETED_ERRORS:
      return "resources/warning_16px.png";
    default:
      return "resources/ask_16px.png";
  }
}

bool IsActiveStatus(int status) {
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

// The server's date and time as the pages and feeds write it.
std::string Now() {
  char text[64];
  KVX_GetDateTimeStringEx(text, sizeof(text), "-", ":");
  return text;
}

std::string SizeText(uint64_t bytes) {
  char text[64];
  KVX_FormatSize(bytes, text, sizeof(text));
  return text;
}

std::string ShortName(const char* text, uint32_t chars) {
  // No more bytes than characters allowed: short enough as it is.
  if (strlen(text) <= chars) return text;
  char out[KVX_PATH_SIZE];
  KVX_BuildShortName(text, chars, out, sizeof(out));
  return out;
}

std::string ErrorText(uint32_t code) {
  char text[KVX_NAME_SIZE];
  return KVX_GetErrorDescr(code, text, sizeof(text));
}

// The lowest bit of mask.
uint32_t LowestBit(uint32_t mask) { return mask & (~mask + 1); }

// The default account or a user record: not an operating-system logon
// without a record.
bool HasServerAccount(const tagKVX_WEB_SESSION_INFO& session) {
  return session.administrator || session.userId != KVX_NO_ID;
}

// The row of the command table a request's first path segment names, or null.
const tagKVX_SIZE_WEB_CMD* CommandNamed(const std::vector<tagKVX_SIZE_WEB_CMD>& table, const char* name) {
  for (const tagKVX_SIZE_WEB_CMD& item : table)
    if (strcmp(item.name, name) == 0) return &item;
  return nullptr;
}

// What a login without a server account lacks where no permission bit is
// wanted: pages every server account opens.
constexpr char kServerAccount[] = "Server Account";

// What the session lacks for the command, as its refusal names it: the
// first permission bit missing, or kServerAccount; null when it may open
// the command.
const char* MissingRight(const tagKVX_SIZE_WEB_CMD& command, const tagKVX_WEB_SESSION_INFO& session) {
  const uint32_t missing = command.permissions & ~session.permissions;
  if (!command.anyLogin && !HasServerAccount(session))
    return missing != 0 ? KVP_GetUserPermissionName(LowestBit(missing)) : kServerAccount;
  return missing != 0 ? KVP_GetUserPermissionName(LowestBit(missing)) : nullptr;
}

}  // namespace

const char* KVX_WebRowClass(size_t index, size_t count, const char* middle) {
  if (count <= 1) return "qvr";
  if (index == 0) return "fr";
  if (index + 1 == count) return "lr";
  return middle;
}

KVX_SizeWebSrv::KVX_SizeWebSrv(KVX_QuorvellaCtrl* ctrl)
    : m_ctrl(ctrl),
      m_config(ctrl != nullptr ? ctrl->GetConfig() : nullptr),
      m_user(ctrl != nullptr ? ctrl->GetUserConfig() : nullptr),
      m_taskManager(ctrl != nullptr ? ctrl->GetTaskManager() : nullptr),
      m_reportManager(ctrl != nullptr ? ctrl->GetReportManager() : nullptr),
      m_params(ctrl != nullptr ? ctrl->GetParams() : nullptr) {
  KVX_StrnCpy(m_styleSheet, "resources/quorvella.css", sizeof(m_styleSheet));
  m_cmds.reset(new (std::nothrow) KVX_SizeWebSrvCmds(*this));
  m_analyze.reset(new (std::nothrow) KVX_SizeWebSrvAnalyze(*this));
  m_reports.reset(new (std::nothrow) KVX_SizeWebSrvReports(*this));
  m_tasks.reset(new (std::nothrow) KVX_SizeWebSrvTasks(*this));
  m_tools.reset(new (std::nothrow) KVX_SizeWebSrvTools(*this));
  if (ctrl != nullptr) SetSessions(ctrl->GetWebSessions());
  m_constructed = ctrl != nullptr && m_cmds && m_analyze && m_reports && m_tasks && m_tools ? 1 : 0;
}

KVX_SizeWebSrv::~KVX_SizeWebSrv() {
  // The workers call into this object until they are joined.
  StopAll();
}

KVX_HttpServer* KVX_SizeWebSrv::Create(KVX_QuorvellaCtrl* ctrl) {
  std::unique_ptr<KVX_SizeWebSrv> web(new (std::nothrow) KVX_SizeWebSrv(ctrl));
  if (!web || !web->IsConstructed() || !web->InitWebCommands()) return nullptr;
  return web.release();
}

// ---- command table

int KVX_SizeWebSrv::InitWebCommands() {
  m_hostName[0] = 0;
  m_accountName[0] = 0;
  KVX_GetHostName(m_hostName, sizeof(m_hostName));
  KVX_GetUserName(m_accountName, sizeof(m_accountName));
  // Only root mounts network shares: any other account cannot scan them.
  m_systemAccount = geteuid() != 0 ? 1 : 0;

  struct Row {
    const char* name;
    int sessionFlag;
    uint32_t permissions;
    KVX_WebHandler handler;
  };
  static const Row kTable[] = {
#define KVX_WEB_CMD(name, session, permission, group, handler)                                            \
  {#name, session, permission,                                                                            \
   [](KVX_SizeWebSrv* server, tagKVX_HTTP_WEB_DATA* webData) { return server->Get##group().handler(webData); }},
#include "libqvcore/web/KVX_SizeWebCmds.def"
#undef KVX_WEB_CMD
  };
  for (const Row& row : kTable)
    if (!AddWebCommand(row.name, row.handler, row.sessionFlag, row.permissions)) return 0;
  return 1;
}

int KVX_SizeWebSrv::AddWebCommand(const char* name, KVX_WebHandler handler, int sessionFlag, uint32_t permissions) {
  if (name == nullptr || handler == nullptr) return 0;
  for (const tagKVX_SIZE_WEB_CMD& command : m_webCommands)
    if (strcmp(command.name, name) == 0) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Duplicate command name - %s", name);
      return 0;
    }
  tagKVX_SIZE_WEB_CMD command;
  KVX_StrnCpy(command.name, name, sizeof(command.name));
  command.sessionFlag = sessionFlag;
  command.permissions = permissions & ~KVX_WEB_ANY_LOGIN;
  command.anyLogin = (permissions & KVX_WEB_ANY_LOGIN) != 0 ? 1 : 0;
  command.handler = handler;
  try {
    m_webCommands.push_back(command);
  } catch (...) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add command (%s) to the list", name);
    return 0;
  }
  return 1;
}

int KVX_SizeWebSrv::IsRedirectTarget(const char* name) {
  if (name == nullptr) return 0;
  for (const tagKVX_SIZE_WEB_CMD& command : m_webCommands)
    if (strcmp(command.name, name) == 0) return 1;
  return 0;
}

// ---- dispatcher

std::string KVX_SizeWebSrv::PlainReason(const std::string& text) {
  auto isName = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string plain;
  size_t at = 0;
  while (at < text.size()) {
    // A name starts at the text's start or after a blank.
    if (isName(text[at]) && (at == 0 || text[at - 1] == ' ')) {
      size_t end = at;
      while (end < text.size() && isName(text[end])) ++end;
      if (text.compare(end, 2, "::") == 0) {
        size_t member = end + 2;
        size_t stop = member;
        while (stop < text.size() && isName(text[stop])) ++stop;
        if (stop > member && text.compare(stop, 2, ": ") == 0) {
          at = stop + 2;
          continue;
        }
      }
    }
    plain += text[at++];
  }
  return plain;
}

void KVX_SizeWebSrv::ParseUrlParams(const char* query, KVX_ConfigObj* params) {
  char pair[KVX_NAME_SIZE + 1];
  uint32_t position = 0;
  while (KVX_GetToken2(query, &position, pair, sizeof(pair), '&')) {
    // A pair without '=' or with an empty name or value is dropped; what
    // follows a second '=' is not part of the value.
    if (strchr(pair, '=') == nullptr) continue;
    char name[KVX_NAME_SIZE + 1];
    char value[KVX_NAME_SIZE + 1];
    uint32_t at = 0;
    if (!KVX_GetToken2(pair, &at, name, sizeof(name), '=') || !KVX_GetToken2(pair, &at, value, sizeof(value), '='))
      continue;
    params->AddField(name, value, 0);
  }
}

int KVX_SizeWebSrv::ProcessRequest(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response) {
  // The base makes the request's web data (its page bound to it) and keeps
  // it until the answer is sent.
  if (request == nullptr || response == nullptr || response->webData == nullptr) return 0;
  // Longer targets are not served at all.
  if (request->GetUrlLength() > KVX_NAME_SIZE) return 0;
  tagKVX_HTTP_WEB_DATA* webData = response->webData;
  KVX_ConfigObj* urlParams = webData->urlParams;
  response->kind = KVX_HTTP_RESPONSE_PAGE;
  KVX_HttpPage* page = &response->page;
  char title[2 * KVX_NAME_SIZE];
  snprintf(title, sizeof(title), "%s @ %s", m_config->GetProductName(), m_hostName);
  page->SetTitle(title);
  const char* url = request->GetUrl();
  // A page answered under a folder ("/reports/<name>" refused) names its
  // style sheet and script from the root, where they are.
  const char* query = strchr(url, '?');
  const char* slash = strchr(url + 1, '/');
  const std::string root = slash != nullptr && (query == nullptr || slash < query) ? "/" : "";
  page->AddCssFile((root + m_styleSheet).c_str(), "all");
  // What the pages' controls do: the pages hold no script of their own.
  page->AddScript((root + "resources/page.js").c_str(), "text/javascript");

  // The root is the way in: the login form.
  if (strcmp(url, "/") == 0) return ShowLoginPage(webData);
  char path[KVX_NAME_SIZE + 1];
  uint32_t position = 0;
  if (!KVX_GetToken2(url, &position, path, sizeof(path), '?')) {
    AddErrorMessage(page, 200, 1, "Invalid HTTP Request");
    return 1;
  }
  if (url[position] == '?') ++position;
  if (urlParams != nullptr) ParseUrlParams(url + position, urlParams);
  // The root with a query: a live session's way back to its pages, else
  // the login form.
  if (strcmp(path, "/") == 0) {
    char sid[KVX_NAME_SIZE] = {};
    if (urlParams == nullptr || !urlParams->GetField("sid", sid, sizeof(sid)) || sid[0] == 0)
      return ShowLoginPage(webData);
    KVX_StrnCpy(webData->sessionId, sid, sizeof(webData->sessionId));
    if (!CheckSession(webData, sid)) {
      webData->sessionId[0] = 0;
      return ShowLoginPage(webData);
    }
    page->RedirectTo("status?sid=%s", SessionParam(webData).c_str());
    return 1;
  }

  char segment[KVX_NAME_SIZE + 1];
  uint32_t at = 0;
  if (!KVX_GetToken2(path, &at, segment, sizeof(segment), '/')) {
    AddErrorMessage(page, 200, 1, "Invalid HTTP Request");
    return 1;
  }
  KVX_StrToLower(segment);
  if (strcmp(segment, "resources") == 0) return SendResource(webData, path + at);
  if (strcmp(segment, "favicon.ico") == 0) return SendResource(webData, "favicon.ico");
  if (strcmp(segment, "reports") == 0) return SendReportFile(webData, path + at);

  const tagKVX_SIZE_WEB_CMD* command = CommandNamed(m_webCommands, segment);
  if (command == nullptr) return 0;
  if (command->sessionFlag) {
    char sid[KVX_NAME_SIZE] = {};
    if (urlParams == nullptr || !urlParams->GetField("sid", sid, sizeof(sid)) || sid[0] == 0) {
      AddErrorMessage(page, 200, 1, "Session ID is missing.");
      return 1;
    }
    KVX_StrnCpy(webData->sessionId, sid, sizeof(webData->sessionId));
    if (!CheckSession(webData, sid)) {
      webData->sessionId[0] = 0;
      AddErrorMessage(page, 200, 1, "Session ID is invalid.");
      return 1;
    }
    if (const char* missing = MissingRight(*command, webData->session)) return DenyPermission(webData, missing);
  }
  return command->handler(this, webData);
}

int KVX_SizeWebSrv::MayOpen(const tagKVX_HTTP_WEB_DATA* webData, const char* name) const {
  const tagKVX_SIZE_WEB_CMD* command = CommandNamed(m_webCommands, name);
  return command != nullptr && webData != nullptr && MissingRight(*command, webData->session) == nullptr ? 1 : 0;
}

void KVX_SizeWebSrv::NotePeerRefusal(tagKVX_HTTP_WEB_DATA* webData, const char* pageName, const std::string& why) {
  KVX_REPORT(KVX_LEVEL_WARNING, "Web page %s refused for %s@%s: %s", pageName,
             webData->session.userName[0] != 0 ? webData->session.userName : "-",
             webData->request != nullptr ? webData->request->GetSource() : "", why.c_str());
}

int KVX_SizeWebSrv::DenyPermission(tagKVX_HTTP_WEB_DATA* webData, const char* what) {
  KVX_AgentLogin::ReportDenied(what, webData->session.userName,
                               webData->request != nullptr ? webData->request->GetSource() : "");
  AddErrorMessage(&webData->response->page, 200, 1, "Permission to '%s' has been denied.", KVX_HtmlText(what).c_str());
  return 1;
}

// The first path segment of a request's target, lower case, as the
// dispatcher reads it; *query: where the query starts. 0 for a target the
// dispatcher does not serve.
int KVX_SizeWebSrv::RouteOf(KVX_HttpRequest* request, char* segment, size_t size, uint32_t* query) {
  if (request == nullptr || request->GetUrlLength() > KVX_NAME_SIZE) return 0;
  const char* url = request->GetUrl();
  char path[KVX_NAME_SIZE + 1];
  uint32_t position = 0;
  uint32_t at = 0;
  if (!KVX_GetToken2(url, &position, path, sizeof(path), '?') || !KVX_GetToken2(path, &at, segment, size, '/'))
    return 0;
  if (url[position] == '?') ++position;
  KVX_StrToLower(segment);
  *query = position;
  return 1;
}

int KVX_SizeWebSrv::IsQuickRequest(KVX_HttpRequest* request) {
  static const char* const kQuick[] = {"resources", "favicon.ico", "status", "commands", "command", "command_status"};
  char segment[KVX_NAME_SIZE + 1];
  uint32_t query = 0;
  if (request == nullptr || request->GetMethod() != KVX_HTTP_GET || !RouteOf(request, segment, sizeof(segment), &query))
    return 0;
  for (const char* name : kQuick)
    if (strcmp(segment, name) == 0) return 1;
  return 0;
}

int KVX_SizeWebSrv::PasswordCheckRank(KVX_HttpRequest* request) {
  char segment[KVX_NAME_SIZE + 1];
  uint32_t query = 0;
  if (request == nullptr || request->GetMethod() != KVX_HTTP_POST ||
      !RouteOf(request, segment, sizeof(segment), &query) || strcmp(segment, "login") != 0)
    return KVX_HTTP_NO_PASSWORD;
  // First: a name accepted from this address before.
  char userName[KVX_NAME_SIZE] = {};
  uint32_t error = 0;
  request->GetPostField("username", userName, sizeof(userName), &error);
  return m_ctrl->GetAccountCheck()->GoesFirst(request->GetSource(), userName) ? KVX_HTTP_PASSWORD_FIRST
                                                                                     : KVX_HTTP_PASSWORD_LATER;
}

int KVX_SizeWebSrv::ProcessRefusal(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response, const char* reason,
                                   uint32_t waitS) {
  if (response == nullptr) return 0;
  char title[2 * KVX_NAME_SIZE];
  snprintf(title, sizeof(title), "%s @ %s", m_config->GetProductName(), m_hostName);
  response->page.SetTitle(title);
  // Absolute: the refused request may have been for any path.
  response->page.AddCssFile((std::string("/") + m_styleSheet).c_str(), "all");
  return KVX_HttpServer::ProcessRefusal(request, response, reason, waitS);
}

std::string KVX_SizeWebSrv::RefusalReturn(KVX_HttpRequest* request) {
  if (request == nullptr) return std::string();
  const std::string url = request->GetUrl();
  const size_t query = url.find('?');
  if (query == std::string::npos) return std::string();
  // The session's id, as the session table makes them: letters and digits.
  std::string sid;
  for (size_t at = query; at != std::string::npos && sid.empty(); at = url.find('&', at + 1)) {
    if (url.compare(at + 1, 4, "sid=") != 0) continue;
    for (size_t i = at + 5; i < url.size() && url[i] != '&' && url[i] != '#'; ++i) sid.push_back(url[i]);
  }
  if (sid.empty() || sid.size() >= KVX_NAME_SIZE) return std::string();
  for (unsigned char c : sid)
    if (!isalnum(c)) return std::string();
  // A GET is asked again as it was; its target is this server's path.
  bool plain = request->GetMethod() == KVX_HTTP_GET && url.size() < 2048 && url.size() > 1 && url[0] == '/' &&
               url[1] != '/';
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F || c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>') plain = false;
  return plain ? url : "/status?sid=" + sid;
}

size_t KVX_SizeWebSrv::AdmitBody(KVX_HttpRequest* request) {
  // The dispatcher's steps, from the headers alone.
  char segment[KVX_NAME_SIZE + 1];
  uint32_t position = 0;
  if (!RouteOf(request, segment, sizeof(segment), &position)) return 0;
  const char* url = request->GetUrl();
  const tagKVX_SIZE_WEB_CMD* command = CommandNamed(m_webCommands, segment);
  if (command == nullptr) return 0;
  if (!command->sessionFlag) return KVX_HTTP_MAX_BODY;
  KVX_ConfigObj urlParams("UrlParams");
  ParseUrlParams(url + position, &urlParams);
  char sid[KVX_NAME_SIZE] = {};
  tagKVX_HTTP_WEB_DATA webData;
  webData.request = request;
  webData.urlParams = &urlParams;
  webData.server = this;
  if (!urlParams.GetField("sid", sid, sizeof(sid)) || sid[0] == 0 || !CheckSession(&webData, sid) ||
      MissingRight(*command, webData.session) != nullptr)
    return 0;
  // Its body counts against its account's bound.
  request->SetAccount(webData.session.userName);
  return strcmp(command->name, "restore_configuration") == 0 ? KVX_HTTP_MAX_MULTIPART_BODY : KVX_HTTP_MAX_FORM_BODY;
}

// ---- frame

int KVX_SizeWebSrv::AddPageHeader(tagKVX_HTTP_WEB_DATA* webData) {
  if (webData == nullptr || webData->response == nullptr) return 0;
  const bool menu = webData->sessionFlag && webData->sessionId[0] != 0;
  return WriteHeader(webData, menu ? PostToken(webData) : std::string());
}

int KVX_SizeWebSrv::WriteHeader(tagKVX_HTTP_WEB_DATA* webData, const std::string& token) {
  if (webData == nullptr || webData->response == nullptr) return 0;
  KVX_HttpPage* page = &webData->response->page;
  const std::string side = std::to_string(kHeaderSide);
  std::string html = "<div id='header'><table border=0 padding=0 cellpadding=0 cellspacing=0 width='100%'><tr>";
  // A long product name is cut short on the screen (whole in its tooltip):
  // the menu and Logout stay in view.
  const std::string product = KVX_HtmlText(m_config->GetProductName());
  html.append("<td width=").append(side).append(" align=left><span class='header_product' title='");
  html.append(KVX_HtmlAttr(m_config->GetProductName())).append("'>").append(product).append("</span>");
  html.append(" v").append(KVP_PRODUCT_VERSION).append("</td>");
  if (webData->sessionFlag && webData->sessionId[0] != 0) {
    // The menu offers only what the session may open.
    const std::string sid = SessionParam(webData);
    html.append("<td align=center><div class='header_menu'>");
    html.append("<a href='status?sid=").append(sid).append("'>Home</a> -");
    if (MayOpen(webData, "settings")) html.append("<a href='settings?sid=").append(sid).append("'>Settings</a> -");
    const uint32_t errors = m_ctrl->GetDebugLog()->GetErrorCount();
    if (errors > 0 && MayOpen(webData, "message_console")) {
      html.append("<a class='menu_errors' href='message_console?sid=").append(sid).append("'>");
      html.append(std::to_string(errors)).append(errors == 1 ? " Error" : " Errors").append("</a> -");
    }
    if (MayOpen(webData, "help")) {
      // Only a web address becomes the Help link.
      const char* oemUrl = m_config->GetOemProductUrl();
      if (strncmp(oemUrl, "http://", 7) == 0 || strncmp(oemUrl, "https://", 8) == 0)
        html.append("<a href='").append(KVX_HtmlAttr(oemUrl)).append("'>Help</a> -");
      else
        html.append("<a href='help?sid=").append(sid).append("'>Help</a> -");
    }
    if (MayOpen(webData, "about")) html.append("<a href='about?sid=").append(sid).append("'>About</a> -");
    html.append("<a href='logout?sid=").append(sid).append("&token=").append(token).append("'>Logout</a>");
    html.append("</div></td>");
  } else {
    html.append("<td></td>");
  }
  html.append("<td width=").append(side).append(" align=right id='stime'>").append(Now()).append("</td>");
  html.append("</tr></table></div><div id='content'>");
  if (!page->AddText(html.c_str())) return 0;
  page->SetHeader(1);
  return 1;
}

int KVX_SizeWebSrv::AddPageFooter(tagKVX_HTTP_WEB_DATA* webData) {
  if (webData == nullptr || webData->response == nullptr) return 0;
  webData->response->page.AddString("</div>");
  webData->response->page.SetFooter(1);
  return 1;
}

// ---- helpers

std::string KVX_SizeWebSrv::MessageReturn(tagKVX_HTTP_WEB_DATA* webData) {
  if (webData == nullptr || !webData->sessionFlag || webData->sessionId[0] == 0) return "/";
  return "/status?sid=" + SessionParam(webData);
}

std::string KVX_SizeWebSrv::SessionParam(tagKVX_HTTP_WEB_DATA* webData) {
  return KVX_UrlParam(webData != nullptr ? webData->sessionId : "");
}

std::string KVX_SizeWebSrv::PostToken(tagKVX_HTTP_WEB_DATA* webData) {
  char token[KVX_NAME_SIZE] = {};
  if (!BuildPostToken(webData, token, sizeof(token), nullptr)) return "";
  return KVX_UrlParam(token);
}

int KVX_SizeWebSrv::GetUrlNumber(tagKVX_HTTP_WEB_DATA* webData, const char* name, uint32_t* value) {
  *value = 0;
  char text[KVX_NAME_SIZE] = {};
  if (webData == nullptr || webData->urlParams == nullptr || !webData->urlParams->GetField(name, text, sizeof(text)))
    return 0;
  const char* end = text + strlen(text);
  uint32_t number = 0;
  const auto parsed = std::from_chars(text, end, number);
  if (parsed.ec != std::errc() || parsed.ptr != end || text[0] == 0) return 0;
  *value = number;
  return 1;
}

KVX_SizeCommand* KVX_SizeWebSrv::FindCommand(uint32_t commandId) {
  KVX_SizeCommand* command = nullptr;
  if (!m_user->GetCommandList()->GetCommand(commandId, &command)) return nullptr;
  return command;
}

KVX_SizeCommand* KVX_SizeWebSrv::FindUrlCommand(tagKVX_HTTP_WEB_DATA* webData, uint32_t* commandId) {
  // Command ids start at 0: a missing parameter must not read as one.
  if (!GetUrlNumber(webData, "cid", commandId)) return nullptr;
  return FindCommand(*commandId);
}

int KVX_SizeWebSrv::GetDownloadsFolder(char* out, size_t size, std::string* why) {
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  std::string problem;
  if (!KVX_GetAppRootDir(root, sizeof(root), &error)) {
    if (why != nullptr) *why = "the data folder cannot be found";
    return 0;
  }
  const int length = snprintf(out, size, "%s/" KVX_WEB_DOWNLOADS_FOLDER, root);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    if (why != nullptr) *why = "the path is too long";
    return 0;
  }
  // The data folder first: nothing is made in one the store may not save
  // in now. Then the folder itself ("<folder>/." lies in it), on every use:
  // what pages write for their browsers and serve to them is kept as the
  // store keeps its files.
  if (!KVX_JudgeStoreRead(out, &problem)) {
  } else if (mkdir(out, 0700) != 0 && errno != EEXIST) {
    problem = std::string("it cannot be made: ") + strerror(errno);
  } else if (KVX_JudgeStoreRead((std::string(out) + "/.").c_str(), &problem)) {
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::GetDownloadsFolder: downloads folder refused - %s: %s", out,
             problem.c_str());
  if (why != nullptr) *why = problem;
  return 0;
}

int KVX_SizeWebSrv::SaveDownload(const char* name, const std::function<int(const char* path)>& write,
                                 std::string* why) {
  std::string problem;
  char folder[KVX_PATH_SIZE];
  KVX_AtomicFile file;
  uint32_t error = 0;
  struct stat held;
  int ok = GetDownloadsFolder(folder, sizeof(folder), &problem);
  // A refused folder is reported there, once.
  const int folderTold = !ok;
  const std::string path = std::string(folder) + "/" + name;
  // A store name: no link followed, only this user's own file replaced, and
  // the folder judged again as it is written.
  if (ok && !file.Open(path.c_str(), &error, KVX_ATOMIC_STORE)) {
    ok = 0;
    if (error != KVX_ERR_FOLDER_REFUSED || KVX_JudgeStoreRead(path.c_str(), &problem))
      problem = path + ": " + ErrorText(error);
  }
  if (ok && (file.GetTempPath()[0] == 0 || !write(file.GetTempPath()))) {
    ok = 0;
    problem.clear();
  }
  const int known = ok ? file.StatHeld(&held) : 0;
  if (ok && !file.Commit(&error)) {
    ok = 0;
    problem = path + ": " + ErrorText(error);
  }
  if (!ok) {
    if (!problem.empty() && !folderTold)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::SaveDownload: cannot save %s: %s", name, problem.c_str());
    if (why != nullptr) *why = problem;
    return 0;
  }
  // Served only while this very file is at the name.
  if (known) m_downloads->Note(name, held);
  return 1;
}

uint32_t KVX_SizeWebSrv::DownloadPermissions(const char* name) const {
  // A file needs the permissions of the page that writes it, as that page's
  // command is registered: a page never offers a download it then refuses.
  auto writer = [this](const char* command) {
    const tagKVX_SIZE_WEB_CMD* registered = CommandNamed(m_webCommands, command);
    return registered != nullptr ? registered->permissions
                                 : static_cast<uint32_t>(KVP_PERMISSION_CONFIGURE_SERVER | KVP_PERMISSION_MANAGE_USERS);
  };
  const std::string prefix = m_config->GetReportFilePrefix();
  // The configuration's backup carries the accounts; the message log is
  // the configuration's.
  if (strncmp(name, (prefix + "_backup_").c_str(), prefix.size() + 8) == 0) return writer("backup_configuration");
  if (prefix + "_message_log.txt" == name) return writer("save_message_log");
  // A command's saved errors: any account reads them, on the page and over
  // the control port; the file is its session's alone.
  const std::string errors = std::string(KVP_GetProductSName(m_config->GetProductType())) + "_errors";
  if (strncmp(name, errors.c_str(), errors.size()) == 0) return writer("save_command_errors");
  return 0;
}

std::string KVX_SizeWebSrv::SessionFileMark(const tagKVX_HTTP_WEB_DATA* webData) {
  return KVX_WebSessionFileMark(webData->session.id);
}

std::string KVX_SizeWebSrv::GetErrorsFileName(const tagKVX_HTTP_WEB_DATA* webData) const {
  return std::string(KVP_GetProductSName(m_config->GetProductType())) + "_errors_" + SessionFileMark(webData) + ".txt";
}

int KVX_SizeWebSrv::IsOtherSessionsFile(const char* name, const tagKVX_HTTP_WEB_DATA* webData) const {
  const std::string text = name;
  const std::string errors = std::string(KVP_GetProductSName(m_config->GetProductType())) + "_errors";
  const std::string backup = std::string(m_config->GetReportFilePrefix()) + "_backup_";
  if (text.rfind(errors, 0) != 0 && text.rfind(backup, 0) != 0) return 0;
  // "<stem>_<mark>.<extension>"
  const std::string mark = "_" + SessionFileMark(webData) + ".";
  const size_t dot = text.rfind('.');
  return dot == std::string::npos || dot < mark.size() - 1 || text.compare(dot + 1 - mark.size(), mark.size(), mark) != 0
             ? 1
             : 0;
}

uint32_t KVX_SizeWebSrv::WaitTask(KVX_SizeTaskData* record, uint32_t ms) {
  if (m_taskWait) return m_taskWait(record, ms);
  return record->Wait(ms);
}

int KVX_SizeWebSrv::BuildCommandStatus(KVX_SizeCommand* command, tagKVX_WEB_CMD_STATUS* out) {
  *out = tagKVX_WEB_CMD_STATUS();
  KVX_SizeTask* task = m_taskManager != nullptr ? m_taskManager->GetCommandTask(command) : nullptr;
  if (task != nullptr) {
    const int status = task->GetStatus();
    KVX_SizeManager* engine = task->GetSizeManager();
    out->taskId = task->GetTaskId();
    out->active = IsActiveStatus(status) ? 1 : 0;
    out->status = out->iconStatus = static_cast<uint32_t>(status);
    // Said as the tool, the client and the documents say it.
    out->statusName =
        status == KVX_TASK_COMPLETED_ERRORS ? "Completed With Errors" : KVX_SizeTask::GetStatusName(status);
    out->files = engine->GetTotalFiles();
    out->space = engine->GetTotalSpace();
    // A finished run keeps its log aside; a live one is counted as it grows.
    out->errors = IsActiveStatus(status) ? engine->GetProcessLog()->GetErrorCount()
                                         : task->GetKeptProcessLog()->GetFieldCount();
  } else {
    out->statusName = "Idle";
    // After a restart a last run that ended with errors says so, as its
    // stored report does.
    if (m_taskManager != nullptr && m_taskManager->GetStoredRunErrors(command, &out->errors)) {
      out->status = out->iconStatus = KVX_TASK_COMPLETED_ERRORS;
      out->statusName = "Completed With Errors";
    }
    const uint32_t reportId = command->GetLastReportId();
    if (reportId != KVX_NO_ID && m_reportManager != nullptr) {
      KVX_SizeReportManager::Guard guard = m_reportManager->GetGuard();
      KVX_SizeReportInfo* info = nullptr;
      if (m_reportManager->GetReportInfo(0, reportId, &info) && info != nullptr) {
        out->files = info->GetTotalFiles();
        out->space = info->GetTotalSpace();
      }
    }
  }
  out->icon = StatusIcon(out->iconStatus);
  return 1;
}

// ---- login and logout

int KVX_SizeWebSrv::ShowLoginPage(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  if (!page->OpenPage("Login")) return 0;
  AddPageHeader(webData);
  char token[KVX_NAME_SIZE] = {};
  BuildPostToken(webData, token, sizeof(token), nullptr);
  page->AddString("<form method='POST' action='login'>");
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", KVX_HtmlAttr(token).c_str());
  page->AddString("<table class='login' style='margin-top: 160px;'><tr><th>%s Login</th></tr><tr><td>",
                  KVX_HtmlText(m_config->GetProductName()).c_str());
  page->AddString("<table class='login_data' width='100%c'>", '%');
  // No limit of the browser's: it would cut a pasted password and the
  // login would refuse another one without a word. The server says.
  page->AddString("<tr><td>User Name:</td><td><input type='text' name='username' autofocus></td></tr>");
  page->AddString("<tr><td>Password:</td><td><input type='password' name='password'></td></tr>");
  page->AddString("</table></td></tr></table>");
  page->AddString("<div class='toolbar'><input type=submit value='Login'>"
                  "<input type=button value='Cancel' data-go='/'></div>");
  page->AddString("</form>");
  AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrv::Login(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpRequest* request = webData->request;
  KVX_HttpPage* page = &webData->response->page;
  const uint32_t method = request->GetMethod();
  if (method == KVX_HTTP_GET || method == KVX_HTTP_HEAD) return ShowLoginPage(webData);
  if (method != KVX_HTTP_POST) return 1;
  if (!VerifyPostToken(webData, nullptr, 0)) return 1;

  const char* incorrect = "The specified user name and/or password is incorrect.";
  char userName[KVX_NAME_SIZE] = {};
  uint32_t error = 0;
  // A name too long for an account is refused, never cut to another.
  if (!request->GetPostField("username", userName, sizeof(userName), &error) && error == E2BIG) {
    AddErrorMessage(page, 200, 1, "%s", KVX_TooLongText("The user name", KVX_NAME_SIZE - 1, "bytes").c_str());
    return 1;
  }
  if (userName[0] == 0) {
    AddErrorMessage(page, 200, 1, "User name is missing.");
    return 1;
  }
  std::string password(KVX_PASSWORD_SIZE, '\0');
  error = 0;
  const int havePassword = request->GetPostField("password", password.data(), password.size(), &error);
  // Longer than any account's: no account is tried with a cut one.
  if ((!havePassword && error == E2BIG) || (havePassword && !KVX_PasswordFits(password.c_str()))) {
    explicit_bzero(password.data(), password.size());
    AddErrorMessage(page, 200, 1, "%s", KVX_PasswordTooLongText("The password").c_str());
    return 1;
  }
  if (!havePassword || password[0] == 0) {
    AddErrorMessage(page, 200, 1, "Password is missing.");
    return 1;
  }
  tagKVX_ACCOUNT_LOGIN login;
  const int checked = m_ctrl->GetAccountCheck()->Check(request->GetSource(), userName, password.c_str(),
                                                       KVX_AccountCheck::kWeb, "KVX_SizeWebSrv::Login", &login);
  explicit_bzero(password.data(), password.size());
  // The check has logged the refusal (level 4) with the account and address;
  // the person learns why and how long to wait, and the way back.
  if (checked && !login.accepted) {
    AddErrorMessage(page, 200, 1, "%s <a href='/'>Back to the login form</a>",
                    KVX_HtmlText(KVX_AccountCheck::RefusalText(login.refusal, (login.waitMs + 999) / 1000).c_str())
                        .c_str());
    return 1;
  }
  if (!checked) {
    AddErrorMessage(page, 200, 1, "%s", incorrect);
    return 1;
  }
  uint32_t sessionError = 0;
  if (!StartSession(webData, login, userName, &sessionError)) {
    if (sessionError == EBUSY) {
      KVX_REPORT(KVX_LEVEL_WARNING, "Web login of %s@%s refused: the session table is full", userName,
                 request->GetSource());
      AddErrorMessage(page, 200, 1, "Too many users are logged in. Try again when one has logged out.");
    } else {
      AddErrorMessage(page, 200, 1, "Cannot start a session.");
    }
    return 1;
  }
  KVX_RefusalLog::Server()->NoteAccepted(KVX_LoginBackoff::AddressKey(request->GetSource()), userName,
                                         std::string("Web login: ") + userName + "@" + request->GetSource());
  page->RedirectTo("status?sid=%s", SessionParam(webData).c_str());
  return 1;
}

int KVX_SizeWebSrv::Logout(tagKVX_HTTP_WEB_DATA* webData) {
  if (!VerifyPostToken(webData, nullptr, 1)) return 1;
  EndSession(webData);
  webData->response->page.RedirectTo("/");
  return 1;
}

// ---- status pages

void KVX_SizeWebSrv::TakeCommandRows(int withInputs, std::vector<tagKVX_WEB_CMD_ROW>* rows, uint32_t* listStatus) {
  rows->clear();
  std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
  KVX_SizeCommandList* commands = m_user->GetCommandList();
  *listStatus = commands->GetCommandsStatus();
  rows->resize(commands->Count());
  size_t index = 0;
  for (auto* item = commands->GetHead(); item != nullptr && index < rows->size(); item = item->GetNext(), ++index) {
    KVX_SizeCommand* command = item->GetPayload();
    tagKVX_WEB_CMD_ROW& row = (*rows)[index];
    row.id = command->GetId();
    row.name = command->GetName();
    BuildCommandStatus(command, &row.status);
    // The folders as the command's one-line description joins them.
    if (withInputs)
      for (auto* input = command->GetInputs()->GetHead(); input != nullptr; input = input->GetNext()) {
        if (!row.inputs.empty()) row.inputs.append("; ");
        if (input->GetName() != nullptr) row.inputs.append(input->GetName());
      }
  }
}

std::vector<std::pair<std::string, std::string>> KVX_SizeWebSrv::TakeSetAside(const char* list) {
  std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
  return m_user->GetSetAside().Held(list);
}

std::string KVX_SizeWebSrv::SetAsideTable(const std::vector<std::pair<std::string, std::string>>& held,
                                          const char* noun) {
  if (held.empty()) return std::string();
  std::string html = "<table class='set_aside' id='set_aside'><tr><th width=220>";
  html.append(noun).append("</th><th width=100>Status</th><th>Why</th></tr>");
  for (size_t index = 0; index < held.size(); ++index) {
    html.append("<tr class='").append(KVX_WebRowClass(index, held.size(), "nr")).append("'><td>");
    html.append(KVX_HtmlName(held[index].first.c_str())).append("</td><td>Set aside</td><td>");
    html.append(KVX_HtmlText(("Set aside at the server's start: " + held[index].second +
                              ". It stays in the server's profile as it was stored, not in use.")
                                 .c_str()));
    html.append("</td></tr>");
  }
  html.append("</table>");
  return html;
}

void KVX_SizeWebSrv::AddCommandRow(std::string* out, const tagKVX_WEB_CMD_ROW& row, size_t index, size_t count,
                                   const std::string& sid, const std::string& token, int links) {
  const tagKVX_WEB_CMD_STATUS& status = row.status;
  const std::string id = std::to_string(row.id);
  const bool first = index == 0;
  const char* w28 = first ? " width=28" : "";
  const char* w140 = first ? " width=140" : "";
  const char* w100 = first ? " width=100" : "";
  // The status shows whole: "Completed With Errors" is its longest.
  const char* w160 = first ? " width=160" : "";
  const char* w80 = first ? " width=80" : "";
  const char* w64 = first ? " width=64" : "";
  // Appended piece by piece: this is the page polled most, and a printf of
  // every row costs it more than the rest of the request. The row reads
  // "<tr cid='%lu' class='%s'><td style='text-align: center;'%s><img align=top
  // src='%s'></td><td>%s</td><td%s>%s</td>..." with the cells in order: icon,
  // name (a link to the command page), folders, status, files, space,
  // errors, tools.
  std::string& html = *out;
  html.append("<tr cid='").append(id).append("' class='").append(KVX_WebRowClass(index, count, "nr"));
  html.append("'><td style='text-align: center;'").append(w28).append("><img align=top src='");
  html.append(status.icon).append("'></td>");
  html.append("<td>");
  if (links) html.append("<a href='command?sid=").append(sid).append("&cid=").append(id).append("'>");
  html.append(KVX_HtmlName(ShortName(row.name.c_str(), kStatusNameChars).c_str()));
  html.append(links ? "</a></td>" : "</td>");
  html.append("<td").append(w140).append(">");
  html.append(KVX_HtmlName(ShortName(row.inputs.c_str(), kStatusInputChars).c_str())).append("</td>");
  html.append("<td").append(w160).append(">").append(status.statusName).append("</td>");
  html.append("<td").append(w80).append(">").append(std::to_string(status.files)).append("</td>");
  html.append("<td").append(w100).append(">").append(SizeText(status.space)).append("</td>");
  html.append("<td").append(w64).append(">").append(std::to_string(status.errors)).append("</td>");
  html.append("<td").append(w64).append(">");
  if (!links) {
    html.append("</td></tr>");
    return;
  }
  // Tools: start or stop (the link carries the form token), edit, delete.
  html.append("<a id='ctrl_").append(id).append("' href='").append(status.active ? "stop_command" : "start_command");
  html.append("?sid=").append(sid).append("&cid=").append(id).append("&token=").append(token);
  html.append("' title='Start/Stop Command'><img align=top src='resources/");
  html.append(status.active ? "stop_16px.png" : "start_16px.png").append("'></a>");
  html.append("<a href='edit_command?sid=").append(sid).append("&cid=").append(id);
  html.append("' title='Edit Command'><img align=top src='resources/options_16px.png'></a>");
  html.append("<a href='delete_command?sid=").append(sid).append("&cid=").append(id);
  html.append("' title='Delete Command'><img align=top src='resources/delete_16px.png'></a>");
  html.append("</td></tr>");
}

int KVX_SizeWebSrv::ShowStatus(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  page->AddScript("resources/commands.js", "text/javascript");
  page->SetBodyTags("data-onload='scheduleCommandsUpdate'");
  if (!page->OpenPage(nullptr)) return 0;
  const std::string sid = SessionParam(webData);
  const std::string token = PostToken(webData);
  WriteHeader(webData, token);
  // A login without a server account gets what the control port gives it:
  // names, states and totals; no folders, and no way to the pages it may
  // not open.
  const int account = MayOpen(webData, "command");
  std::vector<tagKVX_WEB_CMD_ROW> rows;
  uint32_t listStatus = 0;
  TakeCommandRows(account, &rows, &listStatus);
  page->AddString("<div style='margin-top: 100px;' class='caption' id='commands_status' cstatus='%" PRIu32
                  "' sid='%s'>%s Status</div>",
                  listStatus, sid.c_str(), KVX_HtmlText(m_config->GetProductName()).c_str());
  const std::string& untold = m_ctrl->GetLocalUsersUntold();
  if (!untold.empty() && MayOpen(webData, "settings"))
    AddInfoMessage(page, 10, 0,
                   KVX_HtmlText(("Local users cannot be told apart: " + untold +
                                 ". Every local user's connection counts as one unknown local user, the "
                                 "administrator's too.").c_str())
                       .c_str());
  // After the commands in use, those the start set aside: named, with why.
  const std::string setAside = SetAsideTable(TakeSetAside(KVX_KEY_COMMAND_LIST), "Command");
  if (rows.empty()) {
    if (setAside.empty()) AddInfoMessage(page, 20, 0, "No disk space analysis commands configured.");
  } else {
    page->AddText("<table class='commands_header'><tr><th width=28></th><th>Command</th><th width=140>Directories"
                  "</th><th width=160>Status</th><th width=80>Files</th><th width=100>Disk Space</th>"
                  "<th width=64>Errors</th><th width=80>Tools</th></tr></table>");
    std::string html = "<div class='commands'><table class='commands' id='commands_table'>";
    html.reserve(rows.size() * 1024 + 128);
    for (size_t index = 0; index < rows.size(); ++index)
      AddCommandRow(&html, rows[index], index, rows.size(), sid, token, account);
    html.append("</table></div>");
    page->AddText(html.c_str());
  }
  if (!setAside.empty()) page->AddText(setAside.c_str());
  if (account)
    page->AddString("<div class='toolbar'><a class='button' href='analyze?sid=%s'>Analyze</a>"
                    "<a class='button' href='add_command?sid=%s'>Add Command</a>"
                    "<a class='button' href='periodic_jobs?sid=%s&ref=status'>Schedule</a>"
                    "<a class='button' href='view_reports?sid=%s'>Reports</a>"
                    "<a class='button' href='start_all_commands?sid=%s'>Start All</a>"
                    "<a class='button' href='stop_all_commands?sid=%s'>Stop All</a></div>",
                    sid.c_str(), sid.c_str(), sid.c_str(), sid.c_str(), sid.c_str(), sid.c_str());
  AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrv::GetCommandsXml(tagKVX_HTTP_WEB_DATA* webData) {
  tagKVX_HTTP_RESPONSE* response = webData->response;
  std::vector<tagKVX_WEB_CMD_ROW> rows;
  uint32_t listStatus = 0;
  TakeCommandRows(0, &rows, &listStatus);
  std::string xml = "<commands stime='" + KVX_XmlText(Now().c_str()) + "' ccount='" + std::to_string(rows.size()) +
                    "' cstatus='" + std::to_string(listStatus) + "'>\n";
  for (const tagKVX_WEB_CMD_ROW& row : rows) {
    const tagKVX_WEB_CMD_STATUS& status = row.status;
    xml += "<command id='" + std::to_string(row.id) + "' name='" + KVX_XmlText(row.name.c_str()) + "' tid='" +
           std::to_string(status.taskId) + "' tstatus='" + std::to_string(status.status) + "' icon='" +
           KVX_XmlText(status.icon) + "' space='" + KVX_XmlText(SizeText(status.space).c_str()) + "' files='" +
           std::to_string(status.files) + "' errors='" + std::to_string(status.errors) + "'>" +
           KVX_XmlText(status.statusName) + "</command>\n";
  }
  xml += "</commands>\n";
  response->kind = KVX_HTTP_RESPONSE_DATA;
  response->data.SetContentType("text/xml");
  response->feed = 1;
  return response->data.SetData(xml.data(), xml.size());
}

int KVX_SizeWebSrv::ShowCommand(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t commandId = 0;
  std::string name;
  tagKVX_WEB_CMD_STATUS status;
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    KVX_SizeCommand* command = FindUrlCommand(webData, &commandId);
    if (command != nullptr) {
      found = true;
      name = command->GetName();
      BuildCommandStatus(command, &status);
    }
  }
  if (!found) {
    NotePeerRefusal(webData, "command", "no command of id " + std::to_string(commandId));
    AddErrorMessage(page, 200, 1, "Invalid command ID - %" PRIu32, commandId);
    return 1;
  }
  page->AddScript("resources/command_status.js", "text/javascript");
  page->SetBodyTags("data-onload='scheduleCommandStatusUpdate'");
  if (!page->OpenPage(name.c_str())) return 0;
  const std::string sid = SessionParam(webData);
  const std::string token = PostToken(webData);
  WriteHeader(webData, token);
  const char* picture = status.status == KVX_TASK_RUNNING   ? "active_64px.gif"
                        : status.status == KVX_TASK_PENDING ? "pending_64px.gif"
                                                            : "quorvella_64px.png";
  page->AddString("<table class='command_status' style='margin-top: 100px;'><tr><th title='%s'>%s</th></tr><tr><td>",
                  KVX_HtmlAttr(KVX_VisibleText(name.c_str()).c_str()).c_str(),
                  KVX_HtmlName(ShortName(name.c_str(), kCommandNameChars).c_str()).c_str());
  page->AddString("<table id='command' class='command_status_data' cid='%" PRIu32 "'><tr><td>", commandId);
  page->AddString("<table id='status'>");
  page->AddString("<tr><td class='label'>Status:</td><td id='status_name'>%s</td></tr>", status.statusName);
  page->AddString("<tr><td class='label'>Total Files:</td><td id='status_files'>%" PRIu32 "</td></tr>", status.files);
  page->AddString("<tr><td class='label'>Disk Space:</td><td id='status_space'>%s</td></tr>",
                  SizeText(status.space).c_str());
  page->AddString("<tr><td class='label'>Errors:</td><td id='status_errors'>%" PRIu32 "</td></tr>", status.errors);
  page->AddString("</table></td>");
  page->AddString("<td width=100><center><img id='status_picture' src='resources/%s'></center></td>", picture);
  page->AddString("</tr></table></td></tr></table>");
  page->AddString("<div class='toolbar'>");
  page->AddString("<a class='button' href='start_command?sid=%s&cid=%" PRIu32 "&token=%s'>Start</a>", sid.c_str(),
                  commandId, token.c_str());
  page->AddString("<a class='button' href='stop_command?sid=%s&cid=%" PRIu32 "'>Stop</a>", sid.c_str(), commandId);
  page->AddString("<a class='button' href='command_results?sid=%s&cid=%" PRIu32 "'>View Results</a>", sid.c_str(),
                  commandId);
  page->AddString("<a class='button' href='command_errors?sid=%s&cid=%" PRIu32 "'>Errors</a>", sid.c_str(),
                  commandId);
  page->AddString("<a class='button' href='status?sid=%s'>Close</a>", sid.c_str());
  page->AddString("</div>");
  AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrv::GetCommandStatusXml(tagKVX_HTTP_WEB_DATA* webData) {
  tagKVX_HTTP_RESPONSE* response = webData->response;
  uint32_t commandId = 0;
  if (!GetUrlNumber(webData, "cid", &commandId)) return 0;
  tagKVX_WEB_CMD_STATUS status;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    KVX_SizeCommand* command = FindCommand(commandId);
    if (command == nullptr) return 0;
    BuildCommandStatus(command, &status);
  }
  const std::string xml = "<command cid='" + std::to_string(commandId) + "' stime='" + KVX_XmlText(Now().c_str()) +
                          "' tstatus='" + std::to_string(status.status) + "' files='" +
                          std::to_string(status.files) + "' space='" + KVX_XmlText(SizeText(status.space).c_str()) +
                          "' errors='" + std::to_string(status.errors) + "'>" + KVX_XmlText(status.statusName) +
                          "</command>\n";
  response->kind = KVX_HTTP_RESPONSE_DATA;
  response->data.SetContentType("text/xml");
  response->feed = 1;
  return response->data.SetData(xml.data(), xml.size());
}

// ---- file routes

namespace {

// Why a file route refuses what is at a name, as its page says it (the log
// names what is there).
constexpr char kNotOwnFile[] = "what is at that name is not a regular file of the server's own.";
// After a folder's refusal.
constexpr char kFolderRule[] = ". The server sends files only from a folder no other user may change.";

}  // namespace

int KVX_SizeWebSrv::FileRouteMessage(tagKVX_HTTP_WEB_DATA* webData, const std::string& html) {
  KVX_HttpPage* page = &webData->response->page;
  page->Reset();
  // The page lies under "/resources/" or "/reports/": the header's links and
  // the button are taken from the root.
  page->AddHeadData("<base href='/'>");
  // A name refused before the session was looked at: a browser still logged
  // in keeps its menu and goes back to its own pages.
  if (!webData->sessionFlag) FindSessionByCookie(webData, nullptr);
  if (!page->OpenPage(nullptr)) return 0;
  AddPageHeader(webData);
  page->SetHeader(1);
  page->AddString("<div class='error_message' style='margin-top: 200px;'><p>%s</p>"
                  "<p class='message_buttons'><a class='button' href='%s'>OK</a></p></div>",
                  html.c_str(), KVX_HtmlAttr(MessageReturn(webData).c_str()).c_str());
  AddPageFooter(webData);
  page->SetFooter(1);
  return 1;
}

int KVX_SizeWebSrv::SendResource(tagKVX_HTTP_WEB_DATA* webData, const char* rest) {
  tagKVX_HTTP_RESPONSE* response = webData->response;
  char name[KVX_NAME_SIZE + 1];
  uint32_t position = 0;
  if (rest == nullptr || !KVX_GetToken2(rest, &position, name, sizeof(name), '/'))
    return FileRouteMessage(webData, "Invalid HTTP Resource Name");
  if (!KVX_HttpIsSafeFileName(name)) return FileRouteMessage(webData, "Resource does not exist");
  if (SendAsset(response, name)) return 1;

  // Not built in: a file a page wrote for its browser. The session and the
  // permission come first, so a missing file and one of someone else's
  // answer alike.
  int missing = 0;
  if (!FindSessionByCookie(webData, &missing))
    return FileRouteMessage(webData, missing ? "Session ID is missing." : "Session ID is invalid.");
  // A file holding what only some accounts may see goes only to them; a
  // login without a server account sees none. To the others it answers as
  // a missing file does, so they cannot tell whether it is there; the log
  // keeps the refusal.
  const uint32_t needed = DownloadPermissions(name) & ~webData->session.permissions;
  // A file a page wrote for one session goes only to that session.
  const int others = IsOtherSessionsFile(name, webData);
  if (!HasServerAccount(webData->session) || needed != 0 || others) {
    // A refusal as on the other doors, not a server error.
    const char* address = webData->request != nullptr ? webData->request->GetSource() : "";
    std::string line = "Download of ";
    line.append(name).append(" refused: user \"");
    for (const char* c = webData->session.userName; *c != 0; ++c)
      line.push_back(static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c);
    line.append("\" from ").append(address);
    if (others && needed == 0 && HasServerAccount(webData->session))
      line.append(": the file was saved by another session.");
    else
      line.append(" lacks the permission '")
          .append(needed != 0 ? KVP_GetUserPermissionName(LowestBit(needed)) : kServerAccount)
          .append("'.");
    KVX_RefusalLog::Server()->Note("download", KVX_LoginBackoff::AddressKey(address), line);
    return FileRouteMessage(webData, "Resource does not exist");
  }
  // The folder as the store judges its own, now; then only a file the pages
  // wrote there, while it is the one they wrote.
  char folder[KVX_PATH_SIZE];
  std::string why;
  if (!GetDownloadsFolder(folder, sizeof(folder), &why))
    return FileRouteMessage(webData, "Download of " + KVX_HtmlText(name) + " refused: " + KVX_HtmlText(why.c_str()) +
                                         kFolderRule);
  const std::string path = std::string(folder) + "/" + name;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return FileRouteMessage(webData, "Resource does not exist");
  const char* dot = strrchr(name, '.');
  if (dot == nullptr || dot[1] == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unknown HTTP resource file - %s", name);
    return 0;
  }
  char extension[KVX_NAME_SIZE];
  KVX_StrnCpy(extension, dot + 1, sizeof(extension));
  KVX_StrToUpper(extension);
  const int attachment = strcmp(extension, "TXT") == 0 || strcmp(extension, "QVX") == 0 ? 1 : 0;
  const std::shared_ptr<KVX_WebDocuments> downloads = m_downloads;
  const std::string wanted = name;
  int notMade = 0;
  auto made = [&downloads, &wanted, &notMade](const struct stat& file) {
    if (downloads->IsMade(wanted, file)) return 1;
    notMade = 1;
    return 0;
  };
  if (SendFolderFile(response, folder, name, attachment, made)) {
    if (attachment) response->data.SetContentType("application/octet-stream");
    return 1;
  }
  std::string what;
  if (notMade && downloads->WasMade(wanted))
    return FileRouteMessage(webData, KVX_HtmlText(name) + " was replaced since this server saved it: save it again "
                                                          "to download it.");
  if (notMade)
    return FileRouteMessage(webData, KVX_HtmlText(name) + " was not saved by this server since it started: save it "
                                                          "again to download it.");
  if (!KVX_CheckStoreName(path.c_str(), &what)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::SendResource: download refused - %s %s", path.c_str(), what.c_str());
    return FileRouteMessage(webData, "Download of " + KVX_HtmlText(name) + " refused: " + kNotOwnFile);
  }
  return FileRouteMessage(webData, "Resource does not exist");
}

int KVX_SizeWebSrv::SendReportFile(tagKVX_HTTP_WEB_DATA* webData, const char* rest) {
  tagKVX_HTTP_RESPONSE* response = webData->response;
  char name[KVX_NAME_SIZE + 1];
  uint32_t position = 0;
  if (rest == nullptr || !KVX_GetToken2(rest, &position, name, sizeof(name), '/'))
    return FileRouteMessage(webData, "Invalid HTTP Resource Name");
  int missing = 0;
  if (!FindSessionByCookie(webData, &missing))
    return FileRouteMessage(webData, missing ? "Session ID is missing." : "Session ID is invalid.");
  if ((webData->session.permissions & KVP_PERMISSION_READ_REPORTS) == 0) {
    DenyPermission(webData, KVP_GetUserPermissionName(KVP_PERMISSION_READ_REPORTS));
    return FileRouteMessage(webData, "Permission to '" +
                                         KVX_HtmlText(KVP_GetUserPermissionName(KVP_PERMISSION_READ_REPORTS)) +
                                         "' has been denied.");
  }
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    folder = m_user->GetReportsDirectory();
  }
  // Only the store's listed report files and the documents this web
  // interface wrote are served from the reports folder, each judged as the
  // store judges its reads (its folder one the store may save in now, the
  // file the server user's own regular file), then by the descriptor sent.
  const std::string path = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
  uint32_t reportId = 0;
  std::string listed;
  const int safe = KVX_HttpIsSafeFileName(name);
  if (safe && KVX_SizeReportIndex::ParseReportFileName(name, &reportId)) {
    KVX_SizeReportManager::Guard guard = m_reportManager->GetGuard();
    KVX_SizeReportInfo* record = nullptr;
    if (m_reportManager->GetReportInfo(0, reportId, &record) && record != nullptr)
      listed = m_reportManager->GetReportIndex()->GetReportFilePath(record);
  }
  // A report file is served only under the name its record gives it.
  const int isReport = !listed.empty() && listed == path;
  const int isDocument = !isReport && safe && KVX_IsWebExportFileName(name, m_config->GetReportFilePrefix());
  const std::string shown = KVX_HtmlText(name);
  struct stat info;
  if (!isReport && !isDocument) {
    // Not a name this route serves; one that is there is said to be refused.
    if (!safe || lstat(path.c_str(), &info) != 0) return FileRouteMessage(webData, "Report file does not exist");
    return FileRouteMessage(webData, "Report file " + shown + " refused: the report store lists no report under "
                                                              "this name, and the web pages did not save it.");
  }
  std::string why;
  uint32_t error = 0;
  if (!KVX_SizeReportManager::IsOwnStoreFile("SendReportFile", path.c_str(), &error, &why))
    return FileRouteMessage(webData, "Report file " + shown + " refused: " +
                                         (error == KVX_ERR_FOLDER_REFUSED ? KVX_HtmlText(why.c_str()) + kFolderRule
                                                                          : std::string(kNotOwnFile)));
  const std::shared_ptr<KVX_WebDocuments> documents = m_documents;
  const std::string wanted = name;
  int notMade = 0;
  auto made = [&documents, &wanted, &notMade](const struct stat& file) {
    if (documents->IsMade(wanted, file)) return 1;
    notMade = 1;
    return 0;
  };
  if (SendFolderFile(response, folder.c_str(), name, 0,
                     isDocument ? std::function<int(const struct stat&)>(made) : nullptr))
    return 1;
  if (notMade && documents->WasMade(wanted))
    return FileRouteMessage(webData, "Report file " + shown + " was replaced since this server saved it: save the "
                                                              "report again to download it.");
  if (notMade)
    return FileRouteMessage(webData, "Report file " + shown + " was not saved by this server since it started: "
                                                              "save the report again to download it.");
  if (lstat(path.c_str(), &info) != 0) return FileRouteMessage(webData, "Report file does not exist");
  return FileRouteMessage(webData, "Report file " + shown + " refused: " + kNotOwnFile);
}
