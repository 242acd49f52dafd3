// Backup and restore of the server's user configuration from the settings
// menu. The backup holds the configuration as the protocol's export gives
// it (secrets stripped, their "set" flags kept); the restore takes a file
// through the server's one configuration import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/config/KVX_ConfigCarry.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigTexts.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_ConfigImport.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libqvcore/web/KVX_SizeWebSrvTools.h"

namespace {

constexpr char kBackupPart[] = "backup_file";

// Writes the whole buffer; 0 on a write error.
int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 1;
}

// The uploaded file for the length of a restore: a private file (0600) in
// the judged downloads folder that has no name (or loses it at once), read
// back through the descriptor it was written by: nothing put in the folder
// meanwhile is read, and nothing is left there.
class RestoreFile {
 public:
  ~RestoreFile() {
    if (m_fd >= 0) close(m_fd);
  }
  int Create(const char* folder) {
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    m_fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // A file system without nameless files: a new name, removed through the
    // same folder descriptor before anything is written.
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
      char name[64];
      snprintf(name, sizeof(name), ".restore-%ld-%d", static_cast<long>(getpid()), attempt);
      m_fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (m_fd >= 0 && unlinkat(dir, name, 0) != 0) {
        close(m_fd);
        m_fd = -1;
        break;
      }
    }
    close(dir);
    return m_fd >= 0 ? 1 : 0;
  }
  int Write(const char* data, size_t length) { return WriteAll(m_fd, data, length) && fsync(m_fd) == 0; }
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace

int KVX_SizeWebSrvTools::BackupConfiguration(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  // A link that writes a file carries the form token.
  if (!m_web.VerifyPostToken(webData, nullptr, 1)) return 1;
  KVX_ConfigObj object(KVX_KEY_USER_CONFIG_ROOT);
  int serialized = 0;
  std::string uncarried;
  std::vector<std::string> setAside, notCarried;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    // Lists stored deeper than the file holds (a profile an older build
    // wrote) are said by name, as the protocol's export says them, and no
    // file is written: its restore could not read it back.
    uncarried = KVX_ConfigCarryRefusal(m_web.GetUserConfig(), KVX_RULE_FILE_ENVELOPE_LEVELS);
    // What the start set aside stands in the file where it stood, as
    // stored: a restore of it sets it aside again.
    if (uncarried.empty())
      serialized = m_web.GetUserConfig()->Serialize(&object) &&
                   m_web.GetUserConfig()->GetSetAside().PutBack(&object, &notCarried);
    if (serialized) setAside = m_web.GetUserConfig()->GetSetAside().Describe();
  }
  if (!uncarried.empty()) {
    KVX_REPORT(KVX_LEVEL_WARNING, "The configuration's backup was not made: %s", uncarried.c_str());
    m_web.AddErrorMessage(page, 200, 1, "Cannot backup product configuration: %s",
                          KVX_HtmlText(uncarried.c_str()).c_str());
    return 1;
  }
  if (!serialized) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot backup product configuration");
    return 1;
  }
  // As the protocol's export: no secret leaves, their flags do, so a
  // restore here keeps what is stored.
  KVX_SizeConfigUser::StripSecrets(&object);
  tagKVX_DATE today = {};
  KVX_GetCurrentDate(&today);
  char name[KVX_NAME_SIZE];
  // The session's own: another session's backup of the same day is another file.
  snprintf(name, sizeof(name), "%s_backup_%.4u%.2u%.2u_%s.qvx", m_web.GetConfig()->GetReportFilePrefix(),
           static_cast<unsigned>(today.year), static_cast<unsigned>(today.month), static_cast<unsigned>(today.day),
           KVX_SizeWebSrv::SessionFileMark(webData).c_str());
  // Written 0600 into the folder served only to logged-in sessions.
  std::string why;
  const std::string back = "settings?sid=" + m_web.SessionParam(webData);
  if (!m_web.SaveDownload(
          name,
          [&object](const char* path) {
            uint32_t error = 0;
            return object.Save(path, KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error, 0);
          },
          &why)) {
    // Back to the settings, as the file saved goes.
    m_web.AddMessage(page, 200, "error_message", back.c_str(), "Cannot save backup configuration file%s%s",
                     why.empty() ? "" : ": ", KVX_HtmlText(why.c_str()).c_str());
    return 1;
  }
  const std::string link = std::string("resources/") + name;
  // What was set aside is said: in the file as stored, or not carried.
  std::string said;
  for (const std::string& one : setAside)
    if (std::find(notCarried.begin(), notCarried.end(), one + " (not carried: it holds a password)") ==
        notCarried.end())
      said += "<p>Set aside on the server, in the backup as stored: " + KVX_HtmlText(one.c_str()) + ".</p>";
  for (const std::string& one : notCarried)
    said += "<p>Set aside on the server, not in the backup: " + KVX_HtmlText(one.c_str()) + ".</p>";
  m_web.AddMessage(page, 200, "info_message", back.c_str(), "Download Backup File: <a href='%s'>%s</a>%s",
                   KVX_HtmlAttr(link.c_str()).c_str(), KVX_HtmlText(name).c_str(), said.c_str());
  return 1;
}

int KVX_SizeWebSrvTools::RestoreConfiguration(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  KVX_HttpRequest* request = webData->request;
  const std::string sid = m_web.SessionParam(webData);
  if (request->GetMethod() == KVX_HTTP_GET) {
    page->AddCssFile("resources/settings.css", "all");
    if (!page->OpenPage("Restore Product Configuration")) return 0;
    m_web.AddPageHeader(webData);
    page->AddString("<form method='POST' action='restore_configuration?sid=%s' enctype='multipart/form-data'>",
                    sid.c_str());
    page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
    page->AddString("<table class='dialog' style='width: 420px; margin-top: 100px;'>"
                    "<tr><th colspan=2>Restore Product Configuration</th></tr>"
                    "<tr><td>Backup File:</td><td><input type='file' name='backup_file'></td></tr></table>");
    page->AddString("<div class='toolbar'><input type=submit value='Restore'><input type=button value='Cancel' "
                    "data-go='settings?sid=%s'></div></form>",
                    sid.c_str());
    m_web.AddPageFooter(webData);
    return 1;
  }
  // The token comes with the multipart form's fields.
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;
  const KVX_HttpPart* upload = nullptr;
  for (const KVX_HttpPart& part : request->GetPartList())
    if (!part.IsText() && strcmp(part.GetName(), kBackupPart) == 0) {
      upload = &part;
      break;
    }
  if (upload == nullptr || upload->GetDataLength() == 0 || upload->GetDataLength() > KVX_HTTP_MAX_MULTIPART_BODY) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot access backup file data.");
    return 1;
  }
  char folder[KVX_PATH_SIZE];
  std::string why;
  RestoreFile file;
  if (!m_web.GetDownloadsFolder(folder, sizeof(folder), &why)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot create restore file: %s", KVX_HtmlText(why.c_str()).c_str());
    return 1;
  }
  if (!file.Create(folder)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot create restore file.");
    return 1;
  }
  if (!file.Write(upload->GetData(), upload->GetDataLength())) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot save restore file.");
    return 1;
  }
  KVX_ConfigObj object(KVX_KEY_USER_CONFIG_ROOT);
  uint32_t error = 0;
  std::string body;
  // Read back through the descriptor written, as a configuration file is
  // loaded; the object keeps its own name.
  if (!KVX_QvxReadFd(file.Fd(), &body, nullptr, nullptr, &error) || !object.DecodeRecord(body.data(), body.size()) ||
      !object.SetName(KVX_KEY_USER_CONFIG_ROOT)) {
    m_web.AddErrorMessage(page, 200, 1, "Error loading configuration file - %s",
                          KVX_HtmlText(upload->GetFileName()).c_str());
    return 1;
  }
  KVX_QuorvellaCtrl* ctrl = m_web.GetCtrl();
  KVX_SizeConfigUser* user = m_web.GetUserConfig();
  KVP_Config* product = m_web.GetConfig();
  if (!KVX_ConfigImport::IsServerConfiguration(&object, product->GetProductType())) {
    m_web.AddErrorMessage(page, 200, 1, "The specified configuration file is invalid.");
    return 1;
  }
  // A text longer than its record is refused by name, as its form does.
  std::string tooLong;
  if (!KVP_CheckConfigTextLengths(&object, &tooLong)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration: %s",
                          KVX_HtmlText(tooLong.c_str()).c_str());
    return 1;
  }
  // Tried on a scratch copy first: nothing is stopped for a file that
  // cannot be taken.
  {
    std::lock_guard<std::mutex> hold(*ctrl->GetStateLock());
    std::unique_ptr<KVX_SizeConfigUser> scratch(new (std::nothrow)
                                                    KVX_SizeConfigUser(user->GetProductConfig(), user->GetOptions()));
    std::string taken;
    if (!scratch || !scratch->CopyStored(user) ||
        !KVX_ConfigImport::Prepare(scratch.get(), user, product, &object, KVX_CFG_PART_ALL, 1, &taken, nullptr,
                                   webData->session.administrator)) {
      if (!taken.empty())
        m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration: %s",
                              KVX_HtmlText(taken.c_str()).c_str());
      else
        m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration.");
      return 1;
    }
    // A reports folder the next start would refuse: said now, and nothing
    // is stopped or changed.
    std::string why;
    if (strcmp(scratch->GetConfiguredReportsDirectory(), user->GetConfiguredReportsDirectory()) != 0 &&
        !ctrl->ReserveReportsFolder(scratch->GetConfiguredReportsDirectory(), &why)) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration: %s",
                            KVX_HtmlText(why.c_str()).c_str());
      return 1;
    }
    // So is a file or folder it names for the server to write.
    const std::vector<std::string> refused = KVX_AgentConfigChange::RefusedFileSettings(scratch.get(), user);
    if (!refused.empty()) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration: %s",
                            KVX_HtmlText(refused.front().c_str()).c_str());
      return 1;
    }
  }
  // No task may run a command of the list being replaced.
  KVX_SizeTaskManager* manager = m_web.GetTaskManager();
  std::shared_ptr<KVX_SizeTaskData> record;
  if (manager == nullptr || !manager->GetTaskData(0, &record)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot get task data");
    return 1;
  }
  if (!manager->SendCommand(KVX_TASK_CMD_STOP_ALL, KVX_NO_ID, record) ||
      m_web.WaitTask(record.get(), KVX_TASK_WAIT_SHORT) != KVX_WAIT_OK || record->GetResult() != 1) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot Stop Running Tasks");
    return 1;
  }
  int done = 0;
  std::string accounts, refusal;
  std::vector<std::string> kept, leftOut, setAside;
  {
    std::lock_guard<std::mutex> hold(*ctrl->GetStateLock());
    KVX_AgentConfigChange change(ctrl);
    change.SetAuthor(webData->session.userName, webData->session.administrator, webData->session.permissions,
                     webData->request != nullptr ? webData->request->GetSource() : "");
    change.JudgeOutsideLock();
    done = KVX_ConfigImport::Import(&change, user, product, &object, KVX_CFG_PART_ALL, 1, &accounts, nullptr, &leftOut,
                                     &setAside);
    refusal = change.GetRefusal();
    kept = change.GetNotes();
  }
  if (!done) {
    if (!refusal.empty())
      m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration. %s", KVX_HtmlText(refusal.c_str()).c_str());
    else
      m_web.AddErrorMessage(page, 200, 1, "Cannot restore product configuration.");
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_INFO, "Product configuration restored from %s", upload->GetFileName());
  // Who logs in how may have changed: said before the restart is offered.
  std::string note = "<p>Product configuration restored. ";
  note += accounts.empty() ? std::string("No account changed.") : "Accounts changed: " + KVX_HtmlText(accounts.c_str()) + ".";
  note += "</p>";
  // What the restore kept as it is (the administrator's name and password,
  // the log folders) or cleared (a secret whose endpoint changed).
  for (const std::string& line : kept) note += "<p>" + KVX_HtmlText(line.c_str()) + "</p>";
  for (const std::string& line : leftOut) note += "<p>Not restored: " + KVX_HtmlText(line.c_str()) + ".</p>";
  for (const std::string& line : setAside)
    note += "<p>Set aside again (kept in the profile as stored, not in use): " + KVX_HtmlText(line.c_str()) + ".</p>";
  return m_web.RestartQuestion(webData, note.c_str());
}
