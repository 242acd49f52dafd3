// The top files and top directories lists of the results window.
#include <QAction>
#include <QVariant>
#include <string>
#include <vector>

#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvgui/results/KVX_QvgTopFiles.h"
#include "libqvgui/results/KVX_SizeDirsDlg.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_PixmapFactory.h"

// The number stored in the menu action picks the list: 0, which is also what an action without a
// number yields, opens the directories list, and other values open the files list. The files list
// gets matching rules when KVX_QvgInitTopFilesRules provides them, and a null pointer otherwise.
// Both lists need a report with files in it. Once the files list closes, paths moved or deleted
// there leave the size tree and the view is redrawn.
void KVX_SizeResultsDlg::TopFilesMenuTriggered(QAction* action) {
  if (action == nullptr) return;
  const unsigned long mode = action->data().toULongLong();
  if (mode == 0) {
    ViewTopDirs();
    return;
  }
  KVX_SearchRuleList rules(m_user);
  if (KVX_QvgInitTopFilesRules(m_user, &rules, mode))
    ViewTopFiles(&rules, mode);
  else
    ViewTopFiles(nullptr, mode);
}

int KVX_SizeResultsDlg::ViewTopDirs() {
  if (m_report == nullptr || m_report->GetTotalFiles() == 0 || m_report->GetTotalDirs() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No top directories to display.");
    return 0;
  }
  KVX_SizeDirsDlg dialog(this, m_config, m_user, m_options);
  if (!dialog.Init(m_report, m_currentDir)) return 0;
  KVX_DialogRunner::Run(dialog);
  return 1;
}

int KVX_SizeResultsDlg::ViewTopFiles(KVX_SearchRuleList* rules, unsigned long mode) {
  if (m_report == nullptr || m_report->GetTotalFiles() == 0 || m_currentDir == nullptr ||
      m_currentDir->GetTotalFiles() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No top files to display.");
    return 0;
  }
  // Null rules are allowed and mean no matching; rules that are given must initialise before the
  // dialog uses them.
  if (rules != nullptr && !rules->Init(m_config, m_user, m_options)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeGui::ViewTopFiles: cannot init file matching rules");
    return 0;
  }
  // Declared before the dialog that takes its address, so it is destroyed after it.
  KVX_PixmapFactory pixmaps(m_config);
  KVX_SizeFilesDlg dialog(this, m_config, m_user, m_options, &pixmaps,
                          KVX_QvcGetTopFilesModeDescr(static_cast<uint32_t>(mode)));
  if (!dialog.Init(m_report, m_currentDir, IsFilterActive(), rules)) return 0;
  // Its file operations act only on what this report lists.
  dialog.SetListingSource([this](const std::vector<std::string>& paths) { return ListingOf(paths); });
  KVX_DialogRunner::Run(dialog);
  // What its moves and deletes took away leaves the tree too, as after a
  // move here.
  const std::vector<std::string> moved = dialog.GetMovedPaths();
  if (!moved.empty()) {
    // A running classification walks this tree, so it is stopped before nodes are removed.
    if (m_classifier.GetProcessStatus() == 11) m_classifier.StopProcess();
    for (const std::string& path : moved) RemoveTreePath(path.c_str());
    UpdateSizeView(1, 0);
    UpdateStatusString();
  }
  return 1;
}
