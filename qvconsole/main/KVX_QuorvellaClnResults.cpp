// Opening analysis results from the window: a server report in the results
// dialog (fetched in place, or by the report loader under a progress window
// when it is large), the last report of a command, the browser of every
// report the server stores, and the reports kept in the ODBC reports
// database.
#include <QTreeWidgetItem>
#include <cinttypes>
#include <memory>
#include <optional>
#include <string>

#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvgui/database/KVX_DatabaseReporter.h"
#include "libtrestleui/KVX_DatabaseWait.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestle/sql/KVX_SizeReporterSql.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_ProgressDlg.h"
#include "libtrestleui/KVX_SqlReportsDlg.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

namespace {

const char kNoResults[] = "No disk space analysis results to display.";
const char kOdbcDisabled[] =
    "In order to enable the reports database, open the 'Options' dialog\n"
    "and specify a valid ODBC data source, user name and password.";

// Status of a worker still running.
constexpr uint32_t kRunning = 11;
constexpr uint32_t kNoReport = 0xFFFFFFFFu;

}  // namespace

int KVX_QuorvellaCln::LoadReport(unsigned long reportId, KVX_SizeReport* report) {
  if (!IsLinkUp() || report == nullptr) return 0;
  uint32_t status = 0;
  uint32_t files = 0;
  char date[260] = {};
  char time[260] = {};
  if (!m_interface->GetReportInfo(0, static_cast<uint32_t>(reportId), &status, date, time, &files)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::LoadReport: Cannot get report status for - %lu", reportId);
    return 0;
  }
  if (status != 1 || files == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", kNoResults);
    return 0;
  }
  // However few files it claims, a report's bytes may come slowly: every
  // fetch runs under the loader's window, with its progress and Cancel.
  // The loader's thread talks over the window's one connection: the poll
  // keeps off it until the loader has ended.
  KVX_ClientUpdateLock lock(this);
  KVX_SizeReportLoader loader(&m_serverConfig, &m_serverUser, &m_options, m_interface);
  loader.SetStatusString("Loading Disk Space Analysis Report ...");
  if (!loader.DownloadReport(static_cast<uint32_t>(reportId), report)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::LoadReport: Cannot start download operation");
    return 0;
  }
  int shown = 0;
  {
    KVX_ProgressDlg progress(this, &loader, 1, 1);
    progress.HideTotals();
    shown = progress.StartProcess();
    if (shown) KVX_DialogRunner::Run(progress);
  }
  const uint32_t ended = loader.GetProcessStatus();
  if (!shown || ended == kRunning) {
    // The download ends at the stop, which cuts the connection under it:
    // it is made again before anything is said, so the poll finds no loss.
    loader.StopAll();
    loader.Wait(KVX_INFINITE);
    RestoreLink();
    if (shown) KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Canceled");
    return 0;
  }
  if (ended == 1) return 1;
  if (!loader.IsRefusalSaid())
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::LoadReport: Cannot download report - %lu (ERR:%lu)", reportId,
               static_cast<unsigned long>(loader.GetStatusCode()));
  return 0;
}

int KVX_QuorvellaCln::RunResultsDialog(KVX_SizeReport* report, KVX_SearchRuleSet* rules) {
  KVX_SizeResultsDlg dialog(this, this, &m_serverConfig, &m_serverUser, &m_options, report, rules);
  const int updated = m_resultsUpdateHook != nullptr ? m_resultsUpdateHook(&dialog) : dialog.UpdateDialog();
  if (!updated) return 0;
  KVX_DialogRunner::Run(dialog);
  return 1;
}

int KVX_QuorvellaCln::ViewReport(unsigned long reportId) {
  KVX_SizeReport report(&m_serverConfig, &m_serverUser, &m_options);
  KVX_SearchRuleSet rules(&m_serverUser);
  KVX_ClientUpdateLock lock(this);
  if (!LoadReport(reportId, &report)) return 0;
  if (!IsLinkUp() || !m_interface->GetCustomRules(&rules)) return 0;
  if (!RunResultsDialog(&report, &rules)) return 0;
  // The dialog's event loop may have lost the server meanwhile.
  if (!IsLinkUp()) return 0;
  if (!m_interface->SetCustomRules(&rules)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "The custom rules were not saved%s", m_interface->GetRefusalSuffix().c_str());
    return 0;
  }
  return 1;
}

void KVX_QuorvellaCln::ViewCommandReport() {
  if (!CheckConnected()) return;
  QTreeWidgetItem* item = m_commandsView != nullptr ? m_commandsView->currentItem() : nullptr;
  if (item == nullptr || !item->isSelected() || !item->data(0, KVX_CMD_DATA_ROLE).isValid()) return;
  const uint32_t commandId = item->data(0, KVX_CMD_DATA_ROLE).toUInt();
  const QByteArray name = KVX_NameCell(item, 1);
  uint32_t status = 0, lastTaskId = 0, lastReportId = kNoReport, totalFiles = 0, errorCount = 0;
  if (!m_interface->GetCommandStatusEx(commandId, &status, &lastTaskId, &lastReportId, &totalFiles, &errorCount)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", name.constData());
    return;
  }
  // A running command shows its previous report.
  if (lastReportId != kNoReport && totalFiles != 0) {
    ViewReport(lastReportId);
    return;
  }
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", kNoResults);
}

std::shared_ptr<KVX_SqlManager> KVX_QuorvellaCln::ConnectDatabase(const std::string& source, const std::string& user) {
  // The connect runs off the window's thread under a wait that names it: a
  // database host that accepts and never answers holds neither this window
  // nor the client; closing the wait gives the connect up.
  auto manager = std::make_shared<KVX_SqlManager>(&m_serverConfig, &m_serverUser, &m_options);
  int connected = 0;
  std::string error;
  // The server never sends its ODBC password: the data source is a name on
  // this machine, and one that needs a password takes it from this
  // machine's ODBC configuration.
  const KVX_DatabaseWait::Outcome outcome =
      KVX_DatabaseWait::Connect(this, manager, "Connecting to the reports database (ODBC data source " + source + ")",
                                source, user, "", &connected, &error);
  if (outcome != KVX_DatabaseWait::kEnded) return nullptr;
  if (!connected) {
    QString text = "Unable to connect to the specified ODBC data source.";
    // The driver's words as a person reads them: no speakers, one line,
    // control characters as their visible escapes.
    if (!error.empty()) text += "\n" + KVX_VisibleQText(QString::fromUtf8(KVX_ReaderWords(error.c_str()).c_str()));
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", text);
    return nullptr;
  }
  return manager;
}

void KVX_QuorvellaCln::ViewDatabaseReports() {
  KVX_SearchRuleSet rules(&m_serverUser);
  if (!m_serverUser.GetEnableOdbc()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", kOdbcDisabled);
    return;
  }
  std::shared_ptr<KVX_SqlManager> connected = ConnectDatabase(m_serverUser.GetOdbcDataSource(),
                                                              m_serverUser.GetOdbcUser());
  if (connected == nullptr) return;
  KVX_SqlManager& manager = *connected;
  KVX_SizeReporterSql sqlReporter(&m_config, &m_clientUser, &m_options, &manager);
  KVX_SqlReportsDlg dialog(this, &m_config, &m_clientUser, &m_options, connected, &sqlReporter,
                           KVX_SQL_REPORT_DISK_SPACE);
  if (!dialog.FillDialog()) return;
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  const KVX_SqlReportInfo* record = dialog.GetReportInfo();
  if (dialog.GetResultFlag() != 0 || record == nullptr) return;
  if (record->GetReportType() != KVX_SQL_REPORT_DISK_SPACE) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", "Unsupported report type.");
    return;
  }

  KVX_SizeReport report(&m_config, &m_clientUser, &m_options);
  // The load's database part runs on a thread of its own: closing its
  // progress window gives it up at once, whatever the database does.
  KVX_DatabaseReporter reporter(&m_config, &m_clientUser, &m_options, connected);
  if (!reporter.StartProcess(&manager, &report, record->GetReportId(), KVX_REPORTER_MODE_SQL_LOAD)) return;
  {
    KVX_ProgressDlg progress(this, &reporter, 1, 1);
    // One report read from the database: no files counted on the way.
    progress.HideTotals();
    if (!progress.StartProcess()) return;
    KVX_DialogRunner::Run(progress);
  }
  if (reporter.GetProcessStatus() == 11) {
    reporter.StopAll();
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Canceled");
    return;
  }
  if (reporter.GetProcessStatus() != 1 || !IsLinkUp() || !m_interface->GetCustomRules(&rules)) return;
  if (!RunResultsDialog(&report, &rules)) return;
  if (IsLinkUp() && !m_interface->SetCustomRules(&rules))
    KVX_REPORT(KVX_LEVEL_ERROR, "The custom rules were not saved%s", m_interface->GetRefusalSuffix().c_str());
}

void KVX_QuorvellaCln::ViewAllReports() {
  // The dialog and its jobs (on threads of their own) work on a connection
  // of their own, so the window goes on following the server meanwhile;
  // only when that cannot be made they use the window's, and the poll keeps
  // off it while the dialog is open.
  std::optional<KVX_ClientUpdateLock> lock(std::in_place, this);
  if (!CheckConnected() || !LoadServerConfig()) return;
  OwnLink own = OpenOwnLink();
  const bool alone = own.link != nullptr;
  if (alone) lock.reset();
  KVX_SizeReportsDlg dialog(this, alone ? own.config.get() : &m_serverConfig, alone ? own.user.get() : &m_serverUser,
                            &m_clientUser, &m_options, m_configName, alone ? own.link.get() : m_interface,
                            alone ? own.serverName.c_str() : m_serverHostName);
  // Its own connection follows a restarted server as the window's does.
  if (alone) dialog.SetReconnect([this, &own]() { return ReopenOwnLink(&own); });
  if (!dialog.FillDialog()) return;
  if (alone) ++m_ownLinkWindows;
  KVX_DialogRunner::Run(dialog);
  if (alone) --m_ownLinkWindows;
}
