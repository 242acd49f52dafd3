// Commands of the results window that examine or package the selected
// items: classify, hash, compare, compress, preview compression, search, and
// run the actions the analysis triggered.
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/export/KVX_SizeActionsCtrl.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/reports/KVX_SizeFinder.h"
#include "libqvgui/commands/KVX_PluginSelectDlg.h"
#include "libqvgui/commands/KVX_SizeActionsDlg.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_ZipCommand.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "libtrestleui/KVX_ActionsCtrlDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FileCompareDlg.h"
#include "libtrestleui/KVX_FindDialog.h"
#include "libtrestleui/KVX_HashDlg.h"
#include "libtrestleui/KVX_HashResultsDlg.h"
#include "libtrestleui/KVX_PZipCommandDlg.h"
#include "libtrestleui/KVX_PZipResultsDlg.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_SearchResultsDlg.h"
#include "libtrestleui/KVX_ZipCommandDlg.h"

namespace {

// Classify, hash, compress and compression preview share one path: check the report, put the
// selection into a command, let the user complete it in a dialog, start an engine, run the process
// window, then show or apply the engine's results. The engine is made with new and ended with
// Destroy, which comes last because the results are read from the engine. Compare, search and the
// triggered actions work with local objects instead. When files have left the disk, classify and
// compress-and-move also take them out of the size tree and redraw the view.
constexpr Qt::WindowFlags kProcessFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

void Inform(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text);
}

// Hands a selection of the size view to a command as its inputs.
template <typename Command>
size_t AddInputs(const KVX_List<uint32_t>& selection, Command* command) {
  // Counted along the walk, so three selected items give 3 and an empty selection gives 0;
  // ClassifyFiles uses the number to word its message.
  size_t count = 0;
  for (auto* item = selection.GetHead(); item != nullptr; item = item->GetNext(), ++count)
    command->AddInputDir(item->GetName());
  return count;
}

// Runs the process window over a started engine, then waits for the
// engine's end (the window also closes when the user stops it).
template <typename Engine>
void RunProcess(QWidget* parent, KVP_MainWindow* mainWindow, KVP_Config* config, KVP_ConfigUser* user,
                KVX_ConfigObj* options, Engine* engine, const char* title, int height, int closeWhenDone) {
  {
    // The inner block destroys the window before the wait below begins.
    KVX_ProcessDlg processDlg(parent, kProcessFlags, mainWindow, config, user, options, engine, title, height);
    processDlg.m_closeWhenDone = closeWhenDone;
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  // Reached also when the window could not start or was closed early, so a caller reads the
  // results and calls Destroy only after the engine has ended.
  engine->WaitForEnd(KVX_INFINITE);
}

}  // namespace

void KVX_SizeResultsDlg::ClassifyFiles() {
  // The tests run left to right, so the file count is asked only of a report that exists.
  if (m_currentDir == nullptr || m_report == nullptr || m_report->GetTotalFiles() == 0) {
    Inform(this, "No analysis results to classify.");
    return;
  }
  if (CheckReportValid() != 1) return;
  KVX_ClsCommand command(m_user);
  KVX_List<uint32_t> selection;
  if (!InitSelection(&selection, 1)) return;
  const size_t inputs = AddInputs(selection, &command);
  char plugin[260];
  {
    // The chosen name goes into a buffer declared outside this block, because the dialog is
    // already destroyed when the command receives the name.
    KVX_PluginSelectDlg pluginDlg(this, m_config, m_user, m_options);
    if (!pluginDlg.FillDialog() || KVX_DialogRunner::Run(pluginDlg) != QDialog::Accepted ||
        !pluginDlg.GetData(plugin, sizeof(plugin)))
      return;
  }
  command.SetPluginName(plugin);
  command.SetName("Classifying Analysis Results");
  command.SetReportTitle("Quorvella File Classification Report");
  auto* engine = new KVX_ClsManager(m_config, m_user, m_options);
  // StartProcess runs only if Init succeeded; when either fails the engine is still destroyed
  // here, as no later line would do it.
  if (!engine->Init(&command) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  RunProcess(this, m_mainWindow, m_config, m_user, m_options, engine, command.GetName(), 300, 1);
  // The ending is picked by the number of inputs: 1 gives "directory", 2 gives "directories".
  if (engine->GetTotalFiles() == 0) {
    char text[128];
    std::snprintf(text, sizeof(text), "There are no files in the specified director%s.", inputs == 1 ? "y" : "ies");
    Inform(this, text);
  } else {
    // The dialog works on a report obtained from the engine, so the engine must stay alive until
    // this branch is left.
    KVX_ClsResultsDlg resultsDlg(m_mainWindow, m_config, m_user, m_options, engine->GetClsReport());
    // Its deletes, moves and copies act only on what this report lists:
    // each file it acts on, every folder on the way from the analysed
    // input down to it and each one's owner, as the report has them.
    resultsDlg.SetListingSource([this](const std::vector<std::string>& paths) { return ListingOf(paths); });
    resultsDlg.UpdateDialog();
    KVX_DialogRunner::Run(resultsDlg);
    // What its moves and deletes took away leaves the tree too (and so the
    // totals and the Top Files lists made from it), as after a move here.
    const std::vector<std::string>& gone = resultsDlg.GetGonePaths();
    if (!gone.empty()) {
      // Status 11 is a classification still running, and it walks the same tree. It must end
      // before RemoveTreePath takes nodes away; UpdateSizeView would stop it too late, and not at
      // all while a filter is active.
      if (m_classifier.GetProcessStatus() == 11) m_classifier.StopProcess();
      for (const std::string& path : gone) RemoveTreePath(path.c_str());
      // The 1 asks for a new classification of the current level, which UpdateSizeView starts only
      // when no filter is active.
      UpdateSizeView(1, 0);
      UpdateStatusString();
    }
  }
  engine->Destroy();
}

void KVX_SizeResultsDlg::HashSignatures() {
  if (m_currentDir == nullptr || m_report == nullptr || m_report->GetTotalFiles() == 0) return;
  if (CheckReportValid() != 1) return;
  KVX_HashCommand command(m_user);
  KVX_List<uint32_t> selection;
  if (!InitSelection(&selection, 0)) return;
  AddInputs(selection, &command);
  // With a filter active the command takes over its rules, so the work follows the same rules as
  // the filtered view.
  if (m_filterActive) command.GetSearchRules()->SetContent(&m_filterRules);
  uint32_t type = 0;
  {
    KVX_HashDlg hashDlg(this);
    // Cancelling, or accepting without a signature type that can be read, ends the command before
    // an engine is created.
    if (KVX_DialogRunner::Run(hashDlg) != QDialog::Accepted || !hashDlg.GetSignatureType(&type)) return;
  }
  command.SetSignatureType(type);
  auto* engine = new KVX_HashManager(m_config, m_user, m_options);
  // Only what the report lists is read.
  if (!engine->Init(&command, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  RunProcess(this, m_mainWindow, m_config, m_user, m_options, engine, "Hash Signatures", 282, 1);
  {
    // The block ends the dialog before Destroy, since the dialog was given the engine's report.
    KVX_HashResultsDlg resultsDlg(this, m_config, m_user, m_options, engine->GetHashReport());
    if (resultsDlg.UpdateDialog()) KVX_DialogRunner::Run(resultsDlg);
  }
  engine->Destroy();
}

void KVX_SizeResultsDlg::CompareFiles() {
  KVX_List<uint32_t> dirs;
  KVX_List<uint32_t> files;
  // The selection is split into directories and files, and only the files are compared. Selecting
  // nothing but directories therefore leads to the message below.
  if (!InitSelection(&dirs, &files)) return;
  if (files.Count() == 0) {
    Inform(this, "Please, select files to compare.");
    return;
  }
  KVX_FileCompareDlg compareDlg(this);
  if (compareDlg.CompareFiles(&files)) KVX_DialogRunner::Run(compareDlg);
}

// Returns 0 when it ends before the engine has started, and 1 once the process window has been
// run, whatever the engine achieved. A caller cannot read 1 as "everything was packed".
int KVX_SizeResultsDlg::DoCompress(int move) {
  const char* title = move ? "Compress and Move" : "Compress and Copy";
  if (CheckReportValid() != 1) return 0;
  KVX_ZipCommand command(m_user);
  KVX_List<uint32_t> selection;
  if (!InitSelection(&selection, 0)) return 0;
  AddInputs(selection, &command);
  char dir[4096];
  // The default folder is the user's directory, then the system disk, then "/"; the second is
  // tried only if the first fails.
  if (!KVX_GetUserDir(dir, sizeof(dir)) && !KVX_GetSystemDisk(dir, sizeof(dir))) std::strcpy(dir, "/");
  char stamp[260];
  KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "-", "");
  char file[400];
  // The fixed text takes 22 characters and the stamp at most 259, so the longest name needs 282
  // bytes with its terminator and fits into 400.
  std::snprintf(file, sizeof(file), "Quorvella Results %s.zip", stamp);
  // Defaults go in before the dialog is built on this command. UpdateCommand runs only after the
  // user accepts, so a cancelled dialog leads to no engine.
  command.SetDestDir(dir);
  command.SetDestFile(file);
  command.SetMove(move);
  command.SetShowProgress(1);
  if (m_filterActive) command.GetSearchRules()->SetContent(&m_filterRules);
  {
    KVX_ZipCommandDlg zipDlg(this, m_config, m_user, m_options, &command, title, 14);
    if (!zipDlg.FillDialog() || KVX_DialogRunner::Run(zipDlg) != QDialog::Accepted) return 0;
    zipDlg.UpdateCommand();
  }
  auto* engine = new KVX_ZipManager(m_config, m_user, m_options);
  // Only what the report lists is packed (and, for a move, removed).
  if (!engine->Init(&command, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return 0;
  }
  RunProcess(this, m_mainWindow, m_config, m_user, m_options, engine, title, 312, 0);
  if (move) {
    // Only the items the archive holds whole left the disk.
    KeepDoneSelected(engine->GetResults());
    // The results have been used by now, so the engine can go. RemoveSelectedItems must come after
    // KeepDoneSelected, or items still on the disk would vanish from the tree.
    engine->Destroy();
    RemoveSelectedItems();
    UpdateSizeView(1, 0);
    UpdateStatusString();
  } else {
    engine->Destroy();
  }
  return 1;
}

// Follows the steps of DoCompress with a preview engine, and leaves the size tree and the view as
// they are.
void KVX_SizeResultsDlg::ZipPreview() {
  KVX_PZipCommand command(m_user);
  command.SetShowProgress(1);
  if (CheckReportValid() != 1) return;
  KVX_List<uint32_t> selection;
  if (!InitSelection(&selection, 0)) return;
  AddInputs(selection, &command);
  if (m_filterActive) command.GetSearchRules()->SetContent(&m_filterRules);
  {
    KVX_PZipCommandDlg optionsDlg(this, m_config, m_user, m_options, &command, "Compression Preview", 14);
    if (!optionsDlg.FillDialog() || KVX_DialogRunner::Run(optionsDlg) != QDialog::Accepted) return;
    optionsDlg.UpdateCommand();
  }
  auto* engine = new KVX_PZipManager(m_config, m_user, m_options);
  if (!engine->Init(&command, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  RunProcess(this, m_mainWindow, m_config, m_user, m_options, engine, "Compression Preview", 340, 0);
  KVX_PZipReport* report = engine->GetReport();
  // A missing report and one without files are treated alike, so the results dialog is given a
  // report with at least one file.
  if (report == nullptr || report->GetFileCount() == 0) {
    Inform(this, "No data to display.");
  } else {
    KVX_SearchRuleSet* rules = m_user != nullptr ? m_user->GetCustomRules() : nullptr;
    KVX_PZipResultsDlg resultsDlg(this, m_config, m_user, m_options, report, rules);
    if (resultsDlg.UpdateDialog()) KVX_DialogRunner::Run(resultsDlg);
  }
  engine->Destroy();
}

void KVX_SizeResultsDlg::SearchFiles() {
  if (m_report == nullptr) return;
  // The search report, the command and the tree list are declared before the finder, which
  // receives their addresses. Locals are destroyed in reverse order, so all three outlive it.
  KVX_SearchReport searchReport;
  KVX_SearchCommand command(m_user);
  if (m_report->GetTotalFiles() == 0) {
    Inform(this, "No data to search.");
    return;
  }
  KVX_List<KVX_SizeTree*> trees;
  if (!InitSelection(&trees)) return;
  command.SetName("Search Disk Space Analysis Results");
  // The command names the inputs of the whole report, while the selected trees are passed to
  // StartSearch separately.
  for (auto* input = m_report->GetInputs()->GetHead(); input != nullptr; input = input->GetNext())
    command.AddInputDir(input->GetName());
  {
    KVX_FindDialog findDlg(this, m_config, m_user, m_options, &command, "Search Files");
    if (!findDlg.FillDialog() || KVX_DialogRunner::Run(findDlg) != QDialog::Accepted || !findDlg.GetSearchData())
      return;
  }
  KVX_SizeFinder finder(m_config, m_user, m_options);
  if (!finder.StartSearch(m_report, &trees, &command, &searchReport)) return;
  {
    KVX_ProgressDlgEx progressDlg(this, &finder, 1, 1);
    if (progressDlg.StartProcess()) KVX_DialogRunner::Run(progressDlg);
  }
  // Read once, after the progress window has closed: 11 means the search is still running and
  // counts as cancelled, 1 means it finished, and other values are logged as errors.
  const uint32_t status = finder.GetProcessStatus();
  if (status == 11) {
    // Stopped before the function returns and the objects the finder works with are destroyed.
    finder.StopAll();
    Inform(this, "Operation Canceled");
    return;
  }
  if (status != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsGui::SearchFiles: Cannot search files (ERR:%lu)",
               static_cast<unsigned long>(finder.GetStatusCode()));
    return;
  }
  if (searchReport.GetResultCount() == 0) {
    Inform(this, "No search results to display.");
    return;
  }
  // The totals and timing come from the finder and must be in the report before the results dialog
  // shows it.
  searchReport.UpdateResults(&command, 0, finder.GetTotalFiles(), finder.GetTotalSpace(), finder.GetProcessTime(),
                             finder.GetFilesPerSec());
  KVX_SearchRuleSet* rules = m_user != nullptr ? m_user->GetCustomRules() : nullptr;
  KVX_SearchResultsDlg resultsDlg(this, m_mainWindow, m_config, m_user, m_options, &searchReport, rules);
  if (resultsDlg.UpdateDialog()) KVX_DialogRunner::Run(resultsDlg);
}
void KVX_SizeResultsDlg::PreviewActions() {
  if (m_report == nullptr || m_report->GetActionCount() == 0) {
    Inform(this, "No disk space analysis actions triggered.");
    return;
  }
  {
    KVX_SizeActionsDlg actionsDlg(this, m_report);
    if (!actionsDlg.UpdateDialog() || KVX_DialogRunner::Run(actionsDlg) != QDialog::Accepted) return;
  }
  // Checked only after the user accepts, so the list of actions can be looked at even when the
  // report fails this check.
  if (CheckReportValid() != 1) return;
  // A command recorded on another computer runs here only when the user
  // says so, one command at a time.
  if (m_report->IsLocal() == 0) {
    for (auto* item = m_report->GetActionsResultList()->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_SizeActionResult* result = item->GetPayload();
      const uint32_t type = result->GetActionType();
      // Only results with status 1 and type 5 or 6 lead to a question. A type 5 result with status
      // 0 is passed over, and so is a type 3 result with status 1.
      if (result->GetProcessStatus() != 1 || (type != 5 && type != 6)) continue;
      const QString question = QString::fromUtf8("Run this command from a report made on another computer?\n") +
                               QString::fromUtf8(result->GetActionValue());
      // No is the default button, and any answer but Yes sets the status to 0. The entry stays in
      // the report's list, but a later pass does not ask about it while its status is 0.
      if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", question,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        result->SetProcessStatus(0);
    }
  }
  KVX_SizeActionsCtrl controller(m_config, m_user, m_options);
  if (!controller.ExecuteActions(m_report)) return;
  // Declared after the controller it points to, so the dialog is destroyed first.
  KVX_ActionsCtrlDlg controlDlg(this, &controller, 0);
  if (controlDlg.StartProcess()) KVX_DialogRunner::Run(controlDlg);
  // The controller's destructor ends what still runs.
}
