#pragma once
// Report documents written to a file or mailed as an attachment, from a user
// configuration's settings: used by post-analysis actions and the e-mailed
// report of a finished analysis.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "libtrestle/KVX_UserMail.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SizeCommand;
class KVX_SizeReport;

// Writes report as a document of format (0, 1, 2, 3, 5, 6, 9 or 14) and mode
// to target (a file, or a folder that gets a generated name, which never
// replaces a file there: the first free one is taken); *path is the file
// written. Waits for the export. 0 with *why on failure (no file left).
int KVX_ExportReportFile(KVP_Config* config, KVP_ConfigUser* user, KVX_SizeReport* report, uint32_t format,
                         uint32_t mode, const char* target, std::string* path, std::string* why);

// Writes report as KVX_ExportReportFile does to a file a setting names (a
// post-analysis action's, a command's "Always Save" file): the name is judged
// first, as it was when it was set (KVX_CheckFileSetting), and the document
// goes into the folder judged, made when it is not there yet. 0 with *why ("... is refused: <reason>") when
// the name may no longer be written, or as KVX_ExportReportFile fails.
int KVX_SaveReportToSetting(KVP_Config* config, KVP_ConfigUser* user, KVX_SizeReport* report, uint32_t format,
                            uint32_t mode, const char* setting, std::string* path, std::string* why);

// The folder of a judged target (KVX_CheckFileSetting's, a trailing '/'
// naming the folder itself), made as the store makes its own (mode 0700)
// when it is not there yet. 0 with *why when it cannot be made.
int KVX_MakeTargetFolder(const std::string& target, std::string* why);

// A command's "Always Save" at the end of a run: report in the command's
// save format and mode to its save file (KVX_SaveReportToSetting), or to the
// reports database (format 4; the user configuration's data source, read
// under lock, may be null). stop (may be null) gives up a database that
// keeps the store waiting. 1 with *path the file written ("" for the
// database); 0 with *why. Nothing is done (1, *path "") when the command
// does not ask for it.
int KVX_SaveCommandReport(KVP_Config* config, KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                          const KVX_SizeCommand* command, const std::atomic<int>* stop, std::string* path,
                          std::string* why);

// Mails report as an attachment of format and mode to recipients, with
// subject (the report title when empty) and a short text of its totals.
// The attachment is made in the private temporary folder and removed.
int KVX_MailReport(KVP_Config* config, KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                   uint32_t format, uint32_t mode, const char* recipients, const char* subject, std::string* why);
