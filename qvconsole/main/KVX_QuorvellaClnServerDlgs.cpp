// The launchers of the dialogs over the server's unattended work: periodic
// jobs, batch analysis commands and disk space monitors. Each holds the
// update lock while its dialog is open, so the poll leaves the connection to
// the dialog.
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/dialogs/KVX_BatchCommandsDlg.h"
#include "qvconsole/dialogs/KVX_PeriodicJobsDlg.h"
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

void KVX_QuorvellaCln::SchedulePeriodicJobs() {
  KVX_ClientUpdateLock lock(this);
  if (!CheckConnected() || !LoadServerConfig()) return;
  KVX_PeriodicJobsDlg dialog(this, &m_serverUser, m_interface);
  dialog.SetLink(ServerLink());
  if (dialog.FillDialog()) KVX_DialogRunner::Run(dialog);
}

void KVX_QuorvellaCln::ManageBatchCommands() {
  KVX_ClientUpdateLock lock(this);
  if (!CheckConnected() || !LoadServerConfig()) return;
  KVX_BatchCommandsDlg dialog(this, &m_serverConfig, &m_serverUser, m_interface);
  dialog.SetLink(ServerLink());
  if (dialog.FillDialog()) KVX_DialogRunner::Run(dialog);
}

void KVX_QuorvellaCln::ManageSpaceMonitors() {
  KVX_ClientUpdateLock lock(this);
  if (!CheckConnected() || !LoadServerConfig()) return;
  KVX_SpaceMonitorsDlg dialog(this, &m_serverConfig, &m_serverUser, GetOptions(), m_configName, m_interface,
                              m_serverHostName);
  dialog.SetLink(ServerLink());
  // Shown also when the first fill failed: the user sees the empty list.
  dialog.FillDialog();
  KVX_DialogRunner::Run(dialog);
}
