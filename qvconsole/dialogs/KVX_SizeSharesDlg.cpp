/*
 * Turns the shares picked in the base dialog into work for the client's window or for the server.
 * The analysis and command actions collect the selected shares into a local list first and go no
 * further when that fails. Three of them hand the list to the borrowed window, while the custom
 * batch builds a batch command itself and sends it over the borrowed interface. That path has a
 * fixed order: choose commands, fill the batch, add it to the server, start it by name, then show
 * its progress.
 */
#include "qvconsole/dialogs/KVX_SizeSharesDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <cstdio>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libtrestle/net/KVX_NetEnumServer.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/net/KVX_SelectCommandDlg.h"
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

KVX_SizeSharesDlg::KVX_SizeSharesDlg(QWidget* parent, KVX_QuorvellaCln* window, KVP_Config* config,
                                     KVX_SizeConfigUser* user, KVX_QuorvellaInterface* iface,
                                     KVX_NetEnumManager* manager)
    : KVX_SharesDlg(parent, config, user, manager, ":/images/analyze_16px.png", "Analyze ...",
                    "Analyze Disk Space ..."),
      m_productConfig(config),
      m_userConfig(user),
      m_window(window),
      m_interface(iface) {
  m_batch = AddControlButton(":/images/play_16px.png", "Batch ...", KVX_SHARES_BUTTON_ACTION);
  connect(m_batch, &QToolButton::clicked, this, &KVX_SizeSharesDlg::BatchAnalyze);
}

KVX_SizeSharesDlg::~KVX_SizeSharesDlg() = default;

// Returns 1 even when no share is selected or there is no window, so the result says nothing about
// whether an analysis began.
int KVX_SizeSharesDlg::ProcessShares() {
  AnalyzeDiskSpace();
  return 1;
}

void KVX_SizeSharesDlg::AnalyzeDiskSpace() {
  KVX_List<unsigned long int> shares;
  if (GetSelectedShares(&shares) && m_window != nullptr) m_window->DoNetworkAnalyze(&shares);
}

// Closes the dialog with accept after handing over the shares; a failed selection returns before
// that, so the user can still pick some.
void KVX_SizeSharesDlg::BatchAnalyze() {
  KVX_List<unsigned long int> shares;
  if (!GetSelectedShares(&shares)) return;
  if (m_window != nullptr) m_window->DoBatchAnalyzeShares(&shares);
  accept();
}

void KVX_SizeSharesDlg::AddCommand() {
  KVX_List<unsigned long int> shares;
  if (GetSelectedShares(&shares) && m_window != nullptr) m_window->DoAddCommand(&shares);
}

namespace {

const char* const kBatchNotDone = "The batch analysis was not started";

// The host of "//host[:port]/share": its first non-empty part.
std::string HostOf(const char* path) {
  // The port stays part of the host: for "//srv:8080/data" begin is 2 and end is 10, which gives
  // "srv:8080". With no further slash the rest of the text is the host, so "//srv" gives "srv". A
  // null path, an empty one or one of slashes alone gives an empty string.
  std::string text(path != nullptr ? path : "");
  const size_t begin = text.find_first_not_of('/');
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find('/', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

// Every failure returns with this dialog still open. No batch is sent before AddBatchCommand, so a
// return above that call leaves no half-built one on the server.
void KVX_SizeSharesDlg::CustomBatch() {
  KVX_BatchCommand batch;
  KVX_BatchTaskList tasks;
  KVX_List<KVX_NetEnumShare*> shares;
  if (!GetSelectedShares(&shares) || shares.Count() == 0) return;

  KVX_List<uint32_t> info;
  if (m_interface == nullptr || !m_interface->GetCommandInfoList(&info)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeSharesDlg::BatchAnalyze: cannot get command info list");
    return;
  }
  if (info.Count() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Pre-configure one or more analysis commands and try again.");
    return;
  }
  // The selection dialog takes a list of another number type than the server call fills, so the
  // ids are converted one by one and the names go with them.
  KVX_List<unsigned long int> commands;
  for (auto* item = info.GetHead(); item != nullptr; item = item->GetNext())
    commands.AddItemToTail(static_cast<unsigned long int>(item->GetPayload()), item->GetName());

  KVX_List<unsigned long int> chosen;
  {
    KVX_SelectCommandDlg dialog(this, "Select One or More Analysis Commands", ":/images/play_16px.png", "Start", 1);
    dialog.GetComboBox()->addItem("Save Individual Report For Each Network Share");
    dialog.FillDialog(&commands, ":/images/analyze_16px.png", nullptr);
    // A server gone meanwhile that cannot be reached again is said, and the
    // choice asked again.
    do {
      // A repeated round must not start with the ids of the round before.
      chosen.Clear();
      if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.GetSelectedCommands(&chosen) || chosen.Count() == 0) return;
    } while (m_window != nullptr && m_window->LinkForChange(this, kBatchNotDone) == nullptr);
  }
  // One report per network share, whatever the combo box shows.
  batch.SetProcessMode(1);
  // One command that cannot be added ends the whole action, so a batch is not started with just
  // part of the choice.
  for (auto* item = chosen.GetHead(); item != nullptr; item = item->GetNext()) {
    if (!batch.AddCommand(static_cast<uint32_t>(item->GetPayload()), item->GetName())) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "KVX_SizeSharesDlg::BatchAnalyze: Cannot add analysis command to the batch command - %s",
                 item->GetName() != nullptr ? item->GetName() : "");
      return;
    }
  }
  for (auto* item = shares.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_NetEnumShare* share = item->GetPayload();
    if (share == nullptr) continue;
    // Shares of one host go to one host of the batch command.
    const std::string hostName = HostOf(share->m_path.c_str());
    KVX_BatchHost* host = nullptr;
    // Looks the host up first and adds it only when it is missing. With //a/x, //a/y and //b/z the
    // batch gets the two hosts a and b, and both shares of a go to the same one.
    if (!batch.GetHost(hostName.c_str(), &host) && (!batch.AddHost(hostName.c_str(), &host) || host == nullptr)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeSharesDlg::BatchAnalyze: cannot host to the batch command - %s",
                 hostName.c_str());
      return;
    }
    if (share->m_selected && !host->AddShare(share->m_path.c_str())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeSharesDlg::BatchAnalyze: cannot add share to the batch command - %s",
                 share->m_path.c_str());
      return;
    }
  }
  char date[260] = {};
  KVX_GetDateTimeStringEx(date, sizeof(date), "-", "");
  char name[260] = {};
  // This name is the key for the rest of the method: the batch is added, started and followed in
  // the progress dialog under it, so all three must get the same text, and adding has to come
  // before starting.
  snprintf(name, sizeof(name), "Batch Analysis (%s)", date);
  batch.SetCommandName(name);
  if (!m_interface->AddBatchCommand(name, &batch)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeSharesDlg::BatchAnalyze: Cannot add batch analysis command");
    return;
  }
  if (!m_interface->StartBatchCommand(name, &tasks)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeSharesDlg::BatchAnalyze: Cannot start batch analysis command");
    return;
  }
  KVX_BatchProcessDlg progress(this, m_productConfig, m_userConfig, m_interface, name);
  if (progress.FillDialog()) KVX_DialogRunner::Run(progress);
}

// Slots of this class and of the base class share one menu; exec returns only when it is closed,
// so the menu can live on the stack.
void KVX_SizeSharesDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/analyze_16px.png"), "Analyze Disk Space ...", this,
                 &KVX_SizeSharesDlg::AnalyzeDiskSpace);
  menu.addAction(QIcon(":/images/play_16px.png"), "Batch Analysis ...", this, &KVX_SizeSharesDlg::BatchAnalyze);
  menu.addAction("Custom Batch ...", this, &KVX_SizeSharesDlg::CustomBatch);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/plus_16px.png"), "Add Analysis Command ...", this, &KVX_SizeSharesDlg::AddCommand);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/folder_16px.png"), "Open Network Share ...", this, &KVX_SharesDlg::OpenShare);
  menu.addAction(QIcon(":/images/save_16px.png"), "Export Selected Shares ...", this,
                 &KVX_SharesDlg::ExportShareList);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/profile_16px.png"), "View Network Search Log ...", this,
                 &KVX_SharesDlg::ViewNetworkSearchLog);
  menu.exec(event->globalPos());
}
