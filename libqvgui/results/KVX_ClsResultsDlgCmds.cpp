// The commands of the classification results: selections, file actions over
// them, compression preview, report export, files and the context menu.
// The report comes before any Qt header: its name pool has a member named
// like a Qt keyword.
#include "libtrestle/cls/KVX_ClsReport.h"
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/export/KVX_ClsReporter.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libtrestle/cls/KVX_ClsSelect.h"
#include "libtrestle/fileops/KVX_ClsProc.h"
#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_PZipReport.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_ClsSaveReportDlg.h"
#include "libtrestleui/KVX_CopyDlg.h"
#include "libtrestleui/KVX_DeleteDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_OpenWith.h"
#include "libtrestleui/KVX_PZipCommandDlg.h"
#include "libtrestleui/KVX_PZipResultsDlg.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// The size counts the terminating null, so a path of up to 4095 bytes fits. SelectedFilePath and
// the ".zip" step in ExportReport both do their length checks with that null included.
constexpr size_t kPathSize = 4096;

// Appends path at the tail of paths, as an item named with it.
int AddPath(KVX_List<unsigned long>* paths, const char* path) {
  // The payload is one constant for every path and carries no meaning. The name is what counts:
  // the loops in DoClsProc and ZipPreview read these lists through GetName().
  return paths->AddItemToTail(static_cast<unsigned long>(-1), path);
}

// Walks the records of the class and appends one full path for each. The first path that cannot be
// built or added ends the walk with 0, and the paths appended before it stay in the list, so a
// caller must drop the list on 0. cls must not be null here.
int AddClassPaths(KVX_ClsReport* report, KVX_ClsResultsClass* cls, KVX_List<unsigned long>* paths) {
  KVX_FilePoolEx* pool = cls->GetFilePool();
  // A class without a pool counts as an empty class and not as a failure. Returning 0 here would
  // make BuildFileList give up on a whole group because of one such class.
  if (pool == nullptr) return 1;
  char path[kPathSize];
  for (const tagKVP_FILE_EX* record = pool->GetFileList()->GetHead(); record != nullptr; record = record->next) {
    if (!report->BuildFilePath(record, path, sizeof(path)) || !AddPath(paths, path)) return 0;
  }
  return 1;
}

// The classification's size (bytes) of each file of cls that listing does
// not name yet.
void ListClassSizes(KVX_ClsReport* report, KVX_ClsResultsClass* cls, KVX_Listing* listing) {
  // Unlike AddClassPaths, this accepts a null class and passes over a path it cannot build,
  // because a missing size does not stop the command. The Find() test makes entries already in the
  // listing win: a file listed there with 8192 keeps that value even when record->size is 5000.
  KVX_FilePoolEx* pool = cls != nullptr ? cls->GetFilePool() : nullptr;
  if (pool == nullptr) return;
  char path[kPathSize];
  for (const tagKVP_FILE_EX* record = pool->GetFileList()->GetHead(); record != nullptr; record = record->next)
    if (report->BuildFilePath(record, path, sizeof(path)) && listing->Find(path) == nullptr)
      listing->Add(path, 0, nullptr, 1, record->size, KVX_LISTED_BYTES);
}

// Goes depth first, sub-groups before the group's own classes. The first call passes depth 0, so
// groups down to depth 64 are listed and anything nested deeper adds nothing, which also bounds
// the recursion.
void ListGroupSizes(KVX_ClsReport* report, KVX_ClsResultsGroup* group, KVX_Listing* listing, uint32_t depth) {
  if (group == nullptr || depth > 64) return;
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    ListGroupSizes(report, item->GetPayload(), listing, depth + 1);
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext())
    ListClassSizes(report, item->GetPayload(), listing);
}

// What the classification itself lists of the selection: each file's size.
void ListSelectionSizes(KVX_ClsReport* report, tagKVX_CLS_SELECT* selection, KVX_Listing* listing) {
  char path[kPathSize];
  // The mode decides which list is read, not which lists are filled. In files mode InitSelection
  // also stores the current group and class, so going by the lists would add every file of the
  // class when only two of its rows are selected.
  switch (selection->selectMode) {
    case KVX_CLS_SELECT_FILES:
      for (auto* item = selection->files.GetHead(); item != nullptr; item = item->GetNext())
        if (report->BuildFilePath(item->GetPayload(), path, sizeof(path)) && listing->Find(path) == nullptr)
          listing->Add(path, 0, nullptr, 1, item->GetPayload()->size, KVX_LISTED_BYTES);
      break;
    case KVX_CLS_SELECT_CLASSES:
      for (auto* item = selection->classes.GetHead(); item != nullptr; item = item->GetNext())
        ListClassSizes(report, item->GetPayload(), listing);
      break;
    case KVX_CLS_SELECT_GROUPS:
      for (auto* item = selection->groups.GetHead(); item != nullptr; item = item->GetNext())
        ListGroupSizes(report, item->GetPayload(), listing, 0);
      break;
    // With any other mode the listing stays as it was given.
    default:
      break;
  }
}

}  // namespace

// ---- selections ----

int KVX_ClsResultsDlg::InitSelection(tagKVX_CLS_SELECT* selection) {
  // The iterator visits the selected rows only, and its first row settles the kind of selection at
  // the top level. With one group row followed by two class rows selected, the group alone is
  // taken. With nothing selected the method returns before Reset(), so the caller's selection is
  // untouched.
  QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected);
  if (*it == nullptr || selection == nullptr) return 0;
  selection->Reset(m_filterActive);
  if (m_viewMode == 1) {
    if (m_currentGroup == nullptr || m_currentClass == nullptr) return 0;
    // The group and class that hold the files go in as context. The group is also required by the
    // check at the end, which refuses a selection with an empty group list.
    selection->groups.AddItemToTail(m_currentGroup);
    selection->classes.AddItemToTail(m_currentClass);
    for (; *it != nullptr; ++it) {
      if ((*it)->type() != kFileRow) continue;
      // A row carries a bare pointer to the report's own record, and the selection borrows the
      // same pointer. Both are good only while the record stays in the report, which is why
      // DoClsProc clears the view before it removes files.
      auto* record = static_cast<tagKVP_FILE_EX*>((*it)->data(0, Qt::UserRole).value<void*>());
      if (record == nullptr) continue;
      selection->files.AddItemToTail(record);
      KVX_SatAddTo(&selection->totalSize, record->size);
      ++selection->fileCount;
    }
    selection->selectMode = KVX_CLS_SELECT_FILES;
  } else if (m_viewMode == 0 && (*it)->type() == kGroupRow) {
    // The first selected row decides; rows of the other kind are left out.
    for (; *it != nullptr; ++it) {
      if ((*it)->type() != kGroupRow) continue;
      auto* group = static_cast<KVX_ClsResultsGroup*>((*it)->data(0, Qt::UserRole).value<void*>());
      if (group == nullptr) continue;
      selection->groups.AddItemToTail(group);
      // Counts and sizes come from the group's totals, so its files need not be walked. A group
      // row and its contents are not shown at the same level, so the sums do not take in a file
      // through both.
      selection->fileCount += group->GetFileCount();
      KVX_SatAddTo(&selection->totalSize, group->GetTotalSize());
    }
    selection->selectMode = KVX_CLS_SELECT_GROUPS;
  } else if (m_viewMode == 0 && (*it)->type() == kClassRow) {
    if (m_currentGroup == nullptr) return 0;
    // The classes shown belong to the current group, which is added once so that the final check
    // on the group list can pass.
    selection->groups.AddItemToTail(m_currentGroup);
    for (; *it != nullptr; ++it) {
      if ((*it)->type() != kClassRow) continue;
      auto* cls = static_cast<KVX_ClsResultsClass*>((*it)->data(0, Qt::UserRole).value<void*>());
      if (cls == nullptr) continue;
      selection->classes.AddItemToTail(cls);
      selection->fileCount += cls->GetFileCount();
      KVX_SatAddTo(&selection->totalSize, cls->GetTotalSize());
    }
    selection->selectMode = KVX_CLS_SELECT_CLASSES;
  } else {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsResultsDlg::InitSelection: Invalid item type - %d", (*it)->type());
    return 0;
  }
  // A selection without files is refused even when rows are selected: one empty group gives 0,
  // while an empty group together with one of 12 files gives a count of 12 and passes. On 0 the
  // selection may already be partly filled, so callers must not use it.
  return (selection->groups.Count() != 0 && selection->fileCount > 0) ? 1 : 0;
}

// Turns the selected rows into a flat list of full paths. The other overload gathers the records
// first, then the mode picks how they are expanded. A 0 can leave some paths in the list.
int KVX_ClsResultsDlg::InitSelection(KVX_List<unsigned long>* paths) {
  tagKVX_CLS_SELECT selection;
  if (paths == nullptr || !InitSelection(&selection)) return 0;
  switch (selection.selectMode) {
    case KVX_CLS_SELECT_FILES: {
      char path[kPathSize];
      for (auto* item = selection.files.GetHead(); item != nullptr; item = item->GetNext()) {
        if (!m_report->BuildFilePath(item->GetPayload(), path, sizeof(path)) || !AddPath(paths, path))
          return 0;
      }
      return 1;
    }
    case KVX_CLS_SELECT_CLASSES:
      return BuildFileList(&selection.classes, paths);
    case KVX_CLS_SELECT_GROUPS:
      return BuildFileList(&selection.groups, paths);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsResultsDlg::InitSelection: Invalid selection mode - %lu",
                 static_cast<unsigned long>(selection.selectMode));
      return 0;
  }
}

int KVX_ClsResultsDlg::BuildFileList(KVX_List<KVX_ClsResultsClass*>* classes, KVX_List<unsigned long>* paths) {
  for (auto* item = classes->GetHead(); item != nullptr; item = item->GetNext())
    if (!AddClassPaths(m_report, item->GetPayload(), paths)) return 0;
  return 1;
}

// The two calls resolve to different overloads: the group list comes back to this method, the
// class list goes to the one above. A group with 3 files in its classes and a sub-group with 2
// yields 5 paths, those of the sub-group first. There is no depth limit here, unlike in
// ListGroupSizes.
int KVX_ClsResultsDlg::BuildFileList(KVX_List<KVX_ClsResultsGroup*>* groups, KVX_List<unsigned long>* paths) {
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ClsResultsGroup* group = item->GetPayload();
    if (!BuildFileList(group->GetGroupList(), paths) || !BuildFileList(group->GetClassList(), paths)) return 0;
  }
  return 1;
}

// ---- copy, move, delete ----

int KVX_ClsResultsDlg::DoClsProc(KVX_ClsCommand* command, tagKVX_CLS_SELECT* selection, const char* title) {
  // Files keep their folders below the classified directories.
  for (auto* input = m_report->GetInputs()->GetHead(); input != nullptr; input = input->GetNext())
    command->AddInputDir(input->GetName());
  // What the analysis report lists of the files or the classified folders
  // and the folders on the way; the classification's own size of each file
  // it does not name.
  KVX_Listing listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "the file classification");
  if (m_listingSource) {
    KVX_List<unsigned long> paths;
    // Reads the selected rows of the view again, so they must still be the ones from which the
    // caller filled selection. This has to come before the view is cleared further down.
    if (!InitSelection(&paths)) return 0;
    std::vector<std::string> files;
    for (auto* item = paths.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetName() != nullptr) files.emplace_back(item->GetName());
    // Replaces the listing made above as a whole, so the classification's sizes can be added only
    // after this point.
    listing = m_listingSource(files);
  }
  ListSelectionSizes(m_report, selection, &listing);
  auto* engine = new KVX_ClsProc(m_config, m_user, m_params);
  // The engine gets pointers to the command and the selection, which are locals of DoCopy or
  // DeleteFiles. The listing is moved into it and must not be read afterwards. On failure the
  // engine is released through Destroy(), as on the normal path.
  if (!engine->Init(command, m_report->GetPathHash(), selection, std::move(listing)) || !engine->StartProcess()) {
    engine->Destroy();
    return 0;
  }
  {
    // The inner block ends the life of the dialog before the engine it was given is destroyed. The
    // engine is already running at this point, so even when the dialog cannot start, the wait
    // below is still needed.
    KVX_ProcessDlg processDlg(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, m_mainWindow, m_config, m_user,
                              m_params, engine, title, 282);
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  // The window closes once the engine ended or was stopped; the files it
  // moved or deleted leave the report before the rows are rebuilt.
  engine->WaitForEnd(KVX_INFINITE);
  // A stopped run says how far it got, over the view as it now is.
  QString stopped;
  if (engine->GetProcessStatus() == KVX_PROC_CANCELED) {
    KVX_RunCoverage coverage;
    coverage.stopped = 1;
    // When the selection has a total size of 0, the file count is passed as 0 too: three empty
    // files give 0 files and 0 bytes instead of 3 files and 0 bytes.
    coverage.selectionFiles = selection->totalSize != 0 ? engine->GetTotalFiles() : 0;
    coverage.selectionSpace = selection->totalSize;
    // The mode picks the wording. For a copy or move the action value is the destination
    // directory, stored there by DoCopy.
    const uint32_t mode = command->GetProcessMode();
    if (mode == KVX_CLS_PROC_DELETE)
      stopped = KVX_StoppedRunText(engine->GetDoneFiles(), engine->GetTotalSpace(), coverage) +
                "; the deleted files are taken out of the results.";
    else
      stopped = KVX_StoppedCopyText(engine->GetDoneFiles(), engine->GetTotalSpace(), coverage,
                                    mode == KVX_CLS_PROC_MOVE, command->GetActionValue(), "the results");
  }
  // The rows go first because they point to records that RemoveFile is about to take out of the
  // report.
  m_view->clear();
  // Their paths go to the results window under this one as well.
  char path[KVX_PATH_SIZE];
  for (const KVX_ClsProc::RemovedFile& removed : engine->GetRemovedFiles()) {
    // The path is built from the record while that record is still in the report, so this must
    // stay ahead of RemoveFile. A path that cannot be built is left out of the list, but the file
    // still leaves the report.
    if (m_report->BuildFilePath(removed.item, path, sizeof(path))) m_gone.emplace_back(path);
    m_report->RemoveFile(removed.cls, removed.item);
  }
  // The list of removed files and the figures for the stopped message come from the engine, so it
  // is destroyed only after both have been used. From here on the selection may name records that
  // are no longer in the report, and nothing below reads it.
  engine->Destroy();
  m_view->clearSelection();
  UpdateClsView(0);
  UpdateStatus();
  if (!stopped.isEmpty())
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", stopped.toUtf8().constData());
  // A stopped run also returns 1. A 0 means that the run never started.
  return 1;
}

int KVX_ClsResultsDlg::DoCopy(const char* title, int move) {
  // The test is on the current row being selected, not on any row being selected. InitSelection
  // then gathers all the selected rows.
  if (SelectedCurrent() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Select one or more groups, classes or files to process.");
    return 0;
  }
  KVX_ClsCommand command(m_user);
  tagKVX_CLS_SELECT selection;
  if (!InitSelection(&selection)) return 0;
  // The copy options belong to the command, which is a local here. The dialog edits them in place,
  // and DoClsProc must return before the command goes out of scope.
  KVX_CopyCommand* copy = command.GetCopyCommand();
  copy->SetMove(move);
  // Files keep their folders below the classified directories unless the
  // user says otherwise, so files of one name never meet.
  copy->AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
  KVX_CopyDlg copyDlg(this, m_config, m_user, m_params, copy, title, 48);
  copyDlg.GetStatusLabel()->SetStatusStringEx(3, "%ld File%s Selected For %s", static_cast<long>(selection.fileCount),
                                              selection.fileCount > 1 ? "s" : "", title);
  if (KVX_DialogRunner::Run(copyDlg) != QDialog::Accepted) return 0;
  // Carries the dialog's entries over into the copy options. The move flag, destination,
  // performance mode and stream count are read below, so this call must come before them.
  copyDlg.UpdateCommand();
  // The options decide, whichever button opened the dialog.
  const int moving = copy->IsMove();
  // The choice left in the dialog sets both the mode and the window title. Opened through
  // MoveFiles with the move box then unticked, the run is a copy and its window says "Copy".
  command.SetProcessMode(moving ? KVX_CLS_PROC_MOVE : KVX_CLS_PROC_COPY);
  command.SetActionValue(copy->GetDestDir());
  command.SetPerfMode(copy->GetPerfMode());
  command.SetStreamCount(copy->GetStreamCount());
  if (command.AreAdminPrivilegesRequired()) {
    uint32_t error = 0;
    KVX_ElevatePermissions(command.GetCopyMetaData(), &error);
  }
  return DoClsProc(&command, &selection, moving ? "Move" : "Copy");
}

void KVX_ClsResultsDlg::CopyFiles() { DoCopy("Copy", 0); }

void KVX_ClsResultsDlg::MoveFiles() { DoCopy("Move", 1); }

void KVX_ClsResultsDlg::DeleteFiles() {
  if (SelectedCurrent() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Select one or more groups, classes or files to delete.");
    return;
  }
  KVX_ClsCommand command(m_user);
  tagKVX_CLS_SELECT selection;
  // Gathered before the dialog opens because the question shows the file count. The same selection
  // is then processed, so the number the user confirms is the number handed to the engine.
  if (!InitSelection(&selection)) return;
  KVX_DelCommand* del = command.GetDelCommand();
  KVX_DeleteDlg deleteDlg(this, m_config, m_user, m_params, del, 16);
  deleteDlg.GetStatusLabel()->SetStatusStringEx(4, "%ld selected file%s will be deleted. Are you sure?",
                                                static_cast<long>(selection.fileCount),
                                                selection.fileCount == 1 ? "" : "s");
  if (KVX_DialogRunner::Run(deleteDlg) != QDialog::Accepted) return;
  // As in DoCopy, the dialog's entries must reach the delete options before the performance mode
  // and stream count are copied into the command.
  deleteDlg.UpdateCommand();
  command.SetProcessMode(6);
  command.SetPerfMode(del->GetPerfMode());
  command.SetStreamCount(del->GetStreamCount());
  DoClsProc(&command, &selection, "Delete");
}

// ---- compression preview ----

void KVX_ClsResultsDlg::ZipPreview() {
  KVX_PZipCommand command(m_user);
  command.SetShowProgress(1);
  KVX_List<unsigned long> paths;
  // The preview takes single files as its inputs: a selected group or class is expanded into the
  // paths of its files. With nothing selected it ends here without a message.
  if (!InitSelection(&paths)) return;
  for (auto* item = paths.GetHead(); item != nullptr; item = item->GetNext()) command.AddInputDir(item->GetName());
  KVX_PZipCommandDlg optionsDlg(this, m_config, m_user, m_params, &command, "Compression Preview", 14);
  if (!optionsDlg.FillDialog() || KVX_DialogRunner::Run(optionsDlg) != QDialog::Accepted) return;
  optionsDlg.UpdateCommand();
  std::vector<std::string> files;
  for (auto* item = paths.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetName() != nullptr) files.emplace_back(item->GetName());
  KVX_Listing listing = m_listingSource ? m_listingSource(files)
                                        : KVX_Listing::FromReport(KVX_LISTED_BYTES, "the file classification");
  // Each file stands in the classification with its size.
  tagKVX_CLS_SELECT selection;
  // The selection is read a second time in its other form, because the path list has names but no
  // records, and the sizes are in the records. Files that the listing already names keep their
  // entries.
  if (!InitSelection(&selection)) return;
  ListSelectionSizes(m_report, &selection, &listing);
  auto* engine = new KVX_PZipManager(m_config, m_user, m_params);
  if (!engine->Init(&command, std::move(listing)) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  {
    KVX_ProcessDlg processDlg(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, m_mainWindow, m_config, m_user,
                              m_params, engine, "Compression Preview", 340);
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  engine->WaitForEnd(KVX_INFINITE);
  // The report is obtained from the engine, so Destroy() has to wait until the results dialog has
  // closed. The inner block makes sure that dialog is gone by then.
  KVX_PZipReport* report = engine->GetReport();
  if (report != nullptr && report->GetFileCount() != 0) {
    KVX_PZipResultsDlg resultsDlg(this, m_config, m_user, m_params, report, nullptr);
    if (resultsDlg.UpdateDialog()) KVX_DialogRunner::Run(resultsDlg);
  } else {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No data to display.");
  }
  engine->Destroy();
}

// ---- export ----

void KVX_ClsResultsDlg::ExportReport() {
  if (m_report == nullptr || m_report->GetTotalFiles() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "No data to save a file classification report.\nClassify one or more directories and "
                          "try again.");
    return;
  }
  KVX_ClsSaveReportDlg saveDlg(this, m_config, m_user, m_params, 0);
  uint32_t format = 0;
  uint32_t reportMode = 0;
  char fileName[kPathSize];
  // The order matters: the dialog is filled, then run, and its data is read only once the user has
  // accepted. A failure at any of these steps leaves the report's title and group unchanged.
  if (!saveDlg.InitDialog(m_report) || KVX_DialogRunner::Run(saveDlg) != QDialog::Accepted ||
      !saveDlg.GetData(&format, &reportMode, fileName, sizeof(fileName)))
    return;
  m_report->SetReportTitle(saveDlg.m_reportTitle[0] != 0 ? saveDlg.m_reportTitle : "File Classification Report");
  // Title and group stay set on the report after the export, so they are set anew each time before
  // StartExport. Outside whole-report mode the group is the one being shown, which is null at the
  // top of a report with several groups.
  m_report->SetExportGroup(reportMode == KVX_ClsSaveReportDlg::kModeWholeReport ? nullptr : m_currentGroup);
  if (saveDlg.m_compress) {
    const char* ext = KVX_GetExtension(fileName);
    char upper[260] = {};
    if (ext != nullptr) KVX_StrCopyToUpper(upper, ext, sizeof(upper));
    // The extension is compared in upper case, so "a.zip" and "a.Zip" keep their names, while
    // "report.html" becomes "report.html.zip".
    if (ext == nullptr || std::strcmp(upper, "ZIP") != 0) {
      const size_t length = std::strlen(fileName);
      // The 5 bytes are ".zip" and its null. A name of 4091 bytes just fits the 4096-byte buffer;
      // one of 4092 ends the export before anything is written.
      if (length + 5 > sizeof(fileName)) return;
      std::memcpy(fileName + length, ".zip", 5);
    }
  }
  KVX_ClsReporter reporter(m_config, m_user, m_params);
  reporter.SetCompress(saveDlg.m_compress);
  reporter.SetFilterActive(0);
  reporter.SetExportLevels(saveDlg.m_exportLevels);
  reporter.SetFilesPerClass(saveDlg.m_filesPerClass);
  if (!reporter.StartExport(m_report, format, reportMode, fileName)) return;
  {
    KVX_ProgressDlgEx progressDlg(this, &reporter, 0, 1);
    if (progressDlg.StartProcess()) KVX_DialogRunner::Run(progressDlg);
  }
  const uint32_t status = reporter.GetProcessStatus();
  if (status == 11) {
    reporter.StopAll();
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Canceled");
  } else if (status != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsResultsDlg::ExportReport: Cannot save report file - %s", fileName);
  }
}

// The classes of the shown group by space and by files; at the top of a
// report with several groups there is no group to chart.
void KVX_ClsResultsDlg::ViewCharts() {
  if (m_report == nullptr || m_currentGroup == nullptr) return;
  // The footer reads "host - date time | group". Without a host name the whole first part is
  // dropped, date and time included, and only the group name remains.
  std::string footer;
  if (m_report->GetHostName()[0] != 0)
    footer = std::string(m_report->GetHostName()) + " - " + m_report->GetReportDate() + " " +
             m_report->GetReportTime() + " | ";
  footer += m_currentGroup->GetGroupName();
  KVX_ChartDlg dialog(this, m_config, m_user);
  // Both charts take the same group; the last argument selects what is measured, 0 for space and 1
  // for the number of files. The dialog is shown only if both could be added.
  if (!dialog.AddChart("Disk Space Usage Per Class", footer.c_str(), m_currentGroup, 0, 0) ||
      !dialog.AddChart("Number of Files Per Class", footer.c_str(), m_currentGroup, 0, 1))
    return;
  if (dialog.FillDialog()) KVX_DialogRunner::Run(dialog);
}

// ---- files ----

int KVX_ClsResultsDlg::SelectedFilePath(char* path, size_t size) const {
  QTreeWidgetItem* item = SelectedCurrent();
  if (item == nullptr || item->type() != kFileRow) return 0;
  const QByteArray text = KVX_NameCell(item, 1);
  // A path that does not fit with its null is refused and never cut short, since a shortened path
  // could name another file.
  if (static_cast<size_t>(text.size()) + 1 > size) return 0;
  std::memcpy(path, text.constData(), static_cast<size_t>(text.size()) + 1);
  return 1;
}

void KVX_ClsResultsDlg::OpenFile() {
  char path[kPathSize];
  if (!SelectedFilePath(path, sizeof(path))) return;
  int error = 0;
  KVX_DialogRunner::Launch(path, nullptr, 0, &error);
}

void KVX_ClsResultsDlg::OpenFileWith() {
  char path[kPathSize];
  char dir[kPathSize];
  if (!SelectedFilePath(path, sizeof(path)) || !KVX_GetDirName(path, dir, sizeof(dir))) return;
  KVX_OpenFileWith(this, path, dir);
}

void KVX_ClsResultsDlg::OpenFileLocation() {
  char path[kPathSize];
  char dir[kPathSize];
  if (!SelectedFilePath(path, sizeof(path)) || !KVX_GetDirName(path, dir, sizeof(dir))) return;
  int error = 0;
  // Launches the directory part of the path, where OpenFile launches the file itself.
  KVX_DialogRunner::Launch(dir, nullptr, 0, &error);
}

void KVX_ClsResultsDlg::FileProperties() {
  QTreeWidgetItem* item = SelectedCurrent();
  if (item == nullptr) return;
  // The temporary byte array lives until the end of this statement. The pointer taken from it
  // therefore stays valid for the whole call, including the time the properties dialog is open.
  FileProperties(KVX_NameCell(item, 1).constData());
}

int KVX_ClsResultsDlg::FileProperties(const char* path) {
  KVX_FilePropDlg propDlg(this, m_config, m_user, m_params);
  if (!propDlg.Init(path, 0)) return 0;
  KVX_DialogRunner::Run(propDlg);
  return 1;
}

// ---- context menu ----

int KVX_ClsResultsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Ties each menu entry to a method of the dialog. The menu is a local, which works because
  // exec() below blocks until the menu is closed.
  auto add = [&](const char* icon, const char* text, void (KVX_ClsResultsDlg::*slot)()) {
    QAction* action = icon != nullptr ? menu.addAction(QIcon(icon), text) : menu.addAction(text);
    connect(action, &QAction::triggered, this, slot);
  };
  QTreeWidgetItem* current = SelectedCurrent();
  // Without a selected current row the menu still opens, but with the general commands only. Those
  // check the selection themselves.
  if (current != nullptr) {
    switch (current->type()) {
      case kGroupRow:
        add(nullptr, "Open Category", &KVX_ClsResultsDlg::OpenGroup);
        break;
      case kClassRow:
        add(nullptr, "Open Category", &KVX_ClsResultsDlg::OpenClass);
        break;
      case kFileRow:
        add(nullptr, "Open File", &KVX_ClsResultsDlg::OpenFile);
        add(nullptr, "Open File With ...", &KVX_ClsResultsDlg::OpenFileWith);
        add(":/images/dir_16px.png", "Open File Location ...", &KVX_ClsResultsDlg::OpenFileLocation);
        break;
      default:
        return 0;
    }
    menu.addSeparator();
  }
  add(":/images/gzip_folder_16px.png", "Compression Preview ...", &KVX_ClsResultsDlg::ZipPreview);
  menu.addSeparator();
  add(":/images/file_copy_16px.png", "Copy Files To ...", &KVX_ClsResultsDlg::CopyFiles);
  add(":/images/file_move_16px.png", "Move Files To ...", &KVX_ClsResultsDlg::MoveFiles);
  add(":/images/file_delete_16px.png", "Delete Files ...", &KVX_ClsResultsDlg::DeleteFiles);
  if (current != nullptr && current->type() == kFileRow) {
    menu.addSeparator();
    // FileProperties is overloaded, so the cast is needed to pick the version without arguments.
    // The entry is offered for file rows only, because that version does not check the row type
    // and takes column 1 as a path.
    add(":/images/options_16px.png", "Properties ...",
        static_cast<void (KVX_ClsResultsDlg::*)()>(&KVX_ClsResultsDlg::FileProperties));
  }
  menu.exec(event->globalPos());
  return 1;
}
