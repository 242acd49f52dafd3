// The category half of the results window: the mode panel, the category
// view, classification of the directory shown, category filters and owner
// names.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QSplitter>

#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"

KVX_SizeClsView::KVX_SizeClsView(QWidget* parent, KVX_SizeResultsDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {}

KVX_SizeClsView::~KVX_SizeClsView() = default;

void KVX_SizeClsView::keyPressEvent(QKeyEvent* event) { m_dialog->KeyPressEventCls(event); }

void KVX_SizeClsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEventCls(event); }

int KVX_SizeResultsDlg::CreateClsPanel() { return 1; }

int KVX_SizeResultsDlg::CreateClsView() {
  m_clsView = new KVX_SizeClsView(m_splitter, this);
  return 1;
}

int KVX_SizeResultsDlg::ResetCls() { return 1; }

int KVX_SizeResultsDlg::ClassifySizeTree(KVX_SizeTree* tree) {
  (void)tree;
  return 1;
}

int KVX_SizeResultsDlg::ClsPoll() {
  switch (m_classifier.GetProcessStatus()) {
    case 11:
      return ClsUpdateProgress();
    case 1:
    case 0:
      return ClsUpdateCompleted();
    default:
      return 1;
  }
}

int KVX_SizeResultsDlg::ClsUpdateProgress() { return 1; }

int KVX_SizeResultsDlg::ClsUpdateCompleted() {
  m_classifier.StopProcess();
  return 1;
}

int KVX_SizeResultsDlg::ClsUpdateView() { return 1; }

int KVX_SizeResultsDlg::ClsFilterSelectCategories() { return 1; }

int KVX_SizeResultsDlg::ClsFilterUnselectCategories() { return 1; }

int KVX_SizeResultsDlg::ClsBuildFilter(uint32_t mode, KVX_SearchRuleSet* set) {
  (void)mode;
  (void)set;
  return 0;
}

int KVX_SizeResultsDlg::LoadUserNames() { return 0; }

int KVX_SizeResultsDlg::ContextMenuEventCls(QContextMenuEvent* event) {
  (void)event;
  return 1;
}

int KVX_SizeResultsDlg::KeyPressEventCls(QKeyEvent* event) {
  (void)event;
  return 1;
}

void KVX_SizeResultsDlg::ClsModeChanged(int index) { (void)index; }

void KVX_SizeResultsDlg::ClsClearFilters() {}

void KVX_SizeResultsDlg::ClsSetFilters() {}

void KVX_SizeResultsDlg::ClsEditFilters() {}

void KVX_SizeResultsDlg::ClsItemClicked(QTreeWidgetItem* item, int column) {
  (void)item;
  (void)column;
}
