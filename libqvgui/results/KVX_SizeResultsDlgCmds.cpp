// The size view's context menu and the commands on its rows: the selection
// lists, properties and opening, copy, move and delete of the disk items,
// and taking what left the disk out of the size tree and its totals.
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestleui/KVX_CopyDlg.h"
#include "libtrestleui/KVX_DeleteDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_OpenWith.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_ProcessDlg.h"

namespace {

// Size of every path buffer here. FileRowPath gets bare pointers and writes up to this many bytes,
// so buffers handed to it must not be smaller.
constexpr uint32_t kPathSize = 4096;
const Qt::WindowFlags kProcessFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

// Subtracts but stops at zero: Lower32(7, 5) is 2 and Lower32(5, 7) is 0. A plain unsigned
// subtraction would wrap the second to about four billion files.
uint32_t Lower32(uint32_t value, uint32_t by) { return value > by ? value - by : 0; }
uint64_t Lower64(uint64_t value, uint64_t by) { return value > by ? value - by : 0; }

int Normalize(const char* path, char* buffer, uint32_t size) {
  return KVX_NormalizePath(path, buffer, size, 1);
}

void Message(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text, QMessageBox::Ok);
}

// A row the operation cannot name is said with its reason, and nothing of
// the selection is done.
void RefuseItem(QWidget* parent, QTreeWidgetItem* row, const std::string& why) {
  // The log gets the name as it is, while the message box gets it through KVX_VisibleText. An
  // empty reason drops its separator in both, so neither text ends in a stray colon or blank line.
  const QByteArray name = KVX_NameCell(row, 1);
  KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access item - %s%s%s", name.constData(), why.empty() ? "" : ": ", why.c_str());
  const std::string text = "Cannot access item - " + KVX_VisibleText(name.constData()) +
                           (why.empty() ? std::string() : "\n" + why) + "\nNothing was done.";
  Message(parent, text.c_str());
}

}  // namespace

// The argument tells DoCompress whether to copy (0) or move (1); the two slots exist because a
// menu action passes no argument of its own.
void KVX_SizeResultsDlg::CopyFilesGZip() { DoCompress(0); }
void KVX_SizeResultsDlg::MoveFilesGZip() { DoCompress(1); }

// ---- context menu ----

int KVX_SizeResultsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The entries depend on the kind of the current row: folders get the directory commands, files
  // the opening ones, and the rest is common to both. Without a row or an event no menu is shown
  // and 0 is returned.
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr || event == nullptr) return 0;
  const bool dir = row->type() == KVX_SizeView::kDirRow;
  QMenu menu(this);
  // Slots are passed as member pointers, so a wrong name fails to compile. Actions belong to the
  // menu, which lives on the stack, and are gone once this method returns.
  auto add = [&](const char* icon, const char* text, void (KVX_SizeResultsDlg::*slot)()) {
    QAction* action = icon != nullptr ? menu.addAction(QIcon(icon), text) : menu.addAction(text);
    action->setShortcut(QKeySequence());
    connect(action, &QAction::triggered, this, slot);
  };
  using Slot = void (KVX_SizeResultsDlg::*)();
  // The cast picks the overload of FileProperties that takes no argument; without it the compiler
  // could not choose between that one and the one taking a path.
  add(":/images/options_16px.png", "Properties ...",
      dir ? &KVX_SizeResultsDlg::DirProperties : static_cast<Slot>(&KVX_SizeResultsDlg::FileProperties));
  menu.addSeparator();
  if (dir) {
    add(":/images/dir_16px.png", "Open Directory ...", static_cast<Slot>(&KVX_SizeResultsDlg::OpenDirectory));
    add(":/images/folder_16px.png", "Open Directory in Explorer ...", &KVX_SizeResultsDlg::OpenDirLocation);
  } else {
    add(":/images/link_16px.png", "Open File ...", &KVX_SizeResultsDlg::OpenFile);
    add(":/images/advanced_options_16px.png", "Open File With ...", &KVX_SizeResultsDlg::OpenFileWith);
    add(":/images/folder_16px.png", "Open File Location in Explorer ...", &KVX_SizeResultsDlg::OpenFileLocation);
  }
  menu.addSeparator();
  add(":/images/search_16px.png", "Search Files ...", &KVX_SizeResultsDlg::SearchFiles);
  add(":/images/tamvor_16px.png", "Classify Files ...", &KVX_SizeResultsDlg::ClassifyFiles);
  add(":/images/attr_16px.png", "Hash Signatures ...", &KVX_SizeResultsDlg::HashSignatures);
  add(":/images/select_16px.png", "Compare Files ...", &KVX_SizeResultsDlg::CompareFiles);
  menu.addSeparator();
  add(":/images/database_16px.png", "Export To SQL Database ...", &KVX_SizeResultsDlg::ExportToDatabase);
  add(nullptr, "Copy Names To Clipboard ...", &KVX_SizeResultsDlg::CopyFileNamesToClipboard);
  add(nullptr, "Copy Details To Clipboard ...", &KVX_SizeResultsDlg::CopyDetailsToClipboard);
  add(nullptr, "View Report Details ...", &KVX_SizeResultsDlg::ViewReportInfo);
  menu.addSeparator();
  add(":/images/file_copy_16px.png", "Copy To Directory ...", &KVX_SizeResultsDlg::CopyFiles);
  add(":/images/file_move_16px.png", "Move To Directory ...", &KVX_SizeResultsDlg::MoveFiles);
  menu.addSeparator();
  add(":/images/gzip_folder_16px.png", "Compression Preview ...", &KVX_SizeResultsDlg::ZipPreview);
  menu.addSeparator();
  add(":/images/gzip_copy_16px.png", "Compress and Copy To ...", &KVX_SizeResultsDlg::CopyFilesGZip);
  add(":/images/gzip_move_16px.png", "Compress and Move To ...", &KVX_SizeResultsDlg::MoveFilesGZip);
  menu.addSeparator();
  add(":/images/file_delete_16px.png", "Delete ...", &KVX_SizeResultsDlg::DeleteFiles);
  menu.exec(event->globalPos());
  return 1;
}

// ---- selections ----

int KVX_SizeResultsDlg::EntryFullPath(const tagKVX_SIZE_LIST_ITEM* entry, char* buffer, uint32_t size,
                                      std::string* why) const {
  // The path is built first and then normalised into the caller's buffer, so the results can be
  // compared as text with other normalised paths. Only the building step can fill in a reason; a
  // failed normalisation returns 0 without one.
  char path[kPathSize];
  if (!BuildEntryPath(entry, path, sizeof(path), why)) return 0;
  return Normalize(path, buffer, size);
}

// Collects the selected rows as normalised paths for a command. One row that can't be named
// refuses the whole selection, so a command never runs on part of it; the list may then already
// hold earlier rows and must not be used. Callers that pass 0 for useLevel need a real selection.
int KVX_SizeResultsDlg::InitSelection(KVX_List<uint32_t>* inputs, int useLevel) {
  if (m_currentDir == nullptr || inputs == nullptr) return 0;
  std::string why;
  char path[kPathSize];
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry == nullptr || !EntryFullPath(entry, path, sizeof(path), &why)) {
      RefuseItem(this, *it, why);
      return 0;
    }
    inputs->AddItemToTail((*it)->type() == KVX_SizeView::kDirRow ? KVX_INPUT_DIRECTORY : KVX_INPUT_FILE, path);
  }
  if (inputs->Count() == 0 && useLevel != 0) {
    // With nothing selected the folder shown stands for the selection. At the root there is no
    // such folder, so each analysed input that has a tree is added instead: with inputs /data and
    // /home, both go into the list.
    if (m_currentDir->GetParentTree() != nullptr) {
      char name[kPathSize];
      uint32_t length = 0;
      if (m_currentDir->BuildFullName(name, sizeof(name), &length) && Normalize(name, path, sizeof(path)))
        inputs->AddItemToTail(KVX_INPUT_DIRECTORY, path);
    } else {
      for (tagKVX_SIZE_LIST_ITEM* entry = m_currentDir->GetItemList()->first; entry != nullptr; entry = entry->next)
        if (entry->subtree != nullptr && Normalize(entry->name, path, sizeof(path)))
          inputs->AddItemToTail(KVX_INPUT_DIRECTORY, path);
    }
  }
  if (inputs->Count() == 0) {
    Message(this, "Select one or more files or directories.");
    return 0;
  }
  return 1;
}

// The same collection, but with folders and files kept apart for callers that treat them
// differently. An empty selection returns 0 without a message, so telling the user is left to the
// caller.
int KVX_SizeResultsDlg::InitSelection(KVX_List<uint32_t>* dirs, KVX_List<uint32_t>* files) {
  if (m_currentDir == nullptr || dirs == nullptr || files == nullptr) return 0;
  std::string why;
  char path[kPathSize];
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry == nullptr || !EntryFullPath(entry, path, sizeof(path), &why)) {
      RefuseItem(this, *it, why);
      return 0;
    }
    if ((*it)->type() == KVX_SizeView::kDirRow)
      dirs->AddItemToTail(KVX_INPUT_DIRECTORY, path);
    else
      files->AddItemToTail(KVX_INPUT_FILE, path);
  }
  return dirs->Count() != 0 || files->Count() != 0 ? 1 : 0;
}

// Gathers size trees instead of paths, so selected files add nothing. If no folder is among the
// rows, the current directory is taken: selecting three files gives the same list as selecting
// none.
int KVX_SizeResultsDlg::InitSelection(KVX_List<KVX_SizeTree*>* trees) {
  if (m_currentDir == nullptr || trees == nullptr) return 0;
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeGui::InitSelection: Cannot access item - %s",
                 KVX_NameCell(*it, 1).constData());
      return 0;
    }
    if (entry->subtree != nullptr) trees->AddItemToTail(entry->subtree);
  }
  if (trees->Count() == 0 && !trees->AddItemToTail(m_currentDir)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeGui::InitSelection: Cannot add current tree to the list");
    return 0;
  }
  return trees->Count() != 0 ? 1 : 0;
}

// Records what the report knows of the selected rows and of the folders above them, so that a copy
// or delete can compare the disk with it before it acts. Rows whose path can't be built are left
// out rather than listed wrongly.
void KVX_SizeResultsDlg::FillListing(KVX_Listing* listing) const {
  if (m_report == nullptr || m_currentDir == nullptr || listing == nullptr) return;
  // A null owner means the report has no name for it: either the entry has owner 0 or the user
  // list doesn't know the number.
  auto ownerOf = [this](const tagKVX_SIZE_LIST_ITEM* entry) -> const char* {
    KVX_UserInfo* user = nullptr;
    if (entry == nullptr || entry->owner == 0 || !m_report->GetUserList()->GetUserInfo(entry->owner, &user) ||
        user == nullptr)
      return nullptr;
    return user->GetUserName();
  };
  char path[kPathSize];
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry == nullptr || !EntryFullPath(entry, path, sizeof(path))) continue;
    const int isDir = (*it)->type() == KVX_SizeView::kDirRow;
    // A size is given only for files. For a folder the entry's size is the total of its contents,
    // which says nothing about the folder itself.
    listing->Add(path, isDir, ownerOf(entry), !isDir, entry->size);
  }
  // The folders from the analysed input down to the current one.
  for (KVX_SizeTree* level = m_currentDir; level->GetParentTree() != nullptr; level = level->GetParentTree()) {
    KVX_SizeTree* parent = level->GetParentTree();
    const tagKVX_SIZE_LIST_ITEM* entry = parent->GetItemList()->first;
    while (entry != nullptr && entry->subtree != level) entry = entry->next;
    char name[kPathSize];
    uint32_t length = 0;
    if (entry == nullptr || !level->BuildFullName(name, sizeof(name), &length) || !Normalize(name, path, sizeof(path)))
      continue;
    listing->Add(path, 1, ownerOf(entry), 0, 0);
    if (parent->GetParentTree() == nullptr) listing->MarkInput(path);
  }
}

// Builds the listing for the present selection, so it must be called before the run changes which
// rows are selected.
KVX_Listing KVX_SizeResultsDlg::MakeListing() const {
  KVX_Listing listing =
      KVX_Listing::FromReport(m_report != nullptr ? m_report->GetDscMode() : KVX_LISTED_BYTES, ReportName());
  FillListing(&listing);
  return listing;
}

std::string KVX_SizeResultsDlg::ReportName() const {
  // The name is always quoted, and the host is added only if it isn't empty: "Disk" or "Disk" of
  // server1. Without a report only the two quotes remain.
  if (m_report == nullptr) return "\"\"";
  std::string name = std::string("\"") + KVX_VisibleText(m_report->GetReportTitle()) + "\"";
  if (m_report->GetHostName()[0] != 0) name += std::string(" of ") + KVX_VisibleText(m_report->GetHostName());
  return name;
}

// Does for a set of given paths what FillListing does for the selected rows: each path is followed
// down from its analysed input, and every folder passed is added with its owner. The paths must be
// normalised already, as they are compared byte by byte.
KVX_Listing KVX_SizeResultsDlg::ListingOf(const std::vector<std::string>& paths) const {
  KVX_Listing listing =
      KVX_Listing::FromReport(m_report != nullptr ? m_report->GetDscMode() : KVX_LISTED_BYTES, ReportName());
  if (m_report == nullptr) return listing;
  auto ownerOf = [this](const tagKVX_SIZE_LIST_ITEM* entry) -> const char* {
    KVX_UserInfo* user = nullptr;
    if (entry->owner == 0 || !m_report->GetUserList()->GetUserInfo(entry->owner, &user) || user == nullptr)
      return nullptr;
    return user->GetUserName();
  };
  // The analysed inputs by their normalised path; each folder's entries by
  // name, made once for the folders the paths pass through.
  struct Root {
    std::string path;
    const tagKVX_SIZE_LIST_ITEM* entry;
  };
  std::vector<Root> roots;
  char path[kPathSize];
  KVX_SizeTree* top = m_report->GetSizeTree();
  for (const tagKVX_SIZE_LIST_ITEM* entry = top->GetItemList()->first; entry != nullptr; entry = entry->next)
    if (entry->subtree != nullptr && Normalize(entry->name, path, sizeof(path))) roots.push_back({path, entry});
  // Hashing a folder's names once spares a walk over its whole list for every path through it; a
  // thousand paths in one folder cost one walk. The keys are tree addresses, so the map is good
  // only while the tree is unchanged, which this call guarantees by being its only user.
  std::unordered_map<const KVX_SizeTree*, std::unordered_map<std::string, const tagKVX_SIZE_LIST_ITEM*>> names;
  for (const std::string& wanted : paths) {
    const Root* root = nullptr;
    for (const Root& candidate : roots) {
      const std::string& base = candidate.path;
      // A plain prefix isn't enough: /database starts with /data but its next character is 'b',
      // not '/', so it lies outside. The root "/" is let through separately, since the character
      // after it is already part of a name.
      const int inside = wanted == base || (wanted.size() > base.size() && wanted.compare(0, base.size(), base) == 0 &&
                                            (base == "/" || wanted[base.size()] == '/'));
      // With nested inputs the longest one wins: for /data/a/x.txt and the inputs /data and
      // /data/a, the walk starts at /data/a.
      if (inside && (root == nullptr || base.size() > root->path.size())) root = &candidate;
    }
    if (root == nullptr) continue;
    listing.Add(root->path, 1, ownerOf(root->entry), 0, 0);
    listing.MarkInput(root->path);
    std::string at = root->path;
    const KVX_SizeTree* level = root->entry->subtree;
    // Index of the first character below the input: 6 for /data, but 1 for "/", which has no
    // separator after it. If the path is the input itself, this lies beyond its end and the loop
    // doesn't run.
    size_t from = root->path == "/" ? 1 : root->path.size() + 1;
    while (level != nullptr && from < wanted.size()) {
      const size_t cut = wanted.find('/', from);
      const std::string name = wanted.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
      auto known = names.find(level);
      if (known == names.end()) {
        known = names.emplace(level, std::unordered_map<std::string, const tagKVX_SIZE_LIST_ITEM*>()).first;
        for (const tagKVX_SIZE_LIST_ITEM* item = level->GetItemList()->first; item != nullptr; item = item->next)
          if (item->name != nullptr) known->second.emplace(item->name, item);
      }
      const auto found = known->second.find(name);
      // The report doesn't list this name. The folders added so far stay in the listing, but the
      // path itself doesn't get in, so a caller can't take it for something the report knew.
      if (found == known->second.end()) break;
      const tagKVX_SIZE_LIST_ITEM* item = found->second;
      // Under the input "/" no second separator is added, which gives /etc and not //etc.
      at += (at == "/" ? "" : "/") + name;
      const int isDir = item->subtree != nullptr;
      listing.Add(at, isDir, ownerOf(item), !isDir, item->size);
      // Ends the walk at a file, even if the path goes on below it, and at the last part of the
      // path.
      if (!isDir || cut == std::string::npos) break;
      level = item->subtree;
      from = cut + 1;
    }
  }
  return listing;
}

// ---- row commands ----

void KVX_SizeResultsDlg::DirProperties() {
  // The row is checked again although the menu offers this only for folders, since the slot
  // doesn't depend on how it was called. The path comes from the folder's own tree, and the
  // dialog's second argument 1 marks a directory, where files pass 0.
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (m_currentDir == nullptr || row == nullptr || row->type() != KVX_SizeView::kDirRow) return;
  if (CheckReportValid() != 1) return;
  tagKVX_SIZE_LIST_ITEM* entry = RowEntry(row);
  if (entry == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access size tree - %s", KVX_NameCell(row, 1).constData());
    return;
  }
  if (entry->subtree == nullptr) return;
  char name[kPathSize];
  char path[kPathSize];
  uint32_t length = 0;
  if (!entry->subtree->BuildFullName(name, sizeof(name), &length) || !Normalize(name, path, sizeof(path))) return;
  KVX_FilePropDlg propDlg(this, m_config, m_user, m_options);
  if (propDlg.Init(path, 1)) KVX_DialogRunner::Run(propDlg);
}

void KVX_SizeResultsDlg::OpenDirLocation() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (m_currentDir == nullptr || row == nullptr || row->type() != KVX_SizeView::kDirRow) return;
  if (CheckReportValid() != 1) return;
  tagKVX_SIZE_LIST_ITEM* entry = RowEntry(row);
  if (entry == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access size tree - %s", KVX_NameCell(row, 1).constData());
    return;
  }
  if (entry->subtree == nullptr) return;
  char name[kPathSize];
  char path[kPathSize];
  uint32_t length = 0;
  if (!entry->subtree->BuildFullName(name, sizeof(name), &length) || !Normalize(name, path, sizeof(path))) return;
  int error = 0;
  // The folder itself is launched, which leaves it to the desktop to open it. A failure isn't
  // shown to the user.
  KVX_DialogRunner::Launch(path, nullptr, 0, &error);
}

// Gives a file row's full path and the directory holding it. Both buffers must have kPathSize
// bytes. A failure returns 0 and the callers just stop.
int KVX_SizeResultsDlg::FileRowPath(QTreeWidgetItem* row, char* path, char* dir) const {
  tagKVX_SIZE_LIST_ITEM* entry = RowEntry(row);
  if (entry == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access size tree - %s", KVX_NameCell(row, 1).constData());
    return 0;
  }
  return EntryFullPath(entry, path, kPathSize) && KVX_GetDirName(path, dir, kPathSize);
}

void KVX_SizeResultsDlg::FileProperties() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (m_currentDir == nullptr || row == nullptr || row->type() == KVX_SizeView::kDirRow) return;
  char path[kPathSize];
  char dir[kPathSize];
  if (!FileRowPath(row, path, dir)) return;
  // The report check is left to the overload called here, so it isn't made twice.
  FileProperties(path, 0);
}

int KVX_SizeResultsDlg::FileProperties(const char* path, uint32_t kind) {
  if (path == nullptr || CheckReportValid() != 1) return 0;
  KVX_FilePropDlg propDlg(this, m_config, m_user, m_options);
  if (!propDlg.Init(path, kind)) return 0;
  KVX_DialogRunner::Run(propDlg);
  return 1;
}

void KVX_SizeResultsDlg::OpenFile() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (m_currentDir == nullptr || row == nullptr || row->type() == KVX_SizeView::kDirRow) return;
  if (CheckReportValid() != 1) return;
  char path[kPathSize];
  char dir[kPathSize];
  if (!FileRowPath(row, path, dir)) return;
  int error = 0;
  // The file's directory goes along with its path. Launch returning 0 is taken to mean that no
  // application could be found, and this is the one launch here whose failure the user is told
  // about.
  if (!KVX_DialogRunner::Launch(path, dir, 0, &error))
    Message(this, "No application associated with this file type.");
}

void KVX_SizeResultsDlg::OpenFileWith() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (m_currentDir == nullptr || row == nullptr || row->type() == KVX_SizeView::kDirRow) return;
  if (CheckReportValid() != 1) return;
  char path[kPathSize];
  char dir[kPathSize];
  if (!FileRowPath(row, path, dir)) return;
  KVX_OpenFileWith(this, path, dir);
}

void KVX_SizeResultsDlg::OpenFileLocation() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (m_currentDir == nullptr || row == nullptr || row->type() == KVX_SizeView::kDirRow) return;
  if (CheckReportValid() != 1) return;
  char path[kPathSize];
  char dir[kPathSize];
  if (!FileRowPath(row, path, dir)) return;
  int error = 0;
  KVX_DialogRunner::Launch(dir, nullptr, 0, &error);
}

// ---- copy, move, delete ----

void KVX_SizeResultsDlg::CopyFiles() { DoCopy(0, 0); }

void KVX_SizeResultsDlg::MoveFiles() { DoCopy(1, 0); }

// Runs a copy or a move of the selected rows from the command dialog to the refreshed view. It
// returns 0 if nothing was started, whether refused, cancelled or failed, and 1 once a run took
// place, even if the user stopped it.
int KVX_SizeResultsDlg::DoCopy(int move, int compressed) {
  if (m_currentDir == nullptr || m_report == nullptr || m_report->GetTotalFiles() == 0) return 0;
  // At the root the rows are the analysed inputs themselves, not items inside a folder, so they
  // can't be taken as a selection to copy or move.
  if (m_currentDir->GetParentTree() == nullptr) {
    Message(this, "The operation is not allowed in the root location.");
    return 0;
  }
  char title[64];
  std::snprintf(title, sizeof(title), "%s%s", compressed ? "Compressed " : "", move ? "Move" : "Copy");
  if (CheckReportValid() != 1) return 0;
  KVX_CopyCommand command(m_user);
  if (!InitSelection(command.GetInputs(), 0)) return 0;
  command.SetMove(move);
  command.SetCompressedCopy(compressed);
  // With a filter on, the view shows only the files that match, so the command gets the same
  // rules. Without them a selected folder would also be copied or moved with the files the user
  // can't see.
  if (m_filterActive != 0) command.GetSearchRules()->SetContent(&m_filterRules);
  command.SetShowProgress(1);

  KVX_CopyDlg copyDlg(this, m_config, m_user, m_options, &command, title, 14);
  if (KVX_DialogRunner::Run(copyDlg) != QDialog::Accepted) return 0;
  copyDlg.UpdateCommand();
  auto* engine = new KVX_CopyManager(m_config, m_user, m_options);
  // The run's totals are the selection's from the start.
  uint32_t selectedFiles = 0;
  uint64_t selectedSpace = 0;
  // Read before the run, because a move changes the selection and the tree these numbers come
  // from.
  SelectionTotals(&selectedFiles, &selectedSpace);
  engine->SetSelection(selectedFiles, selectedSpace);
  engine->SetKeepMoved(1);
  // Only what the report lists is copied or moved.
  if (!engine->Init(&command, m_options, MakeListing()) || !engine->StartProcess()) {
    // From its creation on, the engine is given up through Destroy on every way out of this
    // method, and nothing may use it afterwards.
    engine->Destroy();
    return 0;
  }
  {
    KVX_ProcessDlg processDlg(this, kProcessFlags, m_mainWindow, m_config, m_user, m_options, engine, title, 282);
    processDlg.m_closeWhenDone = 1;  // a clean run needs no look at its window
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  // The window closes once the engine ended or was stopped.
  const uint32_t status = engine->GetProcessStatus();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) engine->StopProcess(1);
  QString stopped;
  if (engine->GetProcessStatus() == KVX_PROC_CANCELED) {
    KVX_RunCoverage coverage;
    coverage.stopped = 1;
    coverage.selectionFiles = selectedFiles;
    coverage.selectionSpace = selectedSpace;
    // The text is put together while the engine still exists, as its counts are needed, but it is
    // shown only at the end, once the view matches what it says.
    stopped = KVX_StoppedCopyText(engine->GetCopyFiles(), engine->GetCopySpace(), coverage, command.IsMove(),
                                  command.GetDestDir(), "the results");
  }
  if (command.IsMove()) {
    // What a move took away leaves the view, as after a delete.
    KeepDoneSelected(engine->GetResults());
    RemoveGonePaths(engine->GetMovedPaths());
    engine->Destroy();
    RemoveSelectedItems();
    UpdateSizeView(1, 0);
    UpdateStatusString();
  } else {
    engine->Destroy();
    m_sizeView->clearSelection();
  }
  // Told over the view as it now is.
  if (!stopped.isEmpty()) Message(this, stopped.toUtf8().constData());
  return 1;
}

void KVX_SizeResultsDlg::DeleteFiles() {
  if (m_currentDir == nullptr || m_report == nullptr || m_report->GetTotalFiles() == 0) return;
  if (m_currentDir->GetParentTree() == nullptr) {
    Message(this, "The operation is not allowed in the root location.");
    return;
  }
  if (CheckReportValid() != 1) return;
  KVX_DelCommand command(m_user);
  if (!InitSelection(command.GetInputs(), 0)) return;
  // As with a copy, the filter's rules go along, so a selected folder loses only the files the
  // view shows.
  if (m_filterActive != 0) command.GetSearchRules()->SetContent(&m_filterRules);
  // A selected folder goes as a whole unless the user says otherwise.
  command.SetDeleteEmptyDirs(1);
  KVX_DeleteDlg deleteDlg(this, m_config, m_user, m_options, &command, 14);
  if (KVX_DialogRunner::Run(deleteDlg) != QDialog::Accepted) return;
  deleteDlg.UpdateCommand();
  auto* engine = new KVX_DelManager(m_config, m_user, m_options);
  // The run's totals are the selection's from the start, and what it
  // deletes is kept for the view.
  uint32_t selectedFiles = 0;
  uint64_t selectedSpace = 0;
  SelectionTotals(&selectedFiles, &selectedSpace);
  engine->SetSelection(selectedFiles, selectedSpace);
  engine->SetKeepDeleted(1);
  // Only what the report lists is deleted: an entry or a folder on the way
  // of another owner, kind or size is refused.
  if (!engine->Init(&command, m_options, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  {
    KVX_ProcessDlg processDlg(this, kProcessFlags, m_mainWindow, m_config, m_user, m_options, engine, "Delete", 282);
    processDlg.m_closeWhenDone = 1;  // a clean run needs no look at its window
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  const uint32_t status = engine->GetProcessStatus();
  // The window may be closed while the engine is running or paused, so it is stopped and its end
  // awaited before any result is read; otherwise more files could be deleted after the lists were
  // taken.
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) engine->StopProcess(1);
  engine->WaitForEnd(KVX_INFINITE);
  const uint32_t ended = engine->GetProcessStatus();
  KeepDoneSelected(engine->GetResults());
  // The folder shown may be one the delete left empty and took away: it
  // leaves the view once its selected rows have.
  std::vector<std::string> gone = engine->GetDeletedPaths();
  char level[kPathSize];
  char levelName[kPathSize];
  uint32_t length = 0;
  int levelGone = 0;
  if (m_currentDir->BuildFullName(levelName, sizeof(levelName), &length) &&
      Normalize(levelName, level, sizeof(level))) {
    const size_t before = gone.size();
    // The folder on screen is set aside here, because its selected rows can be removed only while
    // it is still the current one. Example: /data/tmp is shown, its only file is deleted and tmp
    // goes with it. The file's row is removed first and its size taken off; then LeaveRemovedLevel
    // shows /data and takes off the empty tmp, one directory and no files.
    gone.erase(std::remove(gone.begin(), gone.end(), std::string(level)), gone.end());
    levelGone = gone.size() != before;
  }
  RemoveGonePaths(gone);
  const uint32_t deletedFiles = engine->GetDeletedFiles();
  const uint64_t deletedSpace = engine->GetDeletedSpace();
  engine->Destroy();
  // The counts needed for the message were copied out above, since the engine is gone by now.
  RemoveSelectedItems();
  if (levelGone && m_currentDir->GetParentTree() != nullptr) LeaveRemovedLevel(level);
  UpdateSizeView(1, 0);
  UpdateStatusString();
  if (ended == KVX_PROC_CANCELED) {
    KVX_RunCoverage coverage;
    coverage.stopped = 1;
    coverage.selectionFiles = selectedFiles;
    coverage.selectionSpace = selectedSpace;
    const QString text = KVX_StoppedRunText(deletedFiles, deletedSpace, coverage) +
                         "; the deleted files are taken out of the results.";
    Message(this, text.toUtf8().constData());
  }
}

// ---- the size tree after a move or delete ----

void KVX_SizeResultsDlg::LeaveRemovedLevel(const char* path) {
  // Moves the view to the parent of the folder shown and then removes that folder from the tree.
  // The caller must have checked that there is a parent. The pointers are moved first, so the
  // current directory is never one that has just been taken out.
  KVX_SizeTree* parent = m_currentDir->GetParentTree();
  // A filter set on the level that went goes with it.
  if (m_filterActive != 0 && static_cast<int>(m_currentDir->CalcLevel()) == m_filterLevel) {
    m_filterActive = 0;
    if (m_clsClear != nullptr) m_clsClear->setEnabled(false);
  }
  m_currentDir = parent;
  // The entry is looked up in the listing one level higher. If the parent is the root there is
  // none, and null stays.
  m_currentEntry = nullptr;
  if (KVX_SizeTree* grand = parent->GetParentTree()) {
    for (tagKVX_SIZE_LIST_ITEM* entry = grand->GetItemList()->first; entry != nullptr; entry = entry->next)
      if (entry->subtree == parent) {
        m_currentEntry = entry;
        break;
      }
  }
  m_btnUp->setEnabled(m_currentDir->GetParentTree() != nullptr);
  RemoveTreePath(path);
}

void KVX_SizeResultsDlg::RemoveGonePaths(const std::vector<std::string>& gone) {
  // What went of a selected folder the run did not finish leaves the view
  // one by one; the inputs done whole (still selected) go with their rows.
  QList<QByteArray> whole;
  char path[kPathSize];
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry != nullptr && EntryFullPath(entry, path, sizeof(path))) whole << QByteArray(path);
  }
  // A path is covered if it equals a selected input or lies below it: /data/a covers /data/a and
  // /data/a/x but not /data/ab. Covered paths must be skipped, because RemoveSelectedItems refuses
  // the whole selection if the entry of even one row is already gone.
  auto inWhole = [&whole](const std::string& done) {
    for (const QByteArray& input : whole)
      if (done.compare(0, static_cast<size_t>(input.size()), input.constData()) == 0 &&
          (done.size() == static_cast<size_t>(input.size()) || done[static_cast<size_t>(input.size())] == '/'))
        return true;
    return false;
  };
  // A classification may be walking the tree; the refill starts it again.
  if (m_classifier.GetProcessStatus() == 11) m_classifier.StopProcess();
  for (const std::string& done : gone)
    if (!inWhole(done)) RemoveTreePath(done.c_str());
}

// Narrows the selection to the inputs the run completed. The engine's results hold their paths as
// field names, and rows are matched by normalised path. Without results nothing counts as done and
// every row is deselected, so nothing is taken out of the tree by mistake.
int KVX_SizeResultsDlg::KeepDoneSelected(KVX_ConfigObj* results) {
  QSet<QByteArray> done;
  if (results != nullptr) {
    for (uint32_t i = 0; i < results->GetFieldCount(); ++i) {
      KVX_Field* field = nullptr;
      if (results->GetFieldByIndex(i, &field) && field != nullptr) done.insert(QByteArray(field->GetName()));
    }
  }
  char path[kPathSize];
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry == nullptr || !EntryFullPath(entry, path, sizeof(path)) || !done.contains(QByteArray(path)))
      (*it)->setSelected(false);
  }
  return 1;
}

// Takes the selected rows out of the current level and lowers every total above it by the same
// amounts. It works on the tree only; the caller has to refill the view. If an entry is missing it
// returns 0 with the tree unchanged.
int KVX_SizeResultsDlg::RemoveSelectedItems() {
  if (m_currentDir == nullptr || m_report == nullptr) return 0;
  // Every row must have its entry before anything changes, so the totals
  // never lose part of a selection.
  QList<QByteArray> names;
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const QByteArray name = KVX_NameCell(*it, 1);
    tagKVX_SIZE_LIST_ITEM* entry = nullptr;
    if (!m_currentDir->GetItem(name.constData(), &entry) || entry == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access item - %s", name.constData());
      return 0;
    }
    names << name;
  }
  // A classification may be walking the level; the refill starts it again.
  if (m_classifier.GetProcessStatus() == 11) m_classifier.StopProcess();
  uint32_t files = 0;
  uint32_t dirs = 0;
  uint64_t space = 0;
  for (const QByteArray& name : names) {
    tagKVX_SIZE_LIST_ITEM* entry = nullptr;
    // The entries are looked up by name again instead of being kept from the first pass, as each
    // DeleteItem changes the list they belong to.
    if (!m_currentDir->GetItem(name.constData(), &entry) || entry == nullptr) continue;
    if (entry->subtree != nullptr) {
      KVX_SatAddTo(&files, entry->subtree->GetTotalFiles());
      KVX_SatAddTo(&space, entry->subtree->GetTotalSpace());
      // A folder counts itself as well: one with 10 files and 2 folders inside takes off 10 files
      // and 3 directories. The numbers must be read before DeleteItem removes the entry.
      dirs += entry->subtree->GetTotalDirs() + 1;
    } else {
      files += 1;
      // An entry marked as a hard link counts as a file but not as space, so removing it frees
      // none in the totals.
      if (!(entry->attributes & KVX_ATTR_SCAN_HARDLINK)) KVX_SatAddTo(&space, entry->size);
    }
    // Lowers the current level's own counts and totals.
    m_currentDir->DeleteItem(name.constData());
  }
  // A level the run took away as a whole was taken off the totals with it.
  KVX_SizeTree* shown = ListedLevel(m_currentDir);
  // Starts at the parent, since DeleteItem has already lowered the current level itself.
  if (shown == m_currentDir) LowerLevelsAbove(m_currentDir, files, space, dirs);
  LeaveGoneLevels();
  return 1;
}

// Finds the entry by the tree it points to and not by name. Null means either that the level is
// the root, which nothing lists, or that it has been taken out of its parent; callers that need
// the difference check the parent first.
tagKVX_SIZE_LIST_ITEM* KVX_SizeResultsDlg::ListingEntry(KVX_SizeTree* level) {
  KVX_SizeTree* parent = level->GetParentTree();
  if (parent == nullptr) return nullptr;
  for (tagKVX_SIZE_LIST_ITEM* entry = parent->GetItemList()->first; entry != nullptr; entry = entry->next)
    if (entry->subtree == level) return entry;
  return nullptr;
}

// Finds the level that can still be reached from the root. The climb doesn't stop at the first
// gap, so the highest one decides: in /data/a/b, if a is no longer listed in /data, the answer is
// /data even though b is still listed in a. If nothing is missing, the level itself comes back.
KVX_SizeTree* KVX_SizeResultsDlg::ListedLevel(KVX_SizeTree* level) {
  KVX_SizeTree* shown = level;
  for (KVX_SizeTree* at = level; at != nullptr && at->GetParentTree() != nullptr; at = at->GetParentTree())
    if (ListingEntry(at) == nullptr) shown = at->GetParentTree();
  return shown;
}

// Moves the view up if the folder shown, or one above it, was taken out of the tree. The current
// entry and the Up button are set along with the directory, as the three must agree; at the root
// the entry is null and the button disabled.
void KVX_SizeResultsDlg::LeaveGoneLevels() {
  KVX_SizeTree* shown = m_currentDir != nullptr ? ListedLevel(m_currentDir) : nullptr;
  if (shown == nullptr || shown == m_currentDir) return;
  m_currentDir = shown;
  m_currentEntry = ListingEntry(shown);
  m_btnUp->setEnabled(shown->GetParentTree() != nullptr);
}

// Carries a removal up to the root and into the report. The child's own totals must be lowered
// already, since only the levels above it are touched. If the child is the root itself, only the
// report's totals change.
void KVX_SizeResultsDlg::LowerLevelsAbove(KVX_SizeTree* child, uint32_t files, uint64_t space, uint32_t dirs) {
  // Each level above loses the same, and so does its entry in its parent.
  for (KVX_SizeTree* level = child->GetParentTree(); level != nullptr; level = level->GetParentTree()) {
    tagKVX_SIZE_LIST_ITEM* entry = nullptr;
    // The lookup by name is quick, but it counts only if the entry found really points to this
    // child. Otherwise the list is searched for the tree itself, so the size of a different entry
    // is never lowered.
    if (!level->GetItem(child->GetName(), &entry) || entry == nullptr || entry->subtree != child) {
      entry = level->GetItemList()->first;
      while (entry != nullptr && entry->subtree != child) entry = entry->next;
    }
    if (entry != nullptr) entry->size = Lower64(entry->size, space);
    level->SetTotalFiles(Lower32(level->GetTotalFiles(), files));
    level->SetTotalSpace(Lower64(level->GetTotalSpace(), space));
    level->SetTotalDirs(Lower32(level->GetTotalDirs(), dirs));
    // The next round looks for this level's entry in its own parent. A file of 4096 bytes removed
    // from /data/a/b thus lowers b's entry in a, a's entry in /data, and the totals of a and
    // /data.
    child = level;
  }
  m_report->DelTotals(files, space);
  m_report->SetTotalDirs(Lower32(m_report->GetTotalDirs(), dirs));
  m_report->SetProcessedDirs(Lower32(m_report->GetProcessedDirs(), dirs));
}

// Takes a single path out of the tree, wherever it lies, and lowers all totals above it. A path
// the report doesn't list returns 0 and changes nothing, so paths the tree never held do no harm
// to the totals.
int KVX_SizeResultsDlg::RemoveTreePath(const char* path) {
  if (m_report == nullptr || path == nullptr) return 0;
  char parent[kPathSize];
  if (!KVX_GetDirName(path, parent, sizeof(parent))) return 0;
  KVX_SizeTree* level = nullptr;
  tagKVX_SIZE_LIST_ITEM* entry = nullptr;
  const char* name = KVX_GetFileName(path);
  if (!m_report->GetDirectory(parent, &level) || level == nullptr || !level->GetItem(name, &entry) || entry == nullptr)
    return 0;
  // Starts with the numbers of a single file and replaces them if the entry is a folder. They are
  // read now because the entry can't be used after DeleteItem.
  uint32_t files = 1;
  uint64_t space = entry->attributes & KVX_ATTR_SCAN_HARDLINK ? 0 : entry->size;
  uint32_t dirs = 0;
  if (entry->subtree != nullptr) {
    files = entry->subtree->GetTotalFiles();
    space = entry->subtree->GetTotalSpace();
    dirs = entry->subtree->GetTotalDirs() + 1;
  }
  level->DeleteItem(name);
  LowerLevelsAbove(level, files, space, dirs);
  return 1;
}

// Adds up what the selected rows stand for. A folder counts with all files below it but not
// itself: a folder with 10 files plus one selected file gives 11. Rows without an entry are passed
// over, and the sums stop at the type's limit instead of wrapping.
void KVX_SizeResultsDlg::SelectionTotals(uint32_t* files, uint64_t* space) {
  *files = 0;
  *space = 0;
  for (QTreeWidgetItemIterator it(m_sizeView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_LIST_ITEM* entry = RowEntry(*it);
    if (entry == nullptr) continue;
    if (entry->subtree != nullptr) {
      KVX_SatAddTo(files, entry->subtree->GetTotalFiles());
      KVX_SatAddTo(space, entry->subtree->GetTotalSpace());
    } else {
      *files += 1;
      KVX_SatAddTo(space, entry->size);
    }
  }
}
