// The periodic job pages of KVX_SizeWebSrvCmds: the job list with its status
// feed, the job form (add and edit), enabling, disabling and deleting jobs.
//
// Every page works on the user configuration's job list under the state
// lock (the task manager reads it on every pass). A change is made whole or
// not at all: on a copy of the configuration, saved, then on the list in
// use. A job form is read and checked whole before any of it reaches a job,
// so a refused form changes nothing.
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvCmds.h"

namespace {

// Bytes a job name may have: its record holds 259. The browser keeps no
// limit of its own (it would cut a pasted name); the server refuses.
constexpr size_t kJobNameBytes = KVX_NAME_SIZE - 1;

const char* const kUnitNames[] = {"Minutes", "Hours", "Days", "Weeks"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A job form as posted, read and checked before any of it is used.
struct JobForm {
  int enabled = 0;
  std::string name;
  uint32_t value = 0;
  uint32_t units = 0;
  int hasTime = 0;
  std::string time;
  int hasDay = 0;
  uint32_t day = 0;
  std::vector<uint32_t> commands;
};

// One row of the job list, copied under the state lock.
struct JobRow {
  uint32_t id = KVX_NO_ID;
  int enabled = 0;
  std::string name;
  std::string status;
};

// What the job form shows, copied under the state lock.
struct JobView {
  uint32_t id = KVX_NO_ID;
  int enabled = 0;
  std::string name;
  uint32_t value = 0;
  uint32_t units = 0;
  std::string time;
  uint32_t day = 0;
  // A refused form shown again: the period as typed and why it was refused.
  std::string valueText;
  int typed = 0;
  std::string error;
  // The job's mark when the form was first shown: a save is refused once
  // the job changed since.
  std::string mark;
  // Every command of the configuration: id, name, scheduled by the job.
  struct Command {
    uint32_t id;
    std::string name;
    int checked;
  };
  std::vector<Command> commands;
};

// A whole decimal number (no sign, no blanks).
bool ParseUnsigned(const std::string& text, uint32_t* value) {
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, *value);
  return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// Why a job's schedule cannot be computed, as the pages say it.
std::string ReasonOf(const KVX_PeriodicJob* job) {
  const char* problem = job->ScheduleProblem();
  return KVX_HtmlText(job->GetJobName()) + " cannot be scheduled: " + (problem != nullptr ? problem : "no next start");
}

std::string StatusOf(KVX_PeriodicJob* job) {
  char status[KVX_NAME_SIZE] = {};
  job->BuildStatusString(status, sizeof(status));
  return status;
}

// The job "jid" names (state lock held); null when it names none. A missing
// parameter names none: job ids start at 0.
KVX_PeriodicJob* FindUrlJob(KVX_SizeWebSrv& web, tagKVX_HTTP_WEB_DATA* webData, uint32_t* jobId) {
  if (!web.GetUrlNumber(webData, "jid", jobId)) return nullptr;
  KVX_PeriodicJob* job = nullptr;
  if (!web.GetUserConfig()->GetPeriodicJobs()->GetJobA(*jobId, &job)) return nullptr;
  return job;
}

// A change of the job list, made whole or not at all
// (KVX_SizeWebSrv::CommitUserChange): change is given the job list of the
// configuration it works on, the copy first, then the one in use; 0
// refuses, with the page built. State lock held; 0 with the page built.
int ChangeJobs(KVX_SizeWebSrv& web, tagKVX_HTTP_WEB_DATA* webData,
               const std::function<int(KVX_PeriodicJobs* jobs)>& change) {
  return web.CommitUserChange(webData, [&change](KVX_SizeConfigUser* user) { return change(user->GetPeriodicJobs()); });
}

// The posted job form, checked in the order and with the texts of the form's
// rules (state lock held). editId: the job being edited, KVX_NO_ID when
// adding. 0 with *error saying why (plain text).
int ReadJobForm(KVX_SizeWebSrv& web, tagKVX_HTTP_WEB_DATA* webData, uint32_t editId, JobForm* form,
                std::string* error) {
  KVX_HttpRequest* request = webData->request;
  auto refuse = [error](const std::string& why) {
    *error = why;
    return 0;
  };
  std::vector<std::string> values;
  auto one = [&](const char* name, std::string* out) {
    if (!request->GetPostValues(name, &values) || values.empty()) return false;
    *out = values.front();
    return true;
  };

  form->enabled = request->GetPostValues("jenable", &values) ? 1 : 0;

  if (!one("job_name", &form->name) || form->name.empty()) {
    return refuse("Periodic job name is missing.");
  }
  // Refused, never cut: a cut name would be another name.
  if (form->name.size() > kJobNameBytes || memchr(form->name.data(), 0, form->name.size()) != nullptr) {
    return refuse(KVX_TooLongText("Periodic job name", kJobNameBytes, "bytes"));
  }
  KVX_PeriodicJobs* jobs = web.GetUserConfig()->GetPeriodicJobs();
  for (auto* item = jobs->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() == editId) continue;
    if (strcmp(item->GetPayload()->GetJobName(), form->name.c_str()) == 0) {
      return refuse("The specified periodic job name is already in use.");
    }
  }

  // Each value is refused with the name of its field before anything is
  // stored: a period below 1 or above the largest, units, a time of the
  // clock and a weekday that make no schedule.
  std::string text;
  if (!one("job_value", &text) || text.empty()) {
    return refuse("Execute Job Every: the value is missing; give a whole number from 1 to " +
                  std::to_string(KVX_JOB_MAX_TIME_VALUE) + ".");
  }
  if (!ParseUnsigned(text, &form->value) || form->value < 1 || form->value > KVX_JOB_MAX_TIME_VALUE) {
    return refuse("Execute Job Every: the value must be a whole number from 1 to " +
                  std::to_string(KVX_JOB_MAX_TIME_VALUE) + ".");
  }

  if (!one("job_units", &text) || text.empty()) {
    return refuse("Periodic job time units is missing.");
  }
  if (!ParseUnsigned(text, &form->units) || form->units < KVX_JOB_MINUTES || form->units > KVX_JOB_WEEKS) {
    return refuse("Execute Job Every: the time units must be Minutes, Hours, Days or Weeks.");
  }

  if (one("job_time", &form->time)) {
    if (form->time.size() < 3 || form->time[2] != ':' || form->time.size() >= KVX_NAME_SIZE) {
      return refuse("At: give the time of the day as HH:MM, from 00:00 to 23:59.");
    }
    // Shaped HH:MM with digits only when it passes here: safe to show.
    if (!KVX_PeriodicJob::IsTimeOfDay(form->time.c_str())) {
      const bool digits = form->time.size() <= 16 && form->time.find_first_not_of("0123456789:") == std::string::npos;
      return refuse("At: " + (digits ? form->time : std::string("the time")) +
                    " is not a time of the day; set one from 00:00 to 23:59.");
    }
    form->hasTime = 1;
  }

  if (one("job_day", &text)) {
    if (!ParseUnsigned(text, &form->day) || form->day < 1 || form->day > 7) {
      return refuse("On: the day must be one of Sunday to Saturday.");
    }
    form->hasDay = 1;
  }

  if (request->GetPostValues("job_commands", &values)) {
    KVX_SizeCommandList* commands = web.GetUserConfig()->GetCommandList();
    for (const std::string& posted : values) {
      uint32_t commandId = 0;
      KVX_SizeCommand* command = nullptr;
      if (!ParseUnsigned(posted, &commandId) || !commands->GetCommand(commandId, &command)) {
        return refuse("Invalid Command Id - " + std::to_string(commandId));
      }
      form->commands.push_back(commandId);
    }
  }
  if (form->commands.empty()) {
    return refuse("Select at least one command to execute.");
  }
  return 1;
}

// Everything of a checked form but the name into job.
int ApplyJobForm(const JobForm& form, KVX_PeriodicJob* job) {
  job->SetEnabled(form.enabled);
  job->SetTimeValue(form.value);
  job->SetTimeUnits(form.units);
  if (form.hasTime) job->SetTimeOfDay(form.time.c_str());
  if (form.hasDay) job->SetDayOfWeek(form.day);
  job->DeleteAllCommands();
  for (uint32_t commandId : form.commands)
    if (!job->AddCommand(commandId)) return 0;
  return 1;
}

// The job form of view: add mode when its id is KVX_NO_ID.
int ShowJobForm(KVX_SizeWebSrv& web, tagKVX_HTTP_WEB_DATA* webData, const JobView& view) {
  KVX_HttpPage* page = &webData->response->page;
  const bool adding = view.id == KVX_NO_ID;
  const std::string sid = web.SessionParam(webData);
  const std::string token = web.PostToken(webData);
  page->AddScript("resources/periodic_job.js", "text/javascript");
  page->AddCssFile("resources/periodic_jobs.css", "all");
  page->SetBodyTags("data-onload='jobTimeUnitsChanged'");
  if (!page->OpenPage("Periodic Job")) return 0;
  web.AddPageHeader(webData);
  if (adding) {
    page->AddString("<div style='margin-top: 100px;' class='caption'>Add Periodic Job</div>");
    page->AddString("<form method='POST' action='add_job?sid=%s'>", sid.c_str());
  } else {
    page->AddString("<div style='margin-top: 100px;' class='caption'>Setup Periodic Job - %s</div>",
                    KVX_HtmlName(view.name.c_str()).c_str());
    page->AddString("<form method='POST' action='edit_job?sid=%s&jid=%" PRIu32 "'>", sid.c_str(), view.id);
  }
  if (!view.error.empty())
    page->AddString("<div class='error_message' id='job_error' style='margin-bottom: 20px; font-weight: normal;'>"
                    "%s</div>",
                    KVX_HtmlText(view.error.c_str()).c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", token.c_str());
  if (!adding)
    page->AddString("<input type=hidden name='based_on' value='%s'>", KVX_HtmlAttr(view.mark.c_str()).c_str());
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='periodic_job'>");
  page->AddString("<tr><td><input type='checkbox' class='cenable' id='jenable' name='jenable' value='%" PRIu32
                  "'%s><label for='jenable'>Enable Periodic Job:</label></td>"
                  "<td><input type='text' class='job_name' name='job_name' value='%s'%s>"
                  "</td></tr>",
                  view.id, view.enabled ? " checked='checked'" : "",
                  KVX_HtmlAttr(view.name.c_str()).c_str(), adding ? "" : " readonly='readonly'");
  const std::string value = view.typed ? view.valueText : std::to_string(view.value);
  // No length of its own: a period typed past the largest is refused by
  // the server, never cut to another period.
  page->AddString("<tr><td>Execute Job Every:</td><td><input type='text' class='job_value' name='job_value' "
                  "value='%s'>",
                  KVX_HtmlAttr(value.c_str()).c_str());
  page->AddString("<select class='job_units' name='job_units' id='job_units' data-change='jobTimeUnitsChanged'>");
  for (uint32_t units = 1; units <= 4; ++units)
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", units, units == view.units ? " selected" : "",
                    kUnitNames[units - 1]);
  page->AddString("</select>");
  // No length of its own either: "21:305" is refused by name, not cut to
  // another time.
  page->AddString("<span id='job_time_at'>At: <input type='text' class='job_value' name='job_time' id='job_time' "
                  "value='%s'></span>",
                  KVX_HtmlAttr(view.time.c_str()).c_str());
  page->AddString("<span id='job_day_on'>On: <select class='job_day' name='job_day' id='job_day'>");
  for (uint32_t day = 1; day <= 7; ++day)
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", day, day == view.day ? " selected" : "",
                    kDayNames[day - 1]);
  page->AddString("</select></span></td></tr>");
  page->AddString("<tr><td valign=top>Execute Commands:</td><td style='padding-bottom: 2px;'>"
                  "<ul class='job_commands'>");
  for (const JobView::Command& command : view.commands)
    page->AddString("<li title='%s'><input name='job_commands' type='checkbox' value='%" PRIu32 "'%s>%s</li>",
                    KVX_HtmlAttr(KVX_VisibleText(command.name.c_str()).c_str()).c_str(), command.id,
                    command.checked ? " checked" : "", KVX_HtmlName(command.name.c_str()).c_str());
  page->AddString("</ul></td></tr>");
  page->AddString("</table>");
  page->AddString("<div class='toolbar'><input type=submit value='Save'>"
                  "<input type='button' value='Cancel' data-go='periodic_jobs?sid=%s'>"
                  "</div></form>",
                  sid.c_str());
  web.AddPageFooter(webData);
  return 1;
}

// The form's view of job (state lock held).
void TakeJobView(KVX_SizeWebSrv& web, KVX_PeriodicJob* job, JobView* view) {
  view->id = job->GetJobId();
  view->enabled = job->IsEnabled();
  view->name = job->GetJobName();
  view->value = job->GetTimeValue();
  view->units = job->GetTimeUnits();
  view->time = job->GetTimeOfDay();
  view->day = job->GetDayOfWeek();
  view->mark = job->DefinitionMark();
  KVX_SizeCommandList* commands = web.GetUserConfig()->GetCommandList();
  for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    view->commands.push_back({command->GetId(), command->GetName(), job->IsCommandScheduled(command->GetId())});
  }
}

// What a refused form posted, over view (state lock held): shown again, so
// only the wrong field needs mending.
void TakeTypedView(tagKVX_HTTP_WEB_DATA* webData, const std::string& error, JobView* view) {
  KVX_HttpRequest* request = webData->request;
  std::vector<std::string> values;
  auto one = [&](const char* name, std::string* out) {
    if (!request->GetPostValues(name, &values) || values.empty()) return false;
    *out = values.front();
    return true;
  };
  view->error = error;
  view->typed = 1;
  one("based_on", &view->mark);
  view->enabled = request->GetPostValues("jenable", &values) ? 1 : 0;
  one("job_name", &view->name);
  one("job_value", &view->valueText);
  std::string text;
  uint32_t number = 0;
  if (one("job_units", &text) && ParseUnsigned(text, &number)) view->units = number;
  one("job_time", &view->time);
  if (one("job_day", &text) && ParseUnsigned(text, &number)) view->day = number;
  std::vector<std::string> checked;
  request->GetPostValues("job_commands", &checked);
  for (JobView::Command& command : view->commands) {
    command.checked = 0;
    for (const std::string& posted : checked)
      if (ParseUnsigned(posted, &number) && number == command.id) command.checked = 1;
  }
}

// A confirmation page (the layout of every delete page).
int ShowDeleteConfirmation(KVX_SizeWebSrv& web, tagKVX_HTTP_WEB_DATA* webData, const char* title,
                           const std::string& action, const std::string& warning, const char* question) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string token = web.PostToken(webData);
  if (!page->OpenPage(title)) return 0;
  web.AddPageHeader(webData);
  page->AddString("<form method='POST' action='%s'>", action.c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", token.c_str());
  page->AddString("<div class='error_message' style='margin-top: 160px; margin-bottom: 20px; font-weight: normal;'>"
                  "%s<p>%s</p></div>",
                  warning.c_str(), question);
  page->AddString("<div class='toolbar'><input type=submit value='Yes'>"
                  "<input type='button' value='No' data-back></div></form>");
  web.AddPageFooter(webData);
  return 1;
}

// The enable and disable links: one job (the URL's "jid") or all of them; an
// enabled job is reset to its next run. Saved and in use only when every
// job switched.
int SwitchJobs(KVX_SizeWebSrv& web, tagKVX_HTTP_WEB_DATA* webData, int enable, int all) {
  KVX_HttpPage* page = &webData->response->page;
  if (!web.VerifyPostToken(webData, nullptr, 1)) return 1;
  const std::string sid = web.SessionParam(webData);
  std::lock_guard<std::mutex> hold(*web.GetCtrl()->GetStateLock());
  std::vector<uint32_t> targets;
  if (all) {
    KVX_PeriodicJobs* jobs = web.GetUserConfig()->GetPeriodicJobs();
    for (auto* item = jobs->GetHead(); item != nullptr; item = item->GetNext())
      targets.push_back(item->GetPayload()->GetJobId());
  } else {
    uint32_t jobId = 0;
    KVX_PeriodicJob* job = FindUrlJob(web, webData, &jobId);
    if (job == nullptr) {
      if (enable)
        web.AddErrorMessage(page, 200, 0, "Invalid periodic job ID - %" PRIu32, jobId);
      else
        web.AddErrorMessage(page, 200, 0, "Invalid periodic job - %" PRIu32, jobId);
      return 1;
    }
    targets.push_back(jobId);
  }
  // One time for the copy and the list in use: both get the same next run.
  const KVX_PeriodicJob::Clock now = KVX_PeriodicJob::Now();
  const int saved = ChangeJobs(web, webData, [&](KVX_PeriodicJobs* jobs) {
    for (uint32_t jobId : targets) {
      KVX_PeriodicJob* job = nullptr;
      if (!jobs->GetJobA(jobId, &job) || job == nullptr) {
        web.AddErrorMessage(page, 200, 0, "Invalid periodic job ID - %" PRIu32, jobId);
        return 0;
      }
      job->SetEnabled(enable);
      if (enable && !job->Reset(now)) {
        web.AddErrorMessage(page, 200, 0, "Cannot reset periodic job - %" PRIu32 ": %s; edit the job to set it.",
                            jobId, ReasonOf(job).c_str());
        return 0;
      }
    }
    return 1;
  });
  if (!saved) return 1;
  page->RedirectTo("periodic_jobs?sid=%s", sid.c_str());
  return 1;
}

}  // namespace

// ---- the job list and its feed

int KVX_SizeWebSrvCmds::ShowPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  const std::string token = m_web.PostToken(webData);
  // "ref" goes into a script: only the name of a page of this server.
  char ref[KVX_NAME_SIZE] = {};
  if (webData->urlParams == nullptr || !webData->urlParams->GetField("ref", ref, sizeof(ref)) || ref[0] == 0 ||
      !m_web.IsRedirectTarget(ref))
    KVX_StrnCpy(ref, "status", sizeof(ref));
  std::vector<JobRow> rows;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_PeriodicJobs* jobs = m_web.GetUserConfig()->GetPeriodicJobs();
    for (auto* item = jobs->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_PeriodicJob* job = item->GetPayload();
      rows.push_back({job->GetJobId(), job->IsEnabled(), job->GetJobName(), StatusOf(job)});
    }
  }
  // Only the actions the account may take are offered.
  const int mayChange = m_web.MayOpen(webData, "disable_job");
  const int mayDelete = m_web.MayOpen(webData, "delete_job");
  page->AddScript("resources/periodic_jobs.js", "text/javascript");
  page->AddCssFile("resources/periodic_jobs.css", "all");
  page->SetBodyTags("data-onload='schedulePeriodicJobsUpdate'");
  if (!page->OpenPage("Configure Periodic Jobs")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>Configure Periodic Jobs</div>");
  // After the jobs in use, those the start set aside: named, with why.
  const std::string setAside = KVX_SizeWebSrv::SetAsideTable(m_web.TakeSetAside(KVX_KEY_PERIODIC_JOBS), "Job Name");
  if (rows.empty()) {
    if (setAside.empty()) m_web.AddInfoMessage(page, 20, 0, "No periodic jobs configured.");
  } else {
    page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='periodic_jobs' id='periodic_jobs'>"
                    "<tr><th width=220>Job Name</th><th>Status</th><th width=120>Tools</th></tr>");
    for (size_t index = 0; index < rows.size(); ++index) {
      const JobRow& row = rows[index];
      page->AddString("<tr jid='%" PRIu32 "' class='%s'><td><a class='nf' href='edit_job?sid=%s&jid=%" PRIu32
                      "'>%s</a></td><td>%s</td><td>",
                      row.id, KVX_WebRowClass(index, rows.size(), "nr"), sid.c_str(), row.id,
                      KVX_HtmlName(row.name.c_str()).c_str(), KVX_HtmlText(row.status.c_str()).c_str());
      // Enabling and disabling act on a plain link: it carries the form token.
      if (mayChange)
        page->AddString("<a class='nf' href='%s?sid=%s&jid=%" PRIu32 "&token=%s'>%s</a> ",
                        row.enabled ? "disable_job" : "enable_job", sid.c_str(), row.id, token.c_str(),
                        row.enabled ? "Disable" : "Enable");
      if (mayDelete)
        page->AddString("<a class='nf' href='delete_job?sid=%s&jid=%" PRIu32 "'>Delete</a>", sid.c_str(), row.id);
      page->AddString("</td></tr>");
    }
    page->AddString("</table>");
  }
  if (!setAside.empty()) page->AddText(setAside.c_str());
  page->AddString("<div class='toolbar'>");
  if (m_web.MayOpen(webData, "add_job"))
    page->AddString("<input type='button' value='Add' data-go='add_job?sid=%s'>", sid.c_str());
  if (!rows.empty() && mayChange) {
    page->AddString("<input type='button' value='Enable All' data-go="
                    "'enable_all_jobs?sid=%s&token=%s'>",
                    sid.c_str(), token.c_str());
    page->AddString("<input type='button' value='Disable All' data-go="
                    "'disable_all_jobs?sid=%s&token=%s'>",
                    sid.c_str(), token.c_str());
  }
  // Delete All deletes those the start set aside too: offered for them alone.
  if ((!rows.empty() || !setAside.empty()) && mayDelete)
    page->AddString("<input type='button' value='Delete All' data-go="
                    "'delete_all_jobs?sid=%s'>",
                    sid.c_str());
  page->AddString("<input type='button' value='Close' data-go='%s?sid=%s'>", ref,
                  sid.c_str());
  page->AddString("</div>");
  m_web.AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrvCmds::GetJobsStatusXml(tagKVX_HTTP_WEB_DATA* webData) {
  tagKVX_HTTP_RESPONSE* response = webData->response;
  char now[KVX_NAME_SIZE] = {};
  KVX_GetDateTimeStringEx(now, sizeof(now), "-", ":");
  std::string xml = "<jobs stime='" + KVX_XmlText(now) + "'>\n";
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    KVX_PeriodicJobs* jobs = m_web.GetUserConfig()->GetPeriodicJobs();
    for (auto* item = jobs->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_PeriodicJob* job = item->GetPayload();
      xml += "<job id='" + std::to_string(job->GetJobId()) + "'>" + KVX_XmlText(StatusOf(job).c_str()) + "</job>\n";
    }
  }
  xml += "</jobs>\n";
  response->kind = KVX_HTTP_RESPONSE_DATA;
  response->data.SetContentType("text/xml");
  response->feed = 1;
  return response->data.SetData(xml.data(), xml.size());
}

// ---- the job form

int KVX_SizeWebSrvCmds::AddPeriodicJob(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  std::mutex* state = m_web.GetCtrl()->GetStateLock();
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    JobView view;
    {
      std::lock_guard<std::mutex> hold(*state);
      KVX_PeriodicJob fresh("");
      TakeJobView(m_web, &fresh, &view);
    }
    view.id = KVX_NO_ID;
    return ShowJobForm(m_web, webData, view);
  }
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  const std::string sid = m_web.SessionParam(webData);
  std::unique_lock<std::mutex> hold(*state);
  JobForm form;
  std::string refusal;
  if (!ReadJobForm(m_web, webData, KVX_NO_ID, &form, &refusal)) {
    JobView view;
    KVX_PeriodicJob fresh("");
    TakeJobView(m_web, &fresh, &view);
    view.id = KVX_NO_ID;
    TakeTypedView(webData, refusal, &view);
    hold.unlock();
    return ShowJobForm(m_web, webData, view);
  }
  KVX_PeriodicJob local("");
  if (!local.IsValid() || !ApplyJobForm(form, &local)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot update periodic test.");
    return 1;
  }
  // One time for the copy and the list in use: both get the same next run.
  const KVX_PeriodicJob::Clock now = KVX_PeriodicJob::Now();
  const int added = ChangeJobs(m_web, webData, [&](KVX_PeriodicJobs* jobs) {
    KVX_PeriodicJob* job = nullptr;
    if (!jobs->AddJobA(form.name.c_str(), &job) || job == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot create periodic test.");
      return 0;
    }
    const uint32_t jobId = job->GetJobId();
    if (!job->SetContent(&local)) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot update periodic test.");
      return 0;
    }
    job->SetJobId(jobId);
    if (job->IsEnabled() && !job->Reset(now)) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot reset periodic test ID - %" PRIu32 ": %s.", jobId,
                            ReasonOf(job).c_str());
      return 0;
    }
    return 1;
  });
  if (!added) return 1;
  page->RedirectTo("periodic_jobs?sid=%s", sid.c_str());
  return 1;
}

int KVX_SizeWebSrvCmds::EditPeriodicJob(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  std::mutex* state = m_web.GetCtrl()->GetStateLock();
  uint32_t jobId = 0;
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    JobView view;
    {
      std::lock_guard<std::mutex> hold(*state);
      KVX_PeriodicJob* job = FindUrlJob(m_web, webData, &jobId);
      if (job != nullptr) TakeJobView(m_web, job, &view);
    }
    if (view.id == KVX_NO_ID) {
      m_web.AddErrorMessage(page, 200, 1, "Invalid periodic job ID - %" PRIu32, jobId);
      return 1;
    }
    return ShowJobForm(m_web, webData, view);
  }
  {
    std::lock_guard<std::mutex> hold(*state);
    if (FindUrlJob(m_web, webData, &jobId) == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "Invalid periodic job ID - %" PRIu32, jobId);
      return 1;
    }
  }
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  const std::string sid = m_web.SessionParam(webData);
  std::unique_lock<std::mutex> hold(*state);
  // Looked up again: another page may have deleted it meanwhile.
  KVX_PeriodicJob* job = FindUrlJob(m_web, webData, &jobId);
  if (job == nullptr) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid periodic job ID - %" PRIu32, jobId);
    return 1;
  }
  JobForm form;
  std::string refusal;
  if (!ReadJobForm(m_web, webData, jobId, &form, &refusal)) {
    JobView view;
    TakeJobView(m_web, job, &view);
    TakeTypedView(webData, refusal, &view);
    // The name field is read-only here: the job's own name stays in it.
    view.name = job->GetJobName();
    hold.unlock();
    return ShowJobForm(m_web, webData, view);
  }
  // Checked on a copy first: a form the job cannot take leaves it as it was.
  KVX_PeriodicJob changed(*job);
  if (!changed.IsValid() || !ApplyJobForm(form, &changed)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot update periodic test.");
    return 1;
  }
  // One time for the copy and the list in use: both get the same next run.
  const KVX_PeriodicJob::Clock now = KVX_PeriodicJob::Now();
  std::vector<std::string> basedOn;
  webData->request->GetPostValues("based_on", &basedOn);
  const int saved = ChangeJobs(m_web, webData, [&](KVX_PeriodicJobs* jobs) {
    KVX_PeriodicJob* target = nullptr;
    if (!jobs->GetJobA(jobId, &target) || target == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "Invalid periodic job ID - %" PRIu32, jobId);
      return 0;
    }
    // A form read before another change of the job would undo it.
    if (!basedOn.empty() && basedOn.front() != target->DefinitionMark()) {
      const std::string why = KVX_AgentConfigChange::ChangedElsewhere(std::string("periodic job \"") +
                                                                      target->GetJobName() + "\"");
      m_web.AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(why.c_str()).c_str());
      return 0;
    }
    if (form.name != target->GetJobName()) {
      // The list finds a job by its item's name as well.
      if (!jobs->SetItemName(jobId, form.name.c_str())) {
        m_web.AddErrorMessage(page, 200, 1, "Cannot update periodic test.");
        return 0;
      }
      target->SetJobName(form.name.c_str());
    }
    ApplyJobForm(form, target);
    if (target->IsEnabled() && !target->Reset(now)) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot reset periodic job - %" PRIu32 ": %s.", jobId,
                            ReasonOf(target).c_str());
      return 0;
    }
    return 1;
  });
  if (!saved) return 1;
  page->RedirectTo("periodic_jobs?sid=%s", sid.c_str());
  return 1;
}

// ---- enabling and disabling (plain links with the form token)

int KVX_SizeWebSrvCmds::EnablePeriodicJob(tagKVX_HTTP_WEB_DATA* webData) { return SwitchJobs(m_web, webData, 1, 0); }

int KVX_SizeWebSrvCmds::DisablePeriodicJob(tagKVX_HTTP_WEB_DATA* webData) { return SwitchJobs(m_web, webData, 0, 0); }

int KVX_SizeWebSrvCmds::EnableAllPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData) { return SwitchJobs(m_web, webData, 1, 1); }

int KVX_SizeWebSrvCmds::DisableAllPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData) { return SwitchJobs(m_web, webData, 0, 1); }

// ---- deleting

int KVX_SizeWebSrvCmds::DeletePeriodicJob(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  std::mutex* state = m_web.GetCtrl()->GetStateLock();
  const std::string sid = m_web.SessionParam(webData);
  uint32_t jobId = 0;
  std::string name;
  {
    std::lock_guard<std::mutex> hold(*state);
    KVX_PeriodicJob* job = FindUrlJob(m_web, webData, &jobId);
    if (job == nullptr) {
      m_web.AddErrorMessage(page, 200, 0, "Invalid periodic job ID - %" PRIu32, jobId);
      return 1;
    }
    name = job->GetJobName();
  }
  if (webData->request->GetMethod() == KVX_HTTP_GET)
    return ShowDeleteConfirmation(
        m_web, webData, "Delete Periodic Job", "delete_job?sid=" + sid + "&jid=" + std::to_string(jobId),
        "<p><b>Warning</b>: " + KVX_HtmlText(name.c_str()) + " - periodic job will be deleted.</p>",
        "Are you sure you want to delete the periodic job?");
  if (webData->request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  std::lock_guard<std::mutex> hold(*state);
  const int deleted = ChangeJobs(m_web, webData, [&](KVX_PeriodicJobs* jobs) {
    if (jobs->DeleteJob(jobId)) return 1;
    m_web.AddErrorMessage(page, 200, 0, "Invalid periodic job ID - %" PRIu32, jobId);
    return 0;
  });
  if (!deleted) return 1;
  page->RedirectTo("periodic_jobs?sid=%s", sid.c_str());
  return 1;
}

int KVX_SizeWebSrvCmds::DeleteAllPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  if (webData->request->GetMethod() == KVX_HTTP_GET) {
    // Those the start set aside go too, each named.
    std::string warning = "<p><b>Warning</b>: All periodic jobs will be deleted.</p>";
    const auto setAside = m_web.TakeSetAside(KVX_KEY_PERIODIC_JOBS);
    if (!setAside.empty()) {
      warning += "<p>So will the periodic jobs set aside at the server's start, which stand in its profile as they "
                 "were stored:";
      for (size_t index = 0; index < setAside.size(); ++index)
        warning += std::string(index == 0 ? " " : ", ") + KVX_HtmlName(setAside[index].first.c_str());
      warning += ".</p>";
    }
    return ShowDeleteConfirmation(m_web, webData, "Delete All Periodic Jobs", "delete_all_jobs?sid=" + sid, warning,
                                  "Are you sure you want to delete all periodic jobs?");
  }
  if (webData->request->GetMethod() != KVX_HTTP_POST) return 1;
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  std::vector<std::string> setAside;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    for (const auto& [name, why] : m_web.GetUserConfig()->GetSetAside().Held(KVX_KEY_PERIODIC_JOBS))
      setAside.push_back(name);
    // As the control protocol's Delete All does: those the start set aside
    // leave the profile with the others.
    const int cleared = m_web.CommitUserChange(webData, [](KVX_SizeConfigUser* user) {
      if (!user->GetPeriodicJobs()->ClearAll()) return 0;
      user->ForgetSetAside(KVX_CFG_PART_PERIODIC_JOBS);
      return 1;
    });
    if (!cleared) return 1;
  }
  for (const std::string& name : setAside)
    KVX_REPORT(KVX_LEVEL_INFO, "Delete Periodic Job: %s (set aside at the start)", name.c_str());
  page->RedirectTo("periodic_jobs?sid=%s", sid.c_str());
  return 1;
}
