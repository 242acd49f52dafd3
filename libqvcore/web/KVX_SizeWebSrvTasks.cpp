/*
 * Keeps the list of background web tasks and serves the page and the XML that report on them.
 * AddWebTask prunes the list, then adds a new task under a fresh id tied to its owner; both views
 * look the task up by id and session, read its state, and mark it seen once its end has been
 * reported. That mark feeds back into the next pruning, which prefers to drop tasks already seen.
 * The list, owners, seen ids and next id share one lock, which the page code does not hold while
 * it talks to a task.
 */
#include "libqvcore/web/KVX_SizeWebSrvTasks.h"

#include <cinttypes>
#include <new>
#include <string>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_WebTask.h"

namespace {

// The wait ends on the task's stop, so the server never outlives it.
void StopTask(KVX_WebTask* task) {
  task->StopProcess();
  task->Wait(KVX_INFINITE);
}

}  // namespace

// The lock is held through every wait, and std::mutex is not recursive, so a task that is stopping
// must not call back into this list.
KVX_SizeWebSrvTasks::~KVX_SizeWebSrvTasks() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const std::shared_ptr<KVX_WebTask>& task : m_webTasks) StopTask(task.get());
}

// ---- the task list

int KVX_SizeWebSrvTasks::AddWebTask(uint32_t type, const char* owner, std::shared_ptr<KVX_WebTaskReport>* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A task that never ends must not keep the finished ones behind it. A
  // finished task whose user has not yet seen its end (the link to what it
  // saved) stays, up to kMaxTasks listed.
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 drops only finished tasks already seen, oldest first; pass 1 drops unseen finished
    // ones too, but only above kMaxTasks. If keep were 2 and the list held 5 (done), 6 (running),
    // 7 and 8 (done), all done ones seen, 5 and 7 would go. Running tasks are skipped in both
    // passes, so they can hold the list above either limit.
    const size_t keep = pass == 0 ? kKeptTasks : kMaxTasks;
    for (auto at = m_webTasks.begin(); at != m_webTasks.end() && m_webTasks.size() > keep;) {
      const uint32_t id = (*at)->GetId();
      if ((*at)->IsFinished() && (pass == 1 || m_seen.count(id) != 0)) {
        // Owner and seen mark go with the task, after which its id can no longer be found. A page
        // still holding the shared pointer keeps the object alive.
        m_seen.erase(id);
        m_owners.erase(id);
        at = m_webTasks.erase(at);
      } else {
        ++at;
      }
    }
  }
  if (type > KVX_WEB_TASK_LOAD_SQL) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::AddWebTask: invalid web task type - %" PRIu32, type);
    return 0;
  }
  std::shared_ptr<KVX_WebTaskReport> task;
  try {
    task = std::make_shared<KVX_WebTaskReport>(m_web.GetConfig(), m_web.GetUserConfig(), m_web.GetParams(),
                                               m_web.GetCtrl(), type);
  } catch (...) {
    task.reset();
  }
  if (!task || !task->IsValid()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::AddWebTask: cannot create KVX_WebTaskReport object");
    return 0;
  }
  try {
    // The id advances only after both inserts succeed. If push_back throws, the owner entry is
    // taken back and the next call uses the same id.
    m_owners[m_nextTaskId] = owner != nullptr ? owner : "";
    m_webTasks.push_back(task);
  } catch (...) {
    m_owners.erase(m_nextTaskId);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeWebSrv::AddWebTask: cannot create KVX_WebTaskReport object");
    return 0;
  }
  // Still under the lock, so no lookup can meet the listed task before it has its id.
  task->SetId(m_nextTaskId++);
  task->SetDocuments(m_web.GetDocuments());
  *out = std::move(task);
  return 1;
}

// Hands out a shared pointer, so the caller can use the task after the lock is released even if
// pruning removes it meanwhile.
int KVX_SizeWebSrvTasks::FindWebTask(uint32_t id, const char* owner, std::shared_ptr<KVX_WebTask>* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Another session's task answers as no task at all.
  auto started = m_owners.find(id);
  if (started == m_owners.end() || owner == nullptr || started->second != owner) return 0;
  for (const std::shared_ptr<KVX_WebTask>& task : m_webTasks)
    if (task->GetId() == id) {
      *out = task;
      return 1;
    }
  return 0;
}

void KVX_SizeWebSrvTasks::MarkSeen(uint32_t id) {
  std::lock_guard<std::mutex> hold(m_lock);
  try {
    m_seen.insert(id);
  } catch (...) {
    // Unmarked, the task is only kept longer.
  }
}

size_t KVX_SizeWebSrvTasks::GetWebTaskCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_webTasks.size();
}

// ---- pages

int KVX_SizeWebSrvTasks::ShowWebTask(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  uint32_t taskId = 0;
  std::shared_ptr<KVX_WebTask> task;
  if (!m_web.GetUrlNumber(webData, "wt", &taskId) || !FindWebTask(taskId, webData->session.id, &task)) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid web task ID - %" PRIu32, taskId);
    return 1;
  }
  page->AddScript("resources/wtask.js", "text/javascript");
  page->SetBodyTags("data-onload='scheduleWebTaskUpdate'");
  page->AddCssFile("resources/reports.css", "all");
  const std::string title = task->GetTitle();
  // Finished before its status is read: the page shows the end.
  const int finished = task->IsFinished();
  std::string text, link;
  task->GetStatus(&text, &link);
  // Uses the earlier reading on purpose: a task ending after GetStatus would otherwise be marked
  // seen though the page shows its old text, and could be pruned before its link was shown.
  if (finished) MarkSeen(taskId);
  const uint32_t status = task->GetTaskStatus();
  // Escaped before the link is wrapped around it; the result is markup and goes into the page as
  // it is.
  std::string statusString = KVX_HtmlText(text.c_str());
  if (!link.empty())
    statusString = "<a href='" + KVX_HtmlAttr(link.c_str()) + "'>" + statusString + "</a>";
  if (!page->OpenPage(title.c_str())) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption' id='wtask_status' sid='%s' wt='%" PRIu32
                  "'>%s</div>",
                  KVX_HtmlAttr(webData->sessionId).c_str(), taskId, KVX_HtmlText(title.c_str()).c_str());
  page->AddString("<div class='wtask'><p id='status_string'>%s</p>", statusString.c_str());
  // Any status other than idle, running or failed gets the completed image.
  page->AddString("<center><img align=top id='status_image' src='resources/%s'></center></div>",
                  status == KVX_WEB_TASK_IDLE || status == KVX_WEB_TASK_RUNNING ? "job_active.gif"
                  : status == KVX_WEB_TASK_FAILED                               ? "job_failed.png"
                                                                                : "job_completed.png");
  const uint32_t buttons = task->GetButtonCount(webData);
  if (buttons > 0) {
    page->AddString("<div class='toolbar'>");
    for (uint32_t index = 0; index < buttons; ++index) {
      std::string label, target;
      // A button the task declines is skipped, and the later ones still appear.
      if (!task->GetButton(webData, index, &label, &target)) continue;
      page->AddString("<input type='button' value='%s' data-go='%s'>",
                      KVX_HtmlAttr(label.c_str()).c_str(), KVX_HtmlAttr(target.c_str()).c_str());
    }
    page->AddString("</div>");
  }
  m_web.AddPageFooter(webData);
  return 1;
}

// Unlike the page, an unknown id or another session's task yields a plain 0 and leaves the
// response untouched.
int KVX_SizeWebSrvTasks::GetWebTaskStatusXml(tagKVX_HTTP_WEB_DATA* webData) {
  tagKVX_HTTP_RESPONSE* response = webData->response;
  uint32_t taskId = 0;
  std::shared_ptr<KVX_WebTask> task;
  if (!m_web.GetUrlNumber(webData, "wt", &taskId) || !FindWebTask(taskId, webData->session.id, &task)) return 0;
  // Read before the status, as in ShowWebTask, so a task is marked seen only when the text and
  // link sent were read after its end.
  const int finished = task->IsFinished();
  std::string text, link;
  task->GetStatus(&text, &link);
  if (finished) MarkSeen(taskId);
  char now[64];
  KVX_GetDateTimeStringEx(now, sizeof(now), "-", ":");
  const std::string xml = "<wtask stime='" + KVX_XmlText(now) + "' wt='" + std::to_string(taskId) + "' status='" +
                          std::to_string(task->GetTaskStatus()) + "' slink='" + KVX_XmlText(link.c_str()) + "'>" +
                          KVX_XmlText(text.c_str()) + "</wtask>\n";
  response->kind = KVX_HTTP_RESPONSE_DATA;
  response->data.SetContentType("text/xml");
  response->feed = 1;
  return response->data.SetData(xml.data(), xml.size());
}
