/*
 * Turns a finished report into a file, a database entry or a mail attachment, without user
 * interaction. KVX_ExportReportFile is the core: it settles the file name, runs a KVX_SizeReporter
 * and waits for it. KVX_SaveReportToSetting puts a check of the configured path and the making of
 * its folder in front of it, and KVX_SaveCommandReport chooses between that way and the SQL store.
 * KVX_MailReport exports into a temporary folder, sends the file and removes both. The functions
 * return 1 or 0 and leave the reason for a failure in why.
 */
#include "libqvcore/export/KVX_ReportMail.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/scan/KVP_ProcManager.h"

int KVX_ExportReportFile(KVP_Config* config, KVP_ConfigUser* user, KVX_SizeReport* report, uint32_t format,
                         uint32_t mode, const char* target, std::string* path, std::string* why) {
  // A format without a file extension is one that has no file form, so it is turned away before a
  // name is built.
  if (report == nullptr || KVP_GetReportFileExt(format) == nullptr) {
    *why = "this report format cannot be written to a file";
    return 0;
  }
  char file[KVX_PATH_SIZE];
  // Filled in while the name is built and handed on to the reporter.
  int manage = 0;
  const uint32_t product = config != nullptr ? config->GetProductType() : 0;
  // A missing target is passed as an empty string. The path to write is the one returned in file,
  // which need not equal target.
  if (!KVP_BuildReportFileNameEx2(product, format, mode, target != nullptr ? target : "", &manage, file,
                                  sizeof(file))) {
    *why = std::string("invalid report file name - ") + (target != nullptr ? target : "");
    return 0;
  }
  KVX_SizeReporter reporter(config, user, nullptr);
  reporter.SetFilterActive(0);
  reporter.SetManageReports(manage);
  if (!reporter.StartExport(report, format, mode, file)) {
    *why = std::string("cannot start the export - ") + file;
    return 0;
  }
  reporter.Wait(KVX_INFINITE);  // the final status is set before the thread ends
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) {
    *why = reporter.GetStatusString();
    // The caller gets a reason even when the reporter ended without a status text.
    if (why->empty()) *why = std::string("cannot write report file - ") + file;
    return 0;
  }
  *path = reporter.GetSavedPath();
  return 1;
}

// Makes the folder that is to hold target, which is everything before the last slash:
// "/data/out/r.pdf" needs "/data/out". The target must contain a slash, as without one the whole
// name would be taken for the folder.
int KVX_MakeTargetFolder(const std::string& target, std::string* why) {
  std::string folder = target.substr(0, target.rfind('/'));
  // A file directly below the root, such as "/r.pdf", leaves an empty string.
  if (folder.empty()) folder = "/";
  uint32_t error = 0;
  if (KVX_MakeOwnFolder(folder.c_str(), &error)) return 1;
  char reason[KVX_NAME_SIZE];
  *why = "cannot make the folder " + folder + ": " + KVX_GetErrorDescr(error, reason, sizeof(reason));
  return 0;
}

// The order matters: the setting is checked first, then the folder is made, and only then is
// anything written. The steps after the check use the target it returned, not the setting.
int KVX_SaveReportToSetting(KVP_Config* config, KVP_ConfigUser* user, KVX_SizeReport* report, uint32_t format,
                            uint32_t mode, const char* setting, std::string* path, std::string* why) {
  std::string target, problem;
  if (setting == nullptr || setting[0] == 0) {
    *why = "no file is set for the report";
    return 0;
  }
  // Judged again as it is now: a folder on the way that another user may
  // write since, or his link put there, is never written through.
  if (!KVX_CheckFileSetting(setting, &target, &problem)) {
    *why = std::string(setting) + " is refused: " + problem;
    return 0;
  }
  // A folder named that is not there yet was judged by the way to it.
  if (!KVX_MakeTargetFolder(target, why)) return 0;
  return KVX_ExportReportFile(config, user, report, format, mode, target.c_str(), path, why);
}

// A result of 1 does not mean that a file exists: path stays empty when the command asks for no
// saved report and when the report went to the database.
int KVX_SaveCommandReport(KVP_Config* config, KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                          const KVX_SizeCommand* command, const std::atomic<int>* stop, std::string* path,
                          std::string* why) {
  path->clear();
  if (command == nullptr || !command->GetSaveReport()) return 1;
  const uint32_t format = command->GetSaveReportFormat();
  if (format == KVP_REPORT_FORMAT_SQL) {
    // StoreForUser hands back an id, which is not needed here.
    uint32_t id = KVX_NO_ID;
    return KVX_SqlStoreJob::StoreForUser(user, lock, report, stop, &id, why);
  }
  return KVX_SaveReportToSetting(config, user, report, format, command->GetSaveReportMode(),
                                 command->GetSaveReportFile(), path, why);
}

// The export's own failure and the sending's both end in 0 with why set; the temporary folder is
// removed in either case.
int KVX_MailReport(KVP_Config* config, KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                   uint32_t format, uint32_t mode, const char* recipients, const char* subject, std::string* why) {
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(folder, sizeof(folder))) {
    *why = "no private temporary folder";
    return 0;
  }
  // A folder of its own for each mail, so the attachment keeps its
  // generated name and nothing else can be taken for it.
  std::string dir = std::string(folder) + "/mailXXXXXX";
  // mkdtemp replaces the six X in place, so from here on dir holds the real name.
  if (mkdtemp(dir.data()) == nullptr) {
    *why = "cannot make a temporary folder";
    return 0;
  }
  std::string file;
  // The trailing slash names a folder rather than a file, and file receives the path that was
  // actually written.
  int sent = KVX_ExportReportFile(config, user, report, format, mode, (dir + "/").c_str(), &file, why);
  if (sent) {
    char files[KVX_NAME_SIZE];
    char space[KVX_NAME_SIZE];
    snprintf(files, sizeof(files), "%" PRIu32, report->GetTotalFiles());
    KVX_FormatSize(report->GetTotalSpace(), space, sizeof(space));
    const std::string title = report->GetReportTitle();
    const std::string body = title + "\r\n\r\nHost: " + report->GetHostName() + "\r\nCommand: " +
                             report->GetCommandName() + "\r\nFiles: " + files + "\r\nDisk Space: " + space + "\r\n";
    // An empty subject counts as none, and the report title takes its place.
    const std::string topic = subject != nullptr && subject[0] != 0 ? subject : title;
    sent = KVX_SendUserMail(user, lock, recipients, topic.c_str(), body.c_str(), 0, {file}, why);
    // The attachment goes whether or not the mail was sent, and before the folder, since rmdir
    // removes only an empty one.
    unlink(file.c_str());
  }
  rmdir(dir.c_str());
  return sent;
}
