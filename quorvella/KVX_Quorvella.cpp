#include "quorvella/KVX_Quorvella.h"

#include <cstdio>

#include "libplinth/KVX_Report.h"
#include "libqvcore/model/KVP_Product.h"

namespace {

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
    "\tShows the list of disk space analysis reports saved in the Quorvella reports database.\n\n\n",
    "quorvella -show_report -id <Report ID>\n\n",
    "\tShows the specified disk space analysis report.\n\n\n",
    "quorvella -setup_odbc -odbc_data_source <ODBC Data Source> -odbc_user <ODBC User Name> -odbc_password <ODBC Passowrd>\n\n",
    "\tEnables the ODBC database connection and sets the ODBC data source, user name and password.\n\n\n",
    "quorvella -delete_database_reports -host <Report Host Name | *> -label <Label | *> -title <Title | *>\n\n",
    "\tDeletes disk space analysis reports from the SQL database.\n\n\n",
    "\nQuorvella Server Commands:\n\n\n",
    "quorvella -server_show_commands\n\n",
    "\tShows disk space analysis commands configured in Quorvella Server.\n\n",
    "quorvella -server_start_command <Command Name> [ -active ]\n\n",
    "\tStarts the specified disk space analysis command.\n\n",
    "quorvella -server_start_all_commands [ -active ]\n\n",
    "\tStarts all inactive disk space analysis commands.\n\n",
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
    "quorvella -server_show_reports\n\n",
    "\tShows a list of disk space analysis reports saved in the Quorvella reports database.\n\n",
    "quorvella -server_export_reports -reports_dir <Directory>\n\n",
    "\tExports disk space analysis reports to the specified directory.\n\n",
    "quorvella -server_import_reports -reports_dir <Directory>\n\n",
    "\tImports disk space analysis reports from the specified directory.\n\n",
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
    "quorvella -server_map_network_share -drive_letter <Drive Letter> -share_name <Share Name> -share_user <User Name> -share_password <Password>\n\n",
    "\tMaps a network share for the Quorvella service.\n\n\n",
    "quorvella -server_status\n\n",
    "\tShows the current Quorvella Server status.\n\n",
    "quorvella -server_debug_log\n\n",
    "\tShows the Quorvella Server debug log.\n\n",
    "quorvella -server_export_config <File Name>\n\n",
    "\tExports the Quorvella Server configuration to the specified file.\n\n\n",
    "quorvella -server_import_config <File Name>\n\n",
    "\tImports the Quorvella Server configuration from the specified file.\n\n\n",
    "\nMiscellaneous Commands:\n\n\n",
    "quorvella -help\n\n",
    "\tShows the command line usage information.\n\n\n",
    "quorvella -v\n\n",
    "\tShows the major version, minor version and revision.\n\n",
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
    "\tSaves analysis results to the specified SQL database.\n\n",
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
    "\t-compress\n\n",
    "\tInstructs to export a GZ compressed report file.\n\n",
    "\t-perf <FULL | MEDIUM | LOW>\n\n",
    "\tFULL\t- Full-speed disk space analysis\n",
    "\tMEDIUM\t- Medium-speed disk space analysis\n",
    "\tLOW\t- Low-speed disk space analysis\n\n",
};

}  // namespace

KVX_Quorvella::KVX_Quorvella()
    : KVX_CmdTool("quorvella"), m_config(KVP_PRODUCT_TYPE), m_user(&m_config, &m_params) {}

KVX_Quorvella::~KVX_Quorvella() { m_inputs.Clear(); }

int KVX_Quorvella::Run(int argc, char** argv) {
  struct Command {
    const char* name;
    int (KVX_Quorvella::*handler)();
  };
  // The order decides when several commands are given, not the command line's.
  const Command table[] = {
      {"analyze", &KVX_Quorvella::Analyze},
      {"execute", &KVX_Quorvella::Execute},
      {"batch_execute", &KVX_Quorvella::BatchExecute},
      {"delete_database_reports", &KVX_Quorvella::DeleteDatabaseReports},
      {"test", &KVX_Quorvella::Test},
      {"copy_test", &KVX_Quorvella::CopyTest},
      {"copy_test_ex", &KVX_Quorvella::CopyTestEx},
      {"show_commands", &KVX_Quorvella::ShowCommands},
      {"validate_report", &KVX_Quorvella::ValidateReport},
      {"analyze_report", &KVX_Quorvella::AnalyzeReport},
      {"show_reports", &KVX_Quorvella::ShowReports},
      {"show_report", &KVX_Quorvella::ShowReportCommand},
      {"setup_odbc", &KVX_Quorvella::SetupOdbc},
      {"show_temp_dir", &KVX_Quorvella::ShowTempDir},
      {"check_updates", &KVX_Quorvella::CheckUpdates},
      {"help", &KVX_Quorvella::ShowUsage},
      {"v", &KVX_Quorvella::ShowVersion},
      {"server_show_commands", &KVX_Quorvella::ServerShowCommands},
      {"server_add_command", &KVX_Quorvella::ServerAddCommand},
      {"server_command_status", &KVX_Quorvella::ServerCommandStatus},
      {"server_command_debug_status", &KVX_Quorvella::ServerCommandDebugStatus},
      {"server_command_errors", &KVX_Quorvella::ServerCommandErrors},
      {"server_start_command", &KVX_Quorvella::ServerStartCommand},
      {"server_start_all_commands", &KVX_Quorvella::ServerStartAllCommands},
      {"server_pause_command", &KVX_Quorvella::ServerPauseCommand},
      {"server_resume_command", &KVX_Quorvella::ServerResumeCommand},
      {"server_stop_command", &KVX_Quorvella::ServerStopCommand},
      {"server_stop_all_command", &KVX_Quorvella::ServerStopAllCommands},
      {"server_execute_command", &KVX_Quorvella::ServerExecuteCommand},
      {"server_delete_command", &KVX_Quorvella::ServerDeleteCommand},
      {"server_delete_all_commands", &KVX_Quorvella::ServerDeleteAllCommands},
      {"server_show_reports", &KVX_Quorvella::ServerShowReports},
      {"server_export_reports", &KVX_Quorvella::ServerExportReports},
      {"server_import_reports", &KVX_Quorvella::ServerImportReports},
      {"server_archive_old_reports", &KVX_Quorvella::ServerArchiveOldReports},
      {"server_archive_all_reports", &KVX_Quorvella::ServerArchiveAllReports},
      {"server_delete_old_reports", &KVX_Quorvella::ServerDeleteOldReports},
      {"server_delete_all_reports", &KVX_Quorvella::ServerDeleteAllReports},
      {"server_delete_report", &KVX_Quorvella::ServerDeleteReport},
      {"server_analyze_hosts", &KVX_Quorvella::ServerAnalyzeHosts},
      {"server_analyze_users", &KVX_Quorvella::ServerAnalyzeUsers},
      {"server_map_network_share", &KVX_Quorvella::ServerMapNetworkShare},
      {"server_about", &KVX_Quorvella::ServerAbout},
      {"server_status", &KVX_Quorvella::ServerStatus},
      {"server_debug_log", &KVX_Quorvella::ServerDebugLog},
      {"server_clear_debug_log", &KVX_Quorvella::ServerClearDebugLog},
      {"server_batch_analyze", &KVX_Quorvella::ServerBatchAnalyzeCommand},
      {"server_batch_analyze_test", &KVX_Quorvella::ServerBatchAnalyzeTest},
      {"server_export_config", &KVX_Quorvella::ServerExportConfig},
      {"server_import_config", &KVX_Quorvella::ServerImportConfig},
      {"server_show_users", &KVX_Quorvella::ServerShowUsers},
      {"server_add_user", &KVX_Quorvella::ServerAddUser},
      {"server_delete_user", &KVX_Quorvella::ServerDeleteUser},
      {"server_delete_all_users", &KVX_Quorvella::ServerDeleteAllUsers},
      {"server_test", &KVX_Quorvella::ServerTest},
      {"", nullptr},
  };

  printf("\nQuorvella Version %s (%s)\n\n", KVP_PRODUCT_VERSION, KVP_PRODUCT_BUILD_DATE);
  fflush(stdout);
  if (!ParseCommandLine(argc, argv, &m_inputs)) {
    ShowUsage();
    return 0;
  }
  if (!LoadConfigurations()) return 0;
  for (const Command* command = table; command->handler != nullptr; ++command) {
    KVX_Field* field = nullptr;
    if (m_params.GetFieldByName(command->name, &field)) return (this->*command->handler)();
  }
  printf("Invalid Command Line\n\n");
  ShowUsage();
  return 0;
}

// A missing profile is a first start and gets the defaults quietly; a
// damaged one is reported, kept aside by the save, and replaced.
int KVX_Quorvella::LoadConfigurations() {
  uint32_t error = 0;
  if (!m_config.Init("quorvl", &error) || !m_config.LoadConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load product configuration.");
    return 0;
  }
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
  if (error != 2)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "User configuration file is corrupted.\nReseting the current user profile to the default "
               "configuration.");
  if (!m_user.Init(&m_config, nullptr, &error) || !m_user.InitDefConfig(&m_config) || !m_user.SaveConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot reset user configuration file.");
    return 0;
  }
  return 1;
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

int KVX_Quorvella::DeleteDatabaseReports() { return NotAvailable("DeleteDatabaseReports"); }
int KVX_Quorvella::Test() { return NotAvailable("Test"); }
int KVX_Quorvella::CopyTest() { return NotAvailable("CopyTest"); }
int KVX_Quorvella::CopyTestEx() { return NotAvailable("CopyTestEx"); }
int KVX_Quorvella::ShowCommands() { return NotAvailable("ShowCommands"); }
int KVX_Quorvella::ValidateReport() { return NotAvailable("ValidateReport"); }
int KVX_Quorvella::AnalyzeReport() { return NotAvailable("AnalyzeReport"); }
int KVX_Quorvella::ShowReports() { return NotAvailable("ShowReports"); }
int KVX_Quorvella::ShowReportCommand() { return NotAvailable("ShowReportCommand"); }
int KVX_Quorvella::SetupOdbc() { return NotAvailable("SetupOdbc"); }
int KVX_Quorvella::ShowTempDir() { return NotAvailable("ShowTempDir"); }
int KVX_Quorvella::CheckUpdates() { return NotAvailable("CheckUpdates"); }
int KVX_Quorvella::ServerShowCommands() { return NotAvailable("ServerShowCommands"); }
int KVX_Quorvella::ServerAddCommand() { return NotAvailable("ServerAddCommand"); }
int KVX_Quorvella::ServerCommandStatus() { return NotAvailable("ServerCommandStatus"); }
int KVX_Quorvella::ServerCommandDebugStatus() { return NotAvailable("ServerCommandDebugStatus"); }
int KVX_Quorvella::ServerCommandErrors() { return NotAvailable("ServerCommandErrors"); }
int KVX_Quorvella::ServerStartCommand() { return NotAvailable("ServerStartCommand"); }
int KVX_Quorvella::ServerStartAllCommands() { return NotAvailable("ServerStartAllCommands"); }
int KVX_Quorvella::ServerPauseCommand() { return NotAvailable("ServerPauseCommand"); }
int KVX_Quorvella::ServerResumeCommand() { return NotAvailable("ServerResumeCommand"); }
int KVX_Quorvella::ServerStopCommand() { return NotAvailable("ServerStopCommand"); }
int KVX_Quorvella::ServerStopAllCommands() { return NotAvailable("ServerStopAllCommands"); }
int KVX_Quorvella::ServerExecuteCommand() { return NotAvailable("ServerExecuteCommand"); }
int KVX_Quorvella::ServerDeleteCommand() { return NotAvailable("ServerDeleteCommand"); }
int KVX_Quorvella::ServerDeleteAllCommands() { return NotAvailable("ServerDeleteAllCommands"); }
int KVX_Quorvella::ServerShowReports() { return NotAvailable("ServerShowReports"); }
int KVX_Quorvella::ServerExportReports() { return NotAvailable("ServerExportReports"); }
int KVX_Quorvella::ServerImportReports() { return NotAvailable("ServerImportReports"); }
int KVX_Quorvella::ServerArchiveOldReports() { return NotAvailable("ServerArchiveOldReports"); }
int KVX_Quorvella::ServerArchiveAllReports() { return NotAvailable("ServerArchiveAllReports"); }
int KVX_Quorvella::ServerDeleteOldReports() { return NotAvailable("ServerDeleteOldReports"); }
int KVX_Quorvella::ServerDeleteAllReports() { return NotAvailable("ServerDeleteAllReports"); }
int KVX_Quorvella::ServerDeleteReport() { return NotAvailable("ServerDeleteReport"); }
int KVX_Quorvella::ServerAnalyzeHosts() { return NotAvailable("ServerAnalyzeHosts"); }
int KVX_Quorvella::ServerAnalyzeUsers() { return NotAvailable("ServerAnalyzeUsers"); }
int KVX_Quorvella::ServerMapNetworkShare() { return NotAvailable("ServerMapNetworkShare"); }
int KVX_Quorvella::ServerAbout() { return NotAvailable("ServerAbout"); }
int KVX_Quorvella::ServerStatus() { return NotAvailable("ServerStatus"); }
int KVX_Quorvella::ServerDebugLog() { return NotAvailable("ServerDebugLog"); }
int KVX_Quorvella::ServerClearDebugLog() { return NotAvailable("ServerClearDebugLog"); }
int KVX_Quorvella::ServerBatchAnalyzeCommand() { return NotAvailable("ServerBatchAnalyzeCommand"); }
int KVX_Quorvella::ServerBatchAnalyzeTest() { return NotAvailable("ServerBatchAnalyzeTest"); }
int KVX_Quorvella::ServerExportConfig() { return NotAvailable("ServerExportConfig"); }
int KVX_Quorvella::ServerImportConfig() { return NotAvailable("ServerImportConfig"); }
int KVX_Quorvella::ServerShowUsers() { return NotAvailable("ServerShowUsers"); }
int KVX_Quorvella::ServerAddUser() { return NotAvailable("ServerAddUser"); }
int KVX_Quorvella::ServerDeleteUser() { return NotAvailable("ServerDeleteUser"); }
int KVX_Quorvella::ServerDeleteAllUsers() { return NotAvailable("ServerDeleteAllUsers"); }
int KVX_Quorvella::ServerTest() { return NotAvailable("ServerTest"); }
int KVX_Quorvella::Analyze() { return NotAvailable("Analyze"); }
int KVX_Quorvella::Execute() { return NotAvailable("Execute"); }
int KVX_Quorvella::BatchExecute() { return NotAvailable("BatchExecute"); }
