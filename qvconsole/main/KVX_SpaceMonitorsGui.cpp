/*
 * Loads the configuration, connects, and runs the monitors dialog until it closes.
 */
#include "qvconsole/main/KVX_SpaceMonitorsGui.h"

#include "libplinth/KVX_ConfigObj.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"

namespace {

// Product type of the configurations of this run.
constexpr uint32_t kMonitorsProduct = 116;

}  // namespace

KVX_SpaceMonitorsGui::KVX_SpaceMonitorsGui(QApplication* application, KVX_ConfigObj* options)
    : KVX_ClnModeGui(application, options, kMonitorsProduct) {}

KVX_SpaceMonitorsGui::~KVX_SpaceMonitorsGui() = default;

int KVX_SpaceMonitorsGui::Run() {
  // The || stops at the first failure, so no connection is tried without a configuration.
  if (!InitConfig() || !DefaultConnect()) return 0;
  KVX_Field* field = nullptr;
  // Without "monitors_mode" the run ends here with 1, although the connection has already been
  // made.
  if (m_options == nullptr || !m_options->GetFieldByName("monitors_mode", &field)) return 1;
  return ShowMonitorsDialog();
}

int KVX_SpaceMonitorsGui::ShowMonitorsDialog() {
  KVX_SpaceMonitorsDlg dialog(nullptr, &m_serverConfig, &m_serverUser, m_options, m_configName, m_interface,
                              m_serverHostName);
  dialog.SetLink(ServerLink());
  SetupWindow(&dialog);
  if (!dialog.FillDialog()) return 0;
  RunWindow(&dialog);
  return 1;
}
