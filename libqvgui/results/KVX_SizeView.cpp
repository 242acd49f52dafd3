// The size view of the results window and the navigation through the size
// tree: opening a directory row, going up, running or opening a file row.
#include "libqvgui/results/KVX_SizeView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QToolButton>
#include <cstring>
#include <string>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeViewLoader.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

KVX_SizeView::KVX_SizeView(QWidget* parent, KVX_SizeResultsDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

KVX_SizeView::~KVX_SizeView() = default;

void KVX_SizeView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_dialog != nullptr) m_dialog->ContextMenuEvent(event);
}

namespace {

const char kViewStyle[] =
    "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";

// A file the desktop would run rather than open: a program by its name
// (EXE, COM, BAT), an executable by its mode bits or header, or a
// .desktop launcher.
bool IsProgramFile(const char* path, const char* name) {
  const char* ext = KVX_GetExtension(name);
  if (ext != nullptr) {
    QString upper = QString::fromUtf8(ext).toUpper();
    if (upper == "EXE" || upper == "COM" || upper == "BAT" || upper == "DESKTOP") return true;
  }
  // Read through the folder the walk holds, the file itself never followed
  // and never waited on (a FIFO at the name is no program): any execute
  // bit makes it one, so the question is asked rather than skipped.
  KVX_SafePath folder;
  if (!folder.OpenParent(path)) return false;
  const int fd = folder.OpenName(O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  char head[4] = {};
  ssize_t got = 0;
  bool program = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    program = (st.st_mode & 0111) != 0;
    if (!program) got = read(fd, head, sizeof(head));
  }
  close(fd);
  if (program) return true;
  if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return got >= 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace

int KVX_SizeResultsDlg::CreateSizeView() {
  m_sizeView = new KVX_SizeView(m_splitter, this);
  m_sizeView->setStyleSheet(kViewStyle);
  m_sizeView->setRootIsDecorated(false);
  m_sizeView->setUniformRowHeights(true);
  m_sizeView->setSortingEnabled(false);
  m_sizeView->setItemsExpandable(false);
  m_sizeView->setAllColumnsShowFocus(true);
  m_sizeView->setColumnCount(KVX_SizeView::kColumns);
  m_sizeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  const int widths[KVX_SizeView::kColumns] = {22, 200, 96, 96, 98, 10};
  for (int column = 0; column < KVX_SizeView::kColumns; ++column)
    m_sizeView->header()->resizeSection(column, widths[column]);
  m_sizeView->setHeaderLabels({"", "Name", "Dirs", "Files", "Space", "Space (%)"});
  m_sizeView->header()->setSectionsMovable(false);
  connect(m_sizeView, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeResultsDlg::ItemClicked);
  return 1;
}

int KVX_SizeResultsDlg::UpdateSizeView(int classify, int parentIsMainWindow) {
  m_sizeView->clear();
  if (m_currentDir == nullptr || m_report == nullptr) return 0;
  // A classification walks the tree the fill is about to sort: stop it
  // first; it is started again below for the new level.
  if (classify != 0 && m_filterActive == 0 && m_classifier.GetProcessStatus() == 11) m_classifier.StopProcess();
  KVX_SizeViewLoader loader(&m_viewIcons, 118);
  QWidget* parent = this;
  if (parentIsMainWindow != 0 && m_mainWindow != nullptr) parent = m_mainWindow;
  if (loader.UpdateSizeView(parent, m_sizeView, m_report, m_currentDir, m_filterActive) == 0) return 0;
  if (classify != 0 && m_filterActive == 0) ClassifySizeTree(m_currentDir);
  return 1;
}

namespace {

// A path the file operations cannot take is said, never cut.
int TooLong(std::string* why, uint32_t size) {
  if (why != nullptr) *why = "its path is longer than " + std::to_string(size - 1) + " bytes";
  return 0;
}

}  // namespace

tagKVX_SIZE_LIST_ITEM* KVX_SizeResultsDlg::RowEntry(const QTreeWidgetItem* row) {
  if (row == nullptr) return nullptr;
  return static_cast<tagKVX_SIZE_LIST_ITEM*>(row->data(0, Qt::UserRole).value<void*>());
}

QTreeWidgetItem* KVX_SizeResultsDlg::SelectedCurrentRow() const {
  QTreeWidgetItem* row = m_sizeView->currentItem();
  if (row == nullptr || !row->isSelected()) return nullptr;
  return row;
}

int KVX_SizeResultsDlg::BuildEntryPath(const tagKVX_SIZE_LIST_ITEM* entry, char* buffer, uint32_t size,
                                       std::string* why) const {
  if (m_currentDir == nullptr || entry == nullptr || size == 0) return 0;
  buffer[0] = 0;
  // Every name on the way is judged again, so a tree that passed no reader
  // still builds no path to another place: the path is acted on as text.
  const KVX_SizeTree* parent = m_currentDir;
  const char* name = entry->name;
  for (;;) {
    const size_t length = std::strlen(name);
    if (const char* fault = KVX_SizeTree::NameFault(name, length, !parent->IsRootTree())) {
      if (why != nullptr) *why = KVX_SizeTree::DescribeFault(fault, parent, name, length);
      return 0;
    }
    if (parent->IsRootTree()) break;
    name = parent->GetName();
    parent = parent->GetParentTree();
  }
  // The root's entries are the inputs, named by their full paths.
  if (m_currentDir->GetParentTree() == nullptr) {
    if (std::strlen(entry->name) >= size) return TooLong(why, size);
    std::strcpy(buffer, entry->name);
    return 1;
  }
  char dir[4096];
  uint32_t length = 0;
  if (m_currentDir->BuildFullName(dir, sizeof(dir), &length) == 0 || !KVX_JoinPath(dir, entry->name, buffer, size))
    return TooLong(why, size);
  return 1;
}

int KVX_SizeResultsDlg::OpenDirectory(tagKVX_SIZE_LIST_ITEM* entry) {
  if (m_currentDir == nullptr) return 0;
  if (entry == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access size tree - %s", "(no entry)");
    return 0;
  }
  if (entry->subtree == nullptr) return 0;
  m_currentDir = entry->subtree;
  m_currentEntry = entry;
  m_btnUp->setEnabled(true);
  UpdateSizeView(1, 0);
  UpdateStatusString();
  return 1;
}

void KVX_SizeResultsDlg::OpenDirectory() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr || row->type() != KVX_SizeView::kDirRow || m_currentDir == nullptr) return;
  OpenDirectory(RowEntry(row));
}

void KVX_SizeResultsDlg::ItemClicked(QTreeWidgetItem* item, int column) {
  (void)item;
  (void)column;
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr || m_currentDir == nullptr) return;
  tagKVX_SIZE_LIST_ITEM* entry = RowEntry(row);
  if (row->type() == KVX_SizeView::kDirRow) {
    OpenDirectory(entry);
    return;
  }
  if (CheckReportValid() != 1) return;
  if (entry == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access size tree - %s", KVX_NameCell(row, 1).constData());
    return;
  }
  char path[4096];
  char dir[4096];
  uint32_t length = 0;
  if (BuildEntryPath(entry, path, sizeof(path)) == 0) return;
  if (m_currentDir->BuildFullName(dir, sizeof(dir), &length) == 0) dir[0] = 0;
  int started = 0;
  int error = 0;
  if (IsProgramFile(path, entry->name)) {
    if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                              "You have clicked on a program file.\nDo you want to execute it?",
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
      return;
    started = KVX_DialogRunner::Launch(path, dir[0] != 0 ? dir : nullptr, 1, &error);
  } else {
    started = KVX_DialogRunner::Launch(path, dir[0] != 0 ? dir : nullptr, 0, &error);
  }
  if (started == 0)
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "No application associated with this file type.", QMessageBox::Ok);
}

void KVX_SizeResultsDlg::GoUp() {
  if (m_currentDir == nullptr) return;
  if (KVX_SizeTree* parent = m_currentDir->GetParentTree()) {
    if (m_filterActive != 0 && static_cast<int>(m_currentDir->CalcLevel()) == m_filterLevel) {
      if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                                "You have requested to go up beyond the level where you have\n"
                                "activated the file filter. Would you like to clear the file filter?",
                                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
      m_filterActive = 0;
      if (m_clsClear != nullptr) m_clsClear->setEnabled(false);
    }
    m_currentDir = parent;
    m_currentEntry = nullptr;
    if (KVX_SizeTree* grand = parent->GetParentTree()) {
      // The new directory's own entry in its parent: the one holding its node.
      for (tagKVX_SIZE_LIST_ITEM* entry = grand->GetItemList()->first; entry != nullptr; entry = entry->next) {
        if (entry->subtree == parent) {
          m_currentEntry = entry;
          break;
        }
      }
    }
  }
  m_btnUp->setEnabled(m_currentDir->GetParentTree() != nullptr);
  UpdateSizeView(1, 0);
  UpdateStatusString();
}
