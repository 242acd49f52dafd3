// Commands of the results window that arrive with the file operations,
// exports, charts and top lists; their buttons and menu entries stay
// disabled until then.
#include <QContextMenuEvent>
#include <QMenu>

#include "libqvgui/results/KVX_SizeResultsDlg.h"

int KVX_SizeResultsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  (void)event;
  return 1;
}

void KVX_SizeResultsDlg::TopFilesMenuTriggered(QAction* action) { (void)action; }
void KVX_SizeResultsDlg::DirProperties() {}
void KVX_SizeResultsDlg::OpenDirLocation() {}
void KVX_SizeResultsDlg::OpenFile() {}
void KVX_SizeResultsDlg::OpenFileWith() {}
void KVX_SizeResultsDlg::OpenFileLocation() {}
void KVX_SizeResultsDlg::FileProperties() {}
void KVX_SizeResultsDlg::CopyFiles() {}
void KVX_SizeResultsDlg::MoveFiles() {}
void KVX_SizeResultsDlg::CopyFilesGZip() {}
void KVX_SizeResultsDlg::MoveFilesGZip() {}
void KVX_SizeResultsDlg::DeleteFiles() {}
