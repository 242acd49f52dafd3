// The operations the window offers. The command operations, the analysis
// launchers and the server configuration come in later work: their members
// stand here with empty bodies and their menu entries stay disabled.
#include <QTimerEvent>

#include "qvconsole/main/KVX_QuorvellaCln.h"

// Launchers of the server's dialogs: each needs a connection first.
void KVX_QuorvellaCln::SchedulePeriodicJobs() {
  if (!CheckConnected() || !LoadServerConfig()) return;
}

void KVX_QuorvellaCln::ManageBatchCommands() {
  if (!CheckConnected() || !LoadServerConfig()) return;
}

void KVX_QuorvellaCln::ManageSpaceMonitors() {
  if (!CheckConnected() || !LoadServerConfig()) return;
}


void KVX_QuorvellaCln::CommandClicked(QTreeWidgetItem*, int) {}
void KVX_QuorvellaCln::ViewDatabaseReports() {}
void KVX_QuorvellaCln::Analyze() {}
void KVX_QuorvellaCln::AnalyzeNetwork() {}
void KVX_QuorvellaCln::WizardActionTriggered(QAction*) {}
void KVX_QuorvellaCln::ViewServer() {}
void KVX_QuorvellaCln::StartCommand() {}
void KVX_QuorvellaCln::StartInParallel() {}
void KVX_QuorvellaCln::PauseCommand() {}
void KVX_QuorvellaCln::StopCommand() {}
void KVX_QuorvellaCln::ViewCommandErrors() {}
void KVX_QuorvellaCln::ViewCommandReport() {}
void KVX_QuorvellaCln::ViewAllReports() {}
void KVX_QuorvellaCln::AddCommand() {}
void KVX_QuorvellaCln::EditCommand() {}
void KVX_QuorvellaCln::CopyCommand() {}
void KVX_QuorvellaCln::RenameCommand() {}
void KVX_QuorvellaCln::ExportCommand() {}
void KVX_QuorvellaCln::ImportCommand() {}
void KVX_QuorvellaCln::MoveCommandUp() {}
void KVX_QuorvellaCln::MoveCommandDown() {}
void KVX_QuorvellaCln::DeleteCommand() {}
void KVX_QuorvellaCln::AdvancedOptions() {}
void KVX_QuorvellaCln::BackupConfiguration() {}
void KVX_QuorvellaCln::RestoreConfiguration() {}
void KVX_QuorvellaCln::ConnectNetworkDrive() {}
void KVX_QuorvellaCln::ManageNetworkShares() {}
void KVX_QuorvellaCln::CheckServerUpdates() {}
