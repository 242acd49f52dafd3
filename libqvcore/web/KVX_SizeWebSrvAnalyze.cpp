#include "libqvcore/web/KVX_SizeWebSrvAnalyze.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Volumes.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"

namespace {

// Characters of the locations text: room for a list of long paths. The
// form body bound of the web server is above it (four bytes a character,
// each written as three in the posted form).
constexpr uint32_t kLocationsLength = 32767;
static_assert(12 * kLocationsLength < KVX_HTTP_MAX_FORM_BODY, "the longest list reaches the page");

constexpr uint32_t kModeAllDisks = 0;
constexpr uint32_t kModeLocations = 1;

#define ANALYZE_LOG KVX_GetReportFunction("KVX_SizeWebSrvAnalyze", __LINE__)

// The list of volumes, each record freed with it.
struct VolumeList {
  KVX_List<tagKVX_DISK_VOLUME*> list;
  ~VolumeList() { KVX_FreeDiskVolumeList(&list); }
};

}  // namespace

int KVX_SizeWebSrvAnalyze::IsNetworkLocation(const char* path) {
  if (path == nullptr) return 0;
  return (path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\') ? 1 : 0;
}

int KVX_SizeWebSrvAnalyze::IsHardDisk(const tagKVX_DISK_VOLUME& volume) {
  if (volume.type != KVX_VOLUME_LOCAL) return 0;
  // Overlays, FUSE mounts and the like live on no device of their own
  // (major number 0); the file systems that span devices report one so too.
  struct stat info;
  if (stat(volume.path, &info) != 0) return 0;
  if (major(info.st_dev) != 0) return 1;
  return strcmp(volume.fileSystem, "btrfs") == 0 || strcmp(volume.fileSystem, "zfs") == 0 ? 1 : 0;
}

int KVX_SizeWebSrvAnalyze::ShowForm(tagKVX_HTTP_WEB_DATA* webData, const std::string& error, const char* typed) {
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  page->AddScript("resources/analyze.js", "text/javascript");
  page->SetBodyTags("data-onload='updateAnalyzeControls'");
  if (!page->OpenPage("Analyze Disk Space Usage")) return 0;
  m_web.AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>Analyze Disk Space Usage</div>");
  if (!error.empty())
    page->AddString("<div class='error_message' id='analyze_error' style='margin-bottom: 20px; font-weight: normal;'>"
                    "%s</div>",
                    KVX_HtmlText(error.c_str()).c_str());
  page->AddString("<form method='POST' name='analyze_form' action='analyze?sid=%s'>", sid.c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", m_web.PostToken(webData).c_str());
  page->AddString("<input type=hidden id='submit_mode' name='submit_mode' value='ANALYZE'>");
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='analyze'><tr><td>");
  page->AddString("<select id='analyze_locations_mode' class='analyze_locations_mode' name='analyze_locations_mode' "
                  "data-change='analyzeLocationsModeChanged'>");
  page->AddString("<option value='%" PRIu32 "'>Analyze All Computer Hard Disks</option>", kModeAllDisks);
  page->AddString("<option value='%" PRIu32 "'%s>Analyze Directories or Network Shares</option>", kModeLocations,
                  typed != nullptr ? " selected" : "");
  page->AddString("</select>");
  // No limit of the browser's: it would cut a pasted list, and the cut last
  // entry name another folder. The server refuses a longer one.
  page->AddString("<input type='text' id='analyze_locations_value' class='analyze_locations_value' "
                  "name='analyze_locations_value' value='%s'>",
                  typed != nullptr ? KVX_HtmlAttr(typed).c_str() : "");
  page->AddString("</td></tr></table>");
  page->AddString("<center><input type='submit' value='Analyze'><input type='button' value='Cancel' "
                  "data-go='%s'></center></form>",
                  KVX_HtmlAttr(("status?sid=" + sid).c_str()).c_str());
  m_web.AddPageFooter(webData);
  return 1;
}

int KVX_SizeWebSrvAnalyze::GetLocations(tagKVX_HTTP_WEB_DATA* webData, uint32_t mode,
                                        std::vector<std::string>* paths) {
  KVX_HttpPage* page = &webData->response->page;
  if (mode == kModeLocations) {
    std::vector<std::string> values;
    if (!webData->request->GetPostValues("analyze_locations_value", &values) || values.size() != 1 ||
        values[0].empty()) {
      m_web.AddErrorMessage(page, 200, 1, "Enter at least one directory or network share to analyze.");
      return 0;
    }
    // A list longer than the field takes is refused, never cut: a cut list
    // would analyse some other folder than the one typed. The form comes
    // back with it, to be shortened.
    const size_t chars = KVX_CharCount(values[0].c_str(), values[0].size());
    if (chars > kLocationsLength) {
      // A form past its bound was read only in part: what was read is no
      // count of the list, nor the list to give back.
      const bool cut = webData->request->GetCutField() == "analyze_locations_value";
      std::string why = KVX_TooLongText("Directories or Network Shares", kLocationsLength, "characters");
      why.insert(why.size() - 1, std::string(" (this list has ") + (cut ? "more than " : "") +
                                     KVX_GroupedCount(chars) + ")");
      ShowForm(webData, why, cut ? "" : values[0].c_str());
      return 0;
    }
    // Blanks around the separators are the typist's, not the folders'.
    const std::string& text = values[0];
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      size_t first = start, last = end;
      while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
      while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
      if (last > first) paths->push_back(text.substr(first, last - first));
      start = end + 1;
    }
    if (paths->empty()) {
      m_web.AddErrorMessage(page, 200, 1, "Enter at least one directory or network share to analyze.");
      return 0;
    }
    return 1;
  }
  VolumeList volumes;
  uint32_t error = 0;
  if (!KVX_GetDiskVolumeList(&volumes.list, &error)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot get disk volume list.");
    return 0;
  }
  for (auto* item = volumes.list.GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_DISK_VOLUME* volume = item->GetPayload();
    if (volume != nullptr && IsHardDisk(*volume)) paths->push_back(volume->path);
  }
  return 1;
}

int KVX_SizeWebSrvAnalyze::AnalyzeDiskSpace(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpRequest* request = webData->request;
  if (request->GetMethod() == KVX_HTTP_GET) return ShowForm(webData);
  if (request->GetMethod() != KVX_HTTP_POST) return 1;
  KVX_HttpPage* page = &webData->response->page;
  const std::string sid = m_web.SessionParam(webData);
  if (!m_web.VerifyPostToken(webData, nullptr, 0)) return 1;

  char modeText[KVX_NAME_SIZE] = {};
  unsigned long mode = 0;
  const char* modeEnd = modeText;
  if (request->GetPostField("analyze_locations_mode", modeText, sizeof(modeText), nullptr)) {
    const auto parsed = std::from_chars(modeText, modeText + strlen(modeText), mode);
    if (parsed.ec == std::errc()) modeEnd = parsed.ptr;
  }
  if (modeEnd == modeText || *modeEnd != 0) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot access analyze locations mode.");
    return 1;
  }
  if (mode != kModeAllDisks && mode != kModeLocations) {
    m_web.AddErrorMessage(page, 200, 1, "Invalid analyze locations mode - %lu", mode);
    return 1;
  }
  std::vector<std::string> paths;
  if (!GetLocations(webData, static_cast<uint32_t>(mode), &paths)) return 1;

  bool network = false;
  for (const std::string& path : paths) network = network || IsNetworkLocation(path.c_str());
  if (m_web.IsSystemAccount() && network) {
    if (!page->OpenPage("Warning")) return 0;
    m_web.AddPageHeader(webData);
    return m_web.ShowSystemAccountWarning(page, "Quorvella", ("status?sid=" + sid).c_str());
  }
  // Shares are mounted only while they are scanned: they cannot be looked at
  // here, and one that cannot be reached fails its run.
  std::string missing;
  size_t missingCount = 0;
  for (const std::string& path : paths)
    if (!IsNetworkLocation(path.c_str()) && !KVX_IsPathExists(path.c_str())) {
      missing += (missing.empty() ? "\"" : ", \"") + path + "\"";
      ++missingCount;
    }
  if (missingCount != 0) {
    // The form again, the list as typed, so that only the wrong one is mended.
    std::vector<std::string> typed;
    request->GetPostValues("analyze_locations_value", &typed);
    const std::string why = missingCount == 1 ? "The specified directory does not exist - " + missing
                                              : "The specified directories do not exist - " + missing;
    return ShowForm(webData, why, typed.empty() ? "" : typed[0].c_str());
  }

  uint32_t commandId = KVX_NO_ID;
  std::string name;
  {
    std::lock_guard<std::mutex> hold(*m_web.GetCtrl()->GetStateLock());
    const std::string base = mode == kModeAllDisks ? "Analyze All Disks"
                             : paths.size() == 1   ? "Analyze Directory"
                                                   : "Analyze Directories";
    const int added = m_web.CommitUserChange(webData, [&](KVX_SizeConfigUser* user) {
      // Named among the commands the change is made to.
      name = base;
      for (unsigned long counter = 2; user->IsCommandExists(name.c_str()); ++counter)
        name = base + " " + std::to_string(counter);
      std::unique_ptr<KVX_SizeCommand> command(new (std::nothrow) KVX_SizeCommand(user));
      if (!command) {
        m_web.AddErrorMessage(page, 200, 1, "Cannot create new analyze command.");
        return 0;
      }
      command->GetInputs()->Clear();
      for (const std::string& path : paths)
        if (!command->AddInputDir(path.c_str())) {
          m_web.AddErrorMessage(page, 200, 1, "Cannot add input disk.");
          return 0;
        }
      command->SetName(name.c_str());
      if (!user->GetCommandList()->AddCommand(command.get(), &commandId)) {
        m_web.AddErrorMessage(page, 200, 1, "Cannot create new analyze command.");
        return 0;
      }
      command.release();
      return 1;
    });
    if (!added) return 1;
    if (m_web.FindCommand(commandId) == nullptr) {
      m_web.AddErrorMessage(page, 200, 1, "Cannot access new analyze command.");
      return 1;
    }
  }

  // The task manager starts it at once when nothing else runs, else it waits.
  KVX_SizeTaskManager* manager = m_web.GetTaskManager();
  std::shared_ptr<KVX_SizeTaskData> record;
  if (manager == nullptr || !manager->GetTaskData(0, &record)) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot get task data for command - %" PRIu32,
                          commandId);
    return 1;
  }
  record->SetStartNow(0);
  if (!manager->StartTask(commandId, record) || m_web.WaitTask(record.get(), KVX_TASK_WAIT_LONG) != KVX_WAIT_OK ||
      record->GetResult() != 1) {
    m_web.AddErrorMessage(page, 200, 1, "Cannot Start Command: %s", KVX_HtmlText(name.c_str()).c_str());
    return 1;
  }
  ANALYZE_LOG(KVX_LEVEL_INFO, "%s - Start Command (CmdId=%" PRIu32 ", TaskId=%" PRIu32 ")", name.c_str(), commandId,
              record->GetTaskId());
  page->RedirectTo("command?sid=%s&cid=%" PRIu32, sid.c_str(), commandId);
  return 1;
}
