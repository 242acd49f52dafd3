/*
 * Answers the web requests that start and stop analysis commands and that show or save the errors
 * of a command's last run. Handlers look up the command and its task under the state lock, copy
 * out the ids and names they need, and let the lock go before Request posts to the task manager
 * and waits. The stop pages and the start-all page answer a GET with a form and act on the POST
 * that carries its token. The error pages work on a private copy of the log, filled by
 * CopyCommandErrors. A handler returns 1 once a page or redirect is set, and 0 when the page
 * cannot be opened.
 */
#include "libqvcore/web/KVX_SizeWebSrvCmds.h"

#include <charconv>
#include <cinttypes>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTask.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"

namespace {

// Characters of a name and of the input description on the start form.
constexpr uint32_t kStartNameChars = 40;
constexpr uint32_t kStartInputChars = 40;

// Narrower than IsActive: an idle or pending task does not count, so the start handlers still post
// a start for a command whose task is only waiting.
bool IsRunning(int status) { return status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED; }

// Takes in tasks that have not begun yet, so StopCommand can also cancel one that is still
// waiting, and CopyTaskErrors reads the live log for it.
bool IsActive(int status) {
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

// Returns plain text, not HTML. Callers shorten first and escape the result afterwards; the other
// way round, the cut could fall inside an entity such as &amp; and the limit would count escape
// characters.
std::string ShortText(const char* text, uint32_t chars) {
  char out[KVX_PATH_SIZE];
  KVX_BuildShortName(text, chars, out, sizeof(out));
  return out;
}

// The errors of a task as its process log's stored form: the live log while
// the run goes on, the log it kept once finished. The state lock is held.
int CopyTaskErrors(KVX_SizeTask* task, KVX_ConfigObj* out) {
  // The live log belongs to the task's size manager and may still grow, so it is serialized into
  // the caller's object while the lock is held rather than handed out by pointer.
  if (IsActive(task->GetStatus())) return task->GetSizeManager()->GetProcessLog()->Serialize(out);
  *out = *task->GetKeptProcessLog();
  return 1;
}

// Counts the direct children that are nodes named exactly "Operation". Nested nodes are not
// visited, and a plain field of that name is passed over: two such nodes beside one such field
// give 2, an empty log gives 0.
uint32_t CountOperations(const KVX_ConfigObj& log) {
  uint32_t count = 0;
  for (KVX_Field* field = log.GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE && strcmp(field->GetName(), "Operation") == 0) ++count;
  return count;
}

}  // namespace

// Turns the asynchronous task manager into a call with an outcome. The checks run in order, so the
// result tells how far the request got: no record, not posted, no answer in time, answered with a
// result other than 1, or done.
KVX_SizeWebSrvCmds::RequestEnd KVX_SizeWebSrvCmds::Request(uint32_t code, uint32_t value, int startNow,
                                                           uint32_t waitMs) {
  KVX_SizeTaskManager* manager = m_web.GetTaskManager();
  // Shared ownership lets the record outlast this call: after a timeout the function returns while
  // the task manager may still have an answer to write into it.
  std::shared_ptr<KVX_SizeTaskData> record;
  if (manager == nullptr || !manager->GetTaskData(0, &record)) return kNoRecord;
  // Must be set before SendCommand, since from then on the task manager may already be reading the
  // record on its own thread.
  record->SetStartNow(startNow);
  if (!manager->SendCommand(code, value, record)) return kNotPosted;
  // A late answer lands in this record, which nobody reads again.
  if (m_web.WaitTask(record.get(), waitMs) != KVX_WAIT_OK) return kTimedOut;
  // The result means something only after a wait that ended with KVX_WAIT_OK, so this test has to
  // stay behind the wait.
  if (record->GetResult() != 1) return kFailed;
  return kDone;
}

// Returns 1 because the error page is the finished answer; handlers pass this value straight on as
// their own. prefix is printed through %s, so a percent sign in it is not taken as a format.
int KVX_SizeWebSrvCmds::InvalidCommand(tagKVX_HTTP_WEB_DATA* webData, const char* prefix, uint32_t commandId) {
  m_web.AddErrorMessage(&webData->response->page, 200, 1, "%sInvalid command ID - %" PRIu32, prefix, commandId);
  return 1;
}

// ---- start and stop

int KVX_SizeWebSrvCmds::StartCommand(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  // A link that changes something carries the form token.
  if (!m_web.VerifyPostToken(webData, nullptr, 1)) return 1;
  // FindUrlCommand fills this in, and it is used even when no command is found, to name the
  // requested id in the error page.
  uint32_t commandId = 0;
  const std::string sid = m_web.SessionParam(webData);
  std::string name;
  {
    // The block ends the lock before Request is called. Kept over the wait, it would hold up other
    // users of the state for as long as KVX_TASK_WAIT_LONG.
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
    if (command == nullptr) return InvalidCommand(webData, "KVX_SizeWebSrv::StartCommand: ", commandId);
    KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
    // A command already running or paused is not started a second time; the browser goes to the
    // same page as after a successful start.
    if (task != nullptr && IsRunning(task->GetStatus())) {
      page->RedirectTo("command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
      return 1;
    }
    // Copied because the command pointer may be used only under the lock, while the failure
    // message below is built after it is released.
    name = command->GetName();
  }
  switch (Request(KVX_TASK_CMD_START, commandId, 0, KVX_TASK_WAIT_LONG)) {
    case kDone:
      page->RedirectTo("command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
      return 1;
    case kNoRecord:
      m_web.AddErrorMessage(page, 200, 1, "KVX_SizeWebSrv::StartCommand: Cannot get task data for command - %" PRIu32,
                            commandId);
      return 1;
    // kNotPosted, kFailed and kTimedOut share this message. The text is placed in the page as
    // HTML, which is how SaveCommandErrors can pass a link through the same call, so the name has
    // to be escaped here.
    default:
      m_web.AddMessage(page, 200, "error_message", ("status?sid=" + sid).c_str(), "Cannot Start Command - %s",
                       KVX_HtmlText(name.c_str()).c_str());
      return 1;
  }
}

int KVX_SizeWebSrvCmds::StopCommand(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t commandId = 0;
  const std::string sid = m_web.SessionParam(webData);
  // KVX_NO_ID stands for nothing to stop. A stop is addressed to the task's id, unlike a start,
  // which carries the command's id.
  uint32_t taskId = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_SizeCommand* command = m_web.FindUrlCommand(webData, &commandId);
    if (command == nullptr) return InvalidCommand(webData, "", commandId);
    KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
    if (task != nullptr && IsActive(task->GetStatus())) taskId = task->GetTaskId();
  }
  // Tested for GET and POST alike, so a run that finishes while the confirmation page is open ends
  // in a plain redirect when Yes is pressed, not in an error.
  if (taskId == KVX_NO_ID) {
    page->RedirectTo("command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
    return 1;
  }
  // A GET changes nothing; it shows the question, and its form posts back to the same address with
  // the session, the command id and the token.
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    if (!page->OpenPage("Stop Command")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<form method='POST' action='stop_command?sid=%s&cid=%" PRIu32 "'>", sid.c_str(), commandId);
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                    "<p><b>Operation In Progress!</b></p><p>Are you sure you would like to stop the operation?</p>"
                    "</div>");
    page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                    "<input type=button value='No' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  // A failed check has already built its page, hence the plain return 1. The last argument is 0
  // for posted forms and 1 in the handlers reached through a link, such as StartCommand.
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  // A stop is answered at once; a task manager busy past the short wait is
  // said, with what it does.
  switch (Request(KVX_TASK_CMD_STOP, taskId, 0, KVX_TASK_WAIT_SHORT)) {
    case kDone:
      page->RedirectTo("command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
      return 1;
    case kNoRecord:
      m_web.AddErrorMessage(page, 200, 1, "Cannot get WebSrv task data for command - %" PRIu32, commandId);
      return 1;
    // Kept apart from a failure because the request has been posted and can still be carried out
    // after this page is sent.
    case kTimedOut:
      m_web.AddErrorMessage(page, 200, 1, "The stop is queued: the server's task manager is %s.",
                            KVX_HtmlText(m_web.GetTaskManager()->GetActivity().c_str()).c_str());
      return 1;
    default:
      m_web.AddErrorMessage(page, 200, 1, "Cannot Stop Task: %" PRIu32, taskId);
      return 1;
  }
}

int KVX_SizeWebSrvCmds::StartAllCommands(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  std::mutex* state = m_web.GetCtrl()->GetStateLock();
  if (request->GetMethod() == KVX_HTTP_GET) {
    // Held while the whole form is built, since the loop walks the live command list and reads
    // names and inputs through its pointers.
    std::lock_guard<std::mutex> hold(*state);
    KVX_SizeCommandList* commands = m_web.GetUserConfig()->GetCommandList();
    const size_t count = commands->Count();
    if (count == 0) {
      m_web.AddInfoMessage(page, 200, 1, "No disk space analysis commands configured.");
      return 1;
    }
    if (!page->OpenPage("Start All Commands")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<form method='POST' action='start_all_commands?sid=%s'>", sid.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<div style='margin-top: 100px;' class='caption'>Select Commands to Start</div>");
    page->AddString("<table class='start_commands'><tr><th style='padding: 0px;' width=28></th>"
                    "<th width='320px;'>Command</th><th>Input Directories</th></tr>");
    size_t index = 0;
    for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
      KVX_SizeCommand* command = item->GetPayload();
      char inputs[KVX_PATH_SIZE];
      // Leaves a valid empty string should the description builder write nothing.
      inputs[0] = 0;
      KVP_Command::BuildInputDescription(command->GetInputs(), 0, inputs, sizeof(inputs));
      // The checkboxes share the name cid, so the browser sends one cid value per ticked row and
      // none for the others; GetPostValues collects them on the POST.
      page->AddString("<tr class='%s'><td style='text-align: center;'><input type='checkbox' class='senable' "
                      "name='cid' value='%" PRIu32 "' checked></td><td>%s</td><td>%s</td></tr>",
                      KVX_WebRowClass(index, count, "nr"), command->GetId(),
                      KVX_HtmlName(ShortText(command->GetName(), kStartNameChars).c_str()).c_str(),
                      KVX_HtmlName(ShortText(inputs, kStartInputChars).c_str()).c_str());
    }
    page->AddString("</table>");
    page->AddString("<div class='toolbar'><input type=submit value='Start'><select name='start_mode'>"
                    "<option value='0'>Execute Commands Sequentially</option>"
                    "<option value='1'>Execute Commands in Parallel</option></select>"
                    "<input type=button value='Cancel' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  {
    // Checked again because the last command may have been deleted since the form was shown.
    std::lock_guard<std::mutex> hold(*state);
    if (m_web.GetUserConfig()->GetCommandList()->Count() == 0) {
      m_web.AddInfoMessage(page, 200, 1, "No disk space analysis commands configured.");
      return 1;
    }
  }
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  // Stays 0, sequential, when the field is missing or does not begin with a number in range, as
  // from_chars then leaves the value untouched: "1" gives 1, "abc" gives 0.
  uint32_t startMode = 0;
  char mode[KVX_NAME_SIZE] = {};
  if (request->GetPostField("start_mode", mode, sizeof(mode), nullptr))
    std::from_chars(mode, mode + strlen(mode), startMode);
  std::vector<std::string> ids;
  if (!request->GetPostValues("cid", &ids) || ids.empty()) {
    m_web.AddErrorMessage(page, 200, 1, "Select at least one command to execute.");
    return 1;
  }
  for (const std::string& text : ids) {
    uint32_t commandId = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), commandId);
    // The whole text must be a number that fits 32 bits. "12" passes; "12a" stops before its end,
    // "" has no digits and 4294967296 is out of range, so these are skipped without a message.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) continue;
    std::string name;
    {
      // Taken anew for each id, because Request below must run without it. The command may be
      // deleted between two starts, so it is looked up again by id and skipped if gone.
      std::lock_guard<std::mutex> hold(*state);
      KVX_SizeCommand* command = m_web.FindCommand(commandId);
      if (command == nullptr) continue;
      KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
      if (task != nullptr && IsRunning(task->GetStatus())) continue;
      name = command->GetName();
    }
    // Starts are posted one by one, each waiting for its answer, and the first that is not done
    // ends the loop. With ids 3, 5 and 7, if 5 fails, 3 stays started and 7 is not posted.
    if (Request(KVX_TASK_CMD_START, commandId, startMode != 0 ? 1 : 0, KVX_TASK_WAIT_LONG) != kDone) {
      m_web.AddMessage(page, 200, "error_message", ("status?sid=" + sid).c_str(), "Cannot Start Command - %s",
                       KVX_HtmlText(name.c_str()).c_str());
      return 1;
    }
  }
  page->RedirectTo("status?sid=%s", sid.c_str());
  return 1;
}

int KVX_SizeWebSrvCmds::StopAllCommands(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    if (m_web.GetUserConfig()->GetCommandList()->Count() == 0) {
      m_web.AddInfoMessage(page, 200, 1, "No disk space analysis commands configured.");
      return 1;
    }
  }
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    if (!page->OpenPage("Stop All Commands")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<form method='POST' action='stop_all_commands?sid=%s'>", sid.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                    "<p><b>Warning</b>: All running commands will be canceled.</p>"
                    "<p>Are you sure you would like to stop all commands?</p></div>");
    page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                    "<input type=button value='No' data-back></div></form>");
    m_web.AddPageFooter(webData);
    return 1;
  }
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  // KVX_NO_ID is passed because the request names no single task. Whether something is running is
  // not tested beforehand; the task manager's answer decides.
  switch (Request(KVX_TASK_CMD_STOP_ALL, KVX_NO_ID, 0, KVX_TASK_WAIT_SHORT)) {
    case kDone:
      page->RedirectTo("status?sid=%s", sid.c_str());
      return 1;
    case kNoRecord:
      m_web.AddErrorMessage(page, 200, 1, "Cannot get task data");
      return 1;
    default:
      m_web.AddErrorMessage(page, 200, 1, "Cannot stop running tasks");
      return 1;
  }
}

// ---- errors of the last run

int KVX_SizeWebSrvCmds::CopyCommandErrors(tagKVX_HTTP_WEB_DATA* webData, uint32_t* commandId, KVX_ConfigObj* errors) {
  // Set only when the command has no task but does have stored run errors. It carries the report
  // id out of the locked block, so the stored log is read with the lock released.
  uint32_t storedReport = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_SizeCommand* command = m_web.FindUrlCommand(webData, commandId);
    if (command == nullptr) return 0;
    KVX_SizeTask* task = m_web.GetTaskManager()->GetCommandTask(command);
    // Needed only as an output argument; the return value of GetStoredRunErrors makes the choice.
    uint32_t stored = 0;
    if (task != nullptr)
      CopyTaskErrors(task, errors);
    else if (m_web.GetTaskManager()->GetStoredRunErrors(command, &stored))
      storedReport = command->GetLastReportId();
  }
  // After a restart the errors of the last run are its stored report's.
  if (storedReport != KVX_NO_ID) m_web.GetTaskManager()->CopyStoredRunLog(storedReport, errors);
  // 1 says that the command exists, not that it had errors. With neither a task nor stored errors,
  // *errors stays as the caller made it, and callers must test for an empty log themselves.
  return 1;
}

int KVX_SizeWebSrvCmds::ShowCommandErrors(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t commandId = 0;
  const std::string sid = m_web.SessionParam(webData);
  KVX_ConfigObj errors("ProcessLog");
  if (!CopyCommandErrors(webData, &commandId, &errors)) return InvalidCommand(webData, "", commandId);
  const std::string back = "command?sid=" + sid + "&cid=" + std::to_string(commandId);
  // A log of this request's own, loaded from the copy, so the rows below can be written without
  // the state lock while the run goes on adding errors.
  KVX_ProcessLog log(m_web.GetConfig(), m_web.GetUserConfig());
  log.Deserialize(&errors);
  const size_t count = log.GetOperationList()->Count();
  if (count == 0) {
    m_web.AddMessage(page, 200, "info_message", back.c_str(), "No disk space analysis errors to display.");
    return 1;
  }
  if (!page->OpenPage("Disk Space Analysis Errors")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", "Disk Space Analysis Errors");
  // The headings are a table of their own, apart from the rows. The first row repeats the widths
  // 28, 100, 80 and 350 to keep the columns in line, so change both together.
  page->AddString("<table class='errors_header'><tr><th width=28></th><th width=100>Date</th><th width=80>Time</th>"
                  "<th width=350>Description</th><th>Name</th></tr></table>");
  page->AddString("<div class='errors'><table class='errors'>");
  size_t index = 0;
  for (auto* item = log.GetOperationList()->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
    const KVX_ProcessOp* op = item->GetPayload();
    const bool first = index == 0;
    page->AddString("<tr class='%s'><td style='text-align: center;'%s><img align=top src='resources/error_16px.png'>"
                    "</td><td%s>%s</td><td%s>%s</td><td%s>%s</td><td>%s</td></tr>",
                    KVX_WebRowClass(index, count, "mr"), first ? " width=28" : "", first ? " width=100" : "",
                    KVX_HtmlText(op->GetDate()).c_str(), first ? " width=80" : "", KVX_HtmlText(op->GetTime()).c_str(),
                    first ? " width=350" : "", KVX_HtmlText(op->GetDescription()).c_str(),
                    KVX_HtmlText(op->GetName()).c_str());
  }
  page->AddString("</table></div>");
  // The Save link carries the token because SaveCommandErrors checks it on a link as well.
  page->AddString("<div class='toolbar'><a class='button' href='save_command_errors?sid=%s&cid=%" PRIu32
                  "&token=%s'>Save</a><a class='button' href='%s'>Close</a></div>",
                  sid.c_str(), commandId, m_web.PostToken(webData).c_str(), back.c_str());
  m_web.AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrvCmds::SaveCommandErrors(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  // A link that writes a file carries the form token.
  if (!m_web.VerifyPostToken(webData, nullptr, 1)) return 1;
  uint32_t commandId = 0;
  KVX_ConfigObj errors("ProcessLog");
  if (!CopyCommandErrors(webData, &commandId, &errors)) return InvalidCommand(webData, "", commandId);
  const std::string back = "command?sid=" + m_web.SessionParam(webData) + "&cid=" + std::to_string(commandId);
  // Counted on the stored form, before a log is built or a file name chosen, so an empty log leads
  // to a message and no file is written.
  if (CountOperations(errors) == 0) {
    m_web.AddMessage(page, 200, "info_message", back.c_str(), "No disk space analysis errors to save.");
    return 1;
  }
  KVX_ProcessLog log(m_web.GetConfig(), m_web.GetUserConfig());
  const std::string fileName = m_web.GetErrorsFileName(webData);
  // Stays empty when Deserialize fails, because SaveDownload is then not called; the message below
  // is worded without a reason in that case.
  std::string why;
  if (!log.Deserialize(&errors) ||
      !m_web.SaveDownload(fileName.c_str(), [&log](const char* path) { return log.SaveTextReport(path); }, &why)) {
    if (why.empty())
      m_web.AddErrorMessage(page, 200, 1, "Cannot save command errors log file.");
    else
      m_web.AddErrorMessage(page, 200, 1, "Cannot save command errors log file: %s", KVX_HtmlText(why.c_str()).c_str());
    return 1;
  }
  // The same name is used twice in the message with different escaping: as a quoted attribute
  // value in the href and as visible text.
  const std::string link = "resources/" + fileName;
  m_web.AddMessage(page, 200, "info_message", back.c_str(), "Download the errors log file: <a href='%s'>%s</a>",
                   KVX_HtmlAttr(link.c_str()).c_str(), KVX_HtmlText(fileName.c_str()).c_str());
  return 1;
}
