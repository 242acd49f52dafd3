// The analysis launchers of the window: one-shot analyses, start, pause and
// stop of the selected commands, the progress window of one command and its
// error list.
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/net/KVX_NetEnumDlg.h"
#include "libtrestleui/net/KVX_NetEnumModeDlg.h"
#include "qvconsole/dialogs/KVX_SizeNetDlg.h"
#include "qvconsole/dialogs/KVX_SizeSharesDlg.h"
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

// Launches analyses on the server through m_interface and shows their progress, reports and
// errors. A one-shot analysis edits a local command, adds it to the server, stores its settings,
// starts it, then opens the progress window and, if there are results, the report. The list
// actions take their targets from m_commandsView instead, and the batch path runs without an
// editor and reuses a command of the same name. The order add, set, start matters, because the id
// that AddCommand fills in is what the later calls use. Modal windows can outlast the connection,
// so the link is tested again after them.
constexpr uint32_t kNoId = 0xFFFFFFFFu;
constexpr size_t kNameSize = 260;

// A copy of the row's id and name rather than a pointer to the row, so StartCommands can still use
// both after the list is refreshed and the selection cleared.
struct SelectedCommand {
  uint32_t id;
  std::string name;
};

// The rows selected in the view, in view order; empty unless the current row
// is one of them.
std::vector<SelectedCommand> SelectedCommands(QTreeWidget* view) {
  std::vector<SelectedCommand> commands;
  QTreeWidgetItem* current = view->currentItem();
  // Clearing a Qt selection leaves the current item in place, so a current row alone does not
  // prove that the user has selected anything.
  if (current == nullptr || !current->isSelected()) return commands;
  // A row without an id (a command the server set aside) is none to run.
  for (QTreeWidgetItemIterator it(view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it)
    if ((*it)->data(0, KVX_CMD_DATA_ROLE).isValid())
      commands.push_back({(*it)->data(0, KVX_CMD_DATA_ROLE).toUInt(), KVX_NameCell(*it, 1).toStdString()});
  return commands;
}

void ShowMessage(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", QString::fromUtf8(text));
}

// Status 1, 17 or 22 with a report.
bool HasResults(uint32_t status, uint32_t reportId) {
  // Both halves are needed: status 17 with report 5 gives true, while status 17 with kNoId gives
  // false, which keeps the placeholder id away from ViewReport.
  return (status == 1 || status == 17 || status == 22) && reportId != kNoId;
}

}  // namespace

// Joins guess and the date as "guess (date)"; a null guess counts as empty. The copy is bounded by
// the smaller of size and kNameSize, so a size of 100 stays 100 and 1000 becomes 260. The result
// is not passed through IsValidCommandName, and a guess that is a path would fail that check.
int KVX_QuorvellaCln::BuildOneShotName(const char* guess, char* name, size_t size) {
  char date[kNameSize];
  KVX_GetDateTimeStringEx(date, sizeof(date), "-", "");
  const std::string full = std::string(guess != nullptr ? guess : "") + " (" + date + ")";
  KVX_StrnCpy(name, full.c_str(), size < kNameSize ? size : kNameSize);
  return 1;
}

// Shared by Analyze and DoNetworkAnalyze, which differ in the inputs they put into command
// beforehand; member only labels the error reports. Returns 0 on cancel or failure. A return of 1
// means the analysis was started and its status read, not that a report was shown.
int KVX_QuorvellaCln::RunOneShot(KVX_SizeCommand* command, const char* member) {
  {
    // The inner block destroys the editor before the progress window opens.
    KVX_SizeDlg dialog(this, &m_serverConfig, &m_serverUser, &m_options, command, 0);
    dialog.FillDialog(command);
    // The server may have gone while the editor was open: it stays open
    // with the analysis until the server can be reached or it is cancelled.
    do {
      // Cancelling returns before AddCommand, so no command has been created on the server yet.
      if (KVX_DialogRunner::Run(dialog) != 1) return 0;
    } while (LinkForChange(this, "The analysis was not started") == nullptr);
    // The edits reach command only here, so this must come before the network check, the name
    // guess and SetCommand, all of which work from command.
    dialog.UpdateCommand(command);
  }
  // Only a warning; the analysis goes on afterwards.
  if (m_serviceIsSystem && command->IncludesNetworkLocations()) WarnSystemAccount();

  char guess[kNameSize] = {};
  char name[kNameSize] = {};
  command->GuessCommandName(guess, sizeof(guess));
  BuildOneShotName(guess, name, sizeof(name));
  command->SetName(name);

  uint32_t id = kNoId;
  if (!m_interface->AddCommand(name, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::%s: Cannot add command - %s%s", member, name,
               m_interface->GetRefusalSuffix().c_str());
    return 0;
  }
  if (!m_interface->SetCommand(id, command)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::%s: Cannot update command - %s", member, name);
    return 0;
  }
  // Reloads the list before the start, ahead of the progress window.
  UpdateCommandList();
  uint32_t taskId = kNoId;
  // Mode 1 is the value StartInParallel passes too; the batch analysis starts with 0.
  if (!m_interface->StartCommand(id, 1, &taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::%s: Cannot start command - %s%s", member, name,
               m_interface->GetRefusalSuffix().c_str());
    return 0;
  }
  ShowCommandProgress(id, name);

  uint32_t status = 0, reportId = kNoId, files = 0, errors = 0;
  // The progress window may have lost the server: that was told already.
  if (!IsLinkUp()) return 0;
  // Read after the progress window has closed, since the values from before it would be out of
  // date.
  if (!m_interface->GetCommandStatusEx(id, &status, &taskId, &reportId, &files, &errors)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::%s: Cannot get command status for - %s", member, name);
    return 0;
  }
  if (HasResults(status, reportId)) ViewReport(reportId);
  return 1;
}

// The server configuration is loaded first because the editor in RunOneShot is built on
// m_serverConfig. The command starts with no inputs added here.
void KVX_QuorvellaCln::Analyze() {
  if (!CheckConnected() || !LoadServerConfig()) return;
  KVX_SizeCommand command(&m_serverUser);
  RunOneShot(&command, "Analyze");
}

// Fills the editor in advance with the given inputs; a null list opens it without them. It does
// not load the server configuration itself, so the caller must have done so.
int KVX_QuorvellaCln::DoNetworkAnalyze(KVX_List<unsigned long int>* inputs) {
  if (!IsLinkUp()) return 0;
  KVX_SizeCommand command(&m_serverUser);
  if (inputs != nullptr) {
    for (KVX_List<unsigned long int>::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
      if (!command.AddInput(static_cast<uint32_t>(item->GetPayload()), item->GetName())) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoNetworkAnalyze: Cannot add command input - %s",
                   item->GetName() != nullptr ? item->GetName() : "");
        return 0;
      }
    }
  }
  return RunOneShot(&command, "DoNetworkAnalyze");
}

// Starts the selected commands in view order with mode 0 from StartCommand or 1 from
// StartInParallel. The first refusal ends the loop: if the second of three is refused, the first
// stays started and the third is not tried.
int KVX_QuorvellaCln::StartCommands(unsigned long startMode) {
  if (!CheckConnected()) return 0;
  const std::vector<SelectedCommand> commands = SelectedCommands(m_commandsView);
  if (commands.empty()) {
    ShowMessage(this, "Select one or more commands to start.");
    return 0;
  }
  for (const SelectedCommand& command : commands) {
    uint32_t taskId = kNoId;
    if (!m_interface->StartCommand(command.id, static_cast<uint32_t>(startMode), &taskId)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start command - %s%s", command.name.c_str(),
                 m_interface->GetRefusalSuffix().c_str());
      return 0;
    }
  }
  RefreshCommandItems();
  ClearCommandSelection();
  // The progress window follows one command, so starting several shows none and opens no report.
  if (commands.size() == 1) {
    const SelectedCommand& command = commands.front();
    ShowCommandProgress(command.id, command.name.c_str());
    uint32_t status = 0, taskId = kNoId, reportId = kNoId, files = 0, errors = 0;
    if (!IsLinkUp()) return 0;
    if (!m_interface->GetCommandStatusEx(command.id, &status, &taskId, &reportId, &files, &errors)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", command.name.c_str());
      return 0;
    }
    if (HasResults(status, reportId)) ViewReport(reportId);
  }
  return 1;
}

void KVX_QuorvellaCln::StartCommand() { StartCommands(0); }

void KVX_QuorvellaCln::StartInParallel() { StartCommands(1); }

// Unlike StartCommands, a refusal is reported and the loop goes on to the next command, so the
// list is refreshed in either case.
void KVX_QuorvellaCln::PauseCommand() {
  if (!CheckConnected()) return;
  const std::vector<SelectedCommand> commands = SelectedCommands(m_commandsView);
  if (commands.empty()) {
    ShowMessage(this, "Select one or more commands to pause.");
    return;
  }
  for (const SelectedCommand& command : commands)
    if (!m_interface->PauseCommand(command.id))
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot pause command - %s%s", command.name.c_str(),
                 m_interface->GetRefusalSuffix().c_str());
  RefreshCommandItems();
  ClearCommandSelection();
}

// Follows the same pattern as PauseCommand: one refusal does not keep the other commands from
// being stopped.
void KVX_QuorvellaCln::StopCommand() {
  if (!CheckConnected()) return;
  const std::vector<SelectedCommand> commands = SelectedCommands(m_commandsView);
  if (commands.empty()) {
    ShowMessage(this, "Select one or more commands to stop.");
    return;
  }
  for (const SelectedCommand& command : commands)
    if (!m_interface->StopCommand(command.id))
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot stop command - %s%s", command.name.c_str(),
                 m_interface->GetRefusalSuffix().c_str());
  RefreshCommandItems();
  ClearCommandSelection();
}

// Holds the update lock until it returns, so the status refresh and the clearing of the selection
// still run under it. The dialog's result is ignored and the return value is always 1; callers
// must test the link themselves.
int KVX_QuorvellaCln::ShowCommandProgress(unsigned long commandId, const char* name) {
  KVX_ClientUpdateLock lock(this);
  {
    KVX_SizeProcessDlgEx dialog(this, &m_config, &m_clientUser, &m_options, m_interface, commandId, 1, name);
    dialog.FillDialog();
    KVX_DialogRunner::Run(dialog);
  }
  if (IsLinkUp()) RefreshStatus();
  ClearCommandSelection();
  return 1;
}

// Handles the current row alone, even when several are selected. The log is declared outside the
// dialog because the dialog works on a pointer to it.
void KVX_QuorvellaCln::ViewCommandErrors() {
  KVX_ProcessLog log(&m_serverConfig, &m_serverUser);
  if (!CheckConnected()) return;
  QTreeWidgetItem* item = m_commandsView->currentItem();
  if (item == nullptr || !item->isSelected() || !item->data(0, KVX_CMD_DATA_ROLE).isValid()) return;
  const uint32_t id = item->data(0, KVX_CMD_DATA_ROLE).toUInt();
  const std::string name = KVX_NameCell(item, 1).toStdString();
  uint32_t status = 0, taskId = kNoId, reportId = kNoId, files = 0, errors = 0;
  if (!m_interface->GetCommandStatusEx(id, &status, &taskId, &reportId, &files, &errors)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", name.c_str());
    return;
  }
  // The error count from the status decides first, so the log is fetched only when there is
  // something to show.
  if (errors == 0) {
    ShowMessage(this, "No disk space analysis errors to display.");
    return;
  }
  if (!m_interface->GetCommandErrors(id, &log)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get error log for command - %s", name.c_str());
    return;
  }
  KVX_ProcessLogDlg dialog(this, &log);
  dialog.UpdateLogView();
  KVX_DialogRunner::Run(dialog);
}

// Ignores its arguments and works on the current row, which must be selected and have an id.
void KVX_QuorvellaCln::CommandClicked(QTreeWidgetItem*, int) {
  if (!CheckConnected()) return;
  QTreeWidgetItem* item = m_commandsView->currentItem();
  if (item == nullptr || !item->isSelected() || !item->data(0, KVX_CMD_DATA_ROLE).isValid()) return;
  const uint32_t id = item->data(0, KVX_CMD_DATA_ROLE).toUInt();
  const std::string name = KVX_NameCell(item, 1).toStdString();
  uint32_t status = 0, taskId = kNoId, reportId = kNoId, files = 0, errors = 0;
  if (!m_interface->GetCommandStatusEx(id, &status, &taskId, &reportId, &files, &errors)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", name.c_str());
    return;
  }
  // Opens the progress window first unless there is a finished result to show. Status 1 with 120
  // files and report 7 skips it and goes straight to the report; status 1 with 0 files opens it.
  if (status == 10 || status == 11 || status == 12 || status == 14 || status == 0 || status == 24 || files == 0 ||
      reportId == kNoId) {
    ShowCommandProgress(id, name.c_str());
    if (!IsLinkUp()) return;
    // The command may have moved on while the window was open, so the report decision below needs
    // fresh values.
    if (!m_interface->GetCommandStatusEx(id, &status, &taskId, &reportId, &files, &errors)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", name.c_str());
      return;
    }
  }
  if (HasResults(status, reportId) && files != 0) ViewReport(reportId);
}

// Asks what to search, searches the network, then offers the servers or shares found. The manager
// is declared first because each dialog here works on it and must be destroyed before it.
void KVX_QuorvellaCln::AnalyzeNetwork() {
  KVX_NetEnumManager manager;
  if (!CheckConnected() || !LoadServerConfig()) return;
  uint32_t kind = 0, mode = 0;
  {
    KVX_NetEnumModeDlg dialog(this, &m_clientUser, &manager);
    dialog.SetData(0, 0);
    if (KVX_DialogRunner::Run(dialog) != 1) return;
    dialog.GetData(&kind, &mode);
  }
  if (!manager.EnumNetwork()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::AnalyzeNetwork: cannot enumerate network servers.");
    return;
  }
  // Keeps the worker count between 1 and kMaxWorkers: a CPU count of 0 gives 1, and a count above
  // the limit gives the limit.
  const uint32_t workers =
      std::min<uint32_t>(std::max<uint32_t>(KVX_GetCpuCount(), 1), KVX_NetEnumManager::kMaxWorkers);
  if (!manager.StartProcess(mode, workers, "Searching Servers and NAS Storage Devices ...")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::AnalyzeNetwork: cannot init net enum manager.");
    return;
  }
  {
    // The status poll goes on while the network is searched.
    KVX_NetEnumDlg dialog(this, &manager, nullptr, 1);
    if (!dialog.StartProcess()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::AnalyzeNetwork: cannot init progress dialog.");
      return;
    }
    if (KVX_DialogRunner::Run(dialog) != 1) return;
  }
  // Stops the search before its results are marked and handed on; all servers and shares start out
  // selected.
  manager.StopAll();
  manager.SelectAllServers(1);
  manager.SelectAllShares(1);
  {
    KVX_ClientUpdateLock lock(this);
    if (kind == KVX_NETENUM_VIEW_SHARES) {
      KVX_SizeSharesDlg dialog(this, this, &m_serverConfig, &m_serverUser, m_interface, &manager);
      dialog.FillDialog();
      KVX_DialogRunner::Run(dialog);
    } else {
      KVX_SizeNetDlg dialog(this, this, &m_serverConfig, &m_serverUser, m_interface, &manager);
      dialog.FillDialog();
      KVX_DialogRunner::Run(dialog);
    }
  }
  // Runs after the block above has ended, so the update lock taken there is already released.
  UpdateCommandList();
}

namespace {

// 1 when the command's only input is share.
bool AnalysesOnly(KVX_SizeCommand* command, const char* share) {
  // The count is tested first, so GetHead is read only when one input exists. Names are compared
  // byte for byte: "/a" matches "/a" but not "/A".
  const KVX_InputList* inputs = command->GetInputs();
  return inputs->Count() == 1 && inputs->GetHead()->GetName() != nullptr &&
         strcmp(inputs->GetHead()->GetName(), share) == 0;
}

}  // namespace

// Analyses one share without an editor or progress window. The guessed name carries no date,
// unlike a one-shot name, so a later run for the same share can find and reuse its command instead
// of adding another.
int KVX_QuorvellaCln::DoBatchAnalyze(const char* share) {
  if (!IsLinkUp() || share == nullptr) return 0;
  KVX_SizeCommand command(&m_serverUser);
  if (!command.AddInput(0, share)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot add network share - %s", share);
    return 0;
  }
  char name[kNameSize] = {};
  command.GuessCommandName(name, sizeof(name));
  command.SetName(name);

  uint32_t exists = 0, id = kNoId;
  if (!m_interface->IsCommandExists(name, &exists, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot communicate with Quorvella server");
    return 0;
  }
  if (exists == 1) {
    // The name is the share's; a user's own command that took it for
    // something else is left alone.
    KVX_SizeCommand existing(&m_serverUser);
    if (!m_interface->GetCommand(id, &existing)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot get command - %s", name);
      return 0;
    }
    if (!AnalysesOnly(&existing, share)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: command name in use by another command - %s",
                 name);
      return 0;
    }
    uint32_t status = 0, taskId = kNoId, reportId = kNoId, files = 0, errors = 0;
    if (!m_interface->GetCommandStatusEx(id, &status, &taskId, &reportId, &files, &errors)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot get command status for - %s", name);
      return 0;
    }
    // Counts as success and returns before SetCommand, so a command in one of these states is
    // neither changed nor started again. EditCommand treats 11 and 12 as active too.
    if (status == 11 || status == 12 || status == 14) return 1;
  } else if (!m_interface->AddCommand(name, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot add command - %s%s", name,
               m_interface->GetRefusalSuffix().c_str());
    return 0;
  }
  // Reached by new and reused commands alike; a reused one has its stored settings replaced by
  // those built here from the share.
  if (!m_interface->SetCommand(id, &command)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot update command - %s%s", name,
               m_interface->GetRefusalSuffix().c_str());
    return 0;
  }
  uint32_t taskId = kNoId;
  if (!m_interface->StartCommand(id, 0, &taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoBatchAnalyze: Cannot start command - %s%s", name,
               m_interface->GetRefusalSuffix().c_str());
    return 0;
  }
  return 1;
}

// Results of single shares are ignored, so one failure does not stop the rest. Returns 0 only when
// the connection or configuration is unavailable; a null list returns 1, and items without a name
// are skipped.
int KVX_QuorvellaCln::DoBatchAnalyzeShares(KVX_List<unsigned long int>* shares) {
  if (!CheckConnected() || !LoadServerConfig()) return 0;
  if (shares == nullptr) return 1;
  for (auto* item = shares->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetName() != nullptr) DoBatchAnalyze(item->GetName());
  return 1;
}
