#include "qvconsole/main/KVX_SizeReportsGui.h"

#include <QApplication>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

namespace {

// Product type of the configurations of this run.
constexpr uint32_t kReportsProduct = 135;
// Status of an operation still running.
constexpr uint32_t kRunning = 11;

}  // namespace

KVX_SizeReportsGui::KVX_SizeReportsGui(QApplication* application, KVX_ConfigObj* options)
    : KVX_ClnModeGui(application, options, kReportsProduct) {}

KVX_SizeReportsGui::~KVX_SizeReportsGui() = default;

int KVX_SizeReportsGui::Run() {
  if (!InitConfig() || !DefaultConnect()) return 0;
  KVX_Field* field = nullptr;
  if (m_options != nullptr && m_options->GetFieldByName("reports_mode", &field)) return ShowReportsDialog();
  uint32_t reportId = 0;
  // A fetch the user canceled ends the run as a closed window does.
  if (OptionNumber("vdr", &reportId)) return DoProcessViewReport(reportId) || m_canceled;
  return 1;
}

int KVX_SizeReportsGui::ShowReportsDialog() {
  KVX_SizeReportsDlg dialog(nullptr, &m_serverConfig, &m_serverUser, &m_clientUser, m_options, m_configName,
                            m_interface, m_serverHostName);
  SetupWindow(&dialog);
  // A connection cut (a canceled download cuts the one it runs on) is made
  // again before the dialog's next call.
  dialog.SetReconnect([this]() { return RestoreLink() ? m_interface : nullptr; });
  if (!dialog.FillDialog()) return 0;
  RunWindow(&dialog);
  return 1;
}

int KVX_SizeReportsGui::DoProcessViewReport(uint32_t reportId) {
  KVX_SizeReportInfo info;
  if (m_interface == nullptr || !m_interface->GetReportInfoObj(reportId, &info)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsGui::DoProcessViewReport: cannot get report info - %lu",
               static_cast<unsigned long>(reportId));
    return 0;
  }
  return ViewReport(&info);
}

int KVX_SizeReportsGui::ViewReport(KVX_SizeReportInfo* info) {
  KVX_SizeReport report(&m_serverConfig, &m_serverUser, m_options);
  if (!LoadReport(info, &report)) return 0;
  // The server's custom rules, as the main window fetches them; edits made
  // in the results go back to the server when the window closes.
  KVX_SearchRuleSet rules(&m_serverUser);
  if (m_interface == nullptr || !m_interface->GetCustomRules(&rules)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsGui::ViewReport: cannot get the custom rules");
    return 0;
  }
  KVX_SizeResultsDlg dialog(nullptr, nullptr, &m_serverConfig, &m_serverUser, m_options, &report, &rules);
  SetupWindow(&dialog);
  if (!dialog.UpdateDialog()) return 0;
  RunWindow(&dialog);
  if (m_interface != nullptr && !m_interface->SetCustomRules(&rules))
    KVX_REPORT(KVX_LEVEL_ERROR, "The custom rules were not saved%s", m_interface->GetRefusalSuffix().c_str());
  return 1;
}

int KVX_SizeReportsGui::LoadReport(KVX_SizeReportInfo* info, KVX_SizeReport* report) {
  if (m_interface == nullptr || info == nullptr || report == nullptr) return 0;
  const unsigned long reportId = info->GetReportId();
  // However few files the report claims, its bytes may come slowly: every
  // report comes under the loader's window, with its progress and Cancel.
  // What the loader's thread says waits until the window is closed.
  KVX_SizeReportLoader loader(&m_serverConfig, &m_serverUser, m_options, m_interface);
  loader.SetStatusString("Loading Disk Space Analysis Report ...");
  HoldMessages();
  if (!loader.DownloadReport(info->GetReportId(), report)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsGui::LoadReport: Cannot start download operation");
    EndHold();
    return 0;
  }
  int shown = 0;
  {
    KVX_ProgressDlgEx progress(nullptr, &loader, 1, 1);
    progress.HideTotals();
    shown = progress.StartProcess();
    if (shown) KVX_DialogRunner::Run(progress);
  }
  const uint32_t status = loader.GetProcessStatus();
  if (!shown || status == kRunning) {
    // The download ends at the stop; the connection it cut is made again
    // before anything is said, so nothing reads as a lost server.
    loader.StopAll();
    loader.Wait(KVX_INFINITE);
    RestoreLink();
    EndHold();
    if (!shown) return 0;
    m_canceled = 1;
    KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Information, "Message", "Operation Canceled");
    return 0;
  }
  EndHold();
  if (status == 1) return 1;
  if (!loader.IsRefusalSaid())
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsGui::LoadReport: Cannot download report - %lu (ERR:%lu)", reportId,
               static_cast<unsigned long>(loader.GetStatusCode()));
  return 0;
}
