#include "quorvella/KVX_Quorvella.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FileOps.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetEnum.h"
#include "libplinth/net/KVX_NetHandshake.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libplinth/sys/KVX_MemoryStatus.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/export/KVX_NativeExport.h"
#include "libqvcore/export/KVX_ReportMail.h"
#include "libqvcore/export/KVX_SizeActionsCtrl.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVP_BuildRevision.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/classes/KVX_ClsResultsGroup.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libtrestle/KVP_UpdateManager.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/scan/KVX_FileScanner.h"
#include "libtrestle/scan/KVX_SizeAnalyzer.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "quorvella/KVX_CopyTest.h"
#include "quorvella/KVX_HeldMessages.h"
#include "quorvella/KVX_QuorvellaSrv.h"
#include "quorvella/KVX_ServerTest.h"
#include "quorvella/KVX_SizeTest.h"
#include "quorvella/KVX_ToolInput.h"

namespace {

constexpr uint32_t kRunPauseMs = 1000;
constexpr uint32_t kPollMs = 200;
// Classification modes of -analyze_report.
constexpr uint32_t kClsModeExtension = 100;
constexpr uint32_t kClsModeSize = 102;

struct SaveOption {
  const char* name;
  uint32_t format;
  uint32_t detail;
};

// Walked in this order; every option given is tried.
const SaveOption kSaveOptions[] = {
    {"save_html_summary", 0, 0},  {"save_html_report", 0, 5},  {"save_html", 0, 5},
    {"save_text_summary", 1, 0},  {"save_text_report", 1, 5},  {"save_text", 1, 5},
    {"save_csv_summary", 2, 0},   {"save_csv_report", 2, 5},   {"save_csv", 2, 5},
    {"save_xml_summary", 5, 0},   {"save_xml_report", 5, 5},   {"save_xml", 5, 5},
    {"save_pdf_summary", 6, 0},   {"save_pdf_report", 6, 5},   {"save_pdf", 6, 5},
    {"save_excel_summary", 9, 0}, {"save_excel_report", 9, 5}, {"save_excel", 9, 5},
    {"save_json_summary", 14, 0}, {"save_json_report", 14, 5}, {"save_json", 14, 5},
    {"save_report", 3, 5},        {"save_to_database", 4, 5},
};

// What a command's handler reads beside the options of its own line in the
// command table: its command option's value, and groups of options shared by
// several handlers.
constexpr uint32_t kOwnValue = 0x1;
constexpr uint32_t kAnalysis = 0x2;  // the local analysis pipeline
constexpr uint32_t kSaves = 0x4;     // the save options and what they read
constexpr uint32_t kConnect = 0x8;   // the server login
constexpr uint32_t kSelfTest = 0x10;
// The handler loads the profiles itself once it has checked what it was
// given: a refused command writes nothing.
constexpr uint32_t kOwnProfile = 0x20;

// How long a server command waits for each answer of the server unless
// -reply_timeout says otherwise (seconds).
constexpr uint32_t kReplyTimeoutSeconds = 60;

const char* const kAnalysisOptions =
    "dir server network perf scanners dir_scan_mode show_users batch no_results execute_actions debug";
const char* const kSaveSettings = "mode title label host levels files_per_dir compress max_database_reports overwrite";
const char* const kConnectOptions = "host port user password password_file accept_new_server reply_timeout";
const char* const kSelfTestOptions = "i single_test start_test stop_test test_database";
const char* const kCopyTestOptions = "source dest cpm workers buffer vmode attr security bit dtime wth nbf";
const char* const kBatchOptions =
    "command server save_html_reports save_pdf_reports save_text_reports save_csv_reports save_xml_reports";
const char* const kBatchTestOptions =
    "command server save_html_reports save_pdf_reports save_text_reports save_csv_reports save_xml_reports i";

// Options read only by whether they are there: a value after one is a
// stray argument.
const char* const kSwitches =
    "network show_users batch no_results execute_actions debug compress accept_new_server active scramble "
    "show_progress test_database attr security bit dtime wth nbf";

const char* const kSeeUsage = "quorvella -help shows the commands and their options.\n";
// The driver manager's state for a data source name it does not know.
const char* const kNoSuchDataSource = "IM002";

// 1 when name is one of the blank-separated words of list.
int IsListed(const char* list, const char* name) {
  const size_t length = strlen(name);
  for (const char* word = list; *word != 0;) {
    while (*word == ' ') ++word;
    const char* end = word;
    while (*end != 0 && *end != ' ') ++end;
    if (static_cast<size_t>(end - word) == length && length > 0 && strncmp(word, name, length) == 0) return 1;
    word = end;
  }
  return 0;
}

int IsSwitch(const char* name) { return IsListed(kSwitches, name); }

// 1 for an option that names a report file or folder to save into.
int IsFileSave(const char* name) {
  for (const SaveOption& option : kSaveOptions)
    if (strcmp(option.name, name) == 0) return option.format != KVP_REPORT_FORMAT_SQL;
  return IsListed(kBatchOptions, name) && strncmp(name, "save_", 5) == 0;
}

int IsHelpWord(const char* arg) {
  return strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Letters to change, add or drop to make one word of the other, counted up
// to a bound (a longer way counts as the bound).
size_t EditDistance(const char* a, const char* b, size_t bound) {
  const size_t la = strlen(a);
  const size_t lb = strlen(b);
  if ((la > lb ? la - lb : lb - la) >= bound) return bound;
  std::vector<size_t> row(lb + 1);
  for (size_t j = 0; j <= lb; ++j) row[j] = j;
  for (size_t i = 1; i <= la; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= lb; ++j) {
      const size_t above = row[j];
      const size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min(std::min(row[j - 1], above) + 1, change);
      diagonal = above;
    }
  }
  return row[lb] < bound ? row[lb] : bound;
}

int ReadsOption(uint32_t reads, const char* options, const char* name) {
  if (IsListed(options, name)) return 1;
  if ((reads & kAnalysis) && IsListed(kAnalysisOptions, name)) return 1;
  if ((reads & kConnect) && IsListed(kConnectOptions, name)) return 1;
  if ((reads & kSelfTest) && IsListed(kSelfTestOptions, name)) return 1;
  if (reads & kSaves) {
    if (IsListed(kSaveSettings, name)) return 1;
    for (const SaveOption& option : kSaveOptions)
      if (strcmp(option.name, name) == 0) return 1;
  }
  return 0;
}

// One line per category of report by mode: sizes in their scale's order
// with the empty ones, the others by space, largest first.
int ShowCategories(KVX_SizeClassifier* classifier, KVX_SizeReport* report, uint32_t mode, const char* heading) {
  const int scale = mode == kClsModeSize;
  classifier->SetPreBuildCategories(scale);
  if (!classifier->DoClassify(report, mode, 0, nullptr, nullptr)) return 0;
  std::vector<tagKVX_CLS_CATEGORY*> categories;
  for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
    categories.push_back(item->GetPayload());
  if (!scale)
    KVX_SortCategories(categories.data(), static_cast<uint32_t>(categories.size()), KVX_CLS_SORT_SPACE_DESC);
  printf("\n%s:\n\n", heading);
  for (const tagKVX_CLS_CATEGORY* category : categories) {
    char size[64];
    printf("%-40s %10" PRIu32 " Files %14s\n", KVX_VisibleText(category->name).c_str(), category->files,
           KVX_FormatSize(category->space, size, sizeof(size)));
  }
  return 1;
}

// ESC pressed, or Ctrl-C, during a keyboard wait.
int StopAsked() {
  int esc = 0;
  while (KVX_KbHit())
    if (KVX_GetChar() == KVX_KEY_ESC) esc = 1;
  return esc || KVX_Keyboard::IsInterrupted();
}

// The usage text, one print per literal.
const char* const kUsage[] = {
    "\nCommand Line Syntax:\n\n\n",
    "quorvella -analyze -dir <Directory 1> ... <Directory X>\n\n",
    "\tAnalyzes the specified disks, directories and/or network shares.\n\n\n",
    "quorvella -analyze -server <HostName1;HostName2;HostNameX>\n\n",
    "\tAnalyzes all network shares in the specified servers or NAS storage devices.\n",
    "\tMultiple host names or IP addresses should be delimited by the ';' character.\n\n\n",
    "quorvella -analyze -network\n\n",
    "\tAnalyzes all network shares in all servers on the network.\n\n\n",
    "quorvella -execute <Command Name>\n\n",
    "\tExecutes the specified disk space analysis command.\n\n\n",
    "quorvella -batch_execute <Directory Containing XML Command Files>\n\n",
    "\tBatch executes XML disk space analysis commands located in the specified directory.\n\n\n",
    "quorvella -show_commands\n\n",
    "\tShows the list of configured disk space analysis commands.\n\n\n",
    "quorvella -show_reports\n\n",
    "\tShows the list of disk space analysis reports in the report files of the tool's data folder.\n",
    "\tNo command of the tool stores reports there: a console server (qvserver -console) run by\n",
    "\tthe same user on the same data folder does.\n\n\n",
    "quorvella -show_report -id <Report ID>\n\n",
    "\tShows the specified disk space analysis report of those report files.\n\n\n",
    "quorvella -show_report -file <Report File>\n\n",
    "\tShows a disk space analysis report saved to a file.\n\n\n",
    "quorvella -setup_odbc -odbc_data_source <ODBC Data Source> -odbc_user <ODBC User Name> -odbc_password_file <File Name>\n\n",
    "\tEnables the ODBC database connection and sets the ODBC data source, user name and password.\n",
    "\tA data source whose driver takes no login (SQLite) needs neither user name nor password.\n\n\n",
    "quorvella -delete_database_reports -host <Report Host Name | *> -label <Label | *> -title <Title | *>\n\n",
    "\tDeletes disk space analysis reports from the SQL database.\n\n\n",
    "\nQuorvella Server Commands:\n\n\n",
    "quorvella -server_show_commands\n\n",
    "\tShows disk space analysis commands configured in Quorvella Server.\n\n",
    "quorvella -server_add_command <Command Name> -dir <Directory 1> ... <Directory X>\n\n",
    "\tAdds a disk space analysis command of the specified directories.\n\n",
    "quorvella -server_start_command <Command Name> [ -active ]\n\n",
    "\tStarts the specified disk space analysis command.\n\n",
    "quorvella -server_start_all_commands [ -active ]\n\n",
    "\tStarts all inactive disk space analysis commands.\n\n",
    "quorvella -server_execute_command <Command Name>\n\n",
    "\tStarts the specified disk space analysis command, waits for its end and shows its results.\n\n",
    "quorvella -server_pause_command <Command Name>\n\n",
    "\tPauses the specified disk space analysis command.\n\n",
    "quorvella -server_resume_command <Command Name>\n\n",
    "\tResumes the specified paused disk space analysis command.\n\n",
    "quorvella -server_stop_command <Command Name>\n\n",
    "\tStops the specified disk space analysis command.\n\n",
    "quorvella -server_stop_all_commands\n\n",
    "\tStops all active disk space analysis commands.\n\n",
    "quorvella -server_command_status <Command Name>\n\n",
    "\tShows the current status of a disk space analysis command.\n\n",
    "quorvella -server_command_errors <Command Name>\n\n",
    "\tShows process errors for a disk space analysis command.\n\n",
    "quorvella -server_delete_command <Command Name>\n\n",
    "\tDeletes the specified disk space analysis command.\n\n",
    "quorvella -server_delete_all_commands\n\n",
    "\tDeletes all disk space analysis commands.\n\n",
    "quorvella -server_show_reports [ -mode <QVC | SQL> ]\n\n",
    "\tShows a list of disk space analysis reports saved in Quorvella Server.\n\n",
    "quorvella -server_export_reports -reports_dir <Directory> [ -mode <QVC | SQL> ]\n\n",
    "\tExports disk space analysis reports to the specified directory.\n\n",
    "quorvella -server_import_reports -reports_dir <Directory> [ -mode <QVC | SQL> ]\n\n",
    "\tImports disk space analysis reports from the specified directory.\n\n",
    "\t-mode picks the server's report store: QVC its report files (the default),\n",
    "\tSQL its SQL reports database. Any other word is refused.\n\n",
    "quorvella -server_batch_analyze -command <Command Name> -server <Server1;Server2;ServerX>\n\n",
    "\tPerforms batch disk space analysis operation.\n\n",
    "quorvella -server_archive_old_reports -reports_dir <Directory>\n\n",
    "\tArchives old disk space analysis reports to the specified directory.\n\n",
    "quorvella -server_archive_all_reports -reports_dir <Directory>\n\n",
    "\tArchives all disk space analysis reports to the specified directory.\n\n",
    "quorvella -server_delete_old_reports\n\n",
    "\tDeletes old disk space analysis reports from the Quorvella reports database.\n\n",
    "quorvella -server_delete_all_reports\n\n",
    "\tDeletes all disk space analysis reports from the Quorvella reports database.\n\n",
    "quorvella -server_delete_report -id <Report Id>\n\n",
    "\tDeletes the specified disk space analysis report from the Quorvella reports database.\n\n",
    "quorvella -server_map_network_share -drive_letter <Drive Letter> -share_name <Share Name> -share_user <User Name> -share_password_file <File Name>\n\n",
    "\tMaps a network share for the Quorvella service.\n\n\n",
    "quorvella -server_status\n\n",
    "\tShows the current Quorvella Server status.\n\n",
    "quorvella -server_about\n\n",
    "\tShows information about Quorvella Server.\n\n",
    "quorvella -server_show_users\n\n",
    "\tShows the user accounts of Quorvella Server.\n\n",
    "quorvella -server_add_user -user_name <User Name> -user_password_file <File Name>\n\n",
    "\tAdds a user account to Quorvella Server, with every permission but the administrator's own\n"
    "\t(reports, configuration, users, commands, periodic jobs): it may do all the administrator may\n"
    "\tbut what the server keeps for him alone. Give it fewer in the client (Tools > Advanced\n"
    "\tOptions ... > Users).\n\n",
    "quorvella -server_debug_log\n\n",
    "\tShows the Quorvella Server debug log.\n\n",
    "quorvella -server_export_config <File Name> [ -overwrite ]\n\n",
    "\tExports the Quorvella Server configuration to the specified file; a file\n",
    "\talready there that is not a configuration file is replaced only with -overwrite.\n\n\n",
    "quorvella -server_import_config <File Name>\n\n",
    "\tImports the Quorvella Server configuration from the specified file.\n\n\n",
    "\nMiscellaneous Commands:\n\n\n",
    "quorvella -help\n\n",
    "\tShows the command line usage information.\n\n\n",
    "quorvella -v\n\n",
    "\tShows the major version, minor version and revision.\n\n\n",
    "quorvella -copy_test -source <Folder or List File> -dest <Folder> [ copy options ]\n",
    "quorvella -copy_test_ex -source <Folder> -dest <Folder> [ copy options ]\n\n",
    "\tTests the file copy engine: REMOVES EVERYTHING in the destination folder (on a terminal it\n",
    "\tasks first; in a script it does not ask), then copies the source into it three times and\n",
    "\tchecks each copy; -copy_test_ex does so for three copy methods and 1, 2 and 4 workers.\n\n",
    "\nOptional arguments:\n\n",
    "\t-save_html_summary [ File Name ]\n\n",
    "\tSaves an HTML summary to the specified file.\n\n",
    "\t-save_html_report [ File Name ]\n\n",
    "\tSaves an HTML report to the specified file.\n\n",
    "\t-save_pdf_summary [ File Name ]\n\n",
    "\tSaves a PDF summary to the specified file.\n\n",
    "\t-save_pdf_report [ File Name ]\n\n",
    "\tSaves a PDF report to the specified file.\n\n",
    "\t-save_excel_summary [ File Name ]\n\n",
    "\tSaves an Excel summary to the specified file.\n\n",
    "\t-save_excel_report [ File Name ]\n\n",
    "\tSaves an Excel report to the specified file.\n\n",
    "\t-save_text_summary [ File Name ]\n\n",
    "\tSaves a text summary to the specified file.\n\n",
    "\t-save_text_report [ File Name ]\n\n",
    "\tSaves a text report to the specified file.\n\n",
    "\t-save_csv_summary [ File Name ]\n\n",
    "\tSaves a CSV summary to the specified file.\n\n",
    "\t-save_csv_report [ File Name ]\n\n",
    "\tSaves a CSV report to the specified file.\n\n",
    "\t-save_json_summary [ File Name ]\n\n",
    "\tSaves a JSON summary to the specified file.\n\n",
    "\t-save_json_report [ File Name ]\n\n",
    "\tSaves a JSON report to the specified file.\n\n",
    "\t-save_xml_summary [ File Name ]\n\n",
    "\tSaves an XML summary to the specified file.\n\n",
    "\t-save_xml_report [ File Name ]\n\n",
    "\tSaves an XML report to the specified file.\n\n",
    "\t-save_report [ File or Directory Name ]\n\n",
    "\tSaves Quorvella report to the specified file or directory.\n\n",
    "\t-save_to_database [ -max_database_reports <Number of Reports To Keep> ]\n\n",
    "\tSaves analysis results to the specified SQL database; with -max_database_reports,\n",
    "\tdeletes its oldest reports until that many are left, the new one among them.\n\n",
    "\t-batch\n\n",
    "\tEnables the batch disk space analysis mode and generates\n",
    "\tan individual report for each processed disk or network share.\n\n",
    "\t-title <Report Title>\n\n",
    "\tSets the report title.\n\n",
    "\t-label <Report Label>\n\n",
    "\tSets the report label.\n\n",
    "\t-host <Report Host>\n\n",
    "\tSets a custom report file host name.\n\n",
    "\t-levels <Report Levels>\n\n",
    "\tSets the number of file hierarchy levels to export (default is 3).\n\n",
    "\t-files_per_dir <Files Per Directory>\n\n",
    "\tSets the number of files per directory to export (default is 20).\n\n",
    "\t-overwrite\n\n",
    "\tA save replaces a file already at its name only when that file is a report\n",
    "\tQuorvella wrote (a packed or Excel one is not looked into), or with -overwrite;\n",
    "\ta save into a folder always makes a new name.\n\n",
    "\t-compress\n\n",
    "\tSaves an HTML, text, CSV, XML or JSON report packed in a ZIP archive\n",
    "\t(its name ends in .zip); other files are saved as they are.\n\n",
    "\t-mode <FULL | DETAILED | SUMMARY | COMPACT | CATEGORIES | EXTENSIONS | USERS | SIZE |\n",
    "\t       ATTRIBUTES | CDATE | MDATE | ADATE | CYEAR | MYEAR | AYEAR>\n\n",
    "\tThe kind of report the file saves write (FULL when not given).\n\n",
    "\t-perf <FULL | MEDIUM | LOW>\n\n",
    "\tFULL\t- Full-speed disk space analysis\n",
    "\tMEDIUM\t- Medium-speed disk space analysis\n",
    "\tLOW\t- Low-speed disk space analysis\n\n",
    "\t-dir_scan_mode <FT | HP>\n\n",
    "\tFT\t- Fault tolerant directory scans (the default)\n",
    "\tHP\t- High performance directory scans\n\n",
    "\t-debug\n\n",
    "\tAlso prints the analysis engine's debug status after the results.\n\n",
    "\nServer connection:\n\n",
    "\t-host <Host Name> -port <Port> -user <User Name> [ -accept_new_server ] [ -reply_timeout <Seconds> ]\n\n",
    "\tThe server to connect to and the user to log in as. A server met for the first time\n",
    "\tshows its certificate fingerprint and is trusted when you answer yes; without a\n",
    "\tterminal it is trusted only with -accept_new_server. Trusted servers are kept in\n",
    "\tthe file known_servers of the data folder. A server that has not answered a\n",
    "\trequest within -reply_timeout seconds (1 to 3600, default 60; a request the\n",
    "\tserver bounds itself gets that bound and 15 s more) is named and the command fails.\n\n",
    "\nPasswords:\n\n",
    "\tA password is read from the first line of a file, from an environment variable,\n",
    "\tor asked for without echo when standard input is a terminal. A password given\n",
    "\tas an argument (-password <Password> and the like) still works, with a warning:\n",
    "\tevery local user can read it in the process list.\n\n",
    "\t-password_file <File Name>, QUORVELLA_PASSWORD: the login of the server commands\n",
    "\t-user_password_file <File Name>, QUORVELLA_USER_PASSWORD: the new user of -server_add_user\n",
    "\t-share_password_file <File Name>, QUORVELLA_SHARE_PASSWORD: -server_map_network_share\n",
    "\t-odbc_password_file <File Name>, QUORVELLA_ODBC_PASSWORD: -setup_odbc\n\n",
    "\tWithout any of them the server login takes the password saved in the profile;\n",
    "\twithout that either and without a terminal, the command fails.\n\n",
};

// A command file the import refused, with the reason when it gave one.
void SayInvalidCommandFile(const char* path, const std::string& why) {
  if (why.empty()) printf("Invalid XML command file - %s\n", KVX_VisibleText(path).c_str());
  else printf("Invalid XML command file - %s: %s\n", KVX_VisibleText(path).c_str(), why.c_str());
}

// A bound on the command files of one batch folder, so a folder of another
// user's making cannot hold the listing without end.
constexpr size_t kMaxCommandFiles = 100000;

// What a folder's judge says of it, for a command file that lies there.
std::string FolderRefusal(const std::string& problem) {
  return problem + "; a command file is run only from a folder no one else may write";
}

// Imports the command file name of the folder held as dirFd into command,
// judged and read through one descriptor: its actions run as this user, so
// only a file of root's or this user's that no one else may write is taken.
// What is refused or invalid is said; 0 then.
int ImportCommandFile(int dirFd, const char* name, const char* shown, KVX_SizeCommand* command) {
  std::string why;
  const int fd = KVX_OpenOwnFileAt(dirFd, name, &why);
  if (fd < 0) {
    SayInvalidCommandFile(shown, why);
    return 0;
  }
  const int imported = command->ImportXmlFrom(fd, shown, &why);
  close(fd);
  if (!imported) SayInvalidCommandFile(shown, why);
  return imported;
}

}  // namespace

KVX_Quorvella::KVX_Quorvella()
    : KVX_CmdTool("quorvella"),
      m_config(KVP_PRODUCT_TYPE),
      m_user(&m_config, &m_params),
      m_engine(&m_config, &m_user, &m_params) {}

KVX_Quorvella::~KVX_Quorvella() { m_inputs.Clear(); }

int KVX_Quorvella::Run(int argc, char** argv) {
  struct Command {
    const char* name;
    int (KVX_Quorvella::*handler)();
    uint32_t reads;       // kOwnValue and the groups of options its handler reads
    const char* options;  // and the handler's other options, separated by blanks
  };
  // The order decides when several commands are given, not the command line's.
  const Command table[] = {
      {"analyze", &KVX_Quorvella::Analyze, kAnalysis | kSaves, ""},
      {"execute", &KVX_Quorvella::Execute, kOwnValue | kAnalysis | kSaves, ""},
      {"batch_execute", &KVX_Quorvella::BatchExecute, kOwnValue | kAnalysis | kSaves, ""},
      {"delete_database_reports", &KVX_Quorvella::DeleteDatabaseReports, 0, "host label title"},
      {"test", &KVX_Quorvella::Test, kOwnValue | kSelfTest, ""},
      {"copy_test", &KVX_Quorvella::CopyTest, 0, kCopyTestOptions},
      {"copy_test_ex", &KVX_Quorvella::CopyTestEx, 0, kCopyTestOptions},
      {"show_commands", &KVX_Quorvella::ShowCommands, 0, ""},
      {"validate_report", &KVX_Quorvella::ValidateReport, kOwnValue, ""},
      {"analyze_report", &KVX_Quorvella::AnalyzeReport, kOwnValue, "show_progress"},
      {"show_reports", &KVX_Quorvella::ShowReports, 0, ""},
      {"show_report", &KVX_Quorvella::ShowReportCommand, 0, "file id levels scramble"},
      {"setup_odbc", &KVX_Quorvella::SetupOdbc, kOwnProfile,
       "odbc_data_source odbc_user odbc_password odbc_password_file"},
      {"show_temp_dir", &KVX_Quorvella::ShowTempDir, 0, ""},
      {"check_updates", &KVX_Quorvella::CheckUpdates, 0, ""},
      {"help", &KVX_Quorvella::ShowUsage, 0, ""},
      {"v", &KVX_Quorvella::ShowVersion, 0, ""},
      {"server_show_commands", &KVX_Quorvella::ServerShowCommands, kConnect, ""},
      {"server_add_command", &KVX_Quorvella::ServerAddCommand, kOwnValue | kConnect, "dir"},
      {"server_command_status", &KVX_Quorvella::ServerCommandStatus, kOwnValue | kConnect, ""},
      {"server_command_debug_status", &KVX_Quorvella::ServerCommandDebugStatus, kOwnValue | kConnect, ""},
      {"server_command_errors", &KVX_Quorvella::ServerCommandErrors, kOwnValue | kConnect, ""},
      {"server_start_command", &KVX_Quorvella::ServerStartCommand, kOwnValue | kConnect, "active"},
      {"server_start_all_commands", &KVX_Quorvella::ServerStartAllCommands, kConnect, "active"},
      {"server_pause_command", &KVX_Quorvella::ServerPauseCommand, kOwnValue | kConnect, ""},
      {"server_resume_command", &KVX_Quorvella::ServerResumeCommand, kOwnValue | kConnect, ""},
      {"server_stop_command", &KVX_Quorvella::ServerStopCommand, kOwnValue | kConnect, ""},
      {"server_stop_all_command", &KVX_Quorvella::ServerStopAllCommands, kConnect, ""},
      // The usage text has always printed the plural; both run the command.
      {"server_stop_all_commands", &KVX_Quorvella::ServerStopAllCommands, kConnect, ""},
      {"server_execute_command", &KVX_Quorvella::ServerExecuteCommand, kOwnValue | kConnect, ""},
      {"server_delete_command", &KVX_Quorvella::ServerDeleteCommand, kOwnValue | kConnect, ""},
      {"server_delete_all_commands", &KVX_Quorvella::ServerDeleteAllCommands, kConnect, ""},
      {"server_show_reports", &KVX_Quorvella::ServerShowReports, kConnect, "mode"},
      {"server_export_reports", &KVX_Quorvella::ServerExportReports, kConnect, "reports_dir mode"},
      {"server_import_reports", &KVX_Quorvella::ServerImportReports, kConnect, "reports_dir mode"},
      {"server_archive_old_reports", &KVX_Quorvella::ServerArchiveOldReports, kConnect, "reports_dir"},
      {"server_archive_all_reports", &KVX_Quorvella::ServerArchiveAllReports, kConnect, "reports_dir"},
      {"server_delete_old_reports", &KVX_Quorvella::ServerDeleteOldReports, kConnect, ""},
      {"server_delete_all_reports", &KVX_Quorvella::ServerDeleteAllReports, kConnect, ""},
      {"server_delete_report", &KVX_Quorvella::ServerDeleteReport, kConnect, "id"},
      {"server_analyze_hosts", &KVX_Quorvella::ServerAnalyzeHosts, kConnect, "save_pdf_report overwrite"},
      {"server_analyze_users", &KVX_Quorvella::ServerAnalyzeUsers, kConnect, "save_pdf_report overwrite"},
      {"server_map_network_share", &KVX_Quorvella::ServerMapNetworkShare, kConnect, "share_name drive_letter share_user share_password share_password_file"},
      {"server_about", &KVX_Quorvella::ServerAbout, kConnect, ""},
      {"server_status", &KVX_Quorvella::ServerStatus, kConnect, ""},
      {"server_debug_log", &KVX_Quorvella::ServerDebugLog, kConnect, ""},
      {"server_clear_debug_log", &KVX_Quorvella::ServerClearDebugLog, kConnect, ""},
      {"server_batch_analyze", &KVX_Quorvella::ServerBatchAnalyzeCommand, kConnect, kBatchOptions},
      {"server_batch_analyze_test", &KVX_Quorvella::ServerBatchAnalyzeTest, kConnect, kBatchTestOptions},
      {"server_export_config", &KVX_Quorvella::ServerExportConfig, kOwnValue | kConnect, "overwrite"},
      {"server_import_config", &KVX_Quorvella::ServerImportConfig, kOwnValue | kConnect, ""},
      {"server_show_users", &KVX_Quorvella::ServerShowUsers, kConnect, ""},
      {"server_add_user", &KVX_Quorvella::ServerAddUser, kConnect, "user_name user_password user_password_file"},
      {"server_delete_user", &KVX_Quorvella::ServerDeleteUser, kConnect, "user_name"},
      {"server_delete_all_users", &KVX_Quorvella::ServerDeleteAllUsers, kConnect, ""},
      {"server_test", &KVX_Quorvella::ServerTest, kOwnValue | kConnect | kSelfTest, ""},
      {"", nullptr, 0, ""},
  };

  printf("\nQuorvella Version %s (%s)\n\n", KVP_VersionAndBuild().c_str(), KVP_PRODUCT_BUILD_DATE);
  fflush(stdout);
  // A word for the usage shows it and runs nothing, wherever it stands:
  // "-help", and "--help" and "-h" as most programs take them. "-h" with a
  // value is a short -host, which would run the command without its server.
  int help = 0;
  const char* dashes = nullptr;
  // "-?", "--" and the like are no option, and no folder where folders
  // are named (an option's value may be any word); nor is an empty word.
  const char* noOption = nullptr;
  int inDir = 0;
  int valueOpen = 0;
  int emptyFolder = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] != nullptr ? argv[i] : "";
    const int dashed = arg[0] == '-' && !IsOption(arg) && !(arg[1] >= '0' && arg[1] <= '9');
    if (IsOption(arg)) {
      inDir = strcmp(arg, "-dir") == 0;
      valueOpen = 1;
    } else if (inDir) {
      if (arg[0] == 0) emptyFolder = 1;
      if (dashed && noOption == nullptr) noOption = arg;
    } else if (valueOpen) {
      valueOpen = 0;
    } else if (dashed && noOption == nullptr) {
      noOption = arg;
    }
    if (strcmp(arg, "-h") == 0 && i + 1 < argc && argv[i + 1] != nullptr && !IsOption(argv[i + 1]) &&
        !IsHelpWord(argv[i + 1])) {
      printf("Invalid Command Line: -h is not an option; did you mean -host?\n\n%s", kSeeUsage);
      return 0;
    }
    if (IsHelpWord(arg)) {
      help = 1;
    } else if (dashes == nullptr && arg[0] == '-' && arg[1] == '-' && arg[2] != 0) {
      dashes = arg;
    }
  }
  if (help) return ShowUsage();
  // "--analyze" is taken for a value by the parser and would end up a
  // folder to analyse, or a stray word.
  if (dashes != nullptr) {
    const Command* named = table;
    while (named->handler != nullptr && strcmp(named->name, dashes + 2) != 0) ++named;
    const char* meant = named->handler != nullptr ? dashes + 1 : strcmp(dashes, "--version") == 0 ? "-v" : nullptr;
    if (meant != nullptr)
      printf("Invalid Command Line: %s is not an option; did you mean %s?\n\n%s", dashes, meant, kSeeUsage);
    else
      printf("Invalid Command Line: %s is not an option.\n\n%s", dashes, kSeeUsage);
    return 0;
  }
  if (noOption != nullptr) {
    printf("Invalid Command Line: %s is not an option.\n\n%s", noOption, kSeeUsage);
    return 0;
  }
  if (emptyFolder) {
    printf("Invalid Command Line: an empty word follows -dir, where folders are named.\n\n%s", kSeeUsage);
    return 0;
  }
  if (!ParseCommandLine(argc, argv, &m_inputs)) {
    if (GetParseError().empty()) {
      ShowUsage();
    } else {
      printf("Invalid Command Line: %s.\n\n%s", GetParseError().c_str(), kSeeUsage);
    }
    return 0;
  }
  // The command is known before anything is read or written.
  const Command* chosen = table;
  for (; chosen->handler != nullptr; ++chosen)
    if (HasOption(chosen->name)) break;
  if (chosen->handler == nullptr) {
    // A word no command is and no command reads is named, with the command
    // it may have meant.
    for (KVX_Field* field = m_params.GetHead(); field != nullptr; field = field->GetNext()) {
      const char* name = field->GetName();
      const Command* known = table;
      while (known->handler != nullptr && !ReadsOption(known->reads, known->options, name)) ++known;
      if (known->handler != nullptr) continue;
      const char* meant = strcmp(name, "version") == 0 ? "v" : nullptr;
      size_t best = 3;
      int ties = 0;
      for (const Command* command = table; meant == nullptr && command->handler != nullptr; ++command) {
        if (strcasecmp(command->name, name) == 0) {
          meant = command->name;
          break;
        }
        const size_t distance = EditDistance(command->name, name, 3);
        if (distance < best) {
          best = distance;
          ties = 0;
        }
        if (distance == best) ++ties;
      }
      if (meant == nullptr && best < 3 && ties == 1)
        for (const Command* command = table; command->handler != nullptr; ++command)
          if (EditDistance(command->name, name, 3) == best) meant = command->name;
      if (meant != nullptr)
        printf("Invalid Command Line: -%s is not a command; did you mean -%s?\n\n%s", name, meant, kSeeUsage);
      else
        printf("Invalid Command Line: -%s is not a command.\n\n%s", name, kSeeUsage);
      return 0;
    }
    printf("Invalid Command Line\n\n");
    ShowUsage();
    return 0;
  }
  if (!KVX_CheckNumberOptions(&m_params) || !KVX_CheckTextOptions(&m_params)) return 0;
  KVX_SetFirstContactPolicy(HasOption("accept_new_server"));
  // What no handler of the command reads is a mistake to point out, not to
  // pass over: the other commands given, which do not run, are let be. All
  // of it before the profiles are read: a refused command writes nothing.
  for (KVX_Field* field = m_params.GetHead(); field != nullptr; field = field->GetNext()) {
    const char* name = field->GetName();
    const char* value = field->GetValue();
    // An empty word is a value given, not none.
    const int valued = value[0] != 0 || IsGivenEmpty(name);
    if (strcmp(name, chosen->name) == 0) {
      if (!(chosen->reads & kOwnValue) && valued) return RefuseValue(name, value);
      continue;
    }
    const Command* other = table;
    while (other->handler != nullptr && strcmp(other->name, name) != 0) ++other;
    if (other->handler != nullptr) continue;
    if (!ReadsOption(chosen->reads, chosen->options, name)) {
      printf("Invalid Command Line: -%s is not an option of -%s.\n\n%s", name, chosen->name, kSeeUsage);
      return 0;
    }
    if (IsSwitch(name) && valued) return RefuseValue(name, value);
    // A word of spaces names nothing, as an empty one does.
    const int blank = value[0] != 0 && value[strspn(value, " \t\n\v\f\r")] == 0;
    const char* what = blank ? "a blank word" : "an empty word";
    if (((value[0] == 0 && IsGivenEmpty(name)) || blank) && IsFileSave(name)) {
      printf("Invalid Command Line: %s follows -%s, where a file or folder is named.\n\n%s", what, name, kSeeUsage);
      return 0;
    }
    if (((value[0] == 0 && IsGivenEmpty(name)) || blank) && strcmp(name, "host") == 0) {
      printf("Invalid Command Line: %s follows -host, where a host is named.\n\n%s", what, kSeeUsage);
      return 0;
    }
  }
  // The data folder (QUORVELLA_HOME) is judged as the server judges its
  // own before anything is read or made there: its profile and keys are
  // taken as this user's own.
  {
    char root[KVX_PATH_SIZE];
    uint32_t error = 0;
    std::string why;
    if (KVX_ResolveAppRootDir(KVX_GetAppKind(), root, sizeof(root), &error) && !KVX_CheckDataFolder(root, &why)) {
      printf("Cannot use %s\n", KVX_VisibleText(why.c_str()).c_str());
      return 0;
    }
  }
  if (!(chosen->reads & kOwnProfile) && !LoadConfigurations()) return 0;
  // Saves are checked before the scan, not found wanting after it.
  if ((chosen->reads & kSaves) && !CheckSaveTargets()) return 0;
  // A server that answers each request within the bound, or is named: the
  // tool says what the last failed call met instead of failing without a word.
  uint32_t replySeconds = kReplyTimeoutSeconds;
  // A bound given for a slow line is the connection's set-up's too.
  if (KVX_GetNumberOption(&m_params, "reply_timeout", &replySeconds)) KVX_SetNetHandshakeBound(replySeconds * 1000);
  KVX_QuorvellaClient::SetDefaultReplyBound(replySeconds * 1000);
  KVX_QuorvellaClient::SetLinkFailureReports(0);
  static_cast<void>(KVX_QuorvellaClient::TakeLastLinkFailure());
  const int result = (this->*chosen->handler)();
  const std::string linkFailure = KVX_QuorvellaClient::TakeLastLinkFailure();
  if (!result && !linkFailure.empty()) printf("%s.\n", linkFailure.c_str());
  if (m_interrupted) return 0;
  // An input or a folder that could not be read fails the run, even when
  // its results were shown and saved (a batch went on to its end).
  if (m_unreadInputs) {
    printf("Not every input could be read: the results above leave out what could not.\n");
    return 0;
  }
  if (result && m_failedSaves) return 0;
  return result;
}

int KVX_Quorvella::RefuseValue(const char* option, const char* value) {
  if (value[0] == 0) {
    printf("Invalid Command Line: an empty word follows -%s, which takes no value.\n\n%s", option, kSeeUsage);
    return 0;
  }
  printf("Invalid Command Line: '%s' follows -%s, which takes no value.\n\n%s", value, option, kSeeUsage);
  return 0;
}

// A missing profile is a first start and gets the defaults quietly; a
// damaged one is reported, kept aside by the save, and replaced.
int KVX_Quorvella::LoadConfigurations() {
  uint32_t error = 0;
  if (!m_config.LoadAtStart("quorvl", &error)) return 0;
  uint32_t productType = m_config.GetProductType();
  if (productType != 134 && productType != 135 && productType != 140) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Product configuration file is invalid.");
    return 0;
  }
  if (!m_user.Init(&m_config, nullptr, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load user configuration file.");
    return 0;
  }
  if (m_user.LoadConfig(&m_config, &error)) return 1;
  // Its own profile, only not readable by this build: never reset.
  if (error == KVX_ERR_UNREADABLE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load user configuration: %s.", m_user.GetUnreadable().c_str());
    return 0;
  }
  // One that could not be read (an I/O error, a key that is not the user's
  // own) stays as it is, and the tool does not run over it, as the server.
  if (error != ENOENT && error != KVX_ERR_BAD_CONTENT) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load user configuration file %s: %s", m_user.GetConfigFileName(),
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
    return 0;
  }
  if (error != ENOENT)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "User configuration file is corrupted.\nResetting the current user profile to the default "
               "configuration.");
  if (!m_user.Init(&m_config, nullptr, &error) || !m_user.InitDefConfig(&m_config) || !m_user.SaveConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot reset user configuration file.");
    return 0;
  }
  return 1;
}

// A server keeps its profile in memory and writes it back when it stops:
// what the tool saved into its folder meanwhile would be lost. The tool takes
// the server's lock for as long as it runs.
int KVX_Quorvella::TakeDataFolder() {
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  if (!KVX_GetAppRootDir(root, sizeof(root), &error)) {
    char reason[KVX_NAME_SIZE];
    printf("Cannot use the data folder (%s).\n", KVX_GetErrorDescr(error, reason, sizeof(reason)));
    return 0;
  }
  uint32_t holder = 0;
  if (m_dataLock.Acquire(root, "qvserver.lock", &holder, &error)) return 1;
  if (error == EWOULDBLOCK && holder != 0)
    printf("Cannot change the configuration: the data folder %s is in use by the server, process %" PRIu32 ".\n",
           root, holder);
  else if (error == EWOULDBLOCK)
    printf("Cannot change the configuration: the data folder %s is in use by another process.\n", root);
  else {
    char reason[KVX_NAME_SIZE];
    printf("Cannot change the configuration: the data folder %s cannot be locked (%s).\n", root,
           KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
  return 0;
}

int KVX_Quorvella::NotAvailable(const char* member) {
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Quorvella::%s: command not available", member);
  return 0;
}

int KVX_Quorvella::ShowUsage() {
  for (const char* text : kUsage) fputs(text, stdout);
  return 1;
}

// The banner printed by Run is the whole answer.
int KVX_Quorvella::ShowVersion() { return 1; }

int KVX_Quorvella::HasOption(const char* name) const {
  KVX_Field* field = nullptr;
  return m_params.GetFieldByName(name, &field) ? 1 : 0;
}

// ---- local analysis

int KVX_Quorvella::Analyze() {
  KVX_SizeCommand command(&m_user);
  command.SetName("Disk Space Analysis");
  KVP_Command::CopyInputs(command.GetInputs(), &m_inputs);
  // The network path takes none of the analysis options.
  if (HasOption("server") || HasOption("network")) return AnalyzeNetwork(&command);
  return AnalyzeDirectories(&command);
}

int KVX_Quorvella::Execute() {
  if (HasOption("server") || HasOption("network")) return ExecuteNetwork();
  return ExecuteLocal(&m_inputs);
}

KVX_SizeCommand* KVX_Quorvella::FindCommand(const char* name, std::unique_ptr<KVX_SizeCommand>* imported) {
  KVX_SizeCommand* command = nullptr;
  if (m_user.GetCommand(name, &command) && command != nullptr) return command;
  if (KVX_IsFileExists(name)) {
    const char* slash = strrchr(name, '/');
    const std::string folder = slash == nullptr ? "." : slash == name ? "/" : std::string(name, slash);
    std::string why;
    const int dirFd = KVX_OpenOwnFolder(folder.c_str(), &why);
    if (dirFd < 0) {
      SayInvalidCommandFile(name, FolderRefusal(why));
      return nullptr;
    }
    auto fromFile = std::make_unique<KVX_SizeCommand>(&m_user);
    const int taken = ImportCommandFile(dirFd, slash == nullptr ? name : slash + 1, name, fromFile.get());
    close(dirFd);
    if (!taken) return nullptr;
    *imported = std::move(fromFile);
    return imported->get();
  }
  // Names are matched as written: -show_commands lists them.
  if (strlen(name) > KVX_NAME_SIZE - 1)
    printf("Command not found - %s: no such XML command file (a command's name is at most %zu bytes).\n",
           KVX_VisibleText(name).c_str(), KVX_NAME_SIZE - 1);
  else
    printf("Command not found - %s: no analysis command of this name (see -show_commands) and no such XML "
           "command file.\n",
           KVX_VisibleText(name).c_str());
  return nullptr;
}

int KVX_Quorvella::ExecuteLocal(KVX_InputList* inputs) {
  char name[KVX_PATH_SIZE] = "";
  if (!m_params.GetField("execute", name, sizeof(name)) || name[0] == 0) {
    printf("Analyze command name is missing.\n");
    return 0;
  }
  std::unique_ptr<KVX_SizeCommand> imported;
  KVX_SizeCommand* command = FindCommand(name, &imported);
  if (command == nullptr || !SetAnalysisOptions(command)) return 0;
  if (HasOption("batch")) {
    if (inputs->Count() == 0) KVP_Command::CopyInputs(inputs, command->GetInputs());
    KVX_InputList each(*inputs);
    return AnalyzeEachInput(command, &each, "Processing Directory: %s\n\n");
  }
  if (inputs->Count() > 0) command->SetInputDirs(inputs);
  return StartAnalysis(command);
}

int KVX_Quorvella::ExecuteNetwork() {
  char name[KVX_PATH_SIZE] = "";
  if (!m_params.GetField("execute", name, sizeof(name)) || name[0] == 0) {
    printf("Profile name is missing.\n");
    return 0;
  }
  std::unique_ptr<KVX_SizeCommand> imported;
  KVX_SizeCommand* command = FindCommand(name, &imported);
  if (command == nullptr || !SetAnalysisOptions(command)) return 0;
  return AnalyzeNetwork(command);
}

int KVX_Quorvella::BatchExecute() {
  char directory[KVX_PATH_SIZE] = "";
  if (!m_params.GetField("batch_execute", directory, sizeof(directory)) || directory[0] == 0) {
    printf("Please, specify a directory with one or more XML disk space analysis commands.\n");
    return 0;
  }
  if (!KVX_IsPathExists(directory)) {
    printf("The specified directory does not exist.\n");
    return 0;
  }
  // The folder is held and judged once; every command file is opened and
  // judged through it, so what runs is what was judged.
  std::string why;
  const int dirFd = KVX_OpenOwnFolder(directory, &why);
  if (dirFd < 0) {
    printf("Refused the folder %s: %s; its command files are not run.\n", KVX_VisibleText(directory).c_str(),
           FolderRefusal(why).c_str());
    return 0;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> listing(nullptr, closedir);
  const int listFd = dup(dirFd);
  if (listFd >= 0) listing.reset(fdopendir(listFd));
  if (!listing) {
    char reason[KVX_NAME_SIZE];
    printf("Cannot read the folder %s: %s\n", KVX_VisibleText(directory).c_str(),
           KVX_GetErrorDescr(static_cast<uint32_t>(errno), reason, sizeof(reason)));
    if (listFd >= 0) close(listFd);
    close(dirFd);
    return 0;
  }
  std::vector<std::string> files, folders;
  while (const struct dirent* entry = readdir(listing.get())) {
    if (fnmatch("*.xml", entry->d_name, 0) != 0) continue;
    if (files.size() + folders.size() >= kMaxCommandFiles) {
      printf("The folder %s holds more than %zu XML command files; none is run.\n",
             KVX_VisibleText(directory).c_str(), kMaxCommandFiles);
      close(dirFd);
      return 0;
    }
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      folders.emplace_back(entry->d_name);
    else
      files.emplace_back(entry->d_name);
  }
  listing.reset();
  // By name, the same order on every machine.
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // A folder of a command file's name is no command: said, and passed over.
  for (const std::string& name : folders)
    printf("Skipped %s/%s: it is a folder, not an XML command file.\n", KVX_VisibleText(directory).c_str(),
           KVX_VisibleText(name.c_str()).c_str());
  if (files.empty()) {
    printf("No XML command files detected in the specified directory.\n");
    close(dirFd);
    return 0;
  }
  // A file that is refused or does not run does not keep the others from
  // running; it fails the batch at the end.
  int failed = 0;
  for (const std::string& name : files) {
    char path[KVX_PATH_SIZE];
    if (!KVX_JoinPath(directory, name.c_str(), path, sizeof(path))) {
      printf("Invalid XML command file - %s/%s: %s\n", KVX_VisibleText(directory).c_str(),
             KVX_VisibleText(name.c_str()).c_str(), KVX_TooLongText("The path", KVX_PATH_SIZE - 1, "bytes").c_str());
      failed = 1;
      continue;
    }
    if (!ExecuteXmlCommand(dirFd, name.c_str(), path, &m_inputs)) failed = 1;
    if (m_interrupted) {
      close(dirFd);
      return 0;
    }
  }
  close(dirFd);
  return failed ? 0 : 1;
}

int KVX_Quorvella::ExecuteXmlCommand(int dirFd, const char* name, const char* path, KVX_InputList* inputs) {
  KVX_SizeCommand command(&m_user);
  if (!ImportCommandFile(dirFd, name, path, &command)) return 0;
  if (!SetAnalysisOptions(&command)) return 0;
  if (inputs->Count() > 0) command.SetInputDirs(inputs);
  printf("Executing Command: %s\n\n", KVX_VisibleText(path).c_str());
  return StartAnalysis(&command);
}

int KVX_Quorvella::AnalyzeDirectories(KVX_SizeCommand* command) {
  if (command->GetInputs()->Count() == 0) {
    printf("No input directories specified.\n");
    return 0;
  }
  if (!SetAnalysisOptions(command)) return 0;
  if (!HasOption("batch")) return StartAnalysis(command);
  KVX_InputList each(*command->GetInputs());
  return AnalyzeEachInput(command, &each, "Processing Directory: %s\n\n");
}

int KVX_Quorvella::AnalyzeEachInput(KVX_SizeCommand* command, const KVX_InputList* given, const char* heading) {
  KVX_InputList tidy(*given);
  if (!KVP_Command::TidyInputs(&tidy)) return 0;
  const KVX_InputList* inputs = &tidy;
  // A run that fails (an input that cannot be read, most often) does not
  // keep the others from running; it fails the command at the end.
  int failed = 0;
  for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    const char* input = item->GetName() != nullptr ? item->GetName() : "";
    command->GetInputs()->Clear();
    command->AddInput(item->GetPayload(), input);
    printf(heading, KVX_VisibleText(input).c_str());
    if (!StartAnalysis(command)) {
      if (m_interrupted) return 0;
      failed = 1;
      // Its one input is what the run could not read.
      m_unreadInputs = 1;
      printf("\n");
    }
    if (item->GetNext() != nullptr) SleepMs(kRunPauseMs);
  }
  return failed ? 0 : 1;
}

int KVX_Quorvella::AnalyzeNetwork(KVX_SizeCommand* command) {
  std::vector<std::string> hosts;
  if (HasOption("network")) {
    KVX_ConfigObj found("NetHosts");
    uint32_t error = 0;
    if (!KVX_EnumHosts(&found, &error)) {
      char text[KVX_NAME_SIZE];
      printf("Unable (%s) to enumerate hosts on the network.\n", KVX_GetErrorDescr(error, text, sizeof(text)));
      return 0;
    }
    if (found.GetFieldCount() == 0) {
      printf("No servers detected on the network.\n");
      return 0;
    }
    for (KVX_Field* field = found.GetHead(); field != nullptr; field = field->GetNext()) {
      char lower[KVX_NAME_SIZE];
      KVX_StrCopyToLower(lower, field->GetValue(), sizeof(lower));
      hosts.push_back(lower);
    }
  } else {
    // The list is taken whole, however many hosts it names.
    KVX_Field* field = nullptr;
    const char* list = m_params.GetFieldByName("server", &field) && field != nullptr ? field->GetValue() : "";
    if (!KVX_SplitHostList("server", list, &hosts)) return 0;
    if (hosts.empty()) {
      printf("Please, specify the server host name or an IP address.\n");
      return 0;
    }
  }

  printf("Detecting Available Network Shares ...\n\n");
  fflush(stdout);
  KVX_ConfigObj shares("ShareList");
  for (const std::string& host : hosts) {
    uint32_t error = 0;
    KVX_EnumNetworkDrives(host.c_str(), 0, &shares, &error);  // a host that answers nothing adds nothing
  }
  std::vector<std::string> names;
  for (KVX_Field* field = shares.GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    char remote[KVX_PATH_SIZE] = "";
    if (static_cast<KVX_ConfigObj*>(field)->GetField("RemoteName", remote, sizeof(remote)) && remote[0] != 0)
      names.push_back(remote);
  }
  if (names.empty()) {
    printf("No Accessible Network Shares Detected\n\n");
    return 0;
  }
  printf("%" PRIu32 " - Accessible Network Share%s Detected:\n\n", static_cast<uint32_t>(names.size()),
         names.size() == 1 ? "" : "s");
  for (const std::string& name : names) printf("%s\n", KVX_VisibleText(name.c_str()).c_str());
  printf("\n");

  command->GetInputs()->Clear();
  if (HasOption("batch")) {
    KVX_InputList each;
    for (const std::string& name : names) each.AddItemToTail(KVX_INPUT_DIRECTORY, name.c_str());
    return AnalyzeEachInput(command, &each, "Processing Network Share: %s\n\n");
  }
  for (const std::string& name : names) command->AddInputDir(name.c_str());
  printf("Processing Network Shares:\n\n");
  for (auto* item = command->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    printf("%s\n", KVX_VisibleText(item->GetName()).c_str());
  printf("\n");
  return StartAnalysis(command);
}

int KVX_Quorvella::SetAnalysisOptions(KVX_SizeCommand* command) {
  char text[KVX_NAME_SIZE];
  if (m_params.GetField("perf", text, sizeof(text))) {
    if (text[0] == 0) {
      printf("Performance mode is missing\n");
      return 0;
    }
    KVX_StrToUpper(text);
    if (strcmp(text, "FULL") == 0) {
      command->SetPerfMode(KVX_PERF_FULL);
    } else if (strcmp(text, "MEDIUM") == 0) {
      command->SetPerfMode(KVX_PERF_MEDIUM);
    } else if (strcmp(text, "LOW") == 0) {
      command->SetPerfMode(KVX_PERF_LOW);
    } else {
      printf("The specified performance mode is invalid: -perf takes FULL, MEDIUM or LOW.\n");
      return 0;
    }
  }
  uint32_t scanners = 0;
  if (KVX_GetNumberOption(&m_params, "scanners", &scanners)) {
    const uint32_t most = KVP_GetMaxProcThreads(m_config.GetProductType());
    if (scanners == 0) scanners = 1;
    if (scanners > most) scanners = most;
    command->SetMaxScanThreads(scanners);
  }
  if (m_params.GetField("dir_scan_mode", text, sizeof(text))) {
    const std::string given = text;
    if (given.empty()) {
      printf("Directory scan mode is missing: -dir_scan_mode takes FT or HP.\n");
      return 0;
    }
    KVX_StrToUpper(text);
    if (strcmp(text, "HP") != 0 && strcmp(text, "FT") != 0) {
      printf("The specified directory scan mode is invalid - %s: -dir_scan_mode takes FT or HP.\n",
             KVX_VisibleText(given.c_str()).c_str());
      return 0;
    }
    command->SetDirScanMode(strcmp(text, "HP") == 0 ? 1 : 0);
  }
  if (HasOption("show_users")) command->SetShowUsers(1);
  return 1;
}

int KVX_Quorvella::StartAnalysis(KVX_SizeCommand* command) {
  if (!m_engine.Init(command) || !m_engine.StartProcess()) return 0;
  return CompleteAnalysis();
}

int KVX_Quorvella::CompleteAnalysis() {
  if (!DoProcess(&m_engine)) {
    // Stopped by the user (ESC, or Ctrl+C, which ends the tool as SIGINT would).
    if (WasRunStopped()) {
      if (WasRunInterrupted()) m_interrupted = 1;
      printf("\nStopped: the analysis was stopped; nothing was saved.\n");
      fflush(stdout);
    }
    return 0;
  }
  ShowResults(m_engine.GetResults());
  KVX_SizeCommand* analysed = m_engine.GetSizeCommand();
  // An input the scan leaves out would otherwise end as a run of 0 files without a word.
  for (auto* input = analysed != nullptr ? analysed->GetInputs()->GetHead() : nullptr; input != nullptr;
       input = input->GetNext()) {
    const char* kind = KVX_FileScanner::KernelFileSystemOf(input->GetName());
    if (kind != nullptr)
      printf("\nNot analysed: %s is a kernel file system (%s); it describes the running system and holds no "
             "stored files.\n",
             KVX_VisibleText(input->GetName()).c_str(), kind);
  }
  // The engine's inner counters are for whoever asks for them.
  if (HasOption("debug")) {
    KVX_ConfigObj debug("DebugStatus");
    m_engine.GetDebugStatus(&debug);
    printf("\nDebug Status:\n\n");
    ShowResults(&debug);
  }
  KVX_SizeCommand* command = m_engine.GetSizeCommand();
  if (command != nullptr && command->GetActionList()->Count() > 0) ProcessActions();
  // An analysis that found nothing is saved too: an empty report says so.
  const int saved = SaveResults();
  if (m_interrupted) return 0;
  if (!saved && !HasOption("no_results")) ShowAnalysisResults(m_engine.GetSizeTree());
  KVX_ProcessLog* log = m_engine.GetProcessLog();
  const int unread = m_engine.GetProcessStatus() == KVX_PROC_COMPLETED_ERRORS ||
                     (log != nullptr && log->GetErrorCount() > 0);
  if (log != nullptr && log->GetErrorCount() > 0) ShowProcessErrors(log);
  printf("\n");
  // The run counts: a batch goes on. The exit code tells what was missed.
  if (unread) m_unreadInputs = 1;
  return 1;
}

int KVX_Quorvella::ShowAnalysisResults(KVX_SizeTree* tree) {
  printf("\nAnalysis Results:\n");
  if (tree == nullptr) return 1;
  KVX_SizeTree* level = tree;
  while (level->GetItemList()->count == 1 && level->GetItemList()->first->subtree != nullptr)
    level = level->GetItemList()->first->subtree;
  char heading[KVX_PATH_SIZE] = "Disk Space Analysis Results";
  if (!level->IsRootTree()) {
    char full[KVX_PATH_SIZE];
    uint32_t length = 0;
    level->BuildFullNameEx(full, sizeof(full), &length);
    if (!KVX_NormalizePath(full, heading, sizeof(heading))) KVX_StrnCpy(heading, full, sizeof(heading));
  }
  printf("\n%s\n\n", KVX_VisibleText(heading).c_str());
  std::vector<tagKVX_SIZE_LIST_ITEM*> order;
  level->SortItems(KVX_SORT_SPACE_DESC, 0, &order);
  const uint64_t total = level->GetTotalSpace();
  // Sorted, a big folder's entries lie scattered: each and its name are
  // asked for a few lines ahead.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) __builtin_prefetch(order[i + kAhead]);
    if (i + kAhead / 2 < order.size()) __builtin_prefetch(order[i + kAhead / 2]->name);
    const tagKVX_SIZE_LIST_ITEM* item = order[i];
    const uint32_t files = item->subtree != nullptr ? item->subtree->GetTotalFiles() : 1;
    const double percent = total > 0 ? static_cast<double>(item->size) * 100.0 / static_cast<double>(total) : 0.0;
    char size[KVX_DATE_SIZE];
    char share[KVX_DATE_SIZE];
    printf("%-32s %-8" PRIu32 " %-16s %s\n", KVX_VisibleText(item->name).c_str(), files, KVX_FormatSize(item->size, size, sizeof(size)),
           KVX_FormatPercent(percent, share, sizeof(share)));
  }
  return 1;
}

int KVX_Quorvella::ProcessActions() {
  KVX_SizeCommand* command = m_engine.GetSizeCommand();
  KVX_SizeReport* report = m_engine.GetSizeReport();
  if (command == nullptr) return 0;
  KVX_SizeAnalyzer::AnalyzeSizeTree(command, report);
  if (report->GetActionCount() == 0) return 1;
  printf("\nActions Preview:\n\n");
  for (auto* item = report->GetActionsResultList()->GetHead(); item != nullptr; item = item->GetNext()) {
    char description[KVX_NAME_SIZE] = "";
    if (item->GetPayload() != nullptr) item->GetPayload()->BuildDescription(description, sizeof(description));
    printf("%s\n", KVX_VisibleText(description).c_str());
  }
  if (command->GetActionList()->GetActionsMode() != 1 && !HasOption("execute_actions")) return 1;

  printf("\nExecuting Actions:\n\n");
  fflush(stdout);
  KVX_SizeActionsCtrl actions(&m_config, &m_user, &m_params);
  if (!actions.ExecuteActions(report)) return 0;
  {
    KVX_Keyboard keyboard;
    while (actions.GetProcessStatus() == KVX_PROC_RUNNING) {
      std::string line = std::string(actions.GetStatusString()) + "         ";
      fputs(line.c_str(), stdout);
      fflush(stdout);
      actions.Wait(kPollMs);  // ends early with the run
      fputs(std::string(line.size(), '\b').c_str(), stdout);
      if (StopAsked()) break;
    }
    KVX_Keyboard::ClearInterrupt();
  }
  const size_t width = strlen(actions.GetStatusString()) + 9;
  fputs((std::string(width, ' ') + std::string(width, '\b')).c_str(), stdout);
  actions.StopAll();
  printf("%s\n", actions.GetStatusString());
  return 1;
}

// ---- saving

int KVX_Quorvella::SaveResults() {
  // The report is made on this machine: its owners are named here, whatever
  // host name -host gives it, as the server names those of its commands.
  KVX_SizeReport* report = m_engine.GetSizeReport();
  if (report != nullptr) KVX_SizeReportManager::NameOwners(report, report->GetUserList(), 1);
  // The saves run beside this thread, which waits for their end and for
  // Ctrl+C, both as events: a stop ends a save at its next write or in its
  // wait for a FIFO's reader, its temporary removed.
  std::atomic<uint32_t> saved{0};
  std::atomic<int> done{0};
  int ended[2] = {-1, -1};
  if (pipe2(ended, O_CLOEXEC) != 0) ended[0] = ended[1] = -1;
  KVX_Keyboard keyboard;
  std::atomic<int> stopped{0};
  std::thread saver([&] {
    for (const SaveOption& option : kSaveOptions) {
      char target[KVX_PATH_SIZE] = "";
      if (KVX_AtomicFile::IsAbandoned()) break;
      if (!m_params.GetField(option.name, target, sizeof(target))) continue;
      if (SaveReport(option.format, option.detail, target)) {
        ++saved;
      } else {
        m_failedSaves = 1;
      }
    }
    // The command's own "Always Save" report, as a server saves it at the
    // end of a run of the command.
    KVX_SizeCommand* command = m_engine.GetSizeCommand();
    if (!KVX_AtomicFile::IsAbandoned() && command != nullptr && command->GetSaveReport()) {
      std::string path, why;
      if (KVX_SaveCommandReport(&m_config, &m_user, nullptr, report, command, &stopped, &path, &why)) {
        ++saved;
        printf("\nDisk Space Analysis Report Saved To:\n\n%s\n",
               path.empty() ? "the reports database" : KVX_VisibleText(path.c_str()).c_str());
      } else if (!KVX_AtomicFile::IsAbandoned()) {
        printf("\nCannot save the report (Always Save): %s\n", why.c_str());
        m_failedSaves = 1;
      }
      fflush(stdout);
    }
    done = 1;
    if (ended[1] >= 0) (void)!write(ended[1], "", 1);
  });
  pollfd waits[2] = {{ended[0], POLLIN, 0}, {KVX_Keyboard::GetInterruptFd(), POLLIN, 0}};
  // Without either descriptor the wait looks again now and then.
  const int timeout = ended[0] >= 0 && waits[1].fd >= 0 ? -1 : kPollMs;
  while (!done.load()) {
    if (KVX_Keyboard::IsInterrupted() && !m_interrupted) {
      m_interrupted = 1;
      stopped = 1;
      KVX_AtomicFile::AbandonSaves();
      waits[1].fd = -1;  // heard: only the saves' end is waited for now
    }
    poll(waits, 2, timeout);
  }
  saver.join();
  for (int fd : ended)
    if (fd >= 0) close(fd);
  KVX_Keyboard::ClearInterrupt();
  if (m_interrupted) {
    printf("\nStopped: %s was saved.\n", saved.load() > 0 ? "nothing more" : "nothing");
    fflush(stdout);
    return 0;
  }
  return saved.load() > 0 ? 1 : 0;
}

int KVX_Quorvella::CheckSaveFolder(const char* option, const char* target, size_t madeName, uint32_t format) {
  std::string absolute(target);
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      printf("-%s: the current folder cannot be read, so the report has nowhere to go.\n", option);
      return 0;
    }
    absolute = absolute.empty() ? std::string(cwd) : std::string(cwd) + "/" + absolute;
  }
  // A folder given (an existing one, or a name ending in '/') receives a
  // file named by the tool; otherwise the name is the file's.
  // A link at the name is never taken for the folder (nor followed to a
  // file): the folders on the way are reached as the save reaches them.
  std::string folder = absolute;
  if (absolute.back() != '/' && !KVX_SafePath::IsDirPath(absolute.c_str())) {
    // What is at the name must be nothing or this user's own: a link, or
    // another user's file or FIFO, is kept as it is.
    std::string file = absolute;
    int direct = 0;
    uint32_t error = 0;
    // A folder that is not there is told below, by name.
    if (!KVX_AtomicFile::Resolve(absolute.c_str(), &file, &direct, &error) && error != ENOENT) {
      std::string why = KVX_DescribeSaveFailure(absolute.c_str(), error);
      if (error == KVX_ERR_NOT_OWNER || error == KVX_ERR_NOT_REGULAR)
        why += "; remove or move it, or save under another name";
      printf("Cannot save the report (-%s %s): %s.\n", option, target, why.c_str());
      return 0;
    }
    if (direct) {
      if (access(file.c_str(), W_OK) == 0) return 1;
      printf("Cannot save the report (-%s %s): %s is not writable.\n", option, target, file.c_str());
      return 0;
    }
    // A file already there is replaced only when it is a report this
    // product wrote, or when -overwrite asks for it.
    if (!HasOption("overwrite") && KVX_IsOtherThanReport(file.c_str(), format)) {
      printf("Cannot save the report (-%s %s): %s already exists and is not a %s report; give -overwrite to "
             "replace it.\n",
             option, target, file.c_str(), KVP_GetProductName(KVP_PRODUCT_TYPE));
      return 0;
    }
    folder = file.substr(0, file.find_last_of('/'));
    if (folder.empty()) folder = "/";
  }
  if (!KVX_SafePath::IsDirPath(folder.c_str())) {
    // Something there that is no folder the save reaches is said as what
    // it is, not as missing.
    std::string bareName = folder;
    while (bareName.size() > 1 && bareName.back() == '/') bareName.pop_back();
    struct stat there;
    if (lstat(bareName.c_str(), &there) == 0 && S_ISLNK(there.st_mode))
      printf("Cannot save the report (-%s %s): %s is a symbolic link that leads to no folder; name a folder.\n",
             option, target, KVX_VisibleText(bareName.c_str()).c_str());
    else if (lstat(bareName.c_str(), &there) == 0)
      printf("Cannot save the report (-%s %s): %s is not a folder.\n", option, target,
             KVX_VisibleText(bareName.c_str()).c_str());
    else
      printf("Cannot save the report (-%s %s): the folder %s does not exist.\n", option, target, folder.c_str());
    return 0;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    printf("Cannot save the report (-%s %s): the folder %s is not writable.\n", option, target, folder.c_str());
    return 0;
  }
  // A folder given gets a file named here: it must leave room for that name.
  // Judged as the save writes it: "dir/" and "dir/." name no longer a file.
  std::string room;
  std::string bare(folder.size() + 1, '\0');
  if (!KVX_NormalizePath(folder.c_str(), bare.data(), bare.size())) bare = folder;
  bare.resize(strlen(bare.c_str()));
  if (folder == absolute && !KVX_CheckFolderRoom(bare.c_str(), madeName, &room)) {
    printf("Cannot save the report (-%s %s): the folder has no room for the report's file name: %s.\n", option,
           target, room.c_str());
    return 0;
  }
  return 1;
}

int KVX_Quorvella::CheckSaveTargets() {
  int ready = 1;
  // A report mode no save knows is refused by name: it would save another kind of report.
  // So is one given where nothing is saved, or given without a word: it
  // would seem taken.
  char modeWord[KVX_NAME_SIZE] = "";
  if (m_params.GetField("mode", modeWord, sizeof(modeWord)) && !KVP_IsReportModeName(modeWord)) {
    if (modeWord[0] == 0)
      printf("Report mode is missing: -mode takes %s.\n", KVP_GetReportModeNames().c_str());
    else
      printf("Invalid report mode - %s: -mode takes %s.\n", KVX_VisibleText(modeWord).c_str(),
             KVP_GetReportModeNames().c_str());
    ready = 0;
  }
  for (const SaveOption& option : kSaveOptions) {
    char target[KVX_PATH_SIZE] = "";
    if (!m_params.GetField(option.name, target, sizeof(target))) continue;
    if (option.format == KVP_REPORT_FORMAT_SQL) {
      if (!m_user.GetEnableOdbc()) {
        printf("Cannot save to the reports database (-%s): no ODBC data source is set up (quorvella -setup_odbc).\n",
               option.name);
        ready = 0;
      }
      continue;
    }
    // The name made up in a folder, as the save makes it.
    uint32_t detail = option.detail;
    char mode[KVX_NAME_SIZE] = "";
    if (m_params.GetField("mode", mode, sizeof(mode)) && mode[0] != 0) detail = KVP_GetReportModeByName(mode);
    size_t madeName = KVP_MadeReportFileNameBytes(m_config.GetProductType(), option.format, detail);
    if (HasOption("compress") && KVP_IsReportCompressible(option.format)) madeName += sizeof(".zip") - 1;
    if (!CheckSaveFolder(option.name, target, madeName, option.format)) ready = 0;
  }
  if (!ready) printf("Nothing was analysed.\n");
  return ready;
}

int KVX_Quorvella::SaveReport(uint32_t format, uint32_t detail, const char* target) {
  switch (format) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 9:
    case 14:
      return SaveReportFile(format, detail, target);
    case 4:
      return SaveReportDatabase();
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Quorvella::SaveReport: invalid report format - %" PRIu32, format);
      return 0;
  }
}

int KVX_Quorvella::SaveReportFile(uint32_t format, uint32_t detail, const char* target) {
  char text[KVX_NAME_SIZE] = "";
  if (m_params.GetField("mode", text, sizeof(text)) && text[0] != 0) detail = KVP_GetReportModeByName(text);
  char path[KVX_PATH_SIZE];
  int manage = 0;
  if (!KVP_BuildReportFileNameEx2(m_config.GetProductType(), format, detail, target, &manage, path, sizeof(path)))
    return 0;

  KVX_SizeReport* report = m_engine.GetSizeReport();
  if (m_params.GetField("title", text, sizeof(text)) && text[0] != 0) report->SetReportTitle(text);
  if (m_params.GetField("label", text, sizeof(text)) && text[0] != 0) report->SetLabel(text);
  if (m_params.GetField("host", text, sizeof(text)) && text[0] != 0) report->SetHostName(text);
  const int native = format == KVP_REPORT_FORMAT_NATIVE ? 1 : 0;
  uint32_t levels = native ? KVX_EXPORT_ALL : 3;
  uint32_t perDir = native ? KVX_EXPORT_ALL : 20;
  KVX_GetNumberOption(&m_params, "levels", &levels);
  KVX_GetNumberOption(&m_params, "files_per_dir", &perDir);
  int compress = 0;
  if (HasOption("compress") && KVP_IsReportCompressible(format)) {
    if (strlen(path) + 4 >= sizeof(path)) return 0;
    strcat(path, ".zip");
    compress = 1;
  }

  printf("\nSaving Disk Space Analysis Report ...\n");
  fflush(stdout);
  // A failure is told once, in the tool's line with its reason; what the
  // writers said of it goes unsaid. A save that succeeds says what they said.
  HeldMessages held;
  if (native) {
    // The native file is cut to the export depth on a copy of the report. A
    // name made up here never replaces a file: the first free one is taken.
    // The file is staged privately, so a failure on the folder's disk is the
    // commit's, told of the name.
    uint32_t error = 0;
    KVX_AtomicFile fresh;
    const char* file = path;
    if (manage) file = fresh.Open(path, &error, KVX_ATOMIC_NEW_NAME) ? fresh.GetStagePath() : nullptr;
    if (file != nullptr && file[0] == 0) file = nullptr;
    if (file == nullptr || !KVX_NativeExport(report, file, levels, perDir, &error) ||
        (manage && !fresh.Commit(&error))) {
      if (KVX_AtomicFile::IsAbandoned()) return 0;  // stopped: the run says so once
      // Told as every format tells it, of the file asked for.
      char reason[KVX_NAME_SIZE];
      printf("Cannot write report file - %s: %s\n", path,
             KVX_GetErrorDescr(error, reason, sizeof(reason)));
      return 0;
    }
    held.Replay();
    printf("\nDisk Space Analysis Report Saved To:\n\n%s\n", KVX_VisibleText(manage ? fresh.GetPath() : path).c_str());
    return 1;
  }
  KVX_SizeReporter reporter(&m_config, &m_user, &m_params);
  reporter.SetCompress(compress);
  reporter.SetFilterActive(0);
  reporter.SetExportLevels(levels);
  reporter.SetExportPerLevel(perDir);
  reporter.SetManageReports(manage);
  if (!reporter.StartExport(report, format, detail, path)) return 0;
  // The reporter's thread sets the final status before it ends; a stop
  // reaches a writer between its writes too.
  while (reporter.Wait(kPollMs) != KVX_WAIT_OK)
    if (KVX_AtomicFile::IsAbandoned()) reporter.StopProcess();
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) {
    if (KVX_AtomicFile::IsAbandoned()) return 0;  // stopped: the run says so once
    printf("%s\n", reporter.GetStatusString());
    return 0;
  }
  held.Replay();
  printf("\nDisk Space Analysis Report Saved To:\n\n%s\n", KVX_VisibleText(reporter.GetSavedPath()).c_str());
  return 1;
}

int KVX_Quorvella::SaveReportDatabase() {
  KVX_SqlManager manager(&m_config, &m_user, &m_params);
  if (!m_user.GetEnableOdbc()) {
    printf("\nThe ODBC database interface is not configured.\n");
    printf("In order to enable database reports, open the 'Options' dialog\n");
    printf("and specify a valid ODBC data source, user name and password.\n");
    return 0;
  }
  char reason[KVX_NAME_SIZE] = "";
  if (!manager.Connect(m_user.GetOdbcDataSource(), m_user.GetOdbcUser(), m_user.GetOdbcPassword(), reason,
                       sizeof(reason))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  KVX_SizeReport* report = m_engine.GetSizeReport();
  KVX_SizeCommand* command = m_engine.GetSizeCommand();
  uint32_t levels = command != nullptr ? command->GetExportLevels() : 3;
  uint32_t perDir = command != nullptr ? command->GetExportPerLevel() : 20;
  char text[KVX_NAME_SIZE] = "";
  if (m_params.GetField("title", text, sizeof(text)) && text[0] != 0) report->SetReportTitle(text);
  if (m_params.GetField("label", text, sizeof(text)) && text[0] != 0) report->SetLabel(text);
  KVX_GetNumberOption(&m_params, "levels", &levels);
  KVX_GetNumberOption(&m_params, "files_per_dir", &perDir);
  if (m_params.GetField("host", text, sizeof(text)) && text[0] != 0) report->SetHostName(text);
  // The row as it will be stored is compared, on what a server's report
  // index compares: two analyses of other inputs in one second are two reports.
  uint32_t existing = KVX_NO_ID;
  if (manager.IsReportExists(KVX_SIZE_REPORT_TYPE, report->GetDate(), report->GetTime(), report->GetHostName(),
                             report->GetStoredLabel(), report->GetInputSignature(), report->GetAbsTime(), &existing)) {
    printf("This report is already in the database.\n");
    return 0;
  }
  report->SetExportLevels(levels == 0 ? 1 : levels);
  report->SetExportPerLevel(perDir);

  KVX_SizeReporter reporter(&m_config, &m_user, &m_params);
  if (!reporter.StartProcess(&manager, report, KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE)) return 0;
  printf("\nExporting Report To the Database ...\n");
  fflush(stdout);
  reporter.Wait(KVX_INFINITE);
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", reporter.GetStatusString());
    return 0;
  }
  printf("\nExport Successfully Completed.\n");
  // The newest reports kept, this one always among them.
  uint32_t keep = 0;
  if (!KVX_GetNumberOption(&m_params, "max_database_reports", &keep) || keep == 0) return 1;
  uint32_t trimmed = 0;
  const int ok = manager.TrimReports(KVX_SQL_REPORT_DISK_SPACE, keep, reporter.GetReportId(), &trimmed);
  if (ok) {
    printf("%" PRIu32 " older database report%s deleted: the newest %" PRIu32 " are kept.\n", trimmed,
           trimmed == 1 ? "" : "s", keep);
    return 1;
  }
  printf("The older database reports were deleted only in part (%" PRIu32 " deleted): %s\n", trimmed,
         KVX_VisibleText(KVX_ReaderWords(manager.GetErrorText()).c_str()).c_str());
  return 0;
}

// ---- local report database and utilities

int KVX_Quorvella::DeleteDatabaseReports() {
  if (!m_user.GetEnableOdbc()) {
    printf("In order to enable database operations, open the 'Options' dialog\n");
    printf("and specify a valid ODBC data source, user name and password.\n");
    return 0;
  }
  KVX_SqlManager manager(&m_config, &m_user, &m_params);
  char reason[KVX_NAME_SIZE] = "";
  if (!manager.Connect(m_user.GetOdbcDataSource(), m_user.GetOdbcUser(), m_user.GetOdbcPassword(), reason,
                       sizeof(reason))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  char host[KVX_NAME_SIZE] = "";
  char label[KVX_NAME_SIZE] = "";
  char title[KVX_NAME_SIZE] = "";
  uint32_t given = 0;
  for (auto [name, value] : {std::pair<const char*, char*>{"host", host}, {"label", label}, {"title", title}}) {
    if (m_params.GetField(name, value, KVX_NAME_SIZE) && value[0] != 0)
      ++given;
    else
      strcpy(value, "*");
  }
  if (given == 0) {
    printf("Please, specify a report host name, report label or report title.\n");
    return 0;
  }
  uint32_t count = 0;
  if (!manager.DeleteReports(KVX_SIZE_REPORT_TYPE, host, label, title, &count)) {
    printf("\nUnable to delete database reports.\n");
    return 0;
  }
  printf("%" PRIu32 " - database report%s deleted.\n", count, count == 1 ? "" : "s");
  return 1;
}

int KVX_Quorvella::GetTestDirectories(const char* option, KVX_InputList* directories) {
  char text[KVX_PATH_SIZE] = "";
  if (!m_params.GetField(option, text, sizeof(text)) || text[0] == 0) {
    printf("Test directory is missing.\n");
    return 0;
  }
  uint32_t position = 0;
  char directory[KVX_NAME_SIZE];
  while (KVX_GetToken2(text, &position, directory, sizeof(directory), ';')) {
    if (directory[0] == 0) continue;
    if (!KVX_IsPathExists(directory)) {
      printf("%s - Test directory does not exist.\n", KVX_VisibleText(directory).c_str());
      return 0;
    }
    directories->AddItemToTail(KVX_INPUT_DIRECTORY, directory);
  }
  if (directories->Count() == 0) {
    printf("No valid test directories specified.\n");
    return 0;
  }
  return 1;
}

int KVX_Quorvella::Test() {
  KVX_InputList directories;
  if (!GetTestDirectories("test", &directories)) return 0;
  KVX_SizeTest test(&m_config, &m_user, &m_params);
  test.InitTests();
  return test.RunTests(&directories);
}

int KVX_Quorvella::CopyTest() {
  KVX_CopyTest test(&m_config, &m_user, &m_params);
  return test.Run(0);
}

int KVX_Quorvella::CopyTestEx() {
  KVX_CopyTest test(&m_config, &m_user, &m_params);
  return test.RunEx(0);
}

int KVX_Quorvella::ShowCommands() {
  KVX_SizeCommandList* commands = m_user.GetCommandList();
  if (commands->Count() == 0) {
    printf("No commands defined in the product configuration.\n");
    return 1;
  }
  for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeCommand* command = item->GetPayload();
    if (command != nullptr)
      printf("%-4" PRIu32 " - %s\n", command->GetId(), KVX_VisibleText(command->GetName()).c_str());
  }
  return 1;
}

int KVX_Quorvella::ShowMemoryStatus() {
  uint64_t total = 0;
  uint64_t available = 0;
  uint32_t error = 0;
  if (!KVX_GetMemoryStatus(&total, &available, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Quorvella::ValidateReport: cannot get memory status (ERR=%" PRIu32 ")", error);
    return 0;
  }
  char totalText[64];
  char freeText[64];
  printf("System Memory: %s Total, %s Free\n\n", KVX_FormatSize(total, totalText, sizeof(totalText)),
         KVX_FormatSize(available, freeText, sizeof(freeText)));
  return 1;
}

int KVX_Quorvella::ValidateReport() {
  char path[KVX_PATH_SIZE] = "";
  if (!m_params.GetField("validate_report", path, sizeof(path)) || path[0] == 0) {
    printf("Please, specify the name of the report file to validate.\n");
    return 0;
  }
  if (!KVX_IsFileExists(path)) {
    printf("The specified report file does not exist.\n");
    return 0;
  }
  if (!ShowMemoryStatus()) return 0;
  printf("Loading report file - %s ... ", path);
  fflush(stdout);
  KVX_SizeReport report(&m_config, &m_user, &m_params);
  uint32_t error = 0;
  const int loaded = report.Load(path, 1, nullptr, &error);
  printf("%s", loaded ? "Ok.\n\n" : "Error.\n\n");
  if (!ShowMemoryStatus()) return 0;
  if (!loaded) return 0;
  report.ShowResults();
  return 1;
}

int KVX_Quorvella::AnalyzeReport() {
  char path[KVX_PATH_SIZE] = "";
  if (!m_params.GetField("analyze_report", path, sizeof(path)) || path[0] == 0) {
    printf("Please, specify the name of the report file to show.\n");
    return 0;
  }
  if (!KVX_IsFileExists(path)) {
    printf("The specified report file does not exist.\n");
    return 0;
  }
  KVX_SizeReport report(&m_config, &m_user, &m_params);
  if (!report.AnalyzeReport(path, HasOption("show_progress"))) return 0;
  // The categories the documents show, counted as there: a further link of
  // a file already counted adds the file but not its bytes.
  KVX_SizeClassifier classifier(&m_config, &m_user, &m_params, nullptr);
  if (!classifier.Init()) return 0;
  return ShowCategories(&classifier, &report, kClsModeExtension, "File Extensions") &&
         ShowCategories(&classifier, &report, kClsModeSize, "File Sizes");
}

int KVX_Quorvella::ShowReports() {
  KVX_SizeReportManager manager(&m_config, &m_user, &m_params);
  if (!manager.Init()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Quorvella::ShowReports: cannot init report manager");
    return 0;
  }
  const uint32_t count = manager.GetReportCount();
  if (count == 0) {
    printf("No disk space analysis reports to display.\n");
    return 1;
  }
  printf("\n%" PRIu32 " - disk analysis report%s\n\n", count, count == 1 ? "" : "s");
  manager.GetReportIndex()->Show();
  return 1;
}

int KVX_Quorvella::ShowReportCommand() {
  char path[KVX_PATH_SIZE] = "";
  if (m_params.GetField("file", path, sizeof(path)) && path[0] != 0) return ShowReportFile(path);
  uint32_t id = KVX_NO_ID;
  if (KVX_GetNumberOption(&m_params, "id", &id)) return ShowReport(id);
  printf("Please, specify a report id (-id <Report ID>) or a report file (-file <File Name>).\n");
  return 0;
}

int KVX_Quorvella::ShowReportFile(const char* path) {
  if (!KVX_IsFileExists(path)) {
    printf("The specified report file does not exist.\n");
    return 0;
  }
  KVX_SizeReport report(&m_config, &m_user, &m_params);
  return report.ShowReport(path, HasOption("scramble"));
}

int KVX_Quorvella::ShowReport(uint32_t id) {
  KVX_SizeReportManager manager(&m_config, &m_user, &m_params);
  if (!manager.Init()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Quorvella::ShowReport: cannot init report manager");
    return 0;
  }
  // An id the reports database does not hold is said as such: nothing is shown.
  if (manager.GetReportCount() == 0 || !manager.IsReportExists(0, id)) {
    printf("There is no disk space analysis report %" PRIu32 " in the reports database%s.\n", id,
           manager.GetReportCount() == 0 ? " (it holds no reports)" : "");
    return 0;
  }
  KVX_SizeReport report(&m_config, &m_user, &m_params);
  if (!manager.LoadReport(0, id, &report, nullptr)) {
    printf("Cannot load disk space analysis report - %" PRIu32 "\n", id);
    return 0;
  }
  uint32_t levels = 3;
  KVX_GetNumberOption(&m_params, "levels", &levels);
  printf("\n%s\n\n", report.GetReportTitle());
  ShowResults(report.GetResults());
  report.GetSizeTree()->Show(levels, UINT32_MAX);
  return 1;
}

namespace {

// A connect left in the driver past its bound: the program ends without
// the exit handlers the driver's thread may still be inside.
std::atomic<int> g_connectLeft{0};

// Runs connect (it fills reason) on a thread of its own and waits for it
// up to the login bound and a margin for the driver to say so itself: a
// host that took the login and went silent holds the driver without end.
// 1 or 0 as connect returned; -1 when it was left waiting (*reason says).
int ConnectWithin(const std::function<int(char*, size_t, int*)>& connect, std::string* reason, int* noSuchSource) {
  struct State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int result = 0;
    int noSource = 0;
    char reason[KVX_PATH_SIZE] = "";
  };
  auto state = std::make_shared<State>();
  try {
    std::thread([state, connect] {
      char text[KVX_PATH_SIZE] = "";
      int noSource = 0;
      const int result = connect(text, sizeof(text), &noSource);
      std::lock_guard<std::mutex> hold(state->lock);
      state->result = result;
      state->noSource = noSource;
      KVX_StrnCpy(state->reason, text, sizeof(state->reason));
      state->done = true;
      state->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    *reason = "no thread for the connect";
    return 0;
  }
  std::unique_lock<std::mutex> hold(state->lock);
  if (!state->ended.wait_for(hold, std::chrono::seconds(KVX_SQL_LOGIN_TIMEOUT_S + 5), [&] { return state->done; })) {
    g_connectLeft.store(1);
    *reason = "the database host took the connection and did not answer within " +
              std::to_string(KVX_SQL_LOGIN_TIMEOUT_S + 5) + " seconds; the connect was given up";
    return -1;
  }
  *reason = state->reason;
  if (noSuchSource != nullptr) *noSuchSource = state->noSource;
  return state->result;
}

}  // namespace

int KVX_Quorvella::ConnectLeftWaiting() { return g_connectLeft.load(); }

int KVX_Quorvella::SetupOdbc() {
  char source[KVX_PATH_SIZE] = "";
  char user[KVX_NAME_SIZE] = "";
  if (!m_params.GetField("odbc_data_source", source, sizeof(source)) || source[0] == 0) {
    printf("Please, specify the ODBC data source.\n");
    return 0;
  }
  if (strlen(source) > KVX_SQL_MAX_DSN_BYTES) {
    printf("%s\n", KVX_SqlDataSourceTooLong(source).c_str());
    return 0;
  }
  // The profile keeps an ODBC account in records of 259 bytes: longer is
  // refused, never cut.
  const KVX_SecretSource secretSource = {"odbc_password", "QUORVELLA_ODBC_PASSWORD", "ODBC password: ",
                                         KVX_NAME_SIZE - 1, "bytes"};
  std::string password;
  char longUser[KVX_NAME_SIZE + 1] = "";
  if (m_params.GetField("odbc_user", longUser, sizeof(longUser)) && strlen(longUser) >= KVX_NAME_SIZE) {
    printf("-odbc_user: %s\n", KVX_TooLongText("The ODBC user name", KVX_NAME_SIZE - 1, "bytes").c_str());
    return 0;
  }
  if (!m_params.GetField("odbc_user", user, sizeof(user)) || user[0] == 0) {
    // A source whose driver takes no login (SQLite) is set up without one:
    // a connection without a user name tells, and nothing is asked for.
    if (KVX_ReadGivenSecret(&m_params, secretSource, &password) == KVX_SecretFound::kFailed) return 0;
    std::string reason;
    int noSuchSource = 0;
    const std::string name = source;
    const int connected = ConnectWithin(
        [name, password](char* text, size_t size, int* noSource) {
          return KVX_SqlConnectsWithoutUser(name.c_str(), password.c_str(), text, static_cast<uint32_t>(size),
                                            noSource);
        },
        &reason, &noSuchSource);
    if (connected != 1) {
      if (noSuchSource) {
        printf("The ODBC data source %s does not exist (%s).\n", source, KVX_ReaderWords(reason.c_str()).c_str());
        return 0;
      }
      printf("Cannot connect to the ODBC data source %s: %s\n", source, KVX_ReaderWords(reason.c_str()).c_str());
      if (connected == 0) printf("If its driver asks for a login, give the ODBC user name with -odbc_user.\n");
      return 0;
    }
  } else {
    if (!KVX_GetSecret(&m_params, secretSource, "Please, specify the ODBC password.\n", &password)) return 0;
    std::string reason;
    int noSuchSource = 0;
    const std::string name = source;
    const std::string login = user;
    // The probe is the thread's: a connect left waiting keeps it.
    auto probe = std::make_shared<KVX_SqlInterface>();
    const int connected = ConnectWithin(
        [probe, name, login, password](char* text, size_t size, int* noSource) {
          const int ok =
              probe->Connect(name.c_str(), login.c_str(), password.c_str(), text, static_cast<uint32_t>(size));
          *noSource = !ok && strcmp(probe->GetSqlState(), kNoSuchDataSource) == 0;
          return ok;
        },
        &reason, &noSuchSource);
    if (connected != 1) {
      if (noSuchSource) {
        printf("The ODBC data source %s does not exist (%s).\n", source, KVX_ReaderWords(reason.c_str()).c_str());
        return 0;
      }
      printf("Cannot connect to the specified ODBC data source (%s).\n", KVX_ReaderWords(reason.c_str()).c_str());
      return 0;
    }
  }
  // Read (and made on a first start) once the source is known good.
  if (!LoadConfigurations()) return 0;
  // Saved into a folder no server holds, over the profile as it is now.
  if (!TakeDataFolder()) return 0;
  uint32_t loadError = 0;
  if (!m_user.LoadConfig(&m_config, &loadError) && loadError != ENOENT) {
    printf("Cannot load user configuration file.\n");
    return 0;
  }
  m_user.SetEnableOdbc(1);
  m_user.SetOdbcDataSource(source);
  m_user.SetOdbcUser(user);
  m_user.SetOdbcPassword(password.c_str());
  uint32_t error = 0;
  if (!m_user.SaveConfig(&error)) {
    printf("Cannot save the product configuration file.\n");
    return 0;
  }
  // Which server's settings these are: the data folder's, named, and the
  // service's own folder is named to root, who may have meant that one.
  char folder[KVX_PATH_SIZE] = "";
  uint32_t folderError = 0;
  if (!KVX_GetAppRootDir(folder, sizeof(folder), &folderError)) folder[0] = 0;
  printf("ODBC database configuration saved in the data folder %s.\n", folder);
  if (geteuid() == 0 && strcmp(folder, "/var/lib/quorvella") != 0)
    printf("The service's settings are in /var/lib/quorvella: QUORVELLA_HOME=/var/lib/quorvella quorvella "
           "-setup_odbc ... sets them.\n");
  return 1;
}

int KVX_Quorvella::ShowTempDir() {
  KVX_ShowTempDir();
  return 1;
}

int KVX_Quorvella::CheckUpdates() {
  KVP_UpdateManager updates(&m_config, &m_user, &m_params);
  if (!updates.CheckUpdates()) {
    printf("Cannot start update manager\n");
    return 0;
  }
  // Waits for the check's thread to end, then says what it found: this
  // build looks for nothing itself.
  updates.StopAll();
  char status[KVX_NAME_SIZE] = {};
  updates.GetStatusString(status, sizeof(status));
  if (status[0] >= 'A' && status[0] <= 'Z') status[0] = static_cast<char>(status[0] - 'A' + 'a');
  printf("\nThis build checks for no updates itself: %s.\n\n", status);
  return 1;
}
int KVX_Quorvella::ServerShowCommands() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ShowCommands(); }
int KVX_Quorvella::ServerAddCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).AddCommand(); }
int KVX_Quorvella::ServerCommandStatus() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).CommandStatus(); }
int KVX_Quorvella::ServerCommandDebugStatus() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).CommandDebugStatus(); }
int KVX_Quorvella::ServerCommandErrors() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).CommandErrors(); }
int KVX_Quorvella::ServerStartCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).StartCommand(); }
int KVX_Quorvella::ServerStartAllCommands() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).StartAllCommands(); }
int KVX_Quorvella::ServerPauseCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).PauseCommand(); }
int KVX_Quorvella::ServerResumeCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ResumeCommand(); }
int KVX_Quorvella::ServerStopCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).StopCommand(); }
int KVX_Quorvella::ServerStopAllCommands() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).StopAllCommands(); }
int KVX_Quorvella::ServerExecuteCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ExecuteCommand(); }
int KVX_Quorvella::ServerDeleteCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteCommand(); }
int KVX_Quorvella::ServerDeleteAllCommands() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteAllCommands(); }
int KVX_Quorvella::ServerShowReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ShowReports(); }
int KVX_Quorvella::ServerExportReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ExportReports(); }
int KVX_Quorvella::ServerImportReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ImportReports(); }
int KVX_Quorvella::ServerArchiveOldReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ArchiveOldReports(); }
int KVX_Quorvella::ServerArchiveAllReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ArchiveAllReports(); }
int KVX_Quorvella::ServerDeleteOldReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteOldReports(); }
int KVX_Quorvella::ServerDeleteAllReports() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteAllReports(); }
int KVX_Quorvella::ServerDeleteReport() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteReport(); }
int KVX_Quorvella::ServerAnalyzeHosts() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).AnalyzeHosts(); }
int KVX_Quorvella::ServerAnalyzeUsers() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).AnalyzeUsers(); }
int KVX_Quorvella::ServerMapNetworkShare() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).MapNetworkShare(); }
int KVX_Quorvella::ServerAbout() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).About(); }
int KVX_Quorvella::ServerStatus() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).Status(); }
int KVX_Quorvella::ServerDebugLog() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DebugLog(); }
int KVX_Quorvella::ServerClearDebugLog() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ClearDebugLog(); }
int KVX_Quorvella::ServerBatchAnalyzeCommand() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).BatchAnalyzeCommand(); }
int KVX_Quorvella::ServerBatchAnalyzeTest() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).BatchAnalyzeTest(); }
int KVX_Quorvella::ServerExportConfig() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ExportConfig(); }
int KVX_Quorvella::ServerImportConfig() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ImportConfig(); }
int KVX_Quorvella::ServerShowUsers() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ShowUsers(); }
int KVX_Quorvella::ServerAddUser() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).AddUser(); }
int KVX_Quorvella::ServerDeleteUser() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteUser(); }
int KVX_Quorvella::ServerDeleteAllUsers() { return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).DeleteAllUsers(); }

// ---- server connection

int KVX_Quorvella::ConnectServer(KVX_QuorvellaInterface** out) {
  return KVX_QuorvellaSrv(this, &m_config, &m_user, &m_inputs).ConnectServer(out);
}

int KVX_Quorvella::ServerTest() {
  KVX_InputList directories;
  if (!GetTestDirectories("server_test", &directories)) return 0;
  KVX_ServerTest test(&m_config, &m_user, &m_params);
  if (!test.InitTests()) return 0;
  KVX_QuorvellaInterface* connected = nullptr;
  if (!ConnectServer(&connected)) return 0;
  std::unique_ptr<KVX_QuorvellaInterface> client(connected);
  return test.RunTests(client.get(), &directories);
}
