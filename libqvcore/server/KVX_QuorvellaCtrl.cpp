#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LogFolder.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_TempDirs.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/net/KVX_LocalPeerCheck.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libplinth/sys/KVX_SystemLog.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvcore/protocol/KVX_QuorvellaServer.h"
#include "libqvcore/reports/KVX_ReportFolderRecord.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaFact.h"
#include "libqvcore/server/KVX_ServerOptions.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

constexpr uint32_t kProductId = 135;
constexpr uint32_t kProductIdOther = 140;
constexpr const char* kVersion = "18.4.12";
// Held by the running server in its data folder.
constexpr const char* kDataFolderLock = "qvserver.lock";
// How long a stop gives database stores it gave up to end before it leaves them.
constexpr uint32_t kLeaveStoresAfterMs = 500;
// How long the server's end waits for its serving parts once the runs are
// stored.
constexpr uint32_t kStopDeadlineMs = 2000;
// How long mail still has once the server stops for good: a mail server that
// does not answer holds neither the runs' stores nor the end.
constexpr uint32_t kStopMailMs = 2000;
// An account with one of these may have set a rule of any command.
constexpr uint32_t kMayChangeCommands = KVP_PERMISSION_ADD_COMMANDS | KVP_PERMISSION_EDIT_COMMANDS;
// The way back for a profile whose folders a start refuses, without an
// edit of the profile: the only way named, or the other one.
#define KVX_RESET_FOLDERS_HOW \
  "run qvserver with -reset_folders (as this server is run, on the same data folder) while it is stopped."
constexpr const char* kResetFoldersHint =
    "To set the reports and log folders back to the data folder's own, " KVX_RESET_FOLDERS_HOW;
constexpr const char* kResetFoldersOtherHint =
    "Or set the reports and log folders back to the data folder's own: " KVX_RESET_FOLDERS_HOW;

// Set once by the program before any control object starts.
KVX_WebInterfaceFactory g_webFactory = nullptr;

// Set when a running server found one of its locks lost: from then on its
// store writes nothing.
std::atomic<int> g_lockLost{0};

// Task and error logs hold the paths a scan met: their folder is checked at
// every start, where the administrator reads what went wrong, and a missing
// one is made private. So is every file and folder the profile names for
// the server to write (the log folders, the commands' report files): one
// that another user could change is said now, and is not written at a run.
void CheckFileSettings(KVX_SizeConfigUser* user, std::mutex* stateLock) {
  std::string configured;
  int logs = 0;
  std::vector<std::string> refused;
  {
    std::lock_guard<std::mutex> hold(*stateLock);
    logs = user->GetSaveTaskLog() || user->GetSaveErrorLog();
    configured = user->GetTaskLogDirectory();
    refused = KVX_AgentConfigChange::RefusedFileSettings(user, nullptr);
  }
  for (std::string& text : refused) {
    text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    KVX_REPORT(KVX_LEVEL_ERROR, "%s Nothing is written there while it stays so (it is judged again at each write).",
               text.c_str());
  }
  if (!logs) return;
  char folder[KVX_PATH_SIZE] = {};
  if (configured.empty() || !KVX_NormalizePath(configured.c_str(), folder, sizeof(folder)))
    KVX_StrnCpy(folder, configured.c_str(), sizeof(folder));
  uint32_t error = 0;
  std::string why;
  // A folder refused above is said once.
  if (!KVX_CheckLogFolder(folder, 1, &error, &why) && error != EPERM) KVX_REPORT(KVX_LEVEL_ERROR, "%s", why.c_str());
}

// ".<name>.tmp-XXXXXX" as a save of a store name names its temporary, for
// the names the data folder holds ("*.qvx", "secret.key", the remembered
// logins). Nothing else of that folder is the server's to remove, whatever
// it looks like.
int IsSaveLeftover(const char* name) {
  if (name[0] != '.' || !KVX_IsSaveTempName(name)) return 0;
  const std::string base(name + 1, strlen(name) - 1 - strlen(".tmp-XXXXXX"));
  if (base == "secret.key" || base == "known-logins") return 1;
  return base.size() > 4 && base.compare(base.size() - 4, 4, ".qvx") == 0 ? 1 : 0;
}

}  // namespace

KVX_QuorvellaCtrl::KVX_QuorvellaCtrl()
    : m_params("Params"),
      m_config(kProductId),
      m_user(&m_config, &m_params),
      m_debugLog(&m_user, 500),
      m_reportManager(&m_config, &m_user, &m_params),
      m_taskManager(&m_config, &m_user, &m_params, this, &m_reportManager, &m_stateLock),
      m_spaceMonCtrl(&m_config, &m_user, &m_params, this),
      m_updateManager(&m_config, &m_user, &m_params),
      m_accountCheck(&m_user, &m_stateLock, &m_loginBackoff),
      m_webSessions(&m_user, &m_stateLock) {
  // A session's report views end with it.
  // A session's report views end with it, and the files its pages wrote
  // (removed by the control loop: an end may be told under the state lock).
  m_webSessions.SetEndHook([this](const char* id) {
    m_reportManager.DeleteSessionViews(id);
    std::lock_guard<std::mutex> hold(m_endedLock);
    if (m_endedMarks.size() >= kMaxEndedMarks) {
      m_endedOverflow = 1;
      return;
    }
    try {
      m_endedMarks.push_back(KVX_WebSessionFileMark(id));
    } catch (...) {
      m_endedOverflow = 1;
    }
  });
  m_constructed = KVX_ThreadObj::IsValid() && m_debugLog.IsValid() && m_taskManager.IsConstructed() ? 1 : 0;
}

std::atomic<const char*> KVX_QuorvellaCtrl::s_stopStep{nullptr};
std::atomic<void (*)()> KVX_QuorvellaCtrl::s_stopHook{nullptr};

KVX_QuorvellaCtrl::~KVX_QuorvellaCtrl() {
  StopProcess();
  DoStopServer(1);
  KVX_SetStoreSaveJudge(nullptr);
  KVX_SetReservedFolders({});
}

int KVX_QuorvellaCtrl::JudgeStoreSave(const char* path, std::string* why) {
  if (g_lockLost.load()) {
    *why = "the server lost the lock of its folders";
    return 0;
  }
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetDirName(path, folder, sizeof(folder))) return 1;
  std::string problem;
  if (KVX_CheckOwnFolder(folder, &problem)) return 1;
  *why = problem;
  return 0;
}

int KVX_QuorvellaCtrl::CheckFolderLocks() {
  std::string lost;
  if (m_folderLock.IsStillHeld(&lost) && m_reportsLock.IsStillHeld(&lost)) return 1;
  g_lockLost.store(1);
  KVX_REPORT(KVX_LEVEL_ERROR,
             "The server stops and writes nothing more: %s while it ran, so a second server could take its folders.",
             lost.c_str());
  return 0;
}

// ---- options and configurations

// Only the options of the one table (KVX_ServerOptions.h): a mistyped one
// or a port that is no port would otherwise start a server somewhere else
// than asked for.
int KVX_QuorvellaCtrl::ParseCommandLine(int argc, char** argv) {
  std::string why;
  if (KVX_ParseServerOptions(argc, argv, &m_params, &why)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "Invalid command line: %s", why.c_str());
  return 0;
}

int KVX_QuorvellaCtrl::Init(int argc, char** argv, uint32_t* code) {
  auto fail = [code](uint32_t value) {
    if (code) *code = value;
    return 0;
  };
  if (code) *code = 0;
  g_lockLost.store(0);
  KVX_GetHostName(m_hostName, sizeof(m_hostName));
  if (!ParseCommandLine(argc, argv)) return fail(KVX_START_BAD_OPTIONS);
  if (m_params.IsFieldExists("console")) m_console = 1;
  if (!LockDataFolder()) return fail(KVX_START_EXISTS);
  // From here on every store save judges its folder again.
  KVX_SetStoreSaveJudge(&JudgeStoreSave);

  char name[KVX_NAME_SIZE] = "quorvl";
  m_params.GetField("conf_name", name, sizeof(name));
  // What is at a store name is looked at before anything is read: a link
  // or another user's file stops the start, named, and nothing changes.
  {
    char root[KVX_PATH_SIZE] = "";
    uint32_t rootError = 0;
    char batch[KVX_PATH_SIZE] = "";
    std::vector<std::string> names;
    if (KVX_GetAppRootDir(root, sizeof(root), &rootError)) {
      const std::string folder = root;
      if (KVX_IsPlainFileName(name)) names.push_back(folder + "/" + name + ".qvx");
      names.push_back(folder + "/secret.key");
      names.push_back(folder + "/" + KVX_REPORT_FOLDER_RECORD_FILE);
      names.push_back(folder + "/tls/server.key");
      names.push_back(folder + "/tls/server.crt");
    }
    if (KVX_BatchCommandList::BuildFileName(batch, sizeof(batch))) names.push_back(batch);
    if (!CheckStoreNames(names)) return fail(KVX_START_NO_PRODUCT_CONFIG);
  }
  uint32_t error = 0;
  // Reported there, with the file's name and the cause.
  if (!m_config.LoadAtStart(name, &error)) return fail(KVX_START_NO_PRODUCT_CONFIG);
  if (m_config.GetProductType() != kProductId && m_config.GetProductType() != kProductIdOther) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Product configuration file is invalid.");
    return fail(KVX_START_BAD_PRODUCT_CONFIG);
  }
  // Batch commands are kept in a file of their own, definitions only.
  char batchFile[KVX_PATH_SIZE];
  if (KVX_BatchCommandList::BuildFileName(batchFile, sizeof(batchFile))) m_batchCommands.LoadFile(batchFile, &error);
  if (!m_user.Init(&m_config, nullptr, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load user configuration file.");
    return fail(KVX_START_NO_USER_CONFIG);
  }
  if (!CheckStoreNames({m_user.GetConfigFileName()})) return fail(KVX_START_NO_USER_CONFIG);
  // The accounts as a server keeps them: verifiers only, an administrator password.
  // Only an administrator password file it cannot read is the command line's
  // fault; a profile it cannot write (a full disk) is the user configuration's.
  auto accounts = [&]() {
    if (!LockReportsFolder()) return fail(KVX_START_EXISTS);
    int badOption = 0;
    if (KVX_AgentLogin::SetupAdministrator(&m_user, &m_params, m_console, &badOption)) return 1;
    return fail(badOption ? KVX_START_BAD_OPTIONS : KVX_START_NO_USER_RESET);
  };
  if (m_user.LoadConfig(&m_config, &error)) {
    // Copies windows read before a restart that changed nothing stay current.
    m_user.NextChangeId();
    // A profile restored or copied from another data folder names that
    // folder's reports and logs: they are not this server's to use, nor to
    // make anew.
    if (!m_user.GetForeignFolders().empty()) {
      char root[KVX_PATH_SIZE] = "";
      uint32_t rootError = 0;
      KVX_GetAppRootDir(root, sizeof(root), &rootError);
      // A folder that leads out stays named through the old data folder
      // however often a server starts there: its way is to name it anew.
      const char* firstWay =
          m_user.GetForeignFoldersLeadOut()
              ? "On the data folder at its old path, name a folder that leads out of it by its own path (not "
                "through the data folder), and copy it here again."
              : "Start the server once on the data folder at its old path (from then on it names the folders "
                "inside its data folder relative to it, so the data folder may move), and copy it here again.";
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "Cannot start: the profile %s names %s, not folders of this data folder %s; nothing is read or "
                 "made there. %s %s",
                 m_user.GetConfigFileName(), m_user.GetForeignFolders().c_str(), root, firstWay,
                 kResetFoldersOtherHint);
      return fail(KVX_START_NO_USER_CONFIG);
    }
    // Rules an older build stamped as the administrator's with the whole
    // command may be an account's: they read as others until he saves it.
    m_user.JudgeOlderStamps(kMayChangeCommands);
    // A command whose reads no one is known to have set keeps reading as
    // others: said, so its owner knows why a rule finds less.
    for (auto* item = m_user.GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
      const std::string note = item->GetPayload() != nullptr ? item->GetPayload()->UnknownSetterNote() : "";
      if (!note.empty())
        KVX_REPORT(KVX_LEVEL_WARNING, "Command \"%s\": %s.", KVX_VisibleText(item->GetPayload()->GetName()).c_str(),
                   note.c_str());
    }
    if (!accounts()) return 0;
    // Monitor actions stored when they started their commands by name go by
    // id from now on: tied once, by the names they hold now, and kept so.
    KVX_ConfigObj monitorsBefore("Monitors"), monitorsAfter("Monitors");
    std::string before, after;
    m_user.GetSpaceMonitors()->Serialize(&monitorsBefore, KVX_SPACE_MON_DEFINITION);
    m_user.TieReferences();
    m_user.GetSpaceMonitors()->Serialize(&monitorsAfter, KVX_SPACE_MON_DEFINITION);
    // A command added whose settings never came (the server stopped between
    // the two requests) goes, as it goes when its connection ends.
    std::vector<std::pair<uint32_t, std::string>> unset;
    for (auto* item = m_user.GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_SizeCommand* command = item->GetPayload();
      if (command != nullptr && command->IsAddedUnset() && command->GetInputs()->GetHead() == nullptr)
        unset.emplace_back(command->GetId(), command->GetName());
    }
    for (const auto& [id, name] : unset) {
      m_user.GetCommandList()->DeleteCommand(id);
      KVX_REPORT(KVX_LEVEL_INFO, "Delete Command: %s (added before the server's last stop, which came before the "
                 "command's settings did)", KVX_VisibleText(name.c_str()).c_str());
    }
    uint32_t tieError = 0;
    if (((monitorsBefore.EncodeRecord(&before) && monitorsAfter.EncodeRecord(&after) && before != after) ||
         !unset.empty()) &&
        !m_user.SaveConfig(&tieError))
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_AgentConfigChange::SaveFailureText(&m_user, tieError).c_str());
    // Batches stored when they started their commands by name go by id from
    // now on: tied once, by the names they hold now, and kept so.
    int tied = 0;
    for (auto* item = m_batchCommands.GetHead(); item != nullptr; item = item->GetNext()) {
      if (item->GetPayload() == nullptr || item->GetPayload()->IsTied()) continue;
      item->GetPayload()->TieCommands(*m_user.GetCommandList(), nullptr);
      tied = 1;
    }
    uint32_t batchError = 0;
    char why[KVX_NAME_SIZE];
    if (tied && KVX_BatchCommandList::BuildFileName(batchFile, sizeof(batchFile)) &&
        !m_batchCommands.SaveFile(batchFile, &batchError))
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save batch commands file %s: %s", batchFile,
                 KVX_GetErrorDescr(batchError, why, sizeof(why)));
    return 1;
  }
  char reason[KVX_NAME_SIZE];
  // A sound profile this build cannot read is the server's own: it is never
  // replaced by the defaults, the server does not start over it.
  if (error == KVX_ERR_UNREADABLE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: %s. A build that reads it (the one that wrote it) starts on it.",
               m_user.GetUnreadable().c_str());
    return fail(KVX_START_NO_USER_CONFIG);
  }
  // Only a profile that was read and is damaged is replaced by the defaults;
  // one that could not be read stays as it is, and so does the server.
  if (error != ENOENT && error != KVX_ERR_BAD_CONTENT) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load user configuration file %s: %s", m_user.GetConfigFileName(),
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
    return fail(KVX_START_NO_USER_CONFIG);
  }
  // A first start has no profile yet: it gets the defaults without a warning.
  if (error != ENOENT)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "User configuration file is corrupted.\n"
               "Resetting the current user profile to the default configuration.");
  error = 0;
  if (m_user.Init(&m_config, nullptr, &error) && m_user.InitDefConfig(&m_config) && m_user.SaveConfig(&error))
    return accounts();
  KVX_REPORT(KVX_LEVEL_ERROR, "Unable to reset user configuration file. %s: %s", m_user.GetConfigFileName(),
             KVX_GetErrorDescr(error, reason, sizeof(reason)));
  return fail(KVX_START_NO_USER_RESET);
}

int KVX_QuorvellaCtrl::CheckStoreNames(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string what;
    if (KVX_CheckStoreName(path.c_str(), &what)) continue;
    KVX_REPORT(KVX_LEVEL_ERROR,
               "Cannot start: %s %s; the server reads and writes only a regular file of its own there.",
               path.c_str(), what.c_str());
    return 0;
  }
  return 1;
}

// Two servers on one folder would hand out the same report ids and write
// over each other's profile: the second one stops before it reads anything.
// A folder another user owns or may write is no place for them either.
int KVX_QuorvellaCtrl::LockDataFolder() {
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  // A folder whose files could not all be made is refused before anything
  // is made in it: the longest name made there is the default reports
  // folder's ("reports/" and the store's longest), with room for the logs.
  constexpr size_t kLongestDataName = 128;
  std::string room;
  const int resolved = KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &error);
  std::string why;
  if (resolved && !JudgeDataFolder(root, &why)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: %s", why.c_str());
    return 0;
  }
  if (resolved && !KVX_CheckFolderRoom(root, kLongestDataName, &room)) {
    // The reason first: a log line ends where its buffer does, and the
    // folder may be as long as a path gets.
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: the data folder cannot hold the server's files: %s. The folder: %s",
               room.c_str(), root);
    return 0;
  }
  // A folder that cannot be made is reported by the configuration's load.
  if (!KVX_GetAppRootDir(root, sizeof(root), &error)) return 1;
  if (!KVX_CheckOwnFolder(root, &why)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: the data folder %s.", why.c_str());
    return 0;
  }
  // The server's key and certificate are kept as the rest of the folder.
  const std::string tls = std::string(root) + "/tls";
  struct stat st;
  if (lstat(tls.c_str(), &st) == 0 && !KVX_CheckOwnFolder(tls.c_str(), &why)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: the folder of the server's key %s.", why.c_str());
    return 0;
  }
  if (!LockFolder("data folder", root, &m_folderLock)) return 0;
  // A save killed before its rename leaves its temporary behind; the server
  // holding the folder is the only writer, so at its start none is in use.
  KVX_RemoveSaveLeftovers(root, IsSaveLeftover);
  return 1;
}

int KVX_QuorvellaCtrl::JudgeDataFolder(const char* root, std::string* why) { return KVX_CheckDataFolder(root, why); }

std::string KVX_QuorvellaCtrl::TakeFolder(const char* kind, const char* folder, KVX_FolderLock* lock) {
  uint32_t holder = 0;
  uint32_t error = 0;
  // Without a lock to hold, only asked: nothing is made.
  if (lock != nullptr ? lock->Acquire(folder, kDataFolderLock, &holder, &error)
                      : KVX_FolderLock::Probe(folder, kDataFolderLock, &holder, &error))
    return std::string();
  char text[KVX_ERROR_TEXT_SIZE];
  uint32_t uid = 0;
  const std::string user = KVX_FolderLock::ProcessUser(holder, &uid);
  if (error == EWOULDBLOCK && !user.empty())
    snprintf(text, sizeof(text), "the %s %s is in use by process %" PRIu32 " (user %s).", kind, folder, holder,
             user.c_str());
  else if (error == EWOULDBLOCK)
    snprintf(text, sizeof(text), "the %s %s is in use by another process, which could not be found.", kind, folder);
  else {
    char reason[KVX_NAME_SIZE];
    snprintf(text, sizeof(text), "the %s %s cannot be locked: %s/%s: %s", kind, folder, folder, kDataFolderLock,
             KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
  return text;
}

std::string KVX_QuorvellaCtrl::CheckDataFolderInUse() {
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  char reason[KVX_NAME_SIZE];
  if (!KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &error))
    return std::string("the data folder cannot be found: ") + KVX_GetErrorDescr(error, reason, sizeof(reason));
  // Only looked at: nothing is made or written there.
  std::string why;
  if (!JudgeDataFolder(root, &why)) return why;
  struct stat st;
  if (lstat(root, &st) != 0 && errno == ENOENT) return std::string();
  if (!KVX_CheckOwnFolder(root, &why)) return "the data folder " + why + ".";
  why = TakeFolder("data folder", root, nullptr);
  if (!why.empty()) return why;
  // The default reports folder; one named elsewhere is not emptied with
  // the data folder.
  const std::string reports = std::string(root) + "/reports";
  if (lstat(reports.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return TakeFolder("reports folder", reports.c_str(), nullptr);
}

int KVX_QuorvellaCtrl::ResetFolders(std::string* said) {
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  char reason[KVX_NAME_SIZE];
  if (!KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &error)) {
    *said = std::string("Cannot reset the folders: the data folder cannot be found: ") +
            KVX_GetErrorDescr(error, reason, sizeof(reason));
    return 0;
  }
  std::string why;
  if (!JudgeDataFolder(root, &why)) {
    *said = "Cannot reset the folders: " + why;
    return 0;
  }
  struct stat st;
  if (lstat(root, &st) != 0) {
    *said = std::string("Cannot reset the folders: there is no data folder ") + root + ".";
    return 0;
  }
  if (!KVX_CheckOwnFolder(root, &why)) {
    *said = "Cannot reset the folders: the data folder " + why + ".";
    return 0;
  }
  // Only while no server holds the folder: a running one would write its
  // own profile over this change.
  KVX_FolderLock data;
  why = TakeFolder("data folder", root, &data);
  if (!why.empty()) {
    *said = "Cannot reset the folders: " + why + " Stop that server first.";
    return 0;
  }
  KVX_ConfigObj params("Params");
  KVP_Config config(kProductId);
  KVX_SizeConfigUser user(&config, &params);
  std::string what;
  if (!user.Init(&config, nullptr, &error) || !KVX_CheckStoreName(user.GetConfigFileName(), &what) ||
      !user.LoadConfig(&config, &error)) {
    *said = std::string("Cannot reset the folders: the profile ") + user.GetConfigFileName() + " " +
            (what.empty() ? std::string("cannot be read: ") + KVX_GetErrorDescr(error, reason, sizeof(reason))
                          : what) +
            ".";
    return 0;
  }
  const std::string reports = std::string(root) + "/reports";
  const std::string logs = std::string(root) + "/logs";
  // The store goes back to the data folder's own reports folder, which
  // goes on from the highest id known: the record's, and that of every
  // index and report file it can read, the folder left and every folder
  // the record names. Where the ids of the folder left cannot be known
  // (it is away, and the record is older than it), that is said.
  const std::string left = user.GetReportsDirectory();
  KVX_ReportFolderRecord record;
  if (!record.Read(root, &error)) {
    *said = std::string("Cannot reset the folders: the data folder's record of the reports folders ") + root + "/" +
            KVX_REPORT_FOLDER_RECORD_FILE + " cannot be read: " + KVX_GetErrorDescr(error, reason, sizeof(reason)) +
            ". It keeps the report ids given out: without it they could be given out again.";
    return 0;
  }
  uint32_t next = std::max(record.nextReportId, KVX_SizeReportIndex::ReadStoredNextReportId(reports.c_str()));
  for (const std::string& folder : record.folders)
    next = std::max(next, KVX_SizeReportIndex::ReadStoredNextReportId(folder.c_str()));
  std::string gone;
  if (!left.empty() && left != reports) {
    const uint32_t there = KVX_SizeReportIndex::ReadStoredNextReportId(left.c_str());
    next = std::max(next, there);
    const std::string index = left + "/" + KVX_REPORT_INDEX_FILE;
    struct stat leftStat;
    const int missing = stat(left.c_str(), &leftStat) != 0;
    const int away = missing || (stat(index.c_str(), &leftStat) != 0 && there == 0);
    const std::string where =
        " The reports folder " + left +
        (missing ? " is not there" : " holds nothing of its store (is the disk it is on mounted?)");
    char named[KVX_PATH_SIZE] = "";
    if (!KVX_NormalizePath(left.c_str(), named, sizeof(named))) KVX_StrnCpy(named, left.c_str(), sizeof(named));
    if (away && record.Names(named))
      gone = where + ": the reports stored in it are not listed, and new ones take ids from " +
             std::to_string(next) + " on, past those it gave out.";
    else if (away)
      gone = where + ": the reports stored in it are not listed. The ids it gave out are not known here (the data "
             "folder kept no record of them then): new reports take ids from " + std::to_string(next) +
             " on, and these may be ids it gave out. To go on past them, set the reports folder back to it once it "
             "is reachable, start the server there, and run -reset_folders again.";
    else if (there != 0)
      // Reachable: its reports stay in it, out of the list, until it is
      // the reports folder again.
      gone = " The reports stored in the reports folder left, " + left +
             ", stay in it and are no longer listed: to list them again, set the reports folder back to it.";
  }
  if (next != 0) {
    if (lstat(reports.c_str(), &st) == 0 &&
        !KVX_SizeReportIndex::RaiseStoredNextReportId(reports.c_str(), next, &error)) {
      *said = "Cannot reset the folders: the next report id cannot be kept in " + reports + "/" +
              KVX_REPORT_INDEX_FILE + ": " + KVX_GetErrorDescr(error, reason, sizeof(reason)) + ".";
      return 0;
    }
    if (!KVX_ReportFolderRecord::Keep(root, std::string(), next, &error)) {
      *said = std::string("Cannot reset the folders: the next report id cannot be kept in ") + root + "/" +
              KVX_REPORT_FOLDER_RECORD_FILE + ": " + KVX_GetErrorDescr(error, reason, sizeof(reason)) + ".";
      return 0;
    }
  }
  // Saved here, the older stamps would be stored as the rules' own.
  user.JudgeOlderStamps(kMayChangeCommands);
  user.SetReportsDirectory(reports.c_str());
  user.SetErrorLogDirectory(logs.c_str());
  user.SetTaskLogDirectory(logs.c_str());
  user.SetMessageLogDirectory(logs.c_str());
  if (!user.SaveConfig(&error)) {
    *said = std::string("Cannot reset the folders: the profile ") + user.GetConfigFileName() +
            " cannot be saved: " + KVX_GetErrorDescr(error, reason, sizeof(reason));
    return 0;
  }
  *said = std::string("The profile ") + user.GetConfigFileName() + " names the reports folder " + reports +
          " and the log folder " + logs + " again." + gone;
  return 1;
}

int KVX_QuorvellaCtrl::LockFolder(const char* kind, const char* folder, KVX_FolderLock* lock) {
  const std::string why = TakeFolder(kind, folder, lock);
  if (why.empty()) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: %s", why.c_str());
  return 0;
}

int KVX_QuorvellaCtrl::ResolveReportsFolder(const std::string& configured, std::string* folder, std::string* why,
                                             int mayMake, int* existed) {
  uint32_t error = 0;
  char reason[KVX_NAME_SIZE];
  if (configured.empty() || configured[0] != '/') {
    *why = "the reports folder \"" + configured + "\" is no absolute path.";
    return 0;
  }
  // Refused as it is, never cut: a folder the store could make no file in
  // would lose every report.
  std::string room;
  if (!KVX_CheckFolderRoom(configured.c_str(), KVX_SizeReportManager::kLongestStoreName, &room)) {
    // The reason first: the folder may be as long as a path gets.
    *why = "the reports folder cannot hold the store's files: " + room + ". The folder: " + configured;
    return 0;
  }
  // Judged as named, every part and link of the way, before anything is
  // made there: a way through another user's folder or link is refused.
  int exists = 0;
  std::string problem;
  if (!KVX_CheckFolderSetting(configured.c_str(), &exists, &problem)) {
    *why = "the reports folder " + problem + ".";
    return 0;
  }
  if (existed != nullptr) *existed = exists;
  // A folder the store was in that is gone (a disk not mounted yet) is not
  // made again empty: its reports would be hidden, and their ids given out
  // a second time.
  if (!exists && !mayMake) {
    *why = "the reports folder " + configured + " is not there (is the disk it is on mounted?). The server makes no "
           "empty one in its place: the reports stored there would not be listed, and their ids would be given out "
           "again. Make it reachable (mount it) and start again.";
    return 0;
  }
  if (!KVX_MakeOwnFolder(configured.c_str(), &error)) {
    *why = "the reports folder " + configured + " cannot be made: " + KVX_GetErrorDescr(error, reason, sizeof(reason));
    return 0;
  }
  // Its real path, once: every name the store hands out (downloads,
  // archives) is then the name of the file itself.
  char* real = realpath(configured.c_str(), nullptr);
  if (real == nullptr) {
    *why = "the reports folder " + configured + ": " + KVX_GetErrorDescr(errno, reason, sizeof(reason));
    return 0;
  }
  *folder = real;
  free(real);
  // Its real path is the one the store uses.
  if (!KVX_CheckFolderRoom(folder->c_str(), KVX_SizeReportManager::kLongestStoreName, &room)) {
    *why = "the reports folder cannot hold the store's files: " + room + ". The folder: " + configured + " (" +
           *folder + ")";
    return 0;
  }
  // Once more as it is now, as named.
  if (!KVX_CheckOwnFolder(configured.c_str(), &problem)) {
    *why = "the reports folder " + problem + ".";
    return 0;
  }
  return 1;
}

// The profile names the reports folder by its path: a copy of a data folder,
// or a second data folder set to the same reports, would share one store.
// The store's folder is held as the data folder is, unless it is that folder.
int KVX_QuorvellaCtrl::LockReportsFolder() {
  std::string configured;
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    configured = m_user.GetConfiguredReportsDirectory();
  }
  // None at all is reported by the report manager's start.
  if (configured.empty()) return 1;
  std::string folder, why;
  // -reset_folders names the data folder's own reports folder again: for
  // that folder itself it changes nothing. That one alone is made when it
  // is missing (the first start); any other was made when it was chosen.
  char root[KVX_PATH_SIZE] = "";
  char named[KVX_PATH_SIZE];
  uint32_t error = 0;
  const int own = KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &error) &&
                  KVX_NormalizePath(configured.c_str(), named, sizeof(named)) &&
                  std::string(named) == std::string(root) + "/reports";
  int existed = 0;
  if (!ResolveReportsFolder(configured, &folder, &why, own, &existed)) {
    if (own)
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "Cannot start: %s It is the data folder's own reports folder: close it to other users (chmod go-w "
                 "%s, and any folder above it that they may write), then start again.",
                 why.c_str(), named);
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: %s %s", why.c_str(), kResetFoldersHint);
    return 0;
  }
  // Only one made just now is new to the store; the data folder's own,
  // removed, is made anew and goes on from the ids the record keeps. One
  // this server holds already (taken at its start, or reserved when it was
  // chosen) was judged then.
  const bool held = (m_reportsLock.IsHeld() && m_reportsLock.IsFolder(folder.c_str())) ||
                    (m_nextReportsLock.IsHeld() && m_nextReportsLock.IsFolder(folder.c_str()));
  if (existed && !held) why = JudgeUsedFolder(root, folder, 1);
  if (!why.empty()) {
    KVX_ReportFolderRecord record;
    uint32_t recordError = 0;
    std::string way;
    if (!record.Read(root, &recordError)) {
      // The folder is not the fault: its reports are there. The record
      // moved away is made anew at the next start, from the store in use.
      way = std::string("If the record is damaged, move it away (mv ") + root + "/" + KVX_REPORT_FOLDER_RECORD_FILE +
            " " + root + "/" + KVX_REPORT_FOLDER_RECORD_FILE + ".damaged): the next start makes a new one from "
            "the reports folder in use; the ids that stores in other folders gave out are then not known to it.";
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: %s %s", why.c_str(), way.c_str());
      return 0;
    }
    // The way on for reports that are gone for good: a store made anew
    // goes on from the ids the record keeps. A folder that is a disk's
    // mount point cannot be removed, nor taken again: a new disk there
    // gets a new folder on it.
    way = own ? "If its reports are gone for good, remove the empty folder (rmdir " + folder +
                    "): the next start makes it anew, and its ids go on from those given out."
              : std::string("If its reports are gone for good, set the reports and log folders back to the data "
                            "folder's own: ") + KVX_RESET_FOLDERS_HOW +
                    " If a new disk is mounted there, make a new folder on it and choose that one as the reports "
                    "folder.";
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start: %s Make it reachable (mount it) and start again. %s", why.c_str(),
               way.c_str());
    return 0;
  }
  // A folder left for another one keeps no lock file this server made.
  if (m_reportsLock.IsHeld() && m_reportsLock.IsFolder(folder.c_str())) {
    // Held already.
  } else if (m_folderLock.IsFolder(folder.c_str())) {
    m_reportsLock.Leave();
  } else if (m_nextReportsLock.IsHeld() && m_nextReportsLock.IsFolder(folder.c_str())) {
    m_reportsLock.Leave();
    m_nextReportsLock.MoveTo(&m_reportsLock);
  } else {
    m_reportsLock.Leave();
    if (!LockFolder("reports folder", folder.c_str(), &m_reportsLock)) return 0;
  }
  m_nextReportsLock.Leave();
  if (!CheckStoreNames({folder + "/" + KVX_REPORT_INDEX_FILE})) return 0;
  std::lock_guard<std::mutex> hold(m_stateLock);
  m_user.SetReportsDirectoryInUse(folder.c_str());
  // The index made when this folder was chosen is the store's own now.
  if (m_madeIndexFolder == folder) m_madeIndexFolder.clear();
  return 1;
}

std::string KVX_QuorvellaCtrl::JudgeUsedFolder(const char* root, const std::string& folder, int profileNames) {
  if (root == nullptr || root[0] == 0) return std::string();
  KVX_ReportFolderRecord record;
  uint32_t error = 0;
  char reason[KVX_NAME_SIZE];
  if (!record.Read(root, &error))
    return std::string("the data folder's record of the reports folders ") + root + "/" +
           KVX_REPORT_FOLDER_RECORD_FILE + " cannot be read: " + KVX_GetErrorDescr(error, reason, sizeof(reason)) +
           ". It keeps the report ids given out: without it they could be given out again.";
  // A data folder of a build older than the record names no folder: there
  // the store's own folder keeping ids given out while the profile names
  // another one tells that the other one was used.
  if (!record.found) {
    if (!profileNames) return std::string();
    char own[PATH_MAX];
    const std::string ownFolder = std::string(root) + "/reports";
    if (realpath(ownFolder.c_str(), own) == nullptr || folder == own ||
        KVX_SizeReportIndex::ReadStoredNextReportId(own) == 0)
      return std::string();
  } else if (!record.Names(folder)) {
    return std::string();
  }
  // A store whose index alone was lost is rebuilt from its report files.
  const std::string index = folder + "/" + KVX_REPORT_INDEX_FILE;
  struct stat st;
  if (lstat(index.c_str(), &st) == 0 || errno != ENOENT ||
      KVX_SizeReportIndex::ReadStoredNextReportId(folder.c_str()) != 0)
    return std::string();
  return "the reports folder " + folder + " held this server's reports before, and neither its report index " +
         KVX_REPORT_INDEX_FILE + " nor any report file is there now (is the disk it is on mounted?). The server takes "
         "no store without its index: the reports stored there would not be listed, and their ids would be given out "
         "again.";
}

// Every folder a store was opened in is named in the data folder's record,
// and the next id kept there at every save: a folder found later with
// nothing of its store is not taken as a new one, and a store made anew
// (the data folder's own removed, or a way back with -reset_folders) gives
// no id twice.
void KVX_QuorvellaCtrl::KeepFolderRecord() {
  KVX_SizeReportIndex* index = m_reportManager.GetReportIndex();
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  if (!KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &error)) return;
  std::string inUse;
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    inUse = m_user.GetReportsDirectory();
  }
  auto guard = m_reportManager.GetGuard();
  // A folder is named once its index is there: a store that never saved
  // one (no report yet) would else be taken for one whose disk is away.
  const std::string indexFile = inUse + "/" + KVX_REPORT_INDEX_FILE;
  struct stat st;
  if (!inUse.empty() && lstat(indexFile.c_str(), &st) != 0 && !index->Save()) inUse.clear();
  const uint32_t next = index->GetNextReportId();
  if (!KVX_ReportFolderRecord::Keep(root, inUse, next, &error)) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR,
               "Cannot keep the reports folder and the next report id in the data folder's record %s/%s: %s. Should "
               "the reports folder %s be removed or not mounted, its ids could be given out again",
               root, KVX_REPORT_FOLDER_RECORD_FILE, KVX_GetErrorDescr(error, reason, sizeof(reason)), inUse.c_str());
    index->SetRecordFolder(root, 0);
    return;
  }
  index->SetRecordFolder(root, next);
}

int KVX_QuorvellaCtrl::ReserveReportsFolder(const char* configured, std::string* why) {
  return ReserveReportsFolder(configured, m_user.GetReportsDirectory(), why);
}

int KVX_QuorvellaCtrl::ReserveReportsFolder(const char* configured, const std::string& inUse, std::string* why) {
  std::lock_guard<std::mutex> oneAtATime(m_reserveLock);
  // Keeps the next report id in the index of the
  // folder the next start moves the store to, and has every later index
  // save keep it there too (none when it is the one in use). Kept before the
  // change is acknowledged: a server killed before its next start would
  // else give the ids of the folder in use out a second time.
  auto carryReportIds = [this, &inUse](const std::string& folder, std::string* why) {
    auto guard = m_reportManager.GetGuard();
    KVX_SizeReportIndex* index = m_reportManager.GetReportIndex();
    // The index made in a folder chosen before, which holds nothing but the
    // next id, goes with the choice: the folder is left as it was found.
    // Never the index of the folder the store runs in (one chosen before
    // and taken by a restart since).
    if (!m_madeIndexFolder.empty() && m_madeIndexFolder == inUse) m_madeIndexFolder.clear();
    if (!m_madeIndexFolder.empty() && m_madeIndexFolder != folder) {
      const std::string made = m_madeIndexFolder + "/" + KVX_REPORT_INDEX_FILE;
      index->SetCarryFolder(std::string());
      if (unlink(made.c_str()) != 0 && errno != ENOENT)
        KVX_REPORT(KVX_LEVEL_WARNING, "The report index %s made for a reports folder chosen before cannot be removed: %s",
                   made.c_str(), KVX_ErrorWords(static_cast<uint32_t>(errno)).c_str());
      m_madeIndexFolder.clear();
    }
    if (folder == inUse) {
      index->SetCarryFolder(std::string());
      return 1;
    }
    m_carriedReportId = std::max(m_carriedReportId, index->GetNextReportId());
    uint32_t error = 0;
    const bool hadIndex = KVX_IsPathExists((folder + "/" + KVX_REPORT_INDEX_FILE).c_str());
    if (!hadIndex) m_madeIndexFolder = folder;
    if (!KVX_SizeReportIndex::RaiseStoredNextReportId(folder.c_str(), m_carriedReportId, &error)) {
      char reason[KVX_NAME_SIZE];
      *why = "the next report id cannot be kept in " + folder + "/" + KVX_REPORT_INDEX_FILE + ": " +
             KVX_GetErrorDescr(error, reason, sizeof(reason)) + ".";
      return 0;
    }
    index->SetCarryFolder(folder);
    return 1;
  };
  std::string folder;
  int existed = 0;
  if (!ResolveReportsFolder(configured != nullptr ? configured : "", &folder, why, 1, &existed)) return 0;
  if (existed) {
    char root[KVX_PATH_SIZE] = "";
    uint32_t rootError = 0;
    KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &rootError);
    *why = JudgeUsedFolder(root, folder, 0);
    if (!why->empty()) {
      *why += " Make it reachable (mount it) and choose it again; if its reports are gone for good, remove the empty "
              "folder and choose it again.";
      return 0;
    }
  }
  if ((m_reportsLock.IsHeld() && m_reportsLock.IsFolder(folder.c_str())) || m_folderLock.IsFolder(folder.c_str()) ||
      (m_nextReportsLock.IsHeld() && m_nextReportsLock.IsFolder(folder.c_str()))) {
    // The folder in use (or the data folder): nothing to take; one reserved
    // before goes, with the lock file made there.
    if (!m_nextReportsLock.IsFolder(folder.c_str())) m_nextReportsLock.Leave();
    return carryReportIds(folder, why);
  }
  KVX_FolderLock lock;
  *why = TakeFolder("reports folder", folder.c_str(), &lock);
  if (!why->empty()) return 0;
  std::string what;
  if (!KVX_CheckStoreName((folder + "/" + KVX_REPORT_INDEX_FILE).c_str(), &what)) {
    *why = folder + "/" + KVX_REPORT_INDEX_FILE + " " + what + ".";
    lock.Leave();
    return 0;
  }
  if (!carryReportIds(folder, why)) {
    lock.Leave();
    return 0;
  }
  m_nextReportsLock.Leave();
  lock.MoveTo(&m_nextReportsLock);
  return 1;
}


// ---- control thread

int KVX_QuorvellaCtrl::StartProcess() {
  if (m_state.load() == 11) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCtrl::StartProcess: already running");
    return 0;
  }
  m_state.store(11);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCtrl::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_state.store(0);
    return 0;
  }
  return 1;
}

void KVX_QuorvellaCtrl::RemoveEndedSessionFiles(int all) {
  const uint64_t now = LoginClockMs();
  if (all || now - m_expiryCheckedMs >= 60 * 1000) {
    m_expiryCheckedMs = now;
    m_webSessions.EndExpired();
  }
  std::set<std::string> ended;
  {
    std::lock_guard<std::mutex> hold(m_endedLock);
    if (m_endedOverflow) all = 1;
    m_endedOverflow = 0;
    ended.insert(m_endedMarks.begin(), m_endedMarks.end());
    m_endedMarks.clear();
  }
  if (!all && ended.empty()) return;
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  if (!KVX_GetAppRootDir(root, sizeof(root), &error)) return;
  const std::string folder = std::string(root) + "/" KVX_WEB_DOWNLOADS_FOLDER;
  if (!all) {
    KVX_RemoveSessionFiles(folder.c_str(), [&ended](const std::string& mark) { return ended.count(mark) != 0; });
    return;
  }
  std::set<std::string> live;
  for (const std::string& id : m_webSessions.GetLiveIds()) live.insert(KVX_WebSessionFileMark(id.c_str()));
  KVX_RemoveSessionFiles(folder.c_str(), [&live](const std::string& mark) { return live.count(mark) == 0; });
}

int KVX_QuorvellaCtrl::StopProcess() {
  // Callers delete the object next: the thread must have ended.
  if (m_state.load() == 11) {
    Unlock("KVX_QuorvellaCtrl::StopProcess");
    Wait(KVX_INFINITE);
  }
  return 1;
}

void KVX_QuorvellaCtrl::ThreadFunc() { m_state.store(Run() ? 1 : 0); }

int KVX_QuorvellaCtrl::Run() {
  m_updateManager.CheckUpdates();
  std::unique_ptr<KVX_Keyboard> keys;
  if (m_console) keys.reset(new (std::nothrow) KVX_Keyboard());
  if (!DoStartServer()) {
    DoStopServer();
    return 0;
  }
  // Sessions end with the process: what pages wrote for them before goes.
  RemoveEndedSessionFiles(1);
  KVX_Event* stop = GetStopEvent();
  const char* why = "the server stopped serving";
  while (m_factory->GetStopEvent()->Wait(100) == KVX_WAIT_TIMEOUT) {
    if (stop->Wait(0) == KVX_WAIT_OK) {
      why = "a stop request";
      break;
    }
    if (m_console && KVX_KbHit() && KVX_GetChar() == KVX_KEY_ESC) {
      why = "ESC";
      break;
    }
    if (m_restartRequest.exchange(0)) {
      KVX_REPORT(KVX_LEVEL_WARNING, "------------ SERVER RESTART COMMAND ------------");
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      // A restart keeps the runs: they finish once the loop runs again.
      DoStopServer();
      if (!DoStartServer()) {
        DoStopServer(1);
        return 0;
      }
    }
    if (m_webStartRequest.exchange(0)) StartWebInterface();
    if (m_webStopRequest.exchange(0)) StopWebInterface();
    if (!CheckFolderLocks()) {
      why = "its lock was lost";
      break;
    }
    // Logins learned since the last save that no later login saved.
    m_loginBackoff.SaveIfDue(LoginClockMs(), LoginWallMs());
    RemoveEndedSessionFiles(0);
  }
  KVX_REPORT(KVX_LEVEL_INFO, "%s is stopping (%s).", m_config.GetProductName(), why);
  // The program's deadline runs from here, before any wait that may hang.
  if (!m_pauseRequest.load()) {
    void (*hook)() = s_stopHook.load();
    if (hook != nullptr) hook();
  }
  // A save still writing to a FIFO or device gives up: nothing the server
  // stops for waits on a reader.
  KVX_AtomicFile::StopWaiting();
  const int ending = !m_pauseRequest.exchange(0);
  std::thread watch;
  if (ending) {
    // The runs whose scan has ended are finished and their reports stored
    // first; what the stop then waits for has a deadline.
    s_stopStep.store("the analysis runs");
    // A run mailing its report or its errors, now or at its end below, gets
    // a bounded time; its report is stored whether the mail went or not.
    KVX_SmtpClient::StopWaiting(kStopMailMs);
    // So does a run's "Always Save" store in the reports database: a free
    // database is written, one another program holds is given up.
    KVX_SqlStoreJob::StopWaiting(KVX_SqlStoreJob::kStopBoundMs);
    m_taskManager.Stop();
    m_taskManager.SetState(10);
    m_taskManager.EndRunsAtStop();
    {
      std::lock_guard<std::mutex> hold(m_stopWatchLock);
      m_stopWatchDone = 0;
    }
    try {
      watch = std::thread([this] { WatchStop(kStopDeadlineMs); });
    } catch (const std::system_error&) {
      KVX_REPORT(KVX_LEVEL_WARNING, "%s stop: no deadline for its parts (no thread)", m_config.GetProductName());
    }
  }
  // Kept before a part that may hang is stopped: past the deadline the
  // process ends without the store's own stop.
  if (ending && !g_lockLost.load()) KeepReportIds(0);
  DoStopServer(ending);
  // Database stores given up by stops that the database still holds are not
  // waited for: the log says which the server leaves.
  s_stopStep.store("the database stores given up by stops");
  if (ending) KVX_SqlStoreJob::LeaveAtEnd(kLeaveStoresAfterMs);
  s_stopStep.store("the saved settings");
  // A server whose lock was lost writes nothing more: another may hold its
  // folders now.
  const int lost = g_lockLost.load();
  if (!lost) m_loginBackoff.SaveIfDue(LoginClockMs(), LoginWallMs(), 1);
  m_updateManager.StopAll();
  uint32_t error = 0;
  if (!lost) {
    std::lock_guard<std::mutex> hold(m_stateLock);
    // Written only when it changed: a stop leaves an unchanged profile as it
    // is (and a full disk does not fail it).
    if (m_user.IsChanged()) m_user.SaveConfig(&error);
  }
  if (watch.joinable()) {
    {
      std::lock_guard<std::mutex> hold(m_stopWatchLock);
      m_stopWatchDone = 1;
    }
    m_stopWatchWake.notify_all();
    watch.join();
  }
  s_stopStep.store(nullptr);
  KVX_REPORT(KVX_LEVEL_INFO, "%s Stopped", m_config.GetProductName());
  return lost ? 0 : 1;
}

void KVX_QuorvellaCtrl::WatchStop(uint32_t ms) {
  {
    std::unique_lock<std::mutex> hold(m_stopWatchLock);
    if (m_stopWatchWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_stopWatchDone != 0; }))
      return;
  }
  // The runs are stored; what still waits is given up with the process.
  const char* step = s_stopStep.load();
  KVX_REPORT(KVX_LEVEL_WARNING, "%s stop: gave up waiting for %s after %.1f s; the process ends without it",
             m_config.GetProductName(), step != nullptr ? step : "its parts", ms / 1000.0);
  if (!g_lockLost.load()) {
    m_loginBackoff.SaveIfDue(LoginClockMs(), LoginWallMs(), 1);
    // The settings the runs changed are kept, unless the stuck part holds them.
    std::unique_lock<std::mutex> state(m_stateLock, std::defer_lock);
    for (int tries = 0; tries < 20 && !state.try_lock(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    uint32_t error = 0;
    // Each run the deadline cuts is named: nothing else would say it ended.
    if (state.owns_lock()) {
      for (auto* item = m_taskManager.GetTaskList()->GetHead(); item != nullptr; item = item->GetNext()) {
        KVX_SizeTask* task = item->GetPayload();
        if (task != nullptr && (task->GetStatus() == KVX_TASK_RUNNING || task->GetStatus() == KVX_TASK_PAUSED))
          KVX_REPORT(KVX_LEVEL_WARNING, "%s - the run was cut by the stop's deadline before its end was recorded; %s",
                     task->GetCommandName(),
                     task->IsReportStored() ? "a report file it had stored is added back to the report index at the next "
                                         "start"
                                       : "no report kept");
      }
    }
    if (!state.owns_lock())
      KVX_REPORT(KVX_LEVEL_ERROR, "%s stop: the settings could not be saved, nor the runs it cut named (they are in "
                 "use)",
                 m_config.GetProductName());
    else if (m_user.IsChanged() && !m_user.SaveConfig(&error))
      KVX_REPORT(KVX_LEVEL_ERROR, "%s stop: the settings could not be saved", m_config.GetProductName());
    if (state.owns_lock()) state.unlock();
    // Ids given out since the stop began (an upload imported meanwhile).
    KeepReportIds(500);
  }
  KVX_REPORT(KVX_LEVEL_INFO, "%s Stopped", m_config.GetProductName());
  fflush(nullptr);
  // As the run's end would: a server that lost its lock ends with a failure.
  _exit(g_lockLost.load() ? 1 : 0);
}

// An option's port 0 is the configured one, as a configured 0 is the
// product's default.
uint16_t KVX_QuorvellaCtrl::GetControlPortOption() {
  uint16_t option = 0;
  return m_params.GetField("control_port", &option) ? option : 0;
}

uint16_t KVX_QuorvellaCtrl::GetWebAccessPortOption() {
  uint16_t option = 0;
  return m_params.GetField("web_access_port", &option) ? option : 0;
}

uint16_t KVX_QuorvellaCtrl::GetControlPort() {
  uint16_t port = m_user.GetServerControlPort();
  if (port == 0) port = m_config.GetControlPort();
  const uint16_t option = GetControlPortOption();
  return option != 0 ? option : port;
}

uint16_t KVX_QuorvellaCtrl::GetWebAccessPort() {
  uint16_t port = m_user.GetWebAccessPort();
  if (port == 0) port = m_config.GetWebAccessPort();
  const uint16_t option = GetWebAccessPortOption();
  return option != 0 ? option : port;
}

void KVX_QuorvellaCtrl::StartFailure(const char* format, ...) {
  char text[KVX_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (m_console) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", text);
    return;
  }
  WriteSystemLog(KVX_LEVEL_ERROR, "%s", text);
  // The service ends next: whoever started it reads why.
  fprintf(stderr, "qvserver: %s\n", text);
}

uint64_t KVX_QuorvellaCtrl::LoginClockMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t KVX_QuorvellaCtrl::LoginWallMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

void KVX_QuorvellaCtrl::LoadKnownLogins() {
  // Once a process: a restart command keeps what it learned in memory.
  if (m_knownLoginsLoaded) return;
  m_knownLoginsLoaded = 1;
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  if (!KVX_GetAppRootDir(root, sizeof(root), &error)) return;
  const std::string path = std::string(root) + "/" + kKnownLoginsFile;
  m_loginBackoff.SetStoreFile(path);
  if (!m_loginBackoff.Load(LoginClockMs(), LoginWallMs(), &error) && error != ENOENT) {
    char reason[KVX_NAME_SIZE] = "";
    KVX_REPORT(KVX_LEVEL_WARNING, "Cannot read the earlier logins from %s: %s; they are learned anew.", path.c_str(),
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
}

int KVX_QuorvellaCtrl::DoStartServer() {
  uint32_t error = 0;
  if (!m_systemMonitor.StartProcess(0, "", &error))
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCtrl::DoStartServer: cannot start the system monitor (ERR:%" PRIu32 ")",
               error);
  const uint16_t controlPort = GetControlPort();
  if (!LockReportsFolder()) return 0;
  // What killed servers and tools of this user left in the temporary folder.
  for (const std::string& left : KVX_ClearLeftTempDirs())
    KVX_REPORT(KVX_LEVEL_INFO, "Removed the temporary folder %s, which an ended process of this user left.",
               left.c_str());
  LoadKnownLogins();
  // Both ports count a loopback peer by its local user: where the kernel
  // will not name him, the administrator must know before he is hurt.
  {
    std::string why;
    const int toldApart = KVX_LocalPeerCheck(&why);
    m_localUsersUntold = toldApart ? std::string() : why;
    if (!toldApart)
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "Local users cannot be told apart: %s. Every local user's connection counts as one unknown "
                 "local user, the administrator's too: their places, login waits and log lines are one source's.",
                 why.c_str());
    else if (!why.empty())
      KVX_REPORT(KVX_LEVEL_INFO, "Local users are told apart: %s.", why.c_str());
  }
  if (!m_reportManager.Init()) {
    StartFailure("Cannot initialize report manager.");
    return 0;
  }
  m_reportManager.GetReportIndex()->SetCarryFolder(std::string());
  // A reports folder changed since the last start, or made anew, goes on
  // from the ids the old ones gave out: a report of either never shares its
  // id (nor the names made from it) with one of the other.
  {
    char root[KVX_PATH_SIZE];
    uint32_t rootError = 0;
    KVX_ReportFolderRecord record;
    if (KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &rootError)) record.Read(root, &rootError);
    KVX_SizeReportIndex* index = m_reportManager.GetReportIndex();
    auto guard = m_reportManager.GetGuard();
    m_carriedReportId = std::max(m_carriedReportId, record.nextReportId);
    if (index->GetNextReportId() < m_carriedReportId) {
      index->RaiseNextReportId(m_carriedReportId);
      if (!index->Save()) KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save the report index of the new reports folder.");
    }
  }
  KeepFolderRecord();
  {
    // No report file a setting names is written into the server's own folders.
    std::lock_guard<std::mutex> hold(m_stateLock);
    KVX_SetReservedFolders(KVX_AgentConfigChange::ServerFolders(&m_user));
  }
  CheckFileSettings(&m_user, &m_stateLock);
  if (!m_taskManager.Start()) {
    StartFailure("Cannot start task manager.");
    return 0;
  }
  m_factory.reset(new (std::nothrow) KVX_QuorvellaFact(&m_config, &m_user, &m_debugLog, this));
  if (!m_factory || !m_factory->IsConstructed()) {
    StartFailure("Cannot create server factory");
    return 0;
  }
  char address[KVX_NAME_SIZE] = {};
  m_params.GetField("listen_address", address, sizeof(address));
  m_server.reset(new (std::nothrow)
                     KVX_QuorvellaServer(m_factory.get(), controlPort, &error, address[0] != 0 ? address : nullptr));
  if (!m_server || !m_server->IsValid()) {
    // The cause ("Address already in use") is what the administrator acts on.
    char reason[KVX_NAME_SIZE] = "";
    if (error != 0) KVX_GetErrorDescr(error, reason, sizeof(reason));
    // Another program (most often another server) holds the port: the
    // option that gives this one another.
    const char* other = error == EADDRINUSE ? " (another program listens there: start this server on another port "
                                              "with -control_port <port>)"
                                            : "";
    StartFailure("Cannot start server on port - %" PRIu16 "%s%s%s", controlPort, reason[0] != 0 ? ": " : "", reason,
                 other);
    return 0;
  }
  m_controlPortInUse.store(controlPort);
  m_server->SetHandshakeTimeout(m_config.GetLoginTimeout() * 1000);
  m_server->SetIdleTimeout(m_config.GetIdleTimeout() * 1000);
  m_server->SetConnectionLimits(m_config.GetMaxConnections(), m_config.GetMaxPeerConnections());
  m_server->SetFrameBudget(static_cast<uint64_t>(m_config.GetFrameBudgetMiB()) * 1024 * 1024);
  // Every upload is a report file: none larger than a report may decode to.
  m_server->SetTransferLimit(KVX_QvrGetDecodeLimit());
  m_factory->SetServer(m_server.get());
  // The address it listens on is the one a client must reach, which the
  // machine's name alone does not say.
  KVX_REPORT(KVX_LEVEL_INFO, "%s v%s Started on - %s:%" PRIu16 ", listening on %s port %" PRIu16,
             m_config.GetProductName(), kVersion, m_hostName, controlPort,
             address[0] != 0 ? address : "every address", controlPort);
  if (m_user.GetEnableWebServer()) StartWebInterface();
  // Network shares: all idle, then the ones marked for it connected on the
  // share control's thread; mounts go under the data root.
  char dataRoot[KVX_PATH_SIZE];
  if (KVX_GetAppRootDir(dataRoot, sizeof(dataRoot), &error)) KVX_SetNetworkDriveRoot(dataRoot);
  uint32_t autoShares = 0;
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_user.GetNetShares()->SetSharesStatus(10);
    autoShares = m_user.GetNetShares()->GetAutoConnectShareCount();
  }
  m_netShareCtrl.SetStateLock(&m_stateLock);
  if (autoShares > 0) m_netShareCtrl.ConnectNetworkShares(m_user.GetNetShares(), 0);
  m_spaceMonCtrl.StartProcess(1, 1, 1);
  KVX_REPORT(KVX_LEVEL_INFO, "%s Initialization Completed", m_config.GetProductName());
  return 1;
}

int KVX_QuorvellaCtrl::DoStopServer(int endRuns) {
  s_stopStep.store("the space monitors");
  m_spaceMonCtrl.StopAll();
  s_stopStep.store("the network shares");
  m_netShareCtrl.StopAll();
  s_stopStep.store("the web pages being served");
  StopWebInterface();
  // Connections end (and their agents go) before the factory that made them.
  s_stopStep.store("the control connections");
  if (m_factory) m_factory->SetClosing();
  m_server.reset();
  m_factory.reset();
  // What the refusal log still held back is written before the stop.
  KVX_RefusalLog::Server()->FlushAll();
  s_stopStep.store("the analysis runs");
  m_taskManager.Stop();
  m_taskManager.SetState(10);
  // Before the store lets go of its index; once it has (a stop that ran
  // already, ended again by the destructor), a run whose scan ended since
  // is not finished into the closed store: it is cancelled with the tasks.
  if (endRuns && !m_reportManager.IsClosed()) m_taskManager.EndRunsAtStop();
  if (!g_lockLost.load()) KeepReportIds(0);
  s_stopStep.store("the report store");
  m_reportManager.ClearAll();
  s_stopStep.store("the system monitor");
  m_systemMonitor.StopAll();
  return 1;
}

namespace {

// Takes lock, waiting for it (ms 0) or trying for ms.
template <class Lock>
bool TakeWithin(Lock* lock, uint32_t ms) {
  if (ms == 0) {
    lock->lock();
    return true;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!lock->try_lock()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

}  // namespace

int KVX_QuorvellaCtrl::KeepReportIds(uint32_t waitMs) {
  // A reports folder taken for the next start keeps the ids given out here
  // in its own index: a start as a new process goes on from them as the
  // restart of this one does.
  std::string next;
  int kept = 1;
  {
    std::unique_lock<std::mutex> state(m_stateLock, std::defer_lock);
    if (!TakeWithin(&state, waitMs)) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "%s stop: the next report id could not be kept for the next reports folder (the settings are in "
                 "use)",
                 m_config.GetProductName());
      kept = 0;
    } else {
      // A reservation under way ends first (its disk may not answer: waited
      // for as the state is).
      std::unique_lock<std::mutex> reserve(m_reserveLock, std::defer_lock);
      if (!TakeWithin(&reserve, waitMs)) {
        KVX_REPORT(KVX_LEVEL_ERROR,
                   "%s stop: the next report id could not be kept for the next reports folder (a reports folder is "
                   "being reserved)",
                   m_config.GetProductName());
        kept = 0;
      } else if (m_nextReportsLock.IsHeld()) {
        char* real = realpath(m_user.GetConfiguredReportsDirectory(), nullptr);
        if (real != nullptr && m_nextReportsLock.IsFolder(real)) next = real;
        free(real);
      }
    }
  }
  // Taken without the state mutex held: it comes after it, never before.
  auto guard = m_reportManager.GetGuard(std::defer_lock);
  if (!TakeWithin(&guard, waitMs)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s stop: the report index could not be kept (the store is in use)",
               m_config.GetProductName());
    return 0;
  }
  m_carriedReportId = std::max(m_carriedReportId, m_reportManager.GetReportIndex()->GetNextReportId());
  if (!m_reportManager.SaveChangedIndex()) kept = 0;
  uint32_t error = 0;
  if (!next.empty() && !KVX_SizeReportIndex::RaiseStoredNextReportId(next.c_str(), m_carriedReportId, &error)) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot keep the next report id in the report index of %s: %s", next.c_str(),
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
    kept = 0;
  }
  return kept;
}

void KVX_QuorvellaCtrl::SetWebInterfaceFactory(KVX_WebInterfaceFactory factory) { g_webFactory = factory; }

void KVX_QuorvellaCtrl::TuneAllocator() {
  // A fixed trim threshold: the allocator's own one grows with the biggest
  // block it has freed, and a server that builds and frees report trees all
  // day would keep the memory of its largest tree for good.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  // Each heap keeps this much free at its top when it gives memory back.
  // Every request builds and frees its answer (a status with a thousand
  // commands is a few thousand small blocks); without the cushion each one
  // handed the pages back and faulted them in again, which doubled the time
  // of a status poll. A freed report tree still goes back, all but this.
  mallopt(M_TOP_PAD, 4 * 1024 * 1024);
  // One heap per processor, not eight: every connection has a thread of its
  // own, and each thread that met a fresh heap faulted in its pages on its
  // first request (a first status poll took three times as long).
  mallopt(M_ARENA_MAX, static_cast<int>(std::max<uint32_t>(KVX_GetCpuCount(), 2)));
}

int KVX_QuorvellaCtrl::StartWebInterface() {
  StopWebInterface();
  const uint16_t port = GetWebAccessPort();
  if (g_webFactory == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start web interface on port - %" PRIu16 ": not part of this program", port);
    return 1;
  }
  std::unique_ptr<KVX_HttpServer> web(g_webFactory(this));
  if (!web) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start web interface on port - %" PRIu16, port);
    return 1;
  }
  char address[KVX_NAME_SIZE] = {};
  m_params.GetField("listen_address", address, sizeof(address));
  web->SetListenAddress(address);
  web->SetPlainHttp(m_params.IsFieldExists("web_http") ? 1 : 0);
  uint32_t error = 0;
  if (!web->StartProcess(port, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start web interface on port - %" PRIu16 ": %s%s", port, web->GetStartError(),
               error == EADDRINUSE ? " (another program listens there: start this server with -web_access_port "
                                     "<port>, or set another web port in its options)"
                                   : "");
    return 1;
  }
  // An IPv6 address goes in brackets in an address a browser takes.
  std::string host = address[0] != 0 ? address : m_hostName;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  KVX_REPORT(KVX_LEVEL_INFO, "Web interface started on - %s://%s:%" PRIu16 "/", web->IsHttps() ? "https" : "http",
             host.c_str(), web->GetListenPort());
  m_webPortInUse.store(web->GetListenPort());
  m_web = std::move(web);
  return 1;
}

int KVX_QuorvellaCtrl::StopWebInterface() {
  // Its workers are joined before it goes.
  m_web.reset();
  m_webPortInUse.store(0);
  return 1;
}

int KVX_QuorvellaCtrl::ReleaseAgentTasks(uint32_t connectionId) {
  m_taskManager.ReleaseTaskData(connectionId);
  return 1;
}

int KVX_QuorvellaCtrl::WriteSystemLog(uint32_t level, const char* format, ...) {
  char text[272];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return KVX_SystemLog(m_config.GetProductName(), m_config.GetProductType() * 200 | 2, level, text);
}
