#pragma once
// Report documents written to a file or mailed as an attachment, from a user
// configuration's settings: used by post-analysis actions and the e-mailed
// report of a finished analysis.
#include <cstdint>
#include <mutex>
#include <string>

#include "libtrestle/KVX_UserMail.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SizeReport;

// Writes report as a document of format (0, 1, 2, 3, 5, 6, 9 or 14) and mode
// to target (a file, or a folder that gets a generated name, which never
// replaces a file there: the first free one is taken); *path is the file
// written. Waits for the export. 0 with *why on failure (no file left).
int KVX_ExportReportFile(KVP_Config* config, KVP_ConfigUser* user, KVX_SizeReport* report, uint32_t format,
                         uint32_t mode, const char* target, std::string* path, std::string* why);

// Mails report as an attachment of format and mode to recipients, with
// subject (the report title when empty) and a short text of its totals.
// The attachment is made in the private temporary folder and removed.
int KVX_MailReport(KVP_Config* config, KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                   uint32_t format, uint32_t mode, const char* recipients, const char* subject, std::string* why);
